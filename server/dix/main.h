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

// The generation's objects of screen `index` once the back end has set it up:
// scratch pixmaps, the screen's resources, scratch GCs, the default stipple,
// the default colormap (unless the screen made it) and the root window.
// Null on success, else what failed.
const char* CreateScreenObjects(int index);
// Frees what CreateScreenObjects made and the screen itself, last screen
// first; screenInfo then counts the screens below it.
void CloseScreenObjects(int index);
