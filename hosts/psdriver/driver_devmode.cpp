/*
 * Builds, recognises and updates a settings buffer made of three adjoining blocks: DEVMODEW,
 * PsCoreDevmode and the plug-in's bytes. NewHostDevmode writes the version, sizes and signature
 * that IsHostDevmode later compares, so the two have to change together. CorePart and OemPart add
 * fixed offsets and check nothing. MergePublicFields works on the public block alone and leaves
 * the other two as they were.
 */
#include "driver_devmode.h"

#include <algorithm>
#include <cstring>

#include "plat/settings.h"

namespace psdriver {

bool IsHostDevmode(const DEVMODEW* dm, size_t size, DWORD oemSize) {
  // This size test comes first because the lines below read both fixed blocks.
  if (!dm || size < sizeof(DEVMODEW) + sizeof(PsCoreDevmode)) return false;
  if (dm->dmSize != sizeof(DEVMODEW) || dm->dmDriverVersion != kDriverVersion) return false;
  // With a plug-in part of 100 bytes this must be 116.
  if (dm->dmDriverExtra != sizeof(PsCoreDevmode) + oemSize) return false;
  if (size < DriverDevmodeSize(oemSize)) return false;
  PsCoreDevmode core;
  std::memcpy(&core, reinterpret_cast<const BYTE*>(dm) + sizeof(DEVMODEW), sizeof core);
  return core.dwSignature == kCoreSignature && core.dwVersion == kCoreVersion &&
         core.wCoreSize == sizeof(PsCoreDevmode) && core.dwOemSize == oemSize;
}

PsCoreDevmode* CorePart(DEVMODEW* dm) {
  return reinterpret_cast<PsCoreDevmode*>(reinterpret_cast<BYTE*>(dm) + sizeof(DEVMODEW));
}

BYTE* OemPart(DEVMODEW* dm) { return reinterpret_cast<BYTE*>(dm) + sizeof(DEVMODEW) + sizeof(PsCoreDevmode); }

std::vector<BYTE> NewHostDevmode(const std::u16string& printer, DWORD oemSize) {
  std::vector<BYTE> buf(DriverDevmodeSize(oemSize), 0);
  auto* dm = reinterpret_cast<DEVMODEW*>(buf.data());
  // At most 31 characters are copied; the zero-filled buffer supplies the terminator.
  std::memcpy(dm->dmDeviceName, printer.data(), std::min<size_t>(printer.size(), CCHDEVICENAME - 1) * sizeof(WCHAR));
  dm->dmSpecVersion = DM_SPECVERSION;
  dm->dmDriverVersion = kDriverVersion;
  dm->dmSize = sizeof(DEVMODEW);
  dm->dmDriverExtra = WORD(sizeof(PsCoreDevmode) + oemSize);
  // Paper length and width, TrueType option, media type and ICM method are not named, so a merge
  // from a fresh DEVMODE leaves the target's values for them.
  dm->dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_SCALE | DM_COPIES | DM_DEFAULTSOURCE | DM_PRINTQUALITY |
                 DM_COLOR | DM_DUPLEX | DM_YRESOLUTION | DM_COLLATE;
  dm->dmOrientation = DMORIENT_PORTRAIT;
  dm->dmPaperSize = plat::settings::Measure() == 1 ? DMPAPER_LETTER : DMPAPER_A4;
  dm->dmScale = 100;
  dm->dmCopies = 1;
  dm->dmDefaultSource = 7;  // automatic
  dm->dmPrintQuality = 600;
  dm->dmYResolution = 600;
  dm->dmColor = 2;
  dm->dmDuplex = 1;
  dm->dmCollate = 0;
  PsCoreDevmode core{kCoreSignature, kCoreVersion, WORD(sizeof(PsCoreDevmode)), 0, oemSize};
  std::memcpy(CorePart(dm), &core, sizeof core);
  return buf;
}

void MergePublicFields(DEVMODEW* out, const DEVMODEW* in) {
  // A shorter, older structure yields only the fields lying wholly inside it: with dmSize 188,
  // dmICMMethod at offset 188 is left out even if its bit is set.
  const size_t have = std::min<size_t>(in->dmSize, sizeof(DEVMODEW));
  auto inside = [&](size_t offset, size_t size) { return offset + size <= have; };
#define TAKE(bit, field)                                                          \
  if ((in->dmFields & (bit)) && inside(offsetof(DEVMODEW, field), sizeof in->field)) { \
    out->field = in->field;                                                       \
    out->dmFields |= (bit);                                                       \
  }
  TAKE(DM_ORIENTATION, dmOrientation)
  TAKE(DM_PAPERSIZE, dmPaperSize)
  TAKE(DM_PAPERLENGTH, dmPaperLength)
  TAKE(DM_PAPERWIDTH, dmPaperWidth)
  TAKE(DM_SCALE, dmScale)
  TAKE(DM_COPIES, dmCopies)
  TAKE(DM_DEFAULTSOURCE, dmDefaultSource)
  TAKE(DM_PRINTQUALITY, dmPrintQuality)
  TAKE(DM_COLOR, dmColor)
  TAKE(DM_DUPLEX, dmDuplex)
  TAKE(DM_YRESOLUTION, dmYResolution)
  TAKE(DM_TTOPTION, dmTTOption)
  TAKE(DM_COLLATE, dmCollate)
  TAKE(DM_MEDIATYPE, dmMediaType)
  TAKE(DM_ICMMETHOD, dmICMMethod)
#undef TAKE
}

}  // namespace psdriver
