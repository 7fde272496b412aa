// What the server core asks of RENDER: its command-line option sets the
// colormap policy of indexed picture formats (PictureCmapPolicy, kept with
// the formats).
#pragma once

#include <array>

#include "dix/client.h"
#include "proto/renderproto.h"
#include "render/picture.h"

// The handler of each RENDER minor opcode; every request reaches its
// handler through this table, so another extension may put a handler of
// its own in front of one (XINERAMA does, to replay requests per screen).
extern std::array<ProcFunc, RenderNumberRequests> ProcRenderVector;
