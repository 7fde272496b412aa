#include "application/hw_server.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "application/bottle_collection.h"
#include "application/hw_application.h"
#include "application/helper_service.h"
#include "application/hw_environment.h"
#include "application/hw_log.h"
#include "application/python_host.h"
#include "os/os.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/application.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/nib.h"
#include "platform/appkit/workspace.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/defaults.h"
#include "platform/foundation/filemanager.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification.h"
#include "platform/foundation/process.h"
#include "platform/foundation/runloop.h"
#include "platform/xplugin/library_path.h"
#include "programs/Xserver/hw/darwin/darwinAuthority.h"
#include "programs/Xserver/hw/darwin/darwinEvents.h"
#include "programs/Xserver/hw/darwin/darwinKeyboard.h"
#include "programs/Xserver/hw/darwin/darwinargs.h"
#include "programs/Xserver/hw/darwin/quartz/Preferences.h"
#include "programs/Xserver/hw/darwin/quartz/quartz.h"

namespace hw {

using platform::Object;
using platform::Value;

namespace {

// The platform's Command bits: the device-independent flag and each side's.
constexpr std::uint32_t kCommandMask = 0x100018;
// Control with the left Control key's device bit.
constexpr std::uint32_t kLeftControl = 0x40101;
// The keys that switch the Japanese input modes stay with the application.
constexpr std::uint16_t kEisuKey = 102, kKanaKey = 104;

platform::UserDefaults& Defaults() { return platform::UserDefaults::standardUserDefaults(); }


bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); i++)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string X11RootOfApplication() {
  if (platform::Application::hasShared())
    if (const auto* app = dynamic_cast<const HWApplication*>(&platform::Application::shared())) return app->x11Root();
  return platform::Bundle::main()->sharedSupportPath() + "/X11";
}

}  // namespace

const platform::Class& HWServer::staticClass() {
  static const platform::Class& c = [] () -> const platform::Class& {
    platform::ClassBuilder<HWServer> builder("HWServer", XServer::staticClass());
    addLaunchMethods(builder);
    addLaunchFeedbackMethods(builder);
    addDocumentMethods(builder);
    addRunCommandMethods(builder);
    return builder
          .method("completeLaunch", &HWServer::completeLaunch)
          .method("ensureLibXplugin", &HWServer::ensureLibXplugin)
          .method("processFirstRun:", &HWServer::processFirstRun)
          .method("setMenusState:", &HWServer::setMenusState)
          .method("alertShowHelp:", &HWServer::alertShowHelp)
          .method("showLicense:", &HWServer::showLicense)
          .method("cut:", &HWServer::cut)
          .method("paste:", &HWServer::paste)
          .method("sendControlKeyToX:", &HWServer::sendControlKeyToX)
          .method("applicationShouldEnterFullscreenMode", &HWServer::applicationShouldEnterFullscreenMode)
          .method("applicationDidEnterFullscreenMode", &HWServer::applicationDidEnterFullscreenMode)
          .method("applicationDidExitFullscreenMode", &HWServer::applicationDidExitFullscreenMode)
          .method("restoreScreenConfiguration:", &HWServer::restoreScreenConfiguration)
          .method("xClientTerminated:", &HWServer::xClientTerminated)
          .method("replyToApplicationShouldTerminateTrampoline:",
                  &HWServer::replyToApplicationShouldTerminateTrampoline)
          .method("applicationShouldOpenUntitledFile:", &HWServer::applicationShouldOpenUntitledFile)
          .method("managedBottlePath", &HWServer::managedBottlePath)
          .method("startedXGateOp", [](Object& self, std::span<const Value>) -> Value {
            return Value(platform::Ref<Object>(static_cast<HWServer&>(self).startedXGateOp()));
          })
          .method("performSelectorWhenXStarted:forTarget:withObject:",
                  [](Object& self, std::span<const Value> a) -> Value {
                    return Value(static_cast<HWServer&>(self).performSelectorWhenXStarted(
                        platform::Selector(a[0].stringValue()), a[1].asObject(), a[2]));
                  })
          .method("performSelectorWhenXStarted:forTarget:withObject1:andObject2:",
                  [](Object& self, std::span<const Value> a) -> Value {
                    return Value(static_cast<HWServer&>(self).performSelectorWhenXStarted(
                        platform::Selector(a[0].stringValue()), a[1].asObject(), a[2], a[3]));
                  })
          .method("performSelectorWhenXStarted:forTarget:withObject1:andObject2:andObject3:",
                  [](Object& self, std::span<const Value> a) -> Value {
                    return Value(static_cast<HWServer&>(self).performSelectorWhenXStarted(
                        platform::Selector(a[0].stringValue()), a[1].asObject(), a[2], a[3], a[4]));
                  })
          .method("getEnvironmentForXConnection", [](Object& self, std::span<const Value>) -> Value {
            std::optional<platform::Dictionary> env = static_cast<HWServer&>(self).getEnvironmentForXConnection();
            return env ? Value(std::move(*env)) : Value();
          })
          .build();
  }();
  return c;
}

