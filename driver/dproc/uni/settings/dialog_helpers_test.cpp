/*
 * Checks the shared dialog services against the platform layer, which lets a test inject a Windows
 * version, press a key, answer modal boxes and read back the message boxes and help requests it
 * recorded. Tests that need model texts or the image library run in a fixture that attaches the
 * library once for all of them. They change the loaded tables in place, then check what reaches a
 * window, a buffer or a recorded box. Tests outside the fixture build their own memory blocks or
 * pages and must undo global settings themselves.
 */
#include "settings/dialog_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dproc.h"
#include "plat/htmlhelp.h"
#include "plat/kernel.h"
#include "plat/prsht.h"
#include "plat/settings.h"
#include "settings/sheet_context.h"

namespace {

// A shown top-level window that stands in for a dialog and owns its window: the destructor
// destroys it, and the controls go with their parent. Do not copy it, since both copies would
// destroy the same window.
struct Dialog {
  HWND window = CreateWindowExW(0, u"STATIC", u"Template", WS_OVERLAPPED, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  Dialog() { ShowWindow(window, SW_SHOW); }
  ~Dialog() { DestroyWindow(window); }
  // For a child window the menu parameter carries the control id, which GetDlgItem later looks up.
  // Every control gets the same rectangle, so a point inside one lies inside all of them. A style
  // of 0 makes a hidden control.
  HWND Add(const char16_t* cls, int id, DWORD style = WS_VISIBLE, const char16_t* text = u"") {
    return CreateWindowExW(0, cls, text, WS_CHILD | style, 10, 10, 100, 20, window,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }
  std::u16string Text(HWND w) {
    WCHAR buf[300] = {};
    GetWindowTextW(w, buf, 300);
    return buf;
  }
};

// Builds one table row. Zero-filling comes first, so unused id slots read as 0, the end of the id
// list. Ids after the fifteenth are dropped, and the text is cut at 47 characters and the key at
// 31.
DlgDispString Row(std::vector<INT32> ids, const std::u16string& text, const char* key = "K") {
  DlgDispString r{};
  for (size_t i = 0; i < ids.size() && i < 15; ++i) r.nCtrlId[i] = ids[i];
  std::memcpy(r.szText, text.data(), std::min<size_t>(text.size(), 47) * 2);
  std::strncpy(r.szKey, key, 31);
  return r;
}

// Attaches the library once for the whole suite, so its tests share the loaded model data and see
// each other's changes to it. The recorded message boxes are cleared before each test, which lets
// a test count only its own.
class DialogHelpers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { AttachLibrary(std::u16string((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/")).c_str()); }
  static void TearDownTestSuite() { DetachLibrary(); }
  void SetUp() override { plat::ui::ClearMessageBoxes(); }
  void TearDown() override {
    for (auto& [n, text] : saved_) Put(n, text);
    // Injected Windows versions and pressed keys outlive a test, so both are reset here and a test
    // such as the help one need not do it.
    plat::settings::ResetAll();
    plat::ui::SetKeyDown(VK_RETURN, false);
  }
  // Replaces general message n for the test (put back afterwards).
  void SetMessage(INT32 n, const std::u16string& text) {
    // The number must lie inside the table, because the old text is read here before Put checks
    // it. A string of its own is kept, so the saved text does not depend on the table's storage.
    saved_.emplace_back(n, std::u16string(GetModelMessage(kMessageStr, n)));
    Put(n, text);
  }
  static void Put(INT32 n, const std::u16string& text) {
    // A fatal assertion leaves only this function, not the test that called it; it keeps a number
    // outside the table from being written.
    ASSERT_NE(GetModelMessage(kMessageStr, n), nullptr);
    SetModelMessage(kMessageStr, n, text.c_str());
  }
  std::vector<std::pair<INT32, std::u16string>> saved_;
};

TEST(OsVersion, ClassesAndVistaFromInjectedVersions) {
  // Class 4 and Vista are separate questions: 5.3 is later than Server 2003 and so has class 4,
  // yet it is not Vista, which starts at major version 6. 3.51 lies below the known range and
  // gives -1.
  struct {
    DWORD major, minor;
    int cls;
    BOOL vista;
  } cases[] = {{3, 51, -1, FALSE}, {4, 0, 0, FALSE}, {5, 0, 1, FALSE}, {5, 1, 2, FALSE}, {5, 2, 3, FALSE},
               {5, 3, 4, FALSE},   {6, 0, 4, TRUE},  {6, 1, 4, TRUE},  {10, 0, 4, TRUE}};
  for (auto& c : cases) {
    plat::settings::SetOsVersion(c.major, c.minor, 0);
    EXPECT_EQ(GetOsVersionClass(), c.cls) << c.major << "." << c.minor;
    EXPECT_EQ(IsVistaOrLater(), c.vista) << c.major << "." << c.minor;
  }
  // This test does not use the fixture, so nothing else would undo the injected version.
  plat::settings::ResetAll();
}

TEST_F(DialogHelpers, MessageTextTurnsBackslashNIntoLineBreaks) {
  // In the stored text the last word is followed by two backslashes and an n. Only the second
  // backslash pairs with the n, so the first one stays in the result.
  SetMessage(300, u"One\\nTwo\nThree \\\\n");
  WCHAR buf[64];
  GetModelMessageText(300, buf, 64);
  // A real line feed of the model text stays; each backslash-n pair becomes a
  // space and a line feed.
  EXPECT_EQ(std::u16string(buf), u"One \nTwo\nThree \\ \n");
  // A size of 4 leaves room for three characters and the terminator.
  GetModelMessageText(300, buf, 4);
  EXPECT_EQ(std::u16string(buf), u"One");
  // A null buffer has no result to check; the call only has to return.
  GetModelMessageText(300, nullptr, 64);
  GetModelMessageText(5000, buf, 64);  // outside the table: empty
  // The buffer still held "One" from the earlier call, so an empty string here shows that it was
  // cleared.
  EXPECT_EQ(buf[0], 0);
  // 18 counts the stored characters, with each backslash-n pair as two: 3 + 2 + 3, the line feed,
  // 6 for "Three " and 3 for the tail.
  EXPECT_EQ(GetMessageTextLength(kMessageStr, 300), 18u);
  EXPECT_EQ(GetMessageTextLength(kMessageStr, 999), 0u);
  EXPECT_EQ(GetMessageTextLength(kMessageStr, -1), 0u);
}

TEST_F(DialogHelpers, MessageBoxComposesCaptionTextExtraAndInserts) {
  SetMessage(301, u"Caption");
  SetMessage(302, u"Enter %d to %d.");
  SetMessage(303, u"\\nTry again.");
  SetMessage(304, u"Name %s here %d");
  // Answers every box with IDNO, so the return values below show that the user's choice is passed
  // through.
  plat::ui::OnModal([](plat::ui::Modal& m) { m.result = IDNO; });
  EXPECT_EQ(ShowModelMessageBox(nullptr, 301, 302, 303, MB_YESNO | MB_ICONWARNING, 1, 99), IDNO);
  ShowModelMessageBox(nullptr, 301, 302, 0, MB_OK, 5, 6);
  ShowModelMessageBox(nullptr, 301, 302, -1, MB_OK, 5, 6);
  // A conversion that does not match its insert prints nothing.
  ShowModelMessageBox(nullptr, 301, 304, 0, MB_OK, 7, 8);
  EXPECT_EQ(ShowModelMessageBoxText(nullptr, 301, 304, 0, MB_YESNO, u"Ann", nullptr), IDNO);
  // Removes the handler, which TearDown does not do, so that boxes of later tests are not answered
  // by it.
  plat::ui::OnModal({});
  const auto boxes = plat::ui::MessageBoxes();
  ASSERT_EQ(boxes.size(), 5u);
  EXPECT_EQ(boxes[0].caption, u"Caption");
  EXPECT_EQ(boxes[0].text, u"Enter 1 to 99. \nTry again.");
  EXPECT_EQ(boxes[0].type, UINT(MB_YESNO | MB_ICONWARNING));
  EXPECT_EQ(boxes[1].text, u"Enter 5 to 6.");
  // An extra number of 0 or of -1 adds no second message.
  EXPECT_EQ(boxes[2].text, u"Enter 5 to 6.");
  // The %s prints nothing but still uses up the first insert, 7, so the %d shows the second, 8.
  EXPECT_EQ(boxes[3].text, u"Name  here 8");
  // Here the inserts are texts: %s takes "Ann", and %d finds no number and prints nothing.
  EXPECT_EQ(boxes[4].text, u"Name Ann here ");
}

TEST_F(DialogHelpers, WarningBoxTakesPositionsAndShowsTextsAsStored) {
  SetMessage(305, u"Warn");
  SetMessage(306, u"Stored\\ntext");
  SetMessage(307, u"");
  // Positions count characters, 290 to a message, so message 305 starts at 88450. One character
  // further, 88451, is refused below.
  EXPECT_TRUE(ShowModelWarningBox(nullptr, 305 * 290, 306 * 290, 0));
  EXPECT_FALSE(ShowModelWarningBox(nullptr, 305 * 290, 307 * 290, 0));
  EXPECT_FALSE(ShowModelWarningBox(nullptr, 305 * 290 + 1, 306 * 290, 0));  // not the start of a message
  EXPECT_FALSE(ShowModelWarningBox(nullptr, 305 * 290, 5000 * 290, 0));     // outside the table
  const auto boxes = plat::ui::MessageBoxes();
  // Only the first call opened a box; the three refused ones left no record.
  ASSERT_EQ(boxes.size(), 1u);
  // Unlike ShowModelMessageBox, this box leaves the backslash-n pair as it is stored.
  EXPECT_EQ(boxes[0].text, u"Stored\\ntext");
  EXPECT_EQ(boxes[0].caption, u"Warn");
  EXPECT_EQ(boxes[0].type, UINT(MB_OK | MB_ICONWARNING));
}

TEST_F(DialogHelpers, MessageQuestions) {
  SetMessage(96, u"");
  SetMessage(234, u"Page %s");
  EXPECT_FALSE(HasModelMessage96(0));
  EXPECT_FALSE(Message234HasNumberField(0));
  // The same questions are asked again after the texts change, so the answers must come from the
  // current model data and not from a remembered result.
  SetMessage(96, u"x");
  SetMessage(234, u"Page %d of the job");
  EXPECT_TRUE(HasModelMessage96(0));
  EXPECT_TRUE(Message234HasNumberField(0));
}

TEST_F(DialogHelpers, ReplaceDlgDispStringSetsCaptionAndNamedControls) {
  Dialog d;
  HWND a = d.Add(u"BUTTON", 1200, WS_VISIBLE, u"a");
  HWND b = d.Add(u"BUTTON", 1201, WS_VISIBLE, u"b");
  HWND c = d.Add(u"BUTTON", 1202, WS_VISIBLE, u"c");
  // The first row supplies the window caption. In the second, -1 is passed over, 1200 gets the
  // text and the 0 ends the list before 1201. The all-zero row ends the table.
  std::vector<DlgDispString> table = {Row({1}, u"Title"), Row({-1, 1200, 0, 1201}, u"First"), Row({1201}, u""),
                                      Row({9999, 1202}, u"Third"), DlgDispString{}};
  EXPECT_TRUE(ReplaceDlgDispString(d.window, table.data()));
  EXPECT_EQ(d.Text(d.window), u"Title");
  EXPECT_EQ(d.Text(a), u"First");
  EXPECT_EQ(d.Text(b), u"b");      // ids after the first 0 and empty texts change nothing
  EXPECT_EQ(d.Text(c), u"Third");  // an id without a control is passed over
  EXPECT_TRUE(ReplaceDlgDispString(d.window, nullptr));
}

TEST_F(DialogHelpers, CommonTableLeavesThePreviewEntriesAlone) {
  DlgDispString* common = GetCommonDispStringTable();
  ASSERT_NE(common, nullptr);
  const char* keys[] = {"ViewPrinter", "ViewPaper", "ViewCover", "ViewOverlay", "ViewWatermark", "ViewQuality", "PrinterInfoBT"};
  // The order of these rows matters: the replacing functions pick the preview entries by position.
  // The rows made below all have the key "K" and are still skipped.
  for (int i = 0; i < 7; ++i) EXPECT_STREQ(common[i].szKey, keys[i]);
  EXPECT_EQ(common[0].nCtrlId[0], 1130);
  Dialog d;
  HWND view = d.Add(u"BUTTON", 1130, WS_VISIBLE, u"set by the preview");
  HWND ok = d.Add(u"BUTTON", 1, WS_VISIBLE, u"ok");
  std::vector<DlgDispString> table = {Row({1130}, u"Printer"), Row({1130}, u"Paper"), Row({1130}, u"Cover"),
                                      Row({1130}, u"Overlay"), Row({1130}, u"Watermark"), Row({1130}, u"Quality"),
                                      Row({1}, u"OK!"),        DlgDispString{}};
  SetWindowTextW(d.window, u"Caption");
  // Entries 1 to 5 also name control 1130 but are left out, otherwise "Quality" would be the last
  // text written there. Entry 6 is applied again.
  ReplaceDlgDispStringCmnItem(d.window, table.data());
  EXPECT_EQ(d.Text(view), u"Printer");  // entry 0 goes to its control, not the caption
  EXPECT_EQ(d.Text(d.window), u"Caption");
  EXPECT_EQ(d.Text(ok), u"OK!");
  // A different text is set first, so that "Paper" below can only come from the next call.
  SetWindowTextW(view, u"Paper view");
  ReplaceDlgDispStringCmn(d.window, table.data() + 1);  // now "Paper" is entry 0 and "OK!" entry 5
  EXPECT_EQ(d.Text(view), u"Paper");
}

TEST_F(DialogHelpers, NumberTextAndMenuTexts) {
  Dialog d;
  HWND e = d.Add(u"STATIC", 1500);
  // A row without a key does not end the table; the row without a control does.
  std::vector<DlgDispString> table = {Row({-1}, u"", "Shift_Plus"), Row({-1}, u"?", ""), Row({-1}, u"%d mm", "Width_Text"),
                                      Row({0}, u"%d cm", "Height_Text"), DlgDispString{}};
  // Only the first keyLength characters are compared: 10 of "Shift_PlusMore" equal the key
  // "Shift_Plus", and further down the 5 of "Width" match "Width_Text".
  SetDlgItemNumberText(d.window, nullptr, "Shift_PlusMore", 10, table.data(), 5, 1500, FALSE);
  EXPECT_EQ(d.Text(e), u"+5");
  SetDlgItemNumberText(d.window, nullptr, "Shift_Plus", 10, table.data(), -5, 1500, TRUE);
  EXPECT_EQ(d.Text(e), u"-5");
  SetDlgItemNumberText(d.window, nullptr, "Width", 5, table.data(), 210, 1500, TRUE);
  EXPECT_EQ(d.Text(e), u"210 mm");
  // No row has this key, so the control keeps its earlier text.
  SetDlgItemNumberText(d.window, nullptr, "None", 4, table.data(), 1, 1500, TRUE);
  EXPECT_EQ(d.Text(e), u"210 mm");
  // The row "Height_Text" has 0 as its first id, which ends the table, so the row is never reached
  // and the text stays.
  SetDlgItemNumberText(d.window, nullptr, "Height", 6, table.data(), 3, 1500, TRUE);
  EXPECT_EQ(d.Text(e), u"210 mm");

  WCHAR buf[290];
  DlgDispString* menu = FindDispStringTable("MyTab_Right_Menu");
  ASSERT_NE(menu, nullptr);
  // This is the loaded table itself, not a copy, so the text and the key changed below are saved
  // and written back at the end.
  std::u16string saved(menu[0].szText);
  // 16 bytes are the seven characters of the new text and its terminator.
  std::memcpy(menu[0].szText, u"Help me", 16);
  EXPECT_STREQ(menu[0].szKey, "MRM_Help");
  EXPECT_TRUE(FindDispStringByKey(nullptr, "MRM_Help", buf));
  EXPECT_EQ(std::u16string(buf), u"Help me");
  EXPECT_FALSE(FindDispStringByKey(nullptr, "mrm_help", buf));  // case counts
  // A row without a key does not end the table.
  ASSERT_NE(menu[1].nCtrlId[0], 0);
  ASSERT_NE(menu[1].szKey[0], 0);
  // The length is bounded by the field, since a key that fills it would have no terminator.
  const std::string firstKey(menu[0].szKey, strnlen(menu[0].szKey, sizeof(menu[0].szKey)));
  const std::string secondKey(menu[1].szKey, strnlen(menu[1].szKey, sizeof(menu[1].szKey)));
  std::memset(menu[0].szKey, 0, sizeof(menu[0].szKey));
  EXPECT_TRUE(FindDispStringByKey(nullptr, secondKey.c_str(), buf));
  EXPECT_EQ(std::u16string(buf), std::u16string(menu[1].szText, std::find(menu[1].szText, menu[1].szText + 47, 0)));
  std::memcpy(menu[0].szKey, firstKey.data(), firstKey.size());
  // The field is cleared first because the saved text is copied back without its terminator.
  std::memset(menu[0].szText, 0, sizeof(menu[0].szText));
  std::memcpy(menu[0].szText, saved.data(), saved.size() * 2);
}

TEST_F(DialogHelpers, ShowingAndEnablingControls) {
  Dialog d;
  // Created without the visible style. Asking to enable it still leaves it disabled, so a control
  // the page hides cannot take input.
  HWND hidden = d.Add(u"BUTTON", 1300, 0);
  EnableVisibleWindow(hidden, TRUE);
  EXPECT_FALSE(IsWindowVisible(hidden));
  EXPECT_FALSE(IsWindowEnabled(hidden));
  HWND shown = d.Add(u"BUTTON", 1301);
  EXPECT_FALSE(ShowEnableDlgItem(d.window, 4444, TRUE));
  EXPECT_TRUE(ShowEnableDlgItem(d.window, 1301, FALSE));
  EXPECT_FALSE(IsWindowVisible(shown));
  EXPECT_FALSE(IsWindowEnabled(shown));
  EXPECT_TRUE(ShowEnableDlgItem(d.window, 1301, TRUE));
  EXPECT_TRUE(IsWindowVisible(shown));
  EnableVisibleWindow(shown, TRUE);
  EXPECT_TRUE(IsWindowEnabled(shown));
  EnableVisibleWindow(shown, FALSE);
  EXPECT_FALSE(IsWindowEnabled(shown));
  // Null windows are accepted by both functions; the calls only have to return.
  EnableVisibleWindow(nullptr, TRUE);
  ShowEnableWindowAlways(nullptr, TRUE);
  // A page refreshes its controls before the sheet shows it: a control the
  // page shows is enabled even while its page is still hidden.
  ShowWindow(d.window, SW_HIDE);
  EnableWindow(shown, FALSE);
  // IsWindowVisible would say no here, because it also asks the parent. The decision has to rest
  // on the control's own visible style, which this control has and the hidden one lacks.
  EnableVisibleWindow(shown, TRUE);
  EXPECT_TRUE(IsWindowEnabled(shown));
  EnableVisibleWindow(hidden, TRUE);
  EXPECT_FALSE(IsWindowEnabled(hidden));
}

TEST_F(DialogHelpers, HelpByOsVersion) {
  Dialog d;
  const std::u16string dir = (std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/");
  plat::help::ClearRequests();
  plat::settings::SetOsVersion(6, 1, 7601);
  // With HTML Help in use, these two commands produce no request at all; only the HELP_CONTEXT
  // call below does.
  ShowDriverHelp(d.window, HELP_WM_HELP, 0);
  ShowDriverHelp(d.window, HELP_CONTEXTMENU, 0);
  EXPECT_TRUE(plat::help::Requests().empty());
  ShowDriverHelp(d.window, HELP_CONTEXT, 1234);
  plat::settings::SetOsVersion(5, 1, 2600);
  ShowDriverHelp(d.window, HELP_CONTEXT, 77);
  const auto requests = plat::help::Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].kind, plat::help::Kind::HtmlHelp);
  EXPECT_EQ(requests[0].file, dir + u"ZEMRAA__.CHM");
  // The WinHelp command is translated for HTML Help, while the topic number passes through
  // unchanged.
  EXPECT_EQ(requests[0].command, UINT(HH_HELP_CONTEXT));
  EXPECT_EQ(requests[0].data, DWORD_PTR(1234));
  EXPECT_EQ(requests[1].kind, plat::help::Kind::WinHelp);
  EXPECT_EQ(requests[1].file, dir + u"ZEMRAA__.HLP");
  EXPECT_EQ(requests[1].command, UINT(HELP_CONTEXT));
  EXPECT_EQ(requests[1].data, DWORD_PTR(77));
}

TEST_F(DialogHelpers, PointInControls) {
  Dialog d;
  d.Add(u"BUTTON", 1130);
  HWND other = d.Add(u"BUTTON", 1131);
  RECT rc{};
  GetWindowRect(GetDlgItem(d.window, 1130), &rc);
  // The 0 ends the list, so 1131 behind it does not count as listed.
  const int ids[] = {1130, 1201, 0, 1131};
  const LPARAM inside = MAKELPARAM(rc.left + 2, rc.top + 2);
  const LPARAM outside = MAKELPARAM(rc.right + 50, rc.bottom + 50);
  // A target with an id of its own is judged by that id alone: this one matches although the point
  // is outside. The next one fails although the point is inside, as both controls share a
  // rectangle.
  EXPECT_TRUE(IsPointInControls(d.window, GetDlgItem(d.window, 1130), outside, ids));
  EXPECT_FALSE(IsPointInControls(d.window, other, inside, ids));  // listed after the end
  EXPECT_TRUE(IsPointInControls(d.window, d.window, inside, ids));  // the page itself has id 0
  EXPECT_FALSE(IsPointInControls(d.window, d.window, outside, ids));
}

// A page away from the screen's origin (left of it, as on a second monitor)
// with the preview switch and the web-page button overlapping, the switch
// disabled as it is while the preview cannot change.
TEST(HelpTarget, PageClickFindsSupportedControlsByPosition) {
  // Static, because the support test below must convert to a plain function pointer and so cannot
  // capture a local variable.
  static const PROPSHEETPAGEW* seen = nullptr;
  PROPSHEETPAGEW psp{};
  psp.dwSize = sizeof psp;
  // Dialog templates must be aligned to four bytes. The zeros after the 18-byte header serve as
  // the empty menu, class and title.
  alignas(4) WORD tmpl[16] = {};
  DLGTEMPLATE head{};
  head.style = WS_POPUP;
  head.cx = 300, head.cy = 200;
  std::memcpy(tmpl, &head, sizeof head);
  HWND page = CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(tmpl), nullptr,
                                         [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return 0; }, 0);
  ASSERT_NE(page, nullptr);
  MoveWindow(page, -400, 120, 300, 200, FALSE);
  // The page context is kept in the dialog's user slot, and FindHelpTargetControl hands it to the
  // support test. That is why this test needs a real dialog and not the simple window used above.
  SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(&psp));
  auto add = [&](int id, int x, int y) {
    return CreateWindowExW(0, u"BUTTON", u"", WS_CHILD | WS_VISIBLE, x, y, 80, 20, page,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  };
  HWND preview = add(1130, 10, 10);  // 10..90 x 10..30
  HWND web = add(1201, 50, 20);      // 50..130 x 20..40
  HWND other = add(1131, 10, 100);
  EnableWindow(preview, FALSE);
  RECT rp{}, rw{};
  GetWindowRect(preview, &rp);
  GetWindowRect(web, &rw);
  ASSERT_LT(rp.left, 0);
  // Packs signed coordinates into 16 bits each. An x of -385 becomes 65151, so the reader must
  // widen it with its sign or every point on this page would miss.
  auto at = [](LONG x, LONG y) { return MAKELPARAM(WORD(SHORT(x)), WORD(SHORT(y))); };
  // In page coordinates the four points are (15, 15), (55, 25), (125, 35) and (170, 80); the last
  // lies in none of the controls.
  const LPARAM onlyPreview = at(rp.left + 5, rp.top + 5);
  const LPARAM both = at(rw.left + 5, rw.top + 5);
  const LPARAM onlyWeb = at(rw.right - 5, rw.bottom - 5);
  const LPARAM neither = at(rw.right + 40, rw.bottom + 40);
  // Every model offers both controls.
  EXPECT_EQ(FindHelpTargetControl(page, page, onlyPreview), preview);
  EXPECT_EQ(FindHelpTargetControl(page, page, both), preview);  // the first that contains the point
  EXPECT_EQ(FindHelpTargetControl(page, page, onlyWeb), web);
  EXPECT_EQ(FindHelpTargetControl(page, page, neither), page);
  // A control that got the message itself stays the target.
  EXPECT_EQ(FindHelpTargetControl(page, other, onlyPreview), other);
  EXPECT_EQ(FindHelpTargetControl(page, web, onlyPreview), web);
  // With the preview switch refused, its place belongs to nobody, and the
  // overlap to the web-page button; the test is asked with the page context.
  const ControlSupportTest noPreview = [](const void* context, UINT32 id) -> BOOL {
    seen = static_cast<const PROPSHEETPAGEW*>(context);
    return id != 1130;
  };
  EXPECT_EQ(FindHelpTargetControl(page, page, onlyPreview, noPreview), page);
  EXPECT_EQ(seen, &psp);
  EXPECT_EQ(FindHelpTargetControl(page, page, both, noPreview), web);
  // A page without the controls keeps its own help.
  DestroyWindow(preview);
  DestroyWindow(web);
  EXPECT_EQ(FindHelpTargetControl(page, page, both), page);
  DestroyWindow(page);
}

TEST_F(DialogHelpers, CheckImageListFromTheImageLibrary) {
  ASSERT_NE(GetImgResInst(), nullptr);  // the kit's library beside this one
  HIMAGELIST list = CreateCheckImageList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(ImageList_GetImageCount(list), 3);
  int cx = 0, cy = 0;
  EXPECT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
  EXPECT_EQ(cx, 15);
  EXPECT_EQ(cy, 15);
  // The caller owns the returned list and must destroy it, even when it is empty.
  ImageList_Destroy(list);
  // Without the library the list stays empty.
  const HMODULE saved = g_hImgResInst;
  // The handle is global, so it is put back at the end for the tests that follow.
  g_hImgResInst = nullptr;
  list = CreateCheckImageList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(ImageList_GetImageCount(list), 0);
  ImageList_Destroy(list);
  g_hImgResInst = saved;
}

TEST(DialogHelperBlocks, AuthPopupContext) {
  // A block is accepted when it starts with the four-character mark, holds 1 at offset 4 and a
  // nonzero value at offset 24. Each failing case spoils just one of the three, so every condition
  // is tested alone.
  struct {
    const char* magic;
    INT32 kind, ready;
    bool valid;
  } cases[] = {{"PPOP", 1, 5, true}, {"PPOQ", 1, 5, false}, {"PPOP", 2, 5, false}, {"PPOP", 1, 0, false}};
  for (auto& c : cases) {
    BYTE block[32] = {};
    std::memcpy(block, c.magic, 4);
    std::memcpy(block + 4, &c.kind, 4);
    std::memcpy(block + 24, &c.ready, 4);
    EXPECT_EQ(GetAuthPopupContext(block, nullptr), c.valid ? block : nullptr) << c.magic << c.kind << c.ready;
  }
  EXPECT_EQ(GetAuthPopupContext(nullptr, nullptr), nullptr);
}

TEST(DialogHelperBlocks, EnterClosesNoDialogWhileMyTabIsBusy) {
  std::vector<BYTE> block(sheet::kDocBlockBytes, 0);
  block[0] = block[1] = 1;  // a document sheet of the PostScript UI plug-in
  PROPSHEETPAGEW page{};
  page.lParam = reinterpret_cast<LPARAM>(block.data());
  BYTE context[64] = {};
  std::memcpy(context, "QZMT", 4);
  const BYTE* p = context;
  // Builds the chain that the function follows: page, its lParam block, the pointer stored in that
  // block, and the context with its mark and busy value.
  std::memcpy(block.data() + sheet::kDocUiState + sheet::kUiMyTabContext, &p, sizeof(p));
  const INT32 busy = 1;
  std::memcpy(context + sheet::kMyTabBusy, &busy, 4);
  // The context is already busy here, so being busy is not enough to block closing: Enter must be
  // down as well. Clearing the busy value below allows it again with Enter still down.
  EXPECT_TRUE(CanEnterCloseDialog(nullptr, &page));  // Enter is up
  plat::ui::SetKeyDown(VK_RETURN, true);
  EXPECT_FALSE(CanEnterCloseDialog(nullptr, &page));
  std::memset(context + sheet::kMyTabBusy, 0, 4);
  EXPECT_TRUE(CanEnterCloseDialog(nullptr, &page));
  // A missing page does not block closing, even with Enter down.
  EXPECT_TRUE(CanEnterCloseDialog(nullptr, nullptr));
  plat::ui::SetKeyDown(VK_RETURN, false);
}

TEST(DialogHelperBlocks, PaletteFromDibHeaderAndBitmapSize) {
  // A 40-byte header followed by the 16 colours of a 4-bit bitmap, four bytes each.
  std::vector<BYTE> dib(40 + 16 * 4, 0);
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
  h->biSize = 40;
  h->biBitCount = 4;
  // Colour 3 starts at byte 52. The colour table stores blue first while a palette entry starts
  // with red, so the distinct values would reveal a missing swap.
  dib[40 + 4 * 3 + 0] = 0x11;  // blue
  dib[40 + 4 * 3 + 1] = 0x22;  // green
  dib[40 + 4 * 3 + 2] = 0x33;  // red
  HPALETTE pal = CreateDibPalette(h);
  ASSERT_NE(pal, nullptr);
  PALETTEENTRY e[16] = {};
  EXPECT_EQ(GetPaletteEntries(pal, 0, 16, e), 16u);
  EXPECT_EQ(e[3].peRed, 0x33);
  EXPECT_EQ(e[3].peGreen, 0x22);
  EXPECT_EQ(e[3].peBlue, 0x11);
  DeleteObject(pal);
  // A 24-bit bitmap has no colour table to build a palette from, so the result is null.
  h->biBitCount = 24;
  EXPECT_EQ(CreateDibPalette(h), nullptr);

  HDC screen = GetDC(nullptr);
  HBITMAP bm = CreateCompatibleBitmap(screen, 17, 9);
  // Height 9 goes into the high half and width 17 into the low half. The two differ, so swapped
  // halves would fail.
  EXPECT_EQ(GetBitmapSize(bm), (UINT64(9) << 32) | 17u);
  DeleteObject(bm);
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(GetBitmapSize(nullptr), 0u);
}

}  // namespace
