#include "application/hw_log.h"

#include <cstdlib>

namespace hw {

bool HWLogEnabled() {
  return std::getenv("HW_LOG") || std::getenv("HW_DEBUGMSG") || std::getenv("DEBUG");
}

}  // namespace hw
