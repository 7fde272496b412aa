// The application's attributed-text additions: attributed text from HTML.
//
// The HTML is the UTF-8 bytes of the text, read as UTF-8 whatever the
// document says. With a font, the document's standard font family and
// default size are the font's (under the application's own web-preferences
// identifier); without one they are the platform's default font. Only the
// attributed text is made: no document attributes.
#pragma once

#include <string_view>

#include "platform/foundation/attributed_string.h"

namespace hw {

// The identifier the HTML text's web preferences are kept under.
inline constexpr const char* kHTMLTextPreferencesIdentifier = "com.quillet.QuilletPro.HTMLText";

// initWithHTMLString: — initWithHTMLString:font: with no font.
platform::Ref<platform::AttributedString> initWithHTMLString(std::string_view html);
// initWithHTMLString:font: — null when the HTML cannot be read at all.
platform::Ref<platform::AttributedString> initWithHTMLString(std::string_view html,
                                                            const platform::FontDescription* font);

// The web preferences for a font (or for none).
platform::WebPreferences htmlTextPreferences(const platform::FontDescription* font);

}  // namespace hw
