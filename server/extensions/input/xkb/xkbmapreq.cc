#include "extensions/input/xkb/xkbmapreq.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "dix/request.h"
#include "extensions/input/xkb/xkbevents.h"
#include "os/os.h"
#include "os/output.h"

namespace {

constexpr int kMaxTypes = 0xff;  // type counts are 8 bits

constexpr size_t Pad4(size_t n) { return (n + 3) & ~size_t{3}; }

// The real modifiers of a modifier definition: its own and those its
// virtual modifiers are bound to.
uint8_t MaskOf(const XkbKeymap* keymap, uint8_t realMods, uint16_t vmods) {
  return static_cast<uint8_t>(realMods | XkbMaskForVMask(keymap, vmods));
}

// ---- Reading and writing data in the client's byte order --------------------------------

// The data after a request's fixed part, read front to back; every 16- and
// 32-bit value comes in the client's byte order.
class WireIn {
 public:
  WireIn(const uint8_t* data, size_t size, bool swapped) : data_(data), size_(size), swapped_(swapped) {}
  // The next n bytes, or null when fewer are left (nothing is taken then).
  const uint8_t* Take(size_t n) {
    if (size_ - at_ < n) return nullptr;
    const uint8_t* p = data_ + at_;
    at_ += n;
    return p;
  }
  uint16_t Card16(const uint8_t* p) const {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return swapped_ ? Swap16(v) : v;
  }
  uint32_t Card32(const uint8_t* p) const {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return swapped_ ? Swap32(v) : v;
  }
  size_t consumed() const { return at_; }
  size_t size() const { return size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  bool swapped_;
};

// Reply data written front to back in the client's byte order.
class WireOut {
 public:
  WireOut(uint8_t* data, bool swapped) : start_(data), at_(data), swapped_(swapped) {}
  void Card8(unsigned v) { *at_++ = static_cast<uint8_t>(v); }
  void Card16(uint16_t v) {
    if (swapped_) v = Swap16(v);
    std::memcpy(at_, &v, 2);
    at_ += 2;
  }
  void Card32(uint32_t v) {
    if (swapped_) v = Swap32(v);
    std::memcpy(at_, &v, 4);
    at_ += 4;
  }
  void Bytes(const void* p, size_t n) {
    std::memcpy(at_, p, n);
    at_ += n;
  }
  // Zero bytes up to the next multiple of 4 of what a list of n bytes took.
  void PadList(size_t n) {
    const size_t pad = Pad4(n) - n;
    std::memset(at_, 0, pad);
    at_ += pad;
  }
  size_t written() const { return static_cast<size_t>(at_ - start_); }

