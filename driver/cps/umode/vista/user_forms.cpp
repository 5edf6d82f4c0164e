/*
 * Turns the spooler's forms into user paper records, looks records up by id, trims display texts
 * and reads registry keys. BuildUserFormList asks for the forms in two calls, size first and data
 * second, then tests size, name and origin before it makes a record. The record's id comes from
 * the form's place in the enumeration, and the three lookups search a built list for that id.
 * RegistryKey stands apart: Open must find a key before Query has anything to read, and a missing
 * key or value counts as success with nothing changed.
 */
#include "user_forms.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "dev_settings.h"
#include "model/paper_list.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/spooler.h"

namespace zemra::vista {
namespace {

// With a length of -1 both calls count the terminating null, so the buffer is made one char too
// long and then cut. A count of 0 (failure) or 1 (only the terminator) gives an empty string.
std::string AnsiOf(const char16_t* s) {
  if (!s || !*s) return {};
  const int n = WideCharToMultiByte(CP_ACP, 0, s, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, s, -1, out.data(), n, nullptr, nullptr);
  out.resize(size_t(n - 1));
  return out;
}

// Form sizes are thousandths of a millimetre and the limits are tenths, hence the factor 100: a
// limit of 2970 allows up to 297000. Both ends belong to the range, and the limits are widened to
// LONG before they are multiplied.
bool Within(LONG v, WORD lo, WORD hi) { return v >= LONG(lo) * 100 && v <= LONG(hi) * 100; }

// The device options' forms switch: when it is set, forms the printer or the
// system defines count as well as user-defined ones.
bool EveryFormCounts(HANDLE printer) {
  DevOptionArea area{};
  DWORD type = 0, got = 0;
  // The data may be shorter than the whole area, but it has to reach the end of UseServerForm. A
  // failed read or shorter data counts as the switch being off.
  if (GetPrinterDataW(printer, u"DevOption", &type, reinterpret_cast<BYTE*>(&area), sizeof area, &got) != ERROR_SUCCESS ||
      got < offsetof(DevOptionArea, UseServerForm) + sizeof area.UseServerForm)
    return false;
  return area.UseServerForm != 0;
}

// Any one match is enough. Width and length are compared as they stand, so a form turned on its
// side has to match in its own right.
bool IsUserPaper(const ModelTable* mt, LONG w, LONG l) {
  if (Within(w, mt->wUserPaperWidthMin, mt->wUserPaperWidthMax) &&
      Within(l, mt->wUserPaperLengthMin, mt->wUserPaperLengthMax))
    return true;
  for (int i = 0, n = PaperListCount(mt); i < n; ++i) {
    const PaperSizeEntry* p = PaperListAt(mt, i);
    if (LONG(p->nWidth) * 100 == w && LONG(p->nLength) * 100 == l) return true;
  }
  if (mt->bUseLongLengthPaper && Within(w, mt->wLongPaperWidthMin, mt->wLongPaperWidthMax) &&
      Within(l, mt->wLongPaperLengthMin, mt->wLongPaperLengthMax))
    return true;
  return mt->bUseLargeCustomPaper && Within(w, mt->wLargePaperWidthMin, mt->wLargePaperWidthMax) &&
         Within(l, mt->wLargePaperLengthMin, mt->wLargePaperLengthMax);
}

bool IsModelPaperName(const ModelTable* mt, const char16_t* name) {
  const int n = PaperListCount(mt);
  if (n == 0) return true;  // a model without papers takes no form
  const std::u16string_view form(name ? name : u"");
  for (int i = 0; i < n; ++i) {
    const PaperSizeEntry* p = PaperListAt(mt, i);
    // szName may fill its array without a terminator, so the array size bounds the scan.
    size_t len = 0;
    while (len < std::size(p->szName) && p->szName[len]) ++len;
    if (form == std::u16string_view(p->szName, len))
      return true;
  }
  return false;
}

}  // namespace

HRESULT BuildUserFormList(HANDLE printer, const ModelTable* mt, UserFormList* list, bool half) {
  if (!mt || !mt->pPaperSizeList || !printer || !list) return E_INVALIDARG;
  DWORD needed = 0, count = 0;
  // This call only fetches the byte count; it is expected to fail for want of a buffer, so its
  // result is not looked at.
  EnumFormsW(printer, 1, nullptr, 0, &needed, &count);
  if (needed == 0) return S_OK;
  std::vector<BYTE> buffer(needed);
  if (!EnumFormsW(printer, 1, buffer.data(), needed, &needed, &count) || count == 0) return S_OK;
  const auto* forms = reinterpret_cast<const FORM_INFO_1W*>(buffer.data());
  const bool everyForm = EveryFormCounts(printer);
  // Records gather here first, so the caller's list keeps its old content until at least one form
  // has been taken.
  UserFormList taken;
  for (DWORD i = 0; i < count; ++i) {
    const FORM_INFO_1W& f = forms[i];
    if (!IsUserPaper(mt, f.Size.cx, f.Size.cy) || IsModelPaperName(mt, f.pName)) continue;
    if (!everyForm && f.Flags != FORM_USER) continue;
    UserFormRecord r;
    // The position counts the skipped forms too, so ids can have gaps: the third form (i = 2) gets
    // 0x1003, which is 4099, and the name UserPaper4099, even if the first two were left out.
    r.id = INT32(0x1000 | (i + 1));
    char name[32];
    std::snprintf(name, sizeof name, "UserPaper%04d", int(r.id));
    r.recordName = name;
    // Half of a 297000 by 420000 form is 210000 wide and 297000 long: the long side is halved and
    // becomes the width.
    if (half) {
      r.width = f.Size.cy / 2;
      r.length = f.Size.cx;
    } else {
      r.displayName = AnsiOf(f.pName);
      r.width = f.Size.cx;
      r.length = f.Size.cy;
    }
    taken.push_back(std::move(r));
  }
  if (!taken.empty()) *list = std::move(taken);
  return S_OK;
}

HRESULT LoadUserFormList(HANDLE printer, const ModelTable* mt, UserFormList* list) {
  // Needed because BuildUserFormList leaves the list alone when it takes no form, which would keep
  // another printer's forms in it.
  if (list) list->clear();
  return BuildUserFormList(printer, mt, list);
}

bool FormatUserFormName(INT32 id, const UserFormList& list, std::string* out) {
  if (!out) return false;
  for (const UserFormRecord& r : list)
    if (r.id == id) {
      *out = "%s{NS(qzpsd)}UserForm" + std::to_string(long(id) - 4097);
      return true;
    }
  return false;
}

INT32 GetUserFormWidth(INT32 id, const UserFormList& list) {
  for (const UserFormRecord& r : list)
    if (r.id == id) return r.width;
  return 0;
}

INT32 GetUserFormLength(INT32 id, const UserFormList& list) {
  for (const UserFormRecord& r : list)
    if (r.id == id) return r.length;
  return 0;
}

// A space before the bracket stays: "Plain (&P)" becomes "Plain " with its blank.
void StripAcceleratorSuffix(std::string* text) {
  if (!text) return;
  const size_t at = text->find("(&");
  if (at != std::string::npos) text->resize(at);
}

HRESULT RegistryKey::Open(int kind, const char16_t* subPath, const char16_t* further) {
  // Closing first means that a failed Open leaves no key open, not the one from before.
  Close();
  if (!subPath || !*subPath) return E_INVALIDARG;
  std::u16string path;
  HKEY root;
  if (kind == 1) {
    root = HKEY_CURRENT_USER;
    std::u16string vendor = u"ORVENTA";
    if (!vendor_.empty()) {
      const int n = MultiByteToWideChar(CP_ACP, 0, vendor_.c_str(), -1, nullptr, 0);
      if (n > 1) {
        vendor.assign(size_t(n), u'\0');
        MultiByteToWideChar(CP_ACP, 0, vendor_.c_str(), -1, vendor.data(), n);
        vendor.resize(size_t(n - 1));
      }
    }
    path = u"Software\\" + vendor + u"\\" + subPath;
  } else {
    root = HKEY_LOCAL_MACHINE;
    path = std::u16string(u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\") + subPath;
  }
  if (further && *further) path += std::u16string(u"\\") + further;
  HKEY key = nullptr;
  const LONG rc = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key);
  // key_ stays null here, and Query then reports S_OK without touching its outputs, so callers can
  // tell a missing key by IsOpen.
  if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) return S_OK;
  if (rc != ERROR_SUCCESS) return E_FAIL;
  key_ = key;
  return S_OK;
}

