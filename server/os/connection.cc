// Client connections: listeners, accepting, refusing, closing, and the
// descriptor sets while clients are ignored, attended or locked out by a
// server grab.
#include "os/connection.h"

#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "dix/hooks.h"
#include "os/access.h"
#include "os/auth.h"
#include "dix/dispatch.h"
#include "os/input.h"
#include "os/os.h"
#include "os/output.h"
#include "os/transport.h"
#include "os/waitfor.h"
#include "os/xdmcp.h"

int lastfdesc;
int MaxClients;
int* ConnectionTranslation;
int ListenTransCount;
TransportConnection** ListenTransConns;
int* ListenTransFds;
int TimeOutValue = 60000;
bool PartialNetwork = true;
bool RunFromSmartParent;
pid_t ParentProcess;
int GrabInProgress;
int auditTrailLevel = 1;
CallbackListPtr ServerGrabCallback;
bool AnyConnectionsLost;
const ProxiedConnectionHooks* ProxiedConnections;

namespace {

constexpr int kDefaultMaxFds = 256;

void CallServerGrabCallback(ClientPtr client, ServerGrabState state) {
  if (!ServerGrabCallback) return;
  ServerGrabInfoRec info{client, state};
  CallCallbacks(&ServerGrabCallback, &info);
}

// Tells a parent that started us with SIGUSR1 ignored that we are ready.
void SignalSmartParent() {
  if (RunFromSmartParent && ParentProcess > 1) kill(ParentProcess, SIGUSR1);
}

void CloseClientOnFd(int fd) {
  int slot = ClientSlotOfFd(fd);
  if (slot && clients[slot]) CloseDownClient(clients[slot]);
}

uint16_t Swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }

// Refuses a connection that got no client slot: waits briefly for the
// byte-order byte and answers with a refusal in the client's order.
void ErrorConnMax(TransportConnection* trans_conn) {
  static const char reason[] = "Maximum number of clients reached";
  constexpr int reasonLength = sizeof reason - 1;  // 33
  int fd = _XSERVTransGetConnectionNumber(trans_conn);
  // poll, not select: the descriptor may be beyond any select set.
  pollfd pfd{fd, POLLIN, 0};
  if (poll(&pfd, 1, 200) <= 0) return;
  char byteOrder = 0;
  if (_XSERVTransRead(trans_conn, &byteOrder, 1) != 1) return;
  if (byteOrder != 'l' && byteOrder != 'B') return;

  struct {
    uint8_t success;
    uint8_t lengthReason;
    uint16_t majorVersion;
    uint16_t minorVersion;
    uint16_t length;
  } prefix{0, reasonLength, 11, 0, (reasonLength + 3) / 4};
  static_assert(sizeof prefix == 8);
  bool clientLittle = byteOrder == 'l';
  if (clientLittle != (std::endian::native == std::endian::little)) {
    prefix.majorVersion = Swap16(prefix.majorVersion);
    prefix.minorVersion = Swap16(prefix.minorVersion);
    prefix.length = Swap16(prefix.length);
  }
  static const char pad[3] = {0, 0, 0};
  iovec iov[3] = {{&prefix, sizeof prefix},
                  {const_cast<char*>(reason), reasonLength},
                  {const_cast<char*>(pad), static_cast<size_t>((4 - reasonLength % 4) % 4)}};
  (void)_XSERVTransWritev(trans_conn, iov, 3);
}

}  // namespace

int ClientSlotOfFd(int fd) {
  if (!ConnectionTranslation || fd < 0 || fd > lastfdesc) return 0;
  return ConnectionTranslation[fd];
}

void InitConnectionLimits() {
  long limit = sysconf(_SC_OPEN_MAX) - 1;
  if (limit < 0) limit = getdtablesize() - 1;
  if (limit < 0) limit = kDefaultMaxFds;
  if (limit > kDefaultMaxFds) limit = kDefaultMaxFds;
  lastfdesc = static_cast<int>(limit);
  MaxClients = lastfdesc;
  Xfree(ConnectionTranslation);
  ConnectionTranslation = static_cast<int*>(XNFcalloc(static_cast<long>(sizeof(int)) * (lastfdesc + 1)));
}

