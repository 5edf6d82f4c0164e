// The Stamp/Composition page (template 104): the watermark chosen from the
// sheet's watermark lists, the overlay (forms on the computer, forms of the
// printer, or device overlays, by the model's overlay kind), header/footer,
// numbering, date/time and page number, and copy protection. Every change
// runs the constraint engine and is taken back when the engine refuses it.
// The dialogs the page opens are called by name; one that is missing counts
// as cancelled.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "constraints/constraints.h"
#include "constraints/cst_items.h"
#include "constraints/hints.h"
#include "dialogs/stamp_dialogs.h"
#include "dialogs/stamp_lists.h"
#include "files/cipher.h"
#include "files/credential_store.h"
#include "model/disp_strings.h"
#include "model/fixed_tables.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "model/option_texts.h"
#include "model/text_box_limits.h"
#include "pages/device_overlay_table.h"
#include "mytab/mytab_host.h"
#include "pages/page_frame.h"
#include "pages/page_shape.h"
#include "pages/pages.h"
#include "pages/preview.h"
#include "password_cipher.h"
#include "plat/commctrl.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/spooler.h"
#include "settings/control_support.h"
#include "settings/dialog_helpers.h"
#include "settings/host_options.h"
#include "settings/overlay_form_list.h"
#include "settings/paper_geometry.h"
#include "settings/settings_rules.h"
#include "settings/sheet_diagnostics.h"
#include "settings/sheet_context.h"
#include "settings/user_key.h"
#include "settings/watermark_lists.h"

// Moves values between the page's controls and the sheet's OEMDEV settings. RunDocumentPage
// reaches the handlers through kStampPage; a change is stored, judged by Constrain, put back if
// refused, then reported through Changed, and UpdateStampPageStates works out afresh what is
// enabled. The watermark lists, overlay forms and preview record lie in the sheet's UI state and
// are reached by byte offset through LoadUi and StoreUi. Activation has to fill a list before
// selecting in it. InitStampPage and DestroyStampPage must run in pairs, as they count the users
// of the preview record; the former also fills g_StampFacts.
StampDialogFacts g_StampFacts;

namespace {

constexpr INT32 kPage = 104;
HWND g_StampTooltip;

constexpr int kWmkOn = 1208, kWmkList = 1280, kWmkEdit = 1255, kHfOn = 1202, kHfDevice = 2116, kHfEdit = 1162,
              kNumberingOn = 2338, kNumberingEdit = 2339, kDateTimeOn = 2113, kPageNoOn = 2114, kDateTimeEdit = 2115,
              kCopyProtectOn = 1164, kCopyGuard = 3175, kCopyProtectEdit = 1166, kDefault = 1032,
              kOvlMode = 3104, kOvlOn = 1205, kOvlList = 1326, kOvlInfoText = 3106, kOvlCreate = 1276,
              kOvlInfo = 1279, kOvlInfoDevice = 3107, kOvlPages = 1272, kOvlPlacement = 1275, kIconGrid = 1123;

// SheetUiState fields of the page (PostScript layouts).
constexpr size_t kUiOvlInfoFirst = 8, kUiOvlInfoOther = 16, kUiWmkPreview = 60, kUiStampCount = 68,
                 kUiCustomColours = 72, kUiWmkFontList = 200, kUiDeviceQuery = 283, kUiCopyPasswordCheck = sheet::kUiCopyPasswordCheck;
// InitStampPage allocates this much zeroed memory; FillWatermarkPreview writes the first 48 bytes
// of it, twelve INT32 values.
constexpr size_t kWmkPreviewBytes = 300;

// Control id and help topic in pairs, ended by 0, 0; several controls may share one topic, as 1208
// and 1280 share 5010.
constexpr INT32 kHelpIds[] = {
    1131, 9570, 1132, 9570, 1133, 9580, 1134, 9590, 1208, 5010, 1280, 5010, 1255, 5350, 1056, 5030, 1054, 5040,
    1234, 5050, 1202, 5360, 2116, 5360, 1162, 5362, 1164, 5370, 3175, 5370, 2191, 5370, 1166, 5372, 2113, 5390,
    2114, 5392, 2115, 5394, 1205, 5380, 1219, 4020, 1326, 4020, 1276, 4050, 3103, 5381, 3104, 5381, 1279, 4080,
    3107, 5382, 1210, 4080, 1271, 4030, 1272, 4030, 1274, 4040, 1275, 4040, 1201, 9520, 1130, 11000, 1032, 9510,
    2338, 5410, 2339, 5411, 1199, -1,   1235, -1,   1123, -1,   1069, -1,   1135, -1,   1074, -1,   1015, -1,
    1016, -1,   0,    0};
// Ended by 0. The list goes to DisableReadOnlyControls, the last step of UpdateStampPageStates,
// and into kStampPage.
constexpr INT32 kReadOnly[] = {1235, 1123, 1130, 1131, 1132, 1133, 1134, 1326, 1272, 1275, 1276, 1205, 3103, 3104,
                               3106, 1032, 1208, 1280, 1056, 1054, 1234, 2113, 2114, 1202, 2116, 1164, 2338, 3175, 0};

// Stands in a value-initialised table while no model is loaded, so flags can be read without a
// null test.
const ModelTable& Model() {
  static const ModelTable kNone{};
  return g_pModelTable ? *g_pModelTable : kNone;
}
HWND Item(HWND page, int id) { return GetDlgItem(page, id); }
// Anything but unchecked counts as on, so an indeterminate box reads as ticked; a missing control
// reads as off.
bool Checked(HWND page, int id) { return SendMessageW(Item(page, id), BM_GETCHECK, 0, 0) != BST_UNCHECKED; }
void SetCheck(HWND page, int id, bool on) {
  if (HWND c = Item(page, id)) SendMessageW(c, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}
// The control id names the setting that was changed. Activation, Default and the overlay
// information dialog pass 0, because there no single control is behind the change.
int Constrain(HWND page, int control) { return DoConstraints(0, page, g_StampTooltip, static_cast<WORD>(control), -1); }
// Both results ask for the change to be taken back. The callers do that themselves, from values
// they saved before the pass.
bool Refused(int r) { return r == kCstRefused || r == kCstConflict; }
void RepaintPage(HWND page) { InvalidateRect(page, nullptr, FALSE); }
void RepaintGrid(HWND page) {
  if (HWND grid = Item(page, kIconGrid)) InvalidateRect(grid, nullptr, FALSE);
}
void Changed(HWND page, const void* ctx, OEMDEV* s) {
  NotifyPageChanged(page, ctx);
  MarkPresetChanged(page, s);
}
// The overlay kind of the model: 1 forms on the computer, 0 forms of the
// printer, 2 forms on the computer and device overlays.
INT32 OverlayKind() { return Model().nOverlayDlgType; }

// The UI state of a PostScript sheet; the fax core's layout keeps these
// fields elsewhere, so the page leaves them alone there.
BYTE* StampUi(const void* ctx) {
  const SheetKind kind = GetSheetKind(ctx);
  return kind == SheetKind::PsDocument || kind == SheetKind::PsPrinter ? GetSheetUiState(ctx) : nullptr;
}
// Copies bytes instead of using a typed pointer, because an offset such as 283 is not aligned for
// a 4-byte value. Without a PostScript UI state the result is zero, so pointers read as null and
// counts as 0.
template <class T>
T LoadUi(const void* ctx, size_t offset) {
  T v{};
  if (const BYTE* ui = StampUi(ctx)) std::memcpy(&v, ui + offset, sizeof v);
  return v;
}
// Drops the value silently when the sheet has no such UI state, so on a fax sheet a stored value
// cannot be read back.
template <class T>
void StoreUi(const void* ctx, size_t offset, T v) {
  if (BYTE* ui = StampUi(ctx)) std::memcpy(ui + offset, &v, sizeof v);
}

// A control without a constraint item, or a table that is not loaded, counts as not disabled.
bool RuleDisabled(int control) {
  const int i = FindConstraintItemByControl(control);
  return i >= 0 && g_pConstraintItems && g_pConstraintItems[i].bRuleDisabled;
}
// Enabled when visible, unless the control's constraint item is disabled by
// the rules.
void EnableUnlessLocked(HWND page, int id) {
  if (HWND c = Item(page, id)) EnableVisibleWindow(c, !RuleDisabled(id));
}

// --- Watermark ---

struct WatermarkLists {
  DWORD publicCount = 0, privateCount = 0, orderCount = 0;
  WMInfo* publicList = nullptr;
  WMInfo* privateList = nullptr;
  WMOrderRecord* order = nullptr;
};
// Copies counts and pointers but not the records, so writing through a returned pointer changes
// the sheet's own lists. RestoreBuiltInWatermarks depends on that.
WatermarkLists SheetWatermarkLists(const void* ctx) {
  WatermarkLists w;
  const BYTE* ui = StampUi(ctx);
  if (!ui) return w;
  std::memcpy(&w.publicCount, ui + sheet::kUiPublicWmkCount, 4);
  std::memcpy(&w.publicList, ui + sheet::kUiPublicWmkList, sizeof(void*));
  std::memcpy(&w.privateCount, ui + sheet::kUiPrivateWmkCount, 4);
  std::memcpy(&w.privateList, ui + sheet::kUiPrivateWmkList, sizeof(void*));
  std::memcpy(&w.orderCount, ui + sheet::kUiWmkOrderCount, 4);
  std::memcpy(&w.order, ui + sheet::kUiWmkOrderList, sizeof(void*));
  // A null list gets the count 0, so loops bounded by the count need no null test of their own.
  if (!w.publicList) w.publicCount = 0;
  if (!w.privateList) w.privateCount = 0;
  if (!w.order) w.orderCount = 0;
  return w;
}

// The WMInfo an order record names, in the public or the private list.
WMInfo* FindWatermarkOfItem(const void* ctx, const WMOrderRecord* order) {
  if (!order) return nullptr;
  const WatermarkLists w = SheetWatermarkLists(ctx);
  // The record's bPublic picks the list before names are compared, which keeps a shared and a
  // private watermark of the same name apart.
  WMInfo* list = order->bPublic ? w.publicList : w.privateList;
  const DWORD count = order->bPublic ? w.publicCount : w.privateCount;
  for (DWORD i = 0; list && i < count; ++i)
    if (IsSameListEntryName(order, &list[i])) return &list[i];
  return nullptr;
}

// Item data is a pointer into the sheet's order list, set by FillWatermarkList. An index outside
// the list box gives LB_ERR, turned into null here so that FindWatermarkOfItem can take the result
// as it is.
const WMOrderRecord* ListRecord(HWND page, LRESULT index) {
  const LRESULT data = SendMessageW(Item(page, kWmkList), LB_GETITEMDATA, static_cast<WPARAM>(index), 0);
  return data == LB_ERR ? nullptr : reinterpret_cast<const WMOrderRecord*>(data);
}

// The items point into the order list, so the box has to be filled again after the watermark
// dialog or Default may have altered that list. Redrawing is off meanwhile and must be switched on
// again at the end.
void FillWatermarkList(HWND page, const void* ctx) {
  HWND list = Item(page, kWmkList);
  if (!list) return;
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  const WatermarkLists w = SheetWatermarkLists(ctx);
  for (DWORD i = 0; i < w.orderCount; ++i) {
    WCHAR title[33] = {};
    std::memcpy(title, w.order[i].szTitle, sizeof w.order[i].szTitle);
    const LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(title));
    if (at >= 0) SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&w.order[i]));
  }
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
}

