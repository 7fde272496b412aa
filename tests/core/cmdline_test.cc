#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "os/cmdline.h"
#include "os/colour.h"
#include "os/access.h"
#include "dix/client.h"
#include "os/connection.h"
#include "dix/dispatch.h"
#include "dix/extension.h"
#include "os/os.h"
#include "os/xdmcp.h"
#include "extensions/input/xkbargs.h"
#include "extensions/protocol/security.h"
#include "extensions/render/render.h"
#include "mi/micmap.h"
#include "programs/Xserver/hw/darwin/darwinargs.h"
#include "windows/settings.h"

namespace {

// argv[0] is the program; the strings live as long as the test.
void Parse(std::vector<std::string> args) {
  static std::vector<std::string> keep;
  keep = std::move(args);
  keep.insert(keep.begin(), "X");
  static std::vector<char*> argv;
  argv.clear();
  for (std::string& a : keep) argv.push_back(a.data());
  argv.push_back(nullptr);
  ProcessCommandLine(static_cast<int>(keep.size()), argv.data());
}

struct OptionCase {
  std::vector<std::string> args;
  std::function<bool()> holds;
};

// Each option sets its global; later cases may depend only on their own
// arguments.
TEST(CommandLine, EachOptionSetsItsSetting) {
  const OptionCase cases[] = {
      {{"-a", "5"}, [] { return defaultPointerControl.num == 5; }},
      {{"-ac"}, [] { return defeatAccessControl; }},
      {{"-audit", "3"}, [] { return auditTrailLevel == 3; }},
      {{"bc"}, [] { return permitOldBugs; }},
      {{"-br"}, [] { return blackRoot; }},
      {{"+bs"}, [] { return enableBackingStore; }},
      {{"-bs"}, [] { return disableBackingStore; }},
      {{"c", "30"}, [] { return defaultKeyboardControl.click == 30; }},
      {{"-c"}, [] { return defaultKeyboardControl.click == 0; }},
      {{"-cc", "4"}, [] { return defaultColorVisualClass == 4; }},
      {{"-co", "/tmp/colours"}, [] { return std::strcmp(rgbPath, "/tmp/colours") == 0; }},
      {{"-core"}, [] { return CoreDump; }},
      // (the option stays on for this test only)
      {{"-dpi", "96"}, [] { return monitorResolution == 96; }},
      {{"-deferglyphs", "all"}, [] { return glyphCachingMode == 2; }},
      {{"-deferglyphs", "none"}, [] { return glyphCachingMode == 0; }},
      {{"-f", "70"}, [] { return defaultKeyboardControl.bell == 70; }},
      {{"-fc", "mycursor"}, [] { return std::strcmp(defaultCursorFont, "mycursor") == 0; }},
      {{"-fn", "9x15"}, [] { return std::strcmp(defaultTextFont, "9x15") == 0; }},
      {{"-fp", "/a,/b"}, [] { return std::strcmp(defaultFontPath, "/a,/b") == 0; }},
      {{"-ld", "1000"}, [] { return limitDataSpace == 1000 * 1024; }},
      {{"-ld", "0"}, [] { return limitDataSpace == 0; }},
      {{"-ld", "-1"}, [] { return limitDataSpace == -1; }},
      {{"-lf", "64"}, [] { return limitNoFile == 64; }},
      {{"-ls", "8"}, [] { return limitStackSpace == 8 * 1024; }},
      {{"nologo"}, [] { return !logoScreenSaver; }},
      {{"-logo"}, [] { return logoScreenSaver; }},
      {{"-noreset"}, [] { return dispatchExceptionAtReset == 0; }},
      {{"-terminate"}, [] { return dispatchExceptionAtReset == 2; }},
      {{"-reset"}, [] { return dispatchExceptionAtReset == 1; }},
      {{"-p", "2"}, [] { return defaultScreenSaverInterval == 120000; }},
      {{"-s", "5"}, [] { return defaultScreenSaverTime == 300000; }},
      {{"-s", "99999999"}, [] { return defaultScreenSaverTime == INT32_MAX; }},
      {{"-to", "30"}, [] { return TimeOutValue == 30000; }},
      {{"-nopn"}, [] { return !PartialNetwork; }},
      {{"-nopn", "-pn"}, [] { return PartialNetwork; }},
      {{"-r"}, [] { return !defaultKeyboardControl.autoRepeat; }},
      {{"-r", "r"}, [] { return defaultKeyboardControl.autoRepeat; }},
      {{"-su"}, [] { return disableSaveUnders; }},
      {{"-t", "7"}, [] { return defaultPointerControl.threshold == 7; }},
      {{"-tst"}, [] { return noTestExtensions; }},
      {{"-v"}, [] { return defaultScreenSaverBlanking == 0; }},
      {{"v"}, [] { return defaultScreenSaverBlanking == 1; }},
      {{"-wm"}, [] { return defaultBackingStore == 1; }},
      {{"-maxbigreqsize", "8"}, [] { return maxBigRequestSize == 8388607; }},
      {{"+xinerama"}, [] { return !noPanoramiXExtension; }},
      {{"-xinerama"}, [] { return noPanoramiXExtension; }},
      {{"tty7"}, [] { return std::strcmp(dev_tty_from_init, "tty7") == 0; }},
      {{"ttyS0"}, [] { return std::strcmp(dev_tty_from_init, "ttyS0") == 0; }},
      {{"-dumbSched"}, [] { return SmartScheduleDisable; }},
      {{"-schedInterval", "50"}, [] { return SmartScheduleInterval == 50 && SmartScheduleSlice == 50; }},
      {{"-schedMax", "300"}, [] { return SmartScheduleMaxSlice == 300; }},
      {{"-render", "gray"}, [] { return PictureCmapPolicy == 2; }},
      {{"+extension", "Composite"}, [] { return !noCompositeExtension; }},
      {{"-extension", "Composite"}, [] { return noCompositeExtension; }},
      {{"-extension", "XTEST"}, [] { return noTestExtensions; }},
      {{":1"}, [] { return std::strcmp(display, "1") == 0; }},
      {{":65535"}, [] { return std::strcmp(display, "65535") == 0; }},
      // Option readers of other modules, asked at their points of the chain.
      {{"-kb"}, [] { return noXkbExtension; }},
      {{"+kb"}, [] { return !noXkbExtension; }},
      {{"-ar1", "500", "-ar2", "30"}, [] { return XkbDfltRepeatDelay == 500 && XkbDfltRepeatInterval == 30; }},
      {{"+accessx", "10", "0ff", "1", "-br"},
       [] { return XkbWantAccessX && XkbDfltAccessXTimeout == 10 && XkbDfltAccessXTimeoutMask == 0xff; }},
      {{"-accessx"}, [] { return !XkbWantAccessX; }},
      {{"-xkbmap", "us.xkm"}, [] { return std::strcmp(XkbInitialMap, "us.xkm") == 0; }},
      {{"-once"}, [] { return XdmcpSettingsForTesting().oneSession; }},
      {{"-port", "7000", "-query", "127.0.0.1"},
       [] {
         XdmcpSettings s = XdmcpSettingsForTesting();
         return s.initialState == XdmcpSendQuery && s.managerAddress.sin_addr.s_addr == htonl(INADDR_LOOPBACK) &&
                s.managerAddress.sin_port == htons(7000);
       }},
      {{"-sp", "/etc/policy"}, [] { return std::strcmp(SecurityPolicyFile, "/etc/policy") == 0; }},
      {{"-fakebuttons"}, [] { return darwinFakeButtons == 1; }},
      {{"-fakemouse2", "option,shift"}, [] { return darwinFakeMouse2Mask == 0xa0000; }},
      {{"-depth", "15"}, [] { return darwinDesiredDepth == 1; }},
      {{"-fbbpp", "24"}, [] { return darwinFramebufferBpp == 24; }},
      {{"-fbbpp", "32"}, [] { return darwinFramebufferBpp == 32; }},
      {{"-psn_0_12345"}, [] { return true; }},
      {{"-x", "SOMETHING"}, [] { return true; }},
      {{"-auth", "/nonexistent/authority"}, [] { return true; }},
      {{"-nolisten", "unix"}, [] { return true; }},
      // Nothing after "-I" is looked at.
      {{"-I", "-no-such-option", ":/bad"}, [] { return true; }},
  };
  for (const OptionCase& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    testing::internal::CaptureStderr();
    Parse(c.args);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(c.holds()) << joined;
  }
  CoreDump = false;
}

TEST(CommandLine, EveryParseTurnsAutoRepeatAndPartialNetworkOn) {
  Parse({"-r", "-nopn"});
  Parse({});
  EXPECT_TRUE(defaultKeyboardControl.autoRepeat);
  EXPECT_TRUE(PartialNetwork);
}

// A value-taking option at the end prints the usage and is ignored; parsing
// is not fatal.
TEST(CommandLine, MissingValuePrintsUsageAndGoesOn) {
  for (const char* option : {"-a", "-audit", "c", "-cc", "-co", "-dpi", "-deferglyphs", "-f", "-fc", "-fn", "-fp",
                             "-ld", "-lf", "-ls", "-nolisten", "-p", "-s", "-t", "-to", "-maxbigreqsize",
                             "-schedInterval", "-schedMax", "-render", "+extension", "-extension", "-x"}) {
    defaultPointerControl.num = 2;
    testing::internal::CaptureStderr();
    Parse({"-br", option});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("use: X [:<display>] [option]\n"), std::string::npos) << option;
  }
  EXPECT_EQ(defaultPointerControl.num, 2);
}

