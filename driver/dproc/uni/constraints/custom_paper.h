// The user and registered custom papers in the constraint rules: size-class
// tests of the selected paper, the dimension of a registered paper against a
// rule's number, and marking the paper options of one size class.
#pragma once

#include "constraints/cst_items.h"
#include "oemdev.h"
#include "plat/types.h"
#include "plat/user.h"

// The size class that a special option value of a paper rule names:
// "UserPaper" 1, "UserLongLengthPaper" 2, "UserLargePaper" 3; 0 for others.
int UserPaperClassOf(INT32 option);

// A width or length item of the user size compared, with the operator, to
// the registered custom paper that the matching paper-size item holds; 0
// when that paper is not a registered one or has no known dimension.
int CompareCustomPaperDimension(const ConstraintItem& item, INT32 value, INT32 op);
// 1 when the item is a paper-size item and both values are custom sizes.
int AreBothCustomPapers(const ConstraintItem& item, INT32 a, INT32 b);
// 1 when the current paper of the feature ("PaperSize" or "OutPaperSize")
// is of the size class that the option value names. *registered becomes 1
// when that paper is a registered custom paper. uiState holds the sheet's
// custom paper lists.
int IsPaperInSizeClass(const BYTE* uiState, LPCWSTR feature, INT32 option, const OEMDEV* s, INT32* registered);
// Sets the unavailable flag of every option of a paper-size item whose paper
// is of the size class that the option value names.
void MarkCustomPapersOfClass(HWND dialog, ConstraintItem& item, INT32 option, INT32 flag);
