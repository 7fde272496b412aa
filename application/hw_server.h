// The product's application delegate: the X server's front end with the
// product's preferences on top of the server's, a launch in two stages
// behind a check that the window library is there, the X tree's window
// manager and pasteboard proxy as the X clients, a quit that first shuts
// every bottle down, the Edit menu's clipboard commands forwarded to X as
// Control keys, and the gamma and scroll-acceleration hooks that follow
// X's activation and the full-screen mode.
//
// Main thread only, but for the bottle shut-down, which ends on the main
// thread through replyToApplicationShouldTerminateTrampoline.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "application/hid_system_parameters.h"
#include "application/hw_task.h"
#include "application/launch_feedback_info.h"
#include "application/shutdown_controller.h"
#include "application/system_proxy.h"
#include "application/x_started_gate.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/apple_event.h"
#include "platform/appkit/panel.h"
#include "platform/foundation/object.h"
#include "platform/foundation/task.h"
#include "programs/Xserver/hw/darwin/quartz/XServer.h"

namespace hw {

class HWServer : public XServer {
 public:
  static const platform::Class& staticClass();
  const platform::Class& isa() const override { return staticClass(); }
  static bool accessInstanceVariablesDirectly() { return false; }
  // Lets the main nib name "HWServer" as the application's delegate.
  static void registerClass();

  // Registers the product's defaults after the server's own (the product's
  // value of a key both name wins) and never asks before X quits.
  HWServer();
  ~HWServer() override;

  // The product's defaults, as registered.
  static platform::Dictionary defaultsTable();
  // Folders.
  static std::string getBottleDir();
  static std::string getDefaultBottleDir();
  static std::string getAppSupportDir();
  static std::string getSystemAppSupportDir();
  static std::string getAppSupportDirForProductNamed(const std::string& name);
  static std::string getSystemAppSupportDirForProductNamed(const std::string& name);
  // HW_MANAGED_BOTTLE_PATH, else ManagedBottleDirs joined by ":"; empty
  // when neither names anything.
  virtual std::string managedBottlePath() const;

  HIDSystemParameters* hidSystemParameters();
  ShutdownController* shutdownController();

  // Launch.
  void applicationWillFinishLaunching(platform::Object* notification) override;
  void applicationDidFinishLaunching(platform::Object* notification) override;
  virtual void completeLaunch();
  // Whether the window library loads; otherwise asks until it does or the
  // user quits (then false, the application terminating).
  bool ensureLibXplugin();
  virtual void processFirstRun(bool hadEarlierVersion);
  void setMenusState(bool enabled);
  bool alertShowHelp(platform::Object* alert);
  // Help > License: the product's license text, opened with the
  // application the desktop has for it.
  void showLicense(platform::Object* sender);
  void finishStartX() override;

  // Activation, hiding and events.
  void applicationWillBecomeActive(platform::Object* notification) override;
  void applicationWillResignActive(platform::Object* notification) override;
  void applicationDidResignActive(platform::Object* notification) override;
  void x11DidBecomeActive() override;
  void x11DidResignActive() override;
  void applicationDidHide(platform::Object* notification) override;
  void applicationDidUnhide(platform::Object* notification) override;
  bool translateEvent(const platform::Event& event) override;
  void sendXEvent(platform::Data event) override;
  std::uint32_t xKeyboardModifiers() const { return xKeyboardModifiers_; }

  // Clipboard commands: Control-X, -C, -V to X when ForwardClipboardActions.
  void cut(platform::Object* sender);
  void copy(platform::Object* sender) override;
  void paste(platform::Object* sender);
  void sendControlKeyToX(int macKeyCode);

  // Full screen (asked by the application object).
  bool applicationShouldEnterFullscreenMode();
  void applicationDidEnterFullscreenMode();
  void applicationDidExitFullscreenMode();
  void restoreScreenConfiguration(platform::Object* sender);

