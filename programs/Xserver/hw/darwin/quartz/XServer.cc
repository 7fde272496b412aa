#include "programs/Xserver/hw/darwin/quartz/XServer.h"

#include <csignal>
#include <cstring>
#include <mutex>
#include <pthread.h>

#include "dix/main.h"
#include "os/os.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/control_commands.h"
#include "platform/appkit/control_port.h"
#include "platform/appkit/desktop_mirror.h"
#include "platform/appkit/nib.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/defaults.h"
#include "platform/foundation/log.h"
#include "platform/vmac/display.h"
#include "platform/vmac/pasteboard_service.h"
#include "programs/Xserver/hw/darwin/darwin.h"
#include "programs/Xserver/hw/darwin/darwinargs.h"
#include "programs/Xserver/hw/darwin/darwinEvents.h"
#include "programs/Xserver/hw/darwin/quartz/Preferences.h"
#include "programs/Xserver/hw/darwin/quartz/XApplication.h"
#include "programs/Xserver/hw/darwin/quartz/applewm.h"
#include "programs/Xserver/hw/darwin/quartz/quartz.h"
#include "programs/Xserver/hw/darwin/quartz/quartzMainThread.h"
#include "programs/Xserver/hw/darwin/quartz/xpr/xpr.h"

using platform::Array;
using platform::Data;
using platform::Object;
using platform::Value;

std::atomic<int> quartzServerQuitting{0};

namespace {

// The one instance; read by the X server thread's messages.
std::atomic<XServer*> oneXServer{nullptr};
// Held while another thread sends through the one instance, and while the
// instance stops being the one: a message never reaches a front end that is
// being destroyed.
std::mutex oneXServerLock;
XServer::Entry serverEntry = dix_main;

// The platform's modifier bits that X is told about when the server is
// shown (each side's device bit with the shared one).
constexpr std::uint32_t kShownModifierMask = 0x100008 | 0x20002 | 0x20004 | 0x10000 | 0x80020 | 0x80040 |
                                             0x40001 | 0x42000;

std::string LocalizedString(const std::string& key) {
  return platform::Bundle::main()->localizedString(key);
}

void ReadWord(const Data& data, std::int32_t* word) {
  *word = 0;
  std::memcpy(word, data.data(), std::min<std::size_t>(data.size(), sizeof *word));
}

}  // namespace

const platform::Class& XServer::staticClass() {
  static const platform::Class& c = [] {
    platform::ClassBuilder<XServer> builder("XServer", Object::staticClass());
    addEventTranslationMethods(builder);
    addWindowMenuMethods(builder);
    return builder
          .method("handlePortMessage:", &XServer::handlePortMessage)
          .method("run", &XServer::run)
          .method("startX", &XServer::startX)
          .method("finishStartX", &XServer::finishStartX)
          .method("loadDisplayBundle", &XServer::loadDisplayBundle)
          .method("sendXEvent:", &XServer::sendXEvent)
          .method("quitServer", &XServer::quitServer)
          .method("readPasteboard", &XServer::readPasteboard)
          .method("writePasteboard", &XServer::writePasteboard)
          .method("setRootClip:", &XServer::setRootClip)
          .method("showServer:", &XServer::showServer)
          .method("forceShowServer:", &XServer::forceShowServer)
          .method("sendShowHide:", &XServer::sendShowHide)
          .method("toggle", &XServer::toggle)
          .method("showAction:", &XServer::showAction)
          .method("useAquaMenuBarInfo", &XServer::useAquaMenuBarInfo)
          .method("setUseAquaMenuBarInfo:", &XServer::setUseAquaMenuBarInfo)
          .method("startRootless:", &XServer::startRootless)
          .method("startFullScreen:", &XServer::startFullScreen)
          .method("closeHelpAndShow:", &XServer::closeHelpAndShow)
          .method("showSwitchPanel:", &XServer::showSwitchPanel)
          .method("applicationWillFinishLaunching:", &XServer::applicationWillFinishLaunching)
          .method("applicationDidFinishLaunching:", &XServer::applicationDidFinishLaunching)
          .method("applicationShouldTerminate:", &XServer::applicationShouldTerminate)
          .method("applicationWillTerminate:", &XServer::applicationWillTerminate)
          .method("applicationShouldHandleReopen:hasVisibleWindows:", &XServer::applicationShouldHandleReopen)
          .method("application:openFile:", &XServer::applicationOpenFile)
          .method("applicationDidChangeScreenParameters:", &XServer::applicationDidChangeScreenParameters)
          .method("isSnowLeopardOrLater", &XServer::isSnowLeopardOrLater)
          .method("startXClients", &XServer::startXClients)
          .method("isClientRunning", &XServer::isClientRunning)
          .method("interruptClient", &XServer::interruptClient)
          .method("cleanupClient", &XServer::cleanupClient)
          .method("applicationDockMenu:", &XServer::applicationDockMenu)
          .build();
  }();
  return c;
}

