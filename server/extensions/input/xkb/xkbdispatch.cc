#include "extensions/input/xkb/xkbdispatch.h"

#include <algorithm>
#include <cstring>

#include "dix/dispatch.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/swap.h"
#include "extensions/extinit.h"
#include "extensions/input/xkb/xkbactions.h"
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
  return SendReply(client, reply);
}

// ---- Per-client flags and auto-reset controls ---------------------------------------------

namespace {

constexpr uint32_t kBooleanControls = 0x1fff;

// The client's selection record on the device, made (and its resource
// registered) when it has none; null when out of memory. The record comes
// first, so that a resource never exists without one.
XkbClientInterest* FindOrMakeInterest(DeviceIntPtr device, ClientPtr client) {
  if (XkbClientInterest* interest = XkbFindClientResource(device, client)) return interest;
  const XID id = FakeClientID(client->index);
  XkbClientInterest* interest = XkbAddClientResource(device, client, id);
  if (!interest) return nullptr;
  // On failure the resource's delete procedure has dropped the record.
  return AddResource(id, RT_XKBCLIENT, device) ? interest : nullptr;
}

}  // namespace

int ProcXkbPerClientFlags(ClientPtr client) {
  auto* stuff = RequestExact<xkbPerClientFlagsReq>(client);
  if (!stuff) return BadLength;
  int status = Success;
  DeviceIntPtr device = XkbAwareRequestDevice(client, stuff->deviceSpec, _XkbLookupKeyboard, &status);
  if (!device) return status;
  if (stuff->change & ~uint32_t{XkbPCF_AllFlagsMask})
    return XkbRequestError(client, BadValue, 1, stuff->change & ~uint32_t{XkbPCF_AllFlagsMask});
  if (stuff->value & ~stuff->change) return XkbRequestError(client, BadMatch, 2, stuff->value & ~stuff->change);

  XkbClientInterest* interest = XkbFindClientResource(device, client);
  client->xkbFlags = static_cast<uint16_t>((client->xkbFlags & ~stuff->change) | (stuff->value & stuff->change));
  // The flag changes stay when the auto-reset controls below are refused.
  if (stuff->change & XkbPCF_AutoResetControlsMask) {
    const bool wanted = stuff->value & XkbPCF_AutoResetControlsMask;
    if (wanted && !interest && !(interest = FindOrMakeInterest(device, client))) return BadAlloc;
    if (!wanted && interest) interest->autoCtrls = interest->autoCtrlValues = 0;
    if (wanted) {
      const uint32_t toChange = stuff->ctrlsToChange;
      if (toChange & ~kBooleanControls) return XkbRequestError(client, BadValue, 3, toChange & ~kBooleanControls);
      if (stuff->autoCtrls & ~toChange) return XkbRequestError(client, BadMatch, 4, stuff->autoCtrls & ~toChange);
      if (stuff->autoCtrlValues & ~stuff->autoCtrls)
        return XkbRequestError(client, BadMatch, 5, stuff->autoCtrlValues & ~stuff->autoCtrls);
      interest->autoCtrls = (interest->autoCtrls & ~toChange) | (stuff->autoCtrls & toChange);
      interest->autoCtrlValues = (interest->autoCtrlValues & ~toChange) | (stuff->autoCtrlValues & toChange);
    }
  }

  xkbPerClientFlagsReply reply{};
  reply.type = X_Reply;
  reply.deviceID = device->id;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.supported = XkbPCF_AllFlagsMask;
  reply.value = client->xkbFlags & XkbPCF_AllFlagsMask;
  if (interest) {
    reply.autoCtrls = interest->autoCtrls;
    reply.autoCtrlValues = interest->autoCtrlValues;
  }
  return SendReply(client, reply);
}

// ---- Debugging switches --------------------------------------------------------------------

