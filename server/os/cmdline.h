// The server's command line: options become settings before the first
// server generation.
#pragma once

// Parses argv[1] .. argv[argc - 1]. Ends the server on a bad display name
// or an unrecognised option; exits with status 0 after "-help".
void ProcessCommandLine(int argc, char* argv[]);
// The usage text, through ErrorF.
void UseMsg();

// Settings that only the command line writes.
extern bool permitOldBugs;            // "bc": bug-compatibility mode
extern int monitorResolution;         // "-dpi": 0 = from the screen size
extern char* dev_tty_from_init;       // "ttyxx": started from init on that tty
