// Launching documents and programs through the product's launcher: the
// command line and environment the launcher gets, the records of launched
// tasks, launches that cannot start, and the alerts made of the launcher's
// error output.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "application/hw_task.h"
#include "application/string_additions.h"
#include "application/python_host.h"
#include "application/launch_harness.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/notification.h"

namespace hw::launch_test {
namespace {

using platform::Dictionary;
using platform::Value;

TEST_F(LaunchTest, TheLauncherGetsTheBottleAndThePathAsTheyAreWithTheXConnectionsEnvironment) {
  makeReady();
  struct Case {
    const char* what;
    std::optional<std::string> bottle;
    std::string path;
  };
  const Case cases[] = {
      {"quotes and spaces", "Tom's \"best\" bottle", home_.path() + "/it's a \"doc\" $HOME `x`.txt"},
      {"no bottle", std::nullopt, home_.path() + "/Setup.exe"},
      {"not ASCII, byte for byte", "Bouteille été", home_.path() + "/Cafe\xCC\x81 \xE2\x80\x94 \xF0\x9F\x8D\xB7.doc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(recordPath().c_str());
    std::remove(holdPath().c_str());
    const std::size_t before = server->tasks.size();
    server->runClient(c.path, c.bottle);
    ASSERT_EQ(server->tasks.size(), before + 1);
    HWTask* task = lastTask();
    const std::string bottleArgument = c.bottle ? "--bottle " + stringQuotedForBash(*c.bottle) : "--bottle default";
    EXPECT_EQ(task->realTask()->launchPath(), "/bin/sh");
    EXPECT_EQ(task->realTask()->arguments(),
              (std::vector<std::string>{"-c", stringQuotedForBash(HW_LAUNCH_FIXTURE) + " " + bottleArgument +
                                                  " --untrusted " + stringQuotedForBash(c.path)}));
    const Dictionary* entries = server->taskRecordForTask(task->taskId());
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(entries->get("doc"), Value(c.path));
    EXPECT_NE(entries->get("icon").as<platform::ImageObject>(), nullptr);
    EXPECT_EQ(entries->get("task").as<HWTask>(), task);
    LaunchFeedbackInfo* feedback = feedbackOf(task);
    ASSERT_NE(feedback, nullptr);

    const std::optional<LauncherRecord> record = waitForRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->args,
              (std::vector<std::string>{"--bottle", c.bottle.value_or("default"), "--untrusted", c.path}));
    EXPECT_EQ(record->env.at("DISPLAY"), std::optional<std::string>(":65000"));
    EXPECT_EQ(record->env.at("HW_ROOT"), std::optional<std::string>(PythonHostHearthwayRoot()));
    EXPECT_EQ(record->env.at("HW_LAUNCH_NOTIFY_SOCKET"), std::optional<std::string>(feedback->socketPath()));
    EXPECT_EQ(record->cwd, home_.path()) << "the home folder without a working directory";
    release();
    EXPECT_TRUE(waitUntilDone(task));
  }
  EXPECT_EQ(server->tasksInProgressCount(), 0u);
}

TEST_F(LaunchTest, TheSocketVariableComesOnlyWithAnIconAndTheXEnvironmentOnlyOnceReady) {
  setenv("HW_TEST_MARK", "from the application", 1);
  const std::string doc = home_.path() + "/Notes.txt";
  const std::string command = stringQuotedForBash(HW_LAUNCH_FIXTURE) + " --untrusted " + stringQuotedForBash(doc);
  struct Case {
    const char* what;
    bool ready;
    bool icon;
    bool display;
    bool socket;
  };
  const Case cases[] = {
      {"not ready, with an icon: the application's environment", false, true, false, false},
      {"ready, without an icon", true, false, true, false},
      {"ready, with an icon", true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.ready && !server->isClientRunning()) makeReady();
    std::remove(recordPath().c_str());
    std::remove(holdPath().c_str());
    Dictionary args{{"workdir", Value("/")}};
    if (c.icon) args.set("icon", Value(platform::ImageObject::create(platform::makeImage(8, 8))));
    server->forkExecCommand(command, args);
    ASSERT_NE(lastTask(), nullptr);
    const std::optional<LauncherRecord> record = waitForRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->env.at("HW_TEST_MARK"), std::optional<std::string>("from the application"));
    EXPECT_EQ(record->env.at("DISPLAY").has_value(), c.display);
    EXPECT_EQ(record->env.at("HW_ROOT").has_value(), c.display);
    EXPECT_EQ(record->env.at("HW_LAUNCH_NOTIFY_SOCKET").has_value(), c.socket);
    EXPECT_EQ(record->cwd, "/") << "the given working directory";
    EXPECT_EQ(feedbackOf(lastTask()) != nullptr, c.icon) << "feedback, socket variable or not";
    release();
    EXPECT_TRUE(waitUntilDone(lastTask()));
  }
}

TEST_F(LaunchTest, ARelativePathIsNotLaunched) {
  makeReady();
  test_support::LogCapture log;
  for (const char* path : {"Notes.txt", "../Setup.exe", ""}) {
    SCOPED_TRACE(path);
    server->runClient(path, std::string("default"));
    EXPECT_TRUE(Contains(log.lines(), "a document or program is opened by its absolute path"));
  }
  EXPECT_TRUE(server->tasks.empty());
  EXPECT_EQ(server->tasksInProgressCount(), 0u);
  EXPECT_TRUE(server->pendingAppLaunches().empty()) << "no feedback either";
}

TEST_F(LaunchTest, ALaunchThatRaisesLeavesNothingBehindAndSaysSo) {
  makeReady();
  test_support::LogCapture log;
  const std::string missing = home_.path() + "/no such folder";
  server->forkExecCommand("true", Dictionary{{"workdir", Value(missing)},
                                             {"icon", Value(platform::ImageObject::create(platform::makeImage(4, 4)))},
                                             {"doc", Value("/x.txt")}});
  EXPECT_TRUE(server->tasks.empty()) << "no launch to note";
  EXPECT_EQ(server->tasksInProgressCount(), 0u) << "no record";
  EXPECT_TRUE(Contains(log.lines(), "Exception when launching task: <HWTask"));
  EXPECT_TRUE(Contains(log.lines(), "    for command: true\n"));
  const std::vector<platform::ModalRecord> shown = platform::shownModals();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].messageText, "Quillet Pro could not open the document or program.");
  EXPECT_EQ(shown[0].informativeText, "An error occurred when attempting to launch a new task.");
  EXPECT_EQ(shown[0].buttons, (std::vector<std::string>{"OK"}));
  // Its feedback ends at the next tick, and with it the socket.
  ASSERT_EQ(server->pendingAppLaunches().size(), 1u);
  const std::string socket = server->pendingAppLaunches()[0]->socketPath();
  server->updateLaunchNotify();
  EXPECT_TRUE(server->pendingAppLaunches().empty());
  EXPECT_FALSE(Exists(socket));
}

