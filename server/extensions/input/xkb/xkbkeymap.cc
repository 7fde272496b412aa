// The keymap's allocate, grow, copy and free family.
//
// Every count is checked against the width of the field that stores it
// before anything is allocated, and every array size goes through
// XallocArraySize, so a large request fails with BadValue or BadAlloc
// instead of wrapping a count or a size.
#include "extensions/input/xkb/xkbkeymap.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "extensions/input/xkb/xkbchanges.h"
#include "extensions/input/xkb/xkbcompat.h"
#include "os/os.h"

namespace {

constexpr int kMaxTypes = 0xff;       // numTypes and sizeTypes are 8 bits
constexpr int kMaxArrayEntries = 0xffff;  // symbols, actions, interpretations: 16 bits

// A zeroed array of count entries; null for no entries or no memory.
template <typename T>
T* NewArray(long count) {
  long bytes = XallocArraySize(count, sizeof(T));
  return bytes > 0 ? static_cast<T*>(Xcalloc(bytes)) : nullptr;
}

// Grows (or allocates) an array from oldCount to newCount entries, zeroing
// the new ones. On failure the array is left as it was and false returned.
template <typename T>
bool GrowArray(T*& array, long oldCount, long newCount) {
  if (array && newCount <= oldCount) return true;
  if (!array) oldCount = 0;
  long bytes = XallocArraySize(newCount, sizeof(T));
  if (bytes <= 0) return false;
  T* grown = static_cast<T*>(Xrealloc(array, bytes));
  if (!grown) return false;
  std::memset(static_cast<void*>(grown + oldCount), 0, (newCount - oldCount) * sizeof(T));
  array = grown;
  return true;
}

template <typename T>
void FreeArray(T*& array) {
  Xfree(array);
  array = nullptr;
}

// A per-key array of maxKeyCode + 1 zeroed entries, made when missing.
template <typename T>
bool EnsurePerKeyArray(const XkbKeymap* keymap, T*& array) {
  if (!array) array = NewArray<T>(keymap->maxKeyCode + 1);
  return array != nullptr;
}

// BadValue for a minimum below the legal keycodes, BadMatch for an empty
// range; Success for a keymap whose per-key arrays can be made.
int CheckKeycodeRange(const XkbKeymap* keymap, int badLow) {
  if (keymap->minKeyCode < XkbMinLegalKeyCode) return badLow;
  if (keymap->minKeyCode > keymap->maxKeyCode) return BadMatch;
  return Success;
}

template <typename T>
T* EnsurePart(T*& part) {
  if (!part) part = static_cast<T*>(Xcalloc(sizeof(T)));
  return part;
}

int KeyNumActions(const XkbKeymap* keymap, int key) {
  return keymap->server->keyActs[key] ? XkbKeyNumSyms(keymap, key) : 0;
}

bool KeyUsesType(const XkbKeymap* keymap, int key, int typeIndex) {
  const XkbKeySymMap& m = keymap->map->keySymMap[key];
  for (int g = 0; g < XkbNumGroups(m.groupInfo) && g < XkbNumKbdGroups; g++)
    if (m.ktIndex[g] == typeIndex) return true;
  return false;
}

void FreeKeyTypeArrays(XkbKeyType& type) {
  FreeArray(type.map);
  FreeArray(type.preserve);
  FreeArray(type.levelNames);
}

}  // namespace

// ---- Allocation -------------------------------------------------------------------------

XkbKeymap* SrvXkbAllocKeyboard() {
  auto* keymap = static_cast<XkbKeymap*>(Xcalloc(sizeof(XkbKeymap)));
  if (keymap) keymap->deviceSpec = XkbCoreKeyboardSpec;
  return keymap;
}

int SrvXkbAllocClientMap(XkbKeymap* keymap, unsigned which, unsigned numTypes) {
  if (!keymap) return BadValue;
  // A type array must at least hold the four canonical types.
  if (numTypes > 0 && (numTypes < 4 || numTypes > kMaxTypes)) return BadValue;
  if (which & (XkbKeySymsMask | XkbModifierMapMask)) {
    if (int rc = CheckKeycodeRange(keymap, BadValue); rc != Success) return rc;
  }
  XkbKeymapSymbols* map = EnsurePart(keymap->map);
  if (!map) return BadAlloc;

  if ((which & XkbKeyTypesMask) && numTypes > 0) {
    if (!map->types) map->numTypes = map->sizeTypes = 0;
    if (!GrowArray(map->types, map->sizeTypes, numTypes)) return BadAlloc;
    map->sizeTypes = static_cast<uint8_t>(std::max<unsigned>(map->sizeTypes, numTypes));
  }
  if (which & XkbKeySymsMask) {
    if (!map->syms) {
      // Room for one and a half symbols per key to start with.
      int size = (keymap->maxKeyCode - keymap->minKeyCode + 1) * 15 / 10;
      map->syms = NewArray<XkbKeySym>(size);
      if (!map->syms) return BadAlloc;
      map->sizeSyms = static_cast<uint16_t>(size);
      map->numSyms = 1;
    }
    if (!EnsurePerKeyArray(keymap, map->keySymMap)) return BadAlloc;
  }
  if ((which & XkbModifierMapMask) && !EnsurePerKeyArray(keymap, map->modmap)) return BadAlloc;
  return Success;
}

