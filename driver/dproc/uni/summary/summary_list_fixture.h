// Test support of the settings summary: the library attached from the
// package, the row names loaded, and a report list view with the summary's
// columns under a hidden parent, read back row by row.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dproc.h"
#include "plat/commctrl.h"
#include "summary/listers.h"
#include "summary/show_settings.h"

class SummaryListTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitCommonControls();
    AttachLibrary(std::u16string((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/")).c_str());
  }
  static void TearDownTestSuite() { DetachLibrary(); }

  void SetUp() override {
    LoadShowSettingTexts();
    parent = CreateWindowExW(0, u"STATIC", u"", WS_OVERLAPPED, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    list = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | LVS_REPORT, 0, 0, 344, 84, parent, nullptr, nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    InitShowSettingColumns(list);
  }
  void TearDown() override {
    if (parent) DestroyWindow(parent);
    FreeShowSettingTexts();
  }

  // "name=value" per row, the on/off image as [x] or [ ], indented two
  // spaces a level when `indentRows` is set.
  std::vector<std::u16string> Dump() const {
    std::vector<std::u16string> out;
    const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int r = 0; r < rows; ++r) {
      LVITEMW item{};
      item.mask = LVIF_IMAGE | LVIF_INDENT;
      item.iItem = r;
      SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
      std::u16string line(indentRows ? static_cast<size_t>(item.iIndent) * 2 : 0, u' ');
      if (item.iImage == kRowImageOn) line += u"[x]";
      if (item.iImage == kRowImageOff) line += u"[ ]";
      line += Cell(r, 0) + u"=" + Cell(r, 1);
      out.push_back(line);
    }
    return out;
  }
  std::u16string Cell(int row, int column) const {
    WCHAR text[300] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 300;
    SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&item));
    return text;
  }

  bool indentRows = true;
  HWND parent = nullptr;
  HWND list = nullptr;
};
