#include "platform/vmac/desktop.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace vmac {
namespace {

struct Window {
  WindowKind kind = WindowKind::Frame;
  int level = kNormalWindowLevel;
  bool orderedIn = false;
  Rect bounds;  // application windows only
  uint32_t argb = 0;
  ApplicationWindowContent content;
};

std::mutex modelLock;
std::map<WindowNumber, Window> windows;
// On-screen windows back to front; kept sorted by level (stable within one).
std::vector<WindowNumber> stack;
WindowNumber nextNumber = 1;
Point pointer;
uint32_t buttons = 0;
CursorImage cursor;
bool cursorVisible = true;
uint64_t cursorChanges = 0;
uint64_t dockProxy = 0;
std::vector<std::string> menuBarTitles;
bool menuBarVisible = true;
IconImage dockIcon;

void Unstack(WindowNumber number) { stack.erase(std::remove(stack.begin(), stack.end(), number), stack.end()); }

void SortByLevel() {
  std::stable_sort(stack.begin(), stack.end(),
                   [](WindowNumber a, WindowNumber b) { return windows[a].level < windows[b].level; });
}

// Where a window of `level` goes when it is put above or below everything of
// its level.
std::vector<WindowNumber>::iterator LevelEdge(int level, Order order) {
  auto below = [&](WindowNumber n) { return windows[n].level < level; };
  auto atOrBelow = [&](WindowNumber n) { return windows[n].level <= level; };
  return order == Order::Above ? std::partition_point(stack.begin(), stack.end(), atOrBelow)
                               : std::partition_point(stack.begin(), stack.end(), below);
}

}  // namespace

WindowNumber AddWindow(WindowKind kind) {
  std::lock_guard lock(modelLock);
  WindowNumber n = nextNumber++;
  windows[n].kind = kind;
  return n;
}

void RemoveWindow(WindowNumber number) {
  std::lock_guard lock(modelLock);
  Unstack(number);
  windows.erase(number);
}

bool WindowExists(WindowNumber number) {
  std::lock_guard lock(modelLock);
  return windows.count(number) != 0;
}

WindowKind KindOfWindow(WindowNumber number) {
  std::lock_guard lock(modelLock);
  auto it = windows.find(number);
  return it == windows.end() ? WindowKind::Frame : it->second.kind;
}

void OrderWindow(WindowNumber number, Order order, WindowNumber relativeTo) {
  std::lock_guard lock(modelLock);
  auto it = windows.find(number);
  if (it == windows.end()) return;
  Unstack(number);
  it->second.orderedIn = order != Order::Out;
  if (order == Order::Out) return;
  auto sibling = std::find(stack.begin(), stack.end(), relativeTo);
  if (relativeTo == 0 || sibling == stack.end()) {
    stack.insert(LevelEdge(it->second.level, order), number);
    return;
  }
  stack.insert(order == Order::Above ? sibling + 1 : sibling, number);
  SortByLevel();
}

bool IsOrderedIn(WindowNumber number) {
  std::lock_guard lock(modelLock);
  auto it = windows.find(number);
  return it != windows.end() && it->second.orderedIn;
}

void SetWindowLevel(WindowNumber number, int level) {
  std::lock_guard lock(modelLock);
  auto it = windows.find(number);
  if (it == windows.end() || it->second.level == level) return;
  it->second.level = level;
  // A window moved to another level goes to the front of that level.
  if (it->second.orderedIn) {
    Unstack(number);
    stack.insert(LevelEdge(level, Order::Above), number);
  }
}

int WindowLevel(WindowNumber number) {
  std::lock_guard lock(modelLock);
  auto it = windows.find(number);
  return it == windows.end() ? kNormalWindowLevel : it->second.level;
}

std::vector<WindowNumber> WindowsBackToFront() {
  std::lock_guard lock(modelLock);
  return stack;
}

WindowNumber AddApplicationWindow(Rect bounds, uint32_t argb, int level) {
  WindowNumber n = AddWindow(WindowKind::Application);
  {
    std::lock_guard lock(modelLock);
    windows[n].bounds = bounds;
    windows[n].argb = argb;
    windows[n].level = level;
  }
  OrderWindow(n, Order::Above, 0);
  return n;
}

