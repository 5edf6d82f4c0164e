// The layout of every page and dialog template of the template library, as
// the template scripts in data/dialogs declare them (pages.rc and each
// script it includes): no two visible controls overlap (a combo box counts
// its field as its owner-drawn items make it) and every text fits its
// control at the template's font, by the measure of the pages' text-fit
// diagnostic. The document pages are laid out by their own procedures with
// the sample model's texts; the other templates with their own texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/text.h"
#include "files/mytab_files.h"
#include "mytab/mytab_host.h"
#include "page_fixture.h"
#include "pages/mytab_page.h"
#include "pages/pages.h"
#include "plat/commctrl.h"
#include "plat/gdi.h"
#include "plat/resource.h"
#include "plat/user.h"
#include "settings/sheet_diagnostics.h"
#include "store/temp_store.h"

namespace page_test {
namespace {

// The template ids of a script and of the scripts it includes, in order.
void CollectTemplates(const std::filesystem::path& script, std::vector<int>* ids, std::set<std::string>* seen) {
  if (!seen->insert(script.lexically_normal().string()).second) return;
  std::ifstream in(script);
  ASSERT_TRUE(in) << script;
  static const std::regex dialog(R"(^\s*dialog(ex)?\s+(\d+)\b)"), include(R"(^\s*include\s+"([^"]+)\")");
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, dialog)) ids->push_back(std::stoi(m[2]));
    else if (std::regex_search(line, m, include)) CollectTemplates(script.parent_path() / m[1].str(), ids, seen);
  }
}

std::vector<int> AllTemplates() {
  std::vector<int> ids;
  std::set<std::string> seen;
  CollectTemplates(std::filesystem::path(ZEMRA_SOURCE_DIR) / "data/dialogs/pages.rc", &ids, &seen);
  return ids;
}

std::u16string ClassOf(HWND w) {
  WCHAR cls[64] = {};
  GetClassNameW(w, cls, 64);
  return cls;
}
bool Is(HWND w, const char16_t* cls) { return plat::WEqualNoCase(ClassOf(w), cls); }
LONG_PTR Style(HWND w) { return GetWindowLongPtrW(w, GWL_STYLE); }

std::u16string TextOf(HWND w) {
  WCHAR t[600] = {};
  GetWindowTextW(w, t, 600);
  return t;
}
// A label as the user sees it: "&&" stays one ampersand, "&x" shows x.
std::u16string WithoutMnemonics(const std::u16string& t) {
  std::u16string out;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == u'&' && i + 1 < t.size()) ++i;
    out += t[i];
  }
  return out;
}

std::string Name(HWND c) {
  return std::to_string(GetDlgCtrlID(c)) + " \"" + plat::Utf16ToUtf8(WithoutMnemonics(TextOf(c))) + "\"";
}

// A frame that holds other controls: a group box or a frame static.
bool IsContainer(HWND c) {
  if (Is(c, u"Button")) return (Style(c) & BS_TYPEMASK) == BS_GROUPBOX;
  if (Is(c, u"Static")) {
    const LONG_PTR type = Style(c) & SS_TYPEMASK;
    return type == SS_ETCHEDFRAME || type == SS_BLACKFRAME || type == SS_GRAYFRAME || type == SS_WHITEFRAME;
  }
  return Is(c, u"SysTabControl32");
}

// Whether a static or a button shows its window text as a label.
bool ShowsText(HWND c) {
  if (Is(c, u"Static")) {
    const LONG_PTR type = Style(c) & SS_TYPEMASK;
    return type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT || type == SS_LEFTNOWORDWRAP || type == SS_SIMPLE;
  }
  if (Is(c, u"Button")) return (Style(c) & BS_TYPEMASK) != BS_OWNERDRAW;
  return false;
}

