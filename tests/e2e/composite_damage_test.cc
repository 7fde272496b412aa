// DAMAGE on redirected windows: each drawing request on a window redirected
// automatically or manually is reported once, with the rectangles the same
// drawing reports on a plain window, in the window's coordinates; drawing
// straight into a pixmap (any pixmap, or a redirected window's own) is
// reported too. In the default rootless mode and in -headless.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "proto/renderproto.h"
#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

enum : uint8_t { DamageQueryVersion = 0, DamageCreate = 1 };
enum : uint8_t { CompositeQueryVersion = 0, RedirectWindow = 1, NameWindowPixmap = 6 };
constexpr uint8_t Automatic = 0, Manual = 1;
constexpr uint8_t RawRectangles = 0;

// What the drawings of the table use, made once a test.
struct Tools {
  uint32_t font = 0, pixmap = 0, solid = 0, rgb24 = 0, a8 = 0;
};

// One drawing request on a window (through the given GC and the window's
// picture, or painting its background); want is the DamageNotify text it gives ("" where only the plain
// window's report is the measure).
struct DrawingCase {
  const char* name;
  std::function<Request(RawClient&, const Tools&, uint8_t render, uint32_t window, uint32_t gc, uint32_t picture)>
      request;
  const char* want;
};

Request Poly(RawClient& c, uint8_t opcode, uint32_t drawable, uint32_t gc, std::vector<int> values,
             uint8_t data = 0) {
  Request r = c.request(opcode, data).put32(drawable).put32(gc);
  for (int v : values) r.put16(static_cast<uint16_t>(v));
  return r;
}

uint32_t Fixed(double v) { return static_cast<uint32_t>(static_cast<int32_t>(v * 65536)); }

