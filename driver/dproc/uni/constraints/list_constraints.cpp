#include "constraints/list_constraints.h"

#include <cstring>
#include <string>

#include "base/text_lines.h"
#include "constraints/builtin_checks.h"
#include "constraints/dialog_controls.h"
#include "constraints/forced_change.h"
#include "constraints/rule_eval.h"
#include "model/library_state.h"
#include "settings/sheet_context.h"
#include "settings/sheet_geometry.h"

namespace {
constexpr INT16 kPerPageListIconId = 32516;  // the system information icon
// Rows of one list that are looked at, whatever count a list claims.
constexpr DWORD kMaxRows = 256;
}  // namespace

PerPageColumn g_PerPageColumnTable[kPerPageColumns + 1] = {
    {152, "PerPageListPrintType", 1, 0, kOptionIconId, {}, nullptr},
    {152, "PerPageListTabPaper", 6, 0, kOptionIconId, {}, nullptr},
    {152, "PerPageListPaperSrc", 2, 0, kOptionIconId, {}, nullptr},
    {152, "PerPageListStaple", 3, 0, kOptionIconId, {}, nullptr},
    {152, "PerPageListStapleEnd", 4, 0, kOptionIconId, {}, nullptr},
    {152, "PerPageListHolePunch", 5, 0, kOptionIconId, {}, nullptr},
    {152, "PerPageListCaption", 8, 0, kOptionIconId, {}, nullptr},
    {152, "PPSListInsertPage", 9, 0, kOptionIconId, {}, nullptr},
    {},
};

FeatureOption g_PerPageListOptions[kInterSheetLists + 1] = {
    {144, "PerPageList1", 1, 0, kPerPageListIconId, 0, {}}, {144, "PerPageList2", 2, 0, kPerPageListIconId, 0, {}},
    {144, "PerPageList3", 3, 0, kPerPageListIconId, 0, {}}, {144, "PerPageList4", 4, 0, kPerPageListIconId, 0, {}},
    {144, "PerPageList5", 5, 0, kPerPageListIconId, 0, {}}, {144, "PerPageList6", 6, 0, kPerPageListIconId, 0, {}},
    {144, "PerPageList7", 7, 0, kPerPageListIconId, 0, {}}, {144, "PerPageList8", 8, 0, kPerPageListIconId, 0, {}},
    {144, "PerPageList9", 9, 0, kPerPageListIconId, 0, {}}, {144, "PerPageList10", 10, 0, kPerPageListIconId, 0, {}},
    {},
};

InterSheetListBlock* g_PerPageDialogLists[kInterSheetLists] = {};
BYTE g_PerPageWorkingEntry[kInterSheetRowBytes] = {};
INT32 g_CurrentPerPageList = 0;
INT32 g_CurrentPerPageRow = 0;

namespace {

struct FieldRow {
  const char16_t* key;
  size_t at;
  INT32 type;
};
constexpr FieldRow kFields[] = {
    {u"PerPageListPrintType", kPerPagePrintTypeAt, kValueInt32e}, {u"PerPageListPaperSrc", kPerPagePaperSrcAt, kValueInt32e},
    {u"PerPageListStaple", kPerPageStapleAt, kValueInt16},        {u"PerPageListHolePunch", kPerPageHolePunchAt, kValueInt16},
    {u"PerPageListStapleEnd", kPerPageStapleEndAt, kValueInt32e}, {u"PerPageListTabPaper", kPerPageTabPaperAt, kValueInt32e},
};

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }
bool SameNoCase(LPCWSTR a, LPCWSTR b) {
  for (int i = 0; i < 32; ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
    if (!a[i]) return true;
  }
  return true;
}

INT16 Flag(const BYTE* row, size_t at) {
  INT16 v;
  std::memcpy(&v, row + at, sizeof v);
  return v;
}
void SetFlag(BYTE* row, size_t at, INT16 v) { std::memcpy(row + at, &v, sizeof v); }
INT16 Staple(const BYTE* row) { return Flag(row, kPerPageStapleAt); }

size_t FieldWidth(INT32 type) { return type == kValueInt16 || type == kValueUInt16 ? 2 : 4; }

bool InDialog(HWND dialog) { return dialog && PassDlgItem(dialog, kPerPageListViewId) != nullptr; }

