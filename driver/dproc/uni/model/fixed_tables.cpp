/*
 * Holds the option lists and single settings that depend on the printer model, starting from
 * built-in values and replacing them from the model data file where it has the matching table.
 * ResetFixedTables must run before another model is read, because a list whose table is absent
 * keeps its entries. Lists are read in two ways: one drops entries with unknown keys, the other
 * keeps entries by position. Colour keys become values through columns made once per table and
 * object, independent of the file. The results are plain globals, written without a lock.
 */
#include "model/fixed_tables.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/vendor_name.h"
#include "model_name_index.h"
#include "plat/kernel.h"

// The option lists here end with an all-zero record, so a list needs one record more than the
// options it can hold: 5 records for 4 switches.
FeatureOption g_OverlaySwitchList[5];
WCHAR g_szOverlayFormNoneName[48];
WCHAR g_WatermarkFontNames[kWatermarkFonts][32];
WCHAR g_szDefaultWmkFontName[32];
// Filled from the front without gaps, and the first empty title is taken as the end. No record is
// reserved for that, so a list of 20 watermarks has no end record and loops must also stop at the
// capacity.
WMInfo g_WatermarkList[kWatermarkCapacity];
WCHAR g_szWatermarkNoneTitle[32];
WMInfo g_WatermarkTemplate;
FeatureOption g_ColorSettingList[10];
FeatureOption g_PrintWithBlackList[4];
FeatureOption g_BlackOverPrintList[3];
FeatureOption g_RGBProfList[3];
FeatureOption g_RGBProfShortList[3][3];
FeatureOption g_RGBProfFullList[3][17];
FeatureOption g_ColorMatchList[3][5];
FeatureOption g_GrayList[3][4];
FeatureOption g_HalftoneList[3][6];
FeatureOption g_SimulationProfList[8];
FeatureOption g_DestinationProfList[2];
FeatureOption g_SimuCMYKGrayList[4];
BYTE g_bWebShopSwitch;
CHAR g_szConsumablesURL[256];
CHAR g_szProfileDownloadProgram[256];
WCHAR g_szTabCaptionFont[32];
TabPaperDefault g_TabPaperDefault;

