// The device model on small model files compiled by wrbc and on the sample
// model: feature settings, option lists and their per-feature rules, paper
// tables in dots, parameter ranges, and damaged or incomplete model data.
#include "device_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "print_schema_document.h"
#include "ptprov_test_util.h"
#include "testsupport.h"

namespace zemra::ptprov {
namespace {

using modeltest::Compile;
using modeltest::TempDir;
using modeltest::Wide;

// Keeps list order and duplicates, so a comparison with the result checks the order of the options
// as well as which ones are there.
std::vector<std::string> Names(const FeatureRecordList& list) {
  std::vector<std::string> out;
  for (const auto& r : list) out.push_back(r.name);
  return out;
}

// Compiles one model from `body` and opens it. The "file model" line is put in front, so a body
// starts directly with its first table. Members are destroyed in reverse order, so the model goes
// before the TempDir that its file was compiled in.
struct Fixture {
  TempDir dir;
  std::filesystem::path path;
  std::unique_ptr<DeviceModel> model;
  explicit Fixture(const std::string& body) {
    path = Compile(dir, "file model\n" + body);
    model = std::make_unique<DeviceModel>(Wide(path).c_str());
  }
};

TEST(DeviceModel, FeatureSettingsAreSortedAndMatchedWhole) {
  // The names and values are picked to catch prefix matches: A is the start of AB, and Disablement
  // starts with Disable. The pairs are also written out of order (B, A, AB), so the sorted result
  // cannot come from the file's own order.
  Fixture f(
      "table FeatureSetting pairs\n"
      "  pair B Disable\n  pair A Disablement\n  pair AB Disable\n"
      "end\n"
      "table PaperSizeFigure pairs\n  pair FigureType Plotter\n  pair FigureType Neither\nend\n");
  std::vector<std::string> order;
  for (const auto& e : f.model->FeatureSettings()) order.push_back(e.name);
  EXPECT_EQ(order, (std::vector<std::string>{"A", "AB", "B"}));
  const char* v = nullptr;
  ASSERT_EQ(f.model->GetFeatureSetting("A", &v), S_OK);
  EXPECT_STREQ(v, "Disablement");
  // A feature is off just when its value is exactly Disable. Disablement leaves A on, and a name
  // without a pair, such as Missing, counts as on.
  struct Case {
    const char* name;
    uint32_t enabled;
  } cases[] = {{"A", 1}, {"AB", 0}, {"B", 0}, {"Missing", 1}};
  for (const Case& c : cases) {
    // Starts at 7, which is neither answer, so a call that returned S_OK without writing its
    // result would fail the next check.
    uint32_t enabled = 7;
    EXPECT_EQ(f.model->IsFeatureEnabled(c.name, &enabled), S_OK);
    EXPECT_EQ(enabled, c.enabled) << c.name;
  }
  EXPECT_TRUE(f.model->IsFeatureSettingEqual("B", "Disable"));
  EXPECT_FALSE(f.model->IsFeatureSettingEqual("A", "Disable"));
  EXPECT_EQ(f.model->FigureType(), 2);
  // An empty name is an argument error, unlike the unknown name above, which succeeds. The loop is
  // done with the cases by now, so a field of the first one can serve as the output.
  EXPECT_EQ(f.model->IsFeatureEnabled("", &cases[0].enabled), E_INVALIDARG);
}

TEST(DeviceModel, MissingFileGivesAnEmptyModel) {
  // Construction does not report the missing file. It shows in HasModelFile and in the E_FAIL of
  // the setting and option lookups, while the PDL type and the text density below still succeed
  // with fallback values.
  DeviceModel model(u"/nonexistent/ZEMRAW_D.WRB");
  EXPECT_FALSE(model.HasModelFile());
  const char* v = nullptr;
  uint32_t enabled = 0;
  EXPECT_EQ(model.GetFeatureSetting("Staple", &v), E_FAIL);
  EXPECT_EQ(model.IsFeatureEnabled("Staple", &enabled), E_FAIL);
  FeatureRecordList list;
  EXPECT_EQ(model.GetFeatureOptions("PaperSize", &list), E_FAIL);
  // The fallback is an empty text with S_OK, so callers must test the text too.
  // TicketVocabulary::Load does so and takes "PS" in its place.
  EXPECT_EQ(model.GetPdlType(&v), S_OK);
  EXPECT_STREQ(v, "");
  ParameterRange r;
  uint32_t found = 0;
  // This range is answered without any model file: default 127, maximum 255.
  EXPECT_EQ(model.GetParameterRange("WM_TextDensity", -2, &r, &found, nullptr), S_OK);
  EXPECT_EQ(found, 1u);
  EXPECT_EQ(r.defaultValue, 127);
  EXPECT_EQ(r.maximum, 255);
}

// Offset 16 holds the paper id, and offsets 24 and 28 the width and height in tenths of a
// millimetre. The id ties the two tables together: OutA4 and A4 both have 9. Ids 256 and 357 are
// the values that devmode_ticket.cpp names kCustomPaper and kUsePaperSize.
constexpr const char* kPapers =
    "table PaperSize record 884 nochain\n"
    "  entry A4 value 9 @16 i32 9 @24 i32 2100 @28 i32 2970 @312 str8[128] \"psk:ISOA4\"\n"
    "  entry A4Fine @16 i32 10 @24 i32 2100 @28 i32 2970 @152 i32 1200 @156 i32 50 @292 u32 1\n"
    "  entry A3 @16 i32 8 @24 i32 2970 @28 i32 4200 @448 str8[32] \"A4Half\" @480 i32 109 @484 i32 2100 @488 i32 2970\n"
    "  entry Zero @16 i32 99\n"
    "  entry UserPaper @16 i32 256 @24 i32 2100 @28 i32 2970 @312 str8[128] \"psk:CustomMediaSize\"\n"
    "end\n"
    "table OutPaperSize record 320 nochain\n"
    "  entry OutA4 @16 i32 9\n"
    "  entry Out @16 i32 2 @24 i32 1000 @28 i32 1000\n"
    "  entry OutNowhere @16 i32 3\n"
    "  entry UsePaperSize @16 i32 357\n"
    "end\n";

TEST(DeviceModel, PaperTablesInDots) {
  Fixture f(kPapers);
  const auto& papers = f.model->PaperTable();
  ASSERT_EQ(papers.size(), 4u);  // Zero has no size
  // Sizes are in hundredths of a millimetre and dots are cut, not rounded: 21000 * 600 / 2540 =
  // 4960.6 gives 4960. The printable size takes the margin off both sides, 4960 - 2 * 100 = 4760.
  // A4Fine keeps its 600 dpi dots, but its printable width is counted at its own 1200 dpi with its
  // own margin of 50: 9921 - 100 = 9821.
  struct Case {
    const char* name;
    int32_t width, height, widthDot, heightDot, margin, printableWidth, printableHeight;
  } cases[] = {
      {"A4", 21000, 29700, 4960, 7015, 100, 4760, 6815},
      {"A4Fine", 21000, 29700, 4960, 7015, 50, 9821, 13931},
      {"A3", 29700, 42000, 7015, 9921, 100, 6815, 9721},
  };
  for (const Case& c : cases) {
    // Looked up by name, so these cases do not depend on the order of the paper table.
    auto it = std::find_if(papers.begin(), papers.end(), [&](const PaperDotRecord& p) { return p.name == c.name; });
    ASSERT_NE(it, papers.end()) << c.name;
    EXPECT_EQ(it->Width, c.width) << c.name;
    EXPECT_EQ(it->Height, c.height) << c.name;
    EXPECT_EQ(it->WidthDot, c.widthDot) << c.name;
    EXPECT_EQ(it->HeightDot, c.heightDot) << c.name;
    EXPECT_EQ(it->MarginDot, c.margin) << c.name;
    EXPECT_EQ(it->PrintableWidthDot, c.printableWidth) << c.name;
    EXPECT_EQ(it->PrintableHeightDot, c.printableHeight) << c.name;
  }
  // "OutA4" copies A4; "Out" is computed from its own entry; "OutNowhere"
  // has no paper to copy; "UsePaperSize" has no size.
  const auto& out = f.model->OutputPaperTable();
  std::vector<std::string> names;
  for (const auto& p : out) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"OutA4", "Out", "UsePaperSize"}));
  EXPECT_EQ(out[0].WidthDot, 4960);
  // The entry's own 1000 tenths are 10000 hundredths of a millimetre, and 10000 * 600 / 2540 =
  // 2362.2 is cut to 2362.
  EXPECT_EQ(out[1].WidthDot, 2362);
  // The record that follows the input paper stays in the table but is marked as not valid. It
  // still carries the margin of 100.
  EXPECT_EQ(out[2].valid, 0u);
  EXPECT_EQ(out[2].MarginDot, 100);
  // The output size without a partner gets the Varnock placeholder.
  const char* schema = nullptr;
  EXPECT_EQ(f.model->GetAdjustedOptionSchemaName("OutPaperSize", "Out", &schema), S_OK);
  EXPECT_STREQ(schema, "%s{NS(qzpse)}Out");
  // OutA4 has no schema text of its own. It gets the one of A4, the paper with the same id 9.
  EXPECT_EQ(f.model->GetAdjustedOptionSchemaName("OutPaperSize", "OutA4", &schema), S_OK);
  EXPECT_STREQ(schema, "psk:ISOA4");

  FeatureRecordList half;
  // The half-size data is loaded before GetHalfPaperId and HalfPaperTable are asked, the same
  // order that TicketVocabulary::Load keeps. A4Half comes from the partner fields in A3's entry.
  EXPECT_EQ(f.model->LoadHalfPaperSizes(&half), S_OK);
  EXPECT_EQ(Names(half), (std::vector<std::string>{"A4Half", "UserPaper"}));
  int32_t id = 0;
  // 8 is the id of A3, and 109 is the partner id in its entry. A4, with id 9, names no partner, so
  // the next lookup fails.
  EXPECT_EQ(f.model->GetHalfPaperId(8, &id), S_OK);
  EXPECT_EQ(id, 109);
  EXPECT_EQ(f.model->GetHalfPaperId(9, &id), E_FAIL);
  ASSERT_EQ(f.model->HalfPaperTable().size(), 2u);
  // The length of 2970 tenths is 29700 hundredths of a millimetre, and half of it becomes the
  // width: 14850.
  EXPECT_EQ(f.model->HalfPaperTable()[1].Width, 14850);  // the user paper turned and halved
}

