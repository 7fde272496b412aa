// One server for the whole suite and an xcb client connected for each test,
// with its connection and the root's depth at hand.
#pragma once

#include <cstdint>
#include <memory>

#include "support/server_harness.h"
#include "support/xcb_client.h"

namespace hwtest {

class SharedXcbSuite : public SharedServerSuite {
 protected:
  void SetUp() override {
    client_ = std::make_unique<XcbClient>(server_->displayName());
    ASSERT_TRUE(client_->ok());
    c_ = client_->c();
    depth_ = client_->screen()->root_depth;
  }
  void TearDown() override { client_.reset(); }

  std::unique_ptr<XcbClient> client_;
  xcb_connection_t* c_ = nullptr;
  uint8_t depth_ = 0;
};

}  // namespace hwtest
