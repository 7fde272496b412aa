// What the menu helper and its hook library share: the messages the helper
// posts to the window whose menus it wants. Both carry the helper's window
// in wParam and, in lParam, the request's sequence number in the high 32
// bits (given back as the reply's dwData) and, for a description, the
// submenu about to be opened (0 for none) in the low 32 bits.
#ifndef SENDWNDCMD_MENUHOOK_H
#define SENDWNDCMD_MENUHOOK_H

// Answered with the window's menu bar as the menu socket's XML.
#define kHwMenuDescribeMessage L"HwMenuDescribe"
// Answered with "opened" once the window's Open command is posted to it,
// "none" when its menus have no Open command.
#define kHwMenuOpenMessage L"HwMenuOpen"
#define kHwMenuHookProcName "HwMenuHookProc"
#define kHwMenuHookLibrary L"sendwndhook.dll"

#endif
