// XC-APPGROUP on the wire, from clients of either byte order: the version,
// creating groups and reading their attributes back, destroying them, and
// every error its requests give.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "appgroup/appgroup_codes.h"
#include "proto/xproto.h"
#include "support/raw_wire_suite.h"

namespace hwtest {
namespace {

constexpr uint8_t kBadRequest = 1, kBadWindow = 3, kBadMatch = 8, kBadColor = 12, kBadIDChoice = 14,
                  kBadLength = 16;

struct Attributes {
  uint32_t root, visual, colormap, black, white;
  uint8_t singleScreen, leader;
  bool operator==(const Attributes&) const = default;
};

class AppGroupWire : public RawWireSuite {
 protected:
  AppGroupWire() : RawWireSuite("XC-APPGROUP") {}

  uint8_t BadAppGroup() const { return ext_.firstError; }

  Request Ext(uint8_t minor) { return c().request(ext_.major, minor); }
  Request CreateRequest(uint32_t id, uint32_t mask, const std::vector<uint32_t>& values) {
    Request r = Ext(Create).put32(id).put32(mask);
    for (uint32_t v : values) r.put32(v);
    return r;
  }
  Attributes Attr(uint32_t id) {
    Packet p = Ask(Ext(GetAttr).put32(id));
    EXPECT_TRUE(p.isReply()) << "error " << int(p.errorCode());
    return Attributes{p.card32(8), p.card32(12), p.card32(16), p.card32(20), p.card32(24), p.card8(28), p.card8(29)};
  }
  uint32_t RootVisualId() const { return setup_.roots[0].rootVisual; }
};

TEST_P(AppGroupWire, QueryVersionAnswersOneZero) {
  Packet p = Ask(Ext(QueryVersion).put16(9).put16(9));
  ASSERT_TRUE(p.isReply());
  EXPECT_EQ(p.replyLength(), 0u);
  EXPECT_EQ(p.card16(8), 1);
  EXPECT_EQ(p.card16(10), 0);
  EXPECT_EQ(ErrorOf(Ext(QueryVersion).put16(1).put16(0).put32(0)), kBadLength);
}

TEST_P(AppGroupWire, GroupsKeepTheirAttributesUntilDestroyed) {
  // Only a default root: no leader, one screen not forced, pixels unset.
  const uint32_t plain = NewId();
  ASSERT_EQ(ErrorOf(CreateRequest(plain, DefaultRoot, {root_})), Success);
  EXPECT_EQ(Attr(plain), (Attributes{root_, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0}));

  // Every attribute, in bit order; bits above the seventh are ignored.
  const uint32_t full = NewId();
  const uint32_t colormap = setup_.roots[0].defaultColormap;
  ASSERT_EQ(ErrorOf(CreateRequest(full, 0xFFFFFF00 | SingleScreen | DefaultRoot | RootVisual | DefaultColormap |
                                            BlackPixel | WhitePixel | Leader,
                                  {1, root_, RootVisualId(), colormap, 0x10, 0x20, 0})),
            Success);
  EXPECT_EQ(Attr(full), (Attributes{root_, RootVisualId(), colormap, 0x10, 0x20, 1, 1}));

  // Values beyond the ones the mask asks for are left alone.
  const uint32_t extra = NewId();
  ASSERT_EQ(ErrorOf(CreateRequest(extra, DefaultRoot, {root_, 7, 7})), Success);
  EXPECT_EQ(Attr(extra).root, root_);

  ASSERT_EQ(ErrorOf(Ext(Destroy).put32(full)), Success);
  uint32_t value = 0;
  EXPECT_EQ(ErrorOf(Ext(GetAttr).put32(full), &value), BadAppGroup());
  EXPECT_EQ(value, full);
  EXPECT_EQ(Attr(plain).root, root_);
}

TEST_P(AppGroupWire, ACreatorsGroupsGoWithIt) {
  SetupInfo setup;
  std::unique_ptr<RawClient> creator = Connect(&setup);
  ASSERT_TRUE(creator);
  const uint32_t id = setup.ridBase | 1;
  ASSERT_EQ(ErrorOn(*creator, CreateRequest(id, DefaultRoot | Leader, {root_, 0}).encode()), Success);
  EXPECT_EQ(Attr(id).leader, 1);
  creator->close();
  // Once the server has seen the close, the group is gone.
  for (int tries = 0; tries < 2000; tries++) {
    if (ErrorOf(Ext(GetAttr).put32(id)) == BadAppGroup()) break;
  }
  EXPECT_EQ(ErrorOf(Ext(GetAttr).put32(id)), BadAppGroup());
}

TEST_P(AppGroupWire, RequestsRefuseWhatTheyCannotUse) {
  uint32_t window = NewId();
  ASSERT_EQ(ErrorOf(c().request(X_CreateWindow, 0).put32(window).put32(root_).put16(0).put16(0).put16(10).put16(10)
                        .put16(0).put16(1).put32(0).put32(0)),
            Success);
  const uint32_t fresh = NewId();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint8_t error;
    uint32_t value;  // checked when not 0
  };
  const Case cases[] = {
      {"create without its mask", Ext(Create).put32(fresh).encode(), kBadLength, 0},
      {"create short of its values", CreateRequest(fresh, DefaultRoot | RootVisual, {root_}).encode(), kBadLength, 0},
      {"create with another client's id", CreateRequest(root_, DefaultRoot, {root_}).encode(), kBadIDChoice, root_},
      {"create without a default root", CreateRequest(fresh, 0, {}).encode(), kBadWindow, 0},
      {"create on a window that is no root", CreateRequest(fresh, DefaultRoot, {window}).encode(), kBadWindow,
       window},
      {"create on no window", CreateRequest(fresh, DefaultRoot, {fresh + 40}).encode(), kBadWindow, fresh + 40},
      {"create with a visual the screen lacks", CreateRequest(fresh, DefaultRoot | RootVisual, {root_, 0x7777}).encode(),
       kBadMatch, 0},
      {"create with no colormap", CreateRequest(fresh, DefaultRoot | DefaultColormap, {root_, window}).encode(),
       kBadColor, window},
      {"destroy of no group", Ext(Destroy).put32(fresh).encode(), BadAppGroup(), fresh},
      {"destroy of a window", Ext(Destroy).put32(window).encode(), BadAppGroup(), window},
      {"destroy too long", Ext(Destroy).put32(fresh).put32(0).encode(), kBadLength, 0},
      {"attributes of no group", Ext(GetAttr).put32(fresh).encode(), BadAppGroup(), fresh},
      {"attributes too short", Ext(GetAttr).encode(), kBadLength, 0},
      {"query of a client in no group", Ext(Query).put32(window).encode(), kBadMatch, 0},
      {"query of nobody's resource", Ext(Query).put32(0x1FE00001).encode(), kBadMatch, 0},
      {"query too long", Ext(Query).put32(window).put32(0).encode(), kBadLength, 0},
      {"association of another window system", Ext(CreateAssoc).put32(window).put16(1).put16(12).encode(),
       kBadMatch, 0},
      {"association too long", Ext(CreateAssoc).put32(window).put16(0).put16(4).put32(window).encode(), kBadLength,
       0},
      {"dissociation too short", Ext(DestroyAssoc).encode(), kBadLength, 0},
      {"no such request", Ext(7).put32(0).encode(), kBadRequest, 0},
  };
  for (const Case& k : cases) {
    uint32_t value = 0;
    EXPECT_EQ(ErrorOf(k.bytes, &value), k.error) << k.what;
    if (k.value) {
      EXPECT_EQ(value, k.value) << k.what;
    }
  }
  // None of the refused creations left a group behind.
  EXPECT_EQ(ErrorOf(Ext(GetAttr).put32(fresh)), BadAppGroup());
  EXPECT_EQ(ErrorOf(Ext(GetAttr).put32(root_)), BadAppGroup());
}

TEST_P(AppGroupWire, AssociationsOfXWindowsNeedNothing) {
  // The window type and its length are swapped for a client of the other
  // byte order: an X11 association succeeds in both.
  EXPECT_EQ(ErrorOf(Ext(CreateAssoc).put32(root_).put16(0).put16(4)), Success);
  EXPECT_EQ(ErrorOf(Ext(DestroyAssoc).put32(root_)), Success);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, AppGroupWire, kBothByteOrders, ByteOrderName);

}  // namespace
}  // namespace hwtest
