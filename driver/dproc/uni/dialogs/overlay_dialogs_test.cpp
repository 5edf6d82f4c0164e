// The overlay information dialog over a document sheet whose overlay form
// list was opened from storage, run modally as the Stamp page runs it and
// driven by the modal script hook; form files are made in the test's folder.
#include "dialogs/overlay_dialogs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/text.h"
#include "pages/page_fixture.h"
#include "pages/page_frame.h"
#include "plat/commdlg.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "plat/user.h"
#include "settings/overlay_form_list.h"
#include "model/model_table.h"
#include "plat/commctrl.h"
#include "settings/sheet_context.h"
#include "store/temp_store.h"

namespace {

using page_test::PageSheet;
constexpr int kForms = 1326, kImport = 1277, kDelete = 1278, kInfo = 1436, kPages = 1272, kPlacement = 1275,
              kOtherSwitch = 3168, kOtherForms = 3169, kInfoView = 3170, kManage = 1143, kDownload = 1210,
              kAvailable = 1563, kAddSel = 1564, kRemove = 1566, kDriverList = 1568, kNew = 1569, kFile = 1572,
              kName = 1574;
constexpr char16_t kDriver[] = u"ORVENTA Sample Color PS", kPrinter[] = u"Forms Desk";

// A form file of this kit: the version 2 header with the form name in its
// 8-bit field, A4 portrait, colour, 600 dpi, then some content.
void WriteFormFile(const std::string& path, const char* name, const char* magic = "LVR2") {
  std::vector<char> bytes(300, 0);
  std::memcpy(bytes.data(), magic, 4);
  bytes[4] = 2;
  bytes[6] = char(224);
  std::strncpy(bytes.data() + 16, name, 63);
  const INT32 width = 2100, length = 2970;
  std::memcpy(bytes.data() + 80, &width, 4);
  std::memcpy(bytes.data() + 84, &length, 4);
  bytes[88] = 2, bytes[90] = 1;
  const WORD dpi = 600;
  std::memcpy(bytes.data() + 92, &dpi, 2);
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

class OverlayInfoDialog : public PageSheet {
 protected:
  plat::testing::TempStore store;
  HANDLE printer = nullptr;
  PROPSHEETPAGEW psp{};
  OpenFormList* forms = nullptr;

  BYTE* Ui() { return doc.data() + sheet::kDocUiState; }
  template <class T>
  T GetUi(size_t at) {
    T v{};
    std::memcpy(&v, Ui() + at, sizeof v);
    return v;
  }
  template <class T>
  void PutUi(size_t at, T v) {
    std::memcpy(Ui() + at, &v, sizeof v);
  }
  std::string Path(const std::string& file) { return store.dir() + "/" + file; }

  void SetUp() override {
    PageSheet::SetUp();
    plat::settings::SetAdministrator(true);
    std::u16string driver = kDriver, path = ZEMRA_PACKAGE_DIR_U16, name = kPrinter, port = u"LPT1:";
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = driver.data();
    di.pDriverPath = path.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
    PRINTER_INFO_2W pi{};
    pi.pPrinterName = name.data();
    pi.pDriverName = driver.data();
    pi.pPortName = port.data();
    printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(printer, nullptr);
    uips.hPrinter = printer;
    psp.dwSize = sizeof psp;
    psp.lParam = reinterpret_cast<LPARAM>(doc.data());
  }
  void TearDown() override {
    PageSheet::TearDown();
    if (forms) CloseFormList(forms);
    if (printer) ClosePrinter(printer);
  }

  // Stores the paths as the user's form list and opens it for the sheet,
  // as the page start does; the first form is the chosen one.
  void StoreForms(const std::vector<std::string>& files) {
    HKEY key = nullptr;
    const std::u16string sub = std::u16string(u"Software\\ORVENTA\\") + kDriver + u"\\" + kPrinter;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              LONG(ERROR_SUCCESS));
    const DWORD n = DWORD(files.size());
    RegSetValueExW(key, u"FormCount", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), 4);
    for (size_t i = 0; i < files.size(); ++i) {
      const std::u16string value = u"Form" + plat::Utf8ToUtf16(std::to_string(i + 1));
      const std::u16string path = plat::Utf8ToUtf16(Path(files[i]));
      RegSetValueExW(key, value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                     DWORD((path.size() + 1) * 2));
    }
    RegCloseKey(key);
    forms = OpenFormFileList(u"ORVENTA", kPrinter, kDriver);
    ASSERT_NE(forms, nullptr);
    PutUi<OpenFormList*>(sheet::kUiOverlayFormList, forms);
    PutUi<const FormListEntry*>(8, forms->pFirst);
    s().bOverlay = 1;
    s().nFormListPos = 0;
    s().nOverlay = 2;
    s().nFormLaying = 0;
  }
  DWORD StoredCount() {
    HKEY key = nullptr;
    const std::u16string sub = std::u16string(u"Software\\ORVENTA\\") + kDriver + u"\\" + kPrinter;
    DWORD n = 0, size = 4;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, sub.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 999;
    RegQueryValueExW(key, u"FormCount", nullptr, nullptr, reinterpret_cast<BYTE*>(&n), &size);
    RegCloseKey(key);
    return n;
  }

