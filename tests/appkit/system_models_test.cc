// The system service models: power messages reach their callbacks only on
// the main run loop in its default mode and allowances are recorded; the
// HID system's parameters can be missing, unreadable or of another size,
// and its open can fail; each version query can fail on its own; the hot
// key table can be changed or made unreadable.
#include "platform/appkit/system_models.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <thread>

#include "platform/foundation/runloop.h"

namespace {

using namespace platform;

class SystemModelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunLoop::setMainThread();
    resetSystemModelsForTest();
  }
  void TearDown() override { resetSystemModelsForTest(); }
};

// ---- Power ---------------------------------------------------------------

struct PowerSeen {
  std::vector<std::pair<std::uint32_t, std::intptr_t>> messages;
  PowerConnection connection = 0;
  bool allow = true;
};

void powerCallback(void* context, std::uint32_t message, std::intptr_t id) {
  auto* seen = static_cast<PowerSeen*>(context);
  EXPECT_TRUE(RunLoop::isMainThread());
  EXPECT_EQ(RunLoop::main().currentMode(), kDefaultMode);
  seen->messages.emplace_back(message, id);
  if (seen->allow && message != kPowerMessageSystemHasPoweredOn) allowPowerChange(seen->connection, id);
}

// Runs the main loop in the default mode until `n` messages have arrived.
void runUntilMessages(const PowerSeen& seen, std::size_t n) {
  TimePoint limit = after(30);
  while (seen.messages.size() < n && Clock::now() < limit) RunLoop::main().runMode(kDefaultMode, limit);
}

TEST_F(SystemModelsTest, PowerMessagesFromAnotherThreadReachTheCallbackOnTheMainLoop) {
  PowerSeen seen;
  seen.connection = registerForSystemPower(&seen, powerCallback);
  ASSERT_NE(seen.connection, 0u);

  std::thread sender([] {
    postPowerMessage(kPowerMessageCanSystemSleep, 11);
    postPowerMessage(kPowerMessageSystemWillSleep, 12);
    postPowerMessage(kPowerMessageSystemHasPoweredOn, 13);
  });
  sender.join();
  // Nothing runs before the main loop does, and not in the modal mode.
  EXPECT_TRUE(seen.messages.empty());
  RunLoop::main().runMode(kModalPanelMode, after(0));
  EXPECT_TRUE(seen.messages.empty());

  runUntilMessages(seen, 3);
  using M = std::pair<std::uint32_t, std::intptr_t>;
  EXPECT_EQ(seen.messages, (std::vector<M>{{kPowerMessageCanSystemSleep, 11},
                                           {kPowerMessageSystemWillSleep, 12},
                                           {kPowerMessageSystemHasPoweredOn, 13}}));
  EXPECT_EQ(powerAllowances(), (std::vector<PowerAllowance>{{seen.connection, 11}, {seen.connection, 12}}));
}

TEST_F(SystemModelsTest, DeregisteredCallbacksAndUnknownConnections) {
  PowerSeen kept, dropped;
  kept.connection = registerForSystemPower(&kept, powerCallback);
  dropped.connection = registerForSystemPower(&dropped, powerCallback);
  ASSERT_NE(kept.connection, dropped.connection);

  // Posted while both were registered, but one is gone before it arrives.
  postPowerMessage(kPowerMessageCanSystemSleep, 5);
  deregisterForSystemPower(dropped.connection);
  runUntilMessages(kept, 1);
  EXPECT_EQ(kept.messages.size(), 1u);
  EXPECT_TRUE(dropped.messages.empty());

  EXPECT_FALSE(allowPowerChange(dropped.connection, 5));
  EXPECT_FALSE(allowPowerChange(0, 5));
  EXPECT_EQ(powerAllowances(), (std::vector<PowerAllowance>{{kept.connection, 5}}));
}

TEST_F(SystemModelsTest, PowerRegistrationCanFail) {
  setPowerRegistrationFails(true);
  PowerSeen seen;
  EXPECT_EQ(registerForSystemPower(&seen, powerCallback), 0u);
  setPowerRegistrationFails(false);
  EXPECT_NE(registerForSystemPower(&seen, powerCallback), 0u);
}

