// My Tab driven as its users reach it: the arrangement stored per user and
// per printer and read back (a damaged value reads as the entries it holds
// and stays as it was), the model's default, the management switches through
// the Settings page and its dialog, the settings-file sections, and the
// right-click menu of the document pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/vendor_name.h"
#include "byte_fields.h"
#include "model/device_options.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "mytab/mytab_host.h"
#include "mytab/mytab_store.h"
#include "pages/mytab_page.h"
#include "pages/page_fixture.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"
#include "store/temp_store.h"
#include "testsupport.h"

namespace page_test {
namespace {

namespace fs = std::filesystem;
using List = std::vector<INT32>;

const std::u16string kDriver = u"ORVENTA Sample Color PS";

class MyTab : public PageSheet {
 protected:
  plat::testing::TempStore store;
  HANDLE printer = nullptr;
  ModelTable savedMt{};
  std::vector<BYTE> prn = std::vector<BYTE>(sheet::kPrnBlockBytes);
  PROPSHEETPAGEW docPage{};  // the page context of the document sheet
  std::vector<int> menus;  // the commands of every pop-up menu shown
  std::vector<std::u16string> menuTexts;  // and their texts, in the same order
  UINT pick = 0;           // the command the user picks from it
  POINT menuAt{};          // where the last pop-up menu opened (screen)
  std::function<void(HWND)> onEditDialog;  // plays the user in the edit dialog (template 820)

  void SetUp() override {
    PageSheet::SetUp();
    savedMt = *g_pModelTable;
    plat::settings::SetAdministrator(true);
    std::u16string driver = kDriver, path = std::u16string(ZEMRA_PACKAGE_DIR_U16);
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = driver.data();
    di.pDriverPath = path.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
    std::u16string name = u"Front Desk", port = u"LPT1:";
    PRINTER_INFO_2W pi{};
    pi.pPrinterName = name.data();
    pi.pDriverName = driver.data();
    pi.pPortName = port.data();
    printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(printer, nullptr);
    uips.hPrinter = printer;
    docPage.dwSize = sizeof docPage;
    docPage.lParam = reinterpret_cast<LPARAM>(doc.data());
    DocArea() = g_DefaultDevOption;
    prn[0] = 1, prn[1] = 2;
    BYTE* d = doc.data();
    std::memcpy(prn.data() + sheet::kPrnDocBlock, &d, sizeof d);
    std::memcpy(prn.data() + sheet::kPrnPrinter, &printer, sizeof printer);
    PrnArea() = g_DefaultDevOption;
    plat::ui::OnModal([this](plat::ui::Modal& m) {
      if (m.kind == plat::ui::ModalKind::Dialog && GetDlgItem(m.hwnd, 843) && onEditDialog) {
        onEditDialog(m.hwnd);
        return;
      }
      if (m.kind != plat::ui::ModalKind::PopupMenu) return;
      HMENU pop = static_cast<HMENU>(m.data);
      menuAt = m.pt;
      menus.clear();
      menuTexts.clear();
      auto text = [](HMENU m, int i) {
        WCHAR buf[300] = {};
        GetMenuStringW(m, static_cast<UINT>(i), buf, 300, MF_BYPOSITION);
        return std::u16string(buf);
      };
      for (int i = 0; i < GetMenuItemCount(pop); ++i) {
        if (HMENU sub = GetSubMenu(pop, i)) {
          for (int k = 0; k < GetMenuItemCount(sub); ++k) {
            menus.push_back(static_cast<int>(GetMenuItemID(sub, k)));
            menuTexts.push_back(text(sub, k));
          }
        } else {
          menus.push_back(static_cast<int>(GetMenuItemID(pop, i)));
          menuTexts.push_back(text(pop, i));
        }
      }
      m.result = pick;
    });
  }
  void TearDown() override {
    if (sheet) DestroyWindow(sheet), sheet = nullptr;
    CloseMyTabContext(Ctx());
    PageSheet::TearDown();
    if (printer) ClosePrinter(printer);
    *g_pModelTable = savedMt;
  }

  DevOptionArea& DocArea() { return *reinterpret_cast<DevOptionArea*>(doc.data() + sheet::kDocDevOptions); }
  DevOptionArea& PrnArea() { return *reinterpret_cast<DevOptionArea*>(prn.data() + sheet::kPrnDevOptions); }
  const void* Ctx() { return &docPage; }
  BYTE* DocUi() { return doc.data() + sheet::kDocUiState; }

  std::u16string UserKey() {
    WCHAR path[1024];
    EXPECT_TRUE(BuildMyTabUserKeyPath(printer, path, 1024));
    return path;
  }
  // The raw bytes of a per-user value; empty when absent.
  std::vector<BYTE> UserValue(const char16_t* name) {
    HKEY key = nullptr;
    std::vector<BYTE> out;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, UserKey().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
      out.resize(size);
      RegQueryValueExW(key, name, nullptr, &type, out.data(), &size);
    }
    RegCloseKey(key);
    return out;
  }
  void PutUserValue(const char16_t* name, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, UserKey().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_BINARY, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
  }
  std::vector<BYTE> PrinterValue() {
    DWORD type = 0, needed = 0;
    GetPrinterDataW(printer, u"MyTabData", &type, nullptr, 0, &needed);
    std::vector<BYTE> out(needed);
    if (needed) GetPrinterDataW(printer, u"MyTabData", &type, out.data(), needed, &needed);
    return out;
  }
  static std::vector<BYTE> Bytes(const List& list) {
    std::vector<BYTE> b(list.size() * 4);
    std::memcpy(b.data(), list.data(), b.size());
    return b;
  }
  static List Values(const std::vector<BYTE>& b) {
    List l(b.size() / 4);
    std::memcpy(l.data(), b.data(), l.size() * 4);
    return l;
  }
  // The context's arrangement up to and with its terminator.
  List Shown() {
    List l;
    const mytab::Context* c = GetMyTabContext(nullptr, Ctx());
    if (!c || !c->arrangement) return l;
    for (int i = 0; i < c->capacity; ++i) {
      l.push_back(c->arrangement[i]);
      if (!c->arrangement[i]) break;
    }
    return l;
  }
  List Reload() {
    CloseMyTabContext(Ctx());
    EXPECT_NE(OpenMyTabContext(Ctx()), nullptr);
    return Shown();
  }

