#include "model_data_file.h"

#include <emmintrin.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "plat/kernel.h"

namespace {

// Without an image the file size is unknown; walks and chains are then
// bounded by this many steps.
constexpr DWORD kNoImageStepLimit = 1u << 20;

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Case-insensitive comparison of two texts given with their lengths.
bool EqualNoCase(const char* a, size_t na, const char* b, size_t nb) {
  if (na != nb) return false;
  for (size_t i = 0; i < na; ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

// A fixed-size read of the walks: a copy of constant size when the record
// lies in the image, else the record read with its checks.
template <typename T>
bool ReadFixed(ModelDataFile* f, DWORD offset, T* dst) {
  if (f->pImage && offset < f->cbImage && f->cbImage - offset >= sizeof(T)) {
    std::memcpy(dst, f->pImage + offset, sizeof(T));
    return true;
  }
  return ReadModelDataRecord(f, offset, sizeof(T), dst);
}

// Upper bound of the steps of a data-driven walk: a walk that takes more
// steps than the image has records of `unit` bytes revisits one of them.
DWORD StepLimit(const ModelDataFile* f, DWORD unit) {
  if (!f->pImage) return kNoImageStepLimit;
  return f->cbImage / unit + 1;
}

// States of the table-name index.
constexpr DWORD kIndexNotBuilt = 0, kIndexBuilt = 1, kIndexTooManyTables = 2;
constexpr DWORD kIndexMask = kModelTableIndexSlots - 1;
static_assert((kModelTableIndexSlots & kIndexMask) == 0, "the index size is a power of two");

// A hash of a name that is the same for names that compare equal: its
// length and four of its bytes (first, last, middle, a quarter in) with the
// bit that tells lower from upper case letters cleared. Names that share
// these meet in the probe sequence and are told apart by comparing them.
DWORD NameHash(const char* s, size_t n) {
  if (n == 0) return 0;
  auto b = [&](size_t i) { return static_cast<DWORD>(static_cast<BYTE>(s[i]) & 0xDF); };
  const DWORD h = (b(0) | b(n - 1) << 8 | b(n / 2) << 16 | b(n / 4) << 24) ^ static_cast<DWORD>(n) * 0x9E3779B9u;
  const DWORD m = h * 0x85EBCA6Bu;
  return m ^ (m >> 16);
}

// Whether the n bytes at a and at b are the same (a table name: n is at
// most 32), in words that read no byte past either.
inline bool SameBytes(const char* a, const char* b, size_t n) {
  auto same = [&](size_t at, auto word) {
    decltype(word) x, y;
    std::memcpy(&x, a + at, sizeof x);
    std::memcpy(&y, b + at, sizeof y);
    return x == y;
  };
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8)
      if (!same(i, uint64_t{})) return false;
    return same(n - 8, uint64_t{});
  }
  if (n >= 4) return same(0, uint32_t{}) && same(n - 4, uint32_t{});
  if (n >= 2) return same(0, uint16_t{}) && same(n - 2, uint16_t{});
  return n == 0 || a[0] == b[0];
}

// Whether the name of the table header at offset is name (length bytes, at
// most 32) as the file spells it.
bool HeaderNameIsExactly(const ModelDataFile* f, DWORD offset, const char* name, size_t length) {
  const char* at = reinterpret_cast<const char*>(f->pImage + offset);
  return (length == sizeof(ModelTableHeader::szName) || at[length] == 0) && SameBytes(at, name, length);
}

// Whether the name of the table header at offset is name (length bytes).
bool HeaderNameIs(const ModelDataFile* f, DWORD offset, const char* name, size_t length) {
  const char* at = reinterpret_cast<const char*>(f->pImage + offset);
  if (length < sizeof(ModelTableHeader::szName) && at[length] != 0) return false;
  if (SameBytes(at, name, length)) return true;  // the usual search: the name as the file spells it
  for (size_t i = 0; i < length; ++i)
    if (FoldAscii(at[i]) != FoldAscii(name[i])) return false;
  return true;
}

// The length of the 32-byte name field of a header in the image: up to its
// first zero byte, or 32.
size_t NameFieldLength(const char* field) {
  static_assert(sizeof(ModelTableHeader::szName) == 32);
  const __m128i zero = _mm_setzero_si128();
  const unsigned lo = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(field)), zero)));
  const unsigned hi = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(field + 16)), zero)));
  const unsigned both = lo | hi << 16;
  return both ? static_cast<size_t>(__builtin_ctz(both)) : 32;
}

