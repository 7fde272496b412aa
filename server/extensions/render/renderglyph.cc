// RENDER glyph requests. Glyph images arrive in one request with their IDs
// and metrics; a request that does not hold what it announces adds nothing.
// Glyph strings are items of glyph IDs and pen movements, with items that
// switch to another glyph set in between.
#include "extensions/render/renderglyph.h"

#include <climits>
#include <cstring>

#include "dix/request.h"
#include "dix/resource.h"
#include "render/glyph.h"
#include "extensions/render/renderpicture.h"
#include "os/os.h"
#include "proto/renderproto.h"

namespace {

GlyphSetPtr LookupGlyphSet(ClientPtr client, XID id, Mask access, int* error) {
  auto* set = static_cast<GlyphSetPtr>(SecurityLookupIDByType(client, id, GlyphSetType, access));
  if (!set) {
    client->errorValue = id;
    *error = RenderErrBase + BadGlyphSet;
  }
  return set;
}

// An array of `count` elements: on the stack up to Local of them, else
// allocated; freed when it goes out of scope.
template <typename T, size_t Local>
class ScratchArray {
 public:
  ScratchArray() = default;
  ScratchArray(const ScratchArray&) = delete;
  ScratchArray& operator=(const ScratchArray&) = delete;
  ~ScratchArray() {
    if (data_ != local_) Xfree(data_);
  }
  // False when the memory cannot be had.
  bool Reserve(uint64_t count) {
    if (count <= Local) return true;
    const long size = count > LONG_MAX ? -1 : XallocArraySize(static_cast<long>(count), sizeof(T));
    data_ = size < 0 ? nullptr : static_cast<T*>(Xalloc(size));
    return data_ != nullptr;
  }
  T* data() { return data_; }
  T& operator[](size_t i) { return data_[i]; }

