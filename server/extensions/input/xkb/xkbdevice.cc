#include "extensions/input/xkb/xkbdevice.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "extensions/input/xkb/xkbcompat.h"
#include "extensions/input/xkb/xkbevents.h"
#include "extensions/input/xkb/xkbgeom.h"
#include "extensions/input/xkb/xkbinit.h"
#include "extensions/input/xkb/xkbleds.h"
#include "os/os.h"
#include "proto/xkbproto.h"

namespace {

// The core requests whose changes reach the keymap.
constexpr uint8_t kChangeKeyboardMapping = 100;
constexpr uint8_t kSetPointerMapping = 116;
constexpr uint8_t kSetModifierMapping = 118;

// The request look-up's error details.
constexpr int kBadDevice = 0xff;
constexpr int kBadClass = 0xfe;

// The four groups' compatibility modifiers; a keymap without a
// compatibility map reports none. The group is always 0-3 here
// (XkbAdjustGroup never gives more).
uint8_t CompatGroupMods(const XkbKeymap* keymap, int group) {
  return keymap->compat ? keymap->compat->groups[group & (XkbNumKbdGroups - 1)].mask : 0;
}

// A group number in the controls' range, read as the effective group is
// read: an unsigned 8-bit number, brought into range when it is not in it.
int GroupInRange(unsigned group, const XkbControls* ctrls) {
  const int g = static_cast<uint8_t>(group);
  return g < std::min<int>(ctrls->numGroups, XkbNumKbdGroups) ? g : XkbAdjustGroup(g, ctrls);
}

// The compatibility fields, from the effective group (and, for the grab
// modifiers under ignoreGroupLock, from the base group: a base group out of
// range is brought into it like the effective group, so it only ever
// reads one of the four entries).
void ComputeCompatFields(XkbDeviceInfo* info) {
  XkbState& s = info->state;
  const XkbKeymap* keymap = info->desc;
  const XkbControls* ctrls = keymap->ctrls;
  uint8_t g = CompatGroupMods(keymap, s.group);
  s.compat_state = s.mods | g;
  s.compat_lookup_mods = s.lookup_mods | g;
  if (ctrls->enabledCtrls & XkbIgnoreGroupLockMask) g = CompatGroupMods(keymap, GroupInRange(s.base_group, ctrls));
  s.compat_grab_mods = s.grab_mods | g;
}

// Widens a changed key range to hold [first, last].
void WidenChangedKeys(uint8_t& firstKey, uint8_t& count, int first, int last) {
  if (last < first) return;
  XkbWidenKeyRange(firstKey, count, first);
  XkbWidenKeyRange(firstKey, count, last);
}

// ---- Case conversion ----

// A run of keysyms whose other case lies a fixed distance away: toLower
// for upper-case runs, toUpper for lower-case ones (the other is 0).
struct CaseRun {
  uint16_t first;
  uint16_t last;
  int16_t toLower;
  int16_t toUpper;
};
constexpr CaseRun kCaseRuns[] = {
    // Latin-1
    {0x41, 0x5a, 0x20, 0},
    {0xc0, 0xd6, 0x20, 0},
    {0xd8, 0xde, 0x20, 0},
    {0x61, 0x7a, 0, -0x20},
    {0xe0, 0xf6, 0, -0x20},
    {0xf8, 0xfe, 0, -0x20},
    // Latin-2
    {0x1a1, 0x1a1, 0x10, 0},
    {0x1b1, 0x1b1, 0, -0x10},
    {0x1a3, 0x1a6, 0x10, 0},
    {0x1a9, 0x1ac, 0x10, 0},
    {0x1ae, 0x1af, 0x10, 0},
    {0x1b3, 0x1b6, 0, -0x10},
    {0x1b9, 0x1bc, 0, -0x10},
    {0x1be, 0x1bf, 0, -0x10},
    {0x1c0, 0x1de, 0x20, 0},
    {0x1e0, 0x1fe, 0, -0x20},
    // Latin-3
    {0x2a1, 0x2a6, 0x10, 0},
    {0x2ab, 0x2ac, 0x10, 0},
    {0x2b1, 0x2b6, 0, -0x10},
    {0x2bb, 0x2bc, 0, -0x10},
    {0x2c5, 0x2de, 0x20, 0},
    {0x2e5, 0x2fe, 0, -0x20},
    // Latin-4
    {0x3a3, 0x3ac, 0x10, 0},
    {0x3b3, 0x3bc, 0, -0x10},
    {0x3bd, 0x3bd, 2, 0},
    {0x3bf, 0x3bf, 0, -2},
    {0x3c0, 0x3de, 0x20, 0},
    {0x3e0, 0x3fe, 0, -0x20},
    // Cyrillic: upper case above lower case
    {0x6b1, 0x6bf, -0x10, 0},
    {0x6a1, 0x6af, 0, 0x10},
    {0x6e0, 0x6ff, -0x20, 0},
    {0x6c0, 0x6df, 0, 0x20},
    // Greek
    {0x7a1, 0x7ab, 0x10, 0},
    {0x7b1, 0x7b5, 0, -0x10},
    {0x7b7, 0x7b9, 0, -0x10},
    {0x7bb, 0x7bb, 0, -0x10},
    {0x7c1, 0x7d9, 0x20, 0},
    {0x7e1, 0x7f2, 0, -0x20},
    {0x7f4, 0x7f9, 0, -0x20},
};

// ---- The core description ----

// The core row width a key needs: group 1's first two levels, group 2's
// first two, then the higher levels of groups 1 and 2, then groups 3 and 4.
int CoreWidthOfKey(const XkbKeymap* keymap, int key) {
  const int groups = std::min(XkbKeyNumGroups(keymap, key), XkbNumKbdGroups);
  if (groups == 0) return 0;
  const int w1 = XkbKeyGroupWidth(keymap, key, 0);
  int width = w1 > 2 ? w1 + 2 : 2;
  if (groups > 1) {
    const int w2 = XkbKeyGroupWidth(keymap, key, 1);
    if (width == 2)
      width += w2 > 1 ? w2 : 2;
    else if (w2 > 2)
      width += w2 - 2;
  }
  for (int g = 2; g < groups; g++) width += XkbKeyGroupWidth(keymap, key, g);
  return width;
}

// Writes a key's symbols into its cleared core row in the core order.
void WriteCoreRow(const XkbKeymap* keymap, int key, KeySym* row, int width) {
  const int groups = std::min(XkbKeyNumGroups(keymap, key), XkbNumKbdGroups);
  if (groups == 0) return;
  auto put = [&](int pos, int level, int group) {
    if (pos < width) row[pos] = XkbKeySymEntry(keymap, key, level, group);
  };
  int next = 4;  // where the levels beyond the first two go
  for (int g = 0; g < std::min(groups, 2); g++) {
    const int levels = XkbKeyGroupWidth(keymap, key, g);
    for (int l = 0; l < std::min(levels, 2); l++) put(2 * g + l, l, g);
  }
  for (int g = 0; g < std::min(groups, 2); g++)
    for (int l = 2; l < XkbKeyGroupWidth(keymap, key, g); l++) put(next++, l, g);
  for (int g = 2; g < groups; g++)
    for (int l = 0; l < XkbKeyGroupWidth(keymap, key, g); l++) put(next++, l, g);
  // A one-group key of more than two levels keeps its third and fourth
  // levels where a core client looks for the second group too.
  if (width > 5 && row[2] == 0 && row[3] == 0 && (row[4] != 0 || row[5] != 0)) {
    row[2] = row[4];
    row[3] = row[5];
  }
}

// The device with that request id: the core devices by their XKB names too.
DeviceIntPtr LookupDeviceSpec(int id, int* error) {
  DeviceIntPtr device = nullptr;
  if (id == XkbCoreKeyboardSpec)
    device = LookupKeyboardDevice();
  else if (id == XkbCorePointerSpec)
    device = LookupPointerDevice();
  else if (id >= 0 && id < 256)
    device = LookupDevice(id);
  if (!device) *error = kBadDevice;
  return device;
}

template <typename HasClass>
DeviceIntPtr LookupDeviceWith(int id, int* error, HasClass hasClass) {
  DeviceIntPtr device = LookupDeviceSpec(id, error);
  if (device && !hasClass(device)) {
    *error = kBadClass;
    return nullptr;
  }
  return device;
}

}  // namespace

