// Whether processes the tests started, or that the product started, have
// ended, and which of wine's run for a bottle.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

// The live wine processes of a bottle's prefix: wine's programs whose
// WINEPREFIX names it, and its wine server (which runs in a folder named
// after the prefix folder's device and inode), as the Python side finds
// them.
inline std::vector<pid_t> WineProcessesOfPrefix(const std::string& prefix) {
  std::vector<pid_t> found;
  struct stat st;
  if (stat(prefix.c_str(), &st) != 0) return found;
  char serverFolder[64];
  std::snprintf(serverFolder, sizeof serverFolder, "/server-%lx-%lx", static_cast<unsigned long>(st.st_dev),
                static_cast<unsigned long>(st.st_ino));
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  const auto link = [](const std::string& path) {
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
  };
  while (dirent* e = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0 || IsZombieOrGone(pid)) continue;
    const std::string base = "/proc/" + std::string(e->d_name);
    const std::string exe = link(base + "/exe");
    if (exe.compare(exe.rfind('/') + 1, 4, "wine") != 0) continue;
    bool mine = link(base + "/cwd").ends_with(serverFolder);
    std::ifstream env(base + "/environ", std::ios::binary);
    for (std::string entry; !mine && std::getline(env, entry, '\0');)
      mine = entry == "WINEPREFIX=" + prefix || entry == "WINEPREFIX=" + prefix + "/";
    if (mine) found.push_back(pid);
  }
  closedir(proc);
  return found;
}

// The record one of the bundle's X programs writes under
// HW_X11_CLIENT_RECORD once it has tried to connect: "key value" lines,
// waited for (a safety limit, not a timing).
inline std::vector<std::string> ClientRecord(const std::string& path) {
  std::vector<std::string> lines;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (lines.empty() && std::chrono::steady_clock::now() < limit) {
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    if (lines.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return lines;
}

}  // namespace hwtest
