// GCs: what CreateGC registers under the new ID, how the screen's CreateGC
// takes part, how a GC is freed with its resource; every component in both
// value forms, copying, dashes, clip rectangles, scratch GCs and the default
// stipple.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/fake_clients.h"
#include "dix/privates.h"
#include "dix/resource.h"
#include "dix/screen.h"
#include "mi/migc.h"
#include "regions/region.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "windows/fonts/font.h"
#include "windows/gc/gc.h"
#include "windows/drawing/pixmap.h"
#include "windows/tree/window.h"

namespace {

// What the screen's CreateGC does in a test.
enum class ScreenGC {
  None,                 // the screen has no CreateGC
  Installs,             // installs the counting functions, succeeds
  FailsBeforeTables,    // fails without installing anything
  FailsAfterTables,     // installs the functions, then fails
};
ScreenGC screenGC = ScreenGC::Installs;
int createCalls, destroyGCCalls, destroyClipCalls, validateCalls;
Mask lastChangeMask, lastValidateChanges;
std::vector<Mask> changeMasks;  // every mask the GC's ChangeGC saw
GCPtr lastCopySource;

void CountValidate(GCPtr, unsigned long changes, DrawablePtr) {
  validateCalls++;
  lastValidateChanges = static_cast<Mask>(changes);
}
void RecordChange(GCPtr, unsigned long mask) {
  lastChangeMask = static_cast<Mask>(mask);
  changeMasks.push_back(lastChangeMask);
}
void RecordCopy(GCPtr source, unsigned long, GCPtr) { lastCopySource = source; }
void CountDestroyGC(GCPtr gc) {
  destroyGCCalls++;
  miDestroyGC(gc);
}
void CountDestroyClip(GCPtr gc) {
  destroyClipCalls++;
  miDestroyClip(gc);
}
GCFuncs countingFuncs = {CountValidate,  RecordChange,     RecordCopy, CountDestroyGC,
                         miChangeClip, CountDestroyClip, miCopyClip};

// The fills the GC code asks for (default tile, default stipple).
struct Fill {
  DrawablePtr drawable;
  Pixel foreground;
  int alu;
  int fillStyle;
  xRectangle rectangle;
};
std::vector<Fill> fills;
void RecordFill(DrawablePtr drawable, GCPtr gc, int count, xRectangle* rectangles) {
  for (int i = 0; i < count; i++)
    fills.push_back(Fill{drawable, gc->fgPixel, gc->alu, static_cast<int>(gc->fillStyle), rectangles[i]});
}
GCOps recordingOps = [] {
  GCOps ops{};
  ops.PolyFillRect = RecordFill;
  return ops;
}();

bool TestCreateGC(GCPtr gc) {
  createCalls++;
  if (screenGC == ScreenGC::FailsBeforeTables) return false;
  gc->funcs = &countingFuncs;
  gc->ops = &recordingOps;
  return screenGC != ScreenGC::FailsAfterTables;
}

// Pixmaps of the test screen: records with their pixels, counted.
PixmapPtr TestCreatePixmap(ScreenPtr screen, int width, int height, int depth) {
  const int bpp = depth == 1 ? 1 : depth <= 8 ? 8 : 32;
  const int stride = ((width * bpp + 31) / 32) * 4;
  auto* pixmap = static_cast<PixmapPtr>(Xcalloc(static_cast<long>(sizeof(PixmapRec) + stride * height)));
  if (!pixmap) return nullptr;
  pixmap->drawable.type = DRAWABLE_PIXMAP;
  pixmap->drawable.depth = static_cast<uint8_t>(depth);
  pixmap->drawable.bitsPerPixel = static_cast<uint8_t>(bpp);
  pixmap->drawable.width = static_cast<uint16_t>(width);
  pixmap->drawable.height = static_cast<uint16_t>(height);
  pixmap->drawable.pScreen = screen;
  pixmap->drawable.serialNumber = NextSerialNumber();
  pixmap->refcnt = 1;
  pixmap->devKind = stride;
  pixmap->devPrivate.ptr = pixmap + 1;
  return pixmap;
}
bool TestDestroyPixmap(PixmapPtr pixmap) {
  if (--pixmap->refcnt == 0) Xfree(pixmap);
  return true;
}
// The best tile is 4 x 2, the best stipple 32 x 8.
void TestQueryBestSize(int sizeClass, uint16_t* width, uint16_t* height, ScreenPtr) {
  if (sizeClass == TileShape) {
    *width = 4;
    *height = 2;
  } else if (sizeClass == StippleShape) {
    *width = 32;
    *height = 8;
  }
}
// A clip pixmap becomes the region of its bounds.
RegionPtr TestBitmapToRegion(PixmapPtr bitmap) {
  Box box{0, 0, static_cast<int16_t>(bitmap->drawable.width), static_cast<int16_t>(bitmap->drawable.height)};
  return miRegionCreate(&box, 1);
}

DepthRecord testDepths[] = {{24, 0, nullptr}, {8, 0, nullptr}};

bool TestScreenInit(int, ScreenPtr screen, int, char**) {
  screen->rootDepth = 24;
  screen->numDepths = 2;
  screen->allowedDepths = testDepths;
  if (screenGC != ScreenGC::None) screen->CreateGC = TestCreateGC;
  screen->CreatePixmap = TestCreatePixmap;
  screen->DestroyPixmap = TestDestroyPixmap;
  screen->QueryBestSize = TestQueryBestSize;
  screen->BitmapToRegion = TestBitmapToRegion;
  return true;
}

class GCs : public FakeClients {
 protected:
  void SetUp() override {
    FakeClients::SetUp();
    ResetGCPrivates();
    screenGC = ScreenGC::Installs;
    createCalls = destroyGCCalls = destroyClipCalls = validateCalls = 0;
    lastChangeMask = lastValidateChanges = 0;
    changeMasks.clear();
    fills.clear();
    lastCopySource = nullptr;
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
    bitmapPixmap.refcnt = 1 << 20;  // a fixture member: never freed
    ASSERT_TRUE(AddResource(bitmap.id, RT_PIXMAP, &bitmapPixmap));
  }
  // The client's close-down, leaving the fixture's own window records to
  // the fixture (the window type's delete procedure frees real windows).
  void CloseClient() {
    Forget(window.drawable.id, RT_WINDOW);
    Forget(inputOnly.drawable.id, RT_WINDOW);
    FreeClientResources(client);
  }
  void TearDown() override {
    Forget(window.drawable.id, RT_WINDOW);
    Forget(inputOnly.drawable.id, RT_WINDOW);
    FakeClients::TearDown();  // frees the GCs while their screens exist
    for (int i = screenInfo.numScreens - 1; i >= 0; i--) {
      FreeGCperDepth(i);
      FreeDefaultStipple(i);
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
  XID NewPixmapId() { return client->resourceBase + 0x400 + static_cast<XID>(nextPixmap++); }

  // A GC for the window (or another drawable) made through the request.
  GCPtr NewGC(Mask mask = 0, const std::vector<uint32_t>& values = {}, DrawableRec* drawable = nullptr) {
    XID id = NewGCId();
    int status = CreateGCRequest(id, (drawable ? drawable : &window.drawable)->id, mask, values);
    EXPECT_EQ(status, Success);
    return GCOf(id);
  }
  // A pixmap of the test screen, named by a resource of the client.
  PixmapPtr NewPixmap(int width, int height, int depth, ScreenPtr screen) {
    PixmapPtr pixmap = screen->CreatePixmap(screen, width, height, depth);
    pixmap->drawable.id = NewPixmapId();
    EXPECT_TRUE(AddResource(pixmap->drawable.id, RT_PIXMAP, pixmap));
    return pixmap;
  }
  static GCPtr GCOf(XID id) { return static_cast<GCPtr>(LookupIDByType(id, RT_GC)); }

  ClientPtr client = nullptr;
  WindowRecord window{}, inputOnly{};
  PixmapRec bitmapPixmap{};
  DrawableRec& bitmap = bitmapPixmap.drawable;
  std::vector<uint32_t> request;
  int nextGC = 0;
  int nextPixmap = 0;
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
  CloseClient();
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

// ---- Components -----------------------------------------------------------------

TEST_F(GCs, ANewGCStartsWithTheProtocolDefaultsAndTheDefaultStipple) {
  ScreenPtr screen = AddTestScreen();
  ASSERT_TRUE(CreateGCperDepth(screen->myNum));
  ASSERT_TRUE(CreateDefaultStipple(screen->myNum));
  PixmapPtr stipple = screen->PixmapPerDepth[0];
  ASSERT_NE(stipple, nullptr);
  GCPtr gc = NewGC();
  ASSERT_NE(gc, nullptr);
  EXPECT_EQ(gc->lineWidth, 0);
  EXPECT_EQ(gc->lineStyle, static_cast<unsigned>(LineSolid));
  EXPECT_EQ(gc->joinStyle, static_cast<unsigned>(JoinMiter));
  EXPECT_EQ(gc->fillStyle, static_cast<unsigned>(FillSolid));
  EXPECT_EQ(gc->fillRule, static_cast<unsigned>(EvenOddRule));
  EXPECT_EQ(gc->tile.pixel, 0u);
  EXPECT_EQ(gc->patOrg.x, 0);
  EXPECT_EQ(gc->patOrg.y, 0);
  EXPECT_EQ(gc->font, nullptr);
  EXPECT_EQ(gc->subWindowMode, static_cast<unsigned>(ClipByChildren));
  EXPECT_EQ(gc->clipOrg.x, 0);
  EXPECT_EQ(gc->clipOrg.y, 0);
  EXPECT_EQ(gc->dashOffset, 0);
  EXPECT_EQ(gc->dash, DefaultDash);
  // The stipple is shared with a reference of the GC's own.
  EXPECT_EQ(gc->stipple, stipple);
  EXPECT_EQ(stipple->refcnt, 2);
  CloseClient();
  EXPECT_EQ(stipple->refcnt, 1);
}

TEST_F(GCs, EveryComponentTakesItsValueInBothForms) {
  ScreenPtr screen = AddTestScreen();
  PixmapPtr tile = NewPixmap(8, 8, 24, screen);
  PixmapPtr stipple = NewPixmap(8, 8, 1, screen);
  PixmapPtr clip = NewPixmap(5, 3, 1, screen);
  // A real font (the built-in "fixed"): GCs count their references to it.
  Darwin_X_InitFonts();
  ASSERT_EQ(SetDefaultFontPath("built-ins"), Success);
  const XID fontId = client->resourceBase + 0x700;
  ASSERT_EQ(OpenFont(client, fontId, FontServerOpenFlags, 5, "fixed"), Success);
  void* fontObject = LookupIDByType(fontId, RT_FONT);
  ASSERT_NE(fontObject, nullptr);
  using Holds = bool (*)(const GCRec&, void* object);
  struct Case {
    Mask bit;
    uint32_t number;  // the value, or the object's ID
    void* object;     // the pointer form of an object
    Holds holds;
  } cases[] = {
      {GCFunction, GXxor, nullptr, [](const GCRec& g, void*) { return g.alu == GXxor; }},
      {GCPlaneMask, 0x00ff00ff, nullptr, [](const GCRec& g, void*) { return g.planemask == 0x00ff00ffu; }},
      {GCForeground, 0x123456, nullptr, [](const GCRec& g, void*) { return g.fgPixel == 0x123456u; }},
      {GCBackground, 0x654321, nullptr, [](const GCRec& g, void*) { return g.bgPixel == 0x654321u; }},
      {GCLineWidth, 7, nullptr, [](const GCRec& g, void*) { return g.lineWidth == 7; }},
      {GCLineStyle, LineDoubleDash, nullptr, [](const GCRec& g, void*) { return g.lineStyle == LineDoubleDash; }},
      {GCCapStyle, CapProjecting, nullptr, [](const GCRec& g, void*) { return g.capStyle == CapProjecting; }},
      {GCJoinStyle, JoinBevel, nullptr, [](const GCRec& g, void*) { return g.joinStyle == JoinBevel; }},
      {GCFillStyle, FillOpaqueStippled, nullptr,
       [](const GCRec& g, void*) { return g.fillStyle == FillOpaqueStippled; }},
      {GCFillRule, WindingRule, nullptr, [](const GCRec& g, void*) { return g.fillRule == WindingRule; }},
      {GCTile, tile->drawable.id, tile,
       [](const GCRec& g, void* o) { return !g.tileIsPixel && g.tile.pixmap == o && g.tile.pixmap->refcnt == 2; }},
      {GCStipple, stipple->drawable.id, stipple,
       [](const GCRec& g, void* o) { return g.stipple == o && g.stipple->refcnt == 2; }},
      {GCTileStipXOrigin, static_cast<uint32_t>(-3), nullptr, [](const GCRec& g, void*) { return g.patOrg.x == -3; }},
      {GCTileStipYOrigin, 9, nullptr, [](const GCRec& g, void*) { return g.patOrg.y == 9; }},
      {GCFont, fontId, fontObject,
       [](const GCRec& g, void* o) { return static_cast<void*>(g.font) == o && fontlib::FontRefs(LibFont(g.font)) == 2; }},
      {GCSubwindowMode, IncludeInferiors, nullptr,
       [](const GCRec& g, void*) { return g.subWindowMode == IncludeInferiors; }},
      {GCGraphicsExposures, 0, nullptr, [](const GCRec& g, void*) { return !g.graphicsExposures; }},
      {GCClipXOrigin, static_cast<uint32_t>(-4), nullptr, [](const GCRec& g, void*) { return g.clipOrg.x == -4; }},
      {GCClipYOrigin, 6, nullptr, [](const GCRec& g, void*) { return g.clipOrg.y == 6; }},
      // The bitmap becomes a region; the GC keeps no reference to it.
      {GCClipMask, clip->drawable.id, clip,
       [](const GCRec& g, void* o) {
         auto* region = static_cast<RegionPtr>(g.clientClip);
         return g.clientClipType == CT_REGION && region->extents.x2 == 5 && region->extents.y2 == 3 &&
                static_cast<PixmapPtr>(o)->refcnt == 1;
       }},
      {GCDashOffset, 11, nullptr, [](const GCRec& g, void*) { return g.dashOffset == 11; }},
      {GCDashList, 9, nullptr,
       [](const GCRec& g, void*) {
         return g.dash != DefaultDash && g.numInDashList == 2 && g.dash[0] == 9 && g.dash[1] == 9;
       }},
      {GCArcMode, ArcChord, nullptr, [](const GCRec& g, void*) { return g.arcMode == ArcChord; }},
  };
  for (bool pointerForm : {false, true}) {
    Mask seen = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (pointerForm ? "pointer form, bit " : "ID form, bit ") << std::hex << c.bit);
      seen |= c.bit;
      XID id = NewGCId();
      ASSERT_EQ(CreateGCRequest(id, window.drawable.id, 0, {}), Success);
      GCPtr gc = GCOf(id);
      gc->stateChanges = 0;
      gc->serialNumber = 5;
      int result;
      if (pointerForm) {
        ChangeGCVal value;
        if (c.object)
          value.ptr = c.object;
        else
          value.val = c.number;
        result = ChangeGC(gc, c.bit, &value);
      } else {
        result = dixChangeGC(client, gc, c.bit, &c.number, nullptr);
      }
      EXPECT_EQ(result, Success);
      EXPECT_TRUE(c.holds(*gc, c.object));
      EXPECT_EQ(gc->stateChanges, c.bit);
      EXPECT_EQ(lastChangeMask, c.bit);
      EXPECT_NE(gc->serialNumber & GC_CHANGE_SERIAL_BIT, 0u);
      FreeResource(id, RT_NONE);
    }
    EXPECT_EQ(seen, GCAllBits);  // the table covers every component
  }
  // Freed GCs gave their references back.
  EXPECT_EQ(tile->refcnt, 1);
  EXPECT_EQ(stipple->refcnt, 1);
  EXPECT_EQ(fontlib::FontRefs(static_cast<fontlib::Font*>(fontObject)), 1);
  FreeResource(fontId, RT_NONE);
  FreeFonts();
}

TEST_F(GCs, ValuesAreTakenInBitOrderFromOneList) {
  AddTestScreen();
  // Function, line width, fill rule and arc mode: the list follows the bits,
  // not the order a caller might think of.
  GCPtr gc = NewGC(GCFunction | GCLineWidth | GCFillRule | GCArcMode, {GXinvert, 3, WindingRule, ArcChord});
  ASSERT_NE(gc, nullptr);
  EXPECT_EQ(gc->alu, GXinvert);
  EXPECT_EQ(gc->lineWidth, 3);
  EXPECT_EQ(gc->fillRule, static_cast<unsigned>(WindingRule));
  EXPECT_EQ(gc->arcMode, static_cast<unsigned>(ArcChord));
  // The low byte of the function and the low 16 bits of the width and
  // origins count; enumerations compare the whole word.
  uint32_t values[] = {0x103, 0x10005, 0xffff8000};
  EXPECT_EQ(dixChangeGC(client, gc, GCFunction | GCLineWidth | GCTileStipXOrigin, values, nullptr), Success);
  EXPECT_EQ(gc->alu, GXcopy);
  EXPECT_EQ(gc->lineWidth, 5);
  EXPECT_EQ(gc->patOrg.x, -32768);
}

TEST_F(GCs, AFailingComponentStopsTheChangeWithItsErrorValue) {
  ScreenPtr screen = AddTestScreen();
  PixmapPtr deep = NewPixmap(4, 4, 24, screen);
  PixmapPtr shallow = NewPixmap(4, 4, 8, screen);
  PixmapPtr bitmap1 = NewPixmap(4, 4, 1, screen);
  // A pixmap of the right depth on another screen.
  const int other = AddScreen(TestScreenInit, 0, nullptr);
  ASSERT_GE(other, 0);
  PixmapPtr elsewhere = NewPixmap(4, 4, 24, screenInfo.screens[other]);
  PixmapPtr elsewhere1 = NewPixmap(4, 4, 1, screenInfo.screens[other]);
  const XID missing = client->resourceBase + 0x999;
  struct Case {
    const char* what;
    Mask bit;
    uint32_t value;
    int error;
    XID errorValue;
  } cases[] = {
      {"function 16", GCFunction, 16, BadValue, 16},
      {"line style 3", GCLineStyle, 3, BadValue, 3},
      {"line style, whole word", GCLineStyle, 0x10000, BadValue, 0x10000},
      {"cap style 4", GCCapStyle, 4, BadValue, 4},
      {"join style 3", GCJoinStyle, 3, BadValue, 3},
      {"fill style 4", GCFillStyle, 4, BadValue, 4},
      {"fill rule 2", GCFillRule, 2, BadValue, 2},
      {"subwindow mode 2", GCSubwindowMode, 2, BadValue, 2},
      {"graphics exposures 2", GCGraphicsExposures, 2, BadValue, 2},
      {"arc mode 2", GCArcMode, 2, BadValue, 2},
      {"dash list 0", GCDashList, 0, BadValue, 0},
      {"dash list 256 (low byte 0)", GCDashList, 256, BadValue, 0},
      {"tile of another depth", GCTile, shallow->drawable.id, BadMatch, shallow->drawable.id},
      {"tile of another screen", GCTile, elsewhere->drawable.id, BadMatch, elsewhere->drawable.id},
      {"stipple of depth 24", GCStipple, deep->drawable.id, BadMatch, deep->drawable.id},
      {"stipple of another screen", GCStipple, elsewhere1->drawable.id, BadMatch, elsewhere1->drawable.id},
      {"clip mask of depth 24", GCClipMask, deep->drawable.id, BadMatch, deep->drawable.id},
      {"no such tile", GCTile, missing, BadPixmap, missing},
      {"a window as tile", GCTile, window.drawable.id, BadPixmap, window.drawable.id},
      {"no such stipple", GCStipple, missing, BadPixmap, missing},
      {"no such clip mask", GCClipMask, missing, BadPixmap, missing},
      {"no such font", GCFont, missing, BadFont, missing},
      {"a pixmap as font", GCFont, bitmap1->drawable.id, BadFont, bitmap1->drawable.id},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GCPtr gc = NewGC();
    clientErrorValue = 0x5a5a;
    gc->stateChanges = 0;
    EXPECT_EQ(dixChangeGC(client, gc, c.bit, &c.value, nullptr), c.error);
    EXPECT_EQ(clientErrorValue, c.errorValue);
    EXPECT_EQ(gc->stateChanges, c.bit);  // the failing bit is noted
    EXPECT_EQ(lastChangeMask, c.bit);    // and the GC's functions still hear of it
  }
  // The GC keeps its components and the pixmaps their counts.
  EXPECT_EQ(shallow->refcnt, 1);
  EXPECT_EQ(deep->refcnt, 1);
  EXPECT_EQ(elsewhere->refcnt, 1);

  // A bit past the last component reports the whole mask.
  GCPtr gc = NewGC();
  const uint32_t values[] = {1, 2};
  EXPECT_EQ(dixChangeGC(client, gc, GCForeground | (1u << 23), values, nullptr), BadValue);
  EXPECT_EQ(clientErrorValue, GCForeground | (1u << 23));
  EXPECT_EQ(gc->fgPixel, 1u);
}

TEST_F(GCs, EarlierComponentsStayChangedLaterOnesDoNot) {
  AddTestScreen();
  GCPtr gc = NewGC();
  gc->stateChanges = 0;
  const Mask mask = GCForeground | GCLineStyle | GCCapStyle | GCArcMode;
  const uint32_t values[] = {5, 3, CapRound, ArcChord};
  EXPECT_EQ(dixChangeGC(client, gc, mask, values, nullptr), BadValue);
  EXPECT_EQ(clientErrorValue, 3u);
  EXPECT_EQ(gc->fgPixel, 5u);
  EXPECT_EQ(gc->lineStyle, static_cast<unsigned>(LineSolid));
  EXPECT_EQ(gc->capStyle, static_cast<unsigned>(CapButt));
  EXPECT_EQ(gc->arcMode, static_cast<unsigned>(ArcPieSlice));
  EXPECT_EQ(gc->stateChanges, GCForeground | GCLineStyle);
  EXPECT_EQ(lastChangeMask, mask);
}

TEST_F(GCs, DashListFourIsTheSharedDefaultAgain) {
  AddTestScreen();
  GCPtr gc = NewGC(GCDashList, {9});
  ASSERT_NE(gc->dash, DefaultDash);
  uint32_t four = 4;
  EXPECT_EQ(dixChangeGC(client, gc, GCDashList, &four, nullptr), Success);
  EXPECT_EQ(gc->dash, DefaultDash);  // the owned list was freed (ASan)
  EXPECT_EQ(gc->numInDashList, 2u);
}

TEST_F(GCs, ATiledFillWithoutATileGetsOneFilledWithThePixel) {
  AddTestScreen();
  struct Case {
    const char* what;
    Mask mask;
    std::vector<uint32_t> values;
    Pixel pixel;
  } cases[] = {
      {"new GC with a foreground", GCForeground | GCFillStyle, {0x77, FillTiled}, 0x77},
      {"new GC without one", GCFillStyle, {FillTiled}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fills.clear();
    GCPtr gc = NewGC(c.mask, c.values);
    ASSERT_NE(gc, nullptr);
    ASSERT_FALSE(gc->tileIsPixel);
    PixmapPtr tile = gc->tile.pixmap;
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->drawable.depth, 24);
    EXPECT_EQ(tile->drawable.width, 4);  // the screen's best tile
    EXPECT_EQ(tile->drawable.height, 2);
    EXPECT_EQ(tile->refcnt, 1);  // the GC's alone
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].drawable, &tile->drawable);
    EXPECT_EQ(fills[0].foreground, c.pixel);
    EXPECT_EQ(fills[0].alu, GXcopy);
    EXPECT_EQ(fills[0].fillStyle, FillSolid);
    EXPECT_EQ(fills[0].rectangle.width, 4);
    EXPECT_EQ(fills[0].rectangle.height, 2);
  }
  // A foreground alone leaves the tile that pixel.
  GCPtr gc = NewGC(GCForeground, {0x42});
  EXPECT_TRUE(gc->tileIsPixel);
  EXPECT_EQ(gc->tile.pixel, 0x42u);
}

