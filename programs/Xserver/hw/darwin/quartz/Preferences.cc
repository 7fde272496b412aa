// The X server's settings in the standard user defaults, and their reading
// into the server's globals.
#include "programs/Xserver/hw/darwin/quartz/Preferences.h"

#include <cstdio>
#include <utility>

#include "dix/extension.h"
#include "os/os.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/defaults.h"
#include "programs/Xserver/hw/darwin/darwin.h"
#include "programs/Xserver/hw/darwin/darwinargs.h"
#include "programs/Xserver/hw/darwin/quartz/quartz.h"
#include "programs/Xserver/hw/darwin/quartz/quartzAudio.h"

namespace {

using platform::UserDefaults;
using platform::Value;

// Booleans are registered as the words "YES" and "NO", as a settings file
// written by hand would hold them; the boolean accessor reads either form.
platform::Dictionary ServerDefaults() {
  const auto localized = [](const char* text) { return Value(platform::Bundle::main()->localizedString(text)); };
  return {
      {"Display", Value(0)},
      {"FakeButtons", Value("YES")},
      {"Button2Mask", Value(0x100000)},  // command
      {"Button3Mask", Value(0x80000)},   // option
      {"KeymappingFile", localized("USA.keymapping")},
      {"UseKeymappingFile", Value("YES")},
      {"SwitchString", localized("Cmd-Opt-a")},
      {"UseRootlessMode", Value("YES")},
      {"UseAGLforGLX", Value("YES")},
      {"ShowModePickWindow", Value("YES")},
      {"ShowStartupHelp", Value("YES")},
      {"SwitchKeyCode", Value(0)},
      {"SwitchModifiers", Value(0x180000)},  // command and option
      {"UseSystemBeep", Value("NO")},
      {X11EnableKeyEquivalentsKey, Value("YES")},
      {"DockSwitch", Value("YES")},
      {"AllowMouseAccelChange", Value("NO")},
      {"UseQDCursor", Value(1)},
      {"Xinerama", Value("YES")},
      {"AddToPath", Value("YES")},
      {"AddToPathString", Value("/usr/X11R6/bin")},
      {"UseDefaultShell", Value("YES")},
      {"Shell", Value("/bin/tcsh")},
      {"Depth", Value(0)},
      {"DisplayModeBundles", Value(platform::Array{})},
  };
}

// The standard user defaults with the server's table registered: the first
// caller on any thread registers it, the others wait for that. Registered
// once only, so that a table registered later keeps its values.
UserDefaults& Defaults() {
  static UserDefaults& defaults = []() -> UserDefaults& {
    UserDefaults& standard = UserDefaults::standardUserDefaults();
    standard.registerDefaults(ServerDefaults());
    return standard;
  }();
  return defaults;
}

bool GetBool(std::string_view key) { return Defaults().boolForKey(key); }
int GetInt(std::string_view key) { return static_cast<int>(Defaults().integerForKey(key)); }
std::optional<std::string> GetString(std::string_view key) { return Defaults().stringForKey(key); }
void SetBool(std::string_view key, bool flag) { Defaults().setBool(key, flag); }
void SetInt(std::string_view key, int value) { Defaults().setInteger(key, value); }
void SetString(std::string_view key, std::string_view text) { Defaults().setObject(key, Value(text)); }

// The display name QuartzReadPreferences made last. The next run frees it
// once `display` names the new one, so repeated runs of the server leave
// nothing behind.
char* ownDisplayName = nullptr;
// Room for seven digits (or a sign and six) and the terminating zero.
constexpr long kDisplayNameSize = 8;

void ReadDisplayName() {
  auto* name = static_cast<char*>(Xalloc(kDisplayNameSize));
  if (!name) FatalError("malloc failed in QuartzReadPreferences()!\n");
  // A longer number is cut to what fits.
  if (std::snprintf(name, kDisplayNameSize, "%i", Preferences::display()) >= kDisplayNameSize)
    name[kDisplayNameSize - 1] = '\0';
  display = name;
  Xfree(std::exchange(ownDisplayName, name));
}

}  // namespace

void Preferences::initialize() { Defaults(); }

int Preferences::display() { return GetInt("Display"); }
void Preferences::setDisplay(int number) { SetInt("Display", number); }

bool Preferences::fakeButtons() { return GetBool("FakeButtons"); }
void Preferences::setFakeButtons(bool flag) {
  SetBool("FakeButtons", flag);
  darwinFakeButtons = flag;
}

int Preferences::button2Mask() { return GetInt("Button2Mask"); }
void Preferences::setButton2Mask(int mask) {
  SetInt("Button2Mask", mask);
  darwinFakeMouse2Mask = static_cast<uint32_t>(mask);
}

int Preferences::button3Mask() { return GetInt("Button3Mask"); }
void Preferences::setButton3Mask(int mask) {
  SetInt("Button3Mask", mask);
  darwinFakeMouse3Mask = static_cast<uint32_t>(mask);
}

std::optional<std::string> Preferences::keymapFile() { return GetString("KeymappingFile"); }
void Preferences::setKeymapFile(std::string_view path) { SetString("KeymappingFile", path); }

