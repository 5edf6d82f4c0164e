// The send-to dialog's fax-mode details and number confirmation dialogs,
// run modally with the fax kit's templates and model texts and driven by
// the modal script hook as a user would: typing, clicking, OK and Cancel.
#include "fax/fax_mode_dialogs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "core/text.h"
#include "dproc.h"
#include "model/library_state.h"
#include "pages/page_frame.h"
#include "plat/commctrl.h"
#include "plat/user.h"

namespace {

struct Attached {
  Attached() { AttachLibrary((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/").c_str()); }
  ~Attached() { DetachLibrary(); }
};

class FaxModeDialogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { attached = new Attached; }
  static void TearDownTestSuite() {
    delete attached;
    attached = nullptr;
  }
  static Attached* attached;

  void SetUp() override { plat::ui::ClearMessageBoxes(); }
  void TearDown() override { plat::ui::OnModal({}); }

  // Runs the template with the procedure on `arg`; message boxes answer OK.
  INT32 Run(INT32 templateId, DLGPROC proc, void* arg, std::function<void(HWND)> script) {
    // Each template is told by a control only it has.
    const int marker = templateId == kFaxModeDetailsTemplate ? 1932 : 2580;
    plat::ui::OnModal([script, marker](plat::ui::Modal& m) {
      if (m.kind == plat::ui::ModalKind::MessageBox) {
        m.result = IDOK;
        return;
      }
      if (m.kind == plat::ui::ModalKind::Dialog && GetDlgItem(m.hwnd, marker)) script(m.hwnd);
    });
    const INT32 r = MyDialogBox(g_hDlgResInst, nullptr, templateId, proc, reinterpret_cast<LPARAM>(arg));
    plat::ui::OnModal({});
    return r;
  }
  static std::u16string Text(HWND d, int id) {
    WCHAR t[300] = {};
    GetDlgItemTextW(d, id, t, 300);
    return t;
  }
  static std::pair<DWORD, DWORD> Selection(HWND d, int id) {
    DWORD a = 0, b = 0;
    SendDlgItemMessageW(d, id, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    return {a, b};
  }
  static std::u16string Field(const WCHAR* f) { return std::u16string(f); }
};
Attached* FaxModeDialogs::attached = nullptr;

// What the filters keep of typed text, and where the caret ends: behind the
// last character typed, each dropped character taken off.
TEST_F(FaxModeDialogs, EditsKeepTheirCharactersWhileTyped) {
  struct Case {
    int edit;
    std::u16string typed, kept;
  } cases[] = {
      {1943, u"12a34", u"1234"},       // sub-address: digits only
      {1943, u"#1*2 3", u"123"},
      {1945, u"12a#*b", u"12#*"},      // send ID: digits, '#' and '*'
      {1945, u"-P9", u"9"},
  };
  FaxOptions o{};
  o.fgSubAddress = o.fgSendID = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::Utf16ToUtf8(c.typed));
    std::u16string text;
    std::pair<DWORD, DWORD> sel;
    Run(kFaxModeDetailsTemplate, FaxModeDetailsDlgProc, &o, [&](HWND d) {
      plat::ui::Type(GetDlgItem(d, c.edit), c.typed);
      text = Text(d, c.edit);
      sel = Selection(d, c.edit);
      plat::ui::Click(GetDlgItem(d, IDCANCEL));
    });
    EXPECT_EQ(text, c.kept);
    EXPECT_EQ(sel, std::make_pair(DWORD(c.kept.size()), DWORD(c.kept.size())));
  }
}

// The options shown, the enabling that follows the switches, and what OK
// keeps; Cancel answers 2.
TEST_F(FaxModeDialogs, DetailsShowAndKeepTheOptions) {
  FaxOptions o{};
  o.fgPrtRecFile = 1;
  o.bySendHour = 7, o.bySendMinute = 5;
  std::memcpy(o.szSubAddress, u"42", 6);
  std::u16string caption, label, hour, minute, now;
  bool timeEnabledBefore = true, timeEnabledAfter = false, subEnabled = true;
  const INT32 r = Run(kFaxModeDetailsTemplate, FaxModeDetailsDlgProc, &o, [&](HWND d) {
    WCHAR t[100] = {};
    GetWindowTextW(d, t, 100);
    caption = t;
    label = Text(d, 1932);
    hour = Text(d, 1935), minute = Text(d, 1937), now = Text(d, 1940);
    timeEnabledBefore = IsWindowEnabled(GetDlgItem(d, 1935));
    subEnabled = IsWindowEnabled(GetDlgItem(d, 1943));
    plat::ui::Click(GetDlgItem(d, 1933));
    timeEnabledAfter = IsWindowEnabled(GetDlgItem(d, 1935));
    plat::ui::Type(GetDlgItem(d, 1935), u"23");
    plat::ui::Type(GetDlgItem(d, 1937), u"59");
    plat::ui::Click(GetDlgItem(d, 1944));
    plat::ui::Type(GetDlgItem(d, 1945), u"#12*");
    plat::ui::Click(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(caption, u"Fax Mode Details");
  EXPECT_EQ(label, u"Print a recipient file");
  EXPECT_EQ(hour, u"7");
  EXPECT_EQ(minute, u"5");
  ASSERT_EQ(now.size(), 5u) << "the current time as hh:mm";
  EXPECT_EQ(now[2], u':');
  EXPECT_FALSE(timeEnabledBefore);
  EXPECT_FALSE(subEnabled) << "the sub-address is off";
  EXPECT_TRUE(timeEnabledAfter);
  EXPECT_EQ(+o.fgPrtRecFile, 1);
  EXPECT_EQ(+o.fgTimerSend, 1);
  EXPECT_EQ(+o.bySendHour, 23);
  EXPECT_EQ(+o.bySendMinute, 59);
  EXPECT_EQ(+o.fgSendID, 1);
  EXPECT_EQ(Field(o.szSendID), u"#12*");
  EXPECT_EQ(Field(o.szSubAddress), u"42");
  EXPECT_TRUE(plat::ui::MessageBoxes().empty());

  const FaxOptions before = o;
  EXPECT_EQ(Run(kFaxModeDetailsTemplate, FaxModeDetailsDlgProc, &o,
                [](HWND d) { plat::ui::Click(GetDlgItem(d, IDCANCEL)); }),
            2);
  EXPECT_EQ(std::memcmp(&before, &o, sizeof o), 0);
}

// OK refuses a send time out of range, an empty sub-address and an empty
// send ID, each with its message, the focus on the field; the dialog stays.
TEST_F(FaxModeDialogs, OkRefusesWhatCannotBeSent) {
  struct Case {
    const char* name;
    std::function<void(HWND)> set;
    const char16_t* message;
    int focus;
  } cases[] = {
      {"hour 24",
       [](HWND d) {
         plat::ui::Click(GetDlgItem(d, 1933));
         plat::ui::Type(GetDlgItem(d, 1935), u"24");
       },
       u"The value is outside the range. Enter a send time from 00:00 to 23:59.", 1935},
      {"no minute",
       [](HWND d) {
         plat::ui::Click(GetDlgItem(d, 1933));
         plat::ui::Type(GetDlgItem(d, 1937), u"");
       },
       u"The value is outside the range. Enter a send time from 00:00 to 23:59.", 1935},
      {"sub-address on and empty", [](HWND d) { plat::ui::Click(GetDlgItem(d, 1942)); },
       u"An entry is missing. Enter the sub-address in digits (0 to 9).", 1943},
      {"send ID on and empty", [](HWND d) { plat::ui::Click(GetDlgItem(d, 1944)); },
       u"An entry is missing. Enter the send ID in digits, # and *.", 1945},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::ui::ClearMessageBoxes();
    FaxOptions o{};
    int focus = 0;
    bool open = false;
    const INT32 r = Run(kFaxModeDetailsTemplate, FaxModeDetailsDlgProc, &o, [&](HWND d) {
      c.set(d);
      plat::ui::Click(GetDlgItem(d, IDOK));
      INT_PTR ended = 0;
      open = !plat::ui::DialogEnded(d, &ended);
      focus = GetDlgCtrlID(GetFocus());
      plat::ui::Click(GetDlgItem(d, IDCANCEL));
    });
    EXPECT_EQ(r, 2);
    EXPECT_TRUE(open);
    ASSERT_EQ(plat::ui::MessageBoxes().size(), 1u);
    EXPECT_EQ(plat::ui::MessageBoxes()[0].text, c.message);
    EXPECT_EQ(plat::ui::MessageBoxes()[0].caption, u"Fax Driver");
    EXPECT_EQ(focus, c.focus);
  }
}

// Default clears every option; "Use Current Time" takes the clock shown.
TEST_F(FaxModeDialogs, DefaultAndTheCurrentTime) {
  FaxOptions o{};
  o.fgPrtRecFile = o.fgSubAddress = o.fgSendID = 1;
  o.bySendHour = 9;
  std::memcpy(o.szSubAddress, u"1", 4);
  std::memcpy(o.szSendID, u"2", 4);
  EXPECT_EQ(Run(kFaxModeDetailsTemplate, FaxModeDetailsDlgProc, &o,
                [](HWND d) {
                  plat::ui::Click(GetDlgItem(d, 1032));
                  plat::ui::Click(GetDlgItem(d, IDOK));
                }),
            1);
  FaxOptions cleared{};
  EXPECT_EQ(std::memcmp(&o, &cleared, sizeof o), 0);

  std::u16string now, hour, minute;
  Run(kFaxModeDetailsTemplate, FaxModeDetailsDlgProc, &o, [&](HWND d) {
    plat::ui::Click(GetDlgItem(d, 1933));
    now = Text(d, 1940);
    plat::ui::Click(GetDlgItem(d, 1941));
    hour = Text(d, 1935), minute = Text(d, 1937);
    plat::ui::Click(GetDlgItem(d, IDOK));
  });
  ASSERT_EQ(now.size(), 5u);
  EXPECT_EQ(std::stoi(plat::Utf16ToUtf8(hour)), std::stoi(plat::Utf16ToUtf8(now.substr(0, 2))));
  EXPECT_EQ(std::stoi(plat::Utf16ToUtf8(minute)), std::stoi(plat::Utf16ToUtf8(now.substr(3))));
  EXPECT_EQ(+o.bySendHour, std::stoi(plat::Utf16ToUtf8(hour)));
}

// The number typed again: the name shown and not editable, OK only with a
// number, the number filtered as typed (upper-case P and T only), and OK
// hands it back; Cancel answers 2 and writes nothing.
TEST_F(FaxModeDialogs, TheNumberIsTypedAgain) {
  ConfirmFaxNumberArgs a{};
  std::memcpy(a.szName, u"Front desk", 22);
  std::memcpy(a.szNumber, u"0123-45", 16);
  std::u16string caption, name, number;
  bool nameEnabled = true, okBefore = true, okAfter = false;
  std::pair<DWORD, DWORD> sel;
  const INT32 r = Run(kConfirmFaxNumberTemplate, ConfirmFaxNumberDlgProc, &a, [&](HWND d) {
    WCHAR t[100] = {};
    GetWindowTextW(d, t, 100);
    caption = t;
    name = Text(d, 2578);
    nameEnabled = IsWindowEnabled(GetDlgItem(d, 2578));
    okBefore = IsWindowEnabled(GetDlgItem(d, IDOK));
    plat::ui::Type(GetDlgItem(d, 2580), u"0p1t23-4P5x");
    number = Text(d, 2580);
    sel = Selection(d, 2580);
    okAfter = IsWindowEnabled(GetDlgItem(d, IDOK));
    plat::ui::Click(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(caption, u"Confirm Fax Number");
  EXPECT_EQ(name, u"Front desk");
  EXPECT_FALSE(nameEnabled);
  EXPECT_FALSE(okBefore);
  EXPECT_TRUE(okAfter);
  EXPECT_EQ(number, u"0123-4P5");
  EXPECT_EQ(sel, std::make_pair(DWORD(8), DWORD(8)));
  EXPECT_EQ(Field(a.szRetyped), u"0123-4P5");

  ConfirmFaxNumberArgs b{};
  EXPECT_EQ(Run(kConfirmFaxNumberTemplate, ConfirmFaxNumberDlgProc, &b,
                [](HWND d) {
                  plat::ui::Type(GetDlgItem(d, 2580), u"99");
                  plat::ui::Click(GetDlgItem(d, IDCANCEL));
                }),
            2);
  EXPECT_EQ(b.szRetyped[0], 0);
}

}  // namespace
