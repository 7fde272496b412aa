// The X server's settings in the standard user defaults, and their reading
// into the server's globals.
#include "programs/Xserver/hw/darwin/quartz/Preferences.h"

#include <array>
#include <cstdio>
#include <mutex>
#include <utility>

#include "dix/extension.h"
#include "os/os.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/nib.h"
#include "platform/appkit/panel.h"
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

// ---- the preferences panel's controller ---------------------------------

namespace {

using platform::Button;
using platform::CellState;
using platform::Matrix;
using platform::Object;
using platform::PopUpButton;
using platform::Rect;
using platform::Ref;
using platform::TextField;

// The rows of a modifier matrix, top to bottom.
constexpr std::array<int, 5> kMatrixRowMasks = {0x20000, 0x40000, 0x100000, 0x80000, 0x800000};

// The switch key's prefixes, in the order they are written.
constexpr std::array<std::pair<std::uint32_t, const char*>, 6> kSwitchKeyPrefixes = {{
    {0x100000, "Cmd-"},
    {0x40000, "Ctrl-"},
    {0x80000, "Opt-"},
    {0x200000, "Num-"},
    {0x400000, "Help-"},
    {0x800000, "Fn-"},
}};

std::string Localized(const char* text) { return platform::Bundle::main()->localizedString(text); }

void SetOn(Button* button, bool on) {
  if (button) button->setState(on ? CellState::On : CellState::Off);
}
bool IsOn(const Button* button) { return button && button->isOn(); }
bool CellIsOn(const Matrix* matrix, int row, int column) {
  return matrix && IsOn(matrix->cellAtRow(row, column));
}
void SelectCell(Matrix* matrix, int row, int column) {
  if (matrix) matrix->selectCellAtRow(row, column);
}
std::string TextOf(const TextField* field) { return field ? field->stringValue() : std::string(); }

// Controls are laid out top-down in a panel of this size; the model only
// needs them to exist, be found by identifier and be wired.
constexpr double kPanelWidth = 480, kPanelHeight = 420;

class PanelBuilder {
 public:
  explicit PanelBuilder(Preferences& owner) : owner_(owner) {}

  void build(platform::NibLoad& load) {
    auto& o = owner_.outlets();
    o.window = platform::makeRef<platform::Panel>(Rect{0, 0, kPanelWidth, kPanelHeight},
                                                  platform::window_style::kTitled | platform::window_style::kClosable);
    o.window->setTitle(Localized("Server Preferences"));
    o.window->setFloatingPanel(false);
    o.window->setDelegate(&owner_);
    o.window->setReleasedWhenClosed(false);

    o.displayField = add<TextField>("displayField", std::string());
    o.dockSwitchButton = check("dockSwitchButton", "Switch to full screen from the Dock");
    o.fakeButton = check("fakeButton", "Buttons 2 and 3 by modifier clicks");
    o.button2ModifiersMatrix = modifierMatrix("button2ModifiersMatrix");
    o.button3ModifiersMatrix = modifierMatrix("button3ModifiersMatrix");
    o.switchKeyButton = add<Button>("switchKeyButton", std::string(), platform::ButtonType::MomentaryPush);
    wire(o.switchKeyButton, "setKey:");
    o.keymapFileField = add<TextField>("keymapFileField", std::string());
    wire(add<Button>("pickFileButton", Localized("Choose…"), platform::ButtonType::MomentaryPush), "pickFile:");
    o.modeMatrix = add<Matrix>("modeMatrix", 1, 2, platform::ButtonType::Radio, Matrix::Mode::Radio);
    o.modeMatrix->cellAtRow(0, 0)->setTitle(Localized("Full screen"));
    o.modeMatrix->cellAtRow(0, 1)->setTitle(Localized("Rootless"));
    o.modeWindowButton = check("modeWindowButton", "Ask for the display mode at start");
    o.startupHelpButton = check("startupHelpButton", "Show help at start");
    o.systemBeepButton = check("systemBeepButton", "Use the system beep");
    o.mouseAccelChangeButton = check("mouseAccelChangeButton", "Let clients change the mouse speed");
    o.useXineramaButton = check("useXineramaButton", "One screen across all displays");
    o.addToPathButton = check("addToPathButton", "Add these folders to the path:");
    o.addToPathField = add<TextField>("addToPathField", std::string());
    o.useDefaultShellMatrix =
        add<Matrix>("useDefaultShellMatrix", 2, 1, platform::ButtonType::Radio, Matrix::Mode::Radio);
    o.useDefaultShellMatrix->cellAtRow(0, 0)->setTitle(Localized("The user's shell"));
    o.useDefaultShellMatrix->cellAtRow(1, 0)->setTitle(Localized("This shell:"));
    o.useOtherShellField = add<TextField>("useOtherShellField", std::string());
    o.depthButton = add<PopUpButton>("depthButton");
    o.depthButton->addItemsWithTitles(
        {Localized("The display's own"), Localized("8 bits"), Localized("15 bits"), Localized("24 bits")});

    Button* ok = add<Button>("okButton", Localized("OK"), platform::ButtonType::MomentaryPush);
    wire(ok, "saveChanges:");
    ok->setKeyEquivalent("\r");
    ok->setKeyEquivalentModifierMask(0);
    o.window->setDefaultButton(ok);
    wire(add<Button>("cancelButton", Localized("Cancel"), platform::ButtonType::MomentaryPush), "close:");

    load.window = o.window;
    load.topLevelObjects.push_back(o.window);
  }

