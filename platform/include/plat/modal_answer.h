// A modal whose answer is a structure rather than a window, shown to the
// script hook of plat/user.h (plat::ui::OnModal): the stand-in for a dialog
// that the package does not build yet. The hook sees kind Dialog, no window,
// the dialog's template number and the structure in `data`; it fills the
// structure and sets `result` as the dialog would end.
#pragma once

#include "plat/user.h"

namespace plat::ui {

// False when no hook is installed (nobody answered; `result` is left as it
// was).
PLATAPI bool AskModal(Modal& modal);

}  // namespace plat::ui