  // Runs the dialog as the page runs it; message boxes answer Yes, the file
  // dialog picks `file` (none: cancelled).
  // The form file management dialog's script, when it opens.
  std::function<void(HWND)> manage;

  INT32 Run(std::function<void(HWND)> script, std::u16string file = u"", int templateId = 119, HWND parent = nullptr) {
    plat::ui::OnModal([this, script, file](plat::ui::Modal& m) {
      if (m.kind == plat::ui::ModalKind::MessageBox) {
        m.result = IDYES;
        return;
      }
      if (m.kind == plat::ui::ModalKind::FileOpen) {
        if (file.empty()) return;
        plat::ui::SelectFile(m.hwnd, file);
        plat::ui::AcceptFile(m.hwnd, file);
        return;
      }
      if (m.kind == plat::ui::ModalKind::Dialog && GetDlgItem(m.hwnd, kForms)) script(m.hwnd);
      else if (m.kind == plat::ui::ModalKind::Dialog && GetDlgItem(m.hwnd, kDriverList) && manage) manage(m.hwnd);
    });
    const INT32 r =
        MyDialogBox(g_hDlgResInst, parent, templateId, OverlayInfoDlgProc, reinterpret_cast<LPARAM>(&psp));
    plat::ui::OnModal({});
    return r;
  }
  static std::u16string Get(HWND d, int id) {
    WCHAR t[1000] = {};
    GetDlgItemTextW(d, id, t, 1000);
    return t;
  }
  static std::vector<std::u16string> Rows(HWND d) {
    std::vector<std::u16string> rows;
    HWND list = GetDlgItem(d, kForms);
    for (LRESULT i = 0; i < SendMessageW(list, LB_GETCOUNT, 0, 0); ++i) {
      WCHAR t[300] = {};
      SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(t));
      rows.push_back(t);
    }
    return rows;
  }
};

