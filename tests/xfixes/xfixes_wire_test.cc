// XFIXES on the wire, from clients of either byte order: the version gate,
// region arithmetic against a bitmap oracle, each request's errors, regions
// taken from and given to windows, GCs and bitmaps, save-set changes, and
// DAMAGE's Subtract with XFIXES regions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "proto/xproto.h"
#include "support/raw_wire_suite.h"

namespace hwtest {
namespace {

enum Minor : uint8_t {
  QueryVersion = 0,
  ChangeSaveSet = 1,
  SelectSelectionInput = 2,
  SelectCursorInput = 3,
  GetCursorImage = 4,
  CreateRegion = 5,
  CreateRegionFromBitmap = 6,
  CreateRegionFromWindow = 7,
  CreateRegionFromGC = 8,
  CreateRegionFromPicture = 9,
  DestroyRegion = 10,
  SetRegion = 11,
  CopyRegion = 12,
  UnionRegion = 13,
  IntersectRegion = 14,
  SubtractRegion = 15,
  InvertRegion = 16,
  TranslateRegion = 17,
  RegionExtents = 18,
  FetchRegion = 19,
  SetGCClipRegion = 20,
  SetWindowShapeRegion = 21,
  SetPictureClipRegion = 22,
  SetCursorName = 23,
  GetCursorName = 24,
  GetCursorImageAndName = 25,
  ChangeCursor = 26,
  ChangeCursorByName = 27,
  ExpandRegion = 28,
};

struct Rect {
  int x, y, w, h;
  bool operator==(const Rect&) const = default;
};

std::string Show(const std::vector<Rect>& rects) {
  std::string s;
  for (const Rect& r : rects)
    s += std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.w) + "," + std::to_string(r.h) + " ";
  return s;
}

// The oracle: a bitmap over a window of the plane, each region operation
// done pixel by pixel.
class Bitmap {
 public:
  static constexpr int kOrigin = -64, kSize = 256;

  Bitmap() : bits_(kSize * kSize, 0) {}
  static Bitmap Of(const std::vector<Rect>& rects) {
    Bitmap b;
    for (const Rect& r : rects) b.Fill(r, 1);
    return b;
  }
  void Fill(const Rect& r, uint8_t v) {
    for (int y = r.y; y < r.y + r.h; y++)
      for (int x = r.x; x < r.x + r.w; x++) At(x, y) = v;
  }
  uint8_t Get(int x, int y) const {
    return Inside(x, y) ? bits_[(y - kOrigin) * kSize + (x - kOrigin)] : 0;
  }
  template <typename Op>
  static Bitmap Combine(const Bitmap& a, const Bitmap& b, Op op) {
    Bitmap r;
    for (size_t i = 0; i < r.bits_.size(); i++) r.bits_[i] = op(a.bits_[i], b.bits_[i]) ? 1 : 0;
    return r;
  }
  Bitmap Moved(int dx, int dy) const {
    Bitmap r;
    ForEach([&](int x, int y) { r.At(x + dx, y + dy) = 1; });
    return r;
  }
  // Every set pixel grown into a (left + right + 1) by (top + bottom + 1)
  // block: the union of the grown rectangles of any partition.
  Bitmap Grown(int left, int right, int top, int bottom) const {
    Bitmap r;
    ForEach([&](int x, int y) { r.Fill(Rect{x - left, y - top, left + right + 1, top + bottom + 1}, 1); });
    return r;
  }
  Rect Extents() const {
    int x1 = kSize, y1 = kSize, x2 = -kSize, y2 = -kSize;
    ForEach([&](int x, int y) {
      x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x + 1), y2 = std::max(y2, y + 1);
    });
    return x2 < x1 ? Rect{0, 0, 0, 0} : Rect{x1, y1, x2 - x1, y2 - y1};
  }
  bool Empty() const { return std::find(bits_.begin(), bits_.end(), 1) == bits_.end(); }
  bool operator==(const Bitmap&) const = default;

 private:
  static bool Inside(int x, int y) {
    return x >= kOrigin && y >= kOrigin && x < kOrigin + kSize && y < kOrigin + kSize;
  }
  uint8_t& At(int x, int y) {
    static uint8_t outside;
    EXPECT_TRUE(Inside(x, y)) << x << "," << y << " lies outside the oracle";
    return Inside(x, y) ? bits_[(y - kOrigin) * kSize + (x - kOrigin)] : outside;
  }
  template <typename F>
  void ForEach(F f) const {
    for (int y = kOrigin; y < kOrigin + kSize; y++)
      for (int x = kOrigin; x < kOrigin + kSize; x++)
        if (Get(x, y)) f(x, y);
  }
  std::vector<uint8_t> bits_;
};

