// Entry rules of the restricted edit controls; see text_box_entry.h.
#include "settings/text_box_entry.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "model/library_state.h"
#include "model/number_text.h"
#include "plat/commctrl.h"
#include "plat/kernel.h"
#include "settings/dialog_helpers.h"

namespace {

constexpr INT32 kNoBound = INT32_MIN;
constexpr int kTextUnits = 1024;
constexpr INT32 kKindChars = 101, kKindBytes = 102;
constexpr INT32 kRuleAllow = 106, kRuleDeny = 107;
constexpr INT32 kModeFilter = 111, kModeNumeric = 112, kModeNone = 114;
constexpr INT32 kLengthChecked = 113;

bool IsLengthKind(const TextBoxLimit* l) { return l->nTextKind == kKindChars || l->nTextKind == kKindBytes; }

// The bytes of c in the ANSI code page, as lead byte low and trail byte
// high; the count (1 or 2) in *count.
UINT16 AnsiCode(WCHAR c, int* count) {
  char b[8] = {};
  const int n = WideCharToMultiByte(CP_ACP, 0, &c, 1, b, int(sizeof b), nullptr, nullptr);
  *count = n >= 2 ? 2 : 1;
  return UINT16(BYTE(b[0]) | (n >= 2 ? BYTE(b[1]) << 8 : 0));
}

int AnsiLength(LPCWSTR text) {
  int bytes = 0;
  for (int i = 0; text[i] && i < kTextUnits; ++i) {
    int n = 1;
    AnsiCode(text[i], &n);
    bytes += n;
  }
  return bytes;
}

bool IsAllDigits(LPCWSTR text) {
  for (; *text; ++text)
    if (*text < u'0' || *text > u'9') return false;
  return true;
}

int ClassOf(WCHAR c) {
  if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) return 0;
  if (c >= u'0' && c <= u'9') return 1;
  return c < 256 ? 2 : 3;
}

// Whether the rule of c's class lets c stay.
bool IsAllowed(const TextBoxLimit* l, WCHAR c) {
  const int cls = ClassOf(c);
  const TextBoxCharRule& r = l->Rules[cls];
  if (r.nRule != kRuleAllow && r.nRule != kRuleDeny) return true;
  bool listed = false;
  if (r.pData && r.nLength > 0) {
    if (cls < 2) {
      listed = std::memchr(r.pData, int(c), size_t(r.nLength)) != nullptr;
    } else {
      // Class 2 lists UTF-16 characters, class 3 the 16-bit ANSI codes of
      // double-byte characters; length counts characters and bytes.
      const int count = cls == 2 ? r.nLength : r.nLength / 2;
      int n = 1;
      const UINT16 want = cls == 2 ? UINT16(c) : AnsiCode(c, &n);
      for (int i = 0; i < count && !listed; ++i) {
        UINT16 v;
        std::memcpy(&v, r.pData + size_t(i) * 2, 2);
        listed = v == want;
      }
    }
  }
  return r.nRule == kRuleAllow ? listed : !listed;
}

bool IsAboveMinimum(const TextBoxLimit* l, INT32 value, int storageUnit, int displayUnit) {
  if (l->nMinValue == kNoBound) return true;
  INT32 min = l->nMinValue;
  ConvertUnitValue(storageUnit, displayUnit, kBoundMinimum, &min);
  return value >= min;
}
bool IsBelowMaximum(const TextBoxLimit* l, INT32 value, int storageUnit, int displayUnit) {
  if (l->nMaxValue == kNoBound) return true;
  INT32 max = l->nMaxValue;
  ConvertUnitValue(storageUnit, displayUnit, kBoundMaximum, &max);
  return value <= max;
}
bool IsInRange(const TextBoxLimit* l, INT32 value, int storageUnit, int displayUnit) {
  return IsAboveMinimum(l, value, storageUnit, displayUnit) && IsBelowMaximum(l, value, storageUnit, displayUnit);
}

std::u16string Message(INT32 n) {
  WCHAR t[kMessageSlotUnits] = {};
  GetModelMessageText(n, t, kMessageSlotUnits);
  return t;
}

std::u16string Fmt(const char16_t* f, std::initializer_list<plat::FormatArg> args) { return plat::CheckedFormatW(f, args); }

