#include "programs/Xserver/hw/darwin/quartz/XApplication.h"

#include "platform/appkit/nib.h"
#include "programs/Xserver/hw/darwin/quartz/Preferences.h"
#include "programs/Xserver/hw/darwin/quartz/XServer.h"

using platform::Object;
using platform::Value;

const platform::Class& XApplication::staticClass() {
  static const platform::Class& c = [] {
    platform::ClassBuilder<XApplication> b("XApplication", Application::staticClass());
    b.property("xserver", &XApplication::xserver, &XApplication::setXserver);
    b.property("preferences", &XApplication::preferences, &XApplication::setPreferences);
    b.method("setXserver:", &XApplication::setXserver);
    b.method("setPreferences:", &XApplication::setPreferences);
    b.method("sendEvent:", [](Object& self, std::span<const Value> args) {
      if (const platform::Event* event = args.empty() ? nullptr : platform::unboxEvent(args[0]))
        static_cast<XApplication&>(self).sendEvent(*event);
      return Value();
    });
    return b.build();
  }();
  return c;
}

XApplication& XApplication::installShared() {
  if (!Application::hasShared())
    Application::setSharedFactory([] { return platform::Ref<Application>(platform::makeRef<XApplication>()); });
  auto* app = dynamic_cast<XApplication*>(&Application::shared());
  if (!app)
    platform::raise(platform::exception_names::kInternalInconsistency,
                    "The shared application was made before the X server's application class was chosen");
  return *app;
}

void XApplication::registerNibClass() {
  platform::registerNibClass("XApplication", [] { return platform::Ref<Object>(&installShared()); });
}

void XApplication::setXserver(XServer* server) { xserver_ = platform::Ref<XServer>(server); }

void XApplication::setPreferences(Preferences* preferences) {
  preferences_ = platform::Ref<Preferences>(preferences);
}

void XApplication::sendEvent(const platform::Event& event) {
  // The outlets may change while an event is handled (a panel closing).
  platform::Ref<XServer> server = xserver_;
  platform::Ref<Preferences> preferences = preferences_;
  if (server && server->translateEvent(event)) return;
  if (preferences && preferences->sendEvent(event)) return;
  Application::sendEvent(event);
}
