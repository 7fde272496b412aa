// UNIX-domain socket transport of the server.
#include "os/transport.h"

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <fcntl.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "os/os.h"

const char* TransUnixSocketDir = "/tmp/.Hearthway";

namespace {

// Every message of this layer starts with the layer's prefix, written by its
// own call; errno survives the message so callers can still report it.
void TransMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
void TransMessage(const char* format, ...) {
  int saved = errno;
  ErrorF("_XSERVTrans");
  va_list args;
  va_start(args, format);
  VErrorF(format, args);
  va_end(args);
  errno = saved;
}

void FreeConnInfo(TransportConnection* conn) {
  Xfree(conn->port);
  Xfree(conn->addr);
  Xfree(conn->peeraddr);
  Xfree(conn);
}

// Restores the process umask when the listener code leaves.
struct UmaskGuard {
  mode_t saved;
  explicit UmaskGuard(mode_t mask) : saved(umask(mask)) {}
  ~UmaskGuard() { umask(saved); }
  UmaskGuard(const UmaskGuard&) = delete;
  UmaskGuard& operator=(const UmaskGuard&) = delete;
};

socklen_t UnixAddressLength(const sockaddr_un* addr) {
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + std::strlen(addr->sun_path));
}

// ---- Socket table helpers ----------------------------------------------

// The next row after `first` named `name`; -2 when no row has the name at
// all, -1 when the matching rows are exhausted.
int SocketSelectFamily(int first, const char* name) {
  for (int i = first + 1; i < NUMSOCKETFAMILIES; i++)
    if (strcasecmp(name, Sockettrans2devtab[i].transname) == 0) return i;
  return first == -1 ? -2 : -1;
}

TransportConnection* SocketOpen(int row, int type) {
  auto* conn = static_cast<TransportConnection*>(Xcalloc(sizeof(TransportConnection)));
  if (!conn) return nullptr;
  const SocketTransportRow& r = Sockettrans2devtab[row];
  conn->fd = socket(r.family, type, r.protocol);
  if (conn->fd < 0 || conn->fd >= TRANS_MAX_FD) {
    if (conn->fd >= 0) close(conn->fd);
    Xfree(conn);
    return nullptr;
  }
  conn->index = row;
  conn->family = r.family;
  return conn;
}

TransportConnection* SocketOpenServer(ServerTransport* transport, bool connectionOriented) {
  const char* who = connectionOriented ? "SocketOpenCOTSServer" : "SocketOpenCLTSServer";
  TransportConnection* conn = nullptr;
  int row = -1;
  while ((row = SocketSelectFamily(row, transport->TransName)) >= 0) {
    const SocketTransportRow& r = Sockettrans2devtab[row];
    conn = SocketOpen(row, connectionOriented ? r.devcotsname : r.devcltsname);
    if (conn) return conn;
  }
  if (row == -2)
    TransMessage("%s: Unable to determine socket type for %s\n", who, transport->TransName);
  else
    TransMessage("%s: Unable to open socket for %s\n", who, transport->TransName);
  return nullptr;
}

TransportConnection* SocketOpenCOTSServer(ServerTransport* transport, const char*, const char*, const char*) {
  return SocketOpenServer(transport, true);
}

TransportConnection* SocketOpenCLTSServer(ServerTransport* transport, const char*, const char*, const char*) {
  return SocketOpenServer(transport, false);
}

int SocketSetOption(TransportConnection*, int, int) { return -1; }

// Binds and listens; on failure the descriptor is closed (fd = -1) except
// when the address is in use.
int SocketCreateListener(TransportConnection* conn, const sockaddr_un* name, unsigned flags) {
  if (bind(conn->fd, reinterpret_cast<const sockaddr*>(name), UnixAddressLength(name)) < 0) {
    if (errno == EADDRINUSE) {
      if (!(flags & ADDR_IN_USE_ALLOWED)) return TRANS_ADDR_IN_USE;
    } else {
      TransMessage("SocketCreateListener: failed to bind listener\n");
      close(conn->fd);
      conn->fd = -1;
      return TRANS_CREATE_LISTENER_FAILED;
    }
  }
  if (listen(conn->fd, TRANS_LISTEN_BACKLOG) < 0) {
    TransMessage("SocketCreateListener: listen() failed\n");
    close(conn->fd);
    conn->fd = -1;
    return TRANS_CREATE_LISTENER_FAILED;
  }
  conn->flags = TRANS_LISTENING | (conn->flags & TRANS_NOUNLINK);
  return 0;
}

