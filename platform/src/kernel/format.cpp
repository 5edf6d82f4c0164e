// The formatters: wsprintf, the CRT-style printf family on char16_t and
// char, strsafe's StringCchPrintf, and the checking formatter for format
// strings that come from data files. One engine serves them all; it takes its
// arguments from a source, which is either a va_list or a typed argument list
// that refuses a conversion of the wrong type.
#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/codepage.h"
#include "plat/kernel.h"

namespace {

// Bounds on width and precision, so that a format string from outside cannot
// ask for gigabytes of padding.
constexpr int kMaxField = 8192;

// Format pulls its arguments through this, one call for each '*' and each conversion that needs a
// value. A false return means there was no fitting argument: the out values are left alone and
// Format prints nothing for that conversion.
struct ArgSource {
  virtual ~ArgSource() = default;
  // An integer of BYTES bytes (1, 2, 4 or 8), sign-extended or zero-extended.
  virtual bool Int(int bytes, bool isSigned, unsigned long long* v) = 0;
  virtual bool Double(bool isLong, double* v) = 0;
  // Text: the source gives whichever width it has; WANTWIDE tells a va_list
  // source which one to read.
  virtual bool Text(bool wantWide, const char16_t** ws, const char** as) = 0;
  virtual bool Ptr(const void** p) = 0;
};

// Cuts V to its low BYTES bytes and widens the result back to 64 bits, so Format can test the sign
// on the full value whatever the size prefix was. For example 65535 read as 2 signed bytes gives
// -1, and as 2 unsigned bytes stays 65535. A size of 8 passes through unchanged.
unsigned long long Narrow(unsigned long long v, int bytes, bool isSigned) {
  switch (bytes) {
    case 1:
      return isSigned ? static_cast<unsigned long long>(static_cast<long long>(static_cast<int8_t>(v)))
                      : static_cast<uint8_t>(v);
    case 2:
      return isSigned ? static_cast<unsigned long long>(static_cast<long long>(static_cast<int16_t>(v)))
                      : static_cast<uint16_t>(v);
    case 4:
      return isSigned ? static_cast<unsigned long long>(static_cast<long long>(static_cast<int32_t>(v)))
                      : static_cast<uint32_t>(v);
    default:
      return v;
  }
}

// Trusts the format string: va_arg cannot tell what was really passed, so no method here returns
// false. AP is a pointer so that every read advances the same list.
struct VaSource : ArgSource {
  va_list* ap;
  explicit VaSource(va_list* a) : ap(a) {}
  bool Int(int bytes, bool isSigned, unsigned long long* v) override {
    // Only the 8-byte size is read as a 64-bit argument. Variadic calls promote char and short to
    // int, so the smaller sizes are all fetched as int and then narrowed.
    if (bytes == 8) *v = va_arg(*ap, unsigned long long);
    else *v = Narrow(static_cast<unsigned long long>(static_cast<long long>(va_arg(*ap, int))), bytes, isSigned);
    return true;
  }
  bool Double(bool isLong, double* v) override {
    *v = isLong ? static_cast<double>(va_arg(*ap, long double)) : va_arg(*ap, double);
    return true;
  }
  bool Text(bool wantWide, const char16_t** ws, const char** as) override {
    if (wantWide) *ws = va_arg(*ap, const char16_t*);
    else *as = va_arg(*ap, const char*);
    return true;
  }
  bool Ptr(const void** p) override {
    *p = va_arg(*ap, const void*);
    return true;
  }
};

// Reads from a counted, typed array that it does not own; the array must outlive the formatting
// call.
struct CheckedSource : ArgSource {
  const plat::FormatArg* args;
  size_t count;
  size_t next = 0;
  CheckedSource(const plat::FormatArg* a, size_t n) : args(a), count(n) {}
  // Moves on before the kind is checked, so a refused argument is still used up and later
  // conversions keep their own arguments. "[%d][%s]" with a text and then "ok" gives "[][ok]".
  // Past the end it returns null, which the callers turn into a refusal.
  const plat::FormatArg* Take() { return next < count ? &args[next++] : nullptr; }
  bool Int(int bytes, bool isSigned, unsigned long long* v) override {
    const plat::FormatArg* a = Take();
    // Both integer kinds are accepted, because the conversion letter and not the argument decides
    // about the sign.
    if (!a || (a->kind != plat::FormatArg::kInt && a->kind != plat::FormatArg::kUInt)) return false;
    *v = Narrow(a->u, bytes, isSigned);
    return true;
  }
  bool Double(bool, double* v) override {
    const plat::FormatArg* a = Take();
    if (!a || a->kind != plat::FormatArg::kDouble) return false;
    *v = a->d;
    return true;
  }
  // Ignores the wanted width and fills in the pointer that matches the argument. The other pointer
  // stays null, which is how Format learns whether it must convert the text.
  bool Text(bool, const char16_t** ws, const char** as) override {
    const plat::FormatArg* a = Take();
    if (!a) return false;
    if (a->kind == plat::FormatArg::kWText) {
      *ws = a->ws;
      return true;
    }
    if (a->kind == plat::FormatArg::kAText) {
      *as = a->as;
      return true;
    }
    return false;
  }
  bool Ptr(const void** p) override {
    const plat::FormatArg* a = Take();
    if (!a || a->kind != plat::FormatArg::kPointer) return false;
    *p = a->p;
    return true;
  }
};

struct Style {
  bool wide;    // format and output are UTF-16 (%s is UTF-16 text)
  bool floats;  // %e %f %g are conversions (not wsprintf)
};

// Adds UTF-16 text to the output in the output's own width: copied as it is for UTF-16, converted
// by WideToAnsi for char. Together with AppendA this lets Format be written once for both widths.
template <class C>
void Append(std::basic_string<C>& out, std::u16string_view s);
template <>
void Append(std::u16string& out, std::u16string_view s) {
  out += s;
}
template <>
void Append(std::string& out, std::u16string_view s) {
  out += plat::WideToAnsi(s);
}
template <class C>
void AppendA(std::basic_string<C>& out, std::string_view s);
template <>
void AppendA(std::u16string& out, std::string_view s) {
  out += plat::AnsiToWide(s);
}
template <>
void AppendA(std::string& out, std::string_view s) {
  out += s;
}
// For characters the engine makes itself, such as digits and signs, which need no code page. The
// step through unsigned char keeps a negative char from being sign-extended when C is wider.
template <class C>
void AppendAscii(std::basic_string<C>& out, const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<C>(static_cast<unsigned char>(s[i])));
}

