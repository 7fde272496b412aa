// The display side of XDMCP: the options, the state machine driven from
// the server's block and wakeup handlers, and the packets. libXdmcp reads
// and writes the packet fields; this file decides what to send and when,
// and what to make of what comes back.
#include "os/xdmcp.h"

#include <X11/Xdmcp.h>
#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include "os/access.h"
#include "os/auth.h"
#include "os/cmdline.h"
#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "os/os.h"
#include "os/waitfor.h"

namespace {

// ---- Settings from the command line ------------------------------------------

XdmcpDisplayState initialState = XdmcpOff;
uint16_t xdmcpPort = XDM_UDP_PORT;
sockaddr_in managerAddress;  // "-query" / "-indirect" host at the port then current
bool haveFromAddress = false;
sockaddr_in fromAddress;  // "-from" host, port 0
const char* fromName = nullptr;
bool oneSession = false;  // "-once"
const char* defaultDisplayClass = "MIT-unspecified";
const char* authenticationCookie = nullptr;  // "-cookie"

// ---- Registrations ----------------------------------------------------------

constexpr int kMaxBroadcastAddresses = 10;
sockaddr_in broadcastAddresses[kMaxBroadcastAddresses];
int numBroadcastAddresses = 0;

ARRAY16 connectionTypes;
ARRAYofARRAY8 connectionAddresses;
// Server generations as XDMCP sees them (one XdmcpInit or XdmcpReset
// each), and the one the connection lists were made in.
uint32_t xdmcpGeneration = 0;
uint32_t connectionsGeneration = 0;

struct AuthenticationProcs {
  ValidatorFunc validator;
  GeneratorFunc generator;
  AddAuthorFunc addAuth;
};
ARRAYofARRAY8 authenticationNames;
ARRAYofARRAY8 authenticationData;
AuthenticationProcs* authenticationProcs = nullptr;  // parallel to the names
// Index of the authentication in use; -1 for none (the empty name).
int chosenAuthentication = -1;

ARRAYofARRAY8 authorizationNames;
ARRAY8 manufacturerDisplayID;
ARRAY8 displayClass;

// ---- The session ------------------------------------------------------------

XdmcpDisplayState state = XdmcpOff;
uint32_t timeOutTime = 0;  // GetTimeInMillis() of the next time-out; 0 = none
int timeOutRtx = 0;        // time-outs since the last datagram or restart
uint32_t keepaliveDormancy = XDM_DEF_DORMANCY;  // seconds
int xdmcpSocket = -1;
int sessionSocket = -1;
uint32_t sessionID = 0;
uint16_t displayNumber = 0;
sockaddr_in requestAddress;  // where Request, Manage and KeepAlive go
bool haveRequestAddress = false;

// One datagram at a time, in and out. At the library's maximum size, so
// that neither reading nor writing ever reallocates it.
BYTE bufferData[XDM_MAX_MSGLEN];
XdmcpBuffer buffer = {bufferData, XDM_MAX_MSGLEN, 0, 0};

// An ARRAY8 read from a packet, disposed of when it goes out of scope.
struct ReadArray8 {
  ARRAY8 a{0, nullptr};
  ReadArray8() = default;
  ReadArray8(const ReadArray8&) = delete;
  ReadArray8& operator=(const ReadArray8&) = delete;
  ~ReadArray8() { XdmcpDisposeARRAY8(&a); }
  bool read() { return XdmcpReadARRAY8(&buffer, &a); }
  int length() const { return a.length; }
};

// ---- Helpers ------------------------------------------------------------------

void SetTimeOut(uint32_t delayMs) {
  timeOutTime = GetTimeInMillis() + delayMs;
  if (timeOutTime == 0) timeOutTime = 1;  // 0 means "none"
}

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

bool CopyArray8(ARRAY8* dst, const void* data, int length) {
  if (!XdmcpAllocARRAY8(dst, length)) return false;
  if (length > 0) std::memcpy(dst->data, data, static_cast<size_t>(length));
  return true;
}

// Appends a copy of the bytes to an array of arrays; nothing changes on
// failure.
bool AppendArray8(ARRAYofARRAY8* list, const void* data, int length) {
  ARRAY8 copy{0, nullptr};
  if (!CopyArray8(&copy, data, length)) return false;
  if (!XdmcpReallocARRAYofARRAY8(list, list->length + 1)) {
    XdmcpDisposeARRAY8(&copy);
    return false;
  }
  list->data[list->length - 1] = copy;
  return true;
}

// Drops the last entry of an array of arrays (undoing an append).
void DropLastArray8(ARRAYofARRAY8* list) {
  XdmcpDisposeARRAY8(&list->data[list->length - 1]);
  list->length--;
}

void ResolveHost(const char* option, const char* name, sockaddr_in* out, uint16_t port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found)
    FatalError("Xserver: %s unknown host: %s\n", option, name);
  const addrinfo* ipv4 = found;
  while (ipv4 && !(ipv4->ai_family == AF_INET && ipv4->ai_addrlen >= sizeof(sockaddr_in))) ipv4 = ipv4->ai_next;
  if (!ipv4) {
    freeaddrinfo(found);
    FatalError("Xserver: %s host on strange network %s\n", option, name);
  }
  sockaddr_in address;
  std::memcpy(&address, ipv4->ai_addr, sizeof address);
  freeaddrinfo(found);
  *out = sockaddr_in{};
  out->sin_family = AF_INET;
  out->sin_addr = address.sin_addr;
  out->sin_port = htons(port);
}

