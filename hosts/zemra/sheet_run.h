// A printer's document property sheet run headless over a job's settings:
// the road by which a command chooses settings as a user does on the pages,
// so that the model's constraint rules judge them and their messages show.
#pragma once

#include <string>
#include <vector>

#include "plat/types.h"

namespace zemra {

// One setting chosen on the pages: the model's feature key as zemra sheet
// names it (Staple_op, OutputTray, Copies ...) and its value: an option key,
// On or Off, or a text; with BYVALUE the number the settings store for the
// option instead of its key.
struct SheetChoice {
  std::string key;
  std::string value;
  bool byValue = false;
};

struct SheetOutcome {
  bool shown = false;                 // the driver showed its sheet
  std::vector<std::string> refused;   // the choices the pages could not take, each with why
  std::vector<std::string> messages;  // every message the pages showed ("caption: text")
  bool conflict = false;              // a page warned that a choice conflicts with the settings
};

// Opens the printer's document sheet on the driver DEVMODE DM, applies each
// choice through its page's control in order (the constraint rules run as
// when a user clicks; a question keeps its default answer) and closes the
// sheet with OK; DM becomes what the sheet gives back. A dialog a page opens
// is closed as a user would close it. False when the sheet was not shown or
// did not end with OK (DM is left as it was).
bool RunDocumentSheet(HANDLE printer, const std::u16string& name, std::vector<BYTE>* dm,
                      const std::vector<SheetChoice>& choices, SheetOutcome* out);

}  // namespace zemra
