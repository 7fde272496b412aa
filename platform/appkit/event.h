// Events of the modelled user interface: plain records with the fields the
// application reads, in the desktop's upward coordinates (origin at the
// bottom-left corner of the main screen, y growing upwards), and the
// geometry they use.
#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/object.h"

namespace platform {

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
  Point origin() const { return {x, y}; }
  Size size() const { return {width, height}; }
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  // Half-open, like the desktop's own rectangles.
  bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < maxX() && p.y < maxY(); }
};

// The numbers are the platform's own: the X server's front end switches on them.
enum class EventType : int {
  LeftMouseDown = 1,
  LeftMouseUp = 2,
  RightMouseDown = 3,
  RightMouseUp = 4,
  MouseMoved = 5,
  LeftMouseDragged = 6,
  RightMouseDragged = 7,
  MouseEntered = 8,
  MouseExited = 9,
  KeyDown = 10,
  KeyUp = 11,
  FlagsChanged = 12,
  AppKitDefined = 13,
  SystemDefined = 14,
  ApplicationDefined = 15,
  Periodic = 16,
  CursorUpdate = 17,
  ScrollWheel = 22,
  TabletPoint = 23,
  TabletProximity = 24,
  OtherMouseDown = 25,
  OtherMouseUp = 26,
  OtherMouseDragged = 27,
};

bool isMouseEventType(EventType type);  // buttons, motion and the wheel
bool isKeyEventType(EventType type);    // key down and key up

// Modifier flags: the device-independent bits in the high half, the
// keyboard's own (which side of a pair was pressed) in the low bits.
namespace modifier_flags {
inline constexpr std::uint32_t kCapsLock = 0x10000;
inline constexpr std::uint32_t kShift = 0x20000;
inline constexpr std::uint32_t kControl = 0x40000;
inline constexpr std::uint32_t kOption = 0x80000;
inline constexpr std::uint32_t kCommand = 0x100000;
inline constexpr std::uint32_t kNumericPad = 0x200000;
inline constexpr std::uint32_t kHelp = 0x400000;
inline constexpr std::uint32_t kFunction = 0x800000;
inline constexpr std::uint32_t kDeviceIndependentMask = 0xffff0000;
// Device-dependent bits.
inline constexpr std::uint32_t kLeftControl = 0x1;
inline constexpr std::uint32_t kLeftShift = 0x2;
inline constexpr std::uint32_t kRightShift = 0x4;
inline constexpr std::uint32_t kLeftCommand = 0x8;
inline constexpr std::uint32_t kRightCommand = 0x10;
inline constexpr std::uint32_t kLeftOption = 0x20;
inline constexpr std::uint32_t kRightOption = 0x40;
inline constexpr std::uint32_t kRightControl = 0x2000;
}  // namespace modifier_flags

// Characters of the keys that have no character of their own.
namespace function_keys {
inline constexpr char32_t kUpArrow = 0xF700;
inline constexpr char32_t kDownArrow = 0xF701;
inline constexpr char32_t kLeftArrow = 0xF702;
inline constexpr char32_t kRightArrow = 0xF703;
inline constexpr char32_t kF1 = 0xF704;  // F2 ... F35 follow
inline constexpr char32_t kInsert = 0xF727;
inline constexpr char32_t kDelete = 0xF728;
inline constexpr char32_t kHome = 0xF729;
inline constexpr char32_t kEnd = 0xF72B;
inline constexpr char32_t kPageUp = 0xF72C;
inline constexpr char32_t kPageDown = 0xF72D;
// Whether a code point is one of the function-key characters (U+F700 to U+F8FF).
inline constexpr bool isFunctionKey(char32_t c) { return c >= 0xF700 && c <= 0xF8FF; }
}  // namespace function_keys

// A key's character as UTF-8 text (for function keys and tests).
std::string characterString(char32_t c);

struct Event {
  EventType type = EventType::ApplicationDefined;
  std::uint32_t modifierFlags = 0;
  std::uint16_t keyCode = 0;
  std::string characters;
  std::string charactersIgnoringModifiers;
  bool isRepeat = false;
  // In the window's coordinates when windowNumber is not 0, else on the screen.
  Point location;
  std::int32_t windowNumber = 0;
  int clickCount = 0;
  int buttonNumber = 0;  // 0 left, 1 right, 2 middle ...
  double deltaX = 0, deltaY = 0;
  double timestamp = 0;  // seconds
  // Application-defined events.
  std::int16_t subtype = 0;
  std::int64_t data1 = 0, data2 = 0;

  bool isMouse() const { return isMouseEventType(type); }
  bool isKey() const { return isKeyEventType(type); }
  std::uint32_t deviceIndependentFlags() const { return modifierFlags & modifier_flags::kDeviceIndependentMask; }

  // The common events. Locations are on the screen unless a window number is given.
  static Event mouse(EventType type, Point location, std::uint32_t flags = 0, std::int32_t windowNumber = 0,
                     int clickCount = 1);
  static Event otherMouse(EventType type, int buttonNumber, Point location, std::int32_t windowNumber = 0);
  static Event key(EventType type, std::uint16_t keyCode, std::string characters, std::uint32_t flags = 0,
                   bool isRepeat = false, std::string charactersIgnoringModifiers = {});
  static Event keyDown(std::uint16_t keyCode, std::string characters, std::uint32_t flags = 0) {
    return key(EventType::KeyDown, keyCode, std::move(characters), flags);
  }
  static Event keyUp(std::uint16_t keyCode, std::string characters, std::uint32_t flags = 0) {
    return key(EventType::KeyUp, keyCode, std::move(characters), flags);
  }
  static Event flagsChanged(std::uint32_t flags, std::uint16_t keyCode = 0);
  static Event scrollWheel(double deltaX, double deltaY, Point location, std::int32_t windowNumber = 0);
  static Event applicationDefined(std::int16_t subtype, std::int64_t data1 = 0, std::int64_t data2 = 0);
};

// An event as a runtime object, for the methods called by selector that
// take one (a menu delegate's key-equivalent question, a panel's sendEvent:).
class EventObject : public Object {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }
  explicit EventObject(Event event) : event_(std::move(event)) {}
  const Event& event() const { return event_; }

 private:
  Event event_;
};

Value boxEvent(const Event& event);
// The event a Value holds, or null when it holds none.
const Event* unboxEvent(const Value& value);

}  // namespace platform
