// The keymap's allocate, grow, copy and free family: the parts each
// allocation makes, the counts it refuses, the repacking of the symbol and
// action arrays (checked against a model of every key's contents), key type
// re-layout and keycode range changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "extensions/input/xkb/xkbchanges.h"
#include "extensions/input/xkb/xkbcompat.h"
#include "extensions/input/xkb/xkbkeymap.h"
#include "os/os.h"

namespace hwtest {
namespace {

struct KeymapDeleter {
  void operator()(XkbKeymap* k) const { SrvXkbFreeKeyboard(k, 0, true); }
};
using KeymapPtr = std::unique_ptr<XkbKeymap, KeymapDeleter>;

KeymapPtr NewKeymap(int minKey, int maxKey) {
  KeymapPtr k(SrvXkbAllocKeyboard());
  if (k) {
    k->minKeyCode = static_cast<KeyCode>(minKey);
    k->maxKeyCode = static_cast<KeyCode>(maxKey);
  }
  return k;
}

constexpr uint8_t kLockMask = 0x02;

bool RefuseAll(long) { return true; }

struct RefuseAllocations {
  RefuseAllocations() { SetAllocFailHookForTesting(RefuseAll); }
  ~RefuseAllocations() { SetAllocFailHookForTesting(nullptr); }
};

// Gives a key one group of the given width (what the symbol and action
// counts of a key follow).
void SetKeyWidth(XkbKeymap* k, int key, int width) {
  k->map->keySymMap[key].groupInfo = XkbSetGroupInfo(width ? 1 : 0, 0, 0);
  k->map->keySymMap[key].width = static_cast<uint8_t>(width);
}

// ---- A new keymap and its parts ---------------------------------------------------------

TEST(XkbKeymapAlloc, NewKeymapHasNoParts) {
  KeymapPtr k(SrvXkbAllocKeyboard());
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->deviceSpec, XkbCoreKeyboardSpec);
  EXPECT_EQ(k->minKeyCode, 0);
  EXPECT_EQ(k->maxKeyCode, 0);
  EXPECT_EQ(k->ctrls, nullptr);
  EXPECT_EQ(k->server, nullptr);
  EXPECT_EQ(k->map, nullptr);
  EXPECT_EQ(k->indicators, nullptr);
  EXPECT_EQ(k->names, nullptr);
  EXPECT_EQ(k->compat, nullptr);
  EXPECT_EQ(k->geom, nullptr);
  // Freeing everything of a keymap without parts frees only the record
  // (the sanitizer checks nothing leaks or is freed twice).
}

TEST(XkbKeymapAlloc, ClientMapSymbolsStartWithRoomForOneAndAHalfPerKey) {
  KeymapPtr k = NewKeymap(8, 255);
  ASSERT_EQ(SrvXkbAllocClientMap(k.get(), XkbKeyTypesMask | XkbKeySymsMask, 0), Success);
  ASSERT_NE(k->map, nullptr);
  EXPECT_EQ(k->map->sizeSyms, 372);
  EXPECT_EQ(k->map->numSyms, 1);
  EXPECT_EQ(k->map->syms[0], 0u);
  EXPECT_NE(k->map->keySymMap, nullptr);
  EXPECT_EQ(k->map->types, nullptr);
  EXPECT_EQ(k->map->modmap, nullptr);
  ASSERT_EQ(SrvXkbAllocClientMap(k.get(), XkbModifierMapMask, 0), Success);
  EXPECT_NE(k->map->modmap, nullptr);
  EXPECT_EQ(k->map->modmap[255], 0);
}

TEST(XkbKeymapAlloc, ClientMapRefusals) {
  struct Case {
    int minKey, maxKey;
    unsigned which, types;
    int want;
  } cases[] = {
      {8, 255, XkbKeyTypesMask, 1, BadValue},   {8, 255, XkbKeyTypesMask, 2, BadValue},
      {8, 255, XkbKeyTypesMask, 3, BadValue},   {8, 255, XkbKeyTypesMask, 256, BadValue},
      {8, 255, XkbKeyTypesMask, 4, Success},    {8, 255, XkbKeyTypesMask, 255, Success},
      {0, 0, XkbKeySymsMask, 0, BadValue},      {7, 20, XkbModifierMapMask, 0, BadValue},
      {20, 10, XkbKeySymsMask, 0, BadMatch},    {20, 10, XkbModifierMapMask, 0, BadMatch},
      {20, 10, XkbKeyTypesMask, 4, Success},
  };
  for (const Case& c : cases) {
    KeymapPtr k = NewKeymap(c.minKey, c.maxKey);
    EXPECT_EQ(SrvXkbAllocClientMap(k.get(), c.which, c.types), c.want)
        << c.minKey << "-" << c.maxKey << " which " << c.which << " types " << c.types;
  }
  EXPECT_EQ(SrvXkbAllocClientMap(nullptr, XkbKeyTypesMask, 4), BadValue);
}

TEST(XkbKeymapAlloc, KeyTypeArrayGrowsWithNewTypesZeroed) {
  KeymapPtr k = NewKeymap(8, 15);
  ASSERT_EQ(SrvXkbAllocClientMap(k.get(), XkbKeyTypesMask, 4), Success);
  EXPECT_EQ(k->map->sizeTypes, 4);
  EXPECT_EQ(k->map->numTypes, 0);
  k->map->numTypes = 4;
  k->map->types[3].numLevels = 2;
  XkbKeyType* before = k->map->types;
  ASSERT_EQ(SrvXkbAllocClientMap(k.get(), XkbKeyTypesMask, 0), Success);  // 0 types: left alone
  EXPECT_EQ(k->map->types, before);
  ASSERT_EQ(SrvXkbAllocClientMap(k.get(), XkbKeyTypesMask, 6), Success);
  EXPECT_EQ(k->map->sizeTypes, 6);
  EXPECT_EQ(k->map->numTypes, 4);
  EXPECT_EQ(k->map->types[3].numLevels, 2);
  XkbKeyType zero{};
  EXPECT_EQ(std::memcmp(&k->map->types[5], &zero, sizeof zero), 0);
  ASSERT_EQ(SrvXkbAllocClientMap(k.get(), XkbKeyTypesMask, 5), Success);  // smaller: no change
  EXPECT_EQ(k->map->sizeTypes, 6);
}

TEST(XkbKeymapAlloc, ServerMapActionRoom) {
  struct Case {
    int count, size;  // before (0, 0: no array yet)
    unsigned extra;
    int wantCount, wantSize;
  } cases[] = {
      {0, 0, 0, 1, 2}, {0, 0, 1, 1, 2}, {0, 0, 10, 1, 11},
      {5, 6, 4, 5, 9}, {5, 9, 4, 5, 9}, {5, 9, 0, 5, 9},
  };
  for (const Case& c : cases) {
    KeymapPtr k = NewKeymap(8, 15);
    if (c.size > 0) {
      ASSERT_EQ(SrvXkbAllocServerMap(k.get(), XkbKeyActionsMask, c.size - 1), Success);
      k->server->numActs = static_cast<uint16_t>(c.count);
      k->server->acts[c.count - 1].type = XkbSA_LockMods;
    }
    ASSERT_EQ(SrvXkbAllocServerMap(k.get(), XkbKeyActionsMask, c.extra), Success);
    EXPECT_EQ(k->server->numActs, c.wantCount) << c.count << "/" << c.size << " + " << c.extra;
    EXPECT_EQ(k->server->sizeActs, c.wantSize) << c.count << "/" << c.size << " + " << c.extra;
    EXPECT_EQ(k->server->acts[0].type, XkbSA_NoAction);
    for (int i = c.wantCount; i < c.wantSize; i++) EXPECT_EQ(k->server->acts[i].type, XkbSA_NoAction) << i;
    if (c.count > 0) {
      EXPECT_EQ(k->server->acts[c.count - 1].type, XkbSA_LockMods);
    }
    EXPECT_NE(k->server->keyActs, nullptr);
  }
}

TEST(XkbKeymapAlloc, ServerMapArraysAndRefusals) {
  KeymapPtr k = NewKeymap(8, 15);
  ASSERT_EQ(SrvXkbAllocServerMap(k.get(), 0, 0), Success);
  for (uint8_t v : k->server->vmods) EXPECT_EQ(v, 0);
  EXPECT_EQ(k->server->acts, nullptr);
  ASSERT_EQ(SrvXkbAllocServerMap(k.get(), XkbAllServerInfoMask, 0), Success);
  EXPECT_NE(k->server->explicitComponents, nullptr);
  EXPECT_NE(k->server->behaviors, nullptr);
  EXPECT_NE(k->server->vmodmap, nullptr);
  EXPECT_NE(k->server->keyActs, nullptr);
  EXPECT_EQ(k->server->vmodmap[15], 0);

  EXPECT_EQ(SrvXkbAllocServerMap(nullptr, XkbKeyActionsMask, 1), BadMatch);
  for (unsigned which : {XkbExplicitComponentsMask, XkbKeyActionsMask, XkbKeyBehaviorsMask, XkbVirtualModMapMask}) {
    KeymapPtr empty = NewKeymap(0, 0);
    EXPECT_EQ(SrvXkbAllocServerMap(empty.get(), which, 1), BadMatch) << which;
    KeymapPtr reversed = NewKeymap(30, 20);
    EXPECT_EQ(SrvXkbAllocServerMap(reversed.get(), which, 1), BadMatch) << which;
  }
  // The action count is 16 bits: a request past it fails instead of
  // wrapping the size.
  KeymapPtr big = NewKeymap(8, 15);
  EXPECT_EQ(SrvXkbAllocServerMap(big.get(), XkbKeyActionsMask, 0xffff), BadAlloc);
  ASSERT_EQ(SrvXkbAllocServerMap(big.get(), XkbKeyActionsMask, 0xfffe), Success);
  EXPECT_EQ(big->server->sizeActs, 0xffff);
  EXPECT_EQ(SrvXkbAllocServerMap(big.get(), XkbKeyActionsMask, 1), Success);  // already room
  big->server->numActs = 0xffff;
  EXPECT_EQ(SrvXkbAllocServerMap(big.get(), XkbKeyActionsMask, 1), BadAlloc);
  EXPECT_EQ(big->server->sizeActs, 0xffff);
}

TEST(XkbKeymapAlloc, ControlsAndIndicators) {
  EXPECT_EQ(SrvXkbAllocControls(nullptr), BadMatch);
  EXPECT_EQ(SrvXkbAllocIndicatorMaps(nullptr), BadMatch);
  KeymapPtr k = NewKeymap(0, 0);
  ASSERT_EQ(SrvXkbAllocControls(k.get()), Success);
  ASSERT_EQ(SrvXkbAllocIndicatorMaps(k.get()), Success);
  XkbControls* ctrls = k->ctrls;
  ctrls->enabledCtrls = XkbRepeatKeysMask;
  ASSERT_EQ(SrvXkbAllocControls(k.get()), Success);  // kept as it is
  EXPECT_EQ(k->ctrls, ctrls);
  EXPECT_EQ(k->ctrls->enabledCtrls, XkbRepeatKeysMask);
  EXPECT_EQ(k->indicators->physIndicators, 0u);
  SrvXkbFreeIndicatorMaps(k.get());
  EXPECT_EQ(k->indicators, nullptr);
  SrvXkbFreeControls(k.get(), 0xffffffff, false);  // not everything: the record stays
  EXPECT_NE(k->ctrls, nullptr);
  SrvXkbFreeControls(k.get(), 0, true);
  EXPECT_EQ(k->ctrls, nullptr);
}

TEST(XkbKeymapAlloc, Names) {
  EXPECT_EQ(SrvXkbAllocNames(nullptr, XkbAllNamesMask, 0, 0), BadMatch);
  KeymapPtr empty = NewKeymap(0, 0);
  EXPECT_EQ(SrvXkbAllocNames(empty.get(), XkbKeyNamesMask, 0, 0), BadValue);
  EXPECT_EQ(SrvXkbAllocNames(empty.get(), XkbKeyAliasesMask, 0, 256), BadValue);  // 8-bit count

  KeymapPtr k = NewKeymap(8, 15);
  ASSERT_EQ(SrvXkbAllocClientMap(k.get(), XkbKeyTypesMask, 4), Success);
  k->map->numTypes = 4;
  for (int i = 0; i < 4; i++) k->map->types[i].numLevels = static_cast<uint8_t>(i + 1);
  ASSERT_EQ(SrvXkbAllocNames(k.get(), XkbKTLevelNamesMask | XkbKeyNamesMask | XkbKeyAliasesMask | XkbRGNamesMask,
                             3, 2),
            Success);
  for (int i = 0; i < 4; i++) ASSERT_NE(k->map->types[i].levelNames, nullptr) << i;
  k->map->types[3].levelNames[3] = 77;  // the last of its four levels
  ASSERT_NE(k->names->keys, nullptr);
  std::memcpy(k->names->keys[15].name, "AE01", 4);
  EXPECT_EQ(k->names->numKeyAliases, 2);
  EXPECT_EQ(k->names->numRGs, 3);
  std::memcpy(k->names->keyAliases[1].alias, "LatQ", 4);
  k->names->radioGroups[0] = 5;
  k->names->radioGroups[2] = 6;

  ASSERT_EQ(SrvXkbAllocNames(k.get(), XkbKeyAliasesMask | XkbRGNamesMask, 1, 4), Success);
  EXPECT_EQ(k->names->numKeyAliases, 4);
  EXPECT_EQ(std::memcmp(k->names->keyAliases[1].alias, "LatQ", 4), 0);
  EXPECT_EQ(k->names->keyAliases[3].real[0], 0);
  EXPECT_EQ(k->names->numRGs, 1);  // a smaller count only lowers the count
  ASSERT_EQ(SrvXkbAllocNames(k.get(), XkbRGNamesMask, 3, 0), Success);
  EXPECT_EQ(k->names->radioGroups[0], 5u);
  EXPECT_EQ(k->names->radioGroups[2], 0u);  // past the count: new again

  SrvXkbFreeNames(k.get(), XkbKeyAliasesMask | XkbKTLevelNamesMask, false);
  EXPECT_EQ(k->names->keyAliases, nullptr);
  EXPECT_EQ(k->names->numKeyAliases, 0);
  EXPECT_EQ(k->map->types[3].levelNames, nullptr);
  EXPECT_NE(k->names->keys, nullptr);
  SrvXkbFreeNames(k.get(), 0, true);
  EXPECT_EQ(k->names, nullptr);
}

TEST(XkbKeymapAlloc, CompatMap) {
  EXPECT_EQ(SrvXkbAllocCompatMap(nullptr, XkbAllCompatMask, 4), BadMatch);
  KeymapPtr k = NewKeymap(0, 0);
  ASSERT_EQ(SrvXkbAllocCompatMap(k.get(), XkbAllCompatMask, 2), Success);
  EXPECT_EQ(k->compat->numSI, 0);
  EXPECT_EQ(k->compat->sizeSI, 2);
  for (const XkbModDef& g : k->compat->groups) EXPECT_EQ(g.mask, 0);
  k->compat->symInterpret[1].sym = 0xff7f;
  k->compat->numSI = 2;
  k->compat->groups[1].mask = 4;
  ASSERT_EQ(SrvXkbAllocCompatMap(k.get(), XkbAllCompatMask, 5), Success);
  EXPECT_EQ(k->compat->sizeSI, 5);
  EXPECT_EQ(k->compat->numSI, 2);
  EXPECT_EQ(k->compat->symInterpret[1].sym, 0xff7fu);
  EXPECT_EQ(k->compat->symInterpret[4].sym, 0u);
  ASSERT_EQ(SrvXkbAllocCompatMap(k.get(), XkbAllCompatMask, 3), Success);
  EXPECT_EQ(k->compat->sizeSI, 5);
  EXPECT_EQ(SrvXkbAllocCompatMap(k.get(), XkbAllCompatMask, 0x10000), BadValue);

  SrvXkbFreeCompatMap(k.get(), XkbGroupCompatMask, false);
  EXPECT_EQ(k->compat->groups[1].mask, 0);
  EXPECT_EQ(k->compat->numSI, 2);
  SrvXkbFreeCompatMap(k.get(), XkbSymInterpMask, false);
  EXPECT_EQ(k->compat->symInterpret, nullptr);
  EXPECT_EQ(k->compat->numSI, 0);
  EXPECT_EQ(k->compat->sizeSI, 0);
}

// Every allocation fails cleanly (BadAlloc, nothing half made that a later
// free would trip on) when memory runs out.
TEST(XkbKeymapAlloc, OutOfMemory) {
  {
    RefuseAllocations refuse;
    EXPECT_EQ(SrvXkbAllocKeyboard(), nullptr);
  }
  KeymapPtr k = NewKeymap(8, 255);
  ASSERT_EQ(SrvXkbAllocClientMap(k.get(), XkbKeyTypesMask, 4), Success);
  ASSERT_EQ(SrvXkbAllocServerMap(k.get(), XkbKeyActionsMask, 2), Success);
  ASSERT_EQ(SrvXkbAllocCompatMap(k.get(), XkbAllCompatMask, 2), Success);
  XkbKeyType* types = k->map->types;
  RefuseAllocations refuse;
  EXPECT_EQ(SrvXkbAllocClientMap(k.get(), XkbAllClientInfoMask, 8), BadAlloc);
  EXPECT_EQ(k->map->types, types);
  EXPECT_EQ(k->map->sizeTypes, 4);
  EXPECT_EQ(SrvXkbAllocServerMap(k.get(), XkbAllServerInfoMask, 10), BadAlloc);
  EXPECT_EQ(k->server->sizeActs, 3);
  EXPECT_EQ(SrvXkbAllocCompatMap(k.get(), XkbAllCompatMask, 10), BadAlloc);
  EXPECT_EQ(k->compat->sizeSI, 2);
  EXPECT_EQ(SrvXkbAllocNames(k.get(), XkbAllNamesMask, 2, 2), BadAlloc);
  EXPECT_EQ(SrvXkbAllocControls(k.get()), BadAlloc);
  EXPECT_EQ(SrvXkbAllocIndicatorMaps(k.get()), BadAlloc);
}

TEST(XkbKeymapFree, ComponentMasksFreeTheirParts) {
  KeymapPtr k = NewKeymap(8, 15);
  ASSERT_EQ(SrvXkbAllocClientMap(k.get(), XkbAllClientInfoMask, 4), Success);
  ASSERT_EQ(SrvXkbAllocServerMap(k.get(), XkbAllServerInfoMask, 4), Success);
  k->map->numTypes = 4;
  k->map->types[1].numLevels = 2;
  k->map->types[1].mapCount = 1;
  k->map->types[1].map = static_cast<XkbKeyTypeEntry*>(Xcalloc(sizeof(XkbKeyTypeEntry)));

  SrvXkbFreeClientMap(k.get(), XkbKeySymsMask, false);
  EXPECT_EQ(k->map->syms, nullptr);
  EXPECT_EQ(k->map->keySymMap, nullptr);
  EXPECT_EQ(k->map->numSyms, 0);
  EXPECT_EQ(k->map->sizeSyms, 0);
  EXPECT_NE(k->map->types, nullptr);
  SrvXkbFreeClientMap(k.get(), XkbKeyTypesMask, false);
  EXPECT_EQ(k->map->types, nullptr);
  EXPECT_EQ(k->map->numTypes, 0);
  EXPECT_NE(k->map->modmap, nullptr);

  SrvXkbFreeServerMap(k.get(), XkbKeyActionsMask | XkbKeyBehaviorsMask, false);
  EXPECT_EQ(k->server->acts, nullptr);
  EXPECT_EQ(k->server->keyActs, nullptr);
  EXPECT_EQ(k->server->numActs, 0);
  EXPECT_EQ(k->server->behaviors, nullptr);
  EXPECT_NE(k->server->vmodmap, nullptr);
  EXPECT_NE(k->server->explicitComponents, nullptr);

  ASSERT_EQ(SrvXkbAllocControls(k.get()), Success);
  SrvXkbFreeKeyboard(k.get(), XkbClientMapMask | XkbControlsMask, false);
  EXPECT_EQ(k->map, nullptr);
  EXPECT_EQ(k->ctrls, nullptr);
  EXPECT_NE(k->server, nullptr);
  SrvXkbFreeKeyboard(k.get(), XkbServerMapMask, false);
  EXPECT_EQ(k->server, nullptr);
}

TEST(XkbKeymapCopy, KeyTypeArraysAreDuplicated) {
  XkbKeyTypeEntry entries[2] = {{1, 1, {1, 1, 0}}, {0, 1, {0, 0, 2}}};
  XkbModDef preserve[2] = {{2, 2, 0}, {0, 0, 0}};
  XkbAtom levelNames[2] = {10, 11};
  XkbKeyType from{{1, 1, 2}, 2, 2, entries, preserve, 42, levelNames};
  XkbKeyType to{};
  to.levelNames = static_cast<XkbAtom*>(Xcalloc(4 * sizeof(XkbAtom)));  // replaced
  ASSERT_EQ(SrvXkbCopyKeyType(&from, &to), Success);
  EXPECT_EQ(to.name, 42u);
  EXPECT_EQ(to.mapCount, 2);
  ASSERT_NE(to.map, entries);
  EXPECT_EQ(std::memcmp(to.map, entries, sizeof entries), 0);
  ASSERT_NE(to.preserve, preserve);
  EXPECT_EQ(to.preserve[0].mask, 2);
  ASSERT_NE(to.levelNames, levelNames);
  EXPECT_EQ(to.levelNames[1], 11u);
  {
    RefuseAllocations refuse;
    EXPECT_EQ(SrvXkbCopyKeyType(&from, &to), BadAlloc);
  }
  EXPECT_EQ(to.map, nullptr);  // nothing of the source is shared
  EXPECT_EQ(to.levelNames, nullptr);
  EXPECT_EQ(SrvXkbCopyKeyType(nullptr, &to), BadMatch);
  EXPECT_EQ(SrvXkbCopyKeyType(&from, nullptr), BadMatch);

  XkbKeyType run[2] = {from, from};
  run[1].name = 43;
  XkbKeyType copies[2] = {};
  ASSERT_EQ(SrvXkbCopyKeyTypes(run, copies, 2), Success);
  EXPECT_EQ(copies[1].name, 43u);
  for (XkbKeyType& t : copies) {
    Xfree(t.map);
    Xfree(t.preserve);
    Xfree(t.levelNames);
  }
}

// ---- Repacking the symbol and action arrays ---------------------------------------------

// A fixture with symbols and actions for keys 8-40 and a model of what
// every key should hold.
class XkbKeymapResize : public testing::Test {
 protected:
  void SetUp() override {
    keymap = NewKeymap(8, 40);
    ASSERT_EQ(SrvXkbAllocClientMap(keymap.get(), XkbKeySymsMask, 0), Success);
    ASSERT_EQ(SrvXkbAllocServerMap(keymap.get(), XkbKeyActionsMask, 4), Success);
  }
  XkbKeymap* k() { return keymap.get(); }