int ProcXkbSetDebuggingFlags(ClientPtr client) {
  auto* stuff = RequestAtLeast<xkbSetDebuggingFlagsReq>(client);
  if (!stuff) return BadLength;
  const uint32_t flags = (xkbDebugFlags & ~stuff->affectFlags) | (stuff->flags & stuff->affectFlags);
  const uint32_t ctrls = (xkbDebugCtrls & ~stuff->affectCtrls) | (stuff->ctrls & stuff->affectCtrls);
  if (xkbDebugFlags || flags || stuff->msgLength) {
    ErrorF("XkbDebug: Setting debug flags to 0x%lx\n", static_cast<unsigned long>(flags));
    if (ctrls != xkbDebugCtrls)
      ErrorF("XkbDebug: Setting debug controls to 0x%lx\n", static_cast<unsigned long>(ctrls));
  }
  if (const unsigned length = stuff->msgLength) {
    const uint64_t present = RequestTailBytes<xkbSetDebuggingFlagsReq>(client);
    const uint64_t padded = RequestUnits(length) * 4;
    if (present < padded) {
      ErrorF("XkbDebug: msgLength= %d, length= %ld (should be %d)\n", length, static_cast<long>(present),
             static_cast<int>(padded));
      return BadLength;
    }
    const auto* message = reinterpret_cast<const char*>(RequestTail(stuff));
    if (message[length - 1] != '\0') {
      ErrorF("XkbDebug: message not null-terminated\n");
      return BadValue;
    }
    ErrorF("XkbDebug: %s\n", message);
  }
  xkbDebugFlags = flags;
  xkbDebugCtrls = ctrls;
  XkbDisableLockActions = ctrls & 0x1;

  xkbSetDebuggingFlagsReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.currentFlags = flags;
  reply.currentCtrls = ctrls;
  reply.supportedFlags = ~0u;
  reply.supportedCtrls = ~0u;
  return SendReply(client, reply);
}

// ---- Event selection -----------------------------------------------------------------------