int SrvXkbAllocServerMap(XkbKeymap* keymap, unsigned which, unsigned extraActions) {
  if (!keymap) return BadMatch;
  if (which & (XkbExplicitComponentsMask | XkbKeyActionsMask | XkbKeyBehaviorsMask | XkbVirtualModMapMask)) {
    if (CheckKeycodeRange(keymap, BadMatch) != Success) return BadMatch;
  }
  XkbKeymapActions* server = EnsurePart(keymap->server);
  if (!server) return BadAlloc;

  if (which & XkbKeyActionsMask) {
    unsigned extra = std::max(extraActions, 1u);
    if (!server->acts) {
      if (extra + 1 > kMaxArrayEntries) return BadAlloc;
      server->acts = NewArray<XkbKeyAction>(extra + 1);
      if (!server->acts) return BadAlloc;
      server->numActs = 1;
      server->sizeActs = static_cast<uint16_t>(extra + 1);
    } else if (server->sizeActs - server->numActs < static_cast<long>(extra)) {
      long need = server->numActs + static_cast<long>(extra);
      if (need > kMaxArrayEntries || !GrowArray(server->acts, server->sizeActs, need)) return BadAlloc;
      server->sizeActs = static_cast<uint16_t>(need);
    }
    if (!EnsurePerKeyArray(keymap, server->keyActs)) return BadAlloc;
  }
  if ((which & XkbExplicitComponentsMask) && !EnsurePerKeyArray(keymap, server->explicitComponents)) return BadAlloc;
  if ((which & XkbKeyBehaviorsMask) && !EnsurePerKeyArray(keymap, server->behaviors)) return BadAlloc;
  if ((which & XkbVirtualModMapMask) && !EnsurePerKeyArray(keymap, server->vmodmap)) return BadAlloc;
  return Success;
}

int SrvXkbAllocControls(XkbKeymap* keymap) {
  if (!keymap) return BadMatch;
  return EnsurePart(keymap->ctrls) ? Success : BadAlloc;
}

int SrvXkbAllocIndicatorMaps(XkbKeymap* keymap) {
  if (!keymap) return BadMatch;
  return EnsurePart(keymap->indicators) ? Success : BadAlloc;
}

int SrvXkbAllocNames(XkbKeymap* keymap, unsigned which, int numRadioGroups, int numKeyAliases) {
  if (!keymap) return BadMatch;
  if ((which & XkbKeyAliasesMask) && numKeyAliases > 0xff) return BadValue;
  if ((which & XkbRGNamesMask) && numRadioGroups > 0xffff) return BadValue;
  if (which & XkbKeyNamesMask) {
    if (CheckKeycodeRange(keymap, BadValue) != Success) return BadValue;
  }
  XkbKeymapNames* names = EnsurePart(keymap->names);
  if (!names) return BadAlloc;

  if ((which & XkbKTLevelNamesMask) && keymap->map && keymap->map->types) {
    for (int i = 0; i < keymap->map->numTypes; i++) {
      XkbKeyType& type = keymap->map->types[i];
      if (!type.levelNames && type.numLevels > 0) {
        type.levelNames = NewArray<XkbAtom>(type.numLevels);
        if (!type.levelNames) return BadAlloc;
      }
    }
  }
  if ((which & XkbKeyNamesMask) && !EnsurePerKeyArray(keymap, names->keys)) return BadAlloc;
  if ((which & XkbKeyAliasesMask) && numKeyAliases > 0) {
    if (!GrowArray(names->keyAliases, names->numKeyAliases, numKeyAliases)) return BadAlloc;
    names->numKeyAliases = static_cast<uint8_t>(numKeyAliases);
  }
  if ((which & XkbRGNamesMask) && numRadioGroups > 0) {
    if (!GrowArray(names->radioGroups, names->numRGs, numRadioGroups)) return BadAlloc;
    names->numRGs = static_cast<uint16_t>(numRadioGroups);
  }
  return Success;
}

