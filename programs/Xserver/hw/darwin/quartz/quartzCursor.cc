// The platform's own pointer: the pointer layer still tracks the X pointer,
// but the sprite it drives hands each cursor to the window library, which
// shows it as the system cursor, and never draws into a window. Each X
// cursor is converted once, when it is realized, to the library's image
// (premultiplied pixels stored as the bytes alpha, red, green, blue), so
// that showing it is a single library call.
#include "programs/Xserver/hw/darwin/quartz/quartzCursor.h"

#include <cstddef>
#include <cstdint>

#include "dix/main.h"
#include "dix/privates.h"
#include "dix/wrap.h"
#include "mi/midispcur.h"
#include "mi/mipointer.h"
#include "os/os.h"
#include "platform/vmac/desktop.h"
#include "programs/Xserver/hw/darwin/darwin.h"
#include "programs/Xserver/hw/darwin/darwinEvents.h"
#include "programs/Xserver/hw/darwin/quartz/xpr/xpr.h"
#include "proto/xproto.h"
#include "windows/cursors/cursor.h"
#include "windows/input/inputhooks.h"
#include "windows/input/sprite.h"

namespace {

// Per screen.
struct QuartzCursorScreenRec {
  bool shown;  // the system cursor is visible
  Wrap<QueryBestSizeProcPtr> QueryBestSize;
  Wrap<RecolorCursorProcPtr> RecolorCursor;
  Wrap<CloseScreenProcPtr> CloseScreen;
  miPointerSpriteFuncPtr spriteFuncs;  // the pointer layer's own sprite, replaced
};

PrivateKey<QuartzCursorScreenRec> darwinCursorScreenKey;
uint32_t darwinCursorScreenGeneration;

QuartzCursorScreenRec* CursorScreen(ScreenPtr screen) { return darwinCursorScreenKey.Get(screen); }

// A cursor's image as the library takes it, followed by its pixels. One
// image serves every screen: it lives in the cursor's slot of screen 0.
struct QuartzCursorImage {
  unsigned rowBytes;
  uint8_t* Pixels() { return reinterpret_cast<uint8_t*>(this + 1); }
};

QuartzCursorImage*& ImageSlot(CursorPtr cursor) {
  return reinterpret_cast<QuartzCursorImage*&>(cursor->devPriv[0]);
}

QuartzCursorImage* NewImage(unsigned rowBytes, unsigned height) {
  auto* image = static_cast<QuartzCursorImage*>(Xcalloc(sizeof(QuartzCursorImage) + size_t{rowBytes} * height));
  if (image) image->rowBytes = rowBytes;
  return image;
}

void PutPixel(uint8_t* out, unsigned alpha, unsigned red, unsigned green, unsigned blue) {
  out[0] = static_cast<uint8_t>(alpha);
  out[1] = static_cast<uint8_t>(red);
  out[2] = static_cast<uint8_t>(green);
  out[3] = static_cast<uint8_t>(blue);
}

// Colour times alpha, rounded.
unsigned Premultiply(unsigned colour, unsigned alpha) { return (colour * alpha + 127) / 255; }

QuartzCursorImage* ImageFromARGB(const CursorBits& bits) {
  QuartzCursorImage* image = NewImage(bits.width * 4u, bits.height);
  if (!image) return nullptr;
  const size_t count = size_t{bits.width} * bits.height;
  for (size_t i = 0; i < count; i++) {
    const uint32_t p = bits.argb[i];
    const unsigned a = p >> 24;
    PutPixel(image->Pixels() + 4 * i, a, Premultiply(p >> 16 & 0xff, a), Premultiply(p >> 8 & 0xff, a),
             Premultiply(p & 0xff, a));
  }
  return image;
}

// Rows padded to 32 bytes; every bit of each bitmap byte read becomes a
// pixel (the padding always has room for the last byte's eight).
QuartzCursorImage* ImageFromBitmaps(const CursorRec& cursor) {
  const CursorBits& bits = *cursor.bits;
  const unsigned rowBytes = (bits.width * 4u + 31) & ~31u;
  QuartzCursorImage* image = NewImage(rowBytes, bits.height);
  if (!image || bits.emptyMask) return image;
  const int bitmapStride = (bits.width + 31) / 32 * 4;
  const int bytesPerRow = (bits.width + 7) / 8;
  for (int y = 0; y < bits.height; y++) {
    const uint8_t* source = bits.source + y * bitmapStride;
    const uint8_t* mask = bits.mask + y * bitmapStride;
    uint8_t* out = image->Pixels() + size_t{rowBytes} * y;
    for (int byte = 0; byte < bytesPerRow; byte++)
      for (int bit = 0; bit < 8; bit++, out += 4) {
        if (!(mask[byte] >> bit & 1)) continue;  // transparent: left 0
        if (source[byte] >> bit & 1)
          PutPixel(out, 0xff, cursor.foreRed >> 8, cursor.foreGreen >> 8, cursor.foreBlue >> 8);
        else
          PutPixel(out, 0xff, cursor.backRed >> 8, cursor.backGreen >> 8, cursor.backBlue >> 8);
      }
  }
  return image;
}

// ---- The sprite procedures ----------------------------------------------------------------
bool QuartzRealizeCursor(ScreenPtr screen, CursorPtr cursor) {
  if (!cursor || !cursor->bits) return false;
  if (screen->myNum != 0) return true;
  QuartzCursorImage* image = cursor->bits->argb ? ImageFromARGB(*cursor->bits) : ImageFromBitmaps(*cursor);
  if (!image) return false;
  ImageSlot(cursor) = image;
  return true;
}

bool QuartzUnrealizeCursor(ScreenPtr screen, CursorPtr cursor) {
  if (screen->myNum == 0) {
    Xfree(ImageSlot(cursor));
    ImageSlot(cursor) = nullptr;
  }
  return true;
}

void QuartzSetCursor(ScreenPtr screen, CursorPtr cursor, int, int) {
  if (!quartzServerVisible) return;
  QuartzCursorScreenRec* rec = CursorScreen(screen);
  if (cursor) {
    QuartzCursorImage* image = ImageSlot(cursor);
    if (!image) return;
    const CursorBits& bits = *cursor->bits;
    xplugin.xp_set_cursor(bits.width, bits.height, static_cast<unsigned>(bits.xhot), static_cast<unsigned>(bits.yhot),
                          image->Pixels(), image->rowBytes);
    if (!rec->shown) {
      xplugin.xp_show_cursor();
      rec->shown = true;
    }
  } else if (rec->shown) {
    xplugin.xp_hide_cursor();
    rec->shown = false;
  }
}

// The system moves its pointer itself.
void QuartzMoveCursor(ScreenPtr, int, int) {}

// ---- The pointer layer's screen procedures ---------------------------------------------
bool QuartzCursorOffScreen(ScreenPtr*, int*, int*) { return false; }

void QuartzCrossScreen(ScreenPtr, bool) {}

// The system pointer stays where the user left it when the server starts:
// the first warp of the process, whoever asks for it, does nothing.
bool neverMoved = true;

void QuartzWarpCursor(ScreenPtr screen, int x, int y) {
  if (neverMoved) {
    neverMoved = false;
    return;
  }
  if (quartzServerVisible) {
    const DixScreenOrigin& origin = dixScreenOrigins[screen->myNum];
    vmac::WarpPointer({origin.x + darwinMainScreenX + x, origin.y + darwinMainScreenY + y});
  }
  miPointerWarpCursor(screen, x, y);
  miPointerUpdate();
}

miPointerScreenFuncRec quartzScreenFuncsRec = {
    QuartzCursorOffScreen, QuartzCrossScreen, QuartzWarpCursor, DarwinEQPointerPost, DarwinEQSwitchScreen,
};

miPointerSpriteFuncRec quartzSpriteFuncsRec = {
    QuartzRealizeCursor,
    QuartzUnrealizeCursor,
    QuartzSetCursor,
    QuartzMoveCursor,
};

// ---- Screen procedures ------------------------------------------------------------------------
// The system cursor takes images of any size; 32 x 32 is what looks right.
void QuartzCursorQueryBestSize(int sizeClass, uint16_t* width, uint16_t* height, ScreenPtr screen) {
  if (sizeClass == CursorShape) {
    *width = 32;
    *height = 32;
    return;
  }
  Unwrapped below(CursorScreen(screen)->QueryBestSize);
  screen->QueryBestSize(sizeClass, width, height, screen);
}

// A two-colour image holds its colours: a recoloured cursor gets a new one,
// and the shown cursor is shown again (the pointer layer sets a cursor only
// when it is another one).
void QuartzRecolorCursor(ScreenPtr screen, CursorPtr cursor, bool displayed) {
  if (screen->myNum == 0 && !cursor->bits->argb) {
    if (QuartzCursorImage* image = ImageFromBitmaps(*cursor)) {
      Xfree(ImageSlot(cursor));
      ImageSlot(cursor) = image;
    }
  }
  {
    Unwrapped below(CursorScreen(screen)->RecolorCursor);
    screen->RecolorCursor(screen, cursor, displayed);
  }
  if (displayed) QuartzSetCursor(screen, cursor, 0, 0);
}

bool QuartzCursorCloseScreen(int index, ScreenPtr screen) {
  QuartzCursorScreenRec* rec = CursorScreen(screen);
  UnwrapSlot(screen->wraps, rec->QueryBestSize);
  UnwrapSlot(screen->wraps, rec->RecolorCursor);
  UnwrapSlot(screen->wraps, rec->CloseScreen);
  Xfree(rec);
  darwinCursorScreenKey.Set(screen, nullptr);
  return screen->CloseScreen ? screen->CloseScreen(index, screen) : true;
}

}  // namespace