void HWServer::registerClass() {
  (void)staticClass();
  platform::registerNibClass("HWServer", [] { return platform::Ref<Object>(platform::makeRef<HWServer>()); });
}

platform::Dictionary HWServer::defaultsTable() {
  platform::Dictionary d;
  d.set("Display", Value(2));
  d.set("FakeButtons", Value("NO"));
  d.set("Button2Mask", Value(0x140000));
  d.set("Button3Mask", Value(0x40000));
  d.set("ShowModePickWindow", Value("NO"));
  d.set("UseSystemBeep", Value("YES"));
  d.set("FirstRunVersion", Value(""));
  d.set("UseFallbackLibraryPath", Value(true));
  d.set("FallbackLibraryPath", Value(X11RootOfApplication() + "/lib"));
  d.set("RecentItemsCount", Value(10));
  d.set("LeftOptionSendsAlt", Value(true));
  d.set("ForwardClipboardActions", Value(true));
  d.set("RightOptionSendsAlt", Value(false));
  d.set("CommandSendsControl", Value(false));
  d.set("DisplayDebugOptions", Value(false));
  d.set("ScrollWheelThreshold.2", Value(1));
  d.set("AllowGamma", Value("fullscreen"));
  d.set("BottleDir", Value(getDefaultBottleDir()));
  d.set("ManagedBottleDirs", Value(platform::Array{}));
  d.set("DisableScrollAcceleration", Value(false));
  d.set("RecentItems", Value(platform::Array{}));
  d.set("FullScreenCoolOffSeconds", Value(5));
  d.set("KnotURL", Value("https://downloads.quillet.invalid/profiles/knot.tar.gz"));
  d.set(kStringFixPreferenceKey, Value(true));
  d.set("ShowUntestedApps", Value(false));
  return d;
}

HWServer::HWServer() {
  // The server's table first (its one-time set-up registers it), then
  // ours: a later registration replaces a key's earlier value.
  (void)Preferences::display();
  Defaults().registerDefaults(defaultsTable());
  // The product quits through the bottles' shut-down, never the base
  // class's "Quit X server?" question.
  setQuitWithoutQuery(true);
  registerHelperService();
}

