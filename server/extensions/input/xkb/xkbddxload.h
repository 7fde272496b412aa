// Keymaps by name: compiling keymaps from component names or a keymap name
// with the outside keymap compiler, listing the components it knows, and
// opening compiled keymap files.
//
// The compiler runs as a child process with an argument vector (never a
// shell) and no descriptor of the server's; it reads the keymap description
// from a private memory file and writes the compiled keymap to a pipe, and
// its messages to another, that the server's wait loop reads, so the
// server goes on serving while it runs. Its output is capped and it is killed after a wall-clock limit.
// Names that could pass for options or absolute paths, or that hold
// characters outside the component alphabet, fail the build before
// anything is started.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "dix/client.h"
#include "extensions/input/xkb/xkbdevice.h"
#include "extensions/input/xkb/xkbfile.h"

// ---- Settings -----------------------------------------------------------------------------

// The compiler: a path, or a name searched on the PATH. Defaults to
// "xkbcomp", or the HW_XKB_COMPILER environment variable when set.
const char* XkbCompilerPath();
void XkbSetCompilerPath(const char* path);  // null: back to the default
// Wall-clock limit of one run (ms); default 10 s, or HW_XKB_COMPILER_TIMEOUT_MS.
unsigned XkbCompilerTimeoutMs();
void XkbSetCompilerTimeoutMs(unsigned ms);  // 0: back to the default
// Most bytes of output kept from one run; a run writing more fails.
inline constexpr size_t kXkbCompilerOutputLimit = 8u << 20;
// Most bytes of the compiler's messages kept from one run (more are read
// and dropped).
inline constexpr size_t kXkbCompilerMessageLimit = 256u << 10;
// Paths and names longer than this are refused.
inline constexpr size_t kXkbMaxPath = 1024;

// ---- Names --------------------------------------------------------------------------------

// Whether a character may appear in a component name; expressions (names
// in keymap requests) may also hold '%', '+' and '|'.
bool XkbLegalNameChar(unsigned char c, bool expressions);
// A name the loader accepts: non-empty, shorter than kXkbMaxPath, not
// starting with '-' or '/', every character legal.
bool XkbAcceptableName(const char* name, bool expressions);
// The compiler's warning level for the current debugging flags (1 to 10).
int XkbCompilerWarningLevel();

// ---- Argument vectors -----------------------------------------------------------------------

// base is the XKB base directory (null: none). Empty vectors mean refused.
// By components: the description on standard input, the keymap on
// standard output.
std::vector<std::string> XkbComponentsCompileArgv(const char* base);
// A named keymap "file" or "file(map)", read from the base's keymap folder.
std::vector<std::string> XkbNamedCompileArgv(const char* base, const char* keymapName);
// Listing one component folder's names that match a pattern.
std::vector<std::string> XkbListArgv(const char* base, const char* folder, const char* pattern);

// ---- Running the compiler -----------------------------------------------------------------

struct XkbCompileJob;
using XkbCompileDone = void (*)(void* closure);

// Starts argv with input on its standard input. done(closure) is called
// from the server's wait loop once the child has ended (or was killed);
// null when nothing could be started.
XkbCompileJob* XkbStartCompiler(const std::vector<std::string>& argv, const std::string& input, XkbCompileDone done,
                                void* closure);
// Waits (blocking) until the job has ended; for start-up, tools and tests.
void XkbWaitCompiler(XkbCompileJob* job);
bool XkbCompilerFinished(const XkbCompileJob* job);
// Exited with status 0, within the limits.
bool XkbCompilerSucceeded(const XkbCompileJob* job);
const std::string& XkbCompilerOutput(const XkbCompileJob* job);
// What it wrote to its standard error; written into the server's log, line
// by line, once the child has ended.
const std::string& XkbCompilerMessages(const XkbCompileJob* job);
// Kills the child when it still runs, reaps it and frees the job.
void XkbFreeCompileJob(XkbCompileJob* job);
// The number of compiler children running (for tests).
int XkbRunningCompilers();

// ---- Keymaps by name ----------------------------------------------------------------------

// One keymap build, from XkbStartKeymapBuild to XkbFinishKeymapBuild.
struct XkbKeymapBuild;

// Starts building the keymap the names give (want and need are file
// section masks). When *running comes back true, done(closure) is called
// later and the build must then be finished; otherwise it can be finished
// at once. Null only when no memory.
XkbKeymapBuild* XkbStartKeymapBuild(DeviceIntPtr keyboard, const XkbComponentNames& names, unsigned want,
                                    unsigned need, XkbCompileDone done, void* closure, bool* running);
// The sections found (0: failure) and the new keymap in *result (null on
// failure); frees the build. Kills a compiler still running.
unsigned XkbFinishKeymapBuild(XkbKeymapBuild* build, XkbKeymap** result);

// The blocking form: builds and waits.
unsigned XkbDDXLoadKeymapByNames(DeviceIntPtr keyboard, const XkbComponentNames& names, unsigned want,
                                 unsigned need, XkbKeymap** result);

// The sections a keymap holds (the file section bits).
unsigned XkbKeymapSections(const XkbKeymap* keymap);

// Request component bits of GetKbdByName to file sections and back.
unsigned XkbConvertRequestToFile(unsigned request);
unsigned XkbConvertFileToRequest(unsigned file);

// ---- Compiled keymap files ------------------------------------------------------------------

// Opens the compiled keymap named mapName: a name with a '/' is a path;
// any other is "<name>.xkm" in the output folder (under the base folder
// when that is relative). The path (or "") goes to fileName when given.
FILE* XkbDDXOpenConfigFile(const char* mapName, char* fileName, size_t length);

// ---- Listing ------------------------------------------------------------------------------

inline constexpr int kXkbNumComponentKinds = 6;  // keymaps, keycodes, types, compat, symbols, geometry
extern const char* const kXkbComponentFolders[kXkbNumComponentKinds];

struct XkbComponentList {
  int maxNames;
  const char* patterns[kXkbNumComponentKinds];  // null or empty: not listed
  bool swapped;                                 // entries in the other byte order
  std::string pool;                             // the reply's entries
  int found[kXkbNumComponentKinds];
  int total;
};

enum class XkbListLine { Skip, Entry, Bad };
// One line of the compiler's listing: skipped (comments, warnings, blank
// and continuation lines), an entry (its flags and name) or malformed.
XkbListLine XkbParseListLine(const char* line, unsigned* flags, std::string* name);
// Adds every line of a listing to the kind's names; Success or
// BadImplementation (a malformed line ends the listing).
int XkbAddListing(XkbComponentList* list, int kind, const std::string& text);
// Whether a pattern is listed at all (present, non-empty, and a '(' in it
// closed by the ')' that ends it).
bool XkbListablePattern(const char* pattern);
// The text of a kind's "<folder>.dir" file under the base when the pattern
// is "*" and the file exists.
bool XkbReadDirFile(const char* base, int kind, std::string* text);
// A listing in progress: the kind being listed and its compiler run.
struct XkbListing {
  XkbComponentList* list;
  int kind = 0;
  XkbCompileJob* job = nullptr;
  int status = Success;
};
// Lists kinds until one needs the compiler: true when it started it (call
// again once done(closure) came), false when the listing is over (its
// status in listing->status).
bool XkbListStep(XkbListing* listing, XkbCompileDone done, void* closure);
// Drops a listing's compiler run, if any.
void XkbEndListing(XkbListing* listing);
// The blocking listing of every kind: Success or BadImplementation.
int XkbDDXList(XkbComponentList* list);
