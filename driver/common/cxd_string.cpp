#include "cxd_string.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <limits>

#include "plat/kernel.h"

namespace zemra {
namespace {

constexpr size_t kFirstCapacity = 128;

template <class C>
uint64_t* Head(C* p) {
  return reinterpret_cast<uint64_t*>(p) - 1;
}

template <class C>
size_t CapacityOf(const C* p) {
  return p ? static_cast<size_t>(*(reinterpret_cast<const uint64_t*>(p) - 1)) : 0;
}

template <class C>
size_t Len(const C* s) {
  return s ? std::basic_string_view<C>(s).size() : 0;
}

// Grows the block of `p` so that its capacity exceeds n (a new block starts
// with an empty text); shared by both string classes.
template <class C>
void ReserveBlock(C*& p, size_t n) {
  size_t cap = CapacityOf(p);
  if (p && n < cap) return;
  size_t want = cap ? cap : kFirstCapacity;
  while (want <= n) {
    if (want > (std::numeric_limits<size_t>::max() / 2 - sizeof(uint64_t)) / sizeof(C))
      throw CXDException(E_OUTOFMEMORY);
    want *= 2;
  }
  size_t bytes = sizeof(uint64_t) + want * sizeof(C);
  HANDLE heap = GetProcessHeap();
  void* block = p ? HeapReAlloc(heap, 0, Head(p), bytes) : HeapAlloc(heap, 0, bytes);
  if (!block) throw CXDException(E_OUTOFMEMORY);
  *static_cast<uint64_t*>(block) = want;
  bool fresh = !p;
  p = reinterpret_cast<C*>(static_cast<uint64_t*>(block) + 1);
  if (fresh) p[0] = 0;
}

template <class C>
void FreeBlock(C*& p) {
  if (p) HeapFree(GetProcessHeap(), 0, Head(p));
  p = nullptr;
}

template <class C>
long FindIn(const C* text, const C* what) {
  if (!what) return -1;
  std::basic_string_view<C> t = text ? std::basic_string_view<C>(text) : std::basic_string_view<C>();
  size_t at = t.find(std::basic_string_view<C>(what));
  return at == std::basic_string_view<C>::npos ? -1 : static_cast<long>(at);
}

template <class C>
size_t DeleteIn(C* text, long start, long count) {
  if (start < 0) start = 0;
  if (count < 0) count = 0;
  size_t len = Len(text);
  size_t s = static_cast<size_t>(start), n = static_cast<size_t>(count);
  if (s > len || n > len - s) throw CXDException(E_INVALIDARG);
  if (n == 0) return len;
  std::memmove(text + s, text + s + n, (len - s - n + 1) * sizeof(C));
  return len - n;
}

}  // namespace

// ---------------------------------------------------------------------------
// CXDString

CXDString& CXDString::operator=(const CXDString& o) {
  if (this != &o) {
    if (!o.p_) Free();
    else Assign(o.p_);
  }
  return *this;
}

CXDString& CXDString::operator=(CXDString&& o) noexcept {
  if (this != &o) {
    Free();
    p_ = o.p_;
    o.p_ = nullptr;
  }
  return *this;
}

void CXDString::Reserve(size_t n) { ReserveBlock(p_, n); }
void CXDString::Free() { FreeBlock(p_); }
size_t CXDString::Capacity() const { return CapacityOf(p_); }

void CXDString::Assign(const WCHAR* text) {
  if (!text) return;
  Assign(text, Len(text));
}

void CXDString::Assign(const WCHAR* text, size_t length) {
  if (!text) return;
  Reserve(length);
  std::memmove(p_, text, length * sizeof(WCHAR));
  p_[length] = 0;
}

void CXDString::AssignIfDifferent(const WCHAR* text) {
  if (!text) throw CXDException(E_FAIL);
  if (p_ && std::u16string_view(p_) == std::u16string_view(text)) return;
  if (p_) p_[0] = 0;
  Assign(text);
}

void CXDString::AssignAnsi(const char* text) {
  if (!text || !*text) return;
  size_t bytes = std::strlen(text);
  if (bytes > static_cast<size_t>(std::numeric_limits<int>::max() - 1)) throw CXDException(E_INVALIDARG);
  Reserve(bytes);
  int n = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(bytes), p_, static_cast<int>(Capacity() - 1));
  // One wide character per byte: a text with double-byte characters is
  // refused rather than cut.
  if (n != static_cast<int>(bytes)) {
    p_[0] = 0;
    throw CXDException(E_FAIL);
  }
  p_[n] = 0;
}