 private:
  // Each control takes the next row of the panel, from the top.
  template <class T, class... A>
  T* add(const char* identifier, A&&... args) {
    auto control = platform::makeRef<T>(nextRow(), std::forward<A>(args)...);
    control->setIdentifier(identifier);
    T* raw = control.get();
    owner_.outlets().window->contentView().addSubview(std::move(control));
    return raw;
  }
  Button* check(const char* identifier, const char* title) {
    return add<Button>(identifier, Localized(title), platform::ButtonType::Switch);
  }
  Matrix* modifierMatrix(const char* identifier) {
    Matrix* m = add<Matrix>(identifier, 5, 1, platform::ButtonType::Switch, Matrix::Mode::List);
    static const char* const titles[] = {"Shift", "Control", "Command", "Option", "Fn"};
    for (int row = 0; row < 5; ++row) m->cellAtRow(row, 0)->setTitle(Localized(titles[row]));
    return m;
  }
  void wire(platform::Control* control, const char* action) {
    control->setTarget(&owner_);
    control->setAction(action);
  }
  Rect nextRow() {
    constexpr double kRow = 14;
    const Rect r{12, kPanelHeight - 12 - kRow * (rows_ + 1), kPanelWidth - 24, kRow};
    ++rows_;
    return r;
  }

  Preferences& owner_;
  int rows_ = 0;
};

}  // namespace

const platform::Class& Preferences::staticClass() {
  using platform::Value;
  static const platform::Class& c = [] () -> const platform::Class& {
    platform::ClassBuilder<Preferences> b("Preferences", Object::staticClass());
    auto senderMethod = [](void (Preferences::*fn)(Object*)) {
      return [fn](Object& self, std::span<const Value> args) {
        (static_cast<Preferences&>(self).*fn)(args.empty() ? nullptr : args[0].asObject());
        return Value();
      };
    };
    b.method("awakeFromNib", &Preferences::awakeFromNib);
    b.method("resetWindow", &Preferences::resetWindow);
    b.method("initSwitchKey", &Preferences::initSwitchKey);
    b.method("setKey:", senderMethod(&Preferences::setKey));
    b.method("saveChanges:", senderMethod(&Preferences::saveChanges));
    b.method("pickFile:", senderMethod(&Preferences::pickFile));
    b.method("close:", senderMethod(&Preferences::close));
    b.method("windowWillClose:", [](Object& self, std::span<const Value> args) {
      static_cast<Preferences&>(self).windowWillClose(args.empty() ? nullptr : args[0].as<platform::Notification>());
      return Value();
    });
    b.method("sendEvent:", [](Object& self, std::span<const Value> args) {
      const platform::Event* event = args.empty() ? nullptr : platform::unboxEvent(args[0]);
      return Value(event && static_cast<Preferences&>(self).sendEvent(*event));
    });
    b.method("getMaskFromMatrix:", [](Object& self, std::span<const Value> args) {
      const Matrix* m = args.empty() ? nullptr : args[0].as<Matrix>();
      return Value(m ? static_cast<Preferences&>(self).getMaskFromMatrix(*m) : 0);
    });
    b.method("resetMatrix:withMask:", [](Object& self, std::span<const Value> args) {
      Matrix* m = args.size() < 2 ? nullptr : args[0].as<Matrix>();
      if (m) static_cast<Preferences&>(self).resetMatrix(*m, args[1].intValue());
      return Value();
    });
    return b.build();
  }();
  return c;
}

