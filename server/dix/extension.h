// The extension registry: every protocol extension registers here once per
// server generation and receives its major opcode (from 128), its event
// codes (from 64) and its error codes (from 128). Also the start-up list of
// every extension, their disable flags and the "+extension"/"-extension"
// switches, and a small per-screen table of named procedures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "dix/client.h"
#include "dix/screen.h"
#include "proto/swaplayout.h"

inline constexpr int EXTENSION_BASE = 128;        // first extension major opcode
inline constexpr int EXTENSION_EVENT_BASE = 64;   // first extension event code
inline constexpr int LAST_EVENT = 128;            // one past the last event code
inline constexpr int FIRST_EXTENSION_ERROR = 128;  // first extension error code
inline constexpr int LAST_ERROR = 255;            // highest error code
inline constexpr int MAX_EXTENSIONS = 256 - EXTENSION_BASE;

// ---- Request tables -----------------------------------------------------------
// Every request of the core and of each extension is one row: its opcode (an
// extension's minor opcode), its handler, how a request from a client of the
// other byte order is swapped before the handler runs, and how its reply is
// swapped (NoReply for a request without one). All four must be given, so a
// request cannot be added without saying how its reply is swapped. An
// extension's table, in increasing minor opcode:
//
//   constexpr RequestRow xcmiscRequests[] = {
//       {X_XCMiscGetVersion, ProcXCMiscGetVersion, ExactRequest<xXCMiscGetVersionReq>("2s"),
//        ReplyLayout<xXCMiscGetVersionReply>("2s 20b")},
//       {X_XCMiscGetXIDList, ProcXCMiscGetXIDList, ExactRequest<xXCMiscGetXIDListReq>("l"),
//        ReplyLayout<xXCMiscGetXIDListReply>("l 20b")},
//   };
//   AddExtension(XCMiscExtensionName, 0, 0, xcmiscRequests, XCMiscResetProc);
//
// The registry then dispatches by minor opcode (BadRequest for one not in the
// table), swaps a swapped client's request in place as its row says before
// calling the handler, and the handler writes its reply with
// WriteReplyToClient, which swaps it as the same row says. The handler reads
// its request in the server's byte order and never swaps anything itself.
inline constexpr ReplySwap NoReply{};

struct RequestRow {
  uint8_t opcode;
  ProcFunc proc;
  RequestSwap request;
  ReplySwap reply;

  constexpr RequestRow(uint8_t opcode, ProcFunc proc, const RequestSwap& request, const ReplySwap& reply)
      : opcode(opcode), proc(proc), request(request), reply(reply) {}
};

// A table the registry accepts: every row has a handler and the opcodes
// increase strictly.
bool ValidRequestTable(const RequestRow* rows, int count);

// The row of the current request: the core's by major opcode, an
// extension's by its minor opcode; null for a request in no table.
const RequestRow* RowOfRequest(ClientPtr client);

// The core's table and its row of one major opcode (null without a
// handler). Defined with the handlers that fill it, by the window system
// (windows/tables.cc).
std::span<const RequestRow> CoreRequestTable();
const RequestRow* CoreRequestRow(int opcode);

struct ExtensionRecord;
using ExtensionCloseDownProc = void (*)(ExtensionRecord* extension);
using ExtensionMinorOpcodeProc = uint16_t (*)(ClientPtr client);

struct ExtensionRecord {
  int index;                          // position in the registry, 0 first
  ExtensionCloseDownProc CloseDown;   // called at the end of the generation
  char* name;                         // private copy
  int base;                           // major opcode: 128 + index
  int eventBase, eventLast;           // first event code and one past the last; 0, 0 without events
  int errorBase, errorLast;           // likewise for errors
  int num_aliases;
  char** aliases;                     // private copies, oldest first
  void* extPrivate;                   // the extension's own; the registry never touches it
  ExtensionMinorOpcodeProc MinorOpcode;
  bool secure;                        // visible to and usable by untrusted clients
  const RequestRow* requests;         // its request table; null when it dispatches itself
  int numRequests;
};
using ExtensionEntry = ExtensionRecord;

