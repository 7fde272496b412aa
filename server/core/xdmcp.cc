// XDMCP's command-line options. The protocol itself comes with the display
// manager support; here the options are read and kept.
#include "core/xdmcp.h"

#include <cstdlib>
#include <cstring>

#include "core/os.h"

XdmcpStartMode xdmcpStartMode = XdmcpOff;
const char* xdmcpManagerName = nullptr;
uint16_t xdmcpPort = 177;
const char* xdmcpFromName = nullptr;
bool OneSession = false;
const char* defaultDisplayClass = "MIT-unspecified";
const char* xdmcpCookie = nullptr;
const char* xdmcpDisplayID = nullptr;

int XdmcpOptions(int argc, char* argv[], int i) {
  const char* arg = argv[i];
  auto value = [&](const char* message) -> const char* {
    if (i + 1 >= argc) FatalError(message, arg);
    return argv[i + 1];
  };
  if (std::strcmp(arg, "-query") == 0 || std::strcmp(arg, "-indirect") == 0) {
    xdmcpManagerName = value("Xserver: missing %s host name in command line\n");
    xdmcpStartMode = arg[1] == 'q' ? XdmcpQuery : XdmcpIndirect;
    return i + 2;
  }
  if (std::strcmp(arg, "-broadcast") == 0) {
    xdmcpStartMode = XdmcpBroadcast;
    return i + 1;
  }
  if (std::strcmp(arg, "-port") == 0) {
    xdmcpPort = static_cast<uint16_t>(std::atoi(value("Xserver: missing port number in command line\n")));
    return i + 2;
  }
  if (std::strcmp(arg, "-from") == 0) {
    xdmcpFromName = value("Xserver: missing -from host name in command line\n");
    return i + 2;
  }
  if (std::strcmp(arg, "-once") == 0) {
    OneSession = true;
    return i + 1;
  }
  if (std::strcmp(arg, "-class") == 0) {
    defaultDisplayClass = value("Xserver: missing class name in command line\n");
    return i + 2;
  }
  if (std::strcmp(arg, "-cookie") == 0) {
    xdmcpCookie = value("Xserver: missing cookie data in command line\n");
    return i + 2;
  }
  if (std::strcmp(arg, "-displayID") == 0) {
    xdmcpDisplayID = value("Xserver: missing displayID in command line\n");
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