TEST_F(LaunchTest, TheLaunchersFailureTextsBecomeAlertsAndEndTheFeedback) {
  makeReady();
  const std::string doc = home_.path() + "/Report.doc";
  const std::string launcher = stringQuotedForBash(HW_LAUNCH_FIXTURE);
  struct Case {
    const char* mode;
    bool withDoc;
    const char* message;  // empty: no alert
    const char* informativeStart;
  };
  const std::string docMessage = "Quillet Pro was unable to open " + doc + ".";
  const std::string startMessage = "Quillet Pro was unable to start " + doc + ".";
  const Case cases[] = {
      {"error31", true, docMessage.c_str(), "Possible reasons for this error are:\n\n"},
      {"error31", false, "Quillet Pro was unable to open this document.", "Possible reasons for this error are:\n\n"},
      {"enoent", true, startMessage.c_str(), "Probably it has been uninstalled or its bottle has been deleted.\n"},
      {"enoent", false, "Quillet Pro was unable to start this application.",
       "Probably it has been uninstalled or its bottle has been deleted.\n"},
      {"both", true, docMessage.c_str(), "Possible reasons for this error are:\n\n"},
      {"none", true, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + (c.withDoc ? " with a document" : " without one"));
    platform::clearShownModals();
    setMode(c.mode);
    release();
    test_support::LogCapture log;
    const platform::Image icon = platform::makeImage(16, 16);
    Dictionary args{{"icon", Value(platform::ImageObject::create(icon))}};
    if (c.withDoc) args.set("doc", Value(doc));
    server->forkExecCommand(launcher + " --untrusted " + stringQuotedForBash(doc), args);
    ASSERT_NE(lastTask(), nullptr);
    platform::Ref<LaunchFeedbackInfo> feedback = platform::retained(feedbackOf(lastTask()));
    ASSERT_TRUE(feedback);
    ASSERT_TRUE(WaitFor([&] { return !server->isReadingErrorOutputOfTask(lastTask()->taskId()); }));
    EXPECT_EQ(feedback->lifeCounter(), std::numeric_limits<std::int32_t>::max())
        << "the feedback ends with the error output";
    const std::vector<platform::ModalRecord> shown = platform::shownModals();
    if (!*c.message) {
      EXPECT_TRUE(shown.empty());
      EXPECT_FALSE(Contains(log.lines(), "Task error output:")) << "nothing was said";
    } else {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].messageText, c.message);
      EXPECT_EQ(shown[0].informativeText.rfind(c.informativeStart, 0), 0u) << shown[0].informativeText;
      EXPECT_EQ(shown[0].buttons, (std::vector<std::string>{"OK"}));
      EXPECT_EQ(shown[0].icon, std::optional<platform::Image>(icon));
      EXPECT_TRUE(Contains(log.lines(), "Task error output: "));
    }
    EXPECT_TRUE(waitUntilDone(lastTask()));
  }
}

