// The preset bar of the document pages and its dialogs, driven as a user
// would: choosing, saving, renaming, moving and deleting presets through the
// controls, with the stores read back afterwards; a damaged store; the
// drawing of preset items.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/vendor_name.h"
#include "core/text.h"
#include "files/dialog_lists.h"
#include "files/preset_sheet.h"
#include "files/preset_store.h"
#include "model/library_state.h"
#include "mytab/mytab_context.h"
#include "pages/page_fixture.h"
#include "pages/page_frame.h"
#include "pages/preset_bar.h"
#include "plat/commdlg.h"
#include "plat/gdi.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "store/temp_store.h"

namespace page_test {
namespace {

constexpr char16_t kDriver[] = u"Sample Color PS";
constexpr char16_t kPrinter[] = u"Preset Desk";

std::u16string Name(const PresetRecord* r) {
  WCHAR n[32] = {};
  std::memcpy(n, r->Header.szName, 31 * sizeof(WCHAR));
  return n;
}

class PresetBar : public PageSheet {
 protected:
  std::unique_ptr<plat::testing::TempStore> store = std::make_unique<plat::testing::TempStore>();
  HANDLE printer = nullptr;

  void SetUp() override {
    PageSheet::SetUp();
    plat::settings::SetAdministrator(true);
    std::u16string driver = kDriver, name = kPrinter, port = u"IP_192.0.2.20";
    std::u16string path = ZEMRA_PACKAGE_DIR_U16;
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
  }

  void TearDown() override {
    PageSheet::TearDown();
    if (printer) ClosePrinter(printer);
    store.reset();
  }

  // The per-user store as a fresh list reads it.
  std::vector<std::u16string> UserStore() {
    PresetList list;
    LoadPresetStore(g_szVendorName, kPrinter, kDriver, &list);
    std::vector<std::u16string> names;
    for (PresetRecord* r = list.pHead; r; r = r->pNext) names.push_back(Name(r));
    FreePresetList(&list);
    return names;
  }
  std::vector<std::u16string> SharedStore() {
    PresetList list;
    LoadSharedPresetStore(printer, &list);
    std::vector<std::u16string> names;
    for (PresetRecord* r = list.pHead; r; r = r->pNext) names.push_back(Name(r));
    FreePresetList(&list);
    return names;
  }

  // Stores per-user presets made of the default settings changed by `edit`.
  void StoreUserPresets(const std::vector<std::pair<std::u16string, std::function<void(OEMDEV&)>>>& presets) {
    PresetList list;
    for (const auto& [name, edit] : presets) {
      auto s = std::make_unique<OEMDEV>(g_DefaultDocSettings);
      if (edit) edit(*s);
      // Restoring the paper, orientation and copies.
      const BYTE restore[8] = {1, 1};
      // "name|comment" gives the preset a comment.
      const size_t bar = name.find(u'|');
      const std::u16string shown = name.substr(0, bar), comment = bar == name.npos ? u"" : name.substr(bar + 1);
      PresetRecord* r =
          CreatePresetRecord(shown.c_str(), comment.c_str(), restore, 0, 0, 0, printer, kPrinter, s.get(), nullptr);
      ASSERT_NE(r, nullptr);
      ASSERT_TRUE(AppendPresetRecord(&list, r, kPresetStoreUser));
    }
    ASSERT_TRUE(SaveUserPresets(&list, g_szVendorName, kPrinter, kDriver));
    FreePresetList(&list);
  }

  std::vector<std::u16string> ComboTexts() {
    HWND combo = Ctl(kPresetCombo);
    std::vector<std::u16string> out;
    const LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      WCHAR t[64] = {};
      SendMessageW(combo, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(t));
      out.push_back(t);
    }
    return out;
  }
  std::u16string ComboSelection() {
    const LRESULT sel = SendMessageW(Ctl(kPresetCombo), CB_GETCURSEL, 0, 0);
    if (sel < 0) return {};
    WCHAR t[64] = {};
    SendMessageW(Ctl(kPresetCombo), CB_GETLBTEXT, WPARAM(sel), reinterpret_cast<LPARAM>(t));
    return t;
  }
  void PickPreset(const std::u16string& name) {
    const auto texts = ComboTexts();
    for (size_t i = 0; i < texts.size(); ++i)
      if (texts[i] == name) {
        plat::ui::Pick(Ctl(kPresetCombo), static_cast<int>(i));
        Pump();
        return;
      }
    ADD_FAILURE() << "no preset named " << std::string(name.begin(), name.end());
  }
  std::u16string PresetName() {
    WCHAR n[33] = {};
    std::memcpy(n, s().szPresetName, 32 * sizeof(WCHAR));
    return n;
  }

