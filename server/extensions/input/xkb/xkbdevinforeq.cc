#include "extensions/input/xkb/xkbdevinforeq.h"

#include <cstring>
#include <type_traits>
#include <vector>

#include "dix/atom.h"
#include "dix/request.h"
#include "dix/swap.h"
#include "extensions/input/xkb/xkbevents.h"
#include "extensions/input/xkb/xkbleds.h"
#include "os/os.h"
#include "os/output.h"

namespace {

constexpr unsigned kLegalFeatures = XkbXI_AllDeviceFeaturesMask;  // 0x1e
constexpr unsigned kIndicatorState = XkbXI_IndicatorStateMask;
constexpr unsigned kAllClasses = 0x500, kAllIds = 0x600;
constexpr unsigned kErrNoFeedback = 0xfd;  // detail: no feedback has that identifier
constexpr size_t kLedDescSize = 20, kMapSize = 12, kActionSize = 8;

bool MapInUse(const XkbIndicatorMap& m) { return m.flags || m.whichGroups || m.whichMods || m.ctrls; }

// A counted string's bytes on the wire.
size_t CountedSize(const char* s) {
  XkbWireWriter counter(nullptr, false);
  counter.CountedString(s);
  return counter.written();
}

// ---- GetDeviceInfo ----------------------------------------------------------------------

// The button range whose actions go out: the wanted range without its
// leading and trailing no-actions.
void ReturnedButtons(const XkbKeyAction* acts, unsigned first, unsigned count, xkbGetDeviceInfoReply* reply) {
  unsigned last = first + count;
  while (first < last && acts[first].type == XkbSA_NoAction) first++;
  while (last > first && acts[last - 1].type == XkbSA_NoAction) last--;
  reply->firstBtnRtrn = static_cast<uint8_t>(first);
  reply->nBtnsRtrn = static_cast<uint8_t>(last - first);
}

// The LED records the request names, in reply order (keyboard feedbacks,
// then LED feedbacks), each made when missing; Success or an error with the
// client's error value set.
template <typename Feedback>
int CollectLeds(DeviceIntPtr device, Feedback* list, unsigned ledId, std::vector<XkbLedInfo*>* found) {
  constexpr unsigned needed = XkbXI_IndicatorNamesMask | XkbXI_IndicatorMapsMask;
  for (Feedback* fb = list; fb; fb = fb->next) {
    if (ledId != XkbDfltXIId && ledId != kAllIds && fb->ctrl.id != ledId) continue;
    auto* sli = static_cast<XkbLedInfo*>(fb->xkb_sli);
    if (!sli) {
      if constexpr (std::is_same_v<Feedback, KbdFeedbackRec>)
        sli = XkbAllocSrvLedInfo(device, fb, nullptr, needed);
      else
        sli = XkbAllocSrvLedInfo(device, nullptr, fb, needed);
      if (!sli) return BadAlloc;
    }
    found->push_back(sli);
    if (ledId != kAllIds) break;
  }
  return Success;
}

int FindLeds(ClientPtr client, DeviceIntPtr device, unsigned ledClass, unsigned ledId,
             std::vector<XkbLedInfo*>* found) {
  if (ledClass == XkbDfltXIClass) ledClass = device->kbdfeed ? KbdFeedbackClass : LedFeedbackClass;
  bool walked = false;
  if (ledClass == KbdFeedbackClass || ledClass == kAllClasses) {
    walked = true;
    if (int rc = CollectLeds(device, device->kbdfeed, ledId, found); rc != Success) return rc;
  }
  if (ledClass == LedFeedbackClass || ledClass == kAllClasses) {
    walked = true;
    if (int rc = CollectLeds(device, device->leds, ledId, found); rc != Success) return rc;
  }
  if (!found->empty()) return Success;
  client->errorValue = walked ? XkbErrorValue(kErrNoFeedback, ledId) : XkbErrorValue(XkbErrNoClass, ledClass);
  return XkbKeyboardErrorCode;
}

// ---- SetDeviceInfo ----------------------------------------------------------------------

struct LedDesc {
  uint16_t ledClass, ledId;
  uint32_t namesPresent, mapsPresent, physIndicators, state;
};

LedDesc ReadLedDesc(XkbWireReader& in) {
  LedDesc d{};
  d.ledClass = in.Card16();
  d.ledId = in.Card16();
  d.namesPresent = in.Card32();
  d.mapsPresent = in.Card32();
  d.physIndicators = in.Card32();
  d.state = in.Card32();
  return d;
}

XkbIndicatorMap ReadMap(XkbWireReader& in) {
  XkbIndicatorMap m{};
  m.flags = in.Card8();
  m.whichGroups = in.Card8();
  m.groups = in.Card8();
  m.whichMods = in.Card8();
  m.mods.mask = in.Card8();
  m.mods.realMods = in.Card8();
  m.mods.vmods = in.Card16();
  m.ctrls = in.Card32();
  return m;
}

// Checks the LED descriptions without changing anything: the reader ends
// after the last one examined.
int CheckLedDescs(ClientPtr client, DeviceIntPtr device, XkbWireReader& in, int count) {
  for (int i = 0; i < count; i++) {
    if (!in.Need(kLedDescSize)) return BadLength;
    const LedDesc d = ReadLedDesc(in);
    // Without such a feedback the rest is not examined, so the data
    // examined end before the request does.
    if (!XkbFindSrvLedInfo(device, d.ledClass, d.ledId, XkbXI_IndicatorsMask)) return BadLength;
    const int names = __builtin_popcount(d.namesPresent), maps = __builtin_popcount(d.mapsPresent);
    if (!in.Need(4u * names + kMapSize * maps)) return BadLength;
    for (int n = 0; n < names; n++) {
      const uint32_t atom = in.Card32();
      if (atom != 0 && !ValidAtom(atom)) {
        client->errorValue = atom;
        return BadAtom;
      }
    }
    for (int m = 0; m < maps; m++) {
      const XkbIndicatorMap map = ReadMap(in);
      if (map.whichGroups & ~0xfu) return XkbRequestError(client, BadValue, 0x21, map.whichGroups & ~0xfu);
      if (map.whichMods & ~0x1fu) return XkbRequestError(client, BadValue, 0x22, map.whichMods & ~0x1fu);
    }
  }
  return Success;
}

// Applies one checked LED description.
void SetLedDesc(ClientPtr client, DeviceIntPtr device, unsigned change, XkbWireReader& in) {
  const LedDesc d = ReadLedDesc(in);
  XkbLedInfo* sli = XkbFindSrvLedInfo(device, d.ledClass, d.ledId, XkbXI_IndicatorsMask);
  if (!sli) return;  // checked before
  XkbCause cause = XkbSetCauseRequest(XkbReqCode, X_kbSetDeviceInfo, client);
  xkbExtensionDeviceNotify event{};
  XkbChanges changes{};
  unsigned namesChanged = 0, mapsChanged = 0, stateChanged = 0;
  if (sli->names) {
    if (change & XkbXI_IndicatorNamesMask) {
      namesChanged = sli->namesPresent | d.namesPresent;
      std::memset(sli->names, 0, XkbNumIndicators * sizeof(XkbAtom));
    }
    if (d.namesPresent) {
      std::memset(sli->names, 0, XkbNumIndicators * sizeof(XkbAtom));
      uint32_t present = 0;
      for (int n = 0; n < XkbNumIndicators; n++) {
        if (!(d.namesPresent & (1u << n))) continue;
        sli->names[n] = in.Card32();
        if (sli->names[n]) present |= 1u << n;
      }
      sli->namesPresent = present;
    }
  } else {
    in.Skip(4u * __builtin_popcount(d.namesPresent));
  }
  if (sli->maps && (change & XkbXI_IndicatorMapsMask)) {
    mapsChanged = sli->mapsPresent | d.mapsPresent;
    sli->mapsPresent = d.mapsPresent;
    std::memset(sli->maps, 0, XkbNumIndicators * sizeof(XkbIndicatorMap));
  }
  for (int n = 0; n < XkbNumIndicators; n++) {
    if (!(d.mapsPresent & (1u << n))) continue;
    const XkbIndicatorMap map = ReadMap(in);
    if (sli->maps) sli->maps[n] = map;
  }
  if (change & kIndicatorState) {
    stateChanged = sli->effectiveState ^ d.state;
    sli->explicitState = (sli->explicitState & ~stateChanged) | (d.state & stateChanged);
  }
  if (namesChanged) XkbApplyLedNameChanges(device, sli, namesChanged, &event, &changes, &cause);
  if (mapsChanged) XkbApplyLedMapChanges(device, sli, mapsChanged, &event, &changes, &cause);
  if (stateChanged) XkbApplyLedStateChanges(device, sli, stateChanged, &event, &changes, &cause);
  DeviceIntPtr keyboard = (sli->flags & XkbSLI_HasOwnState) ? device : LookupKeyboardDevice();
  XkbFlushLedEvents(device, keyboard, sli, &event, &changes, &cause);
}

}  // namespace

