// The early-message buffer and the log file. The buffer exists once per
// process, so these cases run in their own program and in order.
#include <string>

#include <gtest/gtest.h>

#include "os/os.h"
#include "os_test_support.h"

namespace {

char displayNumber[] = "7";

class LogFileTest : public testing::Test {
 protected:
  void SetUp() override {
    display = displayNumber;
    logVerbosity = 0;
    logFileVerbosity = 3;
  }
  void TearDown() override { LogClose(); }
  TempDir dir_;
};

bool FailEverything(long) { return true; }

using LogFileDeathTest = LogFileTest;

TEST_F(LogFileDeathTest, BufferThatCannotGrowIsFatalOnce) {
  SetAllocFailHookForTesting(FailEverything);
  EXPECT_EXIT(LogWrite(3, "early\n"), testing::ExitedWithCode(1),
              "^\nFatal server error:\nrealloc\\(\\) failed while saving log messages\n\n"
              "   OsVendorFatalError\n   AbortDDX\n$");
  // The same while memory is required: the allocator's own fatal error.
  Must_have_memory = true;
  EXPECT_EXIT(LogWrite(3, "early\n"), testing::ExitedWithCode(1),
              "^\nFatal server error:\nOut of memory\n   OsVendorFatalError\n   AbortDDX\n$");
  Must_have_memory = false;
  SetAllocFailHookForTesting(nullptr);
}

TEST_F(LogFileTest, EarlyMessagesReachTheLogFile) {
  std::string expected;
  StderrCapture capture;
  LogWrite(3, "early %d\n", 1);
  expected += "early 1\n";
  LogMessage(X_WARNING, "warned\n");
  expected += "(WW) warned\n";
  LogWrite(4, "too verbose for the file\n");
  // Enough text to make the buffer grow several times.
  std::string line(99, 'b');
  for (int i = 0; i < 40; i++) {
    LogWrite(2, "%s\n", line.c_str());
    expected += line + "\n";
  }
  EXPECT_EQ(capture.Take(), "") << "nothing above verbosity 0 reaches standard error";

  std::string format = dir_ / "log.%s";
  const char* name = LogInit(format.c_str(), nullptr);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::string(name), dir_ / "log.7");
  EXPECT_EQ(ReadFile(name), expected);

  // Later messages go straight to the file, flushed and synced if asked.
  EXPECT_TRUE(LogSetParameter(XLOG_FLUSH, 1));
  EXPECT_TRUE(LogSetParameter(XLOG_SYNC, 1));
  LogWrite(1, "later\n");
  EXPECT_EQ(ReadFile(name), expected + "later\n");
}

TEST_F(LogFileTest, OldLogIsMovedAside) {
  WriteFile(dir_ / "log.7", "old contents");
  std::string format = dir_ / "log.%s";
  const char* name = LogInit(format.c_str(), ".%s.old");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(ReadFile(dir_ / "log.7.7.old"), "old contents");
  ErrorF("new\n");
  EXPECT_EQ(ReadFile(name), "new\n");
}

TEST_F(LogFileTest, WithoutANameNothingIsBufferedAnyMore) {
  EXPECT_EQ(LogInit(nullptr, nullptr), nullptr);
  LogWrite(3, "dropped\n");
  std::string format = dir_ / "log.%s";
  const char* name = LogInit(format.c_str(), nullptr);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(ReadFile(name), "");
}

TEST_F(LogFileTest, UnopenableLogIsFatal) {
  std::string format = dir_ / "missing/log.%s";
  EXPECT_EXIT(LogInit(format.c_str(), nullptr), testing::ExitedWithCode(1), "Cannot open log file \".*missing/log.7\"");
}

}  // namespace
