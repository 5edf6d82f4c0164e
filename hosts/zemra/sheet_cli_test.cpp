// zemra sheet, run as a subprocess against a temporary store whose driver
// directory is the package folder.
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Result {
  int code;
  std::string out;
};

class SheetCli : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zemra-sheet-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(Run((std::string("printer add Office --driver-dir '") + ZEMRA_PACKAGE_DIR + "'")).code, 0);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Result Run(const std::string& args) {
    std::string cmd = "ZEMRA_STORE='" + dir_ + (std::string("/store.db' ZEMRA_DRIVER_DIR='") + ZEMRA_PACKAGE_DIR + "' '" + ZEMRA_TOOLS_DIR + "/zemra' ") + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = p ? pclose(p) : -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
  }
  static bool Has(const std::string& out, const std::string& line) { return out.find(line) != std::string::npos; }
  std::string dir_;
};

TEST_F(SheetCli, PrintsTheSettingsThePagesShow) {
  const Result r = Run("sheet Office");
  ASSERT_EQ(r.code, 0) << r.out;
  for (const char* line : {"Orientation=Portrait\n", "DoubleSides=Simplex\n", "Nup=Off\n", "Copies=1\n"})
    EXPECT_TRUE(Has(r.out, line)) << line << r.out;
}

TEST_F(SheetCli, AppliesChangesThroughTheControls) {
  const Result r = Run("sheet Office --set Orientation=Landscape --set Copies=5 --set DoubleSides=Duplex "
                       "--set Nup=On --set Nup_op=4up --set PaperSize=A3");
  ASSERT_EQ(r.code, 0) << r.out;
  for (const char* line : {"Orientation=Landscape\n", "Copies=5\n", "DoubleSides=Duplex\n", "Nup=On\n",
                           "Nup_op=4up\n", "PaperSize=A3\n"})
    EXPECT_TRUE(Has(r.out, line)) << line << r.out;
}

// The Finishing, Quality and Cover Page pages' settings go through their
// controls.
TEST_F(SheetCli, TheFinishingQualityAndCoverPagesTakeTheirSettings) {
  const Result r = Run("sheet Office --set DivideOutput=On --set DivideFinish=12 --set OutputOrder=OrderReverse "
                       "--set Folding=On --set Folding_op=FoldHalf --set SelectColor_RB=Grayscale "
                       "--set Resolution=Reso1200 --set FrontCover=On --set FCoverTray=FCover_Tray2");
  ASSERT_EQ(r.code, 0) << r.out;
  for (const char* line : {"DivideOutput=On\n", "DivideFinish=12\n", "OutputOrder=OrderReverse\n", "Folding=On\n",
                           "Folding_op=FoldHalf\n", "SelectColor_RB=Grayscale\n", "Resolution=Reso1200\n",
                           "FrontCover=On\n", "FCoverTray=FCover_Tray2\n"})
    EXPECT_TRUE(Has(r.out, line)) << line << r.out;
}

// The Stamp/Composition page's switches and overlay lists go through its
// controls; an overlay on even pages needs 2-sided printing.
TEST_F(SheetCli, TheStampPageTakesItsSettings) {
  const Result r = Run("sheet Office --set HeaderFooter=On --set DateTime=On --set CopyProtect=On "
                       "--set Ovl_Placement=Ovl_Front --set Ovl_Pages=Ovl_OddPage");
  ASSERT_EQ(r.code, 0) << r.out;
  for (const char* line : {"HeaderFooter=On\n", "DateTime=On\n", "CopyProtect=On\n", "Ovl_Placement=Ovl_Front\n",
                           "Ovl_Pages=Ovl_OddPage\n", "PageNumber=Off\n"})
    EXPECT_TRUE(Has(r.out, line)) << line << r.out;
  const Result refused = Run("sheet Office --set Ovl_Pages=Ovl_EvenPage");
  ASSERT_EQ(refused.code, 0) << refused.out;
  EXPECT_FALSE(Has(refused.out, "Ovl_Pages=Ovl_EvenPage\n")) << refused.out;
  EXPECT_TRUE(Has(refused.out, "2-sided")) << refused.out;
}