int ComputeDeviceLedInfoSize(XkbLedInfo* sli, unsigned /*wanted*/) {
  if (!sli) return 0;
  // Rebuilt from the names and maps themselves, whatever was wanted, so
  // that the masks always say what SendDeviceLedInfo writes (a stale bit
  // would make the reply longer than its length).
  sli->namesPresent = sli->mapsPresent = 0;
  int names = 0, maps = 0;
  for (int n = 0; n < XkbNumIndicators; n++) {
    if (sli->names && sli->names[n]) {
      sli->namesPresent |= 1u << n;
      names++;
    }
    if (sli->maps && MapInUse(sli->maps[n])) {
      sli->mapsPresent |= 1u << n;
      maps++;
    }
  }
  return static_cast<int>(4 * names + kMapSize * maps);
}

int SendDeviceLedInfo(XkbLedInfo* sli, XkbWireWriter& out) {
  const size_t start = out.written();
  out.Card16(sli->_class);
  out.Card16(sli->id);
  out.Card32(sli->namesPresent);
  out.Card32(sli->mapsPresent);
  out.Card32(sli->physIndicators);
  out.Card32(sli->effectiveState);
  for (int n = 0; n < XkbNumIndicators; n++)
    if ((sli->namesPresent & (1u << n)) && sli->names) out.Card32(sli->names[n]);
  for (int n = 0; n < XkbNumIndicators; n++) {
    if (!(sli->mapsPresent & (1u << n)) || !sli->maps) continue;
    const XkbIndicatorMap& m = sli->maps[n];
    out.Card8(m.flags);
    out.Card8(m.whichGroups);
    out.Card8(m.groups);
    out.Card8(m.whichMods);
    out.Card8(m.mods.mask);
    out.Card8(m.mods.realMods);
    out.Card16(m.mods.vmods);
    out.Card32(m.ctrls);
  }
  return static_cast<int>(out.written() - start);
}

