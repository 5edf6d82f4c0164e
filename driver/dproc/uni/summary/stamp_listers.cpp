// The lister of the watermark, form and stamp tab.
#include <algorithm>
#include <cstring>
#include <string>

#include "dialogs/stamp_lists.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "model/option_texts.h"
#include "settings/overlay_form_list.h"
#include "settings/stamp_texts.h"
#include "summary/listers.h"
#include "summary/show_settings.h"
#include "summary/summary_rows.h"
#include "watermark_store.h"

using summary::Decimal;
using summary::Opt;
using summary::Rows;
using summary::Text;

namespace {

// Falls back to an all-zero table while g_pModelTable is null, so the row functions can read
// switches without a check of their own. The pointer is read again on each call, so a changed
// table shows in the next listing.
const ModelTable& Model() {
  static const ModelTable none{};
  return g_pModelTable ? *g_pModelTable : none;
}
const void* L(LPCSTR table) { return summary::ListByName(table); }

// Model values of the switches read here.
constexpr INT32 kCopyProtectDevice = 1, kCopyProtectSecurity = 2, kCopyProtectDriver = 256;
constexpr INT32 kOverlayPrinter = 0, kOverlaySoft = 1, kOverlayBoth = 2;
// kColourRows is compared with several separate model fields: overlay, copy protection, date and
// page number, and header and footer colours. The colour rows appear at exactly this value, not at
// any non-zero one.
constexpr INT32 kWatermarkMono = 2, kColourRows = 1;
// Byte offsets into a device form entry. The key takes 41 bytes from 0 and the name 64 bytes from
// 41, which ends at 105; the location is a 32-bit number at 108.
constexpr INT32 kFormEntryKey = 0, kFormEntryName = 41, kFormEntryLocation = 108;
// Offsets into a form file's header. The 8-bit name fills bytes 16 to 95, and the UTF-16 name
// follows at 96 with 64 units, or 128 bytes, so the header buffer must hold at least 224 bytes.
constexpr size_t kFormHeaderName8 = 16, kFormHeaderName8Bytes = 80, kFormHeaderName16 = 96, kFormHeaderName16Units = 64;

// The stamp string or pattern of a list of stamp rows: the match decides the
// row, the walk from it stops at the first row that is no unnamed device slot
// (a device slot without a name shows the name of the row after it).
std::u16string StampLookup(const FeatureOption146* list, size_t capacity, bool (*matches)(const FeatureOption146&)) {
  if (!list) return {};
  // The capacity stands for no match: the second loop then never runs and the result is empty.
  size_t match = capacity;
  // There is no break, so the last matching row wins: with matches at rows 2 and 5 the walk starts
  // at 5. An empty key ends the list before its capacity.
  for (size_t i = 0; i < capacity && list[i].szKey[0]; ++i)
    if (matches(list[i])) match = i;
  std::u16string text;
  // Starts at the match itself. If row 5 gives no text and row 6 does, the text of row 6 is
  // returned; the end of the list gives an empty string.
  for (size_t i = match; i < capacity && list[i].szKey[0]; ++i)
    if (StampRowText(list[i], &text)) return text;
  return {};
}

// The settings the matchers below compare with. They are plain function pointers and can't capture
// anything, so Stamp passes the settings through this variable; being per thread, it keeps
// listings on different threads apart.
thread_local const OEMDEV* t_stamp = nullptr;
// A non-zero first byte of reserved144 marks a device slot. Stamp type 0 accepts only ordinary
// rows with the value nFixedStamp, other types only slots with the value nRecordStamp, so equal
// numbers in the two groups are not mixed up.
bool FixedOrRecorded(const FeatureOption146& o) {
  const bool slot = o.reserved144[0] != 0;
  return t_stamp->nStampType == 0 ? !slot && o.nValue == t_stamp->nFixedStamp
                                  : slot && o.nValue == t_stamp->nRecordStamp;
}
// Compares the value alone: neither the stamp type nor the slot mark counts, unlike in
// FixedOrRecorded.
bool FixedAny(const FeatureOption146& o) { return o.nValue == t_stamp->nFixedStamp; }
bool PatternSlot(const FeatureOption146& o) { return o.reserved144[0] != 0 && o.nValue == t_stamp->nBackPattern; }

// Takes the list by array reference so that its capacity comes from its type. The matchers read
// t_stamp without a null check, so they may run only between the two assignments here.
template <size_t N>
std::u16string Stamp(const OEMDEV* s, const FeatureOption146 (&list)[N], bool (*matches)(const FeatureOption146&)) {
  t_stamp = s;
  std::u16string text = StampLookup(list, N, matches);
  t_stamp = nullptr;
  return text;
}

// A display name without its first and last character ("(YY/MM/DD)" shows
// YY/MM/DD); a name shorter than that gives nothing.
std::u16string Inner(const std::u16string& name) { return name.size() > 2 ? name.substr(1, name.size() - 2) : u""; }

// Works for any record with wDateFormat, wTimeFormat and bTimeFormat; the copy protection stamp
// and the date and time page both use it.
template <typename Record>
std::u16string DateTimeText(const Record& r) {
  const void* dates = L("DateFormat");
  const void* times = L("TimeFormat");
  // Both formats must be in their lists, even when bTimeFormat is off and the time is not shown.
  // The keys are tested and not the display names, so an unknown value gives an empty text and not
  // half of one.
  if (summary::OptKey(dates, r.wDateFormat).empty() || summary::OptKey(times, r.wTimeFormat).empty()) return {};
  std::u16string text = Inner(Opt(dates, r.wDateFormat));
  if (r.bTimeFormat) text += u" " + Inner(Opt(times, r.wTimeFormat));
  return text.substr(0, 63);  // the text's buffer holds 64 characters
}

// With digits set, 42 gives "42"; otherwise it is padded to "00000042". A larger number is not
// cut: the highest DWORD has ten digits, which the buffer holds with room to spare.
std::u16string Number8(DWORD value, bool digits) {
  char text[24];
  std::snprintf(text, sizeof text, digits ? "%u" : "%08u", static_cast<unsigned>(value));
  return std::u16string(text, text + std::strlen(text));
}

// The file name of a path, with its extension.
std::u16string FileNameOf(const std::u16string& path) {
  // Either slash separates. A path without one is returned as it is, and a path that ends in one
  // gives an empty name. The result is kept to 259 characters.
  const size_t at = path.find_last_of(u"\\/");
  return (at == std::u16string::npos ? path : path.substr(at + 1)).substr(0, 259);
}

// Form files are opened only on this computer: a preset (an imported file
// among them) may name a path on another host, which is shown by name only.
bool IsLocalPath(const std::u16string& path) {
  // Two leading separators in any mix mean another host, so "\\host\a" and "//host/a" are refused,
  // while "C:\forms\a" and a single leading backslash pass. An empty path is refused too.
  if (path.size() >= 2 && (path[0] == u'\\' || path[0] == u'/') && (path[1] == u'\\' || path[1] == u'/')) return false;
  return !path.empty();
}

// The overlay name a form file's header carries: its 8-bit name (at most
// `units` characters), else the UTF-16 name of its extension block.
std::u16string FormOverlayName(const std::u16string& path, size_t units) {
  BYTE header[kFormFileHeaderBytes] = {};
  // The path test must stay first: the short circuit keeps ReadFormFileHeader from being called
  // for a path on another host. A refused path and a failed read both give an empty name, and the
  // callers then show the file name alone.
  if (!IsLocalPath(path) || !ReadFormFileHeader(path.c_str(), header)) return {};
  std::u16string name =
      summary::AnsiField(reinterpret_cast<const CHAR*>(header + kFormHeaderName8), kFormHeaderName8Bytes).substr(0, units);
  if (!name.empty()) return name;
  WCHAR wide[kFormHeaderName16Units] = {};
  // Copied out because the header is a byte array, which need not be aligned for WCHAR.
  std::memcpy(wide, header + kFormHeaderName16, sizeof wide);
  return SUMMARY_FIELD(wide);
}

std::u16string FormPath(const BYTE* entry) {
  WCHAR path[kOverlayFormBytes / 2] = {};
  // Leaves out the last unit, which stays zero from the initialiser, so the path is terminated
  // even when the entry is filled to its end.
  std::memcpy(path, entry, sizeof path - sizeof(WCHAR));
  return SUMMARY_FIELD(path);
}

// A numbered form of the device: name, description and location text.
struct DeviceForm {
  std::u16string name, description, location;
};
DeviceForm DeviceFormOf(const BYTE* entry) {
  INT32 location = 0;
  // The number lies in a byte array with no promise of alignment, so it is copied and not read
  // through a cast pointer.
  std::memcpy(&location, entry + kFormEntryLocation, sizeof location);
  return {summary::AnsiField(reinterpret_cast<const CHAR*>(entry + kFormEntryKey), 41),
          summary::AnsiField(reinterpret_cast<const CHAR*>(entry + kFormEntryName), 64),
          Opt(L("OvlForm_Location"), location)};
}

// The text beside the overlay switch. It is empty while the overlay is off, and when the stored
// position does not fall inside the preset's forms, so a stale position never reads past the
// table.
std::u16string OverlayValue(const OEMDEV* s, const DecodedPreset* preset) {
  if (!s->bOverlay || s->nFormListPos < 0 || !preset->pForms || s->nFormListPos >= preset->nForms) return {};
  // Entries are fixed-size blocks without a struct. The position is widened before the
  // multiplication so that the offset is worked out in size_t.
  const BYTE* entry = preset->pForms + size_t(s->nFormListPos) * kOverlayFormBytes;
  if (Model().nOverlayDlgType == kOverlayPrinter) {
    const DeviceForm f = DeviceFormOf(entry);
    // A form "F1" with the description "Invoice" and the location "HDD" reads "F1 (Invoice) HDD";
    // without a description the brackets go as well and it reads "F1 HDD".
    return f.description.empty() ? f.name + u" " + f.location : f.name + u" (" + f.description + u") " + f.location;
  }
  // For the other dialog types the same entry bytes hold a path, not a key and a name, so the
  // model's dialog type decides how an entry may be read.
  const std::u16string path = FormPath(entry);
  const std::u16string file = FileNameOf(path), overlay = FormOverlayName(path, 260);
  return overlay.empty() ? file : (file + u" (" + overlay + u")").substr(0, 259);
}

void WatermarkRows(Rows& rows, const OEMDEV* s, const DecodedPreset* preset) {
  const auto& w = s->WmkInfo;
  // The switch row is listed even when watermarks are off. It shows the title of the active
  // watermark when on, and otherwise the title at the stored list position, provided that position
  // is inside the order table.
  const int first = rows.OnOff("ES_Watermark", 0, s->bWmk);
  if (s->bWmk)
    rows.Value(first, 1, SUMMARY_FIELD(w.szWmkTitle));
  else if (preset->pWmOrder && s->wWmkListPos < preset->nWmOrder)
    rows.Value(first, 1, SUMMARY_FIELD(preset->pWmOrder[s->wWmkListPos].szTitle));
  // The rows below describe the active watermark, so they are left out while it is off.
  if (!s->bWmk) return;
  rows.Value(rows.Plain("ES_WM_String", 1), 1, SUMMARY_FIELD(w.szWmkStr));
  rows.Value(rows.Plain("ES_WM_Font", 1), 1, SUMMARY_FIELD(w.szFontName));
  rows.Value(rows.Plain("ES_WM_Style", 1), 1, Opt(L("WM_Style"), w.nStyle));
  // The fax kit prints watermarks in black only: always a density.
#if defined(KIT_S)
  constexpr bool kDensityOnly = true;
#else
  constexpr bool kDensityOnly = false;
#endif
  // The density is the inverse of the colour's lowest byte: black, 0, gives 255, a low byte of 192
  // gives 63, and white gives 0.
  if (kDensityOnly || Model().nWatermarkColor == kWatermarkMono)
    rows.Value(rows.Plain("ES_WM_TextDensity", 1), 1, Decimal(255 - (w.crColor & 0xFF)));
  else
    rows.Value(rows.Plain("ES_WM_Color", 1), 1, Opt(L("WM_Color"), w.crColor));
  rows.Value(rows.Plain("ES_WM_Size", 1), 1, Decimal(w.wSize));
  rows.Value(rows.Plain("ES_WM_Box", 1), 1, Opt(L("WM_Box"), w.wFrame));
  // A heading without a value; the X and Y rows below it sit one level deeper.
  rows.Plain("ES_WM_Position", 1);
  rows.Value(rows.Plain("ES_WM_Pos_X", 2), 1, Decimal(w.ptWmkPos.x));
  rows.Value(rows.Plain("ES_WM_Pos_Y", 2), 1, Decimal(w.ptWmkPos.y));
  rows.Value(rows.Plain("ES_WM_Angle", 1), 1, Decimal(w.nAngle));
  rows.OnOff("ES_WM_Transparent", 1, w.bBkGrnd);
  rows.OnOff("ES_WM_FirstPage", 1, w.bFstPg);
  rows.OnOff("ES_WM_Repeat", 1, w.bMultiStamp);
}

void DriverStampRows(Rows& rows, const OEMDEV* s) {
  rows.OnOff("ES_CopyProtect", 0, s->bCopyProtect);
  // Here the details vanish with the switch, whereas CopyProtectRows and CopySecurityRows list
  // theirs in either state.
  if (!s->bCopyProtect) return;
  rows.Value(rows.Plain("ES_CPDE_Effect", 1), 1, Opt(L("CPDE_Effect"), s->nPattern));
  rows.Value(rows.Plain("ES_CPDE_Placement", 1), 1, Opt(L("CPDE_Placement"), s->nCPE_CP_Placement));
  rows.Value(rows.Plain("ES_CPDE_Pattern", 1), 1, Stamp(s, g_CPDEPatternList, PatternSlot));
  rows.Value(rows.Plain("ES_CPDE_Color", 1), 1, Opt(L("CPDE_Color"), s->nCPE_CP_Color));
  // At nFixedStamp 100 the text comes from the settings themselves and the list is not searched.
  rows.Value(rows.Plain("ES_CPDE_String", 1), 1,
             s->nFixedStamp == 100 ? SUMMARY_FIELD(s->szCPText) : Stamp(s, g_CPDEStringList, FixedOrRecorded));
  rows.Value(rows.Plain("ES_CPDE_Font", 1), 1, SUMMARY_FIELD(s->szCPFontName));
  rows.Value(rows.Plain("ES_CPDE_TextSize", 1), 1, Opt(L("CPDE_TextSize"), s->nPatternSize));
}

// The three lambdas are blocks of rows that the switch at the end combines by the model's overlay
// dialog type. They capture by reference and are used only inside this call.
void OverlayRows(Rows& rows, const OEMDEV* s, const DecodedPreset* preset) {
  const ModelTable& mt = Model();
  auto overlayRow = [&] {
    const int row = rows.OnOff("ES_Overlay", 0, s->bOverlay);
    rows.Value(row, 1, OverlayValue(s, preset));
  };
  auto pageRows = [&] {
    std::u16string pages = Opt(L("Ovl_Pages"), s->nOverlay);
    // On these models the option with the key Ovl_FirstPage is shown under the name of
    // Ovl_FirstPageOnly. If the list lacks that key, the ordinary name stays. Only the text
    // changes, not the setting.
    if (mt.nSoftOverlayDlgType == 2 && summary::OptKey(L("Ovl_Pages"), s->nOverlay) == u"Ovl_FirstPage")
      if (const FeatureOptionHead* only = FindOptionByKey(L("Ovl_Pages"), "Ovl_FirstPageOnly"))
        pages = Opt(L("Ovl_Pages"), only->nValue);
    rows.Value(rows.Plain("ES_Ovl_Pages", 1), 1, pages);
    rows.Value(rows.Plain("ES_Ovl_Placement", 1), 1, Opt(L("Ovl_Placement"), s->nFormLaying));
    if (mt.nSoftOverlayDlgType == 2) rows.OnOff("ES_Ovl_OtherPages", 1, s->bEnable2p);
  };
  // Front and back get the same set of rows. The colour row depends on the model, while density
  // and placement are listed in any case, even when that side is switched off.
  auto deviceRows = [&] {
    const auto& d = s->DevOvlInfo;
    rows.OnOff("ES_DevOvlSurfacePrint", 1, d.bDevOvlSurfacePrint);
    if (mt.bPrinter2OverlayColor == kColourRows)
      rows.Value(rows.Plain("ES_DevOvlSurfaceSelColor", 2), 1, Opt(L("DevOvlSurfaceSelColor"), d.DevOvlSurface.nDevOvlColor));
    rows.Value(rows.Plain("ES_DevOvlSurfaceSelDensity", 2), 1, Decimal(d.DevOvlSurface.nDevOvlDensity));
    rows.Value(rows.Plain("ES_DevOvlSurfaceSelPlacement", 2), 1,
               Opt(L("DevOvlSurfaceSelPlacement"), d.DevOvlSurface.nDevOvlPlacement));
    rows.OnOff("ES_DevOvlbackPrint", 1, d.bDevOvlBackPrint);
    if (mt.bPrinter2OverlayColor == kColourRows)
      rows.Value(rows.Plain("ES_DevOvlbackSelColor", 2), 1, Opt(L("DevOvlBackSelColor"), d.DevOvlBack.nDevOvlColor));
    rows.Value(rows.Plain("ES_DevOvlbackSelDensity", 2), 1, Decimal(d.DevOvlBack.nDevOvlDensity));
    rows.Value(rows.Plain("ES_DevOvlbackSelPlacement", 2), 1,
               Opt(L("DevOvlBackSelPlacement"), d.DevOvlBack.nDevOvlPlacement));
    rows.Value(rows.Plain("ES_DevOvlPages", 1), 1, Opt(L("DevOvlPages"), d.nDevOvlPages));
  };
  // A dialog type outside these three adds no rows.
  switch (mt.nOverlayDlgType) {
    case kOverlayPrinter: overlayRow(); break;
    case kOverlaySoft:
      rows.OnOff("ES_Ovl_Create", 0, s->bCreateForm);
      overlayRow();
      pageRows();
      break;
    case kOverlayBoth:
      // This type has no overlay row, so the chosen form is not named here. The switch value 3
      // brings the device overlay rows, any other value the page rows of the soft overlay.
      rows.Value(rows.Plain("ES_Overlay_Switch", 0), 1, Opt(L("Overlay_Switch"), s->nOverlay_Switch_op));
      if (s->nOverlay_Switch_op == 3)
        deviceRows();
      else
        pageRows();
      break;
    default: break;
  }
}

// The details are listed whether or not numbering is on. Type and colour rows depend on the model,
// each by its own switch.
void NumberingRows(Rows& rows, const OEMDEV* s) {
  const ModelTable& mt = Model();
  rows.OnOff("ES_Numbering", 0, s->bNumbering);
  if (mt.bNumberDlgType) rows.Value(rows.Plain("ES_NME_Type", 2), 1, Opt(L("HF_Type"), s->nNumberingType));
  rows.Value(rows.Plain("ES_NME_PagetoPrint", 2), 1, Opt(L("NME_PagetoPrint"), s->nNumberingMode));
  rows.Value(rows.Plain("ES_NME_StartNumber", 2), 1, Decimal(s->nNumberingStartNum));
#if defined(KIT_S)
  // The fax kit numbers pages in black: a density in place of the colour.
  if (mt.bNumberDlgColor)
    rows.Value(rows.Plain("ES_NME_Density", 2), 1, Opt(L("NME_Density"), s->nNumberingDensity));
#else
  if (mt.bNumberDlgColor) rows.Value(rows.Plain("ES_NME_Color", 2), 1, Opt(L("NME_Color"), s->nNumberingColor));
#endif
}

void CopyProtectRows(Rows& rows, const OEMDEV* s) {
  const ModelTable& mt = Model();
  const bool type1 = mt.nCopyProtectDlgType == 1, colour = mt.nCopyProtectColor == kColourRows;
  rows.OnOff("ES_CopyProtect", 0, s->bCopyProtect);
  rows.Plain("ES_CPE_PrintItem", 1);
  // OnOff hands back its row number, so the stamp text lands in the second column of the same row
  // as the check.
  rows.Value(rows.OnOff("ES_CPE_String", 3, s->bStamp), 1, Stamp(s, g_CPEStringList, FixedOrRecorded));
  rows.Value(rows.OnOff("ES_CPE_DateTime", 3, s->bTimeDate), 1, DateTimeText(s->CP_DateTime));
  rows.OnOff("ES_CPE_SerialNumber", 3, s->bSerialNo);
  if (type1) {
    // One row carries three cells: the switch, a caption in column 1 and the start number in
    // column 2, padded to eight digits unless bDigit is set.
    const int row = rows.OnOff("ES_CPE_DistributionNumber", 3, s->bDistributionNumber);
    rows.Value(row, 1, Text("ES_CPE_StartNumber"));
    rows.Value(row, 2, Number8(s->dwStartNumber, s->bDigit != 0));
    rows.OnOff("ES_CPE_JobNumber", 3, s->bJobNumber);
  }
  rows.Value(rows.Plain("ES_CPE_TextSize", 3), 1, Opt(L("CPE_TextSize"), s->nPatternSize));
  rows.Value(rows.Plain("ES_CPE_TextAngle", 3), 1, Opt(L("CPE_TextAngle"), s->nAngle));
  rows.Plain("ES_CPE_CompositeMethod", 1);
  // Only type 1 names the method in a row of its own; for other types the choice shows just
  // through the rows that follow.
  if (type1) rows.Plain(s->bCompositeMethod ? "ES_CPE_CopyProtect" : "ES_CPE_Stamp", 3);
  // The method picks which fields are read: the nCPE_CP_ fields with effect, pattern and contrast,
  // or the nCPE_SS_ fields, which have placement, colour and density only.
  if (s->bCompositeMethod) {
    rows.Value(rows.Plain("ES_CPE_CP_Effect", 3), 1, Opt(L("CPE_CP_Effect"), s->nPattern));
    rows.Value(rows.Plain("ES_CPE_CP_Placement", 3), 1, Opt(L("CPE_CP_Placement"), s->nCPE_CP_Placement));
    rows.Value(rows.Plain("ES_CPE_CP_Pattern", 3), 1, Stamp(s, g_CPEPatternList, PatternSlot));
    if (colour) rows.Value(rows.Plain("ES_CPE_CP_Color", 3), 1, Opt(L("CPE_CP_Color"), s->nCPE_CP_Color));
    rows.Value(rows.Plain("ES_CPE_CP_Density", 3), 1, Decimal(s->nCPE_CP_Density));
    rows.Value(rows.Plain("ES_CPE_CP_Contrast", 3), 1, Decimal(s->nCPE_CP_Contrast));
  } else {
    rows.Value(rows.Plain("ES_CPE_SS_Placement", 3), 1, Opt(L("CPE_SS_Placement"), s->nCPE_SS_Placement));
    if (colour) rows.Value(rows.Plain("ES_CPE_SS_Color", 3), 1, Opt(L("CPE_SS_Color"), s->nCPE_SS_Color));
    rows.Value(rows.Plain("ES_CPE_SS_Density", 3), 1, Decimal(s->nCPE_SS_Density));
  }
}

void CopySecurityRows(Rows& rows, const OEMDEV* s) {
  constexpr INT32 kRepeatableStamp = 4;
  // With this option the contrast, pattern and effect rows are left out, while density and
  // placement stay.
  const bool repeatable = s->nCSE_CopyProtectOp == kRepeatableStamp;
  rows.Value(rows.OnOff("ES_CopySecurity", 0, s->bCopyProtect), 1, Opt(L("CopyProtect_op"), s->nCSE_CopyProtectOp));
  rows.Plain("ES_CSE_Type", 1);
  // FixedAny is used because this list is matched by nFixedStamp alone; nStampType plays no part.
  rows.Value(rows.OnOff("ES_CSE_String", 3, s->bStamp), 1, Stamp(s, g_CSEStringList, FixedAny));
  rows.Value(rows.OnOff("ES_CSE_DateTime", 3, s->bTimeDate), 1, DateTimeText(s->CP_DateTime));
  rows.OnOff("ES_CSE_SerialNumber", 3, s->bSerialNo);
  const int distribution = rows.OnOff("ES_CSE_DistributionNumber", 3, s->bDistributionNumber);
  rows.Value(distribution, 1, Text("ES_CSE_StartNumber"));
  rows.Value(distribution, 2, Number8(s->dwStartNumber, s->bDigit != 0));
  rows.OnOff("ES_CSE_JobNumber", 3, s->bJobNumber);
  rows.Plain("ES_CSE_Detail", 1);
  rows.Value(rows.Plain("ES_CSE_TextSize", 3), 1, Opt(L("CSE_TextSize"), s->nPatternSize));
  rows.Value(rows.Plain("ES_CSE_TextAngle", 3), 1, Opt(L("CSE_TextAngle"), s->nAngle));
  if (Model().nCopyProtectColor == kColourRows)
    rows.Value(rows.Plain("ES_CSE_CP_Color", 3), 1, Opt(L("CSE_CP_Color"), s->nCPE_CP_Color));
  rows.Value(rows.Plain("ES_CSE_CP_Density", 3), 1, Decimal(s->nCPE_CP_Density));
  if (!repeatable) rows.Value(rows.Plain("ES_CSE_CP_Contrast", 3), 1, Decimal(s->nCPE_CP_Contrast));
  rows.Value(rows.Plain("ES_CSE_CP_Placement", 3), 1, Opt(L("CSE_CP_Placement"), s->nCPE_CP_Placement));
  if (!repeatable) {
    rows.Value(rows.Plain("ES_CSE_CP_Pattern", 3), 1, Stamp(s, g_CSEPatternList, PatternSlot));
    rows.Value(rows.Plain("ES_CSE_CP_Effect", 3), 1, Opt(L("CSE_CP_Effect"), s->nPattern));
  }
}

// Dialog type 1 has the full set with format, colour and position. Other types keep the switches,
// the pages to print and the start values, and type 2 adds the skipped pages.
void DateTimePageRows(Rows& rows, const OEMDEV* s) {
  const ModelTable& mt = Model();
  const auto& d = s->DateTimePageNo;
  const INT32 type = mt.nDateTimePageDlgType;
  const bool colour = mt.bDateTimePageColor == kColourRows;
  rows.OnOff("ES_DPE_DateTime", 0, d.bDateTime);
  if (type == 1) rows.Value(rows.Plain("ES_DPE_DateTimeFormat", 1), 1, DateTimeText(s->DPE_DateTime));
  rows.Value(rows.Plain("ES_DPE_DateTimePagetoPrint", 1), 1, Opt(L("DPE_DateTimePagetoPrint"), d.nDT_PagetoPrint));
  if (type == 1 && colour) rows.Value(rows.Plain("ES_DPE_DateTimeColor", 1), 1, Opt(L("DPE_DateTimeColor"), d.nDT_Color));
  if (type == 1) rows.Value(rows.Plain("ES_DPE_DateTimePosition", 1), 1, Opt(L("DPE_DateTimePosition"), d.nDT_Position));
  rows.OnOff("ES_DPE_PageNumber", 0, d.bPageNo);
  // nPN_PrintCover is read in two ways: type 2 looks it up as the pages to skip, type 1 further
  // down as the cover option beside its own check.
  if (type == 2) rows.Value(rows.Plain("ES_DPE_PageNumSkipPages", 1), 1, Opt(L("DPE_PageNumSkipPages"), d.nPN_PrintCover));
  rows.Value(rows.Plain("ES_DPE_PageNumStartPage", 1), 1, Decimal(d.nPN_StartPage));
  // The start number is a plain number, except on type 1 models with page number type 2, which
  // show a formatted sample instead. Type 1 with any other page number type gets neither row.
  if (type != 1 || mt.nPageNumberType == 1)
    rows.Value(rows.Plain("ES_DPE_PageNumStartNum", 1), 1, Decimal(d.nPN_StartNum));
  if (type == 1 && mt.nPageNumberType == 2) {
    // Zeroed first, so the row shows an empty value if the formatter writes nothing.
    WCHAR sample[kShowSettingTextUnits] = {};
    FormatPageNumberText(s, sample, nullptr);
    rows.Value(rows.Plain("ES_DPE_PageNumStartNum2", 1), 1, SUMMARY_FIELD(sample));
  }
  if (type == 1)
    rows.Value(rows.OnOff("ES_DPE_PageNumPrintCover", 1, d.bPN_PrintCoverCK), 1,
               Opt(L("DPE_PageNumPrintCover"), d.nPN_PrintCover));
  if (type == 1 && colour) rows.Value(rows.Plain("ES_DPE_PageNumColor", 1), 1, Opt(L("DPE_PageNumColor"), d.nPN_PrintNumColor));
  if (type == 1) rows.Value(rows.Plain("ES_DPE_PageNumPosition", 1), 1, Opt(L("DPE_PageNumPosition"), d.nPN_PrintNumPos));
}

void HeaderFooterRows(Rows& rows, const OEMDEV* s) {
  const ModelTable& mt = Model();
  rows.OnOff("ES_HeaderFooter", 0, s->bHeadFooter);
  rows.Value(rows.Plain("ES_HFE_SelectDevSetting", 1), 1, Opt(L("HFE_SelectDevSetting"), s->nHFE_DevSetting));
  rows.Plain("ES_HFE_DistributionNumber", 1);
  rows.OnOff("ES_HFE_PrintHeader", 2, s->bHFE_PrintHeader);
  rows.OnOff("ES_HFE_PrintFooter", 2, s->bHFE_PrintFooter);
  // bHFE_Digit drives both cells, so they must agree: a start number of 7 shows as "7" with the
  // caption for free digits, or as "00000007" with the one for eight fixed digits.
  const int start = rows.Plain("ES_HFE_StartNumber", 2);
  rows.Value(start, 1, Number8(s->dwHFE_StartNumber, s->bHFE_Digit != 0));
  rows.Value(start, 2, Text(s->bHFE_Digit ? "ES_StartNumberRequireDigit" : "ES_StartNumber8DigitFix"));
  rows.Value(rows.Plain("ES_HFE_PagetoPrint", 1), 1, Opt(L("HFE_PagetoPrint"), s->nHFE_PagetoPrint));
  if (mt.bHeaderFooterColor == kColourRows)
    rows.Value(rows.Plain("ES_HFE_TextColor", 1), 1, Opt(L("HFE_TextColor"), s->nHFE_TextColor));
  if (mt.bHeaderPosition) rows.Value(rows.Plain("ES_HFE_HeaderPosition", 1), 1, Opt(L("HFE_HeaderPosition"), s->nHFE_HeaderPos));
  if (mt.bFooterPosition) rows.Value(rows.Plain("ES_HFE_FooterPosition", 1), 1, Opt(L("HFE_FooterPosition"), s->nHFE_FooterPos));
}

}  // namespace

