// The X server's front end: the application's delegate that starts the X
// server on a thread of its own, carries the server thread's messages to
// the main thread, shows and hides the server, and answers the system's
// quit request and power notifications.
//
// Its methods are found by selector (the application, port and timers call
// them that way). Everything runs on the main thread except run (the X
// server thread's body) and QuartzMessageMainThread (any thread).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/appkit/application.h"
#include "platform/appkit/control.h"
#include "platform/appkit/event.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/window.h"
#include "platform/appkit/system_models.h"
#include "platform/foundation/notification.h"
#include "platform/foundation/object.h"
#include "platform/foundation/port.h"
#include "platform/foundation/task.h"
#include "platform/foundation/thread.h"
#include "proto/xproto.h"

// Port messages from the X server thread to the main thread.
enum : int {
  MainMsgReleaseScreens = 0,
  MainMsgServerStarted = 1,
  MainMsgServerEnded = 2,
  MainMsgCursorUpdate = 3,
  MainMsgPostEvent = 4,
  MainMsgWindowList = 5,
  MainMsgWindowCheck = 6,
  MainMsgActivate = 7,
  MainMsgCanQuit = 8,
};

// Shared between the two threads.
extern std::atomic<int> quartzServerQuitting;

// The Mac menu bar's rectangle in the application's screen coordinates
// (origin bottom-left of the main screen), measured when the server starts
// rootless; the pointer over it belongs to the application.
struct AquaMenuBarBox {
  float x = 0, y = 0, width = 0, height = 0;
};
extern AquaMenuBarBox aquaMenuBarBox;
extern int origAquaMenuBarHeight;
extern std::atomic<int> useAquaMenuBarInfo;

// The window that holds the application's key status while X has the
// keyboard: borderless, transparent, ignoring the mouse, left out of the
// Windows menu. Menu commands that act on a window never target it, so
// that they reach the front end instead.
class InvisibleKeyWindow : public platform::Window {
 public:
  static const platform::Class& staticClass();
  const platform::Class& isa() const override { return staticClass(); }
  // Joins all spaces when the given window does.
  explicit InvisibleKeyWindow(platform::Window* forWindow = nullptr);
  bool canBecomeKeyWindow() const override { return true; }
  bool canBecomeMainWindow() const override { return true; }
  bool respondsToSelector(platform::Selector sel) const override;
  void orderBelowWindowNumber(std::int32_t number);
};

class XServer : public platform::Object {
 public:
  static const platform::Class& staticClass();
  const platform::Class& isa() const override { return staticClass(); }

  enum State : int { Idle = 0, Starting = 1, Running = 2, QuitRequested = 3, Ended = 4 };

  XServer();
  ~XServer() override;

  // The one instance (the last one made), or null.
  static XServer* shared();

  // Any thread: a port message to the main thread, never waiting.
  void messageMainThread(int id, const void* data, int length);

  // The port delegate (main thread).
  void handlePortMessage(platform::PortMessage* message);

  // The X server thread's body.
  void run();
  void startX();
  // Waits for the X server thread to end, once it has left the server's
  // main (the lock is free or MainMsgServerEnded has come); at once when
  // none was started.
  void waitForServerThread();
  virtual void finishStartX();
  virtual bool loadDisplayBundle();

  virtual void sendXEvent(platform::Data event);
  void quitServer();
  void readPasteboard();
  void writePasteboard();
  void setRootClip(bool enable);
  void showServer(bool show);
  void forceShowServer(bool show);
  void sendShowHide(bool show);
  void toggle();
  void showAction(platform::Object* sender);
  // Whether the Mac menu bar's strip is kept from the X screen; turning it
  // off gives the strip to X (the product's full-screen switching).
  bool useAquaMenuBarInfo() const { return ::useAquaMenuBarInfo.load() != 0; }
  void setUseAquaMenuBarInfo(bool use);
  // The display-mode choice, the full-screen help and the switch panel.
  void startRootless(platform::Object* sender);
  void startFullScreen(platform::Object* sender);
  void closeHelpAndShow(platform::Object* sender);
  void showSwitchPanel(platform::Object* sender);
  // Makes the mode, help and switch windows the main nib holds, wired to
  // this object (XServerStartupWindows.cc).
  void makeStartupWindows();
  platform::Window* modeWindow() const { return modeWindow_.get(); }
  platform::Window* helpWindow() const { return helpWindow_.get(); }
  platform::Window* switchWindow() const { return switchWindow_.get(); }
  platform::Button* startupModeButton() const { return startupModeButton_; }
  platform::Button* startRootlessButton() const { return startRootlessButton_; }
  platform::Button* startFullScreenButton() const { return startFullScreenButton_; }
  platform::Button* startupHelpButton() const { return startupHelpButton_; }

