#include "constraints/constraints.h"

#include <algorithm>
#include <iterator>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/text_lines.h"
#include "constraints/builtin_checks.h"
#include "constraints/cst_binding.h"
#include "constraints/custom_paper.h"
#include "constraints/dialog_controls.h"
#include "constraints/forced_change.h"
#include "constraints/hints.h"
#include "constraints/list_constraints.h"
#include "constraints/rule_eval.h"
#include "constraints/stop_icons.h"
#include "model/device_options.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "settings/dialog_helpers.h"
#include "settings/host_options.h"
#include "settings/settings_rules.h"
#include "settings/settings_summary.h"
#include "settings/sheet_context.h"
#include "settings/user_key.h"

ConstraintPassContext g_ConstraintPassContext{};

namespace {

std::vector<FeatureOption*> g_RuleMarkedOptions;
// The sheet's fixed settings, copied for the pass so that the rules never
// read a sheet block that is gone.
FixSettingList g_CstFixedCopy{};
// Set while a pass runs: its message boxes run modal loops in which a page
// could ask for another pass over the same process-wide state.
bool g_InConstraintPass = false;
struct PassScope {
  PassScope() { g_InConstraintPass = true; }
  ~PassScope() { g_InConstraintPass = false; }
  PassScope(const PassScope&) = delete;
  PassScope& operator=(const PassScope&) = delete;
};

bool IsUserPaperClass(int option) { return option >= kOptUserLargePaper && option <= kOptUserPaper; }

bool ControlInDialog(HWND dialog, INT32 id) { return id > 0 && PassDlgItem(dialog, id) != nullptr; }

bool IsPsSheet(const void* sheet) {
  const SheetKind kind = GetSheetKind(sheet);
  return kind == SheetKind::PsDocument || kind == SheetKind::PsPrinter;
}

// The working state of one pass.
struct PassState {
  WCHAR conflictText[kCstTextUnits];
  WCHAR changeText[kCstTextUnits];
  ForcedChange changes[2][kForcedChangeCapacity + 1];
  std::unique_ptr<INT32[]> changedRules;
  // One conflict slot per distinct (item, option) pair of the kind-1023 rules.
  std::unique_ptr<INT32[]> slotItem, slotOption, slotResult;
};

std::unique_ptr<PassState> AllocPassState() {
  std::unique_ptr<PassState> s(new (std::nothrow) PassState());
  if (!s) return nullptr;
  const size_t rules = g_nResolvedRules > 0 ? size_t(g_nResolvedRules) : 1;
  s->changedRules.reset(new (std::nothrow) INT32[rules]());
  s->slotItem.reset(new (std::nothrow) INT32[rules]);
  s->slotOption.reset(new (std::nothrow) INT32[rules]);
  s->slotResult.reset(new (std::nothrow) INT32[rules]());
  if (!s->changedRules || !s->slotItem || !s->slotOption || !s->slotResult) return nullptr;
  std::fill_n(s->slotItem.get(), rules, -1);
  std::fill_n(s->slotOption.get(), rules, -1);
  return s;
}

const ConstraintItem& Item(int i) { return g_pConstraintItems[i]; }

int TargetOption(const ConstraintRule& rule, int subject) {
  return rule.Target.szOption[0] ? ParseOptionKey(rule.Target.szOption, Item(subject)) : kOptNoKey;
}

// The option of the paper item whose value is the current paper size of the
// dialog's sheet, for conflict rules that name a class of user papers; -1
// when none.
int CurrentPaperOption(HWND dialog, int subject) {
  const OEMDEV* s = GetSheetDocSettings(GetDlgUserData(dialog));
  if (!s) return -1;
  INT32 paper;
  if (SameKey32(Item(subject).szFeature, u"PaperSize")) paper = s->nPaperSize;
  else if (SameKey32(Item(subject).szFeature, u"OutPaperSize")) paper = s->nOutPaperSize;
  else return -1;
  const int n = CountItemOptions(Item(subject));
  for (int i = 0; i < n; ++i)
    if (ItemOption(Item(subject), i)->nValue == paper) return i;
  return -1;
}

void ClearPendingValues() {
  for (int i = 0; g_pConstraintItems && g_pConstraintItems[i].szFeature[0]; ++i) g_pConstraintItems[i].nPendingValue = -1;
}

void MarkRuleOption(FeatureOption* option, bool marked) {
  option->bUnavailable = marked ? 1 : 0;
  auto at = std::find(g_RuleMarkedOptions.begin(), g_RuleMarkedOptions.end(), option);
  if (marked && at == g_RuleMarkedOptions.end()) g_RuleMarkedOptions.push_back(option);
  if (!marked && at != g_RuleMarkedOptions.end()) g_RuleMarkedOptions.erase(at);
}

// Marks the options that kind-1023 rules make unavailable. A pair marked by
// one rule stays marked in this pass whatever later rules for it say.
void MarkConflictOptions(HWND dialog, PassState& st, int printerSheet) {
  const RuleGroup& g = g_RuleGroups[1];  // kind 1023
  int slots = 0;
  for (int r = g.nFirst; r < g.nFirst + g.nCount; ++r) {
    const int subject = GetRuleSubjectItem(printerSheet, r);
    if (subject < 0) continue;
    const ConstraintRule& rule = g_pCstRules[r];
    const int option = TargetOption(rule, subject);
    if (option == kOptNone) continue;
    // The option tips are rebuilt after the marks.
    EmptyOptionTipList();
    // A rule about a per-page column judges the row being edited, not the
    // last row the per-page rules were applied to.
    if (Item(subject).nKind == kItemKindPerPage)
      BindPerPageItems(dialog, 0, g_pConstraintItems, g_PerPageWorkingEntry);
    int result = 0;
    if (EvaluateRule(dialog, 0, r, rule.nConditions, 0, nullptr, &result) != kEvalDone) continue;
    int slot = 0;
    while (slot < slots && (st.slotItem[size_t(slot)] != subject || st.slotOption[size_t(slot)] != option)) ++slot;
    if (slot == slots) {
      st.slotItem[size_t(slot)] = subject;
      st.slotOption[size_t(slot)] = option;
      ++slots;
    }
    if (result) st.slotResult[size_t(slot)] = result;
    if (IsUserPaperClass(option)) {
      MarkCustomPapersOfClass(dialog, g_pConstraintItems[subject], option, st.slotResult[size_t(slot)]);
      continue;
    }
    FeatureOption* record = ItemOption(Item(subject), option);
    if (record) MarkRuleOption(record, st.slotResult[size_t(slot)] != 0);
  }
}

// Controls whose change always runs the built-in change checks.
bool IsBuiltInChangeControl(UINT id) {
  static constexpr UINT kIds[] = {1000, 1060, 1061, 1078, 1081, 1138, 1149, 1208, 1227, 1228,
                                  1230, 1610, 1779, 1833, 2189, 2190, 2266, 2583, 2585, 3168};
  return std::find(std::begin(kIds), std::end(kIds), id) != std::end(kIds);
}

// The current row of the per-page setting dialog and its working copy both
// carry changes the per-page rules proposed.
bool PerPageRowChanged() {
  if (g_CurrentPerPageList < 0 || g_CurrentPerPageList >= kInterSheetLists) return false;
  const InterSheetListBlock* list = g_PerPageDialogLists[g_CurrentPerPageList];
  if (!list || !list->pRows || g_CurrentPerPageRow < 1 || DWORD(g_CurrentPerPageRow) > list->nRows) return false;
  auto flag = [](const BYTE* row) {
    INT16 v;
    std::memcpy(&v, row + kPerPageRuleChangedAt, sizeof v);
    return v != 0;
  };
  return flag(list->pRows + size_t(g_CurrentPerPageRow - 1) * kInterSheetRowBytes) && flag(g_PerPageWorkingEntry);
}

// Writes a column's pending value into the working entry (the item is bound
// to it) and the entry over the row being edited.
void WritePendingPerPageColumn(const ConstraintItem& it) {
  WriteItemValue(it, it.pField, it.nPendingValue);
  if (g_CurrentPerPageList < 0 || g_CurrentPerPageList >= kInterSheetLists) return;
  InterSheetListBlock* list = g_PerPageDialogLists[g_CurrentPerPageList];
  if (!list || !list->pRows || g_CurrentPerPageRow < 1 || DWORD(g_CurrentPerPageRow) > list->nRows) return;
  std::memcpy(list->pRows + size_t(g_CurrentPerPageRow - 1) * kInterSheetRowBytes, g_PerPageWorkingEntry,
              kInterSheetRowBytes);
}

// The accepted per-page proposal: the values the per-page rules left pending
// on items that are not list columns reach their settings.
void WritePendingPerPageValues() {
  const RuleGroup& g = g_RuleGroups[3];  // kind 1025
  for (int r = g.nFirst; r < g.nFirst + g.nCount; ++r) {
    const int subject = GetRuleSubjectItem(0, r);
    if (subject < 0) continue;
    ConstraintItem& it = g_pConstraintItems[subject];
    if (it.nKind == kItemKindPerPage || it.nPendingValue == -1) continue;
    WriteItemValue(it, it.pField, it.nPendingValue);
    it.nPendingValue = -1;
  }
}

// The hint numbers of the hint rules that hold go to the hint lists of the
// dialogs that show their first condition's item.
void AddRuleHints(HWND dialog, void* pageParam, UINT controlId) {
  const RuleGroup& g = g_RuleGroups[2];  // kind 1024
  for (int r = g.nFirst; r < g.nFirst + g.nCount; ++r) {
    int matched = 0, result = 0, first = -1;
    if (!RunRuleActions(dialog, pageParam, controlId, r, 0, 0, &matched, &result, &first)) continue;
    if (!matched || !result || first < 0) continue;
    const ConstraintRule& rule = g_pCstRules[r];
    for (INT32 dialogId : Item(first).nTemplateIds) {
      if (dialogId == 0) continue;
      for (int a = 0; a < rule.nActions; ++a) AddDialogHint(dialogId, rule.pActions[a].nArgument);
    }
  }
}

// Disables the controls of the items the printer's fixed settings name.
void DisableFixedItems(HWND dialog, UINT controlId) {
  ForEachFixedSettingItem([dialog, controlId](int i, int option) {
    g_pConstraintItems[i].bRuleDisabled = 1;
    EnableRuleSubject(dialog, i, option, controlId);
  });
}

}  // namespace