namespace {

// A null key ends a table for FindKey. The colour tables are walked until the value -1 instead, so
// no colour key may have that value.
struct KeyValue {
  const char* key;
  INT32 value;
};

const KeyValue kColorSettingKeys[] = {{"Color_Auto", 0},   {"Color_Doc", 1},    {"Color_Photo", 2}, {"Color_Presen", 3},
                                      {"Color_DTP", 4},    {"Color_Web", 5},    {"Color_CAD", 6},   {"Color_ICM", 7},
                                      {"Color_Custom", 8}, {"Color_Disable", 9}, {nullptr, 0}};
const KeyValue kOverlaySwitchKeys[] = {
    {"Ovl_Nosetting", 0}, {"Ovl_Host_Create", 1}, {"Ovl_Host_Print", 2}, {"Ovl_Device_Print", 3}, {nullptr, 0}};
const KeyValue kPrintWithBlackKeys[] = {{"PrnBk_TextAndGraphics", 0}, {"PrnBk_All", 1}, {"PrnBk_Text", 2}, {nullptr, 0}};
const KeyValue kBlackOverPrintKeys[] = {{"BlackOverPrintText", 0}, {"BlackOverPrintTextAndGraphics", 1}, {nullptr, 0}};
const KeyValue kSimulationKeys[] = {{"Simu_None", 0},        {"Simu_SWOP", 1}, {"Simu_Euroscale", 2},
                                    {"Simu_CommercialPress", 3}, {"Simu_TOYO", 4}, {"Simu_DIC", 5},
                                    {"Simu_JapanColor", 6},  {nullptr, 0}};

// Colour key tables: a value and its text key; the image and graphics keys
// replace the prefix "Text_" by "Img_" and "Graph_". A key that starts
// with "Graph_" exists in the graphics column only.
const KeyValue kRGBProfKeys[] = {{"Text_DeviceRGB", 0},     {"Text_sRGB", 1},          {"Text_AdobeRGB1998", 128},
                                 {"Text_AppleRGB", 129},    {"Text_CIERGB", 130},      {"Text_ColorMatchRGB", 131},
                                 {"Text_NTSC1953", 132},    {"Text_PAL", 133},         {"Text_SMPTE_C", 134},
                                 {"Text_sRGB_MS", 135},     {"Text_WideGamutRGB", 136}, {"Text_SMPTE_240M", 137},
                                 {"Text_EFIRGB", 138},      {"Text_sRGB_Standard", 139}, {"Text_ProPhotoRGB", 140},
                                 {"Text_BlueAdjust", 141},  {nullptr, -1}};
const KeyValue kColorMatchKeys[] = {
    {"Text_Vivid", 0}, {"Text_Photographic", 1}, {"Text_Proof", 2}, {"Text_Match", 3}, {nullptr, -1}};
// With the two "Graph_" rows graphics has five keys while text and images have three. This is why
// ReadColourKeyLists gives those lists 6 and 4 records, end record included.
const KeyValue kHalftoneKeys[] = {{"Text_UltraDetail", 0},   {"Text_Detail", 1},         {"Text_Smooth", 2},
                                  {"Graph_HalftoneText", 3}, {"Graph_HalftoneImage", 4}, {nullptr, -1}};
const KeyValue kGrayKeys[] = {{"Text_4Color", 0}, {"Text_BandG", 1}, {"Text_BlackOnly", 2}, {nullptr, -1}};

// Indexed by ColourObject, so the order must follow that enum.
const char* const kObjectPrefix[3] = {"Text_", "Img_", "Graph_"};

// Turns a row's key into the key of one object's column; an empty result means the column lacks
// it. The offset 5 skips "Text_", so "Text_sRGB" becomes "Img_sRGB" for images.
// "Graph_HalftoneText" stays whole for graphics and is empty for the other two.
std::string ColumnKey(const char* textKey, ColourObject object) {
  if (std::strncmp(textKey, "Graph_", 6) == 0) return object == kGraphicsObject ? textKey : std::string();
  return std::string(kObjectPrefix[object]) + (textKey + 5);
}

// Writes *value on a match only, so a caller that carries on without one must set it beforehand.
bool FindKey(const KeyValue* table, LPCSTR key, INT32* value) {
  for (; table->key; ++table) {
    if (ModelNameEquals(table->key, key)) {
      *value = table->value;
      return true;
    }
  }
  return false;
}

// Clearing the record first keeps a key that is cut to its field terminated. dwValue16 is passed
// on as the file offset of the display name, which has room for 48 units.
void MakeNamed(ModelDataFile* f, FeatureOption* o, LPCSTR key, const ModelTableEntry& e, INT32 value) {
  std::memset(o, 0, sizeof(*o));
  o->cbSize = sizeof(*o);
  std::strncpy(o->szKey, key, sizeof(o->szKey) - 1);
  o->nValue = value;
  o->nIconId = kOptionIconId;
  ReadModelDataWideString(f, e.dwValue16, o->szName, 48);
}

template <size_t N>
void ClearList(FeatureOption (&list)[N]) {
  std::memset(list, 0, sizeof(list));
}

// Entries whose key is in the fixed key list become the next options; at
// most `limit` are kept, other keys are skipped.
template <size_t N>
void ReadFixedKeyList(ModelDataFile* f, LPCSTR table, const KeyValue* keys, int limit, FeatureOption (&list)[N]) {
  // An absent table returns before the list is cleared, so the list keeps its state. A table that
  // exists but holds no known key leaves the list empty.
  if (!FindModelDataTable(f, table)) return;
  ClearList(list);
  int n = 0;
  WalkModelTableDisplayOrder(f, table, [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR key) {
    // n counts kept options rather than entries, so skipped keys leave no gaps. With N = 5 the
    // walk stops at n = 4 even if the limit is larger, and record 4 stays zero as the end record.
    if (n >= limit || n + 1 >= int(N)) return false;
    INT32 v;
    // A known key that occurs twice in the file gives two options.
    if (FindKey(keys, key, &v)) MakeNamed(f, &list[n++], key, e, v);
    return true;
  });
}

// Entry i becomes option i; its value comes from value(i, key). Entries
// beyond the list's capacity (its last record stays the end record) are
// ignored.
template <typename Value>
void ReadPositionalList(ModelDataFile* f, LPCSTR table, FeatureOption* list, int records, Value value) {
  if (!FindModelDataTable(f, table)) return;
  std::memset(list, 0, sizeof(FeatureOption) * size_t(records));
  WalkModelTableDisplayOrder(f, table, [&](DWORD i, DWORD, const ModelTableEntry& e, LPCSTR key) {
    // With 4 records, entries 0 to 2 are kept and entry 3 stops the walk, which leaves the last
    // record zero.
    if (int(i) + 1 >= records) return false;
    // No entry is dropped for its key here. What an unknown key is worth is up to value(), and
    // skipping one would shift the options after it.
    MakeNamed(f, &list[i], key, e, value(INT32(i), key));
    return true;
  });
}

template <size_t N>
void SetWide(WCHAR (&dst)[N], const char16_t* text) {
  // The whole field is cleared, not just terminated, so no rest of a longer earlier text stays
  // behind the new one.
  std::memset(dst, 0, sizeof(dst));
  for (size_t i = 0; i + 1 < N && text[i]; ++i) dst[i] = text[i];
}

// A text cut to the field with its terminator.
template <size_t N>
void CopyText8(CHAR (&dst)[N], LPCSTR src) {
  std::memset(dst, 0, N);
  // The length is bounded by the field, so at most N - 1 bytes are copied and the last byte stays
  // zero.
  const size_t n = strnlen(src, N - 1);
  std::memcpy(dst, src, n);
}

// Copies the bytes because a record is read into a plain byte array, which need not be aligned for
// wider types. The value is taken in the host's byte order.
INT32 Get32(const BYTE* p) {
  INT32 v;
  std::memcpy(&v, p, 4);
  return v;
}
INT16 Get16(const BYTE* p) {
  INT16 v;
  std::memcpy(&v, p, 2);
  return v;
}

// The item array of a key/value table: {count, unused, offset} at the first
// entry in display order, then 288-byte {name[32], value[256]} items.
template <typename Fn>
void ForEachKeyValueItem(ModelDataFile* f, LPCSTR table, Fn fn) {
  // Any failed step, an absent table or an empty one means that fn is not called.
  const DWORD at = FindModelDataTable(f, table);
  ModelTableInfo info{};
  DWORD first = 0;
  DWORD head[3] = {};
  if (!at || !ReadModelTableInfo(f, at + kModelTableInfoOffset, &info) || info.count == 0 ||
      !ReadModelDataDword(f, info.dwDisplayOrder, &first) || !ReadModelDataRecord(f, first, sizeof(head), head))
    return;
  const DWORD limit = f->cbImage / 288;  // no more items than the file can hold
  // head[0] is the item count the file states and head[2] the offset of the first item, so item 2
  // starts at head[2] + 576. The first item that cannot be read ends the loop.
  for (DWORD i = 0; i < head[0] && i < limit; ++i) {
    CHAR item[288];
    if (!ReadModelDataRecord(f, head[2] + 288 * i, sizeof(item), item)) return;
    // A name or value may fill its field without a terminator. Forcing one lets fn treat them as C
    // strings of at most 31 and 255 characters.
    item[31] = 0;
    item[287] = 0;
    // Both pointers lead into a buffer that is reused for the next item, so fn must copy what it
    // keeps. Repeated names call fn again, and with the callers here the later value replaces the
    // earlier.
    fn(item, item + 32);
  }
}

// The built-in watermarks of a model whose data has no "Watermark" table.
struct BuiltInWatermark {
  const char* key;
  const char16_t* title;
  const char16_t* text;
  INT16 style;
  WORD size;
  INT16 angle;
  INT32 x, y;
  WORD frame;
};
constexpr BuiltInWatermark kBuiltInWatermarks[] = {
    {"WM_001", u"CONFIDENTIAL", u"Confidential", 1, 200, 0, 0, 0, 2},
    {"WM_002", u"TOP SECRET", u"Top Secret", 3, 48, 0, 28, -36, 3},
    {"WM_003", u"COPY", u"Copy", 3, 48, 0, 28, -36, 3},
    {"WM_004", u"DO NOT COPY", u"Do Not Copy", 3, 48, -45, 50, -50, 3},
    {"WM_005", u"DRAFT", u"Draft", 1, 114, 45, 0, 0, 1},
    {"WM_006", u"FINAL", u"Final", 1, 88, 45, 0, 0, 1},
};
// Rows can be added up to the capacity; one too many fails to compile instead of writing past
// g_WatermarkList.
static_assert(std::size(kBuiltInWatermarks) <= kWatermarkCapacity);

// The six rows fill records 0 to 5. The cleared records after them have empty titles, which end
// the recolouring loop in ReadWatermarkList.
void SetBuiltInWatermarks() {
  std::memset(g_WatermarkList, 0, sizeof(g_WatermarkList));
  int n = 0;
  for (const BuiltInWatermark& b : kBuiltInWatermarks) {
    alignas(8) WMInfo w{};
    std::strncpy(w.szKey, b.key, sizeof(w.szKey) - 1);
    SetWide(w.szWmkTitle, b.title);
    SetWide(w.szWmkStr, b.text);
    SetWide(w.szFontName, u"Arial");
    w.nStyle = b.style;
    w.wSize = b.size;
    w.crColor = 0x000000FF;
    w.nAngle = b.angle;
    w.ptWmkPos.x = b.x;
    w.ptWmkPos.y = b.y;
    w.wFrame = b.frame;
    // bFstPg and bMultiStamp are not set and stay 0 from the initialiser.
    w.bBkGrnd = 1;
    std::memcpy(&g_WatermarkList[n++], &w, sizeof(w));
  }
}

}  // namespace

