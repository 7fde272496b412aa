// The application object: one shared instance per process, made on first
// use (of a subclass when one is installed first: the X server's front end
// installs its own, whose sendEvent: looks at every event first).
//
// Everything here runs on the main thread (RunLoop::main()), except
// postEvent, which any thread may call.
//
// The delegate (not owned) is told by selector, only what it responds to,
// with a notification (the application as sender, named as below with
// "Notification" after it) that is then posted on the default centre:
//   applicationWillFinishLaunching: applicationDidFinishLaunching:
//   applicationWillBecomeActive: applicationDidBecomeActive:
//   applicationWillResignActive: applicationDidResignActive:
//   applicationWillHide: applicationDidHide:
//   applicationWillUnhide: applicationDidUnhide:
//   applicationDidChangeScreenParameters: applicationWillTerminate:
// and asked:
//   application:openFile: (application, path) -> bool
//   applicationShouldTerminate: (application) -> TerminateReply
//   applicationShouldHandleReopen:hasVisibleWindows: (application, bool) -> bool
//   applicationShouldOpenUntitledFile: (application) -> bool
//   applicationOpenUntitledFile: (application) -> bool
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/appkit/event.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/window.h"
#include "platform/foundation/object.h"
#include "platform/foundation/runloop.h"

namespace platform {

inline constexpr const char* kApplicationWillFinishLaunchingNotification = "ApplicationWillFinishLaunchingNotification";
inline constexpr const char* kApplicationDidFinishLaunchingNotification = "ApplicationDidFinishLaunchingNotification";
inline constexpr const char* kApplicationWillBecomeActiveNotification = "ApplicationWillBecomeActiveNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotification = "ApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillResignActiveNotification = "ApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidResignActiveNotification = "ApplicationDidResignActiveNotification";
inline constexpr const char* kApplicationWillHideNotification = "ApplicationWillHideNotification";
inline constexpr const char* kApplicationDidHideNotification = "ApplicationDidHideNotification";
inline constexpr const char* kApplicationWillUnhideNotification = "ApplicationWillUnhideNotification";
inline constexpr const char* kApplicationDidUnhideNotification = "ApplicationDidUnhideNotification";
inline constexpr const char* kApplicationDidChangeScreenParametersNotification =
    "ApplicationDidChangeScreenParametersNotification";
inline constexpr const char* kApplicationWillTerminateNotification = "ApplicationWillTerminateNotification";

// What applicationShouldTerminate: answers (the platform's numbers).
enum class TerminateReply : int { Cancel = 0, Now = 1, Later = 2 };

// What runModalForWindow answers.
namespace modal_response {
inline constexpr int kStop = -1000;
inline constexpr int kAbort = -1001;
inline constexpr int kContinue = -1002;
inline constexpr int kOK = 1;
inline constexpr int kCancel = 0;
}  // namespace modal_response

// An image as the application icon takes it: its size and 0xAARRGGBB pixels,
// row by row from the top.
struct Image {
  int width = 0, height = 0;
  std::vector<std::uint32_t> argb;
  bool operator==(const Image&) const = default;
};

class Application : public Object {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }

  // The shared instance, made on first use: by the factory when one is set,
  // else of this class.
  static Application& shared();
  static bool hasShared();
  using Factory = std::function<Ref<Application>()>;
  // Must be called before the first shared(); raises an internal
  // inconsistency PlatformException otherwise.
  static void setSharedFactory(Factory factory);
  // Drops the shared instance and the factory (tests only).
  static void resetSharedForTest();

  Application();
  ~Application() override;

  Object* delegate() const { return delegate_; }
  void setDelegate(Object* delegate) { delegate_ = delegate; }

