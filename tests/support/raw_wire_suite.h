// The fixture of the wire tests: one server for the suite and, for each
// test, a raw client of the test's byte order connected to it, with its
// set-up answer, its first root and resource IDs of its own.
//
//   class ThingWire : public hwtest::RawWireSuite {
//    protected:
//     ThingWire() : RawWireSuite("THING") {}
//   };
//   TEST_P(ThingWire, Answers) {
//     EXPECT_EQ(ErrorOf(c().request(ext_.major, 0)), Success);
//     EXPECT_TRUE(Extension("OTHER").present());
//   }
//   INSTANTIATE_TEST_SUITE_P(ByteOrders, ThingWire, hwtest::kBothByteOrders, hwtest::ByteOrderName);
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {

// What QueryExtension answers for an extension; all 0 when it is absent.
struct ExtensionCodes {
  uint8_t major = 0, firstEvent = 0, firstError = 0;
  bool present() const { return major != 0; }
};

class RawWireSuite : public SharedServerSuite, public testing::WithParamInterface<ByteOrder> {
 protected:
  // A suite of an extension names it: the server must have it, and its codes
  // are in ext_ for every test.
  explicit RawWireSuite(std::string extension = {}) : extension_(std::move(extension)) {}

  // A suite's own SetUp calls this first and stops on HasFatalFailure().
  void SetUp() override;

  RawClient& c() { return *c_; }
  uint32_t NewId() { return next_++; }
  // Another client of the test's byte order, its set-up answer into *setup;
  // null when it could not connect or was refused.
  std::unique_ptr<RawClient> Connect(SetupInfo* setup = nullptr);

  // The reply (or error) to a request, of the test client or another;
  // events on the way are kept.
  Packet Ask(const Request& r) { return AskOf(c(), r); }
  Packet AskOf(RawClient& client, const Request& r);
  // The error the first of the `requests` requests the bytes hold drew (its
  // bad value into *value), or Success after a round trip; -1 when the
  // connection broke. Events on the way are kept.
  int ErrorOf(const std::vector<uint8_t>& bytes, uint32_t* value = nullptr, uint32_t requests = 1) {
    return ErrorOn(c(), bytes, value, requests);
  }
  int ErrorOf(const Request& r, uint32_t* value = nullptr) { return ErrorOf(r.encode(), value); }
  // The same for another client of the test; its events are kept with the
  // test client's.
  int ErrorOn(RawClient& client, const std::vector<uint8_t>& bytes, uint32_t* value = nullptr, uint32_t requests = 1);
  // What QueryExtension answers the test client for the name.
  ExtensionCodes Extension(const std::string& name);

  std::unique_ptr<RawClient> c_;
  SetupInfo setup_;
  uint32_t root_ = 0;
  uint32_t next_ = 0;  // the next free resource ID
  std::vector<Packet> events_;
  ExtensionCodes ext_;

 private:
  std::string extension_;
};

// The parameters and test names of a suite run in both byte orders.
inline const auto kBothByteOrders = testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst);
std::string ByteOrderName(const testing::TestParamInfo<ByteOrder>& info);

}  // namespace hwtest
