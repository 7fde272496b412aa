// The product's bin/wine front, run as the application runs it (an argument
// vector): a Windows working folder becomes the bottle's own folder before
// wine starts, whatever the drive letter's case and the separators, and a
// ".." that would climb out of the drive is refused before wine runs;
// --wait-children waits for the bottle's wineserver after wine and keeps
// wine's status; a launch that asks for a report gets one on its socket.
#include <gtest/gtest.h>

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/file_sandbox.h"
#include "support/server_harness.h"

namespace {

using test_support::ReadFile;

// Records where and how it ran into $FAKE_WINE_RECORD, and exits with
// $FAKE_WINE_STATUS; the fake wineserver beside it records its arguments
// there too.
constexpr char kFakeWine[] = R"sh(#!/bin/sh
{
  printf 'cwd %s\n' "$(pwd -P)"
  printf 'prefix %s\n' "${WINEPREFIX-}"
  for a in "$@"; do printf 'arg %s\n' "$a"; done
  [ -z "${FAKE_WINE_NOTE_NOTIFY-}" ] || printf 'notify %s\n' "${HW_LAUNCH_NOTIFY_SOCKET-unset}"
} >> "$FAKE_WINE_RECORD"
exit "${FAKE_WINE_STATUS:-0}"
)sh";
constexpr char kFakeWineserver[] = R"sh(#!/bin/sh
printf 'wineserver %s\n' "$*" >> "$FAKE_WINE_RECORD"
)sh";

class WineFront : public testing::Test {
 protected:
  void SetUp() override {
    sandbox_.makeFolder("bin");
    sandbox_.makeFile("bin/wine", kFakeWine, 0755);
    sandbox_.makeFolder("bottles");
    sandbox_.makeFile("bottles/.default_bottle", "Office\n");
    for (const char* folder : {"Office", "Office/drive_c", "Office/drive_c/Program Files",
                               "Office/drive_c/Program Files/Marbrook", "Office/drive_c/Program Files/Marbrook/Quillet5",
                               "Office/drive_c/Games", "Office/dosdevices", "Office/dosdevices/d:", "elsewhere"})
      sandbox_.makeFolder(std::string("bottles/") + folder);
  }

  hwtest::CommandResult Run(std::vector<std::string> args, std::vector<std::string> env = {}) const {
    args.insert(args.begin(), HW_SOURCE_DIR "/application/bundle/Contents/SharedSupport/quillet/bin/wine");
    hwtest::CommandOptions options;
    options.env = {"HW_BOTTLE_PATH=" + sandbox_.path("bottles"), "HW_WINE_PATH=" + sandbox_.path("bin"),
                   "FAKE_WINE_RECORD=" + record(), "WINEPREFIX="};
    options.env.insert(options.env.end(), env.begin(), env.end());
    return hwtest::RunCommand(args, options);
  }
  std::string record() const { return sandbox_.path("record"); }
  std::vector<std::string> Recorded() const {
    std::vector<std::string> lines;
    if (!test_support::FileSandbox::exists(record())) return lines;
    std::istringstream in(ReadFile(record()));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The folder as the fake wine's `pwd -P` shows it.
  std::string Real(const std::string& relative) const {
    char resolved[PATH_MAX];
    return ::realpath(sandbox_.path(relative).c_str(), resolved) ? resolved : "";
  }

  test_support::FileSandbox sandbox_;
};

TEST_F(WineFront, AWindowsWorkingFolderIsTheBottlesOwnFolder) {
  struct Case {
    std::string workdir;
    std::string folder;  // under the sandbox
  };
  const std::vector<Case> cases = {
      {"C:/Program Files/Marbrook/Quillet5/", "bottles/Office/drive_c/Program Files/Marbrook/Quillet5"},
      {"c:\\Program Files\\Marbrook", "bottles/Office/drive_c/Program Files/Marbrook"},
      {"C:\\Program Files/Marbrook\\Quillet5", "bottles/Office/drive_c/Program Files/Marbrook/Quillet5"},
      {"C:", "bottles/Office/drive_c"},
      {"c:/", "bottles/Office/drive_c"},
      {"C:/Program Files/../Games/./", "bottles/Office/drive_c/Games"},
      {"C://Games", "bottles/Office/drive_c/Games"},
      {"d:\\", "bottles/Office/dosdevices/d:"},
      {sandbox_.path("bottles/elsewhere"), "bottles/elsewhere"},  // a folder of this machine, as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.workdir);
    ::unlink(record().c_str());
    const hwtest::CommandResult r = Run({"--bottle", "default", "--workdir", c.workdir, "Quillet.exe", "-x"});
    EXPECT_EQ(r.exitCode(), 0) << r.describe() << r.err;
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"cwd " + Real(c.folder),
                                                   "prefix " + sandbox_.path("bottles/Office"), "arg Quillet.exe",
                                                   "arg -x"}));
  }
}

