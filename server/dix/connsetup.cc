// Connection set-up: the client's prefix and authorization arrive as its
// first two requests, and the set-up block (or a refusal) goes back.
#include <algorithm>
#include <cstring>

#include "dix/client.h"
#include "dix/extension.h"
#include "os/connection.h"
#include "dix/dispatch.h"
#include "os/input.h"
#include "os/output.h"
#include "os/os.h"
#include "dix/request.h"
#include "dix/screen.h"
#include "dix/swap.h"
#include "proto/xproto.h"
#include "dix/hooks.h"

namespace {

// The byte-order byte of a client whose order is the server's.
constexpr uint8_t ServerByteOrderByte = ServerIsLSBFirst ? 'l' : 'B';

constexpr uint64_t Pad4(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

// The first two requests: a 4-byte request header, the connection prefix,
// and (in the second) the authorization name and data.
struct SetupReq {
  xReq header;
  xConnClientPrefix prefix;
};
static_assert(sizeof(SetupReq) == 16);

void WritePrefix(ClientPtr client, const xConnSetupPrefix* prefix) {
  if (client->swapped)
    WriteSConnSetupPrefix(client, prefix);
  else
    WriteToClient(client, sizeof(xConnSetupPrefix), reinterpret_cast<const char*>(prefix));
}

}  // namespace

int ProcInitialConnection(ClientPtr client) {
  // The request is the 4-byte header made up by NextAvailableClient
  // followed by the 12-byte prefix the client sent.
  auto* stuff = RequestExact<SetupReq>(client);
  if (!stuff) {
    MarkClientException(client);
    return client->closeException;
  }
  xConnClientPrefix* prefix = &stuff->prefix;
  if (prefix->byteOrder != 'l' && prefix->byteOrder != 'B') {
    // Not a client of this protocol: closed without a reply.
    MarkClientException(client);
    return client->closeException;
  }
  if (prefix->byteOrder != ServerByteOrderByte) {
    client->swapped = true;
    SwapConnClientPrefix(prefix);
  }
  // Deliver the prefix again, now with the authorization name and data, as
  // the set-up request.
  // The header is rewritten in the client's byte order from the request
  // length when the request is pushed back.
  stuff->header.reqType = 2;
  client->requestLength = static_cast<uint16_t>(client->requestLength + RequestUnits(prefix->nbytesAuthProto) +
                                                RequestUnits(prefix->nbytesAuthString));
  ResetCurrentRequest(client);
  return client->closeException;
}

int ProcEstablishConnection(ClientPtr client) {
  auto* stuff = RequestAtLeast<SetupReq>(client);
  if (!stuff) {
    MarkClientException(client);
    return client->closeException;
  }
  xConnClientPrefix* prefix = &stuff->prefix;
  const uint64_t nameBytes = prefix->nbytesAuthProto;
  const uint64_t dataBytes = prefix->nbytesAuthString;
  // An authorization module may leave a client in set-up and let it send
  // this request again: its lengths are checked against the request.
  if (RequestTailBytes<SetupReq>(client) < Pad4(nameBytes) + Pad4(dataBytes)) {
    MarkClientException(client);
    return client->closeException;
  }
  const char* authName = reinterpret_cast<const char*>(RequestTail(stuff));
  const char* authData = authName + Pad4(nameBytes);

  const char* reason;
  if (prefix->majorVersion != X_PROTOCOL || prefix->minorVersion != X_PROTOCOL_REVISION)
    reason = "Protocol version mismatch";
  else
    reason = ClientAuthorized(client, static_cast<unsigned>(nameBytes), authName, static_cast<unsigned>(dataBytes),
                              authData);

  if (client->state == ClientStateCheckingSecurity) {
    client->state = ClientStateCheckedSecurity;
  } else if (client->state != ClientStateAuthenticating) {
    return SendConnSetup(client, reason);
  }
  return client->closeException;
}

int SendConnSetup(ClientPtr client, const char* reason) {
  if (reason) {
    // The reason's length travels in one byte.
    const size_t length = std::min<size_t>(std::strlen(reason), 255);
    xConnSetupPrefix csp{};
    csp.success = 0;
    csp.lengthReason = static_cast<uint8_t>(length);
    csp.majorVersion = X_PROTOCOL;
    csp.minorVersion = X_PROTOCOL_REVISION;
    csp.length = static_cast<uint16_t>(RequestUnits(length));
    WritePrefix(client, &csp);
    WriteToClient(client, static_cast<int>(length), reason);
    MarkClientException(client);
    return client->closeException;
  }

  nClients++;
  client->requestVector = client->swapped ? SwappedProcVector : ProcVector;
  client->sequence = 0;

  xConnSetupPrefix* prefix = &connSetupPrefix;
  char* block = ConnectionInfo;
  int numScreens = screenInfo.numScreens;
  // The combined screen of XINERAMA is one root over all screens.
  if (!noPanoramiXExtension) numScreens = reinterpret_cast<const xConnSetup*>(ConnectionInfo)->numRoots;
  // A member of an application group may be shown a screen of the group's.
  XagConnectionInfo(client, &prefix, &block, &numScreens);

  auto* setup = reinterpret_cast<xConnSetup*>(block);
  setup->ridBase = client->resourceBase;
  setup->ridMask = CLIENT_ID_MASK;

  // Each root's input mask as this client sees it now.
  char* p = block + connBlockScreenStart;
  for (int i = 0; i < numScreens; i++) {
    auto* root = reinterpret_cast<xWindowRoot*>(p);
    root->currentInputMask = RootInputMask(i);
    p += sizeof(xWindowRoot);
    for (int d = 0; d < root->nDepths; d++) {
      auto* depth = reinterpret_cast<xDepth*>(p);
      p += sizeof(xDepth) + static_cast<size_t>(depth->nVisuals) * sizeof(xVisualType);
    }
  }

  const unsigned long size = static_cast<unsigned long>(prefix->length) << 2;
  if (client->swapped) {
    WriteSConnSetupPrefix(client, prefix);
    WriteSConnectionInfo(client, size, block);
  } else {
    WriteToClient(client, sizeof(xConnSetupPrefix), reinterpret_cast<const char*>(prefix));
    WriteToClient(client, static_cast<int>(size), block);
  }
  client->state = ClientStateRunning;
  ClientStateInfo info{client, prefix, block};
  CallCallbacks(&ClientStateCallback, &info);
  return client->closeException;
}
