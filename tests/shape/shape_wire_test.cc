// SHAPE on the wire, from clients of either byte order: the version, every
// error rule with its bad value, each operation against a pixel oracle,
// offsets, extents and default shapes, ShapeNotify contents, bitmaps as
// shapes, root windows, and selections that outlive their window or client.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "proto/xproto.h"
#include "support/raw_wire_suite.h"
#include "support/xcb_client.h"

namespace hwtest {
namespace {

constexpr uint8_t kBounding = 0, kClip = 1;
constexpr uint8_t kNoSuchKind = 2;  // the first code past the two kinds
constexpr uint8_t kSet = 0, kUnion = 1, kIntersect = 2, kSubtract = 3, kInvert = 4;
enum Minor : uint8_t {
  QueryVersion,
  Rectangles,
  Mask,
  Combine,
  Offset,
  QueryExtents,
  SelectInput,
  InputSelected,
  GetRectangles
};

struct Rect {
  int16_t x, y;
  uint16_t w, h;
  bool operator==(const Rect&) const = default;
};

// A set of pixels: the oracle the server's region arithmetic is held to.
using Pixels = std::set<std::pair<int, int>>;

Pixels PixelsOf(const std::vector<Rect>& rects, int dx = 0, int dy = 0) {
  Pixels p;
  for (const Rect& r : rects)
    for (int y = r.y; y < r.y + r.h; y++)
      for (int x = r.x; x < r.x + r.w; x++) p.insert({x + dx, y + dy});
  return p;
}
Pixels Unite(const Pixels& a, const Pixels& b) {
  Pixels r = a;
  r.insert(b.begin(), b.end());
  return r;
}
Pixels Meet(const Pixels& a, const Pixels& b) {
  Pixels r;
  for (const auto& p : a)
    if (b.count(p)) r.insert(p);
  return r;
}
Pixels Without(const Pixels& a, const Pixels& b) {
  Pixels r;
  for (const auto& p : a)
    if (!b.count(p)) r.insert(p);
  return r;
}

class ShapeWire : public RawWireSuite {
 protected:
  ShapeWire() : RawWireSuite("SHAPE") {}

  uint32_t Window(uint32_t parent, int16_t x, int16_t y, uint16_t w, uint16_t h, uint16_t bw = 0) {
    const uint32_t id = NewId();
    Request r = c().request(X_CreateWindow, 0).put32(id).put32(parent).put16(x).put16(y).put16(w).put16(h);
    r.put16(bw).put16(InputOutput).put32(0).put32(0);
    EXPECT_EQ(ErrorOf(r), Success);
    return id;
  }

  Request Shape(Minor minor) { return c().request(ext_.major, minor); }
  Request RectanglesReq(uint8_t op, uint8_t kind, uint32_t window, const std::vector<Rect>& rects, int16_t dx = 0,
                        int16_t dy = 0, uint8_t ordering = 0) {
    Request r = Shape(Rectangles).put8(op).put8(kind).put8(ordering).put8(0).put32(window);
    r.put16(static_cast<uint16_t>(dx)).put16(static_cast<uint16_t>(dy));
    for (const Rect& rect : rects)
      r.put16(static_cast<uint16_t>(rect.x)).put16(static_cast<uint16_t>(rect.y)).put16(rect.w).put16(rect.h);
    return r;
  }
  Request WithSource(Minor minor, uint8_t op, uint8_t kind, uint8_t srcKind, uint32_t window, int16_t dx, int16_t dy,
                     uint32_t source) {
    return Shape(minor)
        .put8(op)
        .put8(kind)
        .put8(srcKind)
        .put8(0)
        .put32(window)
        .put16(static_cast<uint16_t>(dx))
        .put16(static_cast<uint16_t>(dy))
        .put32(source);
  }
  Request OffsetReq(uint8_t kind, uint32_t window, int16_t dx, int16_t dy) {
    return Shape(Offset)
        .put8(kind)
        .put8(0)
        .put16(0)
        .put32(window)
        .put16(static_cast<uint16_t>(dx))
        .put16(static_cast<uint16_t>(dy));
  }
  Request KindReq(Minor minor, uint32_t window, uint8_t kind) {
    return Shape(minor).put32(window).put8(kind).put8(0).put16(0);
  }

