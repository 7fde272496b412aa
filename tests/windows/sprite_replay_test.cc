// The pointer while the frozen events of a synchronous grab are played:
// each played motion is moved into the grab's confine window (the logical
// position only: the display layer's pointer and the cursor it shows are
// left alone until the queue is done, and then put right once), and when
// the confinement changes on the way (the grab ends with a played release)
// the motion that tells the windows where the pointer now is carries the
// time of the event being played.
//
// Hand-made screen, windows and core pointer; the grabbing client's events
// are seen through the event callback.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/fake_clients.h"
#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/screen.h"
#include "regions/region.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "windows/cursors/cursor.h"
#include "windows/input/devices.h"
#include "windows/events/events.h"
#include "windows/input/grabs.h"
#include "windows/input/sprite.h"
#include "windows/tree/window.h"

namespace {

struct Seen {
  int type, x, y;
  uint32_t time;
  bool playing;  // queued events were being played at the time
  bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "{type " << s.type << " at " << s.x << "," << s.y << " time " << s.time
            << (s.playing ? " playing}" : "}");
}

struct Warp {
  int x, y;
  bool generate, playing;
  bool operator==(const Warp&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Warp& w) {
  return os << "{" << w.x << "," << w.y << (w.generate ? " generate" : "") << (w.playing ? " playing}" : "}");
}

class SpriteReplay : public FakeClients {
 protected:
  // Root 100 x 100; the confine window C at (10, 10), 40 x 40; D, with a
  // cursor of its own, in C's top-left corner, 10 x 10.
  void SetUp() override {
    FakeClients::SetUp();
    InitEvents();
    current_ = this;
    grabber = NewClient(1);
    screen_ = static_cast<ScreenPtr>(Xcalloc(sizeof(ScreenRecord)));
    screen_->width = screen_->height = 100;
    screen_->SetCursorPosition = [](ScreenPtr, int x, int y, bool generate) {
      current_->warps.push_back({x, y, generate, PlayingEvents()});
      return true;
    };
    screen_->DisplayCursor = [](ScreenPtr, CursorPtr cursor) {
      current_->shown.push_back({cursor, PlayingEvents()});
      return true;
    };
    savedScreen0_ = screenInfo.screens[0];
    savedScreens_ = screenInfo.numScreens;
    screenInfo.screens[0] = screen_;
    screenInfo.numScreens = 1;
    std::memset(table_, 0, sizeof(table_));
    savedTable_ = WindowTable;
    WindowTable = table_;

    root = NewWindow(nullptr, 0, 0, 100, 100, &rootCursor);
    table_[0] = root;
    confine = NewWindow(root, 10, 10, 40, 40, nullptr);
    corner = NewWindow(confine, 10, 10, 10, 10, &cornerCursor);

    savedInput_ = inputInfo;
    inputInfo = InputInfo{};
    pointer_.button = &buttons_;
    pointer_.realInputProc = pointer_.processInputProc = Process;
    pointer_.enqueueInputProc = EnqueueEvent;
    pointer_.ActivateGrab = ActivatePointerGrab;
    pointer_.DeactivateGrab = DeactivatePointerGrab;
    inputInfo.pointer = inputInfo.devices = &pointer_;
    ASSERT_TRUE(AddCallback(&EventCallback, RecordClientEvents, this));
    currentTime = {0, 5000};
    DefineInitialRootWindow(root);
  }

  void TearDown() override {
    DeleteCallback(&EventCallback, RecordClientEvents, this);
    FreeQueuedEvents();
    Xfree(pointer_.sync.event);
    inputInfo = savedInput_;
    CloseDownEvents();
    for (WindowPtr w : windows_) {
      miRegionUninit(&w->borderSize);
      Xfree(w->optional);
      Xfree(w);
    }
    WindowTable = savedTable_;
    screenInfo.screens[0] = savedScreen0_;
    screenInfo.numScreens = savedScreens_;
    Xfree(screen_);
    current_ = nullptr;
    FakeClients::TearDown();
  }

