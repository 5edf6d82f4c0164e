// The reader of the model data files (model data, common, command and
// constraint files, *.WRB): little-endian files of chained named tables of
// keyed entries. Every library that needs model data reads it through here.
//
// A file is read into memory once at open; every read after that is a copy
// out of that image and never touches bytes outside it. A damaged file reads
// as missing data: a failed find or read, never a crash.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "plat/types.h"

// Text limits of the data model.
inline constexpr DWORD kModelMaxText8 = 291;   // 8-bit text: 290 characters + terminator
inline constexpr DWORD kModelMaxText16 = 290;  // UTF-16 text: 289 characters + terminator
inline constexpr DWORD kModelMaxPath = 260;

#pragma pack(push, 1)
struct ModelFileHeader {
  DWORD dwUnused;
  DWORD dwChainEnd;  // every table offset is below this value
};
static_assert(sizeof(ModelFileHeader) == 8);

struct ModelTableHeader {
  CHAR szName[32];
  DWORD dwFirstEntry;
  DWORD dwUnused36;
  DWORD dwUnused40;
  DWORD dwUnused44;
  DWORD dwNextTable;
};
static_assert(sizeof(ModelTableHeader) == 52);
static_assert(offsetof(ModelTableHeader, dwFirstEntry) == 32 && offsetof(ModelTableHeader, dwNextTable) == 48);

struct ModelTableInfo {
  DWORD count;
  DWORD dwDefaultEntry;
  DWORD dwDisplayOrder;  // count 32-bit entry offsets in display order
};
static_assert(sizeof(ModelTableInfo) == 12);

struct ModelRangeRecord {
  BYTE reserved[36];
  INT32 nMin;
  INT32 nMax;
  INT32 nDefault;
};
static_assert(sizeof(ModelRangeRecord) == 48);

struct ModelTableEntry {
  DWORD dwKey;     // 8-bit key
  DWORD dwValue8;  // 8-bit rendering of the value
  DWORD dwValue16; // UTF-16 value (display text)
  DWORD dwNext;    // chain tables: next entry; 148-byte option records: the option's value
};
static_assert(sizeof(ModelTableEntry) == 16);

// Command file (*_M.WRB) table header.
struct CommandTableHeader {
  CHAR szName[32];
  DWORD dwFirstEntry;
  DWORD dwNextTable;
};
static_assert(sizeof(CommandTableHeader) == 40);
#pragma pack(pop)

// Where a table header's name and the record's fields sit.
inline constexpr DWORD kModelTableInfoOffset = 52;   // ModelTableInfo after the header
inline constexpr DWORD kModelRangeOffset = 64;       // ModelRangeRecord after the info
inline constexpr DWORD kCommandTableCountOffset = 40;

// Slots of the reader's table-name index (a power of two; at most half of
// them are filled, so a file of more tables is searched along its chain).
inline constexpr DWORD kModelTableIndexSlots = 2048;

struct ModelDataFile {
  HANDLE hFile;
  WCHAR szPath[kModelMaxPath];
  BYTE* pImage;  // the whole file; null when it could not be made (reads go to the file)
  DWORD cbImage;
  // Private to the reader: where each table name first occurs along the
  // chain of the image, built (and only then cleared) at the first find; a
  // state of 0, as in a zeroed handle, means not built yet. Slots hold a
  // table offset plus one, 0 when empty.
  DWORD nTableIndexState;
  // Private to the reader: whether the index holds every table of the chain
  // under names that all differ (nonzero) and then the table after the one
  // found last (its offset plus one; 0 for none), which a search for the
  // next name in chain order finds without a lookup.
  DWORD bTableNamesDistinct;
  DWORD nTableAfterFound;
  DWORD TableIndex[kModelTableIndexSlots];
};

ModelDataFile* OpenModelDataFile(LPCWSTR path);
void CloseModelDataFile(ModelDataFile* f);
// Bytes copied; 0 when the offset is at or past the end of the image; -1 on
// a file read error.
INT ReadModelDataBytes(ModelDataFile* f, void* dst, DWORD n, DWORD offset);
// Offset of the table, or 0 when it is not found.
DWORD FindModelDataTable(ModelDataFile* f, LPCSTR name);