 private:
  uint8_t* start_;
  uint8_t* at_;
  bool swapped_;
};

// A key range first..first+count-1 that must lie within min..max; the end
// is computed without sign, so an empty range at key 0 is out of range.
// detail is the code for a range that ends too high, detail + 1 for one
// that starts too low.
int CheckKeyRange(ClientPtr client, unsigned first, unsigned count, unsigned min, unsigned max, unsigned detail) {
  if (first + count - 1u > max) return XkbRequestError(client, BadValue, detail, first << 16 | count << 8 | max);
  if (first < min) return XkbRequestError(client, BadValue, detail + 1, first << 16 | min);
  return Success;
}

// ---- GetMap -----------------------------------------------------------------------------

// A per-key part of the map: its bit and its range in the request and the reply.
struct KeyPart {
  uint16_t bit;
  uint8_t xkbGetMapReq::*reqFirst;
  uint8_t xkbGetMapReq::*reqCount;
  uint8_t xkbGetMapReply::*first;
  uint8_t xkbGetMapReply::*count;
  unsigned detail;  // of a range that ends too high; + 1 for one that starts too low
};
constexpr KeyPart kKeyParts[] = {
    {XkbKeySymsMask, &xkbGetMapReq::firstKeySym, &xkbGetMapReq::nKeySyms, &xkbGetMapReply::firstKeySym,
     &xkbGetMapReply::nKeySyms, 5},
    {XkbKeyActionsMask, &xkbGetMapReq::firstKeyAct, &xkbGetMapReq::nKeyActs, &xkbGetMapReply::firstKeyAct,
     &xkbGetMapReply::nKeyActs, 7},
    {XkbKeyBehaviorsMask, &xkbGetMapReq::firstKeyBehavior, &xkbGetMapReq::nKeyBehaviors,
     &xkbGetMapReply::firstKeyBehavior, &xkbGetMapReply::nKeyBehaviors, 9},
    {XkbExplicitComponentsMask, &xkbGetMapReq::firstKeyExplicit, &xkbGetMapReq::nKeyExplicit,
     &xkbGetMapReply::firstKeyExplicit, &xkbGetMapReply::nKeyExplicit, 11},
    {XkbModifierMapMask, &xkbGetMapReq::firstModMapKey, &xkbGetMapReq::nModMapKeys, &xkbGetMapReply::firstModMapKey,
     &xkbGetMapReply::nModMapKeys, 13},
    {XkbVirtualModMapMask, &xkbGetMapReq::firstVModMapKey, &xkbGetMapReq::nVModMapKeys,
     &xkbGetMapReply::firstVModMapKey, &xkbGetMapReply::nVModMapKeys, 15},
};

const KeyPart& KeyPartOf(uint16_t bit) {
  for (const KeyPart& part : kKeyParts)
    if (part.bit == bit) return part;
  return kKeyParts[0];
}

// Drops a part from the reply.
void DropPart(xkbGetMapReply* rep, uint16_t bit, uint8_t& first, uint8_t& count) {
  rep->present = static_cast<uint16_t>(rep->present & ~bit);
  first = count = 0;
}

// Whether the reply keeps a per-key part: it was asked for, its range has
// keys and the keymap has the part. Otherwise the part is dropped.
bool KeepKeyPart(xkbGetMapReply* rep, uint16_t bit, const void* array) {
  const KeyPart& part = KeyPartOf(bit);
  if ((rep->present & bit) && rep->*part.count > 0 && array) return true;
  DropPart(rep, bit, rep->*part.first, rep->*part.count);
  return false;
}

template <typename F>
void ForEachKey(const xkbGetMapReply* rep, uint16_t bit, F&& f) {
  const KeyPart& part = KeyPartOf(bit);
  for (int key = rep->*part.first; key < rep->*part.first + rep->*part.count; key++) f(key);
}

// Keys of the part's range whose entry is non-zero.
template <typename T>
int CountNonZero(const xkbGetMapReply* rep, uint16_t bit, const T* array) {
  int n = 0;
  ForEachKey(rep, bit, [&](int key) { n += array[key] != 0; });
  return n;
}

size_t TypesSize(const XkbKeymap* keymap, xkbGetMapReply* rep) {
  const XkbKeymapSymbols* map = keymap->map;
  if (!(rep->present & XkbKeyTypesMask) || rep->nTypes == 0 || !map || !map->types) {
    DropPart(rep, XkbKeyTypesMask, rep->firstType, rep->nTypes);
    rep->totalTypes = 0;
    return 0;
  }
  size_t size = 0;
  for (int t = rep->firstType; t < rep->firstType + rep->nTypes; t++) {
    const XkbKeyType& type = map->types[t];
    size += 8 + 8 * size_t{type.mapCount} + (type.preserve ? 4 * size_t{type.mapCount} : 0);
  }
  return size;
}

size_t SymsSize(const XkbKeymap* keymap, xkbGetMapReply* rep) {
  rep->totalSyms = 0;
  if (!KeepKeyPart(rep, XkbKeySymsMask, keymap->map ? keymap->map->keySymMap : nullptr)) return 0;
  size_t syms = 0;
  ForEachKey(rep, XkbKeySymsMask, [&](int key) { syms += XkbKeyNumSyms(keymap, key); });
  rep->totalSyms = static_cast<uint16_t>(syms);
  return 8 * size_t{rep->nKeySyms} + 4 * syms;
}

size_t ActionsSize(const XkbKeymap* keymap, xkbGetMapReply* rep) {
  rep->totalActs = 0;
  const bool have = keymap->server && keymap->server->keyActs && keymap->server->acts && keymap->map &&
                    keymap->map->keySymMap;
  if (!KeepKeyPart(rep, XkbKeyActionsMask, have ? keymap->server->keyActs : nullptr)) return 0;
  size_t acts = 0;
  ForEachKey(rep, XkbKeyActionsMask, [&](int key) {
    if (XkbKeyHasActions(keymap, key)) acts += XkbKeyNumSyms(keymap, key);
  });
  rep->totalActs = static_cast<uint16_t>(acts);
  return Pad4(rep->nKeyActs) + 8 * acts;
}

size_t BehaviorsSize(const XkbKeymap* keymap, xkbGetMapReply* rep) {
  rep->totalKeyBehaviors = 0;
  if (!KeepKeyPart(rep, XkbKeyBehaviorsMask, keymap->server ? keymap->server->behaviors : nullptr)) return 0;
  int n = 0;
  ForEachKey(rep, XkbKeyBehaviorsMask, [&](int key) { n += keymap->server->behaviors[key].type != XkbKB_Default; });
  // No key of the range has a behaviour: nothing to say.
  if (n == 0) {
    DropPart(rep, XkbKeyBehaviorsMask, rep->firstKeyBehavior, rep->nKeyBehaviors);
    return 0;
  }
  rep->totalKeyBehaviors = static_cast<uint8_t>(n);
  return 4 * size_t(n);
}

size_t VirtualModsSize(const XkbKeymap* keymap, xkbGetMapReply* rep) {
  if (!(rep->present & XkbVirtualModsMask) || rep->virtualMods == 0 || !keymap->server) {
    rep->present = static_cast<uint16_t>(rep->present & ~XkbVirtualModsMask);
    rep->virtualMods = 0;
    return 0;
  }
  return Pad4(static_cast<size_t>(std::popcount(rep->virtualMods)));
}

// Explicit components, modifier map and virtual-modifier map: one entry of
// entrySize bytes per key with a non-zero value, the list padded to 4.
template <typename T>
size_t KeyEntriesSize(xkbGetMapReply* rep, uint16_t bit, const T* array, uint8_t& total, size_t entrySize) {
  total = 0;
  if (!KeepKeyPart(rep, bit, array)) return 0;
  total = static_cast<uint8_t>(CountNonZero(rep, bit, array));
  return Pad4(entrySize * total);
}

void WriteTypes(const XkbKeymap* keymap, const xkbGetMapReply* rep, WireOut& out) {
  if (!(rep->present & XkbKeyTypesMask)) return;
  for (int t = rep->firstType; t < rep->firstType + rep->nTypes; t++) {
    const XkbKeyType& type = keymap->map->types[t];
    out.Card8(type.mods.mask);
    out.Card8(type.mods.realMods);
    out.Card16(type.mods.vmods);
    out.Card8(type.numLevels);
    out.Card8(type.mapCount);
    out.Card8(type.preserve != nullptr);
    out.Card8(0);
    for (int e = 0; e < type.mapCount; e++) {
      const XkbKeyTypeEntry& entry = type.map[e];
      out.Card8(entry.active != 0);
      out.Card8(entry.mods.mask);
      out.Card8(entry.level);
      out.Card8(entry.mods.realMods);
      out.Card16(entry.mods.vmods);
      out.Card16(0);
    }
    if (!type.preserve) continue;
    for (int e = 0; e < type.mapCount; e++) {
      out.Card8(type.preserve[e].mask);
      out.Card8(type.preserve[e].realMods);
      out.Card16(type.preserve[e].vmods);
    }
  }
}

void WriteSyms(const XkbKeymap* keymap, const xkbGetMapReply* rep, WireOut& out) {
  if (!(rep->present & XkbKeySymsMask)) return;
  ForEachKey(rep, XkbKeySymsMask, [&](int key) {
    const XkbKeySymMap& m = XkbKeySymMapOf(keymap, key);
    const int n = XkbKeyNumSyms(keymap, key);
    out.Bytes(m.ktIndex, XkbNumKbdGroups);
    out.Card8(m.groupInfo);
    out.Card8(m.width);
    out.Card16(static_cast<uint16_t>(n));
    const XkbKeySym* syms = XkbKeySymsPtr(keymap, key);
    for (int i = 0; i < n; i++) out.Card32(syms[i]);
  });
}

void WriteActions(const XkbKeymap* keymap, const xkbGetMapReply* rep, WireOut& out) {
  if (!(rep->present & XkbKeyActionsMask)) return;
  auto count = [&](int key) { return XkbKeyHasActions(keymap, key) ? XkbKeyNumSyms(keymap, key) : 0; };
  ForEachKey(rep, XkbKeyActionsMask, [&](int key) { out.Card8(static_cast<unsigned>(count(key))); });
  out.PadList(rep->nKeyActs);
  ForEachKey(rep, XkbKeyActionsMask, [&](int key) {
    if (count(key) > 0) out.Bytes(XkbKeyActionsPtr(keymap, key), sizeof(XkbKeyAction) * count(key));
  });
}

void WriteBehaviors(const XkbKeymap* keymap, const xkbGetMapReply* rep, WireOut& out) {
  if (!(rep->present & XkbKeyBehaviorsMask)) return;
  ForEachKey(rep, XkbKeyBehaviorsMask, [&](int key) {
    const XkbBehavior& b = keymap->server->behaviors[key];
    if (b.type == XkbKB_Default) return;
    out.Card8(static_cast<unsigned>(key));
    out.Card8(b.type);
    out.Card8(b.data);
    out.Card8(0);
  });
}

void WriteVirtualMods(const XkbKeymap* keymap, const xkbGetMapReply* rep, WireOut& out) {
  if (!(rep->present & XkbVirtualModsMask)) return;
  for (int i = 0; i < XkbNumVirtualMods; i++)
    if (rep->virtualMods & (1u << i)) out.Card8(keymap->server->vmods[i]);
  out.PadList(static_cast<size_t>(std::popcount(rep->virtualMods)));
}

// Entries (key, value) for the keys of the range whose value is non-zero.
template <typename T, typename Put>
void WriteKeyEntries(const xkbGetMapReply* rep, uint16_t bit, const T* array, size_t entrySize, WireOut& out,
                     Put&& put) {
  if (!(rep->present & bit)) return;
  size_t bytes = 0;
  ForEachKey(rep, bit, [&](int key) {
    if (array[key] == 0) return;
    put(key, array[key]);
    bytes += entrySize;
  });
  out.PadList(bytes);
}

// ---- SetMap: the request, parsed and checked --------------------------------------------

struct TypeIn {
  uint8_t realMods;
  uint16_t vmods;
  uint8_t numLevels;
  bool preserve;
  std::vector<XkbKeyTypeEntry> entries;  // level and mods (real, virtual)
  std::vector<XkbModDef> preserves;
};

struct KeySymsIn {
  XkbKeySymMap map;  // type indexes, group information and width
  std::vector<XkbKeySym> syms;
};

// An entry of the per-key lists: the key and its value (behaviour type and
// data, explicit components, modifiers or virtual modifiers).
struct KeyEntryIn {
  uint8_t key;
  uint8_t a;
  uint8_t b;
  uint16_t word;
};

struct SetMapIn {
  unsigned present;
  unsigned flags;
  int minKey, maxKey;  // the request's key range
  int nTypes;          // the type count the checks use
  uint8_t widths[256] = {};  // level count of each type
  int symsOfKey[256] = {};   // symbols of each key after the request

