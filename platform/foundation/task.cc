#include "platform/foundation/task.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/foundation/notification.h"


namespace platform {
namespace {

// Straight system calls: this C library's pidfd header lacks C linkage for
// C++ callers.
int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int signalPidfd(int pidfd, int signal) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0)); }

[[noreturn]] void raiseLaunch(const std::string& path, const std::string& what) {
  raise(exception_names::kInvalidArgument, "Task could not launch \"" + path + "\": " + what);
}

// The spawn attributes and file actions of one launch, and the spare
// descriptors made for it, released whatever happens.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
    for (int fd : spares_) ::close(fd);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // The child gets `from` as its descriptor `to`. A source that is itself a
  // standard descriptor would be overwritten by an earlier dup2 of the
  // actions, so it is first copied above 2.
  int dup2(int from, int to) {
    if (from < 3 && from != to) {
      from = ::fcntl(from, F_DUPFD_CLOEXEC, 3);
      if (from < 0) return errno;
      spares_.push_back(from);
    }
    return posix_spawn_file_actions_adddup2(&actions_, from, to);
  }

  // Nothing above 2 reaches the child, close-on-exec or not; the child
  // leads a group of its own, blocks no signal and handles each one the
  // default way.
  int finishActions(const std::string& directory) {
    if (int rc = posix_spawn_file_actions_addclosefrom_np(&actions_, 3)) return rc;
    if (!directory.empty()) return posix_spawn_file_actions_addchdir_np(&actions_, directory.c_str());
    return 0;
  }
  int setAttributes() {
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    if (int rc = posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                      POSIX_SPAWN_SETSIGDEF))
      return rc;
    if (int rc = posix_spawnattr_setpgroup(&attr_, 0)) return rc;
    if (int rc = posix_spawnattr_setsigmask(&attr_, &none)) return rc;
    return posix_spawnattr_setsigdefault(&attr_, &all);
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
  std::vector<int> spares_;
};

// A NULL-terminated vector of pointers into strings that outlive it.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> p;
  p.reserve(strings.size() + 1);
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

std::vector<std::string> environmentStrings(const Dictionary& environment) {
  std::vector<std::string> strings;
  for (const auto& [name, value] : environment) {
    // A name with '=' would read as another variable, an empty one as none,
    // and a zero byte would cut an entry short.
    const std::string text = value.stringValue();
    if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string::npos ||
        text.find('\0') != std::string::npos)
      continue;
    strings.push_back(name + "=" + text);
  }
  return strings;
}

// The descriptor the child gets for a stream: -1 for an inherited one.
int childDescriptor(const TaskStream& stream, bool input) {
  if (FileHandle* h = stream.fileHandle()) return h->fileDescriptor();
  if (Pipe* p = stream.pipe()) {
    return (input ? p->fileHandleForReading() : p->fileHandleForWriting())->fileDescriptor();
  }
  return -1;
}

const char* streamName(int which) {
  static const char* const names[] = {"standard input", "standard output", "standard error"};
  return names[which];
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

std::vector<std::string> stringsFrom(const Value& v) {
  std::vector<std::string> strings;
  if (const Array* a = v.asArray()) {
    for (const Value& s : *a) strings.push_back(s.stringValue());
  }
  return strings;
}

}  // namespace

Value TaskStream::value() const {
  if (handle_) return Value(handle_);
  if (pipe_) return Value(pipe_);
  return Value();
}

TaskStream TaskStream::fromValue(const Value& v) {
  if (FileHandle* h = v.as<FileHandle>()) return TaskStream(retained(h));
  if (Pipe* p = v.as<Pipe>()) return TaskStream(retained(p));
  return TaskStream();
}

