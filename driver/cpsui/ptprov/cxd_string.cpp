/*
 * Keeps growable wide and narrow strings in process-heap blocks, each block carrying its own
 * capacity in front of the characters. Both string classes hold just a pointer to the text and
 * hand growth, release, search and deletion to the shared templates at the top. A writer first
 * reserves room, which may move the block, and then copies and terminates. Failures surface as
 * CXDException, except where Length and the wide Find absorb a failed first allocation. The BSTR
 * helper at the end stands apart and reports through HRESULT.
 */
#include "cxd_string.h"

#include <cstring>
#include <limits>
#include <string_view>

namespace zemra::ptprov {
namespace {

constexpr size_t kFirstBlock = 128;

// Blocks: a 64-bit capacity in characters, then the text.
template <typename C>
C* TextOf(void* block) {
  return reinterpret_cast<C*>(static_cast<uint64_t*>(block) + 1);
}
template <typename C>
uint64_t* BlockOf(C* text) {
  return reinterpret_cast<uint64_t*>(text) - 1;
}

// Grows the block behind *text so that `length` characters and the
// terminator fit; a new block starts with an empty text.
template <typename C>
void ReserveBlock(C** text, size_t length) {
  // This bound keeps the doubling and the byte count below from wrapping, since the new capacity
  // is at most twice the length once it exceeds the starting size.
  if (length >= std::numeric_limits<size_t>::max() / sizeof(C) / 2) throw CXDException(E_OUTOFMEMORY);
  uint64_t cap = *text ? *BlockOf(*text) : 0;
  // Capacity counts the terminator, so length must stay strictly below it: 127 characters fit a
  // block of 128, while 128 make it grow to 256.
  if (*text && length < cap) return;
  uint64_t want = cap ? cap : kFirstBlock;
  while (want <= length) want *= 2;
  size_t bytes = sizeof(uint64_t) + static_cast<size_t>(want) * sizeof(C);
  // A failed HeapReAlloc leaves the old block valid, and *text is not changed until after the
  // check, so the string survives the exception. On success the block may have moved, and earlier
  // pointers into the text are stale.
  void* block = *text ? HeapReAlloc(GetProcessHeap(), 0, BlockOf(*text), bytes) : HeapAlloc(GetProcessHeap(), 0, bytes);
  if (!block) throw CXDException(E_OUTOFMEMORY);
  *static_cast<uint64_t*>(block) = want;
  bool fresh = !*text;
  *text = TextOf<C>(block);
  if (fresh) (*text)[0] = 0;
}

template <typename C>
void FreeBlock(C** text) {
  if (*text) HeapFree(GetProcessHeap(), 0, BlockOf(*text));
  *text = nullptr;
}

template <typename C>
size_t LengthOf(const C* text) {
  return text ? std::basic_string_view<C>(text).size() : 0;
}

template <typename C>
long FindIn(const C* text, const C* what) {
  // Null on either side means not found, whereas an empty search string matches at 0.
  if (!what || !text) return -1;
  size_t at = std::basic_string_view<C>(text).find(std::basic_string_view<C>(what));
  return at == std::basic_string_view<C>::npos ? -1 : static_cast<long>(at);
}

template <typename C>
size_t DeleteIn(C* text, long start, long count) {
  if (start < 0) start = 0;
  if (count < 0) count = 0;
  size_t len = LengthOf(text);
  size_t s = static_cast<size_t>(start), n = static_cast<size_t>(count);
  // Testing s first keeps len - s from wrapping below zero.
  if (s > len || n > len - s) throw CXDException(E_INVALIDARG);
  if (n == 0) return len;
  // The extra one moves the terminator too. Deleting 2 at 1 from "abcde" moves 3 characters, "de"
  // and the terminator, giving "ade" and a result of 3.
  std::memmove(text + s, text + s + n, (len - s - n + 1) * sizeof(C));
  return len - n;
}

}  // namespace

// ---------------------------------------------------------------------------
// CXDString

CXDString::CXDString(const WCHAR* text) {
  if (!text) return;
  size_t len = LengthOf(text);
  Reserve(len);
  if (!text_) throw CXDException(E_PENDING);
  if (Capacity() <= len) throw CXDException(STRSAFE_E_INSUFFICIENT_BUFFER);
  std::memcpy(text_, text, (len + 1) * sizeof(WCHAR));
}

void CXDString::Reserve(size_t length) { ReserveBlock(&text_, length); }
void CXDString::Free() { FreeBlock(&text_); }
size_t CXDString::Capacity() const { return text_ ? static_cast<size_t>(*BlockOf(text_)) : 0; }

// Not const, because a string without a block gets an empty one here; if that allocation fails,
// the answer is 0 instead of an exception.
size_t CXDString::Length() {
  if (!text_) {
    try {
      Reserve(0);
    } catch (const CXDException&) {
      return 0;
    }
  }
  return LengthOf(text_);
}

int CXDString::Format(const WCHAR* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = 0;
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
  // Measuring consumes a va_list, so it runs on a copy and ap stays usable for the real formatting
  // pass.
  va_copy(count, ap);
  int n = _vscwprintf(format, count);
  va_end(count);
  if (n < 0) throw CXDException(E_INVALIDARG);
  Reserve(static_cast<size_t>(n));
  if (!text_) throw CXDException(E_PENDING);
  return vswprintf_s(text_, Capacity(), format, ap);
}

void CXDString::Append(const WCHAR* text) {
  size_t add = LengthOf(text);
  size_t len = LengthOf(text_);
  Reserve(len + add);
  if (!text_) throw CXDException(E_PENDING);
  if (add) std::memcpy(text_ + len, text, add * sizeof(WCHAR));
  text_[len + add] = 0;
}

void CXDString::Set(const WCHAR* text) {
  if (!text_) Reserve(0);
  if (!text) throw CXDException(E_FAIL);
  // Besides saving work, this settles assignment from the string's own pointer. A pointer further
  // into the same text is shorter than the capacity, so Reserve won't move the block and memmove
  // copes with the overlap.
  if (std::u16string_view(text_) == std::u16string_view(text)) return;
  size_t len = LengthOf(text);
  Reserve(len);
  if (!text_) throw CXDException(E_PENDING);
  std::memmove(text_, text, (len + 1) * sizeof(WCHAR));
}

// Null or empty input leaves the current contents as they are; callers wanting an empty string
// must clear it themselves.
void CXDString::AssignAnsi(const char* text) {
  if (!text || !*text) return;
  size_t bytes = std::strlen(text);
  if (bytes > static_cast<size_t>(std::numeric_limits<int>::max() - 1)) throw CXDException(E_INVALIDARG);
  Reserve(bytes);
  if (!text_) throw CXDException(E_PENDING);
  if (Capacity() <= bytes) throw CXDException(STRSAFE_E_INSUFFICIENT_BUFFER);
  // With an explicit byte count the API writes no terminator, so one slot is held back for it.
  int n = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(bytes), text_, static_cast<int>(Capacity() - 1));
  // One wide character per byte: a text with double-byte characters is
  // refused rather than cut.
  if (n != static_cast<int>(bytes)) {
    // The conversion may already have overwritten the old text, so the string is left empty, not
    // half written.
    text_[0] = 0;
    throw CXDException(E_FAIL);
  }
  text_[n] = 0;
}

