// The DEVMODE exports: keep the public DEVMODE fields, the private document
// settings and the device settings consistent. No state of their own; they
// read the tables built at attach.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "settings/dmode_exports.h"

#include "byte_fields.h"
#include "dev_settings.h"
#include "model/default_settings.h"
#include "model/locale_paper.h"
#include "model/device_options.h"
#include "model/library_state.h"
#include "model/option_lists.h"
#include "model/paper_list.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "settings/device_library.h"
#include "settings/dialog_helpers.h"
#include "settings/output_paper.h"
#include "settings/paper_forms.h"
#include "settings/paper_geometry.h"
#include "settings/settings_rules.h"
#include "settings/user_key.h"

namespace {

// Run-time bytes of the private settings that the settings file does not
// carry: a printer handle a caller may store for the paper answers, the
// landscape rotation, and (PostScript kits) the host application's file name.
constexpr size_t kPrinterSlot = 56;
constexpr size_t kLandscapeRotation = 7430;
#if !defined(KIT_S)
constexpr size_t kHostAppName = 7498;
constexpr size_t kHostAppUnits = 15;
#endif

const BYTE* Bytes(const OEMDEV* s) { return reinterpret_cast<const BYTE*>(s); }

HANDLE StoredPrinter(const OEMDEV* s) { return LoadField<HANDLE>(Bytes(s), kPrinterSlot); }

// The paper index space: the model's papers in list order, then the
// printer's custom papers (512 to 521) in their record's order, then the
// spooler forms usable as papers (id: position in the enumeration + 1, with
// 0x1000) when the device settings allow server forms. Without a printer
// handle only the model's papers are there. Sizes in tenths of a millimetre.
class PaperSpace {
 public:
  PaperSpace(const OEMDEV* s, HANDLE printer, const DevOptionArea* option) : s_(s) {
    models_ = PaperListCount(g_pModelTable);
    if (!printer) return;
    ReadCustomPaperData(printer, &custom_);
    customs_ = CustomPaperCount(&custom_);
    if (option && option->UseServerForm) ReadForms(printer);
  }

  int Count() const { return models_ + customs_ + int(forms_.size()); }

  // The paper id of an index; an index beyond every list yields the
  // settings' paper.
  INT16 IdAt(int index) const {
    if (const PaperSizeEntry* p = Model(index)) return INT16(p->nId);
    if (const CustomPaperEntry* c = Custom(index)) return c->nPaper;
    if (const Form* f = FormAt(index)) return f->id;
    return s_->nPaperSize;
  }

  // The index of a paper id; -1 when no list holds it.
  int IndexOf(INT32 id) const {
    if (id >= 512 && id <= 521) {
      for (int i = 0; i < customs_; ++i)
        if (custom_.Entries[i].nPaper == id) return models_ + i;
      return -1;
    }
    if (id & 0x1000) {
      for (size_t i = 0; i < forms_.size(); ++i)
        if (forms_[i].id == id) return models_ + customs_ + int(i);
      return -1;
    }
    for (int i = 0; i < models_; ++i)
      if (Model(i)->nId == id) return i;
    return -1;
  }

  bool IsModelPaper(int index) const { return Model(index) != nullptr; }

  // Width and length of an index; the user size (256) stands for the
  // settings' own user size.
  void SizeAt(int index, INT32* cx, INT32* cy) const {
    *cx = *cy = 0;
    if (const PaperSizeEntry* p = Model(index)) {
      *cx = p->nId == kUserPaperId ? s_->sizInUserDefPaperMM.cx : p->nWidth;
      *cy = p->nId == kUserPaperId ? s_->sizInUserDefPaperMM.cy : p->nLength;
    } else if (const CustomPaperEntry* c = Custom(index)) {
      *cx = Tenths(c->nWidth);
      *cy = Tenths(c->nLength);
    } else if (const Form* f = FormAt(index)) {
      *cx = f->cx;
      *cy = f->cy;
    }
  }

  // The name of an index, at most units - 1 characters; out is cleared to
  // units first.
  void CopyName(int index, WCHAR* out, int units) const {
    std::memset(out, 0, size_t(units) * sizeof(WCHAR));
    std::u16string_view name;
    if (const PaperSizeEntry* p = Model(index)) name = FieldText(p->szName, std::size(p->szName));
    else if (const CustomPaperEntry* c = Custom(index)) name = FieldText(c->szName, std::size(c->szName));
    else if (const Form* f = FormAt(index)) name = f->name;
    std::memcpy(out, name.data(), std::min<size_t>(name.size(), size_t(units - 1)) * sizeof(WCHAR));
  }

