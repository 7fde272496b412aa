// Animated cursors. An animated cursor is an ordinary cursor record whose
// image is the one shared placeholder below, followed in the same block by
// its frames. The layer over each screen's cursor procedures hands the
// layers below the current frame instead, so nothing below ever sees the
// placeholder; the screen's block handler steps the frames as their delays
// run out and shortens the server's wait to the next one.
#include "extensions/render/animcur.h"

#include "dix/dixutils.h"
#include "dix/main.h"
#include "dix/privates.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/wrap.h"
#include "os/os.h"
#include "os/waitfor.h"
#include "proto/renderproto.h"
#include "proto/xproto.h"
#include "regions/region.h"
#include "windows/cursors/cursor.h"

namespace {

struct AnimCursorFrame {
  CursorPtr cursor;  // holds a reference
  uint32_t delay;    // milliseconds
};

// The cursor record comes first, so a CursorPtr of an animated cursor is
// the address of its whole record; the frames follow in the same block.
struct AnimCursorRecord {
  CursorRec cursor;
  int32_t nelt;
  AnimCursorFrame* elts;
};

// The placeholder image that marks a cursor as animated: an empty 1 x 1
// image whose count never reaches zero (each animated cursor holds one more
// reference), so it is never freed.
unsigned char animCursorEmptyBits[4];
CursorBits animCursorBits = {animCursorEmptyBits, animCursorEmptyBits, 2, 1, 1, 0, 0, 1, {}, nullptr};

AnimCursorRecord* GetAnimCursor(CursorPtr cursor) { return reinterpret_cast<AnimCursorRecord*>(cursor); }

struct AnimCurScreenRecord {
  Wrap<CloseScreenProcPtr> CloseScreen;
  Wrap<ScreenBlockHandlerProcPtr> BlockHandler;
  Wrap<CursorLimitsProcPtr> CursorLimits;
  Wrap<DisplayCursorProcPtr> DisplayCursor;
  Wrap<SetCursorPositionProcPtr> SetCursorPosition;
  Wrap<RealizeCursorProcPtr> RealizeCursor;
  Wrap<UnrealizeCursorProcPtr> UnrealizeCursor;
  Wrap<RecolorCursorProcPtr> RecolorCursor;
};

PrivateKey<AnimCurScreenRecord> animCurScreenKey;
uint32_t animCurGeneration;

// The one animation of the server: the animated cursor shown (null when the
// shown cursor is not animated), where, which frame, and when the next is
// due (GetTimeInMillis scale, wrapping).
struct AnimCurState {
  CursorPtr cursor;
  ScreenPtr screen;
  int elt;
  uint32_t time;
};
AnimCurState animCurState;

// The screen's record, or null when the layer is not on the screen in this
// generation.
AnimCurScreenRecord* AnimCurScreen(ScreenPtr screen) {
  if (animCurScreenKey.index < 0 || animCurGeneration != serverGeneration) return nullptr;
  return animCurScreenKey.Get(screen);
}

// ---- The wrappers ------------------------------------------------------------------
// Slots the back end left empty are wrapped too (the frames must be released
// with their cursor), so each call below stands in for an empty slot the way
// the slot's callers do.

bool AnimCurDisplayCursor(ScreenPtr screen, CursorPtr cursor);

bool DisplayBelow(ScreenPtr screen, CursorPtr cursor) {
  return screen->DisplayCursor ? screen->DisplayCursor(screen, cursor) : true;
}

bool AnimCurCloseScreen(int index, ScreenPtr screen) {
  AnimCurScreenRecord* as = animCurScreenKey.Get(screen);
  UnwrapSlot(screen->wraps, as->CloseScreen);
  UnwrapSlot(screen->wraps, as->BlockHandler);
  UnwrapSlot(screen->wraps, as->CursorLimits);
  UnwrapSlot(screen->wraps, as->DisplayCursor);
  UnwrapSlot(screen->wraps, as->SetCursorPosition);
  UnwrapSlot(screen->wraps, as->RealizeCursor);
  UnwrapSlot(screen->wraps, as->UnrealizeCursor);
  UnwrapSlot(screen->wraps, as->RecolorCursor);
  animCurScreenKey.Set(screen, nullptr);
  if (animCurState.screen == screen) animCurState = AnimCurState{};
  const bool ok = screen->CloseScreen ? screen->CloseScreen(index, screen) : true;
  Xfree(as);
  return ok;
}

void AnimCurScreenBlockHandler(int index, void* data, void* timeout, void* readmask) {
  ScreenPtr screen = screenInfo.screens[index];
  AnimCurScreenRecord* as = animCurScreenKey.Get(screen);
  if (animCurState.cursor && animCurState.screen == screen) {
    const uint32_t now = GetTimeInMillis();
    // A signed difference, so that the clock's wrap does not stop the frames.
    if (static_cast<int32_t>(now - animCurState.time) >= 0) {
      AnimCursorRecord* ac = GetAnimCursor(animCurState.cursor);
      const int elt = (animCurState.elt + 1) % ac->nelt;
      // The frame goes straight to what lies below this layer's
      // DisplayCursor, whatever layers cover it now.
      DisplayCursorProcPtr covering = screen->DisplayCursor;
      screen->DisplayCursor = as->DisplayCursor.saved;
      DisplayBelow(screen, ac->elts[elt].cursor);
      as->DisplayCursor.saved = screen->DisplayCursor;
      screen->DisplayCursor = covering;
      animCurState.elt = elt;
      animCurState.time = now + ac->elts[elt].delay;
    }
    AdjustWaitForDelay(timeout, animCurState.time - now);
  }
  Unwrapped below(as->BlockHandler);
  if (screen->BlockHandler) screen->BlockHandler(index, data, timeout, readmask);
}

void AnimCurCursorLimits(ScreenPtr screen, CursorPtr cursor, BoxPtr hotBox, BoxPtr result) {
  Unwrapped below(animCurScreenKey.Get(screen)->CursorLimits);
  if (IsAnimCursor(cursor)) cursor = GetAnimCursor(cursor)->elts[0].cursor;
  if (screen->CursorLimits)
    screen->CursorLimits(screen, cursor, hotBox, result);
  else
    *result = *hotBox;
}

bool AnimCurDisplayCursor(ScreenPtr screen, CursorPtr cursor) {
  Unwrapped below(animCurScreenKey.Get(screen)->DisplayCursor);
  if (!IsAnimCursor(cursor)) {
    animCurState.cursor = nullptr;
    animCurState.screen = nullptr;
    return DisplayBelow(screen, cursor);
  }
  if (cursor == animCurState.cursor) return true;
  AnimCursorRecord* ac = GetAnimCursor(cursor);
  const bool ok = DisplayBelow(screen, ac->elts[0].cursor);
  if (ok) animCurState = {cursor, screen, 0, GetTimeInMillis() + ac->elts[0].delay};
  return ok;
}

bool AnimCurSetCursorPosition(ScreenPtr screen, int x, int y, bool generateEvent) {
  Unwrapped below(animCurScreenKey.Get(screen)->SetCursorPosition);
  // The frames go on changing on the screen the pointer moved to.
  if (animCurState.cursor) animCurState.screen = screen;
  return screen->SetCursorPosition ? screen->SetCursorPosition(screen, x, y, generateEvent) : true;
}

bool AnimCurRealizeCursor(ScreenPtr screen, CursorPtr cursor) {
  Unwrapped below(animCurScreenKey.Get(screen)->RealizeCursor);
  // The frames are realized on their own.
  if (IsAnimCursor(cursor)) return true;
  return screen->RealizeCursor ? screen->RealizeCursor(screen, cursor) : true;
}

bool AnimCurUnrealizeCursor(ScreenPtr screen, CursorPtr cursor) {
  Unwrapped below(animCurScreenKey.Get(screen)->UnrealizeCursor);
  if (!IsAnimCursor(cursor)) return screen->UnrealizeCursor ? screen->UnrealizeCursor(screen, cursor) : true;
  // The last reference is gone: the animation must not step it again.
  if (animCurState.cursor == cursor) animCurState = AnimCurState{};
  // Unrealizing runs on every screen; the frames are released once.
  if (screen->myNum == 0) {
    AnimCursorRecord* ac = GetAnimCursor(cursor);
    for (int i = 0; i < ac->nelt; i++) FreeCursor(ac->elts[i].cursor, 0);
  }
  return true;
}

void AnimCurRecolorCursor(ScreenPtr screen, CursorPtr cursor, bool displayed) {
  Unwrapped below(animCurScreenKey.Get(screen)->RecolorCursor);
  if (!screen->RecolorCursor) return;
  if (!IsAnimCursor(cursor)) {
    screen->RecolorCursor(screen, cursor, displayed);
    return;
  }
  AnimCursorRecord* ac = GetAnimCursor(cursor);
  for (int i = 0; i < ac->nelt; i++)
    screen->RecolorCursor(screen, ac->elts[i].cursor, displayed && animCurState.elt == i);
}

}  // namespace

