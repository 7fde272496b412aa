// Virtual modifiers, key types chosen from core keysym rows, and the
// compatibility map that turns a key's symbols into its actions.
#include "extensions/input/xkb/xkbcompat.h"

#include <algorithm>
#include <cstring>

#include "extensions/input/xkb/xkbdevice.h"
#include "os/os.h"

namespace {

constexpr uint8_t kShift = 0x01;
constexpr uint8_t kLock = 0x02;

unsigned RealModsOf(const XkbKeymap* keymap, unsigned vmods) {
  unsigned real = 0;
  SrvXkbVirtualModsToReal(keymap, vmods, &real);
  return real;
}

// Recomputes a modifier definition's mask; true when it changed.
bool UpdateModDef(const XkbKeymap* keymap, XkbModDef& mods) {
  auto mask = static_cast<uint8_t>(mods.realMods | RealModsOf(keymap, mods.vmods));
  bool changed = mask != mods.mask;
  mods.mask = mask;
  return changed;
}

bool IsModAction(uint8_t type) {
  return type == XkbSA_SetMods || type == XkbSA_LatchMods || type == XkbSA_LockMods;
}

// The virtual modifiers of a modifier or ISOLock action (0 for others).
uint16_t ActionVMods(const XkbKeyAction& action) {
  if (IsModAction(action.type)) return XkbModActionVMods(action);
  if (action.type == XkbSA_ISOLock) return XkbISOActionVMods(action);
  return 0;
}

// Modifier and ISOLock actions keep their mask in data[1] and their real
// modifiers in data[2].
void SetActionMask(const XkbKeymap* keymap, XkbKeyAction& action) {
  action.data[1] = static_cast<uint8_t>(action.data[2] | RealModsOf(keymap, ActionVMods(action)));
}

// A modifier or ISOLock action that uses the key's modifiers takes them;
// its virtual modifiers then join the mask.
void SetActionKeyMods(const XkbKeymap* keymap, XkbKeyAction& action, unsigned mods) {
  if (!IsModAction(action.type) && action.type != XkbSA_ISOLock) return;
  if (action.data[0] & XkbSA_UseModMapMods) action.data[1] = action.data[2] = static_cast<uint8_t>(mods);
  action.data[1] = static_cast<uint8_t>(action.data[1] | RealModsOf(keymap, ActionVMods(action)));
}

// Records one more key in a changed-key range of the map changes.
void RecordMapKey(XkbMapChanges& m, unsigned flag, uint8_t& first, uint8_t& count, int key) {
  if (!(m.changed & flag)) count = 0;
  m.changed = static_cast<uint16_t>(m.changed | flag);
  XkbWidenKeyRange(first, count, key);
}

// The level count of a type index; the canonical indexes have their own
// counts even when a keymap lacks the types.
int TypeLevels(const XkbKeymap* keymap, int type) {
  if (keymap->map && keymap->map->types && type >= 0 && type < keymap->map->numTypes)
    return keymap->map->types[type].numLevels;
  return type == XkbOneLevelIndex ? 1 : 2;
}

bool IsKeypadSym(XkbKeySym sym) { return sym >= 0xff80 && sym <= 0xffbd; }

}  // namespace

// ---- Virtual modifiers ------------------------------------------------------------------

bool SrvXkbVirtualModsToReal(const XkbKeymap* keymap, unsigned virtualMask, unsigned* realMask) {
  if (!keymap) return false;
  if (virtualMask == 0) {
    *realMask = 0;
    return true;
  }
  if (!keymap->server) return false;
  unsigned mask = 0;
  for (int i = 0; i < XkbNumVirtualMods; i++)
    if (virtualMask & (1u << i)) mask |= keymap->server->vmods[i];
  *realMask = mask;
  return true;
}

bool SrvXkbUpdateActionVirtualMods(const XkbKeymap* keymap, XkbKeyAction* action, unsigned changed) {
  if (!(ActionVMods(*action) & changed)) return false;
  SetActionMask(keymap, *action);
  return true;
}

