// The font requests: their checks, then the font code's work (font.cc,
// fontpath.cc).
#include <algorithm>
#include <cstring>

#include "dix/dispatch.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/swap.h"
#include "os/os.h"
#include "windows/fonts/font.h"
#include "windows/gc/gc.h"

namespace {

// A font by its own ID, or the font of the GC with that ID (both read).
FontPtr LookupFontOrGCFont(ClientPtr client, XID id) {
  if (auto* font = static_cast<FontPtr>(SecurityLookupIDByType(client, id, RT_FONT, SecurityReadAccess)))
    return font;
  if (auto* gc = static_cast<GCPtr>(SecurityLookupIDByType(client, id, RT_GC, SecurityReadAccess))) return gc->font;
  return nullptr;
}

}  // namespace

int ProcOpenFont(ClientPtr client) {
  auto* stuff = RequestAtLeast<xOpenFontReq>(client);
  if (!stuff || !RequestWithBytes<xOpenFontReq>(client, stuff->nbytes)) return BadLength;
  client->errorValue = stuff->fid;
  if (!LegalNewID(stuff->fid, client)) return BadIDChoice;
  const int error =
      OpenFont(client, stuff->fid, 0, stuff->nbytes, reinterpret_cast<const char*>(RequestTail(stuff)));
  return error != Success ? error : client->closeException;
}

int ProcCloseFont(ClientPtr client) {
  auto* stuff = RequestExact<xCloseFontReq>(client);
  if (!stuff) return BadLength;
  if (!SecurityLookupIDByType(client, stuff->id, RT_FONT, SecurityDestroyAccess)) {
    client->errorValue = stuff->id;
    return BadFont;
  }
  FreeResource(stuff->id, RT_NONE);
  return client->closeException;
}

int ProcQueryFont(ClientPtr client) {
  auto* stuff = RequestExact<xQueryFontReq>(client);
  if (!stuff) return BadLength;
  client->errorValue = stuff->id;
  FontPtr font = LookupFontOrGCFont(client, stuff->id);
  if (!font) return BadFont;
  const fontlib::Info info = FontInfoOf(font);
  auto same = [](const fontlib::Metrics& a, const fontlib::Metrics& b) {
    return a.leftSideBearing == b.leftSideBearing && a.rightSideBearing == b.rightSideBearing &&
           a.characterWidth == b.characterWidth && a.ascent == b.ascent && a.descent == b.descent;
  };
  // The reply's bounds are the ink bounds, so they decide: the character
  // infos are left out only when every character's metrics, ink included,
  // are the same.
  const int64_t n = same(info.inkMinbounds, info.inkMaxbounds)
                        ? 0
                        : int64_t{info.lastRow - info.firstRow + 1} * (info.lastCol - info.firstCol + 1);
  const int64_t size = int64_t{sizeof(xQueryFontReply)} + int64_t{sizeof(xFontProp)} * info.nprops +
                       int64_t{sizeof(xCharInfo)} * std::max<int64_t>(n, 0);
  auto* reply = static_cast<xQueryFontReply*>(Xcalloc(static_cast<long>(size)));
  if (!reply) return BadAlloc;
  reply->type = X_Reply;
  reply->sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply->length = static_cast<uint32_t>((size - 32) / 4);
  QueryFont(font, reply, static_cast<int>(std::max<int64_t>(n, 0)));
  WriteReplyToClient(client, static_cast<int>(size), reply);
  Xfree(reply);
  return client->closeException;
}

int ProcQueryTextExtents(ClientPtr client) {
  auto* stuff = RequestAtLeast<xQueryTextExtentsReq>(client);
  if (!stuff) return BadLength;
  FontPtr font = LookupFontOrGCFont(client, stuff->fid);
  if (!font) {
    client->errorValue = stuff->fid;
    return BadFont;
  }
  uint64_t count = RequestTailBytes<xQueryTextExtentsReq>(client) / 2;
  if (stuff->oddLength) {
    if (count == 0) return BadLength;
    count--;
  }
  fontlib::Extents extents;
  if (!fontlib::QueryTextExtents(LibFont(font), count, RequestTail(stuff), &extents)) return BadAlloc;
  xQueryTextExtentsReply reply{};
  reply.type = X_Reply;
  reply.drawDirection = static_cast<uint8_t>(extents.drawDirection);
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.fontAscent = static_cast<int16_t>(extents.fontAscent);
  reply.fontDescent = static_cast<int16_t>(extents.fontDescent);
  reply.overallAscent = static_cast<int16_t>(extents.overallAscent);
  reply.overallDescent = static_cast<int16_t>(extents.overallDescent);
  reply.overallWidth = extents.overallWidth;
  reply.overallLeft = extents.overallLeft;
  reply.overallRight = extents.overallRight;
  return SendReply(client, reply);
}

int ProcListFonts(ClientPtr client) {
  auto* stuff = RequestAtLeast<xListFontsReq>(client);
  if (!stuff || !RequestWithBytes<xListFontsReq>(client, stuff->nbytes)) return BadLength;
  const int error = ListFonts(client, RequestTail(stuff), stuff->nbytes, stuff->maxNames);
  return error != Success ? error : client->closeException;
}

int ProcListFontsWithInfo(ClientPtr client) {
  auto* stuff = RequestAtLeast<xListFontsWithInfoReq>(client);
  if (!stuff || !RequestWithBytes<xListFontsWithInfoReq>(client, stuff->nbytes)) return BadLength;
  const int error = StartListFontsWithInfo(client, stuff->nbytes, RequestTail(stuff), stuff->maxNames);
  return error != Success ? error : client->closeException;
}

int ProcSetFontPath(ClientPtr client) {
  auto* stuff = RequestAtLeast<xSetFontPathReq>(client);
  if (!stuff) return BadLength;
  // The counted strings must fit what follows, with at most the padding
  // left over.
  const uint8_t* strings = RequestTail(stuff);
  const uint64_t available = RequestTailBytes<xSetFontPathReq>(client);
  uint64_t used = 0;
  for (unsigned i = 0; i < stuff->nFonts; i++) {
    if (used >= available) return BadLength;
    used += 1 + uint64_t{strings[used]};
    if (used > available) return BadLength;
  }
  if (available - used > 3) return BadLength;
  int bad = 0;
  const int error = SetFontPath(client, stuff->nFonts, strings, &bad);
  if (error != Success) {
    client->errorValue = static_cast<XID>(bad);
    return error;
  }
  return client->closeException;
}

int ProcGetFontPath(ClientPtr client) {
  if (!RequestExact<xGetFontPathReq>(client)) return BadLength;
  int count = 0, length = 0;
  const uint8_t* path = GetFontPath(&count, &length);
  if (!path) return BadAlloc;
  xGetFontPathReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.nPaths = static_cast<uint16_t>(count);
  const int bytes = count + length;
  reply.length = static_cast<uint32_t>(RequestUnits(static_cast<uint64_t>(bytes)));
  WriteReplyToClient(client, sizeof(reply), &reply);
  if (bytes > 0) {
    // Padding comes from WriteToClient.
    WriteToClient(client, bytes, path);
  }
  return client->closeException;
}
