// What a user of the rootless server sees: stock clients and a test client
// on a server started in the product's rootless mode, each step followed by
// a picture of the virtual desktop read back through its control socket.
// Every top-level window is a frame of the desktop at its X position plus
// the X screen's desktop origin (under the menu bar on the main display).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/composite.h>
#include <xcb/render.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "extensions/shm/shmemu.h"
#include "support/conn_harness.h"
#include "support/desktop_snapshot.h"
#include "support/server_harness.h"
#include "support/xcb_client.h"

extern char** environ;

namespace hwtest {
namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A control socket path of this process's own.
std::string ControlPath() {
  static std::atomic<int> serial{0};
  return std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/hw-rootless-" + std::to_string(getpid()) +
         "-" + std::to_string(serial++);
}

// A stock client that runs until it is stopped (SIGTERM when this goes).
class Running {
 public:
  Running(const ServerHarness& server, std::vector<std::string> argv, std::vector<std::string> extraEnv = {}) {
    std::vector<std::string> env{"DISPLAY=" + server.displayName()};
    for (std::string& e : extraEnv) env.push_back(std::move(e));
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
    std::vector<char*> args, envp;
    for (std::string& a : argv) args.push_back(a.data());
    for (std::string& e : env) envp.push_back(e.data());
    args.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Running() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// A rootless server on a preset, a client of the test's own, and pictures.
class RootlessServer {
 public:
  explicit RootlessServer(const std::string& preset, std::vector<std::string> args = {})
      : preset_(preset), control_(ControlPath()), server_([&] {
          ServerOptions options = RootlessServerOptions(preset, control_);
          options.args = std::move(args);
          return options;
        }()) {}

  bool Start() {
    if (!server_.start()) return false;
    client_ = std::make_unique<XcbClient>(server_.displayName());
    if (!client_->ok()) {
      const int error = client_->c() ? xcb_connection_has_error(client_->c()) : -1;
      ADD_FAILURE() << "a client could not connect to " << server_.displayName() << " (xcb error " << error
                    << "); the server " << (server_.running() ? "runs" : "is gone") << " and said:\n"
                    << server_.serverOutput();
    }
    return client_->ok();
  }
  ServerHarness& server() { return server_; }
  XcbClient& client() { return *client_; }
  xcb_connection_t* c() { return client_->c(); }
  const std::string& preset() const { return preset_; }

  // The desktop rectangle the X screen covers.
  vmac::Rect Screen(int n = 0) const { return PresetScreens(preset_).at(size_t(n)); }

  // Where a window's frame is on the desktop: the window with its border.
  vmac::Rect Frame(xcb_window_t w, int screen = 0) {
    ReplyPtr<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c(), xcb_get_geometry(c(), w), nullptr), &std::free);
    if (!g) return {};
    ReplyPtr<xcb_translate_coordinates_reply_t> t(
        xcb_translate_coordinates_reply(c(), xcb_translate_coordinates(c(), w, g->root, 0, 0), nullptr), &std::free);
    if (!t) return {};
    const vmac::Rect s = Screen(screen);
    return {s.x + t->dst_x - g->border_width, s.y + t->dst_y - g->border_width, g->width + 2 * g->border_width,
            g->height + 2 * g->border_width};
  }
  // The same without the border: where the window's own pixels are.
  vmac::Rect Inside(xcb_window_t w, int screen = 0) {
    const vmac::Rect f = Frame(w, screen);
    ReplyPtr<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c(), xcb_get_geometry(c(), w), nullptr), &std::free);
    const int bw = g ? g->border_width : 0;
    return {f.x + bw, f.y + bw, f.width - 2 * bw, f.height - 2 * bw};
  }

  DesktopSnapshot Take(bool cursor = false) {
    DesktopSnapshot shot;
    EXPECT_TRUE(shot.Take(control_, preset_, cursor)) << shot.error();
    return shot;
  }

  // Pictures the desktop until `ok` holds of a picture (the redisplay
  // flushes frames in its own time); on failure the last picture is saved
  // and named in the failure.
  DesktopSnapshot Await(const std::function<bool(const DesktopSnapshot&)>& ok, const std::string& what,
                        bool cursor = false) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    DesktopSnapshot shot;
    for (;;) {
      if (shot.Take(control_, preset_, cursor) && ok(shot)) return shot;
      if (std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    const std::string path = control_ + "-failed.png";
    shot.Save(path);
    ADD_FAILURE() << what << " never showed (" << shot.error() << "); the last picture: " << path;
    return shot;
  }

  // A top-level window with a background colour, mapped.
  xcb_window_t Window(int x, int y, int w, int h, uint32_t background, uint32_t bitGravity = XCB_GRAVITY_BIT_FORGET,
                      xcb_window_t parent = 0) {
    const xcb_window_t id =
        client_->Window(parent ? parent : client_->root(), x, y, w, h, 0, XCB_CW_BACK_PIXEL | XCB_CW_BIT_GRAVITY,
                        {background, bitGravity});
    xcb_map_window(c(), id);
    client_->Sync();
    return id;
  }

  // GetImage of the whole window, 24-bit RGB rows.
  std::vector<uint32_t> Image(xcb_window_t w) {
    ReplyPtr<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c(), xcb_get_geometry(c(), w), nullptr), &std::free);
    if (!g) return {};
    ReplyPtr<xcb_get_image_reply_t> image(
        xcb_get_image_reply(c(), xcb_get_image(c(), XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, g->width, g->height, ~0u),
                            nullptr),
        &std::free);
    if (!image || xcb_get_image_data_length(image.get()) != 4 * g->width * g->height) return {};
    std::vector<uint32_t> pixels(size_t(g->width) * g->height);
    std::memcpy(pixels.data(), xcb_get_image_data(image.get()), 4 * pixels.size());
    for (uint32_t& p : pixels) p &= 0xffffff;
    return pixels;
  }

  // The top-level window a stock client mapped, by its class name (or
  // another property's value); 0 when none is viewable in time.
  xcb_window_t WaitForClientWindow(const std::string& className, xcb_atom_t property = XCB_ATOM_WM_CLASS,
                                   int timeoutMs = 10000) {
    xcb_window_t found = 0;
    Eventually(
        [&] {
          for (xcb_window_t w : client_->Children(client_->root())) {
            auto a = client_->Attributes(w);
            if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE) continue;
            ReplyPtr<xcb_get_property_reply_t> p(
                xcb_get_property_reply(
                    c(), xcb_get_property(c(), 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr),
                &std::free);
            if (!p) continue;
            const std::string value(static_cast<const char*>(xcb_get_property_value(p.get())),
                                    size_t(xcb_get_property_value_length(p.get())));
            if (Has(value, className)) {
              found = w;
              return true;
            }
          }
          return false;
        },
        timeoutMs);
    return found;
  }

 private:
  std::string preset_;
  std::string control_;
  ServerHarness server_;
  std::unique_ptr<XcbClient> client_;
};

// The pixels of a window in a picture equal GetImage's: the frame shows what
// the window holds, and alpha is opaque over every one (a pixel whose alpha
// was cleared shows the desktop instead). The count of differing pixels and
// the first of them.
struct Differences {
  long count = 0;
  int x = -1, y = -1;
  uint32_t window = 0, shown = 0;
};
Differences Compare(const std::vector<uint32_t>& image, const DesktopSnapshot& shot, vmac::Rect inside,
                    const std::vector<vmac::Rect>& hidden = {}) {
  Differences d;
  if (image.size() != size_t(inside.width) * size_t(inside.height)) {
    d.count = -1;
    return d;
  }
  for (int y = 0; y < inside.height; ++y)
    for (int x = 0; x < inside.width; ++x) {
      const int gx = inside.x + x, gy = inside.y + y;
      if (std::any_of(hidden.begin(), hidden.end(), [&](const vmac::Rect& r) { return r.Contains(gx, gy); }))
        continue;
      const uint32_t want = image[size_t(y) * size_t(inside.width) + size_t(x)], got = shot.At(gx, gy) & 0xffffff;
      if (want == got) continue;
      if (d.count++ == 0) d = {1, x, y, want, got};
    }
  return d;
}
std::ostream& operator<<(std::ostream& out, const Differences& d) {
  if (d.count < 0) return out << "no image";
  out << d.count << " pixels differ";
  if (d.count) out << std::hex << ", first at (" << std::dec << d.x << "," << d.y << "): window " << std::hex
                   << d.window << ", shown " << d.shown << std::dec;
  return out;
}

