// The two headless screens of 1024x768 at (0, 0) and (1024, 0) the tests of
// the combined screen run on, and the IDs of the copies on screen 1 of what
// a client makes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/server_harness.h"

namespace hwtest {

inline constexpr int kScreenWidth = 1024;
inline constexpr int kScreenHeight = 768;

// The two screens, joined by XINERAMA or left apart; `more` options after.
inline ServerOptions DualScreens(bool xinerama, const std::vector<std::string>& more = {}) {
  ServerOptions options;
  options.args = {"-headless-screens", "dual"};
  if (xinerama) options.args.push_back("+xinerama");
  options.args.insert(options.args.end(), more.begin(), more.end());
  return options;
}

inline ServerOptions CombinedScreens(const std::vector<std::string>& more = {}) { return DualScreens(true, more); }

// The ID of the copy on screen 1 of the n-th logical resource (0 first) a
// client of this resource base made: the n-th ID the server made in the
// client's range.
inline uint32_t OnScreen1(uint32_t ridBase, uint32_t n) { return ridBase | 0x40000000u | n; }

}  // namespace hwtest
