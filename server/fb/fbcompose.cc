#include "fb/fbcompose.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "fb/fb.h"
#include "fb/fbcombine.h"

bool fbCompositeForceGeneral = false;

namespace {

// Pixels are worked on in runs of at most this many, in buffers on the
// stack: the engine allocates nothing.
constexpr int kRun = 128;

using Kind = FbCompositeOperand::Kind;

// ---- Plain operands --------------------------------------------------------------

bool BuildPlain(PicturePtr picture, FbCompositeOperand* op, int x, int y) {
  DrawablePtr drawable = picture->pDrawable;
  if (!drawable) return false;
  const FbAccessMapEntry* access = fbFindAccess(picture->format);
  if (!access) return false;
  const FbDrawableBits d = fbGetDrawable(drawable);
  // The code carries the drawable's bits per pixel; a mismatch would read
  // the memory with the wrong pixel size.
  if (static_cast<int>(PictCodeBpp(picture->format)) != d.bpp) return false;
  op->kind = Kind::Plain;
  auto& p = op->plain;
  p.bits = d.bits;
  p.stride = d.stride;
  p.bpp = d.bpp;
  const FbPixelExtent extent = fbDrawablePixelExtent(drawable);
  p.x1 = extent.x1 + d.xoff;
  p.y1 = extent.y1 + d.yoff;
  p.x2 = extent.x2 + d.xoff;
  p.y2 = extent.y2 + d.yoff;
  p.xoff = d.xoff;
  p.yoff = d.yoff;
  p.access = access;
  p.solid = picture->repeat && drawable->width == 1 && drawable->height == 1;
  if (p.solid) {
    // Every read is the pixel at the drawable's origin.
    x = drawable->x;
    y = drawable->y;
  }
  p.startX = p.x = x + d.xoff;
  p.y = y + d.yoff;
  op->indexed = picture->pFormat ? picture->pFormat->index.colorTable : nullptr;
  op->clip = picture->pCompositeClip;
  return true;
}

FbBits* RowAt(const FbCompositeOperand* op, int y) {
  return op->plain.bits + static_cast<ptrdiff_t>(y) * op->plain.stride;
}

// The part [lo, hi) of a run of width pixels from the current position that
// lies on the pixmap's pixels (empty when the row is outside).
struct Span {
  int lo, hi;
};
Span Inside(const FbCompositeOperand* op, int width) {
  const auto& p = op->plain;
  if (p.y < p.y1 || p.y >= p.y2) return {0, 0};
  const int lo = std::clamp(p.x1 - p.x, 0, width);
  return {lo, std::clamp(p.x2 - p.x, lo, width)};
}

void FetchPlain(FbCompositeOperand* op, int width, uint32_t* out, bool maskValue) {
  const auto& p = op->plain;
  const FbFetchRowFunc fetch = maskValue ? p.access->fetchaRow : p.access->fetchRow;
  const Span s = Inside(op, p.solid ? 1 : width);
  if (p.solid) {
    if (s.hi > s.lo)
      fetch(RowAt(op, p.y), p.x * p.bpp, 0, width, out, op->indexed);
    else
      std::fill(out, out + width, 0u);
    return;
  }
  std::fill(out, out + s.lo, 0u);
  std::fill(out + s.hi, out + width, 0u);
  if (s.hi > s.lo) fetch(RowAt(op, p.y), (p.x + s.lo) * p.bpp, p.bpp, s.hi - s.lo, out + s.lo, op->indexed);
}

void StorePlain(FbCompositeOperand* op, int width, const uint32_t* values, const uint32_t* before) {
  const auto& p = op->plain;
  const Span s = Inside(op, p.solid ? std::min(width, 1) : width);
  if (s.hi <= s.lo) return;
  p.access->storeRow(RowAt(op, p.y), (p.x + s.lo) * p.bpp, p.bpp, s.hi - s.lo, values + s.lo, before + s.lo,
                     op->indexed);
}

// ---- Transformed operands ----------------------------------------------------------

// A region test that remembers the last box it found, since neighbouring
// samples mostly fall in the same one.
struct ClipTest {
  const Region* clip;
  Box last{0, 0, 0, 0};
  bool Contains(int x, int y) {
    if (!clip) return true;
    if (x >= last.x1 && x < last.x2 && y >= last.y1 && y < last.y2) return true;
    return miPointInRegion(clip, x, y, &last);
  }
};

// The inner operand's pixel at (x, y), drawable coordinates; 0 outside the
// clip.
uint32_t Sample(FbCompositeOperand* inner, ClipTest& clip, int x, int y, bool maskValue) {
  if (!clip.Contains(x, y)) return 0;
  fbOperandSet(inner, x, y);
  uint32_t v;
  fbOperandFetch(inner, 1, &v, maskValue);
  return v;
}

// Bilinear: the (up to) four pixels around the point, each channel weighted
// by 16-bit weights, rows summed at 10 bits less precision; pixels outside
// the clip add nothing and the weights are not renormalised.
uint32_t Bilinear(FbCompositeOperand* inner, ClipTest& clip, xFixed tx, xFixed ty, int leftX, int topY,
                  bool maskValue) {
  const int x0 = xFixedToInt(tx) + leftX, x1 = x0 + ((tx & 0xffff) ? 1 : 0);
  const int y0 = xFixedToInt(ty) + topY, y1 = y0 + ((ty & 0xffff) ? 1 : 0);
  uint64_t total[4] = {0, 0, 0, 0};
  uint32_t rowWeight = 0x10000 - (ty & 0xffff);
  for (int y = y0; y <= y1; ++y, rowWeight = 0x10000 - rowWeight) {
    uint64_t rowSum[4] = {0, 0, 0, 0};
    uint32_t colWeight = 0x10000 - (tx & 0xffff);
    for (int x = x0; x <= x1; ++x, colWeight = 0x10000 - colWeight) {
      const uint32_t p = Sample(inner, clip, x, y, maskValue);
      for (int c = 0; c < 4; ++c) rowSum[c] += uint64_t{FbChannel(p, 8 * c)} * colWeight;
    }
    for (int c = 0; c < 4; ++c) total[c] += (rowSum[c] >> 10) * rowWeight;
  }
  uint32_t r = 0;
  for (int c = 0; c < 4; ++c) r |= (total[c] >= 0x40000000 ? 0xffu : static_cast<uint32_t>(total[c] >> 22)) << (8 * c);
  return r;
}

void FetchTransformed(FbCompositeOperand* op, int width, uint32_t* out, bool maskValue) {
  const auto& t = op->transform;
  FbCompositeOperand* inner = op + 1;
  ClipTest clip{op->clip};
  for (int i = 0; i < width; ++i) {
    PictVector v{{IntToxFixed(t.x + i), IntToxFixed(t.y), xFixed1}};
    out[i] = 0;
    if (!PictureTransformPoint(t.transform, &v)) continue;
    if (t.filter == PictFilterNearest)
      out[i] = Sample(inner, clip, xFixedToInt(v.vector[0]) + t.leftX, xFixedToInt(v.vector[1]) + t.topY, maskValue);
    else if (t.filter == PictFilterBilinear)
      out[i] = Bilinear(inner, clip, v.vector[0], v.vector[1], t.leftX, t.topY, maskValue);
  }
}

// ---- Gradients -------------------------------------------------------------------------

double FixedToDouble(xFixed v) { return v / 65536.0; }

// Linear: the projection of the point onto p1 -> p2, 0 at p1 and 1 at p2.
double LinearParameter(const PictGradient& g, double x, double y) {
  const double dx = FixedToDouble(g.p2.x) - FixedToDouble(g.p1.x);
  const double dy = FixedToDouble(g.p2.y) - FixedToDouble(g.p1.y);
  const double length2 = dx * dx + dy * dy;
  if (length2 == 0) return 0;
  return ((x - FixedToDouble(g.p1.x)) * dx + (y - FixedToDouble(g.p1.y)) * dy) / length2;
}

// Radial: the circles c(t) = c1 + t (c2 - c1) of radius r(t) = r1 + t (r2 - r1)
// sweep the plane; the point's t is the largest for which it lies on c(t)
// with r(t) >= 0, the root of a t^2 - 2 b t + c = 0. False when there is
// none.
bool RadialParameter(const PictGradient& g, double x, double y, double* t) {
  const double cx = FixedToDouble(g.p2.x) - FixedToDouble(g.p1.x);
  const double cy = FixedToDouble(g.p2.y) - FixedToDouble(g.p1.y);
  const double r1 = FixedToDouble(g.r1);
  const double dr = FixedToDouble(g.r2) - r1;
  const double px = x - FixedToDouble(g.p1.x), py = y - FixedToDouble(g.p1.y);
  const double a = cx * cx + cy * cy - dr * dr;
  const double b = px * cx + py * cy + r1 * dr;
  const double c = px * px + py * py - r1 * r1;
  auto reachable = [&](double u) { return r1 + u * dr >= 0; };
  if (std::fabs(a) < 1e-12) {
    // The circles grow as fast as their centres move: one root.
    if (b == 0) return false;
    *t = c / (2 * b);
    return reachable(*t);
  }
  const double disc = b * b - a * c;
  if (disc < 0) return false;
  const double s = std::sqrt(disc);
  const double hi = std::max((b + s) / a, (b - s) / a), lo = std::min((b + s) / a, (b - s) / a);
  if (reachable(hi)) {
    *t = hi;
    return true;
  }
  *t = lo;
  return reachable(lo);
}

// Conical: the angle of the point around the centre, from the gradient's
// angle, in turns: [0, 1).
double ConicalParameter(const PictGradient& g, double x, double y) {
  const double angle = std::atan2(y - FixedToDouble(g.p1.y), x - FixedToDouble(g.p1.x));
  double t = (angle - FixedToDouble(g.angle) * (M_PI / 180)) / (2 * M_PI);
  t -= std::floor(t);
  return t < 1 ? t : 0;
}

// The colour at t in [0, 1], premultiplied a8r8g8b8.
uint32_t StopColor(const PictGradient& g, double t) {
  const int n = g.nstops;
  if (n == 0) return 0;
  const PictGradientStop* stops = g.stops;
  // Alpha, red, green, blue: 16-bit, not premultiplied.
  auto channels = [](const xRenderColor& c) {
    return std::array<double, 4>{double(c.alpha), double(c.red), double(c.green), double(c.blue)};
  };
  std::array<double, 4> colour;
  if (t <= FixedToDouble(stops[0].x)) {
    colour = channels(stops[0].color);
  } else if (t >= FixedToDouble(stops[n - 1].x)) {
    colour = channels(stops[n - 1].color);
  } else {
    int i = 0;
    while (FixedToDouble(stops[i + 1].x) <= t) ++i;
    const double x0 = FixedToDouble(stops[i].x), x1 = FixedToDouble(stops[i + 1].x);
    const double f = (t - x0) / (x1 - x0);
    const std::array<double, 4> c0 = channels(stops[i].color), c1 = channels(stops[i + 1].color);
    for (int c = 0; c < 4; ++c) colour[c] = c0[c] + (c1[c] - c0[c]) * f;
  }
  // To 8 bits, then each colour channel times alpha.
  auto to8 = [](double v) { return static_cast<uint32_t>(std::lround(v / 257)); };
  const uint32_t alpha = to8(colour[0]);
  uint32_t pixel = alpha << 24;
  for (int c = 1; c < 4; ++c) pixel |= FbMul(to8(colour[c]), alpha) << (24 - 8 * c);
  return pixel;
}

void FetchGradient(FbCompositeOperand* op, int width, uint32_t* out) {
  const auto& g = op->gradient;
  for (int i = 0; i < width; ++i) {
    double x = g.x + i, y = g.y;
    if (g.transform) {
      PictVector v{{IntToxFixed(g.x + i), IntToxFixed(g.y), xFixed1}};
      if (!PictureTransformPoint(g.transform, &v)) {
        out[i] = 0;
        continue;
      }
      x = FixedToDouble(v.vector[0]);
      y = FixedToDouble(v.vector[1]);
    }
    out[i] = fbGradientPixel(*g.gradient, g.repeatType, x, y);
  }
}

// ---- Alpha-mapped operands ----------------------------------------------------------

// Calls work(first, n) for the runs of at most kRun pixels of a run of
// width pixels, moving both sub-operands along and back to the start.
template <class Work>
void InRuns(FbCompositeOperand* op, int width, Work work) {
  int moved = 0;
  for (int done = 0; done < width; done += kRun) {
    if (done) {
      fbOperandStepOver(op + 1, kRun);
      fbOperandStepOver(op + 2, kRun);
      moved += kRun;
    }
    work(done, std::min(kRun, width - done));
  }
  fbOperandStepOver(op + 1, -moved);
  fbOperandStepOver(op + 2, -moved);
}

// Colour from the picture, alpha from its alpha map; as a component-alpha
// mask the same combined pixel.
void FetchExternal(FbCompositeOperand* op, int width, uint32_t* out) {
  InRuns(op, width, [&](int first, int n) {
    uint32_t alpha[kRun];
    fbOperandFetch(op + 1, n, out + first);
    fbOperandFetch(op + 2, n, alpha);
    for (int i = 0; i < n; ++i) out[first + i] = (out[first + i] & 0x00ffffff) | (alpha[i] & 0xff000000);
  });
}

// The colour goes to the picture with alpha 0xff, the alpha alone to the
// alpha map; each part is written where it changed.
void StoreExternal(FbCompositeOperand* op, int width, const uint32_t* values, const uint32_t* before) {
  InRuns(op, width, [&](int first, int n) {
    uint32_t v[kRun] = {}, b[kRun] = {};
    for (int i = 0; i < n; ++i) {
      v[i] = values[first + i] | 0xff000000;
      b[i] = before[first + i] | 0xff000000;
    }
    fbOperandStore(op + 1, n, v, b);
    for (int i = 0; i < n; ++i) {
      v[i] = values[first + i] & 0xff000000;
      b[i] = before[first + i] & 0xff000000;
    }
    fbOperandStore(op + 2, n, v, b);
  });
}

}  // namespace

