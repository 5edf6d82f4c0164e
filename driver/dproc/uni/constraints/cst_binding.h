// Binding of the constraint items to the settings of the sheet at hand:
// before every constraint pass each item is pointed at the field that holds
// its value (in the document settings, the device option area or the
// selected custom paper), with the type that field is read and written as.
#pragma once

#include "constraints/cst_items.h"
#include "dev_settings.h"
#include "model/device_options.h"
#include "oemdev.h"
#include "plat/types.h"
#include "plat/user.h"

// Which media dialog is open: 1 the automatic-tray media dialog, 2 the
// per-tray media dialog, 0 none. The media dialogs set it.
extern INT32 g_MediaDialogMode;

// What the per-tray media dialog is editing while it is open (mode 2): the
// paper source value of the tray whose row is selected and the media type
// chosen for it. That dialog sets them; the constraint pass reads them to
// evaluate the media rules for that tray while the settings' media binding
// still follows the document's paper source.
struct MediaTypeDlgState {
  INT32 nTraySource;  // paper source value of the tray being edited
  INT16 nMediaType;   // media type being edited
};
extern MediaTypeDlgState g_MediaTypeDlgState;

// Points every item of items at its field in settings (may be null),
// devOptions (may be null) and the custom paper of dialog, as the present
// modes of the settings and the model decide; items whose key has no field
// under those modes are left unbound.
void BindConstraintItems(HWND dialog, UINT changedControl, ConstraintItem* items, OEMDEV* settings,
                         DevOptionArea* devOptions, BYTE* uiState, const DeviceOptionEntry* deviceOptions);