namespace {

constexpr uint16_t kMapNotifyBit = 1u << XkbMapNotify;

// What SelectEvents may change for each kind (MapNotify's details are the
// client's, not the device's, and have no entry): the width of its masks
// and the details it may select.
struct SelectableKind {
  uint8_t size;  // bytes of each of its two masks in the detail list; 0: not selectable here
  uint32_t legal;
};
constexpr SelectableKind kSelectable[XkbNumberEvents] = {
    {2, 0x7},         // NewKeyboardNotify
    {0, 0},           // MapNotify
    {2, 0x3fff},      // StateNotify
    {4, 0xf8001fff},  // ControlsNotify: the boolean controls and the high bits
    {4, 0xffffffff},  // IndicatorStateNotify
    {4, 0xffffffff},  // IndicatorMapNotify
    {2, 0x3fff},      // NamesNotify
    {1, 0x3},         // CompatMapNotify
    {1, 0x1},         // BellNotify
    {1, 0x1},         // ActionMessage
    {2, 0xf},         // AccessXNotify
    {2, 0x801f},      // ExtensionDeviceNotify
};

unsigned EntrySize(unsigned kind) { return kind < XkbNumberEvents ? kSelectable[kind].size : 0; }
// The list advances by both masks; two 1-byte masks are padded to 4.
unsigned EntryStep(unsigned size) { return size == 1 ? 4 : 2 * size; }

// Walks the kinds of affectWhich (MapNotify aside) from bit 0 up, with the
// detail list of `bytes` bytes at `list`: visit(kind, entry) gets each
// kind's entry (its affect mask, then its value mask), or null for a kind
// in clear or selectAll, which has none; a non-Success result stops the
// walk. A kind that cannot be selected fails with BadValue (error value
// `badKindDetail` << 24 | the kind's bit); with `skipUnlisted` the kinds
// without an entry are passed over before that test. A list cut short, or
// more than 2 bytes left over, is BadLength.
template <class Visit>
int WalkSelectDetails(ClientPtr client, const xkbSelectEventsReq& req, uint8_t* list, uint64_t bytes,
                      unsigned badKindDetail, bool skipUnlisted, Visit visit) {
  const unsigned which = req.affectWhich & ~kMapNotifyBit;
  const unsigned unlisted = req.clear | req.selectAll;
  for (unsigned kind = 0; kind < 16; kind++) {
    const unsigned bit = 1u << kind;
    if (!(which & bit) || (skipUnlisted && (unlisted & bit))) continue;
    const unsigned size = EntrySize(kind);
    if (!size) return XkbRequestError(client, BadValue, badKindDetail, bit);
    if (unlisted & bit) {
      if (const int rc = visit(kind, nullptr); rc != Success) return rc;
      continue;
    }
    if (bytes < 2u * size) return BadLength;
    if (const int rc = visit(kind, list); rc != Success) return rc;
    const unsigned step = std::min<uint64_t>(EntryStep(size), bytes);
    list += step;
    bytes -= step;
  }
  if (bytes > 2) {
    ErrorF("Extra data (%d bytes) after SelectEvents\n", static_cast<int>(bytes));
    return BadLength;
  }
  return Success;
}

// The two masks of an entry, in the server's order.
uint32_t EntryMask(const uint8_t* entry, unsigned size, int which) {
  const uint8_t* p = entry + which * size;
  if (size == 1) return *p;
  if (size == 2) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The selection a kind's entry changes, read and written at its width.
class SelectionMask {
 public:
  SelectionMask(ClientPtr client, XkbClientInterest& interest, unsigned kind) : size_(EntrySize(kind)) {
    switch (kind) {
      case XkbNewKeyboardNotify: field_ = &XkbClientNewKeyboardMask(client); break;
      case XkbStateNotify: field_ = &interest.stateNotifyMask; break;
      case XkbControlsNotify: field_ = &interest.ctrlsNotifyMask; break;
      case XkbIndicatorStateNotify: field_ = &interest.iStateNotifyMask; break;
      case XkbIndicatorMapNotify: field_ = &interest.iMapNotifyMask; break;
      case XkbNamesNotify: field_ = &interest.namesNotifyMask; break;
      case XkbCompatMapNotify: field_ = &interest.compatNotifyMask; break;
      case XkbBellNotify: field_ = &interest.bellNotifyMask; break;
      case XkbActionMessage: field_ = &interest.actionMessageMask; break;
      case XkbAccessXNotify: field_ = &interest.accessXNotifyMask; break;
      default: field_ = &interest.extDevNotifyMask; break;
    }
  }
  uint32_t get() const { return EntryMask(static_cast<const uint8_t*>(field_), size_, 0); }
  void set(uint32_t value) const {
    if (size_ == 1) *static_cast<uint8_t*>(field_) = static_cast<uint8_t>(value);
    if (size_ == 2) *static_cast<uint16_t*>(field_) = static_cast<uint16_t>(value);
    if (size_ == 4) *static_cast<uint32_t*>(field_) = value;
  }
  uint32_t all() const { return size_ == 4 ? ~0u : (1u << (8 * size_)) - 1; }

 private:
  unsigned size_;
  void* field_;
};

}  // namespace

int XkbSwapSelectEventsDetails(ClientPtr client) {
  auto* stuff = RequestAtLeast<xkbSelectEventsReq>(client);
  if (!stuff) return BadLength;
  return WalkSelectDetails(client, *stuff, RequestTail(stuff), RequestTailBytes<xkbSelectEventsReq>(client), 1,
                           true, [](unsigned kind, uint8_t* entry) {
                             const unsigned size = EntrySize(kind);
                             if (size == 2) SwapShorts(reinterpret_cast<uint16_t*>(entry), 2);
                             if (size == 4) SwapLongs(reinterpret_cast<uint32_t*>(entry), 2);
                             return Success;
                           });
}

int ProcXkbSelectEvents(ClientPtr client) {
  auto* stuff = RequestAtLeast<xkbSelectEventsReq>(client);
  if (!stuff) return BadLength;
  int status = Success;
  DeviceIntPtr device = XkbAwareRequestDevice(client, stuff->deviceSpec, _XkbLookupAnyDevice, &status);
  if (!device) return status;
  if ((stuff->affectWhich & kMapNotifyBit) && stuff->affectMap)
    client->xkbMapNotifyMask =
        static_cast<uint16_t>((client->xkbMapNotifyMask & ~stuff->affectMap) | (stuff->map & stuff->affectMap));
  if (!(stuff->affectWhich & ~kMapNotifyBit)) return Success;
  XkbClientInterest* interest = FindOrMakeInterest(device, client);
  if (!interest) return BadAlloc;
  // A kind's change stays when a later kind fails.
  return WalkSelectDetails(
      client, *stuff, RequestTail(stuff), RequestTailBytes<xkbSelectEventsReq>(client), 33, false,
      [&](unsigned kind, const uint8_t* entry) {
        const SelectionMask mask(client, *interest, kind);
        const unsigned bit = 1u << kind;
        if (stuff->clear & bit) {
          mask.set(0);
        } else if (stuff->selectAll & bit) {
          mask.set(mask.all());
        } else if (entry) {  // every kind neither cleared nor selected whole has its entry
          const unsigned size = EntrySize(kind);
          const uint32_t affect = EntryMask(entry, size, 0);
          const uint32_t value = EntryMask(entry, size, 1);
          if (value & ~affect) return XkbRequestError(client, BadMatch, kind, value & ~affect);
          if (affect & ~kSelectable[kind].legal)
            return XkbRequestError(client, BadValue, kind, affect & ~kSelectable[kind].legal);
          mask.set((mask.get() & ~affect) | (affect & value));
        }
        return static_cast<int>(Success);
      });
}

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
