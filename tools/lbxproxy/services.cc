// The proxy's data services share one entry: a client request goes to the
// first service that carries or answers it, and otherwise on as it is.
#include "tools/lbxproxy/proxy.h"

namespace lbxproxy {

bool Proxy::serviceTakes(Client& c, uint8_t* request, size_t length) {
  return tagsTakes(c, request, length) || propsTakes(c, request, length) || gfxTakes(c, request, length) ||
         imageTakes(c, request, length) || cmapTakes(c, request, length);
}

}  // namespace lbxproxy
