#include "model/text_box_limits.h"

#include <cstring>

#include "plat/kernel.h"

namespace {

constexpr TextBoxLimitRow Row(const char* table, INT32 id) {
  TextBoxLimitRow r{};
  for (int i = 0; table[i] && i < 63; ++i) r.szTable[i] = table[i];
  r.nCtrlId = id;
  return r;
}

// Where the record of a limit table begins: behind the table header and
// table information.
constexpr DWORD kLimitRecordOffset = 64;
constexpr DWORD kFixedFieldBytes = 48;

// Reads the record field by field from a cursor in the file; any read that
// leaves the file fails the whole record.
struct Cursor {
  ModelDataFile* f;
  DWORD at;
  bool ok = true;
  void Read(void* dst, DWORD n) {
    if (!ok) return;
    // A short read is the end of the file inside the record.
    if (n && (at > 0xFFFFFFFFu - n || !ReadModelDataRecord(f, at, n, dst))) {
      ok = false;
      return;
    }
    at += n;
  }
  INT32 Int() {
    INT32 v = 0;
    Read(&v, 4);
    return v;
  }
};

void FreeLimit(TextBoxLimit* l) {
  if (!l) return;
  for (TextBoxCharRule& r : l->Rules)
    if (r.pData) GlobalFree(r.pData);
  GlobalFree(l);
}

TextBoxLimit* ReadLimit(ModelDataFile* f, DWORD table) {
  auto* l = static_cast<TextBoxLimit*>(GlobalAlloc(GPTR, sizeof(TextBoxLimit)));
  if (!l) return nullptr;
  Cursor c{f, table + kLimitRecordOffset};
  BYTE fixed[kFixedFieldBytes];
  c.Read(fixed, sizeof(fixed));
  if (c.ok) std::memcpy(l, fixed, sizeof(fixed));
  for (int k = 0; k < kTextBoxCharClasses && c.ok; ++k) {
    TextBoxCharRule& r = l->Rules[k];
    r.nRule = c.Int();
    r.nLength = c.Int();
    // Class 2 lists UTF-16 characters, the others bytes. A length that is
    // negative or larger than any rule needs makes the record damaged.
    const DWORD unit = k == 2 ? 2 : 1;
    if (r.nLength < 0 || DWORD(r.nLength) > kTextBoxRuleDataMax / unit) c.ok = false;
    if (!c.ok || r.nLength == 0) continue;
    const DWORD bytes = DWORD(r.nLength) * unit;
    r.pData = static_cast<BYTE*>(GlobalAlloc(GPTR, bytes));
    if (!r.pData) c.ok = false;
    else c.Read(r.pData, bytes);
  }
  INT32* tail[10] = {&l->nCheckMode,   &l->nRangeCaption,  &l->nRangeText,  &l->nRangeFormatMm, &l->nRangeFormatInch,
                     &l->nLengthCheck, &l->nLengthCaption, &l->nLengthText, &l->nLengthFormat, &l->reserved2};
  for (INT32* v : tail) *v = c.Int();
  if (!c.ok) {
    // A damaged record restricts nothing: the control is treated as having none.
    FreeLimit(l);
    return nullptr;
  }
  return l;
}

}  // namespace

TextBoxLimitRow g_TextBoxLimitTable[kTextBoxLimitRows + 1] = {
    Row("Paper_Name", 1553),         Row("UserPaper_Width", 1555),     Row("UserPaper_Length", 1559),
    Row("Copies", 1011),             Row("SecurePrintId", 1424),       Row("SecPassword", 2027),
    Row("BoxFileName", 1421),        Row("BoxNum", 1419),              Row("BindShift_Front", 1362),
    Row("BindShift_Back", 1365),     Row("ImgShiftPrn_FrontH", 1258),  Row("ImgShiftPrn_FrontV", 1269),
    Row("ImgShiftPrn_BackH", 1265),  Row("ImgShiftPrn_BackV", 1363),   Row("RecipientUserName", 1874),
    Row("RecipientPassword", 2028),  Row("DepartmentName", 1870),      Row("DepartmentPassword", 2029),
    Row("PerPageEditListName", 1626), Row("PerPageNumber", 1614),      Row("PerPageCaption", 1146),
    Row("WM_String", 1678),          Row("SaveEasy_Name", 1901),       Row("SaveEasy_Comment", 1906),
    Row("DestPrinterName", 1857),    Row("EncryptionKey_op", 2188),    Row("Prof_FileName", 1543),
    Row("Prof_ProfName", 1545),      Row("OvlForm_FileName", 1572),    Row("OvlForm_FormName", 1574),
    Row("PBSpinWidth", 2319),        Row("TABImageShiftValue", 2325),  Row("CPE_CP_Density", 2095),
    Row("CPE_SS_Density", 2109),     Row("CSE_Password", 3174),        Row("CSE_CP_Density", 3216),
    Row("PVRADriverUserPassword", 3282), TextBoxLimitRow{},
};

void LoadTextBoxLimits(ModelDataFile* f, const ModelTable* mt) {
  FreeTextBoxLimits();
  if (!f) return;
  for (TextBoxLimitRow* r = g_TextBoxLimitTable; r->nCtrlId; ++r) {
    const DWORD table = FindModelDataTable(f, r->szTable);
    if (table) r->pLimit = ReadLimit(f, table);
    if (!r->pLimit || !mt) continue;
    if (r->nCtrlId == 1555) {
      r->pLimit->nMinValue = mt->wUserPaperWidthMin;
      r->pLimit->nMaxValue = mt->wUserPaperWidthMax;
    } else if (r->nCtrlId == 1559) {
      r->pLimit->nMinValue = mt->wUserPaperLengthMin;
      r->pLimit->nMaxValue = mt->wUserPaperLengthMax;
    }
  }
}

void FreeTextBoxLimits() {
  for (TextBoxLimitRow* r = g_TextBoxLimitTable; r->nCtrlId; ++r) {
    FreeLimit(r->pLimit);
    r->pLimit = nullptr;
  }
}

const TextBoxLimit* FindTextBoxLimit(INT32 ctrlId) {
  for (const TextBoxLimitRow* r = g_TextBoxLimitTable; r->nCtrlId; ++r)
    if (r->nCtrlId == ctrlId) return r->pLimit;
  return nullptr;
}
