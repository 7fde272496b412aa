// Text views whose links show a pointing finger: the class takes the place
// of the platform's text view for the whole application (every text view
// behaves as one of it once poseAsSuperclass has run), so that the links
// of the product's panels and alerts need nothing of their own.
//
// Main thread only.
#pragma once

#include <cstddef>

#include "platform/appkit/control.h"

namespace hw {

class NSTextViewWithLinks : public platform::TextView {
 public:
  static const platform::Class& staticClass();
  const platform::Class& isa() const override { return staticClass(); }
  using platform::TextView::TextView;

  // Gives every text view of the application the behaviour below.
  static void poseAsSuperclass();

  // The cursor of the image named "fingerCursor", its hot spot at the
  // image's origin; made on first use and kept.
  static platform::Ref<platform::Cursor> fingerCursor();

  // The delegate's cursorForLink:atIndex:ofTextView: answer when it has
  // that method and answers a cursor; otherwise the finger cursor.
  static platform::Ref<platform::Cursor> cursorForLink(platform::TextView& view, const platform::Value& link,
                                                       std::size_t index);
  // A cursor rectangle for each rectangle a link's run occupies within the
  // visible rectangle, with the link's cursor.
  static void resetCursorRects(platform::TextView& view);
};

}  // namespace hw