// ---- HID -----------------------------------------------------------------

// Connects the way the application does: each service matching the HID
// system in turn, until an open of the parameter type succeeds.
HIDConnection connectToHIDSystem() {
  HIDConnection connection = 0;
  for (HIDService service : hidServicesMatching(kHIDSystemServiceName)) {
    if (!connection && hidOpenService(service, kHIDParameterConnectType, &connection) != kHIDSuccess)
      connection = 0;
    hidReleaseService(service);
  }
  return connection;
}

// A 4-byte read as the application makes it: none unless exactly 4 bytes.
std::optional<std::int32_t> read32(HIDConnection c, std::string_view name, std::size_t* size = nullptr) {
  std::int32_t value = 0;
  std::size_t got = 0;
  int status = hidGetParameter(c, name, &value, sizeof value, &got);
  if (size) *size = got;
  if (status != kHIDSuccess || got != sizeof value) return std::nullopt;
  return value;
}

TEST_F(SystemModelsTest, HIDConnectsAndReadsBothScrollParametersByDefault) {
  HIDConnection c = connectToHIDSystem();
  ASSERT_NE(c, 0u);
  EXPECT_TRUE(read32(c, kHIDMouseScrollAccelerationKey).has_value());
  EXPECT_TRUE(read32(c, kHIDTrackpadScrollAccelerationKey).has_value());
  EXPECT_EQ(hidOpenConnectionCount(), 1);
  EXPECT_EQ(hidCloseConnection(c), kHIDSuccess);
  EXPECT_EQ(hidOpenConnectionCount(), 0);
  // A closed connection reads nothing and cannot be closed twice.
  EXPECT_FALSE(read32(c, kHIDMouseScrollAccelerationKey).has_value());
  EXPECT_NE(hidCloseConnection(c), kHIDSuccess);
}

TEST_F(SystemModelsTest, HIDParameterReadsThatFailOrHaveAnotherSize) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    int status;
    std::size_t size;
  };
  const std::string_view key = kHIDMouseScrollAccelerationKey;
  const Case cases[] = {
      {"four bytes", [&] { setHIDParameter32(key, 0x1234); }, kHIDSuccess, 4},
      {"missing", [&] { removeHIDParameter(key); }, kHIDErrorNotFound, 0},
      {"unreadable", [&] { setHIDParameterUnreadable(key, true); }, kHIDErrorNotReadable, 0},
      {"two bytes", [&] { setHIDParameter(key, Data{1, 2}); }, kHIDSuccess, 2},
      {"eight bytes", [&] { setHIDParameter(key, Data(8, 7)); }, kHIDSuccess, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetSystemModelsForTest();
    c.arrange();
    HIDConnection connection = connectToHIDSystem();
    ASSERT_NE(connection, 0u);
    std::uint8_t buffer[4] = {0xee, 0xee, 0xee, 0xee};
    std::size_t size = 99;
    EXPECT_EQ(hidGetParameter(connection, key, buffer, sizeof buffer, &size), c.status);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(read32(connection, key).has_value(), c.size == 4);
    // The other parameter is untouched by what was done to this one.
    EXPECT_TRUE(read32(connection, kHIDTrackpadScrollAccelerationKey).has_value());
    if (c.size == 8) {
      EXPECT_EQ(buffer[3], 7) << "a larger value fills the buffer and no more";
    }
    hidCloseConnection(connection);
  }
}

TEST_F(SystemModelsTest, HIDWritesAreKeptAndReadBack) {
  HIDConnection c = connectToHIDSystem();
  ASSERT_NE(c, 0u);
  std::int32_t zero = 0;
  EXPECT_EQ(hidSetParameter(c, kHIDTrackpadScrollAccelerationKey, &zero, sizeof zero), kHIDSuccess);
  EXPECT_EQ(hidParameter32(kHIDTrackpadScrollAccelerationKey), 0);
  EXPECT_EQ(read32(c, kHIDTrackpadScrollAccelerationKey), 0);
  hidCloseConnection(c);
  EXPECT_NE(hidSetParameter(c, kHIDTrackpadScrollAccelerationKey, &zero, sizeof zero), kHIDSuccess);
}

