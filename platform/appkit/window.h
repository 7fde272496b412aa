// Windows of the modelled user interface. Each has a window number on the
// virtual Mac's desktop, so that it stands in the one stacking order with
// the X server's frames; its frame is in the upward coordinates of event.h
// (origin at the main screen's bottom-left corner). The application keeps
// a list of its live windows (not owning them) and which one is key and
// main; a window's owner holds it with a Ref.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/control.h"
#include "platform/appkit/event.h"
#include "platform/foundation/notification.h"
#include "platform/foundation/object.h"

namespace platform {

// Window notifications on the default centre; the window is the sender.
inline constexpr const char* kWindowDidBecomeKeyNotification = "WindowDidBecomeKeyNotification";
inline constexpr const char* kWindowDidResignKeyNotification = "WindowDidResignKeyNotification";
inline constexpr const char* kWindowDidBecomeMainNotification = "WindowDidBecomeMainNotification";
inline constexpr const char* kWindowDidResignMainNotification = "WindowDidResignMainNotification";
inline constexpr const char* kWindowWillCloseNotification = "WindowWillCloseNotification";
inline constexpr const char* kWindowDidMoveNotification = "WindowDidMoveNotification";
inline constexpr const char* kWindowDidMiniaturizeNotification = "WindowDidMiniaturizeNotification";

namespace window_style {
inline constexpr std::uint32_t kBorderless = 0;
inline constexpr std::uint32_t kTitled = 1 << 0;
inline constexpr std::uint32_t kClosable = 1 << 1;
inline constexpr std::uint32_t kMiniaturizable = 1 << 2;
inline constexpr std::uint32_t kResizable = 1 << 3;
inline constexpr std::uint32_t kUtility = 1 << 4;  // panels
inline constexpr std::uint32_t kNonactivatingPanel = 1 << 7;
// The title bar's height in a titled window.
inline constexpr double kTitleBarHeight = 22;
}  // namespace window_style

namespace collection_behavior {
inline constexpr std::uint32_t kDefault = 0;
inline constexpr std::uint32_t kCanJoinAllSpaces = 1 << 0;
inline constexpr std::uint32_t kMoveToActiveSpace = 1 << 1;
inline constexpr std::uint32_t kManaged = 1 << 2;
inline constexpr std::uint32_t kTransient = 1 << 3;
inline constexpr std::uint32_t kStationary = 1 << 4;
inline constexpr std::uint32_t kParticipatesInCycle = 1 << 5;
inline constexpr std::uint32_t kIgnoresCycle = 1 << 6;
inline constexpr std::uint32_t kFullScreenPrimary = 1 << 7;
}  // namespace collection_behavior

// Levels (the desktop's own numbers).
namespace window_level {
inline constexpr int kNormal = 0;
inline constexpr int kFloating = 3;
inline constexpr int kModalPanel = 8;
inline constexpr int kMainMenu = 24;
inline constexpr int kStatus = 25;
inline constexpr int kPopUpMenu = 101;
inline constexpr int kScreenSaver = 1000;
}  // namespace window_level

enum class WindowOrder { Out = 0, Above = 1, Below = -1 };

// The screens, in the upward coordinates: the main screen first.
struct Screen {
  Rect frame;
  Rect visibleFrame;  // less the menu bar on the main screen
  static std::vector<Screen> screens();
  static Screen mainScreen();
};
// Conversions between the desktop's downward pixel rectangles and frames.
Rect frameFromDesktopRect(int x, int y, int width, int height);
void desktopRectFromFrame(const Rect& frame, int* x, int* y, int* width, int* height);

class WindowController;

// Delegate methods called by selector where the delegate responds:
//   windowShouldClose: (window) -> bool   before performClose: closes
//   windowWillClose: windowDidBecomeKey: windowDidResignKey:
//   windowDidBecomeMain: windowDidResignMain: windowDidMove:
//       (each with the notification of that name)
class Window : public Object {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }

  // A window is made off screen (ordered out) whatever `defer` says; the
  // flag is kept for inspection.
  Window(Rect contentRect, std::uint32_t styleMask = window_style::kTitled | window_style::kClosable,
         bool defer = true);
  ~Window() override;

  std::int32_t windowNumber() const { return number_; }

  const Rect& frame() const { return frame_; }
  void setFrame(Rect frame);
  void setFrameOrigin(Point origin);
  void setFrameTopLeftPoint(Point topLeft);
  Rect contentRect() const { return contentRectForFrameRect(frame_, style_); }
  void setContentSize(Size size);
  static Rect contentRectForFrameRect(const Rect& frame, std::uint32_t styleMask);
  static Rect frameRectForContentRect(const Rect& content, std::uint32_t styleMask);
  // Centred horizontally and a little above the middle of the main screen's
  // visible frame, as the platform places a window.
  void center();

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  std::uint32_t styleMask() const { return style_; }
  void setStyleMask(std::uint32_t style) { style_ = style; }
  int level() const { return level_; }
  void setLevel(int level);

