// The sheet's paper-size and output-paper-size lists.
#include "dialogs/paper_lists.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "model/model_table.h"
#include "model/option_lists.h"
#include "model/paper_list.h"
#include "plat/kernel.h"
#include "plat/spooler.h"
#include "settings/output_paper.h"
#include "settings/paper_forms.h"

namespace {

// Form positions are kept below the option values the rules reserve.
constexpr DWORD kMostForms = 0x0FEA;

// Starts from a zeroed record, so whatever the copies leave unfilled reads as zero. The key is cut
// to leave room for its terminator; the name stops at its first zero or after nameUnits, so a
// source field filled to its last unit is read no further.
SheetPaperEntry Entry(const char* key, INT32 value, const WCHAR* name, size_t nameUnits) {
  SheetPaperEntry e{};
  e.cbSize = sizeof e;
  std::memcpy(e.szKey, key, std::min(std::strlen(key), sizeof e.szKey - 1));
  e.nValue = value;
  const size_t n = std::min<size_t>(nameUnits, std::size(e.szName) - 1);
  for (size_t i = 0; i < n && name[i]; ++i) e.szName[i] = name[i];
  return e;
}

// Serves both lists, which differ only in the key they pass. A null block has to be handled by
// CustomPaperCount, as it is not tested here.
void AppendCustomPapers(const CustomPaperBlock* custom, const char* key, std::vector<SheetPaperEntry>& out) {
  for (int i = 0; i < CustomPaperCount(custom); ++i) {
    const CustomPaperEntry& c = custom->Entries[i];
    // A damaged record names no custom paper.
    if (c.nPaper < 512 || c.nPaper > 521) continue;
    SheetPaperEntry e = Entry(key, c.nPaper, c.szName, std::size(c.szName));
    e.nIconId = kOptionIconId;
    // Whole tenths of a millimetre, truncated: 180500 gives 1805. The exact figures stay in
    // nWidthUm and nLengthUm.
    e.nWidth = c.nWidth / 100;
    e.nLength = c.nLength / 100;
    e.nWidthUm = c.nWidth;
    e.nLengthUm = c.nLength;
    e.rcMargin[0] = c.rcImage[0] / 100;
    e.rcMargin[1] = c.rcImage[1] / 100;
    // rcImage holds edge positions, so the far margins are measured back from the sheet's edge:
    // (180500 - 176300) / 100 = 42.
    e.rcMargin[2] = (c.nWidth - c.rcImage[2]) / 100;
    e.rcMargin[3] = (c.nLength - c.rcImage[3]) / 100;
    e.bInch = c.nUnit;
    out.push_back(e);
  }
}

SheetPaperEntry* Publish(const std::vector<SheetPaperEntry>& rows) {
  // One record more than the rows is allocated, and LPTR zeroes it: its empty key ends the list
  // for readers that get no count.
  auto* list = static_cast<SheetPaperEntry*>(LocalAlloc(LPTR, (rows.size() + 1) * sizeof(SheetPaperEntry)));
  if (list && !rows.empty()) std::memcpy(list, rows.data(), rows.size() * sizeof(SheetPaperEntry));
  return list;
}

// The printer's forms (empty when it does not open or the enumeration fails).
std::vector<BYTE> ReadForms(LPCWSTR printerName, DWORD* count) {
  *count = 0;
  HANDLE printer = nullptr;
  if (!printerName || !OpenPrinterW(const_cast<LPWSTR>(printerName), &printer, nullptr)) return {};
  DWORD needed = 0;
  // This call has no buffer and only reports the bytes needed; the second one fills them. If
  // either yields nothing, the buffer and the count are reset together, so no caller walks forms
  // that are not there.
  EnumFormsW(printer, 1, nullptr, 0, &needed, count);
  std::vector<BYTE> forms(needed);
  if (!needed || !EnumFormsW(printer, 1, forms.data(), needed, &needed, count)) forms.clear(), *count = 0;
  ClosePrinter(printer);
  return forms;
}

}  // namespace

