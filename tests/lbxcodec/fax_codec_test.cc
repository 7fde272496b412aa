// The fax bitmap codec on its own: hand-checked codes, round trips through
// both directions, the output bounds and the decoder's answer to corrupt
// code. Buffers are allocated at their exact sizes, so an access past one
// is an AddressSanitizer report.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "extensions/lbx/codec/fax.h"
#include "lbxcodec/fax_bitmaps.h"

namespace {

using faxtest::Bitmap;
using faxtest::Bits;

constexpr const char* kEndOfImage = "000000000001 000000000001";

std::optional<std::vector<uint8_t>> Encode(const Bitmap& b, bool reverse = false) {
  std::vector<uint8_t> out(b.size() * 16 + 64);  // noise codes to several times its size
  size_t length = 0;
  const int result =
      LbxImageEncodeFaxG42D(b.bits.data(), out.data(), out.size(), b.size(), b.width, b.bytesPerRow, reverse, &length);
  if (result != kFaxEncodeOk) return std::nullopt;
  out.resize(length);
  return out;
}

// Decodes into a bitmap of the given shape; nullopt when the decoder fails.
std::optional<Bitmap> Decode(const std::vector<uint8_t>& code, uint32_t width, uint32_t height, uint32_t rowBytes = 0,
                             bool reverse = false) {
  Bitmap b(width, height, false, rowBytes);
  std::vector<uint8_t> in(code);  // exactly the code's size
  const size_t n = LbxImageDecodeFaxG42D(in.data(), in.size(), b.bits.data(), b.size(), width, b.bytesPerRow, reverse);
  if (n == 0) return std::nullopt;
  EXPECT_EQ(n, b.size());
  return b;
}

// ---- Hand-checked codes ---------------------------------------------------

struct Golden {
  const char* name;
  std::vector<std::string> rows;  // '#' black
  std::string code;               // the bits before the two end-of-line codes
};

const std::vector<Golden>& GoldenCases() {
  static const std::vector<Golden> cases = {
      // After the all-white line above the image, a white row is V0.
      {"white row", {"........"}, "1"},
      {"three white rows of 9", {".........", ".........", "........."}, "1 1 1"},
      // H, white run 0, black run 8.
      {"black row", {"########"}, "001 00110101 000101"},
      // H, white 3, black 1; then V0 to the end of the row.
      {"one black pixel", {"...#...."}, "001 1000 010 1"},
      // One row of width 1: V0 when white; when black, VL1 (a1 = 0 is one
      // left of b1 = 1, the row's end) and V0.
      {"one white pixel", {"."}, "1"},
      {"one black pixel alone", {"#"}, "010 1"},
      {"modes",
       {
           "..####..........",  // H white 2 black 4, V0
           "..........##....",  // P (b2 = 6 < a1 = 10), H white 4 black 2, V0
           ".........###....",  // VL1, V0, V0
           ".........#####..",  // V0, VR2, V0
           "......#####.....",  // VL3, VL3, V0
           ".......######...",  // VR1, VR2, V0
           "..........###...",  // VR3, V0, V0
           "........#####...",  // VL2, V0, V0
       },
       "001 0111 011 1"
       "0001 001 1011 11 1"
       "010 1 1"
       "1 000011 1"
       "0000010 0000010 1"
       "011 000011 1"
       "0000011 1 1"
       "000010 1 1"},
      // Make-up 2560, make-up 64 and terminating 0 for 2624; make-up 2560
      // and terminating 63 for 2623.
      {"black run of 2624", {std::string(2624, '#')}, "001 00110101 000000011111 0000001111 0000110111"},
      {"black run of 2623", {std::string(2623, '#')}, "001 00110101 000000011111 000001100111"},
      // H, white make-up 1728 and terminating 0, black 1; V0.
      {"white run of 1728", {std::string(1728, '.') + "#" + std::string(71, '.')}, "001 010011011 00110101 010 1"},
  };
  return cases;
}

TEST(FaxGolden, EncoderWritesTheHandCheckedCode) {
  for (const Golden& g : GoldenCases()) {
    SCOPED_TRACE(g.name);
    const Bitmap b = faxtest::FromRows(g.rows);
    EXPECT_EQ(Encode(b), Bits(g.code + kEndOfImage));
    // Least-significant-bit-first input codes the same.
    Bitmap reversed = b;
    LbxReverseBits(reversed.bits.data(), reversed.size());
    EXPECT_EQ(Encode(reversed, true), Bits(g.code + kEndOfImage));
  }
}

TEST(FaxGolden, DecoderReadsTheHandCheckedCode) {
  for (const Golden& g : GoldenCases()) {
    SCOPED_TRACE(g.name);
    const Bitmap b = faxtest::FromRows(g.rows);
    auto decoded = Decode(Bits(g.code + kEndOfImage), b.width, b.height);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(faxtest::SamePixels(*decoded, b));
    // The bits past the width are black.
    EXPECT_EQ(decoded->bits, b.Padded(false).bits);
  }
}

TEST(FaxGolden, AllWhiteImageIsOneBitPerRowAndTheEndOfImage) {
  // h bits of V0, 24 bits of end of image, 0 bits to the byte's end.
  for (uint32_t h : {1u, 7u, 8u, 100u}) {
    const Bitmap b(40, h, true);
    auto code = Encode(b);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->size(), (h + 24 + 7) / 8) << h;
    EXPECT_EQ(*code, Bits(std::string(h, '1') + kEndOfImage));
  }
}

