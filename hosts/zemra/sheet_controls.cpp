/*
 * Sets window controls from text values and reads them back as text. SetControl and ShownValue
 * both branch on the control's window class: one looks for the matching entry, row or tab, types,
 * or clicks, the other reports the current state. Callers see UTF-8 while the window calls take
 * UTF-16, so the small text readers convert on the way. A change is followed by plat::ui::Pump
 * before success is returned, and a value that is turned down goes through Refuse. Nothing is
 * remembered between calls, as the state lives in the controls themselves.
 */
#include "sheet_controls.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/text.h"
#include "plat/commctrl.h"
#include "plat/gdi.h"

namespace zemra::sheet {
namespace {

std::u16string ClassOf(HWND w) {
  WCHAR cls[64] = {};
  GetClassNameW(w, cls, 64);
  return cls;
}
bool IsClass(HWND w, const char16_t* name) { return plat::WEqualNoCase(ClassOf(w), name); }

std::string TextOf(HWND w) {
  const int n = GetWindowTextLengthW(w);
  // One more unit than the length leaves room for the terminator. The reported length may exceed
  // the real one, so the string is cut at the first terminator afterwards.
  std::u16string t(static_cast<size_t>(n < 0 ? 0 : n) + 1, u'\0');
  GetWindowTextW(w, t.data(), static_cast<int>(t.size()));
  t.resize(std::char_traits<char16_t>::length(t.c_str()));
  return plat::Utf16ToUtf8(t);
}

// An owner-drawn list without texts keeps only its entries' data: such an
// entry is named by its position, "#0" for the first.
bool HasTexts(HWND list) {
  const LONG_PTR style = GetWindowLongPtrW(list, GWL_STYLE);
  return !(style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) || (style & LBS_HASSTRINGS);
}

std::string ListText(HWND list, LRESULT index) {
  // Without stored strings LB_GETTEXT would deliver the item data instead of characters, so the
  // position stands in for the text.
  if (!HasTexts(list)) return "#" + std::to_string(index);
  WCHAR text[256] = {};
  // LB_GETTEXT takes no buffer size, so the length has to be asked first: 254 characters and the
  // terminator fit, an entry of 255 or more reads as empty.
  if (SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0) >= 255) return {};
  SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
  return plat::Utf16ToUtf8(text);
}

// The reason a control refused a value: into *OUT when given, else on
// stderr.
bool Refuse(std::string* out, const std::string& name, const std::string& why) {
  if (out) *out = name + " " + why;
  else std::fprintf(stderr, "zemra sheet: %s %s\n", name.c_str(), why.c_str());
  // The constant false lets callers refuse and leave in one return statement.
  return false;
}

// Types VALUE into an edit when the field can take it whole.
bool TypeInto(HWND edit, const std::string& name, const std::string& value, std::string* why) {
  const std::u16string text = plat::Utf8ToUtf16(value);
  const LONG_PTR style = GetWindowLongPtrW(edit, GWL_STYLE);
  // The read-only, digit and length checks all come before the typing, so a value refused by them
  // leaves the field as it was.
  if (style & ES_READONLY) return Refuse(why, name, "cannot be changed here (its field is read-only)");
  if (style & ES_NUMBER)
    for (char16_t c : text)
      if (c < u'0' || c > u'9') return Refuse(why, name, "takes digits only, not " + value);
  // The limit is compared in UTF-16 units, the length of the converted text, not in the bytes of
  // VALUE.
  const LRESULT limit = SendMessageW(edit, EM_GETLIMITTEXT, 0, 0);
  if (limit > 0 && text.size() > static_cast<size_t>(limit))
    return Refuse(why, name, "takes at most " + std::to_string(limit) + " characters, not " + value);
  plat::ui::Type(edit, text);
  plat::ui::Pump();
  // Handling the typed text may change it or even destroy the edit. A field that still exists must
  // show exactly VALUE, while one that is gone counts as having taken it.
  if (IsWindow(edit) && TextOf(edit) != value) return Refuse(why, name, "did not take " + value + " (it shows " + TextOf(edit) + ")");
  return true;
}

}  // namespace

