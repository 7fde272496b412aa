// Defaults of the window, screen-saver, font and input-device modules that
// the command line may change before the first server generation. Their
// options are the window system's group of the command line (settings.cc).
#pragma once

#include <cstdint>
#include <string>

// Keyboard feedback control values.
struct KeybdCtrl {
  int click;
  int bell;          // percent
  int bell_pitch;    // Hz
  int bell_duration; // ms
  bool autoRepeat;
  uint8_t autoRepeats[32];  // per-key auto-repeat bits
  uint32_t leds;
  uint8_t id;
};

// Pointer feedback control values: acceleration num/den past threshold.
struct PtrCtrl {
  int num;
  int den;
  int threshold;
  uint8_t id;
};

extern KeybdCtrl defaultKeyboardControl;
extern PtrCtrl defaultPointerControl;

// Windows: root background and backing store / save-under defaults.
extern bool blackRoot;
extern bool enableBackingStore;
extern bool disableBackingStore;
extern int defaultBackingStore;  // 0 NotUseful, 1 WhenMapped, 2 Always
extern bool disableSaveUnders;

// Screen saver: each generation starts from these (ms; blanking 0 don't
// prefer, 1 prefer; exposures 0 don't allow, 1 allow).
extern int defaultScreenSaverTime;
extern int defaultScreenSaverInterval;
extern int defaultScreenSaverBlanking;
extern int defaultScreenSaverAllowExposures;
extern bool logoScreenSaver;

// Fonts.
extern const char* defaultTextFont;
extern const char* defaultCursorFont;
// The installed font directories under /usr/share/fonts/X11 that exist,
// then the built-in fonts.
extern const char* defaultFontPath;
// The font path of the directories under root that exist (misc, 75dpi and
// 100dpi unscaled, Type1, 75dpi and 100dpi scaled) and the built-in fonts.
std::string InstalledFontPath(const std::string& root);

// Which glyphs the font library loads only when first used: 0 none
// deferred, 1 glyphs of 16-bit fonts (the default), 2 all. The font
// library takes it when it is set up.
extern int glyphCachingMode;
// "none", "16" or "all" to glyphCachingMode; false for any other text.
bool ParseGlyphCachingMode(const char* mode);
