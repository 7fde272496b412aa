// Event selection and SendEvent through the wire, in both byte orders:
// ChangeWindowAttributes with an event mask, PropertyNotify to the
// selecting clients, client messages sent to oneself, the checks of
// SendEvent, ChangeWindowAttributes and GetWindowAttributes, and the
// one-client-only selections.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

const char* OrderName(ByteOrder order) { return order == ByteOrder::LSBFirst ? "'l'" : "'B'"; }

// One connected client with the events it has seen.
struct Client {
  explicit Client(ByteOrder order) : c(order) {}
  // Drops the client's selection on the root before it leaves, so that the
  // next test does not race the server's clean-up of this client.
  ~Client() {
    if (c.connected() && root) Select(0);
  }

  bool Connect(int display) {
    if (!c.connectDisplay(display) || !c.handshake(&setup) || setup.roots.empty()) return false;
    root = setup.roots[0].root;
    return true;
  }

  // Sends the request and waits for the round trip after it: the error
  // code it caused, or Success. Events on the way are kept.
  int Run(const Request& request) { return RunRaw(request.encode()); }
  int RunRaw(const std::vector<uint8_t>& bytes) {
    c.sendRaw(bytes, 1);
    return c.errorOfSequence(static_cast<uint16_t>(c.sequence()), &lastError, &events);
  }
  // Collects events already sent by a round trip.
  void Sync() { Run(c.request(X_GetInputFocus)); }

  Request Attributes(uint32_t window, uint32_t mask, const std::vector<uint32_t>& values) {
    Request r = c.request(X_ChangeWindowAttributes).put32(window).put32(mask);
    for (uint32_t v : values) r.put32(v);
    return r;
  }
  int Select(uint32_t mask) { return Run(Attributes(root, CWEventMask, {mask})); }

  Packet GetAttributes(uint32_t window) {
    const int seq = c.send(c.request(X_GetWindowAttributes).put32(window));
    return c.readReplyOrError(static_cast<uint16_t>(seq), kDefaultTimeoutMs, &events);
  }

  uint32_t Intern(const std::string& name) {
    const int seq = c.send(
        c.request(X_InternAtom, 0).put16(static_cast<uint16_t>(name.size())).put16(0).putString(name).pad());
    return c.readReplyOrError(static_cast<uint16_t>(seq)).card32(8);
  }

  RawClient c;
  SetupInfo setup;
  uint32_t root = 0;
  std::vector<Packet> events;
  Packet lastError;
};

// A client message: format, window, type, then 20 data bytes in the
// sender's order.
Request ClientMessageRequest(const Client& from, uint32_t destination, uint32_t mask, uint8_t propagate,
                             uint8_t format, uint32_t window, uint32_t type) {
  Request r = from.c.request(X_SendEvent, propagate).put32(destination).put32(mask);
  r.put8(ClientMessage).put8(format).put16(0).put32(window).put32(type);
  for (int i = 0; i < 20 / (format / 8); i++) {
    const uint32_t v = 0x01020304u * static_cast<uint32_t>(i + 1);
    if (format == 8)
      r.put8(static_cast<uint8_t>(v));
    else if (format == 16)
      r.put16(static_cast<uint16_t>(v));
    else
      r.put32(v);
  }
  return r;
}

// The data of a received client message as the client reads it.
std::vector<uint32_t> MessageData(const Packet& p, uint8_t format) {
  std::vector<uint32_t> items;
  for (int i = 0; i < 20 / (format / 8); i++)
    items.push_back(format == 8    ? p.card8(12 + i)
                    : format == 16 ? p.card16(12 + 2 * i)
                                   : p.card32(12 + 4 * i));
  return items;
}

std::vector<uint32_t> SentData(uint8_t format) {
  std::vector<uint32_t> items;
  for (int i = 0; i < 20 / (format / 8); i++) {
    const uint32_t v = 0x01020304u * static_cast<uint32_t>(i + 1);
    items.push_back(format == 8 ? v & 0xFF : format == 16 ? v & 0xFFFF : v);
  }
  return items;
}

