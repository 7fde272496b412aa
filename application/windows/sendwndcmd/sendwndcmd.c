// The Windows side of the menu bridge, run by the product's wine in the
// default bottle.
//
//   sendwndcmd        describes the current window's menus and carries out
//                     the commands read from standard input, one a line:
//                       -a initmenu -m MENU -h WINDOW  the contents of a submenu
//                       -a menu -m COMMAND -h WINDOW   the menu command, chosen
//   sendwndcmd -X     the current window's Open command; with no window
//                     or none in its menus, an open dialog of our own
//                     whose file is opened in the bottle
//
// The current window is the bottle's foreground window (its owner when it
// has no menu), else the topmost visible window of another program that
// has a menu bar. A menu's contents can only be read inside the program
// that made it, so the hook library beside this program is hooked into
// the window's thread for each request and answers with the description.
//
// Descriptions and the word "finished" go to standard output, each as a
// line with its length in bytes followed by the bytes: wine cannot reach
// the menu socket, a local socket of the Mac side, so the product's relay
// reads them there and sends each on a connection of its own.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "menuhook.h"

enum { kCommandLine = WM_APP + 1, kInputEnded = WM_APP + 2, kPollTimer = 1 };
// How often the current window is looked at, and how long a program has to
// answer a request.
enum { kPollMs = 250, kAnswerMs = 5000, kRedescribeTicks = 8 };

static HWND g_helper;
static HMODULE g_hook_library;
static HOOKPROC g_hook_proc;
static ULONG_PTR g_sequence;
static int g_answered;
static char* g_answer;
static size_t g_answer_length;
static HWND g_last_window;
static HWND g_silent_window;
static char* g_last_sent;
static int g_ticks;

static void Emit(const char* data, size_t length) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == NULL || out == INVALID_HANDLE_VALUE) return;
  char header[32];
  const int n = sprintf(header, "%lu\n", (unsigned long)length);
  DWORD written;
  WriteFile(out, header, (DWORD)n, &written, NULL);
  size_t done = 0;
  while (done < length) {
    if (!WriteFile(out, data + done, (DWORD)(length - done), &written, NULL) || written == 0) return;
    done += written;
  }
}

static BOOL OthersWindow(HWND w) {
  DWORD process = 0;
  GetWindowThreadProcessId(w, &process);
  return process != GetCurrentProcessId();
}

static BOOL CALLBACK TopmostWithMenu(HWND w, LPARAM found) {
  if (IsWindowVisible(w) && GetMenu(w) && OthersWindow(w)) {
    *(HWND*)found = w;
    return FALSE;
  }
  return TRUE;
}

static HWND CurrentWindow(void) {
  HWND w = GetForegroundWindow();
  if (w) w = GetAncestor(w, GA_ROOT);
  for (int i = 0; w && i < 8; i++) {
    if (IsWindowVisible(w) && GetMenu(w) && OthersWindow(w)) return w;
    w = GetWindow(w, GW_OWNER);
  }
  HWND found = NULL;
  EnumWindows(TopmostWithMenu, (LPARAM)&found);
  return found;
}

// Posts one request to the window and waits for its answer, taking only
// the messages sent to us meanwhile (the answer among them). The answer
// is kept in g_answer (NULL when there was none).
static BOOL Ask(HWND window, const WCHAR* request, HMENU popup) {
  free(g_answer);
  g_answer = NULL;
  g_answer_length = 0;
  g_answered = 0;
  if (!g_hook_proc || !IsWindow(window)) return FALSE;
  const DWORD thread = GetWindowThreadProcessId(window, NULL);
  HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, g_hook_proc, g_hook_library, thread);
  if (!hook) return FALSE;
  const ULONG_PTR sequence = ++g_sequence;
  const LPARAM lp = (LPARAM)(((unsigned long long)(sequence & 0xffffffffu) << 32) |
                             (unsigned long long)(unsigned long)(ULONG_PTR)popup);
  BOOL posted = PostMessageW(window, RegisterWindowMessageW(request), (WPARAM)g_helper, lp);
  const DWORD start = GetTickCount();
  while (posted && !g_answered) {
    const DWORD spent = GetTickCount() - start;
    if (spent >= kAnswerMs || !IsWindow(window)) break;
    MsgWaitForMultipleObjects(0, NULL, FALSE, kAnswerMs - spent, QS_SENDMESSAGE);
    MSG m;
    // A filter that takes no posted message: only sent ones are handled.
    PeekMessageW(&m, NULL, WM_APP + 100, WM_APP + 100, PM_NOREMOVE);
  }
  UnhookWindowsHookEx(hook);
  return g_answered;
}