void ShowAndFocus(HWND dialog, int ctrlId, const std::u16string& text, const std::u16string& caption) {
  MessageBoxW(dialog, text.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);
  SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, ctrlId)), TRUE);
}

// A bound in the display unit as the range message shows it.
std::u16string RangeBoundText(INT32 bound, int mode, int storageUnit, int displayUnit) {
  if (bound == kNoBound) return u" ";
  INT32 v = bound;
  switch (displayUnit) {
    case 1: {
      INT32 mm = bound, tenths = bound;
      ConvertUnitValue(storageUnit, 1, mode, &mm);
      ConvertUnitValue(storageUnit, 2, mode, &tenths);
      const long long mm10 = (long long)mm * 10;
      const bool both = mode == kBoundMinimum ? mm10 < tenths : tenths < mm10;
      if (!both) return Fmt(u"%d", {mm});
      return Fmt(u"%d(%d.%d)", {mm, tenths / 10, std::abs(tenths % 10)});
    }
    case 2:
      ConvertUnitValue(storageUnit, 2, mode, &v);
      return Fmt(u"%d.%d", {v / 10, std::abs(v % 10)});
    case 3:
      ConvertUnitValue(storageUnit, 3, mode, &v);
      return Fmt(u"%d.%02d", {v / 100, std::abs(v % 100)});
    case 4:
      ConvertUnitValue(storageUnit, 4, mode, &v);
      return Fmt(u"%d.%03d", {v / 1000, std::abs(v % 1000)});
    default:
      return Fmt(u"%d", {bound});
  }
}

void ShowRangeMessage(HWND dialog, const TextBoxLimit* l, int ctrlId, int storageUnit, int displayUnit) {
  const std::u16string min = RangeBoundText(l->nMinValue, kBoundMinimum, storageUnit, displayUnit);
  const std::u16string max = RangeBoundText(l->nMaxValue, kBoundMaximum, storageUnit, displayUnit);
  const INT32 format = displayUnit == 3 || displayUnit == 4 ? l->nRangeFormatInch : l->nRangeFormatMm;
  // The format comes from the model data: only the checking formatter fills it.
  const std::u16string text = Message(l->nRangeText) + Fmt(Message(format).c_str(), {min, max});
  ShowAndFocus(dialog, ctrlId, text, Message(l->nRangeCaption));
}

void ShowLengthMessage(HWND dialog, const TextBoxLimit* l, int ctrlId, int minLength, int maxLength) {
  std::u16string text = Message(l->nLengthText);
  if (l->nLengthCaption != 0) text += Fmt(Message(l->nLengthFormat).c_str(), {minLength, maxLength});
  ShowAndFocus(dialog, ctrlId, text, Message(l->nLengthCaption));
}

struct Selection {
  DWORD start = 0, end = 0;
};
Selection GetSelection(HWND edit) {
  Selection s;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&s.start), reinterpret_cast<LPARAM>(&s.end));
  return s;
}
void SetSelection(HWND edit, Selection s) { SendMessageW(edit, EM_SETSEL, s.start, s.end); }

// Cuts text to at most limit ANSI bytes without splitting a character.
void CutToAnsiBytes(LPWSTR text, int limit) {
  int bytes = 0;
  for (int i = 0; text[i]; ++i) {
    int n = 1;
    AnsiCode(text[i], &n);
    if (bytes + n > limit) {
      text[i] = 0;
      return;
    }
    bytes += n;
  }
}

