// The product's process entry: its classes registered, then the server's
// own entry, which runs the application on this thread and the X server
// on one of its own.
#include "application/product_classes.h"
#include "dix/main.h"

int main(int argc, char** argv, char** envp) {
  hw::RegisterProductClasses();
  return dix_main(argc, argv, envp);
}