// ---- The derived state ------------------------------------------------------------------

void XkbComputeDerivedState(XkbDeviceInfo* info) {
  XkbState& s = info->state;
  const XkbControls* ctrls = info->desc->ctrls;
  s.mods = s.base_mods | s.latched_mods | s.locked_mods;
  s.lookup_mods = s.mods & ~ctrls->internal.mask;
  s.grab_mods = s.lookup_mods & ~ctrls->ignoreLock.mask;
  s.grab_mods |= (s.base_mods | s.latched_mods) & ctrls->ignoreLock.mask;
  s.locked_group = static_cast<uint8_t>(GroupInRange(s.locked_group, ctrls));
  s.group = static_cast<uint8_t>(GroupInRange(s.base_group + s.latched_group + s.locked_group, ctrls));
  ComputeCompatFields(info);
}

// Always gives a group 0-3 (0 for a keymap without groups): the controls'
// group count is read as at most four.
int XkbAdjustGroup(int group, const XkbControls* ctrls) {
  const int n = std::min<int>(ctrls->numGroups, XkbNumKbdGroups);
  if (n <= 0) return 0;
  if (group >= 0 && group < n) return group;
  const int action = XkbOutOfRangeGroupAction(ctrls->groupsWrap);
  if (action == XkbClampIntoRange) return group < 0 ? 0 : n - 1;
  if (action == XkbRedirectIntoRange) {
    const int r = XkbOutOfRangeGroupNumber(ctrls->groupsWrap);
    return r < n ? r : 0;
  }
  group %= n;
  return group < 0 ? group + n : group;
}

