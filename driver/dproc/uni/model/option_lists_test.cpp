// The model's option lists, the device option table, the media-type lists
// and the fixed settings: what attach builds from the sample family and from
// small fixtures, and how bad input falls back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dproc.h"
#include "model/default_settings.h"
#include "model/device_options.h"
#include "model/option_lists.h"
#include "plat/registry.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "settings/dmode_exports.h"
#include "testsupport.h"

namespace {

using modeltest::TempDir;

// Widens byte by byte without decoding, so it is right for ASCII text such as the names used here;
// a UTF-8 sequence would come out as several wrong units.
std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }
// Cuts a unit to its low byte, which suits the ASCII names of the fixtures. A null pointer gives
// an empty string, so a missing name shows up as a failed comparison and not as a crash.
std::string N(const WCHAR* s) {
  std::string r;
  for (; s && *s; ++s) r += char(*s);
  return r;
}

// Keeps the library attached to one model directory for as long as the object lives; the globals
// the tests read, such as g_pModelTable, belong to that attach. In tests with a TempDir it is
// declared after the directory, so it is destroyed first and the library detaches while the
// directory object still exists.
struct Attached {
  explicit Attached(const std::filesystem::path& dir) {
    // Set before the attach, so that whatever the attach derives from the locale does not depend
    // on the machine.
    plat::settings::SetLocale(0x0407, 49, 0);
    AttachLibrary(W(dir.string() + "/").c_str());
  }
  ~Attached() {
    DetachLibrary();
    plat::settings::ResetAll();
  }
};

// Keys and values of a list, in list order.
std::vector<std::pair<std::string, int>> KeysValues(const void* list) {
  std::vector<std::pair<std::string, int>> r;
  // OptionListAt gives null at the record with the empty key, which ends the loop. The expected
  // vectors therefore check the length of a list as well as its contents, and records behind an
  // empty key do not show.
  for (int i = 0; const FeatureOptionHead* o = OptionListAt(list, i); ++i) r.emplace_back(o->szKey, o->nValue);
  return r;
}
using KV = std::vector<std::pair<std::string, int>>;

