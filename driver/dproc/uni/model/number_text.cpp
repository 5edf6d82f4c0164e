#include "model/number_text.h"

#include <cstring>
#include <limits>
#include <string>

#include "model/model_table.h"
#include "plat/commctrl.h"
#include "plat/kernel.h"

namespace {

// Text is read into a 64-bit value and held within the 32-bit range, so a
// long run of digits cannot overflow.
INT32 ParseFixed(LPCWSTR text, int digits) {
  if (!text) return 0;
  constexpr int64_t kLimit = int64_t(std::numeric_limits<INT32>::max()) + 1;
  const WCHAR* p = text;
  while (*p == u' ') ++p;
  bool negative = false;
  if (*p == u'-') {
    negative = true;
    ++p;
  } else if (*p == u'+') {
    ++p;
  }
  int64_t whole = 0;
  for (; *p >= u'0' && *p <= u'9'; ++p)
    if (whole < kLimit) whole = whole * 10 + (*p - u'0');
  int64_t fraction = 0;
  if (*p == u'.') {
    ++p;
    // Exactly `digits` positions: a digit adds itself, any other character
    // adds 0 and is passed over; the end of the text stays where it is.
    for (int i = 0; i < digits; ++i) {
      fraction *= 10;
      if (*p >= u'0' && *p <= u'9') fraction += *p - u'0';
      if (*p) ++p;
    }
  }
  const int64_t scale = digits == 2 ? 100 : 1000;
  int64_t v = whole * scale + fraction;
  if (v > kLimit) v = kLimit;
  if (negative) v = -v;
  if (v > std::numeric_limits<INT32>::max()) v = std::numeric_limits<INT32>::max();
  return INT32(v);
}

void FormatFixed(INT32 value, int digits, LPWSTR buffer, DWORD size) {
  if (!buffer || !size) return;
  const int64_t scale = digits == 1 ? 10 : digits == 2 ? 100 : 1000;
  const int64_t magnitude = value < 0 ? -int64_t(value) : int64_t(value);
  const char16_t* format = value < 0 ? (digits == 1 ? u"-%I64d.%01I64d" : digits == 2 ? u"-%I64d.%02I64d" : u"-%I64d.%03I64d")
                                     : (digits == 1 ? u"%I64d.%01I64d" : digits == 2 ? u"%I64d.%02I64d" : u"%I64d.%03I64d");
  WCHAR text[64];
  wsprintfW(text, format, magnitude / scale, magnitude % scale);
  lstrcpynW(buffer, text, int(size));
}

bool IsAsciiNameCharForbidden(WCHAR c) {
  return c < 0x80 && std::strchr("*+,/:;<=>?[\\]|\"", char(c)) != nullptr;
}

// Bytes that a piece of text takes in the ANSI code page.
int AnsiBytes(const WCHAR* text, int units) {
  if (units <= 0) return 0;
  return WideCharToMultiByte(CP_ACP, 0, text, units, nullptr, 0, nullptr, nullptr);
}

std::u16string ListViewText(HWND list, int item, int column) {
  WCHAR text[261] = {};
  LVITEMW lv{};
  lv.iSubItem = column;
  lv.pszText = text;
  lv.cchTextMax = 260;
  SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(item), reinterpret_cast<LPARAM>(&lv));
  return text;
}

bool EqualNoCase(const std::u16string& a, const std::u16string& b) { return lstrcmpiW(a.c_str(), b.c_str()) == 0; }

