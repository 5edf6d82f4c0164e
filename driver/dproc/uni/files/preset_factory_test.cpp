// Factory presets: the files that a model names, which of them a printer
// takes, and what they install.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/text.h"
#include "dproc.h"
#include "files/preset_sheet.h"
#include "model/default_settings.h"
#include "model/fixed_tables.h"
#include "model/number_text.h"
#include "plat/kernel.h"
#include "plat/spooler.h"
#include "store/temp_store.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using modeltest::TempDir;

constexpr char16_t kDriver[] = u"ORVENTA Sample Color PS";

std::u16string W(const std::string& s) { return plat::Utf8ToUtf16(s); }
std::string N(const std::u16string& s) { return plat::Utf16ToUtf8(s); }

std::u16string TextOf(const void* field, size_t units) {
  std::u16string s;
  for (size_t i = 0; i < units; ++i) {
    WCHAR c;
    std::memcpy(&c, static_cast<const BYTE*>(field) + 2 * i, 2);
    if (!c) break;
    s += c;
  }
  return s;
}
#define Text(field, units) TextOf(static_cast<const void*>(field), units)

// A preset file as the factory ships it: UTF-8 INI text.
std::string PresetFile(const std::string& model, const std::string& name, const std::string& language,
                       int version = 1, const std::string& oemdev = "nScale=80\r\nnCopies=2\r\n") {
  return "\xEF\xBB\xBF[DriverInfo]\r\nmodel=" + model + "\r\nversion=1.2.6\r\nversionnum=" + std::to_string(version) +
         "\r\nsystem=Windows NT x64\r\nlanguage=" + language + "\r\n[EasySetName]\r\nname=" + name +
         "\r\ncomment=\r\n[OEMDEV]\r\n" + oemdev;
}

class FactoryPresets : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::settings::SetAdministrator(true);
    // The package's data files, with a model that names the factory files.
    for (const auto& e : fs::directory_iterator(ZEMRA_PACKAGE_DIR)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("ZEMRAA_", 0) == 0 && e.path().extension() == ".WRB") fs::copy_file(e.path(), dir_.path() / name);
    }
    std::ifstream in(std::string(ZEMRA_SOURCE_DIR) + "/data/model/colour_ps/model.txt", std::ios::binary);
    std::ostringstream model;
    model << in.rdbuf()
          << "\ntable EasySet\n"
             "  entry Office wide \"OFFICE.XDV\"\n"
             "  entry Other wide \"OTHER.XDV\"\n"
             "  entry Later wide \"LATER.XDV\"\n"
             "  entry Foreign wide \"FOREIGN.XDV\"\n"
             "  entry Missing wide \"MISSING.XDV\"\n"
             "  entry Outside wide \"../OUTSIDE.XDV\"\n"
             "  entry Twin wide \"TWIN.XDV\"\n"
             "  entry Bright wide \"BRIGHT.XDV\"\n"
             "end\n"
             "table EasySetName_Office\n"
             "  entry name wide \"Office\"\n"
             "  entry comment wide \"Two-sided\\\\nstapled \\\\\\\\ \\\\rdone\\\\q\"\n"
             "end\n";
    fs::remove(dir_.path() / "ZEMRAA_D.WRB");
    modeltest::Compile(dir_, model.str(), "ZEMRAA_D.WRB");
    Write("OFFICE.XDV", PresetFile(N(kDriver), "", "", 1,
                                   "nScale=80\r\nnCopies=2\r\nWmkInfo.szKey=wm_copy\r\nSubFontEntryNum=2\r\n"
                                   "SubTTFontName[0]=Unknown Face\r\nSubTTFontName[1]=courier new\r\n"));
    Write("OTHER.XDV", PresetFile("Another Driver", "Other", ""));
    Write("LATER.XDV", PresetFile(N(kDriver), "Later", "", 2));
    Write("FOREIGN.XDV", PresetFile(N(kDriver), "Foreign", "XX"));
    Write("TWIN.XDV", PresetFile(N(kDriver), "Office", ""));
    Write("BRIGHT.XDV", PresetFile(N(kDriver), "Bright", "", 1, "nScale=120\r\n"));
    std::ofstream(dir_.path().parent_path() / "OUTSIDE.XDV", std::ios::binary) << PresetFile(N(kDriver), "Outside", "");
    DetachLibrary();
    AttachLibrary(W(dir_.path().string() + "/").c_str());
    // A built-in watermark that the factory file names by key.
    WMInfo& w = g_WatermarkList[0];
    std::memset(&w, 0, sizeof w);
    std::strcpy(w.szKey, "WM_Copy");
    std::memcpy(static_cast<void*>(w.szWmkTitle), u"Copy", 8);
    std::memcpy(static_cast<void*>(w.szWmkStr), u"COPY", 8);
    std::memcpy(static_cast<void*>(w.szFontName), u"Arial", 10);

    AddPrinter(u"Desk", kDriver);
    AddPrinter(u"DeskMono", std::u16string(kDriver) + u" Mono");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove(dir_.path().parent_path() / "OUTSIDE.XDV", ec);
    DetachLibrary();
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_.path() / name, std::ios::binary) << text;
  }
  void AddPrinter(std::u16string name, std::u16string driver) {
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = driver.data();
    std::u16string path = W(dir_.path().string());
    di.pDriverPath = path.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
    PRINTER_INFO_2W pi{};
    std::u16string port = u"LPT1:";
    pi.pPrinterName = name.data();
    pi.pDriverName = driver.data();
    pi.pPortName = port.data();
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
  }
  static HANDLE Open(const char16_t* name) {
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW pd{nullptr, nullptr, PRINTER_ALL_ACCESS};
    EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(name), &h, &pd));
    return h;
  }
  static std::vector<std::u16string> SharedNames(HANDLE h, PresetList* keep = nullptr) {
    PresetList list;
    LoadSharedPresetStore(h, &list);
    std::vector<std::u16string> out;
    for (PresetRecord* r = list.pHead; r; r = r->pNext) {
      out.push_back(Text(r->Header.szName, 32));
      EXPECT_EQ(r->Header.wBuiltIn, 1);
    }
    if (keep)
      *keep = list;
    else
      FreePresetList(&list);
    return out;
  }

  plat::testing::TempStore store_;
  TempDir dir_;
};

