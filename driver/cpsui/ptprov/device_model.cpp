/*
 * Reads a printer model data file and answers questions about it: feature switches, option lists,
 * paper sizes in dots, parameter ranges and separator texts. Load opens the file and runs the
 * loaders, feature settings first because the option lists consult them. GetFeatureOptions is the
 * main path: it resolves the requested name to a table or section, has ReadOptions decode the
 * entries by kind, and then lets ApplyFeatureRules trim and rename the result. ReadOptions also
 * fills the option cache and paper tables, which AddPaperDotProperties and
 * MergeAdjustedOptionItems later draw on.
 */
#include "device_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <span>

#include "feature_catalogue.h"
#include "plat/kernel.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "tray_rows.h"

namespace zemra::ptprov {
namespace {

constexpr DWORD kPairEntry = 64;        // FeatureSetting, DevInfo, PaperSizeFigure
constexpr DWORD kRegistryKeyEntry = 288;  // RegistryKeySetting
constexpr DWORD kPaperEntry = 884;

// Copies the bytes instead of casting the pointer, so a field may lie at an address that is not
// aligned for a 32-bit number. The caller must keep offset + 4 inside the entry.
int32_t I32(const BYTE* p, size_t offset) {
  int32_t v;
  std::memcpy(&v, p + offset, 4);
  return v;
}

// The zero-terminated text of a fixed field, never read past the field.
std::string FieldText(const BYTE* p, size_t offset, size_t width) {
  const char* s = reinterpret_cast<const char*>(p + offset);
  return std::string(s, strnlen(s, width));
}


void RemoveNamed(FeatureRecordList* list, const char* name) {
  list->erase(std::remove_if(list->begin(), list->end(), [&](const FeatureRecord& r) { return r.name == name; }),
              list->end());
}

// The label without its keyboard accelerator: "(&X)" removed when a later
// ")" closes it, otherwise the first "&".
std::string StripAccelerator(const std::string& label) {
  // "Bind(&B)" becomes "Bind" and "&Left" becomes "Left". Without the closing bracket only the
  // ampersand goes, so "A(&B" becomes "A(B".
  std::string s = label;
  size_t open = s.find("(&");
  size_t close = open == std::string::npos ? std::string::npos : s.find(')', open + 2);
  if (open != std::string::npos && close != std::string::npos) {
    s.erase(open, close - open + 1);
  } else if (size_t amp = s.find('&'); amp != std::string::npos) {
    s.erase(amp, 1);
  }
  return s;
}

struct CopySecurityName {
  const char* cpe;
  const char* cse;
};
constexpr CopySecurityName kCopySecurityNames[] = {
    {"CPE_String", "CSE_String"},         {"CPE_TextSize", "CSE_TextSize"},
    {"CPE_TextAngle", "CSE_TextAngle"},   {"CPE_CP_Color", "CSE_CP_Color"},
    {"CPE_CP_Placement", "CSE_CP_Placement"}, {"CPE_CP_Pattern", "CSE_CP_Pattern"},
    {"CPE_CP_Effect", "CSE_CP_Effect"},
};

// The option endings of each copy-security type; the CPE_ name replaces the
// CSE_ name of the same ending.
const std::vector<std::string>& CopySecurityGroup(int type) {
  // The index follows the order of kCopySecurityNames and of the kCse list in ApplyFeatureRules,
  // so the three must be changed together. There is no bounds check here;
  // RenameCopySecurityOptions admits only 0 to 6.
  static const std::vector<std::string> groups[7] = {
      {"InvalidCopy", "COPY", "Invalid", "InternalUse", "Confidential", "DRAFT", "TopSecret", "IllegalCopy",
       "MachineSetting1", "MachineSetting2", "MachineSetting3", "MachineSetting4", "MachineSetting5",
       "MachineSetting6", "MachineSetting7", "MachineSetting8"},
      {"TextSize_Small", "TextSize_Normal", "TextSize_Large"},
      {"TextAngle_P45", "TextAngle_0", "TextAngle_M45"},
      {"CP_Black", "CP_Magenta", "CP_Cyan"},
      {"CP_Front", "CP_Back"},
      {"CP_Pattern1", "CP_Pattern2", "CP_Pattern3", "CP_Pattern4", "CP_Pattern5", "CP_Pattern6", "CP_Pattern7",
       "CP_Pattern8"},
      {"CP_EmbossText", "CP_EmbossBackground"},
  };
  return groups[type];
}

// Where ReadOptions finds the schema name and the value inside an entry of one kind. The key
// offset at 0 and the display text offset at 4 are common to all rows and so are not listed.
struct KindLayout {
  DWORD size;
  int schemaAt;  // -1: none
  int valueAt;   // -1: none (kind 2); -2: the entry's position (kind 6)
};
// Indexed by feature kind, 0 to 8. ReadOptions handles kinds 9 and 10 before it looks here,
// because this table has no row for them.
constexpr KindLayout kKindLayouts[9] = {
    {156, -1, 12}, {148, 16, 12}, {16, -1, -1}, {156, 28, 12}, {320, -1, 16},
    {884, 312, 16}, {36, -1, -2}, {28, -1, 12}, {28, -1, 12},
};

// The number of order-list elements to read: the table's count, bounded by
// what the table can hold (the list lies inside its table, which ends where
// the next one begins, or at the end of the file), so a damaged count never
// drives the walk through the rest of the file.
DWORD OrderListCount(const ModelTableHeader& header, const ModelTableInfo& info, DWORD imageSize) {
  // With the list at 900 and the next table at 1000, there is room for 25 offsets of four bytes,
  // so a count of 5000 is cut to 25. A list that starts at or behind the end gives 0.
  DWORD end = header.dwNextTable > info.dwDisplayOrder ? header.dwNextTable : imageSize;
  DWORD room = end > info.dwDisplayOrder ? (end - info.dwDisplayOrder) / 4 : 0;
  return std::min(info.count, room);
}

}  // namespace

// Sizes come from the model file: the arithmetic runs in 64 bits and the
// result is held to the 32-bit range, so a damaged size gives a wrong number,
// never an overflow.
static int32_t Clamp32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }

// Tenths of a millimetre to thousandths of an inch. Adding 127, half of 254, rounds positive sizes
// to the nearest: 2100 gives 2100127 / 254 = 8268.
int32_t ToThousandths(int32_t tenthsMm) { return Clamp32((int64_t(tenthsMm) * 1000 + 127) / 254); }
// Goes through the rounded thousandths and then cuts the fraction: 2100 gives 8268 and then 4960
// dots at 600 per inch.
int32_t ToDots(int32_t tenthsMm) { return Clamp32(int64_t(ToThousandths(tenthsMm)) * 600 / 1000); }
int32_t ToDots600(int32_t hundredthsMm) {
  if (hundredthsMm <= 0) return 0;
  return static_cast<int32_t>(std::floor(hundredthsMm * 600.0 / 2540.0 + 0.5));
}

std::u16string DeviceModel::DriverModelPath() {
  // A directory that leaves no room for the rest gives no model file
  // rather than a cut path.
  WCHAR dir[kModelMaxPath] = {};
  DWORD needed = 0;
  GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir), sizeof(dir), &needed);
  // The string below is built up to the first zero, so the last place is forced to zero to keep
  // that search inside the array.
  dir[kModelMaxPath - 1] = 0;
  std::u16string path(dir);
  path += u"\\3\\ZEMRAW_D.WRB";
  // The size must stay below kModelMaxPath to leave a place for the terminator. The constructor
  // takes the empty answer as a sign not to load.
  return path.size() < kModelMaxPath ? path : std::u16string();
}