  std::vector<Rect> RectsOf(uint32_t window, uint8_t kind) {
    Packet p = Ask(KindReq(GetRectangles, window, kind));
    EXPECT_TRUE(p.isReply());
    EXPECT_EQ(p.data1(), YXBanded);
    const uint32_t n = p.card32(8);
    EXPECT_EQ(p.replyLength(), 2 * n);
    std::vector<Rect> rects;
    for (uint32_t i = 0; i < n; i++) {
      const size_t at = 32 + 8 * i;
      rects.push_back(Rect{static_cast<int16_t>(p.card16(at)), static_cast<int16_t>(p.card16(at + 2)), p.card16(at + 4),
                           p.card16(at + 6)});
    }
    return rects;
  }
  // Shaped flag and extents of one kind, from QueryExtents.
  std::pair<bool, Rect> ExtentsOf(uint32_t window, uint8_t kind) {
    Packet p = Ask(Shape(QueryExtents).put32(window));
    EXPECT_TRUE(p.isReply());
    const size_t at = kind == kBounding ? 12 : 20;
    return {p.card8(8 + kind) != 0, Rect{static_cast<int16_t>(p.card16(at)), static_cast<int16_t>(p.card16(at + 2)),
                                         p.card16(at + 4), p.card16(at + 6)}};
  }
  std::vector<Packet> ShapeEvents() {
    std::vector<Packet> out;
    for (const Packet& p : events_)
      if (p.eventCode() == ext_.firstEvent) out.push_back(p);
    events_.clear();
    return out;
  }
};

TEST_P(ShapeWire, QueryVersionAnswersOnePointZero) {
  Packet p = Ask(Shape(QueryVersion));
  ASSERT_TRUE(p.isReply());
  EXPECT_EQ(p.replyLength(), 0u);
  EXPECT_EQ(p.card16(8), 1);
  EXPECT_EQ(p.card16(10), 0);
}

TEST_P(ShapeWire, MalformedRequestsGetTheirErrorsAndChangeNothing) {
  const uint32_t w = Window(root_, 0, 0, 20, 20);
  const uint32_t no = setup_.ridBase | 0x1ffff0;
  const uint32_t bitmap = NewId(), deep = NewId();
  ASSERT_EQ(ErrorOf(c().request(X_CreatePixmap, 1).put32(bitmap).put32(w).put16(8).put16(8)), Success);
  ASSERT_EQ(ErrorOf(c().request(X_CreatePixmap, setup_.roots[0].rootDepth).put32(deep).put32(w).put16(8).put16(8)),
            Success);
  const std::vector<Rect> one = {{0, 0, 5, 5}};
  const std::vector<Rect> unsorted = {{0, 10, 5, 5}, {0, 0, 5, 5}};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int error;
    uint32_t value;  // checked for BadValue, BadWindow and BadPixmap
  };
  Request odd = RectanglesReq(kSet, kBounding, w, one);
  odd.put32(0);  // half a rectangle more
  const Case cases[] = {
      {"QueryVersion too long", Shape(QueryVersion).put32(0).encode(), BadLength, 0},
      {"Rectangles too short", Shape(Rectangles).put32(0).put32(w).encode(), BadLength, 0},
      {"Rectangles with half a rectangle", odd.encode(), BadLength, 0},
      {"Rectangles on no window", RectanglesReq(kSet, kBounding, no, one).encode(), BadWindow, no},
      {"Rectangles: window before kind", RectanglesReq(kSet, 3, no, one).encode(), BadWindow, no},
      {"Rectangles of kind 3", RectanglesReq(kSet, 3, w, one, 0, 0, 9).encode(), BadValue, 3},
      {"Rectangles of kind 2", RectanglesReq(kSet, kNoSuchKind, w, one, 0, 0, 9).encode(), BadValue, kNoSuchKind},
      {"Rectangles with ordering 4", RectanglesReq(kSet, kBounding, w, one, 0, 0, 4).encode(), BadValue, 4},
      {"Rectangles not in the claimed order", RectanglesReq(kSet, kBounding, w, unsorted, 0, 0, YXBanded).encode(),
       BadMatch, 0},
      {"Rectangles with operation 5", RectanglesReq(5, kBounding, w, one).encode(), BadValue, 5},
      {"Mask too long", WithSource(Mask, kSet, kBounding, 0, w, 0, 0, bitmap).put32(0).encode(), BadLength, 0},
      {"Mask on no window", WithSource(Mask, kSet, kBounding, 0, no, 0, 0, bitmap).encode(), BadWindow, no},
      {"Mask of kind 3", WithSource(Mask, kSet, 3, 0, w, 0, 0, bitmap).encode(), BadValue, 3},
      {"Mask of kind 2", WithSource(Mask, kSet, kNoSuchKind, 0, w, 0, 0, no).encode(), BadValue, kNoSuchKind},
      {"Mask from no pixmap", WithSource(Mask, kSet, kBounding, 0, w, 0, 0, no).encode(), BadPixmap, no},
      {"Mask from a deep pixmap", WithSource(Mask, kSet, kBounding, 0, w, 0, 0, deep).encode(), BadMatch, 0},
      {"Mask with operation 9", WithSource(Mask, 9, kBounding, 0, w, 0, 0, bitmap).encode(), BadValue, 9},
      {"Combine too short", Shape(Combine).put32(0).put32(w).put32(0).encode(), BadLength, 0},
      {"Combine on no window", WithSource(Combine, kSet, kBounding, 0, no, 0, 0, w).encode(), BadWindow, no},
      {"Combine into kind 3", WithSource(Combine, kSet, 3, 0, w, 0, 0, no).encode(), BadValue, 3},
      {"Combine into kind 2", WithSource(Combine, kSet, kNoSuchKind, 0, w, 0, 0, no).encode(), BadValue, kNoSuchKind},
      {"Combine from no window", WithSource(Combine, kSet, kBounding, 0, w, 0, 0, no).encode(), BadWindow, no},
      {"Combine from kind 7", WithSource(Combine, kSet, kBounding, 7, w, 0, 0, w).encode(), BadValue, 7},
      {"Combine from kind 2", WithSource(Combine, 6, kBounding, kNoSuchKind, w, 0, 0, w).encode(), BadValue,
       kNoSuchKind},
      {"Combine: source window before its kind", WithSource(Combine, kSet, kBounding, kNoSuchKind, w, 0, 0, no).encode(),
       BadWindow, no},
      {"Combine with operation 6", WithSource(Combine, 6, kBounding, kClip, w, 0, 0, w).encode(), BadValue, 6},
      {"Offset too long", OffsetReq(kBounding, w, 1, 1).put32(0).encode(), BadLength, 0},
      {"Offset on no window", OffsetReq(kBounding, no, 1, 1).encode(), BadWindow, no},
      {"Offset of kind 3", OffsetReq(3, w, 1, 1).encode(), BadValue, 3},
      {"Offset of kind 2", OffsetReq(kNoSuchKind, w, 1, 1).encode(), BadValue, kNoSuchKind},
      {"QueryExtents too short", Shape(QueryExtents).encode(), BadLength, 0},
      {"QueryExtents of no window", Shape(QueryExtents).put32(no).encode(), BadWindow, no},
      {"SelectInput on no window", KindReq(SelectInput, no, 1).encode(), BadWindow, no},
      {"SelectInput with enable 2", KindReq(SelectInput, w, 2).encode(), BadValue, 2},
      {"InputSelected of no window", Shape(InputSelected).put32(no).encode(), BadWindow, no},
      {"GetRectangles of no window", KindReq(GetRectangles, no, kBounding).encode(), BadWindow, no},
      {"GetRectangles of kind 9", KindReq(GetRectangles, w, 9).encode(), BadValue, 9},
      {"GetRectangles of kind 2", KindReq(GetRectangles, w, kNoSuchKind).encode(), BadValue, kNoSuchKind},
      {"GetRectangles: window before kind", KindReq(GetRectangles, no, kNoSuchKind).encode(), BadWindow, no},
      {"GetRectangles too long", KindReq(GetRectangles, w, kBounding).put32(0).encode(), BadLength, 0},
      {"minor opcode 9", Shape(static_cast<Minor>(9)).encode(), BadRequest, 0},
  };
  for (const Case& k : cases) {
    uint32_t value = 0;
    EXPECT_EQ(ErrorOf(k.bytes, &value), k.error) << k.name;
    if (k.error == BadValue || k.error == BadWindow || k.error == BadPixmap) {
      EXPECT_EQ(value, k.value) << k.name;
    }
  }
  EXPECT_FALSE(ExtentsOf(w, kBounding).first);
  EXPECT_FALSE(ExtentsOf(w, kClip).first);
  EXPECT_EQ(RectsOf(w, kBounding), (std::vector<Rect>{{0, 0, 20, 20}}));
  EXPECT_EQ(RectsOf(w, kClip), (std::vector<Rect>{{0, 0, 20, 20}}));
}

TEST_P(ShapeWire, UnshapedWindowsReportTheirDefaultShapes) {
  const uint32_t w = Window(root_, 5, 5, 10, 10, 2);
  EXPECT_EQ(ExtentsOf(w, kBounding), std::make_pair(false, Rect{-2, -2, 14, 14}));
  EXPECT_EQ(ExtentsOf(w, kClip), std::make_pair(false, Rect{0, 0, 10, 10}));
  EXPECT_EQ(RectsOf(w, kBounding), (std::vector<Rect>{{-2, -2, 14, 14}}));
  EXPECT_EQ(RectsOf(w, kClip), (std::vector<Rect>{{0, 0, 10, 10}}));
}

// Every operation on a shaped and on an unshaped window, in both kinds,
// against the pixel oracle; the new rectangles come moved by an offset.
TEST_P(ShapeWire, EveryOperationMatchesThePixelOracle) {
  const std::vector<Rect> start = {{0, 0, 20, 8}, {4, 6, 6, 20}, {30, 2, 5, 5}};
  const std::vector<Rect> operand = {{-2, 3, 12, 4}, {14, -1, 10, 10}, {0, 18, 40, 3}};
  const int16_t dx = 3, dy = -2;
  const uint16_t bw = 3;
  for (uint8_t kind : {kBounding, kClip}) {
    const Pixels fallback =
        kind == kClip ? PixelsOf({{0, 0, 40, 30}}) : PixelsOf({{-bw, -bw, 40 + 2 * bw, 30 + 2 * bw}});
    for (bool shaped : {true, false}) {
      const Pixels before = shaped ? PixelsOf(start) : fallback;
      const Pixels in = PixelsOf(operand, dx, dy);
      struct Case {
        uint8_t op;
        Pixels after;
      };
      const Case cases[] = {
          {kSet, in},
          {kUnion, shaped ? Unite(before, in) : fallback},
          {kIntersect, shaped ? Meet(before, in) : in},
          {kSubtract, Without(before, in)},
          {kInvert, shaped ? Without(in, before) : Pixels{}},
      };
      for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int{kind} << (shaped ? " shaped" : " unshaped") << " op "
                                        << int{k.op});
        const uint32_t w = Window(root_, 0, 0, 40, 30, bw);
        if (shaped) {
          ASSERT_EQ(ErrorOf(RectanglesReq(kSet, kind, w, start)), Success);
        }
        ASSERT_EQ(ErrorOf(RectanglesReq(k.op, kind, w, operand, dx, dy)), Success);
        const std::vector<Rect> got = RectsOf(w, kind);
        Pixels seen;
        size_t painted = 0;
        for (const Rect& r : got) {
          const Pixels p = PixelsOf({r});
          painted += p.size();
          seen.insert(p.begin(), p.end());
        }
        EXPECT_EQ(painted, seen.size()) << "rectangles overlap";
        EXPECT_EQ(seen, k.after);
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end(),
                                   [](const Rect& a, const Rect& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; }));
        EXPECT_EQ(ExtentsOf(w, kind).first, shaped || k.op != kUnion);
      }
    }
  }
}

