// LBX tags: data sent to a proxy once and named by a tag afterwards. Until
// the tag store exists no tag is ever made.
#include "dix/hooks.h"
#include "extensions/lbx/lbxserve.h"

XID TagSaveTag(int, int, void*, uint32_t* tagOut) {
  if (tagOut) *tagOut = 0;
  return 0;
}
void TagMarkProxy(XID, int) {}
void TagDeleteTag(XID) {}
void LbxStallPropRequest(ClientPtr, PropertyRec*) {}

void LbxDixInit() {}
void LbxResetTags() {}
void LbxFlushTags(LbxProxyPtr) {}

int ProcLbxGetModifierMapping(ClientPtr) { return BadImplementation; }
int ProcLbxInvalidateTag(ClientPtr) { return BadImplementation; }
int ProcLbxGetKeyboardMapping(ClientPtr) { return BadImplementation; }
int ProcLbxQueryFont(ClientPtr) { return BadImplementation; }
int ProcLbxChangeProperty(ClientPtr) { return BadImplementation; }
int ProcLbxGetProperty(ClientPtr) { return BadImplementation; }
int ProcLbxTagData(ClientPtr) { return BadImplementation; }