void Preferences::registerPanelNib() {
  static std::once_flag once;
  std::call_once(once, [] {
    platform::registerNib("Preferences", [](platform::NibLoad& load) {
      auto* owner = dynamic_cast<Preferences*>(load.owner);
      if (!owner) platform::raise(platform::exception_names::kInvalidArgument, "the Preferences nib needs a Preferences owner");
      PanelBuilder(*owner).build(load);
      owner->awakeFromNib();
    });
    platform::registerNibClass("Preferences", [] { return Ref<Object>(platform::makeRef<Preferences>()); });
  });
}

Ref<Preferences> Preferences::fromNib() {
  registerPanelNib();
  auto controller = platform::makeRef<Preferences>();
  if (!platform::loadNib("Preferences", controller.get())) return nullptr;
  return controller;
}

Preferences::Preferences() { initSwitchKey(); }

void Preferences::awakeFromNib() { resetWindow(); }

void Preferences::initSwitchKey() {
  keyCode_ = keyCode();
  modifiers_ = modifiers();
  switchString_ = switchString().value_or(std::string());
}

void Preferences::resetWindow() {
  Outlets& o = outlets_;
  if (!o.window) return;
  if (o.keymapFileField) o.keymapFileField->setStringValue(keymapFile().value_or(" "));
  if (o.switchKeyButton) o.switchKeyButton->setTitle(switchString().value_or("--"));
  if (o.displayField) o.displayField->setIntegerValue(display());
  SetOn(o.dockSwitchButton, dockSwitch());
  SetOn(o.fakeButton, fakeButtons());
  if (o.button2ModifiersMatrix) resetMatrix(*o.button2ModifiersMatrix, button2Mask());
  if (o.button3ModifiersMatrix) resetMatrix(*o.button3ModifiersMatrix, button3Mask());
  SelectCell(o.modeMatrix, 0, rootless() ? 1 : 0);
  SetOn(o.startupHelpButton, startupHelp());
  SetOn(o.modeWindowButton, modeWindow());
  SetOn(o.systemBeepButton, systemBeep());
  SetOn(o.mouseAccelChangeButton, mouseAccelChange());
  SetOn(o.useXineramaButton, xinerama());
  SetOn(o.addToPathButton, addToPath());
  if (o.addToPathField) o.addToPathField->setStringValue(addToPathString().value_or(std::string()));
  SelectCell(o.useDefaultShellMatrix, useDefaultShell() ? 0 : 1, 0);
  if (o.useOtherShellField) o.useOtherShellField->setStringValue(shellString().value_or(std::string()));
  if (o.depthButton) o.depthButton->selectItemAtIndex(depth());
}

void Preferences::setKey(Object*) {
  if (outlets_.switchKeyButton) outlets_.switchKeyButton->setTitle(Localized("Press key"));
  isGettingKeyCode_ = true;
  switchString_.clear();
}

