// STUB (being replaced): the rootless layer's shared state and drawing bracket.
#include "rootless/rootlessCommon.h"

unsigned rootless_CopyBytes_threshold = 0;
unsigned rootless_FillBytes_threshold = 0;
unsigned rootless_CompositePixels_threshold = 0;
unsigned rootless_CopyWindow_threshold = 0;
int rootlessGlobalOffsetX = 0;
int rootlessGlobalOffsetY = 0;

PrivateKey<RootlessScreenRec> rootlessScreenKey;
PrivateKey<RootlessGCRec> rootlessGCKey;
PrivateKey<RootlessFrame> rootlessWindowKey;
PrivateKey<PixmapRec> rootlessWindowOldPixmapKey;

WindowPtr TopLevelParent(WindowPtr window) {
  if (!window || !window->parent) return window;
  while (window->parent && window->parent->parent) window = window->parent;
  return window->parent ? window : nullptr;
}
bool IsFramedWindow(WindowPtr) { return false; }
RootlessFrameID RootlessFrameForWindow(WindowPtr, bool) { return 0; }
void RootlessStartDrawing(WindowPtr) {}
void RootlessStopDrawing(WindowPtr, bool) {}
void RootlessDamageRegion(WindowPtr, RegionPtr) {}
void RootlessDamageRect(WindowPtr, int, int, int, int) {}
void RootlessDamageBox(WindowPtr, BoxPtr) {}
void RootlessQueueRedisplay(ScreenPtr) {}
void RootlessRedisplayScreen(ScreenPtr) {}
void RootlessUpdateScreenPixmap(ScreenPtr) {}
HugeRoot::HugeRoot(WindowPtr) : root_(nullptr), saved_{} {}
HugeRoot::~HugeRoot() {}
void RootlessRebasePixmap(PixmapPtr, uint8_t*, int, int) {}
RootlessFrame* RootlessEnsureFrame(WindowPtr) { return nullptr; }
void RootlessDestroyFrame(WindowPtr, RootlessFrame*) {}
