// The limits of the edit controls whose content the model restricts: a
// static table binds each such control to a model data table, whose record
// (length, characters allowed, numeric range and the messages of a refusal)
// is read at attach and freed at detach.
#pragma once

#include "model/model_table.h"
#include "model_data_file.h"
#include "plat/types.h"

// Character classes of the rules: ASCII letters, digits, other characters
// below 256, double-byte characters.
inline constexpr int kTextBoxCharClasses = 4;
// The largest rule data a record may carry (bytes).
inline constexpr DWORD kTextBoxRuleDataMax = 0x10000;

// One character rule: its code (106 allow list, 107 deny list, other codes
// do not filter), its length (bytes for classes 0, 1 and 3, UTF-16 units for
// class 2) and its data, a zero-filled block of its own (null for length 0).
struct TextBoxCharRule {
  INT32 nRule;
  INT32 nLength;
  BYTE* pData;
};

struct TextBoxLimit {
  INT32 Group1[3];
  INT32 Group2[3];
  INT32 nTextKind;  // 101 characters, 102 ANSI bytes, other: no length limit
  INT32 nMinLength;
  INT32 nMaxLength;
  INT32 nMinValue;  // INT32_MIN: no minimum
  INT32 nMaxValue;  // INT32_MIN: no maximum
  INT32 reserved;
  TextBoxCharRule Rules[kTextBoxCharClasses];
  INT32 nCheckMode;  // 111 filter while typing, 112 numeric check, 114 none
  INT32 nRangeCaption;
  INT32 nRangeText;
  INT32 nRangeFormatMm;
  INT32 nRangeFormatInch;
  INT32 nLengthCheck;  // 113: the length is checked at confirmation
  INT32 nLengthCaption;
  INT32 nLengthText;
  INT32 nLengthFormat;
  INT32 reserved2;
};

struct TextBoxLimitRow {
  CHAR szTable[64];
  INT32 nCtrlId;
  TextBoxLimit* pLimit;  // null until loaded, and when the model has no such table
};

inline constexpr int kTextBoxLimitRows = 37;
// The 37 rows and the zeroed end row.
extern TextBoxLimitRow g_TextBoxLimitTable[kTextBoxLimitRows + 1];

// Reads the record of every row from its model data table; the user paper
// width and length rows take the model's user paper ranges.
void LoadTextBoxLimits(ModelDataFile* f, const ModelTable* mt);
// Frees every record and its rule data.
void FreeTextBoxLimits();
// The record of the first row with the control id, or null.
const TextBoxLimit* FindTextBoxLimit(INT32 ctrlId);