  int firstType = 0;
  std::vector<TypeIn> types;
  int firstKeySym = 0;
  std::vector<KeySymsIn> syms;
  int firstKeyAct = 0;
  std::vector<uint8_t> actCounts;
  std::vector<XkbKeyAction> acts;
  int firstBehavior = 0, nBehaviors = 0;
  std::vector<KeyEntryIn> behaviors;
  unsigned vmodMask = 0;
  uint8_t vmods[XkbNumVirtualMods] = {};
  int firstExplicit = 0, nExplicit = 0;
  std::vector<KeyEntryIn> explicitComponents;
  int firstModMap = 0, nModMap = 0;
  std::vector<KeyEntryIn> modmap;
  int firstVModMap = 0, nVModMap = 0;
  std::vector<KeyEntryIn> vmodmap;
};

// Reads and checks the request against the keymap; nothing changes.
class SetMapCheck {
 public:
  SetMapCheck(ClientPtr client, const XkbKeymap* keymap, WireIn& in, SetMapIn& out)
      : client_(client), keymap_(keymap), in_(in), out_(out) {}

  int Run(const xkbSetMapReq* req);

 private:
  int Fail(unsigned detail, uint32_t quantity, int code = BadValue) {
    return XkbRequestError(client_, code, detail, quantity);
  }
  // The data ended before what the request announced.
  int Short() {
    client_->errorValue = static_cast<uint32_t>(in_.consumed());
    return BadLength;
  }
  int KeyTypes(const xkbSetMapReq* req);
  int KeyType(int n, TypeIn& type);
  int KeySyms(const xkbSetMapReq* req);
  int SymsOutside(int from, int to, unsigned detail);
  int KeyActions(const xkbSetMapReq* req);
  int Behavior(const KeyEntryIn& e);
  int VirtualMods(const xkbSetMapReq* req);
  template <typename Extra>
  int KeyEntries(unsigned bit, int first, int n, int total, size_t entrySize, unsigned detail,
                 std::vector<KeyEntryIn>& out, Extra&& extra);
  // The widest of a key's group types and the symbols that gives.
  int WidthOf(const uint8_t* ktIndex, int groups) const {
    int width = 0;
    for (int g = 0; g < groups; g++) width = std::max<int>(width, out_.widths[ktIndex[g]]);
    return width;
  }

