/*
 * Builds and merges the 7544-byte private settings record that travels behind a public DEVMODE,
 * and keeps the two in agreement. OemDevMode is the entry point: it reports the record size, fills
 * in defaults, or merges an input pair into an output pair. A merge first copies the input record,
 * or the defaults when the input is invalid, then lets the public fields override the copy. The
 * checksum is stamped last, because validation recomputes it over the finished record. Paper,
 * duplex, binding and resolution decisions depend on the shared model table and on the spooler's
 * forms and printer data.
 */
#include "oem_devmode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/units.h"
#include "base/vendor_name.h"
#include "model/default_settings.h"
#include "model/device_options.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "model/paper_list.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "settings/device_option.h"
#include "settings/dialog_helpers.h"
#include "settings/dmode_exports.h"
#include "settings/output_paper.h"
#include "settings/paper_geometry.h"
#include "settings/settings_rules.h"
#include "settings/sheet_geometry.h"
#include "settings/user_key.h"

namespace {

constexpr DWORD kRecordSize = kOemDevFrame.size;  // 7544
// Public DEVMODE field bits.
constexpr DWORD kDmOrientation = 0x1, kDmPaperSize = 0x2, kDmPaperLength = 0x4, kDmPaperWidth = 0x8,
                kDmScale = 0x10, kDmCopies = 0x100, kDmDefaultSource = 0x200, kDmPrintQuality = 0x400,
                kDmDuplex = 0x1000, kDmYResolution = 0x2000, kDmCollate = 0x8000;
// Paper ids with bit 0x1000 are 1-based indexes into the spooler's forms.
constexpr INT32 kFormIndexBit = 0x1000;
// The input-tray values the model's public default source may take.
constexpr SHORT kTrayValues[] = {7, 257, 258, 259, 260, 261, 4, 1000};

// The table may be null, so code that dereferences it tests it first.
const ModelTable* Model() { return g_pModelTable; }

// The printer's name through its handle, or empty.
std::u16string PrinterNameOf(HANDLE printer) {
  if (!printer) return {};
  DWORD needed = 0;
  // The first call passes no buffer and only learns the size needed; the second one fills it.
  GetPrinterW(printer, 1, nullptr, 0, &needed);
  if (!needed) return {};
  std::vector<BYTE> buf(needed);
  if (!GetPrinterW(printer, 1, buf.data(), needed, &needed)) return {};
  const auto* pi = reinterpret_cast<const PRINTER_INFO_1W*>(buf.data());
  // pName points into buf, so the text is copied out before the buffer is freed.
  return pi->pName ? std::u16string(pi->pName) : std::u16string();
}

// The printer's driver name through its handle, or empty.
std::u16string DriverNameOf(HANDLE printer) {
  if (!printer) return {};
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 1, nullptr, 0, &needed);
  if (!needed) return {};
  std::vector<BYTE> buf(needed);
  if (!GetPrinterDriverW(printer, nullptr, 1, buf.data(), needed, &needed)) return {};
  const auto* di = reinterpret_cast<const DRIVER_INFO_1W*>(buf.data());
  return di->pName ? std::u16string(di->pName) : std::u16string();
}

// A stored value counts only when the read succeeds and returns exactly four bytes; otherwise the
// caller's fallback stands.
DWORD ReadPrinterDword(HANDLE printer, LPCWSTR name, DWORD fallback) {
  DWORD type = 0, got = 0, v = 0;
  if (!printer) return fallback;
  if (GetPrinterDataW(printer, const_cast<LPWSTR>(name), &type, reinterpret_cast<BYTE*>(&v), sizeof v, &got) !=
          ERROR_SUCCESS ||
      got != sizeof v)
    return fallback;
  return v;
}

bool IsNt4() { return GetOsVersionClass() == 0; }

// The spooler's forms (level 1), empty when they cannot be read.
std::vector<BYTE> ReadForms(HANDLE printer, DWORD* count) {
  *count = 0;
  // On failure the count stays 0, so the callers' index checks reject any form index. The names
  // inside the records point into the returned buffer, which must outlive their use.
  DWORD needed = 0, n = 0;
  EnumFormsW(printer, 1, nullptr, 0, &needed, &n);
  if (!needed) return {};
  std::vector<BYTE> buf(needed);
  if (!EnumFormsW(printer, 1, buf.data(), needed, &needed, &n)) return {};
  *count = n;
  return buf;
}

// Walks the model's list until its null end and returns the first entry with this id, or null.
const PaperSizeEntry* FindModelPaper(INT32 id) {
  for (int i = 0; const PaperSizeEntry* p = PaperListAt(Model(), i); ++i)
    if (p->nId == id) return p;
  return nullptr;
}