// ---- Sending ------------------------------------------------------------------

// Starts a packet of the given body length; false (nothing written) when it
// would not fit one datagram.
bool StartPacket(int opcode, long length) {
  if (length < 0 || length > XDM_MAX_MSGLEN - 6) return false;
  XdmcpHeader header;
  header.version = XDM_PROTOCOL_VERSION;
  header.opcode = static_cast<CARD16>(opcode);
  header.length = static_cast<CARD16>(length);
  return XdmcpWriteHeader(&buffer, &header);
}

bool SendTo(const sockaddr_in& to) {
  return XdmcpFlush(xdmcpSocket, &buffer, reinterpret_cast<XdmcpNetaddr>(const_cast<sockaddr_in*>(&to)),
                    sizeof to);
}

void SendQueryMsg() {
  long length = 1;
  for (int i = 0; i < authenticationNames.length; i++) length += 2 + authenticationNames.data[i].length;
  int opcode = state == XdmcpSendBroadcast ? BROADCAST_QUERY : state == XdmcpSendQuery ? QUERY : INDIRECT_QUERY;
  if (!StartPacket(opcode, length) || !XdmcpWriteARRAYofARRAY8(&buffer, &authenticationNames)) return;
  if (state == XdmcpSendBroadcast) {
    state = XdmcpCollectBroadcast;
    for (int i = 0; i < numBroadcastAddresses; i++) SendTo(broadcastAddresses[i]);
  } else {
    state = state == XdmcpSendQuery ? XdmcpCollectQuery : XdmcpCollectIndirect;
    SendTo(managerAddress);
  }
}

