// XFree86-Bigfont: QueryFont for fonts with many characters. The
// per-character metrics go either into a shared-memory segment that local
// clients of the server's byte order attach (one segment per font, kept
// while the font is open), or into the reply as the distinct metrics
// records and one 16-bit index per character.
//
// Segments are made private to the server's user (mode 0600): another
// user's client cannot attach them and gets the metrics in the reply by
// asking again without shared memory, as every client must when an attach
// fails.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "dix/client.h"
#include "dix/dispatch.h"
#include "dix/extension.h"
#include "dix/privates.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/screen.h"
#include "dix/swap.h"
#include "dix/wrap.h"
#include "extensions/extinit.h"
#include "os/access.h"
#include "os/os.h"
#include "proto/bigfontproto.h"
#include "proto/swaptables.h"
#include "proto/xproto.h"
#include "windows/fonts/font.h"
#include "windows/gc/gc.h"

namespace {

// A font's segment: its metrics records, then the signature.
struct ShmDesc {
  ShmDesc* next;
  ShmDesc** prev;  // the pointer that points here
  FontPtr font;
  int shmid;
  void* attachAddr;
};

// Where a font closes: every screen's UnrealizeFont.
struct BigfontScreenRec {
  Wrap<UnrealizeFontProcPtr> UnrealizeFont;
};

ShmDesc* ShmList = nullptr;
uint32_t signature = 0;
size_t pagesize = 4096;
PrivateKey<BigfontScreenRec> bigfontScreenKey;

// Fonts whose metrics take fewer bytes than this travel in the reply:
// segments are a scarce system resource.
constexpr size_t kShmThreshold = 3500;

ShmDesc* FindSegment(FontPtr font) {
  for (ShmDesc* desc = ShmList; desc; desc = desc->next)
    if (desc->font == font) return desc;
  return nullptr;
}

// A new segment for n metrics records and the signature, at the head of
// the list; null (with a message) when the system gives none.
ShmDesc* MakeSegment(FontPtr font, size_t n) {
  const size_t size = (n * sizeof(xCharInfo) + 4 + pagesize - 1) / pagesize * pagesize;
  auto* desc = static_cast<ShmDesc*>(Xalloc(sizeof(ShmDesc)));
  if (!desc) return nullptr;
  const int shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (shmid == -1) {
    ErrorF("XFree86-Bigfont extension: shmget() failed, size = %u, errno = %d\n", static_cast<unsigned>(size), errno);
    Xfree(desc);
    return nullptr;
  }
  void* addr = shmat(shmid, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) {
    ErrorF("XFree86-Bigfont extension: shmat() failed, size = %u, errno = %d\n", static_cast<unsigned>(size), errno);
    shmctl(shmid, IPC_RMID, nullptr);
    Xfree(desc);
    return nullptr;
  }
  *desc = ShmDesc{ShmList, &ShmList, font, shmid, addr};
  if (ShmList) ShmList->prev = &desc->next;
  ShmList = desc;
  return desc;
}

void FreeSegment(ShmDesc* desc) {
  shmctl(desc->shmid, IPC_RMID, nullptr);
  shmdt(desc->attachAddr);
  *desc->prev = desc->next;
  if (desc->next) desc->next->prev = desc->prev;
  Xfree(desc);
}

void FreeAllSegments() {
  while (ShmList) FreeSegment(ShmList);
}

// A closing font takes its segment with it.
bool BigfontUnrealizeFont(ScreenPtr screen, FontPtr font) {
  if (ShmDesc* desc = FindSegment(font)) FreeSegment(desc);
  Unwrapped below(bigfontScreenKey.Get(screen)->UnrealizeFont);
  return screen->UnrealizeFont ? screen->UnrealizeFont(screen, font) : true;
}

// A client that can attach the server's segments: on this machine, and
// reading their records in its own byte order.
bool CanShareMemory(ClientPtr client) { return !client->swapped && LocalClient(client); }

int ProcXF86BigfontQueryVersion(ClientPtr client) {
  if (!RequestExact<xXF86BigfontQueryVersionReq>(client)) return BadLength;
  xXF86BigfontQueryVersionReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.capabilities = CanShareMemory(client) ? XF86Bigfont_CAP_LocalShm : 0;
  reply.majorVersion = XF86BigfontMajorVersion;
  reply.minorVersion = XF86BigfontMinorVersion;
  reply.uid = static_cast<uint32_t>(geteuid());
  reply.gid = static_cast<uint32_t>(getegid());
  reply.signature = signature;
  return SendReply(client, reply);
}

bool SameMetrics(const xCharInfo& a, const xCharInfo& b) {
  return a.leftSideBearing == b.leftSideBearing && a.rightSideBearing == b.rightSideBearing &&
         a.characterWidth == b.characterWidth && a.ascent == b.ascent && a.descent == b.descent &&
         a.attributes == b.attributes;
}

uint32_t HashMetrics(const xCharInfo& m) {
  const auto u = [](int16_t v) { return static_cast<uint32_t>(static_cast<int32_t>(v)); };
  const uint32_t h = (u(m.leftSideBearing) << 27) + (u(m.leftSideBearing) >> 5) + (u(m.rightSideBearing) << 23) +
                     (u(m.rightSideBearing) >> 9) + (u(m.characterWidth) << 16) + (u(m.ascent) << 11) +
                     (u(m.descent) << 6);
  return h ^ m.attributes;
}

// Numbers the distinct records of metrics[0, n) in order of first
// appearance: index[i] is the number of record i, uniq[k] the first
// record numbered k. Returns the number of distinct records, or -1 without
// memory.
int UniqueMetrics(const xCharInfo* metrics, size_t n, uint16_t* index, xCharInfo* uniq) {
  // Open addressing over a table at least twice the records' number, so
  // that the chains stay short however alike the hashes are.
  size_t buckets = 1;
  while (buckets < 2 * n) buckets <<= 1;
  auto* table = static_cast<int32_t*>(Xalloc(static_cast<long>(buckets * sizeof(int32_t))));
  if (!table) return -1;
  std::fill(table, table + buckets, -1);
  int count = 0;
  for (size_t i = 0; i < n; i++) {
    size_t at = HashMetrics(metrics[i]) & (buckets - 1);
    while (table[at] >= 0 && !SameMetrics(uniq[table[at]], metrics[i])) at = (at + 1) & (buckets - 1);
    if (table[at] < 0) {
      table[at] = count;
      uniq[count++] = metrics[i];
    }
    index[i] = static_cast<uint16_t>(table[at]);
  }
  Xfree(table);
  return count;
}

// A font by its own ID, or the font of the GC with that ID.
FontPtr LookupFontOrGCFont(ClientPtr client, XID id) {
  if (auto* font = static_cast<FontPtr>(SecurityLookupIDByType(client, id, RT_FONT, SecurityReadAccess)))
    return font;
  if (auto* gc = static_cast<GCPtr>(SecurityLookupIDByType(client, id, RT_GC, SecurityReadAccess))) return gc->font;
  return nullptr;
}

// The reply's lists, swapped while its counts are still in the server's
// order: the properties, and without a segment the distinct records and
// the indices.
void SwapQueryFontLists(uint8_t* reply, size_t size) {
  xXF86BigfontQueryFontReply head;
  if (size < sizeof(head)) return;
  std::memcpy(&head, reply, sizeof(head));
  uint8_t* at = reply + sizeof(head);
  size_t left = size - sizeof(head);
  auto take = [&](size_t count, size_t itemSize) {
    const size_t fit = std::min(count, left / itemSize);
    uint8_t* items = at;
    at += fit * itemSize;
    left -= fit * itemSize;
    return std::pair{items, fit};
  };
  auto [props, nProps] = take(head.nFontProps, sizeof(xFontProp));
  SwapItemsInPlace(props, nProps, fontPropSwap);
  if (head.nCharInfos == 0 || head.shmid != -1) return;
  auto [uniq, nUniq] = take(head.nUniqCharInfos, sizeof(xCharInfo));
  SwapItemsInPlace(uniq, nUniq, charInfoSwap);
  auto [indices, nIndices] = take(head.nCharInfos, 2);
  SwapShorts(reinterpret_cast<uint16_t*>(indices), nIndices);
}

int ProcXF86BigfontQueryFont(ClientPtr client) {
  auto* stuff = RequestAtLeast<xXF86BigfontQueryFontOldReq>(client);
  if (!stuff) return BadLength;
  uint32_t flags;
  if (RequestExact<xXF86BigfontQueryFontOldReq>(client))
    flags = CanShareMemory(client) ? XF86Bigfont_FLAGS_Shm : 0;
  else if (auto* full = RequestExact<xXF86BigfontQueryFontReq>(client))
    flags = full->flags;
  else
    return BadLength;
  // A segment holds the server's byte order: a client that cannot read
  // it, or cannot reach it, never gets one, whatever it asks for.
  const bool wantsShm = (flags & XF86Bigfont_FLAGS_Shm) && CanShareMemory(client);

  client->errorValue = stuff->id;
  FontPtr font = LookupFontOrGCFont(client, stuff->id);
  if (!font) return BadFont;
  const fontlib::Info info = FontInfoOf(font);
  const fontlib::Metrics& lo = info.inkMinbounds;
  const fontlib::Metrics& hi = info.inkMaxbounds;
  const bool uniform = lo.leftSideBearing == hi.leftSideBearing && lo.rightSideBearing == hi.rightSideBearing &&
                       lo.descent == hi.descent && lo.ascent == hi.ascent && lo.characterWidth == hi.characterWidth;
  // A font whose ranges are empty has no characters to describe.
  const int64_t rows = int64_t{info.lastRow} - info.firstRow + 1, columns = int64_t{info.lastCol} - info.firstCol + 1;
  const size_t n = uniform || rows <= 0 || columns <= 0 ? 0 : static_cast<size_t>(rows * columns);

  ShmDesc* desc = n ? FindSegment(font) : nullptr;
  const bool fresh = !desc && wantsShm && n * sizeof(xCharInfo) + 4 >= kShmThreshold;
  if (fresh) desc = MakeSegment(font, n);
  const bool useShm = desc && wantsShm;

  // The core's QueryFont reply gives the font's head, its properties and,
  // when they must be read, its metrics.
  const size_t coreMetrics = desc && !fresh ? 0 : n;
  const size_t propBytes = size_t(info.nprops) * sizeof(xFontProp);
  auto* core = static_cast<xQueryFontReply*>(
      Xcalloc(static_cast<long>(sizeof(xQueryFontReply) + propBytes + coreMetrics * sizeof(xCharInfo))));
  if (!core) {
    if (fresh && desc) FreeSegment(desc);
    return BadAlloc;
  }
  QueryFont(font, core, static_cast<int>(coreMetrics));
  const auto* props = reinterpret_cast<const uint8_t*>(core + 1);
  const xCharInfo* metrics = desc && !fresh ? static_cast<const xCharInfo*>(desc->attachAddr)
                                            : reinterpret_cast<const xCharInfo*>(props + propBytes);
  if (fresh && desc) {
    std::memcpy(desc->attachAddr, metrics, n * sizeof(xCharInfo));
    std::memcpy(static_cast<uint8_t*>(desc->attachAddr) + n * sizeof(xCharInfo), &signature, 4);
  }

  // Without a segment: the distinct records and an index per character.
  uint16_t* index = nullptr;
  xCharInfo* uniq = nullptr;
  int nUniq = 0;
  if (n && !useShm) {
    index = static_cast<uint16_t*>(Xalloc(static_cast<long>(n * sizeof(uint16_t))));
    uniq = static_cast<xCharInfo*>(Xalloc(static_cast<long>(n * sizeof(xCharInfo))));
    nUniq = index && uniq ? UniqueMetrics(metrics, n, index, uniq) : -1;
    if (nUniq < 0) {
      Xfree(index);
      Xfree(uniq);
      Xfree(core);
      return BadAlloc;
    }
  }
  const size_t indexBytes = (n && !useShm) ? (n * 2 + 3) / 4 * 4 : 0;
  const size_t size = sizeof(xXF86BigfontQueryFontReply) + propBytes + size_t(nUniq) * sizeof(xCharInfo) + indexBytes;
  auto* reply = static_cast<uint8_t*>(Xcalloc(static_cast<long>(size)));
  if (reply) {
    xXF86BigfontQueryFontReply head{};
    std::memcpy(&head, core, sizeof(xQueryFontReply));
    head.type = X_Reply;
    head.sequenceNumber = static_cast<uint16_t>(client->sequence);
    head.length = static_cast<uint32_t>((size - 32) / 4);
    head.nCharInfos = static_cast<uint32_t>(n);
    head.nUniqCharInfos = static_cast<uint32_t>(nUniq);
    head.shmid = useShm ? desc->shmid : -1;
    head.shmsegoffset = 0;
    uint8_t* at = reply;
    std::memcpy(at, &head, sizeof(head));
    at += sizeof(head);
    std::memcpy(at, props, propBytes);
    at += propBytes;
    if (nUniq) std::memcpy(at, uniq, size_t(nUniq) * sizeof(xCharInfo));
    at += size_t(nUniq) * sizeof(xCharInfo);
    if (index) std::memcpy(at, index, n * sizeof(uint16_t));
    WriteReplyToClient(client, static_cast<int>(size), reply);
  }
  Xfree(reply);
  Xfree(index);
  Xfree(uniq);
  Xfree(core);
  return reply ? client->closeException : BadAlloc;
}

constexpr RequestRow bigfontRequests[] = {
    {X_XF86BigfontQueryVersion, ProcXF86BigfontQueryVersion, ExactRequest<xXF86BigfontQueryVersionReq>(""),
     ReplyLayout<xXF86BigfontQueryVersionReply>("2s 5l")},
    // A swapped client's flags stay as they came: it never gets a segment.
    {X_XF86BigfontQueryFont, ProcXF86BigfontQueryFont, ExactRequest<xXF86BigfontQueryFontReq>("l 4b"),
     ReplyLayout<xXF86BigfontQueryFontReply>("6s 4b 6s 4b 4s 4b 2s 4l", SwapQueryFontLists)},
};

void XF86BigfontResetProc(ExtensionRecord*) {
  FreeAllSegments();
  for (int i = 0; i < screenInfo.numScreens; i++) {
    ScreenPtr screen = screenInfo.screens[i];
    if (BigfontScreenRec* rec = bigfontScreenKey.Get(screen)) {
      UnwrapSlot(screen->wraps, rec->UnrealizeFont);
      Xfree(rec);
      bigfontScreenKey.Set(screen, nullptr);
    }
  }
}

}  // namespace

