#include "mi/migc.h"

#include "os/os.h"

GCOps* miCreateGCOps(const GCOps* prototype) {
  auto* ops = static_cast<GCOps*>(XNFalloc(sizeof(GCOps)));
  *ops = *prototype;
  ops->devPrivate.val = 1;
  return ops;
}

void miDestroyGCOps(GCOps* ops) {
  if (ops && ops->devPrivate.val) Xfree(ops);
}
