#include "constraints/forced_change.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/text_lines.h"
#include "constraints/constraints.h"
#include "constraints/cst_binding.h"
#include "constraints/custom_paper.h"
#include "constraints/dialog_controls.h"
#include "constraints/hints.h"
#include "constraints/list_constraints.h"
#include "constraints/rule_actions.h"
#include "constraints/rule_eval.h"
#include "model/device_options.h"
#include "model/library_state.h"
#include "settings/sheet_context.h"

namespace {

const ConstraintItem& Item(int i) { return g_pConstraintItems[i]; }

// Appends the table's header message (line breaks expanded) the first time
// and then message n, each message number once.
void AppendRuleMessage(ModelMessageTableId table, INT32 n, std::vector<INT32>& listed, LPWSTR text, size_t capacity) {
  if (std::find(listed.begin(), listed.end(), n) != listed.end()) return;
  if (text[0] == 0) {
    const WCHAR* head = GetModelMessage(table, 1);
    std::u16string h = head ? head : u"";
    ExpandLineBreaks(h.data());
    AppendTextLineBounded(text, capacity, h.c_str());
  }
  const WCHAR* m = GetModelMessage(table, n);
  AppendTextLineBounded(text, capacity, m ? m : u"");
  listed.push_back(n);
}

int SubjectOf(int printerSheet, int r) { return GetRuleSubjectItem(printerSheet, r); }

// The forced-change rules in the order they are collected: kind 1022, then
// kind 1025.
std::vector<int> ForcedRules() {
  std::vector<int> rules;
  for (const RuleGroup* g : {&g_RuleGroups[0], &g_RuleGroups[3]})
    for (int r = g->nFirst; r < g->nFirst + g->nCount; ++r) rules.push_back(r);
  return rules;
}

// The tray list of the per-tray media dialog: while it is in the dialog, the
// media rules are evaluated for the tray that dialog edits.
constexpr int kMediaTrayListId = 1848;
constexpr UINT kMediaTypeComboId = 1003, kMediaTrayListNotifyId = 1006;

// Puts the media type being edited into an item's field (its low 16 bits,
// never past a narrower field) for the life of the object; the field's bytes
// are put back however the evaluation ends.
class MediaTypeSwap {
 public:
  MediaTypeSwap(const ConstraintItem* item, INT16 mediaType)
      : field_(item ? static_cast<BYTE*>(item->pField) : nullptr),
        bytes_(item ? std::min<size_t>(ItemFieldBytes(item->nValueType), 2) : 0) {
    if (!field_) return;
    std::memcpy(saved_, field_, bytes_);
    std::memcpy(field_, &mediaType, bytes_);
  }
  ~MediaTypeSwap() {
    if (field_) std::memcpy(field_, saved_, bytes_);
  }
  MediaTypeSwap(const MediaTypeSwap&) = delete;
  MediaTypeSwap& operator=(const MediaTypeSwap&) = delete;

 private:
  BYTE* field_;
  size_t bytes_;
  BYTE saved_[2] = {};
};

bool IsMediaTypeItem(int index) { return index >= 0 && SameKey32(Item(index).szFeature, u"MediaType"); }

// A kind-1022 rule in the per-tray media dialog. The settings' media item is
// bound to the document's paper source; the dialog edits another tray's
// media, so the rules are asked about the media type being edited.
// kEvalDone with *result, or another code when the rule forces nothing.
int EvaluateMediaDialogRule(HWND dialog, UINT controlId, int r, int subject, int changed, int controlChanged,
                            int* result) {
  const ConstraintRule& rule = g_pCstRules[r];
  const MediaTypeDlgState& edit = g_MediaTypeDlgState;
  if (controlId == kMediaTrayListNotifyId) return kEvalNotConcerned;  // a tray was picked: nothing is forced
  if (controlId == 0) {
    // Each condition on the media type is asked with the edited media type;
    // the last such evaluation counts.
    int code = kEvalNotConcerned;
    for (int k = 0; k < rule.nConditions; ++k) {
      const int index = GetRuleConditionItem(r, k);
      if (!IsMediaTypeItem(index)) continue;
      MediaTypeSwap swap(&Item(index), edit.nMediaType);
      code = EvaluateRule(dialog, controlId, r, rule.nConditions, 0, nullptr, result);
    }
    return code;
  }
  if (controlChanged && changed == 0xFFFF) return kEvalNotConcerned;
  // A media type chosen for another tray than the document's is asked about
  // in place of the document's own.
  const OEMDEV* s = GetSheetDocSettings(GetDlgUserData(dialog));
  const bool otherTray = controlId == kMediaTypeComboId && changed >= 0 && s &&
                         edit.nTraySource != s->nDefaultSource && !IsMediaTypeItem(subject);
  MediaTypeSwap swap(otherTray ? &Item(changed) : nullptr, edit.nMediaType);
  return EvaluateRule(dialog, controlId, r, rule.nConditions, controlChanged, nullptr, result);
}

void ShowWarning(LPWSTR text) {
  ExpandLineBreaks(text);
  const WCHAR* caption = GetModelMessage(kCstMessageStr, 0);
  MessageBoxW(GetActiveWindow(), text, caption ? caption : u"", MB_OK | MB_ICONWARNING);
}

}  // namespace

