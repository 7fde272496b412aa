// The front end's event translation: which of the application's events
// belong to X, and their records for the server.
//
// Main thread only. A translated event reaches the X server thread only as
// a record posted through sendXEvent (the event ring).
#include <cstring>
#include <map>

#include "platform/appkit/window.h"
#include "programs/Xserver/hw/darwin/darwinEvents.h"
#include "programs/Xserver/hw/darwin/quartz/Preferences.h"
#include "programs/Xserver/hw/darwin/quartz/XServer.h"
#include "programs/Xserver/hw/darwin/quartz/quartz.h"

using platform::Event;
using platform::EventType;
using platform::Object;
using platform::Value;
namespace mf = platform::modifier_flags;

AquaMenuBarBox aquaMenuBarBox;
int origAquaMenuBarHeight = 0;
std::atomic<int> useAquaMenuBarInfo{1};

namespace {

// A left press went to X in rootless mode: its release belongs to X too,
// wherever the pointer is by then.
bool mouse1Pressed = false;
// The last pointer position on the screen (upward coordinates), for the
// motion of events that carry no window.
platform::Point lastpt;

// The hot key table's entries that move the keyboard focus between
// windows: the system takes those keys even while X has the keyboard.
constexpr int kHotKeyEntries[] = {46, 47};

// The modifiers a hot key is told apart by (shift, control, option, command).
constexpr std::uint32_t kHotKeyModifierMask = mf::kShift | mf::kControl | mf::kOption | mf::kCommand;

// Keyboards that report only which modifier is down, not which side: the
// server maps the side bits to keys, so the left one stands in.
std::uint32_t CompleteDeviceFlags(std::uint32_t flags) {
  if ((flags & mf::kCommand) && !(flags & (mf::kLeftCommand | mf::kRightCommand))) flags |= mf::kLeftCommand;
  if ((flags & mf::kShift) && !(flags & (mf::kLeftShift | mf::kRightShift))) flags |= mf::kLeftShift;
  if ((flags & mf::kControl) && !(flags & (mf::kLeftControl | mf::kRightControl))) flags |= mf::kLeftControl;
  if ((flags & mf::kOption) && !(flags & (mf::kLeftOption | mf::kRightOption))) flags |= mf::kLeftOption;
  return flags;
}

// The switch key's modifiers must all be down and nothing else but caps
// lock. Only the device-independent half counts as "something else": the
// low bits name the side of a modifier, and the completion above adds them
// to every event, so a stored combination without them (the default) could
// otherwise never match.
bool IsSwitchKey(const Event& e, std::uint32_t flags) {
  if (e.type != EventType::KeyDown || e.isRepeat) return false;
  if (static_cast<int>(e.keyCode) != Preferences::keyCode()) return false;
  const auto wanted = static_cast<std::uint32_t>(Preferences::modifiers());
  if ((flags & wanted) != wanted) return false;
  const std::uint32_t others = flags & ~wanted & ~mf::kCapsLock & mf::kDeviceIndependentMask;
  return others == 0;
}

// The application's own window an event names (null for none, and for the
// window library's frames, which the application holds no window for).
platform::Window* WindowOf(const Event& e) {
  return e.windowNumber ? platform::App().windowWithWindowNumber(e.windowNumber) : nullptr;
}

// Whether the window under the event is one of X's; without display-mode
// procedures there is no telling, and the event stays with the application.
bool OverX11Window(const Event& e) {
  if (!quartzProcs || !quartzProcs->IsX11Window) return false;
  return quartzProcs->IsX11Window(WindowOf(e), e.windowNumber);
}

bool IsMotionType(EventType type) {
  switch (type) {
    case EventType::MouseMoved:
    case EventType::LeftMouseDragged:
    case EventType::RightMouseDragged:
    case EventType::ScrollWheel:
    case EventType::OtherMouseDragged:
      return true;
    default:
      return false;
  }
}

// X's button for the platform's "other" button b (2 the middle one):
// buttons 4 and 5 are the wheel's, so the higher ones skip them.
int OtherButton(int b) {
  if (b == 2) return 2;
  return b + 1 > 3 ? b + 3 : b + 1;
}

void SetArgument(xEvent* record, std::int32_t value) {
  std::memcpy(reinterpret_cast<std::uint8_t*>(record) + 12, &value, sizeof value);
}

// An Event argument travels boxed; a call without one answers false. The
// call through the member pointer reaches a subclass's override.
template <bool (XServer::*Fn)(const Event&)>
platform::Class::Method EventMethod() {
  return [](Object& self, std::span<const Value> args) {
    const Event* event = args.empty() ? nullptr : platform::unboxEvent(args[0]);
    return Value(event && (static_cast<XServer&>(self).*Fn)(*event));
  };
}

bool Rootless() { return quartzRootless == 1; }
bool FullScreen() { return quartzRootless == 0; }

}  // namespace

