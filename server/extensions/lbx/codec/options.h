// LBX option negotiation: the option list a proxy proposes in StartProxy,
// the server's choice of each option, the reply entries that tell the
// proxy, and the look-ups of the negotiated image-compression methods.
//
// The list (request bytes from offset 4): byte 0 the number of options,
// then each option: its code, its whole length in bytes (byte 1; when that
// is 0, 65536 + 256 * byte 2 + byte 3 with a 4-byte header), its data.
// Each reply entry: the option's index in the list, the entry's length
// (data + 2), the data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "extensions/lbx/codec/zlibframe.h"

enum LbxOptionCode : uint8_t {
  LbxOptionDeltaProxy = 0,
  LbxOptionDeltaServer = 1,
  LbxOptionStreamCompression = 2,
  LbxOptionBitmapCompression = 3,
  LbxOptionPixmapCompression = 4,
  LbxOptionMessageCompression = 5,  // squishing
  LbxOptionUseTags = 6,
  LbxOptionColormapAllocation = 7,
};

// ---- Image compression methods ------------------------------------------

// A bitmap coder: the fax codec's pair (extensions/lbx/codec/fax.h). The
// coder answers 0 on success, anything else sends the image uncompressed;
// the decoder answers the bytes of rows produced, 0 on a code it cannot use.
using LbxBitmapCompressProc = int (*)(const uint8_t* in, uint8_t* out, size_t outSize, size_t inSize, uint32_t width,
                                      uint32_t bytesPerRow, bool reverseBits, size_t* outLength);
using LbxBitmapDecompressProc = size_t (*)(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize,
                                           uint32_t width, uint32_t bytesPerRow, bool reverseBits);

struct LbxBitmapCompMethod {
  const char* methodName;
  bool inited;  // set when a request first uses the method
  int methodOpCode;
  int (*compInit)();  // null when the method needs none
  LbxBitmapCompressProc compFunc;
  LbxBitmapDecompressProc decompFunc;
};

struct LbxPixmapCompMethod {
  const char* methodName;
  unsigned formatMask;
  int depthCount;
  const uint8_t* depths;
  bool inited;
  int methodOpCode;
  int (*compInit)();
  void* compFunc;
  void* decompFunc;
};

// The server's methods, in order of preference. Bitmaps: "XC-FaxG42D"
// (opcode 2), whose coder lives beside this in the fax codec. Pixmaps: none.
extern LbxBitmapCompMethod LbxBitmapCompMethods[];
extern const int LbxNumBitmapCompMethods;
extern LbxPixmapCompMethod* const LbxPixmapCompMethods;
extern const int LbxNumPixmapCompMethods;

// Negotiated methods: indices into the server's table, in its order. Each
// server method is taken at most once, so the lists are as long as the table.
inline constexpr int kLbxMaxBitmapMethods = 4;
inline constexpr int kLbxMaxPixmapMethods = 4;
inline constexpr int kLbxMaxPixmapDepths = 32;

struct LbxBitmapMethods {
  int count;
  uint8_t index[kLbxMaxBitmapMethods];
};

struct LbxPixmapMethods {
  int count;
  uint8_t index[kLbxMaxPixmapMethods];
  int depthCount[kLbxMaxPixmapMethods];
  uint8_t depths[kLbxMaxPixmapMethods][kLbxMaxPixmapDepths];
};

// ---- Negotiation --------------------------------------------------------

struct LbxNegotiatedOptions {
  int nopts;  // accepted options
  int proxyDeltaN, proxyDeltaMaxLen;    // input cache (requests from the proxy)
  int serverDeltaN, serverDeltaMaxLen;  // output cache
  LbxStreamOps streamOpts;              // all null: no stream compression
  LbxBitmapMethods bitmapMethods;
  LbxPixmapMethods pixmapMethods;
  bool squish;
  bool useTags;
};

// The defaults: no option accepted, both delta caches 16 entries of 64
// bytes, no stream or image compression, squishing and tags on.
void LbxOptionInit(LbxNegotiatedOptions* options);

// Decides the options of the list (`length` bytes) and writes the reply
// entries to reply (at most replySize bytes): the number of bytes written,
// or -1 when the list is malformed or its reply would not fit, which leaves
// `options` as it was. Options with codes the server does not know are
// skipped.
int LbxOptionParse(LbxNegotiatedOptions* options, const unsigned char* list, size_t length, unsigned char* reply,
                   size_t replySize);

// The negotiated bitmap method with that opcode, or null; the preferred
// (first) one, or null.
LbxBitmapCompMethod* LbxSrvrLookupBitmapCompMethod(const LbxBitmapMethods& methods, int opcode);
LbxBitmapCompMethod* LbxSrvrFindPreferredBitmapCompMethod(const LbxBitmapMethods& methods);
// The same over the pixmap methods (the preferred one must handle the
// format and the depth).
LbxPixmapCompMethod* LbxSrvrLookupPixmapCompMethod(const LbxPixmapMethods& methods, int opcode);
LbxPixmapCompMethod* LbxSrvrFindPreferredPixmapCompMethod(const LbxPixmapMethods& methods, int format, int depth);
