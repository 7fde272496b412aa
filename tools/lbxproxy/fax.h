// The two-dimensional fax coding of 1-bit images (every row coded against
// the row above it, the first against an all-white row), as the bitmap
// method "XC-FaxG42D" carries PutImage data and GetImage replies. In these
// images a 1 bit is white and a 0 bit black, the leftmost pixel in the most
// significant bit of its byte (unless `lsbFirst`: then in the least).
#pragma once

#include <cstddef>
#include <cstdint>

#include "tools/lbxproxy/wire.h"

namespace lbxproxy {

// The method's name in the StartProxy option and the opcode the server
// gives it.
inline constexpr char kFaxMethodName[] = "XC-FaxG42D";

// Codes `rows` rows of `rowBytes` bytes each, `width` pixels of every row
// (width <= 8 * rowBytes), ending with two end-of-line codes and the last
// byte filled with 0 bits. Empty when the image is empty or its sizes
// disagree.
Bytes FaxEncode(const uint8_t* image, size_t rowBytes, size_t rows, size_t width, bool lsbFirst);

// Decodes `code` into `rows` rows of `rowBytes` bytes, `width` pixels each
// (the bits past the width stay 0). False when the code ends early or holds
// a code that cannot stand there (an end-of-line before the last row, an
// unknown code, a change past the row's end).
bool FaxDecode(const uint8_t* code, size_t codeBytes, size_t rowBytes, size_t rows, size_t width, bool lsbFirst,
               Bytes* image);

}  // namespace lbxproxy