DeviceModel::DeviceModel() {
  if (const std::u16string path = DriverModelPath(); !path.empty()) Load(path.c_str());
}

DeviceModel::DeviceModel(const WCHAR* path) {
  // A null path leaves the model without a file. GetFeatureOptions then answers E_FAIL, and
  // ReadText8 and the table walks find nothing.
  if (path) Load(path);
}

DeviceModel::~DeviceModel() { CloseModelFile(); }

void DeviceModel::CloseModelFile() {
  if (file_) CloseModelDataFile(file_);
  // Cleared so that a second close does nothing and the methods that test file_ see that the data
  // is gone.
  file_ = nullptr;
}

void DeviceModel::Load(const WCHAR* path) {
  file_ = OpenModelDataFile(path);
  if (!file_) return;
  // Each loader that fails leaves its members as they were.
  auto guarded = [](auto fn) {
    try {
      fn();
    } catch (const std::exception&) {
    }
  };
  // Must come first: GetFeatureOptions asks these settings whether a feature is enabled and which
  // variant of a table to use, and LoadAdjustedTrayOptions below already calls it.
  guarded([&] { LoadFeatureSettings(); });
  guarded([&] { LoadFigureType(); });
  // Besides the tray options this reads the two paper lists, which fills the paper and output
  // paper tables that AddPaperDotProperties uses.
  guarded([&] { LoadAdjustedTrayOptions(); });
  guarded([&] { LoadDisplayNames(); });
  guarded([&] { LoadPdlType(); });
  guarded([&] { LoadVendorName(); });
  guarded([&] { LoadPaperLimits("UserLargePaper_Width", "UserLargePaper_Length", largePaperWidth_, largePaperLength_); });
  guarded([&] { LoadPaperLimits("UserLongLengthPaper_Width", "UserLongLengthPaper_Length", longPaperWidth_, longPaperLength_); });
}

std::string DeviceModel::ReadText8(DWORD offset) const {
  // Offset 0 stands for "no text" in an entry, so it gives an empty string without a read. A
  // failed read gives the same answer, and callers cannot tell the two apart.
  if (!file_ || offset == 0) return {};
  char text[kModelMaxText8] = {};
  if (!ReadModelDataString(file_, offset, text, sizeof(text))) return {};
  return text;
}

// Hands each entry of a name and value table to fn until fn answers false. The result says only
// whether the head of the table could be read, not whether fn found what it looked for.
template <typename Fn>
bool DeviceModel::WalkKeyValueTable(const char* table, DWORD entrySize, Fn fn) const {
  if (!file_) return false;
  DWORD at = FindModelDataTable(file_, table);
  ModelTableHeader header;
  ModelTableInfo info;
  DWORD block = 0;
  // The display order field leads to an offset, and that offset to this three-word head: word 0 is
  // the number of entries and word 2 the offset of the first. The entries then follow one another
  // without gaps.
  DWORD head[3];
  if (!ReadModelTableHeader(file_, at, &header) || !ReadModelTableInfo(file_, at + kModelTableInfoOffset, &info) ||
      !ReadModelDataDword(file_, info.dwDisplayOrder, &block) || !ReadModelDataRecord(file_, block, sizeof(head), head)) {
    return false;
  }
  // The count comes from the file: the walk ends at the first entry that
  // cannot be read whole, so it never runs past the image.
  std::vector<BYTE> entry(entrySize);
  for (DWORD i = 0; i < head[0]; ++i) {
    // Computed in 64 bits so that a large count cannot wrap round to a low offset. With a first
    // entry at 4096 and entries of 64 bytes, entry 3 lies at 4288.
    uint64_t offset = uint64_t(head[2]) + uint64_t(i) * entrySize;
    if (offset > 0xFFFFFFFFu || !ReadModelDataRecord(file_, DWORD(offset), entrySize, entry.data())) break;
    if (!fn(entry.data())) break;
  }
  return true;
}

void DeviceModel::LoadFeatureSettings() {
  std::vector<FeatureSettingEntry> list;
  WalkKeyValueTable("FeatureSetting", kPairEntry, [&](const BYTE* e) {
    list.push_back({FieldText(e, 0, 32), FieldText(e, 32, 32)});
    return true;
  });
  // Byte-wise over the shorter length, the shorter name first: std::string's order.
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  featureSettings_ = std::move(list);
}

void DeviceModel::LoadFigureType() {
  WalkKeyValueTable("PaperSizeFigure", kPairEntry, [&](const BYTE* e) {
    if (FieldText(e, 0, 32) != "FigureType") return true;
    std::string v = FieldText(e, 32, 32);
    // Only these two words end the walk. An entry with another value is passed over, and
    // figureType_ keeps what it held unless a later entry fits.
    if (v == "Printer") figureType_ = 0;
    else if (v == "MFP") figureType_ = 1;
    else return true;
    return false;
  });
}

void DeviceModel::LoadPdlType() {
  WalkKeyValueTable("DevInfo", kPairEntry, [&](const BYTE* e) {
    if (FieldText(e, 0, 32) != "PDLType") return true;
    pdlType_ = FieldText(e, 32, 32);
    return false;
  });
}

void DeviceModel::LoadVendorName() {
  WalkKeyValueTable("RegistryKeySetting", kRegistryKeyEntry, [&](const BYTE* e) {
    if (FieldText(e, 0, 32) != "VendorName") return true;
    // The value takes the rest of the 288-byte entry behind the 32-byte name, 256 bytes in all.
    vendorName_ = FieldText(e, 32, kRegistryKeyEntry - 32);
    return false;
  });
}

// Each output is an array of two numbers, filled from the first two words of the range record of
// its table.
void DeviceModel::LoadPaperLimits(const char* widthTable, const char* lengthTable, int32_t* width, int32_t* length) {
  width[0] = width[1] = length[0] = length[1] = 0;
  const char* tables[2] = {widthTable, lengthTable};
  int32_t* out[2] = {width, length};
  for (int i = 0; i < 2; ++i) {
    DWORD at = FindModelDataTable(file_, tables[i]);
    // A missing width table ends the whole read, so the length limits stay at 0 as well. A record
    // that cannot be read skips only its own pair.
    if (!at) return;
    ModelTableHeader header;
    int32_t pair[2];
    if (ReadModelTableHeader(file_, at, &header) && ReadModelDataRecord(file_, at + kModelRangeOffset, 8, pair)) {
      out[i][0] = pair[0];
      out[i][1] = pair[1];
    }
  }
}

// A name that is not listed is S_OK with a null value, so callers must test the pointer as well as
// the code. E_FAIL means that no settings were loaded at all. The value points into
// featureSettings_ and lasts only as long as that list is unchanged.
HRESULT DeviceModel::GetFeatureSetting(const char* name, const char** value) const {
  if (!name || !value) return E_INVALIDARG;
  if (featureSettings_.empty()) return E_FAIL;
  *value = nullptr;
  for (const auto& e : featureSettings_) {
    if (e.name == name) {
      *value = e.value.c_str();
      break;
    }
  }
  return S_OK;
}

// A feature counts as enabled unless the settings say "Disable", so an unlisted name answers 1.
// With several entries of one name, a single "Disable" is enough.
HRESULT DeviceModel::IsFeatureEnabled(const char* name, uint32_t* enabled) const {
  if (!name || !*name || !enabled) return E_INVALIDARG;
  if (featureSettings_.empty()) return E_FAIL;
  *enabled = 1;
  for (const auto& e : featureSettings_) {
    if (e.name == name && e.value == "Disable") *enabled = 0;
  }
  return S_OK;
}

