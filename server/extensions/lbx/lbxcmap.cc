// LBX colormap grabs. Until they are built no proxy holds a colormap and the
// requests answer BadImplementation.
#include "extensions/lbx/lbxserve.h"

void LbxCmapInit() {}
void LbxReleaseCmap(ColormapRec*, bool) {}

int ProcLbxIncrementPixel(ClientPtr) { return BadImplementation; }
int ProcLbxGrabCmap(ClientPtr) { return BadImplementation; }
int ProcLbxReleaseCmap(ClientPtr) { return BadImplementation; }
int ProcLbxAllocColor(ClientPtr) { return BadImplementation; }
