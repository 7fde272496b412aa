// The end-to-end harness and scripts/with-server, run against the stand-in
// server (hw_fake_server), which behaves as the server does towards its
// parent and the file system and refuses every client.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

ServerOptions Fake(std::vector<std::string> args = {}) {
  ServerOptions o;
  o.binary = HW_FAKE_SERVER;
  o.mode.clear();  // the stand-in takes no mode
  o.args = std::move(args);
  return o;
}

bool IsSocket(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string ReadLink(const std::string& path) {
  char buffer[256];
  ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
  return n < 0 ? std::string() : std::string(buffer, static_cast<size_t>(n));
}

std::string LockPath(int n) { return "/tmp/.Hearthway" + std::to_string(n) + "-lock"; }

// A display number for a test that sets up obstacles on it or checks what
// is left on it: each process searches its own window of 16 numbers, so that
// tests running in parallel (often with neighbouring process IDs) do not
// meet.
int PrivateDisplay() { return FindFreeDisplay(ReservedDisplayBlock()); }

// A lock file held by this (live) process, as a running server holds one.
struct HeldLock {
  explicit HeldLock(int n) : path(LockPath(n)) {
    int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0444);
    EXPECT_GE(fd, 0) << path;
    std::string text = std::to_string(getpid()) + "\n";
    text.insert(0, 11 - text.size(), ' ');
    EXPECT_EQ(write(fd, text.data(), text.size()), 11);
    close(fd);
  }
  ~HeldLock() { unlink(path.c_str()); }
  std::string path;
};

std::string LinkPath(int n) { return "/tmp/.X11-unix/X" + std::to_string(n); }
std::string SocketPath(int n) { return "/tmp/.Hearthway/X" + std::to_string(n); }

ino_t InodeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A claim on display n held by this process, as scripts/with-server holds
// one while it runs, with the link it makes before its server starts.
struct HeldClaim {
  explicit HeldClaim(int n, bool withLink = true) : path("/tmp/.X11-unix/.hw-claim-" + std::to_string(n)) {
    mkdir("/tmp/.X11-unix", 01777);
    fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0) << path;
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << path;
    if (withLink) {
      link = LinkPath(n);
      EXPECT_EQ(symlink(SocketPath(n).c_str(), link.c_str()), 0) << link;
    }
  }
  ~HeldClaim() {
    if (!link.empty()) unlink(link.c_str());
    unlink(path.c_str());
    close(fd);
  }
  std::string path, link;
  int fd = -1;
};

// ---- Start, use, stop --------------------------------------------------------

TEST(Harness, StartsLinksServesAndStops) {
  // On a number of its own, so that no other test's server takes it over
  // the moment this one stops.
  ServerOptions o = Fake();
  o.display = PrivateDisplay();
  ServerHarness server(o);
  ASSERT_TRUE(server.start()) << server.error();
  EXPECT_GE(server.display(), 100);
  EXPECT_TRUE(server.running());
  EXPECT_EQ(server.displayName(), ":" + std::to_string(server.display()));
  EXPECT_TRUE(IsSocket(server.socketPath()));
  EXPECT_EQ(ReadLink(server.linkPath()), server.socketPath());

  // A client reaches the server through the link, in either byte order.
  for (ByteOrder order : {ByteOrder::MSBFirst, ByteOrder::LSBFirst}) {
    RawClient client(order);
    ASSERT_TRUE(client.connectDisplay(server.display())) << client.error();
    SetupInfo setup;
    EXPECT_FALSE(client.handshake(&setup));
    EXPECT_EQ(setup.status, 0);
    EXPECT_EQ(setup.majorVersion, 11);
    EXPECT_EQ(setup.reason, "Hearthway test stand-in");
  }

  const std::string socket = server.socketPath(), link = server.linkPath();
  const int display = server.display();
  int status = server.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << DescribeWaitStatus(status);
  EXPECT_FALSE(server.killed());
  EXPECT_FALSE(server.running());
  EXPECT_FALSE(Exists(link));
  EXPECT_FALSE(Exists(socket));
  EXPECT_FALSE(Exists(LockPath(display)));
  EXPECT_NE(server.serverOutput().find("stopped"), std::string::npos) << server.serverOutput();
  EXPECT_EQ(server.stop(), status);  // a second stop reports the same
}

