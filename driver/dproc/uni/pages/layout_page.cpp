// The Layout page (template 101): pages per sheet and posters, combination,
// rotation, blank-page saving, chapter pages, duplex and booklet, adhesive
// binding, binding edge and margin, image shifts.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "constraints/constraints.h"
#include "constraints/hints.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "model/option_texts.h"
#include "mytab/mytab_host.h"
#include "pages/page_frame.h"
#include "pages/page_shape.h"
#include "pages/pages.h"
#include "pages/preview.h"
#include "plat/commctrl.h"
#include "plat/kernel.h"
#include "plat/resource.h"
#include "settings/control_support.h"
#include "settings/dialog_helpers.h"
#include "settings/host_options.h"
#include "settings/output_paper.h"
#include "settings/paper_geometry.h"
#include "settings/settings_rules.h"
#include "settings/sheet_context.h"
#include "settings/sheet_diagnostics.h"
#include "settings/sheet_geometry.h"

namespace {

constexpr INT32 kPage = 101;
HWND g_LayoutTooltip;

// Pairs of a control id and a help number, closed by a 0, 0 pair. Add or remove entries two at a
// time, or all later pairs slip out of step.
constexpr INT32 kHelpIds[] = {1131, 9570, 1132, 9570, 1133, 9580, 1134, 9590, 1031, 2010, 1112, 2010, 1296, 2010,
                              1779, 2025, 1025, 2020, 1124, 2030, 1125, 2030, 1289, 2040, 1290, 2050, 2279, 2050,
                              1035, 2500, 1147, 2500, 1294, 2500, 2211, 2500, 1065, 2060, 1113, 2060, 1286, 2060,
                              1230, 2555, 1128, 2510, 1046, 2520, 1049, 2520, 2223, 2520, 1288, 2530, 2224, 2530,
                              1052, 2532, 1291, 2540, 2212, 2540, 1212, 2542, 1204, 2550, 2306, 12350, 2307, 12360,
                              1201, 9520, 1130, 11000, 1032, 9510, 1015, -1, 1016, -1, 1069, -1, 1074, -1,
                              1123, -1, 1135, -1, 1199, -1, 1235, -1, 0, 0};
// Control ids handed to DisableReadOnlyControls, closed by a 0. A new control that edits a setting
// belongs here as well as in the handlers.
constexpr INT32 kReadOnly[] = {1235, 1123, 1130, 1131, 1132, 1133, 1134, 1779, 1025, 1065, 1286, 1230, 1049,
                               1046, 1288, 1289, 1290, 1291, 1204, 1294, 1035, 1147, 2306, 1032, 0};

// The built-in binding edges offered when the model does not bind by sheet
// orientation; the model's list gives their names.
FeatureOption g_FourEdges[5];

// Falls back to an all-zero table while no model is loaded, so callers can read a field without a
// test: flags are then false and list pointers null, and ForEachRecord visits nothing. Code that
// hands on g_pModelTable itself has to test it first.
const ModelTable& Model() {
  static const ModelTable kNone{};
  return g_pModelTable ? *g_pModelTable : kNone;
}

HWND Item(HWND page, int id) { return GetDlgItem(page, id); }
bool Checked(HWND page, int id) { return SendMessageW(Item(page, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
// A control that the page lacks is skipped, so RefreshAll can go through its whole set of check
// boxes without asking which exist.
void Check(HWND page, int id, bool on) {
  if (HWND c = Item(page, id)) SendMessageW(c, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}
// A control id of 0 asks for a pass not tied to one control. Only OnSetting looks at the result,
// to decide whether to take back the user's choice.
int Constrain(HWND page, int control) { return DoConstraints(0, page, g_LayoutTooltip, static_cast<WORD>(control), -1); }
bool Refused(int r) { return r == kCstRefused || r == kCstConflict; }
void Changed(HWND page, const void* ctx) {
  NotifyPageChanged(page, ctx);
  MarkPresetChanged(page, GetSheetDocSettings(ctx));
}
void Repaint(HWND page) {
  InvalidateRect(page, nullptr, FALSE);
  if (HWND preview = GetDlgItem(page, kPreviewControl)) InvalidateRect(preview, nullptr, FALSE);
}
// Posters share the N-up value range: 7, 8 and 9 are posters of 2, 3 and 4 pages, as ReadNup maps
// them. Code that deals with real N-up has to exclude them.
bool IsPosterValue(INT32 v) { return v >= 7 && v <= 9; }

// --- Lists ---

void FillNupList(HWND page, const void* ctx) {
  HWND combo = Item(page, 1025);
  if (!combo) return;
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  const FeatureOption146* list = GetNupOptionList(ctx);
  // The list ends at the first empty key or after 16 entries, whichever comes first.
  for (int i = 0; list && i < 16 && list[i].szKey[0]; ++i) {
    if (IsPosterValue(list[i].nValue) && !Model().bPoster) continue;
    WCHAR name[49] = {};
    std::memcpy(name, list[i].szName, sizeof list[i].szName);
    const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    // The item data is the address of the list's own record, not a copy, so the list has to stay
    // in place as long as the combo shows it. ReadNup and the drawing code read the value back
    // through this pointer.
    if (at >= 0) SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&list[i]));
  }
}

// Stores the address of the record as item data, so `o` must outlive the combo's contents. That is
// why the callers pass model records, the global edge lists or g_FourEdges, and no locals.
void AddRecord(HWND combo, const FeatureOption* o) {
  WCHAR name[49] = {};
  std::memcpy(name, o->szName, sizeof o->szName);
  const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  if (at >= 0) SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(o));
}

// Steps a model list of records of their own sizes.
template <typename F>
void ForEachRecord(const void* list, F f) {
  const BYTE* at = static_cast<const BYTE*>(list);
  // The guard bounds the walk at 4096 records if no end record turns up.
  for (int guard = 0; at && guard < 4096; ++guard) {
    const auto* o = reinterpret_cast<const FeatureOption*>(at);
    // An empty key ends the list. A size smaller than the common head ends it too; a size of 0
    // would otherwise keep the walk on the same record.
    if (!o->szKey[0] || o->cbSize < static_cast<INT32>(sizeof(FeatureOptionHead))) break;
    f(o);
    at += o->cbSize;
  }
}

void FillCombinationList(HWND page, const void* ctx) {
  HWND combo = Item(page, 1031);
  const OEMDEV* s = GetSheetDocSettings(ctx);
  if (!combo || !s || !g_pModelTable) return;
  // Emptying the combo also drops its selection, so callers select nLayoutMode again after each
  // refill.
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  // Asks for the orientation of the printed sheet, which is computed from the settings and can
  // differ from nOrientation. The offered modes therefore have to be rebuilt after settings such
  // as N-up or duplex change.
  const bool portrait = GetSheetOrientation(g_pModelTable, s->nOrientation, s) == 1;
  static const char* const kPortrait[] = {"TwoInOne", "TwoRepeat", "TwoRepeatR_U", "TwoRepeatR_D"};
  static const char* const kLandscape[] = {"TwoInOne", "TwoRepeat", "TwoRepeatR_L", "TwoRepeatR_R"};
  // The order in the combo is the model's, not that of the key tables. Model records whose key is
  // not in the chosen table are left out.
  ForEachRecord(Model().pCombinationList, [&](const FeatureOption* o) {
    for (const char* key : portrait ? kPortrait : kLandscape)
      if (std::strncmp(o->szKey, key, sizeof o->szKey) == 0) AddRecord(combo, o);
  });
}

void FillDuplexList(HWND page, const void* ctx) {
  HWND combo = Item(page, 1286);
  if (!combo) return;
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  // The plain "Booklet" entry is dropped only when both hold: the sheet is not a fax sheet and the
  // OS version class is 0. Other booklet keys stay in the list.
  const bool skipBooklet = GetSheetKind(ctx) != SheetKind::Fax && GetOsVersionClass() == 0;
  ForEachRecord(Model().pDoubleSidesList, [&](const FeatureOption* o) {
    if (skipBooklet && strcasecmp(o->szKey, "Booklet") == 0) return;
    AddRecord(combo, o);
  });
}

// Fills the edges from one of two sources: fixed lists chosen by sheet orientation when the model
// has b4Bind, else the four edges of kEdges as far as the model's list names them. It sets no
// selection; RefreshBindingEdge has to follow.
void FillBindingEdgeList(HWND page, const void* ctx) {
  HWND combo = Item(page, 1046);
  const OEMDEV* s = GetSheetDocSettings(ctx);
  if (!combo || !s) return;
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  if (Model().b4Bind) {
    const int lie = IsSheetLandscape(s);
    // With an unknown orientation the combo stays empty and disabled. RefreshBindingEdge then
    // finds no items and leaves nBinding alone.
    if (lie < 0) {
      EnableWindow(combo, FALSE);
      return;
    }
    const FeatureOption* list = lie ? g_BindingEdgeLandscapeList : g_BindingEdgePortraitList;
    for (int i = 0; i < 4 && list[i].szKey[0]; ++i) AddRecord(combo, &list[i]);
    return;
  }
  static const struct {
    const char* key;
    INT32 value;
  } kEdges[] = {{"AutoBinding", kAutoBinding}, {"LeftBinding", kLeftBinding}, {"RightBinding", kRightBinding},
                {"TopBinding", kTopBinding}};
  ForEachRecord(Model().pBindingEdgeMFPList, [&](const FeatureOption* o) {
    // The model gives the name and the availability, this table the value. Slots go by position in
    // kEdges, so "RightBinding" lands in g_FourEdges[2] wherever the model lists it, and a refill
    // rewrites the same addresses.
    for (size_t i = 0; i < 4; ++i) {
      if (strcasecmp(o->szKey, kEdges[i].key) != 0) continue;
      FeatureOption& e = g_FourEdges[i];
      e = {};
      e.cbSize = sizeof e;
      std::strncpy(e.szKey, kEdges[i].key, sizeof e.szKey - 1);
      e.nValue = kEdges[i].value;
      e.bUnavailable = o->bUnavailable;
      std::memcpy(e.szName, o->szName, 47 * sizeof(WCHAR));
      AddRecord(combo, &e);
    }
  });
}

// --- Readers and refreshers ---

void HostDuplex(const void* ctx, OEMDEV* s) {
  // Carries nDuplex over to the host's option 7 and to the public DEVMODE, where dmDuplex 1 is
  // simplex, 2 vertical and 3 horizontal.
  WCHAR name[64] = {};
  DEVMODEW* dm = GetSheetPublicDevmode(ctx);
  auto choose = [&](UINT text, short duplex) {
    if (GetImgResInst()) LoadStringW(GetImgResInst(), text, name, 64);
    SetDrvOptItemSelByValue(ctx, 7, name);
    if (dm) dm->dmDuplex = duplex;
  };
  if (s->nDuplex == 1) {
    choose(9015, 1);
  } else if ((s->nDuplex == 3 || s->nDuplex == 4) &&
             (!Model().bBookletByDriver || (Model().bAdhesiveBind && s->bMusenToji))) {
    choose(9016, 2);
  } else if (s->nDuplex >= 2 && s->nDuplex <= 4) {
    // Whether the sheet turns on its long or short edge depends on orientation and layout, so the
    // same nDuplex of 2 can give dmDuplex 2 or 3.
    if (g_pModelTable && IsDuplexNoTumble(g_pModelTable, s->nOrientation, s)) choose(9016, 2);
    else choose(9017, 3);
  } else {
    SetDrvOptItemSelByValue(ctx, 7, u"");
  }
}

// Recomputes the scale only while automatic scaling is on. A result of 0 or less keeps the
// previous nScale.
void SetFitZoom(OEMDEV* s) {
  if (!s->bScaleAuto) return;
  const int fit = ComputeFitZoom(nullptr, s, nullptr, nullptr);
  if (fit > 0) s->nScale = static_cast<INT16>(fit);
}

void HostNup(const void* ctx, const OEMDEV* s) {
  // The base item is selected first and stays in force when N-up is off, when the value is a
  // poster, or when the value is not in the list. Otherwise the item is the base plus the value:
  // nNup 4 selects 64869.
  SetDrvOptItemSel(ctx, 16, 64865);
  if (s->bNup && !IsPosterValue(s->nNup)) {
    const FeatureOption146* list = GetNupOptionList(ctx);
    for (int i = 0; list && i < 16 && list[i].szKey[0]; ++i)
      if (list[i].nValue == s->nNup) SetDrvOptItemSel(ctx, 16, 64865 + s->nNup);
  }
}

// Takes the selected N-up value into the settings and the host option. FALSE means only that the
// combo has no selection; a page without the combo counts as success and changes nothing.
BOOL ReadNup(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  const auto* o = static_cast<const FeatureOptionHead*>(SelectedItemData(Item(page, 1025)));
  if (!s || !Item(page, 1025)) return TRUE;
  if (!o) return FALSE;
  s->nNup = static_cast<BYTE>(o->nValue);
  // Kept in step with nNup: 7 gives 2 poster pages, 8 gives 3, 9 gives 4, and other values give 1.
  s->byPosterPages = static_cast<BYTE>(o->nValue == 7 ? 2 : o->nValue == 8 ? 3 : o->nValue == 9 ? 4 : 1);
  HostNup(ctx, s);
  return TRUE;
}

// Same contract as ReadNup: a missing control is success and leaves the field, a missing selection
// is failure. The value is cut to a byte.
BOOL ReadSelection(HWND page, int id, BYTE* field) {
  if (!Item(page, id)) return TRUE;
  const auto* o = static_cast<const FeatureOptionHead*>(SelectedItemData(Item(page, id)));
  if (!o) return FALSE;
  *field = static_cast<BYTE>(o->nValue);
  return TRUE;
}

// Not just a display update: if nBinding is not among the offered edges, the first entry is
// selected and written back to the settings. Call it after FillBindingEdgeList, or it judges by a
// stale list.
void RefreshBindingEdge(HWND page, OEMDEV* s) {
  HWND combo = Item(page, 1046);
  if (!combo) return;
  if (SelectItemByValue(combo, s->nBinding) >= 0) return;
  const LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  if (n <= 0) return;
  SendMessageW(combo, CB_SETCURSEL, 0, 0);
  if (const auto* o = static_cast<const FeatureOptionHead*>(SelectedItemData(combo))) s->nBinding = static_cast<BYTE>(o->nValue);
}

// Copies the settings to the controls. The combos must be filled beforehand, since selection goes
// by item value, and `s` is used without a test, so callers check it first. nBinding can change
// here through RefreshBindingEdge.
void RefreshAll(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  Check(page, 1779, s->bNup);
  SelectItemByValue(Item(page, 1025), s->nNup);
  Check(page, 1296, s->bLayout);
  SelectItemByValue(Item(page, 1031), s->nLayoutMode);
  SelectItemByValue(Item(page, 1286), s->nDuplex);
  Check(page, 1230, s->bMusenToji);
  RefreshBindingEdge(page, s);
  Check(page, 1288, s->bBinding);
  Check(page, 1289, s->bRotate180);
  Check(page, 1290, s->bStopBlankPaper);
  Check(page, 1291, s->bImgShift);
  Check(page, 1294, s->bChapterMode);
  if (Item(page, 1147)) {
    WCHAR text[513] = {};
    std::memcpy(text, s->szChapterPage, sizeof s->szChapterPage);
    SetDlgItemTextW(page, 1147, text);
  }
  Check(page, 2306, s->bTABImageShift);
}

// Derives which controls are usable from the settings alone, so it has to run after these are
// final. It can also change a setting, see the booklet branch.
void UpdateLayoutPageStates(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return;
  EnableVisibleWindow(Item(page, 1124), s->bNup);
  EnableVisibleWindow(Item(page, 1025), s->bNup);
  // The booklet button 1128 and the binding controls exclude each other: a booklet made by the
  // driver enables the button and disables margin, edge and their companions.
  const bool driverBooklet = (s->nDuplex == 3 || s->nDuplex == 4) && Model().bBookletByDriver;
  if (!driverBooklet) {
    for (int id : {1288, 1046, 1052, 1049}) EnableVisibleWindow(Item(page, id), TRUE);
    EnableVisibleWindow(Item(page, 1128), FALSE);
  } else {
    // On models with bBindingShift a binding margin is switched off in the settings as well as on
    // the page when the driver makes the booklet.
    if (Model().bBindingShift && s->bBinding) {
      Check(page, 1288, false);
      s->bBinding = 0;
    }
    for (int id : {1288, 1046, 1052, 1049}) EnableVisibleWindow(Item(page, id), FALSE);
    EnableVisibleWindow(Item(page, 1128), TRUE);
  }
  EnableVisibleWindow(Item(page, 1031), s->bLayout);
  // Overrides what the loops above set for 1052: the margin button also needs the margin check box
  // on.
  EnableVisibleWindow(Item(page, 1052), s->bBinding && !driverBooklet);
  EnableVisibleWindow(Item(page, 1212), s->bImgShift);
  EnableVisibleWindow(Item(page, 1147), s->bChapterMode);
  EnableVisibleWindow(Item(page, 1035), s->bChapterMode);
  EnableVisibleWindow(Item(page, 2307), s->bTABImageShift);
  EnableWebLinkButton(page, ctx);
  // Has to come last, since the calls above would enable the controls again.
  DisableReadOnlyControls(page, ctx, kReadOnly);
}

// Brings the page up to date each time it is shown: settle the settings, refill the lists, select
// the values, then set the control states. OnDialogButton calls it too after the N-up dialog is
// accepted.
INT_PTR ActivateLayoutPage(HWND page, const void* ctx) {
  // Posted, not sent, so that the focus moves to the tabs only after the activation has finished.
  if (HWND tabs = PropSheet_GetTabControl(SheetOf(page)))
    PostMessageW(SheetOf(page), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(tabs), 1);
  if (!GetSheetDocSettings(ctx)) return 0;
  if (IsMyTabEnabled(page)) {
    RevalidatePageSettings(page, ctx, kPage, FALSE, TRUE, 63, &g_LayoutTooltip);
  } else {
    // Constraints run on both sides of the normalisers: these start from a constrained state, and
    // what they change is checked again.
    Constrain(page, 0);
    RunLayoutNormalisers(page, ctx);
    Constrain(page, 0);
    DispHint(page, ctx, kPage, TRUE);
  }
  FillNupList(page, ctx);
  FillCombinationList(page, ctx);
  FillDuplexList(page, ctx);
  FillBindingEdgeList(page, ctx);
  const INT32 n = Model().nChapterMaxCnt;
  // Room for five characters per chapter entry, never less than 160. A count of 31 gives 155 and
  // so stays at 160, 40 gives 200, and 99 gives 495. Counts outside 31 to 99 use 160.
  const INT32 limit = (n > 30 && n < 100 && 5 * n >= 160) ? 5 * n : 160;
  SendDlgItemMessageW(page, 1147, EM_LIMITTEXT, static_cast<WPARAM>(limit), 0);
  RefreshAll(page, ctx);
  UpdateLayoutPageStates(page, ctx);
  return 0;
}

// --- Chapter pages ---

// Checks a list of pages and ranges ("2,4,6-10"): numbers 1 to 9999, each
// range ascending, at most `most` entries. On success the list is rewritten
// sorted, without blanks and duplicates. 0 on success, else the message
// number to show (230 with the offending part in `bad`, 232 for a number
// out of range, 234 for too many entries, 120 for an empty list).
int CheckPageList(const std::u16string& text, int most, std::u16string* normal, std::u16string* bad) {
  std::vector<std::pair<int, int>> ranges;
  size_t i = 0;
  bool any = false;
  // The bound includes text.size(), so a list ending in a comma gets one more, empty part, which
  // is skipped: "2,4," counts as two entries.
  while (i <= text.size()) {
    size_t j = text.find(u',', i);
    if (j == std::u16string::npos) j = text.size();
    std::u16string part;
    // Blanks go even from inside a number, so "1 0" reads as 10.
    for (size_t k = i; k < j; ++k)
      if (text[k] != u' ') part += text[k];
    if (!part.empty()) {
      any = true;
      const size_t dash = part.find(u'-');
      auto number = [](const std::u16string& t, int* v) {
        // Five digits at most keeps the value well inside an int. It also decides the message:
        // "12345" is a number and fails the range test with 232, while "123456" is not accepted as
        // one and gives 230.
        if (t.empty() || t.size() > 5) return false;
        int n = 0;
        for (char16_t c : t) {
          if (c < u'0' || c > u'9') return false;
          n = n * 10 + (c - u'0');
        }
        *v = n;
        return true;
      };
      int a = 0, b = 0;
      // A single page becomes a range from itself to itself. A range is split at its first dash,
      // so "-5", "6-" and "1-2-3" all fail: one half is empty or still holds a dash.
      const bool ok = dash == std::u16string::npos ? number(part, &a) && (b = a, true)
                                                    : number(part.substr(0, dash), &a) && number(part.substr(dash + 1), &b);
      // A descending range such as "10-6" is reported like a malformed one, with the part named.
      if (!ok || b < a) {
        *bad = part;
        return 230;
      }
      // Since b is not below a here, testing the low end of a and the high end of b covers both
      // numbers.
      if (a < 1 || b > 9999) return 232;
      ranges.emplace_back(a, b);
      // Counts entries, not pages: "6-10" is one. The test comes after adding, so exactly `most`
      // entries pass.
      if (static_cast<int>(ranges.size()) > most) return 234;
    }
    i = j + 1;
  }
  if (!any) return 120;
  // Pairs sort by first page, then by last: "6-10,2" comes out as "2,6-10".
  std::sort(ranges.begin(), ranges.end());
  normal->clear();
  for (auto [a, b] : ranges) {
    if (!normal->empty()) *normal += u',';
    const std::string t = a == b ? std::to_string(a) : std::to_string(a) + "-" + std::to_string(b);
    normal->append(t.begin(), t.end());
  }
  return 0;
}

// Returns TRUE when the text is acceptable or does not matter because chapter mode is off or the
// control is absent. On failure it has already shown the message, so the caller only has to move
// the focus.
BOOL CheckChapterPages(HWND page, const void* ctx) {
  const OEMDEV* s = GetSheetDocSettings(ctx);
  if (!Item(page, 1147) || !s || !s->bChapterMode) return TRUE;
  WCHAR text[513] = {};
  GetDlgItemTextW(page, 1147, text, 513);
  const INT32 n = Model().nChapterMaxCnt;
  // The model's count applies only from 31 to 99; otherwise 30 entries are allowed.
  const int most = (n > 30 && n < 100) ? n : 30;
  std::u16string normal, bad;
  const int r = text[0] ? CheckPageList(text, most, &normal, &bad) : 120;
  if (r == 120) {
    ShowModelMessageBox(page, 1, 3, 120, MB_ICONWARNING, 0, 0);
    return FALSE;
  }
  if (r == 230) {
    ShowModelMessageBoxText(page, 1, 230, 0, MB_ICONWARNING, bad.c_str(), nullptr);
    return FALSE;
  }
  if (r != 0) {
    ShowModelMessageBox(page, 1, r, 0, MB_ICONWARNING, most, 0);
    return FALSE;
  }
  // Puts the sorted form back into the edit control, from where ValidateLayoutPage then reads it
  // into the settings.
  SetDlgItemTextW(page, 1147, normal.c_str());
  return TRUE;
}

// Works out fields that follow from others; ValidateLayoutPage calls it once the controls have
// been read. The order matters: defaults first, then N-up, booklet and poster, each able to
// override the one before.
void DeriveRenderingFields(OEMDEV* s) {
  s->bNupBorder = 0, s->byNupPages = 1, s->byBookletOrder = 1, s->bPosterBorder = 0;
  if (s->bNup && s->nNup != 0 && !IsPosterValue(s->nNup)) s->bNupBorder = s->bNupBorder_ui ? 1 : 0;
  // With an OS version class of 0 or less only the N-up border is derived; booklet and poster
  // fields keep the defaults set above.
  if (GetOsVersionClass() <= 0) return;
  if ((s->nDuplex == 3 || s->nDuplex == 4) && Model().bBookletByDriver) {
    s->byNupPages = 0;
    s->byBookletOrder = s->nBookletOrder;
    s->bNupBorder = s->bBookletBorder ? 1 : 0;
  } else {
    s->byNupPages = 1, s->byBookletOrder = 1;
  }
  // Posters come last so that they win over the booklet border. With nNup 7 and a margin line set,
  // bPosterBorder becomes 1 and bNupBorder 2; without the line both are 0.
  if (s->bNup && IsPosterValue(s->nNup)) {
    s->bPosterBorder = s->nPosterMarginLine ? 1 : 0;
    s->bNupBorder = s->nPosterMarginLine ? 2 : 0;
  }
}

// Runs when the page is about to lose activation. It reads the controls in a fixed order and stops
// at the first that fails; values read before that stay in the settings. TRUE means the page has
// to remain active.
BOOL ValidateLayoutPage(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return FALSE;
  int failedAt = 0;
  if (Item(page, 1779)) s->bNup = Checked(page, 1779) ? 1 : 0;
  if (!failedAt && !ReadNup(page, ctx)) failedAt = 1025;
  if (!failedAt && Item(page, 1296)) s->bLayout = Checked(page, 1296) ? 1 : 0;
  if (!failedAt && !ReadSelection(page, 1031, &s->nLayoutMode)) failedAt = 1031;
  if (!failedAt && !ReadSelection(page, 1286, &s->nDuplex)) failedAt = 1286;
  // Booklets do without a binding edge, so an empty selection is accepted for them. The test
  // relies on nDuplex having been read just above.
  if (!failedAt && !ReadSelection(page, 1046, &s->nBinding) && s->nDuplex != 3 && s->nDuplex != 4) failedAt = 1046;
  if (!failedAt) {
    for (auto [id, field] : {std::pair{1288, &s->bBinding}, std::pair{1289, &s->bRotate180},
                             std::pair{1290, &s->bStopBlankPaper}, std::pair{1294, &s->bChapterMode},
                             std::pair{1291, &s->bImgShift}})
      if (Item(page, id)) *field = Checked(page, id) ? 1 : 0;
    if (!CheckChapterPages(page, ctx)) failedAt = 1147;
  }
  if (failedAt) {
    // Sends the user to the control that failed; the message result TRUE then tells the property
    // sheet to keep this page.
    if (HWND c = Item(page, failedAt)) SendMessageW(page, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(c), 1);
    SetPageMsgResult(page, TRUE);
    return TRUE;
  }
  // Read only after CheckChapterPages, which may have replaced the text by its sorted form. With
  // chapter mode off, the text is stored as typed.
  if (Item(page, 1147)) {
    WCHAR text[513] = {};
    GetDlgItemTextW(page, 1147, text, 513);
    std::memcpy(s->szChapterPage, text, sizeof s->szChapterPage);
  }
  DeriveRenderingFields(s);
  return FALSE;
}

// --- Handlers ---

struct Change {
  // Points into the sheet's live settings. OnSetting remembers the old byte through it and
  // restores it if the constraints refuse the change.
  BYTE* field;
  page::HoldSlot hold;  // kHoldSlotCount: none
};

// Common path for the page's check boxes and combos: remember the old value, read the new one, run
// the constraints, restore on refusal, then bring dependent settings, lists and states in line.
// FALSE means the control is not one of these.
BOOL OnSetting(HWND page, const void* ctx, int control) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return TRUE;
  Change c{nullptr, page::kHoldSlotCount};
  switch (control) {
    case 1779: c = {&s->bNup, page::kHoldNupOn}; break;
    case 1025: c = {&s->nNup, page::kHoldNup}; break;
    case 1296: c = {&s->bLayout, page::kHoldLayoutOn}; break;
    case 1031: c = {&s->nLayoutMode, page::kHoldLayoutMode}; break;
    case 1286: c = {&s->nDuplex, page::kHoldDuplex}; break;
    case 1046: c = {&s->nBinding, page::kHoldBinding}; break;
    case 1230: c = {&s->bMusenToji, page::kHoldSlotCount}; break;
    case 2306: c = {&s->bTABImageShift, page::kHoldSlotCount}; break;
    case 1288: c = {&s->bBinding, page::kHoldSlotCount}; break;
    case 1289: c = {&s->bRotate180, page::kHoldSlotCount}; break;
    case 1290: c = {&s->bStopBlankPaper, page::kHoldSlotCount}; break;
    case 1294: c = {&s->bChapterMode, page::kHoldSlotCount}; break;
    case 1291: c = {&s->bImgShift, page::kHoldSlotCount}; break;
    default: return FALSE;
  }
  const BYTE old = *c.field;
  // NormalizePageLayout can alter nPageLayout while a new N-up value is read, so a refusal has to
  // restore both.
  const BYTE oldOrder = s->nPageLayout;
  // The hold is raised before the setting changes and stays up through the constraint passes. Each
  // raise needs its matching lower, also on the early return below.
  if (c.hold != page::kHoldSlotCount) page::RaiseHoldSlot(ctx, c.hold);
  if (control == 1025) page::RaiseHoldSlot(ctx, page::kHoldPageLayout);
  // The reader.
  switch (control) {
    case 1025:
      ReadNup(page, ctx);  // a missing selection leaves the value and goes on
      NormalizePageLayout(s);
      break;
    case 1031:
    case 1286:
    case 1046:
      if (!ReadSelection(page, control, c.field)) {
        if (c.hold != page::kHoldSlotCount) page::LowerHoldSlot(ctx, c.hold);
        return TRUE;
      }
      // Duplex must reach the host options before the constraints run, and the fitted scale
      // follows the new value.
      if (control == 1286) {
        HostDuplex(ctx, s);
        SetFitZoom(s);
      }
      break;
    default:
      *c.field = Checked(page, control) ? 1 : 0;
      if (control == 1779) HostNup(ctx, s);
      if (control == 1296 || control == 1230) SetFitZoom(s);
      break;
  }
  const int r = Constrain(page, control);
  if (control == 1230 || control == 2306) CallSetStaplePunchNamesByBinding(page, ctx);
  // Combination and duplex get a second, general pass, but only the result of the first decides
  // about refusal.
  if (control == 1296 || control == 1286) Constrain(page, 0);
  if (Refused(r)) {
    *c.field = old;
    if (control == 1025) s->nPageLayout = oldOrder;
    RefreshAll(page, ctx);
  }
  // For 1230 the general pass waits until a refused value has been restored, so it sees the value
  // that stays.
  if (control == 1230) Constrain(page, 0);
  if (c.hold != page::kHoldSlotCount) page::LowerHoldSlot(ctx, c.hold);
  if (control == 1025) page::LowerHoldSlot(ctx, page::kHoldPageLayout);
  DispHint(page, ctx, kPage, TRUE);
  // Compared after the constraints, so a refused change, or one put back to its old value, neither
  // triggers follow-ups nor marks the page as changed.
  if (*c.field != old) {
    switch (control) {
      case 1779:
      case 1286:
        // The binding is normalised first, since the edge list depends on it and on the sheet.
        // Then come layout and combination mode, whose list is rebuilt before the mode is selected
        // again.
        NormalizeSheetBinding(ctx);
        FillBindingEdgeList(page, ctx);
        RefreshBindingEdge(page, s);
        NormalizePageLayout(s);
        if (control == 1286) NormalizeBookletOrder(s);
        NormalizeLayoutMode(s);
        FillCombinationList(page, ctx);
        SelectItemByValue(Item(page, 1031), s->nLayoutMode);
        break;
      case 1025:
        NormalizeSheetBinding(ctx);
        NormalizePageLayout(s);
        NormalizeLayoutMode(s);
        FillCombinationList(page, ctx);
        SelectItemByValue(Item(page, 1031), s->nLayoutMode);
        break;
      case 1296:
        NormalizeLayoutMode(s);
        FillCombinationList(page, ctx);
        SelectItemByValue(Item(page, 1031), s->nLayoutMode);
        // Staple and punch settings depend on the layout and the binding edge, so they follow once
        // those are settled.
        NormalizeSheetStapleMode(ctx);
        NormalizePunchNum(s);
        break;
      case 1046:
        NormalizeSheetStapleMode(ctx);
        NormalizePunchNum(s);
        break;
      default:
        break;
    }
    Changed(page, ctx);
  }
  // For the N-up combo this runs even when the value did not change or was refused, so list and
  // selection match the final settings.
  if (control == 1025) {
    FillBindingEdgeList(page, ctx);
    NormalizeSheetBinding(ctx);
    RefreshBindingEdge(page, s);
  }
  // If the driver makes the booklet and both covers and a front cover is on, the back cover takes
  // the front cover's tray.
  if (control == 1286 && (s->nDuplex == 3 || s->nDuplex == 4) && Model().bBookletByDriver && Model().bFCoverByDriver &&
      Model().bBCoverByDriver && s->bFrontCover)
    s->nBackCoverTray = s->nFrontCoverTray;
  UpdateLayoutPageStates(page, ctx);
  Repaint(page);
  return TRUE;
}

// Opens the dialog that belongs to the button. Only a result of 1 marks the page as changed, but
// states and preview are refreshed either way.
BOOL OnDialogButton(HWND page, const void* ctx, int control) {
  static const struct {
    int control;
    INT32 templateId;
    const char* proc;
  } kDialogs[] = {{1124, 116, "NupStyleDlgProc"},     {1128, 134, "BookletStyleDlgProc"},
                  {1052, 117, "BindShiftDlgProc"},    {1212, 182, "ImageShiftDlgProc"},
                  {1204, 163, "PrintPositionDlgProc"}, {2307, 2322, "TabImageShiftDlgProc"}};
  for (const auto& d : kDialogs) {
    if (d.control != control) continue;
    const INT32 r = RunPageDialog(page, ctx, d.templateId, d.proc, control != 2307);
    if (control == 1124) {
      CreateToolWindows(page);
      if (HWND extra = CreateTooltipWindow(page)) DestroyWindow(extra);
      if (r == 1) {
        // The N-up dialog calls for a full reload of settings, lists and controls; the other
        // dialogs only need the states updated.
        ActivateLayoutPage(page, ctx);
        Changed(page, ctx);
      } else {
        // Without acceptance the combo goes back to the stored value, followed by a general
        // constraint pass.
        SelectItemByValue(Item(page, 1025), GetSheetDocSettings(ctx)->nNup);
        Constrain(page, 0);
      }
    } else if (r == 1) {
      Changed(page, ctx);
    }
    UpdateLayoutPageStates(page, ctx);
    Repaint(page);
    return TRUE;
  }
  return FALSE;
}

// The chapter list as typed: cut where its code-page form would reach 512
// bytes, without splitting a double-byte character.
BOOL OnChapterText(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  WCHAR text[513] = {};
  GetDlgItemTextW(page, 1147, text, 513);
  char ansi[2048] = {};
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, ansi, sizeof ansi, nullptr, nullptr);
  // The count includes the terminating zero, hence the minus 1. A failed conversion returns 0 and
  // so never cuts.
  if (bytes - 1 >= 512) {
    DWORD start = 0, end = 0;
    // Setting the text resets the caret, so the selection is saved here and put back after the
    // cut.
    SendDlgItemMessageW(page, 1147, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    int cut = 0;
    for (int i = 0; i < 511;) {
      const int step = IsDBCSLeadByte(static_cast<BYTE>(ansi[i])) ? 2 : 1;
      // Keeps at most 511 bytes. If a double-byte character starts at offset 510 it would end at
      // 512, so the cut falls at 510.
      if (i + step > 511) break;
      i += step;
      cut = i;
    }
    ansi[cut] = 0;
    WCHAR back[513] = {};
    MultiByteToWideChar(CP_ACP, 0, ansi, -1, back, 512);
    if (back[0]) SetDlgItemTextW(page, 1147, back);
    SendDlgItemMessageW(page, 1147, EM_SETSEL, start, end);
    // From here on the shortened text counts, so the comparison below matches what the control
    // shows.
    std::memcpy(text, back, sizeof back);
  }
  // Only marks the page as changed; ValidateLayoutPage stores the text later. The comparison runs
  // over 512 characters and does not stop at the terminator, so it relies on the buffer being
  // zeroed at the start.
  if (s && std::char_traits<char16_t>::compare(text, s->szChapterPage, 512) != 0) Changed(page, ctx);
  return TRUE;
}

BOOL ResetLayoutPage(HWND page, const void* ctx) {
  FocusDlgItem(page, 1032);
  OEMDEV* s = GetSheetDocSettings(ctx);
  const OEMDEV* d = GetSheetDefaultDocSettings(ctx);
  if (!s || !d) return TRUE;
  bool changed = false;
  // Sets `changed` only when a field differs, so resetting a page that already holds the defaults
  // does not mark it.
  auto copy = [&](auto& field, const auto& from) {
    if (field != from) field = from, changed = true;
  };
  copy(s->bNup, d->bNup);
  copy(s->nNup, d->nNup);
  copy(s->byNupPages, d->byNupPages);
  copy(s->bLayout, d->bLayout);
  copy(s->nLayoutMode, d->nLayoutMode);
  // Each normaliser runs as soon as the fields of its group hold their defaults, before the later
  // groups are copied.
  NormalizeLayoutMode(s);
  copy(s->nDuplex, d->nDuplex);
  copy(s->bMusenToji, d->bMusenToji);
  copy(s->bBinding, d->bBinding);
  copy(s->nBinding, d->nBinding);
  NormalizeBinding(s);
  copy(s->bRotate180, d->bRotate180);
  copy(s->bStopBlankPaper, d->bStopBlankPaper);
  copy(s->bImgShift, d->bImgShift);
  copy(s->byBindingUnit, d->byBindingUnit);
  copy(s->byImageShiftUnit, d->byImageShiftUnit);
  copy(s->bChapterMode, d->bChapterMode);
  if (std::memcmp(s->szChapterPage, d->szChapterPage, sizeof s->szChapterPage) != 0) {
    std::memcpy(s->szChapterPage, d->szChapterPage, sizeof s->szChapterPage);
    changed = true;
  }
  copy(s->bTABImageShift, d->bTABImageShift);
  if (changed) {
    // Staple and punch are normalised before the constraints and again after, since the
    // constraints may change what they depend on.
    NormalizeSheetStapleMode(ctx);
    NormalizePunchNum(s);
    Constrain(page, 0);
    NormalizeSheetStapleMode(ctx);
    NormalizePunchNum(s);
    DispHint(page, ctx, kPage, TRUE);
    Changed(page, ctx);
  }
  // Runs even if nothing changed. The lists are refilled first because RefreshAll can only select
  // values they contain.
  FillCombinationList(page, ctx);
  FillBindingEdgeList(page, ctx);
  RefreshAll(page, ctx);
  UpdateLayoutPageStates(page, ctx);
  Repaint(page);
  return TRUE;
}

BOOL LayoutPageCommand(HWND page, const void* ctx, WPARAM wParam, LPARAM) {
  const WORD code = HIWORD(wParam), id = LOWORD(wParam);
  if (code == BN_CLICKED) {
    switch (id) {
      case 1779: case 1296: case 1289: case 1290: case 1294: case 1230: case 1288: case 1291: case 2306:
        return OnSetting(page, ctx, id);
      case 1124: case 1128: case 1052: case 1212: case 1204: case 2307:
        return OnDialogButton(page, ctx, id);
      case 1032: return ResetLayoutPage(page, ctx);
      case 1133: case 1134: UpdateLayoutPageStates(page, ctx); return TRUE;
      default: return FALSE;
    }
  }
  // CBN_SELENDOK arrives when the user accepts a choice, not while moving through the open list,
  // so constraints and messages do not run for each entry passed.
  if (code == CBN_SELENDOK && (id == 1025 || id == 1031 || id == 1286 || id == 1046)) return OnSetting(page, ctx, id);
  // EN_UPDATE comes before the edit control redraws, so text over the limit is cut before it
  // appears.
  if (code == EN_UPDATE && id == 1147) return OnChapterText(page, ctx);
  return FALSE;
}

// The text-fit diagnostic of the page (see settings/sheet_diagnostics.h):
// 1 when it ran, 0 when it is off.
BOOL ClipTestLayoutPage(HWND page, HANDLE printer) {
  const DWORD mode = IsClipTestOn(printer);
  if (!mode) return FALSE;
  constexpr int kButton = 1, kStatic = 2, kCheck = 3;
  // The low word is the horizontal dialog base unit in pixels. With a unit of 7 the EasySet combo
  // is measured with 40 and the other combos with 39.
  const int unit = LOWORD(GetDialogBaseUnits());
  ClipTestBanner(u"Layout Tab", TRUE);
  ClipTestControl(page, 1131, kStatic, mode);
  ClipTestComboItems(page, 1132, u"EasySet Combo", (unit & ~1) + 34, mode);
  for (int id : {1133, 1134}) ClipTestControl(page, id, kButton, mode);
  ClipTestControl(page, 1779, kCheck, mode);
  ClipTestComboItems(page, 1025, u"Nup Combo", unit + 32, mode);
  ClipTestControl(page, 1124, kButton, mode);
  ClipTestControl(page, 1296, kCheck, mode);
  ClipTestComboItems(page, 1031, u"Combination Combo", unit + 32, mode);
  for (int id : {1289, 1290, 1294}) ClipTestControl(page, id, kCheck, mode);
  for (int id : {1035, 1065}) ClipTestControl(page, id, kStatic, mode);
  ClipTestComboItems(page, 1286, u"DoubleSides Combo", unit + 32, mode);
  ClipTestControl(page, 1128, kButton, mode);
  ClipTestControl(page, 1049, kStatic, mode);
  ClipTestComboItems(page, 1046, u"BindingEdge Combo", unit + 32, mode);
  ClipTestControl(page, 1288, kCheck, mode);
  ClipTestControl(page, 1052, kButton, mode);
  ClipTestControl(page, 1291, kCheck, mode);
  for (int id : {1212, 1204, 1032, 1130, 1201}) ClipTestControl(page, id, kButton, mode);
  ClipTestBanner(u"Layout Tab", FALSE);
  return TRUE;
}

// Activation and deactivation return the result of their handlers. By the time PSN_APPLY arrives,
// the active page has been through PSN_KILLACTIVE, so its controls are already in the settings.
INT_PTR LayoutPageNotify(HWND page, const void* ctx, const NMHDR* hdr) {
  const UINT code = hdr->code;
  if (code == static_cast<UINT>(PSN_SETACTIVE)) return ActivateLayoutPage(page, ctx);
  if (code == static_cast<UINT>(PSN_KILLACTIVE)) return ValidateLayoutPage(page, ctx);
  if (code == static_cast<UINT>(PSN_APPLY)) {
    ApplySheetChanges(ctx, nullptr);
  } else if (code == static_cast<UINT>(PSN_HELP)) {
    // While the text-fit diagnostic is on it runs instead of the help.
    if (!ClipTestLayoutPage(page, GetSheetPrinterHandle(ctx))) ShowDriverHelp(page, HELP_CONTEXT, 2000);
  } else {
    // Other notifications are used to apply the read-only state again.
    DisableReadOnlyControls(page, ctx, kReadOnly);
  }
  return 0;
}

BOOL InitLayoutPage(HWND page, const void* ctx) {
  HideUnsupported(page, ctx, {1290, 2279, 2210, 1296, 1031, 1294, 1147, 1035, 2211, 1230, 2209, 1128, 1288, 1052,
                              2224, 1291, 1212, 2212, 2306, 2307});
  // 1204 is tested apart from the list above because its companion 3145 has to disappear with it.
  if (!IsControlSupported(ctx, 1204)) {
    ShowEnableDlgItem(page, 1204, FALSE);
    ShowEnableDlgItem(page, 3145, FALSE);
  }
  return FALSE;
}

// --- Item pictures ---

// The row of the N-up strip (6050/6051) for an N-up value: portrait and
// turned pages take rows of their own; unavailable posters the greyed rows.
int NupRow(INT32 value, const OEMDEV& s) {
  // Columns are the N-up value, the row for nOrientation 1 and the row for other orientations. A
  // value not listed, such as 6, gets row 0.
  static constexpr INT32 kRows[][3] = {{0, 0, 1}, {1, 2, 3}, {2, 4, 5}, {3, 6, 7}, {4, 8, 9},
                                       {5, 10, 11}, {7, 16, 17}, {8, 18, 19}, {9, 20, 21}};
  for (const auto& r : kRows)
    if (r[0] == value) {
      int row = s.nOrientation == 1 ? r[1] : r[2];
      // The greyed poster rows lie six below the normal ones: value 8 on a turned page is row 19,
      // or 25 when posters are constrained and N-up is on.
      if (value >= 7 && !IsPosterUnconstrained() && s.bNup) row += 6;
      return row;
    }
  return 0;
}

// The printed sheet lies landscape (the duplex strip 449/450) or upright
// (451/452); a booklet the driver makes turns it.
bool DuplexSheetIsLandscape(const OEMDEV& s) {
  // Only for N-up values 0, 2, 4 and 5 does the booklet turn the sheet. An upright sheet with
  // nDuplex 3 and no N-up thus draws from the landscape strip, while nNup 1 or 3 leaves it
  // upright.
  BYTE sheet = GetSheetOrientation(&Model(), s.nOrientation, &s);
  const int n = EffectiveNup(&s);
  if ((s.nDuplex == 3 || s.nDuplex == 4) && Model().bBookletByDriver && (n == 0 || n == 2 || n == 4 || n == 5))
    sheet = sheet == 1 ? 2 : 1;
  return sheet == 2;
}

bool IsNoReductionBookletUnavailable() {
  for (int i = 0; const FeatureOptionHead* o = OptionListAt(Model().pDoubleSidesList, i); ++i)
    if (strncasecmp(o->szKey, "Booklet_Noreduction", sizeof o->szKey) == 0) return o->bUnavailable;
  return false;
}

// Both booklet values share two pictures, row 2 for available and row 3 for unavailable. The two
// tests point opposite ways, one asking for unconstrained and the other for unavailable.
int DuplexRow(INT32 value) {
  switch (value) {
    case 1: return 0;
    case 2: return 1;
    case 3: return IsBookletUnconstrained() ? 2 : 3;
    case 4: return IsNoReductionBookletUnavailable() ? 3 : 2;
    default: return 0;
  }
}

// The row of the binding strips (6069/6070 one side, 6071/6072 both): rows
// 0 to 3 an upright sheet bound left, right, top, bottom; 4 to 7 a turned
// sheet bound top, bottom, left, right.
int BindingRow(INT32 value, const OEMDEV& s) {
  const BYTE sheet = GetSheetOrientation(&Model(), s.nOrientation, &s);
  // Automatic binding is resolved to the edge that would be used, so its entry shows that edge's
  // picture. This has to precede the switch, which has no case for it.
  if (value == kAutoBinding)
    value = GetDefaultBindingEdge(&Model(), GetEffectiveOutPaperSize(&Model(), s.nPaperSize, s.nOutPaperSize), sheet, &s);
  // Posters count as no N-up here. Only nNup 1 and 3 swap the rows for the values 10 and 11.
  const INT32 nup = s.nNup >= 7 && s.nNup <= 9 ? 0 : s.nNup;
  const bool wide = nup == 1 || nup == 3;
  const bool portrait = sheet == 1;
  switch (value) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 4;
    case 3: return 5;
    case 4: return 6;
    case 5: return 7;
    case 6: return 2;
    case 7: return 3;
    // These two go by the page orientation, not the sheet's: value 10 on an upright page gives row
    // 0, but row 4 with nNup 1.
    case 10: return s.nOrientation == 1 ? (wide ? 4 : 0) : (wide ? 0 : 4);
    case 11: return s.nOrientation == 1 ? (wide ? 6 : 2) : (wide ? 2 : 6);
    // The built-in edges go by the sheet's orientation: a left binding is row 0 on an upright
    // sheet and row 6 on a turned one.
    case kLeftBinding: return portrait ? 0 : 6;
    case kRightBinding: return portrait ? 1 : 7;
    case kTopBinding: return portrait ? 2 : 4;
    default: return 0;
  }
}

