// The X windows in the application's Window and Dock menus, the window
// commands sent back to the window manager, the placeholder window that
// holds the key status while X has the keyboard, and X's activation.
//
// The window manager is an X client: it hands over its list of windows and
// which one is checked, and hears the user's choices and window commands as
// controller notifications. Whatever it did not select, the application
// does itself (bringing its windows in front, hiding the frames).
#include "programs/Xserver/hw/darwin/quartz/XServer.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "platform/foundation/runloop.h"
#include "programs/Xserver/hw/darwin/darwinEvents.h"
#include "programs/Xserver/hw/darwin/quartz/applewm.h"
#include "programs/Xserver/hw/darwin/quartz/quartz.h"

using platform::Object;
using platform::Value;

namespace {

// The window manager's controller kinds (the first argument of a window
// command).
enum : std::int32_t {
  kWindowMinimize = 0,
  kWindowZoom = 1,
  kWindowClose = 2,
  kWindowBringAllToFront = 3,
  kWindowHideAll = 5,
  kWindowShowAll = 6,
  kWindowMenuItem = 9,
  kWindowMenuChanged = 10,
  kWindowNext = 11,
  kWindowPrevious = 12,
};
// The pasteboard command kind of the Copy menu item.
constexpr std::int32_t kPasteboardCopy = 0;

// Window menu items the application always decides about itself.
constexpr std::int64_t kToggleFullScreenTag = 30;
constexpr std::int64_t kBringAllToFrontTag = 40;

// Menu commands the placeholder must never take: they reach the front end
// (and so the window manager) instead.
const platform::Selector kNotForThePlaceholder[] = {"performClose:", "performMiniaturize:", "performZoom:",
                                                    "redo:", "undo:"};

bool ControllerSelected() { return (AppleWMSelectedEvents() & AppleWMControllerNotifyMask) != 0; }

// One of the application's events for the server: the type in the first
// byte and again as the word at byte 8, the arguments as words from byte
// 12 on, stamped and posted through the front end.
void PostAppEvent(XServer& server, int type, std::initializer_list<std::int32_t> args = {}) {
  platform::Data record(sizeof(xEvent), 0);
  record[0] = static_cast<std::uint8_t>(type);
  const std::int32_t type32 = type;
  std::memcpy(record.data() + 8, &type32, 4);
  std::size_t offset = 12;
  for (std::int32_t arg : args) {
    if (offset + 4 > record.size()) break;
    std::memcpy(record.data() + offset, &arg, 4);
    offset += 4;
  }
  server.sendXEvent(std::move(record));
}

void PostWindowCommand(XServer& server, std::int32_t kind) { PostAppEvent(server, AppEventWindowCommand, {kind}); }

// The index of the first X window item of the Window menu, or -1 while the
// separator before them is not in it.
long FirstWindowItem(const platform::Menu* menu, const platform::MenuItem* separator) {
  if (!menu || !separator) return -1;
  const long index = menu->indexOfItem(separator);
  return index < 0 ? -1 : index + 1;
}

void SetItemState(platform::Menu* menu, long index, platform::CellState state) {
  if (!menu || index < 0) return;
  if (platform::MenuItem* item = menu->itemAtIndex(static_cast<std::size_t>(index))) item->setState(state);
}

// Takes the placeholder to the front as the key window, dropping an
// ordering still pending from an earlier focus change.
void MakePlaceholderKey(InvisibleKeyWindow* placeholder) {
  platform::cancelPreviousPerformRequests(placeholder);
  placeholder->makeKeyAndOrderFront(nullptr);
}

}  // namespace

// ---- The placeholder window ------------------------------------------------------------------

const platform::Class& InvisibleKeyWindow::staticClass() {
  static const platform::Class& c =
      platform::ClassBuilder<InvisibleKeyWindow>("InvisibleKeyWindow", platform::Window::staticClass())
          .method("orderBelowWindowNumber:", &InvisibleKeyWindow::orderBelowWindowNumber)
          .build();
  return c;
}

InvisibleKeyWindow::InvisibleKeyWindow(platform::Window* forWindow)
    : platform::Window({50, 50, 100, 100}, platform::window_style::kBorderless, true) {
  setOpaque(false);
  setBackgroundColor(0x00000000);
  setHasShadow(false);
  setIgnoresMouseEvents(true);
  setReleasedWhenClosed(false);
  setExcludedFromWindowsMenu(true);
  setOneShot(true);
  namespace cb = platform::collection_behavior;
  std::uint32_t behavior = forWindow ? forWindow->collectionBehavior() & cb::kCanJoinAllSpaces : 0;
  if (platform::toolkitVersionNumber() >= platform::kToolkitVersionNumber10_6)
    behavior |= cb::kTransient | cb::kIgnoresCycle;
  setCollectionBehavior(behavior);
}

bool InvisibleKeyWindow::respondsToSelector(platform::Selector sel) const {
  for (const platform::Selector& refused : kNotForThePlaceholder)
    if (sel == refused) return false;
  return platform::Window::respondsToSelector(sel);
}

