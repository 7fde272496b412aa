// Stand-in bodies until this module is written.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "extensions/input/xkb/xkbkeymap.h"

XkbKeymap* SrvXkbAllocKeyboard() { return nullptr; }
int SrvXkbAllocClientMap(XkbKeymap* keymap, unsigned which, unsigned numTypes) { return 0; }
int SrvXkbAllocServerMap(XkbKeymap* keymap, unsigned which, unsigned extraActions) { return 0; }
int SrvXkbAllocControls(XkbKeymap* keymap) { return 0; }
int SrvXkbAllocIndicatorMaps(XkbKeymap* keymap) { return 0; }
int SrvXkbAllocNames(XkbKeymap* keymap, unsigned which, int numRadioGroups, int numKeyAliases) { return 0; }
int SrvXkbAllocCompatMap(XkbKeymap* keymap, unsigned which, unsigned numInterpretations) { return 0; }
XkbKeySym* SrvXkbResizeKeySyms(XkbKeymap* keymap, int key, int needed) { return nullptr; }
XkbKeyAction* SrvXkbResizeKeyActions(XkbKeymap* keymap, int key, int needed) { return nullptr; }
int SrvXkbResizeKeyType(XkbKeymap* keymap, int typeIndex, int mapCount, bool wantPreserve, int numLevels) { return 0; }
int SrvXkbChangeKeycodeRange(XkbKeymap* keymap, int minKey, int maxKey, XkbChanges* changes) { return 0; }
XkbKeyType* SrvXkbAddKeyType(XkbKeymap* keymap, XkbAtom name, int mapCount, bool wantPreserve, int numLevels) { return nullptr; }
int SrvXkbCopyKeyType(const XkbKeyType* from, XkbKeyType* to) { return 0; }
int SrvXkbCopyKeyTypes(const XkbKeyType* from, XkbKeyType* to, int count) { return 0; }
void SrvXkbFreeKeyboard(XkbKeymap* keymap, unsigned which, bool freeAll) {  }
void SrvXkbFreeClientMap(XkbKeymap* keymap, unsigned which, bool freeAll) {  }
void SrvXkbFreeServerMap(XkbKeymap* keymap, unsigned which, bool freeAll) {  }
void SrvXkbFreeCompatMap(XkbKeymap* keymap, unsigned which, bool freeAll) {  }
void SrvXkbFreeNames(XkbKeymap* keymap, unsigned which, bool freeAll) {  }
void SrvXkbFreeIndicatorMaps(XkbKeymap* keymap) {  }
void SrvXkbFreeControls(XkbKeymap* keymap, unsigned which, bool freeAll) {  }
void SrvXkbFreeGeometry(XkbKeymapGeometry* geometry, unsigned which, bool freeAll) {  }
