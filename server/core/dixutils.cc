#include "core/dixutils.h"

void NoopDDA() {}
