// The product's launcher end to end: the built program, in bottle folders
// of the test's own, running a recording stand-in of wine (a script the
// test writes into the folder HW_WINE_PATH names).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/file_sandbox.h"
#include "support/processes.h"
#include "support/server_harness.h"

extern char** environ;

namespace {

using hwtest::CommandOptions;
using hwtest::CommandResult;
using test_support::FileSandbox;

// Answers questions to the registry as a bottle would in which documents
// of every type belong to the class FAKE_WINE_CLASS (none when empty),
// noting them in $FAKE_WINE_RECORD.reg. Otherwise records what it was
// started with into $FAKE_WINE_RECORD, then does what the test asks: says FAKE_WINE_SAYS on its error output, leaves a
// process behind that holds its output (its pid into FAKE_WINE_LEAVE), waits for a line on the fifo FAKE_WINE_WINDOW
// and becomes an X program whose instance name is the program's file name, exits with FAKE_WINE_STATUS.
constexpr char kFakeWine[] = R"sh(#!/bin/sh
if [ "$1" = reg ]; then
  printf '%s\n' "$*" >> "$FAKE_WINE_RECORD.reg"
  case "$3" in
    *'\shell') [ -n "$FAKE_WINE_CLASS" ] && [ "$3" = "HKEY_CLASSES_ROOT\\$FAKE_WINE_CLASS\\shell" ] && exit 0
                exit 1 ;;
  esac
  [ -n "$FAKE_WINE_CLASS" ] || exit 1
  printf '\r\n%s\r\n    (Default)    REG_SZ    %s\r\n\r\n' "$3" "$FAKE_WINE_CLASS"
  exit 0
fi
{
  printf 'cwd %s\n' "$(pwd)"
  printf 'WINEPREFIX=%s\n' "$WINEPREFIX"
  printf 'WINEDEBUG=%s\n' "$WINEDEBUG"
  printf 'HW_BOTTLE=%s\n' "$HW_BOTTLE"
  printf 'notify %s\n' "${HW_LAUNCH_NOTIFY_SOCKET-unset}"
  for a in "$@"; do printf 'arg %s\n' "$a"; done
} > "$FAKE_WINE_RECORD.partial"
mv "$FAKE_WINE_RECORD.partial" "$FAKE_WINE_RECORD"
[ -n "$FAKE_WINE_SAYS" ] && printf '%s\n' "$FAKE_WINE_SAYS" >&2
echo "wine's output"
if [ -n "$FAKE_WINE_LEAVE" ]; then
  sleep 120 &
  echo $! > "$FAKE_WINE_LEAVE"
fi
if [ -n "$FAKE_WINE_WINDOW" ]; then
  echo $$ > "$FAKE_WINE_WINDOW.pid"
  read line < "$FAKE_WINE_WINDOW"
  exec xlogo -name "${1##*/}"
fi
exit ${FAKE_WINE_STATUS:-0}
)sh";


using test_support::ReadFile;