TEST(DeviceModel, UnitConversions) {
  struct Case {
    int32_t in, dots600;
  } cases[] = {{2540, 600}, {1, 0}, {3, 1}, {0, 0}, {-5, 0}, {21000, 4961}};
  // Rounds half up, and gives 0 for zero or negative lengths: 3 * 600 / 2540 = 0.71 becomes 1,
  // while 1 gives 0.24 and becomes 0.
  for (const Case& c : cases) EXPECT_EQ(ToDots600(c.in), c.dots600) << c.in;
  EXPECT_EQ(ToThousandths(2100), 8268);
  EXPECT_EQ(ToDots(2100), 4960);
}

TEST(DeviceModel, OptionListRules) {
  Fixture f(
      "table FeatureSetting pairs\n"
      "  pair 2Color Disable\n  pair BindingEdge 4Bind\n  pair WatermarkColor TypeMono\n"
      "  pair Booklet Disable\n  pair FCoverPrint Driver\n"
      "end\n"
      "table FrontCover\n  entry Blank_FCover\n  entry Blank_FCover_PJL\n  entry Print_FCover_PJL\nend\n"
      "table SelectColor record 148 nochain\n"
      "  entry Color value 2 @16 str8[128] \"COLOR\"\n  entry 2Color value 3\n  entry Mono value 1\n"
      "end\n"
      "table Booklet record 148 nochain\n  entry On value 1\nend\n"
      "table BindingEdge_MFP\n  entry AutoBinding\nend\n"
      "table BindingEdge_PRN_Portrait\n  entry PLeft\nend\n"
      "table BindingEdge_PRN_Landscape\n  entry LTop\nend\n"
      "table WM_Color\n  entry WM_Red\n  entry WM_ColorSetting\n  entry WM_Blue\nend\n"
      "table Smoothing_op\n  entry Smoothing12\n  entry Off\nend\n"
      "table Property_1\n"
      "  entry Orientation ansi \"Orientation(&O)\"\n  entry Copies ansi \"&Copies\"\n"
      "  entry Collate ansi \"(&C)\"\n"
      "end\n");
  DeviceModel& m = *f.model;
  FeatureRecordList list;
  ASSERT_EQ(m.GetFeatureOptions("SelectColor", &list), S_OK);
  // The setting "2Color Disable" removes the option of that name from the list, although the table
  // still has its row.
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Color", "Mono"}));
  EXPECT_EQ(list[0].schemaName, "COLOR");
  list.clear();
  ASSERT_EQ(m.GetFeatureOptions("SelectColor", &list), S_OK);  // from the cache: the same list
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Color", "Mono"}));

  // A disabled feature empties the list it is given, even of entries that were there before, and
  // still returns S_OK. A feature that the model does not know leaves the list alone, as checked
  // at the end of this test.
  list = {FeatureRecord{"Earlier", "", "", 0, 0}};
  EXPECT_EQ(m.GetFeatureOptions("Booklet", &list), S_OK);
  EXPECT_TRUE(list.empty());

  list.clear();
  m.GetFeatureOptions("BindingEdge", &list);
  // With BindingEdge set to 4Bind, the options are those of the portrait table followed by those
  // of the landscape table. The AutoBinding row of the _MFP table takes no part.
  EXPECT_EQ(Names(list), (std::vector<std::string>{"PLeft", "LTop"}));

  list.clear();
  m.GetFeatureOptions("FrontCover", &list);  // the driver prints covers: no device cover options
  // The two rows whose names end in _PJL drop out.
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Blank_FCover"}));

  list.clear();
  m.GetFeatureOptions("WM_Color", &list);
  // With WatermarkColor set to TypeMono, the three colour rows give way to a single density
  // option. ParameterRanges below checks the matching rule for the range of WM_ColorSetting.
  EXPECT_EQ(Names(list), (std::vector<std::string>{"WM_TextDensity"}));

  list.clear();
  m.GetFeatureOptions("Smoothing_op", &list);
  ASSERT_EQ(list.size(), 2u);
  // The table gives no values, so the 12 comes from the digits at the end of Smoothing12. Off has
  // no digits and is marked as having no value.
  EXPECT_EQ(list[0].value, 12);
  EXPECT_EQ(list[0].hasValue, 1u);
  EXPECT_EQ(list[1].hasValue, 0u);

  // A feature without a table of its own is read from its section; the
  // labels lose their accelerators.
  list.clear();
  ASSERT_EQ(m.GetFeatureOptions("Copies", &list), S_OK);
  ASSERT_EQ(list.size(), 3u);
  // The accelerator goes together with its parentheses: "Orientation(&O)" becomes "Orientation"
  // and "&Copies" becomes "Copies". "(&C)" would leave nothing, so the key stands in for it.
  EXPECT_EQ(list[0].displayKey, "Orientation");
  EXPECT_EQ(list[1].displayKey, "Copies");
  EXPECT_EQ(list[2].displayKey, "Collate");  // only an accelerator: the key
  ASSERT_NE(m.SectionPairs("Property_1"), nullptr);
  list.clear();
  m.GetFeatureOptions("Orientation", &list);  // answered from the section
  EXPECT_EQ(list.size(), 3u);

  // No table and no section: the list stays as it was.
  list = {FeatureRecord{"Kept", "", "", 0, 0}};
  EXPECT_EQ(m.GetFeatureOptions("NoSuchFeature", &list), S_OK);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Kept"}));
}

