#include "pt_features.h"

#include <algorithm>
#include <initializer_list>

using zemra::ComPtr;

namespace xpsfw {
namespace {

using List = std::initializer_list<const char16_t*>;

const List kDuplex = {u"OneSided", u"TwoSidedShortEdge", u"TwoSidedLongEdge"};
const List kOrientation = {u"Landscape", u"Portrait"};
const List kOnOff = {u"OFF", u"ON"};
const List kOutputTray = {u"Auto", u"MainTray", u"SubTray", u"Bin1", u"Bin2",  u"Bin3",  u"Bin4", u"Bin5",
                          u"Bin6", u"Bin7",     u"Bin8",    u"Bin9", u"Bin10", u"Bin11", u"Bin12", u"Bin13"};
const List kOutputBin = {u"Auto", u"MAIN", u"SUB",  u"Bin1",  u"Bin2",  u"Bin3",  u"Bin4",  u"Bin5",
                         u"Bin6", u"Bin7", u"Bin8", u"Bin9", u"Bin10", u"Bin11", u"Bin12", u"Bin13"};
const List kMediaType = {u"Any",          u"Plain",    u"Recycled",   u"Thick1",          u"Thick2",
                         u"Label",        u"Transparency", u"Envelope", u"Postcard",      u"Letterhead",
                         u"Gloss",        u"Special",  u"SingleSidedOnly", u"Preprinted", u"Prepunched"};
const List kCombination = {u"2In1", u"2Repeat", u"2RepeatRL", u"2RepeatRR", u"2RepeatRU", u"2RepeatRD"};
const List kPattern = {u"Coarse", u"Fine"};
const List kResolution = {u"600dpi", u"1200dpi"};
const List kInputTray = {u"AutoSelect", u"Manual", u"TRAY1", u"TRAY2", u"TRAY3",
                         u"TRAY4",      u"TRAY5",  u"PITRAY1", u"PITRAY2"};
// The bins written for the tray indexes: those of the readers, ManualDuplex
// (written only) and the large-capacity tray (read as 10 below).
const List kInputBin = {u"AutoSelect", u"Manual",  u"TRAY1",   u"TRAY2",        u"TRAY3", u"TRAY4",
                        u"TRAY5",      u"PITRAY1", u"PITRAY2", u"ManualDuplex", u"LCT"};
const List kCoverMode = {u"Blank", u"PrintSimplex", u"PrintDuplex"};
const List kNin1Type = {u"2in1", u"4in1", u"6in1", u"9in1", u"16in1", u"Poster22", u"Poster33", u"Poster44", u"Booklet"};
const List kNin1Order = {u"LeftToRight",     u"RightToLeft",       u"TopToBottom",     u"BottomToTop",
                         u"UpperLeft_Rows",  u"UpperLeft_Columns", u"UpperRight_Rows", u"UpperRight_Columns"};
const List kBorderType = {u"Frame", u"Line"};
const List kBookletBinding = {u"Left", u"Right", u"Top", u"Bottom"};
const List kBindShiftMode = {u"Auto", u"Parallel"};
const List kDuplexType = {u"Simplex", u"Duplex", u"Booklet", u"BookletNoreduction"};
const List kInsertPageType = {u"SeparatorPage", u"BlankPage", u"CoverPage"};
const List kPerPageElement = {u"OFF", u"ON", u"Warn"};
const List kPerPageMode = {u"Blank", u"PrintSimplex", u"PrintDuplex", u"Print", u"BlankFront"};

// The print-ticket provider writes the tickets, and its keyword maps own the
// option names. Where a list above names an option otherwise, the
// provider's spelling reads as the index given here; the list's own
// spelling still reads too.
struct Spelling {
  const char16_t* name;
  int index;
};
using Spellings = std::initializer_list<Spelling>;
const Spellings kNoSpellings = {};
// Media types: each of the provider's types reads as the nearest of the
// fifteen (second-side and heavier grades as their base grade, coated as
// Gloss, the device's own kinds as Special).
const Spellings kProviderMediaTypes = {
    {u"Auto", 0},          {u"Nosetting", 0},   {u"PlainPaper2nd", 1}, {u"Thick1Plus", 3},  {u"Thick1_2nd", 3},
    {u"Thick1Plus_2nd", 3}, {u"Thick3", 4},      {u"Thick4", 4},        {u"Thick2_2nd", 4},  {u"Thick3_2nd", 4},
    {u"Thick4_2nd", 4},    {u"Labels", 5},      {u"OHP", 6},           {u"OHP2", 6},        {u"Coated", 10},
    {u"CoatedA", 10},      {u"CoatedB", 10},    {u"Fine", 11},         {u"BookNews", 11},   {u"Embossed", 11},
    {u"User", 11},         {u"BlankInsert", 11}, {u"Color", 11},       {u"SingleSided", 12},
};
// Output trays: the device's default tray reads as Auto; its further trays
// take Bin1 to Bin12 in the order of their setting values.
const Spellings kProviderOutputTrays = {
    {u"Default", 0},       {u"MFolderMainTray", 3}, {u"MFolderSubTray", 4},  {u"StackerAuto", 5},
    {u"Stacker1Main", 6},  {u"Stacker1Sub", 7},     {u"Stacker2Main", 8},    {u"Stacker2Sub", 9},
    {u"SaddleSubTray", 10}, {u"SaddleStitcher", 11}, {u"SaddleMLeter", 12},  {u"StaplerMainTray", 13},
    {u"StaplerSubTray", 14},
};
// The large-capacity tray, which the readers' list lacks: index 10 of the
// written bins.
const Spellings kProviderTrays = {{u"LCT", 10}};
// A cover the device prints from the job's first page: printed on one side.
const Spellings kProviderCoverModes = {{u"Print", 1}};
const Spellings kProviderDuplexTypes = {{u"Bookletreduction", 3}};

int IndexOf(const CXDString& option, const List& list, const Spellings& provider) {
  std::u16string_view o(option.c_str());
  int i = 0;
  for (const char16_t* name : list) {
    if (o == name) return i;
    ++i;
  }
  for (const Spelling& s : provider)
    if (o == s.name) return s.index;
  return -1;
}

// The option of a private feature as an index of `list` (-1 when the
// option is neither in it nor one of the provider's spellings).
HRESULT ReadPrivate(PrintTicketDocument* t, const WCHAR* feature, const List& list, int* index,
                    const Spellings& provider = kNoSpellings) {
  CXDString o;
  HRESULT hr = t->GetOptionName(feature, &o);
  if (FAILED(hr)) return hr;
  *index = IndexOf(o, list, provider);
  return S_OK;
}

HRESULT ReadKeyword(PrintTicketDocument* t, const WCHAR* feature, const List& list, int* index) {
  CXDString o;
  HRESULT hr = t->GetKeywordOptionName(feature, &o);
  if (FAILED(hr)) return hr;
  *index = IndexOf(o, list, kNoSpellings);
  return S_OK;
}

HRESULT ReadSub(PrintTicketDocument* t, const WCHAR* feature, const WCHAR* sub, const List& list, int* index,
                const Spellings& provider = kNoSpellings) {
  CXDString o;
  HRESULT hr = t->GetSubFeatureOptionName(feature, sub, &o);
  if (FAILED(hr)) return hr;
  *index = IndexOf(o, list, provider);
  return S_OK;
}

// "Output unchanged; E_FAIL unless it is within 0..max".
HRESULT ReadRanged(PrintTicketDocument* t, const WCHAR* feature, const List& list, int* out, bool keyword,
                   const Spellings& provider = kNoSpellings) {
  if (!t || !out) return E_POINTER;
  int i = -1;
  HRESULT hr = keyword ? ReadKeyword(t, feature, list, &i) : ReadPrivate(t, feature, list, &i, provider);
  if (FAILED(hr)) return hr;
  if (i >= 0) *out = i;
  return *out >= 0 && *out < static_cast<int>(list.size()) ? S_OK : E_FAIL;
}

enum class Ns { Private, Keyword, Varnock };

std::u16string Number(int n) {
  std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

const char16_t* Nth(const List& list, int i) { return *(list.begin() + i); }

// Replaces the feature by one holding `option` (named with the prefix of
// `optionSlot` for keyword features), appended under the root.
HRESULT WriteFeature(PrintTicketDocument* t, Ns ns, const WCHAR* feature, const WCHAR* option, int optionSlot,
                     IXMLDOMElement** optionOut = nullptr) {
  const WCHAR* prefix = ns == Ns::Private ? t->DevmodePrefix() : ns == Ns::Varnock ? t->VarnockPrefix()
                                                                                    : t->KeywordPrefix();
  HRESULT hr = t->RemoveFeature(prefix, feature);
  if (FAILED(hr)) return hr;
  ComPtr<IXMLDOMElement> f, o;
  if (ns == Ns::Private) hr = t->NewPrivateFeature(feature, option, f.Out(), o.Out());
  else if (ns == Ns::Varnock) hr = t->NewVarnockFeature(feature, option, f.Out(), o.Out());
  else hr = t->NewKeywordFeature(feature, option, optionSlot, f.Out(), o.Out());
  if (FAILED(hr)) return hr;
  if (optionOut) *optionOut = o.Detach();
  return t->AppendChildAt(u"PrintTicket", f.Get());
}

HRESULT WriteIndexed(PrintTicketDocument* t, Ns ns, const WCHAR* feature, const List& list, int index,
                     int optionSlot) {
  if (!t) return E_POINTER;
  if (index < 0 || index >= static_cast<int>(list.size())) return E_INVALIDARG;
  return WriteFeature(t, ns, feature, Nth(list, index), optionSlot);
}

// A device ticket name: its namespace slot and the name without its prefix;
// S_FALSE and no name when the feature has none or an empty one.
HRESULT ReadDeviceName(PrintTicketDocument* t, const WCHAR* feature, int* slot, std::u16string* name) {
  CXDString v;
  HRESULT hr = t->GetScoredPropertyValue(feature, u"QZDevicePrintTicketName", &v);
  name->clear();
  if (hr == E_ELEMENT_NOT_FOUND || (SUCCEEDED(hr) && v.Empty())) return S_FALSE;
  if (FAILED(hr)) return hr;
  int s = kSlotKeywords;
  if (FAILED(hr = t->ClassifyNamePrefix(v.c_str(), &s))) return hr;
  if (FAILED(hr = StripQNamePrefix(&v))) return hr;
  *slot = s;
  *name = v.c_str();
  return hr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Enumerated readers.

HRESULT PTFeature_GetJobQZdmPrintQualityResolutionForFilter(PrintTicketDocument* t, int* index) {
  return ReadRanged(t, u"JobQZdmPrintQualityResolutionForFilter", kResolution, index, false);
}

HRESULT PTFeature_GetJobDuplexAllDocumentsContiguously(PrintTicketDocument* t, int* index) {
  if (!t || !index) return E_POINTER;
  int i = -1;
  HRESULT hr = ReadKeyword(t, u"JobDuplexAllDocumentsContiguously", kDuplex, &i);
  if (SUCCEEDED(hr) && i >= 0) *index = i;
  return FAILED(hr) ? hr : S_OK;
}

HRESULT PTFeature_GetDocumentDuplex(PrintTicketDocument* t, int* index) {
  if (!t || !index) return E_POINTER;
  int i = -1;
  HRESULT hr = ReadKeyword(t, u"DocumentDuplex", kDuplex, &i);
  if (SUCCEEDED(hr) && i >= 0) *index = i;
  return FAILED(hr) ? hr : S_OK;
}

HRESULT PTFeature_GetPageQZdmPaperOrientation(PrintTicketDocument* t, int* index) {
  return ReadRanged(t, u"PageQZdmPaperOrientation", kOrientation, index, false);
}

HRESULT PTFeature_GetPageQZdmOutputTray(PrintTicketDocument* t, int* index) {
  return ReadRanged(t, u"PageQZdmOutputTray", kOutputTray, index, false, kProviderOutputTrays);
}

HRESULT PTFeature_GetPageQZdmRotate180(PrintTicketDocument* t, int* on) {
  if (!t || !on) return E_POINTER;
  *on = 0;
  int i = -1;
  HRESULT hr = ReadPrivate(t, u"PageQZdmRotate180", kOnOff, &i);
  if (FAILED(hr)) return hr;
  if (i < 0) return E_FAIL;
  *on = i;
  return S_OK;
}

HRESULT PTFeature_GetPageQZdmMediaType(PrintTicketDocument* t, int* index) {
  return ReadRanged(t, u"PageQZdmMediaType", kMediaType, index, false, kProviderMediaTypes);
}

HRESULT PTFeature_GetJobQZdmCombinationType(PrintTicketDocument* t, int* index) {
  if (!t || !index) return E_POINTER;
  int i = -1;
  HRESULT hr = ReadPrivate(t, u"JobQZdmCombinationType", kCombination, &i);
  if (FAILED(hr)) return hr;
  if (i < 0) return E_INVALIDARG;
  *index = i;
  return S_OK;
}

HRESULT PTFeature_GetJobQZdmPerPageSetting(PrintTicketDocument* t, int* on) {
  if (!t || !on) return E_POINTER;
  int i = -1;
  HRESULT hr = ReadPrivate(t, u"JobQZdmPerPageSetting", kOnOff, &i);
  if (FAILED(hr)) return hr;
  *on = i == 1 ? 1 : 0;
  return S_OK;
}

HRESULT PTFeature_GetJobQZdmPrintQualityPattern(PrintTicketDocument* t, int* index) {
  return ReadRanged(t, u"JobQZdmPrintQualityPattern", kPattern, index, false);
}

// ---------------------------------------------------------------------------
// Enumerated writers and removers.

HRESULT PTFeature_SetJobDuplexAllDocumentsContiguously(PrintTicketDocument* t, int i) {
  return WriteIndexed(t, Ns::Keyword, u"JobDuplexAllDocumentsContiguously", kDuplex, i, kSlotKeywords);
}
HRESULT PTFeature_SetDocumentDuplex(PrintTicketDocument* t, int i) {
  return WriteIndexed(t, Ns::Keyword, u"DocumentDuplex", kDuplex, i, kSlotKeywords);
}
HRESULT PTFeature_SetPageQZdmPaperOrientation(PrintTicketDocument* t, int i) {
  return WriteIndexed(t, Ns::Private, u"PageQZdmPaperOrientation", kOrientation, i, kSlotDevmode);
}
HRESULT PTFeature_SetPageQZdmDuplexType(PrintTicketDocument* t, int i) {
  return WriteIndexed(t, Ns::Private, u"PageQZdmDuplexType", {u"Simplex", u"Duplex"}, i, kSlotDevmode);
}
HRESULT PTFeature_SetPageOrientation(PrintTicketDocument* t, int i) {
  return WriteIndexed(t, Ns::Keyword, u"PageOrientation", kOrientation, i, kSlotKeywords);
}
HRESULT PTFeature_SetPageForceFrontSide(PrintTicketDocument* t, int value) {
  if (!t) return E_POINTER;
  return WriteFeature(t, Ns::Keyword, u"PageForceFrontSide", value == 1 ? u"ForceFrontSide" : u"None",
                      kSlotKeywords);
}
HRESULT PTFeature_SetPageMediaType(PrintTicketDocument* t, int i) {
  return WriteIndexed(t, Ns::Keyword, u"PageMediaType", kMediaType, i, kSlotKeywords);
}
HRESULT PTFeature_SetPageOutputBin(PrintTicketDocument* t, int i) {
  return WriteIndexed(t, Ns::Keyword, u"PageOutputBin", kOutputBin, i, kSlotVarnock);
}
HRESULT PTFeature_SetPageFilterInsertPageType(PrintTicketDocument* t, int i) {
  return WriteIndexed(t, Ns::Varnock, u"PageFilterInsertPageType", kInsertPageType, i, kSlotVarnock);
}
HRESULT PTFeature_SetPageDuplex(PrintTicketDocument* t, int i) {
  return WriteIndexed(t, Ns::Varnock, u"PageDuplex", kDuplex, i, kSlotVarnock);
}

HRESULT PTFeature_RemovePageQZdmPaperOrientation(PrintTicketDocument* t) {
  return t ? t->RemoveFeature(t->DevmodePrefix(), u"PageQZdmPaperOrientation") : E_POINTER;
}
HRESULT PTFeature_RemovePageQZdmOutputPaperSize(PrintTicketDocument* t) {
  return t ? t->RemoveFeature(t->DevmodePrefix(), u"PageQZdmOutputPaperSize") : E_POINTER;
}
HRESULT PTFeature_RemovePageOrientation(PrintTicketDocument* t) {
  return t ? t->RemoveFeature(t->KeywordPrefix(), u"PageOrientation") : E_POINTER;
}
HRESULT PTFeature_RemovePageMediaSize(PrintTicketDocument* t) {
  if (!t) return E_POINTER;
  HRESULT hr = t->RemoveFeature(t->KeywordPrefix(), u"PageMediaSize");
  if (SUCCEEDED(hr)) hr = t->RemoveParameterInit(u"PageMediaSizeMediaSizeWidth");
  if (SUCCEEDED(hr)) hr = t->RemoveParameterInit(u"PageMediaSizeMediaSizeHeight");
  return hr;
}

PTOnOffFeature::PTOnOffFeature(IXMLDOMDocument2* document, const WCHAR* feature) : PrintTicketDocument(document) {
  feature_.Assign(feature ? feature : u"");
}

HRESULT PTOnOffFeature::Get(int* on) {
  if (!on) return E_POINTER;
  *on = 0;
  int i = -1;
  HRESULT hr = ReadPrivate(this, feature_.c_str(), kOnOff, &i);
  if (FAILED(hr)) return hr;
  if (i < 0) return E_INVALIDARG;
  *on = i;
  return S_OK;
}

HRESULT PTOnOffFeature::Set(int index) { return WriteIndexed(this, Ns::Private, feature_.c_str(), kOnOff, index, kSlotDevmode); }

HRESULT PTOnOffFeature::Remove() { return RemoveFeature(DevmodePrefix(), feature_.c_str()); }

// ---------------------------------------------------------------------------
// Paper sizes.

namespace {

HRESULT ReadSizeNumbers(PrintTicketDocument* t, const std::u16string& f, PaperSizeInfo* info) {
  struct {
    const char16_t* suffix;
    int* field;
  } rows[] = {{u"Width", &info->Width},
              {u"Height", &info->Height},
              {u"WidthDot", &info->WidthDot},
              {u"HeightDot", &info->HeightDot},
              {u"PrintableWidthDot", &info->PrintableWidthDot},
              {u"PrintableHeightDot", &info->PrintableHeightDot},
              {u"MarginDot", &info->MarginDot}};
  HRESULT hr = S_OK;
  for (auto& r : rows)
    if (FAILED(hr = t->GetScoredPropertyInt(f.c_str(), (f + r.suffix).c_str(), r.field))) return hr;
  return hr;
}

HRESULT ReadSizeName(PrintTicketDocument* t, const std::u16string& f, PaperSizeInfo* info) {
  int slot = info->deviceNameSlot;
  HRESULT hr = ReadDeviceName(t, f.c_str(), &slot, &info->deviceName);
  if (FAILED(hr)) return hr;
  info->deviceNameSlot = slot;
  return S_OK;
}

HRESULT ReadSizeOption(PrintTicketDocument* t, const std::u16string& f, PaperSizeInfo* info) {
  CXDString o;
  HRESULT hr = t->GetOptionName(f.c_str(), &o);
  if (FAILED(hr)) return hr;
  info->optionName = o.c_str();
  return hr;
}

HRESULT ReadPaperSize(PrintTicketDocument* t, const std::u16string& f, PaperSizeInfo* info) {
  if (!t || !info) return E_POINTER;
  HRESULT hr = ReadSizeNumbers(t, f, info);
  if (SUCCEEDED(hr)) hr = ReadSizeName(t, f, info);
  if (SUCCEEDED(hr)) hr = ReadSizeOption(t, f, info);
  return hr;
}

}  // namespace

HRESULT PTFeature_GetPageQZdmPaperSize(PrintTicketDocument* t, PaperSizeInfo* info) {
  return ReadPaperSize(t, u"PageQZdmPaperSize", info);
}

HRESULT PTFeature_GetPageQZdmOutputHalfPaperSize(PrintTicketDocument* t, PaperSizeInfo* info) {
  return ReadPaperSize(t, u"PageQZdmOutputHalfPaperSize", info);
}

HRESULT PTFeature_GetPageQZdmOutputPaperSize(PrintTicketDocument* t, PaperSizeInfo* info) {
  if (!t || !info) return E_POINTER;
  std::u16string f = u"PageQZdmOutputPaperSize";
  HRESULT hr = ReadSizeOption(t, f, info);
  if (SUCCEEDED(hr)) hr = ReadSizeName(t, f, info);
  if (SUCCEEDED(hr)) hr = ReadSizeNumbers(t, f, info);
  return hr;
}

HRESULT PTFeature_SetPageQZdmOutputPaperSize(PrintTicketDocument* t, const PaperSizeInfo& info) {
  if (!t) return E_POINTER;
  const WCHAR* f = u"PageQZdmOutputPaperSize";
  HRESULT hr = t->RemoveFeature(t->DevmodePrefix(), f);
  if (FAILED(hr)) return hr;
  // Without a device ticket name the device would not know the size: the
  // feature stays removed.
  if (info.deviceName.empty()) return hr;
  if (info.optionName.empty()) return E_INVALIDARG;
  ComPtr<IXMLDOMElement> feature, option;
  if (FAILED(hr = t->NewPrivateFeature(f, info.optionName.c_str(), feature.Out(), option.Out()))) return hr;
  std::u16string base = f;
  struct {
    const char16_t* suffix;
    int value;
  } rows[] = {{u"Width", info.Width},
              {u"Height", info.Height},
              {u"WidthDot", info.WidthDot},
              {u"HeightDot", info.HeightDot},
              {u"PrintableWidthDot", info.PrintableWidthDot},
              {u"PrintableHeightDot", info.PrintableHeightDot},
              {u"MarginDot", info.MarginDot}};
  for (auto& r : rows) {
    ComPtr<IXMLDOMElement> sp;
    ComPtr<IXMLDOMNode> added;
    if (FAILED(hr = t->CreateIntegerScoredProperty((base + r.suffix).c_str(), r.value, sp.Out()))) return hr;
    if (FAILED(hr = option->appendChild(sp.Get(), added.Out()))) return hr;
  }
  CXDString prefix;
  if (FAILED(hr = t->GetPrefix(info.deviceNameSlot, &prefix))) return hr;
  std::u16string qname = std::u16string(prefix.c_str()) + info.deviceName;
  ComPtr<IXMLDOMElement> sp;
  ComPtr<IXMLDOMNode> added;
  if (FAILED(hr = t->CreateTypedScoredProperty(u"QZDevicePrintTicketName", u"QName", qname.c_str(), sp.Out())))
    return hr;
  if (FAILED(hr = option->appendChild(sp.Get(), added.Out()))) return hr;
  return t->AppendChildAt(u"PrintTicket", feature.Get());
}

// ---------------------------------------------------------------------------
// Trays and covers.

HRESULT PTFeature_GetPageQZdmInputTray(PrintTicketDocument* t, TrayInfo* tray) {
  if (!t || !tray) return E_POINTER;
  int i = -1;
  HRESULT hr = ReadPrivate(t, u"PageQZdmInputTray", kInputTray, &i, kProviderTrays);
  if (FAILED(hr)) return hr;
  if (i >= 0) tray->tray = i;
  int slot = tray->deviceNameSlot;
  hr = ReadDeviceName(t, u"PageQZdmInputTray", &slot, &tray->deviceName);
  if (FAILED(hr)) return hr;
  tray->deviceNameSlot = slot;
  return i < 0 ? E_INVALIDARG : hr;
}

HRESULT PTFeature_SetPageInputBin(PrintTicketDocument* t, const TrayInfo& tray) {
  if (!t) return E_POINTER;
  if (tray.tray < 0 || tray.tray >= static_cast<int>(kInputBin.size())) return E_INVALIDARG;
  if (!tray.deviceName.empty())
    return WriteFeature(t, Ns::Keyword, u"PageInputBin", tray.deviceName.c_str(), tray.deviceNameSlot);
  int slot = tray.tray < 2 ? kSlotKeywords : kSlotVarnock;
  return WriteFeature(t, Ns::Keyword, u"PageInputBin", Nth(kInputBin, tray.tray), slot);
}

HRESULT PTFeature_GetCoverEnabled(PrintTicketDocument* t, const WCHAR* cover, int* enabled) {
  if (!t || !enabled) return E_POINTER;
  *enabled = 0;
  int i = -1;
  HRESULT hr = ReadPrivate(t, cover, kOnOff, &i);
  if (FAILED(hr)) return hr;
  if (i < 0) return E_FAIL;
  *enabled = i;
  return S_OK;
}

HRESULT PTFeature_GetCoverMode(PrintTicketDocument* t, const WCHAR* cover, const WCHAR* modeFeature, int* mode) {
  if (!t || !mode) return E_POINTER;
  int i = -1;
  HRESULT hr = ReadSub(t, cover, modeFeature, kCoverMode, &i, kProviderCoverModes);
  if (FAILED(hr)) return hr;
  if (i < 0) return E_FAIL;
  *mode = i;
  return S_OK;
}

HRESULT PTFeature_GetCoverTray(PrintTicketDocument* t, const WCHAR* cover, const WCHAR* trayFeature, int* tray) {
  if (!t || !tray) return E_POINTER;
  int i = -1;
  HRESULT hr = ReadSub(t, cover, trayFeature, kInputTray, &i, kProviderTrays);
  if (FAILED(hr)) return hr;
  if (i < 0) return E_INVALIDARG;
  *tray = i;
  return S_OK;
}

HRESULT PTFeature_GetTrayDevicePrintTicketName(PrintTicketDocument* t, const WCHAR* trayFeature, int* slot,
                                               std::u16string* name) {
  if (!t || !slot || !name) return E_POINTER;
  return ReadDeviceName(t, trayFeature, slot, name);
}

HRESULT PTFeature_GetJobQZdmBackCover(PrintTicketDocument* t, CoverSettings* covers) {
  if (!t || !covers) return E_POINTER;
  CoverInfo& back = covers->back;
  HRESULT hr = PTFeature_GetCoverEnabled(t, u"JobQZdmBackCover", &back.enabled);
  if (FAILED(hr) || !back.enabled) return hr;
  if (FAILED(hr = PTFeature_GetCoverMode(t, u"JobQZdmBackCover", u"JobQZdmBackCoverMode", &back.mode))) return hr;
  hr = PTFeature_GetCoverTray(t, u"JobQZdmBackCover", u"JobQZdmBackCoverTray", &back.tray);
  if (FAILED(hr) && hr != E_INVALIDARG) return hr;
  int slot = back.deviceNameSlot;
  HRESULT name = ReadDeviceName(t, u"JobQZdmBackCoverTray", &slot, &back.deviceName);
  if (FAILED(name)) return name;
  back.deviceNameSlot = slot;
  return hr;
}

// ---------------------------------------------------------------------------
// N-up, booklet, shifts, scaling, duplex type, binding.

namespace {

HRESULT ReadBooklet(PrintTicketDocument* t, const WCHAR* feature, int* binding, int* border) {
  HRESULT result = S_OK;
  int i = -1;
  HRESULT hr = ReadSub(t, feature, u"PageQZdmBookletBindingType", kBookletBinding, &i);
  if (hr == E_ELEMENT_NOT_FOUND) {
    *binding = 0;
    result = S_FALSE;
  } else if (FAILED(hr)) {
    return hr;
  } else if (i >= 0) {
    *binding = i;
  }
  *border = 0;
  hr = ReadSub(t, feature, u"PageQZdmBookletBorder", kOnOff, &i);
  if (hr == E_ELEMENT_NOT_FOUND) {
    result = S_FALSE;
  } else if (FAILED(hr)) {
    return hr;
  } else if (i == 1) {
    *border = 1;
  }
  return *binding >= 0 && *binding <= 3 ? result : E_FAIL;
}

}  // namespace

HRESULT PTFeature_GetPageQZdmNin1(PrintTicketDocument* t, Nin1Settings* s) {
  if (!t || !s) return E_POINTER;
  const WCHAR* f = u"PageQZdmNin1";
  int i = -1;
  HRESULT hr = ReadPrivate(t, f, kOnOff, &i);
  if (SUCCEEDED(hr)) {
    if (i != 1) {
      s->enabled = 0;
    } else {
      s->enabled = 1;
      hr = ReadSub(t, f, u"PageQZdmNin1Type", kNin1Type, &i);
      if (FAILED(hr) || i < 0) {
        s->enabled = 0;
        return E_FAIL;
      }
      s->type = i;
      if (s->type >= 5 && s->type <= 7) {
        hr = ReadSub(t, f, u"PageQZdmNin1PosterMarginLine", kOnOff, &i);
        if (hr == E_ELEMENT_NOT_FOUND) {
          s->posterMarginLine = 0;
          hr = S_OK;
        } else if (SUCCEEDED(hr) && i >= 0) {
          s->posterMarginLine = i;
        }
      } else if (s->type == 8) {
        hr = ReadBooklet(t, f, &s->bookletBinding, &s->bookletBorder);
      } else {
        hr = ReadSub(t, f, u"PageQZdmNin1OrderType", kNin1Order, &i);
        if (hr == E_ELEMENT_NOT_FOUND) {
          s->order = 4;
          hr = S_FALSE;
        } else if (SUCCEEDED(hr) && i >= 0) {
          s->order = i;
        }
        if (SUCCEEDED(hr)) {
          HRESULT b = ReadSub(t, f, u"PageQZdmNin1Border", kOnOff, &i);
          if (b == E_ELEMENT_NOT_FOUND) {
            s->border = 0;
            hr = S_FALSE;
          } else if (FAILED(b)) {
            hr = b;
          } else {
            if (i >= 0) s->border = i;
            if (s->border == 1) {
              b = ReadSub(t, u"PageQZdmNin1Border", u"PageQZdmNin1BorderType", kBorderType, &i);
              if (b == E_ELEMENT_NOT_FOUND) {
                s->borderType = 0;
                hr = S_FALSE;
              } else if (FAILED(b)) {
                hr = b;
              } else if (i >= 0) {
                s->borderType = i;
              }
            }
          }
        }
      }
    }
  }
  if (hr == E_ELEMENT_NOT_FOUND) {
    s->enabled = 0;
    return hr;
  }
  if (FAILED(hr)) return hr;
  return s->type >= 0 && s->type <= 8 ? hr : E_FAIL;
}

HRESULT PTFeature_GetPageQZdmBindShift(PrintTicketDocument* t, BindShiftSettings* s) {
  if (!t || !s) return E_POINTER;
  int i = -1;
  HRESULT hr = ReadPrivate(t, u"PageQZdmBindShift", kOnOff, &i);
  if (FAILED(hr)) return hr;
  if (i != 1) {
    s->enabled = 0;
  } else {
    s->enabled = 1;
    if (SUCCEEDED(ReadSub(t, u"PageQZdmBindShift", u"PageQZdmBindShiftMode", kBindShiftMode, &i)) && i >= 0)
      s->mode = i;
    if (FAILED(t->GetScoredPropertyInt(u"PageQZdmBindShiftLengthFront", u"Ref", &s->frontLength))) return E_FAIL;
    hr = ReadSub(t, u"PageQZdmBindShift", u"PageQZdmBindShiftLengthSame", kOnOff, &i);
    if (FAILED(hr)) return hr;
    if (i == 1) {
      s->sameLength = 1;
      s->backLength = s->frontLength;
    } else {
      s->sameLength = 0;
      if (FAILED(t->GetScoredPropertyInt(u"PageQZdmBindShiftLengthBack", u"Ref", &s->backLength))) return E_FAIL;
    }
  }
  s->frontLength = std::clamp(s->frontLength, 0, 1960);
  s->backLength = std::clamp(s->backLength, 0, 1960);
  return s->mode == 0 || s->mode == 1 ? S_OK : E_FAIL;
}

HRESULT PTFeature_GetPageQZdmImageShift(PrintTicketDocument* t, ImageShiftSettings* s) {
  if (!t || !s) return E_POINTER;
  int i = -1;
  HRESULT hr = ReadPrivate(t, u"PageQZdmImageShift", kOnOff, &i);
  if (FAILED(hr)) return hr;
  s->enabled = 0;
  if (i < 0) return E_FAIL;
  if (i == 0) return S_OK;
  s->enabled = 1;
  struct {
    const char16_t* feature;
    int* field;
  } rows[] = {{u"PageQZdmImageShiftLengthFrontHorizontal", &s->frontHorizontal},
              {u"PageQZdmImageShiftLengthFrontVertical", &s->frontVertical},
              {u"PageQZdmImageShiftLengthBackHorizontal", &s->backHorizontal},
              {u"PageQZdmImageShiftLengthBackVertical", &s->backVertical}};
  for (auto& r : rows)
    if (FAILED(hr = t->GetScoredPropertyInt(r.feature, u"Ref", r.field))) return hr;
  return S_OK;
}

HRESULT PTFeature_GetPageQZdmScaling(PrintTicketDocument* t, ScalingSettings* s) {
  if (!t || !s) return E_POINTER;
  int i = -1;
  HRESULT hr = ReadPrivate(t, u"PageQZdmScaling", {u"Auto", u"Manual"}, &i);
  if (FAILED(hr)) return hr;
  if (i == 1) {
    if (FAILED(t->GetScoredPropertyInt(u"PageQZdmScaling", u"Ref", &s->value))) return E_FAIL;
    s->manual = 1;
  } else {
    s->manual = 0;
  }
  return S_OK;
}

HRESULT PTFeature_GetPageQZdmDuplexType(PrintTicketDocument* t, DuplexTypeSettings* s) {
  if (!t || !s) return E_POINTER;
  int i = -1;
  HRESULT hr = ReadPrivate(t, u"PageQZdmDuplexType", kDuplexType, &i, kProviderDuplexTypes);
  if (hr == E_ELEMENT_NOT_FOUND) {
    s->type = 0;
    return S_OK;
  }
  if (FAILED(hr)) return hr;
  if (i >= 0) s->type = i;
  if (s->type == 2) hr = ReadBooklet(t, u"PageQZdmDuplexType", &s->bookletBinding, &s->bookletBorder);
  if (FAILED(hr)) return hr;
  return s->type >= 0 && s->type <= 3 ? hr : E_FAIL;
}

PTBindingFeature::PTBindingFeature(IXMLDOMDocument2* document, const WCHAR* feature)
    : PrintTicketDocument(document) {
  feature_.Assign(feature ? feature : u"");
}

HRESULT PTBindingFeature::GetPosition(BindingPosition* p) {
  if (!p) return E_POINTER;
  static const List kBinding = {u"Auto",          u"Left",           u"Right",         u"Top",
                                u"Bottom",        u"LongedgeLeft",   u"LongedgeRight", u"LongedgeTop",
                                u"LongedgeBottom", u"ShortedgeLeft", u"ShortedgeRight", u"ShortedgeTop",
                                u"ShortedgeBottom"};
  int i = -1;
  HRESULT hr = ReadPrivate(this, feature_.c_str(), kBinding, &i);
  if (FAILED(hr)) return hr;
  if (i == 0) {
    p->side = 0;
    p->edge = 0;
  } else if (i > 0) {
    p->side = (i - 1) % 4 + 1;
    p->edge = (i - 1) / 4;
  }
  return p->side >= 0 && p->side <= 4 ? S_OK : E_FAIL;
}

// ---------------------------------------------------------------------------
// Per-page list and media size.

HRESULT PTFeature_GetJobQZdmPerPageSettingList(PrintTicketDocument* t, PerPageSettings* s) {
  if (!t || !s) return E_POINTER;
  HRESULT result = S_OK;
  for (int n = 1; n <= 100; ++n) {
    t->perPageElement = n;
    std::u16string element = u"JobQZdmPerPageSettingListElement" + Number(n);
    int i = -1;
    HRESULT hr = ReadSub(t, u"JobQZdmPerPageSetting", element.c_str(), kPerPageElement, &i);
    if (hr == E_ELEMENT_NOT_FOUND) return S_OK;
    if (FAILED(hr)) return hr;
    if (i < 0) return E_FAIL;
    if (i != 1) continue;
    PerPageSettingEntry entry;
    entry.element = n;
    CXDString text;
    hr = t->GetScoredPropertyValue((element + u"PageNumberText").c_str(), u"Ref", &text);
    if (SUCCEEDED(hr)) {
      entry.pageNumberText = text.c_str();
      int mode = -1;
      hr = ReadSub(t, element.c_str(), (element + u"Mode").c_str(), kPerPageMode, &mode);
      if (SUCCEEDED(hr) && mode < 0) hr = E_INVALIDARG;
      if (SUCCEEDED(hr)) entry.mode = mode;
    }
    if (hr == E_INVALIDARG) {
      result = S_FALSE;  // this entry is dropped, the list goes on
      continue;
    }
    if (FAILED(hr)) return hr;
    s->entries.push_back(entry);
    result = hr;
  }
  return result;
}

HRESULT PTFeature_SetPageMediaSize(PrintTicketDocument* t, const MediaSizeSpec& spec) {
  if (!t) return E_POINTER;
  if (spec.optionName.empty()) return E_INVALIDARG;
  HRESULT hr = PTFeature_RemovePageMediaSize(t);
  if (FAILED(hr)) return hr;
  const WCHAR* kw = t->KeywordPrefix();
  if (FAILED(hr = t->RemoveFeature(kw, u"PageMediaSize"))) return hr;
  CXDString prefix;
  if (FAILED(hr = t->GetPrefix(spec.optionSlot, &prefix))) return hr;
  ComPtr<IXMLDOMElement> feature, option;
  if (FAILED(hr = t->NewKeywordFeature(u"PageMediaSize", spec.optionName.c_str(), spec.optionSlot, feature.Out(),
                                       option.Out())))
    return hr;
  bool custom = spec.optionName == u"CustomMediaSize";
  struct {
    const char16_t* property;
    const char16_t* parameter;
    int value;
  } rows[] = {{u"MediaSizeWidth", u"PageMediaSizeMediaSizeWidth", spec.width},
              {u"MediaSizeHeight", u"PageMediaSizeMediaSizeHeight", spec.height}};
  for (auto& r : rows) {
    ComPtr<IXMLDOMElement> sp;
    ComPtr<IXMLDOMNode> added;
    if (custom) {
      ComPtr<IXMLDOMElement> ref;
      if (FAILED(hr = t->NewScoredProperty(r.property, sp.Out()))) return hr;
      if (FAILED(hr = t->NewParameterRef(r.parameter, ref.Out()))) return hr;
      if (FAILED(hr = sp->appendChild(ref.Get(), added.Out()))) return hr;
    } else if (FAILED(hr = t->NewIntegerScoredProperty(r.property, r.value, sp.Out()))) {
      return hr;
    }
    if (FAILED(hr = option->appendChild(sp.Get(), added.Out()))) return hr;
  }
  if (FAILED(hr = t->AppendChildAt(u"PrintTicket", feature.Get()))) return hr;
  if (custom) {
    for (auto& r : rows) {
      ComPtr<IXMLDOMElement> init;
      if (FAILED(hr = t->NewIntegerParameterInit(r.parameter, r.value, init.Out()))) return hr;
      if (FAILED(hr = t->AppendChildAt(u"PrintTicket", init.Get()))) return hr;
    }
  }
  return hr;
}

}  // namespace xpsfw
