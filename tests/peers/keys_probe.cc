// A window that takes the keyboard focus and reads what is typed into it as
// an application does: each KeyPress looked up through the client library
// (XLookupString, which reads the server's XKB keymap and state). It runs
// the command given on its command line once it holds the focus, then
// prints, one fact a line, for the test to judge:
//
//   press <keycode> state <state in hex> keysym <keysym in hex>
//   text <the text of every press, in order>
//
// and exits with the command's status (2 when there is no display, 3 when
// the command could not be run).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s COMMAND [ARGS...]\n", argv[0]);
    return 3;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  const Window root = DefaultRootWindow(display);
  const Window window = XCreateSimpleWindow(display, root, 0, 0, 120, 80, 0, 0, 0);
  XSelectInput(display, window, KeyPressMask);
  XMapWindow(display, window);
  XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
  XSync(display, False);

  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return 3;

  // Whatever the command sent was processed before it closed its
  // connection; a round trip brings every event that followed.
  XSync(display, False);
  std::string text;
  while (XPending(display)) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != KeyPress) continue;
    char buffer[16];
    KeySym keysym = NoSymbol;
    const int n = XLookupString(&event.xkey, buffer, sizeof buffer, &keysym, nullptr);
    std::printf("press %u state %x keysym %lx\n", event.xkey.keycode, event.xkey.state, keysym);
    text.append(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  }
  std::printf("text %s\n", text.c_str());
  XCloseDisplay(display);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}
