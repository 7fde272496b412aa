// contact_sheet OUTPUT.png
//
// Draws a grid of line and polygon cases through the in-process framebuffer
// screen (the server's own GC operations on a depth-24 pixmap) and writes
// it as a PNG: one row per theme (caps, joins, dash styles, dashed joins
// and caps, fill rules, outlined rectangles, thin lines), one cell per
// case. Each line is drawn in black (off dashes of DoubleDash in blue) with
// its zero-width centre line in red on top, so caps, joins and dash ends
// can be judged against the ideal line.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "proto/xproto.h"
#include "support/screen_fixture.h"
#include "windows/gc/gc.h"

namespace {

constexpr int kCell = 112, kColumns = 6;
constexpr uint32_t kWhite = 0xffffff, kBlack = 0x000000, kBlue = 0x3060d0, kRed = 0xe02020, kGrey = 0xd8d8d8;

constexpr uint8_t kDashes[] = {12, 14};

// One cell: what to draw and how.
struct Case {
  enum Kind { Lines, Polygon, Rectangles } kind = Lines;
  int lineWidth = 14;
  int lineStyle = LineSolid;
  int capStyle = CapButt;
  int joinStyle = JoinMiter;
  int fillRule = EvenOddRule;
  std::vector<uint8_t> dashes = std::vector<uint8_t>(std::begin(kDashes), std::end(kDashes));
  std::vector<DDXPointRec> points;  // relative to the cell's corner
};

std::vector<DDXPointRec> Slant() { return {{22, 88}, {90, 30}}; }
std::vector<DDXPointRec> Vee(int spread) {
  return {{20, static_cast<int16_t>(30)}, {56, 86}, {static_cast<int16_t>(56 + spread), 30}};
}
std::vector<DDXPointRec> Zigzag() { return {{14, 80}, {38, 28}, {62, 80}, {86, 28}, {98, 60}}; }
std::vector<DDXPointRec> Star() { return {{56, 8}, {86, 100}, {10, 42}, {102, 42}, {26, 100}}; }

std::vector<std::vector<Case>> Sheet() {
  std::vector<std::vector<Case>> rows;
  // Caps on a slanted and a horizontal segment.
  std::vector<Case> caps;
  for (int cap : {CapButt, CapRound, CapProjecting}) {
    Case c;
    c.capStyle = cap;
    c.points = Slant();
    caps.push_back(c);
    c.points = {{24, 56}, {88, 56}};
    caps.push_back(c);
  }
  rows.push_back(caps);
  // Joins at a wide and at a sharp angle (the sharp miter turns bevel).
  std::vector<Case> joins;
  for (int join : {JoinMiter, JoinRound, JoinBevel})
    for (int spread : {36, 8}) {
      Case c;
      c.joinStyle = join;
      c.points = Vee(spread);
      joins.push_back(c);
    }
  rows.push_back(joins);
  // Dash styles with each cap.
  std::vector<Case> dashes;
  for (int style : {LineOnOffDash, LineDoubleDash})
    for (int cap : {CapButt, CapRound, CapProjecting}) {
      Case c;
      c.lineWidth = 10;
      c.lineStyle = style;
      c.capStyle = cap;
      c.points = Slant();
      dashes.push_back(c);
    }
  rows.push_back(dashes);
  // Dashed polylines: joins inside dashes, a closed line, odd dash lists.
  std::vector<Case> dashedJoins;
  for (int style : {LineOnOffDash, LineDoubleDash})
    for (int join : {JoinMiter, JoinRound, JoinBevel}) {
      Case c;
      c.lineWidth = 8;
      c.lineStyle = style;
      c.joinStyle = join;
      c.capStyle = join == JoinRound ? CapRound : CapButt;
      c.dashes = join == JoinBevel ? std::vector<uint8_t>{9} : std::vector<uint8_t>{16, 5, 3, 5};
      c.points =
          join == JoinMiter ? std::vector<DDXPointRec>{{16, 16}, {96, 16}, {96, 96}, {16, 96}, {16, 16}} : Zigzag();
      dashedJoins.push_back(c);
    }
  rows.push_back(dashedJoins);
  // Fill rules on a star and on a self-overlapping shape; convex shapes.
  std::vector<Case> fills;
  for (int rule : {EvenOddRule, WindingRule}) {
    Case c;
    c.kind = Case::Polygon;
    c.fillRule = rule;
    c.points = Star();
    fills.push_back(c);
    c.points = {{10, 10}, {100, 10}, {100, 70}, {40, 70}, {40, 40}, {70, 40}, {70, 100}, {10, 100}};
    fills.push_back(c);
    c.points = {{56, 6}, {104, 56}, {56, 106}, {8, 56}};
    if (rule == WindingRule) c.points = {{20, 12}, {100, 30}, {80, 100}, {12, 70}};
    fills.push_back(c);
  }
  rows.push_back(fills);
  // Outlined rectangles: wide mitered (filled as rectangles), round-joined,
  // dashed, and a thin one.
  std::vector<Case> rects;
  for (int i = 0; i < kColumns; i++) {
    Case c;
    c.kind = Case::Rectangles;
    c.lineWidth = i == 5 ? 0 : 4 + 3 * i;
    c.joinStyle = i == 1 ? JoinRound : i == 2 ? JoinBevel : JoinMiter;
    c.lineStyle = i == 3 ? LineOnOffDash : i == 4 ? LineDoubleDash : LineSolid;
    c.points = {{24, 24}, {64, 64}};  // corner and size
    rects.push_back(c);
  }
  rows.push_back(rects);
  // Thin lines: solid, dashed, double-dashed zigzags and a fan.
  std::vector<Case> thin;
  for (int i = 0; i < kColumns; i++) {
    Case c;
    c.lineWidth = i < 3 ? 0 : 1 + (i - 3);
    c.lineStyle = i % 3;
    c.dashes = {6, 3};
    c.points = Zigzag();
    thin.push_back(c);
  }
  rows.push_back(thin);
  return rows;
}

// The in-process screen, borrowed from the tests' fixture.
class Canvas : public hwtest::ScreenFixture {
 public:
  Canvas() : ScreenFixture(24) {}
  void TestBody() override {}
  bool Start() {
    SetUp();
    return !testing::Test::HasFatalFailure() && screen();
  }
  void Stop() { TearDown(); }