bool DeviceModel::IsFeatureSettingEqual(const char* name, const char* value) const {
  if (!name || !*name || !value || !*value) return false;
  const char* v = nullptr;
  // A missing setting comes back as success with a null value, which is why v is tested before the
  // comparison.
  return SUCCEEDED(GetFeatureSetting(name, &v)) && v && std::strcmp(v, value) == 0;
}

HRESULT DeviceModel::GetPdlType(const char** out) const {
  if (!out) return E_INVALIDARG;
  *out = pdlType_.c_str();
  return S_OK;
}

// The outputs are written only on success, so a caller may preset them with its own limits. The
// default value of the record is read but not passed on.
bool DeviceModel::ReadRangeLimits(const char* table, int32_t* minimum, int32_t* maximum) const {
  if (!file_ || !table || !minimum || !maximum) return false;
  DWORD at = FindModelDataTable(file_, table);
  INT32 lo = 0, hi = 0, def = 0;
  if (!at || !ReadModelRangeRecord(file_, at + kModelRangeOffset, &lo, &hi, &def)) return false;
  *minimum = lo;
  *maximum = hi;
  return true;
}

// Calls fn with key, display name, width and length for each paper in display order, the sizes in
// tenths of a millimetre as ComputePaper takes them.
void DeviceModel::ReadPaperList(
    const std::function<void(const std::string&, const std::u16string&, int32_t, int32_t)>& fn) const {
  if (!file_) return;
  DWORD table = FindModelDataTable(file_, "PaperSize");
  ModelTableHeader header;
  ModelTableInfo info;
  if (!ReadModelTableHeader(file_, table, &header) || !ReadModelTableInfo(file_, table + kModelTableInfoOffset, &info)) {
    return;
  }
  const DWORD count = OrderListCount(header, info, file_->cbImage);
  std::vector<BYTE> e(kPaperEntry);
  for (DWORD i = 0; i < count; ++i) {
    DWORD at = 0;
    if (!ReadModelDataDword(file_, info.dwDisplayOrder + 4 * i, &at) || !ReadModelDataRecord(file_, at, kPaperEntry, e.data())) {
      // An offset or entry that cannot be read costs only that paper, whereas an entry with an
      // empty key ends the list.
      continue;
    }
    std::string key = ReadText8(I32(e.data(), 0));
    if (key.empty()) break;
    WCHAR name[kModelMaxText16] = {};
    // The name is optional. With offset 0 the zeroed buffer stands, and fn gets an empty name.
    if (I32(e.data(), 8) != 0) ReadModelDataWideString(file_, DWORD(I32(e.data(), 8)), name, kModelMaxText16);
    fn(key, name, I32(e.data(), 24), I32(e.data(), 28));
  }
}

// Looks for the first paper in display order that lists the current country. Failing that, it
// answers the paper with the same value as the first table entry, and an empty key when neither
// exists.
std::string DeviceModel::LocaleDefaultPaperKey() const {
  if (!file_) return {};
  const DWORD table = FindModelDataTable(file_, "PaperSize");
  ModelTableHeader header;
  ModelTableInfo info;
  if (!table || !ReadModelTableHeader(file_, table, &header)) return {};
  const int32_t country = int32_t(plat::settings::Country());
  std::vector<BYTE> e(kPaperEntry);
  // The country list fills the end of the entry: 47 numbers of four bytes from 696 reach exactly
  // to 884, the size of a paper entry.
  constexpr size_t kCountries = 47, kCountriesAt = 696;
  // The table's first entry is the model's own default.
  int32_t fallback = -1;
  if (header.dwFirstEntry && ReadModelDataRecord(file_, header.dwFirstEntry, kPaperEntry, e.data()) &&
      I32(e.data(), 16) > 0)
    fallback = I32(e.data(), 16);
  std::string fallbackKey;
  if (ReadModelTableInfo(file_, table + kModelTableInfoOffset, &info)) {
    const DWORD count = OrderListCount(header, info, file_->cbImage);
    for (DWORD i = 0; i < count; ++i) {
      DWORD at = 0;
      if (!ReadModelDataDword(file_, info.dwDisplayOrder + 4 * i, &at) ||
          !ReadModelDataRecord(file_, at, kPaperEntry, e.data()))
        continue;
      std::string key = ReadText8(I32(e.data(), 0));
      if (key.empty()) break;
      for (size_t c = 0; c < kCountries; ++c) {
        const int32_t listed = I32(e.data(), DWORD(kCountriesAt + 4 * c));
        // A zero closes a list shorter than 47 countries.
        if (!listed) break;
        if (listed == country) return key;
      }
      // Only remembered, not returned, because a later paper may still name the country. The first
      // paper with the value is kept.
      if (fallbackKey.empty() && fallback > 0 && I32(e.data(), 16) == fallback) fallbackKey = key;
    }
  }
  return fallbackKey;
}

// Null means the section was never stored, which differs from a stored section without pairs.
// GetFeatureOptions reads the file only in the first case.
const std::vector<std::pair<std::string, std::string>>* DeviceModel::SectionPairs(const std::string& section) const {
  auto it = sectionCache_.find(section);
  return it == sectionCache_.end() ? nullptr : &it->second;
}

// --- option lists

HRESULT DeviceModel::GetCopySecurityName(const char* name, const char** out) const {
  if (!name || !*name || !out) return E_INVALIDARG;
  const char* mode = nullptr;
  HRESULT hr = GetFeatureSetting("CopyProtect", &mode);
  // Names change only in the "TYPE2" mode. Otherwise, and for a name outside the table, the result
  // can be S_OK with *out untouched, so the caller must set it to null beforehand.
  if (FAILED(hr) || !mode || std::strcmp(mode, "TYPE2") != 0) return hr;
  for (const auto& n : kCopySecurityNames) {
    if (std::strcmp(name, n.cpe) == 0) {
      *out = n.cse;
      return S_OK;
    }
  }
  return hr;
}

// Gives the options of one copy-security list their CPE_ names in place. Outside the "TYPE2" mode
// the list is left alone, and a second run finds no CSE_ names left to change.
HRESULT DeviceModel::RenameCopySecurityOptions(const char* name, int type, FeatureRecordList* list) const {
  if (!name || type < 0 || type > 6 || !list || list->empty()) return E_INVALIDARG;
  const char* mode = nullptr;
  HRESULT hr = GetFeatureSetting("CopyProtect", &mode);
  if (FAILED(hr) || !mode || std::strcmp(mode, "TYPE2") != 0) return hr;
  int machine = 0;
  for (const std::string& ending : CopySecurityGroup(type)) {
    bool isMachine = type == 0 && ending.rfind("MachineSetting", 0) == 0;
    // Counted for each ending, whether or not the list holds that option, so "MachineSetting3"
    // gets 103 even when the first two are absent.
    if (isMachine) ++machine;
    for (FeatureRecord& r : *list) {
      if (r.name != "CSE_" + ending) continue;
      r.name = "CPE_" + ending;
      if (isMachine) {
        r.value = 100 + machine;  // machine settings 1 to 8 carry 101 to 108
        r.hasValue = 1;
      }
      break;
    }
  }
  return S_OK;
}

