#include "platform/vmac/pasteboard_service.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/vmac/local_socket.h"
#include "platform/vmac/pasteboard.h"

namespace vmac {
namespace {

constexpr size_t kLongestHead = 256;
constexpr size_t kLongestType = 128;
// No peer holds the service, nor the service a peer, longer than this.
constexpr timeval kPatience{5, 0};

bool ValidType(const std::string& type) {
  if (type.empty() || type.size() > kLongestType) return false;
  for (unsigned char c : type)
    if (c <= ' ' || c >= 0x7f) return false;
  return true;
}

// "word rest": splits at the first space.
std::string Word(const std::string& text, std::string* rest) {
  const size_t space = text.find(' ');
  if (space == std::string::npos) {
    rest->clear();
    return text;
  }
  *rest = text.substr(space + 1);
  return text.substr(0, space);
}

bool ParseLength(const std::string& text, size_t* length) {
  if (text.empty() || text.size() > 12) return false;
  size_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + size_t(c - '0');
  }
  if (n > kPasteboardLargestData) return false;
  *length = n;
  return true;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Whether a service listens at the path.
bool Answers(const std::string& path) {
  sockaddr_un address;
  std::string error;
  if (!MakeLocalAddress(path, &address, &error)) return false;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool answers = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return answers;
}

std::string Ok(const std::string& payload) { return "OK " + std::to_string(payload.size()) + "\n" + payload; }

class Service {
 public:
  ~Service() { Stop(); }

  bool Start(std::string* error) {
    std::lock_guard lock(lock_);
    std::string path;
    const char* named = std::getenv(kPasteboardServiceVariable);
    // A name inherited from another process that serves there (a second
    // product started from the first) is that one's: this one takes a
    // folder of its own rather than the other's socket.
    if (named && *named && !Answers(named)) {
      path = named;
    } else {
      char folder[] = "/tmp/hw-pasteboard.XXXXXX";
      if (!mkdtemp(folder)) {
        *error = std::strerror(errno);
        return false;
      }
      folder_ = folder;
      path = folder_ + "/socket";
    }
    sockaddr_un address;
    if (!MakeLocalAddress(path, &address, error)) return Fail();
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
      // Only a socket of ours that nobody serves any longer is replaced.
      if (!S_ISSOCK(st.st_mode) || st.st_uid != getuid()) {
        *error = "path exists and is not a socket of ours";
        return Fail();
      }
      unlink(path.c_str());
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
      *error = std::strerror(errno);
      if (fd >= 0) close(fd);
      return Fail();
    }
    // The socket's mode at bind is the file's: never reachable by others.
    fchmod(fd, 0600);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || chmod(path.c_str(), 0600) != 0 ||
        listen(fd, 8) != 0) {
      *error = std::strerror(errno);
      close(fd);
      return Fail();
    }
    listen_ = fd;
    path_ = path;
    setenv(kPasteboardServiceVariable, path_.c_str(), 1);
    observer_ = AddPasteboardObserver([this](int) { Wake('c'); });
    thread_ = std::thread([this] { Run(); });
    return true;
  }

  void Stop() {
    std::lock_guard lock(lock_);
    if (listen_ < 0) return;
    RemovePasteboardObserver(observer_);
    Wake('q');
    thread_.join();
    close(listen_);
    listen_ = -1;
    for (auto& [fd, watcher] : connections_) close(fd);
    connections_.clear();
    CloseWake();
    unlink(path_.c_str());
    if (folder_.size()) rmdir(folder_.c_str());
    folder_.clear();
  }

 private:
  bool Fail() {
    if (folder_.size()) rmdir(folder_.c_str());
    folder_.clear();
    CloseWake();
    return false;
  }

  void Wake(char why) {
    // A full pipe already holds a wake-up.
    if (write(wake_[1], &why, 1) < 0 && errno != EAGAIN) perror("pasteboard service");
  }

