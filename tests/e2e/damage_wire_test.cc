// DAMAGE on the wire, from clients of either byte order: the version
// handshake, the exact DamageNotify rectangles a scripted drawing sequence
// produces at each report level, Subtract, and damage objects that go with
// their window.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "proto/xproto.h"
#include "support/raw_wire_suite.h"

namespace hwtest {
namespace {

enum : uint8_t { QueryVersion = 0, Create = 1, Destroy = 2, Subtract = 3 };

class DamageWire : public RawWireSuite {
 protected:
  DamageWire() : RawWireSuite("DAMAGE") {}

  Request Damage(uint8_t minor) { return c().request(ext_.major, minor); }
  Packet Version(uint32_t major, uint32_t minor) { return Ask(Damage(QueryVersion).put32(major).put32(minor)); }

  uint32_t Window(int x, int y, int w, int h) {
    const uint32_t id = next_++;
    Request r = c().request(X_CreateWindow, 0).put32(id).put32(root_).put16(x).put16(y).put16(w).put16(h);
    r.put16(0).put16(InputOutput).put32(0).put32(0);
    EXPECT_EQ(ErrorOf(r), Success);
    EXPECT_EQ(ErrorOf(c().request(X_MapWindow).put32(id)), Success);
    return id;
  }
  uint32_t Gc(uint32_t drawable) {
    const uint32_t id = next_++;
    EXPECT_EQ(ErrorOf(c().request(X_CreateGC).put32(id).put32(drawable).put32(0)), Success);
    return id;
  }
  void Fill(uint32_t drawable, uint32_t gc, std::vector<std::array<int, 4>> rects) {
    Request r = c().request(X_PolyFillRectangle).put32(drawable).put32(gc);
    for (auto& rc : rects) r.put16(rc[0]).put16(rc[1]).put16(rc[2]).put16(rc[3]);
    EXPECT_EQ(ErrorOf(r), Success);
  }
  // The DamageNotify events received so far, as "level:x,y,w,h" with "+"
  // for the more-to-come bit; the geometry and IDs are checked here.
  std::string Notifies(uint32_t drawable, uint32_t damage, int gx, int gy, int gw, int gh) {
    std::string s;
    for (const Packet& p : events_) {
      if (p.eventCode() != ext_.firstEvent) continue;
      EXPECT_EQ(p.card32(4), drawable);
      EXPECT_EQ(p.card32(8), damage);
      EXPECT_NE(p.card32(12), 0u) << "time stamp";
      EXPECT_EQ(int16_t(p.card16(24)), gx);
      EXPECT_EQ(int16_t(p.card16(26)), gy);
      EXPECT_EQ(p.card16(28), gw);
      EXPECT_EQ(p.card16(30), gh);
      s += std::to_string(p.data1() & 0x7f) + (p.data1() & 0x80 ? "+" : "") + ":" +
           std::to_string(int16_t(p.card16(16))) + "," + std::to_string(int16_t(p.card16(18))) + "," +
           std::to_string(p.card16(20)) + "," + std::to_string(p.card16(22)) + " ";
    }
    events_.clear();
    return s;
  }
};

TEST_P(DamageWire, VersionIsAgreedBeforeAnythingElse) {
  const uint32_t w = Window(600, 10, 10, 10);
  EXPECT_EQ(ErrorOf(Damage(Create).put32(next_++).put32(w).put8(0).put8(0).put16(0)), BadRequest);
  const struct {
    uint32_t major, minor, wantMajor, wantMinor;
  } versions[] = {{0, 5, 0, 5}, {1, 7, 1, 0}, {2, 0, 1, 0}};
  for (const auto& v : versions) {
    Packet p = Version(v.major, v.minor);
    ASSERT_TRUE(p.isReply());
    EXPECT_EQ(p.card32(8), v.wantMajor);
    EXPECT_EQ(p.card32(12), v.wantMinor);
  }
  EXPECT_EQ(ErrorOf(c().request(X_DestroyWindow).put32(w)), Success);
}

TEST_P(DamageWire, EachLevelReportsTheScriptedDrawing) {
  ASSERT_TRUE(Version(1, 1).isReply());
  const struct {
    uint8_t level;
    const char* onCreate;
    const char* afterDrawing;  // after Subtract emptied the damage
  } cases[] = {
      {0, "0:0,0,100,80 ", "0:5,5,55,55 0:8,8,4,4 "},
      {1, "1:0,0,100,80 ", "1:5,5,55,55 1:70,0,4,4 "},
      {2, "2:0,0,100,80 ", "2:5,5,55,55 2:5,0,69,60 "},
      {3, "3:0,0,100,80 ", "3:0,0,100,80 "},
  };
  for (const auto& k : cases) {
    const uint32_t w = Window(200, 300, 100, 80);
    const uint32_t gc = Gc(w);
    const uint32_t damage = next_++;
    events_.clear();
    ASSERT_EQ(ErrorOf(Damage(Create).put32(damage).put32(w).put8(k.level).put8(0).put16(0)), Success);
    EXPECT_EQ(Notifies(w, damage, 200, 300, 100, 80), k.onCreate) << int(k.level);
    ASSERT_EQ(ErrorOf(Damage(Subtract).put32(damage).put32(0).put32(0)), Success);
    Fill(w, gc, {{5, 5, 10, 10}, {50, 50, 10, 10}});
    Fill(w, gc, {{8, 8, 4, 4}});  // inside what the first drawing damaged
    if (k.level != 0) Fill(w, gc, {{70, 0, 4, 4}});
    else Fill(w, gc, {});
    EXPECT_EQ(Notifies(w, damage, 200, 300, 100, 80), k.afterDrawing) << int(k.level);
    EXPECT_EQ(ErrorOf(c().request(X_DestroyWindow).put32(w)), Success);
    EXPECT_EQ(ErrorOf(Damage(Destroy).put32(damage)), ext_.firstError) << "went with its window";
    EXPECT_EQ(ErrorOf(c().request(X_FreeGC).put32(gc)), Success);
  }
}

TEST_P(DamageWire, BadArgumentsGetTheirErrors) {
  ASSERT_TRUE(Version(1, 0).isReply());
  const uint32_t w = Window(700, 10, 10, 10);
  const uint32_t only = next_++;
  Request io = c().request(X_CreateWindow, 0).put32(only).put32(root_).put32(0).put16(5).put16(5);
  io.put16(0).put16(InputOnly).put32(0).put32(0);
  ASSERT_EQ(ErrorOf(io), Success);
  EXPECT_EQ(ErrorOf(Damage(Create).put32(next_++).put32(w).put8(4).put8(0).put16(0)), BadValue);
  EXPECT_EQ(ErrorOf(Damage(Create).put32(next_++).put32(only).put8(0).put8(0).put16(0)), BadMatch);
  EXPECT_EQ(ErrorOf(Damage(Create).put32(next_++).put32(12345).put8(0).put8(0).put16(0)), BadDrawable);
  EXPECT_EQ(ErrorOf(Damage(Create).put32(1).put32(w).put8(0).put8(0).put16(0)), BadIDChoice);
  EXPECT_EQ(ErrorOf(Damage(Destroy).put32(next_)), ext_.firstError);
  EXPECT_EQ(ErrorOf(Damage(Subtract).put32(next_).put32(0).put32(0)), ext_.firstError);
  EXPECT_EQ(ErrorOf(Damage(Destroy).put32(next_).put32(0)), BadLength);
  const uint32_t damage = next_++;
  ASSERT_EQ(ErrorOf(Damage(Create).put32(damage).put32(w).put8(3).put8(0).put16(0)), Success);
  Packet xfixes = Ask(c().request(X_QueryExtension).put16(6).put16(0).putString("XFIXES").pad());
  ASSERT_TRUE(xfixes.isReply() && xfixes.card8(8) == 1) << "XFIXES is present";
  EXPECT_EQ(ErrorOf(Damage(Subtract).put32(damage).put32(0x1234).put32(0)), xfixes.card8(11)) << "BadRegion";
  EXPECT_EQ(ErrorOf(Damage(Destroy).put32(damage)), Success);
  EXPECT_EQ(ErrorOf(c().request(X_DestroyWindow).put32(w)), Success);
  EXPECT_EQ(ErrorOf(c().request(X_DestroyWindow).put32(only)), Success);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, DamageWire, kBothByteOrders, ByteOrderName);

}  // namespace
}  // namespace hwtest
