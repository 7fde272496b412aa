// hwcontrol: sends one request to a running application's control port and
// prints the answer's lines.
//   hwcontrol [-s SOCKET] COMMAND [FIELD...]
// The socket defaults to $HW_CONTROL. Exits 0 on OK, 1 on ERR or when the
// port cannot be reached, 2 on wrong usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/appkit/control_port.h"

int main(int argc, char** argv) {
  std::string path;
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "-s") == 0) {
    path = argv[2];
    first = 3;
  } else if (const char* env = std::getenv(platform::kControlPortVariable)) {
    path = env;
  }
  if (path.empty() || first >= argc) {
    std::fprintf(stderr, "usage: hwcontrol [-s SOCKET] COMMAND [FIELD...]   (the socket defaults to $%s)\n",
                 platform::kControlPortVariable);
    return 2;
  }
  std::vector<std::string> fields(argv + first, argv + argc);
  std::vector<std::string> lines;
  std::string error;
  if (!platform::SendControlRequest(path, fields, &lines, &error)) {
    std::fprintf(stderr, "hwcontrol: %s\n", error.c_str());
    return 1;
  }
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  return 0;
}
