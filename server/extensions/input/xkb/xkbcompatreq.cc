#include "extensions/input/xkb/xkbcompatreq.h"

#include <bit>
#include <cstring>

#include "dix/atom.h"
#include "dix/request.h"
#include "dix/swap.h"
#include "extensions/input/xkb/xkbevents.h"
#include "extensions/input/xkb/xkbleds.h"
#include "os/os.h"

namespace {

constexpr SwapLayout kSymInterpretLayout = RecordLayout<xkbSymInterpretWireDesc>("l 12b");
constexpr SwapLayout kModsLayout = RecordLayout<xkbModsWireDesc>("2b s");
constexpr SwapLayout kIndicatorMapLayout = RecordLayout<xkbIndicatorMapWireDesc>("6b s l");

// The indicator parts a record must have for a request (XkbFindSrvLedInfo).
constexpr unsigned kLedNames = XkbXI_IndicatorNamesMask;
constexpr unsigned kLedMaps = XkbXI_IndicatorMapsMask;
constexpr unsigned kLedState = XkbXI_IndicatorStateMask;

// Group entries follow the interpretations: one per group bit among the low four.
int GroupCount(unsigned groups) { return std::popcount(groups & 0xfu); }

XkbKeymap* KeymapOf(DeviceIntPtr keyboard) { return XkbInfoOf(keyboard)->desc; }

// An indicator map counts as in use when any of these is set.
bool MapInUse(const XkbIndicatorMap& map) { return map.flags || map.whichGroups || map.whichMods || map.ctrls; }

// The atom names an indicator: None and unknown atoms are refused.
bool BadIndicatorName(ClientPtr client, uint32_t name) {
  if (name != 0 && ValidAtom(name)) return false;
  client->errorValue = name;
  return true;
}

xkbIndicatorMapWireDesc IndicatorMapToWire(const XkbIndicatorMap& map) {
  return {map.flags, map.whichGroups, map.groups, map.whichMods, map.mods.mask, map.mods.realMods, map.mods.vmods,
          map.ctrls};
}

// What a keymap without indicator maps answers.
constexpr XkbKeymapIndicators kNoIndicators{};

// The index GetNamedIndicator answers for a name no LED has.
constexpr uint8_t kNoIndicator = 255;

}  // namespace

// ---- Compatibility map --------------------------------------------------------------------

int XkbSendCompatMap(ClientPtr client, XkbKeymapCompat* compat, xkbGetCompatMapReply* reply) {
  const unsigned first = reply->firstSI, count = reply->nSI;
  const unsigned total = compat ? compat->numSI : 0;
  if (count && first + count > total) return BadValue;
  const size_t bytes = count * sizeof(xkbSymInterpretWireDesc) + GroupCount(reply->groups) * sizeof(xkbModsWireDesc);
  uint8_t* data = nullptr;
  if (bytes) {
    data = static_cast<uint8_t*>(Xcalloc(static_cast<long>(bytes)));
    if (!data) return BadAlloc;
  }
  uint8_t* at = data;
  for (unsigned i = 0; i < count; i++, at += sizeof(xkbSymInterpretWireDesc)) {
    const XkbSymInterpret& si = compat->symInterpret[first + i];
    xkbSymInterpretWireDesc wire{si.sym, si.mods, si.match, si.virtualMod, si.flags, {}};
    std::memcpy(wire.act, &si.act, sizeof wire.act);
    if (client->swapped) SwapFieldsInPlace(reinterpret_cast<uint8_t*>(&wire), kSymInterpretLayout);
    std::memcpy(at, &wire, sizeof wire);
  }
  for (int g = 0; g < XkbNumKbdGroups; g++) {
    if (!(reply->groups & (1u << g))) continue;
    const XkbModDef mods = compat ? compat->groups[g] : XkbModDef{};
    xkbModsWireDesc wire{mods.mask, mods.realMods, mods.vmods};
    if (client->swapped) SwapFieldsInPlace(reinterpret_cast<uint8_t*>(&wire), kModsLayout);
    std::memcpy(at, &wire, sizeof wire);
    at += sizeof wire;
  }
  XkbWriteSharedReply(client, reply, xkbGetCompatMapReplySwap, data, bytes);
  Xfree(data);
  return Success;
}

