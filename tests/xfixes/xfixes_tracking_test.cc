// XFIXES's tracking on the wire, from raw clients of both byte orders: the
// shown cursor's notify events and its image (read back equal to a RENDER
// cursor's pixels), cursor names, replacing cursors by cursor and by name,
// and selection notify events across connections for each kind of change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "proto/renderproto.h"
#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

enum Minor : uint8_t {
  QueryVersion = 0,
  SelectSelectionInput = 2,
  SelectCursorInput = 3,
  GetCursorImage = 4,
  SetCursorName = 23,
  GetCursorName = 24,
  GetCursorImageAndName = 25,
  ChangeCursor = 26,
  ChangeCursorByName = 27,
};

// One connection that agreed XFIXES 3.0, with helpers for its requests.
class Peer {
 public:
  explicit Peer(ByteOrder order) : c_(order) {}

  bool Open(int display) {
    if (!c_.connectDisplay(display) || !c_.handshake(&setup_)) return false;
    root_ = setup_.roots[0].root;
    next_ = setup_.ridBase;
    Packet fixes = Extension("XFIXES"), render = Extension("RENDER"), xtest = Extension("XTEST");
    if (!fixes.card8(8) || !render.card8(8)) return false;
    fixes_ = fixes.card8(9);
    eventBase_ = fixes.card8(10);
    render_ = render.card8(9);
    xtest_ = xtest.card8(9);
    return Ask(X(QueryVersion).put32(3).put32(0)).isReply();
  }

  RawClient& c() { return c_; }
  uint32_t root() const { return root_; }
  uint32_t NewId() { return next_++; }
  Request X(Minor minor) { return c_.request(fixes_, minor); }
  Request Render(uint8_t minor) { return c_.request(render_, minor); }

  Packet Ask(const Request& r) {
    const int seq = c_.send(r);
    return c_.readReplyOrError(static_cast<uint16_t>(seq), kDefaultTimeoutMs, &events_);
  }
  int ErrorOf(const Request& r, uint32_t* value = nullptr) { return c_.errorOf(r.encode(), value, 1, &events_); }

  // The XFIXES events (of the code, 0 selection notify, 1 cursor notify)
  // that arrived up to a round trip, taken from the queue.
  std::vector<Packet> Events(int code) {
    EXPECT_EQ(ErrorOf(c_.request(X_GetInputFocus)), Success);
    std::vector<Packet> out, rest;
    for (Packet& p : events_) (p.isEvent() && p.eventCode() == eventBase_ + code ? out : rest).push_back(p);
    events_ = rest;
    return out;
  }

