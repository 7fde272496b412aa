// The Run Command window: the launcher's arguments for the window's
// settings, a run to its end through a recording stand-in of the launcher
// (its output collected, the failure alert, the log's temporary and final
// names), the debug options' part of the window, the panels, and Open
// Shell's Terminal script with the environment's exports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "applescript_evaluator.h"
#include "application/bottle_collection.h"
#include "application/run_command_controller.h"
#include "application/string_additions.h"
#include "bottle_fakes.h"
#include "foundation/file_sandbox.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/applescript.h"
#include "platform/appkit/application.h"
#include "platform/appkit/help.h"
#include "platform/appkit/nib.h"
#include "platform/foundation/defaults.h"
#include "platform/foundation/filemanager.h"
#include "platform/foundation/process.h"
#include "platform/vmac/desktop.h"
#include "python_fixture.h"

namespace hw {
namespace {

using bottle_fakes::FakeBottle;
using bottle_fakes::FakeClass;
using bottle_fakes::world;
using platform::Value;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Records its arguments one a line into $RC_RECORD, writes a line into the
// file --hw-log names, says $RC_OUT and $RC_ERR and exits with $RC_STATUS.
constexpr char kLauncher[] = R"sh(#!/bin/sh
for a in "$@"; do printf '%s\n' "$a"; done > "$RC_RECORD"
log=
while [ $# -gt 0 ]; do
  [ "$1" = --hw-log ] && log=$2
  [ "$1" = -- ] && break
  shift
done
[ -n "$log" ] && echo "trace:relay" > "$log"
printf '%s' "$RC_OUT"
printf '%s' "$RC_ERR" >&2
exit ${RC_STATUS:-0}
)sh";


// A bottle that also knows its drive.
class DriveBottle : public FakeBottle {
 public:
  static const platform::Class& staticClass() {
    static const platform::Class& c = platform::ClassBuilder<DriveBottle>("RunCommandBottle", FakeBottle::staticClass())
                                          .property("system_drive", &DriveBottle::systemDrive)
                                          .build();
    return c;
  }
  const platform::Class& isa() const override { return staticClass(); }
  DriveBottle() : FakeBottle(false) {}
  std::string systemDrive() const { return "/bottles/" + name() + "/drive_c"; }
};

class RunCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::RunLoop::setMainThread();
    vmac::ResetDesktopForTest();
    platform::Application::resetSharedForTest();
    python_test::FixtureApplication::root() = sandbox.makeFolder("quillet");
    sandbox.makeFolder("quillet/bin");
    sandbox.makeFile("quillet/bin/hwstart", kLauncher, 0755);
    platform::Application::setSharedFactory([] { return platform::makeRef<python_test::FixtureApplication>(); });
    platform::Application::shared();
    platform::setNibBundle(platform::Bundle::withPath(HW_SOURCE_DIR "/application/bundle"));
    RunCommandController::registerNib();
    world().defaultName = "work";
    world().ordinary["work"] = bottle_fakes::spec("Work");
    world().ordinary["games"] = bottle_fakes::spec("Arcade");
    installClasses();
    platform::process::setEnvironmentValue("RC_RECORD", record);
    for (const char* name : {"RC_OUT", "RC_ERR", "RC_STATUS"}) platform::process::unsetEnvironmentValue(name);
    platform::UserDefaults::standardUserDefaults().setBool("DisplayDebugOptions", true);
  }
  void TearDown() override {
    platform::setNibBundle(nullptr);
    platform::Application::resetSharedForTest();
  }

