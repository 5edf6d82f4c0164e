#include "constraints/custom_paper.h"

#include "constraints/rule_eval.h"
#include "settings/output_paper.h"
#include "settings/paper_geometry.h"
#include "settings/sheet_context.h"

// The rules' special option values are no papers (IsRegisteredPaperId).
static_assert(kOptUserLargePaper == kFirstRuleOptionValue);

namespace {

bool IsPaperSizeKey(LPCWSTR feature, BOOL* output) {
  if (SameKey32(feature, u"PaperSize")) return *output = FALSE, true;
  if (SameKey32(feature, u"OutPaperSize")) return *output = TRUE, true;
  return false;
}

// The size class of a registered paper by its entry in the sheet's list of
// that side; 0 when the list or the entry is missing.
int RegisteredPaperClass(const BYTE* uiState, BOOL output, INT32 id, bool* found) {
  INT32 count = 0;
  const SheetPaperEntry* list = GetSheetPaperList(uiState, output, &count);
  const SheetPaperEntry* e = FindSheetPaper(list, count, id);
  if (found) *found = e != nullptr;
  return e ? ClassifyUserPaperSize(g_pModelTable, e->nWidth, e->nLength) : 0;
}

int UserSizeClass(const OEMDEV* s, BOOL output) {
  const INT32 width = output ? s->sizOutUserDefPaperMM.cx : s->sizInUserDefPaperMM.cx;
  const INT32 length = output ? s->sizOutUserDefPaperMM.cy : s->sizInUserDefPaperMM.cy;
  return ClassifyUserPaperSize(g_pModelTable, width, length);
}

}  // namespace

int UserPaperClassOf(INT32 option) {
  switch (option) {
    case kOptUserPaper: return 1;
    case kOptUserLongPaper: return 2;
    case kOptUserLargePaper: return 3;
    default: return 0;
  }
}

int CompareCustomPaperDimension(const ConstraintItem& item, INT32 value, INT32 op) {
  const bool width = SameKey32(item.szFeature, u"UserPaper_Width") || SameKey32(item.szFeature, u"OutUserPaper_Width");
  const bool length =
      SameKey32(item.szFeature, u"UserPaper_Length") || SameKey32(item.szFeature, u"OutUserPaper_Length");
  if (!width && !length) return 0;
  const bool output = item.szFeature[0] == u'O' || item.szFeature[0] == u'o';
  const int index = FindConstraintItemIndex(output ? u"OutPaperSize" : u"PaperSize", u"");
  if (index < 0) return 0;
  const ConstraintItem& paper = g_pConstraintItems[index];
  const INT32 current = ReadItemValue(paper.pField, paper);
  if (!IsRegisteredPaperId(current) || !paper.pOptions) return 0;
  for (int i = 0; const FeatureOption* o = ItemOption(paper, i); ++i) {
    if (o->nValue != current) continue;
    // Only the entries of a custom paper list carry a size.
    if (o->cbSize != INT32(sizeof(SheetPaperEntry))) return 0;
    const auto* e = reinterpret_cast<const SheetPaperEntry*>(o);
    const INT32 dimension = width ? e->nWidth : e->nLength;
    return dimension ? CompareValues(op, dimension, value) : 0;
  }
  return 0;
}

int AreBothCustomPapers(const ConstraintItem& item, INT32 a, INT32 b) {
  BOOL output;
  return IsPaperSizeKey(item.szFeature, &output) && IsCustomPaperId(a) && IsCustomPaperId(b) ? 1 : 0;
}

int IsPaperInSizeClass(const BYTE* uiState, LPCWSTR feature, INT32 option, const OEMDEV* s, INT32* registered) {
  if (registered) *registered = 0;
  BOOL output;
  if (!feature || !s || !IsPaperSizeKey(feature, &output)) return 0;
  const INT32 current = output ? s->nOutPaperSize : s->nPaperSize;
  int cls = 0;
  if (current == kUserPaperId) {
    cls = UserSizeClass(s, output);
  } else if (IsRegisteredPaperId(current)) {
    if (registered) *registered = 1;
    cls = RegisteredPaperClass(uiState, output, current, nullptr);
  }
  const int wanted = UserPaperClassOf(option);
  return wanted && cls == wanted ? 1 : 0;
}

void MarkCustomPapersOfClass(HWND dialog, ConstraintItem& item, INT32 option, INT32 flag) {
  const int wanted = UserPaperClassOf(option);
  BOOL output;
  if (!wanted || !item.pOptions || !IsPaperSizeKey(item.szFeature, &output)) return;
  const void* page = GetDlgUserData(dialog);
  const OEMDEV* s = GetSheetDocSettings(page);
  if (!s) return;
  const BYTE* ui = GetSheetUiState(page);
  for (int i = 0; FeatureOption* o = ItemOption(item, i); ++i) {
    int cls;
    if (o->nValue == kUserPaperId) {
      cls = UserSizeClass(s, output);
    } else if (IsRegisteredPaperId(o->nValue)) {
      bool found = false;
      cls = RegisteredPaperClass(ui, output, o->nValue, &found);
      if (!found) continue;
    } else {
      continue;
    }
    if (cls == wanted) o->bUnavailable = flag;
  }
}
