// Where the hosts of the property pages keep their fields: the sheet context
// block that a host hands to every page (as the lParam of the page's
// PROPSHEETPAGEW) in its three layouts (the PostScript UI plug-in's document
// and printer sheets and the fax UI core's sheets), how the layouts are told
// apart, and the permission to change settings. The user-interface procedure
// library and the device-dependent library both read sheets through here.
//
// A page context is the PROPSHEETPAGEW pointer; every accessor takes it,
// possibly null, and gives its none result where it cannot answer.
#pragma once

#include <cstddef>

#include "plat/printoem.h"
#include "plat/prsht.h"
#include "plat/types.h"

// Where the host's PROPSHEETPAGEW keeps its lParam (the sheet context).
inline constexpr size_t kPageParamOffset = offsetof(PROPSHEETPAGEW, lParam);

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
}  // namespace sheet

BYTE* GetSheetBlock(const void* page);
SheetKind GetSheetKind(const void* page);
// The PostScript document block of the sheet: the block itself for a
// document sheet, the one a printer block points to for a printer sheet;
// null otherwise.
BYTE* GetSheetDocBlock(const void* page);
// The host's flags of a PostScript sheet (a printer sheet's come from its
// document block); 0 otherwise.
DWORD GetSheetHostFlags(const void* page);
// Whether the user may change the document settings: the fax UI core's
// permission flag, or the host's no-permission flag (0x20) clear on a
// PostScript sheet. 0 when the context has no known layout.
BOOL IsSheetChangeAllowed(const void* page);
// The same for the printer settings (the host's flag 0x1).
BOOL IsPrinterSheetChangeAllowed(const void* page);