uint32_t fbGradientPixel(const PictGradient& gradient, unsigned repeatType, double x, double y) {
  double t = 0;
  switch (gradient.kind) {
    case PictGradientKind::Linear:
      t = LinearParameter(gradient, x, y);
      break;
    case PictGradientKind::Radial:
      if (!RadialParameter(gradient, x, y, &t)) return 0;
      break;
    case PictGradientKind::Conical:
      t = ConicalParameter(gradient, x, y);
      break;
  }
  if (!std::isfinite(t)) return 0;
  switch (repeatType) {
    case PictRepeatNormal:
      t -= std::floor(t);
      break;
    case PictRepeatReflect:
      t = std::fabs(t - 2 * std::floor(t / 2 + 0.5));
      break;
    default:
      t = std::clamp(t, 0.0, 1.0);
      break;
  }
  return StopColor(gradient, t);
}

// ---- Operands ----------------------------------------------------------------------

bool fbBuildCompositeOperand(PicturePtr picture, FbCompositeOperand* operands, int x, int y, bool transformAllowed,
                             bool alphaMapAllowed) {
  if (!picture || !picture->pDrawable) return false;
  DrawablePtr drawable = picture->pDrawable;
  FbCompositeOperand* op = operands;
  if (picture->gradient) {
    // Computed, never stored: its transform applies, its alpha map and
    // drawable (a stand-in) do not.
    op->kind = Kind::Gradient;
    auto& g = op->gradient;
    g.leftX = drawable->x;
    g.topY = drawable->y;
    g.startX = g.x = x - g.leftX;
    g.y = y - g.topY;
    g.transform = transformAllowed ? picture->transform : nullptr;
    g.gradient = picture->gradient;
    g.repeatType = picture->repeatType;
    op->indexed = nullptr;
    op->clip = nullptr;
    return true;
  }
  if (transformAllowed && picture->transform) {
    if (!fbBuildCompositeOperand(picture, operands + 1, 0, 0, false, alphaMapAllowed)) return false;
    op->kind = Kind::Transform;
    auto& t = op->transform;
    t.topY = drawable->y;
    t.leftX = drawable->x;
    t.startX = t.x = x - t.leftX;
    t.y = y - t.topY;
    t.transform = picture->transform;
    t.filter = picture->filter;
    op->indexed = operands[1].indexed;
    op->clip = operands[1].clip;
    return true;
  }
  if (alphaMapAllowed && picture->alphaMap) {
    PicturePtr map = picture->alphaMap;
    if (!map->pDrawable) return false;
    // The alpha origin is relative to the picture's drawable; the map is
    // addressed in its own drawable's coordinates.
    const int dx = drawable->x + picture->alphaOrigin.x - map->pDrawable->x;
    const int dy = drawable->y + picture->alphaOrigin.y - map->pDrawable->y;
    if (!BuildPlain(picture, operands + 1, x, y) || !BuildPlain(map, operands + 2, x - dx, y - dy)) return false;
    op->kind = Kind::External;
    op->external.alphaDx = dx;
    op->external.alphaDy = dy;
    op->indexed = operands[1].indexed;
    op->clip = operands[1].clip;
    return true;
  }
  return BuildPlain(picture, op, x, y);
}