bool Preferences::useKeymapFile() { return GetBool("UseKeymappingFile"); }
void Preferences::setUseKeymapFile(bool flag) { SetBool("UseKeymappingFile", flag); }

std::optional<std::string> Preferences::switchString() { return GetString("SwitchString"); }
void Preferences::setSwitchString(std::string_view title) { SetString("SwitchString", title); }

int Preferences::keyCode() { return GetInt("SwitchKeyCode"); }
void Preferences::setKeyCode(int code) { SetInt("SwitchKeyCode", code); }

int Preferences::modifiers() { return GetInt("SwitchModifiers"); }
void Preferences::setModifiers(int flags) { SetInt("SwitchModifiers", flags); }

bool Preferences::rootless() { return GetBool("UseRootlessMode"); }
void Preferences::setRootless(bool flag) { SetBool("UseRootlessMode", flag); }

bool Preferences::useAGL() { return GetBool("UseAGLforGLX"); }
void Preferences::setUseAGL(bool flag) { SetBool("UseAGLforGLX", flag); }

bool Preferences::modeWindow() { return GetBool("ShowModePickWindow"); }
void Preferences::setModeWindow(bool flag) { SetBool("ShowModePickWindow", flag); }

bool Preferences::startupHelp() { return GetBool("ShowStartupHelp"); }
void Preferences::setStartupHelp(bool flag) { SetBool("ShowStartupHelp", flag); }

bool Preferences::systemBeep() { return GetBool("UseSystemBeep"); }
void Preferences::setSystemBeep(bool flag) {
  SetBool("UseSystemBeep", flag);
  quartzUseSysBeep = flag;
}

bool Preferences::enableKeyEquivalents() { return GetBool(X11EnableKeyEquivalentsKey); }
void Preferences::setEnableKeyEquivalents(bool flag) {
  SetBool(X11EnableKeyEquivalentsKey, flag);
  quartzEnableKeyEquivalents = flag;
}

bool Preferences::dockSwitch() { return GetBool("DockSwitch"); }
void Preferences::setDockSwitch(bool flag) { SetBool("DockSwitch", flag); }

bool Preferences::mouseAccelChange() { return GetBool("AllowMouseAccelChange"); }
void Preferences::setMouseAccelChange(bool flag) {
  SetBool("AllowMouseAccelChange", flag);
  darwinMouseAccelChange = flag;
}

int Preferences::useQDCursor() { return GetInt("UseQDCursor"); }
void Preferences::setUseQDCursor(int choice) { SetInt("UseQDCursor", choice); }

bool Preferences::xinerama() { return GetBool("Xinerama"); }
void Preferences::setXinerama(bool flag) { SetBool("Xinerama", flag); }

bool Preferences::addToPath() { return GetBool("AddToPath"); }
void Preferences::setAddToPath(bool flag) { SetBool("AddToPath", flag); }

std::optional<std::string> Preferences::addToPathString() { return GetString("AddToPathString"); }
void Preferences::setAddToPathString(std::string_view folders) { SetString("AddToPathString", folders); }

bool Preferences::useDefaultShell() { return GetBool("UseDefaultShell"); }
void Preferences::setUseDefaultShell(bool flag) { SetBool("UseDefaultShell", flag); }

std::optional<std::string> Preferences::shellString() { return GetString("Shell"); }
void Preferences::setShellString(std::string_view shell) { SetString("Shell", shell); }

int Preferences::depth() { return GetInt("Depth"); }
void Preferences::setDepth(int index) { SetInt("Depth", index); }

platform::Value Preferences::displayModeBundles() { return Defaults().objectForKey("DisplayModeBundles"); }
void Preferences::setDisplayModeBundles(platform::Array bundles) {
  Defaults().setObject("DisplayModeBundles", Value(std::move(bundles)));
}

bool Preferences::saveToDisk() { return Defaults().synchronize(); }

void QuartzReadPreferences() {
  darwinFakeButtons = Preferences::fakeButtons();
  darwinFakeMouse2Mask = static_cast<uint32_t>(Preferences::button2Mask());
  darwinFakeMouse3Mask = static_cast<uint32_t>(Preferences::button3Mask());
  darwinMouseAccelChange = Preferences::mouseAccelChange();
  quartzUseSysBeep = Preferences::systemBeep();
  quartzEnableKeyEquivalents = Preferences::enableKeyEquivalents();

  // Rootless, the one X screen over all displays answers XINERAMA itself;
  // full screen, the X screens are real ones and the real extension joins
  // them. A mode not yet chosen counts as rootless.
  const bool xinerama = Preferences::xinerama();
  if (quartzRootless != 0) {
    noPanoramiXExtension = true;
    noPseudoramiXExtension = !xinerama;
    quartzUseAGL = Preferences::useAGL();
  } else {
    noPanoramiXExtension = !xinerama;
    noPseudoramiXExtension = 1;
    quartzUseAGL = 0;
  }

  ReadDisplayName();
  // 0 asks for the display's own depth (-1); the others are menu indexes.
  darwinDesiredDepth = Preferences::depth() - 1;
}