// Asking for the tray list twice counts its trays once.
TEST(DeviceModel, InTrayCountIsNotDoubledByASecondRead) {
  Fixture f(
      "table InTray record 156 nochain\n"
      "  entry InTrayAuto value 7\n  entry InTray1 value 257\n  entry InTray2 value 258\n"
      "end\n");
  FeatureRecordList list;
  f.model->GetFeatureOptions("InTray", &list);
  // InTrayAuto is in the list but is not counted as a tray, so three rows give a count of 2.
  EXPECT_EQ(f.model->InTrayCount(), 2u);
  list.clear();
  f.model->GetFeatureOptions("InTray", &list);
  EXPECT_EQ(f.model->InTrayCount(), 2u);
}

TEST(DeviceModel, ParameterRanges) {
  Fixture f(
      "table FeatureSetting pairs\n  pair WatermarkColor TypeMono\nend\n"
      "table ImgShiftMFP_FrontH\n  range -20 20 0\nend\n"
      "table BindShift_Front\n  range 0 300 10\nend\n"
      "table UserPaper_Width\n  range 1000 3200 2100\nend\n"
      "table WM_TextDensity\n  range 0 255 300\nend\n"
      "table Copies\n  range 1 9999 1\nend\n"
      "table JobName\n  extra @24 i32 101 @28 i32 1 @32 i32 63 @44 i32 0\nend\n");
  // The shift and paper ranges come back in thousandths of an inch. The image shift of 20 mm gives
  // 787. The bind shift of 10 mm is 393.7, cut to 393, but the paper width of 210 mm is 8267.7,
  // rounded to 8268. The density default of 300 is pulled down to its maximum of 255, while
  // JobName keeps a default of 0 below its minimum of 1.
  struct Case {
    const char* name;
    // The kind decides along with the name whether there is a range: Copies has one for -8 but
    // none for -4 or -6.
    int kind;
    // Naming the MM property returns the table's own tenths of a millimetre (2100, 1000, 3200) in
    // place of the converted values.
    const char* property;
    uint32_t found;
    ParameterRange range;
  } cases[] = {
      {"ImgShiftMFP_FrontH", -7, nullptr, 1, {0, -787, 787}},
      {"BindShift_Front", -7, nullptr, 1, {393, 0, 11811}},
      {"UserPaper_Width", -7, nullptr, 1, {8268, 3937, 12598}},
      {"UserPaper_Width", -7, "PageQZdmOrgUserPaperSettingWidthMM", 1, {2100, 1000, 3200}},
      {"WM_ColorSetting", -2, nullptr, 1, {255, 0, 255}},  // read as WM_TextDensity in mono
      {"Copies", -8, nullptr, 1, {1, 1, 9999}},
      {"Copies", -4, nullptr, 0, {}},
      {"Copies", -6, nullptr, 0, {}},
      {"JobName", -6, nullptr, 1, {0, 1, 63}},
      {"Missing", -2, nullptr, 0, {}},
  };
  for (const Case& c : cases) {
    ParameterRange r;
    // Starts at 9 so that an unwritten result shows. A missing range is not an error: the call
    // returns S_OK and sets this to 0.
    uint32_t found = 9;
    ASSERT_EQ(f.model->GetParameterRange(c.name, c.kind, &r, &found, c.property), S_OK) << c.name;
    EXPECT_EQ(found, c.found) << c.name << " " << c.kind;
    if (found) {
      EXPECT_EQ(r.defaultValue, c.range.defaultValue) << c.name;
      EXPECT_EQ(r.minimum, c.range.minimum) << c.name;
      EXPECT_EQ(r.maximum, c.range.maximum) << c.name;
    }
  }
  ParameterRange r;
  EXPECT_EQ(f.model->GetParameterRange("Copies", -1, &r, nullptr, nullptr), E_INVALIDARG);
}