// The typing filter (check mode 111) and the numeric check at confirmation
// (check mode 112); 0 after the range message when the text is refused.
BOOL CheckTextBoxInput(HWND dialog, const TextBoxLimit* l, int ctrlId, int spinId, int storageUnit, int displayUnit,
                       int maxLength) {
  if (l->nCheckMode == kModeNone) return TRUE;
  const bool limited = IsLengthKind(l);
  const int limit = limited ? std::min(maxLength, l->nMaxLength) : 0;
  const int minLength = limited ? l->nMinLength : 0;
  HWND edit = GetDlgItem(dialog, ctrlId);
  WCHAR text[kTextUnits + 1] = {};
  GetWindowTextW(edit, text, kTextUnits + 1);
  const Selection sel = GetSelection(edit);
  if (text[0]) {
    const int removed = FilterTextByRules(l, text);
    if (removed > 0) {
      if (l->nCheckMode == kModeNumeric) {
        ShowRangeMessage(dialog, l, ctrlId, storageUnit, displayUnit);
        return FALSE;
      }
      if (l->nCheckMode == kModeFilter) {
        SetWindowTextW(edit, text);
        const auto back = [&](DWORD p) { return p > DWORD(removed) ? p - DWORD(removed) : 0; };
        SetSelection(edit, Selection{back(sel.start), back(sel.end)});
      }
    } else if (l->nCheckMode == kModeNumeric && (spinId || IsAllDigits(text)) &&
               !IsInRange(l, ParseTextInUnit(text, displayUnit), storageUnit, displayUnit)) {
      ShowRangeMessage(dialog, l, ctrlId, storageUnit, displayUnit);
      return FALSE;
    }
  }
  if (!text[0] && l->nCheckMode == kModeNumeric && minLength > 0) {
    ShowRangeMessage(dialog, l, ctrlId, storageUnit, displayUnit);
    return FALSE;
  }
  bool cut = false;
  if (l->nTextKind == kKindChars && limit >= 0 && lstrlenW(text) > limit) {
    text[limit] = 0;
    cut = true;
  } else if (l->nTextKind == kKindBytes && limit >= 0 && AnsiLength(text) > limit) {
    CutToAnsiBytes(text, limit);
    cut = true;
  }
  if (cut) {
    SetWindowTextW(edit, text);
    SetSelection(edit, sel);
  }
  return TRUE;
}

BOOL CheckTextBoxLength(HWND dialog, const TextBoxLimit* l, int ctrlId, int spinId, int maxLength) {
  if (l->nCheckMode == kModeNone || !IsLengthKind(l)) return TRUE;
  const int max = std::min(maxLength, l->nMaxLength);
  const int min = l->nMaxLength != 0 ? l->nMinLength : 0;
  if (spinId || (l->nMinValue != kNoBound && l->nMaxValue != kNoBound)) return TRUE;
  WCHAR text[kTextUnits + 1] = {};
  GetDlgItemTextW(dialog, ctrlId, text, kTextUnits + 1);
  const int length = l->nTextKind == kKindBytes ? AnsiLength(text) : lstrlenW(text);
  if (length >= min && length <= max) return TRUE;
  ShowLengthMessage(dialog, l, ctrlId, min, max);
  return FALSE;
}

// A bound written in the display unit as the corrected text; false for a
// unit it has no form in. The bound is rounded inward (a minimum up, a
// maximum down) as the range test rounds it, so that the corrected text
// itself lies in the range: rounding to the nearest or down could write a
// value just outside it (a minimum of 100.0 mm as 3.937 inches).
bool FormatBoundInUnit(INT32 bound, int mode, int storageUnit, int displayUnit, LPWSTR out, DWORD size) {
  INT32 v = bound;
  ConvertUnitValue(storageUnit, displayUnit, mode, &v);
  switch (displayUnit) {
    case 1:
      wsprintfW(out, u"%d", v);
      return true;
    case 2:
      FormatFixed1(v, out, size);
      return true;
    case 3:
      FormatFixed2(v, out, size);
      return true;
    case 4:
      FormatFixed3(v, out, size);
      return true;
    default:
      return false;
  }
}

// The silent correction at confirmation: a number outside the range becomes
// the bound it passed.
void ClampTextBoxValue(HWND dialog, const TextBoxLimit* l, int ctrlId, int spinId, int storageUnit, int displayUnit) {
  if (!l || l->nCheckMode == kModeNone) return;
  HWND edit = GetDlgItem(dialog, ctrlId);
  WCHAR text[kTextUnits + 1] = {};
  GetWindowTextW(edit, text, kTextUnits + 1);
  if (!text[0]) return;
  const Selection sel = GetSelection(edit);
  WCHAR probe[kTextUnits + 1];
  std::memcpy(probe, text, sizeof probe);
  if (FilterTextByRules(l, probe) > 0 || (!spinId && !IsAllDigits(text))) return;
  const INT32 value = ParseTextInUnit(text, displayUnit);
  WCHAR bound[64] = {};
  bool write = false;
  if (!IsAboveMinimum(l, value, storageUnit, displayUnit))
    write = FormatBoundInUnit(l->nMinValue, kBoundMinimum, storageUnit, displayUnit, bound, 64);
  else if (!IsBelowMaximum(l, value, storageUnit, displayUnit))
    write = FormatBoundInUnit(l->nMaxValue, kBoundMaximum, storageUnit, displayUnit, bound, 64);
  if (write) SetWindowTextW(edit, bound);
  SetSelection(edit, sel);
}

}  // namespace