XServer::XServer() {
  quartzServerQuitting = 0;
  signalPort_ = platform::Port::create();
  returnPort_ = platform::Port::create();
  signalPort_->setDelegate(this);
  // Only these two modes: the server's messages wait while a menu is
  // tracked, and are served while an alert or panel is up.
  signalPort_->scheduleIn(platform::RunLoop::current(),
                          {std::string(platform::kDefaultMode), std::string(platform::kModalPanelMode)});
  {
    std::lock_guard<std::mutex> hold(oneXServerLock);
    oneXServer = this;
  }
}

XServer::~XServer() {
  // The notification center does not own its observers.
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  XServer* self = this;
  {
    std::lock_guard<std::mutex> hold(oneXServerLock);
    oneXServer.compare_exchange_strong(self, nullptr);
  }
  if (rootPort_) platform::deregisterForSystemPower(rootPort_);
  signalPort_->invalidate();
  returnPort_->invalidate();
  // The server thread holds the front end while it runs: the last owner is
  // either that thread, ending, or another after it has ended.
  if (serverThread_.joinable()) {
    if (serverThread_.get_id() == std::this_thread::get_id())
      serverThread_.detach();
    else
      serverThread_.join();
  }
}

XServer* XServer::shared() { return oneXServer.load(); }

void XServer::setServerEntry(Entry entry) { serverEntry = entry ? entry : dix_main; }

void XServer::setSignalBlocked(int sig, bool blocked) {
  sigset_t set;
  sigemptyset(&set);
  if (sig <= 32) sigaddset(&set, sig);
  pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

// ---- Port messages -----------------------------------------------------------------

void XServer::messageMainThread(int id, const void* data, int length) {
  // A fresh message per send, also without data: a shared one whose id two
  // threads set before sending could go out with the other's id.
  Array components;
  if (data && length > 0) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    components.push_back(Value(Data(bytes, bytes + length)));
  }
  auto message = platform::PortMessage::create(signalPort_, returnPort_, std::move(components));
  message->setMsgid(static_cast<std::uint32_t>(id));
  message->sendBeforeDate(platform::kDistantPast);
}

void QuartzMessageMainThread(int id, const void* data, int length) {
  // Without a front end (the headless server) nothing reads the message.
  std::lock_guard<std::mutex> hold(oneXServerLock);
  if (XServer* server = oneXServer.load()) server->messageMainThread(id, data, length);
}

Data XServer::messageData(platform::PortMessage& message) const {
  const Array& components = message.components();
  if (components.empty() || !components.back().asData()) return {};
  return *components.back().asData();
}

void XServer::handlePortMessage(platform::PortMessage* message) {
  if (!message) return;
  const Data data = messageData(*message);
  switch (static_cast<int>(message->msgid())) {
    case MainMsgReleaseScreens:
      if (!quartzRootless && !serverVisible_ && quartzProcs && quartzProcs->ReleaseScreens)
        quartzProcs->ReleaseScreens();
      break;
    case MainMsgServerStarted:
      finishStartX();
      break;
    case MainMsgServerEnded:
      sendServerEvents_ = false;
      setState(Ended);
      // The server ended by itself: so does the application.
      if (!quartzServerQuitting) platform::App().terminate(this);
      break;
    case MainMsgCursorUpdate:
      if (quartzProcs && quartzProcs->CursorUpdate) quartzProcs->CursorUpdate();
      break;
    case MainMsgPostEvent:
      if (data.size() >= sizeof(xEvent)) {
        xEvent event;
        std::memcpy(&event, data.data(), sizeof event);
        postToServer(event);
      }
      break;
    case MainMsgWindowList: {
      // The list comes as bytes (per item the shortcut, then the title and
      // its NUL), never as an address into the other thread's memory.
      Array list;
      for (const WindowMenuItem& item : ParseWindowMenu(data.data(), data.size(), ~0u))
        list.emplace_back(Array{Value(item.title), Value(item.shortcut ? std::to_string(item.shortcut) : "")});
      windowList_ = std::move(list);
      setX11WindowList(windowList_);
      break;
    }
    case MainMsgWindowCheck: {
      std::int32_t index;
      ReadWord(data, &index);
      setX11WindowCheck(index);
      break;
    }
    case MainMsgActivate:
      platform::App().activateIgnoringOtherApps(true);
      break;
    case MainMsgCanQuit: {
      const bool was = quitWithoutQuery_;
      quitWithoutQuery_ = !data.empty() && data[0] != 0;
      if (was != quitWithoutQuery_) canQuitChanged(was, quitWithoutQuery_);
      break;
    }
    default:
      platform::log("Unknown message from server thread.");
      break;
  }
}