// ReadModelDataRecord() is the one read of a fixed-size record: dst is
// zero-filled first, and the result is TRUE only when all size bytes were
// read. A record that the end of the file (or a failed read) cuts short is
// missing data: FALSE, dst all zero, never a record of leftover bytes.
// Every record read below goes through it.
BOOL ReadModelDataRecord(ModelDataFile* f, DWORD offset, DWORD size, void* dst);
// The table's 52-byte header; FALSE for offset 0.
BOOL ReadModelTableHeader(ModelDataFile* f, DWORD offset, ModelTableHeader* dst);
BOOL ReadModelTableInfo(ModelDataFile* f, DWORD offset, ModelTableInfo* dst);
BOOL ReadModelDataDword(ModelDataFile* f, DWORD offset, DWORD* dst);
BOOL ReadModelDataBlock(ModelDataFile* f, DWORD offset, DWORD length, void* dst);
// The 8-bit text at offset with its terminator; capacity is the size of dst
// in bytes (a longer text is cut to fit with a terminator). Fails when no
// terminator lies within 291 bytes.
BOOL ReadModelDataString(ModelDataFile* f, DWORD offset, LPSTR dst, DWORD capacity = kModelMaxText8);
// The UTF-16 text at offset with its terminator; capacity in units (a longer
// text is cut to fit). Fails, leaving dst as it was, when the text is empty or
// has no terminator within 290 units.
BOOL ReadModelDataWideString(ModelDataFile* f, DWORD offset, LPWSTR dst, DWORD capacity = kModelMaxText16);
// Minimum, maximum and default of the 48-byte range record at offset (table
// offset + 64); FALSE, leaving the three as they were, when it cannot be read
// whole.
BOOL ReadModelRangeRecord(ModelDataFile* f, DWORD offset, INT32* pMin, INT32* pMax, INT32* pDefault);
BOOL ReadTableDefaultKey(ModelDataFile* f, LPCSTR table, LPSTR dst, DWORD capacity);
INT32 ParseDecimalInt(LPCSTR text);
// The items of a key-value table: the first display-order slot holds
// {count, unused, offset}; from offset on, items of `itemSize` bytes, a
// 32-byte key and the value text after it (the "pairs" tables have 64-byte
// items, "RegistryKeySetting" and its like 288-byte ones). fn gets each key
// and value, both terminated within their fields, and returns false to stop.
// At most as many items as the image holds; an item that cannot be read
// ends the walk. FALSE when the table or its head is missing.
BOOL ForEachModelKeyValue(ModelDataFile* f, LPCSTR table, DWORD itemSize,
                          const std::function<bool(LPCSTR key, LPCSTR value)>& fn);
// The value of `key` in a pair table (64-byte items), keys compared without
// regard to case; FALSE, dst empty, when the table, its pairs or the key
// cannot be read.
BOOL ReadModelPairText(ModelDataFile* f, LPCSTR table, LPCSTR key, LPSTR dst, DWORD capacity);

// Table and key names match when equal without regard to ASCII case over
// their whole length.
bool ModelNameEquals(LPCSTR a, LPCSTR b);

// The callback of a walk: the lambda or function object handed to the walk,
// referred to rather than copied (it lives as long as the walk's call), and
// called directly.
template <typename Signature>
class ModelWalkCallback;
template <typename R, typename... Args>
class ModelWalkCallback<R(Args...)> {
 public:
  ModelWalkCallback(std::nullptr_t = nullptr) {}
  template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, ModelWalkCallback> &&
                                                    std::is_object_v<std::remove_reference_t<F>> &&
                                                    std::is_invocable_r_v<R, F&, Args...>>>
  ModelWalkCallback(F&& f)
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* object, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(object))(std::forward<Args>(args)...);
        }) {}
  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }
  explicit operator bool() const { return call_ != nullptr; }

 private:
  void* object_ = nullptr;
  R (*call_)(void*, Args...) = nullptr;
};

// Walks of a table's entries. The callback gets the entry index, the entry
// offset, the 16-byte head and the key (empty when the entry has none) and
// returns false to stop. A walk reads at most `count` entries and at most as
// many as the image can hold, and ends at an entry (or display-order slot)
// that cannot be read whole. Result: FALSE when the table is missing.
using ModelEntryFn = ModelWalkCallback<bool(DWORD index, DWORD offset, const ModelTableEntry& entry, LPCSTR key)>;
BOOL WalkModelTableChain(ModelDataFile* f, LPCSTR table, const ModelEntryFn& fn);
BOOL WalkModelTableDisplayOrder(ModelDataFile* f, LPCSTR table, const ModelEntryFn& fn);

// Every table header along the chain from offset 8, in chain order, stopping
// at the end of the chain, at a header that cannot be read whole, or at a
// chain that loops. command selects the 40-byte command-file headers (the
// header is then returned in the first 40 bytes of the 52). Returns the
// number of tables visited.
using ModelTableFn = ModelWalkCallback<bool(DWORD offset, const ModelTableHeader& header)>;
DWORD ForEachModelDataTable(ModelDataFile* f, bool command, const ModelTableFn& fn);