int CollectRuleConflicts(HWND dialog, UINT controlId, int printerSheet, LPWSTR text) {
  if (controlId == 1539 || !g_pCstRules) return 0;
  const int changed = FindItemForControl(dialog, controlId);
  std::vector<INT32> listed;
  int held = 0;
  const RuleGroup& g = g_RuleGroups[1];
  for (int r = g.nFirst; r < g.nFirst + g.nCount; ++r) {
    const ConstraintRule& rule = g_pCstRules[r];
    for (int a = 0; a < rule.nActions; ++a) {
      if (rule.pActions[a].nCode != 1030) continue;
      const int subject = SubjectOf(printerSheet, r);
      if (subject < 0) continue;
      if (Item(subject).nKind == kItemKindPerPage)
        BindPerPageItems(dialog, controlId, g_pConstraintItems, g_PerPageWorkingEntry);
      if (subject != changed) continue;
      int result = 0;
      if (EvaluateRule(dialog, controlId, r, rule.nConditions, 0, nullptr, &result) != kEvalDone || !result) continue;
      held = 1;
      const int target = rule.Target.szOption[0] ? ParseOptionKey(rule.Target.szOption, Item(subject)) : kOptNoKey;
      if (target == kOptNone) continue;
      INT32 value = GetOptionValue(Item(subject), target);
      // A class of user papers stands for the current paper when that paper
      // is of the class.
      if (target >= kOptUserLargePaper && target <= kOptUserPaper) {
        const void* page = GetDlgUserData(dialog);
        const OEMDEV* s = GetSheetDocSettings(page);
        if (s && IsPaperInSizeClass(GetSheetUiState(page), Item(subject).szFeature, target, s, nullptr))
          value = SameKey32(Item(subject).szFeature, u"OutPaperSize") ? s->nOutPaperSize : s->nPaperSize;
      }
      const INT32 current = ReadItemValue(Item(subject).pField, Item(subject));
      if (current == value || AreBothCustomPapers(Item(subject), current, value))
        AppendRuleMessage(kCstMessageStr, rule.pActions[a].nArgument, listed, text, kCstTextUnits);
    }
  }
  return held;
}

int ShowConflictIfChosen(HWND dialog, UINT controlId, int item, int option, LPWSTR text) {
  const int changed = FindItemForControl(dialog, controlId);
  if (changed == 0xFFFF) return 0xFFFF;
  const FeatureOption* o = ItemOption(Item(item), option);
  if (!o || !o->bUnavailable || changed != item) return 0;
  const INT32 current = ReadItemValue(Item(item).pField, Item(item));
  if (o->nValue != current && !AreBothCustomPapers(Item(item), o->nValue, current)) return 0;
  ShowWarning(text);
  return 101;
}