  // Application delegate.
  virtual void applicationWillFinishLaunching(platform::Object* notification);
  virtual void applicationDidFinishLaunching(platform::Object* notification);
  virtual int applicationShouldTerminate(platform::Object* application);
  virtual void applicationWillTerminate(platform::Object* notification);
  virtual bool applicationShouldHandleReopen(platform::Object* application, bool hasVisibleWindows);
  bool applicationOpenFile(platform::Object* application, std::string path);
  void applicationDidChangeScreenParameters(platform::Object* notification);
  void powerDidChange(std::uint32_t message, std::intptr_t notificationId);
  platform::Menu* applicationDockMenu(platform::Object* application);

  bool isSnowLeopardOrLater() const;
  static void setSignalBlocked(int sig, bool blocked);

  // Client handling of the base class (the product's delegate replaces
  // it): the user's login shell runs the bundle's start-up script with the
  // display, and opened files run through the user's shell. Children start
  // from argument vectors; the only shell text is the quoted script path,
  // display number and path addition written to the login shell's input.
  virtual bool startXClients();
  virtual void runClient(const std::string& path);
  virtual bool isClientRunning() const { return clientPID_ != 0; }
  virtual void interruptClient();
  virtual void cleanupClient();
  // The start-up script ("startXClients" among the bundle's resources);
  // empty when there is none.
  virtual std::string startXClientsPath() const;
  // The script's exit seen (its wait status): logged, and the application
  // ends with it unless quitting.
  void clientProcessDone(int status);
  // The log line of a client process's end (its wait status): an abnormal
  // end or an exit status other than 0 (status 1 is quiet while quitting).
  static void logClientProcessEnd(int status);
  // Quoted for a POSIX shell as one word.
  static std::string makeSafePath(const std::string& path);
  pid_t clientPID() const { return clientPID_; }
  // How long cleanupClient gives the script before killing it, and where
  // the login shell's output goes ("/dev/console", else "/dev/null").
  void setClientGraceSeconds(double seconds) { clientGraceSeconds_ = seconds; }
  void setClientOutputPath(std::string path) { clientOutputPath_ = std::move(path); }
  // A child changed state (the SIGCHLD self-pipe, on the main run loop):
  // reaps the start-up script when it has ended.
  void childDone();

  // ---- Event translation (XServerEvents.cc) ----
  // Whether the event belongs to X (posted to the server); true when the
  // application must not handle it.
  virtual bool translateEvent(const platform::Event& event);
  bool isSymbolicHotKeyEvent(const platform::Event& event);
  // Whether the main menu may take a key as a key equivalent.
  virtual bool shouldPerformKeyEquivalent(const platform::Event& event);
  // Fills the record's root x and y from the event's position (the current
  // mouse location when there is none); false when the pointer is over the
  // Mac menu bar.
  bool getMousePosition(xEvent* record, const platform::Event* event, bool forceAsMouse = false);
  std::uint16_t swallowedKey() const { return swallowedKey_; }

  // ---- Window list, window menu, placeholder and activation (XServerWindowMenu.cc) ----
  // The window list as [title, shortcut] pairs (shortcut "" or its number).
  void setX11WindowList(const platform::Array& list);
  void setX11WindowCheck(int index);
  void itemSelected(platform::Object* menuItem);
  void windowBecameKey(platform::Notification* notification);
  InvisibleKeyWindow* x11FocusPlaceholder();
  void activateX11(bool active);
  virtual void x11DidBecomeActive();
  virtual void x11DidResignActive();
  virtual void applicationWillBecomeActive(platform::Object* notification);
  virtual void applicationWillResignActive(platform::Object* notification);
  virtual void applicationDidResignActive(platform::Object* notification);
  virtual void applicationDidHide(platform::Object* notification);
  virtual void applicationDidUnhide(platform::Object* notification);
  void bringAllToFront(platform::Object* sender);
  void performZoom(platform::Object* sender);
  void performMiniaturize(platform::Object* sender);
  void performClose(platform::Object* sender);
  void previousWindow(platform::Object* sender);
  void nextWindow(platform::Object* sender);
  virtual void copy(platform::Object* sender);
  bool validateMenuItem(platform::MenuItem* item);
  // quitWithoutQuery changed (port message 8): the placeholder follows.
  virtual void canQuitChanged(bool was, bool now);

