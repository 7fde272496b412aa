// The delegate's road from a command line to a launched program: the
// launcher's command line for a document in a bottle, the task under
// /bin/sh with the X connection's environment, its record until it has
// ended and its error output has closed, and the two launcher failures
// that its error output reports turned into alerts.
#include <atomic>
#include <cstring>
#include <limits>

#include "application/hw_application.h"
#include "application/hw_server.h"
#include "application/python_host.h"
#include "application/string_additions.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/image.h"
#include "platform/appkit/workspace.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/format.h"
#include "platform/foundation/log.h"
#include "platform/foundation/process.h"
#include "platform/foundation/unicode.h"

namespace hw {

using platform::Array;
using platform::Dictionary;
using platform::Object;
using platform::Ref;
using platform::Value;

namespace {


std::atomic<std::uint64_t> nextTaskId{1};

// The bytes as UTF-8 text, each ill-formed byte shown as U+FFFD.
std::string LossyUTF8(std::string_view bytes) {
  if (platform::unicode::isValidUTF8(bytes)) return std::string(bytes);
  std::string text;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
    if (i + length <= bytes.size() && platform::unicode::isValidUTF8(bytes.substr(i, length))) {
      text.append(bytes.substr(i, length));
      i += length;
    } else {
      text += "\xEF\xBF\xBD";
      i += 1;
    }
  }
  return text;
}

}  // namespace

// ---- HWTaskSpecialString -------------------------------------------------------------------

const platform::Class& HWTaskSpecialString::staticClass() {
  static const platform::Class& c =
      platform::ClassBuilder<HWTaskSpecialString>("HWTaskSpecialString", Object::staticClass())
          .method("fileSystemRepresentation", &HWTaskSpecialString::fileSystemRepresentation)
          .method("copy", &HWTaskSpecialString::copy)
          .method("mutableCopy", &HWTaskSpecialString::mutableCopy)
          .method("copyWithZone:", [](Object& self, std::span<const Value>) -> Value {
            return Value(static_cast<HWTaskSpecialString&>(self).copy());
          })
          .method("mutableCopyWithZone:", [](Object& self, std::span<const Value>) -> Value {
            return Value(static_cast<HWTaskSpecialString&>(self).mutableCopy());
          })
          .build();
  return c;
}

Ref<HWTaskSpecialString> HWTaskSpecialString::create(std::string string) {
  return platform::makeRef<HWTaskSpecialString>(std::move(string));
}

Value HWTaskSpecialString::forwardInvocation(platform::Selector sel, std::span<const Value> args) {
  if (args.empty()) {
    if (sel.name() == "UTF8String" || sel.name() == "description") return Value(realString_);
    if (sel.name() == "length") return Value(static_cast<std::int64_t>(realString_.size()));
  }
  return Object::forwardInvocation(sel, args);
}

// ---- HWTask -----------------------------------------------------------------------------------

const platform::Class& HWTask::staticClass() {
  static const platform::Class& c =
      platform::ClassBuilder<HWTask>("HWTask", Object::staticClass())
          .method("hwtaskObserveRealTaskTermination:", &HWTask::hwtaskObserveRealTaskTermination)
          .method("setArguments:",
                  [](Object& self, std::span<const Value> args) -> Value {
                    static_cast<HWTask&>(self).setArguments(args[0].asArray() ? *args[0].asArray() : Array{});
                    return Value();
                  })
          .method("taskId", &HWTask::taskId)
          .build();
  return c;
}

HWTask::HWTask() : HWTask(platform::Task::create()) {}

HWTask::HWTask(Ref<platform::Task> task) : realTask_(std::move(task)), taskId_(nextTaskId++) {
  platform::NotificationCenter::defaultCenter().addObserver(this, "hwtaskObserveRealTaskTermination:",
                                                            platform::kTaskDidTerminateNotification,
                                                            realTask_.get());
}

HWTask::~HWTask() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

Ref<HWTask> HWTask::create() { return platform::makeRef<HWTask>(); }

Ref<HWTask> HWTask::initWithTask(Ref<platform::Task> task) { return platform::makeRef<HWTask>(std::move(task)); }

Ref<HWTask> HWTask::launchedTaskWithLaunchPath(std::string path, const Array& arguments) {
  Ref<HWTask> task = create();
  task->realTask()->setLaunchPath(std::move(path));
  task->setArguments(arguments);
  task->realTask()->launch();
  return task;
}

