// The BeginPage attributes of the fax job from a test command file's
// BeginPage sections: trays, papers and media types mapped to numbers,
// PCL XL names or vendor-unique commands, the fallbacks where the file says
// nothing, and the simplex and duplex attributes; read back by the
// independent PCL XL reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "byte_fields.h"
#include "drv_internal.h"
#include "pclxl_reader.h"
#include "test_pdev.h"
#include "testsupport.h"
#include "xl_begin_page.h"
#include "xl_pjl.h"

namespace {

using modeltest::Compile;
using modeltest::TempDir;

constexpr char kModel[] = R"(file model
table PaperSize record 884 nochain
  default A4
  entry A4 wide "A4" @16 i32 9 @24 i32 2100 @28 i32 2970 @288 u32 1
  entry Letter wide "Letter" @16 i32 1 @24 i32 2159 @28 i32 2794 @288 u32 1
  entry Legal wide "Legal" @16 i32 5 @24 i32 2159 @28 i32 3556 @288 u32 1
  entry B5 wide "B5" @16 i32 13 @24 i32 1820 @28 i32 2570 @288 u32 1
  entry UserPaper wide "Custom" @16 i32 256 @24 i32 1000 @28 i32 1480 @32 i32 3000 @36 i32 10000 @288 u32 1
end
)";

constexpr char kCommands[] = R"(file command
table BeginPage sections
  section BP_InTray
    command InTray1 "VDU/194_3/248_38/"
    command InTray2 "eLowerCassette"
    command InTray3 "7"
    command InTray4 "eNoSuchTray"
  section BP_OutPaperSize
    command A4 "eA4Paper"
    command Letter "0"
    command Legal "eNoSuchPaper"
    command B5 "26"
    command UserPaper "eA4Paper"
    command A4TAB "185"
    command LetterTAB "246"
  section BP_MediaType
    command Plain "25"
    command Recycled "Recycled"
    command Thick "VDU/200_THICK/248_39/"
  section BP_DoubleSides
    command Any ""
end
)";

constexpr char kCommandsWithoutPageSections[] = R"(file command
table BeginPage sections
  section BP_Other
    command A4 "eA4Paper"
end
)";

// The process's model data while the test runs.
struct ModelScope {
  TempDir dir;
  bool ok = false;
  explicit ModelScope(const std::string& extra = "") {
    ok = LoadRenderModelDataFile(modeltest::Wide(Compile(dir, kModel + extra)).c_str());
  }
  ~ModelScope() {
    if (ok) ReleaseRenderModelData();
  }
};

// A test device with a compiled command file and the model's tray and
// media-type lists.
void LoadCommands(TestPdev& p, const TempDir& dir, const char* text) {
  FreeModelCommandFileXL(p.get());
  p->commands = new FaxCommandState;
  ASSERT_TRUE(LoadCommandFile(modeltest::Wide(Compile(dir, text, "M.WRB")).c_str(), &p->commands->file));
  ASSERT_TRUE(p->commands->file.problems.empty());
  auto& m = p->commands->model;
  m.inTrays.present = m.mediaTypes.present = true;
  m.inTrays.entries = {{"InTrayAuto", 7, {}}, {"InTray1", 257, {}}, {"InTray2", 258, {}},
                       {"InTray3", 259, {}},  {"InTray4", 260, {}}, {"InTray5", 261, {}}};
  m.mediaTypes.entries = {{"Plain", 1, {}}, {"Recycled", 2, {}}, {"Thick", 3, {}}, {"Film", 4, {}}};
}

struct PageSettings {
  SHORT paper = 9;
  SHORT tray = 7;
  SHORT mediaType = 1;
  BYTE orientation = 1;
  BYTE duplex = 1;
  BYTE binding = 15;
};

