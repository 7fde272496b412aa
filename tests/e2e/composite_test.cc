// Composite on the wire, from clients of either byte order: the version
// handshake and request lengths, who may redirect and unredirect what, the
// pixmap a redirected window is given and given again when it is resized,
// and drawing into a redirected window compared with the same drawing into
// a plain twin.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "proto/renderproto.h"
#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

enum : uint8_t {
  QueryVersion = 0,
  RedirectWindow = 1,
  RedirectSubwindows = 2,
  UnredirectWindow = 3,
  UnredirectSubwindows = 4,
  CreateRegionFromBorderClip = 5,
  NameWindowPixmap = 6,
};
constexpr uint8_t Automatic = 0, Manual = 1;

// One connection with its own ID range.
struct Conn {
  std::unique_ptr<RawClient> c;
  SetupInfo setup;
  uint32_t next = 0;
};

// What the differential table draws with, made once per test on the
// client's connection and used on every window alike: a font, a tile, a
// stipple, a bitmap, and Render's formats, sources, masks and a glyph set.
class Painter {
 public:
  Painter(RawClient& c, uint32_t* next, uint32_t root) : c_(c), next_(*next), root_(root) {}

  RawClient& c() { return c_; }
  uint32_t Id() { return next_++; }
  void Send(const Request& r) { c_.send(r); }
  // A round trip: the errors the requests sent before it drew, as
  // "major.minor" each.
  std::string Errors() {
    const uint16_t probe = static_cast<uint16_t>(c_.send(c_.request(X_GetInputFocus)));
    std::string errors;
    for (;;) {
      Packet p = c_.readPacket();
      if (!p.ok()) return errors + " (connection lost)";
      if (p.isError())
        errors += " " + std::to_string(p.majorOpcode()) + "." + std::to_string(p.minorOpcode()) + ":" +
                  std::to_string(p.errorCode());
      if (p.isReply() && p.sequence() == probe) return errors;
    }
  }

  // A GC on the drawable with the given values (in value-list order).
  uint32_t Gc(uint32_t drawable, uint32_t mask = 0, std::vector<uint32_t> values = {}) {
    const uint32_t id = Id();
    Request r = c_.request(X_CreateGC).put32(id).put32(drawable).put32(mask);
    for (uint32_t v : values) r.put32(v);
    Send(r);
    return id;
  }
  void ChangeGc(uint32_t gc, uint32_t mask, std::vector<uint32_t> values) {
    Request r = c_.request(X_ChangeGC).put32(gc).put32(mask);
    for (uint32_t v : values) r.put32(v);
    Send(r);
  }
  void FreeGc(uint32_t gc) { Send(c_.request(X_FreeGC).put32(gc)); }
  // Requests of the form drawable, gc, then 16-bit values.
  void Poly(uint8_t opcode, uint32_t drawable, uint32_t gc, std::vector<int> values, uint8_t data = 0) {
    Request r = c_.request(opcode, data).put32(drawable).put32(gc);
    for (int v : values) r.put16(static_cast<uint16_t>(v));
    Send(r);
  }
  uint32_t Pixmap(uint8_t depth, int w, int h) {
    const uint32_t id = Id();
    Send(c_.request(X_CreatePixmap, depth).put32(id).put32(root_).put16(w).put16(h));
    return id;
  }

  Request Render(uint8_t minor) { return c_.request(render_, minor); }
  uint32_t Picture(uint32_t drawable, uint32_t format, uint32_t mask = 0, std::vector<uint32_t> values = {}) {
    const uint32_t id = Id();
    Request r = Render(X_RenderCreatePicture).put32(id).put32(drawable).put32(format).put32(mask);
    for (uint32_t v : values) r.put32(v);
    Send(r);
    return id;
  }
  // The window's picture in its own format.
  uint32_t WindowPicture(uint32_t window) { return Picture(window, rgb24); }
  void FreePicture(uint32_t picture) { Send(Render(X_RenderFreePicture).put32(picture)); }
  struct Rect {
    int x, y, w, h;
  };
  void Fill(uint32_t picture, uint8_t op, uint32_t argb, std::vector<Rect> rects) {
    auto channel = [&](int shift) { return static_cast<uint16_t>(((argb >> shift) & 0xff) * 0x101); };
    Request r = Render(X_RenderFillRectangles).put8(op).put8(0).put16(0).put32(picture);
    r.put16(channel(16)).put16(channel(8)).put16(channel(0)).put16(channel(24));
    for (const Rect& q : rects)
      r.put16(static_cast<uint16_t>(q.x)).put16(static_cast<uint16_t>(q.y)).put16(q.w).put16(q.h);
    Send(r);
  }
  void Composite(uint8_t op, uint32_t src, uint32_t mask, uint32_t dst, int sx, int sy, int mx, int my, int dx, int dy,
                 int w, int h) {
    Request r = Render(X_RenderComposite).put8(op).put8(0).put16(0).put32(src).put32(mask).put32(dst);
    for (int v : {sx, sy, mx, my, dx, dy, w, h}) r.put16(static_cast<uint16_t>(v));
    Send(r);
  }
  static uint32_t Fixed(double v) { return static_cast<uint32_t>(static_cast<int32_t>(v * 65536)); }
  // Trapezoids, Triangles, TriStrip and TriFan: operator, source,
  // destination, mask format (0: none), source origin, then fixed-point
  // values.
  void Shapes(uint8_t minor, uint8_t op, uint32_t src, uint32_t dst, uint32_t maskFormat, std::vector<double> values) {
    Request r = Render(minor).put8(op).put8(0).put16(0).put32(src).put32(dst).put32(maskFormat).put16(0).put16(0);
    for (double v : values) r.put32(Fixed(v));
    Send(r);
  }
  void Transform(uint32_t picture, const double (&m)[9]) {
    Request r = Render(X_RenderSetPictureTransform).put32(picture);
    for (double v : m) r.put32(Fixed(v));
    Send(r);
  }
  void Filter(uint32_t picture, const std::string& name) {
    Send(Render(X_RenderSetPictureFilter).put32(picture).put16(static_cast<uint16_t>(name.size())).put16(0)
             .putString(name).pad());
  }

  // Makes the shared resources; false when the server lacks one.
  bool Make(uint8_t renderMajor) {
    render_ = renderMajor;
    c_.send(Render(X_RenderQueryVersion).put32(0).put32(11));
    Packet formats = c_.readReplyOrError(static_cast<uint16_t>(c_.send(Render(X_RenderQueryPictFormats))));
    if (!formats.isReply()) return false;
    for (uint32_t i = 0; i < formats.card32(8); i++) {
      const size_t at = 32 + 28 * i;
      const uint32_t id = formats.card32(at);
      const uint8_t depth = formats.card8(at + 5);
      const uint16_t redShift = formats.card16(at + 8), alphaMask = formats.card16(at + 22);
      if (depth == 24 && redShift == 16 && alphaMask == 0) rgb24 = id;
      if (depth == 32 && redShift == 16 && alphaMask == 0xff) argb32 = id;
      if (depth == 8 && alphaMask == 0xff) a8 = id;
    }
    if (!rgb24 || !argb32 || !a8) return false;

    font = Id();
    const std::string name = "fixed";
    Send(c_.request(X_OpenFont).put32(font).put16(static_cast<uint16_t>(name.size())).put16(0).putString(name).pad());
    // A 5 x 3 tile with one odd pixel, an 8 x 4 stipple, a 24 x 16 bitmap.
    tile = Pixmap(24, 5, 3);
    const uint32_t gc = Gc(tile, GCForeground, {0x123456});
    Poly(X_PolyFillRectangle, tile, gc, {0, 0, 5, 3});
    ChangeGc(gc, GCForeground, {0xabcdef});
    Poly(X_PolyPoint, tile, gc, {1, 1, 4, 2});
    FreeGc(gc);
    stipple = Bitmap(8, 4, {0x55, 0xaa, 0x33, 0xcc});
    bitmap = Bitmap(24, 16, {0xf0, 0x0f, 0x81, 0x3c, 0x66, 0x99, 0x18, 0xe7});

    // An 16 x 16 ARGB source of four translucent quarters, read plain, tiled
    // and transformed; an a8 mask of stripes; a component-alpha mask.
    const uint32_t pixels = Pixmap(32, 16, 16);
    source = Picture(pixels, argb32);
    Fill(source, PictOpSrc, 0x90803050, {{0, 0, 16, 16}});
    Fill(source, PictOpSrc, 0x40400000, {{0, 0, 8, 8}});
    Fill(source, PictOpSrc, 0xff00c0ff, {{8, 8, 8, 8}});
    Fill(source, PictOpSrc, 0x00000000, {{8, 0, 3, 3}});
    tiled = Picture(pixels, argb32, CPRepeat, {1});
    const double skew[9] = {1.3, 0.2, 0, -0.1, 0.9, 0, 0, 0, 1};
    bilinear = Picture(pixels, argb32, CPRepeat, {1});
    Transform(bilinear, skew);
    Filter(bilinear, "bilinear");
    const double scale[9] = {0.4, 0, 0, 0.15, 0.5, 0, 0, 0, 1};
    nearest = Picture(pixels, argb32);
    Transform(nearest, scale);
    Filter(nearest, "nearest");
    mask = Picture(Pixmap(8, 16, 16), a8);
    for (int i = 0; i < 16; i++) Fill(mask, PictOpSrc, static_cast<uint32_t>(i * 16 + 15) << 24, {{i, 0, 1, 16}});
    componentMask = Picture(Pixmap(32, 16, 16), argb32, CPComponentAlpha, {1});
    Fill(componentMask, PictOpSrc, 0xff20c0ff, {{0, 0, 16, 16}});
    Fill(componentMask, PictOpSrc, 0x80ff4000, {{4, 2, 9, 11}});
    solid = Id();
    Send(Render(X_RenderCreateSolidFill).put32(solid).put16(0x8000).put16(0x2000).put16(0xc000).put16(0x9000));

    // Two 8 x 12 a8 glyphs.
    glyphs = Id();
    Send(Render(X_RenderCreateGlyphSet).put32(glyphs).put32(a8));
    Request add = Render(X_RenderAddGlyphs).put32(glyphs).put32(2).put32('a').put32('b');
    add.put16(8).put16(12).put16(0).put16(10).put16(9).put16(0);
    add.put16(8).put16(12).put16(1).put16(8).put16(9).put16(1);
    for (int i = 0; i < 8 * 12; i++) add.put8(static_cast<uint8_t>(i * 37));
    for (int i = 0; i < 8 * 12; i++) add.put8(i % 8 < 4 ? 0xff : 0x40);
    Send(add);
    return Errors().empty();
  }

  uint32_t font = 0, tile = 0, stipple = 0, bitmap = 0;
  uint32_t rgb24 = 0, argb32 = 0, a8 = 0;
  uint32_t source = 0, tiled = 0, bilinear = 0, nearest = 0, mask = 0, componentMask = 0, solid = 0, glyphs = 0;

