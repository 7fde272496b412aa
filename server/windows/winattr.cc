// Window attributes: ChangeWindowAttributes and GetWindowAttributes.
//
// Pixmaps, cursors and colormaps are not resources yet: every ID other than
// None, CopyFromParent or ParentRelative names a missing object and gets the
// error for one. The remaining attributes are stored as they are.
#include "windows/winattr.h"

#include <bit>
#include <cstring>

#include "dix/dispatch.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/swap.h"
#include "windows/colormap.h"
#include "windows/events.h"
#include "windows/window.h"

namespace {

// Background states.
constexpr unsigned BackgroundNone = 0;
constexpr unsigned BackgroundParentRelative = 1;
constexpr unsigned BackgroundPixel = 2;

// The attributes an InputOnly window has: window gravity, override-redirect,
// event mask, do-not-propagate mask and cursor.
constexpr Mask InputOnlyAttributes = 0x5A20;

VisualID WindowVisual(const WindowRecord* window) {
  for (; window; window = window->parent)
    if (window->optional) return window->optional->visual;
  return 0;
}

Colormap WindowColormap(const WindowRecord* window) {
  for (; window; window = window->parent)
    if (window->optional) return window->optional->colormap;
  return None;
}

}  // namespace

int Darwin_X_ChangeWindowAttributes(WindowPtr window, Mask valueMask, const uint32_t* values, ClientPtr client) {
  if (window->drawable.c_class == InputOnly && (valueMask & ~InputOnlyAttributes)) return BadMatch;
  int error = Success;
  bool checkOptional = false;
  Mask changed = 0;
  Mask remaining = valueMask;
  const uint32_t* value = values;
  while (remaining && error == Success) {
    const Mask bit = remaining & (~remaining + 1);
    remaining &= ~bit;
    const uint32_t v = *value++;
    const unsigned low = v & 0xff;
    switch (bit) {
      case CWBackPixmap:
        if (v == None) {
          if (client->trustLevel != XSecurityClientTrusted) break;
          // A root window keeps its default background.
          if (window->parent) window->backgroundState = BackgroundNone;
        } else if (v == ParentRelative) {
          if (window->parent && window->parent->drawable.depth != window->drawable.depth) {
            error = BadMatch;
            break;
          }
          if (window->parent) window->backgroundState = BackgroundParentRelative;
        } else {
          client->errorValue = v;
          error = BadPixmap;
          break;
        }
        changed |= CWBackPixmap;
        break;
      case CWBackPixel:
        window->backgroundState = BackgroundPixel;
        window->background.pixel = v;
        changed = (changed & ~CWBackPixmap) | CWBackPixel;
        break;
      case CWBorderPixmap:
        if (v == CopyFromParent) {
          WindowPtr parent = window->parent;
          if (!parent || parent->drawable.depth != window->drawable.depth || !parent->borderIsPixel) {
            // A parent's border pixmap could only come from a pixmap, and
            // there are none.
            error = BadMatch;
            break;
          }
          window->borderIsPixel = 1;
          window->border.pixel = parent->border.pixel;
          changed = (changed & ~CWBorderPixmap) | CWBorderPixel;
        } else {
          client->errorValue = v;
          error = BadPixmap;
        }
        break;
      case CWBorderPixel:
        window->borderIsPixel = 1;
        window->border.pixel = v;
        changed = (changed & ~CWBorderPixmap) | CWBorderPixel;
        break;
      case CWBitGravity:
      case CWWinGravity:
        if (low > StaticGravity) {
          client->errorValue = low;
          error = BadValue;
          break;
        }
        if (bit == CWBitGravity)
          window->bitGravity = low;
        else
          window->winGravity = low;
        changed |= bit;
        break;
      case CWBackingStore:
        if (low > Always) {
          client->errorValue = low;
          error = BadValue;
          break;
        }
        window->backingStore = low;
        window->forcedBS = 0;
        changed |= bit;
        break;
      case CWBackingPlanes:
      case CWBackingPixel: {
        const uint32_t fallback = bit == CWBackingPlanes ? ~0u : 0u;
        if (!window->optional && v == fallback) break;
        if (!MakeWindowOptional(window)) {
          error = BadAlloc;
          break;
        }
        if (bit == CWBackingPlanes)
          window->optional->backingBitPlanes = v;
        else
          window->optional->backingPixel = v;
        if (v == fallback) checkOptional = true;
        changed |= bit;
        break;
      }
      case CWOverrideRedirect:
      case CWSaveUnder:
        if (low > 1) {
          client->errorValue = low;
          error = BadValue;
          break;
        }
        if (bit == CWOverrideRedirect)
          window->overrideRedirect = low;
        else
          window->saveUnder = low;  // no child windows to save under yet
        changed |= bit;
        break;
      case CWEventMask:
        error = EventSelectForWindow(window, client, v);
        if (error == Success) changed |= bit;
        break;
      case CWDontPropagate:
        error = EventSuppressForWindow(window, client, v, &checkOptional);
        if (error == Success) changed |= bit;
        break;
      case CWColormap: {
        Colormap id = v;
        if (id == CopyFromParent) {
          WindowPtr parent = window->parent;
          if (!parent || (window->optional && window->optional->visual != WindowVisual(parent)) ||
              parent->drawable.c_class == InputOnly || WindowColormap(parent) == None) {
            error = BadMatch;
            break;
          }
          id = WindowColormap(parent);
        }
        client->errorValue = id;
        error = BadColor;
        break;
      }
      case CWCursor:
        if (v == None) {
          // A root window falls back to the root cursor.
          if (window->parent) window->cursorIsNone = 1;
          changed |= bit;
        } else {
          client->errorValue = v;
          error = BadCursor;
        }
        break;
      default:
        client->errorValue = valueMask;
        error = BadValue;
        break;
    }
  }
  if (checkOptional) CheckWindowOptionalNeed(window);
  ScreenPtr screen = window->drawable.pScreen;
  if (screen->ChangeWindowAttributes) screen->ChangeWindowAttributes(window, changed);
  return error;
}

