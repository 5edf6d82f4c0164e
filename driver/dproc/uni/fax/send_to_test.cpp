// The send-to dialog as the fax interface library opens it (its export with
// the seven blocks), driven through the modal hook as a user drives it:
// numbers typed and added, rows deleted, the confirmation typed again, the
// timer send's date confirmed, and the blocks read back after OK.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dev_settings.h"
#include "dproc.h"
#include "fax/fax_mode_dialogs.h"
#include "fax/abbr_request.h"
#include "fax/fax_page.h"
#include "fax_cover_record.h"
#include "fax_job.h"
#include "model/device_options.h"
#include "plat/commctrl.h"
#include "plat/registry.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "plat/user.h"
#include "store/temp_store.h"

ZEMRA_EXPORT INT Popup_FaxSendToDlg(faxjob::FaxSendToArgs* args);

namespace {

using faxjob::FaxRecipient;
constexpr int kName = 1990, kNumber = 2053, kEcm = 2044, kV34 = 2046, kAdd = 2041, kList = 2047, kDelete = 2049,
              kCoverOn = 2052, kToBook = 2043;

// The blocks the fax interface library hands the dialog.
struct Blocks {
  WORD count = 0;
  std::vector<BYTE> recipients = std::vector<BYTE>(faxjob::kRecipientArraySize, 0);
  std::vector<BYTE> cover = std::vector<BYTE>(faxjob::kCoverSheetSize, 0);
  FaxOptions options{};
  HANDLE printer = nullptr;
  std::vector<BYTE> settings = std::vector<BYTE>(sizeof(OEMDEV), 0);
  DevOptionArea device{};
  faxjob::FaxSendToArgs Args() {
    return {&count,  recipients.data(), cover.data(), reinterpret_cast<BYTE*>(&options),
            &printer, settings.data(),   &device};
  }
  std::u16string Number(int i) const {
    const auto* r = reinterpret_cast<const FaxRecipient*>(recipients.data() + size_t(i) * faxjob::kRecipientSize);
    return r->szFaxNumber;
  }
  const FaxRecipient& At(int i) const {
    return *reinterpret_cast<const FaxRecipient*>(recipients.data() + size_t(i) * faxjob::kRecipientSize);
  }
};

class SendTo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { AttachLibrary((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/").c_str()); }
  static void TearDownTestSuite() { DetachLibrary(); }
  void SetUp() override {
    plat::settings::SetAdministrator(true);
    plat::ui::ClearMessageBoxes();
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = const_cast<LPWSTR>(u"Test Fax");
    std::u16string path = std::u16string(ZEMRA_PACKAGE_DIR_U16);
    di.pDriverPath = path.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
    PRINTER_INFO_2W pi{};
    std::u16string name = u"Desk", port = u"IP_192.0.2.10";
    pi.pPrinterName = name.data();
    pi.pDriverName = const_cast<LPWSTR>(u"Test Fax");
    pi.pPortName = port.data();
    b.printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(b.printer, nullptr);
  }
  void TearDown() override {
    plat::ui::OnModal({});
    plat::settings::SetFixedUtcTime(std::nullopt);
    plat::settings::SetUtcOffsetMinutes(std::nullopt);
    if (b.printer) ClosePrinter(b.printer);
  }

  // Runs the dialog; the script gets the send-to dialog, `other` any other
  // dialog (the confirmation); message boxes answer `box`.
  INT Run(std::function<void(HWND)> script, std::function<void(HWND)> other = {}, int box = IDOK) {
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      if (m.kind == plat::ui::ModalKind::MessageBox) {
        m.result = box;
        return;
      }
      if (m.kind != plat::ui::ModalKind::Dialog || !m.hwnd) return;
      if (GetDlgItem(m.hwnd, kNumber)) script(m.hwnd);
      else if (other) other(m.hwnd);
    });
    faxjob::FaxSendToArgs args = b.Args();
    const INT r = Popup_FaxSendToDlg(&args);
    plat::ui::OnModal({});
    return r;
  }
  static void Add(HWND d, const std::u16string& number, const std::u16string& name = u"") {
    plat::ui::Type(GetDlgItem(d, kName), name);
    plat::ui::Type(GetDlgItem(d, kNumber), number);
    plat::ui::Click(GetDlgItem(d, kAdd));
  }
  static int Rows(HWND d) { return int(SendDlgItemMessageW(d, kList, LVM_GETITEMCOUNT, 0, 0)); }
  static std::vector<std::u16string> Boxes() {
    std::vector<std::u16string> texts;
    for (const auto& m : plat::ui::MessageBoxes()) texts.push_back(m.text);
    return texts;
  }

