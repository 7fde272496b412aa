// LBX's own table of the server's extensions. A proxy answers its clients'
// QueryExtension from a cache and asks the server once per extension; the
// answer may also say which of the extension's requests reply and which make
// events, so that the proxy can follow sequence numbers without asking.
// Every extension the core registers is entered here too, in step with the
// core table (same index), with its aliases and whether untrusted clients
// may see it.
#pragma once

#include <cstdint>
#include <vector>

#include "dix/client.h"

struct LbxExtensionEntry {
  char* name;
  char** aliases;
  int num_aliases;
  int idx;  // the core extension's index
  int opcode;
  int ev_base;
  int err_base;
  int num_reqs;       // 0 until masks are registered
  uint8_t* rep_mask;  // bit r set: request r replies (null until registered)
  uint8_t* ev_mask;   // bit r set: request r makes events
  bool untrusted_ok;
};

extern LbxExtensionEntry** lbx_extensions;
extern int num_exts;

// The core's hooks (dix/hooks.h): LbxAddExtension, LbxAddExtensionAlias,
// LbxDeclareExtensionSecurity, LbxCloseDownExtensions. The first answers
// whether the entry was made.
bool LbxAddExtensionEntry(const char* name, int majorOpcode, int firstEvent, int firstError);

// For an extension that wants proxies to know which of its requests reply
// and which make events: copies numReqs / 8 + 1 bytes of each mask.
bool LbxRegisterExtensionGenerationMasks(int index, int numReqs, const uint8_t* replyMask, const uint8_t* eventMask);
// Sets or clears the bit of `request` in a mask.
void LbxSetReqMask(uint8_t* mask, int request, bool on);

// Index of the extension called `name` (exactly `length` bytes) or one of
// its aliases, -1 when there is none.
int LbxFindExtension(const char* name, int length);

// The QueryExtension answer for a client of the given trust and byte order:
// the 32-byte reply, then the masks when registered.
std::vector<uint8_t> LbxQueryExtensionReply(const char* name, int length, bool untrusted, bool swapped,
                                            uint16_t sequence);
// Writes that answer to the client; always Success.
int LbxQueryExtension(ClientPtr client, const char* name, int length);
// The request handler: the name's length at bytes 4-7, the name from 8.
int ProcLbxQueryExtension(ClientPtr client);
