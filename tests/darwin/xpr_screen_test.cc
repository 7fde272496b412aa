// The back end's screens in the product's mode: the window library's
// binding, the screens the displays of each preset of the virtual Mac give
// (bounds, depth, origins), the usable area published on the root, the
// library's events handed to the event ring, the root clip, the re-reading
// of the displays, and the options of the display modes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/os_test_support.h"
#include "dix/atom.h"
#include "dix/dispatch.h"
#include "dix/main.h"
#include "dix/privates.h"
#include "platform/vmac/display.h"
#include "platform/vmac/snapshot.h"
#include "programs/Xserver/hw/darwin/darwin.h"
#include "mi/mipointer.h"
#include "programs/Xserver/hw/darwin/darwinEvents.h"
#include "programs/Xserver/hw/darwin/darwinKeyboard.h"
#include "programs/Xserver/hw/darwin/darwinargs.h"
#include "programs/Xserver/hw/darwin/quartz/quartz.h"
#include "programs/Xserver/hw/darwin/quartz/xpr/xpr.h"
#include "programs/Xserver/hw/darwin/quartz/xpr/xprScreen.h"
#include "proto/xproto.h"
#include "rootless/rootless.h"
#include "support/screen_fixture.h"
#include "windows/events/events.h"
#include "windows/input/devices.h"
#include "windows/properties/property.h"

