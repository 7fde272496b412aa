// LBX: the low-bandwidth proxy protocol. Until its proxies can connect no
// tag is ever made. Its table of extensions is in lbxexts.cc.
#include "dix/hooks.h"

#include "extensions/extinit.h"
#include "extensions/lbx/lbxserve.h"
#include "extensions/lbx/lbxswap.h"
#include "proto/misc.h"

void LbxExtensionInit() {}

int LbxProxyID(ClientPtr) { return 0; }

XID TagSaveTag(int, int, void*, uint32_t* tagOut) {
  if (tagOut) *tagOut = 0;
  return 0;
}
void TagMarkProxy(XID, int) {}
void TagDeleteTag(XID) {}
void LbxStallPropRequest(ClientPtr, PropertyRec*) {}

// Until the proxy side is built no request reaches the extension's handlers.
int ProcLbxDispatch(ClientPtr) { return BadRequest; }
int ProcLbxSwitch(ClientPtr) { return BadRequest; }
