// Indexed picture formats: the cells a format's colormap gives Render (a
// colour cube and a grey ramp allocated on dynamic colormaps, every cell of
// a static one), the colour table built from them, and the conversions
// between Render colours and pixels.
#include <bit>
#include <cstring>

#include "mi/mipict.h"
#include "os/os.h"
#include "windows/colormaps/colormap.h"

namespace {

// Level i of n evenly spaced 16-bit levels. A single level is black: there
// is nothing to spread.
uint16_t Level(int i, int n) {
  if (n <= 1) return 0;
  return static_cast<uint16_t>((i * 65535 + (n - 1) / 2) / (n - 1));
}

int ChoosePolicy(ScreenPtr screen, ColormapPtr cmap, int entries) {
  if (cmap->mid != screen->defColormap) return PictureCmapPolicyAll;
  int policy = PictureCmapPolicy;
  if (policy == PictureCmapPolicyDefault) {
    if (entries == 256)
      policy = cmap->c_class == PseudoColor ? PictureCmapPolicyColor : PictureCmapPolicyGray;
    else if (entries < 64)
      policy = PictureCmapPolicyMono;
    else
      policy = PictureCmapPolicyGray;
  }
  if (policy == PictureCmapPolicyColor && cmap->freeRed < 71) policy = PictureCmapPolicyGray;
  if (policy == PictureCmapPolicyGray && cmap->freeRed < 11) policy = PictureCmapPolicyMono;
  return policy;
}

struct Shares {
  int cube;  // levels per channel; 0 for no cube
  int ramp;  // grey steps
};

Shares SharesFor(int policy, int c_class, int entries) {
  switch (policy) {
    case PictureCmapPolicyColor:
      return {4, 13};
    case PictureCmapPolicyGray:
      return {0, 13};
    case PictureCmapPolicyMono:
      return {0, 2};
    default:
      break;
  }
  if (c_class != PseudoColor) return {0, entries};
  int c = 1;
  while (c * c * c < entries) c++;
  const int k = c - 1;
  if (k <= 1) return {0, entries};
  return {k, ((entries - k * k * k) / (k - 1) + 1) * (k - 1) + 1};
}

// Allocates the cube and the ramp as shared cells; every pixel got is
// marked. On failure the cells got so far are given back.
bool AllocateShares(ColormapPtr cmap, Shares shares, bool used[256]) {
  Pixel got[256 + 64 + 256];
  int ngot = 0;
  auto alloc = [&](uint16_t r, uint16_t g, uint16_t b) {
    Pixel pixel = 0;
    if (AllocColor(cmap, &r, &g, &b, &pixel, 0) != Success) return false;
    got[ngot++] = pixel;
    if (pixel < 256) used[pixel] = true;
    return true;
  };
  bool ok = true;
  const int k = shares.cube;
  for (int r = 0; ok && r < k; r++)
    for (int g = 0; ok && g < k; g++)
      for (int b = 0; ok && b < k; b++) ok = alloc(Level(r, k), Level(g, k), Level(b, k));
  for (int i = 0; ok && i < shares.ramp && ngot < static_cast<int>(std::size(got)); i++) {
    const uint16_t v = Level(i, shares.ramp);
    ok = alloc(v, v, v);
  }
  if (!ok && ngot) FreeColors(cmap, 0, ngot, got, 0);
  return ok;
}

uint32_t TableWord(uint16_t red, uint16_t green, uint16_t blue) {
  return 0xff000000u | uint32_t(red >> 8) << 16 | uint32_t(green >> 8) << 8 | uint32_t(blue >> 8);
}

// The nearest listed pixel for every 15-bit key; the first listed pixel
// wins ties.
void FillLookup(IndexedColorTable* table, const xIndexValue* values, int count, bool color) {
  table->color = color;
  for (int key = 0; key < 32768; key++) {
    int best = 0x40000000;
    uint8_t nearest = 0;
    for (int i = 0; i < count; i++) {
      const uint32_t word = table->rgba[values[i].pixel];
      int d;
      if (color) {
        const int dr = (key >> 10) - int((word >> 16 & 0xff) >> 3);
        const int dg = (key >> 5 & 31) - int((word >> 8 & 0xff) >> 3);
        const int db = (key & 31) - int((word & 0xff) >> 3);
        d = dr * dr + dg * dg + db * db;
      } else {
        const int dv = key - int((word & 0xff) * 257 / 2);
        d = dv * dv;
      }
      if (d < best) {
        best = d;
        nearest = static_cast<uint8_t>(values[i].pixel);
      }
    }
    table->ent[key] = nearest;
  }
}

}  // namespace

