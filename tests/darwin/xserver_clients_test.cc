// The front end's own clients: the login shell that runs the start-up
// script with the display, the files opened as clients through the user's
// shell, and what the script's end does to the application.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "os/os.h"
#include "programs/Xserver/hw/darwin/quartz/Preferences.h"
#include "tests/darwin/frontend_harness.h"

namespace {

hwtest::PrivateHome home;

// The front end with a start-up script of the test's own.
class ScriptedXServer : public hwtest::RecordingXServer {
 public:
  std::string startXClientsPath() const override { return script; }
  std::string script;
};

class ClientsTest : public hwtest::FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    scripted = platform::makeRef<ScriptedXServer>();
    platform::App().setDelegate(scripted.get());
    scripted->setClientOutputPath(dir_.path() + "/console");
    Preferences::setUseDefaultShell(false);
    Preferences::setShellString(Shell("bash"));
    Preferences::setAddToPath(false);
    display = const_cast<char*>("7");
  }
  void TearDown() override {
    platform::App().setDelegate(nullptr);
    scripted = nullptr;
    display = const_cast<char*>("0");
    FrontEndTest::TearDown();
  }

  // A stand-in for the user's shell under that name: it records the options
  // it was started with, then reads its commands as a plain shell would
  // (a real login shell would run this machine's profile first).
  std::string Shell(const std::string& name) {
    const std::string folder = dir_.path() + "/shells";
    mkdir(folder.c_str(), 0755);
    const std::string path = folder + "/" + name;
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << dir_.path() << "/shell-options'\nexec /bin/sh -s\n";
    chmod(path.c_str(), 0755);
    return path;
  }

  // A script that writes its arguments, one per line, then its working
  // folder and TERM, to `out`, and exits with `status`.
  std::string Script(const std::string& name, const std::string& out, int status = 0) {
    const std::string path = dir_.path() + "/" + name;
    std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << out
                        << "'\npwd >> '" << out << "'\nprintf '%s\\n' \"$TERM\" >> '" << out << "'\nexit " << status
                        << "\n";
    chmod(path.c_str(), 0755);
    return path;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Runs the main loop until the script has been reaped (a safety limit).
  bool Reaped() {
    const platform::TimePoint limit = platform::after(30);
    while (scripted->clientPID() != 0 && platform::Clock::now() < limit)
      platform::RunLoop::main().runMode(platform::kDefaultMode, platform::after(0.05));
    return scripted->clientPID() == 0;
  }

  conn_test::TempDir dir_;
  platform::Ref<ScriptedXServer> scripted;
};

TEST(MakeSafePath, QuotesOneWordForTheShell) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "''"},
      {"/Applications/X11.app", "'/Applications/X11.app'"},
      {"it's", "'it'\\''s'"},
      {"a b; rm -rf ~ $(x) `y`", "'a b; rm -rf ~ $(x) `y`'"},
      {"''", "''\\'''\\'''"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(XServer::makeSafePath(in), out) << in;
}

TEST_F(ClientsTest, TheLoginShellRunsTheScriptWithTheDisplayAndItsEndEndsTheApplication) {
  const std::string out = dir_.path() + "/args";
  scripted->script = Script("start it's", out, 3);
  // The path addition is text from the settings: one argument, never code.
  Preferences::setAddToPath(true);
  Preferences::setAddToPathString("/opt/x11/bin; touch '" + dir_.path() + "/pwned'");
  ASSERT_TRUE(scripted->startXClients());
  EXPECT_TRUE(scripted->isClientRunning());
  ASSERT_TRUE(Reaped());
  EXPECT_EQ(Read(out), ":7\n/opt/x11/bin; touch '" + dir_.path() + "/pwned'\n" + getpwuid(getuid())->pw_dir +
                           "\nunknown\n")
      << "the display, the path addition as one word, the user's home folder, TERM";
  EXPECT_NE(access((dir_.path() + "/pwned").c_str(), F_OK), 0) << "nothing of the setting ran";
  EXPECT_EQ(Read(dir_.path() + "/shell-options"), "-i\n") << "bash is asked to be interactive";
  EXPECT_EQ(logLines, (std::vector<std::string>{"X client process terminated with status 3."}));
  EXPECT_TRUE(platform::App().isTerminated()) << "the script's end is the application's";
}