// The index slot that holds the table of this name, or the empty slot where
// it would go.
inline DWORD* IndexSlot(ModelDataFile* f, const char* name, size_t length) {
  for (DWORD slot = NameHash(name, length) & kIndexMask;; slot = (slot + 1) & kIndexMask) {
    DWORD* s = &f->TableIndex[slot];
    if (*s == 0 || HeaderNameIs(f, *s - 1, name, length)) return s;
  }
}

// Whether a whole table header lies at offset of the image.
bool HeaderInImage(const ModelDataFile* f, DWORD offset) {
  return offset < f->cbImage && f->cbImage - offset >= sizeof(ModelTableHeader);
}

// The next table along the chain after the indexed table at offset, plus
// one, when the index holds it (below the end of the chain, its header
// whole); else 0.
DWORD IndexedTableAfter(const ModelDataFile* f, DWORD offset, DWORD chainEnd) {
  DWORD next;
  std::memcpy(&next, f->pImage + offset + offsetof(ModelTableHeader, dwNextTable), sizeof next);
  return next < chainEnd && HeaderInImage(f, next) ? next + 1 : 0;
}

// Indexes the tables along the chain of the image exactly as a search walks
// it (from offset 8, while a whole header can be read, until a next offset at
// or above the end of the chain, within the step bound); each name keeps the
// first table that has it, which is the one a search would stop at. Notes
// whether the chain ended within the bound with every name different: then
// each table of the chain is the first of its name.
void BuildTableIndex(ModelDataFile* f, DWORD chainEnd) {
  std::memset(f->TableIndex, 0, sizeof f->TableIndex);
  f->nTableIndexState = kIndexTooManyTables;
  f->bTableNamesDistinct = FALSE;
  f->nTableAfterFound = 0;
  bool distinct = true, ended = false;
  DWORD tables = 0;
  DWORD offset = 8;
  for (DWORD steps = StepLimit(f, sizeof(ModelTableHeader)); steps; --steps) {
    if (!HeaderInImage(f, offset)) {
      ended = true;
      break;
    }
    const char* name = reinterpret_cast<const char*>(f->pImage + offset);
    DWORD* slot = IndexSlot(f, name, NameFieldLength(name));
    if (*slot == 0) {
      if (++tables > kModelTableIndexSlots / 2) return;
      *slot = offset + 1;
    } else {
      distinct = false;
    }
    DWORD next;
    std::memcpy(&next, f->pImage + offset + offsetof(ModelTableHeader, dwNextTable), sizeof next);
    if (next >= chainEnd) {
      ended = true;
      break;
    }
    offset = next;
  }
  f->nTableIndexState = kIndexBuilt;
  f->bTableNamesDistinct = distinct && ended;
  // The first search in chain order asks for the first table.
  if (f->bTableNamesDistinct && HeaderInImage(f, 8)) f->nTableAfterFound = 8 + 1;
}

}  // namespace

bool ModelNameEquals(LPCSTR a, LPCSTR b) {
  if (!a || !b) return false;
  // Side by side to the first difference: reaching the terminators together
  // means equal lengths. Bytes that differ match only as the two cases of
  // one letter (which differ in the bit 0x20 alone).
  for (;; ++a, ++b) {
    const char x = *a, y = *b;
    if (x == y) {
      if (x == 0) return true;
      continue;
    }
    if ((x ^ y) != 0x20 || FoldAscii(x) != FoldAscii(y)) return false;
  }
}

