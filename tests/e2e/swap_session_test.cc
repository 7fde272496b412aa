// One scripted session run against the server by an LSB-first ('l') and
// by an MSB-first ('B') client: every reply, error and event the 'B' client
// gets must be the 'l' client's with the protocol's 16- and 32-bit fields
// (and the data lists) reversed; the set-up blocks must say the same; and
// property data stored by one client must read back intact by the other.
//
// Which fields are 16 or 32 bits comes from the swapping tables, which
// tests/core/swap_tables_test.cc checks against the protocol's encoding
// document.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "proto/swaplayout.h"
#include "proto/swaptables.h"
#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- One client's run -------------------------------------------------------------

// What the server answered to one step: the packets before the reply to the
// GetInputFocus that follows the step, then that reply.
struct StepResult {
  std::string label;
  uint8_t opcode = 0;
  std::vector<Packet> packets;
};

// Atoms and windows both clients share.
struct Context {
  uint32_t root = 0;
  uint32_t atom8 = 0, atom16 = 0, atom32 = 0, type = 0;
};

struct Step {
  std::string label;
  std::function<Bytes(const RawClient&, const Context&)> build;
  uint8_t opcode;
};

Bytes Intern(const RawClient& c, std::string_view name, bool onlyIfExists) {
  return c.request(X_InternAtom, onlyIfExists)
      .put16(static_cast<uint16_t>(name.size()))
      .put16(0)
      .putString(name)
      .pad()
      .encode();
}

Bytes ChangeProperty(const RawClient& c, uint32_t window, uint32_t property, uint32_t type, uint8_t format,
                     uint8_t mode, const std::vector<uint32_t>& items) {
  Request r = c.request(X_ChangeProperty, mode);
  r.put32(window).put32(property).put32(type).put8(format).put8(0).put8(0).put8(0);
  r.put32(static_cast<uint32_t>(items.size()));
  for (uint32_t v : items) {
    if (format == 8)
      r.put8(static_cast<uint8_t>(v));
    else if (format == 16)
      r.put16(static_cast<uint16_t>(v));
    else
      r.put32(v);
  }
  return r.pad().encode();
}

Bytes GetProperty(const RawClient& c, uint32_t window, uint32_t property, uint32_t type, uint32_t offset,
                  uint32_t length, bool del = false) {
  return c.request(X_GetProperty, del).put32(window).put32(property).put32(type).put32(offset).put32(length).encode();
}

Bytes SendClientMessage(const RawClient& c, const Context& x, uint8_t format, uint32_t mask) {
  Request r = c.request(X_SendEvent, 0).put32(x.root).put32(mask);
  r.put8(ClientMessage).put8(format).put16(0).put32(x.root).put32(x.type);
  // Any format but 16 and 32 carries bytes.
  const int items = format == 16 ? 10 : format == 32 ? 5 : 20;
  for (int i = 0; i < items; i++) {
    const uint32_t v = 0x01020304u * static_cast<uint32_t>(i + 1);
    if (format == 16)
      r.put16(static_cast<uint16_t>(v));
    else if (format == 32)
      r.put32(v);
    else
      r.put8(static_cast<uint8_t>(v));
  }
  return r.encode();
}