  static void installClasses() {
    auto names = [] {
      platform::Array out;
      for (const auto& [name, spec] : world().ordinary) out.emplace_back(name);
      return out;
    };
    HWSetupLib::setClassesForTesting({
        {"BottleQuery", platform::makeRef<FakeClass>(std::map<std::string, FakeClass::Handler>{
                            {"defaultBottle", [](std::span<const Value>) { return Value(world().defaultName); }},
                            {"bottles", [names](std::span<const Value>) { return Value(names()); }},
                            {"gamesBottles", [](std::span<const Value>) { return Value(platform::Array{}); }}})},
        {"BottleWrapper",
         platform::makeRef<FakeClass>(std::map<std::string, FakeClass::Handler>{
             {"alloc", [](std::span<const Value>) { return Value(platform::makeRef<DriveBottle>()); }}})},
        {"BottleWrapperBase",
         platform::makeRef<FakeClass>(std::map<std::string, FakeClass::Handler>{
             {"alloc", [](std::span<const Value>) { return Value(platform::makeRef<FakeBottle>(true)); }}})},
        // The Python side's splitting, as far as these tests need it:
        // double quotes, and an unbalanced one refused.
        {"HWUtils", platform::makeRef<FakeClass>(std::map<std::string, FakeClass::Handler>{
                        {"cmdLineToArgv:",
                         [](std::span<const Value> a) {
                           const std::string line = a[0].stringValue();
                           if (std::count(line.begin(), line.end(), '"') % 2)
                             platform::raise("PythonException", "ValueError: No closing quotation");
                           platform::Array words;
                           for (const std::string& w : componentsOfCommandLine(line)) words.emplace_back(w);
                           return Value(std::move(words));
                         }},
                        {"dirname:", [](std::span<const Value> a) {
                           return Value(platform::deletingLastPathComponent(a[0].stringValue()));
                         }}})},
    });
  }

