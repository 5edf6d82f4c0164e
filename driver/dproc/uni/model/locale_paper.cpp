#include "model/locale_paper.h"

#include <algorithm>
#include <cstring>

#include "base/units.h"
#include "model/default_settings.h"
#include "model/library_state.h"
#include "model/paper_list.h"
#include "plat/settings.h"

INT16 g_nDefaultPaperId = 9;

INT32 GetUserCountryCode() { return INT32(plat::settings::Country()); }
BOOL IsInchLocale() { return plat::settings::Measure() == 1 ? TRUE : FALSE; }

INT32 ReadPaperSizeTableDefault(ModelDataFile* f) {
  if (!f) return -1;
  const DWORD at = FindModelDataTable(f, "PaperSize");
  ModelTableHeader h{};
  if (!at || !ReadModelTableHeader(f, at, &h) || !h.dwFirstEntry) return -1;
  BYTE r[kPaperSizeRecordSize];
  if (!ReadModelDataRecord(f, h.dwFirstEntry, sizeof(r), r)) return -1;
  INT32 id;
  std::memcpy(&id, r + 16, 4);
  return id > 0 ? id : -1;
}

std::string GetLocaleDefaultPaperKey(const ModelTable* mt, ModelDataFile* f) {
  const INT32 country = GetUserCountryCode();
  INT32 id = -1;
  for (int i = 0; const PaperSizeEntry* p = PaperListAt(mt, i); ++i) {
    for (int c = 0; c < 47 && p->Countries[c]; ++c) {
      if (p->Countries[c] == country) {
        id = p->nId;
        break;
      }
    }
    if (id != -1) break;
  }
  if (id == -1) id = ReadPaperSizeTableDefault(f);
  if (id == -1) return std::string();
  for (int i = 0; const PaperSizeEntry* p = PaperListAt(mt, i); ++i)
    if (p->nId == id) return std::string(p->szKey, strnlen(p->szKey, sizeof(p->szKey)));
  return std::string();
}

INT16 ApplyLocaleDefaultPaper(const ModelTable* mt, const void*, ModelDataFile* f) {
  OEMDEV& d = g_DefaultDocSettings;
  const std::string key = GetLocaleDefaultPaperKey(mt, f);
  for (int i = 0; const PaperSizeEntry* p = PaperListAt(mt, i); ++i) {
    if (key.empty() || key != p->szKey) continue;
    d.nPaperSize = INT16(p->nId);
    d.sizPaper.cx = INT16(p->nWidth);
    d.sizPaper.cy = INT16(p->nLength);
    d.rcMargin.left = INT16(p->rcPrintable[0]);
    d.rcMargin.top = INT16(p->rcPrintable[1]);
    d.rcMargin.right = INT16(p->rcPrintable[2]);
    d.rcMargin.bottom = INT16(p->rcPrintable[3]);
    break;
  }
  d.sizInUserDefPaperMM.cx = d.sizOutUserDefPaperMM.cx = d.sizPaper.cx;
  d.sizInUserDefPaperMM.cy = d.sizOutUserDefPaperMM.cy = d.sizPaper.cy;
  const bool mfp = mt && mt->bPaperFigureMFP;
  const INT32 cx = mfp ? MmTenthsToInchThousandths(d.sizPaper.cx) : MmTenthsToInchHundredths(d.sizPaper.cx);
  const INT32 cy = mfp ? MmTenthsToInchThousandths(d.sizPaper.cy) : MmTenthsToInchHundredths(d.sizPaper.cy);
  d.sizInUserDefPaperIN.cx = d.sizOutUserDefPaperIN.cx = cx;
  d.sizInUserDefPaperIN.cy = d.sizOutUserDefPaperIN.cy = cy;
  const BYTE inch = IsInchLocale() ? 1 : 0;
  d.byUnitInUserDefPaper = inch;
  d.byUnitOutUserDefPaper = inch;
  d.byBindingUnit = inch;
  d.byImageShiftUnit = inch;
  g_nDefaultPaperId = d.nPaperSize;
  return d.nPaperSize;
}

void ApplyLocaleDefaultPaperFromModelFile() {
  const std::u16string path = LibraryFilePath(u"_D.WRB");
  ModelDataFile* f = OpenModelDataFile(path.c_str());
  ApplyLocaleDefaultPaper(g_pModelTable, nullptr, f);
  if (f) CloseModelDataFile(f);
}

ZEMRA_EXPORT DWORD Prc_GetDefaultInPaperKey(LPSTR buffer, DWORD size, ModelDataFile* f) {
  const std::string key = GetLocaleDefaultPaperKey(g_pModelTable, f);
  if (buffer && size) {
    std::memset(buffer, 0, size);
    std::memcpy(buffer, key.data(), std::min<size_t>(key.size(), size - 1));
  }
  return DWORD(key.size() + 1);
}
