// The model data reader: files compiled by wrbc read back through every
// table kind, the edge cases of the format, and damaged files.
#include "model_data_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "testsupport.h"

using modeltest::Compile;
using modeltest::Get32;
using modeltest::Put32;
using modeltest::ReadAll;
using modeltest::TempDir;
using modeltest::Wide;
using modeltest::WriteAll;

namespace {

struct FileCloser {
  void operator()(ModelDataFile* f) const { CloseModelDataFile(f); }
};
using FilePtr = std::unique_ptr<ModelDataFile, FileCloser>;

FilePtr Open(const std::filesystem::path& p) { return FilePtr(OpenModelDataFile(Wide(p).c_str())); }

std::vector<std::string> ChainKeys(ModelDataFile* f, const char* table) {
  std::vector<std::string> keys;
  WalkModelTableChain(f, table, [&](DWORD, DWORD, const ModelTableEntry&, LPCSTR key) {
    keys.push_back(key);
    return true;
  });
  return keys;
}

std::u16string WideAt(ModelDataFile* f, DWORD offset) {
  WCHAR buf[kModelMaxText16] = {0};
  ReadModelDataWideString(f, offset, buf);
  return buf;
}

const char* kEveryKind = R"(file model
header 0x1234
table Version
  entry Ver_Basic wide "6.1" ansi "six"
  entry Ver_UISetup wide "Line\n\"two\" \u{20AC}"
end
table Copies
  range -5 9999 1
end
table Resolution record 148 nochain
  default Reso600
  order Reso1200 Reso600
  entry Reso600 value 600 wide "600 dpi" @16 str8[128] "600x600" @144 u32 7
  entry Reso1200 value 1200 wide "1200 dpi"
end
table Watermark record 80 nohead
  entry @0 str8[32] "WM_None" @32 i32 -1 @36 str16[16] "None"
  entry @0 str8[32] "WM_Copy" @76 hex 0A0B0C0D
end
table FeatureSetting pairs
  pair Staple Enable
  pair BookletPrint Driver
end
table Empty
end
)";

TEST(ModelDataFile, EveryTableKindRoundTrips) {
  TempDir dir;
  auto f = Open(Compile(dir, kEveryKind));
  ASSERT_TRUE(f);
  ASSERT_NE(f->pImage, nullptr);
  DWORD first = 0;
  ASSERT_TRUE(ReadModelDataDword(f.get(), 0, &first));
  EXPECT_EQ(first, 0x1234u);

  // Chain table: keys, 8-bit and UTF-16 values.
  EXPECT_EQ(ChainKeys(f.get(), "Version"), (std::vector<std::string>{"Ver_Basic", "Ver_UISetup"}));
  std::vector<std::u16string> values;
  WalkModelTableChain(f.get(), "Version", [&](DWORD i, DWORD, const ModelTableEntry& e, LPCSTR) {
    values.push_back(WideAt(f.get(), e.dwValue16));
    if (i == 0) {
      char a[kModelMaxText8];
      EXPECT_TRUE(ReadModelDataString(f.get(), e.dwValue8, a));
      EXPECT_STREQ(a, "six");
    }
    return true;
  });
  EXPECT_EQ(values, (std::vector<std::u16string>{u"6.1", u"Line\\n\"two\" \u20AC"}));

  // Range table.
  DWORD t = FindModelDataTable(f.get(), "Copies");
  ASSERT_NE(t, 0u);
  INT32 lo = 0, hi = 0, def = 0;
  ASSERT_TRUE(ReadModelRangeRecord(f.get(), t + kModelRangeOffset, &lo, &hi, &def));
  EXPECT_EQ(lo, -5);
  EXPECT_EQ(hi, 9999);
  EXPECT_EQ(def, 1);

  // Option records: display order, values at 12, the default entry, fields.
  std::vector<std::string> order;
  std::vector<DWORD> optionValues;
  WalkModelTableDisplayOrder(f.get(), "Resolution", [&](DWORD, DWORD off, const ModelTableEntry& e, LPCSTR key) {
    order.push_back(key);
    optionValues.push_back(e.dwNext);
    BYTE rec[148];
    EXPECT_TRUE(ReadModelDataRecord(f.get(), off, sizeof rec, rec));
    if (std::string(key) == "Reso600") {
      EXPECT_STREQ(reinterpret_cast<char*>(rec + 16), "600x600");
      EXPECT_EQ(Get32(std::vector<BYTE>(rec, rec + 148), 144), 7u);
    }
    return true;
  });
  EXPECT_EQ(order, (std::vector<std::string>{"Reso1200", "Reso600"}));
  EXPECT_EQ(optionValues, (std::vector<DWORD>{1200, 600}));
  char key[128];
  ASSERT_TRUE(ReadTableDefaultKey(f.get(), "Resolution", key, sizeof key));
  EXPECT_STREQ(key, "Reso600");
  EXPECT_FALSE(ReadTableDefaultKey(f.get(), "Version", key, sizeof key));  // no default entry
  EXPECT_STREQ(key, "");

  // Fixed records without a head, in display order.
  std::vector<std::string> marks;
  WalkModelTableDisplayOrder(f.get(), "Watermark", [&](DWORD i, DWORD off, const ModelTableEntry&, LPCSTR) {
    BYTE rec[80];
    EXPECT_TRUE(ReadModelDataBlock(f.get(), off, sizeof rec, rec));
    marks.push_back(reinterpret_cast<char*>(rec));
    if (i == 0) {
      INT32 v;
      std::memcpy(&v, rec + 32, 4);
      EXPECT_EQ(v, -1);
      EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(rec + 36)), u"None");
    } else {
      EXPECT_EQ(rec[76], 0x0A);
      EXPECT_EQ(rec[79], 0x0D);
    }
    return true;
  });
  EXPECT_EQ(marks, (std::vector<std::string>{"WM_None", "WM_Copy"}));

  // Pair table: the record behind the first display-order offset points at
  // the 64-byte pairs.
  t = FindModelDataTable(f.get(), "FeatureSetting");
  ModelTableInfo info{};
  ASSERT_TRUE(ReadModelTableInfo(f.get(), t + kModelTableInfoOffset, &info));
  DWORD rec = 0, pairCount = 0, pairs = 0;
  ASSERT_TRUE(ReadModelDataDword(f.get(), info.dwDisplayOrder, &rec));
  ReadModelDataDword(f.get(), rec, &pairCount);
  ReadModelDataDword(f.get(), rec + 8, &pairs);
  ASSERT_EQ(pairCount, 2u);
  char pair[64];
  ASSERT_TRUE(ReadModelDataBlock(f.get(), pairs + 64, sizeof pair, pair));
  EXPECT_STREQ(pair, "BookletPrint");
  EXPECT_STREQ(pair + 32, "Driver");

  // A table with count 0 yields no entries in either walk.
  int seen = 0;
  EXPECT_TRUE(WalkModelTableChain(f.get(), "Empty", [&](DWORD, DWORD, const ModelTableEntry&, LPCSTR) { return ++seen, true; }));
  EXPECT_TRUE(WalkModelTableDisplayOrder(f.get(), "Empty", [&](DWORD, DWORD, const ModelTableEntry&, LPCSTR) { return ++seen, true; }));
  EXPECT_EQ(seen, 0);
  EXPECT_FALSE(WalkModelTableChain(f.get(), "Missing", nullptr));

  // Every table along the chain.
  std::vector<std::string> names;
  ForEachModelDataTable(f.get(), false, [&](DWORD, const ModelTableHeader& h) {
    names.emplace_back(h.szName, strnlen(h.szName, 32));
    return true;
  });
  EXPECT_EQ(names, (std::vector<std::string>{"Version", "Copies", "Resolution", "Watermark", "FeatureSetting", "Empty"}));
}