void InvisibleKeyWindow::orderBelowWindowNumber(std::int32_t number) {
  orderWindow(platform::WindowOrder::Below, number);
}

// ---- Selectors -----------------------------------------------------------------------------

void XServer::addWindowMenuMethods(platform::ClassBuilder<XServer>& builder) {
  builder.method("setX11WindowList:", &XServer::setX11WindowList)
      .method("setX11WindowCheck:", &XServer::setX11WindowCheck)
      .method("itemSelected:", &XServer::itemSelected)
      .method("windowBecameKey:", &XServer::windowBecameKey)
      .method("x11FocusPlaceholder", &XServer::x11FocusPlaceholder)
      .method("activateX11:", &XServer::activateX11)
      .method("x11DidBecomeActive", &XServer::x11DidBecomeActive)
      .method("x11DidResignActive", &XServer::x11DidResignActive)
      .method("applicationWillBecomeActive:", &XServer::applicationWillBecomeActive)
      .method("applicationWillResignActive:", &XServer::applicationWillResignActive)
      .method("applicationDidResignActive:", &XServer::applicationDidResignActive)
      .method("applicationDidHide:", &XServer::applicationDidHide)
      .method("applicationDidUnhide:", &XServer::applicationDidUnhide)
      .method("bringAllToFront:", &XServer::bringAllToFront)
      .method("performZoom:", &XServer::performZoom)
      .method("performMiniaturize:", &XServer::performMiniaturize)
      .method("performClose:", &XServer::performClose)
      .method("previousWindow:", &XServer::previousWindow)
      .method("nextWindow:", &XServer::nextWindow)
      .method("copy:", &XServer::copy)
      .method("validateMenuItem:", &XServer::validateMenuItem);
}

// ---- The window list -------------------------------------------------------------------------

void XServer::setX11WindowList(const platform::Array& list) {
  platform::Menu* menu = windowMenu_.get();
  platform::Menu* dock = dockMenu_.get();
  if (menu) {
    const long separator = windowSeparator_ ? menu->indexOfItem(windowSeparator_.get()) : -1;
    if (separator < 0) {
      auto item = platform::makeRef<platform::MenuItem>("", platform::Selector(), "");
      menu->addItem(item);
      windowSeparator_ = item;
    } else {
      while (menu->numberOfItems() > static_cast<std::size_t>(separator) + 1)
        menu->removeItemAtIndex(menu->numberOfItems() - 1);
    }
  }
  if (dock) dock->removeAllItems();

  for (std::size_t i = 0; i < list.size(); i++) {
    // An entry that is not a [title, shortcut] pair keeps its place with
    // what it has.
    std::string title, shortcut;
    if (const platform::Array* entry = list[i].asArray()) {
      if (entry->size() > 0) title = (*entry)[0].stringValue();
      if (entry->size() > 1) shortcut = (*entry)[1].stringValue();
    }
    const auto add = [&](platform::MenuItem* item) {
      item->setTarget(this);
      item->setTag(static_cast<std::int64_t>(i));
      item->setEnabled(true);
    };
    if (menu) add(menu->addItem(title, "itemSelected:", shortcut));
    if (dock) add(dock->insertItem(title, "itemSelected:", shortcut, std::min(i, dock->numberOfItems())));
  }

  if (checkedWindowItem_ >= 0 && static_cast<std::size_t>(checkedWindowItem_) < list.size()) {
    const long first = FirstWindowItem(menu, windowSeparator_.get());
    if (first >= 0) SetItemState(menu, first + checkedWindowItem_, platform::CellState::On);
    SetItemState(dock, checkedWindowItem_, platform::CellState::On);
  }
  PostWindowCommand(*this, kWindowMenuChanged);
}

void XServer::setX11WindowCheck(int index) {
  platform::Menu* menu = windowMenu_.get();
  const long first = FirstWindowItem(menu, windowSeparator_.get());
  if (first >= 0) {
    const long count = static_cast<long>(menu->numberOfItems()) - first;
    const auto inRange = [count](long i) { return i >= 0 && i < count; };
    if (inRange(checkedWindowItem_)) {
      SetItemState(menu, first + checkedWindowItem_, platform::CellState::Off);
      SetItemState(dockMenu_.get(), checkedWindowItem_, platform::CellState::Off);
    }
    if (inRange(index)) {
      SetItemState(menu, first + index, platform::CellState::On);
      SetItemState(dockMenu_.get(), index, platform::CellState::On);
    }
  }
  checkedWindowItem_ = index;
}

void XServer::itemSelected(Object* menuItem) {
  platform::App().activateIgnoringOtherApps(true);
  const auto* item = dynamic_cast<platform::MenuItem*>(menuItem);
  PostAppEvent(*this, AppEventWindowCommand, {kWindowMenuItem, item ? static_cast<std::int32_t>(item->tag()) : 0});
}

// ---- Menu commands -----------------------------------------------------------------------------