// The shared server must stop cleanly: it survives every client's selections
// going with it.
class EventSelection : public SharedServerSuite {
 protected:
  void SetUp() override {
    ASSERT_NE(server_, nullptr);
    // Held for the whole test, so the server does not reset between the
    // clients below.
    ASSERT_TRUE(anchor_.Connect(server_->display()));
  }

  std::unique_ptr<Client> Connect(ByteOrder order) {
    auto c = std::make_unique<Client>(order);
    EXPECT_TRUE(c->Connect(server_->display())) << c->c.error();
    return c;
  }

  Client anchor_{ByteOrder::LSBFirst};
};

// ---- PropertyNotify ----------------------------------------------------------------

TEST_F(EventSelection, PropertyChangesReachEverySelectingClientInItsOrder) {
  auto l = Connect(ByteOrder::LSBFirst);
  auto b = Connect(ByteOrder::MSBFirst);
  auto idle = Connect(ByteOrder::LSBFirst);  // selects nothing
  ASSERT_EQ(l->Select(PropertyChangeMask), Success);
  ASSERT_EQ(b->Select(PropertyChangeMask | StructureNotifyMask), Success);
  const uint16_t bSequence = static_cast<uint16_t>(b->c.sequence());
  const uint32_t atom = l->Intern("HW_EVENT_SELECT_PROP");
  ASSERT_EQ(l->Run(l->c.request(X_ChangeProperty, PropModeReplace)
                       .put32(l->root).put32(atom).put32(XA_STRING).put8(8).put8(0).put16(0).put32(3)
                       .putString("abc").pad()),
            Success);
  ASSERT_EQ(l->Run(l->c.request(X_DeleteProperty).put32(l->root).put32(atom)), Success);
  b->Sync();
  idle->Sync();
  EXPECT_TRUE(idle->events.empty());
  ASSERT_EQ(l->events.size(), 2u);
  ASSERT_EQ(b->events.size(), 2u);
  const uint8_t states[] = {PropertyNewValue, PropertyDelete};
  for (size_t i = 0; i < 2; i++) {
    SCOPED_TRACE(i);
    const Packet& pl = l->events[i];
    const Packet& pb = b->events[i];
    for (const Packet* p : {&pl, &pb}) {
      EXPECT_EQ(p->type(), PropertyNotify);  // a server-made event: no sent bit
      EXPECT_EQ(p->card32(4), l->root);
      EXPECT_EQ(p->card32(8), atom);
      EXPECT_EQ(p->card8(16), states[i]);
    }
    EXPECT_EQ(pb.card32(12), pl.card32(12));  // the same time, each in its order
    EXPECT_NE(pl.card32(12), 0u);
  }
  // The 'B' client's sequence numbers are its own.
  EXPECT_EQ(b->events[0].sequence(), bSequence);
}

// ---- SendEvent to oneself ----------------------------------------------------------------

