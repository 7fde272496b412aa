// The OS layer's per-generation set-up and clean-up, and the checks made
// when the server runs with raised privileges.
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "os/colour.h"
#include "os/os.h"
#include "dix/hooks.h"

long limitDataSpace = -1;
long limitStackSpace = -1;
long limitNoFile = -1;
bool CoreDump = false;

namespace {

bool osInitDone = false;

constexpr int kMaxPath = 1024;
constexpr size_t kMaxArgLength = 128;
constexpr size_t kMaxEnvLength = 256;

// Where messages go when the server was started with standard error closed.
void RedirectClosedStderr() {
  if (write(STDERR_FILENO, "", 0) != -1) return;
  char fname[kMaxPath];
  int len = std::snprintf(fname, sizeof fname, "/usr/adm/X%smsgs", display);
  const char* path = len >= 0 && len < kMaxPath ? fname : "/dev/null";
  FILE* err = std::fopen(path, "a+");
  if (!err) err = std::fopen("/dev/null", "w");
  if (err && fileno(err) != STDERR_FILENO) {
    dup2(fileno(err), STDERR_FILENO);
    std::fclose(err);
  }
}

void ApplyLimit(int resource, long value) {
  if (value < 0) return;
  rlimit limit;
  if (getrlimit(resource, &limit) != 0) return;
  if (value > 0 && static_cast<rlim_t>(value) < limit.rlim_max)
    limit.rlim_cur = static_cast<rlim_t>(value);
  else
    limit.rlim_cur = limit.rlim_max;
  setrlimit(resource, &limit);
}

bool Unprintable(unsigned char c) {
  unsigned char low = c & 0x7f;
  return low < 0x20 || low == 0x7f;
}

[[noreturn]] void RejectArgument(int position, const char* problem) {
  ErrorF("Command line argument number %d %s\n", position, problem);
  ErrorF(
      "\nIf the arguments used are valid, and have been rejected incorrectly\n"
      "please send details of the arguments and why they are valid to\n"
      "%s.  In the meantime, you can start the Xserver as\n"
      "the \"super user\" (root).\n",
      "the Hearthway maintainers");
  FatalError("X server aborted because of unsafe environment\n");
}

}  // namespace

void OsInit() {
  if (!osInitDone) {
    RedirectClosedStderr();
    setlinebuf(stderr);
    if (getpgrp() == 0) setpgid(0, 0);
    ApplyLimit(RLIMIT_DATA, limitDataSpace);
    ApplyLimit(RLIMIT_STACK, limitStackSpace);
    ApplyLimit(RLIMIT_NOFILE, limitNoFile);
    LockServer();
    osInitDone = true;
  }
  // timers are set up here as well
  OsVendorInit();
  LogInit(nullptr, nullptr);
  if (!SmartScheduleDisable && !SmartScheduleInit()) SmartScheduleDisable = true;
  OsInitColors();
}

void OsCleanup(bool terminating) {
  if (terminating) UnlockServer();
}

void InitGlobals() { ddxInitGlobals(); }

void CheckUserParametersPrivileged(int argc, char** argv, char** envp) {
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (std::strlen(arg) > kMaxArgLength) RejectArgument(i, "is too long");
    for (const char* p = arg; *p; p++) {
      if (Unprintable(static_cast<unsigned char>(*p))) RejectArgument(i, "contains unprintable characters");
    }
  }
  if (!envp) return;
  char** out = envp;
  for (char** in = envp; *in; in++) {
    if (std::strncmp(*in, "LD", 2) == 0 || std::strlen(*in) > kMaxEnvLength) continue;
    *out++ = *in;
  }
  *out = nullptr;
}

void CheckUserParameters(int argc, char** argv, char** envp) {
  if (geteuid() == 0 && getuid() != 0) CheckUserParametersPrivileged(argc, argv, envp);
}

void CheckUserAuthorization() {}

int set_font_authorizations(char**, int*, void*) { return 0; }