std::vector<DrawingCase> Cases() {
  using T = const Tools&;
  return {
      {"PolyFillRectangle",
       [](RawClient& c, T, uint8_t, uint32_t w, uint32_t gc, uint32_t) {
         return Poly(c, X_PolyFillRectangle, w, gc, {5, 6, 10, 8});
       },
       "0:5,6,10,8 "},
      {"PolyPoint",
       [](RawClient& c, T, uint8_t, uint32_t w, uint32_t gc, uint32_t) {
         return Poly(c, X_PolyPoint, w, gc, {3, 4, 9, 12});
       },
       "0:3,4,7,9 "},
      {"PolyLine", [](RawClient& c, T, uint8_t, uint32_t w, uint32_t gc,
                      uint32_t) { return Poly(c, X_PolyLine, w, gc, {2, 2, 30, 12, 12, 25}); },
       ""},
      {"PolySegment", [](RawClient& c, T, uint8_t, uint32_t w, uint32_t gc,
                         uint32_t) { return Poly(c, X_PolySegment, w, gc, {1, 30, 40, 3}); },
       ""},
      {"PolyRectangle", [](RawClient& c, T, uint8_t, uint32_t w, uint32_t gc,
                           uint32_t) { return Poly(c, X_PolyRectangle, w, gc, {4, 4, 20, 12}); },
       ""},
      {"PolyArc", [](RawClient& c, T, uint8_t, uint32_t w, uint32_t gc,
                     uint32_t) { return Poly(c, X_PolyArc, w, gc, {5, 5, 30, 20, 0, 300 * 64}); },
       ""},
      {"FillPoly",
       [](RawClient& c, T, uint8_t, uint32_t w, uint32_t gc, uint32_t) {
         return c.request(X_FillPoly).put32(w).put32(gc).put8(Complex).put8(CoordModeOrigin).put16(0).put16(36)
             .put16(6).put16(50).put16(30).put16(12).put16(38);
       },
       "0:12,6,39,33 "},
      {"PolyFillArc", [](RawClient& c, T, uint8_t, uint32_t w, uint32_t gc,
                         uint32_t) { return Poly(c, X_PolyFillArc, w, gc, {10, 8, 24, 16, 0, 360 * 64}); },
       "0:10,8,24,16 "},
      {"PutImage",
       [](RawClient& c, T, uint8_t, uint32_t w, uint32_t gc, uint32_t) {
         Request r = c.request(X_PutImage, ZPixmap).put32(w).put32(gc).put16(3).put16(2).put16(7).put16(5);
         r.put8(0).put8(24).put16(0);
         for (int i = 0; i < 3 * 2; i++) r.put32(0x00ff8040);
         return r;
       },
       "0:7,5,3,2 "},
      {"CopyArea from a pixmap",
       [](RawClient& c, T t, uint8_t, uint32_t w, uint32_t gc, uint32_t) {
         return c.request(X_CopyArea).put32(t.pixmap).put32(w).put32(gc).put16(0).put16(0).put16(20).put16(22)
             .put16(12).put16(6);
       },
       "0:20,22,12,6 "},
      {"PolyText8",
       [](RawClient& c, T, uint8_t, uint32_t w, uint32_t gc, uint32_t) {
         return c.request(X_PolyText8).put32(w).put32(gc).put16(3).put16(20).put8(3).put8(0).putString("abc").pad();
       },
       ""},
      {"ImageText8",
       [](RawClient& c, T, uint8_t, uint32_t w, uint32_t gc, uint32_t) {
         return c.request(X_ImageText8, 4).put32(w).put32(gc).put16(2).put16(30).putString("Imgd").pad();
       },
       ""},
      {"ClearArea",
       [](RawClient& c, T, uint8_t, uint32_t w, uint32_t, uint32_t) {
         return c.request(X_ClearArea, 0).put32(w).put16(4).put16(5).put16(6).put16(7);
       },
       "0:4,5,6,7 "},
      {"RENDER Composite",
       [](RawClient& c, T t, uint8_t render, uint32_t, uint32_t, uint32_t picture) {
         Request r = c.request(render, X_RenderComposite).put8(PictOpOver).put8(0).put16(0).put32(t.solid);
         r.put32(0).put32(picture);
         for (int v : {0, 0, 0, 0, 7, 8, 20, 10}) r.put16(static_cast<uint16_t>(v));
         return r;
       },
       "0:7,8,20,10 "},
      {"RENDER FillRectangles",
       [](RawClient& c, T, uint8_t render, uint32_t, uint32_t, uint32_t picture) {
         Request r = c.request(render, X_RenderFillRectangles).put8(PictOpOver).put8(0).put16(0).put32(picture);
         r.put16(0x8000).put16(0x2000).put16(0xc000).put16(0x9000);
         return r.put16(30).put16(3).put16(9).put16(11);
       },
       ""},
      {"RENDER Trapezoids",
       [](RawClient& c, T t, uint8_t render, uint32_t, uint32_t, uint32_t picture) {
         Request r = c.request(render, X_RenderTrapezoids).put8(PictOpOver).put8(0).put16(0).put32(t.solid);
         r.put32(picture).put32(t.a8).put16(0).put16(0);
         for (double v : {2.5, 30.25, 3.0, 0.0, 1.0, 40.0, 30.5, 0.0, 44.0, 40.0}) r.put32(Fixed(v));
         return r;
       },
       ""},
  };
}

class CompositeDamage : public SharedServerSuite {
 protected:
  static void StartWith(const std::string& mode) {
    ServerOptions options;
    options.mode = mode;
    options.args = {"+extension", "Composite"};
    StartSharedServer(options);
  }

  void SetUp() override {
    ASSERT_TRUE(c_.connectDisplay(server_->display()));
    ASSERT_TRUE(c_.handshake(&setup_));
    root_ = setup_.roots[0].root;
    next_ = setup_.ridBase;
    damage_ = Extension("DAMAGE", &damageEvent_);
    composite_ = Extension("Composite");
    render_ = Extension("RENDER");
    ASSERT_TRUE(damage_ && composite_ && render_);
    ASSERT_TRUE(Ask(c_.request(damage_, DamageQueryVersion).put32(1).put32(1)).isReply());
    ASSERT_TRUE(Ask(c_.request(composite_, CompositeQueryVersion).put32(0).put32(4)).isReply());
    ASSERT_TRUE(Ask(c_.request(render_, X_RenderQueryVersion).put32(0).put32(11)).isReply());
    Packet formats = Ask(c_.request(render_, X_RenderQueryPictFormats));
    ASSERT_TRUE(formats.isReply());
    for (uint32_t i = 0; i < formats.card32(8); i++) {
      const size_t at = 32 + 28 * i;
      const uint8_t depth = formats.card8(at + 5);
      const uint16_t redShift = formats.card16(at + 8), alphaMask = formats.card16(at + 22);
      if (depth == 24 && redShift == 16 && alphaMask == 0) tools_.rgb24 = formats.card32(at);
      if (depth == 8 && alphaMask == 0xff) tools_.a8 = formats.card32(at);
    }
    ASSERT_TRUE(tools_.rgb24 && tools_.a8);
    tools_.font = next_++;
    const std::string name = "fixed";
    ASSERT_EQ(ErrorOf(c_.request(X_OpenFont).put32(tools_.font).put16(static_cast<uint16_t>(name.size())).put16(0)
                          .putString(name).pad()),
              Success);
    tools_.pixmap = next_++;
    ASSERT_EQ(ErrorOf(c_.request(X_CreatePixmap, 24).put32(tools_.pixmap).put32(root_).put16(16).put16(16)),
              Success);
    tools_.solid = next_++;
    ASSERT_EQ(ErrorOf(c_.request(render_, X_RenderCreateSolidFill).put32(tools_.solid).put16(0x8000).put16(0x2000)
                          .put16(0xc000).put16(0x9000)),
              Success);
  }

