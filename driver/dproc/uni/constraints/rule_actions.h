// The actions of the constraint rules: the controls a rule disables, the stop
// icons it shows, the fixed settings of the printer forced into the settings
// and the controls, and the change lists that built-in checks hand to the
// pass.
#pragma once

#include <functional>

#include "constraints/cst_items.h"
#include "constraints/stop_icons.h"
#include "plat/types.h"
#include "plat/user.h"

enum : INT32 {
  kActionDisable = 1028,
  kActionChangeMessage = 1029,
  kActionConflictMessage = 1030,
  kActionStopIcon = 1031,
  kActionHint = 1032,
};

// One value a built-in check forces: a record with control id 0 ends a list;
// an item index of 0 stands for no item and ends the application of a list.
struct ForcedChange {
  UINT32 nControlId;
  void* pField;
  UINT32 nValueType;
  INT32 nNewValue;
  INT32 nItem;
};

// Records of a change list, the ending record not counted.
inline constexpr int kForcedChangeCapacity = 32;

// Writes a change list into the settings and, for the controls that show
// such values, into the dialog's controls. The number of records applied.
int ApplyChangeList(HWND dialog, UINT controlId, const ForcedChange* list);

// Calls fn (item index, option index) for every item a row of the sheet's
// fixed settings (g_pCstFixedSettings) names, with the row's option parsed
// for that item (kOptNoKey when the row gives none); rows whose option the
// item does not have are skipped.
void ForEachFixedSettingItem(const std::function<void(int item, int option)>& fn);

// Forces the sheet's fixed settings (g_pCstFixedSettings) on their items:
// each value that differs from the current one becomes pending and is shown.
void ApplyFixedSettings(HWND dialog);

// Runs the actions of rule r on item/option: 1028 enables or disables the
// item's controls by its rule-disabled flag; 1032 evaluates the rule (match
// flag, result and first condition's item out). 0 when an evaluation
// failed, else 1.
int RunRuleActions(HWND dialog, void* pageParam, UINT controlId, int r, int item, int option, int* matched,
                   int* result, int* firstItem);

// Recomputes the rule-disabled flags of the subjects of kind-1022 and
// kind-1025 rules whose controls are in the dialog and, with a stop table,
// the shown flags of their stop icons (the dialog's rows start hidden, with
// empty tips).
void UpdateRuleStops(HWND dialog, UINT controlId, int printerSheet, StopIconRow* table);

// The rule-disabled flag of the first item of that control (16 bits) whose
// template ids hold dialogId (any template when dialogId is 0); 0 when none.
INT32 GetItemAvailability(INT32 dialogId, UINT controlId, const ConstraintItem* table);
// With enable set, enables the control when it is visible and no rule
// disabled its item (1 returned when it may be enabled); with enable clear,
// disables it (0 returned). The table argument is not read: the items in
// use are.
int EnableConstrainedDlgItem(HWND dialog, INT32 dialogId, UINT controlId, const ConstraintItem* table, BOOL enable);
