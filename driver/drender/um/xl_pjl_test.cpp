// The fax job's PJL: the sample command file's header and trailer around a
// whole job, judged by the independent PJL checker (pjl_checker.h) and the
// independent PCL XL reader; user texts that try to end their value or line;
// the commands the job's settings choose, group by group.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "drv_internal.h"
#include "fax_job.h"
#include "pclxl_reader.h"
#include "pjl_checker.h"
#include "test_pdev.h"
#include "testsupport.h"
#include "xl_pjl.h"

namespace {

using pjlcheck::PjlLine;

void LoadInto(TestPdev& p, const std::filesystem::path& file) {
  FreeModelCommandFileXL(p.get());
  p->commands = new FaxCommandState;
  ASSERT_TRUE(LoadCommandFile(modeltest::Wide(file).c_str(), &p->commands->file));
  ASSERT_TRUE(p->commands->file.problems.empty());
}

void LoadSample(TestPdev& p) { LoadInto(p, std::filesystem::path(ZEMRA_PACKAGE_DIR) / "ZEMRAS_M.WRB"); }

void PutWide(BYTE* at, const std::u16string& s) {
  for (size_t i = 0; i < s.size(); ++i) StoreField<char16_t>(at, 2 * i, s[i]);
  StoreField<char16_t>(at, 2 * s.size(), 0);
}

// A fax hand-off of the given recipients' numbers. The job owns what it was
// handed (the end of the document frees it); Detach frees what a test
// handed over without ending a document.
struct FaxHandOff {
  BYTE* block = static_cast<BYTE*>(std::calloc(faxjob::kFaxBlockSize, 1));
  BYTE* recipients = static_cast<BYTE*>(std::calloc(faxjob::kRecipientArraySize, 1));
  void Attach(TestPdev& p, const std::vector<std::u16string>& numbers) {
    for (size_t i = 0; i < numbers.size(); ++i)
      PutWide(recipients + i * faxjob::kRecipientSize + faxjob::kRecipientNumber, numbers[i]);
    p->faxJobBlock = block;
    p->recipients = recipients;
    p->recipientCount = static_cast<WORD>(numbers.size());
  }
  void Detach(TestPdev& p) {
    std::free(p->faxJobBlock);
    std::free(p->recipients);
    p->faxJobBlock = p->recipients = nullptr;
    p->recipientCount = 0;
  }
};

std::string Header(TestPdev& p) {
  OutputPJL_StartCommandXL(p.get());
  const std::vector<BYTE> b = p.Take();
  return std::string(b.begin(), b.end());
}

std::vector<std::string> SetLines(const std::vector<PjlLine>& lines, const std::string& prefix) {
  std::vector<std::string> out;
  for (const PjlLine& l : lines)
    if (l.command == "SET" && l.rest.rfind(prefix, 0) == 0) out.push_back(l.rest);
  return out;
}

// A whole fax job on a test device: the PJL header, the PCL XL stream the
// reader accepts, and the PJL trailer after it.
TEST(FaxPjl, WholeJobIsFramedByTheSampleHeaderAndTrailer) {
  TestPdev p;
  SpoolerCapture spooler;
  LoadSample(p);
  FaxHandOff fax;
  fax.Attach(p, {u"0301234567", u"0409876543"});
  OEMDEV_FAX& s = p->settings.devmode.oemdev;
  s.nCopies = 2;
  s.bCollate = 1;
  s.nResoH = 200;
  SURFOBJ so{};
  so.dhpdev = reinterpret_cast<DHPDEV>(p.get());
  ASSERT_TRUE(DrvStartDoc(&so, const_cast<LPWSTR>(u"report.pdf"), 7));
  ASSERT_TRUE(DrvStartPage(&so));
  plat::ddi::Brush brush;
  RECTL r{10, 10, 200, 100};
  ASSERT_TRUE(DrvBitBlt(&so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &brush.obj, nullptr, 0xF0F0));
  ASSERT_TRUE(DrvSendPage(&so));
  ASSERT_TRUE(DrvEndDoc(&so, 0));
  fax.Detach(p);

  const std::string job(spooler.bytes.begin(), spooler.bytes.end());
  pclxl::Stream stream;
  std::string error;
  ASSERT_TRUE(pclxl::ParseJob(spooler.bytes.data(), spooler.bytes.size(), &stream, &error)) << error;
  EXPECT_TRUE(pclxl::CheckStructure(stream).empty());
  const size_t xl = job.find(") HP-PCL XL;");
  ASSERT_NE(xl, std::string::npos);
  std::vector<PjlLine> lines;
  ASSERT_TRUE(pjlcheck::CheckPjlHeader(job.substr(0, xl), &lines)) << job.substr(0, xl);
  EXPECT_TRUE(pjlcheck::CheckPjlTrailer(job.substr(stream.end))) << job.substr(stream.end);
  EXPECT_EQ(lines.back().rest, "LANGUAGE=PCLXL");
  EXPECT_EQ(SetLines(lines, "JOBNAME"), std::vector<std::string>{"JOBNAME=\"report.pdf\""});
  EXPECT_EQ(SetLines(lines, "QTY"), std::vector<std::string>{"QTY=2"});
  EXPECT_EQ(SetLines(lines, "FAXRESOLUTION"), std::vector<std::string>{"FAXRESOLUTION=200"});
  EXPECT_EQ(SetLines(lines, "FAXNUMBER"),
            (std::vector<std::string>{"FAXNUMBER0=\"0301234567\"", "FAXNUMBER1=\"0409876543\""}));
  EXPECT_EQ(SetLines(lines, "FAXDELAY"), std::vector<std::string>{"FAXDELAY=OFF"});
}

// Texts of users, documents and recipients never end their value or start a
// PJL line of their own; a pair of backslashes in a value stays a pair (only
// template text turns escapes into line breaks); a fax number that is not
// digits only is not sent at all.
TEST(FaxPjl, UserTextsCannotStartANewPjlLine) {
  const std::u16string hostile[] = {
      u"a\"b",
      u"a\r\n@PJL SET FAXNUMBER9=\"666\"",
      u"a\\\\r\\\\n@PJL ENTER LANGUAGE=PCL",
      u"a\x1B%-12345X@PJL EOJ",
      u"tab\there\x7F\x01\x1F",
      u"x\\\\y",
  };
  for (const std::u16string& text : hostile) {
    SCOPED_TRACE(std::string(text.begin(), text.end()));
    TestPdev p;
    LoadSample(p);
    FaxHandOff fax;
    fax.block[4] = fax.block[48] = 1;  // sub-address and sender id on
    PutWide(fax.block + 6, text.substr(0, 20));
    PutWide(fax.block + 50, text.substr(0, 20));
    fax.Attach(p, {u"12345", text.substr(0, 80)});
    PutWide(reinterpret_cast<BYTE*>(p->documentName), text);
    PutWide(reinterpret_cast<BYTE*>(&p->settings.devSettings) + 1189, text.substr(0, 16));
    BYTE* o = reinterpret_cast<BYTE*>(&p->settings.devmode.oemdev);
    o[6810] = 1;  // e-mail notice on, to the hostile address
    PutWide(o + 6812, text);
    const std::string header = Header(p);
    fax.Detach(p);
    std::vector<PjlLine> lines;
    ASSERT_TRUE(pjlcheck::CheckPjlHeader(header, &lines)) << header;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const PjlLine& l) { return l.command == "ENTER"; }), 1);
    for (const PjlLine& l : lines) EXPECT_NE(l.command, "EOJ");
    EXPECT_EQ(SetLines(lines, "EMAILADDRESS").size(), 1u) << header;
    // Only the valid number is sent, under its own index.
    EXPECT_EQ(SetLines(lines, "FAXNUMBER"), std::vector<std::string>{"FAXNUMBER0=\"12345\""}) << header;
  }
  TestPdev p;
  LoadSample(p);
  PutWide(reinterpret_cast<BYTE*>(p->documentName), u"x\\\\y");
  const std::string header = Header(p);
  EXPECT_NE(header.find("JOBNAME=\"x\\\\y\"\r\n"), std::string::npos) << header;
}

