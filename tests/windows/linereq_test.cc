// The line and polygon requests in process, from clients of either byte
// order: what reaches the GC's operation, and the errors in the order the
// protocol checks them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dix/resource.h"
#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/screen_fixture.h"
#include "windows/gc/gc.h"

namespace hwtest {
namespace {

// What the GC's operations were called with: the operation's opcode, its
// mode and shape, and the items as 16-bit numbers.
struct OpCall {
  int op;
  int mode;
  int shape;
  std::vector<int> values;
  bool operator==(const OpCall&) const = default;
};
std::vector<OpCall> calls;

template <typename T>
std::vector<int> Values(const T* items, int count) {
  const auto* v = reinterpret_cast<const int16_t*>(items);
  return std::vector<int>(v, v + count * static_cast<int>(sizeof(T) / 2));
}

GCOps RecordingOps(const GCOps& base) {
  GCOps ops = base;
  ops.devPrivate = {};
  ops.PolyPoint = [](DrawablePtr, GCPtr, int mode, int n, xPoint* p) {
    calls.push_back({X_PolyPoint, mode, -1, Values(p, n)});
  };
  ops.Polylines = [](DrawablePtr, GCPtr, int mode, int n, DDXPointPtr p) {
    calls.push_back({X_PolyLine, mode, -1, Values(p, n)});
  };
  ops.PolySegment = [](DrawablePtr, GCPtr, int n, xSegment* s) {
    calls.push_back({X_PolySegment, -1, -1, Values(s, n)});
  };
  ops.PolyRectangle = [](DrawablePtr, GCPtr, int n, xRectangle* r) {
    calls.push_back({X_PolyRectangle, -1, -1, Values(r, n)});
  };
  ops.FillPolygon = [](DrawablePtr, GCPtr, int shape, int mode, int n, DDXPointPtr p) {
    calls.push_back({X_FillPoly, mode, shape, Values(p, n)});
  };
  return ops;
}

class LineRequests : public ScreenFixture, public testing::WithParamInterface<char> {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    client_ = NewClient(GetParam());
    ASSERT_NE(client_, nullptr);
    ASSERT_EQ(Run(Req(X_CreateGC).put32(Gc()).put32(root()->drawable.id).put32(0)), Success);
    ASSERT_EQ(Run(Req(X_CreatePixmap, 1).put32(Bitmap()).put32(root()->drawable.id).put16(8).put16(8)), Success);
    GCPtr gc = static_cast<GCPtr>(LookupIDByType(Gc(), RT_GC));
    ASSERT_NE(gc, nullptr);
    saved_ = gc->ops;
    ops_ = RecordingOps(*gc->ops);
    gc->ops = &ops_;
    calls.clear();
  }
  void TearDown() override {
    // The GC goes back to its own table before the fixture frees it.
    if (GCPtr gc = static_cast<GCPtr>(LookupIDByType(Gc(), RT_GC)); gc && gc->ops == &ops_) gc->ops = saved_;
    ScreenFixture::TearDown();
  }
  ByteOrder Order() const { return GetParam() == 'B' ? ByteOrder::MSBFirst : ByteOrder::LSBFirst; }
  Request Req(uint8_t opcode, uint8_t data = 0) const { return Request(Order(), opcode, data); }
  XID Gc() const { return client_->resourceBase | 1; }
  XID Bitmap() const { return client_->resourceBase | 2; }
  XID Root() const { return root()->drawable.id; }
  int Run(const Request& r) { return Call(client_, r.encode()); }
  std::pair<int, uint32_t> LastError() {
    std::vector<uint8_t> out = Output(client_);
    if (out.size() < 32) return {-1, 0};
    WireReader reader(Order(), out.data() + out.size() - 32, 32);
    return {reader.card8(1), reader.card32(4)};
  }

