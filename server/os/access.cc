// Host access control: the host list and the decision whether a client
// without a valid authorization may connect anyway.
#include "os/access.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <ifaddrs.h>
#include <pwd.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "os/connection.h"
#include "os/os.h"
#include "os/transport.h"
#include "proto/xproto.h"
#include "dix/hooks.h"

HostEntry* validhosts = nullptr;
HostEntry* selfhosts = nullptr;
bool AccessEnabled = true;
bool defeatAccessControl = false;
bool LocalHostEnabled = false;
bool LocalHostRequested = false;
bool UsingXdmcp = false;
const char* HostsFileDir = "/etc";

namespace {

constexpr int kMaxHostsLine = 120;      // a line piece holds at most 119 characters
constexpr int kMaxDisplayName = 1012;  // "/etc/X" + name + ".hosts" fits 1025 bytes
constexpr int kMaxHostnameValue = 1024;

// ---- Entries ----------------------------------------------------------------

HostEntry* MakeHost(int family, const void* addr, int len) {
  auto* host = static_cast<HostEntry*>(Xalloc(static_cast<long>(sizeof(HostEntry)) + len));
  if (!host) return nullptr;
  host->family = static_cast<int16_t>(family);
  host->len = static_cast<int16_t>(len);
  host->addr = reinterpret_cast<unsigned char*>(host + 1);
  if (len > 0) std::memcpy(host->addr, addr, static_cast<size_t>(len));
  host->next = nullptr;
  host->requested = 0;
  return host;
}

bool AddrEqual(const HostEntry* host, int family, const void* addr, int len) {
  return host->family == family && host->len == len &&
         (len == 0 || std::memcmp(host->addr, addr, static_cast<size_t>(len)) == 0);
}

// Adds an entry unless an equal one is there; false when memory is short.
bool NewHost(int family, const void* addr, int len, bool addingSelf) {
  if (!addingSelf)
    for (HostEntry* self = selfhosts; self; self = self->next)
      if (AddrEqual(self, family, addr, len)) self->requested = 1;
  for (HostEntry* host = validhosts; host; host = host->next)
    if (AddrEqual(host, family, addr, len)) return true;
  HostEntry* host = MakeHost(family, addr, len);
  if (!host) return false;
  host->next = validhosts;
  validhosts = host;
  return true;
}

// Unlinks and frees the first equal entry of a list; false when none.
bool RemoveFromList(HostEntry** list, int family, const void* addr, int len) {
  for (HostEntry** link = list; *link; link = &(*link)->next) {
    if (AddrEqual(*link, family, addr, len)) {
      HostEntry* gone = *link;
      *link = gone->next;
      Xfree(gone);
      return true;
    }
  }
  return false;
}

void FreeHostList(HostEntry** list) {
  while (HostEntry* host = *list) {
    *list = host->next;
    Xfree(host);
  }
}

// The host family of a peer address: 256 for a UNIX peer or an empty or
// unspecified address, -1 for anything else (no network families here).
int FamilyOfPeer(const sockaddr* saddr, int len) {
  if (len <= 0 || !saddr) return FamilyLocal;
  if (static_cast<size_t>(len) < sizeof(sa_family_t)) return -1;
  sa_family_t family;
  std::memcpy(&family, &saddr->sa_family, sizeof family);
  if (family == AF_UNSPEC || family == AF_UNIX) return FamilyLocal;
  return -1;
}

// ---- Server-interpreted types -------------------------------------------------

struct siTypeRec {
  siTypeRec* next;
  const char* typeName;  // static text
  siAddrMatchFunc addrMatch;
  siCheckAddrFunc checkAddr;
  void* typePriv;
};
siTypeRec* siTypeList = nullptr;

siTypeRec* FindSiType(const char* name, size_t nameLen) {
  for (siTypeRec* t = siTypeList; t; t = t->next)
    if (std::strlen(t->typeName) == nameLen && std::memcmp(t->typeName, name, nameLen) == 0) return t;
  return nullptr;
}

// The type of a server-interpreted address and where its value starts; null
// when the address has no separator or names no registered type.
siTypeRec* SplitSiAddr(const char* addr, int len, const char** value, int* valueLen) {
  const void* zero = len > 0 ? std::memchr(addr, 0, static_cast<size_t>(len)) : nullptr;
  if (!zero) return nullptr;
  const size_t nameLen = static_cast<size_t>(static_cast<const char*>(zero) - addr);
  siTypeRec* type = FindSiType(addr, nameLen);
  if (!type) return nullptr;
  *value = addr + nameLen + 1;
  *valueLen = len - static_cast<int>(nameLen) - 1;
  return type;
}

bool siAddrMatch(int family, const void* addr, int len, const HostEntry* host, ClientPtr client) {
  const char* value;
  int valueLen;
  siTypeRec* type = SplitSiAddr(reinterpret_cast<const char*>(host->addr), host->len, &value, &valueLen);
  return type && type->addrMatch(family, addr, len, value, valueLen, client, type->typePriv);
}

// "hostname": letters, digits, ':', and '.' or '-' only where a label may
// go on. It never matches: it would name a network peer.
int siHostnameCheckAddr(const char* value, int length, void*) {
  if (length < 1 || length > kMaxHostnameValue) return -1;
  bool dotAllowed = false;
  bool dashAllowed = false;
  for (int i = 0; i < length; i++) {
    const unsigned char c = static_cast<unsigned char>(value[i]);
    if (c == '.') {
      if (!dotAllowed) return -1;
      dotAllowed = dashAllowed = false;
    } else if (c == '-') {
      if (!dashAllowed) return -1;
      dotAllowed = false;
    } else if (std::isalnum(c) || c == ':') {
      dotAllowed = dashAllowed = true;
    } else {
      return -1;
    }
  }
  return length;
}

bool siHostnameAddrMatch(int, const void*, int, const char*, int, ClientPtr, void*) { return false; }

enum : long { kLocalUser = 1, kLocalGroup = 2 };

// A user or group ID named by a value: a name from the password or group
// database, or "#" and a number.
bool siLocalCredGetId(const char* value, int length, long kind, long* id) {
  if (length <= 0) return false;
  std::string text(value, static_cast<size_t>(length));
  if (text.find('\0') != std::string::npos) return false;
  if (text[0] == '#') {
    const char* digits = text.c_str() + 1;
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(digits, &end, 0);
    if (end == digits || errno != 0) return false;
    *id = number;
    return true;
  }
  long bufSize = sysconf(kind == kLocalUser ? _SC_GETPW_R_SIZE_MAX : _SC_GETGR_R_SIZE_MAX);
  if (bufSize <= 0) bufSize = 16384;
  for (;;) {
    std::vector<char> buf(static_cast<size_t>(bufSize));
    int err;
    if (kind == kLocalUser) {
      passwd pw;
      passwd* found = nullptr;
      err = getpwnam_r(text.c_str(), &pw, buf.data(), buf.size(), &found);
      if (err == 0) {
        if (!found) return false;
        *id = static_cast<long>(found->pw_uid);
        return true;
      }
    } else {
      group gr;
      group* found = nullptr;
      err = getgrnam_r(text.c_str(), &gr, buf.data(), buf.size(), &found);
      if (err == 0) {
        if (!found) return false;
        *id = static_cast<long>(found->gr_gid);
        return true;
      }
    }
    if (err != ERANGE || bufSize > (1L << 20)) return false;
    bufSize *= 2;
  }
}

int siLocalCredCheckAddr(const char* value, int length, void* typePriv) {
  long id;
  return siLocalCredGetId(value, length, reinterpret_cast<long>(typePriv), &id) ? length : -1;
}

bool siLocalCredAddrMatch(int family, const void*, int, const char* value, int valueLen, ClientPtr client,
                          void* typePriv) {
  if (family != FamilyLocal) return false;
  int uid, gid;
  int* groups = nullptr;
  int nGroups = 0;
  if (LocalClientCredAndGroups(client, &uid, &gid, &groups, &nGroups) == -1) return false;
  const long kind = reinterpret_cast<long>(typePriv);
  long id;
  if (!siLocalCredGetId(value, valueLen, kind, &id)) return false;
  if (kind == kLocalUser) return id == uid;
  if (id == gid) return true;
  for (int i = 0; i < nGroups; i++)
    if (groups[i] == id) return true;
  return false;
}

void siTypesInit() {
  siTypeAdd("hostname", siHostnameAddrMatch, siHostnameCheckAddr, nullptr);
  siTypeAdd("localuser", siLocalCredAddrMatch, siLocalCredCheckAddr, reinterpret_cast<void*>(kLocalUser));
  siTypeAdd("localgroup", siLocalCredAddrMatch, siLocalCredCheckAddr, reinterpret_cast<void*>(kLocalGroup));
}

// ---- The hosts file -----------------------------------------------------------

void ReadHostsLine(char* line) {
  if (line[0] == '#') return;
  if (char* nl = std::strchr(line, '\n')) *nl = '\0';
  char lower[kMaxHostsLine];
  size_t n = 0;
  for (; line[n] && n + 1 < sizeof lower; n++) lower[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(line[n])));
  lower[n] = '\0';
  if (std::strncmp(lower, "local:", 6) == 0) {
    NewHost(FamilyLocalHost, "", 0, false);
    LocalHostRequested = true;
  } else if (std::strncmp(lower, "si:", 3) == 0) {
    // "si:type:value" becomes the request form "type", zero byte, "value";
    // a line with no second ':' has an empty value, which no type accepts.
    char* rest = line + 3;
    int length;
    if (char* colon = std::strchr(rest, ':')) {
      *colon = '\0';
      length = static_cast<int>(colon - rest) + 1 + static_cast<int>(std::strlen(colon + 1));
    } else {
      length = static_cast<int>(std::strlen(rest)) + 1;  // the terminating zero is the separator
    }
    const int siLen = siCheckAddr(rest, length);
    if (siLen >= 0) NewHost(FamilyServerInterpreted, rest, siLen, false);
  }
}

