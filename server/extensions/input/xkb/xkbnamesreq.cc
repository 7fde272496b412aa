#include "extensions/input/xkb/xkbnamesreq.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "dix/atom.h"
#include "dix/request.h"
#include "extensions/input/xkb/xkbcompatreq.h"
#include "extensions/input/xkb/xkbevents.h"
#include "extensions/input/xkb/xkbleds.h"
#include "os/os.h"

namespace {

// The six component names, one atom each, in their order on the wire.
constexpr unsigned kComponentNames = XkbKeycodesNameMask | XkbGeometryNameMask | XkbSymbolsNameMask |
                                     XkbPhysSymbolsNameMask | XkbTypesNameMask | XkbCompatNameMask;
// The parts the names record holds (type and level names live in the types).
constexpr unsigned kNamesRecordParts = kComponentNames | XkbIndicatorNamesMask | XkbKeyNamesMask |
                                       XkbKeyAliasesMask | XkbVirtualModNamesMask | XkbGroupNamesMask |
                                       XkbRGNamesMask;

constexpr size_t Pad4(size_t n) { return (n + 3) & ~size_t{3}; }

XkbAtom* ComponentName(XkbKeymapNames* names, unsigned bit) {
  switch (bit) {
    case XkbKeycodesNameMask:
      return &names->keycodes;
    case XkbGeometryNameMask:
      return &names->geometry;
    case XkbSymbolsNameMask:
      return &names->symbols;
    case XkbPhysSymbolsNameMask:
      return &names->physSymbols;
    case XkbTypesNameMask:
      return &names->types;
    default:
      return &names->compat;
  }
}

// The positions among the first `count` whose name is not None.
uint32_t NamedMask(const XkbAtom* atoms, int count) {
  uint32_t mask = 0;
  for (int i = 0; i < count; i++)
    if (atoms[i] != 0) mask |= 1u << i;
  return mask;
}

// ---- Writing ------------------------------------------------------------------------------

// Appends to the reply data in the client's order; never past its end.
struct NamesWriter {
  uint8_t* at;
  uint8_t* end;
  bool swap;

  void Atom(XkbAtom atom) {
    if (end - at < 4) return;
    if (swap) atom = Swap32(atom);
    std::memcpy(at, &atom, 4);
    at += 4;
  }
  void MaskedAtoms(const XkbAtom* atoms, uint32_t mask, int count) {
    for (int i = 0; i < count; i++)
      if (mask & (1u << i)) Atom(atoms[i]);
  }
  void Bytes(const void* bytes, size_t n) {
    if (static_cast<size_t>(end - at) < n) n = static_cast<size_t>(end - at);
    std::memcpy(at, bytes, n);
    at += n;
  }
  void Skip(size_t n) { at += std::min(n, static_cast<size_t>(end - at)); }
};

// A type sends level names only when it has them; its count byte is then
// its level count, else 0, so that the count bytes say exactly which atoms
// follow.
bool SendsLevelNames(const XkbKeyType& type) { return type.levelNames && type.numLevels; }

// ---- Reading SetNames ---------------------------------------------------------------------

// Walks the data after the fixed part. Atoms are checked (and swapped for
// a client of the other byte order) on the first pass, then read as they
// stand when the names are stored.
struct NamesReader {
  ClientPtr client;
  uint8_t* at;
  uint8_t* end;

  // BadLength (error value the request length) when fewer than n bytes are left.
  int Need(uint64_t n) {
    if (static_cast<uint64_t>(end - at) >= n) return Success;
    client->errorValue = client->requestLength;
    return BadLength;
  }
  int Skip(uint64_t n) {
    if (int status = Need(n); status != Success) return status;
    at += n;
    return Success;
  }
  // One atom: None or a valid atom, else BadAtom with it as error value.
  int CheckAtom() {
    if (int status = Need(4); status != Success) return status;
    if (client->swapped) SwapField32(at);
    uint32_t atom;
    std::memcpy(&atom, at, 4);
    at += 4;
    if (atom == 0 || ValidAtom(atom)) return Success;
    client->errorValue = atom;
    return BadAtom;
  }
  int CheckAtoms(unsigned count) {
    for (unsigned i = 0; i < count; i++)
      if (int status = CheckAtom(); status != Success) return status;
    return Success;
  }
  // One atom per bit set among the low `count` bits of the mask.
  int CheckMaskedAtoms(uint32_t mask, int count) {
    return CheckAtoms(static_cast<unsigned>(std::popcount(count < 32 ? mask & ((1u << count) - 1) : mask)));
  }

