// The root of the product's own model classes.
#pragma once

#include "platform/foundation/object.h"

namespace hw {

class HWObject : public platform::Object {
 public:
  static const platform::Class& staticClass();
  const platform::Class& isa() const override { return staticClass(); }
  // The product's classes are read and written by key only through their
  // accessors, never their fields (the runtime never reads fields anyway).
  static bool accessInstanceVariablesDirectly() { return false; }
};

}  // namespace hw
