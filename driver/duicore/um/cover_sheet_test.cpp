// The fax cover sheet: the date line, the record kept per user, and the page
// composed as a metafile and rendered by the platform's GDI to a picture.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cover_sheet.h"
#include "fax_job.h"
#include "model_data_file.h"
#include "plat/gdi.h"
#include "plat/kernel.h"

namespace {

using namespace faxjob;
using namespace faxjob::cover;

void PutText(BYTE* at, const std::u16string& s) { std::memcpy(at, s.c_str(), (s.size() + 1) * 2); }

TEST(CoverSheet, DateLine) {
  BYTE basic[kCoverBasicSize] = {};
  basic[kBasicDateOn] = 1;
  struct Case {
    int format;
    const char16_t* expected;
  } cases[] = {{0, u"2010-03-05"}, {1, u"2010/03/05"}, {2, u"2010.03.05"}, {3, u"03-05-2010"}, {4, u"03/05/2010"},
               {5, u"03.05.2010"}, {6, u"05-03-2010"}, {7, u"05/03/2010"}, {8, u"05.03.2010"}, {9, u""}};
  for (const Case& c : cases) {
    basic[kBasicDateFormat] = BYTE(c.format);
    EXPECT_EQ(uicore::FormatCoverDate(basic, 2010, 3, 5), c.expected) << c.format;
  }
  basic[kBasicOwnDate] = 1;
  PutText(basic + kBasicOwnDateText, u"Monday");
  EXPECT_EQ(uicore::FormatCoverDate(basic, 2010, 3, 5), u"Monday");
  basic[kBasicDateOn] = 0;
  EXPECT_EQ(uicore::FormatCoverDate(basic, 2010, 3, 5), u"");
}

class CoverPage : public ::testing::Test {
 protected:
  static constexpr int kDpi = 100;
  void SetUp() override {
    const std::string dir = ZEMRA_PACKAGE_DIR "/ZEMRAS_D.WRB";
    const std::u16string path(dir.begin(), dir.end());
    ModelDataFile* f = OpenModelDataFile(path.c_str());
    ASSERT_NE(f, nullptr);
    uicore::LoadCoverSheetTexts(f);
    CloseModelDataFile(f);
    uicore::DefaultCoverSheetRecord(record_);
    BYTE* basic = record_ + kCoverBasic;
    PutText(basic + kBasicSubject, u"Quarterly figures");
    basic[kBasicTotalOn] = 1;
    PutText(basic + kBasicComment, u"Please call back.\r\n\r\nThank you.");
    BYTE* sender = record_ + kCoverSender;
    sender[0] = 1;
    PutText(sender + 2, u"Front desk");
    sender[3 * kSenderItemSize] = 1;
    PutText(sender + 3 * kSenderItemSize + 2, u"5550199");
    PutText(recipients_ + kRecipientName, u"Accounts");
    PutText(recipients_ + kRecipientNumber, u"5550100");
    PutText(recipients_ + kRecipientSize + kRecipientName, u"Sales");
    PutText(recipients_ + kRecipientSize + kRecipientNumber, u"0612345678");
  }
  // The composed page rendered at kDpi: 24-bit rows, B G R.
  std::vector<BYTE> Render(LONG* w, LONG* h, const char* png = nullptr) {
    HDC ref = CreateCompatibleDC(nullptr);
    SIZE size{};
    HENHMETAFILE emf = uicore::ComposeCoverSheet(0, ref, u"2010-03-05", false, u"", recipients_, 2,
                                                 record_ + kCoverBasic, record_ + kCoverSender,
                                                 record_ + kCoverImage, &size);
    EXPECT_NE(emf, nullptr);
    EXPECT_EQ(size.cx, 2014);
    EXPECT_EQ(size.cy, 2884);
    *w = size.cx * kDpi / 254;
    *h = size.cy * kDpi / 254;
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = *w;
    bmi.bmiHeader.biHeight = -*h;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP dib = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, dib);
    PatBlt(dc, 0, 0, *w, *h, WHITENESS);
    RECT r{0, 0, *w, *h};
    EXPECT_TRUE(PlayEnhMetaFile(dc, emf, &r));
    if (png) {
      EXPECT_TRUE(plat::gdi::SavePng(dc, png));
    }
    const LONG stride = ((*w * 24 + 31) / 32) * 4;
    std::vector<BYTE> out(static_cast<const BYTE*>(bits), static_cast<const BYTE*>(bits) + size_t(stride) * *h);
    SelectObject(dc, old);
    DeleteObject(dib);
    DeleteDC(dc);
    DeleteEnhMetaFile(emf);
    DeleteDC(ref);
    return out;
  }
  // Rows [first, last) of the picture where any pixel differs between a and b.
  static std::pair<LONG, LONG> DifferentRows(const std::vector<BYTE>& a, const std::vector<BYTE>& b, LONG w, LONG h) {
    const LONG stride = ((w * 24 + 31) / 32) * 4;
    LONG first = -1, last = -1;
    for (LONG y = 0; y < h; ++y)
      if (std::memcmp(a.data() + size_t(y) * stride, b.data() + size_t(y) * stride, size_t(w) * 3) != 0) {
        if (first < 0) first = y;
        last = y + 1;
      }
    return {first, last};
  }
  BYTE record_[kCoverRecordSize] = {};
  BYTE recipients_[2 * kRecipientSize] = {};
};

