#include "constraints/dialog_controls.h"

#include <algorithm>

namespace {

thread_local DialogControlsScope* t_scope = nullptr;

}  // namespace

DialogControlsScope::DialogControlsScope(HWND dialog) : dialog_(dialog), outer_(t_scope) {
  // The direct children in z-order, the order GetDlgItem searches them; a
  // stable sort keeps the first of an id first.
  for (HWND c = dialog ? GetWindow(dialog, GW_CHILD) : nullptr; c; c = GetWindow(c, GW_HWNDNEXT))
    byId_.emplace_back(static_cast<int>(GetWindowLongPtrW(c, GWLP_ID)), c);
  std::stable_sort(byId_.begin(), byId_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  t_scope = this;
}

DialogControlsScope::~DialogControlsScope() { t_scope = outer_; }

HWND DialogControlsScope::Find(int id) const {
  auto at = std::lower_bound(byId_.begin(), byId_.end(), id, [](const auto& e, int v) { return e.first < v; });
  return at != byId_.end() && at->first == id ? at->second : nullptr;
}

HWND PassDlgItem(HWND dialog, int id) {
  if (t_scope && dialog && t_scope->dialog() == dialog) return t_scope->Find(id);
  return GetDlgItem(dialog, id);
}