std::string EntryKey(HWND combo, LRESULT index) {
  // The item data is used as a pointer, so this may be called only for lists whose entries hold
  // records or nothing. A plain number such as 7 would be read as an address, which is why
  // Entries::Texts keeps callers away from here.
  const LRESULT data = SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
  if (data == CB_ERR || !data) return {};
  const char* key = reinterpret_cast<const char*>(data) + 4;
  // A key may fill its 32 bytes with no terminator, so the scan is bounded.
  return std::string(key, strnlen(key, 32));
}

std::string EntryText(HWND combo, LRESULT index) {
  WCHAR text[256] = {};
  // As with list boxes, the copy has no size argument, and a text too long for the buffer reads as
  // empty.
  if (SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0) >= 255) return {};
  SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
  return plat::Utf16ToUtf8(text);
}

// The text of a tab of a tab control.
static std::string TabText(HWND tab, LRESULT index) {
  WCHAR text[128] = {};
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = text;
  item.cchTextMax = 127;
  // A tab control with no selection reports -1, which ShownValue passes straight in, so a negative
  // index gives an empty text.
  if (index < 0 || !SendMessageW(tab, TCM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)))
    return {};
  return plat::Utf16ToUtf8(text);
}

bool IsOn(const std::string& v) { return strcasecmp(v.c_str(), "on") == 0 || v == "1" || strcasecmp(v.c_str(), "true") == 0; }
// Not the opposite of IsOn: a word such as "maybe" is neither, which lets SetControl refuse it
// rather than take it for Off.
bool IsOff(const std::string& v) {
  return strcasecmp(v.c_str(), "off") == 0 || v == "0" || strcasecmp(v.c_str(), "false") == 0;
}

