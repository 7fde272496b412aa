// The HID system's scroll acceleration through the HID model: read, set,
// switched off and given back, touching only the parameters that could be
// read; no object without a connection.
#include "application/hid_system_parameters.h"

#include <gtest/gtest.h>

#include "platform/appkit/system_models.h"

namespace hw {
namespace {

using platform::kHIDMouseScrollAccelerationKey;
using platform::kHIDTrackpadScrollAccelerationKey;

class HIDSystemParametersTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::resetSystemModelsForTest();
    platform::setHIDParameter32(kHIDMouseScrollAccelerationKey, 0x5000);
    platform::setHIDParameter32(kHIDTrackpadScrollAccelerationKey, 0x8000);
  }
  static std::int32_t Mouse() { return platform::hidParameter32(kHIDMouseScrollAccelerationKey).value_or(-1); }
  static std::int32_t Trackpad() { return platform::hidParameter32(kHIDTrackpadScrollAccelerationKey).value_or(-1); }
};

TEST_F(HIDSystemParametersTest, DisablesAndRestoresBothParameters) {
  platform::Ref<HIDSystemParameters> hid = HIDSystemParameters::create();
  ASSERT_TRUE(hid);
  EXPECT_EQ(platform::hidOpenConnectionCount(), 1);
  EXPECT_TRUE(hid->hasMouseScrollAcceleration());
  EXPECT_TRUE(hid->hasTrackpadScrollAcceleration());
  EXPECT_EQ(hid->mouseScrollAcceleration(), 0x5000);
  EXPECT_EQ(hid->valueForKey("trackpadScrollAcceleration").integerValue(), 0x8000);

  hid->disableScrollAcceleration();
  EXPECT_EQ(Mouse(), 0);
  EXPECT_EQ(Trackpad(), 0);
  // A value set meanwhile is not what comes back: the one read at refresh is.
  hid->setMouseScrollAcceleration(0x1234);
  EXPECT_EQ(Mouse(), 0x1234);
  hid->restoreScrollAcceleration();
  EXPECT_EQ(Mouse(), 0x5000);
  EXPECT_EQ(Trackpad(), 0x8000);

  hid = nullptr;
  EXPECT_EQ(platform::hidOpenConnectionCount(), 0) << "the connection is closed with the object";
}

TEST_F(HIDSystemParametersTest, OnlyTheReadableParameterIsTouched) {
  // The trackpad's is unreadable in one case, missing in the other, and of
  // another size in the third: each counts as not found.
  struct Case {
    const char* what;
    void (*spoil)();
  };
  const Case cases[] = {
      {"unreadable", [] { platform::setHIDParameterUnreadable(kHIDTrackpadScrollAccelerationKey, true); }},
      {"missing", [] { platform::removeHIDParameter(kHIDTrackpadScrollAccelerationKey); }},
      {"two bytes", [] { platform::setHIDParameter(kHIDTrackpadScrollAccelerationKey, {0x00, 0x80}); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SetUp();
    k.spoil();
    const std::optional<platform::Data> before = platform::hidParameter(kHIDTrackpadScrollAccelerationKey);
    platform::Ref<HIDSystemParameters> hid = HIDSystemParameters::create();
    ASSERT_TRUE(hid);
    EXPECT_TRUE(hid->hasMouseScrollAcceleration());
    EXPECT_FALSE(hid->hasTrackpadScrollAcceleration());
    EXPECT_EQ(hid->trackpadScrollAcceleration(), 0);
    std::int32_t untouched = 77;
    EXPECT_FALSE(hid->getScrollAcceleration(&untouched, kHIDTrackpadScrollAccelerationKey));
    EXPECT_EQ(untouched, 77);
    EXPECT_TRUE(hid->getScrollAcceleration(nullptr, kHIDMouseScrollAccelerationKey));

    hid->disableScrollAcceleration();
    EXPECT_EQ(Mouse(), 0);
    EXPECT_EQ(platform::hidParameter(kHIDTrackpadScrollAccelerationKey), before);
    hid->restoreScrollAcceleration();
    EXPECT_EQ(Mouse(), 0x5000);
    EXPECT_EQ(platform::hidParameter(kHIDTrackpadScrollAccelerationKey), before);
  }
}

TEST_F(HIDSystemParametersTest, WithoutAConnectionThereIsNoObject) {
  struct Case {
    const char* what;
    int services;
    bool opensFail;
  };
  const Case cases[] = {{"no service", 0, false}, {"every open fails", 2, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    platform::setHIDServiceCount(k.services);
    platform::setHIDOpenFails(k.opensFail);
    EXPECT_FALSE(HIDSystemParameters::create());
    EXPECT_EQ(platform::hidOpenConnectionCount(), 0);
  }
}

TEST_F(HIDSystemParametersTest, TheFirstServiceThatOpensIsKept) {
  platform::setHIDServiceCount(3);
  platform::Ref<HIDSystemParameters> hid = HIDSystemParameters::create();
  ASSERT_TRUE(hid);
  EXPECT_EQ(platform::hidOpenConnectionCount(), 1);
}

}  // namespace
}  // namespace hw