TEST_P(ShapeWire, CombineTakesTheSourceShapeMovedOnlyByTheOffsets) {
  const uint32_t source = Window(root_, 50, 60, 30, 30, 2);
  const uint32_t w = Window(root_, 0, 0, 40, 40);
  // An unshaped source gives its default shape: its border included.
  ASSERT_EQ(ErrorOf(WithSource(Combine, kSet, kBounding, kBounding, w, 1, 1, source)), Success);
  EXPECT_EQ(RectsOf(w, kBounding), (std::vector<Rect>{{-1, -1, 34, 34}}));
  ASSERT_EQ(ErrorOf(RectanglesReq(kSet, kClip, source, {{0, 0, 4, 4}, {10, 10, 2, 2}})), Success);
  ASSERT_EQ(ErrorOf(WithSource(Combine, kUnion, kBounding, kClip, w, 40, 0, source)), Success);
  EXPECT_EQ(PixelsOf(RectsOf(w, kBounding)),
            Unite(PixelsOf({{-1, -1, 34, 34}}), PixelsOf({{0, 0, 4, 4}, {10, 10, 2, 2}}, 40, 0)));
  // A window onto itself, clip into bounding.
  ASSERT_EQ(ErrorOf(WithSource(Combine, kSet, kClip, kClip, source, 0, 5, source)), Success);
  EXPECT_EQ(RectsOf(source, kClip), (std::vector<Rect>{{0, 5, 4, 4}, {10, 15, 2, 2}}));
}

