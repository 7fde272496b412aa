// Opening, closing, querying and listing fonts. Each operation walks the
// font path element by element; an element that has to wait for its answer
// (a font server) suspends, and the operation keeps its state in a closure,
// puts the client to sleep and carries on when the library signals it.
#include <algorithm>
#include <cstring>

#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/hooks.h"
#include "dix/resource.h"
#include "dix/screen.h"
#include "dix/swap.h"
#include "os/os.h"
#include "windows/fonts/font.h"
#include "windows/fonts/fontsize.h"

FontPtr defaultFont;

namespace {

// The protocol's longest font name or pattern.
constexpr int kMaxFontName = 256;
// Aliases followed before a name counts as unresolvable.
constexpr int kAliasBudget = 20;

// Holds references to the elements of the path as it was when a request
// came in, so that a SetFontPath meanwhile does not disturb it.
fontlib::Fpe** CopyFontPath(int* count) {
  *count = FontPathCount();
  if (*count == 0) return nullptr;
  auto** list = static_cast<fontlib::Fpe**>(Xalloc(sizeof(fontlib::Fpe*) * static_cast<size_t>(*count)));
  if (!list) return nullptr;
  for (int i = 0; i < *count; i++) {
    list[i] = FontPathElement(i);
    fontlib::SetFpeRefs(list[i], fontlib::FpeRefs(list[i]) + 1);
  }
  return list;
}

void ReleaseFontPath(fontlib::Fpe** list, int count) {
  for (int i = 0; i < count; i++) FreeFPE(list[i]);
  Xfree(list);
}

// A reply to a request that may be answered after a sleep, when the
// current request is no longer the one answered.
template <uint8_t Opcode>
void WriteFontReply(ClientPtr client, int size, void* reply) {
  if (client->swapped)
    SCoreReply<Opcode>(client, size, reply);
  else
    WriteToClient(client, size, reply);
}

// --- OpenFont -------------------------------------------------------------------

struct OpenFontClosure {
  ClientPtr client;
  int16_t current_fpe;
  int16_t num_fpes;
  fontlib::Fpe** fpe_list;
  uint32_t flags;
  bool slept;
  char* origFontName;
  int origFontNameLen;
  XID fontid;
  char* fontname;
  int fnamelen;
  fontlib::Font* non_cachable_font;
};

bool doOpenFont(ClientPtr client, void* data) {
  auto* c = static_cast<OpenFontClosure*>(data);
  int err = fontlib::kSuccessful;
  fontlib::Font* font = nullptr;
  fontlib::Fpe* fpe = nullptr;
  int aliasBudget = kAliasBudget;

  if (client->gone) {
    if (c->current_fpe < c->num_fpes) fontlib::TypeClientDied(client, c->fpe_list[c->current_fpe]);
    err = fontlib::kBadFontName;
    goto done;
  }
  while (c->current_fpe < c->num_fpes) {
    fpe = c->fpe_list[c->current_fpe];
    char* alias = nullptr;
    fontlib::Font* nonCachable =
        c->non_cachable_font && fontlib::FontFpe(c->non_cachable_font) == fpe ? c->non_cachable_font : nullptr;
    // A size the library could not allocate is refused before it is asked
    // (it would keep part of its work); alias targets are checked as they come.
    if (!fontsize::Allowed(c->fontname, c->fnamelen, ServerLargestResolution())) {
      err = fontlib::kBadFontName;
      break;
    }
    err = fontlib::TypeOpenFont(client, fpe, c->flags, c->fontname, c->fnamelen, ServerBitmapFormat(),
                                fontlib::kBitmapFormatMask, c->fontid, &font, &alias, nonCachable);
    if (err == fontlib::kFontNameAlias && alias) {
      const int length = static_cast<int>(std::strlen(alias));
      auto* name = static_cast<char*>(Xrealloc(c->fontname, length > 0 ? length : 1));
      if (!name) {
        err = fontlib::kAllocError;
        break;
      }
      std::memcpy(name, alias, static_cast<size_t>(length));
      c->fontname = name;
      c->fnamelen = length;
      c->current_fpe = 0;
      if (--aliasBudget == 0) {
        // A chain this long is taken as a loop: the name cannot be found.
        err = fontlib::kBadFontName;
        break;
      }
      continue;
    }
    if (err == fontlib::kBadFontName) {
      c->current_fpe++;
      continue;
    }
    if (err == fontlib::kSuspended) {
      if (!c->slept) {
        c->slept = true;
        ClientSleep(client, doOpenFont, c);
      }
      return true;
    }
    break;
  }
  if (err != fontlib::kSuccessful) goto done;
  if (!font) {
    err = fontlib::kBadFontName;
    goto done;
  }
  if (!fontlib::FontFpe(font)) fontlib::SetFontFpe(font, fpe);
  fontlib::SetFontRefs(font, fontlib::FontRefs(font) + 1);
  if (fontlib::FontRefs(font) == 1) {
    fontlib::Fpe* own = fontlib::FontFpe(font);
    fontlib::SetFpeRefs(own, fontlib::FpeRefs(own) + 1);
    for (int i = 0; i < screenInfo.numScreens; i++) {
      ScreenPtr screen = screenInfo.screens[i];
      if (screen->RealizeFont && !screen->RealizeFont(screen, ServerFont(font))) {
        CloseFont(font, 0);
        err = fontlib::kAllocError;
        goto done;
      }
    }
  }
  if (!AddResource(c->fontid, RT_FONT, font)) {
    err = fontlib::kAllocError;
    goto done;
  }
  if (font != c->non_cachable_font && FontPatternCache())
    fontlib::CacheFont(FontPatternCache(), c->origFontName, c->origFontNameLen, font);

done:
  if (err != fontlib::kSuccessful && client != serverClient && !client->gone)
    SendErrorToClient(client, X_OpenFont, 0, c->fontid, FontToXError(err));
  if (c->slept) ClientWakeup(client);
  ReleaseFontPath(c->fpe_list, c->num_fpes);
  Xfree(c->fontname);
  Xfree(c->origFontName);
  Xfree(c);
  return true;
}

// --- ListFonts -----------------------------------------------------------------

struct ListState {
  char pattern[kMaxFontName];
  int patlen;
  int current_fpe;
  int max_names;
  bool list_started;
  void* priv;
};

struct ListFontsClosure {
  ClientPtr client;
  int num_fpes;
  fontlib::Fpe** fpe_list;
  fontlib::Names* names;
  ListState current;
  ListState saved;
  bool haveSaved;
  bool slept;
  char* savedName;
  int savedNameLen;
};

void FreeListFontsClosure(ListFontsClosure* c) {
  ReleaseFontPath(c->fpe_list, c->num_fpes);
  fontlib::FreeNames(c->names);
  Xfree(c->savedName);
  Xfree(c);
}

bool doListFontsAndAliases(ClientPtr client, void* data) {
  auto* c = static_cast<ListFontsClosure*>(data);
  int err = fontlib::kSuccessful;
  int aliasBudget = 0;

  if (client->gone) {
    if (c->current.current_fpe < c->num_fpes) fontlib::TypeClientDied(client, c->fpe_list[c->current.current_fpe]);
    goto done;
  }
  if (c->current.patlen == 0) goto reply;

  while (c->current.current_fpe < c->num_fpes) {
    fontlib::Fpe* fpe = c->fpe_list[c->current.current_fpe];
    char* name = nullptr;
    int namelen = 0;
    // The element may free its resolved name on the next call: copied.
    char resolved[kMaxFontName];
    int resolvedlen = 0;
    err = fontlib::kSuccessful;
    if (!fontlib::TypeListsAliases(fpe)) {
      err = fontlib::TypeListFonts(client, fpe, c->current.pattern, c->current.patlen,
                                   c->current.max_names - fontlib::NamesCount(c->names), c->names);
      if (err == fontlib::kSuspended) goto sleep;
      err = fontlib::kBadFontName;
    } else {
      if (!c->current.list_started) {
        err = fontlib::TypeStartListAliases(client, fpe, c->current.pattern, c->current.patlen,
                                            c->current.max_names - fontlib::NamesCount(c->names), &c->current.priv);
        if (err == fontlib::kSuspended) goto sleep;
        if (err == fontlib::kSuccessful) c->current.list_started = true;
      }
      if (err == fontlib::kSuccessful) {
        char* target = nullptr;
        err = fontlib::TypeNextFontOrAlias(client, fpe, &name, &namelen, &target, &resolvedlen, c->current.priv);
        if (err == fontlib::kSuspended) goto sleep;
        if (err == fontlib::kFontNameAlias) {
          // A target that cannot be a pattern is not followed, and never
          // copied into the pattern field.
          if (!target || resolvedlen <= 0 || resolvedlen > kMaxFontName) continue;
          std::memcpy(resolved, target, static_cast<size_t>(resolvedlen));
        }
      }
    }

    if (err == fontlib::kSuccessful) {
      if (c->haveSaved) {
        if (c->savedName) fontlib::AddName(c->names, c->savedName, c->savedNameLen);
      } else {
        fontlib::AddName(c->names, name, namelen);
      }
      continue;
    }
    if (err == fontlib::kFontNameAlias) {
      if (c->haveSaved) {
        char* tmp = nullptr;
        int tmplen;
        fontlib::TypeNextFontOrAlias(client, fpe, &tmp, &tmplen, &tmp, &tmplen, c->current.priv);
        if (--aliasBudget <= 0) {
          err = fontlib::kBadFontName;
        }
      } else {
        c->saved = c->current;
        c->haveSaved = true;
        Xfree(c->savedName);
        c->savedName = static_cast<char*>(Xalloc(namelen + 1));
        if (c->savedName) {
          std::memcpy(c->savedName, name, static_cast<size_t>(namelen));
          c->savedName[namelen] = '\0';
        }
        c->savedNameLen = namelen;
        aliasBudget = kAliasBudget;
      }
      if (err == fontlib::kFontNameAlias) {
        std::memmove(c->current.pattern, resolved, static_cast<size_t>(resolvedlen));
        c->current.patlen = resolvedlen;
        c->current.max_names = fontlib::NamesCount(c->names) + 1;
        c->current.current_fpe = -1;
        c->current.priv = nullptr;
        err = fontlib::kBadFontName;
      }
    }
    if (err == fontlib::kBadFontName) {
      // The end of this element: on to the next; an alias resolved (or
      // not found anywhere) brings back the state before it.
      c->current.list_started = false;
      c->current.current_fpe++;
      err = fontlib::kSuccessful;
      if (c->haveSaved && (fontlib::NamesCount(c->names) == c->current.max_names ||
                           c->current.current_fpe == c->num_fpes)) {
        c->haveSaved = false;
        c->current = c->saved;
        continue;
      }
      if (fontlib::NamesCount(c->names) == c->current.max_names) break;
      continue;
    }
    break;
  }
  if (err != fontlib::kSuccessful) {
    SendErrorToClient(client, X_ListFonts, 0, 0, FontToXError(err));
    goto done;
  }

reply : {
  // Names a counted string cannot carry are left out.
  size_t bytes = 0;
  int sent = 0;
  const int n = fontlib::NamesCount(c->names);
  for (int i = 0; i < n; i++) {
    int length;
    fontlib::NameAt(c->names, i, &length);
    if (length > 255) continue;
    bytes += static_cast<size_t>(length) + 1;
    sent++;
  }
  auto* buffer = static_cast<uint8_t*>(Xalloc(static_cast<long>(bytes + 4)));
  if (!buffer) {
    SendErrorToClient(client, X_ListFonts, 0, 0, BadAlloc);
    goto done;
  }
  uint8_t* p = buffer;
  for (int i = 0; i < n; i++) {
    int length;
    const char* name = fontlib::NameAt(c->names, i, &length);
    if (length > 255) continue;
    *p++ = static_cast<uint8_t>(length);
    std::memcpy(p, name, static_cast<size_t>(length));
    p += length;
  }
  xListFontsReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.nFonts = static_cast<uint16_t>(sent);
  reply.length = static_cast<uint32_t>(RequestUnits(bytes));
  WriteFontReply<X_ListFonts>(client, sizeof(reply), &reply);
  WriteToClient(client, static_cast<int>(bytes), buffer);
  Xfree(buffer);
}

done:
  if (c->slept) ClientWakeup(client);
  FreeListFontsClosure(c);
  return true;

sleep:
  if (!c->slept) {
    c->slept = true;
    ClientSleep(client, doListFontsAndAliases, c);
  }
  return true;
}

// --- ListFontsWithInfo ----------------------------------------------------------

struct ListWithInfoClosure {
  ClientPtr client;
  int num_fpes;
  fontlib::Fpe** fpe_list;
  xListFontsWithInfoReply* reply;
  int length;
  ListState current;
  ListState saved;
  int savedNumFonts;
  bool haveSaved;
  bool slept;
  char* savedName;
};

bool doListFontsWithInfo(ClientPtr client, void* data) {
  auto* c = static_cast<ListWithInfoClosure*>(data);
  int aliasBudget = 0;

  if (client->gone) {
    if (c->current.current_fpe < c->num_fpes) fontlib::TypeClientDied(client, c->fpe_list[c->current.current_fpe]);
    goto done;
  }
  if (c->current.patlen == 0) goto finish;

  while (c->current.current_fpe < c->num_fpes) {
    fontlib::Fpe* fpe = c->fpe_list[c->current.current_fpe];
    char* name = nullptr;
    int namelen = 0;
    int numFonts = 0;
    fontlib::Info info{};
    fontlib::Prop* props = nullptr;
    int err = fontlib::kSuccessful;
    if (!c->current.list_started) {
      err = fontlib::TypeStartListWithInfo(client, fpe, c->current.pattern, c->current.patlen, c->current.max_names,
                                           &c->current.priv);
      if (err == fontlib::kSuspended) goto sleep;
      if (err == fontlib::kSuccessful) c->current.list_started = true;
    }
    if (err == fontlib::kSuccessful) {
      err = fontlib::TypeNextWithInfo(client, fpe, &name, &namelen, &info, &props, &numFonts, c->current.priv);
      if (err == fontlib::kSuspended) {
        fontlib::Free(props);
        goto sleep;
      }
    }

    if (err == fontlib::kFontNameAlias) {
      // A target that cannot be a pattern is not followed.
      if (!name || namelen <= 0 || namelen > kMaxFontName) continue;
      // The element may free the name on the next call: copied.
      char target[kMaxFontName];
      std::memcpy(target, name, static_cast<size_t>(namelen));
      name = target;
      if (c->haveSaved) {
        char* tmp = nullptr;
        int tmplen;
        fontlib::Info tmpInfo;
        fontlib::Prop* tmpProps;
        int tmpFonts;
        fontlib::TypeNextWithInfo(client, fpe, &tmp, &tmplen, &tmpInfo, &tmpProps, &tmpFonts, c->current.priv);
        fontlib::Free(tmpProps);
        if (--aliasBudget <= 0) err = fontlib::kBadFontName;
      } else {
        c->saved = c->current;
        c->haveSaved = true;
        c->savedNumFonts = numFonts;
        Xfree(c->savedName);
        c->savedName = static_cast<char*>(Xalloc(namelen + 1));
        if (c->savedName) {
          std::memcpy(c->savedName, name, static_cast<size_t>(namelen));
          c->savedName[namelen] = '\0';
        }
        aliasBudget = kAliasBudget;
      }
      if (err == fontlib::kFontNameAlias) {
        std::memmove(c->current.pattern, name, static_cast<size_t>(namelen));
        c->current.patlen = namelen;
        c->current.max_names = 1;
        c->current.current_fpe = 0;
        c->current.priv = nullptr;
        c->current.list_started = false;
        continue;
      }
    }
    if (err == fontlib::kBadFontName) {
      c->current.list_started = false;
      c->current.current_fpe++;
      if (c->haveSaved) {
        if (c->current.max_names == 0 || c->current.current_fpe == c->num_fpes) {
          c->haveSaved = false;
          c->saved.max_names -= 1 - c->current.max_names;
          c->current = c->saved;
        }
      } else if (c->current.max_names == 0) {
        break;
      }
      continue;
    }
    if (err != fontlib::kSuccessful) {
      // A font that cannot be realised (scaled too large, say) is left
      // out, and the element goes on to the end of its list, where it
      // frees its listing state. The font counts against the names the
      // element was asked for, which bounds an element that keeps failing.
      if (c->current.max_names <= 0) break;
      c->current.max_names--;
      continue;
    }

    // One reply for this font.
    const int length = static_cast<int>(sizeof(xListFontsWithInfoReply) + sizeof(xFontProp) * static_cast<size_t>(info.nprops));
    if (c->length < length) {
      auto* grown = static_cast<xListFontsWithInfoReply*>(Xrealloc(c->reply, length));
      if (!grown) {
        fontlib::Free(props);
        break;
      }
      c->reply = grown;
      c->length = length;
    }
    if (c->haveSaved) {
      numFonts = c->savedNumFonts;
      name = c->savedName;
      namelen = name ? static_cast<int>(std::strlen(name)) : 0;
    }
    namelen = std::min(namelen, 255);
    xListFontsWithInfoReply* reply = c->reply;
    std::memset(reply, 0, static_cast<size_t>(length));
    reply->type = X_Reply;
    reply->nameLength = static_cast<uint8_t>(namelen);
    reply->sequenceNumber = static_cast<uint16_t>(client->sequence);
    reply->length = static_cast<uint32_t>((length - 32 + namelen + 3) / 4);
    auto toWire = [](const fontlib::Metrics& m) {
      return xCharInfo{m.leftSideBearing, m.rightSideBearing, m.characterWidth, m.ascent, m.descent, m.attributes};
    };
    reply->minBounds = toWire(info.inkMinbounds);
    reply->maxBounds = toWire(info.inkMaxbounds);
    reply->minCharOrByte2 = info.firstCol;
    reply->maxCharOrByte2 = info.lastCol;
    reply->defaultChar = info.defaultCh;
    reply->nFontProps = static_cast<uint16_t>(info.nprops);
    reply->drawDirection = info.drawDirection;
    reply->minByte1 = static_cast<uint8_t>(info.firstRow);
    reply->maxByte1 = static_cast<uint8_t>(info.lastRow);
    reply->allCharsExist = info.allExist;
    reply->fontAscent = info.fontAscent;
    reply->fontDescent = info.fontDescent;
    reply->nReplies = static_cast<uint32_t>(numFonts);
    auto* wireProps = reinterpret_cast<xFontProp*>(reply + 1);
    for (int i = 0; i < info.nprops; i++) wireProps[i] = xFontProp{props[i].name, props[i].value};
    fontlib::Free(props);
    WriteFontReply<X_ListFontsWithInfo>(client, length, reply);
    WriteToClient(client, namelen, name);
    c->current.max_names--;
  }

finish : {
  xListFontsWithInfoReply last{};
  last.type = X_Reply;
  last.sequenceNumber = static_cast<uint16_t>(client->sequence);
  last.length = (sizeof(last) - 32) / 4;
  WriteFontReply<X_ListFontsWithInfo>(client, sizeof(last), &last);
}

done:
  if (c->slept) ClientWakeup(client);
  ReleaseFontPath(c->fpe_list, c->num_fpes);
  Xfree(c->reply);
  Xfree(c->savedName);
  Xfree(c);
  return true;

sleep:
  if (!c->slept) {
    c->slept = true;
    ClientSleep(client, doListFontsWithInfo, c);
  }
  return true;
}

}  // namespace

