// The authority of the product's own X clients. They are started by the
// application, not by the user, so nothing else hands them the cookie the
// server asks for: without it a server reading an authority file, or run
// for a display manager, refuses them.
#include "programs/Xserver/hw/darwin/darwinAuthority.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "os/access.h"
#include "os/auth.h"
#include "os/os.h"
#include "programs/Xserver/hw/darwin/quartz/quartz.h"

// Last: its family macros would rename the server's own constants.
#include <X11/Xauth.h>

namespace {

constexpr char kCookieProtocol[] = "MIT-MAGIC-COOKIE-1";

// The command line is parsed on the server's thread, the clients are
// started on the application's: everything here is read and written under
// the lock.
std::mutex grantLock;
std::string serverAuthorityFile;
// The granted cookie, made once: every generation grants the same bytes, so
// the file written for the first stays good.
std::array<char, 16> grantedCookie;
bool cookieMade = false;
std::string grantFolder;  // mkdtemp's, 0700
std::string grantFile;    // in it, 0600

// Without an authority file the server lets local clients in by their host,
// unless access control is off anyway or a display manager's session
// decides who may connect.
bool LocalClientsNeedAuthorization() { return !defeatAccessControl && UsingXdmcp; }

// One entry for the display whatever its host: the clients connect over
// the local socket, under whatever name the host has.
bool WriteAuthorityFile(const std::string& path, const std::string& displayNumber) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  FILE* file = fdopen(fd, "w");
  if (!file) {
    close(fd);
    return false;
  }
  Xauth entry{};
  entry.family = FamilyWild;
  entry.address_length = 0;
  entry.address = const_cast<char*>("");
  entry.number_length = static_cast<unsigned short>(displayNumber.size());
  entry.number = const_cast<char*>(displayNumber.c_str());
  entry.name_length = static_cast<unsigned short>(sizeof kCookieProtocol - 1);
  entry.name = const_cast<char*>(kCookieProtocol);
  entry.data_length = static_cast<unsigned short>(grantedCookie.size());
  entry.data = grantedCookie.data();
  const bool written = XauWriteAuth(file, &entry) == 1;
  return std::fclose(file) == 0 && written;
}

void RemoveLocked() {
  if (!grantFile.empty()) unlink(grantFile.c_str());
  if (!grantFolder.empty()) rmdir(grantFolder.c_str());
  grantFile.clear();
  grantFolder.clear();
}

// The file for the granted cookie, made once per process; false when it
// could not be written (nothing is left behind then).
bool MakeGrantFileLocked() {
  if (!grantFile.empty()) return true;
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/.hw-auth-XXXXXX";
  if (!mkdtemp(folder.data())) {
    ErrorF("Could not make a folder for the clients' authorization: %s\n", std::strerror(errno));
    return false;
  }
  grantFolder = folder;
  grantFile = folder + "/authority";
  if (!WriteAuthorityFile(grantFile, display ? display : "0")) {
    ErrorF("Could not write the clients' authority file: %s\n", std::strerror(errno));
    RemoveLocked();
    return false;
  }
  static std::once_flag atExit;
  std::call_once(atExit, [] {
    std::atexit(DarwinRemoveClientAuthority);
    std::at_quick_exit(DarwinRemoveClientAuthority);  // a fatal error on the server thread
  });
  return true;
}

}  // namespace

void DarwinBeginAuthorityArguments() {
  const char* variable = std::getenv("XAUTHORITY");
  std::lock_guard<std::mutex> hold(grantLock);
  serverAuthorityFile = variable ? variable : "";
}

void DarwinNoteAuthorityFile(const char* file) {
  std::lock_guard<std::mutex> hold(grantLock);
  serverAuthorityFile = file ? file : "";
}

void DarwinGrantClientAuthorization() {
  std::lock_guard<std::mutex> hold(grantLock);
  if (quartzHeadless || !serverAuthorityFile.empty() || !LocalClientsNeedAuthorization()) return;
  if (!cookieMade) {
    grantedCookie.fill(0);
    if (!GenerateRandomData(static_cast<int>(grantedCookie.size()), grantedCookie.data())) {
      ErrorF("Could not make a cookie for the product's own clients\n");
      return;
    }
    cookieMade = true;
  }
  if (!MakeGrantFileLocked()) return;
  // The generation's reset forgot every authorization.
  if (!AddAuthorization(sizeof kCookieProtocol - 1, kCookieProtocol, static_cast<unsigned>(grantedCookie.size()),
                        grantedCookie.data()))
    ErrorF("Could not grant the product's own clients their authorization\n");
}

std::string DarwinClientAuthorityFile() {
  std::lock_guard<std::mutex> hold(grantLock);
  return serverAuthorityFile.empty() ? grantFile : serverAuthorityFile;
}

void DarwinRemoveClientAuthority() {
  std::lock_guard<std::mutex> hold(grantLock);
  RemoveLocked();
}
