// The system's general pasteboard, as far as text goes: an owner declares the
// types it offers (which empties the pasteboard and moves its change count
// on), then sets the data of those types. Text is kept as UTF-8.
//
// Also the system's conversions between its strings and C strings: the
// default C-string encoding of this system is ISO 8859-1.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vmac {

// The plain-text type.
inline constexpr const char* kPasteboardStringType = "string";

// Empties the pasteboard, offers the types and returns the new change count.
int DeclarePasteboardTypes(const std::vector<std::string>& types);
// Sets the text of a declared type; false when the type was not declared.
bool SetPasteboardString(const std::string& utf8, const std::string& type = kPasteboardStringType);
// The text of the type; none when it was not declared or has no data.
std::optional<std::string> PasteboardString(const std::string& type = kPasteboardStringType);
// Moves on with every declaration; 0 at start.
int PasteboardChangeCount();

// A C string of the default encoding (ISO 8859-1) as UTF-8.
std::string StringFromCString(const std::string& latin1);
// UTF-8 as a C string of the default encoding; characters it cannot hold
// become '?' (the lossy conversion).
std::string LossyCString(const std::string& utf8);

// An empty pasteboard with change count 0.
void ResetPasteboardForTest();

}  // namespace vmac
