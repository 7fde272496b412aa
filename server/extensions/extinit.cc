// The start-up list that registers the extensions in a fixed order every
// generation, each unless its switch (dix/extension.h) turned it off.
#include "dix/dispatch.h"
#include "dix/extension.h"
#include "extensions/extinit.h"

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
  // No entry of the untrusted clients' vectors is ever empty: the core's
  // handlers judge those clients themselves, and every extension entry
  // refuses them until the extension is declared safe in this generation.
  for (int i = 0; i < EXTENSION_BASE; i++) {
    UntrustedProcVector[i] = ProcVector[i];
    SwappedUntrustedProcVector[i] = SwappedProcVector[i];
  }
  for (int i = EXTENSION_BASE; i < 256; i++) UntrustedProcVector[i] = SwappedUntrustedProcVector[i] = ProcBadRequest;
  for (const ExtensionStart& start : StartList)
    if (!*start.disabled) start.init();
}
