#include "application/shutdown_controller.h"

#include "platform/appkit/nib.h"

namespace hw {

using platform::makeRef;
using platform::Ref;

const platform::Class& ShutdownController::staticClass() {
  static const platform::Class& c =
      platform::ClassBuilder<ShutdownController>("ShutdownController", HWWindowController::staticClass())
          .property("bottleCollection", &ShutdownController::bottleCollection)
          .property("bottleArray", &ShutdownController::bottleArray, &ShutdownController::setBottleArray)
          .method("forceShutdown:", &ShutdownController::forceShutdown)
          .method("cancelShutdown:", &ShutdownController::cancelShutdown)
          .build();
  return c;
}

ShutdownController::ShutdownController() : HWWindowController(std::string("ShutdownProgress")) {}

void ShutdownController::forceShutdown(platform::Object*) {
  if (BottleCollection* collection = bottleCollection()) {
    collection->setCancelShutdown(false);
    collection->setForceShutdown(true);
  }
}

void ShutdownController::cancelShutdown(platform::Object*) {
  if (BottleCollection* collection = bottleCollection()) {
    collection->setForceShutdown(false);
    collection->setCancelShutdown(true);
  }
}

void ShutdownController::registerNib() {
  platform::registerNib("ShutdownProgress", [](platform::NibLoad& load) {
    auto* owner = dynamic_cast<ShutdownController*>(load.owner);
    auto window = makeRef<platform::Window>(platform::Rect{0, 0, 420, 260}, platform::window_style::kTitled);
    window->setTitle("Shutting Down");
    platform::View& content = window->contentView();

    auto progress = makeRef<platform::ProgressIndicator>(platform::Rect{20, 220, 32, 32},
                                                         platform::ProgressIndicator::Style::Spinning);
    progress->setIdentifier("progress");
    progress->setIndeterminate(true);
    progress->startAnimation();
    content.addSubview(progress);
    auto text = platform::TextField::label("Waiting for the bottles' programs to quit\u2026", {60, 226, 340, 20});
    text->setIdentifier("message");
    content.addSubview(text);

    // The list of bottles, through an array controller over the collection.
    auto bottles = makeRef<platform::ArrayController>();
    if (owner) bottles->bindContent(owner->bottleCollection(), "bottleList");
    auto table = makeRef<platform::TableView>(platform::Rect{0, 0, 380, 150});
    table->setIdentifier("bottles");
    table->bind(bottles, {"display_name"});
    auto scroll = makeRef<platform::ScrollView>(platform::Rect{20, 56, 380, 150});
    scroll->setDocumentView(table);
    content.addSubview(scroll);

    auto cancel = makeRef<platform::Button>(platform::Rect{220, 12, 90, 32}, "Cancel");
    cancel->setIdentifier("cancel");
    cancel->setKeyEquivalent("\x1b");
    cancel->setTarget(owner);
    cancel->setAction("cancelShutdown:");
    content.addSubview(cancel);
    auto force = makeRef<platform::Button>(platform::Rect{310, 12, 90, 32}, "Force");
    force->setIdentifier("force");
    force->setTarget(owner);
    force->setAction("forceShutdown:");
    content.addSubview(force);

    if (owner) owner->setBottleArray(bottles.get());
    load.topLevelObjects.push_back(bottles);
    load.window = window;
  });
}

}  // namespace hw