void CreateWellKnownSockets() {
  FdSetClear(AllSockets);
  FdSetClear(AllClients);
  FdSetClear(LastSelectMask);
  FdSetClear(ClientsWithInput);
  for (int i = 0; i < MaxClients; i++) ConnectionTranslation[i] = 0;
  FdSetClear(WellKnownConnections);

  char port[20];
  std::snprintf(port, sizeof port, "%d", display ? std::atoi(display) : 0);
  int partial = 0;
  TransportConnection** conns = nullptr;
  int count = 0;
  if (_XSERVTransMakeAllCOTSServerListeners(port, &partial, &count, &conns) >= 0 && count >= 1) {
    if (partial && !PartialNetwork) FatalError("Failed to establish all listening sockets");
    Xfree(ListenTransConns);
    Xfree(ListenTransFds);
    ListenTransConns = conns;
    ListenTransCount = count;
    ListenTransFds = static_cast<int*>(XNFalloc(static_cast<long>(sizeof(int)) * count));
    for (int i = 0; i < count; i++) {
      int fd = _XSERVTransGetConnectionNumber(conns[i]);
      WaitForgetFd(fd);
      ListenTransFds[i] = fd;
      FdSetAdd(WellKnownConnections, fd);
      // Every listener here is local: no host addresses to add to the list.
    }
  }
  if (!FdSetAny(WellKnownConnections))
    FatalError("Cannot establish any listening sockets - Make sure an X server isn't already running");

  OsSignal(SIGPIPE, SIG_IGN);
  WaitPrepare();
  OsSignal(SIGHUP, AutoResetServer);
  OsSignal(SIGINT, GiveUp);
  OsSignal(SIGTERM, GiveUp);
  AllSockets = WellKnownConnections;
  ResetHosts(display ? display : "0");

  // A parent that starts the server with SIGUSR1 ignored wants SIGUSR1 when
  // the server is ready for clients.
  OsSigHandlerPtr previous = OsSignal(SIGUSR1, SIG_IGN);
  if (previous == SIG_IGN) RunFromSmartParent = true;
  OsSignal(SIGUSR1, previous);
  ParentProcess = getppid();
  SignalSmartParent();
  XdmcpInit();
}

void ResetWellKnownSockets() {
  ResetOsBuffers();
  for (int i = 0; i < ListenTransCount;) {
    int status = _XSERVTransResetListener(ListenTransConns[i]);
    if (status == TRANS_RESET_NEW_FD) {
      int newfd = _XSERVTransGetConnectionNumber(ListenTransConns[i]);
      WaitForgetFd(newfd);
      FdSetRemove(WellKnownConnections, ListenTransFds[i]);
      FdSetRemove(AllSockets, ListenTransFds[i]);
      ListenTransFds[i] = newfd;
      FdSetAdd(WellKnownConnections, newfd);
      FdSetAdd(AllSockets, newfd);
    } else if (status == TRANS_RESET_FAILURE) {
      // The transport has freed the listener; the last one takes its place
      // and is checked in the same position.
      FdSetRemove(WellKnownConnections, ListenTransFds[i]);
      FdSetRemove(AllSockets, ListenTransFds[i]);
      ListenTransCount--;
      ListenTransConns[i] = ListenTransConns[ListenTransCount];
      ListenTransFds[i] = ListenTransFds[ListenTransCount];
      continue;
    }
    i++;
  }
  ResetAuthorization();
  ResetHosts(display ? display : "0");
  SignalSmartParent();
  XdmcpReset();
}

void CloseWellKnownConnections() {
  for (int i = 0; i < ListenTransCount; i++) {
    WaitForgetFd(ListenTransFds[i]);
    _XSERVTransClose(ListenTransConns[i]);
  }
  Xfree(ListenTransConns);
  Xfree(ListenTransFds);
  ListenTransConns = nullptr;
  ListenTransFds = nullptr;
  ListenTransCount = 0;
}

