// OsInit's first-time steps run once per process, so the cases that need a
// first OsInit run in a child of their own (the death-test suites run first).
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "os/os.h"
#include "os_test_support.h"
#include "programs/Xserver/hw/darwin/darwin.h"

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

rlimit NoFileLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  return limit;
}

class OsInitFixture : public testing::Test {
 protected:
  void SetUp() override {
    LockDir = dir_.path().c_str();
    LockRetrySleepSeconds = 0;
    display = displayNumber_;
    logVerbosity = 0;
  }
  TempDir dir_;
  char displayNumber_[8] = "9";
};

using OsInitDeathTest = OsInitFixture;

TEST_F(OsInitDeathTest, ClosedStderrIsRedirected) {
  auto run = [] {
    int readOnly = open("/dev/null", O_RDONLY);
    dup2(readOnly, STDERR_FILENO);
    close(readOnly);
    if (write(STDERR_FILENO, "", 0) != -1) _exit(2);  // the set-up did not work
    OsInit();
    _exit(write(STDERR_FILENO, "", 0) == 0 ? 0 : 1);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}

TEST_F(OsInitDeathTest, OpenFileLimit) {
  const rlim_t hard = NoFileLimit().rlim_max;
  const rlim_t soft = NoFileLimit().rlim_cur;
  ASSERT_GT(hard, 64u);
  struct Case {
    long option;
    rlim_t expectedSoft;
  };
  const Case cases[] = {
      {-1, soft},                            // left alone
      {0, hard},                             // 0: as far as allowed
      {64, 64},                              // below the hard limit
      {static_cast<long>(hard), hard},       // not below it: the hard limit
  };
  for (const Case& c : cases) {
    limitNoFile = c.option;
    auto run = [&c] {
      OsInit();
      _exit(NoFileLimit().rlim_cur == c.expectedSoft ? 0 : 1);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "") << c.option;
  }
  limitNoFile = -1;
}

TEST_F(OsInitDeathTest, EnvironmentRaisesVerbosityInTheFirstGeneration) {
  struct Case {
    const char* variable;
    int verbosity;
  };
  const Case cases[] = {{"HW_LOG", 1}, {"HW_DEBUGMSG", 1}, {"DEBUG", 1}, {nullptr, 0}};
  for (const Case& c : cases) {
    auto run = [&c] {
      for (const char* name : {"HW_LOG", "HW_DEBUGMSG", "DEBUG"}) unsetenv(name);
      if (c.variable) setenv(c.variable, "", 1);
      OsVendorInit();
      int first = logVerbosity;
      logVerbosity = 0;
      OsVendorInit();  // a later generation leaves it alone
      _exit(first == c.verbosity && logVerbosity == 0 ? 0 : 1);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "") << (c.variable ? c.variable : "none");
  }
}

TEST_F(OsInitFixture, FirstGenerationLocksLaterOnesOnlyResetState) {
  SmartScheduleDisable = false;
  OsInit();
  std::string lock = dir_ / ".Hearthway9-lock";
  EXPECT_TRUE(Exists(lock));
  EXPECT_STREQ(display, "9");
  struct sigaction act {};
  sigaction(SIGALRM, nullptr, &act);
  EXPECT_EQ(act.sa_handler, SmartScheduleTimer);
  EXPECT_TRUE(SmartScheduleTimerStopped);
  EXPECT_FALSE(SmartScheduleDisable);

  // A second generation takes no second lock.
  TempDir other;
  LockDir = other.path().c_str();
  OsInit();
  EXPECT_TRUE(std::filesystem::is_empty(other.path()));

  LockDir = dir_.path().c_str();
  OsCleanup(true);
  EXPECT_FALSE(Exists(lock));
}

TEST(OsInit, InitGlobalsAndStubs) {
  InitGlobals();
  CheckUserAuthorization();
  char* auth = nullptr;
  int len = 0;
  EXPECT_EQ(set_font_authorizations(&auth, &len, nullptr), 0);
  OsInitAllocator();
}

// ---- Checks for a server with raised privileges -------------------------

struct ArgCase {
  std::string argument;
  const char* message;  // null: accepted
};

TEST(CheckUserParametersDeathTest, ArgumentsAreChecked) {
  const ArgCase cases[] = {
      {std::string(128, 'a'), nullptr},
      {std::string(129, 'a'), "Command line argument number 2 is too long"},
      {"plain -option :1 \xe9t\xe9", nullptr},  // printable Latin-1 passes
      {"tab\there", "Command line argument number 2 contains unprintable characters"},
      {"del\x7f", "Command line argument number 2 contains unprintable characters"},
      {"high\x81", "Command line argument number 2 contains unprintable characters"},
      {"high\xff", "Command line argument number 2 contains unprintable characters"},
  };
  for (const ArgCase& c : cases) {
    std::vector<std::string> text = {"server", "-ok", c.argument, "-after"};
    std::vector<char*> argv;
    for (std::string& s : text) argv.push_back(s.data());
    argv.push_back(nullptr);
    if (c.message) {
      EXPECT_EXIT(CheckUserParametersPrivileged(static_cast<int>(text.size()), argv.data(), nullptr),
                  testing::ExitedWithCode(1),
                  std::string(c.message) + "\n\nIf the arguments used are valid.*the Hearthway maintainers.*"
                                           "Fatal server error:\nX server aborted because of unsafe environment\n");
    } else {
      CheckUserParametersPrivileged(static_cast<int>(text.size()), argv.data(), nullptr);
    }
  }
  // The program name itself is not checked.
  std::string longName(300, 'p');
  char* argv[] = {longName.data(), nullptr};
  CheckUserParametersPrivileged(1, argv, nullptr);
}

TEST(CheckUserParameters, EnvironmentIsCleaned) {
  std::vector<std::string> text = {
      "PATH=/bin",
      "LD_PRELOAD=/x.so",
      "HOME=/root",
      "LDX=1",
      "X" + std::string(256, 'v'),  // 257 characters
      "Y" + std::string(255, 'v'),  // 256 characters: kept
      "lD=lower case is kept",
      "DISPLAY=:0",
  };
  std::vector<char*> envp;
  for (std::string& s : text) envp.push_back(s.data());
  envp.push_back(nullptr);
  char* argv[] = {text[0].data(), nullptr};

  CheckUserParametersPrivileged(1, argv, envp.data());

  std::vector<std::string> kept;
  for (char** e = envp.data(); *e; e++) kept.push_back(*e);
  EXPECT_EQ(kept, (std::vector<std::string>{"PATH=/bin", "HOME=/root", text[5], "lD=lower case is kept", "DISPLAY=:0"}));
}

TEST(CheckUserParameters, NothingWithoutRaisedPrivileges) {
  // Effective and real user are the same here, whoever runs the test.
  ASSERT_EQ(geteuid(), getuid());
  std::string tooLong(500, 'a');
  std::string ld = "LD_PRELOAD=x";
  char* argv[] = {tooLong.data(), tooLong.data(), nullptr};
  char* envp[] = {ld.data(), nullptr};
  CheckUserParameters(2, argv, envp);
  EXPECT_EQ(envp[0], ld.data());
}

// ---- The clock ----------------------------------------------------------

uint32_t MonotonicMillis() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
}

TEST(Clock, FollowsTheMonotonicClock) {
  uint32_t before = MonotonicMillis();
  uint32_t now = GetTimeInMillis();
  uint32_t after = MonotonicMillis();
  EXPECT_GE(static_cast<int32_t>(now - before), 0);
  EXPECT_GE(static_cast<int32_t>(after - now), 0);
}

uint32_t NearWrap() { return 0xFFFFFFF0u; }

TEST(Clock, TestsCanReplaceIt) {
  SetTimeSourceForTesting(NearWrap);
  EXPECT_EQ(GetTimeInMillis(), 0xFFFFFFF0u);
  // Times compare by their signed difference across the wrap.
  EXPECT_GT(static_cast<int32_t>(0x10u - GetTimeInMillis()), 0);
  SetTimeSourceForTesting(nullptr);
  EXPECT_NE(GetTimeInMillis(), 0xFFFFFFF0u);
}

}  // namespace
