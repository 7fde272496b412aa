// The proxy's tag store: font, keyboard-map and modifier-map data kept under the server's tags.
#include "tools/lbxproxy/proxy.h"

namespace lbxproxy {

bool Proxy::tagsTakes(Client&, uint8_t*, size_t) { return false; }

void Proxy::tagsEvent(const uint8_t* event) { propsTagInvalidated(order_.get32(event + 4)); }

}  // namespace lbxproxy