vmac::Rect Intersection(vmac::Rect a, vmac::Rect b) {
  const int x1 = std::max(a.x, b.x), y1 = std::max(a.y, b.y);
  const int x2 = std::min(a.x + a.width, b.x + b.width), y2 = std::min(a.y + a.height, b.y + b.height);
  return x2 > x1 && y2 > y1 ? vmac::Rect{x1, y1, x2 - x1, y2 - y1} : vmac::Rect{};
}

// One rootless server on the single display for the suite.
class RootlessStock : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    desktop_ = new RootlessServer("single");
    if (!desktop_->Start()) {
      const std::string why = desktop_->server().error();
      delete desktop_;
      desktop_ = nullptr;
      FAIL() << why;
    }
  }
  static void TearDownTestSuite() {
    if (!desktop_) return;
    const int status = desktop_->server().stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << DescribeWaitStatus(status) << "\n"
                                                                 << desktop_->server().serverOutput();
    delete desktop_;
    desktop_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(desktop_, nullptr);
    d_ = desktop_;
  }
  void TearDown() override {
    // Each test's windows go with it, so the next starts on a bare desktop.
    for (xcb_window_t w : d_->client().Children(d_->client().root())) {
      auto a = d_->client().Attributes(w);
      if (a && !a->override_redirect) xcb_destroy_window(d_->c(), w);
    }
    d_->client().Sync();
  }

  static RootlessServer* desktop_;
  RootlessServer* d_ = nullptr;
};
RootlessServer* RootlessStock::desktop_ = nullptr;

// ---- Stock clients --------------------------------------------------------

struct StockCase {
  const char* name;
  std::vector<std::string> argv;
  const char* className;
  int x, y;  // asked for by -geometry
  // What the frame must show, given the picture and the frame's rectangle.
  std::function<bool(const DesktopSnapshot&, vmac::Rect)> looks;
  const char* look;
};

void PrintTo(const StockCase& c, std::ostream* out) { *out << c.name; }

// Dark and light pixels: antialiased clients draw greys at their edges.
bool Dark(uint32_t argb) { return ((argb >> 16 & 0xff) + (argb >> 8 & 0xff) + (argb & 0xff)) < 3 * 0x60; }
bool Light(uint32_t argb) { return ((argb >> 16 & 0xff) + (argb >> 8 & 0xff) + (argb & 0xff)) > 3 * 0xd0; }

const StockCase kStockCases[] = {
    {"xlogo",
     {"xlogo", "-geometry", "120x100+40+60"},
     "XLogo",
     40,
     60,
     [](const DesktopSnapshot& s, vmac::Rect f) {
       const double dark = s.Share(f, Dark), light = s.Share(f, Light);
       return dark + light > 0.9 && dark > 0.05 && light > 0.05;
     },
     "black and white, with some of each"},
    {"xeyes",
     {"xeyes", "-geometry", "150x100+300+60"},
     "XEyes",
     300,
     60,
     [](const DesktopSnapshot& s, vmac::Rect f) {
       // Shaped: the corners outside the ellipses show the desktop, the eyes
       // their white and black.
       const bool corners = s.At(f.x + 1, f.y + 1) == vmac::kDesktopBackground &&
                            s.At(f.x + f.width - 2, f.y + f.height - 2) == vmac::kDesktopBackground;
       const vmac::Rect eyes{f.x + f.width / 8, f.y + f.height / 3, f.width * 3 / 4, f.height / 3};
       return corners && s.Share(eyes, Light) > 0.1 && s.Share(eyes, Dark) > 0.01;
     },
     "the desktop in the corners, the eyes in between"},
    {"xclock",
     {"xclock", "-geometry", "120x120+500+60"},
     "XClock",
     500,
     60,
     [](const DesktopSnapshot& s, vmac::Rect f) { return s.Share(f, Light) > 0.5 && s.Share(f, Dark) > 0.005; },
     "a white face with dark marks"},
    {"xterm",
     {"xterm", "-geometry", "30x4+40+300", "-e", "sh", "-c", "echo READY; sleep 60"},
     "XTerm",
     40,
     300,
     [](const DesktopSnapshot& s, vmac::Rect f) {
       // A white page with black text in its first line.
       const vmac::Rect firstLine{f.x, f.y, f.width / 2, f.height / 4};
       return s.Share(f, Light) > 0.6 && s.Share(firstLine, Dark) > 0.02;
     },
     "a white page, with the prompt's text in its first line"},
};

class RootlessStockClient : public RootlessStock, public testing::WithParamInterface<StockCase> {};

TEST_P(RootlessStockClient, AppearsAsAFrameAtItsPosition) {
  const StockCase& c = GetParam();
  Running client(d_->server(), c.argv);
  ASSERT_TRUE(client.started()) << c.argv[0];
  const xcb_window_t w = d_->WaitForClientWindow(c.className);
  ASSERT_NE(w, 0u) << c.name << " mapped no window";
  const vmac::Rect frame = d_->Frame(w);
  const vmac::Rect screen = d_->Screen();
  EXPECT_EQ(frame.x, screen.x + c.x) << "the X position plus the screen's desktop origin";
  EXPECT_EQ(frame.y, screen.y + c.y);
  const DesktopSnapshot shot = d_->Await(
      [&](const DesktopSnapshot& s) { return c.looks(s, d_->Frame(w)); }, std::string(c.name) + ": " + c.look);
  // Nothing but the frame (within its shape) shows below the menu bar.
  const vmac::Rect shown = shot.ForegroundBox({screen.x, screen.y, screen.width, screen.height});
  EXPECT_GT(shown.width, 0);
  EXPECT_EQ(Intersection(shown, frame), shown) << "beyond the frame " << frame.x << "," << frame.y << " "
                                                << frame.width << "x" << frame.height;
}

INSTANTIATE_TEST_SUITE_P(Clients, RootlessStockClient, testing::ValuesIn(kStockCases),
                         [](const testing::TestParamInfo<StockCase>& info) { return std::string(info.param.name); });

TEST_F(RootlessStock, XlogosFrameHoldsWhatGetImageGives) {
  Running client(d_->server(), {"xlogo", "-geometry", "100x80+200+400"});
  const xcb_window_t w = d_->WaitForClientWindow("XLogo");
  ASSERT_NE(w, 0u);
  const vmac::Rect inside = d_->Inside(w);
  d_->Await([&](const DesktopSnapshot& s) { return Compare(d_->Image(w), s, inside).count == 0; },
            "xlogo's GetImage in its frame");
}

TEST_F(RootlessStock, XsetrootsCursorIsPictured) {
  // The platform's pointer follows the first warp only after one more.
  for (int i = 0; i < 2; ++i) xcb_warp_pointer(d_->c(), XCB_NONE, d_->client().root(), 0, 0, 0, 0, 400, 300);
  d_->client().Sync();
  const CommandResult r = d_->server().run({"xsetroot", "-cursor_name", "watch"});
  ASSERT_EQ(r.exitCode(), 0) << r.describe() << r.err;
  const vmac::Rect screen = d_->Screen();
  const int px = screen.x + 400, py = screen.y + 300;
  vmac::Rect cursor;
  d_->Await(
      [&](const DesktopSnapshot& withCursor) {
        cursor = withCursor.DifferenceBox(d_->Take());
        return cursor.width > 4 && cursor.height > 4 && cursor.width <= 64 && cursor.height <= 64;
      },
      "a cursor", true);
  EXPECT_EQ(Intersection(cursor, {px - 32, py - 32, 64, 64}), cursor)
      << "the cursor at " << cursor.x << "," << cursor.y << ", not about the pointer at " << px << "," << py;
}

// ---- Window operations from a test client ---------------------------------

constexpr uint32_t kBlue = 0x0000ff, kGreen = 0x00a000, kRed = 0xc00000, kYellow = 0xe0e000;
constexpr uint32_t Opaque(uint32_t rgb) { return 0xff000000 | rgb; }