bool SetControl(HWND control, const std::string& name, const std::string& value, std::string* why, Entries entries) {
  const bool keyed = entries == Entries::Keyed;
  // IsWindowVisible also looks at the parents, so a control on a hidden page is refused even if
  // its own visible style is set.
  if (!control || !IsWindowVisible(control) || !IsWindowEnabled(control))
    return Refuse(why, name, "cannot be changed here (its control is not offered or disabled)");
  if (IsClass(control, u"ComboBox")) {
    const LRESULT n = SendMessageW(control, CB_GETCOUNT, 0, 0);
    // The first entry that matches wins. Keys compare without regard to case, texts exactly, and
    // EntryKey is not called at all unless the list is keyed.
    for (LRESULT i = 0; i < n; ++i)
      if ((keyed && strcasecmp(EntryKey(control, i).c_str(), value.c_str()) == 0) || EntryText(control, i) == value) {
        plat::ui::Pick(control, static_cast<int>(i));
        plat::ui::Pump();
        return true;
      }
    std::string offered;
    for (LRESULT i = 0; i < n; ++i) {
      // The refusal lists what could have been asked for: keys bare, and entries without a key by
      // their text in quotes.
      const std::string key = keyed ? EntryKey(control, i) : std::string();
      offered += " " + (key.empty() ? "\"" + EntryText(control, i) + "\"" : key);
    }
    return Refuse(why, name, "has no option " + value + "; it offers:" + offered);
  }
  if (IsClass(control, u"ListBox")) {
    const LRESULT n = SendMessageW(control, LB_GETCOUNT, 0, 0);
    // The position works for lists with texts too, so "#2" picks the third entry even when its
    // text is too long to be read.
    for (LRESULT i = 0; i < n; ++i)
      if (ListText(control, i) == value || value == "#" + std::to_string(i)) {
        plat::ui::Pick(control, static_cast<int>(i));
        plat::ui::Pump();
        return true;
      }
    return Refuse(why, name, "has no entry " + value);
  }
  if (IsClass(control, u"SysListView32")) {
    // A row is chosen by its first column's text (or its position, #n), as a
    // click on it does.
    const LRESULT n = SendMessageW(control, LVM_GETITEMCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      WCHAR text[256] = {};
      LVITEMW get{};
      // The zeroed item leaves the subitem at 0, the first column.
      get.pszText = text;
      get.cchTextMax = 255;
      SendMessageW(control, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&get));
      if (plat::Utf16ToUtf8(text) != value && value != "#" + std::to_string(i)) continue;
      SetFocus(control);
      // Rows are visited in full so that an earlier selection is cleared: with three rows and i =
      // 1, rows 0 and 2 lose both states and row 1 gains them. The mask limits the change to these
      // two bits.
      for (LRESULT k = 0; k < n; ++k) {
        LVITEMW state{};
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        state.state = k == i ? LVIS_SELECTED | LVIS_FOCUSED : 0;
        SendMessageW(control, LVM_SETITEMSTATE, static_cast<WPARAM>(k), reinterpret_cast<LPARAM>(&state));
      }
      plat::ui::Pump();
      return true;
    }
    return Refuse(why, name, "has no row " + value);
  }
  if (IsClass(control, u"Edit")) return TypeInto(control, name, value, why);
  if (IsClass(control, u"SysTabControl32")) {
    // A tab is chosen by its text (or its position, #n), as a click on it does.
    const LRESULT n = SendMessageW(control, TCM_GETITEMCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i)
      if (TabText(control, i) == value || value == "#" + std::to_string(i)) {
        plat::ui::ClickTab(control, static_cast<int>(i));
        plat::ui::Pump();
        return true;
      }
    return Refuse(why, name, "has no tab " + value);
  }
  if (IsClass(control, u"Button")) {
    // Button types are numbers within the mask, not separate flags, so they are compared for
    // equality after masking.
    const LONG_PTR type = GetWindowLongPtrW(control, GWL_STYLE) & BS_TYPEMASK;
    const bool check = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE;
    const bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
    if (!check && !radio) {
      // A push button is pressed.
      if (strcasecmp(value.c_str(), "press") != 0) return Refuse(why, name, "is a button, not a setting: it takes Press");
      plat::ui::Click(control);
      plat::ui::Pump();
      return true;
    }
    // A radio button takes only On, since it is cleared by choosing another one of its group.
    if (!IsOn(value) && !(check && IsOff(value))) return Refuse(why, name, check ? "takes On or Off, not " + value : "takes On");
    // A click is sent only when the state differs from the wanted one. On for a ticked box
    // compares true with true and leaves it alone, where a click would untick it.
    if ((SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED) != IsOn(value)) plat::ui::Click(control);
    plat::ui::Pump();
    return true;
  }
  return Refuse(why, name, "is no control a value can be set in");
}

