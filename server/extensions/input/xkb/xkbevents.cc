// Stand-in bodies until this module is written.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "extensions/input/xkb/xkbevents.h"
#include "proto/xkbproto.h"

XkbClientInterest* XkbFindClientResource(DeviceIntPtr device, ClientPtr client) { return nullptr; }
XkbClientInterest* XkbAddClientResource(DeviceIntPtr device, ClientPtr client, uint32_t id) { return nullptr; }
bool XkbRemoveResourceClient(DeviceIntPtr device, uint32_t id) { return false; }
bool XkbRemoveClient(DeviceIntPtr device, ClientPtr client) { return false; }
void XkbSendNewKeyboardNotify(DeviceIntPtr device, xkbNewKeyboardNotify* event) {  }
void XkbSendMapNotify(DeviceIntPtr device, xkbMapNotify* event) {  }
void XkbSendStateNotify(DeviceIntPtr device, xkbStateNotify* event) {  }
void XkbSendControlsNotify(DeviceIntPtr device, xkbControlsNotify* event) {  }
void XkbSendIndicatorNotify(DeviceIntPtr device, int xkbType, xkbIndicatorNotify* event) {  }
void XkbSendNamesNotify(DeviceIntPtr device, xkbNamesNotify* event) {  }
void XkbSendCompatMapNotify(DeviceIntPtr device, xkbCompatMapNotify* event) {  }
void XkbSendActionMessage(DeviceIntPtr device, xkbActionMessage* event) {  }
void XkbSendAccessXNotify(DeviceIntPtr device, xkbAccessXNotify* event) {  }
void XkbSendExtensionDeviceNotify(DeviceIntPtr device, ClientPtr client, xkbExtensionDeviceNotify* event) {  }
void XkbSendNotification(DeviceIntPtr device, XkbChanges* changes, XkbCause* cause) {  }
bool XkbComputeControlsNotify(DeviceIntPtr keyboard, const XkbControls* oldCtrls, const XkbControls* newCtrls, xkbControlsNotify* event, bool forceCtrlProc) { return false; }
void XkbHandleBell(bool force, bool eventOnly, DeviceIntPtr keyboard, int percent, void* ctrl, int feedbackClass, uint32_t name, WindowPtr window, ClientPtr client) {  }
bool XkbFilterEvents(ClientPtr client, int count, xEvent* events) { return false; }
