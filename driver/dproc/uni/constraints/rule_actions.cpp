#include "constraints/rule_actions.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "constraints/dialog_controls.h"
#include "constraints/forced_change.h"
#include "constraints/list_constraints.h"
#include "constraints/rule_eval.h"
#include "model/device_options.h"
#include "model/model_table.h"
#include "settings/dialog_helpers.h"

namespace {

bool OneOf(UINT32 id, std::initializer_list<UINT32> ids) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

bool ControlInDialog(HWND dialog, INT32 id) { return id > 0 && PassDlgItem(dialog, id) != nullptr; }

// The key of the device option the device options page is editing; empty
// when none has that index.
void CurrentDeviceOptionKey(CHAR (&key)[33]) {
  key[0] = 0;
  const int n = DeviceOptionCount(g_pDeviceOptionTable);
  for (int i = 0; i < n; ++i)
    if (g_pDeviceOptionTable[i].nIndex == g_DeviceOptionIndex) {
      std::copy(g_pDeviceOptionTable[i].szKey, g_pDeviceOptionTable[i].szKey + 32, key);
      key[32] = 0;
      return;
    }
}

}  // namespace

int ApplyChangeList(HWND dialog, UINT /*controlId*/, const ForcedChange* list) {
  if (!list) return 0;
  int applied = 0;
  for (int i = 0; i < kForcedChangeCapacity && list[i].nControlId != 0; ++i) {
    const ForcedChange& c = list[i];
    if (c.nItem == 0) break;
    const bool combo = OneOf(c.nControlId, {1025, 1040, 1047, 1050, 1081, 1272, 3104}) ||
                       (c.nControlId == 2157 && g_pModelTable && g_pModelTable->nCopyProtect == 256);
    const bool check = OneOf(c.nControlId, {1159, 1205, 1276, 1779, 2189, 2190, 2266, 2585});
    if (!combo && !check) continue;
    ConstraintItem typed{};
    typed.nValueType = static_cast<INT32>(c.nValueType);
    WriteItemValue(typed, c.pField, c.nNewValue);
    ++applied;
    HWND control = PassDlgItem(dialog, static_cast<int>(c.nControlId));
    if (!control) continue;
    if (combo)
      SelectEntryByValue(control, CB_GETCOUNT, CB_GETITEMDATA, CB_SETCURSEL, c.nNewValue);
    else
      SendMessageW(control, BM_SETCHECK, static_cast<WPARAM>(c.nNewValue), 0);
  }
  return applied;
}

void ForEachFixedSettingItem(const std::function<void(int item, int option)>& fn) {
  const FixSettingList* fixed = g_pCstFixedSettings;
  if (!fixed || !g_pConstraintItems) return;
  const INT32 rows = std::clamp<INT32>(fixed->nCount, 0, 4);
  for (INT32 row = 0; row < rows; ++row) {
    CHAR key[33] = {};
    std::copy(fixed->Pairs[row].key, fixed->Pairs[row].key + 32, key);
    WCHAR option[33];
    WidenItemKey(fixed->Pairs[row].value, option);
    for (int i = 0; g_pConstraintItems[i].szFeature[0]; ++i) {
      CHAR feature[33];
      NarrowItemKey(g_pConstraintItems[i].szFeature, feature);
      if (!ModelNameEquals(feature, key)) continue;
      const int index = option[0] ? ParseOptionKey(option, g_pConstraintItems[i]) : kOptNoKey;
      if (index != kOptNone) fn(i, index);
    }
  }
}

void ApplyFixedSettings(HWND dialog) {
  ForEachFixedSettingItem([dialog](int i, int index) {
    ConstraintItem& it = g_pConstraintItems[i];
    const INT32 value = GetOptionValue(it, index);
    if (value == kOptClass || value == kOptNoList || value == ReadItemValue(it.pField, it)) return;
    it.nPendingValue = value;
    int flag = 0;
    ShowPendingValue(dialog, i, &flag);
  });
}

int RunRuleActions(HWND dialog, void* /*pageParam*/, UINT controlId, int r, int item, int option, int* matched,
                   int* result, int* firstItem) {
  if (!g_pCstRules || r < 0 || r >= g_nResolvedRules) return 0;
  const ConstraintRule& rule = g_pCstRules[r];
  const int items = CountConstraintItems();
  for (int a = 0; a < rule.nActions; ++a) {
    switch (rule.pActions[a].nCode) {
      case kActionDisable:
        if (item >= 0 && item < items) EnableRuleSubject(dialog, item, option, controlId);
        break;
      case kActionHint:
        if (EvaluateRule(dialog, controlId, r, rule.nConditions, 0, firstItem, result) != kEvalDone) return 0;
        if (matched) *matched = 1;
        break;
      default: break;
    }
  }
  return 1;
}