TEST_F(GCs, ACreateGCThatFailsOnAValueLeavesNothingAndReportsTheValue) {
  AddTestScreen();
  XID id = NewGCId();
  // The function fails before the foreground could make the tile.
  EXPECT_EQ(CreateGCRequest(id, window.drawable.id, GCFunction | GCForeground, {16, 5}), BadValue);
  EXPECT_EQ(client->errorValue, 16u);
  EXPECT_EQ(GCOf(id), nullptr);
  EXPECT_EQ(destroyGCCalls, 1);
}

TEST_F(GCs, TileAndStippleReferencesFollowTheGC) {
  ScreenPtr screen = AddTestScreen();
  PixmapPtr first = NewPixmap(4, 4, 24, screen), second = NewPixmap(4, 4, 24, screen);
  XID id = NewGCId();
  ASSERT_EQ(CreateGCRequest(id, window.drawable.id, GCTile, {first->drawable.id}), Success);
  EXPECT_EQ(first->refcnt, 2);
  // The pixmap's resource goes; the GC keeps the pixmap alive.
  FreeResource(first->drawable.id, RT_NONE);
  EXPECT_EQ(first->refcnt, 1);
  uint32_t value = second->drawable.id;
  ASSERT_EQ(dixChangeGC(client, GCOf(id), GCTile, &value, nullptr), Success);  // frees `first` (ASan)
  EXPECT_EQ(second->refcnt, 2);
  // Setting the same tile again keeps the count.
  ASSERT_EQ(dixChangeGC(client, GCOf(id), GCTile, &value, nullptr), Success);
  EXPECT_EQ(second->refcnt, 2);
  FreeResource(id, RT_NONE);
  EXPECT_EQ(second->refcnt, 1);
}

