// XINERAMA over two headless screens of 1024x768 at (0, 0) and (1024, 0):
// GCs, pixmaps, drawing, copying and images on the one root, from clients of
// either byte order. What is drawn across the seam at x 1024 is read back
// through GetImage of the combined root, which joins the screens' halves.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "proto/xproto.h"
#include "support/raw_wire_suite.h"
#include "xinerama/combined_screens.h"

namespace hwtest {
namespace {

constexpr uint32_t kFunction = 1u << 0, kForeground = 1u << 2, kBackground = 1u << 3, kFillStyle = 1u << 8,
                   kTile = 1u << 10, kStipple = 1u << 11, kFont = 1u << 14, kExposures = 1u << 16,
                   kClipMask = 1u << 19;
constexpr uint8_t kFillTiled = 1;
constexpr uint8_t kOrigin = 0, kPrevious = 1;
constexpr uint8_t kXY = 1, kZ = 2;
constexpr int kSeam = 1024;

// A model pixel any value may take.
constexpr uint32_t kAny = 0xFFFFFFFFu;

struct Rect {
  int x, y, w, h;
};

// What a rectangle of the root should hold, painted the plain way.
class Model {
 public:
  explicit Model(Rect area) : area_(area), px_(static_cast<size_t>(area.w) * area.h, 0) {}
  void Set(int x, int y, uint32_t c) {
    if (x >= area_.x && x < area_.x + area_.w && y >= area_.y && y < area_.y + area_.h)
      px_[static_cast<size_t>(y - area_.y) * area_.w + (x - area_.x)] = c;
  }
  void Fill(Rect r, uint32_t c) {
    for (int y = r.y; y < r.y + r.h; y++)
      for (int x = r.x; x < r.x + r.w; x++) Set(x, y, c);
  }
  uint32_t At(int x, int y) const { return px_[static_cast<size_t>(y - area_.y) * area_.w + (x - area_.x)]; }

 private:
  Rect area_;
  std::vector<uint32_t> px_;
};

class DrawWire : public RawWireSuite {
 protected:
  static void SetUpTestSuite() { StartSharedServer(CombinedScreens()); }
  void SetUp() override {
    RawWireSuite::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(setup_.roots[0].width, 2048);
    ASSERT_EQ(setup_.roots[0].rootDepth, 24);
    // The bit and byte layout the image checks below are written for.
    ASSERT_EQ(setup_.imageByteOrder, 0);
    ASSERT_EQ(setup_.bitmapBitOrder, 0);
    gc_ = MakeGC(root_, 0, {});
  }

  Request Req(uint8_t opcode, uint8_t data = 0) { return c().request(opcode, data); }
  int Err(const Request& r, uint32_t* value = nullptr) { return ErrorOf(r, value); }

  uint32_t MakeGC(uint32_t drawable, uint32_t mask, const std::vector<uint32_t>& values) {
    const uint32_t id = NewId();
    Request r = Req(X_CreateGC).put32(id).put32(drawable).put32(mask);
    for (uint32_t v : values) r.put32(v);
    EXPECT_EQ(Err(r), Success) << "CreateGC";
    return id;
  }
  uint32_t MakePixmap(uint8_t depth, int w, int h) {
    const uint32_t id = NewId();
    EXPECT_EQ(Err(Req(X_CreatePixmap, depth).put32(id).put32(root_).put16(static_cast<uint16_t>(w))
                      .put16(static_cast<uint16_t>(h))),
              Success)
        << "CreatePixmap";
    return id;
  }
  void Foreground(uint32_t gc, uint32_t pixel) {
    EXPECT_EQ(Err(Req(X_ChangeGC).put32(gc).put32(kForeground).put32(pixel)), Success);
  }
  void FillRect(uint32_t drawable, uint32_t gc, Rect r) {
    EXPECT_EQ(Err(Req(X_PolyFillRectangle).put32(drawable).put32(gc).put16(static_cast<uint16_t>(r.x))
                      .put16(static_cast<uint16_t>(r.y)).put16(static_cast<uint16_t>(r.w))
                      .put16(static_cast<uint16_t>(r.h))),
              Success);
  }

  // The raw image bytes of a GetImage reply (empty on an error).
  std::vector<uint8_t> ImageBytes(uint32_t drawable, uint8_t format, Rect r, uint32_t planes,
                                  uint8_t* depth = nullptr) {
    Packet p = Ask(Req(X_GetImage, format).put32(drawable).put16(static_cast<uint16_t>(r.x))
                       .put16(static_cast<uint16_t>(r.y)).put16(static_cast<uint16_t>(r.w))
                       .put16(static_cast<uint16_t>(r.h)).put32(planes));
    EXPECT_TRUE(p.isReply()) << "GetImage error " << int(p.errorCode());
    if (!p.isReply()) return {};
    if (depth) *depth = p.data1();
    EXPECT_EQ(p.bytes.size(), 32 + 4 * size_t{p.replyLength()});
    return {p.bytes.begin() + 32, p.bytes.end()};
  }
  // The pixels of a rectangle of a depth-24 drawable, row after row.
  std::vector<uint32_t> Pixels(uint32_t drawable, Rect r) {
    std::vector<uint8_t> bytes = ImageBytes(drawable, kZ, r, ~0u);
    std::vector<uint32_t> out;
    if (bytes.size() < static_cast<size_t>(r.w) * r.h * 4) return out;
    for (size_t i = 0; i < static_cast<size_t>(r.w) * r.h; i++)
      out.push_back((bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16) & 0xFFFFFFu);
    return out;
  }
  void ExpectRoot(const Model& model, Rect r) {
    std::vector<uint32_t> got = Pixels(root_, r);
    ASSERT_EQ(got.size(), static_cast<size_t>(r.w) * r.h);
    int wrong = 0;
    for (int y = r.y; y < r.y + r.h; y++)
      for (int x = r.x; x < r.x + r.w; x++) {
        const uint32_t want = model.At(x, y), have = got[static_cast<size_t>(y - r.y) * r.w + (x - r.x)];
        if (want != kAny && want != have && wrong++ < 8) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") " << std::hex << have << " should be " << want;
        }
      }
    EXPECT_EQ(wrong, 0);
  }
  // A PutImage of 32-bit pixels in the server's image byte order.
  Request PutPixels(uint32_t drawable, uint32_t gc, Rect r, const std::vector<uint32_t>& pixels) {
    Request q = Req(X_PutImage, kZ).put32(drawable).put32(gc).put16(static_cast<uint16_t>(r.w))
                    .put16(static_cast<uint16_t>(r.h)).put16(static_cast<uint16_t>(r.x))
                    .put16(static_cast<uint16_t>(r.y)).put8(0).put8(24).put16(0);
    for (uint32_t p : pixels) q.put8(p & 0xFF).put8(p >> 8 & 0xFF).put8(p >> 16 & 0xFF).put8(0);
    return q;
  }
  // Every event a request brought, once its round trip is back.
  std::vector<Packet> EventsOf(const Request& r) {
    c().send(r);
    std::vector<Packet> events;
    Packet reply = c().readReplyOrError(static_cast<uint16_t>(c().send(Req(X_GetInputFocus))), kDefaultTimeoutMs,
                                        &events);
    EXPECT_TRUE(reply.isReply());
    return events;
  }

