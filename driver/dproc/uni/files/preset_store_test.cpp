#include "files/preset_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/text.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "settings/user_key.h"
#include "store/temp_store.h"

namespace {

constexpr char16_t kMaker[] = u"Maker";
constexpr char16_t kDriver[] = u"Sample Driver";

class PresetStore : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::settings::SetAdministrator(true);
    std::u16string driver = kDriver, path = plat::Utf8ToUtf16(ZEMRA_PACKAGE_DIR), name = u"Lobby", port = u"LPT1:";
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = driver.data();
    di.pDriverPath = path.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
    PRINTER_INFO_2W pi{};
    pi.pPrinterName = name.data();
    pi.pDriverName = driver.data();
    pi.pPortName = port.data();
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
    PRINTER_DEFAULTSW pd{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Lobby"), &printer_, &pd));
  }
  void TearDown() override {
    FreePresetList(&list_);
    ClosePrinter(printer_);
  }

  // A record whose body is a UTF-16 text of about bodyUnits units.
  static PresetRecord* Make(const std::u16string& name, size_t bodyUnits, DWORD version = 1) {
    PresetHeader h{};
    h.dwMagic = kPresetMagic;
    h.dwVersion = version;
    std::memcpy(h.szName, name.c_str(), std::min<size_t>(name.size(), 31) * 2);
    std::u16string body = u"[EasySetName]\r\nName=" + name + u"\r\n";
    while (body.size() < bodyUnits) body += char16_t(u'a' + body.size() % 26);
    return NewPresetRecord(&h, reinterpret_cast<const BYTE*>(body.data()), DWORD(body.size() * 2));
  }
  static std::u16string Name(const PresetRecord* r) { return std::u16string(r->Header.szName); }
  static std::vector<std::u16string> Names(const PresetList& l, std::vector<DWORD>* kinds = nullptr) {
    std::vector<std::u16string> out;
    for (PresetRecord* r = l.pHead; r; r = r->pNext) {
      out.push_back(Name(r));
      if (kinds) kinds->push_back(r->dwStoreKind);
    }
    return out;
  }
  static std::vector<BYTE> Bytes(const PresetRecord* r) { return {r->pBody, r->pBody + r->Header.dwBodyLength}; }

  PresetList Reload() {
    PresetList l;
    EXPECT_TRUE(LoadSharedPresetStore(printer_, &l));
    EXPECT_TRUE(LoadPresetStore(kMaker, u"\\\\Lobby", kDriver, &l));
    return l;
  }
  DWORD SharedCount() {
    DWORD v = 0, type = 0, got = 0;
    GetPrinterDataW(printer_, u"EasySetDataCnt", &type, reinterpret_cast<BYTE*>(&v), 4, &got);
    return v;
  }
  bool SharedChunkExists(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "EasySetData%04d", n);
    const std::u16string w(name, name + std::strlen(name));
    DWORD type = 0, got = 0;
    BYTE b[1];
    const DWORD rc = GetPrinterDataW(printer_, w.c_str(), &type, b, 0, &got);
    return rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA;
  }

  plat::testing::TempStore store_;
  HANDLE printer_ = nullptr;
  PresetList list_;
};

