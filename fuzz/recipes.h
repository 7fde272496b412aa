// Requests built whole for the server target: the ones that make and use
// the objects the server's deeper paths need (windows created inside each
// other with sane geometry and mapped, then configured, restacked,
// reparented, drawn on, given properties, grabbed; pixmaps, GCs, fonts,
// cursors and colormaps used by the drawing and window requests; input
// through XTEST; RENDER's pictures, glyph sets and compositing, SHAPE's
// shapes and DAMAGE's trackers on those windows and pixmaps; XFIXES's
// regions made from them and set back on them; SYNC's counters, alarms and
// waits, DOUBLE-BUFFER's back buffers, XKEYBOARD's state, controls, maps
// and indicators, X Input's device selections and events, Composite's
// redirections, MIT-SCREEN-SAVER's attributes and XEVIE's event
// interception). The generic builder
// reaches every request's checks; these reach what lies behind them. Fields are sane most of the time and
// anything now and then.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "reader.h"
#include "wire_client.h"

namespace fuzz {

enum class Kind {
  Window,
  Pixmap,
  Gc,
  Font,
  Cursor,
  Colormap,
  Picture,
  GlyphSet,
  Damage,
  Region,
  Counter,
  Alarm,
  BackBuffer,
  McContext,
  McSurface,
  McSubpicture,
  RecordContext,
  Count
};

// The objects the clients of a generation made (or tried to: a failed or
// freed one leaves a name that names nothing, just as good a test) and the
// screen's own, by kind.
class Objects {
 public:
  Objects(uint32_t root, uint32_t colormap);
  void Add(Kind kind, uint32_t id) { pools_[static_cast<int>(kind)].push_back(id); }
  // One of the kind's names (the screen's root or colormap when it has
  // none, or none at all for the other kinds).
  uint32_t Pick(Kind kind, Reader& in) const;
  bool Has(Kind kind) const { return !pools_[static_cast<int>(kind)].empty(); }

 private:
  std::vector<uint32_t> pools_[static_cast<int>(Kind::Count)];
};

// A picture format the server offers, and the depth of what it draws on.
struct PictFormatName {
  uint32_t id;
  uint8_t depth;
};

struct RecipeContext {
  Reader& in;
  const WireClient& client;
  Objects& objects;
  std::function<uint32_t()> newId;  // the client's next ID (any client may name it)
  // The extensions' major opcodes, 0 for one the server lacks.
  uint8_t xtestMajor;
  uint8_t renderMajor;
  uint8_t shapeMajor;
  uint8_t damageMajor;
  uint8_t xfixesMajor;
  uint8_t syncMajor;
  uint8_t dbeMajor;
  uint8_t xkbMajor;
  uint8_t xiMajor;
  uint8_t compositeMajor;
  uint8_t saverMajor;
  int xiFirstEvent;  // X Input's first event code (its event classes name them)
  uint32_t root;
  int screenDepth;
  int screenWidth;
  int screenHeight;
  const std::vector<PictFormatName>& pictFormats;  // the screen's picture formats
  const std::vector<uint32_t>& systemCounters;     // SYNC's counters of the server's own
  uint8_t xtrapMajor;  // DEC-XTRAP's, 0 when the server lacks it
  // XVideo and its motion compensation (0 when absent), the server's video
  // ports and the atoms of their attributes (none on the product).
  uint8_t xvMajor = 0;
  uint8_t xvmcMajor = 0;
  const std::vector<uint32_t>* xvPorts = nullptr;
  const std::vector<uint32_t>* xvAttributes = nullptr;
  // XEVIE's major opcode (0 when absent); set after the rest.
  uint8_t xevieMajor = 0;
  uint8_t recordMajor = 0;                          // RECORD's, 0 when the server lacks it
};

// The core's recipes, chosen evenly.
inline constexpr int kCoreRecipes = 36;

// Builds the next recipe the input chooses: one or more requests, each
// framed (its length field gives its size).
std::vector<std::vector<uint8_t>> BuildRecipe(RecipeContext& ctx);
// The same for the extensions' recipes (ext_recipes.cc) and for those that
// build a whole situation at once (scenario_recipes.cc).
std::vector<std::vector<uint8_t>> BuildExtensionRecipe(RecipeContext& ctx);
std::vector<std::vector<uint8_t>> BuildScenarioRecipe(RecipeContext& ctx);

}  // namespace fuzz
