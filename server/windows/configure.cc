#include "dix/resource.h"