// The password case must come first, because the plain edit falls through to TextOf at the end,
// which would return the text itself.
std::string ShownValue(HWND control, Entries entries) {
  // A password shows as the screen shows it, one mark a character.
  if (IsClass(control, u"Edit") && (GetWindowLongPtrW(control, GWL_STYLE) & ES_PASSWORD))
    return std::string(static_cast<size_t>(std::max(0, GetWindowTextLengthW(control))), '*');
  if (IsClass(control, u"ComboBox")) {
    const LRESULT sel = SendMessageW(control, CB_GETCURSEL, 0, 0);
    if (sel < 0) return "(none)";
    const std::string key = entries == Entries::Keyed ? EntryKey(control, sel) : std::string();
    return key.empty() ? EntryText(control, sel) : key;
  }
  if (IsClass(control, u"ListBox")) {
    const LRESULT sel = SendMessageW(control, LB_GETCURSEL, 0, 0);
    return sel < 0 ? "(none)" : ListText(control, sel);
  }
  if (IsClass(control, u"SysListView32")) {
    // The search starts after the given row, so -1 includes row 0, and the first selected row is
    // the one reported.
    const LRESULT sel = SendMessageW(control, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
    if (sel < 0) return "(none)";
    WCHAR text[256] = {};
    LVITEMW item{};
    item.pszText = text;
    item.cchTextMax = 255;
    SendMessageW(control, LVM_GETITEMTEXTW, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(&item));
    return plat::Utf16ToUtf8(text);
  }
  // Only a full check reads as On. The undetermined state of a three-state box reads Off, as does
  // a push button, which has no check state.
  if (IsClass(control, u"Button")) return SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED ? "On" : "Off";
  if (IsClass(control, u"SysTabControl32")) return TabText(control, SendMessageW(control, TCM_GETCURSEL, 0, 0));
  return TextOf(control);
}

std::vector<std::string> TipLines(HWND window, const std::string& label) {
  std::vector<std::string> lines;
  if (HWND hint = GetDlgItem(window, 1016); hint && IsWindowVisible(hint)) {
    RECT r{};
    GetWindowRect(hint, &r);
    std::string text = TextOf(hint);
    // A pane of zero width yields nothing. Otherwise the text is split at line feeds, with
    // carriage returns and blank lines dropped: "A\r\n\r\nB" gives two lines, A and B.
    for (size_t start = 0; r.right > r.left && start < text.size();) {
      size_t end = text.find('\n', start);
      std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) lines.push_back(label + " hint: " + line);
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  // The tips of the icons shown: tools of a tool tip window on the icon.
  std::vector<HWND> tips;
  // Tool tip windows are top-level popups rather than children of WINDOW, so they are gathered
  // once from the desktop's list.
  for (HWND top = GetTopWindow(nullptr); top; top = GetWindow(top, GW_HWNDNEXT))
    if (IsClass(top, u"tooltips_class32")) tips.push_back(top);
  for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    RECT r{};
    GetWindowRect(c, &r);
    if (!IsWindowVisible(c) || r.right <= r.left || r.bottom <= r.top) continue;
    const LONG_PTR style = GetWindowLongPtrW(c, GWL_STYLE);
    // An icon is recognised by its style alone: an owner-drawn button that also has BS_NOTIFY.
    // Other children are passed over.
    if (!IsClass(c, u"Button") || (style & BS_TYPEMASK) != BS_OWNERDRAW || !(style & BS_NOTIFY)) continue;
    for (HWND tip : tips) {
      WCHAR text[4096] = {};
      TOOLINFOW ti{};
      ti.cbSize = sizeof ti;
      // A tool is identified by its window and id together, so this finds only tips registered
      // with the icon's own window and id 0.
      ti.hwnd = c;
      ti.uId = 0;
      ti.lpszText = text;
      if (SendMessageW(tip, TTM_GETTEXTW, 4095, reinterpret_cast<LPARAM>(&ti)) <= 0 || !text[0]) continue;
      std::string t = plat::Utf16ToUtf8(text);
      // Each tip stays on one line of the result. A "\r\n" pair becomes two spaces.
      for (char& ch : t)
        if (ch == '\r' || ch == '\n') ch = ' ';
      lines.push_back(label + " tip " + std::to_string(GetDlgCtrlID(c)) + ": " + t);
      // The first tool tip window with a text for this icon is enough, so an icon gives at most
      // one line.
      break;
    }
  }
  return lines;
}

bool SaveWindowPicture(HWND window, const std::string& path) {
  RECT rc{};
  // A client rectangle starts at 0,0, so right and bottom are the picture's width and height.
  if (!window || !GetClientRect(window, &rc) || rc.right <= 0 || rc.bottom <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // The bitmap is made to match the screen, not the new memory DC, which starts out with a
  // monochrome bitmap and would give a picture without colours.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, rc.right, rc.bottom);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bitmap);
  const bool ok = PrintWindow(window, dc, PW_CLIENTONLY) && plat::gdi::SavePng(dc, path.c_str());
  // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return ok;
}

}  // namespace zemra::sheet