TEST(OptionLists, SampleFamilyListsInDisplayOrder) {
  Attached a(ZEMRA_PACKAGE_DIR);
  ASSERT_NE(g_pModelTable, nullptr);
  const ModelTable& mt = *g_pModelTable;
  EXPECT_EQ(KeysValues(mt.pSelectColorList), (KV{{"FullColor", 0}, {"Grayscale", 1}, {"2Color", 2}}));
  EXPECT_EQ(mt.bSelectColor2Color, 1);
  EXPECT_EQ(KeysValues(mt.pInTrayList),
            (KV{{"InTrayAuto", 7}, {"InTray1", 257}, {"InTray2", 258}, {"InTrayManual", 4}}));
  EXPECT_EQ(N(OptionAt<InTrayOption>(mt.pInTrayList, 1)->szName), "Tray 1");
  EXPECT_STREQ(OptionAt<InTrayOption>(mt.pInTrayList, 1)->szText, "TRAY1");
  // Resolutions carry their position as value and the four numbers.
  const auto* r = OptionAt<ResolutionOption>(mt.pResolutionList, 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->nValue, 1);
  EXPECT_EQ(r->nResoH, 1200);
  EXPECT_EQ(r->nResoHV, 1697);
  EXPECT_EQ(r->nBitsPixel, 24);
  // Tray lists take their values from the paper source table.
  EXPECT_EQ(KeysValues(mt.pFCoverTrayList), (KV{{"FCover_Auto", 32767}, {"FCover_Tray1", 257}, {"FCover_Tray2", 258}}));
  EXPECT_EQ(KeysValues(mt.pPIBackCoverList), (KV{{"PIBTray1", 1001}, {"PIBTray2", 1002}}));
  EXPECT_EQ(KeysValues(mt.pSmoothingOpList), (KV{{"Smoothing1", 1}, {"Smoothing2", 2}, {"Smoothing3", 3}}));
  EXPECT_EQ(KeysValues(mt.pBindingEdgeMFPList),
            (KV{{"AutoBinding", 14}, {"LeftBinding", 15}, {"RightBinding", 16}, {"TopBinding", 17}}));
  EXPECT_EQ(KeysValues(mt.pNMEDensityList), (KV{{"NME_Density_Light", 1}, {"NME_Density_Normal", 2}, {"NME_Density_Dark", 3}}));
  // Combination and Folding draw no icon; the others do.
  EXPECT_EQ(OptionListAt(mt.pCombinationList, 0)->nIconId, 0);
  EXPECT_EQ(OptionListAt(mt.pFoldingList, 1)->nIconId, 0);
  EXPECT_EQ(OptionListAt(mt.pStapleList, 0)->nIconId, kOptionIconId);
  // The first record's cbSize is the stride of the whole list, so it must equal the struct size:
  // 288 is 48 for the head, 64 for the name, 128 for the text and 48 for the twelve positions.
  EXPECT_EQ(OptionListAt(mt.pStapleList, 0)->cbSize, 288);
  EXPECT_EQ(OptionListAt(mt.pMediaWeightList, 0)->cbSize, 1648);
  // Output sizes carry the alternate name read through its offset.
  const auto* out = static_cast<const OutPaperSizeEntry*>(mt.pOutPaperSizeList);
  // Plain indexing works here because the records are whole OutPaperSizeEntry structs; the value 9
  // is the Windows paper size id of A4.
  EXPECT_EQ(out[3].nValue, 9);
  EXPECT_EQ(N(out[3].szAltName), "A4 (210 x 297 mm)");
  EXPECT_EQ(N(out[3].szAltName2), "A4 (210 x 297 mm)");
  // The tray media list renames the trays that a key ends in.
  EXPECT_EQ(KeysValues(mt.pTrayMediaTypeList),
            (KV{{"InTrayAuto", 7}, {"Tray_InTray1", 257}, {"Tray_InTray2", 258}, {"Tray_InTrayManual", 4}}));
  EXPECT_EQ(N(OptionAt<TrayMediaOption>(mt.pTrayMediaTypeList, 1)->szName), "Tray 1");
  EXPECT_EQ(N(OptionAt<TrayMediaOption>(mt.pTrayMediaTypeList, 3)->szName), "Bypass");
  // Machine groups and their items.
  ASSERT_EQ(mt.nMachineInfoCount, 3);
  const auto* g = static_cast<const MachineInfoGroup*>(mt.pMachineInfo);
  EXPECT_STREQ(g[0].szName, "M45C");
  // nItems is one more than the number of items, so 3 stands for two of them.
  ASSERT_EQ(g[0].nItems, 3);
  EXPECT_STREQ(g[0].pItems[1].szKey, "PVRAVersion");
  EXPECT_STREQ(g[0].pItems[1].szValue, "VERSION_3_3,VERSION_4_2");
  EXPECT_STREQ(g[1].pItems[0].szValue, "2160");
  EXPECT_STREQ(g_PaperSourceTable[2].szText, "Tray 1");
}

// A fixture of edge cases: a tray with the flag 0, keys without digits,
// bits per pixel other than 1 or 24, an unknown tray alias.
const char kEdgeModel[] = R"(file model
table InTray record 156 nochain
  entry InTrayAuto value 7 @24 u32 1
  entry InTray1 value 257 @24 u32 0
  entry InTray2 value 258 @24 u32 1
end
table Resolution record 36 nochain
  entry R1 @32 i32 8
  entry R2 @32 i32 1
end
table Thinning_op
  entry ThinningOff
  entry Thin12
end
table SeparatePageTray
  entry SPage_Tray9
  entry spage_tray2
end
table MediaTypeList_Tray
  entry XInTrayAuto wide "Auto media"
  entry Nothing wide "No tray"
end
table BindingEdge_MFP
  entry LeftBinding
  entry SideBinding
end
)";

