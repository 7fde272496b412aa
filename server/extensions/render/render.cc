// RENDER: the compositing model on the wire. This file registers the
// extension (one table row per minor opcode with its request and reply
// swap), keeps the version each client announced, and answers the version
// and query requests; pictures and drawing are in renderpicture.cc, glyphs
// in renderglyph.cc, the swappers in renderswap.cc.
#include "extensions/render/render.h"

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/extension.h"
#include "dix/privates.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/swap.h"
#include "extensions/extinit.h"
#include "extensions/render/animcur.h"
#include "render/glyph.h"
#include "extensions/render/rendercursor.h"
#include "extensions/render/renderglyph.h"
#include "extensions/render/renderpicture.h"
#include "extensions/render/renderswap.h"
#include "os/cmdline.h"
#include "os/output.h"
#include "proto/renderproto.h"
#include "windows/colormaps/colormap.h"

namespace {

constexpr CommandLineOption kOptions[] = {
    {"-render", TakesValue,
     [](const char* v) {
       int policy = PictureParseCmapPolicy(v);
       if (policy == PictureCmapPolicyInvalid)
         UseMsg();
       else
         PictureCmapPolicy = policy;
     }},
};
constexpr UsageLine kUsage[] = {
    {360, "-render [default|mono|gray|color]", "set render color alloc policy"},
};
const OptionGroupRegistrar registrar({.name = "RENDER", .rank = 80, .options = kOptions, .usage = kUsage});

// ---- The version each client announced ---------------------------------------------------
struct RenderClientRec {
  uint32_t major;
  uint32_t minor;
};

int renderClientPrivateIndex = -1;

RenderClientRec* RenderClient(ClientPtr client) {
  return static_cast<RenderClientRec*>(client->privates[renderClientPrivateIndex].ptr);
}

// Every change of a client's state starts it over at 0.0.
void RenderClientCallback(CallbackListPtr*, void*, void* data) {
  ClientPtr client = static_cast<ClientStateInfo*>(data)->client;
  if (RenderClientRec* rec = RenderClient(client)) *rec = RenderClientRec{0, 0};
}

// Data after a reply, each field in the client's byte order.
class ReplyData {
 public:
  explicit ReplyData(ClientPtr client) : swapped_(client->swapped) {}
  void Put8(uint8_t v) { bytes_.push_back(v); }
  void Put16(uint16_t v) { Put(swapped_ ? Swap16(v) : v); }
  void Put32(uint32_t v) { Put(swapped_ ? Swap32(v) : v); }
  void Pad() { bytes_.resize(RequestUnits(bytes_.size()) * 4); }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  uint32_t Units() const { return static_cast<uint32_t>(RequestUnits(bytes_.size())); }
  void Write(ClientPtr client) {
    Pad();
    if (!bytes_.empty()) WriteToClient(client, static_cast<int>(bytes_.size()), bytes_.data());
  }