  void OpenPrinterSettings() {
    PROPSHEETPAGEW page{};
    page.dwSize = sizeof page;
    page.hInstance = g_hDlgResInst;
    page.pszTemplate = MAKEINTRESOURCEW(157);
    page.pfnDlgProc = Prc_PrnSettingsProc;
    page.lParam = reinterpret_cast<LPARAM>(prn.data());
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    h.dwFlags = PSH_MODELESS | PSH_PROPSHEETPAGE;
    h.nPages = 1;
    h.ppsp = &page;
    sheet = reinterpret_cast<HWND>(PropertySheetW(&h));
    ASSERT_TRUE(IsWindow(sheet));
    Pump();
  }

  // The sheet as the UI plug-in adds its pages when the model offers My Tab:
  // the My Tab page first (the active page), then Basic, Layout and
  // Finishing.
  void OpenWithMyTab() {
    StoreField<INT32>(DocUi(), mytab::kUiPresent, 1);
    const struct {
      int id;
      DLGPROC proc;
    } rows[] = {{800, Prc_DocMyTabProc}, {100, Prc_DocPaper1Proc}, {101, Prc_DocPaper2Proc},
                {110, Prc_DocFinishingProc_T2}};
    PROPSHEETPAGEW pages[4] = {};
    for (int i = 0; i < 4; ++i) {
      pages[i].dwSize = sizeof pages[i];
      pages[i].hInstance = g_hDlgResInst;
      pages[i].pszTemplate = MAKEINTRESOURCEW(rows[i].id);
      pages[i].pfnDlgProc = rows[i].proc;
      pages[i].lParam = reinterpret_cast<LPARAM>(doc.data());
    }
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    h.dwFlags = PSH_MODELESS | PSH_PROPSHEETPAGE;
    h.nPages = 4;
    h.ppsp = pages;
    sheet = reinterpret_cast<HWND>(PropertySheetW(&h));
    ASSERT_TRUE(IsWindow(sheet));
    Pump();
  }
  mytab::Context* Live() { return GetMyTabContext(nullptr, Ctx()); }
  HWND Child() { return Live() ? Live()->child : nullptr; }
  HWND Clone(int id) { return GetDlgItem(Child(), id); }
  // A rectangle of the child in dialog units, in pixels.
  RECT Units(int x, int y, int cx, int cy) {
    RECT r{x, y, x + cx, y + cy};
    MapDialogRect(Child(), &r);
    return r;
  }
  RECT InChild(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    MapWindowPoints(nullptr, Child(), reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  void Arrange(const List& list) { PutUserValue(u"MyTabData", list.data(), static_cast<DWORD>(list.size() * 4)); }
  void HideGuide() {
    const INT32 hidden = 1;
    PutUserValue(u"MyTabInfo", &hidden, 4);
  }
  // Every group the sheet offers, in list order, split over the columns.
  List EveryGroup() {
    List left, right;
    const INT32* a = Live()->available;
    bool toLeft = true;
    for (int i = 0; a[i] != 0;) {
      ++i;  // the page
      while (a[i] != mytab::kPageEnd) {
        (toLeft ? left : right).push_back(a[i]);
        toLeft = !toLeft;
        while (a[i] != mytab::kGroupEnd) ++i;
        ++i;
      }
      ++i;
    }
    left.push_back(-1);
    left.insert(left.end(), right.begin(), right.end());
    left.push_back(0);
    return left;
  }

  // A right-click at the middle of the control of the active page; a static
  // or disabled control gets no mouse input, so the page is the window
  // clicked.
  void RightClick(int id, bool onPage = false) {
    RECT r{};
    GetWindowRect(Ctl(id), &r);
    menus.clear();
    SendMessageW(Page(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(onPage ? Page() : Ctl(id)),
                 MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    Pump();
  }
};

TEST_F(MyTab, TheModelsDefaultIsOrderedByPosition) {
  // The sample model lists MyTab_Left02 before MyTab_Left01.
  DWORD size = 0;
  INT32* list = BuildDefaultMyTabArrangement(&size);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(List(list, list + size / 4), (List{1063, 1001, -1, 1036, 1008, 0}));
  GlobalFree(list);
  // Nothing stored: the sheet shows the model's default.
  ASSERT_NE(OpenMyTabContext(Ctx()), nullptr);
  EXPECT_EQ(Shown(), (List{1063, 1001, -1, 1036, 1008, 0}));
}

TEST_F(MyTab, TheUsersArrangementIsStoredAndReadBack) {
  EXPECT_EQ(UserKey(), u"Software\\" + std::u16string(g_szVendorName) + u"\\" + kDriver + u"\\Front Desk");
  ASSERT_NE(OpenMyTabContext(Ctx()), nullptr);
  mytab::Context* c = GetMyTabContext(nullptr, Ctx());
  const List wanted{2170, -1, 1026, 1063, 0};
  std::copy(wanted.begin(), wanted.end(), c->arrangement);
  SaveMyTabArrangement(Ctx());
  EXPECT_EQ(Values(UserValue(u"MyTabData")), wanted);
  EXPECT_TRUE(PrinterValue().empty()) << "not shared: the printer keeps no arrangement";
  EXPECT_EQ(Reload(), wanted);
}

TEST_F(MyTab, ADamagedStoredArrangementReadsAsItsWholeEntriesAndStaysAsItWas) {
  struct Case {
    const char* name;
    std::vector<BYTE> stored;
    List shown;
  } cases[] = {
      {"no terminator", Bytes({1063, -1, 1036}), {1063, -1, 1036, 0}},
      {"half an entry at the end", [] {
         auto b = Bytes({2170, -1, 1026});
         b.push_back(0x12), b.push_back(0x34);
         return b;
       }(), {2170, -1, 1026, 0}},
      {"no separator", Bytes({1063, 1001, 0}), {1063, 1001, 0}},
      {"shorter than an entry: the model default", {0x01, 0x02}, {1063, 1001, -1, 1036, 1008, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PutUserValue(u"MyTabData", k.stored.data(), static_cast<DWORD>(k.stored.size()));
    EXPECT_EQ(Reload(), k.shown);
    EXPECT_EQ(UserValue(u"MyTabData"), k.stored) << "reading changes nothing stored";
  }
  // A list longer than the sheet can show is cut to its buffer, terminated.
  const List longList(2000, 1063);
  PutUserValue(u"MyTabData", longList.data(), static_cast<DWORD>(longList.size() * 4));
  const List shown = Reload();
  const mytab::Context* c = GetMyTabContext(nullptr, Ctx());
  ASSERT_EQ(shown.size(), static_cast<size_t>(c->capacity));
  EXPECT_EQ(shown.back(), 0);
  // The shared arrangement of printer data reads the same way.
  DocArea().MT_MngOpen = 1, DocArea().MT_MngShare = 1;
  const auto shared = Bytes({1036, -1});
  SetPrinterDataW(printer, u"MyTabData", REG_BINARY, shared.data(), static_cast<DWORD>(shared.size()));
  EXPECT_EQ(Reload(), (List{1036, -1, 0}));
}

TEST_F(MyTab, TheSettingsPageSyncsAndPublishesTheManagement) {
  // Not shared: the guide switch follows the user's "MyTabInfo" when the
  // page opens, and apply writes it back.
  PrnArea().MT_MngOpen = 1, PrnArea().MT_MngShare = 0, PrnArea().MT_MngGuide = 1;
  const INT32 hidden = 1;
  PutUserValue(u"MyTabInfo", &hidden, 4);
  OpenPrinterSettings();
  EXPECT_EQ(PrnArea().MT_MngGuide, 0);
  PrnArea().MT_MngGuide = 1;
  Notify(PSN_APPLY);
  EXPECT_EQ(Values(UserValue(u"MyTabInfo")), List{0});
  EXPECT_TRUE(PrinterValue().empty());
  // Shared: apply publishes the user's arrangement to the printer, and the
  // model's live values follow the management.
  const List mine{1063, -1, 1008, 0};
  PutUserValue(u"MyTabData", mine.data(), 16);
  PrnArea().MT_MngShare = 1, PrnArea().MT_MngEdit = 0;
  Notify(PSN_APPLY);
  EXPECT_EQ(Values(PrinterValue()), mine);
  EXPECT_EQ(g_pModelTable->byMyTabEditUser, 0);
  EXPECT_EQ(g_pModelTable->byMyTabEdit, 0);
  // Management off: nothing is written, not even the guide.
  PrnArea().MT_MngOpen = 0, PrnArea().MT_MngShare = 0, PrnArea().MT_MngGuide = 0;
  Notify(PSN_APPLY);
  EXPECT_EQ(Values(UserValue(u"MyTabInfo")), List{0});
}

TEST_F(MyTab, TheManagementDialogEditsTheSwitches) {
  g_pModelTable->bMyTabManagement = 1;
  g_pModelTable->byMyTabOpen = g_pModelTable->byMyTabOpenUser = g_pModelTable->byMyTabOpenClient = 1;
  PrnArea().MT_MngOpen = 1, PrnArea().MT_MngShare = 0, PrnArea().MT_MngEdit = 1, PrnArea().MT_MngGuide = 0;
  OpenPrinterSettings();
  ASSERT_TRUE(IsWindowVisible(Ctl(860)));
  struct Seen {
    bool ticked[4];
    bool enabledAfterUntick[3];
    bool guideAfterShare;
  } seen{};
  auto script = [&](bool ok) {
    plat::ui::OnModal([&, ok](plat::ui::Modal& m) {
      if (m.kind != plat::ui::ModalKind::Dialog || !GetDlgItem(m.hwnd, 862)) return;
      HWND d = m.hwnd;
      for (int i = 0; i < 4; ++i) seen.ticked[i] = IsDlgButtonChecked(d, 862 + i) == BST_CHECKED;
      plat::ui::Click(GetDlgItem(d, 862));  // untick Show My Tab
      for (int i = 0; i < 3; ++i) seen.enabledAfterUntick[i] = IsWindowEnabled(GetDlgItem(d, 863 + i));
      plat::ui::Click(GetDlgItem(d, 862));
      plat::ui::Click(GetDlgItem(d, 863));  // share
      seen.guideAfterShare = IsWindowEnabled(GetDlgItem(d, 865));
      plat::ui::Click(GetDlgItem(d, 864));  // forbid editing
      plat::ui::Click(GetDlgItem(d, ok ? IDOK : IDCANCEL));
    });
  };
  script(false);
  Click(860);
  EXPECT_EQ(PrnArea().MT_MngShare, 0) << "Cancel changes nothing";
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheet, IDD_PSHEET_APPLYNOW)));
  // No "MyTabInfo" yet: the page's sync showed the guide.
  EXPECT_TRUE(seen.ticked[0] && !seen.ticked[1] && !seen.ticked[2] && seen.ticked[3]);
  for (bool e : seen.enabledAfterUntick) EXPECT_FALSE(e);
  EXPECT_FALSE(seen.guideAfterShare);
  script(true);
  Click(860);
  EXPECT_EQ(PrnArea().MT_MngOpen, 1);
  EXPECT_EQ(PrnArea().MT_MngShare, 1);
  EXPECT_EQ(PrnArea().MT_MngEdit, 0) << "Forbid editing ticked";
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(sheet, IDD_PSHEET_APPLYNOW)));
}

TEST_F(MyTab, SettingsFilesCarryTheManagementAndTheArrangement) {
  modeltest::TempDir dir;
  const std::u16string file = modeltest::Wide((dir.path() / "settings.ini").string());
  const std::u16string name = u"Front Desk";
  g_pModelTable->bMyTabManagement = 1;
  DevOptionArea area = g_DefaultDevOption;
  area.MT_MngOpen = 1, area.MT_MngShare = 0, area.MT_MngEdit = 1, area.MT_MngGuide = 1;
  const List arrangement{1063, 2170, -1, 1026, 0};
  PutUserValue(u"MyTabData", arrangement.data(), 20);
  ASSERT_TRUE(ExportMyTabSettings(printer, name.c_str(), file.c_str(), &area));
  auto key = [&](const char16_t* section, const char16_t* k) {
    return static_cast<int>(GetPrivateProfileIntW(section, k, -99, file.c_str()));
  };
  EXPECT_EQ(key(u"MyTab_Management", u"Type"), 2);
  EXPECT_EQ(key(u"MyTab_Management", u"MT_MngGuide"), 1);
  EXPECT_EQ(key(u"MyTab_Arrangement", u"Is_MyTab_Arrangement"), 1);
  EXPECT_EQ(key(u"MyTab_Arrangement", u"MyTab_Left01"), 1063);
  EXPECT_EQ(key(u"MyTab_Arrangement", u"MyTab_Left02"), 2170);
  EXPECT_EQ(key(u"MyTab_Arrangement", u"MyTab_Right01"), 1026);
  EXPECT_EQ(key(u"MyTab_Arrangement", u"MyTab_Right02"), -99);
  // Importing it into a fresh key rebuilds the same list.
  PutUserValue(u"MyTabData", "\0\0\0\0", 4);
  DevOptionArea into = g_DefaultDevOption;
  ASSERT_TRUE(ImportMyTabSettings(printer, name.c_str(), file.c_str(), &into));
  EXPECT_EQ(Values(UserValue(u"MyTabData")), arrangement);
  EXPECT_EQ(into.MT_MngGuide, 1);
  EXPECT_EQ(Values(UserValue(u"MyTabInfo")), List{0});
  // A missing MyTab_Left02 ends the left column, even with a MyTab_Left03.
  WritePrivateProfileStringW(u"MyTab_Arrangement", u"MyTab_Left02", nullptr, file.c_str());
  WritePrivateProfileStringW(u"MyTab_Arrangement", u"MyTab_Left03", u"1036", file.c_str());
  // Without an MT_MngGuide key, "MyTabInfo" follows the switch as it is.
  WritePrivateProfileStringW(u"MyTab_Management", u"MT_MngGuide", nullptr, file.c_str());
  into.MT_MngGuide = 0;
  ASSERT_TRUE(ImportMyTabSettings(printer, name.c_str(), file.c_str(), &into));
  EXPECT_EQ(Values(UserValue(u"MyTabData")), (List{1063, -1, 1026, 0}));
  EXPECT_EQ(Values(UserValue(u"MyTabInfo")), List{1});
  // Shared with no printer arrangement: the section holds only the mark.
  area.MT_MngShare = 1;
  ASSERT_TRUE(ExportMyTabSettings(printer, name.c_str(), file.c_str(), &area));
  WCHAR keys[256] = {};
  GetPrivateProfileStringW(u"MyTab_Arrangement", nullptr, u"", keys, 256, file.c_str());
  EXPECT_EQ(std::u16string(keys), u"Is_MyTab_Arrangement");
  EXPECT_EQ(key(u"MyTab_Arrangement", u"Is_MyTab_Arrangement"), 0);
  // Missing arguments are refused.
  EXPECT_FALSE(ExportMyTabSettings(printer, nullptr, file.c_str(), &area));
  EXPECT_FALSE(ImportMyTabSettings(printer, name.c_str(), file.c_str(), nullptr));
}

TEST_F(MyTab, TheRightClickMenuChangesTheArrangementFromAnOrdinaryPage) {
  StoreField<INT32>(DocUi(), mytab::kUiPresent, 1);
  Open();  // Basic and Layout
  ASSERT_NE(OpenMyTabContext(Ctx()), nullptr);
  ASSERT_EQ(Shown(), (List{1063, 1001, -1, 1036, 1008, 0}));
  // A static label of an arranged group: found by its registered rectangle;
  // an ordinary page offers only the two columns.
  pick = 903;
  RightClick(1001, true);
  EXPECT_EQ(menus, (std::vector<int>{902, 903}));
  EXPECT_EQ(Shown(), (List{1063, -1, 1036, 1008, 1001, 0}));
  EXPECT_EQ(Values(UserValue(u"MyTabData")), Shown()) << "saved at once";
  EXPECT_TRUE(GetMyTabContext(nullptr, Ctx())->flags & mytab::kFlagRebuild);
  // To the right again: nothing changes, nothing is saved.
  PutUserValue(u"MyTabData", "\0\0\0\0", 4);
  RightClick(1001);
  EXPECT_EQ(Values(UserValue(u"MyTabData")), List{0});
  // A control of a group on no list gets no menu (context help instead).
  pick = 902;
  RightClick(1131);
  EXPECT_TRUE(menus.empty());
  // A user the permission does not let edit gets no menu.
  mytab::Context* c = GetMyTabContext(nullptr, Ctx());
  c->permission = static_cast<mytab::Permission*>(GlobalAlloc(GPTR, sizeof(mytab::Permission)));
  *c->permission = {1, 0, 1};
  RightClick(1001);
  EXPECT_TRUE(menus.empty());
  // Without a My Tab page on the sheet the pages show their help.
  *c->permission = {1, 1, 1};
  StoreField<INT32>(DocUi(), mytab::kUiPresent, 0);
  RightClick(1001);
  EXPECT_TRUE(menus.empty());
}

// The menu's texts come from the display strings on every system: NT 4 sets
// them as the items' string type, later systems as their strings.
TEST_F(MyTab, TheRightClickMenuIsNamedOnEverySystem) {
  StoreField<INT32>(DocUi(), mytab::kUiPresent, 1);
  Open();
  ASSERT_NE(OpenMyTabContext(Ctx()), nullptr);
  WCHAR left[290] = {}, right[290] = {}, help[290] = {};
  ASSERT_TRUE(FindDispStringByKey(nullptr, "MRM_AddLeft", left));
  ASSERT_TRUE(FindDispStringByKey(nullptr, "MRM_AddRight", right));
  ASSERT_TRUE(FindDispStringByKey(nullptr, "MRM_Help", help));
  const DWORD major = plat::settings::OsMajor(), minor = plat::settings::OsMinor(), build = plat::settings::OsBuild();
  struct Case {
    DWORD major, minor;
    std::vector<int> commands;
    std::vector<std::u16string> texts;
  } cases[] = {
      {10, 0, {902, 903}, {left, right}},
      {4, 0, {901, 0, 902, 903}, {help, u"", left, right}},  // help and its separator stay before Vista
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.major);
    plat::settings::SetOsVersion(c.major, c.minor, 1381);
    pick = 0;
    RightClick(1001, true);
    EXPECT_EQ(menus, c.commands);
    EXPECT_EQ(menuTexts, c.texts);
  }
  plat::settings::SetOsVersion(major, minor, build);
}

// On a sheet with My Tab each source page registers its controls in its row
// and revalidates through the shared routine when it becomes active.
TEST_F(MyTab, EverySourcePageRegistersInItsRow) {
  struct Case {
    int templateId;
    DLGPROC proc;
    int row;
  } cases[] = {{105, Prc_DocQualityProc, 3}, {113, Prc_DocCoverPageProc_T2, 4}, {104, Prc_DocWOProc, 5},
               {187, Prc_DocOtherProc, 6},   {110, Prc_DocFinishingProc_T2, 2}};
  StoreField<INT32>(DocUi(), mytab::kUiPresent, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.templateId);
    EXPECT_EQ(FindMyTabPageIndex(c.templateId), c.row);
    OpenSingle(c.templateId, c.proc);
    EXPECT_EQ(GetWindowLongPtrW(Page(), GWLP_ID), c.templateId);
    EXPECT_NE(LoadField<void*>(DocUi(), mytab::kUiRegistrations + c.row * 8), nullptr);
    DestroyWindow(sheet), sheet = nullptr;
    EXPECT_EQ(LoadField<void*>(DocUi(), mytab::kUiRegistrations + c.row * 8), nullptr);
  }
}

