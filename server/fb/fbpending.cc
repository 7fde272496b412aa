#include "fb/fbpending.h"

void fbPolyArc(DrawablePtr, GCPtr, int, xArc*) {}
void miPolyFillArc(DrawablePtr, GCPtr, int, xArc*) {}