int SocketUNIXCreateListener(TransportConnection* conn, const char* port, unsigned flags) {
  UmaskGuard mask(0);
  if (trans_mkdir(TransUnixSocketDir, 01777) == -1) {
    TransMessage("SocketUNIXCreateListener: mkdir(%s) failed, errno = %d\n", TransUnixSocketDir, errno);
    return TRANS_CREATE_LISTENER_FAILED;
  }

  char path[1024];
  if (!port || !*port)
    std::snprintf(path, sizeof path, "%s/X%ld", TransUnixSocketDir, static_cast<long>(getpid()));
  else if (port[0] == '/')
    std::snprintf(path, sizeof path, "%s", port);
  else
    std::snprintf(path, sizeof path, "%s/X%s", TransUnixSocketDir, port);
  size_t len = std::strlen(path);
  if (len > static_cast<size_t>(TRANS_MAX_UNIX_PATH)) {
    TransMessage("SocketUNIXCreateListener: path too long\n");
    return TRANS_CREATE_LISTENER_FAILED;
  }

  sockaddr_un sockname{};
  sockname.sun_family = AF_UNIX;
  std::memcpy(sockname.sun_path, path, len + 1);

  unlink(path);
  // The socket file is born private: nobody else can connect in the moment
  // between bind and the chmod below.
  umask(077);
  int status = SocketCreateListener(conn, &sockname, flags);
  if (status < 0) {
    TransMessage("SocketUNIXCreateListener: ...SocketCreateListener() failed\n");
    return status;
  }
  chmod(path, 0700);

  conn->addr = static_cast<char*>(Xalloc(sizeof sockname));
  if (!conn->addr) {
    TransMessage("SocketUNIXCreateListener: Can't allocate space for the addr\n");
    return TRANS_CREATE_LISTENER_FAILED;
  }
  std::memcpy(conn->addr, &sockname, sizeof sockname);
  conn->addrlen = sizeof sockname;
  conn->family = AF_UNIX;
  return 0;
}

int SocketUNIXResetListener(TransportConnection* conn) {
  auto* unsock = reinterpret_cast<sockaddr_un*>(conn->addr);
  struct stat st;
  if (lstat(unsock->sun_path, &st) == 0 && S_ISSOCK(st.st_mode)) return TRANS_RESET_NOOP;

  UmaskGuard mask(0);
  if (trans_mkdir(TransUnixSocketDir, 01777) == -1) {
    TransMessage("SocketUNIXResetListener: mkdir(%s) failed, errno = %d\n", TransUnixSocketDir, errno);
    close(conn->fd);
    FreeConnInfo(conn);
    return TRANS_RESET_FAILURE;
  }
  close(conn->fd);
  unlink(unsock->sun_path);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) {
    FreeConnInfo(conn);
    return TRANS_RESET_FAILURE;
  }
  umask(077);
  if (bind(fd, reinterpret_cast<sockaddr*>(unsock), UnixAddressLength(unsock)) < 0 ||
      listen(fd, TRANS_LISTEN_BACKLOG) < 0) {
    close(fd);
    FreeConnInfo(conn);
    return TRANS_RESET_FAILURE;
  }
  chmod(unsock->sun_path, 0700);
  conn->fd = fd;
  return TRANS_RESET_NEW_FD;
}

TransportConnection* SocketUNIXAccept(TransportConnection* conn, int* status) {
  auto* newconn = static_cast<TransportConnection*>(Xcalloc(sizeof(TransportConnection)));
  if (!newconn) {
    TransMessage("SocketUNIXAccept: malloc() failed\n");
    *status = TRANS_ACCEPT_BAD_MALLOC;
    return nullptr;
  }
  sockaddr_un peer{};
  socklen_t peerlen = sizeof peer;
  newconn->fd = accept(conn->fd, reinterpret_cast<sockaddr*>(&peer), &peerlen);
  if (newconn->fd < 0) {
    TransMessage("SocketUNIXAccept: accept() failed\n");
    Xfree(newconn);
    *status = TRANS_ACCEPT_FAILED;
    return nullptr;
  }
  // The peer of a local socket is unnamed: both addresses are the listener's.
  newconn->addr = static_cast<char*>(Xalloc(conn->addrlen));
  newconn->peeraddr = static_cast<char*>(Xalloc(conn->addrlen));
  if (!newconn->addr || !newconn->peeraddr) {
    TransMessage("SocketUNIXAccept: Can't allocate space for the addr\n");
    close(newconn->fd);
    FreeConnInfo(newconn);
    *status = TRANS_ACCEPT_BAD_MALLOC;
    return nullptr;
  }
  std::memcpy(newconn->addr, conn->addr, conn->addrlen);
  std::memcpy(newconn->peeraddr, conn->addr, conn->addrlen);
  newconn->addrlen = newconn->peeraddrlen = conn->addrlen;
  newconn->family = AF_UNIX;
  newconn->index = conn->index;
  *status = 0;
  return newconn;
}