 private:
  // A depth-1 pixmap of the given rows of bytes, repeated to fill it.
  uint32_t Bitmap(int w, int h, std::vector<uint8_t> bytes) {
    const uint32_t id = Pixmap(1, w, h);
    const uint32_t gc = Gc(id);
    Request r = c_.request(X_PutImage, ZPixmap).put32(id).put32(gc).put16(w).put16(h).put16(0).put16(0);
    r.put8(0).put8(1).put16(0);
    const int stride = (w + 31) / 32 * 4;
    for (int i = 0; i < stride * h; i++) r.put8(bytes[static_cast<size_t>(i / stride + i) % bytes.size()]);
    Send(r);
    FreeGc(gc);
    return id;
  }

  RawClient& c_;
  uint32_t& next_;
  uint32_t root_;
  uint8_t render_ = 0;
};

// One drawing of the table: requests on the window, through a painter.
struct DrawingCase {
  std::string name;
  std::function<void(Painter&, uint32_t window)> draw;
};

std::vector<DrawingCase> GcCases() {
  using P = Painter;
  return {
      {"text",
       [](P& p, uint32_t w) {
         const uint32_t gc = p.Gc(w, GCForeground | GCBackground | GCFont, {0xffee00, 0x0000ff, p.font});
         p.Send(p.c().request(X_PolyText8).put32(w).put32(gc).put16(3).put16(14).put8(2).put8(0).putString("ab")
                    .put8(3).put8(4).putString("cde").pad());
         p.Send(p.c().request(X_ImageText8, 7).put32(w).put32(gc).put16(2).put16(34).putString("Imaged!").pad());
         p.FreeGc(gc);
       }},
      {"arcs",
       [](P& p, uint32_t w) {
         const uint32_t gc = p.Gc(w, GCForeground, {0x00ff00});
         p.Poly(X_PolyArc, w, gc, {5, 5, 40, 30, 0, 300 * 64});
         p.Poly(X_PolyFillArc, w, gc, {30, 20, 30, 26, 30 * 64, 200 * 64});
         p.ChangeGc(gc, GCLineWidth | GCLineStyle | GCCapStyle | GCJoinStyle | GCArcMode, {5, 1, 2, 1, 0});
         p.Poly(X_PolyArc, w, gc, {8, 6, 48, 36, 0, 360 * 64});
         p.Poly(X_PolyFillArc, w, gc, {2, 24, 20, 20, 45 * 64, 250 * 64});
         p.FreeGc(gc);
       }},
      {"wide and dashed lines",
       [](P& p, uint32_t w) {
         const uint32_t gc = p.Gc(w, GCForeground | GCBackground | GCLineWidth | GCLineStyle | GCCapStyle | GCJoinStyle,
                                  {0xff00ff, 0x00ffff, 3, 2, 1, 0});
         p.Send(p.c().request(X_SetDashes).put32(gc).put16(1).put16(3).put8(4).put8(2).put8(7).pad());
         p.Poly(X_PolyLine, w, gc, {2, 2, 60, 12, 20, 45, 63, 47});
         p.Poly(X_PolyRectangle, w, gc, {8, 8, 30, 20});
         p.ChangeGc(gc, GCLineWidth | GCLineStyle, {0, 1});
         p.Poly(X_PolySegment, w, gc, {0, 0, 63, 47, 63, 0, 0, 47});
         p.ChangeGc(gc, GCLineStyle, {0});
         p.Poly(X_PolyPoint, w, gc, {30, 24, 31, 24, 50, 3});
         p.FreeGc(gc);
       }},
      {"tile",
       [](P& p, uint32_t w) {
         const uint32_t gc =
             p.Gc(w, GCFillStyle | GCTile | GCTileStipXOrigin | GCTileStipYOrigin, {1 /* FillTiled */, p.tile, 3, 2});
         p.Poly(X_PolyFillRectangle, w, gc, {0, 0, 40, 30});
         p.Send(p.c().request(X_FillPoly).put32(w).put32(gc).put8(Complex).put8(CoordModeOrigin).put16(0).put16(36)
                    .put16(6).put16(62).put16(44).put16(12).put16(46));
         p.FreeGc(gc);
       }},
      {"stipples",
       [](P& p, uint32_t w) {
         const uint32_t gc = p.Gc(w, GCForeground | GCBackground | GCFillStyle | GCStipple | GCTileStipXOrigin,
                                  {0xff0000, 0x00ffff, FillOpaqueStippled, p.stipple, 5});
         p.Poly(X_PolyFillRectangle, w, gc, {3, 3, 40, 30});
         p.ChangeGc(gc, GCForeground | GCFillStyle | GCStipple, {0x40ff40, 2 /* FillStippled */, p.bitmap});
         p.Poly(X_PolyFillArc, w, gc, {20, 10, 40, 36, 0, 360 * 64});
         p.FreeGc(gc);
       }},
      {"clip mask and clip rectangles",
       [](P& p, uint32_t w) {
         const uint32_t gc =
             p.Gc(w, GCForeground | GCClipXOrigin | GCClipYOrigin | GCClipMask, {0x00ff00, 7, 5, p.bitmap});
         p.Poly(X_PolyFillRectangle, w, gc, {0, 0, 64, 48});
         p.Send(p.c().request(X_SetClipRectangles, 0).put32(gc).put16(30).put16(20).put16(0).put16(0).put16(20)
                    .put16(10).put16(5).put16(15).put16(8).put16(20));
         p.ChangeGc(gc, GCForeground, {0xff8000});
         p.Poly(X_PolyFillRectangle, w, gc, {0, 0, 64, 48});
         p.FreeGc(gc);
       }},
      {"PutImage",
       [](P& p, uint32_t w) {
         const uint32_t gc = p.Gc(w);
         Request r = p.c().request(X_PutImage, ZPixmap).put32(w).put32(gc).put16(40).put16(30).put16(7).put16(9);
         r.put8(0).put8(24).put16(0);
         for (int y = 0; y < 30; y++)
           for (int x = 0; x < 40; x++) r.put8(static_cast<uint8_t>((x + y) * 3)).put8(y * 8).put8(x * 6).put8(0);
         p.Send(r);
         p.Send(p.c().request(X_PutImage, XYBitmap).put32(w).put32(gc).put16(8).put16(2).put16(50).put16(40)
                    .put8(0).put8(1).put16(0).put32(0xa5a5a5a5).put32(0x3c3c3c3c));
         p.FreeGc(gc);
       }},
      {"CopyArea and CopyPlane",
       [](P& p, uint32_t w) {
         const uint32_t gc = p.Gc(w, GCForeground | GCBackground | GCGraphicsExposures, {0x804020, 0x2040ff, 1});
         p.Poly(X_PolyFillRectangle, w, gc, {0, 0, 30, 20, 10, 25, 8, 8});
         p.Send(p.c().request(X_CopyArea).put32(w).put32(w).put32(gc).put16(0).put16(0).put16(25).put16(18)
                    .put16(35).put16(26));
         p.Send(p.c().request(X_CopyArea).put32(w).put32(w).put32(gc).put16(20).put16(15).put16(10).put16(5)
                    .put16(30).put16(20));
         p.Send(p.c().request(X_CopyArea).put32(p.tile).put32(w).put32(gc).put16(0).put16(0).put16(56).put16(2)
                    .put16(5).put16(3));
         p.Send(p.c().request(X_CopyPlane).put32(p.bitmap).put32(w).put32(gc).put16(0).put16(0).put16(40)
                    .put16(30).put16(24).put16(16).put32(1));
         p.FreeGc(gc);
       }},
      {"xor and plane mask",
       [](P& p, uint32_t w) {
         const uint32_t gc = p.Gc(w, GCFunction | GCForeground, {GXxor, 0xffffff});
         p.Poly(X_PolyFillRectangle, w, gc, {10, 10, 40, 30});
         p.ChangeGc(gc, GCFunction | GCPlaneMask | GCForeground, {3 /* GXcopy */, 0x00ff00, 0xffffff});
         p.Poly(X_PolyFillRectangle, w, gc, {30, 5, 20, 40});
         p.FreeGc(gc);
       }},
      {"ClearArea",
       [](P& p, uint32_t w) {
         const uint32_t gc = p.Gc(w, GCForeground, {0xffee00});
         p.Poly(X_PolyFillRectangle, w, gc, {0, 0, 64, 48});
         p.Send(p.c().request(X_ClearArea, 0).put32(w).put16(40).put16(30).put16(0).put16(0));
         p.Send(p.c().request(X_ClearArea, 0).put32(w).put16(5).put16(5).put16(12).put16(9));
         p.FreeGc(gc);
       }},
      {"child window moved",
       [](P& p, uint32_t w) {
         const uint32_t child = p.Id();
         p.Send(p.c().request(X_CreateWindow, 0).put32(child).put32(w).put16(4).put16(4).put16(24).put16(18).put16(1)
                    .put16(InputOutput).put32(0).put32(CWBackPixel | CWBorderPixel).put32(0x55aa00).put32(0xffffff));
         p.Send(p.c().request(X_MapWindow).put32(child));
         const uint32_t gc = p.Gc(child, GCForeground, {0x0000ff});
         p.Poly(X_PolyFillRectangle, child, gc, {2, 2, 10, 6});
         p.Send(p.c().request(X_ConfigureWindow).put32(child).put16(CWX | CWY).put16(0).put32(30).put32(20));
         p.FreeGc(gc);
       }},
  };
}

