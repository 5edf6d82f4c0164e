// The overlay information dialog of the models that keep overlay forms as
// files (template 119).
#include "dialogs/overlay_dialogs.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "constraints/constraints.h"
#include "constraints/stop_icons.h"
#include "dialogs/dialog_frame.h"
#include "model/disp_strings.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "model/option_texts.h"
#include "model/paper_list.h"
#include "pages/form_file_dialog.h"
#include "pages/page_frame.h"
#include "pages/page_shape.h"
#include "plat/gdi.h"
#include "plat/kernel.h"
#include "plat/spooler.h"
#include "settings/dialog_helpers.h"
#include "settings/overlay_form_list.h"
#include "settings/sheet_context.h"
#include "settings/user_key.h"
#include "sheet_layout.h"

namespace {

constexpr INT32 kTemplate = 119;
constexpr int kForms = 1326, kImport = 1277, kDelete = 1278, kInfo = 1436, kPages = 1272, kPlacement = 1275,
              kDefault = 1032, kHelp = 9;
// SheetUiState: the form entries the page chose for all (or the first)
// pages and for the pages after the first.
constexpr size_t kUiOvlInfoFirst = 8, kUiOvlInfoOther = 16;
constexpr int kPermission[] = {2122, kForms, 1435, kInfo, kDelete, kImport, 2123, 1271, kPages, 1274, kPlacement,
                               kDefault, 0};
constexpr int kHelpIds[] = {2122, 4052, kForms, 4053, 2123, 4022, 1271, 4030, kPages, 4030, 1274, 4040,
                            kPlacement, 4040, kImport, 4060, kDelete, 4070, 1435, 4100, kInfo, 4100, kDefault, 4130,
                            1069, -1, 0, 0};

struct OverlayDialog {
  const void* ctx = nullptr;
  HWND tooltip = nullptr;
  bool listChanged = false;  // a form was imported or deleted while the dialog was open
};

OverlayDialog* StateOf(HWND dialog) {
  return reinterpret_cast<OverlayDialog*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
}
OEMDEV* Settings(const OverlayDialog* d) { return d ? GetSheetDocSettings(d->ctx) : nullptr; }
OpenFormList* FormList(const void* ctx) {
  const BYTE* ui = IsFormFileFamily() ? GetSheetUiState(ctx) : nullptr;
  return ui ? LoadField<OpenFormList*>(ui, sheet::kUiOverlayFormList) : nullptr;
}
const FormListEntry* Chosen(const void* ctx) {
  const BYTE* ui = GetSheetUiState(ctx);
  return ui ? LoadField<const FormListEntry*>(ui, kUiOvlInfoFirst) : nullptr;
}
void Choose(const void* ctx, size_t at, const FormListEntry* e) {
  if (BYTE* ui = GetSheetUiState(ctx)) StoreField(ui, at, e);
}
HWND Item(HWND dialog, int id) { return GetDlgItem(dialog, id); }
void Changed(HWND dialog, const OverlayDialog* d) {
  HWND page = GetParent(dialog);
  NotifyPageChanged(page, d->ctx);
  MarkPresetChanged(page, Settings(d));
}

// --- The form file's header ---

std::u16string FileName(const FormListEntry* e) {
  const std::u16string path = e && e->pszPath ? e->pszPath : u"";
  const size_t cut = path.find_last_of(u"\\/");
  return cut == std::u16string::npos ? path : path.substr(cut + 1);
}
std::u16string Folder(const FormListEntry* e) {
  const std::u16string path = e && e->pszPath ? e->pszPath : u"";
  const size_t cut = path.find_last_of(u"\\/");
  return cut == std::u16string::npos ? u"" : path.substr(0, cut);
}
// The 8-bit name (ANSI code page) when it is not empty, else the UTF-16
// one; both read only inside their fields.
std::u16string FormName(const FormListEntry* e) {
  if (!e) return {};
  char narrow[65] = {};
  std::memcpy(narrow, e->Header + 16, 64);
  if (narrow[0]) {
    WCHAR wide[130] = {};
    MultiByteToWideChar(CP_ACP, 0, narrow, -1, wide, 129);
    return wide;
  }
  WCHAR wide[65] = {};
  std::memcpy(wide, e->Header + 96, 128);
  wide[63] = 0;
  return wide;
}
std::u16string ItemText(const FormListEntry* e) {
  const std::u16string file = FileName(e), form = FormName(e);
  return form.empty() ? file : file + u" (" + form + u")";
}

// The model's name of the paper of that size: the first row of the same
// width and length (not the user-defined size), else the last user-defined
// size row.
std::u16string PaperName(INT32 width, INT32 length) {
  std::u16string userDefined;
  for (int i = 0; i < PaperListCount(g_pModelTable); ++i) {
    const PaperSizeEntry* p = PaperListAt(g_pModelTable, i);
    if (!p) break;
    WCHAR name[49] = {};
    std::memcpy(name, p->szName, sizeof p->szName);
    if (p->nId == 256) {
      userDefined = name;
      continue;
    }
    if (p->nWidth == width && p->nLength == length) return name;
  }
  return userDefined;
}

std::u16string Label(int i) { return g_DispTexts.szOvlInfoLabels[i]; }
bool ColourModel() { return g_pModelTable && g_pModelTable->bColorDevice; }

std::u16string Number(UINT32 v) {
  std::string t = std::to_string(v);
  return std::u16string(t.begin(), t.end());
}

// The lines "label<tab>value" of the chosen form.
void ShowInformation(HWND dialog, const void* ctx) {
  const FormListEntry* e = Chosen(ctx);
  std::u16string text;
  if (e) {
    BYTE header[kFormFileHeaderBytes] = {};
    const bool reads = e->pszPath && ReadFormFileHeader(e->pszPath, header);
    if (!reads) std::memset(header, 0, sizeof header);
    INT32 width = 0, length = 0;
    WORD colour = 0, orientation = 0, resolution = 0;
    std::memcpy(&width, header + 80, 4);
    std::memcpy(&length, header + 84, 4);
    std::memcpy(&colour, header + 88, 2);
    std::memcpy(&orientation, header + 90, 2);
    std::memcpy(&resolution, header + 92, 2);
    auto line = [&](int label, const std::u16string& value) { text += Label(label) + u"\t" + value + u"\r\n"; };
    line(0, FormName(e));
    line(1, FileName(e));
    line(2, Folder(e));
    text += u"\r\n";
    line(3, PaperName(width, length));
    line(4, orientation == 1 ? u"Portrait" : orientation == 2 ? u"Landscape" : u"");
    if (ColourModel()) line(5, colour == 1 ? u"Grayscale" : colour == 2 ? u"Color" : u"");
    line(6, Number(resolution) + u" dpi");
  }
  SetDlgItemTextW(dialog, kInfo, text.c_str());
}

// One tab stop after the widest label.
void SetInformationTab(HWND dialog) {
  HWND edit = Item(dialog, kInfo);
  HDC dc = GetDC(edit);
  if (!dc) return;
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(edit, WM_GETFONT, 0, 0)));
  int widest = 0;
  for (int i = 0; i < 7; ++i) {
    if (i == 5 && !ColourModel()) continue;
    const std::u16string label = Label(i);
    SIZE size{};
    GetTextExtentPoint32W(dc, label.c_str(), int(label.size()), &size);
    widest = std::max<int>(widest, size.cx);
  }
  if (old) SelectObject(dc, old);
  ReleaseDC(edit, dc);
  const int base = std::max(1, int(LOWORD(GetDialogBaseUnits())));
  const int stop = widest * 4 / base + 4;
  SendMessageW(edit, EM_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&stop));
}