TEST_P(ShapeWire, OffsetMovesAShapeAndLeavesAnUnshapedWindowAlone) {
  const uint32_t w = Window(root_, 0, 0, 40, 40, 1);
  ASSERT_EQ(ErrorOf(RectanglesReq(kSet, kClip, w, {{2, 2, 5, 5}})), Success);
  ASSERT_EQ(ErrorOf(OffsetReq(kClip, w, 5, -3)), Success);
  EXPECT_EQ(RectsOf(w, kClip), (std::vector<Rect>{{7, -1, 5, 5}}));
  ASSERT_EQ(ErrorOf(OffsetReq(kBounding, w, 5, -3)), Success);
  EXPECT_EQ(ExtentsOf(w, kBounding), std::make_pair(false, Rect{-1, -1, 42, 42}));
  // Far off the plane: what leaves it is gone, and nothing wraps round.
  ASSERT_EQ(ErrorOf(OffsetReq(kClip, w, 32767, 32767)), Success);
  for (const Rect& r : RectsOf(w, kClip)) EXPECT_GE(r.x, 0);
}

TEST_P(ShapeWire, MaskTakesTheBitmapsSetPixels) {
  const uint32_t w = Window(root_, 0, 0, 40, 40);
  const uint32_t bitmap = NewId(), gc = NewId();
  ASSERT_EQ(ErrorOf(c().request(X_CreatePixmap, 1).put32(bitmap).put32(w).put16(16).put16(16)), Success);
  ASSERT_EQ(ErrorOf(c().request(X_CreateGC).put32(gc).put32(bitmap).put32(GCForeground).put32(0)), Success);
  ASSERT_EQ(ErrorOf(c().request(X_PolyFillRectangle).put32(bitmap).put32(gc).put16(0).put16(0).put16(16).put16(16)),
            Success);
  ASSERT_EQ(ErrorOf(c().request(X_ChangeGC).put32(gc).put32(GCForeground).put32(1)), Success);
  Request fill = c().request(X_PolyFillRectangle).put32(bitmap).put32(gc);
  fill.put16(1).put16(2).put16(3).put16(4).put16(8).put16(8).put16(4).put16(4);
  ASSERT_EQ(ErrorOf(fill), Success);
  ASSERT_EQ(ErrorOf(WithSource(Mask, kSet, kBounding, 0, w, 10, 20, bitmap)), Success);
  EXPECT_EQ(PixelsOf(RectsOf(w, kBounding)), PixelsOf({{1, 2, 3, 4}, {8, 8, 4, 4}}, 10, 20));
  // No bitmap: the shape goes.
  ASSERT_EQ(ErrorOf(WithSource(Mask, kSet, kBounding, 0, w, 0, 0, 0)), Success);
  EXPECT_FALSE(ExtentsOf(w, kBounding).first);
}

