// A raw client of the benchmarks' server that has made itself XKB-aware:
// XKEYBOARD's major opcode and the keyboard's key range; `ok` false when
// something failed.
#pragma once

#include <cstdint>

#include "bench_server.h"
#include "support/rawclient.h"

namespace hwbench {

struct XkbBenchClient {
  static constexpr uint8_t kQueryExtension = 98;
  static constexpr uint8_t kUseExtension = 0;

  explicit XkbBenchClient(hwtest::ByteOrder order) : c(order) {
    hwtest::SetupInfo setup;
    if (!TheServer().Running() || !c.connectPath(TheServer().SocketPath()) || !c.handshake(&setup)) return;
    minKey = setup.minKeyCode;
    maxKey = setup.maxKeyCode;
    hwtest::Packet ext;
    if (!Ask(c.request(kQueryExtension).put16(9).put16(0).putString("XKEYBOARD").pad(), &ext) || !ext.card8(8))
      return;
    major = ext.card8(9);
    hwtest::Packet use;
    ok = Ask(c.request(major, kUseExtension).put16(1).put16(0), &use) && use.card8(1) == 1;
  }
  // Sends the request and waits for its reply (a minute at most).
  bool Ask(const hwtest::Request& r, hwtest::Packet* reply) {
    const int sequence = c.send(r);
    if (sequence < 0) return false;
    *reply = c.readReplyOrError(static_cast<uint16_t>(sequence), 60000);
    return reply->isReply();
  }

  hwtest::RawClient c;
  bool ok = false;
  uint8_t major = 0;
  uint8_t minKey = 0, maxKey = 0;
};

}  // namespace hwbench
