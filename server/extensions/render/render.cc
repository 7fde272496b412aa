// RENDER: the compositing model. Until it is built only the colormap policy
// option exists and the extension registers nothing.
#include "extensions/render/render.h"

#include <cstring>

#include "extensions/extinit.h"
#include "os/cmdline.h"

int32_t PictureCmapPolicy = 0;

int PictureParseCmapPolicy(const char* name) {
  static const char* const policies[] = {"default", "mono", "gray", "color", "all"};
  for (int i = 0; i < 5; i++)
    if (std::strcmp(name, policies[i]) == 0) return i;
  return -1;
}

namespace {

constexpr CommandLineOption kOptions[] = {
    {"-render", TakesValue,
     [](const char* v) {
       int policy = PictureParseCmapPolicy(v);
       if (policy == -1)
         UseMsg();
       else
         PictureCmapPolicy = policy;
     }},
};
constexpr UsageLine kUsage[] = {
    {360, "-render [default|mono|gray|color]", "set render color alloc policy"},
};
const OptionGroupRegistrar registrar({.name = "RENDER", .rank = 80, .options = kOptions, .usage = kUsage});

}  // namespace

void RenderExtensionInit() {}
