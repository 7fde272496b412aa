// The preferences panel: its nib, the panel filled from the settings (and
// the placeholders for unset texts), recording the switch key (a key down
// consumed, the key up naming the key), closing without OK restoring the
// switch key last saved, the modifier matrices, choosing the keymapping
// file, and OK writing every setting.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/file_sandbox.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/application.h"
#include "platform/appkit/nib.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/defaults.h"
#include "platform/foundation/runloop.h"
#include "platform/vmac/desktop.h"
#include "programs/Xserver/hw/darwin/quartz/Preferences.h"

namespace {

using platform::CellState;
using platform::Event;
using platform::Matrix;
using platform::Ref;
using platform::UserDefaults;
using platform::Value;

// The standard user defaults keep the home of their first use: a sandbox
// made before any test runs.
test_support::FileSandbox sandbox;

const std::vector<const char*> kKeys = {
    "Display",         "FakeButtons",      "Button2Mask",         "Button3Mask",          "KeymappingFile",
    "UseKeymappingFile", "SwitchString",   "UseRootlessMode",     "UseAGLforGLX",         "ShowModePickWindow",
    "ShowStartupHelp", "SwitchKeyCode",    "SwitchModifiers",     "UseSystemBeep",        "EnableKeyEquivalents",
    "DockSwitch",      "AllowMouseAccelChange", "UseQDCursor",    "Xinerama",             "AddToPath",
    "AddToPathString", "UseDefaultShell",  "Shell",               "Depth",                "DisplayModeBundles"};

// A panel loaded from the product's nib, with no user settings.
class PreferencesPanel : public testing::Test {
 protected:
  void SetUp() override {
    platform::RunLoop::setMainThread();
    vmac::ResetDesktopForTest();
    platform::Application::resetSharedForTest();
    for (const char* key : kKeys) UserDefaults::standardUserDefaults().removeObjectForKey(key);
    platform::clearModalResponses();
    platform::setNibBundle(platform::Bundle::withPath(HW_SOURCE_DIR "/application/bundle"));
    prefs_ = Preferences::fromNib();
    ASSERT_NE(prefs_, nullptr) << "the product ships the Preferences nib";
    ASSERT_NE(prefs_->window(), nullptr);
    o_ = &prefs_->outlets();
  }
  void TearDown() override {
    prefs_ = nullptr;
    platform::setNibBundle(nullptr);
    platform::clearModalResponses();
    for (const char* key : kKeys) UserDefaults::standardUserDefaults().removeObjectForKey(key);
    platform::Application::resetSharedForTest();
    vmac::ResetDesktopForTest();
  }

  // Records a key: the button, then the key's down and up.
  void record(std::uint16_t code, const std::string& characters, std::uint32_t flags) {
    prefs_->setKey(nullptr);
    EXPECT_TRUE(prefs_->sendEvent(Event::key(platform::EventType::KeyDown, code, characters, flags, false, characters)));
    EXPECT_TRUE(prefs_->sendEvent(Event::key(platform::EventType::KeyUp, code, characters, flags, false, characters)));
  }