bool IsRuleMarkedOption(const FeatureOption* option) {
  return std::find(g_RuleMarkedOptions.begin(), g_RuleMarkedOptions.end(), option) != g_RuleMarkedOptions.end();
}

void ClearRuleMarkedOptions() {
  g_RuleMarkedOptions.clear();
  g_RuleMarkedOptions.shrink_to_fit();
}

namespace {

// The item table, its option records and the list of options that conflict
// rules marked are shared by every sheet of the process, but what a pass
// leaves in them belongs to the sheet it ran for: the next pass of that
// sheet decides conflicts on those marks. Each sheet's marks are kept here
// after its pass and put back before its next one, so that a second sheet
// open in the same process neither refuses a change because of the first
// sheet's marks nor lets one through because the first sheet cleared them.
struct SheetMarks {
  const void* sheet = nullptr;
  std::vector<INT32> optionCounts;  // per item
  std::vector<const FeatureOption*> lists;  // per item; another list is not restored
  std::vector<INT32> optionFlags;   // unavailable flags, items in table order
  std::vector<INT32> itemFlags;     // rule-disabled flag per item
  std::vector<INT32> perPageFlags;  // the per-page list options
  std::vector<FeatureOption*> ruleMarked;
  unsigned long long lastUse = 0;
};

// Sheets are few; the least recently used one is forgotten past this.
constexpr size_t kKeptSheetMarks = 16;
std::vector<SheetMarks> g_SheetMarks;
// The marks as the table was before any sheet's pass; a sheet seen for the
// first time starts from them.
SheetMarks g_InitialMarks;
bool g_HaveInitialMarks = false;
const void* g_MarksSheet = nullptr;  // the sheet whose marks the table holds
const ConstraintItem* g_MarksTable = nullptr;  // the item table the marks were taken from
unsigned long long g_MarksClock = 0;

// Some lists step by record sizes that are not a multiple of 4, so the flag
// is copied rather than read in place.
INT32 UnavailableFlag(const FeatureOption* o) {
  INT32 v;
  std::memcpy(&v, reinterpret_cast<const BYTE*>(o) + offsetof(FeatureOptionHead, bUnavailable), sizeof v);
  return v;
}
// Written only when it differs: some built-in lists are constant data that
// no pass marks.
void SetUnavailableFlag(FeatureOption* o, INT32 v) {
  if (UnavailableFlag(o) == v) return;
  std::memcpy(reinterpret_cast<BYTE*>(o) + offsetof(FeatureOptionHead, bUnavailable), &v, sizeof v);
}

void CaptureMarks(SheetMarks& m) {
  m.optionCounts.clear();
  m.lists.clear();
  m.optionFlags.clear();
  m.itemFlags.clear();
  m.perPageFlags.clear();
  for (int i = 0; g_pConstraintItems && g_pConstraintItems[i].szFeature[0]; ++i) {
    const ConstraintItem& it = g_pConstraintItems[i];
    const int n = CountItemOptions(it);
    m.optionCounts.push_back(n);
    m.lists.push_back(it.pOptions);
    m.itemFlags.push_back(it.bRuleDisabled);
    for (int o = 0; o < n; ++o) m.optionFlags.push_back(UnavailableFlag(ItemOption(it, o)));
  }
  for (const FeatureOption& o : g_PerPageListOptions) m.perPageFlags.push_back(o.bUnavailable);
  m.ruleMarked = g_RuleMarkedOptions;
}

void RestoreMarks(const SheetMarks& m) {
  size_t at = 0;
  for (int i = 0; g_pConstraintItems && g_pConstraintItems[i].szFeature[0]; ++i) {
    if (size_t(i) >= m.optionCounts.size()) break;  // the table changed: nothing further is known
    ConstraintItem& it = g_pConstraintItems[i];
    const int saved = m.optionCounts[size_t(i)];
    it.bRuleDisabled = m.itemFlags[size_t(i)];
    // The paper items are bound to lists of the sheet's own, which may have
    // been rebuilt since.
    if (it.pOptions == m.lists[size_t(i)] && CountItemOptions(it) == saved)
      for (int o = 0; o < saved; ++o) SetUnavailableFlag(ItemOption(it, o), m.optionFlags[at + size_t(o)]);
    at += size_t(saved);
  }
  for (size_t k = 0; k < m.perPageFlags.size() && k < std::size(g_PerPageListOptions); ++k)
    g_PerPageListOptions[k].bUnavailable = m.perPageFlags[k];
  g_RuleMarkedOptions = m.ruleMarked;
}

// Puts the marks of this sheet into the table before its pass.
void EnterSheetMarks(const void* sheet) {
  if (g_MarksTable != g_pConstraintItems) {
    ForgetSheetMarks();
    g_MarksTable = g_pConstraintItems;
  }
  if (!g_HaveInitialMarks) {
    CaptureMarks(g_InitialMarks);
    g_HaveInitialMarks = true;
  }
  if (sheet == g_MarksSheet) return;
  g_MarksSheet = sheet;
  for (const SheetMarks& m : g_SheetMarks)
    if (m.sheet == sheet) return RestoreMarks(m);
  RestoreMarks(g_InitialMarks);
}

// Keeps what the pass left for this sheet's next pass. Taken while the
// items are still bound to this sheet's lists.
void LeaveSheetMarks(const void* sheet) {
  auto found = std::find_if(g_SheetMarks.begin(), g_SheetMarks.end(),
                            [sheet](const SheetMarks& m) { return m.sheet == sheet; });
  if (found == g_SheetMarks.end()) {
    if (g_SheetMarks.size() >= kKeptSheetMarks)
      g_SheetMarks.erase(std::min_element(g_SheetMarks.begin(), g_SheetMarks.end(),
                                          [](const SheetMarks& a, const SheetMarks& b) { return a.lastUse < b.lastUse; }));
    found = g_SheetMarks.emplace(g_SheetMarks.end());
    found->sheet = sheet;
  }
  CaptureMarks(*found);
  found->lastUse = ++g_MarksClock;
  g_MarksSheet = sheet;
}

}  // namespace