void SrvXkbUpdateKeyTypeVirtualMods(const XkbKeymap* keymap, XkbKeyType* type, unsigned /*changed*/,
                                    XkbChanges* changes) {
  UpdateModDef(keymap, type->mods);
  if (type->mapCount > 0 && type->map && type->mods.vmods != 0) {
    for (int i = 0; i < type->mapCount; i++) {
      XkbKeyTypeEntry& entry = type->map[i];
      UpdateModDef(keymap, entry.mods);
      // An entry whose virtual modifiers are bound to nothing can never
      // match.
      entry.active = entry.mods.vmods == 0 || RealModsOf(keymap, entry.mods.vmods) != 0;
    }
  }
  const XkbKeymapSymbols* map = keymap->map;
  if (changes && map && map->types && type >= map->types && type < map->types + map->numTypes) {
    auto index = static_cast<int>(type - map->types);
    RecordMapKey(changes->map, XkbKeyTypesMask, changes->map.firstType, changes->map.nTypes, index);
  }
}

bool SrvXkbApplyVirtualModChanges(XkbKeymap* keymap, unsigned changed, XkbChanges* changes) {
  if (!keymap || !keymap->map || changed == 0) return false;
  bool checkState = false;
  XkbKeymapSymbols* map = keymap->map;
  for (int i = 0; map->types && i < map->numTypes; i++) {
    if (map->types[i].mods.vmods & changed) SrvXkbUpdateKeyTypeVirtualMods(keymap, &map->types[i], changed, changes);
  }
  if (XkbControls* ctrls = keymap->ctrls) {
    auto update = [&](XkbModDef& mods, uint32_t bit) {
      if ((mods.vmods & changed) && UpdateModDef(keymap, mods) && changes) {
        changes->ctrls.changedCtrls |= bit;
        checkState = true;
      }
    };
    update(ctrls->internal, XkbInternalModsMask);
    update(ctrls->ignoreLock, XkbIgnoreLockModsMask);
  }
  if (XkbKeymapIndicators* indicators = keymap->indicators) {
    for (int i = 0; i < XkbNumIndicators; i++) {
      XkbModDef& mods = indicators->maps[i].mods;
      if ((mods.vmods & changed) && UpdateModDef(keymap, mods) && changes) {
        changes->indicators.mapChanges |= 1u << i;
        checkState = true;
      }
    }
  }
  if (XkbKeymapCompat* compat = keymap->compat) {
    for (int i = 0; i < XkbNumKbdGroups; i++) {
      if (UpdateModDef(keymap, compat->groups[i]) && changes) {
        changes->compat.changedGroups = static_cast<uint8_t>(changes->compat.changedGroups | 1u << i);
        checkState = true;
      }
    }
  }
  if (map->keySymMap && keymap->server && keymap->server->keyActs && keymap->server->acts) {
    int low = -1, high = -1;
    for (int key = keymap->minKeyCode; key <= keymap->maxKeyCode; key++) {
      if (!XkbKeyHasActions(keymap, key)) continue;
      XkbKeyAction* acts = XkbKeyActionsPtr(keymap, key);
      bool any = false;
      for (int n = 0; n < XkbKeyNumSyms(keymap, key); n++)
        any |= SrvXkbUpdateActionVirtualMods(keymap, &acts[n], changed);
      if (any) {
        if (low < 0) low = key;
        high = key;
      }
    }
    if (changes && low >= 0) {
      RecordMapKey(changes->map, XkbKeyActionsMask, changes->map.firstKeyAct, changes->map.nKeyActs, low);
      RecordMapKey(changes->map, XkbKeyActionsMask, changes->map.firstKeyAct, changes->map.nKeyActs, high);
    }
  }
  return checkState;
}

// ---- Key types from core symbols --------------------------------------------------------