// Writes straight into the list view from *index on and leaves *index one past the last row it
// added. With a missing preset, index or order table nothing is touched.
void AddWatermarkListRows(HWND list, const DecodedPreset* preset, int indent, int* index) {
  if (!preset || !index || !preset->pWmOrder) return;
  for (INT32 i = 0; i < preset->nWmOrder && i < kMaxWatermarkOrder; ++i) {
    const WMOrderRecord& e = preset->pWmOrder[i];
    Rows::InsertNamed(list, SUMMARY_FIELD(e.szTitle), indent, *index);
    // The order record holds only a title and a kind. The watermark's string must be looked up by
    // name in the table of that kind, since a public and a private one may share a name.
    const WMInfo* wm = e.bPublic ? preset->pPublicWm : preset->pPrivateWm;
    const INT32 count = e.bPublic ? preset->nPublicWm : preset->nPrivateWm;
    // A null table skips the search. The first entry with the same name wins; without one the row
    // keeps its title and column 1 is not set.
    for (INT32 k = 0; wm && k < count; ++k)
      if (IsSameListEntryName(&e, &wm[k])) {
        Rows::SetCell(list, *index, 1, SUMMARY_FIELD(wm[k].szWmkStr));
        break;
      }
    if (e.bPublic) Rows::SetCell(list, *index, 2, Text("ES_WM_Sharing"));
    ++*index;
  }
}

