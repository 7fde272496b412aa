// RANDR's per-screen state driven by a back end of the test's own: sizes
// and rates registered, kept where they are while the table grows, offered
// or not at each refresh with their ids renumbered, and changes of
// configuration validated before the back end sees them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dix/dixutils.h"
#include "extensions/randr/randr.h"
#include "support/screen_fixture.h"

namespace hwtest {
namespace {

struct OfferedSize {
  int16_t width, height;
  std::vector<int> rates;
};

// What the test's back end offers, and the configurations it was asked for.
std::vector<OfferedSize> offered;
Rotation offeredRotations = RR_Rotate_0;
bool setConfigSucceeds = true;
std::vector<std::string> setConfigCalls;

bool TestGetInfo(ScreenPtr screen, Rotation* rotations) {
  *rotations = offeredRotations;
  RRSizeRecord* first = nullptr;
  for (const OfferedSize& o : offered) {
    RRSizeRecord* size = RRRegisterSize(screen, o.width, o.height, 100, 80);
    if (!size) return false;
    for (int rate : o.rates)
      if (!RRRegisterRate(screen, size, rate)) return false;
    if (!first) first = size;
  }
  if (first) RRSetCurrentConfig(screen, RR_Rotate_0, first->rates.empty() ? 0 : first->rates[0].rate, first);
  return true;
}

bool TestSetConfig(ScreenPtr, Rotation rotation, int rate, RRSizeRecord* size) {
  setConfigCalls.push_back(std::to_string(rotation) + " " + std::to_string(rate) + " " + std::to_string(size->width) +
                           "x" + std::to_string(size->height));
  return setConfigSucceeds;
}

class RandrScreen : public ScreenFixture {
 protected:
  void ScreenReady(ScreenPtr screen) override {
    offered = {{640, 480, {60, 75}}, {800, 600, {60}}, {1024, 768, {60}}};
    offeredRotations = RR_Rotate_0;
    setConfigSucceeds = true;
    setConfigCalls.clear();
    ASSERT_TRUE(RRScreenInit(screen));
    record_ = RRGetScreen(screen);
    ASSERT_NE(record_, nullptr);
    record_->rrGetInfo = TestGetInfo;
    record_->rrSetConfig = TestSetConfig;
  }
  // The ids of the offered sizes, by width.
  std::vector<std::pair<int, int>> Ids() const {
    std::vector<std::pair<int, int>> out;
    for (const RRSizeRecord& s : record_->sizes)
      if (s.offered) out.emplace_back(s.width, s.id);
    return out;
  }

  RRScreenRecord* record_ = nullptr;
};

TEST_F(RandrScreen, ASizeHandedOutStaysPutWhileTheTableGrows) {
  RRSizeRecord* first = RRRegisterSize(screen(), 640, 480, 100, 80);
  ASSERT_NE(first, nullptr);
  // Enough new sizes for any growing array to move its entries.
  for (int16_t w = 1; w <= 200; w++) ASSERT_NE(RRRegisterSize(screen(), w, w, 10, 10), nullptr);
  EXPECT_EQ(first->width, 640);
  EXPECT_EQ(first->height, 480);
  EXPECT_TRUE(RRRegisterRate(screen(), first, 60));
  EXPECT_EQ(RRRegisterSize(screen(), 640, 480, 100, 80), first) << "the same four values are the same size";
  EXPECT_EQ(record_->sizes.size(), 201u);
}

TEST_F(RandrScreen, RefreshNumbersTheOfferedSizesDenselyAndKeepsTheOthers) {
  ASSERT_TRUE(RRGetInfo(screen()));
  EXPECT_EQ(Ids(), (std::vector<std::pair<int, int>>{{640, 0}, {800, 1}, {1024, 2}}));
  EXPECT_EQ(record_->sizesInUse, 3);
  EXPECT_EQ(record_->sizes[0].ratesInUse, 2);
  EXPECT_EQ(record_->size, 0);
  EXPECT_EQ(record_->rate, 60);

  // Nothing changed: the config time stays.
  const TimeStamp configTime = record_->lastConfigTime;
  ASSERT_TRUE(RRGetInfo(screen()));
  EXPECT_EQ(CompareTimeStamps(record_->lastConfigTime, configTime), SAMETIME);

  // A size no longer offered keeps its entry but no id.
  offered.erase(offered.begin() + 1);
  ASSERT_TRUE(RRGetInfo(screen()));
  EXPECT_EQ(Ids(), (std::vector<std::pair<int, int>>{{640, 0}, {1024, 1}}));
  EXPECT_EQ(record_->sizes.size(), 3u);
  EXPECT_EQ(record_->sizesInUse, 2);
}

TEST_F(RandrScreen, AChangeIsValidatedBeforeTheBackEndSeesIt) {
  ASSERT_TRUE(RRGetInfo(screen()));
  RRSizeRecord* size = &record_->sizes[1];
  struct Case {
    const char* what;
    Rotation rotation;
    int rate;
    int error;
  };
  const Case cases[] = {
      {"two rotation bits", 3, 60, BadValue},
      {"a rotation the screen cannot take", RR_Rotate_90, 60, BadMatch},
      {"a rate the size does not offer", RR_Rotate_0, 75, BadValue},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(RRSetScreenConfig(screen(), k.rotation, k.rate, size), k.error);
  }
  EXPECT_TRUE(setConfigCalls.empty());

  EXPECT_EQ(RRSetScreenConfig(screen(), RR_Rotate_0, 0, size), Success);
  EXPECT_EQ(setConfigCalls, (std::vector<std::string>{"1 0 800x600"}));
  EXPECT_EQ(record_->size, 1);

  setConfigSucceeds = false;
  EXPECT_EQ(RRSetScreenConfig(screen(), RR_Rotate_0, 60, &record_->sizes[2]), BadImplementation);
  EXPECT_EQ(record_->size, 0) << "the refresh puts back what the back end says is in force";

  // A back end that cannot list its configurations.
  record_->rrGetInfo = nullptr;
  EXPECT_EQ(RRSetScreenConfig(screen(), RR_Rotate_0, 0, size), BadAlloc);
}

}  // namespace
}  // namespace hwtest
