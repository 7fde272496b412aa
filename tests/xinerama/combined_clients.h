// A server of its own for each test on the combined screen of two headless
// screens, and an xcb client connected to it, for the tests that run stock
// clients there beside it.
#pragma once

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <memory>

#include "support/server_harness.h"
#include "support/xcb_client.h"
#include "xinerama/combined_screens.h"

namespace hwtest {

class CombinedClientsTest : public testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<ServerHarness>(CombinedScreens());
    ASSERT_TRUE(server_->start()) << server_->error();
    client_ = std::make_unique<XcbClient>(server_->displayName());
    ASSERT_TRUE(client_->ok());
  }
  void TearDown() override {
    client_.reset();
    if (server_) {
      EXPECT_EQ(server_->stop(), 0) << server_->serverOutput();
    }
  }

  std::unique_ptr<ServerHarness> server_;
  std::unique_ptr<XcbClient> client_;
};

}  // namespace hwtest