// --- Font information --------------------------------------------------------

fontlib::Info FontInfoOf(FontPtr font) {
  fontlib::Info info;
  fontlib::GetInfo(LibFont(font), &info);
  return info;
}

int FontAscent(FontPtr font) { return FontInfoOf(font).fontAscent; }
int FontDescent(FontPtr font) { return FontInfoOf(font).fontDescent; }

int GlyphWidthBytesPadded(FontPtr font, const CharInfo* glyph) {
  const int pad = fontlib::GlyphPad(LibFont(font));
  const int bytes = (glyph->metrics.rightSideBearing - glyph->metrics.leftSideBearing + 7) / 8;
  return pad > 0 ? (bytes + pad - 1) / pad * pad : bytes;
}

unsigned long GetGlyphs(FontPtr font, unsigned long count, const uint8_t* chars, fontlib::Encoding encoding,
                        CharInfoPtr* glyphs) {
  unsigned long n = 0;
  fontlib::GetGlyphs(LibFont(font), count, chars, encoding, &n, glyphs);
  return n;
}

// --- Opening and closing -------------------------------------------------------

int OpenFont(ClientPtr client, XID fid, uint32_t flags, unsigned length, const char* name) {
  if (length == 0 || length > kMaxFontName) return BadName;
  fontlib::Font* cached = FontPatternCache() ? fontlib::FindCached(FontPatternCache(), name, static_cast<int>(length))
                                             : nullptr;
  if (cached && FontInfoOf(ServerFont(cached)).cachable) {
    fontlib::SetFontRefs(cached, fontlib::FontRefs(cached) + 1);
    // On failure the resource code's CloseFont gives the reference back.
    if (!AddResource(fid, RT_FONT, cached)) return BadAlloc;
    return Success;
  }
  auto* c = static_cast<OpenFontClosure*>(Xcalloc(sizeof(OpenFontClosure)));
  if (!c) return BadAlloc;
  c->fontname = static_cast<char*>(Xalloc(length));
  c->origFontName = static_cast<char*>(Xalloc(length));
  int count = 0;
  c->fpe_list = CopyFontPath(&count);
  if (!c->fontname || !c->origFontName || !c->fpe_list) {
    Xfree(c->fontname);
    Xfree(c->origFontName);
    ReleaseFontPath(c->fpe_list, c->fpe_list ? count : 0);
    Xfree(c);
    return BadAlloc;
  }
  std::memcpy(c->fontname, name, length);
  std::memcpy(c->origFontName, name, length);
  c->client = client;
  c->fnamelen = c->origFontNameLen = static_cast<int>(length);
  c->num_fpes = static_cast<int16_t>(count);
  c->current_fpe = 0;
  c->flags = flags;
  c->fontid = fid;
  c->non_cachable_font = cached;
  doOpenFont(client, c);
  return Success;
}

