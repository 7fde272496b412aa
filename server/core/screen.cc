#include "core/screen.h"

ScreenInfo screenInfo;