// The groups of a command file, in the file's order, write the commands the
// job's settings choose; a group the header does not know, and a command a
// group does not hold, write nothing.
TEST(FaxPjl, GroupsWriteTheCommandsTheSettingsChoose) {
  modeltest::TempDir dir;
  auto group = [](const std::string& name, std::vector<std::string> commands) {
    std::string g = "  section " + name + "\n";
    for (const std::string& c : commands)
      g += "    command " + c + " \"" + (c == "SecPassword" ? "P=%s{SET(SecPassword),72,,DES}" : c) + "\\n\"\n";
    return g;
  };
  const std::string source =
      "file command\ntable PJL_StartCommand sections\n" +
      group("NonUI2", {"EnterLang", "DrvVersion"}) + group("Trim", {"TrimON", "TrimOFF"}) +
      group("Nup", {"2up", "4up", "6up", "9up", "16up"}) + group("Duplex", {"DuplexON", "DuplexOFF"}) +
      group("Layout", {"LayoutNormal", "LayoutAdhesive", "LayoutRpt2in1", "LayoutBooklet4in1", "LayoutNormal2in1"}) +
      group("QualityAdjustMode", {"QAM_Detail", "QAM_Simple"}) +
      group("ColAdj_Brightness", {"ColAdj_Brightness", "ColAdj_BrightnessText", "ColAdj_BrightnessPhoto", "ColAdj_BrightnessGraph"}) +
      group("ColAdj_Cyan", {"ColAdj_Cyan", "ColAdj_CyanText", "ColAdj_CyanPhoto", "ColAdj_CyanGraph"}) +
      group("ColAdj_PureBlack", {"OT_PureBlack_OFF", "OT_PureBlack_ON", "OT_Auto", "OT_PureBlack_OFF1",
                                 "OT_PureBlack_ON2", "OT_Auto3", "OT_Auto1", "OT_Auto2"}) +
      group("ColAdj_Screen", {"OT_ScreenReso", "OT_ScreenAuto"}) +
      group("ColAdj_Smoothing", {"OT_SmoothAuto", "OT_SmoothAuto2", "OT_SmoothAuto3"}) +
      group("Collate", {"CollateON", "CollateOFF"}) + group("CustomPaper", {"CustomPaper"}) +
      group("Embeded_1", {"PerPageSet"}) + group("NoSuchGroup", {"TrimON"}) +
      group("OutputMethod", {"NormalPrint", "SecurePrint", "SecurePrintId", "SecPassword"}) + "end\n";
  const std::filesystem::path file = modeltest::Compile(dir, source, "G_M.WRB");
  struct Case {
    const char* name;
    std::function<void(BYTE* o)> set;
    std::string commands;
  };
  const std::string base = "DrvVersion\nEnterLang\nTrimOFF\nDuplexON\nLayoutNormal\nQAM_Simple\n"
                           "ColAdj_Brightness\nColAdj_Cyan\nOT_Auto\nOT_ScreenAuto\nOT_SmoothAuto\nCollateOFF\n"
                           "CustomPaper\nNormalPrint\n";
  const Case cases[] = {
      {"defaults", [](BYTE*) {}, base},
      {"trim, 4-up, simplex", [](BYTE* o) { o[2491] = 1; o[1368] = 1; o[1369] = 2; o[2402] = 1; },
       "DrvVersion\nEnterLang\nTrimON\n4up\nDuplexOFF\nLayoutNormal\nQAM_Simple\nColAdj_Brightness\nColAdj_Cyan\n"
       "OT_Auto\nOT_ScreenAuto\nOT_SmoothAuto\nCollateOFF\nCustomPaper\nNormalPrint\n"},
      {"a poster counts as no N-up; booklet without device booklet",
       [](BYTE* o) { o[1368] = 1; o[1369] = 8; o[2402] = 3; },
       "DrvVersion\nEnterLang\nTrimOFF\nDuplexOFF\nLayoutBooklet4in1\nQAM_Simple\nColAdj_Brightness\nColAdj_Cyan\n"
       "OT_Auto\nOT_ScreenAuto\nOT_SmoothAuto\nCollateOFF\nCustomPaper\nNormalPrint\n"},
      {"whole page: screen 2",
       [](BYTE* o) { o[3440] = 2; },
       "DrvVersion\nEnterLang\nTrimOFF\nDuplexON\nLayoutNormal\nQAM_Simple\nColAdj_Brightness\nColAdj_Cyan\n"
       "OT_Auto\nOT_ScreenReso\nOT_SmoothAuto\nCollateOFF\nCustomPaper\nNormalPrint\n"},
      // Per object: three pure-black commands, brightness per object (its
      // Text/Photo/Graph commands), the balance per object, smoothing off
      // per object on a model that does not enable it, absent screen
      // commands written as nothing.
      {"per object: pure black 1, 2, 0",
       [](BYTE* o) { o[3429] = 1; o[3450] = 1; o[3461] = 2; o[3474] = 0; },
       "DrvVersion\nEnterLang\nTrimOFF\nDuplexON\nLayoutNormal\nQAM_Detail\nColAdj_BrightnessText\n"
       "ColAdj_BrightnessPhoto\nColAdj_BrightnessGraph\nColAdj_CyanText\nColAdj_CyanPhoto\nColAdj_CyanGraph\n"
       "OT_PureBlack_OFF1\nOT_PureBlack_ON2\nOT_Auto3\nCollateOFF\nCustomPaper\nNormalPrint\n"},
      {"match settings 2: choice groups write nothing",
       [](BYTE* o) { o[3429] = 2; },
       "DrvVersion\nEnterLang\nTrimOFF\nDuplexON\nLayoutNormal\nQAM_Simple\nColAdj_BrightnessText\n"
       "ColAdj_BrightnessPhoto\nColAdj_BrightnessGraph\nColAdj_Cyan\nCollateOFF\nCustomPaper\nNormalPrint\n"},
      {"collate, secure print: the password is never written",
       [](BYTE* o) { o[600] = 1; o[603] = 3; },
       "DrvVersion\nEnterLang\nTrimOFF\nDuplexON\nLayoutNormal\nQAM_Simple\nColAdj_Brightness\nColAdj_Cyan\n"
       "OT_Auto\nOT_ScreenAuto\nOT_SmoothAuto\nCollateON\nCustomPaper\nSecurePrint\nSecurePrintId\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPdev p;
    LoadInto(p, file);
    c.set(reinterpret_cast<BYTE*>(&p->settings.devmode.oemdev));
    EXPECT_EQ(Header(p), c.commands);
  }
  // The collated copy count is kept for the job; twelve stored custom papers
  // (a damaged count) write ten commands, each with its index.
  TestPdev p;
  LoadInto(p, file);
  p->settings.devmode.oemdev.bCollate = 1;
  p->settings.devmode.oemdev.nCopies = 5;
  p->commands->customPaperCount = 12;
  const std::string header = Header(p);
  EXPECT_EQ(p->commands->collatedCopies, 5u);
  size_t count = 0;
  for (size_t at = header.find("CustomPaper\n"); at != std::string::npos; at = header.find("CustomPaper\n", at + 1)) ++count;
  EXPECT_EQ(count, 10u);
  EXPECT_EQ(p->commands->customPaper, 9);
}

// Per-page settings: "Embeded_1" writes "PerPageSet" once for every entry of
// the job's inter-sheet list, each with its own index and inserted pages (an
// entry without inserted pages drops its command); other numbers, a name
// without its number, and settings without per-page settings write nothing.
TEST(FaxPjl, PerPageSettingsWriteOneCommandAnEntry) {
  modeltest::TempDir dir;
  const std::string command = "    command PerPageSet \"P%s{SET(PPSIndex1),5,,} I%s{SET(PPSInsertPages),5,,} "
                              "Q%s{SET(PPSIndex),5,,}\\n\"\n";
  const std::filesystem::path file = modeltest::Compile(
      dir,
      "file command\ntable PJL_StartCommand sections\n  section Embeded_1\n" + command + "  section Embeded_0\n" +
          command + "  section Embeded_11\n" + command + "  section Embeded\n" + command + "end\n",
      "P_M.WRB");
  const INT16 inserted[] = {0, 3, 2};
  for (bool perPage : {true, false}) {
    SCOPED_TRACE(perPage ? "per-page settings" : "no per-page settings");
    TestPdev p;
    LoadInto(p, file);
    auto* list = static_cast<BYTE*>(std::calloc(1, 82 + 3 * 574));
    StoreField<DWORD>(list, 34, 3);
    for (int i = 0; i < 3; ++i) StoreField<INT16>(list, 82 + 574 * size_t(i) + 568, inserted[i]);
    p->interSheetList = list;
    reinterpret_cast<BYTE*>(&p->settings.devmode.oemdev)[2534] = perPage ? 1 : 0;
    EXPECT_EQ(Header(p), perPage ? "P2 I3 Q4\nP3 I2 Q5\n" : "");
    std::free(p->interSheetList);
    p->interSheetList = nullptr;
  }
}

// Placeholders: the family rule, values cut to their length, a cipher never
// answered in the clear, unknown keywords empty.
TEST(FaxPjl, KeywordResolution) {
  TestPdev p;
  OEMDEV_FAX& s = p->settings.devmode.oemdev;
  s.nCopies = 12;
  BYTE* o = reinterpret_cast<BYTE*>(&s);
  o[3429] = 0;
  o[3435] = static_cast<BYTE>(-3);  // cyan balance
  o[2436] = 7;                      // front image shift x, direction byte 0: negated
  PutWide(o + 714, u"box\"file\r\n");
  o[3108] = 3;                                        // pattern size
  StoreField<INT16>(o, 3110, 2);                      // angle
  StoreField<INT16>(o, 3128, -1);                     // density without composition
  o[3408] = 4, o[3413] = 9, o[3417] = 1;              // same overlay both sides
  std::memcpy(o + 7420, "1234567", 7);                // an access number that fills its field
  PutWide(o + 6812, u"me@example.org\r\n@PJL EOJ");  // an address that tries a line of its own
  const struct {
    bool system;
    const char* keyword;
    PjlCipher cipher;
    bool ok;
    std::string value;
  } cases[] = {
      {false, "Copies", PjlCipher::kNone, true, "12"},
      {true, "Copies", PjlCipher::kNone, false, ""},
      {false, "UserName", PjlCipher::kNone, false, ""},
      {false, "JobNameCustom", PjlCipher::kNone, false, ""},
      {false, "ColAdj_Cyan", PjlCipher::kNone, true, "-3"},
      {true, "ColAdj_Cyan", PjlCipher::kNone, false, ""},
      {true, "ColAdj_CyanText", PjlCipher::kNone, true, ""},
      {false, "ColAdj_CyanText", PjlCipher::kNone, true, ""},
      {false, "ImgShiftMFP_FrontH", PjlCipher::kNone, true, "-7"},
      {false, "BoxFileName", PjlCipher::kNone, true, "boxfile"},
      {false, "PBMode", PjlCipher::kNone, true, ""},
      {false, "PublicUser", PjlCipher::kNone, true, "Public"},
      {false, "NoSuchKeyword", PjlCipher::kNone, true, ""},
      {true, "NoSuchKeyword", PjlCipher::kNone, true, ""},
      {false, "Copies", PjlCipher::kDes, false, ""},
      {false, "SecPassword", PjlCipher::kNone, false, ""},
      {false, "PCFaxNumber", PjlCipher::kNone, false, ""},  // no recipients
      {false, "CP_Date", PjlCipher::kNone, false, ""},       // date switch off
      {false, "CP_PatSize", PjlCipher::kNone, true, "LARGE"},
      {false, "CP_Angle", PjlCipher::kNone, true, "315"},
      {false, "CP_Density", PjlCipher::kNone, true, "DENSITYL1"},
      {false, "DevOvlBackSelNameAsNumber", PjlCipher::kNone, true, "4"},  // the front side's
      {false, "AccessNumber", PjlCipher::kNone, true, "123456"},
      {false, "EmailAddress", PjlCipher::kNone, true, "me@example.org@PJL EOJ"},
  };
  for (const auto& c : cases) {
    PjlPlaceholder ph;
    ph.system = c.system;
    ph.keyword = c.keyword;
    ph.cipher = c.cipher;
    std::string v = "stale";
    EXPECT_EQ(OutputPJL_ResolveKeywordXL(p.get(), ph, &v), c.ok) << c.keyword;
    EXPECT_EQ(v, c.value) << c.keyword;
  }
  // The expander cuts a value to its declared length and drops an /OMIT
  // command whose value is empty; a malformed placeholder writes nothing.
  const std::string cut = "\"Q=%s{SET(Copies),1,,}\\n\"";
  const std::string omitted = "\"E=%s{SET(PBMode),9,,}\\n\" /OMIT";
  const std::string malformed = "\"B=%s{SET(Copies\\n\"";
  const std::string empty;
  EXPECT_TRUE(OutputPJL_ExpandCommandXL(p.get(), &cut));
  EXPECT_TRUE(OutputPJL_ExpandCommandXL(p.get(), &omitted));
  EXPECT_FALSE(OutputPJL_ExpandCommandXL(p.get(), &malformed));
  EXPECT_TRUE(OutputPJL_ExpandCommandXL(p.get(), &empty));
  const std::vector<BYTE> written = p.Take();
  EXPECT_EQ(std::string(written.begin(), written.end()), "Q=1\n");
  EXPECT_FALSE(OutputPJL_ExpandCommandXL(p.get(), nullptr));
}

// The copy-protect pattern: the slots fill from the first in their order,
// the rest stay OFF; the pattern index is the fixed stamp's number or the
// recorded stamp's.
TEST(FaxPjl, CopyProtectPatterns) {
  struct Case {
    const char* name;
    std::vector<std::pair<WORD, BYTE>> bytes;  // settings offset, value
    const char* pattern;
    const char* pattern2;
    const char* index;
  };
  const Case cases[] = {
      {"stamp in the arbitrary form, date, time, serial number",
       {{3100, 1}, {3101, 1}, {3104, 1}, {3106, 1}, {3112, 1}, {3160, 1}},
       "ARBITRARY,DATE,TIME,SERIALNUMBER,OFF,OFF,OFF,OFF", "ARBITRARY,DATE,TIME,SERIALNUMBER,OFF,OFF,OFF,OFF",
       "0,0,0,0,0,0,0,0"},
      {"stamp off, date only", {{3104, 1}}, "DATE,OFF,OFF,OFF,OFF,OFF,OFF,OFF",
       "DATE,OFF,OFF,OFF,OFF,OFF,OFF,OFF", "0,0,0,0,0,0,0,0"},
      {"fixed stamp 3 with copy protection; numbering and job id only in the second",
       {{3022, 1}, {3100, 1}, {3102, 3}, {3113, 1}, {3114, 1}}, "FIXED,OFF,OFF,OFF,OFF,OFF,OFF,OFF",
       "FIXED,NUMBERING,JOBID,OFF,OFF,OFF,OFF,OFF", "3,0,0,0,0,0,0,0"},
      {"recorded stamp 7", {{3022, 1}, {3100, 1}, {3101, 1}, {3102, 3}, {3103, 7}},
       "ARBITRARY,OFF,OFF,OFF,OFF,OFF,OFF,OFF", "ARBITRARY,OFF,OFF,OFF,OFF,OFF,OFF,OFF", "7,0,0,0,0,0,0,0"},
      {"stamp on without copy protection", {{3100, 1}, {3104, 1}}, "OFF,DATE,OFF,OFF,OFF,OFF,OFF,OFF",
       "OFF,DATE,OFF,OFF,OFF,OFF,OFF,OFF", "0,0,0,0,0,0,0,0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPdev p;
    BYTE* o = reinterpret_cast<BYTE*>(&p->settings.devmode.oemdev);
    for (const auto& [at, v] : c.bytes) o[at] = v;
    for (const auto& [keyword, expected] : {std::pair<const char*, const char*>{"CP_Pattern", c.pattern},
                                            {"CP_Pattern2", c.pattern2}, {"CP_PatIdx", c.index}}) {
      PjlPlaceholder ph;
      ph.keyword = keyword;
      std::string v;
      EXPECT_TRUE(OutputPJL_ResolveKeywordXL(p.get(), ph, &v)) << keyword;
      EXPECT_EQ(v, expected) << keyword;
    }
  }
}

// Where a page lies on its sheet: N-up and layout swap it, a poster does not.
TEST(FaxPjl, EffectiveOrientation) {
  const struct {
    BYTE nupOn, nup, layout;
    INT given, expected;
  } cases[] = {
      {0, 0, 0, 1, 1}, {1, 1, 0, 1, 2}, {1, 3, 0, 2, 1}, {1, 2, 0, 2, 2},
      {1, 1, 1, 1, 1},  // 2-up and layout: swapped twice
      {1, 8, 1, 1, 1},  // a poster: neither
      {0, 0, 1, 1, 2},
  };
  for (const auto& c : cases) {
    OEMDEV_FAX s{};
    BYTE* o = reinterpret_cast<BYTE*>(&s);
    o[1368] = c.nupOn;
    o[1369] = c.nup;
    o[2492] = c.layout;
    EXPECT_EQ(GetEffectiveOrientation(c.given, s), c.expected) << int(c.nup) << " " << int(c.layout);
  }
}

}  // namespace