  XkbAtom Atom() {
    uint32_t atom;
    std::memcpy(&atom, at, 4);
    at += 4;
    return atom;
  }
  void MaskedAtoms(XkbAtom* to, uint32_t mask, int count) {
    for (int i = 0; i < count; i++)
      if (mask & (1u << i)) to[i] = Atom();
  }
};

// Checks every part of a SetNames request, in the order the parts stand
// on the wire; nothing is changed.
int CheckSetNames(ClientPtr client, const xkbSetNamesReq* stuff, const XkbKeymap* keymap, NamesReader& in) {
  const unsigned which = stuff->which;
  const int numTypes = keymap->map && keymap->map->types ? keymap->map->numTypes : 0;
  int status = Success;
  if (which & kComponentNames) {
    if ((status = in.CheckAtoms(std::popcount(which & kComponentNames))) != Success) return status;
  }
  if (which & XkbKeyTypeNamesMask) {
    const unsigned first = stuff->firstType, count = stuff->nTypes;
    if (count < 1) return XkbRequestError(client, BadValue, 2, count);
    if (static_cast<int>(first + count - 1) >= numTypes)
      return XkbRequestError(client, BadValue, 3, first << 16 | count << 8 | numTypes);
    // The canonical types keep their names.
    if (first < 4) return XkbRequestError(client, BadAccess, 4, first);
    if ((status = in.CheckAtoms(count)) != Success) return status;
  }
  if (which & XkbKTLevelNamesMask) {
    const unsigned first = stuff->firstKTLevel, count = stuff->nKTLevels;
    if (count < 1) return XkbRequestError(client, BadValue, 5, count);
    if (static_cast<int>(first + count - 1) >= numTypes)
      return XkbRequestError(client, BadValue, 6, first << 16 | count << 8 | numTypes);
    if ((status = in.Need(Pad4(count))) != Success) return status;
    const uint8_t* levels = in.at;
    in.at += Pad4(count);
    for (unsigned i = 0; i < count; i++) {
      const unsigned type = first + i, want = keymap->map->types[type].numLevels;
      if (levels[i] == 0) continue;
      if (levels[i] != want) return XkbRequestError(client, BadMatch, 7, type << 16 | want << 8 | levels[i]);
      if ((status = in.CheckAtoms(levels[i])) != Success) return status;
    }
  }
  struct Masked {
    unsigned bit;
    uint32_t mask;
    int count;
    uint32_t emptyError;
  };
  for (const Masked& part : {Masked{XkbIndicatorNamesMask, stuff->indicators, XkbNumIndicators, 8},
                             Masked{XkbVirtualModNamesMask, stuff->virtualMods, XkbNumVirtualMods, 9},
                             Masked{XkbGroupNamesMask, stuff->groupNames, XkbNumKbdGroups, 10}}) {
    if (!(which & part.bit)) continue;
    if (part.mask == 0) {
      client->errorValue = part.emptyError;
      return BadMatch;
    }
    if ((status = in.CheckMaskedAtoms(part.mask, part.count)) != Success) return status;
  }
  if (which & XkbKeyNamesMask) {
    const unsigned first = stuff->firstKey, count = stuff->nKeys;
    if (first < keymap->minKeyCode) return XkbRequestError(client, BadValue, 0x0b, keymap->minKeyCode << 16 | first);
    if (count < 1 || first + count - 1 > keymap->maxKeyCode)
      return XkbRequestError(client, BadValue, 0x0c, keymap->maxKeyCode << 16 | first << 8 | count);
    if ((status = in.Skip(uint64_t{count} * sizeof(XkbKeyName))) != Success) return status;
  }
  if (which & XkbKeyAliasesMask) {
    if ((status = in.Skip(uint64_t{stuff->nKeyAliases} * sizeof(XkbKeyAlias))) != Success) return status;
  }
  if (which & XkbRGNamesMask) {
    if (stuff->nRadioGroups < 1) return XkbRequestError(client, BadValue, 0x0d, stuff->nRadioGroups);
    if ((status = in.CheckAtoms(stuff->nRadioGroups)) != Success) return status;
  }
  if (in.at != in.end) {
    client->errorValue = client->requestLength;
    return BadLength;
  }
  return Success;
}

// Stores the parts of a checked request; the names record has every part
// it asks for.
int StoreNames(const xkbSetNamesReq* stuff, XkbKeymap* keymap, NamesReader& in) {
  const unsigned which = stuff->which;
  XkbKeymapNames* names = keymap->names;
  for (unsigned bit = XkbKeycodesNameMask; bit <= XkbCompatNameMask; bit <<= 1)
    if (which & bit) *ComponentName(names, bit) = in.Atom();
  if (which & XkbKeyTypeNamesMask)
    for (unsigned i = 0; i < stuff->nTypes; i++) keymap->map->types[stuff->firstType + i].name = in.Atom();
  if (which & XkbKTLevelNamesMask) {
    const uint8_t* levels = in.at;
    in.at += Pad4(stuff->nKTLevels);
    for (unsigned i = 0; i < stuff->nKTLevels; i++) {
      XkbKeyType& type = keymap->map->types[stuff->firstKTLevel + i];
      for (unsigned level = 0; level < levels[i]; level++) {
        const XkbAtom atom = in.Atom();
        if (type.levelNames) type.levelNames[level] = atom;
      }
    }
  }
  if (which & XkbIndicatorNamesMask) in.MaskedAtoms(names->indicators, stuff->indicators, XkbNumIndicators);
  if (which & XkbVirtualModNamesMask) in.MaskedAtoms(names->vmods, stuff->virtualMods, XkbNumVirtualMods);
  if (which & XkbGroupNamesMask) in.MaskedAtoms(names->groups, stuff->groupNames, XkbNumKbdGroups);
  if (which & XkbKeyNamesMask) {
    std::memcpy(&names->keys[stuff->firstKey], in.at, stuff->nKeys * sizeof(XkbKeyName));
    in.at += stuff->nKeys * sizeof(XkbKeyName);
  }
  if (which & XkbKeyAliasesMask) {
    if (stuff->nKeyAliases == 0) {
      SrvXkbFreeNames(keymap, XkbKeyAliasesMask, false);
    } else {
      if (names->numKeyAliases != stuff->nKeyAliases || !names->keyAliases) return BadAlloc;
      std::memcpy(names->keyAliases, in.at, stuff->nKeyAliases * sizeof(XkbKeyAlias));
      in.at += stuff->nKeyAliases * sizeof(XkbKeyAlias);
    }
  }
  if (which & XkbRGNamesMask) {
    if (names->numRGs != stuff->nRadioGroups || !names->radioGroups) return BadAlloc;
    for (unsigned i = 0; i < stuff->nRadioGroups; i++) names->radioGroups[i] = in.Atom();
  }
  return Success;
}

// The default LED record learns the keyboard's new indicator names, and
// the clients that follow the keyboard's LEDs hear of them.
void ReportIndicatorNames(ClientPtr client, DeviceIntPtr dev, const XkbKeymap* keymap) {
  XkbLedInfo* sli = XkbFindSrvLedInfo(dev, XkbDfltXIClass, XkbDfltXIId,
                                      XkbXI_IndicatorNamesMask | XkbXI_IndicatorMapsMask | XkbXI_IndicatorStateMask);
  if (!sli) return;
  sli->namesPresent = NamedMask(keymap->names->indicators, XkbNumIndicators);
  xkbExtensionDeviceNotify event{};
  event.reason = XkbXI_IndicatorNamesMask_Event;
  event.ledClass = KbdFeedbackClass;
  event.ledID = dev->kbdfeed ? dev->kbdfeed->ctrl.id : 0;
  event.ledsDefined = sli->namesPresent | sli->mapsPresent;
  event.ledState = sli->effectiveState;
  event.supported = 0x1f;  // every device feature, XKB keyboards included
  event.unsupported = 0;
  XkbSendExtensionDeviceNotify(dev, client, &event);
}

}  // namespace

