// The product's application object: the X server's application class that
// also knows the product's folders in the bundle and switches the main
// display into and out of full-screen mode for the RandR back end, which
// asks for it by selector on the main thread while the X server thread
// waits.
//
// Main thread only.
#pragma once

#include <string>

#include "platform/foundation/bundle.h"
#include "platform/foundation/object.h"
#include "programs/Xserver/hw/darwin/quartz/Preferences.h"
#include "programs/Xserver/hw/darwin/quartz/XApplication.h"
#include "programs/Xserver/hw/darwin/quartz/XServer.h"

namespace hw {

// The name the product shows for itself.
inline constexpr const char* kProductDisplayName = "Quillet Pro";

// The main bundle's text for a key of its string table.
inline std::string Localized(const std::string& key) { return platform::Bundle::main()->localizedString(key); }

class HWApplication : public XApplication {
 public:
  static const platform::Class& staticClass();
  const platform::Class& isa() const override { return staticClass(); }
  static bool accessInstanceVariablesDirectly() { return false; }
  // Lets the main nib name "HWApplication" as the application class.
  static void registerClass();

  // The product's files (<bundle>/Contents/SharedSupport/quillet) and the
  // X tree (<bundle>/Contents/SharedSupport/X11) of the main bundle.
  HWApplication();

  // The application's delegate.
  XServer* HWServer() const { return xserver(); }
  const std::string& hearthwayRoot() const { return hearthwayRoot_; }
  const std::string& x11Root() const { return x11Root_; }
  bool isInFullScreenMode() const { return inFullScreenMode_; }

  // The standard about panel, named "<product> Professional" through the
  // string table.
  void orderFrontStandardAboutPanel(platform::Object* sender = nullptr) override;
  // Hide and Hide Others are off while the display is full screen.
  bool validateUserInterfaceItem(platform::Object* item);

  // Captures the displays and puts the main display in the mode (a display
  // mode dictionary, its id under kDisplayModeIdKey), unless the delegate's
  // applicationShouldEnterFullscreenMode answers NO; a failure leaves the
  // displays and the menu bar as they were. The delegate hears
  // setUseAquaMenuBarInfo: and applicationDidEnterFullscreenMode (each
  // when it takes it) when it worked.
  void switchToFullScreenMode(platform::Dictionary mode);
  // Back to the permanent display configuration, released, with the menu
  // bar; the delegate hears setUseAquaMenuBarInfo: and
  // applicationDidExitFullscreenMode.
  void switchToNonFullScreenMode();

 private:
  // Sends a message to the delegate only when it takes it.
  platform::Value tellDelegate(platform::Selector message, std::initializer_list<platform::Value> args = {});

  std::string hearthwayRoot_, x11Root_;
  bool inFullScreenMode_ = false;
};

}  // namespace hw
