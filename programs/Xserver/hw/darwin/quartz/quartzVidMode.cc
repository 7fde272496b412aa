#include "programs/Xserver/hw/darwin/quartz/quartzVidMode.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "dix/main.h"
#include "dix/privates.h"
#include "dix/screen.h"
#include "dix/wrap.h"
#include "os/os.h"
#include "os/output.h"
#include "platform/vmac/display.h"

namespace {

enum class GammaKind { None, Formula, Table };

// One per screen while the extension runs.
struct VidModeGammaState {
  Wrap<CloseScreenProcPtr> CloseScreen;
  vmac::DisplayId display = 0;  // 0 until first used
  GammaKind kind = GammaKind::None;
  float gamma[3] = {1, 1, 1};
  int size = 0;                     // entries in use
  std::vector<uint16_t> ramp[3];    // red, green, blue; at least size entries
};

PrivateKey<VidModeGammaState> stateKey;
uint32_t stateGeneration;
int stateCount;
// Applying custom gamma is switched off while the server is hidden.
bool customGammaEnabled = true;

VidModeGammaState* StateOf(ScreenPtr screen) { return stateKey.index < 0 ? nullptr : stateKey.Get(screen); }

uint16_t ToEntry(double value) { return static_cast<uint16_t>(std::lround(std::clamp(value, 0.0, 1.0) * 65535.0)); }

void Grow(VidModeGammaState* state, int capacity) {
  if (static_cast<int>(state->ramp[0].size()) >= capacity) return;
  for (auto& r : state->ramp) r.assign(static_cast<size_t>(capacity), 0);
}

// The ramps of a formula over `size` entries.
void RampsFromFormula(VidModeGammaState* state, const vmac::GammaFormula& f, int size) {
  Grow(state, size);
  state->size = size;
  for (int c = 0; c < 3; c++)
    for (int i = 0; i < size; i++) {
      const double t = size > 1 ? double(i) / double(size - 1) : 0.0;
      state->ramp[c][size_t(i)] = ToEntry(f.minimum[c] + (f.maximum[c] - f.minimum[c]) * std::pow(t, f.exponent[c]));
    }
}

// The display's own gamma: its formula's exponents and its table.
bool ReadNativeGamma(VidModeGammaState* state) {
  vmac::GammaFormula formula;
  if (!vmac::GetGammaFormula(state->display, &formula)) formula = vmac::GammaFormula{};
  for (int c = 0; c < 3; c++) state->gamma[c] = 1.0f / formula.exponent[c];
  const int capacity = vmac::GammaTableCapacity(state->display);
  if (capacity <= 0) return false;
  Grow(state, capacity);
  std::vector<float> table[3];
  for (auto& t : table) t.resize(size_t(capacity));
  int count = 0;
  if (!vmac::GetGammaTable(state->display, capacity, table[0].data(), table[1].data(), table[2].data(), &count)) {
    RampsFromFormula(state, formula, capacity);
    return true;
  }
  state->size = count;
  for (int c = 0; c < 3; c++)
    for (int i = 0; i < count; i++) state->ramp[c][size_t(i)] = ToEntry(table[c][size_t(i)]);
  return true;
}

VidModeGammaState* Available(int index) {
  if (stateKey.index < 0 || index < 0 || index >= screenInfo.numScreens) return nullptr;
  VidModeGammaState* state = StateOf(screenInfo.screens[index]);
  if (!state) return nullptr;
  if (state->display != 0) return state;
  state->display = vmac::MainDisplay();
  return ReadNativeGamma(state) ? state : nullptr;
}

// Puts the screen's custom gamma on its display (while that is allowed).
bool EstablishCustomGamma(VidModeGammaState* state) {
  if (!customGammaEnabled) return true;
  switch (state->kind) {
    case GammaKind::None:
      return true;
    case GammaKind::Formula: {
      vmac::GammaFormula f;
      for (int c = 0; c < 3; c++) f.exponent[c] = 1.0f / state->gamma[c];
      return vmac::SetGammaFormula(state->display, f);
    }
    case GammaKind::Table: {
      std::vector<float> table[3];
      for (int c = 0; c < 3; c++)
        for (int i = 0; i < state->size; i++) table[c].push_back(state->ramp[c][size_t(i)] / 65535.0f);
      return vmac::SetGammaTable(state->display, state->size, table[0].data(), table[1].data(), table[2].data());
    }
  }
  return true;
}

bool VidModeClose(int index, ScreenPtr screen) {
  VidModeGammaState* state = StateOf(screen);
  UnwrapSlot(screen->wraps, state->CloseScreen);
  delete state;
  stateKey.Set(screen, nullptr);
  if (--stateCount == 0) stateKey.index = -1;
  return screen->CloseScreen ? screen->CloseScreen(index, screen) : true;
}

}  // namespace

