// Colormap grabs: colour requests on a grabbed colormap answered by the proxy.
#include "tools/lbxproxy/proxy.h"

namespace lbxproxy {

bool Proxy::cmapTakes(Client&, uint8_t*, size_t) { return false; }

void Proxy::cmapEvent(const uint8_t*) {}

}  // namespace lbxproxy
