// The font path: the element types the font library registers, the current
// list of reference-counted elements, SetFontPath and GetFontPath, the hooks
// that let font-server elements take part in the wait loop, and the
// server's side of the library's callbacks.
#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "dix/atom.h"
#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/main.h"
#include "dix/resource.h"
#include "dix/screen.h"
#include "os/connection.h"
#include "os/os.h"
#include "os/waitfor.h"
#include "windows/fonts/font.h"
#include "windows/settings.h"

namespace {

fontlib::Fpe** font_path_elements;
int num_fpes;
fontlib::PatternCache* patternCache;
uint8_t* font_path_string;
size_t font_path_string_size;

// Elements whose wakeup runs after every wait.
fontlib::Fpe** slept_fpes;
int num_slept_fpes;
int size_slept_fpes;

// Font-server elements share one block/wakeup handler pair.
int fs_handlers_installed;
unsigned long last_server_gen;

// Font-server sockets and what to call when one is readable.
struct FsFd {
  int fd;
  void (*handler)(int fd, void* data);
  void* data;
};
constexpr int kMaxFsFds = 64;
FsFd fsFds[kMaxFsFds];
int numFsFds;

// The element types' own longest name in a SetFontPath: the protocol's
// counted strings cannot say more.
constexpr int kMaxElementName = 255;

void FreeFontPath(fontlib::Fpe** list, int n, bool repair) {
  for (int i = 0; i < n; i++) {
    if (repair) {
      int found = 1;
      for (int j = i + 1; j < n; j++)
        if (list[j] == list[i]) found++;
      if (fontlib::FpeRefs(list[i]) != found) {
        int length;
        const char* name = fontlib::FpeName(list[i], &length);
        ErrorF("FreeFontPath: FPE \"%.*s\" refcount is %d, should be %d; fixing.\n", length, name,
               fontlib::FpeRefs(list[i]), found);
        fontlib::SetFpeRefs(list[i], found);
      }
    }
    FreeFPE(list[i]);
  }
  Xfree(list);
}

int DetermineFpeType(const char* name) {
  for (int i = 0; i < fontlib::TypeCount(); i++)
    if (fontlib::TypeNameCheck(i, name)) return i;
  return -1;
}

// Replaces the path with count counted strings. Lenient (the default path)
// skips bad elements with a message; strict (a request) fails on the first.
int SetFontPathElements(int count, const uint8_t* strings, int* badIndex, bool lenient) {
  auto** fpes = static_cast<fontlib::Fpe**>(Xalloc(sizeof(fontlib::Fpe*) * static_cast<size_t>(count > 0 ? count : 1)));
  if (!fpes) {
    *badIndex = 0;
    return BadAlloc;
  }
  fontlib::TypesSetPathHooks();
  int taken = 0;
  int status = fontlib::kSuccessful;
  int failedAt = 0;
  for (int k = 0; k < count; k++) {
    const int length = *strings++;
    const char* name = reinterpret_cast<const char*>(strings);
    strings += length;
    if (length == 0) {
      if (lenient) {
        LogMessage(X_INFO, "Removing empty element from the valid list of fontpaths\n");
        continue;
      }
      status = fontlib::kBadFontPath;
      failedAt = k;
      break;
    }
    fontlib::Fpe* fpe = nullptr;
    for (int i = 0; i < num_fpes; i++) {
      int oldLength;
      const char* oldName = fontlib::FpeName(font_path_elements[i], &oldLength);
      if (oldLength == length && std::memcmp(oldName, name, static_cast<size_t>(length)) == 0) {
        if (fontlib::TypeReset(font_path_elements[i]) == fontlib::kSuccessful) {
          fpe = font_path_elements[i];
          fontlib::SetFpeRefs(fpe, fontlib::FpeRefs(fpe) + 1);
        }
        break;
      }
    }
    if (!fpe) {
      fpe = fontlib::NewFpe(name, length);
      if (!fpe) {
        status = fontlib::kAllocError;
        failedAt = k;
        break;
      }
      int nameLength;
      fontlib::SetFpeType(fpe, DetermineFpeType(fontlib::FpeName(fpe, &nameLength)));
      const int init = fontlib::FpeType(fpe) < 0 ? fontlib::kBadFontPath : fontlib::TypeInit(fpe);
      if (init != fontlib::kSuccessful) {
        if (lenient)
          ErrorF("Could not init font path element %s, removing from list!\n", fontlib::FpeName(fpe, &nameLength));
        // A type may fail after setting up its private data (a catalogue
        // whose directory cannot be read): its own free function takes that.
        if (fontlib::FpePrivate(fpe)) fontlib::TypeFree(fpe);
        fontlib::DisposeFpe(fpe);
        if (lenient) continue;
        status = init;
        failedAt = k;
        break;
      }
    }
    fpes[taken++] = fpe;
  }
  if (status != fontlib::kSuccessful) {
    *badIndex = failedAt;
    while (taken > 0) FreeFPE(fpes[--taken]);
    Xfree(fpes);
    return FontToXError(status);
  }
  FreeFontPath(font_path_elements, num_fpes, false);
  font_path_elements = fpes;
  num_fpes = taken;
  if (patternCache) fontlib::EmptyCache(patternCache);
  return Success;
}

// The handlers of font-server elements.
void FontWakeup(void*, int result, void* readmask) {
  if (result < 0) return;
  // Copies: a wakeup may take an element off the list.
  for (int i = 0; i < num_slept_fpes; i++) fontlib::TypeWakeup(slept_fpes[i]);
  const auto* mask = static_cast<const FdSet*>(readmask);
  for (int i = 0; i < numFsFds; i++)
    if (mask && FdSetHas(*mask, fsFds[i].fd)) fsFds[i].handler(fsFds[i].fd, fsFds[i].data);
}

void (*fsBlockHandler)(void*);
void FontBlock(void*, void* timeout, void*) {
  if (fsBlockHandler) fsBlockHandler(timeout);
}

}  // namespace

