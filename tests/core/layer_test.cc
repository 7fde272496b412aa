// Layers stacked over a screen's procedures and a GC's tables: calls run
// from the top layer to the bottom one, layers leave in any order (also
// from inside a call), and when all have left the slots hold exactly what
// they held before.
#include <gtest/gtest.h>

#include <vector>

#include "dix/privates.h"
#include "dix/screen.h"
#include "dix/wrap.h"
#include "os/os.h"
#include "windows/gc/gc.h"
#include "windows/tree/window.h"

namespace {

constexpr int kLower = 0, kUpper = 1, kLate = 2, kBase = 9, kBaseAfterValidation = 10;
std::vector<int> calls;

// ---- The bottom: what the back end and the drawing layer install ----------

bool BaseCreateWindow(WindowPtr) {
  calls.push_back(kBase);
  return true;
}
bool BaseCloseScreen(int, ScreenPtr) {
  calls.push_back(kBase);
  return true;
}
void BaseFill(DrawablePtr, GCPtr, int, xRectangle*) { calls.push_back(kBase); }
void BaseFillAfterValidation(DrawablePtr, GCPtr, int, xRectangle*) { calls.push_back(kBaseAfterValidation); }
GCOps baseOps = [] {
  GCOps ops{};
  ops.PolyFillRect = BaseFill;
  return ops;
}();
GCOps validatedOps = [] {
  GCOps ops{};
  ops.PolyFillRect = BaseFillAfterValidation;
  return ops;
}();
// Like a drawing layer's validation, it picks the operations for the GC.
void BaseValidateGC(GCPtr gc, unsigned long, DrawablePtr) {
  calls.push_back(kBase);
  gc->ops = &validatedOps;
}
GCFuncs baseFuncs = {BaseValidateGC, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
bool BaseCreateGC(GCPtr gc) {
  gc->funcs = &baseFuncs;
  gc->ops = &baseOps;
  return true;
}

// ---- A layer: its records hold what lies below it -------------------------

struct LayerScreen {
  Wrap<CloseScreenProcPtr> CloseScreen;
  Wrap<CreateWindowProcPtr> CreateWindow;
  Wrap<CreateGCProcPtr> CreateGC;
};
struct LayerGC {
  Wrap<GCFuncs*> funcs;
  Wrap<GCOps*> ops;
};

constexpr int kLayers = 3;
PrivateKey<LayerScreen> screenKey[kLayers];
PrivateKey<LayerGC> gcKey[kLayers];
LayerScreen screenRecords[kLayers];
bool leavesAtClose[kLayers];
// Set to make the lower layer's CreateWindow let the late layer wrap while
// it calls below.
ScreenPtr wrapLateDuringCall;

template <int L>
void LeaveScreen(ScreenPtr screen) {
  LayerScreen* rec = screenKey[L].Get(screen);
  UnwrapSlot(screen->wraps, rec->CloseScreen);
  UnwrapSlot(screen->wraps, rec->CreateWindow);
  UnwrapSlot(screen->wraps, rec->CreateGC);
}

template <int L>
void LeaveGC(GCPtr gc) {
  LayerGC* rec = gcKey[L].Get(gc);
  UnwrapSlot(gc->wraps, rec->ops);
  UnwrapSlot(gc->wraps, rec->funcs);
}

template <int L>
void WrapLateLayer(ScreenPtr screen);

template <int L>
bool LayerCreateWindow(WindowPtr window) {
  calls.push_back(L);
  ScreenPtr screen = window->drawable.pScreen;
  Unwrapped below(screenKey[L].Get(screen)->CreateWindow);
  if (L == kLower && wrapLateDuringCall == screen) {
    wrapLateDuringCall = nullptr;
    WrapLateLayer<kLate>(screen);
  }
  return screen->CreateWindow(window);
}

template <int L>
bool LayerCloseScreen(int index, ScreenPtr screen) {
  calls.push_back(L);
  if (leavesAtClose[L]) {
    LeaveScreen<L>(screen);
    return screen->CloseScreen(index, screen);
  }
  Unwrapped below(screenKey[L].Get(screen)->CloseScreen);
  return screen->CloseScreen(index, screen);
}

template <int L>
void LayerFill(DrawablePtr drawable, GCPtr gc, int count, xRectangle* rectangles) {
  calls.push_back(L);
  LayerGC* rec = gcKey[L].Get(gc);
  Unwrapped funcs(rec->funcs);
  Unwrapped ops(rec->ops);
  gc->ops->PolyFillRect(drawable, gc, count, rectangles);
}

template <int L>
void LayerValidateGC(GCPtr gc, unsigned long changes, DrawablePtr drawable) {
  calls.push_back(L);
  LayerGC* rec = gcKey[L].Get(gc);
  Unwrapped funcs(rec->funcs);
  Unwrapped ops(rec->ops);
  gc->funcs->ValidateGC(gc, changes, drawable);
}

template <int L>
GCOps layerOps = [] {
  GCOps ops{};
  ops.PolyFillRect = LayerFill<L>;
  return ops;
}();
template <int L>
GCFuncs layerFuncs = {LayerValidateGC<L>, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// The layer covers every GC made on the screen, funcs and ops alike.
template <int L>
bool LayerCreateGC(GCPtr gc) {
  ScreenPtr screen = gc->pScreen;
  bool ok;
  {
    Unwrapped below(screenKey[L].Get(screen)->CreateGC);
    ok = screen->CreateGC(gc);
  }
  if (!ok) return false;
  LayerGC* rec = gcKey[L].Get(gc);
  WrapSlot(gc->wraps, gc->funcs, rec->funcs, &layerFuncs<L>);
  WrapSlot(gc->wraps, gc->ops, rec->ops, &layerOps<L>);
  return true;
}

// What a layer does when it is set up on a screen.
template <int L>
void SetUpLayer(ScreenPtr screen) {
  screenKey[L].Set(screen, &screenRecords[L]);
  ASSERT_TRUE(AllocateGCPrivate(screen, gcKey[L].index, sizeof(LayerGC)));
  LayerScreen* rec = screenKey[L].Get(screen);
  WrapSlot(screen->wraps, screen->CloseScreen, rec->CloseScreen, LayerCloseScreen<L>);
  WrapSlot(screen->wraps, screen->CreateWindow, rec->CreateWindow, LayerCreateWindow<L>);
  WrapSlot(screen->wraps, screen->CreateGC, rec->CreateGC, LayerCreateGC<L>);
}

template <int L>
void WrapLateLayer(ScreenPtr screen) {
  screenKey[L].Set(screen, &screenRecords[L]);
  LayerScreen* rec = screenKey[L].Get(screen);
  WrapSlot(screen->wraps, screen->CreateWindow, rec->CreateWindow, LayerCreateWindow<L>);
}

bool TestScreenInit(int, ScreenPtr screen, int, char**) {
  screen->CloseScreen = BaseCloseScreen;
  screen->CreateWindow = BaseCreateWindow;
  screen->CreateGC = BaseCreateGC;
  return true;
}

class Layers : public testing::Test {
 protected:
  void SetUp() override {
    ResetScreenPrivates();
    ResetGCPrivates();
    calls.clear();
    wrapLateDuringCall = nullptr;
    for (int l = 0; l < kLayers; l++) {
      screenKey[l].index = AllocateScreenPrivateIndex();
      gcKey[l].index = AllocateGCPrivateIndex();
      screenRecords[l] = LayerScreen{};
      leavesAtClose[l] = false;
    }
    WindowTable = static_cast<WindowPtr*>(Xcalloc(MAXSCREENS * sizeof(WindowPtr)));
    screenInfo.numScreens = 0;
    screenInfo.numPixmapFormats = 0;
    ASSERT_EQ(AddScreen(TestScreenInit, 0, nullptr), 0);
    screen = screenInfo.screens[0];
    SetUpLayer<kLower>(screen);
    SetUpLayer<kUpper>(screen);
    window.drawable.pScreen = screen;
    window.drawable.depth = 24;
    window.drawable.type = DRAWABLE_WINDOW;
    int status;
    gc = CreateGC(&window.drawable, 0, nullptr, &status, nullptr);
    ASSERT_NE(gc, nullptr);
  }
  void TearDown() override {
    if (gc) FreeGCRecord(gc);
    FreeScreen(screen);
    screenInfo.screens[0] = nullptr;
    screenInfo.numScreens = 0;
    Xfree(WindowTable);
    WindowTable = nullptr;
    ResetScreenPrivates();
    ResetGCPrivates();
  }

  std::vector<int> CreateWindowCalls() {
    calls.clear();
    EXPECT_TRUE(screen->CreateWindow(&window));
    return calls;
  }
  std::vector<int> CloseScreenCalls() {
    calls.clear();
    EXPECT_TRUE(screen->CloseScreen(0, screen));
    return calls;
  }
  std::vector<int> FillCalls() {
    calls.clear();
    xRectangle r{0, 0, 1, 1};
    gc->ops->PolyFillRect(&window.drawable, gc, 1, &r);
    return calls;
  }
  void Leave(int layer) {
    if (layer == kLower) {
      LeaveScreen<kLower>(screen);
      LeaveGC<kLower>(gc);
    } else {
      LeaveScreen<kUpper>(screen);
      LeaveGC<kUpper>(gc);
    }
  }

  ScreenPtr screen = nullptr;
  WindowRecord window{};
  GCPtr gc = nullptr;
};

using Calls = std::vector<int>;

TEST_F(Layers, CallsRunFromTheTopLayerToTheBottom) {
  EXPECT_EQ(CreateWindowCalls(), (Calls{kUpper, kLower, kBase}));
  EXPECT_EQ(CloseScreenCalls(), (Calls{kUpper, kLower, kBase}));
  EXPECT_EQ(FillCalls(), (Calls{kUpper, kLower, kBase}));
  // The bottom's validation picks other operations; both layers stay over
  // them.
  calls.clear();
  gc->funcs->ValidateGC(gc, GCAllBits, &window.drawable);
  EXPECT_EQ(calls, (Calls{kUpper, kLower, kBase}));
  EXPECT_EQ(FillCalls(), (Calls{kUpper, kLower, kBaseAfterValidation}));
  EXPECT_EQ(gc->ops, &layerOps<kUpper>);
  EXPECT_EQ(gc->funcs, &layerFuncs<kUpper>);
}

TEST_F(Layers, LayersLeaveInEitherOrder) {
  struct Case {
    const char* what;
    int first, second;
  } cases[] = {{"top first", kUpper, kLower}, {"bottom first", kLower, kUpper}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.first == kLower) {  // the previous case left the screen bare
      SetUpLayer<kLower>(screen);
      SetUpLayer<kUpper>(screen);
      FreeGCRecord(gc);
      int status;
      gc = CreateGC(&window.drawable, 0, nullptr, &status, nullptr);
      ASSERT_NE(gc, nullptr);
    }
    Leave(c.first);
    EXPECT_EQ(CreateWindowCalls(), (Calls{c.second, kBase}));
    EXPECT_EQ(CloseScreenCalls(), (Calls{c.second, kBase}));
    EXPECT_EQ(FillCalls(), (Calls{c.second, kBase}));
    Leave(c.second);
    EXPECT_EQ(CreateWindowCalls(), (Calls{kBase}));
    EXPECT_EQ(FillCalls(), (Calls{kBase}));
    // Exactly what was there before any layer came.
    EXPECT_EQ(screen->CreateWindow, BaseCreateWindow);
    EXPECT_EQ(screen->CloseScreen, BaseCloseScreen);
    EXPECT_EQ(screen->CreateGC, BaseCreateGC);
    EXPECT_EQ(gc->ops, &baseOps);
    EXPECT_EQ(gc->funcs, &baseFuncs);
    EXPECT_EQ(screen->wraps.head, nullptr);
    EXPECT_EQ(gc->wraps.head, nullptr);
  }
}

TEST_F(Layers, LayersLeavingFromInsideTheirCloseScreen) {
  struct Case {
    const char* what;
    bool lowerLeaves, upperLeaves;
    Calls createWindowAfter;
  } cases[] = {
      {"the covered layer leaves", true, false, {kUpper, kBase}},
      {"both leave", true, true, {kBase}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LeaveScreen<kUpper>(screen);
    LeaveScreen<kLower>(screen);
    SetUpLayer<kLower>(screen);
    SetUpLayer<kUpper>(screen);
    leavesAtClose[kLower] = c.lowerLeaves;
    leavesAtClose[kUpper] = c.upperLeaves;
    EXPECT_EQ(CloseScreenCalls(), (Calls{kUpper, kLower, kBase}));
    EXPECT_EQ(CreateWindowCalls(), c.createWindowAfter);
    if (!c.upperLeaves) {
      EXPECT_EQ(CloseScreenCalls(), (Calls{kUpper, kBase}));
      LeaveScreen<kUpper>(screen);
    }
    EXPECT_EQ(screen->CloseScreen, BaseCloseScreen);
    EXPECT_EQ(screen->CreateWindow, BaseCreateWindow);
    EXPECT_EQ(screen->wraps.head, nullptr);
  }
}

TEST_F(Layers, ALayerWrappingDuringACallLandsBelowTheCaller) {
  wrapLateDuringCall = screen;  // the lower layer lets it wrap while it calls below
  EXPECT_EQ(CreateWindowCalls(), (Calls{kUpper, kLower, kLate, kBase}));
  EXPECT_EQ(CreateWindowCalls(), (Calls{kUpper, kLower, kLate, kBase}));
  // And it can leave from there.
  UnwrapSlot(screen->wraps, screenKey[kLate].Get(screen)->CreateWindow);
  EXPECT_EQ(CreateWindowCalls(), (Calls{kUpper, kLower, kBase}));
}

}  // namespace
