// The graphics engine with the fax rendering core: every job is read back by
// the project's independent PCL XL reader, which must parse it to its end,
// find no problem in it and decode the pictures that went in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "document.h"
#include "engine.h"
#include "fax_job.h"
#include "oemdev.h"
#include "own_package.h"
#include "pclxl_reader.h"
#include "pjl_checker.h"
#include "plat/commctrl.h"
#include "plat/commdlg.h"
#include "plat/registry.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "plat/user.h"
#include "store/temp_store.h"
#include "test_pdf.h"

namespace {

namespace fs = std::filesystem;
constexpr char16_t kPrinter[] = u"Fax";

std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class GdiEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::settings::SetAdministrator(true);
    ASSERT_TRUE(gdienginetest::AddFaxDriver(ZEMRA_PACKAGE_DIR));
    AddFax(kPrinter);
    // Every fax job asks for its recipients at document start.
    gdiengine::AnswerSendTo(gdiengine::SendToAnswer({u"5550100"}));
  }
  void TearDown() override {
    gdiengine::AnswerSendTo(gdiengine::SendToAnswer());
    plat::settings::ResetAll();
  }

  void AddFax(const std::u16string& name) {
    std::string error;
    ASSERT_TRUE(gdienginetest::AddFaxPrinter(name, &error)) << error;
  }

  fs::path Write(const std::string& name, const std::string& text) {
    fs::path p = fs::path(store_.dir()) / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

  std::vector<uint8_t> JobBytes(DWORD job, const std::u16string& printer = kPrinter) {
    std::ifstream in(plat::spooler::SpoolFilePath(printer.c_str(), job), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // Parses the job to its end and checks it: the PJL job header, the
  // stream, and the PJL trailer after it, nothing else; the stream.
  pclxl::Stream Parse(const std::vector<uint8_t>& bytes) {
    pclxl::Stream s;
    std::string error;
    EXPECT_TRUE(pclxl::ParseJob(bytes.data(), bytes.size(), &s, &error)) << error;
    const std::string job(bytes.begin(), bytes.end());
    const size_t stream = job.find(") HP-PCL XL;");
    std::vector<pjlcheck::PjlLine> lines;
    EXPECT_TRUE(stream != std::string::npos && pjlcheck::CheckPjlHeader(job.substr(0, stream), &lines))
        << job.substr(0, std::min<size_t>(stream, 600));
    EXPECT_TRUE(s.end <= bytes.size() && pjlcheck::CheckPjlTrailer(job.substr(std::min(s.end, bytes.size()))))
        << "bytes after the stream";
    for (const std::string& p : pclxl::Check(s)) ADD_FAILURE() << p;
    for (const std::string& p : pclxl::CheckStructure(s)) ADD_FAILURE() << p;
    return s;
  }

  static int Count(const pclxl::Stream& s, uint8_t op) {
    int n = 0;
    for (const auto& o : s.operations) n += o.op == op;
    return n;
  }

  plat::testing::TempStore store_;
};

TEST_F(GdiEngine, FunctionTableHasThirtyTwoEntries) {
  HMODULE m = LoadLibraryW(u"ZEMRAS_X.DLL");
  ASSERT_NE(m, nullptr);
  auto query = reinterpret_cast<PFN_QueryFunctionTblPtr>(GetProcAddress(m, "QueryFunctionTblPtr"));
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(query(nullptr, 0), 32u);
  DRVFN table[40];
  std::memset(table, 0xAB, sizeof(table));
  SetLastError(0);
  EXPECT_EQ(query(table, 31), 0u);
  EXPECT_EQ(GetLastError(), ERROR_BAD_DRIVER_LEVEL);
  EXPECT_EQ(query(table, 40), 32u);
  const ULONG order[32] = {8, 0, 7, 1, 2, 3, 4, 18, 20, 19, 68, 69, 23, 37, 12, 17,
                           15, 16, 31, 14, 35, 33, 32, 34, 57, 58, 26, 27, 28, 43, 49, 24};
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(table[i].iFunc, order[i]) << i;
    EXPECT_NE(table[i].pfn, nullptr) << i;
  }
  EXPECT_EQ(reinterpret_cast<const BYTE*>(&table[32])[0], 0xAB) << "more than 512 bytes copied";
  FreeLibrary(m);
}

// The device information: the three default fonts at 12 points of the
// horizontal resolution, no device fonts; the job is not journalled unless
// (on version 6 and later, or with the printer's key in the spooler's hive)
// a cover sheet, a watermark or a tab text of the job owner's per-page list
// makes it so.
TEST_F(GdiEngine, DeviceInformationFontsAndJournaling) {
  const std::u16string path = u"Software\\ORVENTA\\" + std::u16string(gdiengine::kFaxDriverName) + u"\\Fax";
  auto storeList = [&](int list, bool tabFlag, const std::u16string& text) {
    HKEY key = nullptr;
    const std::u16string sub = path + u"\\InterSheetList" + W(std::to_string(list));
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD count = 2;
    RegSetValueExW(key, u"ISPageListNum", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), 4);
    for (DWORD i = 1; i <= count; ++i) {
      std::vector<BYTE> entry(574, 0);
      if (i == 2) {
        const INT32 flag = tabFlag;
        std::memcpy(entry.data() + 82, &flag, 4);
        std::memcpy(entry.data() + 86, text.c_str(), text.size() * 2);
      }
      RegSetValueExW(key, W("ISPageListData" + std::to_string(i)).c_str(), 0, REG_BINARY, entry.data(), 574);
    }
    RegCloseKey(key);
  };
  storeList(2, true, u"Tab");
  storeList(3, true, u"");
  storeList(4, false, u"Tab");
  struct Case {
    const char* name;
    gdiengine::Settings settings;
    DWORD osMajor;
    bool journalled;
  } cases[] = {
      {"a plain job", {}, 10, false},
      {"a watermark", {{"bWmk", "1"}}, 10, true},
      {"a cover sheet", {{"FaxSetting.fgFaxCoverSheet", "1"}}, 10, true},
      {"a per-page list with a tab text", {{"CoverMFP.bUsePerPageSet", "1"}, {"CoverMFP.nPerPageList", "2"}}, 10, true},
      {"the list not used", {{"CoverMFP.bUsePerPageSet", "0"}, {"CoverMFP.nPerPageList", "2"}}, 10, false},
      {"a tab asked without text", {{"CoverMFP.bUsePerPageSet", "1"}, {"CoverMFP.nPerPageList", "3"}}, 10, false},
      {"a text without the tab", {{"CoverMFP.bUsePerPageSet", "1"}, {"CoverMFP.nPerPageList", "4"}}, 10, false},
      {"a list the user does not have", {{"CoverMFP.bUsePerPageSet", "1"}, {"CoverMFP.nPerPageList", "5"}}, 10,
       false},
      {"a watermark on version 5, the printer's key in the spooler's hive", {{"bWmk", "1"}}, 5, true},
      {"a plain job on version 5", {}, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::settings::SetOsVersion(c.osMajor, 0, 0);
    std::vector<BYTE> dm;
    std::string error;
    ASSERT_TRUE(gdiengine::BuildJobDevmode(kPrinter, c.settings, &dm, &error)) << error;
    gdiengine::PrinterDc dc;
    ASSERT_TRUE(dc.Open(kPrinter, reinterpret_cast<const DEVMODEW*>(dm.data()), &error)) << error;
    const DEVINFO& info = dc.Info();
    EXPECT_EQ((info.flGraphicsCaps & 0x2000) == 0, c.journalled);
    EXPECT_EQ(info.cFonts, 0u);
    const LONG height = -static_cast<LONG>((dc.Caps().ulLogPixelsX * 12 + 71) / 72);
    const LOGFONTW* fonts[3] = {&info.lfDefaultFont, &info.lfAnsiVarFont, &info.lfAnsiFixFont};
    const struct {
      BYTE charSet, pitch;
      std::u16string face;
    } want[3] = {{128, 0x11, u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF"}, {0, 0x22, u"Helvetica"}, {0, 0x31, u"Courier"}};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(fonts[i]->lfHeight, height) << i;
      EXPECT_EQ(fonts[i]->lfWeight, 400) << i;
      EXPECT_EQ(fonts[i]->lfCharSet, want[i].charSet) << i;
      EXPECT_EQ(fonts[i]->lfOutPrecision, 2) << i;
      EXPECT_EQ(fonts[i]->lfClipPrecision, 1) << i;
      EXPECT_EQ(fonts[i]->lfPitchAndFamily, want[i].pitch) << i;
      EXPECT_EQ(std::u16string(fonts[i]->lfFaceName), want[i].face) << i;
    }
  }
}

// An application's paper that is a spooler form (id with 0x1000) is taken
// when the user-interface library offers it for the printer (the device
// settings allow server forms), with the size the library gives; otherwise
// the job keeps its paper.
TEST_F(GdiEngine, SpoolerFormOfferedForThePrinterGivesThePage) {
  HANDLE h = nullptr;
  std::u16string name = kPrinter;
  PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(name.data(), &h, &admin));
  std::u16string formName = u"Office A4";
  FORM_INFO_1W form{};
  form.pName = formName.data();
  form.Size = {210000, 297000};  // the size of the model's A4; the printer's paper is Letter
  form.ImageableArea = {0, 0, 210000, 297000};
  ASSERT_TRUE(AddFormW(h, 1, reinterpret_cast<LPBYTE>(&form)));
  DWORD needed = 0, count = 0;
  EnumFormsW(h, 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> forms(needed ? needed : 1);
  ASSERT_TRUE(EnumFormsW(h, 1, forms.data(), needed, &needed, &count));
  SHORT id = 0;
  for (DWORD i = 0; i < count; ++i)
    if (std::u16string(reinterpret_cast<const FORM_INFO_1W*>(forms.data())[i].pName) == formName)
      id = SHORT((i + 1) | 0x1000);
  ASSERT_NE(id, 0);
  auto serverForms = [&](bool on) {
    // The device settings' server-form switch, in the second printer-data
    // chunk of the device settings.
    BYTE chunk[228] = {};
    DWORD type = 0, got = 0;
    ASSERT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"Private DevMode02"), &type, chunk, sizeof(chunk), &got),
              DWORD(ERROR_SUCCESS));
    ASSERT_EQ(got, sizeof(chunk));
    const INT16 v = on ? 1 : 0;
    std::memcpy(chunk + (132 + 956 - 1024), &v, 2);
    ASSERT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(u"Private DevMode02"), REG_BINARY, chunk, sizeof(chunk)),
              DWORD(ERROR_SUCCESS));
  };
  struct Case {
    const char* name;
    bool serverForms;
    LONG paperWidth;  // dots at 600 dpi
  } cases[] = {
      {"server forms not allowed: the printer's paper", false, 5100},
      {"server forms allowed: the form's size", true, 4961},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    serverForms(c.serverForms);
    DEVMODEW app{};
    app.dmSpecVersion = 0x401;
    app.dmSize = sizeof(DEVMODEW);
    app.dmFields = DM_PAPERSIZE;
    app.dmPaperSize = id;
    gdiengine::PrinterDc dc;
    std::string error;
    ASSERT_TRUE(dc.Open(kPrinter, &app, &error)) << error;
    EXPECT_NEAR(dc.Caps().szlPhysSize.cx, c.paperWidth, 1);
  }
  ClosePrinter(h);
}

// A page description with known pictures comes back from the reader with the
// same pixels, for every lossless compression the settings choose.
TEST_F(GdiEngine, PageDescriptionPicturesRoundTrip) {
  // A 6x4 colour picture, a 5x3 grey one and a 10x2 one-bit one.
  std::ostringstream zpd;
  zpd << "zpd 1\npage\ncolour 336699\nrect 10 10 200 40\n"
      << "image 100 100 106 104 6 4 rgb24\n";
  std::vector<uint8_t> rgb;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      uint8_t px[3] = {uint8_t(40 * x), uint8_t(60 * y), uint8_t(255 - 30 * x - 20 * y)};
      rgb.insert(rgb.end(), px, px + 3);
      char hex[7];
      std::snprintf(hex, sizeof hex, "%02x%02x%02x", px[0], px[1], px[2]);
      zpd << hex;
    }
    zpd << "\n";
  }
  zpd << "image 300 100 305 103 5 3 gray8\n00 40 80 c0 ff\nff c0 80 40 00\n10 10 10 10 10\n"
      << "image 400 100 410 102 10 2 mono1 palette 000000 ffffff\na5 40\n5a 80\n"
      << "page\ncolour ff0000\nrect 0 0 50 50\n";
  fs::path doc = Write("pictures.zpd", zpd.str());
  struct Case {
    const char* name;
    const char* compress;  // nCompressMode
    uint8_t mode;          // CompressMode of the colour picture (the model's rule for deep pictures)
    uint8_t greyMode;      // of the grey picture
  } cases[] = {{"delta row", "0", 3, 3},
               {"run length (an 8-byte grey row gains nothing and goes raw)", "2", 3, 0},
               {"default", "1", 3, 0}};
  for (const Case& c : cases) {
    std::string error;
    DWORD job = gdiengine::PrintDocument(kPrinter, doc.string(),
                                         {{"nCompressMode", c.compress}, {"nColorMode", "2"}}, &error);
    ASSERT_NE(job, 0u) << c.name << ": " << error;
    pclxl::Stream s = Parse(JobBytes(job));
    EXPECT_EQ(Count(s, 0x43), 2) << c.name;  // BeginPage
    EXPECT_EQ(Count(s, 0x44), 2) << c.name;  // EndPage
    std::vector<pclxl::Raster> rasters;
    ASSERT_TRUE(pclxl::DecodeRasters(s, &rasters, &error)) << c.name << ": " << error;
    ASSERT_EQ(rasters.size(), 3u) << c.name;
    EXPECT_EQ(rasters[0].width, 6u);
    EXPECT_EQ(rasters[0].bitsPerPixel, 24u);
    ASSERT_EQ(rasters[0].pixels.size(), rgb.size()) << c.name;
    EXPECT_EQ(rasters[0].pixels, rgb) << c.name;
    EXPECT_EQ(rasters[0].compressModes.front(), c.mode) << c.name;
    EXPECT_EQ(rasters[1].compressModes.front(), c.greyMode) << c.name;
    EXPECT_EQ(rasters[1].pixels, (std::vector<uint8_t>{0x00, 0x40, 0x80, 0xc0, 0xff, 0xff, 0xc0, 0x80, 0x40, 0x00,
                                                       0x10, 0x10, 0x10, 0x10, 0x10}))
        << c.name;
    EXPECT_EQ(rasters[2].pixels, (std::vector<uint8_t>{0xa5, 0x40, 0x5a, 0x80})) << c.name;
  }
}

// Paths and lines of a page description reach the driver's path entry
// points and come out as PCL XL paths: a hatched polygon as a raster pattern
// brush, a dashed line with its dash lengths, a clip of two rectangles.
TEST_F(GdiEngine, PathsAndLinesAreDrawnAsVectors) {
  fs::path doc = Write("vectors.zpd",
                       "zpd 1\npage\ncolour 000000\nhatch cross\npath alternate 10,10 200,10 200,200\n"
                       "hatch none\ndash 30 10\nclip 0 0 100 100 150 0 250 100\nline 3 0,50 300,50\n"
                       "dash none\nline 1 0,60 300,60 300,90\n");
  std::string error;
  DWORD job = gdiengine::PrintDocument(kPrinter, doc.string(), {{"nColorMode", "1"}}, &error);
  ASSERT_NE(job, 0u) << error;
  pclxl::Stream s = Parse(JobBytes(job));
  EXPECT_TRUE(pclxl::CheckStructure(s).empty());
  EXPECT_EQ(Count(s, 0x86), 3);  // PaintPath
  EXPECT_EQ(Count(s, 0xB3), 1);  // BeginRastPattern of the hatch
  EXPECT_EQ(Count(s, 0xB0), 0) << "nothing drawn as a picture";
  std::vector<pclxl::Raster> rasters;
  ASSERT_TRUE(pclxl::DecodeRasters(s, &rasters, &error)) << error;
  ASSERT_EQ(rasters.size(), 1u);
  EXPECT_EQ(rasters[0].pixels[0], 0x00);
  EXPECT_EQ(rasters[0].pixels[2 * rasters[0].rowBytes], 0x3F);
  bool dashed = false, solid = false;
  for (const auto& o : s.operations) {
    if (o.op != 0x70) continue;  // SetLineDash
    if (const auto* a = o.Find(0x4A)) dashed = a->value.numbers == std::vector<double>{30, 10};
    if (o.Find(0x4E)) solid = dashed;
  }
  EXPECT_TRUE(dashed && solid) << "dashed, then solid again";
  EXPECT_GE(Count(s, 0x62), 1) << "the two-rectangle clip replaces the clip";  // SetClipReplace
}

// A clip of several rectangles reaches the core as a complex clip, and the
// core sends its region as a clip path once for as long as it stays the
// clip: drawings under the same clip share it, another clip or a rectangle
// replaces it, and it goes out again on the next page.
TEST_F(GdiEngine, ComplexClipsGoOutOnceAsPaths) {
  fs::path doc = Write("clips.zpd",
                       "zpd 1\npage\nclip 0 0 100 100 150 0 250 100\npath 10,10 200,10 200,90\n"
                       "line 2 0,50 300,50\nrect 20 20 220 80\n"
                       "clip 0 0 100 100 150 0 250 120\npath 10,10 200,10 200,90\n"
                       "clip 0 0 50 50\npath 10,10 200,10 200,90\n"
                       "clip 0 0 100 100 150 0 250 120\npath 10,10 200,10 200,90\n"
                       "page\nclip 0 0 100 100 150 0 250 120\npath 10,10 200,10 200,90\n");
  std::string error;
  DWORD job = gdiengine::PrintDocument(kPrinter, doc.string(), {{"nColorMode", "1"}}, &error);
  ASSERT_NE(job, 0u) << error;
  pclxl::Stream s = Parse(JobBytes(job));
  EXPECT_EQ(Count(s, 0x86), 6);  // PaintPath
  // Each clip path: NewPath, a closed figure per rectangle of the region,
  // SetClipReplace.
  std::vector<int> figures;
  int closed = 0;
  for (const auto& o : s.operations) {
    if (o.op == 0x85) closed = 0;
    closed += o.op == 0x84;  // CloseSubPath
    if (o.op == 0x62) figures.push_back(closed);
  }
  EXPECT_EQ(figures, (std::vector<int>{2, 3, 3, 3})) << "first clip; second; second after the rectangle; new page";
}

