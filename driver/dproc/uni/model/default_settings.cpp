#include "model/default_settings.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "base/units.h"
#include "model/fixed_tables.h"
#include "model/option_lists.h"
#include "model/option_texts.h"
#include "plat/kernel.h"

OEMDEV g_DefaultDocSettings;
PerPageListDefaults g_PerPageListDefaults;

namespace {

template <size_t N>
void SetText(WCHAR (&dst)[N], const char16_t* text) {
  std::memset(dst, 0, sizeof(dst));
  for (size_t i = 0; i + 1 < N && text[i]; ++i) dst[i] = text[i];
}

// Font substitution rows: TrueType name (code page 932 bytes), printer font, index.
struct SubFontRow {
  const char* trueType;
  const char* printer;
  BYTE index;
};
const SubFontRow kSubFonts[] = {
    {"Arial", "Arial", 5},
    {"Courier New", "Courier", 11},
    {"Times New Roman", "Times New Roman", 23},
    {"Symbol", "Symbol", 20},
    {"Wingdings", "Wingdings", 26},
    {"\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e", "HGGothic-Bold", 29},
    {"\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e", "HGPGothic-Bold", 30},
    {"\x82\x6c\x82\x72\x20\x96\xbe\x92\xa9", "HGMincho-Light", 31},
    {"\x82\x6c\x82\x72\x20\x82\x6f\x96\xbe\x92\xa9", "HGPMincho-Light", 32},
};

}  // namespace

void WriteFontSubstitutionTable(OEMDEV* s) {
  std::memset(s->SubTTFontName, 0, sizeof(s->SubTTFontName));
  std::memset(s->SubPrnFontName, 0, sizeof(s->SubPrnFontName));
  std::memset(s->bySubPrnFontIndex, 0, sizeof(s->bySubPrnFontIndex));
  std::memset(s->SubTTFontNameNumber, 0, sizeof(s->SubTTFontNameNumber));
  int row = 0;
  for (const SubFontRow& r : kSubFonts) {
    std::strncpy(reinterpret_cast<char*>(s->SubTTFontName[row]), r.trueType, sizeof(s->SubTTFontName[row]) - 1);
    std::strncpy(reinterpret_cast<char*>(s->SubPrnFontName[row]), r.printer, sizeof(s->SubPrnFontName[row]) - 1);
    s->bySubPrnFontIndex[row] = r.index;
    INT32 sum = 0;
    for (size_t i = 0; i < sizeof(s->SubTTFontName[row]); ++i) sum += reinterpret_cast<const BYTE*>(s->SubTTFontName[row])[i];
    s->SubTTFontNameNumber[row] = sum;
    ++row;
  }
  s->SubFontEntryNum = WORD(row);
}