int FontToXError(int status) {
  switch (status) {
    case fontlib::kSuccessful: return Success;
    case fontlib::kAllocError: return BadAlloc;
    case fontlib::kBadFontName: return BadName;
    case fontlib::kBadFontPath:
    case fontlib::kBadCharRange:
    case fontlib::kBadFontFormat: return BadValue;
    default:
      // The raw status (an alias left unresolved, a suspension that was not
      // slept on, anything else) would collide with extensions' codes.
      return BadImplementation;
  }
}

void FreeFPE(fontlib::Fpe* fpe) {
  const int refs = fontlib::FpeRefs(fpe) - 1;
  fontlib::SetFpeRefs(fpe, refs);
  if (refs == 0) {
    fontlib::TypeFree(fpe);
    fontlib::DisposeFpe(fpe);
  }
}

int FontPathCount() { return num_fpes; }
fontlib::Fpe* FontPathElement(int i) { return font_path_elements[i]; }
fontlib::PatternCache* FontPatternCache() { return patternCache; }

void Darwin_X_InitFonts() {
  if (!fontlib::Init()) FatalError("could not initialise the font library\n");
  fontlib::ReplayTypes();
  patternCache = fontlib::MakeCache();
}

void FreeFonts() {
  if (patternCache) {
    fontlib::FreeCache(patternCache);
    patternCache = nullptr;
  }
  FreeFontPath(font_path_elements, num_fpes, true);
  font_path_elements = nullptr;
  num_fpes = 0;
  Xfree(font_path_string);
  font_path_string = nullptr;
  font_path_string_size = 0;
  Xfree(slept_fpes);
  slept_fpes = nullptr;
  num_slept_fpes = size_slept_fpes = 0;
}