  Ref<Preferences> prefs_;
  Preferences::Outlets* o_ = nullptr;
};

TEST_F(PreferencesPanel, EveryOutletIsAControlOfThePanel) {
  const std::vector<std::pair<const char*, const void*>> outlets = {
      {"displayField", o_->displayField},
      {"dockSwitchButton", o_->dockSwitchButton},
      {"fakeButton", o_->fakeButton},
      {"button2ModifiersMatrix", o_->button2ModifiersMatrix},
      {"button3ModifiersMatrix", o_->button3ModifiersMatrix},
      {"switchKeyButton", o_->switchKeyButton},
      {"keymapFileField", o_->keymapFileField},
      {"modeMatrix", o_->modeMatrix},
      {"modeWindowButton", o_->modeWindowButton},
      {"startupHelpButton", o_->startupHelpButton},
      {"systemBeepButton", o_->systemBeepButton},
      {"mouseAccelChangeButton", o_->mouseAccelChangeButton},
      {"useXineramaButton", o_->useXineramaButton},
      {"addToPathButton", o_->addToPathButton},
      {"addToPathField", o_->addToPathField},
      {"useDefaultShellMatrix", o_->useDefaultShellMatrix},
      {"useOtherShellField", o_->useOtherShellField},
      {"depthButton", o_->depthButton},
  };
  for (const auto& [name, outlet] : outlets) {
    ASSERT_NE(outlet, nullptr) << name;
    EXPECT_EQ(static_cast<const void*>(prefs_->window()->viewWithIdentifier(name)), outlet) << name;
  }
  EXPECT_EQ(prefs_->window()->delegate(), prefs_.get());
  EXPECT_EQ(o_->switchKeyButton->target(), prefs_.get());
  EXPECT_EQ(o_->switchKeyButton->action(), platform::Selector("setKey:"));
  EXPECT_TRUE(prefs_->respondsToSelector("sendEvent:"));
  EXPECT_TRUE(prefs_->respondsToSelector("resetMatrix:withMask:"));
}

TEST_F(PreferencesPanel, TheNibNeedsItsFile) {
  platform::setNibBundle(platform::Bundle::withPath(sandbox.path("home")));
  EXPECT_EQ(Preferences::fromNib(), nullptr);
}

TEST_F(PreferencesPanel, ThePanelShowsTheSettings) {
  EXPECT_EQ(o_->keymapFileField->stringValue(), *Preferences::keymapFile());
  EXPECT_EQ(o_->switchKeyButton->title(), *Preferences::switchString());
  EXPECT_EQ(o_->displayField->integerValue(), 0);
  EXPECT_TRUE(o_->fakeButton->isOn());
  EXPECT_TRUE(o_->dockSwitchButton->isOn());
  EXPECT_EQ(prefs_->getMaskFromMatrix(*o_->button2ModifiersMatrix), 0x100000);
  EXPECT_EQ(prefs_->getMaskFromMatrix(*o_->button3ModifiersMatrix), 0x80000);
  EXPECT_TRUE(o_->modeMatrix->cellAtRow(0, 1)->isOn()) << "rootless";
  EXPECT_FALSE(o_->systemBeepButton->isOn());
  EXPECT_FALSE(o_->mouseAccelChangeButton->isOn());
  EXPECT_TRUE(o_->useXineramaButton->isOn());
  EXPECT_EQ(o_->addToPathField->stringValue(), "/usr/X11R6/bin");
  EXPECT_TRUE(o_->useDefaultShellMatrix->cellAtRow(0, 0)->isOn());
  EXPECT_EQ(o_->useOtherShellField->stringValue(), "/bin/tcsh");
  EXPECT_EQ(o_->depthButton->indexOfSelectedItem(), 0);

  // Texts that are not set show placeholders.
  UserDefaults::standardUserDefaults().setObject("KeymappingFile", Value(platform::Array{}));
  UserDefaults::standardUserDefaults().setObject("SwitchString", Value(platform::Array{}));
  Preferences::setUseDefaultShell(false);
  Preferences::setRootless(false);
  Preferences::setDepth(2);
  prefs_->resetWindow();
  EXPECT_EQ(o_->keymapFileField->stringValue(), " ");
  EXPECT_EQ(o_->switchKeyButton->title(), "--");
  EXPECT_TRUE(o_->useDefaultShellMatrix->cellAtRow(1, 0)->isOn());
  EXPECT_FALSE(o_->useDefaultShellMatrix->cellAtRow(0, 0)->isOn());
  EXPECT_TRUE(o_->modeMatrix->cellAtRow(0, 0)->isOn());
  EXPECT_FALSE(o_->modeMatrix->cellAtRow(0, 1)->isOn());
  EXPECT_EQ(o_->depthButton->indexOfSelectedItem(), 2);
}

TEST_F(PreferencesPanel, RecordingConsumesTheKeyDownAndNamesTheKey) {
  const Event down = Event::key(platform::EventType::KeyDown, 0, "a", 0);
  EXPECT_FALSE(prefs_->sendEvent(down)) << "not recording: the key is the server's";
  prefs_->setKey(nullptr);
  EXPECT_TRUE(prefs_->isGettingKeyCode());
  EXPECT_EQ(o_->switchKeyButton->title(), "Press key");
  EXPECT_TRUE(prefs_->editedSwitchString().empty());
  EXPECT_FALSE(prefs_->sendEvent(Event::flagsChanged(0x100000))) << "only keys are recorded";
  EXPECT_TRUE(prefs_->sendEvent(down)) << "a key down while recording never reaches X";
  EXPECT_TRUE(prefs_->isGettingKeyCode()) << "the key up ends the recording";
  EXPECT_TRUE(prefs_->sendEvent(Event::key(platform::EventType::KeyUp, 7, "≈", 0x180000 | 0x8, false, "x")));
  EXPECT_FALSE(prefs_->isGettingKeyCode());
  EXPECT_EQ(prefs_->editedSwitchString(), "Cmd-Opt-x") << "the characters ignoring modifiers";
  EXPECT_EQ(o_->switchKeyButton->title(), "Cmd-Opt-x");
  EXPECT_EQ(prefs_->editedKeyCode(), 7);
  EXPECT_EQ(prefs_->editedModifiers(), 0x180008) << "the full modifier flags";
  EXPECT_FALSE(prefs_->sendEvent(down));
}

TEST_F(PreferencesPanel, SwitchKeyTitlesNameTheModifiersInOrder) {
  const struct {
    std::uint32_t flags;
    const char* characters;
    const char* title;
  } cases[] = {
      {0, "a", "a"},
      {0x100000, "a", "Cmd-a"},
      {0x40000, "b", "Ctrl-b"},
      {0x80000, "c", "Opt-c"},
      {0x200000, "1", "Num-1"},
      {0x400000, "h", "Help-h"},
      {0x800000, "f", "Fn-f"},
      {0xfc0000 | 0x20000, "z", "Cmd-Ctrl-Opt-Num-Help-Fn-z"},  // shift has no prefix
      {0x20000, "A", "A"},
  };
  for (const auto& c : cases) EXPECT_EQ(Preferences::switchKeyTitle(c.flags, c.characters), c.title) << c.title;
}

TEST_F(PreferencesPanel, ClosingWithoutOKRestoresTheSwitchKeyLastSaved) {
  record(3, "f", 0x100000);
  prefs_->saveChanges(nullptr);
  ASSERT_EQ(*Preferences::switchString(), "Cmd-f");
  ASSERT_EQ(Preferences::keyCode(), 3);

  // Each way of leaving without OK discards the recorded key.
  const std::vector<std::pair<const char*, std::function<void()>>> leaves = {
      {"close:", [&] { prefs_->perform("close:", {Value()}); }},
      {"the close button", [&] { prefs_->window()->makeKeyAndOrderFront(); prefs_->window()->performClose(); }},
  };
  for (const auto& [how, leave] : leaves) {
    record(9, "g", 0x40000);
    ASSERT_EQ(o_->switchKeyButton->title(), "Ctrl-g");
    leave();
    EXPECT_FALSE(prefs_->window()->isVisible()) << how;
    EXPECT_EQ(o_->switchKeyButton->title(), "Cmd-f") << how;
    EXPECT_EQ(prefs_->editedSwitchString(), "Cmd-f") << how;
    EXPECT_EQ(prefs_->editedKeyCode(), 3) << how;
    EXPECT_EQ(prefs_->editedModifiers(), 0x100000) << how;
    EXPECT_EQ(Preferences::keyCode(), 3) << how;
    EXPECT_EQ(Preferences::modifiers(), 0x100000) << how;
  }
  prefs_->setKey(nullptr);
  prefs_->close(nullptr);
  EXPECT_FALSE(prefs_->isGettingKeyCode()) << "a panel closed while recording stops recording";
}

TEST_F(PreferencesPanel, MatricesHoldTheModifierMasks) {
  const struct {
    int mask;
    std::vector<int> rowsOn;
  } cases[] = {
      {0, {}},
      {0x20000, {0}},
      {0x40000, {1}},
      {0x100000, {2}},
      {0x80000, {3}},
      {0x800000, {4}},
      {0x180000, {2, 3}},
      {0x9e0000, {0, 1, 2, 3, 4}},
  };
  Matrix& m = *o_->button2ModifiersMatrix;
  for (const auto& c : cases) {
    prefs_->perform("resetMatrix:withMask:", {Value(Ref<Matrix>(&m)), Value(c.mask)});
    for (int row = 0; row < 5; ++row) {
      const bool on = std::find(c.rowsOn.begin(), c.rowsOn.end(), row) != c.rowsOn.end();
      EXPECT_EQ(m.cellAtRow(row, 0)->isOn(), on) << c.mask << " row " << row;
    }
    EXPECT_EQ(prefs_->perform("getMaskFromMatrix:", {Value(Ref<Matrix>(&m))}).intValue(), c.mask);
  }
  prefs_->resetMatrix(m, 0x1 | 0x200000);
  EXPECT_EQ(prefs_->getMaskFromMatrix(m), 0) << "bits without a row are dropped";
}

TEST_F(PreferencesPanel, PickFileAsksForOneKeymappingFile) {
  platform::queueModalResponse(platform::ModalResponse::ok({"/System/Library/Keyboards/German.keymapping"}));
  const std::size_t before = platform::shownModalCount();
  prefs_->pickFile(nullptr);
  ASSERT_EQ(platform::shownModalCount(), before + 1);
  const platform::ModalRecord record = platform::shownModals().back();
  EXPECT_EQ(record.kind, platform::ModalRecord::Kind::OpenPanel);
  EXPECT_EQ(record.directory, "/System/Library/Keyboards");
  EXPECT_EQ(record.allowedFileTypes, std::vector<std::string>{"keymapping"});
  EXPECT_TRUE(record.canChooseFiles);
  EXPECT_FALSE(record.canChooseDirectories);
  EXPECT_FALSE(record.allowsMultipleSelection);
  EXPECT_EQ(o_->keymapFileField->stringValue(), "/System/Library/Keyboards/German.keymapping");

  platform::queueModalResponse(platform::ModalResponse::cancel());
  prefs_->pickFile(nullptr);
  EXPECT_EQ(o_->keymapFileField->stringValue(), "/System/Library/Keyboards/German.keymapping")
      << "Cancel keeps the field";
  EXPECT_EQ(*Preferences::keymapFile(), "USA.keymapping") << "only OK writes";
}

TEST_F(PreferencesPanel, SaveChangesWritesEverySetting) {
  prefs_->window()->makeKeyAndOrderFront();
  Preferences::setUseKeymapFile(false);
  record(12, "q", 0x800000);
  o_->keymapFileField->setStringValue("/k/French.keymapping");
  o_->displayField->setStringValue("4");
  o_->dockSwitchButton->setState(CellState::Off);
  o_->fakeButton->setState(CellState::Off);
  prefs_->resetMatrix(*o_->button2ModifiersMatrix, 0x40000);
  prefs_->resetMatrix(*o_->button3ModifiersMatrix, 0x20000 | 0x800000);
  o_->modeMatrix->selectCellAtRow(0, 0);
  o_->modeWindowButton->setState(CellState::Off);
  o_->startupHelpButton->setState(CellState::Off);
  o_->systemBeepButton->setState(CellState::On);
  o_->mouseAccelChangeButton->setState(CellState::On);
  o_->useXineramaButton->setState(CellState::Off);
  o_->addToPathButton->setState(CellState::Off);
  o_->addToPathField->setStringValue("/opt/x/bin");
  o_->useDefaultShellMatrix->selectCellAtRow(1, 0);
  o_->useOtherShellField->setStringValue("/bin/zsh");
  o_->depthButton->selectItemAtIndex(3);

  prefs_->perform("saveChanges:", {Value()});
  EXPECT_FALSE(prefs_->window()->isVisible()) << "OK hides the panel";
  EXPECT_EQ(Preferences::keyCode(), 12);
  EXPECT_EQ(Preferences::modifiers(), 0x800000);
  EXPECT_EQ(*Preferences::switchString(), "Fn-q");
  EXPECT_EQ(*Preferences::keymapFile(), "/k/French.keymapping");
  EXPECT_TRUE(Preferences::useKeymapFile());
  EXPECT_EQ(Preferences::display(), 4);
  EXPECT_FALSE(Preferences::dockSwitch());
  EXPECT_FALSE(Preferences::fakeButtons());
  EXPECT_EQ(Preferences::button2Mask(), 0x40000);
  EXPECT_EQ(Preferences::button3Mask(), 0x820000);
  EXPECT_FALSE(Preferences::rootless());
  EXPECT_FALSE(Preferences::modeWindow());
  EXPECT_FALSE(Preferences::startupHelp());
  EXPECT_TRUE(Preferences::systemBeep());
  EXPECT_TRUE(Preferences::mouseAccelChange());
  EXPECT_FALSE(Preferences::xinerama());
  EXPECT_FALSE(Preferences::addToPath());
  EXPECT_EQ(*Preferences::addToPathString(), "/opt/x/bin");
  EXPECT_FALSE(Preferences::useDefaultShell());
  EXPECT_EQ(*Preferences::shellString(), "/bin/zsh");
  EXPECT_EQ(Preferences::depth(), 3);
  EXPECT_TRUE(std::filesystem::exists(UserDefaults::standardUserDefaults().path())) << "saved to disk";

  // Shown again, the panel holds what was saved.
  prefs_->resetWindow();
  EXPECT_EQ(o_->displayField->integerValue(), 4);
  EXPECT_TRUE(o_->useDefaultShellMatrix->cellAtRow(1, 0)->isOn());
  EXPECT_EQ(o_->switchKeyButton->title(), "Fn-q");
}

}  // namespace