// ---- Copying ---------------------------------------------------------------------

TEST_F(GCs, CopyGCCopiesEveryComponentWithItsOwnReferences) {
  ScreenPtr screen = AddTestScreen();
  PixmapPtr tile = NewPixmap(4, 4, 24, screen);
  GCPtr source = NewGC(GCFunction | GCForeground | GCLineStyle | GCTile | GCTileStipXOrigin | GCArcMode,
                       {GXor, 9, LineOnOffDash, tile->drawable.id, static_cast<uint32_t>(-2), ArcChord});
  const uint8_t dashes[] = {1, 2, 3};
  ASSERT_EQ(SetDashes(source, 4, 3, dashes), Success);
  const xRectangle clip[] = {{0, 0, 10, 10}};
  ASSERT_EQ(SetClipRects(source, 1, 2, 1, clip, Unsorted), Success);
  GCPtr destination = NewGC();
  destination->stateChanges = 0;
  ASSERT_EQ(CopyGC(source, destination, GCAllBits), Success);
  EXPECT_EQ(destination->alu, GXor);
  EXPECT_EQ(destination->fgPixel, 9u);
  EXPECT_EQ(destination->lineStyle, static_cast<unsigned>(LineOnOffDash));
  EXPECT_EQ(destination->patOrg.x, -2);
  EXPECT_EQ(destination->arcMode, static_cast<unsigned>(ArcChord));
  EXPECT_EQ(destination->dashOffset, 4);
  EXPECT_EQ(destination->clipOrg.x, 1);
  EXPECT_EQ(destination->clipOrg.y, 2);
  // Shared pixmaps gain a reference; lists and regions are copied.
  EXPECT_EQ(destination->tile.pixmap, tile);
  EXPECT_EQ(tile->refcnt, 3);
  ASSERT_EQ(destination->numInDashList, 6u);
  EXPECT_NE(destination->dash, source->dash);
  EXPECT_EQ(std::memcmp(destination->dash, source->dash, 6), 0);
  ASSERT_EQ(destination->clientClipType, static_cast<unsigned>(CT_REGION));
  EXPECT_NE(destination->clientClip, source->clientClip);
  EXPECT_TRUE(miRegionEqual(static_cast<RegionPtr>(destination->clientClip),
                            static_cast<RegionPtr>(source->clientClip)));
  EXPECT_EQ(destination->stateChanges, GCAllBits);
  EXPECT_EQ(lastCopySource, source);
  // The default dash list is shared, not copied.
  GCPtr plain = NewGC();
  ASSERT_EQ(CopyGC(plain, destination, GCDashList), Success);
  EXPECT_EQ(destination->dash, DefaultDash);
  // A GC copied onto itself is left alone.
  lastCopySource = nullptr;
  EXPECT_EQ(CopyGC(source, source, GCAllBits), Success);
  EXPECT_EQ(lastCopySource, nullptr);
}

