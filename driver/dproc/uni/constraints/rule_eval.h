// The resolved rule table of the constraint engine and the evaluation of a
// rule's conditions against the settings the items are bound to. Every
// rule's program is checked once when the rules are resolved; a rule whose
// program could overrun its stack or name a condition it does not have is
// never run.
#pragma once

#include "constraint_file.h"
#include "constraints/cst_items.h"
#include "model/device_options.h"
#include "plat/types.h"
#include "plat/user.h"

enum : INT32 {
  kRuleForced = 1022,
  kRuleConflict = 1023,
  kRuleHint = 1024,
  kRulePerPageForced = 1025,
};

enum : INT32 {
  kOpEqual = 1005,
  kOpNotEqual = 1006,
  kOpLess = 1009,
  kOpGreater = 1010,
  kOpLessEqual = 1011,
  kOpLessEqual2 = 1012,
  kOpGreaterEqual = 1013,
  kOpGreaterEqual2 = 1014,
};

// Special option values of ParseOptionKey and GetOptionValue.
enum : INT32 {
  kOptUserLargePaper = 0xFFEC,
  kOptUserLongPaper = 0xFFED,
  kOptUserPaper = 0xFFEE,
  kOptDefaultPaper = 0xFFEF,
  kOptClass = 0xFFFC,
  kOptNoKey = 0xFFFD,
  kOptNoList = 0xFFFE,
  kOptNone = 0xFFFF,
};

// Results of EvaluateRule.
enum : int {
  kEvalDone = 110,
  kEvalNotConcerned = 111,
};

inline constexpr int kRuleStackDepth = 20;

struct ResolvedConstraintRule {
  INT32 nConditions;
  INT32* pItems;     // item index of each condition, -1 for none
  INT32 nSubject;    // -1 when none
  INT32 bUserPaper;  // the rule involves a user-defined paper size
  INT32 bRunnable;   // the program passed CheckRuleProgram
};

struct RuleGroup {
  INT32 nKind;
  INT32 nFirst;
  INT32 nCount;
};

extern ResolvedConstraintRule* g_pResolvedRules;
extern INT32 g_nResolvedRules;
extern const ConstraintRule* g_pCstRules;  // the rule table the resolution ran on
extern RuleGroup g_RuleGroups[4];  // 1022, 1023, 1024, 1025

// Engine state read by the evaluation (set by the constraint pass).
extern INT32 g_DeviceOptionIndex;       // -1 outside the device options page
extern INT32 g_PerPageColumnId;         // -2 for none
extern INT32 g_CustomPaperListReady;
extern const FixSettingList* g_pCstFixedSettings;

// True when the rule's program can be run safely: every operand names one of
// the rule's own conditions, AND and OR find two values, the stack never
// holds more than 20 values and the end value finds one.
bool CheckRuleProgram(const INT32* program, INT32 length, INT32 conditions);

// Resolves the rules against g_pConstraintItems, checks their programs and
// builds the groups. 1 on success, 0 when there are no rules or no items.
int ResolveConstraintRules(const ConstraintRule* rules, INT32 count);
void FreeResolvedConstraintRules();

// Item index of condition k of rule r, -1 when out of range.
int GetRuleConditionItem(int r, int k);
// Subject item of rule r; with deviceOnly, -1 unless it is a device-settings item.
int GetRuleSubjectItem(int deviceOnly, int r);

// The postfix program over the condition results; 0 without an end value.
int RunRuleProgram(const ConstraintRule& rule, const INT32* results);
// The comparison of one operator; unknown operators are never true.
int CompareValues(INT32 op, INT32 current, INT32 value);
// A number written as text in an option key; a minus sign negates. A text
// with a decimal point gives tenths: "2.5" is 25 (digits after the first
// one are not read).
INT32 ParseConstraintNumber(LPCWSTR text);

int ParseOptionKey(LPCWSTR text, const ConstraintItem& item);
int GetOptionValue(const ConstraintItem& item, int option);

// The item of a changed control, 0xFFFF when none: while a device option is
// edited, the item of that device option; while a per-page column is
// edited, the item of that column; otherwise the item of the control whose
// template ids hold the dialog's GWLP_ID.
int FindItemForControl(HWND dialog, UINT controlId);

// Evaluates the first n conditions of rule r against the settings the items
// are bound to and the sheet of the dialog's page, in a pass or outside one.
// With requireChanged set the rule is only evaluated when one of them names
// the feature of the changed control's item (FindItemForControl): else 111,
// or 0xFFFF when the control has no item. 110 with *result set when
// evaluated; 0xFFFF when a condition names no item or no option or the rule
// is not runnable; 0xFFFE when a condition's item has no option list.
// *firstItem, when asked for, receives the first condition's item.
// Conditions on a class of user papers look at the current paper of the
// dialog's sheet (never true without one); a rule about user paper sizes
// that fails on the user-defined size is evaluated once more on the
// registered custom paper selected, when the sheet's custom paper lists are
// built and no device option is edited.
int EvaluateRule(HWND dialog, UINT controlId, int r, int n, int requireChanged, int* firstItem, int* result);