  uint8_t Extension(const std::string& name, uint8_t* firstEvent = nullptr) {
    Packet p = Ask(c_.request(X_QueryExtension).put16(static_cast<uint16_t>(name.size())).put16(0).putString(name)
                       .pad());
    if (!p.isReply() || p.card8(8) != 1) return 0;
    if (firstEvent) *firstEvent = p.card8(10);
    return p.card8(9);
  }
  Packet Ask(const Request& r) {
    return c_.readReplyOrError(static_cast<uint16_t>(c_.send(r)), kDefaultTimeoutMs, &events_);
  }
  // The request's error, or Success after a round trip; events on the way
  // are kept.
  int ErrorOf(const Request& r) { return c_.errorOf(r.encode(), nullptr, 1, &events_); }

  uint32_t Window(int x, int y, int w, int h, bool map = true) {
    const uint32_t id = next_++;
    Request r = c_.request(X_CreateWindow, 0).put32(id).put32(root_).put16(x).put16(y).put16(w).put16(h);
    r.put16(0).put16(InputOutput).put32(0).put32(CWBackPixel).put32(0x336699);
    EXPECT_EQ(ErrorOf(r), Success);
    if (map) {
      EXPECT_EQ(ErrorOf(c_.request(X_MapWindow).put32(id)), Success);
    }
    return id;
  }
  uint32_t Track(uint32_t drawable) {
    const uint32_t id = next_++;
    EXPECT_EQ(ErrorOf(c_.request(damage_, DamageCreate).put32(id).put32(drawable).put8(RawRectangles).put8(0)
                          .put16(0)),
              Success);
    return id;
  }
  uint32_t Gc(uint32_t drawable) {
    const uint32_t id = next_++;
    EXPECT_EQ(ErrorOf(c_.request(X_CreateGC).put32(id).put32(drawable).put32(GCForeground | GCBackground | GCFont)
                          .put32(0xffee00).put32(0x0000ff).put32(tools_.font)),
              Success);
    return id;
  }
  uint32_t Picture(uint32_t drawable) {
    const uint32_t id = next_++;
    EXPECT_EQ(ErrorOf(c_.request(render_, X_RenderCreatePicture).put32(id).put32(drawable).put32(tools_.rgb24)
                          .put32(0)),
              Success);
    return id;
  }
  // The DamageNotify events received since the last call, by drawable, as
  // "level:x,y,w,h " each with "+" for the more-to-come bit.
  std::map<uint32_t, std::string> Notifies() {
    std::map<uint32_t, std::string> by;
    for (const Packet& p : events_) {
      if (p.eventCode() != damageEvent_) continue;
      by[p.card32(4)] += std::to_string(p.data1() & 0x7f) + (p.data1() & 0x80 ? "+" : "") + ":" +
                         std::to_string(int16_t(p.card16(16))) + "," + std::to_string(int16_t(p.card16(18))) + "," +
                         std::to_string(p.card16(20)) + "," + std::to_string(p.card16(22)) + " ";
    }
    events_.clear();
    return by;
  }
  void Destroy(uint32_t window) { EXPECT_EQ(ErrorOf(c_.request(X_DestroyWindow).put32(window)), Success); }

  void ExpectEachDrawingReportedOnce();

