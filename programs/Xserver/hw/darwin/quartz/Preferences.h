// The X server's settings, kept in the application's standard user defaults:
// the values they have until the user changes them, one class accessor per
// setting, and QuartzReadPreferences, which copies them into the server's
// globals whenever the X server thread starts the server.
//
// The defaults are registered once per process, on the first use of any
// accessor. The product registers its own table afterwards; a later
// registration replaces the earlier value of a key, so the product's values
// win for the keys both tables name, and what the user stored wins over both.
//
// Thread-safe: the accessors are called from the main thread (the panel,
// the launch) and from the X server thread; the user defaults object is
// shared and locked, and the globals the setters write while the server runs
// are atomic.
//
// As an instance, the class is the preferences panel's controller: a
// runtime class whose outlets are the panel's controls, made by the nib
// "Preferences". The panel shows the settings, records a new full-screen
// switch key, and writes everything only when OK is pressed; closing it any
// other way discards the edits. The instance methods run on the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/appkit/control.h"
#include "platform/appkit/event.h"
#include "platform/appkit/window.h"
#include "platform/foundation/notification.h"
#include "platform/foundation/object.h"
#include "platform/foundation/value.h"

// The key of the key-equivalents setting, which the event translation names
// too.
inline constexpr char X11EnableKeyEquivalentsKey[] = "EnableKeyEquivalents";

class Preferences : public platform::Object {
 public:
  // Registers the server's defaults unless done before. Every accessor does
  // this first; calling it fixes the moment, before a later table.
  static void initialize();

  static int display();  // "Display": the display number
  static void setDisplay(int number);
  // "FakeButtons": buttons 2 and 3 from modifier-clicks (darwinFakeButtons).
  static bool fakeButtons();
  static void setFakeButtons(bool flag);
  // "Button2Mask", "Button3Mask": the modifier masks of those clicks
  // (darwinFakeMouse2Mask, darwinFakeMouse3Mask).
  static int button2Mask();
  static void setButton2Mask(int mask);
  static int button3Mask();
  static void setButton3Mask(int mask);
  // Strings are none when the stored value is not text (nor a number).
  static std::optional<std::string> keymapFile();  // "KeymappingFile"
  static void setKeymapFile(std::string_view path);
  static bool useKeymapFile();  // "UseKeymappingFile"
  static void setUseKeymapFile(bool flag);
  // The full-screen switch key: its title, key code and modifier flags.
  static std::optional<std::string> switchString();  // "SwitchString"
  static void setSwitchString(std::string_view title);
  static int keyCode();  // "SwitchKeyCode"
  static void setKeyCode(int code);
  static int modifiers();  // "SwitchModifiers"
  static void setModifiers(int flags);
  static bool rootless();  // "UseRootlessMode"
  static void setRootless(bool flag);
  static bool useAGL();  // "UseAGLforGLX"
  static void setUseAGL(bool flag);
  static bool modeWindow();  // "ShowModePickWindow"
  static void setModeWindow(bool flag);
  static bool startupHelp();  // "ShowStartupHelp"
  static void setStartupHelp(bool flag);
  static bool systemBeep();  // "UseSystemBeep" (quartzUseSysBeep)
  static void setSystemBeep(bool flag);
  // "EnableKeyEquivalents" (quartzEnableKeyEquivalents)
  static bool enableKeyEquivalents();
  static void setEnableKeyEquivalents(bool flag);
  static bool dockSwitch();  // "DockSwitch"
  static void setDockSwitch(bool flag);
  // "AllowMouseAccelChange" (darwinMouseAccelChange)
  static bool mouseAccelChange();
  static void setMouseAccelChange(bool flag);
  static int useQDCursor();  // "UseQDCursor"
  static void setUseQDCursor(int choice);
  static bool xinerama();  // "Xinerama"
  static void setXinerama(bool flag);
  static bool addToPath();  // "AddToPath"
  static void setAddToPath(bool flag);
  static std::optional<std::string> addToPathString();  // "AddToPathString"
  static void setAddToPathString(std::string_view folders);
  static bool useDefaultShell();  // "UseDefaultShell"
  static void setUseDefaultShell(bool flag);
  static std::optional<std::string> shellString();  // "Shell"
  static void setShellString(std::string_view shell);
  static int depth();  // "Depth": 0 the display's own, else the menu index
  static void setDepth(int index);
  // "DisplayModeBundles": the stored object as it is (an array of bundle
  // names unless the user stored something else).
  static platform::Value displayModeBundles();
  static void setDisplayModeBundles(platform::Array bundles);

