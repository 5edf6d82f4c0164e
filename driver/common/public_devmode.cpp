/*
 * Tests one field at a time and refuses the whole DEVMODE at the first bad value; a field whose
 * dmFields bit is clear is not looked at and may hold anything.
 */
#include "public_devmode.h"

namespace {

// dmFields bits of the fields checked.
constexpr DWORD kDmOrientation = 0x1, kDmPaperLength = 0x4, kDmPaperWidth = 0x8, kDmScale = 0x10,
                kDmCopies = 0x100, kDmPrintQuality = 0x400, kDmColor = 0x800, kDmDuplex = 0x1000,
                kDmYResolution = 0x2000, kDmTTOption = 0x4000, kDmCollate = 0x8000, kDmNup = 0x40;

}  // namespace

bool IsValidPublicDevmode(const DEVMODEW* dm) {
  if (!dm) return false;
  const DWORD f = dm->dmFields;
  if ((f & kDmOrientation) && dm->dmOrientation != 1 && dm->dmOrientation != 2) return false;
  if ((f & kDmPaperLength) && dm->dmPaperLength <= 0) return false;
  if ((f & kDmPaperWidth) && dm->dmPaperWidth <= 0) return false;
  if ((f & kDmScale) && dm->dmScale <= 0) return false;
  if ((f & kDmCopies) && dm->dmCopies <= 0) return false;
  if ((f & kDmYResolution) && dm->dmYResolution <= 0) return false;
  // A positive value is a resolution in dots per inch, -1 to -4 are the DMRES_ quality codes: 600
  // and -4 pass, 0 and -5 fail.
  if ((f & kDmPrintQuality) && !(dm->dmPrintQuality > 0 || (dm->dmPrintQuality >= -4 && dm->dmPrintQuality <= -1)))
    return false;
  if ((f & kDmColor) && dm->dmColor != 1 && dm->dmColor != 2) return false;
  if ((f & kDmDuplex) && (dm->dmDuplex < 1 || dm->dmDuplex > 3)) return false;
  if ((f & kDmTTOption) && (dm->dmTTOption < 1 || dm->dmTTOption > 4)) return false;
  if ((f & kDmCollate) && dm->dmCollate != 0 && dm->dmCollate != 1) return false;
  // The values are DMNUP_SYSTEM and DMNUP_ONEUP, which say who lays out the pages, not how many go
  // on a sheet.
  if ((f & kDmNup) && dm->dmNup != 1 && dm->dmNup != 2) return false;
  return true;
}