void InitBuiltInDocSettings(OEMDEV* out) {
  std::memset(out, 0, sizeof(*out));
  OEMDEV& d = *out;
  oemdev::SetHeader(&d, kOemDevFrame);
  d.dwSize2 = INT32(kOemDevFrame.size);  // the second copy of the size, which the plug-ins check
  decltype(&d.PTInfoAuto) trays[11];
  trays[0] = &d.PTInfoAuto;
  for (int i = 0; i < 10; ++i) trays[i + 1] = &d.PTInfoEach[i];
  d.nOrientation = 1;
  d.nPaperSize = 9;
  d.sizPaper.cx = 2100; d.sizPaper.cy = 2970;
  d.rcMargin.left = 43;
  d.rcMargin.top = 43;
  d.rcMargin.right = 43;
  d.rcMargin.bottom = 43;
  d.sizInUserDefPaperMM.cx = 2100; d.sizInUserDefPaperMM.cy = 2970;
  d.sizOutUserDefPaperMM.cx = 2100; d.sizOutUserDefPaperMM.cy = 2970;
  d.sizInUserDefPaperIN.cx = 827; d.sizInUserDefPaperIN.cy = 1169;
  d.sizOutUserDefPaperIN.cx = 827; d.sizOutUserDefPaperIN.cy = 1169;
  d.nOutPaperSize = 357;
  d.sizOutPaper.cx = 2100; d.sizOutPaper.cy = 2970;
  d.bScaleAuto = 1;
  d.nScale = 100;
  d.nDefaultSource = 7;
  d.nMediaType = 257;
  for (auto* p : trays) { p->nPaperType2 = 256; p->nPaperWeight = 257; p->nPaperColor = 257; }
  d.nCopies = 1;
  d.nNup = 1;
  d.bPageBorder = 1;
  d.nDuplex = 1;
  d.nBookletOrder = 1;
  d.bPrintOrder = 1;
  d.byNupPages = 1;
  d.byNupOrder = 1;
  d.byPosterPages = 1;
  d.byBookletOrder = 1;
  d.wBookletMargin = 1;
  d.bBindingSame = 1;
  d.ImgShiftFronSide.byHShift = 1;
  d.ImgShiftFronSide.byVShift = 1;
  d.ImgShiftBackSide.byVShift = 1;
  d.nStapleMode = 1;
  d.nPunchNum = 1;
  d.nOutBin = 257;
  d.nFoldingMode = 3;
  d.nPageLoopNum = 1;
  d.nCoverMode = 1;
  d.nCoverTray = 1;
  d.nSpinWidth_mm = 100;
  d.nTABWidth_mm = 125;
  d.nFrontCoverMode = 4;
  d.nFrontCoverTray = 32767;
  d.nBackCoverMode = 4;
  d.nBackCoverTray = 32767;
  d.nOHPMode = 1;
  d.nOHPTray = 257;
  d.CoverMFP.nPIFCoverTray = 1001;
  d.CoverMFP.nPIFCoverNum = 1;
  d.CoverMFP.nPIBCoverTray = 1001;
  d.CoverMFP.nPIBCoverNum = 1;
  d.CoverMFP.nPerPageList = 1;
  d.WmkInfo.nStyle = 1;
  d.WmkInfo.wSize = 72;
  d.WmkInfo.crColor = 255;
  d.WmkInfo.wFrame = 1;
  d.WmkInfo.bBkGrnd = 1;
  d.nNumberingDensity = 1;
  d.nNumberingStartNum = 1;
  d.nDateStampMode = 1;
  d.nPageStampStartPage = 1;
  d.nPageStampStartNum = 1;
  d.nHFE_DevSetting = 1;
  d.bHFE_PrintHeader = 1;
  d.bHFE_PrintFooter = 1;
  d.dwHFE_StartNumber = 1;
  d.bHFE_Digit = 1;
  d.nHFE_TextColor = 1;
  d.nHFE_HeaderPos = 2;
  d.nHFE_FooterPos = 2;
  d.nCSE_CopyProtectOp = 1;
  d.bStamp = 1;
  d.nFixedStamp = 1;
  d.nRecordStamp = 1;
  d.nPatternSize = 1;
  d.nAngle = 1;
  d.bCompositeMethod = 1;
  d.nBackPattern = 1;
  d.nCPE_CP_Color = 1;
  d.nCPE_SS_Color = 1;
  d.DateTimePageNo.nDT_PagetoPrint = 1;
  d.DateTimePageNo.nDT_Color = 1;
  d.DateTimePageNo.nDT_Position = 1;
  d.DateTimePageNo.nPN_StartPage = 1;
  d.DateTimePageNo.nPN_StartNum = 1;
  d.DateTimePageNo.nPN_ChapterNum = 1;
  d.DateTimePageNo.bPN_PrintCoverCK = 1;
  d.DateTimePageNo.nPN_PrintCover = 1;
  d.DateTimePageNo.nPN_PrintNumColor = 1;
  d.DateTimePageNo.nPN_PrintNumPos = 1;
  d.CP_DateTime.wTimeFormat = 1;
  d.DPE_DateTime.wTimeFormat = 1;
  d.dwStartNumber = 1;
  d.bDigit = 1;
  d.nFormListPos = -1;
  d.nOverlay = 2;
  d.DevOvlInfo.bDevOvlSurfacePrint = 1;
  d.DevOvlInfo.DevOvlSurface.nDevOvlNo = 1;
  d.DevOvlInfo.DevOvlSurface.nDevOvlDensity = 100;
  d.DevOvlInfo.bDevOvlBackPrint = 1;
  d.DevOvlInfo.DevOvlBack.nDevOvlNo = 1;
  d.DevOvlInfo.DevOvlBack.nDevOvlDensity = 100;
  d.DevOvlInfo.bDevOvlSameSurface = 1;
  d.nFormListPos2p = -1;
  d.ColorAdjustMFP.EachEtc.nMatchBalance = 1;
  d.ColorAdjustMFP.EachEtc.nScreenSmooth = 1;
  d.ColorICM.nMethod = 1;
  d.ColorICM.nIntent = 2;
  d.nResoH = 600;
  d.nResoV = 600;
  d.nResoHV = 848;
  d.nBitsPixel = 24;
  d.nColorPattern = 1;
  d.nCompressMode = 4;
  d.nSmoothing = 1;
  d.nThinning = 1;
  d.ColorImage.nColorChg = 1;
  d.ColorImage.nScreen = 1;
  d.ColorChar.nMkBlack = 1;
  d.ColorGraphics.nColorChg = 1;
  d.ColorGraphics.nScreen = 2;
  d.nColorGraphics = 1;
  d.nCommonRGBColor = 1;
  d.nImageRGBColor = 1;
  d.nCharRGBColor = 1;
  d.nGraphicsRGBColor = 1;
  SetText(d.CharRGBSc.szProfileName, u"sRGB");
  SetText(d.ImageRGBSc.szProfileName, u"sRGB");
  SetText(d.GraphRGBSc.szProfileName, u"sRGB");
  d.nJpegCompressRatio = 95;
  d.nJpegSamplingRate = 2;
  d.bRectOutMode = 1;
  d.b2ColorGradation = 1;
  d.nChkBlankRatio = 75;
  d.sizServerPaper.cx = 2100; d.sizServerPaper.cy = 2970;
  WriteFontSubstitutionTable(&d);
}