// Follows the same index contract as AddWatermarkListRows. For models without device forms each
// entry may open its form file to read the overlay name, so the cost grows with the number of
// forms.
void AddOverlayListRows(HWND list, const DecodedPreset* preset, int indent, int* index) {
  if (!preset || !index || !preset->pForms) return;
  for (INT32 i = 0; i < preset->nForms && i < kMaxOverlayForms; ++i) {
    const BYTE* entry = preset->pForms + size_t(i) * kOverlayFormBytes;
    std::u16string name, value1, value2;
    if (Model().nOverlayDlgType == kOverlayPrinter) {
      const DeviceForm f = DeviceFormOf(entry);
      name = f.name, value1 = f.description, value2 = f.location;
    } else {
      const std::u16string path = FormPath(entry);
      name = FileNameOf(path);
      // The name is cut to 64 characters here, against 260 in the row of the selected form.
      value1 = FormOverlayName(path, 64);
    }
    // The row has to exist before its cells can be set, so the insertion comes first; *index moves
    // on only after the cells.
    Rows::InsertNamed(list, name, indent, *index);
    if (!value1.empty()) Rows::SetCell(list, *index, 1, value1);
    if (!value2.empty()) Rows::SetCell(list, *index, 2, value2);
    ++*index;
  }
}

