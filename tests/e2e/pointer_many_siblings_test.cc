// The window under the pointer among many overlapping siblings, through a
// libxcb client: the client keeps its own model of the siblings' places
// and stacking order while it raises, lowers, moves, unmaps and maps them
// at random, and after each pointer warp the child QueryPointer reports,
// and the window the EnterNotify names, are the topmost mapped sibling the
// model has under the pointer.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/xcb_suite.h"

namespace hwtest {
namespace {

struct Sibling {
  xcb_window_t id;
  int x, y, w, h;
  bool mapped;
};

class PointerManySiblings : public SharedXcbSuite {
 protected:
  static constexpr int kCount = 200;
  static constexpr int kWidth = 400, kHeight = 300;

  std::mt19937 rng{7};
  int Rand(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

  xcb_window_t container_ = 0;
  std::vector<Sibling> stack_;  // top first

  void Build() {
    container_ = client_->Window(client_->root(), 10, 10, kWidth, kHeight);
    for (int i = 0; i < kCount; i++) {
      Sibling s{0, Rand(-10, kWidth), Rand(-10, kHeight), Rand(4, 40), Rand(4, 40), Rand(0, 5) != 0};
      s.id = client_->Window(container_, s.x, s.y, s.w, s.h, 0, XCB_CW_EVENT_MASK, {XCB_EVENT_MASK_ENTER_WINDOW});
      if (s.mapped) xcb_map_window(c_, s.id);
      stack_.insert(stack_.begin(), s);  // each new window goes on top
    }
    xcb_map_window(c_, container_);
    client_->Sync();
  }

  // The topmost mapped sibling holding the point (container coordinates).
  xcb_window_t Expected(int x, int y) const {
    for (const Sibling& s : stack_)
      if (s.mapped && x >= s.x && x < s.x + s.w && y >= s.y && y < s.y + s.h) return s.id;
    return XCB_NONE;
  }

  // One random change to a sibling, applied to the model too.
  void Change() {
    const int i = Rand(0, kCount - 1);
    Sibling s = stack_[i];
    switch (Rand(0, 4)) {
      case 0: {
        const uint32_t mode = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c_, s.id, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
        stack_.erase(stack_.begin() + i);
        stack_.insert(stack_.begin(), s);
        break;
      }
      case 1: {
        const uint32_t mode = XCB_STACK_MODE_BELOW;
        xcb_configure_window(c_, s.id, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
        stack_.erase(stack_.begin() + i);
        stack_.push_back(s);
        break;
      }
      case 2: {
        // Directly below another sibling.
        const int j = Rand(0, kCount - 1);
        if (j == i) return;
        const uint32_t values[] = {stack_[j].id, XCB_STACK_MODE_BELOW};
        xcb_configure_window(c_, s.id, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
        const xcb_window_t sibling = stack_[j].id;
        stack_.erase(stack_.begin() + i);
        const auto at = std::find_if(stack_.begin(), stack_.end(), [&](const Sibling& o) { return o.id == sibling; });
        stack_.insert(at + 1, s);
        break;
      }
      case 3: {
        stack_[i].x = Rand(-10, kWidth);
        stack_[i].y = Rand(-10, kHeight);
        stack_[i].w = Rand(4, 40);
        const uint32_t values[] = {static_cast<uint32_t>(stack_[i].x), static_cast<uint32_t>(stack_[i].y),
                                   static_cast<uint32_t>(stack_[i].w)};
        xcb_configure_window(c_, s.id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH, values);
        break;
      }
      default:
        stack_[i].mapped = !s.mapped;
        if (s.mapped)
          xcb_unmap_window(c_, s.id);
        else
          xcb_map_window(c_, s.id);
        break;
    }
  }
};

TEST_F(PointerManySiblings, QueryPointerAndEnterNameTheTopmostSiblingUnderThePointer) {
  Build();
  xcb_window_t previous = XCB_NONE;
  for (int step = 0; step < 300; step++) {
    if (step % 3) Change();
    const int x = Rand(0, kWidth - 1), y = Rand(0, kHeight - 1);
    xcb_warp_pointer(c_, XCB_NONE, container_, 0, 0, 0, 0, static_cast<int16_t>(x), static_cast<int16_t>(y));
    auto* reply = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, container_), nullptr);
    ASSERT_NE(reply, nullptr);
    const xcb_window_t child = reply->child;
    std::free(reply);
    const xcb_window_t want = Expected(x, y);
    ASSERT_EQ(child, want) << "step " << step << " at " << x << "," << y;
    xcb_window_t entered = XCB_NONE;
    for (const EventPtr& e : client_->Events(XCB_ENTER_NOTIFY))
      entered = reinterpret_cast<xcb_enter_notify_event_t*>(e.get())->event;
    // A change of window under the pointer (by the warp or by the change
    // before it) is announced to the window entered.
    if (want != XCB_NONE && want != previous) { EXPECT_EQ(entered, want) << "step " << step; }
    previous = want;
  }
}

}  // namespace
}  // namespace hwtest