 private:
  struct Form {
    INT16 id;
    std::u16string name;
    INT32 cx, cy;
  };

  // Micrometres to tenths of a millimetre.
  static INT32 Tenths(INT32 um) { return INT32((INT64(um) + 50) / 100); }

  static std::u16string_view FieldText(const WCHAR* field, size_t units) {
    size_t n = 0;
    while (n < units && field[n]) ++n;
    return {field, n};
  }

  const PaperSizeEntry* Model(int index) const {
    return index >= 0 && index < models_ ? PaperListAt(g_pModelTable, index) : nullptr;
  }
  const CustomPaperEntry* Custom(int index) const {
    const int i = index - models_;
    return i >= 0 && i < customs_ ? &custom_.Entries[i] : nullptr;
  }
  const Form* FormAt(int index) const {
    const int i = index - models_ - customs_;
    return i >= 0 && size_t(i) < forms_.size() ? &forms_[size_t(i)] : nullptr;
  }

  void ReadForms(HANDLE printer) {
    DWORD needed = 0, count = 0;
    EnumFormsW(printer, 1, nullptr, 0, &needed, &count);
    if (!needed) return;
    std::vector<BYTE> buffer(needed);
    if (!EnumFormsW(printer, 1, buffer.data(), needed, &needed, &count)) return;
    // The id holds the position below bit 0x1000: later forms have none.
    count = std::min<DWORD>({count, DWORD(needed / sizeof(FORM_INFO_1W)), 0xFFF});
    const auto* forms = reinterpret_cast<const FORM_INFO_1W*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
      if (!IsFormUsableAsPaper(&custom_, &forms[i], nullptr)) continue;
      forms_.push_back({INT16((i + 1) | 0x1000), forms[i].pName ? forms[i].pName : u"", Tenths(forms[i].Size.cx),
                        Tenths(forms[i].Size.cy)});
    }
  }

  const OEMDEV* s_;
  int models_ = 0;
  CustomPaperBlock custom_{};
  int customs_ = 0;
  std::vector<Form> forms_;
};

#if !defined(KIT_S)
// The printer's per-user Excel job control switch, the printer opened by
// name; the model's default when it does not open.
INT32 ExcelJobCtrlOfPrinter(LPCWSTR printer, bool* opened) {
  HANDLE h = nullptr;
  *opened = printer && OpenPrinterW(const_cast<LPWSTR>(printer), &h, nullptr) && h;
  if (!*opened) return g_pModelTable ? g_pModelTable->nExcelJobCtrlDefault : 0;
  const INT32 v = ReadExcelJobCtrl(h, nullptr);
  ClosePrinter(h);
  return v;
}

// Whether the host application named in the settings is EXCEL.EXE.
bool IsHostAppExcel(const OEMDEV* s) {
  WCHAR name[kHostAppUnits + 1] = {};
  std::memcpy(name, Bytes(s) + kHostAppName, kHostAppUnits * sizeof(WCHAR));
  return lstrcmpiW(name, u"EXCEL.EXE") == 0;
}
#endif

// The print rate (26), its unit (27) and pages per minute (31): the model's,
// or those of the machine that the device settings select.
INT32 PrintRate(WORD index, const DevSettings* dev) {
  const ModelTable* mt = g_pModelTable;
  INT32 rate = mt ? mt->nPrintRate : 0, ppm = mt ? mt->nPrintRatePPM : 0;
  INT32 unit = mt && mt->byPrintRateUnit >= 2 && mt->byPrintRateUnit <= 4 ? mt->byPrintRateUnit : 1;
  const char* machine = dev ? GetSelectedMachineKey(&dev->DevOption) : nullptr;
  const auto* groups = mt ? static_cast<const MachineInfoGroup*>(mt->pMachineInfo) : nullptr;
  for (INT32 g = 0; machine && groups && g < mt->nMachineInfoCount; ++g) {
    if (!MachineGroupMatches(groups[g], machine)) continue;
    if (const MachineInfoItem* item = FindMachineItem(groups[g], "PrintRate")) rate = ParseDecimalInt(item->szValue);
    if (const MachineInfoItem* item = FindMachineItem(groups[g], "PrintRatePPM")) ppm = ParseDecimalInt(item->szValue);
    if (const MachineInfoItem* item = FindMachineItem(groups[g], "PrintRateUnit")) {
      static constexpr struct {
        const char* name;
        INT32 unit;
      } kUnits[] = {{"CPS", 2}, {"LPM", 3}, {"IPM", 4}, {"PPM", 1}};
      for (const auto& u : kUnits)
        if (ModelNameEquals(item->szValue, u.name)) unit = u.unit;
    }
    break;
  }
  return index == 26 ? rate : index == 27 ? unit : ppm;
}

}  // namespace

