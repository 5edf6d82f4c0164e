// Who the calling thread is, for the platform's own checks: the user of its
// impersonation token when it impersonates, else the process user
// (plat::settings::UserSid / IsAdministrator).
#pragma once

#include <string>

namespace plat::security {

// Canonical SID text ("S-1-5-21-...") of the calling thread's effective user.
std::u16string EffectiveSidText();

// Whether the calling thread's effective user has administrator rights.
bool EffectiveIsAdministrator();

}  // namespace plat::security