// Leaves two things alone: the vendor name, which ReadVendorName hands to SetVendorName, and the
// colour key columns, which hold no model data.
void ResetFixedTables() {
  ClearList(g_OverlaySwitchList);
  std::memset(g_szOverlayFormNoneName, 0, sizeof(g_szOverlayFormNoneName));
  std::memset(g_WatermarkFontNames, 0, sizeof(g_WatermarkFontNames));
  SetWide(g_szDefaultWmkFontName, u"Arial");
  SetBuiltInWatermarks();
  std::memset(g_szWatermarkNoneTitle, 0, sizeof(g_szWatermarkNoneTitle));
  // Records of the packed watermark layout are filled in an aligned copy:
  // their texts then sit on even addresses.
  alignas(8) WMInfo t{};
  // The background, first-page and multi-stamp flags start at 0 and change only when
  // ReadWatermarkList is given a defaults record.
  t.nStyle = 1;
  t.wSize = 72;
  t.crColor = 255;
  t.wFrame = 1;
  SetWide(t.szFontName, u"Arial");
  std::memcpy(&g_WatermarkTemplate, &t, sizeof(t));
  ClearList(g_ColorSettingList);
  ClearList(g_PrintWithBlackList);
  ClearList(g_BlackOverPrintList);
  ClearList(g_RGBProfList);
  std::memset(g_RGBProfShortList, 0, sizeof(g_RGBProfShortList));
  std::memset(g_RGBProfFullList, 0, sizeof(g_RGBProfFullList));
  std::memset(g_ColorMatchList, 0, sizeof(g_ColorMatchList));
  std::memset(g_GrayList, 0, sizeof(g_GrayList));
  std::memset(g_HalftoneList, 0, sizeof(g_HalftoneList));
  ClearList(g_SimulationProfList);
  ClearList(g_DestinationProfList);
  ClearList(g_SimuCMYKGrayList);
  g_bWebShopSwitch = 1;
  std::memset(g_szConsumablesURL, 0, sizeof(g_szConsumablesURL));
  std::memset(g_szProfileDownloadProgram, 0, sizeof(g_szProfileDownloadProgram));
  std::strcpy(g_szProfileDownloadProgram, "VELTRIDO.EXE");
  SetWide(g_szTabCaptionFont, u"Arial");
  // The last five values are the set that ApplyUiFontAndTabPaperDefaults uses for every paper id
  // except 1.
  g_TabPaperDefault = {9, {2100, 2970, 1860}, {5, 34, 34, 10, 0}};
}

