// The core atom requests: thin layers over the atom table.

#include <algorithm>
#include <cstring>

#include "dix/atom.h"
#include "os/io.h"
#include "dix/request.h"
#include "dix/swap.h"
#include "proto/xproto.h"

int ProcInternAtom(ClientPtr client) {
  if (client->requestLength < sizeof(xInternAtomReq) / 4) return BadLength;
  xInternAtomReq req;
  std::memcpy(&req, client->requestBuffer, sizeof(req));
  if (client->requestLength != (uint32_t{req.nbytes} + sizeof(xInternAtomReq) + 3) / 4) return BadLength;
  if (req.onlyIfExists > 1) {
    client->errorValue = req.onlyIfExists;
    return BadValue;
  }
  const char* name = reinterpret_cast<const char*>(client->requestBuffer + sizeof(xInternAtomReq));
  Atom atom = MakeAtom(name, req.nbytes, !req.onlyIfExists);
  if (atom == BAD_RESOURCE) return BadAlloc;

  xInternAtomReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.atom = atom;
  WriteReplyToClient(client, sizeof(reply), &reply);
  return client->closeException;
}

int ProcGetAtomName(ClientPtr client) {
  if (client->requestLength != sizeof(xGetAtomNameReq) / 4) return BadLength;
  xGetAtomNameReq req;
  std::memcpy(&req, client->requestBuffer, sizeof(req));
  const char* name = NameForAtom(req.id);
  if (!name) {
    client->errorValue = req.id;
    return BadAtom;
  }
  // The length field has 16 bits; only the server makes longer names.
  size_t len = std::min<size_t>(std::strlen(name), 0xFFFF);
  xGetAtomNameReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.nameLength = static_cast<uint16_t>(len);
  reply.length = static_cast<uint32_t>((len + 3) / 4);
  WriteReplyToClient(client, sizeof(reply), &reply);
  WriteToClient(client, static_cast<int>(len), name);
  return client->closeException;
}