int XkbComputeGetNamesReplySize(XkbKeymap* keymap, xkbGetNamesReply* reply) {
  const XkbKeymapNames* names = keymap->names;
  const XkbKeymapSymbols* map = keymap->map && keymap->map->types ? keymap->map : nullptr;
  uint32_t which = reply->which & XkbAllNamesMask;
  reply->minKeyCode = keymap->minKeyCode;
  reply->maxKeyCode = keymap->maxKeyCode;
  reply->firstKey = keymap->minKeyCode;
  reply->nKeys = static_cast<uint8_t>(keymap->maxKeyCode - keymap->minKeyCode + 1);
  reply->nTypes = map ? map->numTypes : 0;
  reply->nKeyAliases = names ? names->numKeyAliases : 0;
  reply->nRadioGroups = names ? static_cast<uint8_t>(names->numRGs) : 0;
  reply->indicators = 0;
  reply->virtualMods = 0;
  reply->groupNames = 0;
  reply->nKTLevels = 0;
  if (!names) which &= ~kNamesRecordParts;
  if (!map) which &= ~(XkbKeyTypeNamesMask | XkbKTLevelNamesMask);

  size_t bytes = 4 * std::popcount(which & kComponentNames);
  if (which & XkbKeyTypeNamesMask) bytes += 4 * reply->nTypes;
  if (which & XkbKTLevelNamesMask) {
    for (int i = 0; i < map->numTypes; i++)
      if (SendsLevelNames(map->types[i])) reply->nKTLevels = static_cast<uint16_t>(reply->nKTLevels + map->types[i].numLevels);
    bytes += Pad4(reply->nTypes) + 4 * reply->nKTLevels;
  }
  if (which & XkbIndicatorNamesMask) {
    reply->indicators = NamedMask(names->indicators, XkbNumIndicators);
    if (!reply->indicators) which &= ~XkbIndicatorNamesMask;
    bytes += 4 * std::popcount(reply->indicators);
  }
  if (which & XkbVirtualModNamesMask) {
    reply->virtualMods = static_cast<uint16_t>(NamedMask(names->vmods, XkbNumVirtualMods));
    if (!reply->virtualMods) which &= ~XkbVirtualModNamesMask;
    bytes += 4 * std::popcount(reply->virtualMods);
  }
  if (which & XkbGroupNamesMask) {
    reply->groupNames = static_cast<uint8_t>(NamedMask(names->groups, XkbNumKbdGroups));
    if (!reply->groupNames) which &= ~XkbGroupNamesMask;
    bytes += 4 * std::popcount(reply->groupNames);
  }
  if ((which & XkbKeyNamesMask) && !names->keys) which &= ~XkbKeyNamesMask;
  if (which & XkbKeyNamesMask) bytes += sizeof(XkbKeyName) * reply->nKeys;
  if ((which & XkbKeyAliasesMask) && (!names->keyAliases || !names->numKeyAliases)) which &= ~XkbKeyAliasesMask;
  if (which & XkbKeyAliasesMask) bytes += sizeof(XkbKeyAlias) * names->numKeyAliases;
  if ((which & XkbRGNamesMask) && (!names->radioGroups || !names->numRGs)) which &= ~XkbRGNamesMask;
  if (which & XkbRGNamesMask) bytes += 4 * reply->nRadioGroups;
  reply->which = which;
  reply->length = static_cast<uint32_t>(bytes / 4);
  return Success;
}