bool ApplicationWindowLook(WindowNumber number, Rect* bounds, uint32_t* argb) {
  std::lock_guard lock(modelLock);
  auto it = windows.find(number);
  if (it == windows.end() || it->second.kind != WindowKind::Application) return false;
  *bounds = it->second.bounds;
  *argb = it->second.argb;
  return true;
}

void SetApplicationWindowContent(WindowNumber number, ApplicationWindowContent content) {
  std::lock_guard lock(modelLock);
  auto it = windows.find(number);
  if (it != windows.end() && it->second.kind == WindowKind::Application) it->second.content = std::move(content);
}

bool ApplicationWindowContentOf(WindowNumber number, ApplicationWindowContent* content) {
  std::lock_guard lock(modelLock);
  auto it = windows.find(number);
  if (it == windows.end() || it->second.kind != WindowKind::Application) return false;
  *content = it->second.content;
  return true;
}

void SetMenuBarTitles(std::vector<std::string> titles) {
  std::lock_guard lock(modelLock);
  menuBarTitles = std::move(titles);
}

std::vector<std::string> MenuBarTitles() {
  std::lock_guard lock(modelLock);
  return menuBarTitles;
}

void SetMenuBarVisible(bool visible) {
  std::lock_guard lock(modelLock);
  menuBarVisible = visible;
}

bool MenuBarVisible() {
  std::lock_guard lock(modelLock);
  return menuBarVisible;
}

void SetDockIcon(IconImage icon) {
  std::lock_guard lock(modelLock);
  if (icon.width <= 0 || icon.height <= 0 || icon.argb.size() < size_t(icon.width) * size_t(icon.height)) icon = {};
  dockIcon = std::move(icon);
}

IconImage DockIcon() {
  std::lock_guard lock(modelLock);
  return dockIcon;
}

bool SetApplicationWindowLook(WindowNumber number, Rect bounds, uint32_t argb) {
  std::lock_guard lock(modelLock);
  auto it = windows.find(number);
  if (it == windows.end() || it->second.kind != WindowKind::Application) return false;
  it->second.bounds = bounds;
  it->second.argb = argb;
  return true;
}

Point PointerPosition() {
  std::lock_guard lock(modelLock);
  return pointer;
}

void WarpPointer(Point where) {
  std::lock_guard lock(modelLock);
  pointer = where;
}

uint32_t PointerButtons() {
  std::lock_guard lock(modelLock);
  return buttons;
}

void SetPointerButtons(uint32_t b) {
  std::lock_guard lock(modelLock);
  buttons = b;
}

void SetCursorImage(CursorImage image) {
  std::lock_guard lock(modelLock);
  cursor = std::move(image);
  ++cursorChanges;
}

CursorImage CurrentCursor() {
  std::lock_guard lock(modelLock);
  return cursor;
}

void ShowCursor() {
  std::lock_guard lock(modelLock);
  cursorVisible = true;
  ++cursorChanges;
}

void HideCursor() {
  std::lock_guard lock(modelLock);
  cursorVisible = false;
  ++cursorChanges;
}

bool CursorVisible() {
  std::lock_guard lock(modelLock);
  return cursorVisible;
}

uint64_t CursorChangeCount() {
  std::lock_guard lock(modelLock);
  return cursorChanges;
}

void SetDockProxyProcess(uint64_t process) {
  std::lock_guard lock(modelLock);
  dockProxy = process;
}

uint64_t DockProxyProcess() {
  std::lock_guard lock(modelLock);
  return dockProxy;
}

void ResetDesktopForTest() {
  std::lock_guard lock(modelLock);
  windows.clear();
  stack.clear();
  pointer = {};
  buttons = 0;
  cursor = {};
  cursorVisible = true;
  dockProxy = 0;
  menuBarTitles.clear();
  menuBarVisible = true;
  dockIcon = {};
}

}  // namespace vmac
