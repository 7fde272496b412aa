// PutImage and GetImage carried in the LBX forms, their bitmaps fax-coded.
#include "tools/lbxproxy/image.h"

#include <algorithm>

#include "tools/lbxproxy/fax.h"
#include "tools/lbxproxy/lbxmsg.h"
#include "tools/lbxproxy/proxy.h"

namespace lbxproxy {
namespace {

constexpr uint8_t kXYBitmap = 0;
constexpr uint8_t kXYPixmap = 1;
constexpr uint8_t kZPixmap = 2;
constexpr uint8_t kBadImplementation = 17;
// Kinds of image traffic for the verbose log.
constexpr unsigned kLoggedPut = 1, kLoggedGet = 2, kLoggedFaxReply = 4, kLoggedPlainReply = 8;
// The client sent an LbxPutImage of its own: its errors stay as they are.
constexpr unsigned kOwnLbxPut = 16;
// LBX requests travel with 16-bit lengths.
constexpr size_t kMaxLbxRequest = size_t{0xffff} * 4;
// The largest image a rebuilt GetImage reply may hold.
constexpr uint64_t kMaxImageBytes = uint64_t{1} << 28;

size_t RowBytes(size_t bits) { return (bits + 31) / 32 * 4; }

// The unsigned one- or two-byte form (0 to 4335); false outside it.
bool PutDimension(Bytes* out, long v) {
  if (v < 0 || v > 4335) return false;
  if (v < 240) {
    out->push_back(static_cast<uint8_t>(v));
  } else {
    const long c = v - 240;
    out->push_back(static_cast<uint8_t>(0xF0 | c >> 8));
    out->push_back(static_cast<uint8_t>(c));
  }
  return true;
}

// The signed position form (-512 to 3823); false outside it.
bool PutPosition(Bytes* out, long v) {
  if (v < -512 || v > 3823) return false;
  if (v >= 0 && v < 240) {
    out->push_back(static_cast<uint8_t>(v));
    return true;
  }
  const long c = v < 0 ? v + 4096 : v - 240;
  out->push_back(static_cast<uint8_t>(0xF0 | c >> 8));
  out->push_back(static_cast<uint8_t>(c));
  return true;
}

}  // namespace

BitmapLayout BitmapLayoutOf(const Bytes& block, ByteOrder order) {
  BitmapLayout layout;
  if (block.size() < 32) return layout;
  layout.lsbFirst = block[23] == 0;
  const size_t vendor = order.get16(&block[16]);
  const size_t formats = 32 + Pad4(vendor);
  if (block[21] > 0 && formats + 8 <= block.size())
    layout.zDepth1IsBitmap = block[formats] == 1 && block[formats + 1] == 1 && block[formats + 2] == 32;
  return layout;
}

Bytes LbxPutImageFor(const uint8_t* r, size_t length, ByteOrder order, uint8_t lbxOpcode, uint8_t faxOpcode,
                     BitmapLayout layout, GfxClientState& state) {
  // A big request (length field 0) goes on as it is.
  if (faxOpcode == 0 || length < 24 || order.get16(r + 2) == 0) return {};
  const uint8_t format = r[1];
  const uint32_t drawable = order.get32(r + 4), gc = order.get32(r + 8);
  const size_t width = order.get16(r + 12), height = order.get16(r + 14);
  const auto x = static_cast<int16_t>(order.get16(r + 16)), y = static_cast<int16_t>(order.get16(r + 18));
  const size_t leftPad = r[20], depth = r[21];
  // Only images the core request takes as they are: anything it would
  // refuse goes to it unchanged, to be refused there.
  const bool zBitmap = format == kZPixmap && depth == 1 && leftPad == 0 && layout.zDepth1IsBitmap;
  if (format != kXYBitmap && format != kXYPixmap && !zBitmap) return {};
  if (depth < 1 || depth > 32 || (format == kXYBitmap && depth != 1) || leftPad > 31) return {};
  if (width == 0 || height == 0) return {};
  const size_t rowBytes = RowBytes(width + leftPad);
  const size_t planes = format == kXYPixmap ? depth : 1;
  const uint64_t imageBytes = uint64_t{rowBytes} * height * planes;
  if (length - 24 != Pad4(imageBytes)) return {};

  Bytes out{lbxOpcode, minor::kPutImage, 0, 0, faxOpcode, 0};
  if (leftPad == 0 && depth <= 8) {
    out.push_back(static_cast<uint8_t>(0x80 | format << 5 | (depth - 1) << 2));
  } else {
    out.push_back(static_cast<uint8_t>((depth - 1) << 2));
    out.push_back(static_cast<uint8_t>(format << 5 | leftPad));
  }
  if (!PutDimension(&out, static_cast<long>(width)) || !PutDimension(&out, static_cast<long>(height)) ||
      !PutPosition(&out, x) || !PutPosition(&out, y))
    return {};
  const Bytes code = FaxEncode(r + 24, rowBytes, height * planes, width + leftPad, layout.lsbFirst);
  if (code.empty()) return {};
  const size_t whole = Pad4(out.size() + 8 + code.size());
  if (whole >= length || whole > kMaxLbxRequest) return {};

  // The caches move only for a request that goes.
  uint8_t ids[8];
  const size_t nIds = EncodeGcAndDrawable(state, drawable, gc, order, &out[5], ids);
  out.insert(out.end(), ids, ids + nIds);
  out.insert(out.end(), code.begin(), code.end());
  out.resize(Pad4(out.size()), 0);
  order.put16(&out[2], static_cast<uint16_t>(out.size() / 4));
  return out;
}

Bytes LbxGetImageFor(const uint8_t* r, ByteOrder order, uint8_t lbxOpcode) {
  Bytes out(24, 0);
  out[0] = lbxOpcode;
  out[1] = minor::kGetImage;
  order.put16(&out[2], 6);
  std::copy(r + 4, r + 20, out.begin() + 4);  // drawable, x, y, width, height, plane mask
  out[20] = r[1];                             // format
  return out;
}

Bytes CoreGetImageReply(const uint8_t* p, size_t length, ByteOrder order, ByteOrder lengthOrder, size_t width,
                        uint8_t faxOpcode, bool lsbFirst, std::string* why) {
  if (length < 32 || 32 + 4 * uint64_t{lengthOrder.get32(p + 4)} != length) {
    *why = "reply of the wrong length";
    return {};
  }
  const uint64_t imageBytes = 4 * uint64_t{order.get32(p + 8)};
  const uint8_t method = p[16];
  const size_t dataBytes = length - 32;
  // More than a client's output may hold (the proxy drops a client whose
  // unread output passes 64 MiB): such an uncompressed length is not believed.
  if (imageBytes > kMaxImageBytes) {
    *why = "image too large";
    return {};
  }
  Bytes out(32, 0);
  out[0] = kReplyType;
  out[1] = p[1];
  std::copy(p + 2, p + 4, out.begin() + 2);    // sequence
  std::copy(p + 8, p + 12, out.begin() + 4);   // length: the uncompressed one
  std::copy(p + 12, p + 16, out.begin() + 8);  // visual
  if (method == 0) {
    if (dataBytes < imageBytes) {
      *why = "image shorter than its length";
      return {};
    }
    out.insert(out.end(), p + 32, p + 32 + imageBytes);
    return out;
  }
  if (method != faxOpcode) {
    *why = "image coded by method " + std::to_string(method) + ", not negotiated";
    return {};
  }
  const size_t rowBytes = RowBytes(width);
  if (rowBytes == 0 || imageBytes % rowBytes != 0) {
    *why = "coded image not whole rows of its width";
    return {};
  }
  Bytes image;
  if (!FaxDecode(p + 32, dataBytes, rowBytes, static_cast<size_t>(imageBytes / rowBytes), width, lsbFirst, &image)) {
    *why = "fax code unreadable";
    return {};
  }
  out.insert(out.end(), image.begin(), image.end());
  return out;
}

void Proxy::imageRewriteError(Client& c, uint8_t* error) {
  // An LbxPutImage is sent only for a core PutImage (the client's own LBX
  // requests pass as they are, and so do their errors).
  if (!config_.images || (c.imageFlags & kOwnLbxPut) || error[10] != lbxOpcode_ ||
      c.order.get16(error + 8) != minor::kPutImage)
    return;
  NameCoreRequest(error, kPutImageOpcode);
}

void Proxy::imageLog(Client& c, unsigned kind, const std::string& line) {
  if (!config_.verbose || (c.imageFlags & kind)) return;
  c.imageFlags |= kind;
  log("client " + std::to_string(c.id) + ": " + line + " (the first; others not shown)");
}

bool Proxy::imageTakes(Client& c, uint8_t* request, size_t length) {
  if (!config_.images || length == 0) return false;
  // The server's layout of 1-bit images, which the clients' data follow.
  const BitmapLayout layout = BitmapLayoutOf(connBlock_, order_);
  if (request[0] == lbxOpcode_ && length >= 4 && request[1] == minor::kPutImage) c.imageFlags |= kOwnLbxPut;
  if (request[0] == kPutImageOpcode) {
    Bytes lbx = LbxPutImageFor(request, length, c.order, lbxOpcode_, negotiated_.faxOpcode, layout, c.gfx);
    if (lbx.empty()) return false;
    imageLog(c, kLoggedPut,
             "PutImage as LbxPutImage, " + std::to_string(lbx.size()) + " of " + std::to_string(length) + " bytes");
    sendForClient(c.id, c.order, lbx.data(), lbx.size());
    return true;
  }
  if (request[0] == kGetImageOpcode && length == 20) {
    Bytes lbx = LbxGetImageFor(request, c.order, lbxOpcode_);
    const size_t width = c.order.get16(request + 12);
    imageLog(c, kLoggedGet, "GetImage as LbxGetImage");
    c.watches.push_back({c.sequence, [this, width](Client& to, const uint8_t* p, size_t n) {
                           imageAnswer(to, p, n, kGetImageOpcode, width);
                         }});
    sendForClient(c.id, c.order, lbx.data(), lbx.size());
    return true;
  }
  return false;
}

void Proxy::imageAnswer(Client& c, const uint8_t* p, size_t length, uint8_t coreOpcode, size_t width) {
  Bytes error(32, 0);
  if (p[0] == kErrorType && length >= 32) {
    // The client sent the core request: its errors name that one.
    error.assign(p, p + 32);
    c.order.put16(&error[8], 0);
    error[10] = coreOpcode;
    c.out.insert(c.out.end(), error.begin(), error.end());
    return;
  }
  if (p[0] != kReplyType) return deliverAnswer(c, p, length);
  const bool lsbFirst = BitmapLayoutOf(connBlock_, order_).lsbFirst;
  std::string why;
  const Bytes core = CoreGetImageReply(p, length, c.order, order_, width, negotiated_.faxOpcode, lsbFirst, &why);
  if (core.empty()) {
    // The client still gets an answer, or it would wait for good.
    log("client " + std::to_string(c.id) + ": LbxGetImage reply unusable: " + why);
    error[1] = kBadImplementation;
    std::copy(p + 2, p + 4, error.begin() + 2);
    error[10] = coreOpcode;
    c.out.insert(c.out.end(), error.begin(), error.end());
    return;
  }
  imageLog(c, p[16] ? kLoggedFaxReply : kLoggedPlainReply,
           std::string("LbxGetImage reply ") + (p[16] ? "fax-coded, " : "plain, ") + std::to_string(length - 32) +
               " bytes for " + std::to_string(core.size() - 32) + " image bytes");
  c.out.insert(c.out.end(), core.begin(), core.end());
}

}  // namespace lbxproxy