void ConvertUnitValue(int fromUnit, int toUnit, int mode, INT32* value) {
  struct Ratio {
    long long num, den;
  };
  static constexpr Ratio kRatio[4][4] = {
      {{1, 1}, {10, 1}, {1000, 254}, {10000, 254}},
      {{1, 10}, {1, 1}, {100, 254}, {1000, 254}},
      {{254, 1000}, {254, 100}, {1, 1}, {10, 1}},
      {{254, 10000}, {254, 1000}, {1, 10}, {1, 1}},
  };
  if (!value || fromUnit < 1 || fromUnit > 4 || toUnit < 1 || toUnit > 4 || fromUnit == toUnit) return;
  const bool negative = *value < 0;
  const long long magnitude = negative ? -(long long)*value : *value;
  // A negative value is converted by magnitude, so its ceiling is the
  // magnitude's floor and the other way round.
  if (negative && mode == kBoundMinimum) mode = kBoundMaximum;
  else if (negative && mode == kBoundMaximum) mode = kBoundMinimum;
  long long r;
  if (fromUnit == 2 && toUnit == 1) {
    r = (magnitude + 5) / 10;
  } else {
    const Ratio q = kRatio[fromUnit - 1][toUnit - 1];
    const long long n = magnitude * q.num;
    r = mode == kBoundMinimum ? (n + q.den - 1) / q.den : mode == kBoundMaximum ? n / q.den : (n + q.den / 2) / q.den;
  }
  if (negative) r = -r;
  *value = INT32(std::clamp<long long>(r, INT32_MIN, INT32_MAX));
}