  // Resizes key's symbols to n and writes fresh values into the new room,
  // in the keymap and in the model.
  void ResizeSyms(int key, int n) {
    XkbKeySym* slot = SrvXkbResizeKeySyms(k(), key, n);
    ASSERT_NE(slot, nullptr);
    std::vector<XkbKeySym>& want = syms[key];
    if (n == 0) {
      ASSERT_EQ(slot, k()->map->syms);
      ASSERT_EQ(k()->map->keySymMap[key].offset, 0);
      want.clear();
      SetKeyWidth(k(), key, 0);
      return;
    }
    int old = static_cast<int>(want.size());
    for (int i = 0; i < std::min(old, n); i++) ASSERT_EQ(slot[i], want[i]) << "key " << key << " sym " << i;
    for (int i = old; i < n; i++) ASSERT_EQ(slot[i], 0u) << "key " << key << " new sym " << i;
    want.resize(n);
    for (int i = old; i < n; i++) slot[i] = want[i] = ++nextValue;
    SetKeyWidth(k(), key, n);
  }

  void ResizeActions(int key, int n) {
    // A key's action count follows its symbol count.
    SetKeyWidth(k(), key, static_cast<int>(acts[key].size()));
    XkbKeyAction* slot = SrvXkbResizeKeyActions(k(), key, n);
    std::vector<uint8_t>& want = acts[key];
    if (n == 0) {
      ASSERT_EQ(slot, nullptr);
      ASSERT_EQ(k()->server->keyActs[key], 0);
      want.clear();
      return;
    }
    ASSERT_NE(slot, nullptr);
    int old = static_cast<int>(want.size());
    for (int i = 0; i < std::min(old, n); i++) ASSERT_EQ(slot[i].data[0], want[i]) << "key " << key << " act " << i;
    for (int i = old; i < n; i++) ASSERT_EQ(slot[i].type, XkbSA_NoAction) << "key " << key << " new act " << i;
    want.resize(n);
    for (int i = old; i < n; i++) {
      slot[i].type = XkbSA_SetMods;
      slot[i].data[0] = want[i] = static_cast<uint8_t>(++nextValue);
    }
    SetKeyWidth(k(), key, n);
  }

