// Stand-in bodies until this module is written.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "extensions/input/xkb/xkbdevice.h"

void XkbComputeDerivedState(XkbDeviceInfo* info) {  }
int XkbAdjustGroup(int group, const XkbControls* ctrls) { return 0; }
void XkbComputeCompatState(XkbDeviceInfo* info) {  }
unsigned XkbStateChangedFlags(const XkbState* oldState, const XkbState* newState) { return 0; }
unsigned XkbMaskForVMask(const XkbKeymap* keymap, unsigned vmask) { return 0; }
void XkbConvertCase(XkbKeySym sym, XkbKeySym* lower, XkbKeySym* upper) {  }
void XkbUpdateCoreDescription(DeviceIntPtr keyboard, bool resize) {  }
void XkbUpdateKeyTypesFromCore(DeviceIntPtr keyboard, KeyCode first, int count, XkbChanges* changes) {  }
void XkbUpdateActions(DeviceIntPtr keyboard, KeyCode first, int count, XkbChanges* changes, unsigned* needChecks, XkbCause* cause) {  }
void XkbUpdateDescActions(XkbKeymap* keymap, KeyCode first, int count, XkbChanges* changes) {  }
void XkbApplyMappingChange(DeviceIntPtr keyboard, int request, KeyCode first, int count, ClientPtr client) {  }
bool XkbApplyVModChanges(XkbDeviceInfo* info, unsigned changed, XkbChanges* changes, unsigned* needChecks, XkbCause* cause) { return false; }
bool XkbEnableDisableControls(XkbDeviceInfo* info, unsigned long change, unsigned long newValues, XkbChanges* changes, XkbCause* cause) { return false; }
void XkbCheckSecondaryEffects(XkbDeviceInfo* info, unsigned which, XkbChanges* changes, XkbCause* cause) {  }
void XkbSetPhysicalLockingKey(DeviceIntPtr keyboard, unsigned key) {  }
void XkbDisableComputedAutoRepeats(DeviceIntPtr keyboard, unsigned key) {  }
void XkbSetRepeatKeys(DeviceIntPtr keyboard, int key, bool on) {  }
void XkbSetActionKeyMods(const XkbKeymap* keymap, XkbKeyAction* action, unsigned mods) {  }
XkbKeymapGeometry* XkbLookupNamedGeometry(DeviceIntPtr keyboard, XkbAtom name, bool* shouldFree) { return nullptr; }
DeviceIntPtr _XkbLookupAnyDevice(int id, int* error) { return 0; }
DeviceIntPtr _XkbLookupKeyboard(int id, int* error) { return 0; }
DeviceIntPtr _XkbLookupBellDevice(int id, int* error) { return 0; }
DeviceIntPtr _XkbLookupLedDevice(int id, int* error) { return 0; }
DeviceIntPtr _XkbLookupButtonDevice(int id, int* error) { return 0; }