void ForgetSheetMarks() {
  g_SheetMarks.clear();
  g_SheetMarks.shrink_to_fit();
  g_InitialMarks = SheetMarks{};
  g_HaveInitialMarks = false;
  g_MarksSheet = nullptr;
}

FeatureOption* FindItemOption(LPCSTR feature, LPCSTR option) {
  if (!g_pConstraintItems || !feature || !option) return nullptr;
  for (int i = 0; g_pConstraintItems[i].szFeature[0]; ++i) {
    CHAR key[33];
    NarrowItemKey(Item(i).szFeature, key);
    if (!ModelNameEquals(key, feature)) continue;
    const int n = CountItemOptions(Item(i));
    for (int o = 0; o < n; ++o) {
      FeatureOption* record = ItemOption(Item(i), o);
      CHAR name[33] = {};
      std::memcpy(name, record->szKey, 32);
      if (ModelNameEquals(name, option)) return record;
    }
    return nullptr;
  }
  return nullptr;
}

int SetOptionUnavailable(LPCSTR feature, LPCSTR option, int flag) {
  FeatureOption* record = FindItemOption(feature, option);
  if (!record) return 0;
  if (flag) {
    record->bUnavailable = 1;
    return 1;
  }
  if (!IsRuleMarkedOption(record)) record->bUnavailable = 0;
  return 0;
}