void SendRequestMsg() {
  // The manager's family first: Internet (0) when it was named by
  // "-query" or "-indirect", else local (0xFFFF); the others follow in
  // their order.
  const CARD16 preferred = managerAddress.sin_family == AF_INET ? 0 : 0xFFFF;

  ARRAY8 authData{0, nullptr};
  const bool haveAuth = chosenAuthentication >= 0;
  if (haveAuth && authenticationProcs[chosenAuthentication].generator)
    authenticationProcs[chosenAuthentication].generator(&authenticationData.data[chosenAuthentication], &authData,
                                                         XdmcpPacketRequest);
  static ARRAY8 noName{0, nullptr};
  ARRAY8* authName = haveAuth ? &authenticationNames.data[chosenAuthentication] : &noName;

  long length = 2;                                 // display number
  length += 1 + 2L * connectionTypes.length;       // connection types
  length += 1;                                     // connection addresses
  for (int i = 0; i < connectionAddresses.length; i++) length += 2 + connectionAddresses.data[i].length;
  length += 2 + authName->length + 2 + authData.length;
  length += 1;
  for (int i = 0; i < authorizationNames.length; i++) length += 2 + authorizationNames.data[i].length;
  length += 2 + manufacturerDisplayID.length;

  bool written = StartPacket(REQUEST, length) && XdmcpWriteCARD16(&buffer, displayNumber) &&
                 XdmcpWriteCARD8(&buffer, connectionTypes.length);
  for (int i = 0; written && i < connectionTypes.length; i++)
    if (connectionTypes.data[i] == preferred) written = XdmcpWriteCARD16(&buffer, connectionTypes.data[i]);
  for (int i = 0; written && i < connectionTypes.length; i++)
    if (connectionTypes.data[i] != preferred) written = XdmcpWriteCARD16(&buffer, connectionTypes.data[i]);
  written = written && XdmcpWriteCARD8(&buffer, connectionAddresses.length);
  // The addresses in the same order as their types; an address without a
  // type counts as not preferred.
  auto preferredAt = [&](int i) { return i < connectionTypes.length && connectionTypes.data[i] == preferred; };
  for (int i = 0; written && i < connectionAddresses.length; i++)
    if (preferredAt(i)) written = XdmcpWriteARRAY8(&buffer, &connectionAddresses.data[i]);
  for (int i = 0; written && i < connectionAddresses.length; i++)
    if (!preferredAt(i)) written = XdmcpWriteARRAY8(&buffer, &connectionAddresses.data[i]);
  written = written && XdmcpWriteARRAY8(&buffer, authName) && XdmcpWriteARRAY8(&buffer, &authData) &&
            XdmcpWriteARRAYofARRAY8(&buffer, &authorizationNames) &&
            XdmcpWriteARRAY8(&buffer, &manufacturerDisplayID);
  XdmcpDisposeARRAY8(&authData);
  if (written && SendTo(requestAddress)) state = XdmcpAwaitRequestResponse;
}

void SendManageMsg() {
  if (!StartPacket(MANAGE, 8L + displayClass.length) || !XdmcpWriteCARD32(&buffer, sessionID) ||
      !XdmcpWriteCARD16(&buffer, displayNumber) || !XdmcpWriteARRAY8(&buffer, &displayClass))
    return;
  state = XdmcpAwaitManageResponse;
  SendTo(requestAddress);
}

void SendKeepAliveMsg() {
  if (!StartPacket(KEEPALIVE, 6) || !XdmcpWriteCARD16(&buffer, displayNumber) ||
      !XdmcpWriteCARD32(&buffer, sessionID))
    return;
  state = XdmcpAwaitAliveResponse;
  SendTo(requestAddress);
}

// Sends what the state asks for, then restarts the time-out: 2, 4, 8, 16
// and then 32 seconds for retransmission counts 0, 1, 2, 3, 4 and above.
void SendPacket() {
  switch (state) {
    case XdmcpSendQuery:
    case XdmcpSendBroadcast:
    case XdmcpSendIndirect:
      SendQueryMsg();
      break;
    case XdmcpStartConnection:
      SendRequestMsg();
      break;
    case XdmcpSendManage:
      SendManageMsg();
      break;
    case XdmcpSendKeepAlive:
      SendKeepAliveMsg();
      break;
    default:
      break;
  }
  uint32_t seconds = timeOutRtx >= 4 ? XDM_MAX_RTX : static_cast<uint32_t>(XDM_MIN_RTX) << timeOutRtx;
  SetTimeOut(seconds * 1000);
}

// ---- The session's end ------------------------------------------------------------

void DeadSession(const char* reason) {
  ErrorF("XDM: %s, declaring session dead\n", reason);
  state = initialState;
  isItTimeToYield = true;
  dispatchException |= DE_RESET;
  timeOutTime = 0;
  timeOutRtx = 0;
  SendPacket();
}

// The manager turned the display away. Reported, never fatal: the display
// goes back to its initial state and asks again at the pending time-out.
void Rebuffed(const char* what, const ARRAY8& text) {
  ErrorF("XDMCP warning: %s %*.*s\n", what, text.length, text.length, reinterpret_cast<const char*>(text.data));
  state = initialState;
}