bool SetDefaultFont(const char* name) {
  const XID fid = FakeClientID(0);
  if (OpenFont(serverClient, fid, FontServerOpenFlags, static_cast<unsigned>(std::strlen(name)), name) != Success)
    return false;
  auto* font = static_cast<FontPtr>(LookupIDByType(fid, RT_FONT));
  if (!font) return false;
  defaultFont = font;
  return true;
}

int CloseFont(void* value, XID) {
  if (!value) return Success;
  auto* font = static_cast<fontlib::Font*>(value);
  const int refs = fontlib::FontRefs(font) - 1;
  fontlib::SetFontRefs(font, refs);
  if (refs != 0) return Success;
  LbxFreeFontTag(ServerFont(font));
  if (FontPatternCache()) fontlib::RemoveCached(FontPatternCache(), font);
  for (int i = 0; i < screenInfo.numScreens; i++) {
    ScreenPtr screen = screenInfo.screens[i];
    if (screen && screen->UnrealizeFont) screen->UnrealizeFont(screen, ServerFont(font));
  }
  if (ServerFont(font) == defaultFont) defaultFont = nullptr;
  fontlib::Fpe* fpe = fontlib::FontFpe(font);
  fontlib::TypeCloseFont(fpe, font);
  FreeFPE(fpe);
  return Success;
}