void XkbComputeCompatState(XkbDeviceInfo* info) {
  info->state.group = static_cast<uint8_t>(GroupInRange(info->state.group, info->desc->ctrls));
  ComputeCompatFields(info);
}

unsigned XkbStateChangedFlags(const XkbState* o, const XkbState* n) {
  unsigned changed = 0;
  auto note = [&](bool differs, unsigned bit) { changed |= differs ? bit : 0; };
  note(o->group != n->group, XkbGroupStateMask);
  note(o->base_group != n->base_group, XkbGroupBaseMask);
  note(o->latched_group != n->latched_group, XkbGroupLatchMask);
  note(o->locked_group != n->locked_group, XkbGroupLockMask);
  note(o->mods != n->mods, XkbModifierStateMask);
  note(o->base_mods != n->base_mods, XkbModifierBaseMask);
  note(o->latched_mods != n->latched_mods, XkbModifierLatchMask);
  note(o->locked_mods != n->locked_mods, XkbModifierLockMask);
  note(o->compat_state != n->compat_state, XkbCompatStateMask);
  note(o->grab_mods != n->grab_mods, XkbGrabModsMask);
  note(o->compat_grab_mods != n->compat_grab_mods, XkbCompatGrabModsMask);
  note(o->lookup_mods != n->lookup_mods, XkbLookupModsMask);
  note(o->compat_lookup_mods != n->compat_lookup_mods, XkbCompatLookupModsMask);
  note(o->ptr_buttons != n->ptr_buttons, XkbPointerButtonMask);
  return changed;
}

unsigned XkbMaskForVMask(const XkbKeymap* keymap, unsigned vmask) {
  if (!keymap || !keymap->server) return 0;
  unsigned mask = 0;
  for (int i = 0; i < XkbNumVirtualMods; i++)
    if (vmask & (1u << i)) mask |= keymap->server->vmods[i];
  return mask;
}

void XkbConvertCase(XkbKeySym sym, XkbKeySym* lower, XkbKeySym* upper) {
  *lower = *upper = sym;
  if (sym >= 0x800) return;
  for (const CaseRun& run : kCaseRuns)
    if (sym >= run.first && sym <= run.last) {
      if (run.toLower) *lower = sym + run.toLower;
      if (run.toUpper) *upper = sym + run.toUpper;
      return;
    }
}