  platform::Ref<RunCommandController> Controller() {
    auto controller = platform::makeRef<RunCommandController>();
    EXPECT_NE(controller->window(), nullptr);
    return controller;
  }
  static void Select(RunCommandController& c, const std::string& name) {
    platform::ArrayController* bottles = c.bottleArray();
    const platform::Array& arranged = bottles->arrangedObjects();
    for (std::size_t i = 0; i < arranged.size(); i++)
      if (arranged[i].as<FakeBottle>()->name() == name) bottles->setSelectionIndex(i);
  }
  // Runs the main loop until the command is done (a safety limit).
  static bool Finish(RunCommandController& c) {
    const platform::TimePoint limit = platform::after(60);
    while (c.commandRunning() && platform::Clock::now() < limit)
      platform::RunLoop::current().runMode(platform::kDefaultMode, platform::after(0.05));
    // The alert sheet's answer, when there is one.
    platform::RunLoop::current().runMode(platform::kDefaultMode, platform::after(0.01));
    return !c.commandRunning();
  }
  std::vector<std::string> Recorded() const {
    std::ifstream in(record);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  test_support::FileSandbox sandbox;
  std::string record = sandbox.path("record");
};

TEST_F(RunCommandTest, TheLaunchersArgumentsAreBottleLogChannelsFolderThenTheWords) {
  const std::string log = sandbox.path("run.hwlog");
  struct Case {
    const char* what;
    bool shown, keep;
    std::string logPath;
    std::vector<std::string> channels;
    std::string extra, command;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases{
      {"a plain command", true, false, "", {}, "", "notepad a.txt", {"--bottle", "work", "--", "notepad", "a.txt"}},
      {"options hidden: no log and no channels whatever is set",
       false, true, log, {"+relay"}, "warn+all", "notepad",
       {"--bottle", "work", "--", "notepad"}},
      {"not keeping a log: no channels either", true, false, log, {"+relay"}, "", "notepad",
       {"--bottle", "work", "--", "notepad"}},
      {"channels and extra options with blanks around them",
       true, true, log, {"+relay", "+seh"}, " warn+all \n", "notepad",
       {"--bottle", "work", "--hw-log", log + ".partial", "--debugmsg", "+relay,+seh,warn+all", "--", "notepad"}},
      {"extra options alone, without a leading comma",
       true, true, log, {}, "warn+all", "notepad",
       {"--bottle", "work", "--hw-log", log + ".partial", "--debugmsg", "warn+all", "--", "notepad"}},
      {"a log without channels", true, true, log, {}, "", "notepad",
       {"--bottle", "work", "--hw-log", log + ".partial", "--", "notepad"}},
      {"the first word's folder is the working directory",
       true, false, "", {}, "", "\"/Program Files/App/app.exe\" /q",
       {"--bottle", "work", "--workdir", "/Program Files/App", "--", "/Program Files/App/app.exe", "/q"}},
      {"all of it in order",
       true, true, log, {"+tid"}, "", "/opt/x.exe",
       {"--bottle", "work", "--hw-log", log + ".partial", "--debugmsg", "+tid", "--workdir", "/opt", "--",
        "/opt/x.exe"}},
  };
  for (const Case& c : cases) {
    auto controller = Controller();
    controller->setDisclosureState(c.shown);
    controller->setKeepLogFile(c.keep);
    controller->setLogFilePath(c.logPath);
    controller->setSelectedChannels(c.channels);
    controller->setExtraLogOptions(c.extra);
    controller->setCommand(c.command);
    EXPECT_THAT(controller->launcherArguments().value_or(std::vector<std::string>{"(none)"}), ElementsAreArray(c.args))
        << c.what;
  }

  // The selected bottle's name; "default" with none selected.
  auto controller = Controller();
  controller->setCommand("notepad");
  Select(*controller, "games");
  EXPECT_THAT(*controller->launcherArguments(), ElementsAre("--bottle", "games", "--", "notepad"));
  controller->bottleArray()->setAvoidsEmptySelection(false);
  controller->bottleArray()->setSelectionIndexes({});
  EXPECT_THAT(*controller->launcherArguments(), ElementsAre("--bottle", "default", "--", "notepad"));

  // A command line the Python side cannot split runs nothing.
  bottle_fakes::LogCapture logs;
  controller->setCommand("\"unbalanced");
  controller->runCommand();
  EXPECT_FALSE(controller->commandRunning());
  EXPECT_EQ(controller->task(), nullptr);
  EXPECT_THAT(logs.lines(), testing::Contains(HasSubstr("No closing quotation")));
}

TEST_F(RunCommandTest, TheBottlesAreTheDefaultFirstThenByDisplayName) {
  auto controller = Controller();
  std::vector<std::string> names;
  for (const Value& b : controller->bottleArray()->arrangedObjects()) names.push_back(b.as<FakeBottle>()->name());
  EXPECT_THAT(names, ElementsAre("work", "games"));
  EXPECT_THAT(controller->channels(),
              ElementsAre("+relay", "+seh", "+tid", "+thread", "+print", "+psdrv", "+font", "+file", "+key",
                          "+keyboard", "+x11drv", "+event"));
  EXPECT_TRUE(controller->selectedChannels().empty());
}

// The outcome of a run: nothing shown for status 0, whatever was said; the
// alert sheet with the output for any other status.
TEST_F(RunCommandTest, OnlyAFailureShowsTheAlertWithWhatTheCommandSaid) {
  struct Case {
    std::string out, err, status;
    bool alert;
    std::string text;  // the accessory's, "" for no accessory
  };
  const std::vector<Case> cases{
      {"all well\n", "a warning\n", "0", false, ""},
      {"", "", "3", true, ""},
      {"some output\n", "", "1", true, "Command output:\nsome output\n"},
      {"", "it broke\n", "2", true, "Command error text:\nit broke\n"},
      {"out\n", "err\n", "5", true, "Command output:\nout\n\n\nCommand error text:\nerr\n"},
  };
  for (const Case& c : cases) {
    platform::clearShownModals();
    platform::process::setEnvironmentValue("RC_OUT", c.out);
    platform::process::setEnvironmentValue("RC_ERR", c.err);
    platform::process::setEnvironmentValue("RC_STATUS", c.status);
    auto controller = Controller();
    controller->setCommand("notepad");
    controller->runCommand();
    EXPECT_TRUE(controller->commandRunning());
    ASSERT_TRUE(Finish(*controller)) << c.status;
    EXPECT_TRUE(controller->taskComplete());
    ASSERT_TRUE(controller->stdOut() && controller->stdErr());
    EXPECT_EQ(std::string(controller->stdOut()->begin(), controller->stdOut()->end()), c.out);
    EXPECT_EQ(std::string(controller->stdErr()->begin(), controller->stdErr()->end()), c.err);
    const std::vector<platform::ModalRecord> shown = platform::shownModals();
    if (!c.alert) {
      EXPECT_TRUE(shown.empty()) << c.status;
      continue;
    }
    ASSERT_EQ(shown.size(), 1u) << c.status;
    EXPECT_TRUE(shown[0].sheet);
    EXPECT_EQ(shown[0].parentWindow, controller->window()->windowNumber());
    EXPECT_EQ(shown[0].messageText, "Command results");
    EXPECT_EQ(shown[0].informativeText, "The command notepad returned " + c.status + ".");
    EXPECT_THAT(shown[0].buttons, ElementsAre("OK"));
    EXPECT_EQ(shown[0].hasAccessory, !c.text.empty()) << c.status;
    if (!c.text.empty()) {
      platform::TextView* text = controller->failAlertTextView();
      EXPECT_EQ(text->string(), c.text);
      EXPECT_FALSE(text->widthTracksTextView());
      EXPECT_FALSE(text->heightTracksTextView());
      EXPECT_EQ(text->textContainerSize().width, platform::TextView::kLargestSize);
      EXPECT_EQ(text->textContainerSize().height, platform::TextView::kLargestSize);
    }
  }
}

// A second run while the first is still going replaces it: only the second
// one's outcome counts.
TEST_F(RunCommandTest, ASecondRunReplacesTheFirst) {
  auto controller = Controller();
  controller->setCommand("notepad");
  platform::process::setEnvironmentValue("RC_OUT", "first\n");
  platform::process::setEnvironmentValue("RC_STATUS", "4");
  controller->runCommand();
  const platform::Ref<HWTask> first(controller->task());
  platform::process::setEnvironmentValue("RC_OUT", "second\n");
  platform::process::setEnvironmentValue("RC_STATUS", "0");
  controller->runCommand();
  EXPECT_NE(controller->task(), first.get());
  ASSERT_TRUE(Finish(*controller));
  // The first one's end has come and gone too.
  first->realTask()->waitUntilExit();
  platform::RunLoop::current().runMode(platform::kDefaultMode, platform::after(0.01));
  ASSERT_TRUE(controller->stdOut());
  EXPECT_EQ(std::string(controller->stdOut()->begin(), controller->stdOut()->end()), "second\n");
  EXPECT_EQ(platform::shownModalCount(), 0u) << "the first one's failure is not shown";
}

TEST_F(RunCommandTest, TheLogIsWrittenToAFreeTemporaryNameAndMovedToAFreeFinalOne) {
  struct Case {
    std::vector<std::string> existing;
    std::string temporary, final;
  };
  const std::vector<Case> cases{
      {{}, "run.hwlog.partial", "run.hwlog"},
      {{"run.hwlog.partial"}, "run 2.hwlog.partial", "run.hwlog"},
      {{"run.hwlog.partial", "run 2.hwlog.partial"}, "run 3.hwlog.partial", "run.hwlog"},
      {{"run.hwlog", "run 2.hwlog"}, "run.hwlog.partial", "run 3.hwlog"},
      {{"run.hwlog.partial", "run.hwlog"}, "run 2.hwlog.partial", "run 2.hwlog"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(sandbox.path("logs"));
    sandbox.makeFolder("logs");
    const std::string folder = sandbox.path("logs") + "/";
    for (const std::string& name : c.existing) sandbox.makeFile("logs/" + name, "earlier");
    auto controller = Controller();
    controller->setKeepLogFile(true);
    controller->setLogFilePath(folder + "run.hwlog");
    controller->setCommand("notepad");
    controller->runCommand();
    EXPECT_EQ(controller->logFileName(), folder + c.temporary);
    ASSERT_TRUE(Finish(*controller));
    std::ifstream in(folder + c.final);
    std::string written;
    std::getline(in, written);
    EXPECT_EQ(written, "trace:relay") << c.final;
    // The temporary name is gone unless it was there before the run.
    EXPECT_FALSE(std::filesystem::exists(folder + c.temporary)) << c.temporary;
    for (const std::string& name : c.existing) EXPECT_TRUE(std::filesystem::exists(folder + name)) << name;
  }
}

// Each visible control of the window's top part: its distance from the
// content's top edge and its frame, by identifier.
std::map<std::string, platform::Rect> TopControls(platform::Window& w) {
  std::map<std::string, platform::Rect> out;
  platform::View& content = w.contentView();
  for (const auto& v : content.subviews()) {
    if (v->isHidden() || v->identifier().empty() || v->identifier() == "debugBox") continue;
    const platform::Rect f = v->frame();
    out[v->identifier()] = {f.x, content.frame().height - f.maxY(), f.width, f.height};
  }
  return out;
}

// Whether every visible view lies inside the window's content.
bool AllInside(platform::Window& w) {
  platform::View& content = w.contentView();
  for (const auto& v : content.subviews()) {
    const platform::Rect f = v->frame();
    if (!v->isHidden() && (f.x < 0 || f.y < 0 || f.maxX() > content.frame().width || f.maxY() > content.frame().height))
      return false;
  }
  return true;
}

TEST_F(RunCommandTest, TheDebugOptionsGrowAndShrinkTheWindowKeepingItsTop) {
  platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
  defaults.setBool("DisplayDebugOptions", false);
  auto controller = Controller();
  const double box = controller->debugBox()->frame().height;
  ASSERT_GT(box, 0);
  platform::Window* w = controller->window();
  EXPECT_FALSE(controller->disclosureState());
  EXPECT_TRUE(controller->debugBox()->isHidden());
  const platform::Rect hidden = w->frame();
  // The controls moved up with the top edge: all of them still show.
  const std::map<std::string, platform::Rect> top = TopControls(*w);
  EXPECT_GE(top.size(), 6u);
  EXPECT_TRUE(AllInside(*w));

  // The person's click on the disclosure control.
  auto* disclosure = w->find<platform::Button>("debugOptions");
  ASSERT_NE(disclosure, nullptr);
  disclosure->performClick();
  EXPECT_TRUE(controller->disclosureState());
  EXPECT_TRUE(defaults.boolForKey("DisplayDebugOptions"));
  EXPECT_FALSE(controller->debugBox()->isHidden());
  EXPECT_EQ(w->frame().height, hidden.height + box);
  EXPECT_EQ(w->frame().y + w->frame().height, hidden.y + hidden.height) << "the top edge stays";
  EXPECT_EQ(TopControls(*w), top) << "the controls keep their places under the top edge";
  EXPECT_TRUE(AllInside(*w));
  const platform::Rect options = controller->debugBox()->frame();
  const platform::Rect disclosureBelowTop = TopControls(*w).at("debugOptions");
  EXPECT_LE(disclosureBelowTop.y + disclosureBelowTop.height, w->contentView().frame().height - options.maxY())
      << "the options lie below the controls";

  disclosure->performClick();
  EXPECT_FALSE(defaults.boolForKey("DisplayDebugOptions"));
  EXPECT_EQ(w->frame().height, hidden.height);
  EXPECT_EQ(w->frame().y, hidden.y);
  EXPECT_EQ(TopControls(*w), top);

  // Shown from the start: the window as the nib made it.
  defaults.setBool("DisplayDebugOptions", true);
  auto shown = Controller();
  EXPECT_TRUE(shown->disclosureState());
  EXPECT_EQ(shown->window()->frame().height, hidden.height + box);
  EXPECT_EQ(TopControls(*shown->window()), top);
  EXPECT_EQ(shown->debugBox()->frame(), options);
}

TEST_F(RunCommandTest, TheWindowsControlsEditTheSettings) {
  auto controller = Controller();
  platform::Window* w = controller->window();
  auto* command = w->find<platform::TextField>("command");
  command->setStringValue("caf\xC3\xA9.exe");
  command->sendAction();
  EXPECT_EQ(controller->command(), "cafe\xCC\x81.exe") << "kept decomposed";
  w->find<platform::Button>("keepLogFile")->performClick();
  EXPECT_TRUE(controller->keepLogFile());
  auto* channels = w->find<platform::Matrix>("channels");
  channels->performClickOnCell(0, 1);  // +seh
  channels->performClickOnCell(0, 0);  // +relay
  EXPECT_THAT(controller->selectedChannels(), ElementsAre("+relay", "+seh"));
  auto* extra = w->find<platform::TextField>("extraLogOptions");
  extra->setStringValue("warn+all");
  extra->sendAction();
  EXPECT_EQ(controller->extraLogOptions(), "warn+all");

  // And show what the controller sets.
  controller->setValueForKey("command", Value("\"/a b/c.exe\""));
  EXPECT_EQ(command->stringValue(), "\"/a b/c.exe\"");
  controller->setValueForKey("commandRunning", Value(true));
  EXPECT_FALSE(w->find<platform::Button>("run")->isEnabled());
  controller->setValueForKey("commandRunning", Value());
  EXPECT_FALSE(controller->commandRunning()) << "nil is NO";
  EXPECT_TRUE(w->find<platform::Button>("run")->isEnabled());

  auto file = RunCommandController::initWithFileToRun("/x/setup.exe");
  EXPECT_EQ(file->command(), "\"/x/setup.exe\"");
}

TEST_F(RunCommandTest, ThePanelsChooseTheCommandAndTheLog) {
  auto controller = Controller();
  Select(*controller, "games");
  platform::queueModalResponse(platform::ModalResponse::ok({"/bottles/games/drive_c/app.exe"}));
  controller->browseForCommand(nullptr);
  platform::RunLoop::current().runMode(platform::kDefaultMode, platform::after(0.01));
  std::vector<platform::ModalRecord> shown = platform::shownModals();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, platform::ModalRecord::Kind::OpenPanel);
  EXPECT_TRUE(shown[0].sheet);
  EXPECT_EQ(shown[0].directory, "/bottles/games/drive_c");
  EXPECT_TRUE(shown[0].canChooseFiles);
  EXPECT_FALSE(shown[0].canChooseDirectories || shown[0].allowsMultipleSelection);
  EXPECT_EQ(controller->command(), "\"/bottles/games/drive_c/app.exe\"");

  // Running with a log asks where it goes first; a file there goes.
  const std::string chosen = sandbox.makeFile("chosen.hwlog", "old");
  controller->setKeepLogFile(true);
  controller->setCommand("");
  controller->runCommandPressed(nullptr);
  EXPECT_EQ(platform::shownModalCount(), 1u) << "nothing to run";
  controller->setCommand("notepad");
  platform::queueModalResponse(platform::ModalResponse::ok({chosen}));
  controller->runCommandPressed(nullptr);
  platform::RunLoop::current().runMode(platform::kDefaultMode, platform::after(0.01));
  shown = platform::shownModals();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].kind, platform::ModalRecord::Kind::SavePanel);
  EXPECT_TRUE(shown[1].sheet);
  EXPECT_EQ(shown[1].requiredFileType, "hwlog");
  EXPECT_EQ(shown[1].nameField, "newlog.hwlog");
  EXPECT_TRUE(shown[1].canSelectHiddenExtension);
  EXPECT_EQ(controller->logFilePath(), chosen);
  ASSERT_TRUE(Finish(*controller));
  std::ifstream in(chosen);
  std::string written;
  std::getline(in, written);
  EXPECT_EQ(written, "trace:relay") << "the earlier file was removed, the new log took its name";
  EXPECT_THAT(Recorded(), ElementsAre("--bottle", "games", "--hw-log", chosen + ".partial", "--", "notepad"));

