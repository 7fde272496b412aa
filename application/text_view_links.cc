#include "application/text_view_links.h"

#include <algorithm>

#include "platform/foundation/attributed_string.h"

namespace hw {

using platform::Cursor;
using platform::Rect;
using platform::Ref;
using platform::TextRange;
using platform::TextView;
using platform::Value;

namespace {

// The common part of two rectangles; empty (zero width or height) when
// they do not meet.
Rect Intersection(const Rect& a, const Rect& b) {
  const double x = std::max(a.x, b.x), y = std::max(a.y, b.y);
  const double right = std::min(a.maxX(), b.maxX()), bottom = std::min(a.maxY(), b.maxY());
  if (right <= x || bottom <= y) return {};
  return {x, y, right - x, bottom - y};
}

}  // namespace

const platform::Class& NSTextViewWithLinks::staticClass() {
  static const platform::Class& c =
      platform::ClassBuilder<NSTextViewWithLinks>("NSTextViewWithLinks", TextView::staticClass()).build();
  return c;
}

void NSTextViewWithLinks::poseAsSuperclass() {
  TextView::setBehaviour({cursorForLink, resetCursorRects});
}

Ref<Cursor> NSTextViewWithLinks::fingerCursor() {
  static const Ref<Cursor> finger = platform::makeRef<Cursor>("fingerCursor", platform::Point{0, 0});
  return finger;
}

Ref<Cursor> NSTextViewWithLinks::cursorForLink(TextView& view, const Value& link, std::size_t index) {
  if (platform::Object* delegate = view.delegate();
      delegate && delegate->respondsToSelector("cursorForLink:atIndex:ofTextView:")) {
    Ref<platform::Object> keep(delegate);
    const Value answer = delegate->perform(
        "cursorForLink:atIndex:ofTextView:",
        {link, Value(static_cast<std::int64_t>(index)), Value(Ref<platform::Object>(&view))});
    if (Cursor* cursor = answer.as<Cursor>()) return Ref<Cursor>(cursor);
  }
  return fingerCursor();
}

void NSTextViewWithLinks::resetCursorRects(TextView& view) {
  const Rect visible = view.visibleRect();
  const platform::Point origin = view.textContainerOrigin();
  const Rect inContainer{visible.x - origin.x, visible.y - origin.y, visible.width, visible.height};
  const TextRange characters = view.characterRangeForGlyphRange(view.glyphRangeForBoundingRect(inContainer));
  const platform::AttributedString& text = view.attributedString();
  std::size_t at = characters.location;
  while (at < characters.end()) {
    TextRange run;
    const platform::Dictionary& attributes = text.attributesAt(at, &run);
    // The run within the visible characters.
    const std::size_t end = std::min(std::max(run.end(), at + 1), characters.end());
    const TextRange shown{at, end - at};
    if (const Value* link = attributes.find(platform::attribute_keys::kLink); link && !link->isNull()) {
      const Ref<Cursor> cursor = view.cursorForLink(*link, shown.location);
      for (const Rect& rect : view.rectsForCharacterRange(shown)) view.addCursorRect(Intersection(rect, visible), cursor);
    }
    at = end;
  }
}

}  // namespace hw