bool VidModeExtensionInit(ScreenPtr screen) {
  if (stateKey.index < 0 || stateGeneration != serverGeneration) {
    stateKey.index = AllocateScreenPrivateIndex();
    if (stateKey.index < 0) return false;
    stateGeneration = serverGeneration;
    stateCount = 0;
  }
  auto* state = new (std::nothrow) VidModeGammaState;
  if (!state) return false;
  stateKey.Set(screen, state);
  WrapSlot(screen->wraps, screen->CloseScreen, state->CloseScreen, VidModeClose);
  stateCount++;
  return true;
}

// Modes are never changed here: each screen has one mode, its own size at
// the main display's refresh rate, which every mode question answers.
bool xf86GetVidModeEnabled() { return true; }
bool xf86GetVidModeAllowNonLocal() { return false; }
int xf86GetVerbosity() { return 0; }

namespace {

// A mode as the extension reads and writes it: the timings, flags and dot
// clock (kHz) by field index. Plain data from Xalloc: whoever holds a made
// mode releases it with Xfree.
struct FixedMode {
  int value[VIDMODE_CLOCK + 1];
};

// The screen's mode, worked out again at each question so that it follows
// the screen's size. The blanking rounds the totals up to multiples of 40
// and 25 pixels, whose product is a multiple of 1000: the dot clock is then a
// whole number of kHz and clients that divide it by the totals get the
// refresh rate back exactly.
FixedMode ModeOfScreen(const ScreenRecord* screen) {
  auto roundUp = [](int v, int to) { return (v + to - 1) / to * to; };
  const int width = screen->width, height = screen->height;
  const long rate = std::clamp(std::lround(vmac::CurrentMode(vmac::MainDisplay()).refreshRate), 0L, 1000L);
  const int htotal = roundUp(width + width / 4 + 8, 40);
  const int vtotal = roundUp(height + height / 20 + 3, 25);
  const int hblank = htotal - width, vblank = vtotal - height;
  FixedMode m{};
  m.value[VIDMODE_H_DISPLAY] = width;
  m.value[VIDMODE_H_SYNCSTART] = width + hblank / 4;
  m.value[VIDMODE_H_SYNCEND] = width + hblank / 2;
  m.value[VIDMODE_H_TOTAL] = htotal;
  m.value[VIDMODE_V_DISPLAY] = height;
  m.value[VIDMODE_V_SYNCSTART] = height + 1;
  m.value[VIDMODE_V_SYNCEND] = height + 1 + std::max(1, vblank / 8);
  m.value[VIDMODE_V_TOTAL] = vtotal;
  m.value[VIDMODE_CLOCK] = static_cast<int>(int64_t{htotal} * vtotal * (rate == 0 ? 60 : rate) / 1000);
  return m;
}

bool HasMode(int index) {
  return index >= 0 && index < screenInfo.numScreens && StateOf(screenInfo.screens[index]);
}

// The current mode as handed out: a record per screen, rewritten at each
// question.
FixedMode currentModes[MAXSCREENS];

bool CurrentModeline(int index, VidModePtr* mode, int* dotClock) {
  if (!HasMode(index)) return false;
  FixedMode& current = currentModes[index];
  current = ModeOfScreen(screenInfo.screens[index]);
  *mode = &current;
  *dotClock = current.value[VIDMODE_CLOCK];
  return true;
}

FixedMode* AsMode(VidModePtr mode) { return static_cast<FixedMode*>(mode); }

// Whether any of the fields differ between a mode and the screen's one mode.
bool Differs(int index, VidModePtr mode, std::initializer_list<int> fields) {
  const FixedMode own = ModeOfScreen(screenInfo.screens[index]);
  for (int f : fields)
    if (AsMode(mode)->value[f] != own.value[f]) return true;
  return false;
}

}  // namespace