int ClipKind(HWND c) {
  if (!Is(c, u"Button")) return kClipText;
  switch (Style(c) & BS_TYPEMASK) {
    case BS_CHECKBOX: case BS_AUTOCHECKBOX: case BS_3STATE: case BS_AUTO3STATE: return kClipCheck;
    case BS_RADIOBUTTON: return kClipRadio;
    case BS_AUTORADIOBUTTON: return kClipAutoRadio;
    default: return kClipText;
  }
}

SIZE Measure(HWND c, const std::u16string& text, UINT flags, int width) {
  HDC dc = GetDC(c);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(c, WM_GETFONT, 0, 0)));
  RECT r{0, 0, width, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, flags | DT_CALCRECT | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(c, dc);
  return {r.right - r.left, r.bottom - r.top};
}

// The width the text-fit diagnostic lets a text take in a control WIDTH
// wide with those margins.
int DisplayWidth(int width, int margin, int extra) {
  const int available = width - margin - extra;
  return std::min(available * 95 / 100, available - 4);
}
int MarginOf(int kind) { return kind == kClipText ? 10 : kind == kClipComboItem || kind == kClipListItem ? 23 : 18; }

RECT RectIn(HWND parent, HWND c) {
  RECT r;
  GetWindowRect(c, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// A fault of a laid-out window: what it is about ("1305 1308 overlap",
// "1131 text", "1311 entry") and what a reader is told.
struct Fault {
  std::string what;
  std::string message;
};
std::string Id(HWND c) { return std::to_string(GetDlgCtrlID(c)); }

// The faults of the laid-out window.
std::vector<Fault> LayoutFaults(HWND window) {
  std::vector<Fault> faults;
  std::vector<HWND> shown;
  for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    // Shown by the template or the page, whether or not the window itself is.
    RECT r = RectIn(window, c);
    if ((Style(c) & WS_VISIBLE) && r.right > r.left && r.bottom > r.top) shown.push_back(c);
  }
  // Overlaps: an up-down control sits on its buddy's edge by design.
  for (size_t i = 0; i < shown.size(); ++i)
    for (size_t j = i + 1; j < shown.size(); ++j) {
      HWND a = shown[i], b = shown[j];
      if (IsContainer(a) || IsContainer(b)) continue;
      auto buddy = [](HWND up, HWND other) {
        return Is(up, u"msctls_updown32") && reinterpret_cast<HWND>(SendMessageW(up, UDM_GETBUDDY, 0, 0)) == other;
      };
      if (buddy(a, b) || buddy(b, a)) continue;
      RECT ra = RectIn(window, a), rb = RectIn(window, b), both;
      if (IntersectRect(&both, &ra, &rb))
        faults.push_back({Id(a) + " " + Id(b) + " overlap", Name(a) + " and " + Name(b) + " overlap by " +
                                                                std::to_string(both.right - both.left) + "x" +
                                                                std::to_string(both.bottom - both.top)});
    }
  // Texts: one line within the diagnostic's width, or a wrapping label
  // whose lines all fit its height.
  for (HWND c : shown) {
    RECT r = RectIn(window, c);
    const int width = r.right - r.left, height = r.bottom - r.top;
    if (ShowsText(c)) {
      const std::u16string text = WithoutMnemonics(TextOf(c));
      if (text.empty()) continue;
      const int kind = ClipKind(c);
      const int display = DisplayWidth(width, MarginOf(kind), 0);
      const SIZE line = Measure(c, text, DT_SINGLELINE, 0);
      // A multi-line button wraps its label beside its check box.
      const bool multiline = Is(c, u"Button") && (Style(c) & BS_MULTILINE);
      const bool wraps = ((Is(c, u"Static") && (Style(c) & SS_TYPEMASK) != SS_LEFTNOWORDWRAP &&
                           (Style(c) & SS_TYPEMASK) != SS_SIMPLE) ||
                          multiline) &&
                         height >= 2 * line.cy;
      if (wraps) {
        const SIZE block = Measure(c, text, DT_WORDBREAK, multiline ? DisplayWidth(width, MarginOf(kind), 0) : width);
        if (block.cy > height)
          faults.push_back({Id(c) + " text", Name(c) + " needs " + std::to_string(block.cy) +
                                                 " pixels of height, has " + std::to_string(height)});
      } else if (line.cx > display) {
        faults.push_back({Id(c) + " text", Name(c) + " is " + std::to_string(line.cx) +
                                               " pixels wide, its control shows " + std::to_string(display)});
      }
      if (!wraps && line.cy > height + 2)
        faults.push_back({Id(c) + " text", Name(c) + " is " + std::to_string(line.cy) + " pixels high, its control " +
                                               std::to_string(height)});
    } else if (Is(c, u"ComboBox") && (!(Style(c) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) ||
                                      (Style(c) & CBS_HASSTRINGS))) {
      // An owner-drawn list draws its picture before the text.
      const bool ownerDrawn = Style(c) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE);
      const int extra = !ownerDrawn ? 0 : SendMessageW(c, CB_GETITEMHEIGHT, 0, 0) > 20 ? 8 + 32 : 20;
      const int display = DisplayWidth(width, MarginOf(kClipComboItem), extra);
      const LRESULT n = SendMessageW(c, CB_GETCOUNT, 0, 0);
      for (LRESULT k = 0; k < n; ++k) {
        WCHAR item[300] = {};
        if (SendMessageW(c, CB_GETLBTEXTLEN, static_cast<WPARAM>(k), 0) >= 299) continue;
        SendMessageW(c, CB_GETLBTEXT, static_cast<WPARAM>(k), reinterpret_cast<LPARAM>(item));
        const SIZE size = Measure(c, item, DT_SINGLELINE, 0);
        if (size.cx > display)
          faults.push_back({Id(c) + " entry", Id(c) + "'s entry \"" + plat::Utf16ToUtf8(item) + "\" is " +
                                                std::to_string(size.cx) + " pixels wide, the list shows " +
                                                std::to_string(display)});
      }
    }
  }
  return faults;
}