TEST(Harness, RunGivesTheCommandTheDisplay) {
  ServerHarness server(Fake());
  ASSERT_TRUE(server.start()) << server.error();
  CommandResult r = server.run({"sh", "-c", "echo \"$DISPLAY\"; echo oops >&2; exit 3"});
  EXPECT_EQ(r.exitCode(), 3) << r.describe();
  EXPECT_EQ(r.out, server.displayName() + "\n");
  EXPECT_EQ(r.err, "oops\n");
}

TEST(Harness, ServerOptionsFollowTheDisplay) {
  ServerOptions o = Fake({"--print-args", "-extra"});
  o.display = PrivateDisplay();
  ServerHarness server(o);
  ASSERT_TRUE(server.start()) << server.error();
  std::string expected = std::string(HW_FAKE_SERVER) + "\n:" + std::to_string(o.display) + "\n--print-args\n-extra\n";
  EXPECT_EQ(server.serverOutput().substr(0, expected.size()), expected);
}

TEST(Harness, TwoServersAtOnce) {
  ServerHarness a(Fake()), b(Fake());
  ASSERT_TRUE(a.start()) << a.error();
  ASSERT_TRUE(b.start()) << b.error();
  EXPECT_NE(a.display(), b.display());
  EXPECT_EQ(ReadLink(a.linkPath()), a.socketPath());
  EXPECT_EQ(ReadLink(b.linkPath()), b.socketPath());
  EXPECT_EQ(a.stop(), 0);
  EXPECT_TRUE(b.running());
  EXPECT_EQ(b.stop(), 0);
}

// ---- Failures ------------------------------------------------------------------

struct StartFailure {
  const char* name;
  ServerOptions options;
  const char* error;  // expected in error()
};

TEST(Harness, StartFailuresAreReported) {
  ServerOptions missing = Fake();
  missing.binary = "/nonexistent/hearthway";
  ServerOptions silent = Fake({"--no-ready"});
  silent.readyTimeoutMs = 300;
  const StartFailure cases[] = {
      {"exits before ready", Fake({"--exit", "3"}), "exited with status 3 before it was ready"},
      {"never ready", silent, "was not ready within 300 ms"},
      {"cannot be run", missing, "cannot run /nonexistent/hearthway"},
  };
  for (const StartFailure& c : cases) {
    SCOPED_TRACE(c.name);
    ServerHarness server(c.options);
    EXPECT_FALSE(server.start());
    EXPECT_NE(server.error().find(c.error), std::string::npos) << server.error();
    EXPECT_FALSE(server.running());
  }
}

TEST(Harness, ServerThatIgnoresTermIsKilled) {
  ServerOptions o = Fake({"--ignore-term"});
  o.stopTimeoutMs = 200;
  o.display = PrivateDisplay();
  ServerHarness server(o);
  ASSERT_TRUE(server.start()) << server.error();
  const int display = server.display();
  const std::string socket = server.socketPath(), link = server.linkPath();
  int status = server.stop();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << DescribeWaitStatus(status);
  EXPECT_TRUE(server.killed());
  // What the killed server left behind is cleared with the link.
  EXPECT_FALSE(Exists(socket));
  EXPECT_FALSE(Exists(LockPath(display)));
  EXPECT_FALSE(Exists(link));
}

// ---- Displays and links --------------------------------------------------------

TEST(Harness, DisplayTakenMeanwhileIsReadBack) {
  const int n = PrivateDisplay();
  ASSERT_GE(n, 0);
  HeldLock held(n);  // as if another server took n after the search
  ServerOptions o = Fake();
  o.display = n;
  ServerHarness server(o);
  ASSERT_TRUE(server.start()) << server.error();
  EXPECT_GT(server.display(), n);
  EXPECT_TRUE(IsSocket(server.socketPath()));
  EXPECT_EQ(ReadLink(server.linkPath()), server.socketPath());
  EXPECT_TRUE(DisplayClaimed(server.display())) << "the number it moved to is claimed as well";
  CommandResult r = server.run({"sh", "-c", "echo \"$DISPLAY\""});
  EXPECT_EQ(r.out, server.displayName() + "\n");
}

