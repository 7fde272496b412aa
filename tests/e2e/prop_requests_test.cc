// Window properties through the wire: the five property requests on the
// root window, their checks and errors, and the stock property clients.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

class Properties : public SharedServerTest {
 protected:
  Atom Intern(const std::string& name, bool onlyIfExists = false) {
    int seq = c_.send(c_.request(X_InternAtom, onlyIfExists).put16(static_cast<uint16_t>(name.size())).put16(0)
                          .putString(name).pad());
    Packet p = c_.readReplyOrError(static_cast<uint16_t>(seq));
    EXPECT_TRUE(p.isReply());
    return p.card32(8);
  }

  // ChangeProperty with items given as bytes; returns the sequence number.
  int Change(uint8_t mode, Atom property, Atom type, uint8_t format, const std::vector<uint8_t>& data) {
    uint32_t units = static_cast<uint32_t>(data.size() / (format / 8));
    return c_.send(c_.request(X_ChangeProperty, mode)
                       .put32(root_).put32(property).put32(type).put8(format).put8(0).put16(0).put32(units)
                       .putBytes(data.data(), data.size()).pad());
  }

  // The answer to the last request: Success is a reply-less request followed
  // by a successful GetInputFocus.
  Packet Sync(int seq) {
    int probe = c_.send(c_.request(X_GetInputFocus));
    Packet p = c_.readReplyOrError(static_cast<uint16_t>(seq), kDefaultTimeoutMs, &events_);
    if (p.isError() && p.sequence() == seq) {
      c_.readReplyOrError(static_cast<uint16_t>(probe));
      return p;
    }
    return p;
  }

  struct Got {
    Packet packet;
    uint8_t format() const { return packet.card8(1); }
    uint32_t type() const { return packet.card32(8); }
    uint32_t bytesAfter() const { return packet.card32(12); }
    uint32_t nItems() const { return packet.card32(16); }
    uint32_t length() const { return packet.replyLength(); }
    std::string data() const {
      size_t bytes = nItems() * (format() / 8);
      return packet.reader().string(32, bytes);
    }
  };

  Got Get(Atom property, Atom type, uint32_t offset, uint32_t length, uint8_t del = 0) {
    int seq = c_.send(c_.request(X_GetProperty, del).put32(root_).put32(property).put32(type).put32(offset)
                          .put32(length));
    return Got{c_.readReplyOrError(static_cast<uint16_t>(seq), kDefaultTimeoutMs, &events_)};
  }

  void Delete(Atom property) { ErrorOf(c_.send(c_.request(X_DeleteProperty).put32(root_).put32(property))); }

  std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
};

TEST_F(Properties, ReplacePrependAppendAndGet) {
  Atom p = Intern("HW_PROP_RPA");
  ASSERT_EQ(ErrorOf(Change(PropModeReplace, p, XA_STRING, 8, Bytes("middle"))), Success);
  ASSERT_EQ(ErrorOf(Change(PropModePrepend, p, XA_STRING, 8, Bytes("<-"))), Success);
  ASSERT_EQ(ErrorOf(Change(PropModeAppend, p, XA_STRING, 8, Bytes("->"))), Success);
  Got g = Get(p, AnyPropertyType, 0, 100);
  ASSERT_TRUE(g.packet.isReply());
  EXPECT_EQ(g.format(), 8);
  EXPECT_EQ(g.type(), XA_STRING);
  EXPECT_EQ(g.data(), "<-middle->");
  EXPECT_EQ(g.bytesAfter(), 0u);
  Delete(p);
}

TEST_F(Properties, AppendNeedsTheSameFormatAndTypeReplaceDoesNot) {
  Atom p = Intern("HW_PROP_FMT");
  ASSERT_EQ(ErrorOf(Change(PropModeReplace, p, XA_STRING, 8, Bytes("ab"))), Success);
  EXPECT_EQ(ErrorOf(Change(PropModeAppend, p, XA_STRING, 16, {1, 0})), BadMatch);
  EXPECT_EQ(ErrorOf(Change(PropModePrepend, p, XA_INTEGER, 8, {1})), BadMatch);
  ASSERT_EQ(ErrorOf(Change(PropModeReplace, p, XA_INTEGER, 32, {1, 0, 0, 0, 2, 0, 0, 0})), Success);
  Got g = Get(p, AnyPropertyType, 0, 10);
  EXPECT_EQ(g.format(), 32);
  EXPECT_EQ(g.type(), XA_INTEGER);
  EXPECT_EQ(g.nItems(), 2u);
  Delete(p);
}

