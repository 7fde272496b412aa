#include "support/xwd_dump.h"

#include <utility>

namespace hwtest {
namespace {

uint32_t BigEndian32(const std::string& s, size_t at) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data()) + at;
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

bool XwdDump::Parse(std::string bytes) {
  bytes_ = std::move(bytes);
  if (bytes_.size() < 100) return false;
  const uint32_t headerSize = BigEndian32(bytes_, 0), bitsPerPixel = BigEndian32(bytes_, 44),
                 colours = BigEndian32(bytes_, 76);
  width_ = BigEndian32(bytes_, 16);
  height_ = BigEndian32(bytes_, 20);
  byteOrder_ = BigEndian32(bytes_, 28);
  bytesPerLine_ = BigEndian32(bytes_, 48);
  start_ = size_t{headerSize} + size_t{colours} * 12;
  return bitsPerPixel == 32 && size_t{bytesPerLine_} >= size_t{width_} * 4 &&
         bytes_.size() >= start_ + size_t{bytesPerLine_} * height_;
}

uint32_t XwdDump::Pixel(int x, int y) const {
  const size_t at = start_ + size_t(y) * bytesPerLine_ + size_t(x) * 4;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes_.data()) + at;
  const uint32_t v = byteOrder_ ? BigEndian32(bytes_, at) : uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
  return v & 0xffffff;
}

bool XwdDump::Dark(int x, int y) const {
  const uint32_t v = Pixel(x, y);
  return (v >> 16 & 0xff) < 0x80 && (v >> 8 & 0xff) < 0x80 && (v & 0xff) < 0x80;
}

long XwdDump::DarkPixels(int x0, int y0, int w, int h) const {
  long dark = 0;
  for (int y = y0; y < y0 + h; y++)
    for (int x = x0; x < x0 + w; x++) dark += Dark(x, y);
  return dark;
}

}  // namespace hwtest