Array HWTask::argumentsWithStringsReplacedBySpecialStrings(const Array& arguments) {
  Array replaced;
  replaced.reserve(arguments.size());
  for (const Value& v : arguments) {
    if (const std::string* s = v.asString())
      replaced.push_back(Value(HWTaskSpecialString::create(*s)));
    else
      replaced.push_back(v);
  }
  return replaced;
}

void HWTask::setArguments(const Array& arguments) {
  std::vector<std::string> bytes;
  for (const Value& v : argumentsWithStringsReplacedBySpecialStrings(arguments)) {
    if (const auto* special = v.as<HWTaskSpecialString>())
      bytes.push_back(special->fileSystemRepresentation());
    else
      bytes.push_back(v.stringValue());
  }
  realTask_->setArguments(std::move(bytes));
}

void HWTask::setArguments(const std::vector<std::string>& arguments) {
  Array values;
  for (const std::string& s : arguments) values.push_back(Value(s));
  setArguments(values);
}

void HWTask::hwtaskObserveRealTaskTermination(platform::Notification* notification) {
  // The proxy's own observers may let it go while they are told.
  Ref<HWTask> keep = platform::retained(this);
  platform::NotificationCenter::defaultCenter().removeObserver(this, platform::kTaskDidTerminateNotification,
                                                               notification ? notification->object() : nullptr);
  platform::NotificationCenter::defaultCenter().post(platform::kTaskDidTerminateNotification, this);
}

std::string HWTask::description() const {
  return "<HWTask " + std::to_string(taskId_) + ": " + realTask_->description() + ">";
}

// ---- TaskErrorOutput -------------------------------------------------------------------------

