#include "windows/settings.h"

#include <cstring>

// Click 0, bell 50% at 400 Hz for 100 ms, auto-repeat on for key codes
// 8 to 135, no LEDs.
KeybdCtrl defaultKeyboardControl = {
    0, 50, 400, 100, true,
    {0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0, 0, 0,
     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    0, 0};
PtrCtrl defaultPointerControl = {2, 1, 4, 0};

bool blackRoot = false;
bool enableBackingStore = false;
bool disableBackingStore = false;
int defaultBackingStore = 0;
bool disableSaveUnders = false;

int defaultScreenSaverTime = 600000;
int defaultScreenSaverInterval = 600000;
int defaultScreenSaverBlanking = 1;
int defaultScreenSaverAllowExposures = 1;
bool logoScreenSaver = true;

const char* defaultTextFont = "fixed";
const char* defaultCursorFont = "cursor";
// The font path ends with the built-in fonts so that start-up never
// depends on installed font files.
const char* defaultFontPath = "/usr/share/fonts/X11/misc,built-ins";

int glyphCachingMode = 1;

bool ParseGlyphCachingMode(const char* mode) {
  static const char* const modes[] = {"none", "16", "all"};
  for (int m = 0; m < 3; m++) {
    if (std::strcmp(mode, modes[m]) == 0) {
      glyphCachingMode = m;
      return true;
    }
  }
  return false;
}