int SrvXkbAllocCompatMap(XkbKeymap* keymap, unsigned /*which*/, unsigned numInterpretations) {
  if (!keymap) return BadMatch;
  if (numInterpretations > kMaxArrayEntries) return BadValue;
  XkbKeymapCompat* compat = EnsurePart(keymap->compat);
  if (!compat) return BadAlloc;
  if (!compat->symInterpret) compat->numSI = compat->sizeSI = 0;
  if (numInterpretations > compat->sizeSI) {
    if (!GrowArray(compat->symInterpret, compat->sizeSI, numInterpretations)) return BadAlloc;
    compat->sizeSI = static_cast<uint16_t>(numInterpretations);
  }
  return Success;
}

// ---- Growth and repacking ---------------------------------------------------------------

XkbKeySym* SrvXkbResizeKeySyms(XkbKeymap* keymap, int key, int needed) {
  if (!keymap || !keymap->map || !keymap->map->keySymMap || !keymap->map->syms) return nullptr;
  if (!XkbKeycodeInRange(keymap, key) || needed < 0 || needed > kMaxArrayEntries) return nullptr;
  XkbKeymapSymbols* map = keymap->map;
  if (needed == 0) {
    map->keySymMap[key].offset = 0;
    return map->syms;
  }
  int old = XkbKeyNumSyms(keymap, key);
  if (old >= needed) return XkbKeySymsPtr(keymap, key);

  if (map->sizeSyms - map->numSyms >= needed) {
    // Room at the end of the used part: move the key's symbols there.
    XkbKeySym* slot = &map->syms[map->numSyms];
    std::memmove(slot, XkbKeySymsPtr(keymap, key), old * sizeof(XkbKeySym));
    std::memset(slot + old, 0, (needed - old) * sizeof(XkbKeySym));
    map->keySymMap[key].offset = map->numSyms;
    map->numSyms = static_cast<uint16_t>(map->numSyms + needed);
    return slot;
  }

  // Rebuild the array key by key, packed, with the key given its new room.
  long total = 1;
  for (int k = keymap->minKeyCode; k <= keymap->maxKeyCode; k++) total += k == key ? needed : XkbKeyNumSyms(keymap, k);
  long size = std::max<long>(map->sizeSyms + std::max(needed, 32), total);
  if (size > kMaxArrayEntries) size = kMaxArrayEntries;
  if (total > size) return nullptr;
  XkbKeySym* syms = NewArray<XkbKeySym>(size);
  if (!syms) return nullptr;
  int used = 1;
  for (int k = keymap->minKeyCode; k <= keymap->maxKeyCode; k++) {
    int copy = XkbKeyNumSyms(keymap, k);
    int count = k == key ? needed : copy;
    if (count == 0) continue;
    std::memcpy(&syms[used], XkbKeySymsPtr(keymap, k), copy * sizeof(XkbKeySym));
    map->keySymMap[k].offset = static_cast<uint16_t>(used);
    used += count;
  }
  Xfree(map->syms);
  map->syms = syms;
  map->sizeSyms = static_cast<uint16_t>(size);
  map->numSyms = static_cast<uint16_t>(used);
  return XkbKeySymsPtr(keymap, key);
}

XkbKeyAction* SrvXkbResizeKeyActions(XkbKeymap* keymap, int key, int needed) {
  if (!keymap || !keymap->server || !keymap->server->keyActs || !keymap->server->acts || !keymap->map ||
      !keymap->map->keySymMap)
    return nullptr;
  if (!XkbKeycodeInRange(keymap, key) || needed < 0 || needed > kMaxArrayEntries) return nullptr;
  XkbKeymapActions* server = keymap->server;
  if (needed == 0) {
    server->keyActs[key] = 0;
    return nullptr;
  }
  int old = KeyNumActions(keymap, key);
  if (server->keyActs[key] && old >= needed) return XkbKeyActionsPtr(keymap, key);

  if (server->sizeActs - server->numActs >= needed) {
    // A fresh slot at the end of the used part; the key's actions come
    // along, as they do when the array is rebuilt.
    XkbKeyAction* slot = &server->acts[server->numActs];
    if (old > 0) std::memmove(slot, XkbKeyActionsPtr(keymap, key), old * sizeof(XkbKeyAction));
    std::memset(static_cast<void*>(slot + old), 0, (needed - old) * sizeof(XkbKeyAction));
    server->keyActs[key] = server->numActs;
    server->numActs = static_cast<uint16_t>(server->numActs + needed);
    return slot;
  }

  long total = 1;
  for (int k = keymap->minKeyCode; k <= keymap->maxKeyCode; k++) total += k == key ? needed : KeyNumActions(keymap, k);
  long size = std::max<long>(server->numActs + needed, total) + 8;
  if (size > kMaxArrayEntries) size = kMaxArrayEntries;
  if (total > size) return nullptr;
  XkbKeyAction* acts = NewArray<XkbKeyAction>(size);
  if (!acts) return nullptr;
  int used = 1;
  for (int k = keymap->minKeyCode; k <= keymap->maxKeyCode; k++) {
    if (!server->keyActs[k] && k != key) continue;
    int copy = KeyNumActions(keymap, k);
    int count = k == key ? needed : copy;
    std::memcpy(&acts[used], XkbKeyActionsPtr(keymap, k), copy * sizeof(XkbKeyAction));
    server->keyActs[k] = static_cast<uint16_t>(used);
    used += count;
  }
  Xfree(server->acts);
  server->acts = acts;
  server->sizeActs = static_cast<uint16_t>(size);
  server->numActs = static_cast<uint16_t>(used);
  return XkbKeyActionsPtr(keymap, key);
}