// Uncompressed mode is never written but is read: its codes give the pixels
// themselves (in the code, 0 is white and 1 black) until an exit code, whose
// last bit gives the colour that follows.
TEST(FaxGolden, DecoderReadsUncompressedMode) {
  struct Case {
    const char* name;
    std::string code;
    std::vector<std::string> rows;
  } cases[] = {
      // Enter; "01" white black; "1" black; "000001" five white; exit with
      // no white pixels, white following.
      {"a whole row", "0000001111 01 1 000001 0000001 0", {".##....."}},
      // H white 2 black 2; enter; "001" two white one black; exit with two
      // white pixels, black following; V0 against the white line: black to
      // the end.
      {"inside a row", "001 0111 11 0000001111 001 000000001 1 1", {"..##..#..#######"}},
      // Four white pixels in the exit code; the row then ends.
      {"exit with four white", "0000001111 0001 00000000001 0", {"...#...."}},
      // The next row is coded against the uncompressed one: four V0 copy it.
      {"reference for the next row", "0000001111 001 00001 0000001 0  1 1 1 1", {"..#....#", "..#....#"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bitmap b = faxtest::FromRows(c.rows);
    auto decoded = Decode(Bits(c.code + kEndOfImage), b.width, b.height);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(faxtest::SamePixels(*decoded, b));
  }
}

TEST(FaxGolden, DecodingWithReverseBitsGivesLeastSignificantBitFirst) {
  // One black pixel at 3: MSB-first 0xEF, LSB-first 0xF7.
  auto code = Bits(std::string("001 1000 010 1") + kEndOfImage);
  std::vector<uint8_t> out(4);
  ASSERT_EQ(LbxImageDecodeFaxG42D(code.data(), code.size(), out.data(), out.size(), 8, 4, true), 4u);
  EXPECT_EQ(out, (std::vector<uint8_t>{0xF7, 0, 0, 0}));
  ASSERT_EQ(LbxImageDecodeFaxG42D(code.data(), code.size(), out.data(), out.size(), 8, 4, false), 4u);
  EXPECT_EQ(out, (std::vector<uint8_t>{0xEF, 0, 0, 0}));
}

// ---- Round trips ---------------------------------------------------------

struct Shape {
  const char* name;
  Bitmap bitmap;
};

std::vector<Shape> Shapes() {
  std::vector<Shape> shapes;
  for (uint32_t w : {1u, 7u, 9u, 31u, 32u, 33u, 100u, 1728u, 2600u}) {
    for (uint32_t h : {1u, 2u, 37u}) {
      shapes.push_back({"white", Bitmap(w, h, true)});
      shapes.push_back({"black", Bitmap(w, h, false)});
      shapes.push_back({"noise", faxtest::Noise(w, h, 0.5, w * 31 + h)});
      shapes.push_back({"sparse noise", faxtest::Noise(w, h, 0.03, w + h)});
      shapes.push_back({"lines", faxtest::LineArt(w, h)});
      shapes.push_back({"text", faxtest::TextPage(w, h, w ^ h)});
    }
  }
  shapes.push_back({"text page", faxtest::TextPage(1728, 300)});
  shapes.push_back({"runs", faxtest::RunLengths(2700)});
  return shapes;
}

TEST(FaxRoundTrip, DecodingTheCodeGivesThePixelsBack) {
  for (const Shape& s : Shapes()) {
    const Bitmap& b = s.bitmap;
    SCOPED_TRACE(std::string(s.name) + " " + std::to_string(b.width) + "x" + std::to_string(b.height));
    auto code = Encode(b);
    ASSERT_TRUE(code);
    auto decoded = Decode(*code, b.width, b.height);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(faxtest::SamePixels(*decoded, b));
  }
}

TEST(FaxRoundTrip, EncoderIgnoresTheBitsPastTheWidth) {
  for (const Bitmap& b : {faxtest::Noise(9, 20, 0.5), faxtest::LineArt(33, 40), faxtest::Noise(70, 3, 0.2)}) {
    EXPECT_EQ(Encode(b.Padded(true)), Encode(b.Padded(false))) << b.width;
  }
}

TEST(FaxRoundTrip, ReversedBitsBothWays) {
  for (const Bitmap& b : {faxtest::Noise(45, 17, 0.4), faxtest::TextPage(200, 40)}) {
    Bitmap lsb = b;
    LbxReverseBits(lsb.bits.data(), lsb.size());
    auto code = Encode(lsb, true);
    ASSERT_TRUE(code);
    EXPECT_EQ(code, Encode(b));
    // Decoded least significant bit first, with black padding.
    auto decoded = Decode(*code, b.width, b.height, 0, true);
    ASSERT_TRUE(decoded);
    Bitmap expect = b.Padded(false);
    LbxReverseBits(expect.bits.data(), expect.size());
    EXPECT_EQ(decoded->bits, expect.bits);
    // The caller's input is left as it was.
    Bitmap again = b;
    LbxReverseBits(again.bits.data(), again.size());
    EXPECT_EQ(lsb.bits, again.bits);
  }
}

TEST(FaxRoundTrip, RowsWiderThanTheirPixels) {
  // Rows of 12 bytes holding 50 pixels; the decoder gets the same layout.
  const Bitmap b = faxtest::Noise(50, 30, 0.3);
  Bitmap wide(50, 30, true, 12);
  for (uint32_t y = 0; y < 30; y++)
    for (uint32_t x = 0; x < 50; x++) wide.Set(x, y, b.White(x, y));
  auto code = Encode(wide);
  ASSERT_TRUE(code);
  auto decoded = Decode(*code, 50, 30, 12);
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(faxtest::SamePixels(*decoded, wide));
}

// ---- Bounds and arguments ------------------------------------------------

TEST(FaxBounds, EncoderNeedsAByteToSpareAndWritesNothingPastTheBuffer) {
  for (const Bitmap& b : {Bitmap(64, 5, true), faxtest::Noise(64, 12, 0.5), faxtest::TextPage(300, 40)}) {
    auto code = Encode(b);
    ASSERT_TRUE(code);
    const size_t length = code->size();
    for (size_t outSize = 0; outSize <= length + 1; outSize++) {
      // Exactly outSize bytes on the heap.
      std::vector<uint8_t> out(outSize);
      size_t written = 12345;
      const int result =
          LbxImageEncodeFaxG42D(b.bits.data(), out.data(), outSize, b.size(), b.width, b.bytesPerRow, false, &written);
      if (outSize <= length) {
        EXPECT_EQ(result, kFaxEncodeDoesNotFit) << outSize;
        EXPECT_EQ(written, 12345u);
      } else {
        ASSERT_EQ(result, kFaxEncodeOk);
        EXPECT_EQ(written, length);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + length), *code);
      }
    }
  }
}