ModelDataFile* OpenModelDataFile(LPCWSTR path) {
  if (!path) return nullptr;
  // The table-name index is cleared when it is built, at the first search.
  ModelDataFile* f = new (std::nothrow) ModelDataFile;
  if (!f) return nullptr;
  std::memset(static_cast<void*>(f), 0, offsetof(ModelDataFile, TableIndex));
  DWORD i = 0;
  for (; i + 1 < kModelMaxPath && path[i]; ++i) f->szPath[i] = path[i];
  f->szPath[i] = 0;

  f->hFile = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f->hFile == INVALID_HANDLE_VALUE) {
    delete f;
    return nullptr;
  }
  DWORD size = GetFileSize(f->hFile, nullptr);
  if (size == INVALID_FILE_SIZE || size > static_cast<DWORD>(INT_MAX)) return f;  // no image: reads go to the file
  BYTE* image = static_cast<BYTE*>(std::malloc(size ? size : 1));
  if (!image) return f;
  DWORD done = 0;
  bool failed = false;
  while (done < size) {
    DWORD got = 0;
    if (!ReadFile(f->hFile, image + done, size - done, &got, nullptr)) {
      failed = true;
      break;
    }
    if (got == 0) break;
    done += got;
  }
  if (failed) {
    std::free(image);
    return f;
  }
  // A file that shrank while it was read keeps a zero-filled tail.
  std::memset(image + done, 0, size - done);
  // Every read now comes from the image; a read from the file sets its own
  // position.
  f->pImage = image;
  f->cbImage = size;
  return f;
}

void CloseModelDataFile(ModelDataFile* f) {
  if (!f) return;
  if (f->hFile && f->hFile != INVALID_HANDLE_VALUE) CloseHandle(f->hFile);
  std::free(f->pImage);
  delete f;
}

