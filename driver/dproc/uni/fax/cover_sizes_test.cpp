// The cover-size list as the fax library builds it when it loads the model:
// the sample model's list, and the order, limits and paper matching of
// models written for each case.
#include "fax/cover_sizes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dproc.h"
#include "testsupport.h"

namespace {

using modeltest::TempDir;

// Ties the loaded library to a scope: the destructor detaches it even when an ASSERT leaves the
// test early, so the next model starts from a fresh attach. The directory is passed with a
// trailing slash.
struct Attached {
  explicit Attached(const std::u16string& dir) { AttachLibrary((dir + u"/").c_str()); }
  ~Attached() { DetachLibrary(); }
};

// Each entry as "name index code key display".
std::vector<std::string> Entries() {
  std::vector<std::string> out;
  // The walk stops at the first null from CoverSizeAt, so an empty entry in the middle of a list
  // shows up as an early end, not as a blank line.
  for (int i = 0; const CoverSizeEntry* e = CoverSizeAt(g_pModelTable, i); ++i) {
    // The unary plus passes a copy. EXPECT_EQ binds references to its arguments, and a field of a
    // packed 178-byte entry may not be aligned for one.
    EXPECT_EQ(+e->cbSize, 178);
    EXPECT_EQ(+e->nTextNumber, +kNoTextNumber);
    std::string display;
    for (const WCHAR* c = e->szDisplay; *c; ++c) display += char(*c);
    // A dash stands for an empty paper key and keeps the columns apart. An empty display text
    // leaves a trailing space, as in "FcsA4Portrait 1 9 - ".
    out.push_back(std::string(e->szName) + " " + std::to_string(e->nIndex) + " " + std::to_string(e->nPaperCode) + " " +
                  (e->szPaperKey[0] ? e->szPaperKey : "-") + " " + display);
  }
  return out;
}

TEST(FaxCoverSizes, TheSampleModelOffersTheOutputSizeAndItsPapers) {
  Attached a(ZEMRA_PACKAGE_DIR_U16);
  ASSERT_NE(g_pModelTable, nullptr);
  // The index belongs to the name, not to the place in the list: Letter comes third here and still
  // carries 5.
  const std::vector<std::string> expected = {"FcsMatchOutputSize 0 0 - Same as output paper size",
                                             "FcsA4Portrait 1 9 A4 A4 (portrait)",
                                             "FcsLetterPortrait 5 1 Letter Letter (portrait)"};
  EXPECT_EQ(Entries(), expected);
}

TEST(FaxCoverSizes, OrderCountAndPaperMatching) {
  // A4 gets code 77 on purpose. The built-in code is 9, so the output shows which of the two was
  // used. B5 is left out to test a paper without a match.
  const std::string papers = R"(
table PaperSize record 884 nochain
  entry A4 wide "A4" @16 i32 77 @24 i32 2100 @28 i32 2970
  entry Letter wide "Letter" @16 i32 1 @24 i32 2159 @28 i32 2794
end
)";
  // The key at offset 16 is what ties a cover size to an entry of the paper table.
  // FcsMatchOutputSize has none.
  const std::string names = R"(
  entry FcsA4Portrait wide "A4 sheet" @16 str8[32] "A4"
  entry FcsLetterPortrait wide "Letter sheet" @16 str8[32] "Letter"
  entry FcsB5Portrait wide "B5 sheet" @16 str8[32] "B5"
  entry FcsMatchOutputSize wide "Output size"
)";
  // The items are pasted into the table as they stand, so the order of their lines is part of the
  // case. In the case of the moved name, Letter takes place 0, A4 place 1, and the second Letter
  // moves to place 2. Place 0 is then empty, and an empty name ends the list before A4 is reached.
  const struct Case {
    const char* name;
    std::string items;
    std::vector<std::string> expected;
  } cases[] = {
      {"two names in their order; A4 takes the model's paper code",
       "  entry Count ansi \"2\"\n  entry Order ansi \"FcsA4Portrait,fcsletterportrait\"\n" + names,
       {"FcsA4Portrait 1 77 A4 A4 sheet", "FcsLetterPortrait 5 1 Letter Letter sheet"}},
      {"Count keeps only the first names",
       "  entry Count ansi \"1\"\n  entry Order ansi \"FcsA4Portrait,FcsLetterPortrait\"\n" + names,
       {"FcsA4Portrait 1 77 A4 A4 sheet"}},
      {"empty and unknown names take no position; a paper the model lacks keeps the built-in code",
       "  entry Count ansi \"9\"\n  entry Order ansi \",FcsNoSuchSize,,FcsB5Portrait,FcsMatchOutputSize\"\n" + names,
       {"FcsB5Portrait 4 13 - B5 sheet", "FcsMatchOutputSize 0 0 - Output size"}},
      {"a name mentioned again moves; the gap it leaves ends the list",
       "  entry Count ansi \"3\"\n  entry Order ansi \"FcsLetterPortrait,FcsA4Portrait,FcsLetterPortrait\"\n" + names,
       {}},
      {"Order before Count", "  entry Order ansi \"FcsA4Portrait\"\n  entry Count ansi \"1\"\n" + names, {}},
      {"a Count that is no number", "  entry Count ansi \"many\"\n  entry Order ansi \"FcsA4Portrait\"\n" + names, {}},
      {"a Count above the names: all nine sizes, the tenth entry ends the list",
       "  entry Count ansi \"99\"\n  entry Order ansi \"Fcs16KPortrait,Fcs8KPortrait,Fcs11x17Portrait,FcsLetterPortrait,"
       "FcsB5Portrait,FcsB4Portrait,FcsA5Portrait,FcsA4Portrait,FcsMatchOutputSize,FcsNoSuchSize\"\n",
       {"Fcs16KPortrait 8 279 - ", "Fcs8KPortrait 7 281 - ", "Fcs11x17Portrait 6 17 - ", "FcsLetterPortrait 5 1 - ",
        "FcsB5Portrait 4 13 - ", "FcsB4Portrait 3 12 - ", "FcsA5Portrait 2 11 - ", "FcsA4Portrait 1 9 - ",
        "FcsMatchOutputSize 0 0 - "}},
      {"a Count past the 32-bit range", "  entry Count ansi \"4000000000\"\n  entry Order ansi \"FcsA4Portrait\"\n" + names,
       {}},
      {"a display text is cut at 47 characters",
       "  entry Count ansi \"1\"\n  entry Order ansi \"FcsA5Portrait\"\n  entry FcsA5Portrait wide \"" +
           std::string(60, 'x') + "\"\n",
       {"FcsA5Portrait 2 11 - " + std::string(47, 'x')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The model must be compiled before Attached is built, since the list is read during the
    // attach. The record's 48 bytes are the 16 before the key and the key's 32.
    modeltest::Compile(dir, "file model\n" + papers + "table FcsCoverSize record 48\n" + c.items + "end\n",
                       "ZEMRAS_D.WRB");
    Attached a(modeltest::Wide(dir.path()));
    ASSERT_NE(g_pModelTable, nullptr);
    // Checked apart from the entries, because Entries() alone would not tell an empty list from a
    // list that was not built.
    ASSERT_NE(g_pModelTable->pFcsCoverSizeList, nullptr);
    EXPECT_EQ(Entries(), c.expected);
  }
  // Without the table the list is there and empty.
  TempDir dir;
  modeltest::Compile(dir, "file model\n" + papers, "ZEMRAS_D.WRB");
  Attached a(modeltest::Wide(dir.path()));
  ASSERT_NE(g_pModelTable, nullptr);
  EXPECT_NE(g_pModelTable->pFcsCoverSizeList, nullptr);
  EXPECT_EQ(CoverSizeAt(g_pModelTable, 0), nullptr);
}

}  // namespace