  // Runs the save dialog, filling it as a user would; true when it ended
  // with OK. A refusal's message is kept in `refusal`.
  bool SaveAs(const std::u16string& name, bool shared, std::u16string* refusal = nullptr) {
    bool ok = false;
    plat::ui::ClearMessageBoxes();
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      if (m.kind != plat::ui::ModalKind::Dialog) return;
      HWND d = m.hwnd;
      EXPECT_NE(GetDlgItem(d, 1904), nullptr);
      plat::ui::Type(GetDlgItem(d, 1901), name);
      if ((IsDlgButtonChecked(d, 1904) == BST_CHECKED) != shared) plat::ui::Click(GetDlgItem(d, 1904));
      plat::ui::Click(GetDlgItem(d, IDOK));
      if (!plat::ui::MessageBoxes().empty()) {
        if (refusal) *refusal = plat::ui::MessageBoxes().back().text;
        plat::ui::Click(GetDlgItem(d, IDCANCEL));
      } else {
        ok = true;
      }
    });
    Click(kPresetSave);
    plat::ui::OnModal({});
    return ok;
  }

  // Runs the edit dialog with `play` acting on it.
  void Edit(const std::function<void(HWND)>& play) {
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      if (m.kind == plat::ui::ModalKind::MessageBox) {
        m.result = IDYES;
        return;
      }
      if (m.kind != plat::ui::ModalKind::Dialog || !GetDlgItem(m.hwnd, 1907)) return;
      play(m.hwnd);
    });
    Click(kPresetEdit);
    plat::ui::OnModal({});
  }
};

std::u16string RowName(HWND dialog, int row) {
  const auto* item =
      reinterpret_cast<const PresetDialogItem*>(SendDlgItemMessageW(dialog, 1907, LB_GETITEMDATA, WPARAM(row), 0));
  return item ? Name(item->pRecord) : u"";
}
void PickRow(HWND dialog, int row) {
  plat::ui::Pick(GetDlgItem(dialog, 1907), row);
  plat::ui::Pump();
}
bool On(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != 0; }
// The check image of the edit dialog's "Collate" row (-1 when none).
int CollateImage(HWND dialog) {
  HWND list = GetDlgItem(dialog, 1916);
  const int n = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int r = 0; r < n; ++r) {
    WCHAR text[64] = {};
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = r;
    item.pszText = text;
    item.cchTextMax = 64;
    SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    if (std::u16string(text) == u"Collate") return item.iImage;
  }
  return -1;
}

TEST_F(PresetBar, AChangeOffersSaveAndSavingMakesTheSelectedPreset) {
  Open();
  EXPECT_EQ(ComboTexts(), std::vector<std::u16string>{u"Factory Defaults"});
  EXPECT_EQ(ComboSelection(), u"Factory Defaults");
  EXPECT_FALSE(IsWindowEnabled(Ctl(kPresetSave)));

  Click(1023);  // landscape
  ASSERT_EQ(s().nOrientation, 2);
  EXPECT_EQ(ComboSelection(), u"Untitled");
  EXPECT_EQ(SendMessageW(Ctl(kPresetCombo), CB_GETITEMDATA, ComboTexts().size() - 1, 0), 0);
  EXPECT_EQ(s().nPresetState, kPresetStateChanged);
  EXPECT_TRUE(IsWindowEnabled(Ctl(kPresetSave)));

  ASSERT_TRUE(SaveAs(u"Wide", false));
  EXPECT_EQ(ComboTexts(), (std::vector<std::u16string>{u"Factory Defaults", u"Wide"}));
  EXPECT_EQ(ComboSelection(), u"Wide");
  EXPECT_EQ(s().nPresetState, kPresetStateUser);
  EXPECT_EQ(PresetName(), u"Wide");
  EXPECT_FALSE(IsWindowEnabled(Ctl(kPresetSave)));
  EXPECT_EQ(UserStore(), std::vector<std::u16string>{u"Wide"});
  EXPECT_TRUE(SharedStore().empty());
}

// Save asks the page whether it may be left: while the page answers, the
// My Tab context's flags say that the preset bar asks, and its busy word
// (which only a running dialog sets) stays as it is.
struct AskSeen {
  WNDPROC original = nullptr;
  const mytab::Context* context = nullptr;
  std::vector<std::pair<DWORD, INT32>> flagsAndBusy;
} g_ask;
LRESULT CALLBACK AskWatch(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lp)->code == static_cast<UINT>(PSN_KILLACTIVE))
    g_ask.flagsAndBusy.emplace_back(g_ask.context->flags, g_ask.context->busy);
  return CallWindowProcW(g_ask.original, w, m, wp, lp);
}

