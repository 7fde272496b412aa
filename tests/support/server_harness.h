// The end-to-end harness: starts a server as a child process on a free
// display of 100 or more, waits until it is ready, makes its socket
// reachable for stock client libraries, runs client programs against it and
// stops it.
//
//   hwtest::ServerHarness server;          // the built server by default
//   ASSERT_TRUE(server.start()) << server.error();
//   hwtest::CommandResult r = server.run({"xdpyinfo"});
//   EXPECT_EQ(r.exitCode(), 0) << r.err;
//   EXPECT_TRUE(server.stop() == 0) << server.serverOutput();
//
// Readiness: the server is started with SIGUSR1 ignored, which asks it to
// send SIGUSR1 to its parent once it accepts connections. The harness
// catches SIGUSR1 in this process for that (a handler that records which
// child sent it, so a signal that lands on any thread is seen); start
// servers of one process one after another (start() serialises itself).
//
// Display: the server is asked for ":<n>" with the first n whose lock file,
// socket and client-side link are all free and that no one else claims (a
// DisplayClaim, support/display_claim.h, held while the server runs); if
// another server takes n meanwhile, the server moves on to a higher number,
// and the harness reads the number back from the lock file that holds the
// server's process ID and claims that number too. A number another process
// claims is not the harness's: the server that moved onto it is stopped, and
// a searched display is looked for afresh.
//
// Socket link: stock client libraries look for "/tmp/.X11-unix/X<n>", the
// server listens at "/tmp/.Hearthway/X<n>"; the harness links the first to
// the second while the server runs (creating /tmp/.X11-unix with mode 01777
// when missing, replacing only a stale symbolic link, never a real file; the
// link of a display that scripts/with-server claims is used as it is and left
// to it). The link of a claimed display is made before the server starts:
// the product starts its own clients the moment it is ready, and they look
// for the link at once.
//
// Fixtures: SharedServerSuite starts one server for a whole suite;
// SharedServerTest adds a raw client connected for each test. OwnServerTest
// starts a server for each test and connects raw clients to it.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "support/display_claim.h"
#include "support/rawclient.h"

namespace hwtest {

// Outcome of a command.
struct CommandResult {
  bool started = false;   // false: it could not be run at all (see err)
  bool timedOut = false;  // killed with SIGKILL at the time-out
  bool stopped = false;   // still running when its output held stopAfter, and killed then
  int status = -1;        // wait status
  std::string out;
  std::string err;

  bool exited() const;
  int exitCode() const;  // -1 unless exited()
  bool signaled() const;
  int termSignal() const;  // 0 unless signaled()
  std::string describe() const;
};

struct CommandOptions {
  // Only a bound on a command that would never end, well inside the test's
  // own time-out: a loaded machine may take many seconds to start one.
  int timeoutMs = 60000;
  // For a client that runs until it is stopped (xev, xprop -spy): it is
  // killed as soon as its standard output holds each of these, in this
  // order, and the time-out is only an upper bound.
  std::vector<std::string> stopAfter;
  std::vector<std::string> env;  // NAME=VALUE entries set on top of this process's environment
  std::string input;             // written to the command's standard input (then closed)
  // Called with all of the standard output so far each time more of it
  // comes (on the thread that runs the command).
  std::function<void(const std::string& out)> progress;
};

// Runs argv (argv[0] looked up in PATH), capturing its output, and kills it
// at the time-out.
CommandResult RunCommand(const std::vector<std::string>& argv, const CommandOptions& options = {});

// This process's environment with the NAME=VALUE entries given set on top.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra);
// The strings' pointers, null-terminated, for exec and spawn.
std::vector<char*> Pointers(std::vector<std::string>& strings);

// Whether the text holds each of the parts, one after another.
bool HasInOrder(const std::string& text, const std::vector<std::string>& parts);

// "exited with status N" / "killed by signal N".
std::string DescribeWaitStatus(int status);

struct ServerOptions {
  std::string binary = HW_BINARY_DIR "/hearthway";
  std::vector<std::string> args;  // server options, after ":<n>" and the mode
  // The display mode, the first option: "-headless" (the screen held in
  // memory, root window shown and readable), "-rootless" (the product's:
  // frames on the virtual desktop) or empty for none (the server's default,
  // rootless).
  std::string mode = "-headless";
  int firstDisplay = 100;         // the search for a free display starts here
  int display = -1;               // ask for exactly this display instead of searching
  int readyTimeoutMs = 20000;
  int stopTimeoutMs = 10000;  // SIGTERM, then SIGKILL after this long
  bool linkSocket = true;
  // The server reads an authority file named by XAUTHORITY; the runner's own
  // must not lock tests out, so it is dropped unless a test asks to keep it.
  bool keepXauthority = false;
  std::vector<std::string> env;  // NAME=VALUE entries set for the server on top of this process's environment
  // The product starts its window manager beside the server, which takes
  // every top-level window into a titled frame of its own. Unless a test
  // asks for it, it only holds its connection: the server's own frames
  // are what most tests look at, and some run window managers of their own.
  bool windowManager = false;
};

class ServerHarness {
 public:
  explicit ServerHarness(ServerOptions options = {});
  ~ServerHarness();  // stops the server if it runs
  ServerHarness(const ServerHarness&) = delete;
  ServerHarness& operator=(const ServerHarness&) = delete;

  // Starts the server and waits for it to be ready; false with error()
  // set when it could not be run, exited, was not ready in time or its link
  // could not be made (the server is stopped then).
  bool start();
  const std::string& error() const { return error_; }