namespace {

// A colour key table's keys in one object's column, with their index; each
// of the twelve columns is made once, when it is first asked for.
struct ColourColumn {
  // The index answers with positions in this vector, so the keys must not be added to or reordered
  // once it is built.
  std::vector<std::pair<std::string, INT32>> keys;
  ModelNameIndex index;
};

// FindColourColumn names these tables by position, 0 to 3, so a change of order here needs the
// same change there.
constexpr const KeyValue* kColourKeyTables[4] = {kRGBProfKeys, kColorMatchKeys, kHalftoneKeys, kGrayKeys};

// Each pair of arguments is a separate function with its own static column. C++ runs the
// initialisation once even when several threads ask first, and the returned reference stays good
// for the rest of the process.
template <int kTable, int kObject>
const ColourColumn& MadeColumn() {
  static const ColourColumn column = [] {
    ColourColumn c;
    for (const KeyValue* k = kColourKeyTables[kTable]; k->value != -1; ++k)
      if (std::string key = ColumnKey(k->key, ColourObject(kObject)); !key.empty()) c.keys.emplace_back(std::move(key), k->value);
    // Built last because it reads the finished keys. For "Halftone" the graphics column has
    // "Graph_HalftoneText" at position 3, while the text column ends at position 2.
    c.index = ModelNameIndex(c.keys.size(), [&](size_t i) { return std::string_view(c.keys[i].first); });
    return c;
  }();
  return column;
}

// Picks the compile-time column for a run-time object. Whatever is neither text nor image falls
// through to graphics, so the object must have been range-checked before.
template <int kTable>
const ColourColumn& MadeColumn(ColourObject object) {
  return object == kTextObject    ? MadeColumn<kTable, kTextObject>()
         : object == kImageObject ? MadeColumn<kTable, kImageObject>()
                                  : MadeColumn<kTable, kGraphicsObject>();
}

const ColourColumn* FindColourColumn(LPCSTR table, ColourObject object) {
  // Values outside the enum are turned away here because MadeColumn would take them for graphics.
  if (!table || object < kTextObject || object > kGraphicsObject) return nullptr;
  if (ModelNameEquals(table, "RGBProf")) return &MadeColumn<0>(object);
  if (ModelNameEquals(table, "ColorMatch")) return &MadeColumn<1>(object);
  if (ModelNameEquals(table, "Halftone")) return &MadeColumn<2>(object);
  if (ModelNameEquals(table, "Gray")) return &MadeColumn<3>(object);
  return nullptr;
}

}  // namespace