TEST_F(EventSelection, ClientMessagesSentToOneselfArriveIntact) {
  constexpr uint32_t kMask = ColormapChangeMask;
  struct Destination {
    const char* name;
    bool root;  // else the special value
    uint32_t special;
    uint8_t propagate;
  } destinations[] = {
      {"the root", true, 0, 0},
      {"the root, propagating", true, 0, 1},
      {"the pointer window", false, PointerWindow, 0},
      {"the input focus", false, InputFocus, 1},
  };
  for (const Destination& d : destinations) {
    for (uint8_t format : {uint8_t{8}, uint8_t{16}, uint8_t{32}}) {
      std::vector<Packet> received;
      for (ByteOrder order : {ByteOrder::LSBFirst, ByteOrder::MSBFirst}) {
        SCOPED_TRACE(std::string(d.name) + ", format " + std::to_string(format) + ", " + OrderName(order));
        auto c = Connect(order);
        ASSERT_EQ(c->Select(kMask), Success);
        const uint32_t type = c->Intern("HW_EVENT_SELECT_MESSAGE");
        const uint32_t destination = d.root ? c->root : d.special;
        ASSERT_EQ(c->Run(ClientMessageRequest(*c, destination, kMask, d.propagate, format, 0x00ABCDEF, type)),
                  Success);
        ASSERT_EQ(c->events.size(), 1u);
        const Packet& p = c->events[0];
        EXPECT_TRUE(p.sentEvent());
        EXPECT_EQ(p.eventCode(), ClientMessage);
        EXPECT_EQ(p.card8(1), format);
        EXPECT_EQ(p.sequence(), static_cast<uint16_t>(c->c.sequence() - 1));
        EXPECT_EQ(p.card32(4), 0x00ABCDEFu);
        EXPECT_EQ(p.card32(8), type);
        EXPECT_EQ(MessageData(p, format), SentData(format));
        received.push_back(p);
      }
      ASSERT_EQ(received.size(), 2u);
      // Format 8 data are bytes: the same in both orders; 16 and 32 are
      // reversed item by item.
      const std::vector<uint8_t> dl(received[0].bytes.begin() + 12, received[0].bytes.end());
      const std::vector<uint8_t> db(received[1].bytes.begin() + 12, received[1].bytes.end());
      if (format == 8) {
        EXPECT_EQ(dl, db);
      } else {
        std::vector<uint8_t> swapped = dl;
        const size_t unit = format / 8;
        for (size_t i = 0; i + unit <= swapped.size(); i += unit)
          std::reverse(swapped.begin() + static_cast<long>(i), swapped.begin() + static_cast<long>(i + unit));
        EXPECT_EQ(db, swapped);
      }
    }
  }
}

TEST_F(EventSelection, SendEventReachesOnlyTheClientsItsMaskSelects) {
  auto sender = Connect(ByteOrder::LSBFirst);
  auto watcher = Connect(ByteOrder::MSBFirst);
  ASSERT_EQ(sender->Select(ColormapChangeMask), Success);
  ASSERT_EQ(watcher->Select(PropertyChangeMask), Success);
  // Mask 0: only the window's creator, here the server, gets it.
  ASSERT_EQ(sender->Run(ClientMessageRequest(*sender, sender->root, 0, 0, 32, 1, 2)), Success);
  // A mask nobody selected.
  ASSERT_EQ(sender->Run(ClientMessageRequest(*sender, sender->root, KeyPressMask, 1, 32, 1, 2)), Success);
  watcher->Sync();
  EXPECT_TRUE(sender->events.empty());
  EXPECT_TRUE(watcher->events.empty());
  // Both masks: both clients.
  ASSERT_EQ(sender->Run(ClientMessageRequest(*sender, sender->root, ColormapChangeMask | PropertyChangeMask, 0, 16,
                                             7, 9)),
            Success);
  watcher->Sync();
  ASSERT_EQ(sender->events.size(), 1u);
  ASSERT_EQ(watcher->events.size(), 1u);
  EXPECT_EQ(watcher->events[0].type(), SendEventBit | ClientMessage);
  EXPECT_EQ(watcher->events[0].card32(4), 7u);
  EXPECT_EQ(MessageData(watcher->events[0], 16), SentData(16));
  // A watcher that drops its selection gets nothing more.
  ASSERT_EQ(watcher->Select(0), Success);
  ASSERT_EQ(sender->Run(ClientMessageRequest(*sender, sender->root, PropertyChangeMask, 0, 8, 1, 2)), Success);
  watcher->Sync();
  EXPECT_EQ(watcher->events.size(), 1u);
}