void TaskErrorOutput::append(std::span<const std::uint8_t> bytes) {
  append(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void TaskErrorOutput::append(std::string_view bytes) {
  if (bytes.empty()) return;
  total_ += bytes.size();
  // What was carried over from the last chunk and this one: a text that
  // began in the last chunk ends in this one.
  const std::string window = carry_ + std::string(bytes);
  if (!sawCannotOpen_ && window.find(kCannotOpen) != std::string::npos) sawCannotOpen_ = true;
  if (!sawNotFound_ && window.find(kNotFound) != std::string::npos) sawNotFound_ = true;
  const std::size_t carry = std::max(kCannotOpen.size(), kNotFound.size()) - 1;
  carry_ = window.size() > carry ? window.substr(window.size() - carry) : window;

  if (head_.size() < kKeep) {
    const std::size_t take = std::min(kKeep - head_.size(), bytes.size());
    head_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
  }
  tail_.append(bytes);
  if (tail_.size() > 2 * kKeep) tail_.erase(0, tail_.size() - kKeep);
}

std::string TaskErrorOutput::logText() const {
  if (total_ <= head_.size() + tail_.size()) return LossyUTF8(head_ + tail_);
  std::string_view tail(tail_);
  if (tail.size() > kKeep) tail.remove_prefix(tail.size() - kKeep);
  // A character cut in two at either end shows as U+FFFD.
  return LossyUTF8(head_) + "\n...\n" + LossyUTF8(tail);
}

// ---- HWServer ---------------------------------------------------------------------------------

struct HWServer::TaskRecord {
  Ref<HWTask> task;
  Ref<platform::FileHandle> errorHandle;
  // "task", the caller's arguments and "launchFeedbackInfo" when the launch
  // has feedback.
  Dictionary entries;
  Ref<LaunchFeedbackInfo> feedback;
  TaskErrorOutput errorOutput;
};

void HWServer::addLaunchMethods(platform::ClassBuilder<HWServer>& builder) {
  builder
      .method("runClient:inBottle:",
              [](Object& self, std::span<const Value> a) -> Value {
                std::optional<std::string> bottle;
                if (!a[1].isNull()) bottle = a[1].stringValue();
                static_cast<HWServer&>(self).runClient(a[0].stringValue(), bottle);
                return Value();
              })
      .method("forkExecCommand:",
              [](Object& self, std::span<const Value> a) -> Value {
                static_cast<HWServer&>(self).forkExecCommand(a[0].stringValue());
                return Value();
              })
      .method("forkExecCommand:withArgs:",
              [](Object& self, std::span<const Value> a) -> Value {
                const Dictionary* args = a[1].asDictionary();
                static_cast<HWServer&>(self).forkExecCommand(a[0].stringValue(), args ? *args : Dictionary());
                return Value();
              })
      .method("observeTaskTermination:", &HWServer::observeTaskTermination)
      .method("observeTaskErrorOutput:", &HWServer::observeTaskErrorOutput)
      .method("noteTask:forCommand:args:", [](Object& self, std::span<const Value> a) -> Value {
        const Dictionary* args = a[2].asDictionary();
        static_cast<HWServer&>(self).noteTask(a[0].as<HWTask>(), a[1].stringValue(), args ? *args : Dictionary());
        return Value();
      });
}

std::string HWServer::launcherPath() const { return PythonHostHearthwayRoot() + "/bin/hwstart"; }

void HWServer::runClient(const std::string& path, const std::optional<std::string>& bottle) {
  if (path.empty() || path.front() != '/') {
    // A relative path would be read against whatever folder the launcher
    // happens to start in.
    platform::log("Not opening \"%@\": a document or program is opened by its absolute path", path);
    return;
  }
  const std::string bottleArgument = bottle ? "--bottle " + stringQuotedForBash(*bottle) : "--bottle default";
  const std::string command = platform::format("%@ %@ --untrusted %@", stringQuotedForBash(launcherPath()),
                                               bottleArgument, stringQuotedForBash(path));
  Dictionary args;
  args.set("icon", Value(platform::ImageObject::create(platform::iconForFile(path))));
  args.set("doc", Value(path));
  forkExecCommand(command, args);
  addToRecentItems(path, bottle);
}

void HWServer::forkExecCommand(const std::string& command) { forkExecCommand(command, Dictionary()); }

void HWServer::forkExecCommand(const std::string& command, const Dictionary& args) {
  const Value& workdir = args.get("workdir");
  const std::string directory = workdir.asString() ? *workdir.asString() : platform::process::homeDirectory();

  Ref<LaunchFeedbackInfo> feedback;
  if (const auto* icon = args.get("icon").as<platform::ImageObject>()) feedback = startLaunchNotify(icon->image());

  Ref<HWTask> task = HWTask::create();
  platform::Task* real = task->realTask();
  real->setLaunchPath("/bin/sh");
  task->setArguments(std::vector<std::string>{"-c", command});
  real->setCurrentDirectoryPath(directory);
  real->setStandardInput(platform::FileHandle::nullDevice());
  real->setStandardOutput(platform::FileHandle::nullDevice());
  Ref<platform::Pipe> errorPipe = platform::Pipe::create();
  if (errorPipe) {
    errorPipe->fileHandleForReading()->setNonBlocking(true);
    real->setStandardError(errorPipe);
  }

  std::optional<Dictionary> environment = getEnvironmentForXConnection();
  if (environment && feedback) environment->set("HW_LAUNCH_NOTIFY_SOCKET", Value(feedback->socketPath()));
  real->setEnvironment(std::move(environment));

  platform::NotificationCenter& centre = platform::NotificationCenter::defaultCenter();
  centre.addObserver(this, "observeTaskTermination:", platform::kTaskDidTerminateNotification, task.get());

  try {
    if (!errorPipe) platform::raise(platform::exception_names::kGeneric, "no pipe for the task's error output");
    real->launch();
  } catch (const platform::PlatformException& e) {
    platform::log("Exception when launching task: %@\n    for command: %@\n", task.get(), command);
    Ref<platform::Alert> alert = platform::makeRef<platform::Alert>();
    alert->setMessageText(
        platform::format(Localized("%@ could not open the document or program."), kProductDisplayName));
    alert->setInformativeText(Localized("An error occurred when attempting to launch a new task."));
    alert->addButtonWithTitle(Localized("OK"));
    alert->runModal();
    centre.removeObserver(this, platform::kTaskDidTerminateNotification, task.get());
    // Nothing will ever connect to this launch's socket.
    if (feedback) feedback->setLifeCounter(std::numeric_limits<std::int32_t>::max());
    return;
  }

  noteTask(task.get(), command, args);

  Ref<platform::FileHandle> errorHandle = errorPipe->fileHandleForReading();
  auto record = std::make_shared<TaskRecord>();
  record->task = task;
  record->errorHandle = errorHandle;
  record->entries.set("task", Value(task));
  for (const auto& [key, value] : args) record->entries.set(key, value);
  if (feedback) {
    record->entries.set("launchFeedbackInfo", Value(feedback));
    record->feedback = feedback;
  }
  tasksByTaskId_[task->taskId()] = record;
  tasksByErrorHandle_[errorHandle.get()] = record;
  centre.addObserver(this, "observeTaskErrorOutput:", platform::kFileHandleReadCompletionNotification,
                     errorHandle.get());
  errorHandle->readInBackgroundAndNotify();
}

void HWServer::noteTask(HWTask*, const std::string&, const Dictionary&) {}

void HWServer::observeTaskTermination(platform::Notification* notification) {
  auto* task = notification ? dynamic_cast<HWTask*>(notification->object()) : nullptr;
  if (!task) return;
  platform::NotificationCenter::defaultCenter().removeObserver(this, platform::kTaskDidTerminateNotification, task);
  tasksByTaskId_.erase(task->taskId());
}

void HWServer::observeTaskErrorOutput(platform::Notification* notification) {
  if (!notification) return;
  auto* handle = dynamic_cast<platform::FileHandle*>(notification->object());
  const auto found = tasksByErrorHandle_.find(handle);
  if (found == tasksByErrorHandle_.end()) return;
  std::shared_ptr<TaskRecord> record = found->second;
  const Value& data = notification->userInfo().get(platform::kFileHandleNotificationDataItem);
  if (data.asData() && !data.asData()->empty()) {
    record->errorOutput.append(*data.asData());
    handle->readInBackgroundAndNotify();
    return;
  }
  // The end of the output (or a read that failed, which ends it too).
  platform::NotificationCenter::defaultCenter().removeObserver(this, platform::kFileHandleReadCompletionNotification,
                                                               handle);
  finishErrorOutput(record);
  tasksByErrorHandle_.erase(handle);
}

void HWServer::finishErrorOutput(const std::shared_ptr<TaskRecord>& record) {
  const TaskErrorOutput& output = record->errorOutput;
  const std::string text = output.logText();
  if (!text.empty()) platform::log("Task error output: %@\n", text);

  const std::string* doc = record->entries.get("doc").asString();
  std::string message, informative;
  if (output.sawCannotOpen()) {
    message = doc ? platform::format(Localized("%1$@ was unable to open %2$@."), kProductDisplayName, *doc)
                  : platform::format(Localized("%@ was unable to open this document."), kProductDisplayName);
    informative = Localized(
        "Possible reasons for this error are:\n\n"
        "\\U2022 The application associated with this document has been deleted\n"
        "\\U2022 The application associated with this document is not in the default bottle\n");
  } else if (output.sawNotFound()) {
    message = doc ? platform::format(Localized("%1$@ was unable to start %2$@."), kProductDisplayName, *doc)
                  : platform::format(Localized("%@ was unable to start this application."), kProductDisplayName);
    informative = Localized("Probably it has been uninstalled or its bottle has been deleted.\n");
  }
  if (!message.empty()) {
    Ref<platform::Alert> alert = platform::makeRef<platform::Alert>();
    alert->setMessageText(message);
    alert->setInformativeText(informative);
    alert->addButtonWithTitle(Localized("OK"));
    if (const auto* icon = record->entries.get("icon").as<platform::ImageObject>()) alert->setIcon(icon->image());
    alert->runModal();
  }
  // The command and everything it started are done with their error
  // output: the launch will not report any more.
  if (record->feedback) record->feedback->setLifeCounter(std::numeric_limits<std::int32_t>::max());
}

const Dictionary* HWServer::taskRecordForTask(std::uint64_t taskId) const {
  const auto found = tasksByTaskId_.find(taskId);
  if (found != tasksByTaskId_.end()) return &found->second->entries;
  for (const auto& [handle, record] : tasksByErrorHandle_)
    if (record->task->taskId() == taskId) return &record->entries;
  return nullptr;
}

bool HWServer::isReadingErrorOutputOfTask(std::uint64_t taskId) const {
  for (const auto& [handle, record] : tasksByErrorHandle_)
    if (record->task->taskId() == taskId) return true;
  return false;
}

}  // namespace hw
