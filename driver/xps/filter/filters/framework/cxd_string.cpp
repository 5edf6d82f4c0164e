#include "cxd_string.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "plat/kernel.h"

namespace xpsfw {
namespace {

constexpr size_t kFirstCapacity = 128;

template <class C>
size_t* Head(C* p) {
  return reinterpret_cast<size_t*>(p) - 1;
}

template <class C>
size_t CapacityOf(const C* p) {
  return p ? *(reinterpret_cast<const size_t*>(p) - 1) : 0;
}

template <class C>
size_t Len(const C* s) {
  size_t n = 0;
  if (s)
    while (s[n]) ++n;
  return n;
}

// Grows the block of `p` so that its capacity exceeds n; shared by both
// string classes.
template <class C>
void ReserveBlock(C*& p, size_t n) {
  HANDLE heap = GetProcessHeap();
  if (!p) {
    size_t cap = kFirstCapacity;
    while (cap <= n) {
      if (cap > (SIZE_MAX / 2) / sizeof(C)) throw CXDException(E_OUTOFMEMORY);
      cap *= 2;
    }
    void* block = HeapAlloc(heap, 0, sizeof(size_t) + cap * sizeof(C));
    if (!block) throw CXDException(E_OUTOFMEMORY);
    *static_cast<size_t*>(block) = cap;
    p = reinterpret_cast<C*>(static_cast<size_t*>(block) + 1);
    p[0] = 0;
    return;
  }
  size_t cap = CapacityOf(p);
  if (n < cap) return;
  while (cap <= n) {
    if (cap > (SIZE_MAX / 2) / sizeof(C)) throw CXDException(E_OUTOFMEMORY);
    cap *= 2;
  }
  void* block = HeapReAlloc(heap, 0, Head(p), sizeof(size_t) + cap * sizeof(C));
  if (!block) throw CXDException(E_OUTOFMEMORY);
  *static_cast<size_t*>(block) = cap;
  p = reinterpret_cast<C*>(static_cast<size_t*>(block) + 1);
}

template <class C>
void FreeBlock(C*& p) {
  if (p) HeapFree(GetProcessHeap(), 0, Head(p));
  p = nullptr;
}

}  // namespace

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
  if (p_ && Len(p_) == Len(text) && std::memcmp(p_, text, Len(text) * sizeof(WCHAR)) == 0) return;
  if (p_) p_[0] = 0;
  Assign(text);
}

void CXDString::Append(const WCHAR* text) {
  if (!text) return;
  Append(text, Len(text));
}

void CXDString::Append(const WCHAR* text, size_t length) {
  if (!text) return;
  size_t cur = Len(p_);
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
    Reserve(1);
  } catch (const CXDException&) {
    return 0;
  }
  return Len(p_);
}

long CXDString::Find(const WCHAR* text) const {
  if (!text || !p_) return -1;
  size_t n = Len(text), h = Len(p_);
  if (n > h) return -1;
  for (size_t i = 0; i + n <= h; ++i)
    if (std::memcmp(p_ + i, text, n * sizeof(WCHAR)) == 0) return static_cast<long>(i);
  return -1;
}

int CXDString::Replace(const WCHAR* oldText, const WCHAR* newText) {
  size_t on = Len(oldText);
  if (!p_ || on == 0) return 0;
  if (!newText) newText = u"";
  size_t nn = Len(newText);
  size_t len = Len(p_);
  int count = 0;
  for (size_t i = 0; i + on <= len;) {
    if (std::memcmp(p_ + i, oldText, on * sizeof(WCHAR)) == 0) {
      ++count;
      i += on;
    } else {
      ++i;
    }
  }
  if (!count) return 0;
  size_t finalLen = len + count * nn - count * on;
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
  return count;
}

void CXDString::Trim() {
  if (!p_) return;
  size_t len = Len(p_);
  while (len && iswspace(p_[len - 1])) --len;
  p_[len] = 0;
  size_t start = 0;
  while (start < len && iswspace(p_[start])) ++start;
  if (start) std::memmove(p_, p_ + start, (len - start + 1) * sizeof(WCHAR));
}

void CXDStringA::Reserve(size_t n) { ReserveBlock(p_, n); }
void CXDStringA::Free() { FreeBlock(p_); }
size_t CXDStringA::Capacity() const { return CapacityOf(p_); }

int CXDStringA::Format(const char* format, ...) {
  if (!format) throw CXDException(E_INVALIDARG);
  va_list ap, count;
  va_start(ap, format);
  va_copy(count, ap);
  int n = std::vsnprintf(nullptr, 0, format, count);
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

void CXDStringA::FromWide(const WCHAR* text) {
  size_t n = Len(text);
  if (n == 0) {
    Free();
    return;
  }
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

void VariantHolder::ClearVariant() {
  // A type word with every type bit set is taken as a text.
  if (v_.vt == VT_TYPEMASK) v_.vt = VT_BSTR;
  VariantClear(&v_);
}

HRESULT BstrAppend(BSTR* holder, const WCHAR* text, size_t length) {
  if (!holder) return E_POINTER;
  if (!text && length) return E_INVALIDARG;
  UINT cur = *holder ? SysStringLen(*holder) : 0;
  BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(cur + length));
  if (!b) return E_OUTOFMEMORY;
  if (cur) std::memcpy(b, *holder, cur * sizeof(WCHAR));
  if (length) std::memcpy(b + cur, text, length * sizeof(WCHAR));
  b[cur + length] = 0;
  SysFreeString(*holder);
  *holder = b;
  return S_OK;
}

BSTR NewBstr(const WCHAR* text) {
  BSTR b = SysAllocString(text ? text : u"");
  if (!b) throw CXDException(E_OUTOFMEMORY);
  return b;
}

}  // namespace xpsfw
