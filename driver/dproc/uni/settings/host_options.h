// The PostScript driver's own option items on the sheets of the PostScript
// kit: kept in step with the private settings and the device option area,
// the two host facts that decide whether posters and booklets can be
// printed, and the sheet's apply passed on to the UI plug-in. Every routine
// acts only on the two PostScript blocks of the sheet context; on a fax
// sheet, or without a context, it does nothing and reports no change.
#pragma once

#include "dev_settings.h"
#include "plat/compstui.h"
#include "plat/types.h"

// Host text numbers of the items used here.
inline constexpr WORD kHostItemPsMemory = 400;
inline constexpr WORD kHostItemLayoutSwitch = 419;
inline constexpr WORD kHostItemNup = 464;

// The 48-byte record the apply hands the plug-in's callback as UserData.
#pragma pack(push, 1)
struct SheetApplyRecord {
  HANDLE hComPropSheet;
  void* reserved;
  void* pOemUipsParam;
  void* pfnComPropSheet;
  DevOptionArea* pDevOptions;  // printer sheet only
  BYTE* pHostRecord;           // printer sheet only
};
#pragma pack(pop)
static_assert(sizeof(SheetApplyRecord) == 48);

// Whether a pName or pData value is a host text number (no bits above 15)
// rather than a pointer to a text.
inline bool IsHostTextNumber(const void* p) { return (reinterpret_cast<ULONG_PTR>(p) >> 16) == 0; }

void SetDrvOptItemSel(const void* page, BYTE dmPubId, LONG selection);
void SetDrvOptItemSelByValue(const void* page, BYTE dmPubId, LPCWSTR value);
void SetDrvOptItemSelByUserData(const void* page, void* ignored, LONG selection);
void SelectLastFormNameItem(const void* page);
void SetCollateCheckItem(const void* page, void* ignored, BOOL checked);
void UpdateHostDevOptionItems(const void* page, const DevOptionArea* area);
void WriteFreeMemPrinterData(const void* page);
void ApplySheetChanges(const void* page, void* ignored);
BOOL IsPrinterRawOnly(HANDLE printer);
// These take the document block B itself.
BOOL IsHostLayoutAllowed(const BYTE* docBlock);
BOOL ResetUnsupportedPoster(const BYTE* docBlock);
BOOL ResetUnsupportedBooklet(const BYTE* docBlock);
