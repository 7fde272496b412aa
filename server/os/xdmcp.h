// The display side of the X Display Manager Control Protocol (version 1,
// over UDP). With "-query", "-broadcast" or "-indirect" the server looks
// for a display manager, asks it for a session, lets it manage the display,
// keeps the session alive and resets (or, with "-once", terminates) when the
// session ends. Without those options it stays off.
//
// Only datagrams from the manager the server is talking to are looked at;
// nothing that arrives over the network ends the server.
#pragma once

#include <cstdint>
#include <netinet/in.h>

// libXdmcp's counted byte array (ARRAY8); only its users see the layout.
struct _ARRAY8;

// Opcodes of the packets an authentication makes or checks data for.
enum : int {
  XdmcpPacketRequest = 7,
  XdmcpPacketAccept = 8,
  XdmcpPacketDecline = 9,
};

// The three procedures of an authentication offered to the manager.
// The validator checks (and may decrypt in place) the data of an incoming
// Accept or Decline; the generator fills the data of an outgoing packet (an
// empty array when it has none); the add procedure installs the
// authorization the manager handed over.
using ValidatorFunc = bool (*)(_ARRAY8* privateData, _ARRAY8* incoming, int packetType);
using GeneratorFunc = bool (*)(_ARRAY8* privateData, _ARRAY8* outgoing, int packetType);
using AddAuthorFunc = bool (*)(int nameLength, const char* name, int dataLength, char* data);

// The display's states, in protocol order.
enum XdmcpDisplayState : int {
  XdmcpSendQuery,            // about to send the first packet ...
  XdmcpSendBroadcast,
  XdmcpSendIndirect,
  XdmcpCollectQuery,         // ... waiting for Willing
  XdmcpCollectBroadcast,
  XdmcpCollectIndirect,
  XdmcpStartConnection,      // about to send Request
  XdmcpAwaitRequestResponse,
  XdmcpAwaitManageResponse,
  XdmcpSendManage,           // about to send Manage
  XdmcpRunSession,
  XdmcpOff,
  XdmcpSendKeepAlive,        // about to send KeepAlive
  XdmcpAwaitAliveResponse,
};

// ---- Command line ----------------------------------------------------------
// The index of the next argument not read, or i when argv[i] is not one of
// XDMCP's options. A missing value or a host that does not resolve ends
// the server.
int XdmcpOptions(int argc, char* argv[], int i);
// XDMCP's lines of the usage text.
void XdmcpUseMsg();

// ---- The server's calls ------------------------------------------------------
// Once, when the listening sockets are made.
void XdmcpInit();
// At every server reset.
void XdmcpReset();
// A client has been authorized on this descriptor / its connection closes.
void XdmcpOpenDisplay(int sock);
void XdmcpCloseDisplay(int sock);
// Registered around the server's wait: timeout is the address of the wait's
// struct timeval pointer, readmask the FdSet select reads.
void XdmcpBlockHandler(void* data, void* timeout, void* readmask);
void XdmcpWakeupHandler(void* data, int result, void* readmask);

// ---- Registration ------------------------------------------------------------
// Appends an authorization protocol name offered in Request.
void XdmcpRegisterAuthorization(const char* name, int length);
// Empties the authorization names, then has the authorization protocols
// register theirs.
void XdmcpRegisterAuthorizations();
// Appends an authentication with its private data and procedures.
void XdmcpRegisterAuthentication(const char* name, int nameLength, const char* data, int dataLength,
                                 ValidatorFunc validator, GeneratorFunc generator, AddAuthorFunc addAuth);
// Each replaces its value.
void XdmcpRegisterDisplayClass(const char* name, int length);
void XdmcpRegisterManufacturerDisplayID(const char* name, int length);
// For transports with network addresses (none on this system): an address
// the manager may connect to, and an IPv4 address to broadcast to.
void XdmcpRegisterConnection(int type, const char* address, int length);
void XdmcpRegisterBroadcastAddress(const sockaddr_in* address);
// Adds the authorization handed over in Accept: through the chosen
// authentication's add procedure, or as a plain authorization without one.
// Nonzero when added.
int XdmcpAddAuthorization(_ARRAY8* name, _ARRAY8* data);

// ---- Tests -----------------------------------------------------------------
// What the command line has set.
struct XdmcpSettings {
  XdmcpDisplayState initialState;
  uint16_t port;                // host order
  sockaddr_in managerAddress;   // "-query" / "-indirect"
  bool haveFromAddress;
  sockaddr_in fromAddress;      // "-from"
  bool oneSession;              // "-once"
  const char* displayClass;     // "-class"
  const char* cookie;           // "-cookie"; null without
};
XdmcpSettings XdmcpSettingsForTesting();
XdmcpDisplayState XdmcpStateForTesting();
// Closes the UDP socket, forgets every registration and option and turns
// XDMCP off, as before the command line was read.
void XdmcpResetForTesting();
