/*
 * Moves stamp and copy-guard choices between dialog combo boxes and the sheet's OEMDEV settings,
 * and converts the texts and passwords around them. Fill functions attach a pointer to the option
 * row to every entry they add; the Set and Get functions then work on those rows, not on the shown
 * text, so a combo must be filled before it is set or read. Device stamp names are merged in place
 * into the shared global string lists, and a combo shows them only after it is filled again.
 * Passwords pass through code page 1252 in work buffers that are wiped before release.
 */
#include "dialogs/stamp_lists.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "devtalk/device_talk_pages.h"
#include "files/cipher.h"
#include "model/model_table.h"
#include "pages/page_shape.h"
#include "password_cipher.h"
#include "plat/kernel.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"

namespace {

using namespace stamp_lists;

// This flag belongs to MergeDeviceStampNames, which sets it on a match and otherwise restores it
// from the untouched list.
bool IsNamedByDevice(const FeatureOption146& o) { return o.reserved144[1] != 0; }

// Without a loaded model table this is false, so the CPE lists are used.
bool DriverDrawsCopyProtect() { return g_pModelTable && g_pModelTable->nCopyProtect == 256; }

const FeatureOption146* SelectedRow(HWND combo) {
  if (!combo) return nullptr;
  const LRESULT sel = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  if (sel < 0) return nullptr;
  const LRESULT data = SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0);
  // Zero item data and CB_ERR both count as no row, so callers need only a null test.
  return data && data != CB_ERR ? reinterpret_cast<const FeatureOption146*>(data) : nullptr;
}

// Selects the first entry whose row the test accepts, else none.
template <typename Match>
void SelectRow(HWND combo, Match match) {
  if (!combo) return;
  const LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    const LRESULT data = SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0);
    if (data && data != CB_ERR && match(*reinterpret_cast<const FeatureOption146*>(data))) {
      SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
      return;
    }
  }
  // Clearing the selection matters: otherwise the entry of an earlier setting would stay selected
  // and a later Get would store it.
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
}

// Copies the bytes because the record pointer carries no alignment promise. The bits are kept, so
// a number of 0xFFFFFFFF comes back as -1 and matches no slot.
INT32 LoadI32(const BYTE* p) {
  UINT32 v = 0;
  std::memcpy(&v, p, 4);
  return INT32(v);
}

}  // namespace

bool StampRowText(const FeatureOption146& o, std::u16string* text) {
  // The flag counts only on slot rows; a fixed string with the same byte set still shows its plain
  // text.
  const bool named = IsStampSlotRow(o) && IsNamedByDevice(o);
  if (named && !o.szName[0]) return false;
  WCHAR name[48] = {};
  // Stops at 47 so that the zeroed last unit remains as the end mark, even when szName fills its
  // array.
  for (size_t k = 0; k < 47 && o.szName[k]; ++k) name[k] = o.szName[k];
  *text = named ? u"*" + std::u16string(name) : std::u16string(name);
  return true;
}

// The entries point into the list itself, so the list must outlive the combo's contents. Filling
// ends at the first empty key or at capacity, whichever comes first; a null list just empties the
// combo.
void FillStampCombo(HWND combo, const FeatureOption146* list, size_t capacity) {
  if (!combo) return;
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  for (size_t i = 0; list && i < capacity && list[i].szKey[0]; ++i) {
    std::u16string text;
    if (!StampRowText(list[i], &text)) continue;
    const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // Uses the index the combo returned instead of i, because skipped rows make the two differ.
    if (at >= 0) SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&list[i]));
  }
}

void FillStampStringCombo(HWND window) {
  HWND combo = GetDlgItem(window, kStringCombo);
  if (DriverDrawsCopyProtect()) FillStampCombo(combo, g_CPDEStringList, std::size(g_CPDEStringList));
  else FillStampCombo(combo, g_CPEStringList, std::size(g_CPEStringList));
}

void FillStampPatternCombo(HWND window) {
  HWND combo = GetDlgItem(window, kPatternCombo);
  if (DriverDrawsCopyProtect()) FillStampCombo(combo, g_CPDEPatternList, std::size(g_CPDEPatternList));
  else FillStampCombo(combo, g_CPEPatternList, std::size(g_CPEPatternList));
}

void SetStampStringCombo(HWND window, const void* ctx) {
  const OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return;
  const bool recorded = s->nStampType != 0;
  const INT32 value = recorded ? s->nRecordStamp : s->nFixedStamp;
  // The kind of row must match as well as the value, since both kinds use the same small numbers.
  // With nStampType 0 and nFixedStamp 2 the fixed row of value 2 is chosen, not the slot row that
  // also has value 2.
  SelectRow(GetDlgItem(window, kStringCombo), [&](const FeatureOption146& o) {
    return IsStampSlotRow(o) == recorded && o.nValue == value;
  });
}

