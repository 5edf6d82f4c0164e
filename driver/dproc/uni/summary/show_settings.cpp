/*
 * Holds the shared parts of a settings summary: a table of row names loaded from a model data
 * file, helpers that put columns, rows and separators into a report-view list, and the decoding of
 * a preset into a settings record. The names sit in one global-heap array behind file-level state,
 * so loading has to come before rows are added, or the rows go in with empty names. Separator
 * dashes go in last, because they depend on which columns already hold text. A row's kind is kept
 * in its item data, and the list itself is the only record of the rows.
 */
#include "summary/show_settings.h"

#include <algorithm>
#include <cstring>

#include "files/preset_sheet.h"
#include "model/library_state.h"
#include "model_data_file.h"
#include "plat/commctrl.h"
#include "plat/kernel.h"
#include "settings/dialog_helpers.h"

namespace {

// The loaded texts: one zero-filled array of the global heap, locked while
// loaded.
HGLOBAL g_hTexts = nullptr;
// Points into the locked block of g_hTexts, so it is valid only until FreeShowSettingTexts runs.
ShowSettingText* g_pTexts = nullptr;
INT32 g_nTexts = 0;

// The loop stops where the shorter string ends and the last comparison then rejects a mere prefix:
// "Prop_A" does not equal "Prop_AB". The unsigned char cast keeps bytes above 127 within what
// tolower accepts.
bool KeyEquals(LPCSTR a, LPCSTR b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

// Stops after field units even without a terminator, since a text may fill its field whole. The
// cap leaves room for the final zero: 260 units in give 259 out.
void CopyText(LPWSTR out, const WCHAR* text, size_t field) {
  size_t n = 0;
  while (n < field && n < kShowSettingTextUnits - 1 && text[n]) ++n;
  std::memcpy(out, text, n * sizeof(WCHAR));
  out[n] = 0;
}


constexpr int kColumnWidths[2] = {150, 100};
// Long enough to fill a column; the list clips what does not fit.
constexpr int kSeparatorDashes = 60;

}  // namespace

// Clears the handle, pointer and count together, so a lookup after it finds no entries and a
// second call has nothing to free.
INT32 FreeShowSettingTexts() {
  if (g_hTexts) {
    GlobalUnlock(g_hTexts);
    GlobalFree(g_hTexts);
  }
  g_hTexts = nullptr;
  g_pTexts = nullptr;
  g_nTexts = 0;
  return 0;
}

INT32 ShowSettingTextCount() { return g_nTexts; }

void LoadShowSettingTextsFrom(LPCWSTR path) {
  // Runs before the path is looked at, so a failed load leaves no names instead of the former
  // ones.
  FreeShowSettingTexts();
  ModelDataFile* f = path ? OpenModelDataFile(path) : nullptr;
  if (!f) return;
  const DWORD table = FindModelDataTable(f, "Easy_ShowSetting");
  ModelTableHeader header{};
  ModelTableInfo info{};
  // A count that the file cannot hold marks a damaged table.
  if (table && ReadModelTableHeader(f, table, &header) && ReadModelTableInfo(f, table + kModelTableInfoOffset, &info) &&
      info.count > 0 && info.count <= f->cbImage / sizeof(ModelTableEntry)) {
    // The zero fill is relied on: strncpy below writes at most 259 of the 260 key bytes, and an
    // entry without a text offset must read as an empty string.
    g_hTexts = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, SIZE_T(info.count) * sizeof(ShowSettingText));
    g_pTexts = g_hTexts ? static_cast<ShowSettingText*>(GlobalLock(g_hTexts)) : nullptr;
    if (!g_pTexts) {
      FreeShowSettingTexts();
    } else {
      // This is the declared count; slots the chain does not reach stay zeroed.
      g_nTexts = static_cast<INT32>(info.count);
      WalkModelTableChain(f, "Easy_ShowSetting", [&](DWORD i, DWORD, const ModelTableEntry& e, LPCSTR key) {
        // The array was sized by info.count, so an entry past it has no slot.
        if (i >= info.count) return false;
        ShowSettingText& t = g_pTexts[i];
        // Both fields are cut to their size, keeping the terminator.
        std::strncpy(t.szKey, key, kShowSettingKeyBytes - 1);
        if (e.dwValue16) ReadModelDataWideString(f, e.dwValue16, t.szText, kShowSettingTextUnits);
        return true;
      });
    }
  }
  CloseModelDataFile(f);
}