// The Other page's Default button that changed something tells My Tab to
// revalidate its hosted pages; one that changed nothing does not.
TEST_F(MyTab, TheOtherPagesDefaultMarksTheMyTabContext) {
  OpenSingle(187, Prc_DocOtherProc);
  ASSERT_NE(OpenMyTabContext(Ctx()), nullptr);
  mytab::Context* c = GetMyTabContext(nullptr, Ctx());
  Click(1032);  // the page now holds the defaults
  c->changed = 0;
  Click(1032);
  EXPECT_EQ(c->changed, 0) << "nothing differed from the defaults";
  s().bRectOutMode = static_cast<BYTE>(!g_DefaultDocSettings.bRectOutMode);
  Click(1032);
  EXPECT_EQ(s().bRectOutMode, g_DefaultDocSettings.bRectOutMode);
  EXPECT_EQ(c->changed, 1);
}

TEST_F(MyTab, TheInitializePageIsNoSourceOfGroups) {
  StoreField<INT32>(DocUi(), mytab::kUiPresent, 1);
  OpenSingle(161, Prc_DocInitializeProc);
  ASSERT_NE(OpenMyTabContext(Ctx()), nullptr);
  pick = 902;
  RightClick(1866);
  EXPECT_TRUE(menus.empty()) << "no My Tab group holds its controls";
  for (int row = 0; row < mytab::kPageRows; ++row)
    EXPECT_EQ(LoadField<void*>(DocUi(), mytab::kUiRegistrations + row * 8), nullptr);
}

