// The DEVMODE exports: keep the public DEVMODE fields, the private document
// settings and the device settings consistent. No state of their own; they
// read the tables built at attach.
#include <algorithm>
#include <cstring>
#include <vector>

#include "settings/dmode_exports.h"

#include "dev_settings.h"
#include "model/default_settings.h"
#include "model/device_options.h"
#include "model/library_state.h"
#include "model/option_lists.h"
#include "model/paper_list.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "settings/device_library.h"
#include "settings/paper_geometry.h"
#include "settings/settings_rules.h"

namespace {

// Paper operations over the model's paper list. Custom papers and server
// forms join the index space with the custom-paper services.
int PaperCount() { return PaperListCount(g_pModelTable); }

int PaperIndexOf(INT16 id) {
  for (int i = 0; const PaperSizeEntry* p = PaperListAt(g_pModelTable, i); ++i)
    if (p->nId == id) return i;
  return -1;
}

INT16 PaperIdAt(int index, const OEMDEV* s) {
  const PaperSizeEntry* p = PaperListAt(g_pModelTable, index);
  return p ? INT16(p->nId) : s->nPaperSize;
}

void PaperSizeAt(int index, const OEMDEV* s, INT32* cx, INT32* cy) {
  const PaperSizeEntry* p = PaperListAt(g_pModelTable, index);
  if (p && p->nId == 256) {
    *cx = s->sizInUserDefPaperMM.cx;
    *cy = s->sizInUserDefPaperMM.cy;
  } else if (p) {
    *cx = p->nWidth;
    *cy = p->nLength;
  } else {
    *cx = *cy = 0;
  }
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

ZEMRA_EXPORT BOOL Prc_UpdateCmnDModeArea(DEVMODEW* dm, OEMDEV* s, DevSettings*, void*, LPCWSTR printer) {
  if (!dm || !s) return FALSE;
  if (printer) {
    std::memset(dm->dmDeviceName, 0, sizeof(dm->dmDeviceName));
    lstrcpynW(dm->dmDeviceName, printer, 32);
  }
  const int index = PaperIndexOf(s->nPaperSize);
  dm->dmOrientation = s->nOrientation;
  dm->dmPaperSize = s->nPaperSize;
  dm->dmPaperLength = s->sizPaper.cy;
  dm->dmPaperWidth = s->sizPaper.cx;
  dm->dmCopies = SHORT(s->nCopies);
  dm->dmDefaultSource = s->nDefaultSource;
  dm->dmPrintQuality = SHORT(s->nResoH);
  dm->dmColor = g_pModelTable && g_pModelTable->byDmColor == 2 ? 1 : 2;
#ifdef KIT_S
  dm->dmDuplex = 1;
#else
  // The Excel mode needs the host and per-user switches; plain rules here.
  UpdatePublicDuplexEx(dm, s, FALSE, &g_DefaultDocSettings);
#endif
  dm->dmYResolution = SHORT(s->nResoV);
  if (s->nTTFont == 0) dm->dmTTOption = 3;
  else if (s->nTTFont == 1) dm->dmTTOption = 2;
  dm->dmMediaType = DWORD(INT32(s->nMediaType));
  dm->dmICMMethod = DWORD(s->ColorICM.nMethod);
  dm->dmICMIntent = DWORD(s->ColorICM.nIntent);
#ifndef KIT_S
  dm->dmFields |= 0x8000;
#endif
  if (const PaperSizeEntry* p = PaperListAt(g_pModelTable, index)) {
    std::memset(dm->dmFormName, 0, sizeof(dm->dmFormName));
    lstrcpynW(dm->dmFormName, p->szName, 32);
  } else {
    dm->dmFields &= ~DWORD(0x10000);
#ifndef KIT_S
    std::memset(dm->dmFormName, 0, sizeof(dm->dmFormName));
#endif
  }
  return TRUE;
}

ZEMRA_EXPORT BOOL Prc_ResetDocDMode(DEVMODEW* dm, OEMDEV* s, void*, LPCWSTR printer) {
  if (s) {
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
    int index = -1;
    INT16 id = src->dmPaperSize;
    if (id == 0) {
      for (int i = 0; const PaperSizeEntry* p = PaperListAt(mt, i); ++i) {
        if (std::abs(p->nLength - src->dmPaperLength) <= 3 && std::abs(p->nWidth - src->dmPaperWidth) <= 3) {
          index = i;
          break;
        }
      }
      id = index >= 0 ? INT16(PaperListAt(mt, index)->nId) : INT16(256);
      if (index < 0) index = PaperIndexOf(256);
    } else {
      index = PaperIndexOf(id);
    }
    if (index >= 0 && !(s->nPaperSize == id && id != 256)) {
      s->nPaperSize = id;
      INT32 cx, cy;
      PaperSizeAt(index, s, &cx, &cy);
      if (id == 256) {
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
      const PaperSizeEntry* p = PaperListAt(mt, index);
      const INT32* margins = p && p->nId != 256 ? p->rcPrintable : (mt ? mt->rcUserPaperPrintable : nullptr);
      if (margins) {
        s->rcMargin.left = INT16(margins[0]);
        s->rcMargin.top = INT16(margins[1]);
        s->rcMargin.right = INT16(margins[2]);
        s->rcMargin.bottom = INT16(margins[3]);
      }
      if (s->nOutPaperSize == 356 || s->nOutPaperSize == 357) {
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
  if ((fields & 0x1000)) {
    const bool bookletBound = (mt && !mt->bBookletByDriver && (s->nDuplex == 3 || s->nDuplex == 4)) ||
                              (mt && mt->bAdhesiveBind && s->bMusenToji);
    const bool duplex = src->dmDuplex == 2 || src->dmDuplex == 3;
    if (bookletBound) {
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
#ifndef KIT_S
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
  const int n = PaperCount();
  switch (index) {
    case 1: return INT32(dm->dmFields);
    case 2:
      if (out)
        for (int i = 0; i < n; ++i) static_cast<WORD*>(out)[i] = WORD(PaperIdAt(i, s));
      return n;
    case 3:
      if (out)
        for (int i = 0; i < n; ++i) PaperSizeAt(i, s, &static_cast<INT32*>(out)[2 * i], &static_cast<INT32*>(out)[2 * i + 1]);
      return n;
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
    case 29:
      if (out) {
        auto* names = static_cast<WCHAR*>(out);
        for (int i = 0; i < n; ++i) {
          std::memset(names + 64 * i, 0, 64 * sizeof(WCHAR));
          lstrcpynW(names + 64 * i, PaperListAt(mt, i)->szName, 64);
        }
      }
      return n;
    case 17: return reinterpret_cast<const BYTE*>(s)[7430] ? 270 : 90;
    case 18: return mt ? mt->wCopiesMax : 0;
    case 22: return 1;
    case 26:
    case 27:
    case 31: {
      if (plat::settings::OsMajor() < 5) return -1;
      INT32 rate = mt ? mt->nPrintRate : 0, ppm = mt ? mt->nPrintRatePPM : 0;
      INT32 unit = mt && mt->byPrintRateUnit >= 2 && mt->byPrintRateUnit <= 4 ? mt->byPrintRateUnit : 1;
      return index == 26 ? rate : index == 27 ? unit : ppm;
    }
    case 30: return plat::settings::OsMajor() < 5 ? 0 : (mt && mt->bDevInfoStaple ? 1 : 0);
    case 32: return plat::settings::OsMajor() < 5 ? 0 : (mt && mt->bColorDevice ? 1 : 0);
    default: return -1;
  }
}