void ResetLayoutOptionFlags() {
  // Looked up at every call: the records belong to the item table in use.
  for (FeatureOption* r : {FindItemOption("DoubleSides", "Booklet"), FindItemOption("Nup_op", "2x2"),
                           FindItemOption("Nup_op", "3x3"), FindItemOption("Nup_op", "4x4")})
    if (r) r->bUnavailable = 0;
}

ZEMRA_EXPORT int DoConstraints(int bindOnly, HWND dialog, void* pageParam, WORD controlId, int deviceOptionIndex) {
  if (g_InConstraintPass) return kCstNothingDone;
  g_CustomPaperListReady = 0;
  g_DeviceOptionIndex = std::max(deviceOptionIndex, -1);
  void* context = dialog ? reinterpret_cast<void*>(GetWindowLongPtrW(dialog, DWLP_USER)) : nullptr;
  const BYTE* block = GetSheetBlock(context);
  if (!block) return kCstNothingDone;  // no page context, or one without its sheet block
  const DevOptionArea* area = GetSheetDevOptions(context);
  BYTE* ui = GetSheetUiState(context);
  const bool ps = IsPsSheet(context);
  if (ui && ps) std::memcpy(&g_CustomPaperListReady, ui + sheet::kUiCustomPaperListsBuilt, sizeof(INT32));

  BindConstraintItems(dialog, controlId, g_pConstraintItems, GetSheetDocSettings(context),
                      GetSheetDevOptions(context), ui, g_pDeviceOptionTable);
  const int showMessages = area ? area->DisplayConstMsg : 0;
  if (controlId == 1610) BindPerPageItems(dialog, controlId, g_pConstraintItems, g_PerPageWorkingEntry);
  const int printerSheet = block[0] == 0 ? block[1] != 0 : block[1] == 2;

  // The fixed settings are kept in the PostScript layouts' SheetUiState; the
  // fax layout has no such copy.
  g_CstFixedCopy = FixSettingList{};
  if (ui && ps) std::memcpy(&g_CstFixedCopy, ui + sheet::kUiFixedSettings, sizeof g_CstFixedCopy);
  g_pCstFixedSettings = &g_CstFixedCopy;

  if (bindOnly) return kCstNothingDone;
  PassScope pass;
  EnterSheetMarks(block);
  const int result = PrepareConstraintPass(dialog, pageParam, controlId, printerSheet, showMessages);
  LeaveSheetMarks(block);
  return result;
}