// Save, list in order, load and delete, across both stores; bodies large
// enough to span chunks survive byte for byte.
TEST_F(PresetStore, SavesLoadsOrdersAndDeletes) {
  struct Case {
    const char16_t* name;
    DWORD kind;
    size_t bodyUnits;
    BOOL isDefault;
  } cases[] = {
      {u"Default", kPresetStoreShared, 40, TRUE},   // never stored
      {u"Office", kPresetStoreShared, 100, FALSE},
      {u"Poster", kPresetStoreShared, 20000, FALSE},  // crosses chunk boundaries
      {u"Office", kPresetStoreUser, 50, FALSE},      // same name, other kind
      {u"Mine", kPresetStoreUser, 9000, FALSE},
  };
  std::vector<std::vector<BYTE>> bodies;
  for (const Case& c : cases) {
    PresetRecord* r = Make(c.name, c.bodyUnits);
    ASSERT_NE(r, nullptr);
    r->dwDefault = c.isDefault;
    bodies.push_back(Bytes(r));
    ASSERT_EQ(AppendPresetRecord(&list_, r, c.kind), 1);
  }
  ASSERT_TRUE(SaveSharedPresetsByName(&list_, u"Lobby"));
  ASSERT_TRUE(SaveUserPresets(&list_, kMaker, u"\\\\Lobby", kDriver));
  EXPECT_EQ(SharedCount(), 3u);  // (100 + 20000) units as UTF-16 plus headers: three chunks

  // Display order: the user's "Mine" first, then the shared "Poster".
  PresetRecord* mine = FindPreset(&list_, u"Mine", kPresetStoreUser);
  PresetRecord* poster = FindPreset(&list_, u"Poster", kPresetStoreShared);
  ASSERT_TRUE(mine && poster);
  PresetOrder order;
  order.nCount = 3;
  std::memcpy(order.Entries[0].szName, u"Mine", 10);
  order.Entries[0].dwKind = kPresetStoreUser;
  std::memcpy(order.Entries[1].szName, u"Gone", 10);  // no such preset: ignored
  order.Entries[1].dwKind = kPresetStoreShared;
  std::memcpy(order.Entries[2].szName, u"Poster", 14);
  order.Entries[2].dwKind = kPresetStoreShared;
  ASSERT_TRUE(WritePresetOrder(kMaker, u"Lobby", kDriver, &order));

  PresetList loaded = Reload();
  std::vector<DWORD> kinds;
  EXPECT_EQ(Names(loaded, &kinds), (std::vector<std::u16string>{u"Office", u"Poster", u"Office", u"Mine"}));
  EXPECT_EQ(kinds, (std::vector<DWORD>{0, 0, 1, 1}));
  for (size_t i = 1; i < std::size(cases); ++i) {
    PresetRecord* r = FindPreset(&loaded, cases[i].name, cases[i].kind);
    ASSERT_NE(r, nullptr) << i;
    EXPECT_EQ(r->dwStoreKind, cases[i].kind);
    EXPECT_EQ(Bytes(r), bodies[i]) << i;
  }
  EXPECT_EQ(FindPreset(&loaded, u"Default", kPresetStoreShared), nullptr);

  PresetOrder read;
  ASSERT_TRUE(ReadPresetOrder(kMaker, u"Lobby", kDriver, &read));
  ApplyPresetOrder(&read, &loaded);
  kinds.clear();
  EXPECT_EQ(Names(loaded, &kinds), (std::vector<std::u16string>{u"Mine", u"Poster", u"Office", u"Office"}));
  EXPECT_EQ(kinds, (std::vector<DWORD>{1, 0, 0, 1}));
  EXPECT_EQ(loaded.pHead->pPrev, nullptr);
  EXPECT_EQ(loaded.pTail->pNext, nullptr);
  EXPECT_EQ(loaded.pTail->pPrev->pNext, loaded.pTail);

  // The order written from the list reads back as the list's order.
  ASSERT_TRUE(SavePresetOrder(&loaded, kMaker, u"Lobby", kDriver));
  ASSERT_TRUE(ReadPresetOrder(kMaker, u"Lobby", kDriver, &read));
  ASSERT_EQ(read.nCount, 4u);
  EXPECT_EQ(std::u16string(read.Entries[3].szName), u"Office");
  EXPECT_EQ(read.Entries[3].dwKind, 1u);

  // Deleting "Poster" shrinks the shared store from three chunks to one and
  // removes the stale chunks.
  PresetRecord* gone = FindPreset(&loaded, u"Poster", kPresetStoreShared);
  (gone->pPrev ? gone->pPrev->pNext : loaded.pHead) = gone->pNext;
  (gone->pNext ? gone->pNext->pPrev : loaded.pTail) = gone->pPrev;
  FreePresetRecord(gone);
  ASSERT_TRUE(SaveSharedPresets(&loaded, printer_));
  EXPECT_EQ(SharedCount(), 1u);
  EXPECT_TRUE(SharedChunkExists(1));
  EXPECT_FALSE(SharedChunkExists(2));
  EXPECT_FALSE(SharedChunkExists(3));
  FreePresetList(&loaded);
  loaded = Reload();
  EXPECT_EQ(Names(loaded), (std::vector<std::u16string>{u"Office", u"Office", u"Mine"}));
  FreePresetList(&loaded);
}