TEST_F(PresetBar, SaveAsksThePageThroughTheMyTabFlags) {
  Open();
  Click(1023);  // landscape
  mytab::Context context{};
  context.magic = mytab::kMagic;
  context.flags = mytab::kFlagRebuild;
  mytab::Context* c = &context;
  BYTE* ui = GetSheetUiState(GetDlgUserData(Page()));
  ASSERT_NE(ui, nullptr);
  std::memcpy(ui + sheet::kUiMyTabContext, &c, sizeof c);
  g_ask = {};
  g_ask.context = &context;
  g_ask.original = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(Page(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AskWatch)));
  const bool saved = SaveAs(u"Asked", false);
  SetWindowLongPtrW(Page(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_ask.original));
  std::memset(ui + sheet::kUiMyTabContext, 0, sizeof c);
  EXPECT_TRUE(saved);
  ASSERT_EQ(g_ask.flagsAndBusy.size(), 1u);
  EXPECT_EQ(g_ask.flagsAndBusy[0].first, mytab::kFlagRebuild | mytab::kFlagPresetAsks);
  EXPECT_EQ(g_ask.flagsAndBusy[0].second, 0);
  EXPECT_EQ(context.flags, mytab::kFlagRebuild) << "the ask ends with the answer";
  EXPECT_EQ(context.busy, 0);
  EXPECT_EQ(context.magic, mytab::kMagic);
}

TEST_F(PresetBar, SaveRefusesAnEmptyNameAndTheSameNameOfTheSameKind) {
  StoreUserPresets({{u"Mine", nullptr}});
  Open();
  struct Case {
    const char* name;
    std::u16string preset;
    bool shared;
    bool saved;
    std::u16string message;
  } cases[] = {
      // The name's entry rule refuses it before the dialog's own check.
      {"empty name", u"", false, false, u"The text has too few or too many characters. Enter 1 to 30 characters."},
      {"same per-user name", u"Mine", false, false, u"Enter another name than \"Mine\"."},
      {"same name shared", u"Mine", true, true, u""},
  };
  for (const Case& c : cases) {
    Click(IsDlgButtonChecked(Page(), 1020) == BST_CHECKED ? 1023 : 1020);  // a change offers Save
    std::u16string refusal;
    EXPECT_EQ(SaveAs(c.preset, c.shared, &refusal), c.saved) << c.name;
    if (!c.saved) {
      EXPECT_NE(refusal.find(c.message), std::u16string::npos) << c.name;
    }
  }
  EXPECT_EQ(UserStore(), std::vector<std::u16string>{u"Mine"});
  EXPECT_EQ(SharedStore(), std::vector<std::u16string>{u"Mine"});
}

TEST_F(PresetBar, ChoosingAPresetAppliesItAndTheRulesRunOnIt) {
  // Twenty uncollated copies: the rules collate 10 to 100 copies.
  StoreUserPresets({{u"Twenty", [](OEMDEV& d) {
                       d.nCopies = 20;
                       d.bCollate = 0;
                       d.nOrientation = 2;
                     }}});
  Open();
  ASSERT_EQ(ComboTexts(), (std::vector<std::u16string>{u"Factory Defaults", u"Twenty"}));
  PickPreset(u"Twenty");
  EXPECT_EQ(s().nCopies, 20);
  EXPECT_EQ(s().nOrientation, 2);
  EXPECT_EQ(s().bCollate, 1);
  EXPECT_EQ(s().nPresetState, kPresetStateUser);
  EXPECT_EQ(PresetName(), u"Twenty");
  EXPECT_EQ(ComboSelection(), u"Twenty");
  EXPECT_EQ(Text(1011), u"20");

  // The default preset restores neither copies nor paper.
  PickPreset(u"Factory Defaults");
  EXPECT_EQ(s().nCopies, 20);
  EXPECT_EQ(s().nPresetState, kPresetStateDefault);
  EXPECT_EQ(ComboSelection(), u"Factory Defaults");

  // "Untitled" chooses nothing.
  Click(1020);
  ASSERT_EQ(ComboSelection(), u"Untitled");
  const auto before = std::make_unique<OEMDEV>(s());
  PickPreset(u"Untitled");
  EXPECT_EQ(std::memcmp(before.get(), &s(), sizeof(OEMDEV)), 0);
  EXPECT_EQ(ComboSelection(), u"Untitled");
}