int SocketBytesReadable(TransportConnection* conn, int* pending) { return ioctl(conn->fd, FIONREAD, pending); }
int SocketRead(TransportConnection* conn, char* buf, int size) { return static_cast<int>(read(conn->fd, buf, size)); }
int SocketWrite(TransportConnection* conn, const char* buf, int size) {
  return static_cast<int>(write(conn->fd, buf, size));
}
int SocketReadv(TransportConnection* conn, iovec* iov, int count) {
  return static_cast<int>(readv(conn->fd, iov, count));
}
int SocketWritev(TransportConnection* conn, iovec* iov, int count) {
  return static_cast<int>(writev(conn->fd, iov, count));
}
int SocketDisconnect(TransportConnection* conn) { return shutdown(conn->fd, SHUT_RDWR); }

int SocketUNIXClose(TransportConnection* conn) {
  int ret = conn->fd >= 0 ? close(conn->fd) : 0;
  auto* sock = reinterpret_cast<sockaddr_un*>(conn->addr);
  if (conn->flags && sock && sock->sun_family == AF_UNIX && sock->sun_path[0] && !(conn->flags & TRANS_NOUNLINK))
    unlink(sock->sun_path);
  return ret;
}

int SocketUNIXCloseForCloning(TransportConnection* conn) { return conn->fd >= 0 ? close(conn->fd) : 0; }

const char* unixNoListen[] = {"local", nullptr};

// Both transports use the same socket procedures.
constexpr ServerTransport SocketTransport(const char* name, uint32_t flags, const char** nolisten) {
  return ServerTransport{
      .TransName = name,
      .flags = flags,
      .nolisten = nolisten,
      .OpenCOTSServer = SocketOpenCOTSServer,
      .OpenCLTSServer = SocketOpenCLTSServer,
      .SetOption = SocketSetOption,
      .CreateListener = SocketUNIXCreateListener,
      .ResetListener = SocketUNIXResetListener,
      .Accept = SocketUNIXAccept,
      .BytesReadable = SocketBytesReadable,
      .Read = SocketRead,
      .Write = SocketWrite,
      .Readv = SocketReadv,
      .Writev = SocketWritev,
      .Disconnect = SocketDisconnect,
      .Close = SocketUNIXClose,
      .CloseForCloning = SocketUNIXCloseForCloning,
  };
}

ServerTransport SocketLocalFuncs = SocketTransport("local", 0, nullptr);
ServerTransport SocketUNIXFuncs = SocketTransport("unix", TRANS_ALIAS, unixNoListen);

// Splits "protocol/host:port"; false when there is no ":".
bool ParseAddress(const char* address, char** protocol, char** host, char** port) {
  const char* slash = std::strchr(address, '/');
  const char* rest = slash ? slash + 1 : address;
  const char* colon = std::strrchr(rest, ':');
  if (!colon) return false;

  const char* proto;
  std::string_view protoText;
  if (slash && slash != address) {
    protoText = std::string_view(address, slash - address);
    proto = nullptr;
  } else {
    proto = rest[0] == ':' ? "local" : "tcp";
  }
  size_t hostLen = colon - rest;
  if (hostLen > 0 && rest[hostLen - 1] == ':') {  // "host::port" is DECnet
    proto = "dnet";
    hostLen--;
  }

  char hostname[256];
  const char* hostText = rest;
  if (hostLen == 0) {
    hostLen = _XSERVTransGetHostname(hostname, sizeof hostname);
    hostText = hostname;
  }

  *protocol = proto ? Xstrdup(proto) : static_cast<char*>(Xalloc(static_cast<long>(protoText.size()) + 1));
  if (*protocol && !proto) {
    std::memcpy(*protocol, protoText.data(), protoText.size());
    (*protocol)[protoText.size()] = '\0';
  }
  *host = static_cast<char*>(Xalloc(static_cast<long>(hostLen) + 1));
  if (*host) {
    std::memcpy(*host, hostText, hostLen);
    (*host)[hostLen] = '\0';
  }
  *port = Xstrdup(colon + 1);
  if (!*protocol || !*host || !*port) {
    Xfree(*protocol);
    Xfree(*host);
    Xfree(*port);
    return false;
  }
  return true;
}