// The sheet's own list i (kept in its UI state).
InterSheetListBlock* SheetList(HWND dialog, int i) {
  const BYTE* ui = GetSheetUiState(GetDlgUserData(dialog));
  if (!ui || i < 0 || i >= kInterSheetLists) return nullptr;
  InterSheetListBlock* block;
  std::memcpy(&block, ui + sheet::kUiInterSheetLists + sizeof(void*) * size_t(i), sizeof block);
  return block;
}

DWORD RowCount(const InterSheetListBlock* list) {
  if (!list || !list->pRows) return 0;
  const DWORD claimed = list->nRows;  // a packed field: read by value
  return claimed < kMaxRows ? claimed : kMaxRows;
}
BYTE* RowAt(InterSheetListBlock* list, DWORD j) { return list->pRows + size_t(j) * kInterSheetRowBytes; }

PerPageMessageSlot* Slot(int i, int j) {
  if (i < 0 || i >= kInterSheetLists || j < 0 || j >= g_nPerPageMessageSlotRows || !g_pPerPageMessageSlots[i])
    return nullptr;
  return &g_pPerPageMessageSlots[i][j];
}

// The slot's proposed row, held locked while in use.
struct ProposedRow {
  HGLOBAL handle = nullptr;
  BYTE* row = nullptr;
  explicit ProposedRow(PerPageMessageSlot* slot) {
    if (slot && slot->hRow) {
      handle = slot->hRow;
      row = static_cast<BYTE*>(GlobalLock(handle));
    }
  }
  ~ProposedRow() {
    if (row) GlobalUnlock(handle);
  }
  ProposedRow(const ProposedRow&) = delete;
  ProposedRow& operator=(const ProposedRow&) = delete;
};

// Adds a message number to the slot's numbers unless it holds it already,
// while the array has room.
void AddSlotMessage(PerPageMessageSlot* slot, INT32 number) {
  if (!slot || !slot->pNumbers || slot->nCount < 0) return;
  for (INT32 k = 0; k < slot->nCount; ++k)
    if (slot->pNumbers[k] == static_cast<DWORD>(number)) return;
  if (slot->nCount >= g_nPerPageMessageSlotNumbers) return;
  slot->pNumbers[slot->nCount++] = static_cast<DWORD>(number);
}

bool IsPerPageItem(int index) { return index >= 0 && g_pConstraintItems[index].nKind == kItemKindPerPage; }

// Binds the per-page items of rule r's first n conditions to row.
void BindRuleConditions(int r, int n, BYTE* row) {
  for (int k = 0; k < n; ++k) {
    const int index = GetRuleConditionItem(r, k);
    if (!IsPerPageItem(index)) continue;
    ConstraintItem& it = g_pConstraintItems[index];
    INT32 type = 0, found = 0;
    if (BYTE* field = GetPerPageField(row, &type, &found, it.szFeature)) {
      it.pField = field;
      it.nValueType = type;
    }
  }
}

void ClearMarks() {
  for (int i = 0; i < kInterSheetLists; ++i) g_PerPageListOptions[i].bUnavailable = 0;
  for (int c = 0; c < kPerPageColumns; ++c) {
    PerPageColumn& col = g_PerPageColumnTable[c];
    col.bMark = 0;
    // The column's option list is its item's list.
    WCHAR key[33];
    WidenItemKey(col.szKey, key);
    const int index = FindConstraintItemIndex(key, nullptr);
    col.pOptions = index >= 0 ? g_pConstraintItems[index].pOptions : nullptr;
    if (index < 0) continue;
    const int n = CountItemOptions(g_pConstraintItems[index]);
    for (int o = 0; o < n; ++o) ItemOption(g_pConstraintItems[index], o)->bUnavailable = 0;
  }
}

// True when the control changed is that of the item of one of rule r's
// conditions other than the last.
bool ControlOfEarlierCondition(int r, UINT controlId) {
  const ConstraintRule& rule = g_pCstRules[r];
  for (int k = 0; k + 1 < rule.nConditions; ++k) {
    const int index = GetRuleConditionItem(r, k);
    if (index >= 0 && static_cast<UINT>(g_pConstraintItems[index].nControlId) == controlId) return true;
  }
  return false;
}

