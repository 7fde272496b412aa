// The boundary between the server and the font library.
//
// The font library brings its own headers, whose names (ClientPtr, FontPtr,
// Atom, XID, None, Success, ...) clash with the server's. Only fontlib.cc
// includes them; everything else sees the library through this header, in
// the server's own terms:
//   - fonts, font path elements, name lists and the pattern cache are opaque
//     handles;
//   - element types are numbered in the order the library registered them;
//     the library registers them once per process, the server's type table
//     takes them again each generation (ReplayTypes);
//   - identifiers and atoms are 32-bit here and widened or narrowed at the
//     boundary;
//   - the library's calls back into the server are the Server* functions at
//     the end, written on the server's side (fontpath.cc).
// The header itself includes only standard headers, so both sides can use it.
#pragma once

#include <cstdarg>
#include <cstdint>

struct ClientRecord;
struct CharInfo;

namespace fontlib {

struct Font;          // an open font
struct Fpe;           // a font path element
struct Names;         // a list of font names
struct PatternCache;  // fonts by the name they were opened with

// The library's status values.
enum : int {
  kAllocError = 80,
  kFontNameAlias = 82,
  kBadFontName = 83,
  kSuspended = 84,
  kSuccessful = 85,
  kBadFontPath = 86,
  kBadCharRange = 87,
  kBadFontFormat = 88,
};

// The bitmap format bits a font is opened with (see ServerBitmapFormat).
inline constexpr uint32_t kBitmapFormatMask = 0x1F;

// Flags of OpenFont: everything loaded, and no suspending.
inline constexpr uint32_t kLoadAll = 0x0F;
inline constexpr uint32_t kOpenSync = 0x10;

enum class Encoding { Linear8, TwoD8, Linear16, TwoD16 };

// One character's metrics, laid out as the protocol's (and the library's).
struct Metrics {
  int16_t leftSideBearing;
  int16_t rightSideBearing;
  int16_t characterWidth;
  int16_t ascent;
  int16_t descent;
  uint16_t attributes;
};

struct Prop {
  uint32_t name;  // atom
  uint32_t value;
};

// What the protocol reports about a font.
struct Info {
  uint16_t firstCol, lastCol, firstRow, lastRow, defaultCh;
  bool allExist;
  bool cachable;
  uint8_t drawDirection;
  Metrics maxbounds, minbounds, inkMaxbounds, inkMinbounds;
  int16_t fontAscent, fontDescent;
  int nprops;
};

struct Extents {
  int drawDirection;
  int fontAscent, fontDescent;
  int overallAscent, overallDescent, overallWidth, overallLeft, overallRight;
};

struct Resolution {
  uint16_t x, y, pointSize;
};

// Process set-up: the first call hands the library the server's callbacks
// and collects its element types. Then, each generation, ReplayTypes gives
// the number of types the server's table holds (the same order every time).
bool Init();
int ReplayTypes();
int TypeCount();

// An element type written in the server's own terms rather than the
// library's (tests use one to make operations wait). Any slot but
// nameCheck may be null. Registered for the current generation only, after
// the library's types.
struct TypeFuncs {
  bool (*nameCheck)(const char* name);
  int (*init)(Fpe* fpe);
  int (*reset)(Fpe* fpe);
  void (*free)(Fpe* fpe);
  int (*openFont)(ClientRecord* client, Fpe* fpe, uint32_t flags, const char* name, int length, uint32_t format,
                  uint32_t formatMask, uint32_t id, Font** font, char** alias, Font* nonCachable);
  void (*closeFont)(Fpe* fpe, Font* font);
  int (*listFonts)(ClientRecord* client, Fpe* fpe, const char* pattern, int length, int max, Names* names);
  void (*clientDied)(ClientRecord* client, Fpe* fpe);
};
int RegisterServerType(const TypeFuncs* funcs);  // its index, or -1

// Elements: the record and its name belong to the server.
Fpe* NewFpe(const char* name, int length);  // reference count 1, type -1
void DisposeFpe(Fpe* fpe);                  // the record and its name
const char* FpeName(const Fpe* fpe, int* length);
int FpeType(const Fpe* fpe);
void SetFpeType(Fpe* fpe, int type);
void* FpePrivate(const Fpe* fpe);
void SetFpePrivate(Fpe* fpe, void* data);
int FpeRefs(const Fpe* fpe);
void SetFpeRefs(Fpe* fpe, int refs);

// The element type functions (by the element's type).
bool TypeNameCheck(int type, const char* name);
int TypeInit(Fpe* fpe);
int TypeReset(Fpe* fpe);
void TypeFree(Fpe* fpe);
int TypeOpenFont(ClientRecord* client, Fpe* fpe, uint32_t flags, const char* name, int length, uint32_t format,
                 uint32_t formatMask, uint32_t id, Font** font, char** alias, Font* nonCachable);
void TypeCloseFont(Fpe* fpe, Font* font);
int TypeListFonts(ClientRecord* client, Fpe* fpe, const char* pattern, int length, int max, Names* names);
bool TypeListsAliases(const Fpe* fpe);
int TypeStartListAliases(ClientRecord* client, Fpe* fpe, const char* pattern, int length, int max, void** priv);
int TypeNextFontOrAlias(ClientRecord* client, Fpe* fpe, char** name, int* length, char** resolved,
                        int* resolvedLength, void* priv);
int TypeStartListWithInfo(ClientRecord* client, Fpe* fpe, const char* pattern, int length, int max,
                          void** priv);
// The next font with its information; *props (malloc'd, nprops entries, or
// null) belongs to the caller, who frees it with fontlib::Free.
int TypeNextWithInfo(ClientRecord* client, Fpe* fpe, char** name, int* length, Info* info, Prop** props,
                     int* remaining, void* priv);
bool TypeHasClientDied(const Fpe* fpe);
void TypeClientDied(ClientRecord* client, Fpe* fpe);
bool TypeHasWakeup(const Fpe* fpe);
void TypeWakeup(Fpe* fpe);
// Every type's set-path hook, in type order.
void TypesSetPathHooks();

// Fonts.
int FontRefs(const Font* font);
void SetFontRefs(Font* font, int refs);
Fpe* FontFpe(const Font* font);
void SetFontFpe(Font* font, Fpe* fpe);
void GetInfo(const Font* font, Info* info);
// Copies up to max properties; returns how many the font has.
int GetProps(const Font* font, Prop* out, int max);
// The font's glyph padding in bytes.
int GlyphPad(const Font* font);
// Per-font slots of the server's own: an index (once per process, -1 when
// the library has none left), and the font's pointer in it (null when never
// set). Setting grows the font's array as needed; false without memory.
int AllocateFontPrivateIndex();
void* FontPrivate(const Font* font, int index);
bool SetFontPrivate(Font* font, int index, void* data);
// Glyphs for count characters; *n of them come back in glyphs.
void GetGlyphs(Font* font, unsigned long count, const uint8_t* chars, Encoding encoding, unsigned long* n,
               CharInfo** glyphs);
void GetMetrics(Font* font, unsigned long count, const uint8_t* chars, Encoding encoding, unsigned long* n,
                Metrics** metrics);
bool QueryTextExtents(Font* font, unsigned long count, const uint8_t* chars, Extents* extents);
// The font's element type's glyph loading (character list); 85 without one.
int LoadGlyphs(ClientRecord* client, Font* font, unsigned count, int itemSize, const uint8_t* chars);

// Name lists.
Names* MakeNames(unsigned size);
void FreeNames(Names* names);
int AddName(Names* names, const char* name, int length);
int NamesCount(const Names* names);
const char* NameAt(const Names* names, int i, int* length);

// The pattern cache.
PatternCache* MakeCache();
void FreeCache(PatternCache* cache);
void EmptyCache(PatternCache* cache);
void CacheFont(PatternCache* cache, const char* pattern, int length, Font* font);
Font* FindCached(PatternCache* cache, const char* pattern, int length);
void RemoveCached(PatternCache* cache, Font* font);

void Free(void* p);

}  // namespace fontlib

