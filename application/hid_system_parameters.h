// The HID system's scroll acceleration of the mouse and of the trackpad:
// read, set, switched off and given back. A connection to the HID system
// service is held for the object's life; without one there is no object.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "application/hw_object.h"
#include "platform/appkit/system_models.h"
#include "platform/foundation/ref.h"

namespace hw {

class HIDSystemParameters : public HWObject {
 public:
  static const platform::Class& staticClass();
  const platform::Class& isa() const override { return staticClass(); }

  // The object connected and refreshed; null when no HID system service
  // can be opened.
  static platform::Ref<HIDSystemParameters> create();
  ~HIDSystemParameters() override;

  // Whether a connection to one of the services was opened (each service
  // found is released).
  bool connectToHIDSystem();
  // A 4-byte parameter: false when it cannot be read or is of another
  // size; the value is stored only when `value` is given.
  bool getScrollAcceleration(std::int32_t* value, std::string_view name) const;
  // Writes a 4-byte parameter; the outcome is ignored.
  void setScrollAcceleration(std::int32_t value, std::string_view name);
  // Reads both parameters as the ones to give back, and whether each could
  // be read.
  void refresh();

  // The current value (0 when it cannot be read), and writing one.
  std::int32_t mouseScrollAcceleration() const;
  std::int32_t trackpadScrollAcceleration() const;
  void setMouseScrollAcceleration(std::int32_t value);
  void setTrackpadScrollAcceleration(std::int32_t value);
  bool hasMouseScrollAcceleration() const { return hasMouseScrollAcceleration_; }
  bool hasTrackpadScrollAcceleration() const { return hasTrackpadScrollAcceleration_; }

  // 0 to each parameter refresh found, and each one's remembered value back.
  void disableScrollAcceleration();
  void restoreScrollAcceleration();

  // Use create().
  HIDSystemParameters() = default;

 private:
  platform::HIDConnection hidSystemParametersConnection_ = 0;
  bool hasMouseScrollAcceleration_ = false;
  std::int32_t origMouseScrollAcceleration_ = 0;
  bool hasTrackpadScrollAcceleration_ = false;
  std::int32_t origTrackpadScrollAcceleration_ = 0;
};

}  // namespace hw
