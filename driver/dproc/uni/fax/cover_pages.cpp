// The four tab pages of the cover-sheet dialog: Basic (173), Recipient
// (174), Sender (175) and Image (176). Each edits its part of the dialog's
// working record in place: a change is stored at once (and detaches the
// record from its set, except on the Recipient page), the dialog's preview
// is composed again, and the page's checks run when the dialog asks it to
// store (OK, Save, another tab).
#include "fax/cover_sheet.h"

#if defined(KIT_S)

#include <algorithm>
#include <cstring>

#include "constraints/stop_icons.h"
#include "dialogs/dialog_frame.h"
#include "fax/font_substitution.h"
#include "fax_cover_record.h"
#include "model/disp_strings.h"
#include "pages/page_shape.h"
#include "plat/commctrl.h"
#include "plat/commdlg.h"
#include "plat/kernel.h"
#include "settings/dialog_helpers.h"

namespace fcs {
namespace {

constexpr int kDefault = 1032;

// ---- What every page does.

HWND Item(HWND page, int id) { return GetDlgItem(page, id); }
bool Checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }
void Check(HWND page, int id, bool on) { CheckDlgButton(page, id, on ? BST_CHECKED : BST_UNCHECKED); }
void Enable(HWND page, const CoverSheetDialogState& s, int id, bool on) {
  if (HWND c = Item(page, id)) EnableVisibleWindow(c, on && s.editable ? TRUE : FALSE);
}
void Detach(HWND page) { SendMessageW(GetParent(page), kDetachSet, 0, 0); }
void Rebuild(HWND page) { SendMessageW(GetParent(page), kRebuildPreview, 0, 0); }

std::u16string Text(HWND page, int id, int units) {
  std::u16string t(size_t(units) + 1, u'\0');
  const int n = GetDlgItemTextW(page, id, t.data(), units + 1);
  t.resize(size_t(std::max(n, 0)));
  return t;
}

// The whole number an edit holds: digits only, at most 9 of them.
bool Number(HWND page, int id, int* value) {
  const std::u16string t = Text(page, id, 16);
  if (t.empty() || t.size() > 9) return false;
  int v = 0;
  for (char16_t c : t) {
    if (c < u'0' || c > u'9') return false;
    v = v * 10 + (c - u'0');
  }
  *value = v;
  return true;
}
void ShowNumber(HWND page, int id, unsigned value) {
  std::u16string t;
  do t.insert(t.begin(), char16_t(u'0' + value % 10)), value /= 10;
  while (value);
  SetDlgItemTextW(page, id, t.c_str());
}

template <class T>
T Load(const BYTE* at) {
  T v;
  std::memcpy(&v, at, sizeof v);
  return v;
}
template <class T>
void Save(BYTE* at, T v) {
  std::memcpy(at, &v, sizeof v);
}

void Limit(HWND page, int id, int units) { SendDlgItemMessageW(page, id, EM_LIMITTEXT, WPARAM(units), 0); }
void SpinRange(HWND page, int id, int lo, int hi) { SendDlgItemMessageW(page, id, UDM_SETRANGE32, WPARAM(lo), LPARAM(hi)); }

// WM_INITDIALOG of every page: the state, the texts, the stop icons, and
// every control disabled when the sheet is only shown.
CoverSheetDialogState* Begin(HWND page, LPARAM lParam, const char* section) {
  auto* s = reinterpret_cast<CoverSheetDialogState*>(lParam);
  SetWindowLongPtrW(page, DWLP_USER, lParam);
  ReplaceDlgDispStringCmn(page, GetCommonDispStringTable());
  if (const DlgDispString* t = FindDispStringTable(section)) ReplaceDlgDispString(page, t);
  if (s && !s->editable)
    for (HWND c = GetWindow(page, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) EnableWindow(c, FALSE);
  return s;
}

// The message result of a page (FCSM_STORE's refusal).
INT_PTR Answer(HWND page, LONG_PTR result) {
  SetWindowLongPtrW(page, DWLP_MSGRESULT, result);
  return TRUE;
}

void FillOptions(HWND page, int id, const std::vector<CoverOption>& options, int value) {
  HWND list = Item(page, id);
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  LRESULT chosen = -1;
  for (size_t i = 0; i < options.size(); ++i) {
    const LRESULT at = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(options[i].text));
    SendMessageW(list, CB_SETITEMDATA, WPARAM(at), LPARAM(i));
    if (options[i].value == value) chosen = at;
  }
  SendMessageW(list, CB_SETCURSEL, WPARAM(chosen), 0);
}
// The value of the chosen option, or -1 when none is chosen.
int ChosenValue(HWND page, int id, const std::vector<CoverOption>& options) {
  HWND list = Item(page, id);
  const LRESULT at = SendMessageW(list, CB_GETCURSEL, 0, 0);
  if (at < 0) return -1;
  const LRESULT i = SendMessageW(list, CB_GETITEMDATA, WPARAM(at), 0);
  return i >= 0 && size_t(i) < options.size() ? options[size_t(i)].value : -1;
}

// The record of the defaults, with the model's standard text.
const BYTE* Defaults() {
  static BYTE record[kCoverRecordSize];
  faxcover::DefaultRecord(record, GetFcsRecipientStandard());
  return record;
}

// A text field set to `text` when it differs; true when it changed.
bool SetField(BYTE* at, size_t units, const std::u16string& text) {
  if (FieldText(at, units) == text.substr(0, units - 1)) return false;
  StoreFieldText(at, units, text);
  return true;
}

// ---- Basic.

constexpr int kStyle = 1963, kSubjectOn = 1964, kSubject = 1965, kDateOn = 1583, kDateFormatMode = 1967,
              kDateFormat = 1968, kDateTextMode = 1969, kDateText = 1966, kPagesOn = 1970, kPages = 1971,
              kPagesSpin = 1973, kPagesNote = 1974, kComment = 1976;

void BasicEnabling(HWND page, const CoverSheetDialogState& s) {
  Enable(page, s, kSubject, Checked(page, kSubjectOn));
  const bool date = Checked(page, kDateOn);
  for (int id : {kDateFormatMode, kDateFormat, kDateTextMode, kDateText}) Enable(page, s, id, date);
  if (date) {
    const bool format = Checked(page, kDateFormatMode);
    Enable(page, s, format ? kDateText : kDateFormat, false);
  }
  for (int id : {kPages, kPagesSpin, kPagesNote}) Enable(page, s, id, Checked(page, kPagesOn));
}

void BasicFill(HWND page, CoverSheetDialogState& s) {
  const BYTE* b = s.record + kCoverBasic;
  FillOptions(page, kStyle, StyleOptions(), b[kBasicStyle]);
  Check(page, kSubjectOn, b[kBasicSubjectOn]);
  SetDlgItemTextW(page, kSubject, FieldText(b + kBasicSubject, 65).c_str());
  Check(page, kDateOn, b[kBasicDateOn]);
  if (b[kBasicOwnDate] == 0) Check(page, kDateFormatMode, true), Check(page, kDateTextMode, false);
  else if (b[kBasicOwnDate] == 1) Check(page, kDateFormatMode, false), Check(page, kDateTextMode, true);
  FillOptions(page, kDateFormat, DateFormatOptions(), b[kBasicDateFormat]);
  SetDlgItemTextW(page, kDateText, FieldText(b + kBasicOwnDateText, 21).c_str());
  Check(page, kPagesOn, b[kBasicTotalOn]);
  ShowNumber(page, kPages, Load<WORD>(b + kBasicTotal));
  SetDlgItemTextW(page, kComment, FieldText(b + kBasicComment, 641).c_str());
  BasicEnabling(page, s);
}

// The page count: valid with the switch off (whatever number the edit
// holds is stored) or a number from 1 to 9999.
bool StorePages(HWND page, CoverSheetDialogState& s) {
  BYTE* b = s.record + kCoverBasic;
  int n = 0;
  const bool number = Number(page, kPages, &n);
  if (!Checked(page, kPagesOn)) {
    Save<WORD>(b + kBasicTotal, WORD(number ? std::min(n, 0xFFFF) : 0));
    return true;
  }
  if (!number || n < 1 || n > 9999) return false;
  Save<WORD>(b + kBasicTotal, WORD(n));
  return true;
}

INT_PTR BasicStore(HWND page, CoverSheetDialogState& s) {
  BYTE* b = s.record + kCoverBasic;
  if (const int v = ChosenValue(page, kStyle, StyleOptions()); v >= 0) b[kBasicStyle] = BYTE(v);
  b[kBasicSubjectOn] = Checked(page, kSubjectOn);
  StoreFieldText(b + kBasicSubject, 65, Text(page, kSubject, 64));
  b[kBasicDateOn] = Checked(page, kDateOn);
  b[kBasicOwnDate] = Checked(page, kDateFormatMode) ? 0 : 1;
  if (const int v = ChosenValue(page, kDateFormat, DateFormatOptions()); v >= 0) b[kBasicDateFormat] = BYTE(v);
  StoreFieldText(b + kBasicOwnDateText, 21, Text(page, kDateText, 20));
  b[kBasicTotalOn] = Checked(page, kPagesOn);
  if (!StorePages(page, s)) {
    ShowModelMessageBox(page, 1, 2, 510, MB_OK | MB_ICONWARNING, 1, 9999);
    FocusDlgItem(page, kPages);
    return Answer(page, 1);
  }
  StoreFieldText(b + kBasicComment, 641, Text(page, kComment, 640));
  return Answer(page, 0);
}

// The comment keeps CR and LF and no other control character.
void CleanComment(HWND page) {
  const std::u16string t = Text(page, kComment, 640);
  std::u16string kept;
  for (char16_t c : t)
    if (c >= 32 || c == 13 || c == 10) kept += c;
  if (kept.size() == t.size()) return;
  DWORD start = 0, end = 0;
  SendDlgItemMessageW(page, kComment, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  SetDlgItemTextW(page, kComment, kept.c_str());
  const DWORD n = DWORD(kept.size());
  SendDlgItemMessageW(page, kComment, EM_SETSEL, std::min(start, n), std::min(end, n));
}

void BasicDefault(HWND page, CoverSheetDialogState& s) {
  FocusDlgItem(page, kDefault);
  BYTE* b = s.record + kCoverBasic;
  const BYTE* d = Defaults() + kCoverBasic;
  bool changed = false;
  for (DWORD at : {kBasicStyle, kBasicSubjectOn, kBasicDateOn, kBasicOwnDate, kBasicDateFormat, kBasicTotalOn})
    if (b[at] != d[at]) b[at] = d[at], changed = true;
  changed |= SetField(b + kBasicSubject, 65, FieldText(d + kBasicSubject, 65));
  changed |= SetField(b + kBasicOwnDateText, 21, FieldText(d + kBasicOwnDateText, 21));
  StorePages(page, s);
  if (Load<WORD>(b + kBasicTotal) != Load<WORD>(d + kBasicTotal))
    Save<WORD>(b + kBasicTotal, Load<WORD>(d + kBasicTotal)), changed = true;
  changed |= SetField(b + kBasicComment, 641, FieldText(d + kBasicComment, 641));
  const INT32 loading = s.loading;
  s.loading = 1;
  BasicFill(page, s);
  s.loading = loading;
  if (changed) {
    Detach(page);
    Rebuild(page);
  }
}

BOOL BasicCommand(HWND page, CoverSheetDialogState& s, int id, int code) {
  BYTE* b = s.record + kCoverBasic;
  switch (id) {
    case kStyle: case kDateFormat:
      if (code != CBN_SELENDOK) return FALSE;
      Detach(page);
      if (const int v = ChosenValue(page, id, id == kStyle ? StyleOptions() : DateFormatOptions()); v >= 0)
        b[id == kStyle ? kBasicStyle : kBasicDateFormat] = BYTE(v);
      break;
    case kSubjectOn: case kDateOn: case kPagesOn: case kDateFormatMode: case kDateTextMode:
      if (code != BN_CLICKED) return FALSE;
      Detach(page);
      b[kBasicSubjectOn] = Checked(page, kSubjectOn);
      b[kBasicDateOn] = Checked(page, kDateOn);
      b[kBasicTotalOn] = Checked(page, kPagesOn);
      b[kBasicOwnDate] = Checked(page, kDateFormatMode) ? 0 : 1;
      BasicEnabling(page, s);
      break;
    case kSubject: case kDateText:
      if (code != EN_CHANGE) return FALSE;
      Detach(page);
      if (id == kSubject) StoreFieldText(b + kBasicSubject, 65, Text(page, kSubject, 64));
      else StoreFieldText(b + kBasicOwnDateText, 21, Text(page, kDateText, 20));
      break;
    case kPages:
      if (code != EN_CHANGE) return FALSE;
      Detach(page);
      StorePages(page, s);
      break;
    case kComment:
      if (code == EN_UPDATE) {
        CleanComment(page);
        return TRUE;
      }
      if (code != EN_CHANGE) return FALSE;
      Detach(page);
      StoreFieldText(b + kBasicComment, 641, Text(page, kComment, 640));
      break;
    case kDefault:
      if (code == BN_CLICKED) BasicDefault(page, s);
      return TRUE;
    default: return FALSE;
  }
  Rebuild(page);
  return TRUE;
}

constexpr int kBasicHelp[] = {1962, 21110, 1963, 21110, 1964, 21120, 1965, 21120, 1583, 21130, 1967, 21140,
                              1968, 21140, 1969, 21150, 1966, 21150, 1970, 21160, 1971, 21160, 1973, 21160,
                              1974, 21160, 1975, 21170, 1976, 21170, 1032, 9510,  0,    0};

// ---- Recipient.

constexpr int kStandardMode = 1978, kStandard = 1979, kDetailsMode = 1980, kDetailsGroup = 1981, kJoined = 1982,
              kEach = 1983, kOwn = 1984, kRead = 1993;
struct DetailRow {
  int check, edit;
  DWORD on, text;
};
constexpr DetailRow kDetails[] = {{1985, 1986, 69, 70}, {1987, 1988, 232, 234}, {1989, 1990, 396, 398},
                                  {1991, 1992, 560, 562}};

void RecipientEnabling(HWND page, const CoverSheetDialogState& s) {
  const bool details = Checked(page, kDetailsMode);
  Enable(page, s, kStandard, Checked(page, kStandardMode));
  for (int id : {kDetailsGroup, kJoined, kEach, kOwn}) Enable(page, s, id, details);
  if (s.recipientCount <= 0) Enable(page, s, kOwn, false);
  const bool own = details && Checked(page, kOwn) && s.recipientCount > 0;
  for (const DetailRow& r : kDetails) {
    Enable(page, s, r.check, own);
    Enable(page, s, r.edit, own && Checked(page, r.check));
  }
  Enable(page, s, kRead, own);
}

void RecipientFill(HWND page, CoverSheetDialogState& s) {
  const BYTE* p = s.record + kCoverRecipient;
  if (p[kRecipientUseJob] == 0) Check(page, kStandardMode, true), Check(page, kDetailsMode, false);
  else if (p[kRecipientUseJob] == 1) Check(page, kStandardMode, false), Check(page, kDetailsMode, true);
  HWND combo = Item(page, kStandard);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  for (size_t i = 0; i < StandardTextOptions().size(); ++i) {
    const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(StandardTextOptions()[i].text));
    SendMessageW(combo, CB_SETITEMDATA, WPARAM(at), LPARAM(i));
  }
  SetWindowTextW(combo, FieldText(p + kRecipientStandard, kRecipientStandardUnits).c_str());
  const int source = p[kRecipientSource];
  if (source <= 2) {
    Check(page, kJoined, source == 0);
    Check(page, kEach, source == 1);
    Check(page, kOwn, source == 2);
  }
  for (const DetailRow& r : kDetails) {
    Check(page, r.check, p[r.on]);
    SetDlgItemTextW(page, r.edit, FieldText(p + r.text, 81).c_str());
  }
  RecipientEnabling(page, s);
}

void StoreRecipientSwitches(HWND page, BYTE* p) {
  p[kRecipientUseJob] = Checked(page, kStandardMode) ? 0 : 1;
  if (Checked(page, kJoined)) p[kRecipientSource] = 0;
  else if (Checked(page, kEach)) p[kRecipientSource] = 1;
  else if (Checked(page, kOwn)) p[kRecipientSource] = 2;
  for (const DetailRow& r : kDetails) p[r.on] = Checked(page, r.check);
}

INT_PTR RecipientStore(HWND page, CoverSheetDialogState& s) {
  BYTE* p = s.record + kCoverRecipient;
  p[kRecipientUseJob] = Checked(page, kStandardMode) ? 0 : 1;
  if (p[kRecipientUseJob] == 0) {
    std::u16string text = Text(page, kStandard, 32);
    if (text.empty()) {
      ShowModelMessageBox(page, 1, 511, 0, MB_OK | MB_ICONWARNING, 0, 0);
      for (const CoverOption& o : StandardTextOptions())
        if (o.value == 0) text = o.text;
      SetDlgItemTextW(page, kStandard, text.c_str());
    }
    StoreFieldText(p + kRecipientStandard, kRecipientStandardUnits, text);
  }
  StoreRecipientSwitches(page, p);
  for (const DetailRow& r : kDetails) StoreFieldText(p + r.text, 81, Text(page, r.edit, 80));
  return Answer(page, 0);
}

void RecipientRead(HWND page, CoverSheetDialogState& s) {
  bool any = false;
  for (const DetailRow& r : kDetails) any = any || !Text(page, r.edit, 80).empty();
  if (any && ShowModelMessageBox(page, 8, 512, 0, MB_YESNO | MB_ICONQUESTION, 0, 0) != IDYES) return;
  if (s.recipientCount <= 0 || !s.recipients) return;
  const auto* first = reinterpret_cast<const faxjob::FaxRecipient*>(s.recipients);
  const WCHAR* texts[4] = {first->szCompany, first->szDepartment, first->szName, first->szFaxNumber};
  for (int i = 0; i < 4; ++i)
    SetDlgItemTextW(page, kDetails[i].edit, FieldText(reinterpret_cast<const BYTE*>(texts[i]), 81).c_str());
}

void RecipientDefault(HWND page, CoverSheetDialogState& s) {
  FocusDlgItem(page, kDefault);
  BYTE* p = s.record + kCoverRecipient;
  const BYTE* d = Defaults() + kCoverRecipient;
  const bool changed = std::memcmp(p, d, kCoverRecipientSize) != 0;
  std::memcpy(p, d, kCoverRecipientSize);
  RecipientFill(page, s);
  if (changed) Rebuild(page);
}

BOOL RecipientCommand(HWND page, CoverSheetDialogState& s, int id, int code) {
  BYTE* p = s.record + kCoverRecipient;
  switch (id) {
    case kStandardMode: case kDetailsMode: case kJoined: case kEach: case kOwn:
      if (code != BN_CLICKED) return FALSE;
      StoreRecipientSwitches(page, p);
      RecipientEnabling(page, s);
      break;
    case kStandard:
      if (code == CBN_SELENDOK) {
        PostMessageW(page, WM_COMMAND, MAKEWPARAM(kStandard, CBN_EDITCHANGE), reinterpret_cast<LPARAM>(Item(page, kStandard)));
        return TRUE;
      }
      if (code != CBN_EDITCHANGE) return FALSE;
      if (Checked(page, kStandardMode))
        StoreFieldText(p + kRecipientStandard, kRecipientStandardUnits, Text(page, kStandard, 32));
      break;
    case kRead:
      if (code == BN_CLICKED) RecipientRead(page, s);
      return TRUE;
    case kDefault:
      if (code == BN_CLICKED) RecipientDefault(page, s);
      return TRUE;
    default:
      for (const DetailRow& r : kDetails) {
        if (id == r.check && code == BN_CLICKED) {
          p[r.on] = Checked(page, r.check);
          RecipientEnabling(page, s);
          Rebuild(page);
          return TRUE;
        }
        if (id == r.edit && code == EN_CHANGE) {
          StoreFieldText(p + r.text, 81, Text(page, r.edit, 80));
          Rebuild(page);
          return TRUE;
        }
      }
      return FALSE;
  }
  Rebuild(page);
  return TRUE;
}

constexpr int kRecipientHelp[] = {1978, 21210, 1979, 21210, 1980, 21220, 1981, 21230, 1982, 21240, 1983, 21250,
                                  1984, 21260, 1985, 21270, 1986, 21270, 1987, 21280, 1988, 21280, 1989, 21290,
                                  1990, 21290, 1991, 21295, 1992, 21295, 1993, 21300, 1032, 9510,  0,    0};

// ---- Sender.

constexpr int kSenderControls[kSenderItems][2] = {{1985, 1986}, {1987, 1988}, {1989, 1990},
                                                  {2001, 2002}, {1991, 1992}, {2005, 2006}};

BYTE* SenderItem(CoverSheetDialogState& s, size_t i) { return s.record + kCoverSender + i * kSenderItemSize; }

void SenderFill(HWND page, CoverSheetDialogState& s) {
  for (size_t i = 0; i < kSenderItems; ++i) {
    Check(page, kSenderControls[i][0], SenderItem(s, i)[0]);
    SetDlgItemTextW(page, kSenderControls[i][1], FieldText(SenderItem(s, i) + 2, kSenderTextUnits).c_str());
    Enable(page, s, kSenderControls[i][1], Checked(page, kSenderControls[i][0]));
  }
}

BOOL SenderCommand(HWND page, CoverSheetDialogState& s, int id, int code) {
  if (id == kDefault) {
    if (code != BN_CLICKED) return TRUE;
    FocusDlgItem(page, kDefault);
    const BYTE* d = Defaults() + kCoverSender;
    const bool changed = std::memcmp(s.record + kCoverSender, d, kCoverSenderSize) != 0;
    std::memcpy(s.record + kCoverSender, d, kCoverSenderSize);
    SenderFill(page, s);
    if (changed) Detach(page), Rebuild(page);
    return TRUE;
  }
  for (size_t i = 0; i < kSenderItems; ++i) {
    if (id == kSenderControls[i][0] && code == BN_CLICKED) {
      Detach(page);
      SenderItem(s, i)[0] = Checked(page, id);
      Enable(page, s, kSenderControls[i][1], Checked(page, id));
    } else if (id == kSenderControls[i][1] && code == EN_CHANGE) {
      Detach(page);
      StoreFieldText(SenderItem(s, i) + 2, kSenderTextUnits, Text(page, id, 80));
    } else {
      continue;
    }
    Rebuild(page);
    return TRUE;
  }
  return FALSE;
}

constexpr int kSenderHelp[] = {1994, 21310, 1985, 21320, 1986, 21320, 1987, 21330, 1988, 21330, 1989, 21340,
                               1990, 21340, 2001, 21350, 2002, 21350, 1991, 21360, 1992, 21360, 2005, 21370,
                               2006, 21370, 1032, 9510,  0,    0};

// ---- Image.

constexpr int kImageOnSwitch = 2007, kFile = 2009, kBrowseButton = 2010, kZoomOn = 2011, kZoom = 2012, kX = 2017,
              kY = 2021;

BYTE* ImagePart(CoverSheetDialogState& s) { return s.record + kCoverImage; }

void ImageEnabling(HWND page, const CoverSheetDialogState& s) {
  const bool on = Checked(page, kImageOnSwitch);
  for (int id = 2008; id <= 2011; ++id) Enable(page, s, id, on);
  for (int id = 2015; id <= 2023; ++id) Enable(page, s, id, on);
  for (int id = 2012; id <= 2014; ++id) Enable(page, s, id, on && Checked(page, kZoomOn));
}

void ShowImageNumbers(HWND page, CoverSheetDialogState& s) {
  const BYTE* im = ImagePart(s);
  ShowNumber(page, kZoom, Load<WORD>(im + kImageZoom));
  ShowNumber(page, kX, unsigned(Load<INT16>(im + kImageX)) & 0xFFFF);
  ShowNumber(page, kY, unsigned(Load<INT16>(im + kImageY)) & 0xFFFF);
}

void ImageFill(HWND page, CoverSheetDialogState& s) {
  const BYTE* im = ImagePart(s);
  Check(page, kImageOnSwitch, im[kImageOn]);
  SetDlgItemTextW(page, kFile, FieldText(im + kImageFile, kImageFileUnits).c_str());
  Check(page, kZoomOn, im[kImageZoomOn]);
  s.positionEcho = 1;
  ShowImageNumbers(page, s);
  s.positionEcho = 0;
  ImageEnabling(page, s);
}

// The file check: with the image on, a bitmap file by its name and its
// first bytes; a message (520 missing, 524 no bitmap) when `loud`.
bool CheckFile(HWND page, CoverSheetDialogState& s, bool loud) {
  const std::u16string path = Text(page, kFile, int(kImageFileUnits) - 1);
  if (Checked(page, kImageOnSwitch) && !faxcover::IsBitmapFile(path)) {
    if (loud) {
      const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path.c_str());
      const bool exists = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
      ShowModelMessageBoxText(page, 7, exists ? 524 : 520, 0, MB_OK | MB_ICONWARNING, path.c_str(), nullptr);
    }
    return false;
  }
  StoreFieldText(ImagePart(s) + kImageFile, kImageFileUnits, path);
  return true;
}