// Clips through the engine: at every drawing the clip in force, as the
// independent reader's clip model follows the stream, is the document's clip
// (or the whole window without one), pixel for pixel: rectangles after
// another rectangle, after no clip and after a region of several
// rectangles, and the same rectangle again.
TEST_F(GdiEngine, ClipsAreInForceAtEachDrawing) {
  const std::vector<std::vector<RECTL>> clips = {
      {{10, 10, 60, 60}}, {{40, 20, 90, 50}}, {}, {{10, 10, 60, 60}}, {{10, 10, 60, 60}},
      {{0, 0, 30, 30}, {20, 20, 70, 40}, {80, 0, 100, 100}}, {{30, 0, 70, 100}}, {}};
  std::string text = "zpd 1\npage\n";
  for (size_t k = 0; k < clips.size(); ++k) {
    text += clips[k].empty() ? "clip none" : "clip";
    for (const RECTL& r : clips[k])
      text += " " + std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
              std::to_string(r.bottom);
    text += k % 2 ? "\npath 0,0 100,0 100,100 0,100\n" : "\nrect 0 0 100 100\n";
  }
  fs::path doc = Write("clips-in-force.zpd", text);
  std::string error;
  DWORD job = gdiengine::PrintDocument(kPrinter, doc.string(), {{"nColorMode", "1"}}, &error);
  ASSERT_NE(job, 0u) << error;
  pclxl::Stream s = Parse(JobBytes(job));
  // The document's coordinates start at the page origin the driver sets.
  pclxl::Window window{0, 0, 100, 100};
  for (const auto& o : s.operations) {
    if (o.op == 0x86 || o.op == 0xA0) break;
    if (o.op == 0x74) window.left = window.top = 0;  // SetPageDefaultCTM
    if (const auto* origin = o.op == 0x75 ? o.Find(0x2A) : nullptr) {  // SetPageOrigin
      window.left += static_cast<int32_t>(origin->value.Int(0));
      window.top += static_cast<int32_t>(origin->value.Int(1));
    }
  }
  size_t drawing = 0;
  for (size_t i = 0; i < s.operations.size(); ++i) {
    const uint8_t op = s.operations[i].op;
    if (op != 0x86 && op != 0xA0) continue;  // PaintPath, Rectangle
    ASSERT_LT(drawing, clips.size()) << pclxl::Dump(s);
    SCOPED_TRACE("drawing " + std::to_string(drawing));
    std::vector<uint8_t> inside;
    ASSERT_TRUE(pclxl::ClipInForce(s, i, window, &inside, &error)) << error;
    const std::vector<RECTL>& clip = clips[drawing++];
    for (LONG y = 0; y < window.height; ++y)
      for (LONG x = 0; x < window.width; ++x) {
        bool want = clip.empty();
        for (const RECTL& r : clip) want = want || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
        ASSERT_EQ(inside[size_t(y * window.width + x)] != 0, want) << "at " << x << "," << y << "\n"
                                                                   << pclxl::Dump(s);
      }
  }
  EXPECT_EQ(drawing, clips.size()) << pclxl::Dump(s);
}

// JPEG goes only to wide bottom-up pictures; what comes back is close to what
// went in.
TEST_F(GdiEngine, JpegPictureKeepsItsLikeness) {
  const int w = 1280, h = 16;
  std::ostringstream zpd;
  zpd << "zpd 1\npage\nimage 0 0 " << w << " " << h << " " << w << " " << h << " rgb24 bottomup\n";
  std::vector<uint8_t> rgb;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t px[3] = {uint8_t(x / 5), uint8_t(128 + y * 4), uint8_t(255 - x / 5)};
      rgb.insert(rgb.end(), px, px + 3);
      char hex[7];
      std::snprintf(hex, sizeof hex, "%02x%02x%02x", px[0], px[1], px[2]);
      zpd << hex;
    }
    zpd << "\n";
  }
  fs::path doc = Write("wide.zpd", zpd.str());
  std::string error;
  DWORD job = gdiengine::PrintDocument(
      kPrinter, doc.string(),
      {{"nCompressMode", "4"}, {"nJpegSamplingRate", "2"}, {"nJpegCompressRatio", "90"}, {"nColorMode", "2"}},
      &error);
  ASSERT_NE(job, 0u) << error;
  pclxl::Stream s = Parse(JobBytes(job));
  std::vector<pclxl::Raster> rasters;
  ASSERT_TRUE(pclxl::DecodeRasters(s, &rasters, &error)) << error;
  ASSERT_EQ(rasters.size(), 1u);
  ASSERT_EQ(rasters[0].compressModes, std::vector<uint8_t>{2});
  ASSERT_EQ(rasters[0].pixels.size(), rgb.size());
  double se = 0;
  for (size_t i = 0; i < rgb.size(); ++i) se += std::pow(double(rgb[i]) - rasters[0].pixels[i], 2);
  double psnr = 10 * std::log10(255.0 * 255.0 / (se / double(rgb.size()) + 1e-9));
  EXPECT_GT(psnr, 30.0);
}

// A PDF is rasterised by Ghostscript at the device resolution; the page that
// comes back is Ghostscript's own rendering of the printable area, in black
// and white (its greys screened) for the monochrome device and in colour,
// red first, otherwise.
TEST_F(GdiEngine, PdfPagesAreGhostscriptsRendering) {
  fs::path ps = Write("doc.ps",
                      // Page 1 on the device's Letter paper, page 2 on A4.
                      "%!PS\n<< /PageSize [612 792] >> setpagedevice\n"
                      "0.2 setgray 72 700 moveto 200 0 rlineto 0 60 rlineto -200 0 rlineto fill\n"
                      "1 0 0 setrgbcolor 72 500 100 80 rectfill 0.1 0.3 0.9 setrgbcolor 300 480 120 60 rectfill "
                      // Ink from the paper's left and right edges, across
                      // those of the printable area.
                      "0 setgray 0 300 30 20 rectfill 592 250 20 20 rectfill showpage\n"
                      "<< /PageSize [595 842] >> setpagedevice\n"
                      "0.6 setgray 300 100 moveto 100 0 rlineto 0 300 rlineto fill showpage\n");
  fs::path pdf = fs::path(store_.dir()) / "doc.pdf";
  std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=" + pdf.string() + " " + ps.string();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  struct Case {
    const char* colorMode;  // nColorMode
    const char* device;     // Ghostscript's BMP device of the same pixels
    int bits;               // a pixel's
  } cases[] = {{"1", "bmpmono", 1}, {"2", "bmp16m", 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    std::string error;
    const gdiengine::Settings settings = {
        {"nResoH", "200"}, {"nResoV", "100"}, {"nColorMode", c.colorMode}, {"nCompressMode", "0"}};
    std::vector<BYTE> dm;
    ASSERT_TRUE(gdiengine::BuildJobDevmode(kPrinter, settings, &dm, &error)) << error;
    auto* pub = reinterpret_cast<DEVMODEW*>(dm.data());
    pub->dmFields |= DM_COLOR;
    pub->dmColor = c.bits == 1 ? DMCOLOR_MONOCHROME : DMCOLOR_COLOR;
    DWORD job = 0;
    GDIINFO caps{};
    {
      gdiengine::PrinterDc dc;
      ASSERT_TRUE(dc.Open(kPrinter, pub, &error)) << error;
      caps = dc.Caps();
      ASSERT_EQ(dc.Monochrome(), c.bits == 1);
      job = dc.StartDoc(u"doc.pdf");
      ASSERT_NE(job, 0u);
      ASSERT_TRUE(gdiengine::ReplayPdf(dc, pdf.string(), &error)) << error;
      ASSERT_TRUE(dc.EndDoc());
    }
    ASSERT_EQ(caps.ulLogPixelsX, 200u);
    ASSERT_EQ(caps.ulLogPixelsY, 100u);
    pclxl::Stream s = Parse(JobBytes(job));
    EXPECT_EQ(Count(s, 0x43), 2);
    std::vector<pclxl::Raster> rasters;
    ASSERT_TRUE(pclxl::DecodeRasters(s, &rasters, &error)) << error;
    ASSERT_FALSE(rasters.empty());
    // Ghostscript's rendering of the same pages at the same resolution,
    // through its BMP devices (its PGM device rounds a PDF's greys one level
    // lower than its other grey devices do).
    fs::path bmp = fs::path(store_.dir()) / "page%d.bmp";
    cmd = std::string("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=") + c.device + " -r200x100 -g" +
          std::to_string(caps.szlPhysSize.cx) + "x" + std::to_string(caps.szlPhysSize.cy) +
          " -dFIXEDMEDIA -dPDFFitPage -sOutputFile=" + bmp.string() + " " + pdf.string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(fs::path(store_.dir()) / "page1.bmp", std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(file.size(), 54u);
    auto u32 = [&](size_t at) {
      uint32_t v = 0;
      for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(file[at + size_t(i)]);
      return v;
    };
    const size_t bitsAt = u32(10);
    const int pw = int(u32(18)), ph = int(u32(22));  // rows from the bottom
    ASSERT_EQ(u32(28) & 0xFFFF, uint32_t(c.bits));
    ASSERT_EQ(pw, caps.szlPhysSize.cx);
    const size_t bmpStride = (size_t(pw) * size_t(c.bits) + 31) / 32 * 4;
    const int bytes = c.bits / 8;
    ASSERT_GE(file.size(), bitsAt + bmpStride * size_t(ph));
    // Page 1's pixel: black or white through the palette; colour stored
    // blue first.
    auto pixel = [&](size_t y, size_t x, int channel) {
      const char* row = file.data() + bitsAt + size_t(ph - 1 - int(y)) * bmpStride;
      if (c.bits == 1) return uint8_t(file[54 + 4 * size_t((uint8_t(row[x / 8]) >> (7 - x % 8)) & 1)]);
      const char* at = row + x * size_t(bytes);
      return uint8_t(at[2 - channel]);
    };
    const size_t left = size_t(caps.ptlPhysOffset.x), top = size_t(caps.ptlPhysOffset.y);
    if (c.bits == 1) {
      // Black and white: white is the paper, so only what carries ink is
      // sent (a small part of these pages); page 1 as the printer draws it
      // is Ghostscript's, dot for dot, on the printable area.
      size_t sent = 0;
      for (const pclxl::Raster& r : rasters) sent += size_t(r.width) * r.height;
      EXPECT_LT(sent, 2 * size_t(caps.ulHorzRes) * caps.ulVertRes / 4) << "white is not sent";
      std::vector<pclxl::Sheet> sheets;
      ASSERT_TRUE(pclxl::RenderSheets(s, 1, &sheets, &error)) << error;
      ASSERT_EQ(sheets.size(), 2u);
      const pclxl::Sheet& page = sheets[0];
      ASSERT_EQ(page.width, caps.szlPhysSize.cx);
      size_t inked = 0, edges = 0;
      for (size_t y = 0; y < caps.ulVertRes; ++y)
        for (size_t x = 0; x < caps.ulHorzRes; ++x) {
          const uint8_t want = pixel(y + top, x + left, 0);
          ASSERT_EQ(page.At(int32_t(x + left), int32_t(y + top)), want) << "row " << y << " column " << x;
          inked += want != 255;
          edges += want != 255 && (x == 0 || x + 1 == caps.ulHorzRes);
        }
      EXPECT_GT(inked, 1000u);
      EXPECT_GT(edges, 20u) << "ink on the first and last columns of the printable area";
      continue;
    }
    // The printable area starts at the device's offsets; the bands of page 1
    // come first.
    size_t row = 0;
    bool red = false;
    for (const pclxl::Raster& r : rasters) {
      if (row >= caps.ulVertRes) break;
      ASSERT_EQ(r.bitsPerPixel, uint32_t(c.bits));
      for (uint32_t y = 0; y < r.height; ++y, ++row)
        for (uint32_t x = 0; x < r.width; x += 7)
          for (int k = 0; k < std::max(bytes, 1); ++k) {
            // One bit a pixel: 1 is black (the picture's palette is white,
            // black).
            const uint8_t got = c.bits == 1 ? ((r.pixels[y * r.rowBytes + x / 8] >> (7 - x % 8)) & 1 ? 0 : 255)
                                            : r.pixels[y * r.rowBytes + x * uint32_t(bytes) + uint32_t(k)];
            ASSERT_EQ(got, pixel(row + top, x + left, k)) << "row " << row << " column " << x << " channel " << k;
            if (bytes == 3 && k == 0 && got == 255 && r.pixels[y * r.rowBytes + x * 3 + 1] == 0) red = true;
          }
    }
    EXPECT_EQ(row, caps.ulVertRes) << "the whole printable area of page 1";
    EXPECT_EQ(red, bytes == 3) << "the red box comes back red in colour";
  }
}

// A rendering begun before the device was enabled, on a guess of its page,
// is taken only when it asked for the device's paper, resolution and
// colour: one begun on another is dropped unseen, and the job is the one
// the device's own page gives.
TEST_F(GdiEngine, PdfRenderingBegunOnAWrongGuessIsDropped) {
  fs::path ps = Write("guess.ps",
                      "%!PS\n<< /PageSize [612 792] >> setpagedevice\n"
                      "0.3 setgray 72 600 200 100 rectfill 0 setgray 72 300 moveto 400 20 rlineto 0 5 rlineto fill "
                      "showpage 0 setgray 100 100 50 50 rectfill showpage\n");
  fs::path pdf = fs::path(store_.dir()) / "guess.pdf";
  ASSERT_EQ(std::system(("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=" + pdf.string() + " " +
                         ps.string())
                            .c_str()),
            0);
  std::string error;
  std::vector<BYTE> dm;
  ASSERT_TRUE(gdiengine::BuildJobDevmode(kPrinter, {{"nResoH", "200"}, {"nResoV", "100"}}, &dm, &error)) << error;
  const auto* devmode = reinterpret_cast<const DEVMODEW*>(dm.data());
  // The sheets of the job, each page begun on the request `begun` gives
  // (none: rendered for the device alone).
  GDIINFO caps{};
  auto sheets = [&](auto begun) {
    std::vector<pclxl::Sheet> out;
    gdiengine::PrinterDc dc;
    EXPECT_TRUE(dc.Open(kPrinter, devmode, &error)) << error;
    caps = dc.Caps();
    std::unique_ptr<gdiengine::GhostscriptPages> started;
    gdiengine::GhostscriptPages::Request r;
    r.path = pdf.string();
    r.grey = r.mono = dc.Monochrome();
    r.xdpi = caps.ulLogPixelsX;
    r.ydpi = caps.ulLogPixelsY;
    r.width = caps.szlPhysSize.cx;
    r.height = caps.szlPhysSize.cy;
    if (begun(&r)) started = std::make_unique<gdiengine::GhostscriptPages>(r);
    const DWORD job = dc.StartDoc(u"guess.pdf");
    EXPECT_NE(job, 0u);
    EXPECT_TRUE(gdiengine::ReplayPdf(dc, pdf.string(), &error, nullptr, std::move(started))) << error;
    EXPECT_TRUE(dc.EndDoc());
    EXPECT_TRUE(pclxl::RenderSheets(Parse(JobBytes(job)), 1, &out, &error)) << error;
    return out;
  };
  const std::vector<pclxl::Sheet> alone = sheets([](gdiengine::GhostscriptPages::Request*) { return false; });
  ASSERT_EQ(alone.size(), 2u);
  ASSERT_EQ(caps.ulLogPixelsY, 100u);
  size_t inked = 0;
  for (uint8_t v : alone[0].grey) inked += v != 255;
  EXPECT_GT(inked, 1000u);
  struct Case {
    const char* name;
    void (*change)(gdiengine::GhostscriptPages::Request*);
  } cases[] = {
      {"right", [](gdiengine::GhostscriptPages::Request*) {}},
      {"a wider paper", [](gdiengine::GhostscriptPages::Request* r) { r->width += 8; }},
      {"the same dots at another resolution", [](gdiengine::GhostscriptPages::Request* r) { r->ydpi = 200; }},
      {"grey", [](gdiengine::GhostscriptPages::Request* r) { r->mono = false; }},
      {"another document", [](gdiengine::GhostscriptPages::Request* r) { r->path += ".other"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<pclxl::Sheet> got = sheets([&](gdiengine::GhostscriptPages::Request* r) {
      c.change(r);
      return true;
    });
    ASSERT_EQ(got.size(), alone.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].width, alone[i].width);
      EXPECT_EQ(got[i].height, alone[i].height);
      EXPECT_TRUE(got[i].grey == alone[i].grey) << "sheet " << i + 1;
    }
  }
}

// N-up: the pages of a side are placed in its cells, scaled down; the sides
// follow the layout, and the sheet turns for 2-up and 6-up.
TEST_F(GdiEngine, NupSidesFollowTheLayout) {
  std::string text = "zpd 1\n";
  for (int p = 0; p < 5; ++p) text += "page\nrect 0 0 100 100\n";
  fs::path doc = Write("five.zpd", text);
  struct Case {
    const char* name;
    const char* bNup;
    const char* nNup;
    int sides;
    int orientation;  // of each BeginPage: 0 portrait, 1 landscape
    bool scaled;
  } cases[] = {
      {"one a side", "0", "0", 5, 0, false},    {"2-up", "1", "1", 3, 1, true},
      {"4-up", "1", "2", 2, 0, true},           {"6-up", "1", "3", 1, 1, true},
      {"16-up", "1", "5", 1, 0, true},          {"an N-up kind the table does not hold", "1", "12", 5, 0, false},
  };
  for (const Case& c : cases) {
    std::string error;
    DWORD job = gdiengine::PrintDocument(kPrinter, doc.string(), {{"bNup", c.bNup}, {"nNup", c.nNup}}, &error);
    ASSERT_NE(job, 0u) << c.name << ": " << error;
    pclxl::Stream s = Parse(JobBytes(job));
    EXPECT_EQ(Count(s, 0x43), c.sides) << c.name;
    EXPECT_EQ(Count(s, 0xA0), 5) << c.name << ": every page's rectangle";
    bool reduced = false;
    for (const auto& o : s.operations) {
      if (o.op == 0x43) {
        const pclxl::Attribute* a = o.Find(0x28);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->value.Int(), c.orientation) << c.name;
      }
      if (o.op == 0x77 && o.Find(0x2B)->value.Real() != 1.0) {
        reduced = true;
        EXPECT_GT(o.Find(0x2B)->value.Real(), 0.1) << c.name;
        EXPECT_LT(o.Find(0x2B)->value.Real(), 0.75) << c.name;
      }
    }
    EXPECT_EQ(reduced, c.scaled) << c.name << ": SetPageScale below 1";
  }
}

// ---- Imposed sides as the printer draws them ---------------------------------

// The grey of the k-th page's middle block: the page's own mark.
uint8_t PageGrey(int k) { return static_cast<uint8_t>(60 + 12 * k); }

