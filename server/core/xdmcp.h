// The XDMCP display side: the server can ask a display manager over UDP
// for a session. Off unless "-query", "-broadcast" or "-indirect" is given.
#pragma once

#include <cstdint>

enum XdmcpStartMode { XdmcpOff = 0, XdmcpQuery, XdmcpBroadcast, XdmcpIndirect };

// Settings from the command line.
extern XdmcpStartMode xdmcpStartMode;
extern const char* xdmcpManagerName;  // host of "-query" / "-indirect"
extern uint16_t xdmcpPort;            // 177 unless "-port"
extern const char* xdmcpFromName;     // "-from"
extern bool OneSession;               // "-once"
extern const char* defaultDisplayClass;  // "-class"
extern const char* xdmcpCookie;       // "-cookie"
extern const char* xdmcpDisplayID;    // "-displayID"

// The index of the next argument it has not read, or i when argv[i] is
// not one of its options. A missing value ends the server.
int XdmcpOptions(int argc, char* argv[], int i);
// XDMCP's part of the usage text.
void XdmcpUseMsg();
