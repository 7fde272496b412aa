// The tasks the delegate launches, and what it makes of their error output.
//
// HWTask stands for a platform task: every message it does not answer
// itself goes on to the real task (forwardingTargetForSelector), and the
// real task's end is announced again with the proxy as the notification's
// object, so that whoever observes the proxy is told. Its arguments go to
// the real task as HWTaskSpecialStrings, whose file-system representation
// is the string's plain UTF-8 bytes: a path reaches the program byte for
// byte, never normalised or re-encoded on the way.
//
// Every HWTask has a serial number (taskId) that no other task of the
// process ever has, so that records of tasks are keyed by something that
// is not reused the way an address is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/notification.h"
#include "platform/foundation/object.h"
#include "platform/foundation/task.h"

namespace hw {

class HWTaskSpecialString : public platform::Object {
 public:
  static const platform::Class& staticClass();
  const platform::Class& isa() const override { return staticClass(); }

  explicit HWTaskSpecialString(std::string string) : realString_(std::move(string)) {}
  static platform::Ref<HWTaskSpecialString> create(std::string string);

  const std::string& realString() const { return realString_; }
  // The string's bytes as they are.
  std::string fileSystemRepresentation() const { return realString_; }
  // A new proxy around a copy of the string.
  platform::Ref<HWTaskSpecialString> copy() const { return create(realString_); }
  platform::Ref<HWTaskSpecialString> mutableCopy() const { return create(realString_); }
  // How "%@" and a string conversion show it: the string itself.
  std::string description() const override { return realString_; }
  // Anything else a string answers ("length", "UTF8String") is answered
  // for the string.
  platform::Value forwardInvocation(platform::Selector sel, std::span<const platform::Value> args) override;

 private:
  std::string realString_;
};

class HWTask : public platform::Object {
 public:
  static const platform::Class& staticClass();
  const platform::Class& isa() const override { return staticClass(); }

  // A new platform task, wrapped.
  HWTask();
  explicit HWTask(platform::Ref<platform::Task> task);
  ~HWTask() override;
  static platform::Ref<HWTask> create();
  static platform::Ref<HWTask> initWithTask(platform::Ref<platform::Task> task);
  // Launches a platform task with the path and the arguments (as special
  // strings) and answers a proxy for it; raises as the launch does.
  static platform::Ref<HWTask> launchedTaskWithLaunchPath(std::string path, const platform::Array& arguments);

  // Each string replaced by an HWTaskSpecialString for it; other values
  // stay.
  static platform::Array argumentsWithStringsReplacedBySpecialStrings(const platform::Array& arguments);
  // Hands the real task the arguments, strings as special strings.
  void setArguments(const platform::Array& arguments);
  void setArguments(const std::vector<std::string>& arguments);

  platform::Task* realTask() const { return realTask_.get(); }
  std::uint64_t taskId() const { return taskId_; }

  platform::Object* forwardingTargetForSelector(platform::Selector) const override { return realTask_.get(); }
  std::string description() const override;

  // The real task's end: told again with the proxy as the object.
  void hwtaskObserveRealTaskTermination(platform::Notification* notification);

 private:
  platform::Ref<platform::Task> realTask_;
  std::uint64_t taskId_;
};

// What a task's standard error said, read as it arrives: whether each of
// the two failures the launcher reports has been seen (also when a text
// falls across two chunks), and a bounded copy for the log (the first and
// the last kKeep bytes, "..." between them when more came).
class TaskErrorOutput {
 public:
  static constexpr std::size_t kKeep = 4096;
  static constexpr std::string_view kCannotOpen = "(error 31)";
  static constexpr std::string_view kNotFound = "No such file or directory";

  void append(std::span<const std::uint8_t> bytes);
  void append(std::string_view bytes);

  bool sawCannotOpen() const { return sawCannotOpen_; }
  bool sawNotFound() const { return sawNotFound_; }
  std::size_t totalBytes() const { return total_; }
  // The text kept for the log, as UTF-8 (ill-formed bytes shown as
  // U+FFFD); empty when nothing came.
  std::string logText() const;

 private:
  std::string head_, tail_;
  // The last bytes seen, as long as the longest text less one, so that a
  // text split across chunks is found.
  std::string carry_;
  std::size_t total_ = 0;
  bool sawCannotOpen_ = false, sawNotFound_ = false;
};

}  // namespace hw
