// LBX output re-encoding: a proxied client's output is made smaller before
// it joins the proxy's queue. Until it is built output passes unchanged.
#include "extensions/lbx/lbxserve.h"

void LbxReencodeOutput(ClientPtr, uint8_t*, int*, uint8_t*, int*) {}
void LbxReplyCallback(CallbackListPtr*, void*, void*) {}
