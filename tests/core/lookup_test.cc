#include <gtest/gtest.h>

#include <vector>

#include "core/fake_clients.h"
#include "dix/resource.h"
#include "windows/tree/window.h"

namespace {

struct AccessCall {
  XID id;
  RESTYPE type;
  Mask mode;
};
std::vector<AccessCall> accessCalls;

// Pixmap resources are freed through their screen's DestroyPixmap; the
// drawable registered here is the test's own.
bool KeepPixmap(PixmapPtr) { return true; }
ScreenRecord pixmapScreen = [] {
  ScreenRecord s{};
  s.DestroyPixmap = KeepPixmap;
  return s;
}();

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
    pixmap.pScreen = &pixmapScreen;
    ASSERT_TRUE(AddResource(window.drawable.id, RT_WINDOW, &window));
    ASSERT_TRUE(AddResource(inputOnly.drawable.id, RT_WINDOW, &inputOnly));
    ASSERT_TRUE(AddResource(pixmap.id, RT_PIXMAP, &pixmap));
    ASSERT_TRUE(AddResource(base + 4, RT_FONT, &font));
  }
  void TearDown() override {
    Forget(window.drawable.id, RT_WINDOW);
    Forget(inputOnly.drawable.id, RT_WINDOW);
    FakeClients::TearDown();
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
  asker->lastDrawable = &other.drawable;
  EXPECT_EQ(LookupWindow(window.drawable.id, asker), &other);
  EXPECT_EQ(LookupDrawable(window.drawable.id, asker), &other.drawable);
}

// A client caches a window or pixmap of another client; the object goes
// (or its ID gets another value) while the asker's cache still names it.
// The asker's next look-up must come from the table: a stale pointer would
// be a read of freed memory.
TEST_F(Lookups, FreeingAnotherClientsDrawableFlushesEveryCache) {
  enum How { kFreeResource, kFreeByType, kOwnerCloses, kOwnerLeftThenKilled, kValueChanged };
  struct Case {
    const char* name;
    How how;
    RESTYPE type;
  } cases[] = {
      {"window, FreeResource", kFreeResource, RT_WINDOW},
      {"window, FreeResourceByType", kFreeByType, RT_WINDOW},
      {"window, owner closes", kOwnerCloses, RT_WINDOW},
      // The owner left keeping its resources; they are freed later.
      {"window, owner's slot empty", kOwnerLeftThenKilled, RT_WINDOW},
      {"window, value changed", kValueChanged, RT_WINDOW},
      {"pixmap, FreeResource", kFreeResource, RT_PIXMAP},
      {"pixmap, owner closes", kOwnerCloses, RT_PIXMAP},
  };
  WindowRecord root{};
  WindowPtr roots[MAXSCREENS] = {&root};
  root.drawable.id = FakeClientID(0);
  WindowTable = roots;
  // A screen without procedures, for windows that the window type's delete
  // procedure frees.
  ScreenRecord screen{};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientPtr b = NewClient(4);
    XID id = b->resourceBase + 7;
    // On the heap, so that a read after its release shows.
    auto* drawable = static_cast<WindowPtr>(Xcalloc(sizeof(WindowRecord)));
    MakeWindow(*drawable, id, c.type == RT_PIXMAP ? DRAWABLE_PIXMAP : DRAWABLE_WINDOW, InputOutput);
    drawable->drawable.pScreen = c.type == RT_PIXMAP ? &pixmapScreen : &screen;
    drawable->cursorIsNone = 1;
    ASSERT_TRUE(AddResource(id, c.type, drawable));
    if (c.type == RT_WINDOW) {
      ASSERT_EQ(LookupWindow(id, asker), drawable);
    } else {
      asker->lastDrawable = &drawable->drawable;  // as the drawing requests fill it
      asker->lastDrawableId = id;
    }
    // A GC cached under the ID goes too: the flush goes by ID alone.
    owner->lastGC = someGC;
    owner->lastGCId = id;

    switch (c.how) {
      case kFreeResource:
        FreeResource(id, RT_NONE);
        break;
      case kFreeByType:
        FreeResourceByType(id, c.type, false);
        break;
      case kOwnerCloses:
        FreeClientResources(b);
        break;
      case kOwnerLeftThenKilled:
        clients[4] = nullptr;
        FreeClientResources(b);
        break;
      case kValueChanged:
        ASSERT_TRUE(ChangeResourceValue(id, c.type, &other));
        break;
    }
    // The pixmap's delete procedure leaves the record; the window's frees it.
    if (c.how != kValueChanged && c.type == RT_PIXMAP) Xfree(drawable);

    EXPECT_EQ(asker->lastDrawable, &root.drawable);
    EXPECT_EQ(asker->lastDrawableId, root.drawable.id);
    EXPECT_EQ(owner->lastGC, nullptr);
    EXPECT_EQ(owner->lastGCId, INVALID);
    if (c.how == kValueChanged) {
      EXPECT_EQ(LookupDrawable(id, asker), &other.drawable);
      Forget(id, c.type);
      Xfree(drawable);
    } else {
      EXPECT_EQ(LookupWindow(id, asker), nullptr);
      EXPECT_EQ(LookupDrawable(id, asker), nullptr);
    }
    if (clientTable[4].bucketCount) FreeClientResources(b);
    clients[4] = nullptr;
    Xfree(b);
  }
  WindowTable = nullptr;
}

// The root window itself going (at the end of a generation) leaves no cache
// pointing at it.
TEST_F(Lookups, FreeingTheFirstRootLeavesNoCacheOnIt) {
  WindowRecord root{};
  WindowPtr roots[MAXSCREENS] = {&root};
  MakeWindow(root, FakeClientID(0), DRAWABLE_WINDOW, InputOutput);
  ASSERT_TRUE(AddResource(root.drawable.id, RT_WINDOW, &root));
  WindowTable = roots;
  ASSERT_EQ(LookupWindow(root.drawable.id, asker), &root);
  FreeResource(root.drawable.id, RT_WINDOW);
  EXPECT_EQ(asker->lastDrawable, nullptr);
  EXPECT_EQ(asker->lastDrawableId, INVALID);
  WindowTable = nullptr;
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
