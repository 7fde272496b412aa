// The virtual Mac's displays: presets, modes, capture, gamma and the
// configuration-change counter.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/vmac/display.h"
#include "platform/vmac/frame.h"

namespace {

using vmac::Rect;

class Displays : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("HW_VMAC_PRESET");
    vmac::ResetFramesForTest();
  }
  void TearDown() override { unsetenv("HW_VMAC_PRESET"); }
};

struct PresetCase {
  const char* name;
  std::vector<Rect> bounds;  // main display first
};

TEST_F(Displays, PresetsLayTheDisplaysOut) {
  const PresetCase cases[] = {
      {"single", {{0, 0, 1440, 900}}},
      {"side-by-side", {{0, 0, 1440, 900}, {1440, 0, 1280, 1024}}},
      {"left-lower", {{0, 0, 1440, 900}, {-1024, 300, 1024, 768}}},
      {"refresh-zero", {{0, 0, 1440, 900}}},
      {"duplicate-depths", {{0, 0, 1440, 900}}},
  };
  for (const PresetCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(vmac::SelectPreset(c.name));
    EXPECT_EQ(vmac::CurrentPreset(), c.name);
    std::vector<vmac::DisplayId> ids = vmac::ActiveDisplays();
    ASSERT_EQ(ids.size(), c.bounds.size());
    EXPECT_EQ(vmac::MainDisplay(), ids[0]);
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(vmac::DisplayBounds(ids[i]), c.bounds[i]);
  }
  EXPECT_FALSE(vmac::SelectPreset("no-such-preset"));
  EXPECT_EQ(vmac::CurrentPreset(), "duplicate-depths") << "an unknown name changes nothing";
}

TEST_F(Displays, TheDefaultIsOneLaptopPanelWithAMenuBar) {
  vmac::DisplayId main = vmac::MainDisplay();
  EXPECT_EQ(vmac::CurrentPreset(), "single");
  EXPECT_EQ(vmac::MenuBarHeight(), 22);
  EXPECT_EQ(vmac::VisibleFrame(main), (Rect{0, 22, 1440, 878}));
  vmac::SizeMM mm = vmac::PhysicalSize(main);
  EXPECT_GT(mm.width, 0.01);
  EXPECT_GT(mm.height, 0.01);
  vmac::DisplayMode current = vmac::CurrentMode(main);
  EXPECT_EQ(current.width, 1440);
  EXPECT_EQ(current.height, 900);
  EXPECT_EQ(current.bitsPerPixel, 32);
  EXPECT_EQ(current.refreshRate, 60);
  EXPECT_EQ(vmac::DisplayBounds(12345), Rect{}) << "an unknown display has no bounds";
}

TEST_F(Displays, TheEnvironmentChoosesThePreset) {
  setenv("HW_VMAC_PRESET", "left-lower", 1);
  vmac::ResetDisplaysForTest();
  EXPECT_EQ(vmac::CurrentPreset(), "left-lower");
  EXPECT_EQ(vmac::ActiveDisplays().size(), 2u);
  // The second display is not the main one: its visible frame keeps its top.
  EXPECT_EQ(vmac::VisibleFrame(vmac::ActiveDisplays()[1]), (Rect{-1024, 300, 1024, 768}));
  setenv("HW_VMAC_PRESET", "nonsense", 1);
  vmac::ResetDisplaysForTest();
  EXPECT_EQ(vmac::CurrentPreset(), "single") << "an unknown name falls back to the default";
}

TEST_F(Displays, ModePresetsCarryTheirOddities) {
  ASSERT_TRUE(vmac::SelectPreset("refresh-zero"));
  for (const vmac::DisplayMode& m : vmac::DisplayModes(vmac::MainDisplay())) EXPECT_EQ(m.refreshRate, 0);

  ASSERT_TRUE(vmac::SelectPreset("duplicate-depths"));
  int at16 = 0, at32 = 0;
  for (const vmac::DisplayMode& m : vmac::DisplayModes(vmac::MainDisplay()))
    if (m.width == 1024 && m.height == 768 && m.refreshRate == 75) (m.bitsPerPixel == 16 ? at16 : at32)++;
  EXPECT_GE(at16, 1);
  EXPECT_EQ(at32, 1);

  ASSERT_TRUE(vmac::SelectPreset("single"));
  bool unsafeListed = false;
  for (const vmac::DisplayMode& m : vmac::DisplayModes(vmac::MainDisplay())) unsafeListed |= !m.safeForHardware;
  EXPECT_TRUE(unsafeListed) << "a mode unsafe for the hardware is listed, for callers to skip";
}