TEST_F(GCs, CopyGCGoesOnAfterAnError) {
  AddTestScreen();
  GCPtr source = NewGC(GCDashList | GCArcMode, {7, ArcChord});
  GCPtr destination = NewGC();
  // The dash list cannot be copied without memory; the arc mode after it
  // still is, and the old list stays.
  SetAllocFailHookForTesting([](long) { return true; });
  const int result = CopyGC(source, destination, GCDashList | GCArcMode);
  SetAllocFailHookForTesting(nullptr);
  EXPECT_EQ(result, BadAlloc);
  EXPECT_EQ(destination->dash, DefaultDash);
  EXPECT_EQ(destination->arcMode, static_cast<unsigned>(ArcChord));
  // An unknown bit reports the mask; the known ones are copied.
  EXPECT_EQ(CopyGC(source, destination, GCDashList | (1u << 23)), BadValue);
  EXPECT_EQ(clientErrorValue, GCDashList | (1u << 23));
  EXPECT_EQ(destination->dash[0], 7);
}

// ---- Dashes --------------------------------------------------------------------------

TEST_F(GCs, SetDashesStoresAnOddListTwice) {
  AddTestScreen();
  struct Case {
    const char* what;
    std::vector<uint8_t> dashes;
    unsigned offset;
    int error;
    std::vector<uint8_t> stored;
    Mask changed;
  } cases[] = {
      {"odd", {1, 2, 3}, 0, Success, {1, 2, 3, 1, 2, 3}, GCDashList},
      {"even, new offset", {5, 6}, 3, Success, {5, 6}, GCDashList | GCDashOffset},
      {"one", {8}, 0, Success, {8, 8}, GCDashList},
      {"a zero dash", {1, 0, 2}, 0, BadValue, {4, 4}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GCPtr gc = NewGC();
    gc->stateChanges = 0;
    lastChangeMask = 0;
    clientErrorValue = 0x5a5a;
    EXPECT_EQ(SetDashes(gc, c.offset, static_cast<unsigned>(c.dashes.size()), c.dashes.data()), c.error);
    if (c.error != Success) {
      EXPECT_EQ(clientErrorValue, 0u);
    }
    ASSERT_EQ(gc->numInDashList, c.stored.size());
    EXPECT_EQ(std::vector<uint8_t>(gc->dash, gc->dash + gc->numInDashList), c.stored);
    EXPECT_EQ(gc->dashOffset, c.error == Success ? c.offset : 0);
    EXPECT_EQ(gc->stateChanges, c.changed);
    EXPECT_EQ(lastChangeMask, c.changed);
  }
}

// The longest odd list a request can carry doubles past 16 bits.
TEST_F(GCs, TheLongestOddDashListKeepsEveryDash) {
  AddTestScreen();
  GCPtr gc = NewGC();
  std::vector<uint8_t> dashes(65535);
  for (size_t i = 0; i < dashes.size(); i++) dashes[i] = static_cast<uint8_t>(1 + i % 200);
  ASSERT_EQ(SetDashes(gc, 0, 65535, dashes.data()), Success);
  ASSERT_EQ(gc->numInDashList, 131070u);
  EXPECT_EQ(gc->dash[65534], dashes[65534]);
  EXPECT_EQ(gc->dash[131069], dashes[65534]);
  // Copies keep the whole list too.
  GCPtr copy = NewGC();
  ASSERT_EQ(CopyGC(gc, copy, GCDashList), Success);
  EXPECT_EQ(copy->numInDashList, 131070u);
  EXPECT_EQ(copy->dash[131069], dashes[65534]);
}

// ---- Clip rectangles -----------------------------------------------------------------

TEST(VerifyRectOrder, EachOrderingAcceptsOnlyWhatItClaims) {
  using R = std::vector<xRectangle>;
  struct Case {
    const char* what;
    R rectangles;
    int ordering;
    int kind;
  } cases[] = {
      {"unsorted anything", {{5, 5, 1, 1}, {0, 0, 1, 1}}, Unsorted, CT_UNSORTED},
      {"y-sorted", {{5, 0, 1, 1}, {0, 0, 1, 1}, {0, 3, 1, 1}}, YSorted, CT_YSORTED},
      {"y-sorted, y goes back", {{0, 3, 1, 1}, {0, 2, 1, 1}}, YSorted, -1},
      {"yx-sorted", {{0, 0, 1, 1}, {5, 0, 1, 1}, {0, 3, 1, 1}}, YXSorted, CT_YXSORTED},
      {"yx-sorted, x goes back in a row", {{5, 0, 1, 1}, {0, 0, 1, 1}}, YXSorted, -1},
      {"yx-sorted, y goes back", {{0, 3, 1, 1}, {9, 2, 1, 1}}, YXSorted, -1},
      {"yx-banded", {{0, 0, 2, 2}, {4, 0, 3, 2}, {0, 2, 1, 5}}, YXBanded, CT_YXBANDED},
      {"yx-banded, touching in a band", {{0, 0, 2, 2}, {2, 0, 3, 2}}, YXBanded, CT_YXBANDED},
      {"yx-banded, unequal heights in a band", {{0, 0, 2, 2}, {4, 0, 3, 3}}, YXBanded, -1},
      {"yx-banded, overlap in a band", {{0, 0, 3, 2}, {2, 0, 3, 2}}, YXBanded, -1},
      {"yx-banded, next band starts inside the last", {{0, 0, 2, 4}, {0, 3, 2, 4}}, YXBanded, -1},
      {"yx-banded, next band above", {{0, 5, 2, 4}, {0, 0, 2, 4}}, YXBanded, -1},
      {"no rectangles", {}, YXBanded, CT_YXBANDED},
      {"ordering 4", {}, 4, -1},
      {"ordering -1", {}, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(VerifyRectOrder(static_cast<int>(c.rectangles.size()), c.rectangles.data(), c.ordering), c.kind);
  }
}

TEST_F(GCs, SetClipRectsGivesTheGCARegionAtTheOrigin) {
  AddTestScreen();
  GCPtr gc = NewGC();
  gc->stateChanges = 0;
  const xRectangle misordered[] = {{0, 0, 2, 2}, {4, 0, 3, 3}};
  EXPECT_EQ(SetClipRects(gc, 1, 1, 2, misordered, YXBanded), BadMatch);
  EXPECT_EQ(gc->clientClipType, static_cast<unsigned>(CT_NONE));
  EXPECT_EQ(gc->stateChanges, 0u);

  const xRectangle banded[] = {{0, 0, 2, 2}, {4, 0, 3, 2}, {1, 5, 1, 1}};
  ASSERT_EQ(SetClipRects(gc, 7, -3, 3, banded, YXBanded), Success);
  EXPECT_EQ(gc->clipOrg.x, 7);
  EXPECT_EQ(gc->clipOrg.y, -3);
  ASSERT_EQ(gc->clientClipType, static_cast<unsigned>(CT_REGION));
  auto* region = static_cast<RegionPtr>(gc->clientClip);
  EXPECT_EQ(miRegionNumRects(region), 3);
  EXPECT_EQ(region->extents.x2, 7);
  EXPECT_EQ(region->extents.y2, 6);
  EXPECT_EQ(gc->stateChanges, GCClipXOrigin | GCClipYOrigin | GCClipMask);
  EXPECT_EQ(lastChangeMask, GCClipXOrigin | GCClipYOrigin | GCClipMask);
  EXPECT_NE(gc->serialNumber & GC_CHANGE_SERIAL_BIT, 0u);

  // No rectangles: a clip that lets nothing through.
  ASSERT_EQ(SetClipRects(gc, 0, 0, 0, nullptr, Unsorted), Success);
  ASSERT_EQ(gc->clientClipType, static_cast<unsigned>(CT_REGION));
  EXPECT_FALSE(miRegionNotEmpty(static_cast<RegionPtr>(gc->clientClip)));
  // Clip mask None drops it.
  uint32_t none = None;
  ASSERT_EQ(dixChangeGC(client, gc, GCClipMask, &none, nullptr), Success);
  EXPECT_EQ(gc->clientClipType, static_cast<unsigned>(CT_NONE));
  EXPECT_EQ(gc->clientClip, nullptr);
}

// ---- Validation ------------------------------------------------------------------------

TEST_F(GCs, ValidateGCPassesTheChangesAndTakesTheDrawablesSerial) {
  AddTestScreen();
  GCPtr gc = NewGC(GCForeground, {3});
  window.drawable.serialNumber = 1234;
  ValidateGC(&window.drawable, gc);
  EXPECT_EQ(validateCalls, 1);
  EXPECT_EQ(lastValidateChanges, GCAllBits);
  EXPECT_EQ(gc->stateChanges, 0u);
  EXPECT_EQ(gc->serialNumber, 1234u);
  uint32_t value = 4;
  dixChangeGC(client, gc, GCBackground, &value, nullptr);
  ValidateGC(&window.drawable, gc);
  EXPECT_EQ(lastValidateChanges, GCBackground);
}

TEST_F(GCs, SetGCMaskReplacesTheSelectedBits) {
  AddTestScreen();
  GCPtr gc = NewGC();
  gc->stateChanges = GCForeground | GCBackground;
  gc->serialNumber = 7;
  SetGCMask(gc, GCBackground | GCLineWidth, GCLineWidth);
  EXPECT_EQ(gc->stateChanges, GCForeground | GCLineWidth);
  EXPECT_NE(gc->serialNumber & GC_CHANGE_SERIAL_BIT, 0u);
  gc->serialNumber = 7;
  SetGCMask(gc, GCForeground, 0);
  EXPECT_EQ(gc->stateChanges, GCLineWidth);
  EXPECT_EQ(gc->serialNumber, 7u);
}

// ---- Scratch GCs and the default stipple ---------------------------------------------

TEST_F(GCs, ScratchGCsAreLentPerDepthAndMadeWhenAllAreBusy) {
  ScreenPtr screen = AddTestScreen();
  ASSERT_TRUE(CreateGCperDepth(screen->myNum));
  // Depth 1, then the allowed depths 24 and 8.
  EXPECT_EQ(screen->GCperDepth[0]->depth, 1);
  EXPECT_EQ(screen->GCperDepth[1]->depth, 24);
  EXPECT_EQ(screen->GCperDepth[2]->depth, 8);
  EXPECT_EQ(screen->rgf, 0u);

  GCPtr lent = GetScratchGC(8, screen);
  EXPECT_EQ(lent, screen->GCperDepth[2]);
  EXPECT_EQ(screen->rgf, 1u << 3);
  // Unlike a new GC: arcs by chord, no graphics exposures.
  EXPECT_EQ(lent->arcMode, static_cast<unsigned>(ArcChord));
  EXPECT_FALSE(lent->graphicsExposures);
  EXPECT_EQ(lent->stateChanges, GCAllBits);

  // The slot is busy: a GC of no slot, freed on return.
  GCPtr extra = GetScratchGC(8, screen);
  ASSERT_NE(extra, nullptr);
  EXPECT_NE(extra, lent);
  EXPECT_EQ(extra->depth, 8);
  EXPECT_FALSE(extra->graphicsExposures);
  FreeScratchGC(extra);  // freed (ASan would see a leak otherwise)
  EXPECT_EQ(screen->rgf, 1u << 3);

  // A depth without a slot gets a GC of its own too.
  GCPtr odd = GetScratchGC(4, screen);
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(odd->depth, 4);
  FreeScratchGC(odd);

  // A borrower's changes are undone for the next one, clip included;
  // dashes stay as left.
  const uint32_t values[] = {GXxor, 0xff, 3, FillStippled, IncludeInferiors, 1, 7};
  dixChangeGC(nullptr, lent,
              GCFunction | GCForeground | GCLineWidth | GCFillStyle | GCSubwindowMode | GCGraphicsExposures |
                  GCDashList,
              values, nullptr);
  const xRectangle clip[] = {{0, 0, 1, 1}};
  SetClipRects(lent, 2, 2, 1, clip, Unsorted);
  FreeScratchGC(lent);
  EXPECT_EQ(screen->rgf, 0u);
  GCPtr again = GetScratchGC(8, screen);
  ASSERT_EQ(again, lent);
  EXPECT_EQ(again->alu, GXcopy);
  EXPECT_EQ(again->fgPixel, 0u);
  EXPECT_EQ(again->lineWidth, 0);
  EXPECT_EQ(again->fillStyle, static_cast<unsigned>(FillSolid));
  EXPECT_EQ(again->subWindowMode, static_cast<unsigned>(ClipByChildren));
  EXPECT_FALSE(again->graphicsExposures);
  EXPECT_EQ(again->clipOrg.x, 0);
  EXPECT_EQ(again->clientClipType, static_cast<unsigned>(CT_NONE));
  EXPECT_EQ(again->dash[0], 7);
  FreeScratchGC(again);

  FreeGCperDepth(screen->myNum);
  EXPECT_EQ(screen->GCperDepth[0], nullptr);
  EXPECT_EQ(screen->rgf, ~0u);
}

TEST_F(GCs, TheDefaultStippleIsAllOnesOfTheBestStippleSize) {
  ScreenPtr screen = AddTestScreen();
  ASSERT_TRUE(CreateGCperDepth(screen->myNum));
  ASSERT_TRUE(CreateDefaultStipple(screen->myNum));
  PixmapPtr stipple = screen->PixmapPerDepth[0];
  ASSERT_NE(stipple, nullptr);
  EXPECT_EQ(stipple->drawable.depth, 1);
  EXPECT_EQ(stipple->drawable.width, 32);
  EXPECT_EQ(stipple->drawable.height, 8);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].drawable, &stipple->drawable);
  EXPECT_EQ(fills[0].foreground, 1u);
  EXPECT_EQ(fills[0].alu, GXcopy);
  EXPECT_EQ(fills[0].rectangle.width, 32);
  EXPECT_EQ(fills[0].rectangle.height, 8);
  EXPECT_EQ(screen->rgf, 0u);  // the scratch GC went back
  FreeDefaultStipple(screen->myNum);
  EXPECT_EQ(screen->PixmapPerDepth[0], nullptr);
}