// A change the rules refuse is not applied, and its message is printed.
// The preset bar: a change leaves the preset "Untitled"; choosing the
// default preset takes it (it restores neither paper nor copies);
// a preset the printer does not have is refused.
TEST_F(SheetCli, ThePresetBarIsSetByItsPresetsNames) {
  Result r = Run("sheet Office --set Copies=3");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "Preset=Untitled\n")) << r.out;
  r = Run("sheet Office --set Copies=3 --set 'Preset=Factory Defaults'");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "Preset=Factory Defaults\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Copies=3\n")) << r.out;
  r = Run("sheet Office --set Preset=Nothing");
  EXPECT_NE(r.code, 0);
  EXPECT_TRUE(Has(r.out, "Preset has no entry Nothing")) << r.out;
}

TEST_F(SheetCli, AChangeTheRulesRefuseIsReportedAndNotApplied) {
  const Result r = Run("sheet Office --set DoubleSides=Booklet --set Nup=On --set Nup_op=4up");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "Nup_op=2up\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "message: ")) << r.out;
  EXPECT_TRUE(Has(r.out, "booklet")) << r.out;
}

TEST_F(SheetCli, RefusesWhatThePagesCannotTake) {
  struct Case {
    const char* args;
    int code;
    const char* message;
  } cases[] = {
      {"sheet", 2, "usage"},
      {"sheet Nobody", 1, "no printer"},
      {"sheet Office --set Bogus=1", 2, "no page control edits Bogus"},
      {"sheet Office --set Copies", 2, "KEY=VALUE"},
      {"sheet Office --set Nup_op=4up", 1, "Nup_op cannot be changed here"},
      {"sheet Office --set Nup=On --set Nup_op=7up", 1, "has no option 7up"},
      {"sheet Office --set Collate=maybe", 1, "takes On or Off"},
      {"sheet Office --set Orientation=Sideways", 1, "takes Portrait or Landscape"},
      {"sheet Office --set Zoom=ZoomManual --set ZoomValue=5", 1, "refused to close"},
      {"sheet Office --set Zoom=ZoomManual --set ZoomValue=10", 1, "Enter a zoom from 25 to 400 %"},
      {"sheet Office --set Copies=0", 1, "Enter a number of copies from 1 to 9999"},
      {"sheet Office --set Copies=1e3", 1, "Copies takes digits only, not 1e3"},
      {"sheet Office --set Copies=10000", 1, "Copies takes at most 4 characters, not 10000"},
      {"sheet Office --set Copies=12345678901234567890", 1, "Copies takes at most 4 characters"},
      {"sheet Office --printer-pages --set Copies=2", 2, "Copies is a document page setting"},
      {"sheet Office --set MT_MngShare=On", 2, "add --printer-pages"},
      {"sheet Office --printer-pages --set MT_MngShare=maybe", 1, "takes On or Off"},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.out;
    EXPECT_TRUE(Has(r.out, c.message)) << c.args << "\n" << r.out;
  }
}

// The printer sheet: the Configure page's device options, tray media and
// utility and the Settings page's switches are printed, both pages are
// drawn, and OK stores the printer's device settings, which the printer
// data then holds.
TEST_F(SheetCli, ThePrinterPagesRunAndStoreTheDeviceSettings) {
  const Result r = Run("sheet Office --printer-pages --png '" + dir_ + "/printer'");
  ASSERT_EQ(r.code, 0) << r.out;
  for (const char* line : {"device option: Machine Type=45 ppm model\n", "tray media: Tray 1,", "tray media: Bypass,",
                           "Cordalis=Vexlink\n", "EncryptionKey=Off\n", "Display Constraint Message="})
    EXPECT_TRUE(Has(r.out, line)) << line << r.out;
  for (const char* name : {"configure.png", "settings.png"}) {
    std::ifstream f(dir_ + "/printer/" + name, std::ios::binary);
    ASSERT_TRUE(f) << name;
    char head[8] = {};
    f.read(head, sizeof head);
    EXPECT_EQ(std::memcmp(head, "\x89PNG\r\n\x1a\n", 8), 0) << name;
  }
  // The stored device settings carry what the Configure page wrote into the
  // sheet's: the key of each tray ("InTray1" from byte 0).
  const Result data = Run("printer data get Office DevOption");
  ASSERT_EQ(data.code, 0) << data.out;
  EXPECT_EQ(data.out.substr(0, 23), "49 6e 54 72 61 79 31 00") << data.out;
}

