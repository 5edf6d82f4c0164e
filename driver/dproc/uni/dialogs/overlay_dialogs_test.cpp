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
#include "settings/sheet_context.h"
#include "store/temp_store.h"

namespace {

using page_test::PageSheet;
constexpr int kForms = 1326, kImport = 1277, kDelete = 1278, kInfo = 1436, kPages = 1272, kPlacement = 1275;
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
  INT32 Run(std::function<void(HWND)> script, std::u16string file = u"") {
    plat::ui::OnModal([script, file](plat::ui::Modal& m) {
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
    });
    const INT32 r = MyDialogBox(g_hDlgResInst, nullptr, 119, OverlayInfoDlgProc, reinterpret_cast<LPARAM>(&psp));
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

}  // namespace