  // The product's X clients.
  bool startXClients() override;
  platform::Ref<platform::Task> taskForWindowManager(const std::string& launchPath);
  // The end of the window manager or the pasteboard proxy: logged, and the
  // application goes on without it.
  void xClientTerminated(platform::Notification* notification);
  bool isClientRunning() const override;
  void interruptClient() override;
  void cleanupClient() override;
  platform::Task* windowManagerTask() const { return windowManagerTask_.get(); }
  platform::Task* pasteboardProxyTask() const { return pasteboardProxyTask_.get(); }

  // Termination.
  int applicationShouldTerminate(platform::Object* application) override;
  void replyToApplicationShouldTerminateTrampoline(bool allShutDown);
  void applicationWillTerminate(platform::Object* notification) override;
  bool applicationShouldHandleReopen(platform::Object* application, bool hasVisibleWindows) override;
  bool applicationShouldOpenUntitledFile(platform::Object*) { return true; }
  bool quitting() const { return quitting_; }

  // Work that needs the running X server: queued behind the gate, which
  // opens when the server has started; refused from the quit request on.
  platform::Operation* startedXGateOp() const { return gate_ ? gate_->startedXGateOp() : nullptr; }
  bool performInvocationWhenXStarted(platform::Invocation invocation);
  bool performSelectorWhenXStarted(platform::Selector selector, platform::Object* target, platform::Value object1,
                                   platform::Value object2, platform::Value object3);
  bool performSelectorWhenXStarted(platform::Selector selector, platform::Object* target, platform::Value object1,
                                   platform::Value object2);
  bool performSelectorWhenXStarted(platform::Selector selector, platform::Object* target, platform::Value object);
  // The environment of a program that talks to the X server: nothing until
  // the server is ready.
  std::optional<platform::Dictionary> getEnvironmentForXConnection() const;

  // ---- Launching programs and documents (hw_server_launch.cc) ----
  // Opens a document or program in a bottle (the default bottle when none)
  // through the product's launcher, and remembers it in the recent items.
  // A relative path is refused (logged, nothing launched).
  virtual void runClient(const std::string& path, const std::optional<std::string>& bottle);
  // Runs a command line through /bin/sh with the X connection's
  // environment; the arguments' "icon" asks for launch feedback, "doc"
  // names what is opened, "workdir" the working directory.
  void forkExecCommand(const std::string& command);
  virtual void forkExecCommand(const std::string& command, const platform::Dictionary& args);
  // The product's launcher: bin/hwstart of the product's root.
  virtual std::string launcherPath() const;
  // A launched task's end: its record goes (the one of its error output
  // stays until that has closed).
  virtual void observeTaskTermination(platform::Notification* notification);
  // A read of a launched task's standard error: scanned as it comes; at its
  // end the text is logged, the launcher's two known failures become an
  // alert, and the launch's feedback ends.
  void observeTaskErrorOutput(platform::Notification* notification);
  // Called after each successful launch; does nothing here.
  virtual void noteTask(HWTask* task, const std::string& command, const platform::Dictionary& args);
  // The records of launched commands, each under its task while the task
  // runs and under its error output while that is open: how many keys
  // there are, and the record of a task by its id (null when gone).
  std::size_t tasksInProgressCount() const { return tasksByTaskId_.size() + tasksByErrorHandle_.size(); }
  const platform::Dictionary* taskRecordForTask(std::uint64_t taskId) const;
  bool isReadingErrorOutputOfTask(std::uint64_t taskId) const;
  // ---- end of launching ----