namespace {

// Lays a key's actions out for a new width, each group's actions at the
// start of its new group; the free tail of the action array must hold them.
void RelayKeyActions(XkbKeymap* keymap, int key, int width) {
  int groups = std::min(XkbKeyNumGroups(keymap, key), XkbNumKbdGroups);
  int oldWidth = XkbKeyGroupsWidth(keymap, key);
  XkbKeyAction old[XkbMaxSymsPerKey];
  std::copy_n(XkbKeyActionsPtr(keymap, key), groups * oldWidth, old);
  XkbKeyAction* acts = SrvXkbResizeKeyActions(keymap, key, groups * width);
  if (!acts) return;
  std::fill_n(acts, groups * width, XkbKeyAction{});
  for (int g = 0; g < groups; g++) std::copy_n(&old[g * oldWidth], oldWidth, &acts[g * width]);
}

// Rebuilds the keysym array so that every key using the type (in a group
// it has) and narrower than levels gets width levels, each group's symbols
// (and actions) at the start of its new group and nothing after them.
bool RelayKeysForType(XkbKeymap* keymap, int typeIndex, int levels) {
  XkbKeymapSymbols* map = keymap->map;
  auto relaid = [&](int key) { return KeyUsesType(keymap, key, typeIndex) && XkbKeyGroupsWidth(keymap, key) < levels; };
  long total = 1;
  bool any = false;
  for (int key = keymap->minKeyCode; key <= keymap->maxKeyCode; key++) {
    bool grow = relaid(key);
    any |= grow;
    total += grow ? XkbKeyNumGroups(keymap, key) * levels : XkbKeyNumSyms(keymap, key);
  }
  if (!any) return true;
  long size = std::min<long>(total * 12 / 10, kMaxArrayEntries);
  if (total > size) return false;
  XkbKeySym* syms = NewArray<XkbKeySym>(size);
  if (!syms) return false;

  // The actions of the re-laid keys get room at the end of the action
  // array first, so that nothing changes unless everything can.
  const XkbKeymapActions* server = keymap->server;
  auto hasActions = [&](int key) { return server && server->acts && server->keyActs && server->keyActs[key]; };
  long extraActions = 0;
  for (int key = keymap->minKeyCode; key <= keymap->maxKeyCode; key++) {
    if (relaid(key) && hasActions(key))
      extraActions += std::min(XkbKeyNumGroups(keymap, key), XkbNumKbdGroups) * levels;
  }
  if (extraActions > 0 &&
      (extraActions > kMaxArrayEntries ||
       SrvXkbAllocServerMap(keymap, XkbKeyActionsMask, static_cast<unsigned>(extraActions)) != Success)) {
    Xfree(syms);
    return false;
  }
  for (int key = keymap->minKeyCode; key <= keymap->maxKeyCode; key++) {
    if (relaid(key) && hasActions(key)) RelayKeyActions(keymap, key, levels);
  }

  int used = 1;
  for (int key = keymap->minKeyCode; key <= keymap->maxKeyCode; key++) {
    XkbKeySymMap& m = map->keySymMap[key];
    const XkbKeySym* old = XkbKeySymsPtr(keymap, key);
    int groups = XkbNumGroups(m.groupInfo);
    if (relaid(key)) {
      for (int g = 0; g < groups; g++)
        std::memcpy(&syms[used + g * levels], &old[g * m.width], m.width * sizeof(XkbKeySym));
      m.width = static_cast<uint8_t>(levels);
    } else {
      std::memcpy(&syms[used], old, XkbKeyNumSyms(keymap, key) * sizeof(XkbKeySym));
    }
    m.offset = static_cast<uint16_t>(used);
    used += XkbKeyNumSyms(keymap, key);
  }
  Xfree(map->syms);
  map->syms = syms;
  map->sizeSyms = static_cast<uint16_t>(size);
  map->numSyms = static_cast<uint16_t>(used);
  return true;
}

}  // namespace