void Apply(TestPdev& p, const PageSettings& ps) {
  auto& s = p->settings.devmode.oemdev;
  s.nPaperSize = ps.paper;
  // The paper's size as the settings carry it (0.1 mm).
  const std::pair<SHORT, SHORT> size = ps.paper == 1 ? std::pair<SHORT, SHORT>{2159, 2794}
                                       : ps.paper == 5 ? std::pair<SHORT, SHORT>{2159, 3556}
                                       : ps.paper == 13 ? std::pair<SHORT, SHORT>{1820, 2570}
                                       : ps.paper == 9 ? std::pair<SHORT, SHORT>{2100, 2970}
                                                       : std::pair<SHORT, SHORT>{1000, 1480};
  s.sizPaper.cx = size.first;
  s.sizPaper.cy = size.second;
  s.nOutPaperSize = 357;
  s.nDefaultSource = ps.tray;
  s.nMediaType = ps.mediaType;
  s.nOrientation = ps.orientation;
  s.nDuplex = ps.duplex;
  s.nBinding = ps.binding;
}

// Writes one BeginPage for the settings and parses what was written.
std::vector<pclxl::Operation> BeginPage(TestPdev& p, const PageSettings& ps) {
  Apply(p, ps);
  BYTE snapshot[520] = {};
  SnapshotPageSettings(p.get(), snapshot);
  WriteBeginPageAttributes(p.get(), snapshot);
  FlushJobOutput(p.get());
  const std::vector<BYTE> bytes = p.Take();
  pclxl::Stream s;
  std::string error;
  EXPECT_TRUE(pclxl::Parse(bytes.data(), bytes.size(), &s, &error, false)) << error;
  return s.operations;
}

// The attributes of the BeginPage as "Name=value" texts, in order, with
// the vendor-unique operators before it as "VendorUnique(...)".
std::string Describe(const std::vector<pclxl::Operation>& ops) {
  std::string out;
  for (const pclxl::Operation& o : ops) {
    if (!out.empty()) out += ' ';
    if (o.op == 0x46) {
      out += "VendorUnique(";
      for (const pclxl::Attribute& a : o.attributes) {
        out += std::to_string(a.id) + "=";
        out += a.value.tag == pclxl::kUByteArray ? std::string(a.value.bytes.begin(), a.value.bytes.end())
                                                 : std::to_string(a.value.Int());
      }
      out += ")";
      continue;
    }
    out += pclxl::OperatorName(o.op);
    for (const pclxl::Attribute& a : o.attributes) {
      out += std::string(" ") + pclxl::AttributeName(a.id) + "=";
      if (a.value.tag == pclxl::kUByteArray) {
        out += std::string(a.value.bytes.begin(), a.value.bytes.end());
        continue;
      }
      for (size_t i = 0; i < a.value.numbers.size(); ++i) out += (i ? "," : "") + std::to_string(a.value.Int(i));
    }
  }
  return out;
}