  ClientPtr client_;
  const XkbKeymap* keymap_;
  WireIn& in_;
  SetMapIn& out_;
};

int SetMapCheck::Run(const xkbSetMapReq* req) {
  out_.present = req->present;
  out_.flags = req->flags;
  if (out_.present & ~XkbAllMapComponentsMask) return Fail(1, out_.present & ~XkbAllMapComponentsMask);
  out_.minKey = req->minKeyCode;
  out_.maxKey = req->maxKeyCode;
  if (out_.minKey != keymap_->minKeyCode || out_.maxKey != keymap_->maxKeyCode) {
    // Clients of the pre-release protocol always meant the keymap's range.
    if (XkbClientMajorVersion(client_) == 1) {
      const uint32_t range = static_cast<uint32_t>(out_.minKey << 16 | out_.maxKey);
      if (out_.minKey < XkbMinLegalKeyCode) return Fail(2, range);
      if (out_.maxKey < out_.minKey) return Fail(3, range, BadMatch);
    } else {
      out_.minKey = keymap_->minKeyCode;
      out_.maxKey = keymap_->maxKeyCode;
    }
  }
  const XkbKeymapSymbols* map = keymap_->map;
  out_.nTypes = map && map->types ? map->numTypes : 0;
  for (int t = 0; t < out_.nTypes; t++) out_.widths[t] = map->types[t].numLevels;

  int rc = Success;
  if (rc == Success && (out_.present & XkbKeyTypesMask)) rc = KeyTypes(req);
  if (rc == Success) rc = KeySyms(req);
  if (rc == Success && (out_.present & XkbKeyActionsMask)) rc = KeyActions(req);
  if (rc == Success)
    rc = KeyEntries(XkbKeyBehaviorsMask, req->firstKeyBehavior, req->nKeyBehaviors, req->totalKeyBehaviors, 4, 0x31,
                    out_.behaviors, [this](const KeyEntryIn& e) { return Behavior(e); });
  if (rc == Success && (out_.present & XkbVirtualModsMask)) rc = VirtualMods(req);
  auto none = [](const KeyEntryIn&) { return int{Success}; };
  if (rc == Success)
    rc = KeyEntries(XkbExplicitComponentsMask, req->firstKeyExplicit, req->nKeyExplicit, req->totalKeyExplicit, 2,
                    0x51, out_.explicitComponents, none);
  if (rc == Success)
    rc = KeyEntries(XkbModifierMapMask, req->firstModMapKey, req->nModMapKeys, req->totalModMapKeys, 2, 0x61,
                    out_.modmap, none);
  if (rc == Success)
    rc = KeyEntries(XkbVirtualModMapMask, req->firstVModMapKey, req->nVModMapKeys, req->totalVModMapKeys, 4, 0x71,
                    out_.vmodmap, none);
  if (rc != Success) return rc;
  out_.firstBehavior = req->firstKeyBehavior;
  out_.nBehaviors = req->nKeyBehaviors;
  out_.firstExplicit = req->firstKeyExplicit;
  out_.nExplicit = req->nKeyExplicit;
  out_.firstModMap = req->firstModMapKey;
  out_.nModMap = req->nModMapKeys;
  out_.firstVModMap = req->firstVModMapKey;
  out_.nVModMap = req->nVModMapKeys;
  if (in_.consumed() != in_.size()) {
    ErrorF("Internal error! Bad length in XkbSetMap (after check)\n");
    return Short();
  }
  return Success;
}

int SetMapCheck::KeyTypes(const xkbSetMapReq* req) {
  const int first = req->firstType, count = req->nTypes;
  const int have = out_.nTypes;
  if (first > have) return Fail(1, static_cast<uint32_t>(first << 16 | have));
  if (out_.flags & XkbSetMapResizeTypes) {
    // At least the four canonical types; at most what a type index can name.
    if (first + count < 4) return Fail(2, static_cast<uint32_t>(first << 16 | count << 8 | 4));
    if (first + count > kMaxTypes) return Fail(2, static_cast<uint32_t>(first << 16 | count << 8 | kMaxTypes));
    out_.nTypes = first + count;
  } else if (first + count > have) {
    client_->errorValue = static_cast<uint32_t>(first + count);
    return BadValue;
  }
  out_.firstType = first;
  out_.types.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; i++) {
    if (int rc = KeyType(first + i, out_.types[i]); rc != Success) return rc;
    out_.widths[first + i] = out_.types[i].numLevels;
  }
  return Success;
}

int SetMapCheck::KeyType(int n, TypeIn& type) {
  const uint8_t* p = in_.Take(8);
  if (!p) return Short();
  type.realMods = p[1];
  type.vmods = in_.Card16(p + 2);
  type.numLevels = p[4];
  const int mapCount = p[5];
  type.preserve = p[6] != 0;
  const uint32_t nl = static_cast<uint32_t>(n << 16 | type.numLevels);
  if (type.numLevels < 1) return Fail(4, nl);
  if ((n == XkbOneLevelIndex && type.numLevels != 1) ||
      (n >= XkbTwoLevelIndex && n <= XkbKeypadIndex && type.numLevels != 2))
    return Fail(5, nl);
  type.entries.resize(static_cast<size_t>(mapCount));
  for (int j = 0; j < mapCount; j++) {
    const uint8_t* e = in_.Take(4);
    if (!e) return Short();
    XkbKeyTypeEntry& entry = type.entries[j];
    entry.level = e[0];
    entry.mods.realMods = e[1];
    entry.mods.vmods = in_.Card16(e + 2);
    const uint32_t jj = static_cast<uint32_t>(j) << 16;
    if (entry.mods.realMods & ~type.realMods) return Fail(6, jj | entry.mods.realMods << 8 | type.realMods);
    if (entry.mods.vmods & ~type.vmods) return Fail(7, jj | entry.mods.vmods);
    if (entry.level >= type.numLevels) return Fail(8, jj | type.numLevels << 8 | entry.level);
  }
  if (!type.preserve) return Success;
  type.preserves.resize(static_cast<size_t>(mapCount));
  for (int j = 0; j < mapCount; j++) {
    const uint8_t* e = in_.Take(4);
    if (!e) return Short();
    XkbModDef& preserve = type.preserves[j];
    preserve.realMods = e[1];
    preserve.vmods = in_.Card16(e + 2);
    const XkbModDef& mods = type.entries[j].mods;
    const uint32_t jj = static_cast<uint32_t>(j) << 16;
    if (preserve.realMods & ~mods.realMods) return Fail(9, jj | preserve.realMods << 8 | mods.realMods);
    if (preserve.vmods & ~mods.vmods) return Fail(10, jj | preserve.vmods);
  }
  return Success;
}

// The symbol counts of keymap keys from..to that the request leaves, with
// the level counts the request leaves the types.
int SetMapCheck::SymsOutside(int from, int to, unsigned detail) {
  from = std::max<int>(from, keymap_->minKeyCode);
  to = std::min<int>(to, keymap_->maxKeyCode);
  for (int key = from; key <= to; key++) {
    const XkbKeySymMap& m = XkbKeySymMapOf(keymap_, key);
    const int groups = std::min(XkbNumGroups(m.groupInfo), XkbNumKbdGroups);
    for (int g = 0; g < groups; g++)
      if (m.ktIndex[g] >= out_.nTypes) return Fail(detail, static_cast<uint32_t>(key << 16 | g << 8 | m.ktIndex[g]));
    out_.symsOfKey[key] = WidthOf(m.ktIndex, groups) * groups;
  }
  return Success;
}

int SetMapCheck::KeySyms(const xkbSetMapReq* req) {
  std::fill(std::begin(out_.symsOfKey), std::end(out_.symsOfKey), 0);
  const XkbKeymapSymbols* map = keymap_->map;
  const bool haveSyms = map && map->keySymMap && map->syms;
  if (!(out_.present & XkbKeySymsMask)) {
    if (haveSyms)
      for (int key = keymap_->minKeyCode; key <= keymap_->maxKeyCode; key++)
        out_.symsOfKey[key] = XkbKeyNumSyms(keymap_, key);
    return Success;
  }
  const int first = req->firstKeySym, count = req->nKeySyms;
  if (int rc = CheckKeyRange(client_, first, count, out_.minKey, out_.maxKey, 0x11); rc != Success) return rc;
  if (haveSyms) {
    if (int rc = SymsOutside(keymap_->minKeyCode, first - 1, 0x13); rc != Success) return rc;
    if (int rc = SymsOutside(first + count, keymap_->maxKeyCode, 0x18); rc != Success) return rc;
  }
  out_.firstKeySym = first;
  out_.syms.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; i++) {
    const int key = first + i;
    const uint8_t* p = in_.Take(8);
    if (!p) return Short();
    KeySymsIn& k = out_.syms[i];
    std::memcpy(k.map.ktIndex, p, XkbNumKbdGroups);
    k.map.groupInfo = p[4];
    k.map.width = p[5];
    const int nSyms = in_.Card16(p + 6);
    const int groups = XkbNumGroups(k.map.groupInfo);
    if (groups > XkbNumKbdGroups) return Fail(0x14, static_cast<uint32_t>(key << 16 | groups));
    if (groups > 0) {
      for (int g = 0; g < groups; g++)
        if (k.map.ktIndex[g] >= out_.nTypes)
          return Fail(0x15, static_cast<uint32_t>(key << 16 | g << 8 | k.map.ktIndex[g]));
      const int width = WidthOf(k.map.ktIndex, groups);
      if (k.map.width != width) return Fail(0x16, static_cast<uint32_t>(key << 16 | k.map.width));
      if (nSyms != width * groups) return Fail(0x16, static_cast<uint32_t>(key << 16 | nSyms << 8 | width * groups));
    } else if (nSyms != 0) {
      return Fail(0x17, static_cast<uint32_t>(key << 16 | nSyms));
    }
    const uint8_t* syms = in_.Take(4 * size_t(nSyms));
    if (!syms) return Short();
    k.syms.resize(static_cast<size_t>(nSyms));
    for (int s = 0; s < nSyms; s++) k.syms[s] = in_.Card32(syms + 4 * s);
    out_.symsOfKey[key] = nSyms;
  }
  return Success;
}

