// LBX's extension table (lbxexts.h).
#include "extensions/lbx/lbxexts.h"

#include <cstring>

#include "dix/hooks.h"
#include "os/os.h"
#include "os/output.h"
#include "proto/lbxproto.h"
#include "proto/misc.h"
#include "proto/swaplayout.h"
#include "proto/xproto.h"

LbxExtensionEntry** lbx_extensions = nullptr;
int num_exts = 0;

namespace {

void FreeEntry(LbxExtensionEntry* ext) {
  if (!ext) return;
  for (int i = 0; i < ext->num_aliases; i++) Xfree(ext->aliases[i]);
  Xfree(ext->aliases);
  Xfree(ext->rep_mask);
  Xfree(ext->ev_mask);
  Xfree(ext->name);
  Xfree(ext);
}

LbxExtensionEntry* EntryAt(int index) {
  if (index < 0 || index >= num_exts) return nullptr;
  return lbx_extensions[index];
}

bool NameIs(const char* candidate, const char* name, size_t length) {
  return std::strlen(candidate) == length && std::memcmp(candidate, name, length) == 0;
}

// Bytes one mask takes in the reply, padded to 4.
size_t PaddedMaskBytes(int numReqs) {
  const size_t m = (static_cast<size_t>(numReqs) + 7) / 8;
  return (m + 3) / 4 * 4;
}

}  // namespace

bool LbxAddExtensionEntry(const char* name, int majorOpcode, int firstEvent, int firstError) {
  if (!name) return false;
  auto* ext = static_cast<LbxExtensionEntry*>(Xcalloc(sizeof(LbxExtensionEntry)));
  if (!ext) return false;
  ext->name = Xstrdup(name);
  if (!ext->name) {
    FreeEntry(ext);
    return false;
  }
  auto** grown = static_cast<LbxExtensionEntry**>(
      Xrealloc(lbx_extensions, static_cast<long>(num_exts + 1) * static_cast<long>(sizeof(LbxExtensionEntry*))));
  if (!grown) {
    FreeEntry(ext);
    return false;
  }
  lbx_extensions = grown;
  ext->idx = num_exts;
  ext->opcode = majorOpcode;
  ext->ev_base = firstEvent;
  ext->err_base = firstError;
  ext->untrusted_ok = false;
  lbx_extensions[num_exts++] = ext;
  return true;
}

void LbxAddExtension(const char* name, int majorOpcode, int firstEvent, int firstError) {
  // The core's entry stands whether or not a proxy will hear of it.
  (void)LbxAddExtensionEntry(name, majorOpcode, firstEvent, firstError);
}

bool LbxAddExtensionAlias(int index, const char* alias) {
  LbxExtensionEntry* ext = EntryAt(index);
  if (!ext || !alias) return false;
  auto** grown = static_cast<char**>(
      Xrealloc(ext->aliases, static_cast<long>(ext->num_aliases + 1) * static_cast<long>(sizeof(char*))));
  if (!grown) return false;
  ext->aliases = grown;
  char* copy = Xstrdup(alias);
  if (!copy) return false;
  ext->aliases[ext->num_aliases++] = copy;
  return true;
}

bool LbxRegisterExtensionGenerationMasks(int index, int numReqs, const uint8_t* replyMask, const uint8_t* eventMask) {
  LbxExtensionEntry* ext = EntryAt(index);
  if (!ext || numReqs < 0 || numReqs > 255 || !replyMask || !eventMask) return false;
  const size_t bytes = static_cast<size_t>(numReqs) / 8 + 1;
  auto* rep = static_cast<uint8_t*>(Xalloc(static_cast<long>(bytes)));
  auto* ev = static_cast<uint8_t*>(Xalloc(static_cast<long>(bytes)));
  if (!rep || !ev) {
    Xfree(rep);
    Xfree(ev);
    return false;
  }
  std::memcpy(rep, replyMask, bytes);
  std::memcpy(ev, eventMask, bytes);
  Xfree(ext->rep_mask);
  Xfree(ext->ev_mask);
  ext->rep_mask = rep;
  ext->ev_mask = ev;
  ext->num_reqs = numReqs;
  return true;
}

