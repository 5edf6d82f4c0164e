/*
 * Generates a modal Win32 dialog from a setting record that describes up to a fixed number of
 * input items, runs it, and turns the user's entries back into an enciphered answers record.
 * RunMiddleServerAuthDialog loads the setting and answers, then one walk over the items yields
 * both the in-memory template and the nodes that tell the dialog procedure which control ids
 * belong to which item. Values travel from answer slots to plain-text entries to controls, and
 * back the same way after a check. DialogState carries everything between messages; plain-text
 * copies are wiped after use. Layout has to precede filling, and filling has to precede
 * visibility.
 */
#include "devtalk/middle_server_dialog.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "byte_fields.h"
#include "devtalk/bidi_exports.h"
#include "devtalk/print_popups.h"
#include "files/cipher.h"
#include "files/credential_store.h"
#include "model/disp_strings.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "password_cipher.h"
#include "plat/gdi.h"
#include "plat/user.h"
#include "settings/device_option.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"

namespace {

using namespace credential_offsets;

// Ordinals of the predefined window classes. In a dialog template each one follows the word
// 0xFFFF, which says that an ordinal and not a class name comes next.
constexpr WORD kButtonClass = 0x80, kEditClass = 0x81, kStaticClass = 0x82, kComboClass = 0x85;
constexpr const char* kTexts = "Dlg_InterimAuthenticSetting";

// ---- Item texts and answers.

std::u16string FromUtf8(const char* text, size_t bytes) {
  // The field may fill all its bytes without a terminator, so the length is bounded here and the
  // copy supplies the terminator.
  const std::string s(text, strnlen(text, bytes));
  if (s.empty()) return {};
  // UTF-16 takes no more units than UTF-8 takes bytes, so one unit per byte plus the terminator is
  // enough. A failed conversion gives an empty text.
  std::vector<WCHAR> out(s.size() + 1, 0);
  if (MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, out.data(), int(out.size())) <= 0) return {};
  return out.data();
}

// The answer of ITEM among the first answers of R (at most 10): same kind,
// same name.
const MiddleServerAnswer* FindAnswer(const MiddleServerAuthRecord& r, const MiddleServerItem& item) {
  // The count comes from stored data; clamping keeps the loop inside the array for negative or
  // oversized values.
  const int count = std::clamp<int>(r.nCount, 0, kMiddleServerMaxItems);
  // Names are compared by bounded length and then by bytes, so a name that fills all 32 bytes
  // needs no terminator. With duplicates the first match wins.
  const size_t n = strnlen(item.szName, 32);
  for (int i = 0; i < count; ++i)
    if (r.Answers[i].nKind == item.nKind && strnlen(r.Answers[i].szName, 32) == n &&
        std::memcmp(r.Answers[i].szName, item.szName, n) == 0)
      return &r.Answers[i];
  return nullptr;
}

bool IsPasswordEntry(const MiddleServerItem& it) {
  // Style 2 is the one WalkItems turns into ES_PASSWORD. Kinds 9 and 10 get style 0 here and so do
  // not count as password entries.
  const BYTE style = it.nKind == 1 ? it.nTextStyle : it.nKind == 2 ? it.nNumberStyle : 0;
  return style == 2 && (it.nInputAttr == 1 || it.nInputAttr == 3) && (it.nDisplayMode == 1 || it.nDisplayMode == 3);
}

// Clears the whole row first so that nothing of a longer earlier text remains, and cuts the text
// one byte short of the row so that a terminator is left.
void CopyEntry(CHAR* field, const std::string& text) {
  std::memset(field, 0, kMsEntryBytes);
  std::memcpy(field, text.data(), std::min<size_t>(text.size(), kMsEntryBytes - 1));
}

// The offsets of the seven date-and-time texts of a kind-4 answer and of
// their lengths.
constexpr size_t kDateAt[7] = {37, 56, 76, 96, 116, 136, 156};
// Each length follows directly on its text: 37 + 17 = 54, 56 + 18 = 74. The first text starts at
// 37 because byte 36 holds the date format, which CollectAnswers writes.
constexpr DWORD kDateBytes[7] = {17, 18, 18, 18, 18, 18, 18};
constexpr size_t kDateLengthAt[7] = {54, 74, 94, 114, 134, 154, 174};

struct DateParts {
  bool date, time, zone;
};
// Format 1 gives date and time, 2 the date alone, 3 the time alone. Every other value, 0 included,
// gives date, time and zone.
DateParts PartsOf(BYTE format) { return {format != 3, format != 2, format != 1 && format != 2 && format != 3}; }

// The stored answers as entries (texts deciphered); in popup mode password
// entries stay empty.
void FillEntries(HANDLE printer, const MiddleServerSetting& setting, const MiddleServerAuthRecord& r, bool popup,
                 MiddleServerEntries* e) {
  const int count = std::clamp<int>(setting.nCount, 0, kMiddleServerMaxItems);
  for (int i = 0; i < count; ++i) {
    const MiddleServerItem& it = setting.Items[i];
    const MiddleServerAnswer* a = FindAnswer(r, it);
    const BYTE* b = reinterpret_cast<const BYTE*>(a);
    // Row i of the entries belongs to item i of the setting. The same index is used by the
    // dialog's nodes and by CollectAnswers.
    CHAR(&t)[kMsEntryTexts][kMsEntryBytes] = e->szTexts[i];
    const bool hidden = popup && IsPasswordEntry(it);
    switch (it.nKind) {
      case 1: case 9: case 10:
        if (a && !hidden) CopyEntry(t[0], ReadAnswerSlotText(printer, b, 36, 402, 438));
        break;
      case 2:
        if (a && !hidden) CopyEntry(t[0], ReadAnswerSlotText(printer, b, 36, 18, 54));
        break;
      case 3:
        // A choice without a stored answer defaults to the first option, "1". A stored text that
        // is empty or not a number parses as 0 and selects the second.
        CopyEntry(t[0], !a || std::strtol(ReadAnswerSlotText(printer, b, 36, 18, 54).c_str(), nullptr, 10) != 0
                            ? "1"
                            : "0");
        break;
      case 4:
        if (a)
          for (int k = 0; k < 7; ++k)
            CopyEntry(t[k], ReadAnswerSlotText(printer, b, kDateAt[k], kDateBytes[k], kDateLengthAt[k]));
        break;
      case 5:
        if (a) CopyEntry(t[0], ReadAnswerSlotText(printer, b, 36, 402, 438));
        break;
      case 6:
        if (a) CopyEntry(t[0], ReadAnswerSlotText(printer, b, 36, 34, 70));
        break;
      default: break;
    }
  }
}

// Items the user cannot edit: ApplyVisibility hides those with display mode 2 or input attribute 2
// and disables those with attribute 4. Refusing them would leave the user with nothing to correct.
bool IsSkipped(const MiddleServerItem& it) { return it.nDisplayMode == 2 || it.nInputAttr == 2 || it.nInputAttr == 4; }

// A decimal number of at most MAXLENGTH characters in [lo, hi]; '-' only
// first and only when negatives are allowed.
bool NumberInRange(const char* text, size_t maxLength, long long lo, long long hi) {
  const size_t n = std::strlen(text);
  if (n == 0 || n > maxLength) return false;
  // Stricter than strtoll, which would accept leading blanks and a plus sign. A lone "-" gets
  // through this loop when negatives are allowed, but is refused below because strtoll consumes
  // nothing and leaves end at the start.
  for (size_t i = 0; i < n; ++i)
    if (!(text[i] >= '0' && text[i] <= '9') && !(i == 0 && text[i] == '-' && lo < 0)) return false;
  // strtoll reports overflow through errno and does not clear it on success, so an old value has
  // to be removed first.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  return errno == 0 && end && *end == 0 && end != text && v >= lo && v <= hi;
}

