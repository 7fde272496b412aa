// The extensions' disable flags, their command-line switches and the
// start-up list that registers them in a fixed order every generation.
#include <cstring>

#include "dix/extension.h"
#include "os/os.h"
#include "extensions/extinit.h"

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

namespace {

// The start-up list. Its order fixes every extension's major opcode and
// event and error numbers, so clients see the same numbers in every
// generation.
struct ExtensionStart {
  void (*init)();
  const bool* disabled;
};

const ExtensionStart StartList[] = {
    {PanoramiXExtensionInit, &noPanoramiXExtension},
    {ShapeExtensionInit, &noShapeExtension},
    {ShmExtensionInit, &noMITShmExtension},
    {EVIExtensionInit, &noEVIExtension},
    {XInputExtensionInit, &noXInputExtension},
    {XTestExtensionInit, &noTestExtensions},
    {BigReqExtensionInit, &noBigReqExtension},
    {MITMiscExtensionInit, &noMITMiscExtension},
    {DEC_XTRAPInit, &noTestExtensions},
    {ScreenSaverExtensionInit, &noScreenSaverExtension},
    {XvExtensionInit, &noXvExtension},
    {XvMCExtensionInit, &noXvExtension},
    {SyncExtensionInit, &noSyncExtension},
    {XkbExtensionInit, &noXkbExtension},
    {XCMiscExtensionInit, &noXCMiscExtension},
    {RecordExtensionInit, &noTestExtensions},
    {LbxExtensionInit, &noLbxExtension},
    {DbeExtensionInit, &noDbeExtension},
    {XagExtensionInit, &noXagExtension},
    {SecurityExtensionInit, &noSecurityExtension},
    {XcupExtensionInit, &noXcupExtension},
    {XFree86BigfontExtensionInit, &noXFree86BigfontExtension},
    {XFree86VidModeExtensionInit, &noXFree86VidModeExtension},
    {DarwinGlxExtensionInit, &noGlxExtension},
    {XFixesExtensionInit, &noXFixesExtension},
    {RenderExtensionInit, &noRenderExtension},
    {RRExtensionInit, &noRRExtension},
    {ResExtensionInit, &noResExtension},
    {XevieExtensionInit, &noXevieExtension},
    {CompositeExtensionInit, &noCompositeExtension},
    {DamageExtensionInit, &noDamageExtension},
};

}  // namespace

void InitExtensions(int /*argc*/, char** /*argv*/) {
  for (const ExtensionStart& start : StartList)
    if (!*start.disabled) start.init();
}