// ---- The core description ---------------------------------------------------------------

void XkbUpdateCoreDescription(DeviceIntPtr keyboard, bool resize) {
  XkbDeviceInfo* info = XkbInfoOf(keyboard);
  if (!info || !info->desc->map) return;
  const XkbKeymap* keymap = info->desc;
  KeyClassPtr keyc = keyboard->key;
  KeySymsRec& core = keyc->curKeySyms;
  const int keymapMin = keymap->minKeyCode, keymapMax = keymap->maxKeyCode;
  if (keymap->map->modmap) memcpy(keyc->modifierMap, keymap->map->modmap, keymapMax + 1);

  int copyFirst = keymapMin, copyLast = keymapMax;
  int scanFirst = keymapMin, scanLast = keymapMax;
  if (core.minKeyCode != keymapMin || core.maxKeyCode != keymapMax) {
    if (resize) {
      const long size = static_cast<long>(keymapMax - keymapMin + 1) * core.mapWidth;
      KeySym* map = static_cast<KeySym*>(Xcalloc(std::max(size, 1L) * sizeof(KeySym)));
      if (!map) FatalError("Couldn't allocate keysyms\n");
      Xfree(core.map);
      core.map = map;
      core.minKeyCode = static_cast<KeyCode>(keymapMin);
      core.maxKeyCode = static_cast<KeyCode>(keymapMax);
    } else {
      scanFirst = std::min<int>(keymapMin, core.minKeyCode);
      scanLast = std::max<int>(keymapMax, core.maxKeyCode);
      copyFirst = std::max<int>(keymapMin, core.minKeyCode);
      copyLast = std::min<int>(keymapMax, core.maxKeyCode);
    }
  }

  // Only keys of the keymap have widths; the scan range beyond it adds none.
  int width = 0;
  for (int key = std::max(scanFirst, keymapMin); key <= std::min(scanLast, keymapMax); key++)
    width = std::max(width, CoreWidthOfKey(keymap, key));

  if (!RebuildModifierKeyMap(keyc)) FatalError("Couldn't allocate modifierKeyMap in UpdateCore\n");

  // A new width lays every row out again: start from a cleared table so no
  // row outside the copied range keeps symbols at the old stride.
  const long rows = core.maxKeyCode - core.minKeyCode + 1;
  if (width == 0) {
    Xfree(core.map);
    core.map = nullptr;
  } else if (width != core.mapWidth || !core.map) {
    KeySym* map = static_cast<KeySym*>(Xcalloc(rows * width * static_cast<long>(sizeof(KeySym))));
    if (!map) FatalError("Couldn't allocate symbols map in UpdateCore\n");
    Xfree(core.map);
    core.map = map;
  }
  core.mapWidth = width;
  if (width == 0) return;
  for (int key = copyFirst; key <= copyLast; key++) {
    KeySym* row = &core.map[(key - core.minKeyCode) * width];
    std::fill(row, row + width, 0);
    WriteCoreRow(keymap, key, row, width);
  }
}

void XkbUpdateKeyTypesFromCore(DeviceIntPtr keyboard, KeyCode first, int count, XkbChanges* changes) {
  XkbDeviceInfo* info = XkbInfoOf(keyboard);
  if (!info || !info->desc->map || count <= 0) return;
  XkbChanges local{};
  if (!changes) changes = &local;
  XkbKeymap* keymap = info->desc;
  const KeySymsRec& core = keyboard->key->curKeySyms;
  const int last = std::min(first + count - 1, static_cast<int>(keymap->maxKeyCode));
  XkbKeySym syms[XkbNumKbdGroups * 256];  // four groups of the widest key type
  for (int key = first; key <= last; key++) {
    // Only keys that have a core row and a place in the keymap.
    if (!XkbKeycodeInRange(keymap, key) || key < core.minKeyCode || key > core.maxKeyCode || !core.map) continue;
    const KeySym* row = &core.map[(key - core.minKeyCode) * core.mapWidth];
    const unsigned explicitTypes =
        keymap->server && keymap->server->explicitComponents
            ? keymap->server->explicitComponents[key] & XkbExplicitKeyTypesMask
            : 0;
    int types[XkbNumKbdGroups];
    for (int g = 0; g < XkbNumKbdGroups; g++) types[g] = XkbKeySymMapOf(keymap, key).ktIndex[g];
    const int groups = SrvXkbKeyTypesForCoreSymbols(keymap, core.mapWidth, row, explicitTypes, types, syms);
    if (SrvXkbChangeTypesOfKey(keymap, key, groups, 0xf, types, &changes->map) != Success) continue;
    const int n = std::min<int>(XkbKeyNumSyms(keymap, key), std::size(syms));
    if (n > 0) memcpy(XkbKeySymsPtr(keymap, key), syms, n * sizeof(XkbKeySym));
  }
  changes->map.changed |= XkbKeySymsMask;
  WidenChangedKeys(changes->map.firstKeySym, changes->map.nKeySyms, first, last);
}

