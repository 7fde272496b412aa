#include "programs/Xserver/hw/darwin/quartz/XApplication.h"

#include <map>
#include <utility>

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

namespace {

std::map<std::string, XApplication::Factory>& applicationClasses() {
  static std::map<std::string, XApplication::Factory> classes;
  return classes;
}

}  // namespace

void XApplication::registerApplicationClass(const std::string& className, Factory factory) {
  applicationClasses()[className] = std::move(factory);
}

XApplication& XApplication::installShared(const std::string& className) {
  const auto registered = applicationClasses().find(className);
  Factory make = registered != applicationClasses().end() ? registered->second : Factory();
  if (!Application::hasShared())
    Application::setSharedFactory([make] {
      return platform::Ref<Application>(make ? make() : platform::makeRef<XApplication>());
    });
  auto* app = dynamic_cast<XApplication*>(&Application::shared());
  if (!app)
    platform::raise(platform::exception_names::kInternalInconsistency,
                    "The shared application was made before the X server's application class was chosen");
  const platform::Class* wanted = make ? platform::Class::named(className) : nullptr;
  if (wanted && !app->isKindOfClass(*wanted))
    platform::raise(platform::exception_names::kInternalInconsistency,
                    "The shared application was made before the main nib's application class was chosen");
  return *app;
}

void XApplication::registerNibClass(const std::string& className) {
  const auto shared = [] { return platform::Ref<Object>(&installShared()); };
  platform::registerNibClass("XApplication", shared);
  if (!className.empty()) platform::registerNibClass(className, shared);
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