  void Run() {
    for (;;) {
      std::vector<pollfd> fds{{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      for (auto& [fd, watcher] : connections_) fds.push_back({fd, short(watcher ? 0 : POLLIN), 0});
      if (poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) {
        char why[64];
        bool changed = false;
        for (ssize_t n; (n = read(wake_[0], why, sizeof why)) > 0;)
          for (ssize_t i = 0; i < n; i++) {
            if (why[i] == 'q') return;
            changed = true;
          }
        if (changed) TellWatchers();
      }
      for (size_t i = 2; i < fds.size(); i++) {
        if (!fds[i].revents) continue;
        if (!Serve(fds[i].fd)) Drop(fds[i].fd);
      }
      if (fds[0].revents) Accept();
    }
  }

  void Accept() {
    int client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != getuid()) {
      SendAll(client, "ERR not yours\n", 14);
      close(client);
      return;
    }
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &kPatience, sizeof kPatience);
    setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &kPatience, sizeof kPatience);
    connections_[client] = false;
  }

  void Drop(int fd) {
    close(fd);
    connections_.erase(fd);
  }

  void TellWatchers() {
    const std::string line = "changed " + std::to_string(PasteboardChangeCount()) + "\n";
    std::vector<int> gone;
    for (auto& [fd, watcher] : connections_)
      if (watcher && !SendAll(fd, line.data(), line.size())) gone.push_back(fd);
    for (int fd : gone) Drop(fd);
  }

  // One request of a readable connection; false drops it. A request's
  // payload follows its head at once, so reading it here holds the service
  // no longer than the socket's patience.
  bool Serve(int fd) {
    std::string head, rest;
    if (!ReceiveLine(fd, kLongestHead, &head)) return false;
    const std::string command = Word(head, &rest);
    std::string answer;
    if (command == "count") {
      answer = Ok(std::to_string(PasteboardChangeCount()));
    } else if (command == "types") {
      std::string text;
      for (const std::string& type : PasteboardTypes()) text += type + "\n";
      answer = Ok(text);
    } else if (command == "data") {
      std::optional<std::string> data = ValidType(rest) ? PasteboardString(rest) : std::nullopt;
      answer = data ? Ok(*data) : "ERR none\n";
    } else if (command == "declare" || command == "set") {
      std::string type, count = rest;
      if (command == "set") type = Word(rest, &count);
      size_t length;
      if ((command == "set" && !ValidType(type)) || !ParseLength(count, &length)) {
        SendAll(fd, "ERR bad request\n", 16);
        return false;
      }
      std::string payload(length, '\0');
      if (!ReceiveExactly(fd, payload.data(), length)) return false;
      if (command == "set") {
        answer = SetPasteboardString(payload, type) ? Ok("") : "ERR not declared\n";
      } else {
        std::vector<std::string> types = SplitLines(payload);
        bool valid = true;
        for (const std::string& t : types) valid = valid && ValidType(t);
        // Told to the watchers (this one among them) by the observer.
        answer = valid ? Ok(std::to_string(DeclarePasteboardTypes(types))) : "ERR bad type\n";
      }
    } else if (command == "watch") {
      connections_[fd] = true;
      answer = "changed " + std::to_string(PasteboardChangeCount()) + "\n";
    } else {
      answer = "ERR unknown request\n";
    }
    return SendAll(fd, answer.data(), answer.size());
  }

  void CloseWake() {
    for (int& fd : wake_) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
  }

  std::mutex lock_;
  int listen_ = -1;
  int wake_[2] = {-1, -1};
  int observer_ = 0;
  std::string path_, folder_;
  std::map<int, bool> connections_;  // fd → whether it watches
  std::thread thread_;
};

Service service;

}  // namespace

bool ServePasteboard() {
  static const bool serving = [] {
    std::string error;
    if (service.Start(&error)) return true;
    std::fprintf(stderr, "vmac: no pasteboard service: %s\n", error.c_str());
    return false;
  }();
  return serving;
}

void StopServingPasteboard() { service.Stop(); }

PasteboardConnection::~PasteboardConnection() { Close(); }

void PasteboardConnection::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool PasteboardConnection::Connect(std::string path, std::string* error) {
  Close();
  if (path.empty()) {
    const char* named = std::getenv(kPasteboardServiceVariable);
    if (!named || !*named) {
      *error = std::string(kPasteboardServiceVariable) + " is not set";
      return false;
    }
    path = named;
  }
  sockaddr_un address;
  if (!MakeLocalAddress(path, &address, error)) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    *error = std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &kPatience, sizeof kPatience);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &kPatience, sizeof kPatience);
  fd_ = fd;
  return true;
}

std::optional<std::string> PasteboardConnection::Ask(const std::string& head, const std::string& payload) {
  if (fd_ < 0) return std::nullopt;
  const std::string request = head + "\n";
  std::string answer, length;
  if (!SendAll(fd_, request.data(), request.size()) || !SendAll(fd_, payload.data(), payload.size()) ||
      !ReceiveLine(fd_, kLongestHead, &answer)) {
    Close();
    return std::nullopt;
  }
  size_t size;
  if (Word(answer, &length) != "OK" || !ParseLength(length, &size)) return std::nullopt;
  std::string data(size, '\0');
  if (!ReceiveExactly(fd_, data.data(), size)) {
    Close();
    return std::nullopt;
  }
  return data;
}

std::optional<int> PasteboardConnection::ChangeCount() {
  std::optional<std::string> answer = Ask("count", "");
  if (!answer) return std::nullopt;
  return std::atoi(answer->c_str());
}

std::optional<std::vector<std::string>> PasteboardConnection::Types() {
  std::optional<std::string> answer = Ask("types", "");
  if (!answer) return std::nullopt;
  return SplitLines(*answer);
}

std::optional<std::string> PasteboardConnection::Data(const std::string& type) {
  if (!ValidType(type)) return std::nullopt;
  return Ask("data " + type, "");
}

std::optional<int> PasteboardConnection::Declare(const std::vector<std::string>& types) {
  std::string text;
  for (const std::string& type : types) {
    if (!ValidType(type)) return std::nullopt;
    text += type + "\n";
  }
  std::optional<std::string> answer = Ask("declare " + std::to_string(text.size()), text);
  if (!answer) return std::nullopt;
  return std::atoi(answer->c_str());
}

bool PasteboardConnection::Set(const std::string& type, const std::string& data) {
  if (!ValidType(type) || data.size() > kPasteboardLargestData) return false;
  return Ask("set " + type + " " + std::to_string(data.size()), data).has_value();
}

bool PasteboardConnection::Watch() {
  if (fd_ < 0 || !SendAll(fd_, "watch\n", 6)) return false;
  return NextChange().has_value();
}

std::optional<int> PasteboardConnection::NextChange() {
  std::string line, count;
  if (fd_ < 0 || !ReceiveLine(fd_, kLongestHead, &line) || Word(line, &count) != "changed") {
    Close();
    return std::nullopt;
  }
  return std::atoi(count.c_str());
}

}  // namespace vmac
