#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "os/os.h"
#include "os_test_support.h"

namespace {

std::string LockText(long pid) {
  char text[32];
  std::snprintf(text, sizeof text, "%10ld\n", pid);
  return text;
}

// A process that lives until the test ends.
class LiveChild {
 public:
  LiveChild() {
    pid_ = fork();
    if (pid_ == 0) {
      for (;;) pause();
    }
  }
  ~LiveChild() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
};

// The ID of a process that has ended and been reaped.
pid_t DeadPid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

class LockFileTest : public testing::Test {
 protected:
  void SetUp() override {
    LockDir = dir_.path().c_str();
    LockRetrySleepSeconds = 0;
    nolock = false;
    StillLocking = false;
    SetDisplay("5");
  }
  void TearDown() override { LockDir = "/tmp-never-used-by-tests"; }

  void SetDisplay(const char* number) {
    std::snprintf(displayText_, sizeof displayText_, "%s", number);
    display = displayText_;
  }
  std::string Lock(int n) const { return dir_ / (".Hearthway" + std::to_string(n) + "-lock"); }
  std::string Temp(int n) const { return dir_ / (".tX" + std::to_string(n) + "-lock"); }

  TempDir dir_;
  char displayText_[16];
};

TEST_F(LockFileTest, TakesAFreeDisplay) {
  LockServer();
  EXPECT_STREQ(display, "5");
  EXPECT_EQ(std::string(LockFile), Lock(5));
  EXPECT_EQ(ReadFile(Lock(5)), LockText(getpid()));
  struct stat st;
  ASSERT_EQ(stat(LockFile, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_FALSE(Exists(Temp(5)));
  EXPECT_FALSE(StillLocking);
}

// What LockServer does with a lock file already in place for display 5.
struct ExistingLockCase {
  const char* name;
  enum { OwnPid, ChildPid, DeadProcess, Fixed } holder;
  const char* fixedText;  // for Fixed
  int expectedDisplay;
};

void PrintTo(const ExistingLockCase& c, std::ostream* os) { *os << c.name; }

class ExistingLockTest : public LockFileTest, public testing::WithParamInterface<ExistingLockCase> {};

TEST_P(ExistingLockTest, KeepsLiveLocksAndReplacesStaleOnes) {
  const ExistingLockCase& c = GetParam();
  LiveChild child;
  std::string existing;
  switch (c.holder) {
    case ExistingLockCase::OwnPid: existing = LockText(getpid()); break;
    case ExistingLockCase::ChildPid: existing = LockText(child.pid()); break;
    case ExistingLockCase::DeadProcess: existing = LockText(DeadPid()); break;
    case ExistingLockCase::Fixed: existing = c.fixedText; break;
  }
  WriteFile(Lock(5), existing);

  LockServer();

  EXPECT_EQ(std::string(display), std::to_string(c.expectedDisplay));
  EXPECT_EQ(std::string(LockFile), Lock(c.expectedDisplay));
  EXPECT_EQ(ReadFile(Lock(c.expectedDisplay)), LockText(getpid()));
  if (c.expectedDisplay != 5) {
    EXPECT_EQ(ReadFile(Lock(5)), existing) << "a lock that is not stale stays untouched";
  }
  EXPECT_FALSE(Exists(Temp(5)));
  EXPECT_FALSE(Exists(Temp(6)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExistingLockTest,
    testing::Values(ExistingLockCase{"HeldByThisProcess", ExistingLockCase::OwnPid, nullptr, 6},
                    ExistingLockCase{"HeldByLiveChild", ExistingLockCase::ChildPid, nullptr, 6},
                    ExistingLockCase{"StaleDeadProcess", ExistingLockCase::DeadProcess, nullptr, 5},
                    ExistingLockCase{"ShortFile", ExistingLockCase::Fixed, "123\n", 5},
                    ExistingLockCase{"EmptyFile", ExistingLockCase::Fixed, "", 5},
                    ExistingLockCase{"TenCharacters", ExistingLockCase::Fixed, "      4242", 5},
                    // Not a process ID: left alone rather than guessed at.
                    ExistingLockCase{"NotANumber", ExistingLockCase::Fixed, "abcdefghij\n", 6},
                    ExistingLockCase{"NegativeNumber", ExistingLockCase::Fixed, "        -1\n", 6}),
    [](const testing::TestParamInfo<ExistingLockCase>& info) { return std::string(info.param.name); });

TEST_F(LockFileTest, SecondServerTakesTheNextDisplay) {
  LockServer();
  SetDisplay("5");
  LockServer();
  EXPECT_STREQ(display, "6");
  EXPECT_TRUE(Exists(Lock(5)));
  EXPECT_TRUE(Exists(Lock(6)));
}

TEST_F(LockFileTest, SkipsSeveralHeldDisplays) {
  for (int n : {5, 6, 7}) WriteFile(Lock(n), LockText(getpid()));
  LockServer();
  EXPECT_STREQ(display, "8");
}

TEST_F(LockFileTest, LeftoverTemporaryFileIsRemoved) {
  WriteFile(Temp(5), "leftover");
  LockServer();
  EXPECT_STREQ(display, "5");
  EXPECT_EQ(ReadFile(Lock(5)), LockText(getpid()));
  EXPECT_FALSE(Exists(Temp(5)));
}

TEST_F(LockFileTest, TemporaryFileThatCannotBeMadeIsFatal) {
  // A directory in the way cannot be unlinked, so both rounds of tries fail.
  ASSERT_EQ(mkdir(Temp(5).c_str(), 0700), 0);
  EXPECT_EXIT(LockServer(), testing::ExitedWithCode(1), "Could not create lock file in .*/\\.tX5-lock");
}

TEST_F(LockFileTest, MissingLockDirectoryIsFatal) {
  std::string missing = dir_ / "missing";
  LockDir = missing.c_str();
  EXPECT_EXIT(LockServer(), testing::ExitedWithCode(1), "Could not create lock file in .*/missing/\\.tX5-lock");
}

TEST_F(LockFileTest, UnreadableLockIsFatalAndLeavesNoTemporary) {
  ASSERT_EQ(symlink((dir_ / "nowhere").c_str(), Lock(5).c_str()), 0);
  EXPECT_EXIT(LockServer(), testing::ExitedWithCode(1), "Can't read lock file .*/\\.Hearthway5-lock");
  EXPECT_FALSE(Exists(Temp(5)));
  EXPECT_TRUE(Exists(Lock(5))) << "someone else's file is not removed";
}

TEST_F(LockFileTest, NoDisplayAboveTheLast) {
  SetDisplay("65533");
  WriteFile(Lock(65533), LockText(getpid()));
  EXPECT_EXIT(LockServer(), testing::ExitedWithCode(1), "Could not create server lock file: ");
}

TEST_F(LockFileTest, UnlockAndCleanupRemoveTheLock) {
  LockServer();
  OsCleanup(false);
  EXPECT_TRUE(Exists(Lock(5))) << "a reset keeps the lock";
  OsCleanup(true);
  EXPECT_FALSE(Exists(Lock(5)));

  SetDisplay("5");
  LockServer();
  UnlockServer();
  EXPECT_FALSE(Exists(Lock(5)));
}

TEST_F(LockFileTest, UnlockDoesNothingWhileStillLocking) {
  LockServer();
  StillLocking = true;
  UnlockServer();
  EXPECT_TRUE(Exists(Lock(5)));
  StillLocking = false;
  UnlockServer();
  EXPECT_FALSE(Exists(Lock(5)));
}

TEST_F(LockFileTest, NoLockOption) {
  nolock = true;
  LockServer();
  EXPECT_EQ(display, displayText_) << "the display is left as given";
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));

  // A lock taken before is not removed either.
  nolock = false;
  LockServer();
  nolock = true;
  UnlockServer();
  EXPECT_TRUE(Exists(Lock(5)));
  nolock = false;
}

TEST_F(LockFileTest, LockRemovedOnFatalError) {
  LockServer();
  ASSERT_TRUE(Exists(Lock(5)));
  EXPECT_EXIT(FatalError("stop"), testing::ExitedWithCode(1), "stop");
  EXPECT_FALSE(Exists(Lock(5)));
}

}  // namespace
