#include "windows/window.h"

WindowPtr* WindowTable = nullptr;