  RawClient c_;
  SetupInfo setup_;
  uint32_t root_ = 0, next_ = 0;
  uint8_t damage_ = 0, damageEvent_ = 0, composite_ = 0, render_ = 0;
  Tools tools_;
  std::vector<Packet> events_;
};

void CompositeDamage::ExpectEachDrawingReportedOnce() {
  for (uint8_t update : {Automatic, Manual}) {
    SCOPED_TRACE(update == Automatic ? "automatic" : "manual");
    // The twin is redirected before it is mapped, so that its painting is
    // over before the trackers start.
    const uint32_t plain = Window(20, 30, 64, 48);
    const uint32_t twin = Window(150, 90, 64, 48, false);
    ASSERT_EQ(ErrorOf(c_.request(composite_, RedirectWindow).put32(twin).put8(update).put8(0).put16(0)), Success);
    ASSERT_EQ(ErrorOf(c_.request(X_MapWindow).put32(twin)), Success);
    const uint32_t gcs[2] = {Gc(plain), Gc(twin)};
    const uint32_t pictures[2] = {Picture(plain), Picture(twin)};
    Track(plain);
    Track(twin);
    Notifies();
    for (const DrawingCase& k : Cases()) {
      SCOPED_TRACE(k.name);
      for (int i = 0; i < 2; i++)
        ASSERT_EQ(ErrorOf(k.request(c_, tools_, render_, i ? twin : plain, gcs[i], pictures[i])), Success);
      std::map<uint32_t, std::string> got = Notifies();
      EXPECT_FALSE(got[plain].empty()) << "the plain window reports the drawing";
      EXPECT_EQ(got[twin], got[plain]) << "the redirected window reports it once, as the plain one does";
      if (*k.want) {
        EXPECT_EQ(got[twin], k.want);
      }
    }

    // Drawing straight into the redirected window's pixmap is drawing into
    // the window; into any other pixmap, into that pixmap.
    const uint32_t named = next_++;
    ASSERT_EQ(ErrorOf(c_.request(composite_, NameWindowPixmap).put32(twin).put32(named)), Success);
    const uint32_t other = next_++;
    ASSERT_EQ(ErrorOf(c_.request(X_CreatePixmap, 24).put32(other).put32(root_).put16(30).put16(20)), Success);
    Track(other);
    const uint32_t pixmapGc = Gc(other);
    Notifies();
    ASSERT_EQ(ErrorOf(Poly(c_, X_PolyFillRectangle, named, pixmapGc, {2, 3, 4, 5})), Success);
    ASSERT_EQ(ErrorOf(Poly(c_, X_PolyFillRectangle, other, pixmapGc, {6, 7, 8, 9})), Success);
    std::map<uint32_t, std::string> got = Notifies();
    EXPECT_EQ(got[twin], "0:2,3,4,5 ");
    EXPECT_EQ(got[other], "0:6,7,8,9 ");
    EXPECT_EQ(got[plain], "");

    EXPECT_EQ(ErrorOf(c_.request(X_FreeGC).put32(pixmapGc)), Success);
    EXPECT_EQ(ErrorOf(c_.request(X_FreePixmap).put32(other)), Success);
    EXPECT_EQ(ErrorOf(c_.request(X_FreePixmap).put32(named)), Success);
    for (int i = 0; i < 2; i++) {
      EXPECT_EQ(ErrorOf(c_.request(X_FreeGC).put32(gcs[i])), Success);
      EXPECT_EQ(ErrorOf(c_.request(render_, X_RenderFreePicture).put32(pictures[i])), Success);
    }
    Destroy(plain);
    Destroy(twin);
  }
}

// The server's default display mode: rootless.
class CompositeDamageRootless : public CompositeDamage {
 protected:
  static void SetUpTestSuite() { StartWith(""); }
};
class CompositeDamageHeadless : public CompositeDamage {
 protected:
  static void SetUpTestSuite() { StartWith("-headless"); }
};

TEST_F(CompositeDamageRootless, EachDrawingOnARedirectedWindowIsReportedOnce) { ExpectEachDrawingReportedOnce(); }
TEST_F(CompositeDamageHeadless, EachDrawingOnARedirectedWindowIsReportedOnce) { ExpectEachDrawingReportedOnce(); }

}  // namespace
}  // namespace hwtest
