#include "application/run_command_controller.h"

#include <algorithm>
#include <cstring>

#include "application/hw_application.h"
#include "application/hw_server.h"
#include "application/python_host.h"
#include "application/string_additions.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/applescript.h"
#include "platform/appkit/application.h"
#include "platform/appkit/help.h"
#include "platform/appkit/nib.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/defaults.h"
#include "platform/foundation/filemanager.h"
#include "platform/foundation/format.h"
#include "platform/foundation/log.h"
#include "platform/foundation/observing.h"
#include "platform/foundation/process.h"
#include "platform/foundation/unicode.h"

namespace hw {

using platform::Array;
using platform::makeRef;
using platform::Object;
using platform::Ref;
using platform::Value;

namespace {

constexpr const char* kDisplayDebugOptions = "DisplayDebugOptions";

platform::UserDefaults& Defaults() { return platform::UserDefaults::standardUserDefaults(); }
platform::FileManager& Files() { return platform::FileManager::defaultManager(); }
platform::NotificationCenter& Centre() { return platform::NotificationCenter::defaultCenter(); }

std::string BinFolder() { return PythonHostHearthwayRoot() + "/bin"; }

Array StringArray(const std::vector<std::string>& strings) {
  Array out;
  for (const std::string& s : strings) out.emplace_back(s);
  return out;
}

std::vector<std::string> Strings(const Array& values) {
  std::vector<std::string> out;
  for (const Value& v : values)
    if (const std::string* s = v.asString()) out.push_back(*s);
  return out;
}

std::string Text(const platform::Data& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The path with " N" before its extension (when it has one).
std::string Numbered(const std::string& path, int n) {
  const std::string extension = platform::pathExtension(path);
  const std::string base = platform::format("%@ %d", platform::deletingPathExtension(path), n);
  return extension.empty() ? base : platform::appendingPathExtension(base, extension);
}

// A bottle's key as text; empty when it has none.
std::string BottleKey(Object* bottle, const char* key) {
  if (!bottle) return {};
  try {
    const Value value = bottle->valueForKey(key);
    if (const std::string* text = value.asString()) return *text;
  } catch (const platform::PlatformException& e) {
    platform::log("The bottle %@ has no %s: %@", bottle->description(), key, e.reason());
  }
  return {};
}

// A control of the window kept in step with a key of the controller, as a
// person's edits and the controller's changes both move it: the control's
// action sets the key, and a change of the key shows in the control.
class KeyBinding : public Object, public platform::KeyValueObserver {
 public:
  enum class Kind { Text, Check, CheckedTitles, Disables, Animates };

  static const platform::Class& staticClass() {
    static const platform::Class& c = platform::ClassBuilder<KeyBinding>("RunCommandKeyBinding")
                                          .method("controlChanged:", &KeyBinding::controlChanged)
                                          .build();
    return c;
  }
  const platform::Class& isa() const override { return staticClass(); }

  // `then`: an action of the model's, sent after an edit has set the key.
  KeyBinding(Object* model, std::string key, platform::View* view, Kind kind, platform::Selector then = {})
      : model_(model), key_(std::move(key)), view_(view), kind_(kind), then_(std::move(then)) {
    if (auto* control = dynamic_cast<platform::Control*>(view); control && takesEdits()) {
      control->setTarget(this);
      control->setAction("controlChanged:");
    }
    platform::addObserver(*model_, this, key_, platform::observing_options::kInitial, this);
  }
  ~KeyBinding() override { unbind(); }
  void unbind() {
    if (model_) platform::removeObserver(*model_, this, key_, this);
    model_ = nullptr;
  }

  void controlChanged(Object*) {
    if (!model_) return;
    // Reentry from the key's own announcement would only repeat the value.
    updating_ = true;
    model_->setValueForKey(key_, controlValue());
    updating_ = false;
    if (!then_.empty()) model_->perform(then_, {Value(Ref<Object>(view_))});
  }

  void observeValueForKey(const std::string& key, Object* object, const platform::KeyValueChangeInfo& change,
                          void* context) override {
    if (context != this) return platform::KeyValueObserver::observeValueForKey(key, object, change, context);
    if (!updating_ && model_) show(model_->valueForKey(key_));
  }

 private:
  bool takesEdits() const { return kind_ == Kind::Text || kind_ == Kind::Check || kind_ == Kind::CheckedTitles; }

  Value controlValue() const {
    switch (kind_) {
      case Kind::Text: return Value(static_cast<platform::Control*>(view_)->stringValue());
      case Kind::Check: return Value(static_cast<platform::Button*>(view_)->isOn());
      case Kind::CheckedTitles: {
        auto* matrix = static_cast<platform::Matrix*>(view_);
        Array titles;
        for (int r = 0; r < matrix->numberOfRows(); r++)
          for (int c = 0; c < matrix->numberOfColumns(); c++)
            if (platform::Button* cell = matrix->cellAtRow(r, c); cell && cell->isOn()) titles.emplace_back(cell->title());
        return Value(std::move(titles));
      }
      case Kind::Disables:
      case Kind::Animates: break;
    }
    return Value();
  }

  void show(const Value& value) {
    switch (kind_) {
      case Kind::Text: static_cast<platform::Control*>(view_)->setStringValue(value.stringValue()); break;
      case Kind::Check:
        static_cast<platform::Button*>(view_)->setState(value.boolValue() ? platform::CellState::On
                                                                          : platform::CellState::Off);
        break;
      case Kind::CheckedTitles: {
        const std::vector<std::string> titles = value.asArray() ? Strings(*value.asArray()) : std::vector<std::string>{};
        auto* matrix = static_cast<platform::Matrix*>(view_);
        for (int r = 0; r < matrix->numberOfRows(); r++)
          for (int c = 0; c < matrix->numberOfColumns(); c++)
            if (platform::Button* cell = matrix->cellAtRow(r, c))
              cell->setState(std::find(titles.begin(), titles.end(), cell->title()) != titles.end()
                                 ? platform::CellState::On
                                 : platform::CellState::Off);
        break;
      }
      case Kind::Disables: static_cast<platform::Control*>(view_)->setEnabled(!value.boolValue()); break;
      case Kind::Animates: {
        auto* progress = static_cast<platform::ProgressIndicator*>(view_);
        if (value.boolValue())
          progress->startAnimation();
        else
          progress->stopAnimation();
        progress->setHidden(!value.boolValue());
        break;
      }
    }
  }

  Object* model_;
  std::string key_;
  platform::View* view_;  // held by the window
  Kind kind_;
  platform::Selector then_;
  bool updating_ = false;
};

}  // namespace

// ---- The class -----------------------------------------------------------------------------------

const platform::Class& RunCommandController::staticClass() {
  using C = RunCommandController;
  static const platform::Class& c = [] () -> const platform::Class& {
    platform::ClassBuilder<C> b("RunCommandController", HWWindowController::staticClass());
    b.property("commandRunning", &C::commandRunning, &C::setCommandRunning)
        .property("keepLogFile", &C::keepLogFile, &C::setKeepLogFile)
        .property("disclosureState", &C::disclosureState, &C::setDisclosureState)
        .property("failAlertTextView", &C::failAlertTextView, &C::setFailAlertTextView)
        .property("failAlertAccessoryView", &C::failAlertAccessoryView, &C::setFailAlertAccessoryView)
        .property("extraLogOptions", &C::extraLogOptions, &C::setExtraLogOptions)
        .property("logFilePath", &C::logFilePath, &C::setLogFilePath)
        .property("command", &C::command, &C::setCommand)
        .property("bottleCollection", &C::bottleCollection)
        .property("bottleArray", &C::bottleArray, &C::setBottleArray)
        .property("debugBox", &C::debugBox, &C::setDebugBox)
        .method("awakeFromNib", &C::awakeFromNib)
        .method("reScaleDialog:", &C::reScaleDialog)
        .method("createIcon:", &C::createIcon)
        .method("showHelp:", &C::showHelp)
        .method("browseForCommand:", &C::browseForCommand)
        .method("commandSelected:returnCode:contextInfo:",
                [](Object& self, std::span<const Value> a) -> Value {
                  static_cast<C&>(self).commandSelected(a[0].as<platform::OpenPanel>(),
                                                        static_cast<long>(a[1].integerValue()), a[2]);
                  return Value();
                })
        .method("runCommandPressed:", &C::runCommandPressed)
        .method("browseForLogFile:", &C::browseForLogFile)
        .method("logFileSelected:returnCode:contextInfo:",
                [](Object& self, std::span<const Value> a) -> Value {
                  static_cast<C&>(self).logFileSelected(a[0].as<platform::SavePanel>(),
                                                        static_cast<long>(a[1].integerValue()), a[2]);
                  return Value();
                })
        .method("openShell:", &C::openShell)
        .method("runCommand", &C::runCommand)
        .method("getStdout:", &C::getStdout)
        .method("getStderr:", &C::getStderr)
        .method("didTerminate:", &C::didTerminate)
        .method("commandComplete", &C::commandComplete)
        .property("channels", &C::channelsValue)
        .property("selectedChannels", &C::selectedChannelsValue, &C::setSelectedChannelsValue);
    return b.build();
  }();
  return c;
}

const std::vector<std::string>& RunCommandController::offeredChannels() {
  static const std::vector<std::string> channels = {"+relay", "+seh",  "+tid",  "+thread", "+print",  "+psdrv",
                                                    "+font",  "+file", "+key", "+keyboard", "+x11drv", "+event"};
  return channels;
}

const std::vector<std::string>& RunCommandController::excludedEnvironmentNames() {
  static const std::vector<std::string> names = {
      "HOME",    "USER",   "NSUnbufferedIO", "__CF_USER_TEXT_ENCODING", "DYLD_NEW_LOCAL_SHARED_REGIONS",
      "TERM_PROGRAM", "TERM_PROGRAM_VERSION", "SHLVL", "LOGNAME", "OLDPWD", "_", "PS1", "PS2", "PS3", "PS4", "TERM",
      "DYLD_NO_FIX_PREBINDING", "SHELL", "NSZombieEnabled", "DYLD_FRAMEWORK_PATH", "SECURITYSESSIONID", "PWD",
      "PATH"};
  return names;
}

RunCommandController::RunCommandController()
    : HWWindowController(std::string("RunCommand")), channels_(offeredChannels()) {}

Ref<RunCommandController> RunCommandController::initWithFileToRun(const std::string& path) {
  Ref<RunCommandController> controller = makeRef<RunCommandController>();
  controller->setCommand(platform::format("\"%@\"", path));
  return controller;
}

RunCommandController::~RunCommandController() {
  Centre().removeObserver(this);
  for (const Ref<Object>& o : nibObjects_)
    if (auto* binding = dynamic_cast<KeyBinding*>(o.get())) binding->unbind();
}

// ---- Loading and the debug options --------------------------------------------------------------

void RunCommandController::awakeFromNib() {
  if (!bottleArray_) return;
  using platform::SortDescriptor;
  bottleArray_->setSortDescriptors(
      {SortDescriptor{"is_default", false, SortDescriptor::Comparison::Default},
       SortDescriptor{"display_name", true, SortDescriptor::Comparison::LocalizedCaseInsensitive}});
}

void RunCommandController::windowDidLoad() {
  HWWindowController::windowDidLoad();
  setValueForKey("disclosureState", Value(Defaults().boolForKey(kDisplayDebugOptions)));
  if (!disclosureState_) reScaleDialog(nullptr);
}

void RunCommandController::reScaleDialog(Object*) {
  Defaults().setBool(kDisplayDebugOptions, disclosureState_);
  platform::Window* w = isWindowLoaded() ? window() : nullptr;
  if (!w || !debugBox_) return;
  const double height = debugBox_->frame().height;
  platform::Rect frame = w->frame();
  const double top = frame.y + frame.height;
  frame.height += disclosureState_ ? height : -height;
  frame.y = top - frame.height;  // upward coordinates: the top edge stays
  w->setFrame(frame);
  debugBox_->setHidden(!disclosureState_);
}

// ---- Accessors -----------------------------------------------------------------------------------

void RunCommandController::setCommandRunning(const Value& running) { commandRunning_ = running.boolValue(); }
void RunCommandController::setKeepLogFile(bool keep) { keepLogFile_ = keep; }
void RunCommandController::setDisclosureState(bool shown) { disclosureState_ = shown; }
void RunCommandController::setExtraLogOptions(const std::string& options) { extraLogOptions_ = options; }
void RunCommandController::setLogFilePath(const std::string& path) { logFilePath_ = path; }
void RunCommandController::setSelectedChannels(const std::vector<std::string>& channels) {
  selectedChannels_ = channels;
}
Array RunCommandController::channelsValue() const { return StringArray(channels_); }
Array RunCommandController::selectedChannelsValue() const { return StringArray(selectedChannels_); }
void RunCommandController::setSelectedChannelsValue(const Array& channels) { setSelectedChannels(Strings(channels)); }
void RunCommandController::setCommand(const std::string& command) { command_ = platform::unicode::decomposed(command); }

// ---- Actions -------------------------------------------------------------------------------------

void RunCommandController::showHelp(Object*) {
  const Value book = platform::Bundle::main()->objectForInfoDictionaryKey("CFBundleHelpBookName");
  platform::openHelpAnchor("hwrun", book.stringValue());
}

void RunCommandController::browseForCommand(Object*) {
  Ref<platform::OpenPanel> panel = platform::OpenPanel::openPanel();
  panel->setCanChooseFiles(true);
  panel->setCanChooseDirectories(false);
  panel->setAllowsMultipleSelection(false);
  panel->setMessage(Localized("Please choose a file to run."));
  std::string folder = BinFolder();
  if (Object* bottle = selectedBottle()) folder = BottleKey(bottle, "system_drive");
  panel->beginSheetForDirectory(folder, "", {}, window(), this, "commandSelected:returnCode:contextInfo:");
}

void RunCommandController::commandSelected(platform::OpenPanel* panel, long returnCode, const Value&) {
  if (!panel || returnCode != platform::kPanelOKButton || panel->filenames().empty()) return;
  setValueForKey("command", Value(platform::format("\"%@\"", panel->filename())));
}

void RunCommandController::runCommandPressed(Object*) {
  if (command_.empty()) return;
  if (disclosureState_ && keepLogFile_)
    browseForLogFile(nullptr);
  else
    runCommand();
}

void RunCommandController::browseForLogFile(Object*) {
  Ref<platform::SavePanel> panel = platform::SavePanel::savePanel();
  panel->setMessage(Localized("Specify where to save the log file."));
  panel->setRequiredFileType("hwlog");
  panel->setCanSelectHiddenExtension(true);
  panel->beginSheetForDirectory("", "newlog.hwlog", window(), this, "logFileSelected:returnCode:contextInfo:");
}

void RunCommandController::logFileSelected(platform::SavePanel* panel, long returnCode, const Value&) {
  if (!panel || returnCode != platform::kPanelOKButton) return;
  const std::string path = stringInFileSystemRepresentationForm(panel->filename());
  setValueForKey("logFilePath", Value(path));
  if (Files().fileExistsAtPath(path)) Files().removeItemAtPath(path);
  runCommand();
}

// ---- Running -------------------------------------------------------------------------------------

Object* RunCommandController::selectedBottle() const {
  if (!bottleArray_) return nullptr;
  const Array selected = bottleArray_->selectedObjects();
  return selected.empty() ? nullptr : selected.front().asObject();
}

std::string RunCommandController::selectedBottleName() const {
  Object* bottle = selectedBottle();
  std::string name = BottleKey(bottle, "name");
  return bottle && !name.empty() ? name : std::string("default");
}

std::optional<std::vector<std::string>> RunCommandController::launcherArguments() {
  logFileName_.clear();
  std::string channelList;
  if (logsToFile()) {
    std::string candidate = logFilePath_ + ".partial";
    for (int n = 2; Files().fileExistsAtPath(candidate); n++) candidate = Numbered(logFilePath_, n) + ".partial";
    logFileName_ = candidate;
    for (const std::string& channel : selectedChannels_) channelList += (channelList.empty() ? "" : ",") + channel;
    if (!extraLogOptions_.empty()) {
      if (!channelList.empty()) channelList += ",";
      channelList += stringByRemovingCharactersInSet(extraLogOptions_, additionCharacterSets().whitespaceAndNewlines);
    }
  }

  std::vector<std::string> words;
  std::string folder;
  try {
    Object* utils = HWSetupLib::hwUtilsClass();
    if (!utils) return std::nullopt;
    const Value split = utils->perform("cmdLineToArgv:", {Value(command_)});
    if (split.asArray()) words = Strings(*split.asArray());
    if (!words.empty()) folder = utils->perform("dirname:", {Value(words.front())}).stringValue();
  } catch (const platform::PlatformException& e) {
    platform::log("Cannot run the command %@: %@", command_, e.reason());
    return std::nullopt;
  }

  std::vector<std::string> args{"--bottle", selectedBottleName()};
  if (!logFileName_.empty()) args.insert(args.end(), {"--hw-log", logFileName_});
  if (!channelList.empty()) args.insert(args.end(), {"--debugmsg", channelList});
  if (!folder.empty()) args.insert(args.end(), {"--workdir", folder});
  args.push_back("--");
  args.insert(args.end(), words.begin(), words.end());
  return args;
}

void RunCommandController::stopObservingRun() {
  if (task_) Centre().removeObserver(this, platform::kTaskDidTerminateNotification, task_.get());
  if (stdOutHandle_)
    Centre().removeObserver(this, platform::kFileHandleReadToEndOfFileCompletionNotification, stdOutHandle_.get());
  if (stdErrHandle_)
    Centre().removeObserver(this, platform::kFileHandleReadToEndOfFileCompletionNotification, stdErrHandle_.get());
}

void RunCommandController::runCommand() {
  setValueForKey("commandRunning", Value(true));
  const std::optional<std::vector<std::string>> args = launcherArguments();
  if (!args) {
    setValueForKey("commandRunning", Value(false));
    return;
  }

  // The run before this one, if any, is forgotten.
  stopObservingRun();
  task_ = HWTask::create();
  stdOut_.reset();
  stdErr_.reset();
  taskComplete_ = false;
  platform::Task* real = task_->realTask();
  real->setLaunchPath(BinFolder() + "/hwstart");
  task_->setArguments(*args);
  Ref<platform::Pipe> out = platform::Pipe::create(), err = platform::Pipe::create();
  if (!out || !err) {
    platform::log("Cannot run the command %@: no pipes for its output", command_);
    setValueForKey("commandRunning", Value(false));
    return;
  }
  real->setStandardOutput(out);
  real->setStandardError(err);
  stdOutHandle_ = out->fileHandleForReading();
  stdErrHandle_ = err->fileHandleForReading();

  Centre().addObserver(this, "getStdout:", platform::kFileHandleReadToEndOfFileCompletionNotification,
                       stdOutHandle_.get());
  Centre().addObserver(this, "getStderr:", platform::kFileHandleReadToEndOfFileCompletionNotification,
                       stdErrHandle_.get());
  Centre().addObserver(this, "didTerminate:", platform::kTaskDidTerminateNotification, task_.get());
  stdOutHandle_->setNonBlocking(true);
  stdErrHandle_->setNonBlocking(true);
  stdOutHandle_->readToEndOfFileInBackgroundAndNotify();
  stdErrHandle_->readToEndOfFileInBackgroundAndNotify();
  try {
    real->launch();
  } catch (const platform::PlatformException& e) {
    platform::log("Cannot run the command %@: %@", command_, e.reason());
    stopObservingRun();
    task_ = nullptr;
    stdOutHandle_ = stdErrHandle_ = nullptr;
    setValueForKey("commandRunning", Value(false));
  }
}

namespace {
platform::Data NotificationData(platform::Notification* notification) {
  if (!notification) return {};
  const platform::Data* data = notification->userInfo().get(platform::kFileHandleNotificationDataItem).asData();
  return data ? *data : platform::Data{};
}
}  // namespace

void RunCommandController::getStdout(platform::Notification* notification) {
  if (!notification || notification->object() != stdOutHandle_.get()) return;
  stdOut_ = NotificationData(notification);
  Centre().removeObserver(this, platform::kFileHandleReadToEndOfFileCompletionNotification, stdOutHandle_.get());
  finishIfComplete();
}

void RunCommandController::getStderr(platform::Notification* notification) {
  if (!notification || notification->object() != stdErrHandle_.get()) return;
  stdErr_ = NotificationData(notification);
  Centre().removeObserver(this, platform::kFileHandleReadToEndOfFileCompletionNotification, stdErrHandle_.get());
  finishIfComplete();
}

void RunCommandController::didTerminate(platform::Notification* notification) {
  if (!notification || notification->object() != task_.get()) return;
  taskComplete_ = true;
  Centre().removeObserver(this, platform::kTaskDidTerminateNotification, task_.get());
  finishIfComplete();
}

void RunCommandController::finishIfComplete() {
  if (stdOut_ && stdErr_ && taskComplete_) commandComplete();
}

void RunCommandController::commandComplete() {
  const int status = task_ ? task_->realTask()->terminationStatus() : 0;
  if (status != 0) {
    Ref<platform::Alert> alert = makeRef<platform::Alert>();
    alert->setMessageText(Localized("Command results"));
    alert->setInformativeText(platform::format(Localized("The command %@ returned %d."), command_, status));
    alert->addButtonWithTitle(Localized("OK"));
    const std::string out = stdOut_ ? Text(*stdOut_) : std::string();
    const std::string err = stdErr_ ? Text(*stdErr_) : std::string();
    if ((!out.empty() || !err.empty()) && failAlertAccessoryView_) {
      alert->setAccessoryView(failAlertAccessoryView_);
      std::string text;
      if (!out.empty()) {
        text += Localized("Command output:") + "\n" + out;
        if (!err.empty()) text += "\n\n";
      }
      if (!err.empty()) text += Localized("Command error text:") + "\n" + err;
      if (failAlertTextView_) {
        // The output's lines as they are, never wrapped to the view.
        failAlertTextView_->setTextContainerTracksView(false, false);
        failAlertTextView_->setTextContainerSize({platform::TextView::kLargestSize, platform::TextView::kLargestSize});
        failAlertTextView_->setString(text);
      }
    }
    alert->beginSheetModalForWindow(isWindowLoaded() ? window() : nullptr, nullptr, platform::Selector());
  }
  setValueForKey("commandRunning", Value(false));

  if (logsToFile() && !logFileName_.empty()) {
    std::string final = logFilePath_;
    for (int n = 2; Files().fileExistsAtPath(final); n++) final = Numbered(logFilePath_, n);
    int error = 0;
    if (!Files().moveItemAtPath(logFileName_, final, &error))
      platform::log("Could not move the log %@ to %@: %@", logFileName_, final, std::string(std::strerror(error)));
  }
}

// ---- Open Shell ----------------------------------------------------------------------------------

std::string RunCommandController::shellScript() const {
  Object* bottle = selectedBottle();
  const std::string name = selectedBottleName();
  const std::string folder = bottle ? BottleKey(bottle, "system_drive") : BinFolder();

  const std::vector<std::string>& excluded = excludedEnvironmentNames();
  std::string exports;
  for (const auto& [variable, value] : platform::process::environment()) {
    if (std::find(excluded.begin(), excluded.end(), variable) != excluded.end()) continue;
    const std::string line =
        platform::format("export %@=%@", stringQuotedForBash(variable), stringQuotedForBash(value.stringValue()));
    exports += platform::format("do script %@ in theWindow\ndelay 0.1\n", stringQuotedForAppleScript(line));
  }
  const std::string title = platform::format(Localized("%1$@ Bottle \"%2$@\""), kProductDisplayName, name);
  const std::string shell = platform::format("export HW_BOTTLE=%@\nexport PATH=\"$PATH:\"%@\ncd %@",
                                             stringQuotedForBash(name), stringQuotedForBash(BinFolder()),
                                             stringQuotedForBash(folder));
  return platform::format(
      "tell app \"Terminal\"\nactivate\ndelay 0.1\ndo script \"exec /bin/bash -l\"\nset theWindow to the front "
      "window\nset the custom title of theWindow to %@\ndelay 1.0\n%@do script %@ in theWindow\nend tell",
      stringQuotedForAppleScript(title), exports, stringQuotedForAppleScript(shell));
}

void RunCommandController::openShell(Object*) {
  const std::string script = shellScript();
  platform::Dictionary error;
  if (!makeRef<platform::AppleScript>(script)->executeAndReturnError(&error))
    platform::log("Error running script: %@\n    error: %@\n", script, Value(error));
}

// ---- The delegate's menu command ---------------------------------------------------------------

void HWServer::addRunCommandMethods(platform::ClassBuilder<HWServer>& builder) {
  builder.method("runCommand:", &HWServer::runCommand);
}

void HWServer::runCommand(Object*) {
  if (!platform::isNibRegistered("RunCommand")) RunCommandController::registerNib();
  Ref<RunCommandController> controller = makeRef<RunCommandController>();
  controller->showWindow(this);
  controller->setOwnsSelf(true);
}

// ---- The nib ---------------------------------------------------------------------------------------

namespace {

// The window's top part stays with its top edge as the debug options come
// and go below it; the options stay at the bottom.
constexpr unsigned kTopLeft = platform::autoresizing::kMinYMargin | platform::autoresizing::kMaxXMargin;
constexpr unsigned kTopRight = platform::autoresizing::kMinYMargin | platform::autoresizing::kMinXMargin;
constexpr unsigned kTopWide = platform::autoresizing::kMinYMargin | platform::autoresizing::kWidthSizable;

}  // namespace

void RunCommandController::registerNib() {
  platform::registerNib("RunCommand", [](platform::NibLoad& load) {
    auto* owner = dynamic_cast<RunCommandController*>(load.owner);
    using platform::Rect;
    using Kind = KeyBinding::Kind;
    auto window = makeRef<platform::Window>(Rect{0, 0, 480, 400}, platform::window_style::kTitled |
                                                                      platform::window_style::kClosable |
                                                                      platform::window_style::kMiniaturizable);
    window->setTitle(Localized("Run Command"));
    window->setReleasedWhenClosed(false);
    platform::View& content = window->contentView();
    const auto bind = [&](const char* key, platform::View* view, Kind kind, platform::Selector then = {}) {
      if (owner) owner->keepNibObject(makeRef<KeyBinding>(owner, key, view, kind, std::move(then)));
    };
    namespace resize = platform::autoresizing;
    const auto button = [&](platform::View& parent, const char* id, const std::string& title, Rect frame,
                            const char* action, platform::ButtonType type = platform::ButtonType::MomentaryPush,
                            unsigned mask = kTopLeft) {
      auto b = makeRef<platform::Button>(frame, title, type);
      b->setIdentifier(id);
      b->setAutoresizingMask(mask);
      if (action) {
        b->setTarget(owner);
        b->setAction(action);
      }
      parent.addSubview(b);
      return b.get();
    };

    // The bottles (the default first), the command line and the buttons.
    const auto label = [&](const std::string& text, Rect frame) {
      auto l = platform::TextField::label(text, frame);
      l->setAutoresizingMask(kTopLeft);
      content.addSubview(l);
    };
    label(Localized("Bottle:"), {20, 364, 80, 20});
    auto bottles = makeRef<platform::ArrayController>();
    if (owner) bottles->bindContent(owner->bottleCollection(), "bottleList");
    auto table = makeRef<platform::TableView>(Rect{0, 0, 340, 80});
    table->setIdentifier("bottles");
    table->bind(bottles, {"display_name"});
    auto scroll = makeRef<platform::ScrollView>(Rect{110, 290, 350, 90});
    scroll->setAutoresizingMask(kTopWide);
    scroll->setDocumentView(table);
    content.addSubview(scroll);

    label(Localized("Command:"), {20, 254, 80, 20});
    auto command = makeRef<platform::TextField>(Rect{110, 250, 260, 24});
    command->setIdentifier("command");
    command->setAutoresizingMask(kTopWide);
    content.addSubview(command);
    bind("command", command.get(), Kind::Text);
    button(content, "browse", Localized("Browse…"), {380, 248, 80, 28}, "browseForCommand:",
           platform::ButtonType::MomentaryPush, kTopRight);

    platform::Button* run = button(content, "run", Localized("Run"), {380, 206, 80, 28}, "runCommandPressed:",
                                    platform::ButtonType::MomentaryPush, kTopRight);
    run->setKeyEquivalent("\r");
    window->setDefaultButton(run);
    bind("commandRunning", run, Kind::Disables);
    button(content, "openShell", Localized("Open Shell"), {260, 206, 110, 28}, "openShell:",
           platform::ButtonType::MomentaryPush, kTopRight);
    button(content, "help", "?", {20, 206, 28, 28}, "showHelp:");
    auto progress = makeRef<platform::ProgressIndicator>(Rect{230, 212, 16, 16},
                                                         platform::ProgressIndicator::Style::Spinning);
    progress->setIdentifier("running");
    progress->setAutoresizingMask(kTopRight);
    content.addSubview(progress);
    bind("commandRunning", progress.get(), Kind::Animates);

    platform::Button* disclosure = button(content, "debugOptions", Localized("Debug options"), {20, 176, 200, 20},
                                          nullptr, platform::ButtonType::Switch);
    // The state is set first; then the window follows it.
    bind("disclosureState", disclosure, Kind::Check, "reScaleDialog:");

    // The debug options, at the bottom: shrinking the window hides them.
    auto box = makeRef<platform::View>(Rect{20, 10, 440, 160});
    box->setIdentifier("debugBox");
    box->setAutoresizingMask(resize::kMaxYMargin | resize::kWidthSizable);
    content.addSubview(box);
    platform::Button* keep =
        button(*box, "keepLogFile", Localized("Write a log file"), {10, 130, 200, 20}, nullptr,
               platform::ButtonType::Switch);
    bind("keepLogFile", keep, Kind::Check);
    const std::vector<std::string>& offered = offeredChannels();
    const int rows = static_cast<int>(offered.size() + 1) / 2;
    auto channels = makeRef<platform::Matrix>(Rect{10, 40, 420, 84}, rows, 2);
    channels->setIdentifier("channels");
    channels->setAutoresizingMask(resize::kWidthSizable);
    for (std::size_t i = 0; i < offered.size(); i++)
      channels->cellAtRow(static_cast<int>(i) / 2, static_cast<int>(i) % 2)->setTitle(offered[i]);
    box->addSubview(channels);
    bind("selectedChannels", channels.get(), Kind::CheckedTitles);
    auto extra = makeRef<platform::TextField>(Rect{10, 8, 420, 24});
    extra->setIdentifier("extraLogOptions");
    extra->setAutoresizingMask(resize::kWidthSizable);
    extra->setPlaceholderString(Localized("Other channels"));
    box->addSubview(extra);
    bind("extraLogOptions", extra.get(), Kind::Text);

    // The failure alert's accessory: the command's output, unwrapped.
    auto accessory = makeRef<platform::ScrollView>(Rect{0, 0, 400, 160});
    accessory->setIdentifier("failAlertAccessory");
    auto text = makeRef<platform::TextView>(Rect{0, 0, 400, 160});
    text->setIdentifier("failAlertText");
    text->setEditable(false);
    accessory->setDocumentView(text);

    load.window = window;
    if (!owner) return;
    owner->setBottleArray(bottles.get());
    owner->setDebugBox(box.get());
    owner->setFailAlertAccessoryView(accessory.get());
    owner->setFailAlertTextView(text.get());
    owner->awakeFromNib();
  });
}

}  // namespace hw