std::vector<Step> Script() {
  std::vector<Step> s;
  auto add = [&s](std::string label, uint8_t opcode, std::function<Bytes(const RawClient&, const Context&)> build) {
    s.push_back(Step{std::move(label), std::move(build), opcode});
  };
  // Atoms.
  add("intern an existing name only if it exists", X_InternAtom,
      [](const RawClient& c, const Context&) { return Intern(c, "HW_SWAP_SESSION_8", true); });
  add("intern a missing name only if it exists", X_InternAtom,
      [](const RawClient& c, const Context&) { return Intern(c, "HW_SWAP_SESSION_NO_SUCH_NAME", true); });
  add("name of a session atom", X_GetAtomName,
      [](const RawClient& c, const Context& x) { return c.request(X_GetAtomName).put32(x.atom16).encode(); });
  add("name of a predefined atom", X_GetAtomName,
      [](const RawClient& c, const Context&) { return c.request(X_GetAtomName).put32(XA_WM_NORMAL_HINTS).encode(); });
  add("name of no atom", X_GetAtomName,
      [](const RawClient& c, const Context&) { return c.request(X_GetAtomName).put32(0x0FFFFFF0).encode(); });

  // Properties in the three formats, on the root window.
  for (uint8_t format : {uint8_t{8}, uint8_t{16}, uint8_t{32}}) {
    const std::string f = std::to_string(format);
    auto atom = [format](const Context& x) { return format == 8 ? x.atom8 : format == 16 ? x.atom16 : x.atom32; };
    add("delete the format-" + f + " property", X_DeleteProperty, [atom](const RawClient& c, const Context& x) {
      return c.request(X_DeleteProperty).put32(x.root).put32(atom(x)).encode();
    });
    add("store format " + f, X_ChangeProperty, [atom, format](const RawClient& c, const Context& x) {
      return ChangeProperty(c, x.root, atom(x), x.type, format, PropModeReplace,
                            {0x01020304, 0xA0B0C0D0, 0x00FF00FF, 0x7F, 0x8000});
    });
    add("append format " + f, X_ChangeProperty, [atom, format](const RawClient& c, const Context& x) {
      return ChangeProperty(c, x.root, atom(x), x.type, format, PropModeAppend, {0x11223344});
    });
    add("prepend format " + f, X_ChangeProperty, [atom, format](const RawClient& c, const Context& x) {
      return ChangeProperty(c, x.root, atom(x), x.type, format, PropModePrepend, {0x55667788, 0x99AABBCC});
    });
    add("read format " + f, X_GetProperty, [atom](const RawClient& c, const Context& x) {
      return GetProperty(c, x.root, atom(x), AnyPropertyType, 0, 100);
    });
    add("read a part of format " + f, X_GetProperty,
        [atom](const RawClient& c, const Context& x) { return GetProperty(c, x.root, atom(x), x.type, 1, 1); });
    add("read format " + f + " as another type", X_GetProperty,
        [atom](const RawClient& c, const Context& x) { return GetProperty(c, x.root, atom(x), XA_STRING, 0, 100); });
  }
  add("list the root's properties", X_ListProperties,
      [](const RawClient& c, const Context& x) { return c.request(X_ListProperties).put32(x.root).encode(); });
  add("rotate the three properties", X_RotateProperties, [](const RawClient& c, const Context& x) {
    return c.request(X_RotateProperties)
        .put32(x.root)
        .put16(3)
        .put16(1)
        .put32(x.atom8)
        .put32(x.atom16)
        .put32(x.atom32)
        .encode();
  });
  add("read the rotated format-8 name", X_GetProperty,
      [](const RawClient& c, const Context& x) { return GetProperty(c, x.root, x.atom8, AnyPropertyType, 0, 100); });
  add("rotate them back", X_RotateProperties, [](const RawClient& c, const Context& x) {
    return c.request(X_RotateProperties)
        .put32(x.root)
        .put16(3)
        .put16(0xFFFF)
        .put32(x.atom8)
        .put32(x.atom16)
        .put32(x.atom32)
        .encode();
  });
  add("read and delete format 16", X_GetProperty, [](const RawClient& c, const Context& x) {
    return GetProperty(c, x.root, x.atom16, AnyPropertyType, 0, 100, true);
  });
  add("read the deleted property", X_GetProperty,
      [](const RawClient& c, const Context& x) { return GetProperty(c, x.root, x.atom16, AnyPropertyType, 0, 100); });

  // Errors.
  add("property of no window", X_GetProperty,
      [](const RawClient& c, const Context& x) { return GetProperty(c, 0x00123456, x.atom8, AnyPropertyType, 0, 1); });
  add("property of no atom", X_GetProperty,
      [](const RawClient& c, const Context& x) { return GetProperty(c, x.root, 0x0FFFFFF0, AnyPropertyType, 0, 1); });
  add("property request one unit short", X_GetProperty, [](const RawClient& c, const Context& x) {
    return c.request(X_GetProperty).put32(x.root).put32(x.atom8).put32(0).put32(0).encodeWithLength(5);
  });
  add("property data longer than the request", X_ChangeProperty, [](const RawClient& c, const Context& x) {
    Bytes b = ChangeProperty(c, x.root, x.atom32, x.type, 32, PropModeReplace, {1, 2});
    const bool msb = c.order() == ByteOrder::MSBFirst;
    b[msb ? 23 : 20] = 3;  // claims three items, carries two
    return b;
  });
  add("property format 12", X_ChangeProperty, [](const RawClient& c, const Context& x) {
    return ChangeProperty(c, x.root, x.atom8, x.type, 12, PropModeReplace, {});
  });
  add("atom name request too long", X_GetAtomName,
      [](const RawClient& c, const Context&) { return c.request(X_GetAtomName).put32(1).put32(0).encode(); });
  add("no such request", 126, [](const RawClient& c, const Context&) { return c.request(126).put32(7).encode(); });

  // Extensions.
  add("query a present extension", X_QueryExtension, [](const RawClient& c, const Context&) {
    return c.request(X_QueryExtension).put16(12).put16(0).putString("BIG-REQUESTS").pad().encode();
  });
  add("query an absent extension", X_QueryExtension, [](const RawClient& c, const Context&) {
    return c.request(X_QueryExtension).put16(7).put16(0).putString("NO-SUCH").pad().encode();
  });
  add("list the extensions", X_ListExtensions,
      [](const RawClient& c, const Context&) { return c.request(X_ListExtensions).encode(); });
  add("query best size", X_QueryBestSize, [](const RawClient& c, const Context& x) {
    return c.request(X_QueryBestSize, CursorShape).put32(x.root).put16(17).put16(300).encode();
  });

  // Events inside requests, sent to oneself: the client selects them on the
  // root and gets back a client message of each format (the data in the
  // sender's order) and a property change, each with the sent bit. Mask 0
  // goes to the root's creator, the server, so nothing comes back.
  add("select client messages and property changes", X_ChangeWindowAttributes,
      [](const RawClient& c, const Context& x) {
        return c.request(X_ChangeWindowAttributes)
            .put32(x.root)
            .put32(CWEventMask | CWDontPropagate)
            .put32(ColormapChangeMask | PropertyChangeMask)
            .put32(ButtonPressMask | PointerMotionMask)
            .encode();
      });
  add("the root's attributes", X_GetWindowAttributes,
      [](const RawClient& c, const Context& x) { return c.request(X_GetWindowAttributes).put32(x.root).encode(); });
  for (uint8_t format : {uint8_t{8}, uint8_t{16}, uint8_t{32}}) {
    add("send a client message of format " + std::to_string(format), X_SendEvent,
        [format](const RawClient& c, const Context& x) { return SendClientMessage(c, x, format, ColormapChangeMask); });
  }
  add("send a client message to the root's creator", X_SendEvent,
      [](const RawClient& c, const Context& x) { return SendClientMessage(c, x, 32, 0); });
  add("send a client message of format 12", X_SendEvent,
      [](const RawClient& c, const Context& x) { return SendClientMessage(c, x, 12, ColormapChangeMask); });
  add("send to no window", X_SendEvent, [](const RawClient& c, const Context& x) {
    Context none = x;
    none.root = 0x00123456;
    return SendClientMessage(c, none, 32, 0);
  });
  add("select with a bit above the last", X_ChangeWindowAttributes, [](const RawClient& c, const Context& x) {
    return c.request(X_ChangeWindowAttributes).put32(x.root).put32(CWEventMask).put32(0x02000000).encode();
  });
  add("send a property change", X_SendEvent, [](const RawClient& c, const Context& x) {
    Request r = c.request(X_SendEvent, 0).put32(x.root).put32(PropertyChangeMask);
    r.put8(PropertyNotify).put8(0).put16(0).put32(x.root).put32(x.atom8).put32(0x01020304).put8(PropertyNewValue);
    for (int i = 0; i < 15; i++) r.put8(0);
    return r.encode();
  });

  // Clean up for the next client; the deletions would otherwise be reported
  // with the server's time, which differs between the two runs.
  add("drop the selections", X_ChangeWindowAttributes, [](const RawClient& c, const Context& x) {
    return c.request(X_ChangeWindowAttributes).put32(x.root).put32(CWEventMask | CWDontPropagate).put32(0).put32(0)
        .encode();
  });
  for (const char* which : {"8", "32"})
    add(std::string("delete format ") + which, X_DeleteProperty, [which](const RawClient& c, const Context& x) {
      return c.request(X_DeleteProperty).put32(x.root).put32(which[0] == '8' ? x.atom8 : x.atom32).encode();
    });
  return s;
}