// Returns false when nothing is selected or the item has no watermark behind it, and then leaves
// the settings untouched. Position and watermark are written together so that they keep naming the
// same entry. A page without the list returns true: there is nothing to read and the settings
// stand.
bool ReadWatermarkSel(HWND page, const void* ctx, OEMDEV* s) {
  HWND list = Item(page, kWmkList);
  if (!list) return true;
  const LRESULT sel = SendMessageW(list, LB_GETCURSEL, 0, 0);
  if (sel < 0) return false;
  const WMInfo* wm = FindWatermarkOfItem(ctx, ListRecord(page, sel));
  if (!wm) return false;
  s->WmkInfo = *wm;
  s->wWmkListPos = static_cast<WORD>(sel);
  return true;
}

// Compares the two fixed-size fields byte for byte, including what follows a terminator. Other
// members of WMInfo are not looked at, so a difference in them alone counts as the same.
bool SameTexts(const WMInfo& a, const WMInfo& b) {
  return std::memcmp(a.szWmkTitle, b.szWmkTitle, sizeof a.szWmkTitle) == 0 &&
         std::memcmp(a.szWmkStr, b.szWmkStr, sizeof a.szWmkStr) == 0;
}

// Declared ahead because the two functions that set list selections call it before its definition.
void UpdateStampPageStates(HWND page, const void* ctx);

// Brings the stored position, the watermark copied into the settings and the list box into
// agreement. The list must have been filled already, since both the count and the records come
// from it.
void SetWatermarkListSel(HWND page, const void* ctx, OEMDEV* s) {
  HWND list = Item(page, kWmkList);
  const LRESULT count = list ? SendMessageW(list, LB_GETCOUNT, 0, 0) : 0;
  // Position 5 in a list of five items is past the end (the last is 4) and becomes 0. Position 0
  // is left alone even when the list is empty, so an empty list does not mark the sheet as
  // changed.
  if (s->wWmkListPos >= count && s->wWmkListPos != 0) {
    s->wWmkListPos = 0;
    Changed(page, ctx, s);
  }
  if (list) {
    // The settings hold a copy of the watermark, which goes stale when the entry is edited; a
    // different title or text makes the entry win.
    if (const WMInfo* wm = FindWatermarkOfItem(ctx, ListRecord(page, s->wWmkListPos)); wm && !SameTexts(*wm, s->WmkInfo)) {
      s->WmkInfo = *wm;
      Changed(page, ctx, s);
    }
  }
  UpdateStampPageStates(page, ctx);
  // LB_SETCURSEL sends no LBN_SELCHANGE, so this does not lead back into OnWatermarkList.
  if (list) SendMessageW(list, LB_SETCURSEL, s->wWmkListPos, 0);
}

// The paper of the watermark previews, in 0.1 mm, 1/100 inch and points.
void FillWatermarkPreview(const void* ctx, const OEMDEV* s) {
  // The record belongs to the UI state and is allocated at page initialisation; where it is null,
  // as on a fax sheet, there is nothing to fill.
  BYTE* record = LoadUi<BYTE*>(ctx, kUiWmkPreview);
  if (!record) return;
  SIZE paper{};
  GetPaperDimensions(GetSheetPublicDevmode(ctx), s, nullptr, s->nPaperSize, FALSE, &paper, nullptr);
  // Width and height sit at indexes 2 and 3 in 0.1 mm, at 6 and 7 in 1/100 inch and at 10 and 11
  // in points. The other elements stay 0.
  INT32 v[12] = {};
  const bool portrait = s->nOrientation == 1;
  // Orientation 1 keeps the paper as measured; other values swap the sides.
  v[2] = portrait ? paper.cx : paper.cy;
  v[3] = portrait ? paper.cy : paper.cx;
  // Adding 127, half of 254, rounds to the nearest unit. Portrait A4 of 2100 by 2970 gives 827 by
  // 1169, and the next two lines turn that into 595 by 841 points, cutting the fraction.
  v[6] = (v[2] * 100 + 127) / 254;
  v[7] = (v[3] * 100 + 127) / 254;
  v[10] = v[6] * 72 / 100;
  v[11] = v[7] * 72 / 100;
  std::memcpy(record, v, sizeof v);
}

// The watermark previews take the watermark in force; the icon grid shows it.
void UpdateWatermarkPreview(HWND page, const void* ctx, const OEMDEV* s) {
  CallSetFontOfWatermark(LoadUi<void*>(ctx, kUiWmkPreview), &s->WmkInfo);
  RepaintGrid(page);
}

// --- Overlay ---

OpenFormList* SheetFormList(const void* ctx) { return OverlayKind() != 0 ? LoadUi<OpenFormList*>(ctx, sheet::kUiOverlayFormList) : nullptr; }
// One slot of the UI state holds either list type, and the model's overlay kind says which. At
// most one of the two accessors returns a list, so the slot must be read through them, not
// directly.
OpenFormNumberList* SheetNumberList(const void* ctx) {
  return OverlayKind() == 0 ? LoadUi<OpenFormNumberList*>(ctx, sheet::kUiOverlayFormList) : nullptr;
}
// The limit ends the walk even if the links form a loop. A null list counts as empty.
int FormCount(const OpenFormList* l) {
  int n = 0;
  for (const FormListEntry* e = l ? l->pFirst : nullptr; e && n < 10000; e = e->pNext) ++n;
  return n;
}
// The entry at the position, or the last one when the list is shorter.
const FormListEntry* FormAt(const OpenFormList* l, int pos) {
  // With three entries, position 1 gives the second and position 7 the third. A position of -1
  // would also give the last one, which is why callers test for -1 first. An empty list gives
  // null.
  const FormListEntry* last = nullptr;
  int i = 0;
  for (const FormListEntry* e = l ? l->pFirst : nullptr; e && i < 10000; e = e->pNext, ++i) {
    if (i == pos) return e;
    last = e;
  }
  return last;
}
// The form file's name and extension, and its form name (the 8-bit name, or
// the UTF-16 one when that is empty).
std::u16string FileNameOf(const FormListEntry* e) {
  std::u16string path = e && e->pszPath ? std::u16string(e->pszPath) : std::u16string();
  // Accepts both separators: "C:\forms\a.frm" gives "a.frm". A path without a separator is
  // returned whole.
  const size_t cut = path.find_last_of(u"\\/");
  return cut == std::u16string::npos ? path : path.substr(cut + 1);
}
std::u16string FormNameOf(const FormListEntry* e) {
  if (!e) return {};
  char name8[81] = {};
  // The 8-bit field takes bytes 16 to 95 of the header. Copying its 80 bytes into 81 zeroed ones
  // ends a name that fills the field.
  std::memcpy(name8, e->Header + 16, 80);
  if (name8[0]) {
    WCHAR w[81] = {};
    MultiByteToWideChar(CP_ACP, 0, name8, -1, w, 80);
    return w;
  }
  WCHAR w[65] = {};
  // The UTF-16 field follows at byte 96 (16 + 80) and holds 64 units; the 65th, zero, ends a full
  // one.
  std::memcpy(w, e->Header + 96, 128);
  return w;
}
// File "a.frm" with form name "Letter" gives "a.frm (Letter)" after the lead; without a form name
// the file name stands alone. The lead indents forms listed below a group heading.
std::u16string FormText(const FormListEntry* e, const char16_t* lead) {
  const std::u16string file = FileNameOf(e), form = FormNameOf(e);
  return form.empty() ? lead + file : lead + file + u" (" + form + u")";
}
// Reads no further than the field's size, as a key or name that fills its field need not have a
// terminator.
std::u16string Ansi(const char* text, size_t bytes) {
  std::string t(text, strnlen(text, bytes));
  WCHAR w[130] = {};
  MultiByteToWideChar(CP_ACP, 0, t.c_str(), -1, w, 129);
  return w;
}
std::u16string Single(const WCHAR* text) { return text ? std::u16string(text) : std::u16string(); }
std::u16string Label(int index) { return Single(g_DispTexts.szOvlInfoLabels[index]); }

// Kind 1 needs only bEnable2p. Kind 2 also needs switch value 2, the one that works with the form
// list. Kind 0 does not use two forms.
bool TwoForms(const OEMDEV* s) {
  return s->bEnable2p && (OverlayKind() == 1 || (OverlayKind() == 2 && s->nOverlay_Switch_op == 2));
}

// A failed insert returns a negative value and gets no item data. Group headings are added with
// null data, which tells them from forms.
void AddListItem(HWND list, const std::u16string& text, const void* data) {
  const LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  if (at >= 0) SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(data));
}

// Lays the list out in one of three ways: printer form records for kind 0, two headed groups when
// TwoForms holds, otherwise one plain item per form. It can clear bEnable2p, so code that depends
// on that flag should run after it.
void FillOverlayList(HWND page, const void* ctx, OEMDEV* s) {
  HWND list = Item(page, kOvlList);
  if (!list) return;
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  if (OverlayKind() == 0) {
    const OpenFormNumberList* l = SheetNumberList(ctx);
    int guard = 0;
    for (const FormNumberRecord* r = l ? l->pFirst : nullptr; r && guard < 10000; r = r->pNext, ++guard) {
      if (!r->bListed) continue;
      std::u16string location;
      // Finds the name of the record's location by value. With no match the name stays empty and
      // the item is still listed.
      for (int i = 0; const FeatureOptionHead* o = OptionListAt(Model().pOvlFormLocationList, i); ++i)
        if (o->nValue == r->nLocation) {
          const auto* f = reinterpret_cast<const FeatureOption*>(o);
          WCHAR name[49] = {};
          std::memcpy(name, f->szName, sizeof f->szName);
          location = name;
          break;
        }
      const std::u16string key = Ansi(r->szKey, sizeof r->szKey), form = Ansi(r->szFormName, sizeof r->szFormName);
      // Key "12", form "Invoice" and location "Disk" give "12 (Invoice) Disk"; without a form name
      // it is "12 Disk".
      AddListItem(list, form.empty() ? key + u" " + location : key + u" (" + form + u") " + location, r);
    }
  } else if (const OpenFormList* l = SheetFormList(ctx); TwoForms(s)) {
    // The items come out as heading, form, heading, form, so the forms are items 1 and 3.
    // OnOverlayInfo fetches them by those indexes.
    const INT16 positions[2] = {s->nFormListPos, s->nFormListPos2p};
    for (int group = 0; group < 2; ++group) {
      AddListItem(list, Label(7 + group), nullptr);
      if (positions[group] == -1) {
        // -1 means that one group has no form, so two-form use is dropped and the list is built
        // again. With bEnable2p at 0 TwoForms is false, so the nested call takes the plain branch
        // and cannot come back here.
        s->bEnable2p = 0;
        SendMessageW(list, WM_SETREDRAW, TRUE, 0);
        FillOverlayList(page, ctx, s);
        return;
      }
      if (const FormListEntry* e = FormAt(l, positions[group])) AddListItem(list, FormText(e, u" "), e);
    }
  } else {
    int guard = 0;
    for (const FormListEntry* e = l ? l->pFirst : nullptr; e && guard < 10000; e = e->pNext, ++guard)
      AddListItem(list, FormText(e, u""), e);
  }
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
}