int SrvXkbResizeKeyType(XkbKeymap* keymap, int typeIndex, int mapCount, bool wantPreserve, int numLevels) {
  if (!keymap || !keymap->map || !keymap->map->types) return BadValue;
  XkbKeymapSymbols* map = keymap->map;
  if (typeIndex < 0 || typeIndex >= map->numTypes || mapCount < 0 || mapCount > 0xff || numLevels < 1 ||
      numLevels > 0xff)
    return BadValue;
  // The canonical types keep their level counts.
  if ((typeIndex == XkbOneLevelIndex && numLevels != 1) ||
      (typeIndex >= XkbTwoLevelIndex && typeIndex <= XkbKeypadIndex && numLevels != 2))
    return BadMatch;

  XkbKeyType& type = map->types[typeIndex];
  if (mapCount == 0) {
    FreeArray(type.map);
    FreeArray(type.preserve);
  } else {
    if (!GrowArray(type.map, type.mapCount, mapCount)) return BadAlloc;
    if (!wantPreserve) {
      FreeArray(type.preserve);
    } else if (!GrowArray(type.preserve, type.mapCount, mapCount)) {
      return BadAlloc;
    }
  }
  type.mapCount = static_cast<uint8_t>(mapCount);
  if (!GrowArray(type.levelNames, type.numLevels, numLevels)) return BadAlloc;

  int oldLevels = type.numLevels;
  if (map->keySymMap && map->syms) {
    if (numLevels > oldLevels && !RelayKeysForType(keymap, typeIndex, numLevels)) return BadAlloc;
    // What lies beyond the type's levels in the groups that use it is no
    // longer the type's: clear it.
    int firstClear = std::min(oldLevels, numLevels);
    for (int key = keymap->minKeyCode; key <= keymap->maxKeyCode; key++) {
      const XkbKeySymMap& m = map->keySymMap[key];
      XkbKeySym* syms = XkbKeySymsPtr(keymap, key);
      for (int g = 0; g < XkbNumGroups(m.groupInfo) && g < XkbNumKbdGroups; g++) {
        if (m.ktIndex[g] == typeIndex && m.width > firstClear)
          std::memset(&syms[g * m.width + firstClear], 0, (m.width - firstClear) * sizeof(XkbKeySym));
      }
    }
  }
  type.numLevels = static_cast<uint8_t>(numLevels);
  return Success;
}

namespace {

// Calls f on every per-key array of the keymap until one call fails.
template <typename F>
bool ForEachPerKeyArray(XkbKeymap* keymap, F&& f) {
  bool ok = true;
  if (XkbKeymapSymbols* map = keymap->map) ok = f(map->keySymMap) && f(map->modmap);
  if (XkbKeymapActions* server = keymap->server; ok && server)
    ok = f(server->behaviors) && f(server->keyActs) && f(server->vmodmap) && f(server->explicitComponents);
  if (ok && keymap->names) ok = f(keymap->names->keys);
  return ok;
}

// Records keys first..last (when any) as changed in one component.
template <typename Changed>
void RecordKeys(Changed& changed, unsigned flag, uint8_t& first, uint8_t& count, int from, int to) {
  if (from > to) return;
  if (!(changed & flag)) count = 0;
  changed = static_cast<Changed>(changed | flag);
  XkbWidenKeyRange(first, count, from);
  XkbWidenKeyRange(first, count, to);
}

}  // namespace