uint32_t InternFor(RawClient& c, std::string_view name) {
  const int seq =
      c.send(c.request(X_InternAtom, 0).put16(static_cast<uint16_t>(name.size())).put16(0).putString(name).pad());
  Packet p = c.readReplyOrError(static_cast<uint16_t>(seq));
  EXPECT_TRUE(p.isReply()) << name;
  return p.card32(8);
}

// Connects in `order`, runs the script and returns what came back.
std::vector<StepResult> RunSession(const ServerHarness& server, ByteOrder order, SetupInfo* setup) {
  RawClient c(order);
  EXPECT_TRUE(c.connectDisplay(server.display())) << c.error();
  EXPECT_TRUE(c.handshake(setup));
  Context x;
  x.root = setup->roots.empty() ? 0 : setup->roots[0].root;
  x.atom8 = InternFor(c, "HW_SWAP_SESSION_8");
  x.atom16 = InternFor(c, "HW_SWAP_SESSION_16");
  x.atom32 = InternFor(c, "HW_SWAP_SESSION_32");
  x.type = InternFor(c, "HW_SWAP_SESSION_TYPE");

  std::vector<StepResult> results;
  for (const Step& step : Script()) {
    StepResult r{step.label, step.opcode, {}};
    c.sendRaw(step.build(c, x), 1);
    const int sync = c.send(c.request(X_GetInputFocus));
    Packet end = c.readReplyOrError(static_cast<uint16_t>(sync), kDefaultTimeoutMs, &r.packets);
    EXPECT_TRUE(end.isReply()) << step.label << ": " << ReadStatusName(end.status);
    r.packets.push_back(end);
    results.push_back(std::move(r));
  }
  return results;
}

