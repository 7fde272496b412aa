// Events as plain records: the platform's type numbers and modifier bits,
// the helpers that make the common events, and events as runtime objects
// for methods called by selector.
#include "platform/appkit/event.h"

#include <gtest/gtest.h>

namespace {

using platform::Event;
using platform::EventType;
using platform::Point;

namespace mf = platform::modifier_flags;
namespace fk = platform::function_keys;

// The X server's front end switches on these numbers.
TEST(EventTest, TypesAndFlagsHaveThePlatformsNumbers) {
  const std::pair<EventType, int> types[] = {
      {EventType::LeftMouseDown, 1},      {EventType::LeftMouseUp, 2},        {EventType::RightMouseDown, 3},
      {EventType::RightMouseUp, 4},       {EventType::MouseMoved, 5},         {EventType::LeftMouseDragged, 6},
      {EventType::RightMouseDragged, 7},  {EventType::KeyDown, 10},           {EventType::KeyUp, 11},
      {EventType::FlagsChanged, 12},      {EventType::ApplicationDefined, 15}, {EventType::ScrollWheel, 22},
      {EventType::OtherMouseDown, 25},    {EventType::OtherMouseUp, 26},      {EventType::OtherMouseDragged, 27}};
  for (auto [type, number] : types) EXPECT_EQ(static_cast<int>(type), number);

  const std::pair<std::uint32_t, std::uint32_t> flags[] = {
      {mf::kCapsLock, 0x10000}, {mf::kShift, 0x20000},      {mf::kControl, 0x40000}, {mf::kOption, 0x80000},
      {mf::kCommand, 0x100000}, {mf::kNumericPad, 0x200000}, {mf::kHelp, 0x400000},   {mf::kFunction, 0x800000},
      {mf::kLeftControl, 0x1},  {mf::kLeftShift, 0x2},      {mf::kRightShift, 0x4},  {mf::kLeftCommand, 0x8},
      {mf::kRightCommand, 0x10}, {mf::kLeftOption, 0x20},   {mf::kRightOption, 0x40}, {mf::kRightControl, 0x2000}};
  for (auto [flag, value] : flags) EXPECT_EQ(flag, value);
}

TEST(EventTest, MouseAndKeyKindsAreKnown) {
  for (EventType t : {EventType::LeftMouseDown, EventType::MouseMoved, EventType::ScrollWheel,
                      EventType::OtherMouseDragged, EventType::RightMouseUp}) {
    EXPECT_TRUE(platform::isMouseEventType(t)) << static_cast<int>(t);
    EXPECT_FALSE(platform::isKeyEventType(t)) << static_cast<int>(t);
  }
  for (EventType t : {EventType::KeyDown, EventType::KeyUp}) {
    EXPECT_TRUE(platform::isKeyEventType(t));
    EXPECT_FALSE(platform::isMouseEventType(t));
  }
  for (EventType t : {EventType::FlagsChanged, EventType::ApplicationDefined, EventType::Periodic}) {
    EXPECT_FALSE(platform::isKeyEventType(t));
    EXPECT_FALSE(platform::isMouseEventType(t));
  }
}

TEST(EventTest, HelpersFillTheFieldsTheirKindHas) {
  Event right = Event::mouse(EventType::RightMouseDown, {3, 4}, mf::kControl, 9, 2);
  EXPECT_EQ(right.buttonNumber, 1);
  EXPECT_EQ(right.clickCount, 2);
  EXPECT_EQ(right.windowNumber, 9);
  EXPECT_EQ(right.location, (Point{3, 4}));
  EXPECT_EQ(Event::mouse(EventType::MouseMoved, {0, 0}).clickCount, 0);

  Event middle = Event::otherMouse(EventType::OtherMouseDown, 2, {1, 1});
  EXPECT_EQ(middle.buttonNumber, 2);
  EXPECT_EQ(middle.clickCount, 1);

  Event key = Event::key(EventType::KeyDown, 12, "œ", mf::kOption | mf::kLeftOption, true, "q");
  EXPECT_EQ(key.keyCode, 12);
  EXPECT_EQ(key.characters, "œ");
  EXPECT_EQ(key.charactersIgnoringModifiers, "q");
  EXPECT_TRUE(key.isRepeat);
  EXPECT_EQ(key.deviceIndependentFlags(), mf::kOption);
  // Without its own, the characters ignoring modifiers are the characters.
  EXPECT_EQ(Event::keyDown(0, "a").charactersIgnoringModifiers, "a");

  Event flags = Event::flagsChanged(mf::kShift | mf::kRightShift, 60);
  EXPECT_EQ(flags.type, EventType::FlagsChanged);
  EXPECT_EQ(flags.keyCode, 60);

  Event wheel = Event::scrollWheel(0.5, -2, {7, 8});
  EXPECT_EQ(wheel.deltaX, 0.5);
  EXPECT_EQ(wheel.deltaY, -2);
  EXPECT_TRUE(wheel.isMouse());

  Event app = Event::applicationDefined(3, 10, 20);
  EXPECT_EQ(app.subtype, 3);
  EXPECT_EQ(app.data1, 10);
  EXPECT_EQ(app.data2, 20);
}

TEST(EventTest, FunctionKeysAreUtf8CharactersOfTheirOwnRange) {
  EXPECT_EQ(platform::characterString(fk::kUpArrow), "\xEF\x9C\x80");
  EXPECT_EQ(platform::characterString(fk::kPageDown), "\xEF\x9C\xAD");
  EXPECT_EQ(platform::characterString(U'a'), "a");
  EXPECT_EQ(platform::characterString(0xAE), "\xC2\xAE");
  EXPECT_EQ(platform::characterString(0x1F600), "\xF0\x9F\x98\x80");
  EXPECT_TRUE(fk::isFunctionKey(fk::kF1 + 4));
  EXPECT_FALSE(fk::isFunctionKey(U'a'));
}

TEST(EventTest, AnEventTravelsAsAValue) {
  Event e = Event::keyDown(3, "f", mf::kCommand);
  platform::Value boxed = platform::boxEvent(e);
  const Event* back = platform::unboxEvent(boxed);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->characters, "f");
  EXPECT_EQ(back->modifierFlags, mf::kCommand);
  EXPECT_EQ(platform::unboxEvent(platform::Value("f")), nullptr);
  EXPECT_EQ(boxed.asObject()->isa().name(), "Event");
}

TEST(EventTest, RectanglesAreHalfOpen) {
  platform::Rect r{10, 20, 30, 40};
  EXPECT_TRUE(r.contains({10, 20}));
  EXPECT_TRUE(r.contains({39.5, 59.5}));
  EXPECT_FALSE(r.contains({40, 30}));
  EXPECT_FALSE(r.contains({20, 60}));
  EXPECT_EQ(r.maxX(), 40);
  EXPECT_EQ(r.maxY(), 60);
}

}  // namespace
