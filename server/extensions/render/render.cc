// RENDER: the compositing model. Until its requests are built only the
// colormap policy option exists and the extension registers nothing.
#include "extensions/render/render.h"

#include "extensions/extinit.h"
#include "os/cmdline.h"

namespace {

constexpr CommandLineOption kOptions[] = {
    {"-render", TakesValue,
     [](const char* v) {
       int policy = PictureParseCmapPolicy(v);
       if (policy == PictureCmapPolicyInvalid)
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
