// The form files' header check and the rewrite of the form list's storage:
// files of this kit's two header versions read, anything short, foreign or
// of another version does not; a save makes the numbered values of the
// per-user key equal to the list and removes the ones past its end.
#include "settings/overlay_form_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/text.h"
#include "plat/registry.h"
#include "store/temp_store.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;

// A form file: magic, version, header size, the 8-bit name at 16, then
// (version 2) the UTF-16 name at 96, then content.
std::string FormFile(const char* magic, UINT16 version, size_t bytes) {
  std::string f(bytes, '\0');
  std::memcpy(f.data(), magic, std::min<size_t>(4, bytes));
  if (bytes >= 8) {
    std::memcpy(f.data() + 4, &version, 2);
    const UINT16 size = version == 2 ? 224 : 96;
    std::memcpy(f.data() + 6, &size, 2);
  }
  if (bytes >= 96) std::memcpy(f.data() + 16, "Letterhead", 10);
  if (bytes >= 224) std::memcpy(f.data() + 96, u"Kopf", 8);
  return f;
}

TEST(FormFileHeader, OnlyThisKitsWholeHeadersRead) {
  modeltest::TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    BOOL reads;
  } cases[] = {
      {"version 1", FormFile("LVR2", 1, 96) + "content", TRUE},
      {"version 2", FormFile("LVR2", 2, 224) + "content", TRUE},
      {"version 2 cut in its block", FormFile("LVR2", 2, 150), FALSE},
      {"short base header", FormFile("LVR2", 1, 60), FALSE},
      {"the Vista kit's magic", FormFile("LVR3", 2, 224), FALSE},
      {"the fax kit's magic", FormFile("LVR1", 1, 96), FALSE},
      {"version 3", FormFile("LVR2", 3, 224), FALSE},
      {"empty file", "", FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir.path() / "form.ovl";
    std::ofstream(path, std::ios::binary).write(c.bytes.data(), std::streamsize(c.bytes.size()));
    BYTE header[kFormFileHeaderBytes];
    std::memset(header, 0xEE, sizeof header);
    EXPECT_EQ(ReadFormFileHeader(modeltest::Wide(path).c_str(), header), c.reads);
    if (!c.reads) continue;
    EXPECT_STREQ(reinterpret_cast<char*>(header + 16), "Letterhead");
    // A version 1 file has no block: it reads as zeros.
    const bool v2 = c.bytes.size() > 224;
    EXPECT_EQ(header[96] == 'K', v2);
    if (!v2) {
      EXPECT_EQ(header[223], 0);
    }
  }
  BYTE header[kFormFileHeaderBytes];
  EXPECT_FALSE(ReadFormFileHeader(modeltest::Wide(dir.path() / "missing.ovl").c_str(), header));
  EXPECT_FALSE(ReadFormFileHeader(modeltest::Wide(dir.path() / "form.ovl").c_str(), nullptr));
}