// --- Lists ---

void FillForms(HWND dialog, const void* ctx) {
  HWND list = Item(dialog, kForms);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  int n = 0;
  for (const FormListEntry* e = FormList(ctx) ? FormList(ctx)->pFirst : nullptr; e && n < 10000; e = e->pNext, ++n) {
    const LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ItemText(e).c_str()));
    if (at >= 0) SendMessageW(list, LB_SETITEMDATA, WPARAM(at), reinterpret_cast<LPARAM>(e));
  }
}
int FormCount(HWND dialog) {
  const LRESULT n = SendMessageW(Item(dialog, kForms), LB_GETCOUNT, 0, 0);
  return n > 0 ? int(n) : 0;
}
const FormListEntry* FormAtRow(HWND dialog, int i) {
  const LRESULT data = SendMessageW(Item(dialog, kForms), LB_GETITEMDATA, WPARAM(i), 0);
  return data == LB_ERR ? nullptr : reinterpret_cast<const FormListEntry*>(data);
}
void SelectEntry(HWND dialog, const FormListEntry* e) {
  int row = -1;
  for (int i = 0; e && i < FormCount(dialog); ++i)
    if (FormAtRow(dialog, i) == e) row = i;
  SendMessageW(Item(dialog, kForms), LB_SETCURSEL, WPARAM(row), 0);
}