  uint32_t gc_ = 0;
};

// Every geometric request, PutImage among them, drawn over the seam lands on
// both screens at the place the client named; coordinates relative to the
// previous point move only the first.
TEST_P(DrawWire, DrawingAcrossTheSeamLandsOnBothScreens) {
  const Rect area{960, 0, 160, 100};
  Model model(area);
  Foreground(gc_, 0);
  FillRect(root_, gc_, area);

  Foreground(gc_, 0xFF0000);
  FillRect(root_, gc_, {1000, 10, 48, 20});
  model.Fill({1000, 10, 48, 20}, 0xFF0000);

  Foreground(gc_, 0x00FF00);
  Request points = Req(X_PolyPoint, kOrigin).put32(root_).put32(gc_);
  for (int x : {1020, 1023, 1024, 1030}) {
    points.put16(static_cast<uint16_t>(x)).put16(35);
    model.Set(x, 35, 0x00FF00);
  }
  EXPECT_EQ(Err(points), Success);
  Request relative = Req(X_PolyPoint, kPrevious).put32(root_).put32(gc_).put16(1010).put16(37);
  for (int i = 0; i < 3; i++) relative.put16(10).put16(0);
  EXPECT_EQ(Err(relative), Success);
  for (int x : {1010, 1020, 1030, 1040}) model.Set(x, 37, 0x00FF00);

  Foreground(gc_, 0x0000FF);
  EXPECT_EQ(Err(Req(X_PolyLine, kOrigin).put32(root_).put32(gc_).put16(1000).put16(40).put16(1100).put16(40)),
            Success);
  EXPECT_EQ(Err(Req(X_PolyLine, kPrevious).put32(root_).put32(gc_).put16(1000).put16(45).put16(100).put16(0)),
            Success);
  model.Fill({1000, 40, 101, 1}, 0x0000FF);
  model.Fill({1000, 45, 101, 1}, 0x0000FF);
  EXPECT_EQ(Err(Req(X_PolySegment).put32(root_).put32(gc_).put16(1010).put16(50).put16(1040).put16(50)
                    .put16(1030).put16(52).put16(1030).put16(60)),
            Success);
  model.Fill({1010, 50, 31, 1}, 0x0000FF);
  model.Fill({1030, 52, 1, 9}, 0x0000FF);
  EXPECT_EQ(Err(Req(X_PolyRectangle).put32(root_).put32(gc_).put16(1015).put16(65).put16(20).put16(8)), Success);
  model.Fill({1015, 65, 21, 1}, 0x0000FF);
  model.Fill({1015, 73, 21, 1}, 0x0000FF);
  model.Fill({1015, 65, 1, 9}, 0x0000FF);
  model.Fill({1035, 65, 1, 9}, 0x0000FF);

  Foreground(gc_, 0xFFFF00);
  Request poly = Req(X_FillPoly).put32(root_).put32(gc_).put8(2).put8(kOrigin).put16(0);
  poly.put16(1010).put16(78).put16(1040).put16(78).put16(1040).put16(84).put16(1010).put16(84);
  EXPECT_EQ(Err(poly), Success);
  model.Fill({1010, 78, 30, 6}, 0xFFFF00);
  Request polyRelative = Req(X_FillPoly).put32(root_).put32(gc_).put8(2).put8(kPrevious).put16(0);
  polyRelative.put16(1000).put16(85).put16(50).put16(0).put16(0).put16(3).put16(static_cast<uint16_t>(-50)).put16(0);
  EXPECT_EQ(Err(polyRelative), Success);
  model.Fill({1000, 85, 50, 3}, 0xFFFF00);

  std::vector<uint32_t> image;
  for (int i = 0; i < 40 * 4; i++) image.push_back(static_cast<uint32_t>(i * 0x010305 + 0x102030) & 0xFFFFFF);
  EXPECT_EQ(Err(PutPixels(root_, gc_, {1004, 90, 40, 4}, image)), Success);
  for (int i = 0; i < 40 * 4; i++) model.Set(1004 + i % 40, 90 + i / 40, image[static_cast<size_t>(i)]);

  ExpectRoot(model, area);
}

// Arcs and the four text requests are drawn over the seam exactly as on
// either screen alone: the same picture at three places.
TEST_P(DrawWire, ArcsAndTextOverTheSeamMatchTheSameOnOneScreen) {
  const uint32_t font = NewId();
  const std::string name = "fixed";
  ASSERT_EQ(Err(Req(X_OpenFont).put32(font).put16(static_cast<uint16_t>(name.size())).put16(0).putString(name).pad()),
            Success);
  const uint32_t ink = MakeGC(root_, kForeground | kBackground | kFont, {0xFFFFFF, 0x203040, font});
  const int places[] = {1000, 100, 1600};  // over the seam, on screen 0, on screen 1
  for (int x : places) {
    Foreground(gc_, 0x000000);
    FillRect(root_, gc_, {x, 200, 60, 120});
    auto at = [x](int dx) { return static_cast<uint16_t>(x + dx); };
    EXPECT_EQ(Err(Req(X_PolyArc).put32(root_).put32(ink).put16(at(2)).put16(202).put16(40).put16(30)
                      .put16(0).put16(360 * 64)),
              Success);
    EXPECT_EQ(Err(Req(X_PolyFillArc).put32(root_).put32(ink).put16(at(10)).put16(235).put16(35).put16(20)
                      .put16(30 * 64).put16(250 * 64)),
              Success);
    EXPECT_EQ(Err(Req(X_PolyText8).put32(root_).put32(ink).put16(at(4)).put16(270).put8(5).put8(0)
                      .putString("Seam!").put8(3).put8(2).putString("xyz").pad()),
              Success);
    EXPECT_EQ(Err(Req(X_PolyText16).put32(root_).put32(ink).put16(at(6)).put16(285).put8(4).put8(0)
                      .put8(0).put8('A').put8(0).put8('b').put8(0).put8('C').put8(0).put8('d').pad()),
              Success);
    EXPECT_EQ(Err(Req(X_ImageText8, 6).put32(root_).put32(ink).put16(at(8)).put16(300).putString("image8").pad()),
              Success);
    EXPECT_EQ(Err(Req(X_ImageText16, 3).put32(root_).put32(ink).put16(at(14)).put16(315).put8(0).put8('W')
                      .put8(0).put8('1').put8(0).put8('6').pad()),
              Success);
  }
  std::vector<uint32_t> pictures[3];
  for (int i = 0; i < 3; i++) pictures[i] = Pixels(root_, {places[i], 200, 60, 120});
  ASSERT_EQ(pictures[0].size(), 60u * 120u);
  long ink0 = 0;
  for (uint32_t p : pictures[0]) ink0 += p != 0;
  EXPECT_GT(ink0, 300) << "something was drawn";
  EXPECT_EQ(pictures[0], pictures[1]) << "over the seam as on screen 0";
  EXPECT_EQ(pictures[0], pictures[2]) << "over the seam as on screen 1";
}

// XYPixmap planes joined over the seam at every bit alignment equal the
// planes of the ZPixmap image of the same rectangle, and the ZPixmap image
// is what was put there.
TEST_P(DrawWire, GetImageJoinsTheScreensInBothFormats) {
  const Rect area{990, 400, 70, 6};
  std::vector<uint32_t> pixels;
  uint32_t seed = 12345;
  for (int i = 0; i < area.w * area.h; i++) {
    seed = seed * 1103515245u + 12345u;
    pixels.push_back(seed >> 8 & 0xFFFFFF);
  }
  ASSERT_EQ(Err(PutPixels(root_, gc_, area, pixels)), Success);
  EXPECT_EQ(Pixels(root_, area), pixels);
  // The whole root, in many bands: the same pixels where they were put.
  const std::vector<uint32_t> whole = Pixels(root_, {0, 0, 2048, 768});
  ASSERT_EQ(whole.size(), 2048u * 768u);
  int misplaced = 0;
  for (int y = 0; y < area.h; y++)
    for (int x = 0; x < area.w; x++)
      misplaced += whole[static_cast<size_t>(area.y + y) * 2048 + area.x + x] !=
                   pixels[static_cast<size_t>(y) * area.w + x];
  EXPECT_EQ(misplaced, 0);

  const uint32_t planeMask = 0x00A5F00Fu | 0xFF000000u;  // planes past the depth are left out
  const Rect cases[] = {{1019, 401, 13, 3}, {1017, 400, 7, 2}, {1000, 400, 48, 6}, {1024, 402, 8, 1},
                        {1016, 400, 16, 4}, {1021, 403, 3, 3}, {990, 400, 70, 6},  {1023, 400, 1, 1},
                        {1017, 401, 20, 3}, {1023, 400, 2, 1}};
  for (const Rect& r : cases) {
    const std::vector<uint32_t> z = Pixels(root_, r);
    ASSERT_EQ(z.size(), static_cast<size_t>(r.w) * r.h);
    uint8_t depth = 0;
    const std::vector<uint8_t> xy = ImageBytes(root_, kXY, r, planeMask, &depth);
    EXPECT_EQ(depth, 24);
    const size_t rowBytes = (static_cast<size_t>(r.w) + 31) / 32 * 4;
    size_t at = 0;
    int wrong = 0;
    for (int plane = 23; plane >= 0; plane--) {
      if (!(planeMask & (1u << plane))) continue;
      for (int y = 0; y < r.h; y++, at += rowBytes) {
        for (int x = 0; x < r.w; x++) {
          ASSERT_LT(at + x / 8, xy.size()) << "x " << r.x << " w " << r.w;
          const bool bit = xy[at + x / 8] >> (x % 8) & 1;
          const bool want = z[static_cast<size_t>(y) * r.w + x] >> plane & 1;
          wrong += bit != want;
        }
        // Padding past the last pixel of the row is zero.
        for (size_t b = static_cast<size_t>(r.w); b < rowBytes * 8; b++) wrong += xy[at + b / 8] >> (b % 8) & 1;
      }
    }
    EXPECT_EQ(at, xy.size()) << "x " << r.x << " w " << r.w;
    EXPECT_EQ(wrong, 0) << "x " << r.x << " w " << r.w;
  }
}

// A pixmap is read as the core reads it; a depth-1 pixmap's bits come back
// in both formats, and an empty rectangle gives the header alone.
TEST_P(DrawWire, GetImageOfPixmapsAndEmptyRectangles) {
  const uint32_t bitmap = MakePixmap(1, 21, 2);
  const uint32_t ones = MakeGC(bitmap, kForeground, {0});
  FillRect(bitmap, ones, {0, 0, 21, 2});
  Foreground(ones, 1);
  FillRect(bitmap, ones, {3, 0, 5, 1});
  FillRect(bitmap, ones, {19, 1, 2, 1});
  for (uint8_t format : {kXY, kZ}) {
    uint8_t depth = 0;
    const std::vector<uint8_t> bits = ImageBytes(bitmap, format, {0, 0, 21, 2}, ~0u, &depth);
    EXPECT_EQ(depth, 1);
    ASSERT_EQ(bits.size(), 8u);
    EXPECT_EQ(bits[0], 0xF8) << int(format);
    EXPECT_EQ(bits[1] | bits[2] | bits[3], 0) << int(format);
    EXPECT_EQ(bits[4] | bits[5], 0) << int(format);
    EXPECT_EQ(bits[6], 0x18) << int(format);
  }
  Packet empty = Ask(Req(X_GetImage, kZ).put32(root_).put16(1000).put16(0).put16(0).put16(5).put32(~0u));
  ASSERT_TRUE(empty.isReply());
  EXPECT_EQ(empty.replyLength(), 0u);
  EXPECT_EQ(empty.data1(), 24);
  EXPECT_EQ(empty.card32(8), setup_.roots[0].rootVisual);
}

// CopyArea on the root runs on every screen and answers with one set of
// exposures for the request: the part of the source that lay on the other
// screen, or a single NoExpose.
TEST_P(DrawWire, CopiesAnswerWithOneSetOfExposures) {
  Model model({0, 500, 2048, 40});
  Foreground(gc_, 0x101010);
  FillRect(root_, gc_, {0, 500, 2048, 40});
  model.Fill({0, 500, 2048, 40}, 0x101010);
  Foreground(gc_, 0xC08040);
  FillRect(root_, gc_, {1000, 500, 48, 10});
  model.Fill({1000, 500, 48, 10}, 0xC08040);

  struct Case {
    const char* what;
    Rect source;
    int dx, dy;
    std::vector<Rect> exposed;  // empty: one NoExpose
  };
  const Case cases[] = {
      {"within screen 0", {1000, 500, 20, 10}, 100, 515, {}},
      {"within screen 1", {1030, 500, 18, 10}, 1500, 515, {}},
      {"from over the seam to screen 0", {1000, 500, 48, 10}, 10, 525, {{34, 525, 24, 10}}},
  };
  for (const Case& k : cases) {
    std::vector<Packet> events =
        EventsOf(Req(X_CopyArea).put32(root_).put32(root_).put32(gc_).put16(static_cast<uint16_t>(k.source.x))
                     .put16(static_cast<uint16_t>(k.source.y)).put16(static_cast<uint16_t>(k.dx))
                     .put16(static_cast<uint16_t>(k.dy)).put16(static_cast<uint16_t>(k.source.w))
                     .put16(static_cast<uint16_t>(k.source.h)));
    if (k.exposed.empty()) {
      ASSERT_EQ(events.size(), 1u) << k.what;
      EXPECT_EQ(events[0].eventCode(), NoExpose) << k.what;
      EXPECT_EQ(events[0].card32(4), root_) << k.what;
      EXPECT_EQ(events[0].card8(10), X_CopyArea) << k.what;
    } else {
      ASSERT_EQ(events.size(), k.exposed.size()) << k.what;
      for (size_t i = 0; i < events.size(); i++) {
        const Packet& e = events[i];
        EXPECT_EQ(e.eventCode(), GraphicsExpose) << k.what;
        EXPECT_EQ(e.card32(4), root_) << k.what;
        EXPECT_EQ(e.card16(8), k.exposed[i].x) << k.what;
        EXPECT_EQ(e.card16(10), k.exposed[i].y) << k.what;
        EXPECT_EQ(e.card16(12), k.exposed[i].w) << k.what;
        EXPECT_EQ(e.card16(14), k.exposed[i].h) << k.what;
        EXPECT_EQ(e.card16(18), k.exposed.size() - 1 - i) << "count" << k.what;
        EXPECT_EQ(e.card8(20), X_CopyArea) << k.what;
      }
    }
  }
  // What each screen could copy arrived; the exposed part shows the root's
  // background, whatever that is, and not the source.
  model.Fill({100, 515, 20, 10}, 0xC08040);
  model.Fill({1500, 515, 18, 10}, 0xC08040);
  model.Fill({10, 525, 24, 10}, 0xC08040);
  model.Fill({34, 525, 24, 10}, kAny);
  for (uint32_t p : Pixels(root_, {34, 525, 24, 10})) EXPECT_NE(p, 0xC08040u);
  ExpectRoot(model, {0, 500, 140, 40});
  ExpectRoot(model, {1480, 500, 60, 40});

  // With exposures off nothing comes.
  const uint32_t quiet = MakeGC(root_, kExposures, {0});
  EXPECT_TRUE(EventsOf(Req(X_CopyArea).put32(root_).put32(root_).put32(quiet).put16(1000).put16(500).put16(10)
                           .put16(525).put16(48).put16(10))
                  .empty());
  // CopyPlane alike: one NoExpose, its own opcode; every screen's copy of
  // the bitmap lands on its half of the seam in the GC's two colours.
  const uint32_t bitmap = MakePixmap(1, 30, 5);
  const uint32_t bits = MakeGC(bitmap, kForeground, {0});
  FillRect(bitmap, bits, {0, 0, 30, 5});
  Foreground(bits, 1);
  FillRect(bitmap, bits, {5, 1, 16, 3});
  const uint32_t twoColours = MakeGC(root_, kForeground | kBackground, {0x30A0F0, 0x603000});
  std::vector<Packet> plane = EventsOf(Req(X_CopyPlane).put32(bitmap).put32(root_).put32(twoColours).put16(0)
                                           .put16(0).put16(1010).put16(530).put16(30).put16(5).put32(1));
  ASSERT_EQ(plane.size(), 1u);
  EXPECT_EQ(plane[0].eventCode(), NoExpose);
  EXPECT_EQ(plane[0].card8(10), X_CopyPlane);
  Model planes({1010, 530, 30, 5});
  planes.Fill({1010, 530, 30, 5}, 0x603000);
  planes.Fill({1015, 531, 16, 3}, 0x30A0F0);
  ExpectRoot(planes, {1010, 530, 30, 5});
}

// Copying from the root into a pixmap reads the combined screen (no
// exposure events on that path); a pixmap drawn on every screen copies back
// onto both halves of the seam.
TEST_P(DrawWire, PixmapsHoldTheSamePictureOnEveryScreen) {
  std::vector<uint32_t> pixels;
  for (int i = 0; i < 48 * 8; i++) pixels.push_back(static_cast<uint32_t>(i * 0x030507 + 0x0A0B0C) & 0xFFFFFF);
  ASSERT_EQ(Err(PutPixels(root_, gc_, {1000, 600, 48, 8}, pixels)), Success);

  const uint32_t pixmap = MakePixmap(24, 48, 8);
  EXPECT_TRUE(EventsOf(Req(X_CopyArea).put32(root_).put32(pixmap).put32(gc_).put16(1000).put16(600).put16(0)
                           .put16(0).put16(48).put16(8))
                  .empty());
  EXPECT_EQ(Pixels(pixmap, {0, 0, 48, 8}), pixels);

  // Back onto the root over the seam, each screen from its own copy.
  std::vector<Packet> events = EventsOf(Req(X_CopyArea).put32(pixmap).put32(root_).put32(gc_).put16(0).put16(0)
                                            .put16(1003).put16(650).put16(48).put16(8));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].eventCode(), NoExpose);
  EXPECT_EQ(Pixels(root_, {1003, 650, 48, 8}), pixels);

  // Drawing into the pixmap happens on every screen's copy.
  const uint32_t onPixmap = MakeGC(pixmap, kForeground, {0x00FFFF});
  FillRect(pixmap, onPixmap, {10, 2, 30, 3});
  ASSERT_EQ(Err(Req(X_CopyArea).put32(pixmap).put32(root_).put32(gc_).put16(0).put16(0).put16(1003).put16(660)
                    .put16(48).put16(8)),
            Success);
  for (int y = 2; y < 5; y++)
    for (int x = 10; x < 40; x++) pixels[static_cast<size_t>(y) * 48 + x] = 0x00FFFF;
  EXPECT_EQ(Pixels(root_, {1003, 660, 48, 8}), pixels);

  // A depth the pixmap lacks.
  const uint32_t bitmap = MakePixmap(1, 8, 8);
  uint32_t value = 0;
  EXPECT_EQ(Err(Req(X_CopyArea).put32(root_).put32(bitmap).put32(gc_).put16(1000).put16(600).put16(0).put16(0)
                    .put16(8).put16(8),
                &value),
            BadMatch);
}

