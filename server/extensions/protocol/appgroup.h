// XC-APPGROUP: application groups. A managing client creates a group; the
// clients that connect with an authorization naming it become its members,
// see the screen the group presents to them and, when the group has a
// leader, have the map and configure requests of their top-level windows
// sent to the leader instead of the window manager. The core reaches the
// groups through the hooks in dix/hooks.h.
#pragma once

#include <cstdint>

#include "dix/client.h"
#include "dix/dispatch.h"
#include "dix/resource.h"
#include "proto/xproto.h"

struct AppGroupRec {
  AppGroupRec* next;  // in appGrpList
  XID appgroupId;     // a resource ID of the creating client
  ClientPtr* clients;  // the members, in the order they joined
  uint32_t nclients;
  ClientPtr leader;  // null when the group has none
  uint32_t singleScreen;
  XID defaultRoot;  // 0 when not given
  VisualID rootVisual;
  Colormap defaultColormap;
  Pixel blackPixel;  // ~0 when not given
  Pixel whitePixel;
  xConnSetupPrefix setupPrefix;  // the members' set-up prefix
  char* setupBlock;              // the members' set-up block, or null
};
using AppGroupPtr = AppGroupRec*;

// Every group, newest first.
extern AppGroupPtr appGrpList;
extern RESTYPE RT_APPGROUP;
extern int XagErrorBase;
// Groups made by XagCreate and not yet destroyed by XagDestroy; while it is
// above 0 the membership update sits on ClientStateCallback.
extern int XagCallbackRefCount;

// The delete procedure of RT_APPGROUP: the members leave (and are closed
// when the group has a leader) and the group is freed.
int XagAppGroupFree(void* value, XID id);
// The membership update on ClientStateCallback: a client joins the group of
// its authorization when it is authorized and leaves it when it is retained
// or gone.
void XagClientStateChange(CallbackListPtr* list, void* closure, void* callData);
// Makes the client a member of the group (nothing when it already is one);
// false when memory ran out, and nothing changed then.
bool XagJoinGroup(AppGroupPtr group, ClientPtr client);
// Builds the set-up prefix and block a single-screen group shows its
// members, from the server's own block; false when it cannot be made.
bool XagMakeConnectionBlock(AppGroupPtr group);