void XServer::addEventTranslationMethods(platform::ClassBuilder<XServer>& builder) {
  builder.method("translateEvent:", EventMethod<&XServer::translateEvent>())
      .method("isSymbolicHotKeyEvent:", EventMethod<&XServer::isSymbolicHotKeyEvent>())
      .method("shouldPerformKeyEquivalent:", EventMethod<&XServer::shouldPerformKeyEquivalent>());
}

bool XServer::translateEvent(const Event& e) {
  if (!sendServerEvents_) return false;

  const EventType type = e.type;
  const std::uint32_t flags = CompleteDeviceFlags(e.modifierFlags);

  if (FullScreen()) {
    if (IsSwitchKey(e, flags)) {
      toggle();
      return true;
    }
    if (!serverVisible_) return false;
  }

  xEvent record{};
  switch (type) {
    case EventType::LeftMouseDown:
      if (Rootless() && !OverX11Window(e)) return false;
      if (!x11Active_) activateX11(true);
      mouse1Pressed = true;
      getMousePosition(&record, &e);
      record.u.u.type = ButtonPress;
      record.u.u.detail = 1;
      break;
    case EventType::LeftMouseUp:
      if (Rootless() && !mouse1Pressed) return false;
      mouse1Pressed = false;
      getMousePosition(&record, &e);
      record.u.u.type = ButtonRelease;
      record.u.u.detail = 1;
      break;
    case EventType::RightMouseDown:
    case EventType::RightMouseUp:
      getMousePosition(&record, &e);
      record.u.u.type = type == EventType::RightMouseDown ? ButtonPress : ButtonRelease;
      record.u.u.detail = 3;
      break;
    case EventType::OtherMouseDown:
    case EventType::OtherMouseUp:
      getMousePosition(&record, &e);
      record.u.u.type = type == EventType::OtherMouseDown ? ButtonPress : ButtonRelease;
      record.u.u.detail = static_cast<std::uint8_t>(OtherButton(e.buttonNumber));
      break;
    case EventType::MouseMoved:
    case EventType::LeftMouseDragged:
    case EventType::RightMouseDragged:
    case EventType::OtherMouseDragged:
      getMousePosition(&record, &e);
      record.u.u.type = MotionNotify;
      break;
    case EventType::KeyDown:
      if (!x11Active_) {
        swallowedKey_ = 0;
        return false;
      }
      // A key typed with the pointer over the menu bar is the menu bar's.
      if (!getMousePosition(&record, nullptr)) {
        swallowedKey_ = e.keyCode;
        return false;
      }
      if (quartzEnableKeyEquivalents) {
        if (isSymbolicHotKeyEvent(e)) {
          swallowedKey_ = e.keyCode;
          return false;
        }
        platform::Ref<platform::Menu> menu(platform::App().mainMenu());
        if (shouldPerformKeyEquivalent(e) && menu && menu->performKeyEquivalent(e)) {
          swallowedKey_ = e.keyCode;
          return true;
        }
      }
      record.u.u.type = KeyPress;
      record.u.u.detail = static_cast<std::uint8_t>(e.keyCode);
      break;
    case EventType::KeyUp:
      if (!x11Active_) {
        swallowedKey_ = 0;
        return false;
      }
      // Key code 0 is a key too, but 0 here means "none swallowed".
      if (swallowedKey_ != 0 && swallowedKey_ == e.keyCode) {
        swallowedKey_ = 0;
        return false;
      }
      record.u.u.type = KeyRelease;
      record.u.u.detail = static_cast<std::uint8_t>(e.keyCode);
      break;
    case EventType::FlagsChanged:
      if (!x11Active_) return false;
      record.u.u.type = AppEventModifiers;
      SetArgument(&record, static_cast<std::int32_t>(flags));
      break;
    case EventType::ScrollWheel:
      if (Rootless() && !OverX11Window(e)) return false;
      getMousePosition(&record, &e);
      record.u.u.type = AppEventScroll;
      if (e.deltaY > 0.001)
        SetArgument(&record, 1);
      else if (e.deltaY < -0.001)
        SetArgument(&record, -1);
      else
        return true;  // too small to turn into a click of the wheel
      break;
    default:
      return false;
  }

  platform::Data bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  sendXEvent(std::move(bytes));

  // A single click on a window is the application's as well: it activates
  // and drags the window.
  if (Rootless() && (type == EventType::LeftMouseDown || type == EventType::LeftMouseUp) && e.clickCount == 1 &&
      e.windowNumber != 0)
    return false;
  return true;
}

