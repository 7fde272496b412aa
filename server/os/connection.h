// The operating-system side of client connections: listeners, accepting and
// refusing connections, binding them to client slots, closing them, and the
// descriptor-set bookkeeping of ignoring, attending and server grabs.
#pragma once

#include <cstdint>
#include <sys/types.h>

#include "dix/client.h"
#include "dix/dixutils.h"
#include "proto/misc.h"

struct TransportConnection;
struct ClientInputBuffer;
struct ClientOutputBuffer;

using ConnectionFlushProc = int (*)(ClientPtr client, ClientConnection* oc, const void* extra, int extraCount);
using ConnectionCloseProc = void (*)(ClientPtr client);
// Reads up to `size` bytes of the connection's input as read(2) does (-1
// with errno, EAGAIN when none is there now).
using ConnectionReadProc = long (*)(ClientConnection* oc, uint8_t* buffer, int size);

// One per connection, hung off the client's `connection`.
struct ClientConnection {
  int fd;
  ClientInputBuffer* input;    // null until the first read or when lent away
  ClientOutputBuffer* output;  // null when nothing is buffered
  XID auth_id;                 // 0 when host access let the client in
  uint32_t conn_time;          // accept time; 0 once authorized
  TransportConnection* trans_conn;  // null after a write failure
  // Set on a connection that a proxy multiplexes (the proxy's own and those
  // of the clients behind it, which have no transport and share its
  // descriptor): ProxiedConnections then stands in for the socket
  // bookkeeping. Null for an ordinary connection.
  void* proxy;
  ClientInputBuffer* largereq;      // a request being assembled from pieces; null for none
  ConnectionCloseProc Close;
  ConnectionFlushProc Flush;
  ConnectionReadProc Read;  // null: the transport is read
  bool lost;  // the socket failed: the client is closed at the next wait
  // The WaitCount at which a read took less than it offered (the socket held
  // no more): until the next wait, a read would find nothing and is not
  // made. 0 for none.
  uint32_t drainedAt;
};

extern int lastfdesc;  // a connection's descriptor must be below it (<= 256)
extern int MaxClients;  // == lastfdesc; the descriptor count given to select
extern int* ConnectionTranslation;  // descriptor -> client slot, 0 for none
extern int ListenTransCount;
extern TransportConnection** ListenTransConns;
extern int* ListenTransFds;
extern int TimeOutValue;  // set-up time-out (ms)
extern bool PartialNetwork;
extern bool RunFromSmartParent;
extern pid_t ParentProcess;
extern int GrabInProgress;  // slot of the server grabber, 0 for none
extern int auditTrailLevel;

// Call data of ServerGrabCallback.
enum ServerGrabState { SERVER_GRABBED = 0, SERVER_UNGRABBED = 1, CLIENT_PERVIOUS = 2, CLIENT_IMPERVIOUS = 3 };
struct ServerGrabInfoRec {
  ClientPtr client;
  int grabstate;
};
extern CallbackListPtr ServerGrabCallback;

// What a multiplexed connection (one whose `proxy` is set) does in place
// of the descriptor bookkeeping of a socket of its own. Set by the layer
// that multiplexes; the core only calls through it.
struct ProxiedConnectionHooks {
  // IgnoreClient and AttendClient: the client stops or resumes being read.
  void (*ignore)(ClientPtr client);
  void (*attend)(ClientPtr client);
  // ResetCurrentRequest: true when the hook queued the request again itself.
  bool (*resetRequest)(ClientPtr client);
  // The client whose transport the connection arrived through (the client
  // itself for the proxy's own connection).
  ClientPtr (*carrier)(ClientPtr client);
};
extern const ProxiedConnectionHooks* ProxiedConnections;

// Bounds-checked ConnectionTranslation: 0 for descriptors it does not hold.
int ClientSlotOfFd(int fd);

void InitConnectionLimits();
void CreateWellKnownSockets();
void ResetWellKnownSockets();
void CloseWellKnownConnections();
bool EstablishNewConnections(ClientPtr client, void* closure);
ClientPtr AllocNewConnection(TransportConnection* trans_conn, int fd, uint32_t conn_time, ConnectionFlushProc flush,
                             ConnectionCloseProc close, void* proxy);
// Null when the client may connect, else the refusal text.
const char* ClientAuthorized(ClientPtr client, unsigned nameLength, const char* name, unsigned dataLength,
                             const char* data);
void CloseDownConnection(ClientPtr client);
// A closing connection's input and output buffers go back to the free lists;
// ResetOsBuffers empties the free lists.
void FreeOsBuffers(ClientConnection* oc);
void ResetOsBuffers();
void CloseDownFileDescriptor(ClientPtr client);
// The client's socket failed or its output cannot be kept: the socket is
// closed and its descriptor leaves every set now (the number may come back
// with the next accept), and the client is closed by CloseLostConnections,
// which the wait loop calls before it waits again, grab or no grab.
void ConnectionLost(ClientPtr client);
extern bool AnyConnectionsLost;
void CloseLostConnections();
// Drops a descriptor from every descriptor set, the ones a server grab set
// aside included.
void RemoveFdFromAllSets(int fd);
// Closes clients whose descriptors are no longer open and drops any other
// descriptor that is not open from the sets; false when it found none.
bool CheckConnections();
void AddEnabledDevice(int fd);
void RemoveEnabledDevice(int fd);
void OnlyListenToOneClient(ClientPtr client);
void ListenToAllClients();
void MakeClientGrabImpervious(ClientPtr client);
void MakeClientGrabPervious(ClientPtr client);
void IgnoreClient(ClientPtr client);
void AttendClient(ClientPtr client);
XID AuthorizationIDOfClient(ClientPtr client);
int ClientConnectionNumber(ClientPtr client);