  // A mapped window; x, y in root coordinates.
  WindowPtr NewWindow(WindowPtr parent, int x, int y, int width, int height, CursorPtr cursor) {
    auto* w = static_cast<WindowPtr>(Xcalloc(sizeof(WindowRecord)));
    w->drawable.type = DRAWABLE_WINDOW;
    w->drawable.id = 0x100 + static_cast<XID>(windows_.size());
    w->drawable.pScreen = screen_;
    w->drawable.x = static_cast<int16_t>(x);
    w->drawable.y = static_cast<int16_t>(y);
    w->drawable.width = static_cast<uint16_t>(width);
    w->drawable.height = static_cast<uint16_t>(height);
    w->mapped = w->realized = w->viewable = 1;
    const Box box{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + width),
                  static_cast<int16_t>(y + height)};
    miRegionInit(&w->borderSize, &box, 1);
    if (cursor || !parent) {
      w->optional = static_cast<WindowOptPtr>(Xcalloc(sizeof(WindowOptRec)));
      w->optional->cursor = cursor;
    }
    w->parent = parent;
    if (parent) {
      w->nextSib = parent->firstChild;
      if (parent->firstChild)
        parent->firstChild->prevSib = w;
      else
        parent->lastChild = w;
      parent->firstChild = w;
    }
    windows_.push_back(w);
    return w;
  }

  // The grabbing client's synchronous grab on the root, confined to C, as a
  // button grab takes it (the release of the last button ends it).
  void GrabConfined() {
    GrabRec grab{};
    grab.resource = grabber->resourceBase;
    grab.device = &pointer_;
    grab.window = root;
    grab.confineTo = confine;
    grab.eventMask = PointerMotionMask | ButtonPressMask | ButtonReleaseMask;
    grab.pointerMode = GrabModeSync;
    grab.keyboardMode = GrabModeAsync;
    ActivatePointerGrab(&pointer_, &grab, currentTime, true);
    ASSERT_TRUE(pointer_.sync.frozen);
  }

  // A device event from the pointer, with the next device time.
  void Post(uint8_t type, int x = 0, int y = 0, uint8_t button = 0) {
    xEvent e{};
    e.u.u.type = type;
    e.u.u.detail = button;
    e.u.keyButtonPointer.rootX = static_cast<int16_t>(x);
    e.u.keyButtonPointer.rootY = static_cast<int16_t>(y);
    e.u.keyButtonPointer.time = ++deviceTime;
    pointer_.processInputProc(&e, &pointer_, 1);
  }

  static void Process(xEvent* event, DeviceIntPtr device, int count) {
    CoreProcessPointerEvent(event, device, count);
    current_->processed.push_back({event->u.u.type, event->u.keyButtonPointer.rootX,
                                   event->u.keyButtonPointer.rootY, event->u.keyButtonPointer.time,
                                   PlayingEvents()});
  }

  static void RecordClientEvents(CallbackListPtr*, void* data, void* call) {
    auto* self = static_cast<SpriteReplay*>(data);
    auto* info = static_cast<EventInfo*>(call);
    if (info->client != self->grabber) return;
    for (int i = 0; i < info->count; i++) {
      const xEvent& e = info->events[i];
      const int type = e.u.u.type & 0177;
      if (type >= KeyPress && type <= MotionNotify)
        self->received.push_back({type, e.u.keyButtonPointer.rootX, e.u.keyButtonPointer.rootY,
                                  e.u.keyButtonPointer.time, PlayingEvents()});
    }
  }

  struct Shown {
    CursorPtr cursor;
    bool playing;
  };

  ClientPtr grabber = nullptr;
  WindowPtr root = nullptr, confine = nullptr, corner = nullptr;
  CursorRec rootCursor{}, cornerCursor{};
  uint32_t deviceTime = 5000;
  std::vector<Seen> processed, received;
  std::vector<Warp> warps;
  std::vector<Shown> shown;

