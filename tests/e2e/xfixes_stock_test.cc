// XFIXES's cursor tracking seen by a raw client while a stock client
// changes the root's cursor: the follower is told of each change and reads
// back the cursor that the stock client chose, with the name its cursor
// library gave it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

class XFixesStock : public SharedServerSuite {};

TEST_F(XFixesStock, XsetrootCursorChangesAreFollowed) {
  RawClient c;
  SetupInfo setup;
  ASSERT_TRUE(c.connectDisplay(server_->display()) && c.handshake(&setup));
  const uint32_t root = setup.roots[0].root;
  std::vector<Packet> events;
  auto ask = [&](const Request& r) {
    return c.readReplyOrError(static_cast<uint16_t>(c.send(r)), kDefaultTimeoutMs, &events);
  };
  Packet ext = ask(c.request(X_QueryExtension).put16(6).put16(0).putString("XFIXES").pad());
  ASSERT_EQ(ext.card8(8), 1);
  const uint8_t major = ext.card8(9), cursorNotify = static_cast<uint8_t>(ext.card8(10) + 1);
  ASSERT_TRUE(ask(c.request(major, 0).put32(3).put32(0)).isReply());
  // The pointer over the root, followed from a window of this client.
  Request warp = c.request(X_WarpPointer).put32(None).put32(root).put32(0).put32(0).put16(5).put16(5);
  ASSERT_EQ(c.errorOf(warp.encode(), nullptr, 1, &events), Success);
  const uint32_t window = setup.ridBase;
  Request create = c.request(X_CreateWindow, 0).put32(window).put32(root).put16(0).put16(0).put16(1).put16(1);
  ASSERT_EQ(c.errorOf(create.put16(0).put16(InputOnly).put32(0).put32(0).encode(), nullptr, 1, &events), Success);
  ASSERT_EQ(c.errorOf(c.request(major, 3).put32(window).put32(1).encode(), nullptr, 1, &events), Success);

  uint32_t lastSerial = 0;
  for (const char* name : {"watch", "left_ptr"}) {
    SCOPED_TRACE(name);
    events.clear();
    const CommandResult r = server_->run({"xsetroot", "-cursor_name", name});
    ASSERT_EQ(r.exitCode(), 0) << r.describe() << "\n" << r.err;
    Packet image = ask(c.request(major, 25));
    ASSERT_TRUE(image.isReply());
    std::vector<uint32_t> serials;
    for (const Packet& p : events)
      if (p.isEvent() && p.eventCode() == cursorNotify) serials.push_back(p.card32(8));
    ASSERT_FALSE(serials.empty()) << "told of the new root cursor";
    EXPECT_EQ(serials.back(), image.card32(20)) << "the cursor shown is the one told of last";
    EXPECT_NE(image.card32(20), lastSerial);
    lastSerial = image.card32(20);
    const uint32_t pixels = uint32_t{image.card16(12)} * image.card16(14);
    EXPECT_GT(pixels, 0u);
    EXPECT_EQ(image.replyLength(), pixels + (image.card16(28) + 3) / 4);
    // The cursor library names the cursors it loads from a theme; others
    // stay unnamed.
    const std::string shownName = image.reader().string(32 + 4 * pixels, image.card16(28));
    EXPECT_TRUE(shownName.empty() || shownName == name) << shownName;
  }
  EXPECT_TRUE(server_->running());
}

}  // namespace
}  // namespace hwtest