// The zoom, X and Y checks: a number within range while the switches ask
// for one; stored when valid, or when not asked for.
struct NumberCheck {
  int edit, lo, hi, text;
  DWORD field;
};
constexpr NumberCheck kZoomCheck{kZoom, 50, 800, 521, kImageZoom}, kXCheck{kX, 1, 100, 522, kImageX},
    kYCheck{kY, 1, 100, 523, kImageY};

bool CheckNumber(HWND page, CoverSheetDialogState& s, const NumberCheck& c, bool asked, bool loud) {
  BYTE* at = ImagePart(s) + c.field;
  int n = 0;
  const bool number = Number(page, c.edit, &n);
  if (!asked) {
    if (number) Save<INT16>(at, INT16(std::min(n, 0x7FFF)));
    return true;
  }
  if (number && n >= c.lo && n <= c.hi) {
    Save<INT16>(at, INT16(n));
    return true;
  }
  if (loud) {
    ShowModelMessageBox(page, 1, 2, c.text, MB_OK | MB_ICONWARNING, c.lo, c.hi);
    if (c.edit == kZoom) {
      const int bounded = number && n > c.hi ? c.hi : c.lo;
      Save<INT16>(at, INT16(bounded));
      ShowNumber(page, c.edit, unsigned(bounded));
    }
  }
  return false;
}
bool ZoomAsked(HWND page) { return Checked(page, kImageOnSwitch) && Checked(page, kZoomOn); }

