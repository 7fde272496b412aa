// Wire helpers of the LBX proxy: byte-order aware field access and the
// protocol numbers the proxy speaks. The proxy owns these definitions (it
// shares no header with the server, so a mistake on one side shows up as a
// failure instead of cancelling out).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace lbxproxy {

using Bytes = std::vector<uint8_t>;

// A byte order: big-endian ('B' clients) or little-endian ('l').
struct ByteOrder {
  bool big = false;

  uint16_t get16(const uint8_t* p) const {
    return big ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
  }
  uint32_t get32(const uint8_t* p) const {
    return big ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
               : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
  }
  void put16(uint8_t* p, uint16_t v) const {
    if (big) {
      p[0] = static_cast<uint8_t>(v >> 8);
      p[1] = static_cast<uint8_t>(v);
    } else {
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
    }
  }
  void put32(uint8_t* p, uint32_t v) const {
    if (big) {
      p[0] = static_cast<uint8_t>(v >> 24);
      p[1] = static_cast<uint8_t>(v >> 16);
      p[2] = static_cast<uint8_t>(v >> 8);
      p[3] = static_cast<uint8_t>(v);
    } else {
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      p[2] = static_cast<uint8_t>(v >> 16);
      p[3] = static_cast<uint8_t>(v >> 24);
    }
  }
  bool operator==(const ByteOrder& o) const { return big == o.big; }
};

inline ByteOrder HostOrder() {
  const uint16_t one = 1;
  uint8_t first;
  std::memcpy(&first, &one, 1);
  return ByteOrder{first == 0};
}

// Exchanges the two bytes at p (a 16-bit field between orders).
inline void Swap16At(uint8_t* p) { std::swap(p[0], p[1]); }
inline void Swap32At(uint8_t* p) {
  std::swap(p[0], p[3]);
  std::swap(p[1], p[2]);
}

inline size_t Pad4(size_t n) { return (n + 3) & ~size_t{3}; }

// Minor opcodes of the LBX requests the proxy sends or must know about.
namespace minor {
constexpr uint8_t kQueryVersion = 0;
constexpr uint8_t kStartProxy = 1;
constexpr uint8_t kStopProxy = 2;
constexpr uint8_t kSwitch = 3;
constexpr uint8_t kNewClient = 4;
constexpr uint8_t kCloseClient = 5;
constexpr uint8_t kModifySequence = 6;
constexpr uint8_t kAllowMotion = 7;
constexpr uint8_t kDelta = 9;
constexpr uint8_t kInvalidateTag = 12;
constexpr uint8_t kTagData = 25;
constexpr uint8_t kQueryExtension = 32;
constexpr uint8_t kBeginLargeRequest = 35;
constexpr uint8_t kLargeRequestData = 36;
constexpr uint8_t kEndLargeRequest = 37;
constexpr uint8_t kSync = 43;
}  // namespace minor

// Whether an LBX request of this minor opcode goes into the request delta
// cache (when its length fits).
bool LbxRequestCacheable(uint8_t minorOpcode);

// Subtypes (byte 1) of the events the server sends with its first LBX event
// code; the code after it is the 4-byte quick motion event.
namespace lbxev {
constexpr uint8_t kSwitch = 0;
constexpr uint8_t kClose = 1;
constexpr uint8_t kDelta = 2;
constexpr uint8_t kInvalidateTag = 3;
constexpr uint8_t kSendTagData = 4;
constexpr uint8_t kListenToOne = 5;
constexpr uint8_t kListenToAll = 6;
constexpr uint8_t kMotionDelta = 7;
constexpr uint8_t kReleaseCmap = 8;
constexpr uint8_t kFreeCells = 9;
}  // namespace lbxev

// Core message types and request opcodes the proxy looks at.
constexpr uint8_t kErrorType = 0;
constexpr uint8_t kReplyType = 1;
constexpr uint8_t kMotionNotify = 6;
constexpr uint8_t kQueryExtensionOpcode = 98;

// The 12-byte connection prefix a client sends first.
struct ConnClientPrefix {
  uint8_t byteOrder;
  uint8_t pad0;
  uint16_t majorVersion;
  uint16_t minorVersion;
  uint16_t nbytesAuthProto;
  uint16_t nbytesAuthString;
  uint16_t pad1;
};
static_assert(sizeof(ConnClientPrefix) == 12);

// The 8-byte prefix of the server's answer to a connection.
struct ConnSetupPrefix {
  uint8_t success;
  uint8_t lengthReason;
  uint16_t majorVersion;
  uint16_t minorVersion;
  uint16_t length;  // additional data in 4-byte units
};
static_assert(sizeof(ConnSetupPrefix) == 8);

// What the server sends a proxied client before its set-up words.
struct LbxConnSetupPrefixWire {
  uint8_t success;
  uint8_t changeType;  // 0 whole block, 1 normal client deltas, 2 application group
  uint16_t majorVersion;
  uint16_t minorVersion;
  uint16_t length;  // set-up words + 1, in the proxy connection's order
  uint32_t tag;
};
static_assert(sizeof(LbxConnSetupPrefixWire) == 12);

// Fixed part of the connection block (after the 8-byte prefix).
struct ConnSetupWire {
  uint32_t release;
  uint32_t ridBase;
  uint32_t ridMask;
  uint32_t motionBufferSize;
  uint16_t nbytesVendor;
  uint16_t maxRequestSize;
  uint8_t numRoots;
  uint8_t numFormats;
  uint8_t imageByteOrder;
  uint8_t bitmapBitOrder;
  uint8_t bitmapScanlineUnit;
  uint8_t bitmapScanlinePad;
  uint8_t minKeyCode;
  uint8_t maxKeyCode;
  uint32_t pad;
};
static_assert(sizeof(ConnSetupWire) == 32);

struct ScreenWire {
  uint32_t root;
  uint32_t defaultColormap;
  uint32_t whitePixel;
  uint32_t blackPixel;
  uint32_t currentInputMask;
  uint16_t widthPixels;
  uint16_t heightPixels;
  uint16_t widthMillimeters;
  uint16_t heightMillimeters;
  uint16_t minInstalledMaps;
  uint16_t maxInstalledMaps;
  uint32_t rootVisual;
  uint8_t backingStore;
  uint8_t saveUnders;
  uint8_t rootDepth;
  uint8_t numDepths;
};
static_assert(sizeof(ScreenWire) == 40);

struct DepthWire {
  uint8_t depth;
  uint8_t pad0;
  uint16_t numVisuals;
  uint32_t pad1;
};
static_assert(sizeof(DepthWire) == 8);

struct VisualWire {
  uint32_t visualId;
  uint8_t visualClass;
  uint8_t bitsPerRgb;
  uint16_t colormapEntries;
  uint32_t redMask;
  uint32_t greenMask;
  uint32_t blueMask;
  uint32_t pad;
};
static_assert(sizeof(VisualWire) == 24);

}  // namespace lbxproxy
