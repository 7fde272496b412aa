// Whether processes the tests started, or that the product started, have
// ended.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace hwtest {

// A zombie has ended; only its parent has not reaped it yet.
inline bool IsZombieOrGone(pid_t pid) {
  if (kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Waits until the process has ended (a safety limit of 20 s, not a timing).
inline bool Gone(pid_t pid) {
  for (int i = 0; i < 800; i++) {
    if (IsZombieOrGone(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

}  // namespace hwtest