  // ---- Launch feedback (hw_server_feedback.cc) ----
  // Starts a launch's feedback: its socket, and the Dock icon's timer (made
  // on first use, 0.05 s) fired now. Null when the socket cannot be set up.
  platform::Ref<LaunchFeedbackInfo> startLaunchNotify(const platform::Image& icon);
  // One tick: draws the pending launches over the application icon into
  // the Dock and drops those that have reported, whose error output has
  // closed, or that have waited 801 ticks; with none pending, parks the
  // timer and calls finishedLaunches.
  void updateLaunchNotify();
  // Drawing hooks, empty here (the Dock then shows the plain icon): an
  // object handed to every drawing call of one tick, one launch drawn at
  // its position among those drawn in the tick (from 0), and the end of
  // all pending launches.
  virtual platform::Value launchFeedbackDrawInfoForImageSize(int width, int height);
  virtual void drawLaunchFeedback(LaunchFeedbackInfo* launch, int position, const platform::Value& info,
                                  platform::Image& image);
  virtual void finishedLaunches();
  // The application bundle's icon at 128 by 128.
  platform::Image applicationIcon() const;
  // Puts the plain application icon back in the Dock.
  void restoreDockIcon();
  const std::vector<platform::Ref<LaunchFeedbackInfo>>& pendingAppLaunches() const { return pendingAppLaunches_; }
  platform::Timer* launchFeedbackTimer() const { return launchFeedbackTimer_.timer.get(); }
  // How the launches whose feedback has ended ended: reported in (or their
  // socket failed), or dropped at the time-out.
  int launchesEndedByReport() const { return launchesEndedByReport_; }
  int launchesEndedAtTimeOut() const { return launchesEndedAtTimeOut_; }
  // ---- end of launch feedback ----

  // ---- Documents, URLs and recent items (hw_server_documents.cc) ----
  // The product's private URL scheme: its URLs are handled elsewhere and
  // never opened in a bottle.
  static constexpr const char* kPrivateURLScheme = "com.quillet.quilletpro";
  // A file the system asks to open (an absolute path), in the bottle the
  // open event names (the default one without): queued until the X server
  // runs; false, doing nothing, from the quit request on or for a path
  // that is not absolute.
  virtual bool applicationOpenFile(platform::Object* application, const std::string& path);
  // A URL handed over by another program: opened at once through the
  // launcher, in the event's bottle; ignored when it is not a URL, has no
  // scheme or is in the private scheme. Not queued, not remembered.
  void handleGetURLEvent(platform::AppleEvent* event, platform::Object* reply);
  // File > Open: the Windows-side helper that asks for a document, in the
  // default bottle; the task it replaces is let go.
  void openDocument(platform::Object* sender);
  platform::Task* wndCmdTask() const { return wndCmdTask_ ? wndCmdTask_->realTask() : nullptr; }
  // The end of the open panel whose delegate is a SelectBottleController:
  // on OK each chosen file opens in the selected bottle. Takes over the
  // one reference to the panel and to its controller that the code which
  // began the panel handed over.
  void openDocumentPanelDidEnd(platform::OpenPanel* panel, long returnCode, platform::Value context);

  // Recent items: the preference RecentItems, newest first, each entry
  // {"alias": record, "bottle": name (when one was named)}, at most
  // RecentItemsCount long. Only an existing file that is not a folder,
  // named by an absolute path, is remembered; the same file in the same
  // bottle keeps its one entry where it is.
  void addToRecentItems(const std::string& path, const std::optional<std::string>& bottle);
  // Rebuilds the Open Recent menu: an item per entry that still resolves,
  // then a separator and Clear; only a disabled Clear for an empty list.
  void updateRecentItemsMenu();
  // An entry's item chosen: opened in its bottle; an entry whose file is
  // gone beeps and leaves the menu (its entry stays in the preference).
  void openRecent(platform::MenuItem* item);
  // Forgets the list (the registered empty one applies again).
  void clearRecent(platform::Object* sender);
  // The main menu's Open Recent submenu (the "openRecent" outlet).
  platform::Menu* openRecentMenu() const { return openRecent_.get(); }
  void setOpenRecentMenu(platform::Menu* menu) { openRecent_ = platform::Ref<platform::Menu>(menu); }

  // "name (bottle)", or the name alone without a bottle name.
  virtual std::string makeBottleTaggedName(const std::string& name, const std::optional<std::string>& bottle) const;
  // The extensions the bottle's Windows programs handle, from its
  // association list, in the list's order (duplicates kept); none when the
  // list is missing or unreadable.
  static platform::Array fileTypesForBottle(platform::Object* bottle);
  // ---- end of documents ----