bool XServer::isSymbolicHotKeyEvent(const Event& e) {
  if (!symbolicHotKeysBuilt_) {
    symbolicHotKeysBuilt_ = true;
    std::map<int, platform::SymbolicHotKey> table;
    if (platform::readSymbolicHotKeys(&table)) {
      for (int entry : kHotKeyEntries) {
        auto it = table.find(entry);
        if (it == table.end() || !it->second.enabled) continue;
        const std::uint32_t m = it->second.modifiers;
        std::uint32_t flags = 0;
        if (m & platform::kHotKeyCommand) flags |= mf::kCommand;
        if (m & platform::kHotKeyShift) flags |= mf::kShift;
        if (m & platform::kHotKeyOption) flags |= mf::kOption;
        if (m & platform::kHotKeyControl) flags |= mf::kControl;
        symbolicHotKeys_.emplace(it->second.keyCode, flags);
      }
    }
  }
  return symbolicHotKeys_.count({e.keyCode, e.modifierFlags & kHotKeyModifierMask}) != 0;
}

bool XServer::shouldPerformKeyEquivalent(const Event&) { return true; }

bool XServer::getMousePosition(xEvent* record, const Event* e, bool forceAsMouse) {
  platform::Point p;
  if (e && e->windowNumber != 0) {
    // The application's windows count from their origin; for any other
    // window the location already lies on the screen.
    p = e->location;
    if (platform::Window* w = WindowOf(*e)) {
      p.x += w->frame().x;
      p.y += w->frame().y;
    }
    lastpt = p;
  } else if (e) {
    if (IsMotionType(e->type)) {
      p = {lastpt.x + e->deltaX, lastpt.y - e->deltaY};
    } else {
      p = e->location;
    }
    lastpt = e->location;
  } else {
    p = platform::App().mouseLocation();
    if (forceAsMouse) lastpt = p;
  }

  record->u.keyButtonPointer.rootX = static_cast<std::int16_t>(static_cast<int>(p.x));
  const platform::Rect menuBar{aquaMenuBarBox.x, aquaMenuBarBox.y, aquaMenuBarBox.width, aquaMenuBarBox.height};
  if (Rootless() && ::useAquaMenuBarInfo && menuBar.contains(p)) {
    record->u.keyButtonPointer.rootY = static_cast<std::int16_t>(aquaMenuBarHeight);
    return false;
  }
  const double height = platform::Screen::mainScreen().frame.height;
  record->u.keyButtonPointer.rootY = static_cast<std::int16_t>(static_cast<int>(height - p.y));
  return true;
}
