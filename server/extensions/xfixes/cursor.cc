// XFIXES's cursors: the cursor the server shows (followed by covering every
// screen's DisplayCursor) with its image as ARGB pixels, cursor names, and
// replacing a cursor, or every cursor of a name, wherever it is used.
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <vector>

#include "dix/atom.h"
#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/main.h"
#include "dix/privates.h"
#include "dix/request.h"
#include "dix/swap.h"
#include "dix/wrap.h"
#include "extensions/xfixes/xfixes.h"
#include "os/os.h"
#include "os/output.h"
#include "proto/xfixesproto.h"
#include "proto/xproto.h"
#include "windows/cursors/cursor.h"
#include "windows/input/grabs.h"
#include "windows/input/inputhooks.h"
#include "windows/input/sprite.h"
#include "windows/tree/window.h"

namespace {

struct CursorScreenRecord {
  Wrap<CloseScreenProcPtr> CloseScreen;
  Wrap<DisplayCursorProcPtr> DisplayCursor;
};

PrivateKey<CursorScreenRecord> cursorScreenKey;
uint32_t cursorGeneration;

// The cursor most recently given to a screen's DisplayCursor; null until
// the first one of the generation (the cursors of an ended generation are
// gone).
CursorPtr cursorCurrent;

bool XFixesDisplayCursor(ScreenPtr screen, CursorPtr cursor) {
  bool ok;
  {
    Unwrapped below(cursorScreenKey.Get(screen)->DisplayCursor);
    ok = screen->DisplayCursor ? screen->DisplayCursor(screen, cursor) : true;
  }
  if (cursor != cursorCurrent) {
    cursorCurrent = cursor;
    XFixesSendCursorNotify(cursor);
  }
  return ok;
}

bool XFixesCloseScreen(int index, ScreenPtr screen) {
  CursorScreenRecord* record = cursorScreenKey.Get(screen);
  UnwrapSlot(screen->wraps, record->CloseScreen);
  UnwrapSlot(screen->wraps, record->DisplayCursor);
  cursorScreenKey.Set(screen, nullptr);
  cursorCurrent = nullptr;
  const bool ok = screen->CloseScreen ? screen->CloseScreen(index, screen) : true;
  Xfree(record);
  return ok;
}

// ---- Images ------------------------------------------------------------------------

uint32_t Argb(unsigned red, unsigned green, unsigned blue) {
  return 0xFF000000u | (red & 0xFF00u) << 8 | (green & 0xFF00u) | blue >> 8;
}

// The cursor's pixels, row by row: its ARGB image, or its two colours where
// its mask shows and 0 elsewhere.
void CopyCursorToImage(const CursorRec& cursor, uint32_t* image) {
  const CursorBits& bits = *cursor.bits;
  if (bits.argb) {
    std::memcpy(image, bits.argb, size_t{bits.width} * bits.height * sizeof(uint32_t));
    return;
  }
  const uint32_t fore = Argb(cursor.foreRed, cursor.foreGreen, cursor.foreBlue);
  const uint32_t back = Argb(cursor.backRed, cursor.backGreen, cursor.backBlue);
  const size_t stride = (bits.width + 31u) / 32 * 4;
  const bool lsbFirst = screenInfo.bitmapBitOrder == LSBFirst;
  for (size_t y = 0; y < bits.height; y++)
    for (size_t x = 0; x < bits.width; x++) {
      const size_t at = y * stride + x / 8;
      const unsigned bit = lsbFirst ? 1u << (x & 7) : 0x80u >> (x & 7);
      *image++ = !(bits.mask[at] & bit) ? 0 : (bits.source[at] & bit) ? fore : back;
    }
}

// A cursor name's text: empty for an unnamed cursor; the length field has
// 16 bits.
std::string_view NameOf(CursorPtr cursor) {
  std::string_view name = cursor->name != None ? AtomName(cursor->name) : std::string_view();
  return name.substr(0, std::min<size_t>(name.size(), 0xFFFF));
}

// The reply of GetCursorImage or GetCursorImageAndName: the shown cursor's
// size, hot spot and serial with the pointer's position, its pixels, and
// the name's bytes (empty for GetCursorImage). Sizes are counted in 64 bits:
// a reply that cannot be written in one piece is BadAlloc.
template <typename Reply>
int WriteShownCursor(ClientPtr client, std::string_view name) {
  const CursorRec& cursor = *cursorCurrent;
  const CursorBits& bits = *cursor.bits;
  const uint64_t pixels = uint64_t{bits.width} * bits.height;
  const uint64_t units = pixels + (name.size() + 3) / 4;
  if (sizeof(Reply) + 4 * units > uint64_t{std::numeric_limits<int>::max()}) return BadAlloc;
  std::vector<uint32_t> image;
  try {
    image.resize(pixels);
  } catch (const std::bad_alloc&) {
    return BadAlloc;
  }
  CopyCursorToImage(cursor, image.data());
  int x = 0, y = 0;
  GetSpritePosition(&x, &y);
  Reply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.length = static_cast<uint32_t>(units);
  reply.x = static_cast<int16_t>(x);
  reply.y = static_cast<int16_t>(y);
  reply.width = bits.width;
  reply.height = bits.height;
  reply.xhot = static_cast<uint16_t>(bits.xhot);
  reply.yhot = static_cast<uint16_t>(bits.yhot);
  reply.cursorSerial = cursor.serialNumber;
  if constexpr (requires { reply.cursorName; }) {
    reply.cursorName = cursor.name;
    reply.nbytes = static_cast<uint16_t>(name.size());
  }
  WriteReplyToClient(client, sizeof(reply), &reply);
  if (pixels) {
    client->replySwapProc = CopySwap32Write;
    WriteSwappedDataToClient(client, static_cast<int>(pixels * 4), image.data());
  }
  if (!name.empty()) WriteToClient(client, static_cast<int>(name.size()), name.data());
  return client->closeException;
}

// ---- Replacing cursors ------------------------------------------------------------------

// Which cursors a replacement takes: one cursor, or every cursor of a name.
struct Replacing {
  CursorPtr replacement;
  CursorPtr only;  // null: by name
  Atom name;
  RESTYPE type;  // of the resources being walked
};

bool Replaces(const Replacing& r, CursorPtr cursor) {
  return cursor && cursor != r.replacement && (r.only ? cursor == r.only : cursor->name == r.name);
}

// One resource of the walked type: a window's cursor, a passive grab's
// cursor, or the value of a cursor resource.
void ReplaceIn(void* value, XID id, void* closure) {
  const Replacing& r = *static_cast<const Replacing*>(closure);
  CursorPtr* slot = nullptr;
  if (r.type == RT_WINDOW) {
    auto* window = static_cast<WindowPtr>(value);
    if (!window->optional) return;
    slot = &window->optional->cursor;
  } else if (r.type == RT_PASSIVEGRAB) {
    slot = &static_cast<GrabPtr>(value)->cursor;
  }
  CursorPtr old = slot ? *slot : static_cast<CursorPtr>(value);
  if (!Replaces(r, old)) return;
  r.replacement->refcnt++;
  if (slot)
    *slot = r.replacement;
  else
    ChangeResourceValue(id, RT_CURSOR, r.replacement);
  FreeCursor(old, slot ? 0 : id);
}

// Every use by every client's windows, passive grabs and cursor resources;
// then the pointer shows what it should now. The server's default cursor is
// one of those resources (a client can name its ID): the server's own
// pointer to it follows, or windows whose cursor is set back to None would
// get a cursor that may be gone.
void ReplaceCursor(Replacing r) {
  const bool defaultReplaced = Replaces(r, rootCursor);
  for (int i = 0; i < currentMaxClients; i++) {
    if (!clients[i]) continue;
    for (RESTYPE type : {RT_WINDOW, RT_PASSIVEGRAB, RT_CURSOR}) {
      r.type = type;
      FindClientResourcesByType(clients[i], type, ReplaceIn, &r);
    }
  }
  if (defaultReplaced) rootCursor = r.replacement;
  if (WindowTable && WindowTable[0]) WindowHasNewCursor(WindowTable[0]);
}

CursorPtr LookupCursor(ClientPtr client, XID id, Mask access, int* error) {
  auto* cursor = static_cast<CursorPtr>(SecurityLookupIDByType(client, id, RT_CURSOR, access));
  if (!cursor) {
    client->errorValue = id;
    *error = BadCursor;
  }
  return cursor;
}

// SetCursorName and ChangeCursorByName: the request with exactly its name's
// bytes, and its cursor.
xXFixesCursorNameReq* NamedCursorRequest(ClientPtr client, Mask access, CursorPtr* cursor, int* error) {
  auto* stuff = RequestAtLeast<xXFixesCursorNameReq>(client);
  if (!stuff || !RequestWithBytes<xXFixesCursorNameReq>(client, stuff->nbytes)) {
    *error = BadLength;
    return nullptr;
  }
  *cursor = LookupCursor(client, stuff->cursor, access, error);
  return *cursor ? stuff : nullptr;
}

const char* NameBytes(const xXFixesCursorNameReq* stuff) { return reinterpret_cast<const char*>(RequestTail(stuff)); }

}  // namespace