int ProcXkbGetDeviceInfo(ClientPtr client) {
  auto* stuff = RequestExact<xkbGetDeviceInfoReq>(client);
  if (!stuff) return BadLength;
  int status = Success;
  DeviceIntPtr device = XkbAwareRequestDevice(client, stuff->deviceSpec, _XkbLookupAnyDevice, &status);
  if (!device) return status;
  unsigned wanted = stuff->wanted;
  if (wanted & ~kLegalFeatures) return XkbRequestError(client, BadValue, 1, wanted & ~kLegalFeatures);
  if (!device->button || (stuff->nBtns == 0 && !stuff->allBtns)) wanted &= ~XkbXI_ButtonActionsMask;
  if (!device->kbdfeed && !device->leds) wanted &= ~XkbXI_IndicatorsMask;

  xkbGetDeviceInfoReply reply{};
  reply.type = X_Reply;
  reply.deviceID = device->id;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.present = static_cast<uint16_t>(wanted & ~XkbXIUnsupported);
  reply.supported = static_cast<uint16_t>(kLegalFeatures & ~XkbXIUnsupported);
  reply.unsupported = XkbXIUnsupported;
  reply.totalBtns = device->button ? device->button->numButtons : 0;
  reply.devType = device->type;
  reply.hasOwnState = XkbInfoOf(device) != nullptr;
  reply.dfltKbdFB = device->kbdfeed ? device->kbdfeed->ctrl.id : XkbXINone;
  reply.dfltLedFB = device->leds ? device->leds->ctrl.id : XkbXINone;
  size_t bytes = CountedSize(device->name);

  const auto* acts = device->button ? static_cast<const XkbKeyAction*>(device->button->xkb_acts) : nullptr;
  if (reply.present & XkbXI_ButtonActionsMask) {
    const unsigned total = device->button->numButtons;
    unsigned first = stuff->firstBtn, count = stuff->nBtns;
    if (stuff->allBtns) {
      first = 0;
      count = total;
    }
    if (first + count > total) return XkbRequestError(client, BadValue, 2, total << 16 | first << 8 | count);
    reply.firstBtnWanted = static_cast<uint8_t>(first);
    reply.nBtnsWanted = static_cast<uint8_t>(count);
    if (acts) ReturnedButtons(acts, first, count, &reply);
    bytes += kActionSize * reply.nBtnsRtrn;
  }

  std::vector<XkbLedInfo*> leds;
  size_t ledBytes = 0;
  if (reply.present & XkbXI_IndicatorsMask) {
    if (int rc = FindLeds(client, device, stuff->ledClass, stuff->ledID, &leds); rc != Success) return rc;
    for (XkbLedInfo* sli : leds) ledBytes += kLedDescSize + ComputeDeviceLedInfoSize(sli, reply.present);
    reply.nDeviceLedFBs = static_cast<uint16_t>(leds.size());
  }
  bytes += ledBytes;
  reply.length = static_cast<uint32_t>(bytes / 4);

  auto* data = static_cast<uint8_t*>(Xcalloc(static_cast<long>(bytes)));
  if (!data) return BadAlloc;
  XkbWireWriter out(data, client->swapped);
  out.CountedString(device->name);
  if (reply.nBtnsRtrn) out.Bytes(&acts[reply.firstBtnRtrn], kActionSize * reply.nBtnsRtrn);
  size_t ledWritten = 0;
  for (XkbLedInfo* sli : leds) ledWritten += static_cast<size_t>(SendDeviceLedInfo(sli, out));
  if (ledWritten != ledBytes) {
    Xfree(data);
    return BadLength;
  }
  WriteReplyToClient(client, sizeof(reply), &reply);
  WriteToClient(client, static_cast<int>(bytes), data);
  Xfree(data);
  return client->closeException;
}