std::vector<DrawingCase> RenderCases() {
  using P = Painter;
  std::vector<DrawingCase> cases;
  const struct {
    const char* name;
    uint8_t op;
  } ops[] = {{"Over", PictOpOver}, {"Src", PictOpSrc},   {"Add", PictOpAdd},
             {"Xor", PictOpXor},   {"Atop", PictOpAtop}, {"Saturate", PictOpSaturate}};
  for (const auto& o : ops) {
    const uint8_t op = o.op;
    cases.push_back({std::string("FillRectangles ") + o.name, [op](P& p, uint32_t w) {
                       const uint32_t pic = p.WindowPicture(w);
                       p.Fill(pic, op, 0x90702080, {{5, 5, 30, 20}, {20, 15, 40, 30}});
                       p.FreePicture(pic);
                     }});
    cases.push_back({std::string("Composite ") + o.name, [op](P& p, uint32_t w) {
                       const uint32_t pic = p.WindowPicture(w);
                       p.Composite(op, p.source, 0, pic, 0, 0, 0, 0, 5, 7, 16, 16);
                       p.Composite(op, p.solid, 0, pic, 0, 0, 0, 0, 30, 10, 20, 30);
                       p.FreePicture(pic);
                     }});
  }
  const std::vector<DrawingCase> more = {
      {"Composite repeating source",
       [](P& p, uint32_t w) {
         const uint32_t pic = p.WindowPicture(w);
         p.Composite(PictOpOver, p.tiled, 0, pic, 3, 1, 0, 0, 2, 3, 60, 42);
         p.FreePicture(pic);
       }},
      {"Composite with a8 and component-alpha masks",
       [](P& p, uint32_t w) {
         const uint32_t pic = p.WindowPicture(w);
         p.Composite(PictOpOver, p.source, p.mask, pic, 0, 0, 0, 0, 2, 2, 16, 16);
         p.Composite(PictOpOver, p.solid, p.mask, pic, 0, 0, 2, 0, 20, 2, 14, 16);
         p.Composite(PictOpAdd, p.source, p.mask, pic, 0, 0, 0, 0, 40, 2, 16, 16);
         p.Composite(PictOpOver, p.solid, p.componentMask, pic, 0, 0, 0, 0, 2, 25, 16, 16);
         p.Composite(PictOpOver, p.source, p.componentMask, pic, 0, 0, 0, 0, 22, 25, 16, 16);
         p.Composite(PictOpSrc, p.tiled, p.componentMask, pic, 0, 0, 0, 0, 42, 25, 16, 16);
         p.FreePicture(pic);
       }},
      {"Composite transformed bilinear",
       [](P& p, uint32_t w) {
         const uint32_t pic = p.WindowPicture(w);
         p.Composite(PictOpOver, p.bilinear, 0, pic, 0, 0, 0, 0, 4, 4, 56, 40);
         p.FreePicture(pic);
       }},
      {"Composite transformed nearest",
       [](P& p, uint32_t w) {
         const uint32_t pic = p.WindowPicture(w);
         p.Composite(PictOpSrc, p.nearest, 0, pic, 0, 0, 0, 0, 4, 4, 56, 40);
         p.FreePicture(pic);
       }},
      {"Composite from the window itself",
       [](P& p, uint32_t w) {
         const uint32_t pic = p.WindowPicture(w);
         p.Fill(pic, PictOpSrc, 0xff30a060, {{0, 0, 20, 14}});
         p.Composite(PictOpSrc, pic, 0, pic, 0, 0, 0, 0, 30, 20, 30, 25);
         p.Composite(PictOpAdd, pic, 0, pic, 10, 5, 0, 0, 5, 25, 20, 20);
         p.FreePicture(pic);
       }},
      {"Trapezoids with and without a mask format",
       [](P& p, uint32_t w) {
         const uint32_t pic = p.WindowPicture(w);
         p.Shapes(X_RenderTrapezoids, PictOpOver, p.solid, pic, p.a8, {4.5, 40.25, 10, 4, 3, 40, 30, 4, 40, 45});
         p.Shapes(X_RenderTrapezoids, PictOpAdd, p.source, pic, 0, {2, 30, 35, 2, 30, 30, 62, 2, 55, 46});
         p.FreePicture(pic);
       }},
      {"Triangles with and without a mask format",
       [](P& p, uint32_t w) {
         const uint32_t pic = p.WindowPicture(w);
         p.Shapes(X_RenderTriangles, PictOpAdd, p.solid, pic, p.a8, {5, 45, 30, 2.5, 60, 35});
         p.Shapes(X_RenderTriangles, PictOpOver, p.source, pic, 0, {1, 1, 40, 10, 10, 40, 50, 40, 62, 4, 30, 46});
         p.FreePicture(pic);
       }},
      {"TriStrip without a mask format",
       [](P& p, uint32_t w) {
         const uint32_t pic = p.WindowPicture(w);
         p.Shapes(X_RenderTriStrip, PictOpOver, p.solid, pic, 0, {1, 1, 30, 8, 10, 40, 55, 44, 60, 3});
         p.FreePicture(pic);
       }},
      {"TriStrip with a mask format",
       [](P& p, uint32_t w) {
         const uint32_t pic = p.WindowPicture(w);
         p.Shapes(X_RenderTriStrip, PictOpOver, p.solid, pic, p.a8, {1, 1, 30, 8, 10, 40, 55, 44, 60, 3});
         p.FreePicture(pic);
       }},
      {"TriFan without a mask format",
       [](P& p, uint32_t w) {
         const uint32_t pic = p.WindowPicture(w);
         p.Shapes(X_RenderTriFan, PictOpXor, p.source, pic, 0, {30, 24, 2, 2, 60, 5, 55, 45, 4, 40});
         p.FreePicture(pic);
       }},
      {"TriFan with a mask format",
       [](P& p, uint32_t w) {
         const uint32_t pic = p.WindowPicture(w);
         p.Shapes(X_RenderTriFan, PictOpXor, p.solid, pic, p.a8, {30, 24, 2, 2, 60, 5, 55, 45, 4, 40});
         p.FreePicture(pic);
       }},
      {"glyphs with and without a mask format",
       [](P& p, uint32_t w) {
         const uint32_t pic = p.WindowPicture(w);
         for (uint32_t format : {p.a8, 0u}) {
           Request r = p.Render(X_RenderCompositeGlyphs8).put8(PictOpOver).put8(0).put16(0).put32(p.solid).put32(pic);
           r.put32(format).put32(p.glyphs).put16(0).put16(0);
           r.put8(6).put8(0).put16(0).put16(4).put16(format ? 14 : 36).putString("ababab").pad();
           p.Send(r);
         }
         p.FreePicture(pic);
       }},
  };
  cases.insert(cases.end(), more.begin(), more.end());
  return cases;
}

// "" when the two images (32 bits a pixel, rows of `width`) are equal; else
// how many pixels differ and the first of them.
std::string Difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width) {
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  auto pixel = [](const std::vector<uint8_t>& v, size_t i) {
    return (uint32_t{v[4 * i + 2]} << 16 | uint32_t{v[4 * i + 1]} << 8 | v[4 * i]);
  };
  size_t count = 0, first = 0;
  for (size_t i = 0; i < a.size() / 4; i++)
    if (pixel(a, i) != pixel(b, i) && count++ == 0) first = i;
  if (!count) return "";
  char text[128];
  std::snprintf(text, sizeof text, "%zu pixels differ, the first at %zu,%zu: %06x, want %06x", count,
                first % static_cast<size_t>(width), first / static_cast<size_t>(width), pixel(a, first),
                pixel(b, first));
  return text;
}

class CompositeWire : public SharedServerSuite, public testing::WithParamInterface<ByteOrder> {
 protected:
  static void SetUpTestSuite() {
    ServerOptions options;
    options.args = {"+extension", "Composite"};
    StartSharedServer(options);
  }

  void SetUp() override {
    a_ = Connect();
    b_ = Connect();
    root_ = a_.setup.roots[0].root;
    Packet ext = Ask(a_, a_.c->request(X_QueryExtension).put16(9).put16(0).putString("Composite").pad());
    ASSERT_TRUE(ext.isReply());
    ASSERT_EQ(ext.card8(8), 1) << "Composite is present";
    major_ = ext.card8(9);
  }

  Conn Connect() {
    Conn conn;
    conn.c = std::make_unique<RawClient>(GetParam());
    EXPECT_TRUE(conn.c->connectDisplay(server_->display()));
    EXPECT_TRUE(conn.c->handshake(&conn.setup));
    conn.next = conn.setup.ridBase;
    return conn;
  }

  static Packet Ask(Conn& conn, const Request& r) {
    return conn.c->readReplyOrError(static_cast<uint16_t>(conn.c->send(r)));
  }
  static int ErrorOf(Conn& conn, const Request& r) { return conn.c->errorOf(r.encode()); }
  Request Comp(Conn& conn, uint8_t minor) const { return conn.c->request(major_, minor); }
  int Redirect(Conn& conn, uint8_t minor, uint32_t window, uint8_t update) {
    return ErrorOf(conn, Comp(conn, minor).put32(window).put8(update).put8(0).put16(0));
  }

