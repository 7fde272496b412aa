// The pasteboard service: how the product's other processes (the X tree's
// pasteboard proxy among them) reach the one general pasteboard, which
// lives in the process that owns the desktop, and hear of its changes.
//
// The owning process serves at the path HW_PASTEBOARD names, or, when that
// is unset or another service answers there, in a private folder of its
// own; it names the path in its own HW_PASTEBOARD, so that every program it
// starts finds it. The socket has mode 0600 and answers only peers of the
// same user.
//
// A request is a header line, for some a payload of the length the header
// gives after it; every answer is "OK <n>\n" and n bytes, or "ERR <why>\n":
//   count                        the change count, as decimal text
//   types                        the declared types, one a line
//   data TYPE                    the bytes of the type (ERR when none)
//   declare N \n <N bytes>       declares the types (one a line); answers
//                                the new change count
//   set TYPE N \n <N bytes>      the data of a declared type
//   watch                        the connection then carries only
//                                "changed <count>\n" lines: one at once, one
//                                after each declaration
// Type names are 1 to 128 printable bytes without spaces.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vmac {

inline constexpr const char* kPasteboardServiceVariable = "HW_PASTEBOARD";
// The largest payload either side accepts.
inline constexpr size_t kPasteboardLargestData = size_t(64) << 20;

// Serves on a thread of its own (see above). Once per process; later calls
// answer the first one's outcome. False (told on standard error) when the
// socket cannot be made.
bool ServePasteboard();
// Ends the serving and removes the socket (and the private folder).
void StopServingPasteboard();

// A connection to the service; every call waits at most a few seconds for
// its answer, so a stuck service never holds a caller.
class PasteboardConnection {
 public:
  PasteboardConnection() = default;
  ~PasteboardConnection();
  PasteboardConnection(const PasteboardConnection&) = delete;
  PasteboardConnection& operator=(const PasteboardConnection&) = delete;

  // The path HW_PASTEBOARD names when `path` is empty.
  bool Connect(std::string path, std::string* error);
  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void Close();

  std::optional<int> ChangeCount();
  std::optional<std::vector<std::string>> Types();
  std::optional<std::string> Data(const std::string& type);
  // The new change count.
  std::optional<int> Declare(const std::vector<std::string>& types);
  bool Set(const std::string& type, const std::string& data);

  // Turns the connection into a watcher: fd() is then readable when a
  // change is told, and NextChange reads it (none when the service went;
  // call it only once fd() is readable).
  bool Watch();
  std::optional<int> NextChange();

 private:
  std::optional<std::string> Ask(const std::string& head, const std::string& payload);
  int fd_ = -1;
};

}  // namespace vmac
