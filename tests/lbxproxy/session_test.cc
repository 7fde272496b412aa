// The proxy program against a scripted LBX server written here from the
// protocol (its own framing, delta decoding and messages, nothing shared with
// the proxy's code): start-up, client set-up in both byte orders, requests
// carried with switches and deltas, replies, squished, delta and motion
// events rebuilt, and closing from either side. Run with stream compression
// on and off.

#include "lbxproxy/proxy_session.h"

namespace {

TEST_P(LbxProxySession, OptionsAndClientSetUpInBothByteOrders) {
  // Stream compression is asked for unless it was turned off.
  bool offered = false;
  for (size_t at = 1, i = 0; i < options_[0] && at + 1 < options_.size(); ++i) {
    if (options_[at] == 2) offered = true;
    at += options_[at + 1];
  }
  EXPECT_EQ(offered, zlib_);

  Bytes answer;
  connectClient(false, 1, 0x00400000, 0x00fa8000, &answer);
  Bytes expected = ServerBlock();
  Put32(expected, 4, 0x00400000);
  Put32(expected, 32 + 4 + 8 + 16, 0x00fa8000);
  ASSERT_EQ(answer.size(), 8 + expected.size());
  EXPECT_EQ(answer[0], 1);
  EXPECT_EQ(Get16(&answer[2]), 11);
  EXPECT_EQ(Bytes(answer.begin() + 8, answer.end()), expected);

  // A big-endian client gets the whole block in its order.
  connectClient(true, 2, 0x00600000, 0x5, &answer);
  ASSERT_EQ(answer.size(), 8 + expected.size());
  const uint8_t* b = answer.data() + 8;
  EXPECT_EQ(Get16(&answer[2], true), 11);
  EXPECT_EQ(Get16(&answer[6], true), expected.size() / 4);
  EXPECT_EQ(Get32(b + 4, true), 0x00600000u);
  EXPECT_EQ(Get32(b + 8, true), 0x001fffffu);
  EXPECT_EQ(Get16(b + 16, true), 4);
  EXPECT_EQ(std::string(b + 32, b + 36), "Fake");
  const uint8_t* screen = b + 44;
  EXPECT_EQ(Get32(screen, true), 0x100u);
  EXPECT_EQ(Get32(screen + 16, true), 0x5u);
  EXPECT_EQ(Get16(screen + 20, true), 800);
  EXPECT_EQ(Get32(screen + 32, true), 0x21u);
  EXPECT_EQ(Get16(screen + 40 + 2, true), 1) << "visuals of the depth";
  EXPECT_EQ(Get32(screen + 48 + 12, true), 0xff00u) << "green mask";
}

TEST_P(LbxProxySession, RequestsRepliesAndEventsOfTwoClients) {
  Bytes answer;
  const int a = connectClient(false, 1, 0x00400000, 0, &answer);
  const int b = connectClient(true, 2, 0x00600000, 0, &answer);

  // Client a: GetInputFocus, QueryExtension "SHAPE", and two
  // TranslateCoordinates that differ in one byte (the second goes as a
  // delta against the first).
  Bytes reqs = {43, 0, 1, 0, 98, 0, 4, 0, 5, 0, 0, 0, 'S', 'H', 'A', 'P', 'E', 0, 0, 0};
  Bytes translate = {40, 0, 4, 0, 1, 0, 64, 0, 2, 0, 64, 0, 10, 0, 20, 0};
  reqs.insert(reqs.end(), translate.begin(), translate.end());
  Bytes translate2 = translate;
  translate2[12] = 11;
  reqs.insert(reqs.end(), translate2.begin(), translate2.end());
  ASSERT_TRUE(WriteAll(a, reqs));
  uint32_t client = 0;
  Bytes r;
  ASSERT_TRUE(server_->next(&client, &r));
  EXPECT_EQ(client, 1u);
  EXPECT_EQ(r, Bytes({43, 0, 1, 0}));
  ASSERT_TRUE(server_->next(&client, &r));
  EXPECT_EQ(client, 1u);
  EXPECT_EQ(r, Bytes({kLbxOpcode, 32, 4, 0, 5, 0, 0, 0, 'S', 'H', 'A', 'P', 'E', 0, 0, 0}));
  ASSERT_TRUE(server_->next(&client, &r));
  EXPECT_EQ(r, translate);
  ASSERT_TRUE(server_->next(&client, &r));
  EXPECT_EQ(r, translate2);
  EXPECT_EQ(server_->deltas(), 1);

  // Client b (big-endian): its request reaches the server with the length
  // in the proxy's order.
  ASSERT_TRUE(WriteAll(b, Bytes({43, 0, 0, 1})));
  ASSERT_TRUE(server_->next(&client, &r));
  EXPECT_EQ(client, 2u);
  EXPECT_EQ(r, Bytes({43, 0, 1, 0}));

  // Output for a: a reply, a second reply as a delta of the first, the LBX
  // QueryExtension reply with masks, a squished Expose, a MotionNotify, a
  // quick motion and a motion delta event, and an error.
  Bytes out = FakeLbxServer::SwitchEvent(1);
  Bytes focus(32, 0);
  focus[0] = 1;
  focus[1] = 2;
  Put16(focus, 2, 1);
  Put32(focus, 8, 0x00400001);
  out.insert(out.end(), focus.begin(), focus.end());
  // The two set-up messages took slots 0 and 1, the reply slot 2: the
  // focus window one more, in a 12-byte delta event.
  out.insert(out.end(), {kLbxEvent, 2, 3, 0, 1, 2, 8, 1, 0, 0, 0, 0});
  Bytes qext(40, 0);
  qext[0] = 1;
  qext[1] = 9;
  Put16(qext, 2, 2);
  Put32(qext, 4, 2);
  qext[8] = 1;
  qext[9] = 130;
  qext[10] = 70;
  qext[11] = 160;
  qext[32] = 0xff;
  qext[36] = 0x0f;
  out.insert(out.end(), qext.begin(), qext.end());
  Bytes expose(20, 0);
  expose[0] = 12;
  Put16(expose, 2, 4);
  Put32(expose, 4, 0x00400002);
  Put16(expose, 12, 30);
  Put16(expose, 14, 40);
  out.insert(out.end(), expose.begin(), expose.end());
  Bytes motion(32, 0);
  motion[0] = 6;
  Put16(motion, 2, 4);
  Put32(motion, 4, 5000);
  Put32(motion, 8, 0x100);
  Put32(motion, 12, 0x00400002);
  Put16(motion, 20, 110);
  Put16(motion, 22, 120);
  Put16(motion, 24, 10);
  Put16(motion, 26, 20);
  motion[30] = 1;
  out.insert(out.end(), motion.begin(), motion.end());
  out.insert(out.end(), {uint8_t(kLbxEvent + 1), 7, 3, uint8_t(-2)});     // +7 ms, +3, -2
  out.insert(out.end(), {kLbxEvent, 7, uint8_t(-5), 1, 0x2c, 1, 2, 0});  // -5, +1, +300 ms, sequence +2
  Bytes error(32, 0);
  error[1] = 3;
  Put16(error, 2, 6);
  Put32(error, 4, 0x1234);
  error[10] = 40;
  out.insert(out.end(), error.begin(), error.end());
  // Output for b: a reply one word long (length in the proxy's order).
  Bytes reply(36, 0);
  reply[0] = 1;
  Put16(reply, 2, 1, true);
  Put32(reply, 4, 1);
  Put32(reply, 32, 0xdeadbeef, true);
  Bytes forB = FakeLbxServer::SwitchEvent(2);
  forB.insert(forB.end(), reply.begin(), reply.end());
  out.insert(out.end(), forB.begin(), forB.end());
  ASSERT_TRUE(server_->send(out));

  Bytes got;
  ASSERT_TRUE(ReadExact(a, 32, &got));
  EXPECT_EQ(got, focus);
  ASSERT_TRUE(ReadExact(a, 32, &got));
  Bytes focus2 = focus;
  focus2[8] = 2;
  EXPECT_EQ(got, focus2) << "delta event against the cached reply";
  ASSERT_TRUE(ReadExact(a, 32, &got));
  Bytes qextCore(qext.begin(), qext.begin() + 32);
  qextCore[1] = 0;
  Put32(qextCore, 4, 0);
  EXPECT_EQ(got, qextCore) << "core QueryExtension reply";
  ASSERT_TRUE(ReadExact(a, 32, &got));
  Bytes expose32 = expose;
  expose32.resize(32);
  EXPECT_EQ(got, expose32);
  ASSERT_TRUE(ReadExact(a, 32, &got));
  EXPECT_EQ(got, motion);
  ASSERT_TRUE(ReadExact(a, 32, &got));
  Bytes quick = motion;
  Put32(quick, 4, 5007);
  Put16(quick, 20, 113);
  Put16(quick, 22, 118);
  Put16(quick, 24, 13);
  Put16(quick, 26, 18);
  EXPECT_EQ(got, quick) << "quick motion";
  ASSERT_TRUE(ReadExact(a, 32, &got));
  Bytes delta = quick;
  Put16(delta, 2, 6);
  Put32(delta, 4, 5307);
  Put16(delta, 20, 108);
  Put16(delta, 22, 119);
  Put16(delta, 24, 8);
  Put16(delta, 26, 19);
  EXPECT_EQ(got, delta) << "motion delta";
  ASSERT_TRUE(ReadExact(a, 32, &got));
  EXPECT_EQ(got, error);

  ASSERT_TRUE(ReadExact(b, 36, &got));
  Bytes replyB = reply;
  Put32(replyB, 4, 1, true);
  EXPECT_EQ(got, replyB) << "reply length in the client's order";
}

TEST_P(LbxProxySession, ClosingFromEitherSide) {
  Bytes answer;
  const int a = connectClient(false, 1, 0x00400000, 0, &answer);
  const int b = connectClient(false, 2, 0x00600000, 0, &answer);

  // a goes away: the server is told in a's own context.
  shutdown(a, SHUT_RDWR);
  uint32_t client = 0;
  Bytes r;
  ASSERT_TRUE(server_->next(&client, &r));
  EXPECT_EQ(client, 1u);
  EXPECT_EQ(r, Bytes({kLbxOpcode, 5, 2, 0, 1, 0, 0, 0}));
  Bytes out = FakeLbxServer::SwitchEvent(0);
  const Bytes closeA = FakeLbxServer::CloseEvent(1);
  out.insert(out.end(), closeA.begin(), closeA.end());
  // The server closes b: b's socket closes.
  const Bytes closeB = FakeLbxServer::CloseEvent(2);
  out.insert(out.end(), closeB.begin(), closeB.end());
  ASSERT_TRUE(server_->send(out));
  EXPECT_TRUE(SeesEof(b));

  // The id freed by a's close is given to the next client.
  connectClient(false, 1, 0x00800000, 0, &answer);
  ASSERT_GT(answer.size(), 12u);
  EXPECT_EQ(Get32(&answer[12]), 0x00800000u);
}

TEST_P(LbxProxySession, ServerGrabHoldsOtherClientsBack) {
  Bytes answer;
  const int a = connectClient(false, 1, 0x00400000, 0, &answer);
  const int b = connectClient(false, 2, 0x00600000, 0, &answer);
  // b grabs the server; an event for b shows that the proxy has taken the
  // notice (the server's output is handled in order).
  Bytes out = FakeLbxServer::SwitchEvent(0);
  Bytes grab(32, 0);
  grab[0] = kLbxEvent;
  grab[1] = 5;
  Put32(grab, 4, 2);
  out.insert(out.end(), grab.begin(), grab.end());
  Bytes marker(32, 0);
  marker[0] = 33;  // ClientMessage
  marker[1] = 8;
  Put16(marker, 2, 0);
  Bytes forB = FakeLbxServer::SwitchEvent(2);
  forB.insert(forB.end(), marker.begin(), marker.end());
  out.insert(out.end(), forB.begin(), forB.end());
  ASSERT_TRUE(server_->send(out));
  Bytes got;
  ASSERT_TRUE(ReadExact(b, 32, &got));
  ASSERT_EQ(got, marker);

  // a's request waits; b's goes on.
  ASSERT_TRUE(WriteAll(a, Bytes({43, 0, 1, 0})));
  ASSERT_TRUE(WriteAll(b, Bytes({44, 0, 1, 0})));
  uint32_t client = 0;
  Bytes r;
  ASSERT_TRUE(server_->next(&client, &r));
  EXPECT_EQ(client, 2u);
  EXPECT_EQ(r, Bytes({44, 0, 1, 0}));
  // Ungrab: a's request follows.
  out = FakeLbxServer::SwitchEvent(0);
  Bytes ungrab(32, 0);
  ungrab[0] = kLbxEvent;
  ungrab[1] = 6;
  out.insert(out.end(), ungrab.begin(), ungrab.end());
  ASSERT_TRUE(server_->send(out));
  ASSERT_TRUE(server_->next(&client, &r));
  EXPECT_EQ(client, 1u);
  EXPECT_EQ(r, Bytes({43, 0, 1, 0}));
}

TEST_P(LbxProxySession, MotionAllowanceIsRefilledAsEventsPass) {
  Bytes answer;
  const int a = connectClient(false, 1, 0x00400000, 0, &answer);
  Bytes out = FakeLbxServer::SwitchEvent(1);
  for (int i = 0; i < 16; ++i) {
    Bytes motion(32, 0);
    motion[0] = 6;
    Put16(motion, 2, 0);
    Put32(motion, 4, uint32_t(1000 + 100 * i));
    Put16(motion, 24, uint16_t(i * 50));
    out.insert(out.end(), motion.begin(), motion.end());
  }
  ASSERT_TRUE(server_->send(out));
  Bytes got;
  ASSERT_TRUE(ReadExact(a, 16 * 32, &got));
  uint32_t client = 99;
  Bytes r;
  ASSERT_TRUE(server_->next(&client, &r));
  EXPECT_EQ(client, 0u);
  ASSERT_EQ(r.size(), 8u);
  EXPECT_EQ(r[1], 7) << "AllowMotion";
  EXPECT_EQ(Get32(&r[4]), 16u);
}

TEST_P(LbxProxySession, BigRequestTravelsInPieces) {
  Bytes answer;
  const int a = connectClient(false, 1, 0x00400000, 0, &answer);
  // A PutImage-sized request of 300000 bytes in the big-request form.
  Bytes big(300000, 0);
  big[0] = 72;
  Put16(big, 2, 0);
  Put32(big, 4, uint32_t(big.size() / 4));
  for (size_t i = 8; i < big.size(); ++i) big[i] = uint8_t(i * 7);
  ASSERT_TRUE(WriteAll(a, big));
  uint32_t client = 0;
  Bytes r;
  ASSERT_TRUE(server_->next(&client, &r));
  EXPECT_EQ(client, 1u);
  ASSERT_EQ(r.size(), 8u);
  EXPECT_EQ(r[1], 35) << "BeginLargeRequest";
  EXPECT_EQ(Get32(&r[4]), big.size() / 4);
  Bytes joined;
  for (;;) {
    ASSERT_TRUE(server_->next(&client, &r));
    EXPECT_EQ(client, 1u);
    ASSERT_EQ(r[0], kLbxOpcode);
    if (r[1] == 37) break;
    ASSERT_EQ(r[1], 36) << "LargeRequestData";
    joined.insert(joined.end(), r.begin() + 4, r.end());
  }
  EXPECT_EQ(r.size(), 4u);
  EXPECT_EQ(joined, big);
}

INSTANTIATE_TEST_SUITE_P(Compression, LbxProxySession, ::testing::Values(true, false), CompressionName);

}  // namespace
