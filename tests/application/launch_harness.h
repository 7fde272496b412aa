// What the launch tests share: the delegate with the stand-in launcher,
// the record that launcher writes, and waits on the main run loop.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "application/hw_server.h"
#include "foundation/log_capture.h"
#include "os/os.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/application.h"
#include "platform/appkit/image.h"
#include "platform/foundation/runloop.h"
#include "support/conn_harness.h"

namespace hw::launch_test {

// The delegate with the stand-in launcher and the build's X tree, keeping
// every task it launched and every launch it drew.
class TestHWServer : public HWServer {
 public:
  std::string launcherPath() const override { return HW_LAUNCH_FIXTURE; }
  std::string x11Root() const override { return HW_BINARY_DIR "/Hearthway.app/Contents/SharedSupport/X11"; }
  void noteTask(HWTask* task, const std::string& command, const platform::Dictionary& args) override {
    tasks.push_back(platform::retained(task));
    commands.push_back(command);
    noted.push_back(args);
  }
  // Marks each launch drawn with an opaque badge in the lower right corner,
  // so that the Dock shows whether any was drawn.
  void drawLaunchFeedback(LaunchFeedbackInfo* launch, int position, const platform::Value&,
                          platform::Image& image) override {
    drawn.push_back({platform::retained(launch), position, launch->lifeCounter()});
    if (badge) platform::drawImage(image, launch->badgeIcon(), image.width - 32, image.height - 32, 32, 32);
  }
  void finishedLaunches() override { ++finished; }

  struct Drawn {
    platform::Ref<LaunchFeedbackInfo> launch;
    int position;
    std::int32_t counter;
  };
  std::vector<platform::Ref<HWTask>> tasks;
  std::vector<std::string> commands;
  std::vector<platform::Dictionary> noted;
  std::vector<Drawn> drawn;
  bool badge = false;
  int finished = 0;
};

// What the stand-in launcher recorded.
struct LauncherRecord {
  std::vector<std::string> args;
  std::map<std::string, std::optional<std::string>> env;
  std::string cwd;
};

inline std::string Unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

inline std::optional<LauncherRecord> ReadRecord(const std::string& path) {
  std::ifstream file(path);
  if (!file) return std::nullopt;
  LauncherRecord record;
  for (std::string line; std::getline(file, line);) {
    std::istringstream words(line);
    std::string kind, a, b;
    words >> kind >> a >> b;
    if (kind == "arg") record.args.push_back(Unhex(a));
    if (kind == "env") record.env[a] = Unhex(b);
    if (kind == "noenv") record.env[a] = std::nullopt;
    if (kind == "cwd") record.cwd = Unhex(a);
  }
  return record;
}

inline bool FileHasLine(const std::string& path, const std::string& wanted) {
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);)
    if (line == wanted) return true;
  return false;
}

inline bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

inline bool Contains(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& line : lines)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

class LaunchTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("HOME", home_.path().c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("TMPDIR");
    setenv("HW_LAUNCH_FIXTURE_RECORD", recordPath().c_str(), 1);
    setenv("HW_LAUNCH_FIXTURE_HOLD", holdPath().c_str(), 1);
    unsetenv("HW_LAUNCH_FIXTURE_MODE");
    platform::RunLoop::setMainThread();
    platform::Application::resetSharedForTest();
    platform::clearModalResponses();
    platform::clearShownModals();
    server = platform::makeRef<TestHWServer>();
  }
  void TearDown() override {
    release();
    // Whatever a failed test left running ends before the delegate goes.
    WaitFor([&] { return server->tasksInProgressCount() == 0; });
    if (server->isClientRunning()) {
      server->interruptClient();
      server->cleanupClient();
    }
    server = nullptr;
    platform::Application::resetSharedForTest();
    platform::clearModalResponses();
  }

  // The X server is up, as far as launches are concerned: DISPLAY and the
  // environment of the X connection (the X tree's clients are stand-ins
  // that find no server at this display).
  void makeReady() {
    display = const_cast<char*>("65000");
    ASSERT_TRUE(server->startXClients());
    // The Python side is not part of these tests: what its absence shows
    // is not theirs to check.
    platform::clearShownModals();
  }

  // Runs the main run loop until the condition holds (30 s at most, a
  // safety net and no timing).
  static bool WaitFor(const std::function<bool()>& done) {
    const platform::TimePoint limit = platform::after(30);
    while (!done() && platform::Clock::now() < limit)
      platform::RunLoop::current().runMode(platform::kDefaultMode, platform::after(0.05));
    return done();
  }

  // The stand-in launcher may end.
  void release() {
    if (!Exists(holdPath())) std::ofstream(holdPath()) << "go\n";
  }
  void setMode(const char* mode) { setenv("HW_LAUNCH_FIXTURE_MODE", mode, 1); }

  std::string recordPath() const { return home_.path() + "/launcher.record"; }
  std::string progressPath() const { return recordPath() + ".progress"; }
  std::string holdPath() const { return home_.path() + "/launcher.hold"; }

  std::optional<LauncherRecord> waitForRecord() {
    WaitFor([&] { return Exists(recordPath()); });
    return ReadRecord(recordPath());
  }
  // The last task launched has ended and its error output has closed.
  bool waitUntilDone(const HWTask* task) {
    return WaitFor([&] { return server->taskRecordForTask(task->taskId()) == nullptr; });
  }
  HWTask* lastTask() const { return server->tasks.empty() ? nullptr : server->tasks.back().get(); }
  LaunchFeedbackInfo* feedbackOf(const HWTask* task) const {
    const platform::Dictionary* record = task ? server->taskRecordForTask(task->taskId()) : nullptr;
    return record ? record->get("launchFeedbackInfo").as<LaunchFeedbackInfo>() : nullptr;
  }

  conn_test::TempDir home_;
  platform::Ref<TestHWServer> server;
};

}  // namespace hw::launch_test
