// Colormap grabs on the wire, against the scripted LBX server: a client's
// first AllocColor on a PseudoColor map goes on with GrabCmap behind it;
// later ones are answered by the proxy (LbxAllocColor and LbxSync, the
// reply held until the answers to earlier requests are out), freed cells are
// taken again, an error of the cell request comes back as the AllocColor's
// (and the map goes back), a smart grab without a copy is asked again, the
// server's release event gives the map back, a smart grab keeps the copy
// (with the cell the server gave out meanwhile), a colour name the proxy
// has not seen releases the map and goes on, and one it has seen is
// answered from the copy. For clients of both
// byte orders, with stream compression on and off.

#include "lbxproxy/proxy_session.h"

namespace {

constexpr uint32_t kPseudoVisual = 0x22;

class LbxProxyCmapSession : public LbxProxySession {
 protected:
  // The next request from the proxy, with the client it is for.
  void expectRequest(uint32_t client, const Bytes& expected, const char* what) {
    uint32_t got = 99;
    Bytes r;
    ASSERT_TRUE(server_->next(&got, &r)) << what;
    EXPECT_EQ(got, client) << what;
    EXPECT_EQ(r, expected) << what;
  }
  // The next message a client reads (a reply with its extra words).
  Bytes readMessage(int fd, bool big) {
    Bytes m;
    EXPECT_TRUE(ReadExact(fd, 32, &m));
    if (m.size() == 32 && m[0] == 1) {
      Bytes more;
      EXPECT_TRUE(ReadExact(fd, 4 * size_t(Get32(&m[4], big)), &more));
      m.insert(m.end(), more.begin(), more.end());
    }
    return m;
  }
};

// A request as the client sends it (fields and length in its order).
Bytes Request(std::initializer_list<uint8_t> head, uint16_t words, bool big) {
  Bytes r(head);
  r.resize(4 * size_t(words), 0);
  Put16(r, 2, words, big);
  return r;
}

Bytes CreateColormap(uint32_t mid, bool big) {
  Bytes r = Request({78, 0}, 4, big);
  Put32(r, 4, mid, big);
  Put32(r, 8, 0x100, big);
  Put32(r, 12, kPseudoVisual, big);
  return r;
}
Bytes AllocColor(uint32_t mid, uint16_t red, uint16_t green, uint16_t blue, bool big) {
  Bytes r = Request({84, 0}, 4, big);
  Put32(r, 4, mid, big);
  Put16(r, 8, red, big);
  Put16(r, 10, green, big);
  Put16(r, 12, blue, big);
  return r;
}
Bytes AllocNamedColor(uint32_t mid, const std::string& name, bool big) {
  Bytes r = Request({85, 0}, uint16_t(3 + (name.size() + 3) / 4), big);
  Put32(r, 4, mid, big);
  Put16(r, 8, uint16_t(name.size()), big);
  std::copy(name.begin(), name.end(), r.begin() + 12);
  return r;
}
Bytes GetInputFocus(bool big) { return Request({43, 0}, 1, big); }

// The proxy's LBX requests in a client's context: fields in the client's
// order, the length in the proxy's (little-endian).
Bytes LbxGrab(uint32_t mid, bool big) {
  Bytes r = {kLbxOpcode, 40, 2, 0, 0, 0, 0, 0};
  Put32(r, 4, mid, big);
  return r;
}
Bytes LbxAlloc(uint32_t mid, uint32_t pixel, uint16_t red, uint16_t green, uint16_t blue, bool big) {
  Bytes r = LbxRequest(42, 20);
  Put32(r, 4, mid, big);
  Put32(r, 8, pixel, big);
  Put16(r, 12, red, big);
  Put16(r, 14, green, big);
  Put16(r, 16, blue, big);
  return r;
}
const Bytes kLbxSync = {kLbxOpcode, 43, 1, 0};
Bytes LbxRelease(uint32_t mid) {
  Bytes r = {kLbxOpcode, 41, 2, 0, 0, 0, 0, 0};
  Put32(r, 4, mid);
  return r;
}

// Server messages for a client: fields in its order, a reply's length in
// the proxy's.
Bytes Reply(uint16_t seq, bool big, const Bytes& extra = {}) {
  Bytes r((32 + extra.size() + 3) / 4 * 4, 0);
  r[0] = 1;
  Put16(r, 2, seq, big);
  std::copy(extra.begin(), extra.end(), r.begin() + 32);
  Put32(r, 4, uint32_t((r.size() - 32) / 4));
  return r;
}
Bytes AllocReply(uint16_t seq, uint32_t pixel, uint16_t red, uint16_t green, uint16_t blue, bool big) {
  Bytes r = Reply(seq, big);
  Put16(r, 8, red, big);
  Put16(r, 10, green, big);
  Put16(r, 12, blue, big);
  Put32(r, 16, pixel, big);
  return r;
}
Bytes GrabReply(uint16_t seq, uint8_t flags, const Bytes& description, bool big) {
  Bytes r(std::max<size_t>(32, (8 + description.size() + 3) / 4 * 4), 0);
  r[0] = 1;
  r[1] = flags;
  Put16(r, 2, seq, big);
  std::copy(description.begin(), description.end(), r.begin() + 8);
  Put32(r, 4, uint32_t((r.size() - 32) / 4));
  return r;
}
// LBX events on the proxy's own connection, in its order.
Bytes CmapEvent(uint8_t type, uint32_t mid, uint32_t first = 0, uint32_t last = 0) {
  Bytes e(32, 0);
  e[0] = kLbxEvent;
  e[1] = type;
  Put32(e, 4, mid);
  Put32(e, 8, first);
  Put32(e, 12, last);
  return e;
}

TEST_P(LbxProxyCmapSession, HeldColormapIsAnsweredByTheProxyAndGivenBack) {
  Bytes answer;
  for (const bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian client" : "little-endian client");
    const uint32_t id = big ? 2 : 1;
    const int fd = connectClient(big, id, 0x00400000 + 0x00200000 * id, 0, &answer);
    const uint32_t mid = 0x00400001 + 0x00200000 * id;

    ASSERT_TRUE(WriteAll(fd, CreateColormap(mid, big)));
    expectRequest(id, AsPassedOn(CreateColormap(mid, big), big), "CreateColormap passed on");

    // The first AllocColor goes on, the grab behind it.
    ASSERT_TRUE(WriteAll(fd, AllocColor(mid, 0xffff, 0, 0, big)));
    expectRequest(id, AsPassedOn(AllocColor(mid, 0xffff, 0, 0, big), big), "first AllocColor passed on");
    expectRequest(id, LbxGrab(mid, big), "GrabCmap in the client's context");
    // Cell 0 red (the client's), 1-2 private, the rest free.
    ASSERT_TRUE(server_->send(Concat({FakeLbxServer::SwitchEvent(id), AllocReply(2, 0, 0xffff, 0, 0, big),
                                      GrabReply(2, 0x07, {2, 0, 0xff, 0, 0, 3, 1, 2, 0}, big)})));
    EXPECT_EQ(readMessage(fd, big), AllocReply(2, 0, 0xffff, 0, 0, big)) << "the server's reply";

    // GetInputFocus and AllocColor together: the made reply waits for the
    // focus reply and the sync.
    ASSERT_TRUE(WriteAll(fd, Concat({GetInputFocus(big), AllocColor(mid, 0, 0, 0xffff, big)})));
    expectRequest(id, AsPassedOn(GetInputFocus(big), big), "GetInputFocus");
    expectRequest(id, LbxAlloc(mid, 3, 0, 0, 0xffff, big), "blue taken in the first free cell");
    expectRequest(id, kLbxSync, "sync behind it");
    Bytes focus = Reply(3, big);
    focus[1] = 2;
    Put32(focus, 8, 0x100, big);
    ASSERT_TRUE(server_->send(Concat({focus, Reply(4, big)})));
    EXPECT_EQ(readMessage(fd, big), focus) << "the earlier request's reply first";
    EXPECT_EQ(readMessage(fd, big), AllocReply(4, 3, 0, 0, 0xffff, big)) << "then the proxy's";

    // The blue cell is freed by the server; it is the next new colour's.
    ASSERT_TRUE(WriteAll(fd, AllocColor(mid, 0xff00, 0x00ff, 0x0000, big)));
    expectRequest(id, LbxAlloc(mid, 0, 0xffff, 0, 0, big), "the red cell again, the colour rounded");
    expectRequest(id, kLbxSync, "sync");
    ASSERT_TRUE(server_->send(Concat({CmapEvent(9, mid, 3, 3), FakeLbxServer::SwitchEvent(id), Reply(5, big)})));
    EXPECT_EQ(readMessage(fd, big), AllocReply(5, 0, 0xffff, 0, 0, big));
    ASSERT_TRUE(WriteAll(fd, AllocColor(mid, 0, 0xffff, 0, big)));
    expectRequest(id, LbxAlloc(mid, 3, 0, 0xffff, 0, big), "green in the freed cell");
    expectRequest(id, kLbxSync, "sync");

    // The server refuses the cell: the client sees its AllocColor's error,
    // the sync's reply is dropped, and the map with its doubtful copy goes
    // back.
    ASSERT_TRUE(server_->send(Concat({Error(big, 11, 6, 0, 42, kLbxOpcode), Reply(6, big)})));
    EXPECT_EQ(readMessage(fd, big), Error(big, 11, 6, 0, 0, 84));
    expectRequest(0, LbxRelease(mid), "released after a refused cell");
    ASSERT_TRUE(WriteAll(fd, GetInputFocus(big)));
    expectRequest(id, AsPassedOn(GetInputFocus(big), big), "GetInputFocus");
    focus = Reply(7, big);
    ASSERT_TRUE(server_->send(focus));
    EXPECT_EQ(readMessage(fd, big), focus) << "the next reply is the next request's";

    // Grabbed again: a smart answer is of no use without a copy, so the map
    // is asked for once more while held, and the server describes it all.
    ASSERT_TRUE(WriteAll(fd, AllocColor(mid, 0x8000, 0x8000, 0x8000, big)));
    expectRequest(id, AsPassedOn(AllocColor(mid, 0x8000, 0x8000, 0x8000, big), big), "passed on while released");
    expectRequest(id, LbxGrab(mid, big), "grabbed again");
    ASSERT_TRUE(server_->send(Concat({FakeLbxServer::SwitchEvent(id), AllocReply(8, 9, 0x8080, 0x8080, 0x8080, big),
                                      GrabReply(8, 0x80, {}, big)})));
    EXPECT_EQ(readMessage(fd, big), AllocReply(8, 9, 0x8080, 0x8080, 0x8080, big));
    expectRequest(id, LbxGrab(mid, big), "the whole map asked for");
    // The server asks for the map back right behind the description.
    ASSERT_TRUE(server_->send(
        Concat({GrabReply(8, 0x07, {2, 0, 0xff, 0, 0, 3, 1, 2, 2, 9, 0x80, 0x80, 0x80, 0}, big), CmapEvent(8, mid)})));
    expectRequest(0, LbxRelease(mid), "ReleaseCmap");

    // Released, the next AllocColor goes to the server, a grab behind it;
    // the server's cell goes into the copy, which a smart grab keeps.
    ASSERT_TRUE(WriteAll(fd, AllocColor(mid, 0, 0x8000, 0, big)));
    expectRequest(id, AsPassedOn(AllocColor(mid, 0, 0x8000, 0, big), big), "passed on while released");
    expectRequest(id, LbxGrab(mid, big), "grabbed again");
    ASSERT_TRUE(server_->send(Concat({FakeLbxServer::SwitchEvent(id), AllocReply(9, 10, 0, 0x8080, 0, big),
                                      GrabReply(9, 0x80, {}, big)})));
    EXPECT_EQ(readMessage(fd, big), AllocReply(9, 10, 0, 0x8080, 0, big));
    ASSERT_TRUE(WriteAll(fd, AllocColor(mid, 0x00ff, 0x80ff, 0x0011, big)));
    expectRequest(id, LbxAlloc(mid, 10, 0, 0x8080, 0, big), "the cell the server gave");
    expectRequest(id, kLbxSync, "sync");
    ASSERT_TRUE(server_->send(Reply(10, big)));
    EXPECT_EQ(readMessage(fd, big), AllocReply(10, 10, 0, 0x8080, 0, big));

    // A colour name the proxy has not seen is the server's to answer: the
    // map goes back first.
    ASSERT_TRUE(WriteAll(fd, AllocNamedColor(mid, "red", big)));
    expectRequest(0, LbxRelease(mid), "released before the named colour");
    expectRequest(id, AsPassedOn(AllocNamedColor(mid, "red", big), big), "AllocNamedColor passed on");
    Bytes named = Reply(11, big);
    Put32(named, 8, 11, big);
    Put16(named, 12, 0xffff, big);  // exact
    Put16(named, 18, 0xffff, big);  // as the screen shows it
    ASSERT_TRUE(server_->send(named));
    EXPECT_EQ(readMessage(fd, big), named);
    // Held again, the name known: the proxy answers it from the copy, with
    // the first cell of that colour, as the server would.
    ASSERT_TRUE(WriteAll(fd, AllocColor(mid, 0, 0, 0, big)));
    expectRequest(id, AsPassedOn(AllocColor(mid, 0, 0, 0, big), big), "passed on while released");
    expectRequest(id, LbxGrab(mid, big), "grabbed again");
    ASSERT_TRUE(server_->send(Concat({AllocReply(12, 12, 0, 0, 0, big), GrabReply(12, 0x80, {}, big)})));
    EXPECT_EQ(readMessage(fd, big), AllocReply(12, 12, 0, 0, 0, big));
    ASSERT_TRUE(WriteAll(fd, AllocNamedColor(mid, "red", big)));
    expectRequest(id, LbxAlloc(mid, 0, 0xffff, 0, 0, big), "the red cell for the name");
    expectRequest(id, kLbxSync, "sync");
    ASSERT_TRUE(server_->send(Reply(13, big)));
    Bytes local = named;
    Put16(local, 2, 13, big);
    Put32(local, 8, 0, big);
    EXPECT_EQ(readMessage(fd, big), local);
  }
}

// A request for a colormap the proxy knows nothing of passes on unchanged,
// and so does everything with -nocmap.
TEST_P(LbxProxyCmapSession, UnknownColormapPassesOn) {
  Bytes answer;
  const int fd = connectClient(false, 1, 0x00400000, 0, &answer);
  ASSERT_TRUE(WriteAll(fd, Concat({AllocColor(0x00123456, 1, 2, 3, false), GetInputFocus(false)})));
  expectRequest(1, AllocColor(0x00123456, 1, 2, 3, false), "AllocColor as it is");
  expectRequest(1, GetInputFocus(false), "and no grab after it");
}

class LbxProxyCmapSessionOff : public LbxProxyCmapSession {
 protected:
  std::vector<std::string> extraArgs() const override { return {"-nocmap"}; }
};

TEST_P(LbxProxyCmapSessionOff, NothingIsGrabbed) {
  bool offered = false;
  for (size_t at = 1, i = 0; i < options_[0] && at + 1 < options_.size(); ++i) {
    if (options_[at] == 7) offered = true;
    at += options_[at + 1];
  }
  EXPECT_FALSE(offered) << "no colormap algorithm offered";
  Bytes answer;
  const int fd = connectClient(false, 1, 0x00400000, 0, &answer);
  ASSERT_TRUE(WriteAll(fd, Concat({CreateColormap(0x00400001, false), AllocColor(0x00400001, 1, 2, 3, false),
                                   GetInputFocus(false)})));
  expectRequest(1, CreateColormap(0x00400001, false), "CreateColormap");
  expectRequest(1, AllocColor(0x00400001, 1, 2, 3, false), "AllocColor");
  expectRequest(1, GetInputFocus(false), "no grab");
}

INSTANTIATE_TEST_SUITE_P(Compression, LbxProxyCmapSession, ::testing::Values(true, false), CompressionName);
INSTANTIATE_TEST_SUITE_P(Compression, LbxProxyCmapSessionOff, ::testing::Values(false), CompressionName);

}  // namespace
