#include "fb/fbaccess.h"

#include <cstring>

#include "fb/fb.h"
#include "fb/fbcombine.h"

namespace {

// ---- Raw pixels by bits per pixel ------------------------------------------------

const uint8_t* BytesAt(const FbBits* line, int offset) {
  return reinterpret_cast<const uint8_t*>(line) + (offset >> 3);
}
uint8_t* BytesAt(FbBits* line, int offset) { return reinterpret_cast<uint8_t*>(line) + (offset >> 3); }

template <int Bpp>
uint32_t ReadRaw(const FbBits* line, int offset) {
  if constexpr (Bpp == 32) {
    return line[offset >> 5];
  } else if constexpr (Bpp == 24) {
    const uint8_t* b = BytesAt(line, offset);
    return b[0] | b[1] << 8 | b[2] << 16;
  } else if constexpr (Bpp == 16) {
    uint16_t v;
    std::memcpy(&v, BytesAt(line, offset), sizeof v);
    return v;
  } else if constexpr (Bpp == 8) {
    return *BytesAt(line, offset);
  } else if constexpr (Bpp == 4) {
    // Even pixels in the low nibble, odd ones in the high nibble.
    return (*BytesAt(line, offset) >> (offset & 4)) & 0xf;
  } else {
    static_assert(Bpp == 1);
    return (line[offset >> 5] >> (offset & 31)) & 1;
  }
}

template <int Bpp>
void WriteRaw(FbBits* line, int offset, uint32_t v) {
  if constexpr (Bpp == 32) {
    line[offset >> 5] = v;
  } else if constexpr (Bpp == 24) {
    uint8_t* b = BytesAt(line, offset);
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
    b[2] = static_cast<uint8_t>(v >> 16);
  } else if constexpr (Bpp == 16) {
    const uint16_t h = static_cast<uint16_t>(v);
    std::memcpy(BytesAt(line, offset), &h, sizeof h);
  } else if constexpr (Bpp == 8) {
    *BytesAt(line, offset) = static_cast<uint8_t>(v);
  } else if constexpr (Bpp == 4) {
    uint8_t* b = BytesAt(line, offset);
    const int shift = offset & 4;
    *b = static_cast<uint8_t>((*b & ~(0xf << shift)) | (v & 0xf) << shift);
  } else {
    static_assert(Bpp == 1);
    const FbBits bit = FbBits{1} << (offset & 31);
    FbBits& w = line[offset >> 5];
    w = (v & 1) ? (w | bit) : (w & ~bit);
  }
}

// ---- Direct formats: where each channel lies, from the format code ----------------

struct Field {
  int width, shift;
  constexpr uint32_t Get(uint32_t pixel) const { return (pixel >> shift) & ((1u << width) - 1); }
};

struct Layout {
  int bpp;
  Field a, r, g, b;
};

// Channels packed from bit 0 up: blue, green, red (ARGB) or red, green,
// blue (ABGR), then alpha; an alpha-only format holds alpha at bit 0.
constexpr Layout LayoutOf(uint32_t code) {
  const int a = static_cast<int>(PictCodeA(code)), r = static_cast<int>(PictCodeR(code)),
            g = static_cast<int>(PictCodeG(code)), b = static_cast<int>(PictCodeB(code));
  Layout l{static_cast<int>(PictCodeBpp(code)), {a, 0}, {r, 0}, {g, 0}, {b, 0}};
  if (PictCodeType(code) == PICT_TYPE_ARGB) {
    l.g.shift = b;
    l.r.shift = b + g;
  } else if (PictCodeType(code) == PICT_TYPE_ABGR) {
    l.g.shift = r;
    l.b.shift = r + g;
  }
  l.a.shift = r + g + b;
  return l;
}

// An n-bit channel widened to 8 bits by repeating its bits from the top.
// Every format, b2g3r3 included, widens this way, so that a stored pixel
// reads back as itself and keeps its value through any store.
constexpr uint32_t Widen(int n, uint32_t v) {
  uint32_t r = 0;
  for (int s = 8 - n; s > -n; s -= n) r |= s >= 0 ? v << s : v >> -s;
  return r & 0xff;
}

template <uint32_t Code>
uint32_t FetchDirect(const FbBits* line, int offset, const IndexedColorTable*) {
  constexpr Layout l = LayoutOf(Code);
  const uint32_t p = ReadRaw<l.bpp>(line, offset);
  const uint32_t a = l.a.width ? Widen(l.a.width, l.a.Get(p)) : 0xff;
  const uint32_t r = l.r.width ? Widen(l.r.width, l.r.Get(p)) : 0;
  const uint32_t g = l.g.width ? Widen(l.g.width, l.g.Get(p)) : 0;
  const uint32_t b = l.b.width ? Widen(l.b.width, l.b.Get(p)) : 0;
  return a << 24 | r << 16 | g << 8 | b;
}

// An alpha-only format read as a mask value: its alpha in all four bytes.
template <uint32_t Code>
uint32_t FetchaAlpha(const FbBits* line, int offset, const IndexedColorTable* indexed) {
  return (FetchDirect<Code>(line, offset, indexed) >> 24) * 0x01010101u;
}

// The top `width` bits of the channel at bit `at` of value, placed at the
// field (nothing for a field of no bits: the x formats write 0 there).
constexpr uint32_t Narrow(uint32_t value, int at, Field f) {
  return f.width ? ((value >> at & 0xff) >> (8 - f.width)) << f.shift : 0;
}

template <uint32_t Code>
void StoreDirect(FbBits* line, int offset, uint32_t value, const IndexedColorTable*) {
  constexpr Layout l = LayoutOf(Code);
  WriteRaw<l.bpp>(line, offset,
                  Narrow(value, 24, l.a) | Narrow(value, 16, l.r) | Narrow(value, 8, l.g) | Narrow(value, 0, l.b));
}

// ---- Indexed formats ------------------------------------------------------------------

template <int Bpp>
uint32_t FetchIndexed(const FbBits* line, int offset, const IndexedColorTable* indexed) {
  return indexed ? indexed->rgba[ReadRaw<Bpp>(line, offset)] : 0;
}

// The 15-bit key of a colour: 5 bits each of red, green, blue; of a gray
// level: the weighted sum of the channels.
uint32_t ColorKey(uint32_t v) {
  return (FbChannel(v, 16) >> 3) << 10 | (FbChannel(v, 8) >> 3) << 5 | FbChannel(v, 0) >> 3;
}
uint32_t GrayKey(uint32_t v) { return (153 * FbChannel(v, 16) + 301 * FbChannel(v, 8) + 58 * FbChannel(v, 0)) >> 2; }

template <int Bpp, bool Gray>
void StoreIndexed(FbBits* line, int offset, uint32_t value, const IndexedColorTable* indexed) {
  if (!indexed) return;
  const uint8_t pixel = indexed->ent[Gray ? GrayKey(value) : ColorKey(value)];
  // A 1-bit gray pixel is set for any non-zero entry.
  WriteRaw<Bpp>(line, offset, Bpp == 1 ? pixel != 0 : pixel);
}

// ---- Rows and entries ---------------------------------------------------------------

template <FbFetchFunc Fetch>
void FetchRow(const FbBits* line, int offset, int step, int width, uint32_t* out, const IndexedColorTable* indexed) {
  for (int i = 0; i < width; ++i, offset += step) out[i] = Fetch(line, offset, indexed);
}

// Writes the pixels that changed. Where every pixel value reads back as
// itself (EveryPixelRoundTrips: no padding bits, no colour table), writing
// an unchanged value writes the same bits again, so the row is written
// whole, without a test per pixel.
template <FbStoreFunc Store, bool EveryPixelRoundTrips = false>
void StoreRow(FbBits* line, int offset, int step, int width, const uint32_t* values, const uint32_t* before,
              const IndexedColorTable* indexed) {
  for (int i = 0; i < width; ++i, offset += step)
    if (EveryPixelRoundTrips || values[i] != before[i]) Store(line, offset, values[i], indexed);
}

template <FbFetchFunc Fetch, FbFetchFunc Fetcha, FbStoreFunc Store, bool RoundTrips = false>
constexpr FbAccessMapEntry Entry(uint32_t code) {
  return {code, Fetch, Fetcha, Store, FetchRow<Fetch>, FetchRow<Fetcha>, StoreRow<Store, RoundTrips>};
}

// A direct format whose channels fill its pixel: every pixel reads back as
// itself.
constexpr bool FillsPixel(uint32_t code) {
  return PictCodeA(code) + PictCodeR(code) + PictCodeG(code) + PictCodeB(code) == PictCodeBpp(code);
}

template <uint32_t Code>
constexpr FbAccessMapEntry Direct() {
  return Entry<FetchDirect<Code>, FetchDirect<Code>, StoreDirect<Code>, FillsPixel(Code)>(Code);
}

template <uint32_t Code>
constexpr FbAccessMapEntry AlphaOnly() {
  return Entry<FetchDirect<Code>, FetchaAlpha<Code>, StoreDirect<Code>, FillsPixel(Code)>(Code);
}

template <uint32_t Code, bool Gray>
constexpr FbAccessMapEntry Indexed() {
  constexpr int bpp = static_cast<int>(PictCodeBpp(Code));
  return Entry<FetchIndexed<bpp>, FetchIndexed<bpp>, StoreIndexed<bpp, Gray>>(Code);
}

}  // namespace

