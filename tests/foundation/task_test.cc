// Tasks: what a child is given (checked from inside it by the probe), how
// its end is seen and reported, and that a failed start leaves nothing.
#include "platform/foundation/task.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/format.h"
#include "foundation/notification_recorder.h"
#include "platform/foundation/notification.h"

namespace platform {
namespace {

std::string text(const Data& d) { return std::string(d.begin(), d.end()); }

// "key: value" lines of the probe's report.
std::map<std::string, std::string> parseReport(const std::string& report) {
  std::map<std::string, std::string> fields;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    fields[line.substr(0, colon)] = value;
  }
  return fields;
}

// What this process has open, one "fd -> target" line each.
std::string openDescriptors() {
  std::string list;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    list += entry.path().filename().string() + " -> " + std::filesystem::read_symlink(entry.path(), ignored).string() + "\n";
  }
  return list;
}

// Whether this process has any child left, ended or not, without reaping it.
bool hasChildren() {
  siginfo_t info{};
  return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

using Recorder = test_support::NotificationRecorder;

class TaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string base = std::filesystem::temp_directory_path().string() + "/task_test.XXXXXX";
    ASSERT_NE(mkdtemp(base.data()), nullptr);
    dir_ = base;
    RunLoop::current();  // made now, so that its own descriptor is there before any count
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    // Every test waits for its children: nothing may stay behind.
    EXPECT_FALSE(RunLoop::current().hasSources(kDefaultMode));
    EXPECT_FALSE(hasChildren());
  }

  static Ref<Task> probe(std::vector<std::string> args) {
    Ref<Task> task = Task::create();
    task->setLaunchPath(HW_TASK_PROBE);
    task->setArguments(std::move(args));
    return task;
  }

  // Runs the task with its output into a pipe and answers the output.
  static std::string outputOf(const Ref<Task>& task) {
    Ref<Pipe> out = Pipe::create();
    task->setStandardOutput(out);
    task->launch();
    const std::string output = text(out->fileHandleForReading()->readDataToEndOfFile());
    task->waitUntilExit();
    return output;
  }

  // Runs the default mode until the condition holds; the limit is only a
  // safety net against a hang.
  static bool runUntil(const std::function<bool()>& done) {
    const TimePoint limit = after(30);
    while (!done() && Clock::now() < limit) RunLoop::current().runMode(kDefaultMode, limit);
    return done();
  }

  std::string dir_;
};

TEST_F(TaskTest, ChildStartsWithNothingOfTheParentsButWhatItWasGiven) {
  // A descriptor someone opened without close-on-exec, a signal blocked in
  // this thread and one ignored: none of them may reach the child.
  const int leaked = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  sigset_t usr1, previousMask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, &previousMask), 0);
  struct sigaction ignore {}, previousAction {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGUSR2, &ignore, &previousAction), 0);

  Ref<Task> task = probe({"report"});
  const auto report = parseReport(outputOf(task));

  sigaction(SIGUSR2, &previousAction, nullptr);
  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  close(leaked);

  EXPECT_EQ(report.at("fds"), "");
  EXPECT_EQ(report.at("blocked"), "");
  EXPECT_EQ(report.at("ignored"), "");
  EXPECT_EQ(report.at("pid"), std::to_string(task->processIdentifier()));
  EXPECT_EQ(report.at("pgrp"), report.at("pid")) << "the child leads its own process group";
  EXPECT_NE(report.at("pgrp"), std::to_string(getpgrp()));
  EXPECT_EQ(task->terminationStatus(), 0);
}

TEST_F(TaskTest, StandardInputFromTheNullDevice) {
  Ref<FileHandle> null = FileHandle::nullDevice();
  ASSERT_TRUE(null);
  EXPECT_TRUE(fcntl(null->fileDescriptor(), F_GETFD) & FD_CLOEXEC);
  Ref<Task> task = probe({"report"});
  task->setStandardInput(null);
  EXPECT_EQ(parseReport(outputOf(task)).at("stdin"), "null");
}

