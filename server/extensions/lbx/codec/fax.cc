// The Group 4 bitmap codec: the encoder's mode choice and run codes, the
// decoder's state machine over the look-up tables, and the row scans both
// share.
//
// Both directions code a row against the row above it. The encoder reads
// that row from its input and the decoder from its own output, so neither
// keeps a reference line of its own; only reversed input needs copies.
#include "extensions/lbx/codec/fax.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "extensions/lbx/codec/fax_tables.h"

namespace {

using namespace lbxfax;

constexpr std::array<uint8_t, 256> MakeReversedBytes() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; i++) {
    int r = 0;
    for (int b = 0; b < 8; b++)
      if (i & (1 << b)) r |= 0x80 >> b;
    table[i] = static_cast<uint8_t>(r);
  }
  return table;
}

constexpr std::array<uint8_t, 256> kReversedBytes = MakeReversedBytes();

uint64_t LoadBigEndian64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// The scan of LbxImageFindDiff past the byte it starts in: the row XORed
// with the colour's bits (`flip`) searched for its first 1 bit, by words
// while whole words lie before the end.
[[gnu::noinline]] uint32_t FindDiffFrom(const uint8_t* row, uint32_t i, uint32_t end, uint8_t flip) {
  uint32_t x = i * 8;
  for (;;) {
    while (x < end && end - x >= 64) {
      const uint64_t word = LoadBigEndian64(row + i) ^ (flip ? ~uint64_t{0} : 0);
      if (word != 0) return x + static_cast<uint32_t>(std::countl_zero(word));
      i += 8;
      x += 64;
    }
    if (x >= end) return end;
    const uint8_t bits = static_cast<uint8_t>(row[i] ^ flip);
    if (bits != 0) {
      const uint32_t found = x + static_cast<uint32_t>(std::countl_zero(bits));
      return found < end ? found : end;
    }
    i++;
    x += 8;
  }
}

// LbxImageFindDiff, its common case (the change within the first byte) for
// inlining.
inline uint32_t FindDiff(const uint8_t* row, uint32_t start, uint32_t end, bool white) {
  if (start >= end) return end;
  if (!row) return white ? end : start;
  const uint8_t flip = white ? 0xFF : 0x00;
  const uint32_t i = start >> 3;
  const uint8_t bits = static_cast<uint8_t>((row[i] ^ flip) & (0xFF >> (start & 7)));
  if (bits == 0) return FindDiffFrom(row, i + 1, end, flip);
  const uint32_t found = i * 8 + static_cast<uint32_t>(std::countl_zero(bits));
  return found < end ? found : end;
}

// Sets `count` pixels from `start` to white (1 bits).
void fillspan(uint8_t* row, uint32_t start, uint32_t count) {
  if (count == 0) return;
  uint32_t end = start + count;
  uint32_t first = start >> 3, last = (end - 1) >> 3;
  uint8_t head = static_cast<uint8_t>(0xFF >> (start & 7));
  uint8_t tail = static_cast<uint8_t>(0xFF << (7 - ((end - 1) & 7)));
  if (first == last) {
    row[first] |= head & tail;
    return;
  }
  row[first] |= head;
  if (last > first + 1) std::memset(row + first + 1, 0xFF, last - first - 1);
  row[last] |= tail;
}

// The changing elements of the reference line as both directions see them,
// for a coding position a0 of the given colour (a0 < 0: before the first
// pixel, where the colour is white).
//  b1: the first pixel after a0 whose colour is the opposite of a0's and
//      whose left neighbour has a0's colour (the imaginary pixel before the
//      row is white);
//  b2: the next change after b1.
uint32_t FindB1(const uint8_t* ref, int64_t a0, bool white, uint32_t width) {
  if (a0 < 0) return FindDiff(ref, 0, width, true);
  // The first pixel at or after a0 of a0's colour, then the first after it
  // that is not.
  const uint32_t p = FindDiff(ref, static_cast<uint32_t>(a0), width, !white);
  return p < width ? FindDiff(ref, p, width, white) : width;
}