  void ExpectModel() {
    for (int key = 8; key <= 40; key++) {
      const std::vector<XkbKeySym>& want = syms[key];
      ASSERT_EQ(XkbKeyNumSyms(k(), key), static_cast<int>(want.size())) << key;
      for (size_t i = 0; i < want.size(); i++) ASSERT_EQ(XkbKeySymsPtr(k(), key)[i], want[i]) << key << " " << i;
      ASSERT_LE(k()->map->keySymMap[key].offset + want.size(), k()->map->numSyms) << key;
    }
    EXPECT_EQ(k()->map->syms[0], 0u);
    ASSERT_LE(k()->map->numSyms, k()->map->sizeSyms);
  }

  void ExpectActionModel() {
    for (int key = 8; key <= 40; key++) {
      const std::vector<uint8_t>& want = acts[key];
      ASSERT_EQ(k()->server->keyActs[key] != 0, !want.empty()) << key;
      if (want.empty()) continue;
      SetKeyWidth(k(), key, static_cast<int>(want.size()));
      ASSERT_LE(k()->server->keyActs[key] + want.size(), k()->server->numActs) << key;
      for (size_t i = 0; i < want.size(); i++) {
        ASSERT_EQ(XkbKeyActionsPtr(k(), key)[i].type, XkbSA_SetMods) << key << " " << i;
        ASSERT_EQ(XkbKeyActionsPtr(k(), key)[i].data[0], want[i]) << key << " " << i;
      }
    }
    EXPECT_EQ(k()->server->acts[0].type, XkbSA_NoAction);
    ASSERT_LE(k()->server->numActs, k()->server->sizeActs);
  }