 private:
  static inline SpriteReplay* current_ = nullptr;
  ScreenPtr screen_ = nullptr;
  DeviceIntRec pointer_{};
  ButtonClassRec buttons_{};
  std::vector<WindowPtr> windows_;
  WindowPtr table_[MAXSCREENS];
  WindowPtr* savedTable_ = nullptr;
  ScreenPtr savedScreen0_ = nullptr;
  int savedScreens_ = 0;
  InputInfo savedInput_{};
};

// Motion queued outside C: to its left (into D once moved into C, which
// is a change of window, told by crossing events), left again (staying in
// D, told by the motion event) and to its bottom-right (back into C),
// between presses of buttons 1 and 2; with or without the releases that
// end the grab. Time passes before AllowEvents plays the queue.
struct ReplayCase {
  const char* name;
  bool release;
  std::vector<Seen> wantProcessed;  // by the pointer, from AllowEvents on
  std::vector<Seen> wantReceived;   // by the grabbing client
  std::vector<Warp> wantWarps;      // of the display layer's pointer
};

void PrintTo(const ReplayCase& c, std::ostream* os) { *os << c.name; }

class SpriteReplayCases : public SpriteReplay, public testing::WithParamInterface<ReplayCase> {};

TEST_P(SpriteReplayCases, PlayedMotionMovesIntoTheConfineWindowAtItsQueuedTime) {
  const ReplayCase& tc = GetParam();
  GrabConfined();
  int x, y;
  GetSpritePosition(&x, &y);
  ASSERT_EQ(x, 49);  // from the centre into C
  ASSERT_EQ(y, 49);
  warps.clear();
  shown.clear();
  received.clear();

  Post(MotionNotify, 0, 0);
  Post(ButtonPress, 0, 0, 1);
  Post(MotionNotify, 0, 18);
  Post(ButtonPress, 0, 0, 2);
  Post(MotionNotify, 95, 95);
  if (tc.release) {
    Post(ButtonRelease, 0, 0, 2);
    Post(ButtonRelease, 0, 0, 1);
  }
  ASSERT_TRUE(received.empty());
  currentTime.milliseconds += 1000;
  processed.clear();
  AllowSome(grabber, currentTime, inputInfo.pointer, Thawed);

  EXPECT_EQ(processed, tc.wantProcessed);
  EXPECT_EQ(received, tc.wantReceived);
  EXPECT_EQ(warps, tc.wantWarps);
  GetSpritePosition(&x, &y);
  EXPECT_EQ(x, 49);
  EXPECT_EQ(y, 49);
  // D's cursor never shows on the way through it: the cursor changes only
  // once the queue is done, and C has none of its own.
  for (const Shown& s : shown) {
    EXPECT_FALSE(s.playing);
    EXPECT_EQ(s.cursor, &rootCursor);
  }
  EXPECT_EQ(GetSpriteCursor(), &rootCursor);
}

constexpr bool P = true;  // processed while playing

// What both queues play first.
const std::vector<Seen> kPlayed = {{MotionNotify, 10, 10, 5001, P},
                                   {ButtonPress, 10, 10, 5002, P},
                                   {MotionNotify, 10, 18, 5003, P},
                                   {ButtonPress, 10, 18, 5004, P},
                                   {MotionNotify, 49, 49, 5005, P}};
const std::vector<Seen> kReceived = {
    {ButtonPress, 10, 10, 5002, P}, {MotionNotify, 10, 18, 5003, P}, {ButtonPress, 10, 18, 5004, P}};

std::vector<Seen> operator+(std::vector<Seen> a, const std::vector<Seen>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Queues, SpriteReplayCases,
    testing::Values(ReplayCase{"GrabStays", false, kPlayed, kReceived,
                               // The device left the pointer at (95, 95):
                               // it is put back into C, with the motion that
                               // brings the logical position along.
                               {{49, 49, true, false}}},
                    ReplayCase{"PlayedReleaseEndsTheGrab", true,
                               // Confined to the root again while playing:
                               // a motion at the logical position, at the
                               // last release's time, tells the windows
                               // where the pointer is.
                               kPlayed + std::vector<Seen>{{ButtonRelease, 49, 49, 5006, P},
                                                           {MotionNotify, 49, 49, 5007, P},
                                                           {ButtonRelease, 49, 49, 5007, P}},
                               kReceived + std::vector<Seen>{{ButtonRelease, 49, 49, 5006, P},
                                                             {ButtonRelease, 49, 49, 5007, P}},
                               // Unconfined, the pointer stays where the
                               // device left it.
                               {}}),
    [](const testing::TestParamInfo<ReplayCase>& info) { return std::string(info.param.name); });

}  // namespace
