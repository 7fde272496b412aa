// Gradient pictures from raw clients of either byte order: the colours
// they composite to (read back and held to oracles computed here), their
// repeat types and transforms, every error of the three requests, counts
// that run past the request, refusal wherever a gradient would be drawn
// into or read as pixels, a gradient drawn onto a tracked window through
// the damage layer, and FreePicture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "proto/renderproto.h"
#include "proto/xproto.h"
#include "support/raw_wire_suite.h"

namespace hwtest {
namespace {

constexpr uint32_t kFixed1 = 0x10000;
constexpr uint32_t Fixed(double v) { return static_cast<uint32_t>(static_cast<int32_t>(v * 65536)); }

struct Stop {
  double x;
  uint16_t red, green, blue, alpha;  // not premultiplied
};

// ---- Oracles ----------------------------------------------------------------------
// The colour of the stops at t, premultiplied a8r8g8b8: 16-bit channels
// interpolated between the stops around t, each reduced to 8 bits, the
// colour channels then multiplied by alpha.
uint32_t ColourAt(const std::vector<Stop>& stops, double t) {
  const Stop* lo = &stops.front();
  const Stop* hi = &stops.front();
  double f = 0;
  if (t >= stops.back().x) {
    lo = hi = &stops.back();
  } else if (t > stops.front().x) {
    size_t i = 0;
    while (stops[i + 1].x <= t) i++;
    lo = &stops[i];
    hi = &stops[i + 1];
    f = (t - lo->x) / (hi->x - lo->x);
  }
  auto mix = [f](uint16_t a, uint16_t b) { return std::lround((a + (double(b) - a) * f) / 257); };
  const long a = mix(lo->alpha, hi->alpha);
  auto pre = [a](long c) { return static_cast<uint32_t>(std::lround(c * a / 255.0)); };
  return static_cast<uint32_t>(a) << 24 | pre(mix(lo->red, hi->red)) << 16 | pre(mix(lo->green, hi->green)) << 8 |
         pre(mix(lo->blue, hi->blue));
}

// Within one step per channel: the oracle rounds each step on its own.
bool Near(uint32_t got, uint32_t want) {
  for (int shift = 0; shift < 32; shift += 8) {
    const int g = (got >> shift) & 0xff, w = (want >> shift) & 0xff;
    if (std::abs(g - w) > 1) return false;
  }
  return true;
}

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}

// Red (opaque) at 0, half-transparent blue at 0.5, opaque green at 1.
const std::vector<Stop> kThreeStops = {
    {0, 0xffff, 0, 0, 0xffff}, {0.5, 0, 0, 0xffff, 0x8000}, {1, 0, 0xffff, 0, 0xffff}};

class GradientWire : public RawWireSuite {
 protected:
  GradientWire() : RawWireSuite("RENDER") {}
  void SetUp() override {
    RawWireSuite::SetUp();
    if (HasFatalFailure()) return;
    Packet formats = Ask(Render(X_RenderQueryPictFormats));
    ASSERT_TRUE(formats.isReply());
    for (uint32_t i = 0; i < formats.card32(8); i++) {
      const size_t at = 32 + 28 * i;
      if (formats.card8(at + 5) == 32 && formats.card16(at + 22) == 0xff) argb32_ = formats.card32(at);
      if (formats.card8(at + 5) == 8 && formats.card16(at + 22) == 0xff) a8_ = formats.card32(at);
    }
    ASSERT_NE(argb32_, 0u);
    ASSERT_NE(a8_, 0u);
  }
  Request Render(uint8_t minor) { return c().request(ext_.major, minor); }