TEST(OptionLists, EdgeCasesOfTheReaders) {
  TempDir dir;
  modeltest::Compile(dir, kEdgeModel, "ZEMRAA_D.WRB");
  Attached a(dir.path());
  ASSERT_NE(g_pModelTable, nullptr);
  const ModelTable& mt = *g_pModelTable;
  // The tray with flag 0 has no key, so every reader stops after the first.
  EXPECT_EQ(KeysValues(mt.pInTrayList), (KV{{"InTrayAuto", 7}}));
  EXPECT_EQ(OptionListAt(mt.pInTrayList, 0)->cbSize, 256);
  // A depth of 8 is taken as 24, while 1 stays 1.
  EXPECT_EQ(OptionAt<ResolutionOption>(mt.pResolutionList, 0)->nBitsPixel, 24);
  EXPECT_EQ(OptionAt<ResolutionOption>(mt.pResolutionList, 1)->nBitsPixel, 1);
  // The value comes from the end of the key: "Thin12" gives 2 and not 12, and a key without a
  // digit gives 0.
  EXPECT_EQ(KeysValues(mt.pThinningOpList), (KV{{"ThinningOff", 0}, {"Thin12", 2}}));
  // An alias that the paper source table lacks stays in the list with the value 0. The match
  // ignores case, so "spage_tray2" still finds 258.
  EXPECT_EQ(KeysValues(mt.pSeparatePageTrayList), (KV{{"SPage_Tray9", 0}, {"spage_tray2", 258}}));
  // "XInTrayAuto" ends in the key of a tray and takes its value 7; "Nothing" ends in no tray key
  // and is dropped.
  EXPECT_EQ(KeysValues(mt.pTrayMediaTypeList), (KV{{"XInTrayAuto", 7}}));
  // An unknown binding edge is kept with the value 0, unlike an unknown tray in the tray media
  // list, which is left out.
  EXPECT_EQ(KeysValues(mt.pBindingEdgeMFPList), (KV{{"LeftBinding", 15}, {"SideBinding", 0}}));
  // Tables the fixture lacks leave their lists null.
  EXPECT_EQ(mt.pStapleList, nullptr);
  EXPECT_EQ(mt.pMachineInfo, nullptr);
  EXPECT_EQ(mt.bSelectColor2Color, 0);
}

TEST(OptionLists, PaperSourceLookups) {
  // The table is shared by the whole process, so it is restored first; otherwise texts and values
  // of an earlier attach could decide the result.
  ResetPaperSourceTable();
  struct Case {
    const char* table;
    const char* key;
    BOOL found;
    INT16 value;
  } cases[] = {
      {"FCoverTray", "FCover_LCT", TRUE, 1000},    {"fcovertray", "fcover_tray3", TRUE, 259},
      {"PIFrontCover", "PIFTray2", TRUE, 1002},    {"PerPageListPaperSrc", "PPSMANUAL", TRUE, 4},
      {"OHPIntTray", "FCover_Tray1", FALSE, -1},   {"InTray", "InTray1", FALSE, -1},
      {"SeparatePageTray", "", FALSE, -1},
  };
  for (const Case& c : cases) {
    // Starts at -1, so the cases that find nothing also show that the lookup leaves the caller's
    // value alone. An alias counts for its own table: "FCover_Tray1" is not found under
    // "OHPIntTray".
    INT16 v = -1;
    EXPECT_EQ(FindPaperSourceValue(c.table, c.key, &v), c.found) << c.table << " " << c.key;
    EXPECT_EQ(v, c.value) << c.table << " " << c.key;
  }
}

TEST(OptionLists, CoverPrintDefaultsPickTheCoverLists) {
  ModelTable mt{};
  OEMDEV s{};
  // The flag chooses which list "FrontCover_op" stands for in the built-in table: the rows 1 to 3
  // when it is set, the PJL rows 4 and 5 when it is not. That choice lives in the process-wide
  // table and not in mt or s, so the last call decides what GetBuiltInOptionList returns.
  mt.bFCoverByDriver = 1;
  ApplyCoverPrintDefaults(&mt, &s);
  EXPECT_EQ(+s.nFrontCoverMode, 1);
  EXPECT_EQ(+s.nBackCoverMode, 4);
  EXPECT_EQ(KeysValues(GetBuiltInOptionList("FrontCover_op")),
            (KV{{"Blank_FCover", 1}, {"Print_S_FCover", 2}, {"Print_D_FCover", 3}}));
  EXPECT_EQ(KeysValues(GetBuiltInOptionList("BackCover_op")), (KV{{"Blank_BCover_PJL", 4}, {"Print_BCover_PJL", 5}}));
  mt.bFCoverByDriver = 0;
  ApplyCoverPrintDefaults(&mt, &s);
  EXPECT_EQ(KeysValues(GetBuiltInOptionList("FrontCover_op")), (KV{{"Blank_FCover_PJL", 4}, {"Print_FCover_PJL", 5}}));
}

