// The string library that the XPS filters and the print-ticket provider
// share: CXDString, a heap wide string that grows in powers of two and throws
// on failure, its 8-bit twin CXDStringA, CXDException, which carries an
// HRESULT from deep helpers up to the COM boundary, holders that free BSTRs
// and VARIANTs on every path, and the XPath literal that every query built
// from ticket names goes through.
//
// Layout of both strings: one pointer to a block of the process heap that
// begins with the capacity (64 bits, in characters, terminator included;
// 128 times a power of two) and goes on with the zero-terminated text. The
// pointer stays null until room is first reserved; the text then reads as
// empty. Out of memory throws CXDException(E_OUTOFMEMORY) and leaves the
// string as it was; no operation leaves a string without its terminator.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

#include "plat/com.h"

namespace zemra {

// Thrown by value, caught by reference. Not derived from std::exception, so
// a handler for standard exceptions does not catch it.
struct CXDException {
  explicit CXDException(HRESULT code) : hr(code) {}
  HRESULT hr;
};

class CXDString {
 public:
  CXDString() = default;
  // A null text gives an empty string without a block.
  explicit CXDString(const WCHAR* text) { Assign(text); }
  CXDString(const CXDString& o) { Assign(o.p_); }
  CXDString& operator=(const CXDString& o);
  CXDString(CXDString&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  CXDString& operator=(CXDString&& o) noexcept;
  ~CXDString() { Free(); }

  // Makes the capacity exceed n: 128 first, then doubling; the text is kept.
  void Reserve(size_t n);
  // Frees the block; the string is empty and holds no memory.
  void Free();
  // A null text leaves the string unchanged.
  void Assign(const WCHAR* text);
  void Assign(const WCHAR* text, size_t length);
  // Assigns unless the string already holds an equal text; null throws E_FAIL.
  void AssignIfDifferent(const WCHAR* text);
  // 8-bit text in the ANSI code page, one wide character per byte (a text
  // with double-byte characters throws E_FAIL); a null or empty text leaves
  // the string unchanged.
  void AssignAnsi(const char* text);
  // AssignAnsi unless the converted text equals the current one.
  void SetAnsi(const char* text);
  void Append(const WCHAR* text);
  void Append(const WCHAR* text, size_t length);
  // printf-style formatting ("%s" takes a wide text); answers the
  // formatter's count. A null format or a bad count throws E_INVALIDARG.
  int Format(const WCHAR* format, ...);
  int FormatV(const WCHAR* format, va_list ap);
  // Length in characters; makes the empty block first (0 when that fails).
  size_t Length();
  // Index of the first occurrence; -1 when absent or for a null text.
  long Find(const WCHAR* text) const;
  // Removes `count` characters from `start` (negative values count as 0) and
  // answers the new length; a run past the end throws E_INVALIDARG.
  size_t Delete(long start, long count);
  // Replaces every occurrence (reserving once for the final length; the
  // inserted text is not searched again); answers how many.
  int Replace(const WCHAR* oldText, const WCHAR* newText);
  // Removes white space at both ends (as the C library classifies it).
  void Trim();

  size_t Capacity() const;
  // The block's text; null while the string holds no memory.
  const WCHAR* Get() const { return p_; }
  // The text, never null.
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
  size_t Length();
  // printf-style formatting ("%s" takes an 8-bit text).
  int Format(const char* format, ...);
  // Null throws E_FAIL; an equal text changes nothing.
  void AssignIfDifferent(const char* text);
  // At most `count` characters, stopping at the terminator; a null text
  // changes nothing, a count of 0x7FFFFFFF or more throws E_INVALIDARG.
  void Assign(const char* text, size_t count);
  size_t Delete(long start, long count);
  long Find(const char* text) const;
  // Converts to the ANSI code page; every wide character must give exactly
  // one byte, otherwise E_FAIL is thrown. A null or empty text frees.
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

// A VARIANT cleared when the holder ends (a type word with every type bit
// set is taken as a text).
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

// Replaces *holder by a new BSTR holding the old text followed by `count`
// characters of `text` (never past its terminator; the old BSTR freed). A
// null text is S_OK for a count of 0 and E_INVALIDARG otherwise;
// E_OUTOFMEMORY when the BSTR cannot be made or the length overflows.
HRESULT BstrAppend(BSTR* holder, const WCHAR* text, size_t count);
// A new BSTR (E_OUTOFMEMORY thrown when none can be made).
BSTR NewBstr(const WCHAR* text);

// The XPath 1.0 literal for a text: "text" when it holds no double quote,
// 'text' when it holds no apostrophe, else a concat() of both kinds. A name
// taken from a ticket and written through it cannot change the query.
std::u16string XPathLiteral(std::u16string_view text);

}  // namespace zemra
