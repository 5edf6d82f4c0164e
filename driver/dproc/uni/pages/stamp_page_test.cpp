// The Stamp/Composition page driven as a user would: what the sample model
// offers, the watermark list over the sheet's watermark lists, the stamp and
// copy-protect switches with their dependents, the overlay forms (one and two
// forms, the device overlays of an overlay-kind-2 model), refusals, leaving
// with host overlays and no form, Default, and the device overlay table.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "model/library_state.h"
#include "model/model_table.h"
#include "pages/device_overlay_table.h"
#include "pages/page_fixture.h"
#include "pages/page_frame.h"
#include "pages/testlib/page_services.h"
#include "plat/htmlhelp.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "settings/overlay_form_list.h"
#include "settings/sheet_context.h"
#include "settings/watermark_lists.h"
#include "store/temp_store.h"
#include "testsupport.h"

namespace page_test {
namespace {

std::string N(const std::u16string& s) { return std::string(s.begin(), s.end()); }

WMInfo Watermark(const char* key, const char16_t* title) {
  WMInfo w{};
  std::strncpy(w.szKey, key, sizeof w.szKey - 1);
  for (int i = 0; title[i] && i < 31; ++i) w.szWmkTitle[i] = title[i], w.szWmkStr[i] = title[i];
  return w;
}
WMOrderRecord Order(const WMInfo& w, bool isPublic) {
  WMOrderRecord r{};
  SetListEntryName(&r, &w, isPublic);
  return r;
}

// Changes a field of the loaded model table for one test.
class ModelOverride {
 public:
  ModelOverride() : saved_(*g_pModelTable) {}
  ~ModelOverride() { *g_pModelTable = saved_; }
  ModelTable& operator*() { return *g_pModelTable; }
  ModelTable* operator->() { return g_pModelTable; }

 private:
  ModelTable saved_;
};

class StampPage : public PageSheet {
 protected:
  // Sheet lists: two shared watermarks and one of the user's.
  std::vector<WMInfo> publicList = {Watermark("WM_Confidential", u"Confidential"), Watermark("WM_Draft", u"Draft")};
  std::vector<WMInfo> privateList = {Watermark("", u"Mine")};
  std::vector<WMOrderRecord> order;
  // Overlay forms on the computer.
  std::vector<std::u16string> paths;
  std::vector<FormListEntry> forms;
  OpenFormList formList{};

  BYTE* Ui() { return doc.data() + sheet::kDocUiState; }
  template <class T>
  void PutUi(size_t at, T v) {
    std::memcpy(Ui() + at, &v, sizeof v);
  }

  void PlantWatermarks() {
    order = {Order(publicList[0], true), Order(publicList[1], true), Order(privateList[0], false)};
    PutUi<DWORD>(sheet::kUiPublicWmkCount, DWORD(publicList.size()));
    PutUi(sheet::kUiPublicWmkList, publicList.data());
    PutUi<DWORD>(sheet::kUiPrivateWmkCount, DWORD(privateList.size()));
    PutUi(sheet::kUiPrivateWmkList, privateList.data());
    PutUi<DWORD>(sheet::kUiWmkOrderCount, DWORD(order.size()));
    PutUi(sheet::kUiWmkOrderList, order.data());
  }
  // Forms "C:\Forms\<name>.ovl" with their form names (empty: none).
  void PlantForms(std::vector<std::pair<std::u16string, std::string>> list) {
    paths.clear();
    forms.assign(list.size(), FormListEntry{});
    for (const auto& [file, name] : list) paths.push_back(u"C:\\Forms\\" + file);
    for (size_t i = 0; i < list.size(); ++i) {
      forms[i].pszPath = paths[i].data();
      std::memcpy(forms[i].Header + 16, list[i].second.c_str(), list[i].second.size());
      forms[i].pPrev = i ? &forms[i - 1] : nullptr;
      forms[i].pNext = i + 1 < list.size() ? &forms[i + 1] : nullptr;
    }
    formList.pFirst = forms.empty() ? nullptr : &forms.front();
    formList.pLast = forms.empty() ? nullptr : &forms.back();
    PutUi(sheet::kUiOverlayFormList, &formList);
  }