void CXDString::SetAnsi(const char* text) {
  CXDString converted;
  // A trial conversion into a temporary makes unconvertible input throw before this string is
  // touched.
  converted.AssignAnsi(text);
  if (text_ && std::u16string_view(text_) == std::u16string_view(converted.Text())) return;
  if (text_) text_[0] = 0;
  AssignAnsi(text);
}

int CXDString::Replace(const WCHAR* find, const WCHAR* with) {
  if (!find || !*find || !text_) return 0;
  std::u16string_view text(text_), what(find), repl(with ? with : u"");
  int hits = 0;
  for (size_t at = text.find(what); at != std::u16string_view::npos; at = text.find(what, at + what.size())) ++hits;
  if (!hits) return 0;
  // The result is built apart because the views, and possibly the arguments, point into the block
  // that Reserve may move.
  std::u16string result;
  result.reserve(text.size() + hits * repl.size());
  size_t from = 0;
  for (size_t at = text.find(what); at != std::u16string_view::npos; at = text.find(what, from)) {
    result.append(text.substr(from, at - from));
    result.append(repl);
    // Searching resumes after the match in the original text, so replacements are never rescanned:
    // "aaa" with "aa" replaced by "b" gives "ba" and one hit.
    from = at + what.size();
  }
  result.append(text.substr(from));
  Reserve(result.size());
  std::memcpy(text_, result.c_str(), (result.size() + 1) * sizeof(WCHAR));
  return hits;
}

