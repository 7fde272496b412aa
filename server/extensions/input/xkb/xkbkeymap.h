// The XKB description of one keyboard (the keymap) and the family of
// operations that allocate, grow, copy and free its parts.
//
// Every per-key array is indexed directly by keycode and has maxKeyCode + 1
// entries. Every array is owned by the record that points to it and comes
// from the server's allocator. Results of the family are X error codes:
// Success, BadValue, BadMatch or BadAlloc.
#pragma once

#include <cstdint>

#include "proto/misc.h"

struct XkbChanges;
struct XkbKeymapGeometry;

using XkbKeySym = uint32_t;  // 0 is NoSymbol
using XkbAtom = uint32_t;    // 0 is None

constexpr int XkbNumVirtualMods = 16;
constexpr int XkbNumIndicators = 32;
constexpr int XkbNumKbdGroups = 4;
constexpr int XkbMaxLegalKeyCode = 255;
constexpr int XkbMinLegalKeyCode = 8;
constexpr uint16_t XkbCoreKeyboardSpec = 0x100;
constexpr uint16_t XkbCorePointerSpec = 0x200;

// ---- Modifiers --------------------------------------------------------------------------

// mask is always real | the real modifiers bound to vmods.
struct XkbModDef {
  uint8_t mask;
  uint8_t realMods;
  uint16_t vmods;
};

// ---- Key types --------------------------------------------------------------------------

struct XkbKeyTypeEntry {
  uint32_t active;  // an entry whose vmods are bound to nothing is inactive
  uint8_t level;    // 0-based
  XkbModDef mods;
};

struct XkbKeyType {
  XkbModDef mods;          // the modifiers that select the level
  uint8_t numLevels;
  uint8_t mapCount;
  XkbKeyTypeEntry* map;    // mapCount entries
  XkbModDef* preserve;     // null, or mapCount entries
  XkbAtom name;
  XkbAtom* levelNames;     // numLevels entries
};

// Canonical type indexes: the core-to-XKB translation relies on this order.
enum : uint8_t { XkbOneLevelIndex = 0, XkbTwoLevelIndex = 1, XkbAlphabeticIndex = 2, XkbKeypadIndex = 3 };

// ---- Symbols ----------------------------------------------------------------------------

// groupInfo: low 4 bits the number of groups; bits 4-5 the redirect group;
// bits 6-7 the out-of-range rule.
enum : uint8_t { XkbWrapIntoRange = 0x00, XkbClampIntoRange = 0x40, XkbRedirectIntoRange = 0x80 };

struct XkbKeySymMap {
  uint8_t ktIndex[XkbNumKbdGroups];
  uint8_t groupInfo;
  uint8_t width;    // levels per group: the largest level count of the key's types
  uint16_t offset;  // the key's first keysym
};

inline int XkbNumGroups(uint8_t groupInfo) { return groupInfo & 0x0f; }
inline int XkbOutOfRangeGroupAction(uint8_t groupInfo) { return groupInfo & 0xc0; }
inline int XkbOutOfRangeGroupNumber(uint8_t groupInfo) { return (groupInfo >> 4) & 0x3; }
inline uint8_t XkbSetGroupInfo(int groups, int action, int number) {
  return static_cast<uint8_t>((action & 0xc0) | ((number & 3) << 4) | (groups & 0x0f));
}

struct XkbKeymapSymbols {
  uint8_t sizeTypes;
  uint8_t numTypes;
  XkbKeyType* types;
  uint16_t sizeSyms;
  uint16_t numSyms;   // starts at 1: entry 0 is NoSymbol
  XkbKeySym* syms;
  XkbKeySymMap* keySymMap;
  uint8_t* modmap;    // the real modifiers each key is bound to
};

// ---- Actions and behaviours -------------------------------------------------------------

// A key action: a type byte and seven argument bytes, laid out per type.
struct XkbKeyAction {
  uint8_t type;
  uint8_t data[7];
};
static_assert(sizeof(XkbKeyAction) == 8);