TEST_F(MyTab, PagesRegisterTheirControlsWhileTheSheetHasMyTab) {
  StoreField<INT32>(DocUi(), mytab::kUiPresent, 1);
  Open();
  const auto* rows = LoadField<const mytab::Registration*>(DocUi(), mytab::kUiRegistrations);
  ASSERT_NE(rows, nullptr) << "the Basic page is row 0";
  bool found = false;
  for (const mytab::Registration* r = rows; r->id; ++r)
    if (r->id == 1001) {
      RECT want{};
      GetWindowRect(GetDlgItem(Page(), 1001), &want);
      MapWindowPoints(nullptr, Page(), reinterpret_cast<POINT*>(&want), 2);
      EXPECT_TRUE(EqualRect(&r->rect, &want));
      found = true;
    }
  EXPECT_TRUE(found);
  // The sheet closes while the My Tab page is the current one: the pages'
  // lists are freed all the same.
  ASSERT_NE(OpenMyTabContext(Ctx()), nullptr);
  GetMyTabContext(nullptr, Ctx())->magic = mytab::kMagic;
  ShowPage(1);
  DestroyWindow(sheet), sheet = nullptr;
  for (int row = 0; row < mytab::kPageRows; ++row)
    EXPECT_EQ(LoadField<void*>(DocUi(), mytab::kUiRegistrations + row * 8), nullptr) << "freed with the page " << row;
}