  // A mapped window with a background and border of their own.
  uint32_t Window(Conn& conn, uint32_t parent, int x, int y, int w, int h, int bw = 0, uint32_t bg = 0x336699) {
    const uint32_t id = conn.next++;
    Request r = conn.c->request(X_CreateWindow, 0).put32(id).put32(parent).put16(x).put16(y).put16(w).put16(h);
    r.put16(bw).put16(InputOutput).put32(0).put32(CWBackPixel | CWBorderPixel).put32(bg).put32(0xcc3300);
    EXPECT_EQ(ErrorOf(conn, r), Success);
    EXPECT_EQ(ErrorOf(conn, conn.c->request(X_MapWindow).put32(id)), Success);
    return id;
  }
  uint32_t Name(Conn& conn, uint32_t window, int* error = nullptr) {
    const uint32_t id = conn.next++;
    const int e = ErrorOf(conn, Comp(conn, NameWindowPixmap).put32(window).put32(id));
    if (error) *error = e;
    return e == Success ? id : 0;
  }
  int Configure(uint32_t window, uint16_t mask, std::vector<uint32_t> values) {
    Request r = a_.c->request(X_ConfigureWindow).put32(window).put16(mask).put16(0);
    for (uint32_t v : values) r.put32(v);
    return ErrorOf(a_, r);
  }
  // Width and height of a drawable, or 0, 0 when it is gone.
  std::pair<int, int> Size(Conn& conn, uint32_t drawable) {
    Packet g = Ask(conn, conn.c->request(X_GetGeometry).put32(drawable));
    if (!g.isReply()) return {0, 0};
    return {g.card16(16), g.card16(18)};
  }
  bool Mapped(Conn& conn, uint32_t window) {
    Packet p = Ask(conn, conn.c->request(X_GetWindowAttributes).put32(window));
    return p.isReply() && p.card8(26) != IsUnmapped;
  }
  std::vector<uint8_t> Image(Conn& conn, uint32_t drawable, int x, int y, int w, int h) {
    Packet p = Ask(conn, conn.c->request(X_GetImage, ZPixmap).put32(drawable).put16(x).put16(y).put16(w).put16(h)
                             .put32(0xffffffff));
    EXPECT_TRUE(p.isReply()) << "GetImage " << x << "," << y << " " << w << "x" << h;
    if (!p.isReply()) return {};
    return std::vector<uint8_t>(p.bytes.begin() + 32, p.bytes.end());
  }
  // The pixels of a depth-24 drawable's rectangle, 0xRRGGBB each.
  std::vector<uint32_t> Pixels(Conn& conn, uint32_t drawable, int x, int y, int w, int h) {
    const std::vector<uint8_t> bytes = Image(conn, drawable, x, y, w, h);
    std::vector<uint32_t> pixels;
    const bool lsb = conn.setup.imageByteOrder == 0;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
      pixels.push_back(lsb ? (uint32_t{bytes[i + 2]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i])
                           : (uint32_t{bytes[i + 1]} << 16 | uint32_t{bytes[i + 2]} << 8 | bytes[i + 3]));
    return pixels;
  }
  // An unmapped window with the given attributes (in value-list order).
  uint32_t UnmappedWindow(Conn& conn, uint32_t parent, int x, int y, int w, int h, int bw, uint32_t mask,
                          std::vector<uint32_t> values, uint16_t windowClass = InputOutput) {
    const uint32_t id = conn.next++;
    Request r = conn.c->request(X_CreateWindow, 0).put32(id).put32(parent).put16(x).put16(y).put16(w).put16(h);
    r.put16(bw).put16(windowClass).put32(0).put32(mask);
    for (uint32_t v : values) r.put32(v);
    EXPECT_EQ(ErrorOf(conn, r), Success);
    return id;
  }
  // A depth-24 pixmap of w x h distinct pixels, (x, y) holding Pattern(seed, x, y).
  static uint32_t Pattern(uint32_t seed, int x, int y) {
    return (seed + 0x3a0000u * static_cast<uint32_t>(x) + 0x004c00u * static_cast<uint32_t>(y)) & 0xffffff;
  }
  uint32_t PatternPixmap(Conn& conn, int w, int h, uint32_t seed) {
    const uint32_t pixmap = conn.next++, gc = conn.next++;
    EXPECT_EQ(ErrorOf(conn, conn.c->request(X_CreatePixmap, 24).put32(pixmap).put32(root_).put16(w).put16(h)), Success);
    EXPECT_EQ(ErrorOf(conn, conn.c->request(X_CreateGC).put32(gc).put32(pixmap).put32(0)), Success);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        conn.c->send(conn.c->request(X_ChangeGC).put32(gc).put32(GCForeground).put32(Pattern(seed, x, y)));
        conn.c->send(conn.c->request(X_PolyFillRectangle).put32(pixmap).put32(gc).put16(x).put16(y).put16(1).put16(1));
      }
    EXPECT_EQ(ErrorOf(conn, conn.c->request(X_FreeGC).put32(gc)), Success);
    return pixmap;
  }
  // The 0b cases of windows reaching past the pixmap they draw into, run in
  // both display modes.
  void ExpectParentRelativeChildPaintedInItsOwnPixels();
  void ExpectBorderRepaintSeesTheWindowAsItIs();
  void ExpectImageOfChildPastRedirectedParentHasOnlyItsPixels();
  void ExpectChildrenPastARedirectedWindowFollowItsGeometry();

  // The same scripted drawing into any window: fills, lines, a copy within
  // the window and a clear.
  void Draw(Conn& conn, uint32_t window) {
    const uint32_t gc = conn.next++;
    EXPECT_EQ(ErrorOf(conn, conn.c->request(X_CreateGC).put32(gc).put32(window).put32(GCForeground).put32(0xffee00)),
              Success);
    Request fill = conn.c->request(X_PolyFillRectangle).put32(window).put32(gc);
    fill.put16(3).put16(4).put16(20).put16(10).put16(30).put16(15).put16(12).put16(30);
    EXPECT_EQ(ErrorOf(conn, fill), Success);
    Request lines = conn.c->request(X_PolyLine, CoordModeOrigin).put32(window).put32(gc);
    lines.put16(0).put16(0).put16(47).put16(35).put16(5).put16(30);
    EXPECT_EQ(ErrorOf(conn, lines), Success);
    Request copy = conn.c->request(X_CopyArea).put32(window).put32(window).put32(gc);
    copy.put16(0).put16(0).put16(25).put16(2).put16(20).put16(15);
    EXPECT_EQ(ErrorOf(conn, copy), Success);
    EXPECT_EQ(ErrorOf(conn, conn.c->request(X_ClearArea, 0).put32(window).put16(40).put16(0).put16(8).put16(8)),
              Success);
    EXPECT_EQ(ErrorOf(conn, conn.c->request(X_FreeGC).put32(gc)), Success);
  }

  // Every drawing of the table lands in a redirected window as in an
  // unredirected twin: in the pixmaps of windows away from the screen's
  // origin (redirected manually and automatically) and of one at the
  // origin, in what each window reads back, and for the automatic one on
  // the screen. rootReadable: the root's pixels can be read (the twin's
  // border then takes part too).
  void ExpectRedirectedDrawsAsPlain(bool rootReadable) {
    Packet ext = Ask(a_, a_.c->request(X_QueryExtension).put16(6).put16(0).putString("RENDER").pad());
    ASSERT_TRUE(ext.isReply());
    ASSERT_EQ(ext.card8(8), 1) << "RENDER is present";
    Painter painter(*a_.c, &a_.next, root_);
    ASSERT_TRUE(painter.Make(ext.card8(9)));
    std::vector<DrawingCase> cases = GcCases();
    for (DrawingCase& c : RenderCases()) cases.push_back(std::move(c));

    constexpr int w = 64, h = 48, bw = 2, ow = w + 2 * bw, oh = h + 2 * bw;
    const struct {
      const char* name;
      int x, y;
      uint8_t update;
    } placements[] = {{"manual, away from the origin", 100, 100, Manual},
                      {"automatic, away from the origin", 100, 170, Automatic},
                      {"manual, at the origin", 0, 0, Manual}};
    for (const DrawingCase& c : cases) {
      SCOPED_TRACE(c.name);
      const uint32_t plain = Window(a_, root_, 200, 100, w, h, bw, 0x203040);
      std::vector<uint32_t> redirected;
      for (const auto& at : placements) {
        redirected.push_back(Window(a_, root_, at.x, at.y, w, h, bw, 0x203040));
        ASSERT_EQ(Redirect(a_, RedirectWindow, redirected.back(), at.update), Success);
      }
      c.draw(painter, plain);
      for (uint32_t win : redirected) c.draw(painter, win);
      EXPECT_EQ(painter.Errors(), "");

      const std::vector<uint8_t> inside = Image(a_, plain, 0, 0, w, h);
      const std::vector<uint8_t> outside = rootReadable ? Image(a_, root_, 200, 100, ow, oh) : inside;
      for (size_t i = 0; i < redirected.size(); i++) {
        SCOPED_TRACE(placements[i].name);
        const uint32_t pixmap = Name(a_, redirected[i]);
        ASSERT_NE(pixmap, 0u);
        if (rootReadable) {
          EXPECT_EQ(Difference(Image(a_, pixmap, 0, 0, ow, oh), outside, ow), "") << "the pixmap";
        } else {
          EXPECT_EQ(Difference(Image(a_, pixmap, bw, bw, w, h), inside, w), "") << "the pixmap";
        }
        EXPECT_EQ(Difference(Image(a_, redirected[i], 0, 0, w, h), inside, w), "") << "the window";
        if (rootReadable && placements[i].update == Automatic) {
          EXPECT_EQ(Difference(Image(a_, root_, placements[i].x, placements[i].y, ow, oh), outside, ow), "")
              << "the screen";
        }
        EXPECT_EQ(ErrorOf(a_, a_.c->request(X_FreePixmap).put32(pixmap)), Success);
      }
      for (uint32_t win : redirected) EXPECT_EQ(ErrorOf(a_, a_.c->request(X_DestroyWindow).put32(win)), Success);
      EXPECT_EQ(ErrorOf(a_, a_.c->request(X_DestroyWindow).put32(plain)), Success);
    }
  }

  Conn a_, b_;
  uint32_t root_ = 0;
  uint8_t major_ = 0;
};

// Checks a w x h image against want(x, y); the first few differing pixels
// are reported with their place.
void ExpectPixels(const std::vector<uint32_t>& pixels, int w, int h, const std::function<uint32_t(int, int)>& want,
                  const std::string& what = "") {
  ASSERT_EQ(pixels.size(), static_cast<size_t>(w * h)) << what;
  int wrong = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const uint32_t got = pixels[static_cast<size_t>(y * w + x)], expected = want(x, y);
      if (got != expected && wrong++ < 3)
        ADD_FAILURE() << what << " at " << x << "," << y << ": " << std::hex << got << ", want " << expected;
    }
  EXPECT_EQ(wrong, 0) << what;
}

// A parent-relative child of an automatically redirected window, itself
// redirected and reaching past the parent: its background (the parent's
// pixel or tile, lined up with the parent) and its border tile land in the
// child's own pixmap, never past the end of the parent's.
void CompositeWire::ExpectParentRelativeChildPaintedInItsOwnPixels() {
  constexpr int pw = 60, ph = 40, cx = 30, cy = 20, cw = 80, ch = 60, bw = 3;
  constexpr int tw = 4, th = 3, btw = 5, bth = 2;
  constexpr uint32_t backSeed = 0x102030, borderSeed = 0x805010, backPixel = 0x336699;
  const uint32_t backTile = PatternPixmap(a_, tw, th, backSeed);
  const uint32_t borderTile = PatternPixmap(a_, btw, bth, borderSeed);
  for (bool tiled : {false, true}) {
    SCOPED_TRACE(tiled ? "the parent's background a tile" : "the parent's background a pixel");
    const uint32_t parent = Window(a_, root_, 40, 260, pw, ph, 0, backPixel);
    if (tiled) {
      ASSERT_EQ(ErrorOf(a_, a_.c->request(X_ChangeWindowAttributes).put32(parent).put32(CWBackPixmap).put32(backTile)),
                Success);
    }
    ASSERT_EQ(Redirect(a_, RedirectWindow, parent, Automatic), Success);
    const uint32_t child = UnmappedWindow(a_, parent, cx, cy, cw, ch, bw, CWBackPixmap | CWBorderPixmap,
                                          {ParentRelative, borderTile});
    ASSERT_EQ(Redirect(a_, RedirectWindow, child, Automatic), Success);
    ASSERT_EQ(ErrorOf(a_, a_.c->request(X_MapWindow).put32(child)), Success);
    ASSERT_EQ(ErrorOf(a_, a_.c->request(X_ClearArea, 1).put32(child).put16(0).put16(0).put16(0).put16(0)), Success);

    // The child's pixmap holds its border; (x, y) in it lies at
    // (cx + x, cy + y) from the parent's origin, where both tiles start.
    const uint32_t pixmap = Name(a_, child);
    ASSERT_NE(pixmap, 0u);
    const int ow = cw + 2 * bw, oh = ch + 2 * bw;
    ExpectPixels(Pixels(a_, pixmap, 0, 0, ow, oh), ow, oh, [&](int x, int y) {
      const bool border = x < bw || y < bw || x >= ow - bw || y >= oh - bw;
      const int rx = cx + x, ry = cy + y;
      return border  ? Pattern(borderSeed, rx % btw, ry % bth)
             : tiled ? Pattern(backSeed, rx % tw, ry % th)
                     : backPixel;
    });
    EXPECT_EQ(ErrorOf(a_, a_.c->request(X_FreePixmap).put32(pixmap)), Success);
    EXPECT_EQ(ErrorOf(a_, a_.c->request(X_DestroyWindow).put32(parent)), Success);
  }
}