bool CheckAuthentication(ARRAY8* name, ARRAY8* data, int packetType) {
  static ARRAY8 noName{0, nullptr};
  ARRAY8* chosen = chosenAuthentication >= 0 ? &authenticationNames.data[chosenAuthentication] : &noName;
  if (!XdmcpARRAY8Equal(chosen, name)) return false;
  if (chosen->length == 0) return true;
  ValidatorFunc validator = authenticationProcs[chosenAuthentication].validator;
  return validator && validator(&authenticationData.data[chosenAuthentication], data, packetType);
}

void ChooseAuthentication(const ARRAY8& name) {
  for (int i = 0; i < authenticationNames.length; i++) {
    if (XdmcpARRAY8Equal(&authenticationNames.data[i], const_cast<ARRAY8*>(&name))) {
      chosenAuthentication = i;
      return;
    }
  }
}

// ---- Receiving ----------------------------------------------------------------

bool IsCollecting() {
  return state == XdmcpCollectQuery || state == XdmcpCollectBroadcast || state == XdmcpCollectIndirect;
}

// Whether a datagram from this sender is looked at: while collecting, only
// from where the query went; afterwards only from the manager that
// answered. Everything else is dropped unread.
bool AcceptableSender(const sockaddr_in& from, int fromLength) {
  if (fromLength < static_cast<int>(sizeof(sockaddr_in)) || from.sin_family != AF_INET) return false;
  switch (state) {
    case XdmcpCollectQuery:
    case XdmcpCollectIndirect:
      return SameAddress(from, managerAddress);
    case XdmcpCollectBroadcast:
      for (int i = 0; i < numBroadcastAddresses; i++)
        if (SameAddress(from, broadcastAddresses[i])) return true;
      return false;
    case XdmcpOff:
    case XdmcpSendQuery:
    case XdmcpSendBroadcast:
    case XdmcpSendIndirect:
      return false;
    default:
      return haveRequestAddress && SameAddress(from, requestAddress);
  }
}

void RecvWilling(const sockaddr_in& from, int length) {
  ReadArray8 authenticationName, hostname, status;
  if (!authenticationName.read() || !hostname.read() || !status.read()) return;
  if (length != 6 + authenticationName.length() + hostname.length() + status.length()) return;
  if (!IsCollecting()) return;
  ChooseAuthentication(authenticationName.a);
  state = XdmcpStartConnection;
  requestAddress = from;
  haveRequestAddress = true;
  SendPacket();
}

void RecvUnwilling(int length) {
  ReadArray8 hostname, status;
  if (!hostname.read() || !status.read()) return;
  if (length != 4 + hostname.length() + status.length()) return;
  // Another manager may still answer (broadcast, indirect); the time-out
  // asks again.
  if (IsCollecting())
    ErrorF("XDMCP warning: %s %*.*s\n", "Manager unwilling", status.length(), status.length(),
           reinterpret_cast<const char*>(status.a.data));
}

void RecvAccept(int length) {
  CARD32 acceptSessionID;
  ReadArray8 authenticationName, authenticationDatum, authorizationName, authorizationData;
  if (!XdmcpReadCARD32(&buffer, &acceptSessionID) || !authenticationName.read() || !authenticationDatum.read() ||
      !authorizationName.read() || !authorizationData.read())
    return;
  if (length != 12 + authenticationName.length() + authenticationDatum.length() + authorizationName.length() +
                    authorizationData.length())
    return;
  if (state != XdmcpAwaitRequestResponse) return;
  if (!CheckAuthentication(&authenticationName.a, &authenticationDatum.a, XdmcpPacketAccept)) {
    // Not proven to come from the manager: the Request goes out again at
    // the time-out.
    ErrorF("XDMCP warning: %s %*.*s\n", "Authentication Failure", authenticationName.length(),
           authenticationName.length(), reinterpret_cast<const char*>(authenticationName.a.data));
    return;
  }
  AugmentSelf(&requestAddress, sizeof requestAddress);
  if (!XdmcpAddAuthorization(&authorizationName.a, &authorizationData.a)) AddLocalHosts();
  sessionID = acceptSessionID;
  state = XdmcpSendManage;
  SendPacket();
}

