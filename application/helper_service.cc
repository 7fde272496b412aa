#include "application/helper_service.h"

#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "application/bottle_collection.h"
#include "application/hw_environment.h"
#include "platform/foundation/filemanager.h"
#include "platform/foundation/log.h"
#include "platform/foundation/object.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/process.h"

namespace hw {

namespace {

using platform::Value;

// A request longer than this is no request of ours.
constexpr std::size_t kMaxRequest = 4096;
// How long a client waits for the reply.
constexpr int kClientTimeoutMs = 30000;

std::string errnoText(int error) { return std::strerror(error); }

// Whether the folder is one only this user can use: a real folder (the
// descriptor opened without following a link), owned by us, no access for
// anyone else.
bool isPrivateFolder(const std::string& path, bool exactMode, std::string* why) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *why = path + ": " + errnoText(errno);
    return false;
  }
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0;
  ::close(fd);
  if (!ok || !S_ISDIR(st.st_mode)) {
    *why = path + ": not a folder";
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    *why = path + ": owned by another user";
    return false;
  }
  if (exactMode ? (st.st_mode & 07777) != 0700 : (st.st_mode & 077) != 0) {
    *why = path + ": open to other users";
    return false;
  }
  return true;
}

bool fillAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.data(), path.size());
  return true;
}

