// The compact forms of LBX drawing requests: a proxy names the drawable and
// GC by their places in two most-recently-used caches per client, sends most
// coordinates in one byte, and may fax-code bitmaps. These decoders turn the
// compact values back into the 16-bit values of the core requests.
//
// Every decoder reads only inside [in, end) and answers -1 when a value or
// an item runs past it (the request is then BadLength).
#pragma once

#include <cstdint>

#include "dix/client.h"

// One value at `in`: its bytes consumed (1 or 2), or -1 when it runs past end.
int LbxDecodeCoordinate(const uint8_t* in, const uint8_t* end, int16_t* value);  // -2160 to 2175
int LbxDecodeDimension(const uint8_t* in, const uint8_t* end, uint16_t* value);  // 0 to 4335
int LbxDecodePosition(const uint8_t* in, const uint8_t* end, int16_t* value);    // -512 to 3823
int LbxDecodeAngle(const uint8_t* in, const uint8_t* end, int16_t* value);       // 1/64 degree

// Item decoders: every item of [in, end) into 16-bit values at out (in the
// server's order), as the core request lays them out. The bytes written, or
// -1 when the last item is cut short. `out` needs room for 2 × (end - in)
// bytes: no item decodes to more than twice its size.
int LbxDecodePoints(const uint8_t* in, const uint8_t* end, int16_t* out);
int LbxDecodeSegment(const uint8_t* in, const uint8_t* end, int16_t* out);
int LbxDecodeRectangle(const uint8_t* in, const uint8_t* end, int16_t* out);
int LbxDecodeArc(const uint8_t* in, const uint8_t* end, int16_t* out);

// The drawable (low nibble) and GC (high nibble) that a cache byte names,
// brought to the front of the client's caches; a nibble of 15 reads a new id
// at `in` (drawable first, each 4 bytes in the server's order). The bytes of
// new ids consumed, or -1 when an id runs past end.
int LbxDecodeGFXCache(ClientPtr client, uint8_t cacheByte, const uint8_t* in, const uint8_t* end, XID* drawable,
                      XID* gc);
// The same for the drawable nibble alone: 0 or 4, or -1.
int LbxDecodeDrawableCache(ClientPtr client, uint8_t cacheByte, const uint8_t* in, const uint8_t* end,
                           XID* drawable);

// Runs the core handler `ProcVector[request[0]]` on a rebuilt request of
// `units` 4-byte units, as if the client had sent it, and puts the client's
// own request back afterwards.
int LbxRunCoreRequest(ClientPtr client, uint8_t* request, uint64_t units);
