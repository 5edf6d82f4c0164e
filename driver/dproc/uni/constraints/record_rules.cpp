#include "constraints/record_rules.h"

#include <cstring>
#include <vector>

#include "constraints/cst_binding.h"
#include "constraints/rule_eval.h"
#include "dev_settings.h"
#include "files/settings_exports.h"
#include "model/device_options.h"

namespace {

const ConstraintItem& Item(int i) { return g_pConstraintItems[i]; }

bool IsUserPaperClass(int option) { return option >= kOptUserLargePaper && option <= kOptUserPaper; }

// The engine's process-wide state that a pass sets, kept while the record
// is judged and put back after it, so that a sheet open in the process
// finds its items bound as its own last pass left them.
class EngineStateScope {
 public:
  EngineStateScope()
      : items_(g_pConstraintItems, g_pConstraintItems + CountConstraintItems()),
        fixed_(g_pCstFixedSettings),
        deviceOption_(g_DeviceOptionIndex),
        perPageColumn_(g_PerPageColumnId),
        customPaperReady_(g_CustomPaperListReady) {
    g_DeviceOptionIndex = -1;
    g_PerPageColumnId = -2;
    g_CustomPaperListReady = 0;
  }
  ~EngineStateScope() {
    std::memcpy(g_pConstraintItems, items_.data(), items_.size() * sizeof(ConstraintItem));
    g_pCstFixedSettings = fixed_;
    g_DeviceOptionIndex = deviceOption_;
    g_PerPageColumnId = perPageColumn_;
    g_CustomPaperListReady = customPaperReady_;
  }
  EngineStateScope(const EngineStateScope&) = delete;
  EngineStateScope& operator=(const EngineStateScope&) = delete;

 private:
  std::vector<ConstraintItem> items_;
  const FixSettingList* fixed_;
  INT32 deviceOption_, perPageColumn_, customPaperReady_;
};

class RecordJudge {
 public:
  RecordJudge(const OEMDEV* before, OEMDEV* after) : before_(before), after_(after) {}

  // The item's field in BEFORE, null when the item is not bound into the
  // record (a device option, a custom paper).
  const void* BeforeField(const ConstraintItem& it) const {
    const BYTE* field = static_cast<const BYTE*>(it.pField);
    const BYTE* start = reinterpret_cast<const BYTE*>(after_);
    if (!field || field < start || field + ItemFieldBytes(it.nValueType) > start + sizeof(OEMDEV)) return nullptr;
    return reinterpret_cast<const BYTE*>(before_) + (field - start);
  }
  bool Changed(const ConstraintItem& it) const {
    const void* was = BeforeField(it);
    return was && ReadItemValue(was, it) != ReadItemValue(it.pField, it);
  }
  void PutBack(const ConstraintItem& it) {
    const void* was = BeforeField(it);
    if (!was) return;
    WriteItemValue(it, it.pField, ReadItemValue(was, it));
    ++changes_;
  }

  // The value the rule's target names for its subject; false when it
  // names none that a record field can hold.
  static bool TargetValue(const ConstraintRule& rule, const ConstraintItem& it, INT32* value) {
    if (!rule.Target.szOption[0]) return false;
    const int option = ParseOptionKey(rule.Target.szOption, it);
    if (option == kOptNone || option == kOptNoKey || IsUserPaperClass(option)) return false;
    *value = GetOptionValue(it, option);
    return *value != kOptClass && *value != kOptNoList && (it.nKind == kItemKindNumber || *value != kOptNone);
  }

  static bool Holds(int r) {
    int result = 0;
    return EvaluateRule(nullptr, 0, r, g_pCstRules[r].nConditions, 0, nullptr, &result) == kEvalDone && result;
  }

  // The conflict rules whose forbidden option AFTER chooses: the option is
  // refused where it was changed; with putBackCauses, where it was not, the
  // changed values of the rule's conditions are put back.
  void ResolveConflicts(bool putBackCauses) {
    const RuleGroup& g = g_RuleGroups[1];  // kind 1023
    for (int r = g.nFirst; r < g.nFirst + g.nCount; ++r) {
      const int subject = GetRuleSubjectItem(0, r);
      if (subject < 0 || Item(subject).nKind == kItemKindPerPage || !BeforeField(Item(subject))) continue;
      const ConstraintItem& it = Item(subject);
      INT32 value = 0;
      if (!TargetValue(g_pCstRules[r], it, &value) || ReadItemValue(it.pField, it) != value || !Holds(r)) continue;
      if (Changed(it)) {
        PutBack(it);
      } else if (putBackCauses) {
        for (int k = 0; k < g_pCstRules[r].nConditions; ++k) {
          const int cause = GetRuleConditionItem(r, k);
          if (cause >= 0 && cause != subject && Changed(Item(cause))) PutBack(Item(cause));
        }
      }
    }
  }

  // The values the forced-change rules impose, until none changes (a rule
  // set that keeps changing its own values is stopped after a few rounds).
  void ApplyForcedValues() {
    const RuleGroup& g = g_RuleGroups[0];  // kind 1022
    for (int round = 0; round < 8; ++round) {
      bool wrote = false;
      for (int r = g.nFirst; r < g.nFirst + g.nCount; ++r) {
        const int subject = GetRuleSubjectItem(0, r);
        if (subject < 0 || Item(subject).nKind == kItemKindPerPage || !BeforeField(Item(subject))) continue;
        const ConstraintItem& it = Item(subject);
        INT32 value = 0;
        if (!TargetValue(g_pCstRules[r], it, &value) || ReadItemValue(it.pField, it) == value || !Holds(r)) continue;
        WriteItemValue(it, it.pField, value);
        ++changes_;
        wrote = true;
      }
      if (!wrote) break;
    }
  }

  INT32 Changes() const { return changes_; }

 private:
  const OEMDEV* before_;
  OEMDEV* after_;
  INT32 changes_ = 0;
};

}  // namespace

ZEMRA_EXPORT INT32 Prc_ApplyConstraintRules(HANDLE printer, const OEMDEV* before, OEMDEV* after) {
  if (!before || !after || !g_pConstraintItems || !g_pCstRules || !g_pResolvedRules) return 0;
  DevOptionArea devOptions = BuiltinDevOptionArea();
  FixSettingList fixed{};
  if (printer) {
    if (ReadPrinterDevOption(printer, &devOptions) != kSettingsOk) devOptions = BuiltinDevOptionArea();
    if (!ReadFixSettingData(printer, &fixed)) fixed = FixSettingList{};
  }
  EngineStateScope scope;
  g_pCstFixedSettings = &fixed;
  BindConstraintItems(nullptr, 0, g_pConstraintItems, after, &devOptions, nullptr, g_pDeviceOptionTable);
  RecordJudge judge(before, after);
  judge.ResolveConflicts(false);
  judge.ApplyForcedValues();
  judge.ResolveConflicts(true);
  return judge.Changes();
}