void XkbUpdateActions(DeviceIntPtr keyboard, KeyCode first, int count, XkbChanges* changes, unsigned* needChecks,
                      XkbCause*) {
  *needChecks = 0;
  XkbDeviceInfo* info = XkbInfoOf(keyboard);
  if (!info) return;
  XkbChanges local{};
  if (!changes) changes = &local;
  XkbControls* ctrls = info->desc->ctrls;
  KbdFeedbackPtr kf = keyboard->kbdfeed;
  if (kf) memcpy(ctrls->perKeyRepeat, kf->ctrl.autoRepeats, sizeof ctrls->perKeyRepeat);
  XkbUpdateDescActions(info->desc, first, count, changes);
  if (kf && (changes->ctrls.changedCtrls & XkbPerKeyRepeatMask)) {
    memcpy(kf->ctrl.autoRepeats, ctrls->perKeyRepeat, sizeof ctrls->perKeyRepeat);
    if (kf->CtrlProc) kf->CtrlProc(keyboard, &kf->ctrl);
  }
}

void XkbUpdateDescActions(XkbKeymap* keymap, KeyCode first, int count, XkbChanges* changes) {
  XkbChanges local{};
  if (!changes) changes = &local;
  const int last = std::min(first + count - 1, static_cast<int>(keymap->maxKeyCode));
  SrvXkbApplyCompatMapToKeys(keymap, first, last, changes);

  XkbKeymapActions* server = keymap->server;
  if ((changes->map.changed & (XkbVirtualModMapMask | XkbModifierMapMask)) && server && server->vmodmap &&
      keymap->map && keymap->map->modmap) {
    // Each virtual modifier some key maps is bound to the real modifiers of
    // the keys that map it.
    uint8_t bindings[XkbNumVirtualMods] = {};
    unsigned mapped = 0;
    for (int key = keymap->minKeyCode; key <= keymap->maxKeyCode; key++) {
      const unsigned vmods = server->vmodmap[key];
      mapped |= vmods;
      for (int i = 0; i < XkbNumVirtualMods; i++)
        if (vmods & (1u << i)) bindings[i] |= keymap->map->modmap[key];
    }
    unsigned changed = 0;
    for (int i = 0; i < XkbNumVirtualMods; i++)
      if ((mapped & (1u << i)) && server->vmods[i] != bindings[i]) {
        server->vmods[i] = bindings[i];
        changed |= 1u << i;
      }
    if (changed) {
      changes->map.changed |= XkbVirtualModsMask;
      changes->map.vmods |= static_cast<uint16_t>(changed);
      SrvXkbApplyVirtualModChanges(keymap, changed, changes);
    }
  }
  changes->map.changed |= XkbKeyActionsMask;
  WidenChangedKeys(changes->map.firstKeyAct, changes->map.nKeyActs, first, last);
}

