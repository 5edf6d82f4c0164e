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
#include "settings/sheet_context.h"
#include "settings/text_box_entry.h"
#include "settings/user_key.h"
#include "settings/watermark_lists.h"

namespace {

constexpr int kInterSheetListCount = 10;

struct PrinterNames {
  std::u16string printer, driver;
};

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
  auto* list = static_cast<T*>(GlobalAlloc(GPTR, SIZE_T(capacity) * sizeof(T)));
  const INT32 kept = list && read ? std::clamp(n, 0, capacity) : 0;
  for (INT32 i = 0; i < kept; ++i) {
    list[i] = read[i];
    if constexpr (std::is_same_v<T, WMInfo>) {
      if (fonts) ValidateStampFontName(&list[i]);
    }
  }
  if (read) LocalFree(read);
  if (!list) return;
  StoreField(ui, listAt, list);
  StoreField<INT32>(ui, countAt, kept);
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
  if (!LoadField<WMOrderRecord*>(ui, kUiWmkOrderList)) {
    WMOrderRecord* read = nullptr;
    const INT32 n = ReadWatermarkOrder(
        g_szVendorName, names.printer.c_str(), names.driver.c_str(), LoadField<INT32>(ui, kUiPublicWmkCount),
        LoadField<WMInfo*>(ui, kUiPublicWmkList), LoadField<INT32>(ui, kUiPrivateWmkCount),
        LoadField<WMInfo*>(ui, kUiPrivateWmkList), &read);
    KeepInSheet(ui, kUiWmkOrderCount, kUiWmkOrderList, kSheetWmOrderCapacity, read, n, false);
  }
  for (int i = 0; i < kInterSheetListCount; ++i) {
    const size_t at = kUiInterSheetLists + 8 * size_t(i);
    if (LoadField<InterSheetListBlock*>(ui, at)) continue;
    if (InterSheetListBlock* list =
            LoadInterSheetList(nullptr, nullptr, nullptr, names.printer.c_str(), names.driver.c_str(), i + 1))
      StoreField(ui, at, list);
  }
  SheetDeviceTalk* t = SheetDeviceTalkOf(ui);
  if (t && !t->bCredentialsLoaded && settings) {
    BOOL taken = FALSE;
    LoadUserCredentials(printer, g_szVendorName, settings, area ? IsMiddleServerAuthSelected(area) : FALSE,
                        mt && mt->bUseDefaultLoginUserName, &taken, mt, area);
    BYTE* p = reinterpret_cast<BYTE*>(settings);
    if (taken) {
      WCHAR name[82] = {};
      std::memcpy(name, p + credential_offsets::kUserName, 162);
      if (!CheckTextAgainstLimit("RecipientUserName", name, 80)) std::memset(p + credential_offsets::kUserName, 0, 162);
    }
    t->bCredentialsLoaded = 1;
  }
  if (t && !t->bInterimCopied) {
    if (mt && mt->bInterimAuthenticSetting && ReadInterimUI(printer, &t->InterimRecord))
      WriteInterimUITmp(printer, &t->InterimRecord);
    t->bInterimCopied = 1;
  }
  INT32 count = 0;
  if (t) t->nLastUpdateCount = ReadUpdateCount(printer, &count) ? UINT32(count) : 0;
  FixSettingList fixed{};
  if (ReadFixSettingData(printer, &fixed)) std::memcpy(ui + kUiFixSetting, &fixed, sizeof fixed);
}

void SaveSheetLists(const void* page) {
  BYTE* ui = page ? GetSheetUiState(page) : nullptr;
  const HANDLE printer = page ? GetSheetPrinterHandle(page) : nullptr;
  if (!ui || !printer) return;
  const PrinterNames names = NamesOf(printer);
  using namespace sheet;
  if (const WMInfo* pub = LoadField<WMInfo*>(ui, kUiPublicWmkList))
    WritePrinterWatermarks(names.printer.c_str(), pub,
                           std::clamp(LoadField<INT32>(ui, kUiPublicWmkCount), 0, kSheetPublicWmCapacity));
  if (const WMInfo* prv = LoadField<WMInfo*>(ui, kUiPrivateWmkList))
    WriteUserWatermarks(g_szVendorName, names.printer.c_str(), names.driver.c_str(), prv,
                        std::clamp(LoadField<INT32>(ui, kUiPrivateWmkCount), 0, kSheetPrivateWmCapacity));
  if (const WMOrderRecord* order = LoadField<WMOrderRecord*>(ui, kUiWmkOrderList))
    WriteWatermarkOrder(g_szVendorName, names.printer.c_str(), names.driver.c_str(), order,
                        std::clamp(LoadField<INT32>(ui, kUiWmkOrderCount), 0, kSheetWmOrderCapacity));
  for (int i = 0; i < kInterSheetListCount; ++i)
    if (const auto* list = LoadField<InterSheetListBlock*>(ui, kUiInterSheetLists + 8 * size_t(i)))
      SaveInterSheetList(nullptr, names.printer.c_str(), names.driver.c_str(), i + 1, list);
  if (const OEMDEV* settings = GetSheetDocSettings(page)) SaveUserCredentials(printer, g_szVendorName, settings);
  const ModelTable* mt = g_pModelTable;
  const DevOptionArea* area = GetSheetDevOptions(page);
  if (mt && mt->bInterimAuthenticSetting && area && IsMiddleServerAuthSelected(area)) {
    SheetDeviceTalk* t = SheetDeviceTalkOf(ui);
    INT32 count = 0;
    // Only when no other writer came in between.
    if (t && ReadUpdateCount(printer, &count) && count != 0 && UINT32(count) == t->nLastUpdateCount) {
      WriteInterimUI(printer, &t->InterimRecord);
      WriteInterimUITmp(printer, &t->InterimRecord);
    }
  }
}
