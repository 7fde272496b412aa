// The product's conditional log: lines reach the platform's log only when
// one of the environment variables HW_LOG, HW_DEBUGMSG or DEBUG is set (to
// anything, even empty). The variables are read at every call, so that a
// value set while the program runs takes effect at once.
#pragma once

#include <string_view>

#include "platform/foundation/log.h"

namespace hw {

bool HWLogEnabled();

template <class... A>
void HWLog(std::string_view fmt, const A&... args) {
  if (HWLogEnabled()) platform::log(fmt, args...);
}

}  // namespace hw