// The registry of the current generation, in registration order.
extern ExtensionRecord** extensions;
extern int NumExtensions;
// Next free event code (64..128) and error code (128..255).
extern int lastEvent;
extern int lastError;

// Registers an extension; null when a procedure is missing, when its events
// or errors do not fit, when no major opcode is left, or on allocation
// failure (nothing is registered then).
ExtensionRecord* AddExtension(const char* name, int numEvents, int numErrors, ProcFunc mainProc,
                              ProcFunc swappedMainProc, ExtensionCloseDownProc closeDownProc,
                              ExtensionMinorOpcodeProc minorOpcodeProc);
// The same for an extension described by a request table (minor opcode in
// byte 1): the registry dispatches its requests and swaps them and their
// replies. Null also for a table that ValidRequestTable refuses.
ExtensionRecord* AddExtension(const char* name, int numEvents, int numErrors, const RequestRow* rows, int numRows,
                              ExtensionCloseDownProc closeDownProc);
template <size_t N>
ExtensionRecord* AddExtension(const char* name, int numEvents, int numErrors, const RequestRow (&rows)[N],
                              ExtensionCloseDownProc closeDownProc) {
  return AddExtension(name, numEvents, numErrors, rows, static_cast<int>(N), closeDownProc);
}
bool AddExtensionAlias(const char* alias, ExtensionRecord* extension);
// The extension registered under that name or alias (exact, case-sensitive).
ExtensionRecord* CheckExtension(const char* name);
bool DeclareExtensionSecurity(const char* name, bool secure);
// Byte 1 of the current request: the minor opcode of nearly every extension.
uint16_t StandardMinorOpcode(ClientPtr client);
// End of generation: every extension's close-down procedure, newest first;
// the registry and the named screen procedures are emptied.
void CloseDownExtensions();

// Core requests QueryExtension (98) and ListExtensions (99).
int ProcQueryExtension(ClientPtr client);
int ProcListExtensions(ClientPtr client);

// Named procedures per screen. Registering a name again replaces its
// procedure. Callers cast to the procedure type they agreed on.
using ExtensionLookupProc = void (*)();
bool RegisterScreenProc(const char* name, ScreenPtr screen, ExtensionLookupProc proc);
ExtensionLookupProc LookupScreenProc(const char* name, ScreenPtr screen);

// ---- Start-up and switches ------------------------------------------------

// Disable flags: true keeps the extension from starting. Composite, XEVIE
// and XINERAMA start disabled. noTestExtensions also covers DEC-XTRAP and
// RECORD; noXvExtension also covers XVideo-MotionCompensation.
extern bool noBigReqExtension;
extern bool noCompositeExtension;
extern bool noDamageExtension;
extern bool noDbeExtension;
extern bool noEVIExtension;
extern bool noGlxExtension;
extern bool noLbxExtension;
extern bool noScreenSaverExtension;
extern bool noMITShmExtension;
extern bool noMITMiscExtension;
extern bool noRRExtension;
extern bool noRenderExtension;
extern bool noShapeExtension;
extern bool noSecurityExtension;
extern bool noSyncExtension;
extern bool noXcupExtension;
extern bool noResExtension;
extern bool noXagExtension;
extern bool noXCMiscExtension;
extern bool noXevieExtension;
extern bool noXFree86BigfontExtension;
extern bool noXFree86VidModeExtension;
extern bool noXFixesExtension;
extern bool noPanoramiXExtension;
extern bool noXInputExtension;
extern bool noXkbExtension;
extern bool noTestExtensions;
extern bool noXvExtension;

struct ExtensionToggle {
  const char* name;
  bool* disablePtr;
};
extern const ExtensionToggle ExtensionToggleList[];
extern const int ExtensionToggleCount;

// "+extension name" / "-extension name" (with "-tst" and "+xinerama" /
// "-xinerama", the group of the command line that extension.cc registers):
// true when the name is switchable.
bool EnableDisableExtension(const char* name, bool enable);
// Explains a refused switch and lists the switchable names.
void EnableDisableExtensionError(const char* name, bool enable);

// Starts every extension whose disable flag is clear, in the fixed order
// that gives each its opcode, event and error numbers.
void InitExtensions(int argc, char** argv);

