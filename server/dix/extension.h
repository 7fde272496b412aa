// The extension registry: every protocol extension registers here once per
// server generation and receives its major opcode (from 128), its event
// codes (from 64) and its error codes (from 128). Also the start-up list of
// every extension, their disable flags and the "+extension"/"-extension"
// switches, and a small per-screen table of named procedures.
#pragma once

#include <cstdint>

#include "dix/client.h"
#include "dix/screen.h"

inline constexpr int EXTENSION_BASE = 128;        // first extension major opcode
inline constexpr int EXTENSION_EVENT_BASE = 64;   // first extension event code
inline constexpr int LAST_EVENT = 128;            // one past the last event code
inline constexpr int FIRST_EXTENSION_ERROR = 128;  // first extension error code
inline constexpr int LAST_ERROR = 255;            // highest error code
inline constexpr int MAX_EXTENSIONS = 256 - EXTENSION_BASE;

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

// "+extension name" / "-extension name": true when the name is switchable.
bool EnableDisableExtension(const char* name, bool enable);
// Explains a refused switch and lists the switchable names.
void EnableDisableExtensionError(const char* name, bool enable);

// Starts every extension whose disable flag is clear, in the fixed order
// that gives each its opcode, event and error numbers.
void InitExtensions(int argc, char** argv);

