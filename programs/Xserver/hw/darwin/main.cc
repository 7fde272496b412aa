// The process entry: the server's own entry does the work.
#include "dix/main.h"

int main(int argc, char** argv, char** envp) { return dix_main(argc, argv, envp); }
