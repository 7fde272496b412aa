#include "platform/appkit/desktop_mirror.h"

#include <mutex>

namespace platform {

std::vector<std::string> menuBarTitles(const Application& app) {
  std::vector<std::string> titles;
  const Menu* bar = app.mainMenu();
  if (!bar) return titles;
  for (const auto& item : bar->itemArray()) {
    if (item->isHidden() || item->isSeparatorItem()) continue;
    // A bar item shows its submenu's title, as the menu bar does.
    titles.push_back(item->submenu() && !item->submenu()->title().empty() ? item->submenu()->title()
                                                                          : item->title());
  }
  return titles;
}

vmac::IconImage dockIconImage(const Image& image) {
  vmac::IconImage icon;
  if (image.width <= 0 || image.height <= 0 ||
      image.argb.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
    return icon;
  icon.width = image.width;
  icon.height = image.height;
  icon.argb.reserve(image.argb.size());
  for (std::uint32_t p : image.argb) {
    const std::uint32_t a = p >> 24;
    auto scale = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    icon.argb.push_back((a << 24) | (scale((p >> 16) & 0xff) << 16) | (scale((p >> 8) & 0xff) << 8) |
                        scale(p & 0xff));
  }
  return icon;
}

void mirrorMenuBar(const Application& app) {
  auto titles = menuBarTitles(app);
  if (titles != vmac::MenuBarTitles()) vmac::SetMenuBarTitles(std::move(titles));
}

void mirrorDockIcon(const Application& app) {
  auto icon = dockIconImage(app.applicationIconImage());
  if (!(icon == vmac::DockIcon())) vmac::SetDockIcon(std::move(icon));
}

void mirrorWindows(const Application& app) {
  for (const Window* window : app.windows()) {
    vmac::ApplicationWindowContent content;
    vmac::ApplicationWindowContentOf(window->windowNumber(), &content);
    vmac::ApplicationWindowContent updated = content;
    updated.titled = (window->styleMask() & window_style::kTitled) != 0;
    updated.title = updated.titled ? window->title() : std::string();
    if (!(updated == content)) vmac::SetApplicationWindowContent(window->windowNumber(), std::move(updated));
  }
}

void mirrorApplicationOnDesktop(const Application& app) {
  mirrorMenuBar(app);
  mirrorDockIcon(app);
  mirrorWindows(app);
}

DesktopMirror::DesktopMirror() {
  static const char* const announced[] = {
      kApplicationDidFinishLaunchingNotification, kApplicationDidBecomeActiveNotification,
      kApplicationDidResignActiveNotification,    kApplicationDidHideNotification,
      kApplicationDidUnhideNotification,          kWindowDidBecomeKeyNotification,
      kWindowDidResignKeyNotification,            kWindowDidBecomeMainNotification,
      kWindowDidResignMainNotification,           kWindowDidMoveNotification,
      kWindowWillCloseNotification,               kWindowDidMiniaturizeNotification};
  NotificationCenter& centre = NotificationCenter::defaultCenter();
  for (const char* name : announced)
    tokens_.push_back(centre.addObserver(name, nullptr, [](Notification&) {
      // The shared application may have been replaced (tests) since.
      if (Application::hasShared()) mirrorApplicationOnDesktop(App());
    }));
}

DesktopMirror::~DesktopMirror() {
  NotificationCenter& centre = NotificationCenter::defaultCenter();
  for (auto token : tokens_) centre.removeObserver(token);
}

namespace {
std::mutex badgeLock;
std::string& badge() {
  static std::string label;
  return label;
}
}  // namespace

void setDockBadgeLabel(std::string label) {
  std::lock_guard<std::mutex> hold(badgeLock);
  badge() = std::move(label);
}

std::string dockBadgeLabel() {
  std::lock_guard<std::mutex> hold(badgeLock);
  return badge();
}

}  // namespace platform