TEST_F(LaunchTest, LongErrorOutputIsScannedWholeAndLoggedInPart) {
  makeReady();
  test_support::LogCapture log;
  // The text comes between two long runs, long after the part kept.
  server->forkExecCommand(
      "head -c 100000 /dev/zero | tr '\\0' a >&2; printf 'No such file or directory' >&2; "
      "head -c 100000 /dev/zero | tr '\\0' z >&2");
  ASSERT_NE(lastTask(), nullptr);
  EXPECT_TRUE(waitUntilDone(lastTask()));
  const std::vector<platform::ModalRecord> shown = platform::shownModals();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].messageText, "Quillet Pro was unable to start this application.");
  std::string logged;
  for (const std::string& line : log.lines())
    if (line.rfind("Task error output: ", 0) == 0) logged = line;
  ASSERT_FALSE(logged.empty());
  EXPECT_LT(logged.size(), 3 * TaskErrorOutput::kKeep);
  EXPECT_NE(logged.find("aaaa\n...\nzzzz"), std::string::npos) << "its head and its tail";
}

TEST(TaskErrorOutputTest, TheFailureTextsAreFoundWhereverTheChunksAreCut) {
  struct Case {
    std::string text;
    bool cannotOpen, notFound;
  };
  const Case cases[] = {
      {"wine: cannot open (error 31) here\n", true, false},
      {"err: No such file or directory\n", false, true},
      {"No such file or directory and (error 31)", true, true},
      {"(error 3l) No such file or directry", false, false},
  };
  for (const Case& c : cases) {
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
      for (std::size_t second = cut; second <= c.text.size(); second += 3) {
        SCOPED_TRACE(c.text + " cut at " + std::to_string(cut) + " and " + std::to_string(second));
        TaskErrorOutput output;
        output.append(std::string_view(c.text).substr(0, cut));
        output.append(std::string_view(c.text).substr(cut, second - cut));
        output.append(std::string_view(c.text).substr(second));
        EXPECT_EQ(output.sawCannotOpen(), c.cannotOpen);
        EXPECT_EQ(output.sawNotFound(), c.notFound);
        EXPECT_EQ(output.logText(), c.text);
      }
    }
  }
}