  // The gradient requests with their stops and colours; `count` overrides
  // the stop count sent.
  static Request& PutStops(Request& r, const std::vector<Stop>& stops, int64_t count) {
    r.put32(static_cast<uint32_t>(count < 0 ? int64_t(stops.size()) : count));
    for (const Stop& s : stops) r.put32(Fixed(s.x));
    for (const Stop& s : stops) r.put16(s.red).put16(s.green).put16(s.blue).put16(s.alpha);
    return r;
  }
  Request Linear(uint32_t pid, double x1, double y1, double x2, double y2, const std::vector<Stop>& stops,
                 int64_t count = -1) {
    Request r = Render(X_RenderCreateLinearGradient).put32(pid);
    r.put32(Fixed(x1)).put32(Fixed(y1)).put32(Fixed(x2)).put32(Fixed(y2));
    return PutStops(r, stops, count);
  }
  Request Radial(uint32_t pid, double x1, double y1, double x2, double y2, double r1, double r2,
                 const std::vector<Stop>& stops) {
    Request r = Render(X_RenderCreateRadialGradient).put32(pid);
    r.put32(Fixed(x1)).put32(Fixed(y1)).put32(Fixed(x2)).put32(Fixed(y2)).put32(Fixed(r1)).put32(Fixed(r2));
    return PutStops(r, stops, -1);
  }
  Request Conical(uint32_t pid, double x, double y, double angle, const std::vector<Stop>& stops) {
    Request r = Render(X_RenderCreateConicalGradient).put32(pid).put32(Fixed(x)).put32(Fixed(y)).put32(Fixed(angle));
    return PutStops(r, stops, -1);
  }

  uint32_t Pixmap(uint8_t depth, uint16_t w, uint16_t h) {
    const uint32_t id = next_++;
    EXPECT_EQ(ErrorOf(c().request(X_CreatePixmap, depth).put32(id).put32(root_).put16(w).put16(h)), Success);
    return id;
  }
  uint32_t Picture(uint32_t drawable, uint32_t format) {
    const uint32_t id = next_++;
    EXPECT_EQ(ErrorOf(Render(X_RenderCreatePicture).put32(id).put32(drawable).put32(format).put32(0)), Success);
    return id;
  }
  Request Composite(uint8_t op, uint32_t src, uint32_t mask, uint32_t dst, uint16_t w, uint16_t h) {
    Request r = Render(X_RenderComposite).put8(op).put8(0).put16(0).put32(src).put32(mask).put32(dst);
    for (int i = 0; i < 6; i++) r.put16(0);
    return r.put16(w).put16(h);
  }
  // The pixels of a depth-32 drawable, row by row; images come least
  // significant byte first whatever the client's order.
  std::vector<uint32_t> Pixels32(uint32_t drawable, uint16_t w, uint16_t h) {
    Packet p = Ask(c().request(X_GetImage, 2 /* ZPixmap */).put32(drawable).put16(0).put16(0).put16(w).put16(h)
                       .put32(0xffffffff));
    EXPECT_TRUE(p.isReply());
    std::vector<uint32_t> pixels;
    for (size_t i = 0; p.isReply() && i < size_t{w} * h; i++) {
      const size_t at = 32 + 4 * i;
      pixels.push_back(p.card8(at) | p.card8(at + 1) << 8 | p.card8(at + 2) << 16 | uint32_t{p.card8(at + 3)} << 24);
    }
    return pixels;
  }
  // Src of the gradient onto a fresh w x h a8r8g8b8 pixmap, read back.
  std::vector<uint32_t> Draw(uint32_t gradient, uint16_t w, uint16_t h) {
    const uint32_t pixmap = Pixmap(32, w, h);
    const uint32_t dst = Picture(pixmap, argb32_);
    EXPECT_EQ(ErrorOf(Composite(PictOpSrc, gradient, 0, dst, w, h)), Success);
    return Pixels32(pixmap, w, h);
  }
  void SetRepeat(uint32_t picture, uint32_t type) {
    ASSERT_EQ(ErrorOf(Render(X_RenderChangePicture).put32(picture).put32(CPRepeat).put32(type)), Success);
  }
  // A transform of the plane: x' = a x + c, y' = b y + d.
  void SetScale(uint32_t picture, double a, double c, double b, double d) {
    Request r = Render(X_RenderSetPictureTransform).put32(picture);
    r.put32(Fixed(a)).put32(0).put32(Fixed(c));
    r.put32(0).put32(Fixed(b)).put32(Fixed(d));
    r.put32(0).put32(0).put32(kFixed1);
    ASSERT_EQ(ErrorOf(r), Success);
  }