  bool Render(const std::string& path) {
    const std::vector<std::vector<Case>> rows = Sheet();
    const int width = kColumns * kCell, height = static_cast<int>(rows.size()) * kCell;
    PixmapPtr pixmap = CreatePixmap(width, height, 24);
    if (!pixmap || pixmap->drawable.bitsPerPixel != 32) return false;
    DrawablePtr d = &pixmap->drawable;
    GCPtr gc = CreateGC(d, GCForeground, {kWhite});
    ValidateGC(d, gc);
    xRectangle all{0, 0, static_cast<uint16_t>(width), static_cast<uint16_t>(height)};
    gc->ops->PolyFillRect(d, gc, 1, &all);
    // Cell borders.
    ChangeGCVal grey[1];
    grey[0].val = kGrey;
    ChangeGC(gc, GCForeground, grey);
    ValidateGC(d, gc);
    for (int r = 0; r < static_cast<int>(rows.size()); r++)
      for (int c = 0; c < kColumns; c++) {
        xRectangle cell{static_cast<int16_t>(c * kCell), static_cast<int16_t>(r * kCell), kCell - 1, kCell - 1};
        gc->ops->PolyRectangle(d, gc, 1, &cell);
      }
    FreeGC(gc);
    for (int r = 0; r < static_cast<int>(rows.size()); r++)
      for (int c = 0; c < static_cast<int>(rows[r].size()); c++) DrawCase(d, rows[r][c], c * kCell, r * kCell);
    return Write(pixmap, path);
  }

 private:
  void DrawCase(DrawablePtr d, const Case& k, int ox, int oy) {
    std::vector<DDXPointRec> pts;
    for (DDXPointRec p : k.points) pts.push_back({static_cast<int16_t>(p.x + ox), static_cast<int16_t>(p.y + oy)});
    GCPtr gc = CreateGC(
        d, GCForeground | GCBackground | GCLineWidth | GCLineStyle | GCCapStyle | GCJoinStyle | GCFillRule,
        {kBlack, kBlue, static_cast<uint32_t>(k.lineWidth), static_cast<uint32_t>(k.lineStyle),
         static_cast<uint32_t>(k.capStyle), static_cast<uint32_t>(k.joinStyle), static_cast<uint32_t>(k.fillRule)});
    SetDashes(gc, 0, static_cast<unsigned>(k.dashes.size()), k.dashes.data());
    ValidateGC(d, gc);
    const int n = static_cast<int>(pts.size());
    switch (k.kind) {
      case Case::Lines: gc->ops->Polylines(d, gc, CoordModeOrigin, n, pts.data()); break;
      case Case::Polygon: gc->ops->FillPolygon(d, gc, Complex, CoordModeOrigin, n, pts.data()); break;
      case Case::Rectangles: {
        xRectangle rect{pts[0].x, pts[0].y, static_cast<uint16_t>(k.points[1].x), static_cast<uint16_t>(k.points[1].y)};
        gc->ops->PolyRectangle(d, gc, 1, &rect);
        break;
      }
    }
    FreeGC(gc);
    if (k.kind == Case::Polygon) return;
    // The ideal centre line on top.
    GCPtr thin = CreateGC(d, GCForeground, {kRed});
    ValidateGC(d, thin);
    if (k.kind == Case::Lines) {
      thin->ops->Polylines(d, thin, CoordModeOrigin, n, pts.data());
    } else {
      xRectangle rect{pts[0].x, pts[0].y, static_cast<uint16_t>(k.points[1].x), static_cast<uint16_t>(k.points[1].y)};
      thin->ops->PolyRectangle(d, thin, 1, &rect);
    }
    FreeGC(thin);
  }

  static bool Write(PixmapPtr pixmap, const std::string& path) {
    const int width = pixmap->drawable.width, height = pixmap->drawable.height;
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; y++) {
      const auto* row =
          reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(pixmap->devPrivate.ptr) + y * pixmap->devKind);
      for (int x = 0; x < width; x++) {
        uint8_t* out = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        out[0] = static_cast<uint8_t>(row[x] >> 16);
        out[1] = static_cast<uint8_t>(row[x] >> 8);
        out[2] = static_cast<uint8_t>(row[x]);
      }
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    const int ok = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), width * 3, nullptr);
    if (!ok) std::fprintf(stderr, "contact_sheet: %s: %s\n", path.c_str(), image.message);
    png_image_free(&image);
    return ok != 0;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  Canvas canvas;
  if (!canvas.Start()) {
    std::fprintf(stderr, "contact_sheet: the in-process screen did not start\n");
    return 1;
  }
  const bool ok = canvas.Render(argv[1]);
  canvas.Stop();
  return ok ? 0 : 1;
}