ServerTransport* SelectTransport(const char* protocol) {
  char name[20];
  std::snprintf(name, sizeof name, "%s", protocol);  // the first 19 characters
  for (char* p = name; *p; p++)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  for (int i = 0; i < NUMTRANS; i++)
    if (std::strcmp(name, Xtransports[i].transport->TransName) == 0) return Xtransports[i].transport;
  return nullptr;
}

TransportConnection* TransOpen(int type, const char* address) {
  char *protocol = nullptr, *host = nullptr, *port = nullptr;
  if (!ParseAddress(address, &protocol, &host, &port)) {
    TransMessage("Open: Unable to Parse address %s\n", address);
    return nullptr;
  }
  ServerTransport* transport = SelectTransport(protocol);
  if (!transport) {
    TransMessage("Open: Unable to find transport for %s\n", protocol);
    Xfree(protocol);
    Xfree(host);
    Xfree(port);
    return nullptr;
  }
  TransportConnection* conn = nullptr;
  switch (type) {
    case TRANS_OPEN_COTS_SERVER:
      conn = transport->OpenCOTSServer(transport, protocol, host, port);
      break;
    case TRANS_OPEN_CLTS_SERVER:
      conn = transport->OpenCLTSServer(transport, protocol, host, port);
      break;
    case TRANS_OPEN_COTS_CLIENT:
    case TRANS_OPEN_CLTS_CLIENT:
      break;  // the server never opens client endpoints
    default:
      TransMessage("Open: Unknown Open type %d\n", type);
  }
  if (!conn) {
    if (!(transport->flags & TRANS_DISABLED))
      TransMessage("Open: transport open failed for %s/%s:%s\n", protocol, host, port);
    Xfree(protocol);
    Xfree(host);
    Xfree(port);
    return nullptr;
  }
  conn->transport = transport;
  conn->port = port;  // kept
  Xfree(protocol);
  Xfree(host);
  return conn;
}

}  // namespace

TransportTableEntry Xtransports[] = {
    {&SocketLocalFuncs, 5},
    {&SocketUNIXFuncs, 4},
};
const int NUMTRANS = sizeof Xtransports / sizeof Xtransports[0];

const SocketTransportRow Sockettrans2devtab[] = {
    {"unix", AF_UNIX, SOCK_STREAM, SOCK_DGRAM, 0},
    {"local", AF_UNIX, SOCK_STREAM, SOCK_DGRAM, 0},
};
const int NUMSOCKETFAMILIES = sizeof Sockettrans2devtab / sizeof Sockettrans2devtab[0];

int trans_mkdir(const char* path, int mode) {
  struct stat buf;
  if (lstat(path, &buf) != 0) {
    if (errno != ENOENT) {
      TransMessage("mkdir: ERROR: (l)stat failed for %s (%d)\n", path, errno);
      return -1;
    }
    if (geteuid() != 0 && !(mode & 01000)) TransMessage("mkdir: Cannot create %s with root ownership\n", path);
    if (mkdir(path, mode) != 0) {
      TransMessage("mkdir: ERROR: Cannot create %s\n", path);
      return -1;
    }
    if (chmod(path, mode) != 0) TransMessage("mkdir: ERROR: Mode of %s should be set to %04o\n", path, mode);
    return 0;
  }

  // A directory that someone else controls could hold a socket of theirs
  // under our name: use only a real directory owned by root or by us, and
  // one where others cannot replace our entries.
  if (!S_ISDIR(buf.st_mode)) {
    TransMessage("mkdir: ERROR: %s is not a directory\n", path);
    return -1;
  }
  if (buf.st_uid != 0 && buf.st_uid != geteuid()) {
    TransMessage("mkdir: ERROR: %s is owned by user %u, not by root or by this server's user; refusing to use it\n",
                 path, static_cast<unsigned>(buf.st_uid));
    return -1;
  }
  if ((buf.st_mode & S_IWOTH) && !(buf.st_mode & S_ISVTX)) {
    TransMessage("mkdir: ERROR: %s is writable by others but not sticky; refusing to use it\n", path);
    return -1;
  }

  bool updateMode = false;
  bool warnSubsequent = false;
  unsigned have = buf.st_mode & 07777;
  unsigned want = static_cast<unsigned>(mode);
  if (~have & 0022 & want) {
    updateMode = true;
    warnSubsequent = true;
  } else if (have & 0077 & ~want) {
    updateMode = true;
  }
  if ((want & 01000) && !(have & 01000)) updateMode = true;
  if (!updateMode) return 0;

  bool updated = false;
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd >= 0) {
    struct stat fbuf;
    if (fstat(fd, &fbuf) == -1) {
      TransMessage("mkdir: ERROR: fstat failed for %s (%d)\n", path, errno);
      close(fd);
      return -1;
    }
    if (!S_ISDIR(fbuf.st_mode) || fbuf.st_dev != buf.st_dev || fbuf.st_ino != buf.st_ino) {
      TransMessage("mkdir: ERROR: inode for %s changed\n", path);
      close(fd);
      return -1;
    }
    updated = fchmod(fd, mode) == 0;
    close(fd);
  }
  if (!updated) {
    TransMessage("mkdir: Mode of %s should be set to %04o\n", path, mode);
    if (warnSubsequent) TransMessage("mkdir: this may cause subsequent errors\n");
  }
  return 0;
}