const std::vector<std::pair<std::string, INT32>>& ColourKeyColumn(LPCSTR table, ColourObject object) {
  // Static, so that the reference returned for an unknown table or object stays valid after the
  // call.
  static const std::vector<std::pair<std::string, INT32>> kNone;
  const ColourColumn* column = FindColourColumn(table, object);
  return column ? column->keys : kNone;
}

// The key must carry the prefix of its object: "Img_sRGB" in "RGBProf" gives 1 for images and
// FALSE for text. On FALSE *value is untouched.
BOOL FindColourKeyValue(LPCSTR table, ColourObject object, LPCSTR key, INT32* value) {
  if (!key) return FALSE;
  const ColourColumn* column = FindColourColumn(table, object);
  const int at = column ? column->index.First(key) : -1;
  if (at < 0) return FALSE;
  *value = column->keys[at].second;
  return TRUE;
}

void ReadOverlayNoneName(ModelDataFile* f) {
  // Each entry of the table writes the same field, so the last text read is the one that stays.
  WalkModelTableChain(f, "Overlay", [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR) {
    ReadModelDataWideString(f, e.dwValue16, g_szOverlayFormNoneName, 48);
    return true;
  });
}

void ReadOverlaySwitchList(ModelDataFile* f) { ReadFixedKeyList(f, "Overlay_Switch", kOverlaySwitchKeys, 4, g_OverlaySwitchList); }

void ReadWatermarkFonts(ModelDataFile* f) {
  if (!FindModelDataTable(f, "WM_Font")) return;
  CHAR dflt[128] = {};
  // Fetched before the walk because each entry's key is compared with it. When the table names no
  // default, dflt is left empty and the font set earlier, "Arial" after a reset, remains.
  ReadTableDefaultKey(f, "WM_Font", dflt, sizeof(dflt));
  std::memset(g_WatermarkFontNames, 0, sizeof(g_WatermarkFontNames));
  WalkModelTableDisplayOrder(f, "WM_Font", [&](DWORD i, DWORD, const ModelTableEntry& e, LPCSTR key) {
    if (i >= kWatermarkFonts) return false;
    ReadModelDataWideString(f, e.dwValue16, g_WatermarkFontNames[i], 32);
    // An entry with an empty name cannot become the default, even if its key matches.
    if (dflt[0] && ModelNameEquals(key, dflt) && g_WatermarkFontNames[i][0])
      std::memcpy(g_szDefaultWmkFontName, g_WatermarkFontNames[i], sizeof(g_szDefaultWmkFontName));
    return true;
  });
}