// Smallest and largest user paper size of the model: the union of the user,
// long-length and large paper ranges that are present, kept inside the limits
// of the model's user paper entry when it gives them.
void GetPaperExtentRange(const void*, SIZE* minimum, SIZE* maximum) {
  GetUserPaperSizeRangeWithLarge(g_pModelTable, minimum, maximum);
}

ZEMRA_EXPORT BOOL Prc_NormalizeDMode(void*, void*) { return TRUE; }

ZEMRA_EXPORT void Prc_ResetDevOption(void* buffer) {
  if (!buffer) return;
  std::memcpy(buffer, &g_DefaultDevOption, sizeof(g_DefaultDevOption));
}

ZEMRA_EXPORT BOOL Prc_ResetDevDMode(void* buffer) {
  if (!buffer) return TRUE;
  DevSettings d{};
  d.HalftoneInfo = kDefaultHalftoneInfo;
  d.DevOption = g_DefaultDevOption;
  std::memcpy(buffer, &d, sizeof(d));
  return TRUE;
}

ZEMRA_EXPORT BOOL Prc_UpdateCmnDModeArea(DEVMODEW* dm, OEMDEV* s, DevSettings* dev, void*, LPCWSTR printer) {
  if (!dm || !s) return FALSE;
  if (printer) {
    std::memset(dm->dmDeviceName, 0, sizeof(dm->dmDeviceName));
    lstrcpynW(dm->dmDeviceName, printer, 32);
  }
  const PaperSpace papers(s, StoredPrinter(s), dev ? &dev->DevOption : nullptr);
  const int index = papers.IndexOf(s->nPaperSize);
  dm->dmOrientation = s->nOrientation;
  dm->dmPaperSize = s->nPaperSize;
  dm->dmPaperLength = s->sizPaper.cy;
  dm->dmPaperWidth = s->sizPaper.cx;
  dm->dmCopies = SHORT(s->nCopies);
  dm->dmDefaultSource = s->nDefaultSource;
  dm->dmPrintQuality = SHORT(s->nResoH);
  dm->dmColor = g_pModelTable && g_pModelTable->byDmColor == 2 ? 1 : 2;
#if defined(KIT_S)
  dm->dmDuplex = 1;
#else
  // Inside Excel with the printer's Excel job control on, the public duplex
  // follows the default settings.
  bool opened = false;
  const BOOL excel = IsHostExcel() && ExcelJobCtrlOfPrinter(printer, &opened) != 0;
  UpdatePublicDuplexEx(dm, s, excel, &g_DefaultDocSettings);
#endif
  dm->dmYResolution = SHORT(s->nResoV);
  if (s->nTTFont == 0) dm->dmTTOption = 3;
  else if (s->nTTFont == 1) dm->dmTTOption = 2;
  dm->dmMediaType = DWORD(INT32(s->nMediaType));
  dm->dmICMMethod = DWORD(s->ColorICM.nMethod);
  dm->dmICMIntent = DWORD(s->ColorICM.nIntent);
#if !defined(KIT_S)
  dm->dmFields |= 0x8000;
#endif
  if (index >= 0) {
    papers.CopyName(index, dm->dmFormName, 32);
  } else {
    dm->dmFields &= ~DWORD(0x10000);
#if !defined(KIT_S)
    std::memset(dm->dmFormName, 0, sizeof(dm->dmFormName));
#endif
  }
  return TRUE;
}