// A FetchRegion answer.
struct Fetched {
  Rect extents;
  std::vector<Rect> rects;
};

class XFixesWire : public RawWireSuite {
 protected:
  XFixesWire() : RawWireSuite("XFIXES") {}

  Request X(Minor minor) { return c().request(ext_.major, minor); }
  Packet Version(uint32_t major, uint32_t minor) { return Ask(X(QueryVersion).put32(major).put32(minor)); }
  void Agree() { ASSERT_TRUE(Version(3, 0).isReply()); }

  uint32_t Window(uint32_t parent, int x, int y, int w, int h, int bw = 0) {
    const uint32_t id = NewId();
    Request r = c().request(X_CreateWindow, 0).put32(id).put32(parent).put16(x).put16(y).put16(w).put16(h);
    r.put16(bw).put16(InputOutput).put32(0).put32(0);
    EXPECT_EQ(ErrorOf(r), Success);
    return id;
  }
  uint32_t Gc(uint32_t drawable) {
    const uint32_t id = NewId();
    EXPECT_EQ(ErrorOf(c().request(X_CreateGC).put32(id).put32(drawable).put32(0)), Success);
    return id;
  }

  static Request& PutRects(Request& r, const std::vector<Rect>& rects) {
    for (const Rect& rc : rects) r.put16(rc.x).put16(rc.y).put16(rc.w).put16(rc.h);
    return r;
  }
  uint32_t Region(const std::vector<Rect>& rects) {
    const uint32_t id = NewId();
    Request r = X(CreateRegion).put32(id);
    EXPECT_EQ(ErrorOf(PutRects(r, rects)), Success);
    return id;
  }
  Fetched Fetch(uint32_t region) {
    Packet p = Ask(X(FetchRegion).put32(region));
    EXPECT_TRUE(p.isReply()) << "error " << int(p.errorCode());
    Fetched f;
    auto s16 = [&](size_t at) { return static_cast<int>(static_cast<int16_t>(p.card16(at))); };
    f.extents = Rect{s16(8), s16(10), p.card16(12), p.card16(14)};
    const uint32_t n = p.replyLength() / 2;
    for (uint32_t i = 0; i < n; i++) {
      const size_t at = 32 + 8 * i;
      f.rects.push_back(Rect{s16(at), s16(at + 2), p.card16(at + 4), p.card16(at + 6)});
    }
    return f;
  }
  // The region as the oracle's bitmap, after checking that its rectangles
  // are y-x banded, disjoint and bounded by its extents.
  Bitmap Read(uint32_t region) {
    const Fetched f = Fetch(region);
    for (size_t i = 1; i < f.rects.size(); i++) {
      const Rect& a = f.rects[i - 1];
      const Rect& b = f.rects[i];
      const bool sameBand = a.y == b.y && a.h == b.h;
      EXPECT_TRUE(sameBand ? a.x + a.w < b.x : a.y + a.h <= b.y) << "not banded: " << Show(f.rects);
    }
    Bitmap b = Bitmap::Of(f.rects);
    if (f.rects.empty())
      EXPECT_TRUE(f.extents.w == 0 && f.extents.h == 0) << "extents of nothing";
    else
      EXPECT_EQ(f.extents, b.Extents()) << Show(f.rects);
    return b;
  }
};

TEST_P(XFixesWire, RequestsWaitForTheAgreedVersion) {
  const uint32_t region = NewId();
  EXPECT_EQ(ErrorOf(X(CreateRegion).put32(region)), BadRequest) << "nothing agreed yet";
  const struct {
    uint32_t major, minor, wantMajor, wantMinor;
  } versions[] = {{4, 1, 3, 0}, {2, 9, 2, 9}};
  for (const auto& v : versions) {
    Packet p = Version(v.major, v.minor);
    ASSERT_TRUE(p.isReply());
    EXPECT_EQ(p.card32(8), v.wantMajor);
    EXPECT_EQ(p.card32(12), v.wantMinor);
  }
  // Now at 2.9: regions yes, ExpandRegion (version 3) no.
  ASSERT_EQ(ErrorOf(X(CreateRegion).put32(region)), Success);
  EXPECT_EQ(ErrorOf(X(ExpandRegion).put32(region).put32(region).put32(0).put32(0)), BadRequest);
  EXPECT_EQ(ErrorOf(X(ChangeCursorByName).put32(0).put16(0).put16(0)), BadCursor) << "version 2";
  Agree();
  EXPECT_EQ(ErrorOf(X(ExpandRegion).put32(region).put32(region).put32(0).put32(0)), Success);
  EXPECT_EQ(ErrorOf(X(QueryVersion).put32(3)), BadLength);
}