void SetOverlayListSel(HWND page, const void* ctx, OEMDEV* s) {
  HWND list = Item(page, kOvlList);
  if (!list) return;
  // The two-form layout mixes headings and forms, so no single item stands for the setting and the
  // selection is cleared.
  if (s->bEnable2p && s->nOverlay_Switch_op == 2) {
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    return;
  }
  const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  // Position 3 with two forms left becomes 0; with an empty list it becomes -1, which LB_SETCURSEL
  // takes as no selection.
  if (s->nFormListPos >= count) {
    s->nFormListPos = count > 0 ? 0 : -1;
    Changed(page, ctx, s);
    UpdateStampPageStates(page, ctx);
    RepaintPage(page);
  }
  SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(s->nFormListPos), 0);
}

// Returns false, with nothing written, when no item is selected; a page without the list counts as
// read.
bool ReadOverlaySel(HWND page, const void* ctx, OEMDEV* s) {
  HWND list = Item(page, kOvlList);
  if (!list) return true;
  const LRESULT sel = SendMessageW(list, LB_GETCURSEL, 0, 0);
  if (sel < 0) return false;
  s->nFormListPos = static_cast<INT16>(sel);
  // A form of the printer is known by its key and location as well as by its position, so these
  // are stored too. The name is cleared first so that a shorter key leaves no tail of the old one.
  if (OverlayKind() == 0) {
    const LRESULT data = SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(sel), 0);
    std::memset(s->szOvlFname_PS, 0, sizeof s->szOvlFname_PS);
    if (data && data != LB_ERR) {
      const auto* r = reinterpret_cast<const FormNumberRecord*>(data);
      const std::u16string key = Ansi(r->szKey, sizeof r->szKey);
      // Copies at most 40 units into a field that is read as 41 elsewhere, which keeps the cleared
      // last unit as terminator.
      std::memcpy(s->szOvlFname_PS, key.c_str(), std::min<size_t>(key.size(), 40) * sizeof(WCHAR));
      s->dwOvlSrcType = r->nLocation;
    } else if (const OEMDEV* d = GetSheetDefaultDocSettings(ctx)) {
      s->dwOvlSrcType = d->dwOvlSrcType;
    }
  }
  return true;
}

std::u16string DeviceOverlayName(const void* ctx, int number) {
  const DeviceOverlayEntry* table = GetDeviceOverlayTable(ctx);
  // Overlay numbers start at 1, so number 1 reads table[0]. Zero, a number beyond kDeviceOverlays
  // or a missing table gives an empty name.
  if (!table || number < 1 || number > sheet::kDeviceOverlays) return {};
  WCHAR name[48] = {};
  std::memcpy(name, table[number - 1].szName, 47 * sizeof(WCHAR));
  return name;
}
std::u16string DevOvlText(const char* key) {
  WCHAR t[48] = {};
  GetDevOvlText(key, t, 48);
  return t;
}

// Builds the text from scratch each time. When neither device overlays nor two forms are in use it
// stays empty, which clears what was shown before.
void UpdateOverlayInfoText(HWND page, const void* ctx, const OEMDEV* s) {
  HWND edit = Item(page, kOvlInfoText);
  if (!edit) return;
  std::u16string text;
  if (OverlayKind() == 2 && s->nOverlay_Switch_op == 3) {
    const auto& d = s->DevOvlInfo;
    // With the same-surface flag set, the back takes the front's number: front 4 shows overlay 4
    // on both sides, whatever DevOvlBack holds. Each side's print flag still decides whether its
    // name or the OFF text appears.
    const int back = d.bDevOvlSameSurface ? d.DevOvlSurface.nDevOvlNo : d.DevOvlBack.nDevOvlNo;
    text = DevOvlText("DevOvlSurface") + u"\r\n  " +
           (d.bDevOvlSurfacePrint ? DeviceOverlayName(ctx, d.DevOvlSurface.nDevOvlNo) : DevOvlText("DevOvl_OFF")) +
           u"\r\n" + DevOvlText("DevOvlBack") + u"\r\n  " +
           (d.bDevOvlBackPrint ? DeviceOverlayName(ctx, back) : DevOvlText("DevOvl_OFF"));
  } else if (TwoForms(s)) {
    const OpenFormList* l = SheetFormList(ctx);
    const INT16 positions[2] = {s->nFormListPos, s->nFormListPos2p};
    for (int group = 0; group < 2; ++group) {
      text += Label(7 + group) + u"\r\n";
      // An empty line stands for a group without a form, so the layout under the headings keeps
      // its shape.
      if (positions[group] == -1) {
        text += u"\r\n";
      } else if (const FormListEntry* e = FormAt(l, positions[group])) {
        text += FormText(e, u"  ") + u"\r\n";
      }
    }
  }
  // The text is cut at 259 characters before it goes to the control.
  if (text.size() > 259) text.resize(259);
  SetWindowTextW(edit, text.c_str());
}

void FillOverlayModeCombo(HWND page) {
  FillOptionCombo(Item(page, kOvlMode), g_OverlaySwitchList);
}

// Picks the combo entry of the value, or none.
void RefreshCombo(HWND page, int id, INT32 value) {
  if (HWND c = Item(page, id)) SelectItemByValue(c, value);
}

// The selected form's entry in its storage: "Form<n>" in the printer's
// per-user key or in the form INI file; the form file must still read.
bool SelectedFormReads(const OpenFormList* l, INT16 pos) {
  // Stored entries are numbered from 1 and list positions from 0, so position 0 looks up "Form1".
  const std::u16string valueName = u"Form" + [&] {
    std::string n = std::to_string(pos + 1);
    return std::u16string(n.begin(), n.end());
  }();
  // One zeroed unit more than the queries may fill. The registry can return a string without its
  // terminator, and this unit then ends it.
  WCHAR path[kFormListPathUnits + 1] = {};
  if (l->bIniFile) {
    GetPrivateProfileStringW(l->szIniSection, valueName.c_str(), u"", path, kFormListPathUnits, l->szIniPath);
  } else {
    DWORD type = 0, bytes = kFormListPathUnits * sizeof(WCHAR);
    if (!l->hKey || RegQueryValueExW(l->hKey, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(path),
                                     &bytes) != ERROR_SUCCESS ||
        type != REG_SZ)
      return false;
  }
  BYTE header[kFormFileHeaderBytes];
  // An empty path fails at once; otherwise success means that the file's header could be read.
  return path[0] && ReadFormFileHeader(path, header);
}

// The selected form must still read; otherwise the first form is taken, or
// the overlay goes off when none is left. The list's storage is rewritten
// in every case, which drops the files that no longer read.
void CheckSelectedForm(HWND page, const void* ctx, OEMDEV* s) {
  OpenFormList* l = SheetFormList(ctx);
  if (!l || OverlayKind() == 0) return;
  if (!SelectedFormReads(l, s->nFormListPos)) {
    if (!FormCount(l)) {
      // Worked out before the fields are reset, so a sheet whose overlay is already off is not
      // marked as changed on opening.
      const bool changed = s->bOverlay || s->nFormListPos != -1 || s->nOverlay_Switch_op == 2;
      s->bOverlay = 0;
      s->nFormListPos = -1;
      if (s->nOverlay_Switch_op == 2) s->nOverlay_Switch_op = 0;
      if (changed) Changed(page, ctx, s);
    } else if (s->nFormListPos != 0) {
      s->nFormListPos = 0;
      Changed(page, ctx, s);
    }
  }
  SaveFormList(l);
}

// --- States ---

bool CreateAllowed(const void* ctx) {
  // Refuses only on a fax sheet before Vista, connected to another computer's printer, with EMF
  // spooling both offered by the model and switched on. A missing option area counts as EMF off.
  if (GetSheetKind(ctx) != SheetKind::Fax || IsVistaOrLater()) return true;
  const DevOptionArea* area = GetSheetDevOptions(ctx);
  return !(IsPrinterKeyAbsent(GetSheetPrinterHandle(ctx)) && Model().bEMFSpool && area && area->EMFSpool);
}
bool OverlayAllowed(const void* ctx, const OEMDEV* s) {
  // The extra limits concern the fax sheet on a remote printer; other sheets pass here.
  if (GetSheetKind(ctx) != SheetKind::Fax || !IsPrinterKeyAbsent(GetSheetPrinterHandle(ctx))) return true;
  const DevOptionArea* area = GetSheetDevOptions(ctx);
  if (Model().bEMFSpool && area && area->EMFSpool) return false;
  // From Vista on, such a connection also rules out an overlay beside a watermark or beside a
  // per-page list in use.
  return !(IsVistaOrLater() && (s->bWmk || (s->CoverMFP.bUsePerPageSet && IsPerPageListUsed(ctx))));
}