void RecvDecline(int length) {
  ReadArray8 status, authenticationName, authenticationDatum;
  if (!status.read() || !authenticationName.read() || !authenticationDatum.read()) return;
  if (length != 6 + status.length() + authenticationName.length() + authenticationDatum.length()) return;
  if (state != XdmcpAwaitRequestResponse) return;
  if (CheckAuthentication(&authenticationName.a, &authenticationDatum.a, XdmcpPacketDecline))
    Rebuffed("Session declined", status.a);
}

void RecvRefuse(int length) {
  CARD32 refusedID;
  if (!XdmcpReadCARD32(&buffer, &refusedID) || length != 4) return;
  if (state != XdmcpAwaitManageResponse || refusedID != sessionID) return;
  state = XdmcpStartConnection;
  SendPacket();
}

void RecvFailed(int length) {
  CARD32 failedID;
  ReadArray8 status;
  if (!XdmcpReadCARD32(&buffer, &failedID) || !status.read()) return;
  if (length != 6 + status.length()) return;
  if (state != XdmcpAwaitManageResponse || failedID != sessionID) return;
  ErrorF("XDMCP warning: %s %*.*s\n", "Session failed", status.length(), status.length(),
         reinterpret_cast<const char*>(status.a.data));
  // The authorization from Accept goes with the reset.
  DeadSession("session failed to start");
}

void RecvAlive(int length) {
  CARD8 running;
  CARD32 aliveID;
  if (!XdmcpReadCARD8(&buffer, &running) || !XdmcpReadCARD32(&buffer, &aliveID) || length != 5) return;
  if (state != XdmcpAwaitAliveResponse) return;
  if (!running || aliveID != sessionID) {
    DeadSession("Alive respose indicates session dead");
    return;
  }
  state = XdmcpRunSession;
  uint32_t now = GetTimeInMillis();
  // No input since long before the last KeepAlive: nobody is at the
  // display, so ask less often.
  if (now - lastDeviceEventTime.milliseconds > keepaliveDormancy * 1000) {
    keepaliveDormancy *= 2;
    if (keepaliveDormancy > XDM_MAX_DORMANCY) keepaliveDormancy = XDM_MAX_DORMANCY;
  }
  SetTimeOut(keepaliveDormancy * 1000);
}

void ReceivePacket() {
  sockaddr_in from{};
  int fromLength = sizeof from;
  if (!XdmcpFill(xdmcpSocket, &buffer, reinterpret_cast<XdmcpNetaddr>(&from), &fromLength)) return;
  if (!AcceptableSender(from, fromLength)) return;
  timeOutRtx = 0;
  XdmcpHeader header;
  if (!XdmcpReadHeader(&buffer, &header) || header.version != XDM_PROTOCOL_VERSION) return;
  // The body must be exactly what the header announces before any field is
  // read.
  if (header.length != XdmcpReadRemaining(&buffer)) return;
  switch (header.opcode) {
    case WILLING:
      RecvWilling(from, header.length);
      break;
    case UNWILLING:
      RecvUnwilling(header.length);
      break;
    case ACCEPT:
      RecvAccept(header.length);
      break;
    case DECLINE:
      RecvDecline(header.length);
      break;
    case REFUSE:
      RecvRefuse(header.length);
      break;
    case FAILED:
      RecvFailed(header.length);
      break;
    case ALIVE:
      RecvAlive(header.length);
      break;
    default:
      break;
  }
}

void TimeOut() {
  if (state == XdmcpRunSession) {
    state = XdmcpSendKeepAlive;
    SendPacket();
    return;
  }
  timeOutRtx++;
  if (state == XdmcpAwaitAliveResponse && timeOutRtx >= XDM_KA_RTX_LIMIT) {
    DeadSession("too many keepalive retransmissions");
    return;
  }
  if (timeOutRtx >= XDM_RTX_LIMIT) {
    if (oneSession) {
      dispatchException |= DE_TERMINATE;
      ErrorF("XDM: too many retransmissions\n");
    } else {
      DeadSession("too many retransmissions");
    }
    return;
  }
  switch (state) {
    case XdmcpCollectQuery:
      state = XdmcpSendQuery;
      break;
    case XdmcpCollectBroadcast:
      state = XdmcpSendBroadcast;
      break;
    case XdmcpCollectIndirect:
      state = XdmcpSendIndirect;
      break;
    case XdmcpAwaitRequestResponse:
      state = XdmcpStartConnection;
      break;
    case XdmcpAwaitManageResponse:
      state = XdmcpSendManage;
      break;
    case XdmcpAwaitAliveResponse:
      state = XdmcpSendKeepAlive;
      break;
    default:
      break;
  }
  SendPacket();
}