void SetStampPatternCombo(HWND window, const void* ctx) {
  const OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return;
  // Only slot rows can match, so a fixed row whose value happens to equal nBackPattern is passed
  // over.
  SelectRow(GetDlgItem(window, kPatternCombo),
            [&](const FeatureOption146& o) { return IsStampSlotRow(o) && o.nValue == s->nBackPattern; });
}

BOOL GetStampStringCombo(HWND window, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  const FeatureOption146* o = SelectedRow(GetDlgItem(window, kStringCombo));
  if (!s || !o) return FALSE;
  // The row's kind decides nStampType and which of the two value fields is written. The other
  // field keeps its old value, which has no effect on the selection while the type points
  // elsewhere.
  if (IsStampSlotRow(*o)) {
    s->nRecordStamp = static_cast<decltype(s->nRecordStamp)>(o->nValue);
    s->nStampType = 1;
  } else {
    s->nFixedStamp = static_cast<decltype(s->nFixedStamp)>(o->nValue);
    s->nStampType = 0;
  }
  return TRUE;
}

BOOL GetStampPatternCombo(HWND window, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  const FeatureOption146* o = SelectedRow(GetDlgItem(window, kPatternCombo));
  if (!s || !o) return FALSE;
  // A selected row that is not a slot row leaves nBackPattern alone, yet the call still returns
  // TRUE.
  if (IsStampSlotRow(*o)) s->nBackPattern = static_cast<decltype(s->nBackPattern)>(o->nValue);
  return TRUE;
}

int Utf8FieldToWide(const BYTE* field, size_t fieldBytes, WCHAR* out, int maxUnits) {
  if (!out || maxUnits < 0) return 0;
  // Clears the end mark too, so each later return leaves a terminated string. The caller must
  // provide maxUnits + 1 units.
  std::memset(out, 0, (size_t(maxUnits) + 1) * sizeof(WCHAR));
  if (!field) return 0;
  const auto* text = reinterpret_cast<const char*>(field);
  const int bytes = int(strnlen(text, fieldBytes));
  if (!bytes) return 0;
  // One unit per byte is enough: UTF-8 needs at least as many bytes as UTF-16 needs units.
  std::u16string wide(size_t(bytes), u'\0');
  int units = MultiByteToWideChar(CP_UTF8, 0, text, bytes, wide.data(), bytes);
  units = std::clamp(units, 0, maxUnits);
  // A cut exactly at the limit may leave the first half of a pair. With maxUnits 31 and a high
  // surrogate at index 30, the result is 30 units.
  if (units > 0 && units == maxUnits && wide[size_t(units) - 1] >= 0xD800 && wide[size_t(units) - 1] <= 0xDBFF) --units;
  std::memcpy(out, wide.data(), size_t(units) * sizeof(WCHAR));
  return units;
}

BOOL DrawColourSwatchItem(const DRAWITEMSTRUCT* item, INT32 colour, const WCHAR* text) {
  if (!item) return FALSE;
  // An item ID of -1 means the combo has no item to draw, so only the focus frame is handled.
  if (item->itemID == static_cast<UINT>(-1)) {
    DrawItemFocusRect(item);
    return TRUE;
  }
  if (item->itemAction == ODA_DRAWENTIRE || item->itemAction == ODA_SELECT) {
    FillItemBackground(item);
    // Swatch and mask of black, red, green, blue, yellow, magenta, cyan.
    static constexpr int kSwatches[8][2] = {{1068, 11150}, {1068, 11150}, {1072, 11151}, {1070, 11152},
                                            {1067, 11153}, {1073, 11154}, {1071, 11155}, {1069, 11156}};
    // Index 0 repeats the black pair, so values outside 1 to 7 fall back to black without a
    // separate branch.
    const int* swatch = kSwatches[colour >= 1 && colour <= 7 ? colour : 0];
    const bool disabled = (item->itemState & ODS_DISABLED) != 0;
    WCHAR name[48] = {};
    for (int i = 0; text && i < 47 && text[i]; ++i) name[i] = text[i];
    DrawBitmapTextItem(item, 0xFFFF, disabled ? 1063 : swatch[0], disabled ? 11157 : swatch[1], 0, name, 16, 16);
  }
  // Drawn last because the background fill above would cover the frame. A select action on a
  // focused control therefore has to draw it again.
  if (item->itemAction == ODA_FOCUS || ((item->itemState & ODS_FOCUS) && GetFocus() == item->hwndItem))
    DrawItemFocusRect(item);
  return TRUE;
}

