// Drawing into redirected windows, through the running server with
// Composite, driven by an xcb client and waited for with a round trip:
// - BM_Fill, BM_Copy, BM_Over: 100x100 PolyFillRectangle, CopyArea within
//   the window and Render Over of an a8r8g8b8 pixmap, 50 a round trip, on a
//   manually redirected window away from the screen's origin against the
//   same on an unredirected window of the same size (the goal: at least 0.8
//   of its speed);
// - BM_UpdatePass: 100 automatically redirected 40x40 windows each filled
//   whole, then the round trips during which the server's update pass
//   copies them into their parent, against BM_ClientComposites: the same
//   fills into 100 pixmaps and one Render Src composite per pixmap into a
//   parent of its own, pictures made beforehand, as a client compositing
//   the same pixels itself would.
// Each ratio is printed on the time that passed and on the server's CPU
// time per iteration ("cpu_ns"), which a busy machine disturbs less.
#include <xcb/composite.h>
#include <xcb/render.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_server.h"
#include "ratio.h"

namespace {

constexpr int kSide = 300;       // the drawing windows
constexpr int kOp = 100;         // the side of each fill, copy and composite
constexpr int kOpsPerTrip = 50;  // requests between round trips
constexpr int kGrid = 10;        // kGrid x kGrid windows in the update pass
constexpr int kCell = 40;        // their side
constexpr uint8_t kPictOpSrc = 1, kPictOpOver = 3;

hwbench::BenchServer& Server() {
  static hwbench::BenchServer server({"+extension", "Composite"});
  return server;
}

struct Formats {
  xcb_render_pictformat_t window = 0;  // the root visual's
  xcb_render_pictformat_t argb32 = 0;
};

Formats FindFormats(xcb_connection_t* c, xcb_visualid_t visual) {
  Formats f;
  xcb_render_query_pict_formats_reply_t* reply =
      xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr);
  if (!reply) return f;
  for (auto it = xcb_render_query_pict_formats_formats_iterator(reply); it.rem; xcb_render_pictforminfo_next(&it)) {
    const xcb_render_pictforminfo_t& info = *it.data;
    if (info.depth == 32 && info.direct.alpha_mask == 0xff && info.direct.red_shift == 16) f.argb32 = info.id;
  }
  for (auto s = xcb_render_query_pict_formats_screens_iterator(reply); s.rem; xcb_render_pictscreen_next(&s))
    for (auto d = xcb_render_pictscreen_depths_iterator(s.data); d.rem; xcb_render_pictdepth_next(&d))
      for (auto v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem; xcb_render_pictvisual_next(&v))
        if (v.data->visual == visual) f.window = v.data->format;
  std::free(reply);
  return f;
}

struct Session {
  xcb_connection_t* c = nullptr;
  xcb_screen_t* screen = nullptr;
  Formats formats;
  xcb_gcontext_t gc = 0;
  // The drawing windows and their pictures; the translucent source.
  xcb_window_t plain = 0, redirected = 0;
  xcb_render_picture_t plainPicture = 0, redirectedPicture = 0, source = 0;
  // The update pass: the redirected children, and the client's own pixmaps,
  // their pictures and their parent's picture.
  std::vector<xcb_window_t> cells;
  std::vector<xcb_pixmap_t> pixmaps;
  std::vector<xcb_render_picture_t> pixmapPictures;
  xcb_render_picture_t clientParentPicture = 0;
  bool ok = false;
};

xcb_window_t MapWindow(Session* s, xcb_window_t parent, int x, int y, int w, int h, uint32_t background) {
  const xcb_window_t id = xcb_generate_id(s->c);
  const uint32_t values[] = {background};
  xcb_create_window(s->c, XCB_COPY_FROM_PARENT, id, parent, static_cast<int16_t>(x), static_cast<int16_t>(y),
                    static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, values);
  xcb_map_window(s->c, id);
  return id;
}

xcb_render_picture_t Picture(Session* s, xcb_drawable_t drawable, xcb_render_pictformat_t format, uint32_t mask = 0,
                             const uint32_t* values = nullptr) {
  const xcb_render_picture_t id = xcb_generate_id(s->c);
  xcb_render_create_picture(s->c, id, drawable, format, mask, values);
  return id;
}

