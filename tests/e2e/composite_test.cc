// Composite on the wire, from clients of either byte order: the version
// handshake and request lengths, who may redirect and unredirect what, the
// pixmap a redirected window is given and given again when it is resized,
// and drawing into a redirected window compared with the same drawing into
// a plain twin.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

enum : uint8_t {
  QueryVersion = 0,
  RedirectWindow = 1,
  RedirectSubwindows = 2,
  UnredirectWindow = 3,
  UnredirectSubwindows = 4,
  CreateRegionFromBorderClip = 5,
  NameWindowPixmap = 6,
};
constexpr uint8_t Automatic = 0, Manual = 1;

// One connection with its own ID range.
struct Conn {
  std::unique_ptr<RawClient> c;
  SetupInfo setup;
  uint32_t next = 0;
};

class CompositeWire : public SharedServerSuite, public testing::WithParamInterface<ByteOrder> {
 protected:
  static void SetUpTestSuite() {
    ServerOptions options;
    options.args = {"+extension", "Composite"};
    StartSharedServer(options);
  }

  void SetUp() override {
    a_ = Connect();
    b_ = Connect();
    root_ = a_.setup.roots[0].root;
    Packet ext = Ask(a_, a_.c->request(X_QueryExtension).put16(9).put16(0).putString("Composite").pad());
    ASSERT_TRUE(ext.isReply());
    ASSERT_EQ(ext.card8(8), 1) << "Composite is present";
    major_ = ext.card8(9);
  }

  Conn Connect() {
    Conn conn;
    conn.c = std::make_unique<RawClient>(GetParam());
    EXPECT_TRUE(conn.c->connectDisplay(server_->display()));
    EXPECT_TRUE(conn.c->handshake(&conn.setup));
    conn.next = conn.setup.ridBase;
    return conn;
  }

  static Packet Ask(Conn& conn, const Request& r) {
    return conn.c->readReplyOrError(static_cast<uint16_t>(conn.c->send(r)));
  }
  static int ErrorOf(Conn& conn, const Request& r) { return conn.c->errorOf(r.encode()); }
  Request Comp(Conn& conn, uint8_t minor) const { return conn.c->request(major_, minor); }
  int Redirect(Conn& conn, uint8_t minor, uint32_t window, uint8_t update) {
    return ErrorOf(conn, Comp(conn, minor).put32(window).put8(update).put8(0).put16(0));
  }