int SrvXkbKeyTypesForCoreSymbols(const XkbKeymap* keymap, int mapWidth, const XkbKeySym* coreSyms,
                                 unsigned protectedGroups, int* types, XkbKeySym* xkbSyms) {
  if (!keymap || !types || !xkbSyms) return 0;
  auto core = [&](int i) { return i >= 0 && i < mapWidth ? coreSyms[i] : XkbKeySym{0}; };
  auto isProtected = [&](int g) { return (protectedGroups & (1u << g)) != 0; };

  // 1. Levels per group and the row width of the XKB symbols.
  int levels[XkbNumKbdGroups];
  int width = 2;
  for (int g = 0; g < XkbNumKbdGroups; g++) {
    if (isProtected(g) && keymap->map && types[g] >= 0 && types[g] < keymap->map->numTypes) {
      levels[g] = keymap->map->types[types[g]].numLevels;
    } else {
      types[g] = XkbTwoLevelIndex;
      levels[g] = 2;
    }
  }
  levels[0] = std::max(levels[0], 2);
  levels[1] = std::max(levels[1], 2);
  for (int n : levels) width = std::max(width, n);
  std::fill_n(xkbSyms, XkbNumKbdGroups * width, XkbKeySym{0});
  auto sym = [&](int g, int level) -> XkbKeySym& { return xkbSyms[g * width + level]; };

  // 2. The core order: G1L1 G1L2 G2L1 G2L2, G1's higher levels, G2's, then
  // groups 3 and 4.
  sym(0, 0) = core(0);
  sym(0, 1) = core(1);
  for (int l = 2; l < levels[0]; l++) sym(0, l) = core(2 + l);
  sym(1, 0) = core(2);
  sym(1, 1) = core(3);
  for (int l = 2; l < levels[1]; l++) sym(1, l) = core(levels[0] + l);
  int next = levels[0] + levels[1];
  int groups = 2;
  if (next < mapWidth || isProtected(2) || isProtected(3)) {
    groups = 3;
    for (int l = 0; l < levels[2]; l++) sym(2, l) = core(next++);
    if (next < mapWidth || isProtected(3)) {
      groups = 4;
      for (int l = 0; l < levels[3]; l++) sym(3, l) = core(next++);
    }
  }

  // 3. Letters get both cases and the canonical types are chosen.
  unsigned empty = 0;
  for (int g = 0; g < groups; g++) {
    XkbKeySym lower, upper;
    if (levels[g] > 1 && sym(g, 1) == 0 && sym(g, 0) != 0) {
      XkbConvertCase(sym(g, 0), &lower, &upper);
      if (lower != upper) {
        sym(g, 0) = lower;
        sym(g, 1) = upper;
        if (!isProtected(g)) types[g] = XkbAlphabeticIndex;
      } else if (!isProtected(g)) {
        types[g] = XkbOneLevelIndex;
      }
    }
    if (!isProtected(g) && types[g] == XkbTwoLevelIndex) {
      XkbConvertCase(sym(g, 0), &lower, &upper);
      if (IsKeypadSym(sym(g, 0)) || IsKeypadSym(sym(g, 1)))
        types[g] = XkbKeypadIndex;
      else if (sym(g, 0) == lower && sym(g, 1) == upper)
        types[g] = XkbAlphabeticIndex;
    }
    bool none = true;
    for (int l = 0; l < levels[g]; l++) none &= sym(g, l) == 0;
    if (none) empty |= 1u << g;
  }

  // 4. Empty groups at the end go.
  while (groups > 0 && (empty & (1u << (groups - 1))) && !isProtected(groups - 1)) groups--;
  if (groups == 0) return 0;

  // 5. An empty second group repeats the first.
  if (groups > 1 && (empty & 0x3) == 0x2) {
    if (!isProtected(0) && !isProtected(1)) {
      levels[1] = levels[0];
      types[1] = types[0];
      std::copy_n(&sym(0, 0), levels[0], &sym(1, 0));
    } else if (types[0] == types[1]) {
      std::copy_n(&sym(0, 0), std::min(levels[0], levels[1]), &sym(1, 0));
    }
  }

  // 6. Groups that all repeat the first collapse into it; groups that are
  // all one level wide are packed one symbol each.
  if (groups > 1) {
    bool sameType = true, oneLevel = TypeLevels(keymap, types[0]) == 1;
    for (int g = 1; g < groups; g++) {
      sameType &= types[g] == types[0];
      oneLevel &= TypeLevels(keymap, types[g]) == 1;
    }
    if (sameType && !(protectedGroups & 0xe)) {
      bool identical = true;
      for (int g = 1; g < groups && identical; g++)
        identical = levels[g] == levels[0] && std::equal(&sym(g, 0), &sym(g, 0) + levels[0], &sym(0, 0));
      if (identical) return 1;
    }
    if (oneLevel) {
      for (int g = 1; g < groups; g++) xkbSyms[g] = sym(g, 0);
    }
  }
  return groups;
}

// ---- Changing a key's types -------------------------------------------------------------

namespace {

// Copies the first levels of each group from an old layout to a new one.
template <typename T>
void CopyGroups(const T* from, int fromWidth, T* to, int toWidth, int groups, const int* copyLevels) {
  for (int g = 0; g < groups; g++) std::copy_n(&from[g * fromWidth], copyLevels[g], &to[g * toWidth]);
}

}  // namespace