bool miInitIndexed(ScreenPtr screen, PictFormatPtr format) {
  ColormapPtr cmap = format->index.pColormap;
  const int entries = cmap->pVisual->ColormapEntries;
  if (entries > 256 || entries < 1) return false;
  bool used[256] = {};
  if (IsStaticClass(cmap->c_class)) {
    for (int p = 0; p < entries; p++) used[p] = true;
  } else {
    const int policy = ChoosePolicy(screen, cmap, entries);
    if (!AllocateShares(cmap, SharesFor(policy, cmap->c_class, entries), used)) return false;
  }
  Pixel pixels[256];
  int count = 0;
  for (int p = 0; p < 256; p++)
    if (used[p]) pixels[count++] = static_cast<Pixel>(p);

  auto* table = static_cast<IndexedColorTable*>(Xcalloc(sizeof(IndexedColorTable)));
  auto* values = static_cast<xIndexValue*>(Xalloc(XallocArraySize(count, sizeof(xIndexValue))));
  xrgb rgb[256];
  if (!table || !values || QueryColors(cmap, count, pixels, rgb) != Success) {
    Xfree(table);
    Xfree(values);
    return false;
  }
  for (int i = 0; i < count; i++) {
    values[i] = {pixels[i], rgb[i].red, rgb[i].green, rgb[i].blue, 0xffff};
    table->rgba[pixels[i]] = TableWord(rgb[i].red, rgb[i].green, rgb[i].blue);
  }
  const bool color = (cmap->c_class | DynamicClass) != GrayScale;
  FillLookup(table, values, count, color);
  format->index.nvalues = count;
  format->index.pValues = values;
  format->index.colorTable = table;
  return true;
}

void miCloseIndexed(ScreenPtr, PictFormatPtr format) {
  Xfree(format->index.colorTable);
  Xfree(format->index.pValues);
  format->index.colorTable = nullptr;
  format->index.pValues = nullptr;
  format->index.nvalues = 0;
}

void miUpdateIndexed(ScreenPtr, PictFormatPtr format, int ndef, const xColorItem* pdef) {
  IndexedColorTable* table = format->index.colorTable;
  if (!table) return;
  for (int i = 0; i < ndef; i++)
    if (pdef[i].pixel < 256) table->rgba[pdef[i].pixel] = TableWord(pdef[i].red, pdef[i].green, pdef[i].blue);
}

// ---- Colours and pixels ---------------------------------------------------------------

namespace {

int MaskBits(int16_t mask) { return std::popcount(static_cast<uint16_t>(mask)); }

uint32_t ChannelToPixel(uint16_t value, int16_t mask, int16_t shift) {
  const int bits = MaskBits(mask);
  if (!bits) return 0;
  return static_cast<uint32_t>(value >> (16 - bits)) << shift;
}

// A channel's bits, repeated until they fill 16 bits.
uint16_t PixelToChannel(uint32_t pixel, int16_t mask, int16_t shift) {
  int bits = MaskBits(mask);
  if (!bits) return 0;
  uint32_t v = (pixel >> shift) & static_cast<uint16_t>(mask);
  while (bits < 16) {
    v |= v << bits;
    bits *= 2;
  }
  return static_cast<uint16_t>(v >> (bits - 16));
}

}  // namespace

void miRenderColorToPixel(const PictFormatRec* format, const xRenderColor* color, uint32_t* pixel) {
  if (format->type == PictTypeDirect) {
    const DirectFormatRec& d = format->direct;
    *pixel = ChannelToPixel(color->red, d.redMask, d.red) | ChannelToPixel(color->green, d.greenMask, d.green) |
             ChannelToPixel(color->blue, d.blueMask, d.blue) | ChannelToPixel(color->alpha, d.alphaMask, d.alpha);
    return;
  }
  const IndexedColorTable* table = format->index.colorTable;
  if (!table) {
    *pixel = 0;
    return;
  }
  const uint32_t r = color->red, g = color->green, b = color->blue;
  if (table->color)
    *pixel = table->ent[(r >> 11) << 10 | (g >> 11) << 5 | (b >> 11)];
  else
    *pixel = table->ent[((r >> 8) * 153 + (g >> 8) * 301 + (b >> 8) * 58) >> 2];
}

void miRenderPixelToColor(const PictFormatRec* format, uint32_t pixel, xRenderColor* color) {
  if (format->type == PictTypeDirect) {
    const DirectFormatRec& d = format->direct;
    color->red = PixelToChannel(pixel, d.redMask, d.red);
    color->green = PixelToChannel(pixel, d.greenMask, d.green);
    color->blue = PixelToChannel(pixel, d.blueMask, d.blue);
    color->alpha = PixelToChannel(pixel, d.alphaMask, d.alpha);
    return;
  }
  const uint32_t word = format->index.colorTable ? format->index.colorTable->rgba[pixel & 0xff] : 0;
  color->red = static_cast<uint16_t>((word >> 16 & 0xff) * 257);
  color->green = static_cast<uint16_t>((word >> 8 & 0xff) * 257);
  color->blue = static_cast<uint16_t>((word & 0xff) * 257);
  color->alpha = 0xffff;
}
