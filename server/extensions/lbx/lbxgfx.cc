// LBX compact drawing and image requests. Each compact request is turned back
// into the core request a direct client would have sent, which then runs
// through the core's own handler: every check the core makes (lengths,
// drawables, GCs, values) applies to it unchanged. GetImage answers with a
// reply of its own whose image may be fax-coded.
#include "extensions/lbx/lbxgfx.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "dix/dispatch.h"
#include "dix/request.h"
#include "dix/screen.h"
#include "dix/swap.h"
#include "extensions/lbx/codec/fax.h"
#include "extensions/lbx/lbxserve.h"
#include "os/os.h"
#include "os/output.h"
#include "proto/xproto.h"
#include "windows/drawing/drawreq.h"

namespace {

// The first byte of a value's two-byte form, per form.
constexpr uint8_t kCoordTwoByteFirst = 0x80;  // 0x80-0x8F
constexpr uint8_t kCoordNegativeFirst = 0x88;
constexpr uint8_t kDimTwoByteFirst = 0xF0;  // dimensions and positions

inline int TwelveBits(const uint8_t* in) { return ((in[0] & 0x0F) << 8) | in[1]; }

// ---- Caches ------------------------------------------------------------------

XID CacheUse(XID* cache, int index) {
  const XID id = cache[index];
  std::memmove(cache + 1, cache, sizeof(XID) * static_cast<size_t>(index));
  cache[0] = id;
  return id;
}

void CacheInsert(XID* cache, XID id) {
  std::memmove(cache + 1, cache, sizeof(XID) * (kLbxCacheSize - 1));
  cache[0] = id;
}

// One nibble of a cache byte: the id it names, moved to the front of
// `cache`. The bytes read (0 or 4), or -1.
int CacheLookup(XID* cache, int nibble, const uint8_t* in, const uint8_t* end, XID* id) {
  if (nibble != LbxCacheNewId) {
    *id = CacheUse(cache, nibble);
    return 0;
  }
  if (end - in < 4) return -1;
  std::memcpy(id, in, 4);
  CacheInsert(cache, *id);
  return 4;
}

// ---- Requests --------------------------------------------------------------------

using ItemDecoder = int (*)(const uint8_t*, const uint8_t*, int16_t*);

uint8_t* RequestBytes(ClientPtr client) { return client->requestBuffer; }
const uint8_t* RequestEnd(ClientPtr client) {
  return client->requestBuffer + (uint64_t{client->requestLength} << 2);
}

void Put16(uint8_t* at, uint16_t v) { std::memcpy(at, &v, 2); }
void Put32(uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); }

// The drawable and GC of a drawing request whose cache byte lies at
// `cacheAt` and whose new ids follow at `idsAt`; *next past them. False when
// the ids run past the request.
bool DrawableAndGC(ClientPtr client, int cacheAt, int idsAt, XID* drawable, XID* gc, const uint8_t** next) {
  const uint8_t* req = RequestBytes(client);
  const uint8_t* end = RequestEnd(client);
  if (end - req < idsAt) return false;
  const int used = LbxDecodeGFXCache(client, req[cacheAt], req + idsAt, end, drawable, gc);
  if (used < 0) return false;
  *next = req + idsAt + used;
  return true;
}

// A rebuilt core request in the client's scratch buffer, which grows to
// `bytes` and is kept for the next one; null without memory.
uint8_t* ScratchBuffer(LbxClientPtr lc, uint64_t bytes) {
  if (static_cast<uint64_t>(lc->textbufSize) < bytes) {
    if (bytes > static_cast<uint64_t>(INT32_MAX)) return nullptr;
    auto* grown = static_cast<uint8_t*>(Xrealloc(lc->textbuf, static_cast<long>(bytes)));
    if (!grown) return nullptr;
    lc->textbuf = grown;
    lc->textbufSize = static_cast<int>(bytes);
  }
  return lc->textbuf;
}