bool IsAnimCursor(CursorPtr cursor) { return cursor && cursor->bits == &animCursorBits; }

bool AnimCurInit(ScreenPtr screen) {
  if (animCurScreenKey.index < 0 || animCurGeneration != serverGeneration) {
    animCurScreenKey.index = AllocateScreenPrivateIndex();
    if (animCurScreenKey.index < 0) return false;
    animCurGeneration = serverGeneration;
    animCurState = AnimCurState{};
  }
  // Already laid over this screen in this generation.
  if (animCurScreenKey.Get(screen)) return true;
  auto* as = static_cast<AnimCurScreenRecord*>(Xcalloc(sizeof(AnimCurScreenRecord)));
  if (!as) return false;
  animCurScreenKey.Set(screen, as);
  WrapSlot(screen->wraps, screen->CloseScreen, as->CloseScreen, AnimCurCloseScreen);
  WrapSlot(screen->wraps, screen->BlockHandler, as->BlockHandler, AnimCurScreenBlockHandler);
  WrapSlot(screen->wraps, screen->CursorLimits, as->CursorLimits, AnimCurCursorLimits);
  WrapSlot(screen->wraps, screen->DisplayCursor, as->DisplayCursor, AnimCurDisplayCursor);
  WrapSlot(screen->wraps, screen->SetCursorPosition, as->SetCursorPosition, AnimCurSetCursorPosition);
  WrapSlot(screen->wraps, screen->RealizeCursor, as->RealizeCursor, AnimCurRealizeCursor);
  WrapSlot(screen->wraps, screen->UnrealizeCursor, as->UnrealizeCursor, AnimCurUnrealizeCursor);
  WrapSlot(screen->wraps, screen->RecolorCursor, as->RecolorCursor, AnimCurRecolorCursor);
  return true;
}