TEST(ModelDataFile, CommandFileTables) {
  TempDir dir;
  auto f = Open(Compile(dir, "file command\ntable PJL_StartCommand\n  entry UEL ansi \"\\x1B%-12345X\"\nend\n"
                             "table Version\n  entry Other wide \"x\"\n  entry Ver_Command wide \"6.2\"\nend\n"));
  ASSERT_TRUE(f);
  std::vector<std::string> names;
  DWORD version = 0;
  ForEachModelDataTable(f.get(), true, [&](DWORD off, const ModelTableHeader& h) {
    names.emplace_back(h.szName);
    if (ModelNameEquals(h.szName, "VERSION")) version = off;
    return true;
  });
  EXPECT_EQ(names, (std::vector<std::string>{"PJL_StartCommand", "Version"}));
  ASSERT_NE(version, 0u);
  CommandTableHeader h{};
  DWORD count = 0;
  ASSERT_GT(ReadModelDataBytes(f.get(), &h, sizeof h, version), 0);
  ReadModelDataDword(f.get(), version + kCommandTableCountOffset, &count);
  ASSERT_EQ(count, 2u);
  ModelTableEntry e{};
  ReadModelDataRecord(f.get(), h.dwFirstEntry, sizeof e, &e);
  ReadModelDataRecord(f.get(), e.dwNext, sizeof e, &e);
  char key[kModelMaxText8];
  ReadModelDataString(f.get(), e.dwKey, key);
  EXPECT_STREQ(key, "Ver_Command");
  EXPECT_EQ(WideAt(f.get(), e.dwValue16), u"6.2");
}

TEST(ModelDataFile, TableNamesCompareWithoutCaseOverTheWholeName) {
  TempDir dir;
  auto f = Open(Compile(dir, "file model\ntable Copies\n  range 1 99 1\nend\ntable Zoom\nend\n"));
  ASSERT_TRUE(f);
  struct Case {
    const char* name;
    bool found;
  } cases[] = {{"Copies", true}, {"COPIES", true}, {"copies", true}, {"CopiesMax", false},
               {"Copie", false}, {"zoom", true},   {"", false},       {"Zoom ", false}};
  for (const Case& c : cases) EXPECT_EQ(FindModelDataTable(f.get(), c.name) != 0, c.found) << c.name;
  // Only ASCII letters match across case: other bytes that differ in the
  // case bit alone ('@' and '`', '[' and '{', '_' and DEL...) and
  // bytes above ASCII stay apart.
  struct Pair {
    const char* a;
    const char* b;
    bool equal;
  } pairs[] = {{"Ver_Cst", "VER_CST", true},  {"Ver_Cst", "Ver_Cst2", false}, {"Ver_Cst2", "Ver_Cst", false},
               {"", "", true},                {"", "a", false},               {"a", "", false},
               {"azAZ", "AZaz", true},        {"a@b", "A`B", false},          {"x[", "X{", false},
               {"k_", "k\x7f", false},         {"\xc1x", "\xe1x", false},      {"\xc1x", "\xc1X", true},
               {"Tray_1", "TRAY_1", true},    {"Tray_1", "TRAY_2", false},    {"ColAdjScreen", "coladjscreensmooth", false}};
  for (const Pair& p : pairs) EXPECT_EQ(ModelNameEquals(p.a, p.b), p.equal) << p.a << " / " << p.b;
  EXPECT_FALSE(ModelNameEquals(nullptr, ""));
  EXPECT_FALSE(ModelNameEquals("", nullptr));
}