TEST_F(EventSelection, SendEventChecks) {
  struct Case {
    const char* name;
    uint8_t type;
    uint8_t format;
    bool badWindow;
    uint32_t mask;
    uint8_t propagate;
    int units;  // 0: the true length
    int error;
    uint32_t value;  // checked when the error carries one
  } cases[] = {
      {"error code", 0, 0, false, 0, 0, 0, BadValue, 0},
      {"reply code", 1, 0, false, 0, 0, 0, BadValue, 1},
      {"first unused core code", 35, 0, false, 0, 0, 0, BadValue, 35},
      {"last code", 127, 0, false, 0, 0, 0, BadValue, 127},
      {"code with the sent bit", 0x80 | KeyPress, 0, false, 0, 0, 0, BadValue, 0x80 | KeyPress},
      {"client message of format 12", ClientMessage, 12, false, 0, 0, 0, BadValue, 12},
      {"client message of format 0", ClientMessage, 0, false, 0, 0, 0, BadValue, 0},
      {"mask above the last bit", ClientMessage, 32, false, 0x02000000, 0, 0, BadValue, 0x02000000},
      {"no such window", ClientMessage, 32, true, 0, 0, 0, BadWindow, 0x00BADBAD},
      {"propagate 2", ClientMessage, 32, false, 0, 2, 0, BadValue, 2},
      {"mask checked before the window", ClientMessage, 32, true, 0x80000000, 0, 0, BadValue, 0x80000000},
      {"one unit short", ClientMessage, 32, false, 0, 0, 10, BadLength, 0},
      {"one unit long", ClientMessage, 32, false, 0, 0, 12, BadLength, 0},
      {"a key press is accepted", KeyPress, 0, false, 0, 0, 0, Success, 0},
      {"a mapping notify is accepted", MappingNotify, 0, false, 0, 0, 0, Success, 0},
  };
  for (ByteOrder order : {ByteOrder::LSBFirst, ByteOrder::MSBFirst}) {
    auto c = Connect(order);
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.name) + ", " + OrderName(order));
      Request r = c->c.request(X_SendEvent, k.propagate).put32(k.badWindow ? 0x00BADBADu : c->root).put32(k.mask);
      r.put8(k.type).put8(k.format).put16(0);
      for (int i = 0; i < 28; i++) r.put8(0);
      if (k.units > 11) r.put32(0);
      const std::vector<uint8_t> bytes =
          k.units ? r.encodeWithLength(static_cast<uint16_t>(k.units)) : r.encode();
      std::vector<uint8_t> sent = bytes;
      if (k.units && k.units < 11) sent.resize(static_cast<size_t>(k.units) * 4);
      ASSERT_EQ(c->RunRaw(sent), k.error);
      if (k.error != Success) {
        EXPECT_EQ(c->lastError.majorOpcode(), X_SendEvent);
      }
      // A client of the other order has a code with the sent bit refused
      // before the request is read, with the code less the sent bit.
      const bool refusedBySwapper = order == ByteOrder::MSBFirst && k.type >= 0x80;
      if ((k.error == BadValue || k.error == BadWindow) && !refusedBySwapper) {
        EXPECT_EQ(c->lastError.badValue(), k.value);
      }
    }
    EXPECT_TRUE(c->events.empty());
  }
}

// ---- ChangeWindowAttributes and GetWindowAttributes -------------------------------------

