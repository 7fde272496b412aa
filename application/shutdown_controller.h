// The window shown while every bottle is shut down before quitting: a
// progress indicator, a text, the list of bottles and the buttons Cancel
// and Force, which set the collection's flags that the shut-down walk
// reads after each bottle.
#pragma once

#include "application/bottle_collection.h"
#include "application/hw_controllers.h"
#include "platform/appkit/array_controller.h"

namespace hw {

class ShutdownController : public HWWindowController {
 public:
  static const platform::Class& staticClass();
  const platform::Class& isa() const override { return staticClass(); }

  // The window comes from the nib "ShutdownProgress" when first asked for.
  ShutdownController();

  // The nib's bindings reach the list through this.
  BottleCollection* bottleCollection() const { return BottleCollection::sharedCollection(); }
  platform::ArrayController* bottleArray() const { return bottleArray_.get(); }
  void setBottleArray(platform::ArrayController* controller) { bottleArray_ = platform::Ref<platform::ArrayController>(controller); }

  // Button actions.
  void forceShutdown(platform::Object* sender);
  void cancelShutdown(platform::Object* sender);

  // The nib's builder.
  static void registerNib();

 private:
  platform::Ref<platform::ArrayController> bottleArray_;
};

}  // namespace hw