// Whether a change of the host list or of access control is allowed.
bool AuthorizedToChange(ClientPtr client) { return !client || defeatAccessControl || LocalClient(client); }

// Family and address check shared by AddHost and RemoveHost. Returns
// Success with the usable length, or BadValue with the error value set.
int CheckChangedHost(ClientPtr client, int family, unsigned length, const void* pAddr, int* usable) {
  switch (family) {
    case FamilyServerInterpreted: {
      const int len =
          length > INT16_MAX ? -1 : siCheckAddr(static_cast<const char*>(pAddr), static_cast<int>(length));
      if (len < 0) {
        if (client) client->errorValue = static_cast<XID>(length);
        return BadValue;
      }
      *usable = len;
      return Success;
    }
    case FamilyLocalHost:
      if (length > INT16_MAX) {
        if (client) client->errorValue = static_cast<XID>(length);
        return BadValue;
      }
      *usable = static_cast<int>(length);
      return Success;
    case FamilyInternet:
    case FamilyDECnet:
    case FamilyChaos:
      if (client) client->errorValue = static_cast<XID>(length);
      return BadValue;
    default:
      if (client) client->errorValue = static_cast<XID>(family);
      return BadValue;
  }
}

}  // namespace

// ---- Interfaces -----------------------------------------------------------------