INT32 BuildPaperSizeList(LPCWSTR printerName, const CustomPaperBlock* custom, ServerFormRules rules,
                         SheetPaperEntry** out, const DevOptionArea* area) {
  if (!out) return 0;
  *out = nullptr;
  const ModelTable* mt = g_pModelTable;
  std::vector<SheetPaperEntry> rows;
  for (int i = 0; mt && i < 4096; ++i) {
    const PaperSizeEntry* p = PaperListAt(mt, i);
    if (!p) break;
    SheetPaperEntry e = Entry(p->szKey, p->nId, p->szName, std::size(p->szName));
    e.bUnavailable = p->bUnavailable;
    e.nIconId = p->nIconId;
    e.nWidth = p->nWidth;
    e.nLength = p->nLength;
    std::memcpy(e.rcMargin, p->rcPrintable, sizeof e.rcMargin);
    rows.push_back(e);
  }
  AppendCustomPapers(custom, "CustomPaper", rows);
  DWORD count = 0;
  const std::vector<BYTE> forms = rules.fax && !rules.allForms ? std::vector<BYTE>() : ReadForms(printerName, &count);
  if (area) GetPrintableWidthByMachine(area, nullptr);
  const auto* form = reinterpret_cast<const FORM_INFO_1W*>(forms.data());
  // With i below kMostForms the values run from 0x1001 to 0x1FEA, so the 0x1000 bit that marks a
  // form is set in each.
  for (DWORD i = 0; i < count && i < kMostForms; ++i) {
    const FORM_INFO_1W& f = form[i];
    INT32 usable = 0;
    if (!f.pName || !IsFormUsableAsPaper(custom, &f, &usable)) continue;
    if (!rules.allForms && f.Flags != FORM_USER) continue;
    // The value comes from the form's position in the enumeration, not in the list, so skipped
    // forms leave gaps: the third form is 0x1003 even when the first two were left out.
    SheetPaperEntry e = Entry(rules.fax ? "OutServerPaper" : "ServerPaper", INT32(0x1000 + i + 1), f.pName, 64);
    if (rules.fax) {
      // The fax list rounds up and the other to the nearest tenth: 184110 becomes 1842 here and
      // 1841 below.
      e.nWidth = (f.Size.cx + 99) / 100, e.nLength = (f.Size.cy + 99) / 100;
      e.nWidthUm = f.Size.cx, e.nLengthUm = f.Size.cy;
    } else {
      e.nWidth = (f.Size.cx + 50) / 100, e.nLength = (f.Size.cy + 50) / 100;
    }
    if (mt) std::memcpy(e.rcMargin, mt->rcUserPaperPrintable, sizeof e.rcMargin);
    e.bUsableSize = usable;
    rows.push_back(e);
  }
  SheetPaperEntry* list = Publish(rows);
  if (!list) return 0;
  *out = list;
  return INT32(rows.size());
}

INT32 BuildOutPaperSizeList(const CustomPaperBlock* custom, const SheetPaperEntry* paperList, SheetPaperEntry** out) {
  if (!out) return 0;
  *out = nullptr;
  const ModelTable* mt = g_pModelTable;
  std::vector<SheetPaperEntry> rows;
  for (int i = 0; mt && i < 4096; ++i) {
    const auto* p = reinterpret_cast<const OutPaperSizeEntry*>(OptionListAt(mt->pOutPaperSizeList, i));
    if (!p) break;
    SheetPaperEntry e = Entry(p->szKey, p->nValue, p->szName, std::size(p->szName));
    e.bUnavailable = p->bUnavailable;
    e.nIconId = p->nIconId;
    // The output paper's value is looked up among the model's papers for its size; without a match
    // both sizes stay 0.
    if (const PaperSizeEntry* paper = FindPaperRecord(mt, p->nValue)) e.nWidth = paper->nWidth, e.nLength = paper->nLength;
    rows.push_back(e);
  }
  AppendCustomPapers(custom, "OutCustomPaper", rows);
  // Runs to the empty key that Publish leaves, so paperList has to be a finished list. Custom
  // papers, 512 to 521, lack the 0x1000 bit and are not added twice.
  for (const SheetPaperEntry* e = paperList; e && e->szKey[0]; ++e)
    if ((e->nValue & 0x1000) && e->bUsableSize == 1) rows.push_back(*e);
  SheetPaperEntry* list = Publish(rows);
  if (!list) return 0;
  *out = list;
  return INT32(rows.size());
}