bool TextPasses(const char* text, bool required, BYTE charClass, BYTE minLength) {
  const size_t n = std::strlen(text);
  // An empty text is decided by the required flag alone; the minimum length applies once something
  // has been entered.
  if (n == 0) return !required;
  // Lengths are in UTF-8 bytes, not characters, matching the 64 bytes that an entry can hold.
  if (n > 64 || n < minLength) return false;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Class 2 admits printable ASCII including the space, class 3 ASCII letters and digits. Any
    // other class value leaves the bytes unchecked.
    if (charClass == 2 && (c < 0x20 || c > 0x7E)) return false;
    if (charClass == 3 && !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// The index of the list entry whose key is KEY (with case when EXACT), or -1.
int ListIndexOf(const MiddleServerList& list, const char* key, bool exact) {
  const size_t n = std::strlen(key);
  // Keys hold at most 32 bytes, so a longer one cannot match. An empty key means nothing is
  // selected and must not match an empty list entry.
  if (!n || n > 32) return -1;
  const int count = std::min<int>(list.nCount, kMiddleServerListEntries);
  for (int j = 0; j < count; ++j) {
    const char* k = list.Entries[j].szKey;
    if (strnlen(k, 32) != n) continue;
    bool same = true;
    // The casts matter because tolower is undefined for negative char values other than EOF, which
    // bytes above 0x7F would become where char is signed.
    for (size_t c = 0; c < n && same; ++c)
      same = exact ? k[c] == key[c] : std::tolower(static_cast<unsigned char>(k[c])) ==
                                          std::tolower(static_cast<unsigned char>(key[c]));
    if (same) return j;
  }
  return -1;
}

// Collects ENTRIES into the answers record R: the head from the setting,
// then every value enciphered into its slot. LOADED is the record as it was
// at the opening (the chosen flags of lists come from it).
void CollectAnswers(HANDLE printer, const MiddleServerSetting& setting, INT32 settingNumber,
                    const MiddleServerAuthRecord& loaded, const MiddleServerEntries& e, MiddleServerAuthRecord* r) {
  std::memset(r, 0, sizeof *r);
  r->nSettingNumber = settingNumber;
  std::memcpy(r->szName, setting.szName, strnlen(setting.szName, 31));
  std::memcpy(r->szInterim, setting.szInterim, sizeof r->szInterim);
  const int count = std::clamp<int>(setting.nCount, 0, kMiddleServerMaxItems);
  r->nCount = INT16(count);
  for (int i = 0; i < count; ++i) {
    const MiddleServerItem& it = setting.Items[i];
    MiddleServerAnswer& ans = r->Answers[i];
    BYTE* a = reinterpret_cast<BYTE*>(&ans);
    std::memcpy(ans.szName, it.szName, sizeof ans.szName);
    ans.nKind = it.nKind;
    CHAR t[kMsEntryTexts][kMsEntryBytes];
    std::memcpy(t, e.szTexts[i], sizeof t);
    // Works on a local copy with a forced terminator in each row, so the string functions below
    // stop inside the row whatever the caller passed.
    for (auto& row : t) row[kMsEntryBytes - 1] = 0;
    switch (it.nKind) {
      case 1: case 9: case 10: SealAnswerSlotText(printer, a, 36, 402, 438, t[0]); break;
      case 2: SealAnswerSlotText(printer, a, 36, 18, 54, t[0]); break;
      case 3: SealAnswerSlotText(printer, a, 36, 18, 54, std::strcmp(t[0], "0") == 0 ? "0" : "1"); break;
      case 4: {
        // The format sits in byte 36, directly before the first date slot at 37, so this kind
        // starts its texts one byte later than the others.
        a[36] = it.nDateFormat;
        const DateParts p = PartsOf(it.nDateFormat);
        // Three date texts, two time texts, and hours and minutes of the zone. Parts that the
        // format leaves out keep the zeros of the memset, even if the entries hold something for
        // them.
        const bool used[7] = {p.date, p.date, p.date, p.time, p.time, p.zone, p.zone};
        for (int k = 0; k < 7; ++k)
          if (used[k]) SealAnswerSlotText(printer, a, kDateAt[k], kDateBytes[k], kDateLengthAt[k], t[k]);
        break;
      }
      case 5: {
        // The text comes from the setting, not from the dialog, since the user cannot edit this
        // kind. The extra byte terminates a display text that fills its field.
        CHAR text[sizeof it.szDisplayText + 1] = {};
        std::memcpy(text, it.szDisplayText, sizeof it.szDisplayText);
        SealAnswerSlotText(printer, a, 36, 402, 438, text);
        break;
      }
      case 6: {
        // A key is stored if it matches a list entry exactly; anything else is sealed as an empty
        // text, which later reads as no selection.
        SealAnswerSlotText(printer, a, 36, 34, 70, ListIndexOf(it.List, t[0], true) >= 0 ? t[0] : "");
        const MiddleServerAnswer* old = FindAnswer(loaded, it);
        // Carries over the flag that FillValues reads to decide whether the list still offers its
        // "none" row. An item without a loaded answer starts with 0.
        StoreField<INT32>(a, 72, old ? LoadField<INT32>(reinterpret_cast<const BYTE*>(old), 72) : 0);
        break;
      }
      default: break;
    }
    // The rows may hold a password in plain text, so the stack copy is wiped for each item.
    cipher::Cleanse(t, sizeof t);
  }
}

// ---- The template.

// One control of the template.
struct TemplateControl {
  WORD cls;
  int id;
  DWORD style;
  std::u16string text;
};

// Walks the items of SETTING with the id counters: the node of each item
// and, when CONTROLS is given, its controls in template order.
std::vector<InterimItemNode> WalkItems(const MiddleServerSetting& setting, std::vector<TemplateControl>* controls) {
  std::vector<InterimItemNode> nodes;
  // One counter per kind of value control, and one shared by the labels, group boxes and display
  // texts.
  int label = kMsLabelIds, text = kMsTextIds, number = kMsNumberIds, choice = kMsChoiceIds, date = kMsDateIds,
      list = kMsListIds, text9 = kMsText9Ids, text10 = kMsText10Ids;
  auto add = [&](WORD cls, int id, DWORD style, std::u16string t) {
    // Most controls are created without WS_VISIBLE; ApplyVisibility shows them once they have been
    // placed and filled.
    if (controls) controls->push_back({cls, id, DWORD(style | WS_CHILD), std::move(t)});
  };
  const int count = std::clamp<int>(setting.nCount, 0, kMiddleServerMaxItems);
  for (int i = 0; i < count; ++i) {
    const MiddleServerItem& it = setting.Items[i];
    const BYTE* item = reinterpret_cast<const BYTE*>(&it);
    InterimItemNode n{};
    n.nKind = it.nKind;
    n.item = &it;
    n.label = it.szLabel;
    std::u16string caption = FromUtf8(it.szLabel, sizeof it.szLabel);
    // Marks a required item in its caption. Kind 5 shows a text without an entry, so the mark
    // would make no sense there.
    if (it.nInputAttr == 3 && it.nKind != 5) caption += u" *";
    constexpr DWORD kEdit = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
    constexpr DWORD kList = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
    switch (it.nKind) {
      case 1: case 2: case 9: case 10: {
        // A reference, so that the increment below advances the counter of this kind and not a
        // copy.
        int& counter = it.nKind == 1 ? text : it.nKind == 2 ? number : it.nKind == 9 ? text9 : text10;
        n.area = item + (it.nKind == 1 ? 364 : it.nKind == 2 ? 624 : it.nKind == 9 ? 8411 : 8719);
        n.valueId = counter++;
        n.labelId = label++;
        // Kinds 9 and 10 are plain edits. For kinds 1 and 2 a style other than 1 or 2 creates no
        // controls, yet the ids have already been used up, so the ids of later items do not depend
        // on it.
        const BYTE style = it.nKind == 1 ? it.nTextStyle : it.nKind == 2 ? it.nNumberStyle : 1;
        n.hasControls = style == 1 || style == 2;
        if (n.hasControls) {
          add(kEditClass, n.valueId, kEdit | (style == 2 ? ES_PASSWORD : 0), u"");
          add(kStaticClass, n.labelId, SS_LEFT, caption);
        }
        break;
      }
      case 3:
        n.area = item + 640;
        // The group box caption serves as the item's label, so both ids are the same.
        n.labelId = n.groupId = label++;
        n.valueId = choice;
        // Each choice takes two neighbouring ids. The dialog procedure finds the partner with id ^
        // 1, which works only while kMsChoiceIds is even and this step stays 2.
        choice += 2;
        n.hasControls = true;
        add(kButtonClass, n.groupId, BS_GROUPBOX, caption);
        add(kButtonClass, n.valueId, WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON,
            FromUtf8(it.szFirstChoice, sizeof it.szFirstChoice));
        add(kButtonClass, n.valueId + 1, WS_TABSTOP | BS_AUTORADIOBUTTON,
            FromUtf8(it.szSecondChoice, sizeof it.szSecondChoice));
        break;
      case 4: {
        n.area = item + 706;
        n.labelId = label;
        // Ten label ids per date item: 0 to 5 are the part names, 6 and 7 the date separators, 8
        // the time separator and 9 the group box. The six value ids are five edits and the zone
        // list. LayOutDateBlock, ItemControls and ApplyVisibility rely on these offsets.
        n.groupId = label + 9;
        label += 10;
        n.valueId = date;
        date += 6;
        n.hasControls = true;
        // Provisional texts; LayOutDateBlock replaces them with those from DatePartText.
        const char16_t* names[6] = {u"Year", u"Month", u"Day", u"Hour", u"Minute", u"Timezone"};
        for (int k = 0; k < 6; ++k) add(kStaticClass, n.labelId + k, SS_CENTERIMAGE, names[k]);
        constexpr DWORD kSeparator = SS_CENTER | SS_CENTERIMAGE;
        add(kEditClass, n.valueId, kEdit, u"");
        add(kStaticClass, n.labelId + 6, kSeparator, u"/");
        add(kEditClass, n.valueId + 1, kEdit, u"");
        add(kStaticClass, n.labelId + 7, kSeparator, u"/");
        add(kEditClass, n.valueId + 2, kEdit, u"");
        add(kEditClass, n.valueId + 3, kEdit, u"");
        add(kStaticClass, n.labelId + 8, kSeparator, u":");
        add(kEditClass, n.valueId + 4, kEdit, u"");
        add(kComboClass, n.valueId + 5, kList, u"");
        add(kButtonClass, n.groupId, BS_GROUPBOX, caption);
        break;
      }
      case 5:
        n.area = item + 758;
        n.labelId = label;
        // Caption and value both draw their ids from the label counter, hence the step of two.
        n.valueId = label + 1;
        label += 2;
        n.hasControls = true;
        add(kStaticClass, n.labelId, WS_VISIBLE, caption);
        add(kStaticClass, n.valueId, WS_VISIBLE, u"");
        break;
      case 6:
        n.area = item + 1014;
        n.valueId = list++;
        n.labelId = label++;
        n.hasControls = true;
        add(kComboClass, n.valueId, kList, u"");
        add(kStaticClass, n.labelId, SS_LEFT, caption);
        break;
      default: break;
    }
    // A node is stored even for a kind without controls. This keeps node i, setting item i and
    // entry row i in step, which the filling, reading and refusing code depends on.
    nodes.push_back(n);
  }
  return nodes;
}

// Writes the template into a zero-filled buffer of a size fixed in advance;
// a write past it marks the writer failed.
class TemplateWriter {
 public:
  explicit TemplateWriter(std::vector<BYTE>* buffer) : b_(*buffer) {}
  void Word(WORD w) { Bytes(&w, 2); }
  void Dword(DWORD d) { Bytes(&d, 4); }
  void Sz(const std::u16string& s) {
    for (char16_t c : s) Word(WORD(c));
    Word(0);
  }
  // Moves the position without writing; the padding is zero because the buffer starts out zeroed.
  // The position can end up past the buffer, which Ok and Bytes both allow for.
  void Align() { pos_ = (pos_ + 3) & ~size_t(3); }
  size_t Position() const { return pos_; }
  bool Ok() const { return ok_ && pos_ <= b_.size(); }
  // Overwrites a word written earlier and leaves the write position alone.
  void Patch(size_t at, WORD w) {
    if (at + 2 <= b_.size()) std::memcpy(b_.data() + at, &w, 2);
  }

 private:
  void Bytes(const void* p, size_t n) {
    // The first test has to come first: with the position past the end, the unsigned subtraction
    // would wrap to a huge number and let the copy through.
    if (pos_ > b_.size() || n > b_.size() - pos_) {
      ok_ = false;
      return;
    }
    std::memcpy(b_.data() + pos_, p, n);
    pos_ += n;
  }
  std::vector<BYTE>& b_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// How many controls the template size counts for an item of KIND.
int CountedControls(BYTE kind) {
  switch (kind) {
    case 1: case 2: case 5: case 6: case 9: case 10: return 2;
    case 3: return 3;
    case 4: return 16;
    default: return 0;
  }
}

// ---- The running dialog.

struct DialogState {
  // Null when the dialog runs as a popup and not from a property sheet. Password entries then
  // start empty.
  const void* page = nullptr;
  HANDLE printer = nullptr;
  OEMDEV* settings = nullptr;
  // The settings as they were at the opening; Cancel copies them back over the caller's.
  std::unique_ptr<OEMDEV> settingsCopy;
  // Null when the setting could not be read, in which case no answers are collected or written.
  const MiddleServerSetting* setting = nullptr;
  INT32 settingNumber = 0;
  MiddleServerAuthRecord* answers = nullptr;  // the working answers
  // The answers at the opening: the source of the list flags while collecting, and of the restore
  // on Cancel.
  std::unique_ptr<MiddleServerAuthRecord> answersCopy;
  DevOptionArea* area = nullptr;
  DeviceServiceComBlock* block = nullptr;
  bool noSetting = false;
  // One node per setting item, pointing into the setting, which therefore has to outlive the
  // dialog.
  std::vector<InterimItemNode> items;
};

// Null until WM_INITDIALOG has stored the pointer, so callers have to test it: notifications can
// arrive earlier.
DialogState* StateOf(HWND dialog) { return reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

void Place(HWND dialog, int id, int x, int y, int w, int h) {
  // An id without a control is passed over, which lets the layout code place parts without asking
  // whether they exist.
  if (HWND c = GetDlgItem(dialog, id)) SetWindowPos(c, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}
void ShowOn(HWND dialog, int id, bool show, bool enable) {
  if (HWND c = GetDlgItem(dialog, id)) {
    ShowWindow(c, show ? SW_SHOW : SW_HIDE);
    EnableWindow(c, enable ? TRUE : FALSE);
  }
}
int HeightOf(HWND dialog, int id) {
  RECT r{};
  if (HWND c = GetDlgItem(dialog, id)) GetWindowRect(c, &r);
  return r.bottom - r.top;
}

// The display text of the date-and-time part N (1 year ... 6 time zone, 7
// the date separator, 8 the time separator): the table's row with that id,
// else the template's placeholder.
std::u16string DatePartText(int n) {
  static const char16_t* const kPlaceholders[9] = {u"", u"Year", u"Month", u"Day", u"Hour", u"Minute",
                                                   u"Timezone", u"/", u":"};
  if (const DlgDispString* t = FindDispStringTable(kTexts))
    for (int i = 0; i < 200 && t[i].nCtrlId[0] != 0; ++i)
      if (i > 0 && t[i].nCtrlId[0] == n && t[i].szText[0]) {
        WCHAR text[48] = {};
        // Copies 47 of 48 units so that the last one stays zero and terminates the text.
        std::memcpy(text, t[i].szText, 47 * sizeof(WCHAR));
        return text;
      }
  return kPlaceholders[n];
}

// The caption and the fixed controls' texts; the rows of the date-and-time
// parts (ids 1 to 8) label those parts and are kept off OK and Cancel.
void SetFixedTexts(HWND dialog) {
  const DlgDispString* t = FindDispStringTable(kTexts);
  if (!t) return;
  std::vector<DlgDispString> rows;
  // IDOK is 1 and IDCANCEL is 2, the same numbers as the year and month rows. Unfiltered, those
  // rows would rename the two buttons.
  for (int i = 0; i < 200 && t[i].nCtrlId[0] != 0; ++i)
    if (i == 0 || t[i].nCtrlId[0] < 1 || t[i].nCtrlId[0] > 8) rows.push_back(t[i]);
  // Closes the filtered copy with a zero id, the same end mark the source table uses.
  rows.push_back(DlgDispString{});
  ReplaceDlgDispString(dialog, rows.data());
}

int TextWidth(HWND dialog, const std::u16string& text) {
  HDC dc = GetDC(dialog);
  if (!dc) return 0;
  HGDIOBJ old = nullptr;
  // A fresh device context starts with the system font, so the dialog's own font is selected for
  // measuring. The old one goes back before the context is released.
  if (HFONT font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0))) old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
  if (old) SelectObject(dc, old);
  ReleaseDC(dialog, dc);
  return size.cx;
}

// Lays out the date-and-time block of N at (x, y); the right edge reached.
int LayOutDateBlock(HWND dialog, const InterimItemNode& n, int x, int y) {
  int w = 48;
  for (int k = 1; k <= 5; ++k) w = std::max(w, TextWidth(dialog, DatePartText(k)));
  int z = std::max(96, TextWidth(dialog, DatePartText(6)));
  // Caps the block's width. Widths of 48 and 96 need 96 + 240 + 144 = 480 and stay; two widths of
  // 120 would need 864, so both become 109 and the block needs 798.
  if (z + 5 * w + 144 > 800) w = z = 109;
  const DateParts parts = PartsOf(n.item->nDateFormat);
  const int L = n.labelId, V = n.valueId, labelY = y + 20, fieldY = y + 40, h = 19;
  // Left edge of the time fields when there is no date. With a date, p moves past the three
  // fields: for x = 18 and w = 48 it ends at 228.
  int p = x + 5;
  if (parts.date) {
    Place(dialog, L, x + 6, labelY, w, h);
    Place(dialog, V, x + 6, fieldY, w, h);
    p = x + 6 + w;
    Place(dialog, L + 6, p + 1, fieldY, 16, h);
    p += 17;
    Place(dialog, L + 1, p + 1, labelY, w, h);
    Place(dialog, V + 1, p + 1, fieldY, w, h);
    p += w + 1;
    Place(dialog, L + 7, p + 1, fieldY, 16, h);
    p += 17;
    Place(dialog, L + 2, p + 1, labelY, w, h);
    Place(dialog, V + 2, p + 1, fieldY, w, h);
    p += w + 25;
  }
  // Time and zone are placed whether or not the format uses them; ItemControls later decides which
  // of them are shown.
  Place(dialog, L + 3, p, labelY, w, h);
  Place(dialog, V + 3, p, fieldY, w, h);
  Place(dialog, L + 8, p + w + 1, fieldY, 16, h);
  Place(dialog, L + 4, p + w + 18, labelY, w, h);
  Place(dialog, V + 4, p + w + 18, fieldY, w, h);
  Place(dialog, L + 5, p + 2 * w + 42, labelY, z, h);
  Place(dialog, V + 5, p + 2 * w + 42, fieldY, z, h);
  // At least as wide as the other items. In the example with p = 228, w = 48 and z = 96, the
  // fields end at 468 and the edge stays at 498.
  const int right = std::max(x + 480, p + 2 * w + z + 48);
  Place(dialog, n.groupId, x, y, right - x, 72);
  // Maps the label offsets to text numbers: 0 to 5 become parts 1 to 6, 6 and 7 the date
  // separator, 8 the time separator.
  for (int k = 0; k < 9; ++k)
    if (HWND c = GetDlgItem(dialog, L + k)) SetWindowTextW(c, DatePartText(k < 6 ? k + 1 : k == 8 ? 8 : 7).c_str());
  return right;
}

// Places the item N at (x, y): its height, the next row and its right edge.
struct ItemBox {
  int bottom, next, right;
};
ItemBox LayOutItem(HWND dialog, const InterimItemNode& n, int x, int y) {
  // An item without controls takes no space, so the next one is laid out at the same place.
  if (!n.hasControls) return {y, y, x};
  switch (n.nKind) {
    case 1: case 2: case 9: case 10:
      Place(dialog, n.labelId, x, y, 480, 15);
      Place(dialog, n.valueId, x, y + 16, 480, 19);
      return {y + 35, y + 40, x + 480};
    case 3:
      Place(dialog, n.groupId, x, y, 480, 65);
      Place(dialog, n.valueId, x + 8, y + 18, 456, 17);
      Place(dialog, n.valueId + 1, x + 8, y + 37, 456, 17);
      return {y + 65, y + 70, x + 480};
    case 4: {
      const int right = LayOutDateBlock(dialog, n, x, y);
      return {y + 72, y + 77, right};
    }
    case 5:
      Place(dialog, n.labelId, x, y, 480, 15);
      // Same rectangle as the caption, which does not clash because ApplyVisibility keeps the
      // caption of this kind hidden.
      Place(dialog, n.valueId, x, y, 480, 15);
      return {y + 15, y + 20, x + 480};
    case 6: {
      // The window rectangle of a drop-down list covers its closed part, so the next row can
      // follow directly below. The height for the open list is set later in FillValues.
      const int h = HeightOf(dialog, n.valueId);
      Place(dialog, n.labelId, x, y, 480, 15);
      Place(dialog, n.valueId, x, y + 16, 480, h);
      return {y + 16 + h, y + 16 + h + 5, x + 480};
    }
    default: return {y, y, x};
  }
}

void LayOut(HWND dialog, const DialogState& st) {
  Place(dialog, kMiddleServerPublicUser, 10, 17, 480, 15);
  RECT window{}, check{};
  GetWindowRect(dialog, &window);
  GetWindowRect(GetDlgItem(dialog, kMiddleServerPublicUser), &check);
  // Distance from the window's top edge to the client area, plus 12, because the check box was
  // just placed at 17. With a caption of 30 pixels this gives 30 + 17 - 5 = 42.
  const int frame = check.top - window.top - 5;
  int width = 498, b = 62;
  if (!st.items.empty()) {
    constexpr int kTop = 57;
    int x = 18, y = kTop, right = 0, lowest = kTop;
    for (const InterimItemNode& n : st.items) {
      ItemBox box = LayOutItem(dialog, n, x, y);
      // With a frame of 42, an item ending below 529 moves to a new column. The test on y keeps an
      // item that is already at the top where it is, however tall.
      if (box.bottom + 5 + frame + 24 > 600 && y > kTop) {
        // The item starts a new column at the top.
        x = std::max(right, x + 480) + 20;
        y = kTop;
        box = LayOutItem(dialog, n, x, y);
      }
      right = std::max(right, box.right);
      // The tallest column decides the group box height, not the last one.
      lowest = std::max(lowest, box.next);
      y = box.next;
    }
    b = lowest + 5;
    // One plain column ends at 498 and gives the minimum of 500, so the dialog is 525 wide. Two
    // columns end at 998 and give 996 and 1021.
    const int w = std::max(500, right - 2);
    Place(dialog, kMiddleServerGroupBox, 10, 37, w, b - 37);
    width = w + 25;
  } else {
    ShowOn(dialog, kMiddleServerGroupBox, false, false);
  }
  Place(dialog, kMiddleServerVerify, width - 195, b + 10, 170, 19);
  Place(dialog, kMiddleServerSeparator, 10, b + 39, width - 35, 1);
  Place(dialog, IDOK, width - 195, b + 45, 80, 19);
  Place(dialog, IDCANCEL, width - 105, b + 45, 80, 19);
  SetWindowPos(dialog, nullptr, 0, 0, width, frame + b + 64, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Has to follow the sizing, since centering depends on the final size.
  CenterWindowOnDesktop(dialog);
}

bool PublicUser(HWND dialog) { return IsDlgButtonChecked(dialog, kMiddleServerPublicUser) == BST_CHECKED; }

// The controls of an item that its format and kind show.
std::vector<int> ItemControls(const InterimItemNode& n) {
  if (!n.hasControls) return {};
  switch (n.nKind) {
    case 3: return {n.groupId, n.valueId, n.valueId + 1};
    case 4: {
      const DateParts p = PartsOf(n.item->nDateFormat);
      std::vector<int> ids{n.groupId};
      const int L = n.labelId, V = n.valueId;
      if (p.date) ids.insert(ids.end(), {L, V, L + 1, V + 1, L + 2, V + 2, L + 6, L + 7});
      if (p.time) ids.insert(ids.end(), {L + 3, V + 3, L + 4, V + 4, L + 8});
      if (p.zone) ids.insert(ids.end(), {L + 5, V + 5});
      return ids;
    }
    case 5: return {n.valueId};
    default: return {n.labelId, n.valueId};
  }
}

void ApplyVisibility(HWND dialog, const DialogState& st, bool publicUser) {
  for (const InterimItemNode& n : st.items) {
    const MiddleServerItem& it = *n.item;
    // The public user disables the items but does not hide them, so their contents stay visible
    // and come back into use when the box is cleared.
    const bool hidden = it.nDisplayMode == 2 || it.nInputAttr == 2;
    const bool enabled = !hidden && it.nInputAttr != 4 && !publicUser;
    // Hides every part of the date block first, because the loop at the end touches just the parts
    // that the format uses.
    if (n.nKind == 4 && n.hasControls)
      for (int k = 0; k < 6; ++k) ShowOn(dialog, n.valueId + k, false, false), ShowOn(dialog, n.labelId + k, false, false);
    if (n.nKind == 4 && n.hasControls)
      for (int k = 6; k < 9; ++k) ShowOn(dialog, n.labelId + k, false, false);
    if (n.nKind == 5) ShowOn(dialog, n.labelId, false, false);
    for (int id : ItemControls(n)) ShowOn(dialog, id, !hidden, enabled);
  }
}

void UpdateButtons(HWND dialog, const DialogState& st) {
  // Without a setting the user type has been forced to public user, and there is nothing to switch
  // to.
  if (st.items.empty() && st.noSetting) EnableWindow(GetDlgItem(dialog, kMiddleServerPublicUser), FALSE);
  const ModelTable* mt = g_pModelTable;
  HWND verify = GetDlgItem(dialog, kMiddleServerVerify);
  if (mt && mt->bAuthenticationVerify) {
    const bool account =
        st.area && !IsDevOptionSetTo(st.area, g_pDeviceOptionTable, "DevAccountTrack", "DevAccountTrack_Dis");
    // Verify needs both cached blocks from the device and something to verify: an authentication
    // kind or account tracking. On models without the feature the button is hidden instead of
    // disabled.
    const bool on = st.block && st.block->bConfigCached && st.block->bCapabilityCached &&
                    (PopupAuthKind(st.area, mt) != 0 || account);
    ShowWindow(verify, SW_SHOW);
    EnableWindow(verify, on ? TRUE : FALSE);
  } else {
    ShowWindow(verify, SW_HIDE);
  }
  EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
}

// Shows a UTF-8 text in a control; the wide copy is wiped.
void SetUtf8Text(HWND dialog, int id, const char* text) {
  std::u16string wide = FromUtf8(text, kMsEntryBytes);
  SetDlgItemTextW(dialog, id, wide.c_str());
  cipher::Cleanse(wide.data(), wide.size() * sizeof(char16_t));
}

// The row of the time-zone table that stored hours and minutes select.
int ZoneRowOf(const char* hours, const char* minutes) {
  if (!hours[0]) return 0;
  // atoi turns "-0" into 0 and loses the sign, so for zones between -1:00 and 0 the sign moves to
  // the minutes.
  const bool minusZero = std::strcmp(hours, "-0") == 0;
  const int h = std::atoi(hours), m = std::atoi(minutes);
  // Packs hours into the high word and minutes into the low word, as TimeZoneTable does. "-3" and
  // "30" give 0xFFFD001E, "-0" and "30" give 0x0000FFE2.
  const INT32 value = INT32((UINT32(UINT16(INT16(h))) << 16) | UINT16(INT16(minusZero ? -m : m)));
  // Starts at 1 because row 0 is the blank entry, which is also the answer for empty hours and for
  // a zone not in the table.
  for (int r = 1; r < kTimeZoneRows; ++r)
    if (TimeZoneTable()[r].nValue == value) return r;
  return 0;
}

// A drop-down list's height takes its open list: the window keeps its place
// and width and gets HEIGHT pixels, the way a combo box's drop-down is sized.
void SetDropDownHeight(HWND combo, int height) {
  RECT r{};
  if (!GetWindowRect(combo, &r)) return;
  SetWindowPos(combo, nullptr, 0, 0, r.right - r.left, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void FillValues(HWND dialog, DialogState& st, bool popup) {
  SetFixedTexts(dialog);
  // User type 0 stands for the public user; CheckAndCollect writes it back the same way.
  if (reinterpret_cast<const BYTE*>(st.settings)[kUserType] == 0)
    CheckDlgButton(dialog, kMiddleServerPublicUser, BST_CHECKED);
  if (st.items.empty()) return;
  auto entries = std::make_unique<MiddleServerEntries>();
  FillEntries(st.printer, *st.setting, *st.answers, popup, entries.get());
  const std::u16string none = [] {
    const WCHAR* t = GetDispString(kTexts, "InterimSSCNone");
    return std::u16string(t ? t : u"");
  }();
  for (size_t i = 0; i < st.items.size(); ++i) {
    const InterimItemNode& n = st.items[i];
    const MiddleServerItem& it = *n.item;
    CHAR(&t)[kMsEntryTexts][kMsEntryBytes] = entries->szTexts[i];
    if (!n.hasControls) continue;
    switch (n.nKind) {
      case 1: case 9: case 10: case 2:
        // Eleven characters are enough for "-2147483648". The limit of 64 counts characters while
        // the field counts bytes, so ReadUtf8 still has to check the length.
        SendDlgItemMessageW(dialog, n.valueId, EM_LIMITTEXT, n.nKind == 2 ? 11 : 64, 0);
        SetUtf8Text(dialog, n.valueId, t[0]);
        break;
      case 3: {
        const bool first = std::strcmp(t[0], "0") != 0;
        CheckDlgButton(dialog, n.valueId, first ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(dialog, n.valueId + 1, first ? BST_UNCHECKED : BST_CHECKED);
        break;
      }
      case 4: {
        for (int k = 0; k < 5; ++k) {
          SendDlgItemMessageW(dialog, n.valueId + k, EM_LIMITTEXT, k == 0 ? 4 : 2, 0);
          SetUtf8Text(dialog, n.valueId + k, t[k]);
        }
        HWND zone = GetDlgItem(dialog, n.valueId + 5);
        for (int r = 0; r < kTimeZoneRows; ++r) {
          const LRESULT at = SendMessageW(zone, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(TimeZoneTable()[r].szText));
          // The row travels as item data, so ReadEntries does not have to derive it from the
          // position.
          if (at >= 0) SendMessageW(zone, CB_SETITEMDATA, WPARAM(at), LPARAM(r));
        }
        // Uses the table row as list position. This holds because the rows are added in order and
        // the list is created without CBS_SORT.
        SendMessageW(zone, CB_SETCURSEL, WPARAM(ZoneRowOf(t[5], t[6])), 0);
        SetDropDownHeight(zone, 240);
        break;
      }
      case 5: SetUtf8Text(dialog, n.valueId, t[0]); break;
      case 6: {
        HWND list = GetDlgItem(dialog, n.valueId);
        const MiddleServerAnswer* a = FindAnswer(*st.answers, it);
        const bool chosen = a && LoadField<INT32>(reinterpret_cast<const BYTE*>(a), 72) != 0;
        LRESULT noneAt = -1;
        // The "none" row is offered while the stored flag is 0. Once it is set, the list holds
        // real entries alone.
        if (!chosen) {
          noneAt = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(none.c_str()));
          SendMessageW(list, CB_SETITEMDATA, WPARAM(noneAt), 0);
        }
        const int count = std::min<int>(it.List.nCount, kMiddleServerListEntries);
        for (int j = 0; j < count; ++j) {
          const std::u16string text = FromUtf8(it.List.Entries[j].szText, sizeof it.List.Entries[j].szText);
          const LRESULT at = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
          // Entries are numbered from 1 so that 0 remains for "none", which ReadEntries turns into
          // an empty key.
          if (at >= 0) SendMessageW(list, CB_SETITEMDATA, WPARAM(at), LPARAM(j + 1));
        }
        // Matches without case, unlike the check and the storing. That works because ReadEntries
        // takes the key from the list itself, so its spelling is exact by then.
        const int chosenEntry = ListIndexOf(it.List, t[0], false);
        // A "none" row at the top shifts the entries by one. If neither branch applies nothing is
        // selected, which also reads back as an empty key.
        if (chosenEntry >= 0) SendMessageW(list, CB_SETCURSEL, WPARAM(chosenEntry + (noneAt >= 0 ? 1 : 0)), 0);
        else if (noneAt >= 0) SendMessageW(list, CB_SETCURSEL, WPARAM(noneAt), 0);
        // 100 pixels for each entry the list holds, at most five.
        const LRESULT entries = SendMessageW(list, CB_GETCOUNT, 0, 0);
        SetDropDownHeight(list, 100 * std::clamp<int>(entries > 0 ? int(entries) : 1, 1, 5));
        break;
      }
      default: break;
    }
  }
  cipher::Cleanse(entries.get(), sizeof *entries);
}

// A control's text as UTF-8 into FIELD (64 bytes and a terminator); false
// when it does not fit.
bool ReadUtf8(HWND dialog, int id, CHAR* field) {
  std::memset(field, 0, kMsEntryBytes);
  WCHAR wide[130] = {};
  GetDlgItemTextW(dialog, id, wide, 129);
  // One UTF-16 unit needs at most three bytes in UTF-8, so the conversion cannot run out of room.
  CHAR utf8[4 * 130] = {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, sizeof utf8, nullptr, nullptr);
  // The count includes the terminator. Twenty-two characters of three bytes make 66 bytes and do
  // not fit although the edit's limit allows them; the field then stays empty.
  const bool fits = n > 0 && size_t(n) <= kMsEntryBytes;
  if (fits) std::memcpy(field, utf8, size_t(n));
  cipher::Cleanse(wide, sizeof wide);
  cipher::Cleanse(utf8, sizeof utf8);
  return fits;
}

// The entries as the dialog shows them; the index of the first item whose
// text does not fit its 64 bytes, or -1.
int ReadEntries(HWND dialog, const DialogState& st, MiddleServerEntries* e) {
  std::memset(e, 0, sizeof *e);
  e->bPublicUser = PublicUser(dialog) ? TRUE : FALSE;
  int overlong = -1;
  for (size_t i = 0; i < st.items.size(); ++i) {
    const InterimItemNode& n = st.items[i];
    CHAR(&t)[kMsEntryTexts][kMsEntryBytes] = e->szTexts[i];
    if (!n.hasControls) continue;
    bool fits = true;
    switch (n.nKind) {
      case 1: case 2: case 9: case 10: fits = ReadUtf8(dialog, n.valueId, t[0]); break;
      case 3: CopyEntry(t[0], IsDlgButtonChecked(dialog, n.valueId) == BST_CHECKED ? "1" : "0"); break;
      case 4: {
        // ReadUtf8 stands before the && so that it runs for every part, even after an earlier one
        // failed.
        for (int k = 0; k < 5; ++k) fits = ReadUtf8(dialog, n.valueId + k, t[k]) && fits;
        const LRESULT sel = SendDlgItemMessageW(dialog, n.valueId + 5, CB_GETCURSEL, 0, 0);
        const LRESULT row = sel >= 0 ? SendDlgItemMessageW(dialog, n.valueId + 5, CB_GETITEMDATA, WPARAM(sel), 0) : 0;
        // No selection and the blank row both give 0 and leave the zone texts empty, which
        // CheckMiddleServerEntries takes as missing.
        if (row > 0 && row < kTimeZoneRows) {
          const INT32 v = TimeZoneTable()[row].nValue;
          const int hours = INT16(UINT32(v) >> 16), minutes = INT16(v & 0xFFFF);
          // Negative minutes occur in the table where the hours are 0. The zone -0:30 becomes "-0"
          // and "30", -3:30 becomes "-3" and "30", and ZoneRowOf reverses both.
          if (minutes < 0) {
            CopyEntry(t[5], "-0");
            CopyEntry(t[6], std::to_string(-minutes));
          } else {
            CopyEntry(t[5], std::to_string(hours));
            CopyEntry(t[6], std::to_string(minutes));
          }
        }
        break;
      }
      case 6: {
        const LRESULT sel = SendDlgItemMessageW(dialog, n.valueId, CB_GETCURSEL, 0, 0);
        const LRESULT entry = sel >= 0 ? SendDlgItemMessageW(dialog, n.valueId, CB_GETITEMDATA, WPARAM(sel), 0) : 0;
        // The range test also rejects the negative value a failed message returns, before it could
        // be used as an index.
        if (entry > 0 && entry <= std::min<int>(n.item->List.nCount, kMiddleServerListEntries))
          CopyEntry(t[0], std::string(n.item->List.Entries[entry - 1].szKey,
                                      strnlen(n.item->List.Entries[entry - 1].szKey, 32)));
        break;
      }
      default: break;
    }
    // An item the user cannot edit does not block the dialog, even if its text is too long.
    if (!fits && overlong < 0 && !IsSkipped(*n.item)) overlong = int(i);
  }
  return overlong;
}

// Refuses the entry of item I: the focus goes to the failing control and
// message 432 names the item.
void RefuseEntry(HWND dialog, const DialogState& st, int i, int field) {
  const InterimItemNode& n = st.items[size_t(i)];
  // For a date item the field number is the offset of the failing part, with 5 for the zone list.
  // Other kinds have a single place to return to.
  HWND control = GetDlgItem(dialog, n.valueId + (n.nKind == 4 ? field : 0));
  if (control) SetFocus(control);
  WCHAR text[300] = {}, caption[300] = {};
  GetModelMessageText(432, text, 290);
  GetModelMessageText(1, caption, 290);
  const std::u16string message = std::u16string(text) + u"\n[" + FromUtf8(n.label, 64) + u"]";
  MessageBoxW(dialog, message.c_str(), caption, MB_OK | MB_ICONWARNING);
  // The message box took the focus; it comes back to the entry.
  if (control && IsWindow(control)) SetFocus(control);
}

// Checks the entries unless the public user is chosen or there are no
// items, and collects them into the working answers; false when an entry is
// refused (the dialog stays).
bool CheckAndCollect(HWND dialog, DialogState& st) {
  auto entries = std::make_unique<MiddleServerEntries>();
  // Wipes the plain-text entries on every way out. Declared after the entries, so it is destroyed
  // before them and their memory is still valid.
  struct Wipe {
    MiddleServerEntries* e;
    ~Wipe() { cipher::Cleanse(e, sizeof *e); }
  } wipe{entries.get()};
  const int overlong = ReadEntries(dialog, st, entries.get());
  if (!entries->bPublicUser && !st.items.empty()) {
    int field = 0;
    // An overlong entry is reported first because ReadUtf8 left its row empty, and the check would
    // take it for a blank one.
    const int failed = overlong >= 0 ? overlong : CheckMiddleServerEntries(st.setting, entries.get(), &field);
    if (failed >= 0) {
      RefuseEntry(dialog, st, failed, field);
      return false;
    }
  }
  // Written after the check, so a refused entry leaves both the settings and the working answers
  // as they were.
  reinterpret_cast<BYTE*>(st.settings)[kUserType] = entries->bPublicUser ? 0 : 1;
  if (st.setting) CollectAnswers(st.printer, *st.setting, st.settingNumber, *st.answersCopy, *entries, st.answers);
  return true;
}

// A refused entry ends it before anything is written. The collected answers and user type stay in
// the working state after the test, and Cancel is what takes them back.
void Verify(HWND dialog, DialogState& st) {
  if (!CheckAndCollect(dialog, st)) return;
  // The answers are tried on the device; the stored ones come back after.
  auto kept = std::make_unique<MiddleServerAuthRecord>();
  const bool haveKept = ReadInterimUITmp(st.printer, kept.get());
  if (st.setting) WriteInterimUITmp(st.printer, st.answers);
  ShowVerifyResult(st.printer, st.block, st.area, st.settings, TRUE);
  if (haveKept) WriteInterimUITmp(st.printer, kept.get());
  cipher::Cleanse(kept.get(), sizeof *kept);
}

INT_PTR CALLBACK MiddleServerAuthDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      // Stored before anything else, because filling the edits sends EN_CHANGE to this procedure,
      // which then looks for the state.
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      DialogState& st = *reinterpret_cast<DialogState*>(lParam);
      ShowWindow(dialog, SW_HIDE);
      HCURSOR cursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
      // The order counts: LayOut reads the closed height of the lists before FillValues enlarges
      // them, and ApplyVisibility needs the public user box that FillValues sets.
      LayOut(dialog, st);
      FillValues(dialog, st, st.page == nullptr);
      ApplyVisibility(dialog, st, PublicUser(dialog));
      UpdateButtons(dialog, st);
      SetCursor(cursor);
      ShowWindow(dialog, SW_SHOW);
      return TRUE;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) {
        ShowWindow(dialog, SW_SHOW);
        EnableWindow(dialog, TRUE);
      }
      return FALSE;
    case WM_COMMAND: {
      DialogState* st = StateOf(dialog);
      if (!st) return FALSE;
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      // Compares the notification code alone, so a change in any edit or list refreshes the
      // buttons.
      if (code == EN_CHANGE || code == CBN_SELENDOK) {
        UpdateButtons(dialog, *st);
        return TRUE;
      }
      if (code != BN_CLICKED) return FALSE;
      if (id == kMiddleServerPublicUser) {
        ApplyVisibility(dialog, *st, PublicUser(dialog));
        UpdateButtons(dialog, *st);
        return TRUE;
      }
      // Assumes that the choice ids form the block directly below the date ids.
      if (id >= kMsChoiceIds && id < kMsDateIds) {
        // The partner of a choice is the other id of its even-odd pair.
        CheckDlgButton(dialog, id, BST_CHECKED);
        CheckDlgButton(dialog, id ^ 1, BST_UNCHECKED);
        return TRUE;
      }
      switch (id) {
        case IDOK:
          if (!CheckAndCollect(dialog, *st)) return TRUE;
          // The answers reach the temporary store here; without a setting just the user type is
          // passed on.
          if (st->setting) WriteInterimUITmp(st->printer, st->answers);
          EndDialog(dialog, IDOK);
          return TRUE;
        // Takes back what a Verify may have collected. The answers are restored for a sheet alone,
        // since a popup works on a record that is wiped and dropped after the dialog.
        case IDCANCEL:
          *st->settings = *st->settingsCopy;
          if (st->page) *st->answers = *st->answersCopy;
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case kMiddleServerVerify:
          Verify(dialog, *st);
          return TRUE;
        default: return FALSE;
      }
    }
    default: return FALSE;
  }
}

}  // namespace

// Built once, on first use, and shared from then on. Row 0 is the blank choice and the following
// rows go up in half hours from -12:00, so row 18 is -3:30 and row 25 is +00:00.
const TimeZoneRow* TimeZoneTable() {
  static const auto rows = [] {
    std::array<TimeZoneRow, kTimeZoneRows> t{};
    std::strcpy(t[0].szKey, "InterimDATCTZNone");
    // Read as a packed zone this would be -1 hour and -1 minute, which no other row produces.
    t[0].nValue = -1;
    t[0].szText[0] = u' ';
    for (int r = 1; r < kTimeZoneRows; ++r) {
      const int total = -720 + (r - 1) * 30;  // minutes from -12:00
      // Division truncates toward zero. For row 18 the total is -210, which gives hours -3 and
      // minutes -30.
      const int hours = total / 60, minutes = total % 60;  // -0:30 gives hours 0, minutes -30
      const int absMinutes = std::abs(total) % 60;
      const int absHours = std::abs(total) / 60;
      std::snprintf(t[r].szKey, sizeof t[r].szKey, "InterimDATCTZ%c%02d%02d", total < 0 ? '-' : '+', absHours,
                    absMinutes);
      // The sign is kept in the hours where possible. Row 18 stores -3 and 30; at -0:30 the hours
      // are 0 and cannot carry it, so the minutes stay -30.
      const INT16 storedMinutes = INT16(hours == 0 ? minutes : std::abs(minutes));
      t[r].nValue = INT32((UINT32(UINT16(INT16(hours))) << 16) | UINT16(storedMinutes));
      char text[8];
      std::snprintf(text, sizeof text, "%c%02d:%02d", total < 0 ? '-' : '+', absHours, absMinutes);
      for (int c = 0; c < 7 && text[c]; ++c) t[r].szText[c] = char16_t(text[c]);
    }
    return t;
  }();
  return rows.data();
}

// Returns the index of the first item that fails, or -1 when all pass or there is nothing to
// check. FAILEDFIELD names the part of a date item and is 0 for other kinds.
int CheckMiddleServerEntries(const MiddleServerSetting* setting, const MiddleServerEntries* e, int* failedField) {
  if (failedField) *failedField = 0;
  if (!setting || !e || e->bPublicUser) return -1;
  const int count = std::clamp<int>(setting->nCount, 0, kMiddleServerMaxItems);
  for (int i = 0; i < count; ++i) {
    const MiddleServerItem& it = setting->Items[i];
    if (IsSkipped(it)) continue;
    const bool required = it.nInputAttr == 3;
    CHAR t[kMsEntryTexts][kMsEntryBytes];
    std::memcpy(t, e->szTexts[i], sizeof t);
    for (auto& row : t) row[kMsEntryBytes - 1] = 0;
    bool ok = true;
    int field = 0;
    switch (it.nKind) {
      case 1: ok = TextPasses(t[0], required, it.nCharClass, it.nMinLength); break;
      case 9: ok = TextPasses(t[0], required, it.Text9.nCharClass, it.Text9.nMinLength); break;
      case 10: ok = TextPasses(t[0], required, it.Text10.nCharClass, it.Text10.nMinLength); break;
      case 2:
        // An optional number may stay blank. Anything entered has to fit 32 bits, and the item's
        // own limits apply only when the minimum is below the maximum, so 0 and 0 mean no further
        // limit.
        if (t[0][0] || required) {
          ok = NumberInRange(t[0], 11, -2147483648LL, 2147483647LL);
          if (ok && it.nMinimum < it.nMaximum) ok = NumberInRange(t[0], 11, it.nMinimum, it.nMaximum);
        }
        break;
      case 4: {
        const DateParts p = PartsOf(it.nDateFormat);
        // Whether the format uses the part, its longest text and its range. Each part is checked
        // on its own, and the lengths are maxima, so "5" passes as a month.
        struct Field {
          bool used;
          size_t length;
          long lo, hi;
        } fields[5] = {{p.date, 4, 0, 9999}, {p.date, 2, 1, 12}, {p.date, 2, 1, 31}, {p.time, 2, 0, 23},
                       {p.time, 2, 0, 59}};
        // Stops at the first failure, so that the field number still names the failing part.
        for (int k = 0; k < 5 && ok; ++k) {
          if (!fields[k].used) continue;
          field = k;
          if (!t[k][0]) ok = !required;
          else ok = NumberInRange(t[k], fields[k].length, fields[k].lo, fields[k].hi);
        }
        // The zone comes from a list and has no range to check; it just must not be blank when the
        // item is required.
        if (ok && p.zone && required && !t[5][0]) {
          ok = false;
          field = 5;
        }
        break;
      }
      // An optional list passes with any key. CollectAnswers later replaces one that is not in the
      // list by an empty text.
      case 6: ok = !required || ListIndexOf(it.List, t[0], true) >= 0; break;
      default: break;
    }
    cipher::Cleanse(t, sizeof t);
    if (!ok) {
      if (failedField) *failedField = field;
      return i;
    }
  }
  return -1;
}

// The nodes point into SETTING, so a temporary must not be passed. Their ids match a template
// built from the same setting.
std::vector<InterimItemNode> BuildInterimItemList(const MiddleServerSetting& setting) {
  return WalkItems(setting, nullptr);
}

// Returns an empty buffer when the item walk or the buffer runs out of memory, or when the
// controls do not fit the size computed in advance. The caller then does not open the dialog.
std::vector<BYTE> BuildMiddleServerDialogTemplate(const MiddleServerSetting& setting) {
  std::vector<TemplateControl> items;
  std::vector<BYTE> buffer;
  try {
    WalkItems(setting, &items);
    int counted = 0;
    const int count = std::clamp<int>(setting.nCount, 0, kMiddleServerMaxItems);
    for (int i = 0; i < count; ++i) counted += CountedControls(setting.Items[i].nKind);
    // Six fixed controls plus the counted ones at 210 bytes each, and 94 for the header. One date
    // item and one text item give (6 + 18) * 210 + 94 = 5134 bytes.
    buffer.assign(size_t(6 + counted) * 210 + 94, 0);
  } catch (const std::bad_alloc&) {
    return {};
  }
  std::vector<TemplateControl> controls;
  controls.reserve(items.size() + 6);
  // The order in the template is the tab order: check box, items, then the buttons.
  controls.push_back({kButtonClass, kMiddleServerPublicUser, DWORD(0x10030003 | WS_CHILD), u"Public user"});
  controls.push_back({kButtonClass, kMiddleServerGroupBox, DWORD(BS_GROUPBOX | WS_CHILD), u""});
  controls.insert(controls.end(), items.begin(), items.end());
  controls.push_back({kButtonClass, kMiddleServerVerify, DWORD(0x10030001 | WS_CHILD), u"Verify"});
  controls.push_back({kStaticClass, kMiddleServerSeparator, DWORD(0x10020010 | WS_CHILD), u""});
  controls.push_back({kButtonClass, IDOK, DWORD(0x10030001 | WS_CHILD), u"OK"});
  controls.push_back({kButtonClass, IDCANCEL, DWORD(0x10030000 | WS_CHILD), u"CANCEL"});

  TemplateWriter w(&buffer);
  // The header follows DLGTEMPLATE: style, extended style, number of controls, position and size,
  // then menu, class, title and font. The count has to equal the number of controls written below.
  w.Dword(0x90C800C0);
  w.Dword(0);
  w.Word(WORD(controls.size()));
  w.Word(22);
  w.Word(17);
  w.Word(180);
  // Remembered because the height depends on the number of lists and is patched in at the end.
  const size_t heightAt = w.Position();
  w.Word(23);
  w.Word(0);  // no menu
  w.Word(0);  // the dialog class
  w.Sz(u"???");
  w.Word(9);
  w.Sz(u"MS Shell Dlg");
  // Placeholder positions in dialog units: every control is placed at
  // initialisation. Label rows start at 28 and grow for each list.
  short row = 28;
  const int count = std::clamp<int>(setting.nCount, 0, kMiddleServerMaxItems);
  for (int i = 0; i < count; ++i)
    if (setting.Items[i].nKind == 6) row = short(row + 12);
  for (const TemplateControl& c : controls) {
    // Every DLGITEMTEMPLATE has to start on a DWORD boundary, and the text before it can end
    // anywhere.
    w.Align();
    w.Dword(c.style);
    w.Dword(0);
    w.Word(7);
    w.Word(WORD(row));
    w.Word(166);
    w.Word(10);
    w.Word(WORD(c.id));
    w.Word(0xFFFF);
    w.Word(c.cls);
    w.Sz(c.text);
    w.Word(0);  // no creation data
  }
  w.Patch(heightAt, WORD(row + 27));
  if (!w.Ok()) return {};
  return buffer;
}

DWORD RunMiddleServerAuthDialog(const void* page, HWND owner, OEMDEV* settings, DevOptionArea* area, HANDLE printer,
                                DeviceServiceComBlock* block) {
  if (!settings) return kPopupCancel;
  std::unique_ptr<DialogState> st(new (std::nothrow) DialogState());
  if (!st) return kPopupNotShown;
  BYTE* p = reinterpret_cast<BYTE*>(settings);
  // Kept because a missing setting changes the user type below, and that change must not survive
  // unless the user confirms with OK.
  const BYTE userType = p[kUserType];
  SheetDeviceTalk* sheet = page ? SheetDeviceTalkOf(GetSheetUiState(page)) : nullptr;
  std::unique_ptr<MiddleServerSetting> setting(new (std::nothrow) MiddleServerSetting());
  if (!setting) return kPopupCancel;
  st->page = page;
  st->printer = printer;
  st->settings = settings;
  st->area = area;
  st->block = block;
  if (ReadControlInfo(printer, setting.get()) && ReadRenewalFlag(printer, &st->settingNumber)) {
    INT32 count = 0;
    // The sheet keeps its answers between openings; they are read anew only when the device's
    // update count has moved on.
    if (sheet && ReadUpdateCount(printer, &count) && UINT32(count) != sheet->nLastUpdateCount) {
      sheet->nLastUpdateCount = UINT32(count);
      ReadInterimUI(printer, &sheet->InterimRecord);
    }
  } else {
    ShowModelMessageBox(owner, 7, 439, 0, MB_OK | MB_ICONWARNING, 0, 0);
    p[kUserType] = 0;
    st->noSetting = true;
    // The failed reads may have left partial data. Zeroed, the setting has no items, and the
    // dialog opens with the fixed controls alone.
    std::memset(setting.get(), 0, sizeof *setting);
  }
  // Not shown: the user type the missing setting changed goes back.
  auto notShown = [&] {
    if (st->noSetting) p[kUserType] = userType;
    return kPopupCancel;
  };
  const int count = setting->nCount;
  // Refuses the dialog for an impossible count, where the functions above would merely clamp it.
  if (count > kMiddleServerMaxItems || count < 0) return notShown();
  std::unique_ptr<MiddleServerAuthRecord> own;
  if (sheet) {
    // With a sheet the dialog edits the sheet's own record in place, so confirmed answers are
    // there at the next opening.
    st->answers = &sheet->InterimRecord;
  } else {
    own.reset(new (std::nothrow) MiddleServerAuthRecord());
    if (!own) return notShown();
    st->answers = own.get();
    // A popup starts from the temporary store. If that cannot be read, the dialog is not shown.
    if (!page && !st->noSetting && !ReadInterimUITmp(printer, own.get())) return notShown();
  }
  // Both copies are taken before the dialog can change anything. The settings copy already
  // contains the user type forced to 0 when the setting is missing.
  st->answersCopy.reset(new (std::nothrow) MiddleServerAuthRecord(*st->answers));
  st->settingsCopy.reset(new (std::nothrow) OEMDEV(*settings));
  if (!st->answersCopy || !st->settingsCopy) return notShown();
  st->setting = st->noSetting ? nullptr : setting.get();
  if (!st->noSetting) st->items = BuildInterimItemList(*setting);
  const std::vector<BYTE> tmpl = BuildMiddleServerDialogTemplate(*setting);
  // DialogBoxIndirectParamW also returns -1 on failure, so a template that could not be built ends
  // the same way.
  INT_PTR result = -1;
  if (!tmpl.empty())
    result = DialogBoxIndirectParamW(g_hInstance, reinterpret_cast<LPCDLGTEMPLATEW>(tmpl.data()), owner,
                                     MiddleServerAuthDlgProc, reinterpret_cast<LPARAM>(st.get()));
  // Cancel restores the settings copy, which was made after the user type had been forced to 0, so
  // the original value has to be put back separately.
  if (result != IDOK && st->noSetting) p[kUserType] = userType;
  cipher::Cleanse(st->answersCopy.get(), sizeof *st->answersCopy);
  cipher::Cleanse(st->settingsCopy.get(), sizeof *st->settingsCopy);
  // The private record is wiped before it is freed; the sheet's record stays because the sheet
  // goes on using it.
  if (own) cipher::Cleanse(own.get(), sizeof *own);
  return result == IDOK ? kPopupOk : kPopupCancel;
}
