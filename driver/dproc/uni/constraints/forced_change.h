// The steps of the constraint pass that act on the rules: conflicts of the
// option-conflict rules, values forced by the forced-change rules, the
// question to the user and the writing of forced values into the settings
// and the dialog's controls.
#pragma once

#include "constraints/cst_items.h"
#include "plat/types.h"
#include "plat/user.h"

inline constexpr size_t kCstTextUnits = 1024;


// Conflicts of kind-1023 rules on the changed item: 1 when one held (text
// filled with the header message once and each message once).
int CollectRuleConflicts(HWND dialog, UINT controlId, int printerSheet, LPWSTR text);
// 101 when the chosen option of the changed item is one a rule marked
// unavailable: the conflict text is shown and the change is refused.
int ShowConflictIfChosen(HWND dialog, UINT controlId, int item, int option, LPWSTR text);
// Pending values of kind-1022 rules; 1 when change messages were added.
int CollectForcedChanges(HWND dialog, UINT controlId, int printerSheet, INT32* changedRules, LPWSTR text, size_t capacity,
                         int showMessages, int controlChanged);
// Asks the user about the change text; 0 when the answer is No.
int ConfirmForcedChanges(HWND dialog, LPWSTR text);
// Writes the item's pending value into its field and, outside device-option
// mode, into its control; 0 for a control kind it cannot show.
int ShowPendingValue(HWND dialog, int item, int* flag);
// Selects the entry of a combo or list box whose item data (a FeatureOption)
// has that value; the selection stays when none has.
void SelectEntryByValue(HWND control, UINT getCount, UINT getData, UINT setSel, INT32 value);
// Enables or disables an item's controls by its rule-disabled flag.
void EnableRuleSubject(HWND dialog, int item, int option, UINT controlId);
// Recomputes the rule-disabled flags of the subjects of kind-1022 and
// kind-1025 rules whose controls are in the dialog (UpdateRuleStops without
// the stop marks).
void UpdateRuleDisabled(HWND dialog, int printerSheet);
