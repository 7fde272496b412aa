// The X server's preferences: the registered defaults and their kinds, every
// accessor, the setters that change the server's globals at once, the
// reading into the server's globals (display name, depth, XINERAMA by
// display mode), a later table and the user's settings winning, the fatal
// allocation failure, and the main thread setting while the X server thread
// reads.
#include "programs/Xserver/hw/darwin/quartz/Preferences.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "dix/extension.h"
#include "foundation/file_sandbox.h"
#include "os/os.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/defaults.h"
#include "programs/Xserver/hw/darwin/darwin.h"
#include "programs/Xserver/hw/darwin/darwinargs.h"
#include "programs/Xserver/hw/darwin/quartz/quartz.h"
#include "programs/Xserver/hw/darwin/quartz/quartzAudio.h"

namespace {

using platform::Array;
using platform::UserDefaults;
using platform::Value;

// The standard user defaults keep the home of their first use: a sandbox
// made before any test runs.
test_support::FileSandbox sandbox;

UserDefaults& Standard() { return UserDefaults::standardUserDefaults(); }

Value Localized(const char* text) { return Value(platform::Bundle::main()->localizedString(text)); }
Value Text(const std::optional<std::string>& s) { return s ? Value(*s) : Value(); }

// The server's table as it must be registered.
struct Registered {
  const char* key;
  Value registered;
  std::function<Value()> read;
  Value readBack;
};
const std::vector<Registered>& ServerTable() {
  static const std::vector<Registered> table = {
      {"Display", Value(0), [] { return Value(Preferences::display()); }, Value(0)},
      {"FakeButtons", Value("YES"), [] { return Value(Preferences::fakeButtons()); }, Value(true)},
      {"Button2Mask", Value(0x100000), [] { return Value(Preferences::button2Mask()); }, Value(0x100000)},
      {"Button3Mask", Value(0x80000), [] { return Value(Preferences::button3Mask()); }, Value(0x80000)},
      {"KeymappingFile", Localized("USA.keymapping"), [] { return Text(Preferences::keymapFile()); },
       Localized("USA.keymapping")},
      {"UseKeymappingFile", Value("YES"), [] { return Value(Preferences::useKeymapFile()); }, Value(true)},
      {"SwitchString", Localized("Cmd-Opt-a"), [] { return Text(Preferences::switchString()); },
       Localized("Cmd-Opt-a")},
      {"UseRootlessMode", Value("YES"), [] { return Value(Preferences::rootless()); }, Value(true)},
      {"UseAGLforGLX", Value("YES"), [] { return Value(Preferences::useAGL()); }, Value(true)},
      {"ShowModePickWindow", Value("YES"), [] { return Value(Preferences::modeWindow()); }, Value(true)},
      {"ShowStartupHelp", Value("YES"), [] { return Value(Preferences::startupHelp()); }, Value(true)},
      {"SwitchKeyCode", Value(0), [] { return Value(Preferences::keyCode()); }, Value(0)},
      {"SwitchModifiers", Value(0x180000), [] { return Value(Preferences::modifiers()); }, Value(0x180000)},
      {"UseSystemBeep", Value("NO"), [] { return Value(Preferences::systemBeep()); }, Value(false)},
      {"EnableKeyEquivalents", Value("YES"), [] { return Value(Preferences::enableKeyEquivalents()); }, Value(true)},
      {"DockSwitch", Value("YES"), [] { return Value(Preferences::dockSwitch()); }, Value(true)},
      {"AllowMouseAccelChange", Value("NO"), [] { return Value(Preferences::mouseAccelChange()); }, Value(false)},
      {"UseQDCursor", Value(1), [] { return Value(Preferences::useQDCursor()); }, Value(1)},
      {"Xinerama", Value("YES"), [] { return Value(Preferences::xinerama()); }, Value(true)},
      {"AddToPath", Value("YES"), [] { return Value(Preferences::addToPath()); }, Value(true)},
      {"AddToPathString", Value("/usr/X11R6/bin"), [] { return Text(Preferences::addToPathString()); },
       Value("/usr/X11R6/bin")},
      {"UseDefaultShell", Value("YES"), [] { return Value(Preferences::useDefaultShell()); }, Value(true)},
      {"Shell", Value("/bin/tcsh"), [] { return Text(Preferences::shellString()); }, Value("/bin/tcsh")},
      {"Depth", Value(0), [] { return Value(Preferences::depth()); }, Value(0)},
      {"DisplayModeBundles", Value(Array{}), [] { return Preferences::displayModeBundles(); }, Value(Array{})},
  };
  return table;
}

// Equal and of the same kind: the string "YES" is not the boolean YES.
testing::AssertionResult Same(const Value& actual, const Value& expected) {
  if (actual.kind() == expected.kind() && actual == expected) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "got " << actual.description() << " (kind " << int(actual.kind())
                                     << "), expected " << expected.description() << " (kind "
                                     << int(expected.kind()) << ")";
}

// Every test starts with no user settings and ends without them, with the
// globals the reading touches put back as the server starts with them.
class ServerPreferences : public testing::Test {
 protected:
  void SetUp() override {
    // Never the real home's settings.
    ASSERT_EQ(Standard().path().rfind(sandbox.root() + "/", 0), 0u) << Standard().path();
    ForgetUserSettings();
  }
  void TearDown() override {
    ForgetUserSettings();
    quartzRootless = -1;
    noPanoramiXExtension = true;
    noPseudoramiXExtension = 1;
    quartzUseAGL = 1;
    SetAllocFailHookForTesting(nullptr);
  }
  static void ForgetUserSettings() {
    for (const Registered& r : ServerTable()) Standard().removeObjectForKey(r.key);
  }
};

TEST_F(ServerPreferences, TheServerTableIsRegisteredWithItsKindsAndReadBack) {
  EXPECT_STREQ(X11EnableKeyEquivalentsKey, "EnableKeyEquivalents");
  // Without a string table the localised texts are the texts themselves.
  EXPECT_TRUE(Same(Localized("USA.keymapping"), Value("USA.keymapping")));
  EXPECT_TRUE(Same(Localized("Cmd-Opt-a"), Value("Cmd-Opt-a")));
  Preferences::initialize();
  for (const Registered& r : ServerTable()) {
    SCOPED_TRACE(r.key);
    EXPECT_TRUE(Same(Standard().objectForKey(r.key), r.registered));
    EXPECT_TRUE(Same(r.read(), r.readBack));
  }
  // Registered, not stored: nothing of it is the user's.
  EXPECT_EQ(Standard().dictionaryRepresentation().size(), ServerTable().size());
  EXPECT_TRUE(Standard().persistentDomain().empty());
}

// What the server's globals hold after the reading, side by side with
// what they must hold.
struct ServerGlobals {
  int fakeButtons;
  uint32_t mask2, mask3;
  int mouseAccelChange, systemBeep, keyEquivalents, depth;
  std::string display;
  static ServerGlobals Now() {
    return {darwinFakeButtons,
            darwinFakeMouse2Mask,
            darwinFakeMouse3Mask,
            darwinMouseAccelChange,
            quartzUseSysBeep,
            quartzEnableKeyEquivalents,
            darwinDesiredDepth,
            ::display ? ::display : "(null)"};
  }
  bool operator==(const ServerGlobals&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const ServerGlobals& g) {
    return out << "{fake " << g.fakeButtons << std::hex << " mask2 0x" << g.mask2 << " mask3 0x" << g.mask3
               << std::dec << " accel " << g.mouseAccelChange << " beep " << g.systemBeep << " keys "
               << g.keyEquivalents << " depth " << g.depth << " display \"" << g.display << "\"}";
  }
};

// Globals away from every value the reading can give, so each is seen set.
void ScrambleServerGlobals() {
  darwinFakeButtons = 7;
  darwinFakeMouse2Mask = 0xdead;
  darwinFakeMouse3Mask = 0xbeef;
  darwinMouseAccelChange = 7;
  quartzUseSysBeep = 7;
  quartzEnableKeyEquivalents = 7;
  darwinDesiredDepth = 7;
}

TEST_F(ServerPreferences, WithNoUserSettingsTheReadingGivesTheServerTable) {
  quartzRootless = 1;
  ScrambleServerGlobals();
  QuartzReadPreferences();
  EXPECT_EQ(ServerGlobals::Now(), (ServerGlobals{1, 0x100000, 0x80000, 0, 0, 1, -1, "0"}));
}

TEST_F(ServerPreferences, TheDisplayNameHoldsSevenCharactersAndCutsTheRest) {
  struct Case {
    int number;
    const char* name;
  } cases[] = {
      {0, "0"},           {7, "7"},          {1234567, "1234567"}, {12345678, "1234567"},
      {INT_MAX, "2147483"}, {-1, "-1"},      {-123456, "-123456"}, {-1234567, "-123456"},
  };
  const char* last = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    Preferences::setDisplay(c.number);
    QuartzReadPreferences();
    ASSERT_NE(display, nullptr);
    EXPECT_STREQ(display, c.name);
    // A name of its own each time; the one before is given back.
    EXPECT_NE(display, last);
    last = display;
  }
}