// Pages that show where and how they land: a bar along the top of the
// printable area, a block in its top-left corner and, in the middle, a
// block of the page's own grey; all clear of the area's edges, so that
// neighbouring pages never touch.
std::string MarkedPages(int count, LONG w, LONG h) {
  std::ostringstream out;
  out << "zpd 1\n";
  const LONG l = w / 20, t = h / 40, r = w - w / 20;
  for (int k = 0; k < count; ++k) {
    char grey[8];
    std::snprintf(grey, sizeof grey, "%02x%02x%02x", PageGrey(k), PageGrey(k), PageGrey(k));
    out << "page\nrect " << l << " " << t << " " << r << " " << t + h / 20 << "\nrect " << l << " " << t << " "
        << l + w / 5 << " " << t + h / 5 << "\ncolour " << grey << "\nrect " << w / 3 << " " << h / 2 << " "
        << 2 * w / 3 << " " << 3 * h / 4 << "\ncolour 000000\n";
  }
  return out.str();
}

struct Region {
  int32_t x0, y0, x1, y1;  // right and bottom exclusive
  bool Holds(int32_t x, int32_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// The k-th page in a region of a drawn side: its ink lies inside the
// region, it carries its own grey, and it stands upright (the bar along its
// top, the block in its top-left corner).
void ExpectUprightPage(const pclxl::Sheet& side, const Region& r, int k, const std::string& what) {
  int32_t x0 = r.x1, y0 = r.y1, x1 = r.x0 - 1, y1 = r.y0 - 1;
  int own = 0;
  for (int32_t y = r.y0; y < r.y1; ++y)
    for (int32_t x = r.x0; x < r.x1; ++x) {
      const uint8_t g = side.At(x, y);
      if (g < 250) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      own += std::abs(int(g) - int(PageGrey(k))) <= 3;
    }
  ASSERT_LT(x0, x1) << what << ": page " << k + 1 << " is missing";
  EXPECT_GT(own, 4) << what << ": page " << k + 1 << " is not in its place";
  // The bar: the top rows of the page's black are black across.
  int top = 0;
  for (int32_t x = x0; x <= x1; ++x) top += side.At(x, y0 + 1) < 40;
  EXPECT_GT(top, (x1 - x0 + 1) * 8 / 10) << what << ": page " << k + 1 << " has no bar along its top";
  // The corner block: black at the top left below the bar, white at the top
  // right (the page's ink reaches three quarters down the page).
  const int32_t below = y0 + (y1 - y0) / 8;
  EXPECT_LT(side.At(x0 + 1, below), 40) << what << ": page " << k + 1 << " has no block at its top left";
  EXPECT_GT(side.At(x1 - 1, below), 200) << what << ": page " << k + 1 << " is turned";
}

// Every N-up count, booklets with and without covers and posters, in both
// orientations, drawn as the printer draws them: each page stands upright
// inside its cell of the side, and every page is there.
TEST_F(GdiEngine, ImposedPagesStandUprightInsideTheirCells) {
  for (int orientation : {1, 2}) {
    const std::string o = std::to_string(orientation);
    std::vector<BYTE> dm;
    std::string error;
    ASSERT_TRUE(gdiengine::BuildJobDevmode(kPrinter, {{"nOrientation", o}}, &dm, &error)) << error;
    gdiengine::PrinterDc dc;
    ASSERT_TRUE(dc.Open(kPrinter, reinterpret_cast<const DEVMODEW*>(dm.data()), &error)) << error;
    const LONG w = LONG(dc.Caps().ulHorzRes), h = LONG(dc.Caps().ulVertRes);
    struct Layout {
      const char* name;
      gdiengine::Settings settings;
      int pages;     // of the document
      int perSide;   // cells of a side
      // The page of each cell, side by side (-1: an empty cell).
      std::vector<std::vector<int>> sides;
      int poster = 0;  // tiles a side of a poster
    } layouts[] = {
        {"2-up", {{"bNup", "1"}, {"nNup", "1"}}, 5, 2, {{0, 1}, {2, 3}, {4, -1}}},
        {"4-up", {{"bNup", "1"}, {"nNup", "2"}}, 5, 4, {{0, 1, 2, 3}, {4, -1, -1, -1}}},
        {"6-up", {{"bNup", "1"}, {"nNup", "3"}}, 7, 6, {{0, 1, 2, 3, 4, 5}, {6, -1, -1, -1, -1, -1}}},
        {"9-up", {{"bNup", "1"}, {"nNup", "4"}}, 10, 9, {{0, 1, 2, 3, 4, 5, 6, 7, 8}, {9, -1, -1, -1, -1, -1, -1, -1, -1}}},
        {"16-up", {{"bNup", "1"}, {"nNup", "5"}}, 16, 16, {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}}},
        {"booklet", {{"nDuplex", "3"}}, 6, 2, {{-1, 0}, {1, -1}, {5, 2}, {3, 4}}},
        {"booklet with covers",
         {{"nDuplex", "3"}, {"bFrontCover", "1"}, {"nFrontCoverMode", "2"}, {"bBackCover", "1"}, {"nBackCoverMode", "2"}},
         6, 2, {{5, 0}, {-1, -1}, {4, 1}, {2, 3}}},
        {"2 x 2 poster", {{"bNup", "1"}, {"nNup", "7"}}, 1, 1, {}, 2},
        {"3 x 3 poster", {{"bNup", "1"}, {"nNup", "8"}}, 1, 1, {}, 3},
        {"4 x 4 poster", {{"bNup", "1"}, {"nNup", "9"}}, 1, 1, {}, 4},
    };
    for (const Layout& l : layouts) {
      const std::string what = l.name + std::string(orientation == 1 ? ", portrait" : ", landscape");
      fs::path doc = Write("marked.zpd", MarkedPages(l.pages, w, h));
      gdiengine::Settings settings = l.settings;
      settings.push_back({"nOrientation", o});
      DWORD job = gdiengine::PrintDocument(kPrinter, doc.string(), settings, &error);
      ASSERT_NE(job, 0u) << what << ": " << error;
      pclxl::Stream s = Parse(JobBytes(job));
      std::vector<pclxl::Sheet> sides;
      ASSERT_TRUE(pclxl::RenderSheets(s, 12, &sides, &error)) << what << ": " << error;
      const pclxl::Attribute* units = s.operations.front().Find(0x89);
      ASSERT_NE(units, nullptr);
      const double dpi[2] = {units->value.Real(0), units->value.Real(1)};
      if (l.poster) {
        // The page enlarged over n x n sides, row by row: the top row's
        // sides carry its bar, the first side its corner block, and the
        // page's grey is there.
        const int n = l.poster;
        ASSERT_EQ(sides.size(), size_t(n * n)) << what;
        bool grey = false;
        for (int t = 0; t < n * n; ++t) {
          const pclxl::Sheet& side = sides[size_t(t)];
          int black = 0, own = 0;
          for (uint8_t g : side.grey) black += g < 40, own += std::abs(int(g) - int(PageGrey(0))) <= 3;
          grey |= own > 4;
          if (t < n) {
            // A black row near the side's top, across the printable width.
            int rowBlack = 0;
            for (int32_t y = 0; y < side.height / 4; ++y) {
              int run = 0;
              for (int32_t x = 0; x < side.width; ++x) run += side.At(x, y) < 40;
              rowBlack = std::max(rowBlack, run);
            }
            EXPECT_GT(rowBlack, side.width * 7 / 10) << what << ": the top of side " << t + 1;
          } else {
            EXPECT_LT(black, int(side.grey.size()) / 4) << what << ": side " << t + 1 << " is below the bar";
          }
        }
        EXPECT_TRUE(grey) << what << ": the page's middle is on some side";
        const pclxl::Sheet& first = sides[0];
        EXPECT_LT(first.At(first.width / 3, first.height / 3), 40) << what << ": the corner block on the first side";
        continue;
      }
      ASSERT_EQ(sides.size(), l.sides.size()) << what;
      for (size_t i = 0; i < sides.size(); ++i) {
        const pclxl::Sheet& side = sides[i];
        // The cells: the side in columns and rows of its orientation.
        const bool landscapeSide = side.width > side.height;
        int cols = 1, rows = 1;
        switch (l.perSide) {
          case 2: (landscapeSide ? cols : rows) = 2; break;
          case 4: cols = rows = 2; break;
          case 6: cols = landscapeSide ? 3 : 2, rows = landscapeSide ? 2 : 3; break;
          case 9: cols = rows = 3; break;
          case 16: cols = rows = 4; break;
        }
        // A 2-up, 6-up or booklet side lies across its pages.
        if (l.perSide == 2 || l.perSide == 6)
          EXPECT_EQ(landscapeSide, orientation == 1) << what << ": side " << i + 1;
        else
          EXPECT_EQ(landscapeSide, orientation == 2) << what << ": side " << i + 1;
        // The sheet within its margins (5 mm on every edge in the sample
        // model), shared into equal cells.
        const int32_t mx = int32_t(5 / 25.4 * dpi[0] / side.divisor), my = int32_t(5 / 25.4 * dpi[1] / side.divisor);
        const int32_t cw = (side.width - 2 * mx) / cols, ch = (side.height - 2 * my) / rows;
        std::vector<Region> cells;
        for (int c = 0; c < l.perSide; ++c)
          cells.push_back({mx + cw * (c % cols), my + ch * (c / cols), mx + cw * (c % cols + 1) + 1,
                           my + ch * (c / cols + 1) + 1});
        for (size_t c = 0; c < cells.size(); ++c) {
          const int k = l.sides[i][c];
          const std::string at = what + ", side " + std::to_string(i + 1) + ", cell " + std::to_string(c + 1);
          if (k >= 0) {
            ExpectUprightPage(side, cells[c], k, at);
            continue;
          }
          int ink = 0;
          const Region& r = cells[c];
          for (int32_t y = r.y0; y < r.y1; ++y)
            for (int32_t x = r.x0; x < r.x1; ++x) ink += side.At(x, y) < 250;
          EXPECT_EQ(ink, 0) << at << ": an empty cell";
        }
      }
    }
  }
}

// A page Ghostscript cannot draw whole in a good PDF: the job goes out with
// every page, that page as far as it was drawn, and the user is told which
// page drew with errors; a good document says nothing.
TEST_F(GdiEngine, PagesDrawnWithErrorsAreNamed) {
  const std::string good = "0 0 1 rg 100 100 300 300 re f";
  struct Case {
    const char* name;
    std::vector<testpdf::Page> pages;
    std::vector<std::string> warnings;  // the beginning of each
  } cases[] = {
      {"a good document", {{good}, {good}, {good}}, {}},
      {"a page of bytes that do not inflate", {{good}, {"\x78\x9c\xde\xad\xbe\xef garbage", true}, {good}},
       {"page 2 drew with errors: Error:"}},
      {"pages 1 and 3 damaged", {{"\x78\x9c\x01\x02", true}, {good}, {good + "\x78\x9c", true}},
       {"page 1 drew with errors", "page 3 drew with errors"}},
  };
  for (const Case& c : cases) {
    fs::path pdf = Write("pages.pdf", testpdf::Write(c.pages));
    std::string error;
    std::vector<std::string> warnings;
    DWORD job = gdiengine::PrintDocument(kPrinter, pdf.string(), {}, &error, &warnings);
    ASSERT_NE(job, 0u) << c.name << ": " << error;
    EXPECT_EQ(Count(Parse(JobBytes(job)), 0x43), 3) << c.name << ": every page goes";
    ASSERT_EQ(warnings.size(), c.warnings.size()) << c.name;
    for (size_t i = 0; i < warnings.size(); ++i)
      EXPECT_EQ(warnings[i].rfind(c.warnings[i], 0), 0u) << c.name << ": " << warnings[i];
  }
}

// Grey or colour is one decision, the settings' colour mode: the driver
// reports it to the engine, which renders the document's pages in it, and
// draws every brush and picture in it. A fax is black and white unless the
// user asks for colour; JPEG compression reaches the colour pages.
TEST_F(GdiEngine, ColourIsOneDecisionOfTheSettings) {
  fs::path ps = Write("colour.ps", "%!PS\n<< /PageSize [612 792] >> setpagedevice\n"
                                   "1 0 0 setrgbcolor 72 400 400 300 rectfill 0 0 1 setrgbcolor 72 72 200 200 rectfill "
                                   "showpage\n");
  fs::path pdf = fs::path(store_.dir()) / "colour.pdf";
  ASSERT_EQ(std::system(("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=" + pdf.string() + " " +
                         ps.string())
                            .c_str()),
            0);
  struct Case {
    const char* name;
    gdiengine::Settings settings;
    bool colour, jpeg;
  } cases[] = {
      {"the printer's own settings", {}, false, false},
      {"colour, compressed by delta rows", {{"nColorMode", "2"}, {"nCompressMode", "0"}}, true, false},
      {"colour, compressed as JPEG", {{"nColorMode", "2"}, {"nCompressMode", "4"}}, true, true},
      {"black and white, JPEG asked for", {{"nColorMode", "1"}, {"nCompressMode", "4"}}, false, false},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> dm;
    std::string error;
    ASSERT_TRUE(gdiengine::BuildJobDevmode(kPrinter, c.settings, &dm, &error)) << c.name << ": " << error;
    {
      gdiengine::PrinterDc dc;
      ASSERT_TRUE(dc.Open(kPrinter, reinterpret_cast<const DEVMODEW*>(dm.data()), &error)) << error;
      EXPECT_EQ(dc.Monochrome(), !c.colour) << c.name << ": what the driver reports";
    }
    DWORD job = gdiengine::PrintDocument(kPrinter, pdf.string(), c.settings, &error);
    ASSERT_NE(job, 0u) << c.name << ": " << error;
    pclxl::Stream s = Parse(JobBytes(job));
    int rgb = 0, grey = 0, jpeg = 0;
    for (const auto& o : s.operations) {
      if (o.op == 0x6A) (o.Find(0x03)->value.Int() == 2 ? rgb : grey)++;
      if (o.op == 0xB1 && o.Find(0x65)->value.Int() == 2) ++jpeg;
    }
    EXPECT_EQ(rgb > 0, c.colour) << c.name;
    EXPECT_EQ(grey > 0, !c.colour) << c.name;
    EXPECT_EQ(jpeg > 0, c.jpeg) << c.name;
    std::vector<pclxl::Raster> rasters;
    EXPECT_TRUE(pclxl::DecodeRasters(s, &rasters, &error)) << c.name << ": " << error;
  }
}

// The margin test page: bars 4 to 12 mm from each edge of the paper, drawn
// by Ghostscript, printed at the fax resolutions and drawn as the printer
// draws the job. The first bar each edge shows is the one at the model's
// margin of 5 mm, whatever the resolution of that edge's axis.
TEST_F(GdiEngine, MarginsAreTheModelsAtEveryResolution) {
  std::ostringstream ps;
  ps << "%!PS\n<< /PageSize [612 792] >> setpagedevice 0 setgray\n";
  for (int mm = 4; mm <= 12; ++mm) {
    const double d = mm * 72 / 25.4, t = 0.4 * 72 / 25.4;
    ps << "200 " << 792 - d - t / 2 << " 212 " << t << " rectfill\n"   // from the top
       << "200 " << d - t / 2 << " 212 " << t << " rectfill\n"         // from the bottom
       << d - t / 2 << " 250 " << t << " 292 rectfill\n"               // from the left
       << 612 - d - t / 2 << " 250 " << t << " 292 rectfill\n";        // from the right
  }
  ps << "showpage\n";
  fs::path source = Write("margins.ps", ps.str());
  fs::path pdf = fs::path(store_.dir()) / "margins.pdf";
  ASSERT_EQ(std::system(("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=" + pdf.string() + " " +
                         source.string())
                            .c_str()),
            0);
  for (auto [h, v] : {std::pair{"600", "600"}, std::pair{"200", "100"}}) {
    const std::string what = std::string(h) + " x " + v + " dpi";
    std::string error;
    DWORD job = gdiengine::PrintDocument(kPrinter, pdf.string(), {{"nResoH", h}, {"nResoV", v}, {"nPaperSize", "1"}},
                                         &error);
    ASSERT_NE(job, 0u) << what << ": " << error;
    pclxl::Stream s = Parse(JobBytes(job));
    std::vector<pclxl::Sheet> sheets;
    ASSERT_TRUE(pclxl::RenderSheets(s, 1, &sheets, &error)) << what << ": " << error;
    ASSERT_EQ(sheets.size(), 1u);
    const pclxl::Sheet& sh = sheets[0];
    const double dpmX = std::atof(h) / 25.4, dpmY = std::atof(v) / 25.4;
    // The first ink from each edge, along the middle of the bars.
    auto firstInk = [&](int32_t from, int32_t step, int32_t count, auto at) {
      for (int32_t i = 0; i < count; ++i)
        if (at(from + i * step) < 128) return i;
      return count;
    };
    const int32_t midX = int32_t(300 / 72.0 * std::atof(h)), midY = int32_t(400 / 72.0 * std::atof(v));
    const double top = firstInk(0, 1, sh.height / 4, [&](int32_t y) { return sh.At(midX, y); }) / dpmY;
    const double bottom = firstInk(sh.height - 1, -1, sh.height / 4, [&](int32_t y) { return sh.At(midX, y); }) / dpmY;
    const double left = firstInk(0, 1, sh.width / 4, [&](int32_t x) { return sh.At(x, midY); }) / dpmX;
    const double right = firstInk(sh.width - 1, -1, sh.width / 4, [&](int32_t x) { return sh.At(x, midY); }) / dpmX;
    for (auto [edge, mm] : {std::pair{"top", top}, std::pair{"bottom", bottom}, std::pair{"left", left},
                            std::pair{"right", right}}) {
      EXPECT_GE(mm, 4.8) << what << ": the " << edge << " margin";
      EXPECT_LE(mm, 6.0) << what << ": the " << edge << " margin";
    }
  }
}

// The sample model's watermarks, drawn as the printer draws the job: the
// default place (Confidential, behind the page) prints through the
// watermark screen, squares of 4 dots of the watermark grey and white, and
// darkens only (the black bar it crosses stays black); the second place
// (Urgent, over the page, near the top) prints solid.
TEST_F(GdiEngine, WatermarksPrintAsTheModelDefinesThem) {
  fs::path doc = Write("bar.zpd", "zpd 1\npage\nrect 100 520 1500 600\n");
  const struct {
    const char* what;
    gdiengine::Settings settings;
    bool screen;
  } cases[] = {
      {"Confidential, behind the page", {{"bWmk", "1"}}, true},
      {"Urgent, over the page", {{"bWmk", "1"}, {"wWmkListPos", "1"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gdiengine::Settings settings = c.settings;
    settings.push_back({"nResoH", "200"});
    settings.push_back({"nResoV", "100"});
    std::string error;
    DWORD job = gdiengine::PrintDocument(kPrinter, doc.string(), settings, &error);
    ASSERT_NE(job, 0u) << error;
    pclxl::Stream s = Parse(JobBytes(job));
    std::vector<pclxl::Sheet> sheets;
    ASSERT_TRUE(pclxl::RenderSheets(s, 1, &sheets, &error)) << error;
    ASSERT_EQ(sheets.size(), 1u);
    const pclxl::Sheet& sh = sheets[0];
    // The watermark grey (128) by the parity of its 4-dot square; the rows
    // of the bar.
    long squares[2] = {}, greyY = 0;
    std::vector<int32_t> barRows;
    for (int32_t y = 0; y < sh.height; ++y) {
      int32_t black = 0;
      for (int32_t x = 0; x < sh.width; ++x) {
        const uint8_t g = sh.At(x, y);
        black += g < 16;
        if (g > 100 && g < 160) ++squares[(x / 4 + y / 4) % 2], greyY += y;
      }
      if (black > 1300) barRows.push_back(y);
    }
    const long grey = squares[0] + squares[1];
    ASSERT_GT(grey, 2000) << "the watermark prints";
    if (c.screen) {
      EXPECT_EQ(std::min(squares[0], squares[1]), 0) << "grey squares alternate with white";
    } else {
      EXPECT_GT(std::min(squares[0], squares[1]), grey / 4) << "solid grey";
      EXPECT_LT(greyY / grey, sh.height / 3) << "near the top";
    }
    // The bar is whole: the watermark crossing it leaves it black.
    ASSERT_EQ(barRows.size(), 80u);
    for (int32_t y : barRows) {
      int32_t x0 = 0;
      while (sh.At(x0, y) >= 16) ++x0;
      for (int32_t x = x0; x < x0 + 1400; ++x) ASSERT_LT(sh.At(x, y), 16) << "at " << x << ", " << y;
    }
  }
}

// A path filled with a pattern brush of the page description: the driver
// realises the pattern and sends it as an 8 x 8 raster pattern in the colour
// on white, not as a picture.
TEST_F(GdiEngine, PatternBrushIsSentAsARasterPattern) {
  fs::path doc = Write("pattern.zpd", "zpd 1\npage\ncolour 0000ff\npattern 8142241818244281\n"
                                      "path 10,10 200,10 200,200\npattern none\npath 300,300 400,300 400,400\n");
  std::string error;
  DWORD job = gdiengine::PrintDocument(kPrinter, doc.string(), {{"nColorMode", "2"}}, &error);
  ASSERT_NE(job, 0u) << error;
  pclxl::Stream s = Parse(JobBytes(job));
  EXPECT_EQ(Count(s, 0xB3), 1) << "one raster pattern";
  EXPECT_EQ(Count(s, 0xB0), 0) << "no picture";
  std::vector<pclxl::Raster> rasters;
  ASSERT_TRUE(pclxl::DecodeRasters(s, &rasters, &error)) << error;
  ASSERT_EQ(rasters.size(), 1u);
  ASSERT_TRUE(rasters[0].pattern);
  std::vector<uint8_t> rows;
  for (uint32_t y = 0; y < rasters[0].height; ++y) rows.push_back(rasters[0].pixels[y * rasters[0].rowBytes]);
  EXPECT_EQ(rows, (std::vector<uint8_t>{0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81}));
  std::vector<uint8_t> palette;
  for (const auto& o : s.operations)
    if (o.op == 0x6A && o.Find(0x06)) palette = o.Find(0x06)->value.bytes;
  EXPECT_EQ(palette, (std::vector<uint8_t>{255, 255, 255, 0, 0, 255})) << "white, then the colour";
  // A malformed pattern stops the document with a clear error.
  fs::path bad = Write("bad.zpd", "zpd 1\npage\npattern 81422418182442\n");
  EXPECT_EQ(gdiengine::PrintDocument(kPrinter, bad.string(), {}, &error), 0u);
  EXPECT_NE(error.find("pattern"), std::string::npos) << error;
}

// A poster: each page becomes a user stream, drawn enlarged on n x n sides
// with everything but the side's tile painted white.
TEST_F(GdiEngine, PosterSidesFollowTheTiles) {
  fs::path doc = Write("poster.zpd", "zpd 1\npage\nrect 0 0 900 900\npage\nrect 10 10 20 20\n");
  struct Case {
    const char* nNup;
    int tiles;
  } cases[] = {{"7", 4}, {"8", 9}, {"9", 16}};
  for (const Case& c : cases) {
    std::string error;
    DWORD job = gdiengine::PrintDocument(kPrinter, doc.string(), {{"bNup", "1"}, {"nNup", c.nNup}}, &error);
    ASSERT_NE(job, 0u) << c.nNup << ": " << error;
    pclxl::Stream s = Parse(JobBytes(job));
    EXPECT_EQ(Count(s, 0x43), 2 * c.tiles) << c.nNup << ": sides";
    EXPECT_EQ(Count(s, 0x5B), 2) << c.nNup << ": one stream a page";
    EXPECT_EQ(Count(s, 0x5E), 2 * c.tiles) << c.nNup << ": the page on every side";
    EXPECT_EQ(Count(s, 0x5F), 2) << c.nNup;
    EXPECT_EQ(Count(s, 0xA0), 0) << c.nNup << ": the rectangles are inside the streams";
  }
}

// The fax UI core's hand-off through escapes: a stream captured inside a
// page becomes a user stream of the page, a captured cover sheet is written
// before the pages scaled from its drawn size to its paper, and with a cover
// sheet for every recipient the job is written once per recipient.
TEST_F(GdiEngine, CapturedStreamsAndCoverSheets) {
  for (bool perRecipient : {false, true}) {
    SCOPED_TRACE(perRecipient ? "a cover sheet per recipient" : "one cover sheet");
    // The fax driver hands the core the send-to dialog's answer at document
    // start: three recipients and a cover sheet, one per recipient or one.
    gdiengine::SendToAnswer answer({u"5550100", u"5550101", u"5550102"});
    answer.coverSheet = true;
    std::vector<BYTE> record(3746, 0);
    if (perRecipient) record[1508] = 1, record[1576] = 1;
    // A style the UI core has no page for: the cover pages are the ones this
    // test draws itself, as the UI core does at the end of the document.
    record[44] = 4;
    std::string error;
    ASSERT_TRUE(gdiengine::StoreCoverSheet(kPrinter, record, &error)) << error;
    gdiengine::AnswerSendTo(answer);
    std::vector<BYTE> dm;
    ASSERT_TRUE(gdiengine::BuildJobDevmode(kPrinter, {{"FaxSetting.fgFaxCoverSheet", "1"}}, &dm, &error)) << error;
    gdiengine::PrinterDc dc;
    ASSERT_TRUE(dc.Open(kPrinter, reinterpret_cast<const DEVMODEW*>(dm.data()), &error)) << error;
    DWORD job = dc.StartDoc(u"cover");
    ASSERT_NE(job, 0u);
    std::vector<BYTE> handoff(69042, 0);
    handoff[92] = 1;  // the fax job asks for a cover sheet
    WORD recipients = 3;
    std::memcpy(handoff.data() + 94, &recipients, 2);
    if (perRecipient) handoff[65296 + 1508] = 1, handoff[65296 + 1576] = 1;
    for (int r = 0; r < 3; ++r) {
      const std::u16string number = u"555010" + std::u16string(1, char16_t(u'0' + r));
      std::memcpy(handoff.data() + 96 + 652 * r + 162, number.c_str(), 2 * (number.size() + 1));
    }
    ASSERT_EQ(dc.ExtEscape(0x30009, ULONG(handoff.size()), handoff.data(), 0, nullptr), 1u);
    ASSERT_TRUE(dc.StartPage());
    const BYTE one = 1;
    ASSERT_EQ(dc.ExtEscape(0x30004, 1, &one, 0, nullptr), 1u);
    dc.FillRect({0, 0, 30, 30}, 0);
    EXPECT_EQ(dc.ExtEscape(0x30005, 2, "F1", 0, nullptr), 0u) << "a name without its terminator in the input";
    ASSERT_EQ(dc.ExtEscape(0x30005, 3, "F1", 0, nullptr), 1u);
    dc.FillRect({40, 40, 50, 50}, 0);
    ASSERT_TRUE(dc.EndPage());
    for (int r = 0; r < (perRecipient ? 3 : 1); ++r) {
      dc.FillRect({10, 10, 20 + r, 20}, 0);
      struct {
        SHORT paper;
        BYTE pad[2];
        LONG sizes[4];
      } stored{9, {0, 0}, {1000, 1000, 2000, 2000}};
      // With one cover sheet, a first size of 0: the page is left unscaled
      // rather than divided by it.
      if (!perRecipient) stored.sizes[0] = stored.sizes[1] = 0;
      ASSERT_EQ(dc.ExtEscape(0x30008, 20, &stored, 0, nullptr), 1u);
    }
    ASSERT_TRUE(dc.EndDoc());
    // Each replay is a job of its own, framed by its PJL header and trailer:
    // split at the headers' first line. The header names the recipients the
    // replay is for: each its own with a cover sheet per recipient, else all.
    std::vector<uint8_t> bytes = JobBytes(job);
    const std::string header = pjlcheck::kUel + "@PJL \r\n";
    std::vector<size_t> starts;
    for (size_t at = 0; at + header.size() <= bytes.size(); ++at)
      if (std::equal(header.begin(), header.end(), bytes.begin() + long(at))) starts.push_back(at);
    const size_t sessions = perRecipient ? 3 : 1;
    ASSERT_EQ(starts.size(), sessions);
    starts.push_back(bytes.size());
    for (size_t i = 0; i < sessions; ++i) {
      const std::vector<uint8_t> session(bytes.begin() + long(starts[i]), bytes.begin() + long(starts[i + 1]));
      pclxl::Stream s = Parse(session);
      const std::string text(session.begin(), session.end());
      std::vector<std::string> numbers;
      for (size_t at = text.find("FAXNUMBER"); at != std::string::npos && at < text.find(") HP-PCL XL;");
           at = text.find("FAXNUMBER", at + 1))
        numbers.push_back(text.substr(at, text.find('\r', at) - at));
      if (perRecipient)
        EXPECT_EQ(numbers, std::vector<std::string>{"FAXNUMBER0=\"555010" + std::to_string(i) + "\""});
      else
        EXPECT_EQ(numbers, (std::vector<std::string>{"FAXNUMBER0=\"5550100\"", "FAXNUMBER1=\"5550101\"",
                                                     "FAXNUMBER2=\"5550102\""}));
      EXPECT_EQ(Count(s, 0x43), 2) << "the cover sheet and the page";
      EXPECT_EQ(Count(s, 0x5B), 1) << "the page's captured stream";
      int doubled = 0;
      for (const auto& o : s.operations)
        if (o.op == 0x77 && o.Find(0x2B)->value.Real() == 2.0) ++doubled;
      EXPECT_EQ(doubled, perRecipient ? 1 : 0) << "the cover sheet drawn at half size";
      ASSERT_GE(s.operations.size(), 4u);
      EXPECT_EQ(s.operations[2].op, 0x43) << "the cover sheet comes first";
    }
  }
}

// The cover sheet the fax UI core composes at the end of the document is
// drawn on the job's device context, reaches the driver as pictures and is
// written as the job's first page, with the Image part's picture on it.
TEST_F(GdiEngine, CoverSheetIsTheFirstPage) {
  const fs::path doc = Write("one.zpd", "zpd 1\npage\nrect 10 10 200 40\n");
  // A black square of 100 pixels, 12.7 mm at the 200 dpi a cover picture is
  // taken at: about 95 dots of the cover played at 200 dpi.
  std::string bmp(54 + 100 * 300, '\0');
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&bmp[at], &v, 4); };
  bmp[0] = 'B', bmp[1] = 'M';
  put32(2, uint32_t(bmp.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, 100);
  put32(22, 100);
  bmp[26] = 1, bmp[28] = 24;
  const fs::path picture = Write("square.bmp", bmp);
  auto jobWithCover = [&](bool image, pclxl::Stream* out) {
    gdiengine::SendToAnswer answer({u"5550100"});
    answer.coverSheet = true;
    std::vector<BYTE> cover(3746, 0);
    BYTE* record = cover.data();
    record[44 + 1] = 1;  // subject on
    const std::u16string subject = u"Delivery", path = W(picture.string());
    std::memcpy(record + 44 + 2, subject.c_str(), subject.size() * 2);
    record[1508] = 1;  // the job's recipients
    const INT16 middle = 50;
    if (image) {
      record[3216] = 1;
      std::memcpy(record + 3216 + 2, path.c_str(), path.size() * 2);
      std::memcpy(record + 3216 + 526, &middle, 2);
      std::memcpy(record + 3216 + 528, &middle, 2);
    }
    std::string error;
    ASSERT_TRUE(gdiengine::StoreCoverSheet(kPrinter, cover, &error)) << error;
    gdiengine::AnswerSendTo(answer);
    DWORD job = gdiengine::PrintDocument(
        kPrinter, doc.string(),
        {{"nResoH", "200"}, {"nResoV", "100"}, {"nColorMode", "2"}, {"FaxSetting.fgFaxCoverSheet", "1"}}, &error);
    ASSERT_NE(job, 0u) << error;
    *out = Parse(JobBytes(job));
  };
  // The dark dots of the cover sheet as the printer draws it.
  auto dark = [](const pclxl::Stream& s) {
    std::vector<pclxl::Sheet> sheets;
    std::string error;
    EXPECT_TRUE(pclxl::RenderSheets(s, 1, &sheets, &error)) << error;
    long n = 0;
    if (!sheets.empty())
      for (uint8_t g : sheets[0].grey) n += g < 100;
    return n;
  };
  for (bool image : {false, true}) {
    SCOPED_TRACE(image ? "with a picture" : "without a picture");
    pclxl::Stream s;
    jobWithCover(image, &s);
    ASSERT_EQ(Count(s, 0x43), 2) << "the cover sheet and the document's page";
    // Every picture lies on the first page: the document's page is a
    // rectangle only.
    size_t second = 0;
    int pages = 0;
    for (size_t i = 0; i < s.operations.size(); ++i)
      if (s.operations[i].op == 0x43 && ++pages == 2) second = i;
    int before = 0, after = 0;
    for (size_t i = 0; i < s.operations.size(); ++i)
      if (s.operations[i].op == 0xB0) ++(i < second ? before : after);
    EXPECT_GT(before, 0) << "the cover page is drawn";
    EXPECT_EQ(after, 0) << "the cover page comes first";
    // The cover was played to fit the job's page; on a cover paper of the
    // job's own size it is written at about its played size, not shrunk to
    // nothing.
    double scale = 0;
    for (size_t i = 0; i < second; ++i)
      if (s.operations[i].op == 0x77 && s.operations[i].Find(0x2B)) scale = s.operations[i].Find(0x2B)->value.Real();
    EXPECT_GT(scale, 0.95);
    EXPECT_LT(scale, 1.1);
  }
  pclxl::Stream plain, withImage;
  jobWithCover(false, &plain);
  jobWithCover(true, &withImage);
  const long difference = dark(withImage) - dark(plain);
  // A picture of 100 x 100 pixels taken at 200 dpi: 100 x 50 dots at
  // 200 x 100 dpi.
  EXPECT_GT(difference, 80 * 40) << "the picture is on the cover";
  EXPECT_LT(difference, 110 * 55) << "at its size";
}

// A DEVMODE changed between pages: the job goes on on the new device, with
// one header and the new page's orientation.
TEST_F(GdiEngine, ResetBetweenPagesKeepsOneJob) {
  std::vector<BYTE> portrait, landscape;
  std::string error;
  ASSERT_TRUE(gdiengine::BuildJobDevmode(kPrinter, {{"nOrientation", "1"}}, &portrait, &error)) << error;
  ASSERT_TRUE(gdiengine::BuildJobDevmode(kPrinter, {{"nOrientation", "2"}}, &landscape, &error)) << error;
  gdiengine::PrinterDc dc;
  ASSERT_TRUE(dc.Open(kPrinter, reinterpret_cast<const DEVMODEW*>(portrait.data()), &error)) << error;
  DWORD job = dc.StartDoc(u"reset");
  ASSERT_NE(job, 0u);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(dc.StartPage());
    dc.FillRect({0, 0, 10, 10}, 0);
    ASSERT_TRUE(dc.EndPage());
  }
  // The job owner's last output method comes with the reset; a box key
  // that is missing is made.
  const std::u16string key = u"Software\\ORVENTA\\ORVENTA Sample Fax\\Fax";
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (key + u"\\OutputMethod").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &k, nullptr),
            ERROR_SUCCESS);
  DWORD method = 5;
  RegSetValueExW(k, u"OutputMethodValue", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&method), 4);
  RegCloseKey(k);
  ASSERT_TRUE(dc.Reset(reinterpret_cast<const DEVMODEW*>(landscape.data()), &error)) << error;
  EXPECT_GT(dc.Caps().ulHorzRes, dc.Caps().ulVertRes);
  std::vector<BYTE> pdev(35576);
  ASSERT_EQ(dc.ExtEscape(0x10001, 0, nullptr, ULONG(pdev.size()), pdev.data()), 1u);
  EXPECT_EQ(pdev[232 + 603], 5) << "nOutputMethod";
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, (key + u"\\BoxNumber").c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
  RegCloseKey(k);
  ASSERT_TRUE(dc.StartPage());
  dc.FillRect({0, 0, 10, 10}, 0);
  ASSERT_TRUE(dc.EndPage());
  ASSERT_TRUE(dc.EndDoc());
  pclxl::Stream s = Parse(JobBytes(job));
  EXPECT_EQ(Count(s, 0x41), 1) << "one session";
  std::vector<int64_t> orientations;
  for (const auto& o : s.operations)
    if (o.op == 0x43) orientations.push_back(o.Find(0x28)->value.Int());
  EXPECT_EQ(orientations, (std::vector<int64_t>{0, 0, 1}));
}

