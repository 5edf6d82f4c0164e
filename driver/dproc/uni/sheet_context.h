// The sheet context: the block a host hands to every property page (as the
// lParam of the page's PROPSHEETPAGEW), in the three layouts of its hosts
// (the PostScript UI plug-in's document and printer sheets and the fax UI
// core's sheets), read only through the accessors below. A page context is
// the PROPSHEETPAGEW pointer; every accessor takes it, possibly null, and
// gives its none result (null, 0, or -1 for the printer handle) where it
// cannot answer.
#pragma once

#include "dev_settings.h"
#include "oemdev.h"
#include "plat/printoem.h"
#include "plat/prsht.h"
#include "plat/spooler.h"
#include "plat/types.h"
#include "plat/user.h"

// Where the host's PROPSHEETPAGEW keeps its lParam (the sheet context).
inline constexpr size_t kPageParamOffset = offsetof(PROPSHEETPAGEW, lParam);
// The fallback PROPSHEETPAGEW handed out for a window without page context
// (the third layout's size).
inline constexpr size_t kFallbackPageBytes = PROPSHEETPAGEW_V3_SIZE;

enum class SheetKind { None, Fax, PsDocument, PsPrinter };

namespace sheet {
// PostScript document block.
inline constexpr size_t kDocOemCuipParam = 32, kDocDriverUi = 40, kDocOemUipsParam = 48, kDocDefaults = 56,
                        kDocSaved = 7600, kDocDialogLibrary = 15312, kDocHostMode = 15328, kDocPsCompatible = 15340,
                        kDocImageMode = 15344, kDocDevOptions = 15348, kDocUiState = 16324, kDocTrayMedia = 129608,
                        kDocPreview = 131328, kDocSnapshot = 138872, kDocBlockBytes = 138876;
// PostScript printer block.
inline constexpr size_t kPrnPrinter = 8, kPrnDevOptions = 16, kPrnDevOptionsRead = 992, kPrnHostMode = 1968,
                        kPrnHostRecord = 1980, kPrnUiState = 2100, kPrnDocBlock = 116128, kPrnSettings = 116136,
                        kPrnPreview = 123680, kPrnSnapshot = 131224, kPrnBlockBytes = 131232;
// Fax UI core block.
inline constexpr size_t kFaxPrinter = 3152, kFaxPrinterName = 3160, kFaxChangeAllowed = 5760, kFaxFMode = 5764,
                        kFaxSheetMode = 5768, kFaxDevmode = 5776, kFaxDevmodeCopy = 5784, kFaxPreview = 27784,
                        kFaxSnapshot = 35424, kFaxDefaults = 35440, kFaxSaved = 43080, kFaxHostMode = 50728,
                        kFaxUiState = 50910, kFaxTrayMedia = 129656;
// In the fax build's working DEVMODE.
inline constexpr size_t kFaxDevmodeSettings = 224, kFaxDevmodeDevOptions = 8012;
// The tray media state block is 1720 bytes in the PostScript layout; the
// fallback block is as large as the largest layout, so every place the
// accessors reach lies in it.
inline constexpr size_t kFallbackBlockBytes = kDocBlockBytes;
static_assert(kFallbackBlockBytes >= kFaxTrayMedia + 1720);

// SheetUiState fields (PostScript build).
inline constexpr size_t kUiPublicWmkCount = 24, kUiPublicWmkList = 28, kUiPrivateWmkCount = 36,
                        kUiPrivateWmkList = 40, kUiWmkOrderCount = 48, kUiWmkOrderList = 52, kUiPrinterAddress = 208,
                        kUiPrinterAddressBytes = 64, kUiInterSheetLists = 2778, kUiStateBytes = 113284;
// The pointer to the sheet's My Tab context (its magic "QZMT" in My Tab child
// pages, its busy flag the 32-bit word at 48); the fax build's layout puts
// fax records before it.
#if defined(KIT_S)
inline constexpr size_t kUiMyTabContext = 7622;
#else
inline constexpr size_t kUiMyTabContext = 3876;
#endif
inline constexpr size_t kMyTabBusy = 48;
}  // namespace sheet

SheetKind GetSheetKind(const void* page);
BYTE* GetSheetBlock(const void* page);
// The PostScript document block (B): the block itself on a document sheet,
// the block its back pointer names on a printer sheet; null otherwise.
BYTE* GetSheetDocBlock(const void* page);

OEMDEV* GetSheetDocSettings(const void* page);
HANDLE GetSheetPrinterHandle(const void* page);
DWORD GetSheetHostFlags(const void* page);
BOOL IsSheetChangeAllowed(const void* page);
BOOL IsPrinterSheetChangeAllowed(const void* page);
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