bool QuartzInitCursor(ScreenPtr screen) {
  if (!miDCInitialize(screen, &quartzScreenFuncsRec)) return false;
  if (darwinCursorScreenKey.index < 0 || darwinCursorScreenGeneration != serverGeneration) {
    darwinCursorScreenKey.index = AllocateScreenPrivateIndex();
    if (darwinCursorScreenKey.index < 0) return false;
    darwinCursorScreenGeneration = serverGeneration;
  }
  auto* rec = static_cast<QuartzCursorScreenRec*>(Xcalloc(sizeof(QuartzCursorScreenRec)));
  if (!rec) return false;
  darwinCursorScreenKey.Set(screen, rec);
  WrapSlot(screen->wraps, screen->QueryBestSize, rec->QueryBestSize, QuartzCursorQueryBestSize);
  WrapSlot(screen->wraps, screen->RecolorCursor, rec->RecolorCursor, QuartzRecolorCursor);
  WrapSlot(screen->wraps, screen->CloseScreen, rec->CloseScreen, QuartzCursorCloseScreen);
  miPointerScreenPtr pointer = miPointerGetScreen(screen);
  rec->spriteFuncs = pointer->spriteFuncs;
  pointer->spriteFuncs = &quartzSpriteFuncsRec;
  rec->shown = true;
  return true;
}

void QuartzSuspendXCursor(ScreenPtr) {}

void QuartzResumeXCursor(ScreenPtr screen, int x, int y) {
  WindowPtr window = GetSpriteWindow();
  if (!window || window->drawable.pScreen != screen) return;
  if (CursorPtr cursor = GetSpriteCursor()) QuartzSetCursor(screen, cursor, x, y);
}