TEST_F(PresetBar, EditRenamesMovesAndDeletesThroughTheControls) {
  StoreUserPresets({{u"A", nullptr}, {u"B", nullptr}});
  Open();
  Edit([&](HWND d) {
    ASSERT_EQ(SendDlgItemMessageW(d, 1907, LB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(RowName(d, 0), u"Factory Defaults");
    // The built-in preset moves but keeps its name and cannot be deleted.
    EXPECT_FALSE(On(d, 1901));
    EXPECT_FALSE(On(d, 1910));
    EXPECT_FALSE(On(d, 1908));
    EXPECT_TRUE(On(d, 1909));

    PickRow(d, 1);
    EXPECT_TRUE(On(d, 1901));
    EXPECT_TRUE(On(d, 1910));
    // A name another per-user preset has: the item cannot be left.
    plat::ui::ClearMessageBoxes();
    plat::ui::Type(GetDlgItem(d, 1901), u"B");
    PickRow(d, 2);
    ASSERT_EQ(plat::ui::MessageBoxes().size(), 1u);
    EXPECT_NE(plat::ui::MessageBoxes()[0].text.find(u"Another favorite is named \"B\"."), std::u16string::npos);
    EXPECT_EQ(SendDlgItemMessageW(d, 1907, LB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(GetFocus(), GetDlgItem(d, 1901));
    // An empty name keeps the user on the item.
    plat::ui::Type(GetDlgItem(d, 1901), u"");
    EXPECT_FALSE(On(d, IDOK));
    EXPECT_FALSE(On(d, 1907));
    plat::ui::Type(GetDlgItem(d, 1901), u"C");
    EXPECT_TRUE(On(d, IDOK));
    // C goes first; B is deleted.
    plat::ui::Click(GetDlgItem(d, 1908));
    EXPECT_EQ(RowName(d, 0), u"C");
    PickRow(d, 2);
    EXPECT_EQ(RowName(d, 2), u"B");
    plat::ui::Click(GetDlgItem(d, 1910));
    EXPECT_EQ(SendDlgItemMessageW(d, 1907, LB_GETCOUNT, 0, 0), 2);
    plat::ui::Click(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(UserStore(), std::vector<std::u16string>{u"C"});
  EXPECT_EQ(ComboTexts(), (std::vector<std::u16string>{u"C", u"Factory Defaults"}));
  PresetOrder order;
  ASSERT_TRUE(ReadPresetOrder(g_szVendorName, kPrinter, kDriver, &order));
  ASSERT_EQ(order.nCount, 2u);
  EXPECT_EQ(std::u16string(order.Entries[0].szName), u"C");
}

TEST_F(PresetBar, EditCancelledLeavesTheStoresAndTheSettings) {
  StoreUserPresets({{u"A", [](OEMDEV& d) { d.nCopies = 3; }}, {u"B", nullptr}});
  Open();
  Click(1023);
  const auto before = std::make_unique<OEMDEV>(s());
  Edit([&](HWND d) {
    PickRow(d, 1);  // the preview shows A's settings meanwhile
    EXPECT_EQ(s().nCopies, 3);
    plat::ui::Type(GetDlgItem(d, 1901), u"Renamed");
    PickRow(d, 2);
    plat::ui::Click(GetDlgItem(d, 1910));
    plat::ui::Click(GetDlgItem(d, IDCANCEL));
  });
  EXPECT_EQ(UserStore(), (std::vector<std::u16string>{u"A", u"B"}));
  EXPECT_EQ(std::memcmp(before.get(), &s(), sizeof(OEMDEV)), 0);
  EXPECT_EQ(ComboTexts(), (std::vector<std::u16string>{u"Factory Defaults", u"A", u"B", u"Untitled"}));
}

TEST_F(PresetBar, TheRestoreItemsOfAPresetAreSetThroughItsOptionDialog) {
  StoreUserPresets({{u"A", nullptr}});
  Open();
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    if (m.kind != plat::ui::ModalKind::Dialog) return;
    if (GetDlgItem(m.hwnd, 1907)) {
      PickRow(m.hwnd, 1);
      plat::ui::Click(GetDlgItem(m.hwnd, 1913));
      plat::ui::Click(GetDlgItem(m.hwnd, IDOK));
    } else if (GetDlgItem(m.hwnd, 1920)) {
      // Sharing the watermarks is offered only while the watermarks are restored.
      EXPECT_FALSE(On(m.hwnd, 1926));
      EXPECT_FALSE(IsWindowVisible(GetDlgItem(m.hwnd, 1928)));
      plat::ui::Click(GetDlgItem(m.hwnd, 1921));
      plat::ui::Click(GetDlgItem(m.hwnd, 1925));
      EXPECT_TRUE(On(m.hwnd, 1926));
      plat::ui::Click(GetDlgItem(m.hwnd, IDOK));
    }
  });
  Click(kPresetEdit);
  plat::ui::OnModal({});
  PresetList list;
  LoadPresetStore(g_szVendorName, kPrinter, kDriver, &list);
  ASSERT_NE(list.pHead, nullptr);
  const BYTE want[8] = {1, 0, 0, 0, 0, 1, 0, 0};
  EXPECT_EQ(std::memcmp(list.pHead->Header.Category, want, 8), 0);
  FreePresetList(&list);
}

// A store whose second record is damaged shows the records before it; what
// follows stays stored when the user saves another preset.
TEST_F(PresetBar, ADamagedStoreKeepsWhatItHoldsWhenAPresetIsSaved) {
  StoreUserPresets({{u"A", nullptr}, {u"Lost1", nullptr}, {u"Lost2", nullptr}});
  PresetList list;
  LoadPresetStore(g_szVendorName, kPrinter, kDriver, &list);
  ASSERT_NE(list.pHead, nullptr);
  list.pHead->pNext->Header.dwMagic ^= 0xFF;  // "Lost1" no longer reads
  ASSERT_TRUE(SaveUserPresets(&list, g_szVendorName, kPrinter, kDriver));
  FreePresetList(&list);
  ASSERT_EQ(UserStore(), std::vector<std::u16string>{u"A"});

  Open();
  EXPECT_EQ(ComboTexts(), (std::vector<std::u16string>{u"Factory Defaults", u"A"}));
  Click(1023);
  ASSERT_TRUE(SaveAs(u"New", false));
  EXPECT_EQ(UserStore(), (std::vector<std::u16string>{u"A", u"New"}));
  // The damaged record and the one after it are still in the store.
  PresetList again;
  LoadPresetStore(g_szVendorName, kPrinter, kDriver, &again);
  const std::vector<BYTE>& rest = again.Unread[kPresetStoreUser];
  auto holds = [&](std::u16string_view name) {
    const auto* b = reinterpret_cast<const BYTE*>(name.data());
    return std::search(rest.begin(), rest.end(), b, b + name.size() * 2) != rest.end();
  };
  EXPECT_TRUE(holds(u"Lost1"));
  EXPECT_TRUE(holds(u"Lost2"));
  FreePresetList(&again);
}

// A preset whose body does not decode is not taken.
TEST_F(PresetBar, APresetThatDoesNotDecodeChangesNothing) {
  StoreUserPresets({{u"Broken", nullptr}});
  PresetList list;
  LoadPresetStore(g_szVendorName, kPrinter, kDriver, &list);
  ASSERT_NE(list.pHead, nullptr);
  std::memset(list.pHead->pBody, 0xFF, list.pHead->Header.dwBodyLength);
  ASSERT_TRUE(SaveUserPresets(&list, g_szVendorName, kPrinter, kDriver));
  FreePresetList(&list);

  Open();
  Click(1023);
  const auto before = std::make_unique<OEMDEV>(s());
  PickPreset(u"Broken");
  EXPECT_EQ(std::memcmp(before.get(), &s(), sizeof(OEMDEV)), 0);
  EXPECT_EQ(ComboSelection(), u"Untitled");
  EXPECT_EQ(UserStore(), std::vector<std::u16string>{u"Broken"});
}

// The marker tells shared from per-user presets; the icon follows it.
TEST_F(PresetBar, PresetItemsDrawTheirMarkerAndIcon) {
  ASSERT_GE(GetPresetIconCount(), 57);
  struct Case {
    const char* name;
    DWORD kind;
    WORD iconShown;
    COLORREF marker;
  } cases[] = {
      {"shared, icon", kPresetStoreShared, 1, RGB(0, 90, 200)},
      {"per-user, no icon", kPresetStoreUser, 0, RGB(0, 160, 0)},
  };
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bm = CreateCompatibleBitmap(screen, 200, 20);
  HGDIOBJ old = SelectObject(dc, bm);
  HWND list = CreateWindowExW(0, u"LISTBOX", u"", WS_CHILD | LBS_OWNERDRAWFIXED, 0, 0, 200, 100, nullptr, nullptr,
                              nullptr, nullptr);
  for (const Case& c : cases) {
    PresetRecord r{};
    r.Header.dwMagic = 0x53455A51;
    r.dwStoreKind = c.kind;
    r.Header.wIconShown = c.iconShown;
    r.Header.wIconNumber = 8;  // a red frame with one bar
    std::memcpy(r.Header.szName, u"P", 2);
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_LISTBOX;
    item.itemAction = ODA_DRAWENTIRE;
    item.hwndItem = list;
    item.hDC = dc;
    item.rcItem = {0, 0, 200, 20};
    DrawPresetItem(&item, &r);
    const int x = LOWORD(GetDialogBaseUnits()) / 2;
    EXPECT_EQ(GetPixel(dc, x + 8, 12), c.marker) << c.name;
    // The icon's frame: dark grey border, red inside.
    const COLORREF icon = GetPixel(dc, x + 18 + 8, 12);
    if (c.iconShown)
      EXPECT_EQ(icon, RGB(200, 0, 0)) << c.name;
    else
      EXPECT_NE(icon, RGB(200, 0, 0)) << c.name;
  }
  DestroyWindow(list);
  SelectObject(dc, old);
  DeleteObject(bm);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
}


// The file dialogs of the edit dialog: a preset exported to a file comes
// back under another name; a file that is not a preset of this driver, and
// a name a per-user preset already has, keep the open dialog open.
TEST_F(PresetBar, ExportAndImportThroughTheFileDialogs) {
  StoreUserPresets({{u"A", [](OEMDEV& d) { d.bCollate = 0; }}});
  Open();
  ASSERT_EQ(s().bCollate, 1);
  const std::string dir = store->dir();
  const std::u16string file = plat::Utf8ToUtf16(dir + "/a.XDV"), junk = plat::Utf8ToUtf16(dir + "/junk.XDV");
  {
    std::ofstream out(dir + "/junk.XDV", std::ios::binary);
    out << "\xEF\xBB\xBFnot a preset\r\n";
  }
  // The hook's child dialog holds the name and comment fields.
  auto field = [](HWND fileDialog, int id) -> HWND {
    for (HWND c = GetWindow(fileDialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
      if (HWND f = GetDlgItem(c, id)) return f;
    return nullptr;
  };
  auto text = [](HWND w) {
    WCHAR t[64] = {};
    GetWindowTextW(w, t, 64);
    return std::u16string(t);
  };
  int rows = 0, collateBefore = -1, collateAfter = -1;
  std::u16string importedName;
  plat::ui::ClearMessageBoxes();
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    using plat::ui::ModalKind;
    if (m.kind == ModalKind::FileSave) {
      EXPECT_EQ(text(field(m.hwnd, 1901)), u"A");
      EXPECT_TRUE(GetWindowLongPtrW(field(m.hwnd, 1901), GWL_STYLE) & ES_READONLY);
      EXPECT_TRUE(plat::ui::AcceptFile(m.hwnd, file));
      return;
    }
    if (m.kind == ModalKind::FileOpen) {
      plat::ui::SelectFile(m.hwnd, junk);
      EXPECT_EQ(text(field(m.hwnd, 1901)), u"");
      plat::ui::Type(field(m.hwnd, 1901), u"J");
      EXPECT_FALSE(plat::ui::AcceptFile(m.hwnd, junk));
      plat::ui::SelectFile(m.hwnd, file);
      EXPECT_EQ(text(field(m.hwnd, 1901)), u"A");
      EXPECT_FALSE(plat::ui::AcceptFile(m.hwnd, file));
      plat::ui::Type(field(m.hwnd, 1901), u"A2");
      EXPECT_TRUE(plat::ui::AcceptFile(m.hwnd, file));
      return;
    }
    if (m.kind != ModalKind::Dialog || !GetDlgItem(m.hwnd, 1907)) return;
    PickRow(m.hwnd, 1);
    plat::ui::Click(GetDlgItem(m.hwnd, 1912));
    PickRow(m.hwnd, 0);  // the default preset collates
    collateBefore = CollateImage(m.hwnd);
    plat::ui::Click(GetDlgItem(m.hwnd, 1911));
    collateAfter = CollateImage(m.hwnd);  // the settings list shows the imported preset
    rows = static_cast<int>(SendDlgItemMessageW(m.hwnd, 1907, LB_GETCOUNT, 0, 0));
    importedName = RowName(m.hwnd, rows - 1);
    plat::ui::Click(GetDlgItem(m.hwnd, IDOK));
  });
  Click(kPresetEdit);
  plat::ui::OnModal({});
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(importedName, u"A2");
  EXPECT_EQ(collateBefore, 2);  // ticked
  EXPECT_EQ(collateAfter, 1);   // empty box
  EXPECT_EQ(UserStore(), (std::vector<std::u16string>{u"A", u"A2"}));
  const auto boxes = plat::ui::MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, u"The file is not a favorites file of this driver.");
  EXPECT_EQ(boxes[1].text, u"A favorite of yours has this name already.");
  // The imported preset carries the exported one's settings (a file keeps
  // no restore items, so the preset restores neither paper nor copies).
  PickPreset(u"A2");
  EXPECT_EQ(s().bCollate, 0);
  EXPECT_EQ(s().nPresetState, kPresetStateUser);
}


// While the list is open, the comment of the preset under the selection
// shows beside it; a preset without a comment shows none.
TEST_F(PresetBar, TheOpenListShowsThePresetsComment) {
  StoreUserPresets({{u"Wide|Landscape, two copies", nullptr}, {u"Bare", nullptr}});
  Open();
  HWND combo = Ctl(kPresetCombo);
  PresetList* list = SheetPresetList(page::PageContext(Page()));
  ASSERT_NE(list, nullptr);
  auto tipText = [&] {
    WCHAR t[300] = {};
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = Page();
    tool.lpszText = t;
    SendMessageW(list->hTip, TTM_GETTEXTW, 300, reinterpret_cast<LPARAM>(&tool));
    return std::u16string(t);
  };
  SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
  SendMessageW(combo, CB_SETCURSEL, 1, 0);
  plat::ui::AdvanceTime(100);
  ASSERT_NE(list->hTip, nullptr);
  EXPECT_EQ(tipText(), u"Landscape, two copies");
  SendMessageW(combo, CB_SETCURSEL, 2, 0);
  plat::ui::AdvanceTime(100);
  EXPECT_EQ(list->hTip, nullptr);
  SendMessageW(combo, CB_SETCURSEL, 1, 0);
  plat::ui::AdvanceTime(100);
  EXPECT_NE(list->hTip, nullptr);
  SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
  EXPECT_EQ(list->hTip, nullptr);
  EXPECT_EQ(list->nTipTimer, 0u);
}


// A model whose save dialog carries the restore items: the new preset
// restores what was checked; the watermarks' sharing is offered only while
// the watermarks are restored, and the colour profile item never shows.
TEST_F(PresetBar, TheSaveDialogWithRestoreItemsStoresTheChosenFlags) {
  const INT32 saved = g_pModelTable->nEasySetDlgType;
  g_pModelTable->nEasySetDlgType = 2;
  Open();
  Click(1023);
  bool seen = false;
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    if (m.kind != plat::ui::ModalKind::Dialog) return;
    HWND d = m.hwnd;
    seen = GetDlgItem(d, 1920) != nullptr;
    if (!seen) return plat::ui::Click(GetDlgItem(d, IDCANCEL));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(d, 1928)));
    EXPECT_FALSE(On(d, 1926));
    plat::ui::Click(GetDlgItem(d, 1034));  // Select All
    for (int id = 1920; id <= 1926; ++id) {
      if (IsWindowVisible(GetDlgItem(d, id))) {
        EXPECT_EQ(IsDlgButtonChecked(d, id), BST_CHECKED) << id;
      }
    }
    plat::ui::Click(GetDlgItem(d, 1032));  // Default: none
    EXPECT_EQ(IsDlgButtonChecked(d, 1920), BST_UNCHECKED);
    plat::ui::Click(GetDlgItem(d, 1920));
    plat::ui::Click(GetDlgItem(d, 1925));
    EXPECT_TRUE(On(d, 1926));
    plat::ui::Type(GetDlgItem(d, 1901), u"Kept");
    if (IsDlgButtonChecked(d, 1904) == BST_CHECKED) plat::ui::Click(GetDlgItem(d, 1904));
    plat::ui::Click(GetDlgItem(d, IDOK));
  });
  Click(kPresetSave);
  plat::ui::OnModal({});
  g_pModelTable->nEasySetDlgType = saved;
  ASSERT_TRUE(seen);
  PresetList list;
  LoadPresetStore(g_szVendorName, kPrinter, kDriver, &list);
  ASSERT_NE(list.pHead, nullptr);
  const BYTE want[8] = {1, 0, 0, 0, 0, 1, 0, 0};
  EXPECT_EQ(std::memcmp(list.pHead->Header.Category, want, 8), 0);
  FreePresetList(&list);
}

