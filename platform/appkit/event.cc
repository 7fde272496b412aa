#include "platform/appkit/event.h"

namespace platform {

bool isMouseEventType(EventType type) {
  switch (type) {
    case EventType::LeftMouseDown:
    case EventType::LeftMouseUp:
    case EventType::RightMouseDown:
    case EventType::RightMouseUp:
    case EventType::MouseMoved:
    case EventType::LeftMouseDragged:
    case EventType::RightMouseDragged:
    case EventType::MouseEntered:
    case EventType::MouseExited:
    case EventType::ScrollWheel:
    case EventType::OtherMouseDown:
    case EventType::OtherMouseUp:
    case EventType::OtherMouseDragged:
      return true;
    default:
      return false;
  }
}

bool isKeyEventType(EventType type) { return type == EventType::KeyDown || type == EventType::KeyUp; }

std::string characterString(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

Event Event::mouse(EventType type, Point location, std::uint32_t flags, std::int32_t windowNumber,
                   int clickCount) {
  Event e;
  e.type = type;
  e.location = location;
  e.modifierFlags = flags;
  e.windowNumber = windowNumber;
  bool button = type == EventType::LeftMouseDown || type == EventType::LeftMouseUp ||
                type == EventType::RightMouseDown || type == EventType::RightMouseUp;
  e.clickCount = button ? clickCount : 0;
  if (type == EventType::RightMouseDown || type == EventType::RightMouseUp || type == EventType::RightMouseDragged)
    e.buttonNumber = 1;
  return e;
}

Event Event::otherMouse(EventType type, int buttonNumber, Point location, std::int32_t windowNumber) {
  Event e = mouse(type, location, 0, windowNumber, 1);
  e.buttonNumber = buttonNumber;
  e.clickCount = type == EventType::OtherMouseDragged ? 0 : 1;
  return e;
}

Event Event::key(EventType type, std::uint16_t keyCode, std::string characters, std::uint32_t flags, bool isRepeat,
                 std::string charactersIgnoringModifiers) {
  Event e;
  e.type = type;
  e.keyCode = keyCode;
  e.charactersIgnoringModifiers = charactersIgnoringModifiers.empty() ? characters : std::move(charactersIgnoringModifiers);
  e.characters = std::move(characters);
  e.modifierFlags = flags;
  e.isRepeat = isRepeat;
  return e;
}

Event Event::flagsChanged(std::uint32_t flags, std::uint16_t keyCode) {
  Event e;
  e.type = EventType::FlagsChanged;
  e.modifierFlags = flags;
  e.keyCode = keyCode;
  return e;
}

Event Event::scrollWheel(double deltaX, double deltaY, Point location, std::int32_t windowNumber) {
  Event e = mouse(EventType::ScrollWheel, location, 0, windowNumber, 0);
  e.deltaX = deltaX;
  e.deltaY = deltaY;
  return e;
}

Event Event::applicationDefined(std::int16_t subtype, std::int64_t data1, std::int64_t data2) {
  Event e;
  e.type = EventType::ApplicationDefined;
  e.subtype = subtype;
  e.data1 = data1;
  e.data2 = data2;
  return e;
}

const Class& EventObject::staticClass() {
  static const Class& c = ClassBuilder<EventObject>("Event", Object::staticClass()).build();
  return c;
}

Value boxEvent(const Event& event) { return Value(makeRef<EventObject>(event)); }

const Event* unboxEvent(const Value& value) {
  auto* box = value.as<EventObject>();
  return box ? &box->event() : nullptr;
}

}  // namespace platform
