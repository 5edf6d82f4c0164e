// The colour profile management dialog run modally over a document sheet of
// a printer whose device web service (the simulator) holds ICC profiles
// made by Little CMS's linkicc: the printer's profiles of each list, the
// user's list, the checks of a typed entry, OK into the sheet, the user's
// registry and a settings file, Cancel.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <array>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "core/text.h"
#include "devsvc_api.h"
#include "device_sim.h"
#include "devtalk/bidi_exports.h"
#include "devtalk/device_service.h"
#include "dialogs/colour_adjust.h"
#include "dialogs/colour_dialogs.h"
#include "dialogs/sample_printer.h"
#include "files/settings_exports.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "pages/page_fixture.h"
#include "pages/page_frame.h"
#include "plat/commctrl.h"
#include "plat/settings.h"
#include "plat/user.h"
#include "settings/colour_profile_lists.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"
#include "store/temp_store.h"

namespace {

using page_test::PageSheet;

constexpr int kTab = 1531, kDeviceList = 1533, kAdd = 1534, kAddAll = 1535, kDelete = 1536, kUserList = 1538,
              kNew = 1540, kFile = 1543, kName = 1545, kLocation = 1624;

// --- ICC profiles made by linkicc, read as a device reports them ---

struct Icc {
  std::string file, description, cls, space;
};

std::string Trimmed(const std::string& s) { return s.substr(0, s.find_last_not_of(' ') + 1); }
uint32_t Be32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
         uint8_t(b[at + 3]);
}

// The profile's class and colour space from its header, its description
// from the 'desc' tag (ICC v2 'desc' or v4 'mluc', first record).
Icc ReadIcc(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Icc icc;
  icc.file = path.substr(path.rfind('/') + 1);
  if (b.size() < 132) return icc;
  std::string cls = Trimmed(b.substr(12, 4));
  cls[0] = char(std::toupper(cls[0]));
  icc.cls = cls;
  icc.space = Trimmed(b.substr(16, 4));
  for (uint32_t i = 0, n = Be32(b, 128); i < n && 132 + 12 * (i + 1) <= b.size(); ++i) {
    const size_t at = 132 + 12 * i;
    if (b.substr(at, 4) != "desc") continue;
    const size_t tag = Be32(b, at + 4);
    if (b.substr(tag, 4) == "desc") {
      icc.description = std::string(b.c_str() + tag + 12);
    } else if (b.substr(tag, 4) == "mluc") {
      const size_t length = Be32(b, tag + 20), offset = Be32(b, tag + 24);
      for (size_t c = 0; c + 1 < length; c += 2) icc.description += b[tag + offset + c + 1];  // UTF-16BE, ASCII
    }
  }
  return icc;
}

// linkicc makes the profile in DIR; the class is guessed from the link (-x).
Icc MakeIcc(const std::string& dir, const std::string& file, const std::string& description,
            const std::string& profiles) {
  const std::string path = dir + "/" + file;
  const std::string command =
      "linkicc -x -d '" + description + "' -o '" + path + "' " + profiles + " >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return ReadIcc(path);
}

// One entry of the web service's profile file list (268 bytes).
struct Listed {
  std::string status, name, file, storage, cls, space;
};
std::vector<uint8_t> ProfileFileList(const std::vector<Listed>& entries, int16_t count = -1) {
  std::vector<uint8_t> list(kDevsvcProfileBytes, 0);
  const int16_t n = count >= 0 ? count : int16_t(entries.size());
  std::memcpy(list.data(), &n, 2);
  for (size_t i = 0; i < entries.size() && i < 20; ++i) {
    uint8_t* e = list.data() + 4 + 268 * i;
    auto put = [&](size_t at, size_t size, const std::string& text) {
      std::memcpy(e + at, text.data(), std::min(size, text.size()));
    };
    put(4, 32, entries[i].status);
    put(36, 64, entries[i].name);
    put(100, 64, entries[i].file);
    put(164, 32, entries[i].storage);
    put(196, 32, entries[i].cls);
    put(228, 40, entries[i].space);
  }
  return list;
}