// The server's side of the library's callbacks (fontpath.cc).
uint32_t ServerMakeAtom(const char* string, unsigned length, bool make);
bool ServerValidAtom(uint32_t atom);
const char* ServerAtomName(uint32_t atom);
bool ServerClientSignal(ClientRecord* client);
ClientRecord* ServerClient();
void ServerLogV(const char* format, va_list args);
unsigned long ServerGenerationNumber();
uint32_t ServerTimeInMillis();
const fontlib::Resolution* ServerClientResolutions(int* count);
// The resolution a point size without one is read at: the largest the
// library would be told for the requesting client, 100 dpi at least.
double ServerLargestResolution();
// The bitmap format every font is opened in (with kBitmapFormatMask).
uint32_t ServerBitmapFormat();
uint32_t ServerNewFontClientID();
int ServerStoreFontClientFont(fontlib::Font* font, uint32_t id);
void ServerDeleteFontClientID(uint32_t id);
fontlib::Font* ServerFindOldFont(uint32_t id);
int ServerInitFsHandlers(fontlib::Fpe* fpe, void (*blockHandler)(void*));
void ServerRemoveFsHandlers(fontlib::Fpe* fpe, void (*blockHandler)(void*), bool all);
int ServerAddFsFd(int fd, void (*handler)(int fd, void* data), void* data);
void ServerRemoveFsFd(int fd);
void ServerAdjustWaitForDelay(void* wait, unsigned long delay);
