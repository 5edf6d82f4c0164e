/*
 * Keeps a table of device overlays in the property sheet's UI state, one entry per overlay number,
 * holding a name and display texts for paper, orientation, colour, date and resolution. A refresh
 * resets the table to default names and unknown texts, fetches the device's list, then turns its
 * records into entries. Device keys become texts in two steps: a static table gives a text key,
 * which is then looked up in the dialog's display strings. The reset must come before the fill,
 * which relies on cleared reported marks.
 */
#include "pages/device_overlay_table.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "devtalk/device_talk_pages.h"
#include "model/disp_strings.h"
#include "model/option_texts.h"
#include "plat/kernel.h"
#include "settings/sheet_context.h"

namespace {

// Pairs a key as the device reports it with the key of its text in the Dlg_DevOverlayInfo strings.
struct KeyText {
  const char* device;
  const char* text;
};
constexpr KeyText kPapers[] = {
    {"A3", "DevOvlPVRA_A3"},
    {"B4", "DevOvlPVRA_B4"},
    {"A4", "DevOvlPVRA_A4"},
    {"B5", "DevOvlPVRA_B5"},
    {"A5", "DevOvlPVRA_A5"},
    {"B6", "DevOvlPVRA_B6"},
    {"A6", "DevOvlPVRA_A6"},
    {"Fls1", "DevOvlPVRA_8x13"},
    {"Fls2", "DevOvlPVRA_8qtr13"},
    {"Fls3", "DevOvlPVRA_8half13"},
    {"Fls4", "DevOvlPVRA_220330mm"},
    {"Fls5", "DevOvlPVRA_8half13half"},
    {"Fls6", "DevOvlPVRA_8hq13qtr"},
    {"In11x17", "DevOvlPVRA_11x17inch"},
    {"In8_1_2x14", "DevOvlPVRA_8half14"},
    {"In8_1_2x11", "DevOvlPVRA_8half11"},
    {"In7_1_4x10_1_2", "DevOvlPVRA_7qtr10half"},
    {"In5_1_2x8_1_2", "DevOvlPVRA_5half8half"},
    {"JapanesePostCard", "DevOvlPVRA_JpnPostcard"},
    {"PostCard4x6", "DevOvlPVRA_4x6Postcard"},
    {"8K_3", "DevOvlPVRA_8K"},
    {"16K_3", "DevOvlPVRA_16K"},
    {"PhotoE", "DevOvlPVRA_E_Size"},
    {"PhotoL", "DevOvlPVRA_L_Sise"},
    {"9x13", "DevOvlPVRA_9cm13cm"},
    {"10x15", "DevOvlPVRA_10cm15cm"},
    {"13x18", "DevOvlPVRA_13cm18cm"},
    {"In4x6", "DevOvlPVRA_4x6inch"},
    {"In3x5", "DevOvlPVRA_3x5inch"},
    {"In225x325", "DevOvlPVRA__2qtr13qtr1"},
    {"Custom", "DevOvlPVRA_UserPaper"},
    {"Unknown", "DevOvl_Unknown"},
    {"Unidentified", "DevOvl_Unknown"},
};
static_assert(sizeof(kPapers) / sizeof(kPapers[0]) == 33);
constexpr KeyText kOrientations[] = {
    {"Sef", "DevOvlPVRA_Landscape"}, {"Lef", "DevOvlPVRA_Portrait"}, {"Unidentified", "DevOvl_Unknown"}};
constexpr KeyText kColors[] = {
    {"Black", "DevOvlPVRA_Black"}, {"FullColor", "DevOvlPVRA_FullColor"}, {"Unidentified", "DevOvl_Unknown"}};
constexpr KeyText kResolutions[] = {{"Dpi600x600", "DevOvlPVRA_600dpi"}, {"Unidentified", "DevOvl_Unknown"}};

// Entry buffers passed with these capacities must hold at least that many WCHARs, since the
// helpers clear the full length.
constexpr int kNameUnits = 48, kTextUnits = 48;

// Matching ignores case, so "a4" gives DevOvlPVRA_A4. The array size comes from the type, so the
// tables need no end row.
template <size_t N>
const char* TextKeyOf(const KeyText (&table)[N], const char* device, size_t deviceBytes) {
  // The device's key is read within its field, terminated or not.
  char key[33] = {};
  std::memcpy(key, device, deviceBytes < 32 ? deviceBytes : 32);
  for (const KeyText& row : table)
    if (strncasecmp(row.device, key, 32) == 0) return row.text;
  return "DevOvl_Unknown";
}

// Cuts the text to capacity - 1 units and terminates it; a null text gives an empty string. Units
// after the terminator keep their old content.
void CopyText(LPWSTR out, int capacity, LPCWSTR text) {
  if (capacity <= 0) return;
  int i = 0;
  for (; text && text[i] && i < capacity - 1; ++i) out[i] = text[i];
  out[i] = 0;
}

// The default name of overlay number n (1 to 100): its entry of the model's
// device overlay name list.
void DefaultName(int n, LPWSTR out) {
  std::memset(out, 0, kNameUnits * sizeof(WCHAR));
  int i = 1;
  // The number is the position in the list, counted from 1. If the list ends before n, the name
  // stays empty.
  for (const FeatureOption* o = g_DevOvlNameList; o->szKey[0] && i <= 100; ++o, ++i)
    if (i == n) {
      CopyText(out, kNameUnits, o->szName);
      return;
    }
}

}  // namespace

