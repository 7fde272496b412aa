// The fax codec against an independent Group 4 codec (libtiff's, in TIFF
// files held in memory): libtiff decodes what ours codes, ours decodes what
// libtiff codes, and both code the same image to the same bits.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "extensions/lbx/codec/fax.h"
#include "lbxcodec/fax_bitmaps.h"

namespace {

using faxtest::Bitmap;

// ---- A TIFF file in memory -----------------------------------------------

struct MemoryFile {
  std::vector<uint8_t> bytes;
  size_t at = 0;
};

tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemoryFile*>(h);
  const size_t got = f->at < f->bytes.size() ? std::min<size_t>(n, f->bytes.size() - f->at) : 0;
  std::memcpy(buf, f->bytes.data() + f->at, got);
  f->at += got;
  return static_cast<tmsize_t>(got);
}
tmsize_t MemWrite(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemoryFile*>(h);
  if (f->at + n > f->bytes.size()) f->bytes.resize(f->at + n);
  std::memcpy(f->bytes.data() + f->at, buf, n);
  f->at += n;
  return n;
}
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  const size_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->at : f->bytes.size();
  f->at = base + off;
  return f->at;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

TIFF* Open(MemoryFile& f, const char* mode) {
  f.at = 0;
  return TIFFClientOpen("memory", mode, &f, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
}

// Our rows as they stand (1 = white) are what PHOTOMETRIC_MINISBLACK
// describes, but libtiff's fax codec codes 1 bits as black runs whatever the
// photometric tag says (the tag only tells a viewer how to show the
// samples; OracleCodesOneBitsAsBlack checks it), so no tag makes it read our
// rows as they are. It is given their complement, 0 = white, declared as
// PHOTOMETRIC_MINISWHITE. Its rows are unpadded (ceil(width / 8) bytes),
// most significant bit first, and FILLORDER_MSB2LSB keeps the code's bytes
// most significant bit first as ours are.
void SetFields(TIFF* t, uint32_t width, uint32_t height, uint16_t photometric = PHOTOMETRIC_MINISWHITE) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
}

std::vector<uint8_t> ToTiffRows(const Bitmap& b) {
  const uint32_t rowBytes = (b.width + 7) / 8;
  std::vector<uint8_t> rows(size_t{rowBytes} * b.height, 0);
  for (uint32_t y = 0; y < b.height; y++)
    for (uint32_t x = 0; x < b.width; x++)
      if (!b.White(x, y)) rows[y * size_t{rowBytes} + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  return rows;
}

Bitmap FromTiffRows(const std::vector<uint8_t>& rows, uint32_t width, uint32_t height) {
  const uint32_t rowBytes = (width + 7) / 8;
  Bitmap b(width, height, true);
  for (uint32_t y = 0; y < height; y++)
    for (uint32_t x = 0; x < width; x++)
      if (rows[y * size_t{rowBytes} + x / 8] & (0x80 >> (x % 8))) b.Set(x, y, false);
  return b;
}

// The image closes with two end-of-line codes, which our decoder requires.
// Group 4 writers may leave them out; this libtiff writes them at the end of
// every strip (FAXMODE_NORTC does not change that for Group 4), so the
// tests check that they are there and cut them off to make code without
// them.
const std::vector<uint8_t> kEndOfImage = faxtest::Bits("000000000001 000000000001");

bool EndsWithEndOfImage(const std::vector<uint8_t>& code) {
  // The last 1 bit closes the 24 bits of the two codes, and fewer than 8
  // bits of 0 fill the byte after it.
  auto bit = [&](size_t i) { return (code[i / 8] >> (7 - i % 8) & 1) != 0; };
  const size_t bits = code.size() * 8;
  size_t last = bits;
  while (last > 0 && !bit(last - 1)) last--;
  if (last < 24 || bits - last >= 8) return false;
  for (size_t i = 0; i < 24; i++)
    if (bit(last - 24 + i) != (i == 11 || i == 23)) return false;
  return true;
}

// The code without its two closing codes, 0 bits filling its last byte.
std::vector<uint8_t> WithoutEndOfImage(const std::vector<uint8_t>& code) {
  auto bit = [&](size_t i) { return (code[i / 8] >> (7 - i % 8) & 1) != 0; };
  size_t last = code.size() * 8;
  while (last > 0 && !bit(last - 1)) last--;
  const size_t keep = last - 24;
  std::vector<uint8_t> out((keep + 7) / 8, 0);
  for (size_t i = 0; i < keep; i++)
    if (bit(i)) out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  return out;
}

// libtiff's code for rows given in its own layout.
std::vector<uint8_t> TiffEncodeRows(std::vector<uint8_t> rows, uint32_t width, uint32_t height,
                                    uint16_t photometric = PHOTOMETRIC_MINISWHITE) {
  MemoryFile f;
  TIFF* t = Open(f, "w");
  if (!t) return {};
  SetFields(t, width, height, photometric);
  const bool written = TIFFWriteEncodedStrip(t, 0, rows.data(), static_cast<tmsize_t>(rows.size())) >= 0;
  TIFFClose(t);
  if (!written) return {};
  t = Open(f, "r");
  if (!t) return {};
  uint64_t* counts = nullptr;
  TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts);
  std::vector<uint8_t> code(counts ? counts[0] : 0);
  const tmsize_t n = TIFFReadRawStrip(t, 0, code.data(), static_cast<tmsize_t>(code.size()));
  TIFFClose(t);
  code.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return code;
}