void XkbApplyMappingChange(DeviceIntPtr keyboard, int request, KeyCode first, int count, ClientPtr client) {
  if (!keyboard || !keyboard->key) return;
  if (!XkbInfoOf(keyboard)) XkbInitDevice(keyboard);
  XkbDeviceInfo* info = XkbInfoOf(keyboard);
  if (!info) return;
  XkbKeymap* keymap = info->desc;
  XkbChanges changes{};
  XkbCause cause{};
  unsigned check = 0;
  if (request == 1) {
    cause = XkbSetCauseCoreRequest(kChangeKeyboardMapping, client);
    XkbUpdateKeyTypesFromCore(keyboard, first, count, &changes);
    XkbUpdateActions(keyboard, first, count, &changes, &check, &cause);
  } else if (request == 0) {
    cause = XkbSetCauseCoreRequest(kSetModifierMapping, client);
    const int keys = keymap->maxKeyCode - keymap->minKeyCode + 1;
    if (keymap->map && keymap->map->modmap) memcpy(keymap->map->modmap, keyboard->key->modifierMap, keymap->maxKeyCode + 1);
    changes.map.changed |= XkbModifierMapMask;
    changes.map.firstModMapKey = keymap->minKeyCode;
    changes.map.nModMapKeys = static_cast<uint8_t>(keys);
    XkbUpdateActions(keyboard, keymap->minKeyCode, keys, &changes, &check, &cause);
  } else {
    cause = XkbSetCauseCoreRequest(kSetPointerMapping, client);
  }
  XkbSendNotification(keyboard, &changes, &cause);
}

bool XkbApplyVModChanges(XkbDeviceInfo* info, unsigned changed, XkbChanges* changes, unsigned* needChecks,
                         XkbCause* cause) {
  const bool check = SrvXkbApplyVirtualModChanges(info->desc, changed, changes);
  XkbApplyVModChangesToAllDevices(info->device, info->desc, changed, cause);
  *needChecks = check ? 0x14 : 0;
  return true;
}

// ---- Controls and small utilities -------------------------------------------------------

bool XkbEnableDisableControls(XkbDeviceInfo* info, unsigned long change, unsigned long newValues,
                              XkbChanges* changes, XkbCause* cause) {
  XkbControls* ctrls = info->desc->ctrls;
  const uint32_t old = ctrls->enabledCtrls;
  const uint32_t now = static_cast<uint32_t>((old & ~change) | (change & newValues));
  if (now == old) return false;
  ctrls->enabledCtrls = now;
  if (cause) {
    xkbControlsNotify cn{};
    cn.changedControls = XkbControlsEnabledMask;
    cn.enabledControls = now;
    cn.enabledControlChanges = old ^ now;
    cn.numGroups = ctrls->numGroups;
    cn.keycode = cause->kc;
    cn.eventType = cause->event;
    cn.requestMajor = cause->mjr;
    cn.requestMinor = cause->mnr;
    XkbSendControlsNotify(info->device, &cn);
  } else if (changes) {
    changes->ctrls.enabledCtrlsChanges ^= old ^ now;
    if (changes->ctrls.enabledCtrlsChanges)
      changes->ctrls.changedCtrls |= XkbControlsEnabledMask;
    else
      changes->ctrls.changedCtrls &= ~XkbControlsEnabledMask;
  }
  if (XkbLedInfo* sli = XkbFindSrvLedInfo(info->device, XkbDfltXIClass, XkbDfltXIId, 0))
    XkbUpdateIndicators(info->device, sli->usesControls, true, changes, cause);
  return true;
}

void XkbCheckSecondaryEffects(XkbDeviceInfo* info, unsigned which, XkbChanges* changes, XkbCause* cause) {
  if (which & 0x4) {
    const XkbState old = info->state;
    XkbComputeDerivedState(info);
    changes->stateChanges |= static_cast<uint16_t>(XkbStateChangedFlags(&old, &info->state));
  }
  if (which & 0x10) XkbUpdateIndicators(info->device, ~0u, true, changes, cause);
}

void XkbSetPhysicalLockingKey(DeviceIntPtr keyboard, unsigned key) {
  XkbDeviceInfo* info = XkbInfoOf(keyboard);
  XkbKeymap* keymap = info ? info->desc : nullptr;
  if (!keymap || !keymap->server || !keymap->server->behaviors || !XkbKeycodeInRange(keymap, static_cast<int>(key))) {
    ErrorF("Internal Error!  Bad XKB info in SetPhysicalLockingKey\n");
    return;
  }
  keymap->server->behaviors[key] = XkbBehavior{XkbKB_Lock | XkbKB_Permanent, 0};
}