namespace {

// The record of the table's default entry (size bytes) and its 32-bit value
// at offset 12.
bool ReadDefaultRecord(ModelDataFile* f, LPCSTR table, DWORD size, void* record) {
  return ReadModelTableDefaultRecord(f, table, size, record);
}

bool ReadDefaultValue(ModelDataFile* f, LPCSTR table, DWORD size, INT32* value) {
  BYTE record[1648];
  if (size < 16 || size > sizeof(record) || !ReadDefaultRecord(f, table, size, record)) return false;
  std::memcpy(value, record + 12, 4);
  return true;
}

// The settings record is packed: its fields are assigned in place, never
// bound to references.
#define ByValue(f, table, size, field)                                     \
  do {                                                                     \
    INT32 v_;                                                              \
    if (ReadDefaultValue(f, table, size, &v_)) field = decltype(field)(v_); \
  } while (0)
#define RangeDefault(f, table, field)                                      \
  do {                                                                     \
    INT32 lo_, hi_, d_;                                                    \
    if (ReadNamedRange(f, table, &lo_, &hi_, &d_)) field = decltype(field)(d_); \
  } while (0)

INT32 Get32(const BYTE* p) {
  INT32 v;
  std::memcpy(&v, p, 4);
  return v;
}

using KeyMap = std::function<bool(LPCSTR key, INT32* value)>;

// The value of the table's default key: looked up in the list the model
// pass fills; while that list is not filled yet (the default pass runs
// before the option lists are loaded) in the key map that fills it.
bool DefaultKeyValue(ModelDataFile* f, LPCSTR table, const void* list, const KeyMap& keys, INT32* value) {
  CHAR key[128];
  if (!ReadTableDefaultKey(f, table, key, sizeof(key))) return false;
  if (const FeatureOptionHead* r = FindOptionByKey(list, key)) {
    *value = r->nValue;
    return true;
  }
  return keys && keys(key, value);
}

// The position of the table's default key in the display order, when it is
// below limit (the lists whose values are their positions).
KeyMap PositionIn(ModelDataFile* f, LPCSTR table, int limit) {
  return [f, table, limit](LPCSTR key, INT32* value) {
    bool found = false;
    WalkModelTableDisplayOrder(f, table, [&](DWORD i, DWORD, const ModelTableEntry&, LPCSTR k) {
      if (int(i) >= limit) return false;
      if (!ModelNameEquals(k, key)) return true;
      *value = INT32(i);
      found = true;
      return false;
    });
    return found;
  };
}

KeyMap ColourKeys(LPCSTR keys, ColourObject object) {
  return [keys, object](LPCSTR key, INT32* value) { return FindColourKeyValue(keys, object, key, value) != FALSE; };
}
KeyMap FixedKeys(LPCSTR table) {
  return [table](LPCSTR key, INT32* value) { return FindFixedKeyValue(table, key, value) != FALSE; };
}
KeyMap ListKeys(LPCSTR table) {
  return [table](LPCSTR key, INT32* value) { return FindFixedListKeyValue(table, key, value) != FALSE; };
}
const void* StaticList(LPCSTR table) {
  const StaticOptionList* l = FindStaticOptionList(table);
  return l ? l->list : nullptr;
}

// A text field of the packed record, written through an aligned copy.
template <size_t N>
void ReadWideField(ModelDataFile* f, DWORD offset, WCHAR (&field)[N]) {
  WCHAR text[N];
  std::memcpy(text, field, sizeof(text));
  ReadModelDataWideString(f, offset, text, N);
  std::memcpy(field, text, sizeof(text));
}

// The display name of the table's default entry (at most 40 units).
void DefaultEntryName(ModelDataFile* f, LPCSTR table, WCHAR* name, size_t units) {
  const DWORD at = FindModelDataTable(f, table);
  ModelTableInfo info{};
  ModelTableEntry e{};
  if (!at || !ReadModelTableInfo(f, at + kModelTableInfoOffset, &info) || !info.dwDefaultEntry ||
      !ReadModelDataRecord(f, info.dwDefaultEntry, sizeof(e), &e))
    return;
  WCHAR text[41] = {};
  if (!ReadModelDataWideString(f, e.dwValue16, text, 41)) return;
  std::memset(name, 0, units * sizeof(WCHAR));
  std::memcpy(name, text, std::min(units - 1, size_t(40)) * sizeof(WCHAR));
}

}  // namespace

