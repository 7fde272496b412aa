// Stand-ins for the LBX transport's globals and event writing, which the
// tags and properties use. They are weak: the transport's own definitions
// take their place as soon as it is built in, and this file goes then.
// Until then no proxy exists, so none of them is reached by a real client.
#include "extensions/lbx/lbxserve.h"

#define LBX_STAND_IN __attribute__((weak))

LBX_STAND_IN int LbxReqCode;
LBX_STAND_IN int LbxEventCode;
LBX_STAND_IN LbxProxyPtr proxyList;
LBX_STAND_IN LbxClientPtr lbxClients[MAXCLIENTS];

LBX_STAND_IN LbxProxyPtr LbxPidToProxy(int pid) {
  for (LbxProxyPtr proxy = proxyList; proxy; proxy = proxy->next)
    if (proxy->pid == pid) return proxy;
  return nullptr;
}

LBX_STAND_IN void LbxSendProxyEvent(LbxProxyPtr proxy, const uint8_t* event, int length) {
  if (ClientPtr client = LbxProxyClient(proxy)) WriteToClient(client, length, event);
}

LBX_STAND_IN void LbxForceOutput(LbxProxyPtr) {}
