// Forms: the built-in paper forms (in the order of their DMPAPER numbers, so
// that a built-in form's index plus one is its paper number) and the forms
// users add, kept as values of the Forms key.
#include "plat/kernel.h"
#include "spooler/internal.h"
#include "store/store.h"

namespace plat::spooler {
namespace {

struct BuiltinForm {
  const char16_t* name;
  LONG cx, cy;  // micrometres
};

constexpr BuiltinForm kBuiltinForms[] = {
    {u"Letter", 215900, 279400},
    {u"Letter Small", 215900, 279400},
    {u"Tabloid", 279400, 431800},
    {u"Ledger", 431800, 279400},
    {u"Legal", 215900, 355600},
    {u"Statement", 139700, 215900},
    {u"Executive", 184150, 266700},
    {u"A3", 297000, 420000},
    {u"A4", 210000, 297000},
    {u"A4 Small", 210000, 297000},
    {u"A5", 148000, 210000},
    {u"B4 (JIS)", 257000, 364000},
    {u"B5 (JIS)", 182000, 257000},
    {u"Folio", 215900, 330200},
    {u"Quarto", 215000, 275000},
    {u"10x14", 254000, 355600},
    {u"11x17", 279400, 431800},
    {u"Note", 215900, 279400},
    {u"Envelope #9", 98425, 225425},
    {u"Envelope #10", 104775, 241300},
    {u"Envelope #11", 114300, 263525},
    {u"Envelope #12", 120650, 279400},
    {u"Envelope #14", 127000, 292100},
    {u"C size sheet", 431800, 558800},
    {u"D size sheet", 558800, 863600},
    {u"E size sheet", 863600, 1117600},
    {u"Envelope DL", 110000, 220000},
    {u"Envelope C5", 162000, 229000},
    {u"Envelope C3", 324000, 458000},
    {u"Envelope C4", 229000, 324000},
    {u"Envelope C6", 114000, 162000},
    {u"Envelope C65", 114000, 229000},
    {u"Envelope B4", 250000, 353000},
    {u"Envelope B5", 176000, 250000},
    {u"Envelope B6", 176000, 125000},
    {u"Envelope", 110000, 230000},
    {u"Envelope Monarch", 98425, 190500},
    {u"6 3/4 Envelope", 92075, 165100},
    {u"US Std Fanfold", 377825, 279400},
    {u"German Std Fanfold", 215900, 304800},
    {u"German Legal Fanfold", 215900, 330200},
};

constexpr size_t kMaxFormName = 63;  // characters, as a form name fits a DEVMODE's dmFormName with room

// A user form as stored: its size, imageable area and flags.
struct StoredForm {
  SIZEL size;
  RECTL area;
  DWORD flags;
};
static_assert(sizeof(StoredForm) == 28);

struct Form {
  std::u16string name;
  DWORD flags;
  SIZEL size;
  RECTL area;
};

const BuiltinForm* FindBuiltin(std::u16string_view name) {
  for (const auto& f : kBuiltinForms)
    if (WEqualNoCase(f.name, name)) return &f;
  return nullptr;
}

Form FromBuiltin(const BuiltinForm& b) { return Form{b.name, FORM_BUILTIN, {b.cx, b.cy}, {0, 0, b.cx, b.cy}}; }

// The forms users added: ERROR_SUCCESS or the store's error.
LONG UserForms(std::vector<Form>* out) {
  out->clear();
  Key k;
  LONG open = Key::Open(HKEY_LOCAL_MACHINE, kFormsKey, KEY_READ, &k);
  if (IsMissing(open)) return ERROR_SUCCESS;
  if (open != ERROR_SUCCESS) return open;
  for (DWORD i = 0; i < 10000; ++i) {
    WCHAR name[kMaxFormName + 2];
    DWORD cch = DWORD(std::size(name));
    StoredForm sf{};
    DWORD cb = sizeof sf, type = 0;
    LONG rc = RegEnumValueW(k.get(), i, name, &cch, nullptr, &type, reinterpret_cast<BYTE*>(&sf), &cb);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) return rc;
    // A value that is not a form record (damaged or foreign) is skipped.
    if (rc != ERROR_SUCCESS || type != REG_BINARY || cb != sizeof sf) continue;
    out->push_back(Form{std::u16string(name, cch), FORM_USER, sf.size, sf.area});
  }
  return ERROR_SUCCESS;
}

// The form named NAME (nullopt when there is none): ERROR_SUCCESS or the
// store's error.
LONG FindForm(std::u16string_view name, std::optional<Form>* out) {
  out->reset();
  if (const auto* b = FindBuiltin(name)) {
    *out = FromBuiltin(*b);
    return ERROR_SUCCESS;
  }
  std::vector<Form> forms;
  if (LONG rc = UserForms(&forms)) return rc;
  for (auto& f : forms)
    if (WEqualNoCase(f.name, name)) {
      *out = std::move(f);
      break;
    }
  return ERROR_SUCCESS;
}

// FindForm for the form calls: false with the last error set when the store failed.
bool LookUpForm(std::u16string_view name, std::optional<Form>* out) {
  if (LONG rc = FindForm(name, out)) {
    SetLastError(DWORD(rc));
    return false;
  }
  return true;
}

bool ValidHandle(HANDLE h) {
  auto ph = LookupPrinterHandle(h);
  if (!ph || ph->kind == HandleKind::XcvPort) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return true;
}

bool ValidGeometry(const FORM_INFO_1W& f) {
  return f.Size.cx > 0 && f.Size.cy > 0 && f.ImageableArea.left >= 0 && f.ImageableArea.top >= 0 &&
         f.ImageableArea.left < f.ImageableArea.right && f.ImageableArea.top < f.ImageableArea.bottom &&
         f.ImageableArea.right <= f.Size.cx && f.ImageableArea.bottom <= f.Size.cy;
}

void PackForm(Packer& p, size_t off, const Form& f) {
  FORM_INFO_1W fi{};
  fi.Flags = f.flags;
  fi.pName = p.Str(f.name);
  fi.Size = f.size;
  fi.ImageableArea = f.area;
  if (p.fits()) std::memcpy(p.at(off), &fi, sizeof fi);
}

BOOL WriteForm(std::u16string_view name, const FORM_INFO_1W& f) {
  StoredForm sf{f.Size, f.ImageableArea, FORM_USER};
  Key k;
  LONG rc = Key::Create(HKEY_LOCAL_MACHINE, kFormsKey, &k);
  if (rc == ERROR_SUCCESS) rc = k.SetBinary(std::u16string(name).c_str(), &sf, sizeof sf);
  if (rc != ERROR_SUCCESS) {
    SetLastError(DWORD(rc));
    return FALSE;
  }
  return TRUE;
}

}  // namespace
}  // namespace plat::spooler

