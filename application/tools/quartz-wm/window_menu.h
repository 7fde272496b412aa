// The window list the application shows in its Window and Dock menus: one
// item per managed window in the order they came, the first nine with the
// number keys as shortcuts, and the checked one. Only changes are sent, so
// a manager with nothing to list says nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "application/tools/quartz-wm/applewm_protocol.h"

namespace quartzwm {

// The items for these titles (in menu order).
std::vector<MenuItem> WindowMenuItems(const std::vector<std::string>& titles);

class WindowMenuState {
 public:
  // The items to send when they differ from what was sent last.
  std::optional<std::vector<MenuItem>> Update(std::vector<MenuItem> items);
  // The check to send (an index, or kNone) when it changed; a new list
  // always sends its check again, as the application keeps it by index.
  static constexpr uint32_t kNone = 0xffffffffu;
  std::optional<uint32_t> Check(uint32_t index);

 private:
  std::vector<MenuItem> sent_;
  uint32_t check_ = kNone;
  bool listChanged_ = false;
};

}  // namespace quartzwm
