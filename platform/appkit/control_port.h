// The control port: a local socket through which tests, and a person with
// the client tool, drive the running application as the Finder and a
// person's clicks would (open a document, choose a menu item, press a key,
// answer an alert, dump what is shown).
//
// It is enabled only when the environment variable HW_CONTROL names a
// socket path inside an existing directory that is not a link, belongs to
// the user and has mode 0700; anything else at that path but a stale
// socket of the user's refuses it. The socket is made with mode 0600 and
// answers only peers of the same user.
//
// A request is one line of tab-separated fields, the first the command's
// name; a connection may send several. Each is answered, in order, by
// "OK <n>\n" and n lines, or by "ERR <reason>\n". Fields and answer lines
// hold no tab or line end (a handler's line end is cut there).
//
// Commands run on the main thread's run loop in the common modes, so that
// the port is served while an alert or a terminate-later wait runs the loop
// in the modal-panel mode.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr const char* kControlPortVariable = "HW_CONTROL";

class ControlPort {
 public:
  // A command's handler: the request's fields after the name; answers the
  // lines of an OK. A PlatformException it raises answers ERR with its
  // reason.
  using Handler = std::function<std::vector<std::string>(const std::vector<std::string>& arguments)>;

  static ControlPort& shared();

  // Main thread. A later registration of a name replaces the earlier.
  void registerCommand(std::string name, Handler handler);
  bool hasCommand(std::string_view name) const;

  // Main thread: serves at the path HW_CONTROL names. Answers false with a
  // reason when the variable is unset (nothing to do) or the path is not
  // usable; true when serving.
  bool startFromEnvironment(std::string* error);
  bool start(const std::string& path, std::string* error);
  void stop();
  bool isServing() const;
  const std::string& path() const;

  // One request line answered as the socket would (for tests of handlers).
  std::string answer(std::string_view line);

  ControlPort();
  ~ControlPort();
  ControlPort(const ControlPort&) = delete;
  ControlPort& operator=(const ControlPort&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The client side: sends one request of these fields to the port at the
// path and reads its answer: the lines of an OK (true), or the reason of an
// ERR or of a failure to reach the port (false, in *error).
bool SendControlRequest(const std::string& path, const std::vector<std::string>& fields,
                        std::vector<std::string>* lines, std::string* error);

}  // namespace platform