  // Without a bottle the panel starts in the product's programs.
  controller->bottleArray()->setAvoidsEmptySelection(false);
  controller->bottleArray()->setSelectionIndexes({});
  platform::queueModalResponse(platform::ModalResponse::cancel());
  controller->browseForCommand(nullptr);
  platform::RunLoop::current().runMode(platform::kDefaultMode, platform::after(0.01));
  EXPECT_EQ(platform::shownModals().back().directory, python_test::FixtureApplication::root() + "/bin");
  EXPECT_EQ(controller->command(), "notepad") << "Cancel changes nothing";

  controller->showHelp(nullptr);
  ASSERT_EQ(platform::openedHelpAnchors().size(), 1u);
  EXPECT_EQ(platform::openedHelpAnchors()[0].anchor, "hwrun");
}

TEST_F(RunCommandTest, OpenShellsScriptExportsTheEnvironmentButTheExcludedNames) {
  platform::process::setEnvironmentValue("RC_SHELL_VALUE", "it's \"caf\xC3\xA9\"\\");
  for (const std::string& name : RunCommandController::excludedEnvironmentNames())
    platform::process::setEnvironmentValue(name, "excluded");
  EXPECT_EQ(RunCommandController::excludedEnvironmentNames().size(), 23u);
  auto controller = Controller();
  Select(*controller, "games");
  controller->openShell(nullptr);
  const std::vector<std::string> scripts = platform::executedAppleScripts();
  ASSERT_EQ(scripts.size(), 1u);
  const std::string& script = scripts[0];

  // Its lines: the fixed head, the title, an export per variable, the
  // shell's set-up.
  std::vector<std::string> lines;
  std::istringstream in(script);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 10u);
  EXPECT_THAT(std::vector<std::string>(lines.begin(), lines.begin() + 5),
              ElementsAre("tell app \"Terminal\"", "activate", "delay 0.1", "do script \"exec /bin/bash -l\"",
                          "set theWindow to the front window"));
  const std::string titlePrefix = "set the custom title of theWindow to ";
  ASSERT_EQ(lines[5].rfind(titlePrefix, 0), 0u);
  EXPECT_EQ(applescript::evaluate(lines[5].substr(titlePrefix.size())), "Quillet Pro Bottle \"games\"");
  EXPECT_EQ(lines[6], "delay 1.0");
  EXPECT_EQ(lines.back(), "end tell");

  // Every "do script X in theWindow" after the title, evaluated.
  std::vector<std::string> commands;
  for (std::size_t i = 7; i + 1 < lines.size(); i++) {
    const std::string& line = lines[i];
    if (line == "delay 0.1") continue;
    ASSERT_EQ(line.rfind("do script ", 0), 0u) << line;
    const std::string tail = " in theWindow";
    ASSERT_EQ(line.compare(line.size() - tail.size(), tail.size(), tail), 0) << line;
    std::optional<std::string> text = applescript::evaluate(line.substr(10, line.size() - 10 - tail.size()));
    ASSERT_TRUE(text) << line;
    commands.push_back(*text);
  }
  // AppleScript's return is a carriage return; the shell's line ends are
  // line feeds.
  std::string shell = commands.back();
  std::replace(shell.begin(), shell.end(), '\r', '\n');
  EXPECT_EQ(shell, "export HW_BOTTLE='games'\nexport PATH=\"$PATH:\"'" + python_test::FixtureApplication::root() +
                       "/bin'\ncd '/bottles/games/drive_c'");
  commands.pop_back();
  EXPECT_THAT(commands, testing::Contains("export 'RC_SHELL_VALUE'='it'\\''s \"caf\xC3\xA9\"\\'"));
  EXPECT_EQ(commands.size(), platform::process::environment().size() - 23);
  for (const std::string& name : RunCommandController::excludedEnvironmentNames())
    EXPECT_THAT(commands, testing::Not(testing::Contains(HasSubstr("export '" + name + "'="))));

  // A script that fails is only logged.
  bottle_fakes::LogCapture logs;
  platform::Dictionary error{{platform::kAppleScriptErrorMessage, Value("Terminal got an error")}};
  platform::setAppleScriptFailure(error);
  controller->openShell(nullptr);
  EXPECT_THAT(logs.lines(), testing::Contains(HasSubstr("Error running script: tell app \"Terminal\"")));
  EXPECT_THAT(logs.lines(), testing::Contains(HasSubstr("Terminal got an error")));
  EXPECT_EQ(platform::shownModalCount(), 0u);
}

}  // namespace
}  // namespace hw
