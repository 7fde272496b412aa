// Host access control: the host list, the hosts file, the server-interpreted
// address types ("hostname", "localuser", "localgroup"), the local-client
// checks and the ChangeHosts, ListHosts and SetAccessControl requests.
//
// Every real client comes through the local socket, so the families that
// matter are the local host (252) and the server-interpreted family (5).
#pragma once

#include <cstdint>
#include <sys/socket.h>

#include "dix/client.h"
#include "proto/misc.h"
#include "proto/xproto.h"

// Host families beside the protocol's (core/xproto.h): the local host.
// FamilyLocal (256, a UNIX peer) is the transport's (core/transport.h).
inline constexpr int FamilyLocalHost = 252;

// One entry of a host list; the address bytes follow the record in the
// same allocation. A server-interpreted address is the type name, a zero
// byte and the value.
struct HostEntry {
  int16_t family;
  int16_t len;
  unsigned char* addr;
  HostEntry* next;
  int requested;  // a self entry that was also asked for explicitly
};

extern HostEntry* validhosts;  // the host list, newest first
extern HostEntry* selfhosts;   // the host's own addresses
extern bool AccessEnabled;
extern bool defeatAccessControl;  // "-ac"
extern bool LocalHostEnabled;
extern bool LocalHostRequested;  // the hosts file said "local:"
extern bool UsingXdmcp;

// Directory of the hosts file "X<display>.hosts": "/etc". Tests point it at
// a private directory.
extern const char* HostsFileDir;

// At start-up and every reset: registers the server-interpreted types,
// restores the defaults and reads the hosts file.
void ResetHosts(const char* display);
// 0 when a client from this peer address may connect, 1 otherwise.
int InvalidHost(const sockaddr* saddr, int len, ClientPtr client);

// The ChangeHosts and SetAccessControl requests; a null client is the
// server itself. Success, BadAccess, BadValue (error value set) or BadAlloc.
int AddHost(ClientPtr client, int family, unsigned length, const void* pAddr);
int RemoveHost(ClientPtr client, int family, unsigned length, const void* pAddr);
int ChangeAccessControl(ClientPtr client, int fEnabled);
// The ListHosts body: one xHostEntry per host with its address padded to 4.
// *data is null when there are no hosts; the caller frees it (Xfree).
int GetHosts(void** data, int* pnHosts, int* pLen, bool* pEnabled);
bool GetAccessControl();

// A trusted client on a local connection.
bool LocalClient(ClientPtr client);
// The peer's user and group IDs of a local client; 0, or -1.
int LocalClientCred(ClientPtr client, int* pUid, int* pGid);
int LocalClientCredAndGroups(ClientPtr client, int* pUid, int* pGid, int** pSuppGids, int* nSuppGids);

void EnableLocalHost();
void DisableLocalHost();
void AccessUsingXdmcp();
void AddLocalHosts();
void AugmentSelf(const void* from, int len);
void DefineSelf(int fd);

using ForEachHostInFamilyProc = bool (*)(const unsigned char* addr, int16_t len, void* closure);
// Calls proc for each host of the family until one returns true.
bool ForEachHostInFamily(int family, ForEachHostInFamilyProc proc, void* closure);

// ---- Server-interpreted addresses -------------------------------------------
using siAddrMatchFunc = bool (*)(int family, const void* addr, int len, const char* siAddr, int siAddrlen,
                                 ClientPtr client, void* siTypePriv);
using siCheckAddrFunc = int (*)(const char* valueString, int length, void* siTypePriv);

// Registers a type (again: replaces its procedures). Success, BadValue or
// BadAlloc.
int siTypeAdd(const char* typeName, siAddrMatchFunc addrMatch, siCheckAddrFunc checkAddr, void* typePriv);
// The usable length of a server-interpreted address (type, zero byte,
// value), or -1 when it is not one.
int siCheckAddr(const char* addrString, int length);

// ---- Requests -----------------------------------------------------------------
int ProcChangeHosts(ClientPtr client);
int ProcListHosts(ClientPtr client);
int ProcChangeAccessControl(ClientPtr client);