// Damaged model data: a table whose counts run past the file reads what the
// file holds and stops; a model without a paper table has no papers.
TEST(DeviceModel, DamagedOrIncompleteModelData) {
  TempDir dir;
  auto path = Compile(dir,
                      "file model\n"
                      "table FeatureSetting pairs\n  pair Staple Enable\nend\n"
                      "table MediaType record 156 nochain\n  entry Plain value 257\n  entry Thick value 259\nend\n");
  std::vector<BYTE> bytes = modeltest::ReadAll(path);
  // Raise every table's entry count to 0x7FFFFFFF.
  for (DWORD at = 8; at + 64 <= bytes.size();) {
    // The loop condition makes sure that 64 bytes remain from the table's start, so the count at
    // offset 52 and the link at offset 48 lie inside the buffer.
    modeltest::Put32(bytes, at + 52, 0x7FFFFFFF);
    DWORD next = modeltest::Get32(bytes, at + 48);
    // A link of 0, or one that points backwards or at the table itself, ends the walk. The
    // position therefore always grows and the loop must finish.
    if (next <= at) break;
    at = next;
  }
  auto damaged = modeltest::WriteAll(dir, bytes);
  DeviceModel model(Wide(damaged).c_str());
  FeatureRecordList list;
  EXPECT_EQ(model.GetFeatureOptions("MediaType", &list), S_OK);
  // An ASSERT, because the next lines index the first two options.
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list[0].name, "Plain");
  EXPECT_EQ(list[1].name, "Thick");
  // The walk stays inside the table: at most as many elements as its bytes
  // hold, none of them nameless.
  EXPECT_LT(list.size(), 200u);
  for (const auto& r : list) EXPECT_FALSE(r.name.empty());
  const char* v = nullptr;
  // The settings table had its count raised as well, and its pair is still found.
  EXPECT_EQ(model.GetFeatureSetting("Staple", &v), S_OK);
  EXPECT_STREQ(v, "Enable");

  list.clear();
  // A model file that lacks the table gives S_OK and an empty list, whereas a model without a file
  // gives E_FAIL for the same question.
  EXPECT_EQ(model.GetFeatureOptions("PaperSize", &list), S_OK);
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(model.PaperTable().empty());
  FeatureRecordList half;
  EXPECT_EQ(model.LoadHalfPaperSizes(&half), S_OK);
  EXPECT_TRUE(half.empty());
}

