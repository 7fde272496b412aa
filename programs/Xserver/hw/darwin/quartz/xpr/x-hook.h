// Hook lists: procedure and data pairs run as notifications. A hook list is
// a list whose cells' data are pair cells (the hook's data first, its
// procedure second).
#pragma once

#include "programs/Xserver/hw/darwin/quartz/xpr/x-list.h"

using XHookProc = void (*)(void* argument, void* data);

// Prepends the pair (procedure, data); returns the new list.
XListCell* x_hook_add(XListCell* list, XHookProc procedure, void* data);
// Removes and frees every pair with that procedure and data.
XListCell* x_hook_remove(XListCell* list, XHookProc procedure, void* data);
// procedure(argument, data) for every pair, most recently added first. The
// pairs are copied before the first call, so a hook may add or remove hooks
// (itself included) while they run: the change shows in the next run.
void x_hook_run(XListCell* list, void* argument);
// Frees every pair and cell of the list.
void x_hook_free(XListCell* list);
