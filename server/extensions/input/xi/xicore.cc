// X Input: ChangeKeyboardDevice and ChangePointerDevice, which would make
// an extension device the core keyboard or pointer. The back end keeps its
// own core pair and refuses every change (its ChangeKeyboardDevice and
// ChangePointerDevice hooks), so past the checks of the request and of the
// grabs the answer is BadDevice.
#include "dix/request.h"
#include "dix/swap.h"
#include "extensions/input/xi/xi.h"
#include "extensions/input/xi/xiutil.h"
#include "proto/xproto.h"
#include "windows/input/devices.h"

namespace {

bool GrabbedByOther(DeviceIntPtr dev, ClientPtr client) {
  return dev->grab && CLIENT_ID(dev->grab->resource) != client->index;
}

bool FrozenByOther(DeviceIntPtr dev, ClientPtr client) {
  return dev->sync.frozen && dev->sync.other && CLIENT_ID(dev->sync.other->resource) != client->index;
}

// The grab checks on the new device and the current core one: 0 to go on,
// else the status to answer with.
uint8_t GrabStatus(DeviceIntPtr dev, DeviceIntPtr core, ClientPtr client) {
  if (GrabbedByOther(dev, client) || (core && GrabbedByOther(core, client))) return AlreadyGrabbed;
  if (FrozenByOther(dev, client) || (core && FrozenByOther(core, client))) return GrabFrozen;
  return Success;
}

// The rest of a change once the device passed its class checks: the grabs,
// then the back end's answer (`ask`).
template <typename Ask>
int ChangeCoreDevice(ClientPtr client, DeviceIntPtr dev, DeviceIntPtr core, Ask ask) {
  if (uint8_t status = GrabStatus(dev, core, client); status != Success) {
    WriteXIByteReply(client, status);
    return client->closeException;
  }
  // A refusal is reported as BadDevice. The back end refuses every change,
  // keeping its core pair, and the device layer has no way to hand a core
  // role to another device, so an agreement could not be carried out
  // either and gets the same answer.
  ask();
  return BadDeviceError(client, dev->id);
}

}  // namespace

int ProcXChangeKeyboardDevice(ClientPtr client) {
  auto* stuff = RequestExact<xXIDeviceReq>(client);
  if (!stuff) return BadLength;
  DeviceIntPtr dev = LookupDeviceIntRec(stuff->deviceid);
  if (!dev) return BadDeviceError(client, stuff->deviceid);
  if (!dev->key) return BadMatch;
  DeviceIntPtr core = inputInfo.keyboard;
  return ChangeCoreDevice(client, dev, core, [&] { return xiDeviceHooks.changeKeyboard(core, dev); });
}

int ProcXChangePointerDevice(ClientPtr client) {
  auto* stuff = RequestExact<xChangePointerDeviceReq>(client);
  if (!stuff) return BadLength;
  DeviceIntPtr dev = LookupDeviceIntRec(stuff->deviceid);
  if (!dev) return BadDeviceError(client, stuff->deviceid);
  ValuatorClassPtr v = dev->valuator;
  if (!v || v->numAxes < 2 || stuff->xaxis >= v->numAxes || stuff->yaxis >= v->numAxes) return BadMatch;
  DeviceIntPtr core = inputInfo.pointer;
  return ChangeCoreDevice(client, dev, core,
                          [&] { return xiDeviceHooks.changePointer(core, dev, stuff->xaxis, stuff->yaxis); });
}
