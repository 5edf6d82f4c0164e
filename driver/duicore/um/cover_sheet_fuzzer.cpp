// libFuzzer target: the fax cover sheet a user keeps, with its picture file,
// composed into its page and played as the rendering core plays it. The
// input is the stored record (3,746 bytes; a shorter input keeps the rest of
// the built-in record), one byte of recipients (0 to 2), then the picture
// file's bytes, which the record's picture part names. Must end and never
// crash.
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "cover_sheet.h"
#include "fax_job.h"
#include "fuzz_target.h"
#include "model_data_file.h"
#include "plat/gdi.h"
#include "plat/settings.h"

namespace {

namespace fs = std::filesystem;
using namespace faxjob::cover;

std::string g_dir;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzztarget::Setup setup;
  g_dir = fuzztarget::TempFolder("zemra-cover-fuzz");
  // The style texts and paper table of the sample fax model.
  if (const char* p = std::getenv("ZEMRA_FUZZ_PACKAGE")) {
    const std::string path = std::string(p) + "/ZEMRAS_D.WRB";
    if (ModelDataFile* f = OpenModelDataFile(std::u16string(path.begin(), path.end()).c_str())) {
      uicore::LoadCoverSheetTexts(f);
      CloseModelDataFile(f);
    }
  }
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(g_dir, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  BYTE record[kCoverRecordSize];
  uicore::DefaultCoverSheetRecord(record);
  const size_t taken = std::min<size_t>(size, kCoverRecordSize);
  std::memcpy(record, data, taken);
  const int count = size > kCoverRecordSize ? data[kCoverRecordSize] % 3 : 0;
  // The picture file the record names.
  const std::string picture = g_dir + "/picture.bmp";
  if (size > kCoverRecordSize + 1) {
    std::ofstream out(picture, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + kCoverRecordSize + 1), std::streamsize(size - kCoverRecordSize - 1));
  } else {
    std::error_code ec;
    fs::remove(picture, ec);
  }
  BYTE* image = record + kCoverImage;
  std::memset(image + 2, 0, 520);
  for (size_t i = 0; i < picture.size() && i < 259; ++i) {
    const char16_t c = char16_t(static_cast<unsigned char>(picture[i]));
    std::memcpy(image + 2 + 2 * i, &c, 2);
  }
  BYTE recipients[2 * faxjob::kRecipientSize] = {};
  for (int i = 0; i < 2; ++i) {
    const char16_t name[] = u"Accounts", number[] = u"5550100";
    std::memcpy(recipients + i * faxjob::kRecipientSize + faxjob::kRecipientName, name, sizeof(name));
    std::memcpy(recipients + i * faxjob::kRecipientSize + faxjob::kRecipientNumber, number, sizeof(number));
  }
  HDC ref = CreateCompatibleDC(nullptr);
  for (int rotation : {0, 90}) {
    SIZE frame{};
    HENHMETAFILE emf = uicore::ComposeCoverSheet(rotation, ref, u"2010-03-05", false, u"", recipients, count,
                                                 record + kCoverBasic, record + kCoverSender, image, &frame);
    if (!emf) continue;
    // Played on a small page, as the rendering core plays it on the band.
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = 200;
    bmi.bmiHeader.biHeight = -280;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP dib = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, dib);
    RECT page{0, 0, 200, 280};
    PlayEnhMetaFile(dc, emf, &page);
    SelectObject(dc, old);
    DeleteObject(dib);
    DeleteDC(dc);
    DeleteEnhMetaFile(emf);
  }
  DeleteDC(ref);
  return 0;
}
