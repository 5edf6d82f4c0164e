// Entry rules of the restricted edit controls, on a small dialog with an
// edit, a spin control and a label, and records made for each case in place
// of the model's; messages come from the sample model.
#include "settings/text_box_entry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "dproc.h"
#include "plat/commctrl.h"
#include "core/text.h"
#include "plat/settings.h"
#include "user/template_builder.h"

namespace {

// Message numbers of the sample model used by the records below.
constexpr INT32 kCaption = 8, kRangeText = 54, kFormatMm = 52, kFormatInch = 53, kLengthText = 55, kLengthFormat = 56;
// SetUp looks kEdit up in g_TextBoxLimitTable, so this number must have a row there. The spin and
// label numbers matter only to the dialog built here.
constexpr int kEdit = 1874, kSpin = 2001, kLabel = 2002;

// A limit record that owns the lists its rules point to. A copy's rules would still point into the
// lists of the Record it was copied from.
struct Record {
  TextBoxLimit l{};
  std::vector<std::vector<BYTE>> data;
  // INT32_MIN as a minimum or maximum means that the record has no such bound. nLengthCheck stays
  // 0 unless a test sets it.
  Record(INT32 kind, INT32 minLength, INT32 maxLength, INT32 minValue, INT32 maxValue, INT32 mode) {
    l.nTextKind = kind, l.nMinLength = minLength, l.nMaxLength = maxLength;
    l.nMinValue = minValue, l.nMaxValue = maxValue, l.nCheckMode = mode;
    l.nRangeCaption = kCaption, l.nRangeText = kRangeText, l.nRangeFormatMm = kFormatMm, l.nRangeFormatInch = kFormatInch;
    l.nLengthCaption = kCaption, l.nLengthText = kLengthText, l.nLengthFormat = kLengthFormat;
  }
  // A rule of a class; list holds bytes (classes 0, 1, 3) or UTF-16 units (class 2).
  Record& Rule(int cls, INT32 code, const std::vector<BYTE>& list) {
    // The list is stored before its address is taken, so the rule points at the kept copy. Later
    // calls may grow the outer vector, but moving an inner vector keeps its buffer, and earlier
    // rules stay valid.
    data.push_back(list);
    // The count is in list entries, not bytes: the two characters "$ of class 2 take 4 bytes and
    // give a count of 2.
    l.Rules[cls] = TextBoxCharRule{code, INT32(cls == 2 ? list.size() / 2 : list.size()),
                                   list.empty() ? nullptr : data.back().data()};
    return *this;
  }
};

std::vector<BYTE> Units(const std::u16string& s) {
  std::vector<BYTE> b(s.size() * 2);
  std::memcpy(b.data(), s.data(), b.size());
  return b;
}

// The fixture borrows the table row of kEdit: a test points it at its own record through Use, and
// TearDown puts the model's record back. The functions under test find the record by control
// number, so nothing else has to be set up.
class TextBoxEntry : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { AttachLibrary(std::u16string((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/")).c_str()); }
  static void TearDownTestSuite() { DetachLibrary(); }

  void SetUp() override {
    plat::ui::ClearMessageBoxes();
    plat::user::TemplateBuilder t(WS_POPUP | WS_CAPTION, 200, 60, u"entry");
    t.Control(kEdit, 0x81, u"", ES_AUTOHSCROLL | WS_TABSTOP, 8, 8, 80, 12);
    t.Control(kSpin, UPDOWN_CLASSW, u"", 0, 90, 8, 10, 12);
    t.Control(kLabel, 0x82, u"", 0, 8, 24, 180, 10);
    t.Control(3000, 0x81, u"", WS_TABSTOP, 8, 40, 80, 12);
    dialog_ = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, Proc, 0);
    ASSERT_TRUE(dialog_);
    row_ = nullptr;
    // The table ends at the row whose control number is 0.
    for (TextBoxLimitRow* r = g_TextBoxLimitTable; r->nCtrlId; ++r)
      if (r->nCtrlId == kEdit) row_ = r;
    ASSERT_TRUE(row_);
    saved_ = row_->pLimit;
  }
  void TearDown() override {
    // The test's Record is already destroyed when this runs, so the row must get its old pointer
    // back before anything looks it up again.
    row_->pLimit = saved_;
    DestroyWindow(dialog_);
    // Undoes the change to code page 932 that the byte limit test makes, so that the order of the
    // tests does not matter.
    plat::settings::SetAnsiCodePage(1252);
  }
  static INT_PTR CALLBACK Proc(HWND, UINT m, WPARAM, LPARAM) { return m == WM_INITDIALOG; }

  // Only the address is stored. The record must outlive the calls that use it, and changes made to
  // it after Use count at once; several tests rely on that.
  void Use(Record& r) { row_->pLimit = &r.l; }
  HWND Edit() { return GetDlgItem(dialog_, kEdit); }
  // Setting the text puts the caret at the start, so the caret is placed afterwards, as an empty
  // selection.
  void SetText(const std::u16string& s, DWORD caret) {
    SetWindowTextW(Edit(), s.c_str());
    SendMessageW(Edit(), EM_SETSEL, caret, caret);
  }
  std::u16string Text(int id = kEdit) {
    WCHAR t[1100] = {};
    GetDlgItemTextW(dialog_, id, t, 1100);
    return t;
  }
  std::pair<DWORD, DWORD> Selection() {
    DWORD s = 0, e = 0;
    SendMessageW(Edit(), EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    return {s, e};
  }

  HWND dialog_ = nullptr;
  TextBoxLimitRow* row_ = nullptr;
  TextBoxLimit* saved_ = nullptr;
};

// A minimum rounds up and a maximum down: 1000 tenths of a millimetre are 393.7 hundredths of an
// inch, giving 394 and 393, and for -1000 they give -393 and -394. From tenths to whole
// millimetres the cases expect the nearest value even for a bound: 1001 gives 100 as a minimum,
// 1006 gives 101 as a maximum.
TEST(TextBoxUnits, ConversionRoundsBoundsInwardAndKeepsItsMeaningForNegatives) {
  struct Case {
    int from, to, mode;
    INT32 in, out;
  } cases[] = {
      {2, 1, kBoundMinimum, 1001, 100},  {2, 1, kBoundMaximum, 1006, 101},  {2, 1, kBoundNearest, -1006, -101},
      {2, 3, kBoundMinimum, 1000, 394},  {2, 3, kBoundMaximum, 1000, 393},  {2, 3, kBoundNearest, 1000, 394},
      {2, 3, kBoundMinimum, -1000, -393}, {2, 3, kBoundMaximum, -1000, -394}, {1, 4, kBoundNearest, 10, 394},
      {4, 3, kBoundMaximum, 1239, 123},  {4, 3, kBoundMinimum, 1231, 124},  {3, 2, kBoundMinimum, 394, 1001},
      {1, 2, kBoundNearest, 7, 70},      {5, 1, kBoundNearest, 7, 7},       {2, 0, kBoundNearest, 7, 7},
      // Extreme values are held to the 32-bit range rather than overflowing.
      {1, 4, kBoundMaximum, INT_MAX, INT_MAX}, {1, 4, kBoundMinimum, INT_MIN, INT_MIN},
  };
  for (const Case& c : cases) {
    INT32 v = c.in;
    ConvertUnitValue(c.from, c.to, c.mode, &v);
    EXPECT_EQ(v, c.out) << c.from << "->" << c.to << " mode " << c.mode << " of " << c.in;
  }
}

// The unit sets how many decimals count: 12.34 is 12 in whole millimetres, 123 in tenths and 1234
// in hundredths of an inch. A text without a number gives 0, and one too large gives INT_MAX.
TEST(TextBoxUnits, TextsParseInTheDisplayUnitWithDecimalsCutTowardZero) {
  struct Case {
    const char16_t* text;
    int unit;
    INT32 value;
  } cases[] = {{u"12.34", 1, 12}, {u"12.34", 2, 123}, {u"12.34", 3, 1234}, {u"1.234", 4, 1234},
               {u"-7", 0, -7},    {u"abc", 0, 0},     {u"99999999999", 0, INT_MAX}};
  for (const Case& c : cases) EXPECT_EQ(ParseTextInUnit(c.text, c.unit), c.value) << c.unit;
}

TEST_F(TextBoxEntry, TypingADeniedCharacterRemovesItAndKeepsTheCaretAfterThePreviousOne) {
  Record r(101, 0, 10, INT32_MIN, INT32_MIN, 111);
  r.Rule(2, 107, Units(u"\"$"));
  Use(r);
  // The caret stands behind the $, at 3. Removing a character before the caret moves it back by
  // one, to 2, which is behind the b.
  SetText(u"ab$c", 3);
  EXPECT_TRUE(CheckTextBoxChange(dialog_, nullptr, kEdit, 80));
  EXPECT_EQ(Text(), u"abc");
  EXPECT_EQ(Selection(), std::make_pair(DWORD(2), DWORD(2)));
  // Too long for the smaller of the caller's and the record's limit: cut.
  SetText(u"abcdefghijkl", 12);
  // The caller's 8 is below the record's 10 and wins; in the call above the record's 10 was the
  // smaller.
  CheckTextBoxChange(dialog_, nullptr, kEdit, 8);
  EXPECT_EQ(Text(), u"abcdefgh");
  EXPECT_TRUE(plat::ui::MessageBoxes().empty()) << "typing shows no message";
  // Another check mode leaves typing alone.
  r.l.nCheckMode = 112;
  SetText(u"a$", 2);
  CheckTextBoxChange(dialog_, nullptr, kEdit, 80);
  EXPECT_EQ(Text(), u"a$");
}

// Kind 102 counts bytes of the ANSI code page instead of characters, so the code page is set
// before any text is checked.
TEST_F(TextBoxEntry, AByteLimitKeepsWholeDoubleByteCharactersAndDeniesListedOnes) {
  plat::settings::SetAnsiCodePage(932);
  Record r(102, 0, 8, INT32_MIN, INT32_MIN, 111);
  Use(r);
  SetText(u"\u3042\u3044\u3046\u3048\u304A", 5);
  CheckTextBoxChange(dialog_, nullptr, kEdit, 80);
  EXPECT_EQ(Text(), u"\u3042\u3044\u3046\u3048") << "four double-byte characters fill 8 bytes; the fifth is cut";
  // The text takes 1 + 4 * 2 = 9 bytes. Cutting at 8 would halve the last character, so it goes as
  // a whole and 7 bytes remain.
  SetText(u"a\u3042\u3044\u3046\u3048", 5);
  CheckTextBoxChange(dialog_, nullptr, kEdit, 80);
  EXPECT_EQ(Text(), u"a\u3042\u3044\u3046") << "a character is never split";
  // Class 3 lists lead byte low, trail byte high: U+3044 is 82 A2 in 932.
  r.Rule(3, 107, {0x82, 0xA2});
  SetText(u"\u3042\u3044", 2);
  CheckTextBoxChange(dialog_, nullptr, kEdit, 80);
  EXPECT_EQ(Text(), u"\u3042");
}

// The ranges are stored in tenths of a millimetre and rounded inward for display: 100.0 mm is
// 3937.008 thousandths of an inch and becomes 3938, while 297.0 mm is 11692.9 and becomes 11692.
// The spin control gets the same numbers without the decimal point. In -0.5 the whole part is 0
// and cannot carry the sign.
TEST_F(TextBoxEntry, RangeLabelSpinRangeAndLengthInEachDisplayUnit) {
  struct Case {
    INT32 min, max;
    int unit;
    const char16_t* label;
    int spinMin, spinMax;
  } cases[] = {
      {1000, 2970, 1, u"mm [100...297]", 100, 297},
      {1000, 2970, 2, u"mm [100.0...297.0]", 1000, 2970},
      {1000, 2970, 3, u"inch [3.94...11.69]", 394, 1169},
      {1000, 2970, 4, u"inch [3.938...11.692]", 3938, 11692},
      // A negative tenth keeps its sign.
      {-5, 300, 2, u"mm [-0.5...30.0]", -5, 300},
      {1, 999, 0, u"[1...999]", 1, 999},
  };
  for (const Case& c : cases) {
    Record r(101, 0, 10, c.min, c.max, 112);
    Use(r);
    EXPECT_TRUE(SetTextBoxRangeText(dialog_, nullptr, kEdit, kSpin, kLabel, 2, c.unit));
    EXPECT_EQ(Text(kLabel), c.label) << c.unit;
    int lo = 0, hi = 0;
    SendDlgItemMessageW(dialog_, kSpin, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lo), reinterpret_cast<LPARAM>(&hi));
    EXPECT_EQ(lo, c.spinMin) << plat::Utf16ToUtf8(c.label);
    EXPECT_EQ(hi, c.spinMax) << plat::Utf16ToUtf8(c.label);
  }
  row_->pLimit = nullptr;
  EXPECT_FALSE(SetTextBoxRangeText(dialog_, nullptr, kEdit, kSpin, kLabel, 2, 1));
}

// Values are compared in the storage unit or after conversion to the shown one: 297.5 is 2975
// tenths and passes the maximum of 2970. The message adds the exact minimum in brackets when
// rounding lowered it, so 1001 tenths show as 100(100.1), but 1006 tenths show as a plain 101.
TEST_F(TextBoxEntry, NumericFieldsRefuseOutOfRangeAndBadTextsWithOneMessageAndTheFocus) {
  struct Case {
    const char* name;
    INT32 min, max;
    int spin, unit;
    const char16_t* text;
    bool accepted;
    const char16_t* message;  // the range message when refused
  } cases[] = {
      {"in range", 1, 99, 0, 0, u"42", true, nullptr},
      {"above the maximum", 1, 99, 0, 0, u"150", false, u"The value is outside the range: 1 to 99 mm"},
      {"no spin, not all digits: no range test", 1, 99, 0, 0, u"1.50", true, nullptr},
      {"with spin, decimals tested in the unit", 1000, 2970, kSpin, 2, u"297.5", false,
       u"The value is outside the range: 100.0 to 297.0 mm"},
      {"with spin, in range", 1000, 2970, kSpin, 2, u"120.5", true, nullptr},
      {"minimum shown with its tenths", 1001, 2970, 0, 1, u"50", false,
       u"The value is outside the range: 100(100.1) to 297 mm"},
      {"minimum that rounds away", 1006, 2970, 0, 1, u"50", false, u"The value is outside the range: 101 to 297 mm"},
      {"no maximum: a blank", 1000, INT32_MIN, 0, 3, u"1", false, u"The value is outside the range: 3.94 to   inch"},
      {"a denied character", 1, 99, 0, 0, u"4x", false, u"The value is outside the range: 1 to 99 mm"},
      {"empty with a minimum length", 1, 99, 0, 0, u"", false, u"The value is outside the range: 1 to 99 mm"},
  };
  for (const Case& c : cases) {
    plat::ui::ClearMessageBoxes();
    // The minimum length of 1 is what makes the empty text fail.
    Record r(101, 1, 10, c.min, c.max, 112);
    r.Rule(0, 106, {});
    Use(r);
    // The focus starts on another control; otherwise the check that a refusal moves it to the edit
    // would prove nothing.
    SetFocus(GetDlgItem(dialog_, 3000));
    SetWindowTextW(Edit(), c.text);
    EXPECT_EQ(ValidateTextBox(dialog_, nullptr, kEdit, c.spin, 2, c.unit, 10), c.accepted) << c.name;
    const auto boxes = plat::ui::MessageBoxes();
    if (c.accepted) {
      EXPECT_TRUE(boxes.empty()) << c.name;
      continue;
    }
    // Must be an ASSERT, since the next lines read boxes[0].
    ASSERT_EQ(boxes.size(), 1u) << c.name;
    EXPECT_EQ(boxes[0].text, c.message) << c.name;
    EXPECT_EQ(boxes[0].caption, u"Information") << c.name;
    EXPECT_TRUE(boxes[0].type & MB_ICONWARNING) << c.name;
    EXPECT_EQ(GetFocus(), Edit()) << c.name;
    EXPECT_EQ(Text(), c.text) << c.name << ": a refused text is left for the user to mend";
  }
}

TEST_F(TextBoxEntry, LengthCheckAndSilentCorrectionAtConfirmation) {
  // A text field checked for length: too short is refused with the range of lengths.
  Record text(101, 2, 5, INT32_MIN, INT32_MIN, 0);
  // This field switches the length check on; the check mode of 0 alone does not refuse a text for
  // its length.
  text.l.nLengthCheck = 113;
  Use(text);
  SetWindowTextW(Edit(), u"a");
  EXPECT_FALSE(ValidateTextBox(dialog_, nullptr, kEdit, 0, 0, 0, 80));
  ASSERT_EQ(plat::ui::MessageBoxes().size(), 1u);
  EXPECT_EQ(plat::ui::MessageBoxes()[0].text, u"The text has too few or too many characters. Enter 2 to 5 characters.");
  SetWindowTextW(Edit(), u"abc");
  EXPECT_TRUE(ValidateTextBox(dialog_, nullptr, kEdit, 0, 0, 0, 80));

  // A silently corrected number (tenths of a millimetre) becomes the bound it passed.
  struct Case {
    int spin, unit;
    const char16_t *text, *after;
  } cases[] = {
      {0, 1, u"350", u"297"},       {0, 1, u"50", u"100"},          {0, 1, u"200", u"200"},
      {0, 1, u"3x", u"3x"},         {kSpin, 3, u"20.00", u"11.69"}, {kSpin, 2, u"5.5", u"100.0"},
      // The minimum 100.0 mm is 3.9370 inches: the bound is written rounded
      // inward, so the corrected text passes the range test itself.
      {kSpin, 4, u"0.5", u"3.938"},       {kSpin, 4, u"99", u"11.692"},
  };
  // With check mode 0 a number out of range is replaced and accepted: 350 mm is 3500 tenths, above
  // 2970, and becomes 297. A text that is no number, such as 3x, stays as it is.
  Record number(101, 0, 10, 1000, 2970, 0);
  Use(number);
  for (const Case& c : cases) {
    plat::ui::ClearMessageBoxes();
    SetWindowTextW(Edit(), c.text);
    EXPECT_TRUE(ValidateTextBox(dialog_, nullptr, kEdit, c.spin, 2, c.unit, 10)) << plat::Utf16ToUtf8(c.text);
    EXPECT_EQ(Text(), c.after) << plat::Utf16ToUtf8(c.text) << " in unit " << c.unit;
    EXPECT_TRUE(plat::ui::MessageBoxes().empty());
  }
}

TEST_F(TextBoxEntry, LimitsWithoutRecordAndTextsFromOutside) {
  row_->pLimit = nullptr;
  EXPECT_TRUE(SetTextBoxLimit(dialog_, nullptr, kEdit, 33));
  EXPECT_EQ(SendMessageW(Edit(), EM_GETLIMITTEXT, 0, 0), 33);
  SetWindowTextW(Edit(), u"anything at all");
  // The text has 15 characters against a maximum of 10 and still passes, as nothing is checked
  // without a record.
  EXPECT_TRUE(ValidateTextBox(dialog_, nullptr, kEdit, 0, 2, 1, 10));

  Record r(101, 1, 20, INT32_MIN, INT32_MIN, 111);
  r.Rule(2, 107, Units(u"\""));
  Use(r);
  SetTextBoxLimit(dialog_, nullptr, kEdit, 33);
  EXPECT_EQ(SendMessageW(Edit(), EM_GETLIMITTEXT, 0, 0), 20);
  struct Case {
    const char* table;
    const char16_t* text;
    int max;
    bool ok;
  } cases[] = {
      {"RecipientUserName", u"alice", 80, true},
      {"recipientusername", u"al\"ice", 80, false},
      {"RecipientUserName", u"abcdefghijklmnopqrstuvwxyz", 80, false},
      {"RecipientUserName", u"abcdefghij", 8, false},
      {"RecipientUserName", u"", 80, false},
      {"NoSuchLimit", u"\"\"\"", 1, true},
  };
  // The table name leads to the row that kEdit uses, so the record placed by Use decides. The
  // third text has 26 characters against the record's 20, the fourth has 10 against the caller's
  // 8, and the empty one misses the minimum of 1.
  for (const Case& c : cases) EXPECT_EQ(CheckTextAgainstLimit(c.table, c.text, c.max), c.ok) << c.table;
  r.l.nTextKind = 103;
  // A known limit of 5 is set first, so that a message sent by mistake would show.
  SendMessageW(Edit(), EM_LIMITTEXT, 5, 0);
  SetTextBoxLimit(dialog_, nullptr, kEdit, 33);
  EXPECT_EQ(SendMessageW(Edit(), EM_GETLIMITTEXT, 0, 0), 5) << "a record without a length limit sends none";
}

}  // namespace