INT32 ParseTextInUnit(LPCWSTR text, int unit) {
  if (!text) return 0;
  switch (unit) {
    case 1:
      return ParseFixed2(text) / 100;
    case 2:
      return ParseFixed2(text) / 10;
    case 3:
      return ParseFixed2(text);
    case 4:
      return ParseFixed3(text);
    default: {
      const long long v = wcstoll(text, nullptr, 10);
      return INT32(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
    }
  }
}

int FilterTextByRules(const TextBoxLimit* limit, LPWSTR text) {
  if (!limit || !text) return 0;
  int removed = 0, out = 0;
  for (int i = 0; text[i]; ++i) {
    if (IsAllowed(limit, text[i])) text[out++] = text[i];
    else ++removed;
  }
  text[out] = 0;
  return removed;
}

BOOL SetTextBoxLimit(HWND dialog, const void*, int ctrlId, int defaultMax) {
  const TextBoxLimit* l = FindTextBoxLimit(ctrlId);
  if (l && !IsLengthKind(l)) return TRUE;
  SendDlgItemMessageW(dialog, ctrlId, EM_LIMITTEXT, WPARAM(l ? l->nMaxLength : defaultMax), 0);
  return TRUE;
}

BOOL CheckTextBoxChange(HWND dialog, const void*, int ctrlId, int maxLength) {
  const TextBoxLimit* l = FindTextBoxLimit(ctrlId);
  if (l && l->nCheckMode == kModeFilter) CheckTextBoxInput(dialog, l, ctrlId, 0, 0, 0, maxLength);
  return TRUE;
}

BOOL CheckTextBoxChangeEx(HWND dialog, const void*, int ctrlId, int spinId, int storageUnit, int displayUnit) {
  const TextBoxLimit* l = FindTextBoxLimit(ctrlId);
  if (l && l->nCheckMode == kModeFilter) CheckTextBoxInput(dialog, l, ctrlId, spinId, storageUnit, displayUnit, 31);
  return TRUE;
}

BOOL SetTextBoxRangeText(HWND dialog, const void*, int editId, int spinId, int labelId, int storageUnit,
                         int displayUnit) {
  const TextBoxLimit* l = FindTextBoxLimit(editId);
  if (!l) return FALSE;
  INT32 min = l->nMinValue, max = l->nMaxValue;
  ConvertUnitValue(storageUnit, displayUnit, kBoundMinimum, &min);
  ConvertUnitValue(storageUnit, displayUnit, kBoundMaximum, &max);
  WCHAR minText[40] = {}, maxText[40] = {};
  const char16_t* unitText = u"";
  switch (displayUnit) {
    case 1:
      wsprintfW(minText, u"%d", min), wsprintfW(maxText, u"%d", max);
      unitText = u"mm ";
      break;
    case 2:
      // Negative tenths keep their sign (-0.5, not 0.5).
      FormatFixed1(min, minText, 40), FormatFixed1(max, maxText, 40);
      unitText = u"mm ";
      break;
    case 3:
      FormatFixed2(min, minText, 40), FormatFixed2(max, maxText, 40);
      unitText = u"inch ";
      break;
    case 4:
      FormatFixed3(min, minText, 40), FormatFixed3(max, maxText, 40);
      unitText = u"inch ";
      break;
    default:
      wsprintfW(minText, u"%d", l->nMinValue), wsprintfW(maxText, u"%d", l->nMaxValue);
      break;
  }
  SendDlgItemMessageW(dialog, editId, EM_LIMITTEXT, WPARAM(std::max(lstrlenW(minText), lstrlenW(maxText))), 0);
  if (spinId) SendDlgItemMessageW(dialog, spinId, UDM_SETRANGE32, WPARAM(min), LPARAM(max));
  WCHAR label[160] = {};
  wsprintfW(label, u"%s[%s...%s]", unitText, minText, maxText);
  SetDlgItemTextW(dialog, labelId, label);
  return TRUE;
}

BOOL ValidateTextBox(HWND dialog, const void*, int ctrlId, int spinId, int storageUnit, int displayUnit,
                     int maxLength) {
  const TextBoxLimit* l = FindTextBoxLimit(ctrlId);
  if (!l) return TRUE;
  if (l->nLengthCheck == kLengthChecked && !CheckTextBoxLength(dialog, l, ctrlId, spinId, maxLength)) return FALSE;
  if (l->nCheckMode == kModeNumeric)
    return CheckTextBoxInput(dialog, l, ctrlId, spinId, storageUnit, displayUnit, maxLength);
  ClampTextBoxValue(dialog, l, ctrlId, spinId, storageUnit, displayUnit);
  return TRUE;
}

BOOL CheckTextAgainstLimit(LPCSTR table, LPCWSTR text, int maxLength) {
  if (!table) return TRUE;
  WCHAR copy[kTextUnits] = {};
  if (text) lstrcpynW(copy, text, kTextUnits);
  const TextBoxLimitRow* row = nullptr;
  const size_t nameLength = std::strlen(table);
  for (const TextBoxLimitRow* r = g_TextBoxLimitTable; r->nCtrlId && !row; ++r) {
    const size_t n = std::min(nameLength, strnlen(r->szTable, sizeof r->szTable));
    if (_strnicmp(r->szTable, table, n) == 0) row = r;
  }
  const TextBoxLimit* l = row ? row->pLimit : nullptr;
  if (!l || l->nCheckMode == kModeNone) return TRUE;
  const bool limited = IsLengthKind(l);
  const int limit = limited ? std::min(maxLength, l->nMaxLength) : 0;
  const int minLength = limited ? l->nMinLength : 0;
  if (copy[0]) {
    WCHAR probe[kTextUnits];
    std::memcpy(probe, copy, sizeof probe);
    if (FilterTextByRules(l, probe) > 0) return FALSE;
  }
  if (!limited) return TRUE;
  const int length = l->nTextKind == kKindBytes ? AnsiLength(copy) : lstrlenW(copy);
  if (length > limit) return FALSE;
  if (minLength > 0 && length < minLength) return FALSE;
  return TRUE;
}
