// X Input: the focus of extension devices, GetDeviceFocus and
// SetDeviceFocus.
#include "dix/dixutils.h"
#include "dix/request.h"
#include "dix/swap.h"
#include "extensions/input/xi/xi.h"
#include "extensions/input/xi/xievents.h"
#include "proto/xproto.h"
#include "windows/events/events.h"
#include "windows/events/focus.h"
#include "windows/input/devices.h"
#include "windows/tree/window.h"

namespace {

constexpr uint32_t FollowKeyboardFocus = 3;

// The device with this id when it has a focus class, else null.
DeviceIntPtr FocusDevice(int id) {
  DeviceIntPtr dev = LookupDeviceIntRec(id);
  return dev && dev->focus ? dev : nullptr;
}

}  // namespace

int ProcXGetDeviceFocus(ClientPtr client) {
  auto* stuff = RequestExact<xXIDeviceReq>(client);
  if (!stuff) return BadLength;
  DeviceIntPtr dev = FocusDevice(stuff->deviceid);
  if (!dev) return BadDeviceError(client, stuff->deviceid);
  const FocusClassRec& focus = *dev->focus;
  xGetDeviceFocusReply rep{};
  rep.type = X_Reply;
  rep.xiReqType = X_GetDeviceFocus;
  rep.sequenceNumber = static_cast<uint16_t>(client->sequence);
  if (focus.win == NoneWin)
    rep.focus = None;
  else if (focus.win == PointerRootWin)
    rep.focus = PointerRoot;
  else if (focus.win == FollowKeyboardWin)
    rep.focus = FollowKeyboardFocus;
  else
    rep.focus = focus.win->drawable.id;
  rep.time = focus.time.milliseconds;
  rep.revertTo = static_cast<uint8_t>(focus.revert);
  WriteReplyToClient(client, sizeof(rep), &rep);
  return client->closeException;
}

int ProcXSetDeviceFocus(ClientPtr client) {
  auto* stuff = RequestExact<xSetDeviceFocusReq>(client);
  if (!stuff) return BadLength;
  DeviceIntPtr dev = FocusDevice(stuff->device);
  if (!dev) return BadDeviceError(client, stuff->device);
  return SetDeviceInputFocus(client, dev, stuff->focus, stuff->revertTo, stuff->time, true, DeviceFocusEvent);
}