// Looks only in the option cache and never reads the file. A feature not cached, an unknown option
// and an empty schema name all answer S_OK with null.
HRESULT DeviceModel::GetAdjustedOptionSchemaName(const char* feature, const char* option, const char** out) const {
  if (!feature || !*feature || !option || !*option || !out) return E_INVALIDARG;
  *out = nullptr;
  auto it = optionCache_.find(feature);
  if (it == optionCache_.end()) return S_OK;
  for (const FeatureRecord& r : it->second) {
    if (r.name == option) {
      if (!r.schemaName.empty()) *out = r.schemaName.c_str();
      break;
    }
  }
  return S_OK;
}

// Brings a caller's items in line with the cached options of a feature. With cached A (value 1), B
// (no value) and C (value 3), the items C and X become C and A: X is dropped, B is left out and A
// is appended.
HRESULT DeviceModel::MergeAdjustedOptionItems(const char* feature, const FeatureRecordList* records,
                                              OptionItemList* items) const {
  if (!feature || !*feature || !records || records->empty() || !items) return E_INVALIDARG;
  auto it = optionCache_.find(feature);
  if (it == optionCache_.end()) return S_OK;
  const FeatureRecordList& cached = it->second;
  // The item takes plain pointers to the text of the cached record, so it must not outlive that
  // record in optionCache_.
  auto item = [](const FeatureRecord& r) {
    OptionItem i;
    i.optionKey = r.name.c_str();
    i.value = r.value;
    i.optionName = r.name.c_str();
    i.displayText = r.displayKey;
    i.schemaName = r.schemaName.c_str();
    return i;
  };
  if (!items->empty()) {
    OptionItemList merged;
    // Runs over the caller's items so that their order and their own keys survive; the value and
    // schema name come from the cache.
    for (const OptionItem& i : *items) {
      if (!i.optionName) continue;
      for (const FeatureRecord& r : cached) {
        if (r.name == i.optionName) {
          if (r.hasValue == 1) {
            OptionItem m;
            m.optionKey = i.optionKey;
            m.value = r.value;
            m.optionName = i.optionName;
            m.displayText = r.displayKey;
            m.schemaName = r.schemaName.c_str();
            merged.push_back(std::move(m));
          }
          break;
        }
      }
    }
    // Appends the valued options the caller did not have, in cache order.
    if (merged.size() < cached.size()) {
      for (const FeatureRecord& r : cached) {
        if (r.hasValue != 1) continue;
        bool present = std::any_of(merged.begin(), merged.end(),
                                   [&](const OptionItem& m) { return m.optionName && r.name == m.optionName; });
        if (!present) merged.push_back(item(r));
      }
    }
    *items = std::move(merged);
  } else {
    for (const FeatureRecord& r : cached) {
      if (r.hasValue == 1) items->push_back(item(r));
    }
  }
  // The texts copied from the cache are display keys, not final wording, so every item leaves with
  // an empty text.
  for (OptionItem& i : *items) i.displayText.clear();
  return S_OK;
}

// Fills the sizes and the margin of a dot record from a paper entry. The caller sets name and
// valid. Width and Height are in hundredths of a millimetre, so 2100 tenths become 21000.
void DeviceModel::ComputePaper(const BYTE* e, PaperDotRecord* rec) const {
  int32_t width = I32(e, 24), length = I32(e, 28);
  int32_t margin = 100, resolution = 600;
  if (width > 0 && length > 0) {
    // The margin sources are tried in order, each with its own flag: dots together with a
    // resolution, then tenths of a millimetre, then 72nds of an inch, where 12 gives 100 dots. A
    // negative margin passes to the next source, and 100 dots remain when none fits.
    if (I32(e, 292) != 0 && I32(e, 156) >= 0) {
      margin = I32(e, 156);
      resolution = I32(e, 152);
    } else if (I32(e, 288) != 0 && I32(e, 136) >= 0) {
      margin = ToDots(I32(e, 136));
    } else if (I32(e, 296) != 0 && I32(e, 272) >= 0) {
      margin = Clamp32(int64_t(I32(e, 272)) * 600 / 72);
    }
  }
  rec->Width = Clamp32(int64_t(width) * 10);
  rec->Height = Clamp32(int64_t(length) * 10);
  // The entry may state its size in dots, and those numbers are then used as they stand. Only the
  // margin is taken off, once for each of the two sides.
  if (I32(e, 40) != 0) {
    rec->WidthDot = I32(e, 48);
    rec->HeightDot = I32(e, 52);
    rec->PrintableWidthDot = Clamp32(int64_t(rec->WidthDot) - 2 * int64_t(margin));
    rec->PrintableHeightDot = Clamp32(int64_t(rec->HeightDot) - 2 * int64_t(margin));
  } else {
    // A resolution of 0 would make the printable size minus twice the margin. With 600 and a
    // margin of 100, a width of 2100 gives 4960 - 200 = 4760.
    if (resolution == 0) resolution = 600;
    rec->WidthDot = ToDots(width);
    rec->HeightDot = ToDots(length);
    rec->PrintableWidthDot = Clamp32(int64_t(ToThousandths(width)) * resolution / 1000 - 2 * int64_t(margin));
    rec->PrintableHeightDot = Clamp32(int64_t(ToThousandths(length)) * resolution / 1000 - 2 * int64_t(margin));
  }
  rec->MarginDot = margin;
}

HRESULT DeviceModel::ReadChain(DWORD table, const ModelTableHeader& header, const ModelTableInfo& info,
                               FeatureRecordList* records) {
  (void)table;
  // This table is a linked chain, not an order list. The loop is bounded by the count, so links
  // that form a ring still come to an end.
  DWORD offset = header.dwFirstEntry;
  for (DWORD i = 0; i < info.count; ++i) {
    // The chain ended before the stated count. The records read so far stay in the list, and the
    // caller decides whether to use them.
    if (offset == 0) return E_FAIL;
    ModelTableEntry entry;
    if (!ReadModelDataRecord(file_, offset, sizeof(entry), &entry)) return E_FAIL;
    FeatureRecord r;
    r.name = ReadText8(entry.dwKey);
    std::string label = StripAccelerator(ReadText8(entry.dwValue8));
    r.displayKey = label.empty() ? r.name : label;
    records->push_back(std::move(r));
    offset = entry.dwNext;
  }
  return S_OK;
}

