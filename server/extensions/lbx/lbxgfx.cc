// LBX compact drawing and image requests. Until they are built they answer
// BadImplementation.
#include "extensions/lbx/lbxserve.h"

int ProcLbxPolyPoint(ClientPtr) { return BadImplementation; }
int ProcLbxPolyLine(ClientPtr) { return BadImplementation; }
int ProcLbxPolySegment(ClientPtr) { return BadImplementation; }
int ProcLbxPolyRectangle(ClientPtr) { return BadImplementation; }
int ProcLbxPolyArc(ClientPtr) { return BadImplementation; }
int ProcLbxFillPoly(ClientPtr) { return BadImplementation; }
int ProcLbxPolyFillRectangle(ClientPtr) { return BadImplementation; }
int ProcLbxPolyFillArc(ClientPtr) { return BadImplementation; }
int ProcLbxCopyArea(ClientPtr) { return BadImplementation; }
int ProcLbxCopyPlane(ClientPtr) { return BadImplementation; }
int ProcLbxPolyText8(ClientPtr) { return BadImplementation; }
int ProcLbxPolyText16(ClientPtr) { return BadImplementation; }
int ProcLbxImageText8(ClientPtr) { return BadImplementation; }
int ProcLbxImageText16(ClientPtr) { return BadImplementation; }
int ProcLbxPutImage(ClientPtr) { return BadImplementation; }
int ProcLbxGetImage(ClientPtr) { return BadImplementation; }
