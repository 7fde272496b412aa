// The fax bitmap decoder on any code, for images of any shape: it must stay
// inside its input and output whatever the code says, and whatever it
// accepts must survive the trip back through the encoder unchanged.
//
//   bytes 0-1   width - 1 (mod 4096)
//   byte 2      bits 0-2: bytes of padding past the row's pixels; bit 3:
//               bits least significant first; bits 4-7: bytes past the last
//               whole row of the output (not decoded; mod the row's bytes)
//   byte 3      rows - 1 (mod 64)
//   the rest    the code
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "extensions/lbx/codec/fax.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint32_t width = (data[0] | data[1] << 8) % 4096 + 1;
  const uint32_t bytesPerRow = (width + 7) / 8 + (data[2] & 7);
  const bool reverse = data[2] & 8;
  const size_t rows = data[3] % 64 + 1;
  const size_t outSize = rows * bytesPerRow + (data[2] >> 4) % bytesPerRow;
  // Both buffers at their exact sizes, so any access past one is a report.
  std::vector<uint8_t> code(data + 4, data + size);
  std::vector<uint8_t> image(outSize);
  const size_t n =
      LbxImageDecodeFaxG42D(code.data(), code.size(), image.data(), image.size(), width, bytesPerRow, reverse);
  if (n == 0) return 0;
  if (n != rows * bytesPerRow) std::abort();

  // Accepted: code it again (16 bits a pixel is more than any image needs)
  // and decode that; the image must come back as it was, padding included
  // (the decoder leaves it black).
  std::vector<uint8_t> again(rows * (size_t{bytesPerRow} * 16 + 8) + 16);
  size_t length = 0;
  if (LbxImageEncodeFaxG42D(image.data(), again.data(), again.size(), n, width, bytesPerRow, reverse, &length) !=
      kFaxEncodeOk)
    std::abort();
  again.resize(length);
  std::vector<uint8_t> back(outSize);
  if (LbxImageDecodeFaxG42D(again.data(), again.size(), back.data(), back.size(), width, bytesPerRow, reverse) != n)
    std::abort();
  if (std::memcmp(back.data(), image.data(), outSize) != 0) std::abort();
  return 0;
}