TEST_F(TaskTest, EnvironmentAndWorkingDirectoryReachTheChild) {
  ASSERT_EQ(setenv("HW_TASK_TEST_VALUE", "from the parent", 1), 0);
  struct Case {
    const char* what;
    std::optional<Dictionary> environment;
    std::string expected;
  };
  const Case cases[] = {
      {"unset: the parent's environment at launch", std::nullopt, "from the parent"},
      {"given: exactly what was given", Dictionary{{"HW_TASK_TEST_VALUE", "a b=c 'd'"}}, "a b=c 'd'"},
      {"given without it: not inherited", Dictionary{{"OTHER", "x"}}, "(unset)"},
      {"a name with '=' is left out, not read as another variable",
       Dictionary{{"HW_TASK_TEST_VALUE=forged", "x"}, {"", "y"}, {"HW_TASK_TEST_VALUE", "kept"}}, "kept"},
  };
  char real[PATH_MAX];
  ASSERT_NE(realpath(dir_.c_str(), real), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ref<Task> task = probe({"report", "HW_TASK_TEST_VALUE"});
    task->setEnvironment(c.environment);
    task->setCurrentDirectoryPath(dir_);
    const auto report = parseReport(outputOf(task));
    EXPECT_EQ(report.at("env"), c.expected);
    EXPECT_EQ(report.at("cwd"), real);
  }
  unsetenv("HW_TASK_TEST_VALUE");
}