INT_PTR ImageStore(HWND page, CoverSheetDialogState& s) {
  BYTE* im = ImagePart(s);
  im[kImageOn] = Checked(page, kImageOnSwitch);
  auto refuse = [&](int focus) {
    FocusDlgItem(page, focus);
    return Answer(page, 1);
  };
  if (!CheckFile(page, s, true)) return refuse(kFile);
  im[kImageZoomOn] = Checked(page, kZoomOn);
  if (!CheckNumber(page, s, kZoomCheck, ZoomAsked(page), true)) return refuse(kZoom);
  const bool on = im[kImageOn];
  if (!CheckNumber(page, s, kXCheck, on, true)) return refuse(kX);
  if (!CheckNumber(page, s, kYCheck, on, true)) return refuse(kY);
  return Answer(page, 0);
}

// A new picture starts at its own size in the top left corner.
void ResetPlacement(HWND page, CoverSheetDialogState& s) {
  BYTE* im = ImagePart(s);
  const BYTE* d = Defaults() + kCoverImage;
  im[kImageZoomOn] = d[kImageZoomOn];
  std::memcpy(im + kImageZoom, d + kImageZoom, 6);
  Check(page, kZoomOn, im[kImageZoomOn]);
  s.positionEcho = 1;
  ShowImageNumbers(page, s);
  s.positionEcho = 0;
}

