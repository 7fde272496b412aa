// The X windows in the application's Window and Dock menus, the window
// commands sent back to the window manager, the placeholder window that
// holds the key status while X has the keyboard, and X's activation.
#include "programs/Xserver/hw/darwin/quartz/XServer.h"

const platform::Class& InvisibleKeyWindow::staticClass() {
  static const platform::Class& c =
      platform::ClassBuilder<InvisibleKeyWindow>("InvisibleKeyWindow", platform::Window::staticClass()).build();
  return c;
}
InvisibleKeyWindow::InvisibleKeyWindow(platform::Window*) : platform::Window({50, 50, 100, 100}, 0, true) {}
bool InvisibleKeyWindow::respondsToSelector(platform::Selector sel) const { return platform::Window::respondsToSelector(sel); }
void InvisibleKeyWindow::orderBelowWindowNumber(std::int32_t number) { orderWindow(platform::WindowOrder::Below, number); }

void XServer::addWindowMenuMethods(platform::ClassBuilder<XServer>&) {}

void XServer::setX11WindowList(const platform::Array&) {}
void XServer::setX11WindowCheck(int index) { checkedWindowItem_ = index; }
void XServer::itemSelected(platform::Object*) {}
void XServer::windowBecameKey(platform::Notification*) {}
InvisibleKeyWindow* XServer::x11FocusPlaceholder() { return nullptr; }
void XServer::activateX11(bool active) { x11Active_ = active; }
void XServer::x11DidBecomeActive() {}
void XServer::x11DidResignActive() {}
void XServer::applicationWillBecomeActive(platform::Object*) {}
void XServer::applicationWillResignActive(platform::Object*) {}
void XServer::applicationDidResignActive(platform::Object*) {}
void XServer::applicationDidHide(platform::Object*) {}
void XServer::applicationDidUnhide(platform::Object*) {}
void XServer::bringAllToFront(platform::Object*) {}
void XServer::performZoom(platform::Object*) {}
void XServer::performMiniaturize(platform::Object*) {}
void XServer::performClose(platform::Object*) {}
void XServer::previousWindow(platform::Object*) {}
void XServer::nextWindow(platform::Object*) {}
void XServer::copy(platform::Object*) {}
bool XServer::validateMenuItem(platform::MenuItem*) { return true; }
void XServer::canQuitChanged(bool, bool) {}