// Decodes one table into records and appends them to the list. Along the way it feeds the section
// cache, the option cache and the paper tables, so those depend on which features were asked for
// before.
HRESULT DeviceModel::ReadOptions(const char* effectiveName, DWORD table, bool viaSection, FeatureRecordList* list) {
  ModelTableHeader header;
  ModelTableInfo info;
  if (!ReadModelTableHeader(file_, table, &header) || !ReadModelTableInfo(file_, table + kModelTableInfoOffset, &info)) {
    return E_FAIL;
  }
  const int kind = GetFeatureKindOf(effectiveName);
  FeatureRecordList records;
  HRESULT hr = S_OK;
  try {
    if (kind == 10) {
      hr = ReadChain(table, header, info, &records);
      // Stored only after a complete chain, because GetFeatureOptions answers later requests from
      // these pairs without going back to the file.
      if (viaSection && SUCCEEDED(hr)) {
        auto& pairs = sectionCache_[effectiveName];
        pairs.clear();
        for (const FeatureRecord& r : records) pairs.emplace_back(r.name, r.displayKey);
      }
    } else if (kind == 9) {
      // The watermark list does not come from the model data.
    } else {
      const KindLayout& layout = kKindLayouts[kind];
      // Output papers copy their dots from the normal papers, so the paper table has to be filled
      // first. The list itself is thrown away; only the side effect counts.
      if (kind == 4 && info.count > 0 && paperTable_.empty()) {
        FeatureRecordList papers;
        GetFeatureOptions("PaperSize", &papers);
      }
      const DWORD count = OrderListCount(header, info, file_->cbImage);
      std::vector<BYTE> entry(layout.size);
      for (DWORD i = 0; i < count; ++i) {
        DWORD at = 0;
        if (!ReadModelDataDword(file_, info.dwDisplayOrder + 4 * i, &at) ||
            !ReadModelDataRecord(file_, at, layout.size, entry.data())) {
          continue;
        }
        FeatureRecord r;
        r.name = ReadText8(I32(entry.data(), 0));
        // An option without a key cannot be named in a document or matched;
        // such an entry is passed over like one that cannot be read.
        if (r.name.empty()) continue;
        std::string alt = ReadText8(I32(entry.data(), 4));
        r.displayKey = !alt.empty() ? alt : r.name;
        // The schema name is the field that begins here and ends at its zero or, failing that, at
        // the end of the entry.
        if (layout.schemaAt >= 0) r.schemaName = FieldText(entry.data(), layout.schemaAt, layout.size - layout.schemaAt);
        if (layout.valueAt >= 0) {
          r.value = I32(entry.data(), layout.valueAt);
          r.hasValue = 1;
        } else if (layout.valueAt == -2) {
          // The position in the order list, not in the result: after a skipped entry 1, the next
          // option still gets 2.
          r.value = int32_t(i);
          r.hasValue = 1;
        }
        if (kind == 5 && !r.name.empty()) {
          PaperDotRecord p;
          ComputePaper(entry.data(), &p);
          p.name = r.name;
          p.valid = 1;
          bool present = std::any_of(paperTable_.begin(), paperTable_.end(),
                                     [&](const PaperDotRecord& q) { return q.name == p.name; });
          // Papers without a size get no dot record but remain in the option list. The name check
          // keeps a repeated read from adding a paper twice.
          if (I32(entry.data(), 24) > 0 && I32(entry.data(), 28) > 0 && !present) paperTable_.push_back(p);
        } else if (kind == 4 && !r.name.empty()) {
          // "OutA4" is the output form of "A4" and takes a copy of that paper's dots under its own
          // name. At least one character must follow "Out", and without a matching paper no record
          // is made.
          size_t out = r.name.find("Out");
          if (out != std::string::npos && out + 3 < r.name.size()) {
            std::string paper = r.name.substr(out + 3);
            for (const PaperDotRecord& q : paperTable_) {
              if (q.name == paper) {
                PaperDotRecord copy = q;
                copy.name = r.name;
                outputPaperTable_.push_back(copy);
                break;
              }
            }
          } else if (std::none_of(outputPaperTable_.begin(), outputPaperTable_.end(),
                                  [&](const PaperDotRecord& q) { return q.name == r.name; })) {
            PaperDotRecord p;
            p.name = r.name;
            // An output paper of its own is measured from its entry. Without a size, only the name
            // and the standard margin of 100 dots are filled in here, and valid is not set.
            if (I32(entry.data(), 24) > 0 && I32(entry.data(), 28) > 0) {
              ComputePaper(entry.data(), &p);
              p.valid = 1;
            } else {
              p.MarginDot = 100;
            }
            outputPaperTable_.push_back(p);
          }
        }
        records.push_back(std::move(r));
      }
    }
  } catch (const std::exception&) {
    // What was decoded before the exception is still handed over, but nothing goes into the option
    // cache, so the next request reads the table again.
    list->insert(list->end(), records.begin(), records.end());
    return hr;
  }
  switch (kind) {
    case 0: case 1: case 3: case 4: case 5: case 7: case 8:
      // Stores the records as read, before ApplyFeatureRules has touched them. The rules therefore
      // have to run again on every answer taken from the cache. Kinds 2, 6, 9 and 10 are not
      // stored at this point.
      if (SUCCEEDED(hr)) optionCache_.emplace(effectiveName, records);
      break;
    default:
      break;
  }
  list->insert(list->end(), records.begin(), records.end());
  return hr;
}

// Appends the options to the list, which may already hold others; ApplyFeatureRules relies on this
// to join two features. A name with neither table nor section adds nothing.
HRESULT DeviceModel::GetFeatureOptions(const char* name, FeatureRecordList* list) {
  if (!name || !*name || !list) return E_INVALIDARG;
  if (!file_) return E_FAIL;
  uint32_t enabled = 1;
  // Tested under the name the caller gave, before it is mapped. If no settings are loaded the call
  // fails and the feature counts as enabled.
  if (SUCCEEDED(IsFeatureEnabled(name, &enabled)) && !enabled) {
    list->clear();
    return S_OK;
  }
  // Starts as null because GetCopySecurityName can succeed without writing to it.
  const char* cse = nullptr;
  std::string effective = name;
  if (SUCCEEDED(GetCopySecurityName(name, &cse)) && cse) effective = cse;

  HRESULT hr = S_OK;
  auto cached = optionCache_.find(effective);
  if (cached != optionCache_.end()) {
    list->insert(list->end(), cached->second.begin(), cached->second.end());
  } else {
    if (effective == "BindingEdge") {
      const char* v = nullptr;
      hr = GetFeatureSetting("BindingEdge", &v);
      // Only "4Bind" selects the printer table. A missing setting, like every other value, falls
      // to the MFP one.
      effective = v && std::strcmp(v, "4Bind") == 0 ? "BindingEdge_PRN_Portrait" : "BindingEdge_MFP";
    } else if (effective == "CPE_String") {
      const char* v = nullptr;
      hr = GetFeatureSetting("CopyProtect_DlgType", &v);
      if (v && std::strcmp(v, "TYPE3") == 0) effective = "CPE_StringTYPE3_op";
    }
    DWORD table = FindModelDataTable(file_, effective.c_str());
    bool viaSection = false;
    if (!table) {
      const char* section = FindFeatureSection(effective);
      if (!section) return hr;
      // From here on the section name stands in for the feature, both for the pairs cache and for
      // the rules applied at the end.
      effective = section;
      viaSection = true;
      if (const auto* pairs = SectionPairs(effective)) {
        // A section read before answers from what it stored.
        for (const auto& [key, text] : *pairs) {
          FeatureRecord r;
          r.name = key;
          r.displayKey = text;
          list->push_back(std::move(r));
        }
        ApplyFeatureRules(effective, list);
        return S_OK;
      }
      table = FindModelDataTable(file_, effective.c_str());
      if (!table) return hr;
    }
    hr = ReadOptions(effective.c_str(), table, viaSection, list);
  }
  ApplyFeatureRules(effective, list);
  if (effective == "InTray") {
    // The number of trays this list offers. Set, not added to, so asking
    // for the list again does not count its trays twice.
    inTrayCount_ = uint32_t(std::count_if(list->begin(), list->end(),
                                          [](const FeatureRecord& r) { return r.name != "InTrayAuto"; }));
  }
  return hr;
}

