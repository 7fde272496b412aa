// Stock clients watching and driving window configuration: xev -id sees
// the structure events of moves, resizes, unmaps, maps, raises and
// reparenting; xprop -spy sees property changes; xdotool's window commands
// and x11perf's window tests run against the server.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/server_harness.h"
#include "support/xcb_client.h"

namespace hwtest {
namespace {

class WindowConfigStock : public SharedServerSuite {
 protected:
  void SetUp() override {
    client_ = std::make_unique<XcbClient>(server_->display());
    ASSERT_TRUE(client_->ok());
    c_ = client_->c();
    root_ = client_->root();
  }
  void TearDown() override { client_.reset(); }

  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  std::unique_ptr<XcbClient> client_;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
};

TEST_F(WindowConfigStock, XevSeesStructureEvents) {
  const xcb_window_t frame = client_->Window(root_, 300, 300, 200, 200);
  const xcb_window_t w = client_->Window(root_, 10, 10, 50, 50);
  const xcb_window_t cover = client_->Window(root_, 0, 0, 100, 100);
  xcb_map_window(c_, frame);
  xcb_map_window(c_, w);
  xcb_map_window(c_, cover);
  client_->Sync();

  // What xev prints, in this order: the move, the resize, the unmap, the
  // map, the raise above the cover, the reparenting.
  const std::string id = Hex(w);
  CommandOptions options;
  options.stopAfter = {"ConfigureNotify event", "window " + id + ", (40,50), width 50, height 50",
                       "window " + id + ", (40,50), width 123, height 77", "UnmapNotify event", "MapNotify event",
                       "above " + Hex(cover), "ReparentNotify event", "parent " + Hex(frame) + ",",
                       "(7,8), override NO"};
  BackgroundCommand watcher(*server_, {"xev", "-id", id, "-event", "structure"}, options);
  ASSERT_TRUE(client_->WaitForSelection(w, XCB_EVENT_MASK_STRUCTURE_NOTIFY));
  const uint32_t move[] = {40, 50};
  xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, move);
  const uint32_t size[] = {123, 77};
  xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
  xcb_unmap_window(c_, w);
  xcb_map_window(c_, w);
  const uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  xcb_reparent_window(c_, w, frame, 7, 8);
  client_->Sync();

  const std::string& out = watcher.wait().out;
  for (const std::string& part : options.stopAfter) EXPECT_TRUE(Has(out, part)) << part << "\n" << out;
  EXPECT_TRUE(HasInOrder(out, options.stopAfter)) << out;
  xcb_destroy_window(c_, frame);
  xcb_destroy_window(c_, cover);
  client_->Sync();
}

TEST_F(WindowConfigStock, XpropSpySeesPropertyChanges) {
  const xcb_window_t w = client_->Window(root_, 0, 0, 10, 10);
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, 7, "E_WATCH"), nullptr);
  ASSERT_NE(atom, nullptr);
  const xcb_atom_t property = atom->atom;
  std::free(atom);
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, property, XCB_ATOM_STRING, 8, 5, "first");
  client_->Sync();

  // The value at the start, then one line per change; xprop is stopped
  // once it has printed the deletion.
  CommandOptions options;
  options.stopAfter = {"E_WATCH(STRING) = \"first\"", "E_WATCH(STRING) = \"second third\"", "E_WATCH:  not found."};
  BackgroundCommand watcher(*server_, {"xprop", "-spy", "-id", Hex(w), "E_WATCH"}, options);
  ASSERT_TRUE(client_->WaitForSelection(w, XCB_EVENT_MASK_PROPERTY_CHANGE));
  // xprop reads the value when it hears of a change: each change waits
  // until xprop has printed the one before, so that it reads that change's
  // value.
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, property, XCB_ATOM_STRING, 8, 6, "second");
  client_->Sync();
  ASSERT_TRUE(watcher.waitForOutput({"\"first\"", "E_WATCH(STRING) = \"second\"\n"}));
  xcb_change_property(c_, XCB_PROP_MODE_APPEND, w, property, XCB_ATOM_STRING, 8, 6, " third");
  client_->Sync();
  ASSERT_TRUE(watcher.waitForOutput({"\"first\"", "\"second\"", "\"second third\""}));
  xcb_delete_property(c_, w, property);
  client_->Sync();

  const std::string& out = watcher.wait().out;
  int lines = 0;
  for (size_t at = out.find("E_WATCH"); at != std::string::npos; at = out.find("E_WATCH", at + 1)) lines++;
  EXPECT_EQ(lines, 4) << out;
  EXPECT_EQ(out.find("E_WATCH(STRING) = \"first\""), 0u) << out;
  EXPECT_TRUE(HasInOrder(out, {"\"first\"", "= \"second\"", "= \"second third\"", "E_WATCH:  not found."})) << out;
  xcb_destroy_window(c_, w);
  client_->Sync();
}

