#include "platform/vmac/display.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>

namespace vmac {
namespace {

struct Display {
  DisplayId id = 0;
  int x = 0, y = 0;  // top-left corner on the desktop
  SizeMM size;
  std::vector<DisplayMode> modes;
  int currentMode = 0;
  int permanentMode = 0;  // the mode chosen outside a capture
  bool captured = false;
  GammaKind gammaKind = GammaKind::Formula;
  GammaFormula formula;
  std::vector<float> table[3];
};

struct Preset {
  const char* name;
  std::vector<Display> (*make)();
};

constexpr int kMenuBarHeight = 22;

DisplayMode Mode(int id, int width, int height, double rate = 60, int bpp = 32) {
  DisplayMode m;
  m.id = id;
  m.width = width;
  m.height = height;
  m.refreshRate = rate;
  m.bitsPerPixel = bpp;
  m.bitsPerSample = bpp == 16 ? 5 : 8;
  return m;
}

Display MainLaptopPanel(double rate = 60) {
  Display d;
  d.id = 1;
  d.size = {331, 207};
  d.modes = {Mode(1, 1440, 900, rate), Mode(2, 1280, 800, rate), Mode(3, 1024, 640, rate),
             Mode(4, 800, 500, rate)};
  // A mode the hardware should not be driven in: listed, never offered.
  DisplayMode unsafe = Mode(5, 2880, 1800, rate);
  unsafe.safeForHardware = false;
  unsafe.usable = false;
  d.modes.push_back(unsafe);
  return d;
}

Display SecondMonitor(int id, int x, int y, int width, int height) {
  Display d;
  d.id = id;
  d.x = x;
  d.y = y;
  d.size = {width * 0.264, height * 0.264};
  d.modes = {Mode(1, width, height), Mode(2, 1024, 768), Mode(3, 800, 600)};
  return d;
}

const Preset kPresets[] = {
    {"single", [] { return std::vector<Display>{MainLaptopPanel()}; }},
    {"side-by-side", [] { return std::vector<Display>{MainLaptopPanel(), SecondMonitor(2, 1440, 0, 1280, 1024)}; }},
    {"left-lower", [] { return std::vector<Display>{MainLaptopPanel(), SecondMonitor(2, -1024, 300, 1024, 768)}; }},
    {"refresh-zero", [] { return std::vector<Display>{MainLaptopPanel(0)}; }},
    {"duplicate-depths",
     [] {
       Display d = MainLaptopPanel();
       d.modes.push_back(Mode(10, 1024, 768, 75, 16));
       d.modes.push_back(Mode(11, 1024, 768, 75, 32));
       d.modes.push_back(Mode(12, 1024, 768, 75, 16));
       return std::vector<Display>{d};
     }},
};

std::mutex modelLock;
std::string presetName;
std::vector<Display> displays;
uint64_t changeCount = 0;
bool captureFails = false;
std::map<int, std::function<void()>> listeners;
int nextListener = 1;

const Preset* FindPreset(std::string_view name) {
  for (const Preset& p : kPresets)
    if (name == p.name) return &p;
  return nullptr;
}

void LoadLocked(const Preset& preset) {
  presetName = preset.name;
  displays = preset.make();
}

void EnsureLoadedLocked() {
  if (!presetName.empty()) return;
  const char* env = std::getenv("HW_VMAC_PRESET");
  const Preset* p = env ? FindPreset(env) : nullptr;
  LoadLocked(p ? *p : kPresets[0]);
}

Display* FindLocked(DisplayId id) {
  EnsureLoadedLocked();
  for (Display& d : displays)
    if (d.id == id) return &d;
  return nullptr;
}

const DisplayMode& CurrentLocked(const Display& d) { return d.modes[d.currentMode]; }

// Bumps the counter under the lock; the caller tells the listeners after
// releasing it, so that a listener may read the model.
void NotifyChanged(std::unique_lock<std::mutex>& lock) {
  ++changeCount;
  std::vector<std::function<void()>> toCall;
  for (auto& [token, l] : listeners) toCall.push_back(l);
  lock.unlock();
  for (auto& l : toCall) l();
}

float FormulaValue(const GammaFormula& f, int channel, int i, int n) {
  double t = n > 1 ? double(i) / double(n - 1) : 0.0;
  return float(f.minimum[channel] + (f.maximum[channel] - f.minimum[channel]) * std::pow(t, f.exponent[channel]));
}

}  // namespace

std::vector<DisplayId> ActiveDisplays() {
  std::lock_guard lock(modelLock);
  EnsureLoadedLocked();
  std::vector<DisplayId> ids;
  for (const Display& d : displays) ids.push_back(d.id);
  return ids;
}

DisplayId MainDisplay() {
  std::lock_guard lock(modelLock);
  EnsureLoadedLocked();
  return displays.empty() ? 0 : displays.front().id;
}

Rect DisplayBounds(DisplayId id) {
  std::lock_guard lock(modelLock);
  const Display* d = FindLocked(id);
  if (!d) return {};
  const DisplayMode& m = CurrentLocked(*d);
  return {d->x, d->y, m.width, m.height};
}

int MenuBarHeight() { return kMenuBarHeight; }

Rect VisibleFrame(DisplayId id) {
  Rect r = DisplayBounds(id);
  if (id == MainDisplay() && r.height > 0) {
    r.y += kMenuBarHeight;
    r.height -= kMenuBarHeight;
  }
  return r;
}

SizeMM PhysicalSize(DisplayId id) {
  std::lock_guard lock(modelLock);
  const Display* d = FindLocked(id);
  return d ? d->size : SizeMM{};
}

std::vector<DisplayMode> DisplayModes(DisplayId id) {
  std::lock_guard lock(modelLock);
  const Display* d = FindLocked(id);
  return d ? d->modes : std::vector<DisplayMode>{};
}

DisplayMode CurrentMode(DisplayId id) {
  std::lock_guard lock(modelLock);
  const Display* d = FindLocked(id);
  return d ? CurrentLocked(*d) : DisplayMode{};
}

bool SwitchMode(DisplayId id, int modeId) {
  std::unique_lock lock(modelLock);
  Display* d = FindLocked(id);
  if (!d) return false;
  auto it = std::find_if(d->modes.begin(), d->modes.end(), [&](const DisplayMode& m) { return m.id == modeId; });
  if (it == d->modes.end()) return false;
  d->currentMode = int(it - d->modes.begin());
  if (!d->captured) d->permanentMode = d->currentMode;
  NotifyChanged(lock);
  return true;
}

bool CaptureDisplay(DisplayId id) {
  std::lock_guard lock(modelLock);
  Display* d = FindLocked(id);
  if (!d || captureFails) return false;
  d->captured = true;
  return true;
}

bool ReleaseDisplay(DisplayId id) {
  std::lock_guard lock(modelLock);
  Display* d = FindLocked(id);
  if (!d) return false;
  d->captured = false;
  return true;
}

bool IsCaptured(DisplayId id) {
  std::lock_guard lock(modelLock);
  const Display* d = FindLocked(id);
  return d && d->captured;
}

bool CaptureAllDisplays() {
  std::lock_guard lock(modelLock);
  EnsureLoadedLocked();
  if (captureFails) return false;
  for (Display& d : displays) d.captured = true;
  return true;
}

void ReleaseAllDisplays() {
  std::lock_guard lock(modelLock);
  EnsureLoadedLocked();
  for (Display& d : displays) d.captured = false;
}

void RestorePermanentDisplayConfiguration() {
  std::unique_lock lock(modelLock);
  EnsureLoadedLocked();
  bool changed = false;
  for (Display& d : displays)
    if (d.currentMode != d.permanentMode) {
      d.currentMode = d.permanentMode;
      changed = true;
    }
  if (changed) NotifyChanged(lock);
}

void SetCaptureFailsForTest(bool fails) {
  std::lock_guard lock(modelLock);
  captureFails = fails;
}

int GammaTableCapacity(DisplayId id) {
  std::lock_guard lock(modelLock);
  return FindLocked(id) ? kGammaTableCapacity : 0;
}

GammaKind CurrentGammaKind(DisplayId id) {
  std::lock_guard lock(modelLock);
  const Display* d = FindLocked(id);
  return d ? d->gammaKind : GammaKind::Formula;
}

bool GetGammaFormula(DisplayId id, GammaFormula* formula) {
  std::lock_guard lock(modelLock);
  const Display* d = FindLocked(id);
  if (!d) return false;
  *formula = d->formula;
  return true;
}

bool SetGammaFormula(DisplayId id, const GammaFormula& formula) {
  std::lock_guard lock(modelLock);
  Display* d = FindLocked(id);
  if (!d) return false;
  d->gammaKind = GammaKind::Formula;
  d->formula = formula;
  return true;
}

bool GetGammaTable(DisplayId id, int capacity, float* red, float* green, float* blue, int* count) {
  std::lock_guard lock(modelLock);
  const Display* d = FindLocked(id);
  if (!d || capacity < 0) return false;
  float* out[3] = {red, green, blue};
  int n = d->gammaKind == GammaKind::Table ? int(d->table[0].size()) : kGammaTableCapacity;
  n = std::min(n, capacity);
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < n; ++i)
      out[c][i] = d->gammaKind == GammaKind::Table ? d->table[c][i] : FormulaValue(d->formula, c, i, kGammaTableCapacity);
  *count = n;
  return true;
}

