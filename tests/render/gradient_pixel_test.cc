// The colour a gradient gives at a point, for the cases a drawing over the
// wire does not reach easily: radial families whose circles grow exactly as
// fast as their centres move (one root), points no circle of the family
// passes through, and absurd coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "render/picture.h"
#include "fb/fbcompose.h"
#include "os/os.h"

namespace hwtest {
namespace {

constexpr xFixed Fixed(double v) { return static_cast<xFixed>(v * 65536); }

// A grey ramp from opaque black (0) to opaque white (1): the colour's
// channels are t in 8 bits.
struct Ramp {
  PictGradient* g;
  explicit Ramp(PictGradientKind kind) : g(AllocatePictGradient(2)) {
    g->kind = kind;
    g->nstops = 2;
    g->stops[0] = {0, {0, 0, 0, 0xffff}};
    g->stops[1] = {Fixed(1), {0xffff, 0xffff, 0xffff, 0xffff}};
  }
  ~Ramp() { Xfree(g); }
  Ramp(const Ramp&) = delete;
  Ramp& operator=(const Ramp&) = delete;
};

uint32_t Grey(double t) {
  const uint32_t v = static_cast<uint32_t>(std::lround(t * 255));
  return 0xff000000u | v << 16 | v << 8 | v;
}

TEST(GradientPixel, RadialFamiliesWithOneRootOrNone) {
  // The inner circle is the point (0, 0); the outer, centre (4, 0) radius 4,
  // touches it: circle t has centre (4t, 0) and radius 4t, so its left edge
  // stays at the origin.
  Ramp ramp(PictGradientKind::Radial);
  ramp.g->p1 = {0, 0};
  ramp.g->p2 = {Fixed(4), 0};
  ramp.g->r1 = 0;
  ramp.g->r2 = Fixed(4);
  struct Case {
    double x, y;
    uint32_t want;
  };
  const Case cases[] = {
      {8, 0, Grey(1)},     // the right edge 8t
      {2, 0, Grey(0.25)},
      {4, 4, Grey(1)},     // (4 - 4t)^2 + 16 = 16 t^2: t = 1
      {-1, 0, 0},          // left of the origin: only a circle of negative radius
      {0, 4, 0},           // on the y axis: no circle at all
  };
  for (const Case& k : cases) {
    const uint32_t got = fbGradientPixel(*ramp.g, PictRepeatPad, k.x, k.y);
    EXPECT_EQ(got, k.want) << "(" << k.x << ", " << k.y << "): " << std::hex << got;
  }
}

TEST(GradientPixel, AbsurdPointsGiveAColourOrNothing) {
  for (auto kind : {PictGradientKind::Linear, PictGradientKind::Radial, PictGradientKind::Conical}) {
    Ramp ramp(kind);
    ramp.g->p2 = {Fixed(1), 0};
    ramp.g->r2 = Fixed(1);
    const double huge = std::numeric_limits<double>::max();
    for (unsigned repeat : {PictRepeatNone, PictRepeatNormal, PictRepeatPad, PictRepeatReflect}) {
      for (double v : {huge, -huge, std::numeric_limits<double>::quiet_NaN()}) {
        const uint32_t got = fbGradientPixel(*ramp.g, repeat, v, v);
        EXPECT_TRUE(got == 0 || got >> 24 == 0xff) << std::hex << got;
      }
    }
  }
}

}  // namespace
}  // namespace hwtest
