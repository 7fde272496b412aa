// The display back end's hooks into the server core's start-up and its
// fatal path.
#include "programs/Xserver/hw/darwin/darwin.h"

#include <cstdlib>

#include "core/os.h"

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
  // the back end's give-up clean-up (ddxGiveUp) runs here as well
}

void ddxInitGlobals() {}