void OpenSocket() {
  xdmcpSocket = socket(AF_INET, SOCK_DGRAM, 0);
  if (xdmcpSocket < 0) {
    ErrorF("XDMCP warning: %s\n", "UDP socket creation failed");
    return;
  }
  int on = 1;
  if (setsockopt(xdmcpSocket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) < 0)
    ErrorF("XDMCP warning: %s\n", "UDP set broadcast socket-option failed");
  if (haveFromAddress && bind(xdmcpSocket, reinterpret_cast<sockaddr*>(&fromAddress), sizeof fromAddress) < 0)
    FatalError("Xserver: failed to bind to -from address: %s\n", fromName);
}

void RegisterHandlers() { RegisterBlockAndWakeupHandlers(XdmcpBlockHandler, XdmcpWakeupHandler, nullptr); }

}  // namespace

// ---- Command line ----------------------------------------------------------

int XdmcpOptions(int argc, char* argv[], int i) {
  const char* arg = argv[i];
  auto value = [&](const char* missing) -> const char* {
    if (i + 1 >= argc) FatalError(missing, arg);
    return argv[i + 1];
  };
  if (std::strcmp(arg, "-query") == 0 || std::strcmp(arg, "-indirect") == 0) {
    ResolveHost(arg, value("Xserver: missing %s host name in command line\n"), &managerAddress, xdmcpPort);
    initialState = arg[1] == 'q' ? XdmcpSendQuery : XdmcpSendIndirect;
    AccessUsingXdmcp();
    return i + 2;
  }
  if (std::strcmp(arg, "-broadcast") == 0) {
    initialState = XdmcpSendBroadcast;
    AccessUsingXdmcp();
    return i + 1;
  }
  if (std::strcmp(arg, "-port") == 0) {
    xdmcpPort = static_cast<uint16_t>(std::atoi(value("Xserver: missing port number in command line\n")));
    return i + 2;
  }
  if (std::strcmp(arg, "-from") == 0) {
    fromName = value("Xserver: missing -from host name in command line\n");
    ResolveHost(arg, fromName, &fromAddress, 0);
    haveFromAddress = true;
    return i + 2;
  }
  if (std::strcmp(arg, "-once") == 0) {
    oneSession = true;
    return i + 1;
  }
  if (std::strcmp(arg, "-class") == 0) {
    defaultDisplayClass = value("Xserver: missing class name in command line\n");
    return i + 2;
  }
  if (std::strcmp(arg, "-cookie") == 0) {
    authenticationCookie = value("Xserver: missing cookie data in command line\n");
    return i + 2;
  }
  if (std::strcmp(arg, "-displayID") == 0) {
    const char* id = value("Xserver: missing displayID in command line\n");
    XdmcpRegisterManufacturerDisplayID(id, static_cast<int>(std::strlen(id)));
    return i + 2;
  }
  return i;
}

void XdmcpUseMsg() {
  ErrorF("-query host-name       contact named host for XDMCP\n");
  ErrorF("-broadcast             broadcast for XDMCP\n");
  ErrorF("-indirect host-name    contact named host for indirect XDMCP\n");
  ErrorF("-port port-num         UDP port number to send messages to\n");
  ErrorF("-from local-address    specify the local address to connect from\n");
  ErrorF("-once                  Terminate server after one session\n");
  ErrorF("-class display-class   specify display class to send in manage\n");
  ErrorF("-cookie xdm-auth-bits  specify the magic cookie for XDMCP\n");
  ErrorF("-displayID display-id  manufacturer display ID for request\n");
}

