#include "settings/settings_summary.h"

#include <cstring>
#include <string>

#include "model/default_settings.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "model/option_texts.h"
#include "oemdev.h"
#include "plat/compstui.h"
#include "plat/resource.h"
#include "plat/spooler.h"
#include "settings/dialog_helpers.h"
#include "settings/host_options.h"
#include "settings/paper_geometry.h"
#include "settings/settings_rules.h"
#include "settings/sheet_context.h"
#include "settings/sheet_geometry.h"

namespace {

bool IsPostScriptSheet(const void* context) {
  const SheetKind kind = GetSheetKind(context);
  return kind == SheetKind::PsDocument || kind == SheetKind::PsPrinter;
}

// A host text number handed where the host item setters take a text.
LPCWSTR HostText(WORD number) { return MAKEINTRESOURCEW(number); }

// Copies a fixed-size name into a terminated buffer of n + 1 characters.
template <size_t N>
void CopyName(const WCHAR (&name)[N], WCHAR (&out)[N + 1]) {
  std::memcpy(out, name, sizeof(name));
  out[N] = 0;
}

// The display name of the entry of a model list whose value is value; false
// when the list has no such entry.
template <typename Record>
bool FindListName(const void* list, INT32 value, WCHAR (&out)[sizeof(Record::szName) / sizeof(WCHAR) + 1]) {
  for (int i = 0; const FeatureOptionHead* r = OptionListAt(list, i); ++i) {
    if (r->nValue != value) continue;
    if (size_t(r->cbSize) < sizeof(Record)) return false;
    CopyName(reinterpret_cast<const Record*>(r)->szName, out);
    return true;
  }
  return false;
}

// The host's text number of the N-up option: one page per sheet when N-up is
// off, else the host option of the N-up entry with that value. A poster has
// no host option of its own and, like a value without an entry, is one page
// per sheet for the host.
WORD NupHostText(const void* context, const OEMDEV* s) {
  if (!s->bNup) return kHostTextOneUp;
  const FeatureOption146* list = GetNupOptionList(context);
  // Both N-up lists end with a keyless record within their nine rows.
  for (int i = 0; list && i < 9 && list[i].szKey[0]; ++i) {
    if (list[i].nValue != s->nNup) continue;
    const WORD host = NupHostValue(list[i]);
    return host ? host : kHostTextOneUp;
  }
  return kHostTextOneUp;
}

// The library text that names the host's duplex option, 0 for none (the
// host item is then asked for an empty text).
UINT DuplexTextId(const ModelTable* mt, const OEMDEV* s) {
  if (s->nDuplex == 1) return kDuplexTextNone;
  const bool booklet = s->nDuplex == 3 || s->nDuplex == 4;
  const bool bookletByDriver = mt && mt->bBookletByDriver;
  const bool adhesiveBind = mt && mt->bAdhesiveBind;
  if ((!bookletByDriver && booklet) || (adhesiveBind && s->bMusenToji)) return kDuplexTextNoTumble;
  if (s->nDuplex == 2 || booklet)
    return IsDuplexNoTumble(mt, s->nOrientation, s) ? kDuplexTextNoTumble : kDuplexTextTumble;
  return 0;
}

// Whether Excel keeps its own duplex: the host process is Excel and the
// sheet's Excel job control switch is on.
bool ExcelKeepsDuplex(const void* context) {
  const BYTE* ui = GetSheetUiState(context);
  if (!ui) return false;
  INT32 excelJobCtrl = 0;
  std::memcpy(&excelJobCtrl, ui + sheet::kUiExcelJobCtrl, sizeof(excelJobCtrl));
  return excelJobCtrl != 0 && IsHostExcel();
}

}  // namespace


void CheckOhpInterleaveCopies(HWND page, const void* context) {
  if (!IsPostScriptSheet(context)) return;
  OEMDEV* s = GetSheetDocSettings(context);
  if (!s || s->nCopies < 2 || s->bCollate || !s->bOHP) return;
  s->bOHP = 0;
  // The Basic page's change notice, preset mark and control states join
  // here once that page is built; the repaint shows the change meanwhile.
  if (page) InvalidateRect(page, nullptr, FALSE);
}

void RefreshSettingsSummary(HWND page, const void* context) {
  if (!IsPostScriptSheet(context)) return;
  OEMDEV* s = GetSheetDocSettings(context);
  if (!s) return;
  const ModelTable* mt = g_pModelTable;
  DEVMODEW* dm = GetSheetPublicDevmode(context);

  // Form name: the last form is the user size; any other paper is named by
  // the sheet's paper list. A paper the list does not know leaves the item.
  if (s->nPaperSize == 256) {
    SelectLastFormNameItem(context);
  } else {
    INT32 count = 0;
    const SheetPaperEntry* list = GetSheetPaperList(GetSheetUiState(context), FALSE, &count);
    if (const SheetPaperEntry* paper = FindSheetPaper(list, count, s->nPaperSize)) {
      WCHAR name[49];
      CopyName(paper->szName, name);
      SetDrvOptItemSelByValue(context, DMPUB_FORMNAME, name);
    }
  }
  if (dm) dm->dmPaperSize = s->nPaperSize;

  SetDrvOptItemSelByValue(context, DMPUB_ORIENTATION,
                          HostText(s->nOrientation == 1 ? kHostTextPortrait : kHostTextLandscape));
  if (dm) dm->dmOrientation = s->nOrientation;

  WCHAR name[33];
  if (mt && FindListName<TextOption240>(mt->pMediaTypeList, s->nMediaType, name))
    SetDrvOptItemSelByValue(context, DMPUB_MEDIATYPE, name);
  if (dm) dm->dmMediaType = DWORD(INT32(s->nMediaType));

  if (mt && FindListName<InTrayOption>(mt->pInTrayList, s->nDefaultSource, name))
    SetDrvOptItemSelByValue(context, DMPUB_DEFSOURCE, name);
  if (dm) dm->dmDefaultSource = s->nDefaultSource;

  CheckOhpInterleaveCopies(page, context);
  SetDrvOptItemSel(context, DMPUB_COPIES_COLLATE, s->nCopies);
  CheckOhpInterleaveCopies(page, context);
  SetCollateCheckItem(context, nullptr, s->bCollate);

  SetDrvOptItemSelByValue(context, DMPUB_NUP, HostText(NupHostText(context, s)));
  // Windows NT 4 hosts have a pages-per-sheet item of their own: codes 1 to
  // 5, anything else (posters included) is 0.
  if (GetOsVersionClass() == 0)
    SetDrvOptItemSelByUserData(context, nullptr, s->bNup && s->nNup >= 1 && s->nNup <= 5 ? s->nNup : 0);

  const bool excel = ExcelKeepsDuplex(context);
  if (!excel) {
    WCHAR text[32] = {};
    const UINT id = DuplexTextId(mt, s);
    if (id && g_hImgResInst) LoadStringW(g_hImgResInst, id, text, 32);
    SetDrvOptItemSelByValue(context, DMPUB_DUPLEX, text);
  }
  if (dm && (dm->dmFields & DM_DUPLEX)) UpdatePublicDuplexEx(dm, s, excel, &g_DefaultDocSettings);

  SetDrvOptItemSel(context, DMPUB_ICMMETHOD, 0);
  SetDrvOptItemSel(context, DMPUB_ICMINTENT, LONG(s->ColorICM.nIntent) - 1);
  SetDrvOptItemSel(context, DMPUB_TTOPTION, s->nTTFont ? 1 : 0);
  SetDrvOptItemSel(context, DMPUB_PRINTQUALITY, s->byResolution);
}