// The result points into the UI state and is not the caller's to free. Null means this sheet has
// no table, and callers then do nothing.
DeviceOverlayEntry* GetDeviceOverlayTable(const void* page) {
  // The table lies in the PostScript layouts of the UI state only (the fax
  // build keeps the state's last part there).
#if defined(KIT_S)
  (void)page;
  return nullptr;
#else
  const SheetKind kind = GetSheetKind(page);
  if (kind != SheetKind::PsDocument && kind != SheetKind::PsPrinter) return nullptr;
  BYTE* ui = GetSheetUiState(page);
  static_assert(sheet::kUiDeviceOverlayTable + sheet::kDeviceOverlays * sizeof(DeviceOverlayEntry) <=
                sheet::kUiFixSetting);
  return ui ? reinterpret_cast<DeviceOverlayEntry*>(ui + sheet::kUiDeviceOverlayTable) : nullptr;
#endif
}

// The whole buffer is cleared first, so a null or unlisted key leaves an empty text, not the
// previous one.
void GetDevOvlText(LPCSTR key, LPWSTR out, int capacity) {
  if (!out || capacity <= 0) return;
  std::memset(out, 0, static_cast<size_t>(capacity) * sizeof(WCHAR));
  const DlgDispString* t = FindDispStringTable("Dlg_DevOverlayInfo");
  if (!t || !key) return;
  for (; t->szKey[0]; ++t)
    if (strncasecmp(t->szKey, key, sizeof t->szKey) == 0) {
      // The extra zero unit ends a text that fills its field without a terminator.
      WCHAR text[kTextUnits + 1] = {};
      std::memcpy(text, t->szText, sizeof t->szText);
      CopyText(out, capacity, text);
      return;
    }
}

void ResetDeviceOverlayTable(HWND, const void* ctx) {
  DeviceOverlayEntry* table = GetDeviceOverlayTable(ctx);
  if (!table) return;
  for (int k = 0; k < sheet::kDeviceOverlays; ++k) {
    DeviceOverlayEntry& e = table[k];
    std::memset(&e, 0, sizeof e);
    DefaultName(k + 1, e.szName);
    for (WCHAR* text : {e.szPaper, e.szOrientation, e.szColor, e.szDate, e.szResolution})
      GetDevOvlText("DevOvl_Unknown", text, kTextUnits);
  }
}

