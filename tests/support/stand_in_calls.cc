#include "support/stand_in_calls.h"

#include <mutex>
#include <utility>

namespace {

std::mutex callsLock;
std::vector<std::string> calls;

}  // namespace

void QuartzRecordStandInCall(std::string call) {
  std::lock_guard<std::mutex> lock(callsLock);
  calls.push_back(std::move(call));
}

std::vector<std::string> QuartzTakeStandInCalls() {
  std::lock_guard<std::mutex> lock(callsLock);
  return std::exchange(calls, {});
}
