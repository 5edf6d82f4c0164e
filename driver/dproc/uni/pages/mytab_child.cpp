// The My Tab child: the copies of the source pages' templates, the clones
// laid out in two columns, the hosting of the source pages' procedures, and
// the waiting window of a rebuild.
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "byte_fields.h"
#include "constraints/hints.h"
#include "constraints/stop_icons.h"
#include "model/library_state.h"
#include "mytab/mytab_host.h"
#include "mytab/mytab_store.h"
#include "oemdev.h"
#include "pages/mytab_page.h"
#include "pages/page_frame.h"
#include "pages/page_shape.h"
#include "pages/preset_bar.h"
#include "plat/kernel.h"
#include "plat/prsht.h"
#include "plat/resource.h"
#include "settings/control_support.h"
#include "settings/device_library.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"

namespace {

using mytab::CloneList;
using mytab::CloneRow;
using mytab::Context;
using mytab::kGroupEnd;
using mytab::kPageEnd;

using DDProcDlgProcFn = INT_PTR (*)(INT32 templateId, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                    INT32* handled);

constexpr int kSeparator = 1135, kGuideFrame = 812, kGuideIcon = 815, kGuideText = 816;
constexpr INT32 kChildId = 802, kWaitingId = 840, kWaitingText = 841, kWaitingProgress = 842;

// Layout constants, in dialog units of the child. A column is as wide as
// the pages' groups are (160 units: a page's controls stand right of its
// preview).
constexpr int kColumnWidth = 160;
// In numbers, column 0 spans 17 to 177 and column 1 spans 194 to 354, with a gap of 17 units
// between them. A clone's right edge is cut at the limit of its column.
constexpr int kColumnX[2] = {17, 17 + kColumnWidth + 17}, kColumnLimit[2] = {kColumnX[0] + kColumnWidth,
                                                                            kColumnX[1] + kColumnWidth};
// The guide takes the first 68 units, so the columns start at 69 with it and at 1 without it. The
// first group then stands kGroupGap lower, at 73 or 5.
constexpr int kStartWithoutGuide = 1, kStartWithGuide = 69, kGuideHeight = 68, kGroupGap = 4;
constexpr int kSeparatorX = kColumnLimit[0] + 8, kVisibleHeight = 195;

// Handed by address to each RevalidatePageSettings call of the child, so the handle lasts from one
// call to the next.
HWND g_ChildTooltip = nullptr;

// Base help pairs of the child.
constexpr INT32 kBaseHelp[] = {1135, -1, 812, -1, 815, 202, 816, 202, 813, 202, 814, 203};
// Half the number of values in kBaseHelp, and the two must change together: the help array is
// sized from this count, while the copy into it takes the whole table.
constexpr int kBasePairs = 6;

// Gives the sheet context kept in DWLP_USER. It is null for a null window and until WM_INITDIALOG
// has stored the context, which is why the child procedure takes it from lParam for that message.
const void* ChildContext(HWND child) {
  return child ? reinterpret_cast<const void*>(GetWindowLongPtrW(child, DWLP_USER)) : nullptr;
}

// ---- The groups of the available list.

struct Group {
  INT32 row;      // the page-table row of its page
  INT32 page;     // its page's template id
  size_t first;   // index of its first control id in the list
  size_t end;     // index of its -1
};

// Walks a flat list of the form page id, control ids, kGroupEnd, more groups, kPageEnd, next page,
// and 0 at the end. For {P, 10, 11, kGroupEnd, 20, kGroupEnd, kPageEnd, 0} it gives two groups of
// page P with the index ranges 1 to 3 and 4 to 5, ends excluded. The inner scan stops at kGroupEnd
// or 0 but not at kPageEnd, so the last group of a page needs its own kGroupEnd.
std::vector<Group> AvailableGroups(const INT32* list) {
  std::vector<Group> out;
  if (!list) return out;
  const size_t n = mytab::kControlListValues;
  size_t i = 0;
  while (i < n && list[i] != 0) {
    const INT32 page = list[i++];
    while (i < n && list[i] != kPageEnd && list[i] != 0) {
      const size_t first = i;
      while (i < n && list[i] != kGroupEnd && list[i] != 0) ++i;
      // The row is negative for a page that the page table does not know. The group is listed all
      // the same, and BuildMyTabClones drops it.
      out.push_back({FindMyTabPageIndex(page), page, first, i});
      if (i < n && list[i] == kGroupEnd) ++i;
    }
    if (i < n && list[i] == kPageEnd) ++i;
  }
  return out;
}

// A group is known by its first control id, and the first match wins. The result points into the
// vector, so the vector must not grow or go away while the pointer is in use.
const Group* FindGroup(const std::vector<Group>& groups, const INT32* list, INT32 id) {
  for (const Group& g : groups)
    if (list[g.first] == id) return &g;
  return nullptr;
}

// ---- Templates.

WORD Word(const BYTE* t, size_t at) {
  // Copied byte by byte because a template field need not be aligned for its type. There is no
  // bounds check here: the caller must have compared the offset with the template's size.
  WORD w = 0;
  std::memcpy(&w, t + at, 2);
  return w;
}
DWORD Dword(const BYTE* t, size_t at) {
  DWORD d = 0;
  std::memcpy(&d, t + at, 4);
  return d;
}
// Dialog items start on 4-byte boundaries counted from the start of the template: 18 becomes 20,
// and 20 stays 20.
size_t Align4(size_t at) { return (at + 3) & ~size_t{3}; }

// Past a name-or-ordinal field at `at`; 0 when it runs past the end. The
// ordinal or the text's start is given back.
size_t SkipField(const BYTE* t, size_t size, size_t at, WORD* ordinal, const char16_t** text) {
  if (ordinal) *ordinal = 0;
  if (text) *text = nullptr;
  // 0 can stand for failure because a field takes at least two bytes, so a good result is never 0.
  // An absent menu, class or title is a single zero word, which the text branch below reads as an
  // empty string and skips with at + 2.
  if (at + 2 > size) return 0;
  const WORD first = Word(t, at);
  if (first == 0xFFFF) {
    if (at + 4 > size) return 0;
    if (ordinal) *ordinal = Word(t, at + 2);
    return at + 4;
  }
  for (size_t o = at; o + 2 <= size; o += 2)
    if (Word(t, o) == 0) {
      // The text is not copied. It points into the template's bytes, so those must outlive
      // whatever keeps the pointer, such as the title and className of a clone row.
      if (text) *text = reinterpret_cast<const char16_t*>(t + at);
      return o + 2;
    }
  return 0;
}

// The classes of the common controls that are cloned by name.
INT32 ClassNumberOfName(const char16_t* name) {
  static const struct {
    const char16_t* name;
    INT32 number;
  } kNamed[] = {{u"msctls_updown32", 144},    {u"msctls_trackbar32", 145}, {u"msctls_progress32", 146},
                {u"msctls_statusbar32", 147}, {u"msctls_hotkey32", 148}};
  for (const auto& n : kNamed)
    if (lstrcmpiW(name, n.name) == 0) return n.number;
  return 0;
}

// 0x80 to 0x85 are the class ordinals of the dialog template format. Any other number falls back
// to the name found in the template, which is null when the item gave an unknown ordinal;
// CloneTemplateControls skips such a row.
const char16_t* ClassNameOfNumber(INT32 number, const char16_t* named) {
  switch (number) {
    case 0x80: return u"Button";
    case 0x81: return u"Edit";
    case 0x82: return u"Static";
    case 0x83: return u"ListBox";
    case 0x84: return u"ScrollBar";
    case 0x85: return u"ComboBox";
    default: return named;
  }
}

bool IsCloned(INT32 number) { return (number >= 0x80 && number <= 0x85) || (number >= 144 && number <= 146); }

// The place flags of a control id: bit 0 when it is a group id of the
// arrangement, bit 1 when the walk to it passed the columns' separator.
INT32 PlaceFlags(const Context* c, INT32 id) {
  INT32 place = 0;
  for (int i = 0; c->arrangement && i < c->capacity && c->arrangement[i] != 0; ++i) {
    if (c->arrangement[i] == kGroupEnd) {
      place |= 2;
      continue;
    }
    if (c->arrangement[i] == id) return place | 1;
  }
  return place;
}

// Reads each item of each template copy (the plain form and the extended
// one), marks its class and place and links the clone rows of its page to it.
void PrepareMyTabTemplates(Context* c) {
  if (!c->templates || !c->clones) return;
  for (INT32 k = 0; k < c->templates->count; ++k) {
    const mytab::TemplateCopy& copy = c->templates->copy[k];
    const BYTE* t = copy.bytes;
    const size_t size = copy.size;
    if (!t || size < 18) continue;
    // An extended template begins with version 1 and the signature 0xFFFF. Its fixed part is 26
    // bytes against 18 in the plain form, and style and item count stand at other offsets, hence
    // the paired numbers from here on.
    const bool ex = Word(t, 0) == 1 && Word(t, 2) == 0xFFFF;
    if (ex && size < 26) continue;
    const DWORD style = Dword(t, ex ? 12 : 0);
    const WORD items = Word(t, ex ? 16 : 8);
    size_t at = ex ? 26 : 18;
    at = SkipField(t, size, at, nullptr, nullptr);             // menu
    at = at ? SkipField(t, size, at, nullptr, nullptr) : 0;    // class
    at = at ? SkipField(t, size, at, nullptr, nullptr) : 0;    // title
    // Before the font's face name the plain form has the point size, 2 bytes, and the extended
    // form has size, weight, italic and character set, 6 bytes. These fields exist only with
    // DS_SETFONT; skipping them without it would misplace the items.
    if (at && (style & DS_SETFONT)) at = SkipField(t, size, at + (ex ? 6 : 2), nullptr, nullptr);
    if (!at) continue;
    at = Align4(at);
    // 24 and 18 are the fixed parts of an item in the two forms. The test keeps the reads below
    // inside the copy even when the item count promises more than the bytes hold.
    for (WORD n = 0; n < items && at + (ex ? 24 : 18) <= size; ++n) {
      const BYTE* item = t + at;
      DWORD itemStyle, itemEx, id;
      short box[4];
      size_t field;
      if (ex) {
        itemEx = Dword(t, at + 4);
        itemStyle = Dword(t, at + 8);
        std::memcpy(box, t + at + 12, 8);
        id = Dword(t, at + 20);
        field = at + 24;
      } else {
        itemStyle = Dword(t, at);
        itemEx = Dword(t, at + 4);
        std::memcpy(box, t + at + 8, 8);
        id = Word(t, at + 16);
        field = at + 18;
      }
      WORD ordinal = 0;
      const char16_t* name = nullptr;
      field = SkipField(t, size, field, &ordinal, &name);
      const char16_t* title = nullptr;
      WORD titleOrdinal = 0;
      field = field ? SkipField(t, size, field, &titleOrdinal, &title) : 0;
      // Items have no index: each one's start follows from the end of the one before. When a field
      // runs past the end, the rest of this template cannot be located and is given up, while the
      // rows already linked stay.
      if (!field || field + 2 > size) break;
      const WORD extra = Word(t, field);
      const INT32 number = name ? ClassNumberOfName(name) : ordinal;
      // The first clone row of this page with the id takes the item: a
      // control that two groups share is cloned once.
      for (INT32 r = 0; r < c->clones->count; ++r) {
        CloneRow& row = c->clones->rows[r];
        if (row.id != static_cast<INT32>(id) || row.row != copy.row || row.item) continue;
        // A set item also marks the row as taken, which the test above relies on. A row that stays
        // without one gets no window.
        row.item = item;
        row.classNumber = number;
        row.className = ClassNameOfNumber(number, name);
        row.title = title;
        row.place = PlaceFlags(c, row.id);
        row.style = itemStyle;
        row.exStyle = itemEx;
        row.x = box[0], row.y = box[1], row.cx = box[2], row.cy = box[3];
        break;
      }
      // The creation data follows its own length word. With that word at 50 and no data, the next
      // item starts at Align4(52) = 52; with 3 bytes of data, at Align4(55) = 56.
      at = Align4(field + 2 + extra);
    }
  }
}

// Offsets of the first control of a group (table A) and of every control
// (table C), in dialog units.
struct Offset {
  int dx = 0, dy = 0;
};

Offset TableC(INT32 id) {
  switch (id) {
    case 2264: case 2262: case 2501: case 2528: case 2596: return {5, 1};
    case 2354: return {0, 5};
    default: return {};
  }
}

// The result is kept for the whole group, so it moves the controls after the first one too.
// firstInColumn is true when nothing has taken up height in the column yet.
Offset TableA(INT32 id, int column, bool firstInColumn, int width) {
  switch (id) {
    case 1036: return {12, 0};
    case 1014: case 1018: return {46, 5};
    case 1298: case 2213: case 1009: case 1167: case 1310: case 1168:
    case 2256: case 2257: case 2258: case 2259:
      return firstInColumn ? Offset{0, 5} : Offset{};
    case 1295: case 1834: case 2355:
      // Sets the control flush with the right limit of its column. For width 50 in column 0 with
      // no table C offset, dx is 177 - 17 - 50 = 110, so x is 127 and the right edge is 177.
      // TableC is subtracted because the caller adds it again.
      return {kColumnLimit[column] - TableC(id).dx - kColumnX[column] - width, 0};
    default: return {};
  }
}

// The sheet's state owns the array: the old one is freed here and the new one is kept in its
// place. Null just clears the field. The array must come from GlobalAlloc, and passing the one
// already stored would leave a freed pointer in the field.
void SetHelpPairs(BYTE* ui, INT32* pairs) {
  if (INT32* old = LoadField<INT32*>(ui, mytab::kUiHelpPairs)) GlobalFree(old);
  StoreField(ui, mytab::kUiHelpPairs, pairs);
}

// Whether the guide is shown: the user may edit (no permission counts as
// allowed), the arrangement is not shared, the sheet is not My Tab only and
// the user has not asked to hide it.
bool GuideShown(const void* ctx, const Context* c) {
  const mytab::Permission* p = c->permission;
  if (p && !(p->open == 1 && p->edit == 1)) return false;
  const DevOptionArea* area = GetSheetDevOptions(ctx);
  if (area && area->MT_MngShare) return false;
  const BYTE* ui = GetSheetUiState(ctx);
  if (ui && LoadField<INT32>(ui, mytab::kUiOnly)) return false;
  // Starts as 0, so the guide is shown unless the call sets a value other than 0.
  INT32 hidden = 0;
  ReadMyTabGuideHidden(ctx, &hidden);
  return hidden == 0;
}

RECT DialogRect(HWND child, int x, int y, int cx, int cy) {
  RECT r{x, y, x + cx, y + cy};
  MapDialogRect(child, &r);
  return r;
}

LRESULT CALLBACK MyTabCloneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The clones carry MyTabCloneProc between dispatches; a clone that has it
// already keeps the procedure saved before.
void SubclassClones(Context* c) {
  // The comparison matters for more than speed. If MyTabCloneProc were saved as a clone's previous
  // procedure, it would hand each message to itself without end. A procedure that a page put on a
  // clone during a dispatch differs from it, so it is saved anew and stays in the chain.
  const auto mine = reinterpret_cast<LONG_PTR>(MyTabCloneProc);
  for (INT32 i = 0; c->cloneWindows && c->savedProcs && i < c->cloneCount; ++i)
    if (HWND w = c->cloneWindows[i]; w && GetWindowLongPtrW(w, GWLP_WNDPROC) != mine)
      c->savedProcs[i] = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(w, GWLP_WNDPROC, mine));
}
void UnsubclassClones(Context* c) {
  // Only a clone whose current procedure is MyTabCloneProc is put back. If something else has been
  // set on top, writing the saved procedure would cut that one out.
  const auto mine = reinterpret_cast<LONG_PTR>(MyTabCloneProc);
  for (INT32 i = 0; c->cloneWindows && c->savedProcs && i < c->cloneCount; ++i)
    if (HWND w = c->cloneWindows[i]; w && c->savedProcs[i] && GetWindowLongPtrW(w, GWLP_WNDPROC) == mine)
      SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(c->savedProcs[i]));
}
// The stop and information icons the pages place from the process-wide
// icon table: while the pages work on the child, the table holds the
// clones' places (scrolled), and the ordinary pages' places again after.
class StopIconPlaces {
 public:
  explicit StopIconPlaces(const Context* c) {
    for (INT32 i = 0; c && c->clones && i < c->clones->count; ++i) {
      const CloneRow& row = c->clones->rows[i];
      if (!c->cloneWindows || !c->cloneWindows[i]) continue;
      StopIconRow* icon = FindStopIconRow(StopIconTable, row.id);
      if (!icon) continue;
      kept_.push_back({icon, icon->rcPlace});
      icon->rcPlace = row.placed;
      // The placed rectangle is in child pixels at scroll position 0. Scrolled down by 30, an
      // icon's place moves up by 30.
      OffsetRect(&icon->rcPlace, 0, -c->scrollPos);
    }
  }
  ~StopIconPlaces() {
    // Restored in reverse, because two clone rows with the same id find the same icon row. The
    // second entry then holds a clone's place and the first the original one, which must be
    // written last.
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) it->first->rcPlace = it->second;
  }
  StopIconPlaces(const StopIconPlaces&) = delete;
  StopIconPlaces& operator=(const StopIconPlaces&) = delete;

 private:
  std::vector<std::pair<StopIconRow*, RECT>> kept_;
};