int SetMapCheck::KeyActions(const xkbSetMapReq* req) {
  const int first = req->firstKeyAct, count = req->nKeyActs;
  if (int rc = CheckKeyRange(client_, first, count, out_.minKey, out_.maxKey, 0x21); rc != Success) return rc;
  const uint8_t* counts = in_.Take(Pad4(size_t(count)));
  if (!counts) return Short();
  size_t total = 0;
  for (int i = 0; i < count; i++) {
    const int key = first + i;
    if (counts[i] != 0 && counts[i] != out_.symsOfKey[key])
      return Fail(0x23, static_cast<uint32_t>(key << 16 | counts[i]));
    total += counts[i];
  }
  const uint8_t* acts = in_.Take(8 * total);
  if (!acts) return Short();
  out_.firstKeyAct = first;
  out_.actCounts.assign(counts, counts + count);
  out_.acts.resize(total);
  if (total > 0) std::memcpy(static_cast<void*>(out_.acts.data()), acts, 8 * total);
  return Success;
}

int SetMapCheck::Behavior(const KeyEntryIn& e) {
  const XkbKeymapActions* server = keymap_->server;
  XkbBehavior now{};
  if (server && server->behaviors && XkbKeycodeInRange(keymap_, e.key)) now = server->behaviors[e.key];
  // The hardware does what a permanent behaviour says: it cannot be changed.
  if ((e.a & XkbKB_Permanent) && (e.a != now.type || e.b != now.data))
    return Fail(0x33, static_cast<uint32_t>(e.key << 16 | e.a));
  const int type = e.a & ~XkbKB_Permanent;
  if (type == XkbKB_RadioGroup && (e.b & ~XkbKB_RGAllowNone) > 32)
    return Fail(0x34, static_cast<uint32_t>(e.key << 16 | e.b << 8 | 32));
  if (type == XkbKB_Overlay1 || type == XkbKB_Overlay2)
    return CheckKeyRange(client_, e.b, 1, keymap_->minKeyCode, keymap_->maxKeyCode, 0x35);
  return Success;
}

int SetMapCheck::VirtualMods(const xkbSetMapReq* req) {
  out_.vmodMask = req->virtualMods;
  const size_t n = static_cast<size_t>(std::popcount(out_.vmodMask));
  const uint8_t* p = in_.Take(Pad4(n));
  if (!p) return Short();
  for (int i = 0, at = 0; i < XkbNumVirtualMods; i++)
    if (out_.vmodMask & (1u << i)) out_.vmods[i] = p[at++];
  return Success;
}

// A list of per-key entries for keys first..first+n-1: the part is dropped
// without keys; entries of 2 bytes make a list padded to 4.
template <typename Extra>
int SetMapCheck::KeyEntries(unsigned bit, int first, int n, int total, size_t entrySize, unsigned detail,
                            std::vector<KeyEntryIn>& out, Extra&& extra) {
  if (!(out_.present & bit)) return Success;
  if (n < 1) {
    out_.present &= ~bit;
    return Success;
  }
  const int last = first + n - 1;
  if (first < out_.minKey) return Fail(detail, static_cast<uint32_t>(first << 16 | out_.minKey));
  if (last > out_.maxKey) return Fail(detail + 1, static_cast<uint32_t>(last << 16 | out_.maxKey));
  out.resize(static_cast<size_t>(total));
  for (int i = 0; i < total; i++) {
    const uint8_t* p = in_.Take(entrySize);
    if (!p) return Short();
    KeyEntryIn& e = out[i];
    e = KeyEntryIn{p[0], p[1], entrySize == 4 ? p[2] : uint8_t{0}, entrySize == 4 ? in_.Card16(p + 2) : uint16_t{0}};
    if (e.key < first || e.key > last)
      return Fail(detail + 2, static_cast<uint32_t>(first << 16 | last << 8 | e.key));
    if (int rc = extra(e); rc != Success) return rc;
  }
  if (!in_.Take(Pad4(entrySize * total) - entrySize * total)) return Short();
  return Success;
}

// ---- SetMap: applying -------------------------------------------------------------------

// Records keys from..from+count-1 as changed in one part of the map,
// merged with an earlier change of that part.
void RecordKeys(XkbMapChanges& m, unsigned bit, uint8_t& first, uint8_t& n, int from, int count) {
  if (count <= 0) return;
  if (!(m.changed & bit)) n = 0;
  m.changed = static_cast<uint16_t>(m.changed | bit);
  XkbWidenKeyRange(first, n, from);
  XkbWidenKeyRange(first, n, from + count - 1);
}

class SetMapApply {
 public:
  SetMapApply(DeviceIntPtr device, const SetMapIn& in, XkbChanges& changes, XkbCause& cause)
      : device_(device), info_(XkbInfoOf(device)), keymap_(info_->desc), in_(in), changes_(changes), cause_(cause) {}

  int KeyTypes();
  int KeySyms();
  int KeyActions();
  void Behaviors();
  void VirtualMods();
  // Explicit components, modifier map and virtual-modifier map.
  template <typename T, typename Value>
  void KeyEntries(unsigned bit, T* array, int first, int n, const std::vector<KeyEntryIn>& entries, uint8_t& changedFirst,
                  uint8_t& changedCount, Value&& value);

 private:
  int ResizeActionsKeeping(int key, int oldCount);

  DeviceIntPtr device_;
  XkbDeviceInfo* info_;
  XkbKeymap* keymap_;
  const SetMapIn& in_;
  XkbChanges& changes_;
  XkbCause& cause_;
};

