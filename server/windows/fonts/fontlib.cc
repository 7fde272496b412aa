// The font library adapter: the one file that includes the library's
// headers. It turns the server's calls (fontlib.h) into the library's and the
// library's callbacks into the server's (the Server* functions).
//
// How the library differs from the element-type interface the server's
// font code is written against, and what this file does about it:
//   - The library is initialised once per process with a table of server
//     callbacks; during that call it registers its element types, each as a
//     table of functions. The server builds its type table afresh every
//     generation, so the tables are kept here and replayed in the same order.
//   - Types may leave slots empty (no wakeup, no client-died, no alias
//     listing, no glyph loading, no path hook): every call checks its slot.
//   - Identifiers and atoms are `unsigned long` in the library; the server's
//     are 32-bit. They are narrowed and widened here.
//   - The element's wakeup takes no select mask; font-server sockets are
//     handed to the server as file descriptors (ServerAddFsFd).
//   - Next-with-info may hand back the font's own information instead of
//     filling the caller's record; only a filled record's property arrays are
//     freed.
//   - A font directory's next-with-info keeps, for every scalable outline
//     font it describes without having it open, a record it never frees.
//     Directories are therefore listed with information by their names and
//     aliases, each font opened for its information (and closed again
//     unless it was open already).
#include "windows/fonts/fontlib.h"

#include "windows/fonts/fontsize.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

// The library's headers name a structure member `private`.
#define private private_
extern "C" {
#include <X11/fonts/fontstruct.h>
#include <X11/fonts/libxfont2.h>
}
#undef private

static_assert(sizeof(fontlib::Metrics) == sizeof(xCharInfo));
static_assert(offsetof(CharInfoRec, bits) == (12 + alignof(char*) - 1) / alignof(char*) * alignof(char*));
static_assert(sizeof(fontlib::Resolution) == sizeof(FontResolutionRec));