// A GC drawing in one colour.
xcb_gcontext_t SolidGc(xcb_connection_t* c, xcb_drawable_t d, uint32_t colour) {
  const xcb_gcontext_t gc = xcb_generate_id(c);
  const uint32_t values[] = {colour, 0};
  xcb_create_gc(c, gc, d, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
  return gc;
}

TEST_F(RootlessStock, MovingResizingRaisingAndUnmappingFollowTheFrames) {
  xcb_connection_t* c = d_->c();
  const vmac::Rect screen = d_->Screen();
  const xcb_window_t w = d_->Window(600, 300, 200, 100, kBlue, XCB_GRAVITY_NORTH_WEST);
  const xcb_gcontext_t green = SolidGc(c, w, kGreen);
  const xcb_rectangle_t corner{0, 0, 50, 40};
  xcb_poly_fill_rectangle(c, w, green, 1, &corner);
  d_->client().Sync();
  const vmac::Rect at{screen.x + 600, screen.y + 300, 200, 100};
  d_->Await(
      [&](const DesktopSnapshot& s) {
        return s.Mostly({at.x, at.y, 50, 40}, Opaque(kGreen), 1.0) && s.At(at.x + 100, at.y + 50) == Opaque(kBlue);
      },
      "the drawn window");

  // Moved: the frame goes, with its pixels, and leaves the desktop behind.
  const uint32_t moveTo[] = {700, 350};
  xcb_configure_window(c, w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, moveTo);
  d_->client().Sync();
  const vmac::Rect moved{screen.x + 700, screen.y + 350, 200, 100};
  d_->Await(
      [&](const DesktopSnapshot& s) {
        return s.Mostly({moved.x, moved.y, 50, 40}, Opaque(kGreen), 1.0) &&
               s.At(moved.x + 150, moved.y + 80) == Opaque(kBlue) &&
               s.At(at.x + 10, at.y + 10) == vmac::kDesktopBackground &&
               s.ForegroundBox({screen.x, screen.y, screen.width, screen.height}) == moved;
      },
      "the moved window");

  // Resized with north-west bit gravity: the old pixels stay at the top
  // left, the new part shows the background.
  const uint32_t size[] = {300, 180};
  xcb_configure_window(c, w, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
  d_->client().Sync();
  const vmac::Rect grown{moved.x, moved.y, 300, 180};
  d_->Await(
      [&](const DesktopSnapshot& s) {
        return s.Mostly({grown.x, grown.y, 50, 40}, Opaque(kGreen), 1.0) &&
               s.Mostly({grown.x + 200, grown.y + 100, 100, 80}, Opaque(kBlue), 1.0) &&
               s.ForegroundBox({screen.x, screen.y, screen.width, screen.height}) == grown;
      },
      "the grown window with its old pixels kept");
  EXPECT_EQ(d_->Frame(w), grown);

  // Raised: a second window over the first's bottom right corner, then the
  // first raised over it.
  d_->Window(900, 450, 200, 150, kYellow);
  const vmac::Rect overlap{screen.x + 900, screen.y + 450, 100, 80};
  d_->Await([&](const DesktopSnapshot& s) { return s.Mostly(overlap, Opaque(kYellow), 1.0); },
            "the later window in front");
  const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
  xcb_configure_window(c, w, XCB_CONFIG_WINDOW_STACK_MODE, above);
  d_->client().Sync();
  d_->Await(
      [&](const DesktopSnapshot& s) {
        return s.Mostly(overlap, Opaque(kBlue), 1.0) &&
               s.Mostly({screen.x + 1000, screen.y + 450, 100, 150}, Opaque(kYellow), 1.0);
      },
      "the raised window in front");

  // Unmapped: the desktop (and the window beneath) show again.
  xcb_unmap_window(c, w);
  d_->client().Sync();
  d_->Await(
      [&](const DesktopSnapshot& s) {
        return s.Mostly(overlap, Opaque(kYellow), 1.0) &&
               s.At(grown.x + 10, grown.y + 10) == vmac::kDesktopBackground;
      },
      "the unmapped window gone");
  // Mapped again, it comes back whole; destroyed, it goes for good.
  xcb_map_window(c, w);
  d_->client().Sync();
  d_->Await([&](const DesktopSnapshot& s) { return s.At(grown.x + 10, grown.y + 10) == Opaque(kBlue); },
            "the mapped window back");
  xcb_destroy_window(c, w);
  d_->client().Sync();
  d_->Await([&](const DesktopSnapshot& s) { return s.At(grown.x + 10, grown.y + 10) == vmac::kDesktopBackground; },
            "the destroyed window gone");
  xcb_free_gc(c, green);
}

// A window inside a frame moves with its pixels (copied on screen, not
// repainted); reparented into another top-level window it leaves its frame
// for the other's, and back on the root it has a frame again.
TEST_F(RootlessStock, ChildWindowsMoveAndReparentWithTheirPixels) {
  xcb_connection_t* c = d_->c();
  const vmac::Rect screen = d_->Screen();
  const xcb_window_t parent = d_->Window(100, 500, 200, 150, kYellow);
  const xcb_window_t w = d_->Window(400, 500, 50, 40, kRed);
  const xcb_gcontext_t green = SolidGc(c, w, kGreen);
  const xcb_rectangle_t corner{0, 0, 20, 20};
  xcb_poly_fill_rectangle(c, w, green, 1, &corner);
  d_->client().Sync();
  auto drawnAt = [&](const DesktopSnapshot& s, int x, int y) {
    return s.Mostly({screen.x + x, screen.y + y, 20, 20}, Opaque(kGreen), 1.0) &&
           s.Mostly({screen.x + x + 20, screen.y + y + 20, 30, 20}, Opaque(kRed), 1.0);
  };
  d_->Await([&](const DesktopSnapshot& s) { return drawnAt(s, 400, 500); }, "the drawn window");

  xcb_reparent_window(c, w, parent, 20, 30);
  xcb_poly_fill_rectangle(c, w, green, 1, &corner);
  d_->client().Sync();
  d_->Await(
      [&](const DesktopSnapshot& s) {
        return drawnAt(s, 120, 530) && s.At(screen.x + 410, screen.y + 510) == vmac::kDesktopBackground;
      },
      "the window inside the other's frame");

  const uint32_t moveTo[] = {120, 90};
  xcb_configure_window(c, w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, moveTo);
  d_->client().Sync();
  d_->Await(
      [&](const DesktopSnapshot& s) {
        return drawnAt(s, 220, 590) && s.Mostly({screen.x + 120, screen.y + 530, 50, 40}, Opaque(kYellow), 1.0);
      },
      "the moved child with its drawing, the parent's background where it was");

  xcb_reparent_window(c, w, d_->client().root(), 600, 500);
  xcb_poly_fill_rectangle(c, w, green, 1, &corner);
  d_->client().Sync();
  d_->Await(
      [&](const DesktopSnapshot& s) {
        return drawnAt(s, 600, 500) && s.Mostly({screen.x + 100, screen.y + 500, 200, 150}, Opaque(kYellow), 1.0);
      },
      "the window on the root again, in a frame of its own");
  EXPECT_EQ(d_->Frame(w), (vmac::Rect{screen.x + 600, screen.y + 500, 50, 40}));
  xcb_free_gc(c, green);
}

// Random drawing into two overlapping top-level windows: GetImage of each
// equals its frame's pixels where it is not covered, which also says that
// every pixel drawn kept an opaque alpha.
TEST_F(RootlessStock, GetImageEqualsTheFramesAfterRandomDrawing) {
  xcb_connection_t* c = d_->c();
  const xcb_window_t below = d_->Window(100, 100, 300, 200, 0x808080);
  const xcb_window_t above = d_->Window(250, 180, 300, 200, 0x404040);
  const xcb_window_t windows[] = {below, above};
  const xcb_font_t font = xcb_generate_id(c);
  xcb_open_font(c, font, 5, "fixed");
  const xcb_gcontext_t gc = xcb_generate_id(c);
  const uint32_t gcValues[] = {0, font, 0};
  xcb_create_gc(c, gc, below, XCB_GC_FOREGROUND | XCB_GC_FONT | XCB_GC_GRAPHICS_EXPOSURES, gcValues);
  std::mt19937 random(20261218);
  auto pick = [&](int n) { return int(random() % uint32_t(n)); };
  for (int i = 0; i < 300; ++i) {
    const xcb_window_t w = windows[pick(2)];
    const uint32_t colour = random() & 0xffffff;
    xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
    const int16_t x = int16_t(pick(320) - 10), y = int16_t(pick(220) - 10);
    switch (pick(4)) {
      case 0: {
        const xcb_rectangle_t r{x, y, uint16_t(1 + pick(80)), uint16_t(1 + pick(60))};
        xcb_poly_fill_rectangle(c, w, gc, 1, &r);
        break;
      }
      case 1: {
        const xcb_point_t line[] = {{x, y}, {int16_t(pick(320)), int16_t(pick(220))}};
        xcb_poly_line(c, XCB_COORD_MODE_ORIGIN, w, gc, 2, line);
        break;
      }
      case 2:
        xcb_image_text_8(c, 5, w, gc, x, y, "Hello");
        break;
      default:
        // From either window, the other included, anywhere in it.
        xcb_copy_area(c, windows[pick(2)], w, gc, int16_t(pick(300)), int16_t(pick(200)), x, y,
                      uint16_t(1 + pick(100)), uint16_t(1 + pick(80)));
        break;
    }
  }
  d_->client().Sync();
  const vmac::Rect belowAt = d_->Inside(below), aboveAt = d_->Inside(above);
  const std::vector<uint32_t> belowImage = d_->Image(below), aboveImage = d_->Image(above);
  const DesktopSnapshot shot = d_->Await(
      [&](const DesktopSnapshot& s) {
        return Compare(aboveImage, s, aboveAt).count == 0 && Compare(belowImage, s, belowAt, {aboveAt}).count == 0;
      },
      "both windows' GetImage in their frames");
  EXPECT_EQ(Compare(aboveImage, shot, aboveAt).count, 0) << Compare(aboveImage, shot, aboveAt);
  EXPECT_EQ(Compare(belowImage, shot, belowAt, {aboveAt}).count, 0) << Compare(belowImage, shot, belowAt, {aboveAt});
  xcb_free_gc(c, gc);
  xcb_close_font(c, font);
}

// Depth-24 drawing whose pixel values carry no alpha (images, pixmaps
// copied in, fills, text, the background): every pixel stays opaque on the
// desktop. A pixel whose alpha was cleared would show the desktop beneath.
TEST_F(RootlessStock, AlphaIsOpaqueOverEveryDrawnPixel) {
  xcb_connection_t* c = d_->c();
  const xcb_window_t w = d_->Window(100, 500, 256, 128, 0x102030);
  const xcb_gcontext_t gc = SolidGc(c, w, 0x00ff00);
  // An image whose pixel words have 0 in their top byte.
  std::vector<uint32_t> image(64 * 64);
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint32_t(i * 0x010203) & 0xffffff;
  xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, gc, 64, 64, 0, 0, 0, 24, uint32_t(4 * image.size()),
                reinterpret_cast<const uint8_t*>(image.data()));
  // A pixmap filled and copied in.
  const xcb_pixmap_t pixmap = xcb_generate_id(c);
  xcb_create_pixmap(c, 24, pixmap, w, 64, 64);
  const xcb_gcontext_t red = SolidGc(c, pixmap, kRed);
  const xcb_rectangle_t all{0, 0, 64, 64};
  xcb_poly_fill_rectangle(c, pixmap, red, 1, &all);
  xcb_copy_area(c, pixmap, w, gc, 0, 0, 64, 0, 64, 64);
  // Fills, lines, text and a clear of part of the window to its background.
  const xcb_rectangle_t fill{128, 0, 64, 64};
  xcb_poly_fill_rectangle(c, w, gc, 1, &fill);
  const xcb_point_t line[] = {{0, 70}, {255, 127}};
  xcb_poly_line(c, XCB_COORD_MODE_ORIGIN, w, gc, 2, line);
  const xcb_font_t font = xcb_generate_id(c);
  xcb_open_font(c, font, 5, "fixed");
  xcb_change_gc(c, gc, XCB_GC_FONT, &font);
  xcb_image_text_8(c, 6, w, gc, 10, 100, "opaque");
  xcb_clear_area(c, 0, w, 200, 0, 56, 64);
  d_->client().Sync();
  const vmac::Rect inside = d_->Inside(w);
  const std::vector<uint32_t> pixels = d_->Image(w);
  const DesktopSnapshot shot =
      d_->Await([&](const DesktopSnapshot& s) { return Compare(pixels, s, inside).count == 0; },
                "every drawn pixel opaque in the frame");
  EXPECT_EQ(Compare(pixels, shot, inside).count, 0) << Compare(pixels, shot, inside);
  EXPECT_EQ(shot.Share(inside, vmac::kDesktopBackground), 0) << "no pixel lets the desktop through";
  xcb_free_gc(c, gc);
  xcb_free_gc(c, red);
  xcb_free_pixmap(c, pixmap);
  xcb_close_font(c, font);
}

// ---- Each drawing path into a window without alpha ------------------------

// A depth-24 window has no alpha: whatever reaches its pixels, by any path,
// shows opaque on the desktop, and so does what nothing drew (the pixels
// GetImage gives there). Each case paints a fresh 100x100 top-level window
// once, by one path, most of them over a background of None; the desktop
// must then show exactly what GetImage of the window gives, over all of it.
constexpr int kPathSize = 100;

// A picture format of the server by depth and alpha, for RENDER's cases.
xcb_render_pictformat_t FindFormat(xcb_connection_t* c, uint8_t depth, bool alpha) {
  ReplyPtr<xcb_render_query_pict_formats_reply_t> formats(
      xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr), &std::free);
  if (!formats) return 0;
  for (auto it = xcb_render_query_pict_formats_formats_iterator(formats.get()); it.rem;
       xcb_render_pictforminfo_next(&it))
    if (it.data->type == XCB_RENDER_PICT_TYPE_DIRECT && it.data->depth == depth &&
        (it.data->direct.alpha_mask != 0) == alpha && it.data->direct.red_mask == 0xff)
      return it.data->id;
  return 0;
}

