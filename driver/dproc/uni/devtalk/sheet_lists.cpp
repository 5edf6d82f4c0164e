/*
 * Moves a sheet's data between the printer's or user's stored copies and fixed offsets in the
 * sheet's UI state block. Loading works slot by slot: a non-null pointer or a set flag means the
 * sheet already holds that item, so several pages can run the load without losing edits. Saving
 * writes back the slots that are filled and leaves the memory with the sheet. Both directions
 * share the slot offsets, capacities and printer and driver names, so a change to one needs the
 * same change in the other.
 */
#include "devtalk/sheet_lists.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/vendor_name.h"
#include "byte_fields.h"
#include "constraints/device_service_caps.h"
#include "devtalk/bidi_exports.h"
#include "files/credential_store.h"
#include "files/middle_server.h"
#include "files/preset_sheet.h"
#include "model/device_options.h"
#include "plat/kernel.h"
#include "plat/spooler.h"
#include "settings/colour_profile_lists.h"
#include "settings/dialog_helpers.h"
#include "settings/host_options.h"
#include "settings/overlay_form_list.h"
#include "settings/sheet_context.h"
#include "settings/text_box_entry.h"
#include "settings/user_key.h"
#include "settings/watermark_lists.h"

namespace {

constexpr int kInterSheetListCount = 10;
struct PrinterNames {
  std::u16string printer, driver;
};

// Asks GetPrinterW twice, first for the size and then for the data. The strings are copied out
// because the structure's pointers refer into the local buffer. If either call fails, both names
// stay empty and the callers carry on with them.
PrinterNames NamesOf(HANDLE printer) {
  PrinterNames n;
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (!needed) return n;
  std::vector<BYTE> buf(needed);
  if (!GetPrinterW(printer, 2, buf.data(), needed, &needed)) return n;
  const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
  if (pi->pPrinterName) n.printer = pi->pPrinterName;
  if (pi->pDriverName) n.driver = pi->pDriverName;
  return n;
}

// A sheet array of CAPACITY records holding at most CAPACITY of the N read
// ones (a LocalAlloc array, freed here).
template <typename T>
void KeepInSheet(BYTE* ui, size_t countAt, size_t listAt, INT32 capacity, T* read, INT32 n, bool fonts) {
  // The zeroed array has room for the full capacity even when fewer records were read, so unused
  // slots are blank and the sheet can grow the list up to the capacity.
  auto* list = static_cast<T*>(GlobalAlloc(GPTR, SIZE_T(capacity) * sizeof(T)));
  // With a capacity of 30, 35 records read keep the first 30, while a negative count or a null
  // array keeps 0.
  const INT32 kept = list && read ? std::clamp(n, 0, capacity) : 0;
  for (INT32 i = 0; i < kept; ++i) {
    list[i] = read[i];
    // The compile-time test is needed because the template is also used with WMOrderRecord, which
    // has no font to check.
    if constexpr (std::is_same_v<T, WMInfo>) {
      if (fonts) ValidateStampFontName(&list[i]);
    }
  }
  if (read) LocalFree(read);
  if (!list) return;
  // Stored even when nothing was kept: the non-null pointer is what stops the next page start from
  // reading the list again.
  StoreField(ui, listAt, list);
  StoreField<INT32>(ui, countAt, kept);
}

// The position here is the slot number in the UI state, for loading and saving alike. Reordering
// the entries would change which slot each kind uses.
constexpr ColourProfileKind kProfileKinds[] = {ColourProfileKind::RgbSource, ColourProfileKind::Simulation,
                                               ColourProfileKind::Destination};
// The three list slots must start after the device-talk record and end inside the state block, or
// storing a list would overwrite other state.
static_assert(sheet::kUiColourProfileLists >= sheet::kUiDeviceTalk + sizeof(SheetDeviceTalk) &&
              sheet::kUiColourProfileLists + 3 * sheet::kUiColourProfileListStride <= sheet::kUiStateBytes);

// The overlay-form list and the colour-profile lists have places in the
// PostScript sheets' UI state only.
bool HoldsPostScriptLists(const void* page) {
  const SheetKind kind = GetSheetKind(page);
  return kind == SheetKind::PsDocument || kind == SheetKind::PsPrinter;
}

// Opens the sheet's overlay-form list; an empty one switches the overlay off.
void LoadFormList(const void* page, BYTE* ui, const PrinterNames& names, OEMDEV* s) {
  // The overlay settings are adjusted only on the call that opens the list; later page starts
  // leave them as they are.
  if (LoadField<void*>(ui, sheet::kUiOverlayFormList)) return;
  if (IsFormFileFamily()) {
    OpenFormList* list = OpenFormFileList(g_szVendorName, names.printer.c_str(), names.driver.c_str());
    if (!list) return;
    StoreField<void*>(ui, sheet::kUiOverlayFormList, list);
    if (!list->pFirst && s && s->bOverlay) {
      s->bOverlay = 0;
      // Only the value 2 is reset; another choice of the switch is kept.
      if (s->nOverlay_Switch_op == 2) s->nOverlay_Switch_op = 0;
    }
    return;
  }
  OpenFormNumberList* list = OpenFormNumbers(g_szVendorName, names.printer.c_str(), names.driver.c_str());
  if (!list) return;
  StoreField<void*>(ui, sheet::kUiOverlayFormList, list);
  // Numbered forms clear the stored form name and leave nOverlay_Switch_op alone, the reverse of
  // the form-file case above.
  if (!list->pFirst && s && s->bOverlay) {
    s->bOverlay = 0;
    std::memset(s->szOvlFname_PS, 0, sizeof s->szOvlFname_PS);
    ApplySheetChanges(page, nullptr);
  }
}

// A fax sheet of a printer without a key of its own, before Vista: a
// password copy protection the device cannot take there is switched off.
void ResetFaxPasswordCopy(const void* page, HANDLE printer, OEMDEV* s, const DevOptionArea* area,
                          const ModelTable* mt) {
  if (GetSheetKind(page) != SheetKind::Fax || !s || !area || !mt || IsVistaOrLater() || !IsPrinterKeyAbsent(printer))
    return;
  if (!mt->bEMFSpool || !area->EMFSpool || mt->nCopyProtect != 2 || !s->bCopyProtect || s->nCSE_CopyProtectOp != 2)
    return;
  s->bCopyProtect = 0;
  // Without default settings the option stays at 2, though the protection itself is already off.
  if (const OEMDEV* d = GetSheetDefaultDocSettings(page)) s->nCSE_CopyProtectOp = d->nCSE_CopyProtectOp;
}

}  // namespace