  // A mapped window with a background and border of their own.
  uint32_t Window(Conn& conn, uint32_t parent, int x, int y, int w, int h, int bw = 0, uint32_t bg = 0x336699) {
    const uint32_t id = conn.next++;
    Request r = conn.c->request(X_CreateWindow, 0).put32(id).put32(parent).put16(x).put16(y).put16(w).put16(h);
    r.put16(bw).put16(InputOutput).put32(0).put32(CWBackPixel | CWBorderPixel).put32(bg).put32(0xcc3300);
    EXPECT_EQ(ErrorOf(conn, r), Success);
    EXPECT_EQ(ErrorOf(conn, conn.c->request(X_MapWindow).put32(id)), Success);
    return id;
  }
  uint32_t Name(Conn& conn, uint32_t window, int* error = nullptr) {
    const uint32_t id = conn.next++;
    const int e = ErrorOf(conn, Comp(conn, NameWindowPixmap).put32(window).put32(id));
    if (error) *error = e;
    return e == Success ? id : 0;
  }
  int Configure(uint32_t window, uint16_t mask, std::vector<uint32_t> values) {
    Request r = a_.c->request(X_ConfigureWindow).put32(window).put16(mask).put16(0);
    for (uint32_t v : values) r.put32(v);
    return ErrorOf(a_, r);
  }
  // Width and height of a drawable, or 0, 0 when it is gone.
  std::pair<int, int> Size(Conn& conn, uint32_t drawable) {
    Packet g = Ask(conn, conn.c->request(X_GetGeometry).put32(drawable));
    if (!g.isReply()) return {0, 0};
    return {g.card16(16), g.card16(18)};
  }
  bool Mapped(Conn& conn, uint32_t window) {
    Packet p = Ask(conn, conn.c->request(X_GetWindowAttributes).put32(window));
    return p.isReply() && p.card8(26) != IsUnmapped;
  }
  std::vector<uint8_t> Image(Conn& conn, uint32_t drawable, int x, int y, int w, int h) {
    Packet p = Ask(conn, conn.c->request(X_GetImage, ZPixmap).put32(drawable).put16(x).put16(y).put16(w).put16(h)
                             .put32(0xffffffff));
    EXPECT_TRUE(p.isReply()) << "GetImage " << x << "," << y << " " << w << "x" << h;
    if (!p.isReply()) return {};
    return std::vector<uint8_t>(p.bytes.begin() + 32, p.bytes.end());
  }
  // The same scripted drawing into any window: fills, lines, a copy within
  // the window and a clear.
  void Draw(Conn& conn, uint32_t window) {
    const uint32_t gc = conn.next++;
    EXPECT_EQ(ErrorOf(conn, conn.c->request(X_CreateGC).put32(gc).put32(window).put32(GCForeground).put32(0xffee00)),
              Success);
    Request fill = conn.c->request(X_PolyFillRectangle).put32(window).put32(gc);
    fill.put16(3).put16(4).put16(20).put16(10).put16(30).put16(15).put16(12).put16(30);
    EXPECT_EQ(ErrorOf(conn, fill), Success);
    Request lines = conn.c->request(X_PolyLine, CoordModeOrigin).put32(window).put32(gc);
    lines.put16(0).put16(0).put16(47).put16(35).put16(5).put16(30);
    EXPECT_EQ(ErrorOf(conn, lines), Success);
    Request copy = conn.c->request(X_CopyArea).put32(window).put32(window).put32(gc);
    copy.put16(0).put16(0).put16(25).put16(2).put16(20).put16(15);
    EXPECT_EQ(ErrorOf(conn, copy), Success);
    EXPECT_EQ(ErrorOf(conn, conn.c->request(X_ClearArea, 0).put32(window).put16(40).put16(0).put16(8).put16(8)),
              Success);
    EXPECT_EQ(ErrorOf(conn, conn.c->request(X_FreeGC).put32(gc)), Success);
  }

  Conn a_, b_;
  uint32_t root_ = 0;
  uint8_t major_ = 0;
};

TEST_P(CompositeWire, VersionAndLengths) {
  const struct {
    uint32_t major, minor, wantMinor;
  } versions[] = {{0, 0, 0}, {0, 1, 1}, {0, 5, 2}, {1, 0, 2}, {2, 0, 2}};
  for (const auto& v : versions) {
    Packet p = Ask(a_, Comp(a_, QueryVersion).put32(v.major).put32(v.minor));
    ASSERT_TRUE(p.isReply());
    EXPECT_EQ(p.card32(8), 0u);
    EXPECT_EQ(p.card32(12), v.wantMinor) << v.major << "." << v.minor;
  }
  for (uint8_t minor = QueryVersion; minor <= NameWindowPixmap; minor++) {
    for (int units : {2, 4}) {
      Request r = Comp(a_, minor);
      for (int i = 1; i < units; i++) r.put32(root_);
      EXPECT_EQ(ErrorOf(a_, r), BadLength) << int(minor) << " length " << units;
    }
  }
  EXPECT_EQ(ErrorOf(a_, Comp(a_, 7)), BadRequest);
}