// Dispatches in progress: a message a page procedure sends while it runs is
// dispatched too, and the clones stay plain until the outermost one ends.
thread_local int t_dispatchDepth = 0;

// The field height of a combo box of the row, in dialog units of the child:
// the height the source page's owner-drawn items give it (asked as the
// box asks when it is created), and a text line otherwise.
int ComboFieldUnits(HWND child, const void* ctx, const CloneRow& row) {
  RECT unit{0, 0, 0, 64};
  // Mapping 64 units gives the scale from dialog units to pixels with little rounding loss. At 104
  // pixels for 64 units, a 16 pixel item makes a field of 22 pixels, and (22 * 64 + 103) / 104
  // gives 14 units, rounded up so that the field is not counted too short.
  MapDialogRect(child, &unit);
  if (unit.bottom <= 0) return 0;
  int item = 0;
  if (row.style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) {
    MEASUREITEMSTRUCT m{};
    m.CtlType = ODT_COMBOBOX;
    m.CtlID = static_cast<UINT>(row.id);
    // An itemID of -1 asks for the height of the selection field, not of a list item. If no page
    // answers, itemHeight stays 0 and the text line below is used.
    m.itemID = static_cast<UINT>(-1);
    m.itemHeight = 0;
    DispatchToMyTabPages(child, WM_MEASUREITEM, static_cast<WPARAM>(row.id), reinterpret_cast<LPARAM>(&m), ctx);
    item = static_cast<int>(m.itemHeight);
  }
  if (item <= 0) {
    TEXTMETRICW tm{};
    HDC dc = GetDC(child);
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(child, dc);
    item = tm.tmHeight;
  }
  // The field: the item and its frame.
  const int pixels = item + 6;
  return (pixels * 64 + unit.bottom - 1) / unit.bottom;
}

