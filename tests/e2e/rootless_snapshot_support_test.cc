// The tests' desktop pictures against the virtual Mac alone: a desktop built
// in this process from frames, served on a control socket of its own, read
// back and asked about by global desktop coordinates.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/vmac/control.h"
#include "platform/vmac/desktop.h"
#include "platform/vmac/display.h"
#include "platform/vmac/frame.h"
#include "support/desktop_snapshot.h"

namespace hwtest {
namespace {

constexpr uint32_t kRed = 0xffc00000, kGreen = 0xff00a000;

class SnapshotSupport : public testing::Test {
 protected:
  void SetUp() override {
    vmac::ResetFramesForTest();
    vmac::ResetDesktopForTest();
    control_ = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/hw-snapshot-" +
               std::to_string(getpid());
    std::string error;
    ASSERT_TRUE(vmac::StartControlServer(control_, &error)) << error;
  }
  void TearDown() override {
    vmac::StopControlServer();
    vmac::ResetFramesForTest();
    vmac::ResetDisplaysForTest();
  }

  // A frame on screen, filled with one colour, every row flushed.
  static vmac::FrameId Shown(vmac::Rect r, uint32_t argb) {
    const vmac::FrameId id = vmac::CreateFrame(r, 32);
    void* base;
    int rowBytes;
    vmac::LockFrame(id, &base, &rowBytes);
    for (int y = 0; y < r.height; ++y)
      std::fill_n(reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(base) + size_t(y) * size_t(rowBytes)), r.width,
                  argb);
    const vmac::Box all{0, 0, r.width, r.height};
    vmac::MarkFrame(id, &all, 1, 0, 0);
    vmac::UnlockFrame(id, true);
    vmac::OrderFrame(id, vmac::Order::Above, 0);
    return id;
  }

  DesktopSnapshot Take(const std::string& preset, bool cursor = false) {
    DesktopSnapshot shot;
    EXPECT_TRUE(shot.Take(control_, preset, cursor)) << shot.error();
    return shot;
  }

  std::string control_;
};

TEST_F(SnapshotSupport, PresetsPlaceTheDisplaysAndScreens) {
  struct Case {
    const char* preset;
    vmac::Rect desktop;
    vmac::Rect secondScreen;  // width 0: one display
  };
  const Case cases[] = {
      {"single", {0, 0, 1440, 900}, {}},
      {"side-by-side", {0, 0, 1440 + 1280, 1024}, {1440, 0, 1280, 1024}},
      {"left-lower", {-1024, 0, 1024 + 1440, 300 + 768}, {-1024, 300, 1024, 768}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preset);
    EXPECT_EQ(DesktopBounds(c.preset), c.desktop);
    const std::vector<vmac::Rect> screens = PresetScreens(c.preset);
    ASSERT_EQ(screens.size(), c.secondScreen.width ? 2u : 1u);
    EXPECT_EQ(screens[0], (vmac::Rect{0, 22, 1440, 900 - 22})) << "the main screen is under the menu bar";
    if (c.secondScreen.width) {
      EXPECT_EQ(screens[1], c.secondScreen);
    }
  }
}

TEST_F(SnapshotSupport, PointsRectanglesAndTheForeground) {
  ASSERT_TRUE(vmac::SelectPreset("left-lower"));
  Shown({100, 100, 40, 30}, kRed);
  Shown({-1000, 400, 20, 20}, kGreen);  // on the lower left display
  const DesktopSnapshot shot = Take("left-lower");
  EXPECT_EQ(shot.bounds(), (vmac::Rect{-1024, 0, 2464, 1068}));
  EXPECT_EQ(shot.At(100, 100), kRed);
  EXPECT_EQ(shot.At(139, 129), kRed);
  EXPECT_EQ(shot.At(140, 129), vmac::kDesktopBackground);
  EXPECT_EQ(shot.At(-990, 410), kGreen) << "negative desktop coordinates";
  EXPECT_EQ(shot.At(-1000, 10), vmac::kOutsideDisplays) << "above the lower display";
  EXPECT_EQ(shot.At(5000, 10), vmac::kOutsideDisplays) << "outside the picture";
  EXPECT_EQ(shot.At(10, 10), vmac::kMenuBarColour);

  EXPECT_TRUE(shot.Mostly({100, 100, 40, 30}, kRed, 1.0));
  EXPECT_DOUBLE_EQ(shot.Share({120, 100, 40, 30}, kRed), 0.5);
  EXPECT_FALSE(shot.Mostly({120, 100, 40, 30}, kRed));
  EXPECT_EQ(shot.Share({0, 0, 0, 0}, kRed), 0);

  EXPECT_EQ(shot.ForegroundBox({0, 22, 1440, 878}), (vmac::Rect{100, 100, 40, 30}));
  EXPECT_EQ(shot.ForegroundBox({-1024, 300, 1024, 768}), (vmac::Rect{-1000, 400, 20, 20}));
  EXPECT_EQ(shot.ForegroundBox({500, 500, 10, 10}).width, 0) << "nothing there";
  const std::vector<uint32_t> rgb = shot.Rgb({138, 100, 4, 1});
  EXPECT_EQ(rgb, (std::vector<uint32_t>{0xc00000, 0xc00000, 0x3a6ea5, 0x3a6ea5}));
}

TEST_F(SnapshotSupport, TheCursorIsWhereTwoPicturesDiffer) {
  vmac::SetCursorImage({3, 2, 1, 1, std::vector<uint32_t>(6, 0xff000000)});
  vmac::WarpPointer({300, 200});
  const DesktopSnapshot plain = Take("single"), withCursor = Take("single", true);
  EXPECT_EQ(withCursor.DifferenceBox(plain), (vmac::Rect{299, 199, 3, 2})) << "the hot spot at the pointer";
  EXPECT_EQ(plain.DifferenceBox(Take("single")).width, 0);
  vmac::HideCursor();
  EXPECT_EQ(Take("single", true).DifferenceBox(plain).width, 0) << "a hidden cursor is not pictured";
}

TEST_F(SnapshotSupport, APictureOfAnotherDesktopOrNoneIsRefused) {
  DesktopSnapshot shot;
  EXPECT_FALSE(shot.Take(control_, "side-by-side")) << "the process shows the single display";
  EXPECT_NE(shot.error().find("not of the side-by-side desktop"), std::string::npos) << shot.error();
  EXPECT_FALSE(shot.Take(control_ + "-missing", "single"));
  EXPECT_FALSE(shot.error().empty());
}

}  // namespace
}  // namespace hwtest
