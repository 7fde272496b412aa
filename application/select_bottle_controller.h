// The bottle picker: an accessory view of the open panel listing the
// bottles, whose selection decides which files the panel shows (the base
// types, and those the application's delegate associates with the selected
// bottle).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "application/hw_controllers.h"
#include "platform/appkit/array_controller.h"
#include "platform/foundation/observing.h"

namespace hw {

class SelectBottleController : public HWViewController, public platform::KeyValueObserver {
 public:
  static const platform::Class& staticClass();
  const platform::Class& isa() const override { return staticClass(); }

  // The view comes from the nib "SelectBottleView"; the shared collection
  // is the represented object.
  SelectBottleController();
  ~SelectBottleController() override;

  // Sorts the list (the default bottle first, then by display name) and
  // follows its selection.
  void awakeFromNib();

  platform::ArrayController* bottleArrayController() const { return bottleArrayController_.get(); }
  void setBottleArrayController(platform::ArrayController* controller);
  platform::Object* selectedBottle() const { return selectedBottle_.get(); }
  void setSelectedBottle(platform::Object* bottle);

  // The types the panel shows: "exe", "inf", "hwarchive", "lnk", then the
  // application delegate's fileTypesForBottle: of the selected bottle.
  std::vector<std::string> allowedFileTypes() const;
  // The open panel's delegate question: folders always, files of an
  // allowed type (ignoring case).
  bool panelShouldShowFilename(platform::Object* panel, const std::string& path);

  void observeValueForKey(const std::string& key, platform::Object* object,
                          const platform::KeyValueChangeInfo& change, void* context) override;

  static void registerNib();

 private:
  platform::Array allowedFileTypesValue() const;

  platform::Ref<platform::ArrayController> bottleArrayController_;
  platform::Ref<platform::Object> selectedBottle_;
  mutable std::optional<std::vector<std::string>> cachedAllowedFileTypes_;
  bool observing_ = false;
};

}  // namespace hw