Session* Open() {
  auto* s = new Session;
  s->c = hwbench::XcbConnect(Server());
  if (!s->c) return s;
  s->screen = xcb_setup_roots_iterator(xcb_get_setup(s->c)).data;
  xcb_composite_query_version_reply_t* version =
      xcb_composite_query_version_reply(s->c, xcb_composite_query_version(s->c, 0, 4), nullptr);
  xcb_render_query_version_reply_t* render =
      xcb_render_query_version_reply(s->c, xcb_render_query_version(s->c, 0, 11), nullptr);
  const bool extensions = version && render;
  std::free(version);
  std::free(render);
  if (!extensions) return s;
  s->formats = FindFormats(s->c, s->screen->root_visual);
  if (!s->formats.window || !s->formats.argb32) return s;
  const xcb_window_t root = s->screen->root;

  // Side by side, neither at the origin; the redirected one draws into its
  // pixmap only (manual), the plain one into the screen.
  s->redirected = MapWindow(s, root, 20, 30, kSide, kSide, 0x203040);
  s->plain = MapWindow(s, root, 40 + kSide, 30, kSide, kSide, 0x203040);
  xcb_composite_redirect_window(s->c, s->redirected, XCB_COMPOSITE_REDIRECT_MANUAL);
  s->gc = xcb_generate_id(s->c);
  const uint32_t gcValues[] = {0x336699, 0};
  xcb_create_gc(s->c, s->gc, root, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, gcValues);
  s->plainPicture = Picture(s, s->plain, s->formats.window);
  s->redirectedPicture = Picture(s, s->redirected, s->formats.window);
  const xcb_pixmap_t sourcePixels = xcb_generate_id(s->c);
  xcb_create_pixmap(s->c, 32, sourcePixels, root, kOp, kOp);
  s->source = Picture(s, sourcePixels, s->formats.argb32);
  const xcb_render_color_t translucent{0x6000, 0x2000, 0x4000, 0x9000};
  const xcb_rectangle_t whole{0, 0, kOp, kOp};
  xcb_render_fill_rectangles(s->c, kPictOpSrc, s->source, translucent, 1, &whole);

  // The update pass's windows: a grid of automatically redirected children;
  // beside it the client's parent and pixmaps of the same size.
  const int gridSide = kGrid * kCell;
  const xcb_window_t parent = MapWindow(s, root, 20, 40 + kSide, gridSide, gridSide, 0x000000);
  const xcb_window_t clientParent = MapWindow(s, root, 40 + gridSide, 40 + kSide, gridSide, gridSide, 0x000000);
  for (int i = 0; i < kGrid * kGrid; i++) {
    const xcb_window_t cell = MapWindow(s, parent, i % kGrid * kCell, i / kGrid * kCell, kCell, kCell, 0x102030);
    xcb_composite_redirect_window(s->c, cell, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    s->cells.push_back(cell);
    const xcb_pixmap_t pixmap = xcb_generate_id(s->c);
    xcb_create_pixmap(s->c, s->screen->root_depth, pixmap, root, kCell, kCell);
    s->pixmaps.push_back(pixmap);
    s->pixmapPictures.push_back(Picture(s, pixmap, s->formats.window));
  }
  s->clientParentPicture = Picture(s, clientParent, s->formats.window);
  hwbench::XcbSync(s->c);
  s->ok = true;
  return s;
}

Session* TheSession() {
  static Session* s = Open();
  return s;
}

// Where the i-th operation of a trip lands inside a window of kSide.
int16_t At(int i, int step) { return static_cast<int16_t>((i * step) % (kSide - kOp)); }

template <class Op>
void Trips(benchmark::State& state, Op op) {
  Session* s = TheSession();
  if (!s->ok) {
    state.SkipWithError("no server with Composite and RENDER");
    return;
  }
  // What of the wall time the server spends working rather than waiting.
  const hwbench::ServerCpu cpu(Server());
  for (auto _ : state) {
    for (int i = 0; i < kOpsPerTrip; i++) op(s, i);
    hwbench::XcbSync(s->c);
  }
  cpu.Report(state, state.iterations());
  state.SetItemsProcessed(state.iterations() * kOpsPerTrip);
}

void BM_Fill(benchmark::State& state, bool redirected) {
  Trips(state, [redirected](Session* s, int i) {
    const xcb_rectangle_t r{At(i, 37), At(i, 53), kOp, kOp};
    xcb_poly_fill_rectangle(s->c, redirected ? s->redirected : s->plain, s->gc, 1, &r);
  });
}
void BM_Copy(benchmark::State& state, bool redirected) {
  Trips(state, [redirected](Session* s, int i) {
    const xcb_window_t w = redirected ? s->redirected : s->plain;
    xcb_copy_area(s->c, w, w, s->gc, At(i, 37), At(i, 53), At(i + 1, 41), At(i + 1, 29), kOp, kOp);
  });
}
void BM_Over(benchmark::State& state, bool redirected) {
  Trips(state, [redirected](Session* s, int i) {
    xcb_render_composite(s->c, kPictOpOver, s->source, XCB_NONE, redirected ? s->redirectedPicture : s->plainPicture, 0,
                         0, 0, 0, At(i, 37), At(i, 53), kOp, kOp);
  });
}
BENCHMARK_CAPTURE(BM_Fill, plain, false);
BENCHMARK_CAPTURE(BM_Fill, redirected, true);
BENCHMARK_CAPTURE(BM_Copy, plain, false);
BENCHMARK_CAPTURE(BM_Copy, redirected, true);
BENCHMARK_CAPTURE(BM_Over, plain, false);
BENCHMARK_CAPTURE(BM_Over, redirected, true);

// Every cell filled whole: all of it damaged.
void FillCells(Session* s, const std::vector<uint32_t>& drawables, uint32_t pass) {
  const uint32_t colour[] = {0x010203u * (pass % 64)};
  xcb_change_gc(s->c, s->gc, XCB_GC_FOREGROUND, colour);
  const xcb_rectangle_t whole{0, 0, kCell, kCell};
  for (uint32_t d : drawables) xcb_poly_fill_rectangle(s->c, d, s->gc, 1, &whole);
}

template <class Pass>
void Passes(benchmark::State& state, Pass pass) {
  Session* s = TheSession();
  if (!s->ok) {
    state.SkipWithError("no server with Composite and RENDER");
    return;
  }
  // What of the wall time the server spends working rather than waiting.
  const hwbench::ServerCpu cpu(Server());
  uint32_t n = 0;
  for (auto _ : state) {
    pass(s, n++);
    // The server copies damaged windows before it next waits for clients:
    // by the second reply the pass of the first round trip is done.
    hwbench::XcbSync(s->c);
    hwbench::XcbSync(s->c);
  }
  cpu.Report(state, state.iterations());
  state.SetItemsProcessed(state.iterations() * kGrid * kGrid);
}

void BM_UpdatePass(benchmark::State& state) {
  Passes(state, [](Session* s, uint32_t n) { FillCells(s, s->cells, n); });
}
void BM_ClientComposites(benchmark::State& state) {
  Passes(state, [](Session* s, uint32_t n) {
    FillCells(s, s->pixmaps, n);
    for (int i = 0; i < kGrid * kGrid; i++)
      xcb_render_composite(s->c, kPictOpSrc, s->pixmapPictures[static_cast<size_t>(i)], XCB_NONE,
                           s->clientParentPicture, 0, 0, 0, 0, static_cast<int16_t>(i % kGrid * kCell),
                           static_cast<int16_t>(i / kGrid * kCell), kCell, kCell);
  });
}
BENCHMARK(BM_UpdatePass);
BENCHMARK(BM_ClientComposites);

// Each pair on the time that passed and on the server's CPU time.
bool Ratio(const std::string& label, const char* subject, const char* baseline) {
  hwbench::RegisterSpeedRatio(label, subject, baseline);
  return hwbench::RegisterSpeedRatio(label + ", server CPU time", subject, baseline, "cpu_ns");
}

const bool ratios[] = {
    Ratio("100x100 fills, redirected window against plain (goal >= 0.8)", "BM_Fill/redirected", "BM_Fill/plain"),
    Ratio("100x100 copies within the window, redirected against plain (goal >= 0.8)", "BM_Copy/redirected",
          "BM_Copy/plain"),
    Ratio("100x100 Over of a8r8g8b8, redirected window against plain (goal >= 0.8)", "BM_Over/redirected",
          "BM_Over/plain"),
    Ratio("update pass over 100 damaged 40x40 windows against the client's own Src composites", "BM_UpdatePass",
          "BM_ClientComposites"),
};

}  // namespace
