// Start procedures of the extensions, called once per server generation by
// InitExtensions in a fixed order. Each registers its extension (or leaves
// it out) and keeps what it learns in its own globals.
#pragma once

void PanoramiXExtensionInit();
void ShapeExtensionInit();
void ShmExtensionInit();
void EVIExtensionInit();
void XInputExtensionInit();
void XTestExtensionInit();
void BigReqExtensionInit();
void MITMiscExtensionInit();
void DEC_XTRAPInit();
void ScreenSaverExtensionInit();
void XvExtensionInit();
void XvMCExtensionInit();
void SyncExtensionInit();
void XkbExtensionInit();
void XCMiscExtensionInit();
void RecordExtensionInit();
void LbxExtensionInit();
void DbeExtensionInit();
void XagExtensionInit();
void SecurityExtensionInit();
void XcupExtensionInit();
void XFree86BigfontExtensionInit();
void XFree86VidModeExtensionInit();
void DarwinGlxExtensionInit();
void XFixesExtensionInit();
void RenderExtensionInit();
void RRExtensionInit();
void ResExtensionInit();
void XevieExtensionInit();
void CompositeExtensionInit();
void DamageExtensionInit();
