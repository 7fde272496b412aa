// The proxy's fax bitmap coder: round trips over a table of bitmaps, and
// both directions checked against an independent coder (libtiff's Group 4
// compression): the two must make the same code, and each must read the
// other's. Hand-made streams pin the bit-level details.
#include "tools/lbxproxy/fax.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using lbxproxy::Bytes;
using lbxproxy::FaxDecode;
using lbxproxy::FaxEncode;

// An image of 1-bit rows padded to 32 bits, a 1 bit white; the pad bits 0.
struct Bitmap {
  std::string name;
  size_t width, height;
  std::function<bool(size_t x, size_t y)> white;

  size_t rowBytes() const { return (width + 31) / 32 * 4; }
  Bytes bytes(bool lsbFirst = false) const {
    Bytes b(rowBytes() * height, 0);
    for (size_t y = 0; y < height; ++y)
      for (size_t x = 0; x < width; ++x)
        if (white(x, y)) b[y * rowBytes() + x / 8] |= static_cast<uint8_t>(lsbFirst ? 1 << (x % 8) : 0x80 >> (x % 8));
    return b;
  }
};

uint32_t Hash(size_t x, size_t y) {
  uint32_t h = static_cast<uint32_t>(x * 73856093u ^ y * 19349663u);
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  return h ^ (h >> 15);
}

std::vector<Bitmap> Bitmaps() {
  return {
      {"all white", 64, 8, [](size_t, size_t) { return true; }},
      {"all black", 64, 8, [](size_t, size_t) { return false; }},
      {"one black pixel", 40, 5, [](size_t x, size_t y) { return !(x == 17 && y == 2); }},
      {"one white pixel", 40, 5, [](size_t x, size_t y) { return x == 39 && y == 4; }},
      {"first and last column black", 33, 6, [](size_t x, size_t) { return x != 0 && x != 32; }},
      {"one pixel wide", 1, 9, [](size_t, size_t y) { return y % 3 == 0; }},
      {"odd width stripes", 13, 7, [](size_t x, size_t y) { return (x + y) % 3 != 0; }},
      {"width 31 checks", 31, 31, [](size_t x, size_t y) { return ((x / 2) + (y / 2)) % 2 == 0; }},
      {"width 33 diagonal", 33, 40, [](size_t x, size_t y) { return x != y && x != y + 1; }},
      {"runs crossing bytes", 100, 4, [](size_t x, size_t y) { return (x + 5 * y) / 7 % 2 == 0; }},
      {"vertical shifts of 1 to 4", 96, 24, [](size_t x, size_t y) { return x >= 20 + (y % 9) && x < 70 - (y % 5); }},
      {"noise", 77, 23, [](size_t x, size_t y) { return Hash(x, y) % 3 != 0; }},
      {"long white runs", 3000, 3, [](size_t x, size_t y) { return x != 2900 - y; }},
      {"long black runs", 2700, 3, [](size_t x, size_t y) { return x < y + 1 || x == 2690; }},
      {"tall", 17, 2000, [](size_t x, size_t y) { return (x * 7 + y) % 11 < 6; }},
  };
}

class FaxBitmaps : public testing::TestWithParam<Bitmap> {};

TEST_P(FaxBitmaps, RoundTripsInBothBitOrders) {
  const Bitmap& bm = GetParam();
  for (const bool lsb : {false, true}) {
    const Bytes image = bm.bytes(lsb);
    const Bytes code = FaxEncode(image.data(), bm.rowBytes(), bm.height, bm.width, lsb);
    ASSERT_FALSE(code.empty());
    Bytes back;
    ASSERT_TRUE(FaxDecode(code.data(), code.size(), bm.rowBytes(), bm.height, bm.width, lsb, &back))
        << (lsb ? "LSB first" : "MSB first");
    EXPECT_EQ(back, image) << (lsb ? "LSB first" : "MSB first");
  }
}

