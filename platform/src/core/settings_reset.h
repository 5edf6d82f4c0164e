// Each service that keeps injectable facts registers a function that puts
// them back to their environment values; plat::settings::ResetAll runs them.
#pragma once

namespace plat::detail {

void AddSettingsResetHook(void (*hook)());

// Registers HOOK at load time: `static plat::detail::ResetHook r(&MyReset);`
struct ResetHook {
  explicit ResetHook(void (*hook)()) { AddSettingsResetHook(hook); }
};

}  // namespace plat::detail