int SrvXkbChangeTypesOfKey(XkbKeymap* keymap, int key, int numGroups, unsigned groups, const int* newTypesIn,
                           XkbMapChanges* changes) {
  if (!keymap || !XkbKeycodeInRange(keymap, key) || !keymap->map || !keymap->map->types ||
      !keymap->map->keySymMap || !newTypesIn || (groups & 0xf) == 0 || numGroups < 0 ||
      numGroups > XkbNumKbdGroups)
    return BadMatch;
  XkbKeymapSymbols* map = keymap->map;
  XkbKeySymMap& keyMap = map->keySymMap[key];
  if (numGroups == 0) {
    std::fill_n(keyMap.ktIndex, XkbNumKbdGroups, XkbOneLevelIndex);
    keyMap.groupInfo = XkbSetGroupInfo(0, XkbOutOfRangeGroupAction(keyMap.groupInfo),
                                       XkbOutOfRangeGroupNumber(keyMap.groupInfo));
    SrvXkbResizeKeySyms(keymap, key, 0);
    return Success;
  }

  int oldGroups = std::min(XkbNumGroups(keyMap.groupInfo), XkbNumKbdGroups);
  int oldWidth = keyMap.width;
  int newTypes[XkbNumKbdGroups] = {};
  int width = 0;
  for (int g = 0; g < numGroups; g++) {
    if (groups & (1u << g))
      newTypes[g] = newTypesIn[g];
    else if (g < oldGroups)
      newTypes[g] = keyMap.ktIndex[g];
    else if (oldGroups > 0)
      newTypes[g] = keyMap.ktIndex[0];
    else
      newTypes[g] = XkbTwoLevelIndex;
    if (newTypes[g] < 0 || newTypes[g] >= map->numTypes) return BadMatch;
    width = std::max<int>(width, map->types[newTypes[g]].numLevels);
  }
  if (keymap->ctrls && numGroups > keymap->ctrls->numGroups) keymap->ctrls->numGroups = static_cast<uint8_t>(numGroups);

  auto setLayout = [&] {
    keyMap.groupInfo = XkbSetGroupInfo(numGroups, XkbOutOfRangeGroupAction(keyMap.groupInfo),
                                       XkbOutOfRangeGroupNumber(keyMap.groupInfo));
    keyMap.width = static_cast<uint8_t>(width);
    for (int g = 0; g < numGroups; g++) keyMap.ktIndex[g] = static_cast<uint8_t>(newTypes[g]);
  };
  if (width != oldWidth || numGroups != oldGroups) {
    int needed = width * numGroups;
    if (oldGroups == 0) {
      if (needed > 0 && !SrvXkbResizeKeySyms(keymap, key, needed)) return BadAlloc;
      setLayout();
      return Success;
    }
    // Each group keeps the levels that both its old and its new type have.
    int kept = std::min(oldGroups, numGroups);
    int copyLevels[XkbNumKbdGroups] = {};
    for (int g = 0; g < kept; g++)
      copyLevels[g] = std::min({TypeLevels(keymap, keyMap.ktIndex[g]), int{map->types[newTypes[g]].numLevels},
                                oldWidth, width});
    XkbKeySym oldSyms[XkbMaxSymsPerKey];
    int oldCount = oldGroups * oldWidth;
    std::copy_n(XkbKeySymsPtr(keymap, key), oldCount, oldSyms);
    XkbKeySym* syms = SrvXkbResizeKeySyms(keymap, key, needed);
    if (!syms) return BadAlloc;
    std::fill_n(syms, needed, XkbKeySym{0});
    CopyGroups(oldSyms, oldWidth, syms, width, kept, copyLevels);
    if (keymap->server && keymap->server->keyActs && XkbKeyHasActions(keymap, key)) {
      XkbKeyAction oldActs[XkbMaxSymsPerKey];
      std::copy_n(XkbKeyActionsPtr(keymap, key), oldCount, oldActs);
      XkbKeyAction* acts = needed > 0 ? SrvXkbResizeKeyActions(keymap, key, needed) : nullptr;
      if (needed > 0 && !acts) return BadAlloc;
      if (acts) {
        std::fill_n(acts, needed, XkbKeyAction{});
        CopyGroups(oldActs, oldWidth, acts, width, kept, copyLevels);
      }
    }
  }
  setLayout();
  if (changes) RecordMapKey(*changes, XkbKeySymsMask, changes->firstKeySym, changes->nKeySyms, key);
  return Success;
}

// ---- The compatibility map --------------------------------------------------------------