void CXDString::SetAnsi(const char* text) {
  CXDString converted;
  converted.AssignAnsi(text);
  if (p_ && std::u16string_view(p_) == std::u16string_view(converted.c_str())) return;
  if (p_) p_[0] = 0;
  AssignAnsi(text);
}

void CXDString::Append(const WCHAR* text) {
  if (!text) return;
  Append(text, Len(text));
}

void CXDString::Append(const WCHAR* text, size_t length) {
  if (!text) return;
  size_t cur = Len(p_);
  if (length > std::numeric_limits<size_t>::max() / 2 - cur) throw CXDException(E_OUTOFMEMORY);
  Reserve(cur + length);
  std::memmove(p_ + cur, text, length * sizeof(WCHAR));
  p_[cur + length] = 0;
}

int CXDString::Format(const WCHAR* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n;
  try {
    n = FormatV(format, ap);
  } catch (...) {
    va_end(ap);
    throw;
  }
  va_end(ap);
  return n;
}

int CXDString::FormatV(const WCHAR* format, va_list ap) {
  if (!format) throw CXDException(E_INVALIDARG);
  va_list count;
  va_copy(count, ap);
  int n = _vscwprintf(format, count);
  va_end(count);
  if (n < 0) throw CXDException(E_INVALIDARG);
  Reserve(static_cast<size_t>(n));
  return _vsnwprintf(p_, Capacity(), format, ap);
}

size_t CXDString::Length() {
  try {
    Reserve(0);
  } catch (const CXDException&) {
    return 0;
  }
  return Len(p_);
}

long CXDString::Find(const WCHAR* text) const { return FindIn(p_, text); }

size_t CXDString::Delete(long start, long count) { return DeleteIn(p_, start, count); }

int CXDString::Replace(const WCHAR* oldText, const WCHAR* newText) {
  size_t on = Len(oldText);
  if (!p_ || on == 0) return 0;
  if (!newText) newText = u"";
  size_t nn = Len(newText);
  size_t len = Len(p_);
  std::u16string_view text(p_, len), what(oldText, on);
  size_t count = 0;
  for (size_t at = text.find(what); at != std::u16string_view::npos; at = text.find(what, at + on)) ++count;
  if (!count) return 0;
  size_t finalLen = len - count * on + count * nn;
  // Reserving moves the block: the views above are not used again.
  Reserve(std::max(finalLen, len));
  for (size_t i = 0; i + on <= len;) {
    if (std::memcmp(p_ + i, oldText, on * sizeof(WCHAR)) == 0) {
      // Move the rest (terminator included) by the length difference.
      std::memmove(p_ + i + nn, p_ + i + on, (len - i - on + 1) * sizeof(WCHAR));
      std::memcpy(p_ + i, newText, nn * sizeof(WCHAR));
      len = len + nn - on;
      i += nn;  // the inserted text is not searched again
    } else {
      ++i;
    }
  }
  return static_cast<int>(count);
}

void CXDString::Trim() {
  if (!p_) return;
  size_t len = Len(p_);
  while (len && std::iswspace(static_cast<wint_t>(p_[len - 1]))) --len;
  p_[len] = 0;
  size_t start = 0;
  while (start < len && std::iswspace(static_cast<wint_t>(p_[start]))) ++start;
  if (start) std::memmove(p_, p_ + start, (len - start + 1) * sizeof(WCHAR));
}

// ---------------------------------------------------------------------------
// CXDStringA

void CXDStringA::Reserve(size_t n) { ReserveBlock(p_, n); }
void CXDStringA::Free() { FreeBlock(p_); }
size_t CXDStringA::Capacity() const { return CapacityOf(p_); }

size_t CXDStringA::Length() {
  try {
    Reserve(0);
  } catch (const CXDException&) {
    return 0;
  }
  return Len(p_);
}