const Class& Task::staticClass() {
  using Args = std::span<const Value>;
  static const Class& c =
      ClassBuilder<Task>("Task", Object::staticClass())
          .method("launch", &Task::launch)
          .method("interrupt", &Task::interrupt)
          .method("terminate", &Task::terminate)
          .method("signalProcessGroup:", &Task::signalProcessGroup)
          .method("isRunning", &Task::isRunning)
          .method("processIdentifier", &Task::processIdentifier)
          .method("terminationStatus", &Task::terminationStatus)
          .method("terminationReason",
                  [](Object& self, Args) { return Value(static_cast<int>(static_cast<Task&>(self).terminationReason())); })
          .method("waitUntilExit", &Task::waitUntilExit)
          .method("launchPath", &Task::launchPath)
          .method("setLaunchPath:", &Task::setLaunchPath)
          .method("currentDirectoryPath", &Task::currentDirectoryPath)
          .method("setCurrentDirectoryPath:", &Task::setCurrentDirectoryPath)
          .method("arguments",
                  [](Object& self, Args) {
                    Array a;
                    for (const std::string& s : static_cast<Task&>(self).arguments()) a.push_back(Value(s));
                    return Value(std::move(a));
                  })
          .method("setArguments:",
                  [](Object& self, Args args) {
                    static_cast<Task&>(self).setArguments(stringsFrom(args[0]));
                    return Value();
                  })
          .method("environment",
                  [](Object& self, Args) {
                    const auto& env = static_cast<Task&>(self).environment();
                    return env ? Value(*env) : Value();
                  })
          .method("setEnvironment:",
                  [](Object& self, Args args) {
                    const Dictionary* d = args[0].asDictionary();
                    static_cast<Task&>(self).setEnvironment(d ? std::optional<Dictionary>(*d) : std::nullopt);
                    return Value();
                  })
          .method("standardInput", [](Object& self, Args) { return static_cast<Task&>(self).standardInput().value(); })
          .method("standardOutput", [](Object& self, Args) { return static_cast<Task&>(self).standardOutput().value(); })
          .method("standardError", [](Object& self, Args) { return static_cast<Task&>(self).standardError().value(); })
          .method("setStandardInput:",
                  [](Object& self, Args args) {
                    static_cast<Task&>(self).setStandardInput(TaskStream::fromValue(args[0]));
                    return Value();
                  })
          .method("setStandardOutput:",
                  [](Object& self, Args args) {
                    static_cast<Task&>(self).setStandardOutput(TaskStream::fromValue(args[0]));
                    return Value();
                  })
          .method("setStandardError:",
                  [](Object& self, Args args) {
                    static_cast<Task&>(self).setStandardError(TaskStream::fromValue(args[0]));
                    return Value();
                  })
          .build();
  return c;
}

Task::Task() = default;

Task::~Task() {
  // A launched task holds itself until it is reaped, so only a task whose
  // launch never finished can get here with a descriptor.
  if (pidfd_ >= 0) {
    loop_->removeDescriptor(source_);
    ::close(pidfd_);
  }
}

Ref<Task> Task::create() { return makeRef<Task>(); }

Ref<Task> Task::launchedTask(std::string launchPath, std::vector<std::string> arguments) {
  Ref<Task> task = create();
  task->setLaunchPath(std::move(launchPath));
  task->setArguments(std::move(arguments));
  task->launch();
  return task;
}

void Task::setLaunchPath(std::string path) {
  if (!launched_) launchPath_ = std::move(path);
}
void Task::setArguments(std::vector<std::string> arguments) {
  if (!launched_) arguments_ = std::move(arguments);
}
void Task::setEnvironment(std::optional<Dictionary> environment) {
  if (!launched_) environment_ = std::move(environment);
}
void Task::setCurrentDirectoryPath(std::string path) {
  if (!launched_) directory_ = std::move(path);
}
void Task::setStream(int which, TaskStream stream) {
  if (!launched_) streams_[which] = std::move(stream);
}
void Task::setStandardInput(TaskStream stream) { setStream(0, std::move(stream)); }
void Task::setStandardOutput(TaskStream stream) { setStream(1, std::move(stream)); }
void Task::setStandardError(TaskStream stream) { setStream(2, std::move(stream)); }

