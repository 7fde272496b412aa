#include "windows/settings.h"

#include <sys/stat.h>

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

std::string InstalledFontPath(const std::string& root) {
  // Bitmaps at the sizes they were drawn in come before outlines, which
  // scale well, and bitmaps scaled come last of the directories.
  static const char* const elements[][2] = {
      {"misc", ""},    {"75dpi", ":unscaled"}, {"100dpi", ":unscaled"},
      {"Type1", ""},   {"75dpi", ""},          {"100dpi", ""},
  };
  std::string path;
  for (const auto& [dir, attributes] : elements) {
    const std::string name = root + "/" + dir;
    struct stat st;
    if (stat(name.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    path += name + attributes + ",";
  }
  // The built-in fonts end the path so that start-up never depends on
  // installed font files.
  return path + "built-ins";
}

namespace {
const std::string installedFontPath = InstalledFontPath("/usr/share/fonts/X11");
}  // namespace

const char* defaultFontPath = installedFontPath.c_str();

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