  // Ordering in the desktop's one stacking order.
  void orderWindow(WindowOrder order, std::int32_t relativeTo);
  void orderFront(Object* = nullptr) { orderWindow(WindowOrder::Above, 0); }
  void orderBack(Object* = nullptr) { orderWindow(WindowOrder::Below, 0); }
  void orderOut(Object* = nullptr) { orderWindow(WindowOrder::Out, 0); }
  // In front even when the application is not active.
  void orderFrontRegardless() { orderWindow(WindowOrder::Above, 0); }
  void makeKeyAndOrderFront(Object* sender = nullptr);
  void makeKeyWindow();
  void makeMainWindow();
  bool isVisible() const;
  bool isKeyWindow() const;
  bool isMainWindow() const;
  virtual bool canBecomeKeyWindow() const;   // titled or resizable windows
  virtual bool canBecomeMainWindow() const;  // the same, and not a panel

  // Closing: the delegate's windowWillClose: and the notification, then the
  // window is ordered out and loses key and main status. performClose:
  // asks windowShouldClose: first, and beeps when the window has no close
  // button or the delegate says no.
  void close();
  void performClose(Object* sender = nullptr);
  void performMiniaturize(Object* sender = nullptr);
  void performZoom(Object* sender = nullptr);
  bool isMiniaturized() const { return miniaturized_; }
  void deminiaturize(Object* sender = nullptr);
  bool isZoomed() const { return zoomed_; }

  bool ignoresMouseEvents() const { return ignoresMouse_; }
  void setIgnoresMouseEvents(bool on) { ignoresMouse_ = on; }
  bool isReleasedWhenClosed() const { return releasedWhenClosed_; }
  void setReleasedWhenClosed(bool on) { releasedWhenClosed_ = on; }
  bool isExcludedFromWindowsMenu() const { return excludedFromWindowsMenu_; }
  void setExcludedFromWindowsMenu(bool on) { excludedFromWindowsMenu_ = on; }
  bool isOneShot() const { return oneShot_; }
  void setOneShot(bool on) { oneShot_ = on; }
  bool isDeferred() const { return deferred_; }
  std::uint32_t collectionBehavior() const { return collection_; }
  void setCollectionBehavior(std::uint32_t behavior) { collection_ = behavior; }
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool on) { opaque_ = on; }
  bool hasShadow() const { return shadow_; }
  void setHasShadow(bool on) { shadow_ = on; }
  double alphaValue() const { return alpha_; }
  void setAlphaValue(double alpha) { alpha_ = alpha; }
  // 0xAARRGGBB; a fully transparent colour makes a transparent window.
  std::uint32_t backgroundColor() const { return background_; }
  void setBackgroundColor(std::uint32_t argb) { background_ = argb; }
  bool hidesOnDeactivate() const { return hidesOnDeactivate_; }
  void setHidesOnDeactivate(bool on) { hidesOnDeactivate_ = on; }

  // The frame kept in the user defaults under "NSWindow Frame <name>":
  // naming a window reads a saved frame if there is one; moving or resizing
  // a named window saves it.
  const std::string& frameAutosaveName() const { return autosaveName_; }
  bool setFrameAutosaveName(std::string name);
  static std::string frameDefaultsKey(std::string_view name);
  void saveFrameUsingName(std::string_view name) const;
  bool setFrameUsingName(std::string_view name);
  // "x y width height" of the frame followed by the main screen's frame.
  std::string stringWithSavedFrame() const;
  bool setFrameFromString(std::string_view text);

  Object* delegate() const { return delegate_; }
  void setDelegate(Object* delegate) { delegate_ = delegate; }
  WindowController* windowController() const { return controller_; }
  void setWindowController(WindowController* controller) { controller_ = controller; }

  // The content view holds the window's controls; it is as large as the
  // content rectangle.
  View& contentView() const { return *content_; }
  void setContentView(Ref<View> view);
  View* viewWithIdentifier(std::string_view identifier) const { return content_->viewWithIdentifier(identifier); }
  template <class T>
  T* find(std::string_view identifier) const {
    return dynamic_cast<T*>(viewWithIdentifier(identifier));
  }
  // The button a return key presses, if any.
  Button* defaultButton() const { return defaultButton_; }
  void setDefaultButton(Button* button) { defaultButton_ = button; }

  // Events the application hands to the window: a mouse down goes to the
  // view under it (and makes the window key when it can be), a key down to
  // the controls' key equivalents and the default button. Every event is
  // recorded for inspection.
  virtual void sendEvent(const Event& event);
  const std::vector<Event>& receivedEvents() const { return received_; }
  void clearReceivedEvents() { received_.clear(); }

  // Points between the window's coordinates and the screen's.
  Point convertPointToScreen(Point p) const { return {p.x + frame_.x, p.y + frame_.y}; }
  Point convertPointFromScreen(Point p) const { return {p.x - frame_.x, p.y - frame_.y}; }

  std::string description() const override;

 protected:
  void postWindowNotification(const char* name, Selector delegateMethod);

 private:
  friend class Application;
  void placeOnDesktop();
  void frameChanged(bool moved);
  void resignKeyState();
  void resignMainState();

  std::int32_t number_ = 0;
  Rect frame_;
  std::string title_;
  std::uint32_t style_;
  int level_ = window_level::kNormal;
  bool deferred_;
  bool miniaturized_ = false, zoomed_ = false;
  Rect unzoomedFrame_;
  bool ignoresMouse_ = false;
  bool releasedWhenClosed_ = true;
  bool excludedFromWindowsMenu_ = false;
  bool oneShot_ = false;
  std::uint32_t collection_ = collection_behavior::kDefault;
  bool opaque_ = true, shadow_ = true;
  double alpha_ = 1;
  std::uint32_t background_ = 0xffececec;
  bool hidesOnDeactivate_ = false;
  std::string autosaveName_;
  Object* delegate_ = nullptr;
  WindowController* controller_ = nullptr;
  Ref<View> content_;
  Button* defaultButton_ = nullptr;
  std::vector<Event> received_;
};