// ---- The server thread ---------------------------------------------------------------

void XServer::run() {
  platform::AutoreleasePool pool;
  setSignalBlocked(SIGALRM, false);
  serverLock_.lock();
  entry_(argcGlobal, argvGlobal, envpGlobal);
  serverVisible_ = false;
  serverLock_.unlock();
  messageMainThread(MainMsgServerEnded, nullptr, 0);
}

bool XServer::loadDisplayBundle() { return QuartzModeBundleInit(); }

void XServer::measureMenuBar() {
  const std::vector<platform::Screen> screens = platform::Screen::screens();
  if (screens.empty()) return;
  const platform::Screen& first = screens.front();
  int height = platform::Menu::menuBarHeight();
  if (height == 0) height = static_cast<int>(first.frame.maxY() - first.visibleFrame.maxY());
  aquaMenuBarHeight = height;
  origAquaMenuBarHeight = height;
  aquaMenuBarBox = {static_cast<float>(first.frame.x), static_cast<float>(first.frame.maxY() - height),
                    static_cast<float>(first.frame.width), static_cast<float>(height)};
  if (!::useAquaMenuBarInfo) aquaMenuBarHeight = 0;
}

void XServer::setUseAquaMenuBarInfo(bool use) {
  ::useAquaMenuBarInfo = use ? 1 : 0;
  aquaMenuBarHeight = use ? origAquaMenuBarHeight : 0;
}

void XServer::startX() {
  if (modeWindow_) modeWindow_->close();
  if (quartzRootless) measureMenuBar();
  if (!loadDisplayBundle()) {
    platform::App().setExitStatus(1);
    platform::App().terminate(this);
    return;
  }
  if (quartzRootless)
    platform::NotificationCenter::defaultCenter().addObserver(this, "windowBecameKey:",
                                                              platform::kWindowDidBecomeKeyNotification, nullptr);
  setState(Starting);
  // Joined, not detached: the process may end only after the thread has
  // left the server's main and sent its last message.
  platform::Ref<XServer> self(this);
  entry_ = serverEntry;  // the entry of this start, whatever a later one sets
  serverThread_ = std::thread([self]() mutable {
    self->run();
    // The front end's last owner may be this thread: its windows, ports and
    // observations are the main thread's to let go.
    platform::RunLoop::main().perform([last = std::move(self)] {});
  });
  if (quartzRootless) {
    if (helpWindow_) helpWindow_->close();
    helpWindow_ = nullptr;
    return;
  }
  registerForPower();
  if (!Preferences::dockSwitch() && switchWindow_) switchWindow_->orderFront();
  if (Preferences::startupHelp() && helpWindow_) {
    helpWindow_->makeKeyAndOrderFront();
    queueShowServer_ = false;
  } else {
    closeHelpAndShow(nullptr);
  }
}

void XServer::startRootless(Object*) { startInMode(1); }
void XServer::startFullScreen(Object*) { startInMode(0); }

void XServer::startInMode(int rootless) {
  if (startupModeButton_) Preferences::setModeWindow(startupModeButton_->isOn());
  Preferences::saveToDisk();
  quartzRootless = rootless;
  startX();
}

void XServer::closeHelpAndShow(Object* sender) {
  if (sender && startupHelpButton_) {
    Preferences::setStartupHelp(startupHelpButton_->isOn());
    Preferences::saveToDisk();
  }
  if (helpWindow_) helpWindow_->close();
  helpWindow_ = nullptr;
  forceShowServer(true);
  platform::App().activateIgnoringOtherApps(true);
}

