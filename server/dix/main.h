// The server's entry: the generation loop. The process's main (with the back
// end) calls it; in the full program it is called a second time on the
// server thread.
#pragma once

#include <cstdint>

// Runs server generations until termination is asked for; returns 0.
int dix_main(int argc, char** argv, char** envp);

// The number of the current generation: 1 during the first.
extern uint32_t serverGeneration;
// The command line of the running call of dix_main.
extern int argcGlobal;
extern char** argvGlobal;

// Prepares the visual set-up of the screens of a generation.
void InitVisualWrap();
