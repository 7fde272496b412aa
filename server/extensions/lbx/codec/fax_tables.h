// The Group 4 code tables, and the decoder's look-up tables made from them
// when the program is compiled.
//
// Codes are written here as their bits (most significant first) and their
// length, exactly as the facsimile standard lists them; the decoder's tables
// index the next 12 or 13 bits of input and give the code found there. A code
// that is a prefix of another would make two entries claim one slot: building
// the tables then stops the compilation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace lbxfax {

// One code: its length in bits, its bits, and the run length it stands for.
struct RunCode {
  uint8_t length;
  uint16_t bits;
  uint16_t run;
};

// Runs of 0 to 63 pixels end a run; make-up codes (64 to 1728 by 64, per
// colour) come before them for longer runs.
inline constexpr RunCode kWhiteTerminating[64] = {
    {8, 0b00110101, 0},  {6, 0b000111, 1},    {4, 0b0111, 2},      {4, 0b1000, 3},      {4, 0b1011, 4},
    {4, 0b1100, 5},      {4, 0b1110, 6},      {4, 0b1111, 7},      {5, 0b10011, 8},     {5, 0b10100, 9},
    {5, 0b00111, 10},    {5, 0b01000, 11},    {6, 0b001000, 12},   {6, 0b000011, 13},   {6, 0b110100, 14},
    {6, 0b110101, 15},   {6, 0b101010, 16},   {6, 0b101011, 17},   {7, 0b0100111, 18},  {7, 0b0001100, 19},
    {7, 0b0001000, 20},  {7, 0b0010111, 21},  {7, 0b0000011, 22},  {7, 0b0000100, 23},  {7, 0b0101000, 24},
    {7, 0b0101011, 25},  {7, 0b0010011, 26},  {7, 0b0100100, 27},  {7, 0b0011000, 28},  {8, 0b00000010, 29},
    {8, 0b00000011, 30}, {8, 0b00011010, 31}, {8, 0b00011011, 32}, {8, 0b00010010, 33}, {8, 0b00010011, 34},
    {8, 0b00010100, 35}, {8, 0b00010101, 36}, {8, 0b00010110, 37}, {8, 0b00010111, 38}, {8, 0b00101000, 39},
    {8, 0b00101001, 40}, {8, 0b00101010, 41}, {8, 0b00101011, 42}, {8, 0b00101100, 43}, {8, 0b00101101, 44},
    {8, 0b00000100, 45}, {8, 0b00000101, 46}, {8, 0b00001010, 47}, {8, 0b00001011, 48}, {8, 0b01010010, 49},
    {8, 0b01010011, 50}, {8, 0b01010100, 51}, {8, 0b01010101, 52}, {8, 0b00100100, 53}, {8, 0b00100101, 54},
    {8, 0b01011000, 55}, {8, 0b01011001, 56}, {8, 0b01011010, 57}, {8, 0b01011011, 58}, {8, 0b01001010, 59},
    {8, 0b01001011, 60}, {8, 0b00110010, 61}, {8, 0b00110011, 62}, {8, 0b00110100, 63},
};

inline constexpr RunCode kWhiteMakeUp[27] = {
    {5, 0b11011, 64},       {5, 0b10010, 128},      {6, 0b010111, 192},     {7, 0b0110111, 256},
    {8, 0b00110110, 320},   {8, 0b00110111, 384},   {8, 0b01100100, 448},   {8, 0b01100101, 512},
    {8, 0b01101000, 576},   {8, 0b01100111, 640},   {9, 0b011001100, 704},  {9, 0b011001101, 768},
    {9, 0b011010010, 832},  {9, 0b011010011, 896},  {9, 0b011010100, 960},  {9, 0b011010101, 1024},
    {9, 0b011010110, 1088}, {9, 0b011010111, 1152}, {9, 0b011011000, 1216}, {9, 0b011011001, 1280},
    {9, 0b011011010, 1344}, {9, 0b011011011, 1408}, {9, 0b010011000, 1472}, {9, 0b010011001, 1536},
    {9, 0b010011010, 1600}, {6, 0b011000, 1664},    {9, 0b010011011, 1728},
};