int CollectForcedChanges(HWND dialog, UINT controlId, int printerSheet, INT32* changedRules, LPWSTR text, size_t capacity,
                         int showMessages, int controlChanged) {
  if (!g_pCstRules) return 0;
  const int changed = controlChanged ? FindItemForControl(dialog, controlId) : -1;
  std::vector<INT32> listed;
  int added = 0;
  const bool perPageDialog = PassDlgItem(dialog, kPerPageListViewId) != nullptr;
  const bool mediaDialog = PassDlgItem(dialog, kMediaTrayListId) != nullptr;
  for (int r : ForcedRules()) {
    const ConstraintRule& rule = g_pCstRules[r];
    int result = 0;
    if (rule.nKind == kRulePerPageForced) {
      // Per-page rules force only from the per-page setting dialog's column
      // combo, or through the per-page lists when a list is switched on.
      if (perPageDialog) {
        if (controlId != 1610 || changed == 0xFFFF ||
            EvaluateRule(dialog, controlId, r, rule.nConditions, 1, nullptr, &result) != kEvalDone || !result)
          continue;
      } else {
        const int subject = GetRuleSubjectItem(printerSheet, r);
        if ((controlId != 1159 && controlId != 1222) || subject < 0 || Item(subject).nKind == kItemKindPerPage) continue;
        result = ApplyPerPageRules(dialog, controlId, 0);
        if (!result) continue;
      }
    } else if (mediaDialog) {
      const int subject = SubjectOf(printerSheet, r);
      if (subject < 0) continue;
      if (EvaluateMediaDialogRule(dialog, controlId, r, subject, changed, controlChanged, &result) != kEvalDone ||
          !result)
        continue;
    } else {
      if (controlChanged && changed == 0xFFFF) continue;
      if (EvaluateRule(dialog, controlId, r, rule.nConditions, controlChanged, nullptr, &result) != kEvalDone ||
          !result)
        continue;
    }
    const int subject = SubjectOf(printerSheet, r);
    if (subject < 0 || !Item(subject).pField) continue;
    ConstraintItem& it = g_pConstraintItems[subject];
    const int option = rule.Target.szOption[0] ? ParseOptionKey(rule.Target.szOption, it) : kOptNoKey;
    if (option == kOptNone || option == kOptNoKey || (option >= kOptUserLargePaper && option <= kOptUserPaper)) continue;
    const INT32 value = GetOptionValue(it, option);
    if (value == kOptClass) continue;
    if (ReadItemValue(it.pField, it) == value) {
      it.nPendingValue = -1;
      continue;
    }
    it.nPendingValue = value;
    if (changedRules) changedRules[r] = 1;
    if (!showMessages) continue;
    for (int a = 0; a < rule.nActions; ++a) {
      if (rule.pActions[a].nCode != 1029) continue;
      added = 1;
      AppendRuleMessage(kChgMessageStr, rule.pActions[a].nArgument, listed, text, capacity);
    }
  }
  return added;
}

int ConfirmForcedChanges(HWND dialog, LPWSTR text) {
  ExpandLineBreaks(text);
  const WCHAR* caption = GetModelMessage(kChgMessageStr, 0);
  return MessageBoxW(GetActiveWindow(), text, caption ? caption : u"", MB_YESNO | MB_ICONQUESTION) == IDNO ? 0 : 1;
}

void SelectEntryByValue(HWND control, UINT getCount, UINT getData, UINT setSel, INT32 value) {
  const int n = static_cast<int>(SendMessageW(control, getCount, 0, 0));
  for (int i = 0; i < n; ++i) {
    const auto* o = reinterpret_cast<const FeatureOption*>(SendMessageW(control, getData, static_cast<WPARAM>(i), 0));
    if (o && reinterpret_cast<LRESULT>(o) != -1 && o->nValue == value) {
      SendMessageW(control, setSel, static_cast<WPARAM>(i), 0);
      return;
    }
  }
}

namespace {
// The double-sided combo can list two entries of one value (a model may
// offer one duplex mode under two keys). The entry shown is the one paired
// with the item's option of that value, the entry whose record has that
// option's key; without such a pairing, the first entry of the value.
void SelectPairedDuplexEntry(HWND control, const ConstraintItem& item, INT32 value) {
  const FeatureOption* paired = nullptr;
  const int options = CountItemOptions(item);
  for (int k = 0; k < options && !paired; ++k)
    if (ItemOption(item, k)->nValue == value) paired = ItemOption(item, k);
  const int n = static_cast<int>(SendMessageW(control, CB_GETCOUNT, 0, 0));
  int first = -1;
  for (int i = 0; i < n; ++i) {
    const LRESULT data = SendMessageW(control, CB_GETITEMDATA, static_cast<WPARAM>(i), 0);
    const auto* o = reinterpret_cast<const FeatureOption*>(data);
    if (!o || data == CB_ERR || o->nValue != value) continue;
    if (first < 0) first = i;
    if (paired && ModelNameEquals(o->szKey, paired->szKey)) {
      first = i;
      break;
    }
  }
  if (first >= 0) SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(first), 0);
}