int CXDStringA::Format(const char* format, ...) {
  if (!format) throw CXDException(E_INVALIDARG);
  va_list ap, count;
  va_start(ap, format);
  va_copy(count, ap);
  int n = _vscprintf(format, count);
  va_end(count);
  if (n < 0) {
    va_end(ap);
    throw CXDException(E_INVALIDARG);
  }
  try {
    Reserve(static_cast<size_t>(n));
  } catch (...) {
    va_end(ap);
    throw;
  }
  int r = std::vsnprintf(p_, Capacity(), format, ap);
  va_end(ap);
  return r;
}

void CXDStringA::AssignIfDifferent(const char* text) {
  if (!text) throw CXDException(E_FAIL);
  if (p_ && std::string_view(p_) == std::string_view(text)) return;
  if (p_) p_[0] = 0;
  Assign(text, std::strlen(text));
}

void CXDStringA::Assign(const char* text, size_t count) {
  if (!text) return;
  if (count >= 0x7FFFFFFF) throw CXDException(E_INVALIDARG);
  size_t n = 0;
  while (n < count && text[n]) ++n;
  Reserve(n);
  std::memmove(p_, text, n);
  p_[n] = 0;
}

size_t CXDStringA::Delete(long start, long count) { return DeleteIn(p_, start, count); }

long CXDStringA::Find(const char* text) const { return FindIn(p_, text); }

void CXDStringA::FromWide(const WCHAR* text) {
  size_t n = Len(text);
  if (n == 0) {
    Free();
    return;
  }
  if (n > static_cast<size_t>(std::numeric_limits<int>::max() - 1)) throw CXDException(E_INVALIDARG);
  Reserve(n);
  BOOL usedDefault = FALSE;
  int got = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(n), p_, static_cast<int>(Capacity()), nullptr,
                                &usedDefault);
  if (got != static_cast<int>(n) || usedDefault) {
    p_[0] = 0;
    throw CXDException(E_FAIL);
  }
  p_[n] = 0;
}

// ---------------------------------------------------------------------------

void VariantHolder::ClearVariant() {
  if (v_.vt == VT_TYPEMASK) v_.vt = VT_BSTR;
  VariantClear(&v_);
}

HRESULT BstrAppend(BSTR* holder, const WCHAR* text, size_t count) {
  if (!holder) return E_POINTER;
  if (!text) return count == 0 ? S_OK : E_INVALIDARG;
  // Never read past the text's terminator, whatever count says.
  size_t n = 0;
  while (n < count && text[n]) ++n;
  count = n;
  size_t old = *holder ? SysStringLen(*holder) : 0;
  if (count > std::numeric_limits<UINT>::max() - old) return E_OUTOFMEMORY;
  BSTR joined = SysAllocStringLen(nullptr, static_cast<UINT>(old + count));
  if (!joined) return E_OUTOFMEMORY;
  if (old) std::memcpy(joined, *holder, old * sizeof(WCHAR));
  if (count) std::memcpy(joined + old, text, count * sizeof(WCHAR));
  joined[old + count] = 0;
  SysFreeString(*holder);
  *holder = joined;
  return S_OK;
}

BSTR NewBstr(const WCHAR* text) {
  BSTR b = SysAllocString(text ? text : u"");
  if (!b) throw CXDException(E_OUTOFMEMORY);
  return b;
}

std::u16string XPathLiteral(std::u16string_view text) {
  auto quoted = [&](char16_t quote) {
    std::u16string out;
    out.reserve(text.size() + 2);
    out += quote;
    out.append(text);
    out += quote;
    return out;
  };
  if (text.find(u'"') == std::u16string_view::npos) return quoted(u'"');
  if (text.find(u'\'') == std::u16string_view::npos) return quoted(u'\'');
  // Both kinds of quote: concat() of runs without double quotes, each double
  // quote given as '"'.
  std::u16string out = u"concat(";
  size_t from = 0;
  bool first = true;
  while (from <= text.size()) {
    size_t q = text.find(u'"', from);
    std::u16string_view run = text.substr(from, q == std::u16string_view::npos ? std::u16string_view::npos : q - from);
    if (!run.empty()) {
      out += first ? u"\"" : u", \"";
      out += run;
      out += u"\"";
      first = false;
    }
    if (q == std::u16string_view::npos) break;
    out += first ? u"'\"'" : u", '\"'";
    first = false;
    from = q + 1;
  }
  return out + u")";
}

}  // namespace zemra