TEST_P(CompositeWire, WhoMayRedirectWhat) {
  const uint32_t w = Window(a_, root_, 10, 10, 30, 20);
  const uint32_t bogus = a_.next + 1000;
  const struct {
    Conn* conn;
    uint8_t minor;
    uint32_t window;
    uint8_t update;
    int want;
  } steps[] = {
      {&a_, RedirectWindow, bogus, Automatic, BadWindow},
      {&a_, RedirectWindow, root_, Automatic, BadMatch},  // the root has no parent to show it
      {&a_, RedirectWindow, w, Manual, Success},
      {&a_, RedirectWindow, w, Manual, BadAccess},
      {&b_, RedirectWindow, w, Manual, BadAccess},
      {&b_, RedirectWindow, w, Automatic, Success},
      {&b_, RedirectWindow, w, 7, Success},  // any other value is automatic too
      {&b_, UnredirectWindow, w, Manual, BadValue},
      {&a_, UnredirectWindow, w, Automatic, BadValue},
      {&a_, UnredirectWindow, w, Manual, Success},
      {&a_, UnredirectWindow, w, Manual, BadValue},
      {&b_, RedirectWindow, w, Manual, Success},  // the manual one is free again
      {&b_, UnredirectWindow, w, 7, Success},
      {&b_, UnredirectWindow, w, 7, BadValue},
      {&b_, UnredirectWindow, w, Automatic, Success},
      {&b_, UnredirectWindow, w, Manual, Success},
      {&b_, UnredirectWindow, w, Manual, BadValue},
      {&a_, RedirectSubwindows, root_, Automatic, Success},  // the root's children are fair game
      {&a_, RedirectSubwindows, root_, Manual, Success},
      {&b_, RedirectSubwindows, root_, Manual, BadAccess},
      {&b_, UnredirectSubwindows, root_, Manual, BadValue},
      {&a_, UnredirectSubwindows, root_, Manual, Success},
      {&a_, UnredirectSubwindows, root_, Automatic, Success},
      {&a_, UnredirectSubwindows, root_, Automatic, BadValue},
  };
  int i = 0;
  for (const auto& s : steps) {
    EXPECT_EQ(Redirect(*s.conn, s.minor, s.window, s.update), s.want) << "step " << i;
    i++;
  }
  EXPECT_TRUE(Mapped(a_, w)) << "redirection unmaps and maps again";

  int error = Success;
  EXPECT_EQ(Name(a_, w, &error), 0u);
  EXPECT_EQ(error, BadMatch) << "nobody redirects it";
  EXPECT_EQ(Name(a_, bogus, &error), 0u);
  EXPECT_EQ(error, BadWindow);
  EXPECT_EQ(ErrorOf(a_, Comp(a_, NameWindowPixmap).put32(w).put32(1)), BadIDChoice);
}

TEST_P(CompositeWire, ClientsRedirectionsEndWithTheClient) {
  const uint32_t w = Window(a_, root_, 10, 40, 30, 20);
  {
    Conn c = Connect();
    ASSERT_EQ(Redirect(c, RedirectWindow, w, Manual), Success);
    ASSERT_EQ(Redirect(c, RedirectSubwindows, w, Manual), Success);
    const uint32_t child = Window(a_, w, 2, 2, 5, 5);
    EXPECT_EQ(Redirect(a_, RedirectWindow, child, Manual), BadAccess) << "the new child came redirected";
  }
  // The closed connection's redirections are gone once the server has seen it go.
  for (int tries = 0; tries < 100 && Redirect(a_, RedirectWindow, w, Manual) != Success; tries++) {
    ASSERT_TRUE(Mapped(a_, w));
  }
  EXPECT_EQ(Redirect(a_, UnredirectWindow, w, Manual), Success);
}

TEST_P(CompositeWire, PixmapFollowsTheWindowsSize) {
  const uint32_t w = Window(a_, root_, 60, 10, 40, 30, 2);
  ASSERT_EQ(Redirect(a_, RedirectWindow, w, Manual), Success);
  const uint32_t first = Name(a_, w);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(Size(a_, first), std::make_pair(44, 34)) << "the border is in the pixmap";

  // A move keeps the pixmap, a resize replaces it, a border change too.
  ASSERT_EQ(Configure(w, CWX | CWY, {70, 20}), Success);
  const std::vector<uint8_t> beforeMove = Image(a_, first, 0, 0, 44, 34);
  const uint32_t moved = Name(a_, w);
  EXPECT_EQ(Image(a_, moved, 0, 0, 44, 34), beforeMove);
  ASSERT_EQ(Configure(w, CWWidth | CWHeight, {50, 45}), Success);
  const uint32_t resized = Name(a_, w);
  EXPECT_EQ(Size(a_, resized), std::make_pair(54, 49));
  EXPECT_EQ(Size(a_, first), std::make_pair(44, 34)) << "a name keeps the old pixmap alive";
  ASSERT_EQ(Configure(w, CWBorderWidth, {5}), Success);
  EXPECT_EQ(Size(a_, Name(a_, w)), std::make_pair(60, 55));

  // Unredirected, the window has no pixmap to name; the names stay.
  ASSERT_EQ(Redirect(a_, UnredirectWindow, w, Manual), Success);
  int error = Success;
  Name(a_, w, &error);
  EXPECT_EQ(error, BadMatch);
  EXPECT_EQ(Size(a_, resized), std::make_pair(54, 49));
  for (uint32_t name : {first, moved, resized})
    EXPECT_EQ(ErrorOf(a_, a_.c->request(X_FreePixmap).put32(name)), Success);
}

