/*
 * Keeps a mutex-guarded list of reset functions and runs them in the order they were added.
 */
#include "core/settings_reset.h"

#include <mutex>
#include <vector>

#include "plat/settings.h"

namespace plat::detail {
namespace {
// A function-local static is built on first use, so hooks can register during static
// initialisation of other source files.
std::mutex& mu() {
  static std::mutex m;
  return m;
}
std::vector<void (*)()>& hooks() {
  static std::vector<void (*)()> h;
  return h;
}
}  // namespace

void AddSettingsResetHook(void (*hook)()) {
  std::lock_guard<std::mutex> lock(mu());
  hooks().push_back(hook);
}

}  // namespace plat::detail

namespace plat::settings {

void ResetAll() {
  // The hooks run from a copy after unlocking, so one that registers another hook does not
  // deadlock.
  std::vector<void (*)()> copy;
  {
    std::lock_guard<std::mutex> lock(detail::mu());
    copy = detail::hooks();
  }
  for (auto h : copy) h();
}

}  // namespace plat::settings