  uint32_t Atom(const std::string& name) {
    const auto length = static_cast<uint16_t>(name.size());
    Packet p = Ask(c_.request(X_InternAtom, 0).put16(length).put16(0).putString(name).pad());
    EXPECT_TRUE(p.isReply());
    return p.card32(8);
  }
  uint32_t Window(int x, int y, int w, int h, uint32_t cursor = None) {
    const uint32_t id = NewId();
    Request r = c_.request(X_CreateWindow, 0).put32(id).put32(root_).put16(x).put16(y).put16(w).put16(h);
    r.put16(0).put16(InputOutput).put32(0).put32(cursor ? CWCursor : 0);
    if (cursor) r.put32(cursor);
    EXPECT_EQ(ErrorOf(r), Success);
    EXPECT_EQ(ErrorOf(c_.request(X_MapWindow).put32(id)), Success);
    return id;
  }
  void Warp(int x, int y) {
    Request warp = c_.request(X_WarpPointer).put32(None).put32(root_).put32(0).put32(0);
    EXPECT_EQ(ErrorOf(warp.put16(static_cast<uint16_t>(x)).put16(static_cast<uint16_t>(y))), Success);
  }
  // The first pointer button pressed (true) or released where the pointer is.
  void Button(bool press) {
    Request r = c_.request(xtest_, 2).put8(press ? ButtonPress : ButtonRelease).put8(1).put16(0).put32(0).put32(None);
    EXPECT_EQ(ErrorOf(r.put32(0).put32(0).put16(0).put16(0).put32(0).put32(0)), Success);
  }
  // A cursor of two colours from bitmaps: rows of '#' (mask and source),
  // '+' (mask only) and '.' (neither), every row as wide as the first.
  uint32_t BitmapCursor(const std::vector<std::string>& rows, uint16_t fore[3], uint16_t back[3]) {
    const uint16_t width = static_cast<uint16_t>(rows[0].size()), height = static_cast<uint16_t>(rows.size());
    auto bitmap = [&](const std::string& set) {
      const uint32_t pixmap = NewId(), gc = NewId();
      EXPECT_EQ(ErrorOf(c_.request(X_CreatePixmap, 1).put32(pixmap).put32(root_).put16(width).put16(height)), Success);
      EXPECT_EQ(ErrorOf(c_.request(X_CreateGC).put32(gc).put32(pixmap).put32(0)), Success);
      Request put = c_.request(X_PutImage, XYPixmap).put32(pixmap).put32(gc).put16(width).put16(height);
      put.put16(0).put16(0).put8(0).put8(1).put16(0);
      const bool msbFirst = setup_.bitmapBitOrder != 0;
      for (const std::string& row : rows) {
        std::vector<uint8_t> bytes((width + 31) / 32 * 4, 0);
        for (size_t x = 0; x < row.size(); x++)
          if (set.find(row[x]) != std::string::npos) bytes[x / 8] |= msbFirst ? 0x80 >> (x % 8) : 1 << (x % 8);
        put.putBytes(bytes.data(), bytes.size());
      }
      EXPECT_EQ(ErrorOf(put), Success);
      EXPECT_EQ(ErrorOf(c_.request(X_FreeGC).put32(gc)), Success);
      return pixmap;
    };
    const uint32_t source = bitmap("#"), mask = bitmap("#+"), cursor = NewId();
    Request create = c_.request(X_CreateCursor).put32(cursor).put32(source).put32(mask);
    create.put16(fore[0]).put16(fore[1]).put16(fore[2]).put16(back[0]).put16(back[1]).put16(back[2]).put16(0).put16(0);
    EXPECT_EQ(ErrorOf(create), Success);
    for (uint32_t pixmap : {source, mask}) EXPECT_EQ(ErrorOf(c_.request(X_FreePixmap).put32(pixmap)), Success);
    return cursor;
  }
  int Name(uint32_t cursor, const std::string& name, Minor minor = SetCursorName) {
    return ErrorOf(X(minor).put32(cursor).put16(static_cast<uint16_t>(name.size())).put16(0).putString(name).pad());
  }

  // A width x height cursor of an ARGB picture, hot spot (2, 3) or its
  // far edge: its pixels (as the picture's pixmap holds them) into *pixels. Columns left of the middle
  // are opaque red, the others opaque white, and pixel (1, 1) half
  // transparent grey.
  uint32_t RenderCursor(uint16_t width, uint16_t height, std::vector<uint32_t>* pixels) {
    uint32_t argb32 = 0;
    Packet formats = Ask(Render(X_RenderQueryPictFormats));
    for (uint32_t i = 0; i < formats.card32(8); i++) {
      const size_t at = 32 + 28 * i;
      if (formats.card8(at + 5) == 32 && formats.card16(at + 22) == 0xff) argb32 = formats.card32(at);
    }
    EXPECT_NE(argb32, 0u);
    const uint32_t pixmap = NewId(), picture = NewId(), cursor = NewId();
    EXPECT_EQ(ErrorOf(c_.request(X_CreatePixmap, 32).put32(pixmap).put32(root_).put16(width).put16(height)), Success);
    EXPECT_EQ(ErrorOf(Render(X_RenderCreatePicture).put32(picture).put32(pixmap).put32(argb32).put32(0)), Success);
    auto fill = [&](uint16_t r, uint16_t g, uint16_t b, uint16_t a, int x, int y, int w, int h) {
      Request req = Render(X_RenderFillRectangles).put8(PictOpSrc).put8(0).put16(0).put32(picture);
      req.put16(r).put16(g).put16(b).put16(a).put16(x).put16(y).put16(w).put16(h);
      EXPECT_EQ(ErrorOf(req), Success);
    };
    fill(0xffff, 0, 0, 0xffff, 0, 0, width / 2, height);
    fill(0xffff, 0xffff, 0xffff, 0xffff, width / 2, 0, width - width / 2, height);
    fill(0x8000, 0x8000, 0x8000, 0x8000, 1, 1, 1, 1);
    Packet image = Ask(c_.request(X_GetImage, ZPixmap).put32(pixmap).put32(0).put16(width).put16(height).put32(~0u));
    EXPECT_TRUE(image.isReply());
    // Image data come in the server's image byte order, whatever the client's.
    const WireReader data(setup_.imageByteOrder == 0 ? ByteOrder::LSBFirst : ByteOrder::MSBFirst, image.bytes.data(),
                          image.bytes.size());
    pixels->clear();
    for (size_t i = 0; i < size_t{width} * height; i++) pixels->push_back(data.card32(32 + 4 * i));
    const uint16_t xhot = std::min<uint16_t>(2, width), yhot = std::min<uint16_t>(3, height);
    EXPECT_EQ(ErrorOf(Render(X_RenderCreateCursor).put32(cursor).put32(picture).put16(xhot).put16(yhot)), Success);
    EXPECT_EQ(ErrorOf(Render(X_RenderFreePicture).put32(picture)), Success);
    EXPECT_EQ(ErrorOf(c_.request(X_FreePixmap).put32(pixmap)), Success);
    return cursor;
  }