TEST_P(ShapeWire, RootWindowsStayUnshaped) {
  ASSERT_EQ(ErrorOf(RectanglesReq(kSet, kBounding, root_, {{0, 0, 5, 5}})), Success);
  ASSERT_EQ(ErrorOf(WithSource(Combine, kSet, kClip, kBounding, root_, 0, 0, root_)), Success);
  EXPECT_FALSE(ExtentsOf(root_, kBounding).first);
  EXPECT_FALSE(ExtentsOf(root_, kClip).first);
}

TEST_P(ShapeWire, ShapeNotifyTellsTheSelectingClientsEachChange) {
  const uint32_t w = Window(root_, 0, 0, 10, 10, 2);
  std::unique_ptr<RawClient> other = Connect();
  ASSERT_NE(other, nullptr);
  Packet q = AskOf(c(), Shape(InputSelected).put32(w));
  EXPECT_EQ(q.data1(), 0);
  ASSERT_EQ(ErrorOf(KindReq(SelectInput, w, 1)), Success);
  ASSERT_EQ(ErrorOf(KindReq(SelectInput, w, 1)), Success);  // twice is once
  EXPECT_EQ(AskOf(c(), Shape(InputSelected).put32(w)).data1(), 1);
  EXPECT_EQ(AskOf(*other, Shape(InputSelected).put32(w)).data1(), 0);

  struct Case {
    const char* name;
    Request request;
    uint8_t kind;
    bool shaped;
    Rect box;
  };
  const Case cases[] = {
      {"set", RectanglesReq(kSet, kClip, w, {{1, 2, 3, 4}, {6, 6, 2, 2}}, 1, 0), kClip, true, {2, 2, 7, 6}},
      {"set nothing", RectanglesReq(kSet, kBounding, w, {}), kBounding, true, {0, 0, 0, 0}},
      {"mask without a bitmap", WithSource(Mask, kSet, kBounding, 0, w, 0, 0, 0), kBounding, false, {-2, -2, 14, 14}},
      {"union into unshaped",
       RectanglesReq(kUnion, kBounding, w, {{0, 0, 50, 50}}),
       kBounding,
       false,
       {-2, -2, 14, 14}},
      {"offset", OffsetReq(kClip, w, -1, 1), kClip, true, {1, 3, 7, 6}},
  };
  for (const Case& k : cases) {
    events_.clear();
    const int seq = c().send(k.request);
    ASSERT_EQ(ErrorOf(Shape(QueryVersion).encode()), Success) << k.name;
    const std::vector<Packet> got = ShapeEvents();
    ASSERT_EQ(got.size(), 1u) << k.name;
    const Packet& e = got[0];
    EXPECT_EQ(e.data1(), k.kind) << k.name;
    EXPECT_EQ(e.sequence(), static_cast<uint16_t>(seq)) << k.name;
    EXPECT_EQ(e.card32(4), w) << k.name;
    EXPECT_EQ((Rect{static_cast<int16_t>(e.card16(8)), static_cast<int16_t>(e.card16(10)), e.card16(12), e.card16(14)}),
              k.box)
        << k.name;
    EXPECT_EQ(e.card8(20), k.shaped) << k.name;
  }
  // Removing a shape the window does not have tells nobody.
  ASSERT_EQ(ErrorOf(WithSource(Mask, kSet, kBounding, 0, w, 0, 0, 0)), Success);
  EXPECT_TRUE(ShapeEvents().empty());
  ASSERT_EQ(ErrorOf(KindReq(SelectInput, w, 0)), Success);
  EXPECT_EQ(AskOf(c(), Shape(InputSelected).put32(w)).data1(), 0);
  ASSERT_EQ(ErrorOf(RectanglesReq(kSet, kClip, w, {})), Success);
  EXPECT_TRUE(ShapeEvents().empty());
}