void Task::launch() {
  if (launched_) raiseLaunch(launchPath_, "the task was launched already");
  if (launchPath_.empty()) raiseLaunch(launchPath_, "no launch path");

  SpawnSetup setup;
  for (int which = 0; which < 3; ++which) {
    if (streams_[which].isInherited()) continue;
    const int fd = childDescriptor(streams_[which], which == 0);
    if (fd < 0) raiseLaunch(launchPath_, std::string("its ") + streamName(which) + " is closed");
    if (int rc = setup.dup2(fd, which)) raiseLaunch(launchPath_, std::strerror(rc));
  }
  if (int rc = setup.finishActions(directory_)) raiseLaunch(launchPath_, std::strerror(rc));
  if (int rc = setup.setAttributes()) raiseLaunch(launchPath_, std::strerror(rc));

  std::vector<std::string> argStrings;
  argStrings.reserve(arguments_.size() + 1);
  argStrings.push_back(launchPath_);
  argStrings.insert(argStrings.end(), arguments_.begin(), arguments_.end());
  std::vector<char*> argv = pointersTo(argStrings);
  std::vector<std::string> envStrings;
  std::vector<char*> envp;
  if (environment_) {
    envStrings = environmentStrings(*environment_);
    envp = pointersTo(envStrings);
  }

  // The C library's spawn reports a failed exec or chdir of the child as its
  // result and has reaped that child by then.
  pid_t pid = 0;
  if (int rc = posix_spawn(&pid, launchPath_.c_str(), setup.actions(), setup.attributes(), argv.data(),
                           environment_ ? envp.data() : environ)) {
    std::string where = directory_.empty() ? "" : " (in " + quoted(directory_) + ")";
    raiseLaunch(launchPath_, std::strerror(rc) + where);
  }
  const int pidfd = openPidfd(pid);
  if (pidfd < 0) {
    const int err = errno;
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    raiseLaunch(launchPath_, std::string("cannot watch the child: ") + std::strerror(err));
  }

  // The child has its ends of the pipes now; the application's copies would
  // keep a reader from ever seeing end of file.
  if (Pipe* p = streams_[0].pipe()) p->fileHandleForReading()->closeFile();
  for (int which = 1; which < 3; ++which) {
    if (Pipe* p = streams_[which].pipe()) p->fileHandleForWriting()->closeFile();
  }

  launched_ = true;
  pid_ = pid;
  {
    std::lock_guard lock(mutex_);
    pidfd_ = pidfd;
    running_ = true;
  }
  launchThread_ = std::this_thread::get_id();
  loop_ = &RunLoop::current();
  source_ = loop_->addDescriptor(pidfd_, POLLIN, [this](short) { reap(false); }, commonModes());
  self_ = retained(this);
}

bool Task::reap(bool block) {
  siginfo_t info{};
  int rc;
  do {
    rc = ::waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED | (block ? 0 : WNOHANG));
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    // Someone else reaped our child: it has ended, how is lost.
    finish(CLD_EXITED, 0);
    return true;
  }
  if (info.si_pid == 0) return false;  // not ended yet
  finish(info.si_code, info.si_status);
  return true;
}

void Task::finish(int code, int status) {
  Ref<Task> keep = std::move(self_);
  loop_->removeDescriptor(source_);
  {
    std::lock_guard lock(mutex_);
    ::close(pidfd_);
    pidfd_ = -1;
    running_ = false;
    reason_ = (code == CLD_KILLED || code == CLD_DUMPED) ? TerminationReason::UncaughtSignal
                                                         : TerminationReason::Exit;
    status_ = status;
  }
  NotificationCenter::defaultCenter().post(kTaskDidTerminateNotification, this);
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  reaped_.notify_all();
}

bool Task::isRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

int Task::terminationStatus() const {
  std::lock_guard lock(mutex_);
  return running_ ? 0 : status_;
}

Task::TerminationReason Task::terminationReason() const {
  std::lock_guard lock(mutex_);
  return reason_;
}

bool Task::sendSignal(int signal) {
  // Through the pidfd, which names our child even if its pid were reused.
  std::lock_guard lock(mutex_);
  return running_ && signalPidfd(pidfd_, signal) == 0;
}

bool Task::interrupt() { return sendSignal(SIGINT); }
bool Task::terminate() { return sendSignal(SIGTERM); }

bool Task::signalProcessGroup(int signal) { return pid_ > 0 && ::killpg(pid_, signal) == 0; }

void Task::waitUntilExit() {
  if (!launched_) return;
  if (std::this_thread::get_id() == launchThread_) {
    // Still watched: reap it here. (Inside a termination observer it is
    // already reaped.)
    if (pidfd_ >= 0) reap(true);
    return;
  }
  std::unique_lock lock(mutex_);
  reaped_.wait(lock, [this] { return finished_; });
}

std::string Task::description() const {
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  std::string text = std::string("<Task: ") + address + " launch path " + quoted(launchPath_) + " arguments (";
  for (std::size_t i = 0; i < arguments_.size(); ++i) text += (i ? ", " : "") + quoted(arguments_[i]);
  text += ")";
  if (!directory_.empty()) text += " directory " + quoted(directory_);
  if (!launched_) return text + " not launched>";
  std::lock_guard lock(mutex_);
  text += " pid " + std::to_string(pid_);
  if (running_) return text + " running>";
  return text + (reason_ == TerminationReason::UncaughtSignal ? " ended by signal " : " exited with ") +
         std::to_string(status_) + ">";
}

}  // namespace platform
