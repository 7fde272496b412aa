#include "programs/Xserver/hw/darwin/quartz/quartzStandIns.h"

#include <mutex>
#include <utility>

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

}  // namespace

void QuartzRecordStandInCall(std::string call) { Record(std::move(call)); }

std::vector<std::string> QuartzTakeStandInCalls() {
  std::lock_guard<std::mutex> lock(callsLock);
  return std::exchange(calls, {});
}
