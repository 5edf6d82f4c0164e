/*
 * Checks the status readers against answer files written for each case, and the status job against
 * the bytes that reach the spooler. An Answer writes its lines to a file, reads them into a block
 * and releases the block when it goes out of scope, so the readers under test work on real parsed
 * input. The option and tray readers fail and fill nothing when the model is not supported, which
 * is why the tests of values put a supported MODEL first. The job test needs a driver, then a
 * printer on it, before it can send anything.
 */
#include "usb_status.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/text.h"
#include "plat/spooler.h"
#include "store/temp_store.h"

namespace {

namespace fs = std::filesystem;

// A status answer file with the given lines under [PrinterStatus], read.
struct Answer {
  // Members are destroyed after the destructor body, so the folder outlasts the release of the
  // block.
  plat::testing::TempStore store;  // a private folder for the file
  PrinterStatusBlock* block = nullptr;
  explicit Answer(const std::string& lines) {
    const std::string path = store.dir() + "/answer.ini";
    // The unnamed stream closes at the end of this statement, which puts the whole text on disk
    // before the read below.
    std::ofstream(path) << "[Other]\nMODEL=ZC3100\n[PrinterStatus]\n" << lines;
    block = ReadPrinterStatusFile(path.c_str());
  }
  ~Answer() { DDProc_DeletePrinterStatus_USB(block); }
};

std::string Option(const Answer& a, const char* key) {
  MibOptionItem item{};
  std::strcpy(item.szKey, key);
  // The fill leaves no terminator, so a value that is not written, or not ended, shows up as a run
  // of x in the comparison. strnlen keeps the read inside the field even then.
  std::memset(item.szValue, 'x', sizeof item.szValue);
  EXPECT_TRUE(DDProc_OptionRequest_USB(nullptr, a.block, 1, &item));
  return std::string(item.szValue, strnlen(item.szValue, sizeof item.szValue));
}

TEST(UsbStatus, TheAnswerFileIsReadInOrder) {
  Answer a("MODEL=ZC3600\nRAMSIZE=512\nTYPE=MFP\n");
  ASSERT_NE(a.block, nullptr);
  // Three and not four: the MODEL line under [Other] must stay out of the block.
  ASSERT_EQ(a.block->nEntries, 3u);
  EXPECT_STREQ(a.block->pEntries[0].szName, "MODEL");
  EXPECT_STREQ(a.block->pEntries[2].szValue, "MFP");
  EXPECT_TRUE(DDProc_IsSupportModel_USB(nullptr, a.block));
}

// Option keys match without regard to case but the answer's text does not: ophdd is found, yet
// hdd=enable still yields DisOpHDD. Some values depend on two lines, as when MEMCARDSIZE=256 alone
// gives the CNG form and 1024 with MEMCARD=ENABLE the plain one.
TEST(UsbStatus, OptionRules) {
  struct {
    std::string lines;
    const char* key;
    const char* value;
  } cases[] = {
      {"RAMSIZE=512\n", "OpMemory", "512MB"},
      {"RAMSIZE=500\n", "OpMemory", ""},
      {"MEMCARDSIZE=256\n", "OpMemoryCard1", "EnaOpMemoryCard1CNG"},
      {"MEMCARDSIZE=1024\nMEMCARD=ENABLE\n", "OpMemoryCard1", "EnaOpMemoryCard1"},
      {"", "OpMemoryCard1", "DisOpMemoryCard1"},
      {"DUPLEXUNIT=ENABLE\n", "OpDuplex", "EnaOpDuplex"},
      {"hdd=enable\n", "ophdd", "DisOpHDD"},
      {"HDD=ENABLE\n", "ophdd", "EnaOpHDD"},
      {"", "OpMachine", "OpMachine2"},
      {"OUTTRAY=FS-A10+FS-B10\n", "OpOutTrayUnit", "OpOutTrayUnit2"},
      {"OUTTRAY=FS-A10\n", "OpOutTrayUnit", "OpOutTrayUnit1"},
      {"PUNCHKIT=PK-20(EU4H)\n", "OpPunchKit", "OpPunchKit3"},
      {"INTRAY=PF-520\n", "OpInTrayUnit", "OpInTrayUnit2"},
      {"QZCERT=RELAY_SERVER_AUTH\n", "DevUserAuthentication", "DevUserAuthentic_InterSV"},
      {"", "OpCb-FnUnit", "DisOpCb-FnUnit"},
      {"", "OpNothing", ""},
  };
  for (auto& c : cases) {
    Answer a("MODEL=ZC3600\n" + c.lines);
    EXPECT_EQ(Option(a, c.key), c.value) << c.lines << c.key;
  }
}

TEST(UsbStatus, TrayMedia) {
  Answer a("MODEL=ZC5500\nTRAY2PAPERTYPE=PAPER\nTRAY2PAPERCOLOR=ON\nTRAY2PAPERSIZE=A4\nTRAY2PAPERDIRECTION=SEF\n"
           "TRAY5PAPERSIZE=LETTER\nTRAY5PAPERWEIGHT=1\nTRAY5PAPERHOLE=2\nTRAY5PAPERTYPE=USERSET1\n"
           "TRAY5PAPERSECONDSIDE=ON\nTRAY6PAPERSIZE=XYZ\n");
  TrayMediaItem items[3] = {};
  std::strcpy(items[0].szTrayKey, "InTray2");
  std::strcpy(items[1].szTrayKey, "intraylct");
  std::strcpy(items[2].szTrayKey, "InTrayManual");
  ASSERT_TRUE(DDProc_InputTrayStatus_USB(nullptr, a.block, 3, items));
  // PAPER with PAPERCOLOR=ON turns into the type Color, and the color field then reports
  // ColorNoSet.
  EXPECT_STREQ(items[0].szMediaType, "Color");
  EXPECT_STREQ(items[0].szColor, "ColorNoSet");
  EXPECT_STREQ(items[0].szSize, "OutA4");
  EXPECT_STREQ(items[0].szOrientation, "MediaTypeList_Landscape");
  // TRAY2 has no weight line, and a missing line gives the Unknown key rather than a failure.
  EXPECT_STREQ(items[0].szWeight, "MediaTypeList_Weight_Unknown");
  EXPECT_EQ(items[0].nValue, 1);
  // The intraylct item is served by the TRAY5 lines, and SECONDSIDE=ON is what adds _2nd to its
  // USERSET1 type.
  EXPECT_STREQ(items[1].szSize, "Out8half11");
  EXPECT_STREQ(items[1].szWeight, "NoSettingW");
  EXPECT_STREQ(items[1].szHole, "Punch_OFF");
  EXPECT_STREQ(items[1].szMediaType, "User1_Plain_2nd");
  EXPECT_STREQ(items[1].szColor, "MediaTypeList_Color_Unknown");
  EXPECT_STREQ(items[2].szSize, "MediaTypeList_Size_Unknown");
  EXPECT_STREQ(items[2].szMediaType, "MediaTypeList_Type_Unknown");
}

TEST(UsbStatus, AnUnsupportedModelLeavesTheItemsAlone) {
  // Both the name MODEL and its value are case-sensitive, so lowering either one makes the model
  // unsupported.
  for (const char* model : {"MODEL=ZX9999\n", "model=ZC3100\n", "MODEL=zc3100\n", ""}) {
    Answer a(std::string(model) + "HDD=ENABLE\n");
    MibOptionItem item{};
    std::strcpy(item.szKey, "OpHDD");
    std::strcpy(item.szValue, "kept");
    TrayMediaItem tray{};
    std::strcpy(tray.szTrayKey, "InTray1");
    EXPECT_FALSE(DDProc_IsSupportModel_USB(nullptr, a.block)) << model;
    EXPECT_FALSE(DDProc_OptionRequest_USB(nullptr, a.block, 1, &item));
    EXPECT_FALSE(DDProc_InputTrayStatus_USB(nullptr, a.block, 1, &tray));
    // HDD=ENABLE would give EnaOpHDD on a supported model, so the old text proves that nothing was
    // written.
    EXPECT_STREQ(item.szValue, "kept");
    EXPECT_STREQ(tray.szSize, "");
  }
  EXPECT_FALSE(DDProc_OptionRequest_USB(nullptr, nullptr, 0, nullptr));
  EXPECT_FALSE(DDProc_IsSupportModel_USB(nullptr, nullptr));
  DDProc_DeletePrinterStatus_USB(nullptr);
}

TEST(UsbStatus, TheStatusJobIsSpooled) {
  plat::testing::TempStore store;
  DRIVER_INFO_3W di{};
  di.cVersion = 3;
  std::u16string driver = u"ORVENTA Sample Color PS", path = plat::Utf8ToUtf16(ZEMRA_PACKAGE_DIR);
  di.pName = driver.data();
  di.pDriverPath = path.data();
  // The driver has to be installed first, because the printer below refers to it by name.
  ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
  std::u16string name = u"Desk", port = u"USB001";
  PRINTER_INFO_2W pi{};
  pi.pPrinterName = name.data();
  pi.pDriverName = driver.data();
  pi.pPortName = port.data();
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
  ASSERT_NE(h, nullptr);

  const std::string file = "\\tmp\\answer\\dat1A.tmp";
  // A quote in the file name would end the quoted COMMENT early, so the job is refused. The count
  // of one .spl file below also shows that the refusal spooled nothing.
  EXPECT_FALSE(SendStatusJob(h, "\\tmp\\a\"b"));
  ASSERT_TRUE(SendStatusJob(h, file));
  ClosePrinter(h);
  std::vector<fs::path> spooled;
  for (auto& e : fs::recursive_directory_iterator(store.dir()))
    if (e.path().extension() == ".spl") spooled.push_back(e.path());
  ASSERT_EQ(spooled.size(), 1u);
  std::ifstream in(spooled[0], std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str(), "\x1B%-12345X@PJL \r\n@PJL INFO QZOPTSTATUS\r\n@PJL COMMENT = \"" + file + "\"\r\n\x1B%-12345X");
}

}  // namespace