// Lays out and creates the clones.
void CloneTemplateControls(HWND child, const void* ctx, Context* c) {
  if (!c || !c->clones) return;
  const INT32 count = c->clones->count;
  // GPTR clears the memory, so a clone that is skipped or cannot be created stays a null window,
  // and the loops over cloneWindows have to test for that. Both arrays keep the indexes of the
  // clone rows.
  c->cloneWindows = static_cast<HWND*>(GlobalAlloc(GPTR, sizeof(HWND) * static_cast<size_t>(std::max(count, 1))));
  c->savedProcs = static_cast<WNDPROC*>(GlobalAlloc(GPTR, sizeof(WNDPROC) * static_cast<size_t>(std::max(count, 1))));
  if (!c->cloneWindows || !c->savedProcs) {
    if (c->cloneWindows) GlobalFree(c->cloneWindows), c->cloneWindows = nullptr;
    if (c->savedProcs) GlobalFree(c->savedProcs), c->savedProcs = nullptr;
    return;
  }
  // Set before the first window exists, since creating and measuring controls can already dispatch
  // to the pages, and the dispatch walks the clones by this count.
  c->cloneCount = count;
  // Comes before GuideShown, which reads c->permission.
  BuildMyTabPermission(ctx);
  BYTE* ui = GetSheetUiState(ctx);
  // The guide.
  const bool guide = GuideShown(ctx, c);
  const int start = guide ? kStartWithGuide : kStartWithoutGuide;
  const int guideHeight = guide ? kGuideHeight : 0;
  RECT guideRect{};
  if (guide) {
    WCHAR text[600] = {};
    GetModelMessageText(20, text, 600);
    SetDlgItemTextW(child, kGuideText, text);
    if (HWND frame = GetDlgItem(child, kGuideFrame)) {
      // The frame control serves as a measure of the guide's place and is then hidden; PaintGuide
      // draws the box from the stored rectangle. Without the guide the rectangle stays empty, and
      // PaintGuide draws nothing.
      GetWindowRect(frame, &guideRect);
      MapWindowPoints(nullptr, child, reinterpret_cast<POINT*>(&guideRect), 2);
      ShowWindow(frame, SW_HIDE);
    }
  } else {
    for (int id : {kGuideFrame, kGuideIcon, kGuideText, kMyTabMoreInfo, kMyTabNoMoreInfo})
      ShowEnableDlgItem(child, id, FALSE);
  }
  if (ui) StoreField(ui, mytab::kUiGuideRect, guideRect);
  // Help pairs: the base pairs, one per clone, the end pair.
  auto* help = static_cast<INT32*>(GlobalAlloc(GPTR, sizeof(INT32) * 2 * static_cast<size_t>(kBasePairs + count + 1)));
  int helpPairs = 0;
  if (help) {
    std::copy(std::begin(kBaseHelp), std::end(kBaseHelp), help);
    helpPairs = kBasePairs;
  }
  if (ui) SetHelpPairs(ui, help);
  OEMDEV* settings = GetSheetDocSettings(ctx);
  // The lower edge reached so far in each column, as if nothing were collapsed; collapse is the
  // height saved in the current group by unsupported controls. Both are in dialog units.
  int bottom[2] = {start, start};
  int collapse = 0, column = 0, groupTop = start + kGroupGap, originX = 0, originY = 0;
  Offset a;
  for (INT32 k = 0; k < count; ++k) {
    const CloneRow row = c->clones->rows[k];
    if (!row.item || !IsCloned(row.classNumber) || !row.className) continue;
    if (row.place & 1) {
      // Settles the height saved in the group just finished. It must come before column changes,
      // as the saving belongs to the old group's column.
      if (collapse) bottom[column] -= collapse, collapse = 0;
      column = (row.place & 2) ? 1 : 0;
      groupTop = bottom[column] + kGroupGap;
      // The group's first control is the origin and the others keep their distance from it.
      // Without the guide and table offsets, a head at (180, 20) with height 10 lands at (17, 5).
      // A control at (190, 34) of the same height lands at (27, 19) and takes the column to 29, so
      // the next group starts at 33.
      originX = row.x, originY = row.y;
      a = TableA(row.id, column, groupTop == start + kGroupGap, row.cx);
    }
    const Offset cOff = TableC(row.id);
    const int x = (row.x - originX) + cOff.dx + kColumnX[column] + a.dx;
    const int y = (row.y - originY) + cOff.dy + groupTop + a.dy;
    const bool combo = row.classNumber == 0x85;
    // The template height of a combo box includes its dropped list, so it would count far too
    // much. It is counted by its closed field instead, while the window is still created with the
    // full height.
    int counted = combo ? (row.id == 1053 || (row.style & CBS_OWNERDRAWVARIABLE) ? 27 : 16) : row.cy;
    // A combo box counts at least its field as the box makes it (the
    // height its owner-drawn items give it).
    if (combo) counted = std::max(counted, ComboFieldUnits(child, ctx, row));
    // An unsupported control adds to collapse the height it would have added to the column, so
    // this must run before bottom is raised. With the column at 29 and such a control at y 33
    // counting 10, collapse grows by 14, and a following control at y 47 is placed at 33. The
    // control is still created, so its page finds it.
    if (!IsControlSupported(ctx, static_cast<UINT32>(row.id))) collapse += std::max(0, y + counted - bottom[column]);
    if (row.id == 3107) collapse = 0;
    bottom[column] = std::max(bottom[column], y + counted);
    // The right edge is cut at the column limit but never falls left of x, so the width cannot
    // become negative: a control at x 30 with width 160 ends at 177 in column 0.
    RECT r{x, y - collapse, std::max(x, std::min(x + row.cx, kColumnLimit[column])), y - collapse + row.cy};
    MapDialogRect(child, &r);
    // Written to the list because row is a copy. StopIconPlaces later takes the icons' places from
    // here.
    c->clones->rows[k].placed = r;
    DWORD style = row.style, exStyle = row.exStyle;
    if (row.classNumber == 0x81 || row.classNumber == 0x83) style &= ~DWORD{WS_BORDER}, exStyle |= WS_EX_CLIENTEDGE;
    style &= ~DWORD{WS_GROUP};
    // Nothing the creation sets off may change the settings.
    std::unique_ptr<OEMDEV> kept = settings ? std::make_unique<OEMDEV>(*settings) : nullptr;
    HWND w = CreateWindowExW(exStyle, row.className, row.title ? row.title : u"", style | WS_CHILD | WS_VISIBLE,
                             r.left, r.top, r.right - r.left, r.bottom - r.top, child,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(row.id)), g_hDlgResInst,
                             const_cast<void*>(ctx));
    // Creating a control can send notices to the child, and through it to the page procedures,
    // before CreateWindowExW returns. The settings are put back at once, and also when the
    // creation failed.
    if (kept) *settings = *kept;
    if (!w) continue;
    c->cloneWindows[k] = w;
    SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
    if (help) {
      help[2 * helpPairs] = row.id;
      help[2 * helpPairs + 1] = -1;  // the source page answers its controls' help
      ++helpPairs;
    }
  }
  // The last group has no following head to settle its saved height, so it is done here.
  if (collapse) bottom[column] -= collapse;
  int content = std::max(bottom[0], bottom[1]);
  if (HWND line = GetDlgItem(child, kSeparator)) {
    const RECT r = DialogRect(child, kSeparatorX, guideHeight + kGroupGap, 1, std::max(content - guideHeight, 0));
    MoveWindow(line, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  }
  c->contentHeight = content + kGroupGap;
  HWND page = GetParent(child);
  if (HWND frame = page ? GetDlgItem(page, 1069) : nullptr)
    SetWindowPos(child, frame, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // Clones that existed when an outermost dispatch ended during the layout may already carry the
  // procedure; this call gives it to the rest.
  SubclassClones(c);
}

// Copies the source pages' templates and creates the clones of the arranged
// groups.
void BuildMyTabClones(HWND child, const void* ctx) {
  Context* c = GetMyTabContext(child, ctx);
  if (!c || !c->available) return;
  const std::vector<Group> groups = AvailableGroups(c->available);
  std::vector<const Group*> arranged;
  std::vector<INT32> pages;
  for (int i = 0; c->arrangement && i < c->capacity && c->arrangement[i] != 0; ++i) {
    if (c->arrangement[i] == kGroupEnd) continue;
    const Group* g = FindGroup(groups, c->available, c->arrangement[i]);
    if (!g || g->row < 0) continue;
    if (std::find(pages.begin(), pages.end(), g->row) == pages.end()) {
      // When the page table is full, groups of further pages are left out, while groups of pages
      // already listed are still taken. The order of first use becomes the order in which the
      // pages get their messages.
      if (pages.size() >= static_cast<size_t>(mytab::kPageRows)) continue;
      pages.push_back(g->row);
    }
    arranged.push_back(g);
  }
  if (!c->pageRows) c->pageRows = static_cast<mytab::PageRows*>(GlobalAlloc(GPTR, sizeof(mytab::PageRows)));
  if (!c->pageRows) return;
  c->pageCount = static_cast<INT32>(pages.size());
  std::copy(pages.begin(), pages.end(), c->pageRows->row);
  INT32 count = 0;
  for (const Group* g : arranged) count += static_cast<INT32>(g->end - g->first);
  if (!c->clones || c->clones->capacity < count) {
    if (c->clones) GlobalFree(c->clones);
    c->clones = static_cast<CloneList*>(
        GlobalAlloc(GPTR, sizeof(CloneList) + sizeof(CloneRow) * static_cast<size_t>(std::max(count, 1))));
    if (!c->clones) return;
    c->clones->capacity = std::max(count, 1);
  }
  // A list that is large enough is used again, so old rows must be wiped. A leftover item would
  // make PrepareMyTabTemplates take the row for linked.
  std::fill(c->clones->rows, c->clones->rows + c->clones->capacity, CloneRow{});
  c->clones->count = count;
  INT32 k = 0;
  // The rows of a group stay together with its head first. The layout and the scrolling to a
  // focused group rely on this when they treat the rows up to the next head as one group.
  for (const Group* g : arranged)
    for (size_t i = g->first; i < g->end; ++i) {
      c->clones->rows[k].id = c->available[i];
      c->clones->rows[k].row = g->row;
      ++k;
    }
  // The templates of the source pages (one a template that cannot be
  // loaded is left out).
  if (!c->templates) c->templates = static_cast<mytab::TemplateCopies*>(GlobalAlloc(GPTR, sizeof(mytab::TemplateCopies)));
  if (!c->templates) return;
  c->templates->count = 0;
  for (INT32 row : pages) {
    const MyTabSourcePage* p = MyTabPageRow(row);
    HRSRC found = p ? FindResourceW(g_hDlgResInst, MAKEINTRESOURCEW(p->templateId), RT_DIALOG) : nullptr;
    const DWORD size = found ? SizeofResource(g_hDlgResInst, found) : 0;
    HGLOBAL loaded = size ? LoadResource(g_hDlgResInst, found) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    auto* bytes = data ? static_cast<BYTE*>(GlobalAlloc(GPTR, size)) : nullptr;
    // The page stays in pageRows even without a copy: it still receives messages, but its rows
    // find no item and get no windows.
    if (!bytes) continue;
    std::memcpy(bytes, data, size);
    c->templates->copy[c->templates->count++] = {p->templateId, row, bytes, size};
  }
  PrepareMyTabTemplates(c);
  CloneTemplateControls(child, ctx, c);
}

// ---- The child's messages.

void AnimateMyTabProgress(HWND waiting, INT32 clones) {
  // There is a waiting window only during a rebuild from the context menu, so the first build
  // returns here.
  if (!waiting || clones == 0) return;
  HWND bar = GetDlgItem(waiting, kWaitingProgress);
  if (IsVistaOrLater()) {
    // The bar of Vista and later glides to a new position by itself, so the target is set at once
    // and the loop mostly gives it time. The older bar is stepped by hand over 0 to 1000: 40
    // clones give a step of 25. Both must fit the range set in Prc_DocMyTabWaitingProc.
    for (int i = 0; i < 100; ++i) {
      SendMessageW(bar, PBM_SETPOS, 100, 0);
      Sleep(1);
    }
    return;
  }
  const int step = std::max(1, 1000 / std::max(clones, 1));
  for (int pos = 0; pos <= 1000; pos += step) {
    SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(pos), 0);
    Sleep(1);
  }
}