// --- The fixture ---

class ProfileManager : public PageSheet {
 protected:
  plat::testing::TempStore store;
  PROPSHEETPAGEW psp{};
  HANDLE printer = nullptr;
  ModelTable savedModel{};
  devsim::DeviceSim sim;
  DeviceServiceComBlock* block = nullptr;

  void SetUp() override {
    PageSheet::SetUp();
    savedModel = *g_pModelTable;
    printer = dialog_test::AddSamplePrinter(u"Colour Desk");
    uips.hPrinter = printer;
    psp.dwSize = sizeof psp;
    psp.lParam = reinterpret_cast<LPARAM>(doc.data());
    // The printer's device web service is the simulator.
    g_pModelTable->bColorProfileFromDevice = 1;
    const std::u16string pin = plat::Utf8ToUtf16(sim.fingerprint());
    SetPrinterDataW(printer, kDeviceCertificateValue, REG_SZ, reinterpret_cast<const BYTE*>(pin.c_str()),
                    DWORD(pin.size() + 1) * 2);
    DevOptionArea area = g_DefaultDevOption;
    area.AutoAcquisition = 0;
    area.CustomAcquisition = 2;
    const std::u16string address = plat::Utf8ToUtf16(sim.address());
    std::memcpy(area.IPAddress, address.data(), address.size() * 2);
    std::memcpy(doc.data() + sheet::kDocDevOptions, &area, sizeof area);
    block = PVRACom_Create();
    StoreField(Ui(), sheet::kUiDeviceAuthInfo, block);
    std::memcpy(SheetDeviceTalkOf(Ui())->szDriverUserPassword, u"drv-pw", 12);
  }
  void TearDown() override {
    for (int k = 0; k < 3; ++k)
      if (void* l = LoadField<void*>(Ui(), ListAt(k))) LocalFree(l);
    if (block) PVRACom_Delete(block);
    *g_pModelTable = savedModel;
    if (printer) ClosePrinter(printer);
    PageSheet::TearDown();
  }
  BYTE* Ui() { return GetSheetUiState(&psp); }
  static size_t ListAt(int k) { return sheet::kUiColourProfileLists + sheet::kUiColourProfileListStride * size_t(k); }

  // The device holds these ICC profiles (made in the test's folder).
  std::vector<Icc> profiles;
  void DeviceHolds(const std::vector<Listed>& entries) {
    sim.blocks["fileInfo:" + std::to_string(kDevsvcFileProfiles)] = ProfileFileList(entries);
  }
  Listed On(const Icc& icc, const std::string& storage) {
    return {"On", icc.description, icc.file, storage, icc.cls, icc.space};
  }