INT ReadModelDataBytes(ModelDataFile* f, void* dst, DWORD n, DWORD offset) {
  if (!f || !dst) return 0;
  if (f->pImage) {
    if (offset >= f->cbImage) return 0;
    DWORD avail = f->cbImage - offset;
    DWORD count = n < avail ? n : avail;
    std::memcpy(dst, f->pImage + offset, count);
    return static_cast<INT>(count);
  }
  if (n > static_cast<DWORD>(INT_MAX)) n = INT_MAX;
  if (SetFilePointer(f->hFile, static_cast<LONG>(offset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
      GetLastError() != NO_ERROR)
    return 0;
  DWORD done = 0;
  while (done < n) {
    DWORD got = 0;
    if (!ReadFile(f->hFile, static_cast<BYTE*>(dst) + done, n - done, &got, nullptr)) return -1;
    if (got == 0) break;
    done += got;
  }
  return static_cast<INT>(done);
}

DWORD FindModelDataTable(ModelDataFile* f, LPCSTR name) {
  if (!f || !name) return 0;
  ModelFileHeader fh{};
  if (!ReadFixed(f, 0, &fh)) return 0;
  size_t nameLen = std::strlen(name);
  if (f->pImage) {
    // The image's names are indexed once; a search is then one lookup.
    if (f->nTableIndexState == kIndexNotBuilt) BuildTableIndex(f, fh.dwChainEnd);
    if (f->nTableIndexState == kIndexBuilt) {
      if (nameLen > sizeof(ModelTableHeader::szName)) return 0;
      // Searches often follow the chain: the table after the one found last
      // is tried first, by its name as the file spells it.
      const DWORD after = f->nTableAfterFound;
      const DWORD at = after && HeaderNameIsExactly(f, after - 1, name, nameLen) ? after : *IndexSlot(f, name, nameLen);
      if (at && f->bTableNamesDistinct) f->nTableAfterFound = IndexedTableAfter(f, at - 1, fh.dwChainEnd);
      return at && at - 1 < fh.dwChainEnd ? at - 1 : 0;
    }
  }
  DWORD offset = 8;
  // A chain whose next offsets loop back is cut at the step bound.
  for (DWORD steps = StepLimit(f, sizeof(ModelTableHeader)); steps; --steps) {
    ModelTableHeader h{};
    if (ReadModelDataBytes(f, &h, sizeof h, offset) < static_cast<INT>(sizeof h)) return 0;
    if (EqualNoCase(h.szName, strnlen(h.szName, sizeof h.szName), name, nameLen)) return offset < fh.dwChainEnd ? offset : 0;
    if (h.dwNextTable >= fh.dwChainEnd) return 0;
    offset = h.dwNextTable;
  }
  return 0;
}

DWORD ForEachModelDataTable(ModelDataFile* f, bool command, const ModelTableFn& fn) {
  if (!f) return 0;
  ModelFileHeader fh{};
  if (!ReadFixed(f, 0, &fh)) return 0;
  const INT size = command ? static_cast<INT>(sizeof(CommandTableHeader)) : static_cast<INT>(sizeof(ModelTableHeader));
  DWORD visited = 0;
  DWORD offset = 8;
  for (DWORD steps = StepLimit(f, static_cast<DWORD>(size)); steps && offset < fh.dwChainEnd; --steps) {
    ModelTableHeader h;
    if (command) {
      h = ModelTableHeader{};
      if (ReadModelDataBytes(f, &h, static_cast<DWORD>(size), offset) < size) break;
    } else if (!ReadFixed(f, offset, &h)) {
      break;
    }
    ++visited;
    DWORD next = command ? reinterpret_cast<const CommandTableHeader*>(&h)->dwNextTable : h.dwNextTable;
    if (fn && !fn(offset, h)) break;
    if (next >= fh.dwChainEnd) break;
    offset = next;
  }
  return visited;
}

BOOL ReadModelDataRecord(ModelDataFile* f, DWORD offset, DWORD size, void* dst) {
  if (!dst) return FALSE;
  if (f && f->pImage && offset < f->cbImage && f->cbImage - offset >= size) {
    std::memcpy(dst, f->pImage + offset, size);
    return TRUE;
  }
  // Zero-filled first: a record that stops short never hands on the bytes
  // the buffer held before.
  std::memset(dst, 0, size);
  if (!f) return FALSE;
  const INT got = ReadModelDataBytes(f, dst, size, offset);
  if (got >= 0 && static_cast<DWORD>(got) == size) return TRUE;
  // Cut short by the end of the file, or a failed read: missing data.
  std::memset(dst, 0, size);
  return FALSE;
}

BOOL ReadModelTableHeader(ModelDataFile* f, DWORD offset, ModelTableHeader* dst) {
  if (offset == 0) {
    if (dst) std::memset(dst, 0, sizeof *dst);
    return FALSE;
  }
  return ReadModelDataRecord(f, offset, sizeof *dst, dst);
}

BOOL ReadModelTableInfo(ModelDataFile* f, DWORD offset, ModelTableInfo* dst) {
  return ReadModelDataRecord(f, offset, sizeof *dst, dst);
}

BOOL ReadModelDataDword(ModelDataFile* f, DWORD offset, DWORD* dst) { return ReadModelDataRecord(f, offset, sizeof *dst, dst); }

BOOL ReadModelDataBlock(ModelDataFile* f, DWORD offset, DWORD length, void* dst) {
  return ReadModelDataRecord(f, offset, length, dst);
}

namespace {

// The text reads of a handle without an image, through the file a unit at a
// time (apart, so that the reads from an image stay small): kMax units at
// most before the terminator. An empty UTF-16 text is not copied: the
// destination keeps its built-in text.
template <typename Unit, DWORD kMax>
[[gnu::noinline]] BOOL ReadFileText(ModelDataFile* f, DWORD offset, Unit* dst, DWORD capacity) {
  Unit buf[kMax];
  DWORD len = 0;
  for (;; ++len) {
    if (len == kMax) return FALSE;
    Unit u = 0;
    if (ReadModelDataBytes(f, &u, DWORD{sizeof u}, offset + DWORD{sizeof u} * len) < 0) return FALSE;
    if (u == 0) break;
    buf[len] = u;
  }
  if constexpr (sizeof(Unit) == sizeof(WCHAR)) {
    if (len == 0) return FALSE;
  }
  DWORD copy = len < capacity - 1 ? len : capacity - 1;
  std::memcpy(dst, buf, copy * sizeof(Unit));
  dst[copy] = 0;
  return TRUE;
}

// The units a scan of a UTF-16 text looks at eight at a time: the limit of
// the data model rounded up to whole steps.
constexpr DWORD kWideScanUnits = (kModelMaxText16 + 7) / 8 * 8;

// The first zero unit among the first `units` (a multiple of 8) at p, eight
// at a time; `units` when there is none.
inline DWORD FirstZeroUnit(const BYTE* p, DWORD units) {
  const __m128i zero = _mm_setzero_si128();
  DWORD at = 0;
  // Sixteen units a step while they remain, then the last eight.
  for (; at + 16 <= units; at += 16) {
    const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * at)), zero);
    const __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * at + 16)), zero);
    const unsigned both = static_cast<unsigned>(_mm_movemask_epi8(a)) | static_cast<unsigned>(_mm_movemask_epi8(b)) << 16;
    if (both) return at + static_cast<DWORD>(__builtin_ctz(both)) / 2;
  }
  if (at < units) {
    const __m128i v = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * at)), zero);
    const unsigned z = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (z) return at + static_cast<DWORD>(__builtin_ctz(z)) / 2;
  }
  return units;
}

