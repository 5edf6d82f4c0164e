// The constraint file loader: rules and their slices from a compiled file,
// and the fallbacks for short, missing and inconsistent files.
#include "constraint_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testsupport.h"

using modeltest::Compile;
using modeltest::Get32;
using modeltest::Put32;
using modeltest::ReadAll;
using modeltest::TempDir;
using modeltest::Wide;
using modeltest::WriteAll;

namespace {

// The header totals follow from these rules: conditions 1 + 2 + 0 = 3, program values 2 + 4 + 1 =
// 7, actions 2 + 1 + 0 = 3. A change here also moves the slice starts that the tests expect.
const char* kRules = R"(file constraint
version Ver_Cst "5.3"
rule 1023 subject DoubleSides Booklet target Duplex_op Duplex
  cond DoubleSides Booklet eq
  program 0 end
  action 1030 0
  action 1031 1
end
rule 1022 subject PaperSize UserPaper target Nup_op ""
  cond PaperSize UserPaper eq
  cond Staple_op "" ne
  program 0 1 and end
  action 1028 5
end
rule 1025
  program end
end
)";

// The loader fills process-wide arrays, so TearDown frees them to keep one test's rules out of the
// next. A test may call Load repeatedly, because loading frees the previous table first.
class ConstraintFileTest : public ::testing::Test {
 protected:
  void TearDown() override { FreeConstraintFile(&header_); }
  void Load(const std::filesystem::path& p) { LoadConstraintFileFromPath(Wide(p).c_str(), &header_); }
  void ExpectEmptyTable() {
    EXPECT_EQ(header_.nRules, 0);
    // Stops the helper before the null pointer would be dereferenced; as an ASSERT it returns from
    // this helper only, not from the calling test.
    ASSERT_NE(g_pConstraintRules, nullptr);
    EXPECT_EQ(g_pConstraintRules->nKind, 0);
    EXPECT_EQ(g_pConstraintRules->pConditions, g_pConstraintConditions);
    EXPECT_EQ(g_pConstraintRules->pProgram, g_pConstraintProgram);
    EXPECT_EQ(g_pConstraintRules->pActions, g_pConstraintActions);
  }
  TempDir dir_;
  ConstraintFileHeader header_{};
};

TEST_F(ConstraintFileTest, RulesOwnConsecutiveSlices) {
  Load(Compile(dir_, kRules, "C.WRB"));
  ASSERT_EQ(header_.nRules, 3);
  EXPECT_STREQ(header_.szVersionKey, "Ver_Cst");
  EXPECT_STREQ(header_.szVersionText, "5.3");
  EXPECT_EQ(header_.nConditions, 3);
  EXPECT_EQ(header_.nProgramValues, 7);
  EXPECT_EQ(header_.nActions, 3);
  const ConstraintRule* r = g_pConstraintRules;
  EXPECT_EQ(r[0].nKind, 1023);
  EXPECT_EQ(std::u16string(r[0].Subject.szFeature), u"DoubleSides");
  EXPECT_EQ(std::u16string(r[0].Target.szOption), u"Duplex");
  EXPECT_EQ(r[0].pConditions, g_pConstraintConditions);
  EXPECT_EQ(r[0].nActions, 2);
  EXPECT_EQ(r[0].pActions[1].nCode, 1031);

  EXPECT_EQ(r[1].nKind, 1022);
  // Rule 1 starts where rule 0 ends: after one condition, two program values and two actions.
  EXPECT_EQ(r[1].pConditions, g_pConstraintConditions + 1);
  EXPECT_EQ(r[1].pProgram, g_pConstraintProgram + 2);
  EXPECT_EQ(r[1].pActions, g_pConstraintActions + 2);
  EXPECT_EQ(r[1].nConditions, 2);
  EXPECT_EQ(std::u16string(r[1].pConditions[1].szFeature), u"Staple_op");
  EXPECT_EQ(r[1].pConditions[1].nOperator, 1006);
  const INT32 program[] = {0, 1, kProgramAnd, kProgramEnd};
  ASSERT_EQ(r[1].nProgram, 4);
  EXPECT_EQ(std::memcmp(r[1].pProgram, program, sizeof program), 0);
  EXPECT_EQ(r[1].pActions[0].nArgument, 5);

  EXPECT_EQ(r[2].nConditions, 0);
  // Six values precede this one: two from rule 0 and four from rule 1.
  EXPECT_EQ(r[2].pProgram, g_pConstraintProgram + 6);
  EXPECT_EQ(r[2].pProgram[0], kProgramEnd);
  EXPECT_EQ(r[2].nActions, 0);
}

TEST_F(ConstraintFileTest, HeaderOnlyFileHasNoRules) {
  Load(Compile(dir_, "file constraint\n", "C.WRB"));
  EXPECT_EQ(header_.nRules, 0);
  EXPECT_STREQ(header_.szVersionKey, "");
  // The loader allocates at least one element per array, so a count of 0 still gives a table
  // pointer.
  ASSERT_NE(g_pConstraintRules, nullptr);
}

TEST_F(ConstraintFileTest, MissingFileGivesTheEmptyTable) {
  Load(dir_.path() / "NONE.WRB");
  ExpectEmptyTable();
}

