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
#include "stored_cipher.h"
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

// The process's model data for one test.
struct ModelScope {
  explicit ModelScope(const std::filesystem::path& file) { ok = LoadRenderModelDataFile(modeltest::Wide(file).c_str()); }
  ~ModelScope() {
    if (ok) ReleaseRenderModelData();
  }
  bool ok = false;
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
  ModelScope model(std::filesystem::path(ZEMRA_PACKAGE_DIR) / "ZEMRAS_D.WRB");
  ASSERT_TRUE(model.ok);
  TestPdev p;
  SpoolerCapture spooler;
  LoadSample(p);
  ASSERT_TRUE(LoadFaxPjlModel((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/ZEMRAS_D.WRB").c_str(), &p->commands->model));
  FaxHandOff fax;
  fax.Attach(p, {u"0301234567", u"0409876543"});
  OEMDEV_FAX& s = p->settings.devmode.oemdev;
  s.nCopies = 2;
  s.bCollate = 1;
  s.nResoH = 200;
  s.nPaperSize = 9;
  s.nOutPaperSize = 356;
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
  EXPECT_EQ(SetLines(lines, "PAPER"), std::vector<std::string>{"PAPER=A4"});
  EXPECT_EQ(SetLines(lines, "USERAUTH"), std::vector<std::string>{"USERAUTH=OFF"});
}

// The sample model enciphers the fax sender id (a password of the remote
// machine's mailbox) with the AES value cipher: the header passes the PJL
// checker, the clear text is nowhere in it, and the value deciphers with the
// key of the machine's family (the machine record's "EncryptionKey"), or
// with the device key the UI side handed over in the job's device options.
TEST(FaxPjl, SampleSenderIdGoesOutEnciphered) {
  ModelScope model(std::filesystem::path(ZEMRA_PACKAGE_DIR) / "ZEMRAS_D.WRB");
  ASSERT_TRUE(model.ok);
  const char kDeviceKey[] = "K1L2M3N4O5P6Q7R8S9T0";
  for (bool handedOver : {false, true}) {
    SCOPED_TRACE(handedOver ? "device key" : "family key");
    TestPdev p;
    LoadSample(p);
    ASSERT_TRUE(LoadFaxPjlModel((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/ZEMRAS_D.WRB").c_str(), &p->commands->model));
    if (handedOver) {
      DevOptionArea& area = p->settings.devSettings.DevOption;
      BYTE key[74] = {};
      std::memcpy(key, kDeviceKey, sizeof kDeviceKey - 1);
      const DWORD length = cipher::EncryptPassword(p->commands->model.passwords, nullptr, key, 73);
      ASSERT_GT(length, 0u);
      std::memcpy(area.EncryptedKey, key, sizeof area.EncryptedKey);
      area.EncryptedKeyLength = INT16(length);
      area.EncryptionKey = 1;
    }
    FaxHandOff fax;
    fax.block[48] = 1;
    PutWide(fax.block + 50, u"S\"1d\r\n42");
    fax.Attach(p, {u"12345"});
    const std::string header = Header(p);
    fax.Detach(p);
    std::vector<PjlLine> lines;
    ASSERT_TRUE(pjlcheck::CheckPjlHeader(header, &lines)) << header;
    const std::vector<std::string> sid = SetLines(lines, "FAXSENDID=");
    ASSERT_EQ(sid.size(), 1u) << header;
    const std::string hex = sid[0].substr(std::string("FAXSENDID=\"").size(), 32);
    ASSERT_EQ(sid[0], "FAXSENDID=\"" + hex + "\"");
    EXPECT_EQ(header.find("1d"), std::string::npos);
    std::vector<BYTE> b;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(BYTE(std::stoi(hex.substr(i, 2), nullptr, 16)));
    b.resize(b.size() + 1, 0);
    // The FAMILY-35 row of the key file: key id 3, model id 1.
    const DWORD n = handedOver ? cipher::AesDecryptText(b.data(), DWORD(b.size() - 1), DWORD(b.size()),
                                                        reinterpret_cast<const BYTE*>(kDeviceKey), 0, 0)
                               : cipher::AesDecryptText(b.data(), DWORD(b.size() - 1), DWORD(b.size()), nullptr, 3, 1);
    ASSERT_GT(n, 0u);
    // The user-text rule drops the quote and the line break first.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()), n), "S1d42");
  }
}

// Texts of users, documents and recipients never end their value or start a
// PJL line of their own; a pair of backslashes in a value stays a pair (only
// template text turns escapes into line breaks); a fax number of other
// characters than the dialling ones is not sent at all.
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
       [](BYTE* o) { o[600] = 1; o[603] = 3; std::memcpy(o + 638, "secret", 6); StoreField<INT16>(o, 712, 6); },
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
  StoreField<INT32>(o, 3138, 123456);                 // a damaged start page, past the command's width
  StoreField<INT32>(o, 3142, 42);                     // start number
  StoreField<INT32>(o, 3146, 0);                      // a chapter number out of its range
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
      {false, "Copies", PjlCipher::kDes, true, "12"},  // the model sends values plain
      {false, "SecPassword", PjlCipher::kNone, false, ""},
      {false, "PCFaxNumber", PjlCipher::kNone, false, ""},  // no recipients
      {false, "CP_Date", PjlCipher::kNone, false, ""},       // date switch off
      {false, "CP_PatSize", PjlCipher::kNone, true, "LARGE"},
      {false, "CP_Angle", PjlCipher::kNone, true, "315"},
      {false, "CP_Density", PjlCipher::kNone, true, "DENSITYL1"},
      {false, "DevOvlBackSelNameAsNumber", PjlCipher::kNone, true, "4"},  // the front side's
      {false, "AccessNumber", PjlCipher::kNone, true, "123456"},
      {false, "EmailAddress", PjlCipher::kNone, true, "me@example.org@PJL EOJ"},
      {false, "DPE_PageNumStartPage", PjlCipher::kNone, true, "1"},
      {false, "DPE_PageNumStartNum", PjlCipher::kNone, true, "42"},
      {false, "DPE_PN_ChapterNum", PjlCipher::kNone, true, "1"},
  };
  for (const auto& c : cases) {
    PjlPlaceholder ph;
    ph.system = c.system;
    ph.keyword = c.keyword;
    ph.cipher = c.cipher;
    ph.maxLength = 64;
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


// A model with lists, tray keys, device options and the switches the header
// reads; loaded as the process's model data and as the job's lists.
const char kListModel[] = R"(file model
table FeatureSetting pairs
  pair HardSecurityMode Enable
  pair InterimAuthenticSetting Enable
  pair PrintPosition Enable
  pair PPS_HolePunch Enable
end
table UserPaper_Width
  range 1000 3200 2100
end
table UserPaper_Length
  range 1480 4570 2970
end
table PaperSize record 884 nochain
  entry A4 wide "A4" @16 u32 9 @24 u32 2100 @28 u32 2970
  entry A3 wide "A3" @16 u32 8 @24 u32 2970 @28 u32 4200 @448 str8[32] "A4" @480 u32 9 @484 u32 2100 @488 u32 2970 @492 str8[8] "A4A4"
  entry UserPaper wide "User" @16 u32 256 @24 u32 1000 @28 u32 1480 @32 u32 3200 @36 u32 4570
end
table InTray record 156 nochain
  entry InTrayAuto wide "Auto" value 7 @24 u32 1 @28 str8[128] "AUTO"
  entry InTray1 wide "Tray 1" value 257 @24 u32 1 @28 str8[128] "TRAY1"
  entry InTray2 wide "Tray 2" value 258 @24 u32 1 @28 str8[128] "TRAY2"
  entry InTray3 wide "Tray 3" value 259 @24 u32 0 @28 str8[128] "TRAY3"
end
table ALL_InTray record 156 nochain
  entry InTray2 wide "Tray 2" value 258 @28 str8[128] "Tray 2"
  entry InTrayManual wide "Bypass" value 4 @28 str8[128] "Bypass \"Tray\""
  entry PITray2 wide "Inserter" value 1002 @28 str8[128] "Inserter 2"
end
table MediaType record 156 nochain
  entry MediaPlain wide "Plain" value 257 @28 str8[128] "PLAIN"
  entry MediaThick wide "Thick" value 259 @28 str8[128] "THICK"
end
table MediaWeight record 148 nochain
  entry WeightNormal wide "Normal" value 258 @16 str8[128] "NORMAL"
end
table MediaColor record 148 nochain
  entry ColorYellow wide "Yellow" value 259 @16 str8[128] "YELLOW"
end
table OutputTray record 148 nochain
  entry OutBinUpper wide "Upper" value 258 @16 str8[128] "UPPER"
  entry OutBinFinisher wide "Finisher" value 259 @16 str8[128] "FINISHER"
end
table Staple record 148 nochain
  entry StapleOff wide "Off" value 1 @16 str8[128] "OFF"
  entry OneStapleLeftTop wide "Top Left" value 3 @16 str8[128] "LEFT1POINT"
end
table DeviceOption record 28 nochain
  entry OpMachine wide "Machine"
  entry DevUserAuthentication wide "User Authentication"
  entry DevAccountTrack wide "Account Track"
end
table OpMachine
  entry M30F wide "30 ppm"
end
table DevUserAuthentication
  entry DevUserAuthentic_Dis wide "Off"
  entry DevUserAuthentic_Engin wide "Device"
  entry DevUserAuthentic_GeneralSV wide "Server"
  entry DevUserAuthentic_InterSV wide "Intermediate Server"
end
table DevAccountTrack
  entry DevAccountTrack_Dis wide "Off"
  entry DevAccountTrack_On wide "On"
end
)";

// A per-tray media record: tray, type, weight, colour, pre-punched.
void PutTrayMedia(BYTE* o, int record, INT32 tray, INT16 type, INT16 weight, INT16 color, BYTE punched) {
  const size_t at = 168 + 43 * size_t(record);
  StoreField<INT32>(o, at + 32, tray);
  StoreField<INT16>(o, at + 36, type);
  StoreField<INT16>(o, at + 38, weight);
  StoreField<INT16>(o, at + 40, color);
  o[at + 42] = punched;
}

// Trays, media, output trays, cover trays and the other values named by the
// model's lists and tray keys; a name that would end its value loses its
// quotes; a tray no key holds drops the command.
TEST(FaxPjl, ModelListsNameTraysMediaAndPapers) {
  modeltest::TempDir dir;
  const std::filesystem::path model = modeltest::Compile(dir, kListModel, "L_D.WRB");
  ModelScope scope(model);
  ASSERT_TRUE(scope.ok);
  struct Case {
    const char* name;
    const char* keyword;
    std::function<void(BYTE* o, RenderPdev* pdev)> set;
    bool ok;
    std::string value;
  };
  const auto none = [](BYTE*, RenderPdev*) {};
  const Case cases[] = {
      {"the source's tray", "InTray", [](BYTE* o, RenderPdev*) { StoreField<INT16>(o, 120, 258); }, true, "TRAY2"},
      {"a tray the model does not offer ends the list", "InTray",
       [](BYTE* o, RenderPdev*) { StoreField<INT16>(o, 120, 259); }, true, ""},
      {"media type of the settings", "MediaType", [](BYTE* o, RenderPdev*) { StoreField<INT16>(o, 122, 259); }, true,
       "THICK"},
      {"no per-tray media: no weight", "MediaWeight", none, false, ""},
      {"output tray", "OutputTray", [](BYTE* o, RenderPdev*) { StoreField<INT16>(o, 2484, 259); }, true, "FINISHER"},
      {"output tray not listed", "OutputTray", [](BYTE* o, RenderPdev*) { StoreField<INT16>(o, 2484, 300); }, true, ""},
      {"no paper arrangement list", "PaperArrangement", none, false, ""},
      {"front cover as the document's source", "FrontCoverTray",
       [](BYTE* o, RenderPdev*) { StoreField<INT16>(o, 120, 258), StoreField<INT16>(o, 2514, 32767); }, true,
       "Tray 2"},
      {"back cover tray no key holds", "BackCoverTray", [](BYTE* o, RenderPdev*) { StoreField<INT16>(o, 2518, 999); },
       false, ""},
      {"transparency tray, quotes removed", "OHPOpTray", [](BYTE* o, RenderPdev*) { StoreField<INT16>(o, 2522, 4); },
       true, "Bypass Tray"},
      {"front cover media of its tray", "FCTrayMediaType",
       [](BYTE* o, RenderPdev*) { StoreField<INT16>(o, 2514, 258), PutTrayMedia(o, 2, 258, 259, 258, 259, 1); }, true,
       "THICK"},
      {"front cover pre-punched", "FCTrayMediaPrePunched",
       [](BYTE* o, RenderPdev*) { StoreField<INT16>(o, 2514, 258), PutTrayMedia(o, 2, 258, 259, 258, 259, 1); }, true,
       "ON"},
      {"back cover tray without a record", "BCTrayMediaColor", [](BYTE* o, RenderPdev*) { StoreField<INT16>(o, 2518, 4); },
       true, "NOSET"},
      {"binding right", "Binding", [](BYTE* o, RenderPdev*) { o[2419] = 16; }, true, "RIGHT"},
      {"binding top", "Binding", [](BYTE* o, RenderPdev*) { o[2419] = 6; }, true, "TOP"},
      {"automatic binding of a portrait A4", "Binding",
       [](BYTE* o, RenderPdev*) { o[2419] = 14, o[64] = 1, StoreField<INT16>(o, 66, 9), StoreField<INT16>(o, 96, 356); },
       true, "LEFT"},
      {"perfect binding off", "PBTray", [](BYTE* o, RenderPdev*) { o[2504] = 3; }, true, ""},
      {"cover tray 3 and the third record's media", "PBTray",
       [](BYTE* o, RenderPdev*) { o[2500] = 1, o[2504] = 3, PutTrayMedia(o, 2, 259, 257, 258, 259, 0); }, true,
       "TRAY3,PLAIN,NORMAL,YELLOW"},
      {"cover tray 10", "PBTray", [](BYTE* o, RenderPdev*) { o[2500] = 1, o[2504] = 10; }, true,
       "PITRAY2,NOSET,NOSET,NOSET"},
      {"cover tray 20", "PBTray", [](BYTE* o, RenderPdev*) { o[2500] = 1, o[2504] = 20; }, true,
       "PBTRAY,NOSET,NOSET,NOSET"},
      {"output paper of the model's list", "OutPaperSize",
       [](BYTE* o, RenderPdev*) { StoreField<INT16>(o, 66, 9), StoreField<INT16>(o, 96, 356); }, true, "A4"},
      {"stored user paper 2", "OutPaperSize", [](BYTE* o, RenderPdev*) { StoreField<INT16>(o, 96, 513); }, true,
       "CUSTOMPAPER2"},
      {"a paper the model does not list", "OutPaperSize", [](BYTE* o, RenderPdev*) { StoreField<INT16>(o, 96, 70); },
       false, ""},
      {"narrower than the minimum", "CustomPaperWidthM",
       [](BYTE* o, RenderPdev*) { StoreField<INT16>(o, 96, 358), StoreField<INT16>(o, 68, 500); }, true, "1000"},
      {"longer than the maximum", "CustomPaperHeightM",
       [](BYTE* o, RenderPdev*) { StoreField<INT16>(o, 96, 358), StoreField<INT16>(o, 70, 9000); }, true, "4570"},
      {"A4 width in inches", "CustomPaperWidthI",
       [](BYTE* o, RenderPdev*) { StoreField<INT16>(o, 96, 358), StoreField<INT16>(o, 68, 2100); }, true, "8268"},
      {"the output paper's width", "CustomPaperWidthM", [](BYTE* o, RenderPdev*) { StoreField<INT16>(o, 96, 8); }, true,
       "2970"},
      {"interim count held to ten", "InpControlCount",
       [](BYTE*, RenderPdev* pdev) { StoreField<INT16>(pdev->middleServerAuth, 36, 15); }, true, "10"},
      {"interim control kind", "InpControlType",
       [](BYTE*, RenderPdev* pdev) {
         StoreField<INT16>(pdev->middleServerAuth, 36, 1);
         pdev->middleServerAuth[40 + 32] = 4, pdev->middleServerAuth[40 + 36] = 3;
       },
       true, "DATEANDTIME3"},
      {"interim control past the count", "InpControlID", none, false, ""},
      {"interim answer past the count", "InpStringValue", none, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPdev p;
    p->commands = new FaxCommandState;
    ASSERT_TRUE(LoadFaxPjlModel(modeltest::Wide(model).c_str(), &p->commands->model));
    c.set(reinterpret_cast<BYTE*>(&p->settings.devmode.oemdev), p.get());
    PjlPlaceholder ph;
    ph.keyword = c.keyword;
    std::string v = "stale";
    EXPECT_EQ(OutputPJL_ResolveKeywordXL(p.get(), ph, &v), c.ok);
    EXPECT_EQ(v, c.value);
  }
}

// The custom paper commands: the document's own size (index 0) and the
// stored user papers (1 to 9) in millimetres or inches, held to the model's
// range, and halved or turned when the job puts its pages on another sheet.
TEST(FaxPjl, CustomPaperSizes) {
  modeltest::TempDir dir;
  const std::filesystem::path model = modeltest::Compile(dir, kListModel, "L_D.WRB");
  ModelScope scope(model);
  ASSERT_TRUE(scope.ok);
  // Stored papers: 1 A4 in millimetres, 2 Letter in inches, 3 wider than
  // the model allows (micrometres).
  auto store = [](CustomPaperBlock& papers, int k, INT32 w, INT32 h, INT16 unit) {
    CustomPaperEntry& r = papers.Entries[k - 1];
    r.nWidth = w, r.nLength = h, r.nUnit = unit, r.nPaper = static_cast<INT16>(511 + k);
    papers.nCount = std::max<INT16>(papers.nCount, static_cast<INT16>(k));
  };
  struct Case {
    const char* name;
    WORD index;
    std::function<void(BYTE* o)> set;
    const char *unit, *width, *height;
  };
  const auto none = [](BYTE*) {};
  const Case cases[] = {
      {"stored A4 in millimetres", 1, none, "M", "2100", "2970"},
      {"stored Letter in inches", 2, none, "I", "8500", "11000"},
      {"stored paper wider than the model's widest", 3, none, "M", "3200", "2970"},
      {"stored A4 put on another sheet: half its height, its width", 1,
       [](BYTE* o) { o[2492] = 1, StoreField<INT16>(o, 66, 8), StoreField<INT16>(o, 96, 356); },
       "M", "1485", "2100"},
      {"the document's own size in millimetres", 0,
       [](BYTE* o) { StoreField<INT16>(o, 66, 256), StoreField<INT16>(o, 96, 356), StoreField<INT16>(o, 81, 1500),
                     StoreField<INT16>(o, 83, 2000), StoreField<INT16>(o, 68, 1500), StoreField<INT16>(o, 70, 2000); },
       "M", "1500", "2000"},
      {"the document's own size in inches", 0,
       [](BYTE* o) {
         StoreField<INT16>(o, 66, 256), StoreField<INT16>(o, 96, 356), StoreField<INT16>(o, 81, 2159),
             StoreField<INT16>(o, 83, 2794), StoreField<INT16>(o, 68, 2159), StoreField<INT16>(o, 70, 2794);
         o[80] = 1, StoreField<INT32>(o, 88, 8500), StoreField<INT32>(o, 92, 11000);
       },
       "I", "8500", "11000"},
      {"stored user paper 2 as the document's paper", 0, [](BYTE* o) { StoreField<INT16>(o, 66, 513), StoreField<INT16>(o, 96, 356); },
       "I", "8500", "11000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPdev p;
    p->commands = new FaxCommandState;
    ASSERT_TRUE(LoadFaxPjlModel(modeltest::Wide(model).c_str(), &p->commands->model));
    store(p->commands->customPapers, 1, 210000, 297000, 0);
    store(p->commands->customPapers, 2, 215900, 279400, 1);
    store(p->commands->customPapers, 3, 400000, 297000, 0);
    p->commands->customPaper = c.index;
    c.set(reinterpret_cast<BYTE*>(&p->settings.devmode.oemdev));
    for (const auto& [keyword, expected] : {std::pair<const char*, const char*>{"CustomPaperUnit", c.unit},
                                            {"CustomPaperWidth", c.width}, {"CustomPaperHeight", c.height}}) {
      PjlPlaceholder ph;
      ph.keyword = keyword;
      std::string v;
      EXPECT_TRUE(OutputPJL_ResolveKeywordXL(p.get(), ph, &v)) << keyword;
      EXPECT_EQ(v, expected) << keyword;
    }
  }
  // An index past the nine stored papers has no size.
  TestPdev p;
  p->commands = new FaxCommandState;
  p->commands->customPaper = 10;
  PjlPlaceholder ph;
  ph.keyword = "CustomPaperWidth";
  std::string v;
  EXPECT_FALSE(OutputPJL_ResolveKeywordXL(p.get(), ph, &v));
}

// The per-page parameters of the entry being written: thirteen fields from
// the entry, the job's settings and the model.
TEST(FaxPjl, PerPageParametersOfAnEntry) {
  modeltest::TempDir dir;
  const std::filesystem::path model = modeltest::Compile(dir, kListModel, "L_D.WRB");
  ModelScope scope(model);
  ASSERT_TRUE(scope.ok);
  struct Case {
    const char* name;
    INT32 value, tray;
    INT16 staple, punch;
    INT32 end, tab, tabs;
    BYTE punchNum;
    const char* expected;
  };
  const Case cases[] = {
      {"two-sided print from tray 2, staple 262, punch 8", 2, 258, 262, 1, 1, 0, 0, 8,
       "PRINT,LEFT,ON,Tray 2,THICK,NORMAL,YELLOW,ON,NONE,RIGHT1POINT,3,END,3-5"},
      {"blank sheet from the second inserter, as the document", 0, 1002, 255, 255, 0, 1, 4, 5,
       "BLANK,LEFT,OFF,Inserter 2,NOSET,NOSET,NOSET,OFF,TAB4,OFF,OFF,CONT,3-5"},
      {"one tab, a tray without a key", 1, 500, 266, 0, 0, 1, 1, 0, "PRINT,LEFT,OFF,,NOSET,NOSET,NOSET,OFF,TAB,CENTER,OFF,CONT,3-5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPdev p;
    p->commands = new FaxCommandState;
    ASSERT_TRUE(LoadFaxPjlModel(modeltest::Wide(model).c_str(), &p->commands->model));
    BYTE* o = reinterpret_cast<BYTE*>(&p->settings.devmode.oemdev);
    PutTrayMedia(o, 0, 258, 259, 258, 259, 1);
    o[2402] = 2;
    o[2483] = c.punchNum;
    std::vector<BYTE> list(82 + 574, 0);
    StoreField<DWORD>(list.data(), 34, 1);
    StoreField<INT32>(list.data(), 62, c.tabs);
    BYTE* e = list.data() + 82;
    PutWide(e, u"3-5");
    StoreField<INT32>(e, 66, c.value);
    StoreField<INT32>(e, 70, c.tray);
    StoreField<INT16>(e, 74, c.staple);
    StoreField<INT16>(e, 76, c.punch);
    StoreField<INT32>(e, 78, c.end);
    StoreField<INT32>(e, 82, c.tab);
    p->commands->perPageList = list.data();
    BuildPerPageSlotsXL(p->commands);
    PjlPlaceholder ph;
    ph.keyword = "PPSParam";
    std::string v;
    EXPECT_TRUE(OutputPJL_ResolveKeywordXL(p.get(), ph, &v));
    EXPECT_EQ(v, c.expected);
  }
}

// On a model with tab paper the per-page commands send the pages of the
// output: entries placed before the document's first page come first ("F"),
// pages after an inserted tab sheet move on, and an inserted sheet prints;
// without tab paper each entry's own page list and kind go out in list
// order. The header passes the PJL checker either way.
TEST(FaxPjl, TabPaperPerPageListsFollowInsertedSheets) {
  modeltest::TempDir dir;
  const std::filesystem::path file = modeltest::Compile(
      dir,
      "file command\ntable PJL_StartCommand sections\n  section NonUI1\n"
      "    command StartJob \"\\x1B%-12345X@PJL \\r\\n\"\n"
      "  section Embeded_1\n"
      "    command PerPageSet \"@PJL SET PERPAGE=\\\\\\\"%s{SET(PPSParam),255,,}\\\\\\\"\\r\\n\"\n"
      "  section NonUI2\n    command EnterLang \"@PJL ENTER LANGUAGE=PCLXL\\r\\n\"\nend\n",
      "T_M.WRB");
  struct Entry {
    std::u16string pages;
    INT32 kind;
    INT32 tabFlag;
    std::u16string tabText;
  };
  struct Case {
    const char* name;
    const char* modelPairs;
    std::vector<Entry> entries;
    std::vector<std::string> sent;  // first and last field of each command
  };
  const std::vector<Entry> front = {{u"1", 4, 0, u""}, {u"3", 0, 1, u"Tab A"}, {u"5-6", 1, 0, u""}};
  const std::vector<Case> cases = {
      {"no tab paper: the entries' own lists", "", front, {"BLANK 1", "BLANK 3", "PRINT 5-6"}},
      {"tab paper off", "  pair PPS_TabPaper Disable\n", front, {"BLANK 1", "BLANK 3", "PRINT 5-6"}},
      {"tab paper: front sheet first, later pages move on", "  pair PPS_TabPaper Enable\n",
       {{u"5-6", 1, 0, u""}, {u"3", 0, 1, u"Tab A"}, {u"1", 4, 0, u""}},
       {"BLANK F", "PRINT 6-7", "PRINT 4"}},
      {"tab paper, counting mode 2", "  pair PPS_TabPaper Enable\n  pair PPS_TabPaperSetting 2\n",
       {{u"2", 4, 1, u"T"}, {u"2-4", 1, 0, u""}},
       {"PRINT 2", "PRINT 3-5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string source = kListModel;
    const std::string after = "  pair PPS_HolePunch Enable\n";
    source.insert(source.find(after) + after.size(), c.modelPairs);
    const std::filesystem::path model = modeltest::Compile(dir, source, "T_D.WRB");
    ModelScope scope(model);
    ASSERT_TRUE(scope.ok);
    TestPdev p;
    LoadInto(p, file);
    std::vector<BYTE> list(82 + 574 * c.entries.size(), 0);
    StoreField<DWORD>(list.data(), 34, DWORD(c.entries.size()));
    for (size_t i = 0; i < c.entries.size(); ++i) {
      BYTE* e = list.data() + 82 + 574 * i;
      PutWide(e, c.entries[i].pages);
      StoreField<INT32>(e, 66, c.entries[i].kind);
      StoreField<INT32>(e, 70, 0x7FFF);
      StoreField<INT32>(e, 82, c.entries[i].tabFlag);
      PutWide(e + 86, c.entries[i].tabText);
    }
    p->interSheetList = list.data();
    reinterpret_cast<BYTE*>(&p->settings.devmode.oemdev)[2534] = 1;
    const std::string header = Header(p);
    p->interSheetList = nullptr;
    std::vector<PjlLine> lines;
    ASSERT_TRUE(pjlcheck::CheckPjlHeader(header, &lines)) << header;
    std::vector<std::string> sent;
    for (const std::string& set : SetLines(lines, "PERPAGE=")) {
      const std::string value = set.substr(set.find('"') + 1, set.rfind('"') - set.find('"') - 1);
      sent.push_back(value.substr(0, value.find(',')) + " " + value.substr(value.rfind(',') + 1));
    }
    EXPECT_EQ(sent, c.sent) << header;
    // The slots live only while the commands are written.
    EXPECT_TRUE(p->commands->perPageTexts.empty());
  }
}

// User authentication, the account track, the staple list and the print
// position: the commands the device's options and the job's settings choose;
// passwords are left out in hard security mode, and never written in the
// clear otherwise.
TEST(FaxPjl, AuthenticationAndFeatureGroups) {
  modeltest::TempDir dir;
  const std::filesystem::path model = modeltest::Compile(dir, kListModel, "L_D.WRB");
  ModelScope scope(model);
  ASSERT_TRUE(scope.ok);
  const std::string source = R"(file command
table PJL_StartCommand sections
  section UserAuthentication
    command UserAuthenticationOFF "AuthOff\n"
    command PublicUser "Public\n"
    command PublicUserPassword "PublicPassword=%s{SET(PublicUserPassword),72,,DES}\n"
    command UserAuthSVType_None "None\n"
    command RecipientUser "User\n"
    command RecipientUserName "Name=%s{SET(RecipientUserName),80,,}\n"
    command RecipientPassword "Password=%s{SET(RecipientPassword),72,,DES}\n"
    command UserAuthSVType_Numb "Numb\n"
    command ServerSetting "Server=%s{SET(ServerSetting),3,,}\n"
    command Interim_SelectType_Flex "Flex\n"
    command Interim_ControlCount "Count=%s{SET(InpControlCount),3,,}\n"
    command Interim_ControlID "Id%s{SET(InpControlNumber),3,,}=%s{SET(InpControlID),32,,}\n"
    command Interim_ControlType "Type=%s{SET(InpControlType),16,,}\n"
    command Interim_String "String=%s{SET(InpStringValue),400,,}\n"
    command Interim_Hour "Hour\n"
    command Interim_Minute "Minute\n"
    command Interim_Year "Year\n"
    command Interim_ScreenID "Screen=%s{SET(InterimScreenID),32,,}\n"
  section AccountTrack
    command DepartmentName "Department\n"
    command DepartmentPassword "DepartmentPassword=%s{SET(DepartmentPassword),72,,DES}\n"
  section Staple
    command StapleOFF "StapleOff\n"
    command OneStapleLeftTop "StapleLeftTop\n"
  section PrintPositionSetting
    command PrnPos_Center "Center\n"
    command PrnPos_TopEdge "Top\n"
end
)";
  const std::filesystem::path file = modeltest::Compile(dir, source, "A_M.WRB");
  struct Case {
    const char* name;
    std::function<void(BYTE* o, RenderPdev* pdev)> set;
    std::string header;
  };
  // Device options: 0 machine, 1 user authentication, 2 account track.
  auto auth = [](RenderPdev* pdev, INT32 v) { pdev->settings.devSettings.DevOption.DevOptionSel[1] = v; };
  auto account = [](RenderPdev* pdev, INT32 v) { pdev->settings.devSettings.DevOption.DevOptionSel[2] = v; };
  // Stored passwords (the model has no password cipher): never written on a
  // model that sends its values plain.
  auto passwords = [](BYTE* o) {
    std::memcpy(o + 7234, "recipient", 9), StoreField<INT16>(o, 7316, 9);
    std::memcpy(o + 7344, "department", 10), StoreField<INT16>(o, 7418, 10);
  };
  auto hardSecurity = [](RenderPdev* pdev) {
    StoreField<INT16>(reinterpret_cast<BYTE*>(&pdev->settings.devSettings.DevOption), 960, 1);
  };
  const Case cases[] = {
      {"authentication and account track off", [&](BYTE*, RenderPdev* d) { auth(d, 0), account(d, 0); },
       "AuthOff\nStapleOff\nTop\n"},
      {"off with secure print: nothing", [&](BYTE* o, RenderPdev* d) { auth(d, 0), account(d, 0), o[603] = 3; },
       "StapleOff\nTop\n"},
      {"public user: the password is never in the clear",
       [&](BYTE* o, RenderPdev* d) { auth(d, 1), account(d, 1), passwords(o); },
       "Public\nPublicPassword=\nNone\nDepartment\nStapleOff\nTop\n"},
      {"device user with a name; staple mode 3; centre",
       [&](BYTE* o, RenderPdev* d) {
         auth(d, 1), account(d, 0), o[7070] = 1, PutWide(o + 7072, u"ann\"a"), o[2480] = 1, o[2481] = 3, o[602] = 1;
         passwords(o);
       },
       "User\nName=anna\nNone\nStapleLeftTop\nCenter\n"},
      {"general server", [&](BYTE* o, RenderPdev* d) { auth(d, 2), account(d, 0), o[7070] = 1, o[1108] = 4, passwords(o); },
       "User\nName=\nNumb\nServer=4\nStapleOff\nTop\n"},
      {"intermediate server: controls, hard security", [&](BYTE* o, RenderPdev* d) {
         auth(d, 3), account(d, 1), hardSecurity(d), o[7070] = 1;
         BYTE* r = d->middleServerAuth;
         StoreField<INT16>(r, 36, 2);
         std::memcpy(r + 40, "code", 4), r[40 + 32] = 1;
         std::memcpy(r + 480, "when", 4), r[480 + 32] = 4, r[480 + 36] = 3;
         std::memcpy(r + 4440, "screen\r\n7", 9);
       },
       "User\nFlex\nCount=2\nId1=code\nType=STRING\nString=\nId2=when\nType=DATEANDTIME3\nHour\nMinute\nScreen=screen7\n"
       "Department\nStapleOff\nTop\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPdev p;
    LoadInto(p, file);
    ASSERT_TRUE(LoadFaxPjlModel(modeltest::Wide(model).c_str(), &p->commands->model));
    c.set(reinterpret_cast<BYTE*>(&p->settings.devmode.oemdev), p.get());
    EXPECT_EQ(Header(p), c.header);
  }
}

// The colour, quality, date, page-number and header-footer groups and the
// resolution and tray-media groups: the settings pick the command, the
// colour-setting list of the job's colour setting answers for the groups
// that consult it, and a list the job's setting does not name answers
// nothing.
TEST(FaxPjl, ColourQualityStampAndHeaderFooterGroups) {
  modeltest::TempDir dir;
  const std::filesystem::path model = modeltest::Compile(dir, R"(file model
table FeatureSetting pairs
  pair QZPJLVer 2
  pair EdgeType_op Enable
  pair DateTimePage_DlgType TYPE2
  pair PageNumberType 2
  pair MediaTypeDetail Enable
end
table Resolution record 36 nochain
  entry Reso300 value 300 wide "300 dpi" @20 i32 300 @24 i32 300 @28 i32 300 @32 i32 1
  entry Reso600 value 600 wide "600 dpi" @20 i32 600 @24 i32 600 @28 i32 848 @32 i32 1
end
table MediaType record 156 nochain
  entry MediaPlain wide "Plain" value 257 @28 str8[128] "PLAIN"
  entry MediaThick wide "Thick" value 258 @28 str8[128] "THICK"
end
table ColorSettingCommand record 168 nohead
  entry @0 str8[32] "Color_Auto" @32 u32 2 @36 rel32 40 @40 str8[32] "Img_RGBProf" @72 str8[32] "Img_sRGB" @104 str8[32] "Text_Edge" @136 str8[32] "Text_EdgeON"
end
)", "Q_D.WRB");
  ModelScope scope(model);
  ASSERT_TRUE(scope.ok);
  const std::vector<std::pair<std::string, std::vector<std::string>>> groups = {
      {"Smoothing", {"SmoothingOFF", "SmoothingType2"}},
      {"EdgeType_op", {"EdgeA", "EdgeD"}},
      {"LowDensity", {"LowDensityLevel1", "LowDensityLevel6"}},
      {"Img_RGBProf", {"Img_sRGB", "Img_DeviceRGB"}},
      {"Text_Edge", {"Text_EdgeON", "Text_EdgeOFF"}},
      {"Img_Edge", {"Img_EdgeON", "Img_EdgeOFF"}},
      {"DPE_DateTime", {"DPE_DateTimeON", "DPE_DateTimeOFF"}},
      {"DPE_DateTimePosition", {"DPE_DateTimeTopLeft", "DPE_DateTimeTopRight"}},
      {"DPE_PageNumSkipPages", {"DPE_PageNumSkip1st", "DPE_PageNumSkip1stLast"}},
      {"DPE_PN_PageNumFormat", {"DPE_PN_PageNum_-n-", "DPE_PN_PageNum_Pn"}},
      {"DateStamp", {"DateStampNone", "DateStampAllPages"}},
      {"HeaderFooter", {"HeaderFooterON", "HeaderFooterOFF"}},
      {"HFE_TextColor", {"HFE_TextColorBlack", "HFE_TextColorBlue"}},
      {"HFE_HeaderPosition", {"HFE_HeaderLeft", "HFE_HeaderRight"}},
      {"Resolution", {"Reso300", "Reso600"}},
      {"MediaType_cb", {"MediaPlain", "MediaThick"}},
  };
  std::string source = "file command\ntable PJL_StartCommand sections\n";
  for (const auto& [name, commands] : groups) {
    source += "  section " + name + "\n";
    for (const std::string& c : commands) source += "    command " + c + " \"" + c + "\\n\"\n";
  }
  source += "end\n";
  const std::filesystem::path file = modeltest::Compile(dir, source, "Q_M.WRB");
  struct Case {
    const char* name;
    std::function<void(BYTE* o)> set;
    std::string header;
  };
  const Case cases[] = {
      {"defaults: the automatic colour list answers two groups", [](BYTE*) {},
       "SmoothingOFF\nEdgeA\nLowDensityLevel6\nImg_sRGB\nText_EdgeON\nDPE_DateTimeOFF\nHeaderFooterOFF\nReso300\n"},
      {"custom colour, every stamp on",
       [](BYTE* o) {
         o[3424] = 8, o[4923] = 1;                           // custom: text edges on, image profile device RGB
         o[3499] = 1, o[3500] = 2, o[3506] = 1, o[3507] = 2;  // smoothing 2, edge type 2
         o[3477] = BYTE(-5);                                  // lowest density
         o[3130] = 1, StoreField<INT16>(o, 3135, 3);         // date at the top right
         o[3137] = 1, StoreField<INT16>(o, 3152, 2), o[3150] = 3;
         o[2989] = 1, StoreField<INT16>(o, 3018, 4), o[3020] = 3;
         o[3483] = 1;
         StoreField<INT16>(o, 120, 7), StoreField<INT16>(o, 161, 258);  // the automatic tray holds thick paper
       },
       "SmoothingType2\nEdgeD\nLowDensityLevel1\nImg_DeviceRGB\nText_EdgeON\nImg_EdgeOFF\nDPE_DateTimeON\n"
       "DPE_DateTimeTopRight\nDPE_PageNumSkip1stLast\nDPE_PN_PageNum_-n-\nHeaderFooterON\nHFE_TextColorBlue\n"
       "HFE_HeaderRight\nReso600\nMediaThick\n"},
      {"photo colour without its list; a resolution beyond the list",
       [](BYTE* o) {
         o[3424] = 2, o[3483] = 7;
         StoreField<INT32>(o, 200 + 43 * 3, 259), StoreField<INT16>(o, 204 + 43 * 3, 257);
         StoreField<INT16>(o, 120, 259);  // tray 259's record holds plain paper
       },
       "SmoothingOFF\nEdgeA\nLowDensityLevel6\nText_EdgeOFF\nImg_EdgeOFF\nDPE_DateTimeOFF\nHeaderFooterOFF\n"
       "MediaPlain\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPdev p;
    LoadInto(p, file);
    ASSERT_TRUE(LoadFaxPjlModel(modeltest::Wide(model).c_str(), &p->commands->model));
    ASSERT_TRUE(LoadColorSettingCommands(p.get()));
    c.set(reinterpret_cast<BYTE*>(&p->settings.devmode.oemdev));
    EXPECT_EQ(Header(p), c.header);
    FreeColorSettingCommands(p.get());
  }
}

// The copy-protect and device-overlay groups.
TEST(FaxPjl, CopyProtectAndDeviceOverlayGroups) {
  modeltest::TempDir dir;
  const std::filesystem::path model = modeltest::Compile(dir, R"(file model
table FeatureSetting pairs
  pair QZPJLVer 2
  pair Overlay_DlgType SoftAndPrinter2Overlay
end
)", "C_D.WRB");
  ModelScope scope(model);
  ASSERT_TRUE(scope.ok);
  const std::vector<std::pair<std::string, std::vector<std::string>>> groups = {
      {"CopyProtect", {"CopyProtectON", "CopyProtectOFF"}},
      {"CopyProtect_op", {"CP_CopyGuard", "CP_PasswordCopy"}},
      {"CPE_CP_Pattern", {"CPE_CP_Pattern1", "CPE_CP_Pattern5"}},
      {"CP_DateTime", {"CP_DateTimeON", "CP_DateTimeOFF"}},
      {"StartNumber", {"StartNumberRequireDigit", "StartNumber8DigitFix"}},
      {"DevOvlSurfacePrint", {"DevOvlSurfacePrint_ON", "DevOvlSurfacePrint_OFF"}},
      {"DevOvlBackSelColor", {"DevOvlBackRed", "DevOvlBackCyan"}},
      {"DevOvlBackSelPlacement", {"DevOvlBackBack", "DevOvlBackFront"}},
      {"DevOvlPages", {"DevOvlAllPage", "DevOvlFirstPage"}},
  };
  std::string source = "file command\ntable PJL_StartCommand sections\n";
  for (const auto& [name, commands] : groups) {
    source += "  section " + name + "\n";
    for (const std::string& c : commands) source += "    command " + c + " \"" + c + "\\n\"\n";
  }
  source += "end\n";
  const std::filesystem::path file = modeltest::Compile(dir, source, "C_M.WRB");
  struct Case {
    const char* name;
    std::function<void(BYTE* o)> set;
    std::string header;
  };
  const Case cases[] = {
      {"defaults", [](BYTE*) {}, "CopyProtectOFF\n"},
      {"copy protect without a stamp, device overlays chosen but off", [](BYTE* o) { o[3022] = 1, o[3406] = 3; },
       "CopyProtectOFF\nDevOvlSurfacePrint_OFF\n"},
      {"password copy with a composite pattern 5, numbered; the back side as the front",
       [](BYTE* o) {
         o[3022] = 1, o[3100] = 1, o[3023] = 2, o[3115] = 1, o[3118] = 5, o[3113] = 1;
         o[3406] = 3, o[3407] = 1, o[3412] = 1, o[3417] = 1, o[3409] = 8, o[3411] = 2, o[3414] = 3, o[3418] = 1;
       },
       "CopyProtectON\nCP_PasswordCopy\nCPE_CP_Pattern5\nStartNumber8DigitFix\nDevOvlSurfacePrint_ON\n"
       "DevOvlBackCyan\nDevOvlBackFront\nDevOvlFirstPage\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPdev p;
    LoadInto(p, file);
    c.set(reinterpret_cast<BYTE*>(&p->settings.devmode.oemdev));
    EXPECT_EQ(Header(p), c.header);
  }
}

// Chapters: the "Chapter" group writes its chapter pages renumbered for the
// inserted sheets of the job's per-page list (a tab sheet inserted after
// page 2 moves the later chapters on, and its own page is no chapter), cut
// to whole pages within the declared length; chapter mode off, or no pages,
// writes the other command.
TEST(FaxPjl, ChapterPagesFollowInsertedSheets) {
  modeltest::TempDir dir;
  const std::filesystem::path file = modeltest::Compile(
      dir,
      "file command\ntable PJL_StartCommand sections\n  section Chapter\n"
      "    command ChapterON \"ON %s{SET(Chapter),11,,}\\n\"\n    command ChapterOFF \"OFF\\n\"\nend\n",
      "H_M.WRB");
  struct Case {
    const char* name;
    BYTE mode;
    std::u16string chapter;
    bool tabSheet;  // a tab sheet inserted after page 2
    std::string header;
  };
  const Case cases[] = {
      {"no list: pages in order", 1, u"7,1-3", false, "ON 1,2,3,7\n"},
      {"chapters after the inserted sheet move on", 1, u"1,4", true, "ON 1,5\n"},
      {"the inserted sheet's page is no chapter", 1, u"2-4", true, "ON 2,4\n"},
      {"whole pages within the length", 1, u"1-9", false, "ON 1,2,3,4,5,6\n"},
      {"chapter mode off", 0, u"1,4", false, "OFF\n"},
      {"no chapter pages", 1, u"", false, "OFF\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPdev p;
    LoadInto(p, file);
    BYTE* o = reinterpret_cast<BYTE*>(&p->settings.devmode.oemdev);
    o[1376] = c.mode;
    PutWide(o + 1378, c.chapter);
    std::vector<BYTE> list(82 + 574, 0);
    if (c.tabSheet) {
      StoreField<DWORD>(list.data(), 34, 1);
      BYTE* e = list.data() + 82;
      PutWide(e, u"2");
      StoreField<INT32>(e, 70, 0x7FFF);
      StoreField<INT32>(e, 82, 1);
      PutWide(e + 86, u"T");
      p->interSheetList = list.data();
    }
    EXPECT_EQ(Header(p), c.header);
    p->interSheetList = nullptr;
  }
}

}  // namespace