// Copies n units from src (any alignment) to dst, touching no byte outside
// either: the short copies of the texts in two overlapping moves.
inline __attribute__((always_inline)) void CopyUnits(WCHAR* dst, const BYTE* src, DWORD n) {
  auto move = [&](DWORD at, auto word) {
    std::memcpy(&word, src + 2 * at, sizeof word);
    std::memcpy(dst + at, &word, sizeof word);
  };
  if (n >= 8) {
    for (DWORD i = 0; i + 8 <= n; i += 8)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i)));
    if (n % 8)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n - 8),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * (n - 8))));
  } else if (n >= 4) {
    move(0, uint64_t{});
    move(n - 4, uint64_t{});
  } else if (n >= 2) {
    move(0, uint32_t{});
    move(n - 2, uint32_t{});
  } else if (n == 1) {
    move(0, uint16_t{});
  }
}

}  // namespace

BOOL ReadModelDataString(ModelDataFile* f, DWORD offset, LPSTR dst, DWORD capacity) {
  if (!f || !dst || capacity == 0) return FALSE;
  if (!f->pImage) return ReadFileText<char, kModelMaxText8>(f, offset, dst, capacity);
  // Past the end of the image every byte reads as zero. The text is copied
  // straight from the image.
  DWORD avail = offset < f->cbImage ? f->cbImage - offset : 0;
  const BYTE* p = f->pImage + (avail ? offset : 0);
  DWORD scan = avail < kModelMaxText8 ? avail : kModelMaxText8;
  const void* z = std::memchr(p, 0, scan);
  if (!z && scan == kModelMaxText8) return FALSE;
  const DWORD len = z ? static_cast<DWORD>(static_cast<const BYTE*>(z) - p) : scan;
  const DWORD copy = len < capacity - 1 ? len : capacity - 1;
  std::memcpy(dst, p, copy);
  dst[copy] = 0;
  return TRUE;
}

namespace {

// The UTF-16 text at offset of the image, scanned in place: units wholly in
// the image, then the low half of an odd last byte, then zeros. *length is
// the number of units before the terminator; false when 290 units pass
// without one.
bool ScanWideText(const ModelDataFile* f, DWORD offset, const BYTE** text, DWORD* length) {
  const DWORD avail = offset < f->cbImage ? f->cbImage - offset : 0;
  const BYTE* p = f->pImage + (avail ? offset : 0);
  const DWORD whole = avail / 2 < kModelMaxText16 ? avail / 2 : kModelMaxText16;
  // Eight units at a time while eight whole units remain, then one by one.
  const DWORD eights = whole / 8 * 8;
  DWORD len = FirstZeroUnit(p, eights);
  if (len == eights)
    while (len < whole && (p[2 * len] | p[2 * len + 1])) ++len;
  if (len == whole && whole < kModelMaxText16 && avail % 2 && p[2 * len]) ++len;  // the half unit
  if (len == kModelMaxText16) return false;
  *text = p;
  *length = len;
  return true;
}

}  // namespace

