// The request-length limit set on the server's command line: what
// BIG-REQUESTS announces is what the server takes, past its default 4 MiB
// too, and a size it cannot take is refused with a message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <xcb/xcb.h>

#include "support/server_harness.h"

namespace hwtest {
namespace {

ServerOptions WithLimit(const char* size) {
  ServerOptions options;
  options.args = {"-maxbigreqsize", size};
  return options;
}

// The limit in bytes that xdpyinfo reads from the server, or -1.
long long StockClientLimit(const ServerHarness& server) {
  CommandResult r = server.run({"xdpyinfo"});
  EXPECT_EQ(r.exitCode(), 0) << r.describe() << r.err;
  const std::string label = "maximum request size:";
  size_t at = r.out.find(label);
  return at == std::string::npos ? -1 : std::atoll(r.out.c_str() + at + label.size());
}

TEST(RequestLengthLimit, RaisedLimitIsAnnouncedAndServed) {
  ServerHarness server(WithLimit("8"));  // 8 x 4 MiB
  ASSERT_TRUE(server.start()) << server.error();
  EXPECT_EQ(StockClientLimit(server), 8ll * 4 * 1048576 - 4);

  xcb_connection_t* c = xcb_connect(server.displayName().c_str(), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  EXPECT_EQ(xcb_get_maximum_request_length(c), 8u * 1048576 - 1);
  // One ChangeProperty request of 24 MiB, six times the default limit, and
  // the value read back whole.
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  std::vector<uint8_t> value(24u << 20);
  for (size_t i = 0; i < value.size(); i++) value[i] = static_cast<uint8_t>(i * 131 + i / 4093);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, XCB_ATOM_CUT_BUFFER0, XCB_ATOM_STRING, 8,
                      static_cast<uint32_t>(value.size()), value.data());
  xcb_generic_error_t* error = nullptr;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      c,
      xcb_get_property(c, 0, root, XCB_ATOM_CUT_BUFFER0, XCB_ATOM_STRING, 0,
                       static_cast<uint32_t>(value.size() / 4 + 1)),
      &error);
  ASSERT_NE(reply, nullptr) << "connection error " << xcb_connection_has_error(c) << ", X error "
                            << (error ? error->error_code : 0);
  ASSERT_EQ(static_cast<size_t>(xcb_get_property_value_length(reply)), value.size());
  EXPECT_EQ(std::memcmp(xcb_get_property_value(reply), value.data(), value.size()), 0) << "the value came back changed";
  std::free(reply);
  xcb_disconnect(c);
  EXPECT_EQ(server.stop(), 0) << server.serverOutput();
}

TEST(RequestLengthLimit, SizeOutOfRangeIsRefusedWithAMessage) {
  for (const char* size : {"0", "128"}) {
    SCOPED_TRACE(size);
    ServerHarness server(WithLimit(size));
    ASSERT_TRUE(server.start()) << server.error();
    EXPECT_NE(server.serverOutput().find(std::string("-maxbigreqsize ") + size +
                                         ": the size must be from 1 to 127 (in units of 4 MiB)"),
              std::string::npos)
        << server.serverOutput();
    EXPECT_EQ(StockClientLimit(server), 4ll * 1048576);  // the default stays
    EXPECT_EQ(server.stop(), 0) << server.serverOutput();
  }
}

}  // namespace
}  // namespace hwtest