TEST_F(Properties, AppendOfNothingCreatesAnEmptyProperty) {
  Atom p = Intern("HW_PROP_EMPTY");
  ASSERT_EQ(ErrorOf(Change(PropModeAppend, p, XA_ATOM, 32, {})), Success);
  Got g = Get(p, AnyPropertyType, 0, 10);
  EXPECT_EQ(g.type(), XA_ATOM);
  EXPECT_EQ(g.format(), 32);
  EXPECT_EQ(g.nItems(), 0u);
  EXPECT_EQ(g.length(), 0u);
  Delete(p);
  EXPECT_EQ(Get(p, AnyPropertyType, 0, 10).type(), None);
}

TEST_F(Properties, OffsetsLengthsAndDeletion) {
  Atom p = Intern("HW_PROP_OFFSETS");
  ASSERT_EQ(ErrorOf(Change(PropModeReplace, p, XA_STRING, 8, Bytes("0123456789"))), Success);
  // 3 bytes from offset 8 (2 units in): bytes-after 0.
  Got g = Get(p, AnyPropertyType, 2, 1);
  EXPECT_EQ(g.data(), "89");
  EXPECT_EQ(g.nItems(), 2u);
  EXPECT_EQ(g.length(), 1u);
  EXPECT_EQ(g.bytesAfter(), 0u);
  g = Get(p, AnyPropertyType, 1, 1);
  EXPECT_EQ(g.data(), "4567");
  EXPECT_EQ(g.bytesAfter(), 2u);
  // Deleting with a length too short leaves the property.
  g = Get(p, AnyPropertyType, 0, 1, 1);
  EXPECT_EQ(g.bytesAfter(), 6u);
  EXPECT_EQ(Get(p, AnyPropertyType, 0, 100).data(), "0123456789");
  // One unit past the end is BadValue with the offset as value.
  int seq = c_.send(c_.request(X_GetProperty, 0).put32(root_).put32(p).put32(0).put32(3).put32(1));
  Packet e = c_.readReplyOrError(static_cast<uint16_t>(seq));
  ASSERT_TRUE(e.isError());
  EXPECT_EQ(e.errorCode(), BadValue);
  EXPECT_EQ(e.badValue(), 3u);
  // Exactly at the end (offset 12 > 10 bytes is past; use an 8-byte value).
  ASSERT_EQ(ErrorOf(Change(PropModeReplace, p, XA_STRING, 8, Bytes("01234567"))), Success);
  g = Get(p, AnyPropertyType, 2, 5, 1);
  EXPECT_EQ(g.nItems(), 0u);
  EXPECT_EQ(g.bytesAfter(), 0u);
  EXPECT_EQ(Get(p, AnyPropertyType, 0, 1).type(), None);
}

TEST_F(Properties, ThreeByteStringWithOneUnit) {
  Atom p = Intern("HW_PROP_THREE");
  ASSERT_EQ(ErrorOf(Change(PropModeReplace, p, XA_STRING, 8, Bytes("abc"))), Success);
  Got g = Get(p, AnyPropertyType, 0, 1);
  EXPECT_EQ(g.data(), "abc");
  EXPECT_EQ(g.length(), 1u);
  EXPECT_EQ(g.nItems(), 3u);
  EXPECT_EQ(g.bytesAfter(), 0u);
  Delete(p);
}

TEST_F(Properties, WrongTypeReportsTheSizeAndKeepsTheProperty) {
  Atom p = Intern("HW_PROP_TYPE");
  ASSERT_EQ(ErrorOf(Change(PropModeReplace, p, XA_CARDINAL, 32, std::vector<uint8_t>(40, 7))), Success);
  Got g = Get(p, XA_STRING, 0, 100, 1);
  EXPECT_EQ(g.type(), XA_CARDINAL);
  EXPECT_EQ(g.format(), 32);
  EXPECT_EQ(g.bytesAfter(), 40u);
  EXPECT_EQ(g.nItems(), 0u);
  EXPECT_EQ(g.length(), 0u);
  EXPECT_EQ(Get(p, XA_CARDINAL, 0, 100).nItems(), 10u);
  Delete(p);
}