  plat::testing::TempStore store_;
  Blocks b;
};

// Numbers are added in order with the line's switches; V.34 keeps ECM on; a
// number already listed and the 101st number are refused with their
// messages; OK hands the list back.
TEST_F(SendTo, RecipientsAreListedInOrderUpToAHundred) {
  bool okBefore = true, ecmWithV34 = true, ecmAfter = false;
  int rowsAtEnd = 0;
  const INT r = Run([&](HWND d) {
    okBefore = IsWindowEnabled(GetDlgItem(d, IDOK));
    ecmWithV34 = IsWindowEnabled(GetDlgItem(d, kEcm));
    plat::ui::Click(GetDlgItem(d, kV34));  // V.34 off: ECM may be cleared
    ecmAfter = IsWindowEnabled(GetDlgItem(d, kEcm));
    plat::ui::Click(GetDlgItem(d, kEcm));
    Add(d, u"0301234567", u"Front desk");
    plat::ui::Click(GetDlgItem(d, kV34));
    Add(d, u"0301234567");  // the same number again
    for (int i = 1; i < 100; ++i) Add(d, u"555" + std::u16string(1, char16_t(u'0' + i / 10)) + char16_t(u'0' + i % 10));
    Add(d, u"999");  // the 101st
    rowsAtEnd = Rows(d);
    plat::ui::Click(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(r, 1);
  EXPECT_FALSE(okBefore) << "OK waits for a recipient";
  EXPECT_FALSE(ecmWithV34) << "V.34 keeps ECM on";
  EXPECT_TRUE(ecmAfter);
  EXPECT_EQ(rowsAtEnd, 100);
  ASSERT_EQ(b.count, 100);
  EXPECT_EQ(b.Number(0), u"0301234567");
  EXPECT_EQ(std::u16string(b.At(0).szName), u"Front desk");
  EXPECT_EQ(+b.At(0).fgECM, 0);
  EXPECT_EQ(+b.At(0).fgV34, 0);
  EXPECT_EQ(+b.At(1).fgV34, 1);
  EXPECT_EQ(+b.At(1).fgECM, 1);
  EXPECT_EQ(b.Number(99), u"55599");
  EXPECT_EQ(Boxes(), (std::vector<std::u16string>{u"This fax number is already in the list of recipients.",
                                                  u"The list holds 100 recipients; no more can be added."}));
}

// Deleting rows 2 and 4 of five (asked first) leaves 1, 3 and 5 in order;
// No keeps the list.
TEST_F(SendTo, DeletingRowsKeepsTheRestInOrder) {
  for (const int answer : {IDNO, IDYES}) {
    plat::ui::ClearMessageBoxes();
    Run(
        [&](HWND d) {
          for (const char16_t* n : {u"1", u"2", u"3", u"4", u"5"}) Add(d, n);
          HWND list = GetDlgItem(d, kList);
          for (int row : {1, 3}) {
            LVITEMW item{};
            item.stateMask = item.state = LVIS_SELECTED;
            SendMessageW(list, LVM_SETITEMSTATE, WPARAM(row), reinterpret_cast<LPARAM>(&item));
          }
          plat::ui::Click(GetDlgItem(d, kDelete));
          plat::ui::Click(GetDlgItem(d, IDOK));
        },
        {}, answer);
    if (answer == IDNO) {
      EXPECT_EQ(b.count, 5);
      continue;
    }
    ASSERT_EQ(b.count, 3);
    EXPECT_EQ(b.Number(0), u"1");
    EXPECT_EQ(b.Number(1), u"3");
    EXPECT_EQ(b.Number(2), u"5");
    EXPECT_EQ(b.Number(3), u"") << "the entries past the count are cleared";
  }
}

// The number typed into the edit keeps the dialling characters only: a
// lower-case p or t and letters are dropped.
TEST_F(SendTo, TheNumberEditKeepsTheDiallingCharacters) {
  Run([&](HWND d) {
    Add(d, u"12a34");
    Add(d, u"9p5-T*#x1");
    plat::ui::Click(GetDlgItem(d, IDOK));
  });
  ASSERT_EQ(b.count, 2);
  EXPECT_EQ(b.Number(0), u"1234");
  EXPECT_EQ(b.Number(1), u"95-T*#1");
}

// With the printer's confirmation switch on, each number is typed a second
// time; a different number adds nothing (message 542), Cancel adds nothing.
TEST_F(SendTo, ConfirmedNumbersOnly) {
  b.device.ConfirmFaxNumber = 1;
  const char16_t* retyped[] = {u"5550100", u"5550199", nullptr};
  int round = 0;
  Run(
      [&](HWND d) {
        for (int i = 0; i < 3; ++i) Add(d, u"5550100", u"Desk");
        plat::ui::Click(GetDlgItem(d, IDOK));
      },
      [&](HWND c) {
        const char16_t* text = round < 3 ? retyped[round++] : nullptr;
        if (!text) {
          plat::ui::Click(GetDlgItem(c, IDCANCEL));
          return;
        }
        plat::ui::Type(GetDlgItem(c, 2580), text);
        plat::ui::Click(GetDlgItem(c, IDOK));
      });
  EXPECT_EQ(round, 3);
  EXPECT_EQ(b.count, 1);
  EXPECT_EQ(Boxes(), (std::vector<std::u16string>{u"The fax numbers do not match. Enter the number again."}));
}

// OK with timer send confirms the day the fax goes: today while the send
// time is ahead, else tomorrow, across the end of a month and a year and
// the 29th of February of leap years only. Cancel there keeps the dialog.
TEST_F(SendTo, TheTimerSendsDateIsConfirmed) {
  const struct {
    WORD year, month, day, hour, minute;
    BYTE sendHour, sendMinute;
    const char16_t* text;
  } cases[] = {
      {2026, 12, 31, 23, 59, 23, 59, u"The fax will be sent on 2027-01-01 at 23:59."},
      {2026, 6, 10, 9, 59, 10, 0, u"The fax will be sent on 2026-06-10 at 10:00."},
      {2026, 6, 10, 10, 0, 10, 0, u"The fax will be sent on 2026-06-11 at 10:00."},
      {2024, 2, 28, 12, 0, 8, 0, u"The fax will be sent on 2024-02-29 at 08:00."},
      {2100, 2, 28, 12, 0, 8, 0, u"The fax will be sent on 2100-03-01 at 08:00."},
      {2026, 4, 30, 12, 0, 8, 0, u"The fax will be sent on 2026-05-01 at 08:00."},
  };
  plat::settings::SetUtcOffsetMinutes(0);
  for (const auto& c : cases) {
    SCOPED_TRACE(plat::ui::MessageBoxes().size());
    SYSTEMTIME now{};
    now.wYear = c.year, now.wMonth = c.month, now.wDay = c.day, now.wHour = c.hour, now.wMinute = c.minute;
    plat::settings::SetFixedUtcTime(now);
    b.options = FaxOptions{};
    b.options.fgTimerSend = 1;
    b.options.bySendHour = c.sendHour;
    b.options.bySendMinute = c.sendMinute;
    plat::ui::ClearMessageBoxes();
    bool stillOpen = false;
    const INT r = Run([&](HWND d) {
      Add(d, u"5550100");
      plat::ui::OnModal([&](plat::ui::Modal& m) {
        if (m.kind == plat::ui::ModalKind::MessageBox) m.result = IDCANCEL;
      });
      plat::ui::Click(GetDlgItem(d, IDOK));
      stillOpen = !plat::ui::DialogEnded(d, nullptr);
      plat::ui::OnModal([&](plat::ui::Modal& m) {
        if (m.kind == plat::ui::ModalKind::MessageBox) m.result = IDOK;
      });
      plat::ui::Click(GetDlgItem(d, IDOK));
    });
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(stillOpen) << "Cancel keeps the dialog";
    ASSERT_EQ(plat::ui::MessageBoxes().size(), 2u);
    EXPECT_EQ(plat::ui::MessageBoxes()[1].text, c.text);
    EXPECT_EQ(plat::ui::MessageBoxes()[1].caption, u"Timer Send");
  }
}

// The fax-mode details edit the job's options and hand them back on OK only;
// the stored cover sheet is the job's; on this system the cover sheet is
// chosen on the Fax page, not here; without the phone-book library adding
// to the phone book says so. Cancel answers 2.
TEST_F(SendTo, OptionsCoverSheetAndPhoneBook) {
  std::vector<BYTE> stored(faxjob::kCoverSheetSize, 0);
  faxcover::DefaultRecord(stored.data(), u"All");
  stored[faxjob::cover::kCoverBasic + faxjob::cover::kBasicStyle] = 2;
  ASSERT_TRUE(WriteFaxCoverSheetRecord(u"Desk", u"Test Fax", stored.data()));
  b.options.fgFaxCoverSheet = 1;
  bool coverEnabled = true, coverChecked = false, toBookEnabled = false;
  Run(
      [&](HWND d) {
        coverEnabled = IsWindowEnabled(GetDlgItem(d, kCoverOn));
        coverChecked = IsDlgButtonChecked(d, kCoverOn) == BST_CHECKED;
        Add(d, u"5550100");
        plat::ui::Click(GetDlgItem(d, 2050));  // the fax-mode details
        plat::ui::Type(GetDlgItem(d, kName), u"Desk");
        plat::ui::Type(GetDlgItem(d, kNumber), u"5550101");
        toBookEnabled = IsWindowEnabled(GetDlgItem(d, kToBook));
        plat::ui::Click(GetDlgItem(d, kToBook));
        plat::ui::Click(GetDlgItem(d, IDOK));
      },
      [](HWND details) {
        plat::ui::Click(GetDlgItem(details, 1932));  // print a recipient file
        plat::ui::Click(GetDlgItem(details, IDOK));
      });
  EXPECT_FALSE(coverEnabled);
  EXPECT_TRUE(coverChecked) << "the job's fax settings chose it";
  EXPECT_TRUE(toBookEnabled) << "the first dialog holds the phone book";
  EXPECT_EQ(+b.options.fgPrtRecFile, 1);
  EXPECT_EQ(+b.options.fgFaxCoverSheet, 1);
  EXPECT_EQ(std::memcmp(b.cover.data(), stored.data(), stored.size()), 0) << "the user's stored cover sheet";
  EXPECT_EQ(Boxes(), (std::vector<std::u16string>{u"The recipient could not be added to the phone book."}));

  EXPECT_EQ(Run([](HWND d) { plat::ui::Click(GetDlgItem(d, IDCANCEL)); }), 2);
  EXPECT_EQ(b.count, 0);
}

// While another window holds the phone book, its buttons stay disabled.
TEST_F(SendTo, OnlyOneWindowOpensThePhoneBook) {
  HWND other = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(TakeFaxPhoneBook(other));
  bool fromBook = true, toBook = true;
  Run([&](HWND d) {
    plat::ui::Type(GetDlgItem(d, kName), u"Desk");
    plat::ui::Type(GetDlgItem(d, kNumber), u"5550100");
    fromBook = IsWindowEnabled(GetDlgItem(d, 2042));
    toBook = IsWindowEnabled(GetDlgItem(d, kToBook));
    plat::ui::Click(GetDlgItem(d, IDCANCEL));
  });
  ReleaseFaxPhoneBook(other);
  DestroyWindow(other);
  EXPECT_FALSE(fromBook);
  EXPECT_FALSE(toBook);
}

}  // namespace

namespace {

// The device's abbreviated-dial record as the phone-book library gets it:
// texts in the system code page, cut to their fields (a first text of more
// than 96 bytes keeps 96), values and flags widened to their places. Asked
// for a window that is no send-to dialog, or without a count, nothing comes.
TEST(AbbreviatedNumbers, RecordsAsThePhoneBookReadsThem) {
  BYTE device[296] = {};
  const INT16 number = 42;
  std::memcpy(device, &number, 2);
  std::memset(device + 2, 'n', 97);  // 97 bytes: one too many
  const INT32 first = 7, second = 9;
  std::memcpy(device + 100, &first, 4);
  std::memcpy(device + 108, &second, 4);
  std::memcpy(device + 112, "Fax", 3);
  std::memcpy(device + 144, "Caf\xC3\xA9", 5);  // UTF-8, one character in the ANSI code page
  device[208] = 1, device[209] = 2, device[242] = 3, device[243] = 4, device[244] = 5;
  std::memcpy(device + 210, "0301234567", 10);
  BYTE out[kAbbrDialEntryBytes];
  std::memset(out, 0xCC, sizeof out);
  ConvertAbbrEntry(device, out);
  INT16 n = 0;
  std::memcpy(&n, out, 2);
  EXPECT_EQ(n, 42);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 2)), std::string(96, 'n'));
  INT32 v[5] = {};
  std::memcpy(&v[0], out + 100, 4);
  std::memcpy(&v[1], out + 104, 4);
  EXPECT_EQ(v[0], 7);
  EXPECT_EQ(v[1], 9);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 108)), "Caf\xE9");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 184)), "0301234567");
  for (int i = 0; i < 5; ++i) std::memcpy(&v[i], out + (i < 2 ? 176 + 4 * i : 220 + 4 * (i - 2)), 4);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[4], 5);

  INT32 count = 5;
  EXPECT_EQ(FPB_Request_Abbr(nullptr, nullptr, out, &count), 0);
  EXPECT_EQ(FPB_Request_Abbr(GetDesktopWindow(), nullptr, out, nullptr), 0);
}

}  // namespace