bool InRange(LONG v, LONG lo, LONG hi) { return v >= lo && v <= hi; }

}  // namespace

bool IsFormUsableAsPaper(const FORM_INFO_1W* form) {
  const ModelTable* mt = Model();
  if (!form || !mt) return false;
  const LONG cx = form->Size.cx, cy = form->Size.cy;  // thousandths of a millimetre
  SIZE lo{}, hi{};
  // The model's limits are in tenths of a millimetre, hence the factor 100: a limit of 2100 is
  // compared as 210000.
  GetUserPaperSizeRangeWithLarge(mt, &lo, &hi);
  const bool overall = InRange(cx, lo.cx * 100, hi.cx * 100) && InRange(cy, lo.cy * 100, hi.cy * 100);
  // Width and length must fit the same family of limits. The overall range alone would let a width
  // allowed only for large paper pair with a length allowed only for long paper.
  const bool normal = InRange(cx, mt->wUserPaperWidthMin * 100, mt->wUserPaperWidthMax * 100) &&
                      InRange(cy, mt->wUserPaperLengthMin * 100, mt->wUserPaperLengthMax * 100);
  const bool longer = mt->bUseLongLengthPaper &&
                      InRange(cx, mt->wLongPaperWidthMin * 100, mt->wLongPaperWidthMax * 100) &&
                      InRange(cy, mt->wLongPaperLengthMin * 100, mt->wLongPaperLengthMax * 100);
  const bool larger = mt->bUseLargeCustomPaper &&
                      InRange(cx, mt->wLargePaperWidthMin * 100, mt->wLargePaperWidthMax * 100) &&
                      InRange(cy, mt->wLargePaperLengthMin * 100, mt->wLargePaperLengthMax * 100);
  bool usable = overall && (normal || longer || larger);
  // A size outside the custom limits is still usable when it equals a paper of the model exactly.
  if (!usable && !normal) {
    for (int i = 0; const PaperSizeEntry* p = PaperListAt(mt, i); ++i)
      if (LONG(p->nWidth) * 100 == cx && LONG(p->nLength) * 100 == cy) usable = true;
  }
  if (usable && mt->bPaperLLargerThanW && cx > cy) usable = false;
  // A form named like a paper of the model is refused, whatever its size. The comparison respects
  // case.
  if (usable && form->pName) {
    for (int i = 0; const PaperSizeEntry* p = PaperListAt(mt, i); ++i)
      if (lstrcmpW(p->szName, form->pName) == 0) return false;
  }
  return usable;
}