  // ---- Run Command (run_command_controller.cc) ----
  // Opens a new Run Command window, which owns itself until it closes.
  void runCommand(platform::Object* sender);

 protected:
  // The X tree (its bin holds the window manager and pasteboard proxy).
  virtual std::string x11Root() const;

 private:
  void postAppEvent(int type);
  bool forwardsClipboard() const;
  bool disablesScrollAcceleration() const;
  std::string allowGamma() const;

  // Connected by the components that own them.
  void openStartedXGate();                    // the X-started gate
  void createStartedXGate();                  // the X-started gate
  void setEnvironmentVariables();             // the environment of launched programs
  void setEnvValue(const std::string& value, const std::string& key);  // the environment of launched programs
  void registerHelperService();               // the helper service
  void setHelperServiceReady();               // the helper service

  std::unique_ptr<XStartedGate> gate_;
  std::unique_ptr<SystemProxy> systemProxy_;
  bool xServerReady_ = false;
  platform::Ref<ShutdownController> shutdownController_;
  void xClientEnded(platform::Ref<platform::Task>& kept, const char* what);
  platform::Ref<platform::Task> windowManagerTask_;
  platform::Ref<platform::Task> pasteboardProxyTask_;
  bool inCleanupClientRunLoop_ = false;
  bool quitting_ = false;
  platform::Ref<platform::Object> applicationDidFinishLaunchingNotification_;
  bool haveLaunchNotification_ = false;
  std::uint32_t xKeyboardModifiers_ = 0;
  platform::Ref<HIDSystemParameters> hidSystemParameters_;
  platform::TimePoint lastRestoreScreen_{};
  bool restoredScreen_ = false;
  platform::Ref<platform::Alert> xpluginAlert_;

  // The runtime methods of each component, added to the class.
  static void addLaunchMethods(platform::ClassBuilder<HWServer>& builder);
  static void addLaunchFeedbackMethods(platform::ClassBuilder<HWServer>& builder);
  static void addDocumentMethods(platform::ClassBuilder<HWServer>& builder);
  static void addRunCommandMethods(platform::ClassBuilder<HWServer>& builder);

  // ---- Launching: private (hw_server_launch.cc) ----
  struct TaskRecord;
  void finishErrorOutput(const std::shared_ptr<TaskRecord>& record);
  // tasksInProgress: each record under its task's id and under its error
  // output's read handle (which the record keeps, so the key stays its).
  std::map<std::uint64_t, std::shared_ptr<TaskRecord>> tasksByTaskId_;
  std::map<const platform::FileHandle*, std::shared_ptr<TaskRecord>> tasksByErrorHandle_;
  // ---- end of launching: private ----

  // ---- Launch feedback: private (hw_server_feedback.cc) ----
  void setDockIcon(platform::Image image);
  // The timer calls back into this object: it goes with it.
  struct FeedbackTimer {
    platform::Ref<platform::Timer> timer;
    FeedbackTimer() = default;
    FeedbackTimer(const FeedbackTimer&) = delete;
    FeedbackTimer& operator=(const FeedbackTimer&) = delete;
    ~FeedbackTimer();
  };
  std::vector<platform::Ref<LaunchFeedbackInfo>> pendingAppLaunches_;
  FeedbackTimer launchFeedbackTimer_;
  int launchesEndedByReport_ = 0;
  int launchesEndedAtTimeOut_ = 0;
  // ---- end of launch feedback: private ----

  // ---- Documents: private (hw_server_documents.cc) ----
  // Installs handleGetURLEvent:withReplyEvent: for the get-URL event; the
  // registration lets the handler go with the delegate.
  void installGetURLHandler();
  struct GetURLHandlerRegistration {
    bool installed = false;
    ~GetURLHandlerRegistration();
  };
  platform::Ref<platform::Menu> openRecent_;
  platform::Ref<HWTask> wndCmdTask_;
  GetURLHandlerRegistration getURLHandler_;
  // ---- end of documents: private ----
};

}  // namespace hw
