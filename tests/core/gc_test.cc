// GCs: what CreateGC registers under the new ID, how the screen's CreateGC
// takes part, and how a GC is freed with its resource.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/fake_clients.h"
#include "dix/privates.h"
#include "dix/resource.h"
#include "dix/screen.h"
#include "mi/migc.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "windows/gc.h"
#include "windows/window.h"

namespace {

// What the screen's CreateGC does in a test.
enum class ScreenGC {
  None,                 // the screen has no CreateGC
  Installs,             // installs the counting functions, succeeds
  FailsBeforeTables,    // fails without installing anything
  FailsAfterTables,     // installs the functions, then fails
};
ScreenGC screenGC = ScreenGC::Installs;
int createCalls, destroyGCCalls, destroyClipCalls;

void CountDestroyGC(GCPtr) { destroyGCCalls++; }
void CountDestroyClip(GCPtr) { destroyClipCalls++; }
GCFuncs countingFuncs = {nullptr, nullptr, nullptr, CountDestroyGC, nullptr, CountDestroyClip, nullptr};
GCOps noOps{};

bool TestCreateGC(GCPtr gc) {
  createCalls++;
  if (screenGC == ScreenGC::FailsBeforeTables) return false;
  gc->funcs = &countingFuncs;
  gc->ops = &noOps;
  return screenGC != ScreenGC::FailsAfterTables;
}

bool TestScreenInit(int, ScreenPtr screen, int, char**) {
  screen->rootDepth = 24;
  if (screenGC != ScreenGC::None) screen->CreateGC = TestCreateGC;
  return true;
}

class GCs : public FakeClients {
 protected:
  void SetUp() override {
    FakeClients::SetUp();
    ResetGCPrivates();
    screenGC = ScreenGC::Installs;
    createCalls = destroyGCCalls = destroyClipCalls = 0;
    WindowTable = static_cast<WindowPtr*>(Xcalloc(MAXSCREENS * sizeof(WindowPtr)));
    screenInfo.numScreens = 0;
    screenInfo.numPixmapFormats = 0;
    client = NewClient(1);
    XID base = client->resourceBase;
    MakeDrawable(window.drawable, base + 1, DRAWABLE_WINDOW, 24);
    MakeDrawable(inputOnly.drawable, base + 2, UNDRAWABLE_WINDOW, 0);
    inputOnly.drawable.c_class = InputOnly;
    MakeDrawable(bitmap, base + 3, DRAWABLE_PIXMAP, 1);
    ASSERT_TRUE(AddResource(window.drawable.id, RT_WINDOW, &window));
    ASSERT_TRUE(AddResource(inputOnly.drawable.id, RT_WINDOW, &inputOnly));
    ASSERT_TRUE(AddResource(bitmap.id, RT_PIXMAP, &bitmap));
  }
  void TearDown() override {
    Forget(window.drawable.id, RT_WINDOW);
    Forget(inputOnly.drawable.id, RT_WINDOW);
    FakeClients::TearDown();  // frees the GCs while their screens exist
    for (int i = screenInfo.numScreens - 1; i >= 0; i--) {
      FreeScreen(screenInfo.screens[i]);
      screenInfo.screens[i] = nullptr;
    }
    screenInfo.numScreens = 0;
    Xfree(WindowTable);
    WindowTable = nullptr;
    ResetGCPrivates();
  }

  // The drawables are made on the screen the test adds (the screen's mode
  // must be chosen before).
  ScreenPtr AddTestScreen() {
    int index = AddScreen(TestScreenInit, 0, nullptr);
    EXPECT_GE(index, 0);
    ScreenPtr screen = screenInfo.screens[index];
    window.drawable.pScreen = inputOnly.drawable.pScreen = bitmap.pScreen = screen;
    return screen;
  }
  static void MakeDrawable(DrawableRec& d, XID id, uint8_t type, uint8_t depth) {
    d.type = type;
    d.id = id;
    d.depth = depth;
  }

  // Runs CreateGC for the client with the given value list.
  int CreateGCRequest(XID gc, XID drawable, Mask mask, const std::vector<uint32_t>& values) {
    request.assign(4 + values.size(), 0);
    xCreateGCReq req{};
    req.reqType = X_CreateGC;
    req.length = static_cast<uint16_t>(request.size());
    req.gc = gc;
    req.drawable = drawable;
    req.mask = mask;
    std::memcpy(request.data(), &req, sizeof req);
    if (!values.empty()) std::memcpy(request.data() + 4, values.data(), values.size() * 4);
    client->requestBuffer = reinterpret_cast<uint8_t*>(request.data());
    client->requestLength = static_cast<uint32_t>(request.size());
    return ProcCreateGC(client);
  }
  XID NewGCId() { return client->resourceBase + 0x100 + static_cast<XID>(nextGC++); }
  static GCPtr GCOf(XID id) { return static_cast<GCPtr>(LookupIDByType(id, RT_GC)); }