ZEMRA_EXPORT BOOL Prc_ResetDocDMode(DEVMODEW* dm, OEMDEV* s, void*, LPCWSTR printer) {
  if (s) {
    // The default paper follows the user's country as it is now.
    ApplyLocaleDefaultPaperFromModelFile();
    std::memcpy(s, &g_DefaultDocSettings, sizeof(*s));
    ApplyMonochromeRules(s, nullptr, printer);
    HANDLE h = nullptr;
    if (printer && OpenPrinterW(const_cast<LPWSTR>(printer), &h, nullptr) && h) {
      DWORD type = 0, needed = 0;
      auto* buf = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, sizeof(OEMDEV)));
      if (buf && GetPrinterDataW(h, const_cast<LPWSTR>(u"EasySetFirstOEMDev"), &type, buf, sizeof(OEMDEV), &needed) ==
                     ERROR_SUCCESS &&
          needed == sizeof(OEMDEV))
        std::memcpy(s, buf, sizeof(OEMDEV));
      if (buf) HeapFree(GetProcessHeap(), 0, buf);
      ClosePrinter(h);
    }
  }
  if (dm && s) Prc_UpdateCmnDModeArea(dm, s, nullptr, nullptr, printer);
  return TRUE;
}

ZEMRA_EXPORT BOOL Prc_MergeDMode(DEVMODEW* target, OEMDEV* s, void*, const DEVMODEW* src, LPCWSTR printer,
                                 const DevOptionArea* option) {
  if (!target || !s || !src) return FALSE;
  const ModelTable* mt = g_pModelTable;
  const DWORD fields = src->dmFields;
  if ((fields & 0x1) && (src->dmOrientation == 1 || src->dmOrientation == 2)) s->nOrientation = BYTE(src->dmOrientation);
  if (fields & 0x2) {
    const PaperSpace papers(s, StoredPrinter(s), option);
    int index = -1;
    INT16 id = src->dmPaperSize;
    if (id == 0) {
      // A paper given by its size: the first model paper within 3 tenths of
      // a millimetre, else the user size.
      for (int i = 0; const PaperSizeEntry* p = PaperListAt(mt, i); ++i) {
        if (std::abs(p->nLength - src->dmPaperLength) <= 3 && std::abs(p->nWidth - src->dmPaperWidth) <= 3) {
          index = i;
          break;
        }
      }
      id = index >= 0 ? INT16(PaperListAt(mt, index)->nId) : kUserPaperId;
      if (index < 0) index = papers.IndexOf(kUserPaperId);
    } else {
      index = papers.IndexOf(id);
    }
    if (index >= 0 && !(s->nPaperSize == src->dmPaperSize && src->dmPaperSize != kUserPaperId)) {
      s->nPaperSize = id;
      INT32 cx, cy;
      papers.SizeAt(index, &cx, &cy);
      if (id == kUserPaperId) {
        SIZE lo, hi;
        GetPaperExtentRange(nullptr, &lo, &hi);
        cx = std::clamp<INT32>(src->dmPaperWidth, lo.cx, std::max(lo.cx, hi.cx));
        cy = std::clamp<INT32>(src->dmPaperLength, lo.cy, std::max(lo.cy, hi.cy));
        if (cx != s->sizInUserDefPaperMM.cx || cy != s->sizInUserDefPaperMM.cy) {
          s->sizInUserDefPaperMM.cx = INT16(cx);
          s->sizInUserDefPaperMM.cy = INT16(cy);
          const bool mfp = mt && mt->bPaperFigureMFP;
          s->sizInUserDefPaperIN.cx = mfp ? MmTenthsToInchThousandths(cx) : MmTenthsToInchHundredths(cx);
          s->sizInUserDefPaperIN.cy = mfp ? MmTenthsToInchThousandths(cy) : MmTenthsToInchHundredths(cy);
        }
      }
      s->sizPaper.cx = INT16(cx);
      s->sizPaper.cy = INT16(cy);
      const PaperSizeEntry* p = papers.IsModelPaper(index) ? PaperListAt(mt, index) : nullptr;
      const INT32* margins = p && p->nId != kUserPaperId ? p->rcPrintable : (mt ? mt->rcUserPaperPrintable : nullptr);
      if (margins) {
        s->rcMargin.left = INT16(margins[0]);
        s->rcMargin.top = INT16(margins[1]);
        s->rcMargin.right = INT16(margins[2]);
        s->rcMargin.bottom = INT16(margins[3]);
      }
      // Forms and custom papers are sized by the server paper size, which the
      // fit zoom and the renderers read.
      if (IsRegisteredPaperId(id)) {
        s->sizServerPaper.cx = INT16(cx);
        s->sizServerPaper.cy = INT16(cy);
      }
      if (s->bScaleAuto) s->nScale = INT16(ComputeFitZoom(nullptr, s, nullptr, nullptr));
      if (s->nOutPaperSize == kOutPaperAuto || s->nOutPaperSize == kUsePaperSize) {
        s->sizOutPaper.cx = s->sizPaper.cx;
        s->sizOutPaper.cy = s->sizPaper.cy;
      }
    }
  }
  // Media type, default source and resolution are taken only when the
  // model's list has them.
  if ((fields & 0x2000000) && mt) {
    for (int i = 0; const FeatureOptionHead* o = OptionListAt(mt->pMediaTypeList, i); ++i) {
      if (o->nValue == INT32(src->dmMediaType)) {
        s->nMediaType = INT16(src->dmMediaType);
        break;
      }
    }
  }
  if (fields & 0x100) {
    const INT32 most = mt && mt->wCopiesMax ? mt->wCopiesMax : 1;
    s->nCopies = WORD(std::clamp<INT32>(src->dmCopies, 1, std::max(1, most)));
  }
  if ((fields & 0x200) && mt) {
    for (int i = 0; const FeatureOptionHead* o = OptionListAt(mt->pInTrayList, i); ++i) {
      if (o->nValue == src->dmDefaultSource) {
        s->nDefaultSource = src->dmDefaultSource;
        break;
      }
    }
  }
  if ((fields & (0x400 | 0x2000)) && mt) {
    const ResolutionOption* first = nullptr;
    const ResolutionOption* last = nullptr;
    for (int i = 0; const auto* r = OptionAt<ResolutionOption>(mt->pResolutionList, i); ++i) {
      if (r->nResoH != src->dmPrintQuality || r->nResoV != src->dmYResolution) continue;
      if (!first) first = r;
      last = r;
    }
    if (first && !(s->nResoH == first->nResoH && s->nResoV == first->nResoV)) {
      s->nResoH = first->nResoH;
      s->nResoV = first->nResoV;
      s->nResoHV = first->nResoHV;
      s->byResolution = BYTE(last->nValue);
    }
  }
  // Excel mode: the host application is Excel and the printer's Excel job
  // control is on; the application's duplex request is then not taken.
  bool excel = false;
#if !defined(KIT_S)
  if (IsHostAppExcel(s)) {
    bool opened = false;
    const INT32 control = ExcelJobCtrlOfPrinter(printer, &opened);
    excel = opened && control != 0;
  }
#endif
  if ((fields & 0x1000) || excel) {
    const bool bookletBound = (mt && !mt->bBookletByDriver && (s->nDuplex == 3 || s->nDuplex == 4)) ||
                              (mt && mt->bAdhesiveBind && s->bMusenToji);
    const bool duplex = src->dmDuplex == 2 || src->dmDuplex == 3;
    if (excel) {
      if (bookletBound) MergeBindingFromOrientation(s);
    } else if (bookletBound) {
      if (!duplex) s->nDuplex = 1;
      else MergeBindingFromPublicOrientation(s, src);
    } else if (s->nDuplex == 3 || s->nDuplex == 4) {
      // A booklet that the driver makes stays.
    } else {
      s->nDuplex = duplex ? 2 : 1;
      if (mt && mt->b4Bind) ResetBindingForLayout(s, duplex ? src->dmDuplex : 1);
      else if (duplex) MergeDuplexFromPublicDuplex(s, src);
    }
  }
#if !defined(KIT_S)
  if ((fields & 0x8000) && (src->dmCollate == 0 || src->dmCollate == 1)) target->dmCollate = src->dmCollate;
#endif
  NormalizeBinding(s);
  NormalizePageLayout(s);
  NormalizeBookletOrder(s);
  NormalizeLayoutMode(s);
  DevSettings image{};
  if (option) image.DevOption = *option;
  return Prc_UpdateCmnDModeArea(target, s, &image, nullptr, printer);
}