// The GC's pixmaps and clip are logical too: a tile and a clip list set on
// the combined root keep their origin at the combined root's on each screen.
TEST_P(DrawWire, GCTilesClipsAndCopiesWorkOverTheSeam) {
  Model model({990, 700, 70, 20});
  Foreground(gc_, 0);
  FillRect(root_, gc_, {990, 700, 70, 20});

  // A tile three pixels wide: 1024 is not a multiple of it.
  const uint32_t tile = MakePixmap(24, 3, 1);
  const uint32_t onTile = MakeGC(tile, kForeground, {0xFF0000});
  FillRect(tile, onTile, {0, 0, 1, 1});
  Foreground(onTile, 0x00FF00);
  FillRect(tile, onTile, {1, 0, 1, 1});
  Foreground(onTile, 0x0000FF);
  FillRect(tile, onTile, {2, 0, 1, 1});
  const uint32_t tiled = MakeGC(root_, kFillStyle | kTile, {kFillTiled, tile});
  FillRect(root_, tiled, {1000, 700, 48, 2});
  const uint32_t colours[3] = {0xFF0000, 0x00FF00, 0x0000FF};
  for (int y = 700; y < 702; y++)
    for (int x = 1000; x < 1048; x++) model.Set(x, y, colours[x % 3]);

  // Clip rectangles relative to an origin on screen 0.
  const uint32_t clipped = MakeGC(root_, kForeground, {0xFFFFFF});
  ASSERT_EQ(Err(Req(X_SetClipRectangles, 0).put32(clipped).put16(1000).put16(705).put16(10).put16(0).put16(30)
                    .put16(4)),
            Success);
  FillRect(root_, clipped, {990, 705, 70, 6});
  model.Fill({1010, 705, 30, 4}, 0xFFFFFF);

  // CopyGC brings the foreground across on every screen.
  const uint32_t copy = MakeGC(root_, kForeground, {0x123456});
  ASSERT_EQ(Err(Req(X_CopyGC).put32(copy).put32(gc_).put32(kForeground)), Success);
  FillRect(root_, gc_, {1015, 712, 20, 3});
  model.Fill({1015, 712, 20, 3}, 0x123456);

  ASSERT_EQ(Err(Req(X_SetDashes).put32(gc_).put16(1).put16(3).put8(2).put8(3).put8(4).pad()), Success);
  // A function that leaves the destination: nothing changes on any screen.
  ASSERT_EQ(Err(Req(X_ChangeGC).put32(copy).put32(kFunction).put32(5 /* noop */)), Success);
  FillRect(root_, copy, {990, 700, 70, 20});

  ExpectRoot(model, {990, 700, 70, 20});
}

