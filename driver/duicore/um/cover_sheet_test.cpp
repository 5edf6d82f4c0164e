// The fax cover sheet: the date line, the record kept per user, and the page
// composed as a metafile and rendered by the platform's GDI to a picture.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <cstdio>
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
    const std::string dir = (std::string(ZEMRA_PACKAGE_DIR) + "/ZEMRAS_D.WRB");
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
    HENHMETAFILE emf = uicore::ComposeCoverSheet(0, ref, u"2010-03-05", false, u"", recipients_, count_,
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
  static constexpr int kMaxRecipients = 100;
  BYTE recipients_[kMaxRecipients * kRecipientSize] = {};
  int count_ = 2;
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

// A long list of recipients is condensed so that the sender, the subject and
// the comment stay on the page, each in its own rows below the list.
TEST_F(CoverPage, ALongRecipientListLeavesRoomForTheRest) {
  for (int n : {12, 40, kMaxRecipients}) {
    count_ = n;
    for (int i = 0; i < n; ++i) {
      BYTE* r = recipients_ + size_t(i) * kRecipientSize;
      const std::string name = "Branch office " + std::to_string(i + 1), number = "05550" + std::to_string(100 + i);
      PutText(r + kRecipientName, std::u16string(name.begin(), name.end()));
      PutText(r + kRecipientNumber, std::u16string(number.begin(), number.end()));
    }
    LONG w = 0, h = 0;
    const std::vector<BYTE> page = Render(&w, &h);
    // The last recipient's name: on the page when it is listed, and above
    // the sender.
    BYTE* last = recipients_ + size_t(n - 1) * kRecipientSize;
    PutText(last + kRecipientName, u"Head office");
    LONG w2 = 0, h2 = 0;
    const auto to = DifferentRows(page, Render(&w2, &h2), w, h);
    const std::string lastName = "Branch office " + std::to_string(n);
    PutText(last + kRecipientName, std::u16string(lastName.begin(), lastName.end()));
    const struct {
      const char* what;
      DWORD offset;
      const char16_t* text;
    } changes[] = {
        {"sender", kCoverSender + 2, u"Head office"},
        {"subject", kCoverBasic + kBasicSubject, u"Annual report, final version"},
        {"comment", kCoverBasic + kBasicComment, u"Please call back.\r\n\r\nThanks, see you Monday."},
    };
    LONG above = to.first >= 0 ? to.second : 0;
    for (const auto& c : changes) {
      BYTE saved[kCoverRecordSize];
      std::memcpy(saved, record_, sizeof(saved));
      PutText(record_ + c.offset, c.text);
      LONG w3 = 0, h3 = 0;
      const auto rows = DifferentRows(page, Render(&w3, &h3), w, h);
      std::memcpy(record_, saved, sizeof(saved));
      ASSERT_GE(rows.first, 0) << n << " recipients: the " << c.what << " is not on the page";
      EXPECT_GE(rows.first, above) << n << " recipients: the " << c.what << " is below what comes before it";
      above = rows.second;
    }
  }
}

// A 24-bit bottom-up picture of one colour (blue, green, red), as a file.
std::string BitmapFile(LONG w, LONG h, BYTE b, BYTE g, BYTE r) {
  const DWORD stride = DWORD((w * 3 + 3) & ~3), bits = stride * DWORD(h), size = 54 + bits;
  std::string f(size, '\0');
  auto put32 = [&](size_t at, DWORD v) { std::memcpy(&f[at], &v, 4); };
  f[0] = 'B', f[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, DWORD(w));
  put32(22, DWORD(h));
  f[26] = 1;
  f[28] = 24;
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x) {
      char* px = &f[54 + size_t(y) * stride + size_t(x) * 3];
      px[0] = char(b), px[1] = char(g), px[2] = char(r);
    }
  return f;
}

