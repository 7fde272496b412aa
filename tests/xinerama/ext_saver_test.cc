// MIT-SCREEN-SAVER's attributes on the combined screen, from clients of
// either byte order: set on the logical root they become every screen's
// saver window attributes, each screen getting its own colormap and visual
// of the combined screen's, unset they go from every screen, and another
// client is refused on all of them; lookups of logical resources give the
// errors of one screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/raw_wire_suite.h"
#include "xinerama/ext_support.h"

namespace hwtest {
namespace {

enum : uint8_t { QueryInfo = 1, SetAttributes = 3, UnsetAttributes = 4 };
constexpr uint8_t kExternal = 2;

class CombinedSaver : public CombinedSuite {
 protected:
  CombinedSaver() : CombinedSuite("MIT-SCREEN-SAVER") {}

  // A saver window of the root's depth and visual with the values given
  // (in increasing bit order).
  Request Set(RawClient& client, uint32_t drawable, uint32_t mask, const std::vector<uint32_t>& values) {
    Request r = client.request(ext_.major, SetAttributes).put32(drawable).put16(0).put16(0).put16(200).put16(100);
    r.put16(0).put8(InputOutput).put8(setup_.roots[0].rootDepth).put32(setup_.roots[0].rootVisual).put32(mask);
    for (uint32_t v : values) r.put32(v);
    return r;
  }
  Request Set(uint32_t drawable, uint32_t mask, const std::vector<uint32_t>& values) {
    return Set(c(), drawable, mask, values);
  }
  Request Unset(RawClient& client, uint32_t drawable) {
    return client.request(ext_.major, UnsetAttributes).put32(drawable);
  }
  uint8_t KindOf(uint32_t root) {
    Packet p = Ask(c().request(ext_.major, QueryInfo).put32(root));
    EXPECT_TRUE(p.isReply());
    return p.card8(24);
  }
  std::vector<bool> External() {
    return {KindOf(root_) == kExternal, KindOf(Screen1Root()) == kExternal};
  }
};

TEST_P(CombinedSaver, AttributesAreSetAndUnsetOnEveryScreen) {
  const std::vector<bool> none{false, false}, both{true, true};
  ASSERT_EQ(External(), none);
  // The default colormap is a logical one: each screen's saver window gets
  // its screen's colormap, which must match its screen's visual.
  const uint32_t colormap = setup_.roots[0].defaultColormap;
  ASSERT_EQ(ErrorOf(Set(root_, CWBackPixel | CWColormap, {0x123456, colormap})), Success);
  EXPECT_EQ(External(), both);

  std::unique_ptr<RawClient> other = Connect();
  ASSERT_TRUE(other);
  EXPECT_EQ(ErrorOn(*other, Set(*other, root_, CWBackPixel, {1}).encode()), BadAccess);
  EXPECT_EQ(ErrorOn(*other, Unset(*other, root_).encode()), Success);
  EXPECT_EQ(External(), both) << "only the setting client unsets";

  ASSERT_EQ(ErrorOf(Unset(c(), root_)), Success);
  EXPECT_EQ(External(), none);
  EXPECT_EQ(ErrorOn(*other, Set(*other, root_, 0, {}).encode()), Success);
  EXPECT_EQ(External(), both);
}

TEST_P(CombinedSaver, LookupsGiveTheErrorsOfOneScreen) {
  constexpr uint32_t kNoSuch = 0x0bad0bad;
  ExpectErrors({
      {"no drawable", Set(kNoSuch, 0, {}), BadDrawable, kNoSuch},
      {"no background pixmap", Set(root_, CWBackPixmap, {kNoSuch}), BadPixmap, kNoSuch},
      {"no border pixmap", Set(root_, CWBorderPixmap, {kNoSuch}), BadPixmap, kNoSuch},
      {"no colormap", Set(root_, CWBackPixel | CWColormap, {0, kNoSuch}), BadColor, kNoSuch},
      {"unset on no drawable", Unset(c(), kNoSuch), BadDrawable, kNoSuch},
  });
  EXPECT_EQ(ErrorOf(Set(root_, CWBackPixel | CWBorderPixel, {1})), BadLength) << "a value short";
  // Parent-relative backgrounds and copied borders name no pixmap.
  EXPECT_EQ(ErrorOf(Set(root_, CWBackPixmap | CWBorderPixmap, {ParentRelative, CopyFromParent})), Success);
  EXPECT_EQ(External(), (std::vector<bool>{true, true}));
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, CombinedSaver, kBothByteOrders, ByteOrderName);

}  // namespace
}  // namespace hwtest