// The printer pages' dialogs: the My Tab management switches set through
// the Settings page's dialog are shown and stored with the device settings
// (bytes 973 and 974 of the device option area), and read back next time.
TEST_F(SheetCli, ThePrinterPagesSetTheMyTabManagement) {
  Result r = Run("sheet Office --printer-pages --set MT_MngShare=On --set MT_MngEdit=Off");
  ASSERT_EQ(r.code, 0) << r.out;
  for (const char* line : {"MT_MngOpen=On\n", "MT_MngShare=On\n", "MT_MngEdit=Off\n", "AutoAcquisition="})
    EXPECT_TRUE(Has(r.out, line)) << line << r.out;
  const Result data = Run("printer data get Office DevOption");
  ASSERT_EQ(data.code, 0) << data.out;
  ASSERT_GE(data.out.size(), 976u * 3);
  EXPECT_EQ(data.out.substr(972 * 3, 11), "01 01 00 01") << "open, share, edit, guide";
  r = Run("sheet Office --printer-pages");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "MT_MngShare=On\n")) << r.out;
}

// The Configure page's Media Type Setting button opens the device library's
// tray media dialog: a tray chosen in its list takes the size, orientation
// and holes picked for it, which OK stores with the device settings and
// Cancel drops; the list shows each tray's media with its orientation icon.
TEST_F(SheetCli, TheTrayMediaDialogSetsTheMediaOfEachTray) {
  Result r = Run("sheet Office --printer-pages --dialog 1847 --set \"1844=Tray 2\" --set 1860=A3 --set 1862=Landscape "
                 "--set 1094=Pre-punched --png '" + dir_ + "/t'");
  ASSERT_EQ(r.code, 0) << r.out;
  for (const char* line : {"dialog: Media Type Setting\n", "dialog 1844=Tray 2\n", "dialog 1860=A3\n",
                           "dialog 1862=Landscape\n", "dialog 1003=Plain\n", "dialog 1086=Auto\n",
                           "dialog 1094=Pre-punched\n"})
    EXPECT_TRUE(Has(r.out, line)) << line << r.out;
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/t/dialog-1847.png"));
  r = Run("sheet Office --printer-pages --dialog 1847 --set \"1844=Tray 1\" --set 1860=A3 --cancel");
  ASSERT_EQ(r.code, 0) << r.out;
  r = Run("sheet Office --printer-pages");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "tray media: Tray 1, Letter, Portrait, Plain, Auto, Auto, Not Punched\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "tray media: Tray 2, A3, Landscape, Plain, Auto, Auto, Pre-punched\n")) << r.out;
  r = Run("sheet Office --printer-pages --dialog 1847 --set \"1844=Tray 9\"");
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_TRUE(Has(r.out, "1844 has no row Tray 9")) << r.out;
}

// Each page is written as a PNG picture of the page's size.
TEST_F(SheetCli, WritesEachPageAsAPicture) {
  const Result r = Run("sheet Office --png '" + dir_ + "/pages'");
  ASSERT_EQ(r.code, 0) << r.out;
  for (const char* name : {"basic.png", "layout.png", "other.png", "finishing.png", "quality.png", "cover.png",
                           "stamp.png"}) {
    std::ifstream f(dir_ + "/pages/" + name, std::ios::binary);
    ASSERT_TRUE(f) << name;
    unsigned char head[24] = {};
    f.read(reinterpret_cast<char*>(head), sizeof head);
    EXPECT_EQ(std::memcmp(head, "\x89PNG\r\n\x1a\n", 8), 0) << name;
    const unsigned width = (head[16] << 24) | (head[17] << 16) | (head[18] << 8) | head[19];
    const unsigned height = (head[20] << 24) | (head[21] << 16) | (head[22] << 8) | head[23];
    EXPECT_GT(width, 300u) << name;
    EXPECT_GT(height, 300u) << name;
  }
}