// A listening socket standing in for the application's launch-notify one.
class NotifySocket {
 public:
  explicit NotifySocket(std::string path) : path_(std::move(path)) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    EXPECT_EQ(listen(fd_, 5), 0);
  }
  ~NotifySocket() { close(fd_); }
  const std::string& path() const { return path_; }

  // The bytes of the first connection within the time (a safety limit);
  // "none" when nobody connected.
  std::string Take(int milliseconds) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, milliseconds) != 1) return "none";
    const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    std::string bytes;
    char buffer[16];
    for (ssize_t n; (n = read(c, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
    close(c);
    return bytes;
  }
  static std::string Word289() {
    const uint32_t word = 289;
    return std::string(reinterpret_cast<const char*>(&word), sizeof word);
  }

 private:
  std::string path_;
  int fd_ = -1;
};

class Launcher : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox_.makeFolder("wine");
    sandbox_.makeFile("wine/wine", kFakeWine, 0755);
    sandbox_.makeFolder("bottles");
    sandbox_.makeFolder("bottles/Office");
    sandbox_.makeFolder("programs");
    program_ = sandbox_.makeFile("programs/it's a $(program).EXE");
    document_ = sandbox_.makeFile("programs/notes & plans.txt");
  }

  CommandOptions Options(std::vector<std::string> env = {}) const {
    CommandOptions options;
    options.timeoutMs = 60000;
    options.env = {"HW_BOTTLE_PATH=" + bottles_,
                   "HW_MANAGED_BOTTLE_PATH=",
                   "HW_WINE_PATH=" + sandbox_.path("wine"),
                   "FAKE_WINE_RECORD=" + record_,
                   "FAKE_WINE_CLASS=txtfile",
                   "DISPLAY=",
                   "HW_LAUNCH_NOTIFY_SOCKET=",
                   "WINEDEBUG="};
    // Later entries win over the defaults above.
    for (std::string& e : env) {
      const std::string name = e.substr(0, e.find('='));
      std::erase_if(options.env, [&](const std::string& d) { return d.rfind(name + "=", 0) == 0; });
      options.env.push_back(std::move(e));
    }
    return options;
  }
  CommandResult Run(std::vector<std::string> args, std::vector<std::string> env = {}) const {
    args.insert(args.begin(), Hwstart());
    return hwtest::RunCommand(args, Options(std::move(env)));
  }
  static std::string Hwstart() { return std::string(HW_BINARY_DIR) + "/hwstart"; }

  // What the stand-in of wine was started with: its lines, or none.
  std::vector<std::string> Recorded() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(record_));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::vector<std::string> RecordedArgs() const {
    std::vector<std::string> args;
    for (const std::string& line : Recorded())
      if (line.rfind("arg ", 0) == 0) args.push_back(line.substr(4));
    return args;
  }
  std::string RecordedValue(const std::string& key) const {
    for (const std::string& line : Recorded())
      if (line.rfind(key, 0) == 0) return line.substr(key.size());
    return "(not recorded)";
  }

  FileSandbox sandbox_;
  std::string bottles_ = sandbox_.path("bottles");
  std::string record_ = sandbox_.path("record");
  std::string program_, document_;
};

TEST_F(Launcher, ArgumentErrorsAreUsageErrorsAndRunNothing) {
  const std::vector<std::vector<std::string>> cases{{},
                                                    {"--bottle"},
                                                    {"--untrusted"},
                                                    {"--untrusted", "a", "b"},
                                                    {"--frobnicate", "x"},
                                                    {"--"},
                                                    {"--bottle", "Office"},
                                                    {"--bottle", "Office", "--workdir"},
                                                    {"--debugmsg"},
                                                    {"--bottle", "Office", "--", ""}};
  for (const std::vector<std::string>& args : cases) {
    std::string shown;
    for (const std::string& a : args) shown += " [" + a + "]";
    const CommandResult r = Run(args);
    EXPECT_EQ(r.exitCode(), 2) << shown << " " << r.describe();
    EXPECT_NE(r.err.find("usage: hwstart"), std::string::npos) << shown << r.err;
  }
  EXPECT_TRUE(Recorded().empty());
}

// The two failures the application knows by their words, each one line of
// the error output; wine never runs.
TEST_F(Launcher, AMissingBottleOrFileIsNoSuchFileOrDirectory) {
  sandbox_.makeFolder("outside");
  sandbox_.makeFolder("bottles/.games");
  struct Case {
    std::vector<std::string> args;
    std::string record;  // the content of .default_bottle, or none
    std::string line;
  };
  const std::vector<Case> cases{
      {{"--bottle", "Nobody", "--untrusted", program_}, "", "hwstart: bottle Nobody: No such file or directory\n"},
      {{"--untrusted", program_}, "", "hwstart: bottle default: No such file or directory\n"},
      {{"--bottle", "default", "--untrusted", program_}, "Gone\n", "hwstart: bottle Gone: No such file or directory\n"},
      // Names that would be paths name no bottle.
      {{"--bottle", "../outside", "--untrusted", program_},
       "",
       "hwstart: bottle ../outside: No such file or directory\n"},
      {{"--bottle", ".games", "--untrusted", program_}, "", "hwstart: bottle .games: No such file or directory\n"},
      {{"--untrusted", program_}, "../outside\n", "hwstart: bottle default: No such file or directory\n"},
      {{"--bottle", "Office", "--untrusted", "/nonexistent/setup.exe"},
       "",
       "hwstart: /nonexistent/setup.exe: No such file or directory\n"},
      {{"--bottle", "Office", "--", sandbox_.path("gone.txt"), "x"},
       "",
       "hwstart: " + sandbox_.path("gone.txt") + ": No such file or directory\n"},
      {{"--bottle", "Office", "--workdir", "/nonexistent", "--", "notepad"},
       "",
       "hwstart: /nonexistent: No such file or directory\n"},
  };
  const std::string defaultRecord = bottles_ + "/.default_bottle";
  for (const Case& c : cases) {
    unlink(defaultRecord.c_str());
    if (!c.record.empty()) std::ofstream(defaultRecord) << c.record;
    const CommandResult r = Run(c.args);
    EXPECT_EQ(r.exitCode(), 1) << c.line << r.describe();
    EXPECT_EQ(r.err, c.line);
  }
  EXPECT_TRUE(Recorded().empty());
}

