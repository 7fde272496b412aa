// The X server's front end: the application's delegate that starts the X
// server on a thread of its own, carries the server thread's messages to
// the main thread, shows and hides the server, and answers the system's
// quit request and power notifications.
//
// Its methods are found by selector (the application, port and timers call
// them that way). Everything runs on the main thread except run (the X
// server thread's body) and QuartzMessageMainThread (any thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/appkit/application.h"
#include "platform/appkit/system_models.h"
#include "platform/foundation/object.h"
#include "platform/foundation/port.h"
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
  void finishStartX();
  virtual bool loadDisplayBundle();

  void sendXEvent(platform::Data event);
  void quitServer();
  void readPasteboard();
  void writePasteboard();
  void setRootClip(bool enable);
  void showServer(bool show);
  void forceShowServer(bool show);
  void sendShowHide(bool show);
  void toggle();
  void showAction(platform::Object* sender);

  // Application delegate.
  void applicationWillFinishLaunching(platform::Object* notification);
  void applicationDidFinishLaunching(platform::Object* notification);
  int applicationShouldTerminate(platform::Object* application);
  void applicationWillTerminate(platform::Object* notification);
  bool applicationShouldHandleReopen(platform::Object* application, bool hasVisibleWindows);
  bool applicationOpenFile(platform::Object* application, std::string path);
  void applicationDidChangeScreenParameters(platform::Object* notification);
  void powerDidChange(std::uint32_t message, std::intptr_t notificationId);

  bool isSnowLeopardOrLater() const;
  static void setSignalBlocked(int sig, bool blocked);

  // Client handling of the base class: a stand-in. The product's delegate
  // replaces these; here no start-up script is run and no file is opened
  // as a client (runClient records the paths it was given).
  virtual bool startXClients();
  virtual void runClient(const std::string& path);
  virtual bool isClientRunning() const { return false; }
  virtual void interruptClient() {}
  virtual void cleanupClient() {}

  // Hooks for the window-menu code (message 5, 6, 8): the window list as
  // [title, shortcut] pairs, the checked item, and quitWithoutQuery's
  // change (old, new).
  std::function<void(const platform::Array&)> windowListHook;
  std::function<void(int)> windowCheckHook;
  std::function<void(bool, bool)> canQuitHook;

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
  platform::Array windowList_;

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
