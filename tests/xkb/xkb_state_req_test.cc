// The repeat rate of a keyboard with XKB state, read and set for the
// core's keyboard control: only the non-zero values change, and a change
// reaches the keyboard's feedback.
#include <gtest/gtest.h>

#include "extensions/input/xkb/xkbstatereq.h"
#include "state_keyboard.h"

namespace {

TEST(XkbRepeatRate, IsReadOnlyFromAKeyboardWithXkbState) {
  HandKeyboard keyboard;
  keyboard.ctrls.repeatDelay = 660;
  keyboard.ctrls.repeatInterval = 40;
  int delay = 0, interval = 0;
  EXPECT_TRUE(XkbGetRepeatRate(&keyboard.device, &delay, &interval));
  EXPECT_EQ(delay, 660);
  EXPECT_EQ(interval, 40);
  EXPECT_TRUE(XkbGetRepeatRate(&keyboard.device, nullptr, &interval));
  EXPECT_TRUE(XkbGetRepeatRate(&keyboard.device, &delay, nullptr));

  DeviceIntRec pointer{};
  EXPECT_FALSE(XkbGetRepeatRate(&pointer, &delay, &interval));
  EXPECT_FALSE(XkbSetRepeatRate(&pointer, 300, 30, 0, 0));
}

TEST(XkbRepeatRate, SetsOnlyTheNonZeroValuesAndTellsTheFeedback) {
  struct Case {
    int delay, interval;
    uint16_t wantDelay, wantInterval;
    bool changed;
  };
  const Case cases[] = {
      {300, 30, 300, 30, true}, {0, 25, 660, 25, true},    {250, 0, 250, 40, true},
      {0, 0, 660, 40, false},   {660, 40, 660, 40, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.delay) + "/" + std::to_string(k.interval));
    HandKeyboard keyboard;
    keyboard.ctrls.repeatDelay = 660;
    keyboard.ctrls.repeatInterval = 40;
    keyboard.ctrls.enabledCtrls = XkbRepeatKeysMask;
    kbdCtrlProcCalls = 0;
    EXPECT_TRUE(XkbSetRepeatRate(&keyboard.device, k.delay, k.interval, 0x68, 0x02));
    EXPECT_EQ(keyboard.ctrls.repeatDelay, k.wantDelay);
    EXPECT_EQ(keyboard.ctrls.repeatInterval, k.wantInterval);
    EXPECT_EQ(kbdCtrlProcCalls, k.changed ? 1 : 0);
    EXPECT_EQ(keyboard.feedback.ctrl.autoRepeat, k.changed);
  }
}

}  // namespace