void LoadSheetLists(const void* page) {
  BYTE* ui = page ? GetSheetUiState(page) : nullptr;
  const HANDLE printer = page ? GetSheetPrinterHandle(page) : nullptr;
  if (!ui || !printer) return;
  const PrinterNames names = NamesOf(printer);
  OEMDEV* settings = GetSheetDocSettings(page);
  const DevOptionArea* area = GetSheetDevOptions(page);
  const ModelTable* mt = g_pModelTable;
  using namespace sheet;
  const bool psLists = HoldsPostScriptLists(page);
  if (psLists) LoadFormList(page, ui, names, settings);
  if (!LoadField<WMInfo*>(ui, kUiPublicWmkList)) {
    WMInfo* read = nullptr;
    const INT32 n = ReadPrinterWatermarks(printer, &read);
    KeepInSheet(ui, kUiPublicWmkCount, kUiPublicWmkList, kSheetPublicWmCapacity, read, n, true);
  }
  if (!LoadField<WMInfo*>(ui, kUiPrivateWmkList)) {
    WMInfo* read = nullptr;
    const INT32 n = ReadUserWatermarks(g_szVendorName, names.printer.c_str(), names.driver.c_str(), &read);
    KeepInSheet(ui, kUiPrivateWmkCount, kUiPrivateWmkList, kSheetPrivateWmCapacity, read, n, true);
  }
  // Must follow both watermark loads, since the reader is given the lists and counts as the sheet
  // now holds them, after capping.
  if (!LoadField<WMOrderRecord*>(ui, kUiWmkOrderList)) {
    WMOrderRecord* read = nullptr;
    const INT32 n = ReadWatermarkOrder(
        g_szVendorName, names.printer.c_str(), names.driver.c_str(), LoadField<INT32>(ui, kUiPublicWmkCount),
        LoadField<WMInfo*>(ui, kUiPublicWmkList), LoadField<INT32>(ui, kUiPrivateWmkCount),
        LoadField<WMInfo*>(ui, kUiPrivateWmkList), &read);
    KeepInSheet(ui, kUiWmkOrderCount, kUiWmkOrderList, kSheetWmOrderCapacity, read, n, false);
  }
  // Slots are 8 bytes apart and the stored lists are numbered from 1, so i = 9 uses offset 72 and
  // list 10. A list that fails to load leaves its slot null: the next load tries again and saving
  // skips it.
  for (int i = 0; i < kInterSheetListCount; ++i) {
    const size_t at = kUiInterSheetLists + 8 * size_t(i);
    if (LoadField<InterSheetListBlock*>(ui, at)) continue;
    if (InterSheetListBlock* list =
            LoadInterSheetList(nullptr, nullptr, nullptr, names.printer.c_str(), names.driver.c_str(), i + 1))
      StoreField(ui, at, list);
  }
  for (int k = 0; psLists && kSheetHoldsDeviceTalk && k < 3; ++k) {
    const size_t at = kUiColourProfileLists + kUiColourProfileListStride * size_t(k);
    if (LoadField<BYTE*>(ui, at)) continue;
    BYTE* list = nullptr;
    UINT32 count = 0;
    // A damaged stored list is not taken: the sheet never writes over it.
    if (ReadColourProfileList(kProfileKinds[k], printer, &list, &count) == ERROR_INVALID_DATA) {
      LocalFree(list);
      continue;
    }
    if (!list) continue;
    // The buffer that was read goes into the slot itself, with no copy, so it must not be freed
    // here. Its count sits 8 bytes after the pointer.
    StoreField<BYTE*>(ui, at, list);
    StoreField<UINT32>(ui, at + 8, count);
  }
  SheetDeviceTalk* t = SheetDeviceTalkOf(ui);
  // Without document settings the flag stays clear, so a later call that has them can still load
  // the credentials.
  if (t && !t->bCredentialsLoaded && settings) {
    BOOL taken = FALSE;
    LoadUserCredentials(printer, g_szVendorName, settings, area ? IsMiddleServerAuthSelected(area) : FALSE,
                        mt && mt->bUseDefaultLoginUserName, &taken, mt, area);
    BYTE* p = reinterpret_cast<BYTE*>(settings);
    if (taken) {
      // The copied 162 bytes are 81 characters, so the zeroed 82nd always ends the string. A name
      // that fails the limit check for 80 is blanked in the settings.
      WCHAR name[82] = {};
      std::memcpy(name, p + credential_offsets::kUserName, 162);
      if (!CheckTextAgainstLimit("RecipientUserName", name, 80)) std::memset(p + credential_offsets::kUserName, 0, 162);
    }
    // Set even when no credentials were taken, so a later page start cannot overwrite what the
    // user has typed since.
    t->bCredentialsLoaded = 1;
  }
  if (t && !t->bInterimCopied) {
    if (mt && mt->bInterimAuthenticSetting && ReadInterimUI(printer, &t->InterimRecord))
      WriteInterimUITmp(printer, &t->InterimRecord);
    t->bInterimCopied = 1;
  }
  INT32 count = 0;
  // A failed read is recorded as 0, a value that SaveSheetLists never accepts as a match.
  if (t) t->nLastUpdateCount = ReadUpdateCount(printer, &count) ? UINT32(count) : 0;
  ResetFaxPasswordCopy(page, printer, settings, area, mt);
  FixSettingList fixed{};
  // On a failed read the sheet keeps the fixed settings it had.
  if (ReadFixSettingData(printer, &fixed)) std::memcpy(ui + kUiFixSetting, &fixed, sizeof fixed);
}

