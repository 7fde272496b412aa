#include "programs/Xserver/hw/darwin/quartz/quartzVidMode.h"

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

// Modes are never changed here: constant answers.
bool xf86GetVidModeEnabled() { return true; }
bool xf86GetVidModeAllowNonLocal() { return false; }
int xf86GetVerbosity() { return 0; }
bool VidModeGetCurrentModeline(int, VidModePtr*, int*) { return false; }
bool VidModeGetFirstModeline(int, VidModePtr*, int*) { return false; }
bool VidModeGetNextModeline(int, VidModePtr*, int*) { return false; }
bool VidModeDeleteModeline(int, VidModePtr) { return false; }
bool VidModeZoomViewport(int, int) { return false; }
bool VidModeGetViewPort(int, int*, int*) { return false; }
bool VidModeSetViewPort(int, int, int) { return false; }
bool VidModeSwitchMode(int, VidModePtr) { return false; }
bool VidModeLockZoom(int, bool) { return false; }
bool VidModeGetMonitor(int, VidMonitorPtr*) { return false; }
int VidModeGetNumOfClocks(int, bool*) { return 0; }
bool VidModeGetClocks(int, int*) { return false; }
int VidModeCheckModeForMonitor(int, VidModePtr) { return -1; }
int VidModeCheckModeForDriver(int, VidModePtr) { return -1; }
void VidModeSetCrtcForMode(int, VidModePtr) {}
bool VidModeAddModeline(int, VidModePtr) { return false; }
int VidModeGetDotClock(int, int) { return 0; }
int VidModeGetNumOfModes(int) { return 0; }
VidModePtr VidModeCreateMode() { return nullptr; }
void VidModeCopyMode(VidModePtr, VidModePtr) {}
int VidModeGetModeValue(VidModePtr, int) { return 0; }
void VidModeSetModeValue(VidModePtr, int, int) {}
VidMonitorValue VidModeGetMonitorValue(VidMonitorPtr, int, int) { return {}; }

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
