#include "application/hw_controllers.h"

#include "platform/foundation/format.h"

namespace hw {

const platform::Class& HWWindowController::staticClass() {
  static const platform::Class& c =
      platform::ClassBuilder<HWWindowController>("HWWindowController", platform::WindowController::staticClass())
          .build();
  return c;
}

void HWWindowController::windowDidLoad() {
  platform::WindowController::windowDidLoad();
  platform::Window* w = window();
  if (!w) return;
  if (w->delegate() && w->delegate() != this) {
    throw platform::PlatformException(
        platform::exception_names::kAssertionFailure,
        platform::format("Window %p should not have a delegate; HWWindowController %p needs to be the delgate.\n",
                         static_cast<const void*>(w), static_cast<const void*>(this)),
        platform::Dictionary{{"file", platform::Value("source/HWWindowController")}, {"line", platform::Value(38)}});
  }
  w->setDelegate(this);
}

const platform::Class& HWViewController::staticClass() {
  static const platform::Class& c =
      platform::ClassBuilder<HWViewController>("HWViewController", platform::ViewController::staticClass()).build();
  return c;
}

}  // namespace hw