namespace {

// The UTF-16 reads that the usual text does not take: through the file, and
// near the end of the image.
[[gnu::noinline]] BOOL ReadWideTextCarefully(ModelDataFile* f, DWORD offset, LPWSTR dst, DWORD capacity) {
  if (!f->pImage) return ReadFileText<WCHAR, kModelMaxText16>(f, offset, dst, capacity);
  const BYTE* p;
  DWORD len;
  // An empty text is not copied: the destination keeps its built-in text.
  if (!ScanWideText(f, offset, &p, &len) || len == 0) return FALSE;
  const DWORD copy = len < capacity - 1 ? len : capacity - 1;
  const DWORD inImage = (f->cbImage - offset) / 2;  // whole units; the half unit is copied alone
  const DWORD units = copy < inImage ? copy : inImage;
  CopyUnits(dst, p, units);
  if (units < copy) dst[units] = p[2 * units];
  dst[copy] = 0;
  return TRUE;
}

}  // namespace

BOOL ReadModelDataWideString(ModelDataFile* f, DWORD offset, LPWSTR dst, DWORD capacity) {
  if (!f || !dst || capacity == 0) return FALSE;
  // The usual text, far from the end of the image: every unit the scan
  // looks at lies in it.
  const BYTE* const image = f->pImage;
  if (!image || uint64_t{offset} + 2 * kWideScanUnits > f->cbImage)
    return ReadWideTextCarefully(f, offset, dst, capacity);
  const BYTE* p = image + offset;
  // Most texts end within their first 32 units. Those are found sixteen
  // units at a time and copied with their terminator from the steps that
  // found the end, the last eight units in a move that may overlap the one
  // before. An empty text is not copied: the destination keeps its built-in
  // text.
  auto load = [&](DWORD unit) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * unit)); };
  auto store = [&](DWORD unit, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + unit), v); };
  auto ends = [](__m128i a, __m128i b) {
    const __m128i zero = _mm_setzero_si128();
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(a, zero))) |
           static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(b, zero))) << 16;
  };
  const __m128i u0 = load(0), u8 = load(8);
  DWORD len;
  if (const unsigned e = ends(u0, u8)) {
    len = static_cast<DWORD>(__builtin_ctz(e)) / 2;
    if (len == 0) return FALSE;
    if (len < capacity) {
      const DWORD units = len + 1;
      if (units >= 8) {
        store(0, u0);
        store(units - 8, load(units - 8));
      } else {
        CopyUnits(dst, p, units);
      }
      return TRUE;
    }
  } else if (const __m128i u16 = load(16), u24 = load(24); const unsigned e2 = ends(u16, u24)) {
    len = 16 + static_cast<DWORD>(__builtin_ctz(e2)) / 2;
    if (len < capacity) {
      const DWORD units = len + 1;
      store(0, u0);
      store(8, u8);
      if (units > 24) store(16, u16);
      store(units - 8, load(units - 8));
      return TRUE;
    }
  } else {
    // No terminator within the limit fails.
    len = 32 + FirstZeroUnit(p + 64, kWideScanUnits - 32);
    if (len >= kModelMaxText16) return FALSE;
  }
  if (len < capacity) {
    CopyUnits(dst, p, len + 1);  // with its terminator
  } else {
    CopyUnits(dst, p, capacity - 1);
    dst[capacity - 1] = 0;
  }
  return TRUE;
}

BOOL ReadModelRangeRecord(ModelDataFile* f, DWORD offset, INT32* pMin, INT32* pMax, INT32* pDefault) {
  ModelRangeRecord r;
  if (!ReadModelDataRecord(f, offset, sizeof r, &r)) return FALSE;
  if (pMin) *pMin = r.nMin;
  if (pMax) *pMax = r.nMax;
  if (pDefault) *pDefault = r.nDefault;
  return TRUE;
}

BOOL ReadTableDefaultKey(ModelDataFile* f, LPCSTR table, LPSTR dst, DWORD capacity) {
  if (!dst || capacity == 0) return FALSE;
  std::memset(dst, 0, capacity);
  DWORD t = FindModelDataTable(f, table);
  ModelTableHeader h{};
  if (!ReadModelTableHeader(f, t, &h)) return FALSE;
  ModelTableInfo info{};
  if (!ReadModelTableInfo(f, t + kModelTableInfoOffset, &info)) return FALSE;
  // Offset 0 would read the file header as an entry: the table has no default.
  if (info.dwDefaultEntry == 0) return FALSE;
  ModelTableEntry e{};
  if (!ReadModelDataRecord(f, info.dwDefaultEntry, sizeof e, &e)) return FALSE;
  char key[kModelMaxText8] = {0};
  if (!ReadModelDataString(f, e.dwKey, key, sizeof key)) return FALSE;
  // Keys outside fixed fields have at most 127 characters.
  size_t len = std::strlen(key);
  if (len > 127 || len >= capacity - 1) return FALSE;
  std::memcpy(dst, key, len + 1);
  return TRUE;
}