class CoverImage : public CoverPage {
 protected:
  void SetUp() override {
    CoverPage::SetUp();
    dir_ = (std::filesystem::temp_directory_path() / "zemras-c-image-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir_.data()), nullptr);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Puts the picture file into the record's Image part, at a position and
  // a scale (0: scaling off).
  void UseImage(const std::string& name, const std::string& bytes, INT16 x, INT16 y, WORD scale) {
    const std::string path = dir_ + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    BYTE* image = record_ + kCoverImage;
    std::memset(image, 0, kCoverImageSize);
    image[0] = 1;
    PutText(image + 2, std::u16string(path.begin(), path.end()));
    image[522] = scale ? 1 : 0;
    std::memcpy(image + 524, &scale, 2);
    std::memcpy(image + 526, &x, 2);
    std::memcpy(image + 528, &y, 2);
  }
  static const BYTE* Pixel(const std::vector<BYTE>& page, LONG w, LONG x, LONG y) {
    const LONG stride = ((w * 24 + 31) / 32) * 4;
    return page.data() + size_t(y) * stride + size_t(x) * 3;
  }
  std::string dir_;
};

// The picture is drawn centred on its position across the page, at 200 dots
// per inch and the scale: in the middle of the page for (50, 50), over the
// page's top-left corner for (1, 1).
TEST_F(CoverImage, PictureSitsOnItsPosition) {
  LONG w = 0, h = 0;
  const std::vector<BYTE> plain = Render(&w, &h);
  // 40 pixels at 200 dpi: 5.08 mm, 20 pixels of the 100-dpi rendering.
  UseImage("blue.bmp", BitmapFile(40, 40, 255, 0, 0), 50, 50, 0);
  const std::vector<BYTE> centred = Render(&w, &h);
  // The page's middle, in the frame's pixels: (1050 - 43) and (1485 - 43) tenths of a millimetre.
  const LONG cx = 1007 * kDpi / 254, cy = 1442 * kDpi / 254;
  const BYTE* p = Pixel(centred, w, cx, cy);
  EXPECT_EQ(p[0], 255);
  EXPECT_EQ(p[1] | p[2], 0) << "blue in the middle of the page";
  EXPECT_EQ(Pixel(centred, w, cx + 14, cy)[1], Pixel(plain, w, cx + 14, cy)[1]) << "no wider than 5 mm";
  // At four times the size over the top-left corner: a quarter of it shows.
  UseImage("corner.BMP", BitmapFile(40, 40, 255, 0, 0), 1, 1, 400);
  const std::vector<BYTE> corner = Render(&w, &h);
  p = Pixel(corner, w, 3, 3);
  EXPECT_EQ(p[0], 255);
  EXPECT_EQ(p[1] | p[2], 0) << "blue at the frame's corner";
  EXPECT_NE(Pixel(corner, w, 30, 30)[1], 0) << "the quarter ends 6 mm in";
}

// A picture that is not a plain bitmap whose file holds it whole is left out
// and the rest of the sheet is drawn as without it.
TEST_F(CoverImage, BadPicturesAreLeftOut) {
  LONG w = 0, h = 0;
  const std::vector<BYTE> plain = Render(&w, &h);
  const std::string good = BitmapFile(40, 40, 255, 0, 0);
  std::string noSignature = good, truncated = good.substr(0, 54 + 100), wide = good, packed = good,
              hugeOffset = good;
  noSignature[0] = 'X';
  const DWORD width = 4000, compression = 1, offset = 0x7FFFFFF0;
  std::memcpy(&wide[18], &width, 4);
  std::memcpy(&packed[30], &compression, 4);
  std::memcpy(&hugeOffset[10], &offset, 4);
  struct Case {
    const char* name;
    std::string file;
    std::string bytes;
  } cases[] = {
      {"not a bitmap name", "blue.png", good},
      {"no signature", "a.bmp", noSignature},
      {"shorter than its header says", "b.bmp", truncated},
      {"rows the file does not hold", "c.bmp", wide},
      {"compressed", "d.bmp", packed},
      {"bits beyond the file", "e.dib", hugeOffset},
  };
  for (const Case& c : cases) {
    UseImage(c.file, c.bytes, 50, 50, 0);
    LONG w2 = 0, h2 = 0;
    EXPECT_EQ(DifferentRows(plain, Render(&w2, &h2), w, h).first, -1) << c.name;
  }
  BYTE* image = record_ + kCoverImage;
  PutText(image + 2, u"/nonexistent/picture.bmp");
  LONG w3 = 0, h3 = 0;
  EXPECT_EQ(DifferentRows(plain, Render(&w3, &h3), w, h).first, -1) << "a missing file";
}

// The cover page's paper and geometry: the job's output paper (the input
// paper for the two "as the input" choices), its table size and margins, a
// user size from the job's own size, turned for a landscape job.
TEST_F(CoverPage, PaperFollowsTheJob) {
  struct Case {
    const char* name;
    WORD key;
    INT16 orientation, paper, outPaper, width, height;
    BYTE turned270;
    SHORT expectPaper;
    int rotation;
    LONG w, h;
  } cases[] = {
      {"A4 portrait", 0, 1, 9, 9, 1000, 1000, 0, 9, 0, 2100, 2970},
      {"Letter landscape", 0, 2, 1, 1, 2794, 2159, 0, 1, 90, 2794, 2159},
      {"landscape turned the other way", 0, 2, 9, 9, 2970, 2100, 1, 9, 270, 2970, 2100},
      {"output as the input paper", 0, 1, 5, 356, 0, 0, 0, 5, 0, 2159, 3556},
      {"output by the paper size", 0, 1, 1, 357, 0, 0, 0, 1, 0, 2159, 2794},
      {"custom size", 0, 1, 256, 256, 1500, 2000, 0, 256, 0, 1500, 2000},
      {"user size", 0, 1, 0x1001, 0x1001, 1200, 1800, 0, 0x1001, 0, 1200, 1800},
      {"a cover size of its own", 3, 2, 9, 9, 1111, 2222, 0, 0, 0, 1111, 2222},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> oemdev(7640, 0);
    std::memcpy(&oemdev[64], &c.orientation, 2);
    std::memcpy(&oemdev[66], &c.paper, 2);
    std::memcpy(&oemdev[96], &c.outPaper, 2);
    std::memcpy(&oemdev[98], &c.width, 2);
    std::memcpy(&oemdev[100], &c.height, 2);
    oemdev[7525] = c.turned270;
    uicore::CoverGeometry g;
    EXPECT_EQ(uicore::GetCoverPaperSize(c.key, oemdev.data(), &g), c.expectPaper) << c.name;
    EXPECT_EQ(g.rotation, c.rotation) << c.name;
    EXPECT_EQ(g.width, c.w) << c.name;
    EXPECT_EQ(g.height, c.h) << c.name;
    for (LONG m : g.margin) EXPECT_EQ(m, 50) << c.name << ": the model's margins";
  }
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
