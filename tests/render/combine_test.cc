// Render's operators as row functions: every operator, unified and
// component alpha, against the factor model of combine_oracle.h on random
// premultiplied pixels, and the shortcuts that the model does not see
// (pixels that are not premultiplied, exact early outs).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "fb/fbcombine.h"
#include "render/combine_oracle.h"

namespace {

constexpr int kPixels = 4096;

// A premultiplied pixel: colour channels no larger than alpha. One in eight
// is transparent, one in eight opaque, so the shortcuts are taken too.
uint32_t RandomPremultiplied(std::mt19937& rng) {
  const uint32_t kind = rng() % 8;
  const uint32_t a = kind == 0 ? 0 : kind == 1 ? 0xff : rng() % 256;
  uint32_t p = a << 24;
  for (int i = 0; i < 3; ++i) p |= (a ? rng() % (a + 1) : 0) << (8 * i);
  return p;
}

// A mask word: random, with 0 and all ones among them.
uint32_t RandomMask(std::mt19937& rng) {
  const uint32_t kind = rng() % 8;
  return kind == 0 ? 0 : kind == 1 ? 0xffffffff : static_cast<uint32_t>(rng());
}

struct Rows {
  std::vector<uint32_t> src, mask, dest;
};

Rows RandomRows(unsigned seed) {
  std::mt19937 rng(seed);
  Rows r;
  for (int i = 0; i < kPixels; ++i) {
    r.src.push_back(RandomPremultiplied(rng));
    r.mask.push_back(RandomMask(rng));
    r.dest.push_back(RandomPremultiplied(rng));
  }
  return r;
}

uint32_t Spread(uint32_t alpha) { return alpha * 0x01010101u; }

class EveryOperator : public testing::TestWithParam<int> {};

TEST_P(EveryOperator, UnifiedMatchesTheModelWithAndWithoutMask) {
  const int op = GetParam();
  const Rows in = RandomRows(op);
  for (bool masked : {false, true}) {
    std::vector<uint32_t> dest = in.dest;
    fbCombineFuncU[op](dest.data(), in.src.data(), masked ? in.mask.data() : nullptr, kPixels);
    for (int i = 0; i < kPixels; ++i) {
      const uint32_t m = masked ? Spread(in.mask[i] >> 24) : 0xffffffff;
      ASSERT_EQ(dest[i], oracle::Combine(op, in.src[i], m, in.dest[i]))
          << std::hex << "op " << std::dec << op << std::hex << " s " << in.src[i] << " m " << m << " d " << in.dest[i];
    }
  }
}

TEST_P(EveryOperator, ComponentAlphaMatchesTheModelPerChannel) {
  const int op = GetParam();
  const Rows in = RandomRows(1000 + op);
  std::vector<uint32_t> dest = in.dest;
  fbCombineFuncC[op](dest.data(), in.src.data(), in.mask.data(), kPixels);
  for (int i = 0; i < kPixels; ++i)
    ASSERT_EQ(dest[i], oracle::Combine(op, in.src[i], in.mask[i], in.dest[i]))
        << std::hex << "op " << std::dec << op << std::hex << " s " << in.src[i] << " m " << in.mask[i] << " d "
        << in.dest[i];
}

TEST_P(EveryOperator, AllOnesComponentMaskIsNoMask) {
  const int op = GetParam();
  const Rows in = RandomRows(2000 + op);
  const std::vector<uint32_t> ones(kPixels, 0xffffffff);
  std::vector<uint32_t> withMask = in.dest, without = in.dest;
  fbCombineFuncC[op](withMask.data(), in.src.data(), ones.data(), kPixels);
  fbCombineFuncU[op](without.data(), in.src.data(), nullptr, kPixels);
  EXPECT_EQ(withMask, without);
}

TEST_P(EveryOperator, UnifiedMaskIsComponentMaskOfItsAlpha) {
  const int op = GetParam();
  const Rows in = RandomRows(3000 + op);
  std::vector<uint32_t> spread(kPixels);
  for (int i = 0; i < kPixels; ++i) spread[i] = Spread(in.mask[i] >> 24);
  std::vector<uint32_t> unified = in.dest, component = in.dest;
  fbCombineFuncU[op](unified.data(), in.src.data(), in.mask.data(), kPixels);
  fbCombineFuncC[op](component.data(), in.src.data(), spread.data(), kPixels);
  EXPECT_EQ(unified, component);
}

std::vector<int> ValidOperators() {
  std::vector<int> ops;
  for (int op = 0; op < FbCombineSlots; ++op)
    if (oracle::Valid(op)) ops.push_back(op);
  return ops;
}

INSTANTIATE_TEST_SUITE_P(Combine, EveryOperator, testing::ValuesIn(ValidOperators()));

TEST(CombineTables, EmptySlotsAreExactlyTheOperatorsRenderRefuses) {
  for (int op = 0; op < FbCombineSlots; ++op) {
    EXPECT_EQ(fbCombineFuncU[op] != nullptr, oracle::Valid(op)) << op;
    EXPECT_EQ(fbCombineFuncC[op] != nullptr, oracle::Valid(op)) << op;
  }
}

TEST(CombineFactors, EveryPairMatchesTheDivisionRule) {
  for (uint32_t a = 0; a < 256; ++a)
    for (uint32_t b = 0; b < 256; ++b) {
      const auto a8 = static_cast<uint8_t>(a), b8 = static_cast<uint8_t>(b);
      ASSERT_EQ(fbCombineDisjointOutPart(a8, b8), oracle::DisjointOut(a, b)) << a << " " << b;
      ASSERT_EQ(fbCombineDisjointInPart(a8, b8), oracle::DisjointIn(a, b)) << a << " " << b;
      ASSERT_EQ(fbCombineConjointOutPart(a8, b8), oracle::ConjointOut(a, b)) << a << " " << b;
      ASSERT_EQ(fbCombineConjointInPart(a8, b8), oracle::ConjointIn(a, b)) << a << " " << b;
    }
  EXPECT_EQ(fbCombineDisjointOutPart(0, 77), 255);
  EXPECT_EQ(fbCombineConjointOutPart(0, 77), 0);
}

TEST(CombineArithmetic, ProductIsTheRoundedQuotientForEveryPair) {
  for (uint32_t a = 0; a < 256; ++a)
    for (uint32_t b = 0; b < 256; ++b) ASSERT_EQ(FbMul(a, b), oracle::Mul(a, b)) << a << " " << b;
}

// One pixel through a table entry.
uint32_t One(FbCombineFunc f, uint32_t s, const uint32_t* mask, uint32_t d) {
  f(&d, &s, mask, 1);
  return d;
}

// The shortcuts, and pixels that are not premultiplied, where the factor
// model says nothing: each case names the result exactly.
struct Case {
  const char* what;
  bool component;
  int op;
  uint32_t s;
  bool hasMask;
  uint32_t mask;
  uint32_t d;
  uint32_t expect;
};

TEST(CombineCases, ExactResults) {
  const Case cases[] = {
      {"Over with source alpha 0 keeps the destination", false, 3, 0x00ffffff, false, 0, 0x12345678, 0x12345678},
      {"Over, component, coverage 0 keeps it", true, 3, 0xff808080, true, 0, 0x12345678, 0x12345678},
      {"Add saturates every channel", false, 12, 0x80808080, false, 0, 0x90909090, 0xffffffff},
      {"Add of 0 keeps the destination", false, 12, 0, false, 0, 0x01020304, 0x01020304},
      {"Add of all ones is all ones", false, 12, 0xffffffff, false, 0, 0x01020304, 0xffffffff},
      {"InReverse with an opaque source keeps the destination", false, 6, 0xff000000, false, 0, 0x40302010, 0x40302010},
      {"InReverse uses the masked alpha only", false, 6, 0xff123456, true, 0x80000000, 0xfefefefe, 0x7f7f7f7f},
      {"OutReverse with alpha 0 keeps even a non-premultiplied destination", false, 8, 0x00ffffff, false, 0, 0x10ffffff,
       0x10ffffff},
      // Saturate, alpha 0x80 onto 0xc0: room 0x3f < 0x80, f = 0x3f00 / 0x80 = 126.
      {"Saturate scales the source by 126", false, 13, 0x80808080, false, 0, 0xc0000000,
       (FbMul(0x80, 126) + 0xc0) << 24 | FbMul(0x80, 126) * 0x010101u},
      {"DisjointOverReverse is Saturate", false, 20, 0x80808080, false, 0, 0xc0000000,
       (FbMul(0x80, 126) + 0xc0) << 24 | FbMul(0x80, 126) * 0x010101u},
      {"Src, masked by half", false, 1, 0xff00ff00, true, 0x80ffffff, 0, 0x80008000},
      {"Clear clears", true, 0, 0xffffffff, true, 0x01010101, 0xffffffff, 0},
      {"Dst keeps", false, 2, 0xffffffff, false, 0, 0x00abcdef, 0x00abcdef},
  };
  for (const Case& c : cases) {
    const FbCombineFunc f = (c.component ? fbCombineFuncC : fbCombineFuncU)[c.op];
    EXPECT_EQ(One(f, c.s, c.hasMask ? &c.mask : nullptr, c.d), c.expect) << c.what;
  }
}

TEST(CombineMasking, MaskFunctionsAtTheirLimits) {
  const uint32_t s = 0x80402010;
  const uint32_t zero = 0, ones = 0xffffffff, half = 0x80000000, opaque = 0xff000000;
  EXPECT_EQ(fbCombineMaskU(s, nullptr), s);
  EXPECT_EQ(fbCombineMaskU(s, &zero), 0u);
  EXPECT_EQ(fbCombineMaskU(s, &opaque), s);
  EXPECT_EQ(fbCombineMaskU(s, &half), 0x40201008u);
  EXPECT_EQ(fbCombineMaskAlphaU(s, &half), 0x40000000u);
  EXPECT_EQ(fbCombineMaskAlphaU(s, &opaque), s);
  EXPECT_EQ(fbCombineMaskValueC(s, &ones), s);
  EXPECT_EQ(fbCombineMaskAlphaC(s, &ones), 0x80808080u);
  // Without a mask the alpha is the source's alpha in every channel, as a
  // mask of all ones gives.
  EXPECT_EQ(fbCombineMaskAlphaC(s, nullptr), 0x80808080u);
  const uint32_t m = 0x00ff8000;
  const FbMaskedPair p = fbCombineMaskC(s, &m);
  EXPECT_EQ(p.value, 0x00401000u);
  EXPECT_EQ(p.alpha, 0x00804000u);
  EXPECT_EQ(fbCombineMaskAlphaC(0xff000000, &m), m);
}

TEST(CombineGeneralForms, SelectorsGiveTheOperatorsOfTheTables) {
  struct Form {
    int firstOp;
    void (*u)(uint32_t*, const uint32_t*, const uint32_t*, int, uint8_t);
    void (*c)(uint32_t*, const uint32_t*, const uint32_t*, int, uint8_t);
  };
  // Operators Over ... Xor of each family with their selectors.
  const uint8_t selectors[] = {7, 13, 2, 8, 1, 4, 6, 9, 5};
  const Form forms[] = {{19, fbCombineDisjointGeneralU, fbCombineDisjointGeneralC},
                        {35, fbCombineConjointGeneralU, fbCombineConjointGeneralC}};
  const Rows in = RandomRows(77);
  for (const Form& f : forms)
    for (int k = 0; k < 9; ++k) {
      const int op = f.firstOp + k;
      if (op == 20) continue;  // DisjointOverReverse is Saturate, not its general form
      std::vector<uint32_t> u = in.dest, c = in.dest;
      f.u(u.data(), in.src.data(), in.mask.data(), kPixels, selectors[k]);
      f.c(c.data(), in.src.data(), in.mask.data(), kPixels, selectors[k]);
      for (int i = 0; i < kPixels; ++i) {
        ASSERT_EQ(u[i], oracle::Combine(op, in.src[i], Spread(in.mask[i] >> 24), in.dest[i])) << op;
        ASSERT_EQ(c[i], oracle::Combine(op, in.src[i], in.mask[i], in.dest[i])) << op;
      }
    }
}

}  // namespace
