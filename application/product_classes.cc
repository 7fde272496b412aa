#include "application/product_classes.h"

#include <string>
#include <vector>

#include "application/bottle_collection.h"
#include "application/hw_application.h"
#include "application/hw_server.h"
#include "application/text_view_links.h"
#include "platform/appkit/application.h"
#include "platform/appkit/control_commands.h"

namespace hw {

void RegisterProductClasses() {
  HWApplication::registerClass();
  HWServer::registerClass();
  NSTextViewWithLinks::poseAsSuperclass();
  RegisterBottleClasses();
  // What the control port's "dump state application" shows.
  platform::registerStateProvider("application", [] {
    const auto* app = platform::Application::hasShared()
                          ? dynamic_cast<const HWApplication*>(&platform::Application::shared())
                          : nullptr;
    if (!app) return std::vector<std::string>{"class none"};
    return std::vector<std::string>{
        "class " + app->isa().name(),
        std::string("fullscreen ") + (app->isInFullScreenMode() ? "1" : "0"),
    };
  });
}

}  // namespace hw
