// The core atom requests: thin layers over the atom table.

#include <algorithm>
#include <string_view>

#include "dix/atom.h"
#include "os/output.h"
#include "dix/request.h"
#include "dix/swap.h"
#include "proto/xproto.h"

int ProcInternAtom(ClientPtr client) {
  auto* stuff = RequestAtLeast<xInternAtomReq>(client);
  if (!stuff || !RequestWithBytes<xInternAtomReq>(client, stuff->nbytes)) return BadLength;
  if (stuff->onlyIfExists > 1) {
    client->errorValue = stuff->onlyIfExists;
    return BadValue;
  }
  const char* name = reinterpret_cast<const char*>(RequestTail(stuff));
  Atom atom = MakeAtom(name, stuff->nbytes, !stuff->onlyIfExists);
  if (atom == BAD_RESOURCE) return BadAlloc;

  WriteReplyBuiltBy<xInternAtomReply>(client, [&](xInternAtomReply& reply) {
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
    reply.atom = atom;
  });
  return client->closeException;
}

int ProcGetAtomName(ClientPtr client) {
  auto* stuff = RequestExact<xGetAtomNameReq>(client);
  if (!stuff) return BadLength;
  const std::string_view name = AtomName(stuff->id);
  if (!name.data()) {
    client->errorValue = stuff->id;
    return BadAtom;
  }
  // The length field has 16 bits; only the server makes longer names.
  const size_t len = std::min<size_t>(name.size(), 0xFFFF);
  xGetAtomNameReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.nameLength = static_cast<uint16_t>(len);
  reply.length = static_cast<uint32_t>((len + 3) / 4);
  WriteReplyToClient(client, sizeof(reply), &reply);
  WriteToClient(client, static_cast<int>(len), name.data());
  return client->closeException;
}
