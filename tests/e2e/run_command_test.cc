// File > Run Command as a person meets it, through the product's control
// port: the window runs a command in a bottle through the product's own
// launcher (with a recording stand-in of wine, in the folder HW_WINE_PATH
// names), the debug channels reach wine and its error output ends up in
// the log under the chosen name; a failing command shows the alert sheet
// with what it said; Open Shell hands the system the Terminal script for
// the bottle.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "application/applescript_evaluator.h"
#include "support/conn_harness.h"
#include "support/desktop_snapshot.h"
#include "support/server_harness.h"
#include "foundation/file_sandbox.h"

namespace hwtest {
namespace {

constexpr char kPreset[] = "single";

// Records how it was started into $FAKE_WINE_RECORD; a program named
// "fail" says so on both outputs and exits with 3, anything else writes a
// trace line to its error output and exits with 0.
constexpr char kFakeWine[] = R"sh(#!/bin/sh
{
  printf 'WINEDEBUG=%s\n' "$WINEDEBUG"
  printf 'HW_BOTTLE=%s\n' "$HW_BOTTLE"
  for a in "$@"; do printf 'arg %s\n' "$a"; done
} > "$FAKE_WINE_RECORD"
if [ "$1" = fail ]; then
  echo "fail's output"
  echo "it failed" >&2
  exit 3
fi
echo "trace:relay:call"  >&2
exit 0
)sh";

using test_support::ReadFile;

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

class RunCommandWindow : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RunCommand({"mkdir", "-p", bottles() + "/Office", wine(), logs()}).exitCode(), 0);
    std::ofstream(bottles() + "/.default_bottle") << "Office\n";
    std::ofstream(wine() + "/wine") << kFakeWine;
    ASSERT_EQ(chmod((wine() + "/wine").c_str(), 0755), 0);
  }

  // The product's own bottle folder in its home (the product names it to
  // the programs it starts).
  std::string bottles() const { return dir_.path() + "/Library/Application Support/Quillet Pro/Bottles"; }
  std::string wine() const { return dir_.path() + "/wine"; }
  std::string logs() const { return dir_.path() + "/logs"; }
  std::string record() const { return dir_.path() + "/record"; }
  std::string control() const { return ProductControlPort(dir_.path()); }
  std::vector<std::string> Ask(const std::vector<std::string>& fields) { return AskControlPort(control(), fields); }

  ServerOptions Options() const {
    ServerOptions options = ProductServerOptions(kPreset, dir_.path());
    options.env.push_back("HW_MANAGED_BOTTLE_PATH=");
    options.env.push_back("HW_WINE_PATH=" + wine());
    options.env.push_back("FAKE_WINE_RECORD=" + record());
    options.env.push_back("WINEDEBUG=");
    return options;
  }

  // The application knows the server has started (a safety limit).
  bool Started() { return AwaitProductServerStarted(control()); }
  // Waits (generously) for something the application does in its own time.
  static bool Eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 1200; i++) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  // The number of the window titled so, "" when there is none.
  std::string WindowNumbered(const std::string& title) {
    for (const std::string& line : Ask({"dump", "windows"}))
      if (line.find("title=\"" + title + "\"") != std::string::npos) return line.substr(0, line.find(' '));
    return "";
  }
  // The alerts' lines (the control port's answers show their tabs as
  // blanks).
  std::vector<std::string> Alerts() { return Ask({"dump", "alerts"}); }

  conn_test::TempDir dir_;
};