// WIDTH is a minimum counted in output units, after any conversion; a longer body is never cut.
// The early return also keeps the subtraction below from wrapping round.
template <class C>
void Pad(std::basic_string<C>& out, std::basic_string<C> body, int width, bool left) {
  if (static_cast<int>(body.size()) >= width) {
    out += body;
    return;
  }
  std::basic_string<C> pad(width - body.size(), C(' '));
  out += left ? body + pad : pad + body;
}

// Walks the format once. Each '%' is parsed in the fixed order flags, width, precision, size
// prefix, letter, and the arguments are taken in that same order, '*' values before the value
// itself. Inside the switch a break drops only the current conversion; the walk goes on behind it.
template <class C>
void Format(const C* fmt, ArgSource& args, Style st, std::basic_string<C>& out) {
  if (!fmt) return;
  const C* p = fmt;
  while (*p) {
    if (*p != C('%')) {
      out.push_back(*p++);
      continue;
    }
    ++p;
    if (*p == C('%')) {
      out.push_back(*p++);
      continue;
    }
    bool left = false, plus = false, space = false, alt = false, zero = false;
    // Flags may come in any order and may repeat. A leading '0' is taken here as a flag, so "%05d"
    // means zero fill with a width of 5.
    for (;; ++p) {
      if (*p == C('-')) left = true;
      else if (*p == C('+')) plus = true;
      else if (*p == C(' ')) space = true;
      else if (*p == C('#')) alt = true;
      else if (*p == C('0')) zero = true;
      else break;
    }
    int width = 0;
    if (*p == C('*')) {
      ++p;
      unsigned long long w = 0;
      // If the argument is refused the width stays 0, yet the argument is used up: "%*d|" with a
      // text and then 5 prints "5|".
      if (args.Int(4, true, &w)) {
        int wi = static_cast<int>(static_cast<long long>(w));
        // A negative width from '*' means left alignment with the absolute value, so -5 acts like
        // "%-5d". INT32_MIN has no positive counterpart in an int and is replaced by the limit
        // before it could be negated.
        if (wi < 0) {
          left = true;
          wi = wi == INT32_MIN ? kMaxField : -wi;
        }
        width = std::min(wi, kMaxField);
      }
    } else {
      while (*p >= C('0') && *p <= C('9')) width = std::min(width * 10 + (*p++ - C('0')), kMaxField);
    }
    // -1 stands for no precision given, which differs from 0: a '.' without digits means 0, and a
    // negative value from '*' counts as not given.
    int prec = -1;
    if (*p == C('.')) {
      ++p;
      prec = 0;
      if (*p == C('*')) {
        ++p;
        unsigned long long v = 0;
        if (args.Int(4, true, &v)) {
          int pi = static_cast<int>(static_cast<long long>(v));
          prec = pi < 0 ? -1 : std::min(pi, kMaxField);
        }
      } else {
        while (*p >= C('0') && *p <= C('9')) prec = std::min(prec * 10 + (*p++ - C('0')), kMaxField);
      }
    }
    // Size prefix: 0 default, 'h' short, 'H' char, 'l' long (32 bits as on
    // Windows), 'L' long double, 'q' 64 bits, 'w' wide text.
    int size = 0;
    if (*p == C('h')) {
      ++p;
      size = 'h';
      if (*p == C('h')) ++p, size = 'H';
    } else if (*p == C('l')) {
      ++p;
      size = 'l';
      if (*p == C('l')) ++p, size = 'q';
    } else if (*p == C('L')) {
      ++p, size = 'L';
    } else if (*p == C('w')) {
      ++p, size = 'w';
    } else if (*p == C('I')) {
      // The second and third characters are looked at only if the one before matched, so the test
      // cannot run past the terminator. An 'I' without 64 or 32 means the 64-bit size.
      if (p[1] == C('6') && p[2] == C('4')) p += 3, size = 'q';
      else if (p[1] == C('3') && p[2] == C('2')) p += 3, size = 'l';
      else ++p, size = 'q';
    } else if (*p == C('z') || *p == C('j') || *p == C('t')) {
      ++p, size = 'q';
    }
    C conv = *p;
    // The format ended inside a conversion, as in "50%". This leaves the outer loop and prints
    // nothing for it; stepping on would move P past the terminator.
    if (!conv) break;
    ++p;
    // 'l' falls into the 4-byte default, as long has 32 bits here; only 'q' reads 8 bytes.
    int intBytes = size == 'q' ? 8 : size == 'h' ? 2 : size == 'H' ? 1 : 4;
    switch (conv) {
      case C('d'):
      case C('i'):
      case C('u'):
      case C('x'):
      case C('X'):
      case C('o'): {
        bool isSigned = conv == C('d') || conv == C('i');
        unsigned long long v = 0;
        if (!args.Int(intBytes, isSigned, &v)) break;
        bool neg = isSigned && static_cast<long long>(v) < 0;
        // Negating in unsigned arithmetic is also defined for the most negative 64-bit value,
        // whose magnitude does not fit a signed type.
        unsigned long long mag = neg ? 0ull - v : v;
        int base = (conv == C('x') || conv == C('X')) ? 16 : conv == C('o') ? 8 : 10;
        const char* digitsSet = conv == C('X') ? "0123456789ABCDEF" : "0123456789abcdef";
        char tmp[80];
        int n = 0;
        // Digits come out lowest first and are reversed below. Zero yields none, so that a
        // precision of 0 prints nothing for it; without a precision the next step puts in a single
        // "0". The longest case, 64 bits in octal, takes 22 characters.
        while (mag) {
          tmp[n++] = digitsSet[mag % base];
          mag /= base;
        }
        std::string digits;
        for (int k = n - 1; k >= 0; --k) digits.push_back(tmp[k]);
        if (prec < 0 && digits.empty()) digits = "0";
        if (prec >= 0 && static_cast<int>(digits.size()) < prec) digits.insert(0, prec - digits.size(), '0');
        std::string prefix;
        if (neg) prefix = "-";
        else if (isSigned && plus) prefix = "+";
        else if (isSigned && space) prefix = " ";
        if (alt && v != 0 && base == 16) prefix += conv == C('X') ? "0X" : "0x";
        // In octal the '#' flag makes sure of a leading zero, and adds none if the precision has
        // already supplied one.
        if (alt && base == 8 && (digits.empty() || digits[0] != '0')) digits.insert(0, "0");
        // Zeros go between prefix and digits: -12 under "%05d" has prefix "-" and two digits, so
        // two zeros are inserted, giving "-0012". Left alignment or a precision turns this off,
        // and Pad fills with spaces instead: "%06.3d" of 7 gives "   007".
        if (zero && !left && prec < 0 && static_cast<int>(prefix.size() + digits.size()) < width)
          digits.insert(0, width - prefix.size() - digits.size(), '0');
        std::basic_string<C> body;
        AppendAscii(body, prefix.data(), prefix.size());
        AppendAscii(body, digits.data(), digits.size());
        Pad(out, body, width, left);
        break;
      }
      case C('c'):
      case C('C'): {
        unsigned long long v = 0;
        // 'l' and 'w' force wide and 'h' forces narrow. Otherwise the lower-case letter has the
        // width of the format string and the upper-case one the opposite. %s and %S follow the
        // same rule below.
        bool wideChar = size == 'l' || size == 'w' || (size != 'h' && ((conv == C('c')) == st.wide));
        if (!args.Int(wideChar ? 2 : 1, false, &v)) break;
        std::basic_string<C> body;
        if (wideChar) {
          char16_t c = static_cast<char16_t>(v);
          Append(body, std::u16string_view(&c, 1));
        } else {
          char c = static_cast<char>(v);
          AppendA(body, std::string_view(&c, 1));
        }
        Pad(out, body, width, left);
        break;
      }
      case C('s'):
      case C('S'):
      case C('Z'): {
        // This tells a va_list source which pointer type to read. With a checked source the width
        // of the argument itself wins.
        bool wideText = size == 'l' || size == 'w' || (size != 'h' && ((conv == C('s')) == st.wide));
        const char16_t* ws = nullptr;
        const char* as = nullptr;
        if (!args.Text(wideText, &ws, &as)) break;
        std::basic_string<C> body;
        // The branch depends on which pointer was filled in, not on wideText. A null text argument
        // leaves both null and ends in the "(null)" case.
        if (ws) {
          size_t n = 0;
          while (ws[n] && (prec < 0 || n < static_cast<size_t>(prec))) ++n;
          Append(body, std::u16string_view(ws, n));
        } else if (as) {
          size_t n = 0;
          while (as[n] && (prec < 0 || n < static_cast<size_t>(prec))) ++n;
          AppendA(body, std::string_view(as, n));
        } else {
          static const char kNull[] = "(null)";
          // The precision cuts the placeholder as well: "%.3s" of a null pointer prints "(nu".
          size_t n = prec < 0 ? 6 : std::min<size_t>(6, prec);
          AppendAscii(body, kNull, n);
        }
        Pad(out, body, width, left);
        break;
      }
      case C('p'): {
        const void* ptr = nullptr;
        if (!args.Ptr(&ptr)) break;
        char tmp[32];
        // Sixteen upper-case digits without "0x", whatever the flags and precision say.
        int n = snprintf(tmp, sizeof tmp, "%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(ptr)));
        std::basic_string<C> body;
        AppendAscii(body, tmp, n);
        Pad(out, body, width, left);
        break;
      }
      case C('n'): {
        // Never written: a format string must not be able to store anything.
        const void* ignored = nullptr;
        // The argument is still taken, so the conversions after it stay in step with their
        // arguments.
        args.Ptr(&ignored);
        break;
      }
      case C('e'):
      case C('E'):
      case C('f'):
      case C('F'):
      case C('g'):
      case C('G'):
      case C('a'):
      case C('A'): {
        // With wsprintf the letter is printed and no argument is taken.
        if (!st.floats) {
          out.push_back(conv);
          break;
        }
        double d = 0;
        if (!args.Double(size == 'L', &d)) break;
        // Rebuilds the conversion for the C library with width and precision passed as '*'. It
        // needs at most eleven characters: '%', five flags, "*.*", the letter and the terminator.
        // Sign, zero fill and padding are done by snprintf, so Pad is not used here.
        char spec[32];
        int k = 0;
        spec[k++] = '%';
        if (left) spec[k++] = '-';
        if (plus) spec[k++] = '+';
        if (space) spec[k++] = ' ';
        if (alt) spec[k++] = '#';
        if (zero) spec[k++] = '0';
        spec[k++] = '*';
        spec[k++] = '.';
        spec[k++] = '*';
        spec[k++] = static_cast<char>(conv);
        spec[k] = 0;
        // The first call only measures; the second writes into a string with one spare unit for
        // the terminator, which is not appended.
        int n = snprintf(nullptr, 0, spec, width, prec < 0 ? 6 : prec, d);
        if (n < 0) break;
        std::string tmp(static_cast<size_t>(n) + 1, '\0');
        snprintf(tmp.data(), tmp.size(), spec, width, prec < 0 ? 6 : prec, d);
        AppendAscii(out, tmp.data(), static_cast<size_t>(n));
        break;
      }
      default:
        // Not a conversion: the character itself is printed.
        out.push_back(conv);
        break;
    }
  }
}

std::u16string FormatW(const char16_t* fmt, ArgSource& src, bool floats) {
  std::u16string out;
  Format<char16_t>(fmt, src, Style{true, floats}, out);
  return out;
}
std::string FormatA(const char* fmt, ArgSource& src, bool floats) {
  std::string out;
  Format<char>(fmt, src, Style{false, floats}, out);
  return out;
}

// Works on a copy so that the caller's list is not advanced. The copy is also needed for its type:
// where va_list is an array, a parameter of that type is really a pointer, and its address would
// not be a va_list*.
std::u16string VFormatW(const char16_t* fmt, va_list ap, bool floats) {
  va_list copy;
  va_copy(copy, ap);
  VaSource src(&copy);
  std::u16string out = FormatW(fmt, src, floats);
  va_end(copy);
  return out;
}
std::string VFormatA(const char* fmt, va_list ap, bool floats) {
  va_list copy;
  va_copy(copy, ap);
  VaSource src(&copy);
  std::string out = FormatA(fmt, src, floats);
  va_end(copy);
  return out;
}

// Copies TEXT into DST of CCH units, cut with a terminator as strsafe does.
template <class C>
HRESULT CchStore(C* dst, size_t cch, const std::basic_string<C>& text) {
  if (!dst || cch == 0 || cch > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
  size_t n = std::min(text.size(), cch - 1);
  memcpy(dst, text.data(), n * sizeof(C));
  dst[n] = 0;
  return n < text.size() ? STRSAFE_E_INSUFFICIENT_BUFFER : S_OK;
}

// swprintf / sprintf_s style: terminated; -1 when the text did not fit.
template <class C>
int SecureStore(C* dst, size_t cch, const std::basic_string<C>& text, bool emptyOnOverflow) {
  if (!dst || cch == 0) return -1;
  if (text.size() + 1 > cch) {
    if (emptyOnOverflow) {
      dst[0] = 0;
    } else {
      memcpy(dst, text.data(), (cch - 1) * sizeof(C));
      dst[cch - 1] = 0;
    }
    return -1;
  }
  // The extra unit is the string's own terminator, which data() guarantees.
  memcpy(dst, text.data(), (text.size() + 1) * sizeof(C));
  return static_cast<int>(text.size());
}

// _snwprintf / _snprintf: no terminator when the text fills the buffer
// exactly; negative when it did not fit (the CRT's documented behaviour).
template <class C>
int SnStore(C* dst, size_t cch, const std::basic_string<C>& text) {
  // A null DST is accepted when CCH is 0. Nothing is written then, and the result is 0 for empty
  // text and -1 for any other.
  if (!dst && cch) return -1;
  size_t n = std::min(text.size(), cch);
  if (n) memcpy(dst, text.data(), n * sizeof(C));
  if (text.size() < cch) dst[text.size()] = 0;
  return text.size() > cch ? -1 : static_cast<int>(text.size());
}

template <class C>
int SnStoreS(C* dst, size_t cch, size_t maxCount, const std::basic_string<C>& text) {
  if (!dst || cch == 0) return -1;
  if (maxCount == _TRUNCATE) return SecureStore(dst, cch, text, false);
  std::basic_string<C> cut = text.substr(0, std::min(text.size(), maxCount));
  int r = SecureStore(dst, cch, cut, true);
  if (r < 0) return -1;
  return cut.size() < text.size() ? -1 : r;
}

template <class C>
int WsStore(C* dst, const std::basic_string<C>& text) {
  if (!dst) return 0;
  size_t n = std::min<size_t>(text.size(), WSPRINTF_MAX - 1);
  memcpy(dst, text.data(), n * sizeof(C));
  dst[n] = 0;
  return static_cast<int>(n);
}

}  // namespace

extern "C" {

int wvsprintfW(LPWSTR dst, LPCWSTR fmt, va_list ap) { return WsStore(dst, VFormatW(fmt, ap, false)); }
int wsprintfW(LPWSTR dst, LPCWSTR fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = wvsprintfW(dst, fmt, ap);
  va_end(ap);
  return r;
}
int wvsprintfA(LPSTR dst, LPCSTR fmt, va_list ap) { return WsStore(dst, VFormatA(fmt, ap, false)); }
int wsprintfA(LPSTR dst, LPCSTR fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = wvsprintfA(dst, fmt, ap);
  va_end(ap);
  return r;
}

HRESULT StringCchVPrintfW(LPWSTR dst, size_t cch, LPCWSTR fmt, va_list ap) {
  // Checked here as well as in CchStore, so that a bad buffer is refused before any argument is
  // read.
  if (!dst || cch == 0 || cch > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
  return CchStore(dst, cch, VFormatW(fmt, ap, true));
}
HRESULT StringCchPrintfW(LPWSTR dst, size_t cch, LPCWSTR fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  HRESULT hr = StringCchVPrintfW(dst, cch, fmt, ap);
  va_end(ap);
  return hr;
}
HRESULT StringCbPrintfW(LPWSTR dst, size_t cb, LPCWSTR fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // Bytes become whole units and an odd byte is dropped: 9 bytes hold 4 units, and 1 byte gives 0,
  // which is refused as an invalid parameter.
  HRESULT hr = StringCchVPrintfW(dst, cb / sizeof(WCHAR), fmt, ap);
  va_end(ap);
  return hr;
}
HRESULT StringCchVPrintfA(LPSTR dst, size_t cch, LPCSTR fmt, va_list ap) {
  if (!dst || cch == 0 || cch > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
  return CchStore(dst, cch, VFormatA(fmt, ap, true));
}
HRESULT StringCchPrintfA(LPSTR dst, size_t cch, LPCSTR fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  HRESULT hr = StringCchVPrintfA(dst, cch, fmt, ap);
  va_end(ap);
  return hr;
}
HRESULT StringCbPrintfA(LPSTR dst, size_t cb, LPCSTR fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  HRESULT hr = StringCchVPrintfA(dst, cb, fmt, ap);
  va_end(ap);
  return hr;
}

// On overflow the buffer is left as an empty string, unlike vswprintf below, which keeps the cut
// text.
int vswprintf_s(WCHAR* dst, size_t cch, const WCHAR* fmt, va_list ap) {
  return SecureStore(dst, cch, VFormatW(fmt, ap, true), true);
}
int swprintf_s(WCHAR* dst, size_t cch, const WCHAR* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = vswprintf_s(dst, cch, fmt, ap);
  va_end(ap);
  return r;
}
int _vsnwprintf(WCHAR* dst, size_t cch, const WCHAR* fmt, va_list ap) { return SnStore(dst, cch, VFormatW(fmt, ap, true)); }
int _snwprintf(WCHAR* dst, size_t cch, const WCHAR* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = _vsnwprintf(dst, cch, fmt, ap);
  va_end(ap);
  return r;
}
int _snwprintf_s(WCHAR* dst, size_t cch, size_t maxCount, const WCHAR* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = SnStoreS(dst, cch, maxCount, VFormatW(fmt, ap, true));
  va_end(ap);
  return r;
}
// Formats the whole text just to measure it. The length leaves out the terminator, so a buffer for
// the text needs one unit more.
int _vscwprintf(const WCHAR* fmt, va_list ap) { return static_cast<int>(VFormatW(fmt, ap, true).size()); }
int _scwprintf(const WCHAR* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = _vscwprintf(fmt, ap);
  va_end(ap);
  return r;
}
int vsprintf_s(char* dst, size_t cb, const char* fmt, va_list ap) {
  return SecureStore(dst, cb, VFormatA(fmt, ap, true), true);
}
int sprintf_s(char* dst, size_t cb, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = vsprintf_s(dst, cb, fmt, ap);
  va_end(ap);
  return r;
}
int _vsnprintf(char* dst, size_t cb, const char* fmt, va_list ap) { return SnStore(dst, cb, VFormatA(fmt, ap, true)); }
int _snprintf(char* dst, size_t cb, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = _vsnprintf(dst, cb, fmt, ap);
  va_end(ap);
  return r;
}
int _snprintf_s(char* dst, size_t cb, size_t maxCount, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = SnStoreS(dst, cb, maxCount, VFormatA(fmt, ap, true));
  va_end(ap);
  return r;
}
int _vscprintf(const char* fmt, va_list ap) { return static_cast<int>(VFormatA(fmt, ap, true).size()); }
int _scprintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = _vscprintf(fmt, ap);
  va_end(ap);
  return r;
}

}  // extern "C"

// These two stand outside extern "C" because the C library has functions of the same names for
// wchar_t; with C++ linkage the parameter types keep them apart.
int vswprintf(char16_t* dst, size_t cch, const char16_t* fmt, va_list ap) {
  return SecureStore(dst, cch, VFormatW(fmt, ap, true), false);
}
int swprintf(char16_t* dst, size_t cch, const char16_t* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = vswprintf(dst, cch, fmt, ap);
  va_end(ap);
  return r;
}

namespace plat {

// The result reports only on the buffer. Refused or missing arguments print nothing and still give
// S_OK: "%d-%d" with a text and then 2 stores "-2".
HRESULT CheckedPrintfW(LPWSTR dst, size_t cch, LPCWSTR fmt, const FormatArg* args, size_t count) {
  if (!dst || cch == 0 || cch > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
  CheckedSource src(args, count);
  return CchStore(dst, cch, FormatW(fmt, src, true));
}

HRESULT CheckedPrintfA(LPSTR dst, size_t cch, LPCSTR fmt, const FormatArg* args, size_t count) {
  if (!dst || cch == 0 || cch > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
  CheckedSource src(args, count);
  return CchStore(dst, cch, FormatA(fmt, src, true));
}

std::u16string CheckedFormatW(std::u16string_view fmt, const FormatArg* args, size_t count) {
  // A view need not end in a terminator, which Format relies on to stop, hence the copy. A zero
  // unit inside FMT ends the format there.
  std::u16string f(fmt);
  CheckedSource src(args, count);
  return FormatW(f.c_str(), src, true);
}

}  // namespace plat
