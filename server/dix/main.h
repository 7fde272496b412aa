// The server's entry: the generation loop. The process's main (with the back
// end) calls it; in the full program it is called a second time on the
// server thread.
#pragma once

#include <cstdint>

// Runs server generations until termination is asked for; returns 0.
int dix_main(int argc, char** argv, char** envp);
// One generation's set-up, from the OS layer's to the window system's start
// (the back end's screens and the extensions on the way), ready for
// Dispatch.
void StartGeneration(int argc, char** argv);
// Frees what the generation made once Dispatch has returned. True when the
// server is to end: the listening socket is then closed and the back end
// has given up.
bool EndGeneration();

// The number of the current generation: 1 during the first.
extern uint32_t serverGeneration;
// The command line of the running call of dix_main.
extern int argcGlobal;
extern char** argvGlobal;

// Prepares the visual set-up of the screens of a generation.
void InitVisualWrap();
