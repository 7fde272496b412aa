// The X tree's window manager and pasteboard proxy as the product starts
// them, in one small program that knows itself by the name it was started
// under ("quartz-wm" or "xpbproxy"). It connects to DISPLAY and stays
// until it is interrupted or its connection ends (at once when there is
// no server to connect to).
//
// For tests:
//   HW_X11_CLIENT_RECORD=<folder>   writes <folder>/<name>: its pid, process
//                                   group, helper child, whether standard
//                                   input is the null device, and its
//                                   environment, one "env NAME=VALUE" a line
//   HW_X11_CLIENT_STUBBORN=<name>   the program of that name ignores SIGINT,
//                                   outlives its connection and keeps a child
//                                   in its process group
//   HW_X11_CLIENT_FAIL=<name>:exit  the program of that name exits with
//                                   status 1 once it has recorded itself,
//                                   as one the server refused does
//   HW_X11_CLIENT_FAIL=<name>:crash ... aborts instead
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

namespace {

volatile sig_atomic_t interrupted = 0;

void OnInterrupt(int) { interrupted = 1; }

std::string BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

bool StandardInputIsNullDevice() {
  struct stat in {}, null {};
  return fstat(0, &in) == 0 && stat("/dev/null", &null) == 0 && in.st_rdev == null.st_rdev &&
         S_ISCHR(in.st_mode);
}

// Written beside, then renamed: a reader never sees half a record.
void Record(const std::string& folder, const std::string& name, pid_t child, bool connected) {
  const std::string path = folder + "/" + name;
  const std::string temporary = path + ".partial";
  FILE* file = std::fopen(temporary.c_str(), "wx");
  if (!file) return;
  std::fprintf(file, "pid %d\npgid %d\nchild %d\nnullstdin %d\nconnected %d\n", static_cast<int>(getpid()),
               static_cast<int>(getpgrp()), static_cast<int>(child), StandardInputIsNullDevice() ? 1 : 0,
               connected ? 1 : 0);
  for (char** e = environ; e && *e; ++e) std::fprintf(file, "env %s\n", *e);
  std::fclose(file);
  std::rename(temporary.c_str(), path.c_str());
}

}  // namespace

int main(int, char** argv) {
  const std::string name = BaseName(argv[0]);
  const char* stubbornName = std::getenv("HW_X11_CLIENT_STUBBORN");
  const bool stubborn = stubbornName && name == stubbornName;

  struct sigaction action {};
  action.sa_handler = stubborn ? SIG_IGN : OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);

  pid_t child = 0;
  if (stubborn) {
    child = fork();
    if (child == 0) {
      for (;;) pause();
    }
  }

  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool connected = connection && !xcb_connection_has_error(connection);
  if (const char* folder = std::getenv("HW_X11_CLIENT_RECORD"); folder && *folder)
    Record(folder, name, child, connected);

  if (const char* fail = std::getenv("HW_X11_CLIENT_FAIL"); fail && std::string(fail) == name + ":exit") return 1;
  if (const char* fail = std::getenv("HW_X11_CLIENT_FAIL"); fail && std::string(fail) == name + ":crash") {
    // No core file left behind by a crash made on purpose.
    struct rlimit none {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    signal(SIGABRT, SIG_DFL);
    std::abort();
  }
  if (!connected && !stubborn) return 1;
  const int fd = connected ? xcb_get_file_descriptor(connection) : -1;
  while (!interrupted) {
    struct pollfd p {fd, POLLIN, 0};
    const int ready = poll(&p, fd >= 0 ? 1 : 0, -1);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && connected) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
        std::free(event);
      }
      if (xcb_connection_has_error(connection)) {
        if (!stubborn) break;
        for (;;) pause();
      }
    }
  }
  if (connection) xcb_disconnect(connection);
  return 0;
}