std::string Preferences::switchKeyTitle(std::uint32_t modifierFlags, std::string_view characters) {
  std::string title;
  for (const auto& [bit, prefix] : kSwitchKeyPrefixes)
    if (modifierFlags & bit) title += prefix;
  title += characters;
  return title;
}

bool Preferences::sendEvent(const platform::Event& event) {
  if (!isGettingKeyCode_) return false;
  if (event.type == platform::EventType::KeyDown) return true;
  if (event.type != platform::EventType::KeyUp) return false;
  switchString_ = switchKeyTitle(event.modifierFlags, event.charactersIgnoringModifiers);
  if (outlets_.switchKeyButton) outlets_.switchKeyButton->setTitle(switchString_);
  keyCode_ = event.keyCode;
  modifiers_ = static_cast<int>(event.modifierFlags);
  isGettingKeyCode_ = false;
  return true;
}

int Preferences::getMaskFromMatrix(const Matrix& matrix) const {
  int mask = 0;
  for (int row = 0; row < static_cast<int>(kMatrixRowMasks.size()); ++row)
    if (CellIsOn(&matrix, row, 0)) mask |= kMatrixRowMasks[static_cast<std::size_t>(row)];
  return mask;
}

void Preferences::resetMatrix(Matrix& matrix, int mask) const {
  for (int row = 0; row < static_cast<int>(kMatrixRowMasks.size()); ++row)
    SetOn(matrix.cellAtRow(row, 0), (mask & kMatrixRowMasks[static_cast<std::size_t>(row)]) != 0);
}

void Preferences::saveChanges(Object*) {
  Outlets& o = outlets_;
  setKeyCode(keyCode_);
  setModifiers(modifiers_);
  setSwitchString(switchString_);
  setKeymapFile(TextOf(o.keymapFileField));
  setUseKeymapFile(true);
  setDisplay(o.displayField ? static_cast<int>(o.displayField->integerValue()) : display());
  setDockSwitch(IsOn(o.dockSwitchButton));
  setFakeButtons(IsOn(o.fakeButton));
  if (o.button2ModifiersMatrix) setButton2Mask(getMaskFromMatrix(*o.button2ModifiersMatrix));
  if (o.button3ModifiersMatrix) setButton3Mask(getMaskFromMatrix(*o.button3ModifiersMatrix));
  setRootless(CellIsOn(o.modeMatrix, 0, 1));
  setModeWindow(IsOn(o.modeWindowButton));
  setStartupHelp(IsOn(o.startupHelpButton));
  setSystemBeep(IsOn(o.systemBeepButton));
  setMouseAccelChange(IsOn(o.mouseAccelChangeButton));
  setXinerama(IsOn(o.useXineramaButton));
  setAddToPath(IsOn(o.addToPathButton));
  setAddToPathString(TextOf(o.addToPathField));
  setUseDefaultShell(CellIsOn(o.useDefaultShellMatrix, 0, 0));
  setShellString(TextOf(o.useOtherShellField));
  if (o.depthButton) setDepth(static_cast<int>(o.depthButton->indexOfSelectedItem()));
  saveToDisk();
  if (o.window) o.window->orderOut();
}

void Preferences::pickFile(Object*) {
  Ref<platform::OpenPanel> panel = platform::OpenPanel::openPanel();
  panel->setCanChooseFiles(true);
  panel->setCanChooseDirectories(false);
  panel->setAllowsMultipleSelection(false);
  if (panel->runModalForDirectory("/System/Library/Keyboards", "", {"keymapping"}) != platform::kPanelOKButton)
    return;
  if (outlets_.keymapFileField && !panel->filename().empty()) outlets_.keymapFileField->setStringValue(panel->filename());
}

void Preferences::close(Object*) {
  if (outlets_.window) outlets_.window->orderOut();
  discardEdits();
}

void Preferences::windowWillClose(platform::Notification*) { discardEdits(); }

void Preferences::discardEdits() {
  resetWindow();
  initSwitchKey();
  // The recording ends with the panel too: a key pressed once the panel is
  // gone belongs to the X clients again.
  isGettingKeyCode_ = false;
}
