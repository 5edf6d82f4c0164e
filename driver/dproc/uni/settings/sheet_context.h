// The sheet context: the block a host hands to every property page (as the
// lParam of the page's PROPSHEETPAGEW), in the three layouts of its hosts
// (the PostScript UI plug-in's document and printer sheets and the fax UI
// core's sheets), read only through the accessors below and those of
// sheet_layout.h. A page context is the PROPSHEETPAGEW pointer; every
// accessor takes it, possibly null, and gives its none result (null, 0, or
// -1 for the printer handle) where it cannot answer.
#pragma once

#include "dev_settings.h"
#include "oemdev.h"
#include "plat/printoem.h"
#include "plat/prsht.h"
#include "plat/spooler.h"
#include "plat/types.h"
#include "plat/user.h"
#include "sheet_layout.h"

// The fallback PROPSHEETPAGEW handed out for a window without page context
// (the third layout's size).
inline constexpr size_t kFallbackPageBytes = PROPSHEETPAGEW_V3_SIZE;

namespace sheet {
// The tray media state block is 1720 bytes in the PostScript layout; the
// fallback block is as large as the largest layout, so every place the
// accessors reach lies in it.
inline constexpr size_t kFallbackBlockBytes = kDocBlockBytes;
static_assert(kFallbackBlockBytes >= kFaxTrayMedia + 1720);

// SheetUiState fields (PostScript build).
inline constexpr size_t kUiPublicWmkCount = 24, kUiPublicWmkList = 28, kUiPrivateWmkCount = 36,
                        kUiPrivateWmkList = 40, kUiWmkOrderCount = 48, kUiWmkOrderList = 52, kUiPrinterAddress = 208,
                        kUiPrinterAddressBytes = 64, kUiInterSheetLists = 2778;
// The state's last part. The fax core's state is shorter (78,744 bytes before
// its tray media) and keeps the device authentication pointer at a place of
// its own, so the fax build keeps these fields where the PostScript layouts
// keep the device's overlay table, which a fax sheet never fetches.
#if defined(KIT_S)
inline constexpr size_t kUiLastPart = 46788, kUiStateBytes = 78744, kUiDeviceAuthInfo = 70440;
#else
inline constexpr size_t kUiLastPart = 104808, kUiStateBytes = 113284, kUiDeviceAuthInfo = kUiLastPart + 268;
#endif
// The fixed settings the device reported (FixSettingList), the paper sizes
// from before the change being checked, the copy-password check flag.
inline constexpr size_t kUiFixSetting = kUiLastPart, kUiPrevPaperSize = kUiLastPart + 260,
                        kUiPrevOutPaperSize = kUiLastPart + 264, kUiCopyPasswordCheck = kUiLastPart + 276;
// The pointer to the sheet's My Tab context (its magic "QZMT" in My Tab child
// pages, its busy flag the 32-bit word at 48); the fax build's layout puts
// fax records before it.
#if defined(KIT_S)
inline constexpr size_t kUiMyTabContext = 7622;
#else
inline constexpr size_t kUiMyTabContext = 3876;
#endif
inline constexpr size_t kMyTabBusy = 48;
// The pointer to the sheet's PresetList (null until the preset bar has built
// it).
inline constexpr size_t kUiPresetList = 1329;
// The device's lists as the sheet's device talk fetched them: a 32-bit
// fetched flag, then the list (header and footer programs, 20,004 bytes;
// overlays, 18,404 bytes).
inline constexpr size_t kUiDeviceHeaderFooterValid = 8368, kUiDeviceHeaderFooter = 8372,
                        kUiDeviceOverlayValid = 28380, kUiDeviceOverlayList = 28384;
// Set when the device reported no header and footer program.
inline constexpr size_t kUiNoDeviceHeaderFooters = 28376;
// The device talk's own per-sheet record (SheetDeviceTalk,
// devtalk/bidi_exports.h), in the part of the state no other field uses.
inline constexpr size_t kUiDeviceTalk = kUiLastPart + 280;
// kUiDeviceAuthInfo: the pointer to the sheet's device authentication
// information (DeviceServiceComBlock), null until the sheet's device talk
// made one.
// The sheet's three colour-profile lists (RGB source, simulation,
// destination), 12 bytes each: a pointer to a local-heap list of 12 records,
// then its 32-bit count.
inline constexpr size_t kUiColourProfileLists = kUiLastPart + 5192, kUiColourProfileListStride = 12;
// Which date/time record the date/time format dialog edits (a byte the
// stamp dialogs write before they open it): 1 the copy-protect stamp's, any
// other value the date and page-number stamp's.
inline constexpr size_t kUiDateTimeSelector = kUiColourProfileLists + 3 * kUiColourProfileListStride;
// Which start number the distribution number dialog edits (a byte its
// openers write): 1 the print items', any other value the header and
// footer's. The next byte is set while the Stamp page asks for a missing
// copy password (the copy-security dialog starts on the password).
inline constexpr size_t kUiStartNumberTarget = kUiDateTimeSelector + 1, kUiCopyPasswordPrompt = kUiDateTimeSelector + 2;
// The Configure page's state (ConfigureState, pages/configure_page.cpp).
inline constexpr size_t kUiConfigurePage = kUiLastPart + 8292;
// The combo boxes a dialog of the sheet subclassed for clipped-item tooltips
// (ComboTipState, pages/page_shape.h), in the last bytes of the part.
inline constexpr size_t kUiComboTips = kUiLastPart + 8448;
static_assert(kUiComboTips + 28 <= kUiStateBytes);
#if defined(KIT_S)
static_assert(kUiComboTips + 28 <= kUiDeviceAuthInfo);
#endif
}  // namespace sheet

OEMDEV* GetSheetDocSettings(const void* page);
HANDLE GetSheetPrinterHandle(const void* page);
DEVMODEW* GetSheetPublicDevmode(const void* page);
INT32 GetSheetHostMode(const void* page);
BYTE* GetSheetUiState(const void* page);
OEMDEV* GetSheetSavedDocSettings(const void* page);
DevOptionArea* GetSheetDevOptions(const void* page);
BYTE* GetSheetTrayMediaState(const void* page);
OEMDEV* GetSheetPreviewDocSettings(const void* page);
BOOL IsSheetPreviewSnapshot(const void* page);
void SetSheetPreviewSnapshot(const void* page, BOOL flag);
OEMDEV* GetSheetDefaultDocSettings(const void* page);
BOOL ReadDefaultOemDev(HANDLE printer, OEMDEV* record);
BOOL IsSheetPerDocument(const void* page);
void* GetDlgUserData(HWND window);
void UpdateSheetPrinterAddress(void*, const void* page);
BOOL IsPerPageListUsed(const void* page);
struct FeatureOption146;
// The N-up option list the sheet offers: the second list on a PostScript
// sheet under Windows NT 4, the model's list otherwise; null without context.
const FeatureOption146* GetNupOptionList(const void* page, void* ignored = nullptr);