// Builds the whole tab in display order: settings first, then the lists of watermarks and forms.
// The preset and its settings must be present, as both are read without a check. The first
// argument is not used.
void ListWatermarkOverlaySettings(const void*, HWND list, const DecodedPreset* preset) {
  const OEMDEV* s = preset->pSettings;
  const ModelTable& mt = Model();
  Rows rows(list);
  WatermarkRows(rows, s, preset);
  // nCopyProtect is compared with three different values here and below, so at most one of the
  // three stamp blocks appears.
  if (mt.nCopyProtect == kCopyProtectDriver) DriverStampRows(rows, s);
#if defined(KIT_S)
  // The fax kit's page has watermarks, the driver stamp and numbering only,
  // and no overlay forms.
  if (mt.bHFNumberIsNumber) NumberingRows(rows, s);
  rows.Separator();
  rows.Plain("ES_WMList", 0);
  int faxIndex = rows.Next();
  AddWatermarkListRows(list, preset, 1, &faxIndex);
  // The helper inserted rows behind the back of the Rows object, which must catch up before
  // anything else is added.
  rows.Advance(faxIndex - rows.Next());
  return rows.Finish(true);
#endif
  if (mt.bOverlay) OverlayRows(rows, s, preset);
  if (mt.bHFNumberIsNumber) NumberingRows(rows, s);
  if (mt.nCopyProtect == kCopyProtectDevice) CopyProtectRows(rows, s);
  if (mt.nCopyProtect == kCopyProtectSecurity) CopySecurityRows(rows, s);
  if (mt.bDateTimePage) DateTimePageRows(rows, s);
  if (mt.bHFNumberIsHeaderFooter) HeaderFooterRows(rows, s);
  rows.Separator();
  rows.Plain("ES_WMList", 0);
  // Taken after the heading has been added, so that the first watermark goes directly below it.
  int index = rows.Next();
  AddWatermarkListRows(list, preset, 1, &index);
  // Moves the row count past the rows the helper wrote: from 20 to 23 with three watermarks.
  // Without it the separator would be placed at the old position.
  rows.Advance(index - rows.Next());
  rows.Separator();
  rows.Plain("ES_OvlList", 0);
  index = rows.Next();
  AddOverlayListRows(list, preset, 1, &index);
  // Catches up again for the forms, so that Finish sees the true number of rows.
  rows.Advance(index - rows.Next());
  rows.Finish(true);
}
