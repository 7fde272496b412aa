// The GC requests through the wire: CreateGC, ChangeGC, CopyGC, SetDashes,
// SetClipRectangles and FreeGC with every component and their errors, sent
// by the stock client library in this machine's byte order and by the raw
// client in the other; malformed lengths through the raw client in both.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/rawclient.h"
#include "support/server_harness.h"
#include "support/xcb_client.h"

namespace hwtest {
namespace {

// The answer to one request: 0 when it succeeded, else the error code with
// its value.
struct Outcome {
  int error = -1;
  uint32_t value = 0;
};

// One connection that sends the GC requests, whatever the client.
class GCWire {
 public:
  virtual ~GCWire() = default;
  virtual uint32_t NewId() = 0;
  virtual uint32_t Root() const = 0;
  virtual Outcome CreatePixmap(uint32_t pixmap, uint8_t depth, uint16_t width, uint16_t height) = 0;
  virtual Outcome CreateGC(uint32_t gc, uint32_t drawable, uint32_t mask, const std::vector<uint32_t>& values) = 0;
  virtual Outcome ChangeGC(uint32_t gc, uint32_t mask, const std::vector<uint32_t>& values) = 0;
  virtual Outcome CopyGC(uint32_t source, uint32_t destination, uint32_t mask) = 0;
  virtual Outcome SetDashes(uint32_t gc, uint16_t offset, const std::vector<uint8_t>& dashes) = 0;
  virtual Outcome SetClipRectangles(uint32_t gc, uint8_t ordering, int16_t x, int16_t y,
                                    const std::vector<xcb_rectangle_t>& rectangles) = 0;
  virtual Outcome FreeGC(uint32_t gc) = 0;
};

// libxcb, in this machine's byte order.
class XcbWire : public GCWire {
 public:
  explicit XcbWire(const std::string& display) : client_(display), c_(client_.c()), root_(client_.root()) {}
  bool ok() const { return client_.ok(); }

  uint32_t NewId() override { return xcb_generate_id(c_); }
  uint32_t Root() const override { return root_; }
  Outcome CreatePixmap(uint32_t pixmap, uint8_t depth, uint16_t width, uint16_t height) override {
    return Check(xcb_create_pixmap_checked(c_, depth, pixmap, root_, width, height));
  }
  Outcome CreateGC(uint32_t gc, uint32_t drawable, uint32_t mask, const std::vector<uint32_t>& values) override {
    return Check(xcb_create_gc_checked(c_, gc, drawable, mask, values.data()));
  }
  Outcome ChangeGC(uint32_t gc, uint32_t mask, const std::vector<uint32_t>& values) override {
    return Check(xcb_change_gc_checked(c_, gc, mask, values.data()));
  }
  Outcome CopyGC(uint32_t source, uint32_t destination, uint32_t mask) override {
    return Check(xcb_copy_gc_checked(c_, source, destination, mask));
  }
  Outcome SetDashes(uint32_t gc, uint16_t offset, const std::vector<uint8_t>& dashes) override {
    return Check(xcb_set_dashes_checked(c_, gc, offset, static_cast<uint16_t>(dashes.size()), dashes.data()));
  }
  Outcome SetClipRectangles(uint32_t gc, uint8_t ordering, int16_t x, int16_t y,
                            const std::vector<xcb_rectangle_t>& rectangles) override {
    return Check(xcb_set_clip_rectangles_checked(c_, ordering, gc, x, y, static_cast<uint32_t>(rectangles.size()),
                                                 rectangles.data()));
  }
  Outcome FreeGC(uint32_t gc) override { return Check(xcb_free_gc_checked(c_, gc)); }

 private:
  Outcome Check(xcb_void_cookie_t cookie) {
    Outcome outcome;
    outcome.error = client_.ErrorOf(cookie, &outcome.value);
    return outcome;
  }

  XcbClient client_;
  xcb_connection_t* c_;
  uint32_t root_;
};

// The raw client, in either byte order; also sends what no library would.
class RawWire : public GCWire {
 public:
  RawWire(ByteOrder order, int display) : c_(order) {
    if (!c_.connectDisplay(display) || !c_.handshake(&setup_) || setup_.roots.empty()) return;
    root_ = setup_.roots[0].root;
  }
  bool ok() const { return root_ != 0; }