 private:
  template <typename T>
  void Put(T v) {
    const size_t at = bytes_.size();
    bytes_.resize(at + sizeof(T));
    std::memcpy(bytes_.data() + at, &v, sizeof(T));
  }
  bool swapped_;
  std::vector<uint8_t> bytes_;
};

// ---- Version and queries ------------------------------------------------------------------
int ProcRenderQueryVersion(ClientPtr client) {
  // The length is checked before the client's version is kept.
  auto* stuff = RequestExact<xRenderQueryVersionReq>(client);
  if (!stuff) return BadLength;
  if (RenderClientRec* rec = RenderClient(client)) *rec = RenderClientRec{stuff->majorVersion, stuff->minorVersion};
  xRenderQueryVersionReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.majorVersion = RenderMajorVersion;
  reply.minorVersion = RenderMinorVersion;
  return SendReply(client, reply);
}

const VisualRecord* FindVisual(ScreenPtr screen, VisualID vid) {
  for (int i = 0; i < screen->numVisuals; i++)
    if (screen->visuals[i].vid == vid) return &screen->visuals[i];
  return nullptr;
}

// Subpixel orders were added in 0.6.
bool WantsSubpixels(ClientPtr client) {
  const RenderClientRec* rec = RenderClient(client);
  return rec && (rec->major > 0 || rec->minor >= 6);
}

void PutFormat(ReplyData& data, const PictFormatRec& format) {
  data.Put32(format.id);
  data.Put8(format.type);
  data.Put8(format.depth);
  data.Put16(0);
  const DirectFormatRec& d = format.direct;
  for (int16_t v : {d.red, d.redMask, d.green, d.greenMask, d.blue, d.blueMask, d.alpha, d.alphaMask})
    data.Put16(static_cast<uint16_t>(v));
  const bool colormap = format.type == PictTypeIndexed && format.index.pColormap;
  data.Put32(colormap ? format.index.pColormap->mid : 0);
}

int ProcRenderQueryPictFormats(ClientPtr client) {
  if (!RequestExact<xRenderQueryPictFormatsReq>(client)) return BadLength;
  // With XINERAMA the client knows only the roots of the set-up block (the
  // one combined root): it is answered for those screens alone.
  const int nscreens =
      noPanoramiXExtension ? screenInfo.numScreens : reinterpret_cast<const xConnSetup*>(ConnectionInfo)->numRoots;
  ReplyData formats(client), screens(client);
  uint32_t nformat = 0, ndepth = 0, nvisual = 0;
  for (int s = 0; s < nscreens; s++) {
    ScreenPtr screen = screenInfo.screens[s];
    PictureScreenPtr ps = GetPictureScreenIfSet(screen);
    if (!ps) {
      screens.Put32(0);
      screens.Put32(0);
      continue;
    }
    for (int f = 0; f < ps->nformats; f++) PutFormat(formats, ps->formats[f]);
    nformat += static_cast<uint32_t>(ps->nformats);
    screens.Put32(static_cast<uint32_t>(screen->numDepths));
    screens.Put32(ps->fallback ? ps->fallback->id : 0);
    for (int d = 0; d < screen->numDepths; d++) {
      const DepthRecord& depth = screen->allowedDepths[d];
      ReplyData visuals(client);
      uint16_t count = 0;
      for (int v = 0; v < depth.numVids; v++) {
        const VisualRecord* visual = FindVisual(screen, depth.vids[v]);
        PictFormatPtr format = visual ? PictureMatchVisual(screen, depth.depth, visual) : nullptr;
        if (!format) continue;
        visuals.Put32(visual->vid);
        visuals.Put32(format->id);
        count++;
      }
      screens.Put8(depth.depth);
      screens.Put8(0);
      screens.Put16(count);
      screens.Put32(0);
      for (uint8_t b : visuals.Bytes()) screens.Put8(b);
      ndepth++;
      nvisual += count;
    }
  }
  ReplyData subpixels(client);
  const bool withSubpixels = WantsSubpixels(client);
  if (withSubpixels)
    for (int s = 0; s < nscreens; s++) {
      PictureScreenPtr ps = GetPictureScreenIfSet(screenInfo.screens[s]);
      subpixels.Put32(ps ? ps->subpixel : SubPixelUnknown);
    }

  xRenderQueryPictFormatsReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.length = formats.Units() + screens.Units() + subpixels.Units();
  reply.numFormats = nformat;
  reply.numScreens = static_cast<uint32_t>(nscreens);
  reply.numDepths = ndepth;
  reply.numVisuals = nvisual;
  reply.numSubpixel = withSubpixels ? static_cast<uint32_t>(nscreens) : 0;
  WriteReplyToClient(client, sizeof(reply), &reply);
  formats.Write(client);
  screens.Write(client);
  subpixels.Write(client);
  return client->closeException;
}

int ProcRenderQueryPictIndexValues(ClientPtr client) {
  auto* stuff = RequestAtLeast<xRenderQueryPictIndexValuesReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  PictFormatPtr format = RenderLookupFormat(client, stuff->format, &error);
  if (!format) return error;
  if (format->type != PictTypeIndexed) {
    client->errorValue = stuff->format;
    return BadMatch;
  }
  ReplyData values(client);
  for (int i = 0; i < format->index.nvalues; i++) {
    const xIndexValue& v = format->index.pValues[i];
    values.Put32(v.pixel);
    for (uint16_t c : {v.red, v.green, v.blue, v.alpha}) values.Put16(c);
  }
  xRenderQueryPictIndexValuesReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.length = values.Units();
  reply.numIndexValues = static_cast<uint32_t>(format->index.nvalues);
  WriteReplyToClient(client, sizeof(reply), &reply);
  values.Write(client);
  return client->closeException;
}

// The 16-bit entry of an alias: the filter it names (its index among the
// filters), else the alias it names (its index among all names), else -1.
uint16_t AliasEntry(const PictureScreenRec& ps, const PictFilterAliasRec& alias) {
  for (int f = 0; f < ps.nfilters; f++)
    if (ps.filters[f].id == alias.filter_id) return static_cast<uint16_t>(f);
  for (int a = 0; a < ps.nfilterAliases; a++)
    if (ps.filterAliases[a].alias_id == alias.filter_id) return static_cast<uint16_t>(ps.nfilters + a);
  return 0xffff;
}

int ProcRenderQueryFilters(ClientPtr client) {
  auto* stuff = RequestExact<xRenderQueryFiltersReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  DrawablePtr drawable = RenderLookupDrawable(client, stuff->drawable, SecurityReadAccess, &error);
  if (!drawable) return error;
  PictureScreenPtr ps = GetPictureScreenIfSet(drawable->pScreen);
  ReplyData entries(client), names(client);
  uint32_t count = 0;
  auto putName = [&](const char* name) {
    const size_t len = std::strlen(name) > 255 ? 255 : std::strlen(name);
    names.Put8(static_cast<uint8_t>(len));
    for (size_t i = 0; i < len; i++) names.Put8(static_cast<uint8_t>(name[i]));
    count++;
  };
  if (ps) {
    for (int f = 0; f < ps->nfilters; f++) {
      entries.Put16(0xffff);
      putName(ps->filters[f].name);
    }
    for (int a = 0; a < ps->nfilterAliases; a++) {
      entries.Put16(AliasEntry(*ps, ps->filterAliases[a]));
      putName(ps->filterAliases[a].alias);
    }
  }
  xRenderQueryFiltersReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.length = entries.Units() + names.Units();
  reply.numAliases = count;
  reply.numFilters = count;
  WriteReplyToClient(client, sizeof(reply), &reply);
  entries.Write(client);
  names.Write(client);
  return client->closeException;
}

// Requests of the protocol that the server does not implement.
int ProcRenderUnimplemented(ClientPtr) { return BadImplementation; }

// ---- The table ----------------------------------------------------------------------------
constexpr ReplySwap kVersionReply = ReplyLayout<xRenderQueryVersionReply>("2l 16b");
constexpr ReplySwap kFormatsReply = ReplyLayout<xRenderQueryPictFormatsReply>("5l 4b");
constexpr ReplySwap kIndexValuesReply = ReplyLayout<xRenderQueryPictIndexValuesReply>("l 20b");
constexpr ReplySwap kFiltersReply = ReplyLayout<xRenderQueryFiltersReply>("2l 16b");
constexpr RequestSwap kShapesSwap = VariableRequest<xRenderTrapezoidsReq>("4b 3l 2s", ListRule::Card32);

constexpr RequestRow kRenderHandlers[] = {
    {X_RenderQueryVersion, ProcRenderQueryVersion, ExactRequest<xRenderQueryVersionReq>("2l"), kVersionReply},
    {X_RenderQueryPictFormats, ProcRenderQueryPictFormats, ExactRequest<xRenderQueryPictFormatsReq>(""),
     kFormatsReply},
    {X_RenderQueryPictIndexValues, ProcRenderQueryPictIndexValues,
     VariableRequest<xRenderQueryPictIndexValuesReq>("l"), kIndexValuesReply},
    {X_RenderQueryDithers, ProcRenderUnimplemented, RenderUnimplementedSwap, NoReply},
    {X_RenderCreatePicture, ProcRenderCreatePicture, VariableRequest<xRenderCreatePictureReq>("4l", ListRule::Card32),
     NoReply},
    {X_RenderChangePicture, ProcRenderChangePicture, VariableRequest<xRenderChangePictureReq>("2l", ListRule::Card32),
     NoReply},
    {X_RenderSetPictureClipRectangles, ProcRenderSetPictureClipRectangles,
     VariableRequest<xRenderSetPictureClipRectanglesReq>("l 2s", ListRule::Card16), NoReply},
    {X_RenderFreePicture, ProcRenderFreePicture, ExactRequest<xRenderFreePictureReq>("l"), NoReply},
    {X_RenderComposite, ProcRenderComposite, ExactRequest<xRenderCompositeReq>("4b 3l 8s"), NoReply},
    {X_RenderScale, ProcRenderUnimplemented, VariableRequest<xRenderScaleReq>("4l 6s"), NoReply},
    {X_RenderTrapezoids, ProcRenderTrapezoids, kShapesSwap, NoReply},
    {X_RenderTriangles, ProcRenderTriangles, kShapesSwap, NoReply},
    {X_RenderTriStrip, ProcRenderTriStrip, kShapesSwap, NoReply},
    {X_RenderTriFan, ProcRenderTriFan, kShapesSwap, NoReply},
    {X_RenderColorTrapezoids, ProcRenderUnimplemented, RenderUnimplementedSwap, NoReply},
    {X_RenderColorTriangles, ProcRenderUnimplemented, RenderUnimplementedSwap, NoReply},
    {X_RenderTransform, ProcRenderUnimplemented, RenderUnimplementedSwap, NoReply},
    {X_RenderCreateGlyphSet, ProcRenderCreateGlyphSet, ExactRequest<xRenderCreateGlyphSetReq>("2l"), NoReply},
    {X_RenderReferenceGlyphSet, ProcRenderReferenceGlyphSet, ExactRequest<xRenderReferenceGlyphSetReq>("2l"),
     NoReply},
    {X_RenderFreeGlyphSet, ProcRenderFreeGlyphSet, ExactRequest<xRenderFreeGlyphSetReq>("l"), NoReply},
    {X_RenderAddGlyphs, ProcRenderAddGlyphs, RenderAddGlyphsSwap, NoReply},
    {X_RenderAddGlyphsFromPicture, ProcRenderUnimplemented, RenderUnimplementedSwap, NoReply},
    {X_RenderFreeGlyphs, ProcRenderFreeGlyphs, VariableRequest<xRenderFreeGlyphsReq>("l", ListRule::Card32),
     NoReply},
    {X_RenderCompositeGlyphs8, ProcRenderCompositeGlyphs, RenderCompositeGlyphsSwap, NoReply},
    {X_RenderCompositeGlyphs16, ProcRenderCompositeGlyphs, RenderCompositeGlyphsSwap, NoReply},
    {X_RenderCompositeGlyphs32, ProcRenderCompositeGlyphs, RenderCompositeGlyphsSwap, NoReply},
    {X_RenderFillRectangles, ProcRenderFillRectangles,
     VariableRequest<xRenderFillRectanglesReq>("4b l 4s", ListRule::Card16), NoReply},
    {X_RenderCreateCursor, ProcRenderCreateCursor, ExactRequest<xRenderCreateCursorReq>("2l 2s"), NoReply},
    {X_RenderSetPictureTransform, ProcRenderSetPictureTransform,
     ExactRequest<xRenderSetPictureTransformReq>("l 9l"), NoReply},
    {X_RenderQueryFilters, ProcRenderQueryFilters, ExactRequest<xRenderQueryFiltersReq>("l"), kFiltersReply},
    {X_RenderSetPictureFilter, ProcRenderSetPictureFilter, RenderSetPictureFilterSwap, NoReply},
    {X_RenderCreateAnimCursor, ProcRenderCreateAnimCursor,
     VariableRequest<xRenderCreateAnimCursorReq>("l", ListRule::Card32), NoReply},
    {X_RenderAddTraps, ProcRenderAddTraps, VariableRequest<xRenderAddTrapsReq>("l 2s", ListRule::Card32), NoReply},
    {X_RenderCreateSolidFill, ProcRenderCreateSolidFill, ExactRequest<xRenderCreateSolidFillReq>("l 4s"), NoReply},
    {X_RenderCreateLinearGradient, ProcRenderCreateLinearGradient, RenderLinearGradientSwap, NoReply},
    {X_RenderCreateRadialGradient, ProcRenderCreateRadialGradient, RenderRadialGradientSwap, NoReply},
    {X_RenderCreateConicalGradient, ProcRenderCreateConicalGradient, RenderConicalGradientSwap, NoReply},
};
static_assert(std::size(kRenderHandlers) == RenderNumberRequests);

// The registered rows call each handler through ProcRenderVector, so that
// XINERAMA can put its replaying handlers in front of the plain ones (for
// clients of either byte order: a row swaps the request first).
consteval bool OneRowPerMinorOpcode() {
  for (size_t i = 0; i < std::size(kRenderHandlers); i++)
    if (kRenderHandlers[i].opcode != i) return false;
  return true;
}
static_assert(OneRowPerMinorOpcode());

template <size_t Minor>
int ThroughRenderVector(ClientPtr client) {
  return ProcRenderVector[Minor](client);
}

template <size_t... Minor>
constexpr std::array<RequestRow, sizeof...(Minor)> RowsThroughVector(std::index_sequence<Minor...>) {
  return {RequestRow(kRenderHandlers[Minor].opcode, ThroughRenderVector<Minor>, kRenderHandlers[Minor].request,
                     kRenderHandlers[Minor].reply)...};
}
constexpr auto renderRequests = RowsThroughVector(std::make_index_sequence<RenderNumberRequests>());

template <size_t... Minor>
constexpr std::array<ProcFunc, sizeof...(Minor)> PlainHandlers(std::index_sequence<Minor...>) {
  return {kRenderHandlers[Minor].proc...};
}

// The private counts of pictures and glyph sets start over with the next
// generation's screens.
void RenderResetProc(ExtensionRecord*) {
  ResetPicturePrivateIndex();
  ResetGlyphSetPrivateIndex();
}

}  // namespace

constinit std::array<ProcFunc, RenderNumberRequests> ProcRenderVector =
    PlainHandlers(std::make_index_sequence<RenderNumberRequests>());

void RenderExtensionInit() {
  // No screen has Render in this generation.
  if (!PictureType) return;
  if (!PictureFinishInit()) return;
  // Animated cursors need the screens' formats; a screen without the layer
  // only refuses animated cursors.
  for (int s = 0; s < screenInfo.numScreens; s++) AnimCurInit(screenInfo.screens[s]);
  renderClientPrivateIndex = AllocateClientPrivateIndex();
  if (!AllocateClientPrivate(renderClientPrivateIndex, sizeof(RenderClientRec))) return;
  if (!AddCallback(&ClientStateCallback, RenderClientCallback, nullptr)) return;
  ExtensionRecord* extension =
      AddExtension(RenderExtensionName, 0, RenderNumberErrors, renderRequests.data(),
                   static_cast<int>(renderRequests.size()), RenderResetProc);
  if (extension) RenderErrBase = extension->errorBase;
}