// A page's dialog opens as its button opens it, takes its controls' values,
// is written as a picture and closes with OK (stored) or Cancel (dropped):
// the preset saved through the Save dialog is the edit dialog's second entry.
TEST_F(SheetCli, ADialogOpensAsItsButtonOpensItAndClosesWithOkOrCancel) {
  Result r = Run("sheet Office --dialog SaveEasySetDlgProc --set 1901=Trip --png '" + dir_ + "/d'");
  ASSERT_EQ(r.code, 0) << r.out;
  for (const char* line : {"dialog: Add to Favorites\n", "dialog 1901=Trip\n", "dialog 1902=On\n",
                           "picture: " /* the dialog's */})
    EXPECT_TRUE(Has(r.out, line)) << line << r.out;
  std::ifstream f(dir_ + "/d/dialog-SaveEasySetDlgProc.png", std::ios::binary);
  ASSERT_TRUE(f);
  r = Run("sheet Office --dialog 1133 --set 1901=Dropped --cancel");
  ASSERT_EQ(r.code, 0) << r.out;
  r = Run("sheet Office --dialog EditEasySetDlgProc --set 1907=#1");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "dialog 1907=#1\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "dialog 1901=Trip\n")) << r.out;
  r = Run("sheet Office --dialog EditEasySetDlgProc --set 1907=#2");
  EXPECT_EQ(r.code, 1) << "the cancelled preset is not stored\n" << r.out;
  EXPECT_TRUE(Has(r.out, "1907 has no entry #2")) << r.out;
  r = Run("sheet Office --dialog VersionInfoDlgProc");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "dialog: Version Information\n")) << r.out;
}

// The Stamp page's watermark Edit is pressed only while the watermark is on,
// as a user finds it: turned on by its check box, the dialog opens and shows
// its lists by their texts.
TEST_F(SheetCli, TheWatermarkDialogOpensOnceTheWatermarkIsOn) {
  Result r = Run("sheet Office --dialog 1255");
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_TRUE(Has(r.out, "control 1255 of the stamp page is disabled")) << r.out;
  r = Run("sheet Office --set Watermark=On --dialog 1255 --png '" + dir_ + "/w'");
  ASSERT_EQ(r.code, 0) << r.out;
  for (const char* line : {"dialog: Edit Watermark\n", "dialog 1681=Confidential\n", "dialog 1351=Red\n",
                           "dialog 1352=Bold\n", "Watermark=On\n"})
    EXPECT_TRUE(Has(r.out, line)) << line << r.out;
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/w/dialog-1255.png"));
  r = Run("sheet Office");
  EXPECT_TRUE(Has(r.out, "Watermark=Off\n")) << r.out;
}

// What a dialog cannot take: nothing is stored and the command fails.
TEST_F(SheetCli, RefusesWhatADialogCannotTake) {
  struct Case {
    const char* args;
    int code;
    const char* message;
  } cases[] = {
      {"sheet Office --dialog Nothing", 2, "--dialog takes a control id or one of:"},
      {"sheet Office --dialog", 2, "--dialog needs"},
      {"sheet Office --cancel", 2, "add --dialog"},
      {"sheet Office --dialog 9999", 1, "no page of the sheet has the control 9999"},
      {"sheet Office --dialog 1133 --set 4242=1", 1, "the dialog has no control 4242"},
      {"sheet Office --dialog 1133 --set 1903=abc", 1, "1903 has no option abc"},
      {"sheet Office --dialog 1133 --set 1901=Untitled2 --set 1902=maybe", 1, "takes On or Off"},
      {"sheet Office --dialog 1133 --set '1901=Factory Defaults'", 1, "refused to close with OK"},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.out;
    EXPECT_TRUE(Has(r.out, c.message)) << c.args << "\n" << r.out;
  }
  const Result r = Run("sheet Office --dialog EditEasySetDlgProc --set 1907=#1");
  EXPECT_EQ(r.code, 1) << "no preset was saved\n" << r.out;
}

// The hint panes' texts and the stop icons' tips are printed per page, as
// the rules and the pages' fixed hints put them there.
TEST_F(SheetCli, PrintsTheHintsAndTheStopIconsTips) {
  Result r = Run("sheet Office --set Copies=100 --set Resolution=Reso1200 --set Staple=On "
                 "--set Staple_op=TwoStaplesLeft");
  ASSERT_EQ(r.code, 0) << r.out;
  for (const char* line : {"quality hint: Many copies at 1200 dpi take longer to print.\n",
                           "finishing hint: Stapled and punched documents are delivered to the finisher tray.\n",
                           "finishing tip 2204: This setting is limited:  Stapled or punched documents go to the "
                           "finisher tray.\n"})
    EXPECT_TRUE(Has(r.out, line)) << line << r.out;
  // Without them only the pages' fixed hints show.
  r = Run("sheet Office");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "stamp hint: Watermarks, overlays and stamps print on the pages chosen here.\n")) << r.out;
  EXPECT_FALSE(Has(r.out, "quality hint:")) << r.out;
  EXPECT_FALSE(Has(r.out, "finishing hint:")) << r.out;
  EXPECT_FALSE(Has(r.out, "finishing tip 2204")) << r.out;
}