enum : uint8_t {
  XkbSA_NoAction = 0,
  XkbSA_SetMods = 1,
  XkbSA_LatchMods = 2,
  XkbSA_LockMods = 3,
  XkbSA_SetGroup = 4,
  XkbSA_LatchGroup = 5,
  XkbSA_LockGroup = 6,
  XkbSA_MovePtr = 7,
  XkbSA_PtrBtn = 8,
  XkbSA_LockPtrBtn = 9,
  XkbSA_SetPtrDflt = 10,
  XkbSA_ISOLock = 11,
  XkbSA_Terminate = 12,
  XkbSA_SwitchScreen = 13,
  XkbSA_SetControls = 14,
  XkbSA_LockControls = 15,
  XkbSA_ActionMessage = 16,
  XkbSA_RedirectKey = 17,
  XkbSA_DeviceBtn = 18,
  XkbSA_LockDeviceBtn = 19,
  XkbSA_LastAction = 19,
  XkbSA_Private = 0x86,
};

// Flag bits of the actions (data[0]).
enum : uint8_t {
  XkbSA_ClearLocks = 0x01,
  XkbSA_LatchToLock = 0x02,
  XkbSA_UseModMapMods = 0x04,  // modifier actions
  XkbSA_GroupAbsolute = 0x04,  // group actions
  XkbSA_NoAcceleration = 0x01,  // MovePtr
  XkbSA_MoveAbsoluteX = 0x02,
  XkbSA_MoveAbsoluteY = 0x04,
  XkbSA_DfltBtnAbsolute = 0x04,  // SetPtrDflt
  XkbSA_LockNoLock = 0x01,       // LockPtrBtn, LockDeviceBtn
  XkbSA_LockNoUnlock = 0x02,
  XkbSA_MessageOnPress = 0x01,
  XkbSA_MessageOnRelease = 0x02,
  XkbSA_MessageGenKeyEvent = 0x04,
  XkbSA_ISODfltIsGroup = 0x80,   // ISOLock
  XkbSA_ISONoAffectMods = 0x40,
  XkbSA_ISONoAffectGroup = 0x20,
  XkbSA_ISONoAffectPtr = 0x10,
  XkbSA_ISONoAffectCtrls = 0x08,
};

// Modifier actions (SetMods, LatchMods, LockMods): flags, mask, real mods,
// vmods high, vmods low.
inline uint16_t XkbModActionVMods(const XkbKeyAction& a) { return static_cast<uint16_t>(a.data[3] << 8 | a.data[4]); }
inline void XkbSetModActionVMods(XkbKeyAction& a, uint16_t vmods) {
  a.data[3] = static_cast<uint8_t>(vmods >> 8);
  a.data[4] = static_cast<uint8_t>(vmods);
}
// ISOLock: flags, mask, real mods, group, affect, vmods high, vmods low.
inline uint16_t XkbISOActionVMods(const XkbKeyAction& a) { return static_cast<uint16_t>(a.data[5] << 8 | a.data[6]); }
inline void XkbSetISOActionVMods(XkbKeyAction& a, uint16_t vmods) {
  a.data[5] = static_cast<uint8_t>(vmods >> 8);
  a.data[6] = static_cast<uint8_t>(vmods);
}
// MovePtr: flags, x high, x low, y high, y low.
inline int16_t XkbPtrActionX(const XkbKeyAction& a) { return static_cast<int16_t>(a.data[1] << 8 | a.data[2]); }
inline int16_t XkbPtrActionY(const XkbKeyAction& a) { return static_cast<int16_t>(a.data[3] << 8 | a.data[4]); }
// SetControls, LockControls: flags, then the controls bits 24-31 ... 0-7.
inline uint32_t XkbActionCtrls(const XkbKeyAction& a) {
  return static_cast<uint32_t>(a.data[1]) << 24 | static_cast<uint32_t>(a.data[2]) << 16 |
         static_cast<uint32_t>(a.data[3]) << 8 | a.data[4];
}

struct XkbBehavior {
  uint8_t type;
  uint8_t data;
};
enum : uint8_t {
  XkbKB_Default = 0,
  XkbKB_Lock = 1,
  XkbKB_RadioGroup = 2,
  XkbKB_Overlay1 = 3,
  XkbKB_Overlay2 = 4,
  XkbKB_Permanent = 0x80,
  XkbKB_RGAllowNone = 0x80,
};