TEST_F(ConstraintFileTest, ShortFilesReadAsZeros) {
  std::vector<BYTE> b = ReadAll(Compile(dir_, kRules, "C.WRB"));
  // Rule records beyond the end of the file: the rules are there, of kind 0.
  std::vector<BYTE> far = b;
  // Offset 4 of the header is dwRuleOffset. Nothing can be read from there, so the zero-filled
  // records stay as allocated, and their zero slice counts pass the check against the header's
  // totals.
  Put32(far, 4, 0x7FFFFFF0);
  Load(WriteAll(dir_, far));
  ASSERT_EQ(header_.nRules, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(g_pConstraintRules[i].nKind, 0);
    EXPECT_EQ(g_pConstraintRules[i].nConditions, 0);
  }
  // Cut at every length: never a read outside the file, always a table.
  for (size_t len = 0; len <= b.size(); len += 7) {
    // Lengths grow by 7, so cuts fall inside fields as well as between them.
    Load(WriteAll(dir_, std::vector<BYTE>(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(len))));
    ASSERT_NE(g_pConstraintRules, nullptr) << len;
    // A cut file either falls back to the empty table or keeps the header's full count; the count
    // is not lowered to the rules that could be read.
    EXPECT_TRUE(header_.nRules == 0 || header_.nRules == 3) << len;
  }
}

TEST_F(ConstraintFileTest, InconsistentFilesGiveTheEmptyTable) {
  std::vector<BYTE> b = ReadAll(Compile(dir_, kRules, "C.WRB"));
  // Offset 4 holds the position of the rule records and a record is 292 bytes, so this is the
  // start of the second rule.
  const size_t rule1 = Get32(b, 4) + 292;
  // The field at is a byte offset into the file. A case with byte set changes one byte, since a
  // rule's condition and action counts are BYTE fields; the others replace a 32-bit value.
  struct Case {
    const char* what;
    size_t at;
    DWORD value;
    bool byte;
  } cases[] = {
      {"negative rule count", 0, 0xFFFFFFFF, false},
      {"huge rule count", 0, 0x10000000, false},
      {"negative condition count", 12, 0x80000000, false},
      {"huge action count", 36, 0x7FFFFFFF, false},
      {"more conditions than the header holds", rule1 + 4, 200, true},
      {"more actions than the header holds", rule1 + 284, 9, true},
      {"program longer than the header holds", rule1 + 12, 100, false},
      {"negative program length", rule1 + 12, 0xFFFFFFFF, false},
  };
  // The first four cases fail on the header's counts, the rest on the rules. With rule 1 claiming
  // 200 conditions the running sum is 1 + 200 = 201 against 3 in the header; 9 actions make 2 + 9
  // = 11 against 3, and 100 program values make 102 against 7.
  for (const Case& c : cases) {
    std::vector<BYTE> bad = b;
    if (c.byte)
      bad[c.at] = static_cast<BYTE>(c.value);
    else
      Put32(bad, c.at, c.value);
    Load(WriteAll(dir_, bad));
    SCOPED_TRACE(c.what);
    ExpectEmptyTable();
  }
}

// The version texts are cut to their fields with a terminator; a key that
// fills its 32-character field is kept whole.
TEST_F(ConstraintFileTest, VersionTextsAreTerminatedAndKeysKeptWhole) {
  std::vector<BYTE> b = ReadAll(Compile(dir_, kRules, "C.WRB"));
  // Both version fields are filled to their last byte, so a terminator can come only from the
  // loader.
  std::memset(&b[48], 'K', 64);
  std::memset(&b[112], 'T', 128);
  const size_t rule0 = Get32(b, 4);
  std::memset(&b[rule0 + 20], 'F', 64);  // subject feature without terminator
  // Offset 16 is dwConditionOffset, so this overwrites the feature key of the first condition.
  std::memset(&b[Get32(b, 16)], 'C', 64);
  Load(WriteAll(dir_, b));
  ASSERT_EQ(header_.nRules, 3);
  // The loader puts its zero in the last byte of the field, which leaves 63 of 64 characters here
  // and 127 of 128 below.
  EXPECT_EQ(std::strlen(header_.szVersionKey), 63u);
  EXPECT_EQ(std::strlen(header_.szVersionText), 127u);
  // Each pair of bytes is one character of the key.
  EXPECT_EQ(std::u16string(g_pConstraintRules[0].Subject.szFeature, 32), std::u16string(32, u'\x4646'));
  EXPECT_EQ(std::u16string(g_pConstraintConditions[0].szFeature, 32), std::u16string(32, u'\x4343'));
  EXPECT_EQ(std::u16string(g_pConstraintRules[0].Subject.szOption), u"Booklet");  // the next field is untouched
}

TEST_F(ConstraintFileTest, SampleFamilyFilesLoad) {
  for (const char* name : {"ZEMRAA_C.WRB", "ZEMRAW_C.WRB", "ZEMRAS_C.WRB"}) {
    Load(std::filesystem::path(ZEMRA_PACKAGE_DIR) / name);
    // A count above 0 shows that the file itself was loaded, as the fallback table leaves the
    // count at 0.
    EXPECT_GT(header_.nRules, 0) << name;
    EXPECT_STREQ(header_.szVersionKey, "Ver_Cst") << name;
  }
}

}  // namespace
