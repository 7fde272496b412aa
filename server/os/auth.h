// Authorization protocols: MIT-MAGIC-COOKIE-1, XDM-AUTHORIZATION-1 and
// XC-QUERY-SECURITY-1, the authority file they are loaded from, and the
// check of a connecting client's authorization.
#pragma once

#include <cstdint>

#include "dix/client.h"
#include "proto/misc.h"

// The result of a check or look-up that found no authorization.
inline constexpr XID AuthNoMatch = ~XID{0};

using AuthAddCFunc = int (*)(uint16_t data_length, const char* data, XID id);
using AuthCheckFunc = XID (*)(uint16_t data_length, const char* data, ClientPtr client, const char** reason);
using AuthRstCFunc = int (*)();
using AuthToIDFunc = XID (*)(uint16_t data_length, const char* data);
using AuthFromIDFunc = int (*)(XID id, uint16_t* data_length_return, char** data_return);
using AuthRemCFunc = int (*)(uint16_t data_length, const char* data);
using AuthGenCFunc = XID (*)(unsigned data_length, const char* data, XID id, unsigned* data_length_return,
                             char** data_return);

// One authorization protocol; a null procedure is an operation the
// protocol does not offer.
struct AuthProtocol {
  uint16_t name_length;
  const char* name;  // compared over name_length bytes
  AuthAddCFunc Add;
  AuthCheckFunc Check;
  AuthRstCFunc Reset;
  AuthToIDFunc ToID;
  AuthFromIDFunc FromID;
  AuthRemCFunc Remove;
  AuthGenCFunc Generate;
};

// The known protocols, in the order they are tried and announced:
// MIT-MAGIC-COOKIE-1, XDM-AUTHORIZATION-1, XC-QUERY-SECURITY-1.
inline constexpr int NumAuthProtocols = 3;
extern const AuthProtocol protocols[NumAuthProtocols];

// ---- The protocol table's front ----------------------------------------------
// Remembers the authority file's name; the later call wins. The file is
// read at the next connection. Returns 0.
int InitAuthorization(const char* file_name);
// The authorization ID of the client's authorization, or AuthNoMatch with
// *reason set (when a protocol gives one).
XID CheckAuthorization(unsigned name_length, const char* name, unsigned data_length, const char* data,
                       ClientPtr client, const char** reason);
// At every server reset: forgets every authorization; the file is read
// again at the next connection.
void ResetAuthorization();
int AddAuthorization(unsigned name_length, const char* name, unsigned data_length, const char* data);
int RemoveAuthorization(unsigned short name_length, const char* name, unsigned short data_length,
                        const char* data);
XID GenerateAuthorization(unsigned name_length, const char* name, unsigned data_length, const char* data,
                          unsigned* data_length_return, char** data_return);
XID AuthorizationToID(unsigned short name_length, const char* name, unsigned short data_length, const char* data);
int AuthorizationFromID(XID id, unsigned short* name_lenp, const char** namep, unsigned short* data_lenp,
                        char** datap);
// Announces the protocol names to XDMCP.
void RegisterAuthorizations();
// Fills a buffer with bytes from the system's random source; false when
// none could be had.
bool GenerateRandomData(int len, char* buf);

// Equality of two byte strings in time that depends only on their length.
bool AuthConstantTimeEqual(const void* a, const void* b, size_t length);

// ---- MIT-MAGIC-COOKIE-1 ---------------------------------------------------------
int MitAddCookie(uint16_t data_length, const char* data, XID id);
XID MitCheckCookie(uint16_t data_length, const char* data, ClientPtr client, const char** reason);
XID MitToID(uint16_t data_length, const char* data);
int MitFromID(XID id, uint16_t* data_length, char** data);
int MitRemoveCookie(uint16_t data_length, const char* data);
int MitResetCookie();
XID MitGenerateCookie(unsigned data_length, const char* data, XID id, unsigned* data_length_return,
                      char** data_return);

// ---- XDM-AUTHORIZATION-1 ----------------------------------------------------------
int XdmAddCookie(uint16_t data_length, const char* data, XID id);
XID XdmCheckCookie(uint16_t data_length, const char* data, ClientPtr client, const char** reason);
XID XdmToID(uint16_t data_length, const char* data);
int XdmFromID(XID id, uint16_t* data_length, char** data);
int XdmRemoveCookie(uint16_t data_length, const char* data);
int XdmResetCookie();

// ---- XDM-AUTHENTICATION-1 (offered to a display manager over XDMCP) --------------
// The byte arrays of XDMCP (libXdmcp's ARRAY8).
struct _ARRAY8;
using XdmcpValidatorProc = bool (*)(_ARRAY8* privateData, _ARRAY8* incomingData, int packet_type);
using XdmcpGeneratorProc = bool (*)(_ARRAY8* privateData, _ARRAY8* outgoingData, int packet_type);
using XdmcpAddAuthorProc = bool (*)(int name_len, const char* name, int data_len, char* data);
// XDMCP's registration of what the display offers (defined with XDMCP):
// an authorization protocol name, and an authentication with its three
// procedures.
void XdmcpRegisterAuthorization(const char* name, int namelen);
void XdmcpRegisterAuthentication(const char* name, int namelen, const char* data, int datalen,
                                 XdmcpValidatorProc Validator, XdmcpGeneratorProc Generator,
                                 XdmcpAddAuthorProc AddAuth);
// Sets the private key from the "-cookie" value and registers the
// authentication with XDMCP.
void XdmAuthenticationInit(const char* cookie, int cookie_length);
// The first steps of XdmAuthenticationInit: the private key from the
// "-cookie" value and a fresh rho.
void XdmAuthenticationSetKey(const char* cookie, int cookie_length);
// The private key and rho (8 bytes each), for tests.
const unsigned char* XdmAuthenticationPrivateKey();
const unsigned char* XdmAuthenticationRho();
bool XdmAuthenticationValidator(_ARRAY8* privateData, _ARRAY8* incomingData, int packet_type);
bool XdmAuthenticationGenerator(_ARRAY8* privateData, _ARRAY8* outgoingData, int packet_type);
bool XdmAuthenticationAddAuth(int name_len, const char* name, int data_len, char* data);

// ---- XC-QUERY-SECURITY-1 --------------------------------------------------------
XID AuthSecurityCheck(uint16_t data_length, const char* data, ClientPtr client, const char** reason);