TEST_F(Launcher, WithoutWineItSaysSoInOneLine) {
  sandbox_.makeFolder("empty");
  sandbox_.makeFolder("not-executable");
  sandbox_.makeFile("not-executable/wine", kFakeWine, 0644);
  for (const std::string& folder :
       {sandbox_.path("missing"), sandbox_.path("empty"), sandbox_.path("not-executable")}) {
    const CommandResult r = Run({"--bottle", "Office", "--untrusted", program_}, {"HW_WINE_PATH=" + folder});
    EXPECT_EQ(r.exitCode(), 1) << folder << " " << r.describe();
    EXPECT_EQ(r.err, "hwstart: wine is not installed\n") << folder;
  }
}

// What reaches wine: one argument vector, with the file as one argument
// however it is named, in the bottle's prefix.
TEST_F(Launcher, WineGetsTheFileAsOneArgumentInTheBottlesPrefix) {
  const std::string folder = sandbox_.path("programs");
  const std::string installer = sandbox_.makeFile("programs/Setup.MSI");
  const std::string dashed = sandbox_.makeFile("programs/-v.exe");
  const std::string work = sandbox_.makeFolder("work");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> wine;
    std::string cwd;  // "" when it is hwstart's own
  };
  const std::vector<Case> cases{
      {{"--bottle", "Office", "--untrusted", program_}, {program_}, folder},
      {{"--bottle", "Office", "--untrusted", document_}, {"start", "/wait", "/unix", document_}, folder},
      {{"--bottle", "Office", "--untrusted", folder}, {"start", "/wait", "/unix", folder}, sandbox_.root()},
      {{"--bottle", "Office", "--", installer, "/q", "it's"}, {installer, "/q", "it's"}, folder},
      {{"--bottle", "Office", "--", document_, "--print"}, {"start", "/wait", "/unix", document_, "--print"}, folder},
      {{"--bottle", "Office", "--", "notepad", "a b", "$HOME"}, {"notepad", "a b", "$HOME"}, ""},
      {{"--bottle", "Office", "--", "C:\\Program Files\\App\\app.exe"}, {"C:\\Program Files\\App\\app.exe"}, ""},
      {{"--bottle", "Office", "--", "https://example.com/?q=a&b='c'"}, {"start", "https://example.com/?q=a&b='c'"}, ""},
      {{"--bottle", "Office", "--workdir", work, "--", program_, "x"}, {program_, "x"}, work},
      {{"--bottle", "Office", "--untrusted", "--version"}, {}, ""},  // no such file here
      // A file named like an option is passed as a path, never as one.
      {{"--bottle", "Office", "--", "-v.exe"}, {dashed}, folder},
  };
  for (const Case& c : cases) {
    unlink(record_.c_str());
    std::vector<std::string> argv{"sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", folder, Hwstart()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const CommandResult r = hwtest::RunCommand(argv, Options());
    const std::string what = c.args.back();
    if (c.wine.empty()) {
      EXPECT_EQ(r.exitCode(), 1) << what;
      EXPECT_TRUE(Recorded().empty()) << what;
      continue;
    }
    EXPECT_EQ(r.exitCode(), 0) << what << " " << r.describe() << r.err;
    EXPECT_EQ(RecordedArgs(), c.wine) << what;
    EXPECT_EQ(RecordedValue("WINEPREFIX="), bottles_ + "/Office") << what;
    EXPECT_EQ(RecordedValue("HW_BOTTLE="), "Office") << what;
    EXPECT_EQ(RecordedValue("cwd "), c.cwd.empty() ? folder : c.cwd) << what;
  }
}