// The page carries what the test set: the grey bands under the date line and
// the title, and each text in its own place, so changing one text changes
// the picture only in that text's rows.
TEST_F(CoverPage, RendersTheTextsWhereTheyBelong) {
  LONG w = 0, h = 0;
  std::string dir = (std::filesystem::temp_directory_path() / "zemras-c-cover-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string png = dir + "/cover.png";
  const std::vector<BYTE> page = Render(&w, &h, png.c_str());
  EXPECT_GT(std::filesystem::file_size(png), 1000u) << "the page written as PNG";
  std::filesystem::remove_all(dir);
  const LONG stride = ((w * 24 + 31) / 32) * 4;
  // The first grey band: 0x64 in all channels across the text area.
  LONG bandRow = -1;
  for (LONG y = 0; y < h / 4 && bandRow < 0; ++y) {
    const BYTE* p = page.data() + size_t(y) * stride + size_t(w / 2) * 3;
    if (p[0] == 0x64 && p[1] == 0x64 && p[2] == 0x64) bandRow = y;
  }
  ASSERT_GE(bandRow, 0) << "no grey band in the top quarter";
  // Below the text area's top (5.7 mm) and the date line, within 30 mm.
  EXPECT_GT(bandRow, 57 * kDpi / 254) << "the band follows the date line";
  EXPECT_LT(bandRow, 300 * kDpi / 254);

  struct Change {
    const char* what;
    DWORD offset;  // in the record
    const char16_t* text;
  } changes[] = {
      {"subject", kCoverBasic + kBasicSubject, u"Annual report, final version"},
      {"comment", kCoverBasic + kBasicComment, u"Please call back.\r\n\r\nThanks, see you Monday."},
      {"sender", kCoverSender + 2, u"Head office"},
  };
  std::pair<LONG, LONG> rows[3];
  for (int i = 0; i < 3; ++i) {
    BYTE saved[kCoverRecordSize];
    std::memcpy(saved, record_, sizeof(saved));
    PutText(record_ + changes[i].offset, changes[i].text);
    LONG w2 = 0, h2 = 0;
    rows[i] = DifferentRows(page, Render(&w2, &h2), w, h);
    std::memcpy(record_, saved, sizeof(saved));
    ASSERT_GE(rows[i].first, 0) << changes[i].what << " changed nothing";
    EXPECT_LT(rows[i].second - rows[i].first, 60) << changes[i].what << " changed more than its line";
  }
  // Top to bottom: the sender (From block), the subject, the comment.
  EXPECT_LT(rows[2].second, rows[0].first);
  EXPECT_LT(rows[0].second, rows[1].first);
  // A recipient's name changes rows above the sender's.
  PutText(recipients_ + kRecipientName, u"Accounts payable");
  LONG w3 = 0, h3 = 0;
  auto to = DifferentRows(page, Render(&w3, &h3), w, h);
  ASSERT_GE(to.first, bandRow);
  EXPECT_LT(to.second, rows[2].first);
}

TEST_F(CoverPage, NoStyleAboveThree) {
  record_[kCoverBasic + kBasicStyle] = 4;
  HDC ref = CreateCompatibleDC(nullptr);
  EXPECT_EQ(uicore::ComposeCoverSheet(0, ref, u"", false, u"", recipients_, 2, record_ + kCoverBasic,
                                      record_ + kCoverSender, record_ + kCoverImage, nullptr),
            nullptr);
  DeleteDC(ref);
}

}  // namespace