bool EstablishNewConnections(ClientPtr, void* closure) {
  FdSet ready;
  FdSetAnd(ready, *static_cast<FdSet*>(closure), WellKnownConnections);
  if (!FdSetAny(ready)) return true;

  uint32_t now = GetTimeInMillis();
  // A client still in set-up past the time-out, or one marked for closing,
  // goes now.
  for (int i = 1; i < currentMaxClients; i++) {
    ClientPtr client = clients[i];
    if (!client) continue;
    ClientConnection* oc = client->connection;
    bool timedOut = oc && oc->conn_time && now - oc->conn_time >= static_cast<uint32_t>(TimeOutValue);
    if (timedOut || (client->closeException && !client->gone)) CloseDownClient(client);
  }

  ForEachFd(ready, [&](int fd) {
    int listener = -1;
    for (int i = 0; i < ListenTransCount; i++)
      if (ListenTransFds[i] == fd) listener = i;
    if (listener < 0) return;
    int status;
    TransportConnection* newconn = _XSERVTransAccept(ListenTransConns[listener], &status);
    if (!newconn) return;
    int newfd = _XSERVTransGetConnectionNumber(newconn);
    if (newfd < lastfdesc) CloseClientOnFd(newfd);  // a stale client on a reused descriptor
    _XSERVTransSetOption(newconn, TRANS_NONBLOCKING, 1);
    if (!AllocNewConnection(newconn, newfd, now, StandardFlushClient, CloseDownFileDescriptor, nullptr)) {
      ErrorConnMax(newconn);
      _XSERVTransClose(newconn);
    }
  });
  return true;
}

ClientPtr AllocNewConnection(TransportConnection* trans_conn, int fd, uint32_t conn_time, ConnectionFlushProc flush,
                             ConnectionCloseProc close, void* proxy) {
  if (trans_conn && (fd < 0 || fd >= lastfdesc)) return nullptr;
  auto* oc = static_cast<ClientConnection*>(Xalloc(sizeof(ClientConnection)));
  if (!oc) return nullptr;
  *oc = ClientConnection{};
  oc->fd = fd;
  oc->trans_conn = trans_conn;
  oc->conn_time = conn_time;
  oc->proxy = proxy;
  oc->Flush = flush;
  oc->Close = close;

  ClientPtr client = NextAvailableClient(oc);
  if (!client) {
    FreeOsBuffers(oc);
    Xfree(oc);
    return nullptr;
  }
  if (trans_conn) {
    WaitForgetFd(fd);
    ConnectionTranslation[fd] = client->index;
    if (GrabInProgress) {
      FdSetAdd(SavedAllClients, fd);
      FdSetAdd(SavedAllSockets, fd);
    } else {
      FdSetAdd(AllClients, fd);
      FdSetAdd(AllSockets, fd);
    }
  }
  return client;
}

namespace {

// An audit line for a connection that was accepted or refused.
void AuthAudit(ClientPtr client, bool connected, const char* address, int length, unsigned nameLength,
               const char* name, XID auth_id) {
  const char* from = "unknown address";
  if (length <= 0) {
    from = "local host";
  } else if (static_cast<size_t>(length) >= sizeof(sa_family_t)) {
    sa_family_t family;
    std::memcpy(&family, address + offsetof(sockaddr, sa_family), sizeof family);
    if (family == AF_UNSPEC || family == AF_UNIX) from = "local host";
  }
  const char* what = connected ? "connected" : "rejected";
  if (nameLength)
    AuditF("client %d %s from %s\n  Auth name: %.*s ID: %d\n", client->index, what, from,
           static_cast<int>(nameLength), name, static_cast<int>(auth_id));
  else
    AuditF("client %d %s from %s\n", client->index, what, from);
}

}  // namespace