TEST_F(SystemModelsTest, HIDOpenFailures) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"open fails", [] { setHIDOpenFails(true); }},
      {"no service", [] { setHIDServiceCount(0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetSystemModelsForTest();
    c.arrange();
    EXPECT_EQ(connectToHIDSystem(), 0u);
    EXPECT_EQ(hidOpenConnectionCount(), 0);
  }
  resetSystemModelsForTest();
  EXPECT_TRUE(hidServicesMatching("IOSomethingElse").empty());
  std::vector<HIDService> services = hidServicesMatching(kHIDSystemServiceName);
  ASSERT_EQ(services.size(), 1u);
  HIDConnection c = 1;
  EXPECT_NE(hidOpenService(services[0], 2, &c), kHIDSuccess) << "only the parameter type is known";
  EXPECT_EQ(c, 0u);
  hidReleaseService(services[0]);
  EXPECT_NE(hidOpenService(services[0], kHIDParameterConnectType, &c), kHIDSuccess)
      << "a released service cannot be opened";
}

// ---- Versions ------------------------------------------------------------

TEST_F(SystemModelsTest, VersionsDescribeATenSixMachineByDefault) {
  std::int32_t major = 0, minor = 0, bugFix = -1;
  ASSERT_EQ(querySystemVersion(SystemVersionPart::Major, &major), 0);
  ASSERT_EQ(querySystemVersion(SystemVersionPart::Minor, &minor), 0);
  ASSERT_EQ(querySystemVersion(SystemVersionPart::BugFix, &bugFix), 0);
  EXPECT_TRUE(major > 10 || (major == 10 && minor >= 6));
  EXPECT_GE(bugFix, 0);
  EXPECT_GE(toolkitVersionNumber(), kToolkitVersionNumber10_6);

  setSystemVersion(10, 5, 8);
  setToolkitVersionNumber(949.54);
  ASSERT_EQ(querySystemVersion(SystemVersionPart::Minor, &minor), 0);
  EXPECT_EQ(minor, 5);
  EXPECT_LT(toolkitVersionNumber(), kToolkitVersionNumber10_6);
}

TEST_F(SystemModelsTest, EachVersionQueryFailsOnItsOwn) {
  const SystemVersionPart parts[] = {SystemVersionPart::Major, SystemVersionPart::Minor, SystemVersionPart::BugFix};
  for (SystemVersionPart failing : parts) {
    SCOPED_TRACE(static_cast<int>(failing));
    resetSystemModelsForTest();
    setSystemVersionQueryFails(failing, true);
    for (SystemVersionPart part : parts) {
      std::int32_t value = -1;
      int status = querySystemVersion(part, &value);
      EXPECT_EQ(status, part == failing ? kVersionQueryFailed : 0);
      if (part == failing) {
        EXPECT_EQ(value, -1) << "a failed query leaves the answer alone";
      }
    }
  }
}

// ---- Hot keys ------------------------------------------------------------

TEST_F(SystemModelsTest, HotKeyTableEntriesAndReadFailure) {
  std::map<int, SymbolicHotKey> table;
  ASSERT_TRUE(readSymbolicHotKeys(&table));
  EXPECT_TRUE(table.count(46));
  EXPECT_TRUE(table.count(47));

  SymbolicHotKey key{true, 118, kHotKeyControl | kHotKeyShift};
  setSymbolicHotKey(46, key);
  removeSymbolicHotKey(47);
  ASSERT_TRUE(readSymbolicHotKeys(&table));
  EXPECT_EQ(table.at(46), key);
  EXPECT_FALSE(table.count(47));

  setSymbolicHotKeysReadFails(true);
  std::map<int, SymbolicHotKey> untouched{{1, {}}};
  EXPECT_FALSE(readSymbolicHotKeys(&untouched));
  EXPECT_EQ(untouched.size(), 1u);
}

}  // namespace
