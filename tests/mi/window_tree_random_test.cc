// Random window trees on a small screen, changed by map, unmap, move,
// resize, border and restack operations through the window code and the
// drawing layer's procedures. After every step each viewable window's clip
// list, border clip and visibility equal a brute-force per-pixel
// computation, and a canvas that only copies and exposure painting touch
// equals a fresh rendering of the tree (which catches missing exposures and
// wrong gravity copies). A window whose contents only moved with it may be
// exposed only where it shows more than before (which catches extra
// exposures).
#include <gtest/gtest.h>

#include "random_tree.h"

namespace {

TEST_F(RandomTree, ClipsAndCanvasMatchAFreshRenderingAfterEveryStep) { RunSeeds(24, 150); }

// Enough siblings that overlaps are found through the index of the
// children by position rather than by walking them.
TEST_F(RandomTree, WithManySiblingsClipsAndCanvasMatchAFreshRendering) {
  population = 60;
  crowdRoot = true;
  RunSeeds(6, 200);
}

}  // namespace
