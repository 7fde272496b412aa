// The extension registry and the QueryExtension/ListExtensions requests;
// the extension switches of the command line.
#include "dix/extension.h"

#include <algorithm>
#include <cstring>

#include "dix/dispatch.h"
#include "dix/request.h"
#include "dix/swap.h"
#include "proto/xproto.h"
#include "os/cmdline.h"
#include "os/output.h"
#include "os/os.h"
#include "dix/hooks.h"

ExtensionRecord** extensions = nullptr;
int NumExtensions = 0;
int lastEvent = EXTENSION_EVENT_BASE;
int lastError = FIRST_EXTENSION_ERROR;

namespace {

// One screen's named procedures.
struct ScreenProcEntry {
  char* name;
  ExtensionLookupProc proc;
};
struct ScreenProcList {
  int num;
  ScreenProcEntry* procList;
};
ScreenProcList AuxillaryScreenProcs[MAXSCREENS];

char* CopyName(const char* name, size_t len) {
  auto* copy = static_cast<char*>(Xalloc(static_cast<long>(len) + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, name, len);
  copy[len] = '\0';
  return copy;
}

bool SameName(const char* known, const char* name, size_t len) {
  return std::strlen(known) == len && std::memcmp(known, name, len) == 0;
}

// Registration order; within an extension its name, then its aliases from
// the newest. The first match wins.
ExtensionRecord* FindExtension(const char* name, size_t len) {
  for (int i = 0; i < NumExtensions; i++) {
    ExtensionRecord* ext = extensions[i];
    if (SameName(ext->name, name, len)) return ext;
    for (int j = ext->num_aliases - 1; j >= 0; j--)
      if (SameName(ext->aliases[j], name, len)) return ext;
  }
  return nullptr;
}

bool HiddenFrom(ClientPtr client, const ExtensionRecord* ext) {
  return client->trustLevel == XSecurityClientUntrusted && !ext->secure;
}

void FreeExtension(ExtensionRecord* ext) {
  for (int j = ext->num_aliases - 1; j >= 0; j--) Xfree(ext->aliases[j]);
  Xfree(ext->aliases);
  Xfree(ext->name);
  Xfree(ext);
}

}  // namespace

bool ValidRequestTable(const RequestRow* rows, int count) {
  if (!rows || count <= 0) return false;
  for (int i = 0; i < count; i++) {
    if (!rows[i].proc) return false;
    if (i > 0 && rows[i].opcode <= rows[i - 1].opcode) return false;
  }
  return true;
}

const RequestRow* RowOfRequest(ClientPtr client) {
  const int major = MajorOpcodeOf(client);
  if (major < EXTENSION_BASE) return CoreRequestRow(major);
  const int index = major - EXTENSION_BASE;
  if (index >= NumExtensions || !extensions[index]->requests) return nullptr;
  const ExtensionRecord* ext = extensions[index];
  const int minor = ext->MinorOpcode(client);
  const RequestRow* end = ext->requests + ext->numRequests;
  const RequestRow* row =
      std::lower_bound(ext->requests, end, minor, [](const RequestRow& r, int m) { return r.opcode < m; });
  return row != end && row->opcode == minor ? row : nullptr;
}

namespace {

// The major-opcode entries of a table-described extension.
int DispatchByTable(ClientPtr client) {
  const RequestRow* row = RowOfRequest(client);
  return row ? row->proc(client) : BadRequest;
}

int DispatchSwappedByTable(ClientPtr client) {
  const RequestRow* row = RowOfRequest(client);
  if (!row) return BadRequest;
  const int rc = SwapRequestInPlace(client, row->request);
  return rc != Success ? rc : row->proc(client);
}

}  // namespace

ExtensionRecord* AddExtension(const char* name, int numEvents, int numErrors, const RequestRow* rows, int numRows,
                              ExtensionCloseDownProc closeDownProc) {
  if (!ValidRequestTable(rows, numRows)) return nullptr;
  ExtensionRecord* ext = AddExtension(name, numEvents, numErrors, DispatchByTable, DispatchSwappedByTable,
                                      closeDownProc, StandardMinorOpcode);
  if (!ext) return nullptr;
  ext->requests = rows;
  ext->numRequests = numRows;
  ReplySwapVector[ext->base] = SwapReplyByRow;
  return ext;
}

ExtensionRecord* AddExtension(const char* name, int numEvents, int numErrors, ProcFunc mainProc,
                              ProcFunc swappedMainProc, ExtensionCloseDownProc closeDownProc,
                              ExtensionMinorOpcodeProc minorOpcodeProc) {
  if (!name || !mainProc || !swappedMainProc || !closeDownProc || !minorOpcodeProc) return nullptr;
  if (numEvents < 0 || numErrors < 0) return nullptr;
  if (lastEvent + numEvents > LAST_EVENT || lastError + numErrors > LAST_ERROR) return nullptr;
  // Major opcodes end at 255.
  if (NumExtensions >= MAX_EXTENSIONS) return nullptr;

  auto* ext = static_cast<ExtensionRecord*>(Xcalloc(sizeof(ExtensionRecord)));
  if (!ext) return nullptr;
  ext->name = CopyName(name, std::strlen(name));
  if (!ext->name) {
    Xfree(ext);
    return nullptr;
  }
  auto** grown = static_cast<ExtensionRecord**>(
      Xrealloc(extensions, static_cast<long>(NumExtensions + 1) * static_cast<long>(sizeof(ExtensionRecord*))));
  if (!grown) {
    FreeExtension(ext);
    return nullptr;
  }
  extensions = grown;

  int index = NumExtensions++;
  extensions[index] = ext;
  ext->index = index;
  ext->base = EXTENSION_BASE + index;
  ext->CloseDown = closeDownProc;
  ext->MinorOpcode = minorOpcodeProc;
  ProcVector[ext->base] = mainProc;
  SwappedProcVector[ext->base] = swappedMainProc;
  if (numEvents) {
    ext->eventBase = lastEvent;
    ext->eventLast = lastEvent + numEvents;
    lastEvent += numEvents;
  }
  if (numErrors) {
    ext->errorBase = lastError;
    ext->errorLast = lastError + numErrors;
    lastError += numErrors;
  }
  ext->secure = false;
  LbxAddExtension(ext->name, ext->base, ext->eventBase, ext->errorBase);
  return ext;
}

bool AddExtensionAlias(const char* alias, ExtensionRecord* ext) {
  if (!alias || !ext) return false;
  auto** grown = static_cast<char**>(
      Xrealloc(ext->aliases, static_cast<long>(ext->num_aliases + 1) * static_cast<long>(sizeof(char*))));
  if (!grown) return false;
  ext->aliases = grown;
  char* copy = CopyName(alias, std::strlen(alias));
  if (!copy) return false;
  ext->aliases[ext->num_aliases++] = copy;
  return LbxAddExtensionAlias(ext->index, alias);
}

ExtensionRecord* CheckExtension(const char* name) {
  if (!name) return nullptr;
  return FindExtension(name, std::strlen(name));
}

bool DeclareExtensionSecurity(const char* name, bool secure) {
  if (ExtensionRecord* ext = name ? FindExtension(name, std::strlen(name)) : nullptr) {
    ext->secure = secure;
    UntrustedProcVector[ext->base] = secure ? ProcVector[ext->base] : ProcBadRequest;
    SwappedUntrustedProcVector[ext->base] = secure ? SwappedProcVector[ext->base] : ProcBadRequest;
  }
  return LbxDeclareExtensionSecurity(name, secure);
}

uint16_t StandardMinorOpcode(ClientPtr client) { return client->requestBuffer[1]; }

void CloseDownExtensions() {
  LbxCloseDownExtensions();
  for (int i = NumExtensions - 1; i >= 0; i--) {
    ExtensionRecord* ext = extensions[i];
    ext->CloseDown(ext);
    NumExtensions = i;
    // A later generation may register fewer extensions: their opcodes must
    // not reach handlers that belong to a finished generation.
    ProcVector[ext->base] = ProcBadRequest;
    SwappedProcVector[ext->base] = ProcBadRequest;
    UntrustedProcVector[ext->base] = ProcBadRequest;
    SwappedUntrustedProcVector[ext->base] = ProcBadRequest;
    ReplySwapVector[ext->base] = ReplyNotSwappd;
    FreeExtension(ext);
  }
  Xfree(extensions);
  extensions = nullptr;
  NumExtensions = 0;
  lastEvent = EXTENSION_EVENT_BASE;
  lastError = FIRST_EXTENSION_ERROR;
  for (ScreenProcList& list : AuxillaryScreenProcs) {
    for (int j = list.num - 1; j >= 0; j--) Xfree(list.procList[j].name);
    Xfree(list.procList);
    list.procList = nullptr;
    list.num = 0;
  }
}

int ProcQueryExtension(ClientPtr client) {
  const auto* stuff = RequestAtLeast<xQueryExtensionReq>(client);
  if (!stuff || !RequestWithBytes<xQueryExtensionReq>(client, stuff->nbytes)) return BadLength;

  xQueryExtensionReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  const char* name = reinterpret_cast<const char*>(RequestTail(stuff));
  ExtensionRecord* ext = FindExtension(name, stuff->nbytes);
  if (ext && !HiddenFrom(client, ext)) {
    reply.present = 1;
    reply.majorOpcode = static_cast<uint8_t>(ext->base);
    reply.firstEvent = static_cast<uint8_t>(ext->eventBase);
    reply.firstError = static_cast<uint8_t>(ext->errorBase);
  }
  return SendReply(client, reply);
}

namespace {

// The names a client may see, in listing order: each extension's name, then
// its aliases from the newest. The count on the wire has 8 bits, so at most
// 255 names are listed.
template <typename Visit>
int ForEachListedName(ClientPtr client, Visit visit) {
  constexpr int kMaxNames = 255;
  int count = 0;
  for (int i = 0; i < NumExtensions; i++) {
    const ExtensionRecord* ext = extensions[i];
    if (HiddenFrom(client, ext)) continue;
    if (count == kMaxNames) break;
    visit(ext->name);
    count++;
    for (int j = ext->num_aliases - 1; j >= 0 && count < kMaxNames; j--, count++) visit(ext->aliases[j]);
  }
  return count;
}

// A name on the wire: a length byte and at most 255 bytes.
size_t ListedLength(const char* name) { return std::min<size_t>(std::strlen(name), 255); }

}  // namespace

int ProcListExtensions(ClientPtr client) {
  if (!RequestExact<xListExtensionsReq>(client)) return BadLength;

  size_t total = 0;
  int count = ForEachListedName(client, [&](const char* name) { total += 1 + ListedLength(name); });
  char* buffer = nullptr;
  if (total > 0) {
    buffer = static_cast<char*>(Xalloc(static_cast<long>(total)));
    if (!buffer) return BadAlloc;
    char* p = buffer;
    ForEachListedName(client, [&](const char* name) {
      size_t len = ListedLength(name);
      *p++ = static_cast<char>(len);
      std::memcpy(p, name, len);
      p += len;
    });
  }

  xListExtensionsReply reply{};
  reply.type = X_Reply;
  reply.nExtensions = static_cast<uint8_t>(count);
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.length = static_cast<uint32_t>((total + 3) / 4);
  WriteReplyToClient(client, sizeof(reply), &reply);
  if (total > 0) WriteToClient(client, static_cast<int>(total), buffer);
  Xfree(buffer);
  return client->closeException;
}

bool RegisterScreenProc(const char* name, ScreenPtr screen, ExtensionLookupProc proc) {
  if (!name || !screen || screen->myNum < 0 || screen->myNum >= MAXSCREENS) return false;
  ScreenProcList& list = AuxillaryScreenProcs[screen->myNum];
  for (int i = 0; i < list.num; i++) {
    if (std::strcmp(list.procList[i].name, name) == 0) {
      list.procList[i].proc = proc;
      return true;
    }
  }
  char* copy = CopyName(name, std::strlen(name));
  if (!copy) return false;
  auto* grown = static_cast<ScreenProcEntry*>(
      Xrealloc(list.procList, static_cast<long>(list.num + 1) * static_cast<long>(sizeof(ScreenProcEntry))));
  if (!grown) {
    Xfree(copy);
    return false;
  }
  list.procList = grown;
  list.procList[list.num++] = {copy, proc};
  return true;
}

ExtensionLookupProc LookupScreenProc(const char* name, ScreenPtr screen) {
  if (!name || !screen || screen->myNum < 0 || screen->myNum >= MAXSCREENS) return nullptr;
  const ScreenProcList& list = AuxillaryScreenProcs[screen->myNum];
  for (int i = 0; i < list.num; i++)
    if (std::strcmp(list.procList[i].name, name) == 0) return list.procList[i].proc;
  return nullptr;
}

// ---- Command line ---------------------------------------------------------------

namespace {

void ExtensionSwitch(const char* name, bool enable) {
  if (!EnableDisableExtension(name, enable)) EnableDisableExtensionError(name, enable);
}

constexpr CommandLineOption kOptions[] = {
    {"-tst", NoValue, [](const char*) { noTestExtensions = true; }},
    {"+xinerama", NoValue, [](const char*) { noPanoramiXExtension = false; }},
    {"-xinerama", NoValue, [](const char*) { noPanoramiXExtension = true; }},
    {"+extension", TakesValue, [](const char* v) { ExtensionSwitch(v, true); }},
    {"-extension", TakesValue, [](const char* v) { ExtensionSwitch(v, false); }},
};
constexpr UsageLine kUsage[] = {
    {430, "-tst", "disable testing extensions"},
    {500, "+xinerama", "Enable XINERAMA extension"},
    {510, "-xinerama", "Disable XINERAMA extension"},
    {540, "+extension name", "Enable extension"},
    {550, "-extension name", "Disable extension"},
};
const OptionGroupRegistrar registrar({.name = "extensions", .rank = 50, .options = kOptions, .usage = kUsage});

}  // namespace

// ---- The extensions' disable flags and their switches ----------------------------------

bool noBigReqExtension = false;
bool noCompositeExtension = true;
bool noDamageExtension = false;
bool noDbeExtension = false;
bool noEVIExtension = false;
bool noGlxExtension = false;
bool noLbxExtension = false;
bool noScreenSaverExtension = false;
bool noMITShmExtension = false;
bool noMITMiscExtension = false;
bool noRRExtension = false;
bool noRenderExtension = false;
bool noShapeExtension = false;
bool noSecurityExtension = false;
bool noSyncExtension = false;
bool noXcupExtension = false;
bool noResExtension = false;
bool noXagExtension = false;
bool noXCMiscExtension = false;
bool noXevieExtension = true;
bool noXFree86BigfontExtension = false;
bool noXFree86VidModeExtension = false;
bool noXFixesExtension = false;
bool noXInputExtension = false;
bool noXkbExtension = false;
bool noTestExtensions = false;
bool noPanoramiXExtension = true;
bool noXvExtension = false;

const ExtensionToggle ExtensionToggleList[] = {
    {"BIG-REQUESTS", &noBigReqExtension},
    {"Composite", &noCompositeExtension},
    {"DAMAGE", &noDamageExtension},
    {"DOUBLE-BUFFER", &noDbeExtension},
    {"Extended-Visual-Information", &noEVIExtension},
    {"GLX", &noGlxExtension},
    {"LBX", &noLbxExtension},
    {"MIT-SCREEN-SAVER", &noScreenSaverExtension},
    {"MIT-SHM", &noMITShmExtension},
    {"MIT-SUNDRY-NONSTANDARD", &noMITMiscExtension},
    {"RANDR", &noRRExtension},
    {"RENDER", &noRenderExtension},
    {"SHAPE", &noShapeExtension},
    {"SECURITY", &noSecurityExtension},
    {"SYNC", &noSyncExtension},
    {"TOG-CUP", &noXcupExtension},
    {"X-Resource", &noResExtension},
    {"XC-APPGROUP", &noXagExtension},
    {"XC-MISC", &noXCMiscExtension},
    {"XEVIE", &noXevieExtension},
    {"XFree86-Bigfont", &noXFree86BigfontExtension},
    {"XFree86-VidModeExtension", &noXFree86VidModeExtension},
    {"XFIXES", &noXFixesExtension},
    {"XINERAMA", &noPanoramiXExtension},
    {"XInputExtension", &noXInputExtension},
    {"XKEYBOARD", &noXkbExtension},
    {"XTEST", &noTestExtensions},
    {"XVideo", &noXvExtension},
};
const int ExtensionToggleCount = sizeof(ExtensionToggleList) / sizeof(ExtensionToggleList[0]);

bool EnableDisableExtension(const char* name, bool enable) {
  for (const ExtensionToggle& toggle : ExtensionToggleList) {
    if (std::strcmp(toggle.name, name) == 0) {
      *toggle.disablePtr = !enable;
      return true;
    }
  }
  return false;
}

void EnableDisableExtensionError(const char* name, bool enable) {
  ErrorF("Extension \"%s\" is not recognized\n", name);
  ErrorF("Only the following extensions can be run-time %s:\n", enable ? "enabled" : "disabled");
  for (const ExtensionToggle& toggle : ExtensionToggleList) ErrorF("    %s\n", toggle.name);
}
