// What the server core asks of RENDER: its command-line option sets the
// colormap policy of indexed picture formats (PictureCmapPolicy, kept with
// the formats).
#pragma once

#include "render/picture.h"