void XServer::bringAllToFront(Object*) {
  if (ControllerSelected())
    PostWindowCommand(*this, kWindowBringAllToFront);
  else
    platform::App().arrangeInFront(nullptr);
}

void XServer::performMiniaturize(Object*) { PostWindowCommand(*this, kWindowMinimize); }
void XServer::performZoom(Object*) { PostWindowCommand(*this, kWindowZoom); }
void XServer::performClose(Object*) { PostWindowCommand(*this, kWindowClose); }
void XServer::nextWindow(Object*) { PostWindowCommand(*this, kWindowNext); }
void XServer::previousWindow(Object*) { PostWindowCommand(*this, kWindowPrevious); }
void XServer::copy(Object*) { PostAppEvent(*this, AppEventPasteboardCommand, {kPasteboardCopy}); }

bool XServer::validateMenuItem(platform::MenuItem* item) {
  if (!item) return false;
  const platform::Menu* menu = item->menu();
  if (menu && menu == windowMenu_.get()) {
    if (item->tag() == kToggleFullScreenTag) return quartzRootless == 0;
    if (item->tag() == kBringAllToFrontTag) return true;
    return ControllerSelected();
  }
  if (menu && menu == dockMenu_.get()) return ControllerSelected();
  return true;
}

// ---- Focus and activation ----------------------------------------------------------------------

InvisibleKeyWindow* XServer::x11FocusPlaceholder() {
  if (!x11FocusPlaceholder_) x11FocusPlaceholder_ = platform::makeRef<InvisibleKeyWindow>(nullptr);
  return x11FocusPlaceholder_.get();
}

void XServer::activateX11(bool active) {
  x11Active_ = active;
  if (active) {
    if (!quitWithoutQuery_) MakePlaceholderKey(x11FocusPlaceholder());
    PostAppEvent(*this, AppEventShow);
    x11DidBecomeActive();
  } else {
    PostAppEvent(*this, AppEventHide);
    x11DidResignActive();
  }
}

void XServer::x11DidBecomeActive() { PostAppEvent(*this, AppEventGammaOn); }
void XServer::x11DidResignActive() { PostAppEvent(*this, AppEventGammaOff); }

void XServer::windowBecameKey(platform::Notification* notification) {
  auto* window = notification ? dynamic_cast<platform::Window*>(notification->object()) : nullptr;
  if (!window) return;
  if (quartzProcs && quartzProcs->IsX11Window && quartzProcs->IsX11Window(window, window->windowNumber())) {
    if (!x11Active_) activateX11(true);
    MakePlaceholderKey(x11FocusPlaceholder());
    return;
  }
  if (window == x11FocusPlaceholder_.get()) {
    if (!x11Active_ && sendServerEvents_) activateX11(true);
    return;
  }
  if (!x11Active_) return;
  activateX11(false);
  if (quitWithoutQuery_) return;
  // Later, once the window that took the focus is in its place: the
  // placeholder waits directly behind it for X's next turn.
  InvisibleKeyWindow* placeholder = x11FocusPlaceholder();
  platform::cancelPreviousPerformRequests(placeholder);
  platform::performSelectorAfterDelay(placeholder, "orderBelowWindowNumber:", Value(window->windowNumber()), 0);
}

void XServer::canQuitChanged(bool was, bool now) {
  if (was && !now) {
    if (!x11Active_) {
      activateX11(true);
      return;
    }
    InvisibleKeyWindow* placeholder = x11FocusPlaceholder();
    platform::cancelPreviousPerformRequests(placeholder);
    placeholder->orderBack(nullptr);
    placeholder->makeMainWindow();
    placeholder->makeKeyWindow();
  } else if (!was && now) {
    // Nothing to put away when it was never made.
    if (!x11FocusPlaceholder_) return;
    platform::cancelPreviousPerformRequests(x11FocusPlaceholder_.get());
    x11FocusPlaceholder_->close();
  }
}

// ---- The application's activation --------------------------------------------------------------

void XServer::applicationWillBecomeActive(Object*) {
  if (quartzRootless != 1) return;
  showServer(true);
  if (!ControllerSelected()) platform::App().arrangeInFront(nullptr);
}

void XServer::applicationWillResignActive(Object*) {
  x11WasActive_ = x11Active_;
  showServer(false);
}

void XServer::applicationDidResignActive(Object*) {
  // X gets the keyboard back when the application returns.
  if (x11WasActive_ && !quitWithoutQuery_) MakePlaceholderKey(x11FocusPlaceholder());
}

void XServer::applicationDidHide(Object*) {
  if (ControllerSelected())
    PostWindowCommand(*this, kWindowHideAll);
  else if (quartzProcs && quartzProcs->HideWindows)
    quartzProcs->HideWindows(true);
}

void XServer::applicationDidUnhide(Object*) {
  if (ControllerSelected())
    PostWindowCommand(*this, kWindowShowAll);
  else if (quartzProcs && quartzProcs->HideWindows)
    quartzProcs->HideWindows(false);
}