// The My Tab page lays the arranged groups out in two columns of its child,
// below the guide when it is shown; each clone carries its source id.
TEST_F(MyTab, TheChildLaysOutTheArrangedGroupsInItsColumns) {
  struct Case {
    const char* name;
    bool guide;
    List arrangement;
    int id, x, y;  // a clone and where it stands, in dialog units
    int separatorTop;
  } cases[] = {
      // The output size label: 12 units in from the left column.
      {"no guide", false, {1036, -1, 0}, 1036, 17 + 12, 1 + 4, 4},
      // Below the guide (68 units) both columns start at 73.
      {"guide, left", true, {1063, -1, 1001, 0}, 1063, 17, 73, 72},
      {"guide, right", true, {1063, -1, 1001, 0}, 1001, 194, 73, 72},
      // A group below another keeps 4 units from it (1001 is 9 high, its
      // combo counts 16 from 10 units down).
      {"second group", false, {1001, 1063, -1, 0}, 1063, 17, 5 + 26 + 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.guide) HideGuide();
    else PutUserValue(u"MyTabInfo", "\0\0\0\0", 4);
    Arrange(c.arrangement);
    OpenWithMyTab();
    ASSERT_NE(Child(), nullptr);
    HWND clone = Clone(c.id);
    ASSERT_NE(clone, nullptr);
    const RECT at = InChild(clone), want = Units(c.x, c.y, 1, 1);
    EXPECT_EQ(at.left, want.left);
    EXPECT_EQ(at.top, want.top);
    EXPECT_EQ(InChild(GetDlgItem(Child(), 1135)).top, Units(0, c.separatorTop, 1, 1).top);
    EXPECT_EQ(IsWindowVisible(GetDlgItem(Child(), 816)) != 0, c.guide);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(Page(), 836))) << "the content fits";
    // The source page initialised its clones: texts and states as on the page.
    if (c.id == 1063) {
      EXPECT_EQ(SendMessageW(Clone(1020), BM_GETCHECK, 0, 0) == BST_CHECKED, s().nOrientation == 1);
    }
    DestroyWindow(sheet), sheet = nullptr;
    EXPECT_EQ(Live(), nullptr) << "the context goes with the page";
  }
}