// ---- The expected 'B' packet from the 'l' one -----------------------------------------

// The server-order bytes of a packet as a client of the other order must get
// them. `opcode` is the request a reply answers.
Bytes Swapped(const Packet& p, uint8_t opcode) {
  Bytes b = p.bytes;
  if (b.size() < 32) return b;
  if (p.isError()) {
    Bytes out(32);
    SwapEventCopy(b.data(), out.data(), coreEventSwaps[X_Error]);
    return out;
  }
  if (p.isEvent()) {
    const int code = p.eventCode();
    EXPECT_LT(code, LASTEvent) << "an event the test does not know";
    Bytes out(32);
    if (code < LASTEvent) SwapEventCopy(b.data(), out.data(), coreEventSwaps[code]);
    return out;
  }
  // A reply: its record, then the data after it.
  const uint8_t format = b[1];
  EXPECT_TRUE(coreReplySwaps[opcode].described()) << "reply to " << int(opcode);
  SwapReplyInPlace(b.data(), b.size(), coreReplySwaps[opcode]);
  uint8_t* data = b.data() + 32;
  const size_t dataBytes = b.size() - 32;
  if ((opcode == X_GetProperty && format == 32) || opcode == X_ListProperties)
    for (size_t i = 0; i + 4 <= dataBytes; i += 4) std::reverse(data + i, data + i + 4);
  if (opcode == X_GetProperty && format == 16)
    for (size_t i = 0; i + 2 <= dataBytes; i += 2) std::reverse(data + i, data + i + 2);
  return b;
}

class SwappedSession : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start()) << server_.error();
    // Held for the whole test: the server resets when its last client
    // leaves, and the clients below come and go.
    ASSERT_TRUE(anchor_.connectDisplay(server_.display()) && anchor_.handshake());
  }
  void TearDown() override {
    anchor_.close();
    EXPECT_EQ(server_.stop(), 0) << server_.serverOutput();
  }
  ServerHarness server_;
  RawClient anchor_;
};

TEST_F(SwappedSession, EveryAnswerIsTheOtherOrdersWithItsFieldsReversed) {
  SetupInfo lsbSetup, msbSetup;
  const std::vector<StepResult> lsb = RunSession(server_, ByteOrder::LSBFirst, &lsbSetup);
  const std::vector<StepResult> msb = RunSession(server_, ByteOrder::MSBFirst, &msbSetup);
  ASSERT_EQ(lsb.size(), msb.size());
  int errors = 0, replies = 0, events = 0;
  for (size_t i = 0; i < lsb.size(); i++) {
    SCOPED_TRACE(lsb[i].label);
    ASSERT_EQ(lsb[i].packets.size(), msb[i].packets.size());
    for (size_t k = 0; k < lsb[i].packets.size(); k++) {
      const Packet& l = lsb[i].packets[k];
      const Packet& b = msb[i].packets[k];
      ASSERT_TRUE(l.ok() && b.ok());
      const bool sync = k + 1 == lsb[i].packets.size();
      EXPECT_EQ(b.bytes, Swapped(l, sync ? uint8_t{X_GetInputFocus} : lsb[i].opcode)) << "packet " << k;
      errors += l.isError();
      replies += l.isReply() && !sync;
      if (l.isEvent()) {
        events++;
        EXPECT_TRUE(l.sentEvent() && b.sentEvent());
      }
    }
  }
  // The script is meant to reach errors and replies of several kinds.
  EXPECT_GE(errors, 7);
  EXPECT_GE(replies, 20);
  // The three client messages and the property change sent to oneself.
  EXPECT_EQ(events, 4);
}

