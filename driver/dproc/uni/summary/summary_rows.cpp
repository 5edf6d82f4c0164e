/*
 * Fills the report list of a settings summary tab and turns stored setting values into the texts
 * shown there. Rows keeps one running index: each row method inserts at that index, hands it back
 * for later value writes, and moves on, so rows have to be added from top to bottom. Redrawing is
 * switched off by the constructor and comes back only in Finish, which therefore has to end every
 * fill. The free functions supply the texts: ListByName finds an option list, Opt or OptKey picks
 * the record holding a value, and the field helpers copy text out of packed records.
 */
#include "summary/summary_rows.h"

#include <cstring>
#include <string>

#include "constraints/list_constraints.h"
#include "model/fixed_tables.h"
#include "model/model_table.h"
#include "model/number_text.h"
#include "model/option_lists.h"
#include "model/option_texts.h"
#include "plat/commctrl.h"
#include "plat/kernel.h"
#include "sheet_layout.h"
#include "summary/show_settings.h"

namespace summary {

Rows::Rows(HWND list) : list_(list) {
  SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list_, LVM_DELETEALLITEMS, 0, 0);
}

int Rows::Plain(LPCSTR key, int indent) {
  // The index passed in is where the row goes, and the same number is returned for Value, whatever
  // the insertion itself reports. A failed insert would therefore shift the later rows against
  // their numbers.
  AddShowSettingRow(0, list_, key, indent, FALSE, 0, index_);
  return index_++;
}

int Rows::OnOff(LPCSTR key, int indent, INT32 on) {
  AddShowSettingRow(0, list_, key, indent, TRUE, on, index_);
  return index_++;
}

int Rows::Named(const std::u16string& name, int indent) {
  InsertNamed(list_, name, indent, index_);
  return index_++;
}

int Rows::InsertNamed(HWND list, const std::u16string& name, int indent, int index) {
  WCHAR text[kShowSettingTextUnits] = {};
  // Longer names are cut so that the last unit of the zeroed buffer stays as the terminator.
  const size_t n = std::min<size_t>(name.size(), kShowSettingTextUnits - 1);
  std::memcpy(text, name.data(), n * sizeof(WCHAR));
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_INDENT | LVIF_PARAM;
  item.iItem = index;
  item.pszText = text;
  item.iImage = kRowImageNone;
  item.iIndent = indent;
  item.lParam = kRowSetting;
  return static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

void Rows::Separator() { AddShowSettingSeparator(list_, index_++); }

void Rows::Value(int row, int column, const std::u16string& text) { SetCell(list_, row, column, text); }

void Rows::SetCell(HWND list, int row, int column, const std::u16string& text) {
  WCHAR cell[kShowSettingTextUnits] = {};
  const size_t n = std::min<size_t>(text.size(), kShowSettingTextUnits - 1);
  std::memcpy(cell, text.data(), n * sizeof(WCHAR));
  LVITEMW item{};
  // LVM_SETITEMTEXTW takes the row from wParam and only the column and text from the structure, so
  // neither mask nor iItem is set.
  item.iSubItem = column;
  item.pszText = cell;
  SendMessageW(list, LVM_SETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&item));
}

void Rows::Finish(bool separators) {
  AutoSizeListColumns(list_);
  if (separators) FillSeparatorRows(list_);
  SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
}

std::u16string Text(LPCSTR key) {
  WCHAR text[kShowSettingTextUnits];
  GetShowSettingText(key, text);
  return text;
}

namespace {

// Units of the display name that follows the head of a record of this size.
size_t NameUnits(INT32 recordSize) {
  // The record size is the only sign of which structure an entry is. Two of these structures with
  // equal sizes would be duplicate case labels and would not compile.
  switch (recordSize) {
    case sizeof(TextOption240):
    case sizeof(InTrayOption):
    case sizeof(ResolutionOption):
    case sizeof(FinishingOption):
    case sizeof(TrayMediaOption): return 32;
    case sizeof(MediaWeightOption): return 736;
    // Other records have 48 units when they are at least as large as FeatureOption; smaller ones
    // count as having no name, which makes Opt return an empty text.
    default: return recordSize >= INT32(sizeof(FeatureOption)) ? 48 : 0;
  }
}

const FeatureOptionHead* FindOption(const void* list, INT32 value) {
  // The walk ends at the first null from OptionListAt, and the earliest of several records with
  // the same value wins.
  for (int i = 0; const FeatureOptionHead* o = OptionListAt(list, i); ++i)
    if (o->nValue == value) return o;
  return nullptr;
}

}  // namespace