// ---- The machine-independent clip functions --------------------------------------
TEST_F(GCs, ClipKindsAndWhatTheGCReleasesWhenItGoes) {
  ScreenPtr screen = AddTestScreen();
  GCPtr gc = NewGC();
  // A bitmap handed to ChangeClip becomes a region and is released.
  PixmapPtr bitmap = screen->CreatePixmap(screen, 6, 2, 1);
  bitmap->refcnt++;  // the test's own reference
  gc->funcs->ChangeClip(gc, CT_PIXMAP, bitmap, 0);
  EXPECT_EQ(bitmap->refcnt, 1);
  ASSERT_EQ(gc->clientClipType, static_cast<unsigned>(CT_REGION));
  EXPECT_EQ(static_cast<RegionPtr>(gc->clientClip)->extents.x2, 6);
  EXPECT_NE(gc->stateChanges & GCClipMask, 0u);
  // None drops it.
  gc->funcs->ChangeClip(gc, CT_NONE, nullptr, 0);
  EXPECT_EQ(gc->clientClipType, static_cast<unsigned>(CT_NONE));
  // A copy of a GC without a clip has none either.
  GCPtr other = NewGC();
  const xRectangle r[] = {{0, 0, 1, 1}};
  SetClipRects(other, 0, 0, 1, r, Unsorted);
  miCopyClip(other, gc);
  EXPECT_EQ(other->clientClipType, static_cast<unsigned>(CT_NONE));
  // The rotated pixmap and an owned composite clip go with the GC.
  gc->rotatedPixmap = bitmap;
  gc->compositeClip = miRegionCreate(nullptr, 1);
  gc->freeCompClip = true;
  bitmap->refcnt++;
  CloseClient();
  EXPECT_EQ(bitmap->refcnt, 1);
  screen->DestroyPixmap(bitmap);
}