int SetDefaultFontPath(const char* path) {
  const size_t total = std::strlen(path);
  auto* counted = static_cast<uint8_t*>(Xalloc(total + 1));
  if (!counted) return BadAlloc;
  // Each element takes a length byte; names longer than one can say are
  // left out with a message.
  uint8_t* out = counted;
  int count = 0;
  const char* start = path;
  while (true) {
    const char* end = std::strchr(start, ',');
    if (!end) end = path + total;
    const size_t length = static_cast<size_t>(end - start);
    if (length > kMaxElementName) {
      ErrorF("Removing font path element longer than %d bytes: %.40s...\n", kMaxElementName, start);
    } else {
      *out++ = static_cast<uint8_t>(length);
      std::memcpy(out, start, length);
      out += length;
      count++;
    }
    if (*end == '\0') break;
    start = end + 1;
  }
  int bad;
  const int error = SetFontPathElements(count, counted, &bad, true);
  Xfree(counted);
  return error;
}

int SetFontPath(ClientPtr, int count, const uint8_t* strings, int* badIndex) {
  if (count == 0) return SetDefaultFontPath(defaultFontPath) == Success ? Success : BadValue;
  return SetFontPathElements(count, strings, badIndex, false);
}

const uint8_t* GetFontPath(int* count, int* length) {
  size_t total = 0;
  for (int i = 0; i < num_fpes; i++) {
    int n;
    fontlib::FpeName(font_path_elements[i], &n);
    total += static_cast<size_t>(n) + 1;
  }
  if (num_fpes == 0) {
    *count = 0;
    *length = 0;
    return font_path_string ? font_path_string : reinterpret_cast<const uint8_t*>("");
  }
  if (total > font_path_string_size) {
    auto* grown = static_cast<uint8_t*>(Xrealloc(font_path_string, total));
    if (!grown) return nullptr;
    font_path_string = grown;
    font_path_string_size = total;
  }
  uint8_t* p = font_path_string;
  int names = 0;
  for (int i = 0; i < num_fpes; i++) {
    int n;
    const char* name = fontlib::FpeName(font_path_elements[i], &n);
    *p++ = static_cast<uint8_t>(n);
    std::memcpy(p, name, static_cast<size_t>(n));
    p += n;
    names += n;
  }
  *count = num_fpes;
  *length = names;
  return font_path_string;
}

void DeleteClientFontStuff(ClientPtr client) {
  for (int i = 0; i < num_fpes; i++) fontlib::TypeClientDied(client, font_path_elements[i]);
}

int LoadGlyphs(ClientPtr client, FontPtr font, unsigned count, int itemSize, const uint8_t* chars) {
  if (!font) return fontlib::kSuccessful;
  return fontlib::LoadGlyphs(client, LibFont(font), count, itemSize, chars);
}

void QueueFontWakeup(fontlib::Fpe* fpe) {
  for (int i = 0; i < num_slept_fpes; i++)
    if (slept_fpes[i] == fpe) return;
  if (num_slept_fpes == size_slept_fpes) {
    auto* grown = static_cast<fontlib::Fpe**>(
        Xrealloc(slept_fpes, sizeof(fontlib::Fpe*) * static_cast<size_t>(size_slept_fpes + 4)));
    if (!grown) return;
    slept_fpes = grown;
    size_slept_fpes += 4;
  }
  slept_fpes[num_slept_fpes++] = fpe;
}

void RemoveFontWakeup(fontlib::Fpe* fpe) {
  for (int i = 0; i < num_slept_fpes; i++) {
    if (slept_fpes[i] == fpe) {
      std::memmove(&slept_fpes[i], &slept_fpes[i + 1], sizeof(fontlib::Fpe*) * static_cast<size_t>(num_slept_fpes - i - 1));
      num_slept_fpes--;
      return;
    }
  }
}

// --- The library's callbacks ---------------------------------------------------

uint32_t ServerMakeAtom(const char* string, unsigned length, bool make) { return MakeAtom(string, length, make); }
bool ServerValidAtom(uint32_t atom) { return ValidAtom(atom); }
const char* ServerAtomName(uint32_t atom) { return NameForAtom(atom); }
bool ServerClientSignal(ClientRecord* client) { return ClientSignal(client); }
ClientRecord* ServerClient() { return serverClient; }
void ServerLogV(const char* format, va_list args) { VErrorF(format, args); }
unsigned long ServerGenerationNumber() { return serverGeneration; }
uint32_t ServerTimeInMillis() { return GetTimeInMillis(); }