std::u16string CutTo(LPCWSTR text, size_t units) {
  std::u16string s = text ? text : u"";
  if (s.size() > units) s.resize(units);
  return s;
}

}  // namespace

BYTE* GetPerPageField(BYTE* row, INT32* valueType, INT32* found, LPCWSTR columnKey) {
  if (!row || !columnKey) return nullptr;
  for (const FieldRow& f : kFields)
    if (SameNoCase(f.key, columnKey)) {
      if (valueType) *valueType = f.type;
      if (found) *found = 1;
      return row + f.at;
    }
  return nullptr;
}

void BindPerPageItems(HWND, UINT, ConstraintItem* items, BYTE* row) {
  if (!items || !row) return;
  for (int i = 0; items[i].szFeature[0]; ++i) {
    if (items[i].nKind != kItemKindPerPage) continue;
    INT32 type = 0, found = 0;
    if (BYTE* field = GetPerPageField(row, &type, &found, items[i].szFeature)) {
      items[i].pField = field;
      items[i].nValueType = type;
    }
  }
}

bool RuleNamesPerPageColumn(int r, int n) {
  for (int k = 0; k < n; ++k)
    if (IsPerPageItem(GetRuleConditionItem(r, k))) return true;
  return false;
}

int EvaluatePerPageRule(HWND dialog, int r, int n, int* result) {
  if (InDialog(dialog)) {
    BindRuleConditions(r, n, g_PerPageWorkingEntry);
    return EvaluateRule(dialog, 0, r, n, 0, nullptr, result);
  }
  const OEMDEV* s = GetSheetDocSettings(GetDlgUserData(dialog));
  if (!s) return 0;
  int index = -1;
  for (int i = 0; i < kInterSheetLists; ++i)
    if (g_PerPageListOptions[i].nValue == s->CoverMFP.nPerPageList) index = i;
  InterSheetListBlock* list = index >= 0 ? SheetList(dialog, index) : nullptr;
  const DWORD rows = RowCount(list);
  if (!rows) return 0;
  int status = kEvalDone, any = 0;
  for (DWORD j = 0; j < rows; ++j) {
    BindRuleConditions(r, n, RowAt(list, j));
    int rowResult = 0;
    const int code = EvaluateRule(dialog, 0, r, n, 0, nullptr, &rowResult);
    if (code != kEvalDone) status = code;
    else any |= rowResult;
  }
  if (result) *result = any;
  return status;
}

int ApplyPerPageEntryRules(HWND dialog, UINT controlId, BYTE* row, int inDialog, int* listChanged, int j, int i,
                           int apply, int* stapleForced) {
  if (!g_pCstRules) return 0;
  PerPageMessageSlot* slot = Slot(i, j);
  ProposedRow proposed(slot);
  // A row without a slot (beyond the model's rows) has nowhere to keep a
  // proposed row or message numbers; its rules still mark it and leave
  // their pending values.
  if (proposed.row) std::memcpy(proposed.row, row, kInterSheetRowBytes);
  const bool current = j == g_CurrentPerPageRow - 1;
  int result = 0;
  const RuleGroup& g = g_RuleGroups[3];  // the per-page rules (kind 1025)
  for (int r = g.nFirst; r < g.nFirst + g.nCount; ++r) {
    const ConstraintRule& rule = g_pCstRules[r];
    int holds = 0;
    if (EvaluateRule(dialog, controlId, r, rule.nConditions, 0, nullptr, &holds) != kEvalDone || !holds) continue;
    const int subject = GetRuleSubjectItem(0, r);
    if (subject < 0 || !g_pConstraintItems[subject].pField) continue;
    ConstraintItem& it = g_pConstraintItems[subject];
    const int option = rule.Target.szOption[0] ? ParseOptionKey(rule.Target.szOption, it) : kOptNoKey;
    if (option == kOptNone) continue;
    const INT32 value = GetOptionValue(it, option);
    if (value == kOptClass) continue;
    if (ReadItemValue(it.pField, it) == value) continue;

    if (it.nKind == kItemKindPerPage) {
      if (SameNoCase(it.szFeature, u"PerPageListStaple") && stapleForced) *stapleForced = 1;
      // Where the subject's field lies in a row, when it is bound to this one.
      const BYTE* field = static_cast<const BYTE*>(it.pField);
      const bool inRow = field >= row && field + FieldWidth(it.nValueType) <= row + kInterSheetRowBytes;
      const size_t at = inRow ? size_t(field - row) : 0;
      if (inDialog) {
        if (listChanged) *listChanged = 1;
        if (current) {
          SetFlag(row, kPerPageRuleChangedAt, 1);
          if (inRow && std::memcmp(g_PerPageWorkingEntry + at, field, FieldWidth(it.nValueType)) == 0) {
            SetFlag(g_PerPageWorkingEntry, kPerPageRuleChangedAt, 1);
            if (proposed.row) WriteItemValue(it, proposed.row + at, value);
          }
        }
      } else {
        g_PerPageListOptions[i].bUnavailable = 1;
        SetFlag(row, kPerPageRuleChangedAt, 1);
        if (inRow && proposed.row) WriteItemValue(it, proposed.row + at, value);
        if (apply && ControlOfEarlierCondition(r, controlId)) result = 1;
      }
    } else {
      it.nPendingValue = value;
      if (inDialog) {
        if (listChanged) *listChanged = 1;
        if (current) {
          SetFlag(row, kPerPageRuleChangedAt, 1);
          SetFlag(g_PerPageWorkingEntry, kPerPageRuleChangedAt, 1);
        }
      } else {
        g_PerPageListOptions[i].bUnavailable = 1;
        SetFlag(row, kPerPageRuleChangedAt, 1);
        if ((controlId == 1159 || controlId == 1222) && i == g_CurrentPerPageList) result = 1;
      }
    }
    for (int a = 0; a < rule.nActions; ++a)
      if (rule.pActions[a].nCode == 1029) AddSlotMessage(slot, rule.pActions[a].nArgument);
  }
  return result;
}

