// The window manager's own logic: the extension's requests as bytes (read
// back by the server's own parser where it has one), where frames go for
// each gravity and placement, the size hints, titles and the window list.
#include <gtest/gtest.h>

#include <cstring>

#include "application/tools/quartz-wm/applewm_protocol.h"
#include "application/tools/quartz-wm/geometry.h"
#include "application/tools/quartz-wm/icccm.h"
#include "application/tools/quartz-wm/window_menu.h"
#include "programs/Xserver/hw/darwin/quartz/applewm.h"

namespace quartzwm {
namespace {

uint16_t U16(const Bytes& b, size_t at) {
  uint16_t v;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}
uint32_t U32(const Bytes& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// Every request: its opcodes, its length in words matching its size, and
// the size the server's handler checks for.
TEST(AppleWMRequests, CarryTheirOpcodesAndTheLengthTheServerExpects) {
  constexpr uint8_t kMajor = 140;
  const WireRect inner{0, 22, 100, 50}, outer{0, 0, 100, 72};
  struct Case {
    const char* name;
    Bytes request;
    uint8_t minor;
    size_t size;
  } cases[] = {
      {"query version", QueryVersionRequest(kMajor), kQueryVersion, 4},
      {"frame rect", FrameGetRectRequest(kMajor, 0, kFrameRectTitleBar, inner, outer), kFrameGetRect, 24},
      {"hit test", FrameHitTestRequest(kMajor, 0, 5, 6, inner, outer), kFrameHitTest, 28},
      {"frame draw, no title", FrameDrawRequest(kMajor, 0, 7, 0, 1, inner, outer, ""), kFrameDraw, 36},
      {"frame draw, 5 bytes", FrameDrawRequest(kMajor, 0, 7, 0, 1, inner, outer, "xterm"), kFrameDraw, 44},
      {"disable update", DisableUpdateRequest(kMajor, 0), kDisableUpdate, 8},
      {"re-enable update", ReenableUpdateRequest(kMajor, 0), kReenableUpdate, 8},
      {"select input", SelectInputRequest(kMajor, 3), kSelectInput, 8},
      {"menu check", SetWindowMenuCheckRequest(kMajor, 2), kSetWindowMenuCheck, 8},
      {"front process", SetFrontProcessRequest(kMajor), kSetFrontProcess, 4},
      {"window level", SetWindowLevelRequest(kMajor, 7, kLevelFloating), kSetWindowLevel, 12},
      {"can quit", SetCanQuitRequest(kMajor, true), kSetCanQuit, 8},
      {"window menu, empty", SetWindowMenuRequest(kMajor, {}), kSetWindowMenu, 8},
      {"attach transient", AttachTransientRequest(kMajor, 7, 8), kAttachTransient, 12},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_EQ(k.request.size(), k.size);
    EXPECT_EQ(k.request[0], kMajor);
    EXPECT_EQ(k.request[1], k.minor);
    EXPECT_EQ(U16(k.request, 2) * 4u, k.size);
  }
}

TEST(AppleWMRequests, FrameDrawLaysOutTheWindowRectanglesAndTitle) {
  const Bytes r = FrameDrawRequest(140, 0, 0x200005, kFrameClassDocument, kFrameActive, {1, 23, 100, 50},
                                   {1, 1, 100, 72}, "xlogo");
  EXPECT_EQ(U32(r, 4), 0u) << "screen";
  EXPECT_EQ(U32(r, 8), 0x200005u) << "window";
  EXPECT_EQ(U16(r, 12), 0u) << "class";
  EXPECT_EQ(U16(r, 14), 1u) << "attributes";
  EXPECT_EQ(U16(r, 16), 1u) << "inner x";
  EXPECT_EQ(U16(r, 18), 23u) << "inner y";
  EXPECT_EQ(U16(r, 20), 100u) << "inner width";
  EXPECT_EQ(U16(r, 22), 50u) << "inner height";
  EXPECT_EQ(U16(r, 30), 72u) << "outer height";
  EXPECT_EQ(U32(r, 32), 5u) << "title length";
  EXPECT_EQ(std::string(r.begin() + 36, r.begin() + 41), "xlogo");
  EXPECT_EQ(r[41], 0) << "padding";
}

TEST(AppleWMRequests, HitTestPutsThePointAfterTheClass) {
  const Bytes r = FrameHitTestRequest(140, 0, -3, 17, {0, 22, 10, 10}, {0, 0, 10, 32});
  EXPECT_EQ(static_cast<int16_t>(U16(r, 8)), -3);
  EXPECT_EQ(U16(r, 10), 17u);
  EXPECT_EQ(U16(r, 14), 22u) << "inner y";
}

// The window menu as the server reads it back: titles, shortcuts, and a
// title with a NUL in it cut there.
TEST(AppleWMRequests, TheWindowMenuReadsBackAsSent) {
  const std::vector<MenuItem> items = {{"xterm", 1}, {"", 2}, {"caf\xc3\xa9", 0}, {std::string("a\0b", 3), 0}};
  const Bytes r = SetWindowMenuRequest(140, items);
  EXPECT_EQ(U16(r, 4), 4u) << "count";
  const std::vector<WindowMenuItem> back = ParseWindowMenu(r.data() + 8, r.size() - 8, U16(r, 4));
  ASSERT_EQ(back.size(), 4u);
  const char* titles[] = {"xterm", "", "caf\xc3\xa9", "a"};
  const uint8_t shortcuts[] = {1, 2, 0, 0};
  for (size_t i = 0; i < 4; i++) {
    EXPECT_EQ(back[i].title, titles[i]) << i;
    EXPECT_EQ(back[i].shortcut, shortcuts[i]) << i;
  }
}

TEST(AppleWMEvents, AreReadRelativeToTheFirstEvent) {
  uint8_t e[32] = {};
  e[0] = 90 + kControllerNotify;
  e[1] = kWindowMenuItem;
  const uint32_t time = 1234, argument = 3;
  std::memcpy(e + 4, &time, 4);
  std::memcpy(e + 12, &argument, 4);
  Notify n = ParseNotify(e, 90);
  EXPECT_EQ(n.type, kControllerNotify);
  EXPECT_EQ(n.kind, kWindowMenuItem);
  EXPECT_EQ(n.time, 1234u);
  EXPECT_EQ(n.argument, 3u);
  e[0] = 0x80 | (90 + kActivationNotify);  // sent by another client: the same
  EXPECT_EQ(ParseNotify(e, 90).type, kActivationNotify);
  e[0] = 93;
  EXPECT_EQ(ParseNotify(e, 90).type, -1) << "past the extension's three events";
  e[0] = 12;
  EXPECT_EQ(ParseNotify(e, 90).type, -1);
}

TEST(AppleWMReplies, AreReadFromTheirFields) {
  uint8_t reply[32] = {1};
  const int16_t rect[4] = {3, -4, 100, 22};
  std::memcpy(reply + 8, rect, 8);
  WireRect r;
  ASSERT_TRUE(ParseFrameRectReply(reply, 32, &r));
  EXPECT_EQ(r, (WireRect{3, -4, 100, 22}));
  int hit = 0;
  const uint32_t close = kHitClose;
  std::memcpy(reply + 8, &close, 4);
  ASSERT_TRUE(ParseHitTestReply(reply, 32, &hit));
  EXPECT_EQ(hit, kHitClose);
  reply[0] = 0;  // an error
  EXPECT_FALSE(ParseHitTestReply(reply, 32, &hit));
  EXPECT_FALSE(ParseHitTestReply(reply, 16, &hit));
}

// ---- Geometry --------------------------------------------------------------------------------------

TEST(FramePlacement, KeepsEachGravitysReferencePoint) {
  constexpr int kTitle = 22;
  struct Case {
    int gravity;
    Point frame;
  } cases[] = {
      {0, {100, 200}},  {1, {100, 200}},  {2, {100, 200}}, {3, {100, 200}}, {4, {100, 189}}, {5, {100, 189}},
      {6, {100, 189}}, {7, {100, 178}},  {8, {100, 178}}, {9, {100, 178}}, {10, {102, 180}},
  };
  for (const Case& k : cases)
    EXPECT_EQ(FrameOriginForGravity(k.gravity, 100, 200, 2, kTitle), k.frame) << "gravity " << k.gravity;
}

TEST(FramePlacement, CascadesWithinTheWorkArea) {
  const Rect area{0, 0, 800, 600};
  EXPECT_EQ(CascadePlacement(area, 200, 100, 0), (Point{24, 0}));
  EXPECT_EQ(CascadePlacement(area, 200, 100, 1), (Point{48, 24}));
  EXPECT_EQ(CascadePlacement(area, 200, 100, 10), (Point{24, 0})) << "starts again";
  EXPECT_EQ(CascadePlacement(area, 790, 100, 3), (Point{10, 72})) << "kept from the right edge";
  EXPECT_EQ(CascadePlacement(area, 200, 590, 3), (Point{96, 0})) << "too tall to step down";
  EXPECT_EQ(CascadePlacement({50, 30, 800, 600}, 200, 100, 0), (Point{74, 30}));
}

TEST(FramePlacement, KeepsTheTitleBarOnTheWorkArea) {
  const Rect area{0, 20, 800, 600};
  struct Case {
    Point asked, kept;
  } cases[] = {{{100, 100}, {100, 100}}, {{100, -50}, {100, 20}},  {{100, 5000}, {100, 580}},
               {{-500, 100}, {-160, 100}}, {{5000, 100}, {760, 100}}};
  for (const Case& k : cases)
    EXPECT_EQ(KeepTitleBarVisible(area, k.asked, 200), k.kept) << k.asked.x << "," << k.asked.y;
}

TEST(SizeHints, AreReadAndConstrainSizes) {
  // flags: PMinSize | PMaxSize | PResizeInc | PBaseSize | PWinGravity | PPosition
  uint32_t words[18] = {(1u << 4) | (1u << 5) | (1u << 6) | (1u << 8) | (1u << 9) | (1u << 2)};
  words[5] = 50, words[6] = 40;    // minimum
  words[7] = 400, words[8] = 300;  // maximum
  words[9] = 6, words[10] = 13;    // increments
  words[15] = 10, words[16] = 4;   // base
  words[17] = 7;                   // SouthWest
  const SizeHints h = ParseNormalHints(words, 18);
  EXPECT_TRUE(h.programPosition);
  EXPECT_FALSE(h.userPosition);
  EXPECT_EQ(h.gravity, 7);
  struct Case {
    int w, h, wantW, wantH;
  } cases[] = {{100, 100, 100, 95}, {10, 10, 50, 40}, {1000, 1000, 400, 290}, {52, 43, 52, 43}};
  for (const Case& k : cases) {
    int w = k.w, height = k.h;
    ConstrainSize(h, &w, &height);
    EXPECT_EQ(w, k.wantW) << k.w << "x" << k.h;
    EXPECT_EQ(height, k.wantH) << k.w << "x" << k.h;
  }
  EXPECT_EQ(ParseNormalHints(words, 0), SizeHints{}) << "no property: no constraints";
  const SizeHints fewer = ParseNormalHints(words, 5);
  EXPECT_EQ(fewer.minWidth, 1) << "a short property: only what is there";
}

TEST(SizeHints, ZoomFillsTheWorkAreaBelowTheTitleBar) {
  SizeHints h;
  EXPECT_EQ(ZoomedClientRect({0, 20, 800, 600}, h, 22), (Rect{0, 42, 800, 578}));
  h.maxWidth = 300;
  EXPECT_EQ(ZoomedClientRect({0, 20, 800, 600}, h, 22), (Rect{0, 42, 300, 578}));
}

// ---- Titles and hints ------------------------------------------------------------------------------

TEST(Titles, AreUtf8OfBoundedLength) {
  EXPECT_EQ(Latin1ToUtf8("caf\xe9"), "caf\xc3\xa9");
  struct Case {
    std::string in;
    size_t limit;
    std::string out;
  } cases[] = {
      {"xterm", 255, "xterm"},
      {"tab\there", 255, "tab here"},
      {"caf\xc3\xa9", 4, "caf"},  // not cut inside a character
      {"bad\xff", 255, "bad\xef\xbf\xbd"},
      {"\xe2\x82", 255, "\xef\xbf\xbd\xef\xbf\xbd"},  // a character cut short
      {std::string(300, 'a'), 255, std::string(255, 'a')},
  };
  for (const Case& k : cases) EXPECT_EQ(TitleForFrame(k.in, k.limit), k.out) << k.in;
}

TEST(WmHints, GiveTheInputModelAndInitialState) {
  const uint32_t none[] = {0, 0, 0};
  const uint32_t noInput[] = {1, 0, 0};
  const uint32_t iconic[] = {2, 0, 3};
  EXPECT_EQ(ParseWmHints(none, 3), (WmHints{true, false}));
  EXPECT_EQ(ParseWmHints(noInput, 3), (WmHints{false, false}));
  EXPECT_EQ(ParseWmHints(iconic, 3), (WmHints{true, true}));
  EXPECT_EQ(ParseWmHints(nullptr, 0), (WmHints{true, false}));
}

// ---- The window list ---------------------------------------------------------------------------------

TEST(WindowMenu, NumbersTheFirstNineAndSendsOnlyChanges) {
  std::vector<std::string> titles;
  for (int i = 0; i < 11; i++) titles.push_back("w" + std::to_string(i));
  const std::vector<MenuItem> items = WindowMenuItems(titles);
  ASSERT_EQ(items.size(), 11u);
  EXPECT_EQ(items[0].shortcut, 1);
  EXPECT_EQ(items[8].shortcut, 9);
  EXPECT_EQ(items[9].shortcut, 0);

  WindowMenuState state;
  EXPECT_FALSE(state.Update({})) << "an empty list is what the application shows already";
  EXPECT_FALSE(state.Check(WindowMenuState::kNone)) << "nothing checked, nothing to say";
  ASSERT_TRUE(state.Update(WindowMenuItems({"a", "b"})));
  EXPECT_FALSE(state.Update(WindowMenuItems({"a", "b"})));
  EXPECT_EQ(state.Check(1), 1u);
  EXPECT_FALSE(state.Check(1));
  EXPECT_EQ(state.Check(5), WindowMenuState::kNone) << "outside the list: nothing checked";
  ASSERT_TRUE(state.Update(WindowMenuItems({"a", "c"})));
  EXPECT_EQ(state.Check(WindowMenuState::kNone), std::nullopt);
  EXPECT_EQ(state.Check(0), 0u);
  ASSERT_TRUE(state.Update(WindowMenuItems({"a", "d"})));
  EXPECT_EQ(state.Check(0), 0u) << "a new list is checked again";
}

}  // namespace
}  // namespace quartzwm