// Selections go with their window and with their client, in either order.
TEST_P(ShapeWire, SelectionsOutliveNeitherWindowNorClient) {
  SetupInfo otherSetup;
  std::unique_ptr<RawClient> other = Connect(&otherSetup);
  ASSERT_NE(other, nullptr);
  const uint32_t kept = Window(root_, 0, 0, 10, 10), doomed = Window(root_, 0, 0, 10, 10);
  // A window of the other client, which goes when that client does.
  const uint32_t theirs = otherSetup.ridBase;
  Request create = other->request(X_CreateWindow, 0).put32(theirs).put32(root_).put32(0).put16(5).put16(5);
  ASSERT_EQ(ErrorOn(*other, create.put16(0).put16(InputOutput).put32(0).put32(0).encode()), Success);
  for (uint32_t w : {kept, doomed, theirs}) {
    ASSERT_EQ(ErrorOf(KindReq(SelectInput, w, 1)), Success);
    ASSERT_EQ(ErrorOn(*other, KindReq(SelectInput, w, 1).encode()), Success);
  }
  ASSERT_EQ(ErrorOf(c().request(X_DestroyWindow).put32(doomed)), Success);
  other->close();
  ASSERT_TRUE(Eventually([&] { return ErrorOf(Shape(InputSelected).put32(theirs)) == BadWindow; }));
  // The window outlives the other client: shaping it still reaches this one.
  ASSERT_EQ(ErrorOf(RectanglesReq(kSet, kBounding, kept, {{0, 0, 2, 2}})), Success);
  EXPECT_EQ(ShapeEvents().size(), 1u);
  EXPECT_EQ(AskOf(c(), Shape(InputSelected).put32(kept)).data1(), 1);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, ShapeWire, kBothByteOrders, ByteOrderName);

}  // namespace
}  // namespace hwtest
