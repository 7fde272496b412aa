// What the server core asks of the low-bandwidth extension: its mirror of
// the extension registry and its tags for property data held by proxies.
#pragma once

#include <cstdint>

#include "dix/client.h"

struct PropertyRec;

// Mirrors of the core registry.
void LbxAddExtension(const char* name, int majorOpcode, int firstEvent, int firstError);
bool LbxAddExtensionAlias(int index, const char* alias);
bool LbxDeclareExtensionSecurity(const char* name, bool secure);
void LbxCloseDownExtensions();

// The id of the proxy a client is multiplexed through; 0 for a direct client.
int LbxProxyID(ClientPtr client);

// Tags. A tag stands for data that a proxy holds; freeing it clears the
// owner's tag field (here the property's tag_id).
inline constexpr int LbxTagTypeProperty = 3;
XID TagSaveTag(int dataType, int size, void* data, uint32_t* tagOut);
void TagMarkProxy(XID tag, int proxyId);
void TagDeleteTag(XID tag);
// The property's data are still with its owner proxy: the client's current
// request is put back and runs again when they have arrived.
void LbxStallPropRequest(ClientPtr client, PropertyRec* property);
