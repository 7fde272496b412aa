#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <cerrno>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "os/os.h"
#include "os_test_support.h"

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool AlarmBlocked() {
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, SIGALRM) == 1;
}

std::string ReadAll(FILE* stream) {
  std::string text;
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, stream)) > 0) text.append(buf, n);
  return text;
}

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1000; }

// What the process's own status file says about blocked signals.
std::string BlockedLine(const std::string& status) {
  size_t at = status.find("SigBlk:");
  return at == std::string::npos ? "" : status.substr(at, status.find('\n', at) - at + 1);
}

TEST(System, ExitStatuses) {
  struct Case {
    const char* command;
    int exitCode;
  };
  const Case cases[] = {
      {"true", 0},
      {"exit 3", 3},
      {"echo to stdout > /dev/null; exit 250", 250},
      {"hw-no-such-command 2>/dev/null", 127},
  };
  for (const Case& c : cases) EXPECT_EQ(ExitCode(System(c.command)), c.exitCode) << c.command;
  EXPECT_EQ(System(nullptr), 1);
  int killed = System("kill -TERM $$");
  EXPECT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGTERM);
}

TEST(System, ArgvExitStatuses) {
  struct Case {
    std::vector<const char*> argv;
    int exitCode;
  };
  const Case cases[] = {
      {{"/bin/sh", "-c", "exit 4", nullptr}, 4},
      {{"true", nullptr}, 0},  // found on PATH
      {{"false", nullptr}, 1},
      {{"hw-no-such-program", nullptr}, 127},
      {{"/nonexistent/program", nullptr}, 127},
  };
  for (const Case& c : cases) EXPECT_EQ(ExitCode(SystemArgv(c.argv.data())), c.exitCode) << c.argv[0];
  const char* empty[] = {nullptr};
  EXPECT_EQ(SystemArgv(empty), -1);
  EXPECT_EQ(SystemArgv(nullptr), -1);
}

TEST(System, ArgvFormHasNoShell) {
  TempDir dir;
  std::string payload = "$(touch " + (dir / "a") + "); touch " + (dir / "b") + " `touch " + (dir / "c") + "` | >" +
                        (dir / "d") + " * ~ \"'";
  const char* quiet[] = {"/bin/true", payload.c_str(), nullptr};
  EXPECT_EQ(ExitCode(SystemArgv(quiet)), 0);
  for (const char* name : {"a", "b", "c", "d"}) EXPECT_FALSE(Exists(dir / name)) << name;

  const char* argv[] = {"/bin/echo", payload.c_str(), nullptr};
  FILE* out = PopenArgv(argv, "r");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(ReadAll(out), payload + "\n") << "the argument arrives unchanged";
  EXPECT_EQ(ExitCode(Pclose(out)), 0);
  for (const char* name : {"a", "b", "c", "d"}) EXPECT_FALSE(Exists(dir / name)) << name;
}

TEST(System, ArgvFormNeverHandsAFileToTheShell) {
  TempDir dir;
  // Executable, but not a binary and without a "#!" line.
  std::string script = dir / "hw-plain-script";
  WriteFile(script, "touch " + (dir / "ran") + "\n");
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  ASSERT_EQ(symlink("/bin/true", (dir / "hwtrue").c_str()), 0);

  std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (dir.path() + ":/bin:/usr/bin").c_str(), 1);
  const char* byPath[] = {"hw-plain-script", nullptr};
  const char* byName[] = {script.c_str(), nullptr};
  const char* found[] = {"hwtrue", nullptr};
  EXPECT_EQ(ExitCode(SystemArgv(byPath)), 127);
  EXPECT_EQ(ExitCode(SystemArgv(byName)), 127);
  EXPECT_EQ(ExitCode(SystemArgv(found)), 0) << "found in the first PATH entry";
  setenv("PATH", savedPath.c_str(), 1);
  EXPECT_FALSE(Exists(dir / "ran"));
}

void ReapAnyChild(int) {
  int saved = errno;
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  errno = saved;
}

TEST(System, ChildStatusIsNotLostToASigchldHandler) {
  struct sigaction reaper {}, old{};
  reaper.sa_handler = ReapAnyChild;
  sigemptyset(&reaper.sa_mask);
  sigaction(SIGCHLD, &reaper, &old);

  EXPECT_EQ(ExitCode(System("exit 5")), 5);
  const char* argv[] = {"/bin/sh", "-c", "exit 6", nullptr};
  EXPECT_EQ(ExitCode(SystemArgv(argv)), 6);

  struct sigaction now {};
  sigaction(SIGCHLD, nullptr, &now);
  EXPECT_EQ(now.sa_handler, ReapAnyChild) << "the caller's handler is put back";
  sigaction(SIGCHLD, &old, nullptr);
}