namespace fontlib {
namespace {

// Element types as the library registered them (process lifetime).
constexpr int kMaxTypes = 16;
xfont2_fpe_funcs_rec types[kMaxTypes];
int registeredTypes;
// Types of the server's own, after the library's (this generation).
const TypeFuncs* ownTypes[kMaxTypes];
// Types the server's table holds this generation.
int activeTypes;
bool initialised;

FontPathElementPtr L(Fpe* fpe) { return reinterpret_cast<FontPathElementPtr>(fpe); }
const _FontPathElement* L(const Fpe* fpe) { return reinterpret_cast<const _FontPathElement*>(fpe); }
FontPtr L(Font* font) { return reinterpret_cast<FontPtr>(font); }
const _Font* L(const Font* font) { return reinterpret_cast<const _Font*>(font); }
Font* S(FontPtr font) { return reinterpret_cast<Font*>(font); }
Fpe* S(FontPathElementPtr fpe) { return reinterpret_cast<Fpe*>(fpe); }
void* C(ClientRecord* client) { return client; }
ClientRecord* C(ClientPtr client) { return reinterpret_cast<ClientRecord*>(client); }

const xfont2_fpe_funcs_rec* TypeOf(const Fpe* fpe) {
  const int type = L(fpe)->type;
  return type >= 0 && type < registeredTypes && type < activeTypes ? &types[type] : nullptr;
}
const TypeFuncs* OwnTypeOf(const Fpe* fpe) {
  const int type = L(fpe)->type;
  return type >= registeredTypes && type < activeTypes ? ownTypes[type] : nullptr;
}

Metrics ToMetrics(const xCharInfo& m) {
  return Metrics{m.leftSideBearing, m.rightSideBearing, m.characterWidth, m.ascent, m.descent, m.attributes};
}

void ToInfo(const FontInfoRec& in, Info* out) {
  out->firstCol = in.firstCol;
  out->lastCol = in.lastCol;
  out->firstRow = in.firstRow;
  out->lastRow = in.lastRow;
  out->defaultCh = in.defaultCh;
  out->allExist = in.allExist;
  out->cachable = in.cachable;
  out->drawDirection = static_cast<uint8_t>(in.drawDirection);
  out->maxbounds = ToMetrics(in.maxbounds);
  out->minbounds = ToMetrics(in.minbounds);
  out->inkMaxbounds = ToMetrics(in.ink_maxbounds);
  out->inkMinbounds = ToMetrics(in.ink_minbounds);
  out->fontAscent = in.fontAscent;
  out->fontDescent = in.fontDescent;
  out->nprops = in.nprops;
}

::FontEncoding ToEncoding(Encoding e) {
  switch (e) {
    case Encoding::Linear8: return Linear8Bit;
    case Encoding::TwoD8: return TwoD8Bit;
    case Encoding::Linear16: return Linear16Bit;
    case Encoding::TwoD16: return TwoD16Bit;
  }
  return Linear8Bit;
}

// --- The callbacks the library calls ------------------------------------------

int CbClientAuthGeneration(ClientPtr) { return 0; }
Bool CbClientSignal(ClientPtr client) { return ServerClientSignal(C(client)); }
void CbDeleteFontClientId(::Font id) { ServerDeleteFontClientID(static_cast<uint32_t>(id)); }
void CbVerrorf(const char* format, va_list args) { ServerLogV(format, args); }
FontPtr CbFindOldFont(FSID id) { return L(ServerFindOldFont(static_cast<uint32_t>(id))); }
FontResolutionPtr CbGetClientResolutions(int* num) {
  // The record is the server's static one; the library only reads it.
  return reinterpret_cast<FontResolutionPtr>(const_cast<Resolution*>(ServerClientResolutions(num)));
}
int CbGetDefaultPointSize() { return 120; }
::Font CbGetNewFontClientId() { return ServerNewFontClientID(); }
uint32_t CbGetTimeInMillis() { return ServerTimeInMillis(); }
int CbInitFsHandlers(FontPathElementPtr fpe, FontBlockHandlerProcPtr handler) {
  return ServerInitFsHandlers(S(fpe), handler);
}
int CbRegisterFpeFuncs(const xfont2_fpe_funcs_rec* funcs) {
  if (registeredTypes == kMaxTypes) return -1;
  types[registeredTypes] = *funcs;
  return registeredTypes++;
}
void CbRemoveFsHandlers(FontPathElementPtr fpe, FontBlockHandlerProcPtr handler, Bool all) {
  ServerRemoveFsHandlers(S(fpe), handler, all);
}
void* CbGetServerClient() { return ServerClient(); }
int CbSetFontAuthorizations(char**, int*, void*) { return 0; }
int CbStoreFontClientFont(FontPtr font, ::Font id) { return ServerStoreFontClientFont(S(font), static_cast<uint32_t>(id)); }
Atom CbMakeAtom(const char* string, unsigned length, int make) { return ServerMakeAtom(string, length, make); }
int CbValidAtom(Atom atom) { return atom <= 0xFFFFFFFFul && ServerValidAtom(static_cast<uint32_t>(atom)); }
const char* CbNameForAtom(Atom atom) {
  return atom <= 0xFFFFFFFFul ? ServerAtomName(static_cast<uint32_t>(atom)) : nullptr;
}
unsigned long CbGetServerGeneration() { return ServerGenerationNumber(); }
int CbAddFsFd(int fd, FontFdHandlerProcPtr handler, void* data) { return ServerAddFsFd(fd, handler, data); }
void CbRemoveFsFd(int fd) { ServerRemoveFsFd(fd); }
void CbAdjustFsWaitForDelay(void* wait, unsigned long delay) { ServerAdjustWaitForDelay(wait, delay); }

const xfont2_client_funcs_rec clientFuncs = {
    XFONT2_CLIENT_FUNCS_VERSION,
    CbClientAuthGeneration,
    CbClientSignal,
    CbDeleteFontClientId,
    CbVerrorf,
    CbFindOldFont,
    CbGetClientResolutions,
    CbGetDefaultPointSize,
    CbGetNewFontClientId,
    CbGetTimeInMillis,
    CbInitFsHandlers,
    CbRegisterFpeFuncs,
    CbRemoveFsHandlers,
    CbGetServerClient,
    CbSetFontAuthorizations,
    CbStoreFontClientFont,
    CbMakeAtom,
    CbValidAtom,
    CbNameForAtom,
    CbGetServerGeneration,
    CbAddFsFd,
    CbRemoveFsFd,
    CbAdjustFsWaitForDelay,
};

}  // namespace

bool Init() {
  if (!initialised) {
    if (!xfont2_init(&clientFuncs)) return false;
    initialised = true;
  }
  return true;
}

int ReplayTypes() {
  activeTypes = registeredTypes;
  return activeTypes;
}

int TypeCount() { return activeTypes; }

int RegisterServerType(const TypeFuncs* funcs) {
  if (activeTypes == kMaxTypes || !funcs->nameCheck) return -1;
  ownTypes[activeTypes] = funcs;
  return activeTypes++;
}

// --- Elements ------------------------------------------------------------------

Fpe* NewFpe(const char* name, int length) {
  auto* fpe = static_cast<FontPathElementPtr>(std::calloc(1, sizeof(FontPathElementRec)));
  if (!fpe) return nullptr;
  auto* copy = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
  if (!copy) {
    std::free(fpe);
    return nullptr;
  }
  std::memcpy(copy, name, static_cast<size_t>(length));
  copy[length] = '\0';
  fpe->name = copy;
  fpe->name_length = length;
  fpe->type = -1;
  fpe->refcount = 1;
  return S(fpe);
}

void DisposeFpe(Fpe* fpe) {
  std::free(const_cast<char*>(L(fpe)->name));
  std::free(L(fpe));
}

const char* FpeName(const Fpe* fpe, int* length) {
  *length = L(fpe)->name_length;
  return L(fpe)->name;
}
int FpeType(const Fpe* fpe) { return L(fpe)->type; }
void SetFpeType(Fpe* fpe, int type) { L(fpe)->type = type; }
void* FpePrivate(const Fpe* fpe) { return L(fpe)->private_; }
void SetFpePrivate(Fpe* fpe, void* data) { L(fpe)->private_ = data; }
int FpeRefs(const Fpe* fpe) { return L(fpe)->refcount; }
void SetFpeRefs(Fpe* fpe, int refs) { L(fpe)->refcount = refs; }

// --- Element types -----------------------------------------------------------

bool TypeNameCheck(int type, const char* name) {
  if (type >= registeredTypes && type < activeTypes) return ownTypes[type]->nameCheck(name);
  return type >= 0 && type < activeTypes && types[type].name_check && types[type].name_check(name);
}

int TypeInit(Fpe* fpe) {
  if (const auto* own = OwnTypeOf(fpe)) return own->init ? own->init(fpe) : kSuccessful;
  const auto* t = TypeOf(fpe);
  return t && t->init_fpe ? t->init_fpe(L(fpe)) : kBadFontPath;
}

int TypeReset(Fpe* fpe) {
  if (const auto* own = OwnTypeOf(fpe)) return own->reset ? own->reset(fpe) : kSuccessful;
  const auto* t = TypeOf(fpe);
  return t && t->reset_fpe ? t->reset_fpe(L(fpe)) : kBadFontPath;
}

void TypeFree(Fpe* fpe) {
  if (const auto* own = OwnTypeOf(fpe)) {
    if (own->free) own->free(fpe);
    return;
  }
  const auto* t = TypeOf(fpe);
  if (t && t->free_fpe) t->free_fpe(L(fpe));
}

int TypeOpenFont(ClientRecord* client, Fpe* fpe, uint32_t flags, const char* name, int length, uint32_t format,
                 uint32_t formatMask, uint32_t id, Font** font, char** alias, Font* nonCachable) {
  if (const auto* own = OwnTypeOf(fpe)) {
    *font = nullptr;
    return own->openFont ? own->openFont(client, fpe, flags, name, length, format, formatMask, id, font, alias,
                                         nonCachable)
                         : kBadFontName;
  }
  const auto* t = TypeOf(fpe);
  if (!t || !t->open_font) return kBadFontName;
  FontPtr out = nullptr;
  const int status = t->open_font(C(client), L(fpe), flags, name, length, format, formatMask, id, &out, alias,
                                  nonCachable ? L(nonCachable) : nullptr);
  *font = S(out);
  return status;
}

void TypeCloseFont(Fpe* fpe, Font* font) {
  if (const auto* own = OwnTypeOf(fpe)) {
    if (own->closeFont) own->closeFont(fpe, font);
    return;
  }
  const auto* t = TypeOf(fpe);
  if (t && t->close_font) t->close_font(L(fpe), L(font));
}

int TypeListFonts(ClientRecord* client, Fpe* fpe, const char* pattern, int length, int max, Names* names) {
  if (const auto* own = OwnTypeOf(fpe))
    return own->listFonts ? own->listFonts(client, fpe, pattern, length, max, names) : kBadFontName;
  const auto* t = TypeOf(fpe);
  if (!t || !t->list_fonts) return kBadFontName;
  return t->list_fonts(C(client), L(fpe), pattern, length, max, reinterpret_cast<FontNamesPtr>(names));
}

bool TypeListsAliases(const Fpe* fpe) {
  const auto* t = TypeOf(fpe);
  return t && t->start_list_fonts_and_aliases && t->list_next_font_or_alias;
}

int TypeStartListAliases(ClientRecord* client, Fpe* fpe, const char* pattern, int length, int max, void** priv) {
  return TypeOf(fpe)->start_list_fonts_and_aliases(C(client), L(fpe), pattern, length, max, priv);
}

int TypeNextFontOrAlias(ClientRecord* client, Fpe* fpe, char** name, int* length, char** resolved,
                        int* resolvedLength, void* priv) {
  return TypeOf(fpe)->list_next_font_or_alias(C(client), L(fpe), name, length, resolved, resolvedLength, priv);
}

namespace {

// A font directory of the library's (its name a path), listed with
// information through its names (see the top of this file).
bool ListsByOpening(const Fpe* fpe) {
  return L(fpe)->name_length > 0 && L(fpe)->name[0] == '/' && TypeListsAliases(fpe) && TypeOf(fpe)->open_font &&
         TypeOf(fpe)->close_font;
}

// Copies the font's properties for the caller (fontlib::Free); on no room
// the information keeps no properties.
void CopyProps(const FontInfoRec& record, Info* info, Prop** props) {
  if (record.nprops <= 0) return;
  *props = static_cast<Prop*>(std::malloc(sizeof(Prop) * static_cast<size_t>(record.nprops)));
  if (!*props) {
    info->nprops = 0;
    return;
  }
  for (int i = 0; i < record.nprops; i++)
    (*props)[i] = Prop{static_cast<uint32_t>(record.props[i].name), static_cast<uint32_t>(record.props[i].value)};
}

// A directory's listing by names: the library's listing of names and
// aliases, and how many more names the client may still be sent (the
// hint each reply carries).
struct ListingByOpening {
  void* names;
  int left;
};

// The next name of a directory's listing, with the information of its font.
// An alias answers its target, for the caller to look up as a pattern. A
// font that cannot be opened (or is too large to scale) is an allocation
// failure, which the caller leaves out before it asks for the next name.
// The listing's record goes when the listing ends.
int NextByOpening(ClientRecord* client, Fpe* fpe, char** name, int* length, Info* info, Prop** props,
                  int* remaining, ListingByOpening* listing) {
  const auto* t = TypeOf(fpe);
  char* resolved = nullptr;
  int resolvedLength = 0;
  const int status =
      t->list_next_font_or_alias(C(client), L(fpe), name, length, &resolved, &resolvedLength, listing->names);
  if (status != kSuccessful && status != kFontNameAlias && status != kSuspended) {
    std::free(listing);
    return status;
  }
  if (status == kSuspended) return status;
  listing->left = std::max(listing->left - 1, 0);
  *remaining = listing->left;
  if (status == kFontNameAlias) {
    *name = resolved;
    *length = resolvedLength;
    return status;
  }
  if (!fontsize::Allowed(*name, *length, ServerLargestResolution())) return kAllocError;
  FontPtr font = nullptr;
  char* alias = nullptr;
  const int opened = t->open_font(C(client), L(fpe), 0, *name, *length, ServerBitmapFormat(), kBitmapFormatMask, 0,
                                  &font, &alias, nullptr);
  // Any failure leaves this font out; only the listing's own end may say
  // BadFontName, or the listing would stop before it frees its state.
  if (opened != kSuccessful || !font) return kAllocError;
  ToInfo(font->info, info);
  CopyProps(font->info, info, props);
  // A font nobody holds was opened here; one the server holds stays open.
  if (font->refcnt == 0) t->close_font(L(fpe), font);
  return kSuccessful;
}

}  // namespace

int TypeStartListWithInfo(ClientRecord* client, Fpe* fpe, const char* pattern, int length, int max,
                          void** priv) {
  if (ListsByOpening(fpe)) {
    auto* listing = static_cast<ListingByOpening*>(std::malloc(sizeof(ListingByOpening)));
    if (!listing) return kAllocError;
    *listing = {nullptr, max};
    const int status = TypeStartListAliases(client, fpe, pattern, length, max, &listing->names);
    if (status != kSuccessful) {
      std::free(listing);
      return status;
    }
    *priv = listing;
    return status;
  }
  const auto* t = TypeOf(fpe);
  if (!t || !t->start_list_fonts_with_info) return kBadFontName;
  return t->start_list_fonts_with_info(C(client), L(fpe), pattern, length, max, priv);
}

int TypeNextWithInfo(ClientRecord* client, Fpe* fpe, char** name, int* length, Info* info, Prop** props,
                     int* remaining, void* priv) {
  *props = nullptr;
  if (ListsByOpening(fpe))
    return NextByOpening(client, fpe, name, length, info, props, remaining, static_cast<ListingByOpening*>(priv));
  const auto* t = TypeOf(fpe);
  if (!t || !t->list_next_font_with_info) return kBadFontName;
  FontInfoRec own{};
  FontInfoPtr record = &own;
  const int status = t->list_next_font_with_info(C(client), L(fpe), name, length, &record, remaining, priv);
  if (status == kSuccessful) {
    ToInfo(*record, info);
    CopyProps(*record, info, props);
  }
  // Only a record the element filled owns its property arrays.
  if (record == &own) {
    std::free(own.props);
    std::free(own.isStringProp);
  }
  return status;
}

bool TypeHasClientDied(const Fpe* fpe) {
  if (const auto* own = OwnTypeOf(fpe)) return own->clientDied;
  const auto* t = TypeOf(fpe);
  return t && t->client_died;
}

void TypeClientDied(ClientRecord* client, Fpe* fpe) {
  if (const auto* own = OwnTypeOf(fpe)) {
    if (own->clientDied) own->clientDied(client, fpe);
    return;
  }
  const auto* t = TypeOf(fpe);
  if (t && t->client_died) t->client_died(C(client), L(fpe));
}

bool TypeHasWakeup(const Fpe* fpe) {
  const auto* t = TypeOf(fpe);
  return t && t->wakeup_fpe;
}

void TypeWakeup(Fpe* fpe) {
  const auto* t = TypeOf(fpe);
  if (t && t->wakeup_fpe) t->wakeup_fpe(L(fpe));
}

void TypesSetPathHooks() {
  for (int i = 0; i < registeredTypes && i < activeTypes; i++)
    if (types[i].set_path_hook) types[i].set_path_hook();
}

// --- Fonts ---------------------------------------------------------------------

int FontRefs(const Font* font) { return L(font)->refcnt; }
void SetFontRefs(Font* font, int refs) { L(font)->refcnt = refs; }
Fpe* FontFpe(const Font* font) { return S(L(font)->fpe); }
void SetFontFpe(Font* font, Fpe* fpe) { L(font)->fpe = L(fpe); }
void GetInfo(const Font* font, Info* info) { ToInfo(L(font)->info, info); }

int GetProps(const Font* font, Prop* out, int max) {
  const FontInfoRec& info = L(font)->info;
  for (int i = 0; i < info.nprops && i < max; i++)
    out[i] = Prop{static_cast<uint32_t>(info.props[i].name), static_cast<uint32_t>(info.props[i].value)};
  return info.nprops;
}

int GlyphPad(const Font* font) { return L(font)->glyph; }
int AllocateFontPrivateIndex() { return xfont2_allocate_font_private_index(); }
void* FontPrivate(const Font* font, int index) {
  const _Font* f = L(font);
  return index >= 0 && index <= f->maxPrivate ? f->devPrivates[index] : nullptr;
}
bool SetFontPrivate(Font* font, int index, void* data) {
  return index >= 0 && xfont2_font_set_private(L(font), index, data);
}

void GetGlyphs(Font* font, unsigned long count, const uint8_t* chars, Encoding encoding, unsigned long* n,
               CharInfo** glyphs) {
  *n = 0;
  L(font)->get_glyphs(L(font), count, const_cast<uint8_t*>(chars), ToEncoding(encoding), n,
                      reinterpret_cast<CharInfoPtr*>(glyphs));
}

void GetMetrics(Font* font, unsigned long count, const uint8_t* chars, Encoding encoding, unsigned long* n,
                Metrics** metrics) {
  *n = 0;
  L(font)->get_metrics(L(font), count, const_cast<uint8_t*>(chars), ToEncoding(encoding), n,
                       reinterpret_cast<xCharInfo**>(metrics));
}

bool QueryTextExtents(Font* font, unsigned long count, const uint8_t* chars, Extents* extents) {
  ExtentInfoRec info{};
  if (!xfont2_query_text_extents(L(font), count, const_cast<uint8_t*>(chars), &info)) return false;
  *extents = Extents{info.drawDirection,  info.fontAscent,   info.fontDescent, info.overallAscent,
                     info.overallDescent, info.overallWidth, info.overallLeft, info.overallRight};
  return true;
}

int LoadGlyphs(ClientRecord* client, Font* font, unsigned count, int itemSize, const uint8_t* chars) {
  FontPathElementPtr fpe = L(font)->fpe;
  if (!fpe) return kSuccessful;
  const auto* t = TypeOf(S(fpe));
  if (!t || !t->load_glyphs) return kSuccessful;
  return t->load_glyphs(C(client), L(font), 0, count, itemSize, const_cast<uint8_t*>(chars));
}

// --- Names and the pattern cache -------------------------------------------------

Names* MakeNames(unsigned size) { return reinterpret_cast<Names*>(xfont2_make_font_names_record(size)); }
void FreeNames(Names* names) { xfont2_free_font_names(reinterpret_cast<FontNamesPtr>(names)); }
int AddName(Names* names, const char* name, int length) {
  return xfont2_add_font_names_name(reinterpret_cast<FontNamesPtr>(names), const_cast<char*>(name), length);
}
int NamesCount(const Names* names) { return reinterpret_cast<const FontNamesRec*>(names)->nnames; }
const char* NameAt(const Names* names, int i, int* length) {
  const auto* n = reinterpret_cast<const FontNamesRec*>(names);
  *length = n->length[i];
  return n->names[i];
}

PatternCache* MakeCache() { return reinterpret_cast<PatternCache*>(xfont2_make_font_pattern_cache()); }
void FreeCache(PatternCache* cache) {
  xfont2_free_font_pattern_cache(reinterpret_cast<xfont2_pattern_cache_ptr>(cache));
}
void EmptyCache(PatternCache* cache) {
  xfont2_empty_font_pattern_cache(reinterpret_cast<xfont2_pattern_cache_ptr>(cache));
}
void CacheFont(PatternCache* cache, const char* pattern, int length, Font* font) {
  xfont2_cache_font_pattern(reinterpret_cast<xfont2_pattern_cache_ptr>(cache), pattern, length, L(font));
}
Font* FindCached(PatternCache* cache, const char* pattern, int length) {
  return S(xfont2_find_cached_font_pattern(reinterpret_cast<xfont2_pattern_cache_ptr>(cache), pattern, length));
}
void RemoveCached(PatternCache* cache, Font* font) {
  xfont2_remove_cached_font_pattern(reinterpret_cast<xfont2_pattern_cache_ptr>(cache), L(font));
}

void Free(void* p) { std::free(p); }

}  // namespace fontlib
