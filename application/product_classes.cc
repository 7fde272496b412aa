#include "application/product_classes.h"

#include <string>
#include <vector>

#include "application/bottle_collection.h"
#include "application/hw_application.h"
#include "application/hw_server.h"
#include "application/hw_server_oem.h"
#include "application/launch_feedback_info.h"
#include "application/oem_menu_handler.h"
#include "application/text_view_links.h"
#include "platform/appkit/application.h"
#include "platform/appkit/control_commands.h"

namespace hw {

void RegisterProductClasses() {
  HWApplication::registerClass();
  HWServer::registerClass();
  HWServerOEM::registerClass();
  NSTextViewWithLinks::poseAsSuperclass();
  RegisterBottleClasses();
  OEMMenuHandler::registerClass();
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
  // "dump state launches": the launches whose Dock feedback runs, in start
  // order, with their ticks so far and whether they have reported in.
  // "dump state launches-ended": how many launches' feedback ended by their
  // report and how many at the time-out.
  platform::registerStateProvider("launches", [] {
    const auto* server = platform::Application::hasShared()
                             ? dynamic_cast<const HWServer*>(platform::Application::shared().delegate())
                             : nullptr;
    if (!server) return std::vector<std::string>{"pending 0"};
    std::vector<std::string> lines{"pending " + std::to_string(server->pendingAppLaunches().size())};
    for (const platform::Ref<LaunchFeedbackInfo>& launch : server->pendingAppLaunches())
      lines.push_back("launch ticks " + std::to_string(launch->lifeCounter()) +
                      (launch->notified() ? " reported" : " waiting"));
    return lines;
  });
  platform::registerStateProvider("launches-ended", [] {
    const auto* server = platform::Application::hasShared()
                             ? dynamic_cast<const HWServer*>(platform::Application::shared().delegate())
                             : nullptr;
    return std::vector<std::string>{"reported " + std::to_string(server ? server->launchesEndedByReport() : 0),
                                    "timed out " + std::to_string(server ? server->launchesEndedAtTimeOut() : 0)};
  });
}

}  // namespace hw