// The sample model: every paper of its table in dots, its identity texts.
TEST(DeviceModel, SampleModel) {
  DeviceModel model((Wide(std::filesystem::path(ZEMRA_PACKAGE_DIR) / "ZEMRAW_D.WRB")).c_str());
  ASSERT_TRUE(model.HasModelFile());
  const char* pdl = nullptr;
  model.GetPdlType(&pdl);
  EXPECT_STREQ(pdl, "PS3");
  EXPECT_EQ(model.FigureType(), 1);
  std::vector<std::string> names;
  for (const auto& p : model.PaperTable()) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"A4", "Letter", "A3", "Legal", "UserPaper"}));
  // 4.2 mm at 600 dpi is 99.2 dots, so the sample's margin differs from the 100 that papers
  // without a margin of their own get.
  EXPECT_EQ(model.PaperTable()[0].MarginDot, 99);  // 4.2 mm
  FeatureRecordList trays;
  model.GetFeatureOptions("InTray", &trays);
  EXPECT_GT(model.InTrayCount(), 0u);
}

}  // namespace
}  // namespace zemra::ptprov

namespace zemra::ptprov {
namespace {

// The filter-control properties of a ticket: a filter-control key of its own
// wins, the overlay setting's values are turned into Driver and Printer, and
// the ticket stays sound.
TEST(DeviceModel, FilterControlProperties) {
  Fixture f(
      "table FeatureSetting pairs\n"
      "  pair BookletPrint Driver\n  pair FltCtrlFCoverPrint Printer\n  pair FCoverPrint Driver\n"
      "  pair Overlay_DlgType SoftAndPrinter2Overlay\n  pair PrintWithBlack Sometimes\n"
      "  pair FltCtrlPrintWithBlack \"\"\n"
      "end\n");
  auto doc = testing::LoadDoc(testing::Ticket(u""));
  PrintTicketDocument ticket(doc.Get());
  ASSERT_EQ(f.model->AddFilterControlProperties(&ticket), S_OK);
  // BookletPrint has no control key, so its own setting is used. For the front cover the control
  // key's Printer beats the setting's Driver. The control key of PrintWithBlack is empty, which
  // counts as missing, and the setting's text is passed on unchanged even though it is neither
  // Driver nor Printer. SaveBlankPaper has neither key, so nothing is written.
  struct Case {
    const char16_t* property;
    const char16_t* value;  // null: not written
  } cases[] = {
      {u"QZdmFeatureBookletPrint", u"Driver"},
      {u"QZdmFeatureFCoverPrint", u"Printer"},
      {u"QZdmOverlay", u"Driver"},
      {u"QZdmPrintWithBlack", u"Sometimes"},
      {u"QZdmSaveBlankPaper", nullptr},
  };
  for (const Case& c : cases) {
    std::u16string q = u"/psf:PrintTicket/psf:Property[@name='ns0000:" + std::u16string(c.property) + u"']";
    if (c.value) q += u"/psf:Value[.='" + std::u16string(c.value) + u"']";
    // For a null value the query names the property alone, so a count of 0 proves that it is
    // absent and not merely different.
    EXPECT_EQ(testing::Count(doc.Get(), q), c.value ? 1 : 0) << testing::Utf8(c.property);
  }
  testing::ExpectJudgedSound(doc.Get());
  DeviceModel empty(u"/nonexistent/ZEMRAW_D.WRB");
  EXPECT_EQ(empty.AddFilterControlProperties(&ticket), E_FAIL);
}

TEST(DeviceModel, SeparatorPageTextsAndCopySecurityNames) {
  // The rel32 fields give the place of a text counted from the start of the record: the 88 at
  // offset 12 leads to "Start", 96 to "Mono", 104 to "End" and 36 to "Sans". The numbers at
  // offsets 24 and 64 are the title and user font sizes.
  Fixture f(
      "table FeatureSetting pairs\n  pair CopyProtect TYPE2\nend\n"
      "table SeparatorPage record 128 nohead\n"
      "  default #0\n"
      "  entry @12 rel32 88 @20 rel32 96 @24 i32 40 @32 rel32 104 @60 rel32 36 @64 i32 0"
      " @36 str8[8] \"Sans\" @88 str8[8] \"Start\" @96 str8[8] \"Mono\" @104 str8[8] \"End\"\n"
      "end\n"
      "table CSE_String\n  entry CSE_COPY\n  entry CSE_MachineSetting2\n  entry Other\nend\n");
  // The items arrive filled with defaults and are replaced in place by name. One that the model
  // does not know or gives no usable value for keeps its text.
  std::vector<NamedTextItem> items = {{"TitleText", "SeparatePage(Start)"}, {"TitleFontName", "Arial"},
                                      {"TitleFontSizePoint", "36"}, {"UserFontName", "Arial"},
                                      {"UserFontSizePoint", "18"}, {"Unknown", "x"}};
  ASSERT_EQ(f.model->ReadSeparatorPageFonts(&items), S_OK);
  EXPECT_EQ(items[0].text, "Start");
  EXPECT_EQ(items[1].text, "Mono");
  EXPECT_EQ(items[2].text, "40");
  EXPECT_EQ(items[3].text, "Sans");
  EXPECT_EQ(items[4].text, "18");  // a size of 0 is not taken
  EXPECT_EQ(items[5].text, "x");
  const char* trailer = nullptr;
  ASSERT_EQ(f.model->GetSeparatorTrailerText(&trailer), S_OK);
  EXPECT_STREQ(trailer, "End");

  // In copy-security mode the copy-protect names read the copy-security
  // table, whose options take the copy-protect names.
  const char* name = nullptr;
  ASSERT_EQ(f.model->GetCopySecurityName("CPE_String", &name), S_OK);
  EXPECT_STREQ(name, "CSE_String");
  FeatureRecordList list;
  ASSERT_EQ(f.model->GetFeatureOptions("CPE_String", &list), S_OK);
  // The prefix CSE_ becomes CPE_, and a name without that prefix stays as it is.
  EXPECT_EQ(Names(list), (std::vector<std::string>{"CPE_COPY", "CPE_MachineSetting2", "Other"}));
  // MachineSetting2 gets 100 + 2. It lies in the range 101 to 108 that devmode_ticket.cpp reads as
  // the machine's stamps when CopyProtect is TYPE2.
  EXPECT_EQ(list[1].value, 102);
  EXPECT_EQ(list[1].hasValue, 1u);
}

}  // namespace
}  // namespace zemra::ptprov