void ShowInPlaceOfList(HWND page) {
  // Lays the information text exactly over the list and hides the list. Without the text control
  // nothing is done, so the list stays visible.
  HWND list = Item(page, kOvlList), text = Item(page, kOvlInfoText);
  if (!text) return;
  if (list) {
    RECT r{};
    GetWindowRect(list, &r);
    // GetWindowRect answers in screen coordinates while MoveWindow expects the page's own; the
    // count of 2 converts both corners.
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
    MoveWindow(text, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    ShowWindow(list, SW_HIDE);
  }
  ShowWindow(text, SW_SHOW);
}
// Undoes ShowInPlaceOfList. The text keeps the moved position, which does no harm while it is
// hidden.
void ShowList(HWND page) {
  if (HWND text = Item(page, kOvlInfoText)) ShowWindow(text, SW_HIDE);
  if (HWND list = Item(page, kOvlList)) ShowWindow(list, SW_SHOW);
}

// Works in two stages: first whether the list or the text is in view and usable, then the two
// check boxes and the information button. The overlay kind decides the first stage, because kind 2
// is driven by the mode combo and the others by bOverlay.
void UpdateOverlayStates(HWND page, const void* ctx, const OEMDEV* s) {
  const bool listEmpty = !Item(page, kOvlList) || SendMessageW(Item(page, kOvlList), LB_GETCOUNT, 0, 0) <= 0;
  if (OverlayKind() == 2) {
    EnableUnlessLocked(page, kOvlMode);
    const int mode = s->nOverlay_Switch_op;
    // Values 0 and 3, and 2 with two forms, show the text; value 1, and 2 with a single form, show
    // the list. Either happens only where the model supports the control to be shown.
    if (mode == 0 || mode == 3 || (mode == 2 && s->bEnable2p)) {
      if (IsControlSupported(ctx, kOvlInfoText)) ShowInPlaceOfList(page);
    } else if (IsControlSupported(ctx, kOvlList)) {
      ShowList(page);
    }
    // Values 3 and 1 grey the list outright; for 0 and 2 the constraint items decide.
    if (mode == 3 || mode == 1) {
      if (HWND c = Item(page, kOvlList)) EnableWindow(c, FALSE);
    } else {
      EnableUnlessLocked(page, kOvlList);
    }
    if (mode == 3) EnableUnlessLocked(page, kOvlInfoText);
    else if (HWND c = Item(page, kOvlInfoText)) EnableVisibleWindow(c, mode == 2 && s->bEnable2p);
    if (mode == 2 || mode == 3) EnableUnlessLocked(page, kOvlInfoDevice);
    else if (HWND c = Item(page, kOvlInfoDevice)) EnableWindow(c, FALSE);
  } else {
    EnableVisibleWindow(Item(page, kOvlList), s->bOverlay != 0);
    if (!s->bEnable2p) {
      if (IsControlSupported(ctx, kOvlList)) ShowList(page);
    } else if (IsControlSupported(ctx, kOvlInfoText)) {
      ShowInPlaceOfList(page);
      EnableVisibleWindow(Item(page, kOvlInfoText), s->bOverlay != 0);
    }
  }
  // What the connection allows comes first and is only narrowed below: creating a form needs the
  // overlay off, and the overlay needs form creation off and a list that is not empty.
  const bool create = CreateAllowed(ctx), overlay = OverlayAllowed(ctx, s);
  EnableVisibleWindow(Item(page, kOvlCreate), create);
  EnableVisibleWindow(Item(page, kOvlOn), overlay);
  if (create) EnableVisibleWindow(Item(page, kOvlCreate), !s->bOverlay);
  if (overlay) EnableVisibleWindow(Item(page, kOvlOn), !s->bCreateForm && !listEmpty);
  if (OverlayKind() != 2) {
    // Has the last word over the earlier call for the same list: an empty list stays enabled even
    // with the overlay off.
    EnableVisibleWindow(Item(page, kOvlList), s->bOverlay || listEmpty);
    EnableVisibleWindow(Item(page, kOvlInfo), !s->bCreateForm);
  }
}

void UpdateStampPageStates(HWND page, const void* ctx) {
  const OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return;
#if defined(KIT_S)
  // The fax sheet shows at most the watermark, overlay and numbering controls.
  for (int id : {1202, 1162, 1164, 1166, 1276, 3103, 3104, 3107, 1279, 1274, 1275, 2116, 2113, 2114, 2115})
    ShowEnableDlgItem(page, id, FALSE);
#endif
  // When the rules lock the header/footer switch, its combo and edit button are greyed with it;
  // otherwise these two follow bHeadFooter.
  if (RuleDisabled(kHfOn)) {
    for (int id : {kHfOn, kHfDevice, kHfEdit})
      if (HWND c = Item(page, id)) EnableWindow(c, FALSE);
  } else {
    for (int id : {kHfDevice, kHfEdit}) EnableVisibleWindow(Item(page, id), s->bHeadFooter != 0);
  }
  EnableVisibleWindow(Item(page, kCopyProtectEdit), s->bCopyProtect != 0);
  EnableWebLinkButton(page, ctx);
  // The list and buttons of the watermark are of use only while it is on, so they follow the
  // switch as a group.
  if (s->bWmk) {
    if (HWND c = Item(page, kWmkList)) EnableWindow(c, TRUE);
    for (int id : {kWmkEdit, 1056, 1054, 1234}) EnableVisibleWindow(Item(page, id), TRUE);
  } else {
    for (int id : {kWmkList, kWmkEdit, 1056, 1054, 1234})
      if (HWND c = Item(page, id)) EnableWindow(c, FALSE);
  }
  UpdateOverlayStates(page, ctx, s);
  EnableVisibleWindow(Item(page, kHfEdit), s->bHeadFooter != 0);
  if (s->bCopyProtect) {
    // Only models with copy protection type 2 have the guard combo opened; the edit button opens
    // for the other types as well.
    if (Model().nCopyProtect == 2) EnableVisibleWindow(Item(page, kCopyGuard), TRUE);
    EnableVisibleWindow(Item(page, kCopyProtectEdit), TRUE);
  } else {
    for (int id : {kCopyGuard, kCopyProtectEdit})
      if (HWND c = Item(page, id)) EnableWindow(c, FALSE);
  }
  // One edit button serves both date/time and page number, so either switch opens it.
  EnableVisibleWindow(Item(page, kDateTimeEdit), s->DateTimePageNo.bDateTime || s->DateTimePageNo.bPageNo);
  if (Model().bHFNumberIsNumber) EnableVisibleWindow(Item(page, kNumberingEdit), s->bNumbering != 0);
  // Comes last so that the read-only rule overrides what the lines above enabled.
  DisableReadOnlyControls(page, ctx, kReadOnly);
}

// --- Copy protection ---

INT32 MinimumPasswordLength() {
  // The table ends at the row with an empty szTable. The row for control 3174 supplies the
  // minimum; without such a row, or without a limit in it, the minimum is 0.
  for (const TextBoxLimitRow* r = g_TextBoxLimitTable; r->szTable[0]; ++r)
    if (r->nCtrlId == 3174 && r->pLimit) return r->pLimit->nMinLength;
  return 0;
}

// The stored copy-security password, deciphered only to measure it; the
// clear text is wiped at once.
INT32 StoredCopyPasswordLength(const void* ctx, const OEMDEV* s) {
  const BYTE* raw = reinterpret_cast<const BYTE*>(s);
  INT16 length = 0;
  // Read by byte offset, because the password and its length are addressed through
  // credential_offsets and not as members.
  std::memcpy(&length, raw + credential_offsets::kPassCopyPassLength, 2);
  WCHAR clear[73] = {};
  const DWORD n = DecryptCopyPassword(GetSheetPrinterHandle(ctx), raw + credential_offsets::kPassCopyPass, length, 73, clear);
  cipher::Cleanse(clear, sizeof clear);
  return INT32(n);
}

bool EnsureCopyPassword(HWND page, const void* ctx, const OEMDEV* s) {
  // An empty password is too short even when the minimum is 0, hence the lower bound of 1. With a
  // minimum of 4, a stored length of 3 opens the dialog and 4 does not.
  if (StoredCopyPasswordLength(ctx, s) >= std::max(1, MinimumPasswordLength())) return true;
  // Set only while the dialog runs, and cleared before the result is examined, so cancelling does
  // not leave it on.
  StoreUi<INT32>(ctx, kUiCopyPasswordCheck, 1);
  const INT32 r = RunPageDialog(page, ctx, 215, "CopySecurityDlgProc", false);
  StoreUi<INT32>(ctx, kUiCopyPasswordCheck, 0);
  // The caller takes its change back on false, so copy protection does not go on without a
  // password.
  if (r != IDOK) return false;
  if (Item(page, kCopyGuard)) SetCopyGuardCombo(page, ctx, kCopyGuard);
  return true;
}

// Puts operation 2, the one that needs a password, back to the default. It applies to a fax sheet
// before Vista on a remote printer with EMF spooling on, while copy protection itself is off.
void ResetPasswordCopyOnRemotePrinter(HWND page, const void* ctx, OEMDEV* s) {
  if (GetSheetKind(ctx) != SheetKind::Fax || IsVistaOrLater()) return;
  const DevOptionArea* area = GetSheetDevOptions(ctx);
  if (!IsPrinterKeyAbsent(GetSheetPrinterHandle(ctx)) || !Model().bEMFSpool || !Item(page, kCopyGuard) || !area ||
      !area->EMFSpool || s->bCopyProtect || s->nCSE_CopyProtectOp != 2)
    return;
  HWND c = Item(page, kCopyGuard);
  const LRESULT n = SendMessageW(c, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    const LRESULT data = SendMessageW(c, CB_GETITEMDATA, static_cast<WPARAM>(i), 0);
    // Goes by the combo's items, so the combo must have been filled first. If it does not offer
    // value 2, the setting stays.
    if (data && data != CB_ERR && reinterpret_cast<const FeatureOptionHead*>(data)->nValue == 2) {
      if (const OEMDEV* d = GetSheetDefaultDocSettings(ctx)) s->nCSE_CopyProtectOp = d->nCSE_CopyProtectOp;
      return;
    }
  }
}

// --- Activation ---

void RefreshChecks(HWND page, const OEMDEV* s) {
  SetCheck(page, kHfOn, s->bHeadFooter);
  SetCheck(page, kCopyProtectOn, s->bCopyProtect);
  SetCheck(page, kNumberingOn, s->bNumbering);
}

void FillHeaderFooterCombo(HWND page) {
  HWND c = Item(page, kHfDevice);
  if (!c) return;
  SendMessageW(c, CB_RESETCONTENT, 0, 0);
  // Stops at the first entry with an empty key, or after 20 entries if the table is full.
  for (int i = 0; i < 20 && g_HFEDevSettingList[i].szKey[0]; ++i) {
    const FeatureOption145& o = g_HFEDevSettingList[i];
    WCHAR name[49] = {};
    // 48 units go into a zeroed buffer of 49, so a name that fills its field still ends.
    std::memcpy(name, o.szName, sizeof name - sizeof(WCHAR));
    const LRESULT at = SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    if (at >= 0) SendMessageW(c, CB_SETITEMDATA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&o));
  }
}