TEST_F(Properties, ListNewestFirstAndRotate) {
  Atom a = Intern("HW_ROT_A"), b = Intern("HW_ROT_B"), c = Intern("HW_ROT_C");
  ASSERT_EQ(ErrorOf(Change(PropModeReplace, a, XA_STRING, 8, Bytes("a"))), Success);
  ASSERT_EQ(ErrorOf(Change(PropModeReplace, b, XA_STRING, 8, Bytes("b"))), Success);
  ASSERT_EQ(ErrorOf(Change(PropModeReplace, c, XA_STRING, 8, Bytes("c"))), Success);
  int seq = c_.send(c_.request(X_ListProperties).put32(root_));
  Packet l = c_.readReplyOrError(static_cast<uint16_t>(seq));
  ASSERT_TRUE(l.isReply());
  uint16_t n = l.card16(8);
  ASSERT_GE(n, 3);
  EXPECT_EQ(l.replyLength(), n);
  EXPECT_EQ(l.card32(32), c);
  EXPECT_EQ(l.card32(36), b);
  EXPECT_EQ(l.card32(40), a);

  // delta -1: A becomes C, B becomes A, C becomes B.
  EXPECT_EQ(ErrorOf(c_.send(c_.request(X_RotateProperties).put32(root_).put16(3).put16(0xFFFF).put32(a).put32(b)
                                .put32(c))),
            Success);
  EXPECT_EQ(Get(c, AnyPropertyType, 0, 1).data(), "a");
  EXPECT_EQ(Get(a, AnyPropertyType, 0, 1).data(), "b");
  EXPECT_EQ(Get(b, AnyPropertyType, 0, 1).data(), "c");
  // A full turn changes nothing.
  EXPECT_EQ(ErrorOf(c_.send(c_.request(X_RotateProperties).put32(root_).put16(3).put16(3).put32(a).put32(b)
                                .put32(c))),
            Success);
  EXPECT_EQ(Get(c, AnyPropertyType, 0, 1).data(), "a");
  // Repeated or missing names: BadMatch, nothing renamed.
  EXPECT_EQ(ErrorOf(c_.send(c_.request(X_RotateProperties).put32(root_).put16(2).put16(1).put32(a).put32(a))),
            BadMatch);
  Atom missing = Intern("HW_ROT_MISSING");
  EXPECT_EQ(ErrorOf(c_.send(c_.request(X_RotateProperties).put32(root_).put16(2).put16(1).put32(a).put32(missing))),
            BadMatch);
  EXPECT_EQ(ErrorOf(c_.send(c_.request(X_RotateProperties).put32(root_).put16(2).put16(1).put32(a).put32(0xFFFFFF))),
            BadAtom);
  EXPECT_EQ(lastError_.badValue(), 0xFFFFFFu);
  EXPECT_EQ(Get(a, AnyPropertyType, 0, 1).data(), "b");
  Delete(a);
  Delete(b);
  Delete(c);
}

struct ErrorCase {
  const char* what;
  std::vector<uint8_t> request;
  int error;
  uint32_t value;  // checked when not ~0
};