void fbOperandFetch(FbCompositeOperand* op, int width, uint32_t* out, bool maskValue) {
  switch (op->kind) {
    case Kind::Plain:
      FetchPlain(op, width, out, maskValue);
      break;
    case Kind::Transform:
      FetchTransformed(op, width, out, maskValue);
      break;
    case Kind::External:
      FetchExternal(op, width, out);
      break;
    case Kind::Gradient:
      FetchGradient(op, width, out);
      break;
  }
}

void fbOperandStore(FbCompositeOperand* op, int width, const uint32_t* values, const uint32_t* before) {
  switch (op->kind) {
    case Kind::Plain:
      StorePlain(op, width, values, before);
      break;
    case Kind::Transform:
    case Kind::Gradient:
      break;  // a destination is never transformed nor a gradient
    case Kind::External:
      StoreExternal(op, width, values, before);
      break;
  }
}

void fbOperandStepOver(FbCompositeOperand* op, int n) {
  switch (op->kind) {
    case Kind::Plain:
      if (!op->plain.solid) op->plain.x += n;
      break;
    case Kind::Transform:
      op->transform.x += n;
      break;
    case Kind::Gradient:
      op->gradient.x += n;
      break;
    case Kind::External:
      fbOperandStepOver(op + 1, n);
      fbOperandStepOver(op + 2, n);
      break;
  }
}