// The border repaint queued when a window is given a pixmap runs after the
// requests that came with it: the parent moved meanwhile, the window
// destroyed, or an input-only window with a clip shape in the tree. Each
// window is painted as it is then, input-only ones never.
void CompositeWire::ExpectBorderRepaintSeesTheWindowAsItIs() {
  Packet shape = Ask(a_, a_.c->request(X_QueryExtension).put16(5).put16(0).putString("SHAPE").pad());
  ASSERT_TRUE(shape.isReply());
  ASSERT_EQ(shape.card8(8), 1) << "SHAPE is present";
  const uint8_t shapeMajor = shape.card8(9);
  constexpr int bw = 4, cw = 70, ch = 50;
  constexpr uint32_t back = 0x446688, border = 0xee2211;
  for (int step = 0; step < 3; step++) {
    SCOPED_TRACE(step == 0 ? "parent moved" : step == 1 ? "window destroyed" : "input-only window clip-shaped");
    const uint32_t parent = Window(a_, root_, 120, 300, 60, 40, 0, 0x102030);
    ASSERT_EQ(Redirect(a_, RedirectWindow, parent, Automatic), Success);
    const uint32_t child = UnmappedWindow(a_, parent, 25, 15, cw, ch, bw, CWBackPixel | CWBorderPixel, {back, border});
    const uint32_t inputOnly = UnmappedWindow(a_, parent, 5, 5, 90, 70, 0, 0, {}, InputOnly);
    // A clip shape on the input-only window, its border the rectangles'
    // outside.
    Request clip = a_.c->request(shapeMajor, 1).put8(0).put8(1 /* clip */).put8(0).put8(0).put32(inputOnly);
    clip.put16(0).put16(0).put16(2).put16(2).put16(30).put16(20).put16(40).put16(30).put16(50).put16(40);
    EXPECT_EQ(ErrorOf(a_, clip), Success);
    std::vector<uint8_t> batch;
    uint32_t requests = 0;
    auto add = [&](const Request& r) {
      const std::vector<uint8_t> bytes = r.encode();
      batch.insert(batch.end(), bytes.begin(), bytes.end());
      requests++;
    };
    add(a_.c->request(X_MapWindow).put32(inputOnly));
    add(Comp(a_, RedirectWindow).put32(child).put8(Automatic).put8(0).put16(0));
    add(a_.c->request(X_MapWindow).put32(child));
    if (step == 2) {
      // Taken off its pixmap and given it again: every window of the
      // parent's tree queues a repaint.
      add(Comp(a_, UnredirectWindow).put32(parent).put8(Automatic).put8(0).put16(0));
      add(Comp(a_, RedirectWindow).put32(parent).put8(Automatic).put8(0).put16(0));
    }
    const uint32_t x = step == 0 ? 400 : 130;
    add(a_.c->request(X_ConfigureWindow).put32(parent).put16(CWX | CWY).put16(0).put32(x).put32(310));
    if (step == 1) add(a_.c->request(X_DestroyWindow).put32(child));
    ASSERT_TRUE(a_.c->sendRaw(batch, requests));
    EXPECT_EQ(ErrorOf(a_, a_.c->request(X_GetInputFocus)), Success);
    if (step != 1) {
      const uint32_t pixmap = Name(a_, child);
      ASSERT_NE(pixmap, 0u);
      const int ow = cw + 2 * bw, oh = ch + 2 * bw;
      ExpectPixels(Pixels(a_, pixmap, 0, 0, ow, oh), ow, oh, [&](int x, int y) {
        return x < bw || y < bw || x >= ow - bw || y >= oh - bw ? border : back;
      });
      EXPECT_EQ(ErrorOf(a_, a_.c->request(X_FreePixmap).put32(pixmap)), Success);
    }
    EXPECT_EQ(ErrorOf(a_, a_.c->request(X_DestroyWindow).put32(parent)), Success);
  }
}

// A plain child reaching past its redirected parent draws into the
// parent's pixmap: GetImage, CopyArea and CopyPlane read it only there. The rest of
// the image is zero, and a copy leaves its destination as it was.
void CompositeWire::ExpectImageOfChildPastRedirectedParentHasOnlyItsPixels() {
  constexpr int pw = 60, ph = 40, cx = 30, cy = 20, cw = 80, ch = 60;
  constexpr uint32_t back = 0xa0b0c0, filler = 0x777777;
  const uint32_t parent = Window(a_, root_, 40, 340, pw, ph, 0, 0x102030);
  ASSERT_EQ(Redirect(a_, RedirectWindow, parent, Automatic), Success);
  const uint32_t child = Window(a_, parent, cx, cy, cw, ch, 0, back);
  auto inParent = [&](int x, int y) { return cx + x < pw && cy + y < ph; };
  auto expectImage = [&](const std::vector<uint32_t>& pixels, uint32_t outside, const char* what) {
    ExpectPixels(pixels, cw, ch, [&](int x, int y) { return inParent(x, y) ? back : outside; }, what);
  };
  expectImage(Pixels(a_, child, 0, 0, cw, ch), 0, "GetImage");
  // One plane as XYPixmap: the background's top bit, set only where the
  // child has pixels.
  {
    ASSERT_EQ(a_.setup.scanlineUnit, 32);
    Packet p = Ask(a_, a_.c->request(X_GetImage, XYPixmap).put32(child).put16(0).put16(0).put16(cw).put16(ch)
                           .put32(0x800000));
    ASSERT_TRUE(p.isReply());
    const size_t stride = (cw + 31) / 32 * 4;
    ASSERT_EQ(p.bytes.size(), 32 + stride * ch);
    const bool lsbBytes = a_.setup.imageByteOrder == 0, lsbBits = a_.setup.bitmapBitOrder == 0;
    int wrong = 0;
    for (int y = 0; y < ch; y++)
      for (int x = 0; x < cw; x++) {
        const uint8_t* unit = p.bytes.data() + 32 + static_cast<size_t>(y) * stride + static_cast<size_t>(x / 32) * 4;
        uint32_t word = 0;
        for (int i = 0; i < 4; i++) word = word << 8 | unit[lsbBytes ? 3 - i : i];
        const bool bit = (word >> (lsbBits ? x % 32 : 31 - x % 32)) & 1;
        if (bit != inParent(x, y) && wrong++ < 3) ADD_FAILURE() << "XYPixmap at " << x << "," << y << ": " << bit;
      }
    EXPECT_EQ(wrong, 0) << "XYPixmap";
  }

  const uint32_t pixmap = a_.next++, gc = a_.next++;
  auto fillPixmap = [&] {
    return a_.c->request(X_PolyFillRectangle).put32(pixmap).put32(gc).put16(0).put16(0).put16(cw).put16(ch);
  };
  ASSERT_EQ(ErrorOf(a_, a_.c->request(X_CreatePixmap, 24).put32(pixmap).put32(root_).put16(cw).put16(ch)), Success);
  ASSERT_EQ(ErrorOf(a_, a_.c->request(X_CreateGC).put32(gc).put32(pixmap).put32(GCForeground | GCGraphicsExposures)
                            .put32(filler).put32(0)),
            Success);
  ASSERT_EQ(ErrorOf(a_, fillPixmap()), Success);
  ASSERT_EQ(ErrorOf(a_, a_.c->request(X_CopyArea).put32(child).put32(pixmap).put32(gc).put16(0).put16(0).put16(0)
                            .put16(0).put16(cw).put16(ch)),
            Success);
  expectImage(Pixels(a_, pixmap, 0, 0, cw, ch), filler, "CopyArea");
  // The background's top bit through CopyPlane: the foreground where the
  // child has pixels (reading back as the background here).
  ASSERT_EQ(ErrorOf(a_, fillPixmap()), Success);
  ASSERT_EQ(ErrorOf(a_, a_.c->request(X_ChangeGC).put32(gc).put32(GCForeground).put32(back)), Success);
  ASSERT_EQ(ErrorOf(a_, a_.c->request(X_CopyPlane).put32(child).put32(pixmap).put32(gc).put16(0).put16(0).put16(0)
                            .put16(0).put16(cw).put16(ch).put32(0x800000)),
            Success);
  expectImage(Pixels(a_, pixmap, 0, 0, cw, ch), filler, "CopyPlane");
  EXPECT_EQ(ErrorOf(a_, a_.c->request(X_FreeGC).put32(gc)), Success);
  EXPECT_EQ(ErrorOf(a_, a_.c->request(X_FreePixmap).put32(pixmap)), Success);
  EXPECT_EQ(ErrorOf(a_, a_.c->request(X_DestroyWindow).put32(parent)), Success);
}

// Children of a redirected window reaching past it, of north-west and
// south-east gravity, while the window moves and is resized: what the
// window shows stays its children's and its own background.
void CompositeWire::ExpectChildrenPastARedirectedWindowFollowItsGeometry() {
  constexpr uint32_t pb = 0x102030, nb = 0x40c020, sb = 0xc04020;
  struct Rect {
    int x, y, w, h;
    bool Has(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
  };
  const uint32_t parent = Window(a_, root_, 200, 400, 60, 40, 0, pb);
  ASSERT_EQ(Redirect(a_, RedirectWindow, parent, Automatic), Success);
  Rect north{30, 20, 80, 60}, south{-10, -10, 50, 50};
  Window(a_, parent, north.x, north.y, north.w, north.h, 0, nb);
  const uint32_t s = UnmappedWindow(a_, parent, south.x, south.y, south.w, south.h, 0, CWBackPixel | CWWinGravity,
                                    {sb, 9 /* SouthEast */});
  ASSERT_EQ(ErrorOf(a_, a_.c->request(X_MapWindow).put32(s)), Success);
  const struct {
    int x, y, w, h;
  } steps[] = {{210, 405, 40, 30}, {180, 380, 90, 70}, {150, 420, 90, 70}, {150, 420, 20, 10}, {190, 390, 64, 48}};
  int w = 60, h = 40;
  for (const auto& step : steps) {
    SCOPED_TRACE(std::to_string(step.x) + "," + std::to_string(step.y) + " " + std::to_string(step.w) + "x" +
                 std::to_string(step.h));
    ASSERT_EQ(Configure(parent, CWX | CWY | CWWidth | CWHeight,
                        {static_cast<uint32_t>(step.x), static_cast<uint32_t>(step.y), static_cast<uint32_t>(step.w),
                         static_cast<uint32_t>(step.h)}),
              Success);
    south.x += step.w - w;
    south.y += step.h - h;
    w = step.w;
    h = step.h;
    const std::vector<uint32_t> pixels = Pixels(a_, parent, 0, 0, w, h);
    ASSERT_EQ(pixels.size(), static_cast<size_t>(w * h));
    int wrong = 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        const uint32_t want = south.Has(x, y) ? sb : north.Has(x, y) ? nb : pb;
        const uint32_t got = pixels[static_cast<size_t>(y * w + x)];
        if (got != want && wrong++ < 3)
          ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << got << ", want " << want;
      }
    EXPECT_EQ(wrong, 0);
  }
  EXPECT_EQ(ErrorOf(a_, a_.c->request(X_DestroyWindow).put32(parent)), Success);
}

