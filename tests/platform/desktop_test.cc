// The desktop's stacking order, levels, pointer and cursor.
#include <gtest/gtest.h>

#include "platform/vmac/desktop.h"
#include "platform/vmac/frame.h"

namespace {

using vmac::Order;
using vmac::WindowNumber;

class Desktop : public ::testing::Test {
 protected:
  void SetUp() override { vmac::ResetFramesForTest(); }
  WindowNumber App(int level = vmac::kNormalWindowLevel) {
    return vmac::AddApplicationWindow({0, 0, 10, 10}, 0xff000000, level);
  }
};

TEST_F(Desktop, LevelsOutrankTheStackingOrder) {
  WindowNumber a = App(), b = App(), floating = App(vmac::kFloatingWindowLevel);
  EXPECT_EQ(vmac::WindowsBackToFront(), (std::vector<WindowNumber>{a, b, floating}));
  WindowNumber c = App();
  EXPECT_EQ(vmac::WindowsBackToFront(), (std::vector<WindowNumber>{a, b, c, floating}))
      << "a new normal window goes above the normal ones, still below the floating one";
  vmac::OrderWindow(a, Order::Above, floating);
  EXPECT_EQ(vmac::WindowsBackToFront(), (std::vector<WindowNumber>{b, c, a, floating}))
      << "ordering relative to another level keeps the window in its own";
  vmac::OrderWindow(c, Order::Below, b);
  EXPECT_EQ(vmac::WindowsBackToFront(), (std::vector<WindowNumber>{c, b, a, floating}));
  vmac::OrderWindow(b, Order::Below, 0);
  EXPECT_EQ(vmac::WindowsBackToFront(), (std::vector<WindowNumber>{b, c, a, floating}));
  vmac::SetWindowLevel(b, vmac::kShieldingWindowLevel);
  EXPECT_EQ(vmac::WindowsBackToFront(), (std::vector<WindowNumber>{c, a, floating, b}));
  vmac::OrderWindow(a, Order::Out, 0);
  EXPECT_FALSE(vmac::IsOrderedIn(a));
  EXPECT_EQ(vmac::WindowsBackToFront(), (std::vector<WindowNumber>{c, floating, b}));
  vmac::RemoveWindow(floating);
  EXPECT_FALSE(vmac::WindowExists(floating));
  EXPECT_EQ(vmac::WindowsBackToFront(), (std::vector<WindowNumber>{c, b}));
}

TEST_F(Desktop, WindowNumbersAreSharedByFramesAndApplicationWindows) {
  WindowNumber app = App();
  vmac::FrameId frame = vmac::CreateFrame({0, 0, 4, 4}, 32);
  vmac::FrameInfo info;
  ASSERT_TRUE(vmac::GetFrameInfo(frame, &info));
  EXPECT_NE(info.number, app);
  EXPECT_EQ(vmac::KindOfWindow(info.number), vmac::WindowKind::Frame);
  EXPECT_EQ(vmac::KindOfWindow(app), vmac::WindowKind::Application);
  EXPECT_FALSE(info.orderedIn) << "a new frame starts off screen";
  vmac::OrderFrame(frame, Order::Above, 0);
  vmac::OrderWindow(app, Order::Above, 0);
  EXPECT_EQ(vmac::WindowsBackToFront(), (std::vector<WindowNumber>{info.number, app}));
  EXPECT_EQ(vmac::FrameOfWindow(info.number), frame);
  EXPECT_EQ(vmac::FrameOfWindow(app), 0u);
}

TEST_F(Desktop, PointerAndCursor) {
  vmac::WarpPointer({30, 40});
  EXPECT_EQ(vmac::PointerPosition(), (vmac::Point{30, 40}));
  vmac::SetPointerButtons(1);
  EXPECT_EQ(vmac::PointerButtons(), 1u);
  uint64_t changes = vmac::CursorChangeCount();
  vmac::SetCursorImage({2, 1, 1, 0, {0xff112233, 0x80000000}});
  EXPECT_EQ(vmac::CurrentCursor().argb[1], 0x80000000u);
  EXPECT_EQ(vmac::CurrentCursor().hotX, 1);
  vmac::HideCursor();
  EXPECT_FALSE(vmac::CursorVisible());
  vmac::ShowCursor();
  EXPECT_TRUE(vmac::CursorVisible());
  EXPECT_EQ(vmac::CursorChangeCount(), changes + 3);
}

}  // namespace
