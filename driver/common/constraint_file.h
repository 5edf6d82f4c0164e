// The constraint data file (*_C.WRB) and the process-wide rule table loaded
// from it: a 240-byte header, the rule records and three arrays (conditions,
// program values, actions) of which every rule owns a consecutive slice.
#pragma once

#include <cstddef>

#include "plat/types.h"

#pragma pack(push, 1)
struct ConstraintFileHeader {
  INT32 nRules;
  DWORD dwRuleOffset;
  DWORD reserved8;
  INT32 nConditions;
  DWORD dwConditionOffset;
  DWORD reserved20;
  INT32 nProgramValues;
  DWORD dwProgramOffset;
  DWORD reserved32;
  INT32 nActions;
  DWORD dwActionOffset;
  DWORD reserved44;
  CHAR szVersionKey[64];    // "Ver_Cst" when the file carries a version text
  CHAR szVersionText[128];  // ANSI code page
};
static_assert(sizeof(ConstraintFileHeader) == 240);
static_assert(offsetof(ConstraintFileHeader, nConditions) == 12 && offsetof(ConstraintFileHeader, nProgramValues) == 24 &&
              offsetof(ConstraintFileHeader, nActions) == 36 && offsetof(ConstraintFileHeader, szVersionKey) == 48 &&
              offsetof(ConstraintFileHeader, szVersionText) == 112);

// A feature key and an option key, as rules name their subject and target.
struct ConstraintKeyPair {
  WCHAR szFeature[32];
  WCHAR szOption[32];  // empty = any option
  INT32 reserved;
};
static_assert(sizeof(ConstraintKeyPair) == 132);

// A rule record as stored in the file.
struct ConstraintRuleRecord {
  INT32 nKind;  // 1022 .. 1025
  BYTE nConditions;
  BYTE pad5[3];
  DWORD reserved8;
  INT32 nProgram;
  DWORD reserved16;
  ConstraintKeyPair Subject;
  ConstraintKeyPair Target;
  BYTE nActions;
  BYTE pad285[3];
  DWORD reserved288;
};
static_assert(sizeof(ConstraintRuleRecord) == 292);
static_assert(offsetof(ConstraintRuleRecord, nProgram) == 12 && offsetof(ConstraintRuleRecord, Subject) == 20 &&
              offsetof(ConstraintRuleRecord, Target) == 152 && offsetof(ConstraintRuleRecord, nActions) == 284);

struct ConstraintCondition {
  WCHAR szFeature[32];  // empty marks an unused condition
  WCHAR szOption[32];
  INT32 nOperator;      // 1005 equal, 1006 not equal, 1009 less, 1010 greater, 1011/1012 <=, 1013/1014 >=
};
static_assert(sizeof(ConstraintCondition) == 132);

struct ConstraintAction {
  INT32 nCode;
  INT32 nArgument;
};
static_assert(sizeof(ConstraintAction) == 8);
#pragma pack(pop)

// Rule kinds, program values and operators of the format.
enum : INT32 {
  kRuleKindFirst = 1022,
  kRuleKindLast = 1025,
  kProgramAnd = 1003,
  kProgramOr = 1004,
  kProgramEnd = 1017,
};

// A rule in memory: its slices of the three shared arrays.
struct ConstraintRule {
  INT32 nKind;
  BYTE nConditions;
  ConstraintCondition* pConditions;
  INT32 nProgram;
  INT32* pProgram;
  ConstraintKeyPair Subject;
  ConstraintKeyPair Target;
  BYTE nActions;
  ConstraintAction* pActions;
};
static_assert(sizeof(ConstraintRule) == 312);

// The process-wide rule table and its shared arrays (the rule count is the
// header copy's nRules).
extern ConstraintRule* g_pConstraintRules;
extern ConstraintCondition* g_pConstraintConditions;
extern INT32* g_pConstraintProgram;
extern ConstraintAction* g_pConstraintActions;

// Loads the constraint file at path. A missing or inconsistent file leaves
// the empty table of CreateEmptyConstraintTable (rule count 0).
void LoadConstraintFileFromPath(LPCWSTR path, ConstraintFileHeader* header);
// Frees the rule table and the arrays and clears the header copy.
void FreeConstraintFile(ConstraintFileHeader* header);
// One zeroed rule, condition, program value and action; rule count 0.
void CreateEmptyConstraintTable(ConstraintFileHeader* header);
