// The text requests: PolyText8/16 (text items with font changes) and
// ImageText8/16. Glyphs may have to be loaded first (a font server); then
// the request sleeps on a copy of its state and of the GC and finishes when
// the library signals the client.
#include <cstring>

#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/extension.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "os/os.h"
#include "windows/drawing/drawreq.h"
#include "windows/fonts/font.h"
#include "windows/gc/gc.h"

namespace {

// The GC components a sleeping request keeps in its own copy of the GC.
constexpr Mask kTextGCMask = GCFunction | GCPlaneMask | GCForeground | GCBackground | GCFillStyle | GCTile |
                             GCStipple | GCTileStipXOrigin | GCTileStipYOrigin | GCFont | GCSubwindowMode |
                             GCClipXOrigin | GCClipYOrigin | GCClipMask;

struct PolyTextClosure {
  ClientPtr client;
  DrawablePtr drawable;
  GCPtr gc;  // the client's, or the sleeping copy
  const uint8_t* pElt;
  const uint8_t* endReq;
  uint8_t* data;  // own copy of the remaining items, when slept
  int xorg;
  int yorg;
  uint8_t reqType;
  int itemSize;
  XID did;
  int err;
  bool slept;
  GCPtr clientGC;  // while slept
};

struct ImageTextClosure {
  ClientPtr client;
  DrawablePtr drawable;
  GCPtr gc;
  int nChars;
  const uint8_t* data;
  int xorg;
  int yorg;
  uint8_t reqType;
  int itemSize;
  XID did;
  bool slept;
};


// The GC's text operations, by the request's character size.
int DrawPolyText(GCPtr gc, DrawablePtr drawable, int x, int y, int count, const uint8_t* chars, int itemSize) {
  auto* p = const_cast<uint8_t*>(chars);
  return itemSize == 1 ? gc->ops->PolyText8(drawable, gc, x, y, count, reinterpret_cast<char*>(p))
                       : gc->ops->PolyText16(drawable, gc, x, y, count, reinterpret_cast<uint16_t*>(p));
}

void DrawImageText(GCPtr gc, DrawablePtr drawable, int x, int y, int count, const uint8_t* chars, int itemSize) {
  auto* p = const_cast<uint8_t*>(chars);
  if (itemSize == 1)
    gc->ops->ImageText8(drawable, gc, x, y, count, reinterpret_cast<char*>(p));
  else
    gc->ops->ImageText16(drawable, gc, x, y, count, reinterpret_cast<uint16_t*>(p));
}

void ClientDiedForFont(ClientPtr client, GCPtr gc) {
  if (gc && gc->font) {
    if (fontlib::Fpe* fpe = fontlib::FontFpe(LibFont(gc->font))) fontlib::TypeClientDied(client, fpe);
  }
}

// A scratch GC with the text components of gc, for drawing after a sleep.
GCPtr CopyTextGC(GCPtr gc, DrawablePtr drawable) {
  GCPtr copy = GetScratchGC(gc->depth, gc->pScreen);
  if (!copy) return nullptr;
  if (CopyGC(gc, copy, kTextGCMask) != Success) {
    FreeScratchGC(copy);
    return nullptr;
  }
  ValidateGC(drawable, copy);
  return copy;
}

void FreeTextGC(GCPtr gc) {
  ChangeGCVal values[2];
  values[0].ptr = nullptr;
  ChangeGC(gc, GCClipMask, values);
  CloseFont(gc->font, 0);
  gc->font = nullptr;
  FreeScratchGC(gc);
}

bool doPolyText(ClientPtr client, void* data) {
  auto* c = static_cast<PolyTextClosure*>(data);
  enum { NeverSlept, StartSleep, Sleeping } mode = c->slept ? Sleeping : NeverSlept;
  int err = Success;
  FontPtr lastFont = nullptr;

  if (client->gone) {
    ClientDiedForFont(client, c->gc);
    if (mode == NeverSlept) return true;
    c->drawable = nullptr;
    goto finish;
  }
  if (mode == Sleeping) {
    auto* drawable = static_cast<DrawablePtr>(
        SecurityLookupIDByClass(client, c->did, RC_DRAWABLE, SecurityWriteAccess));
    if (drawable != c->drawable) {
      ClientDiedForFont(client, c->gc);
      c->drawable = nullptr;
    }
  }

  while (c->endReq - c->pElt > 2) {
    if (c->pElt[0] == 255) {
      // A font change.
      if (c->endReq - c->pElt < 5) {
        err = BadLength;
        break;
      }
      const XID fid = (XID{c->pElt[1]} << 24) | (XID{c->pElt[2]} << 16) | (XID{c->pElt[3]} << 8) | c->pElt[4];
      auto* font = static_cast<FontPtr>(SecurityLookupIDByType(client, fid, RT_FONT, SecurityReadAccess));
      if (!font) {
        client->errorValue = fid;
        c->err = BadFont;
        if (mode == StartSleep) {
          c->endReq = c->pElt;
          break;
        }
        err = BadFont;
        goto finish;
      }
      if (mode == StartSleep) {
        fontlib::SetFontRefs(LibFont(font), fontlib::FontRefs(LibFont(font)) + 1);
        lastFont = font;
      } else if (font != c->gc->font && c->drawable) {
        ChangeGCVal value;
        value.ptr = font;
        ChangeGC(c->gc, GCFont, &value);
        ValidateGC(c->drawable, c->gc);
        if (mode == Sleeping) CloseFont(font, 0);  // the reference taken on the way to sleep
      } else if (mode == Sleeping) {
        CloseFont(font, 0);
      }
      c->pElt += 5;
      continue;
    }
    // A string: its length and delta, then the characters.
    const int count = c->pElt[0];
    const int64_t itemBytes = 2 + int64_t{count} * c->itemSize;
    if (c->endReq - c->pElt < itemBytes) {
      err = BadLength;
      break;
    }
    if (mode == StartSleep) {
      c->pElt += itemBytes;
      continue;
    }
    if (c->drawable) {
      const int status =
          LoadGlyphs(client, c->gc->font, static_cast<unsigned>(count), c->itemSize, c->pElt + 2);
      if (status == fontlib::kSuspended) {
        if (c->slept) return true;
        // Sleep on a copy of the state, the items and the GC.
        auto* copy = static_cast<PolyTextClosure*>(Xalloc(sizeof(PolyTextClosure)));
        const size_t remaining = static_cast<size_t>(c->endReq - c->pElt);
        auto* items = static_cast<uint8_t*>(Xalloc(static_cast<long>(remaining ? remaining : 1)));
        GCPtr gc = copy && items ? CopyTextGC(c->gc, c->drawable) : nullptr;
        if (!gc) {
          Xfree(copy);
          Xfree(items);
          err = BadAlloc;
          goto finish;
        }
        *copy = *c;
        std::memcpy(items, c->pElt, remaining);
        copy->data = items;
        copy->pElt = items;
        copy->endReq = items + remaining;
        copy->clientGC = c->gc;
        copy->gc = gc;
        copy->slept = true;
        ClientSleep(client, doPolyText, copy);
        c = copy;
        mode = StartSleep;
        continue;
      }
      if (status != fontlib::kSuccessful) {
        err = FontToXError(status);
        goto finish;
      }
      const int delta = static_cast<int8_t>(c->pElt[1]);
      c->xorg += delta;
      c->xorg = DrawPolyText(c->gc, c->drawable, c->xorg, c->yorg, count, c->pElt + 2, c->itemSize);
    }
    c->pElt += itemBytes;
  }

  if (mode == StartSleep) {
    // An item error is reported when the request finishes after the sleep.
    if (err != Success) {
      c->err = err;
      c->endReq = c->pElt;
    }
    // The client's GC looks as if the request had completed.
    if (lastFont && lastFont != c->clientGC->font) {
      ChangeGCVal value;
      value.ptr = lastFont;
      ChangeGC(c->clientGC, GCFont, &value);
      ValidateGC(c->drawable, c->clientGC);
    }
    c->pElt = c->data;
    return true;
  }

finish:
  if (c->err != Success) err = c->err;
  // With XINERAMA the request runs once per screen, screen 0 last: the
  // client hears of an item's error once, from screen 0's run.
  if (err != Success && client != serverClient && !client->gone &&
      (noPanoramiXExtension || c->gc->pScreen->myNum == 0))
    SendErrorToClient(client, c->reqType, 0, 0, err);
  if (c->slept) {
    ClientWakeup(client);
    FreeTextGC(c->gc);
    Xfree(c->data);
    Xfree(c);
  }
  return true;
}

bool doImageText(ClientPtr client, void* data) {
  auto* c = static_cast<ImageTextClosure*>(data);
  int err = Success;

  if (client->gone) {
    ClientDiedForFont(client, c->gc);
    goto finish;
  }
  if (c->slept) {
    auto* drawable = static_cast<DrawablePtr>(
        SecurityLookupIDByClass(client, c->did, RC_DRAWABLE, SecurityWriteAccess));
    if (drawable != c->drawable) {
      ClientDiedForFont(client, c->gc);
      goto finish;
    }
  }
  {
    const int status = LoadGlyphs(client, c->gc->font, static_cast<unsigned>(c->nChars), c->itemSize, c->data);
    if (status == fontlib::kSuspended) {
      if (c->slept) return true;
      auto* copy = static_cast<ImageTextClosure*>(Xalloc(sizeof(ImageTextClosure)));
      const size_t bytes = static_cast<size_t>(c->nChars) * static_cast<size_t>(c->itemSize);
      auto* chars = static_cast<uint8_t*>(Xalloc(static_cast<long>(bytes ? bytes : 1)));
      GCPtr gc = copy && chars ? CopyTextGC(c->gc, c->drawable) : nullptr;
      if (!gc) {
        Xfree(copy);
        Xfree(chars);
        err = BadAlloc;
        goto finish;
      }
      *copy = *c;
      std::memcpy(chars, c->data, bytes);
      copy->data = chars;
      copy->gc = gc;
      copy->slept = true;
      ClientSleep(client, doImageText, copy);
      return true;
    }
    if (status != fontlib::kSuccessful) {
      err = FontToXError(status);
      goto finish;
    }
    if (c->drawable)
      DrawImageText(c->gc, c->drawable, c->xorg, c->yorg, c->nChars, c->data, c->itemSize);
  }

finish:
  if (err != Success && client != serverClient && !client->gone) SendErrorToClient(client, c->reqType, 0, 0, err);
  if (c->slept) {
    ClientWakeup(client);
    FreeTextGC(c->gc);
    Xfree(const_cast<uint8_t*>(c->data));
    Xfree(c);
  }
  return true;
}

}  // namespace