TEST(DeviceOptions, SampleFamilyTableAndDefaultSelections) {
  Attached a(ZEMRA_PACKAGE_DIR);
  ASSERT_NE(g_pDeviceOptionTable, nullptr);
  const DeviceOptionEntry* t = g_pDeviceOptionTable;
  ASSERT_EQ(DeviceOptionCount(t), 7);
  EXPECT_STREQ(t[0].szKey, "OpMachine");
  EXPECT_EQ(N(t[0].szName), "Machine Type");
  EXPECT_EQ(KeysValues(t[0].pValues), (KV{{"M35C", 0}, {"M45C", 1}}));
  // The model authenticates at the device, by a server and by a middle
  // server; the secure-print option offers nothing unless the model fixes
  // it.
  EXPECT_EQ(KeysValues(t[2].pValues), (KV{{"DevUserAuthentic_Dis", 0},
                                          {"DevUserAuthentic_Engin", 1},
                                          {"DevUserAuthentic_GeneralSV", 2},
                                          {"DevUserAuthentic_InterSV", 3}}));
  EXPECT_EQ(KeysValues(t[3].pValues), KV{});
  EXPECT_EQ(g_DefaultDevOption.nDevOptions, 7);
  EXPECT_STREQ(t[5].szKey, "OpHDD");
  EXPECT_EQ(KeysValues(t[5].pValues), (KV{{"DisOpHDD", 0}, {"EnaOpHDD", 1}}));
  EXPECT_STREQ(t[6].szKey, "DevAccountTrack");
  EXPECT_EQ(KeysValues(t[6].pValues), (KV{{"DevAccountTrack_Dis", 0}, {"DevAccountTrack_Ena", 1}}));
  // A selection is a position in the option's value list: 1 is M45C in the list M35C, M45C.
  EXPECT_EQ(g_DefaultDevOption.DevOptionSel[0], 1);
  EXPECT_EQ(g_DefaultDevOption.DevOptionSel[3], 0);
  // The extra defaults reach every tray and the reset copies them.
  EXPECT_EQ(g_DefaultDevOption.Trays[9].nMediaType, 257);
  EXPECT_EQ(g_DefaultDevOption.Trays[0].nMediaWeight, 257);
  EXPECT_EQ(g_DefaultDevOption.Trays[3].nHoles, 0);  // not pre-punched
  EXPECT_EQ(g_DefaultDevOption.EMFSpool, 1);
  DevOptionArea reset;
  // The filler is not zero, so a byte that the reset leaves unwritten makes the comparison of the
  // whole area fail.
  std::memset(&reset, 0x5A, sizeof(reset));
  Prc_ResetDevOption(&reset);
  EXPECT_EQ(std::memcmp(&reset, &g_DefaultDevOption, sizeof(reset)), 0);
}

// Builds the source text of a model with options + 2 device options: the numbered ones, then the
// secure-print and the authentication option. With missingValues the value table of Op1 is left
// out, so an option in the middle has no values while its neighbours do.
std::string DeviceOptionModel(int options, bool missingValues) {
  std::string s = "file model\ntable FeatureSetting pairs\n  pair FixSecurePrint TYPE2\n  pair InterimAuthenticSetting Enable\nend\n";
  s += "table DeviceOption record 28 nochain\n";
  for (int i = 0; i < options; ++i) s += "  entry Op" + std::to_string(i) + "\n";
  s += "  entry OpFixSecurePrint\n  entry DevUserAuthentication\nend\n";
  for (int i = 0; i < options; ++i) {
    if (missingValues && i == 1) continue;
    s += "table Op" + std::to_string(i) + "\n  default V1\n  entry V0\n  entry V1\nend\n";
  }
  s += "table OpFixSecurePrint\n  default On\n  entry Off\n  entry On\nend\n";
  s += "table DevUserAuthentication\n  entry Off\n  entry DevUserAuthentic_InterSV\nend\n";
  return s;
}