TEST(CommandLine, RefusedValuesPrintUsageAndKeepTheSetting) {
  maxBigRequestSize = 4194303;
  for (const char* n : {"0", "128", "-3", "x"}) {
    testing::internal::CaptureStderr();
    Parse({"-maxbigreqsize", n});
    EXPECT_NE(testing::internal::GetCapturedStderr().find("use: X"), std::string::npos) << n;
    EXPECT_EQ(maxBigRequestSize, 4194303u) << n;
  }
  Parse({"-maxbigreqsize", "127"});
  EXPECT_EQ(maxBigRequestSize, 127u * 1048576u - 1);
  Parse({"-maxbigreqsize", "1"});
  EXPECT_EQ(maxBigRequestSize, 1048575u);
  maxBigRequestSize = 4194303;

  PictureCmapPolicy = 3;
  testing::internal::CaptureStderr();
  Parse({"-render", "Color"});
  EXPECT_NE(testing::internal::GetCapturedStderr().find("use: X"), std::string::npos);
  EXPECT_EQ(PictureCmapPolicy, 3);

  glyphCachingMode = 1;
  testing::internal::CaptureStderr();
  Parse({"-deferglyphs", "8"});
  EXPECT_NE(testing::internal::GetCapturedStderr().find("use: X"), std::string::npos);
  EXPECT_EQ(glyphCachingMode, 1);
}