namespace {
// XDMCP's group of the command line.
const OptionGroupRegistrar registrar({
    .name = "XDMCP",
    .rank = 20,
    .parse = XdmcpOptions,
    .usagePart = {1000, XdmcpUseMsg},
});
}  // namespace

// ---- The server's calls ------------------------------------------------------

void XdmcpInit() {
  xdmcpGeneration++;
  state = initialState;
  if (authenticationCookie)
    XdmAuthenticationInit(authenticationCookie, static_cast<int>(std::strlen(authenticationCookie)));
  if (state == XdmcpOff) return;
  XdmcpRegisterAuthorizations();
  XdmcpRegisterDisplayClass(defaultDisplayClass, static_cast<int>(std::strlen(defaultDisplayClass)));
  AccessUsingXdmcp();
  RegisterHandlers();
  timeOutRtx = 0;
  displayNumber = static_cast<uint16_t>(display ? std::atoi(display) : 0);
  OpenSocket();
  SendPacket();
}

void XdmcpReset() {
  xdmcpGeneration++;
  state = initialState;
  if (state == XdmcpOff) return;
  RegisterHandlers();
  timeOutRtx = 0;
  SendPacket();
}

void XdmcpOpenDisplay(int sock) {
  if (state != XdmcpAwaitManageResponse) return;
  state = XdmcpRunSession;
  sessionSocket = sock;
}

void XdmcpCloseDisplay(int sock) {
  if ((state != XdmcpRunSession && state != XdmcpAwaitAliveResponse) || sock != sessionSocket) return;
  state = initialState;
  dispatchException |= oneSession ? DE_TERMINATE : DE_RESET;
  isItTimeToYield = true;
}

void XdmcpBlockHandler(void*, void* timeout, void* readmask) {
  if (state == XdmcpOff) return;
  FdSetAdd(*static_cast<FdSet*>(readmask), xdmcpSocket);
  if (!timeOutTime) return;
  int32_t left = static_cast<int32_t>(timeOutTime - GetTimeInMillis());
  AdjustWaitForDelay(timeout, left > 0 ? static_cast<unsigned long>(left) : 0);
}

void XdmcpWakeupHandler(void*, int result, void* readmask) {
  if (state == XdmcpOff) return;
  FdSet& ready = *static_cast<FdSet*>(readmask);
  if (result > 0) {
    if (FdSetHas(ready, xdmcpSocket)) {
      ReceivePacket();
      FdSetRemove(ready, xdmcpSocket);
    }
    if (state == XdmcpRunSession) {
      FdSet some;
      FdSetAnd(some, ready, EnabledDevices);
      if (FdSetAny(some)) keepaliveDormancy = XDM_DEF_DORMANCY;
      FdSetAnd(some, ready, AllClients);
      if (FdSetAny(some)) SetTimeOut(keepaliveDormancy * 1000);
    }
  } else if (timeOutTime && static_cast<int32_t>(GetTimeInMillis() - timeOutTime) >= 0) {
    TimeOut();
  }
}

// ---- Registration ------------------------------------------------------------

void XdmcpRegisterAuthorization(const char* name, int length) { AppendArray8(&authorizationNames, name, length); }

void XdmcpRegisterAuthorizations() {
  XdmcpDisposeARRAYofARRAY8(&authorizationNames);
  RegisterAuthorizations();
}

void XdmcpRegisterAuthentication(const char* name, int nameLength, const char* data, int dataLength,
                                 ValidatorFunc validator, GeneratorFunc generator, AddAuthorFunc addAuth) {
  int n = authenticationNames.length;
  long bytes = XallocArraySize(n + 1L, sizeof(AuthenticationProcs));
  auto* procs = static_cast<AuthenticationProcs*>(Xrealloc(authenticationProcs, bytes));
  if (!procs) return;
  authenticationProcs = procs;
  if (!AppendArray8(&authenticationNames, name, nameLength)) return;
  if (!AppendArray8(&authenticationData, data, dataLength)) {
    DropLastArray8(&authenticationNames);
    return;
  }
  authenticationProcs[n] = AuthenticationProcs{validator, generator, addAuth};
}