 private:
  Packet Extension(const std::string& name) {
    return Ask(c_.request(X_QueryExtension).put16(static_cast<uint16_t>(name.size())).put16(0).putString(name).pad());
  }

  RawClient c_;
  SetupInfo setup_;
  uint32_t root_ = 0, next_ = 0;
  uint8_t fixes_ = 0, render_ = 0, xtest_ = 0, eventBase_ = 0;
  std::vector<Packet> events_;
};

// What GetCursorImage or GetCursorImageAndName answers.
struct ShownCursor {
  int x, y, width, height, xhot, yhot;
  uint32_t serial, atom = 0;
  std::vector<uint32_t> pixels{};
  std::string name{};
};

ShownCursor ReadShown(const Packet& p, bool withName) {
  EXPECT_TRUE(p.isReply());
  ShownCursor s{int16_t(p.card16(8)), int16_t(p.card16(10)), p.card16(12), p.card16(14), p.card16(16),
                p.card16(18), p.card32(20)};
  const size_t count = size_t(s.width) * s.height;
  for (size_t i = 0; i < count; i++) s.pixels.push_back(p.card32(32 + 4 * i));
  size_t nameUnits = 0;
  if (withName) {
    s.atom = p.card32(24);
    s.name = p.reader().string(32 + 4 * count, p.card16(28));
    nameUnits = (s.name.size() + 3) / 4;
  }
  EXPECT_EQ(p.replyLength(), count + nameUnits);
  return s;
}

class XFixesTracking : public SharedServerSuite, public testing::WithParamInterface<ByteOrder> {
 protected:
  std::unique_ptr<Peer> Open() {
    auto peer = std::make_unique<Peer>(GetParam());
    EXPECT_TRUE(peer->Open(server_->display()));
    return peer;
  }
};

TEST_P(XFixesTracking, ShownCursorIsNotifiedAndReadBack) {
  auto a = Open(), watcher = Open();
  const uint32_t watched = watcher->Window(0, 0, 1, 1);
  ASSERT_EQ(watcher->ErrorOf(watcher->X(SelectCursorInput).put32(watched).put32(1)), Success);
  ASSERT_EQ(watcher->ErrorOf(watcher->X(SelectCursorInput).put32(watched).put32(1)), Success) << "twice: one record";

  std::vector<uint32_t> pixels;
  const uint32_t cursor = a->RenderCursor(7, 5, &pixels);
  ASSERT_EQ(pixels.size(), 35u);
  EXPECT_EQ(pixels[0], 0xffff0000u);
  EXPECT_EQ(pixels[6], 0xffffffffu);
  EXPECT_EQ(pixels[8], 0x80808080u);
  ASSERT_EQ(a->Name(cursor, "hw-tracked"), Success);
  a->Window(100, 100, 50, 50, cursor);
  a->Warp(120, 130);

  const std::vector<Packet> notes = watcher->Events(1);
  ASSERT_EQ(notes.size(), 1u) << "one event for one change, from one record";
  const Packet& note = notes[0];
  EXPECT_EQ(note.data1(), 0) << "subtype: the displayed cursor";
  EXPECT_EQ(note.card32(4), watched);
  EXPECT_EQ(note.card32(16), watcher->Atom("hw-tracked"));

  const ShownCursor shown = ReadShown(a->Ask(a->X(GetCursorImage)), false);
  EXPECT_EQ(shown.serial, note.card32(8));
  EXPECT_EQ(std::vector<int>({shown.x, shown.y, shown.width, shown.height, shown.xhot, shown.yhot}),
            std::vector<int>({120, 130, 7, 5, 2, 3}));
  EXPECT_EQ(shown.pixels, pixels);
  const ShownCursor named = ReadShown(a->Ask(a->X(GetCursorImageAndName)), true);
  EXPECT_EQ(named.pixels, pixels);
  EXPECT_EQ(named.serial, shown.serial);
  EXPECT_EQ(named.name, "hw-tracked");
  EXPECT_EQ(named.atom, note.card32(16));

  a->Warp(110, 110);
  EXPECT_TRUE(watcher->Events(1).empty()) << "the same cursor shown again";
  a->Warp(10, 300);
  EXPECT_EQ(watcher->Events(1).size(), 1u) << "back to the root's cursor";
  ASSERT_EQ(watcher->ErrorOf(watcher->c().request(X_DestroyWindow).put32(watched)), Success);
  a->Warp(120, 130);
  EXPECT_TRUE(watcher->Events(1).empty()) << "the selection went with its window";

  const uint32_t again = watcher->Window(0, 0, 1, 1);
  ASSERT_EQ(watcher->ErrorOf(watcher->X(SelectCursorInput).put32(again).put32(1)), Success);
  ASSERT_EQ(watcher->ErrorOf(watcher->X(SelectCursorInput).put32(again).put32(0)), Success);
  a->Warp(10, 300);
  EXPECT_TRUE(watcher->Events(1).empty()) << "mask 0 drops the selection";
}