TEST_P(CompositeWire, WindowTooLargeForAPixmapStaysUnredirected) {
  // 40000 pixels wide: the pixmap's width would not fit its 16-bit field.
  const uint32_t w = Window(a_, root_, 0, 200, 40000, 2, 3);
  EXPECT_EQ(Redirect(a_, RedirectWindow, w, Automatic), BadAlloc);
  EXPECT_TRUE(Mapped(a_, w));
  int error = Success;
  Name(a_, w, &error);
  EXPECT_EQ(error, BadMatch);
  EXPECT_EQ(ErrorOf(a_, a_.c->request(X_DestroyWindow).put32(w)), Success);

  // Grown past what a pixmap can hold, a redirected window draws
  // unredirected rather than past the end of its old pixmap.
  const uint32_t grown = Window(a_, root_, 0, 210, 100, 4, 3);
  ASSERT_EQ(Redirect(a_, RedirectWindow, grown, Manual), Success);
  ASSERT_EQ(Size(a_, Name(a_, grown)), std::make_pair(106, 10));
  ASSERT_EQ(Configure(grown, CWWidth, {40000}), Success);
  const uint32_t gc = a_.next++;
  ASSERT_EQ(ErrorOf(a_, a_.c->request(X_CreateGC).put32(gc).put32(grown).put32(0)), Success);
  Request fill = a_.c->request(X_PolyFillRectangle).put32(grown).put32(gc).put16(0).put16(0).put16(40000).put16(4);
  EXPECT_EQ(ErrorOf(a_, fill), Success);
  EXPECT_NE(Size(a_, Name(a_, grown)).first, 40006);
  EXPECT_EQ(ErrorOf(a_, a_.c->request(X_DestroyWindow).put32(grown)), Success);
}

TEST_P(CompositeWire, RedirectedDrawingEqualsPlainDrawing) {
  const int w = 48, h = 36, bw = 3;
  const uint32_t parent = Window(a_, root_, 150, 100, 300, 120, 0, 0x102030);
  const uint32_t plain = Window(a_, parent, 10, 10, w, h, bw);
  const uint32_t manual = Window(a_, parent, 80, 10, w, h, bw);
  const uint32_t automatic = Window(a_, parent, 150, 10, w, h, bw);
  ASSERT_EQ(Redirect(a_, RedirectWindow, manual, Manual), Success);
  ASSERT_EQ(Redirect(a_, RedirectWindow, automatic, Automatic), Success);
  for (uint32_t win : {plain, manual, automatic}) Draw(a_, win);

  // The window and its border, as the plain twin shows them on screen.
  const std::vector<uint8_t> want = Image(a_, parent, 10, 10, w + 2 * bw, h + 2 * bw);
  ASSERT_FALSE(want.empty());
  for (uint32_t win : {manual, automatic}) {
    const uint32_t pixmap = Name(a_, win);
    ASSERT_NE(pixmap, 0u);
    EXPECT_EQ(Image(a_, pixmap, 0, 0, w + 2 * bw, h + 2 * bw), want) << "the pixmap holds what the twin shows";
    EXPECT_EQ(Image(a_, win, 0, 0, w, h), Image(a_, plain, 0, 0, w, h)) << "the window reads back its pixmap";
  }
  // The automatic one reached its parent; the manual one left the parent's
  // background there.
  EXPECT_EQ(Image(a_, parent, 150, 10, w + 2 * bw, h + 2 * bw), want);
  EXPECT_NE(Image(a_, parent, 80, 10, w + 2 * bw, h + 2 * bw), want);

  // Moved and resized, the automatic window still shows on the parent as
  // its twin does.
  for (uint32_t win : {plain, automatic}) {
    ASSERT_EQ(Configure(win, CWY | CWWidth, {40, w + 10}), Success);
    Draw(a_, win);
  }
  EXPECT_EQ(Image(a_, parent, 150, 40, w + 10 + 2 * bw, h + 2 * bw),
            Image(a_, parent, 10, 40, w + 10 + 2 * bw, h + 2 * bw));
  EXPECT_EQ(ErrorOf(a_, a_.c->request(X_DestroyWindow).put32(parent)), Success);
}