// 0 when the typed name and the third column of the selected row of the
// first list view stand together in another row of it or in any row of the
// second list view.
BOOL IsNameUnique(HWND dialog, int edit, int ownList, int otherList) {
  HWND own = GetDlgItem(dialog, ownList);
  if (!own) return TRUE;
  const int selected = int(SendMessageW(own, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
  if (selected < 0) return TRUE;
  WCHAR typed[261] = {};
  GetDlgItemTextW(dialog, edit, typed, 260);
  const std::u16string place = ListViewText(own, selected, 2);
  auto clash = [&](HWND list, int skip) {
    if (!list) return false;
    const int count = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      if (i == skip) continue;
      if (EqualNoCase(ListViewText(list, i, 0), typed) && EqualNoCase(ListViewText(list, i, 2), place)) return true;
    }
    return false;
  };
  return clash(own, selected) || clash(GetDlgItem(dialog, otherList), -1) ? FALSE : TRUE;
}

struct LanguageTag {
  INT32 id;
  const char16_t* tag;
};
constexpr LanguageTag kLanguageTags[] = {
    {0x09, u"EN"},    {0x409, u"EN-US"}, {0x809, u"EN-GB"}, {0x0C, u"FR"},    {0x07, u"DE"},    {0x10, u"IT"},
    {0x0A, u"ES"},    {0x11, u"JA"},     {0x804, u"ZH-CN"}, {0x404, u"ZH-TW"}, {0x12, u"KO"},    {0x05, u"CS"},
    {0x0D, u"HE"},    {0x0E, u"HU"},     {0x15, u"PL"},     {0x16, u"PT"},    {0x416, u"PT-BR"}, {0x816, u"PT-PT"},
    {0x19, u"RU"},    {0x1B, u"SK"},     {0x01, u"AR"},     {0x06, u"DA"},    {0x1D, u"SV"},    {0x0B, u"FI"},
    {0x14, u"NO"},    {0x13, u"NL"},     {0x18, u"RO"},     {0x1F, u"TR"},    {0x08, u"EL"},    {0x27, u"LT"},
    {0x25, u"ET"},    {0x26, u"LV"},     {0x24, u"SL"},     {0x22, u"UK"},    {0x1A, u"HR"},    {0x3E, u"MS"},
    {0x21, u"ID"},    {0x1E, u"TH"},     {0x2A, u"VI"},     {0x20, u"UR"},    {0x39, u"HI"},    {0x50, u"MN"},
    {0x36, u"AF"},    {0x03, u"CA"},     {0x29, u"FA"},     {0x23, u"BE"},    {0x02, u"BG"},    {0x3A, u"MT"},
    {0x0F, u"IS"},
};
static_assert(sizeof(kLanguageTags) / sizeof(kLanguageTags[0]) == 49);

}  // namespace

INT32 ParseFixed2(LPCWSTR text) { return ParseFixed(text, 2); }
INT32 ParseFixed3(LPCWSTR text) { return ParseFixed(text, 3); }
void FormatFixed1(INT32 v, LPWSTR buffer, DWORD size) { FormatFixed(v, 1, buffer, size); }
void FormatFixed2(INT32 v, LPWSTR buffer, DWORD size) { FormatFixed(v, 2, buffer, size); }
void FormatFixed3(INT32 v, LPWSTR buffer, DWORD size) { FormatFixed(v, 3, buffer, size); }

int FilterNumericEditText(HWND dialog, int edit, LPWSTR text, BOOL allowMinus, BOOL allowPoint) {
  if (!text) return 0;
  int n = 0;
  for (; text[n]; ++n) {
    const WCHAR c = text[n];
    const bool ok = (c >= u'0' && c <= u'9') || (allowMinus && c == u'-') || (allowPoint && c == u'.');
    if (!ok) break;
  }
  text[n] = 0;
  SetDlgItemTextW(dialog, edit, text);
  SendDlgItemMessageW(dialog, edit, EM_SETSEL, WPARAM(n), LPARAM(n));
  return n;
}

int GetMaxDigitCount(INT32 a, INT32 b) {
  WCHAR ta[16], tb[16];
  const int na = wsprintfW(ta, u"%d", a);
  const int nb = wsprintfW(tb, u"%d", b);
  return na > nb ? na : nb;
}