int ProcXkbGetCompatMap(ClientPtr client) {
  auto* stuff = RequestExact<xkbGetCompatMapReq>(client);
  if (!stuff) return BadLength;
  int status = Success;
  DeviceIntPtr dev = XkbAwareRequestDevice(client, stuff->deviceSpec, _XkbLookupKeyboard, &status);
  if (!dev) return status;
  XkbKeymapCompat* compat = KeymapOf(dev)->compat;
  const unsigned total = compat ? compat->numSI : 0;
  unsigned first = stuff->firstSI, count = stuff->nSI;
  if (stuff->getAllSI) {
    first = 0;
    count = total;
  } else if (count && first + count - 1 >= total) {
    return XkbRequestError(client, BadValue, 5, total);
  }
  xkbGetCompatMapReply reply{};
  reply.deviceID = dev->id;
  reply.groups = stuff->groups;
  reply.firstSI = static_cast<uint16_t>(first);
  reply.nSI = static_cast<uint16_t>(count);
  reply.nTotalSI = static_cast<uint16_t>(total);
  const int result = XkbSendCompatMap(client, compat, &reply);
  return result == Success ? client->closeException : result;
}

int ProcXkbSetCompatMap(ClientPtr client) {
  auto* stuff = RequestAtLeast<xkbSetCompatMapReq>(client);
  if (!stuff) return BadLength;
  int status = Success;
  DeviceIntPtr dev = XkbAwareRequestDevice(client, stuff->deviceSpec, _XkbLookupKeyboard, &status);
  if (!dev) return status;
  XkbKeymap* keymap = KeymapOf(dev);
  const unsigned total = keymap->compat ? keymap->compat->numSI : 0;
  const unsigned first = stuff->firstSI, count = stuff->nSI;
  if ((count || stuff->truncateSI) && first > total) return XkbRequestError(client, BadValue, 2, total);
  const uint64_t dataBytes =
      uint64_t{count} * sizeof(xkbSymInterpretWireDesc) + GroupCount(stuff->groups) * sizeof(xkbModsWireDesc);
  if (RequestTailBytes<xkbSetCompatMapReq>(client) != dataBytes) return BadLength;

  // Make room first: a failed allocation, or a map that would grow past
  // what the server holds, leaves the map as it was.
  if (first + count > XkbMaxSymInterprets) return BadAlloc;
  if (SrvXkbAllocCompatMap(keymap, XkbSymInterpMask, first + count) != Success || !keymap->compat) return BadAlloc;
  XkbKeymapCompat* compat = keymap->compat;
  if (first + count > total || stuff->truncateSI) compat->numSI = static_cast<uint16_t>(first + count);
  const uint8_t* at = RequestTail(stuff);
  for (unsigned i = 0; i < count; i++, at += sizeof(xkbSymInterpretWireDesc)) {
    xkbSymInterpretWireDesc wire;
    std::memcpy(&wire, at, sizeof wire);
    if (client->swapped) SwapFieldsInPlace(reinterpret_cast<uint8_t*>(&wire), kSymInterpretLayout);
    XkbSymInterpret& si = compat->symInterpret[first + i];
    si.sym = wire.sym;
    si.mods = wire.mods;
    si.match = wire.match;
    si.virtualMod = wire.virtualMod;
    si.flags = wire.flags;
    std::memcpy(&si.act, wire.act, sizeof si.act);
  }
  for (int g = 0; g < XkbNumKbdGroups; g++) {
    if (!(stuff->groups & (1u << g))) continue;
    xkbModsWireDesc wire;
    std::memcpy(&wire, at, sizeof wire);
    at += sizeof wire;
    if (client->swapped) SwapFieldsInPlace(reinterpret_cast<uint8_t*>(&wire), kModsLayout);
    XkbModDef& group = compat->groups[g];
    group.realMods = wire.realMods;
    group.vmods = wire.virtualMods;
    group.mask = static_cast<uint8_t>(wire.realMods | XkbMaskForVMask(keymap, wire.virtualMods));
  }

  if (XkbInterestList(dev)) {
    xkbCompatMapNotify event{};
    event.changedGroups = stuff->groups;
    event.firstSI = static_cast<uint16_t>(first);
    event.nSI = static_cast<uint16_t>(count);
    event.nTotalSI = compat->numSI;
    XkbSendCompatMapNotify(dev, &event);
  }
  if (stuff->recomputeActions) {
    XkbCause cause = XkbSetCauseRequest(XkbReqCode, X_kbSetCompatMap, client);
    XkbChanges changes{};
    unsigned check = 0;
    XkbUpdateActions(dev, keymap->minKeyCode, keymap->maxKeyCode - keymap->minKeyCode + 1, &changes, &check,
                     &cause);
    if (check) XkbCheckSecondaryEffects(XkbInfoOf(dev), check, &changes, &cause);
    XkbUpdateCoreDescription(dev, false);
    XkbSendNotification(dev, &changes, &cause);
  }
  return Success;
}

