// The part of the menu helper that runs inside the program whose menus are
// mirrored. A menu's items can be read only by the process that made the
// menu, so the helper hooks the window's thread with this library; the
// hook answers the helper's requests there and sends the answer back in a
// WM_COPYDATA message to the helper's own window.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "menuhook.h"

// A growing UTF-8 text.
typedef struct {
  char* data;
  size_t length, capacity;
  int failed;
} Text;

static void Append(Text* t, const char* bytes, size_t n) {
  if (t->failed) return;
  if (t->length + n + 1 > t->capacity) {
    size_t capacity = t->capacity ? t->capacity : 1024;
    while (t->length + n + 1 > capacity) capacity *= 2;
    char* grown = t->data ? (char*)HeapReAlloc(GetProcessHeap(), 0, t->data, capacity)
                          : (char*)HeapAlloc(GetProcessHeap(), 0, capacity);
    if (!grown) {
      t->failed = 1;
      return;
    }
    t->data = grown;
    t->capacity = capacity;
  }
  CopyMemory(t->data + t->length, bytes, n);
  t->length += n;
  t->data[t->length] = '\0';
}

static void AppendString(Text* t, const char* s) { Append(t, s, lstrlenA(s)); }

static void AppendNumber(Text* t, const char* format, unsigned long long n) {
  char digits[32];
  wsprintfA(digits, format, n);
  AppendString(t, digits);
}

// A title as the menu socket carries it: UTF-8, escaped for XML; control
// characters as ^ and two hex digits (the tab before an accelerator is
// ^09), the backspace that right-aligns an accelerator as ^00, so that the
// far side finds the accelerator either way, and the registered sign as
// ^0C^0A.
static void AppendTitle(Text* t, const WCHAR* title) {
  for (const WCHAR* c = title; *c; c++) {
    char out[8];
    int n = 0;
    if (*c == L'&') {
      AppendString(t, "&amp;");
      continue;
    }
    if (*c == L'<') {
      AppendString(t, "&lt;");
      continue;
    }
    if (*c == L'>') {
      AppendString(t, "&gt;");
      continue;
    }
    if (*c == 0x00AE) {
      AppendString(t, "^0C^0A");
      continue;
    }
    if (*c == L'\b') {
      AppendString(t, "^00");
      continue;
    }
    if (*c < 0x20) {
      wsprintfA(out, "^%02X", (unsigned)*c);
      AppendString(t, out);
      continue;
    }
    // A surrogate pair converts as one character.
    const int units = (*c >= 0xD800 && *c < 0xDC00 && c[1] >= 0xDC00 && c[1] < 0xE000) ? 2 : 1;
    n = WideCharToMultiByte(CP_UTF8, 0, c, units, out, sizeof out, NULL, NULL);
    if (n > 0) Append(t, out, (size_t)n);
    c += units - 1;
  }
}

// The item's text, or an empty string; the caller frees it.
static WCHAR* ItemText(HMENU menu, UINT position) {
  MENUITEMINFOW info;
  ZeroMemory(&info, sizeof info);
  info.cbSize = sizeof info;
  info.fMask = MIIM_STRING;
  if (!GetMenuItemInfoW(menu, position, TRUE, &info)) info.cch = 0;
  WCHAR* text = (WCHAR*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, (info.cch + 1) * sizeof(WCHAR));
  if (!text || info.cch == 0) return text;
  info.cch += 1;
  info.dwTypeData = text;
  if (!GetMenuItemInfoW(menu, position, TRUE, &info)) text[0] = L'\0';
  return text;
}

static void DescribeMenu(Text* t, HMENU menu, int depth) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; i++) {
    MENUITEMINFOW info;
  ZeroMemory(&info, sizeof info);
  info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU;
    if (!GetMenuItemInfoW(menu, (UINT)i, TRUE, &info)) continue;
    WCHAR* title = (info.fType & MFT_SEPARATOR) ? NULL : ItemText(menu, (UINT)i);
    if (info.hSubMenu && depth < 8) {
      // A submenu is named by its handle, which the helper's requests for
      // its contents give back.
      AppendString(t, "<menu><menuid>");
      AppendNumber(t, "%lu", (unsigned long)(ULONG_PTR)info.hSubMenu);
      AppendString(t, "</menuid><title>");
      if (title) AppendTitle(t, title);
      AppendString(t, "</title>");
      DescribeMenu(t, info.hSubMenu, depth + 1);
      AppendString(t, "</menu>");
    } else {
      AppendString(t, "<menuitem><menuid>");
      AppendNumber(t, "%lu", title && title[0] ? (unsigned long)info.wID : 0ul);
      AppendString(t, "</menuid><state>");
      AppendNumber(t, "%lu", title && title[0] ? (unsigned long)info.fState : 0ul);
      AppendString(t, "</state><title>");
      if (title) AppendTitle(t, title);
      AppendString(t, "</title></menuitem>");
    }
    if (title) HeapFree(GetProcessHeap(), 0, title);
  }
}