// The poly requests (minors 13-17, 19 and 20) and FillPoly (18): the cache
// byte at 4, FillPoly's shape at 5, then the count of padding bytes at the
// end and the new ids; the items are decoded into the core request's list.
int LbxDecodePoly(ClientPtr client, uint8_t coreOpcode, ItemDecoder decode) {
  LbxClientPtr lc = LbxClient(client);
  if (!lc) return BadRequest;
  const bool fill = coreOpcode == X_FillPoly;
  const uint64_t bytes = uint64_t{client->requestLength} << 2;
  if (bytes < 8) return BadLength;
  const uint8_t* req = RequestBytes(client);
  const int paddingAt = fill ? 6 : 5;
  const uint8_t shape = req[5];
  const uint8_t padding = req[paddingAt];
  XID drawable, gc;
  const uint8_t* items;
  if (!DrawableAndGC(client, 4, paddingAt + 1, &drawable, &gc, &items)) return BadLength;
  const uint8_t* end = RequestEnd(client);
  if (end - items < padding) return BadLength;
  end -= padding;
  const uint64_t header = fill ? sizeof(xFillPolyReq) : sizeof(xPolyPointReq);
  uint8_t* out = ScratchBuffer(lc, header + 2 * static_cast<uint64_t>(end - items));
  if (!out) return BadAlloc;
  const int values = decode(items, end, reinterpret_cast<int16_t*>(out + header));
  if (values < 0) return BadLength;
  std::memset(out, 0, header);
  out[0] = coreOpcode;
  if (fill) {
    out[12] = shape;
    out[13] = 1;  // relative points
  } else {
    // The points of PolyPoint and PolyLine are relative to each other;
    // byte 1 is unused in the others.
    out[1] = (coreOpcode == X_PolyPoint || coreOpcode == X_PolyLine) ? 1 : 0;
  }
  Put32(out + 4, drawable);
  Put32(out + 8, gc);
  return LbxRunCoreRequest(client, out, (header + static_cast<uint64_t>(values)) / 4);
}

// The source, destination and size of a copy, after its ids: positions and
// dimensions. False when they run past the request.
bool CopyGeometry(const uint8_t* in, const uint8_t* end, int16_t pos[4], uint16_t size[2]) {
  for (int i = 0; i < 4; i++) {
    const int n = LbxDecodePosition(in, end, &pos[i]);
    if (n < 0) return false;
    in += n;
  }
  for (int i = 0; i < 2; i++) {
    const int n = LbxDecodeDimension(in, end, &size[i]);
    if (n < 0) return false;
    in += n;
  }
  return true;
}

// CopyArea (26) and CopyPlane (27): the source cache byte at `sourceAt`, the
// destination's right after it, the ids after that.
int LbxDecodeCopy(ClientPtr client, bool plane) {
  if (!LbxClient(client)) return BadRequest;
  const int sourceAt = plane ? 8 : 4;
  const int idsAt = sourceAt + 2;
  const uint8_t* req = RequestBytes(client);
  const uint8_t* end = RequestEnd(client);
  if (end - req < idsAt) return BadLength;
  XID source, destination, gc;
  // The source is looked up first, in the same cache as the destination.
  const int s = LbxDecodeDrawableCache(client, req[sourceAt], req + idsAt, end, &source);
  if (s < 0) return BadLength;
  const int d = LbxDecodeGFXCache(client, req[sourceAt + 1], req + idsAt + s, end, &destination, &gc);
  if (d < 0) return BadLength;
  int16_t pos[4];
  uint16_t size[2];
  if (!CopyGeometry(req + idsAt + s + d, end, pos, size)) return BadLength;

  alignas(4) uint8_t out[sizeof(xCopyPlaneReq)] = {};
  out[0] = plane ? X_CopyPlane : X_CopyArea;
  Put32(out + 4, source);
  Put32(out + 8, destination);
  Put32(out + 12, gc);
  for (int i = 0; i < 4; i++) Put16(out + 16 + 2 * i, static_cast<uint16_t>(pos[i]));
  Put16(out + 24, size[0]);
  Put16(out + 26, size[1]);
  if (plane) std::memcpy(out + 28, req + 4, 4);  // already in the server's order
  return LbxRunCoreRequest(client, out, plane ? 8 : 7);
}

