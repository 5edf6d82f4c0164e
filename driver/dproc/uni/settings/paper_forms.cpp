#include "settings/paper_forms.h"

#include <cstring>
#include <iterator>
#include <string_view>

#include "model/model_table.h"
#include "model/paper_list.h"

BOOL ReadCustomPaperData(HANDLE printer, CustomPaperBlock* block) {
  if (!block) return FALSE;
  std::memset(block, 0, sizeof(*block));
  DWORD type = 0, got = 0;
  if (GetPrinterDataW(printer, const_cast<LPWSTR>(u"CustomPaperData"), &type, reinterpret_cast<BYTE*>(block),
                      sizeof(*block), &got) == ERROR_SUCCESS &&
      got >= sizeof(block->nCount) && block->nCount >= 0 && block->nCount <= kMaxCustomPapers &&
      got >= sizeof(block->nCount) + DWORD(block->nCount) * sizeof(CustomPaperEntry))
    return TRUE;
  // A value too long for the block, or too short for the papers it counts,
  // is damaged: it reads as no papers.
  std::memset(block, 0, sizeof(*block));
  return FALSE;
}

int CustomPaperCount(const CustomPaperBlock* block) {
  if (!block || block->nCount < 0 || block->nCount > kMaxCustomPapers) return 0;
  return block->nCount;
}

namespace {

// A range of the model in tenths of a millimetre holds a size in micrometres.
bool Within(LONG um, INT32 lo, INT32 hi) { return um >= INT64(lo) * 100 && um <= INT64(hi) * 100; }

// The name of a fixed text field, never read past the field.
std::u16string_view FieldText(const WCHAR* field, size_t units) {
  size_t n = 0;
  while (n < units && field[n]) ++n;
  return {field, n};
}

}  // namespace

BOOL IsFormUsableAsPaper(const CustomPaperBlock* custom, const FORM_INFO_1W* form, INT32* usable) {
  if (usable) *usable = 0;
  const ModelTable* mt = g_pModelTable;
  if (!form || !mt) return FALSE;
  const LONG w = form->Size.cx, l = form->Size.cy;
  bool user = false, longPaper = false, large = false;
  // The overall limits hold only where the model gives them, as for user sizes.
  const bool limited = mt->nUserPaperWidthMax > 0 && mt->nUserPaperLengthMax > 0;
  if (!limited || (Within(w, mt->nUserPaperWidthMin, mt->nUserPaperWidthMax) &&
                   Within(l, mt->nUserPaperLengthMin, mt->nUserPaperLengthMax))) {
    user = Within(w, mt->wUserPaperWidthMin, mt->wUserPaperWidthMax) &&
           Within(l, mt->wUserPaperLengthMin, mt->wUserPaperLengthMax);
    longPaper = mt->bUseLongLengthPaper && Within(w, mt->wLongPaperWidthMin, mt->wLongPaperWidthMax) &&
                Within(l, mt->wLongPaperLengthMin, mt->wLongPaperLengthMax);
    large = mt->bUseLargeCustomPaper && Within(w, mt->wLargePaperWidthMin, mt->wLargePaperWidthMax) &&
            Within(l, mt->wLargePaperLengthMin, mt->wLargePaperLengthMax);
  }
  bool modelSize = false;
  if (!user)
    for (int i = 0; const PaperSizeEntry* p = PaperListAt(mt, i); ++i)
      if (INT64(p->nWidth) * 100 == w && INT64(p->nLength) * 100 == l) {
        modelSize = true;
        break;
      }
  if (mt->bPaperLLargerThanW && l < w) return FALSE;
  if (!user && !longPaper && !large && !modelSize) return FALSE;
  const std::u16string_view name = form->pName ? std::u16string_view(form->pName) : std::u16string_view();
  for (int i = 0; const PaperSizeEntry* p = PaperListAt(mt, i); ++i)
    if (FieldText(p->szName, std::size(p->szName)) == name) return FALSE;
  for (int i = 0; i < CustomPaperCount(custom); ++i) {
    const CustomPaperEntry& e = custom->Entries[i];
    if (FieldText(e.szName, std::size(e.szName)) == name) return FALSE;
  }
  if (usable) *usable = user || longPaper ? 1 : 0;
  return TRUE;
}