  // 600 resizes of random keys to random counts below `counts`, the model
  // checked after each; enough of them rebuild the array.
  void RandomResizes(uint32_t seed, int counts, const std::function<void(int, int)>& resize,
                     const std::function<const void*()>& array, const std::function<void()>& expect) {
    int rebuilt = 0;
    for (int step = 0; step < 600; step++) {
      int key = 8 + static_cast<int>(NextRandom(seed) % 33);
      int n = static_cast<int>(NextRandom(seed) % counts);
      const void* before = array();
      ASSERT_NO_FATAL_FAILURE(resize(key, n));
      rebuilt += array() != before;
      ASSERT_NO_FATAL_FAILURE(expect()) << "step " << step;
    }
    EXPECT_GT(rebuilt, 2);
  }

  static uint32_t NextRandom(uint32_t& seed) {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  }

  KeymapPtr keymap;
  std::map<int, std::vector<XkbKeySym>> syms;
  std::map<int, std::vector<uint8_t>> acts;
  uint32_t nextValue = 0;
};

// The counts are chosen so the runs take every path: slots reused in
// place, moved to the free tail, and the whole array rebuilt.
TEST_F(XkbKeymapResize, KeySymsKeepEveryKeysSymbols) {
  RandomResizes(
      7, 14, [&](int key, int n) { ResizeSyms(key, n); }, [&] { return k()->map->syms; }, [&] { ExpectModel(); });
}

TEST_F(XkbKeymapResize, KeySymsSlotUnchangedWhenNotGrowing) {
  ResizeSyms(10, 4);
  XkbKeySym* slot = XkbKeySymsPtr(k(), 10);
  uint16_t used = k()->map->numSyms;
  for (int n : {4, 3, 1}) {
    EXPECT_EQ(SrvXkbResizeKeySyms(k(), 10, n), slot) << n;
    EXPECT_EQ(k()->map->numSyms, used);
  }
  // The free tail takes a grown key without a rebuild; the array grows by
  // at least 32 when the tail is too small.
  ResizeSyms(11, 2);
  int size = k()->map->sizeSyms;
  int tail = size - k()->map->numSyms;
  ResizeSyms(12, tail);
  EXPECT_EQ(k()->map->sizeSyms, size);
  EXPECT_EQ(k()->map->numSyms, size);
  ResizeSyms(13, 1);
  EXPECT_EQ(k()->map->sizeSyms, size + 32);
  ResizeSyms(14, 40);
  EXPECT_EQ(k()->map->sizeSyms, size + 32 + 40);
  ExpectModel();
}

TEST_F(XkbKeymapResize, KeySymsRefusals) {
  EXPECT_EQ(SrvXkbResizeKeySyms(k(), 7, 2), nullptr);
  EXPECT_EQ(SrvXkbResizeKeySyms(k(), 41, 2), nullptr);
  EXPECT_EQ(SrvXkbResizeKeySyms(k(), 9, -1), nullptr);
  EXPECT_EQ(SrvXkbResizeKeySyms(k(), 9, 0x10000), nullptr);
  EXPECT_EQ(SrvXkbResizeKeySyms(nullptr, 9, 2), nullptr);
  // The count and offsets are 16 bits: the array never grows past them.
  EXPECT_EQ(SrvXkbResizeKeySyms(k(), 9, 0xffff), nullptr);
  ResizeSyms(9, 2);
  {
    RefuseAllocations refuse;
    EXPECT_EQ(SrvXkbResizeKeySyms(k(), 10, 1000), nullptr);
  }
  ExpectModel();
}

TEST_F(XkbKeymapResize, KeyActionsKeepEveryKeysActions) {
  RandomResizes(
      11, 10, [&](int key, int n) { ResizeActions(key, n); }, [&] { return k()->server->acts; },
      [&] { ExpectActionModel(); });
}

TEST_F(XkbKeymapResize, KeyWithoutActionsGetsNoActions) {
  ResizeActions(20, 3);
  // Key 21 has two symbols but no actions yet.
  SetKeyWidth(k(), 21, 2);
  uint16_t size = k()->server->sizeActs;
  XkbKeyAction* slot = SrvXkbResizeKeyActions(k(), 21, 2);
  ASSERT_NE(slot, nullptr);
  EXPECT_NE(k()->server->sizeActs, size);  // rebuilt: count + 2 + 8
  EXPECT_EQ(k()->server->sizeActs, 4 + 2 + 8);
  EXPECT_EQ(slot[0].type, XkbSA_NoAction);
  EXPECT_EQ(slot[1].type, XkbSA_NoAction);
  acts[21] = {0, 0};
  slot[0].type = slot[1].type = XkbSA_SetMods;
  ExpectActionModel();
  EXPECT_EQ(SrvXkbResizeKeyActions(k(), 21, 2), slot);  // enough already: unchanged
  EXPECT_EQ(SrvXkbResizeKeyActions(k(), 21, 1), slot);
  EXPECT_EQ(SrvXkbResizeKeyActions(k(), 7, 1), nullptr);
  EXPECT_EQ(SrvXkbResizeKeyActions(k(), 21, -1), nullptr);
}

// ---- Key types --------------------------------------------------------------------------

// A keymap for keys 8-20 with the canonical types and a fifth type of two
// levels named 77.
class XkbKeymapTypes : public testing::Test {
 protected:
  void SetUp() override {
    keymap = NewKeymap(8, 20);
    ASSERT_EQ(SrvXkbAllocClientMap(k(), XkbKeySymsMask, 0), Success);
    ASSERT_NE(SrvXkbAddKeyType(k(), 77, 1, false, 2), nullptr);
    ASSERT_EQ(k()->map->numTypes, 5);
  }
  XkbKeymap* k() { return keymap.get(); }

