// What event delivery asks of the input extension, which lives in a layer
// above: the extension's events (codes 64 and up) are selected through its
// own per-device masks on windows, which only it knows. The extension sets
// the table when it registers; while it is empty (the extension never
// started) nobody receives extension events.
#pragma once

#include "dix/client.h"
#include "proto/misc.h"

struct xEvent;
struct GrabRec;
using GrabPtr = GrabRec*;
struct DeviceIntRec;
using DeviceIntPtr = DeviceIntRec*;

struct XIDeliveryHooks {
  // DeliverEventsToWindow for an extension event of the device with this
  // id: deliveries, or 0 or the negative count of refusals.
  int (*deliverToWindow)(WindowPtr window, xEvent* events, int count, Mask filter, GrabPtr grab, int deviceId);
  // DeliverDeviceEvents for an extension event: propagation from the window
  // up through the device's do-not-propagate masks.
  int (*deliverDeviceEvents)(WindowPtr window, xEvent* event, GrabPtr grab, WindowPtr stopAt, DeviceIntPtr device,
                             int count);
  // A window is unrealized (freeResources false) or destroyed (true).
  void (*windowGone)(WindowPtr window, bool freeResources);
};

extern const XIDeliveryHooks* xiDeliveryHooks;
void SetXIDeliveryHooks(const XIDeliveryHooks* hooks);
