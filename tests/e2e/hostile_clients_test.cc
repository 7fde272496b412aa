// Clients that misbehave around their output: one that asks for much and
// reads nothing, then leaves while another client holds the server grab.
// The server must notice at once, close the leaver, keep serving the
// grabbing client and take new clients after the grab.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <vector>

#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

class HostileClients : public OwnServerTest {
 protected:
  // The atom of a name, by a round trip that must be answered.
  static uint32_t AnsweredAtom(RawClient& c, const std::string& name) {
    Packet p = c.readReplyOrError(static_cast<uint16_t>(InternAtom(c, name)));
    EXPECT_TRUE(p.isReply());
    return p.card32(8);
  }

  static bool RoundTrip(RawClient& c, int timeoutMs = kDefaultTimeoutMs) {
    int seq = c.send(c.request(X_GetInputFocus));
    return c.readReplyOrError(static_cast<uint16_t>(seq), timeoutMs).isReply();
  }

  // The union of every client's event mask on the window, or ~0u when the
  // request got no reply.
  static uint32_t AllEventMasks(RawClient& c, uint32_t window) {
    int seq = c.send(c.request(X_GetWindowAttributes).put32(window));
    Packet p = c.readReplyOrError(static_cast<uint16_t>(seq));
    return p.isReply() ? p.card32(32) : ~0u;
  }
};

TEST_F(HostileClients, ClientLeavingWithUnreadOutputDuringAGrab) {
  RawClient g, h;
  SetupInfo setup;
  Connect(g, &setup);
  Connect(h);
  ASSERT_FALSE(setup.roots.empty());
  const uint32_t root = setup.roots[0].root;

  // A property far larger than a socket holds.
  const uint32_t atom = AnsweredAtom(g, "HW_HOSTILE_BACKLOG");
  std::string value(200000, 'x');
  g.send(g.request(X_ChangeProperty, PropModeReplace).put32(root).put32(atom).put32(XA_STRING).put8(8)
             .put8(0).put16(0).put32(static_cast<uint32_t>(value.size())).putString(value).pad());
  ASSERT_TRUE(RoundTrip(g));

  // H selects an event on the root (so its record shows in the root's
  // event masks), then asks for the property many times and reads nothing.
  h.send(h.request(X_ChangeWindowAttributes).put32(root).put32(CWEventMask).put32(PropertyChangeMask));
  ASSERT_TRUE(RoundTrip(h));
  for (int i = 0; i < 100; i++)
    h.send(h.request(X_GetProperty, 0).put32(root).put32(atom).put32(0).put32(0).put32(100000));
  // Wait until the server has filled H's socket.
  for (int i = 0; i < 500; i++) {
    int queued = 0;
    ioctl(h.fd(), FIONREAD, &queued);
    if (queued > 100000) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(AllEventMasks(g, root) & PropertyChangeMask, 0u);

  g.send(g.request(X_GrabServer));
  ASSERT_TRUE(RoundTrip(g));
  h.close();

  // H is closed while G holds the grab (its event selection goes with it),
  // and G is served all along.
  bool gone = false;
  for (int i = 0; i < 100 && !gone; i++) {
    uint32_t masks = AllEventMasks(g, root);
    ASSERT_NE(masks, ~0u) << "the grabbing client is no longer served";
    gone = (masks & PropertyChangeMask) == 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone) << "the client that left is still there";
  EXPECT_TRUE(RoundTrip(g, 2000));

  // After the grab a new client gets in, and both are served.
  g.send(g.request(X_UngrabServer));
  RawClient n;
  Connect(n);
  EXPECT_TRUE(RoundTrip(n, 2000));
  EXPECT_TRUE(RoundTrip(g, 2000));
}

}  // namespace
}  // namespace hwtest