// The pages rows up to the first of value 0 (a text, not a choice).
void FillPages(HWND dialog) {
  HWND combo = Item(dialog, kPages);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  const StaticOptionList* found = FindStaticOptionList("Ovl_Pages");
  if (!found || found->recordSize != sizeof(FeatureOption)) return;
  const auto* rows = static_cast<const FeatureOption*>(found->list);
  for (int i = 0; i < found->capacity && rows[i].szKey[0] && rows[i].nValue != 0; ++i) {
    WCHAR name[49] = {};
    std::memcpy(name, rows[i].szName, sizeof rows[i].szName);
    const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    if (at >= 0) SendMessageW(combo, CB_SETITEMDATA, WPARAM(at), reinterpret_cast<LPARAM>(&rows[i]));
  }
}

// The form list's controls are usable while it has forms.
void EnableByList(HWND dialog, const void* ctx) {
  const bool any = FormCount(dialog) > 0;
  for (int id : {2122, kForms, kDelete, 1271, kPages, 1274, kPlacement}) EnableVisibleWindow(Item(dialog, id), any);
  dialog_frame::DisablePermissionList(dialog, ctx, kPermission);
}

void StorePositions(HWND dialog, OEMDEV* s) {
  s->nFormListPos = INT16(SendMessageW(Item(dialog, kForms), LB_GETCURSEL, 0, 0));
}

bool Refused(int r) { return r == kCstRefused || r == kCstConflict; }

// The driver the sheet's printer uses (the per-user key names it).
std::u16string DriverNameOf(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (!needed) return {};
  std::vector<BYTE> buf(needed);
  if (!GetPrinterW(printer, 2, buf.data(), needed, &needed)) return {};
  const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
  return pi->pDriverName ? pi->pDriverName : u"";
}

// A print-method choice: the rules may refuse it.
void OnMethod(HWND dialog, OverlayDialog* d, int id) {
  OEMDEV* s = Settings(d);
  const FeatureOptionHead* row = static_cast<const FeatureOptionHead*>(SelectedItemData(Item(dialog, id)));
  if (!row) return;
  BYTE& field = id == kPages ? s->nOverlay : s->nFormLaying;
  const BYTE before = field;
  field = BYTE(row->nValue);
  if (Refused(DoConstraints(0, dialog, d->tooltip, WORD(id), -1))) {
    field = before;
    SelectItemByValue(Item(dialog, id), before);
  }
  if (field != before) Changed(dialog, d);
  if (id == kPages) ShowInformation(dialog, d->ctx);
  EnableByList(dialog, d->ctx);
}

void OnImport(HWND dialog, OverlayDialog* d) {
  OEMDEV* s = Settings(d);
  OpenFormList* list = FormList(d->ctx);
  HANDLE printer = GetSheetPrinterHandle(d->ctx);
  const std::u16string printerName = PrinterNameOf(printer), driver = DriverNameOf(printer);
  FormFileRequest request{};
  request.mode = 1;
  request.maker = u"ORVENTA";
  request.printer = printerName.c_str();
  request.driver = driver.c_str();
  request.owner = dialog;
  const LRESULT sel = SendMessageW(Item(dialog, kForms), LB_GETCURSEL, 0, 0);
  if (const FormListEntry* e = sel >= 0 ? FormAtRow(dialog, int(sel)) : nullptr) {
    const std::u16string path = e->pszPath ? e->pszPath : u"", form = FormName(e);
    std::memcpy(request.path, path.c_str(), std::min<size_t>(path.size(), 259) * 2);
    std::memcpy(request.formName, form.c_str(), std::min<size_t>(form.size(), 63) * 2);
  }
  if (list && GetFormFileName(&request)) {
    d->listChanged = true;
    WCHAR chosen[261] = {};
    std::memcpy(chosen, request.path, sizeof request.path);
    const FormListEntry* found = nullptr;
    for (const FormListEntry* e = list->pFirst; e && !found; e = e->pNext)
      if (e->pszPath && lstrcmpiW(e->pszPath, chosen) == 0) found = e;
    if (!found) {
      // A file that is not a form file of this kit is not added.
      found = AddFormListEntry(chosen, list);
      FillForms(dialog, d->ctx);
    }
    if (found) {
      SelectEntry(dialog, found);
      StorePositions(dialog, s);
      Choose(d->ctx, kUiOvlInfoFirst, found);
      const BYTE* ui = GetSheetUiState(d->ctx);
      if (ui && !LoadField<const FormListEntry*>(ui, kUiOvlInfoOther)) Choose(d->ctx, kUiOvlInfoOther, found);
    }
    SaveFormList(list);
  }
  Changed(dialog, d);
  ShowInformation(dialog, d->ctx);
  EnableByList(dialog, d->ctx);
  InvalidateRect(dialog, nullptr, FALSE);
}

