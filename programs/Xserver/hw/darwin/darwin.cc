// The display back end's hooks into the server core's start-up and its
// fatal path.
#include "programs/Xserver/hw/darwin/darwin.h"

#include <cstdlib>
#include <string_view>

#include "mi/mipointer.h"
#include "os/connection.h"
#include "os/os.h"
#include "dix/main.h"
#include "programs/Xserver/hw/darwin/darwinargs.h"
#include "programs/Xserver/hw/darwin/quartz/quartz.h"
#include "programs/Xserver/hw/darwin/quartz/xpr/xpr.h"
#include "programs/Xserver/hw/darwin/darwinEvents.h"
#include "programs/Xserver/hw/darwin/darwinKeyboard.h"
#include "programs/Xserver/hw/darwin/quartz/quartzShim.h"
#include "windows/input/devices.h"

DeviceIntPtr darwinPointer;
DeviceIntPtr darwinKeyboard;
std::atomic<int> darwinMouseAccelChange = 1;
char** envpGlobal = nullptr;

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

void ddxGiveUp() {
  DebugF("Quitting Nightport...\n");
  DarwinModeGiveUp();
}

// The application's threads arrive with the application. Until then the
// server runs on the process's main thread, and the first call does what
// the application does before it starts the server: the event ring's
// wake-up pipe, the display mode from the command line, and (unless the
// screen is held in memory) the window library bound, whose failure ends
// the process as the application would.
void DarwinHandleGUI(int argc, char** argv, char** envp) {
  static bool handled = false;
  if (handled) return;
  handled = true;
  if (!DarwinCreateWakeupPipe()) FatalError("assert failed on line %d of %s!\n", __LINE__, __FILE__);
  argcGlobal = argc;
  argvGlobal = argv;
  envpGlobal = envp;
  quartzStartClients = 1;
  for (int i = 1; i < argc; i++) {
    const std::string_view arg = argv[i];
    if (arg == "-showconfig" || arg == "-version") {
      DarwinPrintBanner();
      std::exit(0);
    }
    if (arg == "-nostartx") quartzStartClients = 0;
    if (arg == "-fullscreen") quartzRootless = 0;
    if (arg == "-rootless") quartzRootless = 1;
    if (arg == "-headless") quartzHeadless = 1;
  }
  if (quartzHeadless) return;
  // Rootless is the mode the window library offers.
  if (quartzRootless < 0) quartzRootless = 1;
  if (!QuartzModeBundleInit()) std::exit(1);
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