// Where a submenu stands in its parent, searching the window's menus.
static BOOL FindSubmenu(HMENU in, HMENU wanted, HMENU* parent, UINT* position, int depth) {
  const int count = GetMenuItemCount(in);
  for (int i = 0; i < count && depth < 8; i++) {
    HMENU sub = GetSubMenu(in, i);
    if (!sub) continue;
    if (sub == wanted) {
      *parent = in;
      *position = (UINT)i;
      return TRUE;
    }
    if (FindSubmenu(sub, wanted, parent, position, depth + 1)) return TRUE;
  }
  return FALSE;
}

static BOOL OpenItem(HMENU in, UINT* id, int depth) {
  const int count = GetMenuItemCount(in);
  for (int i = 0; i < count && depth < 8; i++) {
    HMENU sub = GetSubMenu(in, i);
    if (sub) {
      if (OpenItem(sub, id, depth + 1)) return TRUE;
      continue;
    }
    WCHAR* title = ItemText(in, (UINT)i);
    if (!title) continue;
    WCHAR plain[64];
    int n = 0;
    for (const WCHAR* c = title; *c && *c != L'\t' && *c != L'\b' && n < 63; c++)
      if (*c != L'&') plain[n++] = *c;
    plain[n] = L'\0';
    HeapFree(GetProcessHeap(), 0, title);
    const UINT state = GetMenuState(in, (UINT)i, MF_BYPOSITION);
    // "Open", "Open...", "Open…", any case; not "Open Recent" and the like.
    if (n >= 4 && CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, plain, 4, L"Open", 4) == CSTR_EQUAL &&
        (plain[4] == L'\0' || plain[4] == L'.' || plain[4] == 0x2026) && !(state & (MF_GRAYED | MF_DISABLED))) {
      *id = GetMenuItemID(in, i);
      return TRUE;
    }
  }
  return FALSE;
}

static void Reply(HWND helper, HWND window, ULONG_PTR sequence, const char* data, size_t length) {
  COPYDATASTRUCT copy;
  copy.dwData = sequence;
  copy.cbData = (DWORD)length;
  copy.lpData = (void*)data;
  DWORD_PTR result;
  SendMessageTimeoutW(helper, WM_COPYDATA, (WPARAM)window, (LPARAM)&copy, SMTO_ABORTIFHUNG, 5000, &result);
}

static void Answer(const MSG* m, UINT request) {
  HWND window = m->hwnd, helper = (HWND)m->wParam;
  const ULONG_PTR sequence = (ULONG_PTR)((unsigned long long)m->lParam >> 32);
  HMENU bar = GetMenu(window);
  if (!IsWindow(helper)) return;
  if (request == RegisterWindowMessageW(kHwMenuOpenMessage)) {
    UINT id = 0;
    if (bar && OpenItem(bar, &id, 0)) {
      PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, 0), 0);
      Reply(helper, window, sequence, "opened", 6);
    } else {
      Reply(helper, window, sequence, "none", 4);
    }
    return;
  }
  // Asked for one submenu's contents: the program is told that it opens,
  // as when a person opens it, so that it brings its items up to date.
  HMENU popup = (HMENU)(ULONG_PTR)(unsigned long)(m->lParam & 0xffffffffu);
  HMENU parent;
  UINT position;
  const BOOL opening = popup && bar && FindSubmenu(bar, popup, &parent, &position, 0);
  if (opening) {
    SendMessageW(window, WM_INITMENU, (WPARAM)bar, 0);
    SendMessageW(window, WM_INITMENUPOPUP, (WPARAM)popup, MAKELPARAM(position, FALSE));
  }
  Text t = {0};
  AppendString(&t, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><menus><hwnd>");
  AppendNumber(&t, "0x%08lx", (unsigned long)(ULONG_PTR)window);
  AppendString(&t, "</hwnd>");
  if (bar) DescribeMenu(&t, bar, 0);
  AppendString(&t, "</menus>");
  if (opening) SendMessageW(window, WM_UNINITMENUPOPUP, (WPARAM)popup, 0);
  if (!t.failed) Reply(helper, window, sequence, t.data, t.length);
  if (t.data) HeapFree(GetProcessHeap(), 0, t.data);
}

__declspec(dllexport) LRESULT CALLBACK HwMenuHookProc(int code, WPARAM wp, LPARAM lp) {
  if (code == HC_ACTION && wp == PM_REMOVE) {
    const MSG* m = (const MSG*)lp;
    if (m->message == RegisterWindowMessageW(kHwMenuDescribeMessage) ||
        m->message == RegisterWindowMessageW(kHwMenuOpenMessage))
      Answer(m, m->message);
  }
  return CallNextHookEx(NULL, code, wp, lp);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}