// Settings changed between pages: the job goes on with its own settings,
// and only what may change from page to page (orientation, zoom, N-up,
// duplex, binding, watermark ...) comes from the new DEVMODE; the copy
// count, collation and compression stay those the job began with.
TEST_F(GdiEngine, ResetKeepsTheJobsSettingsAndTakesThePagesOnes) {
  const gdiengine::Settings first = {{"nOrientation", "1"}, {"nCopies", "2"}, {"bCollate", "0"},
                                     {"bScaleAuto", "0"}, {"nScale", "50"}, {"nCompressMode", "1"},
                                     {"bWmk", "0"}};
  const gdiengine::Settings second = {{"nOrientation", "2"}, {"nCopies", "3"}, {"bCollate", "1"},
                                      {"bScaleAuto", "0"}, {"nScale", "80"}, {"nCompressMode", "2"},
                                      {"bWmk", "1"}};
  std::vector<BYTE> a, b;
  std::string error;
  ASSERT_TRUE(gdiengine::BuildJobDevmode(kPrinter, first, &a, &error)) << error;
  ASSERT_TRUE(gdiengine::BuildJobDevmode(kPrinter, second, &b, &error)) << error;
  gdiengine::PrinterDc dc;
  ASSERT_TRUE(dc.Open(kPrinter, reinterpret_cast<const DEVMODEW*>(a.data()), &error)) << error;
  DWORD job = dc.StartDoc(u"reset");
  ASSERT_NE(job, 0u);
  ASSERT_TRUE(dc.StartPage());
  dc.FillRect({0, 0, 10, 10}, 0);
  ASSERT_TRUE(dc.EndPage());
  ASSERT_TRUE(dc.Reset(reinterpret_cast<const DEVMODEW*>(b.data()), &error)) << error;
  std::vector<BYTE> pdev(35576);
  ASSERT_EQ(dc.ExtEscape(0x10001, 0, nullptr, ULONG(pdev.size()), pdev.data()), 1u);
  OEMDEV_FAX s;
  std::memcpy(&s, pdev.data() + 232, sizeof(s));
  struct Field {
    const char* name;
    long got, expected;
  } fields[] = {
      {"nOrientation (the page's)", s.nOrientation, 2},
      {"nScale (the page's)", s.nScale, 80},
      {"bWmk (the page's)", s.bWmk, 1},
      {"nCopies (the job's)", s.nCopies, 2},
      {"bCollate (the job's)", s.bCollate, 0},
      {"nCompressMode (the job's)", s.nCompressMode, 1},
  };
  for (const Field& f : fields) EXPECT_EQ(f.got, f.expected) << f.name;
  ASSERT_TRUE(dc.StartPage());
  dc.FillRect({0, 0, 10, 10}, 0);
  ASSERT_TRUE(dc.EndPage());
  ASSERT_TRUE(dc.EndDoc());
  pclxl::Stream st = Parse(JobBytes(job));
  std::vector<int64_t> copies;
  for (const auto& o : st.operations)
    if (o.op == 0x44 && o.Find(0x31)) copies.push_back(o.Find(0x31)->value.Int());
  EXPECT_EQ(copies, (std::vector<int64_t>{2, 2})) << "both pages with the job's copy count";
}