TEST_F(SwappedSession, TheSetUpBlockSaysTheSameInBothOrders) {
  SetupInfo lsb, msb;
  {
    RawClient l(ByteOrder::LSBFirst);
    ASSERT_TRUE(l.connectDisplay(server_.display()));
    ASSERT_TRUE(l.handshake(&lsb));
  }
  RawClient b(ByteOrder::MSBFirst);
  ASSERT_TRUE(b.connectDisplay(server_.display()));
  ASSERT_TRUE(b.handshake(&msb));
  EXPECT_EQ(msb.raw.size(), lsb.raw.size());
  EXPECT_EQ(msb.majorVersion, lsb.majorVersion);
  EXPECT_EQ(msb.additionalUnits, lsb.additionalUnits);
  EXPECT_EQ(msb.release, lsb.release);
  EXPECT_EQ(msb.ridMask, lsb.ridMask);
  EXPECT_EQ(msb.motionBufferSize, lsb.motionBufferSize);
  EXPECT_EQ(msb.maxRequestSize, lsb.maxRequestSize);
  EXPECT_EQ(msb.vendor, lsb.vendor);
  EXPECT_EQ(msb.imageByteOrder, lsb.imageByteOrder);
  EXPECT_EQ(msb.minKeyCode, lsb.minKeyCode);
  EXPECT_EQ(msb.maxKeyCode, lsb.maxKeyCode);
  ASSERT_EQ(msb.formats.size(), lsb.formats.size());
  for (size_t i = 0; i < lsb.formats.size(); i++) {
    EXPECT_EQ(msb.formats[i].depth, lsb.formats[i].depth);
    EXPECT_EQ(msb.formats[i].bitsPerPixel, lsb.formats[i].bitsPerPixel);
    EXPECT_EQ(msb.formats[i].scanlinePad, lsb.formats[i].scanlinePad);
  }
  ASSERT_EQ(msb.roots.size(), lsb.roots.size());
  for (size_t s = 0; s < lsb.roots.size(); s++) {
    const ScreenInfo& l = lsb.roots[s];
    const ScreenInfo& m = msb.roots[s];
    EXPECT_EQ(m.root, l.root);
    EXPECT_EQ(m.defaultColormap, l.defaultColormap);
    EXPECT_EQ(m.whitePixel, l.whitePixel);
    EXPECT_EQ(m.blackPixel, l.blackPixel);
    EXPECT_EQ(m.currentInputMask, l.currentInputMask);
    EXPECT_EQ(m.width, l.width);
    EXPECT_EQ(m.height, l.height);
    EXPECT_EQ(m.mmWidth, l.mmWidth);
    EXPECT_EQ(m.mmHeight, l.mmHeight);
    EXPECT_EQ(m.minInstalledMaps, l.minInstalledMaps);
    EXPECT_EQ(m.maxInstalledMaps, l.maxInstalledMaps);
    EXPECT_EQ(m.rootVisual, l.rootVisual);
    EXPECT_EQ(m.rootDepth, l.rootDepth);
    ASSERT_EQ(m.depths.size(), l.depths.size());
    for (size_t d = 0; d < l.depths.size(); d++) {
      EXPECT_EQ(m.depths[d].depth, l.depths[d].depth);
      ASSERT_EQ(m.depths[d].visuals.size(), l.depths[d].visuals.size());
      for (size_t v = 0; v < l.depths[d].visuals.size(); v++) {
        const VisualInfo& lv = l.depths[d].visuals[v];
        const VisualInfo& mv = m.depths[d].visuals[v];
        EXPECT_EQ(mv.id, lv.id);
        EXPECT_EQ(mv.visualClass, lv.visualClass);
        EXPECT_EQ(mv.bitsPerRGB, lv.bitsPerRGB);
        EXPECT_EQ(mv.colormapEntries, lv.colormapEntries);
        EXPECT_EQ(mv.redMask, lv.redMask);
        EXPECT_EQ(mv.greenMask, lv.greenMask);
        EXPECT_EQ(mv.blueMask, lv.blueMask);
      }
    }
  }
}