int PrepareConstraintPass(HWND dialog, void* pageParam, UINT controlId, int printerSheet, int showMessages) {
  const void* context = GetDlgUserData(dialog);
  HANDLE printer = GetSheetPrinterHandle(context);
  const bool open = printer && printer != INVALID_HANDLE_VALUE;
  WCHAR name[260] = {};
  const bool named = open && ReadPrinterName(printer, name, 260);
  ConstraintPassContext& c = g_ConstraintPassContext;
  c.AdminAccess = named && HasPrinterAdminAccess(name);
  c.RawOnlySpooling = open && IsPrinterRawOnly(printer);
  c.VistaOrLater = IsVistaOrLater();
  c.RemotePrinter = open && IsPrinterKeyAbsent(printer);
  c.FaxSheet = GetSheetKind(context) == SheetKind::Fax;
  c.MonoVariant = g_pModelTable && g_pModelTable->nSelectColorUI ? IsMonoDriver(open ? printer : nullptr, named ? name : nullptr) : 1;

  const int controlChanged = controlId != 0;
  if (controlChanged) InvalidateRect(dialog, nullptr, FALSE);
  const int result = UpdateConstraintControls(dialog, pageParam, controlId, printerSheet, showMessages, controlChanged);
  // Document sheets of the PostScript plug-in: the host's own items follow.
  if (GetSheetKind(context) != SheetKind::Fax && !printerSheet) RefreshSettingsSummary(dialog, context);
  return result;
}