BOOL ForEachModelKeyValue(ModelDataFile* f, LPCSTR table, DWORD itemSize,
                          const std::function<bool(LPCSTR key, LPCSTR value)>& fn) {
  if (itemSize <= 33 || itemSize > 4096) return FALSE;
  const DWORD at = FindModelDataTable(f, table);
  ModelTableInfo info{};
  DWORD first = 0, head[3] = {};
  if (!at || !ReadModelTableInfo(f, at + kModelTableInfoOffset, &info) || !info.count ||
      !ReadModelDataDword(f, info.dwDisplayOrder, &first) || !ReadModelDataRecord(f, first, sizeof(head), head))
    return FALSE;
  // The count comes from the file: at most as many items as the image holds.
  std::vector<CHAR> item(itemSize);
  for (DWORD i = 0; i < head[0] && i < f->cbImage / itemSize; ++i) {
    if (!ReadModelDataRecord(f, head[2] + i * itemSize, itemSize, item.data())) break;
    item[31] = item[itemSize - 1] = 0;
    if (!fn(item.data(), item.data() + 32)) break;
  }
  return TRUE;
}

BOOL ReadModelPairText(ModelDataFile* f, LPCSTR table, LPCSTR key, LPSTR dst, DWORD capacity) {
  if (!dst || capacity == 0) return FALSE;
  std::memset(dst, 0, capacity);
  BOOL found = FALSE;
  ForEachModelKeyValue(f, table, 64, [&](LPCSTR k, LPCSTR v) {
    if (!ModelNameEquals(k, key)) return true;
    const size_t len = std::strlen(v);
    if (len < capacity) {
      std::memcpy(dst, v, len + 1);
      found = TRUE;
    }
    return false;
  });
  return found;
}

INT32 ParseDecimalInt(LPCSTR text) {
  if (!text) return 0;
  while (*text == ' ') ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  // Unsigned arithmetic: an overlong number wraps as a 32-bit value instead
  // of overflowing.
  DWORD v = 0;
  for (; *text >= '0' && *text <= '9'; ++text) v = v * 10 + static_cast<DWORD>(*text - '0');
  if (negative) v = 0u - v;
  return static_cast<INT32>(v);
}

namespace {

// The key of an entry as ReadModelDataString reads it: where its terminator
// lies in the image within the text limit, the text in place; else a copy
// in `copy`, empty when the key cannot be read or the entry has none.
[[gnu::noinline]] LPCSTR EntryKey(ModelDataFile* f, DWORD offset, char (&copy)[kModelMaxText8]) {
  if (offset && f->pImage && offset < f->cbImage) {
    const BYTE* p = f->pImage + offset;
    const DWORD avail = f->cbImage - offset;
    if (std::memchr(p, 0, avail < kModelMaxText8 ? avail : kModelMaxText8)) return reinterpret_cast<LPCSTR>(p);
  }
  copy[0] = 0;
  if (offset) ReadModelDataString(f, offset, copy, sizeof copy);
  return copy;
}

// The walk of a table whose entries are read from the image: in display
// order from the array at `order` (wholly in the image), else along the
// chain from `offset`.
template <bool kInOrder>
[[gnu::always_inline]] inline void WalkImage(ModelDataFile* f, const BYTE* order, DWORD offset, DWORD count,
                                             const ModelEntryFn& fn) {
  const BYTE* const image = f->pImage;
  const DWORD size = f->cbImage;
  // An entry at an offset below entryEnd lies wholly in the image; a key at
  // an offset from 1 to keyEnd has 32 bytes in it.
  const DWORD entryEnd = size >= sizeof(ModelTableEntry) ? size - sizeof(ModelTableEntry) + 1 : 0;
  const DWORD keyEnd = size >= 32 ? size - 32 + 1 : 1;
  for (DWORD i = 0; i < count; ++i) {
    if constexpr (kInOrder) {
      std::memcpy(&offset, order, sizeof offset);
      order += sizeof offset;
    }
    // An entry that cannot be read whole ends the walk: what follows it in
    // the chain cannot be found, and it is no entry of the table.
    if (offset >= entryEnd) return;
    ModelTableEntry e;
    std::memcpy(&e, image + offset, sizeof e);
    char copy[kModelMaxText8];
    LPCSTR key;
    // Most keys end within their first 32 bytes: a zero byte among them is
    // a zero in the smaller of each two bytes 16 apart.
    const BYTE* k = image + e.dwKey;
    if (e.dwKey - 1 < keyEnd - 1 &&
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(k)),
                                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + 16))),
                                         _mm_setzero_si128())))
      key = reinterpret_cast<LPCSTR>(k);
    else
      key = EntryKey(f, e.dwKey, copy);
    if (!fn(i, offset, e, key)) return;
    offset = e.dwNext;
  }
}

