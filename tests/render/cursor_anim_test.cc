// Animated cursors in process: the layer over the screen's cursor
// procedures, driven through the screen's slots with a fake clock. Under the
// layer sit recorders in place of the pointer code, so each test sees
// exactly which frame the screen was asked to show and how long the server
// was told it may wait.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstring>
#include <vector>

#include "dix/resource.h"
#include "extensions/render/animcur.h"
#include "os/os.h"
#include "proto/renderproto.h"
#include "proto/xproto.h"
#include "support/screen_fixture.h"
#include "windows/cursors/cursor.h"

namespace {

uint32_t fakeNow;
uint32_t FakeClock() { return fakeNow; }

// What reached the procedures below the layer.
struct Below {
  std::vector<CursorPtr> displayed;
  std::vector<CursorPtr> limited;
  std::vector<CursorPtr> realized;
  std::vector<CursorPtr> unrealized;
  std::vector<std::pair<CursorPtr, bool>> recoloured;
  int blocks = 0;
};
Below below;

bool RecordDisplay(ScreenPtr, CursorPtr c) {
  below.displayed.push_back(c);
  return true;
}
void RecordLimits(ScreenPtr, CursorPtr c, BoxPtr hot, BoxPtr result) {
  below.limited.push_back(c);
  *result = *hot;
}
bool RecordRealize(ScreenPtr, CursorPtr c) {
  below.realized.push_back(c);
  return true;
}
bool RecordUnrealize(ScreenPtr, CursorPtr c) {
  below.unrealized.push_back(c);
  return true;
}
void RecordRecolor(ScreenPtr, CursorPtr c, bool displayed) { below.recoloured.push_back({c, displayed}); }
void RecordBlock(int, void*, void*, void*) { below.blocks++; }
bool SetPositionBelow(ScreenPtr, int, int, bool) { return true; }

class AnimCursor : public hwtest::ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    below = Below{};
    ScreenPtr s = screen();
    s->DisplayCursor = RecordDisplay;
    s->CursorLimits = RecordLimits;
    s->RealizeCursor = RecordRealize;
    s->UnrealizeCursor = RecordUnrealize;
    s->RecolorCursor = RecordRecolor;
    s->BlockHandler = RecordBlock;
    s->SetCursorPosition = SetPositionBelow;
    fakeNow = 1000;
    SetTimeSourceForTesting(FakeClock);
    if (withLayer_) {
      ASSERT_TRUE(AnimCurInit(s));
    }
    client_ = NewClient();
  }
  void TearDown() override {
    ScreenFixture::TearDown();
    SetTimeSourceForTesting(nullptr);
  }

  XID NewId() { return client_->resourceBase | XID(++lastId_); }

  // An ordinary 1 x 1 cursor held as a resource of the client; its ID.
  XID Frame(unsigned foreRed = 0) {
    auto* source = static_cast<unsigned char*>(Xcalloc(4));
    auto* mask = static_cast<unsigned char*>(Xcalloc(4));
    CursorMetricRec metrics{1, 1, 0, 0};
    CursorPtr c = AllocCursorARGB(source, mask, nullptr, &metrics, foreRed, 0, 0, 0, 0, 0);
    EXPECT_NE(c, nullptr);
    const XID id = NewId();
    EXPECT_TRUE(AddResource(id, RT_CURSOR, c));
    return id;
  }
  static CursorPtr Cursor(XID id) { return static_cast<CursorPtr>(LookupIDByType(id, RT_CURSOR)); }

  // Runs CreateAnimCursor as the client sends it with these (cursor, delay)
  // words after the header; the length is the words' count unless given.
  int CreateAnim(XID cid, const std::vector<uint32_t>& frames, int units = -1) {
    std::vector<uint32_t> words = {0, cid};
    words.insert(words.end(), frames.begin(), frames.end());
    xRenderCreateAnimCursorReq req{};
    req.renderReqType = X_RenderCreateAnimCursor;
    req.length = static_cast<uint16_t>(units < 0 ? words.size() : size_t(units));
    req.cid = cid;
    std::memcpy(words.data(), &req, sizeof(req));
    client_->requestBuffer = reinterpret_cast<uint8_t*>(words.data());
    client_->requestLength = req.length;
    const int result = ProcRenderCreateAnimCursor(client_);
    client_->requestBuffer = nullptr;
    return result;
  }
  // An animated cursor of the frames (cursor IDs) with their delays.
  CursorPtr Anim(const std::vector<std::pair<XID, uint32_t>>& frames) {
    std::vector<uint32_t> words;
    for (auto [id, delay] : frames) words.insert(words.end(), {id, delay});
    const XID id = NewId();
    EXPECT_EQ(CreateAnim(id, words), Success);
    return Cursor(id);
  }

  void Display(CursorPtr c) { screen()->DisplayCursor(screen(), c); }
  // One pass of the server's block handlers at the given time; the longest
  // wait allowed then in milliseconds, -1 for no limit.
  long BlockAt(uint32_t now) {
    fakeNow = now;
    timeval wait{60, 0};
    timeval* waitPtr = &wait;
    screen()->BlockHandler(0, nullptr, &waitPtr, nullptr);
    return waitPtr->tv_sec == 60 ? -1 : long(waitPtr->tv_sec) * 1000 + waitPtr->tv_usec / 1000;
  }
  CursorPtr Shown() const { return below.displayed.empty() ? nullptr : below.displayed.back(); }

  bool withLayer_ = true;
  ClientPtr client_ = nullptr;
  int lastId_ = 0;
};

