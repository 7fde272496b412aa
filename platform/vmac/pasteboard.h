// The system's general pasteboard: an owner declares the types it offers
// (which empties the pasteboard and moves its change count on), then sets
// the data of those types. Text is kept as UTF-8; other types hold bytes.
// Whoever watches the pasteboard hears each declaration through an observer
// (other processes through the pasteboard service, pasteboard_service.h).
//
// Also the system's conversions between its strings and C strings: the
// default C-string encoding of this system is ISO 8859-1.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vmac {

// The plain-text type.
inline constexpr const char* kPasteboardStringType = "string";

// Pictures as PNG bytes.
inline constexpr const char* kPasteboardPNGType = "png";

// Empties the pasteboard, offers the types and returns the new change count.
int DeclarePasteboardTypes(const std::vector<std::string>& types);
// Sets the text of a declared type; false when the type was not declared.
bool SetPasteboardString(const std::string& utf8, const std::string& type = kPasteboardStringType);
// The text of the type; none when it was not declared or has no data.
std::optional<std::string> PasteboardString(const std::string& type = kPasteboardStringType);
// Moves on with every declaration; 0 at start.
int PasteboardChangeCount();
// The declared types, in the order they were declared.
std::vector<std::string> PasteboardTypes();

// Called with the new change count after each declaration, on the declaring
// thread, outside the pasteboard's lock (an observer may read the
// pasteboard, but must not declare). Removing an observer waits for a call
// of it in progress, so that what it captured may go away afterwards.
using PasteboardObserver = std::function<void(int changeCount)>;
int AddPasteboardObserver(PasteboardObserver observer);
void RemovePasteboardObserver(int id);

// A C string of the default encoding (ISO 8859-1) as UTF-8.
std::string StringFromCString(const std::string& latin1);
// UTF-8 as a C string of the default encoding; characters it cannot hold
// become '?' (the lossy conversion).
std::string LossyCString(const std::string& utf8);

// An empty pasteboard with change count 0.
void ResetPasteboardForTest();

}  // namespace vmac
