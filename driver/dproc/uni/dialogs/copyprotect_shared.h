// What the copy-protect dialogs and their pages share: the model's switches,
// the display texts, the option lists and the constraint check that puts a
// refused value back.
#pragma once

#include <functional>

#include "model/disp_strings.h"
#include "model/model_table.h"
#include "oemdev.h"
#include "plat/types.h"
#include "plat/user.h"

namespace copyprotect {

inline constexpr int kDefault = 1032, kHelp = 9, kRefresh = 2581;

const ModelTable& Model();
// "CopyProtect" is "Driver": the driver draws the copy protection.
bool DriverModel();
// "CopyProtect_DlgType" (1 when the model names none).
INT32 DialogType();
// The density texts and no colour controls: a monochrome copy protection
// ("CopyProtectColor" "TypeMono" or "Disable") or the fax build.
bool ColourHidden();
bool DensityTexts();

// The display texts of the editor and its pages (the colour or the density
// table; the driver's rows on "Driver" models).
const DlgDispString* EditorTexts();

// The option list of a model-data table ("CPE_TextSize", "CPE_CP_Effect",
// ...); on "Driver" models the driver's list stands in where it has one.
const void* OptionList(const char* table);
// The text of the row of the list whose value is VALUE; null when none.
const WCHAR* RowText(const void* list, INT32 value);

// Fills a combo box with the rows of a list (emptied first).
void FillList(HWND dialog, int combo, const void* list);
// The row of the combo box's selected entry (null without one).
const FeatureOptionHead* SelectedRow(HWND dialog, int combo);

// Stores a choice with STORE, runs the constraints for the control and, when
// they refuse it (answer 100 or 101), puts the field back with RESTORE.
// True when the choice stayed.
bool Constrained(HWND dialog, HWND tooltip, int control, const std::function<void()>& store,
                 const std::function<void()>& restore);

// The stamp string (combo 2129) or the back pattern (combo 2155) the user
// chose: stored, and put back with its selection when the rules refuse it.
void ChooseStampString(HWND dialog, HWND tooltip, const void* ctx);
void ChooseBackPattern(HWND dialog, HWND tooltip, const void* ctx);

// The sheet's device web service is too old for the device's lists: the
// refresh button stays hidden.
bool DeviceListsOffered(const void* ctx);

}  // namespace copyprotect
