#include "platform/appkit/window.h"

#include <cmath>
#include <sstream>

#include "platform/appkit/application.h"
#include "platform/foundation/defaults.h"
#include "platform/foundation/format.h"
#include "platform/vmac/desktop.h"
#include "platform/vmac/display.h"

namespace platform {

// ----------------------------------------------------------------- screens

namespace {

double mainScreenHeight() { return vmac::DisplayBounds(vmac::MainDisplay()).height; }

Rect fromDesktop(const vmac::Rect& r) { return frameFromDesktopRect(r.x, r.y, r.width, r.height); }

vmac::Rect toDesktop(const Rect& frame) {
  vmac::Rect r;
  desktopRectFromFrame(frame, &r.x, &r.y, &r.width, &r.height);
  return r;
}

Value objectValue(Object* o) { return Value(Ref<Object>(o)); }

}  // namespace

Rect frameFromDesktopRect(int x, int y, int width, int height) {
  return {static_cast<double>(x), mainScreenHeight() - (y + height), static_cast<double>(width),
          static_cast<double>(height)};
}

void desktopRectFromFrame(const Rect& frame, int* x, int* y, int* width, int* height) {
  *x = static_cast<int>(std::floor(frame.x));
  *width = static_cast<int>(std::ceil(frame.width));
  *height = static_cast<int>(std::ceil(frame.height));
  *y = static_cast<int>(std::floor(mainScreenHeight() - frame.maxY()));
}

std::vector<Screen> Screen::screens() {
  std::vector<Screen> out;
  for (vmac::DisplayId id : vmac::ActiveDisplays())
    out.push_back({fromDesktop(vmac::DisplayBounds(id)), fromDesktop(vmac::VisibleFrame(id))});
  return out;
}

Screen Screen::mainScreen() {
  vmac::DisplayId id = vmac::MainDisplay();
  return {fromDesktop(vmac::DisplayBounds(id)), fromDesktop(vmac::VisibleFrame(id))};
}

// ------------------------------------------------------------------ Window

const Class& Window::staticClass() {
  static const Class& c =
      ClassBuilder<Window>("Window", Object::staticClass())
          .property("title", &Window::title, &Window::setTitle)
          .property("windowNumber", &Window::windowNumber)
          .property("level", &Window::level, &Window::setLevel)
          .property("visible", &Window::isVisible)
          .property("keyWindow", &Window::isKeyWindow)
          .property("mainWindow", &Window::isMainWindow)
          .property("frameAutosaveName", &Window::frameAutosaveName)
          .method("orderFront:", &Window::orderFront)
          .method("orderBack:", &Window::orderBack)
          .method("orderOut:", &Window::orderOut)
          .method("orderFrontRegardless", &Window::orderFrontRegardless)
          .method("makeKeyAndOrderFront:", &Window::makeKeyAndOrderFront)
          .method("makeKeyWindow", &Window::makeKeyWindow)
          .method("makeMainWindow", &Window::makeMainWindow)
          .method("close", &Window::close)
          .method("performClose:", &Window::performClose)
          .method("performMiniaturize:", &Window::performMiniaturize)
          .method("performZoom:", &Window::performZoom)
          .method("deminiaturize:", &Window::deminiaturize)
          .method("center", &Window::center)
          .method("canBecomeKeyWindow", &Window::canBecomeKeyWindow)
          .method("canBecomeMainWindow", &Window::canBecomeMainWindow)
          .build();
  return c;
}

Window::Window(Rect contentRect, std::uint32_t styleMask, bool defer)
    : frame_(frameRectForContentRect(contentRect, styleMask)), style_(styleMask), deferred_(defer) {
  content_ = makeRef<View>(Rect{0, 0, contentRect.width, contentRect.height});
  content_->window_ = this;
  placeOnDesktop();
  Application::shared().addWindow(this);
}

Window::~Window() {
  if (Application::hasShared()) Application::shared().removeWindow(this);
  if (content_) content_->window_ = nullptr;
  vmac::RemoveWindow(number_);
}

void Window::placeOnDesktop() {
  number_ = vmac::AddApplicationWindow(toDesktop(frame_), background_, level_);
  // A new window is not on screen until it is ordered in.
  vmac::OrderWindow(number_, vmac::Order::Out, 0);
}

Rect Window::contentRectForFrameRect(const Rect& frame, std::uint32_t styleMask) {
  Rect r = frame;
  if (styleMask & window_style::kTitled) r.height = std::max(0.0, r.height - window_style::kTitleBarHeight);
  return r;
}

Rect Window::frameRectForContentRect(const Rect& content, std::uint32_t styleMask) {
  Rect r = content;
  if (styleMask & window_style::kTitled) r.height += window_style::kTitleBarHeight;
  return r;
}

void Window::setFrame(Rect frame) {
  bool moved = frame.x != frame_.x || frame.y != frame_.y;
  frame_ = frame;
  frameChanged(moved);
}

void Window::setFrameOrigin(Point origin) { setFrame({origin.x, origin.y, frame_.width, frame_.height}); }

void Window::setFrameTopLeftPoint(Point topLeft) {
  setFrame({topLeft.x, topLeft.y - frame_.height, frame_.width, frame_.height});
}

void Window::setContentSize(Size size) {
  Rect content = contentRect();
  // The top edge stays where it is, as the platform resizes windows.
  Rect grown = frameRectForContentRect({content.x, content.maxY() - size.height, size.width, size.height}, style_);
  setFrame(grown);
}

void Window::frameChanged(bool moved) {
  Rect content = contentRect();
  content_->setFrame({0, 0, content.width, content.height});
  vmac::SetApplicationWindowLook(number_, toDesktop(frame_), background_);
  if (!autosaveName_.empty()) saveFrameUsingName(autosaveName_);
  if (moved) postWindowNotification(kWindowDidMoveNotification, "windowDidMove:");
}

void Window::center() {
  Rect visible = Screen::mainScreen().visibleFrame;
  double x = visible.x + std::floor((visible.width - frame_.width) / 2);
  // A little above the middle: a sixth of the free height more below than above.
  double free = visible.height - frame_.height;
  double y = visible.y + std::floor(free / 2 + free / 6);
  setFrameOrigin({x, y});
}

void Window::setLevel(int level) {
  level_ = level;
  vmac::SetWindowLevel(number_, level);
}

void Window::orderWindow(WindowOrder order, std::int32_t relativeTo) {
  Ref<Window> keep(this);
  if (order == WindowOrder::Out) {
    vmac::OrderWindow(number_, vmac::Order::Out, 0);
    if (Application::hasShared()) Application::shared().windowResigned(this);
    return;
  }
  miniaturized_ = false;
  vmac::OrderWindow(number_, order == WindowOrder::Above ? vmac::Order::Above : vmac::Order::Below, relativeTo);
}

void Window::makeKeyAndOrderFront(Object*) {
  orderFront();
  makeKeyWindow();
  makeMainWindow();
}

void Window::makeKeyWindow() {
  if (canBecomeKeyWindow()) Application::shared().windowBecameKey(this);
}

void Window::makeMainWindow() {
  if (canBecomeMainWindow()) Application::shared().windowBecameMain(this);
}

bool Window::isVisible() const { return vmac::IsOrderedIn(number_); }
bool Window::isKeyWindow() const { return Application::hasShared() && Application::shared().keyWindow() == this; }
bool Window::isMainWindow() const { return Application::hasShared() && Application::shared().mainWindow() == this; }
bool Window::canBecomeKeyWindow() const { return (style_ & (window_style::kTitled | window_style::kResizable)) != 0; }
bool Window::canBecomeMainWindow() const { return canBecomeKeyWindow(); }

void Window::postWindowNotification(const char* name, Selector delegateMethod) {
  auto note = makeRef<Notification>(name, Ref<Object>(this));
  if (delegate_ && delegate_->respondsToSelector(delegateMethod)) {
    Ref<Object> keepDelegate(delegate_);
    delegate_->perform(delegateMethod, {Value(note)});
  }
  NotificationCenter::defaultCenter().post(note);
}

void Window::close() {
  // The delegate (a self-owning controller, say) may drop the last
  // reference to itself and to this window while it is told; both stay
  // until the close is done.
  Ref<Window> keep(this);
  Ref<Object> keepDelegate(delegate_);
  postWindowNotification(kWindowWillCloseNotification, "windowWillClose:");
  orderOut();
  miniaturized_ = false;
}

void Window::performClose(Object*) {
  if (!(style_ & window_style::kClosable)) {
    Application::shared().beep();
    return;
  }
  if (delegate_ && delegate_->respondsToSelector("windowShouldClose:")) {
    Ref<Object> keepDelegate(delegate_);
    if (!delegate_->perform("windowShouldClose:", {objectValue(this)}).boolValue()) return;
  }
  close();
}

void Window::performMiniaturize(Object*) {
  if (!(style_ & window_style::kMiniaturizable)) {
    Application::shared().beep();
    return;
  }
  orderOut();
  miniaturized_ = true;
  postWindowNotification(kWindowDidMiniaturizeNotification, "windowDidMiniaturize:");
}

void Window::deminiaturize(Object*) {
  if (!miniaturized_) return;
  makeKeyAndOrderFront();
}

void Window::performZoom(Object*) {
  if (!(style_ & window_style::kResizable)) {
    Application::shared().beep();
    return;
  }
  if (zoomed_) {
    zoomed_ = false;
    setFrame(unzoomedFrame_);
  } else {
    unzoomedFrame_ = frame_;
    zoomed_ = true;
    setFrame(Screen::mainScreen().visibleFrame);
  }
}

std::string Window::frameDefaultsKey(std::string_view name) { return "NSWindow Frame " + std::string(name); }

std::string Window::stringWithSavedFrame() const {
  Rect s = Screen::mainScreen().frame;
  auto n = [](double v) { return format("%d", static_cast<long long>(std::lround(v))); };
  return n(frame_.x) + " " + n(frame_.y) + " " + n(frame_.width) + " " + n(frame_.height) + " " + n(s.x) + " " +
         n(s.y) + " " + n(s.width) + " " + n(s.height) + " ";
}

bool Window::setFrameFromString(std::string_view text) {
  std::istringstream in{std::string(text)};
  Rect r;
  if (!(in >> r.x >> r.y >> r.width >> r.height) || r.width < 0 || r.height < 0) return false;
  setFrame(r);
  return true;
}

void Window::saveFrameUsingName(std::string_view name) const {
  if (name.empty()) return;
  UserDefaults::standardUserDefaults().setObject(frameDefaultsKey(name), Value(stringWithSavedFrame()));
}

bool Window::setFrameUsingName(std::string_view name) {
  if (name.empty()) return false;
  std::optional<std::string> saved = UserDefaults::standardUserDefaults().stringForKey(frameDefaultsKey(name));
  if (!saved) return false;
  // Reading the saved frame must not write it back under the old name.
  std::string keepName = std::exchange(autosaveName_, std::string());
  bool ok = setFrameFromString(*saved);
  autosaveName_ = std::move(keepName);
  return ok;
}

bool Window::setFrameAutosaveName(std::string name) {
  if (name == autosaveName_) return true;
  if (!name.empty() && Application::hasShared())
    for (Window* w : Application::shared().windows())
      if (w != this && w->autosaveName_ == name) return false;  // one window per name
  autosaveName_ = std::move(name);
  // A saved frame is taken at once; the current one is saved only when the
  // window moves, so that a first showing can tell it has none yet.
  if (!autosaveName_.empty()) setFrameUsingName(autosaveName_);
  return true;
}

void Window::setContentView(Ref<View> view) {
  if (!view) view = makeRef<View>();
  content_->window_ = nullptr;
  view->removeFromSuperview();
  content_ = std::move(view);
  content_->window_ = this;
  Rect content = contentRect();
  content_->setFrame({0, 0, content.width, content.height});
}

void Window::sendEvent(const Event& event) {
  Ref<Window> keep(this);
  received_.push_back(event);
  switch (event.type) {
    case EventType::LeftMouseDown: {
      if (canBecomeKeyWindow() && !isKeyWindow()) makeKeyAndOrderFront();
      for (View* v = content_->hitTest(event.location); v; v = v->superview())
        if (v->mouseDown(event)) break;
      break;
    }
    case EventType::KeyDown: {
      if (content_->performKeyEquivalent(event)) break;
      bool isReturn = event.characters == "\r" || event.characters == "\x03";
      if (isReturn && defaultButton_) defaultButton_->performClick(this);
      break;
    }
    default:
      break;
  }
}

std::string Window::description() const {
  return format("<%@: %d \"%@\">", isa().name(), number_, title_);
}

// ------------------------------------------------------------------- Panel

const Class& Panel::staticClass() {
  static const Class& c = ClassBuilder<Panel>("Panel", Window::staticClass()).build();
  return c;
}

Panel::Panel(Rect contentRect, std::uint32_t styleMask, bool defer) : Window(contentRect, styleMask, defer) {
  setReleasedWhenClosed(false);
}

void Panel::setFloatingPanel(bool on) {
  floating_ = on;
  setLevel(on ? window_level::kFloating : window_level::kNormal);
}

// -------------------------------------------------------- WindowController

namespace {
WindowController::NibLoader& windowNibLoader() {
  static WindowController::NibLoader loader;
  return loader;
}
ViewController::NibLoader& viewNibLoader() {
  static ViewController::NibLoader loader;
  return loader;
}
}  // namespace

const Class& WindowController::staticClass() {
  static const Class& c = ClassBuilder<WindowController>("WindowController", Object::staticClass())
                              .property("windowLoaded", &WindowController::isWindowLoaded)
                              .property("windowNibName", &WindowController::windowNibName)
                              .property("ownsSelf", &WindowController::ownsSelf, &WindowController::setOwnsSelf)
                              .method("window", &WindowController::window)
                              .method("showWindow:", &WindowController::showWindow)
                              .method("close", &WindowController::close)
                              .method("windowWillClose:", &WindowController::windowWillClose)
                              .build();
  return c;
}

void WindowController::setNibLoader(NibLoader loader) { windowNibLoader() = std::move(loader); }
const WindowController::NibLoader& WindowController::nibLoader() { return windowNibLoader(); }

WindowController::WindowController(Ref<Window> window) { setWindow(std::move(window)); }
WindowController::WindowController(WindowBuilder builder) : builder_(std::move(builder)) {}
WindowController::WindowController(std::string nibName, Object* owner) : nibName_(std::move(nibName)), owner_(owner) {}

WindowController::~WindowController() {
  if (!window_) return;
  if (window_->windowController() == this) window_->setWindowController(nullptr);
  if (window_->delegate() == this) window_->setDelegate(nullptr);
}

void WindowController::setWindow(Ref<Window> window) {
  if (window_ && window_->windowController() == this) window_->setWindowController(nullptr);
  window_ = std::move(window);
  if (window_) window_->setWindowController(this);
}

void WindowController::loadWindow() {
  if (builder_) {
    window_ = builder_(*this);
  } else if (!nibName_.empty() && nibLoader()) {
    window_ = nibLoader()(nibName_, *owner());
  }
}

Window* WindowController::window() {
  if (window_ || loading_) return window_.get();
  {
    // A builder that asks for the window while making it gets none; a
    // builder that throws leaves the controller able to try again.
    loading_ = true;
    struct Reset {
      bool& flag;
      ~Reset() { flag = false; }
    } reset{loading_};
    windowWillLoad();
    loadWindow();
  }
  if (!window_) return nullptr;
  window_->setWindowController(this);
  if (!autosaveName_.empty()) window_->setFrameAutosaveName(autosaveName_);
  windowDidLoad();
  return window_.get();
}

void WindowController::setWindowFrameAutosaveName(std::string name) {
  autosaveName_ = std::move(name);
  if (window_) window_->setFrameAutosaveName(autosaveName_);
}

void WindowController::showWindow(Object*) {
  Window* w = window();
  if (!w) return;
  const std::string& name = w->frameAutosaveName();
  if (!name.empty() && UserDefaults::standardUserDefaults().objectForKey(Window::frameDefaultsKey(name)).isNull())
    w->center();
  w->makeKeyAndOrderFront(this);
}

void WindowController::close() {
  if (window_) window_->close();
}

void WindowController::setOwnsSelf(bool on) {
  if (on == ownsSelf()) return;
  if (on) {
    selfRef_ = Ref<WindowController>(this);
  } else {
    // May be the last reference: nothing of this object is touched after.
    AutoreleasePool::add(Ref<Object>(std::move(selfRef_)));
  }
}

void WindowController::windowWillClose(Notification* notification) {
  if (ownsSelf() && window_ && notification && notification->object() == window_.get()) setOwnsSelf(false);
}

// ---------------------------------------------------------- ViewController

const Class& ViewController::staticClass() {
  static const Class& c = ClassBuilder<ViewController>("ViewController", Object::staticClass())
                              .property("title", &ViewController::title, &ViewController::setTitle)
                              .property("viewLoaded", &ViewController::isViewLoaded)
                              .method("view", &ViewController::view)
                              .build();
  return c;
}

void ViewController::setNibLoader(NibLoader loader) { viewNibLoader() = std::move(loader); }
const ViewController::NibLoader& ViewController::nibLoader() { return viewNibLoader(); }

ViewController::ViewController(ViewBuilder builder) : builder_(std::move(builder)) {}
ViewController::ViewController(std::string nibName) : nibName_(std::move(nibName)) {}

void ViewController::loadView() {
  if (builder_) view_ = builder_(*this);
  else if (!nibName_.empty() && nibLoader()) view_ = nibLoader()(nibName_, *this);
}

View* ViewController::view() {
  if (!view_) {
    loadView();
    if (view_) viewDidLoad();
  }
  return view_.get();
}

}  // namespace platform
