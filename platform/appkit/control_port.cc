#include "platform/appkit/control_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <map>
#include <optional>

#include "platform/foundation/format.h"
#include "platform/foundation/object.h"
#include "platform/foundation/process.h"
#include "platform/foundation/runloop.h"
#include "platform/vmac/local_socket.h"

namespace platform {
namespace {

// Requests longer than this are not requests.
constexpr size_t kMaxLine = 64 * 1024;

std::vector<std::string> SplitFields(std::string_view line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    size_t tab = line.find('\t', start);
    fields.emplace_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

// What one answer line may hold: no line end, no tab.
std::string Flattened(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return s;
}

bool WriteAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 5000) <= 0) return false;
      continue;
    }
    if (n <= 0) return false;
    s.remove_prefix(size_t(n));
  }
  return true;
}

// The folder must be the user's own, not a link, and closed to others.
bool UsableFolder(const std::string& path, std::string* error) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) {
    *error = format("the folder %@ does not exist", folder);
    return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0777) != 0700) {
    *error = format("the folder %@ must be a directory of this user with mode 0700 (not a link)", folder);
    return false;
  }
  return true;
}

}  // namespace

struct ControlPort::Impl {
  struct Connection {
    int fd = -1;
    RunLoop::SourceId source = 0;
    std::string pending;
  };

  std::map<std::string, Handler, std::less<>> commands;
  std::string path;
  int listener = -1;
  RunLoop::SourceId listenerSource = 0;
  std::map<int, Connection> connections;

  void closeConnection(int fd) {
    auto it = connections.find(fd);
    if (it == connections.end()) return;
    RunLoop::main().removeDescriptor(it->second.source);
    ::close(fd);
    connections.erase(it);
  }

  void accept() {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
      ::close(fd);
      return;
    }
    Connection& c = connections[fd];
    c.fd = fd;
    c.source = RunLoop::main().addDescriptor(
        fd, POLLIN, [this, fd](short) { readFrom(fd); }, commonModes());
  }

  void readFrom(int fd) {
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) return closeConnection(fd);
    auto it = connections.find(fd);
    it->second.pending.append(buf, size_t(n));
    // Each whole line is answered before the next is read; the connection
    // may be closed by a command (quitting), so look it up each time.
    while (true) {
      it = connections.find(fd);
      if (it == connections.end()) return;
      size_t end = it->second.pending.find('\n');
      if (end == std::string::npos) {
        if (it->second.pending.size() > kMaxLine) closeConnection(fd);
        return;
      }
      std::string line = it->second.pending.substr(0, end);
      it->second.pending.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::string reply = answer(line);
      if (!WriteAll(fd, reply)) return closeConnection(fd);
    }
  }

  std::string answer(std::string_view line) {
    std::vector<std::string> fields = SplitFields(line);
    auto it = commands.find(fields.front());
    if (it == commands.end()) return "ERR unknown command " + Flattened(fields.front()) + "\n";
    fields.erase(fields.begin());
    std::vector<std::string> lines;
    try {
      Handler handler = it->second;  // a handler may register or replace commands
      lines = handler(fields);
    } catch (const PlatformException& e) {
      return "ERR " + Flattened(e.reason()) + "\n";
    }
    std::string out = format("OK %u\n", static_cast<unsigned>(lines.size()));
    for (std::string& l : lines) out += Flattened(std::move(l)) + "\n";
    return out;
  }
};

ControlPort::ControlPort() : impl_(std::make_unique<Impl>()) {}
ControlPort::~ControlPort() { stop(); }

ControlPort& ControlPort::shared() {
  static ControlPort* port = new ControlPort;  // serves until the process ends
  return *port;
}

void ControlPort::registerCommand(std::string name, Handler handler) {
  impl_->commands[std::move(name)] = std::move(handler);
}

bool ControlPort::hasCommand(std::string_view name) const { return impl_->commands.count(name) != 0; }

bool ControlPort::startFromEnvironment(std::string* error) {
  std::optional<std::string> path = process::environmentValue(kControlPortVariable);
  if (!path || path->empty()) {
    *error = format("%s is not set", kControlPortVariable);
    return false;
  }
  return start(*path, error);
}

bool ControlPort::start(const std::string& path, std::string* error) {
  stop();
  sockaddr_un address;
  if (!vmac::MakeLocalAddress(path, &address, error) || !UsableFolder(path, error)) return false;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    // Only a socket of ours that nobody serves any more is taken over.
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) {
      *error = format("%@ is in the way", path);
      return false;
    }
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool live = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (probe >= 0) ::close(probe);
    if (live) {
      *error = format("another process serves at %@", path);
      return false;
    }
    ::unlink(path.c_str());
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *error = format("socket: %s", std::strerror(errno));
    return false;
  }
  mode_t old = ::umask(0177);  // the socket is made 0600
  int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::umask(old);
  if (bound != 0 || ::listen(fd, 8) != 0) {
    *error = format("cannot serve at %@: %s", path, std::strerror(errno));
    ::close(fd);
    return false;
  }
  impl_->listener = fd;
  impl_->path = path;
  impl_->listenerSource = RunLoop::main().addDescriptor(
      fd, POLLIN, [this](short) { impl_->accept(); }, commonModes());
  return true;
}

void ControlPort::stop() {
  if (impl_->listener < 0) return;
  while (!impl_->connections.empty()) impl_->closeConnection(impl_->connections.begin()->first);
  RunLoop::main().removeDescriptor(impl_->listenerSource);
  ::close(impl_->listener);
  ::unlink(impl_->path.c_str());
  impl_->listener = -1;
  impl_->path.clear();
}

bool ControlPort::isServing() const { return impl_->listener >= 0; }
const std::string& ControlPort::path() const { return impl_->path; }
std::string ControlPort::answer(std::string_view line) { return impl_->answer(line); }

bool SendControlRequest(const std::string& path, const std::vector<std::string>& fields,
                        std::vector<std::string>* lines, std::string* error) {
  sockaddr_un address;
  if (!vmac::MakeLocalAddress(path, &address, error)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    *error = format("cannot reach %@: %s", path, std::strerror(errno));
    if (fd >= 0) ::close(fd);
    return false;
  }
  std::string request;
  for (size_t i = 0; i < fields.size(); ++i) request += (i ? "\t" : "") + fields[i];
  request += '\n';
  std::string in;
  auto readLine = [&](std::string* line) {
    while (true) {
      size_t end = in.find('\n');
      if (end != std::string::npos) {
        *line = in.substr(0, end);
        in.erase(0, end + 1);
        return true;
      }
      char buf[4096];
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      in.append(buf, size_t(n));
    }
  };
  bool ok = false;
  std::string head;
  if (!WriteAll(fd, request) || !readLine(&head)) {
    *error = "the port closed without an answer";
  } else if (head.rfind("OK ", 0) == 0) {
    long count = std::strtol(head.c_str() + 3, nullptr, 10);
    lines->clear();
    ok = true;
    for (long i = 0; i < count && ok; ++i) {
      std::string line;
      ok = readLine(&line);
      if (ok) lines->push_back(std::move(line));
    }
    if (!ok) *error = "the answer was cut short";
  } else {
    *error = head.rfind("ERR ", 0) == 0 ? head.substr(4) : head;
  }
  ::close(fd);
  return ok;
}

}  // namespace platform