// libtiff codes 0 as white (its minimum-is-white photometric), so its rows
// are ours inverted, unpadded to 32 bits.
Bytes TiffRows(const Bitmap& bm) {
  const size_t line = (bm.width + 7) / 8;
  Bytes rows(line * bm.height, 0);
  for (size_t y = 0; y < bm.height; ++y)
    for (size_t x = 0; x < bm.width; ++x)
      if (!bm.white(x, y)) rows[y * line + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  return rows;
}

class TiffFile {
 public:
  TiffFile() {
    char name[] = "/tmp/lbxproxy-fax-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path_ = name;
  }
  ~TiffFile() { unlink(path_.c_str()); }
  const char* path() const { return path_.c_str(); }

  static void Header(TIFF* t, const Bitmap& bm) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(bm.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(bm.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(bm.height));
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  }

 private:
  std::string path_;
};

// libtiff's code for the bitmap.
Bytes TiffEncode(const Bitmap& bm) {
  TiffFile file;
  TIFF* t = TIFFOpen(file.path(), "w");
  if (!t) return {};
  TiffFile::Header(t, bm);
  Bytes rows = TiffRows(bm);
  const size_t line = (bm.width + 7) / 8;
  for (size_t y = 0; y < bm.height; ++y) TIFFWriteScanline(t, rows.data() + y * line, static_cast<uint32_t>(y), 0);
  TIFFClose(t);
  t = TIFFOpen(file.path(), "r");
  if (!t) return {};
  Bytes code(static_cast<size_t>(TIFFRawStripSize(t, 0)));
  const tmsize_t n = TIFFReadRawStrip(t, 0, code.data(), static_cast<tmsize_t>(code.size()));
  TIFFClose(t);
  if (n < 0) return {};
  code.resize(static_cast<size_t>(n));
  return code;
}

// libtiff's reading of a code, in its row layout.
Bytes TiffDecode(const Bitmap& bm, const Bytes& code) {
  TiffFile file;
  TIFF* t = TIFFOpen(file.path(), "w");
  if (!t) return {};
  TiffFile::Header(t, bm);
  Bytes copy = code;
  TIFFWriteRawStrip(t, 0, copy.data(), static_cast<tmsize_t>(copy.size()));
  TIFFClose(t);
  t = TIFFOpen(file.path(), "r");
  if (!t) return {};
  const size_t line = (bm.width + 7) / 8;
  Bytes rows(line * bm.height, 0);
  const tmsize_t n = TIFFReadEncodedStrip(t, 0, rows.data(), static_cast<tmsize_t>(rows.size()));
  TIFFClose(t);
  if (n != static_cast<tmsize_t>(rows.size())) return {};
  return rows;
}

TEST_P(FaxBitmaps, MakesTheSameCodeAsAnIndependentCoderAndReadsItsCode) {
  const Bitmap& bm = GetParam();
  TIFFSetWarningHandler(nullptr);
  const Bytes theirs = TiffEncode(bm);
  ASSERT_FALSE(theirs.empty());
  const Bytes image = bm.bytes();
  const Bytes ours = FaxEncode(image.data(), bm.rowBytes(), bm.height, bm.width, false);
  EXPECT_EQ(ours, theirs);

  Bytes read;
  ASSERT_TRUE(FaxDecode(theirs.data(), theirs.size(), bm.rowBytes(), bm.height, bm.width, false, &read));
  EXPECT_EQ(read, image);
  EXPECT_EQ(TiffDecode(bm, ours), TiffRows(bm));
}

INSTANTIATE_TEST_SUITE_P(Table, FaxBitmaps, testing::ValuesIn(Bitmaps()), [](const auto& info) {
  std::string n = info.param.name;
  for (auto& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// Streams written out bit by bit.
Bytes FromBits(const std::string& bits) {
  Bytes out;
  size_t n = 0;
  for (const char ch : bits) {
    if (ch == ' ') continue;
    if (n % 8 == 0) out.push_back(0);
    if (ch == '1') out.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
    ++n;
  }
  return out;
}

const std::string kEol = "000000000001";

TEST(FaxCode, KnownStreams) {
  struct Case {
    const char* what;
    size_t width, rows;
    std::string code;
    Bytes image;  // rows of 4 bytes
  };
  const Case cases[] = {
      // Each all-white row is V0 against an all-white line.
      {"three white rows", 32, 3, "111" + kEol + kEol, Bytes(12, 0xFF)},
      // Horizontal: white 0 (00110101), black 32 (000001101010).
      {"one black row", 32, 1, "001 00110101 000001101010" + kEol + kEol, Bytes(4, 0)},
      // Horizontal: white 8 (10011), black 1 (010); then V0 to the end,
      // where the reference line changes too.
      {"black pixel 8", 32, 1, "001 10011 010 1" + kEol + kEol, Bytes{0xFF, 0x7F, 0xFF, 0xFF}},
      // Row 1 black from 8 to 15 (white 8: 10011, black 8: 000101, V0);
      // row 2 the same by V0 V0 V0; row 3 white by a pass over the black
      // run and V0 to the end.
      {"vertical and pass",
       32,
       3,
       "001 10011 000101 1"
       "1 1 1"
       "0001 1" +
           kEol + kEol,
       Bytes{0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes code = FromBits(c.code);
    Bytes image;
    ASSERT_TRUE(FaxDecode(code.data(), code.size(), 4, c.rows, c.width, false, &image));
    EXPECT_EQ(image, c.image);
    EXPECT_EQ(FaxEncode(c.image.data(), 4, c.rows, c.width, false), code);
  }
}

TEST(FaxCode, LongRunsUseWideMakeUpCodes) {
  // A row of 2624 white pixels then black to 2700: make-up 2560
  // (000000011111), make-up 64 (11011), terminating 0 (00110101).
  const size_t width = 2700, rowBytes = (width + 31) / 32 * 4;
  Bytes image(rowBytes, 0);
  for (size_t x = 0; x < 2624; ++x) image[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  const Bytes code = FaxEncode(image.data(), rowBytes, 1, width, false);
  // Black 76: make-up 64 (0000001111), terminating 12 (0000111).
  EXPECT_EQ(code, FromBits("001 000000011111 11011 00110101 0000001111 0000111" + kEol + kEol));
}

TEST(FaxCode, RefusesBrokenStreams) {
  struct Case {
    const char* what;
    std::string code;
  };
  const Case cases[] = {
      {"ends before the last row", "11"},
      {"end of line inside the rows", "1" + kEol + kEol},
      {"run past the row end", "001 11011 00110101 0000110111" /* white 64, black 0 in a row of 32 */},
      {"vertical change past the row end", "0000011"},
      {"unknown extension", "0000001 001"},
      {"nothing", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes code = FromBits(c.code);
    Bytes image;
    EXPECT_FALSE(FaxDecode(code.data(), code.size(), 4, 3, 32, false, &image));
  }
}

TEST(FaxCode, ReadsLiteralPixels) {
  // Uncompressed mode (0000001 111): "01" white then black, "000001" five
  // white, "1" black, then an exit after one white with black following
  // (00000001 1); V0 under an all-white line then ends the row in black.
  const Bytes code = FromBits("0000001111 01 000001 1 000000011 1" + kEol + kEol);
  Bytes image;
  ASSERT_TRUE(FaxDecode(code.data(), code.size(), 4, 1, 32, false, &image));
  // Pixels: W B W W W W W B W, then black to the end.
  EXPECT_EQ(image, (Bytes{0xBE, 0x80, 0x00, 0x00}));
}

}  // namespace