void FillDeviceOverlayTable(HWND, const void* ctx) {
  DeviceOverlayEntry* table = GetDeviceOverlayTable(ctx);
  const BYTE* ui = GetSheetUiState(ctx);
  if (!table || !ui) return;
  INT16 count = 0;
  std::memcpy(&count, ui + sheet::kUiDeviceOverlayList, 2);
  // The fetched list holds at most 100 records.
  const int n = count < 0 ? 0 : count > sheet::kDeviceOverlays ? sheet::kDeviceOverlays : count;
  // The records start 4 bytes after the 2-byte count.
  const auto* records = reinterpret_cast<const DeviceOverlayRecord*>(ui + sheet::kUiDeviceOverlayList + 4);
  for (int i = 0; i < n; ++i) {
    DeviceOverlayRecord r;
    std::memcpy(&r, records + i, sizeof r);
    // The overlay number, not the list position, picks the entry: number 3 fills table[2]. If a
    // number comes twice, the later record wins.
    if (r.nNumber < 1 || r.nNumber > sheet::kDeviceOverlays || !r.bValid) continue;
    DeviceOverlayEntry& e = table[r.nNumber - 1];
    e.bReported = 1;
    std::memset(e.szName, 0, sizeof e.szName);
    // The asterisk sets a name reported by the device apart from a default one.
    e.szName[0] = u'*';
    char name[33] = {};
    std::memcpy(name, r.szName, 32);
    // At most 32 bytes of UTF-8 become at most 32 units plus the zero, which fits the 46 units
    // offered after the asterisk.
    MultiByteToWideChar(CP_UTF8, 0, name, -1, e.szName + 1, kNameUnits - 2);
    e.szName[kNameUnits - 1] = 0;
    GetDevOvlText(TextKeyOf(kPapers, r.szPaper, sizeof r.szPaper), e.szPaper, kTextUnits);
    GetDevOvlText(TextKeyOf(kOrientations, r.szOrientation, sizeof r.szOrientation), e.szOrientation, kTextUnits);
    GetDevOvlText(TextKeyOf(kColors, r.szColor, sizeof r.szColor), e.szColor, kTextUnits);
    char month[9] = {}, day[9] = {};
    std::memcpy(month, r.szDateMonth, 8);
    std::memcpy(day, r.szDateDay, 8);
    // A date needs all three parts: 2024, "5" and "17" give "2024/5/17".
    if (r.nDateYear && month[0] && day[0]) {
      char date[64];
      std::snprintf(date, sizeof date, "%d/%s/%s", r.nDateYear, month, day);
      std::memset(e.szDate, 0, sizeof e.szDate);
      for (int j = 0; date[j] && j < kTextUnits - 1; ++j) e.szDate[j] = static_cast<unsigned char>(date[j]);
    } else {
      GetDevOvlText("DevOvl_Unknown", e.szDate, kTextUnits);
    }
    GetDevOvlText(TextKeyOf(kResolutions, r.szResolution, sizeof r.szResolution), e.szResolution, kTextUnits);
  }
  // Entries no valid record claimed change from unknown to off, because the device has now
  // answered.
  for (int k = 0; k < sheet::kDeviceOverlays; ++k) {
    DeviceOverlayEntry& e = table[k];
    if (e.bReported) continue;
    DefaultName(k + 1, e.szName);
    for (WCHAR* text : {e.szPaper, e.szOrientation, e.szColor, e.szDate, e.szResolution})
      GetDevOvlText("DevOvl_OFF", text, kTextUnits);
  }
}

// Returns 1 once the table is filled. If the fetch fails it returns 0 and the entries keep their
// default names and unknown texts.
INT32 RefreshDeviceOverlayList(HWND dialog, const void* ctx, INT32 notify) {
  ResetDeviceOverlayTable(dialog, ctx);
  BYTE* ui = GetSheetUiState(ctx);
  if (!ui || !GetDeviceOverlayTable(ctx)) return 0;
  DeviceServiceComBlock* auth = nullptr;
  std::memcpy(&auth, ui + sheet::kUiDeviceAuthInfo, sizeof auth);
  const auto fetch = notify ? FetchDeviceOverlayListNotify : FetchDeviceOverlayList;
  if (!fetch(dialog, GetSheetPrinterHandle(ctx), auth, GetSheetDevOptions(ctx), GetSheetDocSettings(ctx), ui))
    return 0;
  FillDeviceOverlayTable(dialog, ctx);
  return 1;
}