void Darwin_X_GetWindowAttributes(WindowPtr window, ClientPtr client, xGetWindowAttributesReply* reply) {
  std::memset(reply, 0, sizeof(*reply));
  reply->type = X_Reply;
  reply->sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply->length = 3;
  reply->bitGravity = static_cast<uint8_t>(window->bitGravity);
  reply->winGravity = static_cast<uint8_t>(window->winGravity);
  reply->backingStore = static_cast<uint8_t>(
      window->forcedBS && window->backingStore != static_cast<unsigned>(Always) ? NotUseful : window->backingStore);
  reply->backingBitPlanes = window->optional ? window->optional->backingBitPlanes : ~0u;
  reply->backingPixel = window->optional ? window->optional->backingPixel : 0;
  reply->saveUnder = static_cast<uint8_t>(window->saveUnder);
  reply->overrideRedirect = static_cast<uint8_t>(window->overrideRedirect);
  reply->mapState = !window->mapped ? IsUnmapped : window->realized ? IsViewable : IsUnviewable;
  reply->colormap = window->drawable.c_class == InputOnly ? None : WindowColormap(window);
  reply->mapInstalled = reply->colormap != None && IsMapInstalled(reply->colormap, window);
  reply->yourEventMask = EventMaskForClient(window, client);
  reply->allEventMasks = window->eventMask | wOtherEventMasks(window);
  reply->doNotPropagateMask = static_cast<uint16_t>(wDontPropagateMask(window));
  reply->windowClass = window->drawable.c_class;
  reply->visualID = WindowVisual(window);
}

int ProcChangeWindowAttributes(ClientPtr client) {
  auto* stuff = RequestAtLeast<xChangeWindowAttributesReq>(client);
  if (!stuff) return BadLength;
  WindowPtr window = SecurityLookupWindow(stuff->window, client, SecurityWriteAccess);
  if (!window) return BadWindow;
  // The value list is checked once the window is known.
  if (!RequestWithValues<xChangeWindowAttributesReq>(client, stuff->valueMask)) return BadLength;
  const auto* values = reinterpret_cast<const uint32_t*>(RequestTail(stuff));
  const int result = Darwin_X_ChangeWindowAttributes(window, stuff->valueMask, values, client);
  if (result != Success) return result;
  return client->closeException;
}

int ProcGetWindowAttributes(ClientPtr client) {
  auto* stuff = RequestExact<xGetWindowAttributesReq>(client);
  if (!stuff) return BadLength;
  WindowPtr window = SecurityLookupWindow(stuff->id, client, SecurityReadAccess);
  if (!window) return BadWindow;
  xGetWindowAttributesReply reply;
  Darwin_X_GetWindowAttributes(window, client, &reply);
  WriteReplyToClient(client, sizeof(reply), &reply);
  return client->closeException;
}
