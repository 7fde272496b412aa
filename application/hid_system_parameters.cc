#include "application/hid_system_parameters.h"

#include <cstring>
#include <vector>

namespace hw {

using platform::kHIDMouseScrollAccelerationKey;
using platform::kHIDTrackpadScrollAccelerationKey;

const platform::Class& HIDSystemParameters::staticClass() {
  static const platform::Class& c =
      platform::ClassBuilder<HIDSystemParameters>("HIDSystemParameters", HWObject::staticClass())
          .property("mouseScrollAcceleration", &HIDSystemParameters::mouseScrollAcceleration,
                    &HIDSystemParameters::setMouseScrollAcceleration)
          .property("trackpadScrollAcceleration", &HIDSystemParameters::trackpadScrollAcceleration,
                    &HIDSystemParameters::setTrackpadScrollAcceleration)
          .property("hasMouseScrollAcceleration", &HIDSystemParameters::hasMouseScrollAcceleration)
          .property("hasTrackpadScrollAcceleration", &HIDSystemParameters::hasTrackpadScrollAcceleration)
          .method("connectToHIDSystem", &HIDSystemParameters::connectToHIDSystem)
          .method("refresh", &HIDSystemParameters::refresh)
          .method("mouseScrollAcceleration", &HIDSystemParameters::mouseScrollAcceleration)
          .method("trackpadScrollAcceleration", &HIDSystemParameters::trackpadScrollAcceleration)
          .method("setMouseScrollAcceleration:", &HIDSystemParameters::setMouseScrollAcceleration)
          .method("setTrackpadScrollAcceleration:", &HIDSystemParameters::setTrackpadScrollAcceleration)
          .method("hasMouseScrollAcceleration", &HIDSystemParameters::hasMouseScrollAcceleration)
          .method("hasTrackpadScrollAcceleration", &HIDSystemParameters::hasTrackpadScrollAcceleration)
          .method("disableScrollAcceleration", &HIDSystemParameters::disableScrollAcceleration)
          .method("restoreScrollAcceleration", &HIDSystemParameters::restoreScrollAcceleration)
          .build();
  return c;
}

platform::Ref<HIDSystemParameters> HIDSystemParameters::create() {
  auto parameters = platform::makeRef<HIDSystemParameters>();
  if (!parameters->connectToHIDSystem()) return nullptr;
  parameters->refresh();
  return parameters;
}

HIDSystemParameters::~HIDSystemParameters() {
  if (hidSystemParametersConnection_) platform::hidCloseConnection(hidSystemParametersConnection_);
}

bool HIDSystemParameters::connectToHIDSystem() {
  const std::vector<platform::HIDService> services = platform::hidServicesMatching(platform::kHIDSystemServiceName);
  std::size_t next = 0;
  while (next < services.size() && !hidSystemParametersConnection_) {
    const platform::HIDService service = services[next++];
    platform::HIDConnection connection = 0;
    const int status = platform::hidOpenService(service, platform::kHIDParameterConnectType, &connection);
    platform::hidReleaseService(service);
    if (status == platform::kHIDSuccess && connection) hidSystemParametersConnection_ = connection;
  }
  // The services not tried are released too.
  while (next < services.size()) platform::hidReleaseService(services[next++]);
  return hidSystemParametersConnection_ != 0;
}

bool HIDSystemParameters::getScrollAcceleration(std::int32_t* value, std::string_view name) const {
  std::uint8_t bytes[4];
  std::size_t size = 0;
  if (platform::hidGetParameter(hidSystemParametersConnection_, name, bytes, sizeof bytes, &size) !=
          platform::kHIDSuccess ||
      size != sizeof bytes)
    return false;
  if (value) std::memcpy(value, bytes, sizeof bytes);
  return true;
}

void HIDSystemParameters::setScrollAcceleration(std::int32_t value, std::string_view name) {
  platform::hidSetParameter(hidSystemParametersConnection_, name, &value, sizeof value);
}

void HIDSystemParameters::refresh() {
  hasMouseScrollAcceleration_ = getScrollAcceleration(&origMouseScrollAcceleration_, kHIDMouseScrollAccelerationKey);
  hasTrackpadScrollAcceleration_ =
      getScrollAcceleration(&origTrackpadScrollAcceleration_, kHIDTrackpadScrollAccelerationKey);
}

std::int32_t HIDSystemParameters::mouseScrollAcceleration() const {
  std::int32_t value = 0;
  return getScrollAcceleration(&value, kHIDMouseScrollAccelerationKey) ? value : 0;
}

std::int32_t HIDSystemParameters::trackpadScrollAcceleration() const {
  std::int32_t value = 0;
  return getScrollAcceleration(&value, kHIDTrackpadScrollAccelerationKey) ? value : 0;
}

void HIDSystemParameters::setMouseScrollAcceleration(std::int32_t value) {
  setScrollAcceleration(value, kHIDMouseScrollAccelerationKey);
}

void HIDSystemParameters::setTrackpadScrollAcceleration(std::int32_t value) {
  setScrollAcceleration(value, kHIDTrackpadScrollAccelerationKey);
}

void HIDSystemParameters::disableScrollAcceleration() {
  if (hasMouseScrollAcceleration_) setMouseScrollAcceleration(0);
  if (hasTrackpadScrollAcceleration_) setTrackpadScrollAcceleration(0);
}

void HIDSystemParameters::restoreScrollAcceleration() {
  if (hasMouseScrollAcceleration_) setMouseScrollAcceleration(origMouseScrollAcceleration_);
  if (hasTrackpadScrollAcceleration_) setTrackpadScrollAcceleration(origTrackpadScrollAcceleration_);
}

}  // namespace hw