namespace {

bool InterpretMatches(const XkbSymInterpret& interp, unsigned mods) {
  switch (interp.match & XkbSI_OpMask) {
    case XkbSI_NoneOf: return (interp.mods & mods) == 0;
    case XkbSI_AnyOfOrNone: return mods == 0 || (interp.mods & mods) != 0;
    case XkbSI_AnyOf: return (interp.mods & mods) != 0;
    case XkbSI_AllOf: return (interp.mods & mods) == interp.mods;
    case XkbSI_Exactly: return interp.mods == mods;
    default: return false;
  }
}

// The interpretation for a symbol at a level of a key bound to modMapMods:
// the first match naming the symbol, else the first match for any symbol.
const XkbSymInterpret* FindInterpretation(const XkbKeymapCompat* compat, XkbKeySym sym, unsigned modMapMods,
                                          int level) {
  const XkbSymInterpret* anySymbol = nullptr;
  for (int i = 0; i < compat->numSI; i++) {
    const XkbSymInterpret& interp = compat->symInterpret[i];
    if (interp.sym != 0 && interp.sym != sym) continue;
    unsigned mods = level == 0 || !(interp.match & XkbSI_LevelOneOnly) ? modMapMods : 0;
    if (!InterpretMatches(interp, mods)) continue;
    if (interp.sym != 0) return &interp;
    if (!anySymbol) anySymbol = &interp;
  }
  return anySymbol;
}

// The compatibility map grouped by keysym for looking up many symbols (the
// keys of a range): a symbol's lookup reads its own group and the group of
// interpretations for any symbol, in map order, and a group of more than a
// few entries has its answers for every compared modifier set, at the
// first level and above it, worked out once. So no arrangement of the map
// makes each lookup scan it.
class InterpretationIndex {
 public:
  explicit InterpretationIndex(const XkbKeymapCompat& compat);
  ~InterpretationIndex() {
    Xfree(order_);
    Xfree(groups_);
    Xfree(answers_);
  }
  InterpretationIndex(const InterpretationIndex&) = delete;
  InterpretationIndex& operator=(const InterpretationIndex&) = delete;

  // False when the index could not be allocated: look up by scanning.
  bool ok() const { return ok_; }
  // As FindInterpretation.
  const XkbSymInterpret* Find(XkbKeySym sym, unsigned modMapMods, int level) const;

 private:
  struct Group {
    XkbKeySym sym;
    int begin, end;  // positions in order_
    int answers;     // offset of its 2 x 256 answers in answers_, or -1: scanned
  };
  static constexpr int kScannedGroupSize = 8;
  static constexpr int kAnswersPerGroup = 2 * 256;

  // The map index of the group's first interpretation matching the
  // modifiers, or -1.
  int ScanGroup(const Group& group, unsigned mods, bool firstLevel) const;
  int FirstMatch(const Group& group, unsigned mods, bool firstLevel) const {
    return group.answers < 0 ? ScanGroup(group, mods, firstLevel)
                             : answers_[group.answers + (firstLevel ? 256 : 0) + (mods & 0xff)] - 1;
  }
  const Group* GroupOf(XkbKeySym sym) const;