// The bitmap format every font is opened in: the server's image byte and
// bit order, rows padded to 32 bits.
uint32_t ServerBitmapFormat() {
  uint32_t format = 0x200;
  if (screenInfo.imageByteOrder != LSBFirst) format |= 1;
  if (screenInfo.bitmapBitOrder != LSBFirst) format |= 2;
  return format;
}

double ServerLargestResolution() {
  int count = 0;
  const fontlib::Resolution* r = ServerClientResolutions(&count);
  double dpi = 100;
  for (int i = 0; r && i < count; i++) dpi = std::max({dpi, double(r[i].x), double(r[i].y)});
  return dpi;
}

const fontlib::Resolution* ServerClientResolutions(int* count) {
  static fontlib::Resolution resolution;
  ClientPtr client = requestingClient;
  if (client && client->fontResolutions && !client->gone)
    return static_cast<const fontlib::Resolution*>(client->fontResolutions(count));
  // A screen that reports no physical size counts as 75 dpi rather than
  // dividing by zero.
  auto dpi = [](int pixels, int mm) -> uint16_t {
    if (mm <= 0) return 75;
    const auto d = static_cast<uint16_t>(static_cast<int>(pixels * 25.4 / mm));
    return d < 88 ? 75 : 100;
  };
  ScreenPtr screen = screenInfo.numScreens > 0 ? screenInfo.screens[0] : nullptr;
  resolution.x = screen ? dpi(screen->width, screen->mmWidth) : 75;
  resolution.y = screen ? dpi(screen->height, screen->mmHeight) : 75;
  resolution.pointSize = 120;
  *count = 1;
  return &resolution;
}

uint32_t ServerNewFontClientID() { return FakeClientID(0); }
int ServerStoreFontClientFont(fontlib::Font* font, uint32_t id) { return AddResource(id, RT_NONE, font); }
void ServerDeleteFontClientID(uint32_t id) { FreeResource(id, RT_NONE); }
fontlib::Font* ServerFindOldFont(uint32_t id) {
  return static_cast<fontlib::Font*>(SecurityLookupIDByType(nullptr, id, RT_NONE, SecurityUnknownAccess));
}

int ServerInitFsHandlers(fontlib::Fpe* fpe, void (*blockHandler)(void*)) {
  if (serverGeneration > last_server_gen) {
    last_server_gen = serverGeneration;
    fs_handlers_installed = 0;
  }
  if (fs_handlers_installed == 0) {
    fsBlockHandler = blockHandler;
    if (!RegisterBlockAndWakeupHandlers(FontBlock, FontWakeup, nullptr)) return fontlib::kAllocError;
  }
  fs_handlers_installed++;
  QueueFontWakeup(fpe);
  return fontlib::kSuccessful;
}

void ServerRemoveFsHandlers(fontlib::Fpe* fpe, void (*)(void*), bool all) {
  if (all && fs_handlers_installed > 0 && --fs_handlers_installed == 0)
    RemoveBlockAndWakeupHandlers(FontBlock, FontWakeup, nullptr);
  RemoveFontWakeup(fpe);
}

int ServerAddFsFd(int fd, void (*handler)(int fd, void* data), void* data) {
  if (numFsFds == kMaxFsFds) return 0;
  fsFds[numFsFds++] = FsFd{fd, handler, data};
  AddEnabledDevice(fd);
  return 1;
}

void ServerRemoveFsFd(int fd) {
  for (int i = 0; i < numFsFds; i++) {
    if (fsFds[i].fd == fd) {
      fsFds[i] = fsFds[--numFsFds];
      RemoveEnabledDevice(fd);
      return;
    }
  }
}

void ServerAdjustWaitForDelay(void* wait, unsigned long delay) { AdjustWaitForDelay(wait, delay); }