BOOL IsValidShortFileName(LPCWSTR name) {
  if (!name || !*name) return FALSE;
  int points = 0, point = -1, n = 0;
  for (; name[n]; ++n) {
    if (IsAsciiNameCharForbidden(name[n])) return FALSE;
    if (name[n] == u'.') {
      ++points;
      point = n;
    }
  }
  if (points != 1) return FALSE;
  const int base = AnsiBytes(name, point);
  const int ext = AnsiBytes(name + point + 1, n - point - 1);
  return base >= 1 && base <= 8 && ext >= 1 && ext <= 3;
}

BOOL IsFormFileNameUnique(HWND dialog) { return IsNameUnique(dialog, 1572, 1568, 1563); }
BOOL IsProfileFileNameUnique(HWND dialog) { return IsNameUnique(dialog, 1543, 1538, 1533); }

BOOL HasMyTabManagementKey(void*, LPCWSTR key, LPCWSTR settingsFile) {
  WCHAR text[64];
  GetPrivateProfileStringW(u"MyTab_Management", key, u"Default01", text, 64, settingsFile);
  if (lstrcmpW(text, u"Default01") != 0) return TRUE;
  GetPrivateProfileStringW(u"MyTab_Management", key, u"Default02", text, 64, settingsFile);
  return lstrcmpW(text, u"Default02") != 0;
}

void SplitCommaPair(LPCWSTR text, LPWSTR name, void*, LPWSTR value) {
  if (name) std::memset(name, 0, 260 * sizeof(WCHAR));
  if (value) std::memset(value, 0, 96 * sizeof(WCHAR));
  if (!text) return;
  const WCHAR* comma = text;
  while (*comma && *comma != u',') ++comma;
  if (!*comma) return;
  if (name) lstrcpynW(name, text, int(std::min<size_t>(comma - text + 1, 260)));
  if (value) lstrcpynW(value, comma + 1, 96);
}

LPWSTR DupWideString(LPCWSTR text) {
  if (!text) return nullptr;
  const size_t n = std::char_traits<char16_t>::length(text);
  auto* copy = static_cast<LPWSTR>(LocalAlloc(LPTR, (n + 2) * sizeof(WCHAR)));
  if (copy) std::memcpy(copy, text, n * sizeof(WCHAR));
  return copy;
}

LPWSTR ConcatWideStrings(LPWSTR first, LPCWSTR second) {
  if (!first || !second) return nullptr;
  const size_t a = std::char_traits<char16_t>::length(first);
  const size_t b = std::char_traits<char16_t>::length(second);
  auto* joined = static_cast<LPWSTR>(LocalAlloc(LPTR, (a + b + 1) * sizeof(WCHAR)));
  if (joined) {
    std::memcpy(joined, first, a * sizeof(WCHAR));
    std::memcpy(joined + a, second, b * sizeof(WCHAR));
  }
  LocalFree(first);
  return joined;
}

BOOL AnsiToUtf8(DWORD count, LPSTR utf8, DWORD size, LPCSTR text) {
  if (!utf8 || !size) return FALSE;
  if (!text) return TRUE;
  const DWORD n = DWORD(strnlen(text, count));
  if (!n) return TRUE;
  std::u16string wide(n, u'\0');
  const int units = MultiByteToWideChar(1252, 0, text, int(n), wide.data(), int(n));
  if (units <= 0) return FALSE;
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), units, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return FALSE;
  std::string out(size_t(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), units, out.data(), bytes, nullptr, nullptr);
  // Cut to the buffer at a character boundary, never inside a sequence.
  size_t keep = std::min<size_t>(out.size(), size - 1);
  while (keep > 0 && keep < out.size() && (BYTE(out[keep]) & 0xC0) == 0x80) --keep;
  std::memcpy(utf8, out.data(), keep);
  utf8[keep] = 0;
  return TRUE;
}

LPCWSTR GetLanguageTagText() {
  static WCHAR text[64];
  const INT32 id = g_pModelTable ? g_pModelTable->nModelLanguage : 0;
  for (const LanguageTag& t : kLanguageTags) {
    if (t.id == id) {
      lstrcpynW(text, t.tag, 64);
      return text;
    }
  }
  wsprintfW(text, u"%04X", unsigned(id) & 0xFFFF);
  return text;
}
