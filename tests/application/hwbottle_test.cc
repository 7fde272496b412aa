// The bottle tool end to end: the product's program over the product's
// Python side, in a bottle folder of the test's own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/file_sandbox.h"
#include "support/processes.h"
#include "support/server_harness.h"

extern char** environ;

namespace {

using hwtest::CommandOptions;
using hwtest::CommandResult;
using test_support::FileSandbox;

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

class BottleTool : public ::testing::Test {
 protected:
  // Without wine the tool makes only the folder layout, at once.
  CommandResult Tool(std::vector<std::string> args, bool withWine = false) {
    args.insert(args.begin(), std::string(HW_BINARY_DIR) + "/hwbottle");
    CommandOptions options;
    options.timeoutMs = 90000;
    options.env = {"HW_BOTTLE_PATH=" + bottles_, "HW_MANAGED_BOTTLE_PATH="};
    if (!withWine) options.env.push_back("HW_WINE_PATH=" + sandbox_.path("no-wine"));
    return hwtest::RunCommand(args, options);
  }

  FileSandbox sandbox_;
  std::string bottles_ = sandbox_.path("bottles");
};

TEST_F(BottleTool, ListsTheDefaultFirstThenOrdinaryThenGamesBottlesInCaseInsensitiveOrder) {
  for (const std::vector<std::string>& create :
       std::vector<std::vector<std::string>>{{"zeta"}, {"beta"}, {"Alpha"}, {"--games", "zeta"}, {"--games", "Chess"}, {"omega"}})
    ASSERT_EQ(Tool([&] {
                std::vector<std::string> a{"create"};
                a.insert(a.end(), create.begin(), create.end());
                return a;
              }())
                  .exitCode(),
              0);
  ASSERT_EQ(Tool({"default", "omega"}).exitCode(), 0);
  const CommandResult list = Tool({"list"});
  ASSERT_EQ(list.exitCode(), 0) << list.describe() << list.err;
  EXPECT_EQ(list.out,
            "omega\tomega\tdefault\n"
            "Alpha\tAlpha\n"
            "beta\tbeta\n"
            "zeta\tzeta\n"
            "Chess\tChess\tgames\n"
            "zeta\tzeta\tgames\n");

  // Deleting the ordinary bottle leaves the games bottle of that name.
  ASSERT_EQ(Tool({"delete", "zeta"}).exitCode(), 0);
  EXPECT_FALSE(Exists(bottles_ + "/zeta"));
  EXPECT_TRUE(hwtest::HasInOrder(Tool({"list"}).out, {"omega\t", "Alpha\t", "beta\t", "Chess\t", "zeta\tzeta\tgames\n"}));
}

TEST_F(BottleTool, NamesThatWouldBePathsAreRefusedAndMakeNothing) {
  sandbox_.makeFolder("bottles");
  sandbox_.makeFolder("victim");
  sandbox_.makeFile("victim/keep", "x");
  for (const std::string name : {"../victim", "a/b", ".", "..", "", "/tmp/x"}) {
    const CommandResult r = Tool({"create", name});
    EXPECT_EQ(r.exitCode(), 1) << "'" << name << "' " << r.describe();
    EXPECT_EQ(Tool({"delete", name}).exitCode(), 1) << name;
  }
  EXPECT_TRUE(Exists(sandbox_.path("victim/keep")));
  EXPECT_FALSE(Exists(sandbox_.path("bottles/a")));
  EXPECT_EQ(Tool({"list"}).out, "");
}

TEST_F(BottleTool, UnknownCommandsAndBottlesAreErrors) {
  EXPECT_EQ(Tool({}).exitCode(), 2);
  EXPECT_EQ(Tool({"frobnicate"}).exitCode(), 2);
  const CommandResult missing = Tool({"delete", "nobody"});
  EXPECT_EQ(missing.exitCode(), 1);
  EXPECT_NE(missing.err.find("no bottle named nobody"), std::string::npos) << missing.err;
}

TEST_F(BottleTool, WithWineACreatedBottleIsAnInitialisedPrefixAndShuttingItDownEndsItsPrograms) {
  if (!Exists("/usr/bin/wineboot")) GTEST_SKIP() << "Debian's wine is not installed";
  const CommandResult created = Tool({"create", "Office"}, true);
  ASSERT_EQ(created.exitCode(), 0) << created.describe() << created.err;
  const std::string prefix = bottles_ + "/Office";
  EXPECT_TRUE(Exists(prefix + "/system.reg"));
  EXPECT_TRUE(Exists(prefix + "/drive_c/windows"));

  // A Windows program that runs until it is told to end: cmd reading a
  // pipe the test keeps open. It is running (its wineserver up) once it
  // has echoed a line given to it; before that a shut-down could miss it.
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("WINEPREFIX=", 0) != 0 && std::string(*e).rfind("DISPLAY=", 0) != 0)
      envStrings.emplace_back(*e);
  envStrings.push_back("WINEPREFIX=" + prefix);
  envStrings.push_back("WINEDEBUG=-all");
  std::vector<char*> envp = hwtest::Pointers(envStrings);
  char wine[] = "/usr/bin/wine", cmd[] = "cmd";
  char* argv[] = {wine, cmd, nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, wine, &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  const char echo[] = "echo hw-cmd-runs\r\n";
  ASSERT_EQ(::write(in[1], echo, sizeof echo - 1), static_cast<ssize_t>(sizeof echo - 1));
  std::string said;
  pollfd readable{out[0], POLLIN, 0};
  // A safety limit: wine's first start in a prefix can take a while.
  while (said.find("hw-cmd-runs\r") == std::string::npos && ::poll(&readable, 1, 120000) > 0) {
    char buffer[512];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    said.append(buffer, static_cast<size_t>(n));
  }
  ASSERT_NE(said.find("hw-cmd-runs\r"), std::string::npos) << "the Windows program did not start: " << said;
  ASSERT_FALSE(hwtest::WineProcessesOfPrefix(prefix).empty());

  const CommandResult shutdown = Tool({"shutdown", "Office"}, true);
  EXPECT_EQ(shutdown.exitCode(), 0) << shutdown.describe() << shutdown.err;
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(in[1]);
  ::close(out[0]);
  EXPECT_TRUE(hwtest::WineProcessesOfPrefix(prefix).empty());

  // Every bottle at once, as before quitting: nothing left to end.
  EXPECT_EQ(Tool({"shutdown"}, true).exitCode(), 0);
  ASSERT_EQ(Tool({"delete", "Office"}, true).exitCode(), 0);
  EXPECT_FALSE(Exists(prefix));
}

}  // namespace
