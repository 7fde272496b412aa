// The displays of the virtual Mac: where they lie on the desktop, their
// modes, capture and gamma. Coordinates are global desktop pixels with the
// origin at the main display's top-left corner and y growing downwards.
// Which displays exist is a preset: "single" (the default), "side-by-side",
// "left-lower", "refresh-zero" and "duplicate-depths", chosen by a test with
// SelectPreset or by the environment variable HW_VMAC_PRESET.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vmac {

using DisplayId = uint32_t;

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
  bool Contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

struct DisplayMode {
  int id = 0;  // unique on its display
  int width = 0, height = 0;
  int bitsPerPixel = 32, samplesPerPixel = 3, bitsPerSample = 8;
  double refreshRate = 60;  // 0: the display does not say (flat panels)
  bool usable = true;
  bool safeForHardware = true;
  bool stretched = false, interlaced = false, televisionOutput = false;
};

struct SizeMM {
  double width = 0, height = 0;
};

// The displays in their order (the main display first).
std::vector<DisplayId> ActiveDisplays();
DisplayId MainDisplay();
// 0 when the id is not an active display.
Rect DisplayBounds(DisplayId id);
// The menu bar's height on the main display.
int MenuBarHeight();
// The bounds less the menu bar (the main display) and the Dock (hidden here).
Rect VisibleFrame(DisplayId id);
SizeMM PhysicalSize(DisplayId id);

std::vector<DisplayMode> DisplayModes(DisplayId id);
DisplayMode CurrentMode(DisplayId id);
// Puts the display in the mode with that id; its size follows. False for an
// unknown display or mode.
bool SwitchMode(DisplayId id, int modeId);

// Capture for full-screen use. Capturing an unknown display fails.
bool CaptureDisplay(DisplayId id);
bool ReleaseDisplay(DisplayId id);
bool IsCaptured(DisplayId id);
// Every display at once: false (none captured) when the capture fails.
bool CaptureAllDisplays();
void ReleaseAllDisplays();
// A mode chosen while the display is captured lasts only for the capture:
// this puts every display back in the mode it had when last switched
// uncaptured (its permanent configuration).
void RestorePermanentDisplayConfiguration();
// Tests: every capture fails from now on (or works again).
void SetCaptureFailsForTest(bool fails);
// The level of the capture shield: frames raised to it stay visible.
constexpr int kShieldingWindowLevel = 2000;

// Gamma. A display holds either a formula (per channel minimum, maximum and
// exponent: value(i) = min + (max - min) * (i / (n - 1))^exponent) or a table
// of values in 0..1 per channel.
struct GammaFormula {
  float minimum[3] = {0, 0, 0};
  float maximum[3] = {1, 1, 1};
  float exponent[3] = {1, 1, 1};
};
enum class GammaKind { Formula, Table };
constexpr int kGammaTableCapacity = 256;
int GammaTableCapacity(DisplayId id);
GammaKind CurrentGammaKind(DisplayId id);
bool GetGammaFormula(DisplayId id, GammaFormula* formula);
bool SetGammaFormula(DisplayId id, const GammaFormula& formula);
// The table as it stands: the formula evaluated over the capacity when the
// display holds a formula. Reads at most `capacity` entries per channel.
bool GetGammaTable(DisplayId id, int capacity, float* red, float* green, float* blue, int* count);
bool SetGammaTable(DisplayId id, int count, const float* red, const float* green, const float* blue);
// Back to the identity formula on every display.
void RestoreGamma();

// Presets. False (and nothing changed) for an unknown name.
bool SelectPreset(std::string_view name);
std::string CurrentPreset();
std::vector<std::string> PresetNames();

// Display configuration changes (modes, presets, capture): a counter that
// every change bumps, and listeners called after it, outside the model's lock.
uint64_t DisplayChangeCount();
int AddDisplayListener(std::function<void()> listener);
void RemoveDisplayListener(int token);

// Back to the preset named by HW_VMAC_PRESET (or "single"), released, with
// identity gamma and captures working; listeners stay.
void ResetDisplaysForTest();

}  // namespace vmac