HRESULT RegistryKey::Query(const char16_t* name, BYTE* buffer, DWORD* size, DWORD* type) {
  if (!name || !size) return E_INVALIDARG;
  if (!key_) return S_OK;
  DWORD t = 0, needed = 0;
  LONG rc = RegQueryValueExW(key_, name, nullptr, &t, nullptr, &needed);
  if (rc == ERROR_FILE_NOT_FOUND) return S_OK;
  if (rc != ERROR_SUCCESS) return E_FAIL;
  const bool text = t == REG_SZ || t == REG_EXPAND_SZ || t == REG_MULTI_SZ;
  // A text of at most one character's bytes is just its terminator and is treated like a missing
  // value.
  if (text && needed <= sizeof(char16_t)) return S_OK;
  // A null or too small buffer is no error: nothing is copied, but *size still gets the bytes
  // needed, so the caller must compare it with what it passed.
  if (buffer && *size >= needed) {
    DWORD got = *size;
    rc = RegQueryValueExW(key_, name, nullptr, &t, buffer, &got);
    if (rc != ERROR_SUCCESS) return E_FAIL;
    needed = got;
  }
  *size = needed;
  if (type) *type = t;
  return S_OK;
}

void RegistryKey::Close() {
  if (key_) RegCloseKey(key_);
  key_ = nullptr;
}

}  // namespace zemra::vista