// Random rectangles, every operation, each result read back and compared
// with the oracle's pixels.
TEST_P(XFixesWire, RegionArithmeticMatchesABitmap) {
  Agree();
  std::mt19937 random(27);
  auto rects = [&](int count) {
    std::vector<Rect> out;
    for (int i = 0; i < count; i++)
      out.push_back(Rect{int(random() % 60) - 20, int(random() % 60) - 20, int(random() % 30), int(random() % 30)});
    return out;
  };
  for (int round = 0; round < 12; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::vector<Rect> ra = rects(1 + round % 6), rb = rects(1 + round % 4);
    const Bitmap a = Bitmap::Of(ra), b = Bitmap::Of(rb);
    const uint32_t ia = Region(ra), ib = Region(rb), out = Region({});
    EXPECT_EQ(Read(ia), a) << Show(ra);

    const struct {
      Minor op;
      Bitmap want;
    } combos[] = {
        {UnionRegion, Bitmap::Combine(a, b, [](int p, int q) { return p || q; })},
        {IntersectRegion, Bitmap::Combine(a, b, [](int p, int q) { return p && q; })},
        {SubtractRegion, Bitmap::Combine(a, b, [](int p, int q) { return p && !q; })},
    };
    for (const auto& k : combos) {
      ASSERT_EQ(ErrorOf(X(k.op).put32(ia).put32(ib).put32(out)), Success);
      EXPECT_EQ(Read(out), k.want) << int(k.op);
    }

    const Rect bounds{int(random() % 20) - 30, int(random() % 20) - 30, 60, 70};
    ASSERT_EQ(ErrorOf(X(InvertRegion).put32(ia).put16(bounds.x).put16(bounds.y).put16(bounds.w).put16(bounds.h).put32(out)),
              Success);
    EXPECT_EQ(Read(out), Bitmap::Combine(Bitmap::Of({bounds}), a, [](int p, int q) { return p && !q; }));

    const int margin[4] = {int(random() % 5), int(random() % 5), int(random() % 5), int(random() % 5)};
    ASSERT_EQ(ErrorOf(X(ExpandRegion).put32(ia).put32(out).put16(margin[0]).put16(margin[1]).put16(margin[2]).put16(margin[3])),
              Success);
    EXPECT_EQ(Read(out), a.Grown(margin[0], margin[1], margin[2], margin[3]));

    ASSERT_EQ(ErrorOf(X(CopyRegion).put32(ib).put32(out)), Success);
    EXPECT_EQ(Read(out), b);
    ASSERT_EQ(ErrorOf(X(UnionRegion).put32(out).put32(ia).put32(out)), Success) << "in place";
    EXPECT_EQ(Read(out), combos[0].want);
    ASSERT_EQ(ErrorOf(X(CopyRegion).put32(ib).put32(out)), Success);
    ASSERT_EQ(ErrorOf(X(TranslateRegion).put32(out).put16(-7).put16(11)), Success);
    EXPECT_EQ(Read(out), b.Moved(-7, 11));

    ASSERT_EQ(ErrorOf(X(RegionExtents).put32(ia).put32(out)), Success);
    EXPECT_EQ(Read(out), a.Empty() ? Bitmap() : Bitmap::Of({a.Extents()}));

    Request set = X(SetRegion).put32(out);
    ASSERT_EQ(ErrorOf(PutRects(set, ra)), Success);
    EXPECT_EQ(Read(out), a);

    for (uint32_t id : {ia, ib, out}) EXPECT_EQ(ErrorOf(X(DestroyRegion).put32(id)), Success);
  }
}

