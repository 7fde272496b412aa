// The X Input extension's device hooks (dix/hooks.h). The only devices are
// the core keyboard and pointer, which the back end keeps: there are no
// other devices to add, open or close, and no device may change its mode,
// valuators or resolutions or take over a core role.
#include <cstdint>

#include "dix/hooks.h"
#include "proto/xproto.h"

void AddOtherInputDevices() {}

void OpenInputDevice(DeviceIntRec*, ClientPtr, int*) {}

void CloseInputDevice(DeviceIntRec*, ClientPtr) {}

int ChangeKeyboardDevice(DeviceIntRec*, DeviceIntRec*) { return BadMatch; }

int ChangePointerDevice(DeviceIntRec*, DeviceIntRec*, unsigned char, unsigned char) { return BadMatch; }

int SetDeviceMode(ClientPtr, DeviceIntRec*, int) { return BadMatch; }

int SetDeviceValuators(ClientPtr, DeviceIntRec*, const int*, int, int) { return BadMatch; }

int ChangeDeviceControl(ClientPtr, DeviceIntRec*, const xDeviceResolutionCtl*, const uint32_t*) { return BadMatch; }
