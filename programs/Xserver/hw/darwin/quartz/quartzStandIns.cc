#include "programs/Xserver/hw/darwin/quartz/quartzStandIns.h"

#include <mutex>
#include <utility>

#include "dix/screen.h"

namespace {

// Only the latest calls are kept, so a server that nobody reads does not
// grow.
constexpr size_t kKeptCalls = 1024;
std::mutex callsLock;
std::vector<std::string> calls;

void Record(std::string call) {
  std::lock_guard<std::mutex> lock(callsLock);
  if (calls.size() == kKeptCalls) calls.erase(calls.begin());
  calls.push_back(std::move(call));
}

std::string Args(std::initializer_list<long> values) {
  std::string text;
  for (long v : values) text += (text.empty() ? "" : ", ") + std::to_string(v);
  return "(" + text + ")";
}

}  // namespace

void VidModeSetActive(ScreenRecord* screen, bool active) { Record("VidModeSetActive" + Args({screen->myNum, active})); }
void VidModeReset(ScreenRecord* screen) { Record("VidModeReset" + Args({screen->myNum})); }
void QuartzRestoreRandRSize() { Record("QuartzRestoreRandRSize()"); }
bool xprRandRInit(ScreenRecord*) { return true; }

void QuartzRecordStandInCall(std::string call) { Record(std::move(call)); }

std::vector<std::string> QuartzTakeStandInCalls() {
  std::lock_guard<std::mutex> lock(callsLock);
  return std::exchange(calls, {});
}
