// The front end's own clients: the user's login shell given the bundle's
// start-up script and the display, files opened as X clients through the
// user's shell, and the script's end, which ends the application.
#include "programs/Xserver/hw/darwin/quartz/XServer.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "os/os.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/filehandle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/process.h"
#include "platform/foundation/runloop.h"
#include "programs/Xserver/hw/darwin/quartz/Preferences.h"

namespace {

// SIGCHLD's self-pipe: the handler only writes a byte; the main run loop
// drains it and reaps, where locks and the application may be used.
int childPipe[2] = {-1, -1};

void OnChildSignal(int) {
  const int saved = errno;
  const char byte = 0;
  (void)!write(childPipe[1], &byte, 1);
  errno = saved;
}

void InstallChildHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (pipe2(childPipe, O_CLOEXEC | O_NONBLOCK) != 0)
      throw platform::PlatformException(platform::exception_names::kInternalInconsistency,
                                        "Could not create new pipe.");
    platform::RunLoop::main().addDescriptor(
        childPipe[0], POLLIN,
        [](short) {
          char bytes[64];
          while (read(childPipe[0], bytes, sizeof bytes) > 0) {
          }
          if (XServer* server = XServer::shared()) server->childDone();
        },
        {std::string(platform::kCommonModes)});
    struct sigaction action {};
    action.sa_handler = OnChildSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &action, nullptr);
  });
}

std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The environment as NAME=VALUE entries, with some names replaced.
std::vector<std::string> EnvironmentWith(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [n, v] : overrides) replaced = replaced || n == name;
    if (!replaced) entries.push_back(entry);
  }
  for (const auto& [n, v] : overrides) entries.push_back(n + "=" + v);
  return entries;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

int DisplayNumber() { return display ? std::atoi(display) : Preferences::display(); }

}  // namespace

std::string XServer::makeSafePath(const std::string& path) {
  std::string quoted = "'";
  for (char c : path) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

std::string XServer::startXClientsPath() const {
  return platform::Bundle::main()->pathForResource("startXClients", "");
}

bool XServer::startXClients() {
  InstallChildHandler();
  const passwd* user = getpwuid(getuid());
  std::string shell;
  if (Preferences::useDefaultShell())
    shell = user && user->pw_shell ? user->pw_shell : "";
  else
    shell = Preferences::shellString().value_or("");
  if (shell.empty() || access(shell.c_str(), X_OK) != 0) {
    platform::log("Shell %s is not valid!", shell);
    return false;
  }
  // Looked up before the shell starts: without a script there is nothing
  // for it to do, and it would wait on its input for good.
  const std::string script = startXClientsPath();
  if (script.empty()) {
    platform::log("Could not find startXClients in application bundle!");
    return false;
  }
  const std::string name = BaseName(shell);
  std::vector<std::string> args{"-" + name};
  if (name == "sh" || name == "zsh" || name == "bash") args.push_back("-i");

  int input[2];
  if (pipe2(input, O_CLOEXEC) != 0)
    throw platform::PlatformException(platform::exception_names::kInternalInconsistency, "Could not create new pipe.");
  int output = open(clientOutputPath_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_APPEND);
  if (output < 0) output = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (output < 0) {
    close(input[0]);
    close(input[1]);
    throw platform::PlatformException(platform::exception_names::kInternalInconsistency,
                                      "Could not open shell output.");
  }

  const std::string home = user && user->pw_dir ? user->pw_dir : "";
  const std::string login = user && user->pw_name ? user->pw_name : "";
  std::vector<std::string> env =
      EnvironmentWith({{"HOME", home}, {"SHELL", shell}, {"LOGNAME", login}, {"USER", login}, {"TERM", "unknown"}});
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output, 1);
  posix_spawn_file_actions_adddup2(&actions, output, 2);
  struct stat folder;
  if (!home.empty() && stat(home.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode) &&
      access(home.c_str(), X_OK) == 0)
    posix_spawn_file_actions_addchdir_np(&actions, home.c_str());
  else
    platform::log("Could not change to user's home directory.");
  // Its own process group (the clean-up kills the whole group), default
  // signal handling and nothing blocked.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  // argv[0] is the login shell's "-name"; the program run is the shell's path.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, shell.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(input[0]);
  close(output);
  if (failed) {
    platform::log("Could not start X client process with errno = %i.", failed);
    close(input[1]);
    return false;
  }
  clientPID_ = pid;

  // The one command line: every part quoted but the display number.
  std::string line = makeSafePath(script) + " :" + std::to_string(DisplayNumber());
  if (Preferences::addToPath()) line += " " + makeSafePath(Preferences::addToPathString().value_or(""));
  line += "\n";
  const bool written = WriteAll(input[1], line);
  close(input[1]);
  if (!written) {
    platform::log("Write to X client process failed.");
    return false;
  }
  return true;
}