int ProcXkbSetDeviceInfo(ClientPtr client) {
  auto* stuff = RequestAtLeast<xkbSetDeviceInfoReq>(client);
  if (!stuff) return BadLength;
  int status = Success;
  DeviceIntPtr device = XkbAwareRequestDevice(client, stuff->deviceSpec, _XkbLookupAnyDevice, &status);
  if (!device) return status;
  const unsigned change = stuff->change;
  if (change & ~kLegalFeatures) return XkbRequestError(client, BadValue, 1, change & ~kLegalFeatures);

  const uint8_t* data = RequestTail(stuff);
  XkbWireReader in(data, data + RequestTailBytes<xkbSetDeviceInfoReq>(client), client->swapped);
  const uint8_t* actions = nullptr;
  if (change & XkbXI_ButtonActionsMask) {
    if (!device->button) {
      client->errorValue = XkbErrorValue(XkbErrNoClass, 1);
      return XkbKeyboardErrorCode;
    }
    const unsigned total = device->button->numButtons;
    if (unsigned{stuff->firstBtn} + stuff->nBtns > total)
      return XkbRequestError(client, BadMatch, 2, unsigned{stuff->firstBtn} << 16 | stuff->nBtns << 8 | total);
    actions = in.position();
    in.Skip(kActionSize * stuff->nBtns);
    if (in.overrun()) return BadLength;
  }
  const uint8_t* ledData = in.position();
  if (change & XkbXI_IndicatorsMask) {
    if (int rc = CheckLedDescs(client, device, in, stuff->nDeviceLedFBs); rc != Success) return rc;
  }
  // The data examined must be the whole request.
  if (in.position() != data + RequestTailBytes<xkbSetDeviceInfoReq>(client)) return BadLength;

  xkbExtensionDeviceNotify buttons{};
  if (actions) {
    if (!device->button->xkb_acts) {
      device->button->xkb_acts = Xcalloc(static_cast<long>(kActionSize * device->button->numButtons));
      if (!device->button->xkb_acts) return BadAlloc;
    }
    auto* acts = static_cast<XkbKeyAction*>(device->button->xkb_acts);
    std::memcpy(&acts[stuff->firstBtn], actions, kActionSize * stuff->nBtns);
    DeviceIntPtr keyboard = device->key ? device : LookupKeyboardDevice();
    const XkbDeviceInfo* info = XkbInfoOf(keyboard);
    for (int i = 0; info && i < stuff->nBtns; i++)
      if (acts[stuff->firstBtn + i].type != XkbSA_NoAction)
        XkbSetActionKeyMods(info->desc, &acts[stuff->firstBtn + i], 0);
    buttons.reason = XkbXI_ButtonActionsMask;
    buttons.firstBtn = stuff->firstBtn;
    buttons.nBtns = stuff->nBtns;
    buttons.supported = static_cast<uint16_t>(kLegalFeatures & ~XkbXIUnsupported);
    buttons.unsupported = XkbXIUnsupported;
  }
  if (change & XkbXI_IndicatorsMask) {
    XkbWireReader leds(ledData, data + RequestTailBytes<xkbSetDeviceInfoReq>(client), client->swapped);
    for (int i = 0; i < stuff->nDeviceLedFBs; i++) SetLedDesc(client, device, change, leds);
  }
  if (change && buttons.reason) XkbSendExtensionDeviceNotify(device, client, &buttons);
  return Success;
}
