// Fonts and text through the running server, driven by an xcb client and
// waited for with a round trip:
// - OpenFont of "fixed" while another ID holds it (the pattern cache
//   answers) against opening and closing a font nobody holds (the font
//   library reads it from its file each time);
// - ListFonts '*' over a directory of a few thousand alias names against a
//   plain round trip;
// - ImageText8 of 80-character lines against PutImage of the same lines'
//   glyph bitmaps (XYBitmap, one request per line), in glyphs per second.
#include "proto/xproto.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "bench_server.h"
#include "ratio.h"

namespace {

constexpr int kAliases = 3000;
constexpr int kLineChars = 80;
constexpr int kLines = 24;
const char* kColdFont = "-misc-fixed-medium-r-normal--10-100-75-75-c-60-iso8859-1";


// A private font directory holding only aliases (to "fixed").
struct AliasDir {
  std::string path;
  AliasDir() {
    char tmpl[] = "/tmp/hwbenchfontsXXXXXX";
    if (!mkdtemp(tmpl)) return;
    path = tmpl;
    std::ofstream(path + "/fonts.dir") << "0\n";
    std::ofstream alias(path + "/fonts.alias");
    char name[32];
    for (int i = 0; i < kAliases; i++) {
      std::snprintf(name, sizeof name, "hwalias%05d", i);
      alias << name << " fixed\n";
    }
  }
  ~AliasDir() {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
};

struct Session {
  xcb_connection_t* c = nullptr;
  xcb_font_t held = 0;  // "fixed", kept open so that opening it again is cached
  xcb_pixmap_t pixmap = 0;
  xcb_gcontext_t gc = 0;
  std::string line;
  std::vector<uint8_t> lineBitmap;  // the line's glyphs as one XYBitmap
  int lineWidth = 0, ascent = 0, descent = 0;
  AliasDir aliases;
};

Session* TheSession() {
  static Session* s = [] {
    auto* s = new Session;
    s->c = hwbench::XcbConnect();
    if (!s->c) return s;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(s->c)).data;
    // The alias directory first, then the default path.
    std::vector<uint8_t> path;
    for (const std::string& e : {s->aliases.path, std::string("/usr/share/fonts/X11/misc"), std::string("built-ins")}) {
      path.push_back(static_cast<uint8_t>(e.size()));
      path.insert(path.end(), e.begin(), e.end());
    }
    xcb_set_font_path(s->c, 3, reinterpret_cast<const xcb_str_t*>(path.data()));
    s->held = xcb_generate_id(s->c);
    xcb_open_font(s->c, s->held, 5, "fixed");
    s->pixmap = xcb_generate_id(s->c);
    xcb_create_pixmap(s->c, screen->root_depth, s->pixmap, screen->root, 512, 400);
    s->gc = xcb_generate_id(s->c);
    const uint32_t values[] = {screen->black_pixel, screen->white_pixel, s->held};
    xcb_create_gc(s->c, s->gc, s->pixmap, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_FONT, values);
    for (int i = 0; i < kLineChars; i++) s->line += static_cast<char>(' ' + 1 + i % 94);
    // The line's bitmap, read back from a depth-1 pixmap the server drew it
    // on: the bytes a client would send to draw the same glyphs itself.
    xcb_query_font_reply_t* q = xcb_query_font_reply(s->c, xcb_query_font(s->c, s->held), nullptr);
    if (!q) return s;
    s->ascent = q->font_ascent;
    s->descent = q->font_descent;
    s->lineWidth = q->max_bounds.character_width * kLineChars;
    free(q);
    const int h = s->ascent + s->descent;
    xcb_pixmap_t bits = xcb_generate_id(s->c);
    xcb_create_pixmap(s->c, 1, bits, screen->root, static_cast<uint16_t>(s->lineWidth), static_cast<uint16_t>(h));
    xcb_gcontext_t gc1 = xcb_generate_id(s->c);
    const uint32_t v1[] = {1, 0, s->held};
    xcb_create_gc(s->c, gc1, bits, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_FONT, v1);
    xcb_image_text_8(s->c, kLineChars, bits, gc1, 0, static_cast<int16_t>(s->ascent), s->line.c_str());
    xcb_get_image_reply_t* img = xcb_get_image_reply(
        s->c, xcb_get_image(s->c, XCB_IMAGE_FORMAT_XY_PIXMAP, bits, 0, 0, static_cast<uint16_t>(s->lineWidth),
                            static_cast<uint16_t>(h), 1),
        nullptr);
    if (img) {
      const uint8_t* data = xcb_get_image_data(img);
      s->lineBitmap.assign(data, data + xcb_get_image_data_length(img));
      free(img);
    }
    xcb_free_gc(s->c, gc1);
    xcb_free_pixmap(s->c, bits);
    hwbench::XcbSync(s->c);
    return s;
  }();
  return s;
}

void BM_OpenFixedCached(benchmark::State& state) {
  Session* s = TheSession();
  if (!s->c) return state.SkipWithError("no server");
  for (auto _ : state) {
    xcb_font_t f = xcb_generate_id(s->c);
    xcb_open_font(s->c, f, 5, "fixed");
    xcb_close_font(s->c, f);
    hwbench::XcbSync(s->c);
  }
}
BENCHMARK(BM_OpenFixedCached);

void BM_OpenFontCold(benchmark::State& state) {
  Session* s = TheSession();
  if (!s->c) return state.SkipWithError("no server");
  const auto length = static_cast<uint16_t>(std::strlen(kColdFont));
  for (auto _ : state) {
    xcb_font_t f = xcb_generate_id(s->c);
    xcb_open_font(s->c, f, length, kColdFont);
    xcb_close_font(s->c, f);
    hwbench::XcbSync(s->c);
  }
}
BENCHMARK(BM_OpenFontCold);
HW_RATIO("OpenFont cold vs from the pattern cache", "BM_OpenFontCold", "BM_OpenFixedCached");

void BM_ListFontsAll(benchmark::State& state) {
  Session* s = TheSession();
  if (!s->c) return state.SkipWithError("no server");
  int names = 0;
  for (auto _ : state) {
    xcb_list_fonts_reply_t* r = xcb_list_fonts_reply(s->c, xcb_list_fonts(s->c, 65535, 1, "*"), nullptr);
    if (r) names = r->names_len;
    free(r);
  }
  state.counters["names"] = names;
}
BENCHMARK(BM_ListFontsAll);

void BM_RoundTrip(benchmark::State& state) {
  Session* s = TheSession();
  if (!s->c) return state.SkipWithError("no server");
  for (auto _ : state) hwbench::XcbSync(s->c);
}
BENCHMARK(BM_RoundTrip);
HW_RATIO("ListFonts '*' over a few thousand names vs a round trip", "BM_ListFontsAll", "BM_RoundTrip");

void BM_ImageText8Lines(benchmark::State& state) {
  Session* s = TheSession();
  if (!s->c || !s->lineWidth) return state.SkipWithError("no server");
  const int h = s->ascent + s->descent;
  for (auto _ : state) {
    for (int i = 0; i < kLines; i++)
      xcb_image_text_8(s->c, kLineChars, s->pixmap, s->gc, 0, static_cast<int16_t>(s->ascent + i * h),
                       s->line.c_str());
    hwbench::XcbSync(s->c);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLines * kLineChars);
}
BENCHMARK(BM_ImageText8Lines);

void BM_PutImageLines(benchmark::State& state) {
  Session* s = TheSession();
  if (!s->c || s->lineBitmap.empty()) return state.SkipWithError("no server");
  const int h = s->ascent + s->descent;
  for (auto _ : state) {
    for (int i = 0; i < kLines; i++)
      xcb_put_image(s->c, XCB_IMAGE_FORMAT_XY_BITMAP, s->pixmap, s->gc, static_cast<uint16_t>(s->lineWidth),
                    static_cast<uint16_t>(h), 0, static_cast<int16_t>(i * h), 0, 1,
                    static_cast<uint32_t>(s->lineBitmap.size()), s->lineBitmap.data());
    hwbench::XcbSync(s->c);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLines * kLineChars);
}
BENCHMARK(BM_PutImageLines);
HW_SPEED_RATIO("ImageText8 glyphs/s vs PutImage of their bitmaps", "BM_ImageText8Lines", "BM_PutImageLines");

}  // namespace