// PolyText8/16 (28, 29) and ImageText8/16 (30, 31).
int LbxDecodeText(ClientPtr client, uint8_t coreOpcode) {
  LbxClientPtr lc = LbxClient(client);
  if (!lc) return BadRequest;
  const bool image = coreOpcode == X_ImageText8 || coreOpcode == X_ImageText16;
  const uint8_t* req = RequestBytes(client);
  const uint8_t* end = RequestEnd(client);
  if (end - req < 8) return BadLength;
  XID drawable, gc;
  const uint8_t* p;
  if (!DrawableAndGC(client, 4, image ? 6 : 5, &drawable, &gc, &p)) return BadLength;
  int16_t x, y;
  int n = LbxDecodePosition(p, end, &x);
  if (n < 0) return BadLength;
  p += n;
  n = LbxDecodePosition(p, end, &y);
  if (n < 0) return BadLength;
  p += n;
  uint64_t rest = static_cast<uint64_t>(end - p);
  uint64_t units;
  if (image) {
    // The core length follows from the string's own length; what the
    // compact request carries past the string is padding: the core
    // request's own and the compact request's, each under a unit.
    const uint64_t stringBytes = uint64_t{req[5]} * (coreOpcode == X_ImageText16 ? 2 : 1);
    if (rest < stringBytes || rest - stringBytes >= 8) return BadLength;
    rest = stringBytes;
    units = RequestUnits(sizeof(xImageTextReq) + stringBytes);
  } else {
    // Text items run to the end of the request, which carries the core
    // request's tail with its padding and then padding of its own: whole
    // units of the rest are the core request's. Bytes past them that are
    // not zeros are items after all, and are kept (zeros read as empty
    // items).
    units = (sizeof(xPolyTextReq) + rest) / 4;
    for (uint64_t i = units * 4 - sizeof(xPolyTextReq); i < rest; i++)
      if (p[i] != 0) {
        units++;
        break;
      }
  }
  uint8_t* out = ScratchBuffer(lc, units * 4);
  if (!out) return BadAlloc;
  rest = std::min(rest, units * 4 - sizeof(xPolyTextReq));
  std::memset(out, 0, units * 4);
  out[0] = coreOpcode;
  if (image) out[1] = req[5];
  Put32(out + 4, drawable);
  Put32(out + 8, gc);
  Put16(out + 12, static_cast<uint16_t>(x));
  Put16(out + 14, static_cast<uint16_t>(y));
  std::memcpy(out + 16, p, rest);
  return LbxRunCoreRequest(client, out, units);
}

// The proxy's negotiated methods as the look-ups take them.
LbxBitmapMethods BitmapMethodsOf(LbxProxyPtr proxy) {
  LbxBitmapMethods m{};
  if (!proxy || !proxy->bitmapCompMethods) return m;
  for (int i = 0; i < proxy->numBitmapCompMethods && m.count < kLbxMaxBitmapMethods; i++)
    if (proxy->bitmapCompMethods[i] < LbxNumBitmapCompMethods) m.index[m.count++] = proxy->bitmapCompMethods[i];
  return m;
}

LbxPixmapMethods PixmapMethodsOf(LbxProxyPtr proxy) {
  LbxPixmapMethods m{};
  if (!proxy || !proxy->pixmapCompMethods) return m;
  for (int i = 0; i < proxy->numPixmapCompMethods && m.count < kLbxMaxPixmapMethods; i++) {
    if (proxy->pixmapCompMethods[i] >= LbxNumPixmapCompMethods) continue;
    const int k = m.count++;
    m.index[k] = proxy->pixmapCompMethods[i];
    if (const int* depths = proxy->pixmapCompDepths[i]) {
      m.depthCount[k] = std::clamp(depths[0], 0, kLbxMaxPixmapDepths);
      for (int d = 0; d < m.depthCount[k]; d++) m.depths[k][d] = static_cast<uint8_t>(depths[d + 1]);
    }
  }
  return m;
}

void InitMethod(LbxBitmapCompMethod* m) {
  if (m->inited) return;
  if (m->compInit) m->compInit();
  m->inited = true;
}

// An image the bitmap coders take: any format but ZPixmap, and ZPixmap of
// depth 1 when the server keeps such pixmaps at one bit per pixel.
bool BitmapLike(int format, int depth) {
  return format != ZPixmap || (depth == 1 && screenInfo.numPixmapFormats > 0 && screenInfo.formats[0].bitsPerPixel == 1);
}

bool BitmapsLsbFirst() { return screenInfo.bitmapBitOrder == LSBFirst; }