// libtiff's code for the image.
std::vector<uint8_t> TiffEncode(const Bitmap& b) { return TiffEncodeRows(ToTiffRows(b), b.width, b.height); }

// libtiff's reading of the code; nullopt when it reports an error.
std::optional<Bitmap> TiffDecode(const std::vector<uint8_t>& code, uint32_t width, uint32_t height) {
  MemoryFile f;
  TIFF* t = Open(f, "w");
  if (!t) return std::nullopt;
  SetFields(t, width, height);
  std::vector<uint8_t> raw(code);
  const bool written = TIFFWriteRawStrip(t, 0, raw.data(), static_cast<tmsize_t>(raw.size())) >= 0;
  TIFFClose(t);
  if (!written) return std::nullopt;
  t = Open(f, "r");
  if (!t) return std::nullopt;
  std::vector<uint8_t> rows(size_t{(width + 7) / 8} * height);
  const tmsize_t n = TIFFReadEncodedStrip(t, 0, rows.data(), static_cast<tmsize_t>(rows.size()));
  TIFFClose(t);
  if (n != static_cast<tmsize_t>(rows.size())) return std::nullopt;
  return FromTiffRows(rows, width, height);
}

std::optional<std::vector<uint8_t>> OurEncode(const Bitmap& b) {
  std::vector<uint8_t> out(b.size() * 16 + 64);
  size_t length = 0;
  if (LbxImageEncodeFaxG42D(b.bits.data(), out.data(), out.size(), b.size(), b.width, b.bytesPerRow, false, &length) !=
      kFaxEncodeOk)
    return std::nullopt;
  out.resize(length);
  return out;
}

std::optional<Bitmap> OurDecode(const std::vector<uint8_t>& code, uint32_t width, uint32_t height) {
  Bitmap b(width, height, false);
  if (LbxImageDecodeFaxG42D(code.data(), code.size(), b.bits.data(), b.size(), width, b.bytesPerRow, false) != b.size())
    return std::nullopt;
  return b;
}

struct Shape {
  std::string name;
  Bitmap bitmap;
};

