// The rendering plug-in's convert and merge answers, through the package's
// ZEMRAA_G with the sample model loaded: the public DEVMODE's paper, source,
// duplex and resolution come into the private settings as the UI plug-in
// merges them, and a paper the device cannot hold at the resolution gets one
// at which it fits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "command_file.h"
#include "core/text.h"
#include "dev_settings.h"
#include "oemdev.h"
#include "pjl_checker.h"
#include "pjl_job.h"
#include "pjl_output.h"
#include "plat/com.h"
#include "plat/kernel.h"
#include "plat/printoem.h"
#include "render_state.h"
#include "store/temp_store.h"

namespace {

constexpr CLSID kClsid = {0x6d6abf26, 0x9f38, 0x11d1, {0x88, 0x2a, 0x00, 0xc0, 0x4f, 0xb9, 0x61, 0xec}};
constexpr DWORD kDmCopies = 0x100, kDmPaperSize = 0x2, kDmPaperLength = 0x4, kDmPaperWidth = 0x8, kDmDefaultSource = 0x200,
                kDmPrintQuality = 0x400, kDmDuplex = 0x1000, kDmYResolution = 0x2000;

class RenderDevMode : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::u16string path = plat::Utf8ToUtf16((std::string(ZEMRA_PACKAGE_DIR) + "/ZEMRAA_G.DLL"));
    ASSERT_EQ(plat::com::CreateInstanceFromLibrary(path.c_str(), kClsid, IID_IPrintOemPS2,
                                                   reinterpret_cast<void**>(&plugin_), &module_),
              S_OK);
    // The defaults of the sample model, as the record the merges start from.
    OEMDMPARAM p = Param(nullptr, nullptr, nullptr, defaults_.data());
    ASSERT_EQ(plugin_->DevMode(OEMDM_DEFAULT, &p), S_OK);
  }
  void TearDown() override {
    if (plugin_) plugin_->Release();
    if (module_) FreeLibrary(module_);
  }
  static OEMDMPARAM Param(DEVMODEW* in, DEVMODEW* out, void* recordIn, void* recordOut) {
    OEMDMPARAM p{};
    p.cbSize = sizeof p;
    p.pPublicDMIn = in;
    p.pPublicDMOut = out;
    p.pOEMDMIn = recordIn;
    p.pOEMDMOut = recordOut;
    p.cbBufSize = kOemDevSize;
    return p;
  }
  static OEMDEV* S(std::vector<BYTE>& v) { return reinterpret_cast<OEMDEV*>(v.data()); }

  plat::testing::TempStore store_;
  IPrintOemPS2* plugin_ = nullptr;
  HMODULE module_ = nullptr;
  std::vector<BYTE> defaults_ = std::vector<BYTE>(kOemDevSize);
};