BOOL MeasureStampItem(LPARAM measure, UINT height) {
  auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(measure);
  if (!m || m->CtlType != ODT_COMBOBOX) return FALSE;
  m->itemHeight = height;
  return TRUE;
}

// Restoring all rows first makes the merge repeatable: names from an earlier answer vanish when
// the new one lacks them. A null device list does only this restore. If two entries carry the same
// number, the later one wins.
void MergeDeviceStampNames(const BYTE* deviceList, FeatureOption146* list, const FeatureOption146* untouched) {
  if (!list || !untouched) return;
  for (size_t i = 0; i < kStringRows; ++i) {
    std::memcpy(list[i].szName, untouched[i].szName, sizeof list[i].szName);
    list[i].reserved144[1] = untouched[i].reserved144[1];
  }
  if (!deviceList) return;
  INT16 count = 0;
  std::memcpy(&count, deviceList, 2);
  // The record holds eight entries whatever count the device reports.
  const size_t entries = std::min<size_t>(size_t(std::max<INT16>(count, 0)), kDeviceEntries);
  for (size_t e = 0; e < entries; ++e) {
    const BYTE* entry = deviceList + kDeviceEntryBytes * e;
    if (!entry[8]) continue;
    const INT32 number = LoadI32(entry + 4);
    INT32 slot = 0;
    for (size_t i = 0; i < kStringRows && list[i].szKey[0]; ++i) {
      // The slot counter advances only on slot rows, because the test before it short-circuits.
      // Number 3 thus means the third slot row, whatever its nValue; 0 and negative numbers never
      // match, as counting starts at 1.
      if (!IsStampSlotRow(list[i]) || ++slot != number) continue;
      FeatureOption146& o = list[i];
      // Set even when the name turns out empty; that combination is what makes StampRowText leave
      // the row out.
      o.reserved144[1] = 1;
      std::memset(o.szName, 0, sizeof o.szName);
      // A name longer than 31 characters keeps its first 31.
      WCHAR name[32] = {};
      Utf8FieldToWide(entry + 9, 39, name, 31);
      std::memcpy(o.szName, name, sizeof name);
      break;
    }
  }
}

BOOL RefreshStampNamesFromDevice(HWND window, const void* ctx) {
  // Starts zeroed, so a fetch that writes nothing reads as a count of 0 and the merges below only
  // restore the model's texts.
  std::unique_ptr<BYTE[]> list(new (std::nothrow) BYTE[kDeviceListBytes]());
  if (!list) return FALSE;
  const BOOL fetched = FetchSheetDeviceList(window, ctx, SheetDeviceList::kCopyProtect, list.get());
  MergeDeviceStampNames(list.get(), g_CPEStringList, g_CPEStringListCopy);
  MergeDeviceStampNames(list.get(), g_CSEStringList, g_CSEStringListCopy);
  return fetched == 1;
}

BOOL GetCopyGuardCombo(HWND window, const void* ctx, int) {
  HWND combo = GetDlgItem(window, kCopyGuardCombo);
  // A window without this combo is not an error: the stored kind stays as it is.
  if (!combo) return TRUE;
  const LRESULT sel = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  if (sel < 0) return FALSE;
  const LRESULT data = SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0);
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!data || data == CB_ERR || !s) return FALSE;
  // Rows here are FeatureOption, unlike the FeatureOption146 rows of the stamp combos, so
  // SelectedRow cannot be used.
  const INT32 kind = reinterpret_cast<const FeatureOption*>(data)->nValue;
  s->nCSE_CopyProtectOp = static_cast<decltype(s->nCSE_CopyProtectOp)>(kind);
  return TRUE;
}

DWORD DecryptCopyPassword(HANDLE printer, const BYTE* encrypted, INT32 length, DWORD size, WCHAR* out) {
  if (!out || !size) return 0;
  std::memset(out, 0, size_t(size) * sizeof(WCHAR));
  if (!encrypted || length <= 0 || DWORD(length) > size) return 0;
  std::unique_ptr<BYTE[]> work(new (std::nothrow) BYTE[size_t(size) + 1]());
  if (!work) return 0;
  // Copies the whole field, not just length bytes, so encrypted must have size readable bytes.
  // Working on a copy leaves the stored password enciphered.
  std::memcpy(work.get(), encrypted, size);
  const DWORD plain = DecryptPassword(printer, work.get(), DWORD(length), size);
  // Ends the text within the field: with size 73 the mark goes to index 72 at the latest, which
  // also lets the conversion fit into out.
  work[std::min<DWORD>(plain, size - 1)] = 0;
  DWORD units = 0;
  if (plain && MultiByteToWideChar(1252, 0, reinterpret_cast<const char*>(work.get()), -1, out, int(size)) > 0) {
    out[size - 1] = 0;
    while (units < size && out[units]) ++units;
  } else {
    out[0] = 0;
  }
  // Runs on success and on failure of the conversion, so the clear bytes do not stay in freed
  // memory.
  cipher::Cleanse(work.get(), size_t(size) + 1);
  return units;
}

