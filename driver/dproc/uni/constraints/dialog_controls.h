// The controls of a dialog by id, for the stretch of a constraint pass that
// asks after hundreds of them (every stop icon, rule subject and hint of the
// whole system, most not on the page at hand): the dialog's children are
// listed once and each question is a search in that list instead of a walk
// over the children.
//
// While a DialogControlsScope is open on this thread, PassDlgItem(dialog, id)
// answers from its list for its dialog; for any other dialog, and with no
// scope open, it is GetDlgItem. A scope is opened only where the pass neither
// creates nor destroys children of the dialog and shows no message box.
#pragma once

#include <utility>
#include <vector>

#include "plat/types.h"
#include "plat/user.h"

class DialogControlsScope {
 public:
  explicit DialogControlsScope(HWND dialog);
  ~DialogControlsScope();
  DialogControlsScope(const DialogControlsScope&) = delete;
  DialogControlsScope& operator=(const DialogControlsScope&) = delete;

  // The child of that id as GetDlgItem finds it (the first in z-order).
  HWND Find(int id) const;
  HWND dialog() const { return dialog_; }

 private:
  HWND dialog_;
  std::vector<std::pair<int, HWND>> byId_;  // by id; among equal ids in z-order
  DialogControlsScope* outer_;
};

// GetDlgItem, answered from the open scope when it is for this dialog.
HWND PassDlgItem(HWND dialog, int id);