ZEMRA_EXPORT INT32 Prc_DeviceCapabilities(DEVMODEW* dm, OEMDEV* s, DevSettings* dev, void*, WORD index, void* out,
                                          HANDLE printer) {
  if (!dm || !s) return -1;
  const ModelTable* mt = g_pModelTable;
  // The device-dependent library answers bins, bin names, duplex and
  // staples first when it is bound.
  if (auto offer = DeviceLibraryFunction<DDProcDeviceCapabilitiesFn>(kDDProc_DeviceCapabilities)) {
    INT32 result = -1;
    if (offer(mt, g_pDeviceOptionTable, s, dev ? &dev->DevOption : nullptr, index, out, &result)) return result;
  }
  const DevOptionArea* option = dev ? &dev->DevOption : nullptr;
  // The papers through the caller's printer, or the one the settings hold;
  // the media-ready list always through the one the settings hold.
  auto papersOf = [&](HANDLE h) { return PaperSpace(s, h ? h : StoredPrinter(s), option); };
  const bool below2000 = GetOsVersionClass() < 1;
  switch (index) {
    case 1: return INT32(dm->dmFields);
    case 2: {
      const PaperSpace papers = papersOf(printer);
      const int n = papers.Count();
      if (out)
        for (int i = 0; i < n; ++i) static_cast<WORD*>(out)[i] = WORD(papers.IdAt(i));
      return n;
    }
    case 3: {
      const PaperSpace papers = papersOf(printer);
      const int n = papers.Count();
      if (out)
        for (int i = 0; i < n; ++i) papers.SizeAt(i, &static_cast<INT32*>(out)[2 * i], &static_cast<INT32*>(out)[2 * i + 1]);
      return n;
    }
    case 4:
    case 5: {
      SIZE lo, hi;
      GetPaperExtentRange(nullptr, &lo, &hi);
      const SIZE e = index == 4 ? lo : hi;
      if (out) {
        static_cast<INT32*>(out)[0] = INT32(e.cx);
        static_cast<INT32*>(out)[1] = INT32(e.cy);
      }
      return INT32((DWORD(e.cx) & 0xFFFF) | (DWORD(e.cy) << 16));
    }
    case 7: return 1;
    case 13: {
      // Distinct (horizontal, vertical) pairs in list order.
      std::vector<std::pair<INT32, INT32>> pairs;
      for (int i = 0; mt; ++i) {
        const auto* r = OptionAt<ResolutionOption>(mt->pResolutionList, i);
        if (!r) break;
        const std::pair<INT32, INT32> p{r->nResoH, r->nResoV};
        if (std::find(pairs.begin(), pairs.end(), p) == pairs.end()) pairs.push_back(p);
      }
      if (out)
        for (size_t i = 0; i < pairs.size(); ++i) {
          static_cast<INT32*>(out)[2 * i] = pairs[i].first;
          static_cast<INT32*>(out)[2 * i + 1] = pairs[i].second;
        }
      return INT32(pairs.size());
    }
    case 34:
    case 35: {
      const int count = mt ? OptionListCount(mt->pMediaTypeList) : 0;
      for (int i = 0; out && i < count; ++i) {
        const auto* m = OptionAt<TextOption240>(mt->pMediaTypeList, i);
        if (index == 35) {
          static_cast<INT32*>(out)[i] = m->nValue;
          continue;
        }
        WCHAR* name = static_cast<WCHAR*>(out) + 64 * i;
        std::memset(name, 0, 64 * sizeof(WCHAR));
        for (int k = 0; k < 32 && m->szName[k]; ++k) name[k] = m->szName[k];
      }
      return count;
    }
    case 8: return dm->dmSize;
    case 9: return dm->dmDriverExtra;
    case 10: return dm->dmSpecVersion;
    case 11: return dm->dmDriverVersion;
    case 15: return s->nTTFont == 0 ? 4 : s->nTTFont == 1 ? 2 : 0;
    case 16:
    case 29: {
      const PaperSpace papers = papersOf(index == 16 ? printer : nullptr);
      const int n = papers.Count();
      if (out)
        for (int i = 0; i < n; ++i) papers.CopyName(i, static_cast<WCHAR*>(out) + 64 * i, 64);
      return n;
    }
    case 17: return Bytes(s)[kLandscapeRotation] ? 270 : 90;
    case 18: return mt ? mt->wCopiesMax : 0;
    case 22: return 1;
    case 26:
    case 27:
    case 31: return below2000 ? -1 : PrintRate(index, dev);
    case 30: return below2000 ? 0 : (mt && mt->bDevInfoStaple ? 1 : 0);
    case 32: return below2000 ? 0 : (mt && mt->bColorDevice ? 1 : 0);
    default: return -1;
  }
}