void FillCopyGuardCombo(HWND window, const void*, int) {
  HWND combo = GetDlgItem(window, kCopyGuardCombo);
  if (!combo) return;
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  FillOptionCombo(combo, g_CopyGuardList);
  // Index 0 addresses the list items; the selection field would need -1.
  SendMessageW(combo, CB_SETITEMHEIGHT, 0, 32);
}

void SetCopyGuardCombo(HWND window, const void* ctx, int) {
  const OEMDEV* s = GetSheetDocSettings(ctx);
  HWND combo = GetDlgItem(window, kCopyGuardCombo);
  if (!s || !combo) return;
  if (SelectItemByValue(combo, s->nCSE_CopyProtectOp) < 0) SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
}

BOOL DrawCopyProtectItem(HWND, const DRAWITEMSTRUCT* item) {
  if (!item) return FALSE;
  // Four kinds, then the same four stopped.
  const auto* o = item->itemID == UINT(-1) ? nullptr : reinterpret_cast<const FeatureOption*>(item->itemData);
  const INT32 v = o ? o->nValue : 0;
  // Kind 3 gives frame 2, or frame 6 when unavailable. A missing row or a value outside 1 to 4
  // uses the first picture.
  const int frame = (v >= 1 && v <= 4 ? v - 1 : 0) + (o && o->bUnavailable ? 4 : 0);
  return DrawStripItem(item, 11142, 11143, frame, StripItem::Plain);
}

namespace {
// The text of the row of a static list whose value is VALUE (null when no
// row carries it).
const WCHAR* StaticRowText(const char* table, INT32 value) {
  const StaticOptionList* l = FindStaticOptionList(table);
  if (!l || !l->list) return nullptr;
  const BYTE* at = static_cast<const BYTE*>(l->list);
  // Advances by the table's own record size, so tables with longer records work as long as each
  // record begins like a FeatureOption.
  for (int i = 0; i < l->capacity; ++i, at += l->recordSize) {
    const auto* o = reinterpret_cast<const FeatureOption*>(at);
    if (!o->szKey[0]) break;
    if (o->nValue == value) return o->szName;
  }
  return nullptr;
}
}  // namespace

bool StampDateTimeSample(WORD dateFormat, DWORD timeOn, WORD timeFormat, std::u16string* out) {
  const WCHAR* date = StaticRowText("DateFormat", dateFormat);
  const WCHAR* time = StaticRowText("TimeFormat", timeFormat);
  if (!date || !time || !out) return false;
  const std::u16string d(date), t(time);
  std::u16string text = d.size() >= 2 ? d.substr(1, d.size() - 2) : std::u16string();
  text += u' ';
  if (timeOn && !t.empty()) text += t.substr(1);
  // Removes the time's closing bracket, or the joining space when no time was added. Rows "[D]"
  // and "[T]" give "D T" with the time on and "D" with it off. The space guarantees there is a
  // character to remove.
  text.pop_back();
  *out = text;
  return true;
}

DWORD StoreEncipheredPassword(HANDLE printer, const WCHAR* password, int maxBytes, DWORD bufferBytes, BYTE* field,
                              size_t width) {
  // Sized for the larger of the two limits plus an end mark, since the conversion writes up to
  // maxBytes + 1 bytes and the cipher works on bufferBytes.
  std::vector<BYTE> buffer(std::max<size_t>(bufferBytes, size_t(maxBytes)) + 1, 0);
  if (!password ||
      WideCharToMultiByte(1252, 0, password, -1, reinterpret_cast<char*>(buffer.data()), maxBytes + 1, nullptr,
                          nullptr) <= 0)
    buffer[0] = 0;
  buffer[size_t(maxBytes)] = 0;
  const DWORD n = EncryptPassword(printer, buffer.data(), bufferBytes);
  if (n != 0 && field) {
    // Clearing first keeps the tail of a longer old password out of the field. At most width bytes
    // are copied, but the returned length is not shortened to match.
    std::memset(field, 0, width);
    std::memcpy(field, buffer.data(), std::min<size_t>(n, width));
  }
  cipher::Cleanse(buffer.data(), buffer.size());
  return n;
}
