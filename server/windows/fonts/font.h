// The font path and the fonts clients open.
//
// A font is the font library's (windows/fonts/fontlib.h); the server holds it as
// FontPtr and reads it through the functions here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dix/client.h"
#include "dix/screen.h"
#include "proto/misc.h"
#include "proto/xproto.h"
#include "windows/fonts/fontlib.h"

// A glyph: its metrics and its bitmap (rows padded to FontGlyphPad bytes,
// most significant byte and bit first as the server's image order asks).
// Laid out as the font library's own glyph record, which the library hands
// out directly.
struct CharInfo {
  xCharInfo metrics;
  char* bits;
};
static_assert(offsetof(CharInfo, bits) == (12 + alignof(char*) - 1) / alignof(char*) * alignof(char*));
using CharInfoPtr = CharInfo*;

inline fontlib::Font* LibFont(FontPtr font) { return reinterpret_cast<fontlib::Font*>(font); }
inline FontPtr ServerFont(fontlib::Font* font) { return reinterpret_cast<FontPtr>(font); }

// Flags of the server's own opens: everything loaded, at once.
inline constexpr uint32_t FontServerOpenFlags = fontlib::kLoadAll | fontlib::kOpenSync;

// The font the server opened at start-up ("fixed"), cleared when freed.
extern FontPtr defaultFont;

// --- Font information -------------------------------------------------------
fontlib::Info FontInfoOf(FontPtr font);
int FontAscent(FontPtr font);
int FontDescent(FontPtr font);
// Bytes in one row of glyph's bitmap.
int GlyphWidthBytesPadded(FontPtr font, const CharInfo* glyph);
// Glyphs of count characters of the given encoding; returns how many came
// back in glyphs (at most count).
unsigned long GetGlyphs(FontPtr font, unsigned long count, const uint8_t* chars, fontlib::Encoding encoding,
                        CharInfoPtr* glyphs);

// --- The font path ---------------------------------------------------------
// Once per generation: the element types and the pattern cache.
void Darwin_X_InitFonts();
// At the end of a generation, after the fonts are closed.
void FreeFonts();
// Sets the path to the comma-separated list; lenient: bad elements are
// skipped with a message. An X error code.
int SetDefaultFontPath(const char* path);
// The SetFontPath request's work: count counted strings (a length byte and
// the name each); count 0 restores the default. An X error code, with the
// offending element's index in *badIndex.
int SetFontPath(ClientPtr client, int count, const uint8_t* strings, int* badIndex);
// The path as counted strings, its element count and the names' total
// length; null (neither count set) when storage fails for a non-empty path.
const uint8_t* GetFontPath(int* count, int* length);
// The current path (for the font operations).
int FontPathCount();
fontlib::Fpe* FontPathElement(int i);
// Drops one reference of an element; the last frees it.
void FreeFPE(fontlib::Fpe* fpe);
// Glyph loading through the font's element type; 85 without one.
int LoadGlyphs(ClientPtr client, FontPtr font, unsigned count, int itemSize, const uint8_t* chars);
// The library's cache of opened fonts by name.
fontlib::PatternCache* FontPatternCache();
// Forgets the font state of a closing client (pending font work, its font
// path element data).
void DeleteClientFontStuff(ClientPtr client);
// Elements whose wakeup runs after every wait (font servers).
void QueueFontWakeup(fontlib::Fpe* fpe);
void RemoveFontWakeup(fontlib::Fpe* fpe);
// The library status as an X error: unmapped statuses are
// BadImplementation, never the raw status.
int FontToXError(int status);

// --- Opening and listing ---------------------------------------------------
// Opens name for the client under fid; an X error at once, else Success and
// the font resource (or an error to the client) now or after a sleep.
int OpenFont(ClientPtr client, XID fid, uint32_t flags, unsigned length, const char* name);
// Opens name for the server under a server ID as defaultFont.
bool SetDefaultFont(const char* name);
// Drops one reference (the font resource's delete function); null is fine.
int CloseFont(void* font, XID id);
// Fills the QueryFont reply's body after its 8-byte header, with n
// character infos.
void QueryFont(FontPtr font, xQueryFontReply* reply, int n);
int ListFonts(ClientPtr client, const uint8_t* pattern, unsigned length, unsigned maxNames);
int StartListFontsWithInfo(ClientPtr client, int length, const uint8_t* pattern, int maxNames);

// --- Text ----------------------------------------------------------------
// PolyText8/16 (requestType the opcode) over the items [items, end);
// ImageText8/16 of count characters. Errors go to the client; always
// Success.
int PolyText(ClientPtr client, DrawablePtr drawable, GCPtr gc, const uint8_t* items, const uint8_t* end, int x,
             int y, int requestType, XID did);
int ImageText(ClientPtr client, DrawablePtr drawable, GCPtr gc, int count, const uint8_t* chars, int x, int y,
              int requestType, XID did);

// --- Requests ----------------------------------------------------------------
int ProcOpenFont(ClientPtr client);
int ProcCloseFont(ClientPtr client);
int ProcQueryFont(ClientPtr client);
int ProcQueryTextExtents(ClientPtr client);
int ProcListFonts(ClientPtr client);
int ProcListFontsWithInfo(ClientPtr client);
int ProcSetFontPath(ClientPtr client);
int ProcGetFontPath(ClientPtr client);
int ProcPolyText(ClientPtr client);
int ProcImageText8(ClientPtr client);
int ProcImageText16(ClientPtr client);