// A client that follows the cursor on its own windows goes while the
// pointer is over one of them with a cursor of its own: its windows and
// selections go in whatever order, and the cursor changes meanwhile.
TEST_P(XFixesTracking, ClientGoesWhileFollowingTheCursor) {
  for (bool selectFirst : {true, false}) {
    auto a = Open(), b = Open();
    std::vector<uint32_t> pixels;
    const uint32_t cursor = a->RenderCursor(3, 3, &pixels);
    uint32_t watched = 0, under = 0;
    for (int i = 0; i < 2; i++) {
      if ((i == 0) == selectFirst) {
        watched = a->Window(0, 0, 1, 1);
        for (int k = 0; k < 4; k++) a->Window(0, 0, 1, 1);  // more windows, to spread the resources
        ASSERT_EQ(a->ErrorOf(a->X(SelectCursorInput).put32(watched).put32(1)), Success);
      } else {
        under = a->Window(400, 200, 30, 30, cursor);
      }
    }
    a->Warp(410, 210);
    ASSERT_EQ(b->ErrorOf(b->c().request(X_KillClient).put32(under)), Success);
    EXPECT_EQ(b->ErrorOf(b->c().request(X_GetInputFocus)), Success) << "the server lives";
  }
}

TEST_P(XFixesTracking, CursorNamesAreKeptAndRead) {
  auto a = Open();
  std::vector<uint32_t> pixels;
  const uint32_t cursor = a->RenderCursor(2, 2, &pixels);
  Packet unnamed = a->Ask(a->X(GetCursorName).put32(cursor));
  ASSERT_TRUE(unnamed.isReply());
  EXPECT_EQ(unnamed.card32(8), 0u);
  EXPECT_EQ(unnamed.card16(12), 0u);
  EXPECT_EQ(unnamed.replyLength(), 0u);
  for (const std::string name : {"left_ptr", "hw-a-longer-name"}) {
    ASSERT_EQ(a->Name(cursor, name), Success);
    Packet p = a->Ask(a->X(GetCursorName).put32(cursor));
    ASSERT_TRUE(p.isReply());
    EXPECT_EQ(p.card32(8), a->Atom(name));
    EXPECT_EQ(p.replyLength(), (name.size() + 3) / 4);
    EXPECT_EQ(p.reader().string(32, p.card16(12)), name);
  }
}