// A server that moves onto a number another process claims (it took the
// lock there first) is not linked there: the server is stopped, and the
// claimant's number left to it.
TEST(Harness, AServerThatMovesOntoAnotherClaimIsStopped) {
  const int n = PrivateDisplay();
  ASSERT_GE(n, 0);
  HeldLock held(n);               // the server moves past n...
  HeldClaim theirs(n + 1, false);  // ...onto a number claimed by another
  ServerOptions o = Fake();
  o.display = n;
  ServerHarness server(o);
  EXPECT_FALSE(server.start());
  EXPECT_NE(server.error().find("which another process claims"), std::string::npos) << server.error();
  EXPECT_FALSE(server.running());
  EXPECT_FALSE(Exists(LinkPath(n + 1)));
  EXPECT_FALSE(Exists(LockPath(n + 1))) << "the server was stopped";
}

TEST(Harness, StaleLinkIsReplaced) {
  const int n = PrivateDisplay();
  ASSERT_GE(n, 0);
  mkdir("/tmp/.X11-unix", 01777);
  const std::string link = "/tmp/.X11-unix/X" + std::to_string(n);
  ASSERT_EQ(0, symlink("/nonexistent/stale", link.c_str()));
  ServerOptions o = Fake();
  o.display = n;
  ServerHarness server(o);
  ASSERT_TRUE(server.start()) << server.error();
  ASSERT_EQ(server.display(), n);
  EXPECT_EQ(ReadLink(link), server.socketPath());
  server.stop();
  EXPECT_FALSE(Exists(link));
}