void XServer::showSwitchPanel(Object*) {
  if (switchWindow_) switchWindow_->orderFront();
}

void XServer::registerForPower() {
  rootPort_ = platform::registerForSystemPower(this, [](void* context, std::uint32_t message, std::intptr_t id) {
    static_cast<XServer*>(context)->powerDidChange(message, id);
  });
  if (!rootPort_) platform::log("Failed to register for system power notifications.");
}

void XServer::finishStartX() {
  sendServerEvents_ = true;
  setState(Running);
  forceShowServer(quartzRootless ? platform::App().isActive() : queueShowServer_);
  if (quartzServerQuitting) {
    quitServer();
    if (pendingAppQuitReply_) {
      pendingAppQuitReply_ = false;
      platform::App().replyToApplicationShouldTerminate(true);
    }
    return;
  }
  if (quartzStartClients) startXClients();
  for (const std::string& path : std::exchange(pendingClients_, {})) runClient(path);
}

// ---- Events to the server ---------------------------------------------------------------

void XServer::postToServer(const xEvent& event) { DarwinEQEnqueue(&event); }

void XServer::sendXEvent(Data event) {
  xEvent record{};
  std::memcpy(&record, event.data(), std::min(event.size(), sizeof record));
  const std::uint32_t now = GetTimeInMillis();
  std::memcpy(reinterpret_cast<std::uint8_t*>(&record) + 4, &now, 4);
  postToServer(record);
}

void XServer::postAppEvent(int type, std::int32_t arg) {
  Data event(sizeof(xEvent), 0);
  event[0] = static_cast<std::uint8_t>(type);
  const std::int32_t type32 = type;
  std::memcpy(event.data() + 8, &type32, 4);
  std::memcpy(event.data() + 12, &arg, 4);
  sendXEvent(std::move(event));
}

void XServer::quitServer() {
  postAppEvent(AppEventQuit);
  setState(QuitRequested);
}

void XServer::readPasteboard() { postAppEvent(AppEventReadPasteboard); }
void XServer::writePasteboard() { postAppEvent(AppEventWritePasteboard); }
void XServer::setRootClip(bool enable) { postAppEvent(AppEventRootClip, enable ? 1 : 0); }

void XServer::showServer(bool show) {
  if (serverVisible_ == show) return;
  if (sendServerEvents_)
    sendShowHide(show);
  else if (serverState() == Starting)
    queueShowServer_ = show;
}

void XServer::forceShowServer(bool show) {
  serverVisible_ = !show;
  showServer(show);
  if (show && !x11Active_) activateX11(true);
}

void XServer::sendShowHide(bool show) {
  const bool pasteboardSelected = (AppleWMSelectedEvents() & AppleWMPasteboardNotifyMask) != 0;
  if (show) {
    if (!quartzRootless && quartzProcs && quartzProcs->CaptureScreens) quartzProcs->CaptureScreens();
    xEvent motion{};
    motion.u.u.type = MotionNotify;
    getMousePosition(&motion, nullptr, true);
    Data bytes(sizeof motion);
    std::memcpy(bytes.data(), &motion, sizeof motion);
    sendXEvent(std::move(bytes));
    postAppEvent(AppEventModifiers,
                 static_cast<std::int32_t>(platform::App().currentModifierFlags() & kShownModifierMask));
    if (!pasteboardSelected) readPasteboard();
  } else {
    if (!pasteboardSelected) writePasteboard();
    if (x11Active_) activateX11(false);
  }
  serverVisible_ = show;
}

void XServer::toggle() {
  if (!quartzRootless) showServer(!serverVisible_);
}

void XServer::showAction(Object*) { forceShowServer(true); }

// ---- The application's delegate ----------------------------------------------------------

void XServer::applicationWillFinishLaunching(Object*) {
  setSignalBlocked(SIGALRM, true);
  for (int sig : {SIGCHLD, SIGPIPE}) {
    struct sigaction action;
    sigaction(sig, nullptr, &action);
    action.sa_flags |= SA_RESTART;
    sigaction(sig, &action, nullptr);
  }
}

