// Requests streamed through the server's request loop by raw clients of
// either byte order: whatever pieces the bytes arrive in, every request is
// run once, in order; and a client that never stops sending does not keep
// another from being served.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

class RequestStream : public testing::TestWithParam<ByteOrder> {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.start()) << server_.error(); }
  // A raw client of the test's byte order (or the given one), set up.
  void Open(RawClient& c) {
    ASSERT_TRUE(c.connectDisplay(server_.display()));
    ASSERT_TRUE(c.handshake());
  }
  ServerHarness server_;
};

std::vector<uint8_t> InternAtomBytes(const RawClient& c, const std::string& name) {
  return c.request(X_InternAtom, 0).put16(static_cast<uint16_t>(name.size())).put16(0).putString(name).pad().encode();
}

// InternAtom requests of names of every length from 1 to 8 (requests of 3
// and 4 units) between NoOperations with bodies of 0 to 2 units, written in
// pieces of 1, 2, 3, 5, 7, 11 and 13 bytes: each InternAtom is answered,
// with its own sequence number, and the same name always gives the same
// atom.
TEST_P(RequestStream, PipelinedRequestsInSmallPiecesAreAnsweredInOrder) {
  RawClient c(GetParam());
  Open(c);
  std::vector<uint8_t> stream;
  std::vector<std::pair<uint16_t, std::string>> interned;  // sequence, name
  uint32_t sequence = c.sequence();
  for (int i = 0; i < 120; i++) {
    const std::string name = "stream-" + std::string(1 + i % 8, static_cast<char>('a' + i % 3));
    const std::vector<uint8_t> intern = InternAtomBytes(c, name);
    interned.emplace_back(static_cast<uint16_t>(++sequence), name);
    auto noop = c.request(X_NoOperation);
    for (int unit = 0; unit < i % 3; unit++) noop.put32(0);
    const std::vector<uint8_t> noopBytes = noop.encode();
    sequence++;
    stream.insert(stream.end(), intern.begin(), intern.end());
    stream.insert(stream.end(), noopBytes.begin(), noopBytes.end());
  }
  const size_t pieces[] = {1, 2, 3, 5, 7, 11, 13};
  for (size_t at = 0, i = 0; at < stream.size(); i++) {
    const size_t n = std::min(pieces[i % 7], stream.size() - at);
    // The last piece completes every request: the client counts them then.
    const uint32_t completed = at + n == stream.size() ? sequence - c.sequence() : 0;
    ASSERT_TRUE(c.sendRaw(std::vector<uint8_t>(stream.begin() + at, stream.begin() + at + n), completed));
    at += n;
  }
  std::map<std::string, uint32_t> atoms;
  for (const auto& [seq, name] : interned) {
    SCOPED_TRACE(testing::Message() << "sequence " << seq << ", " << name);
    const Packet reply = c.readReplyOrError(seq);
    ASSERT_TRUE(reply.isReply());
    const uint32_t atom = reply.card32(8);
    EXPECT_NE(atom, 0u);
    auto [it, fresh] = atoms.emplace(name, atom);
    EXPECT_EQ(it->second, atom);
  }
  EXPECT_EQ(atoms.size(), 24u);
  // The reply is in the client's byte order: a predefined atom has its
  // number.
  const int seq = c.send(c.request(X_InternAtom, 1).put16(7).put16(0).putString("WM_NAME").pad());
  const Packet reply = c.readReplyOrError(static_cast<uint16_t>(seq));
  ASSERT_TRUE(reply.isReply());
  EXPECT_EQ(reply.card32(8), 39u);
}

// Client A writes NoOperations for as long as the test runs; client B makes
// round trips meanwhile. Every one of B's comes back while A is still
// streaming, and A is still served after B is done: A's closing round trip
// answers the last request it sent.
TEST_P(RequestStream, StreamingClientDoesNotStarveAnother) {
  RawClient a(GetParam());
  RawClient b;
  Open(a);
  Open(b);
  const std::vector<uint8_t> one = a.request(X_NoOperation).encode();
  std::vector<uint8_t> chunk;
  constexpr uint32_t kPerChunk = 4096;
  for (uint32_t i = 0; i < kPerChunk; i++) chunk.insert(chunk.end(), one.begin(), one.end());
  std::mutex m;
  std::condition_variable changed;
  uint64_t chunks = 0;
  bool stop = false;
  bool failed = false;
  std::thread streamer([&] {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(m);
        if (stop) return;
      }
      const bool ok = a.sendRaw(chunk, kPerChunk);
      std::lock_guard<std::mutex> lock(m);
      failed = !ok;
      if (failed) stop = true;
      chunks++;
      changed.notify_all();
    }
  });
  uint64_t chunksWhenBStarted;
  {
    std::unique_lock<std::mutex> lock(m);
    changed.wait(lock, [&] { return chunks >= 2 || stop; });
    chunksWhenBStarted = chunks;
  }
  for (int i = 0; i < 20; i++) {
    const int seq = b.send(b.request(X_GetInputFocus));
    ASSERT_TRUE(b.readReplyOrError(static_cast<uint16_t>(seq)).isReply()) << i;
  }
  uint64_t chunksWhenBEnded;
  {
    std::unique_lock<std::mutex> lock(m);
    chunksWhenBEnded = chunks;
    // A goes on being read after B is done.
    changed.wait(lock, [&] { return chunks >= chunksWhenBEnded + 2 || stop; });
    stop = true;
  }
  streamer.join();
  ASSERT_FALSE(failed);
  EXPECT_GE(chunksWhenBEnded, chunksWhenBStarted);
  const int seq = a.send(a.request(X_GetInputFocus));
  const Packet last = a.readReplyOrError(static_cast<uint16_t>(seq), 60000);
  ASSERT_TRUE(last.isReply());
  EXPECT_EQ(last.sequence(), static_cast<uint16_t>(a.sequence()));
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, RequestStream, testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst),
                         [](const testing::TestParamInfo<ByteOrder>& info) {
                           return info.param == ByteOrder::LSBFirst ? "LSBFirst" : "MSBFirst";
                         });

}  // namespace
}  // namespace hwtest