// Redirecting a mapped window maps it again behind a window manager's back
// and leaves its override-redirect attribute as it was; when the manual
// redirection goes while an automatic one stays, the whole window reaches
// its parent.
TEST_P(CompositeWire, ManualToAutomaticShowsTheWholeWindow) {
  const uint32_t parent = Window(a_, root_, 200, 200, 100, 60, 0, 0x000000);
  ASSERT_EQ(ErrorOf(b_, b_.c->request(X_ChangeWindowAttributes).put32(parent).put32(CWEventMask)
                            .put32(SubstructureRedirectMask)),
            Success);
  const uint32_t w = Window(a_, parent, 10, 10, 40, 30, 0, 0x00ff00);  // a map request only: b holds the redirect
  EXPECT_FALSE(Mapped(a_, w));
  ASSERT_EQ(ErrorOf(b_, b_.c->request(X_MapWindow).put32(w)), Success);  // as a window manager would
  ASSERT_TRUE(Mapped(a_, w));
  std::vector<Packet> events;
  b_.c->errorOf(b_.c->request(X_GetInputFocus).encode(), nullptr, 1, &events);
  ASSERT_EQ(Redirect(a_, RedirectWindow, w, Manual), Success);
  ASSERT_EQ(Redirect(b_, RedirectWindow, w, Automatic), Success);
  events.clear();
  b_.c->errorOf(b_.c->request(X_GetInputFocus).encode(), nullptr, 1, &events);
  for (const Packet& e : events) EXPECT_NE(e.eventCode(), MapRequest) << "the window manager saw a map request";
  EXPECT_TRUE(Mapped(a_, w));
  Packet attributes = Ask(a_, a_.c->request(X_GetWindowAttributes).put32(w));
  ASSERT_TRUE(attributes.isReply());
  EXPECT_EQ(attributes.card8(27), 0) << "override-redirect unchanged";

  // Under the manual redirection the parent never shows the window; once it
  // goes, the automatic one copies all of it.
  const std::vector<uint8_t> bare = Image(a_, parent, 60, 10, 40, 30);  // beside the window: the parent's own
  Draw(a_, w);
  EXPECT_EQ(Image(a_, parent, 10, 10, 40, 30), bare);
  ASSERT_EQ(Redirect(a_, UnredirectWindow, w, Manual), Success);
  EXPECT_EQ(Image(a_, parent, 10, 10, 40, 30), Image(a_, w, 0, 0, 40, 30));
  EXPECT_NE(Image(a_, parent, 10, 10, 40, 30), bare);
  EXPECT_EQ(ErrorOf(a_, a_.c->request(X_DestroyWindow).put32(parent)), Success);
}