TEST_F(Properties, MalformedRequestsGiveErrors) {
  Atom p = Intern("HW_PROP_ERR");
  auto change = [&](uint8_t mode, uint32_t window, uint32_t property, uint32_t type, uint8_t format, uint32_t units,
                    size_t dataBytes) {
    return c_.request(X_ChangeProperty, mode).put32(window).put32(property).put32(type).put8(format).put8(0).put16(0)
        .put32(units).putBytes(std::vector<uint8_t>(dataBytes).data(), dataBytes).pad();
  };
  const ErrorCase cases[] = {
      {"mode 3", change(3, root_, p, XA_STRING, 8, 1, 1).encode(), BadValue, 3},
      {"format 7", change(0, root_, p, XA_STRING, 7, 1, 1).encode(), BadValue, 7},
      {"count past the data", change(0, root_, p, XA_STRING, 8, 9, 4).encode(), BadLength, ~0u},
      {"count that overflows 32 bits", change(0, root_, p, XA_STRING, 32, 0x40000001, 4).encode(), BadLength, ~0u},
      {"largest count", change(0, root_, p, XA_STRING, 32, 0x3FFFFFF9, 4).encode(), BadLength, ~0u},
      {"short ChangeProperty",
       c_.request(X_ChangeProperty, 0).put32(root_).put32(p).put32(XA_STRING).put32(8).encode(), BadLength, ~0u},
      {"no such window", change(0, 0x7FFFFF, p, XA_STRING, 8, 0, 0).encode(), BadWindow, 0x7FFFFF},
      {"property None", change(0, root_, None, XA_STRING, 8, 0, 0).encode(), BadAtom, 0},
      {"undefined type", change(0, root_, p, 0xFFFFF, 8, 0, 0).encode(), BadAtom, 0xFFFFF},
      {"GetProperty delete 2",
       c_.request(X_GetProperty, 2).put32(root_).put32(p).put32(0).put32(0).put32(1).encode(), BadValue, 2},
      {"GetProperty undefined type",
       c_.request(X_GetProperty, 0).put32(root_).put32(p).put32(0xFFFFF).put32(0).put32(1).encode(), BadAtom,
       0xFFFFF},
      {"GetProperty long", c_.request(X_GetProperty, 0).put32(root_).put32(p).put32(0).put32(0).put32(1).put32(0)
                               .encode(),
       BadLength, ~0u},
      {"DeleteProperty short", c_.request(X_DeleteProperty).put32(root_).encode(), BadLength, ~0u},
      {"DeleteProperty bad atom", c_.request(X_DeleteProperty).put32(root_).put32(0xFFFFF).encode(), BadAtom,
       0xFFFFF},
      {"ListProperties long", c_.request(X_ListProperties).put32(root_).put32(0).encode(), BadLength, ~0u},
      {"ListProperties bad window", c_.request(X_ListProperties).put32(0x7FFFFE).encode(), BadWindow, 0x7FFFFE},
      {"RotateProperties count past the data",
       c_.request(X_RotateProperties).put32(root_).put16(2).put16(1).put32(p).encode(), BadLength, ~0u},
      {"InternAtom only-if-exists 2", c_.request(X_InternAtom, 2).put16(1).put16(0).putString("A").pad().encode(),
       BadValue, 2},
      {"InternAtom name past the request", c_.request(X_InternAtom, 0).put16(9).put16(0).putString("A").pad().encode(),
       BadLength, ~0u},
      {"GetAtomName None", c_.request(X_GetAtomName).put32(0).encode(), BadAtom, 0},
      {"GetAtomName undefined", c_.request(X_GetAtomName).put32(0xFFFFFF).encode(), BadAtom, 0xFFFFFF},
      {"GetAtomName long", c_.request(X_GetAtomName).put32(1).put32(0).encode(), BadLength, ~0u},
  };
  for (const ErrorCase& e : cases) {
    ASSERT_TRUE(c_.sendRaw(e.request, 1)) << e.what;
    EXPECT_EQ(ErrorOf(static_cast<int>(c_.sequence())), e.error) << e.what;
    if (e.value != ~0u) {
      EXPECT_EQ(lastError_.badValue(), e.value) << e.what;
    }
  }
  // Nothing was made on the way.
  EXPECT_EQ(Get(p, AnyPropertyType, 0, 1).type(), None);
}

TEST_F(Properties, AtomsRoundTrip) {
  Atom a = Intern("HW_ATOM_ROUND_TRIP");
  EXPECT_GT(a, 68u);
  EXPECT_EQ(Intern("HW_ATOM_ROUND_TRIP", true), a);
  EXPECT_EQ(Intern("HW_ATOM_NEVER_MADE", true), None);
  int seq = c_.send(c_.request(X_GetAtomName).put32(a));
  Packet p = c_.readReplyOrError(static_cast<uint16_t>(seq));
  ASSERT_TRUE(p.isReply());
  EXPECT_EQ(p.card16(8), 18);
  EXPECT_EQ(p.replyLength(), 5u);
  EXPECT_EQ(p.reader().string(32, 18), "HW_ATOM_ROUND_TRIP");
  EXPECT_EQ(Intern("PRIMARY", true), XA_PRIMARY);
  EXPECT_EQ(Intern("WM_TRANSIENT_FOR", true), XA_WM_TRANSIENT_FOR);
}