// The settings-file escapes reach the fax kit's procedure library beside
// the core: the support query, an export of the printer's settings, the
// error text cut to the caller's buffer; inputs whose path or name does not
// end inside its field, or that are too short, are refused.
TEST_F(GdiEngine, SettingsFileEscapesReachTheProcedureLibrary) {
  gdiengine::PrinterDc dc;
  std::string error;
  ASSERT_TRUE(dc.Open(kPrinter, nullptr, &error)) << error;
  for (WORD code : {10000, 10001, 10002, 10003, 10004, 10005}) {
    ULONG answer = dc.ExtEscape(8, sizeof(code), &code, 0, nullptr);
    EXPECT_EQ(answer, code <= 10004 ? 1u : 0u) << code;
  }
  // Export: file path at byte 0, printer name at byte 4096.
  fs::path file = fs::path(store_.dir()) / "fax-settings.ini";
  std::vector<char> in(8192, 0);
  std::strcpy(in.data(), file.string().c_str());
  std::strcpy(in.data() + 4096, "Fax");
  DWORD rc = 0xFFFF;
  ASSERT_EQ(dc.ExtEscape(10000, ULONG(in.size()), in.data(), 4, &rc), 1u);
  EXPECT_EQ(rc, 0u);
  ASSERT_TRUE(fs::exists(file));
  std::ifstream text(file);
  std::string all((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("[OEMDEV]"), std::string::npos) << "the export holds the settings";
  // Error texts, whole and cut to the buffer.
  DWORD code = 0;
  char message[64] = {};
  ASSERT_EQ(dc.ExtEscape(10004, 4, &code, sizeof(message), message), 1u);
  EXPECT_STREQ(message, "The settings were processed.");
  char shortMessage[10];
  std::memset(shortMessage, 'x', sizeof(shortMessage));
  ASSERT_EQ(dc.ExtEscape(10004, 4, &code, sizeof(shortMessage), shortMessage), 1u);
  EXPECT_STREQ(shortMessage, "The setti");
  // Refused inputs: no call is made.
  struct Bad {
    const char* name;
    ULONG size;
    bool pathEnds, nameEnds;
  } bad[] = {
      {"short input", 100, true, true},
      {"path without its end", 8192, false, true},
      {"printer name without its end", 8192, true, false},
  };
  for (const Bad& b : bad) {
    std::vector<char> input = in;
    if (!b.pathEnds) std::memset(input.data(), 'a', 4096);
    if (!b.nameEnds) std::memset(input.data() + 4096, 'b', 4096);
    rc = 0xFFFF;
    EXPECT_EQ(dc.ExtEscape(10000, b.size, input.data(), 4, &rc), 0u) << b.name;
    EXPECT_EQ(rc, 0xFFFFu) << b.name;
  }
  EXPECT_EQ(dc.ExtEscape(10000, ULONG(in.size()), in.data(), 2, &rc), 0u) << "an output without room for the result";
}

// A colour document turns the fax job into a secure print (output method
// 3), unless the printer's fixed settings fix the output method.
TEST_F(GdiEngine, ColourOutputMakesASecurePrintUnlessTheMethodIsFixed) {
  auto fixed = [](std::vector<std::string> keys) {
    std::vector<BYTE> data(260, 0);
    INT32 n = INT32(keys.size());
    std::memcpy(data.data(), &n, 4);
    for (size_t i = 0; i < keys.size(); ++i) std::memcpy(data.data() + 4 + 64 * i, keys[i].c_str(), keys[i].size());
    return data;
  };
  struct Case {
    const char* name;
    std::vector<BYTE> fixSettings;  // empty: no printer data
    DWORD value;
    BYTE method;  // nOutputMethod after the escape (0 before)
  } cases[] = {
      {"no fixed settings", {}, 1, 3},
      {"a monochrome document", {}, 0, 0},
      {"the method fixed", fixed({"SelectColor", "OutputMethod"}), 1, 0},
      {"the colour fixed only", fixed({"SelectColor", "SelectColor_RB"}), 1, 3},
      {"the method beyond the pair count", [&] {
         auto d = fixed({"SelectColor", "OutputMethod"});
         d[0] = 1;
         return d;
       }(), 1, 3},
      {"fixed settings of the wrong size", std::vector<BYTE>(100, 0), 1, 3},
  };
  for (const Case& c : cases) {
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(kPrinter, &h, &all));
    if (c.fixSettings.empty())
      DeletePrinterDataW(h, const_cast<LPWSTR>(u"DD-FixSetting"));
    else
      ASSERT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(u"DD-FixSetting"), REG_BINARY,
                                const_cast<BYTE*>(c.fixSettings.data()), DWORD(c.fixSettings.size())),
                DWORD(ERROR_SUCCESS));
    ClosePrinter(h);
    gdiengine::PrinterDc dc;
    std::string error;
    ASSERT_TRUE(dc.Open(kPrinter, nullptr, &error)) << error;
    std::vector<BYTE> pdev(35576);
    ASSERT_EQ(dc.ExtEscape(0x10001, 0, nullptr, ULONG(pdev.size()), pdev.data()), 1u);
    const size_t method = 232 + offsetof(OEMDEV_FAX, nOutputMethod);
    ASSERT_EQ(pdev[method], 0) << c.name;
    EXPECT_EQ(dc.ExtEscape(0x30019, 4, &c.value, 0, nullptr), 1u) << c.name;
    ASSERT_EQ(dc.ExtEscape(0x10001, 0, nullptr, ULONG(pdev.size()), pdev.data()), 1u);
    EXPECT_EQ(pdev[method], c.method) << c.name;
    EXPECT_EQ(dc.ExtEscape(0x30019, 2, &c.value, 0, nullptr), 0u) << c.name << ": a value of two bytes";
  }
}

// A page placed alone: its origin at the printable area moved by the
// binding gutter (away from the edge on a front side, towards it on a back
// side), and the zoom as its scale; a zoom of 0 counts as 100 percent. The
// binding widths are whole millimetres: the fax model's default front width
// is 5 mm.
TEST_F(GdiEngine, PagePlacementOriginGutterAndZoom) {
  fs::path doc = Write("two.zpd", "zpd 1\npage\nrect 0 0 10 10\npage\nrect 0 0 10 10\n");
  gdiengine::PrinterDc dc;
  std::string error;
  ASSERT_TRUE(dc.Open(kPrinter, nullptr, &error)) << error;
  const LONG left = dc.Caps().ptlPhysOffset.x, top = dc.Caps().ptlPhysOffset.y;
  const LONG g5 = (600 * 50 + 253) / 254;    // 5.0 mm at 600 dpi: 119 dots
  const LONG g10 = (600 * 100 + 253) / 254;  // 10.0 mm: 237 dots
  struct Case {
    const char* name;
    gdiengine::Settings settings;
    LONG x0, y0, x1, y1;  // origins of the two pages
    double scale;
  } cases[] = {
      {"plain", {}, left, top, left, top, 1.0},
      {"left binding, simplex, the model's width", {{"bBinding", "1"}, {"nBinding", "15"}, {"nDuplex", "1"}},
       left + g5, top, left + g5, top, 1.0},
      {"top binding, duplex", {{"bBinding", "1"}, {"nBinding", "17"}, {"nBindingUp", "5"}, {"nBindingDown", "10"},
                               {"nDuplex", "2"}},
       left, top + g5, left, top - g10, 1.0},
      {"zoom 50", {{"bScaleAuto", "0"}, {"nScale", "50"}}, left, top, left, top, 0.5},
      {"zoom 0", {{"bScaleAuto", "0"}, {"nScale", "0"}}, left, top, left, top, 1.0},
  };
  for (const Case& c : cases) {
    DWORD job = gdiengine::PrintDocument(kPrinter, doc.string(), c.settings, &error);
    ASSERT_NE(job, 0u) << c.name << ": " << error;
    pclxl::Stream s = Parse(JobBytes(job));
    std::vector<std::pair<LONG, LONG>> origins;
    for (const auto& o : s.operations) {
      if (o.op == 0x75) origins.emplace_back(LONG(o.Find(0x2A)->value.Int(0)), LONG(o.Find(0x2A)->value.Int(1)));
      if (o.op == 0x77) {
        EXPECT_DOUBLE_EQ(o.Find(0x2B)->value.Real(), c.scale) << c.name;
      }
    }
    ASSERT_EQ(origins.size(), 2u) << c.name;
    EXPECT_EQ(origins[0], std::make_pair(c.x0, c.y0)) << c.name;
    EXPECT_EQ(origins[1], std::make_pair(c.x1, c.y1)) << c.name;
  }
}

// Placement beyond the plain gutter: the image shift of each side, the
// automatic binding edge, a binding that reduces the page instead of moving
// it, and a page fitted to another output paper, centred on it. The
// printer's paper is Letter with margins of 5.0 mm: 118 dots each at
// 600 dpi, a printable area of 4864 x 6364 dots (2059 x 2694 tenths of a
// millimetre).
TEST_F(GdiEngine, PagePlacementShiftBindingEdgeReductionAndOutputPaper) {
  fs::path doc = Write("two.zpd", "zpd 1\npage\nrect 0 0 10 10\npage\nrect 0 0 10 10\n");
  gdiengine::PrinterDc dc;
  std::string error;
  ASSERT_TRUE(dc.Open(kPrinter, nullptr, &error)) << error;
  const LONG left = dc.Caps().ptlPhysOffset.x, top = dc.Caps().ptlPhysOffset.y;
  ASSERT_EQ(left, 118);
  ASSERT_EQ(top, 118);
  ASSERT_EQ(dc.Caps().szlPhysSize.cx, 5100);
  ASSERT_EQ(dc.Caps().szlPhysSize.cy, 6600);
  const LONG g5 = (600 * 50 + 253) / 254;  // 5.0 mm: 119 dots
  // Reduction: the 2059 tenths wide page into the 2009 the gutter leaves,
  // (2009 * 1000000 + 1029) / 2059 = 975716; centred across
  // (4864 - 118 - 4746) / 2 = 0 and down (6364 - 6209) / 2 = 77, the
  // gutter's 119 dots before it.
  // A4 output paper (2000 x 2870 tenths printable): the fit is
  // min(2000 * 10000 / 2059, 2870 * 10000 / 2694) * 100 = 971300; the page
  // of 4724 x 6181 dots is centred on the 4960 x 7015 dot sheet at
  // (118, 417).
  struct Case {
    const char* name;
    gdiengine::Settings settings;
    LONG x0, y0, x1, y1;          // origins of the two pages
    std::vector<double> scales;   // the SetPageScale values of a page
  } cases[] = {
      {"image shift: front 10.0 mm left, back 5.0 mm down",
       {{"bImgShift", "1"}, {"nDuplex", "2"}, {"ImgShiftFronSide.byHShift", "0"}, {"ImgShiftFronSide.nX", "100"},
        {"ImgShiftBackSide.byVShift", "1"}, {"ImgShiftBackSide.nY", "50"}},
       left - 237, top, left, top + g5, {1.0}},
      {"automatic binding of a portrait page: left", {{"bBinding", "1"}, {"nBinding", "14"}, {"nDuplex", "1"}},
       left + g5, top, left + g5, top, {1.0}},
      {"automatic binding with the layout turned: top",
       {{"bBinding", "1"}, {"nBinding", "14"}, {"nDuplex", "1"}, {"bLayout", "1"}}, left, top + g5, left, top + g5,
       {1.0}},
      {"binding by reduction", {{"bBinding", "1"}, {"nBinding", "15"}, {"nBindingMode", "1"}, {"nDuplex", "1"}},
       left + 119, top + 77, left + 119, top + 77, {1.0, 0.975716}},
      {"fitted to A4", {{"nOutPaperSize", "9"}}, 118, 417, 118, 417, {0.9713}},
      {"an output paper the model does not list", {{"nOutPaperSize", "77"}}, left, top, left, top, {1.0}},
      {"a user output size of nothing", {{"nOutPaperSize", "256"}, {"sizOutUserDefPaperMM.cx", "0"}}, left, top,
       left, top, {1.0}},
  };
  for (const Case& c : cases) {
    DWORD job = gdiengine::PrintDocument(kPrinter, doc.string(), c.settings, &error);
    ASSERT_NE(job, 0u) << c.name << ": " << error;
    pclxl::Stream s = Parse(JobBytes(job));
    std::vector<std::pair<LONG, LONG>> origins;
    std::vector<double> scales;
    for (const auto& o : s.operations) {
      if (o.op == 0x75) origins.emplace_back(LONG(o.Find(0x2A)->value.Int(0)), LONG(o.Find(0x2A)->value.Int(1)));
      if (o.op == 0x77 && origins.size() == 1) scales.push_back(o.Find(0x2B)->value.Real());
    }
    ASSERT_EQ(origins.size(), 2u) << c.name;
    EXPECT_EQ(origins[0], std::make_pair(c.x0, c.y0)) << c.name;
    EXPECT_EQ(origins[1], std::make_pair(c.x1, c.y1)) << c.name;
    ASSERT_EQ(scales.size(), c.scales.size()) << c.name;
    for (size_t i = 0; i < scales.size(); ++i) EXPECT_NEAR(scales[i], c.scales[i], 1e-6) << c.name << " scale " << i;
  }
}

// N-up cells take the gutter and the image shift of their group's first
// page: every cell of a side moves by the same offsets.
TEST_F(GdiEngine, NupCellsMoveByTheGroupsGutterAndShift) {
  std::string text = "zpd 1\n";
  for (int p = 0; p < 4; ++p) text += "page\nrect 0 0 100 100\n";
  fs::path doc = Write("four.zpd", text);
  auto origins = [&](const gdiengine::Settings& extra) {
    gdiengine::Settings settings = {{"bNup", "1"}, {"nNup", "2"}, {"nDuplex", "1"}};
    settings.insert(settings.end(), extra.begin(), extra.end());
    std::string error;
    DWORD job = gdiengine::PrintDocument(kPrinter, doc.string(), settings, &error);
    EXPECT_NE(job, 0u) << error;
    std::vector<std::pair<LONG, LONG>> out;
    if (!job) return out;
    pclxl::Stream s = Parse(JobBytes(job));
    for (const auto& o : s.operations)
      if (o.op == 0x75) out.emplace_back(LONG(o.Find(0x2A)->value.Int(0)), LONG(o.Find(0x2A)->value.Int(1)));
    return out;
  };
  const auto plain = origins({});
  ASSERT_EQ(plain.size(), 4u);
  struct Case {
    const char* name;
    gdiengine::Settings settings;
    LONG dx, dy;
  } cases[] = {
      {"left binding", {{"bBinding", "1"}, {"nBinding", "15"}}, 119, 0},
      {"image shift right and up", {{"bImgShift", "1"}, {"ImgShiftFronSide.byHShift", "1"},
                                    {"ImgShiftFronSide.nX", "50"}, {"ImgShiftFronSide.byVShift", "0"},
                                    {"ImgShiftFronSide.nY", "100"}}, 119, -237},
  };
  for (const Case& c : cases) {
    const auto moved = origins(c.settings);
    ASSERT_EQ(moved.size(), plain.size()) << c.name;
    for (size_t i = 0; i < plain.size(); ++i)
      EXPECT_EQ(moved[i], std::make_pair(plain[i].first + c.dx, plain[i].second + c.dy)) << c.name << " cell " << i;
  }
}

// The widths of the rectangles of each sheet side, in the order they are
// written: which pages a side holds.
std::vector<std::vector<int64_t>> SideRectangles(const pclxl::Stream& s) {
  std::vector<std::vector<int64_t>> sides;
  for (const auto& o : s.operations) {
    if (o.op == 0x43) sides.emplace_back();
    const pclxl::Attribute* box = o.op == 0xA0 ? o.Find(0x42) : nullptr;
    if (box && !sides.empty()) sides.back().push_back(box->value.Int(2) - box->value.Int(0));
  }
  return sides;
}

// Booklets: the pages padded with blank ones to whole sheets of four, two
// to a side from the outside in, on landscape sides; the order setting
// starts from the first page instead of the last.
TEST_F(GdiEngine, BookletSheetsHoldFourPagesFromTheOutsideIn) {
  std::string text = "zpd 1\n";
  for (int p = 1; p <= 6; ++p) text += "page\nrect 0 0 " + std::to_string(10 * p) + " 10\n";
  fs::path doc = Write("six.zpd", text);
  struct Case {
    const char* name;
    gdiengine::Settings settings;
    std::vector<std::vector<int64_t>> sides;
  } cases[] = {
      {"default order: 8 1 | 2 7, 6 3 | 4 5", {{"nDuplex", "3"}}, {{10}, {20}, {60, 30}, {40, 50}}},
      {"first page first: 1 8 | 7 2, 3 6 | 5 4", {{"nDuplex", "4"}, {"nBookletOrder", "2"}},
       {{10}, {20}, {30, 60}, {50, 40}}},
  };
  for (const Case& c : cases) {
    std::string error;
    DWORD job = gdiengine::PrintDocument(kPrinter, doc.string(), c.settings, &error);
    ASSERT_NE(job, 0u) << c.name << ": " << error;
    pclxl::Stream s = Parse(JobBytes(job));
    EXPECT_EQ(SideRectangles(s), c.sides) << c.name;
    for (const auto& o : s.operations)
      if (o.op == 0x43) {
        EXPECT_EQ(o.Find(0x28)->value.Int(), 1) << c.name << ": a landscape side";
      }
  }
}