void fbOperandStepDown(FbCompositeOperand* op) {
  switch (op->kind) {
    case Kind::Plain:
      if (!op->plain.solid) {
        op->plain.x = op->plain.startX;
        ++op->plain.y;
      }
      break;
    case Kind::Transform:
      op->transform.x = op->transform.startX;
      ++op->transform.y;
      break;
    case Kind::Gradient:
      op->gradient.x = op->gradient.startX;
      ++op->gradient.y;
      break;
    case Kind::External:
      fbOperandStepDown(op + 1);
      fbOperandStepDown(op + 2);
      break;
  }
}

void fbOperandSet(FbCompositeOperand* op, int x, int y) {
  switch (op->kind) {
    case Kind::Plain:
      if (!op->plain.solid) {
        op->plain.x = x + op->plain.xoff;
        op->plain.y = y + op->plain.yoff;
      }
      break;
    case Kind::Transform:
      op->transform.x = x - op->transform.leftX;
      op->transform.y = y - op->transform.topY;
      break;
    case Kind::Gradient:
      op->gradient.x = x - op->gradient.leftX;
      op->gradient.y = y - op->gradient.topY;
      break;
    case Kind::External:
      fbOperandSet(op + 1, x, y);
      fbOperandSet(op + 2, x - op->external.alphaDx, y - op->external.alphaDy);
      break;
  }
}

