#include "application/hw_application.h"

#include "platform/appkit/control.h"
#include "platform/appkit/menu.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/format.h"
#include "platform/vmac/display.h"
#include "programs/Xserver/hw/darwin/quartz/XServer.h"
#include "programs/Xserver/hw/darwin/quartz/quartzRandR.h"

namespace hw {

using platform::Object;
using platform::Value;

const platform::Class& HWApplication::staticClass() {
  static const platform::Class& c =
      platform::ClassBuilder<HWApplication>("HWApplication", XApplication::staticClass())
          .property("hearthwayRoot", &HWApplication::hearthwayRoot)
          .property("x11Root", &HWApplication::x11Root)
          .property("inFullScreenMode", &HWApplication::isInFullScreenMode)
          .method("HWServer", &HWApplication::HWServer)
          .method("hearthwayRoot", &HWApplication::hearthwayRoot)
          .method("x11Root", &HWApplication::x11Root)
          .method("isInFullScreenMode", &HWApplication::isInFullScreenMode)
          .method("orderFrontStandardAboutPanel:", &HWApplication::orderFrontStandardAboutPanel)
          .method("validateUserInterfaceItem:", &HWApplication::validateUserInterfaceItem)
          .method("switchToFullScreenMode:", &HWApplication::switchToFullScreenMode)
          .method("switchToNonFullScreenMode", &HWApplication::switchToNonFullScreenMode)
          .build();
  return c;
}

void HWApplication::registerClass() {
  XApplication::registerApplicationClass("HWApplication",
                                         [] { return platform::Ref<XApplication>(platform::makeRef<HWApplication>()); });
}

HWApplication::HWApplication() {
  const std::string support = platform::Bundle::main()->sharedSupportPath();
  hearthwayRoot_ = support + "/quillet";
  x11Root_ = support + "/X11";
}

Value HWApplication::tellDelegate(platform::Selector message, std::initializer_list<Value> args) {
  platform::Ref<Object> delegate(HWServer());
  if (!delegate || !delegate->respondsToSelector(message)) return Value();
  return delegate->perform(message, args);
}

void HWApplication::orderFrontStandardAboutPanel(Object*) {
  const std::string name =
      platform::format(platform::Bundle::main()->localizedString("%s Professional"), kProductDisplayName);
  orderFrontStandardAboutPanelWithOptions({{"ApplicationName", Value(name)}});
}

bool HWApplication::validateUserInterfaceItem(Object* item) {
  if (!inFullScreenMode_ || !item) return true;
  platform::Selector action;
  if (auto* menuItem = dynamic_cast<platform::MenuItem*>(item))
    action = menuItem->action();
  else if (auto* control = dynamic_cast<platform::Control*>(item))
    action = control->action();
  // Hiding would leave the captured display showing nothing.
  return !(action == platform::Selector("hide:") || action == platform::Selector("hideOtherApplications:"));
}

void HWApplication::switchToFullScreenMode(platform::Dictionary mode) {
  // Within the delegate's cool-off after a screen restore.
  if (platform::Ref<Object> delegate{HWServer()};
      delegate && delegate->respondsToSelector("applicationShouldEnterFullscreenMode") &&
      !delegate->perform("applicationShouldEnterFullscreenMode").boolValue())
    return;
  const bool menuBarWasVisible = platform::Menu::menuBarVisible();
  platform::Menu::setMenuBarVisible(false);

  const vmac::DisplayId display = vmac::MainDisplay();
  const bool wasCaptured = vmac::IsCaptured(display);
  if (wasCaptured || vmac::CaptureAllDisplays()) {
    const Value* id = mode.find(kDisplayModeIdKey);
    if (id && id->isNumber() && vmac::SwitchMode(display, static_cast<int>(id->integerValue()))) {
      tellDelegate("setUseAquaMenuBarInfo:", {Value(false)});
      inFullScreenMode_ = true;
      tellDelegate("applicationDidEnterFullscreenMode");
      return;
    }
    if (!wasCaptured) vmac::ReleaseAllDisplays();
  } else {
    vmac::ReleaseAllDisplays();
  }
  platform::Menu::setMenuBarVisible(menuBarWasVisible);
}

void HWApplication::switchToNonFullScreenMode() {
  vmac::RestorePermanentDisplayConfiguration();
  vmac::ReleaseAllDisplays();
  platform::Menu::setMenuBarVisible(true);
  tellDelegate("setUseAquaMenuBarInfo:", {Value(true)});
  inFullScreenMode_ = false;
  tellDelegate("applicationDidExitFullscreenMode");
}

}  // namespace hw