// The contents of one submenu, once the program has been told it opens.
static void DescribeOpening(HWND window, HMENU popup) {
  if (window == g_silent_window || !Ask(window, kHwMenuDescribeMessage, popup) || !g_answer) return;
  Emit(g_answer, g_answer_length);
  free(g_last_sent);
  g_last_sent = g_answer;
  g_answer = NULL;
}

static void Poll(void) {
  HWND window = CurrentWindow();
  const BOOL changed = window != g_last_window;
  g_last_window = window;
  if (!window) {
    // The program has gone: so do its menus, with a description of none.
    // It is sent again now and then, since one that comes while a menu
    // waits for its contents is not merged.
    static const char kNone[] = "<menus><hwnd>0x00000000</hwnd></menus>";
    if (g_last_sent && (changed || ++g_ticks >= kRedescribeTicks)) {
      g_ticks = 0;
      Emit(kNone, sizeof kNone - 1);
      free(g_last_sent);
      g_last_sent = _strdup(kNone);
    }
    return;
  }
  if (changed) g_silent_window = NULL;
  // A program that did not answer (one whose threads our hook library
  // cannot join) is asked again only once it is current anew.
  if (window == g_silent_window) return;
  if (changed || ++g_ticks >= kRedescribeTicks) {
    g_ticks = 0;
    if (!Ask(window, kHwMenuDescribeMessage, NULL)) {
      g_silent_window = window;
      return;
    }
    if (!g_answer || (g_last_sent && strcmp(g_last_sent, g_answer) == 0)) return;
    Emit(g_answer, g_answer_length);
    free(g_last_sent);
    g_last_sent = g_answer;
    g_answer = NULL;
  }
}

static void Carry(char* line) {
  const char* action = NULL;
  unsigned long long id = 0, window = 0;
  int have_id = 0, have_window = 0;
  for (char* word = strtok(line, " \t\r"); word; word = strtok(NULL, " \t\r")) {
    char* value = strtok(NULL, " \t\r");
    if (!value) break;
    if (strcmp(word, "-a") == 0) {
      action = value;
    } else if (strcmp(word, "-m") == 0) {
      // The far side prints the number signed.
      id = (unsigned long long)(unsigned int)strtol(value, NULL, 10);
      have_id = 1;
    } else if (strcmp(word, "-h") == 0) {
      char* end;
      window = strtoull(value, &end, 0);
      have_window = end != value;
    }
  }
  if (!action || !have_id) return;
  HWND w = have_window ? (HWND)(ULONG_PTR)window : NULL;
  if (strcmp(action, "menu") == 0) {
    if (w && IsWindow(w) && OthersWindow(w))
      PostMessageW(w, id >= 0xF000 && id <= 0xFFFF ? WM_SYSCOMMAND : WM_COMMAND,
                   id >= 0xF000 && id <= 0xFFFF ? (WPARAM)id : MAKEWPARAM((WORD)id, 0), 0);
  } else if (strcmp(action, "initmenu") == 0) {
    // Always answered, so that the far side stops waiting: the contents
    // when the program gave them, then "finished".
    if (w && IsWindow(w) && OthersWindow(w)) DescribeOpening(w, (HMENU)(ULONG_PTR)id);
    Emit("finished", 8);
  }
}

static LRESULT CALLBACK HelperProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_COPYDATA: {
      const COPYDATASTRUCT* copy = (const COPYDATASTRUCT*)lp;
      if (copy->dwData != (g_sequence & 0xffffffffu) || g_answered) return FALSE;
      g_answer = (char*)malloc(copy->cbData + 1);
      if (!g_answer) return FALSE;
      memcpy(g_answer, copy->lpData, copy->cbData);
      g_answer[copy->cbData] = '\0';
      g_answer_length = copy->cbData;
      g_answered = 1;
      return TRUE;
    }
    case WM_TIMER:
      Poll();
      return 0;
    case kCommandLine:
      Carry((char*)lp);
      free((char*)lp);
      return 0;
    case kInputEnded:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(w, m, wp, lp);
}

