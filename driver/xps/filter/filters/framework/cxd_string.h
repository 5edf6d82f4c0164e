// The string library of the XPS filters: CXDString, a heap wide string that
// grows in powers of two and throws on failure, its 8-bit twin CXDStringA,
// CXDException, which carries an HRESULT from deep helpers up to the COM
// boundary, and holders that free BSTRs and VARIANTs on every path.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "plat/com.h"

namespace xpsfw {

class CXDException {
 public:
  explicit CXDException(HRESULT h) : hr(h) {}
  HRESULT hr;
};

// A zero-terminated UTF-16 string in one heap block whose capacity (in
// characters, terminator included; 128 times a power of two) is stored in
// the 8 bytes before the first character. Null means empty, no memory.
class CXDString {
 public:
  CXDString() = default;
  explicit CXDString(const WCHAR* text) { Assign(text); }
  CXDString(const CXDString& o) { Assign(o.p_); }
  CXDString& operator=(const CXDString& o) {
    if (this != &o) {
      if (!o.p_) Free();
      else Assign(o.p_);
    }
    return *this;
  }
  CXDString(CXDString&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  CXDString& operator=(CXDString&& o) noexcept;
  ~CXDString() { Free(); }

  void Reserve(size_t n);
  void Free();
  void Assign(const WCHAR* text);
  void Assign(const WCHAR* text, size_t length);
  void AssignIfDifferent(const WCHAR* text);
  void Append(const WCHAR* text);
  void Append(const WCHAR* text, size_t length);
  int Format(const WCHAR* format, ...);
  int FormatV(const WCHAR* format, va_list ap);
  size_t Length();
  long Find(const WCHAR* text) const;
  int Replace(const WCHAR* oldText, const WCHAR* newText);
  void Trim();

  size_t Capacity() const;
  const WCHAR* Get() const { return p_; }
  // The text, or an empty text when the string holds no memory.
  const WCHAR* c_str() const { return p_ ? p_ : u""; }
  bool Empty() const { return !p_ || !p_[0]; }

 private:
  WCHAR* p_ = nullptr;
};

class CXDStringA {
 public:
  CXDStringA() = default;
  CXDStringA(const CXDStringA&) = delete;
  CXDStringA& operator=(const CXDStringA&) = delete;
  ~CXDStringA() { Free(); }
  void Reserve(size_t n);
  void Free();
  int Format(const char* format, ...);
  // Converts to the ANSI code page; every wide character must give exactly
  // one byte, otherwise E_FAIL is thrown.
  void FromWide(const WCHAR* text);
  size_t Capacity() const;
  const char* Get() const { return p_; }
  const char* c_str() const { return p_ ? p_ : ""; }

 private:
  char* p_ = nullptr;
};

// A BSTR freed when the holder ends.
class BstrHolder {
 public:
  BstrHolder() = default;
  explicit BstrHolder(BSTR b) : b_(b) {}
  BstrHolder(const BstrHolder&) = delete;
  BstrHolder& operator=(const BstrHolder&) = delete;
  ~BstrHolder() { ReleaseBstr(); }
  void ReleaseBstr() { SysFreeString(b_); }
  void ClearBstr() {
    SysFreeString(b_);
    b_ = nullptr;
  }
  BSTR* Out() {
    ClearBstr();
    return &b_;
  }
  BSTR Get() const { return b_; }
  BSTR Detach() {
    BSTR b = b_;
    b_ = nullptr;
    return b;
  }
  void Reset(BSTR b) {
    ClearBstr();
    b_ = b;
  }
  const WCHAR* c_str() const { return b_ ? b_ : u""; }
  bool Empty() const { return !b_ || !b_[0]; }

 private:
  BSTR b_ = nullptr;
};

// A VARIANT cleared when the holder ends.
class VariantHolder {
 public:
  VariantHolder() { VariantInit(&v_); }
  VariantHolder(const VariantHolder&) = delete;
  VariantHolder& operator=(const VariantHolder&) = delete;
  ~VariantHolder() { ClearVariant(); }
  void ClearVariant();
  VARIANT* Out() {
    ClearVariant();
    return &v_;
  }
  VARIANT& Get() { return v_; }

 private:
  VARIANT v_;
};

// Appends a counted text to a BSTR by reallocating it.
HRESULT BstrAppend(BSTR* holder, const WCHAR* text, size_t length);
// A new BSTR (E_OUTOFMEMORY thrown when none can be made).
BSTR NewBstr(const WCHAR* text);

}  // namespace xpsfw