TEST(Popen, ReadsAChildsOutput) {
  FILE* out = Popen("echo hello; exit 6", "r");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(ReadAll(out), "hello\n");
  EXPECT_EQ(ExitCode(Pclose(out)), 6);
}

TEST(Popen, WritesToAChildsInput) {
  TempDir dir;
  std::string command = "cat > " + (dir / "out");
  FILE* in = Popen(command.c_str(), "w");
  ASSERT_NE(in, nullptr);
  std::fputs("data for the child", in);
  EXPECT_EQ(ExitCode(Pclose(in)), 0);
  EXPECT_EQ(ReadFile(dir / "out"), "data for the child");

  std::string target = dir / "argv-out";
  const char* withTarget[] = {"/bin/sh", "-c", "cat > \"$0\"", target.c_str(), nullptr};
  FILE* in2 = PopenArgv(withTarget, "w");
  ASSERT_NE(in2, nullptr);
  std::fputs("via argv", in2);
  EXPECT_EQ(ExitCode(Pclose(in2)), 0);
  EXPECT_EQ(ReadFile(target), "via argv");
}

TEST(Popen, MissingProgramEndsWith127) {
  const char* argv[] = {"hw-no-such-program", nullptr};
  FILE* out = PopenArgv(argv, "r");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(ReadAll(out), "");
  EXPECT_EQ(ExitCode(Pclose(out)), 127);
}

TEST(Popen, BadArgumentsGiveNull) {
  const char* argv[] = {"true", nullptr};
  for (const char* mode : {"rw", "wr", "r+", "", "x", "R"}) {
    EXPECT_EQ(Popen("true", mode), nullptr) << mode;
    EXPECT_EQ(PopenArgv(argv, mode), nullptr) << mode;
  }
  EXPECT_EQ(Popen("true", nullptr), nullptr);
  EXPECT_EQ(Popen(nullptr, "r"), nullptr);
  EXPECT_EQ(PopenArgv(argv, nullptr), nullptr);
  EXPECT_EQ(PopenArgv(nullptr, "r"), nullptr);
  const char* empty[] = {nullptr};
  EXPECT_EQ(PopenArgv(empty, "r"), nullptr);
  EXPECT_FALSE(AlarmBlocked()) << "a refused Popen leaves the signals alone";
}

TEST(Popen, SignalsStayBlockedUntilTheLastPclose) {
  std::string parentBlocked = BlockedLine(ReadFile("/proc/self/status"));
  ASSERT_FALSE(parentBlocked.empty());

  // No shell here: a shell may reset the mask itself and hide an inherited one.
  const char* status[] = {"/bin/cat", "/proc/self/status", nullptr};
  FILE* first = PopenArgv(status, "r");
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(AlarmBlocked());
  FILE* second = Popen("echo second", "r");
  ASSERT_NE(second, nullptr);

  EXPECT_EQ(BlockedLine(ReadAll(first)), parentBlocked) << "the child does not inherit the block";
  EXPECT_EQ(ReadAll(second), "second\n");
  // Closed in the order they were opened: each finds its own child.
  EXPECT_EQ(ExitCode(Pclose(first)), 0);
  EXPECT_TRUE(AlarmBlocked());
  EXPECT_EQ(ExitCode(Pclose(second)), 0);
  EXPECT_FALSE(AlarmBlocked());
}

TEST(Popen, PcloseOfAnotherStream) {
  TempDir dir;
  FILE* plain = std::fopen((dir / "plain").c_str(), "w");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(Pclose(plain), -1);  // closed all the same (ASan reports a leak otherwise)
  EXPECT_EQ(Pclose(nullptr), -1);
}

TEST(Fopen, OpensAsTheRealUser) {
  TempDir dir;
  FILE* f = Fopen((dir / "f").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("x", f);
  EXPECT_EQ(Fclose(f), 0);
  EXPECT_EQ(ReadFile(dir / "f"), "x");
  EXPECT_EQ(Fopen((dir / "missing/f").c_str(), "r"), nullptr);
}

}  // namespace