// The reply to GetImage (34): the core reply's fields, the uncompressed
// length and the coding method.
struct LbxGetImageReplyHeader {
  uint8_t type;
  uint8_t depth;
  uint16_t sequenceNumber;
  uint32_t length;   // 4-byte units of data that follow
  uint32_t xLength;  // 4-byte units of the image uncompressed
  uint32_t visual;
  uint8_t compressionMethod;  // 0: none
  uint8_t pad[15];
};
static_assert(sizeof(LbxGetImageReplyHeader) == 32);

}  // namespace

// ---- Values ------------------------------------------------------------------------

int LbxDecodeCoordinate(const uint8_t* in, const uint8_t* end, int16_t* value) {
  if (in >= end) return -1;
  if ((in[0] & 0xF0) != kCoordTwoByteFirst) {
    *value = static_cast<int8_t>(in[0]);
    return 1;
  }
  if (end - in < 2) return -1;
  *value = static_cast<int16_t>(in[0] >= kCoordNegativeFirst ? TwelveBits(in) - 4208 : TwelveBits(in) + 128);
  return 2;
}

int LbxDecodeDimension(const uint8_t* in, const uint8_t* end, uint16_t* value) {
  if (in >= end) return -1;
  if (in[0] < kDimTwoByteFirst) {
    *value = in[0];
    return 1;
  }
  if (end - in < 2) return -1;
  *value = static_cast<uint16_t>(TwelveBits(in) + 240);
  return 2;
}

int LbxDecodePosition(const uint8_t* in, const uint8_t* end, int16_t* value) {
  if (in >= end) return -1;
  if (in[0] < kDimTwoByteFirst) {
    *value = in[0];
    return 1;
  }
  if (end - in < 2) return -1;
  const int c = TwelveBits(in);
  *value = static_cast<int16_t>(c > 3583 ? c - 4096 : c + 240);
  return 2;
}

int LbxDecodeAngle(const uint8_t* in, const uint8_t* end, int16_t* value) {
  if (in >= end) return -1;
  const int a = static_cast<int8_t>(in[0]);
  if (a >= 90 && a <= 109) {
    *value = static_cast<int16_t>((a - 90) * 320);
  } else if (a >= 110) {
    *value = static_cast<int16_t>((a - 103) * 960);
  } else if (a >= -110 && a <= -91) {
    *value = static_cast<int16_t>((a + 90) * 320);
  } else if (a <= -111) {
    *value = static_cast<int16_t>((a + 104) * 960);
  } else {
    if (end - in < 2) return -1;
    *value = static_cast<int16_t>(a * 256 + in[1]);
    return 2;
  }
  return 1;
}

// ---- Items ---------------------------------------------------------------------------

namespace {

// Decodes the items of [in, end), each `count` values read by `forms` (one
// decoder per value) and combined with the previous item by `combine`.
template <int count, typename Read, typename Combine>
int DecodeItems(const uint8_t* in, const uint8_t* end, int16_t* out, Read read, Combine combine) {
  int16_t prev[count] = {};
  int16_t* start = out;
  while (in < end) {
    int16_t v[count];
    for (int i = 0; i < count; i++) {
      const int n = read(i, in, end, &v[i]);
      if (n < 0) return -1;
      in += n;
    }
    combine(prev, v);
    std::memcpy(out, v, sizeof(v));
    std::memcpy(prev, v, sizeof(v));
    out += count;
  }
  return static_cast<int>((out - start) * 2);
}

int ReadCoordinate(int, const uint8_t* in, const uint8_t* end, int16_t* v) { return LbxDecodeCoordinate(in, end, v); }

int ReadBox(int i, const uint8_t* in, const uint8_t* end, int16_t* v) {
  if (i < 2) return LbxDecodeCoordinate(in, end, v);
  if (i < 4) return LbxDecodeDimension(in, end, reinterpret_cast<uint16_t*>(v));
  return LbxDecodeAngle(in, end, v);
}

inline int16_t Add(int16_t a, int16_t b) { return static_cast<int16_t>(static_cast<uint16_t>(a) + static_cast<uint16_t>(b)); }

}  // namespace

int LbxDecodePoints(const uint8_t* in, const uint8_t* end, int16_t* out) {
  return DecodeItems<2>(in, end, out, ReadCoordinate, [](const int16_t*, int16_t*) {});
}