int SrvXkbChangeKeycodeRange(XkbKeymap* keymap, int minKey, int maxKey, XkbChanges* changes) {
  if (!keymap || minKey < XkbMinLegalKeyCode || maxKey > XkbMaxLegalKeyCode) return BadValue;
  if (minKey > maxKey) return BadMatch;
  // A keymap without keys yet takes the range as it is.
  bool empty = !XkbValidKeycodeRange(keymap);
  int oldMin = empty ? minKey : keymap->minKeyCode;
  int oldMax = empty ? minKey - 1 : keymap->maxKeyCode;
  int newMin = std::min(minKey, oldMin);
  int newMax = std::max(maxKey, oldMax);
  if (newMin == oldMin && newMax == oldMax) return Success;

  // Every array grows before anything else changes, so a failure leaves the
  // keymap as it was (some arrays merely larger).
  int arrayMax = keymap->maxKeyCode;
  bool grown = ForEachPerKeyArray(keymap, [&](auto*& array) {
    return !array || newMax <= arrayMax || GrowArray(array, arrayMax + 1, newMax + 1);
  });
  if (!grown) return BadAlloc;
  // The keys that come into the range start with nothing.
  ForEachPerKeyArray(keymap, [&](auto*& array) {
    using T = std::remove_reference_t<decltype(*array)>;
    if (!array) return true;
    std::memset(static_cast<void*>(&array[newMin]), 0, (oldMin - newMin) * sizeof(T));
    std::memset(static_cast<void*>(&array[oldMax + 1]), 0, (newMax - oldMax) * sizeof(T));
    return true;
  });

  if (changes) {
    XkbMapChanges& m = changes->map;
    auto record = [&](const void* array, auto& changed, unsigned flag, uint8_t& first, uint8_t& count) {
      if (!array) return;
      RecordKeys(changed, flag, first, count, newMin, oldMin - 1);
      RecordKeys(changed, flag, first, count, oldMax + 1, newMax);
    };
    if (newMin < oldMin || empty) m.minKeyCode = static_cast<KeyCode>(newMin);
    if (newMax > oldMax) m.maxKeyCode = static_cast<KeyCode>(newMax);
    if (XkbKeymapSymbols* map = keymap->map) {
      record(map->keySymMap, m.changed, XkbKeySymsMask, m.firstKeySym, m.nKeySyms);
      record(map->modmap, m.changed, XkbModifierMapMask, m.firstModMapKey, m.nModMapKeys);
    }
    if (XkbKeymapActions* server = keymap->server) {
      record(server->behaviors, m.changed, XkbKeyBehaviorsMask, m.firstKeyBehavior, m.nKeyBehaviors);
      record(server->keyActs, m.changed, XkbKeyActionsMask, m.firstKeyAct, m.nKeyActs);
      record(server->vmodmap, m.changed, XkbVirtualModMapMask, m.firstVModMapKey, m.nVModMapKeys);
      record(server->explicitComponents, m.changed, XkbExplicitComponentsMask, m.firstKeyExplicit, m.nKeyExplicit);
    }
    if (XkbKeymapNames* names = keymap->names)
      record(names->keys, changes->names.changed, XkbKeyNamesMask, changes->names.firstKey, changes->names.nKeys);
  }
  keymap->minKeyCode = static_cast<KeyCode>(newMin);
  keymap->maxKeyCode = static_cast<KeyCode>(newMax);
  return Success;
}

XkbKeyType* SrvXkbAddKeyType(XkbKeymap* keymap, XkbAtom name, int mapCount, bool wantPreserve, int numLevels) {
  if (!keymap || numLevels < 1 || numLevels > 0xff || mapCount < 0 || mapCount > 0xff) return nullptr;
  auto numTypes = [&] { return keymap->map && keymap->map->types ? int{keymap->map->numTypes} : 0; };
  // A type of that name already there is resized.
  auto resizeNamed = [&](XkbKeyType** found) {
    for (int i = 0; i < numTypes(); i++) {
      if (keymap->map->types[i].name != name) continue;
      bool ok = SrvXkbResizeKeyType(keymap, i, mapCount, wantPreserve, numLevels) == Success;
      *found = ok ? &keymap->map->types[i] : nullptr;
      return true;
    }
    return false;
  };
  XkbKeyType* found = nullptr;
  if (resizeNamed(&found)) return found;
  if (numTypes() < 4) {
    // The canonical types come first; they have no names, so a type named
    // None is one of them.
    unsigned missing = 0;
    for (int i = numTypes(); i < 4; i++) missing |= 1u << i;
    if (SrvXkbInitCanonicalKeyTypes(keymap, missing, XkbNoModifier) != Success) return nullptr;
    if (resizeNamed(&found)) return found;
  }
  XkbKeymapSymbols* map = keymap->map;
  if (map->numTypes >= kMaxTypes) return nullptr;
  if (map->numTypes >= map->sizeTypes && SrvXkbAllocClientMap(keymap, XkbKeyTypesMask, map->numTypes + 1) != Success)
    return nullptr;
  XkbKeyType type{};
  type.name = name;
  type.numLevels = static_cast<uint8_t>(numLevels);
  type.mapCount = static_cast<uint8_t>(mapCount);
  if (mapCount > 0) {
    type.map = NewArray<XkbKeyTypeEntry>(mapCount);
    if (wantPreserve) type.preserve = NewArray<XkbModDef>(mapCount);
    if (!type.map || (wantPreserve && !type.preserve)) {
      FreeKeyTypeArrays(type);
      return nullptr;
    }
  }
  map->types[map->numTypes] = type;
  return &map->types[map->numTypes++];
}

// ---- Copying ----------------------------------------------------------------------------

int SrvXkbCopyKeyType(const XkbKeyType* from, XkbKeyType* to) {
  if (!from || !to) return BadMatch;
  if (from == to) return Success;
  FreeKeyTypeArrays(*to);
  *to = *from;
  to->map = nullptr;
  to->preserve = nullptr;
  to->levelNames = nullptr;
  auto duplicate = [](auto* source, int count, auto*& target) {
    if (!source || count <= 0) return true;
    target = NewArray<std::remove_const_t<std::remove_pointer_t<decltype(source)>>>(count);
    if (target) std::memcpy(static_cast<void*>(target), source, count * sizeof(*source));
    return target != nullptr;
  };
  if (duplicate(from->map, from->mapCount, to->map) && duplicate(from->preserve, from->mapCount, to->preserve) &&
      duplicate(from->levelNames, from->numLevels, to->levelNames))
    return Success;
  FreeKeyTypeArrays(*to);
  return BadAlloc;
}

