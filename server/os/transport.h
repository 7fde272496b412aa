// The listening transport: a small table-driven layer over UNIX-domain
// stream sockets. The server listens only on the local socket
// "/tmp/.Hearthway/X<display>"; the two transports "local" and "unix" share
// the same socket procedures ("unix" is an alias of "local").
#pragma once

#include <cstdint>
#include <sys/types.h>
#include <sys/uio.h>

struct ServerTransport;

// One socket: a listener or an accepted connection. Zero-filled when made.
struct TransportConnection {
  ServerTransport* transport;
  int index;       // row of Sockettrans2devtab it was opened from
  uint32_t flags;  // TRANS_LISTENING, TRANS_NOUNLINK
  int fd;
  char* port;  // owned
  int family;
  char* addr;  // owned socket address
  int addrlen;
  char* peeraddr;  // owned
  int peeraddrlen;
};

// ServerTransport flags.
enum : uint32_t {
  TRANS_ALIAS = 1u << 0,     // another name for a transport in its no-listen list
  TRANS_LOCAL = 1u << 1,     // local class: all such count as one listener set
  TRANS_DISABLED = 1u << 2,  // open failures are not reported
  TRANS_NOLISTEN = 1u << 3,  // switched off by _XSERVTransNoListen
};

// TransportConnection flags.
enum : uint32_t {
  TRANS_LISTENING = 1u << 0,
  TRANS_NOUNLINK = 1u << 4,  // do not remove the socket file on close
};

// CreateListener flags: bit 0 lets a bind that finds the address in use go on.
enum : unsigned { ADDR_IN_USE_ALLOWED = 1 };

// CreateListener results.
enum { TRANS_CREATE_LISTENER_FAILED = -1, TRANS_ADDR_IN_USE = -2 };
// ResetListener results.
enum { TRANS_RESET_NOOP = 1, TRANS_RESET_NEW_FD = 2, TRANS_RESET_FAILURE = 3 };
// Accept statuses.
enum { TRANS_ACCEPT_BAD_MALLOC = -1, TRANS_ACCEPT_FAILED = -2 };
// Options of _XSERVTransSetOption.
enum { TRANS_NONBLOCKING = 1, TRANS_CLOSEONEXEC = 2 };
// Open types of _XSERVTransOpen.
enum { TRANS_OPEN_COTS_CLIENT = 1, TRANS_OPEN_COTS_SERVER = 2, TRANS_OPEN_CLTS_CLIENT = 3,
       TRANS_OPEN_CLTS_SERVER = 4 };

// The address family that _XSERVTransConvertAddress gives a UNIX address.
inline constexpr int FamilyLocal = 256;

// The complete socket path may hold at most this many characters.
inline constexpr int TRANS_MAX_UNIX_PATH = 103;
inline constexpr int TRANS_LISTEN_BACKLOG = 128;
// A socket whose descriptor is this or more counts as a failed open.
inline constexpr int TRANS_MAX_FD = 10240;

struct ServerTransport {
  const char* TransName;
  uint32_t flags;
  const char** nolisten;  // null-terminated, or null
  TransportConnection* (*OpenCOTSServer)(ServerTransport* transport, const char* protocol, const char* host,
                                         const char* port);
  TransportConnection* (*OpenCLTSServer)(ServerTransport* transport, const char* protocol, const char* host,
                                         const char* port);
  int (*SetOption)(TransportConnection* conn, int option, int value);
  int (*CreateListener)(TransportConnection* conn, const char* port, unsigned flags);
  int (*ResetListener)(TransportConnection* conn);
  TransportConnection* (*Accept)(TransportConnection* conn, int* status);
  int (*BytesReadable)(TransportConnection* conn, int* pending);
  int (*Read)(TransportConnection* conn, char* buf, int size);
  int (*Write)(TransportConnection* conn, const char* buf, int size);
  int (*Readv)(TransportConnection* conn, struct iovec* iov, int count);
  int (*Writev)(TransportConnection* conn, struct iovec* iov, int count);
  int (*Disconnect)(TransportConnection* conn);
  int (*Close)(TransportConnection* conn);
  int (*CloseForCloning)(TransportConnection* conn);
};

// The transport list, "local" first.
struct TransportTableEntry {
  ServerTransport* transport;
  int transport_id;
};
extern TransportTableEntry Xtransports[];
extern const int NUMTRANS;

// Rows of the socket table.
struct SocketTransportRow {
  const char* transname;
  int family;
  int devcotsname;  // socket type for connection-oriented use
  int devcltsname;  // socket type for connectionless use
  int protocol;
};
extern const SocketTransportRow Sockettrans2devtab[];
extern const int NUMSOCKETFAMILIES;

// Directory of the listening sockets: "/tmp/.Hearthway". Only tests point it
// elsewhere (to check the refusal of an unsafe directory on a private one).
extern const char* TransUnixSocketDir;

int _XSERVTransMakeAllCOTSServerListeners(const char* port, int* partial, int* count,
                                         TransportConnection*** connections);
TransportConnection* _XSERVTransOpenCOTSServer(const char* address);
int _XSERVTransCreateListener(TransportConnection* conn, const char* port, unsigned flags);
int _XSERVTransResetListener(TransportConnection* conn);
TransportConnection* _XSERVTransAccept(TransportConnection* conn, int* status);
int _XSERVTransRead(TransportConnection* conn, char* buf, int size);
int _XSERVTransWrite(TransportConnection* conn, const char* buf, int size);
int _XSERVTransReadv(TransportConnection* conn, struct iovec* iov, int count);
int _XSERVTransWritev(TransportConnection* conn, struct iovec* iov, int count);
int _XSERVTransBytesReadable(TransportConnection* conn, int* pending);
int _XSERVTransDisconnect(TransportConnection* conn);
int _XSERVTransClose(TransportConnection* conn);
int _XSERVTransCloseForCloning(TransportConnection* conn);
int _XSERVTransSetOption(TransportConnection* conn, int option, int value);
bool _XSERVTransIsLocal(TransportConnection* conn);
int _XSERVTransGetConnectionNumber(TransportConnection* conn);
int _XSERVTransGetPeerAddr(TransportConnection* conn, int* family, int* addrlen, char** addr);
int _XSERVTransGetMyAddr(TransportConnection* conn, int* family, int* addrlen, char** addr);
int _XSERVTransNoListen(const char* name);
int _XSERVTransGetHostname(char* buf, int maxlen);
int _XSERVTransConvertAddress(int* family, int* addrlen, char** addr);
// The peer's user and group IDs of a local connection (SO_PEERCRED);
// 0, or -1 when they cannot be had.
int _XSERVTransGetPeerCred(TransportConnection* conn, uid_t* uid, gid_t* gid);

// Makes (or checks) the socket directory; 0 when it may be used.
int trans_mkdir(const char* path, int mode);
