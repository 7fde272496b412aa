// The display back end's hooks into the server core's start-up and its
// fatal path.
#include "programs/Xserver/hw/darwin/darwin.h"

#include <cstdlib>

#include "os/os.h"
#include "programs/Xserver/hw/darwin/darwinEvents.h"

namespace {
bool vendorInitDone = false;
}

void OsVendorInit() {
  if (vendorInitDone) return;
  vendorInitDone = true;
  if (std::getenv("HW_LOG") || std::getenv("HW_DEBUGMSG") || std::getenv("DEBUG"))
    LogSetParameter(XLOG_VERBOSITY, 1);
}

void OsVendorFatalError() { ErrorF("   OsVendorFatalError\n"); }

void AbortDDX() {
  ErrorF("   AbortDDX\n");
  ddxGiveUp();
}

// Nothing of the back end outlives the server yet: no display was captured
// and no application waits for the server's end.
void ddxGiveUp() {}

// The application's threads arrive with the application. Until then the
// server runs on the process's main thread: this returns at once.
void DarwinHandleGUI(int, char**, char**) {}

// No input devices yet; the event ring becomes the input check, so the
// request loop no longer processes input before every request.
void InitInput(int, char**) { DarwinEQInit(); }

void ddxInitGlobals() {}