TEST_F(WindowConfigStock, XdotoolWindowCommands) {
  const xcb_window_t frame = client_->Window(root_, 300, 300, 200, 200);
  const xcb_window_t w = client_->Window(root_, 10, 10, 50, 50);
  xcb_map_window(c_, frame);
  xcb_map_window(c_, w);
  client_->Sync();
  // xdotool reads the keyboard map through XKEYBOARD at start and stops
  // (with a crash) on a server without it; the server always has it.
  auto xkb = xcb_query_extension_reply(c_, xcb_query_extension(c_, 9, "XKEYBOARD"), nullptr);
  const bool hasXkb = xkb && xkb->present;
  free(xkb);
  ASSERT_TRUE(hasXkb) << "XKEYBOARD is present";
  CommandResult probe = server_->run({"xdotool", "windowmove", Hex(w), "40", "50"});
  ASSERT_FALSE(Has(probe.err, "BadRequest")) << "every request xdotool sends is served:\n" << probe.err;
  ASSERT_EQ(probe.exitCode(), 0) << probe.err;
  struct Step {
    std::vector<std::string> argv;
    int x, y, w, h;
  } steps[] = {
      {{"xdotool", "windowsize", Hex(w), "123", "77"}, 40, 50, 123, 77},
      {{"xdotool", "windowunmap", Hex(w)}, 40, 50, 123, 77},
      {{"xdotool", "windowmap", Hex(w)}, 40, 50, 123, 77},
      {{"xdotool", "windowraise", Hex(w)}, 40, 50, 123, 77},
      {{"xdotool", "windowreparent", Hex(w), Hex(frame)}, -1, -1, 123, 77},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.argv[1]);
    CommandResult r = server_->run(s.argv);
    EXPECT_EQ(r.exitCode(), 0) << r.err;
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
    ASSERT_NE(g, nullptr);
    if (s.x >= 0) {
      EXPECT_EQ(g->x, s.x);
      EXPECT_EQ(g->y, s.y);
    }
    EXPECT_EQ(g->width, s.w);
    EXPECT_EQ(g->height, s.h);
    std::free(g);
  }
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->parent, frame);
  std::free(tree);
  xcb_destroy_window(c_, frame);
  client_->Sync();
}

TEST_F(WindowConfigStock, X11perfWindowTests) {
  CommandOptions options;
  // A fixed repetition count: no calibration, so the run stays short in a
  // sanitized build.
  options.timeoutMs = 60000;
  CommandResult r = server_->run({"x11perf", "-repeat", "1", "-reps", "20", "-create", "-ucreate", "-map", "-unmap",
                                  "-destroy", "-popup", "-move", "-umove", "-movetree", "-resize", "-uresize",
                                  "-circulate", "-ucirculate"},
                                 options);
  ASSERT_FALSE(Has(r.err, "BadRequest")) << "every request x11perf sends is served:\n" << r.err;
  ASSERT_TRUE(r.exited()) << r.describe();
  EXPECT_EQ(r.exitCode(), 0) << r.err;
  for (const char* test : {"Create and map", "Create unmapped window", "Map window via parent",
                           "Unmap window via parent", "Destroy window via parent", "Hide/expose window via popup",
                           "Move window", "Moved unmapped window", "Move window via parent", "Resize window",
                           "Resize unmapped window", "Circulate window", "Circulate Unmapped window"}) {
    EXPECT_TRUE(Has(r.out, test)) << test << "\n" << r.out;
  }
}

}  // namespace
}  // namespace hwtest