bool XFixesCursorInit() {
  if (cursorScreenKey.index < 0 || cursorGeneration != serverGeneration) {
    cursorScreenKey.index = AllocateScreenPrivateIndex();
    if (cursorScreenKey.index < 0) return false;
    cursorGeneration = serverGeneration;
  }
  cursorCurrent = nullptr;
  for (int i = 0; i < screenInfo.numScreens; i++) {
    ScreenPtr screen = screenInfo.screens[i];
    if (cursorScreenKey.Get(screen)) continue;  // already covered in this generation
    auto* record = static_cast<CursorScreenRecord*>(Xcalloc(sizeof(CursorScreenRecord)));
    if (!record) return false;
    cursorScreenKey.Set(screen, record);
    WrapSlot(screen->wraps, screen->CloseScreen, record->CloseScreen, XFixesCloseScreen);
    WrapSlot(screen->wraps, screen->DisplayCursor, record->DisplayCursor, XFixesDisplayCursor);
  }
  return true;
}

void XFixesCursorReset() { cursorCurrent = nullptr; }

int ProcXFixesGetCursorImage(ClientPtr client) {
  if (!RequestExact<xXFixesReq>(client)) return BadLength;
  if (!cursorCurrent) return BadCursor;
  return WriteShownCursor<xXFixesGetCursorImageReply>(client, {});
}