// Single cases whose answer is known exactly.
TEST_P(XFixesWire, EdgesOfTheRegionRequests) {
  Agree();
  // No rectangles: empty, fetched as no rectangles at all.
  const uint32_t empty = Region({});
  Packet p = Ask(X(FetchRegion).put32(empty));
  ASSERT_TRUE(p.isReply());
  EXPECT_EQ(p.replyLength(), 0u);
  // Unordered overlapping rectangles: their union.
  const uint32_t two = Region({{10, 10, 5, 5}, {0, 0, 12, 12}});
  EXPECT_EQ(Show(Fetch(two).rects), "0,0,12,10 0,10,15,2 10,12,5,3 ");
  const uint32_t one = Region({{3, 4, 5, 6}});
  EXPECT_EQ(Show(Fetch(one).rects), "3,4,5,6 ");

  // The right edge of the bounds stops at the plane's edge.
  const uint32_t out = Region({});
  ASSERT_EQ(ErrorOf(X(InvertRegion).put32(empty).put16(32000).put16(0).put16(2000).put16(10).put32(out)), Success);
  EXPECT_EQ(Show(Fetch(out).rects), "32000,0,767,10 ");

  // Source and destination the same region: its bounding box.
  ASSERT_EQ(ErrorOf(X(RegionExtents).put32(two).put32(two)), Success);
  EXPECT_EQ(Show(Fetch(two).rects), "0,0,15,15 ");

  // Expanding nothing leaves the destination as it was.
  ASSERT_EQ(ErrorOf(X(ExpandRegion).put32(empty).put32(one).put16(2).put16(2).put16(2).put16(2)), Success);
  EXPECT_EQ(Show(Fetch(one).rects), "3,4,5,6 ");
  // Near the plane's edges a grown rectangle stops there rather than
  // wrapping round to the other side.
  const struct {
    Rect source;
    int left, right, top, bottom;
    const char* want;
  } expands[] = {
      {{-32760, -32760, 10, 10}, 100, 0, 100, 0, "-32768,-32768,18,18 "},
      {{32750, 32750, 10, 10}, 0, 100, 0, 100, "32750,32750,17,17 "},
      {{0, 0, 1, 1}, 40000, 40000, 0, 0, "-32768,0,65535,1 "},
  };
  for (const auto& k : expands) {
    const uint32_t source = Region({k.source});
    ASSERT_EQ(ErrorOf(X(ExpandRegion).put32(source).put32(out).put16(k.left).put16(k.right).put16(k.top).put16(k.bottom)),
              Success);
    EXPECT_EQ(Show(Fetch(out).rects), k.want) << Show({k.source});
  }
}