void XServer::applicationDidFinishLaunching(Object*) {
  setSignalBlocked(SIGPIPE, true);
  if (quartzRootless == -1) {
    // No mode on the command line: ask, or take the setting.
    if (Preferences::modeWindow() && modeWindow_) {
      platform::Button* choice = Preferences::rootless() ? startRootlessButton_ : startFullScreenButton_;
      if (choice) {
        choice->setKeyEquivalent("\r");
        choice->setKeyEquivalentModifierMask(0);
        modeWindow_->setDefaultButton(choice);
      }
      modeWindow_->makeKeyAndOrderFront();
      return;
    }
    quartzRootless = Preferences::rootless() ? 1 : 0;
  }
  startX();
}

int XServer::applicationShouldTerminate(Object*) {
  using platform::TerminateReply;
  if (serverLock_.tryLock()) {
    // The server's main is not running (yet or any more).
    serverLock_.unlock();
    quartzServerQuitting = 1;
    setState(Ended);
    interruptClient();
    return static_cast<int>(TerminateReply::Now);
  }
  showServer(false);
  sendServerEvents_ = false;
  if (!quitWithoutQuery_ && (isClientRunning() || !quartzStartClients)) {
    auto alert = platform::Alert::withMessageText(
        LocalizedString("Quit X server?"), LocalizedString("Quit"), LocalizedString("Cancel"), "",
        LocalizedString("Quitting the X server will terminate any running X Window System programs."));
    if (alert->runModal() != platform::kAlertDefaultReturn) {
      if (serverState() == Running) sendServerEvents_ = true;
      return static_cast<int>(TerminateReply::Cancel);
    }
  }
  quartzServerQuitting = 1;
  interruptClient();
  if (serverState() == Starting) {
    pendingAppQuitReply_ = true;
    return static_cast<int>(TerminateReply::Later);
  }
  if (serverState() == Running) quitServer();
  return static_cast<int>(TerminateReply::Now);
}

void XServer::applicationWillTerminate(Object*) {
  cleanupClient();
  // The process may end only once the server thread has left the server's
  // main. Meanwhile the main thread keeps serving the performs the server
  // thread may be waiting for (a display-mode switch), or neither would
  // move.
  while (!serverLock_.lockBefore(platform::after(0.05)))
    platform::RunLoop::current().runMode(platform::kDefaultMode, platform::after(0.05));
  serverLock_.unlock();
  waitForServerThread();
}

void XServer::waitForServerThread() {
  if (serverThread_.joinable() && serverThread_.get_id() != std::this_thread::get_id()) serverThread_.join();
}

platform::Menu* XServer::applicationDockMenu(Object*) { return dockMenu_.get(); }

bool XServer::applicationShouldHandleReopen(Object*, bool) {
  if (!quartzRootless && Preferences::dockSwitch()) showServer(true);
  return false;
}

bool XServer::applicationOpenFile(Object*, std::string path) {
  switch (serverState()) {
    case Running:
      runClient(path);
      return true;
    case Idle:
    case Starting:
      // A display name is no file to open.
      if (!path.empty() && path[0] == ':') return false;
      pendingClients_.push_back(std::move(path));
      return true;
    default:
      return false;
  }
}

void XServer::applicationDidChangeScreenParameters(Object*) {
  if (quartzProcs && quartzProcs->ScreenChanged) quartzProcs->ScreenChanged();
}

void XServer::powerDidChange(std::uint32_t message, std::intptr_t notificationId) {
  switch (message) {
    case platform::kPowerMessageSystemWillSleep:
      if (!quartzRootless) setRootClip(false);
      platform::allowPowerChange(rootPort_, notificationId);
      break;
    case platform::kPowerMessageCanSystemSleep:
      platform::allowPowerChange(rootPort_, notificationId);
      break;
    case platform::kPowerMessageSystemHasPoweredOn:
      if (!quartzRootless) setRootClip(true);
      break;
    default:
      break;
  }
}

bool XServer::isSnowLeopardOrLater() const {
  std::int32_t major = 0, minor = 0;
  if (platform::querySystemVersion(platform::SystemVersionPart::Major, &major) != 0) return false;
  if (platform::querySystemVersion(platform::SystemVersionPart::Minor, &minor) != 0) return false;
  return major > 10 || (major == 10 && minor > 5);
}

// ---- The application ---------------------------------------------------------------------

