// The table of authorization protocols, the authority file and the check
// of a connecting client's authorization.
//
// The authority file is read lazily: at the first connection after
// start-up or a reset, and whenever its modification time moves forward.
// Every entry of a known protocol is added, whatever display or host it
// names.
#include "os/auth.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/access.h"
#include "os/os.h"
#include "dix/resource.h"

// Last: its family macros would rename the server's own constants.
#include <X11/Xauth.h>

constexpr AuthProtocol protocols[NumAuthProtocols] = {
    {18, "MIT-MAGIC-COOKIE-1", MitAddCookie, MitCheckCookie, MitResetCookie, MitToID, MitFromID, MitRemoveCookie,
     MitGenerateCookie},
    {19, "XDM-AUTHORIZATION-1", XdmAddCookie, XdmCheckCookie, XdmResetCookie, XdmToID, XdmFromID, XdmRemoveCookie,
     nullptr},
    {19, "XC-QUERY-SECURITY-1", nullptr, AuthSecurityCheck, nullptr, nullptr, nullptr, nullptr, nullptr},
};

namespace {

char* authorization_file = nullptr;  // a private copy
time_t authorization_mtime = 0;  // 0: none seen
bool ShouldLoadAuth = true;
bool loaded = false;

bool NameIs(const AuthProtocol& p, unsigned name_length, const char* name) {
  return p.name_length == name_length && std::memcmp(p.name, name, name_length) == 0;
}

// Reads every entry of the authority file. Whether local clients are let in
// without authorization follows from what was found.
void LoadAuthorization() {
  ShouldLoadAuth = false;
  if (!authorization_file) {
    EnableLocalHost();
    return;
  }
  FILE* f = Fopen(authorization_file, "r");
  if (!f) {
    if (!loaded) EnableLocalHost();
    return;
  }
  int count = 0;
  while (Xauth* auth = XauReadAuth(f)) {
    for (const AuthProtocol& p : protocols) {
      if (p.Add && NameIs(p, auth->name_length, auth->name)) {
        count++;
        p.Add(auth->data_length, auth->data, FakeClientID(0));
      }
    }
    XauDisposeAuth(auth);
  }
  Fclose(f);
  if (count) {
    DisableLocalHost();
    loaded = true;
  } else {
    EnableLocalHost();
  }
}

// Whether the file is to be read now: its first reading after start-up or
// a reset, a newer modification time, or its disappearance.
bool AuthorizationFileChanged() {
  struct stat st;
  if (!authorization_file || stat(authorization_file, &st) != 0) {
    if (authorization_mtime != 0) {
      authorization_mtime = 0;
      return true;
    }
    return ShouldLoadAuth;
  }
  if (st.st_mtime > authorization_mtime) {
    authorization_mtime = st.st_mtime;
    return true;
  }
  return ShouldLoadAuth;
}

}  // namespace

int InitAuthorization(const char* file_name) {
  Xfree(authorization_file);
  authorization_file = file_name ? XNFstrdup(file_name) : nullptr;
  return 0;
}

XID CheckAuthorization(unsigned name_length, const char* name, unsigned data_length, const char* data,
                       ClientPtr client, const char** reason) {
  if (AuthorizationFileChanged()) LoadAuthorization();
  if (name_length == 0) {
    *reason = "No protocol specified\n";
    return AuthNoMatch;
  }
  for (const AuthProtocol& p : protocols) {
    if (NameIs(p, name_length, name)) {
      // Lengths come from 16-bit fields of the connection prefix.
      if (!p.Check || data_length > UINT16_MAX) break;
      return p.Check(static_cast<uint16_t>(data_length), data, client, reason);
    }
  }
  *reason = "Protocol not supported by server\n";
  return AuthNoMatch;
}

void ResetAuthorization() {
  for (const AuthProtocol& p : protocols)
    if (p.Reset) p.Reset();
  ShouldLoadAuth = true;
}

int AddAuthorization(unsigned name_length, const char* name, unsigned data_length, const char* data) {
  if (data_length > UINT16_MAX) return 0;
  for (const AuthProtocol& p : protocols)
    if (p.Add && NameIs(p, name_length, name))
      return p.Add(static_cast<uint16_t>(data_length), data, FakeClientID(0));
  return 0;
}

int RemoveAuthorization(unsigned short name_length, const char* name, unsigned short data_length,
                        const char* data) {
  for (const AuthProtocol& p : protocols)
    if (p.Remove && NameIs(p, name_length, name)) return p.Remove(data_length, data);
  return 0;
}

XID GenerateAuthorization(unsigned name_length, const char* name, unsigned data_length, const char* data,
                          unsigned* data_length_return, char** data_return) {
  for (const AuthProtocol& p : protocols)
    if (p.Generate && NameIs(p, name_length, name))
      return p.Generate(data_length, data, FakeClientID(0), data_length_return, data_return);
  return AuthNoMatch;
}

XID AuthorizationToID(unsigned short name_length, const char* name, unsigned short data_length,
                      const char* data) {
  for (const AuthProtocol& p : protocols)
    if (p.ToID && NameIs(p, name_length, name)) return p.ToID(data_length, data);
  return AuthNoMatch;
}

int AuthorizationFromID(XID id, unsigned short* name_lenp, const char** namep, unsigned short* data_lenp,
                        char** datap) {
  for (const AuthProtocol& p : protocols) {
    if (p.FromID && p.FromID(id, data_lenp, datap)) {
      *name_lenp = p.name_length;
      *namep = p.name;
      return 1;
    }
  }
  return 0;
}

bool GenerateRandomData(int len, char* buf) {
  // The system's random source; a clock-seeded generator would make the
  // bytes guessable from the time the server made them.
  size_t done = 0;
  const size_t want = len > 0 ? static_cast<size_t>(len) : 0;
  unsigned char random[256];
  while (done < want) {
    const size_t chunk = want - done < sizeof random ? want - done : sizeof random;
    ssize_t got = getrandom(random, chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Kernels without the system call: the random device.
      int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
      if (fd < 0) return false;
      got = read(fd, random, chunk);
      close(fd);
      if (got <= 0) return false;
    }
    for (ssize_t i = 0; i < got; i++) buf[done + static_cast<size_t>(i)] ^= static_cast<char>(random[i]);
    done += static_cast<size_t>(got);
  }
  return true;
}

bool AuthConstantTimeEqual(const void* a, const void* b, size_t length) {
  const auto* x = static_cast<const volatile unsigned char*>(a);
  const auto* y = static_cast<const volatile unsigned char*>(b);
  unsigned char diff = 0;
  for (size_t i = 0; i < length; i++) diff |= static_cast<unsigned char>(x[i] ^ y[i]);
  return diff == 0;
}

void RegisterAuthorizations() {
  for (const AuthProtocol& p : protocols) XdmcpRegisterAuthorization(p.name, p.name_length);
}

void XdmAuthenticationInit(const char* cookie, int cookie_length) {
  XdmAuthenticationSetKey(cookie, cookie_length);
  XdmcpRegisterAuthentication("XDM-AUTHENTICATION-1", 20, reinterpret_cast<const char*>(XdmAuthenticationRho()), 8,
                              XdmAuthenticationValidator, XdmAuthenticationGenerator, XdmAuthenticationAddAuth);
}
