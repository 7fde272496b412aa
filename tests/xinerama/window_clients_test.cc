// Stock clients on the combined screen of two headless screens of 1024x768
// at (0, 0) and (1024, 0): xwininfo and xdotool report a window by its
// place on the combined root, and under twm a window moved across the seam
// keeps its background on both screens; clearing the root clears each
// screen's part.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/background_process.h"
#include "support/server_harness.h"
#include "support/xcb_client.h"
#include "xinerama/combined_clients.h"

namespace hwtest {
namespace {

constexpr uint32_t kRed = 0xff0000, kBlue = 0x0000ff;

class WindowClients : public CombinedClientsTest {
 protected:
  xcb_connection_t* c() const { return client_->c(); }

  // The copy on screen 1 of the n-th logical resource the client made.
  uint32_t OnScreen1(uint32_t n) const { return hwtest::OnScreen1(xcb_get_setup(c())->resource_id_base, n); }

  // Screen 1's own root, found above the copy of one of the client's
  // windows.
  xcb_window_t Screen1Root(uint32_t copy) {
    auto* tree = xcb_query_tree_reply(c(), xcb_query_tree(c(), copy), nullptr);
    if (!tree) return 0;
    const xcb_window_t root = tree->root;
    std::free(tree);
    return root;
  }