TEST_P(XFixesWire, EachRequestReportsItsErrors) {
  Agree();
  const uint32_t region = Region({{0, 0, 4, 4}});
  const uint32_t window = Window(root_, 0, 0, 10, 10);
  const uint32_t gc = Gc(window);
  const uint32_t pixmap = NewId();
  ASSERT_EQ(ErrorOf(c().request(X_CreatePixmap, setup_.roots[0].rootDepth).put32(pixmap).put32(window).put16(4).put16(4)),
            Success);
  const uint32_t fresh = NewId(), missing = NewId() | 0x77;
  const uint32_t font = NewId(), cursor = NewId();
  ASSERT_EQ(ErrorOf(c().request(X_OpenFont).put32(font).put16(6).put16(0).putString("cursor").pad()), Success);
  Request glyphCursor = c().request(X_CreateGlyphCursor).put32(cursor).put32(font).put32(font).put16(68).put16(69);
  ASSERT_EQ(ErrorOf(glyphCursor.put16(0).put16(0).put16(0).put16(0xffff).put16(0xffff).put16(0xffff)), Success);
  const int badRegion = ext_.firstError;
  const struct {
    const char* what;
    Request request;
    int error;
    uint32_t value;  // checked when not 0
  } cases[] = {
      {"odd rectangle list", X(CreateRegion).put32(fresh).put32(0), BadLength, 0},
      {"taken ID", X(CreateRegion).put32(region), BadIDChoice, region},
      {"no pixmap", X(CreateRegionFromBitmap).put32(fresh).put32(missing), BadPixmap, missing},
      {"deep pixmap", X(CreateRegionFromBitmap).put32(fresh).put32(pixmap), BadMatch, 0},
      {"no window", X(CreateRegionFromWindow).put32(fresh).put32(missing).put8(0).put8(0).put16(0), BadWindow, missing},
      {"kind 2", X(CreateRegionFromWindow).put32(fresh).put32(window).put8(2).put8(0).put16(0), BadValue, 2},
      {"no GC", X(CreateRegionFromGC).put32(fresh).put32(missing), BadGC, missing},
      {"unclipped GC", X(CreateRegionFromGC).put32(fresh).put32(gc), BadImplementation, 0},
      {"no region", X(DestroyRegion).put32(missing), badRegion, missing},
      {"odd list", X(SetRegion).put32(region).put32(0), BadLength, 0},
      {"short copy", X(CopyRegion).put32(region), BadLength, 0},
      {"no destination", X(CopyRegion).put32(region).put32(missing), badRegion, missing},
      {"no second source", X(UnionRegion).put32(region).put32(missing).put32(region), badRegion, missing},
      {"no source", X(InvertRegion).put32(missing).put32(0).put32(0).put32(region), badRegion, missing},
      {"no region to move", X(TranslateRegion).put32(missing).put32(0), badRegion, missing},
      {"nothing to fetch", X(FetchRegion).put32(missing), badRegion, missing},
      {"long fetch", X(FetchRegion).put32(region).put32(0), BadLength, 0},
      {"no GC to clip", X(SetGCClipRegion).put32(missing).put32(region).put32(0), BadGC, missing},
      {"no clip region", X(SetGCClipRegion).put32(gc).put32(missing).put32(0), badRegion, missing},
      {"no window to shape", X(SetWindowShapeRegion).put32(missing).put32(0).put32(0).put32(0), BadWindow, missing},
      {"shape kind 2", X(SetWindowShapeRegion).put32(window).put8(2).put8(0).put16(0).put32(0).put32(0), BadValue, 2},
      {"no expand source", X(ExpandRegion).put32(missing).put32(region).put32(0).put32(0), badRegion, missing},
      {"own window saved", X(ChangeSaveSet).put8(0).put8(0).put8(0).put8(0).put32(window), BadMatch, 0},
      {"selection mask 8", X(SelectSelectionInput).put32(window).put32(1).put32(8), BadValue, 8},
      {"every selection event", X(SelectSelectionInput).put32(window).put32(1).put32(7), Success, 0},
      {"no window for selections", X(SelectSelectionInput).put32(missing).put32(1).put32(1), BadWindow, missing},
      {"cursor mask 2", X(SelectCursorInput).put32(window).put32(2), BadValue, 2},
      {"cursor events", X(SelectCursorInput).put32(window).put32(1), Success, 0},
      {"cursor image", X(GetCursorImage), Success, 0},
      {"long cursor image", X(GetCursorImage).put32(0), BadLength, 0},
      {"cursor name", X(GetCursorName).put32(cursor), Success, 0},
      {"name of no cursor to read", X(GetCursorName).put32(missing), BadCursor, missing},
      {"cursor image and name", X(GetCursorImageAndName), Success, 0},
      {"name of no cursor", X(SetCursorName).put32(missing).put16(4).put16(0).putString("left"), BadCursor, missing},
      {"name too long", X(SetCursorName).put32(cursor).put16(5).put16(0).putString("left"), BadLength, 0},
      {"named cursor", X(SetCursorName).put32(cursor).put16(4).put16(0).putString("left"), Success, 0},
      {"no cursor to change", X(ChangeCursor).put32(cursor).put32(missing), BadCursor, missing},
      {"cursor changed", X(ChangeCursor).put32(cursor).put32(cursor), Success, 0},
      {"no cursor of that name", X(ChangeCursorByName).put32(missing).put16(1).put16(0).putString("x").pad(), BadCursor,
       missing},
      {"no source cursor", X(ChangeCursor).put32(missing).put32(cursor), BadCursor, missing},
      {"a name no atom has", X(ChangeCursorByName).put32(cursor).put16(9).put16(0).putString("no-such-n").pad(), Success,
       0},
  };
  for (const auto& k : cases) {
    uint32_t value = 0;
    EXPECT_EQ(ErrorOf(k.request, &value), k.error) << k.what;
    if (k.value) { EXPECT_EQ(value, k.value) << k.what; }
  }
  EXPECT_EQ(ErrorOf(c().request(X_DestroyWindow).put32(window)), Success);
}