TEST(ModelDataFile, TextsAndLimits) {
  TempDir dir;
  std::string key31(31, 'K'), key126(126, 'a'), key127(127, 'b');
  std::string text = "file model\ntable Keys record 148 nochain\n  default " + key31 + "\n  entry " + key31 +
                     " wide \"\"\nend\ntable Long126 nochain\n  default #0\n  entry " + key126 +
                     "\nend\ntable Long127 nochain\n  default #0\n  entry " + key127 + "\nend\n";
  auto f = Open(Compile(dir, text));
  ASSERT_TRUE(f);
  // A 31-character key fits a 32-byte key field.
  char buf[32];
  WalkModelTableChain(f.get(), "Keys", [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR) {
    EXPECT_TRUE(ReadModelDataString(f.get(), e.dwKey, buf, sizeof buf));
    return true;
  });
  EXPECT_EQ(std::string(buf), key31);
  char buf33[33];
  ASSERT_TRUE(ReadTableDefaultKey(f.get(), "Keys", buf33, sizeof buf33));
  EXPECT_EQ(std::string(buf33), key31);
  char big[128];
  EXPECT_TRUE(ReadTableDefaultKey(f.get(), "Long126", big, 128));
  EXPECT_EQ(std::string(big), key126);
  EXPECT_FALSE(ReadTableDefaultKey(f.get(), "Long127", big, 128));
  EXPECT_STREQ(big, "");
  EXPECT_FALSE(ReadTableDefaultKey(f.get(), "Long126", big, 127));

  // An empty UTF-16 value leaves the destination as it was.
  WalkModelTableChain(f.get(), "Keys", [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR) {
    WCHAR dst[8] = u"<None>";
    EXPECT_FALSE(ReadModelDataWideString(f.get(), e.dwValue16, dst, 8));
    EXPECT_EQ(std::u16string(dst), u"<None>");
    return true;
  });
  // A text longer than its destination is cut with a terminator.
  WalkModelTableChain(f.get(), "Keys", [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR) {
    char small[5];
    EXPECT_TRUE(ReadModelDataString(f.get(), e.dwKey, small, sizeof small));
    EXPECT_STREQ(small, "KKKK");
    return true;
  });
}

TEST(ModelDataFile, ReadsAtAndPastTheEnd) {
  TempDir dir;
  auto f = Open(Compile(dir, "file model\ntable A\n  entry k wide \"v\"\nend\n"));
  ASSERT_TRUE(f);
  DWORD size = f->cbImage;
  BYTE buf[16];
  std::memset(buf, 0xAA, sizeof buf);
  EXPECT_EQ(ReadModelDataBytes(f.get(), buf, 4, size), 0);
  EXPECT_EQ(ReadModelDataBytes(f.get(), buf, 4, 0xFFFFFFFF), 0);
  EXPECT_EQ(buf[0], 0xAA);  // untouched
  EXPECT_EQ(ReadModelDataBytes(f.get(), buf, 16, size - 3), 3);
  EXPECT_EQ(buf[3], 0xAA);
  // A dword past the end is missing, and its destination zero.
  DWORD d = 77;
  EXPECT_FALSE(ReadModelDataDword(f.get(), size, &d));
  EXPECT_EQ(d, 0u);
  // Past the end a text reads as empty, a wide text as missing.
  char s[8] = "x";
  EXPECT_TRUE(ReadModelDataString(f.get(), size + 100, s));
  EXPECT_STREQ(s, "");
  WCHAR w[8] = u"keep";
  EXPECT_FALSE(ReadModelDataWideString(f.get(), 0xFFFFFFFE, w));
  EXPECT_EQ(std::u16string(w), u"keep");
  INT32 lo = 1, hi = 2, def = 3;
  EXPECT_FALSE(ReadModelRangeRecord(f.get(), size - 8, &lo, &hi, &def));
  EXPECT_EQ(lo, 1);
  // Offset 0 is no table: missing, the header zero.
  ModelTableHeader h;
  std::memset(&h, 0xAA, sizeof h);
  EXPECT_FALSE(ReadModelTableHeader(f.get(), 0, &h));
  EXPECT_EQ(h.szName[0], 0);
  EXPECT_EQ(h.dwNextTable, 0u);
}

