/*
 * Lists the papers a user has added for a printer and gives the size of one of them in hundredths
 * of a millimetre and in dots. The page description language picks the source: the spooler's form
 * list, filtered against the model's limits, or the block in the printer data. LoadUserPaperLimits
 * fills the limits that the form filter needs. An id leads back to its spooler form only while the
 * spooler keeps its order, because GetFormSize reads that list again and uses the id as an index.
 */
#include "user_paper_forms.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "device_model.h"
#include "plat/kernel.h"
#include "plat/spooler.h"

namespace zemra::ptprov {
namespace {

size_t strnlen16(const WCHAR* s, size_t max) {
  size_t n = 0;
  while (n < max && s[n]) ++n;
  return n;
}

std::string ToAnsi(const WCHAR* text, size_t maxChars) {
  std::u16string w(text, strnlen16(text, maxChars));
  if (w.empty()) return {};
  char out[512] = {};
  // With an explicit length the conversion writes no terminator; the zeroed buffer's spare last
  // byte supplies it. A failed conversion gives an empty string.
  if (WideCharToMultiByte(CP_ACP, 0, w.c_str(), int(w.size()), out, sizeof(out) - 1, nullptr, nullptr) <= 0) return {};
  return out;
}

std::string FormKey(int32_t id) {
  char key[32];
  std::snprintf(key, sizeof(key), "UserPaper%04d", id);
  return key;
}

// There are 2540 hundredths of a millimetre in an inch. A width of 21000 at 600 dpi is 4960.63,
// which rounds to 4961 dots; zero and negative sizes give 0.
int32_t Dots(int32_t hundredths, int resolution) {
  if (hundredths <= 0) return 0;
  return int32_t(std::floor(hundredths * double(resolution) / 2540.0 + 0.5));
}

// The spooler's forms (level 1), or none.
std::unique_ptr<BYTE[]> EnumerateForms(HANDLE printer, DWORD* count) {
  *count = 0;
  DWORD needed = 0, returned = 0;
  // The first call has no buffer and only reports the bytes needed. If the list grows before the
  // second call, that one fails and the caller gets no forms.
  EnumFormsW(printer, 1, nullptr, 0, &needed, &returned);
  if (needed == 0) return nullptr;
  std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[needed]());
  if (!block || !EnumFormsW(printer, 1, block.get(), needed, &needed, &returned)) return nullptr;
  *count = returned;
  return block;
}

bool Within(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

}  // namespace

bool LoadUserPaperLimits(const DeviceModel& model, UserPaperLimits* limits) {
  if (!limits || !model.HasModelFile()) return false;
  *limits = {};
  model.ReadRangeLimits("UserPaper_Width", &limits->widthMin, &limits->widthMax);
  model.ReadRangeLimits("UserPaper_Length", &limits->lengthMin, &limits->lengthMax);
  limits->useLongLength = model.IsFeatureSettingEqual("UseLongLengthPaper", "Enable");
  limits->longWidthMin = model.LongPaperWidth()[0];
  limits->longWidthMax = model.LongPaperWidth()[1];
  limits->longLengthMin = model.LongPaperLength()[0];
  limits->longLengthMax = model.LongPaperLength()[1];
  limits->useLargeCustom = model.IsFeatureSettingEqual("UseLargeCustomPaper", "Enable");
  limits->largeWidthMin = model.LargePaperWidth()[0];
  limits->largeWidthMax = model.LargePaperWidth()[1];
  limits->largeLengthMin = model.LargePaperLength()[0];
  limits->largeLengthMax = model.LargePaperLength()[1];
  model.ReadPaperList([&](const std::string& key, const std::u16string& name, int32_t width, int32_t length) {
    limits->papers.push_back({key, name, width, length});
  });
  return true;
}

bool UserPaperForms::UsesSpoolerForms() const {
  return !pdlType_ || std::strcmp(pdlType_, "PS") == 0 || std::strcmp(pdlType_, "XPS") == 0;
}

// Cuts off the rest instead of rounding: 215999 gives 2159, the same as 215900.
int32_t UserPaperForms::ToTenthMillimetres(int32_t thousandths) {
  if (thousandths <= 0) return 0;
  return int32_t(thousandths * 0.01);
}

HRESULT UserPaperForms::ReadCustomPaperData(CustomPaperBlock* buffer) {
  if (!buffer) return E_INVALIDARG;
  DWORD type = 0, needed = 0;
  if (GetPrinterDataW(Printer(), u"CustomPaperData", &type, reinterpret_cast<BYTE*>(buffer), sizeof(*buffer),
                      &needed) != ERROR_SUCCESS) {
    // A failed read may leave part of the block written, so it is zeroed. A record shorter than
    // the block succeeds and leaves the tail as the caller filled it.
    std::memset(buffer, 0, sizeof(*buffer));
    return E_FAIL;
  }
  return S_OK;
}

HRESULT UserPaperForms::Enumerate(UserPaperFormList* list) {
  if (!list) return E_FAIL;
  if (UsesSpoolerForms()) return EnumerateSpoolerForms(list);
  CustomPaperBlock block{};
  HRESULT hr = ReadCustomPaperData(&block);
  if (FAILED(hr)) return hr;
  // An empty record is a success and leaves the list as the caller passed it.
  if (block.nCount <= 0) return S_OK;
  list->clear();
  // Only the record's nine entries are read, whatever count it claims.
  const int count = block.nCount < kMaxCustomPapers ? block.nCount : kMaxCustomPapers;
  for (int i = 0; i < count; ++i) {
    const CustomPaperEntry& e = block.Entries[i];
    UserPaperForm form;
    form.paperId = e.nPaper;
    form.formKey = FormKey(form.paperId);
    form.displayName = ToAnsi(e.szName, 36);
    form.width = e.nWidth;
    form.length = e.nLength;
    list->push_back(std::move(form));
  }
  return S_OK;
}

HRESULT UserPaperForms::EnumerateSpoolerForms(UserPaperFormList* list) {
  if (!limits_ || !Printer() || !list) return E_INVALIDARG;
  DWORD count = 0;
  std::unique_ptr<BYTE[]> block = EnumerateForms(Printer(), &count);
  if (!block || count == 0) return S_OK;
  const auto* forms = reinterpret_cast<const FORM_INFO_1W*>(block.get());
  const UserPaperLimits& l = *limits_;
  bool serverForms = false;
  {
    // The switch is the two bytes at offset 956, so the value must hold at least 958 bytes; a
    // missing or shorter one leaves serverForms false.
    BYTE devOption[976] = {};
    DWORD type = 0, needed = 0;
    if (GetPrinterDataW(Printer(), u"DevOption", &type, devOption, sizeof(devOption), &needed) == ERROR_SUCCESS &&
        needed >= 958) {
      uint16_t sw;
      std::memcpy(&sw, devOption + 956, 2);
      serverForms = sw != 0;
    }
  }
  UserPaperFormList taken;
  for (DWORD i = 0; i < count; ++i) {
    const FORM_INFO_1W& f = forms[i];
    const int32_t w = f.Size.cx, h = f.Size.cy;
    // The limits are in tenths of a millimetre and the forms in thousandths, hence the factor 100:
    // a widthMax of 2970 admits forms up to 297000. A form that matches a model paper exactly, or
    // falls in an enabled long or large range, fits too.
    bool fits = Within(w, l.widthMin * 100, l.widthMax * 100) && Within(h, l.lengthMin * 100, l.lengthMax * 100);
    for (const auto& p : l.papers) fits = fits || (w == p.width * 100 && h == p.length * 100);
    fits = fits || (l.useLongLength && Within(w, l.longWidthMin * 100, l.longWidthMax * 100) &&
                    Within(h, l.longLengthMin * 100, l.longLengthMax * 100));
    fits = fits || (l.useLargeCustom && Within(w, l.largeWidthMin * 100, l.largeWidthMax * 100) &&
                    Within(h, l.largeLengthMin * 100, l.largeLengthMax * 100));
    if (!fits || l.papers.empty()) continue;
    const std::u16string name = f.pName ? f.pName : u"";
    bool modelName = false;
    for (const auto& p : l.papers) modelName = modelName || p.displayName == name;
    if (modelName) continue;
    // Flags is 0 for forms a user made; built-in and printer forms are taken only with the switch
    // on.
    if (!serverForms && f.Flags != 0) continue;
    UserPaperForm form;
    // The id uses the place in the spooler's full list, not in the filtered one, so that
    // GetFormSize can find the form again: index 0 becomes 0x1001 and the key UserPaper4097.
    form.paperId = int32_t(i + 1) | kUserPaperIdBit;
    form.formKey = FormKey(form.paperId);
    form.displayName = f.pName ? ToAnsi(f.pName, 260) : std::string();
    form.width = w;
    form.length = h;
    taken.push_back(std::move(form));
  }
  if (taken.empty()) return S_OK;
  *list = std::move(taken);
  return S_OK;
}

HRESULT UserPaperForms::GetFormSize(int32_t paperId, UserFormSize* size, bool halfSize, int resolution) {
  if (!size) return E_INVALIDARG;
  int32_t w = 0, h = 0;
  if (UsesSpoolerForms()) {
    // Undoes the id: 0x1001 gives index 0. An index outside the list still returns S_OK and leaves
    // size unwritten, whereas an unknown custom paper id returns E_FAIL.
    const int64_t index = int64_t(paperId & ~kUserPaperIdBit) - 1;
    DWORD count = 0;
    std::unique_ptr<BYTE[]> block = EnumerateForms(Printer(), &count);
    if (!block || index < 0 || index >= int64_t(count)) return S_OK;
    const auto* forms = reinterpret_cast<const FORM_INFO_1W*>(block.get());
    w = forms[index].Size.cx;
    h = forms[index].Size.cy;
  } else {
    CustomPaperBlock block{};
    HRESULT hr = ReadCustomPaperData(&block);
    if (FAILED(hr)) return hr;
    bool found = false;
    for (int i = 0; i < kMaxCustomPapers && !found; ++i) {
      if (block.Entries[i].nPaper == paperId) {
        w = block.Entries[i].nWidth;
        h = block.Entries[i].nLength;
        found = true;
      }
    }
    if (!found) return E_FAIL;
  }
  // Half size folds the long side: a form of 210000 by 297000 becomes 148500 wide and 210000 long,
  // which gives 14850 by 21000 and, at 600 dpi, 3508 by 4961 dots.
  const int32_t widthSource = halfSize ? h / 2 : w;
  const int32_t lengthSource = halfSize ? w : h;
  size->width = ToTenthMillimetres(widthSource) * 10;
  size->length = ToTenthMillimetres(lengthSource) * 10;
  size->widthDot = Dots(size->width, resolution);
  size->lengthDot = Dots(size->length, resolution);
  return S_OK;
}

}  // namespace zemra::ptprov