// A package with one of the sheet's files missing or cut short (a copy made
// when it was half written) never brings the command down: the sheet opens
// without it or the command says why, and exits 0 or 1.
TEST_F(SheetCli, AMissingOrCutPackageFileNeverCrashesTheSheet) {
  const std::string package = dir_ + "/package";
  std::filesystem::copy(ZEMRA_PACKAGE_DIR, package, std::filesystem::copy_options::recursive);
  ASSERT_EQ(Run("printer add Copy --driver-dir '" + package + "'").code, 0);
  for (const char* name : {"PSHOSTUI.DLL", "ZEMRAA_C.DLL", "ZEMRAA_U.DLL", "ZEMRAA_S.DLL", "ZEMRAA_R.DLL",
                           "ZEMRAA_O.DLL", "ZEMRAA_C.WRB", "ZEMRAA_D.WRB", "ZEMRAA_M.WRB", "ZEMRAA__.WRB"}) {
    const std::string path = package + "/" + name;
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << name;
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    for (const bool cut : {false, true}) {
      SCOPED_TRACE(std::string(name) + (cut ? " cut to 2,000 bytes" : " removed"));
      std::filesystem::remove(path);
      if (cut) std::ofstream(path, std::ios::binary) << whole.substr(0, 2000);
      const Result r = Run("sheet Copy");
      EXPECT_TRUE(r.code == 0 || r.code == 1) << r.code << "\n" << r.out;
      EXPECT_FALSE(Has(r.out, "Sanitizer")) << r.out;
    }
    std::ofstream(path, std::ios::binary) << whole;
  }
  EXPECT_EQ(Run("sheet Copy").code, 0);
}

// The fax printer's sheets open: the document sheet with the pages its
// template library has (the others left off), the printer sheet with its
// Configure and Settings pages.
TEST_F(SheetCli, TheFaxPrinterShowsItsSheets) {
  ASSERT_EQ(Run(std::string("printer add Fax --driver \"ORVENTA Sample Fax\" --driver-dir '") + ZEMRA_PACKAGE_DIR + "'")
                .code,
            0);
  Result r = Run("sheet Fax --png '" + dir_ + "/fax'");
  ASSERT_EQ(r.code, 0) << r.out;
  for (const char* name : {"basic.png", "layout.png", "stamp.png", "fax.png", "quality.png", "version.png"})
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/fax/" + name)) << name << "\n" << r.out;
  EXPECT_TRUE(Has(r.out, "Copies=1\n")) << r.out;
  // The Basic page's lists hold the fax model's entries and show its defaults.
  for (const char* line : {"OutPaperSize=UsePaperSize\n", "InTray=InTrayAuto\n", "MediaType=MediaPlain\n"})
    EXPECT_TRUE(Has(r.out, line)) << line << r.out;
  EXPECT_EQ(Run("sheet Fax --set OutPaperSize=Legal --set InTray=InTray1").code, 0);
  // The Quality page of the fax sheet shows none of its quality controls.
  r = Run("sheet Fax --set Resolution=Reso200");
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(Has(r.out, "Resolution cannot be changed here")) << r.out;
  r = Run("sheet Fax --printer-pages --png '" + dir_ + "/faxprinter'");
  ASSERT_EQ(r.code, 0) << r.out;
  for (const char* name : {"configure.png", "settings.png"})
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/faxprinter/" + name)) << name << "\n" << r.out;
}

