#include "application/hw_server_oem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "application/file_additions.h"
#include "application/hw_application.h"
#include "application/hw_log.h"
#include "application/python_host.h"
#include "application/string_additions.h"
#include "platform/appkit/application.h"
#include "platform/appkit/image.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/nib.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/filemanager.h"
#include "platform/foundation/format.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification.h"
#include "platform/foundation/process.h"
#include "platform/foundation/runloop.h"

namespace hw {

using platform::Object;
using platform::Ref;
using platform::Value;

namespace {

constexpr double kIndicatorSize = 64;
constexpr double kDockScale = 4;
constexpr int kSpokes = 12;

// The splash windows the builds show: the product's name on a plain panel.
void BuildSplash(platform::NibLoad& load, const char* text) {
  auto window = platform::makeRef<platform::Window>(platform::Rect{0, 0, 420, 220}, 0);
  window->setTitle(kProductDisplayName);
  auto label = platform::TextField::label(platform::format(Localized(text), kProductDisplayName), {20, 96, 380, 28});
  label->setIdentifier("message");
  window->contentView().addSubview(label);
  load.window = window;
  load.topLevelObjects.push_back(window);
}

}  // namespace

const platform::Class& HWServerOEM::staticClass() {
  static const platform::Class& c =
      platform::ClassBuilder<HWServerOEM>("HWServerOEM", HWServer::staticClass())
          .method("applicationOpenUntitledFile:", &HWServerOEM::applicationOpenUntitledFile)
          .method("setupOEMMenus", &HWServerOEM::setupOEMMenus)
          .method("startWineReaper", &HWServerOEM::startWineReaper)
          .build();
  return c;
}

void HWServerOEM::registerClass() {
  (void)staticClass();
  platform::registerNibClass("HWServerOEM", [] { return Ref<Object>(platform::makeRef<HWServerOEM>()); });
  platform::registerNib("splash", [](platform::NibLoad& load) { BuildSplash(load, "Starting %@\u2026"); });
  platform::registerNib("firstrunsplash",
                        [](platform::NibLoad& load) { BuildSplash(load, "Setting up %@ for its first run\u2026"); });
}

HWServerOEM::HWServerOEM() { runningTasks_.reserve(8); }

HWServerOEM::~HWServerOEM() = default;

// ---- Launch -------------------------------------------------------------------------------------

Ref<HWWindowController> HWServerOEM::showSplash(const std::string& nib) {
  if (!platform::nibExists(nib)) return nullptr;
  auto controller = platform::makeRef<HWWindowController>(nib);
  platform::Window* window = controller->window();
  if (!window) return nullptr;
  window->center();
  window->orderFront();
  return controller;
}

void HWServerOEM::processFirstRun(bool hadEarlierVersion) {
  if (Ref<HWWindowController> splash = showSplash("firstrunsplash")) firstRunSplashController_ = splash;
  HWServer::processFirstRun(hadEarlierVersion);
}

void HWServerOEM::applicationDidFinishLaunching(Object* notification) {
  HWServer::applicationDidFinishLaunching(notification);
  if (!primaryTaskScheduled_) {
    if (auto* note = dynamic_cast<platform::Notification*>(notification))
      applicationOpenUntitledFile(note->object());
    else
      applicationOpenUntitledFile(nullptr);
  }
}

void HWServerOEM::completeLaunch() {
  setupOEMMenus();
  startWineReaper();
  HWServer::completeLaunch();
}

std::string HWServerOEM::primaryCommand() const {
  return platform::format("%@/%@", stringQuotedForBash(PythonHostHearthwayRoot()), kPrimaryCommand);
}

bool HWServerOEM::applicationOpenUntitledFile(Object*) {
  if (primaryTaskScheduled_) return true;
  platform::Dictionary args;
  args.set("icon", Value(platform::ImageObject::create(applicationIcon())));
  performSelectorWhenXStarted("forkExecCommand:withArgs:", this, Value(primaryCommand()), Value(std::move(args)));
  primaryTaskScheduled_ = true;
  return true;
}

bool HWServerOEM::applicationOpenFile(Object* application, const std::string& path) {
  primaryTaskScheduled_ = true;
  return HWServer::applicationOpenFile(application, path);
}

// ---- Tasks ---------------------------------------------------------------------------------------

void HWServerOEM::noteTask(HWTask* task, const std::string&, const platform::Dictionary&) {
  if (task) runningTasks_.push_back(platform::retained(task));
}

void HWServerOEM::observeTaskTermination(platform::Notification* notification) {
  HWServer::observeTaskTermination(notification);
  auto* task = notification ? dynamic_cast<HWTask*>(notification->object()) : nullptr;
  if (!task) return;
  const auto found = std::find_if(runningTasks_.begin(), runningTasks_.end(),
                                  [task](const Ref<HWTask>& running) { return running.get() == task; });
  if (found == runningTasks_.end()) return;
  // The task may go with its entry: the notification still names it.
  const Ref<HWTask> keep = *found;
  runningTasks_.erase(found);
  platform::log("Tasks in progress: %d\n", static_cast<int>(tasksInProgressCount()));
  if (runningTasks_.empty()) {
    HWLog("The primary OEM task just exited.  Time to close down.\n");
    terminateApplication();
  }
}

void HWServerOEM::terminateApplication() {
  if (!platform::Application::hasShared()) return;
  // Asked from the run loop, not from inside the task's notification.
  platform::RunLoop::main().perform([] { platform::App().terminate(nullptr); });
}

// ---- Launch feedback -----------------------------------------------------------------------------

void HWServerOEM::drawLaunchFeedback(LaunchFeedbackInfo*, int, const Value&, platform::Image& image) {
  if (!dockIndicator_) {
    dockIndicator_ = platform::makeRef<platform::ProgressIndicator>(
        platform::Rect{0, 0, kIndicatorSize, kIndicatorSize}, platform::ProgressIndicator::Style::Spinning);
    dockIndicator_->setIndeterminate(true);
    dockIndicator_->startAnimation();
    if (!firstRunSplashController_)
      if (Ref<HWWindowController> splash = showSplash("splash")) splashController_ = splash;
  }
  drawSpinningWheel(image, dockIndicator_->animationStep());
  dockIndicator_->animate();
}

void HWServerOEM::finishedLaunches() {
  dockIndicator_ = nullptr;
  if (splashController_) splashController_->close();
  if (firstRunSplashController_) firstRunSplashController_->close();
  splashController_ = nullptr;
  firstRunSplashController_ = nullptr;
}

void HWServerOEM::drawSpinningWheel(platform::Image& image, std::uint64_t step) {
  if (image.width <= 0 || image.height <= 0) return;
  // The indicator's square, scaled by 4, covers the Dock image: so many
  // pixels per point.
  const double pixels = std::min(image.width, image.height) / (kIndicatorSize * kDockScale) * kDockScale;
  const double centre = kIndicatorSize / 2 * pixels;
  const double outer = kIndicatorSize * 0.42 * pixels, inner = kIndicatorSize * 0.2 * pixels;
  const double halfWidth = kIndicatorSize * 0.045 * pixels;
  const int lead = static_cast<int>(step % kSpokes);
  for (int spoke = 0; spoke < kSpokes; spoke++) {
    // The leading spoke darkest, those behind it fading.
    const int behind = (lead - spoke + kSpokes) % kSpokes;
    const double alpha = 1.0 - 0.07 * behind;
    const double angle = 2 * M_PI * spoke / kSpokes;
    const double dx = std::sin(angle), dy = -std::cos(angle);
    for (int y = 0; y < image.height; y++)
      for (int x = 0; x < image.width; x++) {
        const double px = x + 0.5 - centre, py = y + 0.5 - centre;
        const double along = px * dx + py * dy;
        const double across = std::fabs(px * dy - py * dx);
        if (along < inner || along > outer || across > halfWidth) continue;
        std::uint32_t& pixel = image.argb[static_cast<std::size_t>(y) * image.width + x];
        const auto blend = [&](int shift, double source) {
          const double d = (pixel >> shift) & 0xff;
          return static_cast<std::uint32_t>(std::lround(source * alpha + d * (1 - alpha))) << shift;
        };
        const double a = (pixel >> 24) & 0xff;
        const auto outA = static_cast<std::uint32_t>(std::lround(255 * alpha + a * (1 - alpha)));
        pixel = outA << 24 | blend(16, 0x40) | blend(8, 0x40) | blend(0, 0x40);
      }
  }
}

// ---- Bottles, menus and the reaper -----------------------------------------------------------------

std::string HWServerOEM::builtinBottlesLinkPath() { return getAppSupportDir() + "/" + kBuiltinBottlesLink; }

std::string HWServerOEM::managedBottlePath() const {
  const std::string base = HWServer::managedBottlePath();
  const std::string link = builtinBottlesLinkPath();
  const std::string target = PythonHostHearthwayRoot() + "/support";
  struct stat st {};
  const bool present = ::lstat(link.c_str(), &st) == 0;
  if (present && !S_ISLNK(st.st_mode)) return base;
  // A stale link goes; it is never followed.
  if (present && ::unlink(link.c_str()) != 0) return base;
  if (!createDirectoryAtPath(platform::FileManager::defaultManager(), getAppSupportDir(), {}, true)) return base;
  if (::symlink(target.c_str(), link.c_str()) != 0) {
    platform::log("Could not link the built-in bottles at %@: %s", link, std::strerror(errno));
    return base;
  }
  return base.empty() ? link : link + ":" + base;
}

void HWServerOEM::applicationWillTerminate(Object* notification) {
  const std::string link = builtinBottlesLinkPath();
  struct stat st {};
  if (::lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(link.c_str());
  if (reaperTask_) reaperTask_->terminate();
  HWServer::applicationWillTerminate(notification);
}

std::string HWServerOEM::makeBottleTaggedName(const std::string& name, const std::optional<std::string>&) const {
  return name;
}

std::string HWServerOEM::fillMenuTitle(const std::string& title, const std::string& bundleName) {
  std::string out;
  out.reserve(title.size());
  for (std::size_t i = 0; i < title.size(); i++) {
    if (title[i] == '%' && i + 1 < title.size() && title[i + 1] == '@') {
      out += bundleName;
      i++;
    } else if (title[i] == '%' && i + 1 < title.size() && title[i + 1] == '%') {
      out += '%';
      i++;
    } else {
      out += title[i];
    }
  }
  return out;
}

void HWServerOEM::setupOEMMenus() {
  platform::Menu* menu = platform::Application::hasShared() ? platform::App().mainMenu() : nullptr;
  if (!menu) return;
  const std::string bundleName = platform::Bundle::main()->objectForInfoDictionaryKey("CFBundleName").stringValue();
  for (const Ref<platform::MenuItem>& top : menu->itemArray())
    if (platform::Menu* submenu = top->submenu())
      for (const Ref<platform::MenuItem>& item : submenu->itemArray())
        item->setTitle(fillMenuTitle(item->title(), bundleName));
}

std::string HWServerOEM::wineReaperPath() const { return platform::Bundle::main()->pathForResource("winereaper", ""); }

void HWServerOEM::startWineReaper() {
  reaperPipe_ = platform::Pipe::create();
  const std::string reaper = wineReaperPath();
  if (reaper.empty()) {
    platform::log("Unable to find winereaper; stuck Wine processes may not get cleaned up.");
    return;
  }
  if (!reaperPipe_) return;
  platform::Dictionary environment = platform::process::environment();
  environment.set("REAPER_WINEPATH", Value(PythonHostHearthwayRoot() + "/bin/wine"));
  environment.set("REAPER_BOTTLE", Value("default"));
  Ref<platform::Task> task = platform::Task::create();
  task->setLaunchPath(reaper);
  task->setStandardInput(reaperPipe_);
  task->setEnvironment(std::move(environment));
  try {
    task->launch();
  } catch (const platform::PlatformException& e) {
    platform::log("Could not start winereaper: %@", e.reason());
    return;
  }
  reaperTask_ = task;
}

}  // namespace hw
