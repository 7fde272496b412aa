// Tasks: child processes started from an argument vector.
//
// A task is set up (launch path, arguments, environment, working directory,
// standard input, output and error) and launched once. The child leads a
// process group of its own, starts with an empty signal mask and default
// signal dispositions, and has no descriptor above 2 whoever opened it, so
// it holds nothing of the application's but what it was given.
//
// Its end is seen on the run loop of the thread that launched it (a pidfd
// source in the common modes); the child is then reaped by its own pid and
// kTaskDidTerminateNotification is posted on the default centre with the
// task as its object. A running task keeps itself alive, so an observer is
// told even when everyone else has let the task go. The launching thread's
// loop must therefore outlive the child (the main thread's always does), or
// the child is reaped only by waitUntilExit on that thread.
//
// A standard stream is inherited (the default), a FileHandle (the child
// gets its descriptor) or a Pipe (the child gets the end it needs: the read
// end for input, the write end for output; the application's copy of that
// end is closed once the child has started, so end of file comes when the
// child and whoever inherited the end from it have closed it).
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/filehandle.h"
#include "platform/foundation/object.h"
#include "platform/foundation/runloop.h"

namespace platform {

inline constexpr const char* kTaskDidTerminateNotification = "TaskDidTerminateNotification";

// What a standard stream of a task is connected to.
class TaskStream {
 public:
  TaskStream() = default;  // inherited from the application
  TaskStream(Ref<FileHandle> handle) : handle_(std::move(handle)) {}
  TaskStream(Ref<Pipe> pipe) : pipe_(std::move(pipe)) {}
  bool isInherited() const { return !handle_ && !pipe_; }
  FileHandle* fileHandle() const { return handle_.get(); }
  Pipe* pipe() const { return pipe_.get(); }
  // The stream as a Value: the handle or pipe, null when inherited.
  Value value() const;
  static TaskStream fromValue(const Value& v);

 private:
  Ref<FileHandle> handle_;
  Ref<Pipe> pipe_;
};

class Task : public Object {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }

  enum class TerminationReason { Exit = 1, UncaughtSignal = 2 };

  Task();
  ~Task() override;
  static Ref<Task> create();
  // A task with that path and arguments, launched (raises as launch does).
  static Ref<Task> launchedTask(std::string launchPath, std::vector<std::string> arguments);

  // Set-up; changes after the launch have no effect.
  void setLaunchPath(std::string path);
  const std::string& launchPath() const { return launchPath_; }
  // The arguments after the program's name (argv[0] is the launch path),
  // passed as the bytes they are.
  void setArguments(std::vector<std::string> arguments);
  const std::vector<std::string>& arguments() const { return arguments_; }
  // Each entry is NAME=value (value as its string); unset gives the
  // application's environment as it is at the launch.
  void setEnvironment(std::optional<Dictionary> environment);
  const std::optional<Dictionary>& environment() const { return environment_; }
  // Empty: the application's working directory.
  void setCurrentDirectoryPath(std::string path);
  const std::string& currentDirectoryPath() const { return directory_; }
  void setStandardInput(TaskStream stream);
  void setStandardOutput(TaskStream stream);
  void setStandardError(TaskStream stream);
  const TaskStream& standardInput() const { return streams_[0]; }
  const TaskStream& standardOutput() const { return streams_[1]; }
  const TaskStream& standardError() const { return streams_[2]; }

  // Starts the child. Raises kInvalidArgument, with a reason naming the
  // path and the error, when it cannot be started (a second launch
  // included); nothing is left behind then.
  void launch();

  // 0 before the launch.
  pid_t processIdentifier() const { return pid_; }
  // Launched and not yet reaped.
  bool isRunning() const;
  // The exit code, or the signal number for a child ended by a signal; 0
  // while the task runs or before it was launched.
  int terminationStatus() const;
  TerminationReason terminationReason() const;

  // Signals to the child alone; false when it is not running or the signal
  // cannot be sent.
  bool interrupt();  // SIGINT
  bool terminate();  // SIGTERM
  bool sendSignal(int signal);
  // A signal to the child's whole process group, also after the child has
  // ended (what it started may still be there); false before the launch or
  // when the group is gone.
  bool signalProcessGroup(int signal);

  // Blocks until the child has ended and has been reaped; the termination
  // notification has been posted when it returns. On the launching thread
  // it reaps the child itself; another thread waits for the launching
  // thread's run loop to do so.
  void waitUntilExit();

  std::string description() const override;

 private:
  void setStream(int which, TaskStream stream);
  // The pidfd became readable, or a wait on the launching thread: reap the
  // child by its pidfd (blocking or not) and, once reaped, finish.
  bool reap(bool block);
  void finish(int code, int status);

  std::string launchPath_;
  std::vector<std::string> arguments_;
  std::optional<Dictionary> environment_;
  std::string directory_;
  TaskStream streams_[3];

  bool launched_ = false;
  pid_t pid_ = 0;
  int pidfd_ = -1;
  RunLoop* loop_ = nullptr;
  RunLoop::SourceId source_ = 0;
  std::thread::id launchThread_;
  Ref<Task> self_;  // held from the launch until the child is reaped

  mutable std::mutex mutex_;
  std::condition_variable reaped_;
  bool running_ = false;
  bool finished_ = false;  // reaped and its notification posted
  TerminationReason reason_ = TerminationReason::Exit;
  int status_ = 0;
};

}  // namespace platform
