// Test fixture of the document pages: a PostScript document sheet (its
// settings, public DEVMODE, device option area and UI state) behind the
// Basic and Layout pages of the library's templates, run as a modeless
// property sheet that the test drives as a user would.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "constraints/constraints.h"
#include "dproc.h"
#include "model/default_settings.h"
#include "model/library_state.h"
#include "pages/pages.h"
#include "plat/commctrl.h"
#include "plat/gdi.h"
#include "plat/prsht.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "settings/sheet_context.h"

namespace page_test {

class PageSheet : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { AttachLibrary(std::u16string((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/")).c_str()); }
  static void TearDownTestSuite() { DetachLibrary(); }

  std::vector<BYTE> doc = std::vector<BYTE>(sheet::kDocBlockBytes);
  OEMUIPSPARAM uips{};
  OEMCUIPPARAM cuip{};
  std::unique_ptr<OEMDEV> settings = std::make_unique<OEMDEV>(g_DefaultDocSettings);
  DEVMODEW dm{};
  HWND sheet = nullptr;

  OEMDEV& s() { return *settings; }

  void SetUp() override {
    ForgetSheetMarks();
    plat::ui::ClearMessageBoxes();
    doc[0] = 1, doc[1] = 1;
    uips.cbSize = sizeof uips;
    uips.pOEMDM = settings.get();
    uips.pPublicDM = &dm;
    dm.dmSize = sizeof dm;
    cuip.cbSize = sizeof cuip;
    cuip.pPublicDM = &dm;
    cuip.pOEMDM = settings.get();
    const OEMUIPSPARAM* p = &uips;
    std::memcpy(doc.data() + sheet::kDocOemUipsParam, &p, sizeof p);
    const OEMCUIPPARAM* c = &cuip;
    std::memcpy(doc.data() + sheet::kDocOemCuipParam, &c, sizeof c);
  }

  void TearDown() override {
    if (sheet) DestroyWindow(sheet);
    plat::ui::OnModal({});
  }

  // Opens the sheet with the Basic and the Layout page; the Basic page is active.
  void Open() {
    PROPSHEETPAGEW pages[2] = {};
    for (int i = 0; i < 2; ++i) {
      pages[i].dwSize = sizeof pages[i];
      pages[i].hInstance = g_hDlgResInst;
      pages[i].pszTemplate = MAKEINTRESOURCEW(100 + i);
      pages[i].pfnDlgProc = i == 0 ? Prc_DocPaper1Proc : Prc_DocPaper2Proc;
      pages[i].lParam = reinterpret_cast<LPARAM>(doc.data());
    }
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    h.dwFlags = PSH_MODELESS | PSH_PROPSHEETPAGE;
    h.nPages = 2;
    h.ppsp = pages;
    sheet = reinterpret_cast<HWND>(PropertySheetW(&h));
    ASSERT_TRUE(IsWindow(sheet));
    Pump();
  }

  // Opens a sheet with the one page of that template and procedure.
  void OpenSingle(int templateId, DLGPROC proc) {
    PROPSHEETPAGEW page{};
    page.dwSize = sizeof page;
    page.hInstance = g_hDlgResInst;
    page.pszTemplate = MAKEINTRESOURCEW(templateId);
    page.pfnDlgProc = proc;
    page.lParam = reinterpret_cast<LPARAM>(doc.data());
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    h.dwFlags = PSH_MODELESS | PSH_PROPSHEETPAGE;
    h.nPages = 1;
    h.ppsp = &page;
    sheet = reinterpret_cast<HWND>(PropertySheetW(&h));
    ASSERT_TRUE(IsWindow(sheet));
    Pump();
  }

  void Pump() {
    MSG m;
    for (int guard = 0; guard < 10000 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); ++guard)
      if (!sheet || !IsWindow(sheet) || !PropSheet_IsDialogMessage(sheet, &m)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
      }
  }

  // Adds a printer of the sample driver (kept in the caller's temporary
  // store) and makes it the sheet's printer; null when it cannot be added.
  HANDLE AddSamplePrinter(std::u16string name, std::u16string port = u"LPT1:") {
    plat::settings::SetAdministrator(true);
    std::u16string driver = u"ORVENTA Sample Color PS", path = ZEMRA_PACKAGE_DIR_U16;
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = driver.data();
    di.pDriverPath = path.data();
    if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di))) return nullptr;
    PRINTER_INFO_2W pi{};
    pi.pPrinterName = name.data();
    pi.pDriverName = driver.data();
    pi.pPortName = port.data();
    uips.hPrinter = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    return uips.hPrinter;
  }
  HWND Page() { return PropSheet_GetCurrentPageHwnd(sheet); }
  HWND Ctl(int id) { return GetDlgItem(Page(), id); }
  void ShowPage(int index) {
    PostMessageW(sheet, PSM_SETCURSEL, static_cast<WPARAM>(index), 0);
    Pump();
  }

  // Picks the combo entry whose record carries the key; false when none does.
  bool PickKey(int id, const char* key) {
    HWND combo = Ctl(id);
    const LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      const auto* head = reinterpret_cast<const FeatureOptionHead*>(SendMessageW(combo, CB_GETITEMDATA, i, 0));
      if (head && std::strcmp(head->szKey, key) == 0) {
        plat::ui::Pick(combo, static_cast<int>(i));
        Pump();
        return true;
      }
    }
    return false;
  }
  std::string SelectedKey(int id) {
    HWND combo = Ctl(id);
    const LRESULT sel = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    if (sel < 0) return {};
    const auto* head = reinterpret_cast<const FeatureOptionHead*>(SendMessageW(combo, CB_GETITEMDATA, sel, 0));
    return head ? head->szKey : "";
  }
  std::u16string Text(int id) {
    WCHAR t[600] = {};
    GetDlgItemTextW(Page(), id, t, 600);
    return t;
  }
  void Click(int id) {
    plat::ui::Click(Ctl(id));
    Pump();
  }
  void Type(int id, const std::u16string& text) {
    plat::ui::Type(Ctl(id), text);
    Pump();
  }
  bool Checked(int id) { return SendMessageW(Ctl(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

  // Sends a property-sheet notification to the active page; the page's result
  // (DWLP_MSGRESULT for kill-active).
  LONG_PTR Notify(int code) {
    NMHDR hdr{};
    hdr.hwndFrom = sheet;
    hdr.code = static_cast<UINT>(code);
    SetWindowLongPtrW(Page(), DWLP_MSGRESULT, 0);
    const LRESULT r = SendMessageW(Page(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&hdr));
    return code == static_cast<int>(PSN_KILLACTIVE) ? GetWindowLongPtrW(Page(), DWLP_MSGRESULT) : r;
  }

  // The preview, painted now; its pixels read through its window DC.
 public:
  struct Preview {
    HWND control;
    HDC dc;
    RECT client;
    COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }
  };

 protected:
  Preview PaintPreview() {
    HWND c = Ctl(1235);
    InvalidateRect(c, nullptr, FALSE);
    UpdateWindow(c);
    Preview p{c, GetDC(c), {}};
    GetClientRect(c, &p.client);
    return p;
  }
  void Release(Preview& p) { ReleaseDC(p.control, p.dc); }
};

}  // namespace page_test