// The forms of the list, the chosen form's information, and the choices of
// pages and placement kept on OK.
TEST_F(OverlayInfoDialog, ShowsTheFormsAndKeepsTheChoices) {
  WriteFormFile(Path("letter.lvr"), "Letterhead");
  WriteFormFile(Path("plain.lvr"), "");
  StoreForms({"letter.lvr", "plain.lvr"});
  std::vector<std::u16string> rows;
  std::u16string first, second;
  const INT32 r = Run([&](HWND d) {
    rows = Rows(d);
    first = Get(d, kInfo);
    plat::ui::Pick(GetDlgItem(d, kForms), 1);
    second = Get(d, kInfo);
    plat::ui::Pick(GetDlgItem(d, kPages), 1);      // first page
    plat::ui::Pick(GetDlgItem(d, kPlacement), 1);  // in front
    plat::ui::Click(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(r, IDOK);
  EXPECT_EQ(rows, (std::vector<std::u16string>{u"letter.lvr (Letterhead)", u"plain.lvr"}));
  EXPECT_NE(first.find(u"\tLetterhead\r\n"), std::u16string::npos) << plat::Utf16ToUtf8(first);
  EXPECT_NE(first.find(u"\tletter.lvr\r\n"), std::u16string::npos);
  EXPECT_NE(first.find(u"\tPortrait\r\n"), std::u16string::npos);
  EXPECT_NE(first.find(u"\t600 dpi\r\n"), std::u16string::npos);
  EXPECT_NE(first.find(u"\tA4"), std::u16string::npos) << "the model's name of the paper";
  EXPECT_NE(second.find(u"\tplain.lvr\r\n"), std::u16string::npos);
  EXPECT_EQ(+s().nFormListPos, 1);
  EXPECT_EQ(+s().nOverlay, 3);
  EXPECT_EQ(+s().nFormLaying, 1);
}

// Opened from a page of a sheet (which owns it), a changed choice offers
// the sheet's Apply.
TEST_F(OverlayInfoDialog, AChangeOffersTheSheetsApply) {
  WriteFormFile(Path("letter.lvr"), "Letterhead");
  StoreForms({"letter.lvr"});
  Open();
  bool before = true, after = false;
  const INT32 r = Run(
      [&](HWND d) {
        before = IsWindowEnabled(GetDlgItem(sheet, IDD_PSHEET_APPLYNOW)) != FALSE;
        plat::ui::Pick(GetDlgItem(d, kPages), 1);  // first page
        after = IsWindowEnabled(GetDlgItem(sheet, IDD_PSHEET_APPLYNOW)) != FALSE;
        plat::ui::Click(GetDlgItem(d, IDOK));
      },
      u"", 119, Page());
  EXPECT_EQ(r, IDOK);
  EXPECT_EQ(+s().nOverlay, 3);
  EXPECT_FALSE(before);
  EXPECT_TRUE(after);
}

// A chosen form whose file went missing: the first form that still reads
// is chosen; with none left, overlay printing is off.
TEST_F(OverlayInfoDialog, AFormFileThatWentMissingIsNotChosen) {
  WriteFormFile(Path("a.lvr"), "A");
  WriteFormFile(Path("b.lvr"), "B");
  std::remove(Path("b.lvr").c_str());
  StoreForms({"a.lvr", "b.lvr"});
  s().nFormListPos = 1;
  Run([](HWND d) { plat::ui::Click(GetDlgItem(d, IDCANCEL)); });
  EXPECT_EQ(+s().nFormListPos, 0);
  EXPECT_EQ(+s().bOverlay, 1);
  EXPECT_EQ(StoredCount(), 1u) << "storage keeps only the forms that read";
  std::remove(Path("a.lvr").c_str());
  CloseFormList(forms);
  StoreForms({"a.lvr"});
  Run([](HWND d) { plat::ui::Click(GetDlgItem(d, IDCANCEL)); });
  EXPECT_EQ(+s().nFormListPos, -1);
  EXPECT_EQ(+s().bOverlay, 0);
}

// Import adds a form file and stores the list at once; the same path in
// other letter case or a file of another kind adds nothing. Cancel after an
// import keeps the list and answers OK with the print method put back.
TEST_F(OverlayInfoDialog, ImportStoresTheListAndCancelKeepsIt) {
  WriteFormFile(Path("a.lvr"), "A");
  WriteFormFile(Path("new.lvr"), "New");
  WriteFormFile(Path("NEW.LVR"), "New");
  WriteFormFile(Path("other.lvr"), "Other", "LVR3");
  StoreForms({"a.lvr"});
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::u16string> rows;
  } cases[] = {
      {"a new form", "new.lvr", {u"a.lvr (A)", u"new.lvr (New)"}},
      {"the same path in capitals", "NEW.LVR", {u"a.lvr (A)", u"new.lvr (New)"}},
      {"another kit's form file", "other.lvr", {u"a.lvr (A)", u"new.lvr (New)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string path = plat::Utf8ToUtf16(Path(c.file));
    std::vector<std::u16string> rows;
    const INT32 r = Run(
        [&](HWND d) {
          plat::ui::Pick(GetDlgItem(d, kPages), 2);
          plat::ui::Click(GetDlgItem(d, kImport));
          rows = Rows(d);
          plat::ui::Click(GetDlgItem(d, IDCANCEL));
        },
        path);
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(r, IDOK) << "the stored list changed";
    EXPECT_EQ(+s().nOverlay, 2) << "the print method goes back";
    EXPECT_EQ(StoredCount(), 2u);
  }
}

// Deleting the only form: asked, removed from storage, the information
// emptied, the list's controls disabled and the focus on Import.
TEST_F(OverlayInfoDialog, DeletingTheOnlyForm) {
  WriteFormFile(Path("a.lvr"), "A");
  StoreForms({"a.lvr"});
  std::u16string info = u"?";
  bool listEnabled = true, deleteEnabled = true;
  int focus = 0;
  Run([&](HWND d) {
    plat::ui::Click(GetDlgItem(d, kDelete));
    info = Get(d, kInfo);
    listEnabled = IsWindowEnabled(GetDlgItem(d, kForms));
    deleteEnabled = IsWindowEnabled(GetDlgItem(d, kDelete));
    focus = GetDlgCtrlID(GetFocus());
    plat::ui::Click(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(info, u"");
  EXPECT_FALSE(listEnabled);
  EXPECT_FALSE(deleteEnabled);
  EXPECT_EQ(focus, kImport);
  EXPECT_EQ(StoredCount(), 0u);
  EXPECT_EQ(plat::ui::MessageBoxes().size(), 1u) << "the user was asked";
  EXPECT_EQ(+s().nFormListPos, -1);
}


// --- The dialog of two forms (212) ---

std::u16string ViewText(HWND view, int row, int column) {
  WCHAR text[200] = {};
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = text;
  item.cchTextMax = 199;
  SendMessageW(view, LVM_GETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&item));
  return text;
}
std::u16string ColumnTitle(HWND view, int column) {
  WCHAR text[100] = {};
  LVCOLUMNW c{};
  c.mask = LVCF_TEXT;
  c.pszText = text;
  c.cchTextMax = 99;
  SendMessageW(view, LVM_GETCOLUMNW, WPARAM(column), reinterpret_cast<LPARAM>(&c));
  return text;
}

// Both chosen forms side by side: the second column only while the second
// form is on, the first column titled by the pages choice; the view takes
// no selection; OK keeps both positions.
TEST_F(OverlayInfoDialog, TwoFormsShowSideBySide) {
  WriteFormFile(Path("letter.lvr"), "Letterhead");
  WriteFormFile(Path("plain.lvr"), "Plain");
  StoreForms({"letter.lvr", "plain.lvr"});
  s().bEnable2p = 1;
  s().nFormListPos2p = 1;
  PutUi<const FormListEntry*>(16, forms->pFirst->pNext);
  struct Seen {
    bool otherEnabled = false;
    std::u16string first, other, title1, title2;
    LRESULT width2 = -1;
  } on, off;
  LRESULT selected = -1;
  const INT32 r = Run(
      [&](HWND d) {
        HWND view = GetDlgItem(d, kInfoView);
        auto seen = [&](Seen* v) {
          v->otherEnabled = IsWindowEnabled(GetDlgItem(d, kOtherForms));
          v->first = ViewText(view, 0, 1);
          v->other = ViewText(view, 0, 2);
          v->title1 = ColumnTitle(view, 1);
          v->title2 = ColumnTitle(view, 2);
          v->width2 = SendMessageW(view, LVM_GETCOLUMNWIDTH, 2, 0);
        };
        seen(&on);
        LVITEMW state{};
        state.stateMask = state.state = LVIS_SELECTED;
        SendMessageW(view, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
        selected = SendMessageW(view, LVM_GETITEMSTATE, 0, LVIS_SELECTED);
        plat::ui::Click(GetDlgItem(d, kOtherSwitch));  // off
        plat::ui::Pick(GetDlgItem(d, kPages), 1);      // the first page
        seen(&off);
        plat::ui::Click(GetDlgItem(d, kOtherSwitch));  // on again
        plat::ui::Pick(GetDlgItem(d, kOtherForms), 0);
        plat::ui::Click(GetDlgItem(d, IDOK));
      },
      u"", 212);
  EXPECT_EQ(r, IDOK);
  EXPECT_TRUE(on.otherEnabled);
  EXPECT_EQ(on.first, u"Letterhead");
  EXPECT_EQ(on.other, u"Plain");
  EXPECT_EQ(on.title1, u"First page:") << "all pages with a second form: the first page";
  EXPECT_EQ(on.title2, u"Other pages:");
  EXPECT_GT(on.width2, 0);
  EXPECT_EQ(selected, 0) << "the information view is read only";
  EXPECT_FALSE(off.otherEnabled);
  EXPECT_EQ(off.other, u"");
  EXPECT_EQ(off.width2, 0);
  EXPECT_EQ(off.title1, u"First Page Only");
  EXPECT_EQ(+s().bEnable2p, 1);
  EXPECT_EQ(+s().nFormListPos, 0);
  EXPECT_EQ(+s().nFormListPos2p, 0);
  EXPECT_EQ(+s().nOverlay, 3);
}

// Deleting a form switches the second form off and keeps the other list's
// choice on a form that is left.
TEST_F(OverlayInfoDialog, DeletingAFormSwitchesTheSecondFormOff) {
  WriteFormFile(Path("a.lvr"), "A");
  WriteFormFile(Path("b.lvr"), "B");
  StoreForms({"a.lvr", "b.lvr"});
  s().bEnable2p = 1;
  s().nFormListPos2p = 1;
  PutUi<const FormListEntry*>(16, forms->pFirst->pNext);
  bool checked = true;
  LRESULT others = -1;
  Run(
      [&](HWND d) {
        plat::ui::Click(GetDlgItem(d, kDelete));
        checked = SendMessageW(GetDlgItem(d, kOtherSwitch), BM_GETCHECK, 0, 0) == BST_CHECKED;
        others = SendMessageW(GetDlgItem(d, kOtherForms), LB_GETCOUNT, 0, 0);
        plat::ui::Click(GetDlgItem(d, IDOK));
      },
      u"", 212);
  EXPECT_FALSE(checked);
  EXPECT_EQ(others, 1);
  EXPECT_EQ(+s().bEnable2p, 0);
  EXPECT_EQ(+s().nFormListPos2p, 0);
  EXPECT_EQ(StoredCount(), 1u);
}

// --- The numbered form list (195) and its management dialog (127, 194) ---

class NumberedFormsDialog : public OverlayInfoDialog {
 protected:
  OpenFormNumberList* numbers = nullptr;
  INT32 kindBefore = 1, manageBefore = 1, ruleBefore = 1;

  void SetUp() override {
    OverlayInfoDialog::SetUp();
    kindBefore = g_pModelTable->nOverlayDlgType;
    manageBefore = g_pModelTable->nOvlFormMngDlgType;
    ruleBefore = g_pModelTable->nOvlFormFileNameRule;
    g_pModelTable->nOverlayDlgType = 0;
  }
  void TearDown() override {
    OverlayInfoDialog::TearDown();
    if (numbers) CloseFormNumberList(numbers);
    g_pModelTable->nOverlayDlgType = kindBefore;
    g_pModelTable->nOvlFormMngDlgType = manageBefore;
    g_pModelTable->nOvlFormFileNameRule = ruleBefore;
  }
  HKEY Key() {
    HKEY key = nullptr;
    const std::u16string sub = std::u16string(u"Software\\ORVENTA\\") + kDriver + u"\\" + kPrinter;
    RegCreateKeyExW(HKEY_CURRENT_USER, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    return key;
  }
  // Stores the values as the user's numbered list and opens it for the
  // sheet; the first form is the chosen one.
  void StoreNumbers(const std::vector<std::u16string>& values) {
    HKEY key = Key();
    ASSERT_NE(key, nullptr);
    const DWORD n = DWORD(values.size());
    RegSetValueExW(key, u"FormCount", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), 4);
    for (size_t i = 0; i < values.size(); ++i) {
      const std::u16string name = u"Form" + plat::Utf8ToUtf16(std::to_string(i + 1));
      RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(values[i].c_str()),
                     DWORD((values[i].size() + 1) * 2));
    }
    RegCloseKey(key);
    numbers = OpenFormNumbers(u"ORVENTA", kPrinter, kDriver);
    ASSERT_NE(numbers, nullptr);
    PutUi<OpenFormNumberList*>(sheet::kUiOverlayFormList, numbers);
    PutUi<const FormNumberRecord*>(8, numbers->pFirst);
    s().bOverlay = 1;
    s().nFormListPos = 0;
    s().nOverlay = 2;
  }
  std::vector<std::u16string> Stored() {
    std::vector<std::u16string> values;
    HKEY key = Key();
    DWORD n = 0, size = 4;
    RegQueryValueExW(key, u"FormCount", nullptr, nullptr, reinterpret_cast<BYTE*>(&n), &size);
    for (DWORD i = 1; i <= n && i < 100; ++i) {
      WCHAR text[300] = {};
      DWORD bytes = sizeof text - 2;
      const std::u16string name = u"Form" + plat::Utf8ToUtf16(std::to_string(i));
      RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(text), &bytes);
      values.push_back(text);
    }
    RegCloseKey(key);
    return values;
  }
  // A form the printer reported that the driver does not list.
  void AddDeviceForm(const char* key, const char* name, INT32 location) {
    FormNumberRecord* r = AddFormNumberEntry(numbers, key, location);
    ASSERT_NE(r, nullptr);
    std::strncpy(r->szFormName, name, 63);
    r->bOnDevice = 1;
  }
  static int Items(HWND view) { return int(SendMessageW(view, LVM_GETITEMCOUNT, 0, 0)); }
  static void SelectRow(HWND view, int row) {
    LVITEMW state{};
    state.stateMask = state.state = LVIS_SELECTED;
    SendMessageW(view, LVM_SETITEMSTATE, WPARAM(row), reinterpret_cast<LPARAM>(&state));
  }
  static bool Enabled(HWND d, int id) { return IsWindowEnabled(GetDlgItem(d, id)); }
};

// The listed forms with their names and locations; Delete asks and stores
// at once; with the last form gone the form is cleared, the focus is on the
// management button, and Cancel answers OK so that the page refills.
TEST_F(NumberedFormsDialog, ShowsTheListAndDeletes) {
  StoreNumbers({u"F1.LVR,Invoice,1", u"F2.LVR,,2"});
  std::memcpy(s().szOvlFname_PS, u"F1.LVR", 14);
  std::vector<std::u16string> rows, afterFirst;
  bool listEnabled = true, downloadEnabled = true;
  int focus = 0;
  const INT32 r = Run(
      [&](HWND d) {
        rows = Rows(d);
        downloadEnabled = IsWindowEnabled(GetDlgItem(d, kDownload));
        plat::ui::Click(GetDlgItem(d, kDelete));
        afterFirst = Stored();
        plat::ui::Click(GetDlgItem(d, kDelete));
        listEnabled = IsWindowEnabled(GetDlgItem(d, kForms));
        focus = GetDlgCtrlID(GetFocus());
        plat::ui::Click(GetDlgItem(d, IDCANCEL));
      },
      u"", 195);
  EXPECT_EQ(rows, (std::vector<std::u16string>{u"F1.LVR (Invoice) This Computer", u"F2.LVR Printer"}));
  EXPECT_FALSE(downloadEnabled) << "the download manager is not installed";
  EXPECT_EQ(afterFirst, (std::vector<std::u16string>{u"F2.LVR,,2"}));
  EXPECT_TRUE(Stored().empty());
  EXPECT_FALSE(listEnabled);
  EXPECT_EQ(focus, kManage);
  EXPECT_EQ(r, IDOK) << "the stored list changed";
  EXPECT_EQ(s().szOvlFname_PS[0], 0);
  EXPECT_EQ(+s().nFormListPos, -1);
}

// The printer's form joins the driver's list; a form typed in by hand must
// have a name of its own at its location before OK is offered; removing the
// printer's form puts it back among the available ones. OK rebuilds the
// sheet's list, which the overlay dialog stores at once (its Cancel then
// answers OK); the printer's forms that the driver does not list do not
// outlive the dialog.
TEST_F(NumberedFormsDialog, ManagesTheDriversList) {
  StoreNumbers({u"F1.LVR,Invoice,1"});
  AddDeviceForm("DEV.LVR", "Device form", 2);
  AddDeviceForm("OLD.LVR", "Old", 2);
  struct {
    int available = -1, drivers = -1, afterAdd = -1, afterRemove = -1;
    bool okEmpty = true, okDuplicate = true, okUnique = false, fileEditOfDeviceForm = true;
  } seen;
  manage = [&](HWND d) {
    HWND available = GetDlgItem(d, kAvailable), drivers = GetDlgItem(d, kDriverList);
    seen.available = Items(available);
    seen.drivers = Items(drivers);
    SelectRow(available, 0);
    plat::ui::Click(GetDlgItem(d, kAddSel));
    seen.afterAdd = Items(drivers);
    SelectRow(drivers, 1);
    seen.fileEditOfDeviceForm = Enabled(d, kFile);
    plat::ui::Click(GetDlgItem(d, kNew));
    seen.okEmpty = Enabled(d, IDOK);
    plat::ui::Type(GetDlgItem(d, kFile), u"f1.lvr");
    seen.okDuplicate = Enabled(d, IDOK);
    plat::ui::Type(GetDlgItem(d, kFile), u"F3.LVR");
    plat::ui::Type(GetDlgItem(d, kName), u"Memo");
    seen.okUnique = Enabled(d, IDOK);
    SelectRow(drivers, 1);
    plat::ui::Click(GetDlgItem(d, kRemove));
    seen.afterRemove = Items(available);
    plat::ui::Click(GetDlgItem(d, IDOK));
  };
  std::vector<std::u16string> rows;
  const INT32 r = Run(
      [&](HWND d) {
        plat::ui::Click(GetDlgItem(d, kManage));
        rows = Rows(d);
        plat::ui::Click(GetDlgItem(d, IDCANCEL));
      },
      u"", 195);
  EXPECT_EQ(r, IDOK) << "the stored list changed: the page refills its list";
  EXPECT_EQ(seen.available, 2);
  EXPECT_EQ(seen.drivers, 1);
  EXPECT_EQ(seen.afterAdd, 2);
  EXPECT_FALSE(seen.fileEditOfDeviceForm) << "the printer's form keeps its file name";
  EXPECT_FALSE(seen.okEmpty);
  EXPECT_FALSE(seen.okDuplicate) << "the same file name at the same location, in other letter case";
  EXPECT_TRUE(seen.okUnique);
  EXPECT_EQ(seen.afterRemove, 2);
  EXPECT_EQ(rows, (std::vector<std::u16string>{u"F1.LVR (Invoice) This Computer", u"F3.LVR (Memo) This Computer"}));
  EXPECT_EQ(Stored(), (std::vector<std::u16string>{u"F1.LVR,Invoice,1", u"F3.LVR,Memo,1"}));
  int records = 0;
  for (const FormNumberRecord* r = numbers->pFirst; r; r = r->pNext) ++records;
  EXPECT_EQ(records, 2) << "the printer's unlisted forms are dropped";
}

// Without the printer's side (194): the model's short-name rule and the
// location decide whether an entry may be kept; Cancel leaves the list.
TEST_F(NumberedFormsDialog, ShortNamesAndCancel) {
  g_pModelTable->nOvlFormMngDlgType = 2;
  StoreNumbers({u"F1.LVR,Invoice,1"});
  struct Case {
    INT32 rule;
    const char16_t* name;
    bool ok;
  } const cases[] = {
      {2, u"NINECHARS.LVR", false}, {2, u"NOEXT", false},  {2, u"FORM.LVR", true},
      {2, u"A+B.LVR", false},       {1, u"NINECHARS.LVR", true}, {1, u"F1.LVR", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::Utf16ToUtf8(c.name));
    g_pModelTable->nOvlFormFileNameRule = c.rule;
    bool ok = !c.ok, hasAvailable = true;
    manage = [&](HWND d) {
      hasAvailable = GetDlgItem(d, kAvailable) != nullptr;
      plat::ui::Click(GetDlgItem(d, kNew));
      plat::ui::Type(GetDlgItem(d, kFile), c.name);
      ok = Enabled(d, IDOK);
      plat::ui::Click(GetDlgItem(d, IDCANCEL));
    };
    std::vector<std::u16string> rows;
    const INT32 r = Run(
        [&](HWND d) {
          plat::ui::Click(GetDlgItem(d, kManage));
          rows = Rows(d);
          plat::ui::Click(GetDlgItem(d, IDCANCEL));
        },
        u"", 195);
    EXPECT_FALSE(hasAvailable);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(rows, (std::vector<std::u16string>{u"F1.LVR (Invoice) This Computer"}));
    EXPECT_EQ(r, IDCANCEL);
  }
  EXPECT_EQ(Stored(), (std::vector<std::u16string>{u"F1.LVR,Invoice,1"}));
}

}  // namespace