const char* ClientAuthorized(ClientPtr client, unsigned nameLength, const char* name, unsigned dataLength,
                             const char* data) {
  ClientConnection* oc = client->connection;
  if (!oc) return "Client is not authorized to connect to Server";
  TransportConnection* trans_conn = oc->trans_conn;
  // A client behind a proxy is judged by the address it came from, the
  // proxy's, and may not be trusted more than the proxy is.
  ClientPtr carrier = nullptr;
  if (!trans_conn && oc->proxy && ProxiedConnections) {
    carrier = ProxiedConnections->carrier(client);
    if (carrier && carrier != client && carrier->connection) trans_conn = carrier->connection->trans_conn;
  }
  if (!trans_conn) return "Client is not authorized to connect to Server";

  const char* reason = nullptr;
  XID auth_id = CheckAuthorization(nameLength, name, dataLength, data, client, &reason);
  if (auth_id == AuthNoMatch) {
    // A security query is answered by its own protocol only; every other
    // client may still be let in by the host list.
    static constexpr char kSecurityQuery[] = "XC-QUERY-SECURITY-1";
    const bool query = nameLength == sizeof kSecurityQuery - 1 && std::memcmp(name, kSecurityQuery, nameLength) == 0;
    int family, fromLength;
    char* from = nullptr;
    if (!query && _XSERVTransGetPeerAddr(trans_conn, &family, &fromLength, &from) != -1) {
      if (InvalidHost(reinterpret_cast<const sockaddr*>(from), fromLength, client) == 0) {
        auth_id = 0;
        if (auditTrailLevel > 1) AuthAudit(client, true, from, fromLength, nameLength, name, auth_id);
      } else {
        AuthAudit(client, false, from, fromLength, nameLength, name, AuthNoMatch);
      }
      Xfree(from);
    }
    if (auth_id == AuthNoMatch) return reason ? reason : "Client is not authorized to connect to Server";
  } else if (auditTrailLevel > 1) {
    int family, fromLength;
    char* from = nullptr;
    if (_XSERVTransGetPeerAddr(trans_conn, &family, &fromLength, &from) != -1) {
      AuthAudit(client, true, from, fromLength, nameLength, name, auth_id);
      Xfree(from);
    }
  }
  if (carrier && carrier != client && !SecuritySameLevel(carrier, auth_id))
    return "Client is not authorized to connect to Server";
  oc->auth_id = auth_id;
  oc->conn_time = 0;
  if (!carrier) XdmcpOpenDisplay(oc->fd);
  // An authorization may name an application group, which the client joins.
  XagCallClientStateChange(client);
  return nullptr;
}

void CloseDownConnection(ClientPtr client) {
  // The request loop reads nothing more from a closed client (its record
  // may be freed next) once it sees this.
  isItTimeToYield = true;
  ClientConnection* oc = client->connection;
  if (!oc) return;
  if (oc->output && oc->output->count) oc->Flush(client, oc, nullptr, 0);
  XdmcpCloseDisplay(oc->fd);
  oc->Close(client);
  // A handler that closed its own client may still read its request.
  if (client == requestingClient) KeepTurnInput(oc);
  FreeOsBuffers(oc);
  Xfree(oc);
  client->connection = nullptr;
  if (auditTrailLevel > 1) AuditF("client %d disconnected\n", client->index);
}

void FreeOsBuffers(ClientConnection* oc) {
  FreeInputBuffers(oc);
  FreeOutputBuffer(oc);
}

void ResetOsBuffers() {
  ResetInputBuffers();
  ResetOutputBuffers();
}

void RemoveFdFromAllSets(int fd) {
  WaitForgetFd(fd);
  for (FdSet* set : {&AllSockets, &AllClients, &ClientsWithInput, &IgnoredClientsWithInput, &GrabImperviousClients,
                     &LastSelectMask, &OutputPending, &SavedAllSockets, &SavedAllClients, &SavedClientsWithInput})
    FdSetRemove(*set, fd);
  if (FdSetHas(ClientsWriteBlocked, fd)) {
    FdSetRemove(ClientsWriteBlocked, fd);
    if (!FdSetAny(ClientsWriteBlocked)) AnyClientsWriteBlocked = false;
  }
}