TEST_F(ClientsTest, OnlyShellsThatTakeItAreAskedToBeInteractive) {
  for (const auto& [name, options] : {std::pair{"sh", "-i\n"}, std::pair{"zsh", "-i\n"}, std::pair{"tcsh", "\n"},
                                      std::pair{"csh", "\n"}, std::pair{"fish", "\n"}}) {
    SCOPED_TRACE(name);
    Preferences::setShellString(Shell(name));
    scripted->script = Script("start", dir_.path() + "/args");
    ASSERT_TRUE(scripted->startXClients());
    ASSERT_TRUE(Reaped());
    EXPECT_EQ(Read(dir_.path() + "/shell-options"), options);
  }
}

TEST_F(ClientsTest, NothingStartsWithoutAShellOrAScript) {
  Preferences::setShellString("/nonexistent/shell");
  scripted->script = Script("start", dir_.path() + "/args");
  EXPECT_FALSE(scripted->startXClients());
  Preferences::setShellString(Shell("bash"));
  scripted->script.clear();
  EXPECT_FALSE(scripted->startXClients());
  EXPECT_EQ(scripted->clientPID(), 0) << "no shell left waiting for a script";
  EXPECT_EQ(logLines, (std::vector<std::string>{"Shell /nonexistent/shell is not valid!",
                                                "Could not find startXClients in application bundle!"}));
}

TEST_F(ClientsTest, TheScriptsEndIsReportedAsItEnded) {
  struct Case {
    const char* name;
    int status;
    bool quitting;
    const char* logged;  // null: nothing
    bool terminates;
  };
  const Case cases[] = {
      {"a clean exit", W_EXITCODE(0, 0), false, nullptr, true},
      {"a failure", W_EXITCODE(2, 0), false, "X client process terminated with status 2.", true},
      {"status 1 while quitting is expected", W_EXITCODE(1, 0), true, nullptr, false},
      {"status 1 otherwise is not", W_EXITCODE(1, 0), false, "X client process terminated with status 1.", true},
      {"killed by a signal", SIGKILL, false, "X client process terminated abnormally.", true},
      {"killed while quitting", SIGKILL, true, "X client process terminated abnormally.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Application::resetSharedForTest();
    platform::App().setDelegate(scripted.get());
    logLines.clear();
    quartzServerQuitting = c.quitting ? 1 : 0;
    scripted->clientProcessDone(c.status);
    EXPECT_EQ(logLines, c.logged ? std::vector<std::string>{c.logged} : std::vector<std::string>{});
    EXPECT_EQ(platform::App().isTerminated(), c.terminates);
  }
  quartzServerQuitting = 0;
}

TEST_F(ClientsTest, ACleanUpGivesTheScriptItsTimeThenKillsItsGroup) {
  const std::string path = dir_.path() + "/linger";
  std::ofstream(path) << "#!/bin/sh\nsleep 60 &\nwait\n";
  chmod(path.c_str(), 0755);
  scripted->script = path;
  scripted->setClientGraceSeconds(0.2);
  ASSERT_TRUE(scripted->startXClients());
  const pid_t pid = scripted->clientPID();
  scripted->cleanupClient();
  EXPECT_EQ(scripted->clientPID(), 0);
  // What the script started went with it (once its new parent reaps it).
  bool gone = false;
  for (int i = 0; i < 600 && !gone; i++) {
    gone = kill(-pid, 0) != 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(gone) << "the whole group is gone";
  EXPECT_EQ(logLines, (std::vector<std::string>{"Waiting on client process...", "Killing client process..."}));
}

TEST_F(ClientsTest, AnOpenedFileRunsThroughTheUsersShellWithTheDisplay) {
  const std::string out = dir_.path() + "/opened";
  const std::string file = dir_.path() + "/an 'odd' client";
  std::ofstream(file) << "#!/bin/sh\nprintf '%s\\n' \"$DISPLAY\" \"$PATH\" > '" << out << "'\n";
  chmod(file.c_str(), 0755);
  setenv("SHELL", "/bin/sh", 1);
  const std::string searchPath = std::getenv("PATH");
  scripted->XServer::runClient(file);
  for (int i = 0; i < 600 && Read(out).empty(); i++)
    platform::RunLoop::main().runMode(platform::kDefaultMode, platform::after(0.05));
  EXPECT_EQ(Read(out), ":7\n" + searchPath + ":/usr/X11R6/bin\n");
}

}  // namespace