TEST_P(CompositeWire, ChildrenPastARedirectedWindowFollowItsGeometry) {
  ExpectChildrenPastARedirectedWindowFollowItsGeometry();
}
TEST_P(CompositeWire, ParentRelativeChildPaintedInItsOwnPixels) { ExpectParentRelativeChildPaintedInItsOwnPixels(); }
TEST_P(CompositeWire, BorderRepaintSeesTheWindowAsItIs) { ExpectBorderRepaintSeesTheWindowAsItIs(); }
TEST_P(CompositeWire, ImageOfChildPastRedirectedParentHasOnlyItsPixels) {
  ExpectImageOfChildPastRedirectedParentHasOnlyItsPixels();
}

TEST_P(CompositeWire, VersionAndLengths) {
  const struct {
    uint32_t major, minor, wantMinor;
  } versions[] = {{0, 0, 0}, {0, 1, 1}, {0, 5, 2}, {1, 0, 2}, {2, 0, 2}};
  for (const auto& v : versions) {
    Packet p = Ask(a_, Comp(a_, QueryVersion).put32(v.major).put32(v.minor));
    ASSERT_TRUE(p.isReply());
    EXPECT_EQ(p.card32(8), 0u);
    EXPECT_EQ(p.card32(12), v.wantMinor) << v.major << "." << v.minor;
  }
  for (uint8_t minor = QueryVersion; minor <= NameWindowPixmap; minor++) {
    for (int units : {2, 4}) {
      Request r = Comp(a_, minor);
      for (int i = 1; i < units; i++) r.put32(root_);
      EXPECT_EQ(ErrorOf(a_, r), BadLength) << int(minor) << " length " << units;
    }
  }
  EXPECT_EQ(ErrorOf(a_, Comp(a_, 7)), BadRequest);
}

TEST_P(CompositeWire, WhoMayRedirectWhat) {
  const uint32_t w = Window(a_, root_, 10, 10, 30, 20);
  const uint32_t bogus = a_.next + 1000;
  const struct {
    Conn* conn;
    uint8_t minor;
    uint32_t window;
    uint8_t update;
    int want;
  } steps[] = {
      {&a_, RedirectWindow, bogus, Automatic, BadWindow},
      {&a_, RedirectWindow, root_, Automatic, BadMatch},  // the root has no parent to show it
      {&a_, RedirectWindow, w, Manual, Success},
      {&a_, RedirectWindow, w, Manual, BadAccess},
      {&b_, RedirectWindow, w, Manual, BadAccess},
      {&b_, RedirectWindow, w, Automatic, Success},
      {&b_, RedirectWindow, w, 7, Success},  // any other value is automatic too
      {&b_, UnredirectWindow, w, Manual, BadValue},
      {&a_, UnredirectWindow, w, Automatic, BadValue},
      {&a_, UnredirectWindow, w, Manual, Success},
      {&a_, UnredirectWindow, w, Manual, BadValue},
      {&b_, RedirectWindow, w, Manual, Success},  // the manual one is free again
      {&b_, UnredirectWindow, w, 7, Success},
      {&b_, UnredirectWindow, w, 7, BadValue},
      {&b_, UnredirectWindow, w, Automatic, Success},
      {&b_, UnredirectWindow, w, Manual, Success},
      {&b_, UnredirectWindow, w, Manual, BadValue},
      {&a_, RedirectSubwindows, root_, Automatic, Success},  // the root's children are fair game
      {&a_, RedirectSubwindows, root_, Manual, Success},
      {&b_, RedirectSubwindows, root_, Manual, BadAccess},
      {&b_, UnredirectSubwindows, root_, Manual, BadValue},
      {&a_, UnredirectSubwindows, root_, Manual, Success},
      {&a_, UnredirectSubwindows, root_, Automatic, Success},
      {&a_, UnredirectSubwindows, root_, Automatic, BadValue},
  };
  int i = 0;
  for (const auto& s : steps) {
    EXPECT_EQ(Redirect(*s.conn, s.minor, s.window, s.update), s.want) << "step " << i;
    i++;
  }
  EXPECT_TRUE(Mapped(a_, w)) << "redirection unmaps and maps again";

  int error = Success;
  EXPECT_EQ(Name(a_, w, &error), 0u);
  EXPECT_EQ(error, BadMatch) << "nobody redirects it";
  EXPECT_EQ(Name(a_, bogus, &error), 0u);
  EXPECT_EQ(error, BadWindow);
  EXPECT_EQ(ErrorOf(a_, Comp(a_, NameWindowPixmap).put32(w).put32(1)), BadIDChoice);
}

TEST_P(CompositeWire, ClientsRedirectionsEndWithTheClient) {
  const uint32_t w = Window(a_, root_, 10, 40, 30, 20);
  {
    Conn c = Connect();
    ASSERT_EQ(Redirect(c, RedirectWindow, w, Manual), Success);
    ASSERT_EQ(Redirect(c, RedirectSubwindows, w, Manual), Success);
    const uint32_t child = Window(a_, w, 2, 2, 5, 5);
    EXPECT_EQ(Redirect(a_, RedirectWindow, child, Manual), BadAccess) << "the new child came redirected";
  }
  // The closed connection's redirections are gone once the server has seen it go.
  for (int tries = 0; tries < 100 && Redirect(a_, RedirectWindow, w, Manual) != Success; tries++) {
    ASSERT_TRUE(Mapped(a_, w));
  }
  EXPECT_EQ(Redirect(a_, UnredirectWindow, w, Manual), Success);
}

TEST_P(CompositeWire, PixmapFollowsTheWindowsSize) {
  const uint32_t w = Window(a_, root_, 60, 10, 40, 30, 2);
  ASSERT_EQ(Redirect(a_, RedirectWindow, w, Manual), Success);
  const uint32_t first = Name(a_, w);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(Size(a_, first), std::make_pair(44, 34)) << "the border is in the pixmap";

  // A move keeps the pixmap, a resize replaces it, a border change too.
  ASSERT_EQ(Configure(w, CWX | CWY, {70, 20}), Success);
  const std::vector<uint8_t> beforeMove = Image(a_, first, 0, 0, 44, 34);
  const uint32_t moved = Name(a_, w);
  EXPECT_EQ(Image(a_, moved, 0, 0, 44, 34), beforeMove);
  ASSERT_EQ(Configure(w, CWWidth | CWHeight, {50, 45}), Success);
  const uint32_t resized = Name(a_, w);
  EXPECT_EQ(Size(a_, resized), std::make_pair(54, 49));
  EXPECT_EQ(Size(a_, first), std::make_pair(44, 34)) << "a name keeps the old pixmap alive";
  ASSERT_EQ(Configure(w, CWBorderWidth, {5}), Success);
  EXPECT_EQ(Size(a_, Name(a_, w)), std::make_pair(60, 55));

  // Unredirected, the window has no pixmap to name; the names stay.
  ASSERT_EQ(Redirect(a_, UnredirectWindow, w, Manual), Success);
  int error = Success;
  Name(a_, w, &error);
  EXPECT_EQ(error, BadMatch);
  EXPECT_EQ(Size(a_, resized), std::make_pair(54, 49));
  for (uint32_t name : {first, moved, resized})
    EXPECT_EQ(ErrorOf(a_, a_.c->request(X_FreePixmap).put32(name)), Success);
}

TEST_P(CompositeWire, WindowTooLargeForAPixmapStaysUnredirected) {
  // 40000 pixels wide: the pixmap's width would not fit its 16-bit field.
  const uint32_t w = Window(a_, root_, 0, 200, 40000, 2, 3);
  EXPECT_EQ(Redirect(a_, RedirectWindow, w, Automatic), BadAlloc);
  EXPECT_TRUE(Mapped(a_, w));
  int error = Success;
  Name(a_, w, &error);
  EXPECT_EQ(error, BadMatch);
  EXPECT_EQ(ErrorOf(a_, a_.c->request(X_DestroyWindow).put32(w)), Success);

  // Grown past what a pixmap can hold, a redirected window draws
  // unredirected rather than past the end of its old pixmap.
  const uint32_t grown = Window(a_, root_, 0, 210, 100, 4, 3);
  ASSERT_EQ(Redirect(a_, RedirectWindow, grown, Manual), Success);
  ASSERT_EQ(Size(a_, Name(a_, grown)), std::make_pair(106, 10));
  ASSERT_EQ(Configure(grown, CWWidth, {40000}), Success);
  const uint32_t gc = a_.next++;
  ASSERT_EQ(ErrorOf(a_, a_.c->request(X_CreateGC).put32(gc).put32(grown).put32(0)), Success);
  Request fill = a_.c->request(X_PolyFillRectangle).put32(grown).put32(gc).put16(0).put16(0).put16(40000).put16(4);
  EXPECT_EQ(ErrorOf(a_, fill), Success);
  EXPECT_NE(Size(a_, Name(a_, grown)).first, 40006);
  EXPECT_EQ(ErrorOf(a_, a_.c->request(X_DestroyWindow).put32(grown)), Success);
}

TEST_P(CompositeWire, RedirectedDrawingEqualsPlainDrawing) { ExpectRedirectedDrawsAsPlain(true); }