BOOL WalkTable(ModelDataFile* f, LPCSTR table, bool displayOrder, const ModelEntryFn& fn) {
  DWORD t = FindModelDataTable(f, table);
  if (t == 0) return FALSE;
  if (const BYTE* const image = f->pImage) {
    // The fields of the header and of the record after it that a walk
    // needs, read in place when both lie wholly in the image (else as
    // below, which finds them missing).
    const DWORD size = f->cbImage;
    if (t < size && size - t >= kModelTableInfoOffset + sizeof(ModelTableInfo)) {
      DWORD first, count, order;
      std::memcpy(&first, image + t + offsetof(ModelTableHeader, dwFirstEntry), sizeof first);
      std::memcpy(&count, image + t + kModelTableInfoOffset + offsetof(ModelTableInfo, count), sizeof count);
      std::memcpy(&order, image + t + kModelTableInfoOffset + offsetof(ModelTableInfo, dwDisplayOrder), sizeof order);
      if (count > StepLimit(f, sizeof(ModelTableEntry))) return FALSE;
      if (!fn) return TRUE;
      if (!displayOrder) {
        WalkImage<false>(f, nullptr, first, count, fn);
        return TRUE;
      }
      // A display-order array wholly in the image is read in place.
      if (order < size && (size - order) / 4 >= count) {
        WalkImage<true>(f, image + order, first, count, fn);
        return TRUE;
      }
    }
  }
  ModelTableHeader h;
  ModelTableInfo info;
  if (t == 0 || !ReadFixed(f, t, &h) || !ReadFixed(f, t + kModelTableInfoOffset, &info)) return FALSE;
  // A count that the image cannot hold marks a damaged table: no entries.
  if (info.count > StepLimit(f, sizeof(ModelTableEntry))) return FALSE;
  if (!fn) return TRUE;
  DWORD offset = h.dwFirstEntry;
  if (f->pImage) {
    if (!displayOrder) {
      WalkImage<false>(f, nullptr, offset, info.count, fn);
      return TRUE;
    }
    // A display-order array wholly in the image is read in place.
    if (info.dwDisplayOrder < f->cbImage && (f->cbImage - info.dwDisplayOrder) / 4 >= info.count) {
      WalkImage<true>(f, f->pImage + info.dwDisplayOrder, offset, info.count, fn);
      return TRUE;
    }
  }
  for (DWORD i = 0; i < info.count; ++i) {
    if (displayOrder) {
      offset = 0;
      if (!ReadFixed(f, info.dwDisplayOrder + 4 * i, &offset)) break;
    }
    ModelTableEntry e;
    if (!ReadFixed(f, offset, &e)) break;
    char copy[kModelMaxText8];
    if (!fn(i, offset, e, EntryKey(f, e.dwKey, copy))) break;
    offset = e.dwNext;
  }
  return TRUE;
}

}  // namespace

BOOL WalkModelTableChain(ModelDataFile* f, LPCSTR table, const ModelEntryFn& fn) { return WalkTable(f, table, false, fn); }

BOOL WalkModelTableDisplayOrder(ModelDataFile* f, LPCSTR table, const ModelEntryFn& fn) { return WalkTable(f, table, true, fn); }