// Frame 0 shows for its delay, then frame 1 for its own, then frame 0 again;
// the wait is cut to what remains of the frame shown.
TEST_F(AnimCursor, FramesStepAtTheirDelays) {
  const XID a = Frame(), b = Frame();
  CursorPtr anim = Anim({{a, 100}, {b, 300}});
  ASSERT_NE(anim, nullptr);
  Display(anim);
  const struct {
    uint32_t now;
    XID shown;
    long wait;
  } steps[] = {{1000, a, 100}, {1050, a, 50}, {1099, a, 1}, {1100, b, 300}, {1250, b, 150},
               {1399, b, 1},   {1400, a, 100}, {1510, b, 300}, {1810, a, 100}};
  for (const auto& s : steps) {
    EXPECT_EQ(BlockAt(s.now), s.wait) << "at " << s.now;
    EXPECT_EQ(Shown(), Cursor(s.shown)) << "at " << s.now;
  }
  // The layer below runs on every pass.
  EXPECT_EQ(below.blocks, int(std::size(steps)));
}

// The clock wraps at 32 bits: a frame due just after the wrap is not shown
// early before it, and is shown once its time comes.
TEST_F(AnimCursor, ClockWrapDoesNotStopTheFrames) {
  const XID a = Frame(), b = Frame();
  CursorPtr anim = Anim({{a, 100}, {b, 100}});
  fakeNow = 0xffffffc0u;
  Display(anim);  // frame 1 due at 0x24
  EXPECT_EQ(BlockAt(0xffffffffu), 0x25);
  EXPECT_EQ(Shown(), Cursor(a));
  EXPECT_EQ(BlockAt(0x23), 1);
  EXPECT_EQ(Shown(), Cursor(a));
  EXPECT_EQ(BlockAt(0x24), 100);
  EXPECT_EQ(Shown(), Cursor(b));
  EXPECT_EQ(BlockAt(0x88), 100);
  EXPECT_EQ(Shown(), Cursor(a));
}

// Showing the animated cursor again (the pointer entering another window
// with the same cursor) goes on where it was.
TEST_F(AnimCursor, DisplayingTheSameCursorAgainDoesNotRestart) {
  const XID a = Frame(), b = Frame(), c = Frame();
  CursorPtr anim = Anim({{a, 100}, {b, 100}, {c, 100}});
  Display(anim);
  BlockAt(1100);
  ASSERT_EQ(Shown(), Cursor(b));
  const size_t shownSoFar = below.displayed.size();
  Display(anim);
  EXPECT_EQ(below.displayed.size(), shownSoFar);
  EXPECT_EQ(BlockAt(1150), 50);
  EXPECT_EQ(BlockAt(1200), 100);
  EXPECT_EQ(Shown(), Cursor(c));
}

// An ordinary cursor stops the animation; an animated one starts again
// from frame 0.
TEST_F(AnimCursor, OrdinaryCursorStopsTheAnimation) {
  const XID a = Frame(), b = Frame(), plain = Frame();
  CursorPtr anim = Anim({{a, 100}, {b, 100}});
  Display(anim);
  BlockAt(1100);
  Display(Cursor(plain));
  EXPECT_EQ(Shown(), Cursor(plain));
  EXPECT_EQ(BlockAt(5000), -1);
  EXPECT_EQ(Shown(), Cursor(plain));
  Display(anim);
  EXPECT_EQ(Shown(), Cursor(a));
}