// Tells the page that a number in an edit box was set by the pass, not typed.
void MarkNumberSetByConstraint(HWND dialog) {
  const void* sheet = GetDlgUserData(dialog);
  if (GetSheetKind(sheet) != SheetKind::PsDocument && GetSheetKind(sheet) != SheetKind::PsPrinter) return;
  BYTE* ui = GetSheetUiState(sheet);
  if (!ui) return;
  DWORD flags;
  std::memcpy(&flags, ui + sheet::kUiDialogModeFlags, sizeof flags);
  flags |= kUiNumberSetByConstraint;
  std::memcpy(ui + sheet::kUiDialogModeFlags, &flags, sizeof flags);
}
}  // namespace

int ShowPendingValue(HWND dialog, int index, int* flag) {
  ConstraintItem& it = g_pConstraintItems[index];
  if (flag) *flag = 0;
  if (it.nPendingValue == -1) return 1;
  const INT32 value = it.nPendingValue;
  WriteItemValue(it, it.pField, value);
  HWND control = it.nControlId > 0 ? PassDlgItem(dialog, it.nControlId) : nullptr;
  if (control && g_DeviceOptionIndex == -1) {
    switch (it.nKind) {
      case 1:
        if (SameKey32(it.szFeature, u"DoubleSides")) SelectPairedDuplexEntry(control, it, value);
        else SelectEntryByValue(control, CB_GETCOUNT, CB_GETITEMDATA, CB_SETCURSEL, value);
        break;
      case 2: SelectEntryByValue(control, LB_GETCOUNT, LB_GETITEMDATA, LB_SETCURSEL, value); break;
      case 3: {
        const int n = CountItemOptions(it);
        for (int o = 0; o < n; ++o) {
          const FeatureOption* opt = ItemOption(it, o);
          WCHAR key[33];
          WidenItemKey(opt->szKey, key);
          const int owner = FindConstraintItemIndex(it.szFeature, key);
          if (owner < 0) continue;
          HWND button = PassDlgItem(dialog, Item(owner).nControlId);
          if (button) SendMessageW(button, BM_SETCHECK, opt->nValue == value ? BST_CHECKED : BST_UNCHECKED, 0);
        }
        break;
      }
      case 4:
        MarkNumberSetByConstraint(dialog);
        if (!SameKey32(it.szFeature, u"Paper_Width") && !SameKey32(it.szFeature, u"Paper_Length"))
          SetDlgItemInt(dialog, it.nControlId, static_cast<UINT>(value), TRUE);
        break;
      case 5: SendMessageW(control, BM_SETCHECK, static_cast<WPARAM>(value), 0); break;
      default: it.nPendingValue = -1; return 0;
    }
  }
  it.nPendingValue = -1;
  return 1;
}

void EnableRuleSubject(HWND dialog, int index, int option, UINT controlId) {
  const ConstraintItem& it = Item(index);
  const BOOL enable = it.bRuleDisabled == 0;
  auto apply = [&](INT32 id) {
    if (id <= 0) return;
    HWND w = PassDlgItem(dialog, id);
    if (!w) return;
    EnableWindow(w, enable && (GetWindowLongPtrW(w, GWL_STYLE) & WS_VISIBLE) != 0);
    if (!enable && static_cast<UINT>(id) == controlId) SetFocus(dialog);
  };
  if (it.nKind == 3) {
    const FeatureOption* opt = option >= 0 && option < kOptUserLargePaper ? ItemOption(it, option) : nullptr;
    for (int i = 0; g_pConstraintItems[i].szFeature[0]; ++i) {
      const ConstraintItem& other = Item(i);
      if (!SameKey32(other.szFeature, it.szFeature)) continue;
      if (opt) {
        CHAR key[33];
        NarrowItemKey(other.szOption, key);
        if (std::strncmp(key, opt->szKey, sizeof opt->szKey) != 0) continue;
      }
      apply(other.nControlId);
    }
  } else {
    apply(it.nControlId);
  }
  for (INT32 id : it.nRelatedIds) {
    if (id == 0) break;
    apply(id);
  }
}

void UpdateRuleDisabled(HWND dialog, int printerSheet) { UpdateRuleStops(dialog, 0, printerSheet, nullptr); }