TEST(DeviceOptions, SixtyFifthOptionGetsNoSelectionAndAMissingTableDropsAll) {
  {
    TempDir dir;
    // 63 numbered options and the two fixed ones make 65, one more than the 64 selection slots.
    modeltest::Compile(dir, DeviceOptionModel(63, false), "ZEMRAA_D.WRB");
    Attached a(dir.path());
    ASSERT_EQ(DeviceOptionCount(g_pDeviceOptionTable), 65);
    EXPECT_EQ(g_DefaultDevOption.nDevOptions, 64);
    // Index 62 is the last numbered option. Its default V1 is the second of its two values, hence
    // the selection 1.
    EXPECT_EQ(g_DefaultDevOption.DevOptionSel[62], 1);
    // The secure-print option is the 64th (fixed by the model: its values
    // are offered); the 65th is listed without a selection slot.
    EXPECT_EQ(KeysValues(g_pDeviceOptionTable[63].pValues), (KV{{"Off", 0}, {"On", 1}}));
    EXPECT_EQ(g_DefaultDevOption.DevOptionSel[63], 1);
    EXPECT_EQ(KeysValues(g_pDeviceOptionTable[64].pValues), (KV{{"Off", 0}, {"DevUserAuthentic_InterSV", 1}}));
  }
  {
    TempDir dir;
    modeltest::Compile(dir, DeviceOptionModel(3, true), "ZEMRAA_D.WRB");
    Attached a(dir.path());
    // One option without its value table empties the whole device option table, although Op0 and
    // Op2 are complete.
    EXPECT_EQ(g_pDeviceOptionTable, nullptr);
    EXPECT_EQ(g_DefaultDevOption.nDevOptions, 0);
  }
}

TEST(MediaTypeLists, CatchAllRecordsAndLeftOutSizes) {
  Attached a(ZEMRA_PACKAGE_DIR);
  ASSERT_NE(g_pMediaTypeLists, nullptr);
  auto& l = g_pMediaTypeLists->pList;
  EXPECT_EQ(KeysValues(l[kMediaSizes]),
            (KV{{"A4", 9}, {"Letter", 1}, {"A3", 8}, {"MediaTypeList_Size_Unknown", -1}}));
  EXPECT_EQ(N(l[kMediaSizes][3].szName), "Any Size");
  EXPECT_EQ(KeysValues(l[kMediaOrientations]),
            (KV{{"MediaTypeList_Portrait", 1}, {"MediaTypeList_Landscape", 2}, {"MediaTypeList_Orient_Unknown", -1}}));
  EXPECT_EQ(KeysValues(l[kMediaHoles]), (KV{{"PrePunchedOff", 0}, {"PrePunchedOn", 1}, {"MediaTypeList_Hole_Unknown", 255}}));
  // The sample has no weight texts: the weight list has no catch-all record.
  EXPECT_EQ(KeysValues(l[kMediaWeights]), (KV{{"WeightAuto", 257}, {"WeightNormal", 258}, {"WeightHeavy", 259}}));
  // Index 3 is the end record behind the three weights: its key is empty, but it still carries the
  // record size and the icon.
  EXPECT_EQ(l[kMediaWeights][3].cbSize, 144);
  EXPECT_EQ(l[kMediaWeights][3].nIconId, kOptionIconId);
}

TEST(MediaTypeLists, OnlyExactSizeKeysAreLeftOut) {
  TempDir dir;
  modeltest::Compile(dir, R"(file model
table OutPaperSize record 320 nochain
  entry usepapersize wide "Same" @16 i32 357
  entry UsePaperSize wide "Same" @16 i32 357
  entry A5 wide "A5" @16 i32 11
end
)", "ZEMRAA_D.WRB");
  Attached a(dir.path());
  ASSERT_NE(g_pMediaTypeLists, nullptr);
  // Leaving out goes by exact spelling: "UsePaperSize" is dropped although its name and value
  // equal those of "usepapersize", which stays.
  EXPECT_EQ(KeysValues(g_pMediaTypeLists->pList[kMediaSizes]), (KV{{"usepapersize", 357}, {"A5", 11}}));
  EXPECT_EQ(KeysValues(g_pMediaTypeLists->pList[kMediaOrientations]), KV{});
}