// The order counts: the context must be open before the clones are built, and the clones must
// exist before the pages get WM_INITDIALOG, because they set up their controls on this window. The
// scroll range comes last, from the content height that the layout found. FALSE keeps the dialog
// manager from setting the focus.
BOOL InitChild(HWND child, const void* ctx) {
  SetWindowLongPtrW(child, DWLP_USER, reinterpret_cast<LONG_PTR>(ctx));
  ReplaceDlgDispStringCmn(child, GetCommonDispStringTable());
  if (const DlgDispString* table = FindDispStringTable("Property_MT1")) ReplaceDlgDispString(child, table);
  BYTE* ui = GetSheetUiState(ctx);
  if (!ui) return FALSE;
  Context* c = OpenMyTabContext(ctx);
  if (!c) return FALSE;
  c->child = child;
  c->magic = mytab::kMagic;
  BuildMyTabClones(child, ctx);
  DispatchToMyTabPages(child, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(ctx), ctx);
  AnimateMyTabProgress(LoadField<HWND>(ui, mytab::kUiWaitingWindow), c->cloneCount);
  c->scrollPos = 0;
  HWND page = GetParent(child);
  HWND bar = page ? GetDlgItem(page, kMyTabScrollBar) : nullptr;
  // Compared in dialog units, but all scroll values are kept in pixels.
  if (c->contentHeight > kVisibleHeight) {
    RECT r{0, 0, 0, kVisibleHeight};
    MapDialogRect(child, &r);
    c->pageSize = r.bottom;
    r = {0, 0, 0, c->contentHeight + 2};
    MapDialogRect(child, &r);
    c->scrollMax = r.bottom;
    // A page step is four fifths of the visible height, so some content stays in view, and at most
    // the distance left to scroll. With 300 visible pixels, a content of 1000 gives 240 and a
    // content of 400 gives 100.
    c->pageStep = std::min(c->scrollMax - c->pageSize, c->pageSize - c->pageSize / 5);
    if (bar) {
      SCROLLINFO si{};
      si.cbSize = sizeof si;
      si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
      si.nMin = 0;
      si.nMax = c->scrollMax;
      si.nPage = static_cast<UINT>(c->pageSize);
      si.nPos = 0;
      SetScrollInfo(bar, SB_CTL, &si, TRUE);
      ShowWindow(bar, SW_SHOW);
    }
  } else {
    c->pageSize = c->scrollMax = c->pageStep = 0;
    if (bar) ShowWindow(bar, SW_HIDE);
  }
  return FALSE;
}

