#include "programs/Xserver/hw/darwin/quartz/quartzRandR.h"

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "dix/main.h"
#include "dix/screen.h"
#include "extensions/randr/randr.h"
#include "os/os.h"
#include "platform/appkit/application.h"
#include "platform/foundation/object.h"
#include "platform/vmac/display.h"
#include "programs/Xserver/hw/darwin/darwin.h"
#include "programs/Xserver/hw/darwin/quartz/quartz.h"
#include "programs/Xserver/hw/darwin/quartz/quartzMainThread.h"
#include "programs/Xserver/hw/darwin/quartz/xpr/xpr.h"

namespace {

// A size offered to clients: pixels and a whole refresh rate.
struct ModeKey {
  int width, height, rate;
  bool operator==(const ModeKey&) const = default;
};

struct ModeEntry {
  ModeKey key;
  vmac::DisplayMode mode;
  bool pseudo;  // the X screen's own size: choosing it leaves full-screen mode
};

// One screen's modes in the order they were found (the pseudo mode first),
// built on first use in a generation and then kept.
struct ModeTable {
  uint32_t generation = 0;
  std::vector<ModeEntry> entries;
  vmac::SizeMM mm;
};
ModeTable modeTables[MAXSCREENS];

// Displays that do not say (rate 0) are taken as 60 Hz.
int RoundedRate(double rate) {
  const int rounded = static_cast<int>(std::lround(rate));
  return rounded == 0 ? 60 : rounded;
}

ModeKey KeyOf(const vmac::DisplayMode& mode) { return {mode.width, mode.height, RoundedRate(mode.refreshRate)}; }

// The candidate loses to the current choice when it has fewer bits or
// samples, or is stretched, interlaced or a television output while the
// current choice is not; otherwise (ties too) it wins.
bool Better(const vmac::DisplayMode& candidate, const vmac::DisplayMode& current) {
  if (candidate.bitsPerPixel < current.bitsPerPixel || candidate.samplesPerPixel < current.samplesPerPixel ||
      candidate.bitsPerSample < current.bitsPerSample)
    return false;
  if ((candidate.stretched && !current.stretched) || (candidate.interlaced && !current.interlaced) ||
      (candidate.televisionOutput && !current.televisionOutput))
    return false;
  return true;
}

const ModeTable* GetModes(ScreenPtr screen) {
  ModeTable& table = modeTables[screen->myNum];
  if (table.generation == serverGeneration && !table.entries.empty()) return &table;
  const vmac::DisplayId display = vmac::MainDisplay();
  const vmac::SizeMM mm = vmac::PhysicalSize(display);
  if (mm.width <= 0.01 || mm.height <= 0.01) return nullptr;
  const vmac::DisplayMode current = vmac::CurrentMode(display);
  const ModeKey pseudoKey{screen->width, screen->height, RoundedRate(current.refreshRate)};
  std::vector<ModeEntry> entries{{pseudoKey, current, true}};
  for (const vmac::DisplayMode& mode : vmac::DisplayModes(display)) {
    if (!mode.safeForHardware) continue;
    const ModeKey key = KeyOf(mode);
    if (key == pseudoKey) continue;
    bool found = false;
    for (ModeEntry& e : entries)
      if (!e.pseudo && e.key == key) {
        if (Better(mode, e.mode)) e.mode = mode;
        found = true;
      }
    if (!found) entries.push_back({key, mode, false});
  }
  table = {serverGeneration, std::move(entries), mm};
  return &table;
}

// The level each frame gets back when full-screen mode ends, and the
// frames locked for drawing: a level to give when unlocked, or none yet.
// X server thread only.
constexpr int kBaseWindowLevel = 0;
constexpr int kNormalWindowLevel = 0;
std::map<RandRFrameId, int> adjustedWindowLevels;
std::map<RandRFrameId, std::optional<int>> pendingWindowRestores;

void SetFrameLevel(RandRFrameId id, int level) {
  xp_window_changes changes{};
  changes.window_level = level;
  xplugin.xp_configure_window(id, XP_WINDOW_LEVEL, &changes);
}

// Full-screen mode ends: every frame gets its level back, a locked frame
// when it is unlocked.
void RestoreWindowLevels() {
  for (const auto& [id, level] : adjustedWindowLevels) {
    if (auto pending = pendingWindowRestores.find(id); pending != pendingWindowRestores.end())
      pending->second = level;
    else
      SetFrameLevel(id, level);
  }
  adjustedWindowLevels.clear();
}

// Main thread: sends the message to the shared application when it takes
// it, or runs the back end's own `fallback` (a server running without the
// product's application); the application's answer in *answer.
void SendToApplication(platform::Selector message, const std::vector<platform::Value>& args,
                       const std::function<void()>& fallback, platform::Value* answer) {
  platform::Application* app = platform::Application::hasShared() ? &platform::Application::shared() : nullptr;
  if (!app || !app->respondsToSelector(message)) {
    fallback();
    return;
  }
  platform::Ref<platform::Object> keep(app);
  try {
    *answer = app->perform(message, args);
  } catch (const platform::PlatformException& e) {
    ErrorF("%s raised %s: %s\n", message.name().c_str(), e.name().c_str(), e.reason().c_str());
  }
}

// X server thread: the same, made on the main thread while this one waits.
// False when the main thread stopped serving first.
bool PerformOnApplication(platform::Selector message, std::vector<platform::Value> args,
                          std::function<void()> fallback, platform::Value* answer = nullptr) {
  // The main thread may run the work after a wait that gave up: it owns
  // what it touches.
  auto result = std::make_shared<platform::Value>();
  const bool done = QuartzPerformOnMainThread(
      [message, args = std::move(args), fallback = std::move(fallback), result] {
        SendToApplication(message, args, fallback, result.get());
      });
  if (done && answer) *answer = *result;
  return done;
}

bool IsInFullScreenMode() {
  auto full = std::make_shared<bool>(false);
  platform::Value answer;
  const bool asked = PerformOnApplication("isInFullScreenMode", {}, [full] { *full = QuartzIsInFullScreenMode(); },
                                          &answer);
  if (!asked) return QuartzIsInFullScreenMode();
  return answer.isNull() ? *full : answer.boolValue();
}

bool ScreenHasVisuals(ScreenPtr screen) {
  for (int i = 0; i < screen->numDepths; i++)
    if (screen->allowedDepths[i].numVids > 0) return true;
  return false;
}

bool xprRandRGetInfo(ScreenPtr screen, Rotation* rotations) {
  *rotations = RR_Rotate_0;
  const ModeTable* table = ScreenHasVisuals(screen) ? GetModes(screen) : nullptr;
  if (!table) return false;
  const bool full = IsInFullScreenMode();
  const ModeKey current = KeyOf(vmac::CurrentMode(vmac::MainDisplay()));
  for (const ModeEntry& e : table->entries) {
    RRSizeRecord* size = RRRegisterSize(screen, static_cast<int16_t>(e.key.width), static_cast<int16_t>(e.key.height),
                                        static_cast<int16_t>(table->mm.width), static_cast<int16_t>(table->mm.height));
    if (!size || !RRRegisterRate(screen, size, e.key.rate)) return false;
    if (full ? (!e.pseudo && e.key == current) : e.pseudo) RRSetCurrentConfig(screen, RR_Rotate_0, e.key.rate, size);
  }
  return true;
}

bool xprRandRSetConfig(ScreenPtr screen, Rotation rotation, int rate, RRSizeRecord* size) {
  if (rotation != RR_Rotate_0) return false;
  const ModeTable* table = GetModes(screen);
  if (!table) return false;
  const int wanted = rate == 0 ? 60 : rate;
  const ModeEntry* entry = nullptr;
  for (const ModeEntry& e : table->entries)
    if (e.key == ModeKey{size->width, size->height, wanted}) entry = &e;
  if (!entry) return false;
  bool switched;
  if (entry->pseudo) {
    RestoreWindowLevels();
    switched = PerformOnApplication("switchToNonFullScreenMode", {}, QuartzSwitchToNonFullScreenMode);
  } else {
    const std::vector<vmac::DisplayMode> modes = vmac::DisplayModes(vmac::MainDisplay());
    const vmac::DisplayMode* best = nullptr;
    for (const vmac::DisplayMode& mode : modes)
      if (mode.safeForHardware && mode.width == size->width && mode.height == size->height &&
          RoundedRate(mode.refreshRate) == wanted && (!best || Better(mode, *best)))
        best = &mode;
    if (!best) return false;
    const int id = best->id;
    switched = PerformOnApplication("switchToFullScreenMode:", {platform::Value(QuartzDisplayModeDictionary(*best))},
                                    [id] { QuartzSwitchToFullScreenMode(id); });
  }
  if (!switched) return false;
  // RANDR tells the root's clients of the new size itself.
  QuartzUpdateScreens(false);
  screen->width = size->width;
  screen->height = size->height;
  xf86SetRootClip(screen, true);
  return true;
}

}  // namespace

