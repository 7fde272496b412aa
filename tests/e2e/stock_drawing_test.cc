// Stock clients that draw with arcs and polygons: xclock's analog face
// (tick marks and polygon hands) and xeyes (wide and filled ellipses) leave
// ink in their windows, read back from the root with xwd.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/server_harness.h"

namespace hwtest {
namespace {

uint32_t BigEndian32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
         uint8_t(s[at + 3]);
}

// The dark pixels (all three channels below half) in a box of an xwd dump
// of a 32-bit-per-pixel screen; -1 when the dump is not one.
long DarkPixels(const std::string& xwd, int x0, int y0, int w, int h) {
  if (xwd.size() < 100) return -1;
  const uint32_t headerSize = BigEndian32(xwd, 0), width = BigEndian32(xwd, 16), height = BigEndian32(xwd, 20);
  const uint32_t byteOrder = BigEndian32(xwd, 28), bpp = BigEndian32(xwd, 44), bytesPerLine = BigEndian32(xwd, 48);
  const uint32_t colours = BigEndian32(xwd, 76);
  const size_t data = size_t(headerSize) + size_t(colours) * 12;
  if (bpp != 32 || uint32_t(x0 + w) > width || uint32_t(y0 + h) > height ||
      xwd.size() < data + size_t(bytesPerLine) * height)
    return -1;
  long dark = 0;
  for (int y = y0; y < y0 + h; y++)
    for (int x = x0; x < x0 + w; x++) {
      const size_t at = data + size_t(y) * bytesPerLine + size_t(x) * 4;
      uint32_t v = byteOrder ? BigEndian32(xwd, at)
                             : uint32_t(uint8_t(xwd[at])) | uint32_t(uint8_t(xwd[at + 1])) << 8 |
                                   uint32_t(uint8_t(xwd[at + 2])) << 16;
      if ((v >> 16 & 0xff) < 0x80 && (v >> 8 & 0xff) < 0x80 && (v & 0xff) < 0x80) dark++;
    }
  return dark;
}

class StockDrawing : public SharedServerTest {};

TEST_F(StockDrawing, XclockAndXeyesDrawTheirFaces) {
  CommandOptions options;
  options.timeoutMs = 40000;
  // White root so that ink shows; both clients stopped after the dump.
  CommandResult r = server_->run(
      {"sh", "-c",
       "xsetroot -solid white; "
       "xclock -analog -update 1 -fg black -bg white -geometry 200x200+0+0 & c=$!; "
       "xeyes -fg black -bg white -outline black -geometry 200x200+300+0 & e=$!; "
       "sleep 3; xwd -root -silent; s=$?; kill $c $e; exit $s"},
      options);
  ASSERT_TRUE(r.exited()) << r.describe();
  ASSERT_EQ(r.exitCode(), 0) << r.err;
  const long clock = DarkPixels(r.out, 0, 0, 200, 200), eyes = DarkPixels(r.out, 300, 0, 200, 200);
  ASSERT_GE(clock, 0) << "not a 32-bit xwd dump";
  // Tick marks and hands: some ink, far from a filled window.
  EXPECT_GT(clock, 200);
  EXPECT_LT(clock, 200 * 200 / 4);
  // Two thick ellipse outlines and two pupils.
  EXPECT_GT(eyes, 2000);
  EXPECT_LT(eyes, 200 * 200 / 2);
}

}  // namespace
}  // namespace hwtest