TEST(CommandLine, UnknownExtensionNameIsReportedAndParsingGoesOn) {
  testing::internal::CaptureStderr();
  Parse({"-extension", "xkeyboard", "-br"});
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Extension \"xkeyboard\" is not recognized\n"), std::string::npos);
  EXPECT_NE(err.find("Only the following extensions can be run-time disabled:\n"), std::string::npos);
  EXPECT_NE(err.find("    XKEYBOARD\n"), std::string::npos);
  testing::internal::CaptureStderr();
  Parse({"+extension", "NOPE"});
  EXPECT_NE(testing::internal::GetCapturedStderr().find("run-time enabled:\n"), std::string::npos);
}

TEST(CommandLine, NolockNeedsRoot) {
  nolock = false;
  testing::internal::CaptureStderr();
  Parse({"-nolock"});
  std::string err = testing::internal::GetCapturedStderr();
  if (getuid() == 0) {
    EXPECT_TRUE(nolock);
  } else {
    EXPECT_FALSE(nolock);
    EXPECT_NE(err.find("Warning: the -nolock option can only be used by root\n"), std::string::npos);
  }
  nolock = false;
}

// A fatal error dumps core when "-core" was given: the cases that end the
// server start without it.
class CommandLineDeathTest : public testing::Test {
 protected:
  void SetUp() override { CoreDump = false; }
};