  // The main nib's outlets.
  void setWindowMenu(platform::Menu* menu, platform::MenuItem* separator) {
    windowMenu_ = platform::Ref<platform::Menu>(menu);
    windowSeparator_ = platform::Ref<platform::MenuItem>(separator);
  }
  void setDockMenu(platform::Menu* menu) { dockMenu_ = platform::Ref<platform::Menu>(menu); }
  platform::Menu* windowMenu() const { return windowMenu_.get(); }
  platform::MenuItem* windowSeparator() const { return windowSeparator_.get(); }
  platform::Menu* dockMenu() const { return dockMenu_.get(); }
  int checkedWindowItem() const { return checkedWindowItem_; }
  bool x11Active() const { return x11Active_; }
  bool x11WasActive() const { return x11WasActive_; }

  // Where sendXEvent posts (DarwinEQEnqueue); tests record instead.
  virtual void postToServer(const xEvent& event);

  // State, for the application code and tests.
  int serverState() const { return serverState_.load(); }
  bool serverVisible() const { return serverVisible_.load(); }
  bool sendServerEvents() const { return sendServerEvents_.load(); }
  bool quitWithoutQuery() const { return quitWithoutQuery_; }
  void setQuitWithoutQuery(bool flag) { quitWithoutQuery_ = flag; }
  bool queueShowServer() const { return queueShowServer_; }
  bool pendingAppQuitReply() const { return pendingAppQuitReply_; }
  void setPendingAppQuitReply(bool pending) { pendingAppQuitReply_ = pending; }
  const std::vector<std::string>& pendingClients() const { return pendingClients_; }
  const platform::Array& windowList() const { return windowList_; }
  platform::RecursiveLock& serverLock() { return serverLock_; }
  platform::Port* signalPort() const { return signalPort_.get(); }

  // The server's entry the thread runs (dix_main unless a test sets one).
  using Entry = int (*)(int argc, char** argv, char** envp);
  static void setServerEntry(Entry entry);

 private:
  void setState(int state) { serverState_.store(state); }
  platform::Data messageData(platform::PortMessage& message) const;
  void postAppEvent(int type, std::int32_t arg = 0);
  void registerForPower();
  void startInMode(int rootless);
  // The Mac menu bar's height and rectangle, for the rootless screen.
  void measureMenuBar();

  std::atomic<int> serverState_{Idle};
  platform::RecursiveLock serverLock_;
  std::vector<std::string> pendingClients_;
  std::atomic<bool> serverVisible_{false};
  bool rootlessMenuBarVisible_ = true;
  bool queueShowServer_ = true;
  bool quitWithoutQuery_ = false;
  bool pendingAppQuitReply_ = false;
  unsigned mouseState_ = 0;
  std::atomic<bool> sendServerEvents_{false};
  bool x11Active_ = true;
  bool x11WasActive_ = false;
  platform::Array windowList_;

  // Event translation.
  std::uint16_t swallowedKey_ = 0;
  bool symbolicHotKeysBuilt_ = false;
  std::set<std::pair<std::uint16_t, std::uint32_t>> symbolicHotKeys_;  // (key code, flags)

  // The window menu.
  platform::Ref<platform::Menu> windowMenu_, dockMenu_;
  platform::Ref<platform::MenuItem> windowSeparator_;
  int checkedWindowItem_ = -1;
  platform::Ref<InvisibleKeyWindow> x11FocusPlaceholder_;

  // Adds the selectors of the two files above to the class.
  static void addEventTranslationMethods(platform::ClassBuilder<XServer>& builder);
  static void addWindowMenuMethods(platform::ClassBuilder<XServer>& builder);

  // The start-up script's process.
  pid_t clientPID_ = 0;
  double clientGraceSeconds_ = 2;
  std::string clientOutputPath_ = "/dev/console";
  std::vector<platform::Ref<platform::Task>> clientTasks_;  // opened files run as clients
  Entry entry_ = nullptr;
  std::thread serverThread_;
  // The main nib's start-up windows (the windows own their controls).
  platform::Ref<platform::Window> modeWindow_, helpWindow_, switchWindow_;
  platform::Button* startupModeButton_ = nullptr;
  platform::Button* startFullScreenButton_ = nullptr;
  platform::Button* startRootlessButton_ = nullptr;
  platform::Button* startupHelpButton_ = nullptr;
  platform::Ref<platform::Port> signalPort_, returnPort_;
  platform::PowerConnection rootPort_ = 0;
};

// Any thread: the front end's port message (dropped while none exists).
void QuartzMessageMainThread(int id, const void* data, int length);

// The main thread's part of the process (the first entry of the server's
// main): makes the application and its delegate from the main nib (the
// front end when the nib names no delegate that exists), runs it and
// answers its exit status. The X server thread starts once it has
// launched.
int XServerRunApplication();