namespace {

// ---- The binding ------------------------------------------------------------------

TEST(WindowLibraryBinding, ARequiredEntryMissingStopsItNamedTheOptionalOneMayBeMissing) {
  struct Case {
    const char* path;
    bool bound;
    const char* said;  // part of what the binding says; null: nothing
  };
  const Case cases[] = {
      {HW_XPLUGIN_WITHOUT_UNLOCK_PATH, false, "Lookup of symbol xp_unlock_window failed: "},
      {HW_XPLUGIN_WITHOUT_DOCK_PROXY_PATH, true, nullptr},
      {"/nonexistent/libXplugin.so", false, "Failed to open libXplugin.dylib: "},
      {HW_XPLUGIN_DEFAULT_PATH, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    setenv("HW_XPLUGIN_PATH", c.path, 1);
    quartzProcs = nullptr;
    StderrCapture capture;
    EXPECT_EQ(QuartzModeBundleInit(), c.bound);
    const std::string said = capture.Take();
    if (c.said)
      EXPECT_NE(said.find(c.said), std::string::npos) << said;
    else
      EXPECT_EQ(said, "");
    EXPECT_EQ(quartzProcs, c.bound ? &xprModeProcs : nullptr);
  }
  unsetenv("HW_XPLUGIN_PATH");
  EXPECT_NE(xplugin.xp_set_dock_proxy, nullptr) << "the full library binds its optional entry";
}

// Start-up binds the library unless the screen is held in memory; a
// library lacking an entry ends the process with status 1, naming it.
TEST(WindowLibraryBinding, StartUpBindsItOrEndsNamingWhatIsMissing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string program = "hearthway", headless = "-headless";
  char* withMode[] = {program.data(), headless.data(), nullptr};
  std::string rootless = "-rootless";  // the mode named: no question at launch
  char* plain[] = {program.data(), nullptr};
  char* named[] = {program.data(), rootless.data(), nullptr};
  quartzProcs = nullptr;
  setenv("HW_XPLUGIN_PATH", HW_XPLUGIN_WITHOUT_UNLOCK_PATH, 1);
  EXPECT_EXIT(
      {
        DarwinHandleGUI(2, named, environ);
        std::exit(0);
      },
      testing::ExitedWithCode(1), "Lookup of symbol xp_unlock_window failed");
  EXPECT_EXIT(
      {
        DarwinHandleGUI(2, withMode, environ);
        std::exit(quartzHeadless == 1 && quartzProcs == nullptr ? 3 : 4);
      },
      testing::ExitedWithCode(3), "");
  unsetenv("HW_XPLUGIN_PATH");
  // With the library whole the application would run for good: bind it as
  // the application does once it has taken the command line.
  EXPECT_EXIT(
      {
        DarwinTakeCommandLine(1, plain, environ);
        std::exit(QuartzModeBundleInit() && quartzProcs == &xprModeProcs ? 5 : 6);
      },
      testing::ExitedWithCode(5), "");
}

// ---- Screens from the displays ----------------------------------------------------

struct Place {
  int x, y;
  bool operator==(const Place&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Place& p) { return os << "(" << p.x << ", " << p.y << ")"; }

// The window library bound and the display mode's screen descriptions made
// on scratch screen records, without a server generation.
class XprDisplays : public testing::Test {
 protected:
  void SetUp() override {
    serverGeneration++;
    ResetScreenPrivates();
    darwinScreenIndex = AllocateScreenPrivateIndex();
    ASSERT_TRUE(QuartzModeBundleInit());
    // As the application measures it before the server starts.
    aquaMenuBarHeight = vmac::MenuBarHeight();
  }
  void TearDown() override {
    xplugin.xp_select_events(0, nullptr, nullptr);
    vmac::ResetDisplaysForTest();
    noPseudoramiXExtension = 1;
    darwinMainScreenX = darwinMainScreenY = 0;
    darwinDesiredDepth = -1;
    aquaMenuBarHeight = 0;
  }

  // The screens of the preset as AddScreen describes them (false from
  // AddScreen ends the list).
  std::vector<DarwinFramebufferDesc> Describe(const char* preset, bool pseudoramiX) {
    vmac::ResetDisplaysForTest();
    EXPECT_TRUE(vmac::SelectPreset(preset));
    noPseudoramiXExtension = !pseudoramiX;
    xprModeProcs.DisplayInit();
    std::vector<DarwinFramebufferDesc> descs(darwinScreensFound);
    for (int i = 0; i < darwinScreensFound; i++) {
      ScreenRecord screen{};
      std::vector<DevUnion> privates(screenPrivateCount);  // every slot the display mode took
      privates[darwinScreenIndex].ptr = &descs[i];
      screen.myNum = i;
      screen.devPrivates = privates.data();
      if (!xprModeProcs.AddScreen(i, &screen)) {
        ADD_FAILURE() << "screen " << i << " refused";
        descs.resize(i);
        break;
      }
    }
    return descs;
  }

  // The origins of those screens once the leftmost (then highest) is X's
  // (0, 0).
  static std::vector<Place> Origins(const std::vector<DarwinFramebufferDesc>& descs) {
    ScreenInfo info{};
    info.numScreens = static_cast<int>(descs.size());
    for (size_t i = 0; i < descs.size(); i++) dixScreenOrigins[i] = {descs[i].x, descs[i].y};
    DarwinAdjustScreenOrigins(&info);
    std::vector<Place> out;
    for (size_t i = 0; i < descs.size(); i++) out.push_back({dixScreenOrigins[i].x, dixScreenOrigins[i].y});
    return out;
  }
};

TEST_F(XprDisplays, EachPresetGivesItsScreensOriginsAndWorkArea) {
  struct Case {
    const char* preset;
    bool pseudoramiX;
    std::vector<vmac::Rect> bounds;  // of each screen, global coordinates
    Place main;                      // the global coordinate of X's origin
    std::vector<Place> origins;
    std::vector<uint32_t> workArea;
  };
  const std::vector<uint32_t> laptop = {0, 0, 1440, 878};
  const Case cases[] = {
      {"single", false, {{0, 22, 1440, 878}}, {0, 22}, {{0, 0}}, laptop},
      {"refresh-zero", false, {{0, 22, 1440, 878}}, {0, 22}, {{0, 0}}, laptop},
      {"duplicate-depths", false, {{0, 22, 1440, 878}}, {0, 22}, {{0, 0}}, laptop},
      // The second display starts higher than the menu bar's foot: its
      // usable area is clamped at X's y = 0.
      {"side-by-side",
       false,
       {{0, 22, 1440, 878}, {1440, 0, 1280, 1024}},
       {0, 22},
       {{0, 0}, {1440, -22}},
       {0, 0, 1440, 878, 1440, 0, 1280, 1024}},
      // The left display lies lower: it becomes X's (0, 0), the main
      // display's screen gets a negative y.
      {"left-lower",
       false,
       {{0, 22, 1440, 878}, {-1024, 300, 1024, 768}},
       {-1024, 300},
       {{1024, -278}, {0, 0}},
       {1024, 0, 1440, 878, 0, 0, 1024, 768}},
      // One screen over all displays: their union less the menu bar strip.
      {"single", true, {{0, 22, 1440, 878}}, {0, 22}, {{0, 0}}, laptop},
      {"side-by-side",
       true,
       {{0, 0, 2720, 1024}},
       {0, 0},
       {{0, 0}},
       {0, 22, 1440, 878, 1440, 0, 1280, 1024}},
      {"left-lower",
       true,
       {{-1024, 22, 2464, 1046}},
       {-1024, 22},
       {{0, 0}},
       {1024, 0, 1440, 878, 0, 278, 1024, 768}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.preset) + (c.pseudoramiX ? " over all displays" : " screen per display"));
    StderrCapture quiet;  // the one-screen set-up reports each display
    const std::vector<DarwinFramebufferDesc> descs = Describe(c.preset, c.pseudoramiX);
    quiet.Take();
    EXPECT_EQ(darwinScreensFound, static_cast<int>(c.bounds.size()));
    std::vector<vmac::Rect> bounds;
    for (const DarwinFramebufferDesc& d : descs) {
      bounds.push_back({d.x, d.y, d.width, d.height});
      EXPECT_EQ(d.framebuffer, nullptr);
      EXPECT_EQ(d.pitch, 0);
      EXPECT_EQ(d.colorClass, TrueColor);
      EXPECT_EQ(d.depth, 24);
      EXPECT_EQ(d.bitsPerPixel, 32);
      EXPECT_EQ(d.bitsPerComponent, 8);
    }
    ASSERT_EQ(bounds.size(), c.bounds.size());
    for (size_t i = 0; i < bounds.size(); i++) {
      EXPECT_EQ(bounds[i].x, c.bounds[i].x) << "screen " << i;
      EXPECT_EQ(bounds[i].y, c.bounds[i].y) << "screen " << i;
      EXPECT_EQ(bounds[i].width, c.bounds[i].width) << "screen " << i;
      EXPECT_EQ(bounds[i].height, c.bounds[i].height) << "screen " << i;
    }
    EXPECT_EQ(Origins(descs), c.origins);
    EXPECT_EQ((Place{darwinMainScreenX, darwinMainScreenY}), c.main);
    EXPECT_EQ(xprComputeWorkArea(), c.workArea);
  }
}

// The format: the display's own unless 15 or 8 is asked for; the option's
// codes (0, 1, 2) are not depths, so they give the display's own format.
TEST_F(XprDisplays, DepthIsTheDisplaysUnlessFifteenOrEightIsAsked) {
  struct Case {
    int desired;
    int colorClass, depth, bitsPerPixel, bitsPerComponent;
  };
  const Case cases[] = {
      {-1, TrueColor, 24, 32, 8}, {15, TrueColor, 15, 16, 5}, {8, PseudoColor, 8, 8, 8},
      {1, TrueColor, 24, 32, 8},  {16, TrueColor, 24, 32, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desired);
    darwinDesiredDepth = c.desired;
    const std::vector<DarwinFramebufferDesc> descs = Describe("single", false);
    ASSERT_EQ(descs.size(), 1u);
    EXPECT_EQ(descs[0].colorClass, c.colorClass);
    EXPECT_EQ(descs[0].depth, c.depth);
    EXPECT_EQ(descs[0].bitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(descs[0].bitsPerComponent, c.bitsPerComponent);
  }
}

TEST_F(XprDisplays, AScreenWithoutItsDisplayIsRefused) {
  Describe("single", false);
  ScreenRecord screen{};
  DarwinFramebufferDesc desc{};
  std::vector<DevUnion> privates(screenPrivateCount);  // every slot the display mode took
  privates[darwinScreenIndex].ptr = &desc;
  screen.devPrivates = privates.data();
  EXPECT_FALSE(xprModeProcs.AddScreen(1, &screen)) << "the preset has one display";
  EXPECT_EQ(displayAtIndex(1), 0u);
  EXPECT_EQ(displayAtIndex(-1), 0u);
}

// ---- The library's events ---------------------------------------------------------

// Entries waiting in the event ring.
int Pending() {
  return (*checkForInput[1] - *checkForInput[0] + DARWIN_EVENT_RING) % DARWIN_EVENT_RING;
}

void Ignore(xEvent*, DeviceIntPtr, int) {}

TEST(XprEvents, EachKindPostsItsEvent) {
  DeviceIntRec keyboard{}, pointer{};
  keyboard.processInputProc = pointer.processInputProc = Ignore;
  ASSERT_TRUE(DarwinCreateWakeupPipe());
  DarwinEQInit(&keyboard, &pointer);
  struct Case {
    const char* name;
    unsigned kind;
    std::vector<uint32_t> data;
    int posted;  // events posted to the ring
  };
  const Case cases[] = {
      // Clients holding a surface for the root hear of a display change.
      // The display change and, for clients holding a surface for the
      // root, its surface's change.
      {"displays changed", 1, {}, 2},
      {"window state", 2, {7, 1}, 1},
      {"window state of 4 bytes is ignored", 2, {7}, 0},
      {"surface destroyed", 8, {5}, 1},
      {"surface changed", 16, {6}, 1},
      {"surface of 8 bytes is ignored", 16, {6, 0}, 0},
      {"window moved", 32, {9}, 1},
      {"window moved without its id is ignored", 32, {}, 0},
      {"unknown kind", 4, {1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessInputEvents();
    xprEventHandler(c.kind, c.data.empty() ? nullptr : c.data.data(), static_cast<unsigned>(4 * c.data.size()));
    EXPECT_EQ(Pending(), c.posted);
  }
  ProcessInputEvents();
}

// ---- Root clip and the re-reading of the displays, on a real screen ----------------

class HeadlessScreen : public hwtest::ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    InitEvents();
    keyboard_.processInputProc = pointer_.processInputProc = Ignore;
    ASSERT_TRUE(DarwinCreateWakeupPipe());
    DarwinEQInit(&keyboard_, &pointer_);
  }
  bool RootClipped() { return !miRegionNotEmpty(&root()->borderClip); }
  bool RootWhole() {
    const Box& e = root()->borderClip.extents;
    return miRegionNumRects(&root()->borderClip) == 1 && e.x1 == 0 && e.y1 == 0 && e.x2 == screen()->width &&
           e.y2 == screen()->height;
  }

  DeviceIntRec keyboard_{}, pointer_{};
};

// Only the low byte of the argument says on or off.
TEST_F(HeadlessScreen, TheApplicationTurnsTheRootClipOffAndOn) {
  ASSERT_TRUE(RootWhole());
  struct Step {
    int argument;
    bool whole;
  };
  for (const Step& s : {Step{0, false}, Step{0x101, true}, Step{0x100, false}, Step{1, true}}) {
    SCOPED_TRACE(s.argument);
    QuartzMessageServerThread(AppEventRootClip, 1, s.argument);
    ProcessInputEvents();
    EXPECT_EQ(RootWhole(), s.whole);
    EXPECT_EQ(RootClipped(), !s.whole);
  }
}

TEST_F(HeadlessScreen, AChildOfTheRootIsClippedWithIt) {
  // A mapped child loses its clip with the root's and gets it back.
  const uint32_t id = FakeClientID(0);
  int error = Success;
  WindowPtr child = ::CreateWindow(id, root(), 10, 10, 50, 40, 0, InputOutput, 0, nullptr, 24, serverClient,
                                 screen()->rootVisual, &error);
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(AddResource(id, RT_WINDOW, child));
  MapWindow(child, serverClient);
  ASSERT_TRUE(miRegionNotEmpty(&child->clipList));
  xf86SetRootClip(screen(), false);
  EXPECT_FALSE(miRegionNotEmpty(&child->clipList));
  xf86SetRootClip(screen(), true);
  EXPECT_TRUE(miRegionNotEmpty(&child->clipList));
  EXPECT_EQ(child->clipList.extents.x1, 10);
  EXPECT_EQ(child->clipList.extents.y2, 50);
}

// Events come in global coordinates: the ring takes off the current
// screen's origin and the X origin's global place.
std::vector<int> keyRootX;
void RecordKeyRootX(xEvent* e, DeviceIntPtr, int) { keyRootX.push_back(e->u.keyButtonPointer.rootX); }

TEST_F(HeadlessScreen, EventsArePlacedOnTheCurrentScreen) {
  KeySymsRec unused;
  DarwinLoadKeyboardMapping(&unused);
  keyboard_.processInputProc = RecordKeyRootX;
  miPointerWarpCursor(screen(), 0, 0);
  ProcessInputEvents();
  ASSERT_EQ(miPointerCurrentScreen(), screen());
  struct Case {
    int origin, mainX;
    int posted, seen;
  };
  for (const Case& c : {Case{0, 0, 150, 150}, Case{100, 0, 150, 50}, Case{100, -30, 150, 80}, Case{0, 20, 5, -15}}) {
    SCOPED_TRACE(std::to_string(c.origin) + ", " + std::to_string(c.mainX));
    dixScreenOrigins[0].x = c.origin;
    darwinMainScreenX = c.mainX;
    keyRootX.clear();
    xEvent e{};
    e.u.u.type = KeyPress;
    e.u.keyButtonPointer.rootX = static_cast<int16_t>(c.posted);
    DarwinEQEnqueue(&e);
    e.u.u.type = KeyRelease;
    DarwinEQEnqueue(&e);
    ProcessInputEvents();
    EXPECT_EQ(keyRootX, (std::vector<int>{c.seen, c.seen}));
  }
  dixScreenOrigins[0].x = 0;
  darwinMainScreenX = 0;
}

// A display mode that shows one screen over displays of a given union.
int unionX, unionY, unionWidth, unionHeight;
std::vector<std::string> updated;
void FixedUnion(int* x, int* y, int* width, int* height) {
  *x = unionX;
  *y = unionY;
  *width = unionWidth;
  *height = unionHeight;
}
void RecordUpdate(ScreenPtr screen) { updated.push_back("UpdateScreen(" + std::to_string(screen->myNum) + ")"); }

TEST_F(HeadlessScreen, ADisplayChangeResizesTheOneScreenOverAllDisplays) {
  QuartzModeProcsRec procs = *quartzProcs;
  procs.AddPseudoramiXScreens = FixedUnion;
  procs.UpdateScreen = RecordUpdate;
  QuartzModeProcsRec* saved = quartzProcs;
  quartzProcs = &procs;
  updated.clear();
  ClientPtr c = NewClient();
  ASSERT_NE(c, nullptr);
  // The client hears of the root's changes.
  std::vector<uint8_t> select = {2, 0, 4, 0, 0, 0, 0, 0, 0x00, 0x08, 0, 0, 0, 0, 0x02, 0};
  const uint32_t rootId = root()->drawable.id;
  std::memcpy(&select[4], &rootId, 4);
  ASSERT_EQ(Call(c, select), Success);
  Output(c);

  const int16_t mmWidth = screen()->mmWidth, mmHeight = screen()->mmHeight;
  // Without the one screen over all displays nothing changes.
  unionX = 0, unionY = 22, unionWidth = 800, unionHeight = 578;
  QuartzUpdateScreens();
  EXPECT_EQ(screen()->width, 1024);
  EXPECT_TRUE(updated.empty());

  noPseudoramiXExtension = 0;
  QuartzUpdateScreens();
  noPseudoramiXExtension = 1;
  quartzProcs = saved;
  EXPECT_EQ(screen()->width, 800);
  EXPECT_EQ(screen()->height, 578);
  EXPECT_EQ(screen()->mmWidth, static_cast<int16_t>(mmWidth * (800.0 / 1024)));
  EXPECT_EQ(screen()->mmHeight, static_cast<int16_t>(mmHeight * (578.0 / 768)));
  EXPECT_EQ((Place{darwinMainScreenX, darwinMainScreenY}), (Place{0, 22}));
  EXPECT_EQ((Place{dixScreenOrigins[0].x, dixScreenOrigins[0].y}), (Place{0, 0}));
  EXPECT_EQ(updated, std::vector<std::string>{"UpdateScreen(0)"});
  // ConfigureNotify for the root: at (0, 0), the new size.
  const std::vector<uint8_t> out = Output(c);
  ASSERT_EQ(out.size(), 32u);
  EXPECT_EQ(out[0], ConfigureNotify);
  uint32_t window;
  std::memcpy(&window, &out[8], 4);
  EXPECT_EQ(window, rootId);
  int16_t x, y;
  uint16_t width, height;
  std::memcpy(&x, &out[16], 2);
  std::memcpy(&y, &out[18], 2);
  std::memcpy(&width, &out[20], 2);
  std::memcpy(&height, &out[22], 2);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(width, 800);
  EXPECT_EQ(height, 578);
  darwinMainScreenX = darwinMainScreenY = 0;
  dixScreenOrigins[0] = {};
}

// The usable area goes on the root only with one screen over all displays.
TEST_F(HeadlessScreen, TheWorkAreaIsPublishedOnTheRootWithOneScreenOverAllDisplays) {
  const Atom name = MakeAtom("_HW_WORKAREA", 12, true);
  setWorkArea(screen());
  EXPECT_EQ(FindWindowProperty(root(), name), nullptr);
  noPseudoramiXExtension = 0;
  darwinMainScreenY = 22;
  setWorkArea(screen());
  noPseudoramiXExtension = 1;
  darwinMainScreenY = 0;
  PropertyPtr p = FindWindowProperty(root(), name);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->type, XA_CARDINAL);
  EXPECT_EQ(p->format, 32);
  ASSERT_EQ(p->size, 4u);
  const auto* v = static_cast<const uint32_t*>(p->data);
  EXPECT_EQ(std::vector<uint32_t>(v, v + 4), (std::vector<uint32_t>{0, 0, 1440, 878}));
}

// ---- A whole generation in the product's mode ------------------------------------

struct RootlessCase {
  const char* preset;
  bool pseudoramiX;
  std::vector<vmac::Rect> screens;  // size and origin of each
  Place main;
  std::vector<uint32_t> workArea;  // on the root of screen 0; empty: none
};

class InProcessRootless : public hwtest::RootlessScreenFixture, public testing::WithParamInterface<RootlessCase> {
 protected:
  InProcessRootless() : RootlessScreenFixture(GetParam().preset, GetParam().pseudoramiX) {}
  void TearDown() override {
    RootlessScreenFixture::TearDown();
    darwinMainScreenX = darwinMainScreenY = 0;
    rootlessGlobalOffsetX = rootlessGlobalOffsetY = 0;
  }
};

TEST_P(InProcessRootless, ScreensOriginsAndWorkArea) {
  const RootlessCase& c = GetParam();
  ASSERT_EQ(screenInfo.numScreens, static_cast<int>(c.screens.size()));
  for (int i = 0; i < screenInfo.numScreens; i++) {
    SCOPED_TRACE(i);
    ScreenPtr s = screenInfo.screens[i];
    EXPECT_EQ(s->width, c.screens[i].width);
    EXPECT_EQ(s->height, c.screens[i].height);
    EXPECT_EQ(s->rootDepth, 24);
    EXPECT_EQ((Place{dixScreenOrigins[i].x, dixScreenOrigins[i].y}), (Place{c.screens[i].x, c.screens[i].y}));
    ASSERT_NE(WindowTable[i], nullptr);
  }
  EXPECT_EQ((Place{darwinMainScreenX, darwinMainScreenY}), c.main);
  // The input set-up places the frames against the X origin and publishes
  // the usable area.
  quartzProcs->InitInput(0, nullptr);
  EXPECT_EQ((Place{rootlessGlobalOffsetX, rootlessGlobalOffsetY}), c.main);
  PropertyPtr p = FindWindowProperty(root(), MakeAtom("_HW_WORKAREA", 12, true));
  if (c.workArea.empty()) {
    EXPECT_EQ(p, nullptr);
  } else {
    ASSERT_NE(p, nullptr);
    const auto* v = static_cast<const uint32_t*>(p->data);
    EXPECT_EQ(std::vector<uint32_t>(v, v + p->size), c.workArea);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Presets, InProcessRootless,
    testing::Values(RootlessCase{"single", false, {{0, 0, 1440, 878}}, {0, 22}, {}},
                    RootlessCase{"side-by-side", false, {{0, 0, 1440, 878}, {1440, -22, 1280, 1024}}, {0, 22}, {}},
                    RootlessCase{"left-lower", false, {{1024, -278, 1440, 878}, {0, 0, 1024, 768}}, {-1024, 300}, {}},
                    RootlessCase{"single", true, {{0, 0, 1440, 878}}, {0, 22}, {0, 0, 1440, 878}},
                    RootlessCase{"side-by-side", true, {{0, 0, 2720, 1024}}, {0, 0}, {0, 22, 1440, 878, 1440, 0, 1280, 1024}}),
    [](const testing::TestParamInfo<RootlessCase>& info) {
      std::string name = std::string(info.param.preset) + (info.param.pseudoramiX ? "_AllDisplays" : "");
      for (char& ch : name)
        if (ch == '-') ch = '_';
      return name;
    });

// With one screen over all displays the root's pixels are what the
// displays show; a span off every display is left alone.
class AllDisplays : public hwtest::RootlessScreenFixture {
 protected:
  AllDisplays() : RootlessScreenFixture("side-by-side", true) {}
  void TearDown() override {
    RootlessScreenFixture::TearDown();
    darwinMainScreenX = darwinMainScreenY = 0;
  }
};

TEST_F(AllDisplays, TheRootReadsWhatTheDisplaysShow) {
  constexpr uint32_t kUntouched = 0x12345678;
  DDXPointRec points[] = {{1436, 0}, {1440, 500}, {0, 1000}};
  int widths[] = {8, 2, 3};
  // Each span's row starts on a 32-bit boundary: 8, 2 and 3 pixels.
  std::vector<uint32_t> out(13, kUntouched);
  screen()->GetSpans(&root()->drawable, 8, points, widths, 3, reinterpret_cast<char*>(out.data()));
  const uint32_t bar = vmac::kMenuBarColour, desk = vmac::kDesktopBackground;
  EXPECT_EQ(out, (std::vector<uint32_t>{bar, bar, bar, bar, desk, desk, desk, desk, desk, desk, kUntouched,
                                        kUntouched, kUntouched}));
}

// ---- Options -----------------------------------------------------------------------

int Parse(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return ddxProcessArgument(static_cast<int>(argv.size()), argv.data(), 0);
}

TEST(DisplayModeOptions, EachTakesItsArgumentsAndSaysWhatItDid) {
  struct Case {
    std::vector<std::string> args;
    int taken;
    const char* said;
  };
  const Case cases[] = {
      {{"-fakemouse2", "none"}, 2, "Modifier mask to fake mouse button 2 = 0x0\n"},
      {{"-fakemouse2", "NoNe"}, 2, "Modifier mask to fake mouse button 2 = 0x0\n"},
      {{"-fakemouse3", ""}, 2, "Modifier mask to fake mouse button 3 = 0x0\n"},
      {{"-depth", "15"}, 2, "Attempting to use pixel depth of 15\n"},
      {{"-psn_0_123456"}, 1, ""},
      {{"-rootless"}, 1, "Running rootless inside Mac OS X window server.\n"},
      {{"-fullscreen"}, 1, "Running full screen in parallel with Mac OS X Quartz window server.\n"},
      {{"-quartz"}, 1, "Running in parallel with Mac OS X Quartz window server.\n"},
      {{"-nostartx"}, 1, ""},
      {{"-headless"}, 1, ""},
      {{"-psn"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    StderrCapture capture;
    EXPECT_EQ(Parse(c.args), c.taken);
    EXPECT_EQ(capture.Take(), c.said);
  }
  EXPECT_EQ(darwinDesiredDepth, 1);
  EXPECT_EQ(quartzHeadless, 1);
  EXPECT_EQ(darwinFakeMouse2Mask, 0u);
  darwinDesiredDepth = -1;
  quartzHeadless = 0;
  darwinFakeMouse2Mask = 0x100000;
  darwinFakeMouse3Mask = 0x80000;
}

TEST(DisplayModeOptions, MissingOrWrongArgumentsAreFatal) {
  // Earlier tests leave the window library's thread behind: the child
  // starts afresh.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    std::vector<std::string> args;
    const char* said;
  };
  const Case cases[] = {
      {{"-fakemouse3"}, "-fakemouse3 must be followed by a modifer list"},
      {{"-size", "640"}, "-size must be followed by two numbers"},
      {{"-depth", "16"}, "Unsupported pixel depth. Use 8, 15, or 24 bits"},
      {{"-depth"}, "-depth must be followed by a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    EXPECT_EXIT(Parse(c.args), testing::ExitedWithCode(1), c.said);
  }
}

TEST(DarwinPalette, TheFixedEightBitPaletteHasItsNamedColours) {
  struct Named {
    int index;
    uint16_t red, green, blue;
  };
  const Named named[] = {
      {0, 0xffff, 0xffff, 0xffff}, {5, 0xffff, 0xffff, 0}, {15, 0, 0, 0},       {24, 0xffff, 0, 0xffff},
      {35, 0xffff, 0, 0},          {180, 0, 0xffff, 0xffff}, {185, 0, 0xffff, 0}, {210, 0, 0, 0xffff},
      {216, 0xdddd, 0, 0},         {255, 0, 0, 0},
  };
  for (const Named& n : named) {
    SCOPED_TRACE(n.index);
    const DarwinColorItem& c = darwinClut8[n.index];
    EXPECT_EQ(c.pixel, static_cast<uint32_t>(n.index));
    EXPECT_EQ(c.red, n.red);
    EXPECT_EQ(c.green, n.green);
    EXPECT_EQ(c.blue, n.blue);
  }
}

}  // namespace