// A failed allocation is swallowed and then reads as not found, because FindIn returns -1 for null
// text.
long CXDString::Find(const WCHAR* text) {
  if (!text_) {
    try {
      Reserve(0);
    } catch (const CXDException&) {
    }
  }
  return FindIn(text_, text);
}

size_t CXDString::Delete(long start, long count) {
  if (!text_) Reserve(0);
  return DeleteIn(text_, start, count);
}

// ---------------------------------------------------------------------------
// CXDStringA

void CXDStringA::Reserve(size_t length) { ReserveBlock(&text_, length); }
void CXDStringA::Free() { FreeBlock(&text_); }
size_t CXDStringA::Capacity() const { return text_ ? static_cast<size_t>(*BlockOf(text_)) : 0; }

size_t CXDStringA::Length() {
  if (!text_) {
    try {
      Reserve(0);
    } catch (const CXDException&) {
      return 0;
    }
  }
  return LengthOf(text_);
}

int CXDStringA::Format(const char* format, ...) {
  if (!format) throw CXDException(E_INVALIDARG);
  va_list ap, count;
  va_start(ap, format);
  va_copy(count, ap);
  int n = _vscprintf(format, count);
  va_end(count);
  // From va_start on, each way out has to pass va_end, hence the cleanup before both throws.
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
  int r = vsprintf_s(text_, Capacity(), format, ap);
  va_end(ap);
  return r;
}

void CXDStringA::Set(const char* text) {
  if (!text_) Reserve(0);
  if (!text) throw CXDException(E_FAIL);
  if (std::string_view(text_) == std::string_view(text)) return;
  // Assign returns early on a zero count without altering the text, so setting "" depends on this
  // clearing.
  text_[0] = 0;
  Assign(text, std::strlen(text));
}

// Copies up to count characters but stops at a terminator: "abc" with count 10 reserves room for
// 10 and stores 3.
void CXDStringA::Assign(const char* text, size_t count) {
  if (!text) return;
  if (count >= 0x7FFFFFFF) throw CXDException(E_INVALIDARG);
  Reserve(count);
  if (!text_) throw CXDException(E_PENDING);
  if (count == 0) return;
  if (Capacity() <= count) throw CXDException(STRSAFE_E_INSUFFICIENT_BUFFER);
  size_t n = 0;
  while (n < count && text[n]) ++n;
  std::memmove(text_, text, n);
  text_[n] = 0;
}

size_t CXDStringA::Delete(long start, long count) {
  if (!text_) Reserve(0);
  return DeleteIn(text_, start, count);
}

// Unlike the wide version, this lets an allocation failure reach the caller.
long CXDStringA::Find(const char* text) {
  if (!text_) Reserve(0);
  return FindIn(text_, text);
}

// ---------------------------------------------------------------------------

HRESULT BstrAppend(BSTR* holder, const WCHAR* text, size_t count) {
  if (!holder) return E_POINTER;
  if (!text) return count == 0 ? S_OK : E_INVALIDARG;
  // Never read past the text's terminator, whatever count says.
  size_t n = 0;
  while (n < count && text[n]) ++n;
  count = n;
  size_t old = *holder ? SysStringLen(*holder) : 0;
  // Written as a subtraction so that the sum can't wrap before it is compared.
  if (count > std::numeric_limits<UINT>::max() - old) return E_OUTOFMEMORY;
  BSTR joined = SysAllocStringLen(nullptr, static_cast<UINT>(old + count));
  if (!joined) return E_OUTOFMEMORY;
  if (old) std::memcpy(joined, *holder, old * sizeof(WCHAR));
  if (count) std::memcpy(joined + old, text, count * sizeof(WCHAR));
  joined[old + count] = 0;
  // The old string is freed only after both copies, so text may point into it, and any earlier
  // error return leaves *holder unchanged. SysFreeString accepts null.
  SysFreeString(*holder);
  *holder = joined;
  return S_OK;
}

}  // namespace zemra::ptprov