namespace {

// A program without the product's classes (the front end's own test
// programs) that loads the shipped main nib gets the front end for the
// product's delegate.
void RegisterStandInNibClasses() {
  const auto frontEnd = [] { return platform::Ref<Object>(platform::makeRef<XServer>()); };
  platform::registerNibClass("XServer", frontEnd);
  if (!platform::Class::named("HWServer"))
    platform::registerNibClass("HWServer", [frontEnd] {
      // The product's delegate registers its defaults after the server's;
      // of them, the one that changes the launch: no display-mode question.
      Preferences::initialize();
      platform::Dictionary product;
      product.set("ShowModePickWindow", Value("NO"));
      platform::UserDefaults::standardUserDefaults().registerDefaults(product);
      return frontEnd();
    });
}

}  // namespace

int XServerRunApplication() {
  platform::RunLoop::setMainThread();
  QuartzMainThreadStarting();
  // Work the X server thread waits for (a display-mode switch) is served
  // by the application's run loop from now on.
  QuartzSetMainThreadDispatcher([](std::function<void()> work) { platform::RunLoop::main().perform(std::move(work)); });
  // Every event passes the front end first. The application is of the
  // class the main nib names when the product registered it (a plain
  // XApplication otherwise), made before anything of the nib asks for it.
  const std::string applicationClass = platform::mainNibApplicationClass(*platform::nibBundle());
  XApplication& xapp = XApplication::installShared(applicationClass);
  XApplication::registerNibClass(applicationClass);
  RegisterStandInNibClasses();
  Preferences::registerPanelNib();
  platform::MainNib nib = platform::loadMainNib();
  platform::Ref<Object> delegate = nib.delegate;
  if (!delegate || !delegate->isKindOfClass(XServer::staticClass())) {
    // No usable main nib beside the program (a build tree): the front end
    // is the delegate.
    delegate = platform::makeRef<XServer>();
  }
  auto* server = static_cast<XServer*>(delegate.get());
  platform::Application& app = xapp;
  const platform::MenuLoadResult menus = app.installMainMenu(*platform::Bundle::main());
  if (menus.ok()) {
    server->setWindowMenu(menus.outlet<platform::Menu>("windowMenu"),
                          menus.outlet<platform::MenuItem>("windowSeparator"));
    server->setDockMenu(menus.outlet<platform::Menu>("dockMenu"));
    // Outlets the delegate has a key for reach it, as a nib connects them.
    for (const auto& [name, object] : menus.outlets)
      if (delegate->isa().findSetter(name)) delegate->setValueForKey(name, Value(object));
  }
  app.setDelegate(delegate.get());
  xapp.setXserver(server);
  server->makeStartupWindows();
  // The preferences panel, which the application menu's item brings up.
  if (platform::Ref<Preferences> preferences = Preferences::fromNib()) {
    xapp.setPreferences(preferences.get());
    if (platform::MenuItem* item = menus.outlet<platform::MenuItem>("preferencesItem"))
      item->setTarget(preferences->window());
  }

  // The stand-in for the Finder and a person's hands, when asked for.
  platform::registerStandardControlCommands();
  platform::registerStateProvider("xserver", [server] {
    return std::vector<std::string>{
        "state " + std::to_string(server->serverState()),
        std::string("visible ") + (server->serverVisible() ? "1" : "0"),
        std::string("events ") + (server->sendServerEvents() ? "1" : "0"),
        std::string("x11active ") + (server->x11Active() ? "1" : "0"),
        std::string("rootless ") + std::to_string(quartzRootless),
    };
  });
  std::string error;
  if (!platform::ControlPort::shared().startFromEnvironment(&error) && std::getenv(platform::kControlPortVariable))
    platform::logText("Control port not started: " + error);
  // The general pasteboard is the desktop's, in this process: the programs
  // started from here (the pasteboard proxy first) reach it through the
  // service, whose socket the environment they inherit names.
  vmac::ServePasteboard();
  platform::DesktopMirror mirror;
  platform::mirrorApplicationOnDesktop(app);

  // Documents the application was opened by, before it finishes launching.
  app.setLaunchFiles(DarwinLaunchDocuments(argcGlobal, argvGlobal));
  const int status = app.run();
  platform::ControlPort::shared().stop();
  vmac::StopServingPasteboard();
  app.setDelegate(nullptr);
  QuartzMainThreadStopping();
  return status;
}
