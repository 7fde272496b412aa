// Stand-in bodies until this module is written.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "extensions/input/xkb/xkbcompat.h"

bool SrvXkbVirtualModsToReal(const XkbKeymap* keymap, unsigned virtualMask, unsigned* realMask) { return false; }
bool SrvXkbUpdateActionVirtualMods(const XkbKeymap* keymap, XkbKeyAction* action, unsigned changed) { return false; }
void SrvXkbUpdateKeyTypeVirtualMods(const XkbKeymap* keymap, XkbKeyType* type, unsigned changed, XkbChanges* changes) {  }
bool SrvXkbApplyVirtualModChanges(XkbKeymap* keymap, unsigned changed, XkbChanges* changes) { return false; }
int SrvXkbKeyTypesForCoreSymbols(const XkbKeymap* keymap, int mapWidth, const XkbKeySym* coreSyms, unsigned protectedGroups, int* typesInOut, XkbKeySym* xkbSyms) { return 0; }
int SrvXkbChangeTypesOfKey(XkbKeymap* keymap, int key, int numGroups, unsigned groups, const int* newTypes, XkbMapChanges* changes) { return 0; }
bool SrvXkbApplyCompatMapToKey(XkbKeymap* keymap, KeyCode key, XkbChanges* changes) { return false; }
int SrvXkbInitCanonicalKeyTypes(XkbKeymap* keymap, unsigned which, int keypadVMod) { return 0; }
bool SrvXkbUpdateMapFromCore(XkbKeymap* keymap, KeyCode firstKey, int count, int mapWidth, const XkbKeySym* coreSyms, XkbChanges* changes) { return false; }
