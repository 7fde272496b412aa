// The root's cursor set to None is the default root cursor again, the one
// the server started with: the root no longer holds the cursor it had, it
// still has a cursor of its own, and the pointer over the root shows it.
// Compared through XTEST's CompareCursor.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "support/server_harness.h"
#include "support/xcb_client.h"

namespace hwtest {
namespace {

constexpr xcb_cursor_t kCurrentCursor = 1;  // CompareCursor's "the cursor shown"

class RootCursor : public SharedServerSuite {};

// True when the window's own cursor is the given one (None: it has none;
// kCurrentCursor: the one the pointer shows).
bool Same(XcbClient& c, xcb_window_t window, xcb_cursor_t cursor) {
  auto* r = xcb_test_compare_cursor_reply(c.c(), xcb_test_compare_cursor(c.c(), window, cursor), nullptr);
  EXPECT_NE(r, nullptr);
  const bool same = r && r->same;
  std::free(r);
  return same;
}

TEST_F(RootCursor, NoneOnTheRootBringsBackTheDefaultCursor) {
  XcbClient c(server_->display());
  ASSERT_TRUE(c.ok());
  const xcb_window_t root = c.root();
  // The pointer over the root and nothing but the root there.
  ASSERT_EQ(c.ErrorOf(xcb_test_fake_input_checked(c.c(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, XCB_NONE, 5, 5, 0)),
            0);
  ASSERT_TRUE(Same(c, root, kCurrentCursor));

  const xcb_font_t font = xcb_generate_id(c.c());
  ASSERT_EQ(c.ErrorOf(xcb_open_font_checked(c.c(), font, std::strlen("cursor"), "cursor")), 0);
  const xcb_cursor_t watch = xcb_generate_id(c.c());
  ASSERT_EQ(c.ErrorOf(xcb_create_glyph_cursor_checked(c.c(), watch, font, font, 150, 151, 0, 0, 0, 0xffff, 0xffff,
                                                      0xffff)),
            0);
  auto setCursor = [&](xcb_cursor_t cursor) {
    EXPECT_EQ(c.ErrorOf(xcb_change_window_attributes_checked(c.c(), root, XCB_CW_CURSOR, &cursor)), 0);
  };
  struct Way {
    const char* what;
    std::function<void()> setNone;
  };
  const Way ways[] = {
      {"ChangeWindowAttributes", [&] { setCursor(XCB_NONE); }},
      {"xsetroot -def",
       [&] {
         const CommandResult r = server_->run({"xsetroot", "-def"});
         EXPECT_EQ(r.exitCode(), 0) << r.describe() << "\n" << r.err;
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    setCursor(watch);
    ASSERT_TRUE(Same(c, root, watch));
    EXPECT_TRUE(Same(c, root, kCurrentCursor));
    way.setNone();
    c.Sync();
    EXPECT_FALSE(Same(c, root, watch));
    EXPECT_FALSE(Same(c, root, XCB_NONE));
    EXPECT_TRUE(Same(c, root, kCurrentCursor));
  }
  xcb_free_cursor(c.c(), watch);
  xcb_close_font(c.c(), font);
  c.Sync();
  EXPECT_TRUE(server_->running());
}

}  // namespace
}  // namespace hwtest
