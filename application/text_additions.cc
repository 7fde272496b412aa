#include "application/text_additions.h"

namespace hw {

platform::WebPreferences htmlTextPreferences(const platform::FontDescription* font) {
  platform::WebPreferences preferences;
  preferences.identifier = kHTMLTextPreferencesIdentifier;
  if (font) {
    preferences.standardFontFamily = font->family;
    preferences.defaultFontSize = font->pointSize;
  }
  return preferences;
}

platform::Ref<platform::AttributedString> initWithHTMLString(std::string_view html) {
  return initWithHTMLString(html, nullptr);
}

platform::Ref<platform::AttributedString> initWithHTMLString(std::string_view html,
                                                            const platform::FontDescription* font) {
  // Without a font the document is read with no preferences at all, as the
  // platform reads any HTML.
  if (!font) return platform::AttributedString::fromHTML(html);
  const platform::WebPreferences preferences = htmlTextPreferences(font);
  return platform::AttributedString::fromHTML(html, &preferences);
}

}  // namespace hw