// The document pages, laid out by their procedures.
struct PageProc {
  int id;
  DLGPROC proc;
};
const PageProc kPages[] = {
    {100, Prc_DocPaper1Proc},      {101, Prc_DocPaper2Proc},       {110, Prc_DocFinishingProc_T2},
    {113, Prc_DocCoverPageProc_T2}, {104, Prc_DocWOProc},           {105, Prc_DocQualityProc},
    {187, Prc_DocOtherProc},       {106, Prc_DocVersionProc},      {800, Prc_DocMyTabProc},
};

// Faults the templates still have, by template and what they are about: a
// template laid out anew leaves this list.
const std::set<std::string> kKnownFaults = {
};

INT_PTR CALLBACK PlainDialog(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

class TemplateLayout : public PageSheet {};

// Every template the scripts declare is in the library, and each lays out
// without overlaps or cut texts.
TEST_F(TemplateLayout, EveryTemplateLaysOutItsControlsApartAndItsTextsWhole) {
  const std::vector<int> ids = AllTemplates();
  ASSERT_GT(ids.size(), 20u);
  for (int id : ids) {
    SCOPED_TRACE("template " + std::to_string(id));
    ASSERT_NE(FindResourceW(g_hDlgResInst, MAKEINTRESOURCEW(id), RT_DIALOG), nullptr);
    const PageProc* page = nullptr;
    for (const PageProc& p : kPages)
      if (p.id == id) page = &p;
    std::vector<Fault> faults;
    if (page) {
      OpenSingle(id, page->proc);
      faults = LayoutFaults(Page());
      DestroyWindow(sheet);
      sheet = nullptr;
      Pump();
    } else {
      // A child template (a page the sheet hosts) needs its host window.
      HWND host = CreateWindowExW(0, u"#32770", u"", WS_POPUP, 0, 0, 800, 800, nullptr, nullptr, nullptr, nullptr);
      HWND d = CreateDialogParamW(g_hDlgResInst, MAKEINTRESOURCEW(id), host, PlainDialog, 0);
      ASSERT_TRUE(IsWindow(d));
      faults = LayoutFaults(d);
      DestroyWindow(d);
      DestroyWindow(host);
    }
    for (const Fault& f : faults)
      if (!kKnownFaults.count(std::to_string(id) + " " + f.what)) ADD_FAILURE() << "template " << id << ": " << f.message;
  }
}

// The My Tab page with every group the sample model offers arranged: the
// clones in the child's two columns lie apart and show their texts whole.
TEST_F(TemplateLayout, TheMyTabChildLaysOutEveryGroupApart) {
  plat::testing::TempStore store;
  HANDLE printer = AddSamplePrinter(u"Layout Check");
  ASSERT_NE(printer, nullptr);
  // Every group of the static list, alternately left and right: the page
  // skips the ones the model does not offer.
  std::vector<INT32> left, right;
  const INT32* list = MyTabControlList();
  bool toLeft = true;
  for (int i = 0; list[i] != 0;) {
    ++i;
    while (list[i] != mytab::kPageEnd) {
      (toLeft ? left : right).push_back(list[i]);
      toLeft = !toLeft;
      while (list[i] != mytab::kGroupEnd) ++i;
      ++i;
    }
    ++i;
  }
  left.push_back(mytab::kGroupEnd);
  left.insert(left.end(), right.begin(), right.end());
  left.push_back(0);
  ASSERT_TRUE(WriteUserMyTabValue(printer, left.data(), static_cast<DWORD>(left.size() * 4), kMyTabData));
  const INT32 present = 1;
  std::memcpy(doc.data() + sheet::kDocUiState + mytab::kUiPresent, &present, sizeof present);
  OpenSingle(800, Prc_DocMyTabProc);
  const mytab::Context* c = GetMyTabContext(Page(), nullptr);
  ASSERT_TRUE(c && c->child);
  EXPECT_EQ(c->cloneCount, c->capacity - 2) << "every control of every group offered";
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(Page(), 836))) << "every group is taller than the page";
  for (const Fault& f : LayoutFaults(c->child)) ADD_FAILURE() << "My Tab child: " << f.message;
  for (const Fault& f : LayoutFaults(Page())) ADD_FAILURE() << "My Tab page: " << f.message;
  DestroyWindow(sheet);
  sheet = nullptr;
  ClosePrinter(printer);
}

