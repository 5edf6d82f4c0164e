// The constraint item table: one item per control (or per control and
// option) that the rules of the constraint file can name, with the settings
// field it is bound to during a constraint pass, and the item lookups.
#pragma once

#include <cstddef>

#include "model/option_lists.h"
#include "plat/types.h"

enum : INT32 {
  kItemKindCombo = 1,
  kItemKindList = 2,
  kItemKindRadio = 3,     // one option of its feature, named by the option key
  kItemKindNumber = 4,  // edit box holding a number
  kItemKindCheck = 5,
  kItemKindButton = 6,
  kItemKindPerPage = 7, // a column of the per-page list
  kItemKindTrayMedia = 8, // the tray media list
};

// Value types of an item's bound field.
enum : INT32 {
  kValueInt32 = 1,
  kValueInt32b = 2,
  kValueInt32c = 3,
  kValueUInt8 = 4,
  kValueInt16 = 5,
  kValueUInt16 = 6,
  kValueInt32d = 7,
  kValueInt32e = 8,
  kValueInt8 = 9,
  kValueInt32ReadOnly = 10,
};

struct ConstraintItem {
  INT32 nControlId;
  INT32 nRelatedIds[10];
  INT32 nStopIconId;
  INT32 nTemplateIds[10];
  INT32 nKind;
  WCHAR szFeature[32];
  WCHAR szOption[32];
  INT32 bDeviceOptionItem;
  void* pField;
  INT32 nValueType;
  INT32 nPendingValue;   // -1 when nothing is pending
  INT32 bRuleDisabled;
  INT32 bDeviceSettings;  // the field lives in the device option area
  FeatureOption* pOptions;  // records stepped by their own cbSize; ends at an empty key
};

// The process-wide item table; the first item with an empty feature key
// ends it. Null when there is none.
extern ConstraintItem* g_pConstraintItems;

// Number of items before the ending one (0 without a table).
int CountConstraintItems();
// Index of the first item of that feature key whose option key matches (an
// empty key on either side matches any); -1 when none. On a model that binds
// by sheet orientation the binding-edge item also answers to
// "BindingEdge_PRN_Portrait", "BindingEdge_PRN_Landscape" and
// "BindingEdge_PS", whichever key it carries.
int FindConstraintItemIndex(LPCWSTR feature, LPCWSTR option);
// Index of the first item of that control id (16 bits); -1 when none.
int FindConstraintItemByControl(UINT controlId);
// "UserPaper_Width", "UserPaper_Length", "OutUserPaper_Width", "OutUserPaper_Length".
BOOL IsUserPaperSizeKey(LPCWSTR feature);
// An item key (32 units) as 8-bit text for comparing with model keys. Item
// keys are ASCII; any other character becomes '?', which no model key holds.
void NarrowItemKey(LPCWSTR key, CHAR (&out)[33]);
// A model key (8-bit, at most 32 bytes, without a terminator when it fills
// its field) as an item key, converted with the ANSI code page as the keys of
// the item table are. Bytes the code page cannot convert leave the ASCII ones
// and '?' for the others, so that a key never becomes empty (an empty key
// would match any).
void WidenItemKey(const CHAR* key, WCHAR (&out)[33]);

// Width in bytes of a bound field of that value type.
size_t ItemFieldBytes(INT32 type);
// Reads the bound field by the item's value type; 0 for a missing field.
INT32 ReadItemValue(const void* field, const ConstraintItem& item);
// Writes the bound field by the item's value type; nothing for a missing
// field or a read-only type.
void WriteItemValue(const ConstraintItem& item, void* field, INT32 value);

// Option records of an item's list, stepped by their own size.
int CountItemOptions(const ConstraintItem& item);
FeatureOption* ItemOption(const ConstraintItem& item, int index);

// Compares two keys exactly over at most 32 characters.
bool SameKey32(LPCWSTR a, LPCWSTR b);
