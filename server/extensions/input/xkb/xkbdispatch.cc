#include "extensions/input/xkb/xkbdispatch.h"

#include "extensions/extinit.h"
#include "extensions/input/xkb/xkbbynamereq.h"
#include "extensions/input/xkb/xkbcompatreq.h"
#include "extensions/input/xkb/xkbdevinforeq.h"
#include "extensions/input/xkb/xkbevents.h"
#include "extensions/input/xkb/xkbgeomreq.h"
#include "extensions/input/xkb/xkbinit.h"
#include "extensions/input/xkb/xkbmapreq.h"
#include "extensions/input/xkb/xkbnamesreq.h"
#include "extensions/input/xkb/xkbstatereq.h"

namespace {

// In increasing minor opcode; any other minor is BadRequest.
constexpr RequestRow xkbRequests[] = {
    xkbUseExtensionRow,   xkbSelectEventsRow,      xkbBellRow,           xkbGetStateRow,
    xkbLatchLockStateRow, xkbGetControlsRow,       xkbSetControlsRow,    xkbGetMapRow,
    xkbSetMapRow,         xkbGetCompatMapRow,      xkbSetCompatMapRow,   xkbGetIndicatorStateRow,
    xkbGetIndicatorMapRow, xkbSetIndicatorMapRow,  xkbGetNamedIndicatorRow, xkbSetNamedIndicatorRow,
    xkbGetNamesRow,       xkbSetNamesRow,          xkbGetGeometryRow,    xkbSetGeometryRow,
    xkbPerClientFlagsRow, xkbListComponentsRow,    xkbGetKbdByNameRow,   xkbGetDeviceInfoRow,
    xkbSetDeviceInfoRow,  xkbSetDebuggingFlagsRow,
};

void XkbResetProc(ExtensionRecord*) {}

}  // namespace

// Not built yet.
int ProcXkbUseExtension(ClientPtr) { return BadImplementation; }
int ProcXkbSelectEvents(ClientPtr) { return BadImplementation; }
int ProcXkbPerClientFlags(ClientPtr) { return BadImplementation; }
int ProcXkbSetDebuggingFlags(ClientPtr) { return BadImplementation; }

// Runs every generation unless "-kb" was given, before the back end makes
// the devices.
void XkbExtensionInit() {
  XkbInstallDeviceHooks();
  // Registered only once its requests are built.
  if ((false)) AddExtension(XkbExtensionName, XkbNumberEvents, 1, xkbRequests, XkbResetProc);
}