// What a case draws with: the connection, the window, and the objects it
// makes, freed when the case ends.
class Painter {
 public:
  Painter(xcb_connection_t* c, xcb_window_t w) : c_(c), w_(w) {}
  ~Painter() {
    for (xcb_gcontext_t gc : gcs_) xcb_free_gc(c_, gc);
    for (xcb_pixmap_t p : pixmaps_) xcb_free_pixmap(c_, p);
    for (xcb_render_picture_t p : pictures_) xcb_render_free_picture(c_, p);
    if (font_) xcb_close_font(c_, font_);
  }
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  xcb_connection_t* c() const { return c_; }
  xcb_window_t w() const { return w_; }

  xcb_gcontext_t GcOn(xcb_drawable_t d, uint32_t mask = 0, std::vector<uint32_t> values = {}) {
    const xcb_gcontext_t gc = xcb_generate_id(c_);
    xcb_create_gc(c_, gc, d, mask, values.data());
    gcs_.push_back(gc);
    return gc;
  }
  xcb_gcontext_t Gc(uint32_t mask = 0, std::vector<uint32_t> values = {}) { return GcOn(w_, mask, std::move(values)); }
  // A pixmap of the depth holding a pattern of colours (bits for depth 1).
  xcb_pixmap_t Pattern(uint8_t depth, int width, int height) {
    const xcb_pixmap_t p = xcb_generate_id(c_);
    xcb_create_pixmap(c_, depth, p, w_, uint16_t(width), uint16_t(height));
    pixmaps_.push_back(p);
    const xcb_gcontext_t gc = GcOn(p);
    for (int y = 0; y < height; y += 4)
      for (int x = 0; x < width; x += 4) {
        const uint32_t rgb = uint32_t(0x123456 * (1 + x + 7 * y)) & 0xffffff;
        // Half transparent at depth 32, premultiplied.
        const uint32_t colour = depth == 1 ? uint32_t((x + y) / 4 % 2) : depth == 32 ? 0x80000000 | (rgb & 0x7f7f7f) : rgb;
        xcb_change_gc(c_, gc, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t r{int16_t(x), int16_t(y), 4, 4};
        xcb_poly_fill_rectangle(c_, p, gc, 1, &r);
      }
    return p;
  }
  xcb_font_t Font() {
    if (!font_) {
      font_ = xcb_generate_id(c_);
      xcb_open_font(c_, font_, 5, "fixed");
    }
    return font_;
  }
  xcb_render_picture_t Picture(xcb_drawable_t d, xcb_render_pictformat_t format) {
    const xcb_render_picture_t p = xcb_generate_id(c_);
    xcb_render_create_picture(c_, p, d, format, 0, nullptr);
    pictures_.push_back(p);
    return p;
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t w_;
  std::vector<xcb_gcontext_t> gcs_;
  std::vector<xcb_pixmap_t> pixmaps_;
  std::vector<xcb_render_picture_t> pictures_;
  xcb_font_t font_ = 0;
};

constexpr xcb_rectangle_t kMiddle{20, 20, 60, 60};
constexpr xcb_rectangle_t kWhole{0, 0, kPathSize, kPathSize};

struct PathCase {
  const char* name;
  // The window's attributes (none: background None) and, given them, the drawing.
  uint32_t mask;
  std::function<std::vector<uint32_t>(Painter&)> values;
  std::function<void(Painter&)> draw;
};
void PrintTo(const PathCase& c, std::ostream* out) { *out << c.name; }

std::vector<uint32_t> NoValues(Painter&) { return {}; }
void NoDrawing(Painter&) {}

// A line of the given width and style through the window.
void Line(Painter& p, uint32_t width, uint32_t style = XCB_LINE_STYLE_SOLID) {
  const xcb_gcontext_t gc =
      p.Gc(XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_LINE_WIDTH | XCB_GC_LINE_STYLE, {0x40c080, 0x8040c0, width, style});
  const xcb_point_t points[] = {{5, 5}, {90, 20}, {20, 90}, {95, 95}};
  xcb_poly_line(p.c(), XCB_COORD_MODE_ORIGIN, p.w(), gc, 4, points);
}

const PathCase kPathCases[] = {
    {"BackgroundPixel", XCB_CW_BACK_PIXEL, [](Painter&) { return std::vector<uint32_t>{0x336699}; }, NoDrawing},
    {"TiledBackgroundAlone", XCB_CW_BACK_PIXMAP, [](Painter& p) { return std::vector<uint32_t>{p.Pattern(24, 12, 8)}; },
     NoDrawing},
    {"NothingDrawn", 0, NoValues, NoDrawing},
    {"SolidFill", 0, NoValues,
     [](Painter& p) { xcb_poly_fill_rectangle(p.c(), p.w(), p.Gc(XCB_GC_FOREGROUND, {0xc08040}), 1, &kMiddle); }},
    {"SolidFillOfTheWholeWindow", 0, NoValues,
     [](Painter& p) { xcb_poly_fill_rectangle(p.c(), p.w(), p.Gc(XCB_GC_FOREGROUND, {0xc08040}), 1, &kWhole); }},
    {"XorFill", XCB_CW_BACK_PIXEL, [](Painter&) { return std::vector<uint32_t>{0x336699}; },
     [](Painter& p) {
       xcb_poly_fill_rectangle(p.c(), p.w(), p.Gc(XCB_GC_FUNCTION | XCB_GC_FOREGROUND, {XCB_GX_XOR, 0xffffffff}), 1,
                               &kMiddle);
     }},
    {"TiledFill", 0, NoValues,
     [](Painter& p) {
       const xcb_gcontext_t gc = p.Gc(XCB_GC_FILL_STYLE | XCB_GC_TILE, {XCB_FILL_STYLE_TILED, p.Pattern(24, 12, 8)});
       xcb_poly_fill_rectangle(p.c(), p.w(), gc, 1, &kWhole);
     }},
    {"OpaqueStippledFill", 0, NoValues,
     [](Painter& p) {
       const xcb_gcontext_t gc = p.Gc(XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_FILL_STYLE | XCB_GC_STIPPLE,
                                      {0x20a0e0, 0xe0a020, XCB_FILL_STYLE_OPAQUE_STIPPLED, p.Pattern(1, 16, 16)});
       xcb_poly_fill_rectangle(p.c(), p.w(), gc, 1, &kMiddle);
     }},
    {"CopyAreaFromAPixmap", 0, NoValues,
     [](Painter& p) {
       xcb_copy_area(p.c(), p.Pattern(24, kPathSize, kPathSize), p.w(), p.Gc(), 0, 0, 0, 0, kPathSize, kPathSize);
     }},
    {"CopyAreaFromAnotherWindow", 0, NoValues,
     [](Painter& p) {
       // A framed window beside this one, painted by its background.
       xcb_connection_t* c = p.c();
       const xcb_window_t other = xcb_generate_id(c);
       const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
       const uint32_t background = 0x884422;
       xcb_create_window(c, 24, other, screen->root, 400, 100, kPathSize, kPathSize, 0,
                         XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, &background);
       xcb_map_window(c, other);
       xcb_copy_area(c, other, p.w(), p.Gc(), 0, 0, 10, 10, 80, 80);
     }},
    {"CopyPlaneFromABitmap", 0, NoValues,
     [](Painter& p) {
       const xcb_gcontext_t gc = p.Gc(XCB_GC_FOREGROUND | XCB_GC_BACKGROUND, {0x20a0e0, 0xe0a020});
       xcb_copy_plane(p.c(), p.Pattern(1, kPathSize, kPathSize), p.w(), gc, 0, 0, 0, 0, kPathSize, kPathSize, 1);
     }},
    {"CopyPlaneFromAPixmap", 0, NoValues,
     [](Painter& p) {
       const xcb_gcontext_t gc = p.Gc(XCB_GC_FOREGROUND | XCB_GC_BACKGROUND, {0x20a0e0, 0xe0a020});
       xcb_copy_plane(p.c(), p.Pattern(24, kPathSize, kPathSize), p.w(), gc, 0, 0, 0, 0, kPathSize, kPathSize, 0x10);
     }},
    {"PutImage", 0, NoValues,
     [](Painter& p) {
       std::vector<uint32_t> image(size_t(kPathSize) * kPathSize);
       for (size_t i = 0; i < image.size(); ++i) image[i] = uint32_t(i * 0x010203) & 0xffffff;
       xcb_put_image(p.c(), XCB_IMAGE_FORMAT_Z_PIXMAP, p.w(), p.Gc(), kPathSize, kPathSize, 0, 0, 0, 24,
                     uint32_t(4 * image.size()), reinterpret_cast<const uint8_t*>(image.data()));
     }},
    {"PutImageOfABitmap", 0, NoValues,
     [](Painter& p) {
       std::vector<uint8_t> bits(size_t(kPathSize + 31) / 32 * 4 * kPathSize);
       for (size_t i = 0; i < bits.size(); ++i) bits[i] = uint8_t(i * 37);
       const xcb_gcontext_t gc = p.Gc(XCB_GC_FOREGROUND | XCB_GC_BACKGROUND, {0x20a0e0, 0xe0a020});
       xcb_put_image(p.c(), XCB_IMAGE_FORMAT_XY_BITMAP, p.w(), gc, kPathSize, kPathSize, 0, 0, 0, 1,
                     uint32_t(bits.size()), bits.data());
     }},
    {"ShmPutImage", 0, NoValues,
     [](Painter& p) {
       const size_t bytes = size_t(kPathSize) * kPathSize * 4;
       const int id = XShmEmulatedShmget(IPC_PRIVATE, bytes, 0600);
       ASSERT_NE(id, -1);
       void* data = XShmEmulatedShmat(id, nullptr, 0);
       ASSERT_NE(data, reinterpret_cast<void*>(-1));
       auto* pixels = static_cast<uint32_t*>(data);
       for (size_t i = 0; i < bytes / 4; ++i) pixels[i] = uint32_t(i * 0x030201) & 0xffffff;
       const xcb_shm_seg_t seg = xcb_generate_id(p.c());
       xcb_shm_attach(p.c(), seg, uint32_t(id), 0);
       xcb_shm_put_image(p.c(), p.w(), p.Gc(), kPathSize, kPathSize, 0, 0, kPathSize, kPathSize, 0, 0, 24,
                         XCB_IMAGE_FORMAT_Z_PIXMAP, 0, seg, 0);
       xcb_shm_detach(p.c(), seg);
       free(xcb_get_input_focus_reply(p.c(), xcb_get_input_focus(p.c()), nullptr));
       XShmEmulatedShmdt(data);
       XShmEmulatedShmctl(id, IPC_RMID, nullptr);
     }},
    {"PolyText8", 0, NoValues,
     [](Painter& p) {
       const xcb_gcontext_t gc = p.Gc(XCB_GC_FOREGROUND | XCB_GC_FONT, {0xf0f0f0, p.Font()});
       const uint8_t items[] = {5, 0, 'H', 'e', 'l', 'l', 'o'};
       xcb_poly_text_8(p.c(), p.w(), gc, 10, 50, sizeof items, items);
     }},
    {"ImageText8", 0, NoValues,
     [](Painter& p) {
       const xcb_gcontext_t gc = p.Gc(XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_FONT, {0xf0f0f0, 0x204060, p.Font()});
       xcb_image_text_8(p.c(), 5, p.w(), gc, 10, 50, "Hello");
     }},
    {"ZeroWidthLine", 0, NoValues, [](Painter& p) { Line(p, 0); }},
    {"WideLine", 0, NoValues, [](Painter& p) { Line(p, 7); }},
    {"DoubleDashedLine", 0, NoValues, [](Painter& p) { Line(p, 0, XCB_LINE_STYLE_DOUBLE_DASH); }},
    {"WideDoubleDashedLine", 0, NoValues, [](Painter& p) { Line(p, 5, XCB_LINE_STYLE_DOUBLE_DASH); }},
    {"PolySegmentPointAndRectangle", 0, NoValues,
     [](Painter& p) {
       const xcb_gcontext_t gc = p.Gc(XCB_GC_FOREGROUND | XCB_GC_LINE_WIDTH, {0xe0e040, 3});
       const xcb_segment_t segment{10, 80, 90, 60};
       xcb_poly_segment(p.c(), p.w(), gc, 1, &segment);
       const xcb_point_t points[] = {{3, 3}, {50, 5}, {96, 96}};
       xcb_poly_point(p.c(), XCB_COORD_MODE_ORIGIN, p.w(), gc, 3, points);
       xcb_poly_rectangle(p.c(), p.w(), gc, 1, &kMiddle);
     }},
    {"PolyArc", 0, NoValues,
     [](Painter& p) {
       const xcb_arc_t arcs[] = {{10, 10, 80, 60, 0, 360 * 64}, {30, 30, 40, 60, 45 * 64, 200 * 64}};
       xcb_poly_arc(p.c(), p.w(), p.Gc(XCB_GC_FOREGROUND, {0x80e0e0}), 1, arcs);
       xcb_poly_arc(p.c(), p.w(), p.Gc(XCB_GC_FOREGROUND | XCB_GC_LINE_WIDTH, {0xe080e0, 6}), 1, arcs + 1);
     }},
    {"PolyFillArcAndFillPolygon", 0, NoValues,
     [](Painter& p) {
       const xcb_gcontext_t gc = p.Gc(XCB_GC_FOREGROUND, {0x60a0ff});
       const xcb_arc_t arc{5, 5, 50, 40, 0, 270 * 64};
       xcb_poly_fill_arc(p.c(), p.w(), gc, 1, &arc);
       const xcb_point_t points[] = {{50, 50}, {95, 60}, {60, 95}, {70, 70}};
       xcb_fill_poly(p.c(), p.w(), gc, XCB_POLY_SHAPE_COMPLEX, XCB_COORD_MODE_ORIGIN, 4, points);
     }},
    {"ClearAreaToATile", XCB_CW_BACK_PIXMAP, [](Painter& p) { return std::vector<uint32_t>{p.Pattern(24, 9, 5)}; },
     [](Painter& p) { xcb_clear_area(p.c(), 1, p.w(), 10, 10, 50, 50); }},
    {"RenderCompositeSrcFromAPixmap", 0, NoValues,
     [](Painter& p) {
       const xcb_render_pictformat_t x24 = FindFormat(p.c(), 24, false);
       ASSERT_NE(x24, 0u);
       const xcb_render_picture_t src = p.Picture(p.Pattern(24, kPathSize, kPathSize), x24);
       xcb_render_composite(p.c(), XCB_RENDER_PICT_OP_SRC, src, 0, p.Picture(p.w(), x24), 0, 0, 0, 0, 0, 0,
                            kPathSize, kPathSize);
     }},
    {"RenderCompositeOverAHalfTransparentPixmap", 0, NoValues,
     [](Painter& p) {
       const xcb_render_pictformat_t x24 = FindFormat(p.c(), 24, false), a32 = FindFormat(p.c(), 32, true);
       ASSERT_TRUE(x24 && a32);
       const xcb_render_picture_t src = p.Picture(p.Pattern(32, kPathSize, kPathSize), a32);
       xcb_render_composite(p.c(), XCB_RENDER_PICT_OP_OVER, src, 0, p.Picture(p.w(), x24), 0, 0, 0, 0, 0, 0,
                            kPathSize, kPathSize);
     }},
    {"RenderFillRectangles", 0, NoValues,
     [](Painter& p) {
       const xcb_render_pictformat_t x24 = FindFormat(p.c(), 24, false);
       ASSERT_NE(x24, 0u);
       const xcb_render_picture_t dst = p.Picture(p.w(), x24);
       xcb_render_fill_rectangles(p.c(), XCB_RENDER_PICT_OP_SRC, dst, {0x8000, 0x4000, 0xc000, 0xffff}, 1, &kMiddle);
       const xcb_rectangle_t corner{0, 0, 30, 30};
       xcb_render_fill_rectangles(p.c(), XCB_RENDER_PICT_OP_OVER, dst, {0x4000, 0x4000, 0x4000, 0x8000}, 1, &corner);
     }},
    {"RenderTrapezoids", 0, NoValues,
     [](Painter& p) {
       const xcb_render_pictformat_t x24 = FindFormat(p.c(), 24, false), a8 = [&] {
         ReplyPtr<xcb_render_query_pict_formats_reply_t> formats(
             xcb_render_query_pict_formats_reply(p.c(), xcb_render_query_pict_formats(p.c()), nullptr), &std::free);
         for (auto it = xcb_render_query_pict_formats_formats_iterator(formats.get()); it.rem;
              xcb_render_pictforminfo_next(&it))
           if (it.data->depth == 8 && it.data->direct.alpha_mask == 0xff && !it.data->direct.red_mask) return it.data->id;
         return xcb_render_pictformat_t(0);
       }();
       ASSERT_TRUE(x24 && a8);
       const xcb_render_picture_t src = p.Picture(p.Pattern(24, 8, 8), x24);
       const uint32_t repeat = XCB_RENDER_REPEAT_NORMAL;
       xcb_render_change_picture(p.c(), src, XCB_RENDER_CP_REPEAT, &repeat);
       auto fixed = [](int v) { return xcb_render_fixed_t(v * 65536); };
       const xcb_render_trapezoid_t trap{fixed(10), fixed(90), {{fixed(30), fixed(10)}, {fixed(5), fixed(90)}},
                                         {{fixed(60), fixed(10)}, {fixed(95), fixed(90)}}};
       xcb_render_trapezoids(p.c(), XCB_RENDER_PICT_OP_OVER, src, p.Picture(p.w(), x24), a8, 0, 0, 1, &trap);
     }},
};

class RootlessDrawingPath : public RootlessStock, public testing::WithParamInterface<PathCase> {};

TEST_P(RootlessDrawingPath, ShowsOpaqueWhatGetImageGives) {
  const PathCase& path = GetParam();
  xcb_connection_t* c = d_->c();
  const xcb_window_t w = xcb_generate_id(c);
  {
    // The attributes may name pixmaps made by this painter: it lives as long
    // as the window is drawn.
    Painter attributes(c, d_->client().root());
    const std::vector<uint32_t> values = path.values(attributes);
    const xcb_screen_t* screen = d_->client().screen();
    xcb_create_window(c, 24, w, screen->root, 100, 100, kPathSize, kPathSize, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, path.mask, values.data());
    xcb_map_window(c, w);
    Painter painter(c, w);
    path.draw(painter);
    d_->client().Sync();
  }
  EXPECT_EQ(d_->client().Events(0).size(), 0u) << "an X error";
  const vmac::Rect inside = d_->Inside(w);
  ASSERT_EQ(inside.width, kPathSize);
  const std::vector<uint32_t> pixels = d_->Image(w);
  ASSERT_FALSE(pixels.empty());
  const DesktopSnapshot shot =
      d_->Await([&](const DesktopSnapshot& s) { return Compare(pixels, s, inside).count == 0; },
                std::string(path.name) + ": the window's GetImage on the desktop");
  EXPECT_EQ(Compare(pixels, shot, inside).count, 0) << Compare(pixels, shot, inside);
  EXPECT_EQ(shot.Share(inside, vmac::kDesktopBackground), 0) << "the desktop shows through";
}

INSTANTIATE_TEST_SUITE_P(Paths, RootlessDrawingPath, testing::ValuesIn(kPathCases),
                         [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// ---- Toolkit and Windows programs -----------------------------------------

// The toolkits' top-level windows have a background of None and are painted
// by copies from pixmaps and images; wine's by the same for its GDI. Each
// program's window shows on the desktop exactly as GetImage (xwd -id) gives
// it, over all of it.
void ExpectShownAsItsImage(RootlessServer& d, xcb_window_t w, const std::string& what) {
  const vmac::Rect inside = d.Inside(w), screen = d.Screen();
  ASSERT_GT(inside.width, 0) << what;
  ASSERT_EQ(Intersection(inside, screen), inside) << what << " reaches past the screen";
  const DesktopSnapshot shot =
      d.Await([&](const DesktopSnapshot& s) { return Compare(d.Image(w), s, inside).count == 0; },
              what + ": its GetImage on the desktop");
  EXPECT_EQ(Compare(d.Image(w), shot, inside).count, 0) << what << ": " << Compare(d.Image(w), shot, inside);
  EXPECT_LT(shot.Share(inside, vmac::kDesktopBackground), 0.01) << what << ": the desktop shows through";
  // xwd -id reads the window back as well (through the GetImage compared above).
  const CommandResult xwd = d.server().run({"sh", "-c", "xwd -silent -id " + std::to_string(w) + " | wc -c"});
  EXPECT_EQ(xwd.exitCode(), 0) << xwd.describe() << xwd.err;
}

TEST_F(RootlessStock, Gtk3DemoIsShown) {
  Running demo(d_->server(), {"gtk3-demo"}, {"GDK_BACKEND=x11", "NO_AT_BRIDGE=1", "GTK_THEME=Adwaita"});
  ASSERT_TRUE(demo.started());
  const xcb_window_t w = d_->WaitForClientWindow("gtk3-demo");
  ASSERT_NE(w, 0u) << "gtk3-demo mapped no window";
  ExpectShownAsItsImage(*d_, w, "gtk3-demo");
}

constexpr const char kQtWindow[] = R"(import sys
from PyQt5.QtWidgets import QApplication, QLabel, QPushButton, QVBoxLayout, QWidget
app = QApplication(sys.argv)
window = QWidget()
window.setWindowTitle("HW Qt window")
layout = QVBoxLayout(window)
layout.addWidget(QLabel("Hearthway on the desktop"))
layout.addWidget(QPushButton("Press"))
window.setGeometry(300, 200, 260, 160)
window.show()
sys.exit(app.exec_())
)";

TEST_F(RootlessStock, PyQt5WindowIsShown) {
  conn_test::TempDir dir;
  const std::string script = dir.path() + "/hw_qt_window.py";
  FILE* f = std::fopen(script.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(kQtWindow, f);
  std::fclose(f);
  Running qt(d_->server(), {"/usr/bin/python3", script},
             {"QT_QPA_PLATFORM=xcb", "QT_ACCESSIBILITY=0", "XDG_RUNTIME_DIR=" + dir.path()});
  ASSERT_TRUE(qt.started());
  const xcb_window_t w = d_->WaitForClientWindow("HW Qt window", XCB_ATOM_WM_NAME);
  ASSERT_NE(w, 0u) << "the PyQt5 window was not mapped";
  ExpectShownAsItsImage(*d_, w, "the PyQt5 window");
}

// A Win32 program drawing with GDI: a filled client area, an ellipse and
// text, in a window without decorations at (200, 150).
constexpr const char kGdiProgram[] = R"(#include <windows.h>
static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    RECT r;
    GetClientRect(w, &r);
    HBRUSH fill = CreateSolidBrush(RGB(40, 120, 200));
    FillRect(dc, &r, fill);
    DeleteObject(fill);
    HBRUSH yellow = CreateSolidBrush(RGB(230, 200, 40));
    HGDIOBJ old = SelectObject(dc, yellow);
    Ellipse(dc, 20, 20, 180, 120);
    SelectObject(dc, old);
    DeleteObject(yellow);
    SetBkMode(dc, TRANSPARENT);
    TextOutA(dc, 30, 140, "Hearthway GDI", 13);
    EndPaint(w, &ps);
    return 0;
  }
  if (m == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(w, m, wp, lp);
}
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR line, int show) {
  WNDCLASSA c = {0};
  c.lpfnWndProc = Proc;
  c.hInstance = instance;
  c.lpszClassName = "HwGdi";
  c.hCursor = LoadCursor(NULL, IDC_ARROW);
  RegisterClassA(&c);
  HWND w = CreateWindowA("HwGdi", "HW GDI", WS_POPUP | WS_VISIBLE, 200, 150, 240, 180, NULL, NULL, instance, NULL);
  ShowWindow(w, show);
  MSG msg;
  while (GetMessageA(&msg, NULL, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}
)";

bool OnPath(const std::string& program) {
  return RunCommand({"sh", "-c", "command -v " + program}).exitCode() == 0;
}

TEST_F(RootlessStock, WineGdiProgramIsShown) {
  if (!OnPath("wine") || !OnPath("x86_64-w64-mingw32-gcc"))
    GTEST_SKIP() << "wine or x86_64-w64-mingw32-gcc is not installed (Debian wine, wine64, gcc-mingw-w64-x86-64)";
  conn_test::TempDir dir;
  const std::string source = dir.path() + "/hw_gdi.c", program = dir.path() + "/hw_gdi.exe";
  FILE* f = std::fopen(source.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(kGdiProgram, f);
  std::fclose(f);
  const CommandResult built = RunCommand({"x86_64-w64-mingw32-gcc", "-O1", "-mwindows", "-o", program, source});
  ASSERT_EQ(built.exitCode(), 0) << built.describe() << built.err;
  // A prefix of the test's own; its first start builds it (the slow part),
  // without the .NET and HTML engines' installers.
  const std::vector<std::string> env{"WINEPREFIX=" + dir.path() + "/prefix", "WINEDEBUG=-all",
                                     "WINEDLLOVERRIDES=mscoree,mshtml=", "WINEARCH=win64"};
  {
    Running wine(d_->server(), {"wine", program}, env);
    ASSERT_TRUE(wine.started());
    const xcb_window_t w = d_->WaitForClientWindow("hw_gdi.exe", XCB_ATOM_WM_CLASS, 90000);
    if (w) ExpectShownAsItsImage(*d_, w, "the wine program's window");
    else ADD_FAILURE() << "wine mapped no window of the program within 90 s";
  }
  CommandOptions stop;
  stop.env = env;
  RunCommand({"wineserver", "-k"}, stop);
  RunCommand({"wineserver", "-w"}, stop);
}

// ---- Composite's automatic redirection --------------------------------------

// Under a compositing manager that has the server paint (xcompmgr -a
// redirects every top-level window automatically), each window keeps
// showing in its frame what it draws: what it showed before, drawing after
// the redirection, a window mapped afterwards, and xeyes following the
// pointer.
bool Redirected(xcb_connection_t* c, xcb_window_t w) {
  const xcb_pixmap_t pixmap = xcb_generate_id(c);
  xcb_generic_error_t* error = xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, w, pixmap));
  if (error) {
    std::free(error);
    return false;
  }
  xcb_free_pixmap(c, pixmap);
  return true;
}

TEST(RootlessComposite, AutomaticallyRedirectedWindowsKeepShowingWhatTheyDraw) {
  RootlessServer d("single", {"+extension", "Composite"});
  ASSERT_TRUE(d.Start()) << d.server().error();
  xcb_connection_t* c = d.c();
  const xcb_window_t before = d.Window(100, 100, 200, 120, kBlue);
  const xcb_gcontext_t green = SolidGc(c, before, kGreen);
  const xcb_rectangle_t corner{0, 0, 60, 40};
  xcb_poly_fill_rectangle(c, before, green, 1, &corner);
  d.client().Sync();
  auto shows = [&](xcb_window_t w) {
    return [&, w](const DesktopSnapshot& s) { return Compare(d.Image(w), s, d.Inside(w)).count == 0; };
  };
  d.Await(shows(before), "the window before the manager");
  {
    Running manager(d.server(), {"xcompmgr", "-a"});
    ASSERT_TRUE(manager.started());
    ASSERT_TRUE(Eventually([&] { return Redirected(c, before); }, 10000)) << "xcompmgr -a redirected nothing";
    d.Await(shows(before), "the window as it was, redirected");
    // Drawn after the redirection.
    const xcb_gcontext_t red = SolidGc(c, before, kRed);
    const xcb_rectangle_t middle{80, 40, 60, 50};
    xcb_poly_fill_rectangle(c, before, red, 1, &middle);
    d.client().Sync();
    const vmac::Rect inside = d.Inside(before);
    d.Await(
        [&](const DesktopSnapshot& s) {
          return s.Mostly({inside.x + 80, inside.y + 40, 60, 50}, Opaque(kRed), 1.0) && shows(before)(s);
        },
        "drawing into the redirected window");
    // Mapped afterwards.
    const xcb_window_t after = d.Window(400, 300, 150, 100, kYellow);
    ASSERT_TRUE(Eventually([&] { return Redirected(c, after); }, 10000));
    xcb_poly_fill_rectangle(c, after, green, 1, &corner);
    d.client().Sync();
    d.Await(
        [&](const DesktopSnapshot& s) {
          const vmac::Rect a = d.Inside(after);
          return s.Mostly({a.x, a.y, 60, 40}, Opaque(kGreen), 1.0) && shows(after)(s);
        },
        "a window mapped under the manager");
    // xeyes follows the pointer.
    for (int i = 0; i < 2; ++i) xcb_warp_pointer(c, XCB_NONE, d.client().root(), 0, 0, 0, 0, 10, 10);
    d.client().Sync();
    Running xeyes(d.server(), {"xeyes", "-geometry", "150x100+600+100"});
    const xcb_window_t w = d.WaitForClientWindow("XEyes");
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(Eventually([&] { return Redirected(c, w); }, 10000));
    const vmac::Rect eyes = d.Frame(w);
    const DesktopSnapshot left = d.Await(
        [&](const DesktopSnapshot& s) { return s.Share(eyes, Dark) > 0.01 && s.Share(eyes, Light) > 0.1; }, "xeyes");
    for (int i = 0; i < 2; ++i) xcb_warp_pointer(c, XCB_NONE, d.client().root(), 0, 0, 0, 0, 1000, 700);
    d.client().Sync();
    d.Await([&](const DesktopSnapshot& s) { return s.DifferenceBox(left).width > 0; },
            "xeyes looking the other way");
    xcb_free_gc(c, red);
  }
  xcb_free_gc(c, green);
  const int status = d.server().stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << DescribeWaitStatus(status) << "\n"
                                                               << d.server().serverOutput();
}

// ---- Presets --------------------------------------------------------------

// The screens xdpyinfo lists: "WxH" of each, in order.
std::vector<std::string> ScreenSizes(const std::string& xdpyinfo) {
  std::vector<std::string> sizes;
  for (size_t at = 0; (at = xdpyinfo.find("dimensions:", at)) != std::string::npos; ++at) {
    size_t start = xdpyinfo.find_first_not_of(' ', at + 11);
    sizes.push_back(xdpyinfo.substr(start, xdpyinfo.find(' ', start) - start));
  }
  return sizes;
}

class RootlessPreset : public testing::TestWithParam<const char*> {};

// Each screen is its display (the main one less the menu bar), at its place
// on the desktop: a window at (10, 10) of each screen shows there.
TEST_P(RootlessPreset, ScreensFromTheDisplaysAtTheirOrigins) {
  // Without the one screen over all displays that the Xinerama setting
  // gives by default.
  RootlessServer desktop(GetParam(), {"-xinerama"});
  ASSERT_TRUE(desktop.Start()) << desktop.server().error();
  const std::vector<vmac::Rect> screens = PresetScreens(GetParam());
  const CommandResult info = desktop.server().run({"xdpyinfo"});
  ASSERT_EQ(info.exitCode(), 0) << info.describe() << info.err;
  std::vector<std::string> expected;
  for (const vmac::Rect& s : screens) expected.push_back(std::to_string(s.width) + "x" + std::to_string(s.height));
  EXPECT_EQ(ScreenSizes(info.out), expected) << info.out;
  // Each display its own X screen: the usable area is published only over
  // one screen spanning every display, so the root carries none.
  const CommandResult workArea = desktop.server().run({"xprop", "-root", "_HW_WORKAREA"});
  EXPECT_TRUE(Has(workArea.out + workArea.err, "no such atom") || Has(workArea.out, "not found")) << workArea.out;

  xcb_connection_t* c = desktop.c();
  std::vector<xcb_window_t> roots;
  for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it)) roots.push_back(it.data->root);
  ASSERT_EQ(roots.size(), screens.size());
  for (size_t n = 0; n < roots.size(); ++n) desktop.Window(10, 10, 30, 20, kRed, XCB_GRAVITY_BIT_FORGET, roots[n]);
  desktop.Await(
      [&](const DesktopSnapshot& s) {
        for (const vmac::Rect& screen : screens)
          if (!s.Mostly({screen.x + 10, screen.y + 10, 30, 20}, Opaque(kRed), 1.0) ||
              s.At(screen.x + 9, screen.y + 10) != vmac::kDesktopBackground)
            return false;
        return true;
      },
      std::string("a window at (10, 10) of each screen of ") + GetParam());
  const int status = desktop.server().stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << DescribeWaitStatus(status) << "\n"
                                                               << desktop.server().serverOutput();
}

