#include "constraints/rule_eval.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "constraints/constraints.h"
#include "constraints/custom_paper.h"
#include "constraints/list_constraints.h"
#include "model/default_settings.h"
#include "settings/sheet_context.h"

ResolvedConstraintRule* g_pResolvedRules = nullptr;
INT32 g_nResolvedRules = 0;
RuleGroup g_RuleGroups[4] = {{kRuleForced, 0, 0}, {kRuleConflict, 0, 0}, {kRuleHint, 0, 0}, {kRulePerPageForced, 0, 0}};

INT32 g_DeviceOptionIndex = -1;
INT32 g_PerPageColumnId = -2;
INT32 g_CustomPaperListReady = 0;
const FixSettingList* g_pCstFixedSettings = nullptr;

const ConstraintRule* g_pCstRules = nullptr;

namespace {

bool IsKey(LPCWSTR s, LPCWSTR key) { return SameKey32(s, key); }

bool SameNoCase(const CHAR* a, const CHAR* b, size_t max) {
  for (size_t i = 0; i < max; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
    if (x == 0) return true;
  }
  return true;
}

bool RuleHasUserPaper(const ConstraintRule& rule) {
  for (int k = 0; k < rule.nConditions; ++k) {
    const ConstraintCondition& c = rule.pConditions[k];
    if ((IsKey(c.szFeature, u"PaperSize") && IsKey(c.szOption, u"UserPaper")) ||
        (IsKey(c.szFeature, u"OutPaperSize") && IsKey(c.szOption, u"OutUserPaper")) || IsUserPaperSizeKey(c.szFeature))
      return true;
  }
  LPCWSTR chosen = rule.nKind == kRuleConflict ? rule.Target.szOption : rule.Subject.szOption;
  return (IsKey(rule.Subject.szFeature, u"PaperSize") && IsKey(chosen, u"UserPaper")) ||
         (IsKey(rule.Subject.szFeature, u"OutPaperSize") && IsKey(chosen, u"OutUserPaper"));
}

void ClearGroups() {
  for (RuleGroup& g : g_RuleGroups) g.nFirst = g.nCount = 0;
}
}  // namespace

bool CheckRuleProgram(const INT32* program, INT32 length, INT32 conditions) {
  if (length < 0 || (length > 0 && !program)) return false;
  int depth = 0;
  for (INT32 i = 0; i < length; ++i) {
    const INT32 v = program[i];
    if (v == kProgramEnd) return depth >= 1;
    if (v == kProgramAnd || v == kProgramOr) {
      if (depth < 2) return false;
      --depth;
    } else if (v >= 0 && v < conditions) {
      if (++depth > kRuleStackDepth) return false;
    } else {
      return false;  // an operand that names no condition of this rule
    }
  }
  return true;  // no end value: the rule is never true, but safe to run
}

void FreeResolvedConstraintRules() {
  if (g_pResolvedRules) {
    for (INT32 i = 0; i < g_nResolvedRules; ++i) delete[] g_pResolvedRules[i].pItems;
    delete[] g_pResolvedRules;
  }
  g_pResolvedRules = nullptr;
  g_nResolvedRules = 0;
  g_pCstRules = nullptr;
  ClearGroups();
}

