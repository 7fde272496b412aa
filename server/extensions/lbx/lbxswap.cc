// Byte swapping of LBX requests and of the records LBX sends swapped
// (lbxswap.h).
#include "extensions/lbx/lbxswap.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "dix/swap.h"
#include "extensions/lbx/lbxserve.h"
#include "os/output.h"
#include "proto/misc.h"
#include "proto/swaplayout.h"
#include "proto/xproto.h"

namespace {

enum class Kind : uint8_t {
  LengthOnly,      // only the length; the handler swaps what it decodes
  Refused,         // BadRequest, nothing swapped
  Fields,          // the length and the fixed fields of `fields`
  Cached,          // the length, `fields`, then the new ids the cache bytes announce
  ChangeProperty,  // written out below
  InternAtoms,     // written out below
  Untouched,       // nothing at all, not even the length
};

// One nibble of a cache byte that, when all ones, announces a new id.
struct IdFlag {
  uint8_t byte;
  uint8_t shift;  // 0 low nibble, 4 high nibble
};

struct LbxRequestSwap {
  Kind kind = Kind::Refused;
  SwapLayout fields{};
  uint8_t idsAt = 0;    // Cached: where the first announced id lies
  uint8_t nFlags = 0;
  IdFlag flags[3] = {};
};

consteval LbxRequestSwap LengthOnly() { return LbxRequestSwap{Kind::LengthOnly}; }
consteval LbxRequestSwap Untouched() { return LbxRequestSwap{Kind::Untouched}; }
consteval LbxRequestSwap Refused() { return LbxRequestSwap{Kind::Refused}; }
consteval LbxRequestSwap Fields(std::string_view text) {
  LbxRequestSwap d{Kind::Fields};
  d.fields = ParseSwapLayout(text, 4);
  return d;
}
consteval LbxRequestSwap Written(Kind kind) { return LbxRequestSwap{kind}; }

// A drawing request whose cache byte at 4 announces a new drawable (low
// nibble) and then a new GC (high nibble), the ids from `idsAt`.
consteval LbxRequestSwap Drawing(uint8_t idsAt) {
  LbxRequestSwap d{Kind::Cached};
  d.idsAt = idsAt;
  d.nFlags = 2;
  d.flags[0] = {4, 0};
  d.flags[1] = {4, 4};
  return d;
}

// A copy: the source drawable by the low nibble of `sourceByte`, then the
// destination and the GC by the byte after it; `fields` before them.
consteval LbxRequestSwap Copy(std::string_view text, uint8_t sourceByte, uint8_t idsAt) {
  LbxRequestSwap d{Kind::Cached};
  d.fields = ParseSwapLayout(text, 4);
  d.idsAt = idsAt;
  d.nFlags = 3;
  d.flags[0] = {sourceByte, 0};
  d.flags[1] = {static_cast<uint8_t>(sourceByte + 1), 0};
  d.flags[2] = {static_cast<uint8_t>(sourceByte + 1), 4};
  return d;
}

constexpr std::array<LbxRequestSwap, X_LbxLastRequest + 1> lbxRequestSwaps = [] {
  std::array<LbxRequestSwap, X_LbxLastRequest + 1> t{};
  for (const uint8_t minor : {X_LbxQueryVersion, X_LbxStartProxy, X_LbxStopProxy, X_LbxGetModifierMapping,
                              X_LbxGetKeyboardMapping, X_LbxPutImage, X_LbxLargeRequestData, X_LbxEndLargeRequest})
    t[minor] = LengthOnly();
  t[X_LbxSwitch] = Refused();
  t[X_LbxDelta] = Refused();
  t[11] = Refused();
  for (const uint8_t minor : {X_LbxNewClient, X_LbxCloseClient, X_LbxModifySequence, X_LbxAllowMotion,
                              X_LbxInvalidateTag, X_LbxQueryFont, X_LbxQueryExtension, X_LbxGetWinAttrAndGeom,
                              X_LbxGrabCmap, X_LbxReleaseCmap, X_LbxBeginLargeRequest})
    t[minor] = Fields("l");
  t[X_LbxIncrementPixel] = Fields("2l");
  for (const uint8_t minor : {X_LbxPolyPoint, X_LbxPolyLine, X_LbxPolySegment, X_LbxPolyRectangle, X_LbxPolyArc,
                              X_LbxPolyFillRectangle, X_LbxPolyFillArc, X_LbxImageText8, X_LbxImageText16})
    t[minor] = Drawing(6);
  t[X_LbxPolyText8] = Drawing(5);
  t[X_LbxPolyText16] = Drawing(5);
  t[X_LbxFillPoly] = Drawing(7);
  t[X_LbxChangeProperty] = Written(Kind::ChangeProperty);
  t[X_LbxGetProperty] = Fields("3l 4b 2l");
  t[X_LbxTagData] = Fields("2l");  // the data by the property's format, later
  t[X_LbxCopyArea] = Copy("", 4, 6);
  t[X_LbxCopyPlane] = Copy("l", 8, 10);
  t[X_LbxGetImage] = Fields("l 4s l");
  t[X_LbxInternAtoms] = Written(Kind::InternAtoms);
  t[X_LbxAllocColor] = Fields("2l 3s");
  t[X_LbxSync] = Untouched();
  return t;
}();

// The 32-bit field at `at`, when it lies wholly inside the request.
void SwapId(uint8_t* req, uint64_t bytes, uint64_t at) {
  if (at + 4 <= bytes) SwapField32(req + at);
}

void SwapAnnouncedIds(uint8_t* req, uint64_t bytes, const LbxRequestSwap& d) {
  uint64_t at = d.idsAt;
  for (int i = 0; i < d.nFlags; i++) {
    const IdFlag f = d.flags[i];
    if (f.byte >= bytes) return;
    if (((req[f.byte] >> f.shift) & 0x0F) != LbxCacheNewId) continue;
    SwapId(req, bytes, at);
    at += 4;
  }
}

int SwapChangeProperty(uint8_t* req, uint64_t bytes) {
  if (bytes < sizeof(xLbxChangePropertyReq)) return BadLength;
  static constexpr SwapLayout fields = ParseSwapLayout("3l 4b l", 4, sizeof(xLbxChangePropertyReq));
  SwapFieldsInPlace(req, fields);
  const uint64_t rest = bytes - sizeof(xLbxChangePropertyReq);
  uint8_t* data = req + sizeof(xLbxChangePropertyReq);
  const uint8_t format = req[offsetof(xLbxChangePropertyReq, format)];
  if (format == 16)
    SwapShorts(reinterpret_cast<uint16_t*>(data), rest / 2);
  else if (format == 32)
    SwapLongs(reinterpret_cast<uint32_t*>(data), rest / 4);
  return Success;
}

// The names are walked with their lengths in the server's order, each
// length swapped before it is used; a count or a length that runs past the
// request stops the walk.
void SwapInternAtoms(uint8_t* req, uint64_t bytes) {
  if (bytes < sizeof(xLbxInternAtomsReq)) return;
  SwapField16(req + offsetof(xLbxInternAtomsReq, num));
  uint16_t count;
  std::memcpy(&count, req + offsetof(xLbxInternAtomsReq, num), 2);
  uint64_t at = sizeof(xLbxInternAtomsReq);
  for (unsigned i = 0; i < count && at + 2 <= bytes; i++) {
    SwapField16(req + at);
    uint16_t length;
    std::memcpy(&length, req + at, 2);
    at += 2 + uint64_t{length};
  }
}

}  // namespace

