// What the application shows on the virtual Mac's desktop besides its
// windows' rectangles: the main menu's titles in the menu bar, its icon in
// the Dock, and its windows' title bars. The model objects do not draw;
// these calls copy their state to the desktop so that a snapshot shows the
// application's menus, windows and Dock icon beside the X frames.
//
// The control port mirrors after every command; the front end mirrors
// whenever it changes the main menu, the icon or a window's title (the
// model has no change notifications of its own). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/appkit/application.h"
#include "platform/vmac/desktop.h"

namespace platform {

// The main menu's visible top-level titles, left to right (none without a
// main menu).
std::vector<std::string> menuBarTitles(const Application& app);
// The icon premultiplied as the desktop takes it.
vmac::IconImage dockIconImage(const Image& image);

void mirrorMenuBar(const Application& app);
void mirrorDockIcon(const Application& app);
// Each window's title bar (titled windows show their title); the lines and
// buttons already shown are kept.
void mirrorWindows(const Application& app);
void mirrorApplicationOnDesktop(const Application& app);

// Mirrors the shared application whenever it tells its observers that
// something shown changed (launch, activation, hiding, a window becoming
// key or main, moving, closing or being miniaturised), for as long as it
// lives. Changes the model does not announce (a new main menu, a title, the
// icon) are mirrored by whoever makes them, or by the next command.
class DesktopMirror {
 public:
  DesktopMirror();
  ~DesktopMirror();
  DesktopMirror(const DesktopMirror&) = delete;
  DesktopMirror& operator=(const DesktopMirror&) = delete;

 private:
  std::vector<std::uint64_t> tokens_;
};

// The Dock tile's badge ("" for none), kept for the dump of the Dock.
void setDockBadgeLabel(std::string label);
std::string dockBadgeLabel();

}  // namespace platform