TEST_F(WineFront, AFolderOutsideTheDriveOrMissingIsRefusedBeforeWineRuns) {
  struct Case {
    std::string workdir;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"C:/..", "wine: C:/..: outside the bottle"},
      {"c:\\Games\\..\\..\\users", "wine: c:\\Games\\..\\..\\users: outside the bottle"},
      {"C:/Games/../../drive_c/Games", "wine: C:/Games/../../drive_c/Games: outside the bottle"},
      {"C:/Missing", "wine: C:/Missing: No such file or directory"},
      {"E:/", "wine: E:/: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.workdir);
    const hwtest::CommandResult r = Run({"--bottle", "default", "--workdir", c.workdir, "Quillet.exe"});
    EXPECT_EQ(r.exitCode(), 1) << r.describe();
    EXPECT_EQ(r.err, c.message + "\n");
    EXPECT_TRUE(Recorded().empty()) << "wine never ran";
  }
  EXPECT_EQ(Run({"--workdir"}).exitCode(), 2) << "a usage error";
}

TEST_F(WineFront, WaitingForTheChildrenAsksTheBottlesWineserverAfterWineAndKeepsWinesStatus) {
  sandbox_.makeFile("bin/wineserver", kFakeWineserver, 0755);
  hwtest::CommandResult r = Run({"--bottle", "default", "--wait-children", "Quillet.exe"}, {"FAKE_WINE_STATUS=3"});
  EXPECT_EQ(r.exitCode(), 3) << r.describe();
  std::vector<std::string> lines = Recorded();
  ASSERT_EQ(lines.size(), 4u) << testing::PrintToString(lines);
  EXPECT_EQ(lines[2], "arg Quillet.exe") << "--wait-children is the front's own";
  EXPECT_EQ(lines[3], "wineserver -w");

  ::unlink(record().c_str());
  r = Run({"--bottle", "default", "Quillet.exe"}, {"FAKE_WINE_STATUS=4"});
  EXPECT_EQ(r.exitCode(), 4);
  lines = Recorded();
  ASSERT_EQ(lines.size(), 3u) << "without it, no wait: " << testing::PrintToString(lines);
}

// A launch with HW_LAUNCH_NOTIFY_SOCKET is reported there, as the
// product's launcher reports its own: with no display, as soon as wine
// runs; -n asks for none. Wine never sees the variable. The front runs from
// a copy beside the built hwstart, as it lies in the bundle.
TEST_F(WineFront, ALaunchThatAsksForAReportGetsItOnItsSocket) {
  sandbox_.makeFile("bin/wineserver", kFakeWineserver, 0755);
  sandbox_.makeFolder("front");
  ASSERT_EQ(::symlink(HW_BINARY_DIR "/hwstart", sandbox_.path("front/hwstart").c_str()), 0);
  sandbox_.makeFile("front/wine",
                    ReadFile(HW_SOURCE_DIR "/application/bundle/Contents/SharedSupport/quillet/bin/wine"), 0755);

  struct Case {
    std::vector<std::string> args;
    bool reported;
  };
  const Case cases[] = {
      {{"--bottle", "default", "Quillet.exe"}, true},
      {{"--bottle", "default", "--wait-children", "--workdir", "C:/Program Files/Marbrook/Quillet5/", "Quillet.exe"},
       true},
      {{"--bottle", "default", "--wl-app", "sendwndcmd", "-n", "-e", "explorer;winewrapper"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ::unlink(record().c_str());
    const std::string path = sandbox_.path("notify");
    ::unlink(path.c_str());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);

    std::vector<std::string> args = c.args;
    args.insert(args.begin(), sandbox_.path("front/wine"));
    hwtest::CommandOptions options;
    options.env = {"HW_BOTTLE_PATH=" + sandbox_.path("bottles"), "HW_WINE_PATH=" + sandbox_.path("bin"),
                   "FAKE_WINE_RECORD=" + record(), "FAKE_WINE_NOTE_NOTIFY=1", "WINEPREFIX=", "DISPLAY=",
                   "HW_LAUNCH_NOTIFY_SOCKET=" + path};
    const hwtest::CommandResult r = hwtest::RunCommand(args, options);
    EXPECT_EQ(r.exitCode(), 0) << r.describe() << r.err;
    EXPECT_TRUE(hwtest::HasInOrder(ReadFile(record()), {"notify unset\n"})) << ReadFile(record());

    // A safety limit, not a timing: the report comes from a process of its
    // own, which may still be on its way when the front has ended.
    pollfd ready{listener, POLLIN, 0};
    const int waited = ::poll(&ready, 1, c.reported ? 30000 : 0);
    EXPECT_EQ(waited == 1, c.reported);
    if (waited == 1) {
      const int connection = ::accept(listener, nullptr, nullptr);
      ASSERT_GE(connection, 0);
      std::uint32_t word = 0;
      EXPECT_EQ(::recv(connection, &word, sizeof word, MSG_WAITALL), static_cast<ssize_t>(sizeof word));
      EXPECT_EQ(word, 289u) << "the launcher's word";
      ::close(connection);
    }
    ::close(listener);
  }
}

}  // namespace
