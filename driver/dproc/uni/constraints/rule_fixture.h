// Test fixture of the constraint engine: a small item table bound to local
// settings fields and a rule table built from specs, resolved as at attach.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "constraints/constraints.h"
#include "constraints/rule_eval.h"
#include "plat/user.h"

namespace cst_test {

inline void SetKey(WCHAR (&dst)[32], const std::u16string& s) {
  std::memset(dst, 0, sizeof dst);
  std::memcpy(dst, s.data(), std::min<size_t>(s.size(), 31) * sizeof(WCHAR));
}

inline FeatureOption Opt(const char* key, INT32 value) {
  FeatureOption o{};
  o.cbSize = sizeof(o);
  std::strncpy(o.szKey, key, sizeof o.szKey - 1);
  o.nValue = value;
  return o;
}

struct Cond {
  std::u16string feature, option;
  INT32 op;
};

struct RuleSpec {
  INT32 kind;
  std::vector<Cond> conds;
  std::vector<INT32> program;
  std::u16string subjectFeature, subjectOption;
  std::u16string targetOption = u"";
  std::vector<ConstraintAction> actions = {};
};

// Builds the rule records of specs in rules, with their conditions,
// programs and actions kept in the other vectors.
inline void BuildRules(const std::vector<RuleSpec>& specs, std::vector<ConstraintRule>& rules,
                       std::vector<std::vector<ConstraintCondition>>& conds, std::vector<std::vector<INT32>>& programs,
                       std::vector<std::vector<ConstraintAction>>& actions) {
  rules.assign(specs.size(), ConstraintRule{});
  conds.assign(specs.size(), {});
  programs.assign(specs.size(), {});
  actions.assign(specs.size(), {});
  for (size_t i = 0; i < specs.size(); ++i) {
    for (const Cond& c : specs[i].conds) {
      ConstraintCondition cc{};
      SetKey(cc.szFeature, c.feature);
      SetKey(cc.szOption, c.option);
      cc.nOperator = c.op;
      conds[i].push_back(cc);
    }
    programs[i] = specs[i].program;
    actions[i] = specs[i].actions;
    ConstraintRule& r = rules[i];
    r.nKind = specs[i].kind;
    r.nConditions = static_cast<BYTE>(conds[i].size());
    r.pConditions = conds[i].data();
    r.nProgram = static_cast<INT32>(programs[i].size());
    r.pProgram = programs[i].data();
    SetKey(r.Subject.szFeature, specs[i].subjectFeature);
    SetKey(r.Subject.szOption, specs[i].subjectOption);
    SetKey(r.Target.szFeature, specs[i].subjectFeature);
    SetKey(r.Target.szOption, specs[i].targetOption);
    r.nActions = static_cast<BYTE>(actions[i].size());
    r.pActions = actions[i].data();
  }
}

inline constexpr INT32 kFixtureDialogId = 100;

// A dialog without controls of the fixture's template id; the page context
// of a sheet goes into its DWLP_USER.
struct FixtureDialog {
  HWND window = nullptr;
  FixtureDialog() {
    alignas(4) WORD tmpl[16] = {};
    DLGTEMPLATE head{};
    head.style = WS_POPUP;
    head.cx = 300, head.cy = 200;
    std::memcpy(tmpl, &head, sizeof head);  // menu, class and title words stay 0
    window = CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(tmpl), nullptr, NoProc, 0);
    SetWindowLongPtrW(window, GWLP_ID, kFixtureDialogId);
  }
  ~FixtureDialog() { DestroyWindow(window); }
  FixtureDialog(const FixtureDialog&) = delete;
  FixtureDialog& operator=(const FixtureDialog&) = delete;
  static INT_PTR CALLBACK NoProc(HWND, UINT, WPARAM, LPARAM) { return 0; }
};

// A small item table bound to local settings fields, and a rule table
// built from specs, resolved as at attach.
class RuleFixture : public ::testing::Test {
 protected:
  INT32 paper = 9, copies = 1;
  INT16 nup = 1;
  BYTE duplex = 0;
  std::vector<FeatureOption> paperList{Opt("A4", 9), Opt("Letter", 1), Opt("A3", 8), {}};
  std::vector<FeatureOption> nupList{Opt("1Up", 1), Opt("2Up", 2), Opt("4Up", 4), {}};
  std::vector<FeatureOption> duplexList{Opt("None", 0), Opt("Long", 1), Opt("Booklet", 3), {}};
  std::vector<ConstraintItem> items;
  std::vector<ConstraintRule> rules;
  std::vector<std::vector<ConstraintCondition>> conds;
  std::vector<std::vector<INT32>> programs;
  std::vector<std::vector<ConstraintAction>> actions;
  // The dialog the rules are evaluated for; without a page context its
  // sheet has no settings.
  FixtureDialog evalDialog;

  void SetUp() override {
    ForgetSheetMarks();  // marks of other tests' sheets
    paperList.back().cbSize = sizeof(FeatureOption);
    nupList.back().cbSize = sizeof(FeatureOption);
    duplexList.back().cbSize = sizeof(FeatureOption);
    Add(u"PaperSize", 1000, 1, &paper, kValueInt32, paperList.data());
    Add(u"Nup_op", 1025, 1, &nup, kValueInt16, nupList.data());
    Add(u"DoubleSides", 1286, 1, &duplex, kValueUInt8, duplexList.data());
    Add(u"Copies", 1011, kItemKindNumber, &copies, kValueInt32, nullptr);
    Add(u"Collate", 1014, 2, nullptr, kValueInt32, nullptr);  // no bound field, no list
    items.emplace_back();                                        // end of table
    g_pConstraintItems = items.data();
    g_pCstFixedSettings = nullptr;
  }
  void TearDown() override {
    FreeResolvedConstraintRules();
    g_pConstraintItems = nullptr;
  }
  void Add(const std::u16string& key, INT32 control, INT32 kind, void* field, INT32 type, FeatureOption* list) {
    ConstraintItem it{};
    it.nControlId = control;
    it.nKind = kind;
    SetKey(it.szFeature, key);
    it.pField = field;
    it.nValueType = type;
    it.nPendingValue = -1;
    it.nTemplateIds[0] = kFixtureDialogId;
    it.pOptions = list;
    items.push_back(it);
  }
  void Load(const std::vector<RuleSpec>& specs) {
    BuildRules(specs, rules, conds, programs, actions);
    ASSERT_EQ(ResolveConstraintRules(rules.data(), static_cast<INT32>(rules.size())), 1);
  }
  // Evaluates rule r with all its conditions for evalDialog; returns the
  // outcome, or -code when the rule was not evaluated.
  int Eval(int r = 0) {
    int result = -1;
    const int code = EvaluateRule(evalDialog.window, 0, r, rules[size_t(r)].nConditions, 0, nullptr, &result);
    return code == kEvalDone ? result : -code;
  }
};

}  // namespace cst_test