// Explicit-component bits of a key.
enum : uint8_t {
  XkbExplicitKeyTypesMask = 0x0f,
  XkbExplicitInterpretMask = 0x10,
  XkbExplicitAutoRepeatMask = 0x20,
  XkbExplicitBehaviorMask = 0x40,
  XkbExplicitVModMapMask = 0x80,
};

struct XkbKeymapActions {
  uint16_t numActs;   // starts at 1: entry 0 is no action
  uint16_t sizeActs;
  XkbKeyAction* acts;
  XkbBehavior* behaviors;
  uint16_t* keyActs;  // 0: the key has no actions
  uint8_t* explicitComponents;
  uint8_t vmods[XkbNumVirtualMods];  // the real modifiers bound to each vmod
  uint16_t* vmodmap;
};

// ---- Controls ---------------------------------------------------------------------------

struct XkbControls {
  uint8_t mkDfltBtn;
  uint8_t numGroups;
  uint8_t groupsWrap;
  XkbModDef internal;
  XkbModDef ignoreLock;
  uint32_t enabledCtrls;
  uint16_t repeatDelay;
  uint16_t repeatInterval;
  uint16_t slowKeysDelay;
  uint16_t debounceDelay;
  uint16_t mkDelay;
  uint16_t mkInterval;
  uint16_t mkTimeToMax;
  uint16_t mkMaxSpeed;
  int16_t mkCurve;
  uint16_t axOptions;
  uint16_t axTimeout;
  uint16_t axtOptsMask;
  uint16_t axtOptsValues;
  uint32_t axtCtrlsMask;
  uint32_t axtCtrlsValues;
  uint8_t perKeyRepeat[32];
};

// Enabled-control bits (and changed-control bits, with the high ones).
enum : uint32_t {
  XkbRepeatKeysMask = 0x1,
  XkbSlowKeysMask = 0x2,
  XkbBounceKeysMask = 0x4,
  XkbStickyKeysMask = 0x8,
  XkbMouseKeysMask = 0x10,
  XkbMouseKeysAccelMask = 0x20,
  XkbAccessXKeysMask = 0x40,
  XkbAccessXTimeoutMask = 0x80,
  XkbAccessXFeedbackMask = 0x100,
  XkbAudibleBellMask = 0x200,
  XkbOverlay1Mask = 0x400,
  XkbOverlay2Mask = 0x800,
  XkbIgnoreGroupLockMask = 0x1000,
  XkbGroupsWrapMask = 1u << 27,
  XkbInternalModsMask = 1u << 28,
  XkbIgnoreLockModsMask = 1u << 29,
  XkbPerKeyRepeatMask = 1u << 30,
  XkbControlsEnabledMask = 1u << 31,
};

// AccessX option bits.
enum : uint16_t {
  XkbAX_SKPressFBMask = 0x1,
  XkbAX_SKAcceptFBMask = 0x2,
  XkbAX_FeatureFBMask = 0x4,
  XkbAX_SlowWarnFBMask = 0x8,
  XkbAX_IndicatorFBMask = 0x10,
  XkbAX_StickyKeysFBMask = 0x20,
  XkbAX_TwoKeysMask = 0x40,
  XkbAX_LatchToLockMask = 0x80,
  XkbAX_SKReleaseFBMask = 0x100,
  XkbAX_SKRejectFBMask = 0x200,
  XkbAX_BKRejectFBMask = 0x400,
  XkbAX_DumbBellFBMask = 0x800,
};
// A feedback is wanted when AccessX feedback is on and its option is set.
inline bool XkbAX_NeedFeedback(const XkbControls* ctrls, unsigned option) {
  return (ctrls->enabledCtrls & XkbAccessXFeedbackMask) && (ctrls->axOptions & option);
}

// ---- Indicators -------------------------------------------------------------------------

