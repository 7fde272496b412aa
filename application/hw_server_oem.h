// The delegate of the single-program builds: the product made into one
// Windows program that looks like an application of its own.
//
// At launch it runs the build's one program in the default bottle once the
// X server is up, unless the application was opened with a document, which
// is opened instead; it quits when the last program it launched has ended.
// While launches are pending it shows the build's splash window and spins
// a wheel over the Dock icon. It fills the product's name into the "%@" of
// the menus' item titles, keeps the process reaper running beside wine
// (the reaper cleans the bottle up when the application goes without
// asking it to end), links the product's built-in bottles into the
// managed bottle path, and shows recent items by their name alone.
//
// Main thread only.
#pragma once

#include <string>
#include <vector>

#include "application/hw_controllers.h"
#include "application/hw_server.h"
#include "platform/appkit/control.h"
#include "platform/foundation/filehandle.h"
#include "platform/foundation/task.h"

namespace hw {

class HWServerOEM : public HWServer {
 public:
  static const platform::Class& staticClass();
  const platform::Class& isa() const override { return staticClass(); }
  static bool accessInstanceVariablesDirectly() { return false; }
  // Lets the main nib name "HWServerOEM" as the application's delegate, and
  // registers the splash nibs' builders.
  static void registerClass();

  // The build's one program, relative to the product's root.
  static constexpr const char* kPrimaryCommand =
      "bin/wine --bottle default --wait-children --workdir C:/Program\\ Files/Marbrook/Quillet5/ Quillet.exe";
  // The support folder's entry that links to the product's built-in bottles.
  static constexpr const char* kBuiltinBottlesLink = "BuiltinBottles";

  HWServerOEM();
  ~HWServerOEM() override;

  // Launch.
  void processFirstRun(bool hadEarlierVersion) override;
  void applicationDidFinishLaunching(platform::Object* notification) override;
  void completeLaunch() override;
  // Schedules the primary command behind the X-started gate, once.
  bool applicationOpenUntitledFile(platform::Object* application);
  // A document instead of the primary command.
  bool applicationOpenFile(platform::Object* application, const std::string& path) override;
  bool primaryTaskScheduled() const { return primaryTaskScheduled_; }
  // The primary command line, absolute.
  std::string primaryCommand() const;

  // Tasks: the application lives as long as one it launched runs.
  void noteTask(HWTask* task, const std::string& command, const platform::Dictionary& args) override;
  void observeTaskTermination(platform::Notification* notification) override;
  const std::vector<platform::Ref<HWTask>>& runningTasks() const { return runningTasks_; }

  // Launch feedback: the wheel in the Dock, the splash window.
  void drawLaunchFeedback(LaunchFeedbackInfo* launch, int position, const platform::Value& info,
                          platform::Image& image) override;
  void finishedLaunches() override;
  platform::ProgressIndicator* dockIndicator() const { return dockIndicator_.get(); }
  HWWindowController* splashController() const { return splashController_.get(); }
  HWWindowController* firstRunSplashController() const { return firstRunSplashController_.get(); }

  // The built-in bottles' link first, then the base path; the link is made
  // afresh each time (a real folder at its place is left alone).
  std::string managedBottlePath() const override;
  void applicationWillTerminate(platform::Object* notification) override;
  std::string makeBottleTaggedName(const std::string& name, const std::optional<std::string>& bottle) const override;

  // Each item of each submenu of the main menu: "%@" in its title becomes
  // the bundle's name, "%%" a "%".
  void setupOEMMenus();
  // A title with the placeholders filled; nothing else in it is read.
  static std::string fillMenuTitle(const std::string& title, const std::string& bundleName);
  void startWineReaper();
  platform::Task* reaperTask() const { return reaperTask_.get(); }
  platform::Pipe* reaperPipe() const { return reaperPipe_.get(); }

  // The Dock wheel drawn over an image: the spinning indicator at its
  // animation step, its 64-point square scaled by 4 over the whole image.
  static void drawSpinningWheel(platform::Image& image, std::uint64_t step);

 protected:
  // The reaper program: the main bundle's resource "winereaper" (empty when
  // there is none).
  virtual std::string wineReaperPath() const;
  // Asks the application to quit.
  virtual void terminateApplication();

 private:
  // Loads a splash nib into a controller, centred and in front; null when
  // the nib is not there.
  static platform::Ref<HWWindowController> showSplash(const std::string& nib);
  static std::string builtinBottlesLinkPath();

  bool primaryTaskScheduled_ = false;
  std::vector<platform::Ref<HWTask>> runningTasks_;
  platform::Ref<platform::ProgressIndicator> dockIndicator_;
  platform::Ref<HWWindowController> splashController_;
  platform::Ref<HWWindowController> firstRunSplashController_;
  platform::Ref<platform::Pipe> reaperPipe_;
  platform::Ref<platform::Task> reaperTask_;
};

}  // namespace hw
