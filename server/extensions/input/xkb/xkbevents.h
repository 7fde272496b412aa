// XKB's reports to clients: who asked for which details of which device,
// the senders of the twelve event kinds, the dispatcher that turns the
// changes of one operation into events, the bell, and the filter every
// batch of events passes on its way to a client.
#pragma once

#include <cstdint>

#include "dix/resource.h"
#include "extensions/input/xkb/xkbdevice.h"
#include "proto/xkbproto.h"
#include "proto/xproto.h"

// The extension's major opcode (the major of every change a request
// causes) and its event code, set each generation when it registers.
extern uint8_t XkbReqCode;
extern uint8_t XkbEventBase;

// ---- Per-client XKB fields --------------------------------------------------------------

// The client record's XKB flags: the protocol's per-client flags in bits
// 0-4 and the XKB-aware flag, set by the version handshake, in bit 15.
enum : uint16_t {
  XkbPCF_DetectableAutoRepeatMask = 0x01,
  XkbPCF_GrabsUseXKBStateMask = 0x02,
  XkbPCF_AutoResetControlsMask = 0x04,
  XkbPCF_LookupStateWhenGrabbedMask = 0x08,
  XkbPCF_SendEventUsesXKBStateMask = 0x10,
  XkbPCF_AllFlagsMask = 0x1f,
  XkbClientAwareFlag = 0x8000,
};

inline bool XkbClientIsAware(const ClientRecord* client) { return client->xkbFlags & XkbClientAwareFlag; }
// xkbWords holds the NewKeyboardNotify selection and the protocol version
// the client asked for (major, minor). The MapNotify selection and the
// known key-code range have fields of their own.
inline uint16_t& XkbClientNewKeyboardMask(ClientRecord* client) { return client->xkbWords[0]; }
inline uint16_t& XkbClientMajorVersion(ClientRecord* client) { return client->xkbWords[1]; }
inline uint16_t& XkbClientMinorVersion(ClientRecord* client) { return client->xkbWords[2]; }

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

// The device's selection records, newest first.
inline XkbClientInterest* XkbInterestList(DeviceIntPtr device) {
  return static_cast<XkbClientInterest*>(device->xkb_interest);
}

// The resource type of selection records (value: the device), made each
// generation when the extension registers.
extern RESTYPE RT_XKBCLIENT;
// Its delete procedure: drops the record (and applies its auto-reset
// controls). Always 1.
int XkbClientGone(void* device, XID id);
// A closing device's records: each resource is freed, so that no client's
// resource outlives the device it names.
void XkbFreeDeviceInterest(DeviceIntPtr device);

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
// The event swapper of the extension's event code (events sent with
// SendEvent): each kind by its own layout; a kind the extension does not
// define has only its sequence number swapped.
void SXkbEvent(xEvent* from, xEvent* to);
// False: the batch is not written.
bool XkbFilterEvents(ClientPtr client, int count, xEvent* events);

// How the filter releases a locked pointer button (the back end's fake
// button by default); null restores the default.
using XkbFakePointerButtonProc = void (*)(int eventType, int button);
void XkbSetFakePointerButtonForTesting(XkbFakePointerButtonProc proc);