void QueryFont(FontPtr font, xQueryFontReply* reply, int n) {
  const fontlib::Info info = FontInfoOf(font);
  auto toWire = [](const fontlib::Metrics& m) {
    return xCharInfo{m.leftSideBearing, m.rightSideBearing, m.characterWidth, m.ascent, m.descent, m.attributes};
  };
  reply->minBounds = toWire(info.inkMinbounds);
  reply->maxBounds = toWire(info.inkMaxbounds);
  reply->minCharOrByte2 = info.firstCol;
  reply->maxCharOrByte2 = info.lastCol;
  reply->defaultChar = info.defaultCh;
  reply->drawDirection = info.drawDirection;
  reply->allCharsExist = info.allExist;
  reply->minByte1 = static_cast<uint8_t>(info.firstRow);
  reply->maxByte1 = static_cast<uint8_t>(info.lastRow);
  reply->fontAscent = info.fontAscent;
  reply->fontDescent = info.fontDescent;
  reply->nFontProps = static_cast<uint16_t>(info.nprops);
  reply->nCharInfos = static_cast<uint32_t>(n);

  auto* props = reinterpret_cast<xFontProp*>(reply + 1);
  static_assert(sizeof(fontlib::Prop) == sizeof(xFontProp));
  fontlib::GetProps(LibFont(font), reinterpret_cast<fontlib::Prop*>(props), info.nprops);

  auto* out = reinterpret_cast<xCharInfo*>(props + info.nprops);
  int written = 0;
  const int columns = info.lastCol - info.firstCol + 1;
  uint8_t chars[2 * 256];
  fontlib::Metrics* metrics[256];
  for (int row = info.firstRow; row <= info.lastRow && written < n; row++) {
    for (int i = 0; i < columns; i++) {
      chars[2 * i] = static_cast<uint8_t>(row);
      chars[2 * i + 1] = static_cast<uint8_t>(info.firstCol + i);
    }
    unsigned long got = 0;
    fontlib::GetMetrics(LibFont(font), static_cast<unsigned long>(columns), chars, fontlib::Encoding::TwoD16, &got,
                        metrics);
    for (unsigned long i = 0; i < got && written < n; i++) out[written++] = toWire(*metrics[i]);
  }
  // Rows the font could not fill stay zero.
  for (; written < n; written++) out[written] = xCharInfo{};
}

