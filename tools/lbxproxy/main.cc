// hearthway-lbxproxy: carries the X clients of its own display to a server
// over one LBX connection.
//
//   hearthway-lbxproxy [-display :N] :M [-nozlib] [-level 1-9] [-nodelta]
//                      [-noqext] [-notags] [-noprops] [-nogfx] [-noimage] [-nocmap]
//                      [-tagbytes N] [-verbose] [-trace] [-stats]
//
// -display names the server (else $DISPLAY); :M is the proxy's own display,
// whose socket is /tmp/.X11-unix/X<M> and lock file /tmp/.Hearthway<M>-lock,
// the lock the display's servers take: a server asked for :M moves past it.
// Once it listens it prints "ready" on standard output. With -stats it
// prints, on exit, the bytes it wrote to and read from the server
// ("stats: to-server N from-server M"). -propcache N
// bounds the bytes of property values the proxy keeps (16 MiB by default),
// -tagbytes N the tagged font and keyboard data (4 MiB).
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/lbxproxy/proxy.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: hearthway-lbxproxy [-display :N] :M [-nozlib] [-level 1-9] [-nodelta] [-noqext] "
               "[-notags] [-noprops] [-nogfx] [-noimage] [-nocmap] [-tagbytes N] [-propcache N] [-verbose] [-trace] "
               "[-stats]\n");
}

// ":N" or ":N.S" or "unix:N": the display number, or -1.
int DisplayNumber(const std::string& name) {
  size_t colon = name.rfind(':');
  if (colon == std::string::npos) return -1;
  const std::string host = name.substr(0, colon);
  if (!host.empty() && host != "unix") return -1;
  std::string rest = name.substr(colon + 1);
  const size_t dot = rest.find('.');
  if (dot != std::string::npos) rest = rest.substr(0, dot);
  if (rest.empty() || rest.size() > 5) return -1;
  for (char ch : rest) {
    if (ch < '0' || ch > '9') return -1;
  }
  return std::atoi(rest.c_str());
}

void OnSignal(int) { lbxproxy::Proxy::requestStop(); }

}  // namespace

int main(int argc, char** argv) {
  lbxproxy::ProxyConfig config;
  std::string server = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  int own = -1;
  bool stats = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-display" && i + 1 < argc) {
      server = argv[++i];
    } else if (a == "-nozlib") {
      config.options.zlib = false;
    } else if (a == "-level" && i + 1 < argc) {
      const int level = std::atoi(argv[++i]);
      if (level < 1 || level > 9) {
        Usage();
        return 2;
      }
      config.options.zlibLevel = level;
    } else if (a == "-nodelta") {
      config.requestDeltas = false;
    } else if (a == "-noqext") {
      config.queryExtension = false;
    } else if (a == "-notags") {
      config.tags = false;
    } else if (a == "-tagbytes" && i + 1 < argc) {
      char* end = nullptr;
      const unsigned long long n = std::strtoull(argv[++i], &end, 10);
      if (!end || *end != '\0' || argv[i][0] < '0' || argv[i][0] > '9' || n > (1ull << 32)) {
        Usage();
        return 2;
      }
      config.tagBytes = static_cast<size_t>(n);
    } else if (a == "-noprops") {
      config.props = false;
    } else if (a == "-propcache" && i + 1 < argc) {
      // Bytes of property values the proxy keeps at most (values its
      // clients stored and the server has not had are always kept).
      char* end = nullptr;
      const unsigned long long bytes = std::strtoull(argv[++i], &end, 10);
      if (!end || *end != '\0' || argv[i][0] == '-' || argv[i][0] == '\0') {
        Usage();
        return 2;
      }
      config.propsCache = static_cast<size_t>(bytes);
    } else if (a == "-nogfx") {
      config.gfx = false;
    } else if (a == "-noimage") {
      config.images = false;
    } else if (a == "-nocmap") {
      config.cmap = false;
    } else if (a == "-stats") {
      stats = true;
    } else if (a == "-verbose") {
      config.verbose = true;
    } else if (a == "-trace") {
      config.verbose = true;
      config.trace = true;
    } else if (!a.empty() && a[0] == ':' && own < 0) {
      own = DisplayNumber(a);
      if (own < 0) {
        Usage();
        return 2;
      }
    } else {
      Usage();
      return 2;
    }
  }
  config.options.colormapGrabs = config.cmap;
  const int target = DisplayNumber(server);
  if (target < 0 || own < 0) {
    Usage();
    return 2;
  }
  if (target == own) {
    std::fprintf(stderr, "hearthway-lbxproxy: the proxy cannot take the server's own display\n");
    return 2;
  }
  config.serverSocket = "/tmp/.X11-unix/X" + std::to_string(target);
  config.listenPath = "/tmp/.X11-unix/X" + std::to_string(own);
  config.lockPath = "/tmp/.Hearthway" + std::to_string(own) + "-lock";

  struct sigaction sa{};
  sa.sa_handler = OnSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);

  lbxproxy::Proxy proxy(config);
  std::string error;
  if (!proxy.connectServer(&error)) {
    std::fprintf(stderr, "hearthway-lbxproxy: %s\n", error.c_str());
    return 1;
  }
  if (!proxy.listen(&error)) {
    std::fprintf(stderr, "hearthway-lbxproxy: %s\n", error.c_str());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  const int status = proxy.run();
  if (stats) {
    std::printf("%s\n", lbxproxy::WireStatsLine(proxy.wireStats()).c_str());
    std::fflush(stdout);
  }
  return status;
}
