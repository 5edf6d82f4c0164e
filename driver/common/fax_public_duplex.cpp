#include "fax_public_duplex.h"

#include <cstring>

namespace {

constexpr BYTE kAutoBinding = 14, kLeftBinding = 15, kTopBinding = 17;
// A paper entry of table "PaperSize": its id at 16, the long-edge flag at 440.
constexpr DWORD kPaperEntrySize = 884, kPaperIdAt = 16, kPaperLongEdgeAt = 440;

// The orientation of the sheet (1 portrait, 2 landscape): N-up kinds 1 and 3
// turn the pages on the sheet, the layout switch turns the sheet unless the
// job is a poster.
BYTE SheetOrientation(const OEMDEV_FAX& s) {
  const int n = s.bNup ? s.nNup : 0;
  const bool poster = n >= 7 && n <= 9;
  const int k = poster ? 0 : n;
  BYTE r;
  if (k == 1 || k == 3) r = s.nOrientation == 1 ? 2 : 1;
  else if (k == 0 || k == 2 || k == 4 || k == 5) r = s.nOrientation == 1 ? 1 : 2;
  else return static_cast<BYTE>(s.nOrientation);
  if (s.bLayout && !poster) r = r == 1 ? 2 : 1;
  return r;
}

// Whether two-sided sheets turn on their long edge for the binding edge.
bool TurnsOnLongEdge(const OEMDEV_FAX& s, bool paperBoundOnLongEdge) {
  const BYTE sheet = SheetOrientation(s);
  BYTE edge = s.nBinding;
  if (edge == kAutoBinding) {
    const bool portrait = sheet == 1;
    edge = paperBoundOnLongEdge == portrait ? kTopBinding : kLeftBinding;
  }
  switch (edge) {
    case 0: case 1: case 2: case 3: case 10: case 12:
      return true;
    case 15: case 16:
      return sheet == 1;
    case 17:
      return sheet != 1;
    default:
      return false;
  }
}

}  // namespace

SHORT FaxPublicDuplex(const OEMDEV_FAX& s, bool paperBoundOnLongEdge) {
  if (s.nDuplex == 1) return 1;
  if (s.nDuplex == 3 || s.nDuplex == 4 || s.bMusenToji) return 2;
  if (s.nDuplex == 2) return TurnsOnLongEdge(s, paperBoundOnLongEdge) ? 2 : 3;
  return 0;
}

INT16 FaxBindingPaperId(const OEMDEV_FAX& s) {
  const INT16 out = s.nOutPaperSize;
  INT16 id = out == 356 || out == 357 || out == 358 ? s.nPaperSize : out;
  if ((WORD(id) & 0x1000) || (id >= 512 && id <= 521)) id = 256;
  return id;
}

bool ReadModelPaperLongEdge(ModelDataFile* f, INT32 paperId) {
  bool longEdge = false;
  if (!f) return false;
  WalkModelTableDisplayOrder(f, "PaperSize", [&](DWORD, DWORD offset, const ModelTableEntry&, LPCSTR) {
    BYTE e[kPaperEntrySize];
    if (!ReadModelDataRecord(f, offset, sizeof(e), e)) return false;
    INT32 id;
    DWORD flag;
    std::memcpy(&id, e + kPaperIdAt, 4);
    if (id != paperId) return true;
    std::memcpy(&flag, e + kPaperLongEdgeAt, 4);
    longEdge = flag != 0;
    return false;
  });
  return longEdge;
}
