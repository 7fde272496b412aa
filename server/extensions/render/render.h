// What the server core asks of RENDER.
#pragma once

#include <cstdint>

// Colormap policy for indexed picture formats: 0 default, 1 mono, 2 gray,
// 3 color, 4 all. Set by "-render policy" (RENDER's option of the command
// line).
extern int32_t PictureCmapPolicy;
// The policy named by the text (exact, case-sensitive), or -1.
int PictureParseCmapPolicy(const char* name);