TEST_F(Displays, SwitchingAModeResizesTheDisplayAndTellsListeners) {
  int heard = 0;
  int token = vmac::AddDisplayListener([&] { ++heard; });
  uint64_t before = vmac::DisplayChangeCount();
  vmac::DisplayId main = vmac::MainDisplay();
  int target = 0;
  for (const vmac::DisplayMode& m : vmac::DisplayModes(main))
    if (m.width == 1024) target = m.id;
  ASSERT_TRUE(vmac::SwitchMode(main, target));
  EXPECT_EQ(vmac::DisplayBounds(main), (Rect{0, 0, 1024, 640}));
  EXPECT_EQ(vmac::CurrentMode(main).id, target);
  EXPECT_EQ(vmac::DisplayChangeCount(), before + 1);
  EXPECT_EQ(heard, 1);
  EXPECT_FALSE(vmac::SwitchMode(main, 999));
  EXPECT_FALSE(vmac::SwitchMode(4242, target));
  EXPECT_EQ(heard, 1) << "a refused switch changes nothing";
  vmac::RemoveDisplayListener(token);
  ASSERT_TRUE(vmac::SelectPreset("single"));
  EXPECT_EQ(heard, 1) << "a removed listener hears nothing";
  EXPECT_EQ(vmac::DisplayChangeCount(), before + 2);
}

TEST_F(Displays, CaptureIsPerDisplay) {
  ASSERT_TRUE(vmac::SelectPreset("side-by-side"));
  vmac::DisplayId main = vmac::MainDisplay(), other = vmac::ActiveDisplays()[1];
  EXPECT_TRUE(vmac::CaptureDisplay(main));
  EXPECT_TRUE(vmac::IsCaptured(main));
  EXPECT_FALSE(vmac::IsCaptured(other));
  EXPECT_TRUE(vmac::ReleaseDisplay(main));
  EXPECT_FALSE(vmac::IsCaptured(main));
  EXPECT_FALSE(vmac::CaptureDisplay(777));
}

TEST_F(Displays, GammaFormulaTableAndRestore) {
  vmac::DisplayId main = vmac::MainDisplay();
  ASSERT_EQ(vmac::GammaTableCapacity(main), 256);
  std::vector<float> r(256), g(256), b(256);
  int count = 0;
  ASSERT_TRUE(vmac::GetGammaTable(main, 256, r.data(), g.data(), b.data(), &count));
  ASSERT_EQ(count, 256);
  EXPECT_FLOAT_EQ(r[0], 0);
  EXPECT_FLOAT_EQ(r[255], 1);
  EXPECT_NEAR(g[128], 128.0 / 255.0, 1e-6) << "identity until told otherwise";

  vmac::GammaFormula f;
  f.exponent[0] = 2;
  f.maximum[2] = 0.5f;
  ASSERT_TRUE(vmac::SetGammaFormula(main, f));
  vmac::GammaFormula read;
  ASSERT_TRUE(vmac::GetGammaFormula(main, &read));
  EXPECT_EQ(read.exponent[0], 2);
  ASSERT_TRUE(vmac::GetGammaTable(main, 256, r.data(), g.data(), b.data(), &count));
  EXPECT_NEAR(r[51], 0.04, 1e-6) << "(51/255)^2";
  EXPECT_NEAR(b[255], 0.5, 1e-6);

  std::vector<float> ramp(512);
  for (int i = 0; i < 512; ++i) ramp[size_t(i)] = float(i) / 511.0f;
  ASSERT_TRUE(vmac::SetGammaTable(main, 512, ramp.data(), ramp.data(), ramp.data()));
  EXPECT_EQ(vmac::CurrentGammaKind(main), vmac::GammaKind::Table);
  std::vector<float> r2(512), g2(512), b2(512);
  ASSERT_TRUE(vmac::GetGammaTable(main, 512, r2.data(), g2.data(), b2.data(), &count));
  EXPECT_EQ(count, 512) << "a table larger than the capacity is kept whole";
  EXPECT_EQ(r2[511], 1.0f);

  vmac::RestoreGamma();
  EXPECT_EQ(vmac::CurrentGammaKind(main), vmac::GammaKind::Formula);
  ASSERT_TRUE(vmac::GetGammaFormula(main, &read));
  EXPECT_EQ(read.exponent[0], 1);
  EXPECT_EQ(read.maximum[2], 1);
}

}  // namespace
