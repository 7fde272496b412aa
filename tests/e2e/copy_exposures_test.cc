// What a stock-library client hears after CopyArea and CopyPlane: the parts
// of the destination whose source was obscured or outside its drawable come
// back as GraphicsExpose events (count running down to 0), a copy that found
// its whole source gives one NoExpose, and a GC without graphics exposures
// gives neither.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "support/server_harness.h"
#include "support/xcb_client.h"

namespace hwtest {
namespace {

using Pixels = std::set<std::pair<int, int>>;

Pixels Box(int x, int y, int w, int h) {
  Pixels p;
  for (int j = y; j < y + h; j++)
    for (int i = x; i < x + w; i++) p.insert({i, j});
  return p;
}

class CopyExposures : public SharedServerTest {};

TEST_F(CopyExposures, ObscuredAndOutOfBoundsSourcesAreReported) {
  XcbClient c(server_->display());
  ASSERT_TRUE(c.ok());
  // W on the root at (10, 10), 100 x 100; its sibling O on top covers W's
  // x 50..99, y 0..49. P is a 50 x 50 pixmap.
  const xcb_window_t w = c.Window(c.root(), 10, 10, 100, 100);
  const xcb_window_t o = c.Window(c.root(), 60, 10, 50, 50);
  ASSERT_EQ(c.ErrorOf(xcb_map_window_checked(c.c(), w)), 0);
  ASSERT_EQ(c.ErrorOf(xcb_map_window_checked(c.c(), o)), 0);
  const xcb_pixmap_t p = xcb_generate_id(c.c());
  ASSERT_EQ(c.ErrorOf(xcb_create_pixmap_checked(c.c(), c.screen()->root_depth, p, w, 50, 50)), 0);
  const xcb_gcontext_t gc = xcb_generate_id(c.c());
  ASSERT_EQ(c.ErrorOf(xcb_create_gc_checked(c.c(), gc, w, 0, nullptr)), 0);
  c.Sync();
  c.Events();  // whatever mapping sent

  struct Case {
    const char* what;
    xcb_drawable_t src;
    int16_t sx, sy;
    uint16_t width, height;
    int16_t dx, dy;
    bool plane;
    Pixels exposed;  // in W's coordinates; empty: NoExpose
  } cases[] = {
      {"visible source", w, 0, 60, 40, 30, 0, 0, false, {}},
      {"source half under the sibling", w, 40, 0, 20, 20, 0, 60, false, Box(10, 60, 10, 20)},
      {"source past the window's right edge", w, 90, 60, 20, 10, 0, 80, false, Box(10, 80, 10, 10)},
      {"source above and left of the window", w, -5, -3, 10, 10, 20, 70, false, [] {
         Pixels a = Box(20, 70, 5, 10), b = Box(20, 70, 10, 3);
         a.insert(b.begin(), b.end());
         return a;
       }()},
      {"pixmap source past its edge", p, 40, 10, 20, 10, 0, 60, false, Box(10, 60, 10, 10)},
      {"whole pixmap", p, 0, 0, 50, 50, 0, 50, false, {}},
      // The source box is kept in 32 bits: 32000 + 2000 does not wrap into
      // the pixmap.
      {"source far to the right", p, 32000, 0, 2000, 10, 0, 60, false, Box(0, 60, 100, 10)},
      {"plane copy under the sibling", w, 40, 0, 20, 20, 0, 60, true, Box(10, 60, 10, 20)},
      {"plane copy of the whole pixmap", p, 0, 0, 50, 50, 0, 50, true, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    xcb_void_cookie_t cookie =
        k.plane ? xcb_copy_plane_checked(c.c(), k.src, w, gc, k.sx, k.sy, k.dx, k.dy, k.width, k.height, 1)
                : xcb_copy_area_checked(c.c(), k.src, w, gc, k.sx, k.sy, k.dx, k.dy, k.width, k.height);
    ASSERT_EQ(c.ErrorOf(cookie), 0);
    std::vector<EventPtr> events = c.Events();
    const int major = k.plane ? 63 : 62;
    if (k.exposed.empty()) {
      ASSERT_EQ(events.size(), 1u);
      ASSERT_EQ(TypeOf(events[0]), XCB_NO_EXPOSURE);
      auto* e = reinterpret_cast<xcb_no_exposure_event_t*>(events[0].get());
      EXPECT_EQ(e->drawable, w);
      EXPECT_EQ(e->major_opcode, major);
      EXPECT_EQ(e->minor_opcode, 0);
      continue;
    }
    Pixels got;
    size_t covered = 0;
    ASSERT_FALSE(events.empty());
    for (size_t i = 0; i < events.size(); i++) {
      ASSERT_EQ(TypeOf(events[i]), XCB_GRAPHICS_EXPOSURE);
      auto* e = reinterpret_cast<xcb_graphics_exposure_event_t*>(events[i].get());
      EXPECT_EQ(e->drawable, w);
      EXPECT_EQ(e->major_opcode, major);
      EXPECT_EQ(e->minor_opcode, 0);
      EXPECT_EQ(e->count, events.size() - 1 - i);
      Pixels b = Box(e->x, e->y, e->width, e->height);
      covered += b.size();
      got.insert(b.begin(), b.end());
    }
    EXPECT_EQ(got, k.exposed);
    EXPECT_EQ(covered, got.size()) << "rectangles overlap";
  }

  // Without graphics exposures a copy is silent.
  const uint32_t off = 0;
  ASSERT_EQ(c.ErrorOf(xcb_change_gc_checked(c.c(), gc, XCB_GC_GRAPHICS_EXPOSURES, &off)), 0);
  ASSERT_EQ(c.ErrorOf(xcb_copy_area_checked(c.c(), w, w, gc, 40, 0, 0, 60, 20, 20)), 0);
  ASSERT_EQ(c.ErrorOf(xcb_copy_area_checked(c.c(), p, w, gc, 0, 0, 0, 50, 50, 50)), 0);
  EXPECT_TRUE(c.Events().empty());
}

}  // namespace
}  // namespace hwtest