// A printer whose printer data the fixed-setting reader reads.
class FixSetting : public ::testing::Test {
 protected:
  // The store path is set first so that the records go to the temporary store, and the driver is
  // added before the printer because the printer names it. The strings are locals that the
  // structures point into, so they have to outlive the calls.
  void SetUp() override {
    plat::settings::SetStorePath((dir_.path() / "store.db").string());
    plat::settings::SetAdministrator(true);
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    std::u16string name = u"Sample Driver", path = W(ZEMRA_PACKAGE_DIR);
    di.pName = name.data();
    di.pDriverPath = path.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
    PRINTER_INFO_2W pi{};
    std::u16string printer = u"Office", port = u"IP_192.0.2.10";
    pi.pPrinterName = printer.data();
    pi.pDriverName = name.data();
    pi.pPortName = port.data();
    printer_ = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(printer_, nullptr);
  }
  void TearDown() override {
    // The handle is still null when SetUp stopped early, because gtest runs TearDown in that case
    // too.
    if (printer_) ClosePrinter(printer_);
    plat::settings::ResetAll();
  }
  void Store(const void* data, DWORD size) {
    // A failed assertion leaves this helper and not the test that called it, which runs on.
    ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(u"DD-FixSetting"), REG_BINARY,
                              static_cast<LPBYTE>(const_cast<void*>(data)), size),
              DWORD(ERROR_SUCCESS));
  }
  TempDir dir_;
  HANDLE printer_ = nullptr;
};

TEST_F(FixSetting, ReadsExactlyTheStoredBlockAndAtMostFourPairs) {
  FixSettingList list;
  EXPECT_FALSE(ReadFixSettingData(printer_, &list));  // nothing stored
  EXPECT_EQ(list.nCount, 0);
  FixSettingList stored{};
  stored.nCount = 7;  // more than the record holds: only four pairs count
  const char* keys[] = {"OutputMethod", "SelectColor", "Staple_op", "Nup_op"};
  for (int i = 0; i < 4; ++i) {
    // strcpy ends the key below, so the 'x' bytes stay behind its terminator; the value gets no
    // terminator at all.
    std::memset(stored.Pairs[i].key, 'x', 32);  // unterminated texts are cut
    std::strcpy(stored.Pairs[i].key, keys[i]);
    std::memset(stored.Pairs[i].value, 'y', 32);
  }
  Store(&stored, sizeof(stored));
  ASSERT_TRUE(ReadFixSettingData(printer_, &list));
  // The count comes back as stored, so a loop over the pairs has to stop at four by itself; the
  // failed lookup of "Nup" below depends on that.
  EXPECT_EQ(list.nCount, 7);
  EXPECT_TRUE(FixSettingListHas(&list, "selectcolor"));
  EXPECT_TRUE(FixSettingListHas(&list, "Nup_op"));
  EXPECT_FALSE(FixSettingListHas(&list, "Nup"));
  // The value was stored as 32 bytes of 'y'; the reader ends the text in the last byte, which
  // leaves 31.
  EXPECT_EQ(std::strlen(list.Pairs[0].value), 31u);
  EXPECT_FALSE(FixSettingListHas(nullptr, "Nup_op"));
  // "SelectColor" is the second pair, so with a count of 1 it no longer belongs to the list.
  list.nCount = 1;
  EXPECT_FALSE(FixSettingListHas(&list, "SelectColor"));
  // A block of another length is no fixed-setting list.
  Store(&stored, 256);
  EXPECT_FALSE(ReadFixSettingData(printer_, &list));
  // The count was 1 before this read, so the 0 shows that a failed read empties the caller's list.
  EXPECT_EQ(list.nCount, 0);
}

