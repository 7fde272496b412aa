// The compact drawing forms: each value form at its boundaries and over the
// whole 16-bit range against a decoder written here from the form's table,
// the drawable and GC caches against their MRU rule, and whole requests
// rebuilt by a decoder of this test back into the core request they carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tools/lbxproxy/gfx.h"

namespace lbxproxy {
namespace {

constexpr uint8_t kLbx = 140;

// ---- A decoder of the forms, from their table -----------------------------------

int Twelve(const uint8_t* in) { return (in[0] & 0x0F) << 8 | in[1]; }

int DecodeCoordinate(const uint8_t* in, size_t* used) {
  if (in[0] >= 0x80 && in[0] <= 0x8F) {
    *used = 2;
    return in[0] <= 0x87 ? Twelve(in) + 128 : Twelve(in) - 4208;
  }
  *used = 1;
  return static_cast<int8_t>(in[0]);
}
int DecodeDimension(const uint8_t* in, size_t* used) {
  *used = in[0] < 0xF0 ? 1 : 2;
  return in[0] < 0xF0 ? in[0] : Twelve(in) + 240;
}
int DecodePosition(const uint8_t* in, size_t* used) {
  *used = in[0] < 0xF0 ? 1 : 2;
  if (in[0] < 0xF0) return in[0];
  const int c = Twelve(in);
  return c > 3583 ? c - 4096 : c + 240;
}
int DecodeAngle(const uint8_t* in, size_t* used) {
  const int a = static_cast<int8_t>(in[0]);
  *used = 1;
  if (a >= 90 && a <= 109) return (a - 90) * 320;
  if (a >= 110) return (a - 103) * 960;
  if (a >= -110 && a <= -91) return (a + 90) * 320;
  if (a <= -111) return (a + 104) * 960;
  *used = 2;
  return static_cast<int16_t>(a * 256 + in[1]);
}

enum class Form { Coordinate, Dimension, Position, Angle };

size_t Put(Form f, int v, uint8_t* out) {
  switch (f) {
    case Form::Coordinate:
      return PutLbxCoordinate(v, out);
    case Form::Dimension:
      return PutLbxDimension(v, out);
    case Form::Position:
      return PutLbxPosition(v, out);
    case Form::Angle:
      return PutLbxAngle(v, out);
  }
  return 0;
}
int Decode(Form f, const uint8_t* in, size_t* used) {
  switch (f) {
    case Form::Coordinate:
      return DecodeCoordinate(in, used);
    case Form::Dimension:
      return DecodeDimension(in, used);
    case Form::Position:
      return DecodePosition(in, used);
    case Form::Angle:
      return DecodeAngle(in, used);
  }
  return 0;
}

struct ValueCase {
  Form form;
  int value;
  std::vector<uint8_t> bytes;  // empty: outside the form
};

TEST(LbxProxyGfxForms, BoundariesOfEachForm) {
  const ValueCase cases[] = {
      {Form::Coordinate, -2161, {}},
      {Form::Coordinate, -2160, {0x88, 0x00}},
      {Form::Coordinate, -113, {0x8F, 0xFF}},
      {Form::Coordinate, -112, {0x90}},
      {Form::Coordinate, -1, {0xFF}},
      {Form::Coordinate, 0, {0x00}},
      {Form::Coordinate, 127, {0x7F}},
      {Form::Coordinate, 128, {0x80, 0x00}},
      {Form::Coordinate, 2175, {0x87, 0xFF}},
      {Form::Coordinate, 2176, {}},
      {Form::Dimension, -1, {}},
      {Form::Dimension, 0, {0x00}},
      {Form::Dimension, 239, {0xEF}},
      {Form::Dimension, 240, {0xF0, 0x00}},
      {Form::Dimension, 4335, {0xFF, 0xFF}},
      {Form::Dimension, 4336, {}},
      {Form::Position, -513, {}},
      {Form::Position, -512, {0xFE, 0x00}},
      {Form::Position, -1, {0xFF, 0xFF}},
      {Form::Position, 0, {0x00}},
      {Form::Position, 239, {0xEF}},
      {Form::Position, 240, {0xF0, 0x00}},
      {Form::Position, 3823, {0xFD, 0xFF}},
      {Form::Position, 3824, {}},
      {Form::Angle, 0, {90}},
      {Form::Angle, 320, {91}},
      {Form::Angle, 6080, {109}},         // 95 degrees
      {Form::Angle, 6400, {0x19, 0x00}},  // 100 degrees: no one-byte form
      {Form::Angle, 6720, {110}},         // 105 degrees
      {Form::Angle, 23040, {127}},        // 360 degrees
      {Form::Angle, -320, {0xA5}},        // -91
      {Form::Angle, -6400, {0x92}},       // -110
      {Form::Angle, -6720, {0x91}},       // -111
      {Form::Angle, -23040, {0x80}},      // -128
      {Form::Angle, 1, {0x00, 0x01}},
      {Form::Angle, -1, {0xFF, 0xFF}},
      {Form::Angle, -23039, {0xA6, 0x01}},
      {Form::Angle, 23039, {0x59, 0xFF}},
      {Form::Angle, 23041, {}},
      {Form::Angle, -23041, {}},
  };
  for (const ValueCase& c : cases) {
    uint8_t out[2] = {0xAA, 0xAA};
    const size_t n = Put(c.form, c.value, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.bytes) << "form " << int(c.form) << " value " << c.value;
  }
}

// Every 16-bit value: inside its form's range it decodes back to itself, in
// one byte whenever a one-byte form exists; outside it is refused.
TEST(LbxProxyGfxForms, EveryValueDecodesBackOrIsRefused) {
  struct Range {
    Form form;
    int low, high;
  };
  for (const Range r : {Range{Form::Coordinate, -2160, 2175}, Range{Form::Dimension, 0, 4335},
                        Range{Form::Position, -512, 3823}, Range{Form::Angle, -23040, 23040}}) {
    // The values with a one-byte form, found by decoding every first byte.
    std::vector<int> oneByte;
    for (int b = 0; b < 256; ++b) {
      uint8_t in[2] = {uint8_t(b), 0};
      size_t used = 0;
      const int v = Decode(r.form, in, &used);
      if (used == 1) oneByte.push_back(v);
    }
    for (int v = -32768; v <= 65535; ++v) {
      uint8_t out[2] = {};
      const size_t n = Put(r.form, v, out);
      if (v < r.low || v > r.high) {
        ASSERT_EQ(n, 0u) << "form " << int(r.form) << " value " << v;
        continue;
      }
      ASSERT_NE(n, 0u) << "form " << int(r.form) << " value " << v;
      size_t used = 0;
      ASSERT_EQ(Decode(r.form, out, &used), v) << "form " << int(r.form);
      ASSERT_EQ(used, n);
      const bool one = std::find(oneByte.begin(), oneByte.end(), v) != oneByte.end();
      ASSERT_EQ(n, one ? 1u : 2u) << "form " << int(r.form) << " value " << v;
    }
  }
}

// ---- Caches -------------------------------------------------------------------------

TEST(LbxProxyGfxCache, MostRecentFirstWithFifteenEntries) {
  GfxIdCache cache;
  // Fifteen new ids fill it; the first is then the oldest, at 14.
  for (uint32_t id = 1; id <= 15; ++id) EXPECT_EQ(cache.use(id), kGfxNewId) << id;
  EXPECT_EQ(cache.at(0), 15u);
  EXPECT_EQ(cache.at(14), 1u);
  EXPECT_EQ(cache.use(15), 0);  // the newest is entry 0 and stays there
  EXPECT_EQ(cache.use(1), 14);  // the oldest comes to the front, the rest move back
  const uint32_t after[15] = {1, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
  for (size_t i = 0; i < 15; ++i) EXPECT_EQ(cache.at(i), after[i]) << i;
  // A sixteenth id pushes the oldest (2) out: it is new again afterwards.
  EXPECT_EQ(cache.use(16), kGfxNewId);
  EXPECT_EQ(cache.at(14), 3u);
  EXPECT_EQ(cache.use(2), kGfxNewId);
  EXPECT_EQ(cache.use(16), 1);
}

TEST(LbxProxyGfxCache, DrawableAndGcShareOneByte) {
  GfxClientState state;
  uint8_t cacheByte = 0, ids[8] = {};
  // Both new: both ids follow, drawable first, in the client's order.
  ASSERT_EQ(EncodeGcAndDrawable(state, 0x00400001, 0x00400002, ByteOrder{true}, &cacheByte, ids), 8u);
  EXPECT_EQ(cacheByte, 0xFF);
  EXPECT_EQ(std::vector<uint8_t>(ids, ids + 8), (std::vector<uint8_t>{0, 0x40, 0, 1, 0, 0x40, 0, 2}));
  // Both known: none follow.
  EXPECT_EQ(EncodeGcAndDrawable(state, 0x00400001, 0x00400002, ByteOrder{false}, &cacheByte, ids), 0u);
  EXPECT_EQ(cacheByte, 0x00);
  // A new drawable with a known GC, then the old drawable again (now 1).
  ASSERT_EQ(EncodeGcAndDrawable(state, 0x00400009, 0x00400002, ByteOrder{false}, &cacheByte, ids), 4u);
  EXPECT_EQ(cacheByte, 0x0F);
  EXPECT_EQ(std::vector<uint8_t>(ids, ids + 4), (std::vector<uint8_t>{9, 0, 0x40, 0}));
  EXPECT_EQ(EncodeGcAndDrawable(state, 0x00400001, 0x00400002, ByteOrder{false}, &cacheByte, ids), 0u);
  EXPECT_EQ(cacheByte, 0x01);
}

// ---- Requests ------------------------------------------------------------------------

// A core request under construction, in one byte order.
struct Core {
  ByteOrder order;
  Bytes b;
  Core(bool big, uint8_t opcode, uint8_t data) : order{big}, b(4, 0) {
    b[0] = opcode;
    b[1] = data;
  }
  Core& u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Core& u16(int v) {
    b.resize(b.size() + 2);
    order.put16(&b[b.size() - 2], static_cast<uint16_t>(v));
    return *this;
  }
  Core& u32(uint32_t v) {
    b.resize(b.size() + 4);
    order.put32(&b[b.size() - 4], v);
    return *this;
  }
  Core& raw(const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  Bytes done() {
    b.resize(Pad4(b.size()), 0);
    order.put16(&b[2], static_cast<uint16_t>(b.size() / 4));
    return b;
  }
};

// The server's side of the caches and forms, written here from the
// protocol: the core request a compact one stands for, with point lists
// made absolute (a compact list is relative) so that it compares with the
// request the client sent in either coordinate mode.
struct Rebuilder {
  ByteOrder order;
  std::vector<uint32_t> drawables = std::vector<uint32_t>(15, 0), gcs = std::vector<uint32_t>(15, 0);

  static uint32_t Lookup(std::vector<uint32_t>& cache, unsigned nibble, const uint8_t*& p, ByteOrder o) {
    uint32_t id;
    if (nibble == 15) {
      id = o.get32(p);
      p += 4;
      cache.pop_back();
    } else {
      id = cache[nibble];
      cache.erase(cache.begin() + nibble);
    }
    cache.insert(cache.begin(), id);
    return id;
  }

  std::optional<Bytes> operator()(const Bytes& lbx) {
    if (lbx.size() < 8 || lbx[0] != kLbx || order.get16(&lbx[2]) * 4u != lbx.size()) return std::nullopt;
    const uint8_t minor = lbx[1];
    const uint8_t* p = lbx.data();
    const uint8_t* end = p + lbx.size();
    Core out(order.big, 0, 0);
    size_t used = 0;
    auto value = [&](Form f) {
      const int v = Decode(f, p, &used);
      p += used;
      return v;
    };
    if (minor >= 13 && minor <= 20) {
      static const uint8_t cores[] = {64, 65, 66, 67, 68, 69, 70, 71};
      const bool fill = minor == 18;
      out.b[0] = cores[minor - 13];
      const uint8_t padding = lbx[fill ? 6 : 5];
      p += fill ? 7 : 6;
      const uint32_t d = Lookup(drawables, lbx[4] & 15, p, order);
      const uint32_t g = Lookup(gcs, lbx[4] >> 4, p, order);
      out.u32(d).u32(g);
      if (fill) out.u8(lbx[5]).u8(0).u16(0);
      end -= padding;
      int px = 0, py = 0, qx = 0, qy = 0;
      while (p < end) {
        switch (minor) {
          case 13:
          case 14:
          case 18:
            px += value(Form::Coordinate);
            py += value(Form::Coordinate);
            out.u16(px).u16(py);
            break;
          case 15: {
            px += value(Form::Coordinate);
            py += value(Form::Coordinate);
            const int x2 = px + value(Form::Coordinate), y2 = py + value(Form::Coordinate);
            out.u16(px).u16(py).u16(x2).u16(y2);
            break;
          }
          default: {
            qx += value(Form::Coordinate);
            qy += value(Form::Coordinate);
            out.u16(qx).u16(qy);
            out.u16(value(Form::Dimension));
            out.u16(value(Form::Dimension));
            if (minor == 17 || minor == 20) {
              out.u16(value(Form::Angle));
              out.u16(value(Form::Angle));
            }
          }
        }
      }
      if (p != end) return std::nullopt;
      return out.done();
    }
    if (minor == 26 || minor == 27) {
      const bool plane = minor == 27;
      out.b[0] = plane ? 63 : 62;
      const size_t at = plane ? 8 : 4;
      p += at + 2;
      const uint32_t s = Lookup(drawables, lbx[at] & 15, p, order);
      const uint32_t d = Lookup(drawables, lbx[at + 1] & 15, p, order);
      const uint32_t g = Lookup(gcs, lbx[at + 1] >> 4, p, order);
      out.u32(s).u32(d).u32(g);
      for (int i = 0; i < 4; ++i) out.u16(value(Form::Position));
      for (int i = 0; i < 2; ++i) out.u16(value(Form::Dimension));
      if (plane) out.u32(order.get32(&lbx[4]));
      if (p > end || end - p >= 4) return std::nullopt;
      return out.done();
    }
    if (minor >= 28 && minor <= 31) {
      static const uint8_t cores[] = {74, 75, 76, 77};
      const bool image = minor >= 30;
      out.b[0] = cores[minor - 28];
      if (image) out.b[1] = lbx[5];
      p += image ? 6 : 5;
      const uint32_t d = Lookup(drawables, lbx[4] & 15, p, order);
      const uint32_t g = Lookup(gcs, lbx[4] >> 4, p, order);
      out.u32(d).u32(g);
      out.u16(value(Form::Position));
      out.u16(value(Form::Position));
      size_t rest = static_cast<size_t>(end - p);
      if (image) rest = size_t{lbx[5]} * (minor == 31 ? 2 : 1);
      out.b.insert(out.b.end(), p, p + rest);
      // Whole units only: the compact padding is not the core request's.
      if (!image) out.b.resize(out.b.size() / 4 * 4);
      return out.done();
    }
    return std::nullopt;
  }
};

// The request with its point list made absolute (CoordModeOrigin).
Bytes Absolute(const Bytes& core, ByteOrder o) {
  Bytes b = core;
  const uint8_t op = b[0];
  size_t at = 0;
  bool relative = false;
  if (op == 64 || op == 65) {
    at = 12;
    relative = b[1] == 1;
    b[1] = 0;
  } else if (op == 69) {
    at = 16;
    relative = b[13] == 1;
    b[13] = 0;
  }
  if (at == 0) return b;
  int x = 0, y = 0;
  for (size_t i = at; i + 4 <= b.size(); i += 4) {
    const int nx = static_cast<int16_t>(o.get16(&b[i])), ny = static_cast<int16_t>(o.get16(&b[i + 2]));
    x = relative ? x + nx : nx;
    y = relative ? y + ny : ny;
    o.put16(&b[i], static_cast<uint16_t>(x));
    o.put16(&b[i + 2], static_cast<uint16_t>(y));
  }
  return b;
}

struct RequestCase {
  const char* what;
  Bytes core;
  bool compact;
};

std::vector<RequestCase> Requests(bool big) {
  const uint32_t win = 0x00400001, pix = 0x00400005, gc = 0x00400002, gc2 = 0x00400003;
  // Requests that cannot go compact name ids the caches do not hold: were
  // the caches touched by them, they would no longer match the server's.
  const uint32_t lost = 0x00400077, lostGc = 0x00400078;
  auto C = [big](uint8_t op, uint8_t data = 0) { return Core(big, op, data); };
  return {
      {"points, origin mode", C(64, 0).u32(win).u32(gc).u16(10).u16(20).u16(2185).u16(-2140).u16(100).u16(-100).done(),
       true},
      {"points, previous mode", C(64, 1).u32(win).u32(gc).u16(-100).u16(3).u16(2175).u16(-2160).done(), true},
      {"no points", C(64, 0).u32(win).u32(gc).done(), true},
      {"a point too far from the last", C(64, 0).u32(lost).u32(lostGc).u16(0).u16(0).u16(2176).u16(0).done(), false},
      {"a relative point too far", C(65, 1).u32(lost).u32(lostGc).u16(0).u16(-2161).done(), false},
      {"a mode the core refuses", C(65, 2).u32(lost).u32(lostGc).u16(1).u16(1).done(), false},
      {"a line", C(65, 0).u32(win).u32(gc2).u16(300).u16(300).u16(310).u16(200).u16(-5).u16(-5).done(), true},
      {"segments", C(66).u32(win).u32(gc).u16(10).u16(20).u16(30).u16(40).u16(15).u16(25).u16(-100).u16(300).done(),
       true},
      {"half a segment", C(66).u32(lost).u32(lostGc).u16(10).u16(20).done(), false},
      {"a segment too long", C(66).u32(lost).u32(lostGc).u16(0).u16(0).u16(3000).u16(0).done(), false},
      {"rectangles", C(67).u32(pix).u32(gc).u16(5).u16(6).u16(239).u16(240).u16(-30).u16(4).u16(4335).u16(0).done(),
       true},
      {"a rectangle too wide", C(67).u32(lost).u32(lostGc).u16(5).u16(6).u16(4336).u16(1).done(), false},
      {"filled rectangles", C(70).u32(win).u32(gc).u16(0).u16(0).u16(100).u16(100).done(), true},
      {"no rectangles", C(70).u32(win).u32(gc).done(), true},
      {"arcs",
       C(68)
           .u32(win)
           .u32(gc)
           .u16(10)
           .u16(10)
           .u16(50)
           .u16(60)
           .u16(0)
           .u16(23040)
           .u16(100)
           .u16(-10)
           .u16(8)
           .u16(8)
           .u16(6400)
           .u16(-23040)
           .done(),
       true},
      {"an arc of too many turns", C(68).u32(lost).u32(lostGc).u16(10).u16(10).u16(50).u16(60).u16(0).u16(30000).done(),
       false},
      {"filled arcs", C(71).u32(win).u32(gc).u16(1).u16(2).u16(3).u16(4).u16(-23040).u16(1).done(), true},
      {"a polygon", C(69).u32(win).u32(gc).u8(2).u8(0).u16(0).u16(10).u16(10).u16(90).u16(10).u16(50).u16(80).done(),
       true},
      {"a relative polygon", C(69).u32(win).u32(gc).u8(0).u8(1).u16(0).u16(10).u16(10).u16(90).u16(10).done(), true},
      {"a shape the core refuses", C(69).u32(lost).u32(lostGc).u8(3).u8(0).u16(0).u16(10).u16(10).done(), false},
      {"a polygon too short", C(69).u32(lost).u32(lostGc).done(), false},
      {"a copy within a window", C(62).u32(win).u32(win).u32(gc).u16(0).u16(0).u16(10).u16(10).u16(100).u16(100).done(),
       true},
      {"a copy from a pixmap",
       C(62).u32(pix).u32(win).u32(gc2).u16(-512).u16(3823).u16(239).u16(240).u16(4335).u16(0).done(), true},
      {"a copy from too far left",
       C(62).u32(lost).u32(win).u32(lostGc).u16(-513).u16(0).u16(0).u16(0).u16(1).u16(1).done(), false},
      {"a plane copy", C(63).u32(pix).u32(win).u32(gc).u16(1).u16(2).u16(3).u16(4).u16(5).u16(6).u32(0x80).done(),
       true},
      {"a plane copy too tall",
       C(63).u32(lost).u32(win).u32(lostGc).u16(1).u16(2).u16(3).u16(4).u16(5).u16(5000).u32(1).done(), false},
      {"a copy of the wrong length",
       C(62).u32(lost).u32(win).u32(lostGc).u16(0).u16(0).u16(0).u16(0).u16(1).u16(1).u32(0).done(), false},
      {"text items", C(74).u32(win).u32(gc).u16(20).u16(30).raw(std::string("\x05\x00hello\x02\x03xy", 11)).done(),
       true},
      {"text items with a font",
       C(74).u32(win).u32(gc).u16(-3).u16(3000).raw(std::string("\xff\x00\x60\x00\x07\x01\x00q", 8)).done(), true},
      {"text too far down", C(74).u32(lost).u32(lostGc).u16(20).u16(3824).raw("\x01\x00z").done(), false},
      {"16-bit text items",
       C(75).u32(win).u32(gc).u16(20).u16(30).raw(std::string("\x02\x00\x00\x41\x00\x42", 6)).done(), true},
      {"an image string", C(76, 5).u32(win).u32(gc).u16(20).u16(30).raw("hello").done(), true},
      {"an empty image string", C(76, 0).u32(win).u32(gc).u16(20).u16(30).done(), true},
      {"a 16-bit image string",
       C(77, 3).u32(win).u32(gc).u16(20).u16(30).raw(std::string("\x00\x41\x00\x42\x00\x43", 6)).done(), true},
      {"an image string of the wrong length", C(76, 9).u32(lost).u32(lostGc).u16(20).u16(30).raw("hello").done(),
       false},
      {"an image string at a negative place",
       C(77, 1).u32(lost).u32(lostGc).u16(-600).u16(30).raw(std::string("\x00\x41", 2)).done(), false},
  };
}

class LbxProxyGfxRequests : public ::testing::TestWithParam<bool> {};

// Every case in turn through one client's caches: a compact request
// rebuilds, on the server's side of the caches, exactly the core request (up
// to the coordinate mode); one that cannot go compact leaves the caches as
// they were (the rebuilder would otherwise read the wrong ids later on).
TEST_P(LbxProxyGfxRequests, CompactFormsRebuildTheCoreRequest) {
  const ByteOrder order{GetParam()};
  GfxClientState state;
  Rebuilder server{order};
  for (const RequestCase& c : Requests(order.big)) {
    const Bytes lbx = CompactGfxRequest(c.core.data(), c.core.size(), order, kLbx, state);
    ASSERT_EQ(!lbx.empty(), c.compact) << c.what;
    if (lbx.empty()) continue;
    ASSERT_EQ(lbx.size() % 4, 0u) << c.what;
    const std::optional<Bytes> rebuilt = server(lbx);
    ASSERT_TRUE(rebuilt) << c.what;
    EXPECT_EQ(Absolute(*rebuilt, order), Absolute(c.core, order)) << c.what;
    for (size_t i = 0; i < 15; ++i) {
      ASSERT_EQ(state.drawables.at(i), server.drawables[i]) << c.what << ": drawable cache entry " << i;
      ASSERT_EQ(state.gcs.at(i), server.gcs[i]) << c.what << ": GC cache entry " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, LbxProxyGfxRequests, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "msb" : "lsb"; });

// The bytes themselves, for a few requests whose layout the rebuilder above
// shares with the proxy's encoder by construction (so both could be wrong
// together): header, cache byte, padding count, ids and values.
TEST(LbxProxyGfxRequestBytes, LayoutOfPolyCopyAndText) {
  const ByteOrder lsb{false};
  GfxClientState state;
  auto compact = [&](const Bytes& core) { return CompactGfxRequest(core.data(), core.size(), lsb, kLbx, state); };
  // Segments with a new window and GC: 6 + 8 + 10 bytes, no padding.
  const Bytes seg = Core(false, 66, 0)
                        .u32(0x00400001)
                        .u32(0x00400002)
                        .u16(10)
                        .u16(20)
                        .u16(30)
                        .u16(40)
                        .u16(15)
                        .u16(25)
                        .u16(-100)
                        .u16(300)
                        .done();
  EXPECT_EQ(compact(seg), (Bytes{kLbx, 15, 6,  0,  0xFF, 0,  1, 0, 0x40, 0,    2,    0,
                                 0x40, 0,  10, 20, 20,   20, 5, 5, 0x8F, 0xFD, 0x80, 0x93}));
  // Again: both from the caches, entry 0.
  EXPECT_EQ(compact(seg), (Bytes{kLbx, 15, 4, 0, 0x00, 0, 10, 20, 20, 20, 5, 5, 0x8F, 0xFD, 0x80, 0x93}));
  // No points: the cache byte and two bytes of padding, counted at byte 5.
  EXPECT_EQ(compact(Core(false, 64, 0).u32(0x00400001).u32(0x00400002).done()), (Bytes{kLbx, 13, 2, 0, 0x00, 2, 0, 0}));
  // A polygon: shape at 5, padding count at 6, ids from 7.
  EXPECT_EQ(compact(Core(false, 69, 0).u32(0x00400007).u32(0x00400002).u8(1).u8(0).u16(0).u16(1).u16(2).done()),
            (Bytes{kLbx, 18, 4, 0, 0x0F, 1, 3, 7, 0, 0x40, 0, 1, 2, 0, 0, 0}));
  // A copy from the window to the polygon's drawable: the source (entry 1)
  // comes to the front first, so the destination is then entry 1.
  EXPECT_EQ(compact(Core(false, 62, 0)
                        .u32(0x00400001)
                        .u32(0x00400007)
                        .u32(0x00400002)
                        .u16(1)
                        .u16(2)
                        .u16(3)
                        .u16(240)
                        .u16(5)
                        .u16(6)
                        .done()),
            (Bytes{kLbx, 26, 4, 0, 0x01, 0x01, 1, 2, 3, 0xF0, 0x00, 5, 6, 0, 0, 0}));
  // A plane copy keeps its bit plane, in the client's order, at 4.
  EXPECT_EQ(compact(Core(false, 63, 0)
                        .u32(0x00400001)
                        .u32(0x00400001)
                        .u32(0x00400002)
                        .u16(0)
                        .u16(0)
                        .u16(0)
                        .u16(0)
                        .u16(1)
                        .u16(1)
                        .u32(0x01020304)
                        .done()),
            (Bytes{kLbx, 27, 4, 0, 4, 3, 2, 1, 0x01, 0x00, 0, 0, 0, 0, 1, 1}));
  // Image text: the cache byte, the string length, x and y, the string.
  EXPECT_EQ(compact(Core(false, 76, 2).u32(0x00400001).u32(0x00400002).u16(7).u16(8).raw("hi").done()),
            (Bytes{kLbx, 30, 3, 0, 0x00, 2, 7, 8, 'h', 'i', 0, 0}));
  // Poly text: ids from 5, then x, y and the items with the core padding.
  EXPECT_EQ(
      compact(Core(false, 74, 0).u32(0x00400001).u32(0x00400002).u16(7).u16(8).raw(std::string("\x01\x00z", 3)).done()),
      (Bytes{kLbx, 28, 3, 0, 0x00, 7, 8, 1, 0, 'z', 0, 0}));
}

// The 16th drawable in use drops the first out of the cache: drawing to the
// first again names it anew, and its rebuilt request still names it.
TEST(LbxProxyGfxRequestBytes, SixteenthDrawableDropsTheOldest) {
  const ByteOrder lsb{false};
  GfxClientState state;
  Rebuilder server{lsb};
  for (uint32_t i = 0; i < 16; ++i) {
    const Bytes core = Core(false, 70, 0).u32(0x00400100 + i).u32(0x00400002).u16(0).u16(0).u16(1).u16(1).done();
    const Bytes lbx = CompactGfxRequest(core.data(), core.size(), lsb, kLbx, state);
    ASSERT_EQ(lbx[4] & 0x0F, kGfxNewId) << i;
    ASSERT_EQ(server(lbx), core);
  }
  const Bytes first = Core(false, 70, 0).u32(0x00400100).u32(0x00400002).u16(0).u16(0).u16(1).u16(1).done();
  const Bytes lbx = CompactGfxRequest(first.data(), first.size(), lsb, kLbx, state);
  EXPECT_EQ(lbx[4], 0x0F);
  EXPECT_EQ(server(lbx), first);
  // That pushed the second out too; the third is now the oldest, at 14.
  const Bytes third = Core(false, 70, 0).u32(0x00400102).u32(0x00400002).u16(0).u16(0).u16(1).u16(1).done();
  EXPECT_EQ(CompactGfxRequest(third.data(), third.size(), lsb, kLbx, state)[4], 0x0E);
}

}  // namespace
}  // namespace lbxproxy