// The first page to see the apply saves the preset order, on every apply;
// the other pages leave it.
TEST_F(PresetBar, OnlyTheFirstPageToSeeTheApplySavesTheOrder) {
  StoreUserPresets({{u"A", nullptr}});
  Open();
  auto applyTo = [&](int index) {
    ShowPage(index);
    NMHDR hdr{};
    hdr.hwndFrom = sheet;
    hdr.code = static_cast<UINT>(PSN_APPLY);
    SendMessageW(Page(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&hdr));
  };
  PresetOrder order;
  EXPECT_FALSE(ReadPresetOrder(g_szVendorName, kPrinter, kDriver, &order) && order.nCount);
  applyTo(1);  // the Layout page sees the apply first
  ASSERT_TRUE(ReadPresetOrder(g_szVendorName, kPrinter, kDriver, &order));
  EXPECT_EQ(order.nCount, 2u);
  ASSERT_TRUE(WritePresetOrder(g_szVendorName, kPrinter, kDriver, &(order = PresetOrder{})));
  applyTo(0);  // the Basic page is not the owner
  ASSERT_TRUE(ReadPresetOrder(g_szVendorName, kPrinter, kDriver, &order));
  EXPECT_EQ(order.nCount, 0u);
  applyTo(1);
  ASSERT_TRUE(ReadPresetOrder(g_szVendorName, kPrinter, kDriver, &order));
  EXPECT_EQ(order.nCount, 2u);
}

}  // namespace
}  // namespace page_test