int siTypeAdd(const char* typeName, siAddrMatchFunc addrMatch, siCheckAddrFunc checkAddr, void* typePriv) {
  if (!typeName || !addrMatch || !checkAddr) return BadValue;
  if (siTypeRec* t = FindSiType(typeName, std::strlen(typeName))) {
    t->addrMatch = addrMatch;
    t->checkAddr = checkAddr;
    t->typePriv = typePriv;
    return Success;
  }
  auto* t = static_cast<siTypeRec*>(Xalloc(sizeof(siTypeRec)));
  if (!t) return BadAlloc;
  *t = {nullptr, typeName, addrMatch, checkAddr, typePriv};
  // Appended, so that the types stay in registration order.
  siTypeRec** link = &siTypeList;
  while (*link) link = &(*link)->next;
  *link = t;
  return Success;
}

int siCheckAddr(const char* addrString, int length) {
  const char* value;
  int valueLen;
  siTypeRec* type = SplitSiAddr(addrString, length, &value, &valueLen);
  if (!type) return -1;
  const int checked = type->checkAddr(value, valueLen, type->typePriv);
  if (checked < 0) return checked;
  return checked + static_cast<int>(value - addrString);
}

void ResetHosts(const char* display) {
  siTypesInit();
  AccessEnabled = !defeatAccessControl;
  LocalHostEnabled = false;
  FreeHostList(&validhosts);

  if (std::strlen(display) > kMaxDisplayName) FatalError("Display name `%s' is too long\n", display);
  std::string path = std::string(HostsFileDir) + "/X" + display + ".hosts";
  FILE* fd = std::fopen(path.c_str(), "r");
  if (!fd) return;
  char line[kMaxHostsLine];
  while (std::fgets(line, sizeof line, fd)) ReadHostsLine(line);
  std::fclose(fd);
}

