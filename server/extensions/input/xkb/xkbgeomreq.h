// XKB geometry requests, the geometry reply writer (GetKbdByName sends it
// too), and the readers and writers of the variable data that the geometry
// and device-information requests share (counted strings and fields in the
// client's byte order).
#pragma once

#include <cstddef>
#include <cstdint>

#include "extensions/input/xkb/xkbrequests.h"

struct XkbKeymapGeometry;
struct XkbGeomDoodad;

// ---- Wire records ------------------------------------------------------------------------

struct xkbGetGeometryReq {
  uint8_t reqType;
  uint8_t xkbReqType;
  uint16_t length;
  uint16_t deviceSpec;
  uint16_t pad;
  uint32_t name;
};
static_assert(sizeof(xkbGetGeometryReq) == 12);

struct xkbGetGeometryReply {
  uint8_t type;
  uint8_t deviceID;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t name;
  uint8_t found;
  uint8_t pad;
  uint16_t widthMM;
  uint16_t heightMM;
  uint16_t nProperties;
  uint16_t nColors;
  uint16_t nShapes;
  uint16_t nSections;
  uint16_t nDoodads;
  uint16_t nKeyAliases;
  uint8_t baseColorNdx;
  uint8_t labelColorNdx;
};
static_assert(sizeof(xkbGetGeometryReply) == 32);

struct xkbSetGeometryReq {
  uint8_t reqType;
  uint8_t xkbReqType;
  uint16_t length;
  uint16_t deviceSpec;
  uint8_t nShapes;
  uint8_t nSections;
  uint32_t name;
  uint16_t widthMM;
  uint16_t heightMM;
  uint16_t nProperties;
  uint16_t nColors;
  uint16_t nDoodads;
  uint16_t nKeyAliases;
  uint8_t baseColorNdx;
  uint8_t labelColorNdx;
  uint16_t pad;
};
static_assert(sizeof(xkbSetGeometryReq) == 28);

// The reply's swap description; XkbSendGeometry uses it itself, since
// GetKbdByName sends the same reply inside its own.
inline constexpr ReplySwap xkbGetGeometryReplySwap = ReplyLayout<xkbGetGeometryReply>("l 2b 8s 2b");

// ---- Variable data in the client's byte order -------------------------------------------

// Writes bytes at `at`, 16- and 32-bit fields swapped when asked; without a
// buffer it only counts, so one routine both sizes and writes a reply.
class XkbWireWriter {
 public:
  XkbWireWriter(uint8_t* at, bool swap) : at_(at), swap_(swap) {}
  void Card8(unsigned v);
  void Card16(unsigned v);
  void Card32(uint32_t v);
  void Bytes(const void* data, size_t n);
  void Pad(size_t n);
  // A 16-bit length, the bytes and padding to a multiple of 4; an absent
  // string has length 0.
  void CountedString(const char* s);
  size_t written() const { return n_; }
  bool counting() const { return at_ == nullptr; }

 private:
  uint8_t* at_;
  size_t n_ = 0;
  bool swap_;
};

// Reads a request's data up to its end: `Need` says whether n more bytes
// are there; reads past the end give zeros and are remembered.
class XkbWireReader {
 public:
  XkbWireReader(const uint8_t* at, const uint8_t* end, bool swap) : at_(at), end_(end), swap_(swap) {}
  bool Need(size_t n) const { return static_cast<size_t>(end_ - at_) >= n; }
  uint8_t Card8();
  uint16_t Card16();
  int16_t Int16() { return static_cast<int16_t>(Card16()); }
  uint32_t Card32();
  void Bytes(void* to, size_t n);
  void Skip(size_t n);
  // A counted string as a new NUL-terminated copy: Success, BadLength when
  // it runs past the end, BadAlloc without memory.
  int CountedString(char** string);
  const uint8_t* position() const { return at_; }
  bool overrun() const { return overrun_; }

 private:
  const uint8_t* at_;
  const uint8_t* end_;
  bool swap_;
  bool overrun_ = false;
};

// Writes a counted string at `buffer`; returns the position after its
// padding.
uint8_t* XkbWriteCountedString(uint8_t* buffer, const char* string, bool swap);

// ---- Requests and the reply writer ------------------------------------------------------

int ProcXkbGetGeometry(ClientPtr client);
int ProcXkbSetGeometry(ClientPtr client);

// Fills the reply's fields and length for the geometry (or, for none, the
// name asked for with found false); the caller fills type, device and
// sequence number.
int XkbComputeGetGeometryReplySize(XkbKeymapGeometry* geometry, xkbGetGeometryReply* reply, XkbAtom name);
// Writes the reply and its data in the client's byte order; frees the
// geometry afterwards when asked. Success or BadAlloc.
int XkbSendGeometry(ClientPtr client, XkbKeymapGeometry* geometry, xkbGetGeometryReply* reply, bool freeAfterwards);

// Bytes of `count` doodads on the wire, and their encoding at `at` (the
// position after them is returned).
int XkbSizeGeomDoodads(int count, const XkbGeomDoodad* doodads);
uint8_t* XkbWriteGeomDoodads(uint8_t* at, int count, const XkbGeomDoodad* doodads, bool swap);

// Rows of the request table.
inline constexpr RequestRow xkbGetGeometryRow{X_kbGetGeometry, ProcXkbGetGeometry,
                                              ExactRequest<xkbGetGeometryReq>("2s l"), xkbGetGeometryReplySwap};
inline constexpr RequestRow xkbSetGeometryRow{X_kbSetGeometry, ProcXkbSetGeometry,
                                              VariableRequest<xkbSetGeometryReq>("s 2b l 6s 2b 2b"), NoReply};