  uint32_t argb32_ = 0, a8_ = 0;
};

// One gradient drawn into a 16 x 4 picture and every pixel held to the
// oracle's colour at its own t (pixel positions are the integer
// coordinates, then the picture's transform).
TEST_P(GradientWire, GradientsCompositeToTheirOracleColours) {
  constexpr uint16_t kW = 16, kH = 4;
  struct Case {
    const char* name;
    std::function<Request(uint32_t)> create;
    uint32_t repeat;
    bool scaled;  // x' = x / 2 + 1, y' = y
    std::function<double(double, double)> t;  // the oracle's parameter, before the repeat
  };
  auto linear = [&](uint32_t pid) { return Linear(pid, 2, 0, 12, 0, kThreeStops); };
  auto diagonal = [&](uint32_t pid) { return Linear(pid, 0, 0, 8, 4, kThreeStops); };
  // Concentric: t is how far the distance has come from r1 to r2.
  auto radial = [&](uint32_t pid) { return Radial(pid, 8, 2, 8, 2, 1, 7, kThreeStops); };
  auto conical = [&](uint32_t pid) { return Conical(pid, 8, 2, 90, kThreeStops); };
  auto along = [](double x, double) { return (x - 2) / 10; };
  auto pad = [](double t) { return std::clamp(t, 0.0, 1.0); };
  auto wrap = [](double t) { return t - std::floor(t); };
  auto reflect = [](double t) {
    t = std::fmod(std::fabs(t), 2.0);
    return t > 1 ? 2 - t : t;
  };
  const Case cases[] = {
      {"linear, none pads", linear, PictRepeatNone, false, [&](double x, double y) { return pad(along(x, y)); }},
      {"linear, pad", linear, PictRepeatPad, false, [&](double x, double y) { return pad(along(x, y)); }},
      {"linear, normal wraps", linear, PictRepeatNormal, false, [&](double x, double y) { return wrap(along(x, y)); }},
      {"linear, reflect", linear, PictRepeatReflect, false, [&](double x, double y) { return reflect(along(x, y)); }},
      {"linear, transformed", linear, PictRepeatNone, true,
       [&](double x, double y) { return pad(along(x / 2 + 1, y)); }},
      {"linear, diagonal", diagonal, PictRepeatNone, false,
       [&](double x, double y) { return pad((x * 8 + y * 4) / 80); }},
      {"radial", radial, PictRepeatNone, false,
       [&](double x, double y) { return pad((std::hypot(x - 8, y - 2) - 1) / 6); }},
      {"radial, normal", radial, PictRepeatNormal, false,
       [&](double x, double y) { return wrap((std::hypot(x - 8, y - 2) - 1) / 6); }},
      {"conical from 90 degrees", conical, PictRepeatNone, false,
       [&](double x, double y) { return wrap((std::atan2(y - 2, x - 8) - M_PI / 2) / (2 * M_PI)); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const uint32_t gradient = next_++;
    ASSERT_EQ(ErrorOf(k.create(gradient)), Success);
    if (k.repeat != PictRepeatNone) SetRepeat(gradient, k.repeat);
    if (k.scaled) SetScale(gradient, 0.5, 1, 1, 0);
    const std::vector<uint32_t> pixels = Draw(gradient, kW, kH);
    ASSERT_EQ(pixels.size(), size_t{kW} * kH);
    for (int y = 0; y < kH; y++)
      for (int x = 0; x < kW; x++) {
        const uint32_t want = ColourAt(kThreeStops, k.t(x, y));
        EXPECT_TRUE(Near(pixels[y * kW + x], want))
            << "(" << x << ", " << y << "): " << Hex(pixels[y * kW + x]) << ", want " << Hex(want);
      }
    ASSERT_EQ(ErrorOf(Render(X_RenderFreePicture).put32(gradient)), Success);
  }
}

// A few colours worked out by hand, so that the oracle itself is checked:
// non-premultiplied stops come out premultiplied.
TEST_P(GradientWire, StopsInterpolateUnpremultipliedThenPremultiply) {
  const uint32_t gradient = next_++;
  const std::vector<Stop> clearToWhite = {{0, 0xffff, 0xffff, 0xffff, 0}, {1, 0xffff, 0xffff, 0xffff, 0xffff}};
  ASSERT_EQ(ErrorOf(Linear(gradient, 0, 0, 8, 0, clearToWhite)), Success);
  const std::vector<uint32_t> row = Draw(gradient, 10, 1);
  ASSERT_EQ(row.size(), 10u);
  EXPECT_EQ(row[0], 0x00000000u) << "transparent white is all zero";
  EXPECT_TRUE(Near(row[4], 0x80808080u)) << Hex(row[4]) << ": half-transparent white";
  EXPECT_TRUE(Near(row[2], 0x40404040u)) << Hex(row[2]);
  EXPECT_EQ(row[8], 0xffffffffu);
  EXPECT_EQ(row[9], 0xffffffffu) << "past the end: the last stop";
  // Two stops at one place: a hard step.
  const uint32_t step = next_++;
  ASSERT_EQ(ErrorOf(Linear(step, 0, 0, 8, 0,
                           {{0, 0xffff, 0, 0, 0xffff}, {0.5, 0xffff, 0, 0, 0xffff}, {0.5, 0, 0, 0xffff, 0xffff},
                            {1, 0, 0, 0xffff, 0xffff}})),
            Success);
  const std::vector<uint32_t> hard = Draw(step, 8, 1);
  ASSERT_EQ(hard.size(), 8u);
  EXPECT_EQ(hard[3], 0xffff0000u);
  EXPECT_EQ(hard[4], 0xff0000ffu);
}

// Over onto transparent, alone, through an opaque a8 mask and inside a
// trapezoid covering the destination, gives the
// gradient itself: the compositing paths for a one-pixel repeating source
// must not take a gradient for one.
TEST_P(GradientWire, OverThroughAMaskDrawsTheGradientNotOneColour) {
  constexpr uint16_t kW = 12;
  const uint32_t gradient = next_++;
  ASSERT_EQ(ErrorOf(Linear(gradient, 0, 0, 11, 0, kThreeStops)), Success);
  const std::vector<uint32_t> want = Draw(gradient, kW, 1);
  const uint32_t mask = Picture(Pixmap(8, kW, 1), a8_);
  auto fill = [&](uint32_t picture, uint16_t alpha) {
    Request r = Render(X_RenderFillRectangles).put8(PictOpSrc).put8(0).put16(0).put32(picture);
    r.put16(0).put16(0).put16(0).put16(alpha).put16(0).put16(0).put16(kW).put16(1);
    return ErrorOf(r);
  };
  ASSERT_EQ(fill(mask, 0xffff), Success);
  // A trapezoid over the whole row, its first point at the origin: the
  // source is read at the destination's positions.
  auto trapezoid = [&](uint32_t dst) {
    Request r = Render(X_RenderTrapezoids).put8(PictOpOver).put8(0).put16(0).put32(gradient).put32(dst);
    r.put32(a8_).put16(0).put16(0);
    for (uint32_t v : {0u, kFixed1, 0u, 0u, 0u, kFixed1, kW * kFixed1, 0u, kW * kFixed1, kFixed1}) r.put32(v);
    return r;
  };
  enum { Alone, Masked, Trapezoid };
  for (const int how : {Alone, Masked, Trapezoid}) {
    SCOPED_TRACE(how == Alone ? "alone" : how == Masked ? "through the mask" : "in a trapezoid");
    const uint32_t pixmap = Pixmap(32, kW, 1);
    const uint32_t dst = Picture(pixmap, argb32_);
    ASSERT_EQ(fill(dst, 0), Success);
    const uint32_t maskOrNone = how == Masked ? mask : 0;
    ASSERT_EQ(ErrorOf(how == Trapezoid ? trapezoid(dst) : Composite(PictOpOver, gradient, maskOrNone, dst, kW, 1)),
              Success);
    EXPECT_EQ(Pixels32(pixmap, kW, 1), want);
  }
}

// The two-circle radial form where the circles are not concentric: a
// focal point inside the outer circle; t worked out by hand on the axis.
TEST_P(GradientWire, RadialGradientsWithAnOffsetFocus) {
  const std::vector<Stop> greys = {{0, 0, 0, 0, 0xffff}, {1, 0xffff, 0xffff, 0xffff, 0xffff}};
  const uint32_t gradient = next_++;
  // Inner circle: centre (4, 0), radius 0; outer: centre (8, 0), radius 8.
  ASSERT_EQ(ErrorOf(Radial(gradient, 4, 0, 8, 0, 0, 8, greys)), Success);
  const std::vector<uint32_t> row = Draw(gradient, 16, 1);
  ASSERT_EQ(row.size(), 16u);
  // On the axis right of the focus, x = 4 + t (4 + 8) ... the circle of t
  // has centre 4 + 4t and radius 8t: its right edge is 4 + 12 t.
  for (int x = 4; x < 16; x++) {
    const double t = (x - 4) / 12.0;
    EXPECT_TRUE(Near(row[x], ColourAt(greys, t))) << x << ": " << Hex(row[x]);
  }
  // Left of the focus the left edge 4 - 4 t reaches x.
  for (int x = 0; x < 4; x++) {
    const double t = (4 - x) / 4.0;
    EXPECT_TRUE(Near(row[x], ColourAt(greys, t))) << x << ": " << Hex(row[x]);
  }
}

TEST_P(GradientWire, MalformedGradientsGetTheirErrors) {
  const std::vector<Stop> two = {{0, 0, 0, 0, 0xffff}, {1, 0xffff, 0, 0, 0xffff}};
  struct Case {
    const char* name;
    Request request;
    int error;
    bool checkValue;
    uint32_t value;
  };
  const uint32_t pid = next_++;
  const Case cases[] = {
      {"linear with equal points", Linear(pid, 3, 3, 3, 3, two), BadValue, false, 0},
      {"a stop above 1", Linear(pid, 0, 0, 1, 0, {{0, 0, 0, 0, 0}, {1.5, 0, 0, 0, 0}}), BadValue, true, Fixed(1.5)},
      {"a stop below 0", Linear(pid, 0, 0, 1, 0, {{-0.25, 0, 0, 0, 0}, {1, 0, 0, 0, 0}}), BadValue, true,
       Fixed(-0.25)},
      {"stops going down", Linear(pid, 0, 0, 1, 0, {{0.5, 0, 0, 0, 0}, {0.25, 0, 0, 0, 0}}), BadValue, true,
       Fixed(0.25)},
      {"inner circle outside the outer", Radial(pid, 0, 0, 10, 0, 2, 5, two), BadValue, false, 0},
      {"inner circle crossing the outer", Radial(pid, 0, 0, 1, 0, 2, 2.5, two), BadValue, false, 0},
      {"negative inner radius", Radial(pid, 0, 0, 0, 0, -1, 5, two), BadValue, false, 0},
      {"conical with a stop above 1", Conical(pid, 0, 0, 0, {{2, 0, 0, 0, 0}}), BadValue, true, Fixed(2)},
      {"a stop count beyond the request", Linear(pid, 0, 0, 1, 0, two, 3), BadLength, false, 0},
      {"a stop count short of the request", Linear(pid, 0, 0, 1, 0, two, 1), BadLength, false, 0},
      // 12 times this count is 12 modulo 2^32: a product in 32 bits would
      // take the one stop sent for all of them.
      {"a stop count whose size wraps", Linear(pid, 0, 0, 1, 0, {{0, 0, 0, 0, 0}}, 0x40000001), BadLength, false, 0},
      {"an ID of another client", Linear(root_, 0, 0, 1, 0, two), BadIDChoice, true, root_},
      {"a conical of the wrong length", Render(X_RenderCreateConicalGradient).put32(pid).put32(0), BadLength, false,
       0},
      // Touching inside, equal stops, no stops and an extended repeat
      // type are all fine.
      {"inner circle touching the outer", Radial(pid, 0, 0, 3, 0, 2, 5, two), Success, false, 0},
  };
  for (const Case& k : cases) {
    uint32_t value = 0;
    EXPECT_EQ(ErrorOf(k.request, &value), k.error) << k.name;
    if (k.checkValue) { EXPECT_EQ(value, k.value) << k.name; }
  }
  EXPECT_EQ(ErrorOf(Render(X_RenderFreePicture).put32(pid)), Success);
  EXPECT_EQ(ErrorOf(Linear(pid, 0, 0, 1, 0, {{0.5, 0, 0, 0, 0}, {0.5, 0, 0, 0, 0}})), Success);
  EXPECT_EQ(ErrorOf(Render(X_RenderChangePicture).put32(pid).put32(CPRepeat).put32(PictRepeatReflect)), Success);
  uint32_t value = 0;
  EXPECT_EQ(ErrorOf(Render(X_RenderChangePicture).put32(pid).put32(CPRepeat).put32(4), &value), BadValue);
  EXPECT_EQ(value, 4u);
  EXPECT_EQ(ErrorOf(Render(X_RenderFreePicture).put32(pid)), Success);
  EXPECT_EQ(ErrorOf(Conical(pid, 1, 1, 0, {})), Success) << "no stops: transparent";
  const std::vector<uint32_t> none = Draw(pid, 2, 1);
  EXPECT_EQ(none, (std::vector<uint32_t>{0, 0}));
  // A picture of pixels keeps to none and normal.
  const uint32_t plain = Picture(Pixmap(32, 1, 1), argb32_);
  EXPECT_EQ(ErrorOf(Render(X_RenderChangePicture).put32(plain).put32(CPRepeat).put32(PictRepeatPad), &value),
            BadValue);
  EXPECT_EQ(value, uint32_t{PictRepeatPad});
}

// A stop count that runs past the request's end leaves the request behind
// it whole (a swapper that swapped by the count would turn its bytes).
TEST_P(GradientWire, StopCountsPastTheEndLeaveTheNextRequestAlone) {
  const uint32_t window = next_++;
  ASSERT_EQ(ErrorOf(c().request(X_CreateWindow, 0).put32(window).put32(root_).put32(0).put16(1).put16(1)
                        .put16(0).put16(InputOnly).put32(0).put32(0)),
            Success);
  const std::string text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
  const Request bad[] = {
      Linear(next_, 0, 0, 1, 0, {{0, 0, 0, 0, 0}}, 12),
      Radial(next_, 0, 0, 0, 0, 0, 1, {}).put32(0),  // a stop count of zero, then a stray word
      Linear(next_, 0, 0, 1, 0, {{0, 0, 0, 0, 0}}, 0x40000001),
  };
  for (const Request& r : bad) {
    Request prop = c().request(X_ChangeProperty, 0).put32(window).put32(39 /* WM_NAME */).put32(31 /* STRING */);
    prop.put8(8).put8(0).put16(0).put32(static_cast<uint32_t>(text.size())).putString(text).pad();
    std::vector<uint8_t> bytes = r.encode();
    const std::vector<uint8_t> more = prop.encode();
    bytes.insert(bytes.end(), more.begin(), more.end());
    EXPECT_EQ(ErrorOf(bytes, nullptr, 2), BadLength);
    Packet p = Ask(c().request(X_GetProperty, 0).put32(window).put32(39).put32(31).put32(0).put32(100));
    ASSERT_TRUE(p.isReply());
    EXPECT_EQ(p.reader().string(32, p.card32(16)), text);
  }
}

// A gradient has no pixels: wherever a request would draw into a picture
// or read its pixels, a gradient is BadMatch with its ID as the value.
TEST_P(GradientWire, AGradientIsNeverADestinationNorPixels) {
  const uint32_t gradient = next_++;
  ASSERT_EQ(ErrorOf(Linear(gradient, 0, 0, 4, 0, kThreeStops)), Success);
  const uint32_t dst = Picture(Pixmap(32, 4, 4), argb32_);
  Request fill = Render(X_RenderFillRectangles).put8(PictOpSrc).put8(0).put16(0).put32(gradient);
  fill.put16(0).put16(0).put16(0).put16(0xffff).put16(0).put16(0).put16(2).put16(2);
  Request traps = Render(X_RenderTrapezoids).put8(PictOpOver).put8(0).put16(0).put32(dst).put32(gradient);
  traps.put32(a8_).put16(0).put16(0);
  for (uint32_t v : {0u, 2 * kFixed1, 0u, 0u, 0u, 2 * kFixed1, 2 * kFixed1, 0u, 2 * kFixed1, 2 * kFixed1})
    traps.put32(v);
  Request addTraps = Render(X_RenderAddTraps).put32(gradient).put16(0).put16(0);
  for (int i = 0; i < 6; i++) addTraps.put32(kFixed1);
  Request glyphs = Render(X_RenderCompositeGlyphs8).put8(PictOpOver).put8(0).put16(0).put32(dst).put32(gradient);
  glyphs.put32(0).put32(0).put16(0).put16(0);
  const uint32_t cursor = next_++;
  struct Case {
    const char* name;
    Request request;
  };
  const Case cases[] = {
      {"Composite onto it", Composite(PictOpOver, dst, 0, gradient, 2, 2)},
      {"FillRectangles onto it", fill},
      {"Trapezoids onto it", traps},
      {"AddTraps onto it", addTraps},
      {"CompositeGlyphs onto it", glyphs},
      {"a cursor of its pixels", Render(X_RenderCreateCursor).put32(cursor).put32(gradient).put16(0).put16(0)},
      {"the alpha map of a picture", Render(X_RenderChangePicture).put32(dst).put32(CPAlphaMap).put32(gradient)},
  };
  for (const Case& k : cases) {
    uint32_t value = 0;
    EXPECT_EQ(ErrorOf(k.request, &value), BadMatch) << k.name;
    EXPECT_EQ(value, gradient) << k.name;
  }
  // As a source and as a mask it draws.
  EXPECT_EQ(ErrorOf(Composite(PictOpOver, gradient, gradient, dst, 4, 4)), Success);
}

// A gradient composited onto a window tracked by DAMAGE: the window's
// pixels change and the tracker hears of the area.
TEST_P(GradientWire, AGradientOntoATrackedWindowReportsDamage) {
  const ExtensionCodes damageCodes = Extension("DAMAGE");
  ASSERT_TRUE(damageCodes.present()) << "DAMAGE is present";
  const uint8_t damage = damageCodes.major, damageEvent = damageCodes.firstEvent;
  ASSERT_TRUE(Ask(c().request(damage, 0).put32(1).put32(1)).isReply());
  // A 32-bit window needs a 32-bit visual; draw to a window of the root's
  // depth through its picture instead and read the colour channels.
  const uint8_t depth = setup_.roots[0].rootDepth;
  uint32_t format = 0;
  Packet formats = Ask(Render(X_RenderQueryPictFormats));
  ASSERT_TRUE(formats.isReply());
  for (uint32_t i = 0; i < formats.card32(8); i++) {
    const size_t at = 32 + 28 * i;
    if (formats.card8(at + 5) == depth && formats.card8(at + 4) == 1 /* direct */ && !format)
      format = formats.card32(at);
  }
  ASSERT_NE(format, 0u);
  const uint32_t window = next_++;
  ASSERT_EQ(ErrorOf(c().request(X_CreateWindow, 0).put32(window).put32(root_).put16(0).put16(0).put16(16).put16(4)
                        .put16(0).put16(InputOutput).put32(0).put32(CWBackPixel).put32(0)),
            Success);
  ASSERT_EQ(ErrorOf(c().request(X_MapWindow).put32(window)), Success);
  const uint32_t tracker = next_++;
  ASSERT_EQ(ErrorOf(c().request(damage, 1).put32(tracker).put32(window).put8(0 /* every rectangle */).put8(0).put16(0)),
            Success);
  const uint32_t dst = Picture(window, format);
  const uint32_t gradient = next_++;
  const std::vector<Stop> greys = {{0, 0, 0, 0, 0xffff}, {1, 0xffff, 0xffff, 0xffff, 0xffff}};
  ASSERT_EQ(ErrorOf(Linear(gradient, 0, 0, 15, 0, greys)), Success);
  events_.clear();  // the window's contents, reported when the tracker came
  ASSERT_EQ(ErrorOf(Composite(PictOpSrc, gradient, 0, dst, 16, 4)), Success);
  std::vector<std::string> areas;
  for (const Packet& e : events_)
    if (e.eventCode() == damageEvent)
      areas.push_back(std::to_string(e.card16(16)) + "," + std::to_string(e.card16(18)) + "," +
                      std::to_string(e.card16(20)) + "," + std::to_string(e.card16(22)));
  EXPECT_EQ(areas, std::vector<std::string>{"0,0,16,4"}) << "one DamageNotify for the area drawn";
  Packet image = Ask(c().request(X_GetImage, 2).put32(window).put16(15).put16(0).put16(1).put16(1).put32(0xffffffff));
  ASSERT_TRUE(image.isReply());
  EXPECT_EQ(image.card8(32), 0xff) << "the far end is white";
  image = Ask(c().request(X_GetImage, 2).put32(window).put16(0).put16(0).put16(1).put16(1).put32(0xffffffff));
  ASSERT_TRUE(image.isReply());
  EXPECT_EQ(image.card8(32), 0x00) << "the near end is black";
}

// FreePicture lets a gradient go with its stops (the leak checker sees the
// server when it stops); the ID can be taken again; one never freed goes
// with its client.
TEST_P(GradientWire, FreePictureLetsAGradientGo) {
  const uint32_t dst = Picture(Pixmap(32, 4, 4), argb32_);
  const uint32_t gradient = next_++;
  ASSERT_EQ(ErrorOf(Radial(gradient, 1, 1, 1, 1, 0, 2, kThreeStops)), Success);
  ASSERT_EQ(ErrorOf(Composite(PictOpOver, gradient, 0, dst, 4, 4)), Success);
  ASSERT_EQ(ErrorOf(Render(X_RenderFreePicture).put32(gradient)), Success);
  EXPECT_NE(ErrorOf(Composite(PictOpOver, gradient, 0, dst, 4, 4)), Success);
  EXPECT_EQ(ErrorOf(Conical(gradient, 0, 0, 45, kThreeStops)), Success) << "the ID is free again";
  EXPECT_EQ(ErrorOf(Composite(PictOpOver, dst, gradient, dst, 4, 4)), Success);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, GradientWire, kBothByteOrders, ByteOrderName);

}  // namespace
}  // namespace hwtest