TEST_F(TaskTest, ExitStatusAndSignalTermination) {
  struct Case {
    std::vector<std::string> args;
    int status;
    Task::TerminationReason reason;
  };
  const Case cases[] = {
      {{"exit", "0"}, 0, Task::TerminationReason::Exit},
      {{"exit", "3"}, 3, Task::TerminationReason::Exit},
      {{"exit", "255"}, 255, Task::TerminationReason::Exit},
      {{"signal", "15"}, SIGTERM, Task::TerminationReason::UncaughtSignal},
      {{"signal", "9"}, SIGKILL, Task::TerminationReason::UncaughtSignal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    Ref<Task> task = probe(c.args);
    Recorder ended(kTaskDidTerminateNotification, task.get());
    task->launch();
    task->waitUntilExit();
    ASSERT_EQ(ended.seen.size(), 1u) << "posted once, before the wait returns";
    EXPECT_EQ(ended.seen[0]->object(), task.get());
    EXPECT_FALSE(task->isRunning());
    EXPECT_EQ(task->terminationStatus(), c.status);
    EXPECT_EQ(task->terminationReason(), c.reason);
    task->waitUntilExit();  // a second wait returns at once and posts nothing
    EXPECT_EQ(ended.seen.size(), 1u);
  }
}

TEST_F(TaskTest, InterruptAndTerminateSignalARunningChild) {
  struct Case {
    const char* what;
    bool (Task::*send)();
    int signal;
  };
  const Case cases[] = {{"interrupt", &Task::interrupt, SIGINT}, {"terminate", &Task::terminate, SIGTERM}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Its input stays open, so it runs until the signal ends it.
    Ref<Pipe> input = Pipe::create();
    Ref<Task> task = probe({"wait"});
    task->setStandardInput(input);
    task->launch();
    EXPECT_EQ(input->fileHandleForReading()->fileDescriptor(), -1) << "the child's end is closed here";
    ASSERT_TRUE(task->isRunning());
    EXPECT_TRUE(((*task).*c.send)());
    task->waitUntilExit();
    EXPECT_EQ(task->terminationReason(), Task::TerminationReason::UncaughtSignal);
    EXPECT_EQ(task->terminationStatus(), c.signal);
    EXPECT_FALSE(((*task).*c.send)()) << "an ended task takes no signal";
  }
}

TEST_F(TaskTest, TerminationIsPostedOnTheRunLoopEvenWhenNobodyKeepsTheTask) {
  int status = -1;
  Recorder ended(kTaskDidTerminateNotification, nullptr, [&](Notification& n) {
    auto* task = dynamic_cast<Task*>(n.object());
    ASSERT_NE(task, nullptr);
    EXPECT_FALSE(task->isRunning());
    status = task->terminationStatus();
  });
  {
    Ref<Task> task = probe({"exit", "7"});
    task->launch();
    EXPECT_TRUE(RunLoop::current().hasSources(kDefaultMode)) << "its end is watched in the common modes";
    EXPECT_TRUE(RunLoop::current().hasSources(kModalPanelMode));
  }
  ASSERT_TRUE(runUntil([&] { return !ended.seen.empty(); }));
  EXPECT_EQ(ended.seen.size(), 1u);
  EXPECT_EQ(status, 7);
}

TEST_F(TaskTest, StandardErrorEndsOnlyWhenEveryProcessThatInheritedItHasClosedIt) {
  // The child leaves a grandchild that holds its standard error and waits
  // for this pipe to close.
  Ref<Pipe> hold = Pipe::create();
  Ref<Pipe> errors = Pipe::create();
  Ref<Task> task = probe({"stderr-grandchild"});
  task->setStandardInput(hold->fileHandleForReading());
  task->setStandardError(errors);
  Ref<FileHandle> reader = errors->fileHandleForReading();
  ASSERT_TRUE(reader->setNonBlocking(true));

  std::vector<std::string> order;
  Recorder ended(kTaskDidTerminateNotification, task.get(), [&](Notification&) { order.push_back("ended"); });
  Recorder read(kFileHandleReadToEndOfFileCompletionNotification, reader.get(),
                [&](Notification&) { order.push_back("read"); });
  task->launch();
  hold->fileHandleForReading()->closeFile();
  reader->readToEndOfFileInBackgroundAndNotify();

  ASSERT_TRUE(runUntil([&] { return !ended.seen.empty(); }));
  EXPECT_EQ(task->terminationStatus(), 0);
  EXPECT_TRUE(read.seen.empty()) << "the grandchild still holds standard error";
  EXPECT_TRUE(reader->hasBackgroundOperation());

  hold->fileHandleForWriting()->closeFile();  // lets the grandchild write and end
  ASSERT_TRUE(runUntil([&] { return !read.seen.empty(); }));
  EXPECT_EQ(order, (std::vector<std::string>{"ended", "read"}));
  const Value& data = read.seen[0]->userInfo().get(kFileHandleNotificationDataItem);
  ASSERT_NE(data.asData(), nullptr);
  EXPECT_EQ(text(*data.asData()), "child\ngrandchild\n");
  EXPECT_EQ(read.seen[0]->object(), reader.get());
}

TEST_F(TaskTest, FailedStartRaisesAndLeavesNothingBehind) {
  const std::string plainFile = dir_ + "/not-executable";
  ASSERT_EQ(close(open(plainFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)), 0);
  Ref<FileHandle> closed = FileHandle::nullDevice();
  closed->closeFile();
  struct Case {
    const char* what;
    std::string path;
    std::string directory;
    bool closedInput;
  };
  const Case cases[] = {
      {"missing launch path", dir_ + "/missing", "", false},
      {"not executable", plainFile, "", false},
      {"a directory", dir_, "", false},
      {"missing working directory", HW_TASK_PROBE, dir_ + "/no-such-folder", false},
      {"closed standard input", HW_TASK_PROBE, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ref<Pipe> errors = Pipe::create();
    const std::string before = openDescriptors();
    Ref<Task> task = probe({"exit", "0"});
    task->setLaunchPath(c.path);
    task->setCurrentDirectoryPath(c.directory);
    task->setStandardError(errors);
    if (c.closedInput) task->setStandardInput(closed);
    Recorder ended(kTaskDidTerminateNotification, task.get());
    try {
      task->launch();
      ADD_FAILURE() << "the launch did not raise";
      task->waitUntilExit();
    } catch (const PlatformException& e) {
      EXPECT_EQ(e.name(), exception_names::kInvalidArgument);
      EXPECT_NE(e.reason().find(c.path), std::string::npos) << e.reason();
    }
    EXPECT_FALSE(task->isRunning());
    EXPECT_EQ(task->processIdentifier(), 0);
    EXPECT_FALSE(hasChildren()) << "no zombie";
    EXPECT_FALSE(RunLoop::current().hasSources(kDefaultMode)) << "no source";
    EXPECT_EQ(openDescriptors(), before) << "no descriptor";
    EXPECT_GE(errors->fileHandleForWriting()->fileDescriptor(), 0) << "the caller's pipe is left as it was";
    EXPECT_TRUE(ended.seen.empty());
  }
}

TEST_F(TaskTest, LaunchingTwiceRaises) {
  Ref<Task> task = probe({"exit", "0"});
  task->launch();
  EXPECT_THROW(task->launch(), PlatformException);
  task->waitUntilExit();
  EXPECT_EQ(task->terminationStatus(), 0);
}

TEST_F(TaskTest, ProcessGroupSignalReachesAGrandchild) {
  Ref<Pipe> input = Pipe::create();
  Ref<Pipe> output = Pipe::create();
  Ref<Task> task = probe({"group-grandchild"});
  task->setStandardInput(input);
  task->setStandardOutput(output);
  task->launch();

  std::string line;
  while (line.find('\n') == std::string::npos) {
    const Data chunk = output->fileHandleForReading()->availableData();
    ASSERT_FALSE(chunk.empty()) << "the probe ended before naming its grandchild";
    line += text(chunk);
  }
  const pid_t grandchild = std::atoi(line.c_str() + line.find(' ') + 1);
  ASSERT_GT(grandchild, 0) << line;
  // The grandchild blocks on the input we hold, so this is that process.
  const int watch = static_cast<int>(syscall(SYS_pidfd_open, grandchild, 0));
  ASSERT_GE(watch, 0);

  EXPECT_TRUE(task->signalProcessGroup(SIGKILL));
  task->waitUntilExit();
  EXPECT_EQ(task->terminationReason(), Task::TerminationReason::UncaughtSignal);
  EXPECT_EQ(task->terminationStatus(), SIGKILL);
  pollfd p{watch, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 30000), 1) << "the grandchild was killed with its group";
  close(watch);
}

TEST_F(TaskTest, LinesWrittenToStandardInputReachTheChild) {
  Ref<Pipe> input = Pipe::create();
  Ref<Task> task = probe({"echo"});
  task->setStandardInput(input);
  Ref<Pipe> output = Pipe::create();
  task->setStandardOutput(output);
  task->launch();
  input->fileHandleForWriting()->writeString("-a initmenu -m 3 -h 0x10\n");
  input->fileHandleForWriting()->writeString("-a menu -m 7 -h 0x10\n");
  input->fileHandleForWriting()->closeFile();
  EXPECT_EQ(text(output->fileHandleForReading()->readDataToEndOfFile()),
            "-a initmenu -m 3 -h 0x10\n-a menu -m 7 -h 0x10\n");
  task->waitUntilExit();
  EXPECT_EQ(task->terminationStatus(), 0);
}

TEST_F(TaskTest, AKeptInputPipeReachesNoOtherChild) {
  // The first child's input ends only when we close it: a second child
  // started meanwhile must not hold its write end.
  Ref<Pipe> first = Pipe::create();
  Ref<Pipe> second = Pipe::create();
  Ref<Task> a = probe({"wait"});
  a->setStandardInput(first);
  a->launch();
  Ref<Task> b = probe({"wait"});
  b->setStandardInput(second);
  b->launch();

  first->fileHandleForWriting()->closeFile();
  ASSERT_TRUE(runUntil([&] { return !a->isRunning(); }));
  EXPECT_EQ(a->terminationStatus(), 0);
  EXPECT_TRUE(b->isRunning());
  second->fileHandleForWriting()->closeFile();
  b->waitUntilExit();
  EXPECT_EQ(b->terminationStatus(), 0);
}

TEST_F(TaskTest, WaitFromAnotherThreadReturnsOnceTheLaunchingLoopHasReaped) {
  Ref<Task> task = probe({"exit", "6"});
  Recorder ended(kTaskDidTerminateNotification, task.get());
  task->launch();
  std::atomic<bool> returned{false};
  std::atomic<std::size_t> postedBeforeReturn{0};
  std::thread waiter([&] {
    task->waitUntilExit();
    postedBeforeReturn = ended.seen.size();
    returned = true;
  });
  const bool done = runUntil([&] { return returned.load(); });
  waiter.join();
  ASSERT_TRUE(done);
  EXPECT_EQ(postedBeforeReturn.load(), 1u);
  EXPECT_EQ(task->terminationStatus(), 6);
}

TEST_F(TaskTest, StandardStreamsMayComeFromTheStandardDescriptors) {
  // The child's output is this process's descriptor 0 (a pipe put there),
  // while its input, set up first, replaces descriptor 0 in the child: the
  // output must still reach the pipe.
  Ref<Pipe> output = Pipe::create();
  const int savedInput = fcntl(0, F_DUPFD_CLOEXEC, 3);
  ASSERT_GE(savedInput, 0);
  ASSERT_EQ(dup2(output->fileHandleForWriting()->fileDescriptor(), 0), 0);
  Ref<Task> task = probe({"report"});
  task->setStandardInput(FileHandle::nullDevice());
  task->setStandardOutput(FileHandle::create(0, false));
  try {
    task->launch();
  } catch (...) {
    dup2(savedInput, 0);
    close(savedInput);
    throw;
  }
  dup2(savedInput, 0);
  close(savedInput);
  output->fileHandleForWriting()->closeFile();
  const auto report = parseReport(text(output->fileHandleForReading()->readDataToEndOfFile()));
  task->waitUntilExit();
  EXPECT_EQ(report.count("stdin") ? report.at("stdin") : "(no report)", "null");
  EXPECT_EQ(report.count("fds") ? report.at("fds") : "(no report)", "");
}

TEST_F(TaskTest, ArgumentsArePassedAsTheyAre) {
  Ref<Task> task = Task::create();
  task->setLaunchPath("/bin/sh");
  task->setArguments({"-c", "printf '%s|' \"$0\" \"$@\"", "zero", "two words", "it's", "\xc3\xa9", ""});
  EXPECT_EQ(outputOf(task), "zero|two words|it's|\xc3\xa9||");
}

TEST_F(TaskTest, DescriptionNamesThePathArgumentsAndState) {
  Ref<Task> task = probe({"exit", "4"});
  EXPECT_NE(task->description().find("not launched"), std::string::npos);
  task->launch();
  const std::string running = format("%@", task);
  EXPECT_NE(running.find(HW_TASK_PROBE), std::string::npos) << running;
  EXPECT_NE(running.find("\"exit\", \"4\""), std::string::npos) << running;
  EXPECT_NE(running.find("pid " + std::to_string(task->processIdentifier())), std::string::npos) << running;
  task->waitUntilExit();
  EXPECT_NE(task->description().find("exited with 4"), std::string::npos) << task->description();
}

TEST_F(TaskTest, MethodsReachTheTaskBySelector) {
  // Proxies forward messages to a task by selector.
  Ref<Task> task = Task::create();
  task->perform("setLaunchPath:", {Value(std::string(HW_TASK_PROBE))});
  task->perform("setArguments:", {Value(Array{Value("exit"), Value("5")})});
  Ref<FileHandle> null = FileHandle::nullDevice();
  task->perform("setStandardInput:", {Value(null)});
  EXPECT_EQ(task->standardInput().fileHandle(), null.get());
  task->perform("launch");
  task->perform("waitUntilExit");
  EXPECT_EQ(task->perform("terminationStatus").integerValue(), 5);
  EXPECT_FALSE(task->perform("isRunning").boolValue());
}

}  // namespace
}  // namespace platform