namespace {

// An id with the form bit is tried as a form first: it must be usable, and either be flagged
// FORM_USER or be permitted by allowServerForms. If that fails, the id can still be found in the
// model's list.
bool IsPaperSizeIdSupported(POEMDMPARAM p, INT32 id, bool allowServerForms) {
  if (id & kFormIndexBit) {
    DWORD count = 0;
    std::vector<BYTE> forms = ReadForms(p->hPrinter, &count);
    // The index counts from 1, so 0x1003 is form 3 and sits at forms[2]; 0 is no form.
    const DWORD index = DWORD(id & 0xFFF);
    if (index >= 1 && index <= count) {
      const auto* f = reinterpret_cast<const FORM_INFO_1W*>(forms.data()) + (index - 1);
      if (IsFormUsableAsPaper(f) && (f->Flags == FORM_USER || allowServerForms)) return true;
    }
  }
  return FindModelPaper(id) != nullptr;
}

// Looks for an id whose size matches the public width and length: first the user form at the index
// in the low 12 bits, then the model's papers. Without a match the id comes back unchanged.
INT32 FindPaperIdForPublicSize(HANDLE printer, const DEVMODEW* dm) {
  DWORD count = 0;
  std::vector<BYTE> forms = ReadForms(printer, &count);
  const DWORD index = DWORD(SHORT(dm->dmPaperSize)) & 0xFFF;
  if (index >= 1 && index <= count) {
    const auto* f = reinterpret_cast<const FORM_INFO_1W*>(forms.data()) + (index - 1);
    // Form sizes are rounded to tenths of a millimetre before comparing, so both 209960 and 210040
    // equal 2100.
    if (f->Flags == FORM_USER && IsFormUsableAsPaper(f) && (f->Size.cx + 50) / 100 == dm->dmPaperWidth &&
        (f->Size.cy + 50) / 100 == dm->dmPaperLength)
      return INT32(index) | kFormIndexBit;
  }
  // Each side may differ by up to 0.3 mm: a width of 2102 matches a paper of 2100, 2104 does not.
  // The first match in list order wins.
  for (int i = 0; const PaperSizeEntry* pp = PaperListAt(Model(), i); ++i)
    if (std::abs(pp->nLength - dm->dmPaperLength) <= 3 && std::abs(pp->nWidth - dm->dmPaperWidth) <= 3) return pp->nId;
  return dm->dmPaperSize;
}

// The calling process's executable is file (compared without case).
bool HostIs(const char16_t* file) {
  // The buffer holds at most 15 characters, so a longer executable name is compared by its first
  // 15 only and cannot equal its full name.
  WCHAR name[16] = {};
  GetHostProcessName(name);
  return lstrcmpiW(name, file) == 0;
}

DWORD ExcelJobCtrl(HANDLE printer) { return DWORD(ReadExcelJobCtrl(printer, nullptr)); }

// The per-user "FormCount" (0 when the key or value is missing).
DWORD ReadFormCount(HANDLE printer) {
  const std::u16string name = PrinterNameOf(printer);
  const std::u16string driver = DriverNameOf(printer);
  // The leading backslashes of a network printer name are dropped, as the key path already ends in
  // one. A name such as \\server\printer then leads to the subkey server\printer.
  size_t skip = 0;
  while (skip < name.size() && name[skip] == u'\\') ++skip;
  std::u16string path = u"Software\\";
  path += g_szVendorName;
  path += u"\\" + driver + u"\\" + name.substr(skip);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  DWORD v = 0, type = 0, size = sizeof v;
  const LONG rc = RegQueryValueExW(key, u"FormCount", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
  RegCloseKey(key);
  // Only a four-byte REG_DWORD counts; any other type or size reads as 0.
  return rc == ERROR_SUCCESS && type == REG_DWORD && size == sizeof v ? v : 0;
}

// The last steps of modes 2 to 4: the host application's name, secure print
// when the printer fixes it, and the checksum.
void FinalSteps(POEMDMPARAM p) {
  auto* s = static_cast<OEMDEV*>(p->pOEMDMOut);
  if (!s) return;
  WCHAR app[16] = {};
  GetHostProcessName(app);
  // Copies 15 characters, 30 bytes starting at offset 7498, and leaves out the closing zero of
  // app.
  std::memcpy(reinterpret_cast<BYTE*>(s) + 7498, app, sizeof app - sizeof(WCHAR));
  DevOptionArea area{};
  ReadDevOptionData(&area, p->hPrinter);
  if (Model() && IsSecurePrintFixedForPrinter(Model(), &area, g_pDeviceOptionTable, p->hPrinter)) s->nOutputMethod = 3;
  // This must stay the last write to the record: IsOemDevmodeValid recomputes the checksum, and a
  // field changed afterwards would make the record invalid.
  s->dwChecksum = ComputeSettingsChecksum(s);
}

void Defaults(POEMDMPARAM p) {
  auto* s = static_cast<OEMDEV*>(p->pOEMDMOut);
  std::memcpy(s, &DefaultOemDev(), kRecordSize);
  // The DEVMODE is used for its device name when there is no printer handle. The call comes after
  // the copy, which would otherwise overwrite the monochrome values.
  ApplyMonoDriverDefaults(s, p->hPrinter, p->pPublicDMIn ? p->pPublicDMIn : p->pPublicDMOut);
  // The public fields that follow the defaults are written into the output
  // DEVMODE: the caller's input is left as it was given.
  if (DEVMODEW* out = p->pPublicDMOut) {
    out->dmPaperSize = s->nPaperSize;
    out->dmMediaType = DWORD(INT32(s->nMediaType));
    out->dmDefaultSource = s->nDefaultSource;
    out->dmPrintQuality = SHORT(s->nResoH);
    out->dmYResolution = SHORT(s->nResoV);
    // In the public field 1 is monochrome and 2 is colour; without a model table colour is
    // reported.
    out->dmColor = Model() && Model()->byDmColor == 2 ? 1 : 2;
  }
  if (s->nColorMatch != 7) s->ColorICM.nMethod = 1;
  if (DEVMODEW* out = p->pPublicDMOut) {
    const DWORD ldcol = ReadPrinterDword(p->hPrinter, u"LDCol", 0);
    // The field bit and the value are separate: outside the class tested by IsNt4 the bit is set
    // even when LDCol is 0, with dmCollate then 0.
    if (ldcol != 0 || !IsNt4()) out->dmFields |= kDmCollate;
    else out->dmFields &= ~kDmCollate;
    out->dmCollate = ldcol != 0 ? 1 : 0;
    s->bCollate = 0;
    out->dmICMMethod = 1;
  }
}

// Steps 3 to 13 of the convert and merge modes, on the public DEVMODEs and
// the records of the block.
void MergePublicFields(POEMDMPARAM p) {
  // All four blocks must be present, as they are dereferenced without a test; both callers check
  // this. s already holds the copied input record or the defaults, while sin is still the caller's
  // input.
  const ModelTable* mt = Model();
  const DEVMODEW* in = p->pPublicDMIn;
  DEVMODEW* out = p->pPublicDMOut;
  auto* s = static_cast<OEMDEV*>(p->pOEMDMOut);
  const auto* sin = static_cast<const OEMDEV*>(p->pOEMDMIn);
  // Collate.
  if (ReadPrinterDword(p->hPrinter, u"LDCol", 0) != 0 || !IsNt4()) {
    out->dmFields |= kDmCollate;
    out->dmCollate = in->dmCollate;
  } else {
    out->dmFields &= ~kDmCollate;
    out->dmCollate = 0;
  }
  // The Excel rule.
  const bool excelHost = HostIs(u"EXCEL.EXE");
  // When this host rule applies, the duplex bit is taken from the output, and the duplex step
  // below runs even if the input does not set its own bit.
  const bool excelCtrl = excelHost && ExcelJobCtrl(p->hPrinter) != 0;
  if (excelCtrl) out->dmFields &= ~kDmDuplex;
  // Paper size.
  if (mt) {
    DevOptionArea area{};
    ReadDevOptionData(&area, p->hPrinter);
    // Id 0 is passed on and resolved from width and length further down. An unsupported id is
    // replaced by one of matching size, unless the output id is 0, which then stays.
    if (in->dmPaperSize == 0 || IsPaperSizeIdSupported(p, in->dmPaperSize, area.UseServerForm != 0))
      out->dmPaperSize = in->dmPaperSize;
    else if (out->dmPaperSize != 0)
      out->dmPaperSize = SHORT(FindPaperIdForPublicSize(p->hPrinter, in));
    const INT32 id = out->dmPaperSize;
    if (id == kUserPaperId) {
      SIZE lo{}, hi{};
      GetPaperExtentRange(nullptr, &lo, &hi);
      // std::clamp requires the low bound not to exceed the high one, and the inner max guarantees
      // that even for an inverted range.
      out->dmPaperWidth = SHORT(std::clamp<LONG>(in->dmPaperWidth, lo.cx, std::max(lo.cx, hi.cx)));
      out->dmPaperLength = SHORT(std::clamp<LONG>(in->dmPaperLength, lo.cy, std::max(lo.cy, hi.cy)));
    } else if (id & kFormIndexBit) {
      DWORD count = 0;
      std::vector<BYTE> forms = ReadForms(p->hPrinter, &count);
      const DWORD index = DWORD(id & 0xFFF);
      // An index beyond the current forms leaves the output's width and length as they were.
      if (index >= 1 && index <= count) {
        const auto* f = reinterpret_cast<const FORM_INFO_1W*>(forms.data()) + (index - 1);
        out->dmPaperWidth = SHORT((f->Size.cx + 50) / 100);
        out->dmPaperLength = SHORT((f->Size.cy + 50) / 100);
      }
    } else if (const PaperSizeEntry* pp = FindModelPaper(id)) {
      out->dmPaperWidth = SHORT(pp->nWidth);
      out->dmPaperLength = SHORT(pp->nLength);
    }
    out->dmFields |= kDmPaperSize | kDmPaperLength | kDmPaperWidth;
    // The private paper size.
    INT32 nPaper = out->dmPaperSize;
    // The public id may stay 0, but the private record gets a real one: a model paper within 0.3
    // mm on both sides, otherwise the user-defined paper.
    if (nPaper == 0) {
      nPaper = kUserPaperId;
      for (int i = 0; const PaperSizeEntry* pp = PaperListAt(mt, i); ++i) {
        if (std::abs(pp->nWidth - in->dmPaperWidth) <= 3 && std::abs(pp->nLength - in->dmPaperLength) <= 3) {
          nPaper = pp->nId;
          break;
        }
      }
    }
    s->nPaperSize = INT16(nPaper);
    if (nPaper == kUserPaperId) {
      // The inch figures are recomputed only when the metric size changed, so an unchanged size
      // keeps its stored inches free of conversion rounding.
      if (s->sizInUserDefPaperMM.cx != out->dmPaperWidth || s->sizInUserDefPaperMM.cy != out->dmPaperLength) {
        s->sizInUserDefPaperMM.cx = out->dmPaperWidth;
        s->sizInUserDefPaperMM.cy = out->dmPaperLength;
        // The flag chooses the unit of the inch figures: 215.9 mm is 8.5 inches, which is 8500 in
        // thousandths and 850 in hundredths.
        const bool thousandths = mt->bPaperFigureMFP != 0;
        s->sizInUserDefPaperIN.cx = thousandths ? MmTenthsToInchThousandths(out->dmPaperWidth)
                                                : MmTenthsToInchHundredths(out->dmPaperWidth);
        s->sizInUserDefPaperIN.cy = thousandths ? MmTenthsToInchThousandths(out->dmPaperLength)
                                                : MmTenthsToInchHundredths(out->dmPaperLength);
      }
      s->sizPaper.cx = s->sizInUserDefPaperMM.cx;
      s->sizPaper.cy = s->sizInUserDefPaperMM.cy;
    } else {
      s->sizPaper.cx = out->dmPaperWidth;
      s->sizPaper.cy = out->dmPaperLength;
    }
  }
  // Scale.
  if ((in->dmFields & kDmScale) && in->dmScale != 0) out->dmScale = in->dmScale;
  // Default source.
  const bool known = std::find(std::begin(kTrayValues), std::end(kTrayValues), in->dmDefaultSource) !=
                     std::end(kTrayValues);
  // A source outside the table becomes 7, automatic selection, and the private record takes the
  // same value so that the two cannot differ.
  out->dmDefaultSource = known ? in->dmDefaultSource : 7;
  out->dmFields |= kDmDefaultSource;
  s->nDefaultSource = out->dmDefaultSource;
  // The method comes from the input's private record, not from the public input field.
  out->dmICMMethod = DWORD(sin->ColorICM.nMethod);
  // Duplex.
  const bool excelCase = excelCtrl && !HostIs(u"spoolsv.exe");
  if (mt && ((in->dmFields & kDmDuplex) || excelCase)) {
    // Evaluated before any branch below changes nDuplex, so it judges the setting that was copied
    // into the record.
    const bool bookletRule = (!mt->bBookletByDriver && (s->nDuplex == 3 || s->nDuplex == 4)) ||
                             (mt->bAdhesiveBind && s->bMusenToji);
    if (excelCase) {
      out->dmDuplex = in->dmDuplex;
      s->nDuplex = sin->nDuplex;
      s->nBinding = sin->nBinding;
      if (bookletRule) MergeBindingFromOrientation(s);
    } else {
      // Public 2 and 3 are the two-sided modes, turned on the long and the short edge.
      const bool duplex = in->dmDuplex == 2 || in->dmDuplex == 3;
      if (bookletRule) {
        if (!duplex) s->nDuplex = 1;
        else MergeBindingFromPublicOrientation(s, in);
      } else if (s->nDuplex != 3 && s->nDuplex != 4) {
        // Both two-sided public modes collapse into private 2, so the edge that tells them apart
        // has to be carried over by the calls that follow. Private modes 3 and 4 never get here
        // and keep their value.
        s->nDuplex = duplex ? 2 : 1;
        if (mt->b4Bind) ResetBindingForLayout(s, duplex ? in->dmDuplex : 1);
        else if (duplex) MergeDuplexFromPublicDuplex(s, in);
      }
    }
    // The public field is derived again from the merged record, or from the defaults under the
    // host rule, so it follows the private decision rather than the raw input.
    SetPublicDuplex(out, excelCase ? &DefaultOemDev() : s, excelCase ? TRUE : FALSE);
  }
  // Resolution.
  if (mt && (in->dmFields & (kDmPrintQuality | kDmYResolution)) &&
      !(in->dmPrintQuality == s->nResoH && in->dmYResolution == s->nResoV)) {
    const ResolutionOption* first = nullptr;
    const ResolutionOption* last = nullptr;
    // Several entries may share one pair of resolutions. The first supplies the resolution fields,
    // the last supplies byResolution, and with no match the record keeps what it had.
    for (int i = 0; const auto* r = OptionAt<ResolutionOption>(mt->pResolutionList, i); ++i) {
      if (r->nResoH != in->dmPrintQuality || r->nResoV != in->dmYResolution) continue;
      if (!first) first = r;
      last = r;
    }
    if (first) {
      s->nResoH = first->nResoH;
      s->nResoV = first->nResoV;
      s->nResoHV = first->nResoHV;
      s->byResolution = BYTE(last->nValue);
    }
  }
  // This may change the binding, so it runs before the edge step, which then converts whatever it
  // leaves.
  if (mt && mt->b4Bind) AdjustBindingForNupLayout(s);
  // The binding edge into the family of the sheet.
  if (s->nDuplex == 2) {
    const bool longEdge = IsDuplexNoTumble(mt, s->nOrientation, s) != 0;
    auto move = [&](const BYTE* from, const BYTE* to, int n) {
      for (int i = 0; i < n; ++i)
        if (s->nBinding == from[i]) {
          s->nBinding = to[i];
          return;
        }
    };
    // The arrays are read in pairs: on a long-edge sheet 4 becomes 2 and 6 becomes 0, and on a
    // short-edge sheet 0 becomes 6 and 2 becomes 4. A binding in neither source array, such as 14,
    // is kept. Entries at the same index must stay together when one is added.
    static const BYTE kShortEdges[] = {4, 5, 6, 7, 11}, kLongEdges[] = {2, 3, 0, 1, 10};
    static const BYTE kLongFrom[] = {0, 1, 2, 3, 10}, kShortTo[] = {6, 7, 4, 5, 11};
    if (longEdge) move(kShortEdges, kLongEdges, 5);
    else move(kLongFrom, kShortTo, 5);
  }
  // Overlay: without a device overlay mode, a form needs stored form files.
  if (mt && mt->nOverlayDlgType != 0 && sin->bOverlay && ReadFormCount(p->hPrinter) == 0) {
    s->bOverlay = 0;
    std::memset(s->szOvlFname_PS, 0, sizeof s->szOvlFname_PS);
  }
}

}  // namespace

// Does nothing unless all four blocks are present. The checksum is not renewed here, so a caller
// that keeps the record must compute it afterwards.
void MergePublicDevmodeFields(POEMDMPARAM p) {
  if (p && p->pPublicDMIn && p->pPublicDMOut && p->pOEMDMIn && p->pOEMDMOut) MergePublicFields(p);
}

const OEMDEV& DefaultOemDev() { return g_DefaultDocSettings; }

DWORD CoreDriverPartSize(const DEVMODEW* dm) {
  // The size is a 16-bit value at bytes 8 and 9 of the driver area, so that area must be longer
  // than 10 bytes. A shorter one counts as having no core part.
  if (!dm || dm->dmDriverExtra <= 10) return 0;
  WORD v = 0;
  // The driver area starts dmSize bytes in, which may differ from sizeof(DEVMODEW). The copy
  // avoids relying on alignment.
  std::memcpy(&v, reinterpret_cast<const BYTE*>(dm) + dm->dmSize + 8, sizeof v);
  return v;
}

bool IsOemDevmodeValid(HANDLE, const DEVMODEW* dm, const OEMDEV* s) {
  if (!s) return false;
  // The extra bytes must be exactly this record plus the core part: with a core part of 600 only
  // 8144 passes. Without a DEVMODE the record is judged on its own.
  if (dm && dm->dmDriverExtra != kRecordSize + CoreDriverPartSize(dm)) return false;
  const OEMDEV& d = DefaultOemDev();
  // A record made for a different model or page language fails the comparison with the defaults
  // even when its checksum is right.
  return s->dwSize == INT32(kRecordSize) && s->dwSignature == oemdev::kSignature && s->dwVersion == oemdev::kVersion &&
         s->dwSize2 == INT32(kRecordSize) && std::memcmp(s->szModelId, d.szModelId, sizeof d.szModelId) == 0 &&
         std::memcmp(s->szPdl, d.szPdl, sizeof d.szPdl) == 0 && s->dwChecksum == ComputeSettingsChecksum(s);
}

OEMDEV* FindOemDevInDevmode(DEVMODEW* dm) {
  if (!dm || dm->dmDriverExtra <= 12) return nullptr;
  BYTE* area = reinterpret_cast<BYTE*>(dm) + dm->dmSize;
  const DWORD extra = dm->dmDriverExtra;
  // Every byte offset is tried, so the record needs no known or aligned position. The guard above
  // keeps extra - 12 from wrapping below zero. The first place where all three leading words match
  // decides the result.
  for (DWORD at = 0; at < extra - 12; ++at) {
    DWORD w[3];
    std::memcpy(w, area + at, sizeof w);
    if (w[0] == kRecordSize && w[1] == oemdev::kSignature && w[2] == DWORD(oemdev::kVersion)) {
      // The record is used only when all of it lies inside the DEVMODE.
      return at + kRecordSize <= extra ? reinterpret_cast<OEMDEV*>(area + at) : nullptr;
    }
  }
  return nullptr;
}

bool CheckDevmodeOemPart(HANDLE printer, const DEVMODEW* dm) {
  if (!dm || dm->dmDriverExtra < kRecordSize) return false;
  if (dm->dmDriverExtra != kRecordSize + CoreDriverPartSize(dm)) return false;
  // The cast only satisfies the search's signature; the search and the validity check read without
  // writing.
  const OEMDEV* s = FindOemDevInDevmode(const_cast<DEVMODEW*>(dm));
  if (!s) return true;
  return IsOemDevmodeValid(printer, dm, s);
}

void ApplyMonoDriverDefaults(OEMDEV* s, HANDLE printer, const DEVMODEW* dm) {
  std::u16string driver;
  if (printer) {
    driver = DriverNameOf(printer);
  } else if (dm && dm->dmDeviceName[0]) {
    // The array is one character longer than dmDeviceName, which may fill its 32 characters
    // without a closing zero.
    WCHAR name[CCHDEVICENAME + 1] = {};
    std::memcpy(name, dm->dmDeviceName, sizeof dm->dmDeviceName);
    HANDLE h = nullptr;
    if (OpenPrinterW(name, &h, nullptr) && h) {
      driver = DriverNameOf(h);
      ClosePrinter(h);
    }
  }
  // The ending must be exactly "Mono", with that case.
  const bool mono = driver.size() >= 4 && driver.compare(driver.size() - 4, 4, u"Mono") == 0;
  // The record stays in colour only when the model is a colour device and the driver name lacks
  // the ending. Without a model table the monochrome values are therefore applied.
  if (!mono && Model() && Model()->bColorDevice) return;
  s->nColorMode = 1;
  s->nCPE_CP_Color = 1;
  s->nCPE_SS_Color = 1;
  s->DateTimePageNo.nDT_Color = 1;
  s->DateTimePageNo.nPN_PrintNumColor = 1;
  s->nHFE_TextColor = 1;
  s->DevOvlInfo.DevOvlSurface.nDevOvlColor = 2;
  s->DevOvlInfo.DevOvlBack.nDevOvlColor = 2;
}

// Writes only dmDuplex and returns whether its value changed.
BOOL SetPublicDuplex(DEVMODEW* out, const OEMDEV* s, BOOL useDefaults) {
  const OEMDEV* r = useDefaults ? &DefaultOemDev() : s;
  const ModelTable* mt = Model();
  const SHORT before = out->dmDuplex;
  if ((mt && mt->b4Bind) || useDefaults) {
    // The order matters: private 2 gives public 2 when the sheet turns on the long edge. Modes 3
    // and 4 and bMusenToji also give 2, even with a short edge. Only then does a remaining private
    // 2 become 3, and everything else is one-sided.
    if (r->nDuplex == 2 && IsDuplexNoTumble(mt, r->nOrientation, r)) out->dmDuplex = 2;
    else if (r->nDuplex == 3 || r->nDuplex == 4 || r->bMusenToji) out->dmDuplex = 2;
    else if (r->nDuplex == 2) out->dmDuplex = 3;
    else out->dmDuplex = 1;
  } else {
    const bool nup = r->bNup && r->nNup < 7;
    // Here the public value is left alone, so the result is FALSE, unchanged.
    if (nup && r->nBinding != 14 && r->nDuplex == 2) return FALSE;
    UpdatePublicDuplex(out, r);
  }
  return out->dmDuplex != before;
}

// Returns 1 when the binding changed and 0 when it was already valid or the layout is left alone.
int AdjustBindingForNupLayout(OEMDEV* s) {
  const int kind = s->bNup && s->nNup < 7 ? s->nNup : 0;
  // Layouts from 6 upwards keep their binding, so kind is at most 5 below this point.
  if (s->bNup && s->nNup >= 6) return 0;
  const BYTE before = s->nBinding;
  const ModelTable* mt = Model();
  if (!(mt && mt->b4Bind)) {
    // Without b4Bind the valid bindings are 14 to 17, and anything else falls back to 14.
    if (s->nBinding < 14 || s->nBinding > 17) s->nBinding = 14;
    return s->nBinding != before;
  }
  const bool portrait = s->nOrientation != 2;
  const bool k13 = kind == 1 || kind == 3;
  // Kinds 1 and 3 swap the family that the orientation alone would give: portrait is family 0 but
  // becomes 1 with kind 1, and landscape goes from 1 to 0.
  const int family = portrait ? (k13 ? 1 : 0) : (k13 ? 0 : 1);
  BYTE& e = s->nBinding;
  // Family 1 keeps bindings 2 to 5 and family 0 keeps 0, 1, 6 and 7. A binding of the other family
  // moves to its counterpart, so 6 becomes 4 in family 1 and 4 becomes 6 in family 0. Values from
  // 8 upwards become 2 or 0.
  if (family == 1) {
    if (e == 1) e = 3;
    else if (e == 6) e = 4;
    else if (e == 7) e = 5;
    else if (e < 2 || e > 5) e = 2;
  } else {
    if (e == 2 || e >= 8) e = 0;
    else if (e == 3) e = 1;
    else if (e == 4) e = 6;
    else if (e == 5) e = 7;
  }
  return e != before;
}

void GetHostProcessName(WCHAR out[16]) {
  // The buffer is cleared first and at most 15 characters are copied, so the result is
  // zero-terminated, and empty on failure.
  std::memset(out, 0, 16 * sizeof(WCHAR));
  WCHAR path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A length of MAX_PATH means the path was cut off, and its last part may then not be the file
  // name.
  if (n == 0 || n >= MAX_PATH) return;
  std::u16string_view p(path, n);
  const size_t cut = p.find_last_of(u"/\\");
  if (cut != std::u16string_view::npos) p.remove_prefix(cut + 1);
  std::memcpy(out, p.data(), std::min<size_t>(p.size(), 15) * sizeof(WCHAR));
}

DWORD ReadDevOptionData(DevOptionArea* out, HANDLE printer) {
  // The output is cleared before anything can fail, so callers may ignore the result and read
  // zeros for missing options.
  std::memset(out, 0, sizeof *out);
  if (!printer) return 0;
  DWORD type = 0, got = 0;
  DevOptionArea read{};
  if (GetPrinterDataW(printer, const_cast<LPWSTR>(u"DevOption"), &type, reinterpret_cast<BYTE*>(&read), sizeof read,
                      &got) != ERROR_SUCCESS ||
      got != sizeof read)
    return 0;  // a damaged value counts as missing
  *out = read;
  return 1;
}

BOOL MergeOemDevmode(POEMDMPARAM p) {
  auto* out = static_cast<OEMDEV*>(p->pOEMDMOut);
  const auto* in = static_cast<const OEMDEV*>(p->pOEMDMIn);
  if (!in || !out) return 0;
  // The input record is checked together with its public DEVMODE, so a wrong driver area size also
  // leads to the defaults.
  if (!IsOemDevmodeValid(p->hPrinter, p->pPublicDMIn, in)) {
    std::memcpy(out, &DefaultOemDev(), kRecordSize);
  } else {
    // Both records are exactly the record size once the input is valid.
    std::memcpy(out, in, kRecordSize);
    oemdev::DropKeys(out, oemdev::kFramePs);
  }
  const DEVMODEW* pin = p->pPublicDMIn;
  DEVMODEW* pout = p->pPublicDMOut;
  if (pin && (pin->dmFields & kDmCopies)) {
    // Without a model limit the most is 1. With a limit of 99, a request for 0 gives 1 and one for
    // 150 gives 99.
    const INT32 most = Model() && Model()->wCopiesMax ? Model()->wCopiesMax : 1;
    out->nCopies = WORD(std::clamp<INT32>(pin->dmCopies, 1, std::max(1, most)));
    if (pout) pout->dmCopies = SHORT(out->nCopies);
  }
  if (pin && (pin->dmFields & kDmOrientation)) {
    // Any value other than 1 and 2 is ignored; the public output then receives the orientation the
    // record already had.
    if (pin->dmOrientation == 1 || pin->dmOrientation == 2) out->nOrientation = BYTE(pin->dmOrientation);
    if (pout) pout->dmOrientation = out->nOrientation;
  }
  // These four fields are part of the validity check. The checksum does not yet match the changes
  // made here and is renewed by FinalSteps.
  out->dwSize = INT32(kRecordSize);
  out->dwSize2 = INT32(kRecordSize);
  out->dwSignature = oemdev::kSignature;
  out->dwVersion = oemdev::kVersion;
  return 1;
}

HRESULT OemDevMode(DWORD mode, POEMDMPARAM p) {
  // The mode constants are taken as one continuous range, so everything between the two ends
  // reaches the switch.
  if (!p || mode < OEMDM_SIZE || mode > OEMDM_MERGE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return E_FAIL;
  }
  switch (mode) {
    case OEMDM_SIZE:
      p->cbBufSize = kRecordSize;
      return S_OK;
    case OEMDM_DEFAULT:
      // Defaults writes through this pointer without testing it, so a missing record is refused
      // here.
      if (!p->pOEMDMOut) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return E_FAIL;
      }
      Defaults(p);
      FinalSteps(p);
      return S_OK;
    // All modes above OEMDM_DEFAULT share this path.
    default:
      // Unlike the default mode, a missing output record is no error here: there is nothing to
      // merge into.
      if (!p->pOEMDMOut) return S_OK;
      // The order is fixed: this call overwrites the whole output record, the public fields then
      // adjust the copy, and the last step seals it with the checksum.
      MergeOemDevmode(p);
      if (p->pPublicDMIn && p->pPublicDMOut && p->pOEMDMIn) MergePublicFields(p);
      FinalSteps(p);
      return S_OK;
  }
}