// A client of the other byte order writes and reads items in its own order;
// a client of the server's order sees the same values.
TEST_F(Properties, OtherByteOrder) {
  RawClient m(ByteOrder::MSBFirst);
  ASSERT_TRUE(m.connectDisplay(server_->display()));
  ASSERT_TRUE(m.handshake());
  auto answer = [&](const Request& r) { return m.readReplyOrError(static_cast<uint16_t>(m.send(r))); };

  Packet interned = answer(m.request(X_InternAtom, 0).put16(12).put16(0).putString("HW_SWAPPED_P").pad());
  ASSERT_TRUE(interned.isReply());
  Atom p = interned.card32(8);
  EXPECT_EQ(Intern("HW_SWAPPED_P", true), p);
  Packet name = answer(m.request(X_GetAtomName).put32(p));
  ASSERT_TRUE(name.isReply());
  EXPECT_EQ(name.card16(8), 12);
  EXPECT_EQ(name.reader().string(32, 12), "HW_SWAPPED_P");

  for (uint8_t format : {16, 32}) {
    Request change = m.request(X_ChangeProperty, PropModeReplace);
    change.put32(root_).put32(p).put32(XA_INTEGER).put8(format).put8(0).put16(0).put32(3);
    for (uint32_t v : {0x0102u, 0x0304u, 0x0506u}) format == 16 ? change.put16(static_cast<uint16_t>(v)) : change.put32(v);
    change.pad();
    m.send(change);
    Packet got = answer(m.request(X_GetProperty, 0).put32(root_).put32(p).put32(AnyPropertyType).put32(0).put32(10));
    ASSERT_TRUE(got.isReply()) << int(format);
    EXPECT_EQ(got.card32(8), XA_INTEGER);
    EXPECT_EQ(got.card32(16), 3u);
    size_t at = 32;
    for (uint32_t v : {0x0102u, 0x0304u, 0x0506u}) {
      EXPECT_EQ(format == 16 ? got.card16(at) : got.card32(at), v) << int(format);
      at += format / 8;
    }
    // The server's own order for a client of that order.
    Got same = Get(p, AnyPropertyType, 0, 10);
    EXPECT_EQ(format == 16 ? same.packet.card16(32) : same.packet.card32(32), 0x0102u);
  }

  Packet list = answer(m.request(X_ListProperties).put32(root_));
  ASSERT_TRUE(list.isReply());
  ASSERT_GE(list.card16(8), 1);
  EXPECT_EQ(list.card32(32), p);

  Atom q = Intern("HW_SWAPPED_Q");
  ASSERT_EQ(ErrorOf(Change(PropModeReplace, q, XA_STRING, 8, Bytes("q"))), Success);
  m.send(m.request(X_RotateProperties).put32(root_).put16(2).put16(1).put32(p).put32(q));
  Packet deleted = answer(m.request(X_GetProperty, 1).put32(root_).put32(p).put32(AnyPropertyType).put32(0).put32(1));
  ASSERT_TRUE(deleted.isReply());
  EXPECT_EQ(deleted.card32(8), XA_STRING);
  EXPECT_EQ(deleted.reader().string(32, 1), "q");
  Packet err = answer(m.request(X_DeleteProperty).put32(0x7FFFFF).put32(q));
  ASSERT_TRUE(err.isError());
  EXPECT_EQ(err.errorCode(), BadWindow);
  EXPECT_EQ(err.badValue(), 0x7FFFFFu);
  Delete(q);
}

TEST_F(Properties, StockClientsSetAndReadAString) {
  CommandResult set = server_->run({"xprop", "-root", "-f", "HW_P", "8s", "-set", "HW_P", "hello"});
  ASSERT_EQ(set.exitCode(), 0) << set.describe() << set.err;
  CommandResult get = server_->run({"xprop", "-root", "HW_P"});
  ASSERT_EQ(get.exitCode(), 0) << get.describe() << get.err;
  EXPECT_EQ(get.out, "HW_P(STRING) = \"hello\"\n");
  CommandResult remove = server_->run({"xprop", "-root", "-remove", "HW_P"});
  EXPECT_EQ(remove.exitCode(), 0) << remove.err;
}

}  // namespace
}  // namespace hwtest