int LbxDecodeSegment(const uint8_t* in, const uint8_t* end, int16_t* out) {
  return DecodeItems<4>(in, end, out, ReadCoordinate, [](const int16_t* prev, int16_t* v) {
    v[0] = Add(prev[0], v[0]);
    v[1] = Add(prev[1], v[1]);
    v[2] = Add(v[0], v[2]);
    v[3] = Add(v[1], v[3]);
  });
}

int LbxDecodeRectangle(const uint8_t* in, const uint8_t* end, int16_t* out) {
  return DecodeItems<4>(in, end, out, ReadBox, [](const int16_t* prev, int16_t* v) {
    v[0] = Add(prev[0], v[0]);
    v[1] = Add(prev[1], v[1]);
  });
}

int LbxDecodeArc(const uint8_t* in, const uint8_t* end, int16_t* out) {
  return DecodeItems<6>(in, end, out, ReadBox, [](const int16_t* prev, int16_t* v) {
    v[0] = Add(prev[0], v[0]);
    v[1] = Add(prev[1], v[1]);
  });
}

// ---- Caches --------------------------------------------------------------------------

int LbxDecodeGFXCache(ClientPtr client, uint8_t cacheByte, const uint8_t* in, const uint8_t* end, XID* drawable,
                      XID* gc) {
  LbxClientPtr lc = LbxClient(client);
  const int d = CacheLookup(lc->drawableCache, cacheByte & 0x0F, in, end, drawable);
  if (d < 0) return -1;
  const int g = CacheLookup(lc->gcontextCache, cacheByte >> 4, in + d, end, gc);
  if (g < 0) return -1;
  return d + g;
}

int LbxDecodeDrawableCache(ClientPtr client, uint8_t cacheByte, const uint8_t* in, const uint8_t* end,
                           XID* drawable) {
  return CacheLookup(LbxClient(client)->drawableCache, cacheByte & 0x0F, in, end, drawable);
}

int LbxRunCoreRequest(ClientPtr client, uint8_t* request, uint64_t units) {
  // A request no direct client could send is refused as one would be.
  if (units > maxBigRequestSize) return BadLength;
  Put16(request + 2, units <= 0xFFFF ? static_cast<uint16_t>(units) : 0);
  uint8_t* const ownBuffer = client->requestBuffer;
  const uint32_t ownLength = client->requestLength;
  client->requestBuffer = request;
  client->requestLength = static_cast<uint32_t>(units);
  const int rc = ProcVector[request[0]](client);
  client->requestBuffer = ownBuffer;
  client->requestLength = ownLength;
  return rc;
}

// ---- Handlers ------------------------------------------------------------------------

int ProcLbxPolyPoint(ClientPtr client) { return LbxDecodePoly(client, X_PolyPoint, LbxDecodePoints); }
int ProcLbxPolyLine(ClientPtr client) { return LbxDecodePoly(client, X_PolyLine, LbxDecodePoints); }
int ProcLbxPolySegment(ClientPtr client) { return LbxDecodePoly(client, X_PolySegment, LbxDecodeSegment); }
int ProcLbxPolyRectangle(ClientPtr client) { return LbxDecodePoly(client, X_PolyRectangle, LbxDecodeRectangle); }
int ProcLbxPolyArc(ClientPtr client) { return LbxDecodePoly(client, X_PolyArc, LbxDecodeArc); }
int ProcLbxFillPoly(ClientPtr client) { return LbxDecodePoly(client, X_FillPoly, LbxDecodePoints); }
int ProcLbxPolyFillRectangle(ClientPtr client) {
  return LbxDecodePoly(client, X_PolyFillRectangle, LbxDecodeRectangle);
}
int ProcLbxPolyFillArc(ClientPtr client) { return LbxDecodePoly(client, X_PolyFillArc, LbxDecodeArc); }
int ProcLbxCopyArea(ClientPtr client) { return LbxDecodeCopy(client, false); }
int ProcLbxCopyPlane(ClientPtr client) { return LbxDecodeCopy(client, true); }
int ProcLbxPolyText8(ClientPtr client) { return LbxDecodeText(client, X_PolyText8); }
int ProcLbxPolyText16(ClientPtr client) { return LbxDecodeText(client, X_PolyText16); }
int ProcLbxImageText8(ClientPtr client) { return LbxDecodeText(client, X_ImageText8); }
int ProcLbxImageText16(ClientPtr client) { return LbxDecodeText(client, X_ImageText16); }