struct XkbIndicatorMap {
  uint8_t flags;
  uint8_t whichGroups;
  uint8_t groups;  // one bit per group
  uint8_t whichMods;
  XkbModDef mods;
  uint32_t ctrls;
};
enum : uint8_t { XkbIM_NoExplicit = 0x80, XkbIM_NoAutomatic = 0x40, XkbIM_LEDDrivesKB = 0x20 };
enum : uint8_t {
  XkbIM_UseBase = 0x1,
  XkbIM_UseLatched = 0x2,
  XkbIM_UseLocked = 0x4,
  XkbIM_UseEffective = 0x8,
  XkbIM_UseCompat = 0x10,
};

struct XkbKeymapIndicators {
  uint32_t physIndicators;
  XkbIndicatorMap maps[XkbNumIndicators];
};

// ---- Names ------------------------------------------------------------------------------

struct XkbKeyName {
  char name[4];
};
struct XkbKeyAlias {
  char real[4];
  char alias[4];
};

struct XkbKeymapNames {
  XkbAtom keycodes;
  XkbAtom geometry;
  XkbAtom symbols;
  XkbAtom types;
  XkbAtom compat;
  XkbAtom vmods[XkbNumVirtualMods];
  XkbAtom indicators[XkbNumIndicators];
  XkbAtom groups[XkbNumKbdGroups];
  XkbKeyName* keys;        // maxKeyCode + 1 entries
  XkbKeyAlias* keyAliases;
  XkbAtom* radioGroups;
  XkbAtom physSymbols;
  uint8_t numKeys;
  uint8_t numKeyAliases;
  uint16_t numRGs;
};

// ---- Compatibility map ------------------------------------------------------------------

struct XkbSymInterpret {
  XkbKeySym sym;  // NoSymbol matches any symbol
  uint8_t flags;  // 0x1 auto-repeat, 0x2 locking
  uint8_t match;  // low 7 bits the operation; 0x80 level one only
  uint8_t mods;
  uint8_t virtualMod;  // 0xff none
  XkbKeyAction act;
};
enum : uint8_t { XkbSI_AutoRepeat = 0x1, XkbSI_LockingKey = 0x2 };
enum : uint8_t {
  XkbSI_NoneOf = 0,
  XkbSI_AnyOfOrNone = 1,
  XkbSI_AnyOf = 2,
  XkbSI_AllOf = 3,
  XkbSI_Exactly = 4,
  XkbSI_OpMask = 0x7f,
  XkbSI_LevelOneOnly = 0x80,
};
constexpr uint8_t XkbNoModifier = 0xff;

// The most symbol interpretations a compatibility map holds: several times
// what the stock maps hold (the largest, all the layout data's
// compatibility files together, about 150). Each key's actions are derived
// by scanning the interpretations for every symbol of the key, so a map
// grown without limit would make every mapping change cost its size for
// every symbol of every key it touches.
inline constexpr unsigned XkbMaxSymInterprets = 1024;

struct XkbKeymapCompat {
  XkbSymInterpret* symInterpret;
  XkbModDef groups[XkbNumKbdGroups];
  uint16_t numSI;
  uint16_t sizeSI;
};

// ---- Extension device descriptions ------------------------------------------------------

// An extension input device's buttons and LED feedbacks as clients describe
// them; the server keeps its own LED records instead and never makes these.
// Features (the free mask): 0x2 button actions, 0x4 indicator names, 0x8
// indicator maps, 0x10 indicator state. Class 0x300 and id 0x400 name the
// default feedback.
constexpr uint16_t XkbXINone = 0xff00;
enum : uint32_t { XkbXI_IndicatorsMask = 0x1c, XkbXI_AllDeviceFeaturesMask = 0x1e };

struct XkbDeviceLedDescription {
  uint16_t ledClass;  // XkbXINone when unset
  uint16_t ledId;
  uint32_t physIndicators;
  uint32_t mapsPresent;
  uint32_t namesPresent;
  uint32_t state;
  XkbAtom names[XkbNumIndicators];
  XkbIndicatorMap maps[XkbNumIndicators];
};

struct XkbDeviceDescription {
  char* name;
  XkbAtom type;
  uint16_t deviceSpec;
  bool hasOwnState;
  uint16_t supported;
  uint16_t unsupported;
  uint16_t numButtons;
  XkbKeyAction* buttonActions;
  uint16_t szLeds;
  uint16_t numLeds;
  uint16_t dfltKbdFb;
  uint16_t dfltLedFb;
  XkbDeviceLedDescription* leds;
};

