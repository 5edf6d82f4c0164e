// The text-box limit records read at attach: from the sample family, from
// damaged fixtures, and none on an empty folder.
#include "model/text_box_limits.h"

#include <gtest/gtest.h>

#include <string>

#include "dproc.h"
#include "testsupport.h"

namespace {

using modeltest::TempDir;

struct Attached {
  explicit Attached(const std::filesystem::path& dir) {
    const std::string d = dir.string() + "/";
    AttachLibrary(std::u16string(d.begin(), d.end()).c_str());
  }
  ~Attached() { DetachLibrary(); }
};

std::string Bytes(const TextBoxCharRule& r, int unit) {
  return r.pData ? std::string(reinterpret_cast<const char*>(r.pData), size_t(r.nLength) * unit) : std::string();
}

TEST(TextBoxLimits, SampleFamilyRecords) {
  Attached a(ZEMRA_PACKAGE_DIR);
  ASSERT_NE(g_pModelTable, nullptr);
  const TextBoxLimit* copies = FindTextBoxLimit(1011);
  ASSERT_NE(copies, nullptr);
  EXPECT_EQ(copies->nTextKind, 101);
  EXPECT_EQ(copies->nMinLength, 1);
  EXPECT_EQ(copies->nMaxLength, 4);
  // The numeric range shares its place with the table's range record.
  EXPECT_EQ(copies->nMinValue, 1);
  EXPECT_EQ(copies->nMaxValue, 9999);
  EXPECT_EQ(copies->Rules[0].nRule, 106);
  EXPECT_EQ(copies->Rules[0].pData, nullptr);
  EXPECT_EQ(copies->Rules[1].nRule, 106);
  EXPECT_EQ(Bytes(copies->Rules[1], 1), "0123456789");
  EXPECT_EQ(copies->nCheckMode, 112);
  EXPECT_EQ(copies->nRangeFormatMm, 50);

  // The user paper rows take the model's user paper ranges.
  const TextBoxLimit* width = FindTextBoxLimit(1555);
  const TextBoxLimit* length = FindTextBoxLimit(1559);
  ASSERT_NE(width, nullptr);
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(width->nMinValue, g_pModelTable->wUserPaperWidthMin);
  EXPECT_EQ(width->nMaxValue, g_pModelTable->wUserPaperWidthMax);
  EXPECT_EQ(length->nMinValue, g_pModelTable->wUserPaperLengthMin);
  EXPECT_EQ(length->nMaxValue, 4570);

  const TextBoxLimit* name = FindTextBoxLimit(1901);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->Rules[2].nRule, 107);
  EXPECT_EQ(Bytes(name->Rules[2], 2), std::string("\\\0/\0:\0*\0?\0\"\0<\0>\0|\0", 18));
  EXPECT_EQ(name->nMaxLength, 31);
  EXPECT_EQ(name->nLengthCheck, 113);

  const TextBoxLimit* password = FindTextBoxLimit(3174);
  ASSERT_NE(password, nullptr);
  EXPECT_EQ(password->nMinLength, 4);
  EXPECT_EQ(password->nMinValue, INT32_MIN);  // no numeric range

  EXPECT_EQ(FindTextBoxLimit(1553), nullptr);  // the model has no "Paper_Name" table
  EXPECT_EQ(FindTextBoxLimit(4242), nullptr);
}

TEST(TextBoxLimits, NoneWithoutModelDataAndAfterDetach) {
  TempDir dir;
  {
    Attached a(dir.path());
    for (const TextBoxLimitRow* r = g_TextBoxLimitTable; r->nCtrlId; ++r) EXPECT_EQ(r->pLimit, nullptr) << r->szTable;
  }
  { Attached a(ZEMRA_PACKAGE_DIR); }
  for (const TextBoxLimitRow* r = g_TextBoxLimitTable; r->nCtrlId; ++r) EXPECT_EQ(r->pLimit, nullptr) << r->szTable;
  int rows = 0;
  while (g_TextBoxLimitTable[rows].nCtrlId) ++rows;
  EXPECT_EQ(rows, kTextBoxLimitRows);
}

TEST(TextBoxLimits, DamagedRecordsRestrictNothing) {
  TempDir dir;
  modeltest::Compile(dir, R"(file model
table Copies
  extra @48 i32 106 @52 i32 2000000000
end
table BoxNum
  extra @48 i32 106 @52 i32 -1
end
table SaveEasy_Name
  extra @24 i32 101 @28 i32 1 @32 i32 31 @56 i32 106 @60 i32 3 @64 hex 414243
  extra @130 i32 0
end
table WM_String
  range 1 2 3
end
)",
                     "ZEMRAA_D.WRB");
  Attached a(dir.path());
  EXPECT_EQ(FindTextBoxLimit(1011), nullptr);  // a rule longer than any rule needs
  EXPECT_EQ(FindTextBoxLimit(1419), nullptr);  // a negative rule length
  EXPECT_EQ(FindTextBoxLimit(1678), nullptr);  // the record runs past the end of the file
  const TextBoxLimit* name = FindTextBoxLimit(1901);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(Bytes(name->Rules[1], 1), "ABC");
  EXPECT_EQ(name->nMaxLength, 31);
}

}  // namespace
