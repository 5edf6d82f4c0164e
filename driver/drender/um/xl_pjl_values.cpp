// Job-header values that name what the model lists: trays, media, output
// trays and paper arrangement by their PJL names, the trays of covers and
// transparencies by the tray key table, the output paper and the custom
// paper sizes, the binding side, the perfect-binding cover tray, the
// per-page entry being written and the interim controls.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "byte_fields.h"
#include "drv_internal.h"
#include "inter_sheet_pages.h"
#include "model_data_file.h"
#include "pjl_text.h"
#include "xl_pjl.h"

namespace {

using Oem = const BYTE*;

Oem OemBytes(const RenderPdev* pdev) { return reinterpret_cast<const BYTE*>(&PdevOemdev(pdev)); }

std::string Number(long v) {
  char b[24];
  std::snprintf(b, sizeof b, "%ld", v);
  return b;
}

// A model value of the form "Disable", "Enable" or "TYPE<n>": 0, 1 or n.
int ModelTypeNumber(const char* key) {
  const RenderModelData* m = RenderModel();
  const char* v = m ? FindModelPair(*m, key) : nullptr;
  if (!v || ModelNameEquals(v, "Disable")) return 0;
  if (ModelNameEquals(v, "Enable")) return 1;
  int n = 0;
  for (const char* q = v; *q; ++q) n = *q >= '0' && *q <= '9' ? (n < 1000 ? n * 10 + (*q - '0') : n) : 0;
  return n;
}

// A model text (ANSI code page) as the placeholder's value.
bool ModelText(const std::string& ansi, const PjlPlaceholder& p, std::string* value) {
  return PjlUserText(Utf8OfAnsi(ansi.c_str(), ansi.size()), p.utf8, value);
}

// The media of a tray: the automatic tray's record, or the first of the ten
// per-tray records that holds the tray.
struct TrayMedia {
  INT16 type = 0, weight = 0, color = 0;
  bool prePunched = false;
};
constexpr WORD kAutoTrayMedia = 161;  // type, weight, colour, pre-punched
constexpr WORD kTrayRecords = 168;    // ten records of 43 bytes
constexpr WORD kTrayRecordSize = 43;

TrayMedia MediaAt(Oem o, WORD at) {
  return {LoadField<INT16>(o, at), LoadField<INT16>(o, at + 2), LoadField<INT16>(o, at + 4), o[at + 6] != 0};
}

bool MediaOfTray(const FaxPjlModel& m, Oem o, INT32 tray, TrayMedia* media) {
  if (tray == m.AutoTray()) return *media = MediaAt(o, kAutoTrayMedia), true;
  for (WORD k = 0; k < 10; ++k) {
    const WORD record = kTrayRecords + kTrayRecordSize * k;
    if (LoadField<INT32>(o, record + 32) == tray) return *media = MediaAt(o, record + 36), true;
  }
  return false;
}

// The name of an identifier in a list, or the word when it has none.
std::string NameOr(const FaxPjlList& list, INT32 id, const char* none) {
  const std::string* t = list.Find(id);
  return t ? *t : none;
}

// The binding side: the automatic position made definite for the paper in
// effect and the orientation.
const char* BindingSide(Oem o) {
  const OEMDEV_FAX& s = *reinterpret_cast<const OEMDEV_FAX*>(o);
  INT b = o[2419];
  if (b == 14) b = ResolveAutoBindingPosition(s, s.nPaperSize, s.nOutPaperSize, s.nOrientation);
  if (b == 1 || b == 5 || b == 16) return "RIGHT";
  if (b == 2 || b == 6 || b == 17) return "TOP";
  return "LEFT";
}

// ---- Custom papers -----------------------------------------------------------------

// The widest user paper (micrometres, or hundred-thousandths of an inch with
// inches) a value is held to.
int64_t LimitWidth(int64_t value, bool inches) {
  LONG lo[2], hi[2];
  GetCustomPaperLimits(lo, hi);
  int64_t limit = int64_t(hi[0]) * 100;
  if (inches) limit = (limit * 1000 + 127) / 254;
  return std::min(value, limit);
}

// A stored size (micrometres) in thousandths of an inch, held within the
// user range of its axis (0.1 mm).
int64_t InchesWithin(int64_t micrometres, LONG lo, LONG hi) {
  if (micrometres <= int64_t(lo) * 100) return (int64_t(lo) * 1000 + 253) / 254;
  if (micrometres >= int64_t(hi) * 100) return int64_t(hi) * 1000 / 254;
  return (micrometres * 10 + 127) / 254;
}

// The custom paper keywords of custom-paper index k: 0 the document's own
// size, 1 to 9 the stored papers, in millimetres (0.1 mm) or inches
// (thousandths); halved and turned when the job puts its pages on a sheet
// that holds two.
bool FormatCustomPaper(RenderPdev* pdev, const std::string& k, std::string* value) {
  const FaxCommandState* c = pdev->commands;
  if (!c) return false;
  const OEMDEV_FAX& s = PdevOemdev(pdev);
  const int index = c->customPaper;
  SpecialPaper special;
  const bool conversion = LookupOutputPaper(s, &special);
  const CustomPaperEntry* r = index >= 1 && index <= kMaxCustomPapers ? &c->customPapers.Entries[index - 1] : nullptr;
  INT number = 0;
  BYTE unit = 0;
  LONG size[2] = {};
  const bool user = index == 0 && ResolveCustomPaperSize(s, &c->customPapers, &number, &unit, size);
  if (k == "CustomPaperUnit") {
    bool inches = false;
    if (r) inches = !conversion && r->nUnit != 0;
    else if (index == 0) inches = user ? unit != 0 : s.byUnitInUserDefPaper != 0;
    return *value = inches ? "I" : "M", true;
  }
  if (index != 0 && !r) return false;
  const bool width = k == "CustomPaperWidth";
  LONG lo[2], hi[2];
  GetCustomPaperLimits(lo, hi);
  int64_t v;
  if (r) {
    if (conversion)
      v = width ? int64_t(r->nLength) / 100 / 2 : LimitWidth(r->nWidth, false) / 100;
    else if (r->nUnit == 0)
      v = width ? (LimitWidth(r->nWidth, false) + 50) / 100 : (int64_t(r->nLength) + 50) / 100;
    else
      v = width ? InchesWithin(r->nWidth, lo[0], hi[0]) : InchesWithin(r->nLength, lo[1], hi[1]);
  } else if (user) {
    if (width) v = LimitWidth(int64_t(size[0]) * 100, unit != 0) / 100;
    else v = conversion ? LimitWidth(int64_t(size[1]) * 100, false) / 100 : size[1];
  } else {
    const bool inches = s.byUnitInUserDefPaper != 0;
    const int64_t own = width ? (inches ? s.sizInUserDefPaperIN.cx : s.sizInUserDefPaperMM.cx)
                              : (inches ? s.sizInUserDefPaperIN.cy : s.sizInUserDefPaperMM.cy);
    v = width ? LimitWidth(own * 100, inches) / 100 : own;
  }
  *value = std::to_string(v);
  return true;
}

// ---- Per-page entries ----------------------------------------------------------

constexpr size_t kPerPageHead = 82;
constexpr size_t kPerPageEntry = 574;

// The entry of the current slot, or null outside the per-page commands.
const BYTE* CurrentPerPageEntry(const FaxCommandState* c) {
  if (!c || !c->perPageList || c->perPageEntry >= c->perPageOrder.size()) return nullptr;
  const DWORD e = c->perPageOrder[c->perPageEntry];
  if (e >= LoadField<DWORD>(c->perPageList, 34)) return nullptr;
  return c->perPageList + kPerPageHead + size_t(e) * kPerPageEntry;
}

// The page-list text of an entry (UTF-16 at its start) in the ANSI code
// page, at most 20 bytes.
std::string PageListText(const BYTE* e) {
  std::u16string w;
  for (size_t i = 0; i < 32; ++i) {
    const char16_t ch = LoadField<char16_t>(e, 2 * i);
    if (!ch) break;
    w.push_back(ch);
  }
  char out[21] = {};
  if (!w.empty())
    WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), out, 20, nullptr, nullptr);
  return std::string(out, strnlen(out, 20));
}

}  // namespace