uint32_t FindB2(const uint8_t* ref, uint32_t b1, bool white, uint32_t width) {
  return b1 < width ? FindDiff(ref, b1, width, !white) : width;
}

// ---- Encoder ------------------------------------------------------------

// Writes codes most significant bit first into at most `limit` bytes.
class BitWriter {
 public:
  BitWriter(uint8_t* out, size_t limit) : out_(out), limit_(limit) {}

  // False when the output is full.
  bool putbits(uint32_t bits, int length) {
    acc_ = (acc_ << length) | bits;
    pending_ += length;
    while (pending_ >= 8) {
      if (written_ >= limit_) return false;
      pending_ -= 8;
      out_[written_++] = static_cast<uint8_t>(acc_ >> pending_);
    }
    return true;
  }
  bool putbits(const RunCode& c) { return putbits(c.bits, c.length); }
  bool putbits(const ModeCode& c) { return putbits(c.bits, c.length); }

  // Pads the last partial byte with 0 bits.
  bool Finish() {
    if (pending_ == 0) return true;
    if (written_ >= limit_) return false;
    out_[written_++] = static_cast<uint8_t>(acc_ << (8 - pending_));
    pending_ = 0;
    return true;
  }

  size_t written() const { return written_; }

 private:
  uint8_t* out_;
  size_t limit_;
  size_t written_ = 0;
  uint64_t acc_ = 0;  // only the low `pending_` bits are still to be written
  int pending_ = 0;
};

// The run codes of one colour.
struct RunTable {
  const RunCode* terminating;  // 0 to 63
  const RunCode* makeUp;       // 64 to 1728
};
constexpr RunTable kWhiteRuns = {kWhiteTerminating, kWhiteMakeUp};
constexpr RunTable kBlackRuns = {kBlackTerminating, kBlackMakeUp};

// A run as make-up codes of 2560 while more than 2623 remain, one make-up
// code for the largest multiple of 64 it then holds, and a terminating code.
bool putspan(BitWriter& w, uint32_t run, const RunTable& table) {
  while (run > kMaxMakeUp + 63) {
    if (!w.putbits(kExtendedMakeUp[(kMaxMakeUp - 1792) / 64])) return false;
    run -= kMaxMakeUp;
  }
  if (run >= 64) {
    const uint32_t m = run & ~63u;
    if (!w.putbits(m <= 1728 ? table.makeUp[m / 64 - 1] : kExtendedMakeUp[(m - 1792) / 64])) return false;
    run -= m;
  }
  return w.putbits(table.terminating[run]);
}

bool EncodeRow(BitWriter& w, const uint8_t* row, const uint8_t* ref, uint32_t width) {
  uint32_t a0 = 0;
  bool white = true;  // the colour at a0; the row starts after a white pixel
  uint32_t a1 = FindDiff(row, 0, width, true);
  uint32_t b1 = FindB1(ref, -1, true, width);
  for (;;) {
    const uint32_t b2 = FindB2(ref, b1, white, width);
    if (b2 < a1) {
      if (!w.putbits(kPassCode)) return false;
      a0 = b2;
    } else if (int64_t d = int64_t{a1} - b1; d < -3 || d > 3) {
      const uint32_t a2 = a1 < width ? FindDiff(row, a1, width, !white) : width;
      const RunTable& first = white ? kWhiteRuns : kBlackRuns;
      const RunTable& second = white ? kBlackRuns : kWhiteRuns;
      if (!w.putbits(kHorizontalCode) || !putspan(w, a1 - a0, first) || !putspan(w, a2 - a1, second)) return false;
      a0 = a2;
    } else {
      if (!w.putbits(kVerticalCodes[d + 3])) return false;
      a0 = a1;
      white = !white;
    }
    if (a0 >= width) return true;
    a1 = FindDiff(row, a0, width, white);
    b1 = FindB1(ref, a0, white, width);
  }
}

// Two rows of working memory holding reversed input rows.
struct ReversedRows {
  uint8_t* memory = nullptr;
  ~ReversedRows() { std::free(memory); }
};

// ---- Decoder ------------------------------------------------------------

