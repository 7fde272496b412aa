// The requests that read the window tree: a drawable's geometry, a
// window's parent and children, and the translation of a point between two
// windows with the child under it.
#include "windows/tree/treequery.h"

#include <cstring>

#include "dix/request.h"
#include "dix/resource.h"
#include "dix/swap.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "windows/tree/childindex.h"
#include "windows/tree/window.h"

int ProcGetGeometry(ClientPtr client) {
  auto* stuff = RequestExact<xGetGeometryReq>(client);
  if (!stuff) return BadLength;
  // Any window has a geometry, an InputOnly one too (the drawable look-up
  // refuses those, as nothing can be drawn on them).
  auto* drawable =
      static_cast<DrawablePtr>(SecurityLookupIDByClass(client, stuff->id, RC_DRAWABLE, SecurityReadAccess));
  if (!drawable) {
    client->errorValue = stuff->id;
    return BadDrawable;
  }
  xGetGeometryReply reply;
  std::memset(&reply, 0, sizeof(reply));
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.length = 0;
  reply.root = WindowTable[drawable->pScreen->myNum]->drawable.id;
  reply.depth = drawable->depth;
  reply.width = drawable->width;
  reply.height = drawable->height;
  if (drawable->type == UNDRAWABLE_WINDOW || (drawable->type == DRAWABLE_WINDOW && drawable->id == stuff->id)) {
    const auto* window = reinterpret_cast<const WindowRecord*>(drawable);
    reply.x = static_cast<int16_t>(window->origin.x - window->borderWidth);
    reply.y = static_cast<int16_t>(window->origin.y - window->borderWidth);
    reply.borderWidth = window->borderWidth;
  }
  return SendReply(client, reply);
}

int ProcQueryTree(ClientPtr client) {
  auto* stuff = RequestExact<xQueryTreeReq>(client);
  if (!stuff) return BadLength;
  WindowPtr window = SecurityLookupWindow(stuff->id, client, SecurityReadAccess);
  if (!window) return BadWindow;
  WindowPtr head = RealChildHead(window);
  int count = 0;
  for (WindowPtr child = window->lastChild; child != head; child = child->prevSib) count++;
  XID* children = nullptr;
  if (count) {
    children = static_cast<XID*>(Xalloc(static_cast<long>(count * sizeof(XID))));
    if (!children) return BadAlloc;
    int i = 0;
    // Bottom of the stack first.
    for (WindowPtr child = window->lastChild; child != head; child = child->prevSib)
      children[i++] = child->drawable.id;
  }
  xQueryTreeReply reply;
  std::memset(&reply, 0, sizeof(reply));
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.length = static_cast<uint32_t>(count);
  reply.root = WindowTable[window->drawable.pScreen->myNum]->drawable.id;
  reply.parent = window->parent ? window->parent->drawable.id : None;
  reply.nChildren = static_cast<uint16_t>(count);
  WriteReplyToClient(client, sizeof(reply), &reply);
  if (count) {
    if (client->swapped)
      Swap32Write(client, static_cast<int>(count * sizeof(XID)), children);
    else
      WriteToClient(client, static_cast<int>(count * sizeof(XID)), children);
    Xfree(children);
  }
  return client->closeException;
}

int ProcTranslateCoords(ClientPtr client) {
  auto* stuff = RequestExact<xTranslateCoordsReq>(client);
  if (!stuff) return BadLength;
  WindowPtr source = SecurityLookupWindow(stuff->srcWid, client, SecurityReadAccess);
  if (!source) return BadWindow;
  WindowPtr destination = SecurityLookupWindow(stuff->dstWid, client, SecurityReadAccess);
  if (!destination) return BadWindow;
  xTranslateCoordsReply reply;
  std::memset(&reply, 0, sizeof(reply));
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.length = 0;
  if (source->drawable.pScreen != destination->drawable.pScreen) {
    reply.sameScreen = 0;
    reply.child = None;
    reply.dstX = reply.dstY = 0;
  } else {
    reply.sameScreen = 1;
    reply.child = None;
    // Screen coordinates of the point.
    const int x = static_cast<int16_t>(source->drawable.x + stuff->srcX);
    const int y = static_cast<int16_t>(source->drawable.y + stuff->srcY);
    // A shaped window holds only the points of its border region.
    if (WindowPtr child = TopmostChildAt(destination, x, y)) reply.child = child->drawable.id;
    reply.dstX = static_cast<int16_t>(x - destination->drawable.x);
    reply.dstY = static_cast<int16_t>(y - destination->drawable.y);
  }
  return SendReply(client, reply);
}
