#include <gtest/gtest.h>

#include <vector>

#include "core/fake_clients.h"
#include "dix/resource.h"
#include "windows/window.h"

namespace {

struct AccessCall {
  XID id;
  RESTYPE type;
  Mask mode;
};
std::vector<AccessCall> accessCalls;

void* AllowAll(ClientPtr, XID id, RESTYPE type, Mask mode, void* value) {
  accessCalls.push_back({id, type, mode});
  return value;
}

class Lookups : public FakeClients {
 protected:
  void SetUp() override {
    FakeClients::SetUp();
    accessCalls.clear();
    owner = NewClient(1);
    asker = NewClient(2);
    XID base = owner->resourceBase;
    MakeWindow(window, base + 1, DRAWABLE_WINDOW, InputOutput);
    MakeWindow(inputOnly, base + 2, UNDRAWABLE_WINDOW, InputOnly);
    pixmap.type = DRAWABLE_PIXMAP;
    pixmap.id = base + 3;
    ASSERT_TRUE(AddResource(window.drawable.id, RT_WINDOW, &window));
    ASSERT_TRUE(AddResource(inputOnly.drawable.id, RT_WINDOW, &inputOnly));
    ASSERT_TRUE(AddResource(pixmap.id, RT_PIXMAP, &pixmap));
    ASSERT_TRUE(AddResource(base + 4, RT_FONT, &font));
  }
  static void MakeWindow(WindowRecord& w, XID id, uint8_t type, uint8_t cls) {
    w.drawable.type = type;
    w.drawable.c_class = cls;
    w.drawable.id = id;
  }
  void Untrust(ClientPtr client) {
    client->trustLevel = XSecurityClientUntrusted;
    client->checkAccess = AllowAll;
  }

  ClientPtr owner = nullptr, asker = nullptr;
  WindowRecord window{}, inputOnly{}, other{};
  DrawableRec pixmap{};
  int font = 0;
  GCPtr someGC = reinterpret_cast<GCPtr>(&font);
};

TEST_F(Lookups, WindowLookUpFillsTheCache) {
  asker->lastGC = someGC;
  asker->lastGCId = 77;
  EXPECT_EQ(LookupWindow(window.drawable.id, asker), &window);
  EXPECT_EQ(asker->errorValue, window.drawable.id);
  EXPECT_EQ(asker->lastDrawable, &window.drawable);
  EXPECT_EQ(asker->lastDrawableId, window.drawable.id);
  EXPECT_EQ(asker->lastGC, nullptr);
  EXPECT_EQ(asker->lastGCId, INVALID);

  // Now answered from the cache, not the table.
  ASSERT_TRUE(ChangeResourceValue(window.drawable.id, RT_WINDOW, &other));
  EXPECT_EQ(LookupWindow(window.drawable.id, asker), &window);
  EXPECT_EQ(LookupDrawable(window.drawable.id, asker), &window.drawable);
}

TEST_F(Lookups, WindowLookUpMisses) {
  struct Case {
    XID id;
  } cases[] = {{INVALID}, {pixmap.id}, {owner->resourceBase + 4}, {owner->resourceBase + 99},
               {(9u << CLIENTOFFSET) | 1}};
  for (const Case& c : cases) {
    asker->errorValue = 0xDEAD;
    EXPECT_EQ(LookupWindow(c.id, asker), nullptr) << std::hex << c.id;
    EXPECT_EQ(asker->errorValue, c.id);
    EXPECT_EQ(asker->lastDrawableId, INVALID);
  }
}

TEST_F(Lookups, CachedPixmapIsNoWindow) {
  asker->lastDrawable = &pixmap;
  asker->lastDrawableId = pixmap.id;
  EXPECT_EQ(LookupWindow(pixmap.id, asker), nullptr);
  EXPECT_EQ(LookupDrawable(pixmap.id, asker), &pixmap);
}

TEST_F(Lookups, InputOnlyWindows) {
  XID id = inputOnly.drawable.id;
  // Found as a window every time, never cached, never a drawable.
  EXPECT_EQ(LookupWindow(id, asker), &inputOnly);
  EXPECT_EQ(asker->lastDrawableId, INVALID);
  EXPECT_EQ(LookupWindow(id, asker), &inputOnly);
  EXPECT_EQ(LookupDrawable(id, asker), nullptr);
  // Untrusted clients get any drawable through their access check.
  Untrust(asker);
  EXPECT_EQ(SecurityLookupDrawable(id, asker, SecurityReadAccess), &inputOnly.drawable);
}

TEST_F(Lookups, DrawableLookUpLeavesTheCacheAlone) {
  EXPECT_EQ(LookupDrawable(pixmap.id, asker), &pixmap);
  EXPECT_EQ(LookupDrawable(window.drawable.id, asker), &window.drawable);
  EXPECT_EQ(asker->lastDrawableId, INVALID);
  EXPECT_EQ(LookupDrawable(owner->resourceBase + 4, asker), nullptr);  // a font
  EXPECT_EQ(LookupDrawable(INVALID, asker), nullptr);
}

TEST_F(Lookups, UntrustedClientsBypassTheCache) {
  Untrust(asker);
  asker->lastDrawable = &pixmap;  // a stale cache entry under the window's ID
  asker->lastDrawableId = window.drawable.id;
  EXPECT_EQ(SecurityLookupWindow(window.drawable.id, asker, SecurityWriteAccess), &window);
  EXPECT_EQ(SecurityLookupDrawable(window.drawable.id, asker, SecurityDestroyAccess), &window.drawable);
  EXPECT_EQ(asker->lastDrawable, &pixmap);  // not updated either
  ASSERT_EQ(accessCalls.size(), 2u);
  EXPECT_EQ(accessCalls[0].type, RT_WINDOW);
  EXPECT_EQ(accessCalls[0].mode, SecurityWriteAccess);
  EXPECT_EQ(accessCalls[1].type, RT_WINDOW);  // the found entry's type
  EXPECT_EQ(accessCalls[1].mode, SecurityDestroyAccess);
}

TEST_F(Lookups, LookupClient) {
  XID made = FakeClientID(1);
  ASSERT_TRUE(AddResource(made, RT_FONT, &font));
  XID serverMade = FakeClientID(0);
  ASSERT_TRUE(AddResource(serverMade, RT_FONT, &font));
  ClientPtr gone = NewClient(3);
  ASSERT_TRUE(AddResource(gone->resourceBase + 1, RT_FONT, &font));
  clients[3] = nullptr;  // the slot no longer holds a client; its table stays

  struct Case {
    XID id;
    ClientPtr expect;
  } cases[] = {
      {window.drawable.id, owner},
      {pixmap.id, owner},
      {owner->resourceBase + 99, nullptr},  // no such resource
      {made, nullptr},                      // server-made in the client's slot
      {serverMade, nullptr},                // the server's own
      {gone->resourceBase + 1, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(LookupClient(c.id, asker), c.expect) << std::hex << c.id;
  FreeClientResources(gone);
  Xfree(gone);

  // The asking client's access check sees a read.
  Untrust(asker);
  EXPECT_EQ(LookupClient(pixmap.id, asker), owner);
  ASSERT_EQ(accessCalls.size(), 1u);
  EXPECT_EQ(accessCalls[0].mode, SecurityReadAccess);
}

}  // namespace