TEST_F(GCs, ThePixmapCompositeClipIsTheBoundsCutByTheClientClipAtItsOrigin) {
  ScreenPtr screen = AddTestScreen();
  PixmapPtr pixmap = NewPixmap(20, 20, 24, screen);
  GCPtr gc = NewGC(0, {}, &pixmap->drawable);
  const xRectangle clip[] = {{0, 0, 10, 10}, {18, 0, 10, 10}};
  ASSERT_EQ(SetClipRects(gc, 5, 5, 2, clip, YXBanded), Success);
  miComputeCompositeClip(gc, &pixmap->drawable);
  ASSERT_TRUE(gc->freeCompClip);
  // (5,5)-(15,15), and (23,5)... which lies outside the pixmap.
  EXPECT_EQ(miRegionNumRects(gc->compositeClip), 1);
  const Box& box = gc->compositeClip->extents;
  EXPECT_EQ(box.x1, 5);
  EXPECT_EQ(box.y1, 5);
  EXPECT_EQ(box.x2, 15);
  EXPECT_EQ(box.y2, 15);
  // The client clip itself is where it was.
  EXPECT_EQ(static_cast<RegionPtr>(gc->clientClip)->extents.x1, 0);
}

TEST_F(GCs, TheWindowCompositeClipBorrowsTheClipListUntilItMustCut) {
  AddTestScreen();
  Box visible{10, 10, 50, 50}, inside{10, 10, 60, 60};
  miRegionInit(&window.clipList, &visible, 1);
  miRegionInit(&window.winSize, &inside, 1);
  miRegionInit(&window.borderClip, &inside, 1);
  window.drawable.x = window.drawable.y = 10;
  GCPtr gc = NewGC();
  miComputeCompositeClip(gc, &window.drawable);
  EXPECT_EQ(gc->compositeClip, &window.clipList);
  EXPECT_FALSE(gc->freeCompClip);

  // Including inferiors: the area under the children too, a region of its own.
  uint32_t include = IncludeInferiors;
  dixChangeGC(client, gc, GCSubwindowMode, &include, nullptr);
  miComputeCompositeClip(gc, &window.drawable);
  ASSERT_TRUE(gc->freeCompClip);
  EXPECT_EQ(gc->compositeClip->extents.x2, 60);

  // A client clip in window coordinates is moved to the window.
  const xRectangle clip[] = {{0, 0, 5, 5}};
  SetClipRects(gc, 2, 2, 1, clip, Unsorted);
  miComputeCompositeClip(gc, &window.drawable);
  ASSERT_TRUE(gc->freeCompClip);
  const Box& box = gc->compositeClip->extents;
  EXPECT_EQ(box.x1, 12);
  EXPECT_EQ(box.y1, 12);
  EXPECT_EQ(box.x2, 17);
  EXPECT_EQ(box.y2, 17);
  CloseClient();  // before the window's regions go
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