// The order matters: the constraint passes settle the settings first, then each list is filled,
// then its selection is set, and the enabled states come last because they depend on all of it.
INT_PTR ActivateStampPage(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  StoreUi<INT32>(ctx, kUiDeviceQuery, 1);
  if (s) CheckWatermarkSizes(ctx, s);
  // Gives the focus to the sheet's tabs. The nonzero last argument makes wParam a window handle,
  // and posting delays the move until this notification has returned.
  if (HWND tabs = PropSheet_GetTabControl(SheetOf(page)))
    PostMessageW(SheetOf(page), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(tabs), 1);
  if (!s) return 0;
  // With My Tab enabled the shared revalidation takes the place of the page's own passes below.
  if (IsMyTabEnabled(page)) {
    RevalidatePageSettings(page, ctx, kPage, TRUE, TRUE, 3, &g_StampTooltip);
  } else {
    Constrain(page, 0);
    DispHint(page, ctx, kPage, TRUE);
    // Both checks run even if the first reports a change. They sit between two constraint passes,
    // so the second pass judges the settings they leave behind.
    for (auto check : {CheckSheetPosterSupport, CheckSheetBookletSupport})
      if (check(ctx)) {
        SendMessageW(SheetOf(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
        MarkPresetChanged(page, s);
      }
    Constrain(page, 0);
    DispHint(page, ctx, kPage, TRUE);
  }
  // Done after the passes, so that the previews get the final paper and watermark.
  FillWatermarkPreview(ctx, s);
  CallSetFontOfWatermark(LoadUi<void*>(ctx, kUiWmkPreview), &s->WmkInfo);
  FillWatermarkList(page, ctx);
  SetCheck(page, kWmkOn, s->bWmk);
  SetWatermarkListSel(page, ctx, s);
  RefreshChecks(page, s);
  if (Model().nCopyProtect == 2 && Item(page, kCopyGuard)) {
    // Fill, reset, select: the reset searches the filled combo, and the selection then shows the
    // value it leaves.
    FillCopyGuardCombo(page, ctx, kCopyGuard);
    ResetPasswordCopyOnRemotePrinter(page, ctx, s);
    SetCopyGuardCombo(page, ctx, kCopyGuard);
  }
  // May turn two-form use off, so it comes before the overlay selection, the information text and
  // the states.
  FillOverlayList(page, ctx, s);
  if (OverlayKind() == 2) FillOverlayModeCombo(page);
  FillOptionCombo(Item(page, kOvlPages), FindStaticOptionList("Ovl_Pages")->list);
  FillOptionCombo(Item(page, kOvlPlacement), FindStaticOptionList("Ovl_Placement")->list);
  FillHeaderFooterCombo(page);
  // Kind 2 has one combo for the mode; the other kinds have separate boxes for creating and using
  // a form.
  if (OverlayKind() == 2) {
    RefreshCombo(page, kOvlMode, s->nOverlay_Switch_op);
  } else {
    SetCheck(page, kOvlCreate, s->bCreateForm);
    SetCheck(page, kOvlOn, s->bOverlay);
  }
  SetOverlayListSel(page, ctx, s);
  UpdateOverlayInfoText(page, ctx, s);
  RefreshCombo(page, kOvlPages, s->nOverlay);
  RefreshCombo(page, kOvlPlacement, s->nFormLaying);
  SetCheck(page, kDateTimeOn, s->DateTimePageNo.bDateTime);
  SetCheck(page, kPageNoOn, s->DateTimePageNo.bPageNo);
  RefreshCombo(page, kHfDevice, s->nHFE_DevSetting);
  UpdateStampPageStates(page, ctx);
  return 0;
}

INT_PTR ValidateStampPage(HWND page, const void* ctx) {
  const OEMDEV* s = GetSheetDocSettings(ctx);
  // Only kind 2 with switch value 2 needs a form from the list; other modes may leave the page at
  // once.
  if (!s || OverlayKind() != 2 || s->nOverlay_Switch_op != 2) return FALSE;
  const OpenFormList* l = SheetFormList(ctx);
  if (l && FormCount(l) > 0) return FALSE;
  ShowModelMessageBox(page, 7, 295, 0, MB_ICONWARNING, 0, 0);
  // TRUE as the result of PSN_KILLACTIVE keeps the user on the page, after the warning has said
  // why.
  SetPageMsgResult(page, TRUE);
  return TRUE;
}

// --- Changes ---

// A check box or list of the page and the field it sets.
struct Field {
  int control;
  // Fields are reached by offset and width, which lets one handler serve members of different
  // types.
  size_t offset;
  size_t bytes;
  bool hint;    // the hint pane is refreshed
  bool repaint; // the page is repainted (when changed for the check boxes marked so)
};
// The width must match the member. nHFE_DevSetting is the one two-byte field here; with 1 given
// for it, half of its value would be lost.
const Field kFields[] = {
    {kHfOn, offsetof(OEMDEV, bHeadFooter), 1, true, false},
    {kHfDevice, offsetof(OEMDEV, nHFE_DevSetting), 2, true, true},
    {kNumberingOn, offsetof(OEMDEV, bNumbering), 1, false, true},
    {kDateTimeOn, offsetof(OEMDEV, DateTimePageNo.bDateTime), 1, false, true},
    {kPageNoOn, offsetof(OEMDEV, DateTimePageNo.bPageNo), 1, false, true},
    {kCopyProtectOn, offsetof(OEMDEV, bCopyProtect), 1, true, true},
    {kCopyGuard, offsetof(OEMDEV, nCSE_CopyProtectOp), 1, true, true},
    {kOvlOn, offsetof(OEMDEV, bOverlay), 1, true, true},
    {kOvlCreate, offsetof(OEMDEV, bCreateForm), 1, true, true},
    {kOvlPages, offsetof(OEMDEV, nOverlay), 1, true, true},
    {kOvlPlacement, offsetof(OEMDEV, nFormLaying), 1, true, true},
    {kOvlMode, offsetof(OEMDEV, nOverlay_Switch_op), 1, true, true},
};
const Field* FieldOf(int control) {
  for (const Field& f : kFields)
    if (f.control == control) return &f;
  return nullptr;
}
// Widens by field size: a two-byte field is signed, so 0xFFFF gives -1, while a one-byte field is
// unsigned and 0xFF gives 255.
INT32 Load(const OEMDEV* s, const Field& f) {
  const BYTE* p = reinterpret_cast<const BYTE*>(s) + f.offset;
  if (f.bytes == 2) {
    INT16 v;
    std::memcpy(&v, p, 2);
    return v;
  }
  return *p;
}
// The counterpart of Load. The value is narrowed to the field's width, so a one-byte field keeps
// only the low 8 bits.
void Store(OEMDEV* s, const Field& f, INT32 v) {
  BYTE* p = reinterpret_cast<BYTE*>(s) + f.offset;
  if (f.bytes == 2) {
    const INT16 w = static_cast<INT16>(v);
    std::memcpy(p, &w, 2);
  } else {
    *p = static_cast<BYTE>(v);
  }
}
// A new combo in kFields must be named here as well, and under CBN_SELENDOK in StampPageCommand;
// otherwise it would be read and set as a check box.
bool IsCombo(int control) {
  return control == kHfDevice || control == kCopyGuard || control == kOvlPages || control == kOvlPlacement ||
         control == kOvlMode;
}
// Shows the stored value in the control again, as needed after a change was taken back. A control
// without a row in kFields is ignored.
void Refresh(HWND page, const OEMDEV* s, int control) {
  const Field* f = FieldOf(control);
  if (!f) return;
  if (IsCombo(control)) RefreshCombo(page, control, Load(s, *f));
  else SetCheck(page, control, Load(s, *f) != 0);
}

// One path for the controls in kFields: store the new value, let the engine judge it, ask for a
// password if needed, then report and redraw. The old value is kept throughout, since both the
// engine and a cancelled password dialog can force it back.
BOOL OnSetting(HWND page, const void* ctx, int control) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  const Field* f = FieldOf(control);
  if (!s || !f) return TRUE;
  // A full copy, because the constraint pass may alter fields other than the clicked one.
  const OEMDEV before = *s;
  const INT32 old = Load(s, *f);
  if (HWND c = Item(page, control)) {
    // A combo with nothing selected stores nothing, so the field keeps its value.
    if (!IsCombo(control)) Store(s, *f, Checked(page, control) ? 1 : 0);
    else if (const auto* o = static_cast<const FeatureOptionHead*>(SelectedItemData(c))) Store(s, *f, o->nValue);
  }
  // Switching the overlay on needs a form. If none is chosen (-1) the first one is taken, and
  // ReadOverlaySel then stores its position and, for printer forms, its key and location.
  if (control == kOvlOn && s->bOverlay && !old && Item(page, kOvlList) &&
      SendMessageW(Item(page, kOvlList), LB_GETCOUNT, 0, 0) > 0) {
    if (s->nFormListPos == -1) {
      s->nFormListPos = 0;
      SendMessageW(Item(page, kOvlList), LB_SETCURSEL, 0, 0);
    }
    ReadOverlaySel(page, ctx, s);
  }
  if (Refused(Constrain(page, control))) {
    Store(s, *f, old);
    // The block above may have picked a form, so position, name and location go back together with
    // the switch.
    if (control == kOvlOn) {
      s->nFormListPos = before.nFormListPos;
      std::memcpy(s->szOvlFname_PS, before.szOvlFname_PS, sizeof s->szOvlFname_PS);
      s->dwOvlSrcType = before.dwOvlSrcType;
      SetOverlayListSel(page, ctx, s);
    }
    Refresh(page, s, control);
  }
  // Comes after the constraint pass, so the user is not asked for a password for a change that has
  // just been refused. Operation 2 is the one that needs it.
  if (control == kCopyProtectOn && s->bCopyProtect && s->nCSE_CopyProtectOp == 2 && !EnsureCopyPassword(page, ctx, s)) {
    s->bCopyProtect = 0;
    Refresh(page, s, control);
  }
  // Only a move to operation 2 asks; choosing it again while it is already in force does not.
  if (control == kCopyGuard && s->nCSE_CopyProtectOp == 2 && old != 2 && !EnsureCopyPassword(page, ctx, s)) {
    Store(s, *f, old);
    SetCopyGuardCombo(page, ctx, kCopyGuard);
  }
  if (f->hint) DispHint(page, ctx, kPage, TRUE);
  // The comparison of the whole record also catches what the constraint pass or the password
  // dialog changed elsewhere.
  const bool changed = Load(s, *f) != old || std::memcmp(&before, s, sizeof before) != 0;
  if (changed) {
    Changed(page, ctx, s);
    if (control == kHfOn || control == kCopyProtectOn) UpdateWatermarkPreview(page, ctx, s);
  }
  // The mode decides which forms are listed and whether text takes the list's place, so text, list
  // and selection are renewed in turn before the states are worked out.
  if (control == kOvlMode) {
    UpdateOverlayInfoText(page, ctx, s);
    FillOverlayList(page, ctx, s);
    SetOverlayListSel(page, ctx, s);
  }
  UpdateStampPageStates(page, ctx);
  // The header/footer combo repaints even when the same entry is chosen again; the other marked
  // controls need a real change.
  if (f->repaint && (changed || control == kHfDevice)) RepaintPage(page);
  return TRUE;
}

BOOL OnWatermarkCheck(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return TRUE;
  const OEMDEV before = *s;
  s->bWmk = Checked(page, kWmkOn) ? 1 : 0;
  // Takes over the selected entry, so that the watermark switched on is the one highlighted in the
  // list.
  if (s->bWmk) ReadWatermarkSel(page, ctx, s);
  CheckWatermarkSizes(ctx, s);
  if (Refused(Constrain(page, kWmkOn))) {
    s->bWmk = before.bWmk;
    SetCheck(page, kWmkOn, s->bWmk);
  }
  DispHint(page, ctx, kPage, TRUE);
  // Compares the whole record, since switching on can also change the watermark and its position.
  const bool changed = std::memcmp(&before, s, sizeof before) != 0;
  if (changed) {
    Changed(page, ctx, s);
    UpdateWatermarkPreview(page, ctx, s);
  }
  UpdateStampPageStates(page, ctx);
  if (changed) RepaintPage(page);
  return TRUE;
}

// Reads the new selection into the settings and has it judged. The earlier position is kept apart,
// as it is all that is needed to find the earlier watermark in the list again.
BOOL OnWatermarkList(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return TRUE;
  const WORD old = s->wWmkListPos;
  const OEMDEV before = *s;
  if (!ReadWatermarkSel(page, ctx, s)) {
    // The item has no watermark behind it any more: the list starts again.
    FillWatermarkList(page, ctx);
    s->wWmkListPos = 0;
    SetWatermarkListSel(page, ctx, s);
    ReadWatermarkSel(page, ctx, s);
  }
  CheckWatermarkSizes(ctx, s);
  if (Refused(Constrain(page, kWmkList))) {
    // Only the position is restored by hand; SetWatermarkListSel then copies that entry's
    // watermark back when its title or text differs.
    s->wWmkListPos = old;
    SetWatermarkListSel(page, ctx, s);
  }
  DispHint(page, ctx, kPage, TRUE);
  if (std::memcmp(&before, s, sizeof before) != 0) Changed(page, ctx, s);
  UpdateStampPageStates(page, ctx);
  UpdateWatermarkPreview(page, ctx, s);
  // The icon grid shows the chosen watermark even while it is off, but the page itself is
  // repainted only when it is on.
  if (s->bWmk) RepaintPage(page);
  return TRUE;
}

BOOL OnOverlayList(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return TRUE;
  const OEMDEV before = *s;
  ReadOverlaySel(page, ctx, s);
  if (Refused(Constrain(page, kOvlList))) {
    // Position, name and location describe one form and have to go back together.
    s->nFormListPos = before.nFormListPos;
    std::memcpy(s->szOvlFname_PS, before.szOvlFname_PS, sizeof s->szOvlFname_PS);
    s->dwOvlSrcType = before.dwOvlSrcType;
    SetOverlayListSel(page, ctx, s);
  }
  DispHint(page, ctx, kPage, TRUE);
  bool changed = s->nFormListPos != before.nFormListPos;
  // Printer forms are also compared by name, without regard to case, because the same position may
  // now hold another form. 41 UTF-16 units take at most 123 bytes in UTF-8, so 127 are enough.
  if (OverlayKind() == 0) {
    char a[128] = {}, b[128] = {};
    WideCharToMultiByte(CP_UTF8, 0, s->szOvlFname_PS, 41, a, sizeof a - 1, nullptr, nullptr);
    WideCharToMultiByte(CP_UTF8, 0, before.szOvlFname_PS, 41, b, sizeof b - 1, nullptr, nullptr);
    changed = changed || strcasecmp(a, b) != 0;
  }
  if (changed) Changed(page, ctx, s);
  UpdateStampPageStates(page, ctx);
  RepaintPage(page);
  return TRUE;
}

// --- Dialog buttons ---

BOOL OnWatermarkDialog(HWND page, const void* ctx) {
  if (RunPageDialog(page, ctx, 111, "WatermarkDlgProc") != IDOK) return TRUE;
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return TRUE;
  // The dialog may have changed the watermark lists that the items point into, so the box is
  // refilled before the selection is set.
  FillWatermarkList(page, ctx);
  SetWatermarkListSel(page, ctx, s);
  Constrain(page, kWmkEdit);
  UpdateStampPageStates(page, ctx);
  UpdateWatermarkPreview(page, ctx, s);
  RepaintPage(page);
  // OK counts as a change without comparing, even when the selection and the watermark text stayed
  // the same.
  Changed(page, ctx, s);
  UpdateStampPageStates(page, ctx);
  return TRUE;
}

BOOL OnStampDialog(HWND page, const void* ctx, int control) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  // Stays -1 for a control without a dialog, which counts as not confirmed.
  INT32 r = -1;
  switch (control) {
    case kHfEdit: r = RunPageDialog(page, ctx, 185, "HeaderFooterDlgProc"); break;
    case kNumberingEdit: r = RunPageDialog(page, ctx, 193, "NumberingDlgProc"); break;
    case kDateTimeEdit:
      // Date/time dialog type 1 uses template 2055, other types 191; the dialog procedure is the
      // same.
      r = RunPageDialog(page, ctx, Model().nDateTimePageDlgType == 1 ? 2055 : 191, "DateTimePageEditDlgProc");
      break;
    default: break;
  }
  if (r == IDOK && s) {
    if (control == kHfEdit) RefreshCombo(page, kHfDevice, s->nHFE_DevSetting);
    if (control == kDateTimeEdit) {
      // The dialog can change the two switches themselves, so their boxes are set again after OK.
      SetCheck(page, kDateTimeOn, s->DateTimePageNo.bDateTime);
      SetCheck(page, kPageNoOn, s->DateTimePageNo.bPageNo);
    }
    UpdateStampPageStates(page, ctx);
    Changed(page, ctx, s);
    UpdateStampPageStates(page, ctx);
  }
  RepaintPage(page);
  return TRUE;
}