TEST(FormListStorage, SaveMakesTheKeyEqualToTheList) {
  plat::testing::TempStore store;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\ORVENTA\\Driver\\Printer", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // Four stored forms; the list kept two of them (the others no longer read).
  for (int i = 1; i <= 4; ++i) {
    const std::u16string name = u"Form" + std::u16string(1, char16_t(u'0' + i));
    const std::u16string value = u"C:\\Forms\\old" + std::u16string(1, char16_t(u'0' + i)) + u".ovl";
    ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             DWORD((value.size() + 1) * 2)),
              ERROR_SUCCESS);
  }
  const DWORD four = 4;
  ASSERT_EQ(RegSetValueExW(key, u"FormCount", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&four), 4), ERROR_SUCCESS);
  std::u16string paths[2] = {u"C:\\Forms\\old2.ovl", u"C:\\Forms\\old4.ovl"};
  FormListEntry entries[2]{};
  entries[0].pszPath = paths[0].data();
  entries[1].pszPath = paths[1].data();
  entries[0].pNext = &entries[1];
  entries[1].pPrev = &entries[0];
  OpenFormList list{};
  list.hKey = key;
  list.pFirst = &entries[0];
  list.pLast = &entries[1];
  ASSERT_TRUE(SaveFormList(&list));
  auto read = [&](const char16_t* name) {
    WCHAR text[300] = {};
    DWORD type = 0, bytes = sizeof text;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes) != ERROR_SUCCESS)
      return std::u16string(u"<none>");
    if (type == REG_DWORD) return std::u16string(1, char16_t(u'0' + *reinterpret_cast<DWORD*>(text)));
    return std::u16string(text);
  };
  EXPECT_EQ(read(u"FormCount"), u"2");
  EXPECT_EQ(read(u"Form1"), paths[0]);
  EXPECT_EQ(read(u"Form2"), paths[1]);
  EXPECT_EQ(read(u"Form3"), u"<none>");
  EXPECT_EQ(read(u"Form4"), u"<none>");
  // An empty list leaves a count of 0 and no numbered value.
  list.pFirst = list.pLast = nullptr;
  ASSERT_TRUE(SaveFormList(&list));
  EXPECT_EQ(read(u"FormCount"), u"0");
  EXPECT_EQ(read(u"Form1"), u"<none>");
  RegCloseKey(key);
  list.hKey = nullptr;
  EXPECT_FALSE(SaveFormList(&list));
  EXPECT_FALSE(SaveFormList(nullptr));
}

// The per-user key of the lists, as the openers build it.
constexpr char16_t kFormKey[] = u"Software\\ORVENTA\\Driver\\Printer";

HKEY FormKey() {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kFormKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  return key;
}
void SetText(HKEY key, const std::u16string& name, const std::u16string& value) {
  ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           DWORD((value.size() + 1) * 2)),
            ERROR_SUCCESS);
}
void SetCount(HKEY key, DWORD n) {
  ASSERT_EQ(RegSetValueExW(key, u"FormCount", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), 4), ERROR_SUCCESS);
}
std::u16string ReadValue(HKEY key, const char16_t* name) {
  WCHAR text[300] = {};
  DWORD type = 0, bytes = sizeof text;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes) != ERROR_SUCCESS)
    return u"<none>";
  if (type == REG_DWORD) return plat::Utf8ToUtf16(std::to_string(*reinterpret_cast<DWORD*>(text)));
  return text;
}

// Stored paths whose files are gone or no form files are left out of the
// opened list, in stored order; the next save closes the gaps.
TEST(FormListStorage, OpeningLeavesOutWhatNoLongerReadsAndSavingDropsIt) {
  plat::testing::TempStore store;
  modeltest::TempDir dir;
  const fs::path good1 = dir.path() / "good1.lvr", good2 = dir.path() / "good2.lvr", bad = dir.path() / "bad.lvr";
  for (const fs::path& p : {good1, good2}) {
    const std::string bytes = FormFile("LVR2", 2, 224);
    std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  }
  std::ofstream(bad, std::ios::binary) << "not a form";
  HKEY key = FormKey();
  SetText(key, u"Form1", modeltest::Wide(dir.path() / "missing.lvr"));
  SetText(key, u"Form2", modeltest::Wide(good1));
  // Form3 is not stored at all.
  SetText(key, u"Form4", modeltest::Wide(bad));
  SetText(key, u"Form5", modeltest::Wide(good2));
  SetCount(key, 5);
  OpenFormList* list = OpenFormFileList(u"ORVENTA", u"\\\\Printer", u"Driver");
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list->pFirst, nullptr);
  EXPECT_EQ(std::u16string(list->pFirst->pszPath), modeltest::Wide(good1));
  ASSERT_NE(list->pFirst->pNext, nullptr);
  EXPECT_EQ(std::u16string(list->pLast->pszPath), modeltest::Wide(good2));
  EXPECT_EQ(list->pFirst->pNext, list->pLast);
  EXPECT_STREQ(reinterpret_cast<const char*>(list->pFirst->Header + 16), "Letterhead");
  // A path that does not read is not added; removing unlinks.
  EXPECT_EQ(AddFormListEntry(modeltest::Wide(bad).c_str(), list), nullptr);
  ASSERT_TRUE(SaveFormList(list));
  EXPECT_EQ(ReadValue(key, u"FormCount"), u"2");
  EXPECT_EQ(ReadValue(key, u"Form1"), modeltest::Wide(good1));
  EXPECT_EQ(ReadValue(key, u"Form2"), modeltest::Wide(good2));
  EXPECT_EQ(ReadValue(key, u"Form5"), u"<none>");
  ASSERT_TRUE(RemoveFormListEntry(list, list->pFirst));
  EXPECT_EQ(list->pFirst, list->pLast);
  EXPECT_FALSE(RemoveFormListEntry(list, nullptr));
  EXPECT_TRUE(CloseFormList(list));
  RegCloseKey(key);
}

