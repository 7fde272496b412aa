// RENDER: the compositing model. Until it is built only the colormap policy
// option exists and the extension registers nothing.
#include "extensions/render/render.h"

#include <cstring>

#include "extensions/extinit.h"

int32_t PictureCmapPolicy = 0;

int PictureParseCmapPolicy(const char* name) {
  static const char* const policies[] = {"default", "mono", "gray", "color", "all"};
  for (int i = 0; i < 5; i++)
    if (std::strcmp(name, policies[i]) == 0) return i;
  return -1;
}

void RenderExtensionInit() {}
