// The helper service: other local programs of the product ask it whether
// the X server is ready (for a bottle) and for the environment a program
// needs to reach the X server.
//
// It is reachable by name: a UNIX stream socket in a private per-user
// folder (helperServiceDirectory), named kHelperServiceName, a dot and the
// server's display number (helperServiceSocketName), so that the products
// of one user on two displays each answer for their own; a client finds it
// by its DISPLAY. A client sends one
// line, the method and, for isServerReadyForBottle:, a space and the
// bottle's name; the service answers with a property-list document (a
// bool, or a dictionary of strings) or with nothing for a nil answer, and
// closes the connection. Only the three methods below are admitted; any
// other line is refused with nothing written. Only peers of the same user
// (SO_PEERCRED) are answered.
//
// Everything runs on the main thread: the connections are served by the
// main run loop in the common modes.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/runloop.h"
#include "platform/foundation/value.h"

namespace hw {

// The product's identifier followed by ".HelperServer".
inline constexpr const char* kHelperServiceName = "com.quillet.QuilletPro.HelperServer";

// The socket's name for the display number ("2"), or for the display a
// DISPLAY value names (":2", ":2.0", "unix:2"); "" when it names none.
std::string helperServiceSocketName(std::string_view display);

// The methods a client may ask, as they are written in a request.
inline constexpr const char* kIsServerReadyForBottleMethod = "isServerReadyForBottle:";
inline constexpr const char* kIsServerReadyMethod = "isServerReady";
inline constexpr const char* kGetEnvironmentForXConnectionMethod = "getEnvironmentForXConnection";

// The folder that holds the service's socket: XDG_RUNTIME_DIR when it is
// an absolute path to a folder of this user that no one else may enter,
// else "hearthway-<uid>" in the temporary folder, made with mode 0700 when
// `create` is set. That folder is accepted only when it is a real folder
// (never a link), owned by this user, of mode 0700; otherwise nothing, and
// the reason goes to *error.
std::optional<std::string> helperServiceDirectory(bool create, std::string* error = nullptr);

// Whether a peer of that user may be answered: only this process's own
// user's.
bool isAcceptablePeerUser(uid_t peer);

// A client's request, sent over the socket of the display DISPLAY names.
// The reply's bytes
// (empty for nil), or nothing when the service could not be reached or
// closed the connection in error; the reason goes to *error.
std::optional<std::string> askHelperService(std::string_view method, std::string_view argument,
                                            std::string* error = nullptr);
// The same for the service of the display a DISPLAY value names.
std::optional<std::string> askHelperServiceOfDisplay(std::string_view display, std::string_view method,
                                                     std::string_view argument, std::string* error = nullptr);

class HelperService {
 public:
  struct Config {
    // The product's folder, passed to programs as HW_ROOT.
    std::string hearthwayRoot;
    // The running server's display number ("2" for ":2").
    std::function<std::string()> displayNumber;
    // The bottle of a name (null when there is none); by default the
    // shared bottle collection's bottleWithName.
    std::function<platform::Value(const std::string&)> bottleWithName;
    // The folder of the socket; empty: helperServiceDirectory(true).
    std::string directory;
  };

  // The one service of the process, made on the first call (with that
  // call's configuration) under a lock; later calls answer it as it is.
  static HelperService& defaultHelperService(Config config = {});

  // Registers the service under its name. When that fails (a live service
  // of the name already answers, no private folder, a socket that cannot
  // be made) the failure is logged and the object works on unregistered.
  explicit HelperService(Config config);
  ~HelperService();  // closes the connections; a registered socket is removed
  HelperService(const HelperService&) = delete;
  HelperService& operator=(const HelperService&) = delete;

  bool isRegistered() const { return listener_ >= 0; }
  // The socket's path ("" when no folder could be had).
  const std::string& socketPath() const { return socketPath_; }

  // The X server has started; a server that took another display than the
  // one the service was named for at its start moves the name there.
  void setIsReady();

  bool isServerReady() const { return isReady_; }
  // NO before the server is ready, for a bottle that is not in the
  // collection and for one that cannot run commands.
  bool isServerReadyForBottle(const std::string& name) const;
  // Nothing before the server is ready.
  std::optional<platform::Dictionary> getEnvironmentForXConnection() const;

  // The reply to one request line: the property-list document, "" for
  // nil, nothing when the line asks for no admitted method.
  std::optional<std::string> replyToRequest(std::string_view line) const;

  // Serves a connected socket as if the service had accepted it (the
  // service owns it from now on); peers of another user are refused.
  void serveConnection(int fd);

 private:
  struct Connection {
    platform::RunLoop::SourceId source = 0;
    std::string input, output;
    std::size_t written = 0;
  };
  void registerService();
  void unregisterService();
  void acceptConnections();
  void readRequest(int fd);
  void writeReply(int fd);
  void closeConnection(int fd);

  Config config_;
  bool isReady_ = false;
  std::string socketPath_;
  int listener_ = -1;
  platform::RunLoop* loop_ = nullptr;
  platform::RunLoop::SourceId listenSource_ = 0;
  std::map<int, Connection> connections_;
};

}  // namespace hw