// Adjusts a freshly filled list by the settings of the model. The name is the effective one that
// GetFeatureOptions arrived at, not always the one requested. At most one branch applies.
void DeviceModel::ApplyFeatureRules(const std::string& name, FeatureRecordList* list) {
  if (name == "BindingEdge_PRN_Portrait") {
    // The landscape options are appended to the same list through a nested call. That name has no
    // branch of this kind, so the nesting stops there.
    GetFeatureOptions("BindingEdge_PRN_Landscape", list);
  } else if (name == "BookletBinding_Port") {
    GetFeatureOptions("BookletBinding_Land", list);
  } else if (name == "SelectColor") {
    uint32_t twoColor = 1;
    if (SUCCEEDED(IsFeatureEnabled("2Color", &twoColor)) && !twoColor) RemoveNamed(list, "2Color");
  } else if ((name == "FrontCover" || name == "BackCover") && !list->empty()) {
    const char* v = nullptr;
    if (SUCCEEDED(GetFeatureSetting("FCoverPrint", &v)) && v) {
      static const char* const kDriverFront[] = {"Blank_FCover_PJL", "Print_FCover_PJL"};
      static const char* const kDriverBack[] = {"Blank_BCover_PJL", "Print_BCover_PJL"};
      static const char* const kDeviceFront[] = {"Blank_FCover", "Print_S_FCover", "Print_D_FCover"};
      static const char* const kDeviceBack[] = {"Blank_BCover", "Print_S_BCover", "Print_D_BCover"};
      const bool front = name == "FrontCover";
      // These are the names to take out, not to keep: with "Driver" the _PJL options go, with
      // every other value the plain ones. If the setting is absent, both sets stay.
      const std::span<const char* const> removed =
          std::strcmp(v, "Driver") == 0 ? (front ? std::span<const char* const>(kDriverFront) : kDriverBack)
                                        : (front ? std::span<const char* const>(kDeviceFront) : kDeviceBack);
      for (const char* n : removed) RemoveNamed(list, n);
    }
  } else if (name == "Smoothing_op" || name == "Thinning_op") {
    for (FeatureRecord& r : *list) {
      // The value comes from the name: an option "Level12" would hand "12" to ParseDecimalInt. A
      // name without a digit keeps the value it had.
      size_t digit = r.name.find_first_of("0123456789");
      if (digit == std::string::npos) continue;
      r.value = ParseDecimalInt(r.name.c_str() + digit);
      r.hasValue = 1;
    }
  } else if (name == "Ovl_Pages" && !list->empty()) {
    const char* v = nullptr;
    if (SUCCEEDED(GetFeatureSetting("SoftOverlay_DlgType", &v))) {
      // Exactly one of the two options is taken out, and an absent setting counts as not "TYPE2".
      RemoveNamed(list, v && std::strcmp(v, "TYPE2") == 0 ? "Ovl_FirstPage" : "Ovl_FirstPageOnly");
    }
  } else if (name == "WM_Color" && !list->empty()) {
    if (IsFeatureSettingEqual("WatermarkColor", "TypeMono")) {
      // A mono model keeps a single option: the colour setting, renamed to the text density.
      // GetParameterRange makes the same change of name when asked for its range.
      FeatureRecordList kept;
      for (FeatureRecord& r : *list) {
        if (r.name == "WM_ColorSetting") {
          r.name = "WM_TextDensity";
          kept.push_back(r);
          break;
        }
      }
      *list = std::move(kept);
    } else {
      RemoveNamed(list, "WM_TextDensity");
    }
  } else if (!list->empty()) {
    static const char* const kCse[] = {"CSE_String", "CSE_TextSize", "CSE_TextAngle", "CSE_CP_Color",
                                       "CSE_CP_Placement", "CSE_CP_Pattern", "CSE_CP_Effect"};
    for (int type = 0; type < 7; ++type) {
      // RenameCopySecurityOptions checks the "TYPE2" mode itself, so no test is needed here.
      if (name == kCse[type]) RenameCopySecurityOptions(kCse[type], type, list);
    }
  }
}

// Completes two sets of cached options that the model tables leave incomplete: the schema names of
// the output papers, and the values and schema names of the tray features.
void DeviceModel::LoadAdjustedTrayOptions() {
  FeatureRecordList papers, outs;
  GetFeatureOptions("PaperSize", &papers);
  GetFeatureOptions("OutPaperSize", &outs);
  if (!papers.empty() && !outs.empty()) {
    // Changes the cached records themselves; the copy in outs only shows that there are output
    // papers. Later calls of GetFeatureOptions then see the new schema names.
    auto cached = optionCache_.find("OutPaperSize");
    if (cached != optionCache_.end()) {
      for (FeatureRecord& r : cached->second) {
        auto partner = std::find_if(papers.begin(), papers.end(),
                                    [&](const FeatureRecord& p) { return r.name == "Out" + p.name; });
        // "OutA4" takes the schema name of "A4". An output paper without such a partner gets one
        // made from its own name behind the namespace placeholder.
        r.schemaName = partner != papers.end() ? partner->schemaName : "%s{NS(qzpse)}" + r.name;
      }
    }
  }
  const TrayRowTable rows = LoadTrayRowTable(file_);
  static const char* const kTrayFeatures[kTrayColumns] = {"FCoverTray",  "BCoverTray",   "SeparatePageTray",
                                                          "OHPIntTray",  "PIFrontCover", "PIBackCover",
                                                          "PerPageListPaperSrc"};
  for (int column = 0; column < kTrayColumns; ++column) {
    FeatureRecordList list;
    GetFeatureOptions(kTrayFeatures[column], &list);
    for (FeatureRecord& r : list) {
      for (int i = 0; i < kTrayRowCount; ++i) {
        // Each tray feature has its own column of option names in the shared rows. The first row
        // whose name matches supplies the value, and the search stops.
        if (r.name != rows[i].columns[column]) continue;
        r.value = rows[i].value;
        r.hasValue = 1;
        // The "SAMEASBODY" row keeps its own value but borrows the schema name of row 0.
        const TrayRow& schemaRow = std::strcmp(rows[i].key, "SAMEASBODY") == 0 ? rows[0] : rows[i];
        r.schemaName = schemaRow.schemaName;
        break;
      }
    }
    // emplace does not replace an entry, so a list already in the cache under this name stays as
    // it is.
    if (!list.empty()) optionCache_.emplace(kTrayFeatures[column], list);
  }
}

void DeviceModel::LoadDisplayNames() {
  DWORD table = FindModelDataTable(file_, "XpsDispName");
  ModelTableHeader header;
  ModelTableInfo info;
  if (!ReadModelTableHeader(file_, table, &header) || !ReadModelTableInfo(file_, table + kModelTableInfoOffset, &info)) {
    return;
  }
  FeatureRecordList records;
  // The result is ignored on purpose of use: a chain that breaks off still yields the names read
  // before the break, and these are stored.
  ReadChain(table, header, info, &records);
  auto& pairs = sectionCache_["XpsDispName"];
  for (const FeatureRecord& r : records) pairs.emplace_back(r.name, r.displayKey);
}

// --- papers, ranges, ticket properties