namespace {

// Closes the socket and forgets the descriptor: no set and no translation
// entry refers to it afterwards, and the connection no longer names it.
void ReleaseDescriptor(ClientConnection* oc) {
  // Unwatched while still open: a registration outlives the close when a
  // child holds a copy of the socket.
  if (oc->fd >= 0) WaitForgetFd(oc->fd);
  if (oc->trans_conn) {
    _XSERVTransDisconnect(oc->trans_conn);
    _XSERVTransClose(oc->trans_conn);
    oc->trans_conn = nullptr;
  }
  int fd = oc->fd;
  if (fd < 0) return;
  if (fd <= lastfdesc && ConnectionTranslation) ConnectionTranslation[fd] = 0;
  RemoveFdFromAllSets(fd);
  oc->fd = -1;
}

}  // namespace

void CloseDownFileDescriptor(ClientPtr client) { ReleaseDescriptor(client->connection); }

void ConnectionLost(ClientPtr client) {
  client->closeException = -1;
  isItTimeToYield = true;  // the request loop looks at closeException then
  ClientConnection* oc = client->connection;
  if (!oc || oc->lost) return;
  if (!oc->trans_conn && oc->fd < 0) return;
  if (!oc->trans_conn && oc->proxy) {
    // Behind a proxy: the descriptor is the proxy's and stays; only this
    // client goes.
    if (!client->gone) {
      oc->lost = true;
      AnyConnectionsLost = true;
    }
    return;
  }
  XdmcpCloseDisplay(oc->fd);
  ReleaseDescriptor(oc);
  if (client->gone) return;
  oc->lost = true;
  AnyConnectionsLost = true;
}

void CloseLostConnections() {
  AnyConnectionsLost = false;
  for (int i = 1; i < currentMaxClients; i++) {
    ClientPtr client = clients[i];
    if (client && !client->gone && client->connection && client->connection->lost) CloseDownClient(client);
  }
}

bool CheckConnections() {
  FdSet check;
  FdSetOr(check, AllSockets, LastSelectMask);
  FdSetOr(check, check, ClientsWriteBlocked);
  FdSetOr(check, check, SavedAllSockets);
  bool found = false;
  ForEachFd(check, [&](int fd) {
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, 0) >= 0 && !(pfd.revents & POLLNVAL)) return;
    found = true;
    int slot = ClientSlotOfFd(fd);
    if (slot && clients[slot] && !clients[slot]->gone) {
      CloseDownClient(clients[slot]);
    } else {
      ErrorF("CheckConnections: descriptor %d is not open; dropped from the descriptor sets\n", fd);
      if (slot) ConnectionTranslation[fd] = 0;
    }
    // Whatever owned it, it must not reach select again.
    RemoveFdFromAllSets(fd);
    FdSetRemove(WellKnownConnections, fd);
    FdSetRemove(EnabledDevices, fd);
  });
  return found;
}

void AddEnabledDevice(int fd) {
  if (!FdInRange(fd)) {
    ErrorF("AddEnabledDevice: descriptor %d is beyond the descriptor sets; not watched\n", fd);
    return;
  }
  WaitForgetFd(fd);
  FdSetAdd(EnabledDevices, fd);
  FdSetAdd(AllSockets, fd);
  if (GrabInProgress) FdSetAdd(SavedAllSockets, fd);
}

void RemoveEnabledDevice(int fd) {
  WaitForgetFd(fd);
  FdSetRemove(EnabledDevices, fd);
  FdSetRemove(AllSockets, fd);
  if (GrabInProgress) FdSetRemove(SavedAllSockets, fd);
}