void OnFileDone(HWND page, CoverSheetDialogState& s) {
  const std::u16string before = FieldText(ImagePart(s) + kImageFile, kImageFileUnits);
  if (CheckFile(page, s, false)) {
    if (FieldText(ImagePart(s) + kImageFile, kImageFileUnits) != before) ResetPlacement(page, s);
  } else {
    StoreFieldText(ImagePart(s) + kImageFile, kImageFileUnits, Text(page, kFile, int(kImageFileUnits) - 1));
  }
  Rebuild(page);
}

void OnBrowse(HWND page, CoverSheetDialogState& s) {
  WCHAR file[MAX_PATH] = {};
  static const char16_t kFilter[] = u"BMP (*.BMP, *.DIB)\0*.BMP;*.DIB\0\0";
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = page;
  ofn.lpstrFilter = kFilter;
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = MAX_PATH;
  ofn.Flags = 0x80C04;
  if (!GetOpenFileNameW(&ofn)) return;
  file[MAX_PATH - 1] = 0;
  if (faxcover::IsBitmapFile(file)) {
    const std::u16string before = FieldText(ImagePart(s) + kImageFile, kImageFileUnits);
    SetDlgItemTextW(page, kFile, file);
    CheckFile(page, s, false);
    if (FieldText(ImagePart(s) + kImageFile, kImageFileUnits) != before) {
      ResetPlacement(page, s);
      ImageEnabling(page, s);
      Detach(page);
    }
  }
  Rebuild(page);
}