// Changes made on My Tab are the changes the source pages make: the same
// typing and clicks give the same settings, the constraint rules' forced
// changes and messages included.
TEST_F(MyTab, ACloneChangesTheSettingsAsItsSourcePageDoes) {
  struct Result {
    OEMDEV settings;
    std::vector<std::u16string> messages;
  };
  // Each play on a sheet state as the host makes it.
  const std::vector<BYTE> fresh = doc;
  auto play = [&](bool inMyTab) {
    std::copy(fresh.begin(), fresh.end(), doc.begin());
    *settings = g_DefaultDocSettings;
    plat::ui::ClearMessageBoxes();
    Arrange({1064, 1014, -1, 1026, 0});
    HWND copies = nullptr, staple = nullptr;
    if (inMyTab) {
      OpenWithMyTab();
      copies = Clone(1011), staple = Clone(1026);
    } else {
      Open();
      copies = Ctl(1011);
    }
    EXPECT_NE(copies, nullptr);
    // Ten to a hundred copies are collated (a forced change with its message).
    plat::ui::Type(copies, u"20");
    Pump();
    if (!inMyTab) {
      // Staple is on the Finishing page of an ordinary sheet.
      DestroyWindow(sheet), sheet = nullptr;
      OpenSingle(110, Prc_DocFinishingProc_T2);
      staple = Ctl(1026);
    }
    EXPECT_NE(staple, nullptr);
    plat::ui::Click(staple);
    Pump();
    Result r{*settings, {}};
    for (const auto& m : plat::ui::MessageBoxes()) r.messages.push_back(m.text);
    DestroyWindow(sheet), sheet = nullptr;
    CloseMyTabContext(Ctx());
    return r;
  };
  const Result page = play(false), mine = play(true);
  EXPECT_EQ(mine.settings.nCopies, 20);
  EXPECT_EQ(mine.settings.bCollate, 1) << "the forced change";
  EXPECT_EQ(mine.settings.bStaple, 1);
  EXPECT_EQ(mine.messages, page.messages);
  const BYTE* a = reinterpret_cast<const BYTE*>(&page.settings);
  const BYTE* b = reinterpret_cast<const BYTE*>(&mine.settings);
  for (size_t i = 0; i < sizeof(OEMDEV); ++i) EXPECT_EQ(a[i], b[i]) << "settings byte " << i;
}