// An automatically redirected window shows on its parent as its twin does,
// moved and resized too; a manually redirected one leaves the parent's
// background there.
// Copies from a redirected window with a border, from rectangles reaching
// past its inside (into the border and past the pixmap), with graphics
// exposures on: the pixels that land and the exposures reported, in the
// window's coordinates, are those of a plain twin.
TEST_P(CompositeWire, CopyAreaExposuresOfARedirectedWindowAreInItsCoordinates) {
  constexpr int w = 64, h = 48, bw = 2;
  const uint32_t plain = Window(a_, root_, 200, 100, w, h, bw, 0x203040);
  const uint32_t twin = Window(a_, root_, 100, 170, w, h, bw, 0x203040);
  ASSERT_EQ(Redirect(a_, RedirectWindow, twin, Manual), Success);
  const struct {
    int sx, sy, width, height, dx, dy;
  } copies[] = {{-6, -4, 30, 20, 20, 15}, {50, 30, 30, 30, 5, 5}, {-10, 10, 8, 8, 30, 30}, {10, 10, 20, 20, 30, 12}};
  std::string events[2];
  for (int i = 0; i < 2; i++) {
    const uint32_t window = i ? twin : plain;
    const uint32_t gc = a_.next++;
    ASSERT_EQ(ErrorOf(a_, a_.c->request(X_CreateGC).put32(gc).put32(window).put32(GCForeground | GCGraphicsExposures)
                              .put32(0xffee00).put32(1)),
              Success);
    Request fill = a_.c->request(X_PolyFillRectangle).put32(window).put32(gc);
    fill.put16(0).put16(0).put16(40).put16(30).put16(44).put16(20).put16(20).put16(28);
    a_.c->send(fill);
    for (const auto& c : copies) {
      Request copy = a_.c->request(X_CopyArea).put32(window).put32(window).put32(gc);
      copy.put16(static_cast<uint16_t>(c.sx)).put16(static_cast<uint16_t>(c.sy)).put16(c.dx).put16(c.dy);
      copy.put16(c.width).put16(c.height);
      // CopyArea's order: source x, y, destination x, y, width, height.
      a_.c->send(copy);
    }
    const uint16_t probe = static_cast<uint16_t>(a_.c->send(a_.c->request(X_GetInputFocus)));
    for (;;) {
      Packet p = a_.c->readPacket();
      ASSERT_TRUE(p.ok());
      if (p.isReply() && p.sequence() == probe) break;
      ASSERT_FALSE(p.isError()) << "error " << int(p.errorCode());
      const uint8_t type = p.type() & 0x7f;
      if (type == GraphicsExpose) {
        EXPECT_EQ(p.card32(4), window);
        events[i] += "(" + std::to_string(p.card16(8)) + "," + std::to_string(p.card16(10)) + " " +
                     std::to_string(p.card16(12)) + "x" + std::to_string(p.card16(14)) + " more " +
                     std::to_string(p.card16(18)) + ")";
      } else if (type == NoExpose) {
        EXPECT_EQ(p.card32(4), window);
        events[i] += "(none)";
      }
    }
    EXPECT_EQ(ErrorOf(a_, a_.c->request(X_FreeGC).put32(gc)), Success);
  }
  EXPECT_NE(events[0], "");
  EXPECT_EQ(events[1], events[0]);
  EXPECT_EQ(Difference(Image(a_, twin, 0, 0, w, h), Image(a_, plain, 0, 0, w, h), w), "");
  EXPECT_EQ(ErrorOf(a_, a_.c->request(X_DestroyWindow).put32(twin)), Success);
  EXPECT_EQ(ErrorOf(a_, a_.c->request(X_DestroyWindow).put32(plain)), Success);
}

TEST_P(CompositeWire, AutomaticWindowShowsOnItsParentAsItsTwin) {
  const int w = 48, h = 36, bw = 3;
  const uint32_t parent = Window(a_, root_, 150, 100, 300, 120, 0, 0x102030);
  const uint32_t plain = Window(a_, parent, 10, 10, w, h, bw);
  const uint32_t manual = Window(a_, parent, 80, 10, w, h, bw);
  const uint32_t automatic = Window(a_, parent, 150, 10, w, h, bw);
  ASSERT_EQ(Redirect(a_, RedirectWindow, manual, Manual), Success);
  ASSERT_EQ(Redirect(a_, RedirectWindow, automatic, Automatic), Success);
  for (uint32_t win : {plain, manual, automatic}) Draw(a_, win);
  const std::vector<uint8_t> want = Image(a_, parent, 10, 10, w + 2 * bw, h + 2 * bw);
  EXPECT_EQ(Image(a_, parent, 150, 10, w + 2 * bw, h + 2 * bw), want);
  EXPECT_NE(Image(a_, parent, 80, 10, w + 2 * bw, h + 2 * bw), want);
  for (uint32_t win : {plain, automatic}) {
    ASSERT_EQ(Configure(win, CWY | CWWidth, {40, w + 10}), Success);
    Draw(a_, win);
  }
  EXPECT_EQ(Image(a_, parent, 150, 40, w + 10 + 2 * bw, h + 2 * bw),
            Image(a_, parent, 10, 40, w + 10 + 2 * bw, h + 2 * bw));
  EXPECT_EQ(ErrorOf(a_, a_.c->request(X_DestroyWindow).put32(parent)), Success);
}

// Redirecting a mapped window maps it again behind a window manager's back
// and leaves its override-redirect attribute as it was; when the manual
// redirection goes while an automatic one stays, the whole window reaches
// its parent.
TEST_P(CompositeWire, ManualToAutomaticShowsTheWholeWindow) {
  const uint32_t parent = Window(a_, root_, 200, 200, 100, 60, 0, 0x000000);
  ASSERT_EQ(ErrorOf(b_, b_.c->request(X_ChangeWindowAttributes).put32(parent).put32(CWEventMask)
                            .put32(SubstructureRedirectMask)),
            Success);
  const uint32_t w = Window(a_, parent, 10, 10, 40, 30, 0, 0x00ff00);  // a map request only: b holds the redirect
  EXPECT_FALSE(Mapped(a_, w));
  ASSERT_EQ(ErrorOf(b_, b_.c->request(X_MapWindow).put32(w)), Success);  // as a window manager would
  ASSERT_TRUE(Mapped(a_, w));
  std::vector<Packet> events;
  b_.c->errorOf(b_.c->request(X_GetInputFocus).encode(), nullptr, 1, &events);
  ASSERT_EQ(Redirect(a_, RedirectWindow, w, Manual), Success);
  ASSERT_EQ(Redirect(b_, RedirectWindow, w, Automatic), Success);
  events.clear();
  b_.c->errorOf(b_.c->request(X_GetInputFocus).encode(), nullptr, 1, &events);
  for (const Packet& e : events) EXPECT_NE(e.eventCode(), MapRequest) << "the window manager saw a map request";
  EXPECT_TRUE(Mapped(a_, w));
  Packet attributes = Ask(a_, a_.c->request(X_GetWindowAttributes).put32(w));
  ASSERT_TRUE(attributes.isReply());
  EXPECT_EQ(attributes.card8(27), 0) << "override-redirect unchanged";

  // Under the manual redirection the parent never shows the window; once it
  // goes, the automatic one copies all of it.
  const std::vector<uint8_t> bare = Image(a_, parent, 60, 10, 40, 30);  // beside the window: the parent's own
  Draw(a_, w);
  EXPECT_EQ(Image(a_, parent, 10, 10, 40, 30), bare);
  ASSERT_EQ(Redirect(a_, UnredirectWindow, w, Manual), Success);
  EXPECT_EQ(Image(a_, parent, 10, 10, 40, 30), Image(a_, w, 0, 0, 40, 30));
  EXPECT_NE(Image(a_, parent, 10, 10, 40, 30), bare);
  EXPECT_EQ(ErrorOf(a_, a_.c->request(X_DestroyWindow).put32(parent)), Success);
}

// The automatic update walks the tree without recursion: a chain of nested
// windows as deep as a client likes reaches the screen.
TEST_P(CompositeWire, DeeplyNestedWindowsReachTheScreen) {
  constexpr int kDepth = 20000;
  const uint32_t top = a_.next++;
  Request r = a_.c->request(X_CreateWindow, 0).put32(top).put32(root_).put16(500).put16(400).put16(20).put16(20);
  r.put16(0).put16(InputOutput).put32(0).put32(0);
  ASSERT_EQ(ErrorOf(a_, r), Success);
  ASSERT_EQ(Redirect(a_, RedirectWindow, top, Automatic), Success);
  std::vector<uint8_t> batch;
  uint32_t parent = top;
  for (int i = 0; i < kDepth; i++) {
    const uint32_t id = a_.next++;
    Request c = a_.c->request(X_CreateWindow, 0).put32(id).put32(parent).put16(0).put16(0).put16(20).put16(20);
    c.put16(0).put16(InputOutput).put32(0).put32(0);
    for (const Request& q : {c, a_.c->request(X_MapWindow).put32(id)}) {
      const std::vector<uint8_t> bytes = q.encode();
      batch.insert(batch.end(), bytes.begin(), bytes.end());
    }
    parent = id;
  }
  ASSERT_TRUE(a_.c->sendRaw(batch, 2 * kDepth));
  ASSERT_EQ(ErrorOf(a_, a_.c->request(X_MapWindow).put32(top)), Success);
  Draw(a_, parent);
  // Without backgrounds both show the root's where nothing was drawn.
  const uint32_t plain = a_.next++;
  Request p = a_.c->request(X_CreateWindow, 0).put32(plain).put32(root_).put16(540).put16(400).put16(20).put16(20);
  ASSERT_EQ(ErrorOf(a_, p.put16(0).put16(InputOutput).put32(0).put32(0)), Success);
  ASSERT_EQ(ErrorOf(a_, a_.c->request(X_MapWindow).put32(plain)), Success);
  Draw(a_, plain);
  EXPECT_EQ(Image(a_, root_, 500, 400, 20, 20), Image(a_, root_, 540, 400, 20, 20));
  for (uint32_t id : {top, plain}) EXPECT_EQ(ErrorOf(a_, a_.c->request(X_DestroyWindow).put32(id)), Success);
}

// A window whose children a compositing manager paints by hand keeps its
// background unpainted until that redirection ends; then it is cleared.
TEST_P(CompositeWire, ManualSubwindowsKeepTheParentsBackgroundUnpainted) {
  const uint32_t plain = Window(a_, root_, 300, 200, 40, 30, 0, 0x00ff00);
  const uint32_t managed = Window(a_, root_, 350, 200, 40, 30, 0, 0x00ff00);
  const std::vector<uint8_t> background = Image(a_, plain, 0, 0, 40, 30);
  ASSERT_EQ(Redirect(a_, RedirectSubwindows, managed, Manual), Success);
  Draw(a_, managed);
  const std::vector<uint8_t> drawn = Image(a_, managed, 0, 0, 40, 30);
  ASSERT_NE(drawn, background);
  EXPECT_EQ(ErrorOf(a_, a_.c->request(X_ClearArea, 0).put32(managed).put32(0).put32(0)), Success);
  EXPECT_EQ(Image(a_, managed, 0, 0, 40, 30), drawn);
  ASSERT_EQ(Redirect(a_, UnredirectSubwindows, managed, Manual), Success);
  EXPECT_EQ(Image(a_, managed, 0, 0, 40, 30), background);
  for (uint32_t w : {plain, managed}) EXPECT_EQ(ErrorOf(a_, a_.c->request(X_DestroyWindow).put32(w)), Success);
}