// Every fixed-size read of the reader on a record that the end of the file
// cuts short: FALSE, and the destination all zero, never partly the file's
// bytes and partly what it held before. The same read that just fits is whole.
TEST(ModelDataFile, RecordsCutShortReadAsMissing) {
  TempDir dir;
  auto f = Open(Compile(dir, "file model\ntable A\n  entry k wide \"" + std::string(200, 'v') + "\"\nend\n"));
  ASSERT_TRUE(f);
  const DWORD size = f->cbImage;
  struct Case {
    const char* name;
    DWORD bytes;  // the record size the read asks for
    std::function<BOOL(DWORD offset, BYTE* dst)> read;
  } cases[] = {
      {"record", 148, [&](DWORD o, BYTE* d) { return ReadModelDataRecord(f.get(), o, 148, d); }},
      {"block", 80, [&](DWORD o, BYTE* d) { return ReadModelDataBlock(f.get(), o, 80, d); }},
      {"dword", 4, [&](DWORD o, BYTE* d) { return ReadModelDataDword(f.get(), o, reinterpret_cast<DWORD*>(d)); }},
      {"table header", 52,
       [&](DWORD o, BYTE* d) { return ReadModelTableHeader(f.get(), o, reinterpret_cast<ModelTableHeader*>(d)); }},
      {"table info", 12, [&](DWORD o, BYTE* d) { return ReadModelTableInfo(f.get(), o, reinterpret_cast<ModelTableInfo*>(d)); }},
  };
  for (const Case& c : cases) {
    ASSERT_LT(c.bytes, size) << c.name;
    for (DWORD missing : {DWORD(1), c.bytes / 2, c.bytes - 1}) {
      alignas(8) BYTE buf[160];
      std::memset(buf, 0xAA, sizeof buf);
      EXPECT_FALSE(c.read(size - c.bytes + missing, buf)) << c.name << " missing " << missing;
      for (DWORD i = 0; i < c.bytes; ++i) ASSERT_EQ(buf[i], 0) << c.name << " missing " << missing << " byte " << i;
      EXPECT_EQ(buf[c.bytes], 0xAA) << c.name;  // nothing beyond the record
    }
    alignas(8) BYTE whole[160];
    std::memset(whole, 0xAA, sizeof whole);
    EXPECT_TRUE(c.read(size - c.bytes, whole)) << c.name;
    EXPECT_EQ(std::memcmp(whole, f->pImage + size - c.bytes, c.bytes), 0) << c.name;
  }
  // The range record: missing when cut short, the three values kept.
  INT32 lo = 1, hi = 2, def = 3;
  EXPECT_FALSE(ReadModelRangeRecord(f.get(), size - 47, &lo, &hi, &def));
  EXPECT_EQ(std::vector<INT32>({lo, hi, def}), std::vector<INT32>({1, 2, 3}));
  EXPECT_TRUE(ReadModelRangeRecord(f.get(), size - 48, &lo, &hi, &def));
}

// A default entry or display-order slot that points into the last bytes of
// the file, where no whole entry fits: the table has no default and the walk
// ends before that slot.
TEST(ModelDataFile, EntriesCutShortByTheEndOfTheFile) {
  TempDir dir;
  auto path = Compile(dir, "file model\ntable A record 148 nochain\n  default k\n  entry k wide \"v\"\n  entry l wide \"w\"\nend\n");
  std::vector<BYTE> b = ReadAll(path);
  const DWORD t = 8;
  const DWORD k = Get32(b, Get32(b, t + 60));  // entry k, first in display order
  // Entry k's first 10 bytes (its key offset among them) at the end of the file.
  std::vector<BYTE> cut = b;
  const DWORD tail = DWORD(cut.size());
  cut.insert(cut.end(), b.begin() + k, b.begin() + k + 10);
  Put32(cut, t + 56, tail);              // default entry
  Put32(cut, Get32(b, t + 60) + 4, tail);  // second display-order slot
  auto f = Open(WriteAll(dir, cut, "CUT.WRB"));
  char key[32] = "old";
  EXPECT_FALSE(ReadTableDefaultKey(f.get(), "A", key, sizeof key));
  EXPECT_STREQ(key, "");
  std::vector<std::string> keys;
  WalkModelTableDisplayOrder(f.get(), "A", [&](DWORD, DWORD, const ModelTableEntry&, LPCSTR k2) {
    keys.push_back(k2);
    return true;
  });
  EXPECT_EQ(keys, (std::vector<std::string>{"k"}));
}

TEST(ModelDataFile, TextsWithoutTerminator) {
  TempDir dir;
  // 8-bit: a text that runs to the end of the file ends there; 291 bytes
  // without a terminator fail.
  std::vector<BYTE> bytes(8 + 700, 'A');
  Put32(bytes, 0, 0);
  Put32(bytes, 4, 8);
  auto f = Open(WriteAll(dir, bytes));
  ASSERT_TRUE(f);
  char s[kModelMaxText8] = "old";
  EXPECT_FALSE(ReadModelDataString(f.get(), 8, s));
  EXPECT_TRUE(ReadModelDataString(f.get(), 8 + 700 - 290, s));
  EXPECT_EQ(std::strlen(s), 290u);
  EXPECT_TRUE(ReadModelDataString(f.get(), 8 + 700 - 5, s));
  EXPECT_STREQ(s, "AAAAA");
  WCHAR w[kModelMaxText16] = u"old";
  EXPECT_FALSE(ReadModelDataWideString(f.get(), 8, w));
  EXPECT_EQ(std::u16string(w), u"old");
  // A wide text at the end of the file: the odd last byte reads as half a unit.
  EXPECT_TRUE(ReadModelDataWideString(f.get(), 8 + 700 - 5, w));
  EXPECT_EQ(std::u16string(w), u"\u4141\u4141\u0041");
}