TEST_F(ServerPreferences, TheDepthIsTheMenuIndexLessOne) {
  for (int index : {0, 1, 2, 3}) {
    Preferences::setDepth(index);
    QuartzReadPreferences();
    EXPECT_EQ(darwinDesiredDepth, index - 1) << index;
  }
}

// The setters that change a server global do so at once, and store the
// setting as the user's.
TEST_F(ServerPreferences, TheSettersOfServerGlobalsSetThemAtOnce) {
  struct Case {
    const char* what;
    std::function<void()> set;
    std::function<long()> global;
    long expected;
    const char* key;
    Value stored;
  } cases[] = {
      {"fake buttons on", [] { Preferences::setFakeButtons(true); }, [] { return long(darwinFakeButtons); }, 1,
       "FakeButtons", Value(true)},
      {"fake buttons off", [] { Preferences::setFakeButtons(false); }, [] { return long(darwinFakeButtons); }, 0,
       "FakeButtons", Value(false)},
      {"button 2 mask", [] { Preferences::setButton2Mask(0x60000); }, [] { return long(darwinFakeMouse2Mask); },
       0x60000, "Button2Mask", Value(0x60000)},
      {"button 3 mask", [] { Preferences::setButton3Mask(0x800000); }, [] { return long(darwinFakeMouse3Mask); },
       0x800000, "Button3Mask", Value(0x800000)},
      {"system beep on", [] { Preferences::setSystemBeep(true); }, [] { return long(quartzUseSysBeep); }, 1,
       "UseSystemBeep", Value(true)},
      {"system beep off", [] { Preferences::setSystemBeep(false); }, [] { return long(quartzUseSysBeep); }, 0,
       "UseSystemBeep", Value(false)},
      {"key equivalents off", [] { Preferences::setEnableKeyEquivalents(false); },
       [] { return long(quartzEnableKeyEquivalents); }, 0, "EnableKeyEquivalents", Value(false)},
      {"key equivalents on", [] { Preferences::setEnableKeyEquivalents(true); },
       [] { return long(quartzEnableKeyEquivalents); }, 1, "EnableKeyEquivalents", Value(true)},
      {"mouse acceleration on", [] { Preferences::setMouseAccelChange(true); },
       [] { return long(darwinMouseAccelChange); }, 1, "AllowMouseAccelChange", Value(true)},
      {"mouse acceleration off", [] { Preferences::setMouseAccelChange(false); },
       [] { return long(darwinMouseAccelChange); }, 0, "AllowMouseAccelChange", Value(false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScrambleServerGlobals();
    c.set();
    EXPECT_EQ(c.global(), c.expected);
    EXPECT_TRUE(Same(Standard().persistentDomain().get(c.key), c.stored));
  }
}

// Each setter writes its own key, its getter reads it back, and saving puts
// all of them in the user's file, where another reader finds them.
TEST_F(ServerPreferences, EveryAccessorReadsBackWhatItsSetterWroteAndSavingStoresIt) {
  struct Case {
    const char* key;
    std::function<void()> set;
    std::function<Value()> get;
    Value value;
  } cases[] = {
      {"Display", [] { Preferences::setDisplay(3); }, [] { return Value(Preferences::display()); }, Value(3)},
      {"FakeButtons", [] { Preferences::setFakeButtons(false); }, [] { return Value(Preferences::fakeButtons()); },
       Value(false)},
      {"Button2Mask", [] { Preferences::setButton2Mask(0x20000); }, [] { return Value(Preferences::button2Mask()); },
       Value(0x20000)},
      {"Button3Mask", [] { Preferences::setButton3Mask(0x40000); }, [] { return Value(Preferences::button3Mask()); },
       Value(0x40000)},
      {"KeymappingFile", [] { Preferences::setKeymapFile("/Keyboards/German.keymapping"); },
       [] { return Text(Preferences::keymapFile()); }, Value("/Keyboards/German.keymapping")},
      {"UseKeymappingFile", [] { Preferences::setUseKeymapFile(false); },
       [] { return Value(Preferences::useKeymapFile()); }, Value(false)},
      {"SwitchString", [] { Preferences::setSwitchString("Cmd-Ctrl-x"); },
       [] { return Text(Preferences::switchString()); }, Value("Cmd-Ctrl-x")},
      {"SwitchKeyCode", [] { Preferences::setKeyCode(7); }, [] { return Value(Preferences::keyCode()); }, Value(7)},
      {"SwitchModifiers", [] { Preferences::setModifiers(0x140000); }, [] { return Value(Preferences::modifiers()); },
       Value(0x140000)},
      {"UseRootlessMode", [] { Preferences::setRootless(false); }, [] { return Value(Preferences::rootless()); },
       Value(false)},
      {"UseAGLforGLX", [] { Preferences::setUseAGL(false); }, [] { return Value(Preferences::useAGL()); },
       Value(false)},
      {"ShowModePickWindow", [] { Preferences::setModeWindow(false); }, [] { return Value(Preferences::modeWindow()); },
       Value(false)},
      {"ShowStartupHelp", [] { Preferences::setStartupHelp(false); }, [] { return Value(Preferences::startupHelp()); },
       Value(false)},
      {"UseSystemBeep", [] { Preferences::setSystemBeep(true); }, [] { return Value(Preferences::systemBeep()); },
       Value(true)},
      {"EnableKeyEquivalents", [] { Preferences::setEnableKeyEquivalents(false); },
       [] { return Value(Preferences::enableKeyEquivalents()); }, Value(false)},
      {"DockSwitch", [] { Preferences::setDockSwitch(false); }, [] { return Value(Preferences::dockSwitch()); },
       Value(false)},
      {"AllowMouseAccelChange", [] { Preferences::setMouseAccelChange(true); },
       [] { return Value(Preferences::mouseAccelChange()); }, Value(true)},
      {"UseQDCursor", [] { Preferences::setUseQDCursor(0); }, [] { return Value(Preferences::useQDCursor()); },
       Value(0)},
      {"Xinerama", [] { Preferences::setXinerama(false); }, [] { return Value(Preferences::xinerama()); },
       Value(false)},
      {"AddToPath", [] { Preferences::setAddToPath(false); }, [] { return Value(Preferences::addToPath()); },
       Value(false)},
      {"AddToPathString", [] { Preferences::setAddToPathString("/opt/X11/bin"); },
       [] { return Text(Preferences::addToPathString()); }, Value("/opt/X11/bin")},
      {"UseDefaultShell", [] { Preferences::setUseDefaultShell(false); },
       [] { return Value(Preferences::useDefaultShell()); }, Value(false)},
      {"Shell", [] { Preferences::setShellString("/bin/sh"); }, [] { return Text(Preferences::shellString()); },
       Value("/bin/sh")},
      {"Depth", [] { Preferences::setDepth(2); }, [] { return Value(Preferences::depth()); }, Value(2)},
      {"DisplayModeBundles", [] { Preferences::setDisplayModeBundles(Array{Value("mode.bundle")}); },
       [] { return Preferences::displayModeBundles(); }, Value(Array{Value("mode.bundle")})},
  };
  ASSERT_EQ(std::size(cases), ServerTable().size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    c.set();
    EXPECT_TRUE(Same(c.get(), c.value));
    EXPECT_TRUE(Same(Standard().persistentDomain().get(c.key), c.value));
  }
  ASSERT_TRUE(Preferences::saveToDisk());
  UserDefaults reader(Standard().domain(), Standard().path());
  for (const Case& c : cases) EXPECT_TRUE(Same(reader.objectForKey(c.key), c.value)) << c.key;
}

// Rootless, the one X screen over all displays answers XINERAMA and the
// real extension stays off; full screen, the real one joins the screens and
// GL is the software one.
TEST_F(ServerPreferences, XineramaIsTheEmulatedOneRootlessAndTheRealOneFullScreen) {
  struct Case {
    int rootless;
    bool xinerama, useAGL;
    bool noPanoramiX;
    int noPseudoramiX, agl;
  } cases[] = {
      {1, true, true, true, 0, 1},  {1, false, true, true, 1, 1},  {1, true, false, true, 0, 0},
      {0, true, true, false, 1, 0}, {0, false, true, true, 1, 0},  {0, true, false, false, 1, 0},
      {-1, true, true, true, 0, 1},  // no mode chosen yet: as rootless
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rootless " << c.rootless << " xinerama " << c.xinerama << " agl "
                                    << c.useAGL);
    quartzRootless = c.rootless;
    Preferences::setXinerama(c.xinerama);
    Preferences::setUseAGL(c.useAGL);
    noPanoramiXExtension = !c.noPanoramiX;
    noPseudoramiXExtension = 7;
    quartzUseAGL = 7;
    QuartzReadPreferences();
    EXPECT_EQ(noPanoramiXExtension, c.noPanoramiX);
    EXPECT_EQ(noPseudoramiXExtension, c.noPseudoramiX);
    EXPECT_EQ(quartzUseAGL, c.agl);
  }
}

// The product registers its table after the server's: its values win for
// the keys both name, and the user's stored values win over both.
TEST_F(ServerPreferences, ALaterTableWinsAndTheUsersSettingsWinOverBoth) {
  quartzRootless = 1;
  Preferences::initialize();
  // Puts the server's values of the six keys back for the later tests.
  struct Restore {
    ~Restore() {
      platform::Dictionary server;
      for (const Registered& r : ServerTable()) server.set(r.key, r.registered);
      Standard().registerDefaults(server);
    }
  } restore;
  Standard().registerDefaults({{"Display", Value(2)},
                               {"FakeButtons", Value("NO")},
                               {"Button2Mask", Value(0x140000)},
                               {"Button3Mask", Value(0x40000)},
                               {"ShowModePickWindow", Value("NO")},
                               {"UseSystemBeep", Value("YES")}});
  EXPECT_FALSE(Preferences::modeWindow());
  EXPECT_TRUE(Preferences::dockSwitch());  // named by the server's table only
  ScrambleServerGlobals();
  QuartzReadPreferences();
  EXPECT_EQ(ServerGlobals::Now(), (ServerGlobals{0, 0x140000, 0x40000, 0, 1, 1, -1, "2"}));

  Preferences::setDisplay(5);
  Preferences::setFakeButtons(true);
  Preferences::setButton2Mask(0x20000);
  Preferences::setSystemBeep(false);
  ScrambleServerGlobals();
  QuartzReadPreferences();
  EXPECT_EQ(ServerGlobals::Now(), (ServerGlobals{1, 0x20000, 0x40000, 0, 0, 1, -1, "5"}));
}

// The server's allocator failing for the display name ends the server.
using ServerPreferencesDeathTest = ServerPreferences;
TEST_F(ServerPreferencesDeathTest, ADisplayNameThatCannotBeAllocatedIsFatal) {
  // The child is this process forked: its settings and home are the same.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        SetAllocFailHookForTesting([](long) { return true; }, false);
        QuartzReadPreferences();
        std::exit(0);
      },
      testing::ExitedWithCode(1), testing::HasSubstr("malloc failed in QuartzReadPreferences()!\n"));
}

// The panel sets on the main thread while the X server thread reads; once
// both are done, a reading gives what was set last.
TEST_F(ServerPreferences, TheServerThreadReadsWhileTheMainThreadSets) {
  quartzRootless = 1;
  constexpr int kRounds = 200;
  std::thread server([] {
    for (int i = 0; i < kRounds; i++) QuartzReadPreferences();
  });
  for (int i = 1; i <= kRounds; i++) {
    const bool odd = i % 2;
    Preferences::setFakeButtons(odd);
    Preferences::setButton2Mask(0x20000 * odd);
    Preferences::setButton3Mask(0x40000 * odd);
    Preferences::setSystemBeep(odd);
    Preferences::setEnableKeyEquivalents(!odd);
    Preferences::setMouseAccelChange(odd);
    Preferences::setDisplay(i);
  }
  server.join();
  QuartzReadPreferences();
  EXPECT_EQ(ServerGlobals::Now(), (ServerGlobals{0, 0, 0, 0, 0, 1, -1, std::to_string(kRounds)}));
}

}  // namespace
