#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "os/os.h"
#include "dix/dixutils.h"

namespace {

// The folding, written out plainly: A-Z and the Latin-1 capitals 192-222
// except the multiplication sign 215.
unsigned char ReferenceLower(unsigned c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  if (c >= 192 && c <= 222 && c != 215) return static_cast<unsigned char>(c + 32);
  return static_cast<unsigned char>(c);
}

const unsigned char* U(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

TEST(CopyISOLatin1Lowered, FoldsEveryByteAsTheReference) {
  unsigned char all[256], out[257];
  for (int i = 0; i < 256; i++) all[i] = static_cast<unsigned char>(i);
  std::memset(out, 0xAA, sizeof out);
  CopyISOLatin1Lowered(out, all, 256);
  for (int i = 0; i < 256; i++) EXPECT_EQ(out[i], ReferenceLower(i)) << "byte " << i;
  EXPECT_EQ(out[256], 0);
}

TEST(CopyISOLatin1Lowered, EdgesOfTheCapitalRange) {
  struct Case {
    unsigned char in, out;
  } cases[] = {
      {'@', '@'}, {'A', 'a'}, {'Z', 'z'}, {'[', '['}, {'a', 'a'},
      {191, 191}, {192, 224}, {214, 246}, {215, 215}, {216, 248}, {222, 254}, {223, 223}, {224, 224}, {255, 255},
  };
  for (const Case& c : cases) {
    unsigned char out[2] = {0xAA, 0xAA};
    CopyISOLatin1Lowered(out, &c.in, 1);
    EXPECT_EQ(out[0], c.out) << "byte " << int(c.in);
    EXPECT_EQ(out[1], 0);
  }
}

TEST(CopyISOLatin1Lowered, CopiesExactlyLengthBytesAndTerminates) {
  unsigned char out[8];
  std::memset(out, 'x', sizeof out);
  CopyISOLatin1Lowered(out, U("ABCDEF"), 3);
  EXPECT_STREQ(reinterpret_cast<char*>(out), "abc");
  EXPECT_EQ(out[4], 'x');
  CopyISOLatin1Lowered(out, U("ABC"), 0);
  EXPECT_EQ(out[0], 0);
}

TEST(CompareISOLatin1Lowered, Table) {
  struct Case {
    const char* a;
    int alen;
    const char* b;
    int blen;
    int sign;
  } cases[] = {
      {"abc", 3, "abc", 3, 0},
      {"ABC", 3, "abc", 3, 0},
      {"\xC0\xDE", 2, "\xE0\xFE", 2, 0},  // Latin-1 capitals fold
      {"\xD7", 1, "\xF7", 1, -1},          // 215 and 247 are different letters
      {"\xDF", 1, "\xFF", 1, -1},          // 223 has no capital
      {"abc", 3, "abd", 3, -1},
      {"abd", 3, "abc", 3, 1},
      {"ab", 2, "abc", 3, -1},             // an ended string reads as zero
      {"abc", 3, "ab", 2, 1},
      {"abcdef", 3, "ABCxyz", 3, 0},       // only the given lengths count
      {"abc", -1, "ABC", 3, 0},            // negative: ends at the zero byte
      {"abc", 3, "ABC", -1, 0},
      {"abc", -1, "abcd", -1, -1},
      {"", 0, "", 0, 0},
      {"", -1, "a", 1, -1},
      {"a\0b", 3, "a\0c", 3, 0},           // the zero byte of a ends the comparison
  };
  for (const Case& c : cases) {
    int r = CompareISOLatin1Lowered(U(c.a), c.alen, U(c.b), c.blen);
    int sign = (r > 0) - (r < 0);
    EXPECT_EQ(sign, c.sign) << '"' << c.a << "\"/" << c.alen << " vs \"" << c.b << "\"/" << c.blen;
  }
}

TEST(CompareISOLatin1Lowered, ResultIsTheDifferenceOfFoldedBytes) {
  EXPECT_EQ(CompareISOLatin1Lowered(U("Ab"), 2, U("aD"), 2), 'b' - 'd');
  EXPECT_EQ(CompareISOLatin1Lowered(U("ab"), 2, U("abZ"), 3), 0 - 'z');
  EXPECT_EQ(CompareISOLatin1Lowered(U("abc"), 3, U("ab"), 2), 'c');
}

}  // namespace