// The numbered list: "key,name,location" values; a key and location once
// (letter case aside); a location text that starts with a letter is 0; forms
// only on the device are not stored.
TEST(FormListStorage, NumberedFormsReadByKeyAndLocation) {
  plat::testing::TempStore store;
  HKEY key = FormKey();
  const std::u16string values[] = {u"FORM01,Invoice,1", u"form01,Again,1", u"FORM01,Other place,2",
                                   u"BADGE,Name,with comma,3", u"LOGO,Logo,Flash"};
  for (size_t i = 0; i < std::size(values); ++i)
    SetText(key, u"Form" + plat::Utf8ToUtf16(std::to_string(i + 1)), values[i]);
  SetCount(key, DWORD(std::size(values)));
  OpenFormNumberList* list = OpenFormNumbers(u"ORVENTA", u"Printer", u"Driver");
  ASSERT_NE(list, nullptr);
  struct Want {
    const char* key;
    const char* name;
    INT32 location;
  } want[] = {{"FORM01", "Invoice", 1}, {"FORM01", "Other place", 2}, {"BADGE", "Name", 0}, {"LOGO", "Logo", 0}};
  const FormNumberRecord* r = list->pFirst;
  for (const Want& w : want) {
    SCOPED_TRACE(w.key);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->szKey, w.key);
    EXPECT_STREQ(r->szFormName, w.name);
    EXPECT_EQ(r->nLocation, w.location);
    EXPECT_EQ(r->bListed, 1);
    r = r->pNext;
  }
  EXPECT_EQ(r, nullptr);
  EXPECT_NE(FindFormNumberEntry(list, "form01", 2), nullptr);
  EXPECT_EQ(FindFormNumberEntry(list, "form01", 3), nullptr);
  EXPECT_EQ(AddFormNumberEntry(list, "Logo", 0), nullptr);
  // A form the device reported but the driver does not list stays unsaved.
  FormNumberRecord* device = AddFormNumberEntry(list, "DEVONLY", 5);
  ASSERT_NE(device, nullptr);
  device->bOnDevice = 1;
  ASSERT_TRUE(RemoveFormNumberEntry(list, list->pFirst));
  ASSERT_TRUE(SaveFormNumberList(list));
  EXPECT_EQ(ReadValue(key, u"FormCount"), u"3");
  EXPECT_EQ(ReadValue(key, u"Form1"), u"FORM01,Other place,2");
  EXPECT_EQ(ReadValue(key, u"Form2"), u"BADGE,Name,0");
  EXPECT_EQ(ReadValue(key, u"Form3"), u"LOGO,Logo,0");
  EXPECT_EQ(ReadValue(key, u"Form4"), u"<none>");
  EXPECT_EQ(ReadValue(key, u"Form5"), u"<none>");
  EXPECT_TRUE(CloseFormNumberList(list));
  RegCloseKey(key);
}

}  // namespace
