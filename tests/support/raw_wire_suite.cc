#include "support/raw_wire_suite.h"

#include "proto/xproto.h"

namespace hwtest {

void RawWireSuite::SetUp() {
  ASSERT_NE(server_, nullptr);
  c_ = std::make_unique<RawClient>(GetParam());
  ASSERT_TRUE(c_->connectDisplay(server_->display())) << c_->error();
  ASSERT_TRUE(c_->handshake(&setup_)) << "status " << int(setup_.status) << " " << setup_.reason;
  ASSERT_FALSE(setup_.roots.empty());
  root_ = setup_.roots[0].root;
  next_ = setup_.ridBase;
  if (!extension_.empty()) {
    ext_ = Extension(extension_);
    ASSERT_TRUE(ext_.present()) << extension_ << " is present";
  }
}

std::unique_ptr<RawClient> RawWireSuite::Connect(SetupInfo* setup) {
  auto client = std::make_unique<RawClient>(GetParam());
  if (!client->connectDisplay(server_->display()) || !client->handshake(setup)) return nullptr;
  return client;
}

Packet RawWireSuite::AskOf(RawClient& client, const Request& r) {
  const int seq = client.send(r);
  return client.readReplyOrError(static_cast<uint16_t>(seq), kDefaultTimeoutMs, &events_);
}

int RawWireSuite::ErrorOn(RawClient& client, const std::vector<uint8_t>& bytes, uint32_t* value, uint32_t requests) {
  return client.errorOf(bytes, value, requests, &events_);
}

ExtensionCodes RawWireSuite::Extension(const std::string& name) {
  Packet p = Ask(c().request(X_QueryExtension).put16(static_cast<uint16_t>(name.size())).put16(0).putString(name).pad());
  if (!p.isReply() || !p.card8(8)) return {};
  return {p.card8(9), p.card8(10), p.card8(11)};
}

std::string ByteOrderName(const testing::TestParamInfo<ByteOrder>& info) {
  return info.param == ByteOrder::LSBFirst ? "LSBFirst" : "MSBFirst";
}

}  // namespace hwtest