int SetMapApply::KeyTypes() {
  XkbKeymapSymbols* map = keymap_->map;
  const int end = in_.firstType + static_cast<int>(in_.types.size());
  if (!map || end > map->sizeTypes || !map->types) {
    if (SrvXkbAllocClientMap(keymap_, XkbKeyTypesMask, static_cast<unsigned>(std::max(end, 4))) != Success)
      return BadAlloc;
    map = keymap_->map;
  }
  if (end > map->numTypes) map->numTypes = static_cast<uint8_t>(end);
  for (size_t i = 0; i < in_.types.size(); i++) {
    const TypeIn& from = in_.types[i];
    const int index = in_.firstType + static_cast<int>(i);
    const int mapCount = static_cast<int>(from.entries.size());
    if (SrvXkbResizeKeyType(keymap_, index, mapCount, from.preserve, from.numLevels) != Success) return BadAlloc;
    XkbKeyType& type = map->types[index];
    type.mods = XkbModDef{MaskOf(keymap_, from.realMods, from.vmods), from.realMods, from.vmods};
    type.numLevels = from.numLevels;
    for (int j = 0; j < mapCount; j++) {
      const XkbModDef& mods = from.entries[j].mods;
      XkbKeyTypeEntry& entry = type.map[j];
      const uint8_t bound = static_cast<uint8_t>(XkbMaskForVMask(keymap_, mods.vmods));
      // An entry that needs virtual modifiers bound to nothing cannot match.
      entry.active = mods.vmods == 0 || bound != 0;
      entry.level = from.entries[j].level;
      entry.mods = XkbModDef{static_cast<uint8_t>(mods.realMods | bound), mods.realMods, mods.vmods};
      if (type.preserve && j < static_cast<int>(from.preserves.size())) {
        const XkbModDef& p = from.preserves[j];
        type.preserve[j] = XkbModDef{MaskOf(keymap_, p.realMods, p.vmods), p.realMods, p.vmods};
      }
    }
  }
  XkbMapChanges& m = changes_.map;
  RecordKeys(m, XkbKeyTypesMask, m.firstType, m.nTypes, in_.firstType, static_cast<int>(in_.types.size()));
  return Success;
}

// Gives a key room for exactly its symbol count of actions, keeping those it
// had (oldCount): a key whose symbols change keeps an action array that
// matches them.
int SetMapApply::ResizeActionsKeeping(int key, int oldCount) {
  XkbKeymapActions* server = keymap_->server;
  const int now = XkbKeyNumSyms(keymap_, key);
  if (!server || !server->keyActs || !server->keyActs[key] || now == oldCount) return Success;
  std::vector<XkbKeyAction> kept(XkbKeyActionsPtr(keymap_, key), XkbKeyActionsPtr(keymap_, key) + oldCount);
  server->keyActs[key] = 0;
  if (now == 0) return Success;
  XkbKeyAction* acts = SrvXkbResizeKeyActions(keymap_, key, now);
  if (!acts) return BadAlloc;
  std::copy_n(kept.begin(), std::min<int>(now, oldCount), acts);
  return Success;
}

int SetMapApply::KeySyms() {
  XkbKeymapSymbols* map = keymap_->map;
  if (!map || !map->keySymMap || !map->syms) {
    if (SrvXkbAllocClientMap(keymap_, XkbKeySymsMask, 0) != Success) return BadAlloc;
    map = keymap_->map;
  }
  for (size_t i = 0; i < in_.syms.size(); i++) {
    const int key = in_.firstKeySym + static_cast<int>(i);
    const KeySymsIn& from = in_.syms[i];
    const int oldCount = XkbKeyNumSyms(keymap_, key);
    const int n = static_cast<int>(from.syms.size());
    XkbKeySym* syms = SrvXkbResizeKeySyms(keymap_, key, n);
    if (n > 0 && !syms) return BadAlloc;
    const uint16_t offset = map->keySymMap[key].offset;
    map->keySymMap[key] = from.map;
    map->keySymMap[key].offset = n > 0 ? offset : 0;
    if (n > 0) std::copy(from.syms.begin(), from.syms.end(), XkbKeySymsPtr(keymap_, key));
    if (int rc = ResizeActionsKeeping(key, oldCount); rc != Success) return rc;
  }
  XkbMapChanges& m = changes_.map;
  RecordKeys(m, XkbKeySymsMask, m.firstKeySym, m.nKeySyms, in_.firstKeySym, static_cast<int>(in_.syms.size()));

  // The keyboard has as many groups as its key with the most.
  int groups = 0;
  for (int key = keymap_->minKeyCode; key <= keymap_->maxKeyCode; key++)
    groups = std::max(groups, XkbKeyNumGroups(keymap_, key));
  XkbControls* ctrls = keymap_->ctrls;
  if (ctrls && groups != ctrls->numGroups) {
    const XkbControls old = *ctrls;
    ctrls->numGroups = static_cast<uint8_t>(groups);
    xkbControlsNotify event{};
    if (XkbComputeControlsNotify(device_, &old, ctrls, &event, false)) {
      event.keycode = 0;
      event.eventType = 0;
      event.requestMajor = cause_.mjr;
      event.requestMinor = cause_.mnr;
      XkbSendControlsNotify(device_, &event);
    }
  }
  return Success;
}

int SetMapApply::KeyActions() {
  if (!keymap_->server || !keymap_->server->keyActs || !keymap_->server->acts) {
    if (SrvXkbAllocServerMap(keymap_, XkbKeyActionsMask, 0) != Success) return BadAlloc;
  }
  const XkbKeyAction* from = in_.acts.data();
  for (size_t i = 0; i < in_.actCounts.size(); i++) {
    const int key = in_.firstKeyAct + static_cast<int>(i);
    const int n = in_.actCounts[i];
    // A fresh place for the new actions: whatever the key had no longer
    // fits what its symbols are.
    keymap_->server->keyActs[key] = 0;
    if (n == 0) continue;
    XkbKeyAction* acts = SrvXkbResizeKeyActions(keymap_, key, n);
    if (!acts) return BadAlloc;
    std::copy_n(from, n, acts);
    from += n;
  }
  XkbMapChanges& m = changes_.map;
  RecordKeys(m, XkbKeyActionsMask, m.firstKeyAct, m.nKeyActs, in_.firstKeyAct, static_cast<int>(in_.actCounts.size()));
  return Success;
}

