// Virtual modifiers bound to real ones, key types chosen for keys that a
// core keysym row describes, and the compatibility map that gives each key
// its actions, virtual-modifier map, lock behaviour and auto-repeat.
#pragma once

#include "extensions/input/xkb/xkbchanges.h"
#include "extensions/input/xkb/xkbkeymap.h"

// The most symbols (or actions) one key can have: four groups of the widest
// type.
constexpr int XkbMaxSymsPerKey = XkbNumKbdGroups * 255;

bool SrvXkbVirtualModsToReal(const XkbKeymap* keymap, unsigned virtualMask, unsigned* realMask);
bool SrvXkbUpdateActionVirtualMods(const XkbKeymap* keymap, XkbKeyAction* action, unsigned changed);
void SrvXkbUpdateKeyTypeVirtualMods(const XkbKeymap* keymap, XkbKeyType* type, unsigned changed,
                                    XkbChanges* changes);
bool SrvXkbApplyVirtualModChanges(XkbKeymap* keymap, unsigned changed, XkbChanges* changes);
// Returns the number of groups (0-4); typesInOut holds one type index per
// group; xkbSyms (XkbMaxSymsPerKey entries) receives the groups' symbols
// with the widest group's stride.
int SrvXkbKeyTypesForCoreSymbols(const XkbKeymap* keymap, int mapWidth, const XkbKeySym* coreSyms,
                                 unsigned protectedGroups, int* typesInOut, XkbKeySym* xkbSyms);
int SrvXkbChangeTypesOfKey(XkbKeymap* keymap, int key, int numGroups, unsigned groups, const int* newTypes,
                           XkbMapChanges* changes);
bool SrvXkbApplyCompatMapToKey(XkbKeymap* keymap, KeyCode key, XkbChanges* changes);
// The same for the keys first to last (clipped to the keymap's range), each
// symbol looked up through one index of the map made for them all: the cost
// grows with the keys' symbols, not with the symbols times the map's size.
void SrvXkbApplyCompatMapToKeys(XkbKeymap* keymap, int first, int last, XkbChanges* changes);
int SrvXkbInitCanonicalKeyTypes(XkbKeymap* keymap, unsigned which, int keypadVMod);
// coreSyms holds mapWidth symbols per key, from the keymap's minimum keycode.
bool SrvXkbUpdateMapFromCore(XkbKeymap* keymap, KeyCode firstKey, int count, int mapWidth, const XkbKeySym* coreSyms,
                             XkbChanges* changes);
