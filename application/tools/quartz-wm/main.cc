// The X tree's window manager, as the application starts it beside the
// server with DISPLAY set. It runs until it is interrupted (it then gives
// every window back to the root) or its connection ends.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "application/tools/quartz-wm/manager.h"
#include "application/tools/x11_client_record.h"

namespace {

int wakeWrite = -1;

std::string BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// A stubborn window manager outlives its connection: it waits to be killed.
[[noreturn]] void WaitToBeKilled() {
  for (;;) pause();
}

void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = write(wakeWrite, &byte, 1);
}

}  // namespace

int main(int, char** argv) {
  const std::string name = BaseName(argv[0]);
  const bool stubborn = hw::X11ClientIsStubborn(name);

  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
  wakeWrite = wake[1];
  struct sigaction action {};
  action.sa_handler = stubborn ? SIG_IGN : OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  action.sa_handler = OnSignal;
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  const pid_t child = stubborn ? hw::KeepAChildInTheGroup() : 0;
  int screen = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screen);
  const bool connected = connection && !xcb_connection_has_error(connection);
  hw::RecordX11ClientIfAsked(name, child, connected);
  hw::FailIfAsked(name);
  if (!connected) {
    if (stubborn) WaitToBeKilled();
    std::fprintf(stderr, "%s: cannot connect to the X server\n", name.c_str());
    return 1;
  }

  quartzwm::Manager manager(connection, screen);
  const bool idle = hw::X11ClientIsIdle(name);
  std::string error;
  if (!idle && !manager.Start(&error)) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
    xcb_disconnect(connection);
    if (stubborn) WaitToBeKilled();
    return 1;
  }

  const int fd = xcb_get_file_descriptor(connection);
  for (;;) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
      if (!idle) manager.Handle(event);
      std::free(event);
    }
    xcb_flush(connection);
    if (xcb_connection_has_error(connection)) {
      if (stubborn) WaitToBeKilled();
      break;
    }
    pollfd p[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
    const int ready = poll(p, 2, -1);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && (p[1].revents & POLLIN)) {
      if (!idle) manager.ReleaseAll();
      break;
    }
  }
  xcb_disconnect(connection);
  return 0;
}