namespace {

// The watermark of the table's default entry: its position in the list a
// sheet shows (the table in display order without "WM_None", which is no
// watermark of the list) and its texts and looks. With "WM_None" the
// watermark stays off and the record holds the list's first watermark, the
// one position 0 shows, so that a sheet opened on the defaults finds its
// record as stored and changes nothing.
void ReadDefaultWatermark(ModelDataFile* f, const ModelTable* mt, OEMDEV* s) {
  const DWORD at = FindModelDataTable(f, "Watermark");
  ModelTableInfo info{};
  BYTE r[80];
  CHAR key[128];
  if (!at || !ReadModelTableInfo(f, at + kModelTableInfoOffset, &info) || !info.dwDefaultEntry ||
      !ReadModelDataRecord(f, info.dwDefaultEntry, sizeof(r), r) || !ReadTableDefaultKey(f, "Watermark", key, sizeof(key)))
    return;
  const bool none = ModelNameEquals(key, "WM_None");
  WORD position = 0;
  bool found = false;
  WalkModelTableDisplayOrder(f, "Watermark", [&](DWORD, DWORD offset, const ModelTableEntry&, LPCSTR k) {
    if (ModelNameEquals(k, "WM_None")) return true;
    if (none ? ReadModelDataRecord(f, offset, sizeof(r), r) : ModelNameEquals(k, key)) {
      found = true;
      return false;
    }
    ++position;
    return true;
  });
  s->wWmkListPos = found ? position : 0;
  if (!found) return;
  ReadWideField(f, DWORD(Get32(r + 20)), s->WmkInfo.szWmkTitle);
  ReadWideField(f, DWORD(Get32(r + 32)), s->WmkInfo.szWmkStr);
  ReadWideField(f, DWORD(Get32(r + 44)), s->WmkInfo.szFontName);
  INT16 v16;
  std::memcpy(&v16, r + 48, 2);
  s->WmkInfo.nStyle = v16;
  std::memcpy(&v16, r + 52, 2);
  s->WmkInfo.wSize = WORD(v16);
  s->WmkInfo.crColor = Get32(r + 56);
  if (mt && (!mt->bColorDevice || mt->nWatermarkColor == 2)) s->WmkInfo.crColor = 0x808080;
  std::memcpy(&v16, r + 60, 2);
  s->WmkInfo.nAngle = v16;
  s->WmkInfo.ptWmkPos.x = Get32(r + 64);
  s->WmkInfo.ptWmkPos.y = Get32(r + 68);
  std::memcpy(&v16, r + 72, 2);
  s->WmkInfo.wFrame = WORD(v16);
}

void ReadDefaultResolution(ModelDataFile* f, OEMDEV* s) {
  CHAR key[128];
  if (!ReadTableDefaultKey(f, "Resolution", key, sizeof(key))) return;
  WalkModelTableDisplayOrder(f, "Resolution", [&](DWORD i, DWORD offset, const ModelTableEntry&, LPCSTR k) {
    if (!ModelNameEquals(k, key)) return true;
    BYTE r[36];
    if (!ReadModelDataRecord(f, offset, sizeof(r), r)) return false;
    s->byResolution = BYTE(i);
    s->nResoH = INT16(Get32(r + 20));
    s->nResoV = INT16(Get32(r + 24));
    s->nResoHV = INT16(Get32(r + 28));
    const INT32 bits = Get32(r + 32);
    s->nBitsPixel = INT16(bits == 1 || bits == 24 ? bits : 24);
    return false;
  });
}

// Copy protection of dialog type 3: a record stamp option sets the record
// stamp, any other the fixed stamp.
void ReadDefaultStampType(ModelDataFile* f, OEMDEV* s) {
  CHAR key[128];
  const FeatureOptionHead* r = nullptr;
  if (ReadTableDefaultKey(f, "CPE_StringTYPE3_op", key, sizeof(key))) r = FindOptionByKey(StaticList("CPE_StringTYPE3_op"), key);
  if (!r) return;
  if (const StaticOptionList* record = FindStaticOptionList("CP_RecordStamp"); record && FindOptionByKey(record->list, key)) {
    s->nStampType = 1;
    s->nRecordStamp = BYTE(r->nValue);
  } else {
    s->nStampType = 0;
    s->nFixedStamp = BYTE(r->nValue);
  }
}

}  // namespace

BOOL ReadDefaultPaperSize(ModelDataFile* f, const ModelTable*, LPCSTR key, INT32* id, BYTE* record) {
  return ReadPaperSizeRecord(f, key, id, record);
}

