// The authority the product's own X clients (the window manager, the
// pasteboard proxy and what the application launches) connect with: the
// authority file the server reads, or a cookie the server grants them.
#pragma once

#include <string>

// As the command line is parsed: the authority file the server reads its
// authorizations from. A parse starts from the process's XAUTHORITY, as
// the server's start does, and "-auth" replaces it.
void DarwinBeginAuthorityArguments();
void DarwinNoteAuthorityFile(const char* file);

// At each generation's start, on the server's thread, before any client is
// taken in: when the server reads no authority file and still lets no
// local client in without an authorization (a display manager decides who
// may connect), grants the product's own clients a cookie of their own,
// kept in a private authority file. The same cookie is granted again in
// every later generation, so that the file stays good for them.
void DarwinGrantClientAuthorization();

// The file the product's own clients are given as XAUTHORITY: the server's
// authority file, else the file of the granted cookie; empty when they need
// none.
std::string DarwinClientAuthorityFile();

// Removes the granted cookie's file and its folder (also done at exit).
void DarwinRemoveClientAuthority();