void LoadShowSettingTexts() {
  const std::u16string path = LibraryFilePath(u"_D.WRB");
  if (path.empty()) return (void)FreeShowSettingTexts();
  LoadShowSettingTextsFrom(path.c_str());
}

void GetShowSettingText(LPCSTR key, LPWSTR out) {
  if (!out) return;
  out[0] = 0;
  if (!key) return;
  for (INT32 i = 0; i < g_nTexts; ++i)
    if (KeyEquals(g_pTexts[i].szKey, key)) return CopyText(out, g_pTexts[i].szText, kShowSettingTextUnits);
}

void GetDlgDispTextPlain(const DlgDispString* table, LPCSTR key, LPWSTR out) {
  if (!out) return;
  out[0] = 0;
  if (!table || !key) return;
  // Display-string tables end with an entry whose key is empty.
  for (const DlgDispString* e = table; e->szKey[0]; ++e) {
    // The key may fill its field without a terminator; the extra zero byte ends the copy.
    CHAR k[sizeof e->szKey + 1] = {};
    std::memcpy(k, e->szKey, sizeof e->szKey);
    if (!KeyEquals(k, key)) continue;
    WCHAR text[kShowSettingTextUnits];
    CopyText(text, e->szText, sizeof e->szText / sizeof(WCHAR));
    size_t n = 0;
    // Output never gets ahead of input, so the 259 units of text and a terminator fit in out.
    for (const WCHAR* p = text; *p; ++p) {
      // "&x" shows x alone ("&&" one ampersand); a final "&" stays.
      if (*p == u'&' && p[1]) ++p;
      out[n++] = *p;
    }
    out[n] = 0;
    return;
  }
}


// Without a table or a matching entry the column is still inserted, with an empty heading.
// Ampersands in a heading are kept, unlike in GetDlgDispTextPlain.
void InitShowSettingColumns(HWND list) {
  static const char* const kHeadings[3] = {"EditEasy_Control", "EditEasy_Value1", "EditEasy_Value2"};
  const DlgDispString* table = FindDispStringTable("Dlg_EditEasySet");
  RECT client{};
  GetClientRect(list, &client);
  for (int i = 0; i < 3; ++i) {
    WCHAR text[kShowSettingTextUnits] = {};
    if (table)
      for (const DlgDispString* e = table; e->szKey[0]; ++e) {
        CHAR k[sizeof e->szKey + 1] = {};
        std::memcpy(k, e->szKey, sizeof e->szKey);
        if (KeyEquals(k, kHeadings[i])) {
          CopyText(text, e->szText, sizeof e->szText / sizeof(WCHAR));
          break;
        }
      }
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    // 250 is the sum of kColumnWidths, so the two change together. A client width of 344 leaves
    // 94; a width of 200 is clamped to 0.
    column.cx = i < 2 ? kColumnWidths[i] : std::max(0, static_cast<int>(client.right - client.left) - 250);
    column.pszText = text;
    column.iSubItem = i;
    SendMessageW(list, LVM_INSERTCOLUMNW, WPARAM(i), reinterpret_cast<LPARAM>(&column));
  }
  if (HIMAGELIST images = CreateCheckImageList()) SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
  // A mask of 0 applies the value to all extended styles, clearing any set before.
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
}

int CountListColumns(HWND list) {
  int n = 0;
  // A report view holds at most a few hundred columns; the bound keeps a
  // list that never refuses from looping.
  for (; n < 1024; ++n) {
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    if (!SendMessageW(list, LVM_GETCOLUMNW, WPARAM(n), reinterpret_cast<LPARAM>(&column))) break;
  }
  return n;
}

