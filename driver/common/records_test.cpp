// The settings records: field tables, frame and checksum of OEMDEV, the
// device settings record and its built-in defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "dev_settings.h"
#include "oemdev.h"

namespace {

template <size_t N>
const oemdev::Field* FindField(const oemdev::Field (&table)[N], const char* key) {
  for (const auto& f : table)
    if (f.key && std::strcmp(f.key, key) == 0) return &f;
  return nullptr;
}

template <size_t N>
void CheckTable(const oemdev::Field (&table)[N], const oemdev::Frame& frame) {
  std::set<std::string> keys;
  DWORD end = 0;
  for (const auto& f : table) {
    // In record order, no overlap, inside the record.
    EXPECT_GE(f.offset, end) << (f.key ? f.key : "(unkeyed)");
    end = f.offset + f.width;
    EXPECT_LE(end, frame.size);
    if (f.key) {
      EXPECT_TRUE(keys.insert(f.key).second) << "duplicate key " << f.key;
    }
    if (f.type == oemdev::FieldType::Text8) {
      EXPECT_EQ(f.width, f.chars);
    }
    if (f.type == oemdev::FieldType::Text16) {
      EXPECT_EQ(f.width, 2u * f.chars);
    }
  }
  // The checksum is the last word of the record.
  EXPECT_EQ(table[N - 1].offset, frame.checksumOffset);
  EXPECT_EQ(end, frame.size);
}

TEST(OemDevLayout, TablesAreOrderedDisjointAndUnique) {
  CheckTable(oemdev::kPsFields, oemdev::kFramePs);
  CheckTable(oemdev::kFaxFields, oemdev::kFrameFax);
}

// Offsets stated for single fields, array elements and the fields that the
// two layouts place differently.
TEST(OemDevLayout, StatedOffsets) {
  struct Case {
    const char* key;
    WORD ps;   // 0: not in the layout
    WORD fax;
    WORD width;
  };
  const Case cases[] = {
      {"bPassthruOff", 48, 48, 4},
      {"sizInUserDefPaperMM.cx", 81, 81, 2},
      {"PTInfoAuto.szKey", 125, 125, 32},
      {"PTInfoEach[0].szKey", 168, 168, 32},
      {"PTInfoEach[9].nPaperPrePunched", 168 + 43 * 9 + 42, 168 + 43 * 9 + 42, 1},
      {"nCopies", 598, 598, 2},
      {"szQZUserName", 814, 814, 193},
      {"szChapterPage", 1378, 1378, 1024},
      {"WmkInfo.szKey", 2540, 2540, 32},
      {"WmkInfo.bMultiStamp", 2988, 2988, 1},
      {"DateTimePageNo.nPN_StartPage", 3138, 3138, 4},
      {"ColorAdjustMFP.EachEtcType2.Others.nSmoothing", 3476, 3476, 1},
      {"GraphDestSc.dwSrcType", 4914, 4914, 4},
      {"SubTTFontName[26]", 4932 + 32 * 26, 4932 + 32 * 26, 32},
      {"bySubPrnFontIndex[26]", 5796 + 26, 5796 + 26, 1},
      {"SubPrnFontName[0]", 5823, 5823, 32},
      {"SubFontEntryNum", 6688, 6688, 2},
      {"SubTTFontNameNumber[26]", 6692 + 4 * 26, 6692 + 4 * 26, 4},
      {"nChkBlankRatio", 6807, 6807, 1},
      {"nLowDensity", 7425, 7520, 1},
      {"sizServerPaper.cx", 7426, 7521, 2},
      {"sizServerPaper.cy", 7428, 7523, 2},
      {"FaxSetting.fgPrtRecFile", 0, 7426, 1},
      {"FaxSetting.szSubAddress", 0, 7432, 42},
      {"FaxSetting.szSendID", 0, 7476, 42},
      {"FaxSetting.fgFaxCoverSheet", 0, 7518, 1},
  };
  for (const Case& c : cases) {
    const oemdev::Field* ps = FindField(oemdev::kPsFields, c.key);
    const oemdev::Field* fax = FindField(oemdev::kFaxFields, c.key);
    if (c.ps) {
      ASSERT_NE(ps, nullptr) << c.key;
      EXPECT_EQ(ps->offset, c.ps) << c.key;
      EXPECT_EQ(ps->width, c.width) << c.key;
    } else {
      EXPECT_EQ(ps, nullptr) << c.key;
    }
    ASSERT_NE(fax, nullptr) << c.key;
    EXPECT_EQ(fax->offset, c.fax) << c.key;
    EXPECT_EQ(fax->width, c.width) << c.key;
  }
  // The frame has no settings-file key.
  EXPECT_EQ(FindField(oemdev::kPsFields, "dwChecksum"), nullptr);
  // Nor has the fax layout's device-font count.
  EXPECT_EQ(FindField(oemdev::kFaxFields, "nDeviceFontCount"), nullptr);
  // Up to 7424 the two layouts are the same.
  size_t i = 0;
  for (; oemdev::kPsFields[i].offset < 7425; ++i) {
    EXPECT_EQ(oemdev::kPsFields[i].offset, oemdev::kFaxFields[i].offset);
    EXPECT_EQ(oemdev::kPsFields[i].width, oemdev::kFaxFields[i].width);
  }
  EXPECT_GT(i, 400u);
}

TEST(OemDevLayout, KitLayout) {
  EXPECT_EQ(kOemDevSize, 7544u);  // this test is built without KIT_S
  EXPECT_EQ(sizeof(OEMDEV_FAX), 7640u);
  EXPECT_EQ(offsetof(OEMDEV_FAX, nDeviceFontCount), 7526u);
  EXPECT_EQ(offsetof(OEMDEV, PTInfoEach[3].nValue), 168u + 3 * 43 + 32);
}

TEST(OemDevChecksum, HeaderOnlyRecordSumsTheHeaderWords) {
  std::vector<BYTE> ps(7544, 0), fax(7640, 0);
  oemdev::SetHeader(ps.data(), oemdev::kFramePs);
  oemdev::SetHeader(fax.data(), oemdev::kFrameFax);
  EXPECT_EQ(std::memcmp(ps.data() + 4, "SPLX", 4), 0);
  EXPECT_TRUE(oemdev::HasHeader(ps.data(), oemdev::kFramePs));
  EXPECT_FALSE(oemdev::HasHeader(ps.data(), oemdev::kFrameFax));
  EXPECT_TRUE(oemdev::HasHeader(fax.data(), oemdev::kFrameFax));
  const DWORD sig = 0x584C5053;
  EXPECT_EQ(ComputeSettingsChecksum(ps.data()), 7544u + sig + 1);
  EXPECT_EQ(oemdev::SumWords(fax.data(), oemdev::kFrameFax.checksumSpan), 7640u + sig + 1);
  EXPECT_EQ(ComputeSettingsChecksum(nullptr), 0u);
}

TEST(OemDevChecksum, CoversTheWordsBeforeTheChecksumAndWraps) {
  std::vector<BYTE> rec(7544, 0);
  oemdev::SetHeader(rec.data(), oemdev::kFramePs);
  DWORD base = ComputeSettingsChecksum(rec.data());
  // The last summed word, unaligned fields and the checksum itself.
  rec[7536] = 1;
  EXPECT_EQ(ComputeSettingsChecksum(rec.data()), base + 1);
  rec[7541] = 0xFF;  // inside the checksum field: not summed
  EXPECT_EQ(ComputeSettingsChecksum(rec.data()), base + 1);
  std::memset(rec.data() + 100, 0xFF, 8);  // two words of 0xFFFFFFFF wrap
  EXPECT_EQ(ComputeSettingsChecksum(rec.data()), base + 1 - 2);

  // Fax layout: the word at 7628 is summed, the word at 7632 is not.
  std::vector<BYTE> fax(7640, 0);
  DWORD f0 = oemdev::SumWords(fax.data(), oemdev::kFrameFax.checksumSpan);
  fax[7628] = 5;
  EXPECT_EQ(oemdev::SumWords(fax.data(), oemdev::kFrameFax.checksumSpan), f0 + 5);
  fax[7632] = 7;
  EXPECT_EQ(oemdev::SumWords(fax.data(), oemdev::kFrameFax.checksumSpan), f0 + 5);
}

TEST(DevSettingsRecord, BuiltinDefaults) {
  DevOptionArea a = BuiltinDevOptionArea();
  for (const TrayMediaRecord& t : a.Trays) {
    EXPECT_EQ(t.nPaperSize, 9);
    EXPECT_EQ(t.nOrientation, 1);
    EXPECT_EQ(t.nMediaType, 256);
    EXPECT_EQ(t.nMediaWeight, 257);
    EXPECT_EQ(t.nMediaColor, 257);
    EXPECT_EQ(t.nHoles, 0);
  }
  EXPECT_EQ(a.AutoAcquisition, 1);
  EXPECT_EQ(a.DisplayConstMsg, 1);
  EXPECT_EQ(a.MT_MngOpen, 1);
  EXPECT_EQ(a.MT_MngShare, 0);
  EXPECT_EQ(a.MT_MngEdit, 1);
  EXPECT_EQ(a.MT_MngGuide, 1);
  EXPECT_EQ(a.nDevOptions, 0);
  EXPECT_EQ(a.EMFSpool, 0);

  // The halftone header as a reset writes it, word by word.
  const DWORD expected[33] = {2,    7,    0,    6810, 3050, 0,     2260,  6550,  0,     1810, 500,
                              0,    2000, 2450, 65534, 5210, 2100, 0,     4750,  5100,  0,    3324,
                              3474, 10000, 10000, 10000, 10000, 1422, 952, 787, 495, 324, 248};
  EXPECT_EQ(std::memcmp(&kDefaultHalftoneInfo, expected, sizeof expected), 0);
}

}  // namespace
