// What the authorization code announces to XDMCP: the protocol names, and
// XDM-AUTHENTICATION-1 when a "-cookie" key is given. Kept apart from the
// protocol table so that only a server with XDMCP links it.
#include "core/auth.h"

void RegisterAuthorizations() {
  for (const AuthProtocol& p : protocols) XdmcpRegisterAuthorization(p.name, p.name_length);
}

void XdmAuthenticationInit(const char* cookie, int cookie_length) {
  XdmAuthenticationSetKey(cookie, cookie_length);
  XdmcpRegisterAuthentication("XDM-AUTHENTICATION-1", 20, reinterpret_cast<const char*>(XdmAuthenticationRho()), 8,
                              XdmAuthenticationValidator, XdmAuthenticationGenerator, XdmAuthenticationAddAuth);
}