void AutoSizeListColumns(HWND list) {
  const int columns = CountListColumns(list);
  for (int i = 0; i < columns; ++i) SendMessageW(list, LVM_SETCOLUMNWIDTH, WPARAM(i), MAKELPARAM(LVSCW_AUTOSIZE_USEHEADER, 0));
}

// The unnamed first argument has no effect. Any nonzero onOffValue ticks the box, -5 included.
int AddShowSettingRow(int, HWND list, LPCSTR key, int indent, BOOL onOffRow, INT32 onOffValue, int index) {
  WCHAR text[kShowSettingTextUnits] = {};
  if (key && key[0]) GetShowSettingText(key, text);
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_INDENT | LVIF_PARAM;
  item.iItem = index;
  item.pszText = text;
  item.iImage = !onOffRow ? kRowImageNone : onOffValue ? kRowImageOn : kRowImageOff;
  item.iIndent = indent;
  item.lParam = kRowSetting;
  return static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

int AddShowSettingSeparator(HWND list, int index) {
  WCHAR empty[1] = {0};
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_INDENT | LVIF_PARAM;
  item.iItem = index;
  item.pszText = empty;
  item.lParam = kRowSeparator;
  return static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

// Any item data other than kRowSetting counts as a separator. A column is probed first and dashed
// afterwards, so one without text stays blank throughout.
void FillSeparatorRows(HWND list) {
  const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  const int columns = CountListColumns(list);
  auto data = [&](int row) {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    return item.lParam;
  };
  bool separators = false;
  for (int r = 0; r < rows && !separators; ++r) separators = data(r) != kRowSetting;
  if (!separators) return;
  WCHAR dashes[kSeparatorDashes + 1];
  std::fill(dashes, dashes + kSeparatorDashes, u'-');
  dashes[kSeparatorDashes] = 0;
  for (int c = 0; c < columns; ++c) {
    bool text = false;
    for (int r = 0; r < rows && !text; ++r) {
      // One character and a terminator are enough to tell a filled cell from an empty one.
      WCHAR cell[2] = {};
      LVITEMW item{};
      item.iSubItem = c;
      item.pszText = cell;
      item.cchTextMax = 2;
      SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(r), reinterpret_cast<LPARAM>(&item));
      text = cell[0] != 0;
    }
    if (!text) continue;
    for (int r = 0; r < rows; ++r) {
      if (data(r) == kRowSetting) continue;
      LVITEMW item{};
      item.iSubItem = c;
      item.pszText = dashes;
      SendMessageW(list, LVM_SETITEMTEXTW, WPARAM(r), reinterpret_cast<LPARAM>(&item));
    }
  }
}

// The result's pSettings is target itself, so target must outlive it.
DecodedPreset* ReadPresetSettings(HANDLE printer, const PresetRecord* entry, OEMDEV* target, const BYTE* fixList) {
  if (!entry || !target) return nullptr;
  // A body cut short before its settings still parses, and would show the
  // sheet's own settings as the preset's: it shows nothing instead.
  if (!IsPresetBodyReadable(entry)) return nullptr;
  // The record's block with every category restored; the body is shared.
  PresetRecord copy = *entry;
  std::fill(std::begin(copy.Header.Category), std::end(copy.Header.Category), BYTE(1));
  copy.pPrev = copy.pNext = nullptr;
  return DecodePresetRecord(printer, &copy, target, fixList);
}

// Identifies the tab by item data, not position: in the fax kit position 0 holds 10.
int SelectedShowSettingTab(HWND tabs) {
  const LRESULT selected = SendMessageW(tabs, TCM_GETCURSEL, 0, 0);
  if (selected < 0) return kTabBasic;
  TCITEMW item{};
  item.mask = TCIF_PARAM;
  if (!SendMessageW(tabs, TCM_GETITEMW, WPARAM(selected), reinterpret_cast<LPARAM>(&item))) return kTabBasic;
  return static_cast<int>(item.lParam);
}
