#include "platform/vmac/control.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/vmac/display.h"
#include "platform/vmac/local_socket.h"
#include "platform/vmac/snapshot.h"

namespace vmac {
namespace {

// The gamma of the N-th display as text: "formula" and the three exponents,
// or "table", the entry count and one line of red, green and blue per entry.
std::string GammaAnswer(std::istringstream& words, std::vector<uint8_t>* out) {
  std::string word;
  long display = -1;
  if (!(words >> word) || word != "display" || !(words >> display) || display < 0) return "ERR bad option";
  std::vector<DisplayId> displays = ActiveDisplays();
  if (size_t(display) >= displays.size()) return "ERR no such display";
  const DisplayId id = displays[size_t(display)];
  std::ostringstream text;
  if (CurrentGammaKind(id) == GammaKind::Formula) {
    GammaFormula f;
    GetGammaFormula(id, &f);
    text << "formula " << f.exponent[0] << ' ' << f.exponent[1] << ' ' << f.exponent[2] << '\n';
  } else {
    constexpr int kMost = 1 << 16;
    std::vector<float> table[3];
    for (auto& t : table) t.resize(kMost);
    int count = 0;
    GetGammaTable(id, kMost, table[0].data(), table[1].data(), table[2].data(), &count);
    text << "table " << count << '\n';
    for (int i = 0; i < count; i++) text << table[0][i] << ' ' << table[1][i] << ' ' << table[2][i] << '\n';
  }
  const std::string s = text.str();
  out->assign(s.begin(), s.end());
  return "OK " + std::to_string(out->size());
}

std::string Answer(const std::string& request, std::vector<uint8_t>* png) {
  std::istringstream words(request);
  std::string word;
  if ((words >> word) && word == "gamma") return GammaAnswer(words, png);
  if (word != "snapshot") return "ERR unknown request";
  bool cursor = false;
  long display = -1;
  while (words >> word) {
    if (word == "cursor") {
      cursor = true;
    } else if (word == "display" && (words >> display) && display >= 0) {
    } else {
      return "ERR bad option";
    }
  }
  Image image;
  if (display < 0) {
    image = SnapshotDesktop(cursor);
  } else {
    std::vector<DisplayId> displays = ActiveDisplays();
    if (size_t(display) >= displays.size()) return "ERR no such display";
    image = SnapshotDisplay(displays[size_t(display)], cursor);
  }
  if (!EncodePng(image, png)) return "ERR encoding failed";
  return "OK " + std::to_string(png->size());
}

void Serve(int client) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != getuid()) {
    SendAll(client, "ERR not yours\n", 14);
    return;
  }
  // A peer that never finishes its line must not hold the socket.
  timeval patience{5, 0};
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  std::string request;
  if (!ReceiveLine(client, 128, &request)) return;
  std::vector<uint8_t> png;
  std::string head = Answer(request, &png) + "\n";
  if (SendAll(client, head.data(), head.size()) && head.compare(0, 3, "OK ") == 0)
    SendAll(client, png.data(), png.size());
}

bool Answered(const sockaddr_un& address) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool live = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return live;
}

class Server {
 public:
  ~Server() { Stop(); }

  bool Start(const std::string& path, std::string* error) {
    Stop();
    std::lock_guard lock(lock_);
    sockaddr_un address;
    if (!MakeLocalAddress(path, &address, error)) return false;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
      if (!S_ISSOCK(st.st_mode) || st.st_uid != getuid()) {
        *error = "path exists and is not a socket of ours";
        return false;
      }
      // Every program linking this library sees the same environment (the
      // snapshot tool too): a socket somebody still serves is theirs.
      if (Answered(address)) {
        *error = "another process serves there";
        return false;
      }
      unlink(path.c_str());
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || pipe2(wake_, O_CLOEXEC) != 0) {
      *error = std::strerror(errno);
      if (fd >= 0) close(fd);
      return false;
    }
    // The socket's own mode is the file's mode at bind, so the file is never
    // reachable by others, not even for a moment.
    fchmod(fd, 0600);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || chmod(path.c_str(), 0600) != 0 ||
        listen(fd, 4) != 0) {
      *error = std::strerror(errno);
      close(fd);
      CloseWake();
      return false;
    }
    listen_ = fd;
    path_ = path;
    thread_ = std::thread([this] { Run(); });
    return true;
  }

  void Stop() {
    std::lock_guard lock(lock_);
    if (listen_ < 0) return;
    char c = 0;
    if (write(wake_[1], &c, 1) < 0) perror("control socket");
    thread_.join();
    close(listen_);
    listen_ = -1;
    CloseWake();
    unlink(path_.c_str());
  }

 private:
  void Run() {
    for (;;) {
      pollfd fds[2] = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      int client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      Serve(client);
      close(client);
    }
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
  std::string path_;
  std::thread thread_;
};

Server server;

}  // namespace

bool StartControlServer(const std::string& path, std::string* error) { return server.Start(path, error); }

void StopControlServer() { server.Stop(); }

bool ServeControlFromEnvironment() {
  // Once per process: the X server thread's second run of the server's
  // start-up must not restart the serving the main thread began.
  static const bool serving = [] {
    const char* path = std::getenv("HW_VMAC_CONTROL");
    if (!path || !*path) return false;
    std::string error;
    if (StartControlServer(path, &error)) return true;
    std::fprintf(stderr, "vmac: no control socket at %s: %s\n", path, error.c_str());
    return false;
  }();
  return serving;
}

bool RequestSnapshot(const std::string& path, const std::string& request, std::vector<uint8_t>* png,
                     std::string* error) {
  sockaddr_un address;
  if (!MakeLocalAddress(path, &address, error)) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    *error = std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  std::string line = request + "\n", head;
  // The answer is read even when the request could not be written: a server
  // that refuses the peer answers and closes without reading it.
  SendAll(fd, line.data(), line.size());
  bool ok = ReceiveLine(fd, 128, &head);
  if (ok && head.compare(0, 3, "OK ") != 0) {
    *error = head.empty() ? "no answer" : head;
    ok = false;
  } else if (ok) {
    constexpr size_t kLargest = size_t(1) << 28;  // far beyond any desktop's picture
    size_t size = std::min<size_t>(std::strtoul(head.c_str() + 3, nullptr, 10), kLargest);
    png->assign(size, 0);
    size_t got = 0;
    while (got < size) {
      ssize_t n = recv(fd, png->data() + got, size - got, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
    ok = got == size;
    if (!ok) *error = "answer cut short";
  } else {
    *error = "no answer";
  }
  close(fd);
  return ok;
}

}  // namespace vmac