// Replaces the list if the file has a "Watermark" table, then adjusts colours and the template in
// either case. Without that table it works on the built-in list, so ResetFixedTables has to come
// first.
void ReadWatermarkList(ModelDataFile* f, const ModelTable* mt, const OEMDEV* defaults) {
  const bool grey = mt && mt->nWatermarkColor == 2;
  const bool mono = mt && !mt->bColorDevice;
  // Used only for models with nWatermarkColor 2; without a defaults record they get the same
  // 0x808080 as models without colour.
  const INT32 defaultColour = defaults ? INT32(defaults->WmkInfo.crColor) : 0x808080;
  if (FindModelDataTable(f, "Watermark")) {
    std::memset(g_WatermarkList, 0, sizeof(g_WatermarkList));
    int n = 0;
    WalkModelTableDisplayOrder(f, "Watermark", [&](DWORD i, DWORD offset, const ModelTableEntry&, LPCSTR key) {
      // i counts entries, including "WM_None" and unreadable ones, while n counts stored
      // watermarks. Since n never exceeds i, this check also keeps the write at n within the list.
      if (i >= kWatermarkCapacity) return false;
      BYTE r[80];
      // An unreadable record is skipped without advancing n, so the list gets no hole.
      if (!ReadModelDataRecord(f, offset, sizeof(r), r)) return true;
      // This entry only supplies the title for having no watermark and takes no place in the list.
      // With the entries "WM_None", A and B, A lands in record 0 and B in record 1.
      if (ModelNameEquals(key, "WM_None")) {
        ReadModelDataWideString(f, DWORD(Get32(r + 20)), g_szWatermarkNoneTitle, 32);
        return true;
      }
      alignas(8) WMInfo w{};
      std::strncpy(w.szKey, key, sizeof(w.szKey) - 1);
      // Bytes 20, 32 and 44 hold file offsets of the title, the text and the font name. The fields
      // from byte 48 on are the values themselves, the 16-bit ones each at the start of a 4-byte
      // slot.
      ReadModelDataWideString(f, DWORD(Get32(r + 20)), w.szWmkTitle, 32);
      ReadModelDataWideString(f, DWORD(Get32(r + 32)), w.szWmkStr, 129);
      ReadModelDataWideString(f, DWORD(Get32(r + 44)), w.szFontName, 32);
      w.nStyle = Get16(r + 48);
      w.wSize = WORD(Get16(r + 52));
      w.crColor = Get32(r + 56);
      w.nAngle = Get16(r + 60);
      w.ptWmkPos.x = Get32(r + 64);
      w.ptWmkPos.y = Get32(r + 68);
      w.wFrame = WORD(Get16(r + 72));
      w.bBkGrnd = r[76];
      w.bFstPg = r[77];
      w.bMultiStamp = r[78];
      std::memcpy(&g_WatermarkList[n++], &w, sizeof(w));
      return true;
    });
  }
  // Every watermark of the table, built in or read, prints in the model's grey.
  for (WMInfo& w : g_WatermarkList) {
    // The first empty title ends the list; a full list ends with the array.
    if (!w.szWmkTitle[0]) break;
    // The model's own grey goes before the fixed one when both conditions hold. On other models
    // the watermarks keep their own colours.
    if (grey) w.crColor = defaultColour;
    else if (mono) w.crColor = 0x808080;
  }
  if (grey) g_WatermarkTemplate.crColor = defaultColour;
  else if (mono) g_WatermarkTemplate.crColor = 0x808080;
  // Only the template takes these flags; the listed watermarks keep those from their own records.
  if (defaults) {
    g_WatermarkTemplate.bBkGrnd = defaults->WmkInfo.bBkGrnd;
    g_WatermarkTemplate.bFstPg = defaults->WmkInfo.bFstPg;
    g_WatermarkTemplate.bMultiStamp = defaults->WmkInfo.bMultiStamp;
  }
}

void ReadColorSettingList(ModelDataFile* f) {
  ReadPositionalList(f, "ColorSetting", g_ColorSettingList, 10, [](INT32, LPCSTR key) {
    // FindKey leaves v alone for an unknown key, so such an entry stays in the list with value 0,
    // the same as "Color_Auto".
    INT32 v = 0;
    FindKey(kColorSettingKeys, key, &v);
    return v;
  });
}