int ResolveConstraintRules(const ConstraintRule* rules, INT32 count) {
  FreeResolvedConstraintRules();
  if (!rules || count <= 0 || !g_pConstraintItems) return 0;
  auto* table = new (std::nothrow) ResolvedConstraintRule[count]();
  if (!table) return 0;
  g_pResolvedRules = table;
  g_nResolvedRules = count;
  const int items = CountConstraintItems();
  for (INT32 r = 0; r < count; ++r) {
    const ConstraintRule& rule = rules[r];
    ResolvedConstraintRule& res = table[r];
    res.nConditions = rule.nConditions;
    res.pItems = new (std::nothrow) INT32[rule.nConditions > 0 ? rule.nConditions : 1]();
    if (!res.pItems) {
      FreeResolvedConstraintRules();
      return 0;
    }
    res.bUserPaper = RuleHasUserPaper(rule) ? 1 : 0;
    for (int k = 0; k < rule.nConditions; ++k) {
      const ConstraintCondition& c = rule.pConditions[k];
      res.pItems[k] = c.szFeature[0] ? FindConstraintItemIndex(c.szFeature, c.szOption) : -1;
    }
    res.nSubject = FindConstraintItemIndex(rule.Subject.szFeature, rule.Subject.szOption);
    bool ok = CheckRuleProgram(rule.pProgram, rule.nProgram, rule.nConditions);
    for (int k = 0; ok && k < rule.nConditions; ++k) ok = res.pItems[k] < items;
    if (res.nSubject >= items) ok = false;
    res.bRunnable = ok ? 1 : 0;
  }
  // Groups: each kind is one contiguous run; a later run of a kind replaces
  // the earlier one, and a kind outside the four ends the grouping.
  INT32 kind = 1019;
  RuleGroup* group = &g_RuleGroups[0];
  for (INT32 r = 0; r < count; ++r) {
    if (rules[r].nKind != kind) {
      if (r > 0) group->nCount = r - group->nFirst;
      kind = rules[r].nKind;
      if (kind < kRuleKindFirst || kind > kRuleKindLast) {
        group = nullptr;
        break;
      }
      group = &g_RuleGroups[kind - kRuleKindFirst];
      group->nFirst = r;
    }
    if (r == count - 1) group->nCount = r - group->nFirst + 1;
  }
  g_pCstRules = rules;
  return 1;
}

int GetRuleConditionItem(int r, int k) {
  if (!g_pResolvedRules || r < 0 || r >= g_nResolvedRules) return -1;
  const ResolvedConstraintRule& res = g_pResolvedRules[r];
  if (k < 0 || k >= res.nConditions) return -1;
  return res.pItems[k];
}

int GetRuleSubjectItem(int deviceOnly, int r) {
  if (!g_pResolvedRules || r < 0 || r >= g_nResolvedRules) return -1;
  const int item = g_pResolvedRules[r].nSubject;
  if (item < 0) return -1;
  if (deviceOnly && !g_pConstraintItems[item].bDeviceSettings) return -1;
  return item;
}

int RunRuleProgram(const ConstraintRule& rule, const INT32* results) {
  // The program was checked at resolution; the bounds here only keep an
  // unchecked rule from reaching outside its stack.
  INT32 stack[kRuleStackDepth];
  int depth = 0;
  for (INT32 i = 0; i < rule.nProgram; ++i) {
    const INT32 v = rule.pProgram[i];
    if (v == kProgramEnd) return depth > 0 ? stack[depth - 1] : 0;
    if (v == kProgramAnd || v == kProgramOr) {
      if (depth < 2) return 0;
      --depth;
      stack[depth - 1] = v == kProgramAnd ? (stack[depth - 1] & stack[depth]) : (stack[depth - 1] | stack[depth]);
    } else {
      if (v < 0 || v >= rule.nConditions || depth == kRuleStackDepth) return 0;
      stack[depth++] = results[v];
    }
  }
  return 0;
}

int CompareValues(INT32 op, INT32 c, INT32 v) {
  switch (op) {
    case kOpEqual: return c == v;
    case kOpNotEqual: return c != v;
    case kOpLess: return c < v;
    case kOpGreater: return c > v;
    case kOpLessEqual: case kOpLessEqual2: return c <= v;
    case kOpGreaterEqual: case kOpGreaterEqual2: return c >= v;
    default: return 0;
  }
}

INT32 ParseConstraintNumber(LPCWSTR text) {
  if (!text) return 0;
  bool negative = false;
  INT64 value = 0;
  int i = 0;
  for (; i < 32 && text[i] && (text[i] == u' ' || text[i] == u'-' || text[i] == u'+'); ++i)
    if (text[i] == u'-') negative = true;
  for (; i < 32 && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;  // saturate instead of wrapping
  }
  // A decimal text is read to its first digit after the point and gives the
  // value in tenths, the unit of the settings kept as decimals times 10.
  if (i < 32 && text[i] == u'.') {
    const int tenth = i + 1 < 32 && text[i + 1] >= u'0' && text[i + 1] <= u'9' ? text[i + 1] - u'0' : 0;
    value = std::min<INT64>(value * 10 + tenth, 0x7FFFFFFF);
  }
  return static_cast<INT32>(negative ? -value : value);
}

