// The display back end's hooks into the server core's start-up and its
// fatal path.
#include "programs/Xserver/hw/darwin/darwin.h"

#include <cstdlib>

#include "mi/mipointer.h"
#include "os/connection.h"
#include "os/os.h"
#include "programs/Xserver/hw/darwin/darwinEvents.h"
#include "programs/Xserver/hw/darwin/darwinKeyboard.h"
#include "programs/Xserver/hw/darwin/quartz/quartzShim.h"
#include "windows/input/devices.h"

DeviceIntPtr darwinPointer;
DeviceIntPtr darwinKeyboard;
int darwinMouseAccelChange = 1;

namespace {
bool vendorInitDone = false;
}

void OsVendorInit() {
  if (vendorInitDone) return;
  vendorInitDone = true;
  if (std::getenv("HW_LOG") || std::getenv("HW_DEBUGMSG") || std::getenv("DEBUG"))
    LogSetParameter(XLOG_VERBOSITY, 1);
}

void OsVendorFatalError() { ErrorF("   OsVendorFatalError\n"); }

void AbortDDX() {
  ErrorF("   AbortDDX\n");
  ddxGiveUp();
}

// Nothing of the back end outlives the server yet: no display was captured
// and no application waits for the server's end.
void ddxGiveUp() {}

// The application's threads arrive with the application. Until then the
// server runs on the process's main thread; the first call makes the event
// ring's wake-up pipe.
void DarwinHandleGUI(int, char**, char**) {
  if (!DarwinCreateWakeupPipe()) FatalError("assert failed on line %d of %s!\n", __LINE__, __FILE__);
}

int DarwinKeybdProc(DeviceIntPtr device, int what) {
  switch (what) {
    case DEVICE_INIT:
      if (!DarwinKeyboardInit(device)) FatalError("assert failed on line %d of %s!\n", __LINE__, __FILE__);
      break;
    case DEVICE_ON:
      device->on = true;
      if (darwinEventReadFD >= 0) AddEnabledDevice(darwinEventReadFD);
      break;
    case DEVICE_OFF:
      device->on = false;
      if (darwinEventReadFD >= 0) RemoveEnabledDevice(darwinEventReadFD);
      break;
    default:
      break;
  }
  return Success;
}

// The platform's mouse acceleration is not here; the control is kept by the
// device's feedback only.
void DarwinChangePointerControl(DeviceIntPtr, PtrCtrl*) {}

int DarwinMouseProc(DeviceIntPtr device, int what) {
  switch (what) {
    case DEVICE_INIT: {
      device->on = false;
      uint8_t map[6] = {0, 1, 2, 3, 4, 5};
      InitPointerDeviceStruct(device, map, 5, miPointerGetMotionEvents, DarwinChangePointerControl, 0);
      InitValuatorAxisStruct(device, 0, 0, 16000, 1, 1, 1);
      InitValuatorAxisStruct(device, 1, 0, 16000, 1, 1, 1);
      break;
    }
    case DEVICE_ON:
      device->on = true;
      if (darwinEventReadFD >= 0) AddEnabledDevice(darwinEventReadFD);
      break;
    case DEVICE_OFF:
    case DEVICE_CLOSE:
      device->on = false;
      if (darwinEventReadFD >= 0) RemoveEnabledDevice(darwinEventReadFD);
      break;
    default:
      break;
  }
  return Success;
}

void InitInput(int argc, char** argv) {
  darwinPointer = AddInputDevice(DarwinMouseProc, true);
  if (darwinPointer) RegisterPointerDevice(darwinPointer);
  darwinKeyboard = AddInputDevice(DarwinKeybdProc, true);
  if (darwinKeyboard) RegisterKeyboardDevice(darwinKeyboard);
  DarwinEQInit(darwinKeyboard, darwinPointer);
  DarwinModeInitInput(argc, argv);
}

void ddxInitGlobals() {}