TEST(FaxBounds, UnusableArguments) {
  std::vector<uint8_t> image(64, 0xFF), out(64);
  size_t length = 0;
  struct Case {
    const char* name;
    uint32_t width, bytesPerRow;
    size_t inSize;
  } cases[] = {
      {"width 0", 0, 4, 64},
      {"no bytes per row", 8, 0, 64},
      {"row wider than its bytes", 33, 4, 64},
      {"a partial row", 32, 4, 63},
      {"wider than any row taken", kFaxMaxWidth + 1, kFaxMaxWidth / 8 + 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        LbxImageEncodeFaxG42D(image.data(), out.data(), out.size(), c.inSize, c.width, c.bytesPerRow, false, &length),
        kFaxEncodeBadArguments);
  }
  // The decoder refuses the same shapes, and an output too small for a row.
  auto code = Bits(std::string("1") + kEndOfImage);
  EXPECT_EQ(LbxImageDecodeFaxG42D(code.data(), code.size(), out.data(), out.size(), 0, 4, false), 0u);
  EXPECT_EQ(LbxImageDecodeFaxG42D(code.data(), code.size(), out.data(), out.size(), 8, 0, false), 0u);
  EXPECT_EQ(LbxImageDecodeFaxG42D(code.data(), code.size(), out.data(), out.size(), 33, 4, false), 0u);
  EXPECT_EQ(LbxImageDecodeFaxG42D(code.data(), code.size(), out.data(), 3, 8, 4, false), 0u);
  // An image of no rows codes as the end of image alone.
  ASSERT_EQ(LbxImageEncodeFaxG42D(image.data(), out.data(), out.size(), 0, 8, 4, false, &length), kFaxEncodeOk);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + length), Bits(kEndOfImage));
}

TEST(FaxBounds, DecoderFillsOnlyWholeRowsOfItsOutput) {
  // 8 rows of 4 bytes and 3 more bytes: the last 3 stay black and are not counted.
  auto code = Encode(Bitmap(32, 8, true));
  ASSERT_TRUE(code);
  std::vector<uint8_t> out(35, 0x55);
  EXPECT_EQ(LbxImageDecodeFaxG42D(code->data(), code->size(), out.data(), out.size(), 32, 4, false), 32u);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 32), std::vector<uint8_t>(32, 0xFF));
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 32, out.end()), std::vector<uint8_t>(3, 0));
}