int ProcXFixesGetCursorImageAndName(ClientPtr client) {
  if (!RequestExact<xXFixesReq>(client)) return BadLength;
  if (!cursorCurrent) return BadCursor;
  return WriteShownCursor<xXFixesGetCursorImageAndNameReply>(client, NameOf(cursorCurrent));
}

int ProcXFixesSetCursorName(ClientPtr client) {
  CursorPtr cursor = nullptr;
  int error = Success;
  auto* stuff = NamedCursorRequest(client, SecurityWriteAccess, &cursor, &error);
  if (!stuff) return error;
  const Atom atom = MakeAtom(NameBytes(stuff), stuff->nbytes, true);
  if (atom == BAD_RESOURCE) return BadAlloc;
  cursor->name = atom;
  return client->closeException;
}

int ProcXFixesGetCursorName(ClientPtr client) {
  auto* stuff = RequestExact<xXFixesOneIdReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  CursorPtr cursor = LookupCursor(client, stuff->id, SecurityReadAccess, &error);
  if (!cursor) return error;
  const std::string_view name = NameOf(cursor);
  xXFixesGetCursorNameReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.length = static_cast<uint32_t>((name.size() + 3) / 4);
  reply.atom = cursor->name;
  reply.nbytes = static_cast<uint16_t>(name.size());
  WriteReplyToClient(client, sizeof(reply), &reply);
  if (!name.empty()) WriteToClient(client, static_cast<int>(name.size()), name.data());
  return client->closeException;
}

int ProcXFixesChangeCursor(ClientPtr client) {
  auto* stuff = RequestExact<xXFixesTwoIdReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  CursorPtr source = LookupCursor(client, stuff->first, SecurityReadAccess, &error);
  CursorPtr destination = source ? LookupCursor(client, stuff->second, SecurityWriteAccess, &error) : nullptr;
  if (!destination) return error;
  ReplaceCursor({source, destination, None, RT_NONE});
  return client->closeException;
}

int ProcXFixesChangeCursorByName(ClientPtr client) {
  CursorPtr source = nullptr;
  int error = Success;
  auto* stuff = NamedCursorRequest(client, SecurityReadAccess, &source, &error);
  if (!stuff) return error;
  // A name that is no atom names no cursor.
  const Atom name = MakeAtom(NameBytes(stuff), stuff->nbytes, false);
  if (name != None && name != BAD_RESOURCE) ReplaceCursor({source, nullptr, name, RT_NONE});
  return client->closeException;
}