// A damaged shared store loads the records before the damage; the per-user
// store and the stored bytes themselves are left as they were.
TEST_F(PresetStore, DamagedSharedStoreKeepsRecordsBeforeTheDamage) {
  PresetRecord* user = Make(u"Mine", 30);
  ASSERT_TRUE(AppendPresetRecord(&list_, user, kPresetStoreUser));
  ASSERT_TRUE(SaveUserPresets(&list_, kMaker, u"Lobby", kDriver));

  // Two records, the second one about a chunk long.
  std::vector<BYTE> good;
  auto add = [&good](PresetRecord* r) {
    const BYTE* h = reinterpret_cast<const BYTE*>(&r->Header);
    good.insert(good.end(), h, h + sizeof(PresetHeader));
    good.insert(good.end(), r->pBody, r->pBody + r->Header.dwBodyLength);
    FreePresetRecord(r);
  };
  add(Make(u"First", 40));
  const size_t at = good.size();  // where the second record's header starts
  add(Make(u"Second", 9000));
  struct Damage {
    const char* what;
    std::vector<BYTE> bytes;
    DWORD count;  // chunk count stored
  };
  std::vector<BYTE> version2 = good, hugeLength = good, badMagic = good;
  const DWORD v2 = 2, huge = 0x7FFFFFF0, magic = 0x12345678;
  std::memcpy(version2.data() + at + offsetof(PresetHeader, dwVersion), &v2, 4);
  std::memcpy(hugeLength.data() + at + offsetof(PresetHeader, dwBodyLength), &huge, 4);
  std::memcpy(badMagic.data() + at, &magic, 4);
  std::vector<BYTE> cutInHeader(good.begin(), good.begin() + at + 100);
  const Damage damages[] = {
      {"second record of version 2", version2, 2},
      {"second body length past the bytes read", hugeLength, 2},
      {"second record without the magic", badMagic, 2},
      {"store cut inside the second header", cutInHeader, 1},
      {"second chunk missing, count says three", good, 3},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    // Write only chunk 1 for the missing-chunk case; every other case is whole.
    const bool dropTail = d.count == 3;
    const DWORD len = dropTail ? kPresetChunkBytes : DWORD(d.bytes.size());
    ASSERT_TRUE(WriteSharedPresetStore(printer_, d.bytes.data(), len));
    ASSERT_EQ(SetPrinterDataW(printer_, u"EasySetDataCnt", REG_DWORD, reinterpret_cast<const BYTE*>(&d.count), 4),
              DWORD(ERROR_SUCCESS));
    PresetList loaded = Reload();
    EXPECT_EQ(Names(loaded), (std::vector<std::u16string>{u"First", u"Mine"}));
    FreePresetList(&loaded);
    EXPECT_EQ(SharedCount(), d.count);  // loading wrote nothing back
  }
}

TEST_F(PresetStore, ListRefusesForeignRecordsAndFindsByKind) {
  PresetRecord* v2 = Make(u"New", 10, 2);
  EXPECT_EQ(AppendPresetRecord(&list_, v2, kPresetStoreShared), 0);
  EXPECT_EQ(AppendPresetRecord(nullptr, v2, kPresetStoreShared), 0);
  EXPECT_EQ(AppendPresetRecord(&list_, nullptr, kPresetStoreShared), 0);
  FreePresetRecord(v2);
  EXPECT_EQ(list_.pHead, nullptr);

  PresetRecord* a = Make(u"Same", 10);
  ASSERT_EQ(AppendPresetRecord(&list_, a, kPresetStoreUser), 1);
  PresetRecord* copy = CopyPresetRecord(a);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->pBody, a->pBody);
  EXPECT_EQ(Bytes(copy), Bytes(a));
  EXPECT_EQ(copy->pNext, nullptr);
  ASSERT_EQ(AppendPresetRecord(&list_, copy, kPresetStoreShared), 1);
  EXPECT_EQ(FindPreset(&list_, u"Same", kPresetStoreUser), a);
  EXPECT_EQ(FindPreset(&list_, u"Same", kPresetStoreShared), copy);
  EXPECT_EQ(FindPreset(&list_, u"same", kPresetStoreShared), nullptr);  // case-sensitive
}