void XdmcpRegisterDisplayClass(const char* name, int length) {
  XdmcpDisposeARRAY8(&displayClass);
  CopyArray8(&displayClass, name, length);
}

void XdmcpRegisterManufacturerDisplayID(const char* name, int length) {
  XdmcpDisposeARRAY8(&manufacturerDisplayID);
  CopyArray8(&manufacturerDisplayID, name, length);
}

void XdmcpRegisterConnection(int type, const char* address, int length) {
  if (connectionsGeneration != xdmcpGeneration) {
    XdmcpDisposeARRAY16(&connectionTypes);
    XdmcpDisposeARRAYofARRAY8(&connectionAddresses);
    connectionsGeneration = xdmcpGeneration;
  }
  if (haveFromAddress && length == 4 && fromAddress.sin_family == AF_INET &&
      std::memcmp(address, &fromAddress.sin_addr, 4) != 0)
    return;
  if (!AppendArray8(&connectionAddresses, address, length)) return;
  if (!XdmcpReallocARRAY16(&connectionTypes, connectionTypes.length + 1)) {
    DropLastArray8(&connectionAddresses);
    return;
  }
  connectionTypes.data[connectionTypes.length - 1] = static_cast<CARD16>(type);
}

void XdmcpRegisterBroadcastAddress(const sockaddr_in* address) {
  if (numBroadcastAddresses >= kMaxBroadcastAddresses) return;
  sockaddr_in& entry = broadcastAddresses[numBroadcastAddresses++];
  entry = sockaddr_in{};
  entry.sin_family = AF_INET;
  entry.sin_addr = address->sin_addr;
  entry.sin_port = htons(xdmcpPort);
}

int XdmcpAddAuthorization(_ARRAY8* name, _ARRAY8* data) {
  AddAuthorFunc add = chosenAuthentication >= 0 ? authenticationProcs[chosenAuthentication].addAuth : nullptr;
  if (add) return add(name->length, reinterpret_cast<const char*>(name->data), data->length,
                      reinterpret_cast<char*>(data->data));
  return AddAuthorization(name->length, reinterpret_cast<const char*>(name->data), data->length,
                          reinterpret_cast<const char*>(data->data));
}

// ---- Tests -----------------------------------------------------------------

XdmcpSettings XdmcpSettingsForTesting() {
  return XdmcpSettings{initialState, xdmcpPort,  managerAddress,      haveFromAddress,
                       fromAddress,  oneSession, defaultDisplayClass, authenticationCookie};
}

XdmcpDisplayState XdmcpStateForTesting() { return state; }

void XdmcpResetForTesting() {
  RemoveBlockAndWakeupHandlers(XdmcpBlockHandler, XdmcpWakeupHandler, nullptr);
  if (xdmcpSocket >= 0) close(xdmcpSocket);
  xdmcpSocket = -1;
  initialState = state = XdmcpOff;
  xdmcpPort = XDM_UDP_PORT;
  managerAddress = sockaddr_in{};
  haveFromAddress = false;
  fromAddress = sockaddr_in{};
  fromName = nullptr;
  oneSession = false;
  defaultDisplayClass = "MIT-unspecified";
  authenticationCookie = nullptr;
  numBroadcastAddresses = 0;
  XdmcpDisposeARRAY16(&connectionTypes);
  XdmcpDisposeARRAYofARRAY8(&connectionAddresses);
  xdmcpGeneration = 0;
  connectionsGeneration = 0;
  XdmcpDisposeARRAYofARRAY8(&authenticationNames);
  XdmcpDisposeARRAYofARRAY8(&authenticationData);
  Xfree(authenticationProcs);
  authenticationProcs = nullptr;
  chosenAuthentication = -1;
  XdmcpDisposeARRAYofARRAY8(&authorizationNames);
  XdmcpDisposeARRAY8(&manufacturerDisplayID);
  XdmcpDisposeARRAY8(&displayClass);
  timeOutTime = 0;
  timeOutRtx = 0;
  keepaliveDormancy = XDM_DEF_DORMANCY;
  sessionSocket = -1;
  sessionID = 0;
  displayNumber = 0;
  requestAddress = sockaddr_in{};
  haveRequestAddress = false;
}