  // One pixel of a drawable; -1 when it cannot be read.
  long PixelOf(xcb_drawable_t drawable, int x, int y, int* error = nullptr) {
    xcb_generic_error_t* e = nullptr;
    auto* r = xcb_get_image_reply(
        c(), xcb_get_image(c(), XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<int16_t>(x), static_cast<int16_t>(y),
                           1, 1, ~0u),
        &e);
    if (error) *error = e ? e->error_code : 0;
    std::free(e);
    if (!r) return -1;
    uint32_t pixel = 0;
    const uint8_t* data = xcb_get_image_data(r);
    for (int i = 3; i >= 0; i--) pixel = (pixel << 8) | data[i];
    std::free(r);
    return pixel & 0xffffff;
  }
  // A pixel of screen 1 at its own coordinates: read from its root, or,
  // where images of the root are read across the combined screen (and the
  // per-screen root is no drawable of the client), from the combined root.
  long Screen1Pixel(xcb_window_t root1, int x, int y) {
    int error = 0;
    const long pixel = PixelOf(root1, x, y, &error);
    if (error == XCB_DRAWABLE) return PixelOf(client_->root(), x + kScreenWidth, y);
    return pixel;
  }
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(WindowClients, StockToolsReportTheWindowOnTheCombinedRoot) {
  const xcb_window_t w = client_->Window(client_->root(), 1100, 30, 200, 100, 0, XCB_CW_BACK_PIXEL, {kRed});
  xcb_map_window(c(), w);
  client_->Sync();

  CommandResult info = server_->run({"xwininfo", "-id", Hex(w)});
  EXPECT_EQ(info.exitCode(), 0) << info.describe() << "\n" << info.err;
  EXPECT_TRUE(HasInOrder(info.out, {"Absolute upper-left X:  1100", "Absolute upper-left Y:  30",
                                    "Relative upper-left X:  1100", "Width: 200", "Height: 100"}))
      << info.out;
  CommandResult root = server_->run({"xwininfo", "-root"});
  EXPECT_TRUE(HasInOrder(root.out, {"Width: 2048", "Height: 768"})) << root.out;

  CommandResult geometry = server_->run({"xdotool", "getwindowgeometry", std::to_string(w)});
  EXPECT_EQ(geometry.exitCode(), 0) << geometry.describe() << "\n" << geometry.err;
  EXPECT_TRUE(Has(geometry.out, "Position: 1100,30")) << geometry.out;
  EXPECT_TRUE(Has(geometry.out, "Geometry: 200x100")) << geometry.out;

  // Moved by xdotool onto screen 0, both copies follow.
  CommandResult move = server_->run({"xdotool", "windowmove", std::to_string(w), "900", "40"});
  EXPECT_EQ(move.exitCode(), 0) << move.describe() << "\n" << move.err;
  auto* copy = xcb_get_geometry_reply(c(), xcb_get_geometry(c(), OnScreen1(0)), nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->x, 900 - 1024);
  EXPECT_EQ(copy->y, 40);
  std::free(copy);
}

// The root's background cleared over the seam: each screen clears the part
// of the area that lies on it, in its own coordinates.
TEST_F(WindowClients, ClearingTheRootClearsTheAreaOnEachScreen) {
  const uint32_t red[] = {kRed};
  ASSERT_EQ(client_->ErrorOf(xcb_change_window_attributes_checked(c(), client_->root(), XCB_CW_BACK_PIXEL, red)), 0);
  // A window of the client's, to find screen 1's root above its copy.
  client_->Window(client_->root(), 0, 0, 1, 1);
  const xcb_window_t root1 = Screen1Root(OnScreen1(0));
  ASSERT_NE(root1, 0u);
  EXPECT_NE(PixelOf(client_->root(), 1010, 5), kRed) << "not cleared yet";
  ASSERT_EQ(client_->ErrorOf(xcb_clear_area_checked(c(), 0, client_->root(), 1000, 0, 100, 10)), 0);
  EXPECT_EQ(PixelOf(client_->root(), 1000, 0), kRed);
  EXPECT_EQ(PixelOf(client_->root(), 1023, 9), kRed);
  EXPECT_NE(PixelOf(client_->root(), 999, 5), kRed);
  EXPECT_NE(PixelOf(client_->root(), 1010, 10), kRed);
  EXPECT_EQ(Screen1Pixel(root1, 0, 0), kRed);
  EXPECT_EQ(Screen1Pixel(root1, 75, 9), kRed);
  EXPECT_NE(Screen1Pixel(root1, 76, 5), kRed);
}

TEST_F(WindowClients, UnderTwmAWindowMovedAcrossTheSeamKeepsItsBackgroundOnBothScreens) {
  const auto home = std::filesystem::temp_directory_path() / ("hwxwinhome" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  const auto rc = home / "twmrc";
  {
    std::ofstream out(rc);
    // No title bar and no interaction: a window goes where it asks to be,
    // framed by a border of 2.
    out << "NoTitle\nRandomPlacement\nUsePPosition \"on\"\nBorderWidth 2\nNoGrabServer\n";
  }
  BackgroundProcess twm({"twm", "-f", rc.string()}, {"DISPLAY=" + server_->displayName(), "HOME=" + home.string()});
  ASSERT_TRUE(twm.started());
  auto managed = [&] {
    auto attributes = client_->Attributes(client_->root());
    return attributes && (attributes->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
  };
  ASSERT_TRUE(Eventually([&] { return managed() || !twm.running(); }, 30000));
  ASSERT_TRUE(twm.running()) << twm.output();

  // A blue window wholly on screen 0, placed by its program.
  const xcb_window_t w = client_->Window(client_->root(), 600, 100, 200, 100, 0, XCB_CW_BACK_PIXEL, {kBlue});
  // WM_NORMAL_HINTS with a program-given position, so that twm keeps it.
  uint32_t hints[18] = {};
  hints[0] = 4 | 8;  // PPosition | PSize
  hints[1] = 600;
  hints[2] = 100;
  hints[3] = 200;
  hints[4] = 100;
  xcb_change_property(c(), XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
  xcb_map_window(c(), w);
  client_->Sync();
  auto viewable = [&] {
    auto attributes = client_->Attributes(w);
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  };
  ASSERT_TRUE(Eventually(viewable, 20000)) << twm.output();
  // twm framed it: its parent is no longer the root.
  auto* tree = xcb_query_tree_reply(c(), xcb_query_tree(c(), w), nullptr);
  ASSERT_NE(tree, nullptr);
  const xcb_window_t frame = tree->parent;
  std::free(tree);
  ASSERT_NE(frame, client_->root());

  const xcb_window_t root1 = Screen1Root(OnScreen1(0));
  ASSERT_NE(root1, 0u);
  ASSERT_NE(root1, client_->root());

  // Across the seam by the program's own request: twm moves the frame.
  CommandResult move = server_->run({"xdotool", "windowmove", std::to_string(w), "900", "300"});
  EXPECT_EQ(move.exitCode(), 0) << move.describe() << "\n" << move.err;
  auto at = [&](int x, int y) {
    auto* r = xcb_translate_coordinates_reply(c(), xcb_translate_coordinates(c(), w, client_->root(), 0, 0), nullptr);
    const bool there = r && r->dst_x == x && r->dst_y == y;
    std::free(r);
    return there;
  };
  ASSERT_TRUE(Eventually([&] { return at(900, 300); }, 20000)) << twm.output();
  client_->Sync();

  // Screen 0 shows the window's left part up to its edge, screen 1 the rest
  // from its own left edge; nothing of it stays where it was.
  EXPECT_EQ(PixelOf(client_->root(), 905, 310), kBlue);
  EXPECT_EQ(PixelOf(client_->root(), 1023, 350), kBlue);
  EXPECT_EQ(Screen1Pixel(root1, 0, 350), kBlue);
  EXPECT_EQ(Screen1Pixel(root1, 900 + 199 - 1024, 399), kBlue);
  EXPECT_NE(Screen1Pixel(root1, 900 + 200 + 2 + 4 - 1024, 350), kBlue) << "past the frame";
  EXPECT_NE(PixelOf(client_->root(), 650, 150), kBlue) << "the old place";

  // On, wholly onto screen 1.
  move = server_->run({"xdotool", "windowmove", std::to_string(w), "1300", "50"});
  EXPECT_EQ(move.exitCode(), 0) << move.describe() << "\n" << move.err;
  ASSERT_TRUE(Eventually([&] { return at(1300, 50); }, 20000)) << twm.output();
  client_->Sync();
  EXPECT_EQ(Screen1Pixel(root1, 1300 + 10 - 1024, 60), kBlue);
  EXPECT_EQ(Screen1Pixel(root1, 1300 + 199 - 1024, 149), kBlue);
  EXPECT_NE(PixelOf(client_->root(), 1000, 350), kBlue) << "gone from screen 0";
  EXPECT_NE(Screen1Pixel(root1, 10, 350), kBlue) << "gone from where it crossed";
  EXPECT_TRUE(twm.running()) << twm.output();
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace hwtest