namespace zemra::ptprov {
namespace {

// Sizes and margins at the ends of the 32-bit range give held numbers, not
// an overflow.
TEST(DeviceModel, DamagedPaperSizesStayInRange) {
  Fixture f(
      "table PaperSize record 884 nochain\n"
      "  entry Huge @16 i32 1 @24 i32 2147483647 @28 i32 2147483647 @272 i32 2147483647 @296 u32 1"
      " @448 str8[32] \"HugeHalf\" @484 i32 2147483647 @488 i32 2147483647\n"
      "  entry Dots @16 i32 2 @24 i32 10 @28 i32 10 @40 u32 1 @48 i32 -2147483647 @52 i32 5"
      " @152 i32 600 @156 i32 2147483647 @292 u32 1\n"
      "end\n");
  const auto& papers = f.model->PaperTable();
  ASSERT_EQ(papers.size(), 2u);
  // The width in tenths is multiplied by 10 for hundredths, which passes the 32-bit range, so it
  // is held at the maximum.
  EXPECT_EQ(papers[0].Width, INT32_MAX);
  EXPECT_EQ(papers[0].MarginDot, INT32_MAX);
  // Taking a margin of 2147483647 off twice falls below the 32-bit range, so the result is held at
  // the minimum instead of wrapping round to a positive size.
  EXPECT_EQ(papers[0].PrintableWidthDot, INT32_MIN);
  EXPECT_EQ(papers[1].PrintableWidthDot, INT32_MIN);
  FeatureRecordList half;
  EXPECT_EQ(f.model->LoadHalfPaperSizes(&half), S_OK);
  // One row, because Dots names no half-size partner.
  ASSERT_EQ(f.model->HalfPaperTable().size(), 1u);
  EXPECT_EQ(f.model->HalfPaperTable()[0].Width, INT32_MAX);
}

}  // namespace
}  // namespace zemra::ptprov