void BuildPerPageSlotsXL(FaxCommandState* c) {
  c->perPageOrder.clear();
  c->perPageTexts.clear();
  c->perPageValues.clear();
  if (!c->perPageList) return;
  const DWORD count = std::min<DWORD>(LoadField<DWORD>(c->perPageList, 34), 0xFFFF);
  const BYTE* rows = c->perPageList + kPerPageHead;
  if (ModelSwitch("PPS_TabPaper")) {
    PerPageIndexTable t = BuildPerPageIndexTable(rows, count, ModelTypeNumber("PPS_TabPaperSetting"));
    for (std::string& text : t.texts) text.resize(std::min<size_t>(text.size(), 20));
    c->perPageOrder = std::move(t.order);
    c->perPageTexts = std::move(t.texts);
    c->perPageValues = std::move(t.outputKinds);
    return;
  }
  for (DWORD i = 0; i < count; ++i) {
    const BYTE* e = rows + size_t(i) * kPerPageEntry;
    c->perPageOrder.push_back(i);
    c->perPageTexts.push_back(PageListText(e));
    c->perPageValues.push_back(LoadField<INT32>(e, 66));
  }
}

namespace {

bool FormatPPSParam(RenderPdev* pdev, const PjlPlaceholder& p, std::string* value) {
  const FaxCommandState* c = pdev->commands;
  const BYTE* e = CurrentPerPageEntry(c);
  if (!e) return false;
  const FaxPjlModel& m = c->model;
  Oem o = OemBytes(pdev);
  const INT32 v = c->perPageValues[c->perPageEntry];
  const bool tab = LoadField<INT32>(e, 82) != 0;
  std::string f[13];
  // 1. Page, 2. binding side, 3. two-sided.
  f[0] = v >= 1 && v <= 3 ? "PRINT" : tab && ModelTypeNumber("PPS_TabPaperSetting") == 2 ? "PRINT" : "BLANK";
  f[1] = BindingSide(o);
  f[2] = v == 2 ? "ON" : v == 3 ? (o[2402] == 1 ? "OFF" : "ON") : "OFF";
  // 4. The tray, 5. to 8. its media.
  INT32 tray = LoadField<INT32>(e, 70);
  if (tray == 32767) tray = LoadField<INT16>(o, 120);
  const FaxTrayKey* key = m.TrayKey(tray);
  f[3] = key ? key->text : std::string();
  const FaxTrayKey* pi1 = nullptr;
  const FaxTrayKey* pi2 = nullptr;
  for (const FaxTrayKey& k : m.trayKeys) {
    if (!std::strcmp(k.key, "PITray1")) pi1 = &k;
    if (!std::strcmp(k.key, "PITray2")) pi2 = &k;
  }
  TrayMedia media;
  const bool inserter = (pi1 && tray == pi1->id) || (pi2 && tray == pi2->id);
  if (!inserter && MediaOfTray(m, o, tray, &media)) {
    f[4] = NameOr(m.mediaTypes, media.type, "NOSET");
    f[5] = NameOr(m.mediaWeights, media.weight, "NOSET");
    f[6] = NameOr(m.mediaColors, media.color, "NOSET");
    f[7] = media.prePunched ? "ON" : "OFF";
  } else {
    f[4] = f[5] = f[6] = "NOSET";
    f[7] = "OFF";
  }
  // 9. Tab.
  const INT32 tabs = LoadField<INT32>(c->perPageList, 62);
  f[8] = !tab ? "NONE" : tabs == 1 ? "TAB" : tabs >= 2 && tabs <= 15 ? "TAB" + Number(tabs) : "NONE";
  // 10. Staple.
  const INT16 staple = LoadField<INT16>(e, 74);
  auto byMode = [](int mode) { return mode == 3 ? "LEFT1POINT" : mode == 4 ? "RIGHT1POINT" : mode >= 5 && mode <= 7 ? "ANY2POINT" : "OFF"; };
  if (staple == 255)
    f[9] = o[2487] ? "CENTER" : byMode(o[2480] ? o[2481] : 0);
  else if (staple == 1)
    f[9] = byMode(o[2481]);
  else
    f[9] = staple == 261 ? "LEFT1POINT" : staple == 262 ? "RIGHT1POINT" : staple >= 263 && staple <= 265 ? "ANY2POINT"
           : staple == 266 ? "CENTER" : "OFF";
  // 11. Punch.
  const INT16 punch = LoadField<INT16>(e, 76);
  f[10] = "OFF";
  if (ModelSwitch("PPS_HolePunch") && (punch == 255 || punch == 1)) {
    const int n = punch == 255 && !o[2482] ? 0 : o[2483];
    f[10] = n >= 4 && n <= 6 ? "2" : n >= 7 && n <= 9 ? "3" : n >= 10 && n <= 12 ? "4" : "OFF";
  }
  // 12. End of the set, 13. the page list.
  f[11] = LoadField<INT32>(e, 78) == 1 ? "END" : "CONT";
  f[12] = c->perPageTexts[c->perPageEntry];
  std::string joined;
  for (size_t i = 0; i < 13; ++i) joined += (i ? "," : "") + f[i];
  return ModelText(joined, p, value);
}

// ---- Chapters ----------------------------------------------------------------------

// The chapter pages of the settings (UTF-16 at 1378, 512 units) renumbered
// for the inserted sheets of the current per-page list (none without one),
// as single page numbers.
bool FormatChapter(RenderPdev* pdev, const PjlPlaceholder& p, std::string* value) {
  const FaxCommandState* c = pdev->commands;
  Oem o = OemBytes(pdev);
  std::u16string chapter;
  for (size_t i = 0; i < 512; ++i) {
    const char16_t ch = LoadField<char16_t>(o, 1378 + 2 * i);
    if (!ch) break;
    chapter.push_back(ch);
  }
  PerPageList list;
  if (c && c->perPageList) {
    list.rows = c->perPageList + kPerPageHead;
    list.count = LoadField<DWORD>(c->perPageList, 34);
  }
  const size_t capacity = std::min<size_t>(p.maxLength ? size_t(p.maxLength) + 1 : 1024, 1024);
  return ModelText(FormatChapterPageList(list, ModelTypeNumber("PPS_TabPaperSetting"), chapter, capacity), p, value);
}

// ---- Interim controls ------------------------------------------------------------

constexpr size_t kInterimCountAt = 36;
constexpr size_t kInterimControls = 40;
constexpr size_t kInterimControlSize = 440;
constexpr size_t kInterimScreenAt = 4440;
constexpr WORD kMaxInterimControls = 10;

WORD InterimCount(const RenderPdev* pdev) {
  const INT16 n = LoadField<INT16>(pdev->middleServerAuth, kInterimCountAt);
  return n < 0 ? 0 : n > INT16(kMaxInterimControls) ? kMaxInterimControls : WORD(n);
}

const BYTE* CurrentInterim(const RenderPdev* pdev) {
  const WORD k = pdev->commands ? pdev->commands->interim : 0;
  if (k >= InterimCount(pdev)) return nullptr;
  return pdev->middleServerAuth + kInterimControls + size_t(k) * kInterimControlSize;
}

}  // namespace

