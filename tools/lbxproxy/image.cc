// PutImage and GetImage carried in the LBX forms, their bitmaps fax-coded.
#include "tools/lbxproxy/proxy.h"

namespace lbxproxy {

bool Proxy::imageTakes(Client&, uint8_t*, size_t) { return false; }

}  // namespace lbxproxy