const FbAccessMapEntry fbAccessMap[FbAccessMapSize] = {
    Direct<PICT_a8r8g8b8>(),
    Direct<PICT_x8r8g8b8>(),
    Direct<PICT_a8b8g8r8>(),
    Direct<PICT_x8b8g8r8>(),
    Direct<PICT_r8g8b8>(),
    Direct<PICT_b8g8r8>(),
    Direct<PICT_r5g6b5>(),
    Direct<PICT_b5g6r5>(),
    Direct<PICT_a1r5g5b5>(),
    Direct<PICT_x1r5g5b5>(),
    Direct<PICT_a1b5g5r5>(),
    Direct<PICT_x1b5g5r5>(),
    Direct<PICT_a4r4g4b4>(),
    Direct<PICT_x4r4g4b4>(),
    Direct<PICT_a4b4g4r4>(),
    Direct<PICT_x4b4g4r4>(),
    AlphaOnly<PICT_a8>(),
    Direct<PICT_r3g3b2>(),
    Direct<PICT_b2g3r3>(),
    Direct<PICT_a2r2g2b2>(),
    Indexed<PICT_c8, false>(),
    Indexed<PICT_g8, true>(),
    AlphaOnly<PICT_a4>(),
    Direct<PICT_r1g2b1>(),
    Direct<PICT_b1g2r1>(),
    Direct<PICT_a1r1g1b1>(),
    Direct<PICT_a1b1g1r1>(),
    Indexed<PICT_c4, false>(),
    Indexed<PICT_g4, true>(),
    AlphaOnly<PICT_a1>(),
    Indexed<PICT_g1, true>(),
    // Beyond the common list: depth-4 alpha kept a byte a pixel, and the
    // ABGR twin of a2r2g2b2, both formats the screen can offer.
    AlphaOnly<PICT_a4_8bpp>(),
    Direct<PICT_a2b2g2r2>(),
};

const FbAccessMapEntry* fbFindAccess(uint32_t format) {
  for (const FbAccessMapEntry& e : fbAccessMap)
    if (e.format == format) return &e;
  return nullptr;
}

uint32_t fbSolidColour(PicturePtr src, PicturePtr dst) {
  const FbAccessMapEntry* access = fbFindAccess(src->format);
  const FbDrawableBits d = fbGetDrawable(src->pDrawable);
  if (!access || static_cast<int>(PictCodeBpp(src->format)) != d.bpp) return 0;
  const FbBits* row = d.bits + static_cast<ptrdiff_t>(src->pDrawable->y + d.yoff) * d.stride;
  uint32_t c = access->fetch(row, (src->pDrawable->x + d.xoff) * d.bpp,
                             src->pFormat ? src->pFormat->index.colorTable : nullptr);
  if (PictCodeType(dst->format) == PICT_TYPE_ABGR) c = (c & 0xff00ff00) | (c >> 16 & 0xff) | (c & 0xff) << 16;
  return c;
}
