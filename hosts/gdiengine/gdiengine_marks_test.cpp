// The marks the fax rendering core draws on its own pages, through the
// graphics engine: the tab texts of a model with tab setting 2 and the
// copy-protect pattern. The core reads its model once per process, so this
// program runs the package from a folder of its own whose model data is the
// sample fax model with those two settings; every job is read back by the
// project's independent PCL XL reader.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "document.h"
#include "engine.h"
#include "inter_sheet_entry.h"
#include "own_package.h"
#include "pclxl_reader.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "store/temp_store.h"

namespace {

namespace fs = std::filesystem;

class Marks : public gdienginetest::OwnPackageTest {
 protected:
  static void SetUpTestSuite() {
    // Tab setting 2, and the copy-protect pattern drawn by the core with a
    // stamp font.
    UsePackage("marks_package", [](std::string* model) {
      *model += "\ntable WM_Font\n  default Sans\n  entry Sans wide \"DejaVu Sans\"\nend\n";
      return gdienginetest::ReplaceFirst(model, "  pair CopyProtect Disable\n",
                                         "  pair CopyProtect Driver\n  pair PPS_TabPaperSetting 2\n");
    });
  }

  fs::path Write(const std::string& name, const std::string& text) {
    fs::path p = fs::path(store_.dir()) / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
};

// What each side shows: the widths of the page's own rectangles (the
// application's, narrower than 100 dots) and "tab" when glyph outlines were
// drawn on it.
std::vector<std::vector<std::string>> Sides(const pclxl::Stream& s) {
  std::vector<std::vector<std::string>> sides;
  bool outlines = false;
  for (const auto& o : s.operations) {
    if (o.op == 0x43) {
      sides.emplace_back();
      outlines = false;
    }
    if (sides.empty()) continue;
    const pclxl::Attribute* box = o.op == 0xA0 ? o.Find(0x42) : nullptr;
    if (box && box->value.Int(2) - box->value.Int(0) < 100)
      sides.back().push_back(std::to_string(box->value.Int(2) - box->value.Int(0)));
    if ((o.op == 0x95 || o.op == 0x9D) && !outlines) {
      outlines = true;
      sides.back().push_back("tab");
    }
  }
  return sides;
}

// An inter-sheet list entry with tab text.
struct TabEntry {
  const char16_t* pages;
  INT32 kind;
  const char16_t* text;
};

std::vector<BYTE> TabList(const std::vector<TabEntry>& entries) {
  using namespace intersheet;
  std::vector<BYTE> list(kBlockSize + entries.size() * kEntrySize, 0);
  const DWORD count = DWORD(entries.size());
  std::memcpy(list.data() + kBlockCount, &count, 4);
  const INT32 tabs[9] = {9, 200, 2970, 20, 5, 10, 10, 2, 1};  // 20 mm deep, 5 tabs along A4's long edge
  std::memcpy(list.data() + kBlockTabSettings, tabs, sizeof tabs);
  for (size_t i = 0; i < entries.size(); ++i) {
    BYTE* e = list.data() + kBlockSize + i * kEntrySize;
    std::u16string pages = entries[i].pages, text = entries[i].text;
    std::memcpy(e + kEntryPageList, pages.data(), pages.size() * 2);
    std::memcpy(e + kEntryKind, &entries[i].kind, 4);
    const INT32 one = 1, size = 12;
    std::memcpy(e + kEntryTabFlag, &one, 4);
    std::memcpy(e + kEntryTabText, text.data(), text.size() * 2);
    std::memcpy(e + kEntryFace, u"DejaVu Sans", 22);
    std::memcpy(e + kEntryFontSize, &size, 4);
    std::memcpy(e + kEntryAlignH, &one, 4);
    std::memcpy(e + kEntryAlignV, &one, 4);
  }
  return list;
}

// Tab setting 2: the texts of entries of kind 1 and 3 go on their sheet, of
// kind 4 on a page of their own before it and of kind 0 on a page of their
// own after it; an entry for a page that is not printed draws nothing, one
// without text leaves its page of its own blank, and the pages of their own
// do not move the sheets after them.
TEST_F(Marks, TabTextsGoOnTheirSheetsOrOnPagesOfTheirOwn) {
  struct Case {
    const char* name;
    std::vector<TabEntry> entries;
    std::vector<std::vector<std::string>> sides;
  } const cases[] = {
      {"no list", {}, {{"10"}, {"20"}, {"30"}}},
      {"on the sheet", {{u"2", 1, u"Two"}, {u"3", 3, u"Three"}}, {{"10"}, {"20", "tab"}, {"30", "tab"}}},
      {"a page of its own before the sheet", {{u"2", 4, u"Before"}}, {{"10"}, {"tab"}, {"20"}, {"30"}}},
      {"a page of its own after the sheet", {{u"1", 0, u"After"}}, {{"10"}, {"tab"}, {"20"}, {"30"}}},
      {"all three, a range and a page past the job",
       {{u"1-2", 0, u"After"}, {u"3", 4, u"Before"}, {u"3", 1, u"On"}, {u"9", 1, u"Never"}},
       {{"10"}, {"tab"}, {"20"}, {"tab"}, {"tab"}, {"30", "tab"}}},
      {"an empty text", {{u"2", 1, u""}, {u"2", 0, u""}}, {{"10"}, {"20"}, {}, {"30"}}},
  };
  for (const Case& c : cases) {
    gdiengine::PrinterDc dc;
    std::string error;
    ASSERT_TRUE(dc.Open(kPrinter, nullptr, &error)) << error;
    const DWORD job = dc.StartDoc(u"tabs");
    ASSERT_NE(job, 0u);
    if (!c.entries.empty()) {
      std::vector<BYTE> list = TabList(c.entries);
      ASSERT_EQ(dc.ExtEscape(0x2000a, ULONG(list.size()), list.data(), 0, nullptr), 1u) << c.name;
    }
    for (LONG width : {10, 20, 30}) {
      ASSERT_TRUE(dc.StartPage());
      dc.FillRect({0, 0, width, 10}, 0);
      ASSERT_TRUE(dc.EndPage());
    }
    ASSERT_TRUE(dc.EndDoc());
    EXPECT_EQ(Sides(Parse(job)), c.sides) << c.name;
  }
}

// For each side, whether the copy-protect tile stream runs on it.
std::vector<bool> Patterned(const pclxl::Stream& s) {
  std::vector<bool> patterned;
  for (const auto& o : s.operations) {
    if (o.op == 0x43) patterned.push_back(false);
    const pclxl::Attribute* name = o.op == 0x5E ? o.Find(0x8B) : nullptr;
    if (name && !patterned.empty() && std::string(name->value.bytes.begin(), name->value.bytes.end()) == "CP0")
      patterned.back() = true;
  }
  return patterned;
}

// The copy-protect pattern is drawn on every printed side, not on the
// sides of a cover that is not printed on.
TEST_F(Marks, CopyProtectLeavesUnprintedCoversAlone) {
  std::string text = "zpd 1\n";
  for (int p = 1; p <= 6; ++p) text += "page\nrect 0 0 " + std::to_string(10 * p) + " 10\n";
  const fs::path doc = Write("six.zpd", text);
  const gdiengine::Settings protect = {{"bCopyProtect", "1"}, {"nCPE_SS_Placement", "1"}, {"nFixedStamp", "100"}};
  struct Case {
    const char* name;
    gdiengine::Settings settings;
    std::vector<bool> patterned;
  } const cases[] = {
      {"a blank front cover", {{"nDuplex", "3"}, {"bFrontCover", "1"}, {"nFrontCoverMode", "1"}},
       {false, false, true, true, true, true}},
      {"a printed front cover", {{"nDuplex", "3"}, {"bFrontCover", "1"}, {"nFrontCoverMode", "2"}},
       {true, true, true, true, true, true}},
      {"one-sided pages", {}, {true, true, true, true, true, true}},
  };
  for (const Case& c : cases) {
    gdiengine::Settings settings = protect;
    settings.insert(settings.end(), c.settings.begin(), c.settings.end());
    std::string error;
    const DWORD job = gdiengine::PrintDocument(kPrinter, doc.string(), settings, &error);
    ASSERT_NE(job, 0u) << c.name << ": " << error;
    EXPECT_EQ(Patterned(Parse(job)), c.patterned) << c.name;
  }
}

// A booklet that follows an odd number of two-sided sides starts on the
// next sheet's front: the empty back side written before it carries no
// pattern.
TEST_F(Marks, CopyProtectLeavesTheEmptySideBeforeABookletAlone) {
  std::vector<BYTE> twoSided, booklet;
  std::string error;
  const gdiengine::Settings protect = {{"bCopyProtect", "1"}, {"nCPE_SS_Placement", "1"}, {"nFixedStamp", "100"}};
  gdiengine::Settings settings = protect;
  settings.push_back({"nDuplex", "2"});
  ASSERT_TRUE(gdiengine::BuildJobDevmode(kPrinter, settings, &twoSided, &error)) << error;
  settings = protect;
  settings.push_back({"nDuplex", "3"});
  ASSERT_TRUE(gdiengine::BuildJobDevmode(kPrinter, settings, &booklet, &error)) << error;
  gdiengine::PrinterDc dc;
  ASSERT_TRUE(dc.Open(kPrinter, reinterpret_cast<const DEVMODEW*>(twoSided.data()), &error)) << error;
  const DWORD job = dc.StartDoc(u"booklet after a side");
  ASSERT_NE(job, 0u);
  for (LONG width : {10, 20, 30, 40, 50}) {
    if (width == 20) {
      ASSERT_TRUE(dc.Reset(reinterpret_cast<const DEVMODEW*>(booklet.data()), &error)) << error;
    }
    ASSERT_TRUE(dc.StartPage());
    dc.FillRect({0, 0, width, 10}, 0);
    ASSERT_TRUE(dc.EndPage());
  }
  ASSERT_TRUE(dc.EndDoc());
  const pclxl::Stream s = Parse(job);
  EXPECT_EQ(Sides(s), (std::vector<std::vector<std::string>>{{"10"}, {}, {"50", "20"}, {"30", "40"}}));
  EXPECT_EQ(Patterned(s), (std::vector<bool>{true, false, true, true}));
}

}  // namespace