inline constexpr RunCode kBlackTerminating[64] = {
    {10, 0b0000110111, 0},    {3, 0b010, 1},            {2, 0b11, 2},             {2, 0b10, 3},
    {3, 0b011, 4},            {4, 0b0011, 5},           {4, 0b0010, 6},           {5, 0b00011, 7},
    {6, 0b000101, 8},         {6, 0b000100, 9},         {7, 0b0000100, 10},       {7, 0b0000101, 11},
    {7, 0b0000111, 12},       {8, 0b00000100, 13},      {8, 0b00000111, 14},      {9, 0b000011000, 15},
    {10, 0b0000010111, 16},   {10, 0b0000011000, 17},   {10, 0b0000001000, 18},   {11, 0b00001100111, 19},
    {11, 0b00001101000, 20},  {11, 0b00001101100, 21},  {11, 0b00000110111, 22},  {11, 0b00000101000, 23},
    {11, 0b00000010111, 24},  {11, 0b00000011000, 25},  {12, 0b000011001010, 26}, {12, 0b000011001011, 27},
    {12, 0b000011001100, 28}, {12, 0b000011001101, 29}, {12, 0b000001101000, 30}, {12, 0b000001101001, 31},
    {12, 0b000001101010, 32}, {12, 0b000001101011, 33}, {12, 0b000011010010, 34}, {12, 0b000011010011, 35},
    {12, 0b000011010100, 36}, {12, 0b000011010101, 37}, {12, 0b000011010110, 38}, {12, 0b000011010111, 39},
    {12, 0b000001101100, 40}, {12, 0b000001101101, 41}, {12, 0b000011011010, 42}, {12, 0b000011011011, 43},
    {12, 0b000001010100, 44}, {12, 0b000001010101, 45}, {12, 0b000001010110, 46}, {12, 0b000001010111, 47},
    {12, 0b000001100100, 48}, {12, 0b000001100101, 49}, {12, 0b000001010010, 50}, {12, 0b000001010011, 51},
    {12, 0b000000100100, 52}, {12, 0b000000110111, 53}, {12, 0b000000111000, 54}, {12, 0b000000100111, 55},
    {12, 0b000000101000, 56}, {12, 0b000001011000, 57}, {12, 0b000001011001, 58}, {12, 0b000000101011, 59},
    {12, 0b000000101100, 60}, {12, 0b000001011010, 61}, {12, 0b000001100110, 62}, {12, 0b000001100111, 63},
};

inline constexpr RunCode kBlackMakeUp[27] = {
    {10, 0b0000001111, 64},      {12, 0b000011001000, 128},   {12, 0b000011001001, 192},
    {12, 0b000001011011, 256},   {12, 0b000000110011, 320},   {12, 0b000000110100, 384},
    {12, 0b000000110101, 448},   {13, 0b0000001101100, 512},  {13, 0b0000001101101, 576},
    {13, 0b0000001001010, 640},  {13, 0b0000001001011, 704},  {13, 0b0000001001100, 768},
    {13, 0b0000001001101, 832},  {13, 0b0000001110010, 896},  {13, 0b0000001110011, 960},
    {13, 0b0000001110100, 1024}, {13, 0b0000001110101, 1088}, {13, 0b0000001110110, 1152},
    {13, 0b0000001110111, 1216}, {13, 0b0000001010010, 1280}, {13, 0b0000001010011, 1344},
    {13, 0b0000001010100, 1408}, {13, 0b0000001010101, 1472}, {13, 0b0000001011010, 1536},
    {13, 0b0000001011011, 1600}, {13, 0b0000001100100, 1664}, {13, 0b0000001100101, 1728},
};

// Make-up codes of 1792 to 2560, the same for both colours.
inline constexpr RunCode kExtendedMakeUp[13] = {
    {11, 0b00000001000, 1792},  {11, 0b00000001100, 1856},  {11, 0b00000001101, 1920},
    {12, 0b000000010010, 1984}, {12, 0b000000010011, 2048}, {12, 0b000000010100, 2112},
    {12, 0b000000010101, 2176}, {12, 0b000000010110, 2240}, {12, 0b000000010111, 2304},
    {12, 0b000000011100, 2368}, {12, 0b000000011101, 2432}, {12, 0b000000011110, 2496},
    {12, 0b000000011111, 2560},
};

inline constexpr uint32_t kMaxMakeUp = 2560;

// The two-dimensional mode codes. Vertical modes are kVertical + (a1 - b1),
// so kVertical - 3 (VL3) to kVertical + 3 (VR3).
enum Mode : uint8_t {
  kInvalid = 0,
  kPass,
  kHorizontal,
  kVertical = 6,  // VL3..VR3 = 3..9
  kUncompressed = 10,
  kEndOfLine,
};

