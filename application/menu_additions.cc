#include "application/menu_additions.h"

#include <string>

#include "platform/foundation/unicode.h"

namespace hw {

platform::MenuItem* itemWithTitleCaseInsensitive(const platform::Menu& menu, std::string_view title) {
  const std::string wanted = platform::unicode::lowercase(title);
  for (const auto& item : menu.itemArray())
    if (!item->isSeparatorItem() && platform::unicode::lowercase(item->title()) == wanted) return item.get();
  return nullptr;
}

}  // namespace hw