void SaveSheetLists(const void* page) {
  BYTE* ui = page ? GetSheetUiState(page) : nullptr;
  const HANDLE printer = page ? GetSheetPrinterHandle(page) : nullptr;
  if (!ui || !printer) return;
  const PrinterNames names = NamesOf(printer);
  using namespace sheet;
  const bool psLists = HoldsPostScriptLists(page);
  if (void* forms = psLists ? LoadField<void*>(ui, kUiOverlayFormList) : nullptr) {
    // The model's family decides the cast, so it must be the same here as when LoadFormList opened
    // the list.
    if (IsFormFileFamily()) SaveFormList(static_cast<OpenFormList*>(forms));
    else SaveFormNumberList(static_cast<OpenFormNumberList*>(forms));
  }
  // A per-document sheet of a printer without a key of its own leaves the
  // printer's watermarks alone.
  const WMInfo* pub = LoadField<WMInfo*>(ui, kUiPublicWmkList);
  if (pub && !(IsSheetPerDocument(page) && IsPrinterKeyAbsent(printer)))
    WritePrinterWatermarks(names.printer.c_str(), pub,
                           std::clamp(LoadField<INT32>(ui, kUiPublicWmkCount), 0, kSheetPublicWmCapacity));
  // The count comes from the UI state, so it is clamped to the number of records KeepInSheet
  // allocated; the write cannot run past the array.
  if (const WMInfo* prv = LoadField<WMInfo*>(ui, kUiPrivateWmkList))
    WriteUserWatermarks(g_szVendorName, names.printer.c_str(), names.driver.c_str(), prv,
                        std::clamp(LoadField<INT32>(ui, kUiPrivateWmkCount), 0, kSheetPrivateWmCapacity));
  if (const WMOrderRecord* order = LoadField<WMOrderRecord*>(ui, kUiWmkOrderList))
    WriteWatermarkOrder(g_szVendorName, names.printer.c_str(), names.driver.c_str(), order,
                        std::clamp(LoadField<INT32>(ui, kUiWmkOrderCount), 0, kSheetWmOrderCapacity));
  for (int i = 0; i < kInterSheetListCount; ++i)
    if (const auto* list = LoadField<InterSheetListBlock*>(ui, kUiInterSheetLists + 8 * size_t(i)))
      SaveInterSheetList(nullptr, names.printer.c_str(), names.driver.c_str(), i + 1, list);
  for (int k = 0; psLists && kSheetHoldsDeviceTalk && k < 3; ++k) {
    const size_t at = kUiColourProfileLists + kUiColourProfileListStride * size_t(k);
    // A damaged stored list left its slot null at load, so it is passed over here and stays as
    // stored.
    if (const BYTE* list = LoadField<BYTE*>(ui, at))
      WriteColourProfileList(kProfileKinds[k], printer, list,
                             std::min(LoadField<UINT32>(ui, at + 8), kColourProfileListCapacity));
  }
  if (const OEMDEV* settings = GetSheetDocSettings(page)) SaveUserCredentials(printer, g_szVendorName, settings);
  const ModelTable* mt = g_pModelTable;
  const DevOptionArea* area = GetSheetDevOptions(page);
  if (mt && mt->bInterimAuthenticSetting && area && IsMiddleServerAuthSelected(area)) {
    SheetDeviceTalk* t = SheetDeviceTalkOf(ui);
    // If the load saw 4 and the stored count is now 5, the sheet's answers are not written; if it
    // is still 4, they are. A count of 0 never qualifies, because it also stands for a failed read
    // at load.
    INT32 count = 0;
    // Only when no other writer came in between.
    if (t && ReadUpdateCount(printer, &count) && count != 0 && UINT32(count) == t->nLastUpdateCount) {
      WriteInterimUI(printer, &t->InterimRecord);
      WriteInterimUITmp(printer, &t->InterimRecord);
    }
  }
}