// ---- Indicators ---------------------------------------------------------------------------

int ProcXkbGetIndicatorState(ClientPtr client) {
  auto* stuff = RequestExact<xkbGetIndicatorStateReq>(client);
  if (!stuff) return BadLength;
  int status = Success;
  DeviceIntPtr dev = XkbAwareRequestDevice(client, stuff->deviceSpec, _XkbLookupKeyboard, &status);
  if (!dev) return status;
  XkbLedInfo* sli = XkbFindSrvLedInfo(dev, XkbDfltXIClass, XkbDfltXIId, kLedState);
  if (!sli) return BadAlloc;
  xkbGetIndicatorStateReply reply{};
  reply.type = X_Reply;
  reply.deviceID = dev->id;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.state = sli->effectiveState;
  return SendReply(client, reply);
}

int XkbComputeGetIndicatorMapReplySize(XkbKeymapIndicators* indicators, xkbGetIndicatorMapReply* reply) {
  const int n = std::popcount(reply->which);
  reply->realIndicators = indicators ? indicators->physIndicators : 0;
  reply->nIndicators = static_cast<uint8_t>(n);
  reply->length = static_cast<uint32_t>(n * sizeof(xkbIndicatorMapWireDesc) / 4);
  return Success;
}

int XkbSendIndicatorMap(ClientPtr client, XkbKeymapIndicators* indicators, xkbGetIndicatorMapReply* reply) {
  XkbComputeGetIndicatorMapReplySize(indicators, reply);
  const XkbKeymapIndicators* from = indicators ? indicators : &kNoIndicators;
  const size_t bytes = std::popcount(reply->which) * sizeof(xkbIndicatorMapWireDesc);
  uint8_t* data = nullptr;
  if (bytes) {
    data = static_cast<uint8_t*>(Xcalloc(static_cast<long>(bytes)));
    if (!data) return BadAlloc;
  }
  uint8_t* at = data;
  for (int i = 0; i < XkbNumIndicators; i++) {
    if (!(reply->which & (1u << i))) continue;
    xkbIndicatorMapWireDesc wire = IndicatorMapToWire(from->maps[i]);
    if (client->swapped) SwapFieldsInPlace(reinterpret_cast<uint8_t*>(&wire), kIndicatorMapLayout);
    std::memcpy(at, &wire, sizeof wire);
    at += sizeof wire;
  }
  XkbWriteSharedReply(client, reply, xkbGetIndicatorMapReplySwap, data, bytes);
  Xfree(data);
  return Success;
}