// The check itself: controls that overlap and a label cut short are found.
TEST_F(TemplateLayout, TheCheckFindsOverlapsAndCutTexts) {
  HWND d = CreateWindowExW(0, u"#32770", u"", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(IsWindow(d));
  auto add = [&](const char16_t* cls, const char16_t* text, DWORD style, int id, int x, int y, int w, int h) {
    HWND c = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, d,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0);
    return c;
  };
  add(u"Static", u"Finish Tray:", SS_LEFT, 1, 10, 10, 100, 13);
  add(u"Static", u"Paper Arrangement", SS_LEFT, 2, 10, 30, 30, 13);
  add(u"Button", u"Staple", BS_AUTOCHECKBOX, 3, 10, 50, 100, 14);
  add(u"Button", u"Division", BS_AUTOCHECKBOX, 4, 60, 55, 100, 14);
  add(u"Button", u"Group", BS_GROUPBOX, 5, 0, 0, 200, 100);
  const std::vector<Fault> faults = LayoutFaults(d);
  DestroyWindow(d);
  ASSERT_EQ(faults.size(), 2u);
  EXPECT_EQ(faults[0].what, "3 4 overlap");
  EXPECT_NE(faults[0].message.find("3 \"Staple\" and 4 \"Division\" overlap"), std::string::npos) << faults[0].message;
  EXPECT_EQ(faults[1].what, "2 text");
  EXPECT_NE(faults[1].message.find("2 \"Paper Arrangement\" is "), std::string::npos) << faults[1].message;
}

}  // namespace
}  // namespace page_test
