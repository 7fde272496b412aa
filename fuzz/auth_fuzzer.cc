// The authorization protocols on their own: a script of additions, checks,
// removals and look-ups of MIT-MAGIC-COOKIE-1 and XDM-AUTHORIZATION-1 data
// (the security query answers on the connection itself, so the server
// target covers it). Each input starts from no authorizations and ends by
// forgetting them all, so anything left behind is a leak.
//
//   each step   a byte: the operation (b % 6) and the protocol (b / 6 % 3:
//               the two above or a name from the input), then a length byte
//               and that many bytes of data
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dix/client.h"
#include "os/auth.h"
#include "os/os.h"
#include "reader.h"

namespace {

using fuzz::Reader;

const std::string kNames[] = {"MIT-MAGIC-COOKIE-1", "XDM-AUTHORIZATION-1"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    InitAuthorization(nullptr);
    return true;
  }();
  (void)started;
  Reader in(data, size);
  ClientRecord client{};
  client.state = ClientStateInitial;
  ResetAuthorization();
  while (!in.empty()) {
    const uint8_t op = in.Byte();
    const std::string name = op / 6 % 3 < 2 ? kNames[op / 6 % 3] : in.Bytes(in.Byte());
    const std::string bytes = in.Bytes(in.Byte());
    switch (op % 6) {
      case 0:
        AddAuthorization(name.size(), name.data(), bytes.size(), bytes.data());
        break;
      case 1: {
        const char* reason = nullptr;
        if (name != "XC-QUERY-SECURITY-1")
          CheckAuthorization(name.size(), name.data(), bytes.size(), bytes.data(), &client, &reason);
        break;
      }
      case 2:
        RemoveAuthorization(static_cast<unsigned short>(name.size()), name.data(),
                            static_cast<unsigned short>(bytes.size()), bytes.data());
        break;
      case 3: {
        const XID id = AuthorizationToID(static_cast<unsigned short>(name.size()), name.data(),
                                         static_cast<unsigned short>(bytes.size()), bytes.data());
        unsigned short nameLength = 0, dataLength = 0;
        const char* foundName = nullptr;
        char* foundData = nullptr;
        if (id != AuthNoMatch && !AuthorizationFromID(id, &nameLength, &foundName, &dataLength, &foundData)) {
          std::abort();  // an ID the table gave out names nothing
        }
        break;
      }
      case 4: {
        unsigned length = 0;
        char* out = nullptr;
        GenerateAuthorization(name.size(), name.data(), bytes.size(), bytes.data(), &length, &out);
        break;
      }
      default:
        ResetAuthorization();
        break;
    }
  }
  ResetAuthorization();
  return 0;
}