void ImageDefault(HWND page, CoverSheetDialogState& s) {
  FocusDlgItem(page, kDefault);
  BYTE* im = ImagePart(s);
  const BYTE* d = Defaults() + kCoverImage;
  bool changed = false;
  for (DWORD at : {kImageOn, kImageZoomOn})
    if (im[at] != d[at]) im[at] = d[at], changed = true;
  changed |= SetField(im + kImageFile, kImageFileUnits, FieldText(d + kImageFile, kImageFileUnits));
  CheckNumber(page, s, kZoomCheck, ZoomAsked(page), false);
  CheckNumber(page, s, kXCheck, Checked(page, kImageOnSwitch), false);
  CheckNumber(page, s, kYCheck, Checked(page, kImageOnSwitch), false);
  if (std::memcmp(im + kImageZoom, d + kImageZoom, 6) != 0) std::memcpy(im + kImageZoom, d + kImageZoom, 6), changed = true;
  const INT32 loading = s.loading;
  s.loading = 1;
  ImageFill(page, s);
  s.loading = loading;
  if (changed) Detach(page), Rebuild(page);
}

BOOL ImageCommand(HWND page, CoverSheetDialogState& s, int id, int code) {
  BYTE* im = ImagePart(s);
  switch (id) {
    case kImageOnSwitch:
      if (code != BN_CLICKED) return FALSE;
      Detach(page);
      im[kImageOn] = Checked(page, id);
      ImageEnabling(page, s);
      break;
    case kZoomOn:
      if (code != BN_CLICKED) return FALSE;
      Detach(page);
      im[kImageZoomOn] = Checked(page, id);
      ImageEnabling(page, s);
      break;
    case kFile:
      if (code == EN_CHANGE) {
        if (!s.loading) Detach(page);
        return TRUE;
      }
      if (code == EN_KILLFOCUS) OnFileDone(page, s);
      return TRUE;
    case kBrowseButton:
      if (code == BN_CLICKED) OnBrowse(page, s);
      return TRUE;
    case kZoom: case kX: case kY:
      if (code != EN_CHANGE || (id != kZoom && s.positionEcho)) return FALSE;
      Detach(page);
      if (!CheckNumber(page, s, id == kZoom ? kZoomCheck : id == kX ? kXCheck : kYCheck,
                       id == kZoom ? ZoomAsked(page) : Checked(page, kImageOnSwitch), false))
        return TRUE;
      break;
    case kDefault:
      if (code == BN_CLICKED) ImageDefault(page, s);
      return TRUE;
    default: return FALSE;
  }
  Rebuild(page);
  return TRUE;
}

