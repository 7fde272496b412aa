// LBX: the low-bandwidth proxy protocol. Until it is built no proxy can
// connect, so the registry mirrors keep nothing and no tag is ever made.
#include "dix/hooks.h"

#include "extensions/extinit.h"

void LbxExtensionInit() {}

void LbxAddExtension(const char*, int, int, int) {}
bool LbxAddExtensionAlias(int, const char*) { return true; }
bool LbxDeclareExtensionSecurity(const char*, bool) { return true; }
void LbxCloseDownExtensions() {}

int LbxProxyID(ClientPtr) { return 0; }

XID TagSaveTag(int, int, void*, uint32_t* tagOut) {
  if (tagOut) *tagOut = 0;
  return 0;
}
void TagMarkProxy(XID, int) {}
void TagDeleteTag(XID) {}
void LbxStallPropRequest(ClientPtr, PropertyRec*) {}