  const XkbSymInterpret* interps_;
  uint16_t* order_ = nullptr;  // map indexes, by keysym, then map order
  Group* groups_ = nullptr;
  int numGroups_ = 0;
  uint16_t* answers_ = nullptr;  // map index + 1 of each answer, 0: none
  bool ok_ = false;
};

InterpretationIndex::InterpretationIndex(const XkbKeymapCompat& compat) : interps_(compat.symInterpret) {
  const int n = interps_ ? compat.numSI : 0;
  if (n == 0) {
    ok_ = true;
    return;
  }
  order_ = static_cast<uint16_t*>(Xalloc(n * long{sizeof(uint16_t)}));
  groups_ = static_cast<Group*>(Xalloc(n * long{sizeof(Group)}));
  if (!order_ || !groups_) return;
  for (int i = 0; i < n; i++) order_[i] = static_cast<uint16_t>(i);
  std::sort(order_, order_ + n, [this](uint16_t a, uint16_t b) {
    return interps_[a].sym != interps_[b].sym ? interps_[a].sym < interps_[b].sym : a < b;
  });
  int answered = 0;
  for (int p = 0; p < n;) {
    int end = p + 1;
    while (end < n && interps_[order_[end]].sym == interps_[order_[p]].sym) end++;
    const bool large = end - p > kScannedGroupSize;
    groups_[numGroups_++] = Group{interps_[order_[p]].sym, p, end, large ? answered++ * kAnswersPerGroup : -1};
    p = end;
  }
  if (answered) {
    answers_ = static_cast<uint16_t*>(Xalloc(answered * long{kAnswersPerGroup * sizeof(uint16_t)}));
    if (!answers_) return;
    for (int g = 0; g < numGroups_; g++) {
      const Group& group = groups_[g];
      if (group.answers < 0) continue;
      for (int firstLevel = 0; firstLevel < 2; firstLevel++)
        for (unsigned mods = 0; mods < 256; mods++)
          answers_[group.answers + firstLevel * 256 + mods] =
              static_cast<uint16_t>(ScanGroup(group, mods, firstLevel) + 1);
    }
  }
  ok_ = true;
}

int InterpretationIndex::ScanGroup(const Group& group, unsigned mods, bool firstLevel) const {
  for (int p = group.begin; p < group.end; p++) {
    const XkbSymInterpret& interp = interps_[order_[p]];
    if (InterpretMatches(interp, firstLevel || !(interp.match & XkbSI_LevelOneOnly) ? mods : 0)) return order_[p];
  }
  return -1;
}

const InterpretationIndex::Group* InterpretationIndex::GroupOf(XkbKeySym sym) const {
  const Group* begin = groups_;
  const Group* end = groups_ + numGroups_;
  const Group* g = std::lower_bound(begin, end, sym, [](const Group& a, XkbKeySym s) { return a.sym < s; });
  return g != end && g->sym == sym ? g : nullptr;
}

const XkbSymInterpret* InterpretationIndex::Find(XkbKeySym sym, unsigned modMapMods, int level) const {
  const bool firstLevel = level == 0;
  if (sym != 0)
    if (const Group* named = GroupOf(sym))
      if (int i = FirstMatch(*named, modMapMods, firstLevel); i >= 0) return &interps_[i];
  if (const Group* any = GroupOf(0))
    if (int i = FirstMatch(*any, modMapMods, firstLevel); i >= 0) return &interps_[i];
  return nullptr;
}

bool HasServerArrays(const XkbKeymap* keymap) {
  const XkbKeymapActions* s = keymap->server;
  return s && s->acts && s->keyActs && s->explicitComponents && s->behaviors && s->vmodmap;
}

// Sets or clears a key's per-key repeat bit; true when it changed.
bool SetRepeatBit(XkbControls* ctrls, int key, bool on) {
  uint8_t& byte = ctrls->perKeyRepeat[key / 8];
  auto bit = static_cast<uint8_t>(1u << (key % 8));
  bool was = byte & bit;
  byte = static_cast<uint8_t>(on ? byte | bit : byte & ~bit);
  return was != on;
}

// The compatibility map applied to one key, its symbols looked up through
// the index when one is given.
bool ApplyCompatMapToKey(XkbKeymap* keymap, KeyCode key, XkbChanges* changes, const InterpretationIndex* index) {
  if (!keymap || !keymap->map || !keymap->map->keySymMap || !keymap->map->syms || !keymap->compat ||
      !keymap->compat->symInterpret || !XkbKeycodeInRange(keymap, key))
    return false;
  if (!HasServerArrays(keymap) && SrvXkbAllocServerMap(keymap, XkbAllServerInfoMask, 0) != Success) return false;
  XkbKeymapActions* server = keymap->server;
  uint8_t explicitBits = server->explicitComponents[key];
  if (explicitBits & XkbExplicitInterpretMask) return true;

  unsigned changed = 0;
  unsigned modMapMods = keymap->map->modmap ? keymap->map->modmap[key] : 0;
  int numSyms = XkbKeyNumSyms(keymap, key);
  int width = XkbKeyGroupsWidth(keymap, key);
  int considered = std::min(numSyms, XkbMaxSymsPerKey);
  const XkbKeySym* syms = XkbKeySymsPtr(keymap, key);
  const XkbSymInterpret* interps[XkbMaxSymsPerKey] = {};
  int found = 0;
  for (int n = 0; n < considered; n++) {
    if (syms[n] == 0) continue;
    const XkbSymInterpret* interp = index ? index->Find(syms[n], modMapMods, n % width)
                                          : FindInterpretation(keymap->compat, syms[n], modMapMods, n % width);
    if (interp && interp->act.type != XkbSA_NoAction) {
      interps[n] = interp;
      found++;
    }
  }

  auto setRepeat = [&](bool on) {
    if ((explicitBits & XkbExplicitAutoRepeatMask) || !keymap->ctrls) return;
    if (SetRepeatBit(keymap->ctrls, key, on) && changes) changes->ctrls.changedCtrls |= XkbPerKeyRepeatMask;
  };
  if (!found) {
    if (server->keyActs[key] != 0) changed |= XkbKeyActionsMask;
    server->keyActs[key] = 0;
  } else {
    changed |= XkbKeyActionsMask;
    XkbKeyAction* acts = SrvXkbResizeKeyActions(keymap, key, numSyms);
    if (!acts) return false;
    unsigned vmodmap = 0;
    for (int n = 0; n < numSyms; n++) {
      acts[n] = XkbKeyAction{};
      if (n >= considered || !interps[n]) continue;
      acts[n] = interps[n]->act;
      unsigned mods = 0;
      if (n == 0 || !(interps[n]->match & XkbSI_LevelOneOnly)) {
        mods = modMapMods;
        if (interps[n]->virtualMod < XkbNumVirtualMods) vmodmap |= 1u << interps[n]->virtualMod;
      }
      SetActionKeyMods(keymap, acts[n], mods);
    }
    if (!(explicitBits & XkbExplicitVModMapMask) && server->vmodmap[key] != vmodmap) {
      server->vmodmap[key] = static_cast<uint16_t>(vmodmap);
      changed |= XkbVirtualModMapMask;
    }
    if (interps[0]) {
      if ((interps[0]->flags & XkbSI_LockingKey) && !(explicitBits & XkbExplicitBehaviorMask)) {
        server->behaviors[key].type = XkbKB_Lock;
        changed |= XkbKeyBehaviorsMask;
      }
      setRepeat(interps[0]->flags & XkbSI_AutoRepeat);
    }
  }
  if (!found || !interps[0]) {
    setRepeat(true);
    if (!(explicitBits & XkbExplicitBehaviorMask) && (server->behaviors[key].type & 0x7f) == XkbKB_Lock) {
      server->behaviors[key].type = XkbKB_Default;
      changed |= XkbKeyBehaviorsMask;
    }
  }
  if (changes) {
    XkbMapChanges& m = changes->map;
    if (changed & XkbKeyActionsMask) RecordMapKey(m, XkbKeyActionsMask, m.firstKeyAct, m.nKeyActs, key);
    if (changed & XkbKeyBehaviorsMask) RecordMapKey(m, XkbKeyBehaviorsMask, m.firstKeyBehavior, m.nKeyBehaviors, key);
    if (changed & XkbVirtualModMapMask)
      RecordMapKey(m, XkbVirtualModMapMask, m.firstVModMapKey, m.nVModMapKeys, key);
  }
  return true;
}

}  // namespace