TEST(Harness, RealFileAtTheLinkIsLeftAlone) {
  const int n = PrivateDisplay();
  ASSERT_GE(n, 0);
  mkdir("/tmp/.X11-unix", 01777);
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
  int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  ServerOptions o = Fake();
  o.display = n;
  ServerHarness server(o);
  EXPECT_FALSE(server.start());
  EXPECT_NE(server.error().find("is not a symbolic link"), std::string::npos) << server.error();
  EXPECT_FALSE(server.running());
  struct stat st;
  ASSERT_EQ(0, lstat(path.c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_FALSE(Exists(LockPath(n)));  // the server was stopped
  unlink(path.c_str());
}

// scripts/with-server links a display before its server holds it. A server
// that takes the display first (both chose it) is reached through that link
// as it is, and its end leaves the link to its maker, whose own server may
// take the display next. Once the claim is let go, the link is stale like
// any other and replaced.
TEST(Harness, AClaimedDisplaysEarlyLinkStaysItsMakers) {
  const int n = PrivateDisplay();
  ASSERT_GE(n, 0);
  auto claim = std::make_unique<HeldClaim>(n);
  const ino_t early = InodeOf(claim->link);
  ASSERT_NE(early, 0u);
  ServerOptions o = Fake();
  o.display = n;
  {
    ServerHarness server(o);
    ASSERT_TRUE(server.start()) << server.error();
    ASSERT_EQ(server.display(), n);
    EXPECT_EQ(InodeOf(server.linkPath()), early);
    RawClient client;
    ASSERT_TRUE(client.connectDisplay(n)) << client.error();
    SetupInfo setup;
    EXPECT_FALSE(client.handshake(&setup));
    EXPECT_EQ(setup.reason, "Hearthway test stand-in");
    EXPECT_EQ(server.stop(), 0);
  }
  EXPECT_EQ(InodeOf(LinkPath(n)), early);
  EXPECT_EQ(ReadLink(LinkPath(n)), SocketPath(n));

  // The claim let go, its link left behind.
  claim->link.clear();
  claim.reset();
  ServerHarness server(o);
  ASSERT_TRUE(server.start()) << server.error();
  EXPECT_NE(InodeOf(server.linkPath()), early);
  EXPECT_EQ(ReadLink(server.linkPath()), server.socketPath());
  EXPECT_EQ(server.stop(), 0);
  EXPECT_FALSE(Exists(LinkPath(n)));
}

TEST(Harness, FreeDisplaySkipsWhatIsInUse) {
  const int n = PrivateDisplay();
  ASSERT_GE(n, 0);
  mkdir("/tmp/.X11-unix", 01777);
  const std::string num = std::to_string(n);
  struct Obstacle {
    const char* name;
    std::string path;
    bool link;  // a symbolic link to `target` instead of a file
    std::string target;
    bool blocks;
    bool locked = false;  // the file held with flock while the search runs
  };
  const Obstacle obstacles[] = {
      {"server lock", LockPath(n), false, "", true},
      {"server socket", "/tmp/.Hearthway/X" + num, false, "", true},
      {"other server's lock", "/tmp/.X" + num + "-lock", false, "", true},
      {"real socket in the client directory", "/tmp/.X11-unix/X" + num, false, "", true},
      {"live link", "/tmp/.X11-unix/X" + num, true, "/tmp", true},
      {"stale link", "/tmp/.X11-unix/X" + num, true, "/nonexistent", false},
      {"live claim", "/tmp/.X11-unix/.hw-claim-" + num, false, "", true, true},
      {"claim let go", "/tmp/.X11-unix/.hw-claim-" + num, false, "", false},
  };
  mkdir("/tmp/.Hearthway", 01777);
  for (const Obstacle& o : obstacles) {
    SCOPED_TRACE(o.name);
    int fd = -1;
    if (o.link) {
      ASSERT_EQ(0, symlink(o.target.c_str(), o.path.c_str()));
    } else {
      fd = open(o.path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0);
      if (o.locked) {
        ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
      }
    }
    int found = FindFreeDisplay(n);
    if (fd >= 0) close(fd);
    if (o.blocks) {
      EXPECT_GT(found, n);
    } else {
      EXPECT_EQ(found, n);
    }
    unlink(o.path.c_str());
  }
}

// ---- Commands --------------------------------------------------------------------

TEST(RunCommand, Outcomes) {
  {
    CommandOptions o;
    o.input = "line one\nline two\n";
    CommandResult r = RunCommand({"cat"}, o);
    EXPECT_EQ(r.exitCode(), 0);
    EXPECT_EQ(r.out, o.input);
  }
  {
    CommandOptions o;
    o.env = {"HW_HARNESS_PROBE=yes", "HOME=/elsewhere"};
    CommandResult r = RunCommand({"sh", "-c", "echo $HW_HARNESS_PROBE $HOME"}, o);
    EXPECT_EQ(r.out, "yes /elsewhere\n");
  }
  {
    CommandResult r = RunCommand({"sh", "-c", "kill -TERM $$"});
    EXPECT_TRUE(r.signaled());
    EXPECT_EQ(r.termSignal(), SIGTERM);
    EXPECT_EQ(r.exitCode(), -1);
  }
  {
    CommandOptions o;
    o.timeoutMs = 200;
    CommandResult r = RunCommand({"sleep", "30"}, o);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.termSignal(), SIGKILL);
  }
  {
    CommandResult r = RunCommand({"/nonexistent/program"});
    EXPECT_FALSE(r.started);
    EXPECT_NE(r.err.find("cannot run /nonexistent/program"), std::string::npos) << r.err;
  }
  {
    // Input that the command never reads: the write fails quietly.
    CommandOptions o;
    o.input.assign(4 << 20, 'x');
    CommandResult r = RunCommand({"true"}, o);
    EXPECT_EQ(r.exitCode(), 0);
  }
  {
    // A descendant that keeps the output open does not hold the result.
    CommandOptions o;
    o.timeoutMs = 10000;
    CommandResult r = RunCommand({"sh", "-c", "sleep 5 & echo started"}, o);
    EXPECT_EQ(r.exitCode(), 0);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.out, "started\n");
  }
}