void OnlyListenToOneClient(ClientPtr client) {
  if (GrabInProgress) return;
  int fd = client->connection->fd;
  SavedClientsWithInput = ClientsWithInput;
  FdSetAnd(ClientsWithInput, ClientsWithInput, GrabImperviousClients);
  if (FdSetHas(SavedClientsWithInput, fd)) {
    FdSetRemove(SavedClientsWithInput, fd);
    FdSetAdd(ClientsWithInput, fd);
  }
  FdSetAndNot(SavedClientsWithInput, SavedClientsWithInput, GrabImperviousClients);
  SavedAllSockets = AllSockets;
  SavedAllClients = AllClients;
  FdSetAndNot(AllSockets, AllSockets, AllClients);
  FdSetAnd(AllClients, AllClients, GrabImperviousClients);
  FdSetAdd(AllClients, fd);
  FdSetOr(AllSockets, AllSockets, AllClients);
  GrabInProgress = client->index;
}

void ListenToAllClients() {
  if (!GrabInProgress) return;
  FdSetOr(AllSockets, AllSockets, SavedAllSockets);
  FdSetOr(AllClients, AllClients, SavedAllClients);
  FdSetOr(ClientsWithInput, ClientsWithInput, SavedClientsWithInput);
  GrabInProgress = 0;
}

void MakeClientGrabImpervious(ClientPtr client) {
  FdSetAdd(GrabImperviousClients, client->connection->fd);
  CallServerGrabCallback(client, CLIENT_IMPERVIOUS);
}

void MakeClientGrabPervious(ClientPtr client) {
  int fd = client->connection->fd;
  FdSetRemove(GrabImperviousClients, fd);
  if (GrabInProgress && GrabInProgress != client->index) {
    if (FdSetHas(ClientsWithInput, fd)) {
      FdSetAdd(SavedClientsWithInput, fd);
      FdSetRemove(ClientsWithInput, fd);
    }
    FdSetRemove(AllSockets, fd);
    FdSetRemove(AllClients, fd);
    isItTimeToYield = true;
  }
  CallServerGrabCallback(client, CLIENT_PERVIOUS);
}

void IgnoreClient(ClientPtr client) {
  isItTimeToYield = true;
  if (client->connection->proxy && ProxiedConnections && ProxiedConnections->ignore(client)) return;
  int fd = client->connection->fd;
  if (!GrabInProgress || FdSetHas(AllClients, fd)) {
    if (FdSetHas(ClientsWithInput, fd))
      FdSetAdd(IgnoredClientsWithInput, fd);
    else
      FdSetRemove(IgnoredClientsWithInput, fd);
    FdSetRemove(ClientsWithInput, fd);
    FdSetRemove(AllSockets, fd);
    FdSetRemove(AllClients, fd);
    FdSetRemove(LastSelectMask, fd);
  } else {
    if (FdSetHas(SavedClientsWithInput, fd))
      FdSetAdd(IgnoredClientsWithInput, fd);
    else
      FdSetRemove(IgnoredClientsWithInput, fd);
    FdSetRemove(SavedClientsWithInput, fd);
    FdSetRemove(SavedAllSockets, fd);
    FdSetRemove(SavedAllClients, fd);
  }
}

void AttendClient(ClientPtr client) {
  if (client->connection->proxy && ProxiedConnections && ProxiedConnections->attend(client)) return;
  int fd = client->connection->fd;
  if (!GrabInProgress || GrabInProgress == client->index || FdSetHas(GrabImperviousClients, fd)) {
    FdSetAdd(AllClients, fd);
    FdSetAdd(AllSockets, fd);
    FdSetAdd(LastSelectMask, fd);
    if (FdSetHas(IgnoredClientsWithInput, fd)) FdSetAdd(ClientsWithInput, fd);
  } else {
    FdSetAdd(SavedAllClients, fd);
    FdSetAdd(SavedAllSockets, fd);
    if (FdSetHas(IgnoredClientsWithInput, fd)) FdSetAdd(SavedClientsWithInput, fd);
  }
}

XID AuthorizationIDOfClient(ClientPtr client) { return client->connection ? client->connection->auth_id : 0; }

int ClientConnectionNumber(ClientPtr client) { return client->connection->fd; }