  ClientPtr client_ = nullptr;
  GCOps ops_{};
  GCOps* saved_ = nullptr;
};

Request Put(Request r, std::initializer_list<int> values) {
  for (int v : values) r.put16(static_cast<uint16_t>(v));
  return r;
}

TEST_P(LineRequests, ItemsReachTheOperationAsSent) {
  struct Case {
    uint8_t opcode, data;
    std::vector<uint8_t> fixed;  // FillPoly's shape and mode
    std::initializer_list<int> items;
    std::vector<OpCall> want;
  } cases[] = {
      {X_PolyPoint, 1, {}, {1, 2, -3, 4, 32767, -32768}, {{X_PolyPoint, 1, -1, {1, 2, -3, 4, 32767, -32768}}}},
      {X_PolyPoint, 0, {}, {}, {}},  // no points, no call
      {X_PolyLine, 0, {}, {5, 6, 7, 8}, {{X_PolyLine, 0, -1, {5, 6, 7, 8}}}},
      {X_PolyLine, 1, {}, {5, 6}, {}},  // one point is no line
      {X_PolySegment, 0, {}, {1, 2, 3, 4, -5, -6, -7, -8}, {{X_PolySegment, -1, -1, {1, 2, 3, 4, -5, -6, -7, -8}}}},
      {X_PolySegment, 0, {}, {}, {}},
      {X_PolyRectangle, 0, {}, {-1, 2, 300, 400}, {{X_PolyRectangle, -1, -1, {-1, 2, 300, 400}}}},
      {X_FillPoly, 0, {Convex, 1, 0, 0}, {0, 0, 10, 0, 0, 10}, {{X_FillPoly, 1, Convex, {0, 0, 10, 0, 0, 10}}}},
      {X_FillPoly, 0, {Complex, 0, 0, 0}, {}, {}},
  };
  for (const Case& k : cases) {
    calls.clear();
    Request r = Req(k.opcode, k.data);
    r.put32(Root()).put32(Gc());
    for (uint8_t b : k.fixed) r.put8(b);
    r = Put(r, k.items);
    ASSERT_EQ(Run(r), Success) << int{k.opcode};
    EXPECT_EQ(calls, k.want) << int{k.opcode};
  }
}

TEST_P(LineRequests, ErrorsInProtocolOrder) {
  const XID badId = client_->resourceBase | 77;
  struct Case {
    const char* what;
    Request request;
    int error;
    uint32_t value;  // checked when the error names one
    bool checkValue;
  };
  auto req = [&](uint8_t op, uint8_t data, XID drawable, XID gc) {
    Request r = Req(op, data);
    r.put32(drawable).put32(gc);
    return r;
  };
  std::vector<Case> cases;
  cases.push_back({"point mode", Put(req(X_PolyPoint, 2, badId, Gc()), {1, 1}), BadValue, 2, true});
  cases.push_back({"line mode", Put(req(X_PolyLine, 5, Root(), Gc()), {1, 1, 2, 2}), BadValue, 5, true});
  {
    Request r = req(X_FillPoly, 0, badId, Gc());
    r.put8(3).put8(0).put16(0);
    cases.push_back({"fill shape before drawable", r, BadValue, 3, true});
  }
  {
    Request r = req(X_FillPoly, 0, Root(), Gc());
    r.put8(Convex).put8(2).put16(0);
    cases.push_back({"fill mode", r, BadValue, 2, true});
  }
  cases.push_back({"bad drawable", Put(req(X_PolySegment, 0, badId, Gc()), {1, 2, 3, 4}), BadDrawable, badId, true});
  cases.push_back({"bad gc", Put(req(X_PolyRectangle, 0, Root(), badId), {1, 2, 3, 4}), BadGC, badId, true});
  cases.push_back({"gc of another depth", Put(req(X_PolyPoint, 0, Bitmap(), Gc()), {1, 1}), BadMatch, 0, false});
  cases.push_back({"half a segment", Put(req(X_PolySegment, 0, Root(), Gc()), {1, 2, 3, 4, 5, 6}), BadLength, 0,
                   false});
  cases.push_back({"half a rectangle", Put(req(X_PolyRectangle, 0, Root(), Gc()), {1, 2}), BadLength, 0, false});
  for (Case& k : cases) {
    calls.clear();
    EXPECT_EQ(Run(k.request), k.error) << k.what;
    auto [code, value] = LastError();
    EXPECT_EQ(code, k.error) << k.what;
    if (k.checkValue) {
      EXPECT_EQ(value, k.value) << k.what;
    }
    EXPECT_TRUE(calls.empty()) << k.what;
  }
}

TEST_P(LineRequests, ShortRequestsAreBadLength) {
  for (uint8_t op : {X_PolyPoint, X_PolyLine, X_PolySegment, X_PolyRectangle, X_FillPoly}) {
    Request r = Req(op, 0);
    r.put32(Root());  // no GC: one word short of the header
    EXPECT_EQ(Run(r), BadLength) << int{op};
  }
  Request fill = Req(X_FillPoly, 0);
  fill.put32(Root()).put32(Gc());  // without shape and mode
  EXPECT_EQ(Run(fill), BadLength);
  EXPECT_TRUE(calls.empty());
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, LineRequests, testing::Values('l', 'B'));

}  // namespace
}  // namespace hwtest