void ReadBlackPrintLists(ModelDataFile* f) {
  ReadFixedKeyList(f, "PrintWithBlack_op", kPrintWithBlackKeys, 3, g_PrintWithBlackList);
  ReadFixedKeyList(f, "BlackOverPrint_op", kBlackOverPrintKeys, 2, g_BlackOverPrintList);
}

void ReadRGBProfileLists(ModelDataFile* f) {
  // The value is the entry's position, so the two options this list can hold get 0 and 1 whatever
  // their keys are.
  ReadPositionalList(f, "RGBProf", g_RGBProfList, 3, [](INT32 i, LPCSTR) { return i; });
  const char* const tables[3] = {"Text_RGBProf", "Img_RGBProf", "Graph_RGBProf"};
  for (int k = 0; k < 3; ++k) {
    const auto object = ColourObject(k);
    auto value = [object](INT32, LPCSTR key) {
      // An unknown key gives 0, which is also the value of "Text_DeviceRGB" and its image and
      // graphics forms.
      INT32 v = 0;
      FindColourKeyValue("RGBProf", object, key, &v);
      return v;
    };
    // Without the object's table both its full and its short list stay as they were.
    if (!FindModelDataTable(f, tables[k])) continue;
    ReadPositionalList(f, tables[k], g_RGBProfFullList[k], 17, value);
    // The short list holds the first two options of the full one.
    std::memset(g_RGBProfShortList[k], 0, sizeof(g_RGBProfShortList[k]));
    // Record 2 stays zero as the end. If the full list has a single option, record 1 is copied as
    // a zero record and the short list ends there.
    for (int i = 0; i < 2; ++i) g_RGBProfShortList[k][i] = g_RGBProfFullList[k][i];
  }
}

void ReadColourKeyLists(ModelDataFile* f) {
  struct Load {
    const char* table;
    const char* keys;
    ColourObject object;
    FeatureOption* list;
    int records;
  };
  // The record counts are the keys of the column plus the end record: four for "ColorMatch", three
  // for "Gray", and three or, for graphics, five for "Halftone".
  const Load loads[] = {
      {"Text_RGBColorMatch", "ColorMatch", kTextObject, g_ColorMatchList[0], 5},
      {"Text_RGBGray", "Gray", kTextObject, g_GrayList[0], 4},
      {"Text_Halftone", "Halftone", kTextObject, g_HalftoneList[0], 4},
      {"Img_RGBColorMatch", "ColorMatch", kImageObject, g_ColorMatchList[1], 5},
      {"Img_RGBGray", "Gray", kImageObject, g_GrayList[1], 4},
      {"Img_Halftone", "Halftone", kImageObject, g_HalftoneList[1], 4},
      {"Graph_RGBColorMatch", "ColorMatch", kGraphicsObject, g_ColorMatchList[2], 5},
      {"Graph_RGBGray", "Gray", kGraphicsObject, g_GrayList[2], 4},
      {"Graph_Halftone", "Halftone", kGraphicsObject, g_HalftoneList[2], 6},
  };
  for (const Load& l : loads) {
    ReadPositionalList(f, l.table, l.list, l.records, [&](INT32, LPCSTR key) {
      INT32 v = 0;
      FindColourKeyValue(l.keys, l.object, key, &v);
      return v;
    });
  }
}

void ReadSimulationLists(ModelDataFile* f) {
  ReadFixedKeyList(f, "SimulationProf", kSimulationKeys, 7, g_SimulationProfList);
  // Two records leave room for one option, so only the first entry is used.
  ReadPositionalList(f, "DestinationProf", g_DestinationProfList, 2, [](INT32 i, LPCSTR) { return i; });
  ReadPositionalList(f, "Simu_CMYKGray", g_SimuCMYKGrayList, 4, [](INT32 i, LPCSTR) { return i; });
}