// A long My Tab scrolls: 30 pixels a wheel notch, page down stops at the
// end, nothing moves at the top, and a clone that takes the focus below the
// visible part brings its group into view.
TEST_F(MyTab, TheChildScrollsThroughEveryGroup) {
  OpenWithMyTab();
  const List every = EveryGroup();
  DestroyWindow(sheet), sheet = nullptr;
  Arrange(every);
  OpenWithMyTab();
  HWND bar = GetDlgItem(Page(), 836);
  ASSERT_TRUE(IsWindowVisible(bar));
  mytab::Context* c = Live();
  HWND probe = Clone(1063);
  ASSERT_NE(probe, nullptr);
  const LONG start = InChild(probe).top;
  SetFocus(bar);
  SendMessageW(Page(), WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
  EXPECT_EQ(c->scrollPos, 0);
  EXPECT_EQ(InChild(probe).top, start) << "at the top nothing moves";
  SendMessageW(Page(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
  EXPECT_EQ(c->scrollPos, 30);
  EXPECT_EQ(InChild(probe).top, start - 30);
  for (int i = 0; i < 100; ++i) SendMessageW(Page(), WM_VSCROLL, SB_PAGEDOWN, reinterpret_cast<LPARAM>(bar));
  EXPECT_EQ(c->scrollPos, c->scrollMax - c->pageSize);
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_POS;
  GetScrollInfo(bar, SB_CTL, &si);
  EXPECT_EQ(si.nPos, c->scrollPos);
  SendMessageW(Page(), WM_VSCROLL, SB_TOP, reinterpret_cast<LPARAM>(bar));
  EXPECT_EQ(InChild(probe).top, start);
  // The Other page's version button stands in the last group of the right
  // column, far below the visible part.
  HWND low = Clone(1865);
  ASSERT_NE(low, nullptr);
  RECT visible{};
  GetClientRect(Child(), &visible);
  ASSERT_GT(InChild(low).top, visible.bottom);
  SetFocus(low);
  EXPECT_GT(c->scrollPos, 0);
  EXPECT_LE(InChild(low).bottom + 4, visible.bottom);
  EXPECT_GE(InChild(low).top, visible.top);
}

// An arrangement that names groups this sheet does not offer, names one
// twice, or holds more entries than a sheet shows: the page shows what it
// can, the stored arrangement stays as it was until the user changes it,
// and a change never writes past what the sheet holds.
TEST_F(MyTab, AnArrangementOfUnknownOrTooManyGroupsShowsWhatItCan) {
  const List stored{4242, 1063, 1063, -1, 1007, 1001, 0};
  Arrange(stored);
  OpenWithMyTab();
  EXPECT_NE(Clone(1063), nullptr);
  EXPECT_NE(Clone(1001), nullptr);
  EXPECT_EQ(Clone(4242), nullptr);
  int copies = 0;
  for (HWND w = GetWindow(Child(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) copies += GetDlgCtrlID(w) == 1063;
  EXPECT_EQ(copies, 1) << "a group arranged twice is cloned once";
  EXPECT_EQ(InChild(Clone(1001)).left, Units(194, 0, 1, 1).left) << "1001 leads the right column";
  Notify(PSN_APPLY);
  EXPECT_EQ(Values(UserValue(u"MyTabData")), stored) << "nothing stored is lost";
  DestroyWindow(sheet), sheet = nullptr;

  const List tooLong(2000, 1036);
  Arrange(tooLong);
  OpenWithMyTab();
  ASSERT_NE(Clone(1036), nullptr);
  // Inside My Tab the menu offers the moves too; to the right takes 1036
  // out of the left column wherever it stands.
  pick = 903;
  RECT r{};
  GetWindowRect(Clone(1036), &r);
  SendMessageW(Child(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Clone(1036)),
               MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
  Pump();
  EXPECT_EQ(menus, (std::vector<int>{902, 903, 904, 905, 906}));
  EXPECT_EQ(Values(UserValue(u"MyTabData")), (List{-1, 1036, 0}));
  EXPECT_EQ(Shown(), (List{-1, 1036, 0}));
  EXPECT_FALSE(Live()->flags & mytab::kFlagRebuild) << "rebuilt at once";
  ASSERT_NE(Clone(1036), nullptr);
  EXPECT_EQ(InChild(Clone(1036)).left, Units(194 + 12, 0, 1, 1).left) << "now in the right column";
}


// Inside My Tab the menu's moves keep to the group's column: up on a
// column's first entry and down on its last change nothing and store
// nothing (the -1 between the columns is not crossed); a move inside a
// column swaps with the neighbour; to a column the group already stands in
// changes nothing; delete takes the group out. A change is stored at once.
// A keyboard request (Shift+F10) opens the menu at the control's left edge
// plus half its height, at its vertical middle.
TEST_F(MyTab, TheMenusMovesKeepToTheirColumn) {
  const List start{1063, 1001, -1, 1036, 1008, 0};
  struct Case {
    const char* what;
    int group;
    UINT command;
    List after;  // empty: nothing changes
  } cases[] = {
      {"up on the right column's first", 1036, 904, {}},
      {"up in the right column", 1008, 904, {1063, 1001, -1, 1008, 1036, 0}},
      {"down on the left column's last", 1001, 905, {}},
      {"down in the left column", 1063, 905, {1001, 1063, -1, 1036, 1008, 0}},
      {"down on the right column's last", 1008, 905, {}},
      {"to the left from the right", 1008, 902, {1063, 1001, 1008, -1, 1036, 0}},
      {"to the left, already there", 1063, 902, {}},
      {"delete", 1001, 906, {1063, -1, 1036, 1008, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Arrange(start);
    OpenWithMyTab();
    ASSERT_EQ(Shown(), start);
    PutUserValue(u"MyTabData", "\0\0\0\0", 4);  // a mark: what the command stores replaces it
    ASSERT_NE(Clone(c.group), nullptr);
    pick = c.command;
    RECT r{};
    GetWindowRect(Clone(c.group), &r);
    SendMessageW(Child(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Clone(c.group)),
                 MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    Pump();
    EXPECT_EQ(Shown(), c.after.empty() ? start : c.after);
    EXPECT_EQ(Values(UserValue(u"MyTabData")), c.after.empty() ? List{0} : c.after);
    DestroyWindow(sheet), sheet = nullptr;
  }
  Arrange(start);
  OpenWithMyTab();
  pick = 0;
  RECT r{};
  GetWindowRect(Clone(1036), &r);
  SendMessageW(Child(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Clone(1036)), static_cast<LPARAM>(-1));
  Pump();
  EXPECT_EQ(menus, (std::vector<int>{902, 903, 904, 905, 906}));
  EXPECT_EQ(menuAt.x, r.left + (r.bottom - r.top) / 2);
  EXPECT_EQ(menuAt.y, (r.top + r.bottom) / 2);
}

// The edit dialog composes the arrangement as a user clicks through it: a
// group goes into a column once, moves stop at the ends of a column, Move
// takes the selection over, Delete takes it out; OK stores and the page
// shows the new arrangement. Default followed by Cancel stores nothing.
TEST_F(MyTab, TheEditDialogComposesTheArrangement) {
  OpenWithMyTab();
  ASSERT_EQ(Shown(), (List{1063, 1001, -1, 1036, 1008, 0}));
  auto list = [](HWND d, int id) {
    for (int box : {851, 852})
      if (HWND in = GetDlgItem(GetDlgItem(d, box), id)) return in;
    return GetDlgItem(d, id);
  };
  auto groups = [](HWND l) {
    List v;
    const LRESULT n = SendMessageW(l, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) v.push_back(static_cast<INT32>(SendMessageW(l, LB_GETITEMDATA, i, 0)));
    return v;
  };
  auto indexOf = [&](HWND l, INT32 group) {
    const List v = groups(l);
    return static_cast<int>(std::find(v.begin(), v.end(), group) - v.begin());
  };
  struct Seen {
    LRESULT tabs = 0;
    std::u16string zoomName;
    List afterCopy, afterSecondCopy, rightAfterUp, leftAfterMove, rightAfterMove, leftAfterDown, defaults;
    bool leftFocused = false;
  } seen;
  onEditDialog = [&](HWND d) {
    HWND source = list(d, 822), left = list(d, 824), right = list(d, 826);
    seen.tabs = SendDlgItemMessageW(d, 843, TCM_GETITEMCOUNT, 0, 0);
    // The Basic page's tab: its Zoom group is named with the model's range.
    SendMessageW(source, LB_SETCURSEL, indexOf(source, 1178), 0);
    WCHAR name[100] = {};
    SendMessageW(source, LB_GETTEXT, indexOf(source, 1178), reinterpret_cast<LPARAM>(name));
    seen.zoomName = name;
    plat::ui::Click(GetDlgItem(d, 827));
    seen.afterCopy = groups(left);
    SendMessageW(source, LB_SETCURSEL, indexOf(source, 1178), 0);
    plat::ui::Click(GetDlgItem(d, 828));
    seen.afterSecondCopy = groups(right);
    plat::ui::Pick(right, indexOf(right, 1036));
    plat::ui::Click(GetDlgItem(d, 830));  // up on the first entry
    seen.rightAfterUp = groups(right);
    plat::ui::Click(GetDlgItem(d, 838));  // the right column's selection to the left
    seen.leftAfterMove = groups(left);
    seen.rightAfterMove = groups(right);
    seen.leftFocused = GetFocus() == left;
    plat::ui::Pick(left, static_cast<int>(groups(left).size()) - 1);
    plat::ui::Click(GetDlgItem(d, 831));  // down on the last entry
    seen.leftAfterDown = groups(left);
    plat::ui::Pick(left, 0);
    plat::ui::Click(GetDlgItem(d, 829));
    plat::ui::Click(GetDlgItem(d, IDOK));
  };
  Click(811);
  EXPECT_EQ(seen.tabs, 7) << "one tab a source page";
  EXPECT_EQ(seen.zoomName, u"Zoom (25-400%)");
  EXPECT_EQ(seen.afterCopy, (List{1063, 1001, 1178}));
  EXPECT_EQ(seen.afterSecondCopy, (List{1036, 1008})) << "a group stands in one column only";
  EXPECT_EQ(seen.rightAfterUp, (List{1036, 1008}));
  EXPECT_EQ(seen.leftAfterMove, (List{1063, 1001, 1178, 1036}));
  EXPECT_EQ(seen.rightAfterMove, (List{1008}));
  EXPECT_TRUE(seen.leftFocused);
  EXPECT_EQ(seen.leftAfterDown, (List{1063, 1001, 1178, 1036}));
  const List stored{1001, 1178, 1036, -1, 1008, 0};
  EXPECT_EQ(Values(UserValue(u"MyTabData")), stored);
  EXPECT_EQ(Shown(), stored);
  EXPECT_NE(Clone(1178), nullptr) << "the page shows the new arrangement";
  EXPECT_EQ(Clone(1063), nullptr);

  onEditDialog = [&](HWND d) {
    plat::ui::Click(GetDlgItem(d, 1032));
    seen.defaults = groups(list(d, 824));
    plat::ui::Click(GetDlgItem(d, IDCANCEL));
  };
  Click(811);
  EXPECT_EQ(seen.defaults, (List{1063, 1001})) << "the model's default, shown";
  EXPECT_EQ(Values(UserValue(u"MyTabData")), stored) << "and not stored";
}

}  // namespace
}  // namespace page_test