void TeardownChild(HWND child, const void* ctx) {
  Context* c = GetMyTabContext(child, ctx);
  if (!c) return;
  // The pages get WM_DESTROY while their clones and the build data still exist; freeing first
  // would leave them without the data the dispatch needs.
  DispatchToMyTabPages(child, WM_DESTROY, 0, 0, ctx);
  FreeMyTabBuild(c);
  if (c->permission) GlobalFree(c->permission), c->permission = nullptr;
  BYTE* ui = GetSheetUiState(ctx);
  // In a rebuild the context is kept open, with its flags, for the build that follows. The flag is
  // read before closing, and c is not used after it.
  if (!(c->flags & mytab::kFlagRebuild)) CloseMyTabContext(ctx);
  if (ui) SetHelpPairs(ui, nullptr);
  InvalidateRect(child, nullptr, TRUE);
}

void PaintGuide(HWND child, const void* ctx) {
  PAINTSTRUCT ps{};
  // Begun and ended even when there is no guide, since a window that is not validated would get
  // WM_PAINT again and again.
  HDC dc = BeginPaint(child, &ps);
  const BYTE* ui = GetSheetUiState(ctx);
  const Context* c = GetMyTabContext(child, ctx);
  RECT r = ui ? LoadField<RECT>(ui, mytab::kUiGuideRect) : RECT{};
  if (dc && !IsRectEmpty(&r)) {
    OffsetRect(&r, 0, -(c ? c->scrollPos : 0));
    // RoundRect fills its inside with the current brush. The hollow brush leaves what lies under
    // the two outlines untouched.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
    HPEN outer = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
    HGDIOBJ oldPen = SelectObject(dc, outer);
    RoundRect(dc, r.left, r.top, r.right, r.bottom, 5, 5);
    HPEN inner = CreatePen(PS_SOLID, 1, RGB(132, 132, 255));
    SelectObject(dc, inner);
    RoundRect(dc, r.left + 2, r.top + 2, r.right - 2, r.bottom - 2, 5, 5);
    // The old pen goes back before the deletes, as a pen must not be deleted while it is selected
    // in a device context.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(outer);
    DeleteObject(inner);
  }
  EndPaint(child, &ps);
}

