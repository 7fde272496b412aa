// The application with a server's main that does no X work: it says it
// started (port message 1), drains the event ring until the quit event and
// returns. So the front end's threads, lock, port messages and quit run for
// real in a process of their own, without an X server.
#include <poll.h>

#include "dix/dispatch.h"
#include "os/os.h"
#include "programs/Xserver/hw/darwin/darwin.h"
#include "programs/Xserver/hw/darwin/darwinEvents.h"
#include "programs/Xserver/hw/darwin/darwinKeyboard.h"
#include "programs/Xserver/hw/darwin/quartz/XServer.h"
#include "windows/input/devices.h"

namespace {

void Ignore(xEvent*, DeviceIntPtr, int) {}

int FakeServerMain(int, char**, char**) {
  // Devices that take what the ring hands them and do nothing with it.
  static DeviceIntRec keyboard{}, pointer{};
  keyboard.processInputProc = Ignore;
  pointer.processInputProc = Ignore;
  KeySymsRec keys;
  DarwinLoadKeyboardMapping(&keys);
  DarwinEQInit(&keyboard, &pointer);
  QuartzMessageMainThread(MainMsgServerStarted, nullptr, 0);
  while (!(dispatchException & DE_TERMINATE)) {
    pollfd wakeup{darwinEventReadFD, POLLIN, 0};
    poll(&wakeup, 1, 100);
    ProcessInputEvents();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv, char** envp) {
  XServer::setServerEntry(FakeServerMain);
  // Takes the command line and runs the application for good.
  DarwinHandleGUI(argc, argv, envp);
  return 1;
}