  // Launching and running. finishLaunching: will-finish-launching, the
  // launch files (or the untitled file), did-finish-launching, then the
  // application becomes active as a launched application does.
  void finishLaunching();
  bool isFinishedLaunching() const { return launched_; }
  // Files given at launch, opened between will- and did-finish-launching
  // (without any, the untitled file is asked for).
  void setLaunchFiles(std::vector<std::string> paths) { launchFiles_ = std::move(paths); }
  // Finishes launching (once), then runs the main loop in its default mode
  // until the application terminates; answers the exit status.
  int run();
  bool isRunning() const { return running_; }
  void setExitStatus(int status) { exitStatus_ = status; }
  int exitStatus() const { return exitStatus_; }
  // Asks the delegate; terminates now, never, or (later) when the reply
  // comes, running the main loop in the modal-panel mode meanwhile.
  void terminate(Object* sender = nullptr);
  void replyToApplicationShouldTerminate(bool shouldTerminate);
  bool isTerminated() const { return terminated_; }
  bool isAwaitingTerminateReply() const { return awaitingReply_; }
  // Stops run() without the termination protocol.
  void stop(Object* sender = nullptr);

  bool openFile(const std::string& path);
  // A click on the Dock icon: the delegate may handle it; otherwise (or
  // when it says to go on) an application with no visible window opens an
  // untitled file. Answers what the delegate said (true without one).
  bool reopen();
  // Tells the delegate (and observers) that the screens changed; called by
  // whoever changed the displays.
  void changeScreenParameters();

  // Activation and hiding. The key window resigns when the application
  // deactivates and becomes key again when it activates; a window made
  // key while the application is away is told when it comes back.
  void activateIgnoringOtherApps(bool ignoreOthers = true);
  void deactivate();
  bool isActive() const { return active_; }
  void hide(Object* sender = nullptr);
  void unhide(Object* sender = nullptr);
  void unhideWithoutActivation();
  bool isHidden() const { return hidden_; }
  void hideOtherApplications(Object* = nullptr) { ++hideOthersCount_; }
  void unhideAllApplications(Object* = nullptr) { ++unhideAllCount_; }
  int hideOthersCount() const { return hideOthersCount_; }
  int unhideAllCount() const { return unhideAllCount_; }
  // Brings the visible windows to the front, keeping their order.
  void arrangeInFront(Object* sender = nullptr);

  // Events. sendEvent is the one entry every event passes: a key down goes
  // to the main menu's key equivalents and then the key window, a key up
  // or modifier change to the key window, a mouse event to the window it
  // names or lies over.
  virtual void sendEvent(const Event& event);
  // Notes the event as the current one (moving the mouse location and
  // setting the modifiers), then sendEvent.
  void dispatchEvent(const Event& event);
  // Any thread: queues the event, handed to dispatchEvent by the main loop
  // (in its default, modal-panel and event-tracking modes).
  void postEvent(const Event& event, bool atStart = false);
  // The next queued event, without dispatching it; false when none is.
  bool nextEvent(Event* event);
  std::size_t pendingEventCount() const;
  void discardEvents();

  const Event* currentEvent() const { return hasCurrentEvent_ ? &currentEvent_ : nullptr; }
  void setCurrentEvent(const Event& event);
  // On the screen, in upward coordinates. A mouse event in one of the
  // application's windows counts from that window's origin; any other
  // mouse event's location is taken as a screen location.
  Point mouseLocation() const { return mouseLocation_; }
  void setMouseLocation(Point p) { mouseLocation_ = p; }
  std::uint32_t currentModifierFlags() const { return modifierFlags_; }
  void setCurrentModifierFlags(std::uint32_t flags) { modifierFlags_ = flags; }

  // Menus.
  Menu* mainMenu() const { return mainMenu_.get(); }
  void setMainMenu(Ref<Menu> menu) { mainMenu_ = std::move(menu); }
  // Loads the bundle's main menu file (see menu.h), makes it the main menu
  // and its "windowMenu" outlet the windows menu; answers what was loaded.
  MenuLoadResult installMainMenu(const Bundle& bundle);
  Menu* windowsMenu() const { return windowsMenu_; }
  void setWindowsMenu(Menu* menu) { windowsMenu_ = menu; }
  // Validates an item with the object that would take its action: enabled
  // when there is one and, if it responds to validateMenuItem:, it agrees.
  bool validateItem(MenuItem& item);
  // The object that takes an action: the target when it responds, else
  // (without a target) the first of the responder chain that does: the key
  // window's first responder, the key window, its delegate and controller,
  // the main window's the same way, the application, its delegate. Null
  // when none responds.
  Object* targetForAction(Selector action, Object* target = nullptr);
  // Sends the action (with `sender` as the one argument of a selector that
  // takes one); answers whether an object took it.
  bool sendAction(Selector action, Object* target, Object* sender);