TEST(BeginPageSections, EntriesOfTheSectionsGiveTheAttributes) {
  ModelScope model;
  ASSERT_TRUE(model.ok);
  struct Case {
    const char* name;
    PageSettings page;
    const char* expected;
  } cases[] = {
      {"automatic tray without entry, A4 by name, plain paper by number",
       {9, 7, 1}, "BeginPage MediaSource=1 Orientation=0 MediaSize=2 SimplexPageMode=0"},
      {"tray by vendor-unique command: no MediaSource",
       {9, 257, 1}, "VendorUnique(38=3) BeginPage Orientation=0 MediaSize=2 SimplexPageMode=0"},
      {"tray by name", {9, 258, 1}, "BeginPage MediaSource=5 Orientation=0 MediaSize=2 SimplexPageMode=0"},
      {"tray by number", {9, 259, 1}, "BeginPage MediaSource=7 Orientation=0 MediaSize=2 SimplexPageMode=0"},
      {"tray name not in the table", {9, 260, 1}, "BeginPage MediaSource=1 Orientation=0 MediaSize=2 SimplexPageMode=0"},
      {"tray outside the model's list", {9, 300, 1}, "BeginPage MediaSource=1 Orientation=0 MediaSize=2 SimplexPageMode=0"},
      {"paper by number", {1, 7, 1}, "BeginPage MediaSource=1 Orientation=0 MediaSize=0 SimplexPageMode=0"},
      // What is not a paper of the enumeration goes out as the paper's size.
      {"a number outside the enumeration", {13, 7, 1},
       "BeginPage MediaSource=1 Orientation=0 CustomMediaSize=1820,2570 CustomMediaSizeUnits=2 SimplexPageMode=0"},
      {"paper name not in the table", {5, 7, 1},
       "BeginPage MediaSource=1 Orientation=0 CustomMediaSize=2159,3556 CustomMediaSizeUnits=2 SimplexPageMode=0"},
      {"user size without entry", {515, 7, 1},
       "BeginPage MediaSource=1 Orientation=0 CustomMediaSize=1000,1480 CustomMediaSizeUnits=2 SimplexPageMode=0"},
      {"the custom paper", {256, 7, 1},
       "BeginPage MediaSource=1 Orientation=0 CustomMediaSize=1000,1480 CustomMediaSizeUnits=2 SimplexPageMode=0"},
      {"media type by name", {9, 7, 2}, "BeginPage MediaSource=1 Orientation=0 MediaSize=2 MediaType=Recycled SimplexPageMode=0"},
      {"media type by vendor-unique command",
       {9, 7, 3}, "VendorUnique(39=THICK) BeginPage MediaSource=1 Orientation=0 MediaSize=2 SimplexPageMode=0"},
      {"media type without entry", {9, 7, 4}, "BeginPage MediaSource=1 Orientation=0 MediaSize=2 SimplexPageMode=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TestPdev p;
    LoadCommands(p, dir, kCommands);
    p->lastMediaSource = p->lastMediaType = -1;
    p->lastDuplex = 0xFF;
    EXPECT_EQ(Describe(BeginPage(p, c.page)), c.expected);
  }
}

constexpr char kOutPapersAndDetail[] = R"(table OutPaperSize record 384 nochain
  entry UsePaperSize wide "Same" @16 i32 357
  entry A4 wide "A4" @16 i32 9
  entry Letter wide "Letter" @16 i32 1
end
table FeatureSetting pairs
  pair MediaTypeDetail Enable
end
)";