int AnimCursorCreate(CursorPtr* cursors, const uint32_t* delays, int count, CursorPtr* result) {
  for (int i = 0; i < screenInfo.numScreens; i++)
    if (!AnimCurScreen(screenInfo.screens[i])) return BadImplementation;
  if (count < 1) return BadMatch;
  for (int i = 0; i < count; i++)
    if (IsAnimCursor(cursors[i])) return BadMatch;

  const long bytes = long{sizeof(AnimCursorRecord)} + long{count} * long{sizeof(AnimCursorFrame)};
  auto* ac = static_cast<AnimCursorRecord*>(Xcalloc(bytes));
  if (!ac) return BadAlloc;
  CursorPtr cursor = &ac->cursor;
  cursor->bits = &animCursorBits;
  animCursorBits.refcnt++;
  cursor->refcnt = 1;
  const CursorRec& first = *cursors[0];
  cursor->foreRed = first.foreRed;
  cursor->foreGreen = first.foreGreen;
  cursor->foreBlue = first.foreBlue;
  cursor->backRed = first.backRed;
  cursor->backGreen = first.backGreen;
  cursor->backBlue = first.backBlue;
  cursor->serialNumber = ++cursorSerial;
  cursor->name = None;
  ac->nelt = count;
  ac->elts = reinterpret_cast<AnimCursorFrame*>(ac + 1);
  for (int i = 0; i < count; i++) {
    cursors[i]->refcnt++;
    ac->elts[i] = {cursors[i], delays[i]};
  }
  *result = cursor;
  return Success;
}

int ProcRenderCreateAnimCursor(ClientPtr client) {
  auto* stuff = RequestAtLeast<xRenderCreateAnimCursorReq>(client);
  if (!stuff) return BadLength;
  if (!LegalNewID(stuff->cid, client)) {
    client->errorValue = stuff->cid;
    return BadIDChoice;
  }
  const uint64_t tail = RequestTailBytes<xRenderCreateAnimCursorReq>(client);
  // Whole frames only, and at least one: a cursor with no image to show is
  // a malformed request.
  if (tail % sizeof(xAnimCursorElt) != 0 || tail == 0) return BadLength;
  const long count = static_cast<long>(tail / sizeof(xAnimCursorElt));
  const auto* elts = reinterpret_cast<const xAnimCursorElt*>(RequestTail(stuff));

  auto* cursors = static_cast<CursorPtr*>(Xalloc(count * long{sizeof(CursorPtr)}));
  auto* delays = static_cast<uint32_t*>(Xalloc(count * long{sizeof(uint32_t)}));
  int error = (cursors && delays) ? Success : BadAlloc;
  for (long i = 0; error == Success && i < count; i++) {
    cursors[i] = static_cast<CursorPtr>(SecurityLookupIDByType(client, elts[i].cursor, RT_CURSOR, SecurityReadAccess));
    if (!cursors[i]) {
      client->errorValue = elts[i].cursor;
      error = BadCursor;
    }
    delays[i] = elts[i].delay;
  }
  CursorPtr cursor = nullptr;
  if (error == Success) error = AnimCursorCreate(cursors, delays, static_cast<int>(count), &cursor);
  Xfree(cursors);
  Xfree(delays);
  if (error != Success) return error;
  // On failure the resource code frees the cursor through FreeCursor.
  if (!AddResource(stuff->cid, RT_CURSOR, cursor)) return BadAlloc;
  return client->closeException;
}