int InvalidHost(const sockaddr* saddr, int len, ClientPtr client) {
  if (!AccessEnabled) return 0;
  const int family = FamilyOfPeer(saddr, len);
  if (family < 0) return 1;
  if (LocalHostEnabled) return 0;
  for (HostEntry* self = selfhosts; self; self = self->next)
    for (HostEntry* host = validhosts; host; host = host->next)
      if (AddrEqual(host, self->family, self->addr, self->len)) return 0;
  // A UNIX peer carries no address of its own to compare.
  for (HostEntry* host = validhosts; host; host = host->next) {
    if (host->family == FamilyServerInterpreted) {
      if (siAddrMatch(family, nullptr, 0, host, client)) return 0;
    } else if (host->family == family && host->len == 0) {
      return 0;
    }
  }
  return 1;
}

int AddHost(ClientPtr client, int family, unsigned length, const void* pAddr) {
  if (!AuthorizedToChange(client)) return BadAccess;
  int len;
  if (int err = CheckChangedHost(client, family, length, pAddr, &len); err != Success) return err;
  if (family == FamilyLocalHost) LocalHostEnabled = true;
  return NewHost(family, pAddr, len, false) ? Success : BadAlloc;
}

int RemoveHost(ClientPtr client, int family, unsigned length, const void* pAddr) {
  if (!AuthorizedToChange(client)) return BadAccess;
  int len;
  if (int err = CheckChangedHost(client, family, length, pAddr, &len); err != Success) return err;
  if (family == FamilyLocalHost) LocalHostEnabled = false;
  RemoveFromList(&validhosts, family, pAddr, len);
  return Success;
}

int ChangeAccessControl(ClientPtr client, int fEnabled) {
  if (!AuthorizedToChange(client)) return BadAccess;
  AccessEnabled = fEnabled != 0;
  return Success;
}

int GetHosts(void** data, int* pnHosts, int* pLen, bool* pEnabled) {
  *pEnabled = AccessEnabled;
  int64_t total = 0;
  int count = 0;
  for (HostEntry* host = validhosts; host; host = host->next) {
    total += static_cast<int64_t>(sizeof(xHostEntry)) + ((host->len + 3) & ~3);
    count++;
  }
  *data = nullptr;
  *pnHosts = count;
  *pLen = 0;
  if (!count) return Success;
  // A reply length is 32 bits of 4-byte units, and the list is built from
  // 16-bit lengths: only a list of absurd size fails here.
  if (total > INT_MAX) return BadAlloc;
  auto* body = static_cast<unsigned char*>(Xcalloc(static_cast<long>(total)));
  if (!body) return BadAlloc;
  unsigned char* p = body;
  for (HostEntry* host = validhosts; host; host = host->next) {
    xHostEntry entry{};
    entry.family = static_cast<uint8_t>(host->family);
    entry.length = static_cast<uint16_t>(host->len);
    std::memcpy(p, &entry, sizeof entry);
    p += sizeof entry;
    if (host->len) std::memcpy(p, host->addr, static_cast<size_t>(host->len));
    p += (host->len + 3) & ~3;
  }
  *data = body;
  *pLen = static_cast<int>(total);
  return Success;
}

