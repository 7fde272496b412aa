#include "programs/Xserver/hw/darwin/quartz/xpr/x-hook.h"

#include <vector>

namespace {

XHookProc ProcedureOf(const XListCell* pair) { return reinterpret_cast<XHookProc>(XPairSecond(pair)); }

}  // namespace

XListCell* x_hook_add(XListCell* list, XHookProc procedure, void* data) {
  XListCell* pair = x_list_alloc_cell();
  if (!pair) return list;
  XPairSet(pair, data, reinterpret_cast<void*>(procedure));
  XListCell* added = x_list_prepend(list, pair);
  if (added == list) x_list_free_1(pair);
  return added;
}

XListCell* x_hook_remove(XListCell* list, XHookProc procedure, void* data) {
  XListCell** link = &list;
  while (*link) {
    XListCell* cell = *link;
    auto* pair = static_cast<XListCell*>(cell->data);
    if (ProcedureOf(pair) == procedure && XPairFirst(pair) == data) {
      *link = cell->next;
      x_list_free_1(pair);
      x_list_free_1(cell);
    } else {
      link = &cell->next;
    }
  }
  return list;
}

void x_hook_run(XListCell* list, void* argument) {
  struct Hook {
    XHookProc procedure;
    void* data;
  };
  std::vector<Hook> hooks;
  hooks.reserve(x_list_length(list));
  for (; list; list = list->next) {
    auto* pair = static_cast<XListCell*>(list->data);
    hooks.push_back({ProcedureOf(pair), XPairFirst(pair)});
  }
  for (const Hook& hook : hooks) hook.procedure(argument, hook.data);
}

void x_hook_free(XListCell* list) {
  for (XListCell* cell = list; cell; cell = cell->next) x_list_free_1(static_cast<XListCell*>(cell->data));
  x_list_free(list);
}