const char* InterimControlTypeXL(const BYTE* control) {
  switch (control[32]) {
    case 1: case 5: case 9: case 10: return "STRING";
    case 2: return "NUMERIC";
    case 3: return "TOGGLE";
    case 6: return "STATICSELECT";
    case 4: {
      static constexpr const char* kForms[] = {"DATEANDTIME1", "DATEANDTIME2", "DATEANDTIME3", "DATEANDTIME4"};
      const BYTE form = control[36];
      return form >= 1 && form <= 4 ? kForms[form - 1] : nullptr;
    }
    default: return nullptr;
  }
}

bool ResolveModelKeywordXL(RenderPdev* pdev, const PjlPlaceholder& p, std::string* value, bool* known) {
  *known = true;
  FaxCommandState* c = pdev->commands;
  static const FaxPjlModel kNoModel;
  const FaxPjlModel& m = c ? c->model : kNoModel;
  Oem o = OemBytes(pdev);
  const std::string& k = p.keyword;
  const INT16 source = LoadField<INT16>(o, 120);
  if (k == "InTray") {
    // The walk stops at the tray of the paper source, or at the list's end,
    // whose name is empty.
    const std::string* t = m.inTrays.Find(source);
    return ModelText(t ? *t : std::string(), p, value);
  }
  if (k == "MediaType" || k == "MediaWeight" || k == "MediaColor") {
    const bool perTray = ModelSwitch("PaperSourceTraySetting");
    TrayMedia media;
    if (!perTray && k != "MediaType") return false;
    if (perTray && !MediaOfTray(m, o, source, &media)) return false;
    if (!perTray) media.type = LoadField<INT16>(o, 122);
    const FaxPjlList& list = k == "MediaType" ? m.mediaTypes : k == "MediaWeight" ? m.mediaWeights : m.mediaColors;
    const INT16 id = k == "MediaType" ? media.type : k == "MediaWeight" ? media.weight : media.color;
    return ModelText(NameOr(list, id, ""), p, value);
  }
  if (k == "OutputTray") {
    if (!m.outputTrays.present) return false;
    const INT16 bin = LoadField<INT16>(o, 2484);
    for (const FaxPjlOption& e : m.outputTrays.entries)
      if (e.id == 0 || e.id == bin) return ModelText(e.text, p, value);
    return true;
  }
  if (k == "PaperArrangement") {
    if (!m.paperArrangements.present) return false;
    return ModelText(NameOr(m.paperArrangements, o[2502], ""), p, value);
  }
  if (k == "FrontCoverTray" || k == "BackCoverTray" || k == "OHPOpTray") {
    INT32 tray = LoadField<INT16>(o, k == "FrontCoverTray" ? 2514 : k == "BackCoverTray" ? 2518 : 2522);
    if (tray == 32767 && k != "OHPOpTray") tray = source;
    const FaxTrayKey* key = m.TrayKey(tray);
    return key && ModelText(key->text, p, value);
  }
  if (k.size() > 11 && (k.compare(0, 11, "FCTrayMedia") == 0 || k.compare(0, 11, "BCTrayMedia") == 0)) {
    const std::string_view what = std::string_view(k).substr(11);
    const INT32 tray = LoadField<INT16>(o, k[0] == 'F' ? 2514 : 2518);
    TrayMedia media;
    const bool found = MediaOfTray(m, o, tray, &media);
    if (what == "PrePunched") return *value = found && media.prePunched ? "ON" : "OFF", true;
    const FaxPjlList* list = what == "Type" ? &m.mediaTypes : what == "Weight" ? &m.mediaWeights
                             : what == "Color" ? &m.mediaColors : nullptr;
    if (!list) return *known = false, true;
    const INT16 id = what == "Type" ? media.type : what == "Weight" ? media.weight : media.color;
    return ModelText(found ? NameOr(*list, id, "NOSET") : "NOSET", p, value);
  }
  if (k == "Binding") return *value = BindingSide(o), true;
  if (k == "PBTray") {
    if (!o[2500]) return true;  // perfect binding off: empty
    const BYTE t = o[2504];
    std::string tray, media[3] = {"NOSET", "NOSET", "NOSET"};
    if (t <= 8) {
      tray = "TRAY" + Number(t);
      // Tray 0 has no per-tray record: its media are not set.
      if (t >= 1) {
        const TrayMedia md = MediaAt(o, kTrayRecords + kTrayRecordSize * (t - 1) + 36);
        media[0] = NameOr(m.mediaTypes, md.type, "NOSET");
        media[1] = NameOr(m.mediaWeights, md.weight, "NOSET");
        media[2] = NameOr(m.mediaColors, md.color, "NOSET");
      }
    } else {
      tray = t <= 13 ? "PITRAY" + Number(t - 8) : "PBTRAY";
    }
    return ModelText(tray + "," + media[0] + "," + media[1] + "," + media[2], p, value);
  }
  if (k == "PPSParam") return FormatPPSParam(pdev, p, value);
  if (k == "Chapter") return FormatChapter(pdev, p, value);
  if (k == "CustomPaperUnit" || k == "CustomPaperWidth" || k == "CustomPaperHeight") return FormatCustomPaper(pdev, k, value);
  if (k == "OutPaperSize") {
    // A stored user paper goes by its number, any other paper by the key of
    // its model entry.
    const OEMDEV_FAX& s = PdevOemdev(pdev);
    INT number = 0;
    BYTE unit = 0;
    LONG size[2], margin[4];
    if (c && ResolveCustomPaperSize(s, &c->customPapers, &number, &unit, size) && number > 0)
      return *value = "CUSTOMPAPER" + Number(number), true;
    INT32 id = 0;
    const RenderPaper* entry = nullptr;
    if (!GetEffectivePaperInfo(s, &id, size, margin, &entry) || !entry) return false;
    return ModelText(std::string(entry->key, strnlen(entry->key, sizeof entry->key)), p, value);
  }
  if (k == "CustomPaperWidthM" || k == "CustomPaperHeightM" || k == "CustomPaperWidthI" || k == "CustomPaperHeightI") {
    // The output paper's extent held within the user range (unsigned, as
    // the values are written).
    const int axis = k.find("Width") != std::string::npos ? 0 : 1;
    const bool inches = k.back() == 'I';
    LONG size[2] = {}, margin[4], lo[2], hi[2];
    GetPaperExtent(PdevOemdev(pdev), size, margin);
    GetCustomPaperLimits(lo, hi);
    auto conv = [&](LONG x) {
      const uint64_t u = static_cast<DWORD>(x);
      return inches ? (u * 1000 + 127) / 254 : u;
    };
    uint64_t v = conv(size[axis]);
    v = std::max(v, conv(lo[axis]));
    v = std::min(v, conv(hi[axis]));
    *value = std::to_string(v);
    return true;
  }
  // Interim controls: the plain fields (their enciphered answers are read in
  // xl_pjl_cipher.cpp).
  if (k == "InpControlCount") return *value = Number(InterimCount(pdev)), true;
  if (k == "InpControlNumber") return *value = Number((c ? c->interim : 0) + 1), true;
  if (k == "InpControlID" || k == "InpControlType") {
    const BYTE* control = CurrentInterim(pdev);
    if (!control) return false;
    if (k == "InpControlID") return ModelText(std::string(reinterpret_cast<const char*>(control), strnlen(reinterpret_cast<const char*>(control), 32)), p, value);
    const char* type = InterimControlTypeXL(control);
    return type && (*value = type, true);
  }
  if (k == "InterimScreenID") {
    const char* id = reinterpret_cast<const char*>(pdev->middleServerAuth + kInterimScreenAt);
    return ModelText(std::string(id, strnlen(id, sizeof pdev->middleServerAuth - kInterimScreenAt)), p, value);
  }
  *known = false;
  return true;
}