void LbxSetReqMask(uint8_t* mask, int request, bool on) {
  if (!mask || request < 0) return;
  const uint8_t bit = static_cast<uint8_t>(1u << (request % 8));
  if (on)
    mask[request / 8] |= bit;
  else
    mask[request / 8] &= static_cast<uint8_t>(~bit);
}

int LbxFindExtension(const char* name, int length) {
  if (!name || length < 0) return -1;
  const auto n = static_cast<size_t>(length);
  for (int i = 0; i < num_exts; i++) {
    const LbxExtensionEntry* ext = lbx_extensions[i];
    if (NameIs(ext->name, name, n)) return ext->idx;
    for (int j = ext->num_aliases - 1; j >= 0; j--)
      if (NameIs(ext->aliases[j], name, n)) return ext->idx;
  }
  return -1;
}

bool LbxDeclareExtensionSecurity(const char* name, bool secure) {
  if (!name) return false;
  const int index = LbxFindExtension(name, static_cast<int>(std::strlen(name)));
  LbxExtensionEntry* ext = EntryAt(index);
  if (!ext) return false;
  ext->untrusted_ok = secure;
  return true;
}

void LbxCloseDownExtensions() {
  for (int i = 0; i < num_exts; i++) FreeEntry(lbx_extensions[i]);
  Xfree(lbx_extensions);
  lbx_extensions = nullptr;
  num_exts = 0;
}

std::vector<uint8_t> LbxQueryExtensionReply(const char* name, int length, bool untrusted, bool swapped,
                                            uint16_t sequence) {
  xLbxQueryExtensionReply rep{};
  rep.type = X_Reply;
  rep.sequenceNumber = sequence;
  const LbxExtensionEntry* ext = EntryAt(LbxFindExtension(name, length));
  if (ext && untrusted && !ext->untrusted_ok) ext = nullptr;
  size_t maskBytes = 0;
  if (ext) {
    rep.present = 1;
    rep.major_opcode = static_cast<uint8_t>(ext->opcode);
    rep.first_event = static_cast<uint8_t>(ext->ev_base);
    rep.first_error = static_cast<uint8_t>(ext->err_base);
    rep.numReqs = static_cast<uint8_t>(ext->num_reqs);
    if (ext->rep_mask) {
      maskBytes = PaddedMaskBytes(ext->num_reqs);
      rep.length = static_cast<uint32_t>(2 * (maskBytes / 4));
    }
  }
  if (swapped) {
    SwapInPlace(rep.sequenceNumber);
    SwapInPlace(rep.length);
  }
  std::vector<uint8_t> out(sizeof(rep) + 2 * maskBytes, 0);
  std::memcpy(out.data(), &rep, sizeof(rep));
  if (maskBytes) {
    const size_t m = (static_cast<size_t>(ext->num_reqs) + 7) / 8;
    std::memcpy(out.data() + sizeof(rep), ext->rep_mask, m);
    std::memcpy(out.data() + sizeof(rep) + maskBytes, ext->ev_mask, m);
  }
  return out;
}

int LbxQueryExtension(ClientPtr client, const char* name, int length) {
  const std::vector<uint8_t> reply =
      LbxQueryExtensionReply(name, length, client->trustLevel == XSecurityClientUntrusted, client->swapped,
                             static_cast<uint16_t>(client->sequence));
  WriteToClient(client, static_cast<int>(reply.size()), reply.data());
  return Success;
}

int ProcLbxQueryExtension(ClientPtr client) {
  const uint64_t bytes = uint64_t{client->requestLength} << 2;
  if (bytes < sizeof(xLbxQueryExtensionReq)) return BadLength;
  xLbxQueryExtensionReq req;
  std::memcpy(&req, client->requestBuffer, sizeof(req));
  if (sizeof(req) + uint64_t{req.nbytes} > bytes) return BadLength;
  return LbxQueryExtension(client, reinterpret_cast<const char*>(client->requestBuffer) + sizeof(req),
                           static_cast<int>(req.nbytes));
}