// Regions from window shapes, bitmaps and GC clips, and regions given to
// them.
TEST_P(XFixesWire, RegionsComeFromAndGoToWindowsBitmapsAndGCs) {
  Agree();
  const uint32_t window = Window(root_, 20, 20, 10, 10, 2);
  const uint32_t bounding = NewId(), clip = NewId();
  ASSERT_EQ(ErrorOf(X(CreateRegionFromWindow).put32(bounding).put32(window).put8(0).put8(0).put16(0)), Success);
  ASSERT_EQ(ErrorOf(X(CreateRegionFromWindow).put32(clip).put32(window).put8(1).put8(0).put16(0)), Success);
  EXPECT_EQ(Show(Fetch(bounding).rects), "-2,-2,14,14 ");
  EXPECT_EQ(Show(Fetch(clip).rects), "0,0,10,10 ");

  // A shape set from a region, moved by the offsets, is read back, and
  // SHAPE tells the clients that asked.
  const ExtensionCodes shapeExt = Extension("SHAPE");
  ASSERT_TRUE(shapeExt.present());
  ASSERT_EQ(ErrorOf(c().request(shapeExt.major, 6).put32(window).put8(1).put8(0).put16(0)), Success);
  events_.clear();
  const uint32_t shape = Region({{0, 0, 4, 4}, {6, 6, 4, 4}});
  ASSERT_EQ(ErrorOf(X(SetWindowShapeRegion).put32(window).put8(0).put8(0).put16(0).put16(1).put16(2).put32(shape)),
            Success);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].eventCode(), shapeExt.firstEvent);
  EXPECT_EQ(events_[0].data1(), 0) << "bounding";
  EXPECT_EQ(events_[0].card32(4), window);
  EXPECT_EQ(Show({{int16_t(events_[0].card16(8)), int16_t(events_[0].card16(10)), events_[0].card16(12),
                   events_[0].card16(14)}}),
            "1,2,10,10 ");
  EXPECT_EQ(events_[0].card8(20), 1) << "shaped";
  const uint32_t back = NewId();
  ASSERT_EQ(ErrorOf(X(CreateRegionFromWindow).put32(back).put32(window).put8(0).put8(0).put16(0)), Success);
  EXPECT_EQ(Show(Fetch(back).rects), "1,2,4,4 7,8,4,4 ");
  // None: the default shape again. The root keeps its rectangle.
  ASSERT_EQ(ErrorOf(X(SetWindowShapeRegion).put32(window).put8(0).put8(0).put16(0).put32(0).put32(0)), Success);
  ASSERT_EQ(ErrorOf(X(CreateRegionFromWindow).put32(NewId()).put32(window).put8(0).put8(0).put16(0)), Success);
  ASSERT_EQ(ErrorOf(X(SetWindowShapeRegion).put32(root_).put8(0).put8(0).put16(0).put32(0).put32(shape)), Success);
  const uint32_t rootShape = NewId();
  ASSERT_EQ(ErrorOf(X(CreateRegionFromWindow).put32(rootShape).put32(root_).put8(0).put8(0).put16(0)), Success);
  EXPECT_EQ(Show(Fetch(rootShape).rects),
            "0,0," + std::to_string(setup_.roots[0].width) + "," + std::to_string(setup_.roots[0].height) + " ");

  // A bitmap's set pixels.
  const uint32_t bitmap = NewId();
  ASSERT_EQ(ErrorOf(c().request(X_CreatePixmap, 1).put32(bitmap).put32(window).put16(16).put16(16)), Success);
  const uint32_t bitGc = Gc(bitmap);
  auto fill = [&](uint32_t pixel, const std::vector<Rect>& rects) {
    ASSERT_EQ(ErrorOf(c().request(X_ChangeGC).put32(bitGc).put32(GCForeground).put32(pixel)), Success);
    Request r = c().request(X_PolyFillRectangle).put32(bitmap).put32(bitGc);
    ASSERT_EQ(ErrorOf(PutRects(r, rects)), Success);
  };
  fill(0, {{0, 0, 16, 16}});
  fill(1, {{2, 3, 5, 4}, {9, 9, 3, 3}});
  const uint32_t fromBitmap = NewId();
  ASSERT_EQ(ErrorOf(X(CreateRegionFromBitmap).put32(fromBitmap).put32(bitmap)), Success);
  EXPECT_EQ(Show(Fetch(fromBitmap).rects), "2,3,5,4 9,9,3,3 ");

  // A GC clip is a copy: later changes to the region do not reach it.
  const uint32_t gc = Gc(window);
  ASSERT_EQ(ErrorOf(X(SetGCClipRegion).put32(gc).put32(shape).put16(5).put16(5)), Success);
  ASSERT_EQ(ErrorOf(X(TranslateRegion).put32(shape).put16(100).put16(100)), Success);
  const uint32_t fromGc = NewId();
  ASSERT_EQ(ErrorOf(X(CreateRegionFromGC).put32(fromGc).put32(gc)), Success);
  EXPECT_EQ(Show(Fetch(fromGc).rects), "0,0,4,4 6,6,4,4 ");
  ASSERT_EQ(ErrorOf(X(SetGCClipRegion).put32(gc).put32(0).put32(0)), Success);
  EXPECT_EQ(ErrorOf(X(CreateRegionFromGC).put32(NewId()).put32(gc)), BadImplementation) << "clip removed";

  // Drawing through a region clip lands inside it, moved by the origin.
  fill(0, {{0, 0, 16, 16}});
  const uint32_t bitClip = Region({{0, 0, 4, 4}, {-3, 8, 4, 2}});
  ASSERT_EQ(ErrorOf(X(SetGCClipRegion).put32(bitGc).put32(bitClip).put16(2).put16(3)), Success);
  fill(1, {{0, 0, 16, 16}});
  const uint32_t drawn = NewId();
  ASSERT_EQ(ErrorOf(X(CreateRegionFromBitmap).put32(drawn).put32(bitmap)), Success);
  EXPECT_EQ(Show(Fetch(drawn).rects), "2,3,4,4 0,11,3,2 ");
  EXPECT_EQ(ErrorOf(c().request(X_DestroyWindow).put32(window)), Success);
}

