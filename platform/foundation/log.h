// The platform's log: one line per message on standard error, prefixed
// with the program's name and process id. A message that does not end in a
// line end gets one. Tests can take the lines instead (setLogSink).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/foundation/format.h"

namespace platform {

void logText(std::string_view text);

template <class... A>
void log(std::string_view fmt, const A&... args) {
  logText(format(fmt, args...));
}

// Replaces where log lines go (an empty function restores standard error);
// answers the previous sink. The sink receives the text without the prefix.
using LogSink = std::function<void(std::string_view line)>;
LogSink setLogSink(LogSink sink);

}  // namespace platform