bool GetAccessControl() { return AccessEnabled; }

bool LocalClient(ClientPtr client) {
  if (!client) return false;
  if (client->trustLevel != XSecurityClientTrusted) {
    SecurityAudit("client %d attempted to change host access\n", client->index);
    return false;
  }
  ClientConnection* oc = client->connection;
  if (!oc || !oc->trans_conn) return false;
  int family, len;
  char* addr = nullptr;
  if (_XSERVTransGetPeerAddr(oc->trans_conn, &family, &len, &addr) == -1) return false;
  bool local = false;
  if (len <= 0) {
    local = true;
  } else if (static_cast<size_t>(len) >= sizeof(sa_family_t)) {
    sa_family_t fam;
    std::memcpy(&fam, addr + offsetof(sockaddr, sa_family), sizeof fam);
    local = fam == AF_UNSPEC || fam == AF_UNIX;
  }
  Xfree(addr);
  return local;
}

int LocalClientCredAndGroups(ClientPtr client, int* pUid, int* pGid, int** pSuppGids, int* nSuppGids) {
  if (pSuppGids) *pSuppGids = nullptr;
  if (nSuppGids) *nSuppGids = 0;
  if (!client || !client->connection || !client->connection->trans_conn) return -1;
  TransportConnection* tc = client->connection->trans_conn;
  if (!_XSERVTransIsLocal(tc)) return -1;
  uid_t uid;
  gid_t gid;
  if (_XSERVTransGetPeerCred(tc, &uid, &gid) == -1) return -1;
  if (pUid) *pUid = static_cast<int>(uid);
  if (pGid) *pGid = static_cast<int>(gid);
  return 0;
}

int LocalClientCred(ClientPtr client, int* pUid, int* pGid) {
  return LocalClientCredAndGroups(client, pUid, pGid, nullptr, nullptr);
}

void EnableLocalHost() {
  if (UsingXdmcp) return;
  LocalHostEnabled = true;
  AddLocalHosts();
}

void DisableLocalHost() {
  if (!LocalHostRequested) LocalHostEnabled = false;
  for (HostEntry* self = selfhosts; self; self = self->next)
    if (!self->requested) RemoveFromList(&validhosts, self->family, self->addr, self->len);
}

void AccessUsingXdmcp() {
  UsingXdmcp = true;
  LocalHostEnabled = false;
}

void AddLocalHosts() {
  for (HostEntry* self = selfhosts; self; self = self->next) NewHost(self->family, self->addr, self->len, true);
}

void AugmentSelf(const void*, int) {}

void DefineSelf(int) {
  // The server listens on a local socket only: no interface address is
  // recorded, only the local host itself.
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) == -1) {
    ErrorF("Warning: getifaddrs returns %s\n", std::strerror(errno));
    return;
  }
  freeifaddrs(interfaces);
  for (HostEntry* self = selfhosts; self; self = self->next)
    if (self->family == FamilyLocalHost && self->len == 0) return;
  HostEntry* self = MakeHost(FamilyLocalHost, nullptr, 0);
  if (!self) return;
  self->next = selfhosts;
  selfhosts = self;
}

bool ForEachHostInFamily(int family, ForEachHostInFamilyProc proc, void* closure) {
  for (HostEntry* host = validhosts; host; host = host->next)
    if (host->family == family && proc(host->addr, host->len, closure)) return true;
  return false;
}