TEST_F(FactoryPresets, InstallsTheFilesThatFitOnce) {
  ASSERT_TRUE(SetEasySetPreset(u"Desk"));
  HANDLE h = Open(u"Desk");
  PresetList list;
  // Another model, version 2, another language, a missing file, a name
  // outside the folder and a second "Office" are all left out.
  EXPECT_EQ(SharedNames(h, &list), (std::vector<std::u16string>{u"Office", u"Bright"}));
  ASSERT_NE(list.pHead, nullptr);
  const PresetHeader& office = list.pHead->Header;
  EXPECT_EQ(Text(office.szComment, 256), u"Two-sided\r\nstapled \\ doneq");
  EXPECT_EQ(Text(office.szLanguage, 8), GetLanguageTagText());
  for (BYTE f : office.Category) EXPECT_EQ(f, 0);

  // The embedded watermark takes the built-in texts; only known fonts stay.
  auto s = std::make_unique<OEMDEV>(g_DefaultDocSettings);
  ASSERT_TRUE(DecodePresetIntoSettings(nullptr, list.pHead, s.get()));
  EXPECT_EQ(s->nScale, 80);
  EXPECT_EQ(Text(s->WmkInfo.szWmkTitle, 32), u"Copy");
  EXPECT_EQ(Text(s->WmkInfo.szWmkStr, 129), u"COPY");
  EXPECT_EQ(s->SubFontEntryNum, 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(s->SubTTFontName[0]), "courier new");
  EXPECT_STREQ(reinterpret_cast<const char*>(s->SubPrnFontName[0]), "Courier");
  FreePresetList(&list);

  // The first entry's settings as the printer's first document settings.
  auto first = std::make_unique<OEMDEV>();
  DWORD type = 0, got = 0;
  ASSERT_EQ(GetPrinterDataW(h, u"EasySetFirstOEMDev", &type, reinterpret_cast<BYTE*>(first.get()), kOemDevSize, &got),
            DWORD(ERROR_SUCCESS));
  EXPECT_EQ(got, kOemDevSize);
  EXPECT_EQ(first->nScale, 80);
  EXPECT_EQ(first->nCopies, g_DefaultDocSettings.nCopies);  // copies are a category of their own
  EXPECT_EQ(first->nPresetState, kPresetStateShared);
  EXPECT_EQ(Text(first->szPresetName, 32), u"Office");
  EXPECT_EQ(first->dwChecksum, ComputeSettingsChecksum(first.get()));

  // The marker blocks a second run: the store stays as it is now.
  ASSERT_EQ(DeletePrinterDataW(h, u"EasySetData0001"), DWORD(ERROR_SUCCESS));
  EXPECT_TRUE(SetEasySetPresetByHandle(h));
  EXPECT_TRUE(SharedNames(h).empty());
  ClosePrinter(h);
}

TEST_F(FactoryPresets, MonoDriverTakesTheColourDriversFiles) {
  ASSERT_TRUE(SetEasySetPreset(u"DeskMono"));
  HANDLE h = Open(u"DeskMono");
  EXPECT_EQ(SharedNames(h), (std::vector<std::u16string>{u"Office", u"Bright"}));
  ClosePrinter(h);
  EXPECT_FALSE(SetEasySetPreset(u"NoSuchPrinter"));
}

}  // namespace