  // Gives a key groups of the given types, width wide, holding syms.
  void SetKey(int key, std::vector<int> types, int width, std::vector<XkbKeySym> syms) {
    int groups = static_cast<int>(types.size());
    XkbKeySym* slot = SrvXkbResizeKeySyms(k(), key, groups * width);
    ASSERT_NE(slot, nullptr);
    std::copy(syms.begin(), syms.end(), slot);
    XkbKeySymMap& m = k()->map->keySymMap[key];
    m.groupInfo = XkbSetGroupInfo(groups, 0, 0);
    m.width = static_cast<uint8_t>(width);
    for (int g = 0; g < groups; g++) m.ktIndex[g] = static_cast<uint8_t>(types[g]);
  }

  std::vector<XkbKeySym> Syms(int key) {
    const XkbKeySym* s = XkbKeySymsPtr(k(), key);
    return {s, s + XkbKeyNumSyms(k(), key)};
  }

  KeymapPtr keymap;
};

TEST_F(XkbKeymapTypes, ResizeRefusals) {
  struct Case {
    int type, entries, levels, want;
  } cases[] = {
      {-1, 0, 2, BadValue}, {5, 0, 2, BadValue},   {4, -1, 2, BadValue}, {4, 0, 0, BadValue},
      {4, 256, 2, BadValue}, {4, 0, 256, BadValue}, {0, 0, 2, BadMatch},  {1, 1, 3, BadMatch},
      {2, 2, 1, BadMatch},   {3, 1, 3, BadMatch},   {0, 0, 1, Success},   {3, 2, 2, Success},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SrvXkbResizeKeyType(k(), c.type, c.entries, false, c.levels), c.want)
        << c.type << " " << c.entries << " " << c.levels;
}

TEST_F(XkbKeymapTypes, ResizeEntriesAndPreserve) {
  XkbKeyType& t = k()->map->types[4];
  ASSERT_EQ(SrvXkbResizeKeyType(k(), 4, 3, true, 2), Success);
  EXPECT_EQ(t.mapCount, 3);
  ASSERT_NE(t.map, nullptr);
  ASSERT_NE(t.preserve, nullptr);
  t.map[2].level = 1;
  t.preserve[2].mask = kLockMask;
  ASSERT_EQ(SrvXkbResizeKeyType(k(), 4, 3, false, 2), Success);
  EXPECT_EQ(t.preserve, nullptr);
  EXPECT_EQ(t.map[2].level, 1);
  ASSERT_EQ(SrvXkbResizeKeyType(k(), 4, 0, true, 2), Success);
  EXPECT_EQ(t.map, nullptr);
  EXPECT_EQ(t.preserve, nullptr);
  EXPECT_EQ(t.mapCount, 0);
}

TEST_F(XkbKeymapTypes, GrowingLevelsRelaysTheKeysThatUseTheType) {
  constexpr XkbKeySym x = 0x78, y = 0x79, p = 0x70, q = 0x71, a = 0x61, A = 0x41, one = 0x31, bang = 0x21;
  SetKey(10, {4}, 2, {x, y});
  SetKey(11, {XkbTwoLevelIndex, 4}, 2, {one, bang, p, q});
  SetKey(12, {XkbAlphabeticIndex}, 2, {a, A});
  ASSERT_EQ(SrvXkbResizeKeyType(k(), 4, 1, false, 4), Success);
  EXPECT_EQ(k()->map->types[4].numLevels, 4);
  ASSERT_NE(k()->map->types[4].levelNames, nullptr);
  k()->map->types[4].levelNames[3] = 1;  // room for four level names
  EXPECT_EQ(XkbKeyGroupsWidth(k(), 10), 4);
  EXPECT_EQ(Syms(10), (std::vector<XkbKeySym>{x, y, 0, 0}));
  EXPECT_EQ(XkbKeyGroupsWidth(k(), 11), 4);
  EXPECT_EQ(Syms(11), (std::vector<XkbKeySym>{one, bang, 0, 0, p, q, 0, 0}));
  EXPECT_EQ(Syms(12), (std::vector<XkbKeySym>{a, A}));
  EXPECT_EQ(k()->map->syms[0], 0u);
  EXPECT_LE(k()->map->numSyms, k()->map->sizeSyms);
  EXPECT_GE(k()->map->sizeSyms, 1 + 4 + 8 + 2);

  // Actions move with the symbols: each group's actions start its group.
  ASSERT_NE(SrvXkbAddKeyType(k(), 78, 1, false, 2), nullptr);
  SetKey(13, {XkbTwoLevelIndex, 5}, 2, {one, bang, p, q});
  ASSERT_EQ(SrvXkbAllocServerMap(k(), XkbKeyActionsMask, 0), Success);
  XkbKeyAction* acts = SrvXkbResizeKeyActions(k(), 13, 4);
  ASSERT_NE(acts, nullptr);
  for (uint8_t i = 0; i < 4; i++) acts[i] = XkbKeyAction{XkbSA_SetGroup, {0, static_cast<uint8_t>(i + 1)}};
  ASSERT_EQ(SrvXkbResizeKeyType(k(), 5, 1, false, 3), Success);
  EXPECT_EQ(XkbKeyGroupsWidth(k(), 13), 3);
  ASSERT_LE(k()->server->keyActs[13] + 6, k()->server->numActs);
  acts = XkbKeyActionsPtr(k(), 13);
  const uint8_t wantGroups[] = {1, 2, 0, 3, 4, 0};
  for (int i = 0; i < 6; i++) EXPECT_EQ(acts[i].type == XkbSA_SetGroup ? acts[i].data[1] : 0, wantGroups[i]) << i;

  // Writing the new levels, then shrinking the type to one level clears
  // what lies beyond it, only in the groups of that type.
  XkbKeySymsPtr(k(), 10)[2] = x;
  XkbKeySymsPtr(k(), 11)[6] = p;
  ASSERT_EQ(SrvXkbResizeKeyType(k(), 4, 1, false, 1), Success);
  EXPECT_EQ(Syms(10), (std::vector<XkbKeySym>{x, 0, 0, 0}));
  EXPECT_EQ(Syms(11), (std::vector<XkbKeySym>{one, bang, 0, 0, p, 0, 0, 0}));
  EXPECT_EQ(k()->map->types[4].numLevels, 1);

  // Growing again without a re-layout (the keys are wide enough) clears
  // the levels the type did not have.
  XkbKeySymsPtr(k(), 10)[1] = y;
  ASSERT_EQ(SrvXkbResizeKeyType(k(), 4, 1, false, 3), Success);
  EXPECT_EQ(Syms(10), (std::vector<XkbKeySym>{x, 0, 0, 0}));
}

TEST_F(XkbKeymapTypes, AddKeyType) {
  KeymapPtr bare = NewKeymap(8, 20);
  XkbKeyType* t = SrvXkbAddKeyType(bare.get(), 99, 2, true, 3);
  ASSERT_NE(t, nullptr);
  // The canonical types come first.
  ASSERT_EQ(bare->map->numTypes, 5);
  EXPECT_EQ(t, &bare->map->types[4]);
  EXPECT_EQ(bare->map->types[XkbAlphabeticIndex].mapCount, 2);
  EXPECT_EQ(t->name, 99u);
  EXPECT_EQ(t->numLevels, 3);
  EXPECT_EQ(t->mapCount, 2);
  EXPECT_NE(t->preserve, nullptr);
  // The same name again resizes that type.
  XkbKeyType* again = SrvXkbAddKeyType(bare.get(), 99, 1, false, 4);
  EXPECT_EQ(again, &bare->map->types[4]);
  EXPECT_EQ(bare->map->numTypes, 5);
  EXPECT_EQ(again->numLevels, 4);
  EXPECT_EQ(again->preserve, nullptr);
  // The canonical types have no name: None finds the first of them.
  EXPECT_EQ(SrvXkbAddKeyType(bare.get(), 0, 0, false, 1), &bare->map->types[0]);
  EXPECT_EQ(SrvXkbAddKeyType(bare.get(), 0, 0, false, 2), nullptr);  // ONE_LEVEL keeps one level
  XkbKeyType* next = SrvXkbAddKeyType(bare.get(), 100, 0, false, 1);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(bare->map->numTypes, 6);
  EXPECT_EQ(SrvXkbAddKeyType(bare.get(), 101, 0, false, 0), nullptr);
}

// ---- Keycode range ----------------------------------------------------------------------

KeymapPtr FullKeymap(int minKey, int maxKey) {
  KeymapPtr k = NewKeymap(minKey, maxKey);
  EXPECT_EQ(SrvXkbAllocClientMap(k.get(), XkbAllClientInfoMask, 4), Success);
  EXPECT_EQ(SrvXkbAllocServerMap(k.get(), XkbAllServerInfoMask, 0), Success);
  EXPECT_EQ(SrvXkbAllocNames(k.get(), XkbKeyNamesMask, 0, 0), Success);
  return k;
}

// Writes v into key's entry of every per-key array.
void FillKey(XkbKeymap* k, int key, uint8_t v) {
  k->map->keySymMap[key].width = v;
  k->map->modmap[key] = v;
  k->server->behaviors[key].type = v;
  k->server->keyActs[key] = v;
  k->server->vmodmap[key] = v;
  k->server->explicitComponents[key] = v;
  k->names->keys[key].name[0] = static_cast<char>(v);
}

bool KeyIsClear(const XkbKeymap* k, int key) {
  return k->map->keySymMap[key].width == 0 && k->map->modmap[key] == 0 && k->server->behaviors[key].type == 0 &&
         k->server->keyActs[key] == 0 && k->server->vmodmap[key] == 0 && k->server->explicitComponents[key] == 0 &&
         k->names->keys[key].name[0] == 0;
}

TEST(XkbKeycodeRange, Refusals) {
  KeymapPtr k = FullKeymap(8, 15);
  EXPECT_EQ(SrvXkbChangeKeycodeRange(k.get(), 7, 15, nullptr), BadValue);
  EXPECT_EQ(SrvXkbChangeKeycodeRange(k.get(), 8, 256, nullptr), BadValue);
  EXPECT_EQ(SrvXkbChangeKeycodeRange(k.get(), 20, 10, nullptr), BadMatch);
  EXPECT_EQ(SrvXkbChangeKeycodeRange(nullptr, 8, 15, nullptr), BadValue);
  // Narrowing does nothing.
  EXPECT_EQ(SrvXkbChangeKeycodeRange(k.get(), 10, 12, nullptr), Success);
  EXPECT_EQ(k->minKeyCode, 8);
  EXPECT_EQ(k->maxKeyCode, 15);
}

TEST(XkbKeycodeRange, WideningUpGrowsEveryPerKeyArray) {
  KeymapPtr k = FullKeymap(8, 15);
  FillKey(k.get(), 15, 3);
  XkbChanges changes{};
  ASSERT_EQ(SrvXkbChangeKeycodeRange(k.get(), 8, 255, &changes), Success);
  EXPECT_EQ(k->maxKeyCode, 255);
  for (int key = 16; key <= 255; key++) ASSERT_TRUE(KeyIsClear(k.get(), key)) << key;
  FillKey(k.get(), 255, 4);  // the sanitizer checks every array has room
  EXPECT_FALSE(KeyIsClear(k.get(), 15));
  EXPECT_EQ(changes.map.maxKeyCode, 255);
  EXPECT_EQ(changes.map.changed, XkbKeySymsMask | XkbModifierMapMask | XkbKeyBehaviorsMask | XkbKeyActionsMask |
                                     XkbVirtualModMapMask | XkbExplicitComponentsMask);
  struct Range {
    uint8_t first, count;
  } ranges[] = {{changes.map.firstKeySym, changes.map.nKeySyms},
                {changes.map.firstModMapKey, changes.map.nModMapKeys},
                {changes.map.firstKeyBehavior, changes.map.nKeyBehaviors},
                {changes.map.firstKeyAct, changes.map.nKeyActs},
                {changes.map.firstVModMapKey, changes.map.nVModMapKeys},
                {changes.map.firstKeyExplicit, changes.map.nKeyExplicit},
                {changes.names.firstKey, changes.names.nKeys}};
  for (const Range& r : ranges) {
    EXPECT_EQ(r.first, 16);
    EXPECT_EQ(r.count, 240);
  }
  EXPECT_TRUE(changes.names.changed & XkbKeyNamesMask);
}

TEST(XkbKeycodeRange, WideningDownClearsTheNewKeys) {
  KeymapPtr k = FullKeymap(20, 30);
  for (int key = 8; key <= 30; key++) FillKey(k.get(), key, 9);
  XkbChanges changes{};
  changes.map.changed = XkbKeySymsMask;
  changes.map.firstKeySym = 25;
  changes.map.nKeySyms = 2;
  ASSERT_EQ(SrvXkbChangeKeycodeRange(k.get(), 10, 30, &changes), Success);
  EXPECT_EQ(k->minKeyCode, 10);
  EXPECT_EQ(k->maxKeyCode, 30);
  for (int key = 10; key < 20; key++) EXPECT_TRUE(KeyIsClear(k.get(), key)) << key;
  for (int key = 20; key <= 30; key++) EXPECT_FALSE(KeyIsClear(k.get(), key)) << key;
  EXPECT_EQ(changes.map.minKeyCode, 10);
  EXPECT_EQ(changes.map.firstKeySym, 10);  // widened from the range already there
  EXPECT_EQ(changes.map.nKeySyms, 17);
  EXPECT_EQ(changes.map.firstKeyAct, 10);
  EXPECT_EQ(changes.map.nKeyActs, 10);
}

TEST(XkbKeycodeRange, KeymapWithoutKeysTakesTheRange) {
  KeymapPtr k(SrvXkbAllocKeyboard());
  ASSERT_EQ(SrvXkbChangeKeycodeRange(k.get(), 8, 255, nullptr), Success);
  EXPECT_EQ(k->minKeyCode, 8);
  EXPECT_EQ(k->maxKeyCode, 255);
  EXPECT_EQ(SrvXkbAllocClientMap(k.get(), XkbKeySymsMask, 0), Success);
}

TEST(XkbKeycodeRange, OutOfMemoryLeavesTheRange) {
  KeymapPtr k = FullKeymap(8, 15);
  RefuseAllocations refuse;
  EXPECT_EQ(SrvXkbChangeKeycodeRange(k.get(), 8, 200, nullptr), BadAlloc);
  EXPECT_EQ(k->maxKeyCode, 15);
}

// ---- Extension device descriptions ------------------------------------------------------

struct DeviceDeleter {
  void operator()(XkbDeviceDescription* d) const { SrvXkbFreeDeviceInfo(d, 0, true); }
};
using DevicePtr = std::unique_ptr<XkbDeviceDescription, DeviceDeleter>;

TEST(XkbDeviceDescription, ButtonsAndLeds) {
  EXPECT_EQ(SrvXkbAllocDeviceInfo(3, 256, 0), nullptr);
  DevicePtr d(SrvXkbAllocDeviceInfo(3, 2, 0));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->deviceSpec, 3);
  EXPECT_EQ(d->numButtons, 2);
  d->buttonActions[1].type = XkbSA_PtrBtn;
  EXPECT_EQ(SrvXkbResizeDeviceButtonActions(d.get(), 256), BadValue);
  ASSERT_EQ(SrvXkbResizeDeviceButtonActions(d.get(), 255), Success);
  EXPECT_EQ(d->buttonActions[1].type, XkbSA_PtrBtn);
  EXPECT_EQ(d->buttonActions[254].type, XkbSA_NoAction);
  ASSERT_EQ(SrvXkbResizeDeviceButtonActions(d.get(), 0), Success);
  EXPECT_EQ(d->buttonActions, nullptr);