// A delay of 0 steps one frame per pass and lets the server not wait.
TEST_F(AnimCursor, ZeroDelayStepsEveryPass) {
  const XID a = Frame(), b = Frame();
  CursorPtr anim = Anim({{a, 0}, {b, 0}});
  Display(anim);
  EXPECT_EQ(BlockAt(1000), 0);
  EXPECT_EQ(Shown(), Cursor(b));
  EXPECT_EQ(BlockAt(1000), 0);
  EXPECT_EQ(Shown(), Cursor(a));
}

// Below the layer only frames are seen: the limits of frame 0, no
// realization of the animated cursor itself, recolouring of every frame
// (as shown only for the one on the screen).
TEST_F(AnimCursor, LayersBelowSeeOnlyFrames) {
  const XID a = Frame(0x1234), b = Frame();
  below.realized.clear();
  CursorPtr anim = Anim({{a, 100}, {b, 100}});
  EXPECT_TRUE(below.realized.empty());
  EXPECT_TRUE(screen()->RealizeCursor(screen(), anim));
  EXPECT_TRUE(below.realized.empty());

  Box hot{0, 0, 10, 10}, result{};
  screen()->CursorLimits(screen(), anim, &hot, &result);
  EXPECT_EQ(below.limited, std::vector<CursorPtr>{Cursor(a)});

  Display(anim);
  BlockAt(1100);
  screen()->RecolorCursor(screen(), anim, true);
  const std::vector<std::pair<CursorPtr, bool>> recoloured = {{Cursor(a), false}, {Cursor(b), true}};
  EXPECT_EQ(below.recoloured, recoloured);
  EXPECT_EQ(anim->foreRed, 0x1234);
}

// The animated cursor holds its frames; its last release frees them once
// and stops the animation it was running.
TEST_F(AnimCursor, FramesAreHeldAndReleasedWithTheCursor) {
  const XID a = Frame(), b = Frame();
  const XID animId = NewId();
  ASSERT_EQ(CreateAnim(animId, {a, 100, b, 100, a, 50}), Success);
  EXPECT_EQ(Cursor(a)->refcnt, 3);
  EXPECT_EQ(Cursor(b)->refcnt, 2);
  Display(Cursor(animId));
  FreeResource(animId, RT_NONE);
  EXPECT_EQ(Cursor(a)->refcnt, 1);
  EXPECT_EQ(Cursor(b)->refcnt, 1);
  EXPECT_TRUE(below.unrealized.empty());
  const size_t shownSoFar = below.displayed.size();
  EXPECT_EQ(BlockAt(2000), -1);
  EXPECT_EQ(below.displayed.size(), shownSoFar);
}

TEST_F(AnimCursor, RequestErrors) {
  const XID a = Frame();
  const XID anim = NewId();
  ASSERT_EQ(CreateAnim(anim, {a, 10}), Success);
  const XID missing = NewId();
  const struct {
    const char* name;
    std::vector<uint32_t> frames;
    int units;  // -1: the words' count
    int result;
    XID errorValue;  // 0: not checked
  } cases[] = {
      {"NoFrame", {}, -1, BadLength, 0},
      {"HalfAFrame", {a}, -1, BadLength, 0},
      {"OddLength", {a, 10, a, 10}, 5, BadLength, 0},
      {"TooShort", {}, 1, BadLength, 0},
      {"AnimatedFrame", {a, 10, anim, 10}, -1, BadMatch, 0},
      {"MissingCursor", {a, 10, missing, 10}, -1, BadCursor, missing},
  };
  for (const auto& c : cases) {
    const XID cid = NewId();
    EXPECT_EQ(CreateAnim(cid, c.frames, c.units), c.result) << c.name;
    if (c.errorValue) {
      EXPECT_EQ(client_->errorValue, c.errorValue) << c.name;
    }
    EXPECT_EQ(Cursor(cid), nullptr) << c.name;
  }
  EXPECT_EQ(CreateAnim(anim, {a, 10}), BadIDChoice);
  EXPECT_EQ(client_->errorValue, anim);
  // Nothing refused kept a reference on a frame.
  EXPECT_EQ(Cursor(a)->refcnt, 2);
}

