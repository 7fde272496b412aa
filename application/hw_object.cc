#include "application/hw_object.h"

namespace hw {

const platform::Class& HWObject::staticClass() {
  static const platform::Class& c = platform::ClassBuilder<HWObject>("HWObject").build();
  return c;
}

}  // namespace hw
