#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "os/os.h"
#include "os_test_support.h"

namespace {

bool Exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

class FatalTest : public testing::Test {
 protected:
  void SetUp() override {
    LogInit(nullptr, nullptr);
    LockDir = dir_.path().c_str();
    LockRetrySleepSeconds = 0;
    display = displayNumber_;
    CoreDump = false;
    SetFatalHookForTesting(nullptr);
  }
  void TearDown() override {
    SetFatalHookForTesting(nullptr);
    CoreDump = false;
    UnlockServer();
  }
  TempDir dir_;
  char displayNumber_[8] = "3";
};

TEST_F(FatalTest, MessageCleanUpAndExitStatus) {
  LockServer();
  ASSERT_TRUE(Exists(LockFile));
  EXPECT_EXIT(FatalError("boom %d", 42), testing::ExitedWithCode(1),
              "\nFatal server error:\nboom 42\n   OsVendorFatalError\n   AbortDDX\n$");
  EXPECT_FALSE(Exists(LockFile)) << "the lock file goes with the server";
}

TEST_F(FatalTest, CoreOptionAbortsAfterRemovingTheLock) {
  LockServer();
  CoreDump = true;
  EXPECT_EXIT(FatalError("core"), testing::KilledBySignal(SIGABRT), "core\n   OsVendorFatalError\n   AbortDDX\n$");
  EXPECT_FALSE(Exists(LockFile));
}

TEST_F(FatalTest, AbortServerAlone) {
  EXPECT_EXIT(AbortServer(), testing::ExitedWithCode(1), "   AbortDDX\n$");
}

[[noreturn]] void FatalAgain(const char*) { FatalError("again %s", "and again"); }

TEST_F(FatalTest, ReentryAbortsWithoutASecondCleanUp) {
  SetFatalHookForTesting(FatalAgain);
  EXPECT_EXIT(FatalError("first"), testing::KilledBySignal(SIGABRT),
              "\nFatal server error:\nfirst\n   OsVendorFatalError\n   AbortDDX\n"
              "\nFatalError re-entered, aborting\nagain and again\n$");
}

struct FatalExit {
  std::string message;
};
[[noreturn]] void ThrowFatal(const char* message) { throw FatalExit{message}; }

TEST_F(FatalTest, HookSeesTheMessageAfterCleanUp) {
  LockServer();
  SetFatalHookForTesting(ThrowFatal);
  for (bool core : {false, true}) {  // the hook also stands in for abort()
    CoreDump = core;
    StderrCapture capture;
    try {
      FatalError("hooked %s", "message");
      ADD_FAILURE() << "FatalError returned";
    } catch (const FatalExit& e) {
      EXPECT_EQ(e.message, "hooked message");
    }
    EXPECT_EQ(capture.Take(), "\nFatal server error:\nhooked message\n   OsVendorFatalError\n   AbortDDX\n");
    EXPECT_FALSE(Exists(LockFile));
    // Setting the hook again makes the next fatal error a first one.
    SetFatalHookForTesting(ThrowFatal);
  }
}

TEST_F(FatalTest, LongMessageIsCut) {
  SetFatalHookForTesting(ThrowFatal);
  std::string longText(2000, 'z');
  StderrCapture capture;
  try {
    FatalError("%s", longText.c_str());
  } catch (const FatalExit& e) {
    EXPECT_EQ(e.message, std::string(1023, 'z'));
  }
  EXPECT_NE(capture.Take().find("\n" + std::string(1023, 'z') + "\n"), std::string::npos);
}

// The application's server thread meets a fatal error while the
// application's own thread goes on using the process's static objects:
// their destructors must not run under it. The process still ends with
// status 1, and what was registered for a quick exit runs.
struct SaysWhenDestroyed {
  ~SaysWhenDestroyed() { std::fputs("static object destroyed\n", stderr); }
};

[[noreturn]] void FatalOnASecondThread() {
  static SaysWhenDestroyed watched;
  std::at_quick_exit([] { std::fputs("quick-exit handler ran\n", stderr); });
  std::atomic<bool> started{false};
  std::thread server([&] {
    started = true;
    FatalError("from the server thread");
  });
  while (true) {
    if (started) (void)&watched;
    pause();
  }
}

TEST_F(FatalTest, OnAnotherThreadItEndsWithoutRunningStaticDestructors) {
  LockServer();
  EXPECT_EXIT(FatalOnASecondThread(), testing::ExitedWithCode(1),
              "\nFatal server error:\nfrom the server thread\n   OsVendorFatalError\n   AbortDDX\n"
              "quick-exit handler ran\n$");
  EXPECT_FALSE(Exists(LockFile));
}

}  // namespace