// A preset document becomes a record whose header comes from the identity
// sections and whose body is the document's text; one without them is not
// taken into a list.
TEST_F(PresetStore, RecordFromDocument) {
  const std::u16string good =
      u"[DriverInfo]\r\nmodel=Sample Driver\r\nversion=1.2.6\r\nversionnum=1\r\nsystem=Windows NT x64\r\n"
      u"language=en\r\n[EasySetName]\r\nname=Brochure\r\ncomment=two sides\r\n[OEMDEV]\r\nnCopies=2\r\n";
  IniDocument* doc = IniDocument_Parse(good.c_str(), DWORD(good.size()));
  ASSERT_NE(doc, nullptr);
  PresetRecord* r = PresetRecordFromDocument(doc);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Header.dwMagic, kPresetMagic);
  EXPECT_EQ(r->Header.dwVersion, 1u);
  EXPECT_EQ(Name(r), u"Brochure");
  EXPECT_EQ(std::u16string(r->Header.szComment), u"two sides");
  EXPECT_EQ(std::u16string(r->Header.szModel), kDriver);
  DWORD bytes = 0;
  LPWSTR text = IniDocument_ToText(doc, &bytes);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(r->Header.dwBodyLength, bytes);
  EXPECT_EQ(std::memcmp(r->pBody, text, bytes), 0);
  GlobalFree(text);
  IniDocument_Free(doc);
  EXPECT_EQ(AppendPresetRecord(&list_, r, kPresetStoreUser), 1);

  const std::u16string bare = u"[OEMDEV]\r\nnCopies=2\r\n";
  doc = IniDocument_Parse(bare.c_str(), DWORD(bare.size()));
  ASSERT_NE(doc, nullptr);
  // Without identity sections the version is not 1: the list refuses it.
  PresetRecord* bareRecord = PresetRecordFromDocument(doc);
  IniDocument_Free(doc);
  ASSERT_NE(bareRecord, nullptr);
  EXPECT_EQ(AppendPresetRecord(&list_, bareRecord, kPresetStoreUser), 0);
  FreePresetRecord(bareRecord);
}

TEST_F(PresetStore, ReadsIdentityOfPresetFile) {
  const std::string dir = ::testing::TempDir();
  const std::string good = dir + "/identity_good.ini", missing = dir + "/identity_none.ini";
  FILE* f = std::fopen(good.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("\xEF\xBB\xBF[DriverInfo]\r\nversionnum=1\r\nlanguage=en\r\n[EasySetName]\r\nname=Fine\r\n", f);
  std::fclose(f);
  PresetHeader h{};
  ASSERT_TRUE(ReadPresetIdentity(plat::Utf8ToUtf16(good).c_str(), &h));
  EXPECT_EQ(h.dwVersion, 1u);
  EXPECT_EQ(std::u16string(h.szName), u"Fine");
  EXPECT_EQ(std::u16string(h.szLanguage), u"en");
  std::remove(missing.c_str());
  EXPECT_FALSE(ReadPresetIdentity(plat::Utf8ToUtf16(missing).c_str(), &h));
  std::remove(good.c_str());
}

// "DefaultEasySet" holds only a body; the record gets this driver's identity
// as the built-in default preset. Without the value there is no record.
TEST_F(PresetStore, DefaultPresetFromPrinterData) {
  EXPECT_EQ(ReadDefaultEasySet(printer_), nullptr);
  const std::u16string body = u"[OEMDEV]\r\nnCopies=4\r\n";
  ASSERT_EQ(SetPrinterDataW(printer_, u"DefaultEasySet", REG_BINARY, reinterpret_cast<const BYTE*>(body.data()),
                            DWORD(body.size() * 2)),
            DWORD(ERROR_SUCCESS));
  PresetRecord* r = ReadDefaultEasySet(printer_);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Header.dwVersion, 1u);
  EXPECT_EQ(r->Header.wBuiltIn, 1);
  EXPECT_EQ(std::u16string(r->Header.szModel), kDriver);
  EXPECT_FALSE(std::u16string(r->Header.szName).empty());
  // The body now carries the identity sections as well as the settings.
  IniDocument* doc = IniDocument_Parse(reinterpret_cast<LPCWSTR>(r->pBody), r->Header.dwBodyLength / 2);
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(IniDocument_HasKey(doc, u"OEMDEV", u"nCopies"));
  EXPECT_TRUE(IniDocument_HasKey(doc, u"EasySetName", u"name"));
  IniDocument_Free(doc);
  EXPECT_EQ(AppendPresetRecord(&list_, r, kPresetStoreShared), 1);
}

}  // namespace