// Standard input, a line at a time, to the helper's window.
static DWORD WINAPI ReadCommands(LPVOID unused) {
  (void)unused;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  char buffer[4096];
  size_t held = 0;
  DWORD n;
  while (in && in != INVALID_HANDLE_VALUE && ReadFile(in, buffer + held, (DWORD)(sizeof buffer - held), &n, NULL) &&
         n > 0) {
    held += n;
    char* start = buffer;
    for (char* newline; (newline = memchr(start, '\n', held - (size_t)(start - buffer)));) {
      *newline = '\0';
      char* line = _strdup(start);
      if (line) PostMessageW(g_helper, kCommandLine, 0, (LPARAM)line);
      start = newline + 1;
    }
    held -= (size_t)(start - buffer);
    memmove(buffer, start, held);
    if (held == sizeof buffer) held = 0;  // a line longer than any command
  }
  PostMessageW(g_helper, kInputEnded, 0, 0);
  return 0;
}

static BOOL LoadHook(void) {
  WCHAR path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(NULL, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return FALSE;
  WCHAR* slash = wcsrchr(path, L'\\');
  if (!slash || (size_t)(slash + 1 - path) + wcslen(kHwMenuHookLibrary) >= MAX_PATH) return FALSE;
  wcscpy(slash + 1, kHwMenuHookLibrary);
  g_hook_library = LoadLibraryW(path);
  if (g_hook_library) g_hook_proc = (HOOKPROC)(void*)GetProcAddress(g_hook_library, kHwMenuHookProcName);
  return g_hook_proc != NULL;
}

// File > Open with no Windows program to ask: a document of the bottle
// picked here opens in the bottle's program for it.
static int OpenOurOwn(void) {
  WCHAR file[MAX_PATH * 4] = L"";
  OPENFILENAMEW open;
  ZeroMemory(&open, sizeof open);
  open.lStructSize = sizeof open;
  open.lpstrFile = file;
  open.nMaxFile = sizeof file / sizeof file[0];
  open.lpstrFilter = L"All files\0*.*\0";
  open.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_EXPLORER;
  if (!GetOpenFileNameW(&open)) return 0;
  return (INT_PTR)ShellExecuteW(NULL, L"open", file, NULL, NULL, SW_SHOWNORMAL) > 32 ? 0 : 1;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR line, int show) {
  (void)previous;
  (void)show;
  WNDCLASSW c = {0};
  c.lpfnWndProc = HelperProc;
  c.hInstance = instance;
  c.lpszClassName = L"HwSendWndCmd";
  RegisterClassW(&c);
  // A window of its own, never shown, that the hooks' answers reach.
  g_helper = CreateWindowW(L"HwSendWndCmd", L"", WS_POPUP, 0, 0, 1, 1, NULL, NULL, instance, NULL);
  if (!g_helper) {
    fprintf(stderr, "sendwndcmd: could not make its window (error %lu)\n", GetLastError());
    return 1;
  }
  const BOOL hooked = LoadHook();
  if (!hooked) fprintf(stderr, "sendwndcmd: could not load %ls\n", kHwMenuHookLibrary);

  if (strstr(line, "-X")) {
    HWND window = CurrentWindow();
    if (window && Ask(window, kHwMenuOpenMessage, NULL) && g_answer && strcmp(g_answer, "opened") == 0) {
      SetForegroundWindow(window);
      return 0;
    }
    return OpenOurOwn();
  }

  HANDLE reader = CreateThread(NULL, 0, ReadCommands, NULL, 0, NULL);
  if (!reader) return 1;
  CloseHandle(reader);
  SetTimer(g_helper, kPollTimer, kPollMs, NULL);
  Poll();
  MSG m;
  while (GetMessageW(&m, NULL, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return 0;
}