TEST(ModelDataFile, ChainEndAndLoops) {
  TempDir dir;
  auto path = Compile(dir, "file model\ntable First\nend\ntable Hidden\nend\n");
  std::vector<BYTE> b = ReadAll(path);
  DWORD second = Get32(b, 8 + 48);
  ASSERT_LT(second, b.size());

  // The first table's next offset equals the end of the chain: the table
  // behind it is not read.
  std::vector<BYTE> cut = b;
  Put32(cut, 4, second);
  auto f = Open(WriteAll(dir, cut, "CUT.WRB"));
  EXPECT_NE(FindModelDataTable(f.get(), "First"), 0u);
  EXPECT_EQ(FindModelDataTable(f.get(), "Hidden"), 0u);
  EXPECT_EQ(ForEachModelDataTable(f.get(), false, nullptr), 1u);

  // A table found at or beyond the end of the chain counts as missing.
  std::vector<BYTE> below = b;
  Put32(below, 4, 8);
  f = Open(WriteAll(dir, below, "BELOW.WRB"));
  EXPECT_EQ(FindModelDataTable(f.get(), "First"), 0u);

  // Next offsets that loop (to itself, and back to the first table) end the
  // search instead of looping for ever.
  for (DWORD target : {DWORD(8), second}) {
    std::vector<BYTE> loop = b;
    Put32(loop, second + 48, target);
    f = Open(WriteAll(dir, loop, "LOOP.WRB"));
    EXPECT_EQ(FindModelDataTable(f.get(), "Missing"), 0u);
    EXPECT_EQ(FindModelDataTable(f.get(), "Hidden"), second);
    EXPECT_LE(ForEachModelDataTable(f.get(), false, nullptr), b.size() / sizeof(ModelTableHeader) + 1);
  }
}

TEST(ModelDataFile, DamagedFilesReadAsMissingData) {
  TempDir dir;
  auto path = Compile(dir, "file model\ntable A\n  entry k wide \"v\"\n  entry l wide \"w\"\nend\n");
  std::vector<BYTE> b = ReadAll(path);
  const DWORD t = 8;

  // An entry count that the file cannot hold: no entries.
  std::vector<BYTE> count = b;
  Put32(count, t + 52, 0x7FFFFFFF);
  auto f = Open(WriteAll(dir, count, "COUNT.WRB"));
  int seen = 0;
  EXPECT_FALSE(WalkModelTableChain(f.get(), "A", [&](DWORD, DWORD, const ModelTableEntry&, LPCSTR) { return ++seen, true; }));
  EXPECT_EQ(seen, 0);

  // Entry and order offsets far outside the file: the entries are missing,
  // the walks find the table but hand on no entry.
  std::vector<BYTE> wild = b;
  Put32(wild, t + 32, 0xFFFFFFF0);
  Put32(wild, t + 60, 0xFFFFFFFC);
  f = Open(WriteAll(dir, wild, "WILD.WRB"));
  std::vector<std::string> keys = ChainKeys(f.get(), "A");
  EXPECT_EQ(keys, (std::vector<std::string>{}));
  seen = 0;
  EXPECT_TRUE(WalkModelTableDisplayOrder(f.get(), "A", [&](DWORD, DWORD, const ModelTableEntry&, LPCSTR) { return ++seen, true; }));
  EXPECT_EQ(seen, 0);

  // A key offset outside the file: the entry is there, its key empty.
  std::vector<BYTE> keyless = b;
  Put32(keyless, Get32(b, t + 32), 0xFFFFFFF0);
  f = Open(WriteAll(dir, keyless, "KEYLESS.WRB"));
  EXPECT_EQ(ChainKeys(f.get(), "A"), (std::vector<std::string>{"", "l"}));

  // Cut short at every length: no read leaves the image.
  for (size_t len = 0; len <= b.size(); ++len) {
    std::vector<BYTE> part(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(len));
    f = Open(WriteAll(dir, part, "PART.WRB"));
    ASSERT_TRUE(f);
    ChainKeys(f.get(), "A");
    char key[16];
    ReadTableDefaultKey(f.get(), "A", key, sizeof key);
  }

  // A missing file gives a null handle.
  EXPECT_EQ(OpenModelDataFile(Wide(dir.path() / "NONE.WRB").c_str()), nullptr);
  EXPECT_EQ(OpenModelDataFile(nullptr), nullptr);
  EXPECT_EQ(FindModelDataTable(nullptr, "A"), 0u);
}