int ParseOptionKey(LPCWSTR text, const ConstraintItem& item) {
  if (item.nKind == kItemKindNumber) return ParseConstraintNumber(text);
  if (IsKey(text, u"DefaultPaper")) return kOptDefaultPaper;
  if (IsKey(text, u"UserPaper")) return kOptUserPaper;
  if (IsKey(text, u"UserLongLengthPaper")) return kOptUserLongPaper;
  if (IsKey(text, u"UserLargePaper")) return kOptUserLargePaper;
  if (!item.pOptions || !text) return kOptNone;
  CHAR key[33];
  NarrowItemKey(text, key);
  const int n = CountItemOptions(item);
  for (int i = 0; i < n; ++i)
    if (SameNoCase(ItemOption(item, i)->szKey, key, 32)) return i;
  return kOptNone;
}

int GetOptionValue(const ConstraintItem& item, int option) {
  if (item.nKind == kItemKindNumber) return option;
  if (option == kOptNoKey || (option >= kOptUserLargePaper && option <= kOptUserPaper)) return kOptClass;
  if (option == kOptDefaultPaper) return g_DefaultDocSettings.nPaperSize;  // the model's default paper
  if (!item.pOptions) return kOptNoList;
  const FeatureOption* o = ItemOption(item, option);
  return o ? o->nValue : kOptNone;
}

namespace {
int CompareCondition(int k, const ConstraintRule& rule, const void* field, INT32 value, const ConstraintItem& item) {
  if (rule.nKind == kRuleForced && g_pCstFixedSettings && g_pCstFixedSettings->nCount > 0) {
    CHAR key[33];
    NarrowItemKey(rule.Target.szFeature, key);
    if (FixSettingListHas(g_pCstFixedSettings, key)) return 0;  // a fixed setting is never forced
  }
  if (!field) return 0;
  return CompareValues(rule.pConditions[k].nOperator, ReadItemValue(field, item), value);
}


// A condition on a class of user papers ("UserPaper", "UserLongLengthPaper",
// "UserLargePaper"): the class of the current paper of the dialog's sheet.
// Without a sheet, or on a feature other than the two paper sizes, it never
// holds. With registeredCounts clear a registered custom paper does not
// count: that is left to the second evaluation.
int PaperClassCondition(HWND dialog, const ConstraintCondition& c, int option, bool registeredCounts) {
  if (!IsKey(c.szFeature, u"PaperSize") && !IsKey(c.szFeature, u"OutPaperSize")) return 0;
  const void* sheet = dialog ? GetDlgUserData(dialog) : nullptr;
  const OEMDEV* s = GetSheetDocSettings(sheet);
  if (!s) return 0;
  INT32 registered = 0;
  const int held = IsPaperInSizeClass(GetSheetUiState(sheet), c.szFeature, option, s, &registered);
  return registered && !registeredCounts ? 0 : held;
}

// The first item of an 8-bit key of a 32-byte field (compared over 32
// characters), 0xFFFF when none.
int ItemOfKey(const CHAR (&key)[32]) {
  WCHAR wide[33];
  WidenItemKey(key, wide);
  const int index = wide[0] ? FindConstraintItemIndex(wide, nullptr) : -1;
  return index >= 0 ? index : 0xFFFF;
}
}  // namespace