// ---- The keymap -------------------------------------------------------------------------

struct XkbKeymap {
  void* display;  // never set by the server
  uint16_t flags;
  uint16_t deviceSpec;
  KeyCode minKeyCode;
  KeyCode maxKeyCode;
  XkbControls* ctrls;
  XkbKeymapActions* server;
  XkbKeymapSymbols* map;
  XkbKeymapIndicators* indicators;
  XkbKeymapNames* names;
  XkbKeymapCompat* compat;
  XkbKeymapGeometry* geom;
};

inline bool XkbKeycodeInRange(const XkbKeymap* k, int key) { return key >= k->minKeyCode && key <= k->maxKeyCode; }
inline bool XkbValidKeycodeRange(const XkbKeymap* k) {
  return k->minKeyCode >= XkbMinLegalKeyCode && k->minKeyCode <= k->maxKeyCode;
}

// Per-key accessors (the key must have a symbol map; actions need the action part).
inline const XkbKeySymMap& XkbKeySymMapOf(const XkbKeymap* k, int key) { return k->map->keySymMap[key]; }
inline int XkbKeyNumGroups(const XkbKeymap* k, int key) { return XkbNumGroups(k->map->keySymMap[key].groupInfo); }
inline int XkbKeyGroupsWidth(const XkbKeymap* k, int key) { return k->map->keySymMap[key].width; }
inline int XkbKeyNumSyms(const XkbKeymap* k, int key) { return XkbKeyNumGroups(k, key) * XkbKeyGroupsWidth(k, key); }
inline XkbKeySym* XkbKeySymsPtr(const XkbKeymap* k, int key) { return &k->map->syms[k->map->keySymMap[key].offset]; }
inline XkbKeyType* XkbKeyKeyType(const XkbKeymap* k, int key, int group) {
  return &k->map->types[k->map->keySymMap[key].ktIndex[group & 3]];
}
inline int XkbKeyGroupWidth(const XkbKeymap* k, int key, int group) { return XkbKeyKeyType(k, key, group)->numLevels; }
inline XkbKeySym XkbKeySymEntry(const XkbKeymap* k, int key, int level, int group) {
  return XkbKeySymsPtr(k, key)[XkbKeyGroupsWidth(k, key) * group + level];
}
inline bool XkbKeyHasActions(const XkbKeymap* k, int key) { return k->server->keyActs[key] != 0; }
inline int XkbKeyNumActions(const XkbKeymap* k, int key) { return XkbKeyHasActions(k, key) ? XkbKeyNumSyms(k, key) : 1; }
inline XkbKeyAction* XkbKeyActionsPtr(const XkbKeymap* k, int key) { return &k->server->acts[k->server->keyActs[key]]; }
inline XkbKeyAction* XkbKeyActionEntry(const XkbKeymap* k, int key, int level, int group) {
  return XkbKeyHasActions(k, key) ? &XkbKeyActionsPtr(k, key)[XkbKeyGroupsWidth(k, key) * group + level] : nullptr;
}

// ---- Component masks --------------------------------------------------------------------