bool xprRandRInit(ScreenPtr screen) {
  if (!RRScreenInit(screen)) {
    ErrorF("xprRandRInit () - RRScreenInit () failed\n");
    return false;
  }
  RRScreenRecord* record = RRGetScreen(screen);
  record->rrGetInfo = xprRandRGetInfo;
  record->rrSetConfig = xprRandRSetConfig;
  return true;
}

void QuartzRestoreRandRSize() {
  for (int i = 0; i < screenInfo.numScreens; i++) {
    ScreenPtr screen = screenInfo.screens[i];
    RRScreenRecord* record = RRGetScreen(screen);
    if (!record || record->sizes.empty()) continue;
    RRSetScreenConfig(screen, RR_Rotate_0, 0, &record->sizes.front());
  }
}

bool xprRandRGetWindowLevel(int32_t* level) {
  if (!vmac::IsCaptured(vmac::MainDisplay())) return false;
  *level = vmac::kShieldingWindowLevel;
  return true;
}

void xprRandRNoteAdjustedWindow(RandRFrameId id, int level) {
  if (level == kBaseWindowLevel)
    adjustedWindowLevels.emplace(id, kNormalWindowLevel);
  else
    adjustedWindowLevels[id] = level;
  if (auto pending = pendingWindowRestores.find(id); pending != pendingWindowRestores.end())
    pending->second.reset();
}