INSTANTIATE_TEST_SUITE_P(Presets, RootlessPreset,
                         testing::Values("single", "side-by-side", "left-lower", "refresh-zero", "duplicate-depths"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// The window library is bound symbol by symbol: one lacking a required entry
// point stops the server, naming it; one lacking only the optional one does
// not.
TEST(RootlessLibrary, AMissingRequiredSymbolStopsStartUpNamingIt) {
  const std::string dir = HW_BINARY_DIR "/platform/xplugin/";
  ServerOptions options = RootlessServerOptions("single", ControlPath());
  options.env.push_back("HW_XPLUGIN_PATH=" + dir + "libXplugin-without-unlock.so");
  options.readyTimeoutMs = 10000;
  ServerHarness broken(options);
  EXPECT_FALSE(broken.start()) << "started without xp_unlock_window";
  EXPECT_TRUE(Has(broken.serverOutput() + broken.error(), "xp_unlock_window")) << broken.error();

  options.env.back() = "HW_XPLUGIN_PATH=" + dir + "libXplugin-without-dock-proxy.so";
  ServerHarness enough(options);
  ASSERT_TRUE(enough.start()) << enough.error();
  EXPECT_EQ(enough.run({"xdpyinfo"}).exitCode(), 0);
  const int status = enough.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << DescribeWaitStatus(status);
}

}  // namespace
}  // namespace hwtest
