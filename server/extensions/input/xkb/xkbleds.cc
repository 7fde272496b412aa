// Stand-in bodies until this module is written.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "extensions/input/xkb/xkbleds.h"
#include "proto/xkbproto.h"

XkbLedInfo* XkbAllocSrvLedInfo(DeviceIntPtr device, KbdFeedbackPtr kf, LedFeedbackPtr lf, unsigned needed) { return nullptr; }
XkbLedInfo* XkbFindSrvLedInfo(DeviceIntPtr device, unsigned ledClass, unsigned ledId, unsigned needed) { return nullptr; }
void XkbFreeSrvLedInfo(XkbLedInfo* sli) {  }
void XkbCheckIndicatorMaps(DeviceIntPtr device, XkbLedInfo* sli, unsigned which) {  }
unsigned XkbIndicatorsToUpdate(DeviceIntPtr device, unsigned long stateChanges, bool enabledCtrlChanges) { return 0; }
void XkbUpdateIndicators(DeviceIntPtr device, uint32_t update, bool checkDevices, XkbChanges* changes, XkbCause* cause) {  }
void XkbUpdateAllDeviceIndicators(XkbChanges* changes, XkbCause* cause) {  }
void XkbUpdateLedAutoState(DeviceIntPtr device, XkbLedInfo* sli, unsigned which, xkbExtensionDeviceNotify* event, XkbChanges* changes, XkbCause* cause) {  }
void XkbSetIndicators(DeviceIntPtr keyboard, uint32_t mask, uint32_t values, XkbCause* cause) {  }
void XkbApplyLedStateChanges(DeviceIntPtr device, XkbLedInfo* sli, unsigned which, xkbExtensionDeviceNotify* event, XkbChanges* changes, XkbCause* cause) {  }
void XkbApplyLedMapChanges(DeviceIntPtr device, XkbLedInfo* sli, unsigned which, xkbExtensionDeviceNotify* event, XkbChanges* changes, XkbCause* cause) {  }
void XkbApplyLedNameChanges(DeviceIntPtr device, XkbLedInfo* sli, unsigned which, xkbExtensionDeviceNotify* event, XkbChanges* changes, XkbCause* cause) {  }
bool XkbApplyLEDChangeToKeyboard(XkbDeviceInfo* info, const XkbIndicatorMap* map, bool on, XkbChanges* changes) { return false; }
void XkbFlushLedEvents(DeviceIntPtr device, DeviceIntPtr keyboard, XkbLedInfo* sli, xkbExtensionDeviceNotify* event, XkbChanges* changes, XkbCause* cause) {  }
void XkbApplyVModChangesToAllDevices(DeviceIntPtr device, XkbKeymap* keymap, unsigned changed, XkbCause* cause) {  }