// Booklet covers: the front cover's pages and the back cover's go on a
// cover sheet of their own before the booklet, which holds the pages
// between them. A job that is not a booklet keeps every page.
TEST_F(GdiEngine, BookletCoversTakeTheirPagesOntoACoverSheet) {
  std::string text = "zpd 1\n";
  for (int p = 1; p <= 6; ++p) text += "page\nrect 0 0 " + std::to_string(10 * p) + " 10\n";
  fs::path doc = Write("six.zpd", text);
  struct Case {
    const char* name;
    gdiengine::Settings settings;
    std::vector<std::vector<int64_t>> sides;
  } cases[] = {
      {"first and last page as covers",
       {{"nDuplex", "3"}, {"bFrontCover", "1"}, {"nFrontCoverMode", "2"}, {"bBackCover", "1"},
        {"nBackCoverMode", "2"}},
       {{60, 10}, {}, {50, 20}, {30, 40}}},
      {"two front pages", {{"nDuplex", "3"}, {"bFrontCover", "1"}, {"nFrontCoverMode", "3"}},
       {{10}, {20}, {60, 30}, {40, 50}}},
      {"a blank front cover takes no page", {{"nDuplex", "3"}, {"bFrontCover", "1"}, {"nFrontCoverMode", "1"}},
       {{}, {}, {10}, {20}, {60, 30}, {40, 50}}},
      {"not a booklet", {{"nDuplex", "2"}, {"bFrontCover", "1"}, {"nFrontCoverMode", "2"}},
       {{10}, {20}, {30}, {40}, {50}, {60}}},
  };
  for (const Case& c : cases) {
    std::string error;
    DWORD job = gdiengine::PrintDocument(kPrinter, doc.string(), c.settings, &error);
    ASSERT_NE(job, 0u) << c.name << ": " << error;
    EXPECT_EQ(SideRectangles(Parse(JobBytes(job))), c.sides) << c.name;
  }
}

// With a cover sheet per recipient the job is written once per recipient,
// and each replay starts on the front of a sheet: three sides (the cover
// sheet and two pages) do not turn the next recipient's pages over.
TEST_F(GdiEngine, EveryRecipientsReplayStartsOnAFrontSide) {
  gdiengine::SendToAnswer answer({u"5550100", u"5550101"});
  answer.coverSheet = true;
  std::vector<BYTE> record(3746, 0);
  record[1508] = 1, record[1576] = 1;
  record[44] = 4;
  std::string error;
  ASSERT_TRUE(gdiengine::StoreCoverSheet(kPrinter, record, &error)) << error;
  gdiengine::AnswerSendTo(answer);
  std::vector<BYTE> dm;
  ASSERT_TRUE(gdiengine::BuildJobDevmode(kPrinter,
                                         {{"nDuplex", "2"}, {"bBinding", "1"}, {"nBinding", "17"},
                                          {"nBindingUp", "5"}, {"nBindingDown", "5"},
                                          {"FaxSetting.fgFaxCoverSheet", "1"}},
                                         &dm, &error))
      << error;
  gdiengine::PrinterDc dc;
  ASSERT_TRUE(dc.Open(kPrinter, reinterpret_cast<const DEVMODEW*>(dm.data()), &error)) << error;
  DWORD job = dc.StartDoc(u"recipients");
  ASSERT_NE(job, 0u);
  std::vector<BYTE> handoff(69042, 0);
  handoff[92] = 1;
  WORD recipients = 2;
  std::memcpy(handoff.data() + 94, &recipients, 2);
  handoff[65296 + 1508] = 1, handoff[65296 + 1576] = 1;
  for (int r = 0; r < 2; ++r) {
    const std::u16string number = u"555010" + std::u16string(1, char16_t(u'0' + r));
    std::memcpy(handoff.data() + 96 + 652 * r + 162, number.c_str(), 2 * (number.size() + 1));
  }
  ASSERT_EQ(dc.ExtEscape(0x30009, ULONG(handoff.size()), handoff.data(), 0, nullptr), 1u);
  for (int p = 0; p < 2; ++p) {
    ASSERT_TRUE(dc.StartPage());
    dc.FillRect({0, 0, 10, 10}, 0);
    ASSERT_TRUE(dc.EndPage());
  }
  for (int r = 0; r < 2; ++r) {
    dc.FillRect({10, 10, 20, 20}, 0);
    struct {
      SHORT paper;
      BYTE pad[2];
      LONG sizes[4];
    } stored{9, {0, 0}, {1000, 1000, 1000, 1000}};
    ASSERT_EQ(dc.ExtEscape(0x30008, 20, &stored, 0, nullptr), 1u);
  }
  ASSERT_TRUE(dc.EndDoc());
  // Each replay is framed by its own PJL header: the origins of each, the
  // cover sheet's on the front of the first sheet, then the two pages' on
  // its back and on the front of the next.
  const std::vector<uint8_t> bytes = JobBytes(job);
  const std::string header = pjlcheck::kUel + "@PJL \r\n";
  std::vector<size_t> starts;
  for (size_t at = 0; at + header.size() <= bytes.size(); ++at)
    if (std::equal(header.begin(), header.end(), bytes.begin() + long(at))) starts.push_back(at);
  ASSERT_EQ(starts.size(), 2u);
  starts.push_back(bytes.size());
  const LONG top = dc.Caps().ptlPhysOffset.y;
  for (size_t i = 0; i < 2; ++i) {
    pclxl::Stream s = Parse(std::vector<uint8_t>(bytes.begin() + long(starts[i]), bytes.begin() + long(starts[i + 1])));
    std::vector<LONG> ys;
    for (const auto& o : s.operations)
      if (o.op == 0x75) ys.push_back(LONG(o.Find(0x2A)->value.Int(1)));
    EXPECT_EQ(ys, (std::vector<LONG>{top, top - 119, top + 119})) << "recipient " << i;
  }
}

// Overlay forms: the user's registered form file is defined once as the
// stream "O0" and executed on the sides its setting names; a form that is
// not registered or not a form file leaves the pages without it.
TEST_F(GdiEngine, OverlayFormsAreDefinedOnceAndRunOnTheirSides) {
  fs::path doc = Write("three.zpd", "zpd 1\npage\nrect 0 0 10 10\npage\nrect 0 0 10 10\npage\nrect 0 0 10 10\n");
  auto form = [&](const std::string& name, const std::string& magic, int version, int headerSize) {
    std::string bytes = magic + std::string(1, char(version)) + '\0' + std::string(1, char(headerSize)) + '\0';
    bytes += std::string(size_t(headerSize - 8), '\0');
    bytes += std::string("\x61\x60", 2);  // PushGS, PopGS
    return Write(name, bytes);
  };
  const fs::path good = form("good.lvr", "LVR1", 1, 96), wrongSize = form("size.lvr", "LVR1", 1, 224),
                 wrongMagic = form("magic.lvr", "LVR2", 1, 96);
  auto registerForm = [&](const fs::path& path) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\ORVENTA\\ORVENTA Sample Fax\\Fax", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    const std::u16string text = W(path.string());
    RegSetValueExW(k, u"Form1", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   DWORD(2 * (text.size() + 1)));
    RegCloseKey(k);
  };
  struct Case {
    const char* name;
    const fs::path* file;
    const char* nOverlay;
    const char* nFormLaying;
    int defined, executed;
    int firstExecSide;  // the side of the first execution, 1-based
  } cases[] = {
      {"every page, under the content", &good, "2", "0", 1, 3, 1},
      {"every page, over the content", &good, "2", "1", 1, 3, 1},
      {"the first page only", &good, "3", "0", 1, 1, 1},
      {"even pages", &good, "4", "0", 1, 1, 2},
      {"odd pages", &good, "5", "0", 1, 2, 1},
      {"a header of the wrong size", &wrongSize, "2", "0", 0, 0, 0},
      {"not a form file", &wrongMagic, "2", "0", 0, 0, 0},
  };
  for (const Case& c : cases) {
    registerForm(*c.file);
    std::string error;
    DWORD job = gdiengine::PrintDocument(kPrinter, doc.string(),
                                         {{"bOverlay", "1"}, {"nFormListPos", "0"}, {"nOverlay", c.nOverlay},
                                          {"nFormLaying", c.nFormLaying}, {"nDuplex", "1"}},
                                         &error);
    ASSERT_NE(job, 0u) << c.name << ": " << error;
    pclxl::Stream s = Parse(JobBytes(job));
    EXPECT_EQ(Count(s, 0x5B), c.defined) << c.name;
    EXPECT_EQ(Count(s, 0x5E), c.executed) << c.name;
    EXPECT_EQ(Count(s, 0x43), 3) << c.name << ": every page printed";
    int side = 0, first = 0;
    for (const auto& o : s.operations) {
      if (o.op == 0x43) ++side;
      if (o.op == 0x5E && !first) first = side;
    }
    EXPECT_EQ(first, c.firstExecSide) << c.name;
  }
}

// A job that creates a form prints nothing: its first page goes into the
// form file the fax UI core handed over, behind the header it wrote.
TEST_F(GdiEngine, ACreatedFormGoesIntoTheFormFile) {
  const fs::path path = fs::path(store_.dir()) / "created.lvr";
  const std::u16string name = W(path.string());
  HANDLE f = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  const std::string header = "LVR1" + std::string("\x02\x00\xE0\x00", 4) + std::string(216, '\0');
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(f, header.data(), DWORD(header.size()), &written, nullptr));
  std::vector<BYTE> dm;
  std::string error;
  ASSERT_TRUE(gdiengine::BuildJobDevmode(kPrinter, {{"bCreateForm", "1"}}, &dm, &error)) << error;
  // The user names a form file in the UI library's form file dialog; the
  // pages go to the file handed to the core here.
  const std::u16string chosen = W((fs::path(store_.dir()) / "chosen.lvr").string());
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    if (m.kind == plat::ui::ModalKind::FileSave) {
      EXPECT_TRUE(plat::ui::AcceptFile(m.hwnd, chosen));
      return;
    }
    gdiengine::AnswerSendToDialog(m, gdiengine::SendToAnswer({u"5550100"}));
  });
  gdiengine::PrinterDc dc;
  ASSERT_TRUE(dc.Open(kPrinter, reinterpret_cast<const DEVMODEW*>(dm.data()), &error)) << error;
  DWORD job = dc.StartDoc(u"form");
  ASSERT_NE(job, 0u);
  ASSERT_EQ(dc.ExtEscape(0x40001, sizeof(f), &f, 0, nullptr), 1u);
  ASSERT_TRUE(dc.StartPage());
  dc.FillRect({0, 0, 40, 40}, 0);
  ASSERT_TRUE(dc.EndPage());
  ASSERT_TRUE(dc.EndDoc());
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), header.size());
  EXPECT_EQ(bytes.substr(0, header.size()), header);
  EXPECT_NE(bytes.find('\xA0', header.size()), std::string::npos) << "the page's rectangle";
  EXPECT_EQ(bytes.find(") HP-PCL XL"), std::string::npos) << "operators only";
  EXPECT_TRUE(JobBytes(job).empty()) << "nothing printed";
}

// Tab paper: the stream TABPROC recorded with a page marked 1 runs at the
// end of that page's side; TABPROCPOST recorded with a page marked 0 is a
// side of its own after the page's side. Both are removed after use.
TEST_F(GdiEngine, TabPaperStreamsRunAfterTheirSides) {
  gdiengine::PrinterDc dc;
  std::string error;
  ASSERT_TRUE(dc.Open(kPrinter, nullptr, &error)) << error;
  DWORD job = dc.StartDoc(u"tabs");
  ASSERT_NE(job, 0u);
  auto word = [&](ULONG escape, INT32 value) { ASSERT_EQ(dc.ExtEscape(escape, 4, &value, 0, nullptr), 1u); };
  auto mark = [&](INT32 page, BYTE value) {
    BYTE in[5];
    std::memcpy(in, &page, 4);
    in[4] = value;
    ASSERT_EQ(dc.ExtEscape(0x2000d, 5, in, 0, nullptr), 1u);
  };
  auto capture = [&](const char* name) {
    const BYTE one = 1;
    ASSERT_EQ(dc.ExtEscape(0x30004, 1, &one, 0, nullptr), 1u);
    dc.FillRect({0, 0, 70, 70}, 0);
    ASSERT_EQ(dc.ExtEscape(0x30005, ULONG(std::strlen(name) + 1), name, 0, nullptr), 1u);
  };
  ASSERT_TRUE(dc.StartPage());
  dc.FillRect({0, 0, 10, 10}, 0);
  mark(0, 1);
  capture("TABPROC");
  word(0x20011, 1);
  word(0x20012, 1);
  ASSERT_TRUE(dc.EndPage());
  ASSERT_TRUE(dc.StartPage());
  dc.FillRect({0, 0, 20, 20}, 0);
  mark(1, 0);
  capture("TABPROCPOST");
  word(0x20013, 1);
  ASSERT_TRUE(dc.EndPage());
  ASSERT_TRUE(dc.EndDoc());
  pclxl::Stream s = Parse(JobBytes(job));
  // Sides and the streams executed on each.
  std::vector<std::vector<std::string>> sides;
  for (const auto& o : s.operations) {
    if (o.op == 0x43) sides.emplace_back();
    const pclxl::Attribute* name = o.op == 0x5E || o.op == 0x5F ? o.Find(0x8B) : nullptr;
    if (name && !sides.empty())
      sides.back().push_back((o.op == 0x5E ? "run " : "remove ") +
                             std::string(name->value.bytes.begin(), name->value.bytes.end()));
  }
  EXPECT_EQ(sides, (std::vector<std::vector<std::string>>{
                       {"run TABPROC", "remove TABPROC"}, {}, {"run TABPROCPOST", "remove TABPROCPOST"}}));
}

// A page the fax UI core inserts between the application's pages is
// printed in its place, recorded directly or captured on its own, and its
// side is not counted: the page after it keeps the side it would have had.
TEST_F(GdiEngine, InsertedPagesArePrintedInTheirPlace) {
  for (bool captured : {false, true}) {
    SCOPED_TRACE(captured ? "captured on its own" : "recorded as a page");
    std::vector<BYTE> dm;
    std::string error;
    ASSERT_TRUE(gdiengine::BuildJobDevmode(kPrinter,
                                           {{"nDuplex", "2"}, {"bBinding", "1"}, {"nBinding", "17"},
                                            {"nBindingUp", "5"}, {"nBindingDown", "5"}},
                                           &dm, &error))
        << error;
    gdiengine::PrinterDc dc;
    ASSERT_TRUE(dc.Open(kPrinter, reinterpret_cast<const DEVMODEW*>(dm.data()), &error)) << error;
    DWORD job = dc.StartDoc(u"inserted");
    ASSERT_NE(job, 0u);
    for (int p = 1; p <= 2; ++p) {
      ASSERT_TRUE(dc.StartPage());
      dc.FillRect({0, 0, 10 * p, 10}, 0);
      ASSERT_TRUE(dc.EndPage());
      if (p == 1) {
        const INT32 capture = captured ? 1 : 0;
        ASSERT_EQ(dc.ExtEscape(0x20014, 4, &capture, 0, nullptr), 1u);
        ASSERT_EQ(dc.ExtEscape(0x30012, 0, nullptr, 0, nullptr), 1u);
        dc.FillRect({0, 0, 99, 10}, 0);
        ASSERT_EQ(dc.ExtEscape(0x30013, 0, nullptr, 0, nullptr), 1u);
      }
    }
    ASSERT_TRUE(dc.EndDoc());
    pclxl::Stream s = Parse(JobBytes(job));
    EXPECT_EQ(SideRectangles(s), (std::vector<std::vector<int64_t>>{{10}, {99}, {20}}));
    // Page 1 on a front side, page 2 on the back: the inserted page between
    // them is not counted.
    std::vector<LONG> ys;
    for (const auto& o : s.operations)
      if (o.op == 0x75) ys.push_back(LONG(o.Find(0x2A)->value.Int(1)));
    ASSERT_EQ(ys.size(), 3u);
    EXPECT_EQ(ys[0], 118 + 119);
    EXPECT_EQ(ys[2], 118 - 119);
  }
}

// N-up borders: a frame around each page's cell, or only the edges cells
// share; the dotted margin line of poster sides.
TEST_F(GdiEngine, NupBordersAndPosterMarginLines) {
  std::string text = "zpd 1\n";
  for (int p = 0; p < 4; ++p) text += "page\nrect 0 0 100 100\n";
  fs::path doc = Write("four.zpd", text);
  struct Case {
    const char* name;
    gdiengine::Settings settings;
    int rectangles, lines, rectanglePaths, dashes;
  } cases[] = {
      {"4-up without borders", {{"bNup", "1"}, {"nNup", "2"}}, 4, 0, 0, 0},
      {"4-up, frames", {{"bNup", "1"}, {"nNup", "2"}, {"bNupBorder_ui", "1"}}, 8, 0, 0, 0},
      {"4-up, inner edges", {{"bNup", "1"}, {"nNup", "2"}, {"bNupBorder_ui", "1"}, {"bPageBorder", "2"}}, 4, 8, 0,
       0},
      {"2 x 2 poster", {{"bNup", "1"}, {"nNup", "7"}}, 0, 0, 4 * 4 * 2, 0},
      {"2 x 2 poster, margin lines", {{"bNup", "1"}, {"nNup", "7"}, {"nPosterMarginLine", "1"}}, 0, 0, 4 * 4 * 3,
       4 * 4},
  };
  for (const Case& c : cases) {
    std::string error;
    DWORD job = gdiengine::PrintDocument(kPrinter, doc.string(), c.settings, &error);
    ASSERT_NE(job, 0u) << c.name << ": " << error;
    pclxl::Stream s = Parse(JobBytes(job));
    EXPECT_EQ(Count(s, 0xA0), c.rectangles) << c.name;
    EXPECT_EQ(Count(s, 0x9B), c.lines) << c.name;
    // Rectangle paths that are drawn; those that intersect the clip with the
    // printable area (followed by SetClipIntersect) are not counted.
    int drawn = 0;
    for (size_t i = 0; i < s.operations.size(); ++i)
      drawn += s.operations[i].op == 0xA1 && !(i + 1 < s.operations.size() && s.operations[i + 1].op == 0x67);
    EXPECT_EQ(drawn, c.rectanglePaths) << c.name;
    int dashed = 0;
    for (const auto& o : s.operations) dashed += o.op == 0x70 && o.Find(0x4A) != nullptr;
    EXPECT_EQ(dashed, c.dashes) << c.name;
  }
}