TEST(ExtraDefaults, LocalePaperKeyAndDefaultEntry) {
  TempDir dir;
  modeltest::Compile(dir, R"(file model
table PaperSize record 884 nochain
  default A4
  entry A4 @16 i32 9
  entry Letter @16 i32 1
end
table MediaType record 156 nochain
  default Plain
  entry Plain value 300
end
table MediaPrePunched record 148 nochain
  default Off
  entry Off value 0
end
)", "ZEMRAA_D.WRB");
  ModelDataFile* f = OpenModelDataFile(modeltest::Wide(dir.path() / "ZEMRAA_D.WRB").c_str());
  ASSERT_NE(f, nullptr);
  struct Case {
    const char* key;
    INT16 paper;
  } cases[] = {{nullptr, 9}, {"letter", 1}, {"B5", 9}};
  // A missing key and an unknown one both fall back to the table's default A4, value 9; a known
  // key is found without regard to case.
  for (const Case& c : cases) {
    // LoadExtraDefaults writes the process-wide defaults, so a case starts from the built-in area;
    // otherwise the values of one case could pass for those of the next.
    g_DefaultDevOption = BuiltinDevOptionArea();
    LoadExtraDefaults(f, c.key);
    EXPECT_EQ(g_DefaultDevOption.Trays[5].nPaperSize, c.paper) << (c.key ? c.key : "none");
    EXPECT_EQ(g_DefaultDevOption.Trays[5].nMediaType, 300);
    // A value of 0 (or a missing table) leaves the built-in value.
    EXPECT_EQ(g_DefaultDevOption.Trays[5].nHoles, 0);
    EXPECT_EQ(g_DefaultDevOption.Trays[5].nMediaWeight, 257);
  }
  CloseModelDataFile(f);
  // Put back for the tests that run later in the same process.
  g_DefaultDevOption = BuiltinDevOptionArea();
}

}  // namespace

namespace {

TEST(MergeWithLists, MediaTypeSourceAndResolutionOnlyFromTheLists) {
  TempDir dir;
  modeltest::Compile(dir, R"(file model
table InTray record 156 nochain
  entry InTray1 value 257 @24 u32 1
end
table MediaType record 156 nochain
  entry Plain value 257 wide "Plain"
  entry Thick value 259 wide "Thick"
end
table Resolution record 36 nochain
  entry R600 @20 i32 600 @24 i32 600 @28 i32 848 @32 i32 24
  entry R1200 @20 i32 1200 @24 i32 1200 @28 i32 1697 @32 i32 24
  entry R600b @20 i32 600 @24 i32 600 @28 i32 900 @32 i32 24
end
)", "ZEMRAA_D.WRB");
  Attached a(dir.path());
  struct Case {
    // The bits are those of DEVMODEW's dmFields: 0x2000000 is the media type, 0x200 the default
    // source, 0x400 the print quality and 0x2000 the Y resolution.
    DWORD fields;
    INT16 mediaType, source, quality, yres;
    INT16 wantMedia, wantSource, wantResoH, wantResoHV;
    BYTE wantByReso;
  } cases[] = {
      {0x2000000, 259, 0, 0, 0, 259, 7, 600, 848, 0},            // listed media type
      {0x2000000, 300, 0, 0, 0, 257, 7, 600, 848, 0},            // unknown: unchanged
      {0x200, 0, 257, 0, 0, 257, 257, 600, 848, 0},              // listed tray
      {0x200, 0, 999, 0, 0, 257, 7, 600, 848, 0},                // unknown tray
      {0x400 | 0x2000, 0, 0, 1200, 1200, 257, 7, 1200, 1697, 1},  // a listed pair
      {0x400, 0, 0, 300, 300, 257, 7, 600, 848, 0},              // no entry has it
  };
  for (const Case& c : cases) {
    OEMDEV s = g_DefaultDocSettings;
    // The cases start from the first resolution entry, media type 257 and source 7, so a result
    // equal to these means that the requested value was not taken.
    s.nResoH = 600, s.nResoV = 600, s.nResoHV = 848, s.byResolution = 0;
    s.nMediaType = 257, s.nDefaultSource = 7;
    DEVMODEW src{}, dm{};
    src.dmSize = dm.dmSize = sizeof(DEVMODEW);
    src.dmFields = c.fields;
    src.dmMediaType = DWORD(c.mediaType);
    src.dmDefaultSource = c.source;
    src.dmPrintQuality = c.quality;
    src.dmYResolution = c.yres;
    ASSERT_TRUE(Prc_MergeDMode(&dm, &s, nullptr, &src, nullptr, nullptr));
    EXPECT_EQ(+s.nMediaType, c.wantMedia) << std::hex << c.fields;
    EXPECT_EQ(+s.nDefaultSource, c.wantSource) << std::hex << c.fields;
    EXPECT_EQ(+s.nResoH, c.wantResoH) << std::hex << c.fields;
    EXPECT_EQ(+s.nResoHV, c.wantResoHV) << std::hex << c.fields;
    EXPECT_EQ(+s.byResolution, c.wantByReso) << std::hex << c.fields;
  }
  // From 1200 back to 600: the first entry's numbers, the last entry's position.
  OEMDEV s = g_DefaultDocSettings;
  s.nResoH = 1200, s.nResoV = 1200;
  DEVMODEW src{}, dm{};
  src.dmFields = 0x400;
  src.dmPrintQuality = 600;
  src.dmYResolution = 600;
  ASSERT_TRUE(Prc_MergeDMode(&dm, &s, nullptr, &src, nullptr, nullptr));
  EXPECT_EQ(+s.nResoHV, 848);
  EXPECT_EQ(+s.byResolution, 2);
  // Capabilities: each resolution pair once, the media types with names.
  DEVMODEW pub{};
  // Room for four pairs: if the second 600 by 600 entry were reported as well, its pair would
  // still fit and the count check would fail without an overrun. The capability numbers used below
  // are DC_ENUMRESOLUTIONS (13), DC_MEDIATYPES (35) and DC_MEDIATYPENAMES (34).
  INT32 pairs[8] = {};
  EXPECT_EQ(Prc_DeviceCapabilities(&pub, &s, nullptr, nullptr, 13, pairs, nullptr), 2);
  EXPECT_EQ(std::vector<INT32>(pairs, pairs + 4), (std::vector<INT32>{600, 600, 1200, 1200}));
  INT32 ids[4] = {};
  EXPECT_EQ(Prc_DeviceCapabilities(&pub, &s, nullptr, nullptr, 35, ids, nullptr), 2);
  EXPECT_EQ(ids[1], 259);
  // A media type name takes a slot of 64 units, so two need 128. The buffer starts full of 'x', so
  // the zero at index 127 shows that the second slot is filled to its end.
  std::vector<WCHAR> names(128, u'x');
  EXPECT_EQ(Prc_DeviceCapabilities(&pub, &s, nullptr, nullptr, 34, names.data(), nullptr), 2);
  EXPECT_EQ(N(names.data() + 64), "Thick");
  EXPECT_EQ(names[64 + 63], 0);
}

}  // namespace