// The automatic update walks the tree without recursion: a chain of nested
// windows as deep as a client likes reaches the screen.
TEST_P(CompositeWire, DeeplyNestedWindowsReachTheScreen) {
  constexpr int kDepth = 20000;
  const uint32_t top = a_.next++;
  Request r = a_.c->request(X_CreateWindow, 0).put32(top).put32(root_).put16(500).put16(400).put16(20).put16(20);
  r.put16(0).put16(InputOutput).put32(0).put32(0);
  ASSERT_EQ(ErrorOf(a_, r), Success);
  ASSERT_EQ(Redirect(a_, RedirectWindow, top, Automatic), Success);
  std::vector<uint8_t> batch;
  uint32_t parent = top;
  for (int i = 0; i < kDepth; i++) {
    const uint32_t id = a_.next++;
    Request c = a_.c->request(X_CreateWindow, 0).put32(id).put32(parent).put16(0).put16(0).put16(20).put16(20);
    c.put16(0).put16(InputOutput).put32(0).put32(0);
    for (const Request& q : {c, a_.c->request(X_MapWindow).put32(id)}) {
      const std::vector<uint8_t> bytes = q.encode();
      batch.insert(batch.end(), bytes.begin(), bytes.end());
    }
    parent = id;
  }
  ASSERT_TRUE(a_.c->sendRaw(batch, 2 * kDepth));
  ASSERT_EQ(ErrorOf(a_, a_.c->request(X_MapWindow).put32(top)), Success);
  Draw(a_, parent);
  // Without backgrounds both show the root's where nothing was drawn.
  const uint32_t plain = a_.next++;
  Request p = a_.c->request(X_CreateWindow, 0).put32(plain).put32(root_).put16(540).put16(400).put16(20).put16(20);
  ASSERT_EQ(ErrorOf(a_, p.put16(0).put16(InputOutput).put32(0).put32(0)), Success);
  ASSERT_EQ(ErrorOf(a_, a_.c->request(X_MapWindow).put32(plain)), Success);
  Draw(a_, plain);
  EXPECT_EQ(Image(a_, root_, 500, 400, 20, 20), Image(a_, root_, 540, 400, 20, 20));
  for (uint32_t id : {top, plain}) EXPECT_EQ(ErrorOf(a_, a_.c->request(X_DestroyWindow).put32(id)), Success);
}

// A window whose children a compositing manager paints by hand keeps its
// background unpainted until that redirection ends; then it is cleared.
TEST_P(CompositeWire, ManualSubwindowsKeepTheParentsBackgroundUnpainted) {
  const uint32_t plain = Window(a_, root_, 300, 200, 40, 30, 0, 0x00ff00);
  const uint32_t managed = Window(a_, root_, 350, 200, 40, 30, 0, 0x00ff00);
  const std::vector<uint8_t> background = Image(a_, plain, 0, 0, 40, 30);
  ASSERT_EQ(Redirect(a_, RedirectSubwindows, managed, Manual), Success);
  Draw(a_, managed);
  const std::vector<uint8_t> drawn = Image(a_, managed, 0, 0, 40, 30);
  ASSERT_NE(drawn, background);
  EXPECT_EQ(ErrorOf(a_, a_.c->request(X_ClearArea, 0).put32(managed).put32(0).put32(0)), Success);
  EXPECT_EQ(Image(a_, managed, 0, 0, 40, 30), drawn);
  ASSERT_EQ(Redirect(a_, UnredirectSubwindows, managed, Manual), Success);
  EXPECT_EQ(Image(a_, managed, 0, 0, 40, 30), background);
  for (uint32_t w : {plain, managed}) EXPECT_EQ(ErrorOf(a_, a_.c->request(X_DestroyWindow).put32(w)), Success);
}

// The border clip of a redirected window is what it shows inside its
// parent, in its own coordinates; without a redirection, its plain border
// clip.
TEST_P(CompositeWire, BorderClipRegionIsTheVisiblePart) {
  Packet fixes = Ask(a_, a_.c->request(X_QueryExtension).put16(6).put16(0).putString("XFIXES").pad());
  ASSERT_TRUE(fixes.isReply());
  const uint8_t xfixes = fixes.card8(9);
  ASSERT_TRUE(Ask(a_, a_.c->request(xfixes, 0).put32(3).put32(0)).isReply());
  const uint32_t parent = Window(a_, root_, 10, 300, 100, 100);
  const uint32_t child = Window(a_, parent, 70, 60, 50, 50, 1);
  // The extents of the region made from the child's border clip.
  auto extents = [&] {
    const uint32_t region = a_.next++;
    EXPECT_EQ(ErrorOf(a_, Comp(a_, CreateRegionFromBorderClip).put32(region).put32(child)), Success);
    Packet p = Ask(a_, a_.c->request(xfixes, 19).put32(region));
    EXPECT_TRUE(p.isReply());
    EXPECT_EQ(ErrorOf(a_, a_.c->request(xfixes, 10).put32(region)), Success);
    return std::to_string(int16_t(p.card16(8))) + "," + std::to_string(int16_t(p.card16(10))) + " " +
           std::to_string(p.card16(12)) + "x" + std::to_string(p.card16(14));
  };
  EXPECT_EQ(extents(), "-1,-1 30x40");
  ASSERT_EQ(Redirect(a_, RedirectWindow, child, Automatic), Success);
  EXPECT_EQ(extents(), "-1,-1 30x40");
  EXPECT_EQ(ErrorOf(a_, Comp(a_, CreateRegionFromBorderClip).put32(1).put32(child)), BadIDChoice);
  EXPECT_EQ(ErrorOf(a_, a_.c->request(X_DestroyWindow).put32(parent)), Success);
}