// The border clip of a redirected window is what it shows inside its
// parent, in its own coordinates; without a redirection, its plain border
// clip.
TEST_P(CompositeWire, BorderClipRegionIsTheVisiblePart) {
  Packet fixes = Ask(a_, a_.c->request(X_QueryExtension).put16(6).put16(0).putString("XFIXES").pad());
  ASSERT_TRUE(fixes.isReply());
  const uint8_t xfixes = fixes.card8(9);
  ASSERT_TRUE(Ask(a_, a_.c->request(xfixes, 0).put32(3).put32(0)).isReply());
  const uint32_t parent = Window(a_, root_, 10, 300, 100, 100);
  const uint32_t child = Window(a_, parent, 70, 60, 50, 50, 1);
  // The extents of the region made from the child's border clip.
  auto extents = [&] {
    const uint32_t region = a_.next++;
    EXPECT_EQ(ErrorOf(a_, Comp(a_, CreateRegionFromBorderClip).put32(region).put32(child)), Success);
    Packet p = Ask(a_, a_.c->request(xfixes, 19).put32(region));
    EXPECT_TRUE(p.isReply());
    EXPECT_EQ(ErrorOf(a_, a_.c->request(xfixes, 10).put32(region)), Success);
    return std::to_string(int16_t(p.card16(8))) + "," + std::to_string(int16_t(p.card16(10))) + " " +
           std::to_string(p.card16(12)) + "x" + std::to_string(p.card16(14));
  };
  EXPECT_EQ(extents(), "-1,-1 30x40");
  ASSERT_EQ(Redirect(a_, RedirectWindow, child, Automatic), Success);
  EXPECT_EQ(extents(), "-1,-1 30x40");
  EXPECT_EQ(ErrorOf(a_, Comp(a_, CreateRegionFromBorderClip).put32(1).put32(child)), BadIDChoice);
  EXPECT_EQ(ErrorOf(a_, a_.c->request(X_DestroyWindow).put32(parent)), Success);
}

// The screen gains a TrueColor visual of depth 32 for windows with an
// alpha channel; such a window under a parent of another visual is
// redirected by the server and reaches its parent as an opaque window of
// the same colour would.
TEST_P(CompositeWire, ArgbWindowsReachTheirParentThroughTheirPixmap) {
  const CommandResult listing = server_->run({"xdpyinfo"});
  ASSERT_TRUE(listing.exited()) << listing.err;
  EXPECT_TRUE(HasInOrder(listing.out, {"depth:    32 planes", "red, green, blue masks:    0xff0000, 0xff00, 0xff"}));
  uint32_t argb = 0;
  for (const DepthInfo& d : a_.setup.roots[0].depths)
    if (d.depth == 32 && !d.visuals.empty()) argb = d.visuals[0].id;
  ASSERT_NE(argb, 0u) << "a depth-32 visual is announced";

  const uint32_t colormap = a_.next++;
  ASSERT_EQ(ErrorOf(a_, a_.c->request(X_CreateColormap, 0).put32(colormap).put32(root_).put32(argb)), Success);
  const uint32_t w = a_.next++;
  Request r = a_.c->request(X_CreateWindow, 32).put32(w).put32(root_).put16(300).put16(300).put16(30).put16(20);
  r.put16(2).put16(InputOutput).put32(argb).put32(CWBackPixel | CWBorderPixel | CWColormap);
  r.put32(0xff336699).put32(0xffcc3300).put32(colormap);
  ASSERT_EQ(ErrorOf(a_, r), Success);
  ASSERT_EQ(ErrorOf(a_, a_.c->request(X_MapWindow).put32(w)), Success);
  const uint32_t plain = Window(a_, root_, 360, 300, 30, 20, 2);
  EXPECT_EQ(Image(a_, root_, 300, 300, 34, 24), Image(a_, root_, 360, 300, 34, 24));
  const uint32_t pixmap = Name(a_, w);
  EXPECT_NE(pixmap, 0u) << "the server redirected it";
  EXPECT_EQ(Size(a_, pixmap), std::make_pair(34, 24));
  for (uint32_t id : {w, plain}) EXPECT_EQ(ErrorOf(a_, a_.c->request(X_DestroyWindow).put32(id)), Success);
  EXPECT_EQ(ErrorOf(a_, a_.c->request(X_FreeColormap).put32(colormap)), Success);
}

// A stock compositing manager in each mode while a client maps, moves,
// resizes, raises, lowers, restacks against a sibling and unmaps windows
// for as long as the manager runs: neither sees an X error, and the manager
// runs until it is stopped.
TEST_P(CompositeWire, StockCompositingManagerSeesNoError) {
  using Clock = std::chrono::steady_clock;
  constexpr int kRunMs = 10000;
  for (const char* mode : {"-a", "-c"}) {
    SCOPED_TRACE(mode);
    CommandOptions options;
    options.timeoutMs = kRunMs;
    const Clock::time_point started = Clock::now();
    BackgroundCommand manager(*server_, {"xcompmgr", mode}, options);
    // The manager is at work once a new top-level window comes redirected.
    const uint32_t probe = Window(a_, root_, 5, 5, 10, 10);
    // (A safety limit: the manager's own run.)
    bool redirected = false;
    while (!redirected && Clock::now() < started + std::chrono::milliseconds(kRunMs - 2000)) {
      int error = Success;
      if (const uint32_t name = Name(a_, probe, &error)) {
        redirected = true;
        EXPECT_EQ(ErrorOf(a_, a_.c->request(X_FreePixmap).put32(name)), Success);
      } else {
        usleep(20000);
      }
    }
    EXPECT_TRUE(redirected);
    std::vector<uint32_t> windows;
    for (int i = 0; i < 4; i++) {
      const uint32_t w = Window(a_, root_, 20 + 30 * i, 30, 40 + 5 * i, 30, i % 2 * 2, 0x204060 + 0x111111 * i);
      Draw(a_, w);
      windows.push_back(w);
    }
    // Until a second before the manager is stopped, so that it meets every
    // change while it still runs.
    const Clock::time_point until = started + std::chrono::milliseconds(kRunMs - 1000);
    for (uint32_t step = 0; Clock::now() < until; step++) {
      for (uint32_t i = 0; i < windows.size(); i++) {
        const uint32_t x = 20 + 30 * i + 7 * (step % 20);
        EXPECT_EQ(Configure(windows[i], CWX | CWY | CWWidth | CWHeight,
                            {x, 30 + 5 * (step % 12), 40 + 3 * (step % 15), 30 + 9 * (step % 3)}),
                  Success);
        Draw(a_, windows[i]);
      }
      const uint32_t top = windows[step % 4], bottom = windows[(step + 1) % 4], other = windows[(step + 2) % 4];
      EXPECT_EQ(Configure(top, CWStackMode, {Above}), Success);
      EXPECT_EQ(Configure(bottom, CWStackMode, {Below}), Success);
      const uint32_t side = step % 2 ? Above : Below;
      EXPECT_EQ(Configure(other, CWSibling | CWStackMode, {top, side}), Success);
      EXPECT_EQ(ErrorOf(a_, a_.c->request(X_UnmapWindow).put32(other)), Success);
      EXPECT_EQ(ErrorOf(a_, a_.c->request(X_MapWindow).put32(other)), Success);
      usleep(20000);
    }
    const CommandResult& r = manager.wait();
    EXPECT_TRUE(r.timedOut) << "it ran until stopped: " << r.err;
    EXPECT_EQ(r.err.find("error"), std::string::npos) << r.err;
    // Destroyed only once the manager has stopped: a manager still at work on
    // a window's earlier events meets the window gone, an error by design.
    for (uint32_t w : windows) EXPECT_EQ(ErrorOf(a_, a_.c->request(X_DestroyWindow).put32(w)), Success);
    EXPECT_EQ(ErrorOf(a_, a_.c->request(X_DestroyWindow).put32(probe)), Success);
  }
}

// In the rootless mode top-level windows draw through their native frames
// while a drawing lasts; redirected windows resized, unmapped and destroyed
// in the middle of drawing keep every pixmap valid.
class CompositeRootless : public CompositeWire {
 protected:
  static void SetUpTestSuite() {
    ServerOptions options;
    options.mode = "-rootless";
    options.args = {"+extension", "Composite"};
    StartSharedServer(options);
  }
};

TEST_P(CompositeRootless, GeometryChangesWhileDrawing) {
  for (uint8_t update : {Automatic, Manual}) {
    const uint32_t w = Window(a_, root_, 30, 30, 60, 40, 2);
    ASSERT_EQ(Redirect(a_, RedirectWindow, w, update), Success);
    const uint32_t gc = a_.next++;
    ASSERT_EQ(ErrorOf(a_, a_.c->request(X_CreateGC).put32(gc).put32(w).put32(0)), Success);
    std::vector<uint8_t> batch;
    auto add = [&](const Request& r) {
      const std::vector<uint8_t> bytes = r.encode();
      batch.insert(batch.end(), bytes.begin(), bytes.end());
    };
    auto fill = [&] {
      return a_.c->request(X_PolyFillRectangle).put32(w).put32(gc).put16(0).put16(0).put16(200).put16(200);
    };
    uint32_t requests = 0;
    for (int size : {80, 30, 120}) {
      add(fill());
      add(a_.c->request(X_ConfigureWindow).put32(w).put16(CWWidth).put16(0).put32(size));
      add(fill());
      requests += 3;
    }
    add(a_.c->request(X_UnmapWindow).put32(w));
    add(fill());
    add(a_.c->request(X_MapWindow).put32(w));
    add(fill());
    add(a_.c->request(X_DestroyWindow).put32(w));
    requests += 5;
    ASSERT_TRUE(a_.c->sendRaw(batch, requests));
    EXPECT_EQ(ErrorOf(a_, a_.c->request(X_FreeGC).put32(gc)), Success);
  }
}

// Framed top-level windows away from the screen's origin draw as redirected
// ones do.
TEST_P(CompositeRootless, RedirectedDrawingEqualsPlainDrawing) { ExpectRedirectedDrawsAsPlain(false); }

TEST_P(CompositeRootless, ParentRelativeChildPaintedInItsOwnPixels) {
  ExpectParentRelativeChildPaintedInItsOwnPixels();
}
TEST_P(CompositeRootless, ChildrenPastARedirectedWindowFollowItsGeometry) {
  ExpectChildrenPastARedirectedWindowFollowItsGeometry();
}
TEST_P(CompositeRootless, BorderRepaintSeesTheWindowAsItIs) { ExpectBorderRepaintSeesTheWindowAsItIs(); }
TEST_P(CompositeRootless, ImageOfChildPastRedirectedParentHasOnlyItsPixels) {
  ExpectImageOfChildPastRedirectedParentHasOnlyItsPixels();
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, CompositeRootless, testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst),
                         [](const testing::TestParamInfo<ByteOrder>& info) {
                           return info.param == ByteOrder::LSBFirst ? std::string("LSB") : std::string("MSB");
                         });

INSTANTIATE_TEST_SUITE_P(ByteOrders, CompositeWire, testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst),
                         [](const testing::TestParamInfo<ByteOrder>& info) {
                           return info.param == ByteOrder::LSBFirst ? std::string("LSB") : std::string("MSB");
                         });

}  // namespace
}  // namespace hwtest