namespace page_test {
namespace {

// The rows of the edit dialog's settings list: "name=value1|value2".
std::vector<std::u16string> SettingRows(HWND dialog) {
  HWND list = GetDlgItem(dialog, 1916);
  std::vector<std::u16string> rows;
  const int n = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int r = 0; r < n; ++r) {
    std::u16string line;
    for (int c = 0; c < 3; ++c) {
      WCHAR text[300] = {};
      LVITEMW item{};
      item.iSubItem = c;
      item.pszText = text;
      item.cchTextMax = 300;
      SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(r), reinterpret_cast<LPARAM>(&item));
      if (c == 1) line += u"=";
      if (c == 2 && text[0]) line += u"|";
      line += text;
    }
    rows.push_back(line);
  }
  return rows;
}
bool HasRow(const std::vector<std::u16string>& rows, const std::u16string& row) {
  return std::find(rows.begin(), rows.end(), row) != rows.end();
}

TEST_F(PresetBar, EditShowsTheChosenPresetsSettingsByTab) {
  StoreUserPresets({{u"Stapled", [](OEMDEV& d) {
                       d.nCopies = 5;
                       d.bStaple = 1;
                       d.nStapleMode = 3;
                     }},
                    {u"Wide", [](OEMDEV& d) {
                       d.nOrientation = 2;
                       d.nDuplex = 2;
                     }}});
  Open();
  for (int round = 0; round < 2; ++round) {  // the texts load afresh at each opening
    Edit([&](HWND d) {
      HWND tabs = GetDlgItem(d, 1915);
      ASSERT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 6);
      WCHAR caption[64] = {};
      TCITEMW tab{};
      tab.mask = TCIF_TEXT;
      tab.pszText = caption;
      tab.cchTextMax = 64;
      SendMessageW(tabs, TCM_GETITEMW, 2, reinterpret_cast<LPARAM>(&tab));
      EXPECT_EQ(std::u16string(caption), u"Finishing");

      PickRow(d, 1);
      ASSERT_EQ(RowName(d, 1), u"Stapled");
      auto rows = SettingRows(d);
      EXPECT_TRUE(HasRow(rows, u"Copies=5")) << round;
      EXPECT_TRUE(HasRow(rows, u"Orientation=Portrait"));
      plat::ui::ClickTab(tabs, 2);
      EXPECT_TRUE(HasRow(SettingRows(d), u"Staple=Top Left"));

      // Another preset keeps the tab and shows its own settings.
      PickRow(d, 2);
      EXPECT_TRUE(HasRow(SettingRows(d), u"Staple=Off"));
      plat::ui::ClickTab(tabs, 0);
      rows = SettingRows(d);
      EXPECT_TRUE(HasRow(rows, u"Orientation=Landscape"));
      EXPECT_TRUE(HasRow(rows, u"Copies=1"));
      plat::ui::ClickTab(tabs, 1);
      EXPECT_TRUE(HasRow(SettingRows(d), u"Print Type=2-sided"));
      plat::ui::ClickTab(tabs, 4);
      EXPECT_TRUE(HasRow(SettingRows(d), u"WM List="));
      plat::ui::ClickTab(tabs, 5);
      EXPECT_TRUE(HasRow(SettingRows(d), u"Font Setting="));
      plat::ui::Click(GetDlgItem(d, IDCANCEL));
    });
  }
}

}  // namespace
}  // namespace page_test
