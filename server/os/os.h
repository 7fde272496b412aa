// Operating-system services of the server: memory, the clock, logging and
// fatal errors, the lock file, signals, external processes and the
// per-generation OS set-up.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <sys/types.h>

#include "proto/misc.h"

// ---- Memory -------------------------------------------------------------
// Sizes are rounded up to a multiple of 4; sizes of 0 or less give null.
// The XNF forms end the server with "Out of memory" when a positive size
// cannot be had; the plain forms do so only while Must_have_memory is set.
extern bool Must_have_memory;
void* Xalloc(long size);
void* Xcalloc(long size);
void* Xrealloc(void* block, long size);
void Xfree(void* block);
char* Xstrdup(const char* s);
void* XNFalloc(long size);
void* XNFcalloc(long size);
void* XNFrealloc(void* block, long size);
char* XNFstrdup(const char* s);
void OsInitAllocator();

// Overflow-checked count * size for callers that allocate arrays; returns
// -1 when the product does not fit a positive long.
long XallocArraySize(long count, long size);
// Tests make allocations fail: while set, an allocation (Xalloc family) for
// which the hook returns true fails as if the system had no memory. With
// `requiredToo` false the hook is asked about the plain forms only (the XNF
// forms and those under Must_have_memory always get their memory), so that
// only the failures the server is meant to survive are injected.
using AllocFailHook = bool (*)(long size);
void SetAllocFailHookForTesting(AllocFailHook hook, bool requiredToo = true);

// ---- Clock --------------------------------------------------------------
// Milliseconds from a monotonic clock, wrapping at 32 bits. Compare two
// values by their signed 32-bit difference.
uint32_t GetTimeInMillis();
// Tests replace the clock; null restores the real one.
using TimeSource = uint32_t (*)();
void SetTimeSourceForTesting(TimeSource source);

// ---- Logging (no log file; everything goes to standard error) -----------
enum MessageType {
  X_PROBED = 0,
  X_CONFIG = 1,
  X_DEFAULT = 2,
  X_CMDLINE = 3,
  X_NOTICE = 4,
  X_ERROR = 5,
  X_WARNING = 6,
  X_INFO = 7,
  X_NONE = 8,
  X_NOT_IMPLEMENTED = 9,
};

enum LogParameter { XLOG_FLUSH = 0, XLOG_SYNC = 1, XLOG_VERBOSITY = 2, XLOG_FILE_VERBOSITY = 3 };

// Messages with a verbosity up to logVerbosity reach standard error; up to
// logFileVerbosity they go to the log file (or the early-message buffer).
extern int logVerbosity;
extern int logFileVerbosity;

void ErrorF(const char* format, ...) __attribute__((format(printf, 1, 2)));
void VErrorF(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
void LogWrite(int verbosity, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogVWrite(int verbosity, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
void LogMessage(MessageType type, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogMessageVerb(MessageType type, int verbosity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void LogVMessageVerb(MessageType type, int verbosity, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
void DebugF(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogPrintMarkers();
bool LogSetParameter(LogParameter parameter, int value);
const char* LogInit(const char* fileNameFormat, const char* backupSuffix);
void LogClose();
void AuditF(const char* format, ...) __attribute__((format(printf, 1, 2)));
void VAuditF(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
[[noreturn]] void FatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void AbortServer();
void Error(const char* text);
void FreeAuditTimer();

// Tests observe the fatal path: when set, the hook runs after the message is
// written and clean-up is done, in place of abort()/exit(1), and receives the
// formatted message. It must not return (a test typically longjmps or throws
// out of the server code). A FatalError while one is already running still
// aborts the process. Setting the hook (null included) also forgets an
// earlier fatal error, so the next one is a first one again.
using FatalHook = void (*)(const char* message);
void SetFatalHookForTesting(FatalHook hook);

// ---- Start-up, lock file, signals, processes -----------------------------
extern char* display;        // the display number as text
extern char LockFile[1024];  // lock file held by this server
extern bool nolock;
extern bool StillLocking;
// Directory of the lock file ("/tmp"); tests point it at a private one.
extern const char* LockDir;
// Pause between attempts to create the temporary lock file (2 seconds);
// tests set it to 0.
extern unsigned LockRetrySleepSeconds;
extern long limitDataSpace, limitStackSpace, limitNoFile;
extern bool CoreDump;

void OsInit();
void OsCleanup(bool terminating);
void LockServer();
void UnlockServer();
void InitGlobals();
void OsVendorInit();
void CheckUserParameters(int argc, char** argv, char** envp);
// The checks CheckUserParameters makes for a server that runs with raised
// privileges, made whatever the process's user IDs are (for tests).
void CheckUserParametersPrivileged(int argc, char** argv, char** envp);
void CheckUserAuthorization();

using OsSigHandlerPtr = void (*)(int);
OsSigHandlerPtr OsSignal(int sig, OsSigHandlerPtr handler);
void GiveUp(int sig);
void AutoResetServer(int sig);
void OsBlockSignals();
void OsReleaseSignals();

// Smart-scheduler clock (milliseconds) and its interval timer.
extern bool SmartScheduleDisable;
extern long SmartScheduleInterval;
extern long SmartScheduleSlice;
extern long SmartScheduleMaxSlice;
extern volatile long SmartScheduleTime;
// When the running client's turn ends (LONG_MAX between turns): the timer
// sets isItTimeToYield once SmartScheduleTime reaches it, so that the
// request loop reads one flag per request rather than the time.
extern volatile long SmartScheduleTurnEnd;
extern volatile bool SmartScheduleIdle;
extern volatile bool SmartScheduleTimerStopped;
bool SmartScheduleInit();
bool SmartScheduleStartTimer();
void SmartScheduleTimer(int sig);

// External commands. System/Popen run "/bin/sh -c command": only for text
// that the server itself composes. Callers with any client-supplied or
// user-supplied part use the argument-vector forms, which never use a shell.
int System(const char* command);
FILE* Popen(const char* command, const char* type);
int Pclose(FILE* stream);
int SystemArgv(const char* const argv[]);
FILE* PopenArgv(const char* const argv[], const char* type);
FILE* Fopen(const char* path, const char* mode);
int Fclose(FILE* stream);

// Font library hook: no authorization data is passed to font servers.
int set_font_authorizations(char** authorizations, int* authlen, void* client);
