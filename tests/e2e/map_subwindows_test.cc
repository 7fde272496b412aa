// MapSubwindows as a client sees it: the unmapped children are mapped from
// the top of the stack down, each with its MapNotify, and every window is
// exposed exactly where mapping the children one by one, top first, would
// expose it. The scene mixes overlapping and separate children, children
// mapped before, children with mapped children of their own and an
// input-only child.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "support/server_harness.h"
#include "support/xcb_client.h"
#include "support/xcb_suite.h"

namespace hwtest {
namespace {

constexpr int kWidth = 260;
constexpr int kHeight = 200;

// One container's scene: its children from the bottom of the stack up, and
// the grandchildren, each as an index shared by both containers.
struct Scene {
  xcb_window_t container = 0;
  std::vector<xcb_window_t> windows;  // by index
  std::map<xcb_window_t, int> index;
  std::vector<int> unmappedTopFirst;  // children left for the mapping
};

// What a client saw: MapNotify windows in order, and each window's exposed
// pixels (window-relative, counted per pixel so overlaps show).
struct Seen {
  std::vector<int> mapped;
  std::map<int, std::vector<uint8_t>> exposed;
};

class MapSubwindows : public SharedXcbSuite {
 protected:

  Scene Build(int x) {
    Scene s;
    s.container = client_->Window(client_->root(), x, 0, kWidth, kHeight, 0,
                                  XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, {0, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY});
    xcb_map_window(c_, s.container);
    std::mt19937 rng(7);  // the same scene in both containers
    auto rand = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK;
    auto add = [&](xcb_window_t parent, int wx, int wy, int w, int h, int bw, uint16_t cls) {
      const std::vector<uint32_t> values = {0x808080, XCB_EVENT_MASK_EXPOSURE};
      const xcb_window_t id = cls == XCB_WINDOW_CLASS_INPUT_ONLY
                                  ? client_->Window(parent, wx, wy, w, h, 0, 0, {}, cls)
                                  : client_->Window(parent, wx, wy, w, h, bw, mask, values, cls);
      s.index[id] = static_cast<int>(s.windows.size());
      s.windows.push_back(id);
      return id;
    };
    std::vector<int> unmapped;
    for (int i = 0; i < 60; i++) {
      // Every fourth child lies alone in a grid cell; the others overlap.
      const bool alone = i % 4 == 0;
      const int wx = alone ? (i / 4) % 8 * 32 : rand(-10, kWidth - 10);
      const int wy = alone ? 170 + (i / 32) * 15 : rand(-10, 150);
      const int w = alone ? 20 : rand(4, 60), h = alone ? 10 : rand(4, 50);
      const uint16_t cls = i == 17 ? XCB_WINDOW_CLASS_INPUT_ONLY : XCB_WINDOW_CLASS_INPUT_OUTPUT;
      const xcb_window_t child = add(s.container, wx, wy, w, h, alone ? 0 : rand(0, 3), cls);
      const int childIndex = s.index[child];
      if (cls == XCB_WINDOW_CLASS_INPUT_OUTPUT && rand(0, 4) == 0)
        xcb_map_window(c_, add(child, rand(-5, w), rand(-5, h), rand(2, 30), rand(2, 30), rand(0, 2), cls));
      if (rand(0, 3) == 0)
        xcb_map_window(c_, child);
      else
        unmapped.push_back(childIndex);
    }
    s.unmappedTopFirst.assign(unmapped.rbegin(), unmapped.rend());
    client_->Sync();
    client_->Events();
    return s;
  }

  Seen Collect(const Scene& s) {
    Seen seen;
    for (EventPtr& e : client_->Events()) {
      const int type = e->response_type & 0x7f;
      if (type == XCB_MAP_NOTIFY) {
        auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e.get());
        if (m->event == s.container) seen.mapped.push_back(s.index.at(m->window));
      } else if (type == XCB_EXPOSE) {
        auto* x = reinterpret_cast<xcb_expose_event_t*>(e.get());
        auto found = s.index.find(x->window);
        if (found == s.index.end()) continue;
        std::vector<uint8_t>& pixels = seen.exposed[found->second];
        pixels.resize(kWidth * kHeight);
        for (int y = x->y; y < std::min(x->y + x->height, kHeight); y++)
          for (int px = x->x; px < std::min(x->x + x->width, kWidth); px++) pixels[y * kWidth + px]++;
      }
    }
    return seen;
  }

};

TEST_F(MapSubwindows, MapsTopFirstAndExposesAsMappingOneByOne) {
  const Scene together = Build(0);
  const Scene oneByOne = Build(300);
  ASSERT_EQ(together.unmappedTopFirst, oneByOne.unmappedTopFirst);

  xcb_map_subwindows(c_, together.container);
  client_->Sync();
  const Seen a = Collect(together);

  for (int i : oneByOne.unmappedTopFirst) xcb_map_window(c_, oneByOne.windows[i]);
  client_->Sync();
  const Seen b = Collect(oneByOne);

  EXPECT_EQ(a.mapped, together.unmappedTopFirst) << "MapNotify from the top of the stack down";
  EXPECT_EQ(a.mapped, b.mapped);
  ASSERT_FALSE(a.exposed.empty());
  EXPECT_EQ(a.exposed.size(), b.exposed.size());
  for (const auto& [i, pixels] : a.exposed) {
    auto other = b.exposed.find(i);
    ASSERT_NE(other, b.exposed.end()) << "window " << i << " is exposed only by MapSubwindows";
    EXPECT_TRUE(pixels == other->second) << "window " << i << " is exposed elsewhere";
  }
}

}  // namespace
}  // namespace hwtest