// A picture's clip is a region too, copied both ways.
TEST_P(XFixesWire, PictureClipsAreRegions) {
  Agree();
  const ExtensionCodes render = Extension("RENDER");
  ASSERT_TRUE(render.present());
  const uint8_t renderMajor = render.major;
  const int badPicture = render.firstError + 1;
  Packet formats = Ask(c().request(renderMajor, 1));
  ASSERT_TRUE(formats.isReply());
  uint32_t format = 0;
  for (uint32_t i = 0; i < formats.card32(8) && !format; i++)
    if (formats.card8(32 + 28 * i + 5) == setup_.roots[0].rootDepth) format = formats.card32(32 + 28 * i);
  ASSERT_NE(format, 0u);
  const uint32_t window = Window(root_, 0, 0, 20, 20);
  const uint32_t picture = NewId(), missing = NewId() | 0x55;
  ASSERT_EQ(ErrorOf(c().request(renderMajor, 4).put32(picture).put32(window).put32(format).put32(0)), Success);

  uint32_t value = 0;
  EXPECT_EQ(ErrorOf(X(CreateRegionFromPicture).put32(NewId()).put32(picture)), BadImplementation) << "no clip";
  EXPECT_EQ(ErrorOf(X(CreateRegionFromPicture).put32(NewId()).put32(missing), &value), badPicture);
  EXPECT_EQ(value, missing);
  const uint32_t clip = Region({{1, 1, 5, 5}, {8, 2, 3, 3}});
  EXPECT_EQ(ErrorOf(X(SetPictureClipRegion).put32(missing).put32(clip).put32(0)), badPicture);
  EXPECT_EQ(ErrorOf(X(SetPictureClipRegion).put32(picture).put32(missing).put32(0), &value), ext_.firstError);
  EXPECT_EQ(value, missing);
  ASSERT_EQ(ErrorOf(X(SetPictureClipRegion).put32(picture).put32(clip).put16(3).put16(4)), Success);
  ASSERT_EQ(ErrorOf(X(TranslateRegion).put32(clip).put16(50).put16(50)), Success);
  const uint32_t back = NewId();
  ASSERT_EQ(ErrorOf(X(CreateRegionFromPicture).put32(back).put32(picture)), Success);
  EXPECT_EQ(Show(Fetch(back).rects), "1,1,5,1 1,2,5,3 8,2,3,3 1,5,5,1 ");
  ASSERT_EQ(ErrorOf(X(SetPictureClipRegion).put32(picture).put32(0).put32(0)), Success);
  EXPECT_EQ(ErrorOf(X(CreateRegionFromPicture).put32(NewId()).put32(picture)), BadImplementation) << "clip removed";
  EXPECT_EQ(ErrorOf(c().request(X_DestroyWindow).put32(window)), Success);
}

// A window the client saved goes to the root and stays unmapped when the
// client leaves, as it asked.
TEST_P(XFixesWire, SavedWindowGoesToTheRootUnmapped) {
  Agree();
  SetupInfo otherSetup;
  std::unique_ptr<RawClient> embedder = Connect(&otherSetup);
  ASSERT_NE(embedder, nullptr);
  const uint32_t frame = otherSetup.ridBase + 1;
  Request create = embedder->request(X_CreateWindow, 0).put32(frame).put32(root_).put32(0).put16(50).put16(50);
  create.put16(0).put16(InputOutput).put32(0).put32(0);
  ASSERT_EQ(ErrorOn(*embedder, create.encode()), Success);
  const uint32_t window = Window(root_, 0, 0, 10, 10);
  ASSERT_EQ(ErrorOn(*embedder, embedder->request(X_ReparentWindow).put32(window).put32(frame).put32(0).encode()),
            Success);
  ASSERT_EQ(ErrorOn(*embedder, embedder->request(X_MapWindow).put32(window).encode()), Success);
  Request agree = embedder->request(ext_.major, QueryVersion).put32(3).put32(0);
  ASSERT_EQ(ErrorOn(*embedder, agree.encode()), Success);
  Request bad = embedder->request(ext_.major, ChangeSaveSet).put8(0).put8(1).put8(2).put8(0).put32(window);
  uint32_t value = 0;
  EXPECT_EQ(ErrorOn(*embedder, bad.encode(), &value), BadValue);
  EXPECT_EQ(value, 2u);
  Request save = embedder->request(ext_.major, ChangeSaveSet).put8(0).put8(1).put8(1).put8(0).put32(window);
  ASSERT_EQ(ErrorOn(*embedder, save.encode()), Success);
  embedder.reset();

  // The embedder's frame went with it; the window did not.
  int frameGone = Success;
  for (int tries = 0; tries < 1000 && frameGone != BadDrawable; tries++)
    frameGone = ErrorOf(c().request(X_GetGeometry).put32(frame));
  ASSERT_EQ(frameGone, BadDrawable);
  Packet tree = Ask(c().request(X_QueryTree).put32(window));
  ASSERT_TRUE(tree.isReply());
  EXPECT_EQ(tree.card32(12), root_) << "parent";
  Packet attributes = Ask(c().request(X_GetWindowAttributes).put32(window));
  ASSERT_TRUE(attributes.isReply());
  EXPECT_EQ(attributes.card8(26), IsUnmapped);
  EXPECT_EQ(ErrorOf(c().request(X_DestroyWindow).put32(window)), Success);
}