HRESULT DeviceModel::LoadHalfPaperSizes(FeatureRecordList* list) {
  // Collects the half-size papers in display order, adding an option to the list, a dot record to
  // halfPaperTable_ and, for papers with a named half, a pair of ids for GetHalfPaperId.
  if (!list || !file_) return E_INVALIDARG;
  DWORD table = FindModelDataTable(file_, "PaperSize");
  ModelTableHeader header;
  ModelTableInfo info;
  if (!table) return S_OK;
  if (!ReadModelTableHeader(file_, table, &header) || !ReadModelTableInfo(file_, table + kModelTableInfoOffset, &info)) {
    return S_OK;
  }
  if (info.dwDisplayOrder == 0) return E_FAIL;
  const DWORD count = OrderListCount(header, info, file_->cbImage);
  std::vector<BYTE> e(kPaperEntry);
  for (DWORD i = 0; i < count; ++i) {
    DWORD at = 0;
    if (!ReadModelDataDword(file_, info.dwDisplayOrder + 4 * i, &at) || !ReadModelDataRecord(file_, at, kPaperEntry, e.data())) {
      continue;
    }
    std::string key = ReadText8(I32(e.data(), 0));
    std::string halfName = FieldText(e.data(), 448, 32);
    FeatureRecord r;
    int32_t halfWidth = 0, halfLength = 0, resolution = 0, widthDot = 0, heightDot = 0;
    bool givenDots = false;
    bool paired = false;
    // The user paper has no stored half, so it is worked out by halving the length and turning the
    // sheet: 2100 by 2970 becomes 1485 by 2100.
    if (key == "UserPaper") {
      r.name = key;
      r.schemaName = FieldText(e.data(), 312, 128);
      r.value = I32(e.data(), 16);
      halfWidth = I32(e.data(), 28) / 2;
      halfLength = I32(e.data(), 24);
    } else if (!halfName.empty()) {
      r.name = halfName;
      r.schemaName = FieldText(e.data(), 492, 128);
      r.value = I32(e.data(), 480);
      halfWidth = I32(e.data(), 484);
      halfLength = I32(e.data(), 488);
      if (I32(e.data(), 620) != 0) {
        givenDots = true;
        resolution = I32(e.data(), 624);
        widthDot = I32(e.data(), 628);
        heightDot = I32(e.data(), 632);
      }
      paired = true;
    } else {
      continue;
    }
    r.hasValue = 1;
    list->push_back(r);
    // The option is already in the list at this point. Without a usable size in millimetres or
    // dots, it only goes without a dot record.
    if (!((halfWidth > 0 && halfLength > 0) || (givenDots && widthDot > 0 && heightDot > 0))) continue;
    // The margin starts at 0 here, not at the 100 dots of ComputePaper, and only the first two
    // margin sources are consulted.
    int32_t margin = 0;
    if (I32(e.data(), 292) > 0 && I32(e.data(), 156) >= 0) {
      margin = I32(e.data(), 156);
      if (resolution == 0) resolution = I32(e.data(), 152);
    } else if (I32(e.data(), 288) > 0 && I32(e.data(), 136) >= 0) {
      margin = ToDots(I32(e.data(), 136));
    }
    PaperDotRecord p;
    p.name = r.name;
    p.Width = Clamp32(int64_t(halfWidth) * 10);
    p.Height = Clamp32(int64_t(halfLength) * 10);
    if (givenDots) {
      p.WidthDot = widthDot;
      p.HeightDot = heightDot;
      p.PrintableWidthDot = Clamp32(int64_t(widthDot) - 2 * int64_t(margin));
      p.PrintableHeightDot = Clamp32(int64_t(heightDot) - 2 * int64_t(margin));
    } else {
      int32_t res = resolution == 0 ? 600 : resolution;
      p.WidthDot = ToDots(halfWidth);
      p.HeightDot = ToDots(halfLength);
      p.PrintableWidthDot = Clamp32(int64_t(ToThousandths(halfWidth)) * res / 1000 - 2 * int64_t(margin));
      p.PrintableHeightDot = Clamp32(int64_t(ToThousandths(halfLength)) * res / 1000 - 2 * int64_t(margin));
    }
    p.MarginDot = margin;
    p.valid = 1;
    // A name already in the table is not added again, so running this method twice does not grow
    // it.
    if (std::none_of(halfPaperTable_.begin(), halfPaperTable_.end(),
                     [&](const PaperDotRecord& q) { return q.name == p.name; })) {
      halfPaperTable_.push_back(p);
      // Pairs the value of the full paper with that of its half. The user paper is left out
      // because its half was computed and carries the same value.
      if (paired) halfPaperIdMap_.emplace_back(I32(e.data(), 16), r.value);
    }
  }
  // Stores the whole list, including records the caller had put in before the call. An earlier
  // entry under this name is kept.
  if (!list->empty()) optionCache_.emplace("XPS_OutHalfPaperSize", *list);
  return S_OK;
}

// Answers the first pair whose full paper has this value. With E_FAIL, *out is left unwritten.
HRESULT DeviceModel::GetHalfPaperId(int32_t paperValue, int32_t* out) const {
  if (!out) return E_INVALIDARG;
  for (const auto& [paper, half] : halfPaperIdMap_) {
    if (paper == paperValue) {
      *out = half;
      return S_OK;
    }
  }
  return E_FAIL;
}

namespace {

// The names are also the keys by which AddPaperDotProperties finds the values to overwrite, so
// they must match those used in the property map.
PropertyPairs PaperPairs(const PaperDotRecord& r) {
  return {{"Width", r.Width},
          {"Height", r.Height},
          {"WidthDot", r.WidthDot},
          {"HeightDot", r.HeightDot},
          {"MarginDot", r.MarginDot},
          {"PrintableWidthDot", r.PrintableWidthDot},
          {"PrintableHeightDot", r.PrintableHeightDot}};
}

}  // namespace

// Puts the dot records into the property map under three paper features. The tables must have been
// filled before, by reading the paper lists and by LoadHalfPaperSizes.
HRESULT DeviceModel::AddPaperDotProperties(const FeatureItemMap* features, FeaturePropertyMap* properties) const {
  if (!features || !properties) return E_INVALIDARG;
  try {
    const std::pair<const char*, const std::vector<PaperDotRecord>*> tables[] = {
        {"PageQZdmPaperSize", &paperTable_},
        {"PageQZdmOutputPaperSize", &outputPaperTable_},
        {"PageQZdmOutputHalfPaperSize", &halfPaperTable_}};
    for (const auto& [feature, table] : tables) {
      auto items = features->find(feature);
      auto options = properties->find(feature);
      if (items == features->end() || options == properties->end()) {
        // With no items or no properties to merge with, the feature gets a new map keyed by the
        // paper names. An empty table adds no feature.
        OptionPropertyMap built;
        for (const PaperDotRecord& r : *table) built.emplace(r.name, PaperPairs(r));
        if (!built.empty()) properties->emplace(feature, std::move(built));
        continue;
      }
      for (const PaperDotRecord& r : *table) {
        if (r.valid != 1) continue;
        const OptionItem* match = nullptr;
        for (const OptionItem& i : items->second) {
          if (i.optionName && r.name == i.optionName) {
            match = &i;
            break;
          }
        }
        if (!match) {
          // A paper that no item mentions is still published, under its own name instead of an
          // option key.
          options->second.emplace(r.name, PaperPairs(r));
          continue;
        }
        std::string key = match->optionKey ? match->optionKey : "";
        auto entry = options->second.find(key);
        if (entry == options->second.end()) {
          options->second.emplace(key, PaperPairs(r));
          continue;
        }
        // The option already has properties, so only the values of names it already holds are
        // replaced. Nothing is added to it.
        for (const auto& [pname, pvalue] : PaperPairs(r)) {
          for (auto& pair : entry->second) {
            if (pair.first == pname) pair.second = pvalue;
          }
        }
      }
    }
    // Done after the loop, because this feature copies the finished properties of the normal
    // papers for the option keys it shares with them.
    auto tab = features->find("JobQZdmPerPageSettingTabPaperSize");
    auto paper = properties->find("PageQZdmPaperSize");
    if (tab != features->end() && paper != properties->end()) {
      OptionPropertyMap built;
      for (const OptionItem& i : tab->second) {
        if (!i.optionKey) continue;
        auto found = paper->second.find(i.optionKey);
        if (found != paper->second.end() && !found->second.empty()) built.emplace(i.optionKey, found->second);
      }
      if (!built.empty()) properties->emplace("JobQZdmPerPageSettingTabPaperSize", std::move(built));
    }
  } catch (const std::exception&) {
  }
  return S_OK;
}