  void OpenStamp() {
    OpenSingle(104, Prc_DocWOProc);
    ASSERT_EQ(GetWindowLongPtrW(Page(), GWLP_ID), 104);
  }
  void Reopen() {
    if (sheet) DestroyWindow(sheet), sheet = nullptr;
    plat::ui::ClearMessageBoxes();
    OpenStamp();
  }
  bool Shown(int id) { return Ctl(id) && IsWindowVisible(Ctl(id)); }
  bool Enabled(int id) { return Ctl(id) && IsWindowEnabled(Ctl(id)); }
  bool ApplyEnabled() { return IsWindowEnabled(GetDlgItem(sheet, IDD_PSHEET_APPLYNOW)); }
  int ListCount(int id) { return static_cast<int>(SendMessageW(Ctl(id), LB_GETCOUNT, 0, 0)); }
  int ListSel(int id) { return static_cast<int>(SendMessageW(Ctl(id), LB_GETCURSEL, 0, 0)); }
  std::u16string ListText(int id, int i) {
    WCHAR t[300] = {};
    SendMessageW(Ctl(id), LB_GETTEXT, i, reinterpret_cast<LPARAM>(t));
    return t;
  }
  RECT Rect(int id) {
    RECT r{};
    GetWindowRect(Ctl(id), &r);
    MapWindowPoints(nullptr, Page(), reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  const OEMDEV& Defaults() { return *GetSheetDefaultDocSettings(GetDlgUserData(Page())); }
};

TEST_F(StampPage, InitShowsWhatTheModelOffers) {
  OpenStamp();
  // The sample model keeps overlay forms on the computer (kind 1): no mode
  // list; its header/footer stamp takes the place of numbering; its copy
  // protection has no kind list, so the Setting button moves 5 pixels below
  // the check box.
  for (int id : {1208, 1280, 1255, 1205, 1326, 1276, 1279, 1272, 1275, 1202, 2113, 2114, 1164, 1166})
    EXPECT_TRUE(Shown(id)) << id;
  for (int id : {3103, 3104, 3105, 3106, 3107, 3175, 2338, 2339}) EXPECT_FALSE(Shown(id)) << id;
  const RECT check = Rect(1164), button = Rect(1166);
  EXPECT_EQ(button.left, check.left);
  EXPECT_EQ(button.top, check.bottom + 5);
  EXPECT_EQ(SendMessageW(Ctl(1272), CB_GETCOUNT, 0, 0), 5);
  EXPECT_EQ(SendMessageW(Ctl(1275), CB_GETCOUNT, 0, 0), 2);
  for (auto [i, text] : {std::pair{0, u"Behind the content"}, std::pair{1, u"Over the content"}}) {
    WCHAR t[64] = {};
    SendMessageW(Ctl(1275), CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(t));
    EXPECT_EQ(std::u16string(t), text) << "the place reads as the model names it";
  }
  EXPECT_EQ(SendMessageW(Ctl(2116), CB_GETCOUNT, 0, 0), 20);
  // Off switches keep their lists and buttons disabled; without any form
  // the overlay cannot be switched on (its empty list stays usable).
  for (int id : {1280, 1255, 2116, 1162, 2115, 1166, 1205}) EXPECT_FALSE(Enabled(id)) << id;
  EXPECT_TRUE(Enabled(1326));
  // The activation marks the device query and the sheet's stamp state.
  EXPECT_EQ(Ui()[283], 1);
  INT32 count = 0;
  std::memcpy(&count, Ui() + 68, 4);
  EXPECT_EQ(count, 1);
  void* preview = nullptr;
  std::memcpy(&preview, Ui() + 60, sizeof preview);
  ASSERT_NE(preview, nullptr);
  INT32 v[12];
  std::memcpy(v, preview, sizeof v);
  // Letter portrait: 2159 x 2794 tenths of a millimetre, 850 x 1100
  // hundredths of an inch, 612 x 792 points.
  EXPECT_EQ(v[2], 2159);
  EXPECT_EQ(v[3], 2794);
  EXPECT_EQ(v[6], 850);
  EXPECT_EQ(v[7], 1100);
  EXPECT_EQ(v[10], 612);
  EXPECT_EQ(v[11], 792);
  // Destroying the last Stamp page frees the preview record.
  DestroyWindow(sheet), sheet = nullptr;
  std::memcpy(&count, Ui() + 68, 4);
  std::memcpy(&preview, Ui() + 60, sizeof preview);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(preview, nullptr);
}

// The watermark previews' record takes the watermark in force through the
// library's export of that name (the test double copies the title); without
// the export the record keeps only the paper and the page works the same.
TEST_F(StampPage, TheWatermarkPreviewsTakeTheWatermarkThroughTheService) {
  struct Step {
    const char* name;
    std::function<void()> act;
    int calls;  // with the export
  } steps[] = {
      {"activation", [] {}, 1},
      {"watermark on", [this] { Click(1208); }, 1},
      {"another watermark", [this] { plat::ui::Pick(Ctl(1280), 1), Pump(); }, 1},
      {"header and footer on", [this] { Click(1202); }, 1},
      {"date and time on", [this] { Click(2113); }, 0},
      {"Default that changes something", [this] { Click(1032); }, 1},
      {"Default that changes nothing, outside My Tab", [this] { Click(1032); }, 1},
  };
  OEMDEV withExport{}, without{};
  for (bool stub : {true, false}) {
    SCOPED_TRACE(stub ? "exported" : "missing");
    PageServices services(stub);
    *settings = g_DefaultDocSettings;
    PlantWatermarks();
    Reopen();
    int before = 0;
    for (const Step& step : steps) {
      step.act();
      const int calls = services.Seen().font;
      EXPECT_EQ(calls - before, stub ? step.calls : 0) << step.name;
      before = calls;
      const BYTE* record = nullptr;
      std::memcpy(&record, Ui() + 60, sizeof record);
      ASSERT_NE(record, nullptr);
      WCHAR title[32] = {};
      if (stub) std::memcpy(title, s().WmkInfo.szWmkTitle, sizeof title);
      EXPECT_EQ(std::memcmp(record + 48, title, sizeof title), 0) << step.name;
      if (std::string(step.name) == "another watermark") {
        EXPECT_EQ(N(s().WmkInfo.szWmkTitle), "Draft");
      }
    }
    (stub ? withExport : without) = s();
    DestroyWindow(sheet), sheet = nullptr;
  }
  EXPECT_EQ(std::memcmp(&withExport, &without, sizeof without), 0) << "the settings do not depend on the export";
}

TEST_F(StampPage, TheWatermarkListFollowsTheSheetsLists) {
  PlantWatermarks();
  s().bWmk = 0;
  s().wWmkListPos = 7;  // past the list
  OpenStamp();
  ASSERT_EQ(ListCount(1280), 3);
  EXPECT_EQ(N(ListText(1280, 2)), "Mine");
  EXPECT_EQ(s().wWmkListPos, 0) << "a position past the list starts again at the top";
  EXPECT_EQ(N(std::u16string(s().WmkInfo.szWmkTitle)), "Confidential") << "the stored watermark takes the record's";
  EXPECT_TRUE(ApplyEnabled());
  EXPECT_FALSE(Enabled(1280));
  Click(1208);
  EXPECT_EQ(s().bWmk, 1);
  EXPECT_TRUE(Enabled(1280));
  EXPECT_TRUE(Enabled(1255));
  plat::ui::Pick(Ctl(1280), 2);
  Pump();
  EXPECT_EQ(s().wWmkListPos, 2);
  EXPECT_EQ(N(std::u16string(s().WmkInfo.szWmkTitle)), "Mine") << "the private list's watermark";
  // An item whose watermark went missing: the list starts again at the top.
  std::strcpy(order[1].szKey, "WM_Gone");
  plat::ui::Pick(Ctl(1280), 1);
  Pump();
  EXPECT_EQ(s().wWmkListPos, 0);
  EXPECT_EQ(ListSel(1280), 0);
  EXPECT_EQ(N(std::u16string(s().WmkInfo.szWmkTitle)), "Confidential");
  // The watermark dialog is not there: its button changes nothing.
  const OEMDEV before = s();
  Click(1255);
  EXPECT_EQ(std::memcmp(&before, &s(), sizeof before), 0);
}

TEST_F(StampPage, EachSwitchReachesItsFieldAndItsDependents) {
  OpenStamp();
  struct Case {
    int control;
    size_t offset;
    std::vector<int> dependents;
  } cases[] = {
      {1202, offsetof(OEMDEV, bHeadFooter), {2116, 1162}},
      {2113, offsetof(OEMDEV, DateTimePageNo.bDateTime), {2115}},
      {1164, offsetof(OEMDEV, bCopyProtect), {1166}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    const BYTE* field = reinterpret_cast<const BYTE*>(settings.get()) + c.offset;
    ASSERT_EQ(*field, 0);
    Click(c.control);
    EXPECT_EQ(*field, 1);
    for (int d : c.dependents) EXPECT_TRUE(Enabled(d)) << d;
    Click(c.control);
    EXPECT_EQ(*field, 0);
    for (int d : c.dependents) EXPECT_FALSE(Enabled(d)) << d;
  }
  EXPECT_TRUE(ApplyEnabled());
  // The page number switch keeps the date/time button on alone.
  Click(2114);
  EXPECT_EQ(s().DateTimePageNo.bPageNo, 1);
  EXPECT_TRUE(Enabled(2115));
  // Lists store their entry's value.
  ASSERT_TRUE(PickKey(1275, "Ovl_Front"));
  EXPECT_EQ(s().nFormLaying, 1);
  ASSERT_TRUE(PickKey(1272, "Ovl_OddPage"));
  EXPECT_EQ(s().nOverlay, 5);
  // Overlay and form creation exclude each other.
  Click(1276);
  EXPECT_EQ(s().bCreateForm, 1);
  EXPECT_FALSE(Enabled(1205));
  EXPECT_FALSE(Enabled(1279));
}

TEST_F(StampPage, AConflictingChoiceIsRefusedAndPutBack) {
  s().nDuplex = 1;
  OpenStamp();
  ASSERT_TRUE(PickKey(1272, "Ovl_FirstPage"));
  ASSERT_EQ(s().nOverlay, 3);
  plat::ui::ClearMessageBoxes();
  ASSERT_TRUE(PickKey(1272, "Ovl_EvenPage"));
  ASSERT_EQ(plat::ui::MessageBoxes().size(), 1u);
  EXPECT_NE(N(plat::ui::MessageBoxes()[0].text).find("2-sided"), std::string::npos);
  EXPECT_EQ(s().nOverlay, 3);
  EXPECT_EQ(SelectedKey(1272), "Ovl_FirstPage");
}

TEST_F(StampPage, CopyProtectWithoutAPasswordIsTakenBack) {
  // A copy-security model: the kind list is shown; password copy needs the
  // stored password, and the copy-security dialog is not there to take one.
  ModelOverride mt;
  mt->nCopyProtect = 2;
  s().nCSE_CopyProtectOp = 1;
  OpenStamp();
  ASSERT_TRUE(Shown(3175));
  EXPECT_EQ(SendMessageW(Ctl(3175), CB_GETITEMHEIGHT, 0, 0), 32);
  Click(1164);
  ASSERT_EQ(s().bCopyProtect, 1);
  EXPECT_TRUE(Enabled(3175));
  ASSERT_TRUE(PickKey(3175, "CP_PasswordCopy"));
  EXPECT_EQ(s().nCSE_CopyProtectOp, 1) << "no password: the old kind comes back";
  EXPECT_EQ(SelectedKey(3175), "CP_CopyGuard");
  Click(1164);
  s().nCSE_CopyProtectOp = 2;
  Click(1164);
  EXPECT_EQ(s().bCopyProtect, 0) << "switching on with password copy and no password is undone";
  EXPECT_FALSE(Checked(1164));
}

TEST_F(StampPage, OverlayFormsOfTheComputer) {
  PlantForms({{u"letter.ovl", "Letterhead"}, {u"plain.ovl", ""}});
  s().bOverlay = 0;
  s().nFormListPos = -1;
  OpenStamp();
  ASSERT_EQ(ListCount(1326), 2);
  EXPECT_EQ(N(ListText(1326, 0)), "letter.ovl (Letterhead)");
  EXPECT_EQ(N(ListText(1326, 1)), "plain.ovl");
  // Switching the overlay on picks the first form.
  Click(1205);
  EXPECT_EQ(s().bOverlay, 1);
  EXPECT_EQ(s().nFormListPos, 0);
  EXPECT_EQ(ListSel(1326), 0);
  plat::ui::Pick(Ctl(1326), 1);
  Pump();
  EXPECT_EQ(s().nFormListPos, 1);
  // Two forms: the information text takes the list's place, the missing
  // other-pages form shows the last one.
  s().bEnable2p = 1;
  s().nFormListPos = 0;
  s().nFormListPos2p = 5;
  Reopen();
  EXPECT_TRUE(Shown(3106));
  EXPECT_FALSE(Shown(1326));
  EXPECT_EQ(N(Text(3106)), "First page:\r\n  letter.ovl (Letterhead)\r\nOther pages:\r\n  plain.ovl\r\n");
  ASSERT_EQ(ListCount(1326), 4);
  EXPECT_EQ(N(ListText(1326, 3)), " plain.ovl");
  // A stored position past a one-form list (and a form whose stored entry
  // no longer reads) goes back to the first form.
  s().bEnable2p = 0;
  s().nFormListPos = 9;
  Reopen();
  EXPECT_EQ(s().nFormListPos, 0);
  EXPECT_EQ(ListSel(1326), 0);
  // With no form left the overlay is switched off.
  PlantForms({});
  s().bOverlay = 1;
  s().nFormListPos = 1;
  Reopen();
  EXPECT_EQ(s().bOverlay, 0);
  EXPECT_EQ(s().nFormListPos, -1);
  EXPECT_FALSE(Checked(1205));
}

TEST_F(StampPage, DeviceOverlaysOfAKindTwoModel) {
  ModelOverride mt;
  mt->nOverlayDlgType = 2;
  mt->bOverlay = 1;
  // The device reported overlay 2.
  PutUi<INT32>(sheet::kUiDeviceOverlayValid, 1);
  PutUi<INT16>(sheet::kUiDeviceOverlayList, 1);
  DeviceOverlayRecord r{};
  r.nNumber = 2, r.bValid = 1;
  std::strcpy(r.szName, "Logo");
  std::memcpy(Ui() + sheet::kUiDeviceOverlayList + 4, &r, sizeof r);
  s().nOverlay_Switch_op = 3;
  s().DevOvlInfo.bDevOvlSurfacePrint = 1;
  s().DevOvlInfo.DevOvlSurface.nDevOvlNo = 2;
  s().DevOvlInfo.bDevOvlSameSurface = 0;
  s().DevOvlInfo.bDevOvlBackPrint = 0;
  OpenStamp();
  ASSERT_TRUE(Shown(3104));
  EXPECT_EQ(SelectedKey(3104), "Ovl_Device_Print");
  EXPECT_TRUE(Shown(3106));
  EXPECT_EQ(N(Text(3106)), "Front:\r\n  *Logo\r\nBack:\r\n  Off");
  EXPECT_TRUE(Enabled(3107));
  // Host printing without any form: leaving the page is refused.
  ASSERT_TRUE(PickKey(3104, "Ovl_Host_Print"));
  EXPECT_EQ(s().nOverlay_Switch_op, 2);
  plat::ui::ClearMessageBoxes();
  EXPECT_EQ(Notify(PSN_KILLACTIVE), TRUE);
  ASSERT_EQ(plat::ui::MessageBoxes().size(), 1u);
  EXPECT_EQ(N(plat::ui::MessageBoxes()[0].caption), "Warning");
  EXPECT_NE(N(plat::ui::MessageBoxes()[0].text).find("No overlay form"), std::string::npos);
  PlantForms({{u"letter.ovl", "Letterhead"}});
  plat::ui::ClearMessageBoxes();
  EXPECT_EQ(Notify(PSN_KILLACTIVE), FALSE);
  EXPECT_TRUE(plat::ui::MessageBoxes().empty());
}

TEST_F(StampPage, DefaultPutsTheDefaultsBack) {
  PlantWatermarks();
  // The user changed a shared built-in watermark: Default brings the built-in
  // one back into the sheet's list.
  std::u16string changed = u"Changed";
  publicList[0] = Watermark("WM_Confidential", changed.c_str());
  order[0] = Order(publicList[0], true);
  OpenStamp();
  Click(1208);
  Click(1202);
  Click(2113);
  ASSERT_TRUE(PickKey(1275, "Ovl_Front"));
  Click(1032);
  const OEMDEV& d = Defaults();
  EXPECT_EQ(s().bWmk, d.bWmk);
  EXPECT_EQ(s().bHeadFooter, d.bHeadFooter);
  EXPECT_EQ(s().DateTimePageNo.bDateTime, d.DateTimePageNo.bDateTime);
  EXPECT_EQ(s().nFormLaying, d.nFormLaying);
  EXPECT_FALSE(Checked(1202));
  EXPECT_FALSE(Enabled(2116));
  EXPECT_EQ(N(std::u16string(publicList[0].szWmkTitle)), "Confidential");
  EXPECT_EQ(N(ListText(1280, 0)), "Confidential");
}

// The device overlay table with the sample's texts.
TEST_F(StampPage, TheDeviceOverlayTableShowsWhatTheDeviceReported) {
  OpenStamp();
  const void* ctx = GetDlgUserData(Page());
  DeviceOverlayEntry* table = GetDeviceOverlayTable(ctx);
  ASSERT_NE(table, nullptr);
  // Without a fetch: default names, unknown details.
  EXPECT_EQ(N(table[0].szName), "Overlay 1");
  EXPECT_EQ(N(table[99].szName), "Overlay 100");
  EXPECT_EQ(N(table[0].szPaper), "Unknown");
  struct Record {
    INT32 number;
    BYTE valid;
    const char *name, *paper, *orientation, *colour, *month, *day, *resolution;
    INT16 year;
  } records[] = {
      {1, 1, "Front", "a4", "Lef", "FullColor", "12", "17", "Dpi600x600", 2026},
      {2, 1, "Odd", "Tabloid", "Sef", "Black", "", "17", "Dpi1200", 2026},
      {0, 1, "Zero", "A3", "Lef", "Black", "1", "1", "", 2026},
      {101, 1, "Past", "A3", "Lef", "Black", "1", "1", "", 2026},
      {3, 0, "Unused", "A3", "Lef", "Black", "1", "1", "", 2026},
  };
  std::vector<DeviceOverlayRecord> fetched;
  for (const Record& c : records) {
    DeviceOverlayRecord r{};
    r.nNumber = c.number, r.bValid = c.valid, r.nDateYear = c.year;
    std::strcpy(r.szName, c.name), std::strcpy(r.szPaper, c.paper), std::strcpy(r.szOrientation, c.orientation);
    std::strcpy(r.szColor, c.colour), std::strcpy(r.szDateMonth, c.month), std::strcpy(r.szDateDay, c.day);
    std::strcpy(r.szResolution, c.resolution);
    fetched.push_back(r);
  }
  PutUi<INT16>(sheet::kUiDeviceOverlayList, INT16(fetched.size()));
  std::memcpy(Ui() + sheet::kUiDeviceOverlayList + 4, fetched.data(), fetched.size() * sizeof fetched[0]);
  ResetDeviceOverlayTable(Page(), ctx);
  FillDeviceOverlayTable(Page(), ctx);
  const DeviceOverlayEntry& one = table[0];
  EXPECT_EQ(one.bReported, 1);
  EXPECT_EQ(N(one.szName), "*Front");
  EXPECT_EQ(N(one.szPaper), "A4") << "keys compare without regard to case";
  EXPECT_EQ(N(one.szOrientation), "Portrait");
  EXPECT_EQ(N(one.szColor), "Full Color");
  EXPECT_EQ(N(one.szDate), "2026/12/17");
  EXPECT_EQ(N(one.szResolution), "600 dpi");
  const DeviceOverlayEntry& two = table[1];
  EXPECT_EQ(N(two.szPaper), "Unknown") << "a paper the table does not know";
  EXPECT_EQ(N(two.szDate), "Unknown") << "a date part is missing";
  EXPECT_EQ(N(two.szResolution), "Unknown");
  // Records out of range or unused change nothing; unreported overlays keep
  // their default name and show "Off".
  EXPECT_EQ(table[2].bReported, 0);
  EXPECT_EQ(N(table[2].szName), "Overlay 3");
  EXPECT_EQ(N(table[2].szPaper), "Off");
  // A count beyond the list is bounded by the 100 records it holds.
  PutUi<INT16>(sheet::kUiDeviceOverlayList, INT16(30000));
  ResetDeviceOverlayTable(Page(), ctx);
  FillDeviceOverlayTable(Page(), ctx);
  EXPECT_EQ(N(table[0].szName), "*Front");
}

// The page with a printer of its own in a temporary store: the per-user
// key of the form list and the printer's "ClipTest" value.
class StampPageWithPrinter : public StampPage {
 protected:
  plat::testing::TempStore store;
  HANDLE printer = nullptr;

  void SetUp() override {
    StampPage::SetUp();
    plat::settings::SetAdministrator(true);
    std::u16string driver = u"ORVENTA Sample Color PS", path = ZEMRA_PACKAGE_DIR_U16, name = u"Stamp Desk",
                   port = u"IP_192.0.2.12";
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
    StampPage::TearDown();
    sheet = nullptr;
    for (int vk : {VK_LSHIFT, VK_LCONTROL, VK_LMENU}) plat::ui::SetKeyDown(vk, false);
    if (printer) ClosePrinter(printer);
    plat::settings::ResetAll();
  }
};

// Help runs the text-fit diagnostic instead while it is on (three left keys
// held and the printer's "ClipTest" value set), and shows help 4000 when it
// is off.
TEST_F(StampPageWithPrinter, HelpRunsTheClipTestWhileItIsOn) {
  const DWORD mode = 3;
  ASSERT_EQ(SetPrinterDataW(printer, const_cast<LPWSTR>(u"ClipTest"), REG_DWORD,
                            reinterpret_cast<const BYTE*>(&mode), sizeof mode),
            DWORD(ERROR_SUCCESS));
  OpenStamp();
  for (int vk : {VK_LSHIFT, VK_LCONTROL, VK_LMENU}) plat::ui::SetKeyDown(vk, true);
  plat::debug::TakeOutput();
  plat::help::ClearRequests();
  Notify(PSN_HELP);
  const std::u16string out = plat::debug::TakeOutput();
  EXPECT_NE(out.find(u"Stamp/Composition Tab Start"), std::u16string::npos);
  EXPECT_NE(out.find(u"Stamp/Composition Tab Finish"), std::u16string::npos);
  EXPECT_TRUE(plat::help::Requests().empty());
  plat::ui::SetKeyDown(VK_LMENU, false);
  Notify(PSN_HELP);
  EXPECT_TRUE(plat::debug::TakeOutput().empty());
  const auto requests = plat::help::Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].data, DWORD_PTR(4000));
}

// The page start checks the selected form against the list's storage: a
// stored entry whose file no longer reads moves the choice to the first
// form, and the storage is rewritten from the list (the stale entry goes).
TEST_F(StampPageWithPrinter, ThePageStartRewritesTheFormStorage) {
  modeltest::TempDir dir;
  std::string form(224, '\0');
  std::memcpy(form.data(), "LVR2", 4);
  form[4] = 2, form[6] = char(224);
  std::memcpy(form.data() + 16, "Letterhead", 10);
  const std::filesystem::path good = dir.path() / "good.ovl";
  std::ofstream(good, std::ios::binary).write(form.data(), std::streamsize(form.size()));
  std::u16string goodPath = modeltest::Wide(good), gonePath = modeltest::Wide(dir.path() / "gone.ovl");
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\ORVENTA\\Sample\\Stamp Desk", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  auto put = [&](const char16_t* name, const std::u16string& v) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()), DWORD((v.size() + 1) * 2));
  };
  put(u"Form1", goodPath);
  put(u"Form2", gonePath);
  const DWORD two = 2;
  RegSetValueExW(key, u"FormCount", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), 4);
  // The list as opened: the file that no longer reads was left out.
  PlantForms({{u"good.ovl", "Letterhead"}});
  paths[0] = goodPath;
  forms[0].pszPath = paths[0].data();
  formList.hKey = key;
  s().bOverlay = 1;
  s().nFormListPos = 1;
  OpenStamp();
  EXPECT_EQ(s().nFormListPos, 0);
  WCHAR text[300] = {};
  DWORD type = 0, bytes = sizeof text, count = 0;
  ASSERT_EQ(RegQueryValueExW(key, u"Form1", nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(text), goodPath);
  bytes = sizeof text;
  EXPECT_NE(RegQueryValueExW(key, u"Form2", nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes), ERROR_SUCCESS);
  bytes = sizeof count;
  ASSERT_EQ(RegQueryValueExW(key, u"FormCount", nullptr, &type, reinterpret_cast<BYTE*>(&count), &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(count, 1u);
  formList.hKey = nullptr;
  DestroyWindow(sheet);
  sheet = nullptr;
  RegCloseKey(key);
}

}  // namespace
}  // namespace page_test