int XkbSendNames(ClientPtr client, XkbKeymap* keymap, xkbGetNamesReply* reply) {
  // Sized here again, so that the data always matches the parts and masks
  // the reply announces, whatever the caller did with it.
  XkbComputeGetNamesReplySize(keymap, reply);
  const size_t bytes = size_t{reply->length} * 4;
  uint8_t* data = nullptr;
  if (bytes) {
    data = static_cast<uint8_t*>(Xcalloc(static_cast<long>(bytes)));
    if (!data) return BadAlloc;
  }
  const uint32_t which = reply->which;
  XkbKeymapNames* names = keymap->names;
  NamesWriter out{data, data + bytes, client->swapped != 0};
  for (unsigned bit = XkbKeycodesNameMask; bit <= XkbCompatNameMask; bit <<= 1)
    if (which & bit) out.Atom(*ComponentName(names, bit));
  if (which & XkbKeyTypeNamesMask)
    for (int i = 0; i < reply->nTypes; i++) out.Atom(keymap->map->types[i].name);
  if (which & XkbKTLevelNamesMask) {
    for (int i = 0; i < reply->nTypes; i++) {
      const XkbKeyType& type = keymap->map->types[i];
      const uint8_t count = SendsLevelNames(type) ? type.numLevels : 0;
      out.Bytes(&count, 1);
    }
    out.Skip(Pad4(reply->nTypes) - reply->nTypes);
    for (int i = 0; i < reply->nTypes; i++) {
      const XkbKeyType& type = keymap->map->types[i];
      if (SendsLevelNames(type))
        for (int level = 0; level < type.numLevels; level++) out.Atom(type.levelNames[level]);
    }
  }
  if (which & XkbIndicatorNamesMask) out.MaskedAtoms(names->indicators, reply->indicators, XkbNumIndicators);
  if (which & XkbVirtualModNamesMask) out.MaskedAtoms(names->vmods, reply->virtualMods, XkbNumVirtualMods);
  if (which & XkbGroupNamesMask) out.MaskedAtoms(names->groups, reply->groupNames, XkbNumKbdGroups);
  if (which & XkbKeyNamesMask) out.Bytes(&names->keys[reply->firstKey], sizeof(XkbKeyName) * reply->nKeys);
  if (which & XkbKeyAliasesMask) out.Bytes(names->keyAliases, sizeof(XkbKeyAlias) * reply->nKeyAliases);
  if (which & XkbRGNamesMask)
    for (int i = 0; i < reply->nRadioGroups; i++) out.Atom(names->radioGroups[i]);
  if (out.at != out.end)
    ErrorF("BOGUS LENGTH in write names, expected %d, got %ld\n", static_cast<int>(bytes),
           static_cast<long>(out.at - data));
  XkbWriteSharedReply(client, reply, xkbGetNamesReplySwap, data, bytes);
  Xfree(data);
  return Success;
}

