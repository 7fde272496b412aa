// The display back end's hooks into the server core's start-up and its
// fatal path.
#include "programs/Xserver/hw/darwin/darwin.h"

#include <atomic>
#include <cstdlib>
#include <string_view>

#include "mi/mipointer.h"
#include "os/cmdline.h"
#include "os/connection.h"
#include "os/os.h"
#include "dix/main.h"
#include "programs/Xserver/hw/darwin/darwinargs.h"
#include "programs/Xserver/hw/darwin/quartz/quartz.h"
#include "programs/Xserver/hw/darwin/quartz/xpr/xpr.h"
#include "programs/Xserver/hw/darwin/darwinEvents.h"
#include "programs/Xserver/hw/darwin/darwinKeyboard.h"
#include "programs/Xserver/hw/darwin/quartz/Preferences.h"
#include "programs/Xserver/hw/darwin/quartz/XServer.h"
#include "windows/input/devices.h"
#include "platform/vmac/control.h"

DeviceIntPtr darwinPointer;
DeviceIntPtr darwinKeyboard;
std::atomic<int> darwinMouseAccelChange = 1;
char** envpGlobal = nullptr;

namespace {
bool vendorInitDone = false;
// Whether the process's first call was made by something other than the
// server's main (a test that starts the server thread itself).
std::atomic<bool> guiHandledElsewhere{false};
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

void DarwinTakeCommandLine(int argc, char** argv, char** envp) {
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
    // Answered here, on the main thread, before the application starts: an
    // exit from the server thread's parse would run the process's static
    // destructors under the application's feet.
    if (arg == "-help") {
      UseMsg();
      std::exit(0);
    }
    if (arg == "-nostartx") quartzStartClients = 0;
    if (arg == "-fullscreen") quartzRootless = 0;
    if (arg == "-rootless") quartzRootless = 1;
    if (arg == "-headless") quartzHeadless = 1;
  }
  // The desktop's pictures are served by the process that owns it, in
  // every mode; the tools that ask for them link the same library as clients.
  vmac::ServeControlFromEnvironment();
}

void DarwinHandleGUI(int argc, char** argv, char** envp) {
  static std::atomic<bool> handled{false};
  if (handled.exchange(true) || guiHandledElsewhere) {
    // The X server thread's run of the server's main.
    QuartzReadPreferences();
    return;
  }
  DarwinTakeCommandLine(argc, argv, envp);
  // The screen held in memory needs no application: the server runs on
  // this thread.
  if (quartzHeadless) return;
  // The application takes the main thread for good; it starts the server's
  // main again on a thread of its own.
  std::exit(XServerRunApplication());
}

void DarwinGUIHandledElsewhere() { guiHandledElsewhere = true; }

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