void XFree86BigfontExtensionInit() {
  bigfontScreenKey.index = AllocateScreenPrivateIndex();
  if (bigfontScreenKey.index < 0) return;
  // A segment is found by its font, so every screen must report the
  // font's closing before a freed font's address can be reused.
  bool wrapped = true;
  for (int i = 0; i < screenInfo.numScreens; i++) {
    ScreenPtr screen = screenInfo.screens[i];
    auto* rec = wrapped ? static_cast<BigfontScreenRec*>(Xcalloc(sizeof(BigfontScreenRec))) : nullptr;
    bigfontScreenKey.Set(screen, rec);
    if (!rec) {
      wrapped = false;
      continue;
    }
    WrapSlot(screen->wraps, screen->UnrealizeFont, rec->UnrealizeFont, BigfontUnrealizeFont);
  }
  if (!wrapped || !AddExtension(XF86BigfontName, 0, 0, bigfontRequests, XF86BigfontResetProc)) {
    XF86BigfontResetProc(nullptr);
    return;
  }
  // A new signature every generation, so that a client can tell a segment
  // of this server from stale memory.
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  const auto draw = [] { return static_cast<uint32_t>(static_cast<double>(std::rand()) / RAND_MAX * 65535.0); };
  const uint32_t high = draw();
  signature = (high << 16) | draw();
  if (long size = sysconf(_SC_PAGESIZE); size > 0) pagesize = static_cast<size_t>(size);
}