  // Writes the settings to the user's file; false when that failed.
  static bool saveToDisk();

  // ---- the panel's controller ----
  static const platform::Class& staticClass();
  const platform::Class& isa() const override { return staticClass(); }

  // Registers the nib "Preferences" (whose builder makes the panel and its
  // controls and wires them to the owner, a Preferences) and the nib class
  // "Preferences", so that a nib can name it. Idempotent.
  static void registerPanelNib();
  // A controller with its panel loaded from the nib bundle; null when the
  // bundle has no "Preferences" nib.
  static platform::Ref<Preferences> fromNib();

  // init: not recording; the switch key as the settings hold it.
  Preferences();

  // Fills the panel from the settings (also when the nib is loaded).
  void awakeFromNib();
  void resetWindow();
  // The switch key being edited, from the settings.
  void initSwitchKey();
  // The switch-key button's action: records the next key.
  void setKey(platform::Object* sender);
  // Every event the application gets passes here first; answers whether
  // the panel took it (only while recording a key).
  bool sendEvent(const platform::Event& event);
  // OK: writes every setting, saves them and hides the panel.
  void saveChanges(platform::Object* sender);
  // Chooses the keymapping file with an open panel.
  void pickFile(platform::Object* sender);
  // Cancel: hides the panel, discarding the edits.
  void close(platform::Object* sender);
  // The panel's delegate: a panel closed any way discards the edits.
  void windowWillClose(platform::Notification* notification);
  // The modifier mask of the rows that are on, and the reverse (rows:
  // shift, control, command, option, function).
  int getMaskFromMatrix(const platform::Matrix& matrix) const;
  void resetMatrix(platform::Matrix& matrix, int mask) const;

  // The switch key's text for a key-up: the modifier prefixes, then the
  // characters the key makes without modifiers.
  static std::string switchKeyTitle(std::uint32_t modifierFlags, std::string_view characters);

  // The edit state.
  bool isGettingKeyCode() const { return isGettingKeyCode_; }
  int editedKeyCode() const { return keyCode_; }
  int editedModifiers() const { return modifiers_; }
  const std::string& editedSwitchString() const { return switchString_; }

  // The outlets (null until the nib is loaded; the panel owns the controls).
  struct Outlets {
    platform::Ref<platform::Panel> window;
    platform::TextField* displayField = nullptr;
    platform::Button* dockSwitchButton = nullptr;
    platform::Button* fakeButton = nullptr;
    platform::Matrix* button2ModifiersMatrix = nullptr;
    platform::Matrix* button3ModifiersMatrix = nullptr;
    platform::Button* switchKeyButton = nullptr;
    platform::TextField* keymapFileField = nullptr;
    platform::Matrix* modeMatrix = nullptr;
    platform::Button* modeWindowButton = nullptr;
    platform::Button* startupHelpButton = nullptr;
    platform::Button* systemBeepButton = nullptr;
    platform::Button* mouseAccelChangeButton = nullptr;
    platform::Button* useXineramaButton = nullptr;
    platform::Button* addToPathButton = nullptr;
    platform::TextField* addToPathField = nullptr;
    platform::Matrix* useDefaultShellMatrix = nullptr;
    platform::TextField* useOtherShellField = nullptr;
    platform::PopUpButton* depthButton = nullptr;
  };
  Outlets& outlets() { return outlets_; }
  platform::Panel* window() const { return outlets_.window.get(); }

 private:
  void discardEdits();

  bool isGettingKeyCode_ = false;
  int keyCode_ = 0;
  int modifiers_ = 0;
  std::string switchString_;
  Outlets outlets_;
};

// On the X server thread, at each run of the server's main: copies the
// settings into the server's globals (the fake buttons, the beep, key
// equivalents, XINERAMA by display mode, the GL choice, the display name and
// the depth). The display name is made with the server's allocator; a
// failure there is fatal.
void QuartzReadPreferences();