// ---- Corrupt code --------------------------------------------------------

struct Corrupt {
  const char* name;
  uint32_t width, height;
  std::string code;  // the whole input, end of image included where present
};

TEST(FaxCorrupt, DecoderReportsEveryCorruptCode) {
  const std::string eoi = kEndOfImage;
  const Corrupt cases[] = {
      {"no input", 8, 1, ""},
      {"no end of image", 8, 1, "1"},
      {"one end of line of two", 8, 1, "1 000000000001"},
      {"end of line before the last row", 8, 3, "1 1" + eoi},
      {"an end of line inside a row", 16, 1, "001 0111 011" + eoi},
      {"a code no table holds", 8, 1, "00000001 0000" + eoi},
      {"another extension than uncompressed", 8, 1, "0000001 000" + eoi},
      {"horizontal runs past the row", 8, 1, "001 1100 0011" + eoi},                  // white 5, black 5
      {"a white make-up past the row", 8, 1, "001 11011 00110101 0000110111" + eoi},  // 64 + 0
      {"a run that never ends", 5000, 1, "001 00110101 0000001111 0000001111"},
      {"an end of line inside a run", 8, 1, "001 000000000001" + eoi},
      {"vertical past the row", 8, 1, "011" + eoi},                            // a1 = b1 + 1 = 9
      {"vertical left of the position", 2, 1, "0000010" + eoi},                // a1 = 2 - 3
      {"vertical back onto the position", 5, 1, "001 0111 010 000010" + eoi},  // a1 = 5 - 2 = a0
      {"uncompressed pixels past the row", 4, 1, "0000001111 000001" + eoi},
      {"eleven 0 bits in uncompressed mode", 8, 1, "0000001111 00000000000 1 0" + eoi},
      {"uncompressed mode never left", 8, 1, "0000001111 1 1 1 1 1 1 1 1"},
      {"exit code without its colour", 8, 1, "0000001111 000001 01 1 0000001"},
      {"the first of two rows only", 8, 2, "001 00110101 000101" + eoi},
  };
  for (const Corrupt& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Decode(Bits(c.code), c.width, c.height));
  }
}

TEST(FaxCorrupt, EveryTruncationOfAValidCodeFails) {
  for (const Bitmap& b : {faxtest::TextPage(100, 30), faxtest::Noise(20, 9, 0.5), Bitmap(8, 1, false)}) {
    auto code = Encode(b);
    ASSERT_TRUE(code);
    ASSERT_TRUE(Decode(*code, b.width, b.height));
    for (size_t n = 0; n < code->size(); n++)
      EXPECT_FALSE(Decode(std::vector<uint8_t>(code->begin(), code->begin() + n), b.width, b.height)) << n;
  }
}

TEST(FaxCorrupt, FlippedBitsNeverReachPastTheBuffers) {
  // Every single-bit change of a valid code either decodes to some image or
  // fails; under AddressSanitizer neither may touch memory out of bounds.
  const Bitmap b = faxtest::TextPage(60, 20);
  auto code = Encode(b);
  ASSERT_TRUE(code);
  int failed = 0;
  for (size_t bit = 0; bit < code->size() * 8; bit++) {
    std::vector<uint8_t> bad = *code;
    bad[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
    if (!Decode(bad, b.width, b.height)) failed++;
  }
  EXPECT_GT(failed, 0);
}

// ---- Row scans -----------------------------------------------------------

TEST(FaxFindDiff, FindsTheFirstPixelOfTheOtherColour) {
  // 200 pixels white but for 7, 8, 100 and 163..199.
  Bitmap b(200, 1, true);
  b.Fill(7, 0, 9, 1, false);
  b.Fill(100, 0, 101, 1, false);
  b.Fill(163, 0, 200, 1, false);
  const uint8_t* row = b.bits.data();
  struct Case {
    uint32_t start, end;
    bool white;
    uint32_t expect;
  } cases[] = {
      {0, 200, true, 7}, {7, 200, false, 9},    {9, 200, true, 100}, {101, 200, true, 163}, {163, 200, false, 200},
      {0, 5, true, 5},   {150, 160, true, 160}, {9, 100, true, 100}, {200, 200, true, 200}, {10, 5, true, 5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LbxImageFindDiff(row, c.start, c.end, c.white), c.expect) << c.start << " " << c.white;
  // A missing row is all white.
  EXPECT_EQ(LbxImageFindDiff(nullptr, 3, 50, true), 50u);
  EXPECT_EQ(LbxImageFindDiff(nullptr, 3, 50, false), 3u);
}

}  // namespace
