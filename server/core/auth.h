// Authorization protocols: the authority file and the check of a
// connecting client's authorization.
#pragma once

// Reads the authority file (from "-auth" or XAUTHORITY); the number of
// entries of a known protocol.
int InitAuthorization(const char* fileName);
// Adds an authorization of the named protocol; 1 added, 0 not.
int AddAuthorization(unsigned name_length, const char* name, unsigned data_length, const char* data);
// Announces the protocol names to XDMCP.
void RegisterAuthorizations();
// Takes the XDM-AUTHENTICATION-1 key from "-cookie" and offers that
// authentication to XDMCP.
void XdmAuthenticationInit(const char* cookie, int cookie_length);
