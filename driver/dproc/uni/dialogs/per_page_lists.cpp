// Per-page setting lists: template entry, default tab paper, list names.
#include "dialogs/per_page_lists.h"

#include <algorithm>
#include <cstring>

#include "byte_fields.h"
#include "constraints/list_constraints.h"
#include "model/default_settings.h"
#include "model/option_lists.h"

namespace per_page {
namespace {

// The model's defaults of the three lists: print type 0, "same as the body"
// and no staple unless the model data names others.
struct ListDefaults {
  INT16 printType = 0, paperSource = 32767, staple = 255;
  INT16 insertPages = 1;
};
ListDefaults g_Defaults;

}  // namespace

TabPaper TabPaperOf(const InterSheetListBlock* list) {
  TabPaper t{};
  if (list) std::memcpy(&t, list->TabSetting, sizeof t);
  return t;
}

void SetTabPaper(InterSheetListBlock* list, const TabPaper& t) {
  if (list) std::memcpy(list->TabSetting, &t, sizeof t);
}

int MaxEntries() {
  // Without a model table the lower bound is used; a model value of 0 also ends up as 20, and one
  // of 300 as 256.
  const INT32 n = g_pModelTable ? g_pModelTable->nPPSLVEditLines : 20;
  return std::clamp<INT32>(n, 20, 256);
}

void LoadPerPageDefaults(ModelDataFile* f, const ModelTable* mt) {
  // Starting from the built-in values keeps the defaults of a model loaded before from staying
  // behind when the new data names none, or when the file or table is null.
  g_Defaults = ListDefaults{};
  if (!f || !mt) return;
  INT16 v = 0;
  if (ReadDefaultOptionValue(f, "PerPageListPrintType", mt->pPerPagePrintTypeList, &v)) g_Defaults.printType = v;
  if (ReadDefaultPaperSource(f, "PerPageListPaperSrc", &v)) g_Defaults.paperSource = v;
  if (ReadDefaultOptionValue(f, "PerPageListStaple", mt->pPerPageStapleList, &v)) g_Defaults.staple = v;
  INT32 pages = 0;
  // A page count outside 1 to 20, say 25, is dropped rather than clamped, so the default stays 1.
  if (ReadTableDefaultNumber(f, "PPSInsertPage", &pages) && pages >= 1 && pages <= 20) g_Defaults.insertPages = INT16(pages);
}

// The buffer must hold kInterSheetRowBytes. Clearing it first leaves the fields not stored below
// at 0, among them the caption, the direction and the style.
void TemplateEntry(BYTE* entry) {
  std::memset(entry, 0, kInterSheetRowBytes);
  // The widths must match the readers: the row picture reads the print type back as 32 bits and
  // the staple as 16, though g_Defaults keeps both as INT16.
  StoreField<INT32>(entry, kPerPagePrintTypeAt, g_Defaults.printType);
  StoreField<INT32>(entry, kPerPagePaperSrcAt, g_Defaults.paperSource);
  StoreField<INT16>(entry, kPerPageStapleAt, g_Defaults.staple);
  StoreField<INT16>(entry, kPerPageHolePunchAt, 255);
  StoreField<INT32>(entry, kPositionVAt, 1);
  StoreField<INT32>(entry, kPositionHAt, 1);
  const bool japanese = g_pModelTable && g_pModelTable->nModelLanguage == 17;
  const char16_t* face = japanese ? u"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF" : u"Arial";
  const size_t n = std::char_traits<char16_t>::length(face);
  // The copy leaves out the terminator, which the cleared buffer supplies.
  std::memcpy(entry + kFontNameAt, face, n * sizeof(char16_t));
  StoreField<INT32>(entry, kFontSizeAt, 12);
  StoreField<INT32>(entry, kRealTabPosAt, 1);
  StoreField<INT16>(entry, kInsertPagesAt, g_Defaults.insertPages);
}

TabPaper DefaultTabPaper() {
  TabPaper t{9, 2100, 2970, 1860, 5, 34, 34, 10, 0};
  const INT32 paper = g_DefaultDocSettings.nPaperSize ? g_DefaultDocSettings.nPaperSize : 9;
  const void* list = g_pModelTable ? g_pModelTable->pTabPaperSizeList : nullptr;
  for (int i = 0; const TabPaperOption* o = OptionAt<TabPaperOption>(list, i); ++i) {
    if (o->nValue != paper) continue;
    t.nPaperSize = paper;
    t.cx = o->Values[0], t.cy = o->Values[1], t.ofsHorzTab = o->Values[2];
    t.nNumberOfTab = 5;
    t.nTextPosition = 0;
    if (paper == 1) t.nSpaceAbove = 15, t.nSpaceBelow = 15, t.nGap = 5;
    else t.nSpaceAbove = 34, t.nSpaceBelow = 34, t.nGap = 10;
    break;
  }
  return t;
}

std::u16string EntryText(const BYTE* entry, size_t at, size_t units) {
  std::u16string t;
  for (size_t i = 0; i + 1 < units; ++i) {
    const WCHAR c = LoadField<WCHAR>(entry, at + 2 * i);
    if (!c) break;
    t += c;
  }
  return t;
}

void SetEntryText(BYTE* entry, size_t at, size_t units, const std::u16string& text) {
  std::memset(entry + at, 0, units * 2);
  // At least one unit stays zero as the terminator: 200 characters in a caption of 193 units are
  // cut to 192. The unit count must be 1 or more, as units - 1 is unsigned and would wrap.
  std::memcpy(entry + at, text.data(), std::min(text.size(), units - 1) * 2);
}

}  // namespace per_page

int InitPerPageListRecord(InterSheetListBlock* list, int id) {
  if (!list || list->szName[0]) return 0;
  for (const FeatureOption& o : g_PerPageListOptions) {
    // An empty key ends the table. An id that no option has leaves the name empty, yet the tab
    // paper is still set and 1 returned.
    if (!o.szKey[0]) break;
    if (o.nValue != id) continue;
    for (size_t k = 0; k < kInterSheetNameUnits - 1; ++k) list->szName[k] = o.szName[k];
    break;
  }
  per_page::SetTabPaper(list, per_page::DefaultTabPaper());
  return 1;
}