bool SrvXkbApplyCompatMapToKey(XkbKeymap* keymap, KeyCode key, XkbChanges* changes) {
  return ApplyCompatMapToKey(keymap, key, changes, nullptr);
}

void SrvXkbApplyCompatMapToKeys(XkbKeymap* keymap, int first, int last, XkbChanges* changes) {
  if (!keymap) return;
  const InterpretationIndex index(keymap->compat ? *keymap->compat : XkbKeymapCompat{});
  last = std::min<int>(last, keymap->maxKeyCode);
  for (int key = std::max<int>(first, keymap->minKeyCode); key <= last; key++)
    ApplyCompatMapToKey(keymap, static_cast<KeyCode>(key), changes, index.ok() ? &index : nullptr);
}

// ---- Canonical key types ----------------------------------------------------------------

int SrvXkbInitCanonicalKeyTypes(XkbKeymap* keymap, unsigned which, int keypadVMod) {
  if (!keymap || (which & 0xf) == 0) return BadMatch;
  if (!keymap->map || !keymap->map->types || keymap->map->sizeTypes < 4) {
    if (int rc = SrvXkbAllocClientMap(keymap, XkbKeyTypesMask, 4); rc != Success) return rc;
  }
  XkbKeymapSymbols* map = keymap->map;
  map->numTypes = std::max<uint8_t>(map->numTypes, 4);

  const bool keypadVModValid = keypadVMod >= 0 && keypadVMod < XkbNumVirtualMods;
  const XkbKeyTypeEntry shiftLevel2{1, 1, {kShift, kShift, 0}};
  // Lock chooses the capital's level itself, as in the built-in keymap: an
  // entry for the first level would have input synthesisers press Caps Lock
  // for lowercase letters.
  XkbKeyTypeEntry alphabetic[] = {shiftLevel2, {1, 1, {kLock, kLock, 0}}};
  XkbKeyTypeEntry keypad[] = {
      shiftLevel2, {0, 1, {0, 0, static_cast<uint16_t>(keypadVModValid ? 1u << keypadVMod : 0)}}};
  XkbKeyTypeEntry twoLevel[] = {shiftLevel2};
  const XkbKeyType canonical[4] = {
      {{0, 0, 0}, 1, 0, nullptr, nullptr, 0, nullptr},
      {{kShift, kShift, 0}, 2, 1, twoLevel, nullptr, 0, nullptr},
      {{kShift | kLock, kShift | kLock, 0}, 2, 2, alphabetic, nullptr, 0, nullptr},
      {{kShift, kShift, keypad[1].mods.vmods}, 2, static_cast<uint8_t>(keypadVModValid ? 2 : 1), keypad, nullptr, 0,
       nullptr},
  };
  for (int i = 0; i < 4; i++) {
    if (!(which & (1u << i))) continue;
    if (int rc = SrvXkbCopyKeyType(&canonical[i], &map->types[i]); rc != Success) return rc;
  }
  return Success;
}

