// Raster operations reduced to masks: the merge table, the and/xor pair and
// pixel replication, each checked against a plain per-bit evaluation of the
// operation.
#include <gtest/gtest.h>

#include <cstdint>

#include "fb/fbgc.h"
#include "fb/fbrop.h"
#include "proto/xproto.h"

namespace {

// The operation by its definition, one bit at a time: bit 0 of the code is
// the result for source 1 on destination 1, bit 1 for source 1 on 0, bit 2
// for source 0 on 1, bit 3 for source 0 on 0. Planes outside the mask keep
// the destination.
FbBits NaiveRop(int rop, FbBits s, FbBits d, FbBits pm) {
  FbBits result = 0;
  for (int i = 0; i < 32; i++) {
    const FbBits bit = FbBits{1} << i;
    const int index = ((s & bit) ? 0 : 2) + ((d & bit) ? 0 : 1);
    const bool on = (pm & bit) ? ((rop >> index) & 1) : (d & bit) != 0;
    if (on) result |= bit;
  }
  return result;
}

// The sixteen operations by name, as formulas: anchors the bit convention.
FbBits Formula(int rop, FbBits s, FbBits d) {
  switch (rop) {
    case GXclear: return 0;
    case GXand: return s & d;
    case GXandReverse: return s & ~d;
    case GXcopy: return s;
    case GXandInverted: return ~s & d;
    case GXnoop: return d;
    case GXxor: return s ^ d;
    case GXor: return s | d;
    case GXnor: return ~(s | d);
    case GXequiv: return ~s ^ d;
    case GXinvert: return ~d;
    case GXorReverse: return s | ~d;
    case GXcopyInverted: return ~s;
    case GXorInverted: return ~s | d;
    case GXnand: return ~(s & d);
    case GXset: return ~FbBits{0};
  }
  return 0;
}

constexpr FbBits kSources[] = {0, 0xffffffff, 0x12345678, 0xa5a5a5a5, 0x00ff00ff};
constexpr FbBits kDestinations[] = {0, 0xffffffff, 0xdeadbeef, 0x0f0f0f0f};
constexpr FbBits kPlaneMasks[] = {0xffffffff, 0, 0x00ffffff, 0x0000ff00, 0x80000001};

TEST(RasterOps, TheNaiveOracleIsTheNamedOperation) {
  for (int rop = 0; rop < 16; rop++)
    for (FbBits s : kSources)
      for (FbBits d : kDestinations) EXPECT_EQ(NaiveRop(rop, s, d, ~FbBits{0}), Formula(rop, s, d)) << rop;
}

TEST(RasterOps, EveryReductionMatchesTheOperationBitForBit) {
  for (int rop = 0; rop < 16; rop++) {
    for (FbBits s : kSources) {
      for (FbBits pm : kPlaneMasks) {
        const FbAndXor pair = FbReduceRop(rop, s, pm);
        FbBits andMask, xorMask;
        fbReduceRasterOp(rop, s, pm, &andMask, &xorMask);
        // The switch-by-name form and the truth-table form agree.
        EXPECT_EQ(andMask, pair.andMask) << "rop " << rop << " s " << std::hex << s << " pm " << pm;
        EXPECT_EQ(xorMask, pair.xorMask) << "rop " << rop << " s " << std::hex << s << " pm " << pm;
        const FbMergeRopRec merge = FbMergeRopMasked(rop, pm);
        for (FbBits d : kDestinations) {
          const FbBits want = NaiveRop(rop, s, d, pm);
          EXPECT_EQ(FbDoRRop(d, pair), want) << "and/xor, rop " << rop << std::hex << " s " << s << " d " << d
                                             << " pm " << pm;
          EXPECT_EQ(FbDoMergeRop(s, d, merge), want) << "merge, rop " << rop << std::hex << " s " << s << " d "
                                                     << d << " pm " << pm;
        }
      }
    }
  }
}

TEST(RasterOps, CommonPairs) {
  const FbBits fg = 0x12121212;
  struct Case {
    int rop;
    FbBits andMask, xorMask;
  } cases[] = {
      {GXcopy, 0, fg},
      {GXxor, ~FbBits{0}, fg},
      {GXnoop, ~FbBits{0}, 0},
      {GXclear, 0, 0},
      {GXset, 0, ~FbBits{0}},
      {GXinvert, ~FbBits{0}, ~FbBits{0}},
  };
  for (const Case& c : cases) {
    FbBits andMask, xorMask;
    fbReduceRasterOp(c.rop, fg, ~FbBits{0}, &andMask, &xorMask);
    EXPECT_EQ(andMask, c.andMask) << c.rop;
    EXPECT_EQ(xorMask, c.xorMask) << c.rop;
  }
  // An unknown operation is clear.
  FbBits andMask, xorMask;
  fbReduceRasterOp(16, fg, ~FbBits{0}, &andMask, &xorMask);
  EXPECT_EQ(andMask, 0u);
  EXPECT_EQ(xorMask, 0u);
}

TEST(RasterOps, DestinationInvariantOnlyWithEveryPlane) {
  for (int rop = 0; rop < 16; rop++) {
    bool invariant = true;  // the result never depends on the destination
    for (FbBits s : kSources)
      for (FbBits d : kDestinations) invariant &= NaiveRop(rop, s, d, ~FbBits{0}) == NaiveRop(rop, s, ~d, ~FbBits{0});
    EXPECT_EQ(FbDestInvarientRop(rop, ~FbBits{0}), invariant) << rop;
    EXPECT_FALSE(FbDestInvarientRop(rop, 0x00ffffff)) << rop;
  }
}

TEST(ReplicatePixel, EveryBitsPerPixel) {
  struct Case {
    Pixel pixel;
    int bpp;
    FbBits word;
  } cases[] = {
      {1, 1, 0xffffffff},         {0, 1, 0},
      {2, 1, 0},                  // masked to one bit
      {0x5, 4, 0x55555555},       {0xa3, 4, 0x33333333},
      {0x12, 8, 0x12121212},      {0xabcd12, 8, 0x12121212},
      {0x1234, 16, 0x12341234},   {0x7fff, 16, 0x7fff7fff},
      {0x123456, 24, 0x56123456},  // once, shifted 24: the low byte again on top
      {0xff123456, 24, 0x56123456},
      {0xdeadbeef, 32, 0xdeadbeef},
  };
  for (const Case& c : cases) EXPECT_EQ(fbReplicatePixel(c.pixel, c.bpp), c.word) << c.bpp << " " << std::hex << c.pixel;
}

}  // namespace