  // Windows.
  const std::vector<Window*>& windows() const { return windows_; }
  // The visible windows, front to back.
  std::vector<Window*> orderedWindows() const;
  Window* windowWithWindowNumber(std::int32_t number) const;
  Window* keyWindow() const { return keyWindow_; }
  Window* mainWindow() const { return mainWindow_; }
  // The window over a screen point (front first, ignoring those that
  // ignore mouse events); null when none.
  Window* windowAtPoint(Point screenPoint) const;
  // An object before the key window in the chain (tests, the control port).
  Object* firstResponder() const { return firstResponder_; }
  void setFirstResponder(Object* responder) { firstResponder_ = responder; }

  // Modal sessions, run in the main loop's modal-panel mode. Meanwhile
  // only the modal window (and panels that work when modal) get events.
  int runModalForWindow(Window* window);
  void stopModal() { stopModalWithCode(modal_response::kStop); }
  void stopModalWithCode(int code);
  void abortModal() { stopModalWithCode(modal_response::kAbort); }
  Window* modalWindow() const { return modalWindows_.empty() ? nullptr : modalWindows_.back(); }

  void beep() { ++beeps_; }
  int beepCount() const { return beeps_; }

  void setApplicationIconImage(Image image) { icon_ = std::move(image); }
  const Image& applicationIconImage() const { return icon_; }

  // The standard about panel: the options are kept for inspection.
  virtual void orderFrontStandardAboutPanel(Object* = nullptr) { orderFrontStandardAboutPanelWithOptions({}); }
  void orderFrontStandardAboutPanelWithOptions(Dictionary options);
  int aboutPanelCount() const { return aboutPanels_; }
  // The help book: counted, for tests.
  virtual void showHelp(Object* = nullptr) { ++helpShown_; }
  int helpCount() const { return helpShown_; }
  const Dictionary& aboutPanelOptions() const { return aboutOptions_; }

 protected:
  // Calls the delegate's method when it responds, then posts the notification.
  void tellDelegate(Selector method, const char* notification);
  // The delegate's answer, or `fallback` when it does not respond.
  Value askDelegate(Selector method, std::initializer_list<Value> args, Value fallback);

 private:
  friend class Window;
  void addWindow(Window* window);
  void removeWindow(Window* window);
  void windowBecameKey(Window* window);
  void windowBecameMain(Window* window);
  void windowResigned(Window* window);
  void pickNewKeyAndMain();
  void finishTermination();
  void noteEvent(const Event& event);
  // Whether a window gets events: any window, or during a modal session
  // only the modal window and panels that work when modal.
  bool takesEventsNow(const Window* window) const;
  void drainPostedEvents();
  void openUntitledFileIfWanted();
  Value selfValue();

  Object* delegate_ = nullptr;
  bool launched_ = false, running_ = false, terminated_ = false, awaitingReply_ = false;
  bool stopped_ = false, replyYes_ = false;
  int exitStatus_ = 0;
  std::vector<std::string> launchFiles_;
  bool active_ = false, hidden_ = false;
  // Deactivated after being active: key-window changes wait for the return.
  bool resigned_ = false;
  std::vector<Window*> hiddenWindows_;
  int hideOthersCount_ = 0, unhideAllCount_ = 0;

  Event currentEvent_;
  bool hasCurrentEvent_ = false;
  Point mouseLocation_;
  std::uint32_t modifierFlags_ = 0;
  mutable std::mutex queueLock_;
  std::deque<Event> queue_;
  RunLoop::SourceId eventSource_ = 0;
  RunLoopRef mainLoop_;

  Ref<Menu> mainMenu_;
  Menu* windowsMenu_ = nullptr;
  std::vector<Window*> windows_;
  Window* keyWindow_ = nullptr;
  Window* mainWindow_ = nullptr;
  Object* firstResponder_ = nullptr;

  std::vector<Window*> modalWindows_;
  std::vector<int> modalCodes_;
  std::vector<bool> modalStopped_;

  int beeps_ = 0;
  Image icon_;
  int aboutPanels_ = 0;
  int helpShown_ = 0;
  Dictionary aboutOptions_;
};

// The shared application.
inline Application& App() { return Application::shared(); }

}  // namespace platform