// ---- The engine ------------------------------------------------------------------------

namespace {

void General(const FbAccessMapEntry* destinationAccess, uint8_t op, PicturePtr src, PicturePtr mask, PicturePtr dst,
             int16_t xSrc, int16_t ySrc, int16_t xMask, int16_t yMask, int16_t xDst, int16_t yDst, uint16_t width,
             uint16_t height) {
  if (op >= FbCombineSlots) return;
  const bool component = mask && mask->componentAlpha;
  const FbCombineFunc combine = (component ? fbCombineFuncC : fbCombineFuncU)[op];
  if (!combine) return;
  FbCompositeOperand s[FbOperandEntries], m[FbOperandEntries], d[FbOperandEntries];
  if (!fbBuildCompositeOperand(src, s, xSrc, ySrc, true, true)) return;
  if (!fbBuildCompositeOperand(dst, d, xDst, yDst, false, true)) return;
  if (mask && !fbBuildCompositeOperand(mask, m, xMask, yMask, true, true)) return;
  // The destination's own pixels: the colour part of an alpha-mapped one.
  FbCompositeOperand* own = d->kind == Kind::External ? d + 1 : d;
  if (destinationAccess && own->kind == Kind::Plain && own->plain.access->format == destinationAccess->format)
    own->plain.access = destinationAccess;

  uint32_t sv[kRun], mv[kRun], dv[kRun], before[kRun];
  for (int row = 0; row < height; ++row) {
    for (int done = 0; done < width; done += kRun) {
      const int n = std::min<int>(kRun, width - done);
      fbOperandFetch(s, n, sv);
      if (mask) fbOperandFetch(m, n, mv, component);
      fbOperandFetch(d, n, dv);
      std::memcpy(before, dv, sizeof(uint32_t) * n);
      combine(dv, sv, mask ? mv : nullptr, n);
      fbOperandStore(d, n, dv, before);
      fbOperandStepOver(s, n);
      fbOperandStepOver(d, n);
      if (mask) fbOperandStepOver(m, n);
    }
    fbOperandStepDown(s);
    fbOperandStepDown(d);
    if (mask) fbOperandStepDown(m);
  }
}

}  // namespace

void fbCompositeGeneral(uint8_t op, PicturePtr src, PicturePtr mask, PicturePtr dst, int16_t xSrc, int16_t ySrc,
                        int16_t xMask, int16_t yMask, int16_t xDst, int16_t yDst, uint16_t width, uint16_t height) {
  General(nullptr, op, src, mask, dst, xSrc, ySrc, xMask, yMask, xDst, yDst, width, height);
}

void fbCompositeGeneralWith(const FbAccessMapEntry& destinationAccess, uint8_t op, PicturePtr src, PicturePtr mask,
                            PicturePtr dst, int16_t xSrc, int16_t ySrc, int16_t xMask, int16_t yMask, int16_t xDst,
                            int16_t yDst, uint16_t width, uint16_t height) {
  General(&destinationAccess, op, src, mask, dst, xSrc, ySrc, xMask, yMask, xDst, yDst, width, height);
}