void SetMapApply::Behaviors() {
  XkbBehavior* behaviors = keymap_->server->behaviors;
  const int last = in_.firstBehavior + in_.nBehaviors - 1;
  for (int key = in_.firstBehavior; key <= last; key++) behaviors[key] = XkbBehavior{};
  int needGroups = 0;
  for (const KeyEntryIn& e : in_.behaviors) {
    behaviors[e.key] = XkbBehavior{e.a, e.b};
    if ((e.a & ~XkbKB_Permanent) == XkbKB_RadioGroup) needGroups = std::max(needGroups, e.b + 1);
  }
  if (needGroups > info_->nRadioGroups) {
    auto* groups =
        static_cast<XkbRadioGroup*>(Xrealloc(info_->radioGroups, static_cast<long>(needGroups * sizeof(XkbRadioGroup))));
    if (groups) {
      std::memset(static_cast<void*>(groups + info_->nRadioGroups), 0,
                  (needGroups - info_->nRadioGroups) * sizeof(XkbRadioGroup));
      info_->radioGroups = groups;
      info_->nRadioGroups = static_cast<uint8_t>(needGroups);
    } else {
      info_->nRadioGroups = 0;
    }
  }
  XkbMapChanges& m = changes_.map;
  RecordKeys(m, XkbKeyBehaviorsMask, m.firstKeyBehavior, m.nKeyBehaviors, in_.firstBehavior, in_.nBehaviors);
}

void SetMapApply::VirtualMods() {
  unsigned changed = 0;
  for (int i = 0; i < XkbNumVirtualMods; i++) {
    if (!(in_.vmodMask & (1u << i)) || keymap_->server->vmods[i] == in_.vmods[i]) continue;
    keymap_->server->vmods[i] = in_.vmods[i];
    changed |= 1u << i;
  }
  if (!changed) return;
  changes_.map.changed |= XkbVirtualModsMask;
  changes_.map.vmods = static_cast<uint16_t>(changes_.map.vmods | changed);
}

template <typename T, typename Value>
void SetMapApply::KeyEntries(unsigned bit, T* array, int first, int n, const std::vector<KeyEntryIn>& entries,
                             uint8_t& changedFirst, uint8_t& changedCount, Value&& value) {
  std::fill(array + first, array + first + n, T{});
  for (const KeyEntryIn& e : entries) array[e.key] = static_cast<T>(value(e));
  RecordKeys(changes_.map, bit, changedFirst, changedCount, first, n);
}

// The per-key arrays of the action half of the keymap that the request
// sets, made when missing.
int EnsureServerParts(XkbKeymap* keymap, unsigned present) {
  const unsigned want = present & (XkbKeyBehaviorsMask | XkbVirtualModsMask | XkbExplicitComponentsMask |
                                   XkbVirtualModMapMask);
  if (!want) return Success;
  return SrvXkbAllocServerMap(keymap, want, 0) == Success ? Success : BadAlloc;
}

int ApplySetMap(DeviceIntPtr device, const SetMapIn& in, XkbChanges& changes, XkbCause& cause) {
  SetMapApply apply(device, in, changes, cause);
  XkbKeymap* keymap = XkbInfoOf(device)->desc;
  const unsigned present = in.present;
  if ((present & XkbKeyTypesMask) && apply.KeyTypes() != Success) return BadAlloc;
  if ((present & XkbKeySymsMask) && apply.KeySyms() != Success) return BadAlloc;
  if ((present & XkbKeyActionsMask) && apply.KeyActions() != Success) return BadAlloc;
  if (EnsureServerParts(keymap, present) != Success) return BadAlloc;
  if (present & XkbKeyBehaviorsMask) apply.Behaviors();
  if (present & XkbVirtualModsMask) apply.VirtualMods();
  XkbMapChanges& m = changes.map;
  auto byte = [](const KeyEntryIn& e) { return e.a; };
  if (present & XkbExplicitComponentsMask)
    apply.KeyEntries(XkbExplicitComponentsMask, keymap->server->explicitComponents, in.firstExplicit, in.nExplicit,
                     in.explicitComponents, m.firstKeyExplicit, m.nKeyExplicit, byte);
  if (present & XkbModifierMapMask) {
    if (SrvXkbAllocClientMap(keymap, XkbModifierMapMask, 0) != Success) return BadAlloc;
    apply.KeyEntries(XkbModifierMapMask, keymap->map->modmap, in.firstModMap, in.nModMap, in.modmap,
                     m.firstModMapKey, m.nModMapKeys, byte);
  }
  if (present & XkbVirtualModMapMask)
    apply.KeyEntries(XkbVirtualModMapMask, keymap->server->vmodmap, in.firstVModMap, in.nVModMap, in.vmodmap,
                     m.firstVModMapKey, m.nVModMapKeys, [](const KeyEntryIn& e) { return e.word; });
  return Success;
}

// The union of the changed symbol and modifier-map ranges, whose actions
// the compatibility map gives again.
void RecomputeActions(DeviceIntPtr device, XkbChanges& changes, XkbCause& cause) {
  const XkbMapChanges& m = changes.map;
  int first = 256, last = -1;
  auto add = [&](unsigned bit, int from, int count) {
    if (!(m.changed & bit) || count <= 0) return;
    first = std::min(first, from);
    last = std::max(last, from + count - 1);
  };
  add(XkbKeySymsMask, m.firstKeySym, m.nKeySyms);
  add(XkbModifierMapMask, m.firstModMapKey, m.nModMapKeys);
  if (last < first) return;
  unsigned check = 0;
  XkbUpdateActions(device, static_cast<KeyCode>(first), last - first + 1, &changes, &check, &cause);
  if (check) XkbCheckSecondaryEffects(XkbInfoOf(device), check, &changes, &cause);
}

}  // namespace

// ---- GetMap -----------------------------------------------------------------------------

int XkbComputeGetMapReplySize(XkbKeymap* keymap, xkbGetMapReply* rep) {
  rep->minKeyCode = keymap->minKeyCode;
  rep->maxKeyCode = keymap->maxKeyCode;
  const XkbKeymapSymbols* map = keymap->map;
  const XkbKeymapActions* server = keymap->server;
  size_t size = TypesSize(keymap, rep);
  size += SymsSize(keymap, rep);
  size += ActionsSize(keymap, rep);
  size += BehaviorsSize(keymap, rep);
  size += VirtualModsSize(keymap, rep);
  size += KeyEntriesSize(rep, XkbExplicitComponentsMask, server ? server->explicitComponents : nullptr,
                         rep->totalKeyExplicit, 2);
  size += KeyEntriesSize(rep, XkbModifierMapMask, map ? map->modmap : nullptr, rep->totalModMapKeys, 2);
  size += KeyEntriesSize(rep, XkbVirtualModMapMask, server ? server->vmodmap : nullptr, rep->totalVModMapKeys, 4);
  rep->length += static_cast<uint32_t>(size / 4);
  return Success;
}

