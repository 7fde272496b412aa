// The Run Command window: runs any command line in a chosen bottle through
// the product's launcher, optionally with wine's debug channels and a log
// file, shows what the command wrote when it fails, and opens a Terminal
// shell set up for the bottle.
//
// The launcher's arguments are, in order: the bottle, the log, the
// channels, the working directory (the command's first word's folder),
// "--" and the command's words (split on the Python side). The log is
// written to a temporary name (the chosen one with ".partial", or with
// " 2", " 3"... before its extension when that is taken) and moved to the
// chosen name (or the next free one the same way) once the command is done.
//
// A window and its controller own themselves (HWServer::runCommand) and go
// when the window closes. Main thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "application/bottle_collection.h"
#include "application/hw_controllers.h"
#include "application/hw_task.h"
#include "platform/appkit/array_controller.h"
#include "platform/appkit/control.h"
#include "platform/appkit/panel.h"
#include "platform/foundation/filehandle.h"
#include "platform/foundation/notification.h"

namespace hw {

class RunCommandController : public HWWindowController {
 public:
  static const platform::Class& staticClass();
  const platform::Class& isa() const override { return staticClass(); }

  // The window comes from the nib "RunCommand"; no channel is selected.
  RunCommandController();
  // The command is the file's path in double quotes.
  static platform::Ref<RunCommandController> initWithFileToRun(const std::string& path);
  ~RunCommandController() override;

  // The debug channels offered, in the order shown.
  static const std::vector<std::string>& offeredChannels();
  // Those in the environment that Open Shell does not export.
  static const std::vector<std::string>& excludedEnvironmentNames();

  // Sorts the bottles: the default first, then by display name.
  void awakeFromNib();
  // The debug options are shown as the preference DisplayDebugOptions
  // says (the window is made smaller when they are not).
  void windowDidLoad() override;
  // Stores the options' state as DisplayDebugOptions and grows or shrinks
  // the window by the options' height, its top edge where it was.
  void reScaleDialog(platform::Object* sender);

  // Accessors (announced to observers, for the window's controls).
  bool commandRunning() const { return commandRunning_; }
  void setCommandRunning(const platform::Value& running);  // nil is NO
  bool keepLogFile() const { return keepLogFile_; }
  void setKeepLogFile(bool keep);
  bool disclosureState() const { return disclosureState_; }
  void setDisclosureState(bool shown);
  platform::TextView* failAlertTextView() const { return failAlertTextView_.get(); }
  void setFailAlertTextView(platform::TextView* view) { failAlertTextView_ = platform::Ref<platform::TextView>(view); }
  platform::ScrollView* failAlertAccessoryView() const { return failAlertAccessoryView_.get(); }
  void setFailAlertAccessoryView(platform::ScrollView* view) {
    failAlertAccessoryView_ = platform::Ref<platform::ScrollView>(view);
  }
  const std::string& extraLogOptions() const { return extraLogOptions_; }
  void setExtraLogOptions(const std::string& options);
  const std::string& logFilePath() const { return logFilePath_; }
  void setLogFilePath(const std::string& path);
  const std::vector<std::string>& selectedChannels() const { return selectedChannels_; }
  void setSelectedChannels(const std::vector<std::string>& channels);
  const std::vector<std::string>& channels() const { return channels_; }
  const std::string& command() const { return command_; }
  // Kept in canonical decomposed form.
  void setCommand(const std::string& command);
  BottleCollection* bottleCollection() const { return BottleCollection::sharedCollection(); }
  platform::ArrayController* bottleArray() const { return bottleArray_.get(); }
  void setBottleArray(platform::ArrayController* controller) {
    bottleArray_ = platform::Ref<platform::ArrayController>(controller);
  }
  platform::View* debugBox() const { return debugBox_.get(); }
  void setDebugBox(platform::View* box) { debugBox_ = platform::Ref<platform::View>(box); }
  void createIcon(platform::Object*) {}

  // Actions.
  void showHelp(platform::Object* sender);
  void browseForCommand(platform::Object* sender);
  void commandSelected(platform::OpenPanel* panel, long returnCode, const platform::Value& context);
  void runCommandPressed(platform::Object* sender);
  void browseForLogFile(platform::Object* sender);
  void logFileSelected(platform::SavePanel* panel, long returnCode, const platform::Value& context);
  void openShell(platform::Object* sender);

  // Running: the launcher started with the window's settings; the ends of
  // its output, its error output and the task itself, and what follows the
  // last of them.
  void runCommand();
  void getStdout(platform::Notification* notification);
  void getStderr(platform::Notification* notification);
  void didTerminate(platform::Notification* notification);
  void commandComplete();

  // What the current run has: its task, the temporary log path, and the
  // output once read to its end.
  HWTask* task() const { return task_.get(); }
  const std::string& logFileName() const { return logFileName_; }
  bool taskComplete() const { return taskComplete_; }
  const std::optional<platform::Data>& stdOut() const { return stdOut_; }
  const std::optional<platform::Data>& stdErr() const { return stdErr_; }

  // The launcher's arguments for the window's settings as they are, the
  // temporary log path (empty for none) set as runCommand sets it; none
  // when the command line cannot be split.
  std::optional<std::vector<std::string>> launcherArguments();
  // The script Open Shell runs for the selected bottle.
  std::string shellScript() const;

  // Objects the nib made that the controller keeps while it lives.
  void keepNibObject(platform::Ref<platform::Object> object) { nibObjects_.push_back(std::move(object)); }

  static void registerNib();

 private:
  platform::Array channelsValue() const;
  platform::Array selectedChannelsValue() const;
  void setSelectedChannelsValue(const platform::Array& channels);
  platform::Object* selectedBottle() const;
  std::string selectedBottleName() const;
  bool logsToFile() const { return disclosureState_ && keepLogFile_ && !logFilePath_.empty(); }
  void stopObservingRun();
  void finishIfComplete();

  platform::Ref<platform::ArrayController> bottleArray_;
  platform::Ref<platform::View> debugBox_;
  bool disclosureState_ = false;
  platform::Ref<platform::ScrollView> failAlertAccessoryView_;
  platform::Ref<platform::TextView> failAlertTextView_;
  bool keepLogFile_ = false;
  std::string logFilePath_;
  std::string extraLogOptions_;
  std::vector<std::string> channels_;
  std::vector<std::string> selectedChannels_;
  std::string command_;
  bool commandRunning_ = false;
  platform::Ref<HWTask> task_;
  platform::Ref<platform::FileHandle> stdOutHandle_, stdErrHandle_;
  std::optional<platform::Data> stdOut_, stdErr_;
  std::string logFileName_;
  bool taskComplete_ = false;
  std::vector<platform::Ref<platform::Object>> nibObjects_;
};

}  // namespace hw