TEST_F(CommandLineDeathTest, BadDisplayNamesAreFatal) {
  for (const char* name : {":", ":-1", ":.0", ":a/b", ":1/", ":abc", ":1.0", ":01", ":+1", ":65536",
                           ":99999999999999999999", ": 1"}) {
    EXPECT_EXIT(Parse({name}), testing::ExitedWithCode(1),
                std::string("Bad display name: ") + "[^\n]*\n(.|\n)*Bad display name, exiting")
        << name;
  }
}

TEST_F(CommandLineDeathTest, FramebufferBppOtherThan24Or32IsFatal) {
  for (const char* bpp : {"16", "0", "x"})
    EXPECT_EXIT(Parse({"-fbbpp", bpp}), testing::ExitedWithCode(1), "Use 24 or 32") << bpp;
  EXPECT_EXIT(Parse({"-fbbpp"}), testing::ExitedWithCode(1), "-fbbpp must be followed by a number");
}

TEST_F(CommandLineDeathTest, UnknownTransportForNolistenIsFatal) {
  EXPECT_EXIT(Parse({"-nolisten", "no-such-transport"}), testing::ExitedWithCode(1),
              "Failed to disable listen for no-such-transport transport");
}

TEST_F(CommandLineDeathTest, HelpPrintsUsageAndExitsZero) {
  EXPECT_EXIT(Parse({"-help", "-no-such-option"}), testing::ExitedWithCode(0),
              "use: X \\[:<display>\\] \\[option\\]");
}

TEST_F(CommandLineDeathTest, UnrecognisedOptionIsFatal) {
  EXPECT_EXIT(Parse({"-br", "-no-such-option"}), testing::ExitedWithCode(1),
              "Unrecognized option: -no-such-option\n(.|\n)*use: X(.|\n)*Unrecognized option: -no-such-option");
  // Option names are matched whole.
  EXPECT_EXIT(Parse({"-bro"}), testing::ExitedWithCode(1), "Unrecognized option: -bro");
}

TEST(CommandLine, UsageLinesAreAligned) {
  testing::internal::CaptureStderr();
  UseMsg();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("use: X [:<display>] [option]\n", 0), 0u);
  EXPECT_NE(err.find("\n-a #                   mouse acceleration (pixels)\n"), std::string::npos);
  EXPECT_NE(err.find("\n-deferglyphs [none|all|16] defer loading of [no|all|16-bit] glyphs\n"), std::string::npos);
  EXPECT_NE(err.find("\n+extension name        Enable extension\n"), std::string::npos);
  EXPECT_EQ(err.find("-schedMax"), std::string::npos);
  // Then the other modules' parts, in order.
  size_t xdmcp = err.find("-query host-name");
  size_t xkb = err.find("The X Keyboard Extension adds the following arguments:");
  size_t ddx = err.find("Device Dependent Usage:");
  EXPECT_LT(err.find("-extension name"), xdmcp);
  EXPECT_LT(xdmcp, xkb);
  EXPECT_LT(xkb, ddx);
}

// The lines of every group come in the order of the text, not of the
// groups: the whole text is kept in a file, some of its lines ending in a
// space.
TEST(CommandLine, UsageTextIsTheWholeTextOfEveryGroup) {
  std::ifstream in(HW_SOURCE_DIR "/tests/data/usage.txt");
  std::stringstream expected;
  expected << in.rdbuf();
  ASSERT_FALSE(expected.str().empty());
  testing::internal::CaptureStderr();
  UseMsg();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), expected.str());
}

// Every layer with options registers its group, and the groups are asked
// in rank order: the back end first, then the layers from the bottom up.
TEST(CommandLine, EveryLayerRegistersItsGroupInRankOrder) {
  std::vector<std::string> names;
  int lastRank = -1;
  for (const OptionGroup& group : OptionGroups()) {
    names.push_back(group.name);
    EXPECT_GT(group.rank, lastRank) << group.name << ": ranks are unique";
    lastRank = group.rank;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"back end", "OS", "XDMCP", "windows", "mi", "extensions", "XKB",
                                             "SECURITY", "RENDER"}));
}

}  // namespace