// Reads code most significant bit first. Past the end of the input it sees
// 0 bits, and Consume reports whether the bits taken were all real.
class BitReader {
 public:
  BitReader(const uint8_t* in, size_t size) : in_(in), size_(size) {}

  // The next `n` bits (n <= 32).
  uint32_t Peek(int n) {
    if (bits_ < n) Refill();
    return static_cast<uint32_t>(acc_ >> (64 - n));
  }

  bool Consume(int n) {
    if (bits_ < n) Refill();
    if (real_ < n) return false;
    acc_ <<= n;
    bits_ -= n;
    real_ -= n;
    return true;
  }

 private:
  void Refill() {
    while (bits_ <= 56) {
      uint64_t byte = 0;
      if (at_ < size_) {
        byte = in_[at_++];
        real_ += 8;
      }
      acc_ |= byte << (56 - bits_);
      bits_ += 8;
    }
  }

  const uint8_t* in_;
  size_t size_;
  size_t at_ = 0;
  uint64_t acc_ = 0;  // the next bits, most significant first
  int bits_ = 0;      // bits held in acc_
  int real_ = 0;      // of which from the input (the rest are padding)
};

// One run of the colour: make-up codes summed up to a terminating code.
// Fails on corrupt code and on a run longer than `room`.
bool ReadRun(BitReader& r, bool white, uint32_t room, uint32_t* run) {
  uint64_t total = 0;
  for (;;) {
    const DecodeSlot slot = white ? kWhiteDecode[r.Peek(kWhiteBits)] : kBlackDecode[r.Peek(kBlackBits)];
    if (slot.length == 0 || !r.Consume(slot.length)) return false;
    total += slot.value;
    if (total > room) return false;
    if (slot.value < 64) {
      *run = static_cast<uint32_t>(total);
      return true;
    }
  }
}

// Uncompressed mode from pixel `*a0` until its exit code; leaves the
// position and the colour that follows.
bool ReadUncompressed(BitReader& r, uint8_t* row, uint32_t width, uint32_t* a0, bool* white) {
  uint32_t x = *a0;
  for (;;) {
    // The code's 0 bits, then its 1 bit.
    const uint32_t peek = r.Peek(kUncompressedLongest + 1);
    const int zeros = std::countl_zero(peek) - (32 - (kUncompressedLongest + 1));
    if (zeros > kUncompressedLongest || !r.Consume(zeros + 1)) return false;
    const uint32_t whites = zeros < kUncompressedExit ? zeros : zeros - kUncompressedExit;
    const uint32_t blacks = zeros < kUncompressedFiveWhite ? 1 : 0;
    if (whites + blacks > width - x) return false;
    fillspan(row, x, whites);
    x += whites + blacks;
    if (zeros >= kUncompressedExit) {
      const bool black = r.Peek(1);
      if (!r.Consume(1)) return false;
      *a0 = x;
      *white = !black;
      return true;
    }
  }
}

// Decodes one row into `row` (all black on entry) against `ref`.
bool DecodeRow(BitReader& r, uint8_t* row, const uint8_t* ref, uint32_t width) {
  int64_t a0 = -1;  // before the first pixel
  bool white = true;
  while (a0 < int64_t{width}) {
    const DecodeSlot slot = kModeDecode[r.Peek(kModeBits)];
    if (slot.length == 0 || !r.Consume(slot.length)) return false;
    const uint32_t from = a0 < 0 ? 0 : static_cast<uint32_t>(a0);
    switch (slot.value) {
      case kPass: {
        const uint32_t b2 = FindB2(ref, FindB1(ref, a0, white, width), white, width);
        if (white) fillspan(row, from, b2 - from);
        a0 = b2;
        break;
      }
      case kHorizontal: {
        uint32_t first, second;
        if (!ReadRun(r, white, width - from, &first) || !ReadRun(r, !white, width - from - first, &second))
          return false;
        fillspan(row, white ? from : from + first, white ? first : second);
        a0 = int64_t{from} + first + second;
        break;
      }
      case kUncompressed: {
        uint32_t x = from;
        if (!ReadUncompressed(r, row, width, &x, &white)) return false;
        a0 = x;
        break;
      }
      case kEndOfLine:
        return false;  // the image ends before its last row
      default: {       // vertical
        const int64_t a1 = int64_t{FindB1(ref, a0, white, width)} + (int{slot.value} - kVertical);
        if (a1 <= a0 || a1 > int64_t{width}) return false;
        if (white) fillspan(row, from, static_cast<uint32_t>(a1) - from);
        a0 = a1;
        white = !white;
        break;
      }
    }
  }
  return true;
}