void LoadDefaultDocSettings(ModelDataFile* f, const ModelTable* mt, LPCSTR paperKey) {
  OEMDEV& d = g_DefaultDocSettings;
  BYTE rec[kPaperSizeRecordSize];
  INT32 id = 0;
  // 1. Paper.
  if (ReadDefaultPaperSize(f, mt, paperKey, &id, rec)) {
    d.nPaperSize = INT16(id);
    d.sizPaper.cx = INT16(Get32(rec + 24));
    d.sizPaper.cy = INT16(Get32(rec + 28));
    d.rcMargin.left = INT16(Get32(rec + 136));
    d.rcMargin.top = INT16(Get32(rec + 140));
    d.rcMargin.right = INT16(Get32(rec + 144));
    d.rcMargin.bottom = INT16(Get32(rec + 148));
  }
  // 2. Output paper.
  if (ReadDefaultRecord(f, "OutPaperSize", 320, rec)) {
    d.nOutPaperSize = INT16(Get32(rec + 16));
    if (d.nOutPaperSize == 357) {
      d.sizOutPaper.cx = d.sizPaper.cx;
      d.sizOutPaper.cy = d.sizPaper.cy;
    } else {
      d.sizOutPaper.cx = INT16(Get32(rec + 24));
      d.sizOutPaper.cy = INT16(Get32(rec + 28));
    }
  }
  // 3. Option tables by value.
  INT32 v;
  if (ReadDefaultValue(f, "MediaType", 156, &v)) {
    d.nMediaType = INT16(v);
    d.PTInfoAuto.nPaperType2 = INT16(v);
  }
  ByValue(f, "MediaWeight", 148, d.PTInfoAuto.nPaperWeight);
  ByValue(f, "MediaColor", 148, d.PTInfoAuto.nPaperColor);
  ByValue(f, "MediaPrePunched", 148, d.PTInfoAuto.nPaperPrePunched);
  ByValue(f, "InTray", 156, d.nDefaultSource);
  // 4. Ranges.
  RangeDefault(f, "Copies", d.nCopies);
  ByValue(f, "Collate", 156, d.bCollate);
  RangeDefault(f, "Zoom", d.nScale);
#if defined(KIT_S)
  // The printer's resident fonts that the rendering core may put in place
  // of TrueType text (0: none).
  RangeDefault(f, "DeviceFontCount", d.nDeviceFontCount);
#endif
  // 5. User-defined paper follows the paper.
  d.sizInUserDefPaperMM.cx = d.sizOutUserDefPaperMM.cx = d.sizPaper.cx;
  d.sizInUserDefPaperMM.cy = d.sizOutUserDefPaperMM.cy = d.sizPaper.cy;
  const bool mfp = mt && mt->bPaperFigureMFP;
  auto inch = [&](INT32 mm) { return mfp ? MmTenthsToInchThousandths(mm) : MmTenthsToInchHundredths(mm); };
  d.sizInUserDefPaperIN.cx = d.sizOutUserDefPaperIN.cx = inch(d.sizPaper.cx);
  d.sizInUserDefPaperIN.cy = d.sizOutUserDefPaperIN.cy = inch(d.sizPaper.cy);
  // 6. Finishing and output options by value.
  ByValue(f, "PaperOption1", 28, d.bPaperOption1);
  ByValue(f, "PaperOption2", 28, d.bPaperOption2);
  ByValue(f, "Staple", 148, d.nStapleMode);
  ByValue(f, "HolePunch", 148, d.nPunchNum);
  ByValue(f, "Folding", 148, d.nFoldingMode);
  ByValue(f, "Combination", 148, d.nLayoutMode);
  ByValue(f, "OutputTray", 148, d.nOutBin);
  ByValue(f, "OutputOrder", 148, d.nOutputMode);
  // 7. Per-page list defaults (the paper source comes with the tray lists).
  ByValue(f, "PerPageListStaple", 148, g_PerPageListDefaults.wStaple);
  {
    CHAR key[128];
    INT16 src = 0;
    if (ReadTableDefaultKey(f, "PerPageListPaperSrc", key, sizeof(key)) &&
        FindPaperSourceValue("PerPageListPaperSrc", key, &src))
      g_PerPageListDefaults.nPaperSource = src;
  }
  ByValue(f, "PerPageListPrintType", 148, g_PerPageListDefaults.nPrintType);
  RangeDefault(f, "PPSInsertPage", g_PerPageListDefaults.wInsertPage);
  // 8. Shifts.
  RangeDefault(f, "BindShift_Front", d.nBindingUp);
  d.nBindingUp_Inch = decltype(d.nBindingUp_Inch)(MmTenthsToInchThousandths(d.nBindingUp));
  RangeDefault(f, "BindShift_Back", d.nBindingDown);
  d.nBindingDown_Inch = decltype(d.nBindingDown_Inch)(MmTenthsToInchThousandths(d.nBindingDown));
  // Packed fields: assigned one by one, never through pointers.
  INT32 lo, hi, dv;
  if (ReadNamedRange(f, "ImgShiftMFP_FrontH", &lo, &hi, &dv)) {
    d.ImgShiftFronSide.nX = decltype(d.ImgShiftFronSide.nX)(dv);
    d.ImgShiftFronSide.nX_Inch = decltype(d.ImgShiftFronSide.nX_Inch)(MmTenthsToInchThousandths(dv));
  }
  if (ReadNamedRange(f, "ImgShiftMFP_FrontV", &lo, &hi, &dv)) {
    d.ImgShiftFronSide.nY = decltype(d.ImgShiftFronSide.nY)(dv);
    d.ImgShiftFronSide.nY_Inch = decltype(d.ImgShiftFronSide.nY_Inch)(MmTenthsToInchThousandths(dv));
  }
  if (ReadNamedRange(f, "ImgShiftMFP_BackH", &lo, &hi, &dv)) {
    d.ImgShiftBackSide.nX = decltype(d.ImgShiftBackSide.nX)(dv);
    d.ImgShiftBackSide.nX_Inch = decltype(d.ImgShiftBackSide.nX_Inch)(MmTenthsToInchThousandths(dv));
  }
  if (ReadNamedRange(f, "ImgShiftMFP_BackV", &lo, &hi, &dv)) {
    d.ImgShiftBackSide.nY = decltype(d.ImgShiftBackSide.nY)(dv);
    d.ImgShiftBackSide.nY_Inch = decltype(d.ImgShiftBackSide.nY_Inch)(MmTenthsToInchThousandths(dv));
  }
  RangeDefault(f, "DivideFinish", d.nPageLoopNum);
  // 9.
  ByValue(f, "OHP_Interleave", 148, d.nOHPMode);
  // 10. Trays.
  INT16 tray;
  if (ReadDefaultPaperSource(f, "FCoverTray", &tray)) d.nFrontCoverTray = tray;
  if (ReadDefaultPaperSource(f, "BCoverTray", &tray)) d.nBackCoverTray = tray;
  if (ReadDefaultPaperSource(f, "PIFrontCover", &tray)) d.CoverMFP.nPIFCoverTray = tray;
  if (ReadDefaultPaperSource(f, "PIBackCover", &tray)) d.CoverMFP.nPIBCoverTray = tray;
  if (ReadDefaultPaperSource(f, "OHPIntTray", &tray)) d.nOHPTray = tray;
  RangeDefault(f, "PIFInsertPage", d.CoverMFP.nPIFCoverNum);
  RangeDefault(f, "PIBInsertPage", d.CoverMFP.nPIBCoverNum);
  // 11.
  if (mt) ReadDefaultLocationType(f, "OvlForm_Location", mt->pOvlFormLocationList, &d);
  // 12. Watermark.
  ReadDefaultWatermark(f, mt, &d);
  // 13. Grey watermark on models that draw watermarks in grey.
  if (mt && mt->nWatermarkColor == 2) {
    if (ReadNamedRange(f, "WM_TextDensity", &lo, &hi, &dv)) {
      const INT32 g = 255 - (dv < 0 ? 0 : dv > 255 ? 255 : dv);
      d.WmkInfo.crColor = decltype(d.WmkInfo.crColor)(g * 0x010101);
    } else {
      d.WmkInfo.crColor = 0x808080;
    }
  } else if (mt && !mt->bColorDevice) {
    d.WmkInfo.crColor = 0x808080;
  }
  // 14.
  RangeDefault(f, "NME_StartNumber", d.nNumberingStartNum);
  RangeDefault(f, "CPE_CP_Density", d.nCPE_CP_Density);
  RangeDefault(f, "CPE_SS_Density", d.nCPE_SS_Density);
  d.DateTimePageNo.nPN_PrintCover = mt && mt->nDateTimePageDlgType == 1 ? 1 : 0;
  // 15.
  ByValue(f, "SelectColor", 148, d.nColorMode);
  // 16. Default keys of the colour lists.
  INT32 k;
#define ByKey(table, list, keys, field)                               \
  do {                                                                \
    if (DefaultKeyValue(f, table, list, keys, &k)) field = decltype(field)(k); \
  } while (0)
  ByKey("ColorSetting", g_ColorSettingList, FixedKeys("ColorSetting"), d.nColorMatch);
  ByKey("Text_RGBColorMatch", g_ColorMatchList[0], ColourKeys("ColorMatch", kTextObject), d.ColorChar.nColorChg);
  ByKey("Text_Halftone", g_HalftoneList[0], ColourKeys("Halftone", kTextObject), d.ColorChar.nScreen);
  ByKey("Text_RGBGray", g_GrayList[0], ColourKeys("Gray", kTextObject), d.ColorChar.nMkBlack);
  ByKey("Img_RGBColorMatch", g_ColorMatchList[1], ColourKeys("ColorMatch", kImageObject), d.ColorImage.nColorChg);
  ByKey("Img_Halftone", g_HalftoneList[1], ColourKeys("Halftone", kImageObject), d.ColorImage.nScreen);
  ByKey("Img_RGBGray", g_GrayList[1], ColourKeys("Gray", kImageObject), d.ColorImage.nMkBlack);
  ByKey("Graph_RGBColorMatch", g_ColorMatchList[2], ColourKeys("ColorMatch", kGraphicsObject), d.ColorGraphics.nColorChg);
  ByKey("Graph_Halftone", g_HalftoneList[2], ColourKeys("Halftone", kGraphicsObject), d.ColorGraphics.nScreen);
  ByKey("Graph_RGBGray", g_GrayList[2], ColourKeys("Gray", kGraphicsObject), d.ColorGraphics.nMkBlack);
  {
    CHAR key[128];
    if (ReadTableDefaultKey(f, "Graphics", key, sizeof(key))) d.nColorGraphics = ModelNameEquals(key, "Graph_MatchImage") ? 1 : 0;
  }
  // 17. Resolution: the position of the default entry and its numbers.
  ReadDefaultResolution(f, &d);
  // 18. Profiles.
  ByKey("RGBProf", g_RGBProfList, PositionIn(f, "RGBProf", 2), d.nCommonRGBColor);
  if (DefaultKeyValue(f, "Text_RGBProf", g_RGBProfFullList[0], ColourKeys("RGBProf", kTextObject), &k)) {
    d.nCharRGBColor = INT16(k);
    DefaultEntryName(f, "Text_RGBProf", d.CharRGBSc.szProfileName, 41);
  }
  if (DefaultKeyValue(f, "Img_RGBProf", g_RGBProfFullList[1], ColourKeys("RGBProf", kImageObject), &k)) {
    d.nImageRGBColor = INT16(k);
    DefaultEntryName(f, "Img_RGBProf", d.ImageRGBSc.szProfileName, 41);
  }
  if (DefaultKeyValue(f, "Graph_RGBProf", g_RGBProfFullList[2], ColourKeys("RGBProf", kGraphicsObject), &k)) {
    d.nGraphicsRGBColor = INT16(k);
    DefaultEntryName(f, "Graph_RGBProf", d.GraphRGBSc.szProfileName, 41);
  }
  if (mt) ReadDefaultLocationType(f, "Prof_Location", mt->pProfLocationList, &d);
  ByKey("Text_Destination", g_DestinationList[0], nullptr, d.nCharDestColor);
  ByKey("Img_Destination", g_DestinationList[1], nullptr, d.nImageDestColor);
  ByKey("Graph_Destination", g_DestinationList[2], nullptr, d.nGraphDestColor);
  // 19.
  ByKey("SimulationProf", g_SimulationProfList, FixedKeys("SimulationProf"), d.nSimProfileMode);
  ByKey("DestinationProf", g_DestinationProfList, PositionIn(f, "DestinationProf", 1), d.nDestProfileMode);
  if (mt) ByKey("Prof_Location", mt->pProfLocationList, nullptr, d.dwProfSrcType);
  {
    CHAR key[128];
    if (ReadTableDefaultKey(f, "MatchPaperColor", key, sizeof(key)))
      d.bMatchPaperColor = ModelNameEquals(key, "MatchPaperColorON") ? 1 : 0;
  }
  ByKey("Simu_CMYKGray", g_SimuCMYKGrayList, PositionIn(f, "Simu_CMYKGray", 3), d.nSimCMYKGray);
  if (mt) {
    ByKey("NME_Density", mt->pNMEDensityList, nullptr, d.nNumberingDensity);
    ByKey("Smoothing_op", mt->pSmoothingOpList, nullptr, d.nSmoothing);
    ByKey("Thinning_op", mt->pThinningOpList, nullptr, d.nThinning);
  }
  ByKey("EdgeType_op", StaticList("EdgeType_op"), ListKeys("EdgeType_op"), d.nEdgeType);
  // 20. Copy protection.
  if (mt && mt->nCopyProtect == 256) {
    ByKey("CPDE_String", StaticList("CPDE_String"), nullptr, d.nFixedStamp);
    ByKey("CPDE_Pattern", StaticList("CPDE_Pattern"), nullptr, d.nBackPattern);
  } else if (mt) {
    if (mt->nCopyProtectDlgType == 3) ReadDefaultStampType(f, &d);
    ByKey("CPE_CP_Pattern", StaticList("CPE_CP_Pattern"), nullptr, d.nBackPattern);
    ByKey("CopyProtect_op", StaticList("CopyProtect_op"), nullptr, d.nCSE_CopyProtectOp);
    ByKey("CSE_CP_Pattern", StaticList("CSE_CP_Pattern"), nullptr, d.nBackPattern);
  }
  // 21.
  RangeDefault(f, "Dnst_Density", d.nMonoDensity);
  RangeDefault(f, "ColAdj_Brightness", d.nMonoBrightness);
  RangeDefault(f, "ColAdj_Contrast", d.nMonoContrast);
  // 22.
  ByValue(f, "Img_Edge", 28, d.bImageEdgeEnhance);
  ByValue(f, "Text_Edge", 28, d.bCharEdgeEnhance);
  ByValue(f, "Graph_Edge", 28, d.bGraphEdgeEnhance);
  ByValue(f, "EdgeType", 28, d.bEdgeType);
  ByValue(f, "AutoTrapping", 28, d.bAutoTrapping);
  ByValue(f, "BlackOverPrint", 28, d.bBlackOverPrint);
  ByKey("BlackOverPrint_op", g_BlackOverPrintList, FixedKeys("BlackOverPrint_op"), d.nBlackOverPrint);
  // 23. Pure black, the same value for every object kind.
  if (DefaultKeyValue(f, "ColAdj_PureBlack", g_PureBlackList, ListKeys("ColAdj_PureBlack"), &k)) {
    d.ColorAdjustMFP.OthersAll.nPureBlack = INT8(k);
    d.ColorAdjustMFP.EachText.Others.nPureBlack = INT8(k);
    d.ColorAdjustMFP.EachPhoto.Others.nPureBlack = INT8(k);
    d.ColorAdjustMFP.EachEtcType2.Others.nPureBlack = INT8(k);
  }
  // 24.
  WriteFontSubstitutionTable(&d);
  // 25.
  if (g_pModelTable) {
    INT32 x = 1;
    if (!ReadDefaultValue(f, "ExcelJobCtrl", 28, &x)) x = 1;
    g_pModelTable->nExcelJobCtrlDefault = x;
  }
  // 26.
  ByValue(f, "RectOutMode", 28, d.bRectOutMode);
  ByValue(f, "2ColorGradation", 28, d.b2ColorGradation);
  ByValue(f, "ChkBlankRatio", 28, d.bChkBlankRatio);
  ByKey("ChkBlankRatio_op", StaticList("ChkBlankRatio_op"), nullptr, d.nChkBlankRatio);
  // 27. Binding edge.
  if (mt && mt->b4Bind) {
    INT32 portrait = 0, landscape = 2;
    DefaultKeyValue(f, "BindingEdge_PRN_Portrait", g_BindingEdgePortraitList, ListKeys("BindingEdge_PRN_Portrait"), &portrait);
    DefaultKeyValue(f, "BindingEdge_PRN_Landscape", g_BindingEdgeLandscapeList, ListKeys("BindingEdge_PRN_Landscape"),
                    &landscape);
    d.nBinding = BYTE(d.nOrientation == 1 ? portrait : landscape);
  } else {
    if (d.nBinding < 14 || d.nBinding > 17) d.nBinding = 14;
    ByKey("BindingEdge_MFP", mt ? mt->pBindingEdgeMFPList : nullptr,
          [](LPCSTR key, INT32* v) {
            const FeatureOptionHead* r = FindOptionByKey(kBindingEdgeTable, key);
            if (r) *v = r->nValue;
            return r != nullptr;
          },
          d.nBinding);
  }
#undef ByKey
  d.bBindingSame = d.nBindingUp == d.nBindingDown ? 1 : 0;
  // 28.
  d.sizServerPaper.cx = d.sizInUserDefPaperMM.cx;
  d.sizServerPaper.cy = d.sizInUserDefPaperMM.cy;
  // 29.
  InitTrayMediaSlots(mt, &d);
  ApplyCoverPrintDefaults(mt, &d);
  ReadPaperArrangementDefault(f, mt, &d);
}

