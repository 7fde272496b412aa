// XKB's reports to clients: who asked for which details of which device,
// the senders of the twelve event kinds, the dispatcher that turns the
// changes of one operation into events, the bell, and the filter every
// batch of events passes on its way to a client.
#pragma once

#include <cstdint>

#include "extensions/input/xkb/xkbdevice.h"
#include "proto/xkbproto.h"
#include "proto/xproto.h"

struct XkbClientInterest {
  DeviceIntPtr dev;
  ClientPtr client;
  uint32_t resource;
  XkbClientInterest* next;
  uint16_t extDevNotifyMask;
  uint16_t stateNotifyMask;
  uint16_t namesNotifyMask;
  uint32_t ctrlsNotifyMask;
  uint8_t compatNotifyMask;
  uint8_t bellNotifyMask;
  uint8_t actionMessageMask;
  uint16_t accessXNotifyMask;
  uint32_t iStateNotifyMask;
  uint32_t iMapNotifyMask;
  uint32_t autoCtrls;
  uint32_t autoCtrlValues;
};

XkbClientInterest* XkbFindClientResource(DeviceIntPtr device, ClientPtr client);
XkbClientInterest* XkbAddClientResource(DeviceIntPtr device, ClientPtr client, uint32_t id);
bool XkbRemoveResourceClient(DeviceIntPtr device, uint32_t id);
bool XkbRemoveClient(DeviceIntPtr device, ClientPtr client);

void XkbSendNewKeyboardNotify(DeviceIntPtr device, xkbNewKeyboardNotify* event);
void XkbSendMapNotify(DeviceIntPtr device, xkbMapNotify* event);
void XkbSendStateNotify(DeviceIntPtr device, xkbStateNotify* event);
void XkbSendControlsNotify(DeviceIntPtr device, xkbControlsNotify* event);
void XkbSendIndicatorNotify(DeviceIntPtr device, int xkbType, xkbIndicatorNotify* event);
void XkbSendNamesNotify(DeviceIntPtr device, xkbNamesNotify* event);
void XkbSendCompatMapNotify(DeviceIntPtr device, xkbCompatMapNotify* event);
void XkbSendActionMessage(DeviceIntPtr device, xkbActionMessage* event);
void XkbSendAccessXNotify(DeviceIntPtr device, xkbAccessXNotify* event);
void XkbSendExtensionDeviceNotify(DeviceIntPtr device, ClientPtr client, xkbExtensionDeviceNotify* event);
void XkbSendNotification(DeviceIntPtr device, XkbChanges* changes, XkbCause* cause);
bool XkbComputeControlsNotify(DeviceIntPtr keyboard, const XkbControls* oldCtrls, const XkbControls* newCtrls,
                              xkbControlsNotify* event, bool forceCtrlProc);
// The client is the one that rang the bell, or null.
void XkbHandleBell(bool force, bool eventOnly, DeviceIntPtr keyboard, int percent, void* ctrl, int feedbackClass,
                   uint32_t name, WindowPtr window, ClientPtr client = nullptr);
// False: the batch is not written.
bool XkbFilterEvents(ClientPtr client, int count, xEvent* events);