// A command that would run on is stopped as soon as its output holds the
// parts in their order; one that ends first, or whose output has them in
// another order, is not.
TEST(RunCommand, StopsOnceTheOutputIsComplete) {
  CommandOptions o;
  o.stopAfter = {"one", "two"};
  CommandResult r = RunCommand({"sh", "-c", "echo one; echo two; exec sleep 30"}, o);
  EXPECT_TRUE(r.stopped) << r.describe();
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.termSignal(), SIGKILL);
  EXPECT_EQ(r.out, "one\ntwo\n");

  o.stopAfter = {"two", "one"};
  r = RunCommand({"sh", "-c", "echo one; echo two"}, o);
  EXPECT_FALSE(r.stopped);
  EXPECT_EQ(r.exitCode(), 0);

  EXPECT_TRUE(HasInOrder("a b c", {"a", "c"}));
  EXPECT_FALSE(HasInOrder("a b c", {"c", "a"}));
  EXPECT_FALSE(HasInOrder("aa", {"aa", "a"}));
  EXPECT_TRUE(HasInOrder("anything", {}));
}

// A command on a thread of its own while the test goes on.
TEST(RunCommand, InTheBackgroundWhileTheTestGoesOn) {
  ServerHarness server;
  ASSERT_TRUE(server.start()) << server.error();
  const std::string file = "/tmp/hw-background-" + std::to_string(getpid());
  CommandOptions o;
  o.stopAfter = {"seen"};
  BackgroundCommand watcher(server, {"sh", "-c", "until test -e " + file + "; do sleep 0.01; done; echo seen; exec sleep 30"}, o);
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  const CommandResult& r = watcher.wait();
  EXPECT_TRUE(r.stopped) << r.describe();
  EXPECT_EQ(r.out, "seen\n");
  std::remove(file.c_str());
  EXPECT_EQ(server.stop(), 0);
}

// ---- scripts/with-server ---------------------------------------------------------

CommandResult WithServer(std::vector<std::string> args, std::vector<std::string> env = {"HW_SERVER=" HW_FAKE_SERVER}) {
  args.insert(args.begin(), HW_SOURCE_DIR "/scripts/with-server");
  CommandOptions o;
  o.env = std::move(env);
  o.env.push_back("HW_FIRST_DISPLAY=" + std::to_string(PrivateDisplay()));
  return RunCommand(args, o);
}

// A stand-in server written as a shell script, removed with this object.
struct ScriptServer {
  explicit ScriptServer(const std::string& body) {
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    if (fd < 0) return;
    const std::string text = "#!/bin/sh\n" + body;
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    fchmod(fd, 0755);
    close(fd);
  }
  ~ScriptServer() { unlink(path); }
  std::string env() const { return std::string("HW_SERVER=") + path; }
  char path[40] = "/tmp/hw-script-server-XXXXXX";
};

// The product starts its own clients the moment its server is ready, and
// they connect through the link at once: it is there before the server
// starts, and goes when it stops.
TEST(Harness, TheLinkIsThereBeforeTheServerIsReady) {
  ScriptServer script(
      "n=${1#:}\n"
      "test \"$(readlink /tmp/.X11-unix/X$n)\" = /tmp/.Hearthway/X$n || exit 3\n"
      "kill -USR1 $PPID\n"
      "exec sleep 60\n");
  ServerOptions o = Fake();
  o.binary = script.path;
  o.display = PrivateDisplay();  // the script holds no lock: nothing else keeps others off the number
  ASSERT_GE(o.display, 0);
  ServerHarness server(o);
  ASSERT_TRUE(server.start()) << server.error();
  EXPECT_EQ(ReadLink(server.linkPath()), server.socketPath());
  const std::string link = server.linkPath();
  server.stop();
  EXPECT_FALSE(Exists(link));
}

bool Ignores(unsigned long long sigIgn, int sig) { return (sigIgn >> (sig - 1)) & 1; }

