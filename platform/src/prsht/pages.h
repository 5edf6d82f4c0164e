// Internal view of property-sheet page handles, shared with the common
// property-sheet UI host.
#pragma once

#include <string>

#include "plat/prsht.h"

namespace plat::prsht {

// True while `page` is a live handle from CreatePropertySheetPageW.
bool IsLivePage(HPROPSHEETPAGE page);
// The page's tab title (empty for a dead handle).
std::u16string PageTitle(HPROPSHEETPAGE page);

}  // namespace plat::prsht
