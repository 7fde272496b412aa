// The main fuzz target: the server script (server_script.h) as the input
// gives it.
#include "server_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::RunServerScript(data, size);
  return 0;
}