TEST_F(EventSelection, ChangeWindowAttributesChecks) {
  struct Case {
    const char* name;
    uint32_t mask;
    std::vector<uint32_t> values;
    int error;
    uint32_t value;
  } cases[] = {
      {"bit gravity 11", CWBitGravity, {11}, BadValue, 11},
      {"window gravity 11", CWWinGravity, {11}, BadValue, 11},
      {"backing store 3", CWBackingStore, {3}, BadValue, 3},
      {"override-redirect 2", CWOverrideRedirect, {2}, BadValue, 2},
      {"save-under 2", CWSaveUnder, {2}, BadValue, 2},
      {"event mask above the last bit", CWEventMask, {0x02000000}, BadValue, 0x02000000},
      {"do-not-propagate a non-propagating event", CWDontPropagate, {PropertyChangeMask}, BadValue,
       PropertyChangeMask},
      {"an unknown attribute bit", 0x8000, {0}, BadValue, 0x8000},
      {"background pixmap that does not exist", CWBackPixmap, {0x00BADBAD}, BadPixmap, 0x00BADBAD},
      {"border pixmap that does not exist", CWBorderPixmap, {0x00BADBAD}, BadPixmap, 0x00BADBAD},
      {"cursor that does not exist", CWCursor, {0x00BADBAD}, BadCursor, 0x00BADBAD},
      {"colormap that does not exist", CWColormap, {0x00BADBAD}, BadColor, 0x00BADBAD},
      {"root border from its parent", CWBorderPixmap, {CopyFromParent}, BadMatch, 0},
      {"root colormap from its parent", CWColormap, {CopyFromParent}, BadMatch, 0},
      {"background None", CWBackPixmap, {None}, Success, 0},
      {"background ParentRelative", CWBackPixmap, {ParentRelative}, Success, 0},
      {"pixels, gravities, backing values", CWBackPixel | CWBorderPixel | CWBitGravity | CWWinGravity |
           CWBackingStore | CWBackingPlanes | CWBackingPixel | CWOverrideRedirect | CWSaveUnder,
       {1, 0, StaticGravity, 0, 2, 0xFF, 3, 1, 1}, Success, 0},
      {"gravity reads the low byte only", CWBitGravity, {0x105}, Success, 0},
      {"cursor None", CWCursor, {None}, Success, 0},
  };
  for (ByteOrder order : {ByteOrder::LSBFirst, ByteOrder::MSBFirst}) {
    auto c = Connect(order);
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.name) + ", " + OrderName(order));
      ASSERT_EQ(c->Run(c->Attributes(c->root, k.mask, k.values)), k.error);
      if (k.error != Success) {
        EXPECT_EQ(c->lastError.majorOpcode(), X_ChangeWindowAttributes);
        if (k.error != BadMatch) {
          EXPECT_EQ(c->lastError.badValue(), k.value);
        }
      }
    }
    // Lengths: the fixed part, and one value per mask bit.
    EXPECT_EQ(c->RunRaw(c->c.request(X_ChangeWindowAttributes).put32(c->root).encode()), BadLength);
    EXPECT_EQ(c->Run(c->Attributes(c->root, CWBitGravity | CWWinGravity, {1})), BadLength);
    EXPECT_EQ(c->Run(c->Attributes(c->root, CWBitGravity, {1, 1})), BadLength);
    // The window is looked up before the value list is checked.
    EXPECT_EQ(c->Run(c->Attributes(0x00BADBAD, CWBitGravity | CWWinGravity, {1})), BadWindow);
    EXPECT_EQ(c->Run(c->Attributes(0x00BADBAD, CWBitGravity, {1})), BadWindow);
    EXPECT_EQ(c->lastError.badValue(), 0x00BADBADu);
    EXPECT_EQ(c->RunRaw(c->c.request(X_GetWindowAttributes).put32(c->root).put32(0).encode()), BadLength);
    EXPECT_EQ(c->Run(c->c.request(X_GetWindowAttributes).put32(0x00BADBAD)), BadWindow);
  }
}

TEST_F(EventSelection, AttributesBeforeAFailingOneStayChanged) {
  for (ByteOrder order : {ByteOrder::LSBFirst, ByteOrder::MSBFirst}) {
    SCOPED_TRACE(OrderName(order));
    auto c = Connect(order);
    ASSERT_EQ(c->Run(c->Attributes(c->root, CWBitGravity | CWWinGravity | CWBackingPlanes | CWBackingPixel |
                                                CWOverrideRedirect | CWSaveUnder | CWEventMask | CWDontPropagate,
                                   {SouthGravity, NorthEastGravity, 0x00FF00FF, 0x1234, 1, 1, PropertyChangeMask,
                                    KeyPressMask})),
              Success);
    EXPECT_EQ(c->Run(c->Attributes(c->root, CWBitGravity | CWWinGravity, {CenterGravity, 11})), BadValue);
    Packet p = c->GetAttributes(c->root);
    ASSERT_TRUE(p.isReply());
    EXPECT_EQ(p.replyLength(), 3u);
    EXPECT_EQ(p.card8(14), CenterGravity);   // bit gravity
    EXPECT_EQ(p.card8(15), NorthEastGravity);  // window gravity unchanged
    EXPECT_EQ(p.card32(16), 0x00FF00FFu);      // backing planes
    EXPECT_EQ(p.card32(20), 0x1234u);          // backing pixel
    EXPECT_EQ(p.card8(24), 1);                 // save-under
    EXPECT_EQ(p.card8(26), IsViewable);
    EXPECT_EQ(p.card8(27), 1);  // override-redirect
    EXPECT_EQ(p.card32(8), c->setup.roots[0].rootVisual);
    EXPECT_EQ(p.card16(12), InputOutput);
    EXPECT_EQ(p.card32(28), c->setup.roots[0].defaultColormap);
    EXPECT_EQ(p.card32(36), PropertyChangeMask);  // your event mask
    EXPECT_EQ(p.card16(40), KeyPressMask);        // do-not-propagate
    // Put the shared root back for the next order.
    ASSERT_EQ(c->Run(c->Attributes(c->root, CWBitGravity | CWBackingPlanes | CWBackingPixel | CWOverrideRedirect |
                                                CWSaveUnder | CWDontPropagate,
                                   {ForgetGravity, 0xFFFFFFFF, 0, 0, 0, 0})),
              Success);
  }
}

