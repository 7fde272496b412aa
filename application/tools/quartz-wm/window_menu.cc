#include "application/tools/quartz-wm/window_menu.h"

namespace quartzwm {

std::vector<MenuItem> WindowMenuItems(const std::vector<std::string>& titles) {
  std::vector<MenuItem> items;
  for (size_t i = 0; i < titles.size(); i++)
    items.push_back({titles[i], static_cast<uint8_t>(i < 9 ? i + 1 : 0)});
  return items;
}

std::optional<std::vector<MenuItem>> WindowMenuState::Update(std::vector<MenuItem> items) {
  if (items == sent_) return std::nullopt;
  sent_ = std::move(items);
  listChanged_ = true;
  return sent_;
}

std::optional<uint32_t> WindowMenuState::Check(uint32_t index) {
  if (index != kNone && index >= sent_.size()) index = kNone;
  if (index == check_ && !listChanged_) return std::nullopt;
  const bool first = index == kNone && check_ == kNone;
  listChanged_ = false;
  check_ = index;
  if (first) return std::nullopt;  // nothing was ever checked
  return index;
}

}  // namespace quartzwm