// A two-colour cursor reads back as its colours (the high byte of each
// channel, opaque) where its mask shows, and 0 elsewhere.
TEST_P(XFixesTracking, BitmapCursorImageTakesItsColours) {
  auto a = Open();
  const struct {
    uint16_t fore[3], back[3];
    uint32_t foreArgb, backArgb;
  } colours[] = {
      {{0xffff, 0xffff, 0xffff}, {0, 0, 0}, 0xffffffff, 0xff000000},
      {{0x1234, 0x5678, 0x9abc}, {0x00ff, 0xff00, 0x8080}, 0xff12569a, 0xff00ff80},
  };
  int x = 500;
  for (const auto& k : colours) {
    uint16_t fore[3] = {k.fore[0], k.fore[1], k.fore[2]}, back[3] = {k.back[0], k.back[1], k.back[2]};
    const uint32_t cursor = a->BitmapCursor({"#+.......#", "..+#.....+", "#........."}, fore, back);
    a->Window(x, 400, 20, 20, cursor);
    a->Warp(x + 5, 405);
    x += 40;
    const uint32_t F = k.foreArgb, B = k.backArgb;
    const std::vector<uint32_t> want = {F, B, 0, 0, 0, 0, 0, 0, 0, F,  //
                                        0, 0, B, F, 0, 0, 0, 0, 0, B,  //
                                        F, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const ShownCursor shown = ReadShown(a->Ask(a->X(GetCursorImage)), false);
    EXPECT_EQ(shown.width, 10);
    EXPECT_EQ(shown.height, 3);
    EXPECT_EQ(shown.pixels, want);
  }
}

// ChangeCursor and ChangeCursorByName replace the cursor in windows and
// cursor resources, and the pointer shows the replacement at once.
TEST_P(XFixesTracking, CursorsAreReplacedEverywhere) {
  auto a = Open(), b = Open();
  std::vector<uint32_t> pixels, bigPixels, otherPixels;
  const uint32_t shown = a->RenderCursor(3, 3, &pixels);
  const uint32_t big = b->RenderCursor(9, 4, &bigPixels);
  const uint32_t other = b->RenderCursor(5, 6, &otherPixels);
  ASSERT_EQ(a->Name(shown, "hw-replaced"), Success);
  ASSERT_EQ(b->Name(big, "hw-big"), Success);
  a->Window(300, 100, 40, 40, shown);
  a->Warp(310, 110);
  EXPECT_EQ(ReadShown(a->Ask(a->X(GetCursorImage)), false).pixels, pixels);

  // Another client's request replaces the first client's uses.
  ASSERT_EQ(b->ErrorOf(b->X(ChangeCursor).put32(big).put32(shown)), Success);
  EXPECT_EQ(ReadShown(a->Ask(a->X(GetCursorImage)), false).pixels, bigPixels) << "the window's cursor";
  Packet name = a->Ask(a->X(GetCursorName).put32(shown));
  EXPECT_EQ(name.card32(8), a->Atom("hw-big")) << "the cursor resource holds the replacement";

  EXPECT_EQ(b->Name(other, "hw-no-cursor-has-this", ChangeCursorByName), Success);
  EXPECT_EQ(ReadShown(a->Ask(a->X(GetCursorImage)), false).pixels, bigPixels) << "nothing of that name";
  ASSERT_EQ(b->Name(other, "hw-big", ChangeCursorByName), Success);
  const ShownCursor now = ReadShown(a->Ask(a->X(GetCursorImageAndName)), true);
  EXPECT_EQ(now.pixels, otherPixels) << "every cursor of the name";
  EXPECT_EQ(now.name, "");
}

// The server's own default cursor may be replaced too (a client can name
// its ID); the server then gives the replacement to windows whose cursor is
// set back to None, never the cursor it replaced.
TEST_P(XFixesTracking, ServerCursorReplacedStaysUsable) {
  auto a = Open();
  uint32_t serverCursor = 0;
  for (uint32_t id = 1; id < 4096 && !serverCursor; id++)
    if (a->Ask(a->X(GetCursorName).put32(id)).isReply()) serverCursor = id;
  ASSERT_NE(serverCursor, 0u) << "the server's cursor resource";
  std::vector<uint32_t> pixels;
  const uint32_t mine = a->RenderCursor(5, 5, &pixels);
  a->Warp(2, 600);
  ASSERT_EQ(a->ErrorOf(a->X(ChangeCursor).put32(mine).put32(serverCursor)), Success);
  ASSERT_EQ(a->ErrorOf(a->c().request(X_FreeCursor).put32(mine)), Success);
  EXPECT_EQ(ReadShown(a->Ask(a->X(GetCursorImage)), false).pixels, pixels);
  for (uint32_t cursor : {serverCursor, uint32_t{None}})
    ASSERT_EQ(a->ErrorOf(a->c().request(X_ChangeWindowAttributes).put32(a->root()).put32(CWCursor).put32(cursor)),
              Success);
  const uint32_t window = a->Window(0, 590, 20, 20);
  EXPECT_EQ(a->ErrorOf(a->c().request(X_ChangeWindowAttributes).put32(window).put32(CWCursor).put32(None)), Success);
  EXPECT_EQ(ReadShown(a->Ask(a->X(GetCursorImage)), false).pixels, pixels);
}

// A passive grab's cursor is replaced too: the replacement shows once a
// press activates the grab.
TEST_P(XFixesTracking, PassiveGrabCursorIsReplaced) {
  auto a = Open();
  std::vector<uint32_t> grabbed, replacement;
  const uint32_t cursor = a->RenderCursor(4, 4, &grabbed), other = a->RenderCursor(6, 2, &replacement);
  const uint32_t window = a->Window(200, 300, 40, 40);
  Request grab = a->c().request(X_GrabButton, 0).put32(window).put16(ButtonPressMask).put8(GrabModeAsync);
  ASSERT_EQ(a->ErrorOf(grab.put8(GrabModeAsync).put32(None).put32(cursor).put8(1).put8(0).put16(AnyModifier)), Success);
  ASSERT_EQ(a->ErrorOf(a->X(ChangeCursor).put32(other).put32(cursor)), Success);
  ASSERT_EQ(a->ErrorOf(a->c().request(X_FreeCursor).put32(cursor)), Success);
  a->Warp(210, 310);
  a->Button(true);
  EXPECT_EQ(ReadShown(a->Ask(a->X(GetCursorImage)), false).pixels, replacement);
  a->Button(false);
}

// Selection notify for each kind of change, to two windows of one client
// with different masks.
TEST_P(XFixesTracking, SelectionChangesAreNotified) {
  auto listener = Open(), owner = Open();
  const uint32_t selection = listener->Atom("HW_TRACKED_SELECTION");
  const uint32_t all = listener->Window(0, 0, 1, 1), ownerOnly = listener->Window(0, 0, 1, 1);
  ASSERT_EQ(listener->ErrorOf(listener->X(SelectSelectionInput).put32(all).put32(selection).put32(7)), Success);
  ASSERT_EQ(listener->ErrorOf(listener->X(SelectSelectionInput).put32(ownerOnly).put32(selection).put32(1)), Success);

  auto take = [&](uint32_t window) {
    ASSERT_EQ(owner->ErrorOf(owner->c().request(X_SetSelectionOwner).put32(window).put32(selection).put32(0)), Success);
  };
  struct Seen {
    uint8_t subtype;
    uint32_t window, owner;
    bool operator==(const Seen&) const = default;
  };
  auto seen = [&] {
    std::vector<Seen> out;
    for (const Packet& p : listener->Events(0)) {
      EXPECT_EQ(p.card32(12), selection);
      out.push_back({p.data1(), p.card32(4), p.card32(8)});
    }
    return out;
  };
  const uint32_t first = owner->Window(0, 0, 1, 1);
  take(first);
  EXPECT_EQ(seen(), (std::vector<Seen>{{0, all, first}, {0, ownerOnly, first}})) << "new owner";
  take(None);
  EXPECT_EQ(seen(), (std::vector<Seen>{{0, all, 0}, {0, ownerOnly, 0}})) << "owner set to None";
  take(first);
  seen();
  ASSERT_EQ(owner->ErrorOf(owner->c().request(X_DestroyWindow).put32(first)), Success);
  EXPECT_EQ(seen(), (std::vector<Seen>{{1, all, 0}})) << "owner window destroyed";
  const uint32_t second = owner->Window(0, 0, 1, 1);
  take(second);
  seen();
  // Killing the owner closes it within the listener's request.
  ASSERT_EQ(listener->ErrorOf(listener->c().request(X_KillClient).put32(second)), Success);
  EXPECT_EQ(seen(), (std::vector<Seen>{{2, all, 0}})) << "owner client closed";
}

INSTANTIATE_TEST_SUITE_P(BothByteOrders, XFixesTracking, testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst),
                         [](const testing::TestParamInfo<ByteOrder>& info) {
                           return info.param == ByteOrder::LSBFirst ? "LSBFirst" : "MSBFirst";
                         });

}  // namespace
}  // namespace hwtest