constexpr int kImageHelp[] = {2007, 21410, 2008, 21420, 2009, 21420, 2010, 21430, 2011, 21440, 2012, 21440,
                              2013, 21440, 2014, 21440, 2015, 21450, 2016, 21450, 2017, 21450, 2018, 21450,
                              2019, 21450, 2020, 21450, 2021, 21450, 2022, 21450, 2023, 21450, 1032, 9510, 0, 0};

// ---- The procedure of every page.

struct PageKind {
  INT32 templateId;
  const char* section;
  const int* help;
  void (*init)(HWND, CoverSheetDialogState&);
  void (*fill)(HWND, CoverSheetDialogState&);
  INT_PTR (*store)(HWND, CoverSheetDialogState&);
  BOOL (*command)(HWND, CoverSheetDialogState&, int, int);
  bool loadAlways;  // fills on FCSM_LOAD whether or not the dialog is loading
};

void BasicInit(HWND page, CoverSheetDialogState&) {
  Limit(page, kSubject, 64);
  Limit(page, kDateText, 20);
  Limit(page, kPages, 4);
  Limit(page, kComment, 640);
  SpinRange(page, kPagesSpin, 1, 9999);
}
void RecipientInit(HWND page, CoverSheetDialogState&) {
  SendDlgItemMessageW(page, kStandard, CB_LIMITTEXT, 32, 0);
  for (const DetailRow& r : kDetails) Limit(page, r.edit, 80);
}
void SenderInit(HWND page, CoverSheetDialogState&) {
  for (const auto& c : kSenderControls) Limit(page, c[1], 80);
}
void ImageInit(HWND page, CoverSheetDialogState& s) {
  Limit(page, kFile, int(kImageFileUnits) - 1);
  Limit(page, kZoom, 3);
  Limit(page, kX, 3);
  Limit(page, kY, 3);
  SpinRange(page, 2013, 50, 800);
  SpinRange(page, 2018, 1, 100);
  SpinRange(page, 2022, 1, 100);
  s.positionEcho = 0;
}
INT_PTR SenderStore(HWND page, CoverSheetDialogState& s) {
  for (size_t i = 0; i < kSenderItems; ++i) {
    SenderItem(s, i)[0] = Checked(page, kSenderControls[i][0]);
    StoreFieldText(SenderItem(s, i) + 2, kSenderTextUnits, Text(page, kSenderControls[i][1], 80));
  }
  return Answer(page, 0);
}