namespace {

// Counts and offsets from a damaged file are bounded by what the file holds.
TEST(OptionLists, DamagedCountsAndOffsetsAreIgnored) {
  TempDir dir;
  modeltest::Compile(dir, R"(file model
table MachineInfo record 200 nohead
  entry @0 str8[32] "Huge" @32 u32 0xFFFFFFFF @36 rel32 40
  entry @0 str8[32] "Far" @32 u32 2 @36 u32 0x7FFFFFF0
  entry @0 str8[32] "Good" @32 u32 1 @36 rel32 40 @40 str8[32] "K" @72 str8[128] "V"
end
table ConsumSetting record 12 nohead
  entry @0 u32 0xFFFFFFFF @8 u32 0x7FFFFFF0
end
)", "ZEMRAA_D.WRB");
  Attached a(dir.path());
  ASSERT_NE(g_pModelTable, nullptr);
  const auto* g = static_cast<const MachineInfoGroup*>(g_pModelTable->pMachineInfo);
  // The group count is one more than the three records of the table.
  ASSERT_EQ(g_pModelTable->nMachineInfoCount, 4);
  // The unary plus hands gtest a copy. MachineInfoGroup is packed, with the pointer at offset 36,
  // and gtest's reference parameters cannot bind to such a field.
  EXPECT_EQ(+g[0].pItems, nullptr);  // more items than the file can hold
  ASSERT_NE(+g[1].pItems, nullptr);   // items outside the file read as empty
  EXPECT_EQ(g[1].pItems[0].szKey[0], 0);
  // The two damaged groups do not keep the one behind them from being read. The ConsumSetting row
  // is there for the attach alone, which has to get past it; none of its values is checked.
  EXPECT_STREQ(g[2].pItems[0].szValue, "V");
}

}  // namespace
