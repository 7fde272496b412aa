// Waiting on the main run loop, and children run through the platform's
// tasks while the loop keeps serving (the service they talk to lives on it).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/filehandle.h"
#include "platform/foundation/process.h"
#include "platform/foundation/runloop.h"
#include "platform/foundation/task.h"

namespace child_runs {

// Runs the current loop in the mode until the condition holds; false when
// it still does not after the (generous) limit.
inline bool RunUntil(const std::function<bool()>& condition, std::string_view mode = platform::kDefaultMode,
                     double seconds = 60) {
  const platform::TimePoint deadline = platform::after(seconds);
  while (!condition()) {
    if (platform::Clock::now() >= deadline) return false;
    platform::RunLoop::current().runMode(mode, platform::after(0.5));
  }
  return true;
}

struct ChildResult {
  int status = -1;
  std::string out;
};

// Starts the program with the environment (a snapshot of the process's
// when none is given) and runs the loop until it has ended.
inline ChildResult RunChild(const std::string& path, std::vector<std::string> args,
                            std::optional<platform::Dictionary> environment = std::nullopt) {
  platform::Ref<platform::Task> task = platform::Task::create();
  task->setLaunchPath(path);
  task->setArguments(std::move(args));
  task->setEnvironment(environment ? std::move(environment) : platform::process::environment());
  platform::Ref<platform::Pipe> pipe = platform::Pipe::create();
  task->setStandardOutput(platform::TaskStream(pipe));
  task->launch();
  ChildResult result;
  if (!RunUntil([&] { return !task->isRunning(); })) {
    task->signalProcessGroup(9);
    task->waitUntilExit();
    return result;
  }
  platform::Data bytes = pipe->fileHandleForReading()->readDataToEndOfFile();
  result.out.assign(bytes.begin(), bytes.end());
  result.status = task->terminationStatus();
  return result;
}

}  // namespace child_runs