TEST_F(EventSelection, GetWindowAttributesReportsOwnAndAllMasks) {
  auto l = Connect(ByteOrder::LSBFirst);
  auto b = Connect(ByteOrder::MSBFirst);
  ASSERT_EQ(l->Select(PropertyChangeMask | KeyPressMask), Success);
  ASSERT_EQ(b->Select(StructureNotifyMask), Success);
  Packet pl = l->GetAttributes(l->root);
  Packet pb = b->GetAttributes(b->root);
  ASSERT_TRUE(pl.isReply() && pb.isReply());
  EXPECT_EQ(pl.card32(36), PropertyChangeMask | KeyPressMask);
  EXPECT_EQ(pb.card32(36), StructureNotifyMask);
  const uint32_t all = PropertyChangeMask | KeyPressMask | StructureNotifyMask;
  EXPECT_EQ(pl.card32(32), all);
  EXPECT_EQ(pb.card32(32), all);
  // A client that selected nothing still sees all of them.
  Packet pa = anchor_.GetAttributes(anchor_.root);
  EXPECT_EQ(pa.card32(36), 0u);
  EXPECT_EQ(pa.card32(32), all);
  // Selecting 0 drops the selection.
  ASSERT_EQ(b->Select(0), Success);
  pl = l->GetAttributes(l->root);
  EXPECT_EQ(pl.card32(32), PropertyChangeMask | KeyPressMask);
  // Changing one's selection replaces it.
  ASSERT_EQ(l->Select(ExposureMask), Success);
  pl = l->GetAttributes(l->root);
  EXPECT_EQ(pl.card32(36), ExposureMask);
  EXPECT_EQ(pl.card32(32), ExposureMask);
}

TEST_F(EventSelection, RedirectAndButtonPressAreOneClientsAtATime) {
  for (uint32_t exclusive : {SubstructureRedirectMask, ResizeRedirectMask, ButtonPressMask}) {
    SCOPED_TRACE(exclusive);
    auto first = Connect(ByteOrder::LSBFirst);
    auto second = Connect(ByteOrder::MSBFirst);
    ASSERT_EQ(first->Select(exclusive | PropertyChangeMask), Success);
    // The same client may select it again.
    ASSERT_EQ(first->Select(exclusive), Success);
    EXPECT_EQ(second->Select(exclusive), BadAccess);
    EXPECT_EQ(second->lastError.majorOpcode(), X_ChangeWindowAttributes);
    // Other bits are shared.
    EXPECT_EQ(second->Select(PropertyChangeMask), Success);
    // Once the first lets go, the second may take it.
    ASSERT_EQ(first->Select(PropertyChangeMask), Success);
    EXPECT_EQ(second->Select(exclusive), Success);
    EXPECT_EQ(first->Select(exclusive), BadAccess);
  }
}

}  // namespace
}  // namespace hwtest