using namespace plat::spooler;
using plat::WEqualNoCase;

extern "C" {

BOOL WINAPI EnumFormsW(HANDLE hPrinter, DWORD Level, LPBYTE pForm, DWORD cbBuf, LPDWORD pcbNeeded,
                       LPDWORD pcReturned) {
  plat::store::CallScope call;  // one check of the store's change counter file
  if (!ValidHandle(hPrinter)) return FALSE;
  if (!pcbNeeded || !pcReturned) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pcReturned = 0;
  if (Level != 1) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  std::vector<Form> forms, user;
  if (LONG rc = UserForms(&user)) {
    SetLastError(DWORD(rc));
    return FALSE;
  }
  for (const auto& b : kBuiltinForms) forms.push_back(FromBuiltin(b));
  for (auto& f : user) forms.push_back(std::move(f));
  Packer p(pForm, cbBuf, forms.size() * sizeof(FORM_INFO_1W));
  for (size_t i = 0; i < forms.size(); ++i) PackForm(p, i * sizeof(FORM_INFO_1W), forms[i]);
  if (!FinishPack(p, pcbNeeded)) return FALSE;
  *pcReturned = DWORD(forms.size());
  return TRUE;
}

BOOL WINAPI GetFormW(HANDLE hPrinter, LPCWSTR pFormName, DWORD Level, LPBYTE pForm, DWORD cbBuf, LPDWORD pcbNeeded) {
  plat::store::CallScope call;  // one check of the store's change counter file
  if (!ValidHandle(hPrinter)) return FALSE;
  if (!pcbNeeded || !pFormName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (Level != 1) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  std::optional<Form> f;
  if (!LookUpForm(plat::WView(pFormName), &f)) return FALSE;
  if (!f) {
    SetLastError(ERROR_INVALID_FORM_NAME);
    return FALSE;
  }
  Packer p(pForm, cbBuf, sizeof(FORM_INFO_1W));
  PackForm(p, 0, *f);
  return FinishPack(p, pcbNeeded);
}

BOOL WINAPI AddFormW(HANDLE hPrinter, DWORD Level, LPBYTE pForm) {
  if (!ValidHandle(hPrinter)) return FALSE;
  if (Level != 1) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  const auto* fi = reinterpret_cast<const FORM_INFO_1W*>(pForm);
  std::u16string_view name = fi ? plat::WView(fi->pName) : std::u16string_view();
  if (!fi || name.empty() || name.size() > kMaxFormName) {
    SetLastError(ERROR_INVALID_FORM_NAME);
    return FALSE;
  }
  if (!ValidGeometry(*fi)) {
    SetLastError(ERROR_INVALID_FORM_SIZE);
    return FALSE;
  }
  std::optional<Form> existing;
  if (!LookUpForm(name, &existing)) return FALSE;
  if (existing) {
    SetLastError(ERROR_FILE_EXISTS);
    return FALSE;
  }
  return WriteForm(name, *fi);
}

BOOL WINAPI SetFormW(HANDLE hPrinter, LPCWSTR pFormName, DWORD Level, LPBYTE pForm) {
  if (!ValidHandle(hPrinter)) return FALSE;
  if (Level != 1) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  const auto* fi = reinterpret_cast<const FORM_INFO_1W*>(pForm);
  if (!fi || !pFormName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::optional<Form> f;
  if (!LookUpForm(plat::WView(pFormName), &f)) return FALSE;
  if (!f) {
    SetLastError(ERROR_INVALID_FORM_NAME);
    return FALSE;
  }
  if (f->flags == FORM_BUILTIN) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!ValidGeometry(*fi)) {
    SetLastError(ERROR_INVALID_FORM_SIZE);
    return FALSE;
  }
  return WriteForm(f->name, *fi);
}

BOOL WINAPI DeleteFormW(HANDLE hPrinter, LPCWSTR pFormName) {
  if (!ValidHandle(hPrinter)) return FALSE;
  if (!pFormName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (FindBuiltin(plat::WView(pFormName))) {
    SetLastError(ERROR_INVALID_PARAMETER);  // built-in forms cannot be deleted
    return FALSE;
  }
  Key k;
  LONG rc = Key::Open(HKEY_LOCAL_MACHINE, kFormsKey, KEY_ALL_ACCESS, &k);
  if (rc == ERROR_SUCCESS) rc = RegDeleteValueW(k.get(), pFormName);
  if (rc != ERROR_SUCCESS) {
    SetLastError(rc == ERROR_FILE_NOT_FOUND ? ERROR_INVALID_FORM_NAME : DWORD(rc));
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