int FindItemForControl(HWND dialog, UINT controlId) {
  if (!g_pConstraintItems) return 0xFFFF;
  // On the device options page every option shares one combo box: the item
  // is that of the option being edited (the first option when none has
  // that number).
  if (g_DeviceOptionIndex != -1 && g_PerPageColumnId == -2) {
    const DeviceOptionEntry* table = g_pDeviceOptionTable;
    const int count = DeviceOptionCount(table);
    if (count <= 0) return 0xFFFF;
    const DeviceOptionEntry* entry = &table[0];
    for (int i = 0; i < count; ++i)
      if (table[i].nIndex == g_DeviceOptionIndex) {
        entry = &table[i];
        break;
      }
    return ItemOfKey(entry->szKey);
  }
  // In the per-page setting dialog the column combo edits the column chosen
  // there (the first column when none has that id).
  if (g_DeviceOptionIndex == -1 && g_PerPageColumnId != -2) {
    const PerPageColumn* column = &g_PerPageColumnTable[0];
    for (const PerPageColumn* c = g_PerPageColumnTable; c->szKey[0]; ++c)
      if (c->nColumnId == g_PerPageColumnId) {
        column = c;
        break;
      }
    return ItemOfKey(column->szKey);
  }
  const LONG_PTR dialogId = dialog ? GetWindowLongPtrW(dialog, GWLP_ID) : 0;
  for (int i = 0; g_pConstraintItems[i].szFeature[0]; ++i) {
    const ConstraintItem& it = g_pConstraintItems[i];
    if (it.nControlId != static_cast<INT32>(controlId)) continue;
    for (INT32 t : it.nTemplateIds)
      if (t != 0 && t == dialogId) return i;
  }
  return 0xFFFF;
}

int EvaluateRule(HWND dialog, UINT controlId, int r, int n, int requireChanged, int* firstItem, int* result) {
  if (!g_pResolvedRules || !g_pCstRules || r < 0 || r >= g_nResolvedRules || !g_pResolvedRules[r].bRunnable) return kOptNone;
  const ConstraintRule& rule = g_pCstRules[r];
  if (n < 0 || n > rule.nConditions) return kOptNone;
  if (requireChanged) {
    const int changed = FindItemForControl(dialog, controlId);
    if (changed == 0xFFFF) return kOptNone;
    bool named = false;
    for (int k = 0; k < n && !named; ++k)
      named = SameKey32(rule.pConditions[k].szFeature, g_pConstraintItems[changed].szFeature);
    if (!named) return kEvalNotConcerned;
  }
  // A rule about user paper sizes is first tried on the user-defined size
  // of the settings; when it fails there and the sheet's custom paper lists
  // are built, it is tried again on the registered custom paper selected.
  bool retry = g_DeviceOptionIndex == -1 && g_CustomPaperListReady && g_pResolvedRules[r].bUserPaper;
  // Conditions beyond n are not counted: they stay true, so that a program
  // naming them neither reads outside the results nor fails because of them.
  std::vector<INT32> results(static_cast<size_t>(rule.nConditions) + 1, 1);
  for (int pass = 1;; pass = 2) {
    std::fill(results.begin(), results.end(), 1);
    for (int k = 0; k < n; ++k) {
      const int index = GetRuleConditionItem(r, k);
      if (index < 0) return kOptNone;
      if (k == 0 && firstItem) *firstItem = index;
      const ConstraintItem& item = g_pConstraintItems[index];
      const ConstraintCondition& c = rule.pConditions[k];
      const int option = c.szOption[0] ? ParseOptionKey(c.szOption, item) : kOptNoKey;
      if (option == kOptNone && item.nKind != kItemKindNumber) return kOptNone;
      if (item.nKind != kItemKindNumber && option >= kOptUserLargePaper && option <= kOptUserPaper) {
        results[size_t(k)] = PaperClassCondition(dialog, c, option, !(pass == 1 && retry));
        continue;
      }
      const int value = GetOptionValue(item, option);
      if (value == kOptNoList && item.nKind != kItemKindNumber) return kOptNoList;
      if (pass == 2 && IsUserPaperSizeKey(c.szFeature))
        results[size_t(k)] = CompareCustomPaperDimension(item, option, c.nOperator);
      else
        results[size_t(k)] = CompareCondition(k, rule, item.pField, value, item);
    }
    const int outcome = RunRuleProgram(rule, results.data());
    if (!outcome && retry) {
      retry = false;
      continue;
    }
    if (result) *result = outcome;
    return kEvalDone;
  }
}
