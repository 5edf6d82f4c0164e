/*
 * Computes the printable rectangle of a page in micrometres from the paper id held in the private
 * settings. The id is looked up in the model's PaperSize options, and the option's name leads to
 * the dot record that gives the margin. Width and length then come from the DEVMODE, a user form
 * or that dot record, depending on the id. The caller's rectangle is written only after the last
 * check and lookup, so a refused or unlisted paper leaves it untouched.
 */
#include "mxdc_adjuster.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "user_paper_forms.h"

namespace zemra::ptprov {
namespace {

constexpr DWORD kPaperIdOffset = 66;  // signed 16-bit paper id of the private settings
constexpr int32_t kUserDefinedPaper = 256;

// Tenths of a millimetre to 600 dpi dots, rounded half up; 0 for n <= 0.
int32_t TenthsToDots(int32_t tenths) {
  // 2100 tenths come to 4960.63 dots and give 4961.
  if (tenths <= 0) return 0;
  return int32_t(std::floor(tenths * 10.0 * 600.0 / 2540.0 + 0.5));
}

}  // namespace

MxdcAdjuster::MxdcAdjuster(std::unique_ptr<DeviceModel> model) : model_(std::move(model)) {
  if (!model_) model_ = std::make_unique<DeviceModel>();
}

HRESULT MxdcAdjuster::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IImageableAreaAdjuster)) {
    *object = static_cast<IImageableAreaAdjuster*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG MxdcAdjuster::AddRef() { return ++refs_; }

ULONG MxdcAdjuster::Release() {
  // The new count is kept in a local because refs_ no longer exists once the object has deleted
  // itself. The count starts at 1, so the creator owes one Release as well.
  ULONG n = --refs_;
  if (n == 0) delete this;
  return n;
}

HRESULT MxdcAdjuster::AdjustImageableArea(HANDLE printer, DWORD devmodeSize, const DEVMODEW* devmode,
                                          DWORD privateSize, const void* privateSettings, RECTL* rect) {
  if (!printer || !devmode || !privateSettings || !rect || devmodeSize == 0 || privateSize == 0) return E_INVALIDARG;
  // The paper id and the paper size are read only from records that hold
  // them: a private block too short for the id, or a DEVMODE too short for
  // its paper size fields, is refused.
  if (privateSize < kPaperIdOffset + 2) return E_INVALIDARG;
  if (!model_) return E_FAIL;
  FeatureRecordList papers;
  HRESULT hr = model_->GetFeatureOptions("PaperSize", &papers);
  if (FAILED(hr)) return hr;
  if (papers.empty()) return S_OK;
  int16_t id;
  std::memcpy(&id, static_cast<const BYTE*>(privateSettings) + kPaperIdOffset, sizeof(id));
  const bool userForm = (id & kUserPaperIdBit) != 0;
  const FeatureRecord* record = nullptr;
  for (const FeatureRecord& r : papers) {
    // User forms have no option of their own: they share the record of value 256, and so its name
    // and margin.
    if (r.value == (userForm ? kUserDefinedPaper : id)) {
      record = &r;
      break;
    }
  }
  if (!record) return S_OK;
  const PaperDotRecord* dots = nullptr;
  for (const PaperDotRecord& p : model_->PaperTable()) {
    if (p.name == record->name) {
      dots = &p;
      break;
    }
  }
  if (!dots) return S_OK;
  // 600 dots are 25400 micrometres, so one dot is 254/6 of them; a margin of 100 dots gives 4233.
  const uint32_t margin = uint32_t(dots->MarginDot) * 254u / 6u;
  int64_t width = 0, length = 0;
  bool standard = false;
  if (id == kUserDefinedPaper) {
    // dmPaperLength lies before dmPaperWidth in the structure, so a size that reaches the end of
    // the width covers both fields.
    if (devmodeSize < offsetof(DEVMODEW, dmPaperWidth) + sizeof(devmode->dmPaperWidth)) return E_INVALIDARG;
    width = TenthsToDots(devmode->dmPaperWidth);
    length = TenthsToDots(devmode->dmPaperLength);
  } else if (userForm) {
    const char* pdl = nullptr;
    hr = model_->GetPdlType(&pdl);
    if (FAILED(hr)) return hr;
    UserPaperLimits limits;
    LoadUserPaperLimits(*model_, &limits);
    UserPaperForms forms(printer, pdl, &limits);
    UserFormSize size;
    hr = forms.GetFormSize(id, &size, false, 600);
    if (FAILED(hr)) return hr;
    width = size.widthDot;
    length = size.lengthDot;
  } else {
    standard = true;
    width = dots->WidthDot;
    length = dots->HeightDot;
  }
  rect->left = LONG(margin);
  rect->top = LONG(margin);
  if (standard) {
    rect->right = LONG(uint32_t(width) * 254u / 6u - margin);
    rect->bottom = LONG(uint32_t(length) * 254u / 6u - margin);
  } else {
    // With a width of 4961 dots and a margin of 4233, the right edge is 210015 - 4233 = 205782.
    rect->right = LONG(width * 254 / 6 - int64_t(margin));
    rect->bottom = LONG(length * 254 / 6 - int64_t(margin));
  }
  return S_OK;
}

HRESULT MxdcAdjuster::AdjustImageCompression(HANDLE printer, DWORD devmodeSize, const DEVMODEW* devmode,
                                             DWORD privateSize, const void* privateSettings, DWORD* value) {
  // Only the arguments are judged; the caller's value is neither read nor written.
  if (!printer || !devmode || !privateSettings || !value || devmodeSize == 0 || privateSize == 0) return E_INVALIDARG;
  return S_OK;
}

HRESULT MxdcAdjuster::AdjustDPI(HANDLE printer, DWORD devmodeSize, const DEVMODEW* devmode, DWORD privateSize,
                                const void* privateSettings, DWORD* value) {
  return AdjustImageCompression(printer, devmodeSize, devmode, privateSize, privateSettings, value);
}

}  // namespace zemra::ptprov
