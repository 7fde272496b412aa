// The X server's application class: every event of the application passes
// its sendEvent first, where the front end takes the events that belong to
// X and the preferences panel the key it is recording; the rest go the
// platform's usual way.
//
// Main thread only.
#pragma once

#include <functional>
#include <string>

#include "platform/appkit/application.h"
#include "platform/appkit/event.h"
#include "platform/foundation/object.h"

class XServer;
class Preferences;

class XApplication : public platform::Application {
 public:
  static const platform::Class& staticClass();
  const platform::Class& isa() const override { return staticClass(); }

  // A subclass the main nib may name as the application class: the
  // factory makes the shared application when the nib names it.
  using Factory = std::function<platform::Ref<XApplication>()>;
  static void registerApplicationClass(const std::string& className, Factory factory);
  // Makes the shared application (the factory is set unless the shared one
  // exists already) of the class registered under `className`, or a plain
  // XApplication when none is (a front end run without the product's
  // classes), and answers it. Raises an internal inconsistency
  // PlatformException when the shared application exists and is not an
  // XApplication, or not of the registered class asked for.
  static XApplication& installShared(const std::string& className = "");
  // Lets a main nib name "XApplication", or `className` (the class it
  // names, registered or not), as its application class: the shared one.
  static void registerNibClass(const std::string& className = "");

  // The outlets (kept alive while set; either may be null).
  XServer* xserver() const { return xserver_.get(); }
  void setXserver(XServer* server);
  Preferences* preferences() const { return preferences_.get(); }
  void setPreferences(Preferences* preferences);

  // Consumed when the front end or the preferences panel takes the event;
  // otherwise the platform's dispatch.
  void sendEvent(const platform::Event& event) override;

 private:
  platform::Ref<XServer> xserver_;
  platform::Ref<Preferences> preferences_;
};