// The combination pictures by mode: image and mask.
std::pair<int, int> CombinationPicture(INT32 value, bool portrait) {
  // Modes 0 and 1 have a picture for each orientation, the others a single one. The default also
  // serves the value -1 of an item without a record.
  switch (value) {
    case 0: return portrait ? std::pair{965, 966} : std::pair{963, 964};
    case 1: return portrait ? std::pair{973, 974} : std::pair{967, 968};
    case 2: return {969, 970};
    case 3: return {971, 972};
    case 4: return {978, 977};
    case 5: return {975, 976};
    default: return {178, 180};
  }
}

BOOL DrawLayoutPageItem(HWND, const void* ctx, const DRAWITEMSTRUCT* item) {
  const OEMDEV* s = GetSheetDocSettings(ctx);
  // An itemID of -1 means there is no item to draw; the value -1 then leads to the fallback rows.
  // The cast relies on every record type stored as item data starting with FeatureOptionHead.
  const auto* o = item->itemID == static_cast<UINT>(-1) ? nullptr
                                                         : reinterpret_cast<const FeatureOptionHead*>(item->itemData);
  const INT32 value = o ? o->nValue : -1;
  switch (item->CtlID) {
    case 1025:
      return DrawStripItem(item, 6050, 6051, s ? NupRow(value, *s) : 0, StripItem::Plain);
    case 1286: {
      const bool landscape = s && DuplexSheetIsLandscape(*s);
      return DrawStripItem(item, landscape ? 449 : 451, landscape ? 450 : 452, DuplexRow(value), StripItem::Unmarked);
    }
    case 1046: {
      // Missing settings are drawn as one-sided, with row 0.
      const bool simplex = !s || s->nDuplex == 1;
      return DrawStripItem(item, simplex ? 6069 : 6071, simplex ? 6070 : 6072, s ? BindingRow(value, *s) : 0,
                           StripItem::Marked);
    }
    case 1031: {
      const bool portrait = s && GetSheetOrientation(&Model(), s->nOrientation, s) == 1;
      const auto [image, mask] = CombinationPicture(value, portrait);
      return DrawStripItem(item, image, mask, 0, StripItem::Unmarked);
    }
    default: return FALSE;
  }
}

// Only the four combos drawn by DrawLayoutPageItem have a height of their own; 0 is returned for
// any other control. A new drawn combo has to be added in both places.
int LayoutItemHeight(int control) {
  return (control == 1025 || control == 1031 || control == 1046 || control == 1286) ? 32 : 0;
}

// Ties the page's tables and callbacks together for RunDocumentPage. The entries are positional,
// so their order must match PageKind.
const PageKind kLayoutPage = {kPage,         2,           "Property_2",      kHelpIds,           kReadOnly,
                              &g_LayoutTooltip, false,    InitLayoutPage,    LayoutPageNotify,   LayoutPageCommand,
                              DrawLayoutPageItem, LayoutItemHeight};

}  // namespace

// The one entry point visible outside this unit; it leaves all messages to the common page
// procedure, which works from kLayoutPage.
INT_PTR Prc_DocPaper2Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return RunDocumentPage(kLayoutPage, window, message, wParam, lParam);
}