// A swapped client's SendEvent of a code that has no event swapper (a
// reply's code, an unused code) is refused before any handler with BadValue
// and the code as the bad value.
TEST_F(SwappedSession, SentEventsWithoutASwapperAreRefused) {
  RawClient b(ByteOrder::MSBFirst);
  SetupInfo setup;
  ASSERT_TRUE(b.connectDisplay(server_.display()) && b.handshake(&setup));
  for (uint8_t code : {uint8_t{1}, uint8_t{40}, uint8_t{0x80 | 1}}) {
    SCOPED_TRACE(static_cast<int>(code));
    Request r = b.request(X_SendEvent, 0).put32(setup.roots.at(0).root).put32(0);
    r.put8(code);
    for (int i = 0; i < 31; i++) r.put8(0);
    Packet p = b.readReplyOrError(static_cast<uint16_t>(b.send(r)));
    ASSERT_TRUE(p.isError());
    EXPECT_EQ(p.errorCode(), BadValue);
    EXPECT_EQ(p.badValue(), code & 0x7Fu);
    EXPECT_EQ(p.majorOpcode(), X_SendEvent);
  }
  // A wrong length is refused before the event is looked at.
  Request r = b.request(X_SendEvent, 0).put32(setup.roots.at(0).root).put32(0);
  for (int i = 0; i < 28; i++) r.put8(0);
  Packet p = b.readReplyOrError(static_cast<uint16_t>(b.send(r)));
  ASSERT_TRUE(p.isError());
  EXPECT_EQ(p.errorCode(), BadLength);
}

// ---- Property data across byte orders ---------------------------------------------------

std::vector<uint32_t> ReadItems(RawClient& c, uint32_t root, uint32_t atom, uint8_t* format) {
  const int seq = c.send(c.request(X_GetProperty).put32(root).put32(atom).put32(AnyPropertyType).put32(0).put32(100));
  Packet p = c.readReplyOrError(static_cast<uint16_t>(seq));
  EXPECT_TRUE(p.isReply());
  *format = p.card8(1);
  std::vector<uint32_t> items;
  const uint32_t n = p.card32(16);
  for (uint32_t i = 0; i < n; i++)
    items.push_back(*format == 8 ? p.card8(32 + i) : *format == 16 ? p.card16(32 + 2 * i) : p.card32(32 + 4 * i));
  return items;
}

TEST_F(SwappedSession, PropertyDataStoredInOneOrderReadBackInTheOther) {
  const std::vector<uint32_t> values = {0x01020304, 0xA0B0C0D0, 0x00FF00FF};
  for (ByteOrder writer : {ByteOrder::LSBFirst, ByteOrder::MSBFirst}) {
    const ByteOrder reader = writer == ByteOrder::LSBFirst ? ByteOrder::MSBFirst : ByteOrder::LSBFirst;
    for (uint8_t format : {uint8_t{8}, uint8_t{16}, uint8_t{32}}) {
      SCOPED_TRACE(std::string("written by '") + static_cast<char>(writer) + "', format " + std::to_string(format));
      RawClient w(writer), r(reader);
      SetupInfo setup;
      ASSERT_TRUE(w.connectDisplay(server_.display()) && w.handshake(&setup));
      ASSERT_TRUE(r.connectDisplay(server_.display()) && r.handshake());
      const uint32_t root = setup.roots.at(0).root;
      const uint32_t atom = InternFor(w, "HW_SWAP_CROSS_ORDER");
      w.sendRaw(ChangeProperty(w, root, atom, XA_INTEGER, format, PropModeReplace, values), 1);
      // A round trip, so that the change is made before the other client
      // asks.
      const int sync = w.send(w.request(X_GetInputFocus));
      ASSERT_TRUE(w.readReplyOrError(static_cast<uint16_t>(sync)).isReply());
      uint8_t gotFormat = 0;
      std::vector<uint32_t> back = ReadItems(r, root, atom, &gotFormat);
      EXPECT_EQ(gotFormat, format);
      std::vector<uint32_t> want;
      for (uint32_t v : values) want.push_back(format == 8 ? v & 0xFF : format == 16 ? v & 0xFFFF : v);
      EXPECT_EQ(back, want);
      // And the writer reads its own data unchanged.
      EXPECT_EQ(ReadItems(w, root, atom, &gotFormat), want);
    }
  }
}

}  // namespace
}  // namespace hwtest
