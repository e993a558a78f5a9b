// menu_internal.h: menu handles, shared by LoadMenu (resource.cpp) and the menu bar and its
// tracking (menubar.cpp). Nothing outside shell/platform includes this.
#pragma once

#include <vector>

#include "user/resources.h"
#include "win16.h"

namespace kelx::user {

// A new menu handle holding `items` (a copy of a menu resource's entries).
HMENU create_menu(std::vector<platform::MenuItem> items);
// The entries behind a handle, or null for a handle that names no menu.
const std::vector<platform::MenuItem>* menu_items(HMENU menu);

}  // namespace kelx::user