int UpdateConstraintControls(HWND dialog, void* pageParam, UINT controlId, int printerSheet, int showMessages,
                             int controlChanged) {
  // Without its working state the pass cannot check anything: it reports
  // that nothing was done instead of a change that stands.
  std::unique_ptr<PassState> st = AllocPassState();
  if (!st) return kCstNothingDone;
  if (controlId != 1610 && controlId != 1539) g_PerPageColumnId = -2;
  if (!controlChanged) ClearRuleMarkedOptions();

  const ModelTable* mt = g_pModelTable;
  if (mt && mt->nOverlayDlgType == 2) {
    SetOptionUnavailable("Overlay_Switch", "Ovl_Host_Create", 0);
    SetOptionUnavailable("Overlay_Switch", "Ovl_Host_Print", 0);
  }
  if (mt && mt->nCopyProtect == 2) SetOptionUnavailable("CopyProtect_op", "CP_PasswordCopy", 0);

  if (controlChanged) {
    // Conflicts are decided on the marks the previous pass left: only an
    // option that was already unavailable is refused.
    const int ruleConflict = CollectRuleConflicts(dialog, controlId, printerSheet, st->conflictText);
    const int builtInConflict = CheckBuiltInConflicts(dialog, controlId, st->conflictText, kCstTextUnits, 1);
    if (ruleConflict) {
      const RuleGroup& g = g_RuleGroups[1];  // kind 1023
      for (int r = g.nFirst; r < g.nFirst + g.nCount; ++r) {
        const int subject = GetRuleSubjectItem(printerSheet, r);
        const ConstraintRule& rule = g_pCstRules[r];
        if (subject < 0 || !rule.Target.szOption[0]) continue;
        int option = ParseOptionKey(rule.Target.szOption, Item(subject));
        if (option == kOptNone || option == kOptNoKey || option == kOptDefaultPaper) continue;
        if (IsUserPaperClass(option) && (option = CurrentPaperOption(dialog, subject)) < 0) continue;
        if (ShowConflictIfChosen(dialog, controlId, subject, option, st->conflictText) == kCstConflict)
          return kCstConflict;
      }
    }
    if (builtInConflict) {
      ExpandLineBreaks(st->conflictText);
      const WCHAR* caption = GetModelMessage(kCstMessageStr, 0);
      MessageBoxW(GetActiveWindow(), st->conflictText, caption ? caption : u"", MB_OK | MB_ICONWARNING);
      return kCstConflict;
    }
  } else {
    ApplyFixedSettings(dialog);
    ResetLayoutOptionFlags();
  }

  int result = kCstDone;
  if (!printerSheet && controlId == kPerPageListViewId && PassDlgItem(dialog, kPerPageListViewId) &&
      PerPageRowChanged()) {
    if (!ConfirmPerPageChanges()) return kCstPerPageRefused;
    result = kCstPerPageAccepted;
    WritePendingPerPageValues();
  }

  const int ruleChanges = CollectForcedChanges(dialog, controlId, printerSheet, st->changedRules.get(), st->changeText,
                                               kCstTextUnits, showMessages, controlChanged);
  int builtInChanges = 0, firstListHasRecords = 0;
  if (HasBuiltInChangeCheck(dialog, controlId) || IsBuiltInChangeControl(controlId))
    builtInChanges = CollectBuiltInChanges(dialog, controlId, st->changes[0], st->changeText, kCstTextUnits,
                                           showMessages, &firstListHasRecords);
  if (controlChanged && (ruleChanges || builtInChanges) && !ConfirmForcedChanges(dialog, st->changeText)) {
    // Nothing the refused change would have forced may be written later.
    ClearPendingValues();
    if (controlId == 1159 && g_CurrentPerPageList >= 0 && g_CurrentPerPageList < kInterSheetLists)
      g_PerPageListOptions[g_CurrentPerPageList].bUnavailable = 0;
    return kCstRefused;
  }

  // The forced values of the rules, kind 1022 and then kind 1025.
  for (INT32 kind : {kRuleForced, kRulePerPageForced}) {
    const RuleGroup& g = g_RuleGroups[kind - kRuleKindFirst];
    for (int r = g.nFirst; r < g.nFirst + g.nCount; ++r) {
      const int subject = GetRuleSubjectItem(printerSheet, r);
      if (subject < 0) continue;
      ConstraintItem& it = g_pConstraintItems[subject];
      if (it.nKind == kItemKindPerPage) {
        // A value forced on a column in the per-page setting dialog goes into
        // the row being edited.
        if (st->changedRules[size_t(r)] && it.nPendingValue != -1 && controlId == 1610 &&
            PassDlgItem(dialog, kPerPageListViewId))
          WritePendingPerPageColumn(it);
        it.nPendingValue = -1;
        st->changedRules[size_t(r)] = 0;
        continue;
      }
      const ConstraintRule& rule = g_pCstRules[r];
      if (!rule.Target.szOption[0]) continue;
      const int option = ParseOptionKey(rule.Target.szOption, it);
      if (option == kOptNone || IsUserPaperClass(option) || st->changedRules[size_t(r)] != 1) continue;
      int flag = 0;
      ShowPendingValue(dialog, subject, &flag);
    }
  }

  if (firstListHasRecords) ApplyChangeList(dialog, controlId, st->changes[0]);
  int secondListHasRecords = 0;
  CollectSilentChanges(dialog, controlId, st->changes[1], &secondListHasRecords);
  if (secondListHasRecords) ApplyChangeList(dialog, controlId, st->changes[1]);
  if (!printerSheet && ApplyPerPageRules(dialog, controlId, 1) && controlChanged) ShowPerPageChangeNote();

  // What follows asks after the controls of every icon, rule subject and
  // hint, and neither shows a message box nor creates or destroys a control
  // of the dialog: its children are looked up once.
  const DialogControlsScope controls(dialog);
  UpdateRuleStops(dialog, controlId, printerSheet, StopIconTable);
  ClearHintLists();

  // The actions of the forced-change rules on their subjects' controls.
  for (INT32 kind : {kRuleForced, kRulePerPageForced}) {
    if (kind == kRulePerPageForced && printerSheet) break;
    const RuleGroup& g = g_RuleGroups[kind - kRuleKindFirst];
    for (int r = g.nFirst; r < g.nFirst + g.nCount; ++r) {
      const int subject = GetRuleSubjectItem(kind == kRuleForced ? printerSheet : 0, r);
      if (subject < 0 || !ControlInDialog(dialog, Item(subject).nControlId)) continue;
      const int option = TargetOption(g_pCstRules[r], subject);
      if (option == kOptNone || IsUserPaperClass(option)) continue;
      RunRuleActions(dialog, pageParam, controlId, r, subject, option, nullptr, nullptr, nullptr);
    }
  }

  if (mt && mt->nSoftOverlayDlgType == 2) {
    const OEMDEV* s = GetSheetDocSettings(GetDlgUserData(dialog));
    const int twoPages = s && s->bEnable2p != 0;
    for (LPCSTR page : {"Ovl_FirstPage", "Ovl_EvenPage", "Ovl_OddPage", "Ovl_FirstPageOnly"})
      SetOptionUnavailable("Ovl_Pages", page, twoPages);
  }

  MarkConflictOptions(dialog, *st, printerSheet);
  AddRuleHints(dialog, pageParam, controlId);
  CheckBuiltInConflicts(dialog, controlId, nullptr, 0, 0);
  DisableFixedItems(dialog, controlId);
  BuildStopTips(dialog, controlId, printerSheet, StopIconTable);
  ShowStopIconsAndTips(dialog);

  InvalidateRect(dialog, nullptr, FALSE);
  return result;
}