bool VidModeGetCurrentModeline(int index, VidModePtr* mode, int* dotClock) {
  return CurrentModeline(index, mode, dotClock);
}
bool VidModeGetFirstModeline(int index, VidModePtr* mode, int* dotClock) {
  return CurrentModeline(index, mode, dotClock);
}
bool VidModeGetNextModeline(int, VidModePtr*, int*) { return false; }
int VidModeGetNumOfModes(int index) { return HasMode(index) ? 1 : 0; }
// The one mode is the current one, which cannot go.
bool VidModeDeleteModeline(int, VidModePtr) { return false; }
bool VidModeSwitchMode(int index, VidModePtr mode) {
  return HasMode(index) && mode && !Differs(index, mode, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
}
// Nothing to zoom, and the whole screen is always in view; locking the
// mode against switches (as xvidtune does while it runs) holds already.
bool VidModeZoomViewport(int, int) { return false; }
bool VidModeLockZoom(int index, bool) { return HasMode(index); }
bool VidModeGetViewPort(int index, int* x, int* y) {
  if (!HasMode(index)) return false;
  *x = 0;
  *y = 0;
  return true;
}
bool VidModeSetViewPort(int index, int x, int y) { return HasMode(index) && x == 0 && y == 0; }
namespace {

// A screen's monitor: its one mode's line and frame rates are its only
// ranges, in hundredths of a kHz and of a Hz as they go on the wire (at
// most 16 bits).
struct FixedMonitor {
  float hsync, vrefresh;
};
FixedMonitor monitors[MAXSCREENS];

}  // namespace

bool VidModeGetMonitor(int index, VidMonitorPtr* monitor) {
  if (!HasMode(index)) return false;
  const FixedMode m = ModeOfScreen(screenInfo.screens[index]);
  const float clock = static_cast<float>(m.value[VIDMODE_CLOCK]);
  const float htotal = static_cast<float>(m.value[VIDMODE_H_TOTAL]);
  const float vtotal = static_cast<float>(m.value[VIDMODE_V_TOTAL]);
  auto wire = [](float hundredths) { return std::min(hundredths, 65535.0f); };
  monitors[index] = {wire(clock * 100 / htotal), wire(clock * 100000 / (htotal * vtotal))};
  *monitor = &monitors[index];
  return true;
}
// One fixed clock: the mode's.
int VidModeGetNumOfClocks(int index, bool* programmable) {
  *programmable = false;
  return HasMode(index) ? 1 : 0;
}
bool VidModeGetClocks(int index, int* clocks) {
  if (!HasMode(index)) return false;
  clocks[0] = ModeOfScreen(screenInfo.screens[index]).value[VIDMODE_CLOCK];
  return true;
}
// Only the screen's own mode fits: other timings are refused by the side
// they differ on.
int VidModeCheckModeForMonitor(int index, VidModePtr mode) {
  if (!HasMode(index) || !mode) return -1;
  if (Differs(index, mode, {0, 1, 2, 3, 4})) return 1;
  if (Differs(index, mode, {5, 6, 7, 8})) return 2;
  return 0;
}
int VidModeCheckModeForDriver(int index, VidModePtr mode) {
  if (!HasMode(index) || !mode) return -1;
  return Differs(index, mode, {VIDMODE_FLAGS, VIDMODE_CLOCK}) ? -1 : 0;
}
void VidModeSetCrtcForMode(int, VidModePtr) {}
// A mode that passed the checks is the one the screen has already: nothing
// to add, and the mode, now ours, is released.
bool VidModeAddModeline(int, VidModePtr mode) {
  Xfree(mode);
  return false;
}
// The clock is the mode's own, taken as given.
int VidModeGetDotClock(int, int clock) { return clock; }
VidModePtr VidModeCreateMode() { return Xcalloc(sizeof(FixedMode)); }
void VidModeCopyMode(VidModePtr from, VidModePtr to) { *AsMode(to) = *AsMode(from); }
int VidModeGetModeValue(VidModePtr mode, int field) {
  return field >= 0 && field <= VIDMODE_CLOCK ? AsMode(mode)->value[field] : 0;
}
void VidModeSetModeValue(VidModePtr mode, int field, int value) {
  if (field >= 0 && field <= VIDMODE_CLOCK) AsMode(mode)->value[field] = value;
}
VidMonitorValue VidModeGetMonitorValue(VidMonitorPtr monitor, int field, int) {
  const auto* m = static_cast<const FixedMonitor*>(monitor);
  switch (field) {
    case VIDMODE_MON_VENDOR:
      return {.text = "Hearthway"};
    case VIDMODE_MON_MODEL:
      return {.text = "virtual display"};
    case VIDMODE_MON_NHSYNC:
    case VIDMODE_MON_NVREFRESH:
      return {.number = 1};
    case VIDMODE_MON_HSYNC_LO:
    case VIDMODE_MON_HSYNC_HI:
      return {.real = m->hsync};
    case VIDMODE_MON_VREFRESH_LO:
    case VIDMODE_MON_VREFRESH_HI:
      return {.real = m->vrefresh};
    default:
      return {};
  }
}

bool VidModeGetGamma(int index, float* red, float* green, float* blue) {
  VidModeGammaState* state = Available(index);
  if (!state) return false;
  *red = state->gamma[0];
  *green = state->gamma[1];
  *blue = state->gamma[2];
  return true;
}

bool VidModeSetGamma(int index, float red, float green, float blue) {
  VidModeGammaState* state = Available(index);
  // A gamma of 0 (or below) has no exponent.
  if (!state || !(red > 0 && green > 0 && blue > 0)) return false;
  state->kind = GammaKind::Formula;
  state->gamma[0] = red;
  state->gamma[1] = green;
  state->gamma[2] = blue;
  vmac::GammaFormula f;
  for (int c = 0; c < 3; c++) f.exponent[c] = 1.0f / state->gamma[c];
  RampsFromFormula(state, f, state->size);
  return EstablishCustomGamma(state);
}

int VidModeGetGammaRampSize(int index) {
  VidModeGammaState* state = Available(index);
  return state ? state->size : 0;
}

bool VidModeGetGammaRamp(int index, int size, uint16_t* red, uint16_t* green, uint16_t* blue) {
  VidModeGammaState* state = Available(index);
  if (!state || size < 0 || size > state->size) return false;
  uint16_t* out[3] = {red, green, blue};
  for (int c = 0; c < 3; c++) std::copy_n(state->ramp[c].begin(), size, out[c]);
  return true;
}

bool VidModeSetGammaRamp(int index, int size, const uint16_t* red, const uint16_t* green, const uint16_t* blue) {
  VidModeGammaState* state = Available(index);
  if (!state || size < 0) return false;
  Grow(state, size);
  state->kind = GammaKind::Table;
  state->size = size;
  const uint16_t* in[3] = {red, green, blue};
  for (int c = 0; c < 3; c++) std::copy_n(in[c], size, state->ramp[c].begin());
  return EstablishCustomGamma(state);
}

void VidModeReset(ScreenRecord* screen) {
  VidModeGammaState* state = StateOf(screen);
  if (!state || state->kind == GammaKind::None) return;
  state->kind = GammaKind::None;
  vmac::RestoreGamma();
  if (state->display != 0) ReadNativeGamma(state);
}

void VidModeSetActive(ScreenRecord* screen, bool active) {
  VidModeGammaState* state = StateOf(screen);
  if (active && !customGammaEnabled) {
    customGammaEnabled = true;
    if (state && state->display != 0) EstablishCustomGamma(state);
  } else if (!active && customGammaEnabled) {
    customGammaEnabled = false;
    if (state && state->kind != GammaKind::None) vmac::RestoreGamma();
  }
}