int SrvXkbCopyKeyTypes(const XkbKeyType* from, XkbKeyType* to, int count) {
  if (!from || !to || count < 0) return BadMatch;
  for (int i = 0; i < count; i++) {
    if (int rc = SrvXkbCopyKeyType(&from[i], &to[i]); rc != Success) return rc;
  }
  return Success;
}

// ---- Freeing ----------------------------------------------------------------------------

void SrvXkbFreeClientMap(XkbKeymap* keymap, unsigned which, bool freeAll) {
  if (!keymap || !keymap->map) return;
  if (freeAll) which = XkbAllClientInfoMask;
  XkbKeymapSymbols* map = keymap->map;
  if (which & XkbKeyTypesMask) {
    if (map->types) {
      for (int i = 0; i < map->numTypes; i++) FreeKeyTypeArrays(map->types[i]);
    }
    FreeArray(map->types);
    map->numTypes = map->sizeTypes = 0;
  }
  if (which & XkbKeySymsMask) {
    FreeArray(map->keySymMap);
    FreeArray(map->syms);
    map->numSyms = map->sizeSyms = 0;
  }
  if (which & XkbModifierMapMask) FreeArray(map->modmap);
  if (freeAll) FreeArray(keymap->map);
}

void SrvXkbFreeServerMap(XkbKeymap* keymap, unsigned which, bool freeAll) {
  if (!keymap || !keymap->server) return;
  if (freeAll) which = XkbAllServerInfoMask;
  XkbKeymapActions* server = keymap->server;
  if (which & XkbExplicitComponentsMask) FreeArray(server->explicitComponents);
  if (which & XkbKeyActionsMask) {
    FreeArray(server->keyActs);
    FreeArray(server->acts);
    server->numActs = server->sizeActs = 0;
  }
  if (which & XkbKeyBehaviorsMask) FreeArray(server->behaviors);
  if (which & XkbVirtualModMapMask) FreeArray(server->vmodmap);
  if (freeAll) FreeArray(keymap->server);
}

void SrvXkbFreeCompatMap(XkbKeymap* keymap, unsigned which, bool freeAll) {
  if (!keymap || !keymap->compat) return;
  if (freeAll) which = XkbAllCompatMask;
  XkbKeymapCompat* compat = keymap->compat;
  if (which & XkbGroupCompatMask) std::memset(compat->groups, 0, sizeof(compat->groups));
  if (which & XkbSymInterpMask) {
    FreeArray(compat->symInterpret);
    compat->numSI = compat->sizeSI = 0;
  }
  if (freeAll) FreeArray(keymap->compat);
}

void SrvXkbFreeNames(XkbKeymap* keymap, unsigned which, bool freeAll) {
  if (!keymap || !keymap->names) return;
  if (freeAll) which = XkbAllNamesMask;
  XkbKeymapNames* names = keymap->names;
  if ((which & XkbKTLevelNamesMask) && keymap->map && keymap->map->types) {
    for (int i = 0; i < keymap->map->numTypes; i++) FreeArray(keymap->map->types[i].levelNames);
  }
  if (which & XkbKeyNamesMask) FreeArray(names->keys);
  if (which & XkbKeyAliasesMask) {
    FreeArray(names->keyAliases);
    names->numKeyAliases = 0;
  }
  if (which & XkbRGNamesMask) {
    FreeArray(names->radioGroups);
    names->numRGs = 0;
  }
  if (freeAll) FreeArray(keymap->names);
}

void SrvXkbFreeIndicatorMaps(XkbKeymap* keymap) {
  if (keymap) FreeArray(keymap->indicators);
}

void SrvXkbFreeControls(XkbKeymap* keymap, unsigned /*which*/, bool freeAll) {
  if (keymap && freeAll) FreeArray(keymap->ctrls);
}