int CheckPerPageStapleEdge(HWND dialog, const BYTE* proposedRow, INT32* message, INT32* stapleValue) {
  if (message) *message = 0;
  if (stapleValue) *stapleValue = 0;
  const OEMDEV* s = GetSheetDocSettings(GetDlgUserData(dialog));
  const ModelTable* mt = g_pModelTable;
  if (!s || !mt || !proposedRow) return 0;
  const INT32 edge = GetBindingEdge(mt, s->nOrientation, s);
  if (!s->CoverMFP.bUsePerPageSet) return 0;
  INT32 mode = 0;
  if (!MapPerPageStapleMode(Staple(proposedRow), &mode)) return 0;
  if (!GetStapleEdgeMessage(mt, mode, edge)) return 0;
  if (message) *message = 148;
  if (stapleValue) *stapleValue = kPerPageStapleNone;
  return 1;
}

int ApplyPerPageStapleEdge(HWND dialog, UINT controlId, BYTE* row, int inDialog, int* listChanged, int j, int i,
                           int apply) {
  PerPageMessageSlot* slot = Slot(i, j);
  ProposedRow proposed(slot);
  if (!proposed.row) return 0;
  INT32 message = 0, value = 0;
  if (!CheckPerPageStapleEdge(dialog, proposed.row, &message, &value)) return 0;
  if (Staple(row) == value) return 0;
  int result = 0;
  const INT16 staple = static_cast<INT16>(value);
  if (inDialog) {
    if (listChanged) *listChanged = 1;
    if (j == g_CurrentPerPageRow - 1) {
      SetFlag(row, kPerPageRuleChangedAt, 1);
      if (Staple(g_PerPageWorkingEntry) == Staple(row)) {
        SetFlag(g_PerPageWorkingEntry, kPerPageRuleChangedAt, 1);
        SetFlag(proposed.row, kPerPageStapleAt, staple);
      }
    }
  } else {
    g_PerPageListOptions[i].bUnavailable = 1;
    SetFlag(row, kPerPageRuleChangedAt, 1);
    SetFlag(proposed.row, kPerPageStapleAt, staple);
    result = apply && (HasBuiltInChangeCheck(dialog, controlId) || controlId == 1159) ? 1 : 0;
  }
  AddSlotMessage(slot, message);
  return result;
}