void ReadServiceSettings(ModelDataFile* f) {
  const DWORD at = FindModelDataTable(f, "QShop");
  ModelTableInfo info{};
  DWORD first = 0;
  BYTE shop[20];
  if (at && ReadModelTableInfo(f, at + kModelTableInfoOffset, &info) && info.count &&
      ReadModelDataDword(f, info.dwDisplayOrder, &first) && ReadModelDataRecord(f, first, sizeof(shop), shop))
    g_bWebShopSwitch = shop[16];
  ForEachKeyValueItem(f, "ConsumSetting", [](LPCSTR name, LPCSTR value) {
    if (!ModelNameEquals(name, "URL")) return;
    CopyText8(g_szConsumablesURL, value);
  });
  ForEachKeyValueItem(f, "DLManagerSetting", [](LPCSTR name, LPCSTR value) {
    if (!ModelNameEquals(name, "DLFileName")) return;
    CopyText8(g_szProfileDownloadProgram, value);
  });
  ReadVendorName(f);
}

void ReadVendorName(ModelDataFile* f) {
  ForEachKeyValueItem(f, "RegistryKeySetting", [](LPCSTR name, LPCSTR value) {
    if (!ModelNameEquals(name, "VendorName")) return;
    WCHAR wide[kVendorNameUnits] = {};
    // A name longer than the field is cut to it.
    const int n = MultiByteToWideChar(CP_ACP, 0, value, -1, wide, kVendorNameUnits);
    if (n <= 0) {
      // MultiByteToWideChar fails when the result does not fit, so the value is converted again
      // into a buffer with one unit for each byte and the terminator. If that fails too, the
      // vendor name is left alone.
      std::u16string w(std::strlen(value) + 1, u'\0');
      if (MultiByteToWideChar(CP_ACP, 0, value, -1, w.data(), int(w.size())) <= 0) return;
      // Copies at most kVendorNameUnits - 1 units, which cuts the long name and leaves room for
      // the terminator.
      for (size_t i = 0; i + 1 < kVendorNameUnits && w[i]; ++i) wide[i] = w[i];
    }
    wide[kVendorNameUnits - 1] = 0;
    SetVendorName(wide);
  });
}

// Covers the lists with plain keys; the colour tables with object columns go through
// FindColourKeyValue.
BOOL FindFixedKeyValue(LPCSTR table, LPCSTR key, INT32* value) {
  const KeyValue* keys = ModelNameEquals(table, "ColorSetting")        ? kColorSettingKeys
                         : ModelNameEquals(table, "Overlay_Switch")    ? kOverlaySwitchKeys
                         : ModelNameEquals(table, "PrintWithBlack_op") ? kPrintWithBlackKeys
                         : ModelNameEquals(table, "BlackOverPrint_op") ? kBlackOverPrintKeys
                         : ModelNameEquals(table, "SimulationProf")    ? kSimulationKeys
                                                                       : nullptr;
  // An unknown table, a null key or an unknown key gives FALSE and leaves *value unchanged.
  return keys && key && FindKey(keys, key, value);
}

// Resets nothing itself: a list whose table this file lacks still shows what was there before the
// call.
void LoadColourTables(ModelDataFile* f) {
  ReadColorSettingList(f);
  ReadBlackPrintLists(f);
  ReadRGBProfileLists(f);
  ReadColourKeyLists(f);
  ReadSimulationLists(f);
}

// Needs only the loaded model table, not the data file. A null table still sets the font to
// "Arial" but leaves the tab-paper defaults alone.
void ApplyUiFontAndTabPaperDefaults(const ModelTable* mt, INT32 tabPaperId) {
  SetWide(g_szTabCaptionFont, mt && mt->nModelLanguage == 17 ? u"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF" : u"Arial");
  if (!mt) return;
  for (int i = 0; const auto* r = OptionAt<TabPaperOption>(mt->pTabPaperSizeList, i); ++i) {
    // The first record with the id is used. If none matches, the loop ends when OptionAt returns
    // null and the earlier defaults stay.
    if (r->nValue != tabPaperId) continue;
    g_TabPaperDefault.nPaperId = tabPaperId;
    for (int k = 0; k < 3; ++k) g_TabPaperDefault.Values[k] = r->Values[k];
    const INT32 extra[5] = {5, 34, 34, 10, 0}, extraOne[5] = {5, 15, 15, 5, 0};
    // Paper id 1 gets 5, 15, 15, 5, 0; any other id gets 5, 34, 34, 10, 0. Both arrays must keep
    // five values, as the copy takes the size of one for either.
    std::memcpy(g_TabPaperDefault.Extra, tabPaperId == 1 ? extraOne : extra, sizeof(extra));
    break;
  }
}