void SrvXkbFreeKeyboard(XkbKeymap* keymap, unsigned which, bool freeAll) {
  if (!keymap) return;
  if (freeAll) which = XkbAllComponentsMask;
  if (which & XkbClientMapMask) SrvXkbFreeClientMap(keymap, XkbAllClientInfoMask, true);
  if (which & XkbServerMapMask) SrvXkbFreeServerMap(keymap, XkbAllServerInfoMask, true);
  if (which & XkbCompatMapMask) SrvXkbFreeCompatMap(keymap, XkbAllCompatMask, true);
  if (which & XkbIndicatorMapMask) SrvXkbFreeIndicatorMaps(keymap);
  if (which & XkbNamesMask) SrvXkbFreeNames(keymap, XkbAllNamesMask, true);
  if (which & XkbGeometryMask) {
    SrvXkbFreeGeometry(keymap->geom, 0x3f, true);
    keymap->geom = nullptr;
  }
  if (which & XkbControlsMask) SrvXkbFreeControls(keymap, 0xffffffff, true);
  if (freeAll) Xfree(keymap);
}

// ---- Extension device descriptions ------------------------------------------------------

namespace {

constexpr unsigned kButtonActions = 0x2, kIndicatorNames = 0x4, kIndicatorMaps = 0x8;
constexpr unsigned kDefaultClass = 0x300, kDefaultId = 0x400;

}  // namespace

XkbDeviceDescription* SrvXkbAllocDeviceInfo(unsigned deviceSpec, unsigned numButtons, unsigned szLeds) {
  if (numButtons > 0xff || szLeds > 0xffff) return nullptr;
  auto* device = static_cast<XkbDeviceDescription*>(Xcalloc(sizeof(XkbDeviceDescription)));
  if (!device) return nullptr;
  device->deviceSpec = static_cast<uint16_t>(deviceSpec);
  device->dfltKbdFb = device->dfltLedFb = XkbXINone;
  device->buttonActions = NewArray<XkbKeyAction>(numButtons);
  device->leds = NewArray<XkbDeviceLedDescription>(szLeds);
  if ((numButtons > 0 && !device->buttonActions) || (szLeds > 0 && !device->leds)) {
    SrvXkbFreeDeviceInfo(device, 0, true);
    return nullptr;
  }
  device->numButtons = static_cast<uint16_t>(numButtons);
  device->szLeds = static_cast<uint16_t>(szLeds);
  return device;
}

void SrvXkbFreeDeviceInfo(XkbDeviceDescription* device, unsigned which, bool freeAll) {
  if (!device) return;
  if (freeAll) {
    which = XkbXI_AllDeviceFeaturesMask;
    FreeArray(device->name);
  }
  if (which & kButtonActions) {
    FreeArray(device->buttonActions);
    device->numButtons = 0;
  }
  if ((which & XkbXI_IndicatorsMask) == XkbXI_IndicatorsMask) {
    FreeArray(device->leds);
    device->szLeds = device->numLeds = 0;
  } else {
    for (int i = 0; device->leds && i < device->numLeds; i++) {
      XkbDeviceLedDescription& led = device->leds[i];
      if (which & kIndicatorMaps) std::memset(led.maps, 0, sizeof(led.maps));
      if (which & kIndicatorNames) std::memset(led.names, 0, sizeof(led.names));
    }
  }
  if (freeAll) Xfree(device);
}

int SrvXkbResizeDeviceButtonActions(XkbDeviceDescription* device, unsigned numButtons) {
  if (!device || numButtons > 0xff) return BadValue;
  if (numButtons == 0) {
    FreeArray(device->buttonActions);
    device->numButtons = 0;
    return Success;
  }
  if (device->buttonActions && numButtons == device->numButtons) return Success;
  if (!GrowArray(device->buttonActions, device->numButtons, numButtons)) return BadAlloc;
  device->numButtons = static_cast<uint16_t>(numButtons);
  return Success;
}

XkbDeviceLedDescription* SrvXkbAddDeviceLedInfo(XkbDeviceDescription* device, unsigned ledClass, unsigned ledId) {
  auto single = [](unsigned value, unsigned dflt) { return value <= 0xff || value == dflt; };
  if (!device || !single(ledClass, kDefaultClass) || !single(ledId, kDefaultId)) return nullptr;
  for (int i = 0; device->leds && i < device->numLeds; i++) {
    if (device->leds[i].ledClass == ledClass && device->leds[i].ledId == ledId) return &device->leds[i];
  }
  if (!device->leds) device->numLeds = device->szLeds = 0;
  if (device->numLeds >= device->szLeds) {
    // The array doubles; spare entries name no feedback.
    long size = device->szLeds > 0 ? device->szLeds * 2L : 1;
    if (size > 0xffff || !GrowArray(device->leds, device->szLeds, size)) return nullptr;
    for (long i = device->szLeds; i < size; i++) device->leds[i].ledClass = device->leds[i].ledId = XkbXINone;
    device->szLeds = static_cast<uint16_t>(size);
  }
  XkbDeviceLedDescription& led = device->leds[device->numLeds++];
  led = XkbDeviceLedDescription{};
  led.ledClass = static_cast<uint16_t>(ledClass);
  led.ledId = static_cast<uint16_t>(ledId);
  return &led;
}