// The FAX page edits the job's fax options: the resolution, the timer send
// with its time, the sub-address and the send ID, typed as a user types
// them; leaving it with a time out of range or an empty code that is
// switched on is refused with the message that names the field.
TEST_F(SheetCli, TheFaxPageEditsTheJobsFaxOptions) {
  ASSERT_EQ(Run(std::string("printer add Fax --driver \"ORVENTA Sample Fax\" --driver-dir '") + ZEMRA_PACKAGE_DIR + "'")
                .code,
            0);
  Result r = Run("sheet Fax --set 'FaxResolution=200 x 100 dpi' --set FaxTimerSend=On --set FaxSendHour=7 "
                 "--set FaxSendMinute=5 --set FaxSubAddress=On --set FaxSubAddressText=123 --set FaxSendID=On "
                 "--set 'FaxSendIDText=#12*'");
  ASSERT_EQ(r.code, 0) << r.out;
  for (const char* line : {"FaxResolution=Reso200\n", "FaxTimerSend=On\n", "FaxSendHour=7\n", "FaxSendMinute=5\n",
                           "FaxSubAddressText=123\n", "FaxSendIDText=#12*\n"})
    EXPECT_TRUE(Has(r.out, line)) << line << r.out;
  EXPECT_FALSE(Has(r.out, "message:")) << r.out;

  // A sub-address takes digits only: what else is typed is dropped.
  r = Run("sheet Fax --set FaxSubAddress=On --set FaxSubAddressText=12a3");
  EXPECT_NE(r.code, 0);
  EXPECT_TRUE(Has(r.out, "FaxSubAddressText did not take 12a3 (it shows 123)")) << r.out;

  const struct {
    const char* sets;
    const char* message;
  } refused[] = {
      {"--set FaxTimerSend=On --set FaxSendHour=24",
       "message: Fax Driver: The value is outside the range. Enter a send time from 00:00 to 23:59."},
      {"--set FaxSubAddress=On", "message: Fax Driver: An entry is missing. Enter the sub-address in digits (0 to 9)."},
      {"--set FaxSendID=On", "message: Fax Driver: An entry is missing. Enter the send ID in digits, # and *."},
  };
  for (const auto& c : refused) {
    r = Run(std::string("sheet Fax ") + c.sets);
    EXPECT_NE(r.code, 0) << c.sets;
    EXPECT_TRUE(Has(r.out, "a page refused to close the sheet")) << r.out;
    EXPECT_TRUE(Has(r.out, c.message)) << r.out;
  }
}

// The Fax page's Settings button opens the cover-sheet dialog; the values
// given to its page in front are kept as the user's cover sheet when it ends
// with OK (the next opening shows them), and a page count the page refuses
// keeps the dialog open with its message.
TEST_F(SheetCli, TheFaxPagesCoverSheetDialogKeepsTheUsersCoverSheet) {
  ASSERT_EQ(Run(std::string("printer add Fax --driver \"ORVENTA Sample Fax\" --driver-dir '") + ZEMRA_PACKAGE_DIR + "'")
                .code,
            0);
  Result r = Run("sheet Fax --set FaxCoverSheet=On --dialog 1948 --set 1965=Delivery --set 1970=On --set 1971=3");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "dialog: Fax Cover Sheet\n")) << r.out;
  r = Run("sheet Fax --set FaxCoverSheet=On --dialog 1948 --cancel");
  ASSERT_EQ(r.code, 0) << r.out;
  for (const char* line : {"dialog 1965=Delivery\n", "dialog 1970=On\n", "dialog 1971=3\n"})
    EXPECT_TRUE(Has(r.out, line)) << line << r.out;
  r = Run("sheet Fax --set FaxCoverSheet=On --dialog 1948 --set 1971=0");
  EXPECT_NE(r.code, 0);
  EXPECT_TRUE(Has(r.out, "The value is outside the range. Enter a page count from 1 to 9999.")) << r.out;
}

// The pixels of the page pictures (RGB), read back with libpng.
int CountPixels(const std::string& path, unsigned char r, unsigned char g, unsigned char b) {
  png_image p{};
  p.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&p, path.c_str())) return -1;
  p.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(p));
  const bool ok = png_image_finish_read(&p, nullptr, rgb.data(), 0, nullptr) != 0;
  png_image_free(&p);
  if (!ok) return -1;
  int n = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) n += rgb[i] == r && rgb[i + 1] == g && rgb[i + 2] == b;
  return n;
}

// The Layout page's preview shows a booklet's cover (a yellow rim round its
// first page) and no cover for plain or duplex sheets.
TEST_F(SheetCli, TheLayoutPreviewShowsTheBookletCover) {
  struct {
    const char* sides;
    bool cover;
  } cases[] = {{"Simplex", false}, {"Duplex", false}, {"Booklet", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sides);
    const std::string dir = dir_ + "/" + c.sides;
    const Result r = Run(std::string("sheet Office --set DoubleSides=") + c.sides + " --png '" + dir + "'");
    ASSERT_EQ(r.code, 0) << r.out;
    const int yellow = CountPixels(dir + "/layout.png", 255, 220, 0);
    ASSERT_GE(yellow, 0);
    if (c.cover) EXPECT_GT(yellow, 400) << "the cover's rim, 2 pixels wide round 60 x 91";
    else EXPECT_EQ(yellow, 0);
  }
}

}  // namespace