void OnDelete(HWND dialog, OverlayDialog* d) {
  OEMDEV* s = Settings(d);
  OpenFormList* list = FormList(d->ctx);
  const LRESULT sel = SendMessageW(Item(dialog, kForms), LB_GETCURSEL, 0, 0);
  const FormListEntry* e = sel >= 0 ? FormAtRow(dialog, int(sel)) : nullptr;
  if (!list || !e) return;
  if (ShowModelMessageBoxText(dialog, 5, 6, 310, MB_YESNO | MB_ICONQUESTION, FileName(e).c_str(),
                              FormName(e).c_str()) == IDNO)
    return;
  d->listChanged = true;
  const BYTE* ui = GetSheetUiState(d->ctx);
  if (ui && LoadField<const FormListEntry*>(ui, kUiOvlInfoOther) == e) Choose(d->ctx, kUiOvlInfoOther, nullptr);
  SendMessageW(Item(dialog, kForms), LB_DELETESTRING, WPARAM(sel), 0);
  RemoveFormListEntry(list, const_cast<FormListEntry*>(e));
  SaveFormList(list);
  if (FormCount(dialog) > 0) {
    SendMessageW(Item(dialog, kForms), LB_SETCURSEL, 0, 0);
    SetFocus(Item(dialog, kForms));
    Choose(d->ctx, kUiOvlInfoFirst, FormAtRow(dialog, 0));
  } else {
    Choose(d->ctx, kUiOvlInfoFirst, nullptr);
    Choose(d->ctx, kUiOvlInfoOther, nullptr);
    SetFocus(Item(dialog, kImport));
  }
  StorePositions(dialog, s);
  Changed(dialog, d);
  ShowInformation(dialog, d->ctx);
  EnableByList(dialog, d->ctx);
  InvalidateRect(dialog, nullptr, FALSE);
}

void OnDefault(HWND dialog, OverlayDialog* d) {
  OEMDEV* s = Settings(d);
  const OEMDEV* defaults = GetSheetDefaultDocSettings(d->ctx);
  FocusDlgItem(dialog, kDefault);
  if (!defaults) return;
  const bool changed = s->nOverlay != defaults->nOverlay || s->nFormLaying != defaults->nFormLaying ||
                       s->bEnable2p != defaults->bEnable2p;
  s->nOverlay = defaults->nOverlay;
  s->nFormLaying = defaults->nFormLaying;
  s->bEnable2p = defaults->bEnable2p;
  SelectItemByValue(Item(dialog, kPlacement), s->nFormLaying);
  EnableByList(dialog, d->ctx);
  if (!changed) return;
  DoConstraints(0, dialog, d->tooltip, 0, -1);
  FillPages(dialog);
  SelectItemByValue(Item(dialog, kPages), s->nOverlay);
  ShowInformation(dialog, d->ctx);
  Changed(dialog, d);
}

void Close(HWND dialog, OverlayDialog* d, INT_PTR result) {
  dialog_frame::Finish(dialog, d->tooltip);
  SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
  delete d;
  EndDialog(dialog, result);
}

void OnOk(HWND dialog, OverlayDialog* d) {
  OEMDEV* s = Settings(d);
  StorePositions(dialog, s);
  const auto* pages = static_cast<const FeatureOptionHead*>(SelectedItemData(Item(dialog, kPages)));
  const auto* placement = static_cast<const FeatureOptionHead*>(SelectedItemData(Item(dialog, kPlacement)));
  if (!pages || !placement) return;
  s->nOverlay = BYTE(pages->nValue);
  s->nFormLaying = BYTE(placement->nValue);
  Close(dialog, d, IDOK);
}

void OnCancel(HWND dialog, OverlayDialog* d) {
  OEMDEV* s = Settings(d);
  const OEMDEV* saved = GetSheetSavedDocSettings(d->ctx);
  if (d->listChanged && saved) {
    // The stored list changed: its positions stay, the print method goes back.
    s->nOverlay = saved->nOverlay;
    s->nFormLaying = saved->nFormLaying;
    s->bEnable2p = saved->bEnable2p;
    Close(dialog, d, IDOK);
    return;
  }
  dialog_frame::RestoreSnapshot(d->ctx);
  Close(dialog, d, IDCANCEL);
}