int LbxSwapRequest(uint8_t* req, uint64_t bytes) {
  if (bytes < 4) return BadLength;
  const uint8_t minor = req[1];
  if (minor > X_LbxLastRequest) return BadRequest;
  const LbxRequestSwap& d = lbxRequestSwaps[minor];
  if (d.kind == Kind::Refused) return BadRequest;
  if (d.kind == Kind::Untouched) return Success;
  SwapField16(req + 2);
  switch (d.kind) {
    case Kind::Fields:
      SwapFieldsInPlace(req, d.fields, bytes);
      break;
    case Kind::Cached:
      SwapFieldsInPlace(req, d.fields, bytes);
      SwapAnnouncedIds(req, bytes, d);
      break;
    case Kind::ChangeProperty:
      return SwapChangeProperty(req, bytes);
    case Kind::InternAtoms:
      SwapInternAtoms(req, bytes);
      break;
    case Kind::LengthOnly:
    case Kind::Refused:
    case Kind::Untouched:
      break;
  }
  return Success;
}

void LbxSwapRequestBack(ClientPtr client) {
  uint8_t* req = client->requestBuffer;
  const uint64_t bytes = uint64_t{client->requestLength} << 2;
  if (bytes < 4) return;
  // Each swap reads only bytes it leaves alone (formats, cache bytes), so
  // swapping again undoes it; all but InternAtoms', which reads the
  // lengths it swapped, and which never waits.
  if (req[0] == LbxReqCode) {
    if (req[1] != X_LbxInternAtoms) LbxSwapRequest(req, bytes);
  } else if (req[0] < coreRequestSwaps.size()) {
    SwapRequestInPlace(client, coreRequestSwaps[req[0]]);
  }
}

