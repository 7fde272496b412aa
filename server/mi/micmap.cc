#include "mi/micmap.h"

int defaultColorVisualClass = -1;