TEST_F(Launcher, TheDefaultBottleIsTheOneItsRecordNamesAndManagedAndGamesBottlesAreFound) {
  sandbox_.makeFolder("bottles/Games Box");
  sandbox_.makeFolder("bottles/.games");
  sandbox_.makeFolder("bottles/.games/Chess");
  sandbox_.makeFolder("bottles/.games/Office");
  sandbox_.makeFolder("managed");
  sandbox_.makeFolder("managed/Work");
  sandbox_.makeFile("bottles/.default_bottle", "Games Box\n");
  const std::vector<std::string> managed{"HW_MANAGED_BOTTLE_PATH=" + sandbox_.path("nowhere") + ":" +
                                         sandbox_.path("managed")};
  struct Case {
    std::vector<std::string> bottle;
    std::string prefix;
  };
  const std::vector<Case> cases{
      {{}, bottles_ + "/Games Box"},
      {{"--bottle", "default"}, bottles_ + "/Games Box"},
      {{"--bottle", "Office"}, bottles_ + "/Office"},  // the ordinary one before the games bottle
      {{"--bottle", "Chess"}, bottles_ + "/.games/Chess"},
      {{"--bottle", "Work"}, sandbox_.path("managed") + "/Work"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.bottle;
    args.insert(args.end(), {"--untrusted", program_});
    const CommandResult r = Run(args, managed);
    EXPECT_EQ(r.exitCode(), 0) << c.prefix << " " << r.err;
    EXPECT_EQ(RecordedValue("WINEPREFIX="), c.prefix);
  }
  // Without HW_BOTTLE_PATH the bottles are the product's in the home folder.
  const std::string home = sandbox_.path("home");
  const std::string product = home + "/Library/Application Support/Quillet Pro/Bottles";
  ASSERT_EQ(hwtest::RunCommand({"mkdir", "-p", product + "/Home Bottle"}).exitCode(), 0);
  const CommandResult r =
      Run({"--bottle", "Home Bottle", "--untrusted", program_}, {"HW_BOTTLE_PATH=", "HOME=" + home});
  EXPECT_EQ(r.exitCode(), 0) << r.err;
  EXPECT_EQ(RecordedValue("WINEPREFIX="), product + "/Home Bottle");
}

TEST_F(Launcher, DebugChannelsAreWinesAndTheLogTakesWinesErrorOutput) {
  ASSERT_EQ(Run({"--bottle", "Office", "--untrusted", program_}).exitCode(), 0);
  EXPECT_EQ(RecordedValue("WINEDEBUG="), "-all") << "quiet unless asked";

  const std::string log = sandbox_.path("run.hwlog.partial");
  const CommandResult r = Run({"--bottle", "Office", "--hw-log", log, "--debugmsg", "+relay,+seh", "--", program_},
                              {"FAKE_WINE_SAYS=trace:relay:call"});
  EXPECT_EQ(r.exitCode(), 0) << r.err;
  EXPECT_EQ(RecordedValue("WINEDEBUG="), "+relay,+seh");
  EXPECT_EQ(r.out, "wine's output\n") << "the program's output still reaches hwstart's";
  EXPECT_EQ(r.err, "") << "the log takes wine's error output";
  const std::string written = ReadFile(log);
  EXPECT_TRUE(hwtest::HasInOrder(written, {"hwstart: bottle Office", program_, "\n", "trace:relay:call\n"})) << written;

  // A log path that is a link is not followed.
  const std::string victim = sandbox_.makeFile("victim", "keep");
  sandbox_.makeLink("link.hwlog", victim);
  const CommandResult linked = Run({"--bottle", "Office", "--hw-log", sandbox_.path("link.hwlog"), "--", program_});
  EXPECT_EQ(linked.exitCode(), 1);
  EXPECT_EQ(ReadFile(victim), "keep");
}

// Wine's exit status is hwstart's, its output passes through, and its own
// words for the two known failures become the launcher's.
TEST_F(Launcher, WinesStatusAndOutputPassThroughAndItsFailuresBecomeTheKnownErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
    int status;
    std::string line;  // the launcher's own line, "" for none
  };
  // Wine's shell would show a dialog of its own for a document no program
  // is associated with: the bottle's registry is asked first, and wine
  // never opens it.
  const std::string bare = sandbox_.makeFile("programs/README");
  for (const std::string& document : {document_, bare}) {
    unlink(record_.c_str());
    const CommandResult r = Run({"--bottle", "Office", "--untrusted", document}, {"FAKE_WINE_CLASS="});
    EXPECT_EQ(r.exitCode(), 1) << document;
    EXPECT_EQ(r.err, "hwstart: " + document + ": no program is associated with it (error 31)\n");
    EXPECT_TRUE(Recorded().empty()) << document;
  }
  EXPECT_EQ(ReadFile(record_ + ".reg"), "reg query HKEY_CLASSES_ROOT\\.txt /ve\n")
      << "a file without a type: nothing to ask";
  unlink((record_ + ".reg").c_str());
  ASSERT_EQ(Run({"--bottle", "Office", "--untrusted", document_}).exitCode(), 0);
  EXPECT_EQ(ReadFile(record_ + ".reg"),
            "reg query HKEY_CLASSES_ROOT\\.txt /ve\nreg query HKEY_CLASSES_ROOT\\txtfile\\shell\n")
      << "the type's class, and its verbs";

  const std::string start =
      "Application could not be started, or no application associated with the specified file.\n"
      "ShellExecuteEx failed: ";
  const std::vector<Case> cases{
      {{"--", program_}, "", 7, ""},
      {{"--", "C:\\Apps\\gone.exe"},
       "wine: failed to open \"C:\\\\Apps\\\\gone.exe\": c0000135",
       53,
       "hwstart: C:\\Apps\\gone.exe: No such file or directory\n"},
      {{"--", "gone"}, start + "File not found.", 1, "hwstart: gone: No such file or directory\n"},
      {{"--untrusted", document_},
       start + "Invalid window handle.",
       1,
       "hwstart: " + document_ + ": no program is associated with it (error 31)\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--bottle", "Office"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CommandResult r = Run(args, {"FAKE_WINE_SAYS=" + c.says, "FAKE_WINE_STATUS=" + std::to_string(c.status)});
    EXPECT_EQ(r.exitCode(), c.status) << c.says;
    EXPECT_EQ(r.out, "wine's output\n");
    EXPECT_EQ(r.err, (c.says.empty() ? "" : c.says + "\n") + c.line);
  }
}

// The application reads hwstart's output to its end and learns the
// outcome there: it ends with wine, though a process wine left behind (as
// its server does) still holds wine's output.
TEST_F(Launcher, ItsOutputEndsWithWineThoughWhatWineLeftBehindStillHoldsWines) {
  const std::string left = sandbox_.path("left");
  std::vector<std::string> env = hwtest::MergedEnvironment(Options({"FAKE_WINE_LEAVE=" + left}).env);
  std::vector<std::string> argv{Hwstart(), "--bottle", "Office", "--untrusted", program_};
  int out[2], err[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> argp = hwtest::Pointers(argv), envp = hwtest::Pointers(env);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  std::string got[2];
  bool open[2] = {true, true};
  const int fds[2] = {out[0], err[0]};
  while (open[0] || open[1]) {
    pollfd p[2] = {{open[0] ? fds[0] : -1, POLLIN, 0}, {open[1] ? fds[1] : -1, POLLIN, 0}};
    ASSERT_GT(poll(p, 2, 60000), 0) << "hwstart's output did not end; so far: " << got[0] << got[1];
    for (int i = 0; i < 2; i++) {
      if (!p[i].revents) continue;
      char buffer[256];
      const ssize_t n = read(fds[i], buffer, sizeof buffer);
      if (n <= 0)
        open[i] = false;
      else
        got[i].append(buffer, static_cast<size_t>(n));
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(out[0]);
  close(err[0]);
  EXPECT_EQ(got[0], "wine's output\n");
  const pid_t leftover = static_cast<pid_t>(std::atoi(ReadFile(left).c_str()));
  ASSERT_GT(leftover, 0);
  EXPECT_FALSE(hwtest::IsZombieOrGone(leftover)) << "what wine left behind still runs";
  kill(leftover, SIGKILL);
}

TEST_F(Launcher, WithoutADisplayItReportsOnceWineRunsAndOnlyItReports) {
  NotifySocket notify(sandbox_.path("notify"));
  const CommandResult r =
      Run({"--bottle", "Office", "--untrusted", program_}, {"HW_LAUNCH_NOTIFY_SOCKET=" + notify.path()});
  EXPECT_EQ(r.exitCode(), 0) << r.err;
  EXPECT_EQ(notify.Take(0), NotifySocket::Word289()) << "the word 289 in the machine's byte order";
  EXPECT_EQ(RecordedValue("notify "), "unset") << "the program itself is not asked to report";

  // A URL opens elsewhere: nothing to report.
  EXPECT_EQ(Run({"--bottle", "Office", "--", "https://example.com/"}, {"HW_LAUNCH_NOTIFY_SOCKET=" + notify.path()})
                .exitCode(),
            0);
  EXPECT_EQ(notify.Take(0), "none");
  // A socket that is gone is no failure of the launch.
  EXPECT_EQ(
      Run({"--bottle", "Office", "--", program_}, {"HW_LAUNCH_NOTIFY_SOCKET=" + sandbox_.path("gone")}).exitCode(), 0);
}

// With a display, the launch is reported when the program maps its first
// top-level window, not before; a program that ends first reports nothing.
// Stopping hwstart stops the program.
TEST_F(Launcher, WithADisplayItReportsWhenTheProgramMapsItsFirstWindow) {
  hwtest::ServerHarness server;
  ASSERT_TRUE(server.start()) << server.error();
  NotifySocket notify(sandbox_.path("notify"));
  const std::string display = "DISPLAY=" + server.displayName();
  const std::string socket = "HW_LAUNCH_NOTIFY_SOCKET=" + notify.path();

  const CommandResult ended = Run({"--bottle", "Office", "--", program_}, {display, socket});
  EXPECT_EQ(ended.exitCode(), 0) << ended.err;
  EXPECT_EQ(notify.Take(0), "none") << "the program ended without a window";

  const std::string fifo = sandbox_.path("window");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  CommandOptions options = Options({display, socket, "FAKE_WINE_WINDOW=" + fifo});
  hwtest::BackgroundCommand hwstart(server,
                                    {"sh", "-c", "echo $$ > \"$0\" && exec \"$@\"", sandbox_.path("hwstart.pid"),
                                     Hwstart(), "--bottle", "Office", "--untrusted", program_},
                                    options);
  // The program runs (it waits on the fifo) and has no window yet.
  int fd = -1;
  for (int i = 0; i < 2400 && fd < 0; i++) {  // a safety limit of 60 s
    fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) usleep(25000);
  }
  ASSERT_GE(fd, 0) << "the program did not start";
  EXPECT_EQ(notify.Take(0), "none") << "reported before the program had a window";
  ASSERT_EQ(write(fd, "go\n", 3), 3);
  close(fd);
  EXPECT_EQ(notify.Take(60000), NotifySocket::Word289());
  const CommandResult shown = server.run({"xwininfo", "-name", "it's a $(program).EXE"});
  EXPECT_NE(shown.out.find("IsViewable"), std::string::npos) << "its window is mapped: " << shown.out << shown.err;

  const pid_t launcher = static_cast<pid_t>(std::atoi(ReadFile(sandbox_.path("hwstart.pid")).c_str()));
  ASSERT_GT(launcher, 0);
  kill(launcher, SIGTERM);
  const CommandResult& r = hwstart.wait();
  EXPECT_EQ(r.exitCode(), 128 + SIGTERM) << "the program was stopped with it: " << r.describe() << r.err;
  const pid_t program = static_cast<pid_t>(std::atoi(ReadFile(fifo + ".pid").c_str()));
  EXPECT_TRUE(hwtest::Gone(program));
}

}  // namespace