// The stored choice of the form must still be a readable form file of the
// list; else the first form is chosen, or overlay printing is switched off
// when there is none.
void CheckStoredChoice(HWND dialog, OverlayDialog* d) {
  OEMDEV* s = Settings(d);
  OpenFormList* list = FormList(d->ctx);
  if (!list) return;
  int count = 0;
  const FormListEntry* at = nullptr;
  for (const FormListEntry* e = list->pFirst; e && count < 10000; e = e->pNext, ++count)
    if (count == s->nFormListPos) at = e;
  if (at && at->pszPath) {
    BYTE header[kFormFileHeaderBytes];
    if (ReadFormFileHeader(at->pszPath, header)) return;
  }
  const INT16 before = s->nFormListPos;
  const BYTE overlayBefore = s->bOverlay;
  if (count == 0) {
    s->bOverlay = 0;
    s->nFormListPos = -1;
  } else {
    s->nFormListPos = 0;
  }
  if (s->nFormListPos != before || s->bOverlay != overlayBefore) Changed(dialog, d);
  SaveFormList(list);
}

BOOL OnInit(HWND dialog, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) {
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  auto* d = new OverlayDialog;
  d->ctx = ctx;
  SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(d));
  // The frame without a hint pane and without a first constraint pass.
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(ctx));
  ReplaceDlgDispStringCmn(dialog, GetCommonDispStringTable());
  if (const DlgDispString* table = FindDispStringTable("Dlg_OverlayInfo")) ReplaceDlgDispString(dialog, table);
  d->tooltip = CreateTooltipWindow(dialog);
  SetInformationTab(dialog);
  CheckStoredChoice(dialog, d);
  // After the check: a choice of a form that no longer reads stays corrected
  // when the dialog is cancelled.
  dialog_frame::Snapshot(ctx);
  FillForms(dialog, ctx);
  FillPages(dialog);
  if (const StaticOptionList* placement = FindStaticOptionList("Ovl_Placement"))
    FillOptionCombo(Item(dialog, kPlacement), placement->list);
  SelectEntry(dialog, Chosen(ctx));
  SelectItemByValue(Item(dialog, kPages), s->nOverlay);
  SelectItemByValue(Item(dialog, kPlacement), s->nFormLaying);
  ShowInformation(dialog, ctx);
  EnableByList(dialog, ctx);
  return FALSE;
}

}  // namespace

INT_PTR OverlayInfoDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  if (dialog_frame::OfferToDevice(kTemplate, dialog, message, wParam, lParam, &hooked)) return hooked;
  ComboTipDlgHook(dialog, message, wParam, lParam);
  if (message == WM_INITDIALOG) return OnInit(dialog, reinterpret_cast<const void*>(lParam));
  OverlayDialog* d = StateOf(dialog);
  if (!d || !Settings(d)) return FALSE;
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      switch (id) {
        case IDOK: OnOk(dialog, d); return TRUE;
        case IDCANCEL: OnCancel(dialog, d); return TRUE;
        case kHelp: dialog_frame::Help(dialog, d->ctx, 4010, u"Overlay Information", nullptr, 0); return TRUE;
        case kDefault: OnDefault(dialog, d); return TRUE;
        case kImport: OnImport(dialog, d); return TRUE;
        case kDelete: OnDelete(dialog, d); return TRUE;
        case kForms:
          if (code == LBN_SELCHANGE) {
            const LRESULT sel = SendMessageW(Item(dialog, kForms), LB_GETCURSEL, 0, 0);
            Choose(d->ctx, kUiOvlInfoFirst, sel >= 0 ? FormAtRow(dialog, int(sel)) : nullptr);
            ShowInformation(dialog, d->ctx);
          }
          return TRUE;
        case kPages:
        case kPlacement:
          if (code == CBN_SELENDOK) OnMethod(dialog, d, id);
          return TRUE;
        default: return FALSE;
      }
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item && (item->CtlID == UINT(kPages) || item->CtlID == UINT(kPlacement))) return DrawOptionItem(item);
      return FALSE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU: dialog_frame::HelpMessage(message, wParam, lParam, kHelpIds); return FALSE;
    case WM_DESTROY:
      dialog_frame::Finish(dialog, d->tooltip);
      SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
      delete d;
      return FALSE;
    default: return FALSE;
  }
}