// A creation that fails on screen 0 after screen 1 made its copy leaves no
// logical record: the ID's old logical resource stays whole, and once freed
// it is gone on every screen.
TEST_P(DrawWire, FailedCreationsLeaveNoHalfMadeResource) {
  const uint32_t pixmap = MakePixmap(24, 8, 8);
  uint32_t value = 0;
  EXPECT_EQ(Err(Req(X_CreatePixmap, 24).put32(pixmap).put32(root_).put16(4).put16(4), &value), BadIDChoice);
  EXPECT_EQ(value, pixmap);
  const uint32_t gc = MakeGC(root_, kForeground, {0x445566});
  EXPECT_EQ(Err(Req(X_CreateGC).put32(gc).put32(root_).put32(0), &value), BadIDChoice);
  EXPECT_EQ(value, gc);

  // Both still work on both screens.
  FillRect(root_, gc, {1020, 720, 8, 2});
  std::vector<uint32_t> line = Pixels(root_, {1020, 720, 8, 2});
  EXPECT_EQ(line, std::vector<uint32_t>(16, 0x445566));
  const uint32_t onPixmap = MakeGC(pixmap, kForeground, {0x778899});
  FillRect(pixmap, onPixmap, {0, 0, 8, 8});
  ASSERT_EQ(Err(Req(X_CopyArea).put32(pixmap).put32(root_).put32(gc_).put16(0).put16(0).put16(1020).put16(725)
                    .put16(8).put16(2)),
            Success);
  EXPECT_EQ(Pixels(root_, {1020, 725, 8, 2}), std::vector<uint32_t>(16, 0x778899));

  // A value that fails on the first screen run makes nothing at all.
  const uint32_t never = NewId();
  EXPECT_EQ(Err(Req(X_CreatePixmap, 7).put32(never).put32(root_).put16(4).put16(4), &value), BadValue);
  EXPECT_EQ(Err(Req(X_FreePixmap).put32(never), &value), BadPixmap);

  EXPECT_EQ(Err(Req(X_FreePixmap).put32(pixmap)), Success);
  EXPECT_EQ(Err(Req(X_FreePixmap).put32(pixmap), &value), BadPixmap);
  EXPECT_EQ(value, pixmap);
  EXPECT_EQ(Err(Req(X_FreeGC).put32(gc)), Success);
  EXPECT_EQ(Err(Req(X_FreeGC).put32(gc), &value), BadGC);
  EXPECT_EQ(Err(Req(X_PolyFillRectangle).put32(root_).put32(gc).put16(0).put16(0).put16(1).put16(1), &value), BadGC);
  // The IDs are free again.
  EXPECT_EQ(Err(Req(X_CreatePixmap, 24).put32(pixmap).put32(root_).put16(4).put16(4)), Success);
  EXPECT_EQ(Err(Req(X_CreateGC).put32(gc).put32(pixmap).put32(0)), Success);
}