std::u16string Opt(const void* list, INT32 value) {
  const FeatureOptionHead* o = FindOption(list, value);
  if (!o) return {};
  // The name is limited to what a cell buffer takes, because SetCell would cut anything longer
  // anyway.
  const size_t units = std::min<size_t>(NameUnits(o->cbSize), kShowSettingTextUnits - 1);
  // Built-in lists pack their records: the name need not be aligned.
  const BYTE* name = reinterpret_cast<const BYTE*>(o) + sizeof(FeatureOptionHead);
  std::u16string out;
  for (size_t n = 0; n < units; ++n) {
    char16_t c;
    std::memcpy(&c, name + 2 * n, sizeof c);
    if (!c) break;
    out += c;
  }
  return out;
}

std::u16string OptKey(const void* list, INT32 value) {
  const FeatureOptionHead* o = FindOption(list, value);
  // An empty result can mean a missing option or an empty key, and callers can't tell the two
  // apart.
  return o ? AnsiField(o->szKey, sizeof o->szKey) : std::u16string();
}

// Sources are tried in a fixed order: the model's lists, the fixed lists, the renamed cases, the
// static lists and last the built-in ones. The first source that knows the name decides, so moving
// a step changes which list a shared name gets.
const void* ListByName(LPCSTR table) {
  if (!table) return nullptr;
  if (const ModelTable* mt = g_pModelTable) {
    struct ModelList {
      const char* name;
      void* ModelTable::*field;
    };
    // Member pointers name a field and not an address, so this static table stays valid when
    // g_pModelTable points to another model.
    static const ModelList kModelLists[] = {
        {"InTray", &ModelTable::pInTrayList},
        {"MediaType", &ModelTable::pMediaTypeList},
        {"MediaWeight", &ModelTable::pMediaWeightList},
        {"MediaColor", &ModelTable::pMediaColorList},
        {"MediaPrePunched", &ModelTable::pMediaPrePunchedList},
        {"Combination", &ModelTable::pCombinationList},
        {"DoubleSides", &ModelTable::pDoubleSidesList},
        {"BindingEdge_MFP", &ModelTable::pBindingEdgeMFPList},
        {"Staple", &ModelTable::pStapleList},
        {"HolePunch", &ModelTable::pHolePunchList},
        {"Folding", &ModelTable::pFoldingList},
        {"OutputTray", &ModelTable::pOutputTrayList},
        {"OutputOrder", &ModelTable::pOutputOrderList},
        {"PaperArrangement", &ModelTable::pPaperArrangementList},
        {"FCoverTray", &ModelTable::pFCoverTrayList},
        {"BCoverTray", &ModelTable::pBCoverTrayList},
        {"PIFrontCover", &ModelTable::pPIFrontCoverList},
        {"PIBackCover", &ModelTable::pPIBackCoverList},
        {"OHP_Interleave", &ModelTable::pOHPInterleaveList},
        {"OHPIntTray", &ModelTable::pOHPIntTrayList},
        {"OutPaperSize", &ModelTable::pOutPaperSizeList},
        {"SelectColor", &ModelTable::pSelectColorList},
        {"Resolution", &ModelTable::pResolutionList},
        {"NME_Density", &ModelTable::pNMEDensityList},
        {"OvlForm_Location", &ModelTable::pOvlFormLocationList},
        {"Prof_Location", &ModelTable::pProfLocationList},
    };
    // A matching name returns the model's pointer even when it is null; there is no fall-through
    // to the later sources. Without a model table these names do go on to them.
    for (const ModelList& l : kModelLists)
      if (ModelNameEquals(l.name, table)) return mt->*l.field;
  }
  // In the lists kept as arrays, index 0 serves the Text_ names, 1 the Img_ names and 2 the Graph_
  // names.
  struct FixedList {
    const char* name;
    const void* list;
  };
  // The fixed lists whose texts and order the model data gives.
  static const FixedList kFixedLists[] = {
      {"Overlay_Switch", g_OverlaySwitchList},    {"ColorSetting", g_ColorSettingList},
      {"BlackOverPrint_op", g_BlackOverPrintList}, {"PrintWithBlack_op", g_PrintWithBlackList},
      {"SimulationProf", g_SimulationProfList},   {"DestinationProf", g_DestinationProfList},
      {"Simu_CMYKGray", g_SimuCMYKGrayList},      {"Text_RGBProf", g_RGBProfFullList[0]},
      {"Img_RGBProf", g_RGBProfFullList[1]},      {"Graph_RGBProf", g_RGBProfFullList[2]},
      {"Text_RGBColorMatch", g_ColorMatchList[0]}, {"Img_RGBColorMatch", g_ColorMatchList[1]},
      {"Graph_RGBColorMatch", g_ColorMatchList[2]}, {"Text_RGBGray", g_GrayList[0]},
      {"Img_RGBGray", g_GrayList[1]},             {"Graph_RGBGray", g_GrayList[2]},
      {"Text_Halftone", g_HalftoneList[0]},       {"Img_Halftone", g_HalftoneList[1]},
      {"Graph_Halftone", g_HalftoneList[2]},
  };
  for (const FixedList& l : kFixedLists)
    if (ModelNameEquals(l.name, table)) return l.list;
  if (ModelNameEquals(table, "PerPageSetting")) return g_PerPageListOptions;
  // The cover lists are stored under names ending in _op, so they need their own lines before the
  // general lookups, which search for the name as given.
  if (ModelNameEquals(table, "FrontCover")) return GetBuiltInOptionList("FrontCover_op");
  if (ModelNameEquals(table, "BackCover")) return GetBuiltInOptionList("BackCover_op");
  if (const StaticOptionList* l = FindStaticOptionList(table)) return l->list;
  return GetBuiltInOptionList(table);
}