int XkbSendMap(ClientPtr client, XkbKeymap* keymap, xkbGetMapReply* rep) {
  // The reply length counts the 8 bytes of the reply after the first 32.
  const size_t size = (size_t{rep->length} - (sizeof(xkbGetMapReply) - 32) / 4) * 4;
  auto* data = static_cast<uint8_t*>(Xcalloc(static_cast<long>(std::max<size_t>(size, 4))));
  if (!data) return BadAlloc;
  WireOut out(data, client->swapped);
  const XkbKeymapSymbols* map = keymap->map;
  const XkbKeymapActions* server = keymap->server;
  WriteTypes(keymap, rep, out);
  WriteSyms(keymap, rep, out);
  WriteActions(keymap, rep, out);
  WriteBehaviors(keymap, rep, out);
  WriteVirtualMods(keymap, rep, out);
  WriteKeyEntries(rep, XkbExplicitComponentsMask, server ? server->explicitComponents : nullptr, 2, out,
                  [&](int key, uint8_t v) {
                    out.Card8(static_cast<unsigned>(key));
                    out.Card8(v);
                  });
  WriteKeyEntries(rep, XkbModifierMapMask, map ? map->modmap : nullptr, 2, out, [&](int key, uint8_t v) {
    out.Card8(static_cast<unsigned>(key));
    out.Card8(v);
  });
  WriteKeyEntries(rep, XkbVirtualModMapMask, server ? server->vmodmap : nullptr, 4, out, [&](int key, uint16_t v) {
    out.Card8(static_cast<unsigned>(key));
    out.Card8(0);
    out.Card16(v);
  });
  if (out.written() != size)
    ErrorF("BOGUS LENGTH in write keyboard desc, expected %d, got %ld\n", static_cast<int>(size),
           static_cast<long>(out.written()));
  if (client->swapped) SwapReplyInPlace(reinterpret_cast<uint8_t*>(rep), sizeof(*rep), xkbGetMapReplySwap);
  WriteToClient(client, sizeof(*rep), rep);
  WriteToClient(client, static_cast<int>(size), data);
  Xfree(data);
  return client->closeException;
}

int ProcXkbGetMap(ClientPtr client) {
  auto* stuff = RequestExact<xkbGetMapReq>(client);
  if (!stuff) return BadLength;
  int status = Success;
  DeviceIntPtr device = XkbAwareRequestDevice(client, stuff->deviceSpec, _XkbLookupKeyboard, &status);
  if (!device) return status;
  XkbKeymap* keymap = XkbInfoOf(device)->desc;
  const unsigned full = stuff->full, partial = stuff->partial;
  if (full & partial) return XkbRequestError(client, BadMatch, 1, full & partial);
  if (full & ~XkbAllMapComponentsMask) return XkbRequestError(client, BadValue, 2, full & ~XkbAllMapComponentsMask);
  if (partial & ~XkbAllMapComponentsMask)
    return XkbRequestError(client, BadValue, 3, partial & ~XkbAllMapComponentsMask);

  const int numTypes = keymap->map && keymap->map->types ? keymap->map->numTypes : 0;
  xkbGetMapReply rep{};
  rep.type = X_Reply;
  rep.deviceID = device->id;
  rep.sequenceNumber = static_cast<uint16_t>(client->sequence);
  rep.length = (sizeof(xkbGetMapReply) - 32) / 4;
  rep.minKeyCode = keymap->minKeyCode;
  rep.maxKeyCode = keymap->maxKeyCode;
  rep.present = static_cast<uint16_t>(full | partial);
  rep.totalTypes = static_cast<uint8_t>(numTypes);
  if (full & XkbKeyTypesMask) {
    rep.nTypes = static_cast<uint8_t>(numTypes);
  } else if (partial & XkbKeyTypesMask) {
    if (stuff->firstType + stuff->nTypes > numTypes)
      return XkbRequestError(client, BadValue, 4,
                             static_cast<uint32_t>(numTypes << 16 | stuff->firstType << 8 | stuff->nTypes));
    rep.firstType = stuff->firstType;
    rep.nTypes = stuff->nTypes;
  }
  for (const KeyPart& part : kKeyParts) {
    if (full & part.bit) {
      rep.*part.first = keymap->minKeyCode;
      rep.*part.count = static_cast<uint8_t>(keymap->maxKeyCode - keymap->minKeyCode + 1);
    } else if (partial & part.bit) {
      const unsigned first = stuff->*part.reqFirst, count = stuff->*part.reqCount;
      if (int rc = CheckKeyRange(client, first, count, keymap->minKeyCode, keymap->maxKeyCode, part.detail);
          rc != Success)
        return rc;
      rep.*part.first = static_cast<uint8_t>(first);
      rep.*part.count = static_cast<uint8_t>(count);
    }
  }
  if (full & XkbVirtualModsMask)
    rep.virtualMods = 0xffff;
  else if (partial & XkbVirtualModsMask)
    rep.virtualMods = stuff->virtualMods;
  XkbComputeGetMapReplySize(keymap, &rep);
  return XkbSendMap(client, keymap, &rep);
}

// ---- SetMap -----------------------------------------------------------------------------

int ProcXkbSetMap(ClientPtr client) {
  auto* stuff = RequestAtLeast<xkbSetMapReq>(client);
  if (!stuff) return BadLength;
  int status = Success;
  DeviceIntPtr device = XkbAwareRequestDevice(client, stuff->deviceSpec, _XkbLookupKeyboard, &status);
  if (!device) return status;
  XkbDeviceInfo* info = XkbInfoOf(device);
  XkbKeymap* keymap = info->desc;

  WireIn data(RequestTail(stuff), static_cast<size_t>(RequestTailBytes<xkbSetMapReq>(client)), client->swapped);
  auto in = std::make_unique<SetMapIn>();
  if (int rc = SetMapCheck(client, keymap, data, *in).Run(stuff); rc != Success) return rc;

  XkbChanges changes{};
  XkbCause cause = XkbSetCauseRequest(XkbReqCode, X_kbSetMap, client);
  bool newKeyboard = false;
  if (in->minKey != keymap->minKeyCode || in->maxKey != keymap->maxKeyCode) {
    const KeyCode oldMin = keymap->minKeyCode, oldMax = keymap->maxKeyCode;
    if (int rc = SrvXkbChangeKeycodeRange(keymap, in->minKey, in->maxKey, &changes); rc != Success) return rc;
    xkbNewKeyboardNotify event{};
    event.deviceID = event.oldDeviceID = device->id;
    event.minKeyCode = keymap->minKeyCode;
    event.maxKeyCode = keymap->maxKeyCode;
    event.oldMinKeyCode = oldMin;
    event.oldMaxKeyCode = oldMax;
    event.requestMajor = XkbReqCode;
    event.requestMinor = X_kbSetMap;
    event.changed = XkbNKN_KeycodesMask;
    XkbSendNewKeyboardNotify(device, &event);
    newKeyboard = true;
  }
  if (int rc = ApplySetMap(device, *in, changes, cause); rc != Success) return rc;
  if (in->flags & XkbSetMapRecomputeActions) RecomputeActions(device, changes, cause);
  if (!newKeyboard) XkbSendNotification(device, &changes, &cause);
  XkbUpdateCoreDescription(device, false);
  return client->closeException;
}
