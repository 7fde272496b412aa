#include "tools/lbxproxy/fax.h"

#include <algorithm>
#include <array>
#include <vector>

namespace lbxproxy {
namespace {

struct Code {
  uint16_t bits;  // the code, right-aligned
  uint8_t length;
};

// Run-length codes: terminating codes for runs of 0 to 63, then the
// make-up codes for 64 to 1728 in steps of 64, for each colour.
constexpr std::array<Code, 64> kWhiteTerm = {{
    {0x35, 8}, {0x07, 6}, {0x07, 4}, {0x08, 4}, {0x0B, 4}, {0x0C, 4}, {0x0E, 4}, {0x0F, 4},
    {0x13, 5}, {0x14, 5}, {0x07, 5}, {0x08, 5}, {0x08, 6}, {0x03, 6}, {0x34, 6}, {0x35, 6},
    {0x2A, 6}, {0x2B, 6}, {0x27, 7}, {0x0C, 7}, {0x08, 7}, {0x17, 7}, {0x03, 7}, {0x04, 7},
    {0x28, 7}, {0x2B, 7}, {0x13, 7}, {0x24, 7}, {0x18, 7}, {0x02, 8}, {0x03, 8}, {0x1A, 8},
    {0x1B, 8}, {0x12, 8}, {0x13, 8}, {0x14, 8}, {0x15, 8}, {0x16, 8}, {0x17, 8}, {0x28, 8},
    {0x29, 8}, {0x2A, 8}, {0x2B, 8}, {0x2C, 8}, {0x2D, 8}, {0x04, 8}, {0x05, 8}, {0x0A, 8},
    {0x0B, 8}, {0x52, 8}, {0x53, 8}, {0x54, 8}, {0x55, 8}, {0x24, 8}, {0x25, 8}, {0x58, 8},
    {0x59, 8}, {0x5A, 8}, {0x5B, 8}, {0x4A, 8}, {0x4B, 8}, {0x32, 8}, {0x33, 8}, {0x34, 8},
}};
constexpr std::array<Code, 27> kWhiteMakeup = {{
    {0x1B, 5}, {0x12, 5}, {0x17, 6}, {0x37, 7}, {0x36, 8}, {0x37, 8}, {0x64, 8}, {0x65, 8}, {0x68, 8},
    {0x67, 8}, {0xCC, 9}, {0xCD, 9}, {0xD2, 9}, {0xD3, 9}, {0xD4, 9}, {0xD5, 9}, {0xD6, 9}, {0xD7, 9},
    {0xD8, 9}, {0xD9, 9}, {0xDA, 9}, {0xDB, 9}, {0x98, 9}, {0x99, 9}, {0x9A, 9}, {0x18, 6}, {0x9B, 9},
}};
constexpr std::array<Code, 64> kBlackTerm = {{
    {0x37, 10}, {0x02, 3},  {0x03, 2},  {0x02, 2},  {0x03, 3},  {0x03, 4},  {0x02, 4},  {0x03, 5},
    {0x05, 6},  {0x04, 6},  {0x04, 7},  {0x05, 7},  {0x07, 7},  {0x04, 8},  {0x07, 8},  {0x18, 9},
    {0x17, 10}, {0x18, 10}, {0x08, 10}, {0x67, 11}, {0x68, 11}, {0x6C, 11}, {0x37, 11}, {0x28, 11},
    {0x17, 11}, {0x18, 11}, {0xCA, 12}, {0xCB, 12}, {0xCC, 12}, {0xCD, 12}, {0x68, 12}, {0x69, 12},
    {0x6A, 12}, {0x6B, 12}, {0xD2, 12}, {0xD3, 12}, {0xD4, 12}, {0xD5, 12}, {0xD6, 12}, {0xD7, 12},
    {0x6C, 12}, {0x6D, 12}, {0xDA, 12}, {0xDB, 12}, {0x54, 12}, {0x55, 12}, {0x56, 12}, {0x57, 12},
    {0x64, 12}, {0x65, 12}, {0x52, 12}, {0x53, 12}, {0x24, 12}, {0x37, 12}, {0x38, 12}, {0x27, 12},
    {0x28, 12}, {0x58, 12}, {0x59, 12}, {0x2B, 12}, {0x2C, 12}, {0x5A, 12}, {0x66, 12}, {0x67, 12},
}};
constexpr std::array<Code, 27> kBlackMakeup = {{
    {0x0F, 10}, {0xC8, 12}, {0xC9, 12}, {0x5B, 12}, {0x33, 12}, {0x34, 12}, {0x35, 12},
    {0x6C, 13}, {0x6D, 13}, {0x4A, 13}, {0x4B, 13}, {0x4C, 13}, {0x4D, 13}, {0x72, 13},
    {0x73, 13}, {0x74, 13}, {0x75, 13}, {0x76, 13}, {0x77, 13}, {0x52, 13}, {0x53, 13},
    {0x54, 13}, {0x55, 13}, {0x5A, 13}, {0x5B, 13}, {0x64, 13}, {0x65, 13},
}};
// Make-up codes for 1792 to 2560 in steps of 64, the same for both colours.
constexpr std::array<Code, 13> kWideMakeup = {{
    {0x08, 11}, {0x0C, 11}, {0x0D, 11}, {0x12, 12}, {0x13, 12}, {0x14, 12}, {0x15, 12},
    {0x16, 12}, {0x17, 12}, {0x1C, 12}, {0x1D, 12}, {0x1E, 12}, {0x1F, 12},
}};

// Mode codes.
constexpr Code kPass = {0x1, 4};
constexpr Code kHorizontal = {0x1, 3};
// Vertical codes for a1 - b1 = -3 .. 3.
constexpr std::array<Code, 7> kVertical = {{
    {0x02, 7}, {0x02, 6}, {0x02, 3}, {0x1, 1}, {0x03, 3}, {0x03, 6}, {0x03, 7},
}};
constexpr Code kEndOfLine = {0x001, 12};
constexpr Code kExtension = {0x01, 7};  // followed by 3 bits naming the extension
constexpr unsigned kUncompressedExtension = 7;

constexpr size_t kMaxCodeLength = 13;

uint8_t Reversed(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Pixels of a row in the coding's sense: true for black (a 0 bit).
class Row {
 public:
  Row(const uint8_t* bytes, size_t width) : bytes_(bytes), width_(width) {}
  bool black(size_t x) const { return !(bytes_[x >> 3] & (0x80 >> (x & 7))); }
  // The first position from `start` whose colour is not `black`, or the width.
  size_t findDiff(size_t start, bool isBlack) const {
    size_t x = start;
    while (x < width_ && black(x) == isBlack) ++x;
    return x;
  }

 private:
  const uint8_t* bytes_;
  size_t width_;
};

class BitWriter {
 public:
  void put(Code c) {
    for (int i = c.length - 1; i >= 0; --i) {
      acc_ = static_cast<uint8_t>(acc_ << 1 | ((c.bits >> i) & 1));
      if (++used_ == 8) {
        out_.push_back(acc_);
        acc_ = 0;
        used_ = 0;
      }
    }
  }
  void putRun(size_t run, bool black) {
    const auto& term = black ? kBlackTerm : kWhiteTerm;
    const auto& makeup = black ? kBlackMakeup : kWhiteMakeup;
    while (run > 2623) {
      put(kWideMakeup.back());
      run -= 2560;
    }
    if (run >= 64) {
      const size_t steps = run / 64;  // 1 .. 40
      put(steps <= 27 ? makeup[steps - 1] : kWideMakeup[steps - 28]);
      run -= steps * 64;
    }
    put(term[run]);
  }
  Bytes finish() {
    if (used_ > 0) out_.push_back(static_cast<uint8_t>(acc_ << (8 - used_)));
    used_ = 0;
    return std::move(out_);
  }

 private:
  Bytes out_;
  uint8_t acc_ = 0;
  int used_ = 0;
};

class BitReader {
 public:
  BitReader(const uint8_t* p, size_t n) : p_(p), bits_(n * 8) {}
  // The next bit, or -1 past the end.
  int bit() {
    if (at_ >= bits_) return -1;
    const int b = (p_[at_ >> 3] >> (7 - (at_ & 7))) & 1;
    ++at_;
    return b;
  }

 private:
  const uint8_t* p_;
  size_t bits_;
  size_t at_ = 0;
};

// Code lookup by (length, bits): index (1 << length) | bits.
constexpr size_t kLookupSize = size_t{1} << (kMaxCodeLength + 1);
constexpr int16_t kNoCode = -1;

struct RunLookup {
  std::vector<int16_t> white, black;
  RunLookup() : white(kLookupSize, kNoCode), black(kLookupSize, kNoCode) {
    auto add = [](std::vector<int16_t>& t, Code c, int run) { t[(size_t{1} << c.length) | c.bits] = int16_t(run); };
    for (int i = 0; i < 64; ++i) {
      add(white, kWhiteTerm[i], i);
      add(black, kBlackTerm[i], i);
    }
    for (int i = 0; i < 27; ++i) {
      add(white, kWhiteMakeup[i], 64 * (i + 1));
      add(black, kBlackMakeup[i], 64 * (i + 1));
    }
    for (int i = 0; i < 13; ++i) {
      add(white, kWideMakeup[i], 1792 + 64 * i);
      add(black, kWideMakeup[i], 1792 + 64 * i);
    }
  }
};

const RunLookup& Runs() {
  static const RunLookup lookup;
  return lookup;
}

// Reads one run of the colour: make-up codes summed up to the terminating
// code. -1 on a code that is none of the colour's.
long ReadRun(BitReader& in, bool black) {
  const auto& table = black ? Runs().black : Runs().white;
  long total = 0;
  for (;;) {
    uint32_t bits = 0;
    int16_t run = kNoCode;
    for (size_t length = 1; length <= kMaxCodeLength; ++length) {
      const int b = in.bit();
      if (b < 0) return -1;
      bits = bits << 1 | static_cast<uint32_t>(b);
      run = table[(size_t{1} << length) | bits];
      if (run != kNoCode) break;
    }
    if (run == kNoCode) return -1;
    total += run;
    if (run < 64) return total;
  }
}

enum class Mode { Pass, Horizontal, Vertical, Uncompressed, Bad };

// Reads one mode code; a vertical code sets *offset to a1 - b1.
Mode ReadMode(BitReader& in, int* offset) {
  uint32_t bits = 0;
  for (size_t length = 1; length <= 7; ++length) {
    const int b = in.bit();
    if (b < 0) return Mode::Bad;
    bits = bits << 1 | static_cast<uint32_t>(b);
    for (int d = 0; d < 7; ++d) {
      if (kVertical[d].length == length && kVertical[d].bits == bits) {
        *offset = d - 3;
        return Mode::Vertical;
      }
    }
    if (length == kPass.length && bits == kPass.bits) return Mode::Pass;
    if (length == kHorizontal.length && bits == kHorizontal.bits) return Mode::Horizontal;
    if (length == kExtension.length && bits == kExtension.bits) {
      unsigned which = 0;
      for (int i = 0; i < 3; ++i) {
        const int e = in.bit();
        if (e < 0) return Mode::Bad;
        which = which << 1 | static_cast<unsigned>(e);
      }
      return which == kUncompressedExtension ? Mode::Uncompressed : Mode::Bad;
    }
  }
  // Seven 0 bits: the start of an end-of-line, which has no place inside
  // the rows asked for.
  return Mode::Bad;
}

// Sets pixels [from, to) of the row white (1 bits).
void FillWhite(uint8_t* row, size_t from, size_t to) {
  for (size_t x = from; x < to; ++x) row[x >> 3] = static_cast<uint8_t>(row[x >> 3] | (0x80 >> (x & 7)));
}

}  // namespace

Bytes FaxEncode(const uint8_t* image, size_t rowBytes, size_t rows, size_t width, bool lsbFirst) {
  if (rows == 0 || width == 0 || rowBytes == 0 || width > rowBytes * 8) return {};
  Bytes flipped;
  if (lsbFirst) {
    flipped.assign(image, image + rowBytes * rows);
    for (auto& b : flipped) b = Reversed(b);
    image = flipped.data();
  }
  const Bytes white(rowBytes, 0xFF);
  BitWriter out;
  const uint8_t* above = white.data();
  for (size_t y = 0; y < rows; ++y) {
    const uint8_t* bytes = image + y * rowBytes;
    const Row row(bytes, width), ref(above, width);
    size_t a0 = 0;
    size_t a1 = row.black(0) ? 0 : row.findDiff(0, false);
    size_t b1 = ref.black(0) ? 0 : ref.findDiff(0, false);
    for (;;) {
      const size_t b2 = b1 < width ? ref.findDiff(b1, ref.black(b1)) : width;
      if (b2 < a1) {
        out.put(kPass);
        a0 = b2;
      } else {
        const long d = static_cast<long>(a1) - static_cast<long>(b1);
        if (d < -3 || d > 3) {
          const size_t a2 = a1 < width ? row.findDiff(a1, row.black(a1)) : width;
          out.put(kHorizontal);
          const bool firstBlack = !(a0 + a1 == 0 || !row.black(a0));
          out.putRun(a1 - a0, firstBlack);
          out.putRun(a2 - a1, !firstBlack);
          a0 = a2;
        } else {
          out.put(kVertical[static_cast<size_t>(d + 3)]);
          a0 = a1;
        }
      }
      if (a0 >= width) break;
      const bool colour = row.black(a0);
      a1 = row.findDiff(a0, colour);
      b1 = ref.findDiff(a0, !colour);
      b1 = ref.findDiff(b1, colour);
    }
    above = bytes;
  }
  out.put(kEndOfLine);
  out.put(kEndOfLine);
  return out.finish();
}

bool FaxDecode(const uint8_t* code, size_t codeBytes, size_t rowBytes, size_t rows, size_t width, bool lsbFirst,
               Bytes* image) {
  if (width > rowBytes * 8) return false;
  image->assign(rowBytes * rows, 0);
  if (rows == 0 || width == 0) return true;
  BitReader in(code, codeBytes);
  Bytes ref(rowBytes, 0xFF);
  const long w = static_cast<long>(width);
  for (size_t y = 0; y < rows; ++y) {
    uint8_t* row = image->data() + y * rowBytes;
    const Row above(ref.data(), width);
    long a0 = -1;  // before the first pixel
    bool black = false;
    // Pixel of the reference line, the one before the first being white.
    auto refBlack = [&](long x) { return x >= 0 && above.black(static_cast<size_t>(x)); };
    while (a0 < w) {
      // b1: the first change on the reference line right of a0 to the
      // colour opposite the current one; b2 the change after it.
      long b1 = a0 + 1;
      while (b1 < w && !(refBlack(b1) != black && refBlack(b1 - 1) == black)) ++b1;
      long b2 = b1;
      if (b2 < w) b2 = static_cast<long>(above.findDiff(static_cast<size_t>(b1), refBlack(b1)));
      const long start = std::max(a0, 0L);
      int offset = 0;
      switch (ReadMode(in, &offset)) {
        case Mode::Pass:
          if (!black) FillWhite(row, static_cast<size_t>(start), static_cast<size_t>(b2));
          a0 = b2;
          break;
        case Mode::Horizontal: {
          const long first = ReadRun(in, black);
          if (first < 0) return false;
          const long second = ReadRun(in, !black);
          if (second < 0) return false;
          const long mid = start + first, end = mid + second;
          if (end > w) return false;
          if (!black)
            FillWhite(row, static_cast<size_t>(start), static_cast<size_t>(mid));
          else
            FillWhite(row, static_cast<size_t>(mid), static_cast<size_t>(end));
          a0 = end;
          break;
        }
        case Mode::Vertical: {
          const long a1 = b1 + offset;
          if (a1 < start || a1 > w) return false;
          if (!black) FillWhite(row, static_cast<size_t>(start), static_cast<size_t>(a1));
          a0 = a1;
          black = !black;
          break;
        }
        case Mode::Uncompressed: {
          // Literal pixels (a 1 bit black here) until an exit code, which
          // gives the colour that follows.
          long x = start;
          for (;;) {
            int zeros = 0;
            int b;
            while ((b = in.bit()) == 0) {
              if (++zeros > 10) return false;
            }
            if (b < 0) return false;
            if (zeros <= 4) {  // `zeros` white pixels, then one black
              if (x + zeros + 1 > w) return false;
              FillWhite(row, static_cast<size_t>(x), static_cast<size_t>(x + zeros));
              x += zeros + 1;
            } else if (zeros == 5) {  // five white pixels
              if (x + 5 > w) return false;
              FillWhite(row, static_cast<size_t>(x), static_cast<size_t>(x + 5));
              x += 5;
            } else {  // exit: zeros - 6 white pixels, then the colour bit
              const int whites = zeros - 6;
              if (x + whites > w) return false;
              FillWhite(row, static_cast<size_t>(x), static_cast<size_t>(x + whites));
              x += whites;
              const int t = in.bit();
              if (t < 0) return false;
              black = t == 1;
              break;
            }
          }
          a0 = x;
          break;
        }
        case Mode::Bad:
          return false;
      }
    }
    std::copy(row, row + rowBytes, ref.begin());
  }
  if (lsbFirst)
    for (auto& b : *image) b = Reversed(b);
  return true;
}

}  // namespace lbxproxy