TEST_F(RenderDevMode, PublicFieldsComeIntoTheSettings) {
  struct Case {
    const char* name;
    DWORD fields;
    short paper, width, length, source, duplex, quality, yres;
    INT16 wantPaper, wantWidth, wantLength, wantSource, wantResoH;
    int wantDuplex;  // private nDuplex
  } cases[] = {
      {"model paper", kDmPaperSize, 8, 0, 0, 7, 1, 0, 0, 8, 2970, 4200, 7, 600, 1},
      {"custom size clamped", kDmPaperSize | kDmPaperWidth | kDmPaperLength, 256, 50, 9000, 7, 1, 0, 0, 256, 1000,
       4570, 7, 600, 1},
      {"size matched within 0.3 mm", kDmPaperSize | kDmPaperWidth | kDmPaperLength, 0, 2102, 2968, 7, 1, 0, 0, 9, 2102,
       2968, 7, 600, 1},
      {"unknown source", kDmDefaultSource, 9, 0, 0, 15, 1, 0, 0, 9, 2100, 2970, 7, 600, 1},
      {"duplex", kDmDuplex, 9, 0, 0, 7, 2, 0, 0, 9, 2100, 2970, 7, 600, 2},
      {"resolution", kDmPrintQuality | kDmYResolution, 9, 0, 0, 7, 1, 1200, 1200, 9, 2100, 2970, 7, 1200, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DEVMODEW in{}, out{};
    in.dmSize = sizeof(DEVMODEW);
    in.dmFields = c.fields;
    in.dmPaperSize = c.paper;
    in.dmPaperWidth = c.width;
    in.dmPaperLength = c.length;
    in.dmDefaultSource = c.source;
    in.dmDuplex = c.duplex;
    in.dmPrintQuality = c.quality;
    in.dmYResolution = c.yres;
    out = in;  // the host hands the output as a copy of the input
    std::vector<BYTE> recordIn = defaults_, recordOut(kOemDevSize);
    OEMDMPARAM p = Param(&in, &out, recordIn.data(), recordOut.data());
    ASSERT_EQ(plugin_->DevMode(OEMDM_MERGE, &p), S_OK);
    const OEMDEV* s = S(recordOut);
    EXPECT_EQ(s->nPaperSize, c.wantPaper);
    EXPECT_EQ(s->sizPaper.cx, c.wantWidth);
    EXPECT_EQ(s->sizPaper.cy, c.wantLength);
    EXPECT_EQ(s->nDefaultSource, c.wantSource);
    EXPECT_EQ(out.dmDefaultSource, c.wantSource);
    EXPECT_EQ(s->nResoH, c.wantResoH);
    EXPECT_EQ(s->nDuplex, c.wantDuplex);
    if (c.fields & kDmDuplex) {
      EXPECT_NE(out.dmDuplex, 1);
    }
    EXPECT_EQ(s->dwChecksum, ComputeSettingsChecksum(s));
  }
}

// The job header's copies are the private settings' count. A program's
// DEVMODE that names its copies in the fields sets both counts alike; one
// that leaves a number in the public copies field without naming it there
// leaves the settings' count as it was, and the header writes that one.
TEST_F(RenderDevMode, TheJobHeadersCopiesAreTheSettingsCount) {
  CommandFile file;
  CommandSection start, end;
  start.name = "NonUI1";
  start.commands.push_back({"StartJob", "@PJL JOB\r\n@PJL SET COPIES=%s{SET(Copies),4,,}\r\n"});
  end.name = "NonUI2";
  end.commands.push_back({"EnterLang", "@PJL ENTER LANGUAGE = POSTSCRIPT\r\n"});
  file.tables[size_t(CommandTableKind::kPjlStart)] = std::vector<CommandSection>{start, end};
  struct Case {
    const char* name;
    DWORD fields;
    short dmCopies;
    WORD settingsCopies;
    WORD wantSettings;
    short wantPublic;
  } cases[] = {
      {"copies named in the fields", kDmCopies, 2, 4, 2, 2},
      {"copies not named in the fields", kDmPaperSize, 2, 4, 4, 2},
      {"one copy left in the public field", kDmPaperSize, 1, 3, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A whole DEVMODE as a program hands it over: the public part, the host
    // driver's 12-byte part and room for the private record, so the private
    // record it comes with is taken as it is.
    constexpr WORD kCorePart = 12;
    std::vector<BYTE> inBuf(sizeof(DEVMODEW) + kCorePart + kOemDevSize), outBuf(inBuf.size());
    DEVMODEW& in = *reinterpret_cast<DEVMODEW*>(inBuf.data());
    in.dmSize = sizeof(DEVMODEW);
    in.dmDriverExtra = WORD(kCorePart + kOemDevSize);
    std::memcpy(inBuf.data() + sizeof(DEVMODEW) + 8, &kCorePart, sizeof kCorePart);
    in.dmFields = c.fields;
    in.dmPaperSize = 9;
    in.dmCopies = c.dmCopies;
    outBuf = inBuf;
    DEVMODEW& out = *reinterpret_cast<DEVMODEW*>(outBuf.data());
    std::vector<BYTE> recordIn = defaults_, recordOut(kOemDevSize);
    S(recordIn)->nCopies = c.settingsCopies;
    S(recordIn)->dwChecksum = ComputeSettingsChecksum(S(recordIn));
    OEMDMPARAM p = Param(&in, &out, recordIn.data(), recordOut.data());
    ASSERT_EQ(plugin_->DevMode(OEMDM_MERGE, &p), S_OK);
    ASSERT_EQ(S(recordOut)->nCopies, c.wantSettings);
    ASSERT_EQ(out.dmCopies, c.wantPublic);

    // The rendering device of the job on the merged DEVMODE.
    DEVOBJ dev{};
    dev.dwSize = sizeof dev;
    dev.pPublicDM = &out;
    dev.pOEMDM = recordOut.data();
    PjlJobCipher cipher;
    PjlJobValues job = RenderJobValues(&dev, &cipher);
    const std::string header = pjlcheck::kUel + [&] {
      std::string h;
      for (const std::string& line : BuildPjlJobHeader(file, job, 9)) h += line;
      return h;
    }();
    CleanseJobValues(&job, &cipher);
    std::vector<pjlcheck::PjlLine> lines;
    ASSERT_TRUE(pjlcheck::CheckPjlHeader(header, &lines)) << header;
    EXPECT_NE(header.find("@PJL SET COPIES=" + std::to_string(c.wantSettings) + "\r\n"), std::string::npos) << header;
  }
}

// A paper longer than the device's pixel range at 1200 dpi (80 cm: 37795
// dots) is printed at the first resolution where it fits; one that fits
// keeps its resolution. A record that cannot be trusted gives the defaults.
TEST_F(RenderDevMode, ResolutionAtWhichThePaperFits) {
  struct Case {
    const char* name;
    INT16 length, resolution;
    INT16 want;
  } cases[] = {{"too long at 1200 dpi", 8000, 1200, 600}, {"fits at 1200 dpi", 4200, 1200, 1200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> recordIn = defaults_, recordOut(kOemDevSize);
    OEMDEV* in = S(recordIn);
    in->sizPaper.cy = c.length;
    in->nResoH = in->nResoV = c.resolution;
    in->dwChecksum = ComputeSettingsChecksum(in);
    OEMDMPARAM p = Param(nullptr, nullptr, recordIn.data(), recordOut.data());
    ASSERT_EQ(plugin_->DevMode(OEMDM_CONVERT, &p), S_OK);
    EXPECT_EQ(S(recordOut)->nResoH, c.want);
    EXPECT_EQ(S(recordOut)->nResoV, c.want);
    EXPECT_EQ(S(recordOut)->dwChecksum, ComputeSettingsChecksum(S(recordOut)));
  }
  std::vector<BYTE> damaged = defaults_, recordOut(kOemDevSize);
  S(damaged)->nNup = 2;  // checksum no longer matches
  OEMDMPARAM p = Param(nullptr, nullptr, damaged.data(), recordOut.data());
  ASSERT_EQ(plugin_->DevMode(OEMDM_MERGE, &p), S_OK);
  EXPECT_EQ(S(recordOut)->nNup, S(defaults_)->nNup);
  EXPECT_EQ(S(recordOut)->dwChecksum, ComputeSettingsChecksum(S(recordOut)));
}

// A job printed on its document paper (output 357 or 358) whose paper the
// model does not list goes out on the model's default paper, fitted to it
// when the zoom is automatic; listed papers and other output choices stay.
TEST_F(RenderDevMode, UnlistedDocumentPaperGoesOutOnTheDefaultPaper) {
  const OEMDEV* d = S(defaults_);
  // The fit of A5 (1480 x 2100, 4.2 mm margins) on the default paper.
  auto fit = [&](INT32 out, INT32 doc) { return ((out - 84) * 100 + (doc - 84) / 2) / (doc - 84); };
  const INT16 zoom = INT16(std::min(fit(d->sizPaper.cx, 1480), fit(d->sizPaper.cy, 2100)));
  struct Case {
    const char* name;
    INT16 paper, out;
    BYTE scaleAuto;
    INT16 wantOut, wantScale;
  } cases[] = {
      {"unlisted paper, output the document paper", 11, 357, 1, d->nPaperSize, zoom},
      {"unlisted paper, output its pair", 11, 358, 1, d->nPaperSize, zoom},
      {"unlisted paper, fixed zoom", 11, 357, 0, d->nPaperSize, 90},
      {"listed paper", 8, 357, 1, 357, 90},
      {"automatic output paper", 11, 356, 1, 356, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> recordIn = defaults_, recordOut(kOemDevSize);
    OEMDEV* in = S(recordIn);
    in->nPaperSize = c.paper;
    in->sizPaper.cx = 1480;
    in->sizPaper.cy = 2100;
    in->rcMargin.left = in->rcMargin.top = in->rcMargin.right = in->rcMargin.bottom = 42;
    in->nOutPaperSize = c.out;
    in->bScaleAuto = c.scaleAuto;
    in->nScale = 90;
    in->dwChecksum = ComputeSettingsChecksum(in);
    OEMDMPARAM p = Param(nullptr, nullptr, recordIn.data(), recordOut.data());
    ASSERT_EQ(plugin_->DevMode(OEMDM_CONVERT, &p), S_OK);
    const OEMDEV* s = S(recordOut);
    EXPECT_EQ(s->nOutPaperSize, c.wantOut);
    EXPECT_EQ(s->nScale, c.wantScale);
    if (c.wantOut == d->nPaperSize) {
      EXPECT_EQ(s->sizOutPaper.cx, d->sizPaper.cx);
      EXPECT_EQ(s->sizOutPaper.cy, d->sizPaper.cy);
    }
    EXPECT_EQ(s->dwChecksum, ComputeSettingsChecksum(s));
  }
}

}  // namespace
