// What the video-mode extension asks of the display back end, which defines
// these: modes, viewport, dot clocks, the monitor and gamma of a screen,
// the screen given by its number. A mode and a monitor are the back end's
// own records, opaque here; modes are read and written field by field.
#pragma once

#include <cstdint>

#include "dix/screen.h"

using VidModePtr = void*;
using VidMonitorPtr = void*;

// Fields of a mode, by index.
enum VidModeField : int {
  VIDMODE_H_DISPLAY = 0,
  VIDMODE_H_SYNCSTART = 1,
  VIDMODE_H_SYNCEND = 2,
  VIDMODE_H_TOTAL = 3,
  VIDMODE_H_SKEW = 4,
  VIDMODE_V_DISPLAY = 5,
  VIDMODE_V_SYNCSTART = 6,
  VIDMODE_V_SYNCEND = 7,
  VIDMODE_V_TOTAL = 8,
  VIDMODE_FLAGS = 9,
  VIDMODE_CLOCK = 10,
};

// Values of a monitor, by index; the ranges take their number.
enum VidMonitorField : int {
  VIDMODE_MON_VENDOR = 0,
  VIDMODE_MON_MODEL = 1,
  VIDMODE_MON_NHSYNC = 2,
  VIDMODE_MON_NVREFRESH = 3,
  VIDMODE_MON_HSYNC_LO = 4,
  VIDMODE_MON_HSYNC_HI = 5,
  VIDMODE_MON_VREFRESH_LO = 6,
  VIDMODE_MON_VREFRESH_HI = 7,
};
struct VidMonitorValue {
  const char* text = nullptr;  // vendor, model (null: none)
  int number = 0;              // counts
  float real = 0;              // range bounds
};

// Sets up the back end's state of a screen for this generation.
bool VidModeExtensionInit(ScreenPtr screen);

bool xf86GetVidModeEnabled();
bool xf86GetVidModeAllowNonLocal();
int xf86GetVerbosity();

bool VidModeGetCurrentModeline(int screen, VidModePtr* mode, int* dotClock);
bool VidModeGetFirstModeline(int screen, VidModePtr* mode, int* dotClock);
bool VidModeGetNextModeline(int screen, VidModePtr* mode, int* dotClock);
bool VidModeDeleteModeline(int screen, VidModePtr mode);
bool VidModeZoomViewport(int screen, int zoom);
bool VidModeGetViewPort(int screen, int* x, int* y);
bool VidModeSetViewPort(int screen, int x, int y);
bool VidModeSwitchMode(int screen, VidModePtr mode);
bool VidModeLockZoom(int screen, bool lock);
bool VidModeGetMonitor(int screen, VidMonitorPtr* monitor);
int VidModeGetNumOfClocks(int screen, bool* programmable);
bool VidModeGetClocks(int screen, int* clocks);
// Answers 0 (acceptable) or a status: 1 or 3 bad horizontal timings, 2 or 4
// bad vertical ones, anything else unsuitable.
int VidModeCheckModeForMonitor(int screen, VidModePtr mode);
int VidModeCheckModeForDriver(int screen, VidModePtr mode);
void VidModeSetCrtcForMode(int screen, VidModePtr mode);
// The mode passes to the back end; otherwise a made mode is the caller's to
// release with Xfree.
bool VidModeAddModeline(int screen, VidModePtr mode);
int VidModeGetDotClock(int screen, int clock);
int VidModeGetNumOfModes(int screen);
VidModePtr VidModeCreateMode();
void VidModeCopyMode(VidModePtr from, VidModePtr to);
int VidModeGetModeValue(VidModePtr mode, int field);
void VidModeSetModeValue(VidModePtr mode, int field, int value);
VidMonitorValue VidModeGetMonitorValue(VidMonitorPtr monitor, int field, int range);

// Gamma: all false (the size 0) when the screen has no usable gamma.
bool VidModeGetGamma(int screen, float* red, float* green, float* blue);
bool VidModeSetGamma(int screen, float red, float green, float blue);
int VidModeGetGammaRampSize(int screen);
bool VidModeGetGammaRamp(int screen, int size, uint16_t* red, uint16_t* green, uint16_t* blue);
bool VidModeSetGammaRamp(int screen, int size, const uint16_t* red, const uint16_t* green, const uint16_t* blue);