struct ModeCode {
  uint8_t length;
  uint16_t bits;
  Mode mode;
};

inline constexpr ModeCode kPassCode = {4, 0b0001, kPass};
inline constexpr ModeCode kHorizontalCode = {3, 0b001, kHorizontal};
// Indexed by a1 - b1 + 3.
inline constexpr ModeCode kVerticalCodes[7] = {
    {7, 0b0000010, Mode(kVertical - 3)}, {6, 0b000010, Mode(kVertical - 2)}, {3, 0b010, Mode(kVertical - 1)},
    {1, 0b1, kVertical},
    {3, 0b011, Mode(kVertical + 1)},     {6, 0b000011, Mode(kVertical + 2)}, {7, 0b0000011, Mode(kVertical + 3)},
};
// The extension code that switches to uncompressed mode (0000001 + 111).
inline constexpr ModeCode kUncompressedCode = {10, 0b0000001111, kUncompressed};
// End of line; two of them end the image.
inline constexpr ModeCode kEndOfLineCode = {12, 0b000000000001, kEndOfLine};

// Uncompressed mode: a code of z 0 bits then a 1 bit stands for z white
// pixels then a black one (z = 0 to 4), for five white pixels (z = 5), or
// (z = 6 to 10) for z - 6 white pixels and the end of uncompressed mode, the
// next bit giving the colour that follows (0 white, 1 black).
inline constexpr int kUncompressedFiveWhite = 5;
inline constexpr int kUncompressedExit = 6;
inline constexpr int kUncompressedLongest = 10;

// ---- The decoder's look-up tables -------------------------------------

// One slot: the length of the code that the indexed bits start with (0:
// none), and its run length or mode.
struct DecodeSlot {
  uint8_t length;
  uint16_t value;
};

template <int Bits>
using DecodeTable = std::array<DecodeSlot, size_t{1} << Bits>;

// Not constexpr: reaching it while the tables are built at compile time
// stops the compilation.
inline void TwoCodesShareAPrefix() {}

template <int Bits>
constexpr void Place(DecodeTable<Bits>& table, uint8_t length, uint16_t bits, uint16_t value) {
  const size_t first = size_t{bits} << (Bits - length);
  const size_t count = size_t{1} << (Bits - length);
  for (size_t i = first; i < first + count; i++) {
    if (table[i].length != 0) TwoCodesShareAPrefix();
    table[i] = {length, value};
  }
}

template <int Bits, size_t N>
constexpr void PlaceRuns(DecodeTable<Bits>& table, const RunCode (&codes)[N]) {
  for (const RunCode& c : codes) Place<Bits>(table, c.length, c.bits, c.run);
}

// Runs of one colour: its own terminating and make-up codes and the shared
// extended make-up codes. The end-of-line code is not among them: met
// inside a run it is corrupt code.
template <int Bits, size_t T, size_t M>
constexpr DecodeTable<Bits> MakeRunTable(const RunCode (&terminating)[T], const RunCode (&makeUp)[M]) {
  DecodeTable<Bits> table{};
  PlaceRuns<Bits>(table, terminating);
  PlaceRuns<Bits>(table, makeUp);
  PlaceRuns<Bits>(table, kExtendedMakeUp);
  return table;
}

inline constexpr int kWhiteBits = 12;  // the longest white code (extended make-up)
inline constexpr int kBlackBits = 13;  // the longest black code (make-up 512 and up)
inline constexpr int kModeBits = 12;   // the end-of-line code

inline constexpr DecodeTable<kWhiteBits> kWhiteDecode = MakeRunTable<kWhiteBits>(kWhiteTerminating, kWhiteMakeUp);
inline constexpr DecodeTable<kBlackBits> kBlackDecode = MakeRunTable<kBlackBits>(kBlackTerminating, kBlackMakeUp);

constexpr DecodeTable<kModeBits> MakeModeTable() {
  DecodeTable<kModeBits> table{};
  for (const ModeCode& c : {kPassCode, kHorizontalCode, kUncompressedCode, kEndOfLineCode})
    Place<kModeBits>(table, c.length, c.bits, c.mode);
  for (const ModeCode& c : kVerticalCodes) Place<kModeBits>(table, c.length, c.bits, c.mode);
  return table;
}

inline constexpr DecodeTable<kModeBits> kModeDecode = MakeModeTable();

}  // namespace lbxfax