  // A class or id that stands for several feedbacks is refused; 768 and
  // 1024 name the default ones.
  EXPECT_EQ(SrvXkbAddDeviceLedInfo(d.get(), 0x100, 0), nullptr);
  EXPECT_EQ(SrvXkbAddDeviceLedInfo(d.get(), 0, 0x500), nullptr);
  XkbDeviceLedDescription* a = SrvXkbAddDeviceLedInfo(d.get(), 0x300, 0x400);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(d->szLeds, 1);
  for (unsigned id = 1; id <= 4; id++) ASSERT_NE(SrvXkbAddDeviceLedInfo(d.get(), 4, id), nullptr) << id;
  EXPECT_EQ(d->numLeds, 5);
  EXPECT_EQ(d->szLeds, 8);  // doubled from 1
  EXPECT_EQ(d->leds[7].ledClass, XkbXINone);
  EXPECT_EQ(d->leds[7].ledId, XkbXINone);
  EXPECT_EQ(SrvXkbAddDeviceLedInfo(d.get(), 4, 2), &d->leds[2]);  // found, not added
  EXPECT_EQ(d->numLeds, 5);

  d->leds[2].names[0] = 7;
  d->leds[2].maps[0].flags = 1;
  SrvXkbFreeDeviceInfo(d.get(), 0x8, false);  // the maps
  EXPECT_EQ(d->leds[2].maps[0].flags, 0);
  EXPECT_EQ(d->leds[2].names[0], 7u);
  SrvXkbFreeDeviceInfo(d.get(), XkbXI_IndicatorsMask, false);
  EXPECT_EQ(d->leds, nullptr);
  EXPECT_EQ(d->numLeds, 0);
}

}  // namespace
}  // namespace hwtest
