// The "XC-FaxG42D" bitmap codec: 1-bit images coded with the two-dimensional
// Group 4 facsimile code, each row against the one above it (the first
// against an all-white row), the image ended by two end-of-line codes.
//
// Pixels: a 1 bit is white, a 0 bit black, most significant bit first in each
// byte (with `reverseBits`, the caller's bytes are least significant bit
// first: the server's own bitmap order on such a machine). A row is `width`
// pixels held in `bytesPerRow` bytes; the bits past the width are ignored by
// the encoder and left black by the decoder.
//
// Both directions are bounded by the sizes they are given: the encoder never
// writes past `outSize`, the decoder never reads past `inSize` nor writes
// past `outSize`, and corrupt code is a result, never a fault. Neither
// allocates except the encoder's two rows of working memory for reversed
// input.
#pragma once

#include <cstddef>
#include <cstdint>

// The widest row either direction takes (far more than a request can carry).
inline constexpr uint32_t kFaxMaxWidth = uint32_t{1} << 30;

// Results of LbxImageEncodeFaxG42D. Any result but kFaxEncodeOk means the
// caller sends the image uncompressed.
enum FaxEncodeResult : int {
  kFaxEncodeOk = 0,
  kFaxEncodeBadArguments = 1,  // a partial row, a width of 0, past kFaxMaxWidth or wider than its bytes
  kFaxEncodeNoMemory = 2,      // no working memory for reversed input
  kFaxEncodeDoesNotFit = 3,    // the code needs all of the output or more
};

// Codes the whole rows of `in` (`inSize` must be a multiple of `bytesPerRow`)
// into `out`. On success `*outLength` is the code's length, always less than
// `outSize`: a code that would fill the buffer exactly does not fit, since a
// code no shorter than the image is not worth sending.
int LbxImageEncodeFaxG42D(const uint8_t* in, uint8_t* out, size_t outSize, size_t inSize, uint32_t width,
                          uint32_t bytesPerRow, bool reverseBits, size_t* outLength);

// Decodes `outSize / bytesPerRow` rows from the `inSize` bytes of code at
// `in` into `out` and checks the two end-of-line codes after the last one
// (fill bits of 0 may come before them). Returns the bytes of rows produced,
// or 0 when the code is corrupt (a code no table holds, a run past the row,
// an end of line before the last row, the code ending early, the closing
// end-of-line codes missing), when the arguments are unusable (a width of 0,
// past kFaxMaxWidth or wider than its bytes) or when no whole row fits.
// `out` is always written in full: the rows decoded so far, black elsewhere.
size_t LbxImageDecodeFaxG42D(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, uint32_t width,
                             uint32_t bytesPerRow, bool reverseBits);

// The first pixel at or after `start` (and before `end`) of `row` whose
// colour is not `white`, or `end`. A null row is all white.
uint32_t LbxImageFindDiff(const uint8_t* row, uint32_t start, uint32_t end, bool white);

// Reverses the order of the bits in each of `count` bytes.
void LbxReverseBits(uint8_t* bytes, size_t count);