int ProcLbxPutImage(ClientPtr client) {
  if (!LbxClient(client)) return BadRequest;
  uint8_t* req = RequestBytes(client);
  const uint8_t* end = RequestEnd(client);
  if (end - req < 8) return BadLength;
  const uint8_t method = req[4];
  const uint8_t cacheByte = req[5];
  int depth, format, leftPad;
  uint8_t* p;
  if (req[6] & 0x80) {
    depth = ((req[6] >> 2) & 0x07) + 1;
    format = (req[6] >> 5) & 0x03;
    leftPad = 0;
    p = req + 7;
  } else {
    depth = ((req[6] >> 2) & 0x1F) + 1;
    leftPad = req[7] & 0x1F;
    format = (req[7] >> 5) & 0x03;
    p = req + 8;
  }
  uint16_t width, height;
  int16_t x, y;
  int n;
  if ((n = LbxDecodeDimension(p, end, &width)) < 0) return BadLength;
  p += n;
  if ((n = LbxDecodeDimension(p, end, &height)) < 0) return BadLength;
  p += n;
  if ((n = LbxDecodePosition(p, end, &x)) < 0) return BadLength;
  p += n;
  if ((n = LbxDecodePosition(p, end, &y)) < 0) return BadLength;
  p += n;
  // The swapper leaves this request's ids alone: they come after values
  // of varying length.
  const int newIds = ((cacheByte & 0x0F) == LbxCacheNewId) + ((cacheByte >> 4) == LbxCacheNewId);
  if (end - p < 4 * newIds) return BadLength;
  if (client->swapped)
    for (int i = 0; i < newIds; i++) SwapField32(p + 4 * i);
  XID drawable, gc;
  n = LbxDecodeGFXCache(client, cacheByte, p, end, &drawable, &gc);
  if (n < 0) return BadLength;
  const uint8_t* data = p + n;
  const uint64_t dataBytes = static_cast<uint64_t>(end - data);

  const bool bitmapLike = BitmapLike(format, depth);
  const uint64_t planeRowBytes = BitmapBytePad(uint64_t{width} + static_cast<uint64_t>(leftPad));
  uint64_t rowBytes;
  if (!bitmapLike)
    rowBytes = PixmapBytePad(width, depth);
  else if (format == XYPixmap)
    rowBytes = planeRowBytes * static_cast<uint64_t>(depth);
  else
    rowBytes = planeRowBytes;
  const uint64_t imageBytes = rowBytes * height;
  const uint64_t units = RequestUnits(imageBytes) + sizeof(xPutImageReq) / 4;
  if (units > maxBigRequestSize) return BadLength;

  LbxBitmapCompMethod* bitmapMethod = nullptr;
  if (method != 0) {
    LbxProxyPtr proxy = LbxProxy(client);
    if (bitmapLike) {
      bitmapMethod = LbxSrvrLookupBitmapCompMethod(BitmapMethodsOf(proxy), method);
      if (!bitmapMethod) return Refuse(client, BadValue, method);
    } else {
      if (!LbxSrvrLookupPixmapCompMethod(PixmapMethodsOf(proxy), method)) return Refuse(client, BadValue, method);
      // The server offers no pixmap coder, so none can have been negotiated.
      return BadImplementation;
    }
  } else if (dataBytes < imageBytes || dataBytes - imageBytes >= 4) {
    // Plain data is the image and its padding, as in a direct request.
    return BadLength;
  }

  auto* out = static_cast<uint8_t*>(Xalloc(static_cast<long>(units * 4)));
  if (!out) return BadAlloc;
  uint8_t* image = out + sizeof(xPutImageReq);
  if (bitmapMethod) {
    InitMethod(bitmapMethod);
    // Rows of every plane, one after another, each coded against the one
    // before, as GetImage codes them.
    if (imageBytes > 0 &&
        bitmapMethod->decompFunc(data, dataBytes, image, imageBytes, static_cast<uint32_t>(width + leftPad),
                                 static_cast<uint32_t>(planeRowBytes), BitmapsLsbFirst()) != imageBytes) {
      Xfree(out);
      return BadLength;
    }
  } else {
    std::memcpy(image, data, imageBytes);
  }
  std::memset(image + imageBytes, 0, units * 4 - sizeof(xPutImageReq) - imageBytes);
  std::memset(out, 0, sizeof(xPutImageReq));
  out[0] = X_PutImage;
  out[1] = static_cast<uint8_t>(format);
  Put32(out + 4, drawable);
  Put32(out + 8, gc);
  Put16(out + 12, width);
  Put16(out + 14, height);
  Put16(out + 16, static_cast<uint16_t>(x));
  Put16(out + 18, static_cast<uint16_t>(y));
  out[20] = static_cast<uint8_t>(leftPad);
  out[21] = static_cast<uint8_t>(depth);
  const int rc = LbxRunCoreRequest(client, out, units);
  Xfree(out);
  return rc;
}