int SProcLbxDispatch(ClientPtr client) {
  const int rc = LbxSwapRequest(client->requestBuffer, uint64_t{client->requestLength} << 2);
  if (rc != Success) return rc;
  return ProcLbxDispatch(client);
}

namespace {

// The length and the 32-bit field at 4, then the handler.
int SwapValueRequest(ClientPtr client, int (*handler)(ClientPtr)) {
  uint8_t* req = client->requestBuffer;
  const uint64_t bytes = uint64_t{client->requestLength} << 2;
  if (bytes < 4) return BadLength;
  SwapField16(req + 2);
  SwapId(req, bytes, 4);
  return handler(client);
}

}  // namespace

int SProcLbxSwitch(ClientPtr client) { return SwapValueRequest(client, ProcLbxSwitch); }
int SProcLbxBeginLargeRequest(ClientPtr client) { return SwapValueRequest(client, ProcLbxDispatch); }

int SProcLbxLargeRequestData(ClientPtr client) {
  if (client->requestLength < 1) return BadLength;
  SwapField16(client->requestBuffer + 2);
  return ProcLbxDispatch(client);
}

int SProcLbxEndLargeRequest(ClientPtr client) { return SProcLbxLargeRequestData(client); }

namespace {

// Font information up to its properties: the two bounds records with their
// pads, the character range, default character and property count, the
// byte-sized fields, ascent and descent, and the character count.
inline constexpr size_t kFontInfoFixed = 52;
inline constexpr SwapLayout fontInfoSwap = ParseSwapLayout("6s 4b 6s 4b 4s 4b 2s l", 0, kFontInfoFixed);
inline constexpr size_t kNPropsAt = 38;
inline constexpr size_t kNCharInfosAt = 48;

}  // namespace

void LbxSwapFontInfo(uint8_t* info, size_t size, bool compressed) {
  if (size < kFontInfoFixed) {
    SwapFieldsInPlace(info, fontInfoSwap, size);
    return;
  }
  uint16_t nProps;
  uint32_t nChars;
  std::memcpy(&nProps, info + kNPropsAt, 2);
  std::memcpy(&nChars, info + kNCharInfosAt, 4);
  SwapFieldsInPlace(info, fontInfoSwap);

  uint64_t at = kFontInfoFixed;
  const uint64_t props = std::min<uint64_t>(nProps, (size - at) / sizeof(xFontProp));
  SwapLongs(reinterpret_cast<uint32_t*>(info + at), props * 2);
  at += props * sizeof(xFontProp);
  if (at >= size || props < nProps) return;

  const uint64_t rest = size - at;
  if (compressed) {
    SwapLongs(reinterpret_cast<uint32_t*>(info + at), std::min<uint64_t>(nChars, rest / 4));
  } else {
    const uint64_t n = std::min<uint64_t>(nChars, rest / sizeof(xCharInfo));
    for (uint64_t i = 0; i < n; i++) SwapCharInfo(reinterpret_cast<xCharInfo*>(info + at + i * sizeof(xCharInfo)));
  }
}

void LbxSwapConnSetupPrefix(xLbxConnSetupPrefix* prefix) {
  static constexpr SwapLayout layout = ParseSwapLayout("2b 2s 2b l", 0, sizeof(xLbxConnSetupPrefix));
  SwapFieldsInPlace(reinterpret_cast<uint8_t*>(prefix), layout);
}

void LbxWriteSConnSetupPrefix(ClientPtr client, const xLbxConnSetupPrefix* prefix) {
  xLbxConnSetupPrefix swapped = *prefix;
  LbxSwapConnSetupPrefix(&swapped);
  WriteToClient(client, sizeof(swapped), &swapped);
}
