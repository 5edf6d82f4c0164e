// Constraint rules on the per-page setting lists: rules of the per-page kind
// are applied to every row of every list. A change is never written into a
// row: it goes into the row's message slot as a proposed row with the
// numbers of the messages that explain it, and the row and its list are
// marked until the user agrees in the per-page setting dialog.
#pragma once

#include <cstddef>

#include "constraints/cst_items.h"
#include "model/option_lists.h"
#include "plat/types.h"
#include "plat/user.h"
#include "settings/user_key.h"

// Fields of a per-page row (the 574-byte stored form).
inline constexpr size_t kPerPageTextAt = 0;  // page list, UTF-16, 33 units
inline constexpr size_t kPerPageTextUnits = 33;
inline constexpr size_t kPerPagePrintTypeAt = 66;   // int32
inline constexpr size_t kPerPagePaperSrcAt = 70;    // int32
inline constexpr size_t kPerPageStapleAt = 74;      // int16
inline constexpr size_t kPerPageHolePunchAt = 76;   // int16
inline constexpr size_t kPerPageStapleEndAt = 78;   // int32
inline constexpr size_t kPerPageTabPaperAt = 82;    // int32
inline constexpr size_t kPerPageRuleChangedAt = 570;  // int16: rules proposed a change for the row
inline constexpr size_t kPerPageRefusedAt = 572;      // int16: the user refused the proposal

// The staple value a row gets when its staple position clashes with the
// binding edge: a value with no staple mode.
inline constexpr INT16 kPerPageStapleNone = 255;
// The control of the per-page setting dialog's list view: a dialog that has
// it is that dialog.
inline constexpr int kPerPageListViewId = 1539;

#pragma pack(push, 1)
// A column of the per-page lists, in the manner of an option record.
struct PerPageColumn {
  INT32 cbSize;
  CHAR szKey[32];
  INT32 nColumnId;
  INT32 bMark;
  INT32 nIconId;
  BYTE reserved[96];
  FeatureOption* pOptions;  // the column's option list, null when none
};
#pragma pack(pop)
static_assert(sizeof(PerPageColumn) == 152);

inline constexpr int kPerPageColumns = 8;
// The eight columns and an ending record.
extern PerPageColumn g_PerPageColumnTable[kPerPageColumns + 1];
// The ten lists as options "PerPageList1" to "PerPageList10" (values 1 to
// 10); the unavailable flag marks a list with proposed changes.
extern FeatureOption g_PerPageListOptions[kInterSheetLists + 1];

// State of the per-page setting dialog while it is open.
extern InterSheetListBlock* g_PerPageDialogLists[kInterSheetLists];
extern BYTE g_PerPageWorkingEntry[kInterSheetRowBytes];
extern INT32 g_CurrentPerPageList;  // 0 to 9
extern INT32 g_CurrentPerPageRow;   // counted from 1

// The row's field of a column key (ignoring case) with its value type; null
// for a key that names no field, and then neither out is written.
BYTE* GetPerPageField(BYTE* row, INT32* valueType, INT32* found, LPCWSTR columnKey);
// Binds the per-page column items of the table to the fields of row.
void BindPerPageItems(HWND dialog, UINT controlId, ConstraintItem* items, BYTE* row);

// Applies the per-page rules to every row of every list: 1 when a proposal
// was made that the caller is to announce.
int ApplyPerPageRules(HWND dialog, UINT controlId, int apply);
int ApplyPerPageEntryRules(HWND dialog, UINT controlId, BYTE* row, int inDialog, int* listChanged, int rowIndex,
                           int listIndex, int apply, int* stapleForced);
int ApplyPerPageStapleEdge(HWND dialog, UINT controlId, BYTE* row, int inDialog, int* listChanged, int rowIndex,
                           int listIndex, int apply);
// 1 when the proposed row's staple clashes with the binding edge: the
// message number and the staple value it must take.
int CheckPerPageStapleEdge(HWND dialog, const BYTE* proposedRow, INT32* message, INT32* stapleValue);

// Evaluates rule r over the per-page rows (the working entry in the
// dialog, else every row of the list in use) with its first n conditions:
// 110 and the OR of the rows' results, or the last other status; 0 when
// the rule has no row to run on.
int EvaluatePerPageRule(HWND dialog, int r, int n, int* result);
// True when one of the first n conditions of rule r names a per-page column.
bool RuleNamesPerPageColumn(int r, int n);

// Asks the user about the proposed changes of the current row: 1 for Yes.
int ConfirmPerPageChanges();
// Tells the user that the per-page lists have proposed changes.
void ShowPerPageChangeNote();