void xprRandRSuspendWindowConfigures(RandRFrameId id) {
  if (adjustedWindowLevels.count(id)) pendingWindowRestores.emplace(id, std::nullopt);
}

void xprRandRResumeWindowConfigures(RandRFrameId id) {
  auto pending = pendingWindowRestores.find(id);
  if (pending == pendingWindowRestores.end()) return;
  if (pending->second) SetFrameLevel(id, *pending->second);
  pendingWindowRestores.erase(pending);
}

void xprRandRWindowDestroyed(RandRFrameId id) {
  adjustedWindowLevels.erase(id);
  pendingWindowRestores.erase(id);
}

// ---- The application's full-screen mode -----------------------------------------------

platform::Dictionary QuartzDisplayModeDictionary(const vmac::DisplayMode& mode) {
  return {{kDisplayModeIdKey, platform::Value(mode.id)},
          {"Width", platform::Value(mode.width)},
          {"Height", platform::Value(mode.height)},
          {"RefreshRate", platform::Value(mode.refreshRate)},
          {"BitsPerPixel", platform::Value(mode.bitsPerPixel)},
          {"SamplesPerPixel", platform::Value(mode.samplesPerPixel)},
          {"BitsPerSample", platform::Value(mode.bitsPerSample)},
          {"kCGDisplayModeIsSafeForHardware", platform::Value(mode.safeForHardware)},
          {"kCGDisplayModeIsStretched", platform::Value(mode.stretched)},
          {"kCGDisplayModeIsInterlaced", platform::Value(mode.interlaced)},
          {"kCGDisplayModeIsTelevisionOutput", platform::Value(mode.televisionOutput)}};
}

namespace {

// The main display's mode before full-screen mode was entered.
std::mutex fullScreenLock;
bool inFullScreen = false;
int originalModeId = 0;

}  // namespace

void QuartzSwitchToFullScreenMode(int modeId) {
  const vmac::DisplayId display = vmac::MainDisplay();
  std::lock_guard<std::mutex> lock(fullScreenLock);
  if (!inFullScreen) {
    originalModeId = vmac::CurrentMode(display).id;
    vmac::CaptureDisplay(display);
    inFullScreen = true;
  }
  vmac::SwitchMode(display, modeId);
}

void QuartzSwitchToNonFullScreenMode() {
  const vmac::DisplayId display = vmac::MainDisplay();
  std::lock_guard<std::mutex> lock(fullScreenLock);
  if (!inFullScreen) return;
  vmac::SwitchMode(display, originalModeId);
  vmac::ReleaseDisplay(display);
  inFullScreen = false;
}

bool QuartzIsInFullScreenMode() {
  std::lock_guard<std::mutex> lock(fullScreenLock);
  return inFullScreen;
}