// The screen gains a TrueColor visual of depth 32 for windows with an
// alpha channel; such a window under a parent of another visual is
// redirected by the server and reaches its parent as an opaque window of
// the same colour would.
TEST_P(CompositeWire, ArgbWindowsReachTheirParentThroughTheirPixmap) {
  const CommandResult listing = server_->run({"xdpyinfo"});
  ASSERT_TRUE(listing.exited()) << listing.err;
  EXPECT_TRUE(HasInOrder(listing.out, {"depth:    32 planes", "red, green, blue masks:    0xff0000, 0xff00, 0xff"}));
  uint32_t argb = 0;
  for (const DepthInfo& d : a_.setup.roots[0].depths)
    if (d.depth == 32 && !d.visuals.empty()) argb = d.visuals[0].id;
  ASSERT_NE(argb, 0u) << "a depth-32 visual is announced";

  const uint32_t colormap = a_.next++;
  ASSERT_EQ(ErrorOf(a_, a_.c->request(X_CreateColormap, 0).put32(colormap).put32(root_).put32(argb)), Success);
  const uint32_t w = a_.next++;
  Request r = a_.c->request(X_CreateWindow, 32).put32(w).put32(root_).put16(300).put16(300).put16(30).put16(20);
  r.put16(2).put16(InputOutput).put32(argb).put32(CWBackPixel | CWBorderPixel | CWColormap);
  r.put32(0xff336699).put32(0xffcc3300).put32(colormap);
  ASSERT_EQ(ErrorOf(a_, r), Success);
  ASSERT_EQ(ErrorOf(a_, a_.c->request(X_MapWindow).put32(w)), Success);
  const uint32_t plain = Window(a_, root_, 360, 300, 30, 20, 2);
  EXPECT_EQ(Image(a_, root_, 300, 300, 34, 24), Image(a_, root_, 360, 300, 34, 24));
  const uint32_t pixmap = Name(a_, w);
  EXPECT_NE(pixmap, 0u) << "the server redirected it";
  EXPECT_EQ(Size(a_, pixmap), std::make_pair(34, 24));
  for (uint32_t id : {w, plain}) EXPECT_EQ(ErrorOf(a_, a_.c->request(X_DestroyWindow).put32(id)), Success);
  EXPECT_EQ(ErrorOf(a_, a_.c->request(X_FreeColormap).put32(colormap)), Success);
}