TEST(WithServer, RunsTheCommandAgainstAFreshServer) {
  CommandResult r = WithServer({"--print-args", "--", "sh", "-c",
                                "echo \"$DISPLAY\"; n=${DISPLAY#:}; test \"$(readlink /tmp/.X11-unix/X$n)\" = "
                                "/tmp/.Hearthway/X$n || exit 99; exit 7"});
  EXPECT_EQ(r.exitCode(), 7) << r.describe() << "\n" << r.err;
  ASSERT_GE(r.out.size(), 2u);
  EXPECT_EQ(r.out[0], ':');
  const std::string display = r.out.substr(1, r.out.size() - 2);
  EXPECT_GE(std::stoi(display), 100);
  // The server's options reached it after the display, and its output went
  // to standard error.
  EXPECT_NE(r.err.find(std::string(HW_FAKE_SERVER) + "\n:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\n--print-args\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("fake server: stopped"), std::string::npos) << r.err;
  EXPECT_FALSE(Exists("/tmp/.X11-unix/X" + display));
  EXPECT_FALSE(Exists("/tmp/.Hearthway/X" + display));
}

TEST(WithServer, Failures) {
  {
    CommandResult r = WithServer({"true"});
    EXPECT_EQ(r.exitCode(), 2);
    EXPECT_NE(r.err.find("usage"), std::string::npos) << r.err;
  }
  {
    CommandResult r = WithServer({"--exit", "3", "--", "true"});
    EXPECT_EQ(r.exitCode(), 1);
    EXPECT_NE(r.err.find("exited with status 3 before it was ready"), std::string::npos) << r.err;
  }
  {
    CommandResult r = WithServer({"--", "true"}, {"HW_SERVER=", "HW_BUILD_DIR=/nonexistent"});
    EXPECT_EQ(r.exitCode(), 1);
    EXPECT_NE(r.err.find("no built server in /nonexistent"), std::string::npos) << r.err;
  }
  {
    // Long enough for the fake server to have set up its stop handler even
    // on a loaded machine, so that it can say it stopped.
    CommandResult r = WithServer({"--no-ready", "--", "true"}, {"HW_SERVER=" HW_FAKE_SERVER, "HW_READY_TIMEOUT=3"});
    EXPECT_EQ(r.exitCode(), 1);
    EXPECT_NE(r.err.find("not ready within 3 s"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("fake server: stopped"), std::string::npos) << r.err;  // stopped, not left behind
  }
  {
    // Ended by a signal before it was ready: reported as a shell reports it.
    ScriptServer server("kill -KILL $$\n");
    CommandResult r = WithServer({"--", "true"}, {server.env()});
    EXPECT_EQ(r.exitCode(), 1);
    EXPECT_NE(r.err.find("exited with status 137 before it was ready"), std::string::npos) << r.err;
  }
}

// The server starts with SIGUSR1 ignored, which asks it for the ready
// signal, but not with what the script's own helpers ignore for themselves:
// a server that inherited SIGPIPE ignored would live on past a closed pipe.
TEST(WithServer, TheServerInheritsOnlyTheReadySignalIgnored) {
  ScriptServer server(
      "sed -n 's/^SigIgn:[[:space:]]*/ignored /p' /proc/$$/status >&2\n"
      "kill -USR1 $PPID\n"
      "exec sleep 60\n");
  CommandResult r = WithServer({"--", "true"}, {server.env()});
  EXPECT_EQ(r.exitCode(), 0) << r.describe() << "\n" << r.err;
  const size_t at = r.err.find("ignored ");
  ASSERT_NE(at, std::string::npos) << r.err;
  const unsigned long long sigIgn = std::stoull(r.err.substr(at + 8), nullptr, 16);
  EXPECT_TRUE(Ignores(sigIgn, SIGUSR1)) << r.err;
  for (int sig : {SIGPIPE, SIGXFSZ, SIGCHLD, SIGTERM, SIGHUP}) EXPECT_FALSE(Ignores(sigIgn, sig)) << sig << " in " << r.err;
}

// A server signals its parent again after every reset, so SIGUSR1 may reach
// the script at any point after the server is ready. A stand-in that does so
// without pause until it is stopped, with other servers' lock files for the
// display read-back to read (one command substitution each), finds any point
// at which a handler running in the script would break its parsing.
TEST(WithServer, SignalsAfterReadyLeaveStandardErrorQuiet) {
  ScriptServer server(
      "i=0\n"
      "while [ $i -lt 1000000 ] && kill -USR1 $PPID 2>/dev/null; do i=$((i + 1)); done\n");
  const int n = PrivateDisplay();
  ASSERT_GE(n, 0);
  std::vector<std::unique_ptr<HeldLock>> others;
  for (int k = 1; k <= 40; k++)
    if (!Exists(LockPath(n + k))) others.push_back(std::make_unique<HeldLock>(n + k));
  for (int run = 0; run < 3; run++) {
    // The command does not inherit the signal ignored.
    CommandResult r = WithServer({"--", "sh", "-c", "sed -n 's/^SigIgn:[[:space:]]*//p' /proc/self/status; exit 3"},
                                 {server.env()});
    EXPECT_EQ(r.exitCode(), 3) << r.describe();
    EXPECT_EQ(r.err, "") << "run " << run;
    ASSERT_FALSE(r.out.empty());
    EXPECT_FALSE(Ignores(std::stoull(r.out, nullptr, 16), SIGUSR1)) << r.out;
  }
}

// A display another script claims is not this script's, even when named;
// a server that had to move past a display another server holds leaves the
// link made for that display to it, and only the links this script made for
// its own server's display go with it, as does its claim.
TEST(WithServer, KeepsToDisplaysThatAreItsOwn) {
  const int n = PrivateDisplay();
  ASSERT_GE(n, 0);
  HeldClaim other(n);  // another script's, its server not started yet
  HeldLock held(n + 1);  // another server's
  const ino_t otherLink = InodeOf(LinkPath(n));
  CommandResult r = WithServer({":" + std::to_string(n), "--", "sh", "-c",
                                "echo \"$DISPLAY\"; n=${DISPLAY#:}; test \"$(readlink /tmp/.X11-unix/X$n)\" = "
                                "/tmp/.Hearthway/X$n || exit 99"});
  EXPECT_EQ(r.exitCode(), 0) << r.describe() << "\n" << r.err;
  // Past both, on the first display nobody else holds (parallel tests may
  // hold the next ones).
  ASSERT_TRUE(r.out.size() > 2 && r.out[0] == ':') << r.out;
  const int used = std::stoi(r.out.substr(1));
  EXPECT_GE(used, n + 2) << r.out;
  EXPECT_EQ(InodeOf(LinkPath(n)), otherLink);
  EXPECT_EQ(ReadLink(LinkPath(n + 1)), SocketPath(n + 1));  // for whoever holds n + 1
  EXPECT_FALSE(Exists(LinkPath(used)));
  EXPECT_FALSE(Exists("/tmp/.X11-unix/.hw-claim-" + std::to_string(n + 1)));
  unlink(LinkPath(n + 1).c_str());
}

// A server that had to move onto a display another script claims (its own
// server not started yet) is not this script's to keep: it is stopped, and
// the claimant's display gets no link from this script.
TEST(WithServer, AServerThatMovesOntoAnotherClaimIsStopped) {
  const int n = PrivateDisplay();
  ASSERT_GE(n, 0);
  HeldLock held(n);                // another server's: the script's server moves past it...
  HeldClaim other(n + 1, false);   // ...onto the display another script claims
  CommandResult r = WithServer({":" + std::to_string(n), "--", "true"});
  EXPECT_EQ(r.exitCode(), 1) << r.describe() << "\n" << r.err;
  EXPECT_NE(r.err.find("which another process claims"), std::string::npos) << r.err;
  EXPECT_FALSE(Exists(LinkPath(n + 1)));
  EXPECT_FALSE(Exists(LockPath(n + 1))) << "the server was stopped";
  EXPECT_FALSE(Exists("/tmp/.X11-unix/.hw-claim-" + std::to_string(n)));
}

// Whatever took the link away while the server was starting (a server of
// some other kind of test that took the display first and has ended), it is
// there again once the server is ready.
TEST(WithServer, TheLinkIsThereOnceTheServerIsReady) {
  ScriptServer server(
      "rm -f /tmp/.X11-unix/X${1#:}\n"
      "kill -USR1 $PPID\n"
      "exec sleep 60\n");
  CommandResult r = WithServer({"--", "sh", "-c",
                                "n=${DISPLAY#:}; echo $n; test \"$(readlink /tmp/.X11-unix/X$n)\" = /tmp/.Hearthway/X$n"},
                               {server.env()});
  EXPECT_EQ(r.exitCode(), 0) << r.describe() << "\n" << r.err;
  // The server took no lock: no other server holds the display either.
  ASSERT_FALSE(r.out.empty());
  EXPECT_FALSE(Exists(LinkPath(std::stoi(r.out))));
}

}  // namespace
}  // namespace hwtest