void UpdateRuleStops(HWND dialog, UINT /*controlId*/, int printerSheet, StopIconRow* table) {
  for (StopIconRow* row = table; row && row->nControlId != 0; ++row) {
    if (!ControlInDialog(dialog, row->nControlId)) continue;
    row->bStop = 0;
    row->nTextFlags = 0;
    row->szText[0] = 0;
  }
  if (!g_pCstRules || !g_pConstraintItems) return;
  CHAR deviceOption[33] = {};
  if (g_DeviceOptionIndex != -1) CurrentDeviceOptionKey(deviceOption);
  struct Seen {
    int item;
    INT32 disable, stop;
  };
  std::vector<Seen> seen;  // in the order the rules reach them, each item once
  for (INT32 kind : {kRuleForced, kRulePerPageForced}) {
    const RuleGroup& g = g_RuleGroups[kind - kRuleKindFirst];
    for (int r = g.nFirst; r < g.nFirst + g.nCount; ++r) {
      const ConstraintRule& rule = g_pCstRules[r];
      int evaluated = -1;  // -1 not yet, else whether the conditions held
      for (int a = 0; a < rule.nActions; ++a) {
        const INT32 code = rule.pActions[a].nCode;
        if (code != kActionDisable && code != kActionStopIcon) continue;
        const int subject = GetRuleSubjectItem(printerSheet, r);
        if (subject < 0 || !ControlInDialog(dialog, g_pConstraintItems[subject].nControlId)) continue;
        auto at = std::find_if(seen.begin(), seen.end(), [&](const Seen& s) { return s.item == subject; });
        if (at == seen.end()) at = seen.insert(seen.end(), Seen{subject, 0, 0});
        if (evaluated < 0) {
          // The last condition of a rule with a subject option names the
          // subject's own choice; it does not decide the marks.
          const int n = rule.nConditions - (rule.Subject.szOption[0] && rule.nConditions > 0 ? 1 : 0);
          int result = 0;
          // A per-page rule about list columns holds when it holds for a row.
          const int status = kind == kRulePerPageForced && RuleNamesPerPageColumn(r, n)
                                 ? EvaluatePerPageRule(dialog, r, n, &result)
                                 : EvaluateRule(dialog, 0, r, n, 0, nullptr, &result);
          evaluated = status == kEvalDone && result ? 1 : 0;
          if (evaluated && g_DeviceOptionIndex != -1) {
            CHAR feature[33];
            NarrowItemKey(g_pConstraintItems[subject].szFeature, feature);
            if (!deviceOption[0] || !ModelNameEquals(feature, deviceOption)) evaluated = 0;
          }
        }
        if (!evaluated) continue;
        if (code == kActionDisable) at->disable = 1;
        else at->stop = 1;
      }
    }
  }
  for (const Seen& s : seen) {
    ConstraintItem& it = g_pConstraintItems[s.item];
    it.bRuleDisabled = s.disable;
  }
  // Items that share one icon show it when any of them has a stop mark.
  for (StopIconRow* row = table; row && row->nControlId != 0; ++row)
    for (const Seen& s : seen)
      if (g_pConstraintItems[s.item].nStopIconId == row->nControlId && s.stop) row->bStop = 1;
}

INT32 GetItemAvailability(INT32 dialogId, UINT controlId, const ConstraintItem* table) {
  for (const ConstraintItem* it = table; it && it->szFeature[0]; ++it) {
    if (static_cast<WORD>(it->nControlId) != static_cast<WORD>(controlId)) continue;
    for (INT32 t : it->nTemplateIds) {
      if (t == 0) break;
      if (dialogId == 0 || t == dialogId) return it->bRuleDisabled;
    }
  }
  return 0;
}

int EnableConstrainedDlgItem(HWND dialog, INT32 dialogId, UINT controlId, const ConstraintItem* /*table*/,
                             BOOL enable) {
  HWND control = PassDlgItem(dialog, static_cast<int>(controlId));
  if (!enable) {
    if (control) EnableWindow(control, FALSE);
    return 0;
  }
  const bool allowed = GetItemAvailability(dialogId, controlId, g_pConstraintItems) == 0;
  if (control) EnableVisibleWindow(control, allowed);
  return allowed ? 1 : 0;
}