TransportConnection* _XSERVTransOpenCOTSServer(const char* address) {
  return TransOpen(TRANS_OPEN_COTS_SERVER, address);
}

int _XSERVTransCreateListener(TransportConnection* conn, const char* port, unsigned flags) {
  return conn->transport->CreateListener(conn, port, flags);
}

int _XSERVTransMakeAllCOTSServerListeners(const char* port, int* partial, int* count,
                                         TransportConnection*** connections) {
  TransportConnection* made[sizeof Xtransports / sizeof Xtransports[0]];
  int eligible = 0;
  bool localCounted = false;
  *count = 0;
  *partial = 0;
  *connections = nullptr;

  for (int i = 0; i < NUMTRANS; i++) {
    ServerTransport* transport = Xtransports[i].transport;
    if (transport->flags & (TRANS_ALIAS | TRANS_NOLISTEN)) continue;
    if (!(transport->flags & TRANS_LOCAL) || !localCounted) eligible++;
    if (transport->flags & TRANS_LOCAL) localCounted = true;

    char address[256];
    std::snprintf(address, sizeof address, "%s/:%s", transport->TransName, port ? port : "");
    TransportConnection* conn = _XSERVTransOpenCOTSServer(address);
    if (!conn) {
      if (!(transport->flags & TRANS_DISABLED))
        TransMessage("MakeAllCOTSServerListeners: failed to open listener for %s\n", transport->TransName);
      continue;
    }
    int status = _XSERVTransCreateListener(conn, port, 0);
    if (status == TRANS_ADDR_IN_USE) {
      TransMessage("MakeAllCOTSServerListeners: server already running\n");
      for (int j = 0; j < *count; j++) _XSERVTransClose(made[j]);
      _XSERVTransClose(conn);
      *count = 0;
      *connections = nullptr;
      *partial = 0;
      return -1;
    }
    if (status < 0) {
      TransMessage("MakeAllCOTSServerListeners: failed to create listener for %s\n", transport->TransName);
      _XSERVTransClose(conn);
      continue;
    }
    made[(*count)++] = conn;
  }

  *partial = *count < eligible;
  if (*count > 0) {
    *connections = static_cast<TransportConnection**>(Xalloc(*count * static_cast<long>(sizeof(TransportConnection*))));
    if (!*connections) {
      for (int j = 0; j < *count; j++) _XSERVTransClose(made[j]);
      *count = 0;
      return -1;
    }
    std::memcpy(*connections, made, *count * sizeof(TransportConnection*));
  }
  return 0;
}

int _XSERVTransResetListener(TransportConnection* conn) {
  if (!conn->transport->ResetListener) return TRANS_RESET_NOOP;
  return conn->transport->ResetListener(conn);
}

TransportConnection* _XSERVTransAccept(TransportConnection* conn, int* status) {
  TransportConnection* newconn = conn->transport->Accept(conn, status);
  if (newconn) newconn->transport = conn->transport;
  return newconn;
}

int _XSERVTransRead(TransportConnection* conn, char* buf, int size) { return conn->transport->Read(conn, buf, size); }
int _XSERVTransWrite(TransportConnection* conn, const char* buf, int size) {
  return conn->transport->Write(conn, buf, size);
}
int _XSERVTransReadv(TransportConnection* conn, iovec* iov, int count) {
  return conn->transport->Readv(conn, iov, count);
}
int _XSERVTransWritev(TransportConnection* conn, iovec* iov, int count) {
  return conn->transport->Writev(conn, iov, count);
}
int _XSERVTransBytesReadable(TransportConnection* conn, int* pending) {
  return conn->transport->BytesReadable(conn, pending);
}
int _XSERVTransDisconnect(TransportConnection* conn) { return conn->transport->Disconnect(conn); }