void NormalizeFontSubstitution(OEMDEV* s) {
  if (!s) return;
  constexpr int kRows = int(sizeof(s->SubTTFontName) / sizeof(s->SubTTFontName[0]));
  const int count = std::min<int>(s->SubFontEntryNum, kRows);
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    CHAR name[32] = {};
    std::memcpy(name, s->SubTTFontName[i], 31);
    const SubFontRow* row = nullptr;
    for (const SubFontRow& r : kSubFonts)
      if (lstrcmpiA(name, r.trueType) == 0) row = &r;
    if (!row) continue;
    // The entry keeps its TrueType name and takes the list's device font.
    std::memset(s->SubTTFontName[kept], 0, sizeof(s->SubTTFontName[kept]));
    std::memcpy(s->SubTTFontName[kept], name, std::strlen(name));
    std::memset(s->SubPrnFontName[kept], 0, sizeof(s->SubPrnFontName[kept]));
    std::strncpy(reinterpret_cast<char*>(s->SubPrnFontName[kept]), row->printer, sizeof(s->SubPrnFontName[kept]) - 1);
    s->bySubPrnFontIndex[kept] = row->index;
    INT32 sum = 0;
    for (size_t b = 0; b < sizeof(s->SubTTFontName[kept]); ++b) sum += reinterpret_cast<const BYTE*>(s->SubTTFontName[kept])[b];
    s->SubTTFontNameNumber[kept] = sum;
    ++kept;
  }
  for (int i = kept; i < kRows; ++i) {
    std::memset(s->SubTTFontName[i], 0, sizeof(s->SubTTFontName[i]));
    std::memset(s->SubPrnFontName[i], 0, sizeof(s->SubPrnFontName[i]));
    s->bySubPrnFontIndex[i] = 0;
    s->SubTTFontNameNumber[i] = 0;
  }
  s->SubFontEntryNum = WORD(kept);
}
