// Property lists: Values as XML documents, in memory and in files.
//
// A property list holds every kind of Value but null and objects:
//   dict     <dict><key>k</key>VALUE ...</dict>  keys in document order; a
//            key given twice keeps its first place and takes the later value
//   array    <array>VALUE ...</array>
//   string   <string>text</string>
//   integer  <integer>-12</integer>              64-bit; out of range is an error
//   real     <real>1.5</real>                    also nan, +infinity, -infinity
//   bool     <true/> <false/>
//   date     <date>2026-12-24T23:00:00Z</date>   UTC, to the second
//   data     <data>base64</data>                 white space in it is ignored
//
// Documents are read with libxml2 with no network access, no DTD loading
// and no entity expansion: a DOCTYPE is never fetched, and a reference to
// an entity the document declares itself stays in the text as "&name;". So
// a preferences file someone else wrote cannot make us read a local file or
// open a connection.
//
// Writing gives UTF-8 with one tab per level and a trailing newline. Files
// are written atomically (a fresh temporary file in the same folder, synced
// and renamed over the target), so a reader sees the old or the new list,
// never half of one.
//
// String tables (`<name>.strings`) are read by readStringsFile: an XML
// property list of strings, or the traditional text form
//   /* comment */  "key" = "text";   // comment
// in which the escapes \n \t \r \" \\ \UXXXX (and \uXXXX) are understood.
#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/value.h"

namespace platform {

// How reading a property list went. Missing and Unreadable are about the
// file; Malformed means the bytes are not a property list.
enum class PlistStatus { Ok, Missing, Unreadable, Malformed };

struct PlistReadResult {
  Value value;  // null unless ok()
  PlistStatus status = PlistStatus::Ok;
  // Why it failed: the parser's message with its line ("line 4: ..."), or
  // the system's reason for a file.
  std::string error;
  bool ok() const { return status == PlistStatus::Ok; }
};

struct PlistWriteResult {
  std::string bytes;  // the document, when ok()
  std::string error;  // why the value cannot be written
  bool ok() const { return error.empty(); }
};

PlistReadResult readPropertyList(std::string_view bytes);
PlistReadResult readPropertyListFile(const std::string& path);

// Whether a value can be written: no null and no object anywhere in it,
// and only texts that XML can hold (UTF-8 without control characters).
bool isPropertyList(const Value& value);
PlistWriteResult writePropertyList(const Value& value);
// Writes the value's document to the path atomically; the file gets the
// mode 0666 less the umask. Answers whether it succeeded; on failure the
// reason goes to *error when given, and the target is left as it was.
bool writePropertyListFile(const std::string& path, const Value& value, std::string* error = nullptr);

// A string table's entries (XML or the text form above). A table that is
// not a dictionary, or an entry that is not a string, is an error.
PlistReadResult readStringsFile(const std::string& path);
PlistReadResult readStrings(std::string_view bytes);

}  // namespace platform