INT_PTR ChildNotify(HWND child, const void* ctx, WPARAM wParam, LPARAM lParam) {
  const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
  if (!hdr) return 0;
  const UINT code = hdr->code;
  Context* c = GetMyTabContext(child, ctx);
  if (code == static_cast<UINT>(PSN_SETACTIVE)) {
    {
      const StopIconPlaces icons(c);
      RevalidatePageSettings(child, ctx, 0, FALSE, TRUE, 255, &g_ChildTooltip);
    }
    if (c) c->flags |= mytab::kFlagActivatePass;
    const INT_PTR r = DispatchToMyTabPages(child, WM_NOTIFY, wParam, lParam, ctx);
    // Fetched again because a page procedure may have closed the context. The flag marks the
    // dispatch of a real activation, as opposed to the one ChildCommand makes.
    if ((c = GetMyTabContext(child, ctx))) c->flags &= ~mytab::kFlagActivatePass;
    return r;
  }
  if (code == static_cast<UINT>(UDN_DELTAPOS) || code == static_cast<UINT>(PSN_HELP) ||
      code == static_cast<UINT>(PSN_APPLY) || code == static_cast<UINT>(PSN_KILLACTIVE))
    return DispatchToMyTabPages(child, WM_NOTIFY, wParam, lParam, ctx);
  return 0;
}

bool IsUntickedRadio(HWND control) {
  if (!control) return false;
  WCHAR cls[16] = {};
  GetClassNameW(control, cls, 16);
  if (lstrcmpiW(cls, u"Button") != 0) return false;
  const LONG_PTR type = GetWindowLongPtrW(control, GWL_STYLE) & BS_TYPEMASK;
  if (type != BS_RADIOBUTTON && type != BS_AUTORADIOBUTTON) return false;
  // An automatic radio button ticks itself before it sends BN_CLICKED, so a real choice is already
  // seen as checked here.
  return SendMessageW(control, BM_GETCHECK, 0, 0) != BST_CHECKED;
}