int ProcXkbGetIndicatorMap(ClientPtr client) {
  auto* stuff = RequestExact<xkbIndicatorMapReq>(client);
  if (!stuff) return BadLength;
  int status = Success;
  DeviceIntPtr dev = XkbAwareRequestDevice(client, stuff->deviceSpec, _XkbLookupKeyboard, &status);
  if (!dev) return status;
  xkbGetIndicatorMapReply reply{};
  reply.deviceID = dev->id;
  reply.which = stuff->which;
  const int result = XkbSendIndicatorMap(client, KeymapOf(dev)->indicators, &reply);
  return result == Success ? client->closeException : result;
}

int ProcXkbSetIndicatorMap(ClientPtr client) {
  auto* stuff = RequestAtLeast<xkbIndicatorMapReq>(client);
  if (!stuff) return BadLength;
  int status = Success;
  DeviceIntPtr dev = XkbAwareRequestDevice(client, stuff->deviceSpec, _XkbLookupKeyboard, &status);
  if (!dev) return status;
  const uint32_t which = stuff->which;
  if (which == 0) return Success;
  if (RequestTailBytes<xkbIndicatorMapReq>(client) !=
      uint64_t{sizeof(xkbIndicatorMapWireDesc)} * std::popcount(which))
    return BadLength;
  XkbLedInfo* sli = XkbFindSrvLedInfo(dev, XkbDfltXIClass, XkbDfltXIId, kLedMaps);
  if (!sli || !sli->maps) return BadAlloc;

  // Every map is checked before any is stored.
  xkbIndicatorMapWireDesc maps[XkbNumIndicators];
  const uint8_t* at = RequestTail(stuff);
  for (int i = 0; i < XkbNumIndicators; i++) {
    if (!(which & (1u << i))) continue;
    xkbIndicatorMapWireDesc& wire = maps[i];
    std::memcpy(&wire, at, sizeof wire);
    at += sizeof wire;
    if (client->swapped) SwapFieldsInPlace(reinterpret_cast<uint8_t*>(&wire), kIndicatorMapLayout);
    if (wire.whichGroups & ~0xfu) return XkbRequestError(client, BadValue, i, wire.whichGroups & ~0xfu);
    if (wire.whichMods & ~0x1fu) return XkbRequestError(client, BadValue, i, wire.whichMods & ~0x1fu);
  }
  XkbKeymap* keymap = KeymapOf(dev);
  for (int i = 0; i < XkbNumIndicators; i++) {
    if (!(which & (1u << i))) continue;
    const xkbIndicatorMapWireDesc& wire = maps[i];
    XkbIndicatorMap& map = sli->maps[i];
    map.flags = wire.flags;
    map.whichGroups = wire.whichGroups;
    map.groups = wire.groups;
    map.whichMods = wire.whichMods;
    // The entry's modifiers are the real modifiers; its real-modifier byte
    // is not used.
    map.mods.realMods = wire.mods;
    map.mods.vmods = wire.virtualMods;
    map.mods.mask = static_cast<uint8_t>(wire.mods | (wire.virtualMods ? XkbMaskForVMask(keymap, wire.virtualMods) : 0));
    map.ctrls = wire.ctrls;
  }
  XkbCause cause = XkbSetCauseRequest(XkbReqCode, X_kbSetIndicatorMap, client);
  XkbApplyLedMapChanges(dev, sli, which, nullptr, nullptr, &cause);
  return Success;
}

int ProcXkbGetNamedIndicator(ClientPtr client) {
  auto* stuff = RequestExact<xkbGetNamedIndicatorReq>(client);
  if (!stuff) return BadLength;
  int status = Success;
  DeviceIntPtr dev = XkbAwareRequestDevice(client, stuff->deviceSpec, _XkbLookupLedDevice, &status);
  if (!dev) return status;
  if (BadIndicatorName(client, stuff->indicator)) return BadAtom;
  XkbLedInfo* sli = XkbFindSrvLedInfo(dev, stuff->ledClass, stuff->ledID, 0);
  if (!sli) return BadAlloc;

  xkbGetNamedIndicatorReply reply{};
  reply.type = X_Reply;
  reply.deviceID = dev->id;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.indicator = stuff->indicator;
  reply.ndx = kNoIndicator;
  reply.supported = true;
  for (int i = 0; sli->names && sli->maps && i < XkbNumIndicators; i++) {
    if (sli->names[i] != stuff->indicator) continue;
    const uint32_t bit = 1u << i;
    const XkbIndicatorMap& map = sli->maps[i];
    reply.found = true;
    reply.on = (sli->effectiveState & bit) != 0;
    reply.realIndicator = (sli->physIndicators & bit) != 0;
    reply.ndx = static_cast<uint8_t>(i);
    reply.flags = map.flags;
    reply.whichGroups = map.whichGroups;
    reply.groups = map.groups;
    reply.whichMods = map.whichMods;
    reply.mods = map.mods.mask;
    reply.realMods = map.mods.realMods;
    reply.virtualMods = map.mods.vmods;
    reply.ctrls = map.ctrls;
    break;
  }
  return SendReply(client, reply);
}