// Windows over the seam (their logical records come from the window
// replacements; without them the window is screen 0's alone and this
// cannot run): drawing in window coordinates, GetImage of the window and its
// bounds, copies between windows with one set of exposures, and a window
// copied into a pixmap.
TEST_P(DrawWire, WindowsOverTheSeam) {
  auto window = [&](int x, int y, int w, int h) {
    const uint32_t id = NewId();
    EXPECT_EQ(Err(Req(X_CreateWindow, 0).put32(id).put32(root_).put16(static_cast<uint16_t>(x))
                      .put16(static_cast<uint16_t>(y)).put16(static_cast<uint16_t>(w)).put16(static_cast<uint16_t>(h))
                      .put16(0).put16(1).put32(0).put32(2 /* background pixel */).put32(0)),
              Success);
    EXPECT_EQ(Err(Req(X_MapWindow).put32(id)), Success);
    return id;
  };
  const uint32_t across = window(1000, 100, 100, 60), right = window(1500, 300, 60, 40);
  Foreground(gc_, 0);
  ASSERT_EQ(Err(Req(X_PolyFillRectangle).put32(across).put32(gc_).put16(0).put16(0).put16(100).put16(60)), Success);
  Foreground(gc_, 0xFF0000);
  FillRect(across, gc_, {10, 10, 50, 20});
  Model model({1000, 100, 100, 60});
  model.Fill({1010, 110, 50, 20}, 0xFF0000);
  ExpectRoot(model, {1000, 100, 100, 60});
  const std::vector<uint32_t> inside = Pixels(across, {0, 0, 100, 60});
  EXPECT_EQ(inside, Pixels(root_, {1000, 100, 100, 60}));
  uint8_t depth = 0;
  EXPECT_EQ(ImageBytes(across, kXY, {20, 5, 13, 30}, 1u << 23, &depth).size(), 30u * 4u);
  EXPECT_EQ(depth, 24);
  for (const Rect& r : std::vector<Rect>{{-1, 0, 5, 5}, {96, 0, 5, 5}, {0, 58, 5, 3}}) {
    EXPECT_EQ(Err(Req(X_GetImage, kZ).put32(across).put16(static_cast<uint16_t>(r.x)).put16(static_cast<uint16_t>(r.y))
                      .put16(static_cast<uint16_t>(r.w)).put16(static_cast<uint16_t>(r.h)).put32(~0u)),
              BadMatch)
        << r.x << "," << r.y;
  }

  struct Case {
    const char* what;
    uint32_t from, to;
    Rect source;
    int dx, dy;
    std::vector<Rect> exposed;  // empty: one NoExpose
  };
  const Case cases[] = {
      {"from the left part, hidden on screen 1", across, across, {20, 5, 10, 10}, 50, 35, {{50, 35, 4, 10}}},
      {"all on screen 1", across, across, {30, 0, 20, 20}, 60, 30, {}},
      {"into another window", across, right, {0, 0, 60, 40}, 0, 0, {{0, 0, 24, 40}}},
  };
  for (const Case& k : cases) {
    std::vector<Packet> events =
        EventsOf(Req(X_CopyArea).put32(k.from).put32(k.to).put32(gc_).put16(static_cast<uint16_t>(k.source.x))
                     .put16(static_cast<uint16_t>(k.source.y)).put16(static_cast<uint16_t>(k.dx))
                     .put16(static_cast<uint16_t>(k.dy)).put16(static_cast<uint16_t>(k.source.w))
                     .put16(static_cast<uint16_t>(k.source.h)));
    const size_t want = k.exposed.empty() ? 1 : k.exposed.size();
    ASSERT_EQ(events.size(), want) << k.what;
    for (size_t i = 0; i < events.size(); i++) {
      const Packet& e = events[i];
      EXPECT_EQ(e.card32(4), k.to) << k.what;
      if (k.exposed.empty()) {
        EXPECT_EQ(e.eventCode(), NoExpose) << k.what;
        continue;
      }
      EXPECT_EQ(e.eventCode(), GraphicsExpose) << k.what;
      EXPECT_EQ(e.card16(8), k.exposed[i].x) << k.what;
      EXPECT_EQ(e.card16(10), k.exposed[i].y) << k.what;
      EXPECT_EQ(e.card16(12), k.exposed[i].w) << k.what;
      EXPECT_EQ(e.card16(14), k.exposed[i].h) << k.what;
    }
  }

  // Into a pixmap: the window's picture as GetImage gives it.
  const uint32_t pixmap = MakePixmap(24, 100, 60);
  ASSERT_EQ(Err(Req(X_CopyArea).put32(across).put32(pixmap).put32(gc_).put32(0).put32(0).put16(100).put16(60)),
            Success);
  EXPECT_EQ(Pixels(pixmap, {0, 0, 100, 60}), Pixels(across, {0, 0, 100, 60}));
}