// A panel: not released when closed, never main, and (floating) above the
// normal level.
class Panel : public Window {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }
  Panel(Rect contentRect, std::uint32_t styleMask = window_style::kTitled | window_style::kClosable |
                                                    window_style::kUtility,
        bool defer = true);
  bool canBecomeMainWindow() const override { return false; }
  bool isFloatingPanel() const { return floating_; }
  void setFloatingPanel(bool on);
  bool becomesKeyOnlyIfNeeded() const { return keyOnlyIfNeeded_; }
  void setBecomesKeyOnlyIfNeeded(bool on) { keyOnlyIfNeeded_ = on; }
  bool worksWhenModal() const { return worksWhenModal_; }
  void setWorksWhenModal(bool on) { worksWhenModal_ = on; }

 private:
  bool floating_ = false, keyOnlyIfNeeded_ = false, worksWhenModal_ = false;
};

// Owns a window, made on first use by a builder or from a nib.
//
// A self-owning controller (setOwnsSelf) keeps a reference to itself that
// it drops when its window closes; to be told it must be the window's
// delegate (its windowWillClose: method).
class WindowController : public Object {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }

  using WindowBuilder = std::function<Ref<Window>(WindowController& controller)>;
  // Loads the named nib with `owner` as its owner and answers its window
  // (the nib module sets this hook; with none set, nothing loads).
  using NibLoader = std::function<Ref<Window>(const std::string& nibName, Object& owner)>;
  static void setNibLoader(NibLoader loader);
  static const NibLoader& nibLoader();

  explicit WindowController(Ref<Window> window);
  explicit WindowController(WindowBuilder builder);
  // `owner` null: the controller owns the nib itself.
  explicit WindowController(std::string nibName, Object* owner = nullptr);
  ~WindowController() override;

  // Loads the window when it is not yet loaded; null when it cannot be.
  Window* window();
  bool isWindowLoaded() const { return window_ != nullptr; }
  void setWindow(Ref<Window> window);
  const std::string& windowNibName() const { return nibName_; }
  Object* owner() const { return owner_ ? owner_ : const_cast<WindowController*>(this); }

  // The frame autosave name given to the window when it loads.
  const std::string& windowFrameAutosaveName() const { return autosaveName_; }
  void setWindowFrameAutosaveName(std::string name);

  virtual void windowWillLoad() {}
  virtual void windowDidLoad() {}
  // Shows the window and makes it key: centred first when it has an
  // autosave name whose frame the user defaults do not hold.
  virtual void showWindow(Object* sender = nullptr);
  void close();

  bool ownsSelf() const { return selfRef_ != nullptr; }
  void setOwnsSelf(bool on);
  // The window's delegate method.
  virtual void windowWillClose(Notification* notification);

 protected:
  virtual void loadWindow();

 private:
  Ref<Window> window_;
  WindowBuilder builder_;
  std::string nibName_;
  Object* owner_ = nullptr;
  std::string autosaveName_;
  Ref<WindowController> selfRef_;
  bool loading_ = false;
};

// Owns a view, made on first use by a builder or from a nib.
class ViewController : public Object {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }

  using ViewBuilder = std::function<Ref<View>(ViewController& controller)>;
  using NibLoader = std::function<Ref<View>(const std::string& nibName, Object& owner)>;
  static void setNibLoader(NibLoader loader);
  static const NibLoader& nibLoader();

  explicit ViewController(ViewBuilder builder);
  explicit ViewController(std::string nibName);

  View* view();
  bool isViewLoaded() const { return view_ != nullptr; }
  void setView(Ref<View> view) { view_ = std::move(view); }
  const std::string& nibName() const { return nibName_; }
  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  const Value& representedObject() const { return represented_; }
  void setRepresentedObject(Value value) { represented_ = std::move(value); }

  virtual void viewDidLoad() {}

 protected:
  virtual void loadView();

 private:
  Ref<View> view_;
  ViewBuilder builder_;
  std::string nibName_;
  std::string title_;
  Value represented_;
};

}  // namespace platform
