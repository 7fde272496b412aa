// An in-process generation with LBX's tag store set up and proxies made by
// hand: each proxy is a record in proxyList with its own connection in slot
// 0, and clients behind it are ordinary fake clients with a client record.
// The events the store sends to proxies are caught by the test program's
// own LbxSendProxyEvent (tags_events.h, included by each test using the
// fixture), in place of the transport's.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "extensions/lbx/lbxserve.h"
#include "extensions/lbx/lbxtags.h"
#include "support/rawclient.h"
#include "support/screen_fixture.h"

namespace hwtest {

// A request of the byte order (least significant byte first unless big),
// its length filled in when encoded.
inline Request Req(uint8_t opcode, uint8_t data, bool big = false) {
  return Request(big ? ByteOrder::MSBFirst : ByteOrder::LSBFirst, opcode, data);
}

inline uint16_t Get16(const std::vector<uint8_t>& b, size_t at, bool big = false) {
  return big ? static_cast<uint16_t>(b.at(at) << 8 | b.at(at + 1)) : static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8);
}
inline uint32_t Get32(const std::vector<uint8_t>& b, size_t at, bool big = false) {
  return big ? uint32_t{Get16(b, at, true)} << 16 | Get16(b, at + 2, true)
             : uint32_t{Get16(b, at)} | uint32_t{Get16(b, at + 2)} << 16;
}

struct ProxyEvent {
  LbxProxyPtr proxy;
  std::vector<uint8_t> bytes;
};

// The events sent to proxies so far (the test program's event writer
// appends to it).
std::vector<ProxyEvent>& SentProxyEvents();

class LbxTagsFixture : public ScreenFixture {
 protected:
  static constexpr int kEventCode = 90;
  static constexpr int kReqCode = 140;

  void SetUp() override;
  void TearDown() override;

  // A proxy with that id, its own connection a new client of the byte order.
  LbxProxyPtr NewProxy(int pid, char byteOrder = 'l');
  // A client behind the proxy with that id.
  ClientPtr Behind(LbxProxyPtr proxy, uint32_t id, char byteOrder = 'l');
  ClientPtr Own(LbxProxyPtr proxy) { return LbxProxyClient(proxy); }

  // Runs one request (in the client's byte order) through the given handler
  // as the request loop would: the sequence counted, a swapped client's
  // request swapped first, an error sent on failure. The request stays in
  // lastRequest afterwards.
  int Run(ClientPtr client, int (*handler)(ClientPtr), const std::vector<uint8_t>& request);
  std::vector<uint32_t> lastRequest;

  // The events sent so far (and forgets them).
  std::vector<ProxyEvent> TakeEvents();

 private:
  std::vector<LbxProxyPtr> proxies_;
  std::vector<LbxClientPtr> records_;
};

}  // namespace hwtest