TEST(TaskErrorOutputTest, TheLogKeepsAHeadAndATailOfWellFormedText) {
  TaskErrorOutput output;
  const std::string head(TaskErrorOutput::kKeep - 1, 'h');
  output.append(head + "\xC3");  // an "é" cut between two chunks
  output.append("\xA9" + std::string(3 * TaskErrorOutput::kKeep, 'm'));
  output.append(std::string(TaskErrorOutput::kKeep - 2, 't') + "\xFF!");
  const std::string text = output.logText();
  EXPECT_EQ(text, head + "\xEF\xBF\xBD" + "\n...\n" + std::string(TaskErrorOutput::kKeep - 2, 't') + "\xEF\xBF\xBD!");
  EXPECT_EQ(output.totalBytes(), 5 * TaskErrorOutput::kKeep + 1);
  EXPECT_EQ(TaskErrorOutput().logText(), "");
}

TEST_F(LaunchTest, TheTaskProxyPassesStringsAsTheirBytesAndAnnouncesItsEnd) {
  const platform::Array arguments{Value("-c"), Value("printf '%s' \"$0\" >&2"), Value("Cafe\xCC\x81\xFF"),
                                  Value(7)};
  const platform::Array replaced = HWTask::argumentsWithStringsReplacedBySpecialStrings(arguments);
  ASSERT_EQ(replaced.size(), 4u);
  const auto* special = replaced[2].as<HWTaskSpecialString>();
  ASSERT_NE(special, nullptr);
  EXPECT_EQ(special->fileSystemRepresentation(), "Cafe\xCC\x81\xFF");
  EXPECT_NE(special->copy().get(), special);
  EXPECT_EQ(special->copy()->realString(), special->realString());
  EXPECT_EQ(const_cast<HWTaskSpecialString*>(special)->perform("length").integerValue(), 7);
  EXPECT_EQ(replaced[3], Value(7)) << "other values stay";

  platform::Ref<platform::Pipe> err = platform::Pipe::create();
  platform::Ref<HWTask> task = HWTask::create();
  task->realTask()->setStandardError(err);
  int told = 0;
  const auto token = platform::NotificationCenter::defaultCenter().addObserver(
      platform::kTaskDidTerminateNotification, task.get(), [&](platform::Notification&) { ++told; });
  task->realTask()->setLaunchPath("/bin/sh");
  task->setArguments(platform::Array(arguments.begin(), arguments.begin() + 3));
  // Messages the proxy does not answer reach the real task.
  task->perform("launch");
  EXPECT_TRUE(task->perform("isRunning").boolValue() || told == 1);
  EXPECT_NE(HWTask::create()->taskId(), task->taskId());
  EXPECT_EQ(err->fileHandleForReading()->readDataToEndOfFile(),
            platform::Data({'C', 'a', 'f', 'e', 0xCC, 0x81, 0xFF}))
      << "the argument as it was, byte for byte";
  EXPECT_TRUE(WaitFor([&] { return told == 1; })) << "the proxy's observers are told";
  platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST(LaunchTexts, EveryTextIsInTheBundlesStringTable) {
  platform::Ref<platform::Bundle> bundle = platform::Bundle::withPath(HW_SOURCE_DIR "/application/bundle");
  ASSERT_TRUE(bundle);
  const char* keys[] = {
      "%@ could not open the document or program.",
      "An error occurred when attempting to launch a new task.",
      "%1$@ was unable to open %2$@.",
      "%@ was unable to open this document.",
      "%1$@ was unable to start %2$@.",
      "%@ was unable to start this application.",
      "Probably it has been uninstalled or its bottle has been deleted.\n",
      "OK",
  };
  for (const char* key : keys) EXPECT_EQ(bundle->localizedString(key, "(missing)"), key);
  const std::string reasons = bundle->localizedString(
      "Possible reasons for this error are:\n\n"
      "\\U2022 The application associated with this document has been deleted\n"
      "\\U2022 The application associated with this document is not in the default bottle\n",
      "(missing)");
  EXPECT_EQ(reasons,
            "Possible reasons for this error are:\n\n"
            "\xE2\x80\xA2 The application associated with this document has been deleted\n"
            "\xE2\x80\xA2 The application associated with this document is not in the default bottle\n")
      << "with bullets";
}

}  // namespace
}  // namespace hw::launch_test
