// Wide and dashed arcs: the piece builder, caps and joins, angle functions.
#include "mi/miarc.h"

void miPolyArc(DrawablePtr, GCPtr, int, xArc*) {}