INT_PTR ChildCommand(HWND child, const void* ctx, WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam), code = HIWORD(wParam);
  if (id == kMyTabMoreInfo) {
    ShowDriverHelp(child, HELP_CONTEXT, 200);
    return 1;
  }
  if (id == kMyTabNoMoreInfo) {
    NotifyPageChanged(child, ctx);
    return 1;
  }
  // A radio button that is not ticked (one that takes the focus) changes
  // nothing.
  if (code == BN_CLICKED && IsUntickedRadio(reinterpret_cast<HWND>(lParam))) return 0;
  // The first page that handles the command ends the dispatch, except for kMyTabDefault, which
  // goes to all hosted pages. If the last result is 0, no refresh follows.
  if (!DispatchToMyTabPages(child, WM_COMMAND, wParam, lParam, ctx)) return 0;
  CallSetStaplePunchNamesByBinding(child, ctx);
  // Edit notices come with each keystroke, so they only redraw two controls and skip the full
  // revalidation below.
  if (code == EN_KILLFOCUS || code == EN_CHANGE || code == EN_UPDATE) {
    const BYTE* ui = GetSheetUiState(ctx);
    for (int spin : {1012, 1206})
      if (HWND w = GetDlgItem(child, spin)) {
        ValidateControlRect(ui, child, spin);
        InvalidateRect(w, nullptr, FALSE);
      }
    return 1;
  }
  Context* c = GetMyTabContext(child, ctx);
  // Restoring the defaults when no page reported a change needs no refresh. The changed field
  // holds the combined answer of all pages from the dispatch above.
  if (!(id == kMyTabDefault && c && !c->changed)) {
    {
      const StopIconPlaces icons(c);
      RevalidatePageSettings(child, ctx, 0, TRUE, TRUE, 255, &g_ChildTooltip);
    }
    if ((c = GetMyTabContext(child, ctx))) c->flags |= mytab::kFlagCommandPass;
    // A made-up activation lets each page show its controls anew after the command, since one
    // page's change can affect another's controls. Only the code is filled in; the other fields of
    // the header are 0.
    NMHDR hdr{};
    hdr.code = static_cast<UINT>(PSN_SETACTIVE);
    DispatchToMyTabPages(child, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&hdr), ctx);
    if ((c = GetMyTabContext(child, ctx))) c->flags &= ~mytab::kFlagCommandPass;
    if (HWND page = GetParent(child)) InvalidateRect(page, nullptr, FALSE);
  }
  return 1;
}

INT_PTR ChildContextMenu(HWND child, const void* ctx, WPARAM wParam, LPARAM lParam) {
  Context* c = GetMyTabContext(child, ctx);
  if (c) c->flags |= mytab::kFlagContextMenu;
  HWND target = reinterpret_cast<HWND>(wParam);
  // A disabled control gets no mouse input, so a right click on it arrives with the child itself
  // as target; the clone is then looked up by position. An lParam of -1 means the keyboard, which
  // has no position. The casts to short keep coordinates negative on a monitor left of or above
  // the main one.
  if (target == child && c && c->cloneWindows && lParam != -1) {
    const POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    for (INT32 i = 0; i < c->cloneCount; ++i) {
      RECT r{};
      if (c->cloneWindows[i] && GetWindowRect(c->cloneWindows[i], &r) && PtInRect(&r, pt)) {
        target = c->cloneWindows[i];
        break;
      }
    }
  }
  if (c && (MyTabPermissionAllowsEdit(c) || IsSharedMyTabAdmin(ctx))) {
    if (ShowMyTabContextMenu(child, target, lParam)) {
      c = GetMyTabContext(child, ctx);
      if (c && (c->flags & mytab::kFlagRebuild)) {
        BYTE* ui = GetSheetUiState(ctx);
        HWND waiting = CreateDialogParamW(g_hDlgResInst, MAKEINTRESOURCEW(kWaitingId), child, Prc_DocMyTabWaitingProc,
                                          reinterpret_cast<LPARAM>(ctx));
        // InitChild reads the waiting window from the sheet's state to run its progress bar, so it
        // is stored before the update and cleared after, when the handle is no longer valid.
        if (ui) StoreField(ui, mytab::kUiWaitingWindow, waiting);
        UpdateMyTabChild(GetParent(child), ctx, TRUE, FALSE);
        if (waiting) DestroyWindow(waiting);
        if (ui) StoreField<HWND>(ui, mytab::kUiWaitingWindow, nullptr);
      }
      return 0;
    }
    const int id = target ? GetDlgCtrlID(target) : 0;
    if (id == kMyTabMoreInfo || id == kMyTabNoMoreInfo) return 0;
  }
  const BYTE* ui = GetSheetUiState(ctx);
  if (const INT32* pairs = ui ? LoadField<INT32*>(ui, mytab::kUiHelpPairs) : nullptr)
    ShowDriverHelp(target, HELP_CONTEXTMENU, reinterpret_cast<ULONG_PTR>(pairs));
  return 0;
}

// The source page whose control the window is: its page-table row, or -1.
int SourceRowOf(const Context* c, HWND control) {
  for (INT32 i = 0; c && c->cloneWindows && c->clones && i < c->cloneCount; ++i)
    if (c->cloneWindows[i] == control) return c->clones->rows[i].row;
  return -1;
}

INT_PTR ChildHelp(HWND child, const void* ctx, LPARAM lParam) {
  const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
  if (!info || info->iCtrlId == kMyTabMoreInfo || info->iCtrlId == kMyTabNoMoreInfo) return 0;
  HWND control = static_cast<HWND>(info->hItemHandle);
  const Context* c = GetMyTabContext(child, ctx);
  // A clone's help is its source page's: the page answers from its own pairs.
  if (const MyTabSourcePage* p = MyTabPageRow(SourceRowOf(c, control)); p && p->proc) {
    // Called directly and not through the dispatch, so that the other pages do not answer for a
    // control that is not theirs.
    p->proc(child, WM_HELP, 0, lParam);
    return 0;
  }
  const BYTE* ui = GetSheetUiState(ctx);
  if (const INT32* pairs = ui ? LoadField<INT32*>(ui, mytab::kUiHelpPairs) : nullptr)
    ShowDriverHelp(control, HELP_WM_HELP, reinterpret_cast<ULONG_PTR>(pairs));
  return 0;
}

LRESULT CALLBACK MyTabCloneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND child = GetParent(window);
  Context* c = GetMyTabContext(child, ChildContext(child));
  INT32 index = -1;
  // The child and its context are looked up for each message, and the index found is also the one
  // of the clone's row and saved procedure.
  for (INT32 i = 0; c && c->cloneWindows && i < c->cloneCount; ++i)
    if (c->cloneWindows[i] == window) index = i;
  if (index < 0) return 0;
  if (message == WM_SETFOCUS && c->clones) {
    // Keep the clone's group in view, 4 pixels from the edges.
    INT32 first = index;
    while (first > 0 && !(c->clones->rows[first].place & 1)) --first;
    INT32 last = index;
    while (last + 1 < c->cloneCount && !(c->clones->rows[last + 1].place & 1)) ++last;
    RECT group{}, r{};
    bool any = false;
    for (INT32 i = first; i <= last; ++i)
      if (c->cloneWindows[i] && GetWindowRect(c->cloneWindows[i], &r)) {
        if (!any) group = r, any = true;
        else UnionRect(&group, &group, &r);
      }
    RECT visible{};
    GetWindowRect(child, &visible);
    if (any) {
      INT32 pos = c->scrollPos;
      // All rectangles are in screen pixels. A group that ends at 520 in a view that ends at 500
      // moves the position by 24, which leaves its lower edge at 496. The clamp keeps the result
      // within the scroll range.
      if (group.bottom + 4 > visible.bottom) pos += group.bottom - visible.bottom + 4;
      if (group.top < visible.top + 4) pos += group.top - visible.top - 4;
      pos = std::clamp(pos, 0, std::max(c->scrollMax, 0));
      HWND page = GetParent(child);
      ScrollMyTabChild(page, page ? GetDlgItem(page, kMyTabScrollBar) : nullptr, c, pos);
    }
  }
  WNDPROC previous = c->savedProcs ? c->savedProcs[index] : nullptr;
  return previous ? CallWindowProcW(previous, window, message, wParam, lParam) : 0;
}

}  // namespace

