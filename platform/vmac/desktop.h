// The desktop of the virtual Mac: every window on it (the window library's
// frames and the application's own windows) has a window number, a level
// and a place in one stacking order; plus the pointer and the cursor image.
// A window at a higher level is always in front of one at a lower level;
// within a level the stacking order decides.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vmac/display.h"

namespace vmac {

using WindowNumber = int32_t;

enum class WindowKind { Frame, Application };

// Levels the desktop knows by name (the shielding level is in display.h).
constexpr int kNormalWindowLevel = 0;
constexpr int kFloatingWindowLevel = 3;
constexpr int kMainMenuWindowLevel = 24;

// A fresh window number, ordered out (not on screen) at the normal level.
WindowNumber AddWindow(WindowKind kind);
void RemoveWindow(WindowNumber number);
bool WindowExists(WindowNumber number);
WindowKind KindOfWindow(WindowNumber number);

enum class Order { Out, Above, Below };
// Places the window above or below `relativeTo` (0: above or below every
// window of its level), or takes it off the screen (Out). Ordering relative
// to a window of another level keeps the window within its own level.
void OrderWindow(WindowNumber number, Order order, WindowNumber relativeTo);
bool IsOrderedIn(WindowNumber number);
void SetWindowLevel(WindowNumber number, int level);
int WindowLevel(WindowNumber number);
// The windows on screen, back to front.
std::vector<WindowNumber> WindowsBackToFront();

// The application's own windows: rectangles of a colour the snapshot shows,
// with what the application puts in them.
WindowNumber AddApplicationWindow(Rect bounds, uint32_t argb, int level = kNormalWindowLevel);
bool ApplicationWindowLook(WindowNumber number, Rect* bounds, uint32_t* argb);
// Moves or resizes an application window, or changes its colour; false
// for a number that is not an application window.
bool SetApplicationWindowLook(WindowNumber number, Rect bounds, uint32_t argb);
// A title bar with its title (when titled), lines of text from the top and
// buttons along the bottom right, the first the default one. A window shows
// none of it until the application sets it.
struct ApplicationWindowContent {
  bool titled = false;
  std::string title;
  std::vector<std::string> lines;
  std::vector<std::string> buttons;
  bool operator==(const ApplicationWindowContent&) const = default;
};
void SetApplicationWindowContent(WindowNumber number, ApplicationWindowContent content);
bool ApplicationWindowContentOf(WindowNumber number, ApplicationWindowContent* content);

// The menu bar's titles, left to right; the first (the application's menu)
// is drawn in bold.
void SetMenuBarTitles(std::vector<std::string> titles);
std::vector<std::string> MenuBarTitles();
// Whether the menu bar is shown (a full-screen application hides it).
void SetMenuBarVisible(bool visible);
bool MenuBarVisible();

// The application's icon in the Dock, premultiplied ARGB (none when empty):
// the Dock is drawn along the bottom of the main display, above every
// window, while the application has an icon.
struct IconImage {
  int width = 0, height = 0;
  std::vector<uint32_t> argb;
  bool operator==(const IconImage&) const = default;
};
void SetDockIcon(IconImage icon);
IconImage DockIcon();

// The pointer, in global desktop coordinates.
struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};
Point PointerPosition();
void WarpPointer(Point where);
uint32_t PointerButtons();  // bit 0 the primary button
void SetPointerButtons(uint32_t buttons);

// The cursor: premultiplied 32-bit ARGB pixels (alpha in the top byte).
struct CursorImage {
  int width = 0, height = 0, hotX = 0, hotY = 0;
  std::vector<uint32_t> argb;
};
void SetCursorImage(CursorImage image);
CursorImage CurrentCursor();
void ShowCursor();
void HideCursor();
bool CursorVisible();
uint64_t CursorChangeCount();

// The process the Dock shows for the application (0 none).
void SetDockProxyProcess(uint64_t process);
uint64_t DockProxyProcess();

// No windows, the pointer at (0, 0), no cursor image, cursor shown.
void ResetDesktopForTest();

}  // namespace vmac