BOOL OnCopyProtectDialog(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  const ModelTable& mt = Model();
  // Dialog type 3 goes before the choice by nCopyProtect below, so it opens template 198 even
  // where nCopyProtect is 2.
  if (mt.nCopyProtectDlgType == 3) {
    if (RunPageDialog(page, ctx, 198, "CopyProtectDlgProc") == IDOK && s) {
      Changed(page, ctx, s);
      UpdateStampPageStates(page, ctx);
    }
    return TRUE;
  }
  INT32 r;
  // Type 2 opens template 215, type 256 opens 3270 and the others open 2124.
  if (mt.nCopyProtect == 2) r = RunPageDialog(page, ctx, 215, "CopySecurityDlgProc", false);
  else if (mt.nCopyProtect == 256) r = RunPageDialog(page, ctx, 3270, "CopyProtectDrvEditDlgProc");
  else r = RunPageDialog(page, ctx, 2124, "CopyProtectEditDlgProc");
  if (r == IDOK && s) {
    if (mt.nCopyProtect == 2 && Item(page, kCopyGuard)) SetCopyGuardCombo(page, ctx, kCopyGuard);
    Changed(page, ctx, s);
    UpdateStampPageStates(page, ctx);
  }
  RepaintPage(page);
  return TRUE;
}

const void* ItemData(HWND list, int index) {
  // Group headings carry null data, so null can mean a heading as well as a bad index; LB_ERR is
  // turned into null too.
  const LRESULT data = SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(index), 0);
  return data == LB_ERR ? nullptr : reinterpret_cast<const void*>(data);
}
// At most one of the two accessors gives a list for the model's overlay kind, so the order of the
// tests does not matter.
const void* FirstOfSheetList(const void* ctx) {
  if (const OpenFormList* l = SheetFormList(ctx)) return l->pFirst;
  if (const OpenFormNumberList* l = SheetNumberList(ctx)) return l->pFirst;
  return nullptr;
}

// Finds the entries for the two sides, leaves them in the UI state, opens the dialog for the
// overlay kind and rebuilds the overlay controls after OK.
BOOL OnOverlayInfo(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return TRUE;
  // Device overlays have a dialog of their own and no entry in the form list; after OK only the
  // information text needs renewing.
  if (OverlayKind() == 2 && s->nOverlay_Switch_op == 3) {
    if (RunPageDialog(page, ctx, 3108, "DevOverlayInfoDlgProc", false) == IDOK) UpdateOverlayInfoText(page, ctx, s);
    return TRUE;
  }
  HWND list = Item(page, kOvlList);
  const void* first = nullptr;
  const void* other = LoadUi<const void*>(ctx, kUiOvlInfoOther);
  if (s->bEnable2p && list) {
    // In the two-form layout items 0 and 2 are headings, so the forms are taken from items 1 and
    // 3.
    first = ItemData(list, 1);
    other = ItemData(list, 3);
  } else {
    const LRESULT sel = list ? SendMessageW(list, LB_GETCURSEL, 0, 0) : -1;
    // Without a selection, the first entry of the sheet's list stands in.
    first = sel >= 0 ? ItemData(list, static_cast<int>(sel)) : FirstOfSheetList(ctx);
    if (!other) {
      // Used when no second entry was stored earlier: -1 means the same form as the first,
      // otherwise the item at the second position; if that gives nothing, the first again.
      other = s->nFormListPos2p == -1 ? first : list ? ItemData(list, s->nFormListPos2p) : nullptr;
      if (!other) other = first;
    }
  }
  // Both pointers have to be in the UI state before the dialog is started.
  StoreUi(ctx, kUiOvlInfoFirst, first);
  StoreUi(ctx, kUiOvlInfoOther, other);
  // Printer forms use template 195; forms on the computer use 212 for soft overlay type 2 and 119
  // otherwise.
  const INT32 templateId = OverlayKind() == 0 ? 195 : Model().nSoftOverlayDlgType == 2 ? 212 : 119;
  if (RunPageDialog(page, ctx, templateId, "OverlayInfoDlgProc") != IDOK) {
    RepaintPage(page);
    return TRUE;
  }
  FillOverlayList(page, ctx, s);
  // The dialog may have removed the last form, and an overlay without a form cannot stay on.
  if (list && SendMessageW(list, LB_GETCOUNT, 0, 0) <= 0) {
    SetCheck(page, kOvlOn, false);
    s->bOverlay = 0;
  }
  if (OverlayKind() != 0) {
    SetOverlayListSel(page, ctx, s);
    UpdateOverlayInfoText(page, ctx, s);
    UpdateStampPageStates(page, ctx);
  } else {
    // For printer forms the key and location must be read again after selecting, as another form
    // may now sit at that position.
    SetOverlayListSel(page, ctx, s);
    ReadOverlaySel(page, ctx, s);
  }
  Constrain(page, 0);
  DispHint(page, ctx, kPage, TRUE);
  Changed(page, ctx, s);
  UpdateStampPageStates(page, ctx);
  RepaintPage(page);
  return TRUE;
}

// --- Default ---

template <class T>
bool TakeDefault(HWND page, int control, T& field, const T& value) {
  // A control the template lacks keeps its field. One that is merely hidden is still found and
  // does take the default. The result tells whether the field really changed.
  if (!Item(page, control) || field == value) return false;
  field = value;
  return true;
}