int ProcXkbGetNames(ClientPtr client) {
  auto* stuff = RequestExact<xkbGetNamesReq>(client);
  if (!stuff) return BadLength;
  int status = Success;
  DeviceIntPtr dev = XkbAwareRequestDevice(client, stuff->deviceSpec, _XkbLookupKeyboard, &status);
  if (!dev) return status;
  if (stuff->which & ~XkbAllNamesMask) return XkbRequestError(client, BadValue, 1, stuff->which & ~XkbAllNamesMask);
  XkbKeymap* keymap = XkbInfoOf(dev)->desc;
  xkbGetNamesReply reply{};
  reply.deviceID = dev->id;
  reply.which = stuff->which;
  const int result = XkbSendNames(client, keymap, &reply);
  return result == Success ? client->closeException : result;
}

int ProcXkbSetNames(ClientPtr client) {
  auto* stuff = RequestAtLeast<xkbSetNamesReq>(client);
  if (!stuff) return BadLength;
  int status = Success;
  DeviceIntPtr dev = XkbAwareRequestDevice(client, stuff->deviceSpec, _XkbLookupKeyboard, &status);
  if (!dev) return status;
  const uint32_t which = stuff->which;
  if (which & ~XkbAllNamesMask) return XkbRequestError(client, BadValue, 1, which & ~XkbAllNamesMask);
  XkbKeymap* keymap = XkbInfoOf(dev)->desc;
  uint8_t* data = RequestTail(stuff);
  uint8_t* end = data + RequestTailBytes<xkbSetNamesReq>(client);
  NamesReader check{client, data, end};
  if ((status = CheckSetNames(client, stuff, keymap, check)) != Success) return status;

  if (SrvXkbAllocNames(keymap, which, stuff->nRadioGroups, stuff->nKeyAliases) != Success || !keymap->names)
    return BadAlloc;
  NamesReader store{client, data, end};
  if ((status = StoreNames(stuff, keymap, store)) != Success) return status;

  if (which) {
    xkbNamesNotify event{};
    event.changed = static_cast<uint16_t>(which);
    if (which & XkbKeyTypeNamesMask) {
      event.firstType = stuff->firstType;
      event.nTypes = stuff->nTypes;
    }
    if (which & XkbKTLevelNamesMask) {
      event.firstLevelName = stuff->firstKTLevel;
      event.nLevelNames = stuff->nKTLevels;
    }
    event.nRadioGroups = static_cast<uint8_t>(keymap->names->numRGs);
    event.nAliases = keymap->names->numKeyAliases;
    if (which & XkbGroupNamesMask) event.changedGroupNames = stuff->groupNames;
    if (which & XkbVirtualModNamesMask) event.changedVirtualMods = stuff->virtualMods;
    if (which & XkbIndicatorNamesMask) event.changedIndicators = stuff->indicators;
    if (which & XkbKeyNamesMask) {
      event.firstKey = stuff->firstKey;
      event.nKeys = stuff->nKeys;
    }
    XkbSendNamesNotify(dev, &event);
  }
  if (which & XkbIndicatorNamesMask) ReportIndicatorNames(client, dev, keymap);
  return Success;
}