int ProcLbxGetImage(ClientPtr client) {
  if (!LbxClient(client)) return BadRequest;
  auto* stuff = RequestExact<xLbxGetImageReq>(client);
  if (!stuff) return BadLength;
  uint8_t* image = nullptr;
  if (int rc = DoGetImage(client, stuff->format, stuff->drawable, stuff->x, stuff->y, stuff->width, stuff->height,
                          stuff->planeMask, &image);
      rc != Success)
    return rc;
  xGetImageReply core;
  std::memcpy(&core, image, sizeof(core));
  const int depth = core.depth;
  const ImageRows rows = GetImageRows(stuff->format, depth, stuff->width, stuff->planeMask);
  const uint64_t imageBytes = rows.rowBytes * stuff->height * static_cast<uint64_t>(rows.planes);
  const uint8_t* pixels = image + sizeof(xGetImageReply);
  // A write takes an int count.
  if (imageBytes > static_cast<uint64_t>(INT32_MAX) - sizeof(LbxGetImageReplyHeader)) {
    Xfree(image);
    return BadAlloc;
  }

  uint8_t method = 0;
  uint8_t* coded = nullptr;
  size_t codedBytes = 0;
  if (BitmapLike(stuff->format, depth) && imageBytes > 0) {
    if (LbxBitmapCompMethod* m = LbxSrvrFindPreferredBitmapCompMethod(BitmapMethodsOf(LbxProxy(client)))) {
      InitMethod(m);
      coded = static_cast<uint8_t*>(Xalloc(static_cast<long>(imageBytes)));
      if (coded && m->compFunc(pixels, coded, imageBytes, imageBytes, stuff->width,
                               static_cast<uint32_t>(BitmapBytePad(stuff->width)), BitmapsLsbFirst(),
                               &codedBytes) == 0)
        method = static_cast<uint8_t>(m->methodOpCode);
    }
  }
  // No pixmap coder is offered, so ZPixmap images always go uncompressed.

  LbxGetImageReplyHeader reply{};
  reply.type = X_Reply;
  reply.depth = static_cast<uint8_t>(depth);
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.xLength = static_cast<uint32_t>(RequestUnits(imageBytes));
  reply.visual = core.visual;
  reply.compressionMethod = method;
  const uint64_t sendBytes = method ? codedBytes : imageBytes;
  reply.length = static_cast<uint32_t>(RequestUnits(sendBytes));
  const uint32_t units = reply.length;
  const uint32_t xLength = reply.xLength;
  if (client->swapped) {
    reply.sequenceNumber = Swap16(reply.sequenceNumber);
    reply.length = Swap32(reply.length);
    reply.xLength = Swap32(reply.xLength);
    reply.visual = Swap32(reply.visual);
  }
  // Code that shrank the image to a quarter or less gains little from the
  // stream compressor, and skips it.
  const bool plain = !method || xLength / 4 < units;
  if (plain) {
    WriteToClient(client, sizeof(reply), &reply);
    WriteToClient(client, static_cast<int>(sendBytes), method ? coded : pixels);
  } else {
    UncompressedWriteToClient(client, sizeof(reply), &reply);
    UncompressedWriteToClient(client, static_cast<int>(sendBytes), coded);
  }
  Xfree(coded);
  Xfree(image);
  return client->closeException;
}