// The shared list's built-in watermarks that the user changed come back
// (in the sheet's lists only).
void RestoreBuiltInWatermarks(HWND page, const void* ctx) {
  HWND list = Item(page, kWmkList);
  if (!list) return;
  const LRESULT n = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    auto* order = const_cast<WMOrderRecord*>(ListRecord(page, i));
    // Private watermarks have no built-in original to return to.
    if (!order || !order->bPublic) continue;
    WMInfo* wm = FindWatermarkOfItem(ctx, order);
    // Entries are matched to built-in ones by key, so one without a key is left as it is.
    if (!wm || !wm->szKey[0]) continue;
    for (int k = 0; k < kWatermarkCapacity && g_WatermarkList[k].szKey[0]; ++k) {
      if (strncasecmp(g_WatermarkList[k].szKey, wm->szKey, sizeof wm->szKey) != 0) continue;
      *wm = g_WatermarkList[k];
      // The order record has to take the restored entry's name, because FindWatermarkOfItem
      // matches by name and would no longer find it.
      SetListEntryName(order, wm, order->bPublic);
      break;
    }
  }
}

// Takes each default only where it differs and gathers the result in changed, so pressing Default
// on untouched settings does not mark the sheet. The engine judges the new settings once, at the
// end, instead of field by field.
BOOL ResetStampPage(HWND page, const void* ctx) {
  FocusDlgItem(page, kDefault);
  OEMDEV* s = GetSheetDocSettings(ctx);
  const OEMDEV* d = GetSheetDefaultDocSettings(ctx);
  if (!s || !d) return FALSE;
  bool changed = false;
  changed |= TakeDefault(page, kWmkOn, s->bWmk, d->bWmk);
  // Position and watermark are taken together, so that the settings do not name one entry and hold
  // another.
  if (Item(page, kWmkList) && (s->wWmkListPos != d->wWmkListPos || std::memcmp(&s->WmkInfo, &d->WmkInfo, sizeof s->WmkInfo))) {
    s->wWmkListPos = d->wWmkListPos;
    s->WmkInfo = d->WmkInfo;
    changed = true;
  }
  changed |= TakeDefault(page, kHfOn, s->bHeadFooter, d->bHeadFooter);
  changed |= TakeDefault(page, kNumberingOn, s->bNumbering, d->bNumbering);
  changed |= TakeDefault(page, kHfDevice, s->nHFE_DevSetting, d->nHFE_DevSetting);
  changed |= TakeDefault(page, kCopyProtectOn, s->bCopyProtect, d->bCopyProtect);
  changed |= TakeDefault(page, kCopyGuard, s->nCSE_CopyProtectOp, d->nCSE_CopyProtectOp);
  // Works through the items of the list as it stands, so it must run before the refill, which then
  // shows the restored titles.
  if (Item(page, kWmkOn)) RestoreBuiltInWatermarks(page, ctx);
  FillWatermarkList(page, ctx);
  SetCheck(page, kWmkOn, s->bWmk);
  SetWatermarkListSel(page, ctx, s);
  SetCheck(page, kHfOn, s->bHeadFooter);
  SetCheck(page, kCopyProtectOn, s->bCopyProtect);
  if (Model().nCopyProtect == 2) SetCopyGuardCombo(page, ctx, kCopyGuard);
  SetCheck(page, kNumberingOn, s->bNumbering);
  RefreshCombo(page, kHfDevice, s->nHFE_DevSetting);
  // The overlay fields.
  const INT32 kind = OverlayKind();
  // The mode is reset before the form position, because the condition further down tests the mode
  // as it is after the reset.
  if (TakeDefault(page, kOvlMode, s->nOverlay_Switch_op, d->nOverlay_Switch_op)) {
    changed = true;
    UpdateOverlayInfoText(page, ctx, s);
  }
  changed |= TakeDefault(page, kOvlOn, s->bOverlay, d->bOverlay);
  // The form position matters only while forms are in use: for kind 1 with the overlay on, for
  // kind 2 in mode 2. Otherwise it is left alone.
  if ((kind == 1 && s->bOverlay) || (kind == 2 && s->nOverlay_Switch_op == 2))
    changed |= TakeDefault(page, kOvlList, s->nFormListPos, d->nFormListPos);
  if (kind == 1) {
    changed |= TakeDefault(page, kOvlPages, s->nOverlay, d->nOverlay);
    changed |= TakeDefault(page, kOvlPlacement, s->nFormLaying, d->nFormLaying);
    changed |= TakeDefault(page, kOvlCreate, s->bCreateForm, d->bCreateForm);
    SetCheck(page, kOvlOn, s->bOverlay);
    SetOverlayListSel(page, ctx, s);
    RefreshCombo(page, kOvlPages, s->nOverlay);
    RefreshCombo(page, kOvlPlacement, s->nFormLaying);
    SetCheck(page, kOvlCreate, s->bCreateForm);
  } else if (kind == 0) {
    char a[128] = {}, b[128] = {};
    WideCharToMultiByte(CP_UTF8, 0, s->szOvlFname_PS, 41, a, sizeof a - 1, nullptr, nullptr);
    WideCharToMultiByte(CP_UTF8, 0, d->szOvlFname_PS, 41, b, sizeof b - 1, nullptr, nullptr);
    // A printer form is compared by name, ignoring case, as in OnOverlayList; the name is taken
    // over only if it differs.
    if (Item(page, kOvlList) && strcasecmp(a, b) != 0) {
      std::memcpy(s->szOvlFname_PS, d->szOvlFname_PS, sizeof s->szOvlFname_PS);
      changed = true;
    }
    changed |= TakeDefault(page, kOvlPages, s->nOverlay, d->nOverlay);
    SetCheck(page, kOvlOn, s->bOverlay);
    SetOverlayListSel(page, ctx, s);
    RefreshCombo(page, kOvlPages, s->nOverlay);
  } else if (Item(page, kOvlMode)) {
    RefreshCombo(page, kOvlMode, s->nOverlay_Switch_op);
    SetOverlayListSel(page, ctx, s);
  }
  changed |= TakeDefault(page, kDateTimeOn, s->DateTimePageNo.bDateTime, d->DateTimePageNo.bDateTime);
  changed |= TakeDefault(page, kPageNoOn, s->DateTimePageNo.bPageNo, d->DateTimePageNo.bPageNo);
  SetCheck(page, kDateTimeOn, s->DateTimePageNo.bDateTime);
  SetCheck(page, kPageNoOn, s->DateTimePageNo.bPageNo);
  // The constraint pass is run only when a default was really taken over.
  if (changed) {
    Constrain(page, 0);
    DispHint(page, ctx, kPage, TRUE);
    Changed(page, ctx, s);
    // My Tab revalidates its hosted pages after a Default that changed something.
    if (mytab::Context* c = GetMyTabContext(page, ctx)) c->changed = 1;
  }
  UpdateStampPageStates(page, ctx);
  RepaintPage(page);
  // Inside My Tab the previews follow only a Default that changed something.
  if (!IsInMyTab(ctx) || changed) UpdateWatermarkPreview(page, ctx, s);
  return TRUE;
}

// Returns TRUE for the controls this page handles and FALSE for others.
BOOL StampPageCommand(HWND page, const void* ctx, WPARAM wParam, LPARAM) {
  const WORD code = HIWORD(wParam), id = LOWORD(wParam);
  if (code == BN_CLICKED) {
    switch (id) {
      case kWmkOn: return OnWatermarkCheck(page, ctx);
      case kWmkEdit: return OnWatermarkDialog(page, ctx);
      case kHfOn: case kNumberingOn: case kDateTimeOn: case kPageNoOn: case kCopyProtectOn: case kOvlOn:
      case kOvlCreate:
        return OnSetting(page, ctx, id);
      case kHfEdit: case kNumberingEdit: case kDateTimeEdit: return OnStampDialog(page, ctx, id);
      case kCopyProtectEdit: return OnCopyProtectDialog(page, ctx);
      case kOvlInfo: case kOvlInfoDevice: return OnOverlayInfo(page, ctx);
      case kDefault: return ResetStampPage(page, ctx);
      case 1133: case 1134: UpdateStampPageStates(page, ctx); return TRUE;
      case 1054: case 1056: case 1234: return TRUE;
      default: return FALSE;
    }
  }
  // LBN_SELCHANGE and CBN_SELCHANGE share the value 1, so changes in the combos arrive here too.
  // They get FALSE and are dealt with at CBN_SELENDOK, when the user has accepted the entry.
  if (code == LBN_SELCHANGE) {
    if (id == kWmkList) return OnWatermarkList(page, ctx);
    if (id == kOvlList) return OnOverlayList(page, ctx);
    return FALSE;
  }
  if (code == CBN_SELENDOK) {
    switch (id) {
      case kHfDevice: case kCopyGuard: case kOvlPages: case kOvlPlacement: case kOvlMode:
        return OnSetting(page, ctx, id);
      default: return FALSE;
    }
  }
  return FALSE;
}

// The text-fit diagnostic of the page (see settings/sheet_diagnostics.h):
// 1 when it ran, 0 when it is off.
BOOL ClipTestStampPage(HWND page, HANDLE printer) {
  const DWORD mode = IsClipTestOn(printer);
  if (!mode) return FALSE;
  constexpr int kButton = 1, kStatic = 2, kCheck = 3;
  // The low word is the average character width of the system font in pixels; clearing the lowest
  // bit makes it even, so 7 becomes 6 and 8 stays 8.
  const int unit = LOWORD(GetDialogBaseUnits()) & ~1;
  ClipTestBanner(u"Stamp/Composition Tab", TRUE);
  ClipTestControl(page, 1131, kStatic, mode);
  ClipTestComboItems(page, 1132, u"EasySet Combo", unit + 34, mode);
  for (int id : {1133, 1134}) ClipTestControl(page, id, kButton, mode);
  ClipTestControl(page, 1208, kCheck, mode);
  ClipTestListItems(page, 1280, u"Watermark List", unit + 16, mode);
  ClipTestControl(page, 1255, kButton, mode);
  for (int id : {1276, 1205}) ClipTestControl(page, id, kCheck, mode);
  ClipTestListItems(page, 1326, u"Overlay List", 0, mode);
  ClipTestControl(page, 1279, kButton, mode);
  ClipTestControl(page, 1164, kCheck, mode);
  ClipTestControl(page, 1166, kButton, mode);
  for (int id : {2113, 2114}) ClipTestControl(page, id, kCheck, mode);
  ClipTestControl(page, 2115, kButton, mode);
  ClipTestControl(page, 1202, kCheck, mode);
  ClipTestComboItems(page, 2116, u"HeaderFooter Combo", 20, mode);
  for (int id : {1162, 1032, 1130, 1201}) ClipTestControl(page, id, kButton, mode);
  ClipTestBanner(u"Stamp/Composition Tab", FALSE);
  return TRUE;
}

INT_PTR StampPageNotify(HWND page, const void* ctx, const NMHDR* hdr) {
  const UINT code = hdr->code;
  if (code == static_cast<UINT>(PSN_SETACTIVE)) return ActivateStampPage(page, ctx);
  if (code == static_cast<UINT>(PSN_KILLACTIVE)) return ValidateStampPage(page, ctx);
  // For PSN_HELP the text-fit diagnostic goes first, and help opens only when the diagnostic is
  // off.
  if (code == static_cast<UINT>(PSN_APPLY)) ApplySheetChanges(ctx, nullptr);
  else if (code == static_cast<UINT>(PSN_HELP) && !ClipTestStampPage(page, GetSheetPrinterHandle(ctx)))
    ShowDriverHelp(page, HELP_CONTEXT, 4000);
  return 0;
}

