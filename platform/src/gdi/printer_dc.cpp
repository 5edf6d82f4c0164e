// Device contexts of the store's printers: the page that GetDeviceCaps
// reports (paper, orientation, resolution, colour) comes from the printer's
// DEVMODE, with the caller's DEVMODE merged in the way DocumentProperties
// merges it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/text.h"
#include "gdi/gdi_internal.h"
#include "plat/spooler.h"

namespace plat::gdi {
namespace {

// Resolution when the DEVMODE names none (or only a DMRES_ quality level).
constexpr int kDefaultDpi = 600;
constexpr int kMaxDpi = 9600;
// Unprintable margin on each side of a form that claims the whole sheet as
// imageable: a sixth of an inch (100 dots at 600 dpi), as the devices have.
constexpr double kMarginInch = 1.0 / 6.0;

struct Paper {
  LONG cx = 0, cy = 0;  // micrometres
  RECTL area{};         // imageable area, micrometres
};

class PrinterHandleGuard {
 public:
  explicit PrinterHandleGuard(HANDLE h) : h_(h) {}
  ~PrinterHandleGuard() {
    if (h_) ClosePrinter(h_);
  }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

std::vector<FORM_INFO_1W> Forms(HANDLE printer, std::vector<BYTE>* storage) {
  DWORD need = 0, count = 0;
  EnumFormsW(printer, 1, nullptr, 0, &need, &count);
  if (need == 0) return {};
  storage->assign(need, 0);
  if (!EnumFormsW(printer, 1, storage->data(), need, &need, &count)) return {};
  std::vector<FORM_INFO_1W> out(count);
  for (DWORD i = 0; i < count; ++i)
    std::memcpy(&out[i], storage->data() + i * sizeof(FORM_INFO_1W), sizeof(FORM_INFO_1W));
  return out;
}

bool FromForm(const FORM_INFO_1W& f, Paper* p) {
  if (f.Size.cx <= 0 || f.Size.cy <= 0) return false;
  p->cx = f.Size.cx;
  p->cy = f.Size.cy;
  p->area = f.ImageableArea;
  return true;
}

// The paper a DEVMODE asks for: an explicit width and length first, then the
// paper number (the built-in form of that number), then the form name; the
// form name first when the caller gave a name and no number.
bool PaperOf(HANDLE printer, const DEVMODEW& dm, bool nameFirst, Paper* p) {
  if ((dm.dmFields & DM_PAPERWIDTH) && (dm.dmFields & DM_PAPERLENGTH) && dm.dmPaperWidth > 0 &&
      dm.dmPaperLength > 0) {
    p->cx = dm.dmPaperWidth * 100;  // tenths of a millimetre
    p->cy = dm.dmPaperLength * 100;
    p->area = RECTL{0, 0, p->cx, p->cy};
    return true;
  }
  std::vector<BYTE> storage;
  std::vector<FORM_INFO_1W> forms = Forms(printer, &storage);
  auto byNumber = [&] {
    // Built-in forms come first, in the order of their paper numbers.
    int n = dm.dmPaperSize;
    return (dm.dmFields & DM_PAPERSIZE) && n >= 1 && static_cast<size_t>(n) <= forms.size() &&
           (forms[n - 1].Flags & FORM_BUILTIN) && FromForm(forms[n - 1], p);
  };
  auto byName = [&] {
    if (!(dm.dmFields & DM_FORMNAME)) return false;
    std::u16string_view want(dm.dmFormName, std::char_traits<char16_t>::length(dm.dmFormName));
    for (const auto& f : forms)
      if (f.pName && WEqualNoCase(WView(f.pName), want) && FromForm(f, p)) return true;
    return false;
  };
  return nameFirst ? byName() || byNumber() : byNumber() || byName();
}

int Dpi(bool has, short v) { return has && v > 0 && v <= kMaxDpi ? v : 0; }

int Dots(double micrometres, int dpi) { return static_cast<int>(std::lround(micrometres * dpi / 25400.0)); }

}  // namespace

std::shared_ptr<Dc> NewPrinterDc(LPCWSTR device, const void* devmode) {
  HANDLE raw = nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
  if (!device || !OpenPrinterW(device, &raw, &defaults) || !raw) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return nullptr;
  }
  PrinterHandleGuard printer(raw);
  LONG size = DocumentPropertiesW(nullptr, printer.get(), nullptr, nullptr, nullptr, 0);
  if (size < static_cast<LONG>(sizeof(DEVMODEW))) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return nullptr;
  }
  std::vector<BYTE> buf(static_cast<size_t>(size));
  auto* merged = reinterpret_cast<DEVMODEW*>(buf.data());
  DWORD mode = DM_OUT_BUFFER | (devmode ? DM_IN_BUFFER : 0);
  if (DocumentPropertiesW(nullptr, printer.get(), nullptr, merged, static_cast<const DEVMODEW*>(devmode), mode) !=
      IDOK) {
    SetLastError(ERROR_INVALID_PARAMETER);  // a damaged DEVMODE
    return nullptr;
  }
  DEVMODEW dm = *merged;
  // DocumentProperties checked the caller's header, so its fields can be read.
  DWORD given = devmode ? static_cast<const DEVMODEW*>(devmode)->dmFields : 0;
  bool nameFirst = (given & DM_FORMNAME) && !(given & DM_PAPERSIZE);

  Paper paper;
  if (!PaperOf(printer.get(), dm, nameFirst, &paper)) {
    // A paper this printer does not know: the printer's default paper, or A4.
    bool ok = DocumentPropertiesW(nullptr, printer.get(), nullptr, merged, nullptr, DM_OUT_BUFFER) == IDOK &&
              PaperOf(printer.get(), *merged, false, &paper);
    if (!ok) {
      paper.cx = 210000;
      paper.cy = 297000;
      paper.area = RECTL{0, 0, paper.cx, paper.cy};
    }
  }
  int dpiX = Dpi(dm.dmFields & DM_PRINTQUALITY, dm.dmPrintQuality);
  int dpiY = Dpi(dm.dmFields & DM_YRESOLUTION, dm.dmYResolution);
  if (!dpiX) dpiX = dpiY ? dpiY : kDefaultDpi;
  if (!dpiY) dpiY = dpiX;

  // Margins in micrometres; a form that claims the whole sheet gets the
  // device's own unprintable margin.
  double left = paper.area.left, top = paper.area.top;
  double right = paper.cx - paper.area.right, bottom = paper.cy - paper.area.bottom;
  if (left <= 0 && top <= 0 && right <= 0 && bottom <= 0) left = top = right = bottom = kMarginInch * 25400.0;
  double cx = paper.cx, cy = paper.cy;
  if ((dm.dmFields & DM_ORIENTATION) && dm.dmOrientation == DMORIENT_LANDSCAPE) {
    std::swap(cx, cy);
    std::swap(left, top);
    std::swap(right, bottom);
  }

  auto dc = NewDc(DcKind::Printer);
  dc->dpiX = dpiX;
  dc->dpiY = dpiY;
  dc->physW = Dots(cx, dpiX);
  dc->physH = Dots(cy, dpiY);
  dc->physOffX = Dots(left, dpiX);
  dc->physOffY = Dots(top, dpiY);
  dc->horzRes = std::max(1, dc->physW - dc->physOffX - Dots(right, dpiX));
  dc->vertRes = std::max(1, dc->physH - dc->physOffY - Dots(bottom, dpiY));
  dc->bitsPixel = (dm.dmFields & DM_COLOR) && dm.dmColor == DMCOLOR_MONOCHROME ? 1 : 24;
  return dc;
}

}  // namespace plat::gdi