// Every replaced request's errors, with the value each names.
TEST_P(DrawWire, BadRequestsGetTheirErrors) {
  const uint32_t nothing = NewId();
  const uint32_t pixmap = MakePixmap(24, 8, 8);
  const uint32_t bitmap = MakePixmap(1, 8, 8);
  const uint32_t fresh = NewId();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int error;
    uint32_t value;
    bool checkValue;
  };
  auto rect = [&](uint8_t op, uint32_t d, uint32_t g) {
    return Req(op).put32(d).put32(g).put16(0).put16(0).put16(1).put16(1);
  };
  const Case cases[] = {
      {"pixmap on no drawable", Req(X_CreatePixmap, 24).put32(fresh).put32(nothing).put16(1).put16(1).encode(),
       BadDrawable, nothing, true},
      {"pixmap of width 0", Req(X_CreatePixmap, 24).put32(fresh).put32(root_).put16(0).put16(1).encode(), BadValue,
       0, true},
      {"pixmap short", Req(X_CreatePixmap, 24).put32(fresh).put32(root_).encode(), BadLength, 0, false},
      {"free no pixmap", Req(X_FreePixmap).put32(nothing).encode(), BadPixmap, nothing, true},
      {"free a GC as pixmap", Req(X_FreePixmap).put32(gc_).encode(), BadPixmap, gc_, true},
      {"GC on no drawable", Req(X_CreateGC).put32(fresh).put32(nothing).put32(0).encode(), BadDrawable, nothing, true},
      {"GC values short", Req(X_CreateGC).put32(fresh).put32(root_).put32(kForeground).encode(), BadLength, 0, false},
      {"GC tile not a pixmap", Req(X_CreateGC).put32(fresh).put32(root_).put32(kTile).put32(root_).encode(), BadPixmap,
       root_, true},
      {"GC stipple not a pixmap",
       Req(X_CreateGC).put32(fresh).put32(root_).put32(kForeground | kStipple).put32(1).put32(nothing).encode(),
       BadPixmap, nothing, true},
      {"GC clip mask not a pixmap", Req(X_CreateGC).put32(fresh).put32(root_).put32(kClipMask).put32(gc_).encode(),
       BadPixmap, gc_, true},
      {"GC tile of another depth", Req(X_CreateGC).put32(fresh).put32(root_).put32(kTile).put32(bitmap).encode(),
       BadMatch, 0, false},
      {"change no GC", Req(X_ChangeGC).put32(nothing).put32(0).encode(), BadGC, nothing, true},
      {"change values long", Req(X_ChangeGC).put32(gc_).put32(kForeground).put32(1).put32(2).encode(), BadLength, 0,
       false},
      {"change tile not a pixmap", Req(X_ChangeGC).put32(gc_).put32(kTile).put32(nothing).encode(), BadPixmap, nothing,
       true},
      {"change clip mask to None", Req(X_ChangeGC).put32(gc_).put32(kClipMask).put32(0).encode(), Success, 0, false},
      {"change clip mask to a pixmap of depth 24", Req(X_ChangeGC).put32(gc_).put32(kClipMask).put32(pixmap).encode(),
       BadMatch, 0, false},
      {"copy from no GC", Req(X_CopyGC).put32(nothing).put32(gc_).put32(kForeground).encode(), BadGC, nothing, true},
      {"copy to no GC", Req(X_CopyGC).put32(gc_).put32(nothing).put32(kForeground).encode(), BadGC, nothing, true},
      {"copy short", Req(X_CopyGC).put32(gc_).put32(gc_).encode(), BadLength, 0, false},
      {"dashes on no GC", Req(X_SetDashes).put32(nothing).put16(0).put16(1).put8(1).pad().encode(), BadGC, nothing,
       true},
      {"no dashes", Req(X_SetDashes).put32(gc_).put16(0).put16(0).encode(), BadValue, 0, true},
      {"dashes short", Req(X_SetDashes).put32(gc_).put16(0).put16(5).put8(1).pad().encode(), BadLength, 0, false},
      {"clip on no GC", Req(X_SetClipRectangles).put32(nothing).put32(0).encode(), BadGC, nothing, true},
      {"clip half a rectangle", Req(X_SetClipRectangles).put32(gc_).put32(0).put32(0).encode(), BadLength, 0, false},
      {"clip ordering", Req(X_SetClipRectangles, 4).put32(gc_).put32(0).encode(), BadValue, 4, true},
      {"free no GC", Req(X_FreeGC).put32(nothing).encode(), BadGC, nothing, true},
      {"free a pixmap as GC", Req(X_FreeGC).put32(pixmap).encode(), BadGC, pixmap, true},
      {"free GC long", Req(X_FreeGC).put32(gc_).put32(0).encode(), BadLength, 0, false},
      {"points on no drawable", Req(X_PolyPoint).put32(nothing).put32(gc_).encode(), BadDrawable, nothing, true},
      {"points with no GC", Req(X_PolyPoint).put32(root_).put32(nothing).encode(), BadGC, nothing, true},
      {"points short", Req(X_PolyPoint).put32(root_).encode(), BadLength, 0, false},
      {"line with no GC", Req(X_PolyLine).put32(root_).put32(nothing).put32(0).encode(), BadGC, nothing, true},
      {"half a segment", Req(X_PolySegment).put32(root_).put32(gc_).put32(0).encode(), BadLength, 0, false},
      {"half a rectangle", Req(X_PolyRectangle).put32(root_).put32(gc_).put32(0).encode(), BadLength, 0, false},
      {"rectangles on no drawable", rect(X_PolyRectangle, nothing, gc_).encode(), BadDrawable, nothing, true},
      {"two thirds of an arc", Req(X_PolyArc).put32(root_).put32(gc_).put32(0).put32(0).encode(), BadLength, 0, false},
      {"filled arcs with no GC",
       Req(X_PolyFillArc).put32(root_).put32(nothing).put32(0).put32(0).put32(0).encode(), BadGC, nothing, true},
      {"half a filled arc", Req(X_PolyFillArc).put32(root_).put32(gc_).put32(0).put16(0).pad().encode(), BadLength, 0,
       false},
      {"polygon short", Req(X_FillPoly).put32(root_).put32(gc_).encode(), BadLength, 0, false},
      {"polygon on no drawable", Req(X_FillPoly).put32(nothing).put32(gc_).put32(0).encode(), BadDrawable, nothing,
       true},
      {"filled rectangles with no GC", rect(X_PolyFillRectangle, root_, nothing).encode(), BadGC, nothing, true},
      {"half a filled rectangle", Req(X_PolyFillRectangle).put32(root_).put32(gc_).put32(0).encode(), BadLength, 0,
       false},
      {"image short", Req(X_PutImage, kZ).put32(root_).put32(gc_).put32(0).put32(0).encode(), BadLength, 0, false},
      {"image on no drawable",
       Req(X_PutImage, kZ).put32(nothing).put32(gc_).put16(1).put16(1).put32(0).put8(0).put8(24).put16(0).put32(0)
           .encode(),
       BadDrawable, nothing, true},
      {"image without its pixels",
       Req(X_PutImage, kZ).put32(root_).put32(gc_).put16(2).put16(1).put32(0).put8(0).put8(24).put16(0).put32(0)
           .encode(),
       BadLength, 0, false},
      {"image of another depth",
       Req(X_PutImage, kZ).put32(root_).put32(gc_).put16(1).put16(1).put32(0).put8(0).put8(8).put16(0).put32(0)
           .encode(),
       BadMatch, 0, false},
      {"text short", Req(X_PolyText8).put32(root_).put32(gc_).encode(), BadLength, 0, false},
      {"text with no GC", Req(X_PolyText16).put32(root_).put32(nothing).put32(0).encode(), BadGC, nothing, true},
      {"image text length", Req(X_ImageText8, 9).put32(root_).put32(gc_).put32(0).putString("abc").pad().encode(),
       BadLength, 0, false},
      {"image text 16 length", Req(X_ImageText16, 2).put32(root_).put32(gc_).put32(0).encode(), BadLength, 0, false},
      {"image text on no drawable",
       Req(X_ImageText16, 1).put32(nothing).put32(gc_).put32(0).put16(0x41).pad().encode(), BadDrawable, nothing,
       true},
      {"copy from no drawable",
       Req(X_CopyArea).put32(nothing).put32(root_).put32(gc_).put32(0).put32(0).put32(0).encode(), BadDrawable,
       nothing, true},
      {"copy to no drawable",
       Req(X_CopyArea).put32(root_).put32(nothing).put32(gc_).put32(0).put32(0).put32(0).encode(), BadDrawable,
       nothing, true},
      {"copy with no GC", Req(X_CopyArea).put32(root_).put32(root_).put32(nothing).put32(0).put32(0).put32(0).encode(),
       BadGC, nothing, true},
      {"copy long", Req(X_CopyArea).put32(root_).put32(root_).put32(gc_).put32(0).put32(0).put32(0).put32(0).encode(),
       BadLength, 0, false},
      {"copy between depths",
       Req(X_CopyArea).put32(bitmap).put32(root_).put32(gc_).put32(0).put32(0).put16(1).put16(1).encode(), BadMatch,
       0, false},
      {"copy plane 0",
       Req(X_CopyPlane).put32(root_).put32(root_).put32(gc_).put32(0).put32(0).put16(1).put16(1).put32(0).encode(),
       BadValue, 0, true},
      {"copy two planes",
       Req(X_CopyPlane).put32(root_).put32(root_).put32(gc_).put32(0).put32(0).put16(1).put16(1).put32(3).encode(),
       BadValue, 3, true},
      {"copy a plane past the depth",
       Req(X_CopyPlane).put32(root_).put32(root_).put32(gc_).put32(0).put32(0).put16(1).put16(1).put32(1u << 24)
           .encode(),
       BadValue, 1u << 24, true},
      {"copy plane with no GC",
       Req(X_CopyPlane).put32(root_).put32(root_).put32(nothing).put32(0).put32(0).put16(1).put16(1).put32(1).encode(),
       BadGC, nothing, true},
      {"copy plane short", Req(X_CopyPlane).put32(root_).put32(root_).put32(gc_).put32(0).put32(0).put32(0).encode(),
       BadLength, 0, false},
      {"get image format 0", Req(X_GetImage, 0).put32(root_).put32(0).put16(1).put16(1).put32(~0u).encode(), BadValue,
       0, true},
      {"get image format 3", Req(X_GetImage, 3).put32(root_).put32(0).put16(1).put16(1).put32(~0u).encode(), BadValue,
       3, true},
      {"get image of no drawable", Req(X_GetImage, kZ).put32(nothing).put32(0).put16(1).put16(1).put32(~0u).encode(),
       BadDrawable, nothing, true},
      {"get image left of the root",
       Req(X_GetImage, kZ).put32(root_).put16(static_cast<uint16_t>(-1)).put16(0).put16(2).put16(1).put32(~0u).encode(),
       BadMatch, 0, false},
      {"get image past the right edge",
       Req(X_GetImage, kZ).put32(root_).put16(2040).put16(0).put16(9).put16(1).put32(~0u).encode(), BadMatch, 0,
       false},
      {"get image past the bottom",
       Req(X_GetImage, kXY).put32(root_).put16(0).put16(760).put16(1).put16(9).put32(~0u).encode(), BadMatch, 0,
       false},
      {"get image of the largest size",
       Req(X_GetImage, kZ).put32(root_).put32(0).put16(0xFFFF).put16(0xFFFF).put32(~0u).encode(), BadMatch, 0, false},
      {"get image of the largest size far out",
       Req(X_GetImage, kXY).put32(root_).put16(0x7FFF).put16(0x7FFF).put16(0xFFFF).put16(0xFFFF).put32(~0u).encode(),
       BadMatch, 0, false},
      {"get image short", Req(X_GetImage, kZ).put32(root_).put32(0).put32(0).encode(), BadLength, 0, false},
  };
  for (const Case& k : cases) {
    uint32_t value = 0;
    EXPECT_EQ(ErrorOf(k.bytes, &value), k.error) << k.what;
    if (k.checkValue) {
      EXPECT_EQ(value, k.value) << k.what;
    }
  }
  // Nothing was made under the new ID, and the connection still serves.
  EXPECT_EQ(Err(Req(X_FreeGC).put32(fresh)), BadGC);
  EXPECT_EQ(Err(Req(X_FreePixmap).put32(fresh)), BadPixmap);
  EXPECT_EQ(Pixels(root_, {0, 0, 1, 1}).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, DrawWire, kBothByteOrders, ByteOrderName);