  ClientPtr client = nullptr;
  WindowRecord window{}, inputOnly{};
  DrawableRec bitmap{};
  std::vector<uint32_t> request;
  int nextGC = 0;
};

TEST_F(GCs, TheResourceHoldsAGCOfTheDrawablesScreenAndDepth) {
  ScreenPtr screen = AddTestScreen();
  struct Case {
    const char* what;
    DrawableRec* drawable;
    uint8_t depth;
  } cases[] = {{"window", &window.drawable, 24}, {"bitmap", &bitmap, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XID id = NewGCId();
    ASSERT_EQ(CreateGCRequest(id, c.drawable->id, 0, {}), Success);
    GCPtr gc = GCOf(id);
    ASSERT_NE(gc, nullptr);
    ASSERT_NE(static_cast<void*>(gc), static_cast<void*>(screen));
    EXPECT_EQ(gc->pScreen, screen);
    EXPECT_EQ(gc->depth, c.depth);
    // The protocol's defaults, and a GC that must be validated before use.
    EXPECT_EQ(gc->alu, GXcopy);
    EXPECT_EQ(gc->planemask, ~0u);
    EXPECT_EQ(gc->fgPixel, 0u);
    EXPECT_EQ(gc->bgPixel, 1u);
    EXPECT_EQ(gc->capStyle, static_cast<unsigned>(CapButt));
    EXPECT_EQ(gc->arcMode, static_cast<unsigned>(ArcPieSlice));
    EXPECT_TRUE(gc->graphicsExposures);
    EXPECT_TRUE(gc->tileIsPixel);
    EXPECT_EQ(gc->numInDashList, 2);
    EXPECT_EQ(gc->dash[0], 4);
    EXPECT_EQ(gc->dash[1], 4);
    EXPECT_EQ(gc->clientClipType, static_cast<unsigned>(CT_NONE));
    EXPECT_EQ(gc->stateChanges, GCAllBits);
    EXPECT_NE(gc->serialNumber & GC_CHANGE_SERIAL_BIT, 0u);
    EXPECT_EQ(gc->funcs, &countingFuncs);  // installed by the screen
  }
  EXPECT_EQ(createCalls, 2);
}

TEST_F(GCs, PrivateSlotsAreLaidOutPerScreen) {
  ScreenPtr screen = AddTestScreen();
  const int sized = AllocateGCPrivateIndex();
  const int pointer = AllocateGCPrivateIndex();
  ASSERT_TRUE(AllocateGCPrivate(screen, sized, 24));
  ASSERT_TRUE(AllocateGCPrivate(screen, pointer, 0));
  XID id = NewGCId();
  ASSERT_EQ(CreateGCRequest(id, window.drawable.id, 0, {}), Success);
  GCPtr gc = GCOf(id);
  ASSERT_NE(gc, nullptr);
  auto* area = static_cast<unsigned char*>(gc->devPrivates[sized].ptr);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(gc->devPrivates[pointer].ptr, nullptr);
  for (int i = 0; i < 24; i++) EXPECT_EQ(area[i], 0) << i;  // a layer's record starts empty
  std::memset(area, 0xA5, 24);  // inside the GC's allocation (ASan)
}

TEST_F(GCs, FreeingTheResourceFreesTheGCThroughItsFunctions) {
  AddTestScreen();
  XID freed = NewGCId(), kept = NewGCId();
  ASSERT_EQ(CreateGCRequest(freed, window.drawable.id, 0, {}), Success);
  ASSERT_EQ(CreateGCRequest(kept, bitmap.id, 0, {}), Success);
  FreeResource(freed, RT_NONE);
  EXPECT_EQ(GCOf(freed), nullptr);
  EXPECT_EQ(destroyGCCalls, 1);
  EXPECT_EQ(destroyClipCalls, 1);
  // The client's close-down frees the other; a leak shows under ASan.
  Forget(window.drawable.id, RT_WINDOW);
  Forget(inputOnly.drawable.id, RT_WINDOW);
  FreeClientResources(client);
  EXPECT_EQ(destroyGCCalls, 2);
}

TEST_F(GCs, AScreenWithoutCreateGCGivesAGCWithoutTables) {
  screenGC = ScreenGC::None;
  AddTestScreen();
  XID id = NewGCId();
  ASSERT_EQ(CreateGCRequest(id, window.drawable.id, 0, {}), Success);
  GCPtr gc = GCOf(id);
  ASSERT_NE(gc, nullptr);
  EXPECT_EQ(gc->funcs, nullptr);
  FreeResource(id, RT_NONE);  // must not call through the absent table
  EXPECT_EQ(GCOf(id), nullptr);
}

TEST_F(GCs, AFailingScreenCreateGCLeavesNothing) {
  struct Case {
    ScreenGC mode;
    int destroyCalls;  // the tables installed before failing free the GC
  } cases[] = {{ScreenGC::FailsBeforeTables, 0}, {ScreenGC::FailsAfterTables, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    screenGC = c.mode;
    destroyGCCalls = 0;
    if (screenInfo.numScreens == 0) AddTestScreen();
    XID id = NewGCId();
    EXPECT_EQ(CreateGCRequest(id, window.drawable.id, 0, {}), BadAlloc);
    EXPECT_EQ(LookupIDByType(id, RT_GC), nullptr);
    EXPECT_EQ(destroyGCCalls, c.destroyCalls);
  }
}

TEST_F(GCs, RequestErrors) {
  AddTestScreen();
  const XID taken = NewGCId();
  ASSERT_EQ(CreateGCRequest(taken, window.drawable.id, 0, {}), Success);
  const XID otherClients = (5u << CLIENTOFFSET) | 1;
  struct Case {
    const char* what;
    XID gc, drawable;
    Mask mask;
    std::vector<uint32_t> values;
    int error;
    XID errorValue;
  } cases[] = {
      {"ID in use", taken, window.drawable.id, 0, {}, BadIDChoice, taken},
      {"ID of another client", otherClients, window.drawable.id, 0, {}, BadIDChoice, otherClients},
      {"no such drawable", NewGCId(), client->resourceBase + 0x55, 0, {}, BadDrawable, client->resourceBase + 0x55},
      {"InputOnly window", NewGCId(), inputOnly.drawable.id, 0, {}, BadMatch, 0},
      {"values missing", NewGCId(), window.drawable.id, GCForeground | GCBackground, {7}, BadLength, 0},
      {"values left over", NewGCId(), window.drawable.id, GCForeground, {7, 8}, BadLength, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    client->errorValue = 0;
    EXPECT_EQ(CreateGCRequest(c.gc, c.drawable, c.mask, c.values), c.error);
    if (c.errorValue) {
      EXPECT_EQ(client->errorValue, c.errorValue);
    }
    if (c.gc != taken) {
      EXPECT_EQ(LookupIDByType(c.gc, RT_GC), nullptr);
    }
  }
}

TEST_F(GCs, AllocationFailureIsBadAlloc) {
  AddTestScreen();
  XID id = NewGCId();
  SetAllocFailHookForTesting([](long) { return true; });
  EXPECT_EQ(CreateGCRequest(id, window.drawable.id, 0, {}), BadAlloc);
  SetAllocFailHookForTesting(nullptr);
  EXPECT_EQ(LookupIDByType(id, RT_GC), nullptr);
  EXPECT_EQ(createCalls, 0);
}

}  // namespace

namespace {

// A layer that copies the operation table of one GC: the copy is its own
// (changing it leaves the shared table alone) and goes with the GC, while
// shared tables are never freed (ASan reports either mistake).
TEST(GCOpsTables, CopiesForOneGCAreFreedSharedTablesAreNot) {
  static GCOps shared{};
  shared.PolyFillRect = [](DrawablePtr, GCPtr, int, xRectangle*) {};
  GCOps* copy = miCreateGCOps(&shared);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->PolyFillRect, shared.PolyFillRect);
  copy->PolyFillRect = nullptr;
  EXPECT_NE(shared.PolyFillRect, nullptr);
  // A copy of a copy is again a table of its own.
  GCOps* copyOfCopy = miCreateGCOps(copy);
  miDestroyGCOps(copy);
  miDestroyGCOps(copyOfCopy);
  miDestroyGCOps(&shared);
  miDestroyGCOps(nullptr);
  EXPECT_EQ(shared.devPrivate.val, 0);
}

}  // namespace