// ---- Whole key ranges from the core keysym table ----------------------------------------

bool SrvXkbUpdateMapFromCore(XkbKeymap* keymap, KeyCode firstKey, int count, int mapWidth, const XkbKeySym* coreSyms,
                             XkbChanges* changes) {
  if (!keymap || !keymap->map || !keymap->map->keySymMap || !coreSyms || mapWidth < 0 || count <= 0 ||
      !XkbKeycodeInRange(keymap, firstKey))
    return false;
  if (!HasServerArrays(keymap) && SrvXkbAllocServerMap(keymap, XkbAllServerInfoMask, 0) != Success) return false;
  int lastKey = std::min(firstKey + count - 1, int{keymap->maxKeyCode});
  if (changes) {
    RecordMapKey(changes->map, XkbKeySymsMask, changes->map.firstKeySym, changes->map.nKeySyms, firstKey);
    RecordMapKey(changes->map, XkbKeySymsMask, changes->map.firstKeySym, changes->map.nKeySyms, lastKey);
  }
  const InterpretationIndex index(keymap->compat ? *keymap->compat : XkbKeymapCompat{});
  for (int key = firstKey; key <= lastKey; key++) {
    // The core rows start at the keymap's minimum keycode.
    const XkbKeySym* row = &coreSyms[(key - keymap->minKeyCode) * mapWidth];
    int types[XkbNumKbdGroups];
    for (int g = 0; g < XkbNumKbdGroups; g++) types[g] = keymap->map->keySymMap[key].ktIndex[g];
    XkbKeySym syms[XkbMaxSymsPerKey];
    unsigned explicitTypes = keymap->server->explicitComponents[key] & XkbExplicitKeyTypesMask;
    int groups = SrvXkbKeyTypesForCoreSymbols(keymap, mapWidth, row, explicitTypes, types, syms);
    if (SrvXkbChangeTypesOfKey(keymap, key, groups, 0xf, types, changes ? &changes->map : nullptr) != Success)
      continue;
    std::copy_n(syms, XkbKeyNumSyms(keymap, key), XkbKeySymsPtr(keymap, key));
    ApplyCompatMapToKey(keymap, static_cast<KeyCode>(key), changes, index.ok() ? &index : nullptr);
  }

  // Each virtual modifier that some key maps is bound to the modifiers of
  // the keys that map it.
  if (changes && keymap->map->modmap && (changes->map.changed & (XkbVirtualModMapMask | XkbModifierMapMask))) {
    uint8_t bindings[XkbNumVirtualMods] = {};
    unsigned present = 0;
    for (int key = keymap->minKeyCode; key <= keymap->maxKeyCode; key++) {
      for (int i = 0; i < XkbNumVirtualMods; i++) {
        if (!(keymap->server->vmodmap[key] & (1u << i))) continue;
        present |= 1u << i;
        bindings[i] = static_cast<uint8_t>(bindings[i] | keymap->map->modmap[key]);
      }
    }
    for (int i = 0; i < XkbNumVirtualMods; i++) {
      if (!(present & (1u << i)) || bindings[i] == keymap->server->vmods[i]) continue;
      keymap->server->vmods[i] = bindings[i];
      changes->map.changed |= XkbVirtualModsMask;
      changes->map.vmods = static_cast<uint16_t>(changes->map.vmods | 1u << i);
    }
  }
  if (changes && (changes->map.changed & XkbVirtualModsMask))
    SrvXkbApplyVirtualModChanges(keymap, changes->map.vmods, changes);
  return true;
}