  // Runs the dialog; SCRIPT plays the user in it, message boxes get ANSWER.
  INT32 Run(const std::function<void(HWND)>& script, INT_PTR answer = IDYES) {
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      if (m.kind == plat::ui::ModalKind::MessageBox) m.result = answer;
      else if (m.kind == plat::ui::ModalKind::Dialog) script(m.hwnd);
    });
    const INT32 r = MyDialogBox(g_hDlgResInst, nullptr, 218, ManageProfileDlgProc, reinterpret_cast<LPARAM>(&psp));
    plat::ui::OnModal({});
    return r;
  }

  // The rows of a list view of the page, "file|profile|location".
  static HWND Page(HWND d) {
    for (HWND c = GetWindow(d, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
      if (GetDlgItem(c, kUserList)) return c;
    return nullptr;
  }
  static std::vector<std::string> Rows(HWND d, int list) {
    HWND view = GetDlgItem(Page(d), list);
    std::vector<std::string> rows;
    for (int i = 0; i < int(SendMessageW(view, LVM_GETITEMCOUNT, 0, 0)); ++i) {
      std::string row;
      for (int c = 0; c < 3; ++c) {
        WCHAR text[260] = {};
        LVITEMW item{};
        item.iSubItem = c;
        item.pszText = text;
        item.cchTextMax = 259;
        SendMessageW(view, LVM_GETITEMTEXTW, WPARAM(i), reinterpret_cast<LPARAM>(&item));
        row += (c ? "|" : "") + plat::Utf16ToUtf8(text);
      }
      rows.push_back(row);
    }
    return rows;
  }
  static void SelectRow(HWND d, int list, int row) {
    LVITEMW state{};
    state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(GetDlgItem(Page(d), list), LVM_SETITEMSTATE, WPARAM(row), reinterpret_cast<LPARAM>(&state));
  }
  static void Press(HWND d, int id) { plat::ui::Click(GetDlgItem(Page(d), id)); }
  static void Type(HWND d, int id, const char16_t* text) { plat::ui::Type(GetDlgItem(Page(d), id), text); }
  static bool Enabled(HWND d, int id) {
    HWND c = GetDlgItem(d, id);
    return IsWindowEnabled(c ? c : GetDlgItem(Page(d), id)) != FALSE;
  }
  static void ChooseTab(HWND d, int index) { plat::ui::ClickTab(GetDlgItem(d, kTab), index); }
  static int Tab(HWND d) { return int(SendMessageW(GetDlgItem(d, kTab), TCM_GETCURSEL, 0, 0)); }

  // A stored list as "file|profile|location value|colour space" rows.
  std::vector<std::string> Stored(ColourProfileKind kind, HANDLE from = nullptr) {
    BYTE* list = nullptr;
    UINT32 count = 0;
    ReadColourProfileList(kind, from ? from : printer, &list, &count);
    std::vector<std::string> rows = Records(list, count);
    if (list) LocalFree(list);
    return rows;
  }
  static std::vector<std::string> Records(const BYTE* list, UINT32 count) {
    std::vector<std::string> rows;
    for (UINT32 n = 0; list && n < count; ++n) {
      const BYTE* r = list + 172 * n;
      rows.push_back(plat::Utf16ToUtf8(reinterpret_cast<const char16_t*>(r + 82)) + "|" +
                     plat::Utf16ToUtf8(reinterpret_cast<const char16_t*>(r)) + "|" +
                     std::to_string(LoadField<UINT32>(r, 164)) + "|" + std::to_string(LoadField<INT32>(r, 168)));
    }
    return rows;
  }
  std::vector<std::string> SheetList(int k) {
    return Records(LoadField<const BYTE*>(Ui(), ListAt(k)), LoadField<UINT32>(Ui(), ListAt(k) + sizeof(void*)));
  }
  // Stores records "file|profile|location" as the user's list of that kind.
  void StoreList(ColourProfileKind kind, const std::vector<std::array<std::u16string, 2>>& names, UINT32 location) {
    std::vector<BYTE> records(172 * names.size(), 0);
    for (size_t i = 0; i < names.size(); ++i) {
      std::memcpy(records.data() + 172 * i + 82, names[i][0].data(), names[i][0].size() * 2);
      std::memcpy(records.data() + 172 * i, names[i][1].data(), names[i][1].size() * 2);
      std::memcpy(records.data() + 172 * i + 164, &location, 4);
    }
    ASSERT_EQ(WriteColourProfileList(kind, printer, records.data(), UINT32(names.size())), 0u);
    ReadIntoSheet();
  }
  // The printer's stored settings (its default DEVMODE with our part).
  static void StoreSettings(HANDLE to) {
    std::vector<BYTE> dm(sizeof(DEVMODEW) + kOemDevSize);
    auto* pub = reinterpret_cast<DEVMODEW*>(dm.data());
    pub->dmSize = sizeof(DEVMODEW);
    pub->dmDriverExtra = WORD(kOemDevSize);
    pub->dmSpecVersion = 0x401;
    auto* s = reinterpret_cast<OEMDEV*>(dm.data() + sizeof(DEVMODEW));
    std::memcpy(s, &g_DefaultDocSettings, kOemDevSize);
    s->dwChecksum = ComputeSettingsChecksum(s);
    PRINTER_INFO_8W p8{pub};
    ASSERT_TRUE(SetPrinterW(to, 8, reinterpret_cast<LPBYTE>(&p8), 0));
  }
  // The sheet's lists as a sheet reads them when it starts.
  void ReadIntoSheet() {
    for (int k = 0; k < 3; ++k) {
      if (void* l = LoadField<void*>(Ui(), ListAt(k))) LocalFree(l);
      BYTE* list = nullptr;
      UINT32 count = 0;
      if (ReadColourProfileList(ColourProfileKind(k), printer, &list, &count) != ERROR_SUCCESS && list) {
        LocalFree(list);
        list = nullptr;
      }
      StoreField(Ui(), ListAt(k), list);
      StoreField<UINT32>(Ui(), ListAt(k) + sizeof(void*), list ? count : 0);
    }
  }
};

// The printer's profiles of each list, as linkicc made them: RGB input
// profiles are RGB sources, CMYK output profiles simulations and
// destinations; an RGB output profile, a profile that is off and one in a
// storage the model does not know stay out. The user takes the RGB source,
// all simulations and types a destination of their own; OK stores the lists
// in the registry, the colour adjustment dialog reads them back into the
// sheet, and a settings file carries them to another printer.
TEST_F(ProfileManager, ListsTheIccProfilesOfThePrinterAndStoresTheUsersLists) {
  const std::string dir = store.dir();
  const std::string cmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
  const Icc office = MakeIcc(dir, "OFFICE.ICC", "Office RGB", "'*sRGB' '*Lab'");
  const Icc press = MakeIcc(dir, "PRESS.ICC", "Coated press proof for the large sheet-fed press, third run",
                            "'*Lab' " + cmyk);
  const Icc proof = MakeIcc(dir, "PROOF.ICC", "RGB proofer", "'*Lab' '*sRGB'");
  const Icc old = MakeIcc(dir, "OLD.ICC", "Old scanner", "'*sRGB' '*XYZ'");
  ASSERT_EQ(office.cls + " " + office.space, "Scnr RGB");
  ASSERT_EQ(press.cls + " " + press.space, "Prtr CMYK");
  ASSERT_EQ(proof.cls + " " + proof.space, "Prtr RGB");
  Listed off = On(old, "DownloadHdd");
  off.status = "Off";
  Listed usb = On(office, "DownloadUsb");
  usb.file = "USB.ICC";
  DeviceHolds({On(office, "DownloadHdd"), On(press, "DownloadFlashRom"), On(proof, "DownloadRam"), off, usb});

  // Through the colour adjustment dialog's profile button, as the user goes.
  g_pModelTable->bColorAdjustDlg = 1, g_pModelTable->nColorAdjustDlgType = 1, g_pModelTable->bColorAdjustIccProf = 1;
  std::vector<std::string> device[3], user[3];
  bool typedOk = false;
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    if (m.kind != plat::ui::ModalKind::Dialog) return;
    HWND d = m.hwnd;
    if (!GetDlgItem(d, kTab)) {  // the colour adjustment dialog
      plat::ui::Click(GetDlgItem(d, 1528));
      plat::ui::Click(GetDlgItem(d, IDOK));
      return;
    }
    for (int k = 0; k < 3; ++k) {
      ChooseTab(d, k);
      device[k] = Rows(d, kDeviceList);
    }
    ChooseTab(d, 0);
    SelectRow(d, kDeviceList, 0);
    Press(d, kAdd);
    user[0] = Rows(d, kUserList);
    ChooseTab(d, 1);
    Press(d, kAddAll);
    user[1] = Rows(d, kUserList);
    ChooseTab(d, 2);
    Press(d, kNew);
    Type(d, kFile, u"MINE.ICC");
    Type(d, kName, u"My paper");
    plat::ui::Pick(GetDlgItem(Page(d), kLocation), 2);  // "Hard Disk"
    typedOk = Enabled(d, IDOK);
    user[2] = Rows(d, kUserList);
    plat::ui::Click(GetDlgItem(d, IDOK));
  });
  // The dialog finds the management dialog by its export name in the library.
  HMODULE library = LoadLibraryW((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/ZEMRAA_U.DLL").c_str());
  ASSERT_NE(library, nullptr);
  const HINSTANCE saved = g_hInstance;
  g_hInstance = library;
  const INT32 r = MyDialogBox(g_hDlgResInst, nullptr, 146, ColorAdjustDlgProc, reinterpret_cast<LPARAM>(&psp));
  g_hInstance = saved;
  FreeLibrary(library);
  plat::ui::OnModal({});
  EXPECT_EQ(r, IDOK);

  const std::string pressShown = "PRESS.ICC|" + press.description.substr(0, 40) + "|Flash ROM";
  EXPECT_EQ(device[0], std::vector<std::string>{"OFFICE.ICC|Office RGB|Hard Disk"});
  EXPECT_EQ(device[1], std::vector<std::string>{pressShown});
  EXPECT_EQ(device[2], std::vector<std::string>{pressShown});
  EXPECT_EQ(user[0], std::vector<std::string>{"OFFICE.ICC|Office RGB|Hard Disk"});
  EXPECT_EQ(user[1], std::vector<std::string>{pressShown});
  EXPECT_TRUE(typedOk);
  EXPECT_EQ(user[2], std::vector<std::string>{"MINE.ICC|My paper|Hard Disk"});

  const std::string pressStored = "PRESS.ICC|" + press.description.substr(0, 40) + "|4|0";
  EXPECT_EQ(Stored(ColourProfileKind::RgbSource), std::vector<std::string>{"OFFICE.ICC|Office RGB|3|0"});
  EXPECT_EQ(Stored(ColourProfileKind::Simulation), std::vector<std::string>{pressStored});
  EXPECT_EQ(Stored(ColourProfileKind::Destination), std::vector<std::string>{"MINE.ICC|My paper|3|0"});
  EXPECT_EQ(SheetList(0), Stored(ColourProfileKind::RgbSource)) << "read back after OK";
  EXPECT_EQ(SheetList(2), Stored(ColourProfileKind::Destination));

  // A settings file carries the lists to another printer.
  const std::string file = dir + "/colour.ini";
  StoreSettings(printer);
  ASSERT_EQ(SPRINST_SettingExport("Colour Desk", file.c_str()), 0u);
  HANDLE other = dialog_test::AddSamplePrinter(u"Colour Desk 2");
  StoreSettings(other);
  ASSERT_EQ(SPRINST_SettingImport("Colour Desk 2", file.c_str()), 0u);
  EXPECT_EQ(Stored(ColourProfileKind::Simulation, other), std::vector<std::string>{pressStored});
  EXPECT_EQ(Stored(ColourProfileKind::Destination, other), std::vector<std::string>{"MINE.ICC|My paper|3|0"});
  ClosePrinter(other);
}

// The selected entry is checked after each edit: OK and the tabs stay
// disabled, and the tab cannot be left, while it has no file name, shares
// its file name (in any letter case) and location with a printer's profile
// or another entry, holds a path separator, or is no short file name where
// the model asks for one.
TEST_F(ProfileManager, ATypedEntryIsCheckedBeforeItCanBeKept) {
  DeviceHolds({{"On", "Office RGB", "OFFICE.ICC", "DownloadHdd", "Scnr", "RGB"}});
  StoreList(ColourProfileKind::RgbSource, {{u"MINE.ICC", u"Mine"}}, 3);
  struct Case {
    const char16_t* file;
    int location;  // row of the location combo: 2 hard disk, 3 flash
    INT32 nameType;
    bool ok;
  } const cases[] = {
      {u"", 2, 1, false},
      {u"office.icc", 2, 1, false},   // the printer's profile at its place
      {u"office.icc", 3, 1, true},    // the same name elsewhere
      {u"Mine.icc", 2, 1, false},     // another entry of the list
      {u"..\\OFFICE.ICC", 3, 1, false},
      {u"prof/a.icc", 3, 1, false},
      {u"C:A.ICC", 3, 1, false},
      {u"LONGNAME.ICC", 2, 2, true},
      {u"LONGNAME.ICCX", 2, 2, false},
      {u"LONGNAMES.ICC", 2, 2, false},
      {u"LONGNAMES.ICCX", 2, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::Utf16ToUtf8(c.file) + " at " + std::to_string(c.location));
    g_pModelTable->nColorProfileFileNameType = c.nameType;
    bool ok = !c.ok, tabs = !c.ok, add = true;
    int tabAfter = -1;
    std::vector<std::string> rows;
    const INT32 r = Run([&](HWND d) {
      Press(d, kNew);
      plat::ui::Pick(GetDlgItem(Page(d), kLocation), c.location);
      Type(d, kFile, c.file);
      ok = Enabled(d, IDOK), tabs = Enabled(d, kTab), add = Enabled(d, kNew);
      ChooseTab(d, 1);
      tabAfter = Tab(d);
      ChooseTab(d, 0);
      rows = Rows(d, kUserList);
      plat::ui::Click(GetDlgItem(d, IDOK));
      if (!c.ok) plat::ui::Click(GetDlgItem(d, IDCANCEL));
    });
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(tabs, c.ok);
    EXPECT_EQ(add, c.ok);
    EXPECT_EQ(tabAfter, c.ok ? 1 : 0);
    EXPECT_EQ(r, c.ok ? IDOK : IDCANCEL);
    EXPECT_EQ(Stored(ColourProfileKind::RgbSource).size(), c.ok ? 2u : 1u);
    EXPECT_EQ(rows.size(), 2u);
    StoreList(ColourProfileKind::RgbSource, {{u"MINE.ICC", u"Mine"}}, 3);
  }
}

// Ten entries close the list: add, add all and new are disabled. Deleting
// asks first; an entry from the printer goes back to the printer's list, a
// typed one is gone; No keeps it.
TEST_F(ProfileManager, TenEntriesCloseTheListAndDeletingAsks) {
  DeviceHolds({{"On", "Office RGB", "OFFICE.ICC", "DownloadHdd", "Scnr", "RGB"},
               {"On", "Wide RGB", "WIDE.ICC", "DownloadRam", "Mntr", "RGB"}});
  std::vector<std::array<std::u16string, 2>> eight;
  for (int i = 0; i < 8; ++i) eight.push_back({u"U" + plat::Utf8ToUtf16(std::to_string(i)) + u".ICC", u""});
  StoreList(ColourProfileKind::RgbSource, eight, 1);
  struct {
    bool addAllAtEight = true, addAtNine = false, addAtTen = true, newAtTen = true;
    std::vector<std::string> deviceAfterDelete, deviceAfterTypedDelete, userAfterNo;
  } seen;
  Run([&](HWND d) {
    seen.addAllAtEight = Enabled(d, kAddAll);  // 8 + 2 = 10: allowed
    SelectRow(d, kDeviceList, 0);
    Press(d, kAdd);
    SelectRow(d, kDeviceList, 0);
    seen.addAtNine = Enabled(d, kAdd);
    Press(d, kAdd);
    SelectRow(d, kUserList, 0);
    seen.newAtTen = Enabled(d, kNew);
    seen.addAtTen = Enabled(d, kAddAll);
    SelectRow(d, kUserList, 9);  // WIDE.ICC, from the printer
    Press(d, kDelete);
    seen.deviceAfterDelete = Rows(d, kDeviceList);
    SelectRow(d, kUserList, 0);  // typed
    Press(d, kDelete);
    seen.deviceAfterTypedDelete = Rows(d, kDeviceList);
    plat::ui::Click(GetDlgItem(d, IDOK));
  });
  EXPECT_TRUE(seen.addAllAtEight);
  EXPECT_TRUE(seen.addAtNine);
  EXPECT_FALSE(seen.newAtTen);
  EXPECT_FALSE(seen.addAtTen);
  EXPECT_EQ(seen.deviceAfterDelete, std::vector<std::string>{"WIDE.ICC|Wide RGB|Memory"});
  EXPECT_EQ(seen.deviceAfterTypedDelete, seen.deviceAfterDelete);
  const auto stored = Stored(ColourProfileKind::RgbSource);
  ASSERT_EQ(stored.size(), 8u);
  EXPECT_EQ(stored.front(), "U1.ICC||1|0");
  EXPECT_EQ(stored.back(), "OFFICE.ICC|Office RGB|3|0");

  Run(
      [&](HWND d) {
        SelectRow(d, kUserList, 0);
        Press(d, kDelete);
        seen.userAfterNo = Rows(d, kUserList);
        plat::ui::Click(GetDlgItem(d, IDOK));
      },
      IDNO);
  EXPECT_EQ(seen.userAfterNo.size(), 8u);
  const auto boxes = plat::ui::MessageBoxes();
  ASSERT_FALSE(boxes.empty());
  EXPECT_NE(boxes.back().text.find(u"U1.ICC"), std::u16string::npos) << "the entry is named";
  EXPECT_TRUE(boxes.back().type & MB_YESNO);
}

// Cancel leaves the sheet and the registry; a stored list that is damaged
// (more records than a list holds) is not overwritten by an OK that did not
// touch it. A model with one location keeps the location closed and new
// entries take the model's default location. Without the device's
// profiles only typed entries can be added.
TEST_F(ProfileManager, CancelADamagedListAndASingleLocation) {
  g_pModelTable->bColorProfileFromDevice = 0;  // SNMP, and the printer has no address
  StoreList(ColourProfileKind::Simulation, {{u"SIM.ICC", u"Sim"}}, 3);
  HKEY key = nullptr;
  const std::u16string sub = u"Software\\ORVENTA\\ORVENTA Sample Color PS\\Colour Desk\\Printer Resident\\"
                             u"Destination Profiles\\";
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            LONG(ERROR_SUCCESS));
  const DWORD thirteen = 13;
  RegSetValueExW(key, u"DESTiNum", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&thirteen), 4);
  RegCloseKey(key);
  s().dwProfSrcType = 5;
  bool deviceEmpty = false;
  Run([&](HWND d) {
    deviceEmpty = Rows(d, kDeviceList).empty();
    ChooseTab(d, 1);
    Press(d, kNew);
    Type(d, kFile, u"NEW.ICC");
    plat::ui::Click(GetDlgItem(d, IDCANCEL));
  });
  EXPECT_TRUE(deviceEmpty);
  EXPECT_EQ(Stored(ColourProfileKind::Simulation), std::vector<std::string>{"SIM.ICC|Sim|3|0"});
  const OEMDEV* def = GetSheetDefaultDocSettings(&psp);
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(s().dwProfSrcType, def->dwProfSrcType) << "the model's default, also after Cancel";

  Run([&](HWND d) { plat::ui::Click(GetDlgItem(d, IDOK)); });
  BYTE* list = nullptr;
  UINT32 count = 0;
  EXPECT_EQ(ReadColourProfileList(ColourProfileKind::Destination, printer, &list, &count), DWORD(ERROR_INVALID_DATA))
      << "the damaged list is still there";
  LocalFree(list);

  // One location: the combo stays closed, a new entry shows the default's.
  // The list ends where a row's key is empty: the second row's key goes.
  auto* rows0 = static_cast<BYTE*>(g_pModelTable->pProfLocationList);
  ASSERT_NE(rows0, nullptr);
  const INT32 rowBytes = LoadField<INT32>(rows0, 0);
  const BYTE savedKey = rows0[rowBytes + 4];
  rows0[rowBytes + 4] = 0;
  bool locationOpen = true;
  std::vector<std::string> rows;
  Run([&](HWND d) {
    Press(d, kNew);
    locationOpen = Enabled(d, kLocation);
    rows = Rows(d, kUserList);
    plat::ui::Click(GetDlgItem(d, IDCANCEL));
  });
  rows0[rowBytes + 4] = savedKey;
  EXPECT_FALSE(locationOpen);
  EXPECT_EQ(rows, std::vector<std::string>{"||This Computer"});
}

}  // namespace