  uint32_t NewId() override { return setup_.ridBase | nextId_++; }
  uint32_t Root() const override { return root_; }
  Outcome CreatePixmap(uint32_t pixmap, uint8_t depth, uint16_t width, uint16_t height) override {
    return Send(Req(XCB_CREATE_PIXMAP, depth).put32(pixmap).put32(root_).put16(width).put16(height));
  }
  Outcome CreateGC(uint32_t gc, uint32_t drawable, uint32_t mask, const std::vector<uint32_t>& values) override {
    return Send(Values(Req(XCB_CREATE_GC).put32(gc).put32(drawable).put32(mask), values));
  }
  Outcome ChangeGC(uint32_t gc, uint32_t mask, const std::vector<uint32_t>& values) override {
    return Send(Values(Req(XCB_CHANGE_GC).put32(gc).put32(mask), values));
  }
  Outcome CopyGC(uint32_t source, uint32_t destination, uint32_t mask) override {
    return Send(Req(XCB_COPY_GC).put32(source).put32(destination).put32(mask));
  }
  Outcome SetDashes(uint32_t gc, uint16_t offset, const std::vector<uint8_t>& dashes) override {
    return Send(Req(XCB_SET_DASHES)
                    .put32(gc)
                    .put16(offset)
                    .put16(static_cast<uint16_t>(dashes.size()))
                    .putBytes(dashes.data(), dashes.size())
                    .pad());
  }
  Outcome SetClipRectangles(uint32_t gc, uint8_t ordering, int16_t x, int16_t y,
                            const std::vector<xcb_rectangle_t>& rectangles) override {
    Request r = Req(XCB_SET_CLIP_RECTANGLES, ordering).put32(gc).put16(static_cast<uint16_t>(x)).put16(
        static_cast<uint16_t>(y));
    for (const xcb_rectangle_t& rect : rectangles)
      r.put16(static_cast<uint16_t>(rect.x)).put16(static_cast<uint16_t>(rect.y)).put16(rect.width).put16(rect.height);
    return Send(r);
  }
  Outcome FreeGC(uint32_t gc) override { return Send(Req(XCB_FREE_GC).put32(gc)); }

  Request Req(uint8_t opcode, uint8_t data = 0) const { return c_.request(opcode, data); }
  static Request& Values(Request& r, const std::vector<uint32_t>& values) {
    for (uint32_t v : values) r.put32(v);
    return r;
  }
  static Request Values(Request&& r, const std::vector<uint32_t>& values) { return Values(r, values); }

  // Sends the request as it is, or with another length in its header.
  Outcome Send(const Request& r) { return Result(c_.send(r)); }
  Outcome SendWithLength(const Request& r, uint16_t units) {
    if (!c_.sendRaw(r.encodeWithLength(units), 1)) return {};
    return Result(static_cast<int>(c_.sequence() & 0xffff));
  }

 private:
  // The error for the request, or success once a round trip after it came
  // back.
  Outcome Result(int seq) {
    if (seq < 0) return {};
    Packet error;
    const int code = c_.errorOfSequence(static_cast<uint16_t>(seq), &error);
    if (code < 0) return {};
    return {code, code == 0 ? 0 : error.badValue()};
  }

