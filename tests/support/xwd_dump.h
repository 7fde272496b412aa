// A screen or window picture as the stock xwd client dumps it, for
// end-to-end tests that read back what stock clients drew: a header of 25
// big-endian 32-bit fields, the window's name, the colour entries (12 bytes
// each), then the rows of pixels in the byte order the header names.
//
//   hwtest::XwdDump dump;
//   ASSERT_TRUE(dump.Parse(server_->run({"xwd", "-root", "-silent"}).out));
//   EXPECT_EQ(dump.Pixel(10, 20), 0x336699u);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace hwtest {

class XwdDump {
 public:
  // False when the bytes are not a whole dump of 32 bits per pixel (the
  // only kind the tests' screens give).
  bool Parse(std::string bytes);
  int width() const { return static_cast<int>(width_); }
  int height() const { return static_cast<int>(height_); }
  // The low 24 bits of a pixel inside the picture.
  uint32_t Pixel(int x, int y) const;
  // All three channels below half.
  bool Dark(int x, int y) const;
  // The dark pixels in a box inside the picture.
  long DarkPixels(int x0, int y0, int w, int h) const;

 private:
  std::string bytes_;
  uint32_t width_ = 0, height_ = 0, bytesPerLine_ = 0, byteOrder_ = 0;
  size_t start_ = 0;
};

}  // namespace hwtest
