#include "extensions/input/xkb/xkbdispatch.h"

#include "dix/dispatch.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/swap.h"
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
#include "os/os.h"
#include "os/output.h"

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

// Version 1.x, and 0.65, a pre-release that speaks 1.0.
bool SupportedVersion(unsigned major, unsigned minor) { return major == 1 || (major == 0 && minor == 65); }

}  // namespace

// ---- The version handshake ---------------------------------------------------------------

int ProcXkbUseExtension(ClientPtr client) {
  auto* stuff = RequestExact<xkbUseExtensionReq>(client);
  if (!stuff) return BadLength;
  const bool supported = SupportedVersion(stuff->wantedMajor, stuff->wantedMinor);
  if (supported && !XkbClientIsAware(client)) {
    // Any per-client flags set before are forgotten.
    client->xkbFlags = XkbClientAwareFlag;
    XkbClientMajorVersion(client) = stuff->wantedMajor;
    XkbClientMinorVersion(client) = stuff->wantedMinor;
  } else if (xkbDebugFlags & 0x1) {
    ErrorF("Rejecting client %d (0x%lx) (wants %d.%02d, have %d.%02d)\n", client->index,
           static_cast<unsigned long>(client->resourceBase), stuff->wantedMajor, stuff->wantedMinor,
           XkbMajorVersion, XkbMinorVersion);
  }
  xkbUseExtensionReply reply{};
  reply.type = X_Reply;
  reply.supported = supported;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.serverMajor = XkbMajorVersion;
  reply.serverMinor = XkbMinorVersion;
  WriteReplyToClient(client, sizeof(reply), &reply);
  return client->closeException;
}

// Not built yet.
int ProcXkbSelectEvents(ClientPtr) { return BadImplementation; }
int ProcXkbPerClientFlags(ClientPtr) { return BadImplementation; }
int ProcXkbSetDebuggingFlags(ClientPtr) { return BadImplementation; }

// ---- Registration ------------------------------------------------------------------------

// Runs every generation unless "-kb" was given, before the back end makes
// the devices. Every XKB event shares one code (the kind is its second
// byte) and the Keyboard error is the only error.
void XkbExtensionInit() {
  XkbInstallDeviceHooks();
  RT_XKBCLIENT = RT_NONE;
  ExtensionRecord* extension = AddExtension(XkbExtensionName, 1, 1, xkbRequests, XkbResetProc);
  if (!extension) return;
  XkbReqCode = static_cast<uint8_t>(extension->base);
  XkbEventBase = static_cast<uint8_t>(extension->eventBase);
  XkbErrorBase = static_cast<uint8_t>(extension->errorBase);
  XkbKeyboardErrorCode = XkbErrorBase;
  RT_XKBCLIENT = CreateNewResourceType(XkbClientGone);
  EventSwapVector[XkbEventBase] = SXkbEvent;
}
