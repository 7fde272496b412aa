// The test switches the X tree's programs honour, as the product's tests
// drive them (each names the program it is meant for):
//   HW_X11_CLIENT_RECORD=<folder>   writes <folder>/<name>: the program's pid,
//                                   process group, helper child, whether
//                                   standard input is the null device,
//                                   whether it reached the server, and its
//                                   environment, one "env NAME=VALUE" a line
//   HW_X11_CLIENT_STUBBORN=<name>   the program ignores SIGINT, outlives its
//                                   connection and keeps a child in its
//                                   process group
//   HW_X11_CLIENT_FAIL=<name>:exit  the program exits with status 1 once it
//                                   has recorded itself, as one the server
//                                   refused does
//   HW_X11_CLIENT_FAIL=<name>:crash ... aborts instead
//   HW_X11_CLIENT_IDLE=<name>       the program only holds its connection
//                                   (tests of the server's own frames, which
//                                   want no window manager)
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern char** environ;

namespace hw {

inline bool StandardInputIsNullDevice() {
  struct stat in {}, null {};
  return fstat(0, &in) == 0 && stat("/dev/null", &null) == 0 && in.st_rdev == null.st_rdev &&
         S_ISCHR(in.st_mode);
}

// Written beside, then renamed: a reader never sees half a record.
inline void RecordX11Client(const std::string& folder, const std::string& name, pid_t child, bool connected) {
  const std::string path = folder + "/" + name;
  const std::string temporary = path + ".partial";
  FILE* file = std::fopen(temporary.c_str(), "wx");
  if (!file) return;
  std::fprintf(file, "pid %d\npgid %d\nchild %d\nnullstdin %d\nconnected %d\n", static_cast<int>(getpid()),
               static_cast<int>(getpgrp()), static_cast<int>(child), StandardInputIsNullDevice() ? 1 : 0,
               connected ? 1 : 0);
  for (char** e = environ; e && *e; ++e) std::fprintf(file, "env %s\n", *e);
  std::fclose(file);
  std::rename(temporary.c_str(), path.c_str());
}

inline void RecordX11ClientIfAsked(const std::string& name, pid_t child, bool connected) {
  if (const char* folder = std::getenv("HW_X11_CLIENT_RECORD"); folder && *folder)
    RecordX11Client(folder, name, child, connected);
}

inline bool X11ClientIsStubborn(const std::string& name) {
  const char* stubborn = std::getenv("HW_X11_CLIENT_STUBBORN");
  return stubborn && name == stubborn;
}

inline bool X11ClientIsIdle(const std::string& name) {
  const char* idle = std::getenv("HW_X11_CLIENT_IDLE");
  return idle && name == idle;
}

// A child that stays in the process group until it is killed.
inline pid_t KeepAChildInTheGroup() {
  const pid_t child = fork();
  if (child == 0) {
    for (;;) pause();
  }
  return child > 0 ? child : 0;
}

// Ends the program when HW_X11_CLIENT_FAIL asks it to.
inline void FailIfAsked(const std::string& name) {
  const char* fail = std::getenv("HW_X11_CLIENT_FAIL");
  if (!fail) return;
  if (std::string(fail) == name + ":exit") std::exit(1);
  if (std::string(fail) == name + ":crash") {
    // No core file left behind by a crash made on purpose.
    struct rlimit none {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    signal(SIGABRT, SIG_DFL);
    std::abort();
  }
}

}  // namespace hw