// A page whose settings need another sheet ends the side before it: a new
// paper after the first page of a 4-up group closes the group, and in a
// duplex job the page starts on the front of a new sheet (with the gutter of
// a front side) and leaves the back of the first sheet blank.
TEST_F(GdiEngine, ANewPaperEndsTheSideAndTheSheet) {
  struct Case {
    const char* name;
    gdiengine::Settings settings;
    std::vector<std::vector<int64_t>> sides;
    std::vector<LONG> originsY;  // of the pages placed alone
  } cases[] = {
      {"4-up", {{"bNup", "1"}, {"nNup", "2"}, {"nDuplex", "1"}}, {{10}, {20, 30, 40}}, {}},
      {"duplex, top binding",
       {{"nDuplex", "2"}, {"bBinding", "1"}, {"nBinding", "17"}, {"nBindingUp", "5"}, {"nBindingDown", "5"}},
       {{10}, {20}, {30}, {40}},
       {118 + 119, 118 + 119, 118 - 119, 118 + 119}},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> letter, legal;
    gdiengine::Settings legalSettings = c.settings;
    legalSettings.insert(legalSettings.end(), {{"nPaperSize", "5"}, {"sizPaper.cy", "3556"}});
    std::string error;
    ASSERT_TRUE(gdiengine::BuildJobDevmode(kPrinter, c.settings, &letter, &error)) << error;
    ASSERT_TRUE(gdiengine::BuildJobDevmode(kPrinter, legalSettings, &legal, &error)) << error;
    gdiengine::PrinterDc dc;
    ASSERT_TRUE(dc.Open(kPrinter, reinterpret_cast<const DEVMODEW*>(letter.data()), &error)) << error;
    DWORD job = dc.StartDoc(u"papers");
    ASSERT_NE(job, 0u);
    for (int p = 1; p <= 4; ++p) {
      if (p == 2) {
        ASSERT_TRUE(dc.Reset(reinterpret_cast<const DEVMODEW*>(legal.data()), &error)) << error;
      }
      ASSERT_TRUE(dc.StartPage());
      dc.FillRect({0, 0, 10 * p, 10}, 0);
      ASSERT_TRUE(dc.EndPage());
    }
    ASSERT_TRUE(dc.EndDoc());
    pclxl::Stream s = Parse(JobBytes(job));
    EXPECT_EQ(SideRectangles(s), c.sides) << c.name;
    if (c.originsY.empty()) continue;
    std::vector<LONG> ys;
    for (const auto& o : s.operations)
      if (o.op == 0x75) ys.push_back(LONG(o.Find(0x2A)->value.Int(1)));
    EXPECT_EQ(ys, c.originsY) << c.name;
  }
}

// Every paper of the model's paper list is known to the core: an
// application's DEVMODE asking for Letter or Legal gets that paper's page,
// not the default A4.
// Every paper of the sample model is laid out at its size, and its pages go
// out with the paper's code of the enumeration: a paper code the printer
// does not know makes it print an error page.
TEST_F(GdiEngine, EveryPaperOfTheModelIsKnown) {
  struct Case {
    const char* name;
    SHORT paper;
    LONG width, length;  // 0.1 mm
    int code;            // MediaSize
  } cases[] = {{"A4", 9, 2100, 2970, 2}, {"Letter", 1, 2159, 2794, 0}, {"Legal", 5, 2159, 3556, 1}};
  for (const Case& c : cases) {
    std::vector<BYTE> dm;
    std::string error;
    ASSERT_TRUE(gdiengine::BuildJobDevmode(kPrinter, {}, &dm, &error)) << error;
    auto* pub = reinterpret_cast<DEVMODEW*>(dm.data());
    pub->dmFields |= DM_PAPERSIZE;
    pub->dmPaperSize = c.paper;
    gdiengine::PrinterDc dc;
    ASSERT_TRUE(dc.Open(kPrinter, pub, &error)) << c.name << ": " << error;
    EXPECT_EQ(dc.Caps().szlPhysSize.cx, 600 * c.width / 254) << c.name;
    EXPECT_EQ(dc.Caps().szlPhysSize.cy, 600 * c.length / 254) << c.name;
    const DWORD job = dc.StartDoc(u"paper");
    ASSERT_NE(job, 0u) << c.name;
    ASSERT_TRUE(gdiengine::ReplayPageDescription(dc, "zpd 1\npage\nrect 0 0 10 10\n", &error)) << error;
    ASSERT_TRUE(dc.EndDoc()) << c.name;
    pclxl::Stream s = Parse(JobBytes(job));
    for (const auto& o : s.operations) {
      if (o.op != 0x43) continue;
      const pclxl::Attribute* size = o.Find(0x25);
      ASSERT_NE(size, nullptr) << c.name;
      EXPECT_EQ(size->value.Int(), c.code) << c.name;
    }
  }
}

// The sheet orientation query, and the zoom and watermark exchanges: each
// returns what the settings held and takes the input; an output that is
// given but too small changes nothing.
TEST_F(GdiEngine, OrientationZoomAndWatermarkEscapes) {
  struct Orientation {
    gdiengine::Settings settings;
    BYTE sheet;
  } orientations[] = {
      {{{"nOrientation", "1"}}, 1}, {{{"nOrientation", "2"}}, 2},
      {{{"nOrientation", "1"}, {"bNup", "1"}, {"nNup", "1"}}, 2},
      {{{"nOrientation", "2"}, {"bNup", "1"}, {"nNup", "2"}}, 2},
      {{{"nOrientation", "1"}, {"nDuplex", "3"}}, 2},
  };
  std::string error;
  for (const Orientation& c : orientations) {
    std::vector<BYTE> dm;
    ASSERT_TRUE(gdiengine::BuildJobDevmode(kPrinter, c.settings, &dm, &error)) << error;
    gdiengine::PrinterDc dc;
    ASSERT_TRUE(dc.Open(kPrinter, reinterpret_cast<const DEVMODEW*>(dm.data()), &error)) << error;
    BYTE o = 0;
    EXPECT_EQ(dc.ExtEscape(0x10004, 0, nullptr, 1, &o), 1u);
    EXPECT_EQ(o, c.sheet) << c.settings.back().first << "=" << c.settings.back().second;
  }
  gdiengine::PrinterDc dc;
  ASSERT_TRUE(dc.Open(kPrinter, nullptr, &error)) << error;
  std::vector<BYTE> pdev(35576);
  auto settings = [&] {
    EXPECT_EQ(dc.ExtEscape(0x10001, 0, nullptr, ULONG(pdev.size()), pdev.data()), 1u);
    return pdev.data() + 232;
  };
  // Zoom: bScaleAuto and nScale.
  const BYTE zoom[3] = {0, 50, 0};
  BYTE small[2] = {}, back[3] = {};
  EXPECT_EQ(dc.ExtEscape(0x30016, 3, zoom, 2, small), 0u) << "an output too small";
  EXPECT_EQ(settings()[118], 100) << "the zoom is unchanged";
  EXPECT_EQ(dc.ExtEscape(0x30016, 3, zoom, 3, back), 1u);
  EXPECT_EQ(back[1], 100) << "the zoom held before";
  EXPECT_EQ(settings()[118], 50);
  // Watermark: the list position and the 449-byte record.
  std::vector<BYTE> mark(451, 0), held(451, 0xEE);
  mark[0] = 3;
  std::memcpy(mark.data() + 2, "Draft", 5);
  EXPECT_EQ(dc.ExtEscape(0x30018, 450, mark.data(), 0, nullptr), 0u) << "an input too small";
  EXPECT_EQ(dc.ExtEscape(0x30018, 451, mark.data(), 450, held.data()), 0u) << "an output too small";
  EXPECT_EQ(settings()[2538], 0);
  EXPECT_EQ(dc.ExtEscape(0x30018, 451, mark.data(), 451, held.data()), 1u);
  EXPECT_EQ(held[0], 0) << "the list position held before";
  EXPECT_EQ(settings()[2538], 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(settings() + 2540), 5), "Draft");
  EXPECT_EQ(dc.ExtEscape(0x30018, 451, mark.data(), 0, nullptr), 1u) << "no output asked for";
}

// The job's authentication values that the fax UI core gave the device
// stay with the job when the application changes its settings between
// pages: the new device's settings come from the new DEVMODE.
TEST_F(GdiEngine, AuthenticationValuesOutliveAReset) {
  std::vector<BYTE> portrait, landscape;
  std::string error;
  ASSERT_TRUE(gdiengine::BuildJobDevmode(kPrinter, {{"nOrientation", "1"}}, &portrait, &error)) << error;
  ASSERT_TRUE(gdiengine::BuildJobDevmode(kPrinter, {{"nOrientation", "2"}}, &landscape, &error)) << error;
  gdiengine::PrinterDc dc;
  ASSERT_TRUE(dc.Open(kPrinter, reinterpret_cast<const DEVMODEW*>(portrait.data()), &error)) << error;
  ASSERT_NE(dc.StartDoc(u"auth"), 0u);
  // The job's values (given inside the page, after the UI core's own at the
  // page's start): user type 1, user "alice", a 3-byte enciphered password.
  std::vector<BYTE> auth(604, 0);
  auth[0] = 1;
  const std::u16string user = u"alice";
  std::memcpy(auth.data() + 1, user.c_str(), 2 * user.size());
  auth[163] = 0xA1, auth[164] = 0xB2, auth[165] = 0xC3;
  auth[244] = 3;
  ASSERT_TRUE(dc.StartPage());
  ASSERT_EQ(dc.ExtEscape(0x20015, ULONG(auth.size()), auth.data(), 0, nullptr), 1u);
  dc.FillRect({0, 0, 10, 10}, 0);
  ASSERT_TRUE(dc.EndPage());
  ASSERT_TRUE(dc.Reset(reinterpret_cast<const DEVMODEW*>(landscape.data()), &error)) << error;
  std::vector<BYTE> pdev(35576);
  ASSERT_EQ(dc.ExtEscape(0x10001, 0, nullptr, ULONG(pdev.size()), pdev.data()), 1u);
  const BYTE* s = pdev.data() + 232;
  EXPECT_EQ(s[7070], 1) << "user type";
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(s + 7072), 5), user);
  EXPECT_EQ(std::vector<BYTE>(s + 7234, s + 7237), (std::vector<BYTE>{0xA1, 0xB2, 0xC3}));
  EXPECT_EQ(s[7316], 3) << "password length";
  EXPECT_EQ(s[64], 2) << "the new page's orientation";
  EXPECT_TRUE(dc.EndDoc());
}

// Bad input: a clear error or the documented fallback, never a crash, and
// nothing spooled for a job that failed.
TEST_F(GdiEngine, BadInputIsRefusedOrFallsBack) {
  fs::path doc = Write("one.zpd", "zpd 1\npage\nrect 0 0 10 10\n");
  struct Case {
    const char* name;
    gdiengine::Settings settings;
  } refused[] = {
      {"zero-sized paper", {{"sizPaper.cx", "0"}}},
      {"paper wider than 16-bit coordinates", {{"sizPaper.cx", "32000"}, {"sizPaper.cy", "32000"}}},
      {"resolution of zero", {{"nResoH", "0"}}},
      {"unknown setting", {{"nNoSuchSetting", "1"}}},
      {"value out of range", {{"nCopies", "70000"}}},
  };
  for (const Case& c : refused) {
    std::string error;
    EXPECT_EQ(gdiengine::PrintDocument(kPrinter, doc.string(), c.settings, &error), 0u) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
  // A document Ghostscript cannot read: an error, and the job is gone.
  fs::path bad = Write("bad.pdf", "%PDF-1.4\nthis is not a PDF at all\n");
  std::string error;
  EXPECT_EQ(gdiengine::PrintDocument(kPrinter, bad.string(), {}, &error), 0u);
  EXPECT_NE(error.find("Ghostscript"), std::string::npos) << error;
  // Malformed page descriptions name their line.
  fs::path malformed = Write("bad.zpd", "zpd 1\npage\nimage 0 0 10 10 2 2 rgb24\nzz\n");
  EXPECT_EQ(gdiengine::PrintDocument(kPrinter, malformed.string(), {}, &error), 0u);
  EXPECT_NE(error.find("line 4"), std::string::npos) << error;
  DWORD needed = 0, count = 0;
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(kPrinter, &h, nullptr));
  EnumJobsW(h, 0, 100, 1, nullptr, 0, &needed, &count);
  ClosePrinter(h);
  EXPECT_EQ(count, 0u) << "a failed job was left on the queue";

  // A DEVMODE of another driver (wrong size): only its public fields count.
  DEVMODEW other{};
  other.dmSpecVersion = 0x401;
  other.dmSize = sizeof(DEVMODEW);
  other.dmDriverExtra = 0;
  other.dmFields = DM_ORIENTATION;
  other.dmOrientation = 2;
  gdiengine::PrinterDc dc;
  ASSERT_TRUE(dc.Open(kPrinter, &other, &error)) << error;
  EXPECT_GT(dc.Caps().ulHorzRes, dc.Caps().ulVertRes) << "landscape taken from the public fields";

  // A printer without the fax driver's settings: the device is refused.
  PRINTER_INFO_2W pi{};
  std::u16string name = u"Bare", port = u"IP_192.0.2.21";
  pi.pPrinterName = name.data();
  pi.pDriverName = const_cast<LPWSTR>(gdiengine::kFaxDriverName);
  pi.pPortName = port.data();
  HANDLE bare = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
  ASSERT_NE(bare, nullptr);
  ClosePrinter(bare);
  gdiengine::PrinterDc none;
  EXPECT_FALSE(none.Open(u"Bare", nullptr, &error));
  EXPECT_NE(error.find("refused"), std::string::npos) << error;
}

TEST_F(GdiEngine, EscapesAnswerAndBoundTheirInput) {
  gdiengine::PrinterDc dc;
  std::string error;
  ASSERT_TRUE(dc.Open(kPrinter, nullptr, &error)) << error;
  WORD q = 17;
  EXPECT_EQ(dc.ExtEscape(8, 2, &q, 0, nullptr), 1u);
  q = 9;  // no escape of the core
  EXPECT_EQ(dc.ExtEscape(8, 2, &q, 0, nullptr), 0u);
  DWORD copies = 4, back = 0;
  EXPECT_EQ(dc.ExtEscape(17, 4, &copies, 4, &back), 1u);
  EXPECT_EQ(back, 4u);
  // The fax job hand-off: a recipient count above its hundred slots is
  // refused, a sound one kept.
  std::vector<BYTE> job(69042, 0);
  WORD count = 101;
  std::memcpy(job.data() + 94, &count, 2);
  EXPECT_EQ(dc.ExtEscape(0x30009, ULONG(job.size()), job.data(), 0, nullptr), 0u);
  count = 3;
  std::memcpy(job.data() + 94, &count, 2);
  EXPECT_EQ(dc.ExtEscape(0x30009, ULONG(job.size()), job.data(), 0, nullptr), 1u);
  std::vector<BYTE> out(69042, 0xFF);
  EXPECT_EQ(dc.ExtEscape(0x30010, ULONG(out.size()), nullptr, ULONG(out.size()), out.data()), 1u);
  EXPECT_EQ(out[94], 3);
  // The render device record, whole, with its markers.
  std::vector<BYTE> pdev(35576);
  EXPECT_EQ(dc.ExtEscape(0x10001, 0, nullptr, ULONG(pdev.size()), pdev.data()), 1u);
  EXPECT_EQ(pdev[0] | (pdev[1] << 8), 0x8940);
  EXPECT_EQ(pdev[30416] | (pdev[30417] << 8), 0x8940);
  EXPECT_EQ(dc.ExtEscape(0x10001, 0, nullptr, 100, pdev.data()), 0u) << "a short output buffer";
  // The inter-sheet list: its own entry count must fit the rows sent.
  std::vector<BYTE> list(82 + 2 * 574, 0);
  DWORD entries = 3;
  std::memcpy(list.data() + 34, &entries, 4);
  EXPECT_EQ(dc.ExtEscape(0x2000a, ULONG(list.size()), list.data(), 0, nullptr), 0u) << "3 entries, 2 rows";
  entries = 0x40000000;
  std::memcpy(list.data() + 34, &entries, 4);
  EXPECT_EQ(dc.ExtEscape(0x2000a, ULONG(list.size()), list.data(), 0, nullptr), 0u) << "a count that wraps";
  entries = 2;
  std::memcpy(list.data() + 34, &entries, 4);
  EXPECT_EQ(dc.ExtEscape(0x2000a, ULONG(list.size()), list.data(), 0, nullptr), 1u);
  DWORD held = 0;
  EXPECT_EQ(dc.ExtEscape(0x20010, 0, nullptr, 4, &held), 1u);
  EXPECT_EQ(held, 1u);
  // A page mark for a negative index is refused; settings that are not a
  // whole fax record do not replace the device's.
  BYTE mark[5] = {0xFF, 0xFF, 0xFF, 0xFF, 1};
  EXPECT_EQ(dc.ExtEscape(0x2000d, 5, mark, 0, nullptr), 0u);
  std::vector<BYTE> junk(7640, 0x7F);
  EXPECT_EQ(dc.ExtEscape(0x40004, ULONG(junk.size()), junk.data(), 0, nullptr), 0u);
}

// The credential hand-offs: a record is taken into the job's settings, one
// whose password length does not fit its field is refused and leaves the
// settings as they were, and a short input is refused.
TEST_F(GdiEngine, CredentialRecordsAreCheckedBeforeTheyAreTaken) {
  gdiengine::PrinterDc dc;
  std::string error;
  ASSERT_TRUE(dc.Open(kPrinter, nullptr, &error)) << error;
  ASSERT_NE(dc.StartDoc(u"credentials"), 0u);
  auto settings = [&] {
    std::vector<BYTE> pdev(35576);
    EXPECT_EQ(dc.ExtEscape(0x10001, 0, nullptr, ULONG(pdev.size()), pdev.data()), 1u);
    return std::vector<BYTE>(pdev.begin() + 232, pdev.begin() + 232 + 7640);
  };
  struct Case {
    const char* name;
    ULONG code, size;
    DWORD nameAt, lengthAt;  // in the record
    INT16 length;
    ULONG expect;
  } cases[] = {
      {"credentials", 0x2000f, 636, 2, 246, 81, 1},
      {"credentials with a user password of 82 bytes", 0x2000f, 636, 2, 246, 82, 0},
      {"credentials with a negative length", 0x2000f, 636, 2, 348, -1, 0},
      {"credentials cut short", 0x2000f, 635, 2, 246, 5, 0},
      {"authentication values", 0x20015, 604, 1, 602, 73, 1},
      {"authentication values with an expense password of 74 bytes", 0x20015, 604, 1, 602, 74, 0},
  };
  for (const Case& c : cases) {
    const std::vector<BYTE> before = settings();
    std::vector<BYTE> record(c.size, 0);
    // A user name filling its field without a terminator.
    for (DWORD i = 0; i < 162 && c.nameAt + i < c.size; i += 2) record[c.nameAt + i] = 'x';
    std::memcpy(record.data() + c.lengthAt, &c.length, 2);
    EXPECT_EQ(dc.ExtEscape(c.code, c.size, record.data(), 0, nullptr), c.expect) << c.name;
    const std::vector<BYTE> after = settings();
    if (c.expect) {
      EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(after.data() + 7072)), std::u16string(80, u'x'))
          << c.name << ": cut to its field";
    } else {
      EXPECT_EQ(after, before) << c.name;
    }
  }
  BYTE selection[4] = {3, 0, 0, 0};
  EXPECT_EQ(dc.ExtEscape(0x20016, 4, selection, 0, nullptr), 1u) << "no such option on the sample model";
  EXPECT_EQ(dc.ExtEscape(0x20016, 3, selection, 0, nullptr), 0u);
  EXPECT_TRUE(dc.EndDoc(true) == false);
}