void XServer::runClient(const std::string& path) {
  const char* shellVariable = std::getenv("SHELL");
  const std::string shell = shellVariable && *shellVariable ? shellVariable : "/bin/bash";
  const char* pathVariable = std::getenv("PATH");
  const std::string searchPath = pathVariable && *pathVariable ? std::string(pathVariable) + ":/usr/X11R6/bin"
                                                                : "/bin:/usr/bin:/usr/X11R6/bin";
  platform::Dictionary env = platform::process::environment();
  env.set("DISPLAY", platform::Value(":" + std::string(display ? display : "0")));
  env.set("PATH", platform::Value(searchPath));
  // A task of its own process group that inherits no descriptor above 2 and
  // is reaped by the run loop: no second fork needed to leave no zombie.
  std::erase_if(clientTasks_, [](const platform::Ref<platform::Task>& t) { return !t->isRunning(); });
  auto task = platform::Task::create();
  task->setLaunchPath(shell);
  task->setArguments({"-i", "-c", makeSafePath(path)});
  task->setEnvironment(std::move(env));
  if (const char* home = std::getenv("HOME")) task->setCurrentDirectoryPath(home);
  task->setStandardInput(platform::TaskStream(platform::FileHandle::nullDevice()));
  try {
    task->launch();
    clientTasks_.push_back(std::move(task));
  } catch (const platform::PlatformException& e) {
    platform::log("Could not run %s: %s", path, e.reason());
  }
}

void XServer::childDone() {
  if (!clientPID_) return;
  int status = 0;
  if (waitpid(clientPID_, &status, WNOHANG | WUNTRACED) != clientPID_) return;
  if (WIFSTOPPED(status) && WSTOPSIG(status) != SIGSTOP) return;
  clientPID_ = 0;
  clientProcessDone(status);
}

void XServer::logClientProcessEnd(int status) {
  if (WIFSIGNALED(status)) {
    platform::log("X client process terminated abnormally.");
  } else if (WIFEXITED(status)) {
    const int code = WEXITSTATUS(status);
    if (code != 0 && !(code == 1 && quartzServerQuitting)) platform::log("X client process terminated with status %i.", code);
  }
}

void XServer::clientProcessDone(int status) {
  logClientProcessEnd(status);
  // The start-up script's end is the application's.
  if (!quartzServerQuitting) platform::App().terminate(this);
}

void XServer::interruptClient() {
  if (clientPID_) kill(clientPID_, SIGINT);
}

void XServer::cleanupClient() {
  if (!clientPID_) return;
  platform::log("Waiting on client process...");
  // The grace period watches the process itself: the run loop that reaps it
  // does not run here.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(clientGraceSeconds_);
  while (clientPID_ && std::chrono::steady_clock::now() < limit) {
    childDone();
    if (clientPID_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!clientPID_) return;
  platform::log("Killing client process...");
  kill(-clientPID_, SIGKILL);
  int status;
  while (waitpid(clientPID_, &status, 0) < 0 && errno == EINTR) {
  }
  clientPID_ = 0;
}
