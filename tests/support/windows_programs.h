// What the end-to-end tests that run Win32 programs under Debian's wine
// share: the tools they need, the program built from its C source with
// MinGW-w64, a bottle made as a user makes one with the product's tool, the
// lines a program writes to its record, and waits long enough for wine,
// which is slow to start.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/server_harness.h"

namespace hwtest {

inline bool OnPath(const std::string& program) {
  return RunCommand({"sh", "-c", "command -v \"$0\"", program}).exitCode() == 0;
}

// The tools the tests need: a machine without them fails, rather than
// passing unseen.
inline void ExpectWineAndMinGW() {
  for (const char* tool : {"wine", "wineboot", "x86_64-w64-mingw32-gcc"})
    EXPECT_TRUE(OnPath(tool)) << tool << " is not installed (Debian wine, wine64, gcc-mingw-w64-x86-64)";
}

// What every test program starts with: its record, the file whose name
// the program sets in `record`, and Note, which appends a line to it.
inline constexpr char kWindowsProgramRecord[] = R"c(#include <windows.h>
#include <string.h>
static char record[MAX_PATH];
static void Note(const char* line) {
  HANDLE f = CreateFileA(record, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, NULL);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD n;
  WriteFile(f, line, (DWORD)strlen(line), &n, NULL);
  WriteFile(f, "\n", 1, &n, NULL);
  CloseHandle(f);
}
)c";

// Builds `exe` from the C source, after the record's part above, linking
// the extra libraries named.
inline void BuildWindowsProgram(const std::string& source, const std::string& sourcePath, const std::string& exe,
                                const std::vector<std::string>& libraries = {}) {
  std::ofstream(sourcePath) << kWindowsProgramRecord << source;
  std::vector<std::string> argv{"x86_64-w64-mingw32-gcc", "-O1", "-mwindows", "-o", exe, sourcePath};
  argv.insert(argv.end(), libraries.begin(), libraries.end());
  CommandOptions compile;
  compile.timeoutMs = 60000;
  const CommandResult built = RunCommand(argv, compile);
  ASSERT_EQ(built.exitCode(), 0) << built.describe() << built.err;
}

// The bottle `name` under `bottles`, made by the product's tool for a user
// whose home is `home`.
inline void MakeBottleWithTheProductsTool(const std::string& bottles, const std::string& home,
                                          const std::string& name) {
  CommandOptions options;
  options.timeoutMs = 110000;
  options.env = {"HW_BOTTLE_PATH=" + bottles, "HW_MANAGED_BOTTLE_PATH=", "HOME=" + home, "DISPLAY="};
  const CommandResult made = RunCommand({std::string(HW_BINARY_DIR) + "/hwbottle", "create", name}, options);
  ASSERT_EQ(made.exitCode(), 0) << made.describe() << made.err;
}

inline std::vector<std::string> FileLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Waits until the condition holds (a safety limit in seconds, not a
// timing).
inline bool EventuallyWithin(int seconds, const std::function<bool()>& condition, int pollMs = 50) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
  }
  return true;
}

}  // namespace hwtest