std::u16string Decimal(INT64 value) {
  // The longest value, -9223372036854775808, takes 20 characters and a terminator, so 24 is
  // enough.
  char text[24];
  std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  // Digits and the minus sign are ASCII, so widening each char to one UTF-16 unit is a correct
  // conversion.
  return std::u16string(text, text + std::strlen(text));
}

namespace {
std::u16string Fixed(void (*format)(INT32, LPWSTR, DWORD), INT32 value) {
  // The zeroed buffer gives an empty text if the formatter writes nothing.
  WCHAR text[64] = {};
  format(value, text, 64);
  return text;
}
}  // namespace

std::u16string Tenths(INT32 value) { return Fixed(FormatFixed1, value); }
std::u16string Hundredths(INT32 value) { return Fixed(FormatFixed2, value); }
std::u16string Thousandths(INT32 value) { return Fixed(FormatFixed3, value); }

std::u16string WideField(const void* text, size_t units) {
  std::u16string out;
  const BYTE* p = static_cast<const BYTE*>(text);
  // A field filled to its last unit has no terminator, so the unit count ends the loop as well.
  for (size_t i = 0; i < units; ++i) {
    char16_t c;
    std::memcpy(&c, p + 2 * i, sizeof c);
    if (!c) break;
    out += c;
  }
  return out;
}

std::u16string AnsiField(const CHAR* text, size_t size) {
  size_t n = 0;
  while (n < size && text[n]) ++n;
  // MultiByteToWideChar treats a length of zero as an error, so empty fields are answered here.
  if (n == 0) return {};
  // Two units per byte and one spare are reserved, for example 11 units for 5 bytes. The explicit
  // length means no terminator is written, and the resize cuts the text to the units returned, or
  // to nothing on failure.
  std::u16string out(n * 2 + 1, u'\0');
  const int units = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(n), out.data(), static_cast<int>(out.size()));
  out.resize(units > 0 ? static_cast<size_t>(units) : 0);
  return out;
}

// A null page counts as not being a fax sheet, and its kind is not asked for.
bool IsFaxCoreSheet(const void* page) { return page && GetSheetKind(page) == SheetKind::Fax; }

}  // namespace summary