int PolyText(ClientPtr client, DrawablePtr drawable, GCPtr gc, const uint8_t* items, const uint8_t* end, int x,
             int y, int requestType, XID did) {
  PolyTextClosure c{};
  c.client = client;
  c.drawable = drawable;
  c.gc = gc;
  c.pElt = items;
  c.endReq = end;
  c.xorg = x;
  c.yorg = y;
  c.reqType = static_cast<uint8_t>(requestType);
  c.itemSize = requestType == X_PolyText8 ? 1 : 2;
  c.did = did;
  doPolyText(client, &c);
  return Success;
}

int ImageText(ClientPtr client, DrawablePtr drawable, GCPtr gc, int count, const uint8_t* chars, int x, int y,
              int requestType, XID did) {
  ImageTextClosure c{};
  c.client = client;
  c.drawable = drawable;
  c.gc = gc;
  c.nChars = count;
  c.data = chars;
  c.xorg = x;
  c.yorg = y;
  c.reqType = static_cast<uint8_t>(requestType);
  c.itemSize = requestType == X_ImageText8 ? 1 : 2;
  c.did = did;
  doImageText(client, &c);
  return Success;
}

int ProcPolyText(ClientPtr client) {
  auto* stuff = RequestAtLeast<xPolyTextReq>(client);
  if (!stuff) return BadLength;
  DrawablePtr drawable;
  GCPtr gc;
  if (int status = ValidateDrawableAndGC(client, stuff->drawable, stuff->gc, &drawable, &gc); status != Success)
    return status;
  const uint8_t* items = RequestTail(stuff);
  PolyText(client, drawable, gc, items, items + RequestTailBytes<xPolyTextReq>(client), stuff->x, stuff->y,
           MajorOpcodeOf(client), stuff->drawable);
  return client->closeException;
}

namespace {

int DoImageTextRequest(ClientPtr client, int itemSize) {
  auto* stuff = RequestAtLeast<xImageTextReq>(client);
  if (!stuff || !RequestWithBytes<xImageTextReq>(client, uint64_t{stuff->nChars} * itemSize)) return BadLength;
  DrawablePtr drawable;
  GCPtr gc;
  if (int status = ValidateDrawableAndGC(client, stuff->drawable, stuff->gc, &drawable, &gc); status != Success)
    return status;
  ImageText(client, drawable, gc, stuff->nChars, RequestTail(stuff), stuff->x, stuff->y, MajorOpcodeOf(client),
            stuff->drawable);
  return client->closeException;
}

}  // namespace

int ProcImageText8(ClientPtr client) { return DoImageTextRequest(client, 1); }
int ProcImageText16(ClientPtr client) { return DoImageTextRequest(client, 2); }