// "Use the paper size" with a paper the model does not put out takes the
// model's default paper (A4); with detailed media types the tray's own
// media type replaces the job's.
TEST(BeginPageSections, OutputPaperAndTrayMediaType) {
  struct Case {
    const char* name;
    bool detail;
    PageSettings page;
    SHORT autoType = 0, trayTypes[3] = {};
    const char* expected;
  } cases[] = {
      {"Legal is not an output paper", true, {5, 7, 1}, 1, {}, "BeginPage MediaSource=1 Orientation=0 MediaSize=2 SimplexPageMode=0"},
      {"Letter is", true, {1, 7, 1}, 1, {}, "BeginPage MediaSource=1 Orientation=0 MediaSize=0 SimplexPageMode=0"},
      {"a user size stays", true, {515, 7, 1}, 1, {},
       "BeginPage MediaSource=1 Orientation=0 CustomMediaSize=1000,1480 CustomMediaSizeUnits=2 SimplexPageMode=0"},
      {"without an output paper list", false, {5, 7, 1}, 0, {},
       "BeginPage MediaSource=1 Orientation=0 CustomMediaSize=2159,3556 CustomMediaSizeUnits=2 SimplexPageMode=0"},
      {"the automatic tray's type", true, {1, 7, 1}, 2, {}, "BeginPage MediaSource=1 Orientation=0 MediaSize=0 MediaType=Recycled SimplexPageMode=0"},
      {"the second tray's type", true, {1, 258, 1}, 1, {1, 2, 1}, "BeginPage MediaSource=5 Orientation=0 MediaSize=0 MediaType=Recycled SimplexPageMode=0"},
      {"a tray without a typed record", true, {1, 259, 2}, 1, {2, 2, 0}, "BeginPage MediaSource=7 Orientation=0 MediaSize=0 SimplexPageMode=0"},
      {"a tray outside the records keeps the job's", true, {1, 4, 2}, 1, {}, "BeginPage MediaSource=1 Orientation=0 MediaSize=0 MediaType=Recycled SimplexPageMode=0"},
      {"without detail the job's type", false, {1, 258, 1}, 2, {2, 2, 2}, "BeginPage MediaSource=5 Orientation=0 MediaSize=0 SimplexPageMode=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelScope model(c.detail ? kOutPapersAndDetail : "");
    ASSERT_TRUE(model.ok);
    TempDir dir;
    TestPdev p;
    LoadCommands(p, dir, kCommands);
    BYTE* o = reinterpret_cast<BYTE*>(&p->settings.devmode.oemdev);
    StoreField<INT16>(o, 161, c.autoType);
    for (int k = 0; k < 3; ++k) StoreField<INT16>(o, 204 + 43 * k, c.trayTypes[k]);
    p->lastMediaSource = p->lastMediaType = -1;
    p->lastDuplex = 0xFF;
    EXPECT_EQ(Describe(BeginPage(p, c.page)), c.expected);
  }
}

// Without the sections every attribute takes its fallback: the automatic
// tray, the paper as a custom size, no media type, no simplex or duplex mode.
TEST(BeginPageSections, MissingSectionsGiveTheFallbacks) {
  ModelScope model;
  ASSERT_TRUE(model.ok);
  for (const char* commands : {kCommandsWithoutPageSections, static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(commands ? "no BeginPage sections of the page" : "no command file");
    TempDir dir;
    TestPdev p;
    if (commands) LoadCommands(p, dir, commands);
    p->lastMediaSource = p->lastMediaType = -1;
    p->lastDuplex = 0xFF;
    EXPECT_EQ(Describe(BeginPage(p, {9, 258, 2, 1, 2})),
              "BeginPage MediaSource=1 Orientation=0 CustomMediaSize=2100,2970 CustomMediaSizeUnits=2");
    EXPECT_EQ(Describe(BeginPage(p, {518, 259, 2, 2, 1})),
              "BeginPage MediaSource=1 Orientation=1 CustomMediaSize=1000,1480 CustomMediaSizeUnits=2");
  }
}

// MediaSource, MediaType and the simplex or duplex mode are written when
// they change from the last page's; orientation and size on every page.
TEST(BeginPageSections, TraysMediaAndSidesOnlyWhenTheyChange) {
  ModelScope model;
  ASSERT_TRUE(model.ok);
  TempDir dir;
  TestPdev p;
  LoadCommands(p, dir, kCommands);
  p->lastMediaSource = p->lastMediaType = -1;
  p->lastDuplex = 0xFF;
  EXPECT_EQ(Describe(BeginPage(p, {9, 258, 2})),
            "BeginPage MediaSource=5 Orientation=0 MediaSize=2 MediaType=Recycled SimplexPageMode=0");
  EXPECT_EQ(Describe(BeginPage(p, {9, 258, 2})), "BeginPage Orientation=0 MediaSize=2");
  EXPECT_EQ(Describe(BeginPage(p, {9, 259, 2})), "BeginPage MediaSource=7 Orientation=0 MediaSize=2");
  EXPECT_EQ(Describe(BeginPage(p, {9, 259, 1})), "BeginPage Orientation=0 MediaSize=2");
  EXPECT_EQ(Describe(BeginPage(p, {9, 259, 2})), "BeginPage Orientation=0 MediaSize=2 MediaType=Recycled");
  EXPECT_EQ(Describe(BeginPage(p, {9, 259, 2, 1, 2})), "BeginPage Orientation=0 MediaSize=2 DuplexPageMode=1");
  EXPECT_EQ(Describe(BeginPage(p, {9, 259, 2, 1, 2})), "BeginPage Orientation=0 MediaSize=2");
  EXPECT_EQ(Describe(BeginPage(p, {9, 259, 2, 1, 1})), "BeginPage Orientation=0 MediaSize=2 SimplexPageMode=0");
}

// DuplexPageMode follows the binding edge: 1 turns a portrait sheet bound on
// its long edge, 0 a landscape one.
TEST(BeginPageSections, DuplexPageModeFollowsTheBindingEdge) {
  ModelScope model;
  ASSERT_TRUE(model.ok);
  struct Case {
    BYTE orientation, binding;
    const char* expected;
    BYTE layout = 0;  // the job's layout switch, not part of the page's settings
  } cases[] = {
      {1, 15, "BeginPage MediaSource=1 Orientation=0 MediaSize=2 DuplexPageMode=1"},  // portrait, left edge
      {1, 17, "BeginPage MediaSource=1 Orientation=0 MediaSize=2 DuplexPageMode=0"},  // portrait, top edge
      {2, 15, "BeginPage MediaSource=1 Orientation=1 MediaSize=2 DuplexPageMode=1"},  // landscape, left edge
      {2, 17, "BeginPage MediaSource=1 Orientation=1 MediaSize=2 DuplexPageMode=0"},  // landscape, top edge
      {1, 1, "BeginPage MediaSource=1 Orientation=0 MediaSize=2 DuplexPageMode=1"},   // a long-edge kind
      {2, 1, "BeginPage MediaSource=1 Orientation=1 MediaSize=2 DuplexPageMode=0"},
      {1, 15, "BeginPage MediaSource=1 Orientation=0 MediaSize=2 DuplexPageMode=1", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.orientation) + " " + std::to_string(c.binding));
    TempDir dir;
    TestPdev p;
    LoadCommands(p, dir, kCommands);
    p->settings.devmode.oemdev.bLayout = c.layout;
    p->lastMediaSource = p->lastMediaType = -1;
    p->lastDuplex = 0xFF;
    EXPECT_EQ(Describe(BeginPage(p, {9, 7, 1, c.orientation, 2, c.binding})), c.expected);
  }
}

// A sheet of tab paper takes the entry "A4TAB" or "LetterTAB" by the tab
// settings' paper: with tab setting 2 when a tab entry was selected for the
// side, otherwise when a tab entry of the inter-sheet list names the coming
// sheet (or, while an inserted page is written, this sheet or the next).
TEST(BeginPageSections, TabSheetsTakeTheTabPaperEntry) {
  struct Entry {
    std::u16string pages;
    INT32 kind, tabFlag;
    std::u16string text;
  };
  struct Case {
    const char* name;
    bool setting2;
    std::vector<Entry> entries;
    INT32 tabPaper = 9;
    DWORD sides = 2;  // side counter of a one-sided job: the coming sheet is 2
    DWORD inserting = 0, tabPrinted = 0, tabEntry = 0;
    BYTE perPage = 1;
    int mediaSize = 0;
  } cases[] = {
      {"an inserted sheet before sheet 2", false, {{u"2", 1, 1, u""}}, 9, 2, 0, 0, 0, 1, 185},
      {"on Letter tab paper", false, {{u"2", 1, 1, u""}}, 1, 2, 0, 0, 0, 1, 246},
      {"page list after blanks", false, {{u"  3-4", 3, 1, u""}}, 9, 4, 0, 0, 0, 1, 185},
      {"tab flag clear", false, {{u"2", 1, 0, u""}}, 9, 2, 0, 0, 0, 1, 2},
      {"another sheet", false, {{u"3", 1, 1, u""}}, 9, 2, 0, 0, 0, 1, 2},
      {"no per-page settings", false, {{u"2", 1, 1, u""}}, 9, 2, 0, 0, 0, 0, 2},
      {"kind 0 names the sheet while inserting", false, {{u"1", 0, 1, u"T"}}, 9, 2, 1, 0, 0, 1, 185},
      {"kind 0 without inserting", false, {{u"1", 0, 1, u"T"}}, 9, 2, 0, 0, 0, 1, 2},
      {"kind 0 without text", false, {{u"1", 0, 1, u""}}, 9, 2, 1, 0, 0, 1, 2},
      {"kind 4 names the next sheet while inserting", false, {{u"2", 4, 1, u"T"}}, 9, 2, 1, 0, 0, 1, 185},
      {"kind 4 without inserting", false, {{u"2", 4, 1, u"T"}}, 9, 2, 0, 0, 0, 1, 2},
      {"setting 2: a selected entry", true, {{u"9", 1, 1, u"T"}}, 9, 2, 0, 1, 0, 1, 185},
      {"setting 2: the entry outside the list", true, {{u"9", 1, 1, u"T"}}, 9, 2, 0, 1, 1, 1, 2},
      {"setting 2: nothing selected", true, {{u"2", 1, 1, u"T"}}, 9, 2, 0, 0, 0, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelScope model(c.setting2 ? "table FeatureSetting pairs\n  pair PPS_TabPaperSetting 2\nend\n" : "");
    ASSERT_TRUE(model.ok);
    TempDir dir;
    TestPdev p;
    LoadCommands(p, dir, kCommands);
    std::vector<BYTE> list(82 + 574 * c.entries.size(), 0);
    StoreField<DWORD>(list.data(), 34, DWORD(c.entries.size()));
    StoreField<INT32>(list.data(), 46, c.tabPaper);
    for (size_t i = 0; i < c.entries.size(); ++i) {
      BYTE* e = list.data() + 82 + 574 * i;
      for (size_t k = 0; k < c.entries[i].pages.size(); ++k) StoreField<char16_t>(e, 2 * k, c.entries[i].pages[k]);
      StoreField<INT32>(e, 66, c.entries[i].kind);
      StoreField<INT32>(e, 82, c.entries[i].tabFlag);
      for (size_t k = 0; k < c.entries[i].text.size(); ++k) StoreField<char16_t>(e, 86 + 2 * k, c.entries[i].text[k]);
    }
    p->interSheetList = list.data();
    p->settings.devmode.oemdev.CoverMFP.bUsePerPageSet = c.perPage;
    p->sideCounter = c.sides;
    p->inserting = c.inserting;
    p->tabPaperWords[0] = c.tabPrinted;
    p->tabEntryIndex = c.tabEntry;
    p->lastMediaSource = p->lastMediaType = -1;
    p->lastDuplex = 0xFF;
    const std::vector<pclxl::Operation> ops = BeginPage(p, {});
    p->interSheetList = nullptr;
    ASSERT_FALSE(ops.empty());
    const pclxl::Attribute* size = ops.back().Find(0x25);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->value.Int(), c.mediaSize);
  }
}

// A whole two-sided job from the tray whose entry is a vendor-unique
// command: every side repeats the command before its BeginPage, the duplex
// mode comes once, and the stream is well formed.
TEST(BeginPageSections, WholeJobCarriesTheAttributes) {
  ModelScope model;
  ASSERT_TRUE(model.ok);
  TempDir dir;
  TestPdev p;
  SpoolerCapture spooler;
  LoadCommands(p, dir, kCommands);
  p->lastMediaSource = p->lastMediaType = -1;
  p->lastDuplex = 0xFF;
  Apply(p, {9, 257, 2, 1, 2, 15});
  p->settings.devmode.oemdev.nCopies = 1;
  SURFOBJ so{};
  so.dhpdev = reinterpret_cast<DHPDEV>(p.get());
  ASSERT_TRUE(DrvStartDoc(&so, const_cast<LPWSTR>(u"sections"), 7));
  for (int page = 0; page < 3; ++page) {
    ASSERT_TRUE(DrvStartPage(&so));
    plat::ddi::Brush brush;
    RECTL r{10, 10, 200, 100 + page};
    ASSERT_TRUE(DrvBitBlt(&so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &brush.obj, nullptr, 0xF0F0));
    ASSERT_TRUE(DrvSendPage(&so));
  }
  ASSERT_TRUE(DrvEndDoc(&so, 0));
  pclxl::Stream s;
  std::string error;
  ASSERT_TRUE(pclxl::ParseJob(spooler.bytes.data(), spooler.bytes.size(), &s, &error)) << error;
  for (const std::string& problem : pclxl::Check(s)) ADD_FAILURE() << problem;
  for (const std::string& problem : pclxl::CheckStructure(s)) ADD_FAILURE() << problem;
  std::vector<pclxl::Operation> pageOps;
  for (const pclxl::Operation& o : s.operations)
    if (o.op == 0x46 || o.op == 0x43) pageOps.push_back(o);
  EXPECT_EQ(Describe(pageOps),
            "VendorUnique(38=3) BeginPage Orientation=0 MediaSize=2 MediaType=Recycled DuplexPageMode=1 "
            "VendorUnique(38=3) BeginPage Orientation=0 MediaSize=2 "
            "VendorUnique(38=3) BeginPage Orientation=0 MediaSize=2");
}

// The fields of a vendor-unique text, byte for byte: what does not parse
// writes nothing, the operator always follows.
TEST(BeginPageSections, VendorUniqueFields) {
  struct Case {
    const char* text;
    std::vector<BYTE> expected;
  } cases[] = {
      {"VDU/194_3/248_38/", {0xC2, 3, 0, 0, 0, 0xF8, 38, 0x46}},
      {"VDU/200_AB/248_39/", {0xC8, 0xC1, 2, 0, 'A', 'B', 0xF8, 39, 0x46}},
      {"VDU/450_70000/", {0xC2, 0x70, 0x11, 0x01, 0x00, 0x46}},  // 450 is 194 in its low 8 bits
      {"VDU/1_5/77_1/", {0x46}},                                   // tags that write nothing
      {"VDU/12345678_3/248_38/", {0xF8, 38, 0x46}},                // a tag of more than 7 characters
      {"VDU/194_3", {0x46}},                                       // a field without its slash
      {"VDU/", {0x46}},
      {"VDU/200_0123456789012345678901234567890123/", [] {
         std::vector<BYTE> v = {0xC8, 0xC1, 31, 0};
         for (char c : std::string("0123456789012345678901234567890")) v.push_back(static_cast<BYTE>(c));
         v.push_back(0x46);
         return v;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TestPdev p;
    XL_WriteVendorUnique(p.get(), c.text);
    FlushJobOutput(p.get());
    EXPECT_EQ(p.Take(), c.expected);
  }
  for (const char* t : {"VDU/", "VDU/x"}) EXPECT_TRUE(IsVendorUniqueCommand(t)) << t;
  for (const char* t : {"VDU", "vdu/1_2/", "XVDU/", ""}) EXPECT_FALSE(IsVendorUniqueCommand(t)) << t;
}

// The name tables: every row's name gives its code, near misses none.
TEST(BeginPageSections, NameTables) {
  BYTE code = 0;
  const std::pair<const char*, BYTE> sizes[] = {{"eLetterPaper", 0}, {"eA4Paper", 2}, {"JIS16K", 20},
                                                {"eKAI_8", 200},     {"e12x18inchPaper", 246}};
  for (const auto& [name, expected] : sizes) {
    ASSERT_TRUE(XLMediaSizeCode(name, &code)) << name;
    EXPECT_EQ(code, expected) << name;
  }
  const std::pair<const char*, BYTE> sources[] = {{"eAutoSelect", 1}, {"eThirdCassette", 7}, {"eTray5", 255}};
  for (const auto& [name, expected] : sources) {
    ASSERT_TRUE(XLMediaSourceCode(name, &code)) << name;
    EXPECT_EQ(code, expected) << name;
  }
  for (const char* name : {"ea4paper", "eA4Paper ", "", "eTray5"}) EXPECT_FALSE(XLMediaSizeCode(name, &code)) << name;
  for (const char* name : {"eautoselect", "", "eA4Paper"}) EXPECT_FALSE(XLMediaSourceCode(name, &code)) << name;
}

}  // namespace