void XkbDisableComputedAutoRepeats(DeviceIntPtr keyboard, unsigned key) {
  XkbDeviceInfo* info = XkbInfoOf(keyboard);
  if (!info) return;
  XkbKeymap* keymap = info->desc;
  if (!keymap->server || !keymap->server->explicitComponents || !XkbKeycodeInRange(keymap, static_cast<int>(key)))
    return;
  keymap->server->explicitComponents[key] |= XkbExplicitAutoRepeatMask;
  XkbChanges changes{};
  changes.map.changed = XkbExplicitComponentsMask;
  changes.map.firstKeyExplicit = static_cast<KeyCode>(key);
  changes.map.nKeyExplicit = 1;
  XkbCause cause = XkbSetCauseUnknown();
  XkbSendNotification(keyboard, &changes, &cause);
}

void XkbSetRepeatKeys(DeviceIntPtr keyboard, int key, bool on) {
  XkbDeviceInfo* info = XkbInfoOf(keyboard);
  if (!info || key < -1 || key > XkbMaxLegalKeyCode) return;
  XkbControls* ctrls = info->desc->ctrls;
  const XkbControls old = *ctrls;
  if (key == -1) {
    if (on)
      ctrls->enabledCtrls |= XkbRepeatKeysMask;
    else
      ctrls->enabledCtrls &= ~XkbRepeatKeysMask;
  } else if (keyboard->kbdfeed) {
    ctrls->perKeyRepeat[key / 8] = keyboard->kbdfeed->ctrl.autoRepeats[key / 8];
  }
  xkbControlsNotify cn{};
  if (XkbComputeControlsNotify(keyboard, &old, ctrls, &cn, false)) XkbSendControlsNotify(keyboard, &cn);
}

void XkbSetActionKeyMods(const XkbKeymap* keymap, XkbKeyAction* action, unsigned mods) {
  uint16_t vmods;
  switch (action->type) {
    case XkbSA_SetMods:
    case XkbSA_LatchMods:
    case XkbSA_LockMods:
      vmods = XkbModActionVMods(*action);
      break;
    case XkbSA_ISOLock:
      vmods = XkbISOActionVMods(*action);
      break;
    default:
      return;
  }
  // Both layouts keep the flags, the mask and the real modifiers first.
  if (action->data[0] & XkbSA_UseModMapMods) action->data[1] = action->data[2] = static_cast<uint8_t>(mods);
  if (vmods) action->data[1] |= static_cast<uint8_t>(XkbMaskForVMask(keymap, vmods));
}

XkbKeymapGeometry* XkbLookupNamedGeometry(DeviceIntPtr keyboard, XkbAtom name, bool* shouldFree) {
  *shouldFree = false;
  XkbDeviceInfo* info = XkbInfoOf(keyboard);
  XkbKeymapGeometry* geometry = info && info->desc ? info->desc->geom : nullptr;
  if (geometry && (name == 0 || geometry->name == name)) return geometry;
  *shouldFree = true;
  return nullptr;
}

// ---- Device look-up for requests --------------------------------------------------------

DeviceIntPtr _XkbLookupAnyDevice(int id, int* error) { return LookupDeviceSpec(id, error); }

DeviceIntPtr _XkbLookupKeyboard(int id, int* error) {
  return LookupDeviceWith(id, error, [](DeviceIntPtr d) { return XkbInfoOf(d) != nullptr; });
}

DeviceIntPtr _XkbLookupBellDevice(int id, int* error) {
  return LookupDeviceWith(id, error, [](DeviceIntPtr d) { return d->kbdfeed || d->bell; });
}

DeviceIntPtr _XkbLookupLedDevice(int id, int* error) {
  return LookupDeviceWith(id, error, [](DeviceIntPtr d) { return d->kbdfeed || d->leds; });
}

DeviceIntPtr _XkbLookupButtonDevice(int id, int* error) {
  return LookupDeviceWith(id, error, [](DeviceIntPtr d) { return d->button != nullptr; });
}
