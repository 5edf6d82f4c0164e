#include "model/model_table.h"

#include "dialogs/per_page_lists.h"
#include "fax/cover_sheet.h"
#include "fax/cover_sizes.h"
#include "fax/font_substitution.h"
#include "model/library_state.h"
#include "model/option_lists.h"
#include "model/paper_list.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "model_name_index.h"
#include "plat/kernel.h"
#include "plat/settings.h"

ModelTable* g_pModelTable = nullptr;

namespace {

// How a FeatureSetting value turns into its field.
enum class Other { kConst, kKeep };
struct ValueMap {
  const char* value;
  INT32 result;
};
struct SwitchRule {
  int pass;
  size_t offset;
  size_t size;
  const char* key;
  INT32 dflt;
  ValueMap maps[3];
  bool typeN;
  Other other;
  INT32 otherValue;
};

struct MapList {
  ValueMap m[3];
  bool typeN;
};
constexpr MapList MT_MAP1(const char* a, INT32 x) { return {{{a, x}, {}, {}}, false}; }
constexpr MapList MT_MAP2(const char* a, INT32 x, const char* b, INT32 y) { return {{{a, x}, {b, y}, {}}, false}; }
constexpr MapList MT_MAP3(const char* a, INT32 x, const char* b, INT32 y, const char* c, INT32 z) {
  return {{{a, x}, {b, y}, {c, z}}, false};
}
constexpr MapList MT_MAP2_TYPEN(const char* a, INT32 x, const char* b, INT32 y) { return {{{a, x}, {b, y}, {}}, true}; }
constexpr MapList MT_TYPEN = {{{}, {}, {}}, true};
struct OtherRule {
  Other kind;
  INT32 value;
};
constexpr OtherRule MT_OTHER(INT32 v) { return {Other::kConst, v}; }
constexpr OtherRule MT_KEEP = {Other::kKeep, 0};

constexpr SwitchRule MakeRule(int pass, size_t offset, size_t size, const char* key, INT32 dflt, MapList maps, OtherRule other) {
  return {pass, offset, size, key, dflt, {maps.m[0], maps.m[1], maps.m[2]}, maps.typeN, other.kind, other.value};
}

const SwitchRule kSwitchRules[] = {
#define MT_FIELD(type, name)
#define MT_FIELD_ARRAY(type, name, n)
#define MT_RULE(pass, name, key, dflt, maps, other) \
  MakeRule(pass, offsetof(ModelTable, name), sizeof(ModelTable::name), key, dflt, maps, other),
#define MT_SPECIAL(...)
#include "model/model_table_fields.inc"
#undef MT_FIELD
#undef MT_FIELD_ARRAY
#undef MT_RULE
#undef MT_SPECIAL
};

void Store(ModelTable* mt, size_t offset, size_t size, INT32 v) {
  BYTE* p = reinterpret_cast<BYTE*>(mt) + offset;
  if (size == 1) {
    *p = static_cast<BYTE>(v);
  } else if (size == 2) {
    const INT16 s = static_cast<INT16>(v);
    std::memcpy(p, &s, 2);
  } else {
    std::memcpy(p, &v, 4);
  }
}

// The pair array of a pair table: {count, unused, offset of the pairs} at the
// first display-order offset, then 64-byte {key[32], value[32]} pairs.

template <typename Fn>
void ForEachPair(ModelDataFile* f, LPCSTR table, Fn fn) {
  const DWORD at = FindModelDataTable(f, table);
  if (!at) return;
  ModelTableInfo info{};
  if (!ReadModelTableInfo(f, at + kModelTableInfoOffset, &info) || info.count == 0) return;
  DWORD first = 0;
  if (!ReadModelDataDword(f, info.dwDisplayOrder, &first)) return;
  DWORD head[3];
  if (!ReadModelDataRecord(f, first, sizeof(head), head)) return;
  // Bounded by what the file image can hold.
  const DWORD limit = f->cbImage / sizeof(FeatureSettingPair);
  for (DWORD i = 0; i < head[0] && i < limit; ++i) {
    FeatureSettingPair p;
    if (!ReadModelDataRecord(f, head[2] + i * DWORD(sizeof(p)), sizeof(p), &p)) return;
    p.key[31] = 0;  // a text is never used unterminated
    p.value[31] = 0;
    fn(p.key, p.value);
  }
}

bool Is(LPCSTR a, LPCSTR b) { return ModelNameEquals(a, b); }

// A byte with its letters in upper case: two names are the same name to Is
// exactly when their bytes are the same so.
char UpperLetter(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// n when text is `prefix`, n in decimal as "%d" writes it and `suffix`
// (their letters in either case), for n in 1..255; else 0.
INT32 NumberAfter(LPCSTR text, const char* prefix, const char* suffix = "") {
  if (!text) return 0;
  for (; *prefix; ++prefix, ++text)
    if (UpperLetter(*text) != UpperLetter(*prefix)) return 0;
  if (*text < '1' || *text > '9') return 0;
  INT32 n = 0;
  for (int digits = 0; digits < 3 && *text >= '0' && *text <= '9'; ++digits) n = n * 10 + (*text++ - '0');
  for (; *suffix; ++suffix, ++text)
    if (UpperLetter(*text) != UpperLetter(*suffix)) return 0;
  return *text == 0 && n <= 255 ? n : 0;
}

// Number of "DriverTYPEn" or "TYPEn"; *driver tells which matched.
INT32 ParseDlgType(LPCSTR value, bool* driver) {
  if (const INT32 n = NumberAfter(value, "DriverTYPE")) {
    *driver = true;
    return n;
  }
  return NumberAfter(value, "TYPE");
}

void ApplySpecial(ModelTable* mt, LPCSTR key, LPCSTR value) {
  if (Is(key, "OHP_Interleave_op")) {
    mt->bOHPInterleaveOp = Is(value, "Enable") ? 1 : Is(value, "Disable") ? 0 : mt->bOHPInterleave;
  } else if (Is(key, "Dlg_ColorAdjust")) {
    mt->bColorAdjustDlg = 0;
    mt->nColorAdjustDlgType = 1;
    mt->bColorAdjustDlgMono = 0;
    if (Is(value, "Enable")) mt->bColorAdjustDlg = 1;
    if (const INT32 n = ParseTypeNumber(value)) {
      mt->bColorAdjustDlg = 1;
      mt->nColorAdjustDlgType = n;
    }
#ifndef KIT_S
    if (const INT32 n = NumberAfter(value, "TYPE", "Mono")) {
      mt->bColorAdjustDlg = 1;
      mt->nColorAdjustDlgType = n;
      mt->bColorAdjustDlgMono = 1;
    }
#endif
  } else if (Is(key, "Smoothing")) {
    mt->bSmoothing = Is(value, "Enable") || (Is(value, "Enable_JALocale") && plat::settings::Country() == 81) ? 1 : 0;
  } else if (Is(key, "ChapterMaxCnt")) {
    const INT32 n = value[0] ? ParseDecimalInt(value) : 0;
    mt->nChapterMaxCnt = n >= 31 && n <= 99 ? n : 30;
  } else if (Is(key, "SoftOverlay_DlgType")) {
    mt->nSoftOverlayDlgType = Is(value, "TYPE2") ? 2 : 1;
  } else if (Is(key, "CopyProtect")) {
    if (Is(value, "Enable")) {
      mt->nCopyProtect = 1;
    } else if (Is(value, "Disable")) {
      mt->nCopyProtect = 0;
    } else if (Is(value, "Driver")) {
      mt->nCopyProtect = 256;
    } else {
      mt->nWatermarkDrawType = 1;
      mt->nCopyProtect = Is(value, "TYPE2") ? 2 : 0;
    }
  } else if (Is(key, "CopyProtect_DlgType")) {
    bool driver = false;
    const INT32 n = ParseDlgType(value, &driver);
    if (driver) mt->bCopyProtectDlgByDriver = 1;
    mt->nCopyProtectDlgType = n ? n : 1;
  } else if (Is(key, "QZPJLVer")) {
    const INT32 n = ParseDecimalInt(value);
    mt->nQZPJLVer = n > 0 ? n : 0;
  } else if (Is(key, "PPS_LVEditLines")) {
    const INT32 n = ParseDecimalInt(value);
    mt->nPPSLVEditLines = n < 20 ? 20 : n > 256 ? 256 : n;
  }
}

bool ReadByThisKit(LPCSTR key) {
#ifdef KIT_S
  static const char* const kNotInFax[] = {"2ColorGradation", "ChkBlankRatio", "ExcelJobCtrl", "FixSecurePrint",
                                          "PopupUserSettingDlg", "RectOutMode", "WatermarkColor",
                                          "Printer2OverlayColor", "DateTimePageColor", "HeaderFooterColor",
                                          "CopyProtectColor"};
  for (const char* k : kNotInFax)
    if (Is(key, k)) return false;
#elif defined(KIT_W)
  if (Is(key, "OverlayInfoColor") || Is(key, "SaveBlankPaper")) return false;
#endif
  return true;
}

// The switch rules by their key, each key's rules in the order of the list:
// a FeatureSetting pair finds the rules of its key without comparing it
// with every rule's. Made once.
const ModelNameIndex& RulesByKey() {
  static const ModelNameIndex index(std::size(kSwitchRules), [](size_t i) { return kSwitchRules[i].key; });
  return index;
}

void ApplyPass(ModelDataFile* f, ModelTable* mt, int pass) {
  for (const SwitchRule& r : kSwitchRules)
    if (r.pass == pass) Store(mt, r.offset, r.size, r.dflt);
  if (pass == 1) {
    mt->nPPSLVEditLines = 20;
    mt->nChapterMaxCnt = 30;
    mt->nColorAdjustDlgType = 1;
    mt->nSoftOverlayDlgType = 1;
  }
  const ModelNameIndex& rules = RulesByKey();
  ForEachPair(f, "FeatureSetting", [&](LPCSTR key, LPCSTR value) {
    const bool generic = ReadByThisKit(key);
    for (const uint32_t at : generic ? rules.Find(key) : std::span<const uint32_t>()) {
      const SwitchRule& r = kSwitchRules[at];
      if (r.pass != pass) continue;
      bool matched = false;
      INT32 v = 0;
      for (const ValueMap& m : r.maps) {
        if (m.value && Is(value, m.value)) {
          v = m.result;
          matched = true;
          break;
        }
      }
      if (!matched && r.typeN) {
        if (const INT32 n = ParseTypeNumber(value)) {
          v = n;
          matched = true;
        }
      }
      if (!matched) {
        if (r.other == Other::kKeep) continue;
        v = r.otherValue;
      }
      Store(mt, r.offset, r.size, v);
      if (r.offset == offsetof(ModelTable, nDateTimePageDlgType) && v == 2) {
        mt->nPNStartPageMax = 9999;
        mt->nPNStartNumMax = 9999;
        mt->nPNStartPageMin = 1;
        mt->nPNStartNumMin = 1;
      }
    }
    if (pass == 1 && generic) ApplySpecial(mt, key, value);
#if defined(KIT_W) || defined(KIT_S)
    if (pass == 2) {
      if (Is(key, "PrintWithBlack")) mt->bPrintWithBlackByDriver = Is(value, "Driver") ? 1 : 0;
      if (Is(key, "AddDevInfoToRec")) mt->bAddDevInfoToRec = Is(value, "Enable") ? 1 : 0;
#ifdef KIT_W
      if (Is(key, "SaveBlankPaper")) {
        if (Is(value, "Disable")) mt->bSaveBlankPaper = 0;
        else if (Is(value, "Driver")) mt->bSaveBlankPaper = 1;
        else if (Is(value, "Printer")) mt->bSaveBlankPaper = 2;
      }
#endif
#ifdef KIT_S
      if (Is(key, "FtpIntTransMode")) mt->bFtpIntTransMode = Is(value, "Enable") ? 1 : 0;
#endif
    }
#endif
  });
}

}  // namespace

void ForEachModelPair(ModelDataFile* f, LPCSTR table, const std::function<void(LPCSTR, LPCSTR)>& fn) {
  ForEachPair(f, table, fn);
}

INT32 ParseTypeNumber(LPCSTR text) { return NumberAfter(text, "TYPE"); }

BOOL ReadNamedRange(ModelDataFile* f, LPCSTR table, INT32* pMin, INT32* pMax, INT32* pDefault) {
  *pMin = *pMax = *pDefault = 0;
  const DWORD at = FindModelDataTable(f, table);
  if (!at) return FALSE;
  if (!ReadModelRangeRecord(f, at + kModelRangeOffset, pMin, pMax, pDefault)) {
    *pMin = *pMax = *pDefault = 0;
    return FALSE;
  }
  return TRUE;
}

void ReadFeatureSettingTable(ModelDataFile* f, ModelTable* mt) { ApplyPass(f, mt, 1); }
void ReadFeatureSettingExtras(ModelDataFile* f, ModelTable* mt) { ApplyPass(f, mt, 2); }
void ReadMyTabSwitches(ModelDataFile* f, ModelTable* mt) { ApplyPass(f, mt, 3); }

void ReadCopiesRange(ModelDataFile* f, ModelTable* mt) {
  INT32 lo, hi, d;
  if (ReadNamedRange(f, "Copies", &lo, &hi, &d)) {
    mt->wCopiesMin = WORD(lo);
    mt->wCopiesMax = WORD(hi);
  }
  mt->nZoomMax = 400;
  mt->nZoomMin = 25;
  if (ReadNamedRange(f, "Zoom", &lo, &hi, &d)) {
    mt->nZoomMax = hi > 0 ? hi : 400;
    mt->nZoomMin = lo > 0 ? lo : 25;
  }
  if (ReadNamedRange(f, "Dnst_Density", &lo, &hi, &d)) {
    mt->nDensityMin = lo;
    mt->nDensityMax = hi;
  }
  if (ReadNamedRange(f, "ColAdj_Brightness", &lo, &hi, &d)) {
    mt->nBrightnessMin = lo;
    mt->nBrightnessMax = hi;
  }
  if (ReadNamedRange(f, "ColAdj_Contrast", &lo, &hi, &d)) {
    mt->nContrastMin = lo;
    mt->nContrastMax = hi;
  }
}

void ReadUserPaperRanges(ModelDataFile* f, ModelTable* mt) {
  INT32 lo, hi, d;
  if (ReadNamedRange(f, "UserPaper_Width", &lo, &hi, &d)) {
    mt->wUserPaperWidthMin = WORD(lo);
    mt->wUserPaperWidthMax = WORD(hi);
  }
  if (ReadNamedRange(f, "UserPaper_Length", &lo, &hi, &d)) {
    mt->wUserPaperLengthMin = WORD(lo);
    mt->wUserPaperLengthMax = WORD(hi);
  }
}

// The long-length and large paper limits are the first and second 32-bit
// value of the table's range record (table offset + 64 and + 68), not its
// minimum and maximum; each keeps its low 16 bits.
static void ReadFirstSecond(ModelDataFile* f, LPCSTR table, WORD* first, WORD* second) {
  const DWORD at = FindModelDataTable(f, table);
  INT32 v[2];
  if (!at || !ReadModelDataRecord(f, at + kModelRangeOffset, sizeof(v), v)) return;
  *first = WORD(v[0]);
  *second = WORD(v[1]);
}

void ReadLongPaperRanges(ModelDataFile* f, ModelTable* mt) {
  ReadFirstSecond(f, "UserLongLengthPaper_Width", &mt->wLongPaperWidthMin, &mt->wLongPaperWidthMax);
  ReadFirstSecond(f, "UserLongLengthPaper_Length", &mt->wLongPaperLengthMin, &mt->wLongPaperLengthMax);
}

void ReadLargePaperRanges(ModelDataFile* f, ModelTable* mt) {
  ReadFirstSecond(f, "UserLargePaper_Width", &mt->wLargePaperWidthMin, &mt->wLargePaperWidthMax);
  ReadFirstSecond(f, "UserLargePaper_Length", &mt->wLargePaperLengthMin, &mt->wLargePaperLengthMax);
}

void ReadNumberingStartRange(ModelDataFile* f, ModelTable* mt) {
  INT32 lo, hi, d;
  if (ReadNamedRange(f, "NME_StartNumber", &lo, &hi, &d)) {
    mt->wNMEStartNumberMin = WORD(lo);
    mt->wNMEStartNumberMax = WORD(hi);
  }
}

void ReadDevInfoTable(ModelDataFile* f, ModelTable* mt) {
  ForEachPair(f, "DevInfo", [&](LPCSTR key, LPCSTR value) {
    if (Is(key, "PrintRatePPM")) {
      mt->nPrintRatePPM = ParseDecimalInt(value);
    } else if (Is(key, "PrintRate")) {
      mt->nPrintRate = ParseDecimalInt(value);
    } else if (Is(key, "PrintRateUnit")) {
      mt->byPrintRateUnit = Is(value, "CPS") ? 2 : Is(value, "LPM") ? 3 : Is(value, "IPM") ? 4 : 1;
    } else if (Is(key, "PrintableWidth")) {
      mt->nPrintableWidth = ParseDecimalInt(value);
    } else if (Is(key, "Staple")) {
      mt->bDevInfoStaple = Is(value, "TRUE") ? 1 : 0;
    } else if (Is(key, "ColorDevice")) {
      mt->bColorDevice = Is(value, "TRUE") ? 1 : 0;
    } else if (Is(key, "PDLType")) {
      mt->nPDLType1 = 0;
      mt->nPDLType2 = 0;
      int found = 0;
      for (const char* p = value; *p && found < 2; ++p) {
        if (*p < '0' || *p > '9') continue;
        if (found++ == 0) mt->nPDLType1 = INT16(ParseDecimalInt(p));
        else mt->nPDLType2 = INT16(ParseDecimalInt(p));
      }
    } else if (Is(key, "MachineEncryption")) {
      mt->byMachineEncryption = Is(value, "AES") ? 1 : 2;
    } else if (Is(key, "dmColor")) {
      mt->byDmColor = Is(value, "DMCOLOR_COLOR") ? 1 : 2;
    }
  });
}

void ReadPaperSizeFigure(ModelDataFile* f, ModelTable* mt) {
  ForEachPair(f, "PaperSizeFigure", [&](LPCSTR key, LPCSTR value) {
    if (Is(key, "FigureType") && Is(value, "MFP")) mt->bPaperFigureMFP = 1;
  });
}

void ReadModelLanguage(ModelDataFile* f, ModelTable* mt) {
  const DWORD at = FindModelDataTable(f, "Country");
  ModelTableInfo info{};
  if (!at || !ReadModelTableInfo(f, at + kModelTableInfoOffset, &info) || info.count == 0) return;
  DWORD first = 0, v = 0;
  if (ReadModelDataDword(f, info.dwDisplayOrder, &first) && ReadModelDataDword(f, first, &v)) mt->nModelLanguage = INT32(v);
}

namespace {

// `processWide`: the rows are the process's paper source table, reset with
// the built-in option lists.
ModelTable* Build(ModelDataFile* f, PaperSourceRow* paperSources, bool processWide) {
  auto* mt = static_cast<ModelTable*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(ModelTable)));
  if (!mt) return nullptr;
  mt->nPNStartPageMax = 99999;
  mt->nPNStartPageMin = 1;
#ifdef KIT_S
  // The international mode is offered unless the model switches it off.
  mt->bFtpIntTransMode = 1;
#endif
  mt->nPNStartNumMax = 99999;
  mt->nPNStartNumMin = 1;
  mt->nPNChapterNumMax = 100;
  mt->nPNChapterNumMin = 1;
  ReadFeatureSettingTable(f, mt);
  ReadFeatureSettingExtras(f, mt);
  ReadMyTabSwitches(f, mt);
  ReadCopiesRange(f, mt);
  ReadUserPaperRanges(f, mt);
  ReadLongPaperRanges(f, mt);
  ReadLargePaperRanges(f, mt);
  ReadNumberingStartRange(f, mt);
  ReadNumberingDensityList(f, mt);
  ReadDevInfoTable(f, mt);
  ReadMachineInfoTable(f, mt);
  ReadPaperSizeFigure(f, mt);
  ReadPaperSizeList(f, mt);
  if (processWide) ResetPaperSourceTable();
  else ResetPaperSourceRows(paperSources);
  ReadOutPaperSizeList(f, mt);
  ReadMediaTypeList(f, mt);
  ReadInTrayList(f, mt);
  ReadAllInTrayTexts(f, mt, paperSources);
  ReadTrayMediaTypeList(f, mt);
  ReadOutputTrayList(f, mt);
  ReadMediaWeightList(f, mt);
  ReadMediaColorList(f, mt);
  ReadResolutionList(f, mt);
  ReadModelLanguage(f, mt);
  ReadTextOptionList(f, mt, "Combination", 240, &mt->pCombinationList);
  ReadTextOptionList(f, mt, "Folding", 272, &mt->pFoldingList);
  ReadTextOptionList(f, mt, "HolePunch", 288, &mt->pHolePunchList);
  ReadTextOptionList(f, mt, "OutputOrder", 240, &mt->pOutputOrderList);
  ReadTextOptionList(f, mt, "PerPageListPrintType", 240, &mt->pPerPagePrintTypeList);
  ReadTextOptionList(f, mt, "MediaPrePunched", 240, &mt->pMediaPrePunchedList);
  ReadTextOptionList(f, mt, "Staple", 288, &mt->pStapleList);
  ReadTextOptionList(f, mt, "PerPageListStaple", 240, &mt->pPerPageStapleList);
  ReadTextOptionList(f, mt, "OutputMethod", 272, &mt->pOutputMethodList);
  ReadJobRetentionList(f, mt);
  ReadTextOptionList(f, mt, "OvlForm_Location", 272, &mt->pOvlFormLocationList);
  ReadTextOptionList(f, mt, "Prof_Location", 272, &mt->pProfLocationList);
  static const char* const kTrayLists[] = {"FCoverTray", "BCoverTray", "SeparatePageTray", "OHPIntTray",
                                           "PIFrontCover", "PIBackCover", "PerPageListPaperSrc"};
  for (int i = 0; i < 7; ++i) ReadPaperSourceList(f, mt, kTrayLists[i], 1 << i, paperSources);
  ReadTabPaperSizeList(f, mt);
  per_page::LoadPerPageDefaults(f, mt);
  ReadCollateList(f, mt);
  ReadTextOptionList(f, mt, "OHP_Interleave", 272, &mt->pOHPInterleaveList);
  ReadTextOptionList(f, mt, "PaperArrangement", 272, &mt->pPaperArrangementList);
  ReadNumberedOptionList(f, mt, "Smoothing_op");
  ReadNumberedOptionList(f, mt, "Thinning_op");
  ReadBindingEdgeMFPList(f, mt);
  ReadDoubleSidesList(f, mt);
  ReadSelectColorList(f, mt);
#ifdef KIT_S
  ReadFcsCoverSizeList(f, mt);
  if (processWide) {
    ReadFcsRecipientStandard(f);
    fcs::ReadCoverSheetLists(f);
    LoadXLFontSubstitutionList(g_hInstance, f, u"ZEMRAS_F.DLL");
  }
#endif
  return mt;
}

}  // namespace

ModelTable* BuildModelTable(ModelDataFile* f) { return Build(f, g_PaperSourceTable, true); }

ModelTable* BuildOwnModelTable(ModelDataFile* f, PaperSourceRow* paperSources) {
  return paperSources ? Build(f, paperSources, false) : nullptr;
}

void FreeModelTable() { FreeModelTable(g_pModelTable); }

void FreeModelTable(ModelTable* mt) {
  if (!mt) return;
  FreeMachineInfoTable(mt);
  // Every list pointer the table owns; the lists are heap blocks.
#define MT_FIELD(type, name) FreeIfList(mt->name);
#define MT_FIELD_ARRAY(type, name, n)
#define MT_RULE(...)
#define MT_SPECIAL(...)
  auto FreeIfList = [](auto& field) {
    if constexpr (std::is_pointer_v<std::remove_reference_t<decltype(field)>>) {
      if (field) HeapFree(GetProcessHeap(), 0, field);
      field = nullptr;
    }
  };
#include "model/model_table_fields.inc"
#undef MT_FIELD
#undef MT_FIELD_ARRAY
#undef MT_RULE
#undef MT_SPECIAL
  HeapFree(GetProcessHeap(), 0, mt);
}
