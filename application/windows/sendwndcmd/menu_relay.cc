// hwmenurelay PROGRAM [ARG...]: runs the Windows-side menu helper (PROGRAM,
// the product's wine with the helper) and carries what it writes on its
// standard output to the menu socket named by HW_MENU_SOCKET.
//
// Wine's programs cannot reach a local socket of this side, so the helper
// writes each message as a line with its length in bytes and then the
// bytes; each message goes on a connection of its own, as the menu
// socket takes them. Standard input and error are the helper's own. The
// exit status is the helper's (128 + the signal when one ended it); a
// termination signal sent here is passed on to it.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A larger message than any menu bar's is a helper gone wrong.
constexpr std::size_t kLargestMessage = 16u << 20;

volatile sig_atomic_t g_child = 0;

void PassOn(int signal) {
  if (g_child > 0) kill(static_cast<pid_t>(g_child), signal);
}

bool WriteAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t written = write(fd, data, n);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    n -= static_cast<std::size_t>(written);
  }
  return true;
}

void Send(const std::string& path, const std::string& message) {
  if (path.empty()) return;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return;
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    if (!WriteAll(fd, message.data(), message.size()))
      std::fprintf(stderr, "hwmenurelay: a message did not reach %s: %s\n", path.c_str(), std::strerror(errno));
  } else {
    std::fprintf(stderr, "hwmenurelay: cannot connect to %s: %s\n", path.c_str(), std::strerror(errno));
  }
  close(fd);
}

// Cuts the messages out of what the helper wrote; false once it wrote
// something that is not one.
bool Forward(std::string& held, const std::string& path) {
  for (;;) {
    const std::size_t newline = held.find('\n');
    if (newline == std::string::npos)
      return held.size() < 24 && held.find_first_not_of("0123456789") == std::string::npos;
    if (newline == 0 || newline > 20 || held.find_first_not_of("0123456789") < newline) return false;
    const unsigned long long length = std::strtoull(held.c_str(), nullptr, 10);
    if (length > kLargestMessage) return false;
    if (held.size() - newline - 1 < length) return true;
    Send(path, held.substr(newline + 1, length));
    held.erase(0, newline + 1 + length);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: hwmenurelay PROGRAM [ARG...]\n");
    return 2;
  }
  const char* socket_variable = std::getenv("HW_MENU_SOCKET");
  const std::string path = socket_variable ? socket_variable : "";
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) {
    std::perror("hwmenurelay: pipe");
    return 1;
  }
  struct sigaction pass{};
  pass.sa_handler = PassOn;
  sigemptyset(&pass.sa_mask);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &pass, nullptr);
  signal(SIGPIPE, SIG_IGN);

  const pid_t child = fork();
  if (child < 0) {
    std::perror("hwmenurelay: fork");
    return 1;
  }
  if (child == 0) {
    signal(SIGPIPE, SIG_DFL);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) signal(s, SIG_DFL);
    dup2(output[1], STDOUT_FILENO);
    execvp(argv[1], argv + 1);
    std::fprintf(stderr, "hwmenurelay: %s: %s\n", argv[1], std::strerror(errno));
    _exit(127);
  }
  g_child = child;
  close(output[1]);
  // The helper's standard input is its own: this side never reads it.
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    close(null);
  }

  std::string held;
  bool framed = true;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(output[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (!framed) continue;  // drained, so the helper never blocks on us
    held.append(buffer, static_cast<std::size_t>(n));
    if (!Forward(held, path)) {
      std::fprintf(stderr, "hwmenurelay: the helper wrote something that is no message; the rest is dropped\n");
      framed = false;
      held.clear();
    }
  }
  close(output[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}