std::vector<Shape> Shapes() {
  std::vector<Shape> shapes;
  for (uint32_t w : {1u, 7u, 9u, 13u, 64u, 250u, 1728u, 3000u}) {
    for (uint32_t h : {1u, 3u, 64u}) {
      const std::string size = " " + std::to_string(w) + "x" + std::to_string(h);
      shapes.push_back({"white" + size, Bitmap(w, h, true)});
      shapes.push_back({"black" + size, Bitmap(w, h, false)});
      shapes.push_back({"noise" + size, faxtest::Noise(w, h, 0.5, w * 7 + h)});
      shapes.push_back({"sparse noise" + size, faxtest::Noise(w, h, 0.02, w * 3 + h)});
      shapes.push_back({"dense noise" + size, faxtest::Noise(w, h, 0.97, w * 5 + h)});
      shapes.push_back({"lines" + size, faxtest::LineArt(w, h)});
      shapes.push_back({"text" + size, faxtest::TextPage(w, h, w + h)});
    }
  }
  shapes.push_back({"text page 1728x400", faxtest::TextPage(1728, 400)});
  shapes.push_back({"every run length to 2700", faxtest::RunLengths(2700)});
  // Runs past two extended make-up codes.
  Bitmap longRuns(6000, 4, true);
  longRuns.Fill(0, 1, 5300, 2, false);
  longRuns.Fill(700, 2, 6000, 3, false);
  shapes.push_back({"runs of 5300", longRuns});
  return shapes;
}

TEST(FaxLibtiff, OracleCodesOneBitsAsBlack) {
  // Rows of 1 bits under either tag: the same code, which is a black image.
  const std::vector<uint8_t> ones(4 * 3, 0xFF);
  const std::vector<uint8_t> code = TiffEncodeRows(ones, 32, 3, PHOTOMETRIC_MINISWHITE);
  EXPECT_EQ(TiffEncodeRows(ones, 32, 3, PHOTOMETRIC_MINISBLACK), code);
  auto decoded = OurDecode(code, 32, 3);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->bits, Bitmap(32, 3, false).bits);
}

TEST(FaxLibtiff, LibtiffDecodesOurCode) {
  for (const Shape& s : Shapes()) {
    SCOPED_TRACE(s.name);
    const Bitmap& b = s.bitmap;
    auto code = OurEncode(b);
    ASSERT_TRUE(code);
    auto decoded = TiffDecode(*code, b.width, b.height);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(faxtest::SamePixels(*decoded, b));
  }
}

TEST(FaxLibtiff, WeDecodeLibtiffsCode) {
  for (const Shape& s : Shapes()) {
    SCOPED_TRACE(s.name);
    const Bitmap& b = s.bitmap;
    const std::vector<uint8_t> code = TiffEncode(b);
    ASSERT_TRUE(EndsWithEndOfImage(code));
    auto decoded = OurDecode(code, b.width, b.height);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(faxtest::SamePixels(*decoded, b));
  }
}

TEST(FaxLibtiff, CodeWithoutTheClosingCodesIsRefusedUntilTheyAreAdded) {
  for (const Bitmap& b : {faxtest::TextPage(300, 50), faxtest::Noise(77, 9, 0.5), Bitmap(40, 3, true)}) {
    const std::vector<uint8_t> full = TiffEncode(b);
    ASSERT_TRUE(EndsWithEndOfImage(full));
    std::vector<uint8_t> code = WithoutEndOfImage(full);
    EXPECT_FALSE(OurDecode(code, b.width, b.height));
    // Added after the byte the rows end in: its 0 bits are fill.
    code.insert(code.end(), kEndOfImage.begin(), kEndOfImage.end());
    auto decoded = OurDecode(code, b.width, b.height);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(faxtest::SamePixels(*decoded, b));
  }
}

TEST(FaxLibtiff, BothCodeTheSameBits) {
  // Group 4 leaves the coder no choice (the mode follows from the changes,
  // runs are split the one way), so the two codes agree bit for bit.
  for (const Shape& s : Shapes()) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(OurEncode(s.bitmap), TiffEncode(s.bitmap));
  }
}

}  // namespace
