// What the product adds to the platform's menus.
#pragma once

#include <string_view>

#include "platform/appkit/menu.h"

namespace hw {

// The first item of the menu, in menu order, whose title equals the title
// when case is ignored (Unicode lower case on both sides); null when none
// does.
platform::MenuItem* itemWithTitleCaseInsensitive(const platform::Menu& menu, std::string_view title);

}  // namespace hw
