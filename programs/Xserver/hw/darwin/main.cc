// The process entry.
#include <cstdio>

int main() {
  std::printf("hearthway: built; the server's request loop is not in place yet\n");
  return 0;
}