// Screens of different sizes, the second lower down: drawing moves by both
// coordinates of its origin, and what lies on no screen reads as zeros.
TEST(DrawUneven, ScreensWithAHoleBetweenThem) {
  ServerOptions options;
  options.args = {"-headless-screens", "800x600+0+0,640x480+800+200", "+xinerama"};
  ServerHarness server(options);
  ASSERT_TRUE(server.start()) << server.serverOutput();
  RawClient c;
  SetupInfo setup;
  ASSERT_TRUE(c.connectDisplay(server.display()) && c.handshake(&setup)) << c.error();
  ASSERT_EQ(setup.imageByteOrder, 0);
  const uint32_t root = setup.roots[0].root, gc = setup.ridBase + 1;
  ASSERT_EQ(c.errorOf(c.request(X_CreateGC).put32(gc).put32(root).put32(kForeground).put32(0x7F3F1F).encode()),
            Success);
  ASSERT_EQ(c.errorOf(c.request(X_PolyFillRectangle).put32(root).put32(gc).put16(700).put16(150).put16(200)
                          .put16(100).encode()),
            Success);
  const int seq = c.send(c.request(X_GetImage, kZ).put32(root).put16(690).put16(140).put16(220).put16(120)
                             .put32(~0u));
  Packet image = c.readReplyOrError(static_cast<uint16_t>(seq));
  ASSERT_TRUE(image.isReply());
  ASSERT_EQ(image.bytes.size(), 32u + 220u * 120u * 4u);
  int wrong = 0;
  for (int y = 140; y < 260; y++)
    for (int x = 690; x < 910; x++) {
      const uint8_t* p = image.bytes.data() + 32 + ((y - 140) * 220 + (x - 690)) * 4;
      const uint32_t have = (p[0] | p[1] << 8 | p[2] << 16) & 0xFFFFFFu;
      const bool drawn = x >= 700 && x < 900 && y >= 150 && y < 250;
      const bool onScreen = x < 800 || y >= 200;
      if (onScreen && drawn) wrong += have != 0x7F3F1Fu;
      if (!onScreen) wrong += have != 0;
      if (onScreen && !drawn) wrong += have == 0x7F3F1Fu;
    }
  EXPECT_EQ(wrong, 0);
  c.close();
  EXPECT_EQ(server.stop(), 0) << server.serverOutput();
}

}  // namespace
}  // namespace hwtest
