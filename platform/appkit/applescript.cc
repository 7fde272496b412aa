#include "platform/appkit/applescript.h"

#include <mutex>

namespace platform {
namespace {

struct Record {
  std::mutex lock;
  std::vector<std::string> sources;
  std::optional<Dictionary> failure;
};

Record& record() {
  static Record* r = new Record;
  return *r;
}

}  // namespace

const Class& AppleScript::staticClass() {
  static const Class& c = ClassBuilder<AppleScript>("AppleScript", Object::staticClass())
                              .property("source", &AppleScript::source)
                              .build();
  return c;
}

bool AppleScript::executeAndReturnError(Dictionary* errorInfo) {
  Record& r = record();
  std::lock_guard<std::mutex> hold(r.lock);
  r.sources.push_back(source_);
  if (!r.failure) return true;
  if (errorInfo) *errorInfo = *r.failure;
  return false;
}

std::vector<std::string> executedAppleScripts() {
  Record& r = record();
  std::lock_guard<std::mutex> hold(r.lock);
  return r.sources;
}

void clearExecutedAppleScripts() {
  Record& r = record();
  std::lock_guard<std::mutex> hold(r.lock);
  r.sources.clear();
}

void setAppleScriptFailure(std::optional<Dictionary> errorInfo) {
  Record& r = record();
  std::lock_guard<std::mutex> hold(r.lock);
  r.failure = std::move(errorInfo);
}

}  // namespace platform
