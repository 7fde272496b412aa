// The colour name database: names of colours and their RGB values, read
// from a text file once per process and looked up by the colour requests.
#pragma once

#include <cstdint>

// The database file without its ".txt" extension. Settable from the
// command line; the default is the system's colour database.
extern char* rgbPath;

// Loads the database the first time it is called in the process; true when
// it is (or already was) loaded, false when the file cannot be opened.
bool OsInitColors();

// True and the 16-bit components when `name` (length bytes, compared with
// ISO Latin-1 upper case folded to lower case) is in the database. The
// screen is not used: one database serves every screen.
bool OsLookupColor(int screen, const char* name, unsigned length, uint16_t* red, uint16_t* green,
                   uint16_t* blue);

// Test-only: forgets the loaded database so that the next OsInitColors
// reads the file again.
void ResetColorDatabaseForTesting();