// Kinds run from -8 to -2 and decide how the range record is read. A missing range is not an
// error: the result is S_OK with *found at 0, so callers must look at both. The range is given as
// default, minimum, maximum.
HRESULT DeviceModel::GetParameterRange(const char* name, int kind, ParameterRange* range, uint32_t* found,
                                       const char* propertyName) const {
  if (!name || !*name || !range || kind < -8 || kind > -2) return E_INVALIDARG;
  uint32_t ignored = 0;
  if (!found) found = &ignored;
  std::string key = name;
  if (key == "WM_ColorSetting" && IsFeatureSettingEqual("WatermarkColor", "TypeMono")) key = "WM_TextDensity";
  // Kind -4 belongs to neither group and therefore ends with *found at 0, even when the table can
  // be read.
  const bool text = kind == -3 || kind == -5 || kind == -6;
  const bool integer = kind == -2 || kind == -7 || kind == -8;
  int32_t record[12] = {};  // the 48-byte range record
  DWORD table = file_ ? FindModelDataTable(file_, key.c_str()) : 0;
  ModelTableHeader header;
  ModelTableInfo info;
  bool read = table && ReadModelTableHeader(file_, table, &header) &&
              ReadModelTableInfo(file_, table + kModelTableInfoOffset, &info) &&
              ReadModelDataRecord(file_, table + kModelRangeOffset, sizeof(record), record);
  if (!read) {
    // The text density is the one range with built-in numbers, used when the model has no table
    // for it.
    if (integer && key == "WM_TextDensity") {
      *range = {127, 0, 255};
      *found = 1;
    } else {
      *found = 0;
    }
    return S_OK;
  }
  // The numeric limits are the last three words of the record. The text limits used below lie
  // before them, in words 7 and 8, and hold only for the two types tested in word 6.
  const int32_t minimum = record[9], maximum = record[10], defaultValue = record[11];
  if (text) {
    if (record[6] == 101 || record[6] == 102) {
      *range = {0, record[7], record[8]};
      *found = 1;
    } else {
      *found = 0;
    }
    return S_OK;
  }
  if (!integer) {
    *found = 0;
    return S_OK;
  }
  // 254 becomes 10000 and 100 becomes 3937. The product is formed in 64 bits and the fraction is
  // cut off.
  auto inch = [](int32_t v) { return int32_t(int64_t(v) * 10000 / 254); };
  auto is = [&](std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return key == n; });
  };
  if (is({"UserPaper_Width", "UserPaper_Length"})) {
    // These four properties take the limits in the stored tenths of a millimetre. For others they
    // are turned into thousandths of an inch, so 2100 is reported as 8268.
    const bool asRead = propertyName && (std::strcmp(propertyName, "PageQZdmOrgUserPaperSettingWidthMM") == 0 ||
                                         std::strcmp(propertyName, "PageQZdmOrgUserPaperSettingLengthMM") == 0 ||
                                         std::strcmp(propertyName, "PageQZdmOutUserPaperSettingWidthMM") == 0 ||
                                         std::strcmp(propertyName, "PageQZdmOutUserPaperSettingLengthMM") == 0);
    *range = asRead ? ParameterRange{defaultValue, minimum, maximum}
                    : ParameterRange{ToThousandths(defaultValue), ToThousandths(minimum), ToThousandths(maximum)};
  } else if (is({"ImgShiftMFP_FrontH", "ImgShiftMFP_FrontV", "ImgShiftMFP_BackH", "ImgShiftMFP_BackV"})) {
    *range = {inch(defaultValue), int32_t(int64_t(maximum) * -10000 / 254), inch(maximum)};
  } else if (is({"ImgShiftMFP_FrontI", "ImgShiftMFP_FrontO", "ImgShiftMFP_BackI", "ImgShiftMFP_BackO",
                 "ImgShiftPrn_FrontH", "ImgShiftPrn_FrontV", "ImgShiftPrn_BackH", "ImgShiftPrn_BackV",
                 "BindShift_Front", "BindShift_Back"})) {
    *range = {inch(defaultValue), inch(minimum), inch(maximum)};
  } else if (key == "WM_TextDensity") {
    // The default is inverted, so a stored 55 is reported as 200. The limits of the record are not
    // used; the range is always 0 to 255.
    int32_t d = defaultValue < 0 ? 0 : defaultValue > 255 ? 255 : 255 - defaultValue;
    *range = {d, 0, 255};
  } else {
    *range = {defaultValue, minimum, maximum};
  }
  *found = 1;
  return S_OK;
}

// Replaces the texts of the named items with those of the model. An item the model says nothing
// about keeps its text, so callers can put their defaults in beforehand.
HRESULT DeviceModel::ReadSeparatorPageFonts(std::vector<NamedTextItem>* items) {
  if (!items || items->empty()) return E_INVALIDARG;
  if (!file_) return S_OK;
  DWORD table = FindModelDataTable(file_, "SeparatorPage");
  ModelTableInfo info;
  int32_t record[32];
  if (!table || !ReadModelTableInfo(file_, table + kModelTableInfoOffset, &info) ||
      !ReadModelDataRecord(file_, info.dwDefaultEntry, sizeof(record), record)) {
    return S_OK;
  }
  // The offset is in bytes and must be a multiple of four below 128, because it is divided by four
  // to index the record. Offset 20 is word 5, and the largest, 124, is the last word.
  struct Field {
    const char* item;
    int at;
    bool number;
  };
  static const Field kFields[] = {
      {"TitleFontName", 20, false},    {"TitleFontSizePoint", 24, true},     {"TitleText", 12, false},
      {"UserFontName", 60, false},     {"UserFontSizePoint", 64, true},      {"UserSubjectText", 52, false},
      {"CopyCountFontName", 120, false}, {"CopyCountFontSizePoint", 124, true}, {"CopyCountSubjectText", 112, false},
      {"ModelFontName", 80, false},    {"ModelFontSizePoint", 84, true},
  };
  try {
    for (NamedTextItem& item : *items) {
      for (const Field& f : kFields) {
        if (item.name != f.item) continue;
        int32_t v = record[f.at / 4];
        if (f.number) {
          // A number is stored in the word itself, while a text word holds an offset that
          // ReadText8 follows. Zero or a negative size leaves the item as it was.
          if (v > 0) item.text = std::to_string(v);
        } else if (std::string t = ReadText8(DWORD(v)); !t.empty()) {
          item.text = t;
        }
        break;
      }
    }
    // Read whatever items were asked for and kept in the model, where GetSeparatorTrailerText
    // picks it up.
    if (std::string t = ReadText8(DWORD(record[32 / 4])); !t.empty()) separatorTrailerText_ = t;
  } catch (const std::exception&) {
  }
  return S_OK;
}

// Meant to be called after ReadSeparatorPageFonts, which sets this text. The pointer refers to the
// member itself, so another read of the fonts can make it invalid.
HRESULT DeviceModel::GetSeparatorTrailerText(const char** out) const {
  if (!out) return E_INVALIDARG;
  *out = separatorTrailerText_.c_str();
  return S_OK;
}

}  // namespace zemra::ptprov