int ProcXkbSetNamedIndicator(ClientPtr client) {
  auto* stuff = RequestExact<xkbSetNamedIndicatorReq>(client);
  if (!stuff) return BadLength;
  int status = Success;
  DeviceIntPtr dev = XkbAwareRequestDevice(client, stuff->deviceSpec, _XkbLookupLedDevice, &status);
  if (!dev) return status;
  if (BadIndicatorName(client, stuff->indicator)) return BadAtom;
  if (stuff->whichGroups & ~0xfu) return XkbRequestError(client, BadValue, 0x10, stuff->whichGroups & ~0xfu);
  if (stuff->whichMods & ~0x1fu) return XkbRequestError(client, BadValue, 0x11, stuff->whichMods & ~0x1fu);
  XkbLedInfo* sli = XkbFindSrvLedInfo(dev, stuff->ledClass, stuff->ledID, kLedNames | kLedMaps | kLedState);
  if (!sli || !sli->names || !sli->maps) return BadAlloc;

  int led = -1;
  for (int i = 0; led < 0 && i < XkbNumIndicators; i++)
    if (sli->names[i] == stuff->indicator) led = i;
  uint32_t nameChange = 0, mapChange = 0, stateChange = 0;
  if (led < 0) {
    if (!stuff->createMap) return Success;
    for (int i = 0; led < 0 && i < XkbNumIndicators; i++)
      if (sli->names[i] == 0 && !MapInUse(sli->maps[i])) led = i;
    if (led < 0) return Success;
    sli->names[led] = stuff->indicator;
    sli->namesPresent |= 1u << led;
    nameChange = 1u << led;
  }
  const uint32_t bit = 1u << led;
  XkbIndicatorMap& map = sli->maps[led];
  if (stuff->setMap) {
    map.flags = stuff->flags;
    map.whichGroups = stuff->whichGroups;
    map.groups = stuff->groups;
    map.whichMods = stuff->whichMods;
    map.mods.mask = map.mods.realMods = stuff->realMods;
    map.mods.vmods = stuff->virtualMods;
    map.ctrls = stuff->ctrls;
    mapChange = bit;
  }
  if (stuff->setState && !(map.flags & XkbIM_NoExplicit)) {
    if (stuff->on)
      sli->explicitState |= bit;
    else
      sli->explicitState &= ~bit;
    if ((sli->effectiveState ^ sli->explicitState) & bit) stateChange = bit;
  }

  XkbCause cause = XkbSetCauseRequest(XkbReqCode, X_kbSetNamedIndicator, client);
  xkbExtensionDeviceNotify event{};
  XkbChanges changes{};
  if (nameChange) XkbApplyLedNameChanges(dev, sli, nameChange, &event, &changes, &cause);
  if (mapChange) XkbApplyLedMapChanges(dev, sli, mapChange, &event, &changes, &cause);
  if (stateChange) XkbApplyLedStateChanges(dev, sli, stateChange, &event, &changes, &cause);
  DeviceIntPtr keyboard = (sli->flags & XkbSLI_HasOwnState) ? dev : LookupKeyboardDevice();
  XkbFlushLedEvents(dev, keyboard, sli, &event, &changes, &cause);
  return Success;
}