// A stock compositing manager in each mode while a client maps, moves,
// resizes and unmaps windows: the manager sees no X error and runs until it
// is stopped.
TEST_P(CompositeWire, StockCompositingManagerSeesNoError) {
  for (const char* mode : {"-a", "-c"}) {
    SCOPED_TRACE(mode);
    CommandOptions options;
    options.timeoutMs = 5000;
    BackgroundCommand manager(*server_, {"xcompmgr", mode}, options);
    // The manager is at work once a new top-level window comes redirected.
    const uint32_t probe = Window(a_, root_, 5, 5, 10, 10);
    bool redirected = false;
    for (int tries = 0; tries < 200 && !redirected; tries++) {
      int error = Success;
      if (const uint32_t name = Name(a_, probe, &error)) {
        redirected = true;
        EXPECT_EQ(ErrorOf(a_, a_.c->request(X_FreePixmap).put32(name)), Success);
      } else {
        usleep(20000);
      }
    }
    EXPECT_TRUE(redirected);
    std::vector<uint32_t> windows;
    for (int i = 0; i < 4; i++) {
      const uint32_t w = Window(a_, root_, 20 + 30 * i, 30, 40 + 5 * i, 30, i % 2 * 2, 0x204060 + 0x111111 * i);
      Draw(a_, w);
      windows.push_back(w);
    }
    for (int step = 0; step < 6; step++) {
      for (size_t i = 0; i < windows.size(); i++) {
        const uint32_t x = static_cast<uint32_t>(20 + 30 * i + 7 * step);
        EXPECT_EQ(Configure(windows[i], CWX | CWY | CWWidth | CWHeight,
                            {x, uint32_t(30 + 5 * step), uint32_t(40 + 3 * step), uint32_t(30 + 9 * (step % 3))}),
                  Success);
        Draw(a_, windows[i]);
      }
      EXPECT_EQ(ErrorOf(a_, a_.c->request(X_UnmapWindow).put32(windows[step % 4])), Success);
      EXPECT_EQ(ErrorOf(a_, a_.c->request(X_MapWindow).put32(windows[step % 4])), Success);
    }
    const CommandResult& r = manager.wait();
    EXPECT_TRUE(r.timedOut) << "it ran until stopped: " << r.err;
    EXPECT_EQ(r.err.find("error"), std::string::npos) << r.err;
    // Destroyed only once the manager has stopped: a manager still at work on
    // a window's earlier events meets the window gone, an error by design.
    for (uint32_t w : windows) EXPECT_EQ(ErrorOf(a_, a_.c->request(X_DestroyWindow).put32(w)), Success);
    EXPECT_EQ(ErrorOf(a_, a_.c->request(X_DestroyWindow).put32(probe)), Success);
  }
}

// In the rootless mode top-level windows draw through their native frames
// while a drawing lasts; redirected windows resized, unmapped and destroyed
// in the middle of drawing keep every pixmap valid.
class CompositeRootless : public CompositeWire {
 protected:
  static void SetUpTestSuite() {
    ServerOptions options;
    options.mode = "-rootless";
    options.args = {"+extension", "Composite"};
    StartSharedServer(options);
  }
};

TEST_P(CompositeRootless, GeometryChangesWhileDrawing) {
  for (uint8_t update : {Automatic, Manual}) {
    const uint32_t w = Window(a_, root_, 30, 30, 60, 40, 2);
    ASSERT_EQ(Redirect(a_, RedirectWindow, w, update), Success);
    const uint32_t gc = a_.next++;
    ASSERT_EQ(ErrorOf(a_, a_.c->request(X_CreateGC).put32(gc).put32(w).put32(0)), Success);
    std::vector<uint8_t> batch;
    auto add = [&](const Request& r) {
      const std::vector<uint8_t> bytes = r.encode();
      batch.insert(batch.end(), bytes.begin(), bytes.end());
    };
    auto fill = [&] {
      return a_.c->request(X_PolyFillRectangle).put32(w).put32(gc).put16(0).put16(0).put16(200).put16(200);
    };
    uint32_t requests = 0;
    for (int size : {80, 30, 120}) {
      add(fill());
      add(a_.c->request(X_ConfigureWindow).put32(w).put16(CWWidth).put16(0).put32(size));
      add(fill());
      requests += 3;
    }
    add(a_.c->request(X_UnmapWindow).put32(w));
    add(fill());
    add(a_.c->request(X_MapWindow).put32(w));
    add(fill());
    add(a_.c->request(X_DestroyWindow).put32(w));
    requests += 5;
    ASSERT_TRUE(a_.c->sendRaw(batch, requests));
    EXPECT_EQ(ErrorOf(a_, a_.c->request(X_FreeGC).put32(gc)), Success);
  }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, CompositeRootless, testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst),
                         [](const testing::TestParamInfo<ByteOrder>& info) {
                           return info.param == ByteOrder::LSBFirst ? std::string("LSB") : std::string("MSB");
                         });

INSTANTIATE_TEST_SUITE_P(ByteOrders, CompositeWire, testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst),
                         [](const testing::TestParamInfo<ByteOrder>& info) {
                           return info.param == ByteOrder::LSBFirst ? std::string("LSB") : std::string("MSB");
                         });

}  // namespace
}  // namespace hwtest