 private:
  T local_[Local];
  T* data_ = local_;
};

constexpr uint64_t Padded4(uint64_t bytes) { return (bytes + 3) & ~uint64_t{3}; }

uint32_t ReadGlyphId(const uint8_t* p, size_t size) {
  if (size == 1) return *p;
  if (size == 2) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The glyph ID size of CompositeGlyphs8, 16 and 32.
size_t GlyphIdSize(ClientPtr client) {
  switch (RequestDataByte(client)) {
    case X_RenderCompositeGlyphs8:
      return 1;
    case X_RenderCompositeGlyphs16:
      return 2;
    default:
      return 4;
  }
}

}  // namespace

int ProcRenderCreateGlyphSet(ClientPtr client) {
  auto* stuff = RequestExact<xRenderCreateGlyphSetReq>(client);
  if (!stuff) return BadLength;
  client->errorValue = stuff->gsid;
  if (!LegalNewID(stuff->gsid, client)) return BadIDChoice;
  int error = Success;
  PictFormatPtr format = RenderLookupFormat(client, stuff->format, &error);
  if (!format) return error;
  const int fdepth = GlyphDepthClass(format->depth);
  if (fdepth < 0 || format->type != PictTypeDirect) return BadMatch;
  GlyphSetPtr set = AllocateGlyphSet(fdepth, format);
  if (!set) return BadAlloc;
  if (!AddResource(stuff->gsid, GlyphSetType, set)) return BadAlloc;
  return Success;
}

int ProcRenderReferenceGlyphSet(ClientPtr client) {
  auto* stuff = RequestExact<xRenderReferenceGlyphSetReq>(client);
  if (!stuff) return BadLength;
  client->errorValue = stuff->gsid;
  if (!LegalNewID(stuff->gsid, client)) return BadIDChoice;
  int error = Success;
  GlyphSetPtr set = LookupGlyphSet(client, stuff->existing, SecurityWriteAccess, &error);
  if (!set) return error;
  set->refcnt++;
  if (!AddResource(stuff->gsid, GlyphSetType, set)) return BadAlloc;
  return client->closeException;
}

int ProcRenderFreeGlyphSet(ClientPtr client) {
  auto* stuff = RequestExact<xRenderFreeGlyphSetReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  if (!LookupGlyphSet(client, stuff->glyphset, SecurityDestroyAccess, &error)) return error;
  FreeResource(stuff->glyphset, RT_NONE);
  return Success;
}

int ProcRenderAddGlyphs(ClientPtr client) {
  auto* stuff = RequestAtLeast<xRenderAddGlyphsReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  GlyphSetPtr set = LookupGlyphSet(client, stuff->glyphset, SecurityWriteAccess, &error);
  if (!set) return error;
  const uint64_t n = stuff->nglyphs;
  uint64_t left = RequestTailBytes<xRenderAddGlyphsReq>(client);
  // A division: no count can make the product wrap.
  if (n > left / (sizeof(uint32_t) + sizeof(xGlyphInfo))) return BadLength;
  const uint8_t* ids = RequestTail(stuff);
  const auto* infos = reinterpret_cast<const xGlyphInfo*>(ids + n * sizeof(uint32_t));
  const uint8_t* image = ids + n * (sizeof(uint32_t) + sizeof(xGlyphInfo));
  left -= n * (sizeof(uint32_t) + sizeof(xGlyphInfo));

  ScratchArray<GlyphPtr, 256> glyphs;
  if (!glyphs.Reserve(n)) return BadAlloc;
  uint64_t made = 0;
  // Until the glyphs are in the set, none is held by anything.
  auto freeMade = [&] {
    for (uint64_t i = 0; i < made; i++) Xfree(glyphs[i]);
  };
  for (; made < n; made++) {
    const size_t bytes = GlyphImageBytes(infos[made], set->fdepth);
    const uint64_t padded = Padded4(bytes);
    if ((bytes == 0 && infos[made].width && infos[made].height) || padded > left) {
      freeMade();
      return BadLength;
    }
    GlyphPtr glyph = AllocateGlyph(&infos[made], set->fdepth);
    if (!glyph) {
      freeMade();
      return BadAlloc;
    }
    std::memcpy(glyph->Image(), image, bytes);
    glyphs[made] = glyph;
    image += padded;
    left -= padded;
  }
  if (left != 0 || !ResizeGlyphSet(set, static_cast<uint32_t>(n))) {
    freeMade();
    return left != 0 ? BadLength : BadAlloc;
  }
  for (uint64_t i = 0; i < n; i++) {
    uint32_t id;
    std::memcpy(&id, ids + i * sizeof(uint32_t), sizeof(id));
    // The tables have room: ResizeGlyphSet made it.
    AddGlyph(set, glyphs[i], id);
  }
  return client->closeException;
}

int ProcRenderFreeGlyphs(ClientPtr client) {
  auto* stuff = RequestAtLeast<xRenderFreeGlyphsReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  GlyphSetPtr set = LookupGlyphSet(client, stuff->glyphset, SecurityWriteAccess, &error);
  if (!set) return error;
  const uint64_t n = RequestTailBytes<xRenderFreeGlyphsReq>(client) / sizeof(uint32_t);
  const uint8_t* ids = RequestTail(stuff);
  for (uint64_t i = 0; i < n; i++) {
    uint32_t id;
    std::memcpy(&id, ids + i * sizeof(uint32_t), sizeof(id));
    // The glyphs before it stay deleted.
    if (!DeleteGlyph(set, id)) {
      client->errorValue = id;
      return RenderErrBase + BadGlyph;
    }
  }
  return client->closeException;
}

int ProcRenderCompositeGlyphs(ClientPtr client) {
  auto* stuff = RequestAtLeast<xRenderCompositeGlyphsReq>(client);
  if (!stuff) return BadLength;
  const size_t idSize = GlyphIdSize(client);
  if (!RenderValidOperator(client, stuff->op)) return BadValue;
  int error = Success;
  PicturePtr src = RenderLookupPicture(client, stuff->src, SecurityReadAccess, &error);
  if (!src) return error;
  PicturePtr dst = RenderLookupPixelPicture(client, stuff->dst, SecurityWriteAccess, &error);
  if (!dst) return error;
  if (!RenderSameScreen(src, dst)) return BadMatch;
  PictFormatPtr maskFormat = nullptr;
  if (stuff->maskFormat && !(maskFormat = RenderLookupFormat(client, stuff->maskFormat, &error))) return error;
  GlyphSetPtr set = LookupGlyphSet(client, stuff->glyphset, SecurityReadAccess, &error);
  if (!set) return error;

  // Offsets from the first item; the walk may announce more than is there.
  const uint8_t* const items = RequestTail(stuff);
  const uint64_t end = RequestTailBytes<xRenderCompositeGlyphsReq>(client);
  // Items are walked while more than a header's worth of bytes remains.
  auto more = [&](uint64_t at) { return at < end && end - at > sizeof(xGlyphElt); };
  auto header = [&](uint64_t at) { return reinterpret_cast<const xGlyphElt*>(items + at); };

  // First pass: how many runs and glyphs the items announce.
  uint64_t nlist = 0, nglyph = 0;
  for (uint64_t at = 0; more(at);) {
    const xGlyphElt* elt = header(at);
    at += sizeof(xGlyphElt);
    if (elt->len == GlyphEltSwitchSet) {
      at += sizeof(uint32_t);
    } else {
      nlist++;
      nglyph += elt->len;
      at += Padded4(uint64_t{elt->len} * idSize);
    }
  }
  ScratchArray<GlyphPtr, 256> glyphs;
  ScratchArray<GlyphListRec, 64> lists;
  if (!glyphs.Reserve(nglyph) || !lists.Reserve(nlist)) return BadAlloc;

  // Second pass: the runs, with the glyphs the current set holds.
  int nlists = 0, nglyphs = 0;
  uint64_t at = 0;
  while (more(at)) {
    const xGlyphElt* elt = header(at);
    at += sizeof(xGlyphElt);
    if (elt->len == GlyphEltSwitchSet) {
      // A set ID that ends the request exactly is not taken.
      if (end - at > sizeof(uint32_t)) {
        const uint32_t id = ReadGlyphId(items + at, sizeof(uint32_t));
        if (!(set = LookupGlyphSet(client, id, SecurityReadAccess, &error))) return error;
      }
      at += sizeof(uint32_t);
      continue;
    }
    GlyphListRec& list = lists[static_cast<size_t>(nlists++)];
    list.xOff = elt->deltax;
    list.yOff = elt->deltay;
    list.format = set->format;
    list.len = 0;
    for (uint64_t i = 0; i < elt->len; i++) {
      const uint64_t id = at + i * idSize;
      if (id + idSize > end) break;
      GlyphPtr glyph = FindGlyph(set, ReadGlyphId(items + id, idSize));
      if (!glyph) continue;
      glyphs[static_cast<size_t>(nglyphs++)] = glyph;
      list.len++;
    }
    at += Padded4(uint64_t{elt->len} * idSize);
  }
  if (at > end) return BadLength;
  CompositeGlyphs(stuff->op, src, dst, maskFormat, stuff->xSrc, stuff->ySrc, nlists, lists.data(), glyphs.data());
  return client->closeException;
}
