// The fax kit's font substitution list and standard recipient text as the
// library reads them at load: the sample model through the attach road with
// the package's font library beside the library, and models written for
// each case.
#include "fax/font_substitution.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dproc.h"
#include "model/library_state.h"
#include "testsupport.h"

namespace {

using modeltest::TempDir;

const std::u16string kPackage = ZEMRA_PACKAGE_DIR_U16;

// Each pair as "face>device number", the check value verified on the way.
std::vector<std::string> Pairs() {
  // Copies the shared list into strings, so the result stays valid after the list is reset or
  // loaded again.
  std::vector<std::string> out;
  const XLFontSubstitutionList& l = GetXLFontSubstitutionList();
  for (int i = 0; i < l.count; ++i) {
    const XLFontSubstitution& p = l.pairs[i];
    // The sum is worked out here independently of the loader and covers all 32 bytes, including
    // the zeros behind a short name.
    DWORD sum = 0;
    for (CHAR c : p.szTrueType) sum += BYTE(c);
    EXPECT_EQ(p.dwCheck, sum) << p.szTrueType;
    out.push_back(std::string(p.szTrueType) + ">" + p.szDevice + " " + std::to_string(p.byFontNumber));
  }
  return out;
}

// A module of the package folder stands for this library there.
HMODULE PackageModule() {
  // Loaded at the first call and kept for the rest of the process, so every test uses the same
  // handle.
  static HMODULE m = LoadLibraryW((kPackage + u"/ZEMRAS_S.DLL").c_str());
  return m;
}

// Runs the whole attach path: nine built-in pairs before, then eleven pairs and the recipient text
// from the sample model.
TEST(FaxFontSubstitution, TheSampleModelIsReadAtLoadAgainstTheFontLibrary) {
  ResetXLFontSubstitutionList();
  ASSERT_EQ(Pairs().size(), 9u) << "the built-in pairs hold before the list is read";
  ASSERT_NE(PackageModule(), nullptr);
  // The global handle points into the package folder while the library is attached, and is put
  // back before the checks, because a failing ASSERT leaves the test at once and would skip the
  // restoring.
  const HINSTANCE saved = g_hInstance;
  g_hInstance = PackageModule();
  AttachLibrary((kPackage + u"/").c_str());
  // The pairs and the text are copied before the detach, so the checks do not depend on what it
  // does to the shared state.
  const std::vector<std::string> pairs = Pairs();
  const std::u16string standard = GetFcsRecipientStandard();
  DetachLibrary();
  g_hInstance = saved;
  // An ASSERT and not an EXPECT, since the lines below index up to pairs[9].
  ASSERT_EQ(pairs.size(), 11u);
  EXPECT_EQ(pairs[0], "Arial>Arial 5");
  EXPECT_EQ(pairs[1], "Courier New>Courier 11");
  EXPECT_EQ(pairs[5], "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e>HGGothic-Bold 29");
  EXPECT_EQ(pairs[9], "Helvetica>Helvetica 14");
  EXPECT_EQ(standard, u"All recipients");
}

TEST(FaxFontSubstitution, ItemsAreKeptOnlyForFontsTheLibraryHas) {
  // Writes one table item: the face at byte 16 and the device font at 48, each 32 bytes, which
  // makes the 80-byte record the tables declare (16 + 64).
  auto item = [](int i, const std::string& face, const std::string& device) {
    return "  entry S" + std::to_string(i) + " @16 str8[32] \"" + face + "\" @48 str8[32] \"" + device + "\"\n";
  };
  std::string many;
  // Thirty items that would all match, three more than the list holds; the expected result is the
  // first 27, Face0 to Face26.
  for (int i = 0; i < 30; ++i) many += item(i, "Face" + std::to_string(i), "Arial");
  std::vector<std::string> many27;
  for (int i = 0; i < 27; ++i) many27.push_back("Face" + std::to_string(i) + ">Arial 5");
  // Each load begins with a reset, so these cases do not depend on their order. The lower-case
  // "univers" and upper-case "COURIER" show that matching ignores case while the stored name keeps
  // the model's spelling.
  const struct Case {
    const char* name;
    std::string table;
    const char16_t* library;
    std::vector<std::string> expected;
  } cases[] = {
      {"a device font the library lacks is dropped, the items after it still count",
       "table XLFontSubList record 80\n" + item(1, "Gill Sans", "No Such Font") + item(2, "Tahoma", "univers") +
           item(3, "Courier New", "COURIER") + "end\n",
       u"ZEMRAS_F.DLL", {"Tahoma>univers 24", "Courier New>COURIER 11"}},
      {"at most 27 pairs", "table XLFontSubList record 80\n" + many + "end\n", u"ZEMRAS_F.DLL", many27},
      {"no table with a working library: an empty list", "", u"ZEMRAS_F.DLL", {}},
      {"no font library: the built-in pairs",
       "table XLFontSubList record 80\n" + item(1, "Tahoma", "Univers") + "end\n", u"NOSUCH_F.DLL",
       {"Arial>Arial 5", "Courier New>Courier 11", "Times New Roman>Times New Roman 23", "Symbol>Symbol 20",
        "Wingdings>Wingdings 26", "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e>HGGothic-Bold 29",
        "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e>HGPGothic-Bold 30",
        "\x82\x6c\x82\x72\x20\x96\xbe\x92\xa9>HGMincho-Light 31",
        "\x82\x6c\x82\x72\x20\x82\x6f\x96\xbe\x92\xa9>HGPMincho-Light 32"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The case's table is compiled into a real model file in its own temporary folder, so no case
    // sees another's data.
    const auto path = modeltest::Compile(dir, "file model\n" + c.table, "ZEMRAS_D.WRB");
    ModelDataFile* f = OpenModelDataFile(modeltest::Wide(path.string()).c_str());
    ASSERT_NE(f, nullptr);
    LoadXLFontSubstitutionList(PackageModule(), f, c.library);
    // The file can be closed before the comparison because the list holds copies of the names.
    CloseModelDataFile(f);
    EXPECT_EQ(Pairs(), c.expected);
  }
}

TEST(FaxFontSubstitution, TheStandardRecipientText) {
  // The order of these cases matters: the last one has no table and expects the 32 letters left by
  // the case before it. The fcsrall entry is in lower case to show that its name is matched
  // without regard to case.
  const struct Case {
    const char* name;
    std::string table;
    std::u16string expected;
  } cases[] = {
      {"the first item", "table FcsRStandard\n  entry A wide \"To\"\n  entry B wide \"Others\"\nend\n", u"To"},
      {"FcsRAll wins wherever it stands",
       "table FcsRStandard\n  entry A wide \"To\"\n  entry fcsrall wide \"Everyone\"\n  entry C wide \"x\"\nend\n",
       u"Everyone"},
      {"cut at 32 characters", "table FcsRStandard\n  entry A wide \"" + std::string(40, 'y') + "\"\nend\n",
       std::u16string(32, u'y')},
      {"no table: the text stays", "", std::u16string(32, u'y')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = modeltest::Compile(dir, "file model\n" + c.table, "ZEMRAS_D.WRB");
    ModelDataFile* f = OpenModelDataFile(modeltest::Wide(path.string()).c_str());
    ASSERT_NE(f, nullptr);
    ReadFcsRecipientStandard(f);
    CloseModelDataFile(f);
    EXPECT_EQ(std::u16string(GetFcsRecipientStandard()), c.expected);
  }
}

}  // namespace