HWServer::~HWServer() {
  platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// ---- Folders ------------------------------------------------------------------------------

std::string HWServer::getBottleDir() { return Defaults().stringForKey("BottleDir").value_or(""); }
std::string HWServer::getDefaultBottleDir() { return getAppSupportDir() + "/Bottles"; }
std::string HWServer::getAppSupportDir() { return getAppSupportDirForProductNamed(kProductDisplayName); }
std::string HWServer::getSystemAppSupportDir() { return getSystemAppSupportDirForProductNamed(kProductDisplayName); }

std::string HWServer::getAppSupportDirForProductNamed(const std::string& name) {
  const auto paths = platform::searchPathsForDirectories(platform::SearchPathDirectory::kApplicationSupport,
                                                         platform::search_domains::kUser, true);
  return (paths.empty() ? std::string() : paths.front()) + "/" + name;
}

std::string HWServer::getSystemAppSupportDirForProductNamed(const std::string& name) {
  const auto paths = platform::searchPathsForDirectories(platform::SearchPathDirectory::kApplicationSupport,
                                                         platform::search_domains::kLocal, true);
  return (paths.empty() ? std::string() : paths.front()) + "/" + name;
}

std::string HWServer::managedBottlePath() const {
  if (auto path = platform::process::environmentValue("HW_MANAGED_BOTTLE_PATH")) return *path;
  const Value dirs = Defaults().objectForKey("ManagedBottleDirs");
  if (const platform::Array* list = dirs.asArray()) {
    std::string joined;
    for (const Value& v : *list) {
      if (!v.asString()) continue;
      if (!joined.empty()) joined += ":";
      joined += *v.asString();
    }
    return joined;
  }
  if (const std::string* s = dirs.asString()) return *s;
  return "";
}

HIDSystemParameters* HWServer::hidSystemParameters() {
  if (!hidSystemParameters_) hidSystemParameters_ = HIDSystemParameters::create();
  return hidSystemParameters_.get();
}

ShutdownController* HWServer::shutdownController() {
  if (!shutdownController_) shutdownController_ = platform::makeRef<ShutdownController>();
  return shutdownController_.get();
}

std::string HWServer::x11Root() const { return X11RootOfApplication(); }

// ---- Launch ---------------------------------------------------------------------------------

void HWServer::applicationWillFinishLaunching(Object* notification) {
  XServer::applicationWillFinishLaunching(notification);
  installGetURLHandler();
  createStartedXGate();
}

void HWServer::applicationDidFinishLaunching(Object* notification) {
  darwinSyncKeymap = 1;
  darwinAltLIsModeSwitch = !Defaults().boolForKey("LeftOptionSendsAlt");
  darwinAltRIsModeSwitch = !Defaults().boolForKey("RightOptionSendsAlt");
  darwinCommandSendsControl = Defaults().boolForKey("CommandSendsControl");
  const auto threshold = static_cast<std::int16_t>(Defaults().integerForKey("ScrollWheelThreshold.2"));
  darwinScrollThreshold = threshold <= 0 ? 1 : threshold;
  // The first server generation raises the open-files limit to the hard one.
  limitNoFile = 0;
  if (!ensureLibXplugin()) return;
  applicationDidFinishLaunchingNotification_ = platform::Ref<Object>(notification);
  haveLaunchNotification_ = true;
  setMenusState(false);
  const std::string firstRun = Defaults().stringForKey("FirstRunVersion").value_or("");
  if (!EqualsIgnoringCase(firstRun, "11.0.0")) processFirstRun(!firstRun.empty());
  setEnvironmentVariables();
  completeLaunch();
}

void HWServer::completeLaunch() {
  platform::Ref<Object> notification = std::move(applicationDidFinishLaunchingNotification_);
  haveLaunchNotification_ = false;
  XServer::applicationDidFinishLaunching(notification.get());
  updateRecentItemsMenu();
  setMenusState(true);
}

bool HWServer::ensureLibXplugin() {
  for (;;) {
    if (void* library = dlopen(vmac::XpluginLibraryPath(), RTLD_LAZY | RTLD_LOCAL)) {
      dlclose(library);
      return true;
    }
    const char* why = dlerror();
    HWLog("dlopen(\"libXplugin.dylib\") failed: %s", why ? why : "");
    if (!xpluginAlert_) {
      xpluginAlert_ = platform::makeRef<platform::Alert>();
      xpluginAlert_->setMessageText(platform::format(
          Localized("%@ cannot run because a required system component, X11, is not installed."),
          kProductDisplayName));
      xpluginAlert_->setInformativeText(Localized(
          "Please install the X11 application using the Optional Installs package on your Mac OS X install disc, "
          "then click Check Again.\n"));
      xpluginAlert_->addButtonWithTitle(Localized("Check Again"));
      xpluginAlert_->addButtonWithTitle(Localized("Quit"));
      xpluginAlert_->setShowsHelp(true);
      xpluginAlert_->setDelegate(this);
    }
    if (xpluginAlert_->runModal() != platform::kAlertFirstButtonReturn) {
      platform::App().terminate(this);
      return false;
    }
  }
}

void HWServer::processFirstRun(bool) { Defaults().setObject("FirstRunVersion", Value("11.0.0")); }

void HWServer::setMenusState(bool enabled) {
  platform::Menu* menu = platform::Application::hasShared() ? platform::App().mainMenu() : nullptr;
  if (!menu) return;
  menu->setAutoenablesItems(enabled);
  for (const auto& item : menu->itemArray())
    if (!item->title().empty() && item->title() != "Help") item->setEnabled(enabled);
}

bool HWServer::alertShowHelp(Object*) {
  platform::logText("Help: the X11 component is needed (support page of the maker)");
  return true;
}

void HWServer::showLicense(Object*) {
  const std::string license = PythonHostHearthwayRoot() + "/license.txt";
  if (!platform::workspaceOpenFile(license)) platform::log("The license is missing: %@\n", license);
}

void HWServer::finishStartX() {
  XServer::finishStartX();
  openStartedXGate();
}

// ---- Components connected elsewhere ------------------------------------------------------------

void HWServer::createStartedXGate() {
  gate_ = std::make_unique<XStartedGate>([this] { return static_cast<int>(serverState()); });
}

void HWServer::openStartedXGate() {
  if (gate_) gate_->open();
}

bool HWServer::performInvocationWhenXStarted(platform::Invocation invocation) {
  return gate_ && gate_->performInvocationWhenXStarted(std::move(invocation));
}
bool HWServer::performSelectorWhenXStarted(platform::Selector selector, Object* target, Value object1, Value object2,
                                           Value object3) {
  return gate_ && gate_->performSelectorWhenXStarted(selector, target, std::move(object1), std::move(object2),
                                                     std::move(object3));
}
bool HWServer::performSelectorWhenXStarted(platform::Selector selector, Object* target, Value object1,
                                           Value object2) {
  return gate_ && gate_->performSelectorWhenXStarted(selector, target, std::move(object1), std::move(object2));
}
bool HWServer::performSelectorWhenXStarted(platform::Selector selector, Object* target, Value object) {
  return gate_ && gate_->performSelectorWhenXStarted(selector, target, std::move(object));
}

namespace {

// The environment goes through the Python side's HWSetup, so that Python
// and the process see the same values.
EnvironmentSetter ThroughPythonSetup() {
  return EnvironmentSetter{
      [](std::string_view name, std::string_view value) {
        if (Object* setup = HWSetupLib::hwSetupClass())
          setup->perform("setEnvValue:forKey:", {Value(value), Value(name)});
      },
      [](std::string_view name) {
        if (Object* setup = HWSetupLib::hwSetupClass()) setup->perform("unsetEnvValueForKey:", {Value(name)});
      }};
}

}  // namespace

void HWServer::setEnvironmentVariables() {
  systemProxy_ = std::make_unique<SystemProxy>(SystemProxy::settingsPath(), ThroughPythonSetup());
  EnvironmentInputs inputs;
  inputs.x11Root = x11Root();
  inputs.defaults = &Defaults();
  inputs.setter = ThroughPythonSetup();
  inputs.beginMonitoringProxy = [this] { systemProxy_->beginMonitoring(); };
  hw::setEnvironmentVariables(inputs);
  // The delegate's own path, which a subclass may extend.
  if (const std::string managed = managedBottlePath(); !managed.empty()) setEnvValue(managed, "HW_MANAGED_BOTTLE_PATH");
}

void HWServer::setEnvValue(const std::string& value, const std::string& key) {
  ThroughPythonSetup().set(key, value);
}

std::optional<platform::Dictionary> HWServer::getEnvironmentForXConnection() const {
  return hw::getEnvironmentForXConnection(xServerReady_, PythonHostHearthwayRoot(), display ? display : "0");
}

void HWServer::registerHelperService() {
  HelperService::Config config;
  config.hearthwayRoot = PythonHostHearthwayRoot();
  config.displayNumber = [] { return std::string(display ? display : "0"); };
  (void)HelperService::defaultHelperService(std::move(config));
}

void HWServer::setHelperServiceReady() {
  xServerReady_ = true;
  HelperService::defaultHelperService().setIsReady();
}

// ---- Activation, hiding and events ---------------------------------------------------------------

bool HWServer::disablesScrollAcceleration() const { return Defaults().boolForKey("DisableScrollAcceleration"); }
bool HWServer::forwardsClipboard() const { return Defaults().boolForKey("ForwardClipboardActions"); }
std::string HWServer::allowGamma() const { return Defaults().stringForKey("AllowGamma").value_or(""); }

void HWServer::postAppEvent(int type) { QuartzMessageServerThread(type, 0); }

void HWServer::applicationWillBecomeActive(Object* notification) {
  if (disablesScrollAcceleration()) hidSystemParameters()->refresh();
  XServer::applicationWillBecomeActive(notification);
}

void HWServer::applicationWillResignActive(Object* notification) {
  XServer::applicationWillResignActive(notification);
  if (disablesScrollAcceleration()) hidSystemParameters()->restoreScrollAcceleration();
}

void HWServer::applicationDidResignActive(Object* notification) {
  XServer::applicationDidResignActive(notification);
  // The product never asks before quitting (quitWithoutQuery), which keeps
  // the base class from handing the key status to the focus placeholder.
  // It still must have it while the application is away when X had the
  // keyboard: it becomes key again when the application comes back from
  // hiding or from another application, and windowBecameKey: gives X the
  // keyboard back then.
  if (quartzRootless != 1 || !x11WasActive() || !quitWithoutQuery()) return;
  InvisibleKeyWindow* placeholder = x11FocusPlaceholder();
  platform::cancelPreviousPerformRequests(placeholder);
  placeholder->makeKeyWindow();
  placeholder->makeMainWindow();
}

void HWServer::x11DidBecomeActive() {
  const std::string gamma = allowGamma();
  const auto* app = platform::Application::hasShared()
                        ? dynamic_cast<const HWApplication*>(&platform::Application::shared())
                        : nullptr;
  if (gamma == "always" || (gamma == "fullscreen" && app && app->isInFullScreenMode())) postAppEvent(AppEventGammaOn);
  if (disablesScrollAcceleration()) hidSystemParameters()->disableScrollAcceleration();
}

void HWServer::x11DidResignActive() {
  XServer::x11DidResignActive();
  if (disablesScrollAcceleration()) hidSystemParameters()->restoreScrollAcceleration();
}

void HWServer::applicationDidHide(Object* notification) {
  if (serverState() == Running) XServer::applicationDidHide(notification);
}

void HWServer::applicationDidUnhide(Object* notification) {
  if (serverState() == Running) XServer::applicationDidUnhide(notification);
}

bool HWServer::translateEvent(const platform::Event& event) {
  if (platform::isKeyEventType(event.type) && (event.keyCode == kEisuKey || event.keyCode == kKanaKey)) return false;
  return XServer::translateEvent(event);
}

void HWServer::sendXEvent(platform::Data event) {
  if (event.size() >= 16 && event[0] == AppEventModifiers) std::memcpy(&xKeyboardModifiers_, event.data() + 12, 4);
  XServer::sendXEvent(std::move(event));
}

// ---- Clipboard commands ---------------------------------------------------------------------------

void HWServer::cut(Object*) {
  if (forwardsClipboard()) sendControlKeyToX(7);
}
void HWServer::copy(Object*) {
  if (forwardsClipboard()) sendControlKeyToX(8);
}
void HWServer::paste(Object*) {
  if (forwardsClipboard()) sendControlKeyToX(9);
}

void HWServer::sendControlKeyToX(int macKeyCode) {
  xEvent key{};
  if (!getMousePosition(&key, nullptr)) return;
  const auto post = [this](const xEvent& record) {
    platform::Data bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    sendXEvent(std::move(bytes));
  };
  const auto modifiers = [&](std::uint32_t flags) {
    xEvent record = key;
    std::memset(&record.u, 0, 4);
    record.u.u.type = AppEventModifiers;
    std::int32_t type32 = AppEventModifiers;
    std::memcpy(reinterpret_cast<std::uint8_t*>(&record) + 8, &type32, 4);
    std::memcpy(reinterpret_cast<std::uint8_t*>(&record) + 12, &flags, 4);
    post(record);
  };
  std::uint32_t restore = xKeyboardModifiers_;
  if (xKeyboardModifiers_ & kCommandMask) {
    const std::uint32_t before = xKeyboardModifiers_;
    modifiers(before & ~kCommandMask);
    modifiers(before);
    restore = xKeyboardModifiers_ & ~kCommandMask;
  }
  modifiers(0);
  modifiers(kLeftControl);
  xEvent press = key;
  press.u.u.type = KeyPress;
  press.u.u.detail = static_cast<std::uint8_t>(macKeyCode);
  post(press);
  xEvent release = press;
  release.u.u.type = KeyRelease;
  post(release);
  modifiers(restore);
}

// ---- Full screen -------------------------------------------------------------------------------------

bool HWServer::applicationShouldEnterFullscreenMode() {
  if (!restoredScreen_) return true;
  const double coolOff = Defaults().objectForKey("FullScreenCoolOffSeconds").doubleValue();
  return std::chrono::duration<double>(platform::Clock::now() - lastRestoreScreen_).count() > coolOff;
}

void HWServer::applicationDidEnterFullscreenMode() {
  if (allowGamma() == "fullscreen") postAppEvent(AppEventGammaOn);
}

void HWServer::applicationDidExitFullscreenMode() {
  if (allowGamma() == "fullscreen") postAppEvent(AppEventGammaOff);
}

void HWServer::restoreScreenConfiguration(Object*) {
  lastRestoreScreen_ = platform::Clock::now();
  restoredScreen_ = true;
  postAppEvent(AppEventRestoreRandR);
  postAppEvent(AppEventGammaReset);
}

// ---- The product's X clients -------------------------------------------------------------------------

bool HWServer::startXClients() {
  setEnvValue(std::string(":") + (display ? display : "0"), "DISPLAY");
  // The server's authority for everything the application starts from now
  // on: a server that reads an authority file, or one whose display manager
  // decides who connects, refuses a local client that brings none.
  if (const std::string authority = DarwinClientAuthorityFile(); !authority.empty())
    setEnvValue(authority, "XAUTHORITY");
  Defaults().setInteger("Display", std::atoi(display ? display : "0"));
  setHelperServiceReady();
  const std::string bin = x11Root() + "/bin/";
  // Each kept and observed: its end is logged, and the application goes on.
  const auto start = [this, &bin](platform::Ref<platform::Task>& kept, const char* name, const char* what) {
    try {
      kept = taskForWindowManager(bin + name);
      kept->setStandardInput(platform::FileHandle::nullDevice());
      platform::NotificationCenter::defaultCenter().addObserver(this, "xClientTerminated:",
                                                                platform::kTaskDidTerminateNotification, kept.get());
      kept->launch();
    } catch (const std::exception& e) {
      if (kept)
        platform::NotificationCenter::defaultCenter().removeObserver(this, platform::kTaskDidTerminateNotification,
                                                                     kept.get());
      kept = nullptr;
      platform::logText(std::string("Could not start the ") + what + ": " + e.what());
    }
  };
  start(pasteboardProxyTask_, "xpbproxy", "pasteboard proxy");
  start(windowManagerTask_, "quartz-wm", "window manager");
  return true;
}

platform::Ref<platform::Task> HWServer::taskForWindowManager(const std::string& launchPath) {
  platform::Ref<platform::Task> task = platform::Task::create();
  task->setLaunchPath(launchPath);
  platform::Dictionary environment = platform::process::environment();
  environment.set("X11_PREFS_DOMAIN", Value(platform::Bundle::main()->bundleIdentifier()));
  // Given here as well: the process environment may not have taken it.
  if (const std::string authority = DarwinClientAuthorityFile(); !authority.empty())
    environment.set("XAUTHORITY", Value(authority));
  task->setEnvironment(std::move(environment));
  return task;
}

void HWServer::xClientTerminated(platform::Notification* notification) {
  if (inCleanupClientRunLoop_) platform::RunLoop::current().stop();
  // Without a notification: the window manager's end.
  platform::Object* ended = notification ? notification->object() : windowManagerTask_.get();
  if (!ended) return;
  if (ended == windowManagerTask_.get())
    xClientEnded(windowManagerTask_, "window manager");
  else if (ended == pasteboardProxyTask_.get())
    xClientEnded(pasteboardProxyTask_, "pasteboard proxy");
}

void HWServer::xClientEnded(platform::Ref<platform::Task>& kept, const char* what) {
  const platform::Ref<platform::Task> task = std::move(kept);
  kept = nullptr;
  platform::NotificationCenter::defaultCenter().removeObserver(this, platform::kTaskDidTerminateNotification,
                                                               task.get());
  const int status = task->terminationReason() == platform::Task::TerminationReason::UncaughtSignal
                         ? task->terminationStatus()
                         : W_EXITCODE(task->terminationStatus(), 0);
  logClientProcessEnd(status);
  // Logged only: a helper of the product that was refused or crashed is no
  // reason to end the server that the user's own clients are using.
  if (status != 0 && !quartzServerQuitting)
    platform::log("The %s has ended; the application goes on without it.", what);
}

bool HWServer::isClientRunning() const { return windowManagerTask_ && windowManagerTask_->isRunning(); }

void HWServer::interruptClient() {
  if (isClientRunning()) windowManagerTask_->interrupt();
}

void HWServer::cleanupClient() {
  const platform::TimePoint deadline = platform::after(2);
  inCleanupClientRunLoop_ = true;
  try {
    while (isClientRunning() && platform::Clock::now() < deadline)
      if (!platform::RunLoop::current().runMode(platform::kDefaultMode, deadline)) break;
  } catch (...) {
    inCleanupClientRunLoop_ = false;
    throw;
  }
  inCleanupClientRunLoop_ = false;
  if (isClientRunning()) {
    // Kept alive across the wait: its end notification may let it go.
    platform::Ref<platform::Task> wm = windowManagerTask_;
    platform::log("Killing the window manager's process group...");
    wm->signalProcessGroup(SIGKILL);
    wm->waitUntilExit();
  }
}

// ---- Termination --------------------------------------------------------------------------------------

int HWServer::applicationShouldTerminate(Object* application) {
  using platform::TerminateReply;
  switch (serverState()) {
    case Idle:
      return XServer::applicationShouldTerminate(application);
    case Starting:
      // The base class's start-up handling quits and replies once X is up.
      quartzServerQuitting = 1;
      setPendingAppQuitReply(true);
      return static_cast<int>(TerminateReply::Later);
    default:
      break;
  }
  restoreScreenConfiguration(nullptr);
  shutdownController()->showWindow(nullptr);
  if (quitting_) return static_cast<int>(TerminateReply::Later);
  quitting_ = true;
  if (BottleCollection* bottles = BottleCollection::sharedCollection()) {
    bottles->shutdownAllBottles(this, platform::Selector("replyToApplicationShouldTerminateTrampoline:"));
    return static_cast<int>(TerminateReply::Later);
  }
  return XServer::applicationShouldTerminate(application);
}

void HWServer::replyToApplicationShouldTerminateTrampoline(bool allShutDown) {
  const auto finish = [this] {
    if (shutdownController_) shutdownController_->close();
    quitting_ = false;
  };
  try {
    if (allShutDown) {
      setQuitWithoutQuery(true);
      const int answer = XServer::applicationShouldTerminate(&platform::App());
      platform::App().replyToApplicationShouldTerminate(answer != static_cast<int>(platform::TerminateReply::Cancel));
    } else {
      platform::App().replyToApplicationShouldTerminate(false);
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

void HWServer::applicationWillTerminate(Object* notification) {
  for (const platform::Ref<LaunchFeedbackInfo>& launch : pendingAppLaunches_) launch->closeSocket();
  restoreDockIcon();
  if (disablesScrollAcceleration()) hidSystemParameters()->restoreScrollAcceleration();
  XServer::applicationWillTerminate(notification);
}

bool HWServer::applicationShouldHandleReopen(Object*, bool hasVisibleWindows) {
  return !hasVisibleWindows && quitWithoutQuery();
}

}  // namespace hw
