// The heap strings and the exception of the print-ticket provider: CXDString
// (UTF-16) and its 8-bit twin CXDStringA. Each is one pointer to a block of
// the process heap that begins with the capacity in characters (64 bits)
// and goes on with the zero-terminated text; the pointer stays null until
// room is first reserved, and the text then reads as empty. Failures are
// thrown as CXDException carrying an HRESULT; the COM-facing callers catch
// it and answer its code.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "plat/com.h"
#include "plat/kernel.h"

namespace zemra::ptprov {

// Not derived from std::exception: a handler for standard exceptions does
// not catch it.
struct CXDException {
  HRESULT hr;
  explicit CXDException(HRESULT code) : hr(code) {}
};

class CXDString {
 public:
  CXDString() = default;
  // A null text gives an empty string without a block; otherwise room for
  // the text is reserved and the text copied.
  explicit CXDString(const WCHAR* text);
  ~CXDString() { Free(); }
  CXDString(const CXDString&) = delete;
  CXDString& operator=(const CXDString&) = delete;

  // Room for `length` characters and the terminator: a first block of 128
  // characters, then doubling. The text is kept.
  void Reserve(size_t length);
  void Free();
  // Length in characters; makes the empty block first (0 when that fails).
  size_t Length();
  // printf-style formatting into the string; answers the formatter's count.
  int Format(const WCHAR* format, ...);
  int FormatV(const WCHAR* format, va_list ap);
  void Append(const WCHAR* text);
  // Assigns unless the string already holds an equal text; null throws E_FAIL.
  void Set(const WCHAR* text);
  // 8-bit text in the ANSI code page: a text equal to the current one changes
  // nothing; AssignAnsi converts one character per byte (E_FAIL otherwise)
  // and leaves the string unchanged for a null or empty text.
  void SetAnsi(const char* text);
  void AssignAnsi(const char* text);
  // Replaces every occurrence; answers how many were replaced.
  int Replace(const WCHAR* find, const WCHAR* with);
  // Index of the first occurrence, -1 when absent or for a null text.
  long Find(const WCHAR* text);
  // Removes `count` characters from `start` (negative values count as 0);
  // answers the new length. A run past the end throws E_INVALIDARG.
  size_t Delete(long start, long count);

  // The text: never null (an empty text while there is no block).
  const WCHAR* Text() const { return text_ ? text_ : u""; }
  bool HasBuffer() const { return text_ != nullptr; }
  size_t Capacity() const;

 private:
  WCHAR* text_ = nullptr;  // points behind the capacity word
};

class CXDStringA {
 public:
  CXDStringA() = default;
  ~CXDStringA() { Free(); }
  CXDStringA(const CXDStringA&) = delete;
  CXDStringA& operator=(const CXDStringA&) = delete;

  void Reserve(size_t length);
  void Free();
  size_t Length();
  int Format(const char* format, ...);
  // Null throws E_FAIL; an equal text changes nothing.
  void Set(const char* text);
  // At most `count` characters, stopping at the terminator; a null text or a
  // count of 0 changes nothing beyond the reserve.
  void Assign(const char* text, size_t count);
  size_t Delete(long start, long count);
  long Find(const char* text);

  const char* Text() const { return text_ ? text_ : ""; }
  bool HasBuffer() const { return text_ != nullptr; }
  size_t Capacity() const;

 private:
  char* text_ = nullptr;
};

// Replaces *holder by a new BSTR holding the old text followed by `count`
// characters of `text` (the old BSTR freed). A null text is S_OK for a count
// of 0 and E_INVALIDARG otherwise; E_OUTOFMEMORY when the BSTR cannot be made
// or the length overflows.
HRESULT BstrAppend(BSTR* holder, const WCHAR* text, size_t count);

}  // namespace zemra::ptprov
