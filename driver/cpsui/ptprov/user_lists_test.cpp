// The per-user list readers, the user paper forms and the platform lookups
// on a fresh store with one printer: watermark order and indexes, damaged
// records and counts past the lists' limits, overlay form names, custom and
// spooler papers; the per-page setting lists as ticket list elements.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "plat/registry.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "devmode_ticket.h"
#include "per_page_list.h"
#include "platform_lookups.h"
#include "printer_fixture.h"
#include "ptprov_test_util.h"
#include "store/temp_store.h"
#include "user_lists.h"
#include "user_paper_forms.h"

namespace zemra::ptprov {
namespace {

using namespace fixture;
class UserLists : public PrinterWithLists {};

// With no shared watermark every index reads its own user watermark (the
// "no shared count known yet" mark is a flag of its own, not a count of 0).
TEST_F(UserLists, ReadAtWalksTheSharedThenTheUsersList) {
  struct Case {
    int shared, own;
    std::vector<std::string> expected;
  } cases[] = {
      {3, 2, {"S1", "S2", "S3", "U1", "U2"}},
      {0, 2, {"U1", "U2"}},
  };
  for (const Case& c : cases) {
    for (int i = 1; i <= c.shared; ++i) SetWatermark(true, i);
    for (int i = 1; i <= c.own; ++i) SetWatermark(false, i);
    WatermarkListReader reader(nullptr, printer_, kPath);
    std::vector<std::string> got;
    for (int i = 0; i < c.shared + c.own; ++i) {
      BYTE record[kWatermarkRecordSize];
      ASSERT_EQ(reader.ReadAt(i, record), S_OK);
      got.push_back(Tag(record));
    }
    EXPECT_EQ(got, c.expected) << c.shared << " shared";
    for (int i = 1; i <= c.shared; ++i) DeletePrinterDataW(printer_, (u"WaterMark" + W(std::to_string(i))).c_str());
  }
}

TEST_F(UserLists, ReadInOrderFollowsTheOrderRecords) {
  SetWatermark(true, 1);
  SetWatermark(true, 2);
  SetWatermark(false, 1);
  SetCount(u"WMInfoCnt", 2, true);
  SetCount(u"WMInfoCnt", 1, false);
  const DWORD flags[] = {1, 0, 1};
  for (int i = 0; i < 3; ++i) {
    BYTE order[kWatermarkOrderSize] = {};
    std::memcpy(order + 32, &flags[i], 4);
    SetUser(u"WMOrder", u"WMOrder0" + W(std::to_string(i)), REG_BINARY, order, sizeof(order));
  }
  WatermarkListReader reader(nullptr, printer_, kPath);
  DWORD complete = 0;
  ASSERT_EQ(reader.IsOrderComplete(&complete), S_OK);
  EXPECT_EQ(complete, 1u);
  std::vector<std::string> got;
  for (int round = 0; round < 2; ++round) {  // the cursors start again after the last
    for (int i = 0; i < 3; ++i) {
      BYTE record[kWatermarkRecordSize];
      ASSERT_EQ(reader.ReadInOrder(i, record), S_OK);
      got.push_back(Tag(record));
    }
  }
  EXPECT_EQ(got, (std::vector<std::string>{"S1", "U1", "S2", "S1", "U1", "S2"}));
}

// Damaged records read as missing; counts past the lists' limits read as 0.
TEST_F(UserLists, DamagedRecordsAndCountsPastTheirLimits) {
  WatermarkListReader none(nullptr, nullptr, kPath);
  DWORD count = 0;
  EXPECT_EQ(none.GetCount(&count), S_OK);
  EXPECT_EQ(count, 11u);  // no printer bound

  WatermarkListReader reader(nullptr, printer_, kPath);
  SetCount(u"WMInfoCnt", 2, true);
  EXPECT_EQ(reader.GetCount(&count), S_OK);
  EXPECT_EQ(count, 2u);  // no per-user key: the shared list alone
  struct Case {
    DWORD shared, own, expected;
  } cases[] = {{2, 3, 5}, {30, 20, 50}, {31, 1, 1}, {2, 0xFFFFFFFF, 2}, {0x7FFFFFFF, 21, 0}};
  for (const Case& c : cases) {
    SetCount(u"WMInfoCnt", c.shared, true);
    SetCount(u"WMInfoCnt", c.own, false);
    EXPECT_EQ(reader.GetCount(&count), S_OK);
    EXPECT_EQ(count, c.expected) << c.shared << " + " << c.own;
  }
  // Watermarks stored shorter or longer than a record: missing, never read
  // past or taken as a record of leftover bytes.
  for (DWORD size : {DWORD(300), DWORD(600)}) {
    SetWatermark(false, 1, size);
    BYTE record[kWatermarkRecordSize];
    std::memset(record, 0xEE, sizeof(record));
    WatermarkListReader r(nullptr, printer_, kPath);
    EXPECT_EQ(r.ReadAt(0, record), S_OK);
    EXPECT_EQ(Tag(record), "-") << size;
  }
  // A page entry of the wrong size, and an order list that runs on.
  UserSettingsReader lists(nullptr, printer_, kPath);
  std::string shortEntry(100, 'x');
  SetUser(u"InterSheetList1", u"ISPageListData1", REG_BINARY, shortEntry.data(), 100);
  BYTE entry[kPageEntrySize];
  std::memset(entry, 0xEE, sizeof(entry));
  DWORD size = sizeof(entry);
  EXPECT_EQ(lists.ReadInterSheetPageEntry(1, 1, entry, &size), S_OK);
  EXPECT_EQ(entry[0], 0);
  BYTE order[kWatermarkOrderSize] = {};
  for (int i = 0; i < 60; ++i) {
    char name[16];
    std::snprintf(name, sizeof(name), "WMOrder%02d", i);
    SetUser(u"WMOrder", W(name), REG_BINARY, order, sizeof(order));
  }
  EXPECT_EQ(reader.CountOrderRecords(&count), S_OK);
  EXPECT_EQ(count, kMaxWatermarkOrder);
}

// The form's name comes from its file; a form on another machine is not
// opened.
TEST_F(UserLists, FormDisplayNames) {
  const std::filesystem::path dir = std::filesystem::path(store_.dir()) / "forms";
  std::filesystem::create_directories(dir);
  std::string header(kFormHeaderSize, '\0');
  std::memcpy(header.data(), "LVR2", 4);
  std::memcpy(header.data() + 16, "Letterhead", 10);
  std::ofstream(dir / "Logo.xyz", std::ios::binary) << header;
  const std::string local = (dir / "Logo.xyz").string();
  struct Case {
    std::string path;
    const char* expected;
  } cases[] = {
      {local, "Logo.xyz (Letterhead)"},
      {(dir / "Missing.xyz").string(), "Missing.xyz"},
      {"/" + local, "Logo.xyz"},  // "//tmp/..." names another machine
  };
  UserSettingsReader reader(nullptr, printer_, kPath);
  for (const Case& c : cases) {
    const std::u16string value = W(c.path);
    SetUser(u"", u"Form1", REG_SZ, value.c_str(), DWORD((value.size() + 1) * 2));
    char out[128] = {};
    EXPECT_EQ(reader.GetFormDisplayName(0, out, sizeof(out)), S_OK) << c.path;
    EXPECT_STREQ(out, c.expected) << c.path;
  }
}

TEST_F(UserLists, CustomPapersAndSpoolerForms) {
  struct Pdl {
    const char* pdl;
    bool spooler;
  } pdls[] = {{nullptr, true}, {"PS", true}, {"XPS", true}, {"", false}, {"PCL", false}, {"PS3", false}};
  for (const Pdl& p : pdls) EXPECT_EQ(UserPaperForms(printer_, p.pdl, nullptr).UsesSpoolerForms(), p.spooler);

  // Custom papers: only the record's nine entries, whatever count it claims.
  CustomPaperBlock block{};
  block.nCount = 50;
  for (int i = 0; i < kMaxCustomPapers; ++i) {
    block.Entries[i].nPaper = int16_t(0x1000 + i);
    block.Entries[i].nWidth = 210000;
    block.Entries[i].nLength = 297000;
  }
  ASSERT_EQ(SetPrinterDataW(printer_, u"CustomPaperData", REG_BINARY, reinterpret_cast<BYTE*>(&block), sizeof(block)),
            ERROR_SUCCESS);
  UserPaperForms custom(printer_, "PCL", nullptr);
  UserPaperFormList list;
  ASSERT_EQ(custom.Enumerate(&list), S_OK);
  ASSERT_EQ(list.size(), 9u);
  EXPECT_EQ(list[0].formKey, "UserPaper4096");
  UserFormSize size;
  ASSERT_EQ(custom.GetFormSize(0x1000, &size, false, 600), S_OK);
  EXPECT_EQ(size.width, 21000);
  EXPECT_EQ(size.length, 29700);
  EXPECT_EQ(size.widthDot, 4961);
  EXPECT_EQ(size.lengthDot, 7016);
  ASSERT_EQ(custom.GetFormSize(0x1000, &size, true, 600), S_OK);
  EXPECT_EQ(size.width, 14850);
  EXPECT_EQ(size.length, 21000);
  EXPECT_EQ(size.widthDot, 3508);
  EXPECT_EQ(size.lengthDot, 4961);
  EXPECT_EQ(custom.GetFormSize(0x1100, &size, false, 600), E_FAIL);
  block.nCount = 0;
  SetPrinterDataW(printer_, u"CustomPaperData", REG_BINARY, reinterpret_cast<BYTE*>(&block), sizeof(block));
  ASSERT_EQ(custom.Enumerate(&list), S_OK);
  EXPECT_EQ(list.size(), 9u);  // a count of 0 leaves the list as it was

  // Spooler forms: a user form within the range, one named like a model
  // paper, and the size of a form by its place in the list.
  for (auto [name, w, h] : {std::tuple{u"Card", 100000, 150000}, std::tuple{u"Model Card", 100000, 150000}}) {
    FORM_INFO_1W f{};
    f.Flags = FORM_USER;
    f.pName = const_cast<LPWSTR>(name);
    f.Size = {w, h};
    f.ImageableArea = {0, 0, w, h};
    ASSERT_TRUE(AddFormW(printer_, 1, reinterpret_cast<LPBYTE>(&f)));
  }
  UserPaperLimits limits;
  limits.widthMin = 900, limits.widthMax = 3200, limits.lengthMin = 1400, limits.lengthMax = 4600;
  limits.papers.push_back({"ModelCard", u"Model Card", 2100, 2970});
  UserPaperForms spooler(printer_, "PS", &limits);
  list.clear();
  ASSERT_EQ(spooler.Enumerate(&list), S_OK);
  bool card = false;
  for (const UserPaperForm& f : list) {
    EXPECT_NE(f.displayName, "Model Card");  // named like a model paper: never taken
    if (f.displayName != "Card") continue;
    card = true;
    UserFormSize s;
    ASSERT_EQ(spooler.GetFormSize(f.paperId, &s, false, 600), S_OK);
    EXPECT_EQ(s.width, 10000);
    EXPECT_EQ(s.length, 15000);
  }
  EXPECT_TRUE(card);
  UserFormSize untouched{1, 2, 3, 4};
  EXPECT_EQ(spooler.GetFormSize(0x1000, &untouched, false, 600), S_OK);
  EXPECT_EQ(untouched.width, 1);
  EXPECT_EQ(UserPaperForms::ToTenthMillimetres(215999), 2159);
}

TEST_F(UserLists, PrinterAndProcessLookups) {
  // The per-user key path of the printer: its driver's name and its own.
  EXPECT_EQ(PrinterKeyPath(printer_), std::u16string(kDriver) + u"\\" + kPrinter);
  EXPECT_EQ(PrinterKeyPath(nullptr), u"");
  WCHAR module[260] = {};
  EXPECT_EQ(GetProcessModuleName(module, 260, TRUE), S_OK);  // the test program has no extension
  EXPECT_EQ(module[0], 0);
  EXPECT_EQ(GetProcessModuleName(module, 260, FALSE), S_OK);
  EXPECT_NE(std::u16string(module).find(u"zemra_ptprov_lists_test"), std::u16string::npos);
  // The product version: of two translations that both have it, the second
  // one's; a program without version information has none.
  WCHAR version[MAX_PATH] = {};
  EXPECT_EQ(GetFileProductVersion(W(VERTEST_DLL).c_str(), version), S_OK);
  EXPECT_EQ(std::u16string(version), u"12.0.4518.1014");
  EXPECT_EQ(GetFileProductVersion(module, version), E_FAIL);
  EXPECT_EQ(GetFileProductVersion(nullptr, version), E_FAIL);
  DynamicOptionList fonts;
  ASSERT_EQ(EnumerateTrueTypeFonts(&fonts), S_OK);
  for (size_t i = 0; i < fonts.size(); ++i) {
    char key[32];
    std::snprintf(key, sizeof(key), "Font%04d", int(i + 1));
    EXPECT_EQ(fonts[i].optionKey, key);
    EXPECT_FALSE(fonts[i].displayText.empty());
  }
}


// A stored page entry of a per-page setting list.
struct PageEntry {
  std::u16string pages;
  uint16_t onOff = 0;  // 0 on, 1 off
  uint32_t mode = 0, tray = 257, tab = 0, tabPosition = 1;
  std::u16string tabText;
  int16_t staple = 0, insertPages = 1;
};

std::string EntryBytes(const PageEntry& e) {
  std::string b(kPageEntrySize, '\0');
  auto put = [&](size_t at, const void* v, size_t n) { std::memcpy(b.data() + at, v, n); };
  put(0, e.pages.data(), 2 * e.pages.size());
  put(66, &e.mode, 4);
  put(70, &e.tray, 4);
  put(74, &e.staple, 2);
  put(82, &e.tab, 4);
  put(86, e.tabText.data(), 2 * e.tabText.size());
  put(472, &e.tabPosition, 4);
  put(568, &e.insertPages, 2);
  put(570, &e.onOff, 2);
  return b;
}

TEST_F(UserLists, PerPageListElementsOfTheSelectedList) {
  DeviceModel model((W(ZEMRA_PACKAGE_DIR) + u"/ZEMRAW_D.WRB").c_str());
  ASSERT_TRUE(model.HasModelFile());
  PerPageListElements lists;
  ASSERT_EQ(lists.Load(&model), S_OK);
  ASSERT_TRUE(lists.Offered());
  EXPECT_EQ(lists.Limit(), kDefaultListElementLines);  // the sample model states no line count
  int32_t flags[16];
  ASSERT_EQ(lists.GetListElementAvailability(flags), S_OK);
  EXPECT_EQ(lists.GetListElementAvailability(nullptr), E_INVALIDARG);
  for (size_t i = 0; i < kListElementParts.size(); ++i) EXPECT_EQ(flags[i], 1) << kListElementParts[i];

  // List 2 holds three entries; the third is stored with another size and
  // reads as an empty entry. List 1 is another list.
  PageEntry first{u"1-2", 0, 1, 258, 1, 3, u"Intro", 1, 2};
  PageEntry second{u"5", 1, 2, 257, 0, 4, u"", 0, 1};
  SetUser(u"InterSheetList2", u"ISPageListData1", REG_BINARY, EntryBytes(first).data(), kPageEntrySize);
  SetUser(u"InterSheetList2", u"ISPageListData2", REG_BINARY, EntryBytes(second).data(), kPageEntrySize);
  SetUser(u"InterSheetList2", u"ISPageListData3", REG_BINARY, "short", 5);
  DWORD count = 3;
  SetUser(u"InterSheetList2", u"ISPageListNum", REG_DWORD, &count, 4);
  SetUser(u"InterSheetList1", u"ISPageListData1", REG_BINARY, EntryBytes(second).data(), kPageEntrySize);

  auto doc = testing::LoadDoc(testing::Ticket(u""));
  PrintTicketDocument ticket(doc.Get());
  UserSettingsReader reader(nullptr, printer_, kPath);
  std::vector<ComRef<IXMLDOMElement>> features, inits;
  ASSERT_EQ(lists.BuildPerPageListElements(&reader, 2, &ticket, &features, &inits), S_OK);
  ASSERT_EQ(features.size(), 3u);
  std::vector<std::string> xml;
  for (auto& f : features) {
    xml.push_back(testing::XmlOf(f.Get()));
    ASSERT_EQ(ticket.AppendToRoot(f.Get(), TRUE), S_OK);
  }
  for (auto& i : inits) ASSERT_EQ(ticket.AppendToRoot(i.Get(), TRUE), S_OK);
  testing::ExpectJudgedSound(doc.Get());
  const std::string all = testing::XmlOf(doc.Get());

  const std::string e = "ns0000:JobQZdmPerPageSettingListElement";
  // Entry 1: on, with its tab text and its parts nested under the tab.
  EXPECT_NE(xml[0].find("name=\"" + e + "1\"><psf:Option name=\"ns0000:ON\""), std::string::npos) << xml[0];
  for (const char* part : {"1Mode", "1Tab", "1TabText", "1TabTextOrientation", "1TabPosition", "1Tray", "1Staple",
                           "1HolePunch", "1StapleStop", "1PageNumberText", "1InsertPageNumber"})
    EXPECT_NE(xml[0].find("name=\"" + e + part + "\""), std::string::npos) << part;
  EXPECT_LT(xml[0].find("name=\"" + e + "1Tab\""), xml[0].find("name=\"" + e + "1TabText\""));
  EXPECT_NE(all.find("<psf:ParameterInit name=\"" + e + "1TabTextRef\"><psf:Value xsi:type=\"xsd:string\">Intro<"),
            std::string::npos);
  EXPECT_NE(all.find("<psf:ParameterInit name=\"" + e + "1InsertPageNumberRef\"><psf:Value "
                     "xsi:type=\"xsd:integer\">2<"),
            std::string::npos);
  EXPECT_NE(all.find("<psf:ParameterInit name=\"" + e + "1PageNumberTextRef\"><psf:Value "
                     "xsi:type=\"xsd:string\">1-2<"),
            std::string::npos);
  // Entry 2: off; without a tab text it has its tab and tab position but
  // none of the text's parts.
  EXPECT_NE(xml[1].find("name=\"" + e + "2\"><psf:Option name=\"ns0000:OFF\""), std::string::npos) << xml[1];
  EXPECT_NE(xml[1].find("name=\"" + e + "2TabPosition\""), std::string::npos);
  EXPECT_EQ(xml[1].find("2TabText"), std::string::npos);
  // Nothing of list 1.
  EXPECT_EQ(all.find(e + "4"), std::string::npos);

  // A list the user does not have writes nothing.
  features.clear();
  EXPECT_EQ(lists.BuildPerPageListElements(&reader, 7, &ticket, &features, &inits), S_OK);
  EXPECT_TRUE(features.empty());
}

// Each call builds the elements anew: the ones handed out before may have
// gone into a document since freed.
TEST_F(UserLists, PerPageListCapabilitiesAreBuiltForEachCall) {
  DeviceModel model((W(ZEMRA_PACKAGE_DIR) + u"/ZEMRAW_D.WRB").c_str());
  PerPageListElements lists;
  ASSERT_EQ(lists.Load(&model), S_OK);
  ComRef<IXMLDOMDocument2> doc;
  ASSERT_EQ(CreateEmptyCapabilities(doc.Out()), S_OK);
  PrintCapabilitiesDocument caps(doc.Get());
  std::vector<ComRef<IXMLDOMElement>> features, defs, again, againDefs;
  ASSERT_EQ(lists.BuildPerPageListCapabilities(&caps, &features, &defs), S_OK);
  ASSERT_EQ(int(features.size()), lists.Limit());
  ASSERT_EQ(lists.BuildPerPageListCapabilities(&caps, &again, &againDefs), S_OK);
  ASSERT_EQ(again.size(), features.size());
  for (size_t i = 0; i < features.size(); ++i) EXPECT_NE(again[i].Get(), features[i].Get());
  for (auto& f : features) ASSERT_EQ(caps.AppendToRoot(f.Get(), FALSE), S_OK);
  for (auto& d : defs) ASSERT_EQ(caps.AppendToRoot(d.Get(), FALSE), S_OK);
  testing::ExpectJudgedSound(doc.Get());
  const std::string xml = testing::XmlOf(doc.Get());
  EXPECT_NE(xml.find("JobQZdmPerPageSettingListElement20TabTextFontSize"), std::string::npos);
  EXPECT_EQ(xml.find("JobQZdmPerPageSettingListElement21"), std::string::npos);
  EXPECT_NE(xml.find("<psf:ParameterDef name=\"ns0000:JobQZdmPerPageSettingListElement1InsertPageNumber"),
            std::string::npos);
}

}  // namespace
}  // namespace zemra::ptprov