// DAMAGE's Subtract takes XFIXES regions: the repaired part comes out in
// `parts`, and the rest stays damaged.
TEST_P(XFixesWire, DamageSubtractRepairsThroughRegions) {
  Agree();
  const ExtensionCodes damageExt = Extension("DAMAGE");
  ASSERT_TRUE(damageExt.present());
  const uint8_t damageMajor = damageExt.major;
  auto damage = [&](uint8_t minor) { return c().request(damageMajor, minor); };
  ASSERT_TRUE(Ask(damage(0).put32(1).put32(1)).isReply());
  const uint32_t window = Window(root_, 300, 300, 100, 80);
  ASSERT_EQ(ErrorOf(c().request(X_MapWindow).put32(window)), Success);
  const uint32_t gc = Gc(window);
  const uint32_t tracker = NewId();
  ASSERT_EQ(ErrorOf(damage(1).put32(tracker).put32(window).put8(1).put8(0).put16(0)), Success);
  ASSERT_EQ(ErrorOf(damage(3).put32(tracker).put32(0).put32(0)), Success);
  // One request each: the damage layer may report a request's bounding box.
  for (const Rect& r : {Rect{5, 5, 10, 10}, Rect{50, 50, 10, 10}}) {
    Request fill = c().request(X_PolyFillRectangle).put32(window).put32(gc);
    ASSERT_EQ(ErrorOf(PutRects(fill, {r})), Success);
  }

  const uint32_t repair = Region({{0, 0, 30, 30}}), parts = Region({{1, 1, 1, 1}});
  ASSERT_EQ(ErrorOf(damage(3).put32(tracker).put32(repair).put32(parts)), Success);
  EXPECT_EQ(Show(Fetch(parts).rects), "5,5,10,10 ");
  ASSERT_EQ(ErrorOf(damage(3).put32(tracker).put32(0).put32(parts)), Success);
  EXPECT_EQ(Show(Fetch(parts).rects), "50,50,10,10 ") << "what the repair left";
  ASSERT_EQ(ErrorOf(damage(3).put32(tracker).put32(0).put32(parts)), Success);
  EXPECT_EQ(Show(Fetch(parts).rects), "") << "all repaired";

  uint32_t value = 0;
  EXPECT_EQ(ErrorOf(damage(3).put32(tracker).put32(0x1234).put32(0), &value), ext_.firstError);
  EXPECT_EQ(value, 0x1234u);
  EXPECT_EQ(ErrorOf(c().request(X_DestroyWindow).put32(window)), Success);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, XFixesWire, kBothByteOrders, ByteOrderName);

// A stock client lists the extension with its event and error bases.
class XFixesStockClient : public SharedServerSuite {};

TEST_F(XFixesStockClient, XdpyinfoListsTheExtension) {
  CommandResult info = server_->run({"xdpyinfo", "-queryExtensions"});
  ASSERT_TRUE(info.exited() && info.exitCode() == 0) << info.describe() << info.err;
  const size_t at = info.out.find("XFIXES  (opcode: ");
  ASSERT_NE(at, std::string::npos) << info.out;
  const std::string line = info.out.substr(at, info.out.find('\n', at) - at);
  EXPECT_NE(line.find("base event: "), std::string::npos) << line;
  EXPECT_NE(line.find("base error: "), std::string::npos) << line;
}

}  // namespace
}  // namespace hwtest