// The page coverage of the blank-ratio check: the drawn rectangles' share of
// the page, each dot counted once, read back through the stored-page escape.
TEST_F(GdiEngine, PageCoverageCountsEachDotOnce) {
  std::vector<BYTE> dm;
  std::string error;
  ASSERT_TRUE(gdiengine::BuildJobDevmode(kPrinter, {{"bChkBlankRatio", "1"}}, &dm, &error)) << error;
  gdiengine::PrinterDc dc;
  ASSERT_TRUE(dc.Open(kPrinter, reinterpret_cast<const DEVMODEW*>(dm.data()), &error)) << error;
  ASSERT_NE(dc.StartDoc(u"coverage"), 0u);
  ASSERT_TRUE(dc.StartPage());
  dc.FillRect({0, 0, 100, 100}, 0);
  dc.FillRect({50, 50, 150, 150}, 0);
  ASSERT_TRUE(dc.EndPage());
  ASSERT_TRUE(dc.StartPage());
  ASSERT_TRUE(dc.EndPage());
  const double area = double(dc.Caps().ulHorzRes) * dc.Caps().ulVertRes;
  const double expected[2] = {(10000.0 + 10000.0 - 2500.0) / area, 0.0};
  for (SHORT i = 0; i < 2; ++i) {
    std::vector<BYTE> record(544, 0xCC);
    ASSERT_EQ(dc.ExtEscape(0x60001, 2, &i, ULONG(record.size()), record.data()), 1u) << i;
    float coverage;
    std::memcpy(&coverage, record.data() + 540, 4);
    EXPECT_NEAR(coverage, expected[i], 1e-9) << "page " << i;
  }
  SHORT beyond = 2;
  std::vector<BYTE> record(544);
  EXPECT_EQ(dc.ExtEscape(0x60001, 2, &beyond, ULONG(record.size()), record.data()), 0u);
  EXPECT_TRUE(dc.EndDoc());
}

}  // namespace

namespace {

// Text runs reach the core as text: a downloaded TrueType font (or, when the
// settings ask for it, a bitmap font) and Text operators, no pictures.
// A text file prints as it reads: UTF-8, or else the ANSI code page; tabs
// stop every eight columns; a form feed starts a page; a line longer than the
// page wraps after its last blank; a character the font lacks is drawn with
// a font that has it; other control characters are left out.
TEST_F(GdiEngine, TextDocumentsPrintAsTheyRead) {
  const std::string words = [] {
    std::string w;
    for (int i = 0; i < 60; ++i) w += "word" + std::to_string(i % 10) + " ";
    return w;
  }();
  struct Case {
    const char* name;
    std::string bytes;
    int pages;
    std::vector<std::u16string> lines;  // each line's text, in order
  } cases[] = {
      {"tabs", "a\tbc\tdef\tg\n\tx\n", 1, {u"a       bc      def     g", u"x"}},
      {"a form feed within and before a line", "one\ftwo\n\fthree\n", 3, {u"one", u"two", u"three"}},
      {"a form feed at the end", "one\n\f\n", 1, {u"one"}},
      {"Latin-1", "caf\xe9 cr\xe8me br\xfb" "l\xe9" "e\r\n", 1, {u"caf\u00e9 cr\u00e8me br\u00fbl\u00e9e"}},
      {"UTF-8 with a mark", "\xef\xbb\xbf" "caf\xc3\xa9\n", 1, {u"caf\u00e9"}},
      {"control characters", "a\x01" "b\x1b" "c\n", 1, {u"abc"}},
      {"a line wider than the page", words + "\n", 1, {}},
      {"Japanese among Latin", "\xe6\x97\xa5\xe6\x9c\xac ok\n", 1, {u"\u65e5\u672c", u"ok"}},
  };
  for (const Case& c : cases) {
    fs::path doc = Write("doc.txt", c.bytes);
    std::string error;
    DWORD job = gdiengine::PrintDocument(kPrinter, doc.string(), {}, &error);
    ASSERT_NE(job, 0u) << c.name << ": " << error;
    pclxl::Stream s = Parse(JobBytes(job));
    EXPECT_EQ(Count(s, 0x43), c.pages) << c.name;
    EXPECT_EQ(Count(s, 0xB0), 0) << c.name << ": no text drawn as a picture";
    std::vector<std::u16string> texts;
    std::vector<std::string> fonts;
    std::vector<std::pair<int64_t, int64_t>> cursors;
    std::string font;
    std::pair<int64_t, int64_t> cursor;
    for (const auto& o : s.operations) {
      if (o.op == 0x6F) font = std::string(o.Find(0xA8)->value.bytes.begin(), o.Find(0xA8)->value.bytes.end());
      if (o.op == 0x6B) cursor = {o.Find(0x4C)->value.Int(0), o.Find(0x4C)->value.Int(1)};
      if (o.op != 0xA8) continue;
      std::u16string t;
      for (double v : o.Find(0xAB)->value.numbers) t.push_back(static_cast<char16_t>(v));
      texts.push_back(t);
      fonts.push_back(font);
      cursors.push_back(cursor);
    }
    if (std::string(c.name) == "a line wider than the page") {
      // Each printed line ends with a blank, starts at the margin, a line
      // below the one before it, and together they are the line.
      ASSERT_GE(texts.size(), 2u) << "wrapped";
      std::u16string all;
      for (size_t i = 0; i < texts.size(); ++i) {
        all += texts[i];
        EXPECT_EQ(texts[i].back(), u' ') << i;
        EXPECT_EQ(cursors[i].first, 0) << i;
        if (i) {
          EXPECT_GT(cursors[i].second, cursors[i - 1].second) << i;
        }
      }
      EXPECT_EQ(all, std::u16string(words.begin(), words.end()));
      continue;
    }
    EXPECT_EQ(texts, c.lines) << c.name;
    if (std::string(c.name) == "tabs" && cursors.size() == 2) {
      EXPECT_GT(cursors[1].first, 0) << "the x after a tab";
    }
    if (std::string(c.name) == "Japanese among Latin" && fonts.size() == 2) {
      // Drawn with an installed font that has the characters, on the line
      // of the Latin text that follows them.
      EXPECT_EQ(fonts[0].find("DejaVu Sans Mono"), std::string::npos) << fonts[0];
      EXPECT_NE(fonts[1].find("DejaVu Sans Mono"), std::string::npos) << fonts[1];
      EXPECT_EQ(cursors[0].second, cursors[1].second);
      EXPECT_GT(cursors[1].first, cursors[0].first);
    }
  }
}

TEST_F(GdiEngine, TextRunsReachTheCoreAsText) {
  fs::path doc = Write("text.zpd",
                       "zpd 1\npage\ncolour 000000\ntext 100 300 60 Hello\ntext 100 500 60 Help\n"
                       "page\ntext 100 300 60 Hi\n");
  for (const char* download : {"0", "2"}) {
    SCOPED_TRACE(download);
    std::string error;
    DWORD job = gdiengine::PrintDocument(kPrinter, doc.string(), {{"nColorMode", "1"}, {"nFontDownLoad", download}},
                                         &error);
    ASSERT_NE(job, 0u) << error;
    pclxl::Stream s = Parse(JobBytes(job));
    EXPECT_EQ(Count(s, 0xB0), 0) << "no text drawn as a picture";  // BeginImage
    EXPECT_EQ(Count(s, 0xA8), 3);                                  // Text
    std::vector<int> codes;
    for (const auto& o : s.operations) {
      if (o.op == 0xA8)
        for (double v : o.Find(0xAB)->value.numbers) codes.push_back(static_cast<int>(v));
    }
    EXPECT_EQ(std::string(codes.begin(), codes.end()), "HelloHelpHi");
    const bool bitmap = std::string(download) == "2";
    // Bitmap fonts are removed at every page; TrueType fonts stay for the job.
    EXPECT_EQ(Count(s, 0x4F), bitmap ? 2 : 1);  // BeginFontHeader
    for (const auto& o : s.operations) {
      if (o.op == 0x50 && o.data.size() == 8) {
        EXPECT_EQ(o.data[4], bitmap ? 254 : 1);  // scaling technology
      }
    }
  }
}

}  // namespace

// The cover sheet made in the cover-sheet dialog, opened from the send-to
// dialog at the start of the job, prints as its preview and the check
// window show it: the picture pasted at 70 % across and 75 % down, four
// times its size, stands where the preview and the check window (whole
// page, then 150 % scrolled down) drew it, measured from the style's band
// (its left end, its top and its length) on the dialog's and the window's
// pictures and on the cover page as the printer draws the job.
TEST_F(GdiEngine, TheCoverSheetMadeInTheDialogPrintsAsItsPreviewShowsIt) {
  plat::settings::SetOsVersion(5, 1, 2600);  // the send-to dialog offers the cover sheet
  // A black picture, 100 x 60 pixels.
  std::string bmp(54 + 300 * 60, '\0');
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bmp[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
  };
  bmp[0] = 'B', bmp[1] = 'M';
  put(2, uint32_t(bmp.size()), 4), put(10, 54, 4), put(14, 40, 4), put(18, 100, 4), put(22, 60, 4);
  put(26, 1, 2), put(28, 24, 2);
  const fs::path picture = Write("logo.bmp", bmp);
  const std::string pictureName = picture.string();
  const std::u16string picturePath(pictureName.begin(), pictureName.end());
  fs::path doc = Write("letter.txt", "The figures follow.\n");

  // The style's band (its first dark line across the page, below the page's
  // frame where one is drawn) and the black picture, in a grey picture (0
  // black, 255 white); the picture is looked for in the lower part.
  struct Found {
    double x = -1, y = -1, w = 0;  // the picture's centre and width, in band lengths from the band's left top
  };
  auto measure = [](int32_t width, int32_t height, bool framed, const std::function<uint8_t(int32_t, int32_t)>& at) {
    Found f;
    // Within the page's frame and its shadow, when one is drawn.
    int32_t x0 = 0, x1 = width - 1, y0 = 0;
    auto across = [&](int32_t y, int limit, int32_t* l, int32_t* r) {
      int32_t n = 0;
      *l = width, *r = -1;
      for (int32_t x = x0; x <= x1; ++x)
        if (at(x, y) < limit) ++n, *l = std::min(*l, x), *r = std::max(*r, x);
      return n > width / 2;
    };
    int32_t l, r;
    if (framed) {
      while (y0 < height && !across(y0, 40, &l, &r)) ++y0;
      x0 = l + 2, x1 = r - 2, y0 += 2;
    }
    int32_t bandY = -1, bandL = 0, bandR = 0;
    for (int32_t y = y0; y < height && bandY < 0; ++y)
      if (across(y, 160, &l, &r)) bandY = y, bandL = l, bandR = r;
    if (bandY < 0) return f;
    const double len = bandR - bandL;
    int32_t t = height, b = -1;
    l = width, r = -1;
    // The page's frame lies across and beside the band's ends: it is no
    // part of the picture.
    const int32_t from = bandL + int32_t(len * 0.05), to = bandR - int32_t(len * 0.05);
    for (int32_t y = bandY + int32_t(len * 0.6); y < height; ++y) {
      int32_t n = 0;
      for (int32_t x = from; x <= to; ++x) n += at(x, y) < 40;
      if (n > len / 2) continue;
      for (int32_t x = from; x <= to; ++x)
        if (at(x, y) < 40) l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
    }
    if (r < 0) return f;
    f.x = ((l + r) / 2.0 - bandL) / len;
    f.y = ((t + b) / 2.0 - bandY) / len;
    f.w = (r - l + 1) / len;
    return f;
  };

  // A 32-bit picture of `width` x `height` pixels drawn and read by `use`.
  auto withPicture = [](LONG width, LONG height, const std::function<void(HDC, uint32_t*)>& use) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    if (bits) use(dc, static_cast<uint32_t*>(bits));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  };
  // The picture of `part` of `window` as the user sees it (less `inset`
  // pixels on each side), kept as `name` and measured.
  auto capture = [&](HWND window, HWND part, int inset, bool framed, const char* name) {
    RECT rc{};
    GetClientRect(window, &rc);
    Found f;
    withPicture(rc.right, rc.bottom, [&](HDC dc, uint32_t* px) {
      if (!PrintWindow(window, dc, PW_CLIENTONLY)) return;
      plat::gdi::SavePng(dc, (fs::path(store_.dir()) / name).string().c_str());
      RECT pv{};
      GetWindowRect(part, &pv);
      MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&pv), 2);
      IntersectRect(&pv, &pv, &rc);
      InflateRect(&pv, -inset, -inset);
      f = measure(pv.right - pv.left, pv.bottom - pv.top, framed, [&](int32_t x, int32_t y) {
        const uint32_t c = px[size_t(pv.top + y) * size_t(rc.right) + size_t(pv.left + x)];
        return uint8_t((30 * ((c >> 16) & 0xFF) + 59 * ((c >> 8) & 0xFF) + 11 * (c & 0xFF)) / 100);
      });
    });
    return f;
  };
  Found preview, checked, checkedScrolled;
  std::string error;
  bool coverOpened = false;
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    gdiengine::SendToAnswer answer({u"5550100"});
    if (m.kind != plat::ui::ModalKind::Dialog || !m.hwnd) {
      gdiengine::AnswerSendToDialog(m, answer);
      return;
    }
    HWND d = m.hwnd;
    if (GetDlgItem(d, 1956)) {  // the cover-sheet dialog
      coverOpened = true;
      auto page = [&](int tab) {
        plat::ui::ClickTab(GetDlgItem(d, 1956), tab);
        TCITEMW item{};
        item.mask = TCIF_PARAM;
        SendMessageW(GetDlgItem(d, 1956), TCM_GETITEMW, WPARAM(tab), reinterpret_cast<LPARAM>(&item));
        return reinterpret_cast<HWND>(item.lParam);
      };
      HWND basic = page(0);
      plat::ui::Type(GetDlgItem(basic, 1965), u"Quarterly figures");
      HWND image = page(3);
      plat::ui::Click(GetDlgItem(image, 2007));
      plat::ui::Type(GetDlgItem(image, 2009), picturePath);
      SetFocus(GetDlgItem(image, 2011));
      plat::ui::Click(GetDlgItem(image, 2011));
      plat::ui::Type(GetDlgItem(image, 2012), u"400");
      plat::ui::Type(GetDlgItem(image, 2017), u"70");
      plat::ui::Type(GetDlgItem(image, 2021), u"75");
      // The preview as the dialog shows it, inside the control's frame.
      preview = capture(d, GetDlgItem(d, 1235), 4, true, "preview.png");
      plat::ui::Click(GetDlgItem(d, 1961));  // the check window
      plat::ui::Click(GetDlgItem(d, IDOK));
      return;
    }
    if (HWND view = GetDlgItem(d, 0x1002)) {  // the check window
      SetWindowPos(d, nullptr, 0, 0, 1200, 1500, SWP_NOMOVE | SWP_NOZORDER);
      checked = capture(d, view, 2, true, "check-window.png");
      // At 150 %, scrolled down: the band and the picture keep their places
      // against each other.
      HWND zoomBox = GetDlgItem(GetDlgItem(d, 0x1001), 0x1005);
      SetFocus(zoomBox);
      SetWindowTextW(zoomBox, u"150");
      SendMessageW(d, WM_COMMAND, IDOK, 0);
      SendMessageW(view, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 40), 0);
      checkedScrolled = capture(d, view, 2, false, "check-window-150.png");
      SendMessageW(d, WM_CLOSE, 0, 0);
      return;
    }
    if (GetDlgItem(d, 2051)) {  // the send-to dialog
      plat::ui::Type(GetDlgItem(d, 2053), u"5550100");
      plat::ui::Click(GetDlgItem(d, 2041));
      if (IsDlgButtonChecked(d, 2052) != BST_CHECKED) plat::ui::Click(GetDlgItem(d, 2052));
      plat::ui::Click(GetDlgItem(d, 2051));
      plat::ui::Click(GetDlgItem(d, IDOK));
      return;
    }
    gdiengine::AnswerSendToDialog(m, answer);  // the number typed again
  });
  // On the paper the sheet is composed for (the core fits a cover page to
  // another paper by stretching it).
  const DWORD job = gdiengine::PrintDocument(kPrinter, doc.string(), {{"nPaperSize", "9"}, {"nOutPaperSize", "9"}},
                                             &error);
  plat::ui::OnModal({});
  ASSERT_NE(job, 0u) << error;
  ASSERT_TRUE(coverOpened);
  ASSERT_GE(preview.x, 0) << "the preview shows the band and the picture";

  pclxl::Stream s = Parse(JobBytes(job));
  std::vector<pclxl::Sheet> sheets;
  ASSERT_TRUE(pclxl::RenderSheets(s, 2, &sheets, &error)) << error;
  ASSERT_EQ(sheets.size(), 2u) << "the cover page and the letter";
  const pclxl::Sheet& cover = sheets[0];
  const Found printed = measure(cover.width, cover.height, false, [&](int32_t x, int32_t y) { return cover.At(x, y); });
  ASSERT_GE(printed.x, 0) << "the cover page shows the band and the picture";
  // The cover page as the printer draws it, beside the pictures above.
  withPicture(cover.width, cover.height, [&](HDC dc, uint32_t* px) {
    for (size_t i = 0; i < cover.grey.size(); ++i) px[i] = 0x010101u * cover.grey[i];
    plat::gdi::SavePng(dc, (fs::path(store_.dir()) / "cover-page.png").string().c_str());
  });
  for (const auto& [what, shown] : {std::pair{"preview", preview}, std::pair{"check window", checked},
                                    std::pair{"check window at 150 %, scrolled", checkedScrolled}}) {
    EXPECT_NEAR(printed.x, shown.x, 0.03) << what;
    EXPECT_NEAR(printed.y, shown.y, 0.03) << what;
    EXPECT_NEAR(printed.w, shown.w, 0.03) << what;
  }
  // Where it should be: 70 % across and 75 % down the page, 4 x 100 pixels
  // at 200 dpi (50.8 mm) wide, against a band of 190 mm.
  EXPECT_NEAR(printed.w, 50.8 / 190.0, 0.02);
}
