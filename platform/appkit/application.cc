#include "platform/appkit/application.h"

#include <algorithm>

#include "platform/appkit/apple_event.h"
#include "platform/foundation/defaults.h"
#include "platform/foundation/notification.h"
#include "platform/vmac/desktop.h"

namespace platform {

namespace {

Ref<Application>& sharedRef() {
  // Never destroyed: windows and run-loop sources may still ask for it
  // while the process exits.
  static auto* shared = new Ref<Application>();
  return *shared;
}

Application::Factory& sharedFactory() {
  static auto* factory = new Application::Factory();
  return *factory;
}

bool creatingShared = false;

Value objectValue(Object* o) { return o ? Value(Ref<Object>(o)) : Value(); }

Modes eventModes() { return {std::string(kDefaultMode), std::string(kModalPanelMode), std::string(kEventTrackingMode)}; }

}  // namespace

const Class& Application::staticClass() {
  static const Class& c =
      ClassBuilder<Application>("Application", Object::staticClass())
          .property("active", &Application::isActive)
          .property("hidden", &Application::isHidden)
          .property("running", &Application::isRunning)
          .method("terminate:", &Application::terminate)
          .method("replyToApplicationShouldTerminate:", &Application::replyToApplicationShouldTerminate)
          .method("stop:", &Application::stop)
          .method("hide:", &Application::hide)
          .method("unhide:", &Application::unhide)
          .method("hideOtherApplications:", &Application::hideOtherApplications)
          .method("unhideAllApplications:", &Application::unhideAllApplications)
          .method("arrangeInFront:", &Application::arrangeInFront)
          .method("activateIgnoringOtherApps:", &Application::activateIgnoringOtherApps)
          .method("deactivate", &Application::deactivate)
          .method("orderFrontStandardAboutPanel:", &Application::orderFrontStandardAboutPanel)
          .method("showHelp:", &Application::showHelp)
          .method("stopModal", &Application::stopModal)
          .method("abortModal", &Application::abortModal)
          .method("stopModalWithCode:", &Application::stopModalWithCode)
          .method("beep", &Application::beep)
          .build();
  return c;
}

Application& Application::shared() {
  Ref<Application>& shared = sharedRef();
  if (!shared) {
    if (creatingShared)
      raise(exception_names::kInternalInconsistency, "The shared application was asked for while it was being made");
    creatingShared = true;
    try {
      shared = sharedFactory() ? sharedFactory()() : makeRef<Application>();
    } catch (...) {
      creatingShared = false;
      throw;
    }
    creatingShared = false;
    if (!shared) raise(exception_names::kInternalInconsistency, "The application factory made no application");
  }
  return *shared;
}

bool Application::hasShared() { return sharedRef() != nullptr; }

void Application::setSharedFactory(Factory factory) {
  if (hasShared())
    raise(exception_names::kInternalInconsistency, "The application class is chosen before the application is made");
  sharedFactory() = std::move(factory);
}

void Application::resetSharedForTest() {
  sharedRef().reset();
  sharedFactory() = nullptr;
}

Application::Application() {
  RunLoop& loop = RunLoop::main();
  // Posted events reach the main loop through this source; it also keeps
  // the loop waiting (rather than returning at once) while it runs for us.
  eventSource_ = loop.addSignalledSource([this] { drainPostedEvents(); }, eventModes());
  mainLoop_ = loop.ref();
}

Application::~Application() {
  if (mainLoop_.alive()) RunLoop::main().removeSignalledSource(eventSource_);
}

Value Application::selfValue() { return objectValue(this); }

void Application::tellDelegate(Selector method, const char* notification) {
  Ref<Application> keep(this);
  auto note = makeRef<Notification>(notification, Ref<Object>(this));
  if (delegate_ && delegate_->respondsToSelector(method)) {
    Ref<Object> keepDelegate(delegate_);
    delegate_->perform(method, {Value(note)});
  }
  NotificationCenter::defaultCenter().post(note);
}

Value Application::askDelegate(Selector method, std::initializer_list<Value> args, Value fallback) {
  if (!delegate_ || !delegate_->respondsToSelector(method)) return fallback;
  Ref<Object> keepDelegate(delegate_);
  return delegate_->perform(method, args);
}

// ------------------------------------------------------------- launching

void Application::openUntitledFileIfWanted() {
  if (!delegate_ || !delegate_->respondsToSelector("applicationOpenUntitledFile:")) return;
  if (!askDelegate("applicationShouldOpenUntitledFile:", {selfValue()}, Value(true)).boolValue()) return;
  askDelegate("applicationOpenUntitledFile:", {selfValue()}, Value(false));
}

void Application::finishLaunching() {
  if (launched_) return;
  launched_ = true;
  tellDelegate("applicationWillFinishLaunching:", kApplicationWillFinishLaunchingNotification);
  std::vector<std::string> files = std::move(launchFiles_);
  launchFiles_.clear();
  if (!files.empty()) {
    // They come as the desktop sends them: one open-documents event, the
    // current event while each is opened.
    Ref<AppleEvent> event = AppleEvent::openDocuments(files, std::nullopt);
    AppleEventManager::Scope current(AppleEventManager::shared(), *event);
    for (const auto& path : files) openFile(path);
  } else {
    openUntitledFileIfWanted();
  }
  tellDelegate("applicationDidFinishLaunching:", kApplicationDidFinishLaunchingNotification);
  // An application that has launched comes to the front.
  activateIgnoringOtherApps(true);
}

int Application::run() {
  Ref<Application> keep(this);
  if (terminated_) return exitStatus_;
  finishLaunching();
  running_ = true;
  stopped_ = false;
  RunLoop& loop = RunLoop::main();
  while (!terminated_ && !stopped_) loop.runMode(kDefaultMode, kDistantFuture);
  running_ = false;
  return exitStatus_;
}

void Application::stop(Object*) {
  stopped_ = true;
  mainLoop_.wake();
}

void Application::terminate(Object*) {
  if (terminated_ || awaitingReply_) return;
  Ref<Application> keep(this);
  Value answer = askDelegate("applicationShouldTerminate:", {selfValue()}, Value(static_cast<int>(TerminateReply::Now)));
  switch (static_cast<TerminateReply>(answer.intValue())) {
    case TerminateReply::Cancel:
      return;
    case TerminateReply::Later: {
      awaitingReply_ = true;
      replyYes_ = false;
      // Only what runs in the modal-panel mode (panels, performs, posted
      // events) is served until the answer comes.
      RunLoop& loop = RunLoop::main();
      while (awaitingReply_) loop.runMode(kModalPanelMode, kDistantFuture);
      if (replyYes_) finishTermination();
      return;
    }
    case TerminateReply::Now:
    default:
      finishTermination();
      return;
  }
}

void Application::replyToApplicationShouldTerminate(bool shouldTerminate) {
  if (!awaitingReply_) return;
  replyYes_ = shouldTerminate;
  awaitingReply_ = false;
  mainLoop_.wake();
}

void Application::finishTermination() {
  tellDelegate("applicationWillTerminate:", kApplicationWillTerminateNotification);
  // What changed since the last write, the delegate's last words included.
  UserDefaults::synchronizeStandardUserDefaults();
  terminated_ = true;
  mainLoop_.wake();
}

bool Application::openFile(const std::string& path) {
  return askDelegate("application:openFile:", {selfValue(), Value(path)}, Value(false)).boolValue();
}

bool Application::reopen() {
  bool hasVisible = !orderedWindows().empty();
  bool goOn =
      askDelegate("applicationShouldHandleReopen:hasVisibleWindows:", {selfValue(), Value(hasVisible)}, Value(true))
          .boolValue();
  if (goOn && !hasVisible) openUntitledFileIfWanted();
  return goOn;
}

void Application::changeScreenParameters() {
  tellDelegate("applicationDidChangeScreenParameters:", kApplicationDidChangeScreenParametersNotification);
}

// --------------------------------------------------- activation and hiding

void Application::activateIgnoringOtherApps(bool) {
  if (hidden_) unhideWithoutActivation();
  if (active_) return;
  tellDelegate("applicationWillBecomeActive:", kApplicationWillBecomeActiveNotification);
  active_ = true;
  resigned_ = false;
  tellDelegate("applicationDidBecomeActive:", kApplicationDidBecomeActiveNotification);
  // The key window the application kept while it was away (or the one it
  // was given meanwhile) becomes key again, and says so, as the
  // platform's does.
  if (keyWindow_) {
    Ref<Window> keep(keyWindow_);
    keyWindow_->postWindowNotification(kWindowDidBecomeKeyNotification, "windowDidBecomeKey:");
  }
}

void Application::deactivate() {
  if (!active_) return;
  tellDelegate("applicationWillResignActive:", kApplicationWillResignActiveNotification);
  active_ = false;
  resigned_ = true;
  if (keyWindow_) {
    Ref<Window> keep(keyWindow_);
    keyWindow_->postWindowNotification(kWindowDidResignKeyNotification, "windowDidResignKey:");
  }
  tellDelegate("applicationDidResignActive:", kApplicationDidResignActiveNotification);
}

void Application::hide(Object*) {
  if (hidden_) return;
  Ref<Application> keep(this);
  tellDelegate("applicationWillHide:", kApplicationWillHideNotification);
  std::vector<Window*> front = orderedWindows();
  hiddenWindows_.assign(front.rbegin(), front.rend());
  // Hidden windows keep their key and main status for when they return.
  for (Window* w : hiddenWindows_) vmac::OrderWindow(w->windowNumber(), vmac::Order::Out, 0);
  hidden_ = true;
  deactivate();
  tellDelegate("applicationDidHide:", kApplicationDidHideNotification);
}

void Application::unhideWithoutActivation() {
  if (!hidden_) return;
  Ref<Application> keep(this);
  tellDelegate("applicationWillUnhide:", kApplicationWillUnhideNotification);
  std::vector<Window*> back = std::move(hiddenWindows_);
  hiddenWindows_.clear();
  for (Window* w : back) vmac::OrderWindow(w->windowNumber(), vmac::Order::Above, 0);
  hidden_ = false;
  tellDelegate("applicationDidUnhide:", kApplicationDidUnhideNotification);
}

void Application::unhide(Object*) {
  unhideWithoutActivation();
  activateIgnoringOtherApps(true);
}

void Application::arrangeInFront(Object*) {
  std::vector<Window*> front = orderedWindows();
  for (auto it = front.rbegin(); it != front.rend(); ++it) vmac::OrderWindow((*it)->windowNumber(), vmac::Order::Above, 0);
}

// ------------------------------------------------------------------ events

void Application::noteEvent(const Event& event) {
  currentEvent_ = event;
  hasCurrentEvent_ = true;
  if (event.isKey() || event.type == EventType::FlagsChanged) modifierFlags_ = event.modifierFlags;
  if (event.isMouse()) {
    Window* w = event.windowNumber ? windowWithWindowNumber(event.windowNumber) : nullptr;
    mouseLocation_ = w ? w->convertPointToScreen(event.location) : event.location;
  }
}

void Application::setCurrentEvent(const Event& event) { noteEvent(event); }

void Application::dispatchEvent(const Event& event) {
  Ref<Application> keep(this);
  noteEvent(event);
  sendEvent(event);
}

bool Application::takesEventsNow(const Window* window) const {
  const Window* modal = modalWindow();
  if (!modal || window == modal) return true;
  auto* panel = dynamic_cast<const Panel*>(window);
  return panel && panel->worksWhenModal();
}

void Application::sendEvent(const Event& event) {
  Ref<Application> keep(this);
  switch (event.type) {
    case EventType::KeyDown:
      if (mainMenu_ && Ref<Menu>(mainMenu_)->performKeyEquivalent(event)) return;
      [[fallthrough]];
    case EventType::KeyUp:
    case EventType::FlagsChanged:
      if (keyWindow_ && takesEventsNow(keyWindow_)) keyWindow_->sendEvent(event);
      return;
    default:
      break;
  }
  if (!event.isMouse()) return;
  Window* w = event.windowNumber ? windowWithWindowNumber(event.windowNumber) : windowAtPoint(event.location);
  if (!w || w->ignoresMouseEvents()) return;
  if (!takesEventsNow(w)) {
    // While a modal window runs, a click elsewhere only beeps.
    if (event.type == EventType::LeftMouseDown) beep();
    return;
  }
  if (event.windowNumber) {
    w->sendEvent(event);
  } else {
    Event local = event;
    local.windowNumber = w->windowNumber();
    local.location = w->convertPointFromScreen(event.location);
    w->sendEvent(local);
  }
}

void Application::postEvent(const Event& event, bool atStart) {
  {
    std::lock_guard lock(queueLock_);
    if (atStart) queue_.push_front(event);
    else queue_.push_back(event);
  }
  mainLoop_.signal(eventSource_);
}

bool Application::nextEvent(Event* event) {
  std::lock_guard lock(queueLock_);
  if (queue_.empty()) return false;
  *event = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

std::size_t Application::pendingEventCount() const {
  std::lock_guard lock(queueLock_);
  return queue_.size();
}

void Application::discardEvents() {
  std::lock_guard lock(queueLock_);
  queue_.clear();
}

void Application::drainPostedEvents() {
  Event event;
  while (nextEvent(&event)) dispatchEvent(event);
}

// ------------------------------------------------------ actions and menus

MenuLoadResult Application::installMainMenu(const Bundle& bundle) {
  MenuLoadResult loaded = loadMainMenu(bundle);
  if (!loaded.ok()) return loaded;
  mainMenu_ = loaded.menu;
  windowsMenu_ = loaded.outlet<Menu>("windowMenu");
  return loaded;
}

Object* Application::targetForAction(Selector action, Object* target) {
  if (action.empty()) return nullptr;
  if (target) return target->respondsToSelector(action) ? target : nullptr;
  std::vector<Object*> chain{firstResponder_};
  auto addWindow = [&chain](Window* w) {
    if (!w) return;
    chain.push_back(w);
    chain.push_back(w->delegate());
    chain.push_back(w->windowController());
  };
  addWindow(keyWindow_);
  if (mainWindow_ != keyWindow_) addWindow(mainWindow_);
  chain.push_back(this);
  chain.push_back(delegate_);
  for (Object* o : chain)
    if (o && o->respondsToSelector(action)) return o;
  return nullptr;
}

bool Application::sendAction(Selector action, Object* target, Object* sender) {
  Object* receiver = targetForAction(action, target);
  if (!receiver || action.argumentCount() > 1) return false;
  Ref<Object> keepReceiver(receiver);
  Ref<Object> keepSender(sender);
  if (action.argumentCount() == 0) receiver->perform(action);
  else receiver->perform(action, {objectValue(sender)});
  return true;
}

bool Application::validateItem(MenuItem& item) {
  Object* receiver = targetForAction(item.action(), item.target());
  if (!receiver) return false;
  Ref<Object> keep(receiver);
  Value itemValue = objectValue(&item);
  if (receiver->respondsToSelector("validateMenuItem:"))
    return receiver->perform("validateMenuItem:", {itemValue}).boolValue();
  if (receiver->respondsToSelector("validateUserInterfaceItem:"))
    return receiver->perform("validateUserInterfaceItem:", {itemValue}).boolValue();
  return true;
}

// ----------------------------------------------------------------- windows

void Application::addWindow(Window* window) { windows_.push_back(window); }

void Application::removeWindow(Window* window) {
  // The window is being destroyed: forget it without telling anyone.
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
  hiddenWindows_.erase(std::remove(hiddenWindows_.begin(), hiddenWindows_.end(), window), hiddenWindows_.end());
  std::replace(modalWindows_.begin(), modalWindows_.end(), window, static_cast<Window*>(nullptr));
  if (firstResponder_ == window) firstResponder_ = nullptr;
  bool hadStatus = keyWindow_ == window || mainWindow_ == window;
  if (keyWindow_ == window) keyWindow_ = nullptr;
  if (mainWindow_ == window) mainWindow_ = nullptr;
  // The others may be told; the window itself is already off the list.
  if (hadStatus) pickNewKeyAndMain();
}

std::vector<Window*> Application::orderedWindows() const {
  std::vector<Window*> out;
  std::vector<vmac::WindowNumber> stack = vmac::WindowsBackToFront();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it)
    if (Window* w = windowWithWindowNumber(*it)) out.push_back(w);
  return out;
}

Window* Application::windowWithWindowNumber(std::int32_t number) const {
  if (number == 0) return nullptr;
  for (Window* w : windows_)
    if (w->windowNumber() == number) return w;
  return nullptr;
}

Window* Application::windowAtPoint(Point screenPoint) const {
  for (Window* w : orderedWindows())
    if (!w->ignoresMouseEvents() && w->frame().contains(screenPoint)) return w;
  return nullptr;
}

void Application::windowBecameKey(Window* window) {
  if (keyWindow_ == window) return;
  Ref<Window> keep(window);
  Window* old = keyWindow_;
  keyWindow_ = window;
  // Away, the application's windows resigned already; the new one is told
  // when the application comes back.
  if (resigned_) return;
  if (old) old->postWindowNotification(kWindowDidResignKeyNotification, "windowDidResignKey:");
  window->postWindowNotification(kWindowDidBecomeKeyNotification, "windowDidBecomeKey:");
}

void Application::windowBecameMain(Window* window) {
  if (mainWindow_ == window) return;
  Ref<Window> keep(window);
  Window* old = mainWindow_;
  mainWindow_ = window;
  if (old) old->postWindowNotification(kWindowDidResignMainNotification, "windowDidResignMain:");
  window->postWindowNotification(kWindowDidBecomeMainNotification, "windowDidBecomeMain:");
}

void Application::windowResigned(Window* window) {
  bool changed = false;
  if (keyWindow_ == window) {
    keyWindow_ = nullptr;
    window->postWindowNotification(kWindowDidResignKeyNotification, "windowDidResignKey:");
    changed = true;
  }
  if (mainWindow_ == window) {
    mainWindow_ = nullptr;
    window->postWindowNotification(kWindowDidResignMainNotification, "windowDidResignMain:");
    changed = true;
  }
  if (changed) pickNewKeyAndMain();
}

void Application::pickNewKeyAndMain() {
  // The front-most window that can take each status takes it, as the
  // platform passes them on when a window goes.
  for (Window* w : orderedWindows()) {
    if (!mainWindow_ && w->canBecomeMainWindow()) windowBecameMain(w);
    if (!keyWindow_ && w->canBecomeKeyWindow()) windowBecameKey(w);
    if (keyWindow_ && mainWindow_) break;
  }
}

// ------------------------------------------------------------------ modal

int Application::runModalForWindow(Window* window) {
  if (!window) return modal_response::kAbort;
  Ref<Application> keep(this);
  Ref<Window> keepWindow(window);
  modalWindows_.push_back(window);
  modalCodes_.push_back(modal_response::kStop);
  modalStopped_.push_back(false);
  window->makeKeyAndOrderFront(this);
  RunLoop& loop = RunLoop::main();
  while (!modalStopped_.back()) loop.runMode(kModalPanelMode, kDistantFuture);
  int code = modalCodes_.back();
  modalWindows_.pop_back();
  modalCodes_.pop_back();
  modalStopped_.pop_back();
  return code;
}

void Application::stopModalWithCode(int code) {
  if (modalStopped_.empty()) return;
  modalCodes_.back() = code;
  modalStopped_.back() = true;
  mainLoop_.wake();
}

void Application::orderFrontStandardAboutPanelWithOptions(Dictionary options) {
  ++aboutPanels_;
  aboutOptions_ = std::move(options);
}

}  // namespace platform