class AnimCursorWithoutLayer : public AnimCursor {
 protected:
  AnimCursorWithoutLayer() { withLayer_ = false; }
};

TEST_F(AnimCursorWithoutLayer, CreatingIsUnimplemented) {
  const XID a = Frame();
  EXPECT_EQ(CreateAnim(NewId(), {a, 10}), BadImplementation);
  EXPECT_EQ(Cursor(a)->refcnt, 1);
}

// Over a screen without cursor procedures the layer stands in for each
// empty slot as the slot's callers would: nothing to call, the hot box as
// the limits.
TEST_F(AnimCursorWithoutLayer, EmptySlotsBelowAreSkipped) {
  ScreenPtr s = screen();
  s->DisplayCursor = nullptr;
  s->CursorLimits = nullptr;
  s->RealizeCursor = nullptr;
  s->UnrealizeCursor = nullptr;
  s->RecolorCursor = nullptr;
  s->SetCursorPosition = nullptr;
  s->BlockHandler = nullptr;
  ASSERT_TRUE(AnimCurInit(s));
  const XID a = Frame(), b = Frame();
  CursorPtr anim = Anim({{a, 10}, {b, 10}});
  ASSERT_NE(anim, nullptr);
  EXPECT_TRUE(s->DisplayCursor(s, anim));
  EXPECT_EQ(BlockAt(1010), 10);
  Box hot{1, 2, 3, 4}, result{};
  s->CursorLimits(s, anim, &hot, &result);
  EXPECT_EQ(result.x1, 1);
  EXPECT_EQ(result.y2, 4);
  s->RecolorCursor(s, anim, true);
  EXPECT_TRUE(s->SetCursorPosition(s, 5, 5, false));
  EXPECT_TRUE(s->DisplayCursor(s, Cursor(a)));
  EXPECT_TRUE(below.displayed.empty());
}

// At screen close the layer takes every slot out of the screen before the
// layers below close: they find their own procedures again.
CloseScreenProcPtr realClose;
std::vector<void*> slotsAtClose;
bool ProbeClose(int index, ScreenPtr s) {
  slotsAtClose = {reinterpret_cast<void*>(s->CloseScreen),    reinterpret_cast<void*>(s->BlockHandler),
                  reinterpret_cast<void*>(s->CursorLimits),   reinterpret_cast<void*>(s->DisplayCursor),
                  reinterpret_cast<void*>(s->SetCursorPosition), reinterpret_cast<void*>(s->RealizeCursor),
                  reinterpret_cast<void*>(s->UnrealizeCursor), reinterpret_cast<void*>(s->RecolorCursor)};
  s->CloseScreen = realClose;
  return realClose(index, s);
}

class AnimCursorClose : public AnimCursor {
 protected:
  AnimCursorClose() { withLayer_ = false; }
  void TearDown() override {
    AnimCursor::TearDown();
    const std::vector<void*> expected = {
        reinterpret_cast<void*>(ProbeClose),     reinterpret_cast<void*>(RecordBlock),
        reinterpret_cast<void*>(RecordLimits),   reinterpret_cast<void*>(RecordDisplay),
        reinterpret_cast<void*>(SetPositionBelow), reinterpret_cast<void*>(RecordRealize),
        reinterpret_cast<void*>(RecordUnrealize), reinterpret_cast<void*>(RecordRecolor)};
    EXPECT_EQ(slotsAtClose, expected);
  }
};

TEST_F(AnimCursorClose, WrappersAreRestoredAtScreenClose) {
  ScreenPtr s = screen();
  realClose = s->CloseScreen;
  s->CloseScreen = ProbeClose;
  ASSERT_TRUE(AnimCurInit(s));
  EXPECT_NE(s->DisplayCursor, RecordDisplay);
  EXPECT_NE(s->BlockHandler, RecordBlock);
  EXPECT_NE(s->CloseScreen, ProbeClose);
  // Laying the layer again in the same generation changes nothing.
  const DisplayCursorProcPtr layer = s->DisplayCursor;
  ASSERT_TRUE(AnimCurInit(s));
  EXPECT_EQ(s->DisplayCursor, layer);
}

}  // namespace