int _XSERVTransClose(TransportConnection* conn) {
  int ret = conn->transport->Close(conn);
  FreeConnInfo(conn);
  return ret;
}

int _XSERVTransCloseForCloning(TransportConnection* conn) {
  int ret = conn->transport->CloseForCloning(conn);
  FreeConnInfo(conn);
  return ret;
}

int _XSERVTransSetOption(TransportConnection* conn, int option, int value) {
  switch (option) {
    case TRANS_NONBLOCKING:
      if (value == 1) {
        int flags = fcntl(conn->fd, F_GETFL, 0);
        if (flags == -1) return -1;
        return fcntl(conn->fd, F_SETFL, flags | O_NONBLOCK);
      }
      return 0;
    case TRANS_CLOSEONEXEC:
      return fcntl(conn->fd, F_SETFD, FD_CLOEXEC);
    default:
      return 0;
  }
}

bool _XSERVTransIsLocal(TransportConnection* conn) { return conn->family == AF_UNIX; }

int _XSERVTransGetConnectionNumber(TransportConnection* conn) { return conn->fd; }

namespace {
int CopyAddress(const char* what, int family, const char* from, int len, int* familyp, int* addrlenp,
                char** addrp) {
  *familyp = family;
  *addrlenp = len;
  *addrp = nullptr;
  if (len <= 0) return 0;
  *addrp = static_cast<char*>(Xalloc(len));
  if (!*addrp) {
    TransMessage("%s: malloc failed\n", what);
    return -1;
  }
  std::memcpy(*addrp, from, len);
  return 0;
}
}  // namespace

int _XSERVTransGetPeerAddr(TransportConnection* conn, int* family, int* addrlen, char** addr) {
  return CopyAddress("GetPeerAddr", conn->family, conn->peeraddr, conn->peeraddrlen, family, addrlen, addr);
}

int _XSERVTransGetMyAddr(TransportConnection* conn, int* family, int* addrlen, char** addr) {
  return CopyAddress("GetMyAddr", conn->family, conn->addr, conn->addrlen, family, addrlen, addr);
}

int _XSERVTransNoListen(const char* name) {
  ServerTransport* transport = nullptr;
  for (int i = 0; i < NUMTRANS; i++)
    if (strcasecmp(name, Xtransports[i].transport->TransName) == 0) transport = Xtransports[i].transport;
  if (!transport) {
    TransMessage("TransNoListen: unable to find transport: %s\n", name);
    return -1;
  }
  int result = 0;
  if ((transport->flags & TRANS_ALIAS) && transport->nolisten)
    for (const char** other = transport->nolisten; *other; other++)
      if (_XSERVTransNoListen(*other) != 0) result = -1;
  transport->flags |= TRANS_NOLISTEN;
  return result;
}

int _XSERVTransGetHostname(char* buf, int maxlen) {
  if (maxlen <= 0) return 0;
  if (gethostname(buf, maxlen) != 0) buf[0] = '\0';
  buf[maxlen - 1] = '\0';
  return static_cast<int>(std::strlen(buf));
}

int _XSERVTransConvertAddress(int* family, int* addrlen, char** addr) {
  if (*family != AF_UNIX) {
    TransMessage("ConvertAddress: Unknown family type %d\n", *family);
    return -1;
  }
  *family = FamilyLocal;
  char hostname[256];
  int len = _XSERVTransGetHostname(hostname, sizeof hostname);
  if (len <= 0) {
    *addrlen = 0;
    return 0;
  }
  if (*addr && *addrlen < len + 1) {
    Xfree(*addr);
    *addr = nullptr;
  }
  if (!*addr) *addr = static_cast<char*>(Xalloc(len + 1));
  if (!*addr) {
    *addrlen = 0;
    return 0;
  }
  std::memcpy(*addr, hostname, len + 1);
  *addrlen = len;
  return 0;
}

int _XSERVTransGetPeerCred(TransportConnection* conn, uid_t* uid, gid_t* gid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (!conn || conn->family != AF_UNIX || getsockopt(conn->fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
      len != sizeof cred)
    return -1;
  *uid = cred.uid;
  *gid = cred.gid;
  return 0;
}
