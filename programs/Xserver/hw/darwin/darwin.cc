// The display back end's hooks into the server core's start-up and its
// fatal path.
#include "programs/Xserver/hw/darwin/darwin.h"

#include <cstdlib>

#include "os/os.h"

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

// No input devices yet: the always-check pair that main installed stays, and
// ProcessInputEvents has nothing to process.
void InitInput(int, char**) {}

void ddxInitGlobals() {}