bool SetGammaTable(DisplayId id, int count, const float* red, const float* green, const float* blue) {
  std::lock_guard lock(modelLock);
  Display* d = FindLocked(id);
  if (!d || count < 2) return false;
  const float* in[3] = {red, green, blue};
  for (int c = 0; c < 3; ++c) d->table[c].assign(in[c], in[c] + count);
  d->gammaKind = GammaKind::Table;
  return true;
}

void RestoreGamma() {
  std::lock_guard lock(modelLock);
  EnsureLoadedLocked();
  for (Display& d : displays) {
    d.gammaKind = GammaKind::Formula;
    d.formula = GammaFormula{};
    for (auto& t : d.table) t.clear();
  }
}

bool SelectPreset(std::string_view name) {
  const Preset* p = FindPreset(name);
  if (!p) return false;
  std::unique_lock lock(modelLock);
  LoadLocked(*p);
  NotifyChanged(lock);
  return true;
}

std::string CurrentPreset() {
  std::lock_guard lock(modelLock);
  EnsureLoadedLocked();
  return presetName;
}

std::vector<std::string> PresetNames() {
  std::vector<std::string> names;
  for (const Preset& p : kPresets) names.push_back(p.name);
  return names;
}

uint64_t DisplayChangeCount() {
  std::lock_guard lock(modelLock);
  return changeCount;
}

int AddDisplayListener(std::function<void()> listener) {
  std::lock_guard lock(modelLock);
  listeners[nextListener] = std::move(listener);
  return nextListener++;
}

void RemoveDisplayListener(int token) {
  std::lock_guard lock(modelLock);
  listeners.erase(token);
}

void ResetDisplaysForTest() {
  std::lock_guard lock(modelLock);
  presetName.clear();
  captureFails = false;
  EnsureLoadedLocked();
}

}  // namespace vmac