int ListFonts(ClientPtr client, const uint8_t* pattern, unsigned length, unsigned maxNames) {
  if (length > static_cast<unsigned>(kMaxFontName)) return BadAlloc;
  auto* c = static_cast<ListFontsClosure*>(Xcalloc(sizeof(ListFontsClosure)));
  if (!c) return BadAlloc;
  c->names = fontlib::MakeNames(std::min(maxNames, 100u));
  c->fpe_list = CopyFontPath(&c->num_fpes);
  if (!c->names || !c->fpe_list) {
    if (c->names) fontlib::FreeNames(c->names);
    ReleaseFontPath(c->fpe_list, c->fpe_list ? c->num_fpes : 0);
    Xfree(c);
    return BadAlloc;
  }
  std::memcpy(c->current.pattern, pattern, length);
  c->current.patlen = static_cast<int>(length);
  c->current.max_names = static_cast<int>(maxNames);
  c->client = client;
  doListFontsAndAliases(client, c);
  return Success;
}

int StartListFontsWithInfo(ClientPtr client, int length, const uint8_t* pattern, int maxNames) {
  if (length < 0 || length > kMaxFontName) return BadAlloc;
  auto* c = static_cast<ListWithInfoClosure*>(Xcalloc(sizeof(ListWithInfoClosure)));
  if (!c) return BadAlloc;
  c->fpe_list = CopyFontPath(&c->num_fpes);
  if (!c->fpe_list) {
    Xfree(c);
    return BadAlloc;
  }
  std::memcpy(c->current.pattern, pattern, static_cast<size_t>(length));
  c->current.patlen = length;
  c->current.max_names = maxNames;
  c->client = client;
  doListFontsWithInfo(client, c);
  return Success;
}
