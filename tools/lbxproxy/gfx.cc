// Drawing requests sent in the compact LBX forms.
#include "tools/lbxproxy/proxy.h"

namespace lbxproxy {

bool Proxy::gfxTakes(Client&, uint8_t*, size_t) { return false; }

}  // namespace lbxproxy