// Walks read entries, keys and the table's head straight from the image;
// a handle without an image reads them one record at a time through the
// file. Both hand on the same entries, for a file cut short at every length
// (tables, display orders and entries cut through) and for entries, display
// slots and keys pointing near and past the end.
TEST(ModelDataFile, WalksFromTheImageMatchWalksThroughTheFile) {
  TempDir dir;
  std::vector<BYTE> b = ReadAll(Compile(dir, R"(file model
table A record 148 nochain
  default k
  order l k m
  entry k wide "v"
  entry l wide "w"
  entry m wide "x"
end
table B
  entry first wide "1"
  entry second wide "2"
  entry third wide "3"
end
table C
end
)"));
  struct Walked {
    BOOL found;
    std::vector<std::string> entries;
    bool operator==(const Walked&) const = default;
  };
  auto walk = [](ModelDataFile* f, const char* table, bool inOrder) {
    Walked w;
    auto fn = [&](DWORD i, DWORD offset, const ModelTableEntry& e, LPCSTR key) {
      char line[96];
      std::snprintf(line, sizeof line, "%u@%u %08x %08x %08x %08x '", i, offset, e.dwKey, e.dwValue8, e.dwValue16,
                    e.dwNext);
      w.entries.push_back(line + std::string(key) + "'");
      return true;
    };
    w.found = inOrder ? WalkModelTableDisplayOrder(f, table, fn) : WalkModelTableChain(f, table, fn);
    return w;
  };
  {
    auto whole = Open(WriteAll(dir, b, "WHOLE.WRB"));
    ASSERT_TRUE(whole);
    EXPECT_EQ(walk(whole.get(), "A", true).entries.size(), 3u);
    EXPECT_EQ(walk(whole.get(), "B", false).entries.size(), 3u);
  }
  std::vector<std::vector<BYTE>> files;
  for (size_t len = 8; len <= b.size(); ++len)
    files.emplace_back(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(len));
  // Offsets of entries, display slots and keys moved to the last bytes of
  // the file and past it.
  const DWORD a = 8, order = Get32(b, a + 60), entry = Get32(b, order);
  for (DWORD back : {1u, 4u, 15u, 16u, 17u, 31u, 32u, 33u}) {
    for (DWORD at : {DWORD(a + 32), DWORD(a + 60), order + 4, entry, entry + 12}) {
      std::vector<BYTE> v = b;
      Put32(v, at, DWORD(v.size()) - back);
      files.push_back(v);
      Put32(v, at, DWORD(v.size()) + back);
      files.push_back(v);
    }
  }
  for (size_t i = 0; i < files.size(); ++i) {
    auto path = WriteAll(dir, files[i], "BOTH.WRB");
    auto image = Open(path);
    auto file = Open(path);
    ASSERT_TRUE(image && image->pImage && file);
    std::free(file->pImage);
    file->pImage = nullptr;
    file->cbImage = 0;
    for (const char* table : {"A", "B", "C"}) {
      for (bool inOrder : {false, true}) {
        ASSERT_EQ(walk(image.get(), table, inOrder), walk(file.get(), table, inOrder))
            << "file " << i << " (" << files[i].size() << " bytes) table " << table
            << (inOrder ? " in display order" : " along the chain");
      }
    }
  }
}

// The texts as the reader defines them, one unit at a time: past the end of
// the file every byte is zero; an empty UTF-16 text or one without a
// terminator within its limit fails and leaves the destination alone.
bool ReferenceWide(const std::vector<BYTE>& b, DWORD offset, std::u16string* out) {
  std::u16string t;
  for (DWORD i = 0;; ++i) {
    if (i == kModelMaxText16) return false;
    auto byte = [&](uint64_t at) -> char16_t { return at < b.size() ? b[at] : 0; };
    const uint64_t at = uint64_t(offset) + 2 * i;
    const char16_t u = byte(at) | char16_t(byte(at + 1) << 8);
    if (u == 0) break;
    t += u;
  }
  if (t.empty()) return false;
  *out = t;
  return true;
}

bool ReferenceNarrow(const std::vector<BYTE>& b, DWORD offset, std::string* out) {
  std::string t;
  for (DWORD i = 0;; ++i) {
    if (i == kModelMaxText8) return false;
    const uint64_t at = uint64_t(offset) + i;
    const char c = at < b.size() ? char(b[at]) : 0;
    if (c == 0) break;
    t += c;
  }
  *out = t;
  return true;
}

// Every offset of files of odd and even sizes whose texts run from a few
// units to past the limits, some to the very end of the file: the texts the
// reader copies out of its image, and those it reads through the file when
// it has no image, are those of the unit-by-unit definition, cut to the
// destination's capacity.
TEST(ModelDataFile, TextsMatchTheirDefinitionAtEveryOffset) {
  TempDir dir;
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (size_t size : {size_t(8), size_t(9), size_t(700), size_t(701), size_t(1400), size_t(1401)}) {
    std::vector<BYTE> b(size);
    for (size_t i = 0; i < size; ++i) {
      // Runs of non-zero bytes of every length, some longer than the limits.
      b[i] = (next() >> 16) % 97 == 0 ? 0 : BYTE(1 + (next() >> 16) % 255);
      if (size > 700 && i > 100 && i < 100 + 2 * kModelMaxText16 + 8) b[i] = BYTE(0x41 + i % 7);
    }
    Put32(b, 4, DWORD(size));
    for (bool image : {true, false}) {
      if (!image && size != 8 && size != 9 && size != 701) continue;
      SCOPED_TRACE(image ? "from the image" : "through the file");
      auto f = Open(WriteAll(dir, b, "TEXTS.WRB"));
      ASSERT_TRUE(f);
      if (!image) {
        std::free(f->pImage);
        f->pImage = nullptr;
        f->cbImage = 0;
      }
      for (DWORD offset = 0; offset < size + 3; ++offset) {
        // Through the file, a read a unit, every fifth offset but near the
        // run past the limits and the end.
        if (!image && offset % 5 && (offset < 96 || offset > 104) && offset + 8 < size) continue;
        std::u16string want16;
        const bool ok16 = ReferenceWide(b, offset, &want16);
        for (DWORD capacity : {DWORD(1), DWORD(2), DWORD(48), kModelMaxText16}) {
          std::vector<WCHAR> w(capacity + 1, u'#');
          const BOOL got = ReadModelDataWideString(f.get(), offset, w.data(), capacity);
          ASSERT_EQ(got != FALSE, ok16) << size << " " << offset << " " << capacity;
          if (ok16) {
            const std::u16string cut = want16.substr(0, capacity - 1);
            ASSERT_EQ(std::u16string(w.data()), cut) << size << " " << offset << " " << capacity;
          } else {
            ASSERT_EQ(w[0], u'#') << size << " " << offset;  // left alone
          }
          ASSERT_EQ(w[capacity], u'#');  // never beyond the capacity
        }
        std::string want8;
        const bool ok8 = ReferenceNarrow(b, offset, &want8);
        for (DWORD capacity : {DWORD(1), DWORD(32), kModelMaxText8}) {
          std::vector<char> a(capacity + 1, '#');
          const BOOL got = ReadModelDataString(f.get(), offset, a.data(), capacity);
          ASSERT_EQ(got != FALSE, ok8) << size << " " << offset << " " << capacity;
          if (ok8) {
            ASSERT_EQ(std::string(a.data()), want8.substr(0, capacity - 1)) << size << " " << offset;
          }
          ASSERT_EQ(a[capacity], '#');
        }
      }
    }
  }
}

// A UTF-16 text of every length around the steps the reader scans and copies
// in, and around the limit, far from the end of the image and running up to
// it, at even and odd offsets, into destinations of every capacity around
// its length: the text is cut to the capacity with a terminator, and no unit
// of the destination after the terminator is written (nothing at all when
// the read fails).
TEST(ModelDataFile, WideTextsWriteNoUnitPastTheirTerminator) {
  TempDir dir;
  std::vector<DWORD> lengths;
  for (DWORD n = 0; n <= 42; ++n) lengths.push_back(n);
  for (DWORD n : {63u, 64u, 65u, kModelMaxText16 - 2, kModelMaxText16 - 1, kModelMaxText16, kModelMaxText16 + 1})
    lengths.push_back(n);
  for (DWORD length : lengths) {
    for (bool atEnd : {false, true}) {
      for (DWORD odd : {0u, 1u}) {
        // The text after the file header, then its terminator, then (far
        // from the end) more text of the same kind.
        std::vector<BYTE> b(8 + odd, 0);
        for (DWORD i = 0; i < length; ++i) {
          b.push_back(BYTE('a' + i % 26));
          b.push_back(BYTE(i % 3 == 0 ? 0 : 0x04));
        }
        b.push_back(0);
        b.push_back(0);
        if (!atEnd) b.insert(b.end(), 2 * kModelMaxText16 + 64, BYTE('z'));
        Put32(b, 4, DWORD(b.size()));
        auto f = Open(WriteAll(dir, b, "WIDE.WRB"));
        ASSERT_TRUE(f && f->pImage);
        std::u16string want;
        const bool ok = ReferenceWide(b, 8 + odd, &want);
        ASSERT_EQ(ok, length > 0 && length < kModelMaxText16) << length;
        std::vector<DWORD> capacities = {1, 2, 7, 8, 9, 16, 17, 24, 25, 32, 33, kModelMaxText16};
        for (DWORD c = length > 2 ? length - 2 : 1; c <= length + 3; ++c) capacities.push_back(c);
        for (DWORD capacity : capacities) {
          std::vector<WCHAR> w(capacity + 8, u'#');
          const BOOL got = ReadModelDataWideString(f.get(), 8 + odd, w.data(), capacity);
          ASSERT_EQ(got != FALSE, ok) << length << " " << capacity << " " << atEnd << " " << odd;
          const size_t written = ok ? std::min<size_t>(want.size() + 1, capacity) : 0;
          for (size_t i = 0; i < w.size(); ++i) {
            const WCHAR expect = i + 1 == written ? u'\0' : i < written ? want[i] : u'#';
            ASSERT_EQ(w[i], expect) << length << " " << capacity << " " << atEnd << " " << odd << " unit " << i;
          }
        }
      }
    }
  }
}

// The key a walk hands on, for a key offset at every byte of a file whose
// tail holds keys of every length around the sizes the reader looks at in
// one step and around the limit, and one that runs to the very end: the
// text ReadModelDataString reads there, empty when it cannot be read.
TEST(ModelDataFile, WalkedKeysMatchTheirTextsAtEveryOffset) {
  TempDir dir;
  std::vector<BYTE> b = ReadAll(Compile(dir, "file model\ntable A record 148 nochain\n  default k\n  entry k wide \"v\"\nend\n"));
  const DWORD entry = Get32(b, 8 + 56);
  for (size_t run : {1, 15, 16, 17, 31, 32, 33, 289, 290, 291, 300}) {
    b.insert(b.end(), run, BYTE('K'));
    b.push_back(0);
  }
  b.insert(b.end(), 40, BYTE('E'));
  auto f = Open(WriteAll(dir, b, "KEYS.WRB"));
  ASSERT_TRUE(f && f->pImage);
  for (DWORD offset = 0; offset < b.size() + 3; ++offset) {
    Put32(b, entry, offset);
    std::memcpy(f->pImage + entry, &b[entry], sizeof offset);
    std::string want;
    if (offset && !ReferenceNarrow(b, offset, &want)) want.clear();
    for (auto walk : {WalkModelTableChain, WalkModelTableDisplayOrder}) {
      std::vector<std::string> keys;
      walk(f.get(), "A", [&](DWORD, DWORD, const ModelTableEntry&, LPCSTR key) {
        keys.push_back(key);
        return true;
      });
      ASSERT_EQ(keys, std::vector<std::string>{want}) << offset;
    }
  }
}

// The search by name goes through an index of the image's table names; it
// finds what a walk along the chain finds: the first table of a name, none
// behind a header that cannot be read whole or beyond the end of the chain,
// whatever the case of the letters. The walk is forced by marking the index
// as overfull.
TEST(ModelDataFile, IndexedSearchFindsWhatTheChainWalkFinds) {
  TempDir dir;
  std::vector<BYTE> sound = ReadAll(Compile(dir, R"(file model
table Copies
end
table copies
end
table Zoom
end
table Blank
end
table Text_RGBColorMatch
end
table Img_RGBColorMatch
end
table Long
end
)"));
  // Tables without entries are 64 bytes apart. An empty name, and a name
  // that fills its 32 bytes without a terminator.
  const std::string x32(32, 'X');
  sound[8 + 64 * 3] = 0;
  std::memcpy(&sound[8 + 64 * 6], x32.data(), 32);
  std::vector<std::string> names = {"Copies", "COPIES", "copies", "Zoom", "zoom", "", "Zoo", "Zoom ", "Blank",
                                    "Text_RGBColorMatch", "IMG_rgbcolormatch", "Graph_RGBColorMatch", x32, x32.substr(1),
                                    x32 + "X", "Long", "Missing"};
  // The file as compiled, and damaged copies: next offsets pointing back,
  // into the middle of a header, past the end; the end of the chain moved;
  // a header renamed to an earlier name; the file cut short.
  std::vector<std::vector<BYTE>> files = {sound};
  uint32_t seed = 7;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int k = 0; k < 200; ++k) {
    std::vector<BYTE> b = sound;
    for (int m = 0; m < 1 + int(next() % 3); ++m) {
      const DWORD t = 8 + 64 * (next() % 7);  // a table header of the compiled file
      switch (next() % 5) {
        case 0: Put32(b, t + 48, DWORD(next() % (b.size() + 16))); break;
        case 1: Put32(b, 4, DWORD(next() % (b.size() + 16))); break;
        case 2: std::memcpy(&b[t], "COPIES\0", 7); break;
        case 3: b.resize(next() % b.size()); break;
        default: b[t + next() % 32] = BYTE(next()); break;
      }
      if (b.size() < 8) break;
    }
    files.push_back(b);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    auto path = WriteAll(dir, files[i], "SEARCH.WRB");
    auto indexed = Open(path);
    auto walked = Open(path);
    ASSERT_TRUE(indexed && walked);
    walked->nTableIndexState = 2;  // overfull: every search walks the chain
    for (const std::string& n : names) ASSERT_EQ(FindModelDataTable(indexed.get(), n.c_str()), FindModelDataTable(walked.get(), n.c_str())) << "file " << i << " name '" << n << "'";
    // Searches in chain order, as a caller that lists the tables and then
    // visits each one, twice over, each name also in capitals and with a
    // search that finds nothing after it.
    auto inOrder = Open(path);
    ASSERT_TRUE(inOrder);
    std::vector<std::string> chain;
    ForEachModelDataTable(walked.get(), false, [&](DWORD, const ModelTableHeader& h) {
      chain.emplace_back(h.szName, strnlen(h.szName, sizeof h.szName));
      return true;
    });
    for (int round = 0; round < 2; ++round) {
      for (const std::string& name : chain) {
        std::string upper = name;
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        for (const std::string& n : {name, upper, std::string("Missing")})
          ASSERT_EQ(FindModelDataTable(inOrder.get(), n.c_str()), FindModelDataTable(walked.get(), n.c_str()))
              << "file " << i << " round " << round << " name '" << n << "'";
      }
    }
    if (i == 0) {
      EXPECT_EQ(FindModelDataTable(indexed.get(), "copies"), 8u);  // the first of the two
      EXPECT_EQ(FindModelDataTable(indexed.get(), ""), 8u + 64 * 3);
      EXPECT_EQ(FindModelDataTable(indexed.get(), x32.c_str()), 8u + 64 * 6);
      EXPECT_EQ(FindModelDataTable(indexed.get(), "img_RGBCOLORMATCH"), 8u + 64 * 5);
    }
  }
}

// As many tables as the index holds, and more: those are searched along
// their chain.
TEST(ModelDataFile, ManyTables) {
  TempDir dir;
  for (int tables : {int(kModelTableIndexSlots / 2), int(kModelTableIndexSlots / 2 + 1)}) {
    std::string text = "file model\n";
    for (int i = 0; i < tables; ++i) text += "table T" + std::to_string(i) + "\nend\n";
    auto f = Open(Compile(dir, text));
    ASSERT_TRUE(f);
    DWORD previous = 0;
    for (int i = 0; i < tables; ++i) {
      const DWORD t = FindModelDataTable(f.get(), ("t" + std::to_string(i)).c_str());
      ASSERT_EQ(t, previous ? previous + 64 : 8u) << tables << " " << i;
      previous = t;
    }
    EXPECT_EQ(FindModelDataTable(f.get(), ("T" + std::to_string(tables)).c_str()), 0u);
    EXPECT_EQ(f->nTableIndexState, tables <= int(kModelTableIndexSlots / 2) ? 1u : 2u) << tables;
  }
}

TEST(ModelDataFile, ParseDecimalInt) {
  struct Case {
    const char* text;
    INT32 value;
  } cases[] = {
      {" 12abc", 12},   {"-7", -7},        {"+15", 15},        {"abc", 0},     {"", 0},       {"   ", 0},
      {"\t5", 0},       {"--3", 0},        {"12 34", 12},      {"007", 7},     {"- 4", 0},    {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN}, {"4294967297", 1},  // wraps as a 32-bit value
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDecimalInt(c.text), c.value) << '"' << c.text << '"';
  EXPECT_EQ(ParseDecimalInt(nullptr), 0);
  ParseDecimalInt("99999999999999999999999999999999");  // no undefined behaviour
}

TEST(ModelDataFile, SampleFamilyFilesOpen) {
  for (const char* name : {"ZEMRAA_D.WRB", "ZEMRAA__.WRB", "ZEMRAW_D.WRB", "ZEMRAS_D.WRB"}) {
    auto f = Open(std::filesystem::path(ZEMRA_PACKAGE_DIR) / name);
    ASSERT_TRUE(f) << name;
    EXPECT_NE(FindModelDataTable(f.get(), "Version"), 0u) << name;
  }
}

}  // namespace
