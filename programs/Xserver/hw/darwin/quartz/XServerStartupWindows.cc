// The front end's start-up windows: the choice of the display mode when the
// command line names none, the help shown before the first full-screen
// start, and the panel that tells how to switch between X and the desktop.
#include "programs/Xserver/hw/darwin/quartz/XServer.h"

#include "platform/appkit/panel.h"
#include "platform/foundation/bundle.h"
#include "programs/Xserver/hw/darwin/quartz/Preferences.h"

namespace {

using platform::Button;
using platform::Rect;

std::string Localized(const std::string& key) { return platform::Bundle::main()->localizedString(key); }

// A window of rows from the top, each control wired to the front end.
class WindowBuilder {
 public:
  WindowBuilder(XServer& owner, const std::string& title, double height) : owner_(owner), height_(height) {
    window_ = platform::makeRef<platform::Panel>(Rect{0, 0, kWidth, height},
                                                 platform::window_style::kTitled);
    window_->setTitle(Localized(title));
    window_->setReleasedWhenClosed(false);
    window_->center();
  }
  void text(const std::string& text) { add(platform::TextField::label(Localized(text), nextRow())); }
  Button* button(const char* identifier, const std::string& title, platform::Selector action) {
    auto b = platform::makeRef<Button>(nextRow(), Localized(title), platform::ButtonType::MomentaryPush);
    b->setTarget(&owner_);
    b->setAction(action);
    b->setIdentifier(identifier);
    return add(std::move(b));
  }
  Button* checkBox(const char* identifier, const std::string& title, bool on) {
    auto b = Button::checkBox(Localized(title), nextRow());
    b->setState(on ? platform::CellState::On : platform::CellState::Off);
    b->setIdentifier(identifier);
    return add(std::move(b));
  }
  platform::Ref<platform::Window> window() const { return window_; }

 private:
  static constexpr double kWidth = 420, kRow = 28;
  Rect nextRow() {
    const double y = height_ - kRow * ++rows_;
    return {20, y, kWidth - 40, kRow - 6};
  }
  template <class T>
  T* add(platform::Ref<T> control) {
    T* raw = control.get();
    window_->contentView().addSubview(std::move(control));
    return raw;
  }

  XServer& owner_;
  double height_;
  int rows_ = 0;
  platform::Ref<platform::Window> window_;
};

}  // namespace

void XServer::makeStartupWindows() {
  {
    WindowBuilder mode(*this, "X11 display mode", 180);
    mode.text("Show X11 windows beside the desktop's own, or on a screen of their own?");
    startRootlessButton_ = mode.button("startRootlessButton", "Rootless", "startRootless:");
    startFullScreenButton_ = mode.button("startFullScreenButton", "Full Screen", "startFullScreen:");
    startupModeButton_ = mode.checkBox("startupModeButton", "Ask at every start", Preferences::modeWindow());
    modeWindow_ = mode.window();
  }
  {
    WindowBuilder help(*this, "Full-screen mode", 180);
    help.text("X11 takes the whole screen. Press the switch key to go back to the desktop and to X11 again.");
    startupHelpButton_ = help.checkBox("startupHelpButton", "Show this at every start", Preferences::startupHelp());
    help.button("okButton", "OK", "closeHelpAndShow:")->setKeyEquivalent("\r");
    helpWindow_ = help.window();
  }
  {
    WindowBuilder panel(*this, "X11 switch", 120);
    panel.text("Press the switch key, or choose Show X11, to return to X11.");
    panel.button("showButton", "Show X11", "showAction:");
    switchWindow_ = panel.window();
  }
}
