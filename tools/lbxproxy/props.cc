// Properties whose data the proxy keeps instead of the server.
#include "tools/lbxproxy/proxy.h"

namespace lbxproxy {

bool Proxy::propsTakes(Client&, uint8_t*, size_t) { return false; }

void Proxy::propsEvent(const uint8_t*) {}

}  // namespace lbxproxy
