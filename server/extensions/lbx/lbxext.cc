// LBX: the low-bandwidth proxy protocol. Until its proxies can connect no
// request reaches the extension's handlers. Its table of extensions is in
// lbxexts.cc.
#include "dix/hooks.h"

#include "extensions/extinit.h"
#include "extensions/lbx/lbxserve.h"
#include "extensions/lbx/lbxswap.h"
#include "proto/misc.h"

void LbxExtensionInit() {}

int LbxProxyID(ClientPtr) { return 0; }

int ProcLbxDispatch(ClientPtr) { return BadRequest; }
int ProcLbxSwitch(ClientPtr) { return BadRequest; }