int ApplyPerPageRules(HWND dialog, UINT controlId, int apply) {
  const int inDialog = InDialog(dialog) ? 1 : 0;
  int result = 0;
  ClearMarks();
  for (int i = 0; i < kInterSheetLists; ++i) {
    InterSheetListBlock* list = inDialog ? g_PerPageDialogLists[i] : SheetList(dialog, i);
    if (!list) continue;
    int listChanged = 0;
    const DWORD rows = RowCount(list);
    for (DWORD j = 0; j < rows; ++j) {
      BYTE* row = RowAt(list, j);
      if (PerPageMessageSlot* slot = Slot(i, int(j))) slot->nCount = 0;
      if (g_pConstraintItems) BindPerPageItems(dialog, controlId, g_pConstraintItems, row);
      if (!inDialog) {
        SetFlag(row, kPerPageRuleChangedAt, 0);
        SetFlag(row, kPerPageRefusedAt, 0);
      } else if (int(j) == g_CurrentPerPageRow - 1) {
        for (BYTE* r : {row, g_PerPageWorkingEntry}) {
          SetFlag(r, kPerPageRuleChangedAt, 0);
          SetFlag(r, kPerPageRefusedAt, 0);
        }
      }
      // Whether a rule set this row's staple column: then the row's staple
      // is the rule's and the binding-edge check leaves it alone. Kept per
      // row, so that one rule's change does not spare the other rows.
      int stapleForced = 0;
      result |= ApplyPerPageEntryRules(dialog, controlId, row, inDialog, &listChanged, int(j), i, apply, &stapleForced);
      if (g_pModelTable && g_pModelTable->bPPSStaple && !stapleForced)
        result |= ApplyPerPageStapleEdge(dialog, controlId, row, inDialog, &listChanged, int(j), i, apply);
    }
    if (inDialog && listChanged) g_PerPageListOptions[i].bUnavailable = 1;
  }
  return result;
}

int ConfirmPerPageChanges() {
  if (!GetModelMessage(kChgMessageStr, 0)) return 0;
  constexpr size_t kLimit = kCstTextUnits - 1;
  std::u16string text = CutTo(GetModelMessage(kChgMessageStr, 147), kLimit);
  // A message that ends in an escape other than a line break runs on.
  const size_t n = text.size();
  if (!(n >= 2 && text[n - 2] == u'\\' && text[n - 1] != u'n')) text += u'\n';
  if (text.size() > kLimit) text.resize(kLimit);
  if (PerPageMessageSlot* slot = Slot(g_CurrentPerPageList, g_CurrentPerPageRow - 1)) {
    const INT32 count = slot->pNumbers && slot->nCount <= g_nPerPageMessageSlotNumbers ? slot->nCount : 0;
    for (INT32 k = 0; k < count && text.size() < kLimit; ++k) {
      const WCHAR* m = GetModelMessage(kChgMessageStr, static_cast<INT32>(slot->pNumbers[k]));
      text += m ? m : u"";
      text += u'\n';
      if (text.size() > kLimit) text.resize(kLimit);
    }
  }
  ExpandLineBreaks(text.data());
  const int answer = MessageBoxW(GetActiveWindow(), text.c_str(), GetModelMessage(kChgMessageStr, 0),
                                 MB_YESNO | MB_ICONQUESTION);
  if (answer == IDYES) return 1;
  if (g_CurrentPerPageList >= 0 && g_CurrentPerPageList < kInterSheetLists) {
    InterSheetListBlock* list = g_PerPageDialogLists[g_CurrentPerPageList];
    const DWORD j = static_cast<DWORD>(g_CurrentPerPageRow - 1);
    if (g_CurrentPerPageRow >= 1 && j < RowCount(list)) SetFlag(RowAt(list, j), kPerPageRefusedAt, 1);
  }
  SetFlag(g_PerPageWorkingEntry, kPerPageRefusedAt, 1);
  return 0;
}

void ShowPerPageChangeNote() {
  if (!GetModelMessage(kMessageStr, 0)) return;
  std::u16string text = CutTo(GetModelMessage(kMessageStr, 400), kMessageSlotUnits - 1);
  ExpandLineBreaks(text.data());
  const WCHAR* caption = GetModelMessage(kMessageStr, 8);
  MessageBoxW(GetActiveWindow(), text.c_str(), caption ? caption : u"", MB_OK | MB_ICONINFORMATION);
}
