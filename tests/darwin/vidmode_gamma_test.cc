// The video-mode back end's gamma on the virtual Mac's main display: the
// display's own gamma read at first use, a client's gamma as exponents or as
// ramps put on the display, kept but not applied while custom gamma is off,
// and dropped on reset.
#include <gtest/gtest.h>

#include <vector>

#include "platform/vmac/display.h"
#include "programs/Xserver/hw/darwin/quartz/quartzVidMode.h"
#include "support/screen_fixture.h"

namespace {

class VidModeGamma : public hwtest::ScreenFixture {
 protected:
  void SetUp() override {
    vmac::ResetDisplaysForTest();
    ScreenFixture::SetUp();
  }
  void ScreenReady(ScreenPtr screen) override { ASSERT_TRUE(VidModeExtensionInit(screen)); }
  void TearDown() override {
    VidModeSetActive(screen(), true);  // the switch outlives the screen
    ScreenFixture::TearDown();
    vmac::ResetDisplaysForTest();
  }

  static vmac::GammaFormula DisplayFormula() {
    vmac::GammaFormula f;
    EXPECT_TRUE(vmac::GetGammaFormula(vmac::MainDisplay(), &f));
    return f;
  }
  // The display's table (at most `most` entries) of one colour.
  static std::vector<float> DisplayTable(int colour, int most = 1024) {
    std::vector<float> t[3];
    for (auto& c : t) c.resize(size_t(most));
    int count = 0;
    EXPECT_TRUE(vmac::GetGammaTable(vmac::MainDisplay(), most, t[0].data(), t[1].data(), t[2].data(), &count));
    t[colour].resize(size_t(count));
    return t[colour];
  }
  static std::vector<uint16_t> Ramp(int colour) {
    const int size = VidModeGetGammaRampSize(0);
    std::vector<uint16_t> r[3];
    for (auto& c : r) c.resize(size_t(size));
    EXPECT_TRUE(VidModeGetGammaRamp(0, size, r[0].data(), r[1].data(), r[2].data()));
    return r[colour];
  }
};

TEST_F(VidModeGamma, TheDisplaysOwnGammaIsReadAtFirstUse) {
  vmac::GammaFormula native;
  for (float& e : native.exponent) e = 0.5f;
  ASSERT_TRUE(vmac::SetGammaFormula(vmac::MainDisplay(), native));
  float red = 0, green = 0, blue = 0;
  ASSERT_TRUE(VidModeGetGamma(0, &red, &green, &blue));
  EXPECT_FLOAT_EQ(red, 2.0f);
  EXPECT_FLOAT_EQ(blue, 2.0f);
  EXPECT_EQ(VidModeGetGammaRampSize(0), vmac::kGammaTableCapacity);
  EXPECT_EQ(Ramp(1)[64], 32832) << "65535 times the square root of 64/255";

  // Only screens that exist.
  for (int screen : {-1, 1}) {
    EXPECT_FALSE(VidModeGetGamma(screen, &red, &green, &blue));
    EXPECT_FALSE(VidModeSetGamma(screen, 1, 1, 1));
    EXPECT_EQ(VidModeGetGammaRampSize(screen), 0);
  }
}

TEST_F(VidModeGamma, GammaOneRampsEvenlyAndGoesToTheDisplay) {
  ASSERT_TRUE(VidModeSetGamma(0, 2.0f, 1.0f, 0.5f));
  EXPECT_FLOAT_EQ(DisplayFormula().exponent[0], 0.5f);
  EXPECT_FLOAT_EQ(DisplayFormula().exponent[2], 2.0f);
  ASSERT_TRUE(VidModeSetGamma(0, 1, 1, 1));
  const std::vector<uint16_t> ramp = Ramp(0);
  ASSERT_EQ(ramp.size(), 256u);
  for (int i = 0; i < 256; i++) ASSERT_EQ(ramp[size_t(i)], 257 * i) << i;
  EXPECT_FALSE(VidModeSetGamma(0, 0, 1, 1)) << "a gamma of 0 has no exponent";
}

TEST_F(VidModeGamma, ALargerRampGrowsAndIsAppliedWhole) {
  std::vector<uint16_t> r(512), g(512), b(512);
  for (int i = 0; i < 512; i++) {
    r[size_t(i)] = uint16_t(i * 128);
    g[size_t(i)] = uint16_t(65535 - i * 128);
    b[size_t(i)] = 1000;
  }
  ASSERT_TRUE(VidModeSetGammaRamp(0, 512, r.data(), g.data(), b.data()));
  EXPECT_EQ(VidModeGetGammaRampSize(0), 512);
  EXPECT_EQ(Ramp(0), r);
  EXPECT_EQ(Ramp(1), g);
  const std::vector<float> table = DisplayTable(0);
  ASSERT_EQ(table.size(), 512u);
  EXPECT_FLOAT_EQ(table[511], 511 * 128 / 65535.0f);
  // Asking for more than the ramp holds is refused.
  std::vector<uint16_t> more(513);
  EXPECT_FALSE(VidModeGetGammaRamp(0, 513, more.data(), more.data(), more.data()));
}

TEST_F(VidModeGamma, WhileOffGammaIsKeptAndAppliedWhenOnAgain) {
  ASSERT_TRUE(VidModeSetGamma(0, 2, 2, 2));
  VidModeSetActive(screen(), false);
  EXPECT_FLOAT_EQ(DisplayFormula().exponent[1], 1.0f) << "the system's own settings are back";
  ASSERT_TRUE(VidModeSetGamma(0, 4, 4, 4));
  EXPECT_FLOAT_EQ(DisplayFormula().exponent[1], 1.0f) << "not applied while off";
  float red = 0, green = 0, blue = 0;
  ASSERT_TRUE(VidModeGetGamma(0, &red, &green, &blue));
  EXPECT_FLOAT_EQ(green, 4.0f);
  VidModeSetActive(screen(), true);
  EXPECT_FLOAT_EQ(DisplayFormula().exponent[1], 0.25f);
}

TEST_F(VidModeGamma, ResetDropsTheCustomGamma) {
  std::vector<uint16_t> flat(256, 30000);
  ASSERT_TRUE(VidModeSetGammaRamp(0, 256, flat.data(), flat.data(), flat.data()));
  ASSERT_EQ(vmac::CurrentGammaKind(vmac::MainDisplay()), vmac::GammaKind::Table);
  VidModeReset(screen());
  EXPECT_EQ(vmac::CurrentGammaKind(vmac::MainDisplay()), vmac::GammaKind::Formula);
  EXPECT_EQ(Ramp(2)[255], 65535) << "the display's own ramp again";
  // Nothing custom is left to apply.
  VidModeSetActive(screen(), false);
  VidModeSetActive(screen(), true);
  EXPECT_EQ(vmac::CurrentGammaKind(vmac::MainDisplay()), vmac::GammaKind::Formula);
}

}  // namespace
