// Basic types and limits shared by every part of the server.
#pragma once

#include <cstddef>
#include <cstdint>

using XID = uint32_t;
using Atom = uint32_t;
using Mask = uint32_t;
using Pixel = uint32_t;
using VisualID = uint32_t;
using Colormap = uint32_t;
using KeyCode = uint8_t;
using pointer = void*;

// One word of a private slot array: the owning module decides which member
// it uses.
union DevUnion {
  void* ptr;
  long val;
  unsigned long uval;
};

inline constexpr int MAXCLIENTS = 256;
inline constexpr int MAXSCREENS = 16;
inline constexpr int MAXFORMATS = 8;

inline constexpr XID None = 0;
inline constexpr uint32_t CurrentTime = 0;

// The server's bad-resource value, returned where an atom or ID could not be
// made for lack of memory.
inline constexpr uint32_t BAD_RESOURCE = 0xE0000000;

// Result codes of request handlers: 0 success, else the X error code.
enum : int {
  Success = 0,
  BadRequest = 1,
  BadValue = 2,
  BadWindow = 3,
  BadPixmap = 4,
  BadAtom = 5,
  BadCursor = 6,
  BadFont = 7,
  BadMatch = 8,
  BadDrawable = 9,
  BadAccess = 10,
  BadAlloc = 11,
  BadColor = 12,
  BadGC = 13,
  BadIDChoice = 14,
  BadName = 15,
  BadLength = 16,
  BadImplementation = 17,
};

// Access modes of the look-ups that apply the untrusted-client check.
enum : Mask {
  SecurityUnknownAccess = 0,
  SecurityReadAccess = 1 << 0,
  SecurityWriteAccess = 1 << 1,
  SecurityDestroyAccess = 1 << 2,
};

// The server time: months and milliseconds, both unsigned.
struct TimeStamp {
  uint32_t months;
  uint32_t milliseconds;
};

// Resource-ID layout.
inline constexpr XID RESOURCE_ID_MASK = 0x1FFFFF;
inline constexpr XID RESOURCE_CLIENT_MASK = 0x1FE00000;
inline constexpr int CLIENTOFFSET = 21;
inline constexpr XID SERVER_BIT = 0x40000000;
inline constexpr int CLIENT_ID(XID id) { return static_cast<int>((id & RESOURCE_CLIENT_MASK) >> CLIENTOFFSET); }