// An end-of-line code (eleven 0 bits and a 1 bit), any more 0 bits before
// it counting as fill: coders that start the two closing codes on a byte
// boundary write some.
bool ReadEndOfLine(BitReader& r) {
  uint64_t zeros = 0;
  for (;;) {
    const uint32_t next = r.Peek(32);
    if (next != 0) {
      const int n = std::countl_zero(next);
      zeros += n;
      return r.Consume(n + 1) && zeros >= kEndOfLineCode.length - 1u;
    }
    if (!r.Consume(32)) return false;
    zeros += 32;
  }
}

// Rows of pixels that fit their bytes, and widths whose pixel positions
// (and a run's code past them) stay well inside 32 bits.
bool UsableRows(uint32_t width, uint32_t bytesPerRow) {
  return width > 0 && width <= kFaxMaxWidth && uint64_t{width} <= uint64_t{bytesPerRow} * 8;
}

}  // namespace

uint32_t LbxImageFindDiff(const uint8_t* row, uint32_t start, uint32_t end, bool white) {
  return FindDiff(row, start, end, white);
}

void LbxReverseBits(uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; i++) bytes[i] = kReversedBytes[bytes[i]];
}

int LbxImageEncodeFaxG42D(const uint8_t* in, uint8_t* out, size_t outSize, size_t inSize, uint32_t width,
                          uint32_t bytesPerRow, bool reverseBits, size_t* outLength) {
  if (!outLength || !UsableRows(width, bytesPerRow) || inSize % bytesPerRow != 0) return kFaxEncodeBadArguments;
  const size_t rows = inSize / bytesPerRow;
  ReversedRows reversed;
  if (reverseBits) {
    reversed.memory = static_cast<uint8_t*>(std::malloc(size_t{2} * bytesPerRow));
    if (!reversed.memory) return kFaxEncodeNoMemory;
  }
  // One byte of the output always stays free: a code as long as the buffer
  // does not fit.
  BitWriter w(out, outSize > 0 ? outSize - 1 : 0);
  const uint8_t* ref = nullptr;  // all white
  for (size_t y = 0; y < rows; y++) {
    const uint8_t* row = in + y * bytesPerRow;
    if (reverseBits) {
      uint8_t* copy = reversed.memory + (y & 1) * size_t{bytesPerRow};
      for (uint32_t i = 0; i < bytesPerRow; i++) copy[i] = kReversedBytes[row[i]];
      row = copy;
    }
    if (!EncodeRow(w, row, ref, width)) return kFaxEncodeDoesNotFit;
    ref = row;
  }
  if (!w.putbits(kEndOfLineCode) || !w.putbits(kEndOfLineCode) || !w.Finish()) return kFaxEncodeDoesNotFit;
  *outLength = w.written();
  return kFaxEncodeOk;
}

size_t LbxImageDecodeFaxG42D(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, uint32_t width,
                             uint32_t bytesPerRow, bool reverseBits) {
  if (outSize > 0) std::memset(out, 0, outSize);
  if (!UsableRows(width, bytesPerRow)) return 0;
  const size_t rows = outSize / bytesPerRow;
  if (rows == 0) return 0;
  BitReader r(in, inSize);
  const uint8_t* ref = nullptr;  // all white
  size_t done = 0;
  bool ok = true;
  for (; done < rows; done++) {
    uint8_t* row = out + done * bytesPerRow;
    if (!DecodeRow(r, row, ref, width)) {
      ok = false;
      break;
    }
    ref = row;
  }
  ok = ok && ReadEndOfLine(r) && ReadEndOfLine(r);
  if (reverseBits) LbxReverseBits(out, rows * bytesPerRow);
  return ok ? rows * bytesPerRow : 0;
}