// Symbol and action parts (SrvXkbAllocClientMap / SrvXkbAllocServerMap).
enum : uint32_t {
  XkbKeyTypesMask = 0x1,
  XkbKeySymsMask = 0x2,
  XkbModifierMapMask = 0x4,
  XkbExplicitComponentsMask = 0x8,
  XkbKeyActionsMask = 0x10,
  XkbKeyBehaviorsMask = 0x20,
  XkbVirtualModsMask = 0x40,
  XkbVirtualModMapMask = 0x80,
  XkbAllClientInfoMask = 0x7,
  XkbAllServerInfoMask = 0xf8,
};
// Names.
enum : uint32_t {
  XkbKeycodesNameMask = 0x1,
  XkbGeometryNameMask = 0x2,
  XkbSymbolsNameMask = 0x4,
  XkbPhysSymbolsNameMask = 0x8,
  XkbTypesNameMask = 0x10,
  XkbCompatNameMask = 0x20,
  XkbKeyTypeNamesMask = 0x40,
  XkbKTLevelNamesMask = 0x80,
  XkbIndicatorNamesMask = 0x100,
  XkbKeyNamesMask = 0x200,
  XkbKeyAliasesMask = 0x400,
  XkbVirtualModNamesMask = 0x800,
  XkbGroupNamesMask = 0x1000,
  XkbRGNamesMask = 0x2000,
  XkbAllNamesMask = 0x3fff,
};
// Compatibility map.
enum : uint32_t { XkbSymInterpMask = 0x1, XkbGroupCompatMask = 0x2, XkbAllCompatMask = 0x3 };
// Whole-keymap components.
enum : uint32_t {
  XkbClientMapMask = 0x1,
  XkbServerMapMask = 0x2,
  XkbCompatMapMask = 0x4,
  XkbIndicatorMapMask = 0x8,
  XkbNamesMask = 0x10,
  XkbGeometryMask = 0x20,
  XkbControlsMask = 0x40,
  XkbAllComponentsMask = 0x7f,
};

// ---- Allocation, growth, copying and freeing --------------------------------------------

XkbKeymap* SrvXkbAllocKeyboard();
int SrvXkbAllocClientMap(XkbKeymap* keymap, unsigned which, unsigned numTypes);
int SrvXkbAllocServerMap(XkbKeymap* keymap, unsigned which, unsigned extraActions);
int SrvXkbAllocControls(XkbKeymap* keymap);
int SrvXkbAllocIndicatorMaps(XkbKeymap* keymap);
int SrvXkbAllocNames(XkbKeymap* keymap, unsigned which, int numRadioGroups, int numKeyAliases);
int SrvXkbAllocCompatMap(XkbKeymap* keymap, unsigned which, unsigned numInterpretations);

XkbKeySym* SrvXkbResizeKeySyms(XkbKeymap* keymap, int key, int needed);
XkbKeyAction* SrvXkbResizeKeyActions(XkbKeymap* keymap, int key, int needed);
int SrvXkbResizeKeyType(XkbKeymap* keymap, int typeIndex, int mapCount, bool wantPreserve, int numLevels);
int SrvXkbChangeKeycodeRange(XkbKeymap* keymap, int minKey, int maxKey, XkbChanges* changes);
XkbKeyType* SrvXkbAddKeyType(XkbKeymap* keymap, XkbAtom name, int mapCount, bool wantPreserve, int numLevels);

int SrvXkbCopyKeyType(const XkbKeyType* from, XkbKeyType* to);
int SrvXkbCopyKeyTypes(const XkbKeyType* from, XkbKeyType* to, int count);

void SrvXkbFreeKeyboard(XkbKeymap* keymap, unsigned which, bool freeAll);
void SrvXkbFreeClientMap(XkbKeymap* keymap, unsigned which, bool freeAll);
void SrvXkbFreeServerMap(XkbKeymap* keymap, unsigned which, bool freeAll);
void SrvXkbFreeCompatMap(XkbKeymap* keymap, unsigned which, bool freeAll);
void SrvXkbFreeNames(XkbKeymap* keymap, unsigned which, bool freeAll);
void SrvXkbFreeIndicatorMaps(XkbKeymap* keymap);
void SrvXkbFreeControls(XkbKeymap* keymap, unsigned which, bool freeAll);
XkbDeviceDescription* SrvXkbAllocDeviceInfo(unsigned deviceSpec, unsigned numButtons, unsigned szLeds);
void SrvXkbFreeDeviceInfo(XkbDeviceDescription* device, unsigned which, bool freeAll);
int SrvXkbResizeDeviceButtonActions(XkbDeviceDescription* device, unsigned numButtons);
// The LED description of that class and id, added when missing; null for
// a class or id that names more than one feedback.
XkbDeviceLedDescription* SrvXkbAddDeviceLedInfo(XkbDeviceDescription* device, unsigned ledClass, unsigned ledId);

// The keyboard geometry's own free; defined with the geometry records
// (xkbgeom.h).
void SrvXkbFreeGeometry(XkbKeymapGeometry* geometry, unsigned which, bool freeAll);