INT_PTR RunPage(const PageKind& k, HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  if (dialog_frame::OfferToDevice(k.templateId, page, message, wParam, lParam, &hooked)) return hooked;
  ComboTipDlgHook(page, message, wParam, lParam);
  if (message == WM_INITDIALOG) {
    if (CoverSheetDialogState* s = Begin(page, lParam, k.section)) k.init(page, *s);
    return FALSE;
  }
  CoverSheetDialogState* s = StateOf(page);
  if (!s) return FALSE;
  switch (message) {
    case kLoad:
      if (k.loadAlways || s->loading) k.fill(page, *s);
      return TRUE;
    case kStore: return k.store(page, *s);
    case kShowPosition:
      if (k.templateId == 176) {
        s->positionEcho = 1;
        ShowNumber(page, kX, unsigned(Load<INT16>(ImagePart(*s) + kImageX)) & 0xFFFF);
        ShowNumber(page, kY, unsigned(Load<INT16>(ImagePart(*s) + kImageY)) & 0xFFFF);
        InvalidateRect(Item(page, kX), nullptr, TRUE);
        InvalidateRect(Item(page, kY), nullptr, TRUE);
        s->positionEcho = 0;
      }
      return TRUE;
    case WM_COMMAND: return k.command(page, *s, LOWORD(wParam), HIWORD(wParam));
    case WM_HELP:
    case WM_CONTEXTMENU: dialog_frame::HelpMessage(message, wParam, lParam, k.help); return TRUE;
    case WM_DESTROY:
      if (k.templateId == 176) s->positionEcho = 0;
      return FALSE;
    default: return FALSE;
  }
}

constexpr PageKind kBasic{173, "FcsBasic", kBasicHelp, BasicInit, BasicFill, BasicStore, BasicCommand, false};
constexpr PageKind kRecipient{174, "FcsRecipient", kRecipientHelp, RecipientInit, RecipientFill, RecipientStore,
                              RecipientCommand, true};
constexpr PageKind kSender{175, "FcsSender", kSenderHelp, SenderInit, SenderFill, SenderStore, SenderCommand, false};
constexpr PageKind kImage{176, "FcsImage", kImageHelp, ImageInit, ImageFill, ImageStore, ImageCommand, false};

}  // namespace

INT_PTR CALLBACK CoverBasicPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return RunPage(kBasic, page, message, wParam, lParam);
}
INT_PTR CALLBACK CoverRecipientPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return RunPage(kRecipient, page, message, wParam, lParam);
}
INT_PTR CALLBACK CoverSenderPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return RunPage(kSender, page, message, wParam, lParam);
}
INT_PTR CALLBACK CoverImagePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return RunPage(kImage, page, message, wParam, lParam);
}

}  // namespace fcs

#endif  // KIT_S
