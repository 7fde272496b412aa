// XKEYBOARD's keymaps by name on the wire, from raw clients of either byte
// order: component listing through the system's keymap compiler, keymaps
// described, built and installed by GetKbdByName (with the part replies
// after its own and NewKeyboardNotify), the errors of malformed requests,
// names that could pass for compiler options, and a compiler that hangs:
// its client sleeps while the others are served, then gets its failure.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/server_harness.h"
#include "support/xkb_wire.h"

namespace hwtest {
namespace {

enum : uint8_t { SelectEvents = 1, GetState = 4, ListComponents = 22, GetKbdByName = 23 };
enum : uint8_t { kNewKeyboardNotify = 0 };
constexpr uint16_t kCore = XkbWireClient::kCoreKeyboard;

// Keymap, keycodes, types, compatibility map, symbols, geometry.
using Names = std::vector<std::string>;

Request& PutNames(Request& r, const Names& names) {
  for (const std::string& name : names) r.put8(static_cast<uint8_t>(name.size())).putString(name);
  return r.pad();
}

Request ListRequest(XkbWireClient& x, uint16_t maxNames, const Names& patterns) {
  Request r = x.Xkb(ListComponents).put16(kCore).put16(maxNames);
  return PutNames(r, patterns);
}

Request ByNameRequest(XkbWireClient& x, uint16_t need, uint16_t want, bool load, const Names& names) {
  Request r = x.Xkb(GetKbdByName).put16(kCore).put16(need).put16(want).put8(load).put8(0);
  return PutNames(r, names);
}

struct Listing {
  uint16_t flags;
  std::string name;
};

// The entries of a ListComponents reply, in order.
std::vector<Listing> Entries(const Packet& reply) {
  std::vector<Listing> out;
  size_t at = 32;
  const size_t end = 32 + size_t{reply.replyLength()} * 4;
  int count = 0;
  for (size_t i = 8; i <= 18; i += 2) count += reply.card16(i);
  for (int i = 0; i < count && at + 4 <= end; i++) {
    const uint16_t flags = reply.card16(at), length = reply.card16(at + 2);
    out.push_back({flags, std::string(reinterpret_cast<const char*>(reply.bytes.data()) + at + 4, length)});
    at += 4 + length + (length % 2);
  }
  return out;
}

// The part replies after GetKbdByName's own: their offsets, each a whole
// reply (32 bytes and its length); false when they do not fill the reply.
bool PartOffsets(const Packet& reply, std::vector<size_t>* parts) {
  size_t at = 32;
  const size_t end = 32 + size_t{reply.replyLength()} * 4;
  while (at < end) {
    if (at + 32 > end || reply.card8(at) != 1) return false;
    parts->push_back(at);
    at += 32 + size_t{reply.card32(at + 4)} * 4;
  }
  return at == end && reply.bytes.size() == end;
}

class XkbByNameWire : public XkbWireSuite {
};

TEST_P(XkbByNameWire, ComponentsAreListedUpToTheMaximum) {
  Packet r = x().Ask(ListRequest(x(), 10, {"", "", "", "", "us(*)", ""}));
  ASSERT_TRUE(r.isReply());
  EXPECT_EQ(r.card16(8), 0);    // keymaps
  EXPECT_EQ(r.card16(16), 10);  // symbols
  EXPECT_GT(r.card16(20), 0);   // names past the maximum
  const std::vector<Listing> entries = Entries(r);
  ASSERT_EQ(entries.size(), 10u);
  for (const Listing& e : entries) EXPECT_EQ(e.name.rfind("us(", 0), 0u) << e.name;
  bool someDefault = false;
  for (const Listing& e : entries) someDefault = someDefault || (e.flags & 0x2);  // the file's default map
  EXPECT_TRUE(someDefault);

  // Characters outside the names' alphabet are dropped, not refused.
  Packet spaced = x().Ask(ListRequest(x(), 1, {"", "", "", "", "u s(*).", ""}));
  ASSERT_TRUE(spaced.isReply());
  EXPECT_EQ(spaced.card16(16), 1);
}

TEST_P(XkbByNameWire, PatternsThatCouldPassForOptionsStartNoCompiler) {
  for (const char* pattern : {"-R/etc", "/etc", "-l"}) {
    EXPECT_EQ(x().ErrorOf(ListRequest(x(), 10, {"", "", "", "", pattern, ""})), BadImplementation) << pattern;
  }
}

TEST_P(XkbByNameWire, TypesWantedWithoutNamesAreTheKeyboardsOwn) {
  // Want the key types, need nothing, no load: the types default to the
  // current keymap's ("%"), which come back in a map reply, with a names
  // reply for the other names.
  Packet r = x().Ask(ByNameRequest(x(), 0, 0x01, false, {"", "", "", "", "", ""}));
  ASSERT_TRUE(r.isReply());
  EXPECT_EQ(r.card8(10), 0);  // not loaded
  EXPECT_EQ(r.card8(11), 0);
  EXPECT_NE(r.card16(12) & 0x01, 0);
  EXPECT_EQ(r.card16(14), 0x01 | 0x80);  // types, other names
  std::vector<size_t> parts;
  ASSERT_TRUE(PartOffsets(r, &parts));
  ASSERT_EQ(parts.size(), 2u);
  const size_t map = parts[0];
  EXPECT_EQ(r.card16(map + 12), 0x01);  // present: key types only
  EXPECT_GE(r.card8(map + 15), 4);      // nTypes
  EXPECT_EQ(r.card8(map + 15), r.card8(map + 16));

  // The keyboard's keymap is untouched: asking again gives the same.
  Packet again = x().Ask(ByNameRequest(x(), 0, 0x01, false, {"", "", "", "", "", ""}));
  ASSERT_TRUE(again.isReply());
  EXPECT_EQ(again.bytes.size(), r.bytes.size());
}

TEST_P(XkbByNameWire, LoadingWithNothingNamedRebuildsTheKeyboardsKeymap) {
  // A whole keymap first (the built-in one has no key names, which a load
  // needs).
  ASSERT_EQ(x().Ask(ByNameRequest(x(), 0, 0xff, true, {"", "evdev", "complete", "complete", "pc+us", ""})).card8(10),
            1);
  auto mapping = [&] {
    Packet p = x().Ask(x().c().request(X_GetKeyboardMapping).put8(8).put8(248).put16(0));
    EXPECT_TRUE(p.isReply());
    return std::vector<uint8_t>(p.bytes.begin() + 4, p.bytes.end());  // all but the sequence number
  };
  const std::vector<uint8_t> before = mapping();
  // Every component defaults to the keyboard's own; the keymap built from
  // them replaces it, twice over, and the keys stay the same.
  for (int i = 0; i < 2; i++) {
    Packet r = x().Ask(ByNameRequest(x(), 0, 0, true, {"", "", "", "", "", ""}));
    ASSERT_TRUE(r.isReply());
    EXPECT_EQ(r.card8(10), 1);  // loaded
    std::vector<size_t> parts;
    EXPECT_TRUE(PartOffsets(r, &parts));
  }
  EXPECT_EQ(mapping(), before);
}

TEST_P(XkbByNameWire, MalformedRequestsGetTheirErrors) {
  uint32_t value = 0;
  EXPECT_EQ(x().ErrorOf(ByNameRequest(x(), 0, 0x100, false, {"", "", "", "", "", ""}), &value), BadValue);
  EXPECT_EQ(value, 0x01000100u);
  EXPECT_EQ(x().ErrorOf(ByNameRequest(x(), 0x1ff, 0x01, false, {"", "", "", "", "", ""}), &value), BadValue);
  EXPECT_EQ(value, 0x020001ffu);

  // A name whose length runs past the request, and a request longer than
  // its names.
  Request overrun = x().Xkb(GetKbdByName).put16(kCore).put16(0).put16(1).put8(0).put8(0);
  overrun.put8(200).putString("us").pad();
  EXPECT_EQ(x().ErrorOf(overrun), BadLength);
  Request longer = ByNameRequest(x(), 0, 1, false, {"", "", "", "", "", ""});
  longer.put32(0);
  EXPECT_EQ(x().ErrorOf(longer), BadLength);
  Request listLonger = ListRequest(x(), 1, {"", "", "", "", "", ""});
  listLonger.put32(0);
  EXPECT_EQ(x().ErrorOf(listLonger), BadLength);

  // No such keyboard.
  Request noDevice = x().Xkb(ListComponents).put16(0x55).put16(1);
  PutNames(noDevice, {"", "", "", "", "", ""});
  EXPECT_EQ(x().ErrorOf(noDevice, &value), x().keyboardError());
  EXPECT_EQ(value, 0xff000055u);

  // A client that has not said it knows XKB.
  XkbWireClient unaware(server_->display(), GetParam(), false);
  ASSERT_TRUE(unaware.ok());
  EXPECT_EQ(unaware.ErrorOf(ByNameRequest(unaware, 0, 1, false, {"", "", "", "", "", ""})), BadAccess);
  EXPECT_EQ(unaware.ErrorOf(ListRequest(unaware, 1, {"", "", "", "", "*", ""})), BadAccess);
}

TEST_P(XkbByNameWire, AKeymapBuiltFromComponentsIsInstalled) {
  // A second client hears of the new keyboard.
  XkbWireClient listener(server_->display(), GetParam());
  ASSERT_TRUE(listener.ok());
  ASSERT_EQ(listener.ErrorOf(listener.Xkb(SelectEvents).put16(kCore).put16(1).put16(0).put16(1).put16(0).put16(0)),
            Success);

  Packet r = x().Ask(ByNameRequest(x(), 0, 0xff, true, {"", "evdev", "complete", "complete", "pc+us", ""}));
  ASSERT_TRUE(r.isReply());
  EXPECT_EQ(r.card8(10), 1);                     // loaded
  EXPECT_EQ(r.card16(12) & 0x3f, 0x3f & ~0x40);  // everything but the geometry
  std::vector<size_t> parts;
  ASSERT_TRUE(PartOffsets(r, &parts));
  EXPECT_FALSE(parts.empty());

  listener.Ask(listener.Xkb(GetState).put16(kCore).put16(0));
  int notified = 0;
  for (const Packet& e : listener.events()) {
    if (!e.isEvent() || e.eventCode() != listener.eventBase() || e.card8(1) != kNewKeyboardNotify) continue;
    notified++;
    EXPECT_EQ(e.card8(10), 8);  // the new keymap's key-code range
    EXPECT_EQ(e.card8(11), 255);
    EXPECT_EQ(e.card8(14), listener.major());
    EXPECT_EQ(e.card8(15), GetKbdByName);
    EXPECT_EQ(e.card16(16) & 0x01, 0x01);
  }
  EXPECT_EQ(notified, 1);

  // evdev's <AC01> is key code 38, and now types 'a'.
  Packet mapping = x().Ask(x().c().request(X_GetKeyboardMapping).put8(38).put8(1).put16(0));
  ASSERT_TRUE(mapping.isReply());
  EXPECT_EQ(mapping.card32(32), uint32_t{'a'});
}

TEST_P(XkbByNameWire, AFailedBuildIsReportedNotAnError) {
  Packet r = x().Ask(ByNameRequest(x(), 0x04, 0xff, true, {"", "", "", "", "no_such_layout_anywhere", ""}));
  ASSERT_TRUE(r.isReply());
  EXPECT_EQ(r.card8(10), 0);
  EXPECT_EQ(r.card16(12), 0);
  EXPECT_EQ(r.card16(14), 0);
  EXPECT_EQ(r.replyLength(), 0u);
  // Names that could pass for options build nothing either.
  Packet dash = x().Ask(ByNameRequest(x(), 0, 0xff, true, {"-R/etc", "", "", "", "", ""}));
  ASSERT_TRUE(dash.isReply());
  EXPECT_EQ(dash.card16(12), 0);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, XkbByNameWire, testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst),
                         [](const testing::TestParamInfo<ByteOrder>& info) {
                           return info.param == ByteOrder::LSBFirst ? std::string("LSB") : std::string("MSB");
                         });

// A compiler that never answers: its client sleeps until the server gives
// up on it, and the other clients are served meanwhile.
class XkbHangingCompiler : public SharedServerSuite {
 protected:
  static void SetUpTestSuite() {
    setenv("HW_XKB_COMPILER", HW_SOURCE_DIR "/tests/data/xkbcomp/hang.sh", 1);
    setenv("HW_XKB_COMPILER_TIMEOUT_MS", "4000", 1);
    StartSharedServer({});
    unsetenv("HW_XKB_COMPILER");
    unsetenv("HW_XKB_COMPILER_TIMEOUT_MS");
  }
};

TEST_F(XkbHangingCompiler, TheClientGetsItsFailureWhileOthersAreServed) {
  XkbWireClient waiting(server_->display(), ByteOrder::LSBFirst);
  ASSERT_TRUE(waiting.ok());
  const int seq = waiting.c().send(ByNameRequest(waiting, 0, 0xff, true, {"", "", "", "", "us", ""}));
  ASSERT_GT(seq, 0);

  // Another client connects, sets up and gets answers meanwhile.
  XkbWireClient other(server_->display(), ByteOrder::MSBFirst);
  ASSERT_TRUE(other.ok());
  Packet state = other.Ask(other.Xkb(GetState).put16(kCore).put16(0));
  EXPECT_TRUE(state.isReply());
  EXPECT_EQ(waiting.c().readPacket(0).status, ReadStatus::Timeout) << "the sleeping client was answered early";

  Packet r = waiting.c().readReplyOrError(static_cast<uint16_t>(seq), 30000);
  ASSERT_TRUE(r.isReply());
  EXPECT_EQ(r.card8(10), 0);
  EXPECT_EQ(r.card16(12), 0);
  EXPECT_EQ(r.card16(14), 0);

  // The client is attended again.
  EXPECT_TRUE(waiting.Ask(waiting.Xkb(GetState).put16(kCore).put16(0)).isReply());
}

TEST_F(XkbHangingCompiler, NothingToCompileAnswersAtOnceFromACopy) {
  // Only names wanted, none given: a copy of the keyboard's keymap answers,
  // and the compiler (which would hang) is never started.
  XkbWireClient x(server_->display(), ByteOrder::LSBFirst);
  ASSERT_TRUE(x.ok());
  const int seq = x.c().send(ByNameRequest(x, 0, 0xa0, false, {"", "", "", "", "", ""}));
  Packet r = x.c().readReplyOrError(static_cast<uint16_t>(seq), 2000);
  ASSERT_TRUE(r.isReply()) << "the compiler was waited for";
  EXPECT_EQ(r.card8(10), 0);
  EXPECT_EQ(r.card16(14), 0xa0);  // key names, other names
  std::vector<size_t> parts;
  ASSERT_TRUE(PartOffsets(r, &parts));
  EXPECT_EQ(parts.size(), 1u);
}

TEST_F(XkbHangingCompiler, AClientThatLeavesWhileItsCompilerRunsIsForgotten) {
  {
    XkbWireClient leaving(server_->display(), ByteOrder::LSBFirst);
    ASSERT_TRUE(leaving.ok());
    ASSERT_GT(leaving.c().send(ListRequest(leaving, 5, {"", "", "", "", "us(*)", ""})), 0);
  }
  XkbWireClient after(server_->display(), ByteOrder::LSBFirst);
  ASSERT_TRUE(after.ok());
  EXPECT_TRUE(after.Ask(after.Xkb(GetState).put16(kCore).put16(0)).isReply());
  EXPECT_TRUE(server_->running());
}

}  // namespace
}  // namespace hwtest