TEST_F(RunCommandWindow, RunsACommandInTheBottleWithALogShowsAFailureAndOpensAShell) {
  ServerHarness server(Options());
  ASSERT_TRUE(server.start()) << server.error() << server.serverOutput();
  ASSERT_TRUE(Started());

  Ask({"menu", "File", "Run Command\xE2\x80\xA6"});
  const std::string w = WindowNumbered("Run Command");
  ASSERT_NE(w, "") << "the window is up";
  const auto view = [&](std::vector<std::string> words) {
    words.insert(words.begin(), {"view", w});
    return Ask(words);
  };

  // A command with a log and debug channels: the options shown first.
  view({"type", "command", "notepad \"a b.txt\""});
  view({"click", "debugOptions"});
  view({"click", "keepLogFile"});
  view({"click", "channels", "0", "0"});  // +relay
  view({"click", "channels", "0", "1"});  // +seh
  view({"type", "extraLogOptions", " warn+all "});
  const std::string log = logs() + "/run.hwlog";
  Ask({"answer", "ok", log});
  view({"click", "run"});
  ASSERT_TRUE(Eventually([&] { return Exists(log) && !Exists(log + ".partial"); })) << "moved to its final name";
  EXPECT_TRUE(HasInOrder(ReadFile(log), {"trace:relay:call\n"})) << ReadFile(log);
  const std::string recorded = ReadFile(record());
  EXPECT_TRUE(HasInOrder(recorded, {"WINEDEBUG=+relay,+seh,warn+all\n", "HW_BOTTLE=Office\n", "arg notepad\n",
                                    "arg a b.txt\n"}))
      << recorded;
  std::vector<std::string> alerts = Alerts();
  ASSERT_EQ(alerts.size(), 1u) << "only the save panel";
  EXPECT_NE(alerts[0].find("save-panel sheet answered=OK Specify where to save the log file."), std::string::npos)
      << alerts[0];

  // A failing command, without the log: the alert sheet shows what it said.
  view({"click", "keepLogFile"});
  view({"type", "command", "fail now"});
  view({"click", "run"});
  ASSERT_TRUE(Eventually([&] { return Alerts().size() == 2; })) << server.serverOutput();
  alerts = Alerts();
  EXPECT_NE(alerts[1].find(" alert sheet "), std::string::npos) << alerts[1];
  EXPECT_TRUE(HasInOrder(alerts[1], {" Command results The command fail now returned 3. OK ",
                                     "Command output:\\nfail's output\\n\\n\\nCommand error text:\\nit failed\\n"}))
      << alerts[1];

  // Open Shell: the Terminal script for the bottle, with the exports.
  view({"click", "openShell"});
  const std::vector<std::string> scripts = Ask({"dump", "state", "applescript"});
  ASSERT_EQ(scripts.size(), 1u);
  std::vector<std::string> lines;
  {
    const std::string& s = scripts[0];
    std::string line;
    for (std::size_t i = 0; i < s.size(); i++) {
      if (s.compare(i, 2, "\\n") == 0) {
        lines.push_back(line);
        line.clear();
        i++;
      } else if (s.compare(i, 2, "\\\\") == 0 || s.compare(i, 2, "\\\"") == 0) {
        line += s[i + 1];
        i++;
      } else {
        line += s[i];
      }
    }
    lines.push_back(line);
  }
  ASSERT_GE(lines.size(), 10u) << scripts[0];
  const std::vector<std::string> head(lines.begin(), lines.begin() + 7);
  const std::vector<std::string> expectedHead{
      "tell app \"Terminal\"", "activate", "delay 0.1", "do script \"exec /bin/bash -l\"",
      "set theWindow to the front window",
      "set the custom title of theWindow to \"Quillet Pro Bottle \" & quote & \"Office\" & quote & \"\"",
      "delay 1.0"};
  EXPECT_EQ(head, expectedHead)
      << scripts[0];
  EXPECT_EQ(lines.back(), "end tell");
  std::vector<std::string> commands;
  for (std::size_t i = 7; i + 1 < lines.size(); i += 2) {
    const std::string& line = lines[i];
    const std::string head = "do script ", tail = " in theWindow";
    ASSERT_TRUE(line.rfind(head, 0) == 0 && line.size() > head.size() + tail.size()) << line;
    const std::optional<std::string> text =
        applescript::evaluate(line.substr(head.size(), line.size() - head.size() - tail.size()));
    ASSERT_TRUE(text) << line;
    commands.push_back(*text);
    if (i + 2 < lines.size()) {
      EXPECT_EQ(lines[i + 1], "delay 0.1");
    }
  }
  std::string shell = commands.back();
  std::replace(shell.begin(), shell.end(), '\r', '\n');
  EXPECT_TRUE(HasInOrder(shell, {"export HW_BOTTLE='Office'\nexport PATH=\"$PATH:\"'", "/quillet/bin'\ncd '" +
                                                                                            bottles() +
                                                                                            "/Office/drive_c'"}))
      << shell;
  commands.pop_back();
  EXPECT_NE(std::find(commands.begin(), commands.end(), "export 'HW_BOTTLE_PATH'='" + bottles() + "'"),
            commands.end());
  EXPECT_NE(std::find(commands.begin(), commands.end(), "export 'HW_WINE_PATH'='" + wine() + "'"), commands.end());
  for (const std::string& c : commands)
    for (const char* excluded : {"'HOME'=", "'PATH'=", "'PWD'=", "'SHLVL'=", "'_'="})
      EXPECT_EQ(c.find(std::string("export ") + excluded), std::string::npos) << c;

  Ask({"quit"});
  ASSERT_TRUE(Eventually([&] { return !server.running(); })) << server.serverOutput();
  EXPECT_EQ(server.stop(), 0) << server.serverOutput();
}

}  // namespace
}  // namespace hwtest