// Connects to the socket at the path: the descriptor, or -1 with errno.
int connectTo(const std::string& path) {
  sockaddr_un address;
  if (!fillAddress(path, &address)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

std::optional<uid_t> peerUser(int fd) {
  ucred credentials;
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
    return std::nullopt;
  return credentials.uid;
}

std::string document(const Value& value) {
  platform::PlistWriteResult written = platform::writePropertyList(value);
  return written.ok() ? written.bytes : std::string();
}

}  // namespace

std::optional<std::string> helperServiceDirectory(bool create, std::string* error) {
  std::string why;
  if (std::optional<std::string> runtime = platform::process::environmentValue("XDG_RUNTIME_DIR");
      runtime && !runtime->empty() && runtime->front() == '/') {
    if (isPrivateFolder(*runtime, false, &why)) return *runtime;
  }
  std::string folder = platform::temporaryDirectory() + "hearthway-" + std::to_string(::geteuid());
  if (create && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    if (error) *error = folder + ": " + errnoText(errno);
    return std::nullopt;
  }
  if (!isPrivateFolder(folder, true, &why)) {
    if (error) *error = why;
    return std::nullopt;
  }
  return folder;
}

bool isAcceptablePeerUser(uid_t peer) { return peer == ::geteuid(); }

std::string helperServiceSocketName(std::string_view display) {
  const std::size_t colon = display.rfind(':');
  if (colon != std::string_view::npos) display.remove_prefix(colon + 1);
  display = display.substr(0, display.find('.'));
  if (display.empty() || display.size() > 9 ||
      !std::all_of(display.begin(), display.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return "";
  return std::string(kHelperServiceName) + "." + std::string(display);
}

std::optional<std::string> askHelperService(std::string_view method, std::string_view argument,
                                            std::string* error) {
  return askHelperServiceOfDisplay(platform::process::environmentValue("DISPLAY").value_or(""), method, argument,
                                   error);
}

std::optional<std::string> askHelperServiceOfDisplay(std::string_view display, std::string_view method,
                                                     std::string_view argument, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<std::string> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  const std::string name = helperServiceSocketName(display);
  if (name.empty()) return fail("DISPLAY names no display of the product");
  std::string why;
  std::optional<std::string> folder = helperServiceDirectory(false, &why);
  if (!folder) return fail(why);
  const std::string path = *folder + "/" + name;
  int fd = connectTo(path);
  if (fd < 0) return fail(path + ": " + errnoText(errno));
  // The answer counts only from a service of our own user.
  std::optional<uid_t> server = peerUser(fd);
  if (!server || !isAcceptablePeerUser(*server)) {
    ::close(fd);
    return fail(path + ": the service is not this user's");
  }
  std::string request(method);
  if (!argument.empty()) request += " " + std::string(argument);
  request += "\n";
  std::size_t sent = 0;
  while (sent < request.size()) {
    ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int e = errno;
      ::close(fd);
      return fail("sending the request: " + errnoText(e));
    }
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::string reply;
  char buffer[4096];
  while (true) {
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, kClientTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      ::close(fd);
      return fail("no reply from the service");
    }
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      return fail("reading the reply: " + errnoText(e));
    }
    if (n == 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return reply;
}

HelperService& HelperService::defaultHelperService(Config config) {
  static std::mutex lock;
  static HelperService* service = nullptr;
  std::lock_guard guard(lock);
  if (!service) service = new HelperService(std::move(config));
  return *service;
}

HelperService::HelperService(Config config) : config_(std::move(config)) {
  if (!config_.bottleWithName)
    config_.bottleWithName = [](const std::string& name) {
      BottleCollection* collection = BottleCollection::sharedCollection();
      return collection ? collection->bottleWithName(Value(name)) : Value();
    };
  registerService();
}

HelperService::~HelperService() {
  while (!connections_.empty()) closeConnection(connections_.begin()->first);
  unregisterService();
}

void HelperService::unregisterService() {
  if (listener_ < 0) return;
  loop_->removeDescriptor(listenSource_);
  ::close(listener_);
  listener_ = -1;
  ::unlink(socketPath_.c_str());
}

void HelperService::setIsReady() {
  isReady_ = true;
  const std::string display = config_.displayNumber ? config_.displayNumber() : std::string();
  const std::string name = helperServiceSocketName(display);
  if (name.empty() || (!socketPath_.empty() && socketPath_.substr(socketPath_.rfind('/') + 1) == name)) return;
  unregisterService();
  registerService();
}

void HelperService::registerService() {
  auto fail = [](const std::string& why) {
    platform::log("Failed to register our helper server.  What do we do now?\n");
    platform::log("The helper service: %@\n", why);
  };
  std::string folder = config_.directory, why;
  if (folder.empty()) {
    std::optional<std::string> found = helperServiceDirectory(true, &why);
    if (!found) return fail(why);
    folder = *found;
  }
  const std::string name = helperServiceSocketName(config_.displayNumber ? config_.displayNumber() : std::string());
  if (name.empty()) return fail("no display to name the service for");
  socketPath_ = folder + "/" + name;
  sockaddr_un address;
  if (!fillAddress(socketPath_, &address)) return fail(socketPath_ + ": the path is too long for a socket");

  // A service that answers keeps its name; a socket nobody listens on is
  // what an ended run left behind, and is taken over.
  if (int live = connectTo(socketPath_); live >= 0) {
    ::close(live);
    return fail(socketPath_ + ": another helper service answers there");
  } else if (errno == ECONNREFUSED) {
    struct stat st;
    if (::lstat(socketPath_.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid())
      return fail(socketPath_ + ": something other than our socket is there");
    ::unlink(socketPath_.c_str());
  } else if (errno != ENOENT) {
    return fail(socketPath_ + ": " + errnoText(errno));
  }

  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail("socket: " + errnoText(errno));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
    int e = errno;
    ::close(fd);
    return fail(socketPath_ + ": " + errnoText(e));
  }
  listener_ = fd;
  loop_ = &platform::RunLoop::current();
  listenSource_ = loop_->addDescriptor(
      listener_, POLLIN, [this](short) { acceptConnections(); }, platform::commonModes());
}

void HelperService::acceptConnections() {
  while (true) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;  // EAGAIN: all taken; anything else ends this round
    }
    serveConnection(fd);
  }
}

void HelperService::serveConnection(int fd) {
  std::optional<uid_t> peer = peerUser(fd);
  if (!peer || !isAcceptablePeerUser(*peer)) {
    platform::log("The helper service refused a client of user %@\n",
                  peer ? std::to_string(*peer) : std::string("unknown"));
    ::close(fd);
    return;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  if (!loop_) loop_ = &platform::RunLoop::current();
  Connection& connection = connections_[fd];
  connection.source = loop_->addDescriptor(
      fd, POLLIN, [this, fd](short) { readRequest(fd); }, platform::commonModes());
}

void HelperService::readRequest(int fd) {
  auto it = connections_.find(fd);
  if (it == connections_.end()) return;
  Connection& connection = it->second;
  char buffer[1024];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // more later
    if (n <= 0) return closeConnection(fd);  // ended before a whole line
    connection.input.append(buffer, static_cast<std::size_t>(n));
    std::size_t newline = connection.input.find('\n');
    if (newline == std::string::npos) {
      if (connection.input.size() > kMaxRequest) return closeConnection(fd);
      continue;
    }
    if (newline > kMaxRequest) return closeConnection(fd);
    std::optional<std::string> reply = replyToRequest(std::string_view(connection.input).substr(0, newline));
    if (!reply) {
      platform::log("The helper service refused a request that is not one of its methods\n");
      return closeConnection(fd);
    }
    if (reply->empty()) return closeConnection(fd);  // nil
    connection.output = std::move(*reply);
    loop_->removeDescriptor(connection.source);
    connection.source = loop_->addDescriptor(
        fd, POLLOUT, [this, fd](short) { writeReply(fd); }, platform::commonModes());
    return;
  }
}

void HelperService::writeReply(int fd) {
  auto it = connections_.find(fd);
  if (it == connections_.end()) return;
  Connection& connection = it->second;
  while (connection.written < connection.output.size()) {
    ssize_t n = ::send(fd, connection.output.data() + connection.written,
                       connection.output.size() - connection.written, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) return closeConnection(fd);
    connection.written += static_cast<std::size_t>(n);
  }
  closeConnection(fd);
}

void HelperService::closeConnection(int fd) {
  auto it = connections_.find(fd);
  if (it == connections_.end()) return;
  if (it->second.source) loop_->removeDescriptor(it->second.source);
  connections_.erase(it);
  ::close(fd);
}

bool HelperService::isServerReadyForBottle(const std::string& name) const {
  if (!isReady_) return false;
  const Value bottle = config_.bottleWithName(name);
  platform::Object* object = bottle.asObject();
  return object && object->valueForKey("can_run_commands").boolValue();
}

std::optional<platform::Dictionary> HelperService::getEnvironmentForXConnection() const {
  std::string display = isReady_ && config_.displayNumber ? config_.displayNumber() : std::string();
  std::optional<platform::Dictionary> environment =
      hw::getEnvironmentForXConnection(isReady_, config_.hearthwayRoot, display);
  if (!environment) return environment;
  // A variable a property list cannot carry (bytes that are no UTF-8
  // text) is left out rather than the whole answer lost.
  platform::Dictionary sendable;
  for (const auto& [name, value] : *environment)
    if (platform::isPropertyList(platform::Dictionary{{name, value}})) sendable.set(name, value);
  return sendable;
}

std::optional<std::string> HelperService::replyToRequest(std::string_view line) const {
  std::string_view method = line, argument;
  if (std::size_t space = line.find(' '); space != std::string_view::npos) {
    method = line.substr(0, space);
    argument = line.substr(space + 1);
  }
  if (method == kIsServerReadyForBottleMethod) return document(Value(isServerReadyForBottle(std::string(argument))));
  if (line == kIsServerReadyMethod) return document(Value(isServerReady()));
  if (line == kGetEnvironmentForXConnectionMethod) {
    std::optional<platform::Dictionary> environment = getEnvironmentForXConnection();
    return environment ? document(Value(std::move(*environment))) : std::string();
  }
  return std::nullopt;
}

}  // namespace hw
