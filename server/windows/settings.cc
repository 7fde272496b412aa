#include "windows/settings.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "os/cmdline.h"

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

// ---- Command line -----------------------------------------------------------

namespace {

constexpr CommandLineOption kOptions[] = {
    {"-a", TakesValue, [](const char* v) { defaultPointerControl.num = std::atoi(v); }},
    {"-br", NoValue, [](const char*) { blackRoot = true; }},
    {"+bs", NoValue, [](const char*) { enableBackingStore = true; }},
    {"-bs", NoValue, [](const char*) { disableBackingStore = true; }},
    {"c", TakesValue, [](const char* v) { defaultKeyboardControl.click = std::atoi(v); }},
    {"-c", NoValue, [](const char*) { defaultKeyboardControl.click = 0; }},
    {"-deferglyphs", TakesValue,
     [](const char* v) {
       if (!ParseGlyphCachingMode(v)) UseMsg();
     }},
    {"-f", TakesValue, [](const char* v) { defaultKeyboardControl.bell = std::atoi(v); }},
    {"-fc", TakesValue, [](const char* v) { defaultCursorFont = v; }},
    {"-fn", TakesValue, [](const char* v) { defaultTextFont = v; }},
    {"-fp", TakesValue, [](const char* v) { defaultFontPath = v; }},
    {"-logo", NoValue, [](const char*) { logoScreenSaver = true; }},
    {"nologo", NoValue, [](const char*) { logoScreenSaver = false; }},
    {"-p", TakesValue, [](const char* v) { defaultScreenSaverInterval = ScaledOptionValue(v, 60000); }},
    {"r", NoValue, [](const char*) { defaultKeyboardControl.autoRepeat = true; }},
    {"-r", NoValue, [](const char*) { defaultKeyboardControl.autoRepeat = false; }},
    {"-s", TakesValue, [](const char* v) { defaultScreenSaverTime = ScaledOptionValue(v, 60000); }},
    {"-su", NoValue, [](const char*) { disableSaveUnders = true; }},
    {"-t", TakesValue, [](const char* v) { defaultPointerControl.threshold = std::atoi(v); }},
    {"v", NoValue, [](const char*) { defaultScreenSaverBlanking = 1; }},
    {"-v", NoValue, [](const char*) { defaultScreenSaverBlanking = 0; }},
    {"-wm", NoValue, [](const char*) { defaultBackingStore = 1; }},
};

constexpr UsageLine kUsage[] = {
    {10, "-a #", "mouse acceleration (pixels)"},
    {60, "-br", "create root window with black background"},
    {70, "+bs", "enable any backing store support"},
    {80, "-bs", "disable any backing store support"},
    {90, "-c", "turns off key-click"},
    {100, "c #", "key-click volume (0-100)"},
    {150, "-deferglyphs [none|all|16]", "defer loading of [no|all|16-bit] glyphs"},
    {160, "-f #", "bell base (0-100)"},
    {170, "-fc string", "cursor font"},
    {180, "-fn string", "default font name"},
    {190, "-fp string", "default font path"},
    {260, "-logo", "enable logo in screen saver"},
    {270, "nologo", "disable logo in screen saver"},
    {310, "-p #", "screen-saver pattern duration (minutes)"},
    {340, "-r", "turns off auto-repeat"},
    {350, "r", "turns on auto-repeat "},
    {370, "-s #", "screen-saver timeout (minutes)"},
    {390, "-su", "disable any save under support"},
    {400, "-t #", "mouse threshold (pixels)"},
    {450, "v", "video blanking for screen-saver"},
    {460, "-v", "screen-saver without video blanking"},
    {470, "-wm", "WhenMapped default backing-store"},
};

const OptionGroupRegistrar registrar({
    .name = "windows",
    .rank = 30,
    .options = kOptions,
    .usage = kUsage,
    // Auto-repeat is on unless this parse turns it off.
    .begin = [] { defaultKeyboardControl.autoRepeat = true; },
});

}  // namespace