  RawClient c_;
  SetupInfo setup_;
  uint32_t root_ = 0;
  uint32_t nextId_ = 1;
};

// The error and, where the error names one, its value.
void ExpectOutcome(const Outcome& got, int error, uint32_t value) {
  EXPECT_EQ(got.error, error);
  if (error != 0 && error != XCB_MATCH && error != XCB_LENGTH) {
    EXPECT_EQ(got.value, value);
  }
}

// Every GC request and error that a well-formed request can meet.
void RunGCRequests(GCWire& w) {
  const uint32_t root = w.Root();
  const uint32_t deep = w.NewId(), bitmap = w.NewId();
  ASSERT_EQ(w.CreatePixmap(deep, 24, 8, 8).error, 0);
  ASSERT_EQ(w.CreatePixmap(bitmap, 1, 8, 8).error, 0);
  const uint32_t gc = w.NewId(), gc1 = w.NewId();
  ASSERT_EQ(w.CreateGC(gc, root, 0, {}).error, 0);
  ASSERT_EQ(w.CreateGC(gc1, bitmap, 0, {}).error, 0);
  const uint32_t bogus = w.NewId();  // never created

  {
    SCOPED_TRACE("every component but the font, in one CreateGC");
    const uint32_t all = w.NewId();
    const uint32_t mask = 0x7fffff & ~XCB_GC_FONT;
    const std::vector<uint32_t> values = {
        XCB_GX_XOR, 0xffffff, 1, 0, 2, XCB_LINE_STYLE_ON_OFF_DASH, XCB_CAP_STYLE_ROUND, XCB_JOIN_STYLE_ROUND,
        XCB_FILL_STYLE_TILED, XCB_FILL_RULE_WINDING, deep, bitmap, 1, 2, XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS, 0,
        3, 4, bitmap, 5, 3, XCB_ARC_MODE_CHORD};
    ExpectOutcome(w.CreateGC(all, root, mask, values), 0, 0);
    ExpectOutcome(w.CopyGC(all, gc, mask), 0, 0);
    ExpectOutcome(w.FreeGC(all), 0, 0);
  }

  struct Change {
    const char* what;
    uint32_t mask;
    uint32_t value;
    int error;
    uint32_t errorValue;
  } changes[] = {
      {"function 15", XCB_GC_FUNCTION, 15, 0, 0},
      {"function 16", XCB_GC_FUNCTION, 16, XCB_VALUE, 16},
      {"line width", XCB_GC_LINE_WIDTH, 65535, 0, 0},
      {"line style 3", XCB_GC_LINE_STYLE, 3, XCB_VALUE, 3},
      {"line style 256", XCB_GC_LINE_STYLE, 256, XCB_VALUE, 256},
      {"cap style 4", XCB_GC_CAP_STYLE, 4, XCB_VALUE, 4},
      {"join style 3", XCB_GC_JOIN_STYLE, 3, XCB_VALUE, 3},
      {"fill style 4", XCB_GC_FILL_STYLE, 4, XCB_VALUE, 4},
      {"fill rule 2", XCB_GC_FILL_RULE, 2, XCB_VALUE, 2},
      {"subwindow mode 2", XCB_GC_SUBWINDOW_MODE, 2, XCB_VALUE, 2},
      {"graphics exposures 2", XCB_GC_GRAPHICS_EXPOSURES, 2, XCB_VALUE, 2},
      {"arc mode 2", XCB_GC_ARC_MODE, 2, XCB_VALUE, 2},
      {"dash list 0", XCB_GC_DASH_LIST, 0, XCB_VALUE, 0},
      {"dash list 4", XCB_GC_DASH_LIST, 4, 0, 0},
      {"tile of depth 1", XCB_GC_TILE, bitmap, XCB_MATCH, 0},
      {"stipple of depth 24", XCB_GC_STIPPLE, deep, XCB_MATCH, 0},
      {"clip mask of depth 24", XCB_GC_CLIP_MASK, deep, XCB_MATCH, 0},
      {"clip mask None", XCB_GC_CLIP_MASK, XCB_NONE, 0, 0},
      {"no such tile", XCB_GC_TILE, bogus, XCB_PIXMAP, bogus},
      {"a window as tile", XCB_GC_TILE, root, XCB_PIXMAP, root},
      {"no such stipple", XCB_GC_STIPPLE, bogus, XCB_PIXMAP, bogus},
      {"no such clip mask", XCB_GC_CLIP_MASK, bogus, XCB_PIXMAP, bogus},
      {"no such font", XCB_GC_FONT, bogus, XCB_FONT, bogus},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    ExpectOutcome(w.ChangeGC(gc, c.mask, {c.value}), c.error, c.errorValue);
  }

  struct Case {
    const char* what;
    Outcome got;
    int error;
    uint32_t errorValue;
  };
  const uint32_t taken = w.NewId();
  ASSERT_EQ(w.CreateGC(taken, root, 0, {}).error, 0);
  const Case cases[] = {
      {"CreateGC tiled without a tile", w.CreateGC(w.NewId(), root, XCB_GC_FOREGROUND | XCB_GC_FILL_STYLE,
                                                     {5, XCB_FILL_STYLE_TILED}),
       0, 0},
      {"CreateGC with a bad value", w.CreateGC(w.NewId(), root, XCB_GC_FUNCTION, {16}), XCB_VALUE, 16},
      {"CreateGC on no drawable", w.CreateGC(w.NewId(), bogus, 0, {}), XCB_DRAWABLE, bogus},
      {"CreateGC with an ID in use", w.CreateGC(taken, root, 0, {}), XCB_ID_CHOICE, taken},
      {"ChangeGC of no GC", w.ChangeGC(bogus, XCB_GC_FOREGROUND, {1}), XCB_G_CONTEXT, bogus},
      {"CopyGC", w.CopyGC(gc, taken, XCB_GC_FOREGROUND | XCB_GC_DASH_LIST), 0, 0},
      {"CopyGC from no GC", w.CopyGC(bogus, gc, XCB_GC_FOREGROUND), XCB_G_CONTEXT, bogus},
      {"CopyGC to no GC", w.CopyGC(gc, bogus, XCB_GC_FOREGROUND), XCB_G_CONTEXT, bogus},
      {"CopyGC across depths", w.CopyGC(gc, gc1, XCB_GC_FOREGROUND), XCB_MATCH, 0},
      {"SetDashes, odd list", w.SetDashes(gc, 2, {1, 2, 3}), 0, 0},
      {"SetDashes, 255 dashes", w.SetDashes(gc, 0, std::vector<uint8_t>(255, 7)), 0, 0},
      {"SetDashes, the longest odd list", w.SetDashes(gc, 0, std::vector<uint8_t>(65535, 9)), 0, 0},
      {"SetDashes, none", w.SetDashes(gc, 0, {}), XCB_VALUE, 0},
      {"SetDashes, a zero dash", w.SetDashes(gc, 0, {1, 0}), XCB_VALUE, 0},
      {"SetDashes of no GC", w.SetDashes(bogus, 0, {1}), XCB_G_CONTEXT, bogus},
      {"clip rectangles, banded", w.SetClipRectangles(gc, XCB_CLIP_ORDERING_YX_BANDED, 1, 1,
                                                      {{0, 0, 2, 2}, {4, 0, 3, 2}, {0, 2, 1, 5}}),
       0, 0},
      {"clip rectangles, none", w.SetClipRectangles(gc, XCB_CLIP_ORDERING_UNSORTED, 0, 0, {}), 0, 0},
      {"clip rectangles, unequal heights in a band",
       w.SetClipRectangles(gc, XCB_CLIP_ORDERING_YX_BANDED, 0, 0, {{0, 0, 2, 2}, {4, 0, 3, 3}}), XCB_MATCH, 0},
      {"clip rectangles, y-sorted going up",
       w.SetClipRectangles(gc, XCB_CLIP_ORDERING_Y_SORTED, 0, 0, {{0, 5, 2, 2}, {0, 0, 2, 2}}), XCB_MATCH, 0},
      {"clip rectangles, ordering 4", w.SetClipRectangles(gc, 4, 0, 0, {}), XCB_VALUE, 4},
      {"clip rectangles of no GC", w.SetClipRectangles(bogus, 0, 0, 0, {}), XCB_G_CONTEXT, bogus},
      // The ordering is a value, checked before the GC is looked up.
      {"ordering 4 for no GC", w.SetClipRectangles(bogus, 4, 0, 0, {}), XCB_VALUE, 4},
      {"FreeGC", w.FreeGC(taken), 0, 0},
      {"FreeGC again", w.FreeGC(taken), XCB_G_CONTEXT, taken},
      {"ChangeGC of a freed GC", w.ChangeGC(taken, XCB_GC_FOREGROUND, {1}), XCB_G_CONTEXT, taken},
      {"FreeGC of a pixmap", w.FreeGC(deep), XCB_G_CONTEXT, deep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectOutcome(c.got, c.error, c.errorValue);
  }
}

class GCRequests : public SharedServerSuite {};

TEST_F(GCRequests, StockClientInItsOwnByteOrder) {
  XcbWire w(server_->displayName());
  ASSERT_TRUE(w.ok());
  RunGCRequests(w);
}

TEST_F(GCRequests, RawClientInTheOtherByteOrder) {
  const uint16_t one = 1;
  const bool littleEndian = *reinterpret_cast<const uint8_t*>(&one) == 1;
  RawWire w(littleEndian ? ByteOrder::MSBFirst : ByteOrder::LSBFirst, server_->display());
  ASSERT_TRUE(w.ok());
  RunGCRequests(w);
}

// Lengths no library sends, in both byte orders: the length is checked
// first where the fixed part is wrong, and after the objects where the
// variable part (values, rectangles) is.
TEST_F(GCRequests, MalformedLengths) {
  for (ByteOrder order : {ByteOrder::LSBFirst, ByteOrder::MSBFirst}) {
    SCOPED_TRACE(order == ByteOrder::LSBFirst ? "LSB first" : "MSB first");
    RawWire w(order, server_->display());
    ASSERT_TRUE(w.ok());
    const uint32_t root = w.Root(), gc = w.NewId(), bogus = w.NewId();
    ASSERT_EQ(w.CreateGC(gc, root, 0, {}).error, 0);
    struct Case {
      const char* what;
      Outcome got;
      int error;
      uint32_t errorValue;
    } cases[] = {
        {"CreateGC without its mask", w.SendWithLength(w.Req(XCB_CREATE_GC).put32(w.NewId()).put32(root), 3),
         XCB_LENGTH, 0},
        {"CreateGC with a value missing",
         w.Send(w.Req(XCB_CREATE_GC).put32(w.NewId()).put32(root).put32(XCB_GC_FOREGROUND | XCB_GC_BACKGROUND)
                    .put32(1)),
         XCB_LENGTH, 0},
        {"ChangeGC with a value too many",
         w.Send(w.Req(XCB_CHANGE_GC).put32(gc).put32(XCB_GC_FOREGROUND).put32(1).put32(2)), XCB_LENGTH, 0},
        // The GC is looked up before the value list is counted.
        {"ChangeGC of no GC with a value missing",
         w.Send(w.Req(XCB_CHANGE_GC).put32(bogus).put32(XCB_GC_FOREGROUND)), XCB_G_CONTEXT, bogus},
        {"CopyGC one word long",
         w.Send(w.Req(XCB_COPY_GC).put32(gc).put32(gc).put32(XCB_GC_FOREGROUND).put32(0)), XCB_LENGTH, 0},
        {"FreeGC one word long", w.Send(w.Req(XCB_FREE_GC).put32(gc).put32(0)), XCB_LENGTH, 0},
        {"SetDashes counting more than it carries",
         w.Send(w.Req(XCB_SET_DASHES).put32(gc).put16(0).put16(5).put32(0x01010101)), XCB_LENGTH, 0},
        {"SetDashes without its counts", w.SendWithLength(w.Req(XCB_SET_DASHES).put32(gc), 2), XCB_LENGTH, 0},
        {"half a clip rectangle",
         w.Send(w.Req(XCB_SET_CLIP_RECTANGLES, 0).put32(gc).put32(0).put32(0x00010001)), XCB_LENGTH, 0},
        {"half a clip rectangle for no GC",
         w.Send(w.Req(XCB_SET_CLIP_RECTANGLES, 0).put32(bogus).put32(0).put32(0x00010001)), XCB_G_CONTEXT, bogus},
        // A library counts only the bits it knows; the server counts them all.
        {"a bit past the last", w.Send(w.Req(XCB_CHANGE_GC).put32(gc).put32(1u << 23).put32(0)), XCB_VALUE,
         1u << 23},
        {"the GC still works", w.ChangeGC(gc, XCB_GC_FOREGROUND, {3}), 0, 0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      ExpectOutcome(c.got, c.error, c.errorValue);
    }
  }
}

}  // namespace
}  // namespace hwtest
