// AppleScript: scripts the application hands to the system to run (Open
// Shell's Terminal script). Nothing runs them here: every script executed
// is recorded, source and all, oldest first, so that tests and the control
// port read what would have run. A test may make execution fail with the
// error information it gives.
//
// Any thread; the record is process-wide.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/object.h"

namespace platform {

// Keys of the error information of a failed execution.
inline constexpr const char* kAppleScriptErrorMessage = "AppleScriptErrorMessage";
inline constexpr const char* kAppleScriptErrorNumber = "AppleScriptErrorNumber";

class AppleScript : public Object {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }

  explicit AppleScript(std::string source) : source_(std::move(source)) {}
  const std::string& source() const { return source_; }

  // Records the source; answers false with *errorInfo (when given) filled
  // when executions are set to fail.
  bool executeAndReturnError(Dictionary* errorInfo);

 private:
  std::string source_;
};

std::vector<std::string> executedAppleScripts();
void clearExecutedAppleScripts();
// From now on every execution fails with this information; none: they
// succeed again.
void setAppleScriptFailure(std::optional<Dictionary> errorInfo);

}  // namespace platform