  int display() const { return display_; }
  std::string displayName() const;  // ":<n>"
  std::string socketPath() const;   // "/tmp/.Hearthway/X<n>"
  std::string linkPath() const;     // "/tmp/.X11-unix/X<n>"
  pid_t pid() const { return pid_; }
  // True while the server process has not exited.
  bool running();

  // Runs a client program with DISPLAY set to the server.
  CommandResult run(const std::vector<std::string>& argv, CommandOptions options = {}) const;

  // Stops the server: SIGTERM, then SIGKILL when it has not exited within
  // the stop time-out. Returns its wait status (-1 when it never ran), and
  // removes the socket link.
  int stop();
  bool killed() const { return killed_; }  // stop() had to use SIGKILL
  int exitStatus() const { return status_; }

  // What the server wrote on standard output and standard error so far.
  std::string serverOutput() const;

 private:
  // One try of start(); *again when a searched display should be tried
  // afresh.
  bool startOnce(bool* again);
  bool launch(int display);
  bool waitReady();
  int readBackDisplay(int asked) const;
  // `claimed`: this harness holds the display's claim, so a link there is
  // its own to replace.
  bool makeLink(bool claimed = false);
  void removeLink();
  // Writes every thread's stack of a server that does not stop into its
  // output (through gdb, when there is one), before it is killed.
  void dumpThreads();
  bool reap(bool block);

  ServerOptions options_;
  std::string error_;
  pid_t pid_ = -1;
  int display_ = -1;
  int status_ = -1;
  bool exited_ = false;
  bool killed_ = false;
  DisplayClaim claim_;  // the display asked for, held while the server runs
  bool linked_ = false;
  ino_t linkInode_ = 0;  // the link this harness made
  int outputFd_ = -1;  // unlinked temporary file holding the server's output
};

// FindFreeDisplay (support/display_claim.h) is the display the harness would
// ask for when searching from `first`.

// Links "/tmp/.X11-unix/X<display>" to the server socket of the display, as
// start() does (for a server the test runs itself); false with *error set.
// *made is the inode of the link made, or 0 when none was: a link that
// scripts/with-server made for its claim on the display (before its server
// took it) already leads there, and stays its maker's.
// UnlinkClientSocket removes the link only if it is still the very link made
// (`made`, never 0) and still points there: a server on its way out has given
// up its number, and another test may have taken it and linked the same name
// to its own server.
bool LinkClientSocket(int display, std::string* error, ino_t* made);
void UnlinkClientSocket(int display, ino_t made);

// A client program run against a server on a thread of its own while the
// test makes happen what it should see; wait() gives its result, as soon as
// its output holds options.stopAfter (or at the time-out).
//
//   CommandOptions options;
//   options.stopAfter = {"EnterNotify event", "LeaveNotify event"};
//   BackgroundCommand xev(*server_, {"xev", "-id", Hex(w), "-event", "mouse"}, options);
//   ...                                    // wait for its selection, move the pointer
//   const CommandResult& r = xev.wait();   // r.stopped, r.out
//
// waitForOutput waits until what it has printed so far holds the parts, in
// order: for a test that must not act before the command has seen the last
// step (xprop -spy reads a property when it hears of a change).
class BackgroundCommand {
 public:
  BackgroundCommand(const ServerHarness& server, std::vector<std::string> argv, CommandOptions options = {});
  ~BackgroundCommand();  // waits for the command
  BackgroundCommand(const BackgroundCommand&) = delete;
  BackgroundCommand& operator=(const BackgroundCommand&) = delete;

  // False when the command ended, or the time-out passed, first.
  bool waitForOutput(const std::vector<std::string>& parts, int timeoutMs = 30000);
  const CommandResult& wait();
  // The standard output so far (with the standard error once it ended).
  std::string output();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string out_;   // the output so far, under mutex_
  bool ended_ = false;
  CommandResult result_;
  std::thread thread_;
};

// One server for the whole suite; it must stop cleanly at the end. A
// connection of the suite's own stays open throughout, so that the server
// does not reset when a test's last client leaves: a client of the next
// test that connected meanwhile would be closed by the reset.
class SharedServerSuite : public testing::Test {
 protected:
  static void SetUpTestSuite() { StartSharedServer({}); }
  static void TearDownTestSuite();
  // A suite whose server needs options of its own (the rootless mode, say)
  // calls this from a SetUpTestSuite of its own.
  static void StartSharedServer(ServerOptions options);

  static ServerHarness* server_;

 private:
  static RawClient* keeper_;
};

// One server for the whole suite and a raw client connected for each test,
// with the setup it was given and its first root.
class SharedServerTest : public SharedServerSuite {
 protected:
  void SetUp() override;

  // The answer to the request with this sequence number: its error code
  // (the error kept in lastError_), or Success once a later round trip came
  // back; -1 when the connection failed. Events on the way are kept.
  int ErrorOf(int seq);

  RawClient c_;
  SetupInfo setup_;
  uint32_t root_ = 0;
  std::vector<Packet> events_;
  Packet lastError_;
};

// A server of its own for each test, and raw clients connected to it.
class OwnServerTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Connects the client and completes its handshake (into *setup if given).
  void Connect(RawClient& c, SetupInfo* setup = nullptr);

  // Sends InternAtom for the name (creating it); returns the sequence number.
  static int InternAtom(RawClient& c, const std::string& name);
  // The atom of a name, by a round trip; 0 when there is no reply.
  static uint32_t AtomOf(RawClient& c, const std::string& name);

  ServerHarness server_;
};

}  // namespace hwtest
