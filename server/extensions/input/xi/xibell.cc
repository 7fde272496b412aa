// X Input: DeviceBell rings a keyboard or bell feedback of a device.
#include "dix/request.h"
#include "extensions/input/xi/xi.h"
#include "windows/input/devices.h"
#include "windows/tree/mapreq.h"

int ProcXDeviceBell(ClientPtr client) {
  auto* stuff = RequestExact<xDeviceBellReq>(client);
  if (!stuff) return BadLength;
  DeviceIntPtr dev = LookupDeviceIntRec(stuff->deviceid);
  if (!dev) return BadDeviceError(client, stuff->deviceid);
  const int percent = stuff->percent;
  if (percent < -100 || percent > 100) {
    client->errorValue = static_cast<XID>(percent);
    return BadValue;
  }
  // The feedback rung: its base volume, its bell procedure and its control.
  int base = 0;
  BellProcPtr ring = nullptr;
  void* ctrl = nullptr;
  const int feedbackClass = stuff->feedbackclass;
  if (feedbackClass == KbdFeedbackClass) {
    KbdFeedbackPtr k = dev->kbdfeed;
    while (k && k->ctrl.id != stuff->feedbackid) k = k->next;
    if (k) {
      base = k->ctrl.bell;
      ring = k->BellProc;
      ctrl = &k->ctrl;
    }
  } else if (feedbackClass == BellFeedbackClass) {
    BellFeedbackPtr b = dev->bell;
    while (b && b->ctrl.id != stuff->feedbackid) b = b->next;
    if (b) {
      base = b->ctrl.percent;
      ring = b->BellProc;
      ctrl = &b->ctrl;
    }
  } else {
    client->errorValue = static_cast<XID>(feedbackClass);
    return BadValue;
  }
  if (!ctrl) {
    client->errorValue = stuff->feedbackid;
    return BadValue;
  }
  if (ring) ring(BellVolume(base, percent), dev, ctrl, feedbackClass);
  return Success;
}