INT32 MyTabContentHeight(const mytab::Context* c) { return c ? c->contentHeight : 0; }

// Offers one message to the procedure of each hosted page in turn, with the child posing as that
// page's window. Meanwhile the clones have their own window procedures back. The result is that of
// the last page asked.
INT_PTR DispatchToMyTabPages(HWND child, UINT message, WPARAM wParam, LPARAM lParam, const void* ctx) {
  Context* c = GetMyTabContext(child, ctx);
  if (!c || !c->pageRows) return 0;
  UnsubclassClones(c);
  std::unique_ptr<StopIconPlaces> icons;
  // Only the outermost dispatch swaps the icon places; a nested one finds them swapped already.
  // They are restored when this pointer goes out of scope on return.
  if (t_dispatchDepth == 0) icons = std::make_unique<StopIconPlaces>(c);
  ++t_dispatchDepth;
  INT_PTR result = 0;
  INT32 changed = 0;
  const LONG_PTR ownId = GetWindowLongPtrW(child, GWLP_ID);
  const auto* hdr = message == WM_NOTIFY ? reinterpret_cast<const NMHDR*>(lParam) : nullptr;
  const INT32 pages = std::min(c->pageCount, static_cast<INT32>(mytab::kPageRows));
  for (INT32 k = 0; k < pages; ++k) {
    const MyTabSourcePage* p = MyTabPageRow(c->pageRows->row[k]);
    if (!p || !p->proc) continue;
    // Cleared for each page so that its own answer can be read, then gathered in the local value.
    // Without that, a later page with no change would wipe out an earlier page's.
    c->changed = 0;
    // The constraint engine finds a page's items by the window's id.
    SetWindowLongPtrW(child, GWLP_ID, p->templateId);
    result = p->proc(child, message, wParam, lParam);
    c = GetMyTabContext(child, ctx);
    // The procedure closed the context, so neither the clones nor the page list may be touched any
    // more. Only the depth is corrected, or later dispatches would take themselves for nested.
    if (!c) {
      --t_dispatchDepth;
      return result;
    }
    changed |= c->changed;
    // A command belongs to one page and a refused PSN_KILLACTIVE must hold, so a result other than
    // 0 ends the round. For other messages the remaining pages are still asked.
    if (result != 0 && ((message == WM_COMMAND && LOWORD(wParam) != kMyTabDefault) ||
                        (hdr && hdr->code == static_cast<UINT>(PSN_KILLACTIVE))))
      break;
  }
  SetWindowLongPtrW(child, GWLP_ID, ownId);
  c->changed = changed;
  // A nested dispatch must leave the clones plain, because the outer page procedure is still at
  // work on them.
  if (--t_dispatchDepth == 0) SubclassClones(c);
  return result;
}

// Each message passes the preset bar first, then the custom paper list, the device library's hook
// and the combo box tips, and reaches the switch last.
INT_PTR Prc_DocMyTabChildProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const void* ctx = message == WM_INITDIALOG ? reinterpret_cast<const void*>(lParam) : ChildContext(window);
  HWND page = GetParent(window);
  PresetBarProc(page, message, wParam, lParam);
  if (message == WM_INITDIALOG) {
    // The custom paper list of the My Tab page.
    SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(ctx));
    BuildCustomPaperList(page, message, wParam, ctx);
  } else if (message == WM_DESTROY) {
    FreeCustomPaperList(page, ctx);
  }
  if (auto hook = reinterpret_cast<DDProcDlgProcFn>(DeviceLibraryEntry(kDDProc_DlgProc))) {
    INT32 handled = 0;
    const INT_PTR r = hook(kChildId, window, message, wParam, lParam, &handled);
    // A message the device library has handled goes no further, so neither the tips nor the code
    // below see it. The context was stored earlier for WM_INITDIALOG, so later messages still find
    // it.
    if (handled) return r;
  }
  ComboTipDlgHook(window, message, wParam, lParam);
  switch (message) {
    case WM_INITDIALOG:
      return InitChild(window, ctx);
    case WM_DESTROY:
      TeardownChild(window, ctx);
      return 0;
    case WM_PAINT:
      PaintGuide(window, ctx);
      return 1;
    case WM_DRAWITEM: {
      Context* c = GetMyTabContext(window, ctx);
      const DWORD magic = c ? c->magic : 0;
      // The mark holds kMagic while the pages draw and then gets its former value back, on the
      // context fetched again after the dispatch.
      if (c) c->magic = mytab::kMagic;
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item && item->CtlID == static_cast<UINT>(kGuideIcon)) DrawHintIcon(window, item);
      const INT_PTR r = DispatchToMyTabPages(window, message, wParam, lParam, ctx);
      if ((c = GetMyTabContext(window, ctx))) c->magic = magic;
      return r;
    }
    case WM_MEASUREITEM:
      return DispatchToMyTabPages(window, message, wParam, lParam, ctx);
    case WM_NOTIFY:
      return ChildNotify(window, ctx, wParam, lParam);
    case WM_HELP:
      return ChildHelp(window, ctx, lParam);
    case WM_CONTEXTMENU:
      return ChildContextMenu(window, ctx, wParam, lParam);
    case WM_COMMAND:
      return ChildCommand(window, ctx, wParam, lParam);
    default:
      return 0;
  }
}

INT_PTR Prc_DocMyTabWaitingProc(HWND window, UINT message, WPARAM, LPARAM lParam) {
  if (message != WM_INITDIALOG) return 0;
  ReplaceDlgDispStringCmn(window, GetCommonDispStringTable());
  if (const DlgDispString* table = FindDispStringTable("Dlg_MyTab_Waiting")) ReplaceDlgDispString(window, table);
  HWND bar = GetDlgItem(window, kWaitingProgress);
  // The range must agree with the positions AnimateMyTabProgress sends: up to 100 on Vista and
  // later, up to 1000 before.
  SendMessageW(bar, PBM_SETRANGE32, 0, IsVistaOrLater() ? 100 : 1000);
  SendMessageW(bar, PBM_SETSTEP, 10, 0);
  SetWindowLongPtrW(window, DWLP_USER, lParam);
  (void)kWaitingText;
  return 0;
}