// --- Init ---

RECT RectOf(HWND page, int id) {
  // Gives the rectangle in the page's own coordinates, ready for MoveWindow. A missing control
  // gives an empty one.
  RECT r{};
  if (HWND c = Item(page, id)) {
    GetWindowRect(c, &r);
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
  }
  return r;
}

int CALLBACK CollectFace(const LOGFONTW* lf, const TEXTMETRICW*, DWORD type, LPARAM param) {
  // Keeps TrueType faces that do not belong to the device. Returning 1 goes on to the next font; 0
  // would end the enumeration.
  if (!(type & TRUETYPE_FONTTYPE) || (type & DEVICE_FONTTYPE)) return 1;
  const WCHAR first = lf->lfFaceName[0];
  // On Windows a leading "@" marks the vertical form of a face. Such names, those starting with
  // "&" or "$" and empty ones are left out.
  if (first == u'@' || first == u'&' || first == u'$' || !first) return 1;
  auto* names = reinterpret_cast<std::vector<std::u16string>*>(param);
  const std::u16string face(lf->lfFaceName);
  // A face is reported once for each character set it supports, so repeats are dropped. The list
  // stops growing at 4096 names.
  if (names->size() < 4096 && std::find(names->begin(), names->end(), face) == names->end()) names->push_back(face);
  return 1;
}

BOOL InitStampPage(HWND page, const void* ctx) {
  HideUnsupported(page, ctx, {2191, 2194});
  // Without a usable printer handle the two facts keep the values they had before.
  if (HANDLE printer = GetSheetPrinterHandle(ctx); printer && printer != INVALID_HANDLE_VALUE) {
    const std::u16string name = PrinterNameOf(printer);
    g_StampFacts.bPrinterAdmin = !name.empty() && HasPrinterAdminAccess(name.c_str());
    g_StampFacts.bNoPrinterKey = IsPrinterKeyAbsent(printer);
  }
  // Counts up to the first empty title, or to the capacity when the table is full.
  INT32 builtIn = 0;
  while (builtIn < kWatermarkCapacity && g_WatermarkList[builtIn].szWmkTitle[0]) ++builtIn;
  g_StampFacts.nBuiltInWatermarks = builtIn;
  // Built only while the slot is empty, as enumerating fonts for a sheet that already has its list
  // would repeat the work. DestroyStampPage deletes the vector.
  if (StampUi(ctx) && !LoadUi<void*>(ctx, kUiWmkFontList)) {
    auto* names = new std::vector<std::u16string>();
    if (HDC dc = GetDC(page)) {
      LOGFONTW want{};
      // DEFAULT_CHARSET with an empty face name asks for the faces of all character sets.
      want.lfCharSet = DEFAULT_CHARSET;
      EnumFontFamiliesExW(dc, &want, CollectFace, reinterpret_cast<LPARAM>(names), 0);
      ReleaseDC(page, dc);
    }
    // Stored even when no device context was to be had; the list is then empty but not null.
    StoreUi<void*>(ctx, kUiWmkFontList, names);
  }
  // Sixteen 4-byte colours from offset 72 up to 135, all set to white.
  for (int i = 0; i < 16; ++i) StoreUi<COLORREF>(ctx, kUiCustomColours + 4 * i, 0x00FFFFFF);
  if (StampUi(ctx)) {
    // Counts the pages that share the preview record. The first allocates it zeroed, later ones
    // only add to the count, and DestroyStampPage frees it with the last.
    const INT32 count = LoadUi<INT32>(ctx, kUiStampCount);
    if (count == 0) StoreUi<void*>(ctx, kUiWmkPreview, std::calloc(1, kWmkPreviewBytes));
    StoreUi<INT32>(ctx, kUiStampCount, count + 1);
  }
  g_StampFacts.bPerDocument = IsSheetPerDocument(ctx);
  if (OEMDEV* s = GetSheetDocSettings(ctx); s && (OverlayKind() == 1 || OverlayKind() == 2))
    CheckSelectedForm(page, ctx, s);
  HideUnsupported(page, ctx, {1164, 2191, 3175, 1166, 2113, 2192, 2114, 2193, 2115, 1202, 2194, 2116, 1162, 2338,
                              2340, 2339});
  if (Model().bOverlay && OverlayKind() == 2) {
    HideUnsupported(page, ctx, {3106, 2533, 1276, 1219, 1205, 3107});
    // Shown or hidden explicitly according to the model's support, after the common hiding step
    // above.
    ShowEnableDlgItem(page, kOvlInfoDevice, IsControlSupported(ctx, kOvlInfoDevice));
    HideUnsupported(page, ctx, {1279});
  } else {
    HideUnsupported(page, ctx, {3105, 3103, 3104, 3106, 1276, 1219, 1205, 3107, 1279, 1326});
  }
#if defined(KIT_S)
  for (int id : {1130, 1202, 1162, 1164, 1166, 1219, 1205, 1326, 1276, 3103, 3104, 3107, 1279, 1271, 1272, 1274,
                 1275, 2116, 2113, 2114, 2115, 2192})
    ShowEnableDlgItem(page, id, IsControlSupported(ctx, static_cast<UINT32>(id)));
#endif
  ResetDeviceOverlayTable(page, ctx);
  // The table is emptied first and filled again only when the UI state says that its device
  // overlay data is valid.
  if (LoadUi<INT32>(ctx, sheet::kUiDeviceOverlayValid)) FillDeviceOverlayTable(page, ctx);
  HideUnsupported(page, ctx, {1164, 1166});
  // Only types 2 and 256 keep the guard combo. For the others the edit button moves up, 5 pixels
  // below the check box and in line with its left edge, keeping its size.
  if (Model().nCopyProtect != 256 && Model().nCopyProtect != 2) {
    ShowEnableDlgItem(page, kCopyGuard, FALSE);
    // My Tab's hosted copy keeps the template's places (it lays them out).
    if (HWND button = IsInMyTab(ctx) ? nullptr : Item(page, kCopyProtectEdit)) {
      const RECT check = RectOf(page, kCopyProtectOn), r = RectOf(page, kCopyProtectEdit);
      MoveWindow(button, check.left, check.bottom + 5, r.right - r.left, r.bottom - r.top, TRUE);
    }
  }
  // FALSE tells the dialog manager not to set the focus itself.
  return FALSE;
}

void DestroyStampPage(HWND, const void* ctx) {
  if (!StampUi(ctx)) return;
  delete LoadUi<std::vector<std::u16string>*>(ctx, kUiWmkFontList);
  // Set to null so that a page opened later builds a new list instead of using the deleted one.
  StoreUi<void*>(ctx, kUiWmkFontList, nullptr);
  const INT32 count = LoadUi<INT32>(ctx, kUiStampCount);
  // With two pages open, the first to close takes the count from 2 to 1 and leaves the record; the
  // second finds 1 and frees it.
  if (count == 1) {
    std::free(LoadUi<void*>(ctx, kUiWmkPreview));
    StoreUi<void*>(ctx, kUiWmkPreview, nullptr);
  }
  if (count > 0) StoreUi<INT32>(ctx, kUiStampCount, count - 1);
}

// --- Drawing ---

BOOL DrawWatermarkItem(const DRAWITEMSTRUCT* item) {
  // An item id of -1 means that the list is empty, so there is only the focus to draw.
  if (item->itemID == static_cast<UINT>(-1)) {
    DrawItemFocusRect(item);
    return TRUE;
  }
  if (item->itemAction == ODA_DRAWENTIRE || item->itemAction == ODA_SELECT) {
    FillItemBackground(item);
    WCHAR text[64] = {};
    // LB_GETTEXT takes no buffer size, so the length is asked first. Up to 63 characters and the
    // terminator fit; a longer title is drawn empty.
    if (SendMessageW(item->hwndItem, LB_GETTEXTLEN, item->itemID, 0) < 64)
      SendMessageW(item->hwndItem, LB_GETTEXT, item->itemID, reinterpret_cast<LPARAM>(text));
    const auto* order = reinterpret_cast<const WMOrderRecord*>(item->itemData);
    // The strip's top half marks a shared watermark, its bottom half a private one.
    DrawBitmapTextItem(item, 0xFFFF, 482, 483, order && order->bPublic ? 0 : 1, text, 16, 16);
  }
  if (item->itemAction == ODA_FOCUS) DrawItemFocusRect(item);
  return TRUE;
}

BOOL DrawStampPageItem(HWND page, const void*, const DRAWITEMSTRUCT* item) {
  switch (item->CtlID) {
    case kWmkList: return DrawWatermarkItem(item);
    case kHfDevice: return DrawMarkedListItem(item);
    case kCopyGuard: return DrawCopyProtectItem(page, item);
    case kOvlPages: case kOvlPlacement: case kOvlMode: return DrawOptionItem(item);
    default: return FALSE;
  }
}

int StampItemHeight(int control) {
  switch (control) {
    case kOvlPages: case kOvlPlacement: case kHfDevice: case kOvlMode: return 16;
    case kCopyGuard: return 32;
    default: return 0;
  }
}

// The stop icons drawn only for models that offer what they mark.
bool IconHidden(int control) {
  // Called before the shared drawing code in Prc_DocWOProc; true there means that the icon is not
  // drawn. Ids without a case are left to that code.
  switch (control) {
    case 2191: return Model().nCopyProtect == 0;
    case 2192: return !Model().bDateTimePage;
    case 2194: return !Model().bHFNumberIsHeaderFooter;
    case 2340: return !Model().bHFNumberIsNumber;
    default: return false;
  }
}

// Everything in which this page differs from other document pages: its ids, texts, help and
// read-only tables, tooltip and handlers. RunDocumentPage calls back through it, so a new handler
// takes effect only when entered here.
const PageKind kStampPage = {kPage, 4, "Property_4", kHelpIds, kReadOnly, &g_StampTooltip, false,
                             InitStampPage, StampPageNotify, StampPageCommand, DrawStampPageItem, StampItemHeight};

}  // namespace

INT_PTR Prc_DocWOProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Tested before RunDocumentPage, which would otherwise receive the draw request of a hidden
  // icon.
  if (message == WM_DRAWITEM && lParam && IconHidden(static_cast<int>(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->CtlID)))
    return FALSE;
  const INT_PTR r = RunDocumentPage(kStampPage, window, message, wParam, lParam);
  // Runs after the shared code has handled WM_DESTROY and takes the context from the window once
  // more, to release what InitStampPage put into the UI state.
  if (message == WM_DESTROY) DestroyStampPage(window, page::PageContext(window));
  return message == WM_DESTROY ? TRUE : r;
}
