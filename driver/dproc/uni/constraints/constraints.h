// DoConstraints: the constraint pass that a page runs when it opens and after
// each change of one of its controls. It refuses changes that pick an option
// a rule forbids, forces the values that rules impose (asking the user when a
// control changed), and recomputes which controls are disabled, which options
// are marked unavailable and which stop icons show.
#pragma once

#include <vector>

#include "constraints/cst_items.h"
#include "constraints/rule_actions.h"
#include "plat/types.h"
#include "plat/user.h"
#include "settings/sheet_context.h"

// Results of DoConstraints.
enum : int {
  kCstNothingDone = 0,
  kCstRefused = 100,          // the user refused the consequences: restore the old value
  kCstConflict = 101,         // a conflict message was shown: restore the old value
  kCstPerPageAccepted = 103,  // the pending per-page changes were accepted; the change stands
  kCstPerPageRefused = 104,   // the pending per-page changes were refused
  kCstDone = 199,             // the change stands
};

// What the pass knows of the printer and the sheet, set at the start of every
// pass with a control update; the built-in checks and stop tips read it.
struct ConstraintPassContext {
  INT32 AdminAccess;
  INT32 RawOnlySpooling;
  INT32 VistaOrLater;
  INT32 RemotePrinter;
  INT32 FaxSheet;
  INT32 MonoVariant;
};
extern ConstraintPassContext g_ConstraintPassContext;

// Where the SheetUiState of the PostScript layouts keeps the fields the pass
// reads.
namespace sheet {
inline constexpr size_t kUiDialogModeFlags = 2992, kUiCustomPaperListsBuilt = 1293, kUiFixedSettings = kUiFixSetting;
}  // namespace sheet
// Bit of the dialog-mode flags: a number shown in an edit box was set by a
// constraint.
inline constexpr DWORD kUiNumberSetByConstraint = 0x80;

// The option records whose unavailable flag an option-conflict rule set.
// Kept across passes; a pass with control id 0 empties it.
bool IsRuleMarkedOption(const FeatureOption* option);
void ClearRuleMarkedOptions();
// Forgets the marks kept per sheet between passes (at detach, and when the
// item table is replaced).
void ForgetSheetMarks();

// The option record of an item by feature key and option key (both without
// regard to case); null when the item, its list or the record is missing.
FeatureOption* FindItemOption(LPCSTR feature, LPCSTR option);
// Sets the record's unavailable flag (1 returned), or clears it unless an
// option-conflict rule marked the record (0 returned).
int SetOptionUnavailable(LPCSTR feature, LPCSTR option, int flag);
// Clears the unavailable flags of the booklet duplex option and the 2x2,
// 3x3 and 4x4 N-up options.
void ResetLayoutOptionFlags();

extern "C" {
int DoConstraints(int bindOnly, HWND dialog, void* pageParam, WORD controlId, int deviceOptionIndex);
}

int PrepareConstraintPass(HWND dialog, void* pageParam, UINT controlId, int printerSheet, int showMessages);
int UpdateConstraintControls(HWND dialog, void* pageParam, UINT controlId, int printerSheet, int showMessages,
                             int controlChanged);
