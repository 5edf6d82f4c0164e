// DeviceModel: the print-ticket side's picture of the device family, read
// from the model data file ZEMRAW_D.WRB in the driver directory's "3"
// folder: the feature switches (FeatureSetting), the figure type, the page
// description language, the vendor name, the user paper limits, the option
// lists of every feature (cached as they are read), the paper tables in
// 600 dpi device dots, the parameter ranges, the separator-page texts and
// the filter-control properties every print ticket carries.
//
// Construction never fails: a missing or unreadable file gives an empty
// model whose queries answer E_FAIL (GetFeatureSetting, IsFeatureEnabled,
// GetFeatureOptions) or empty texts. Every read goes through the model data
// reader, so a damaged file reads as missing data. Texts and lists handed
// out stay valid until the model is destroyed. A model belongs to one owner
// and has no lock of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "capability_records.h"
#include "model_data_file.h"
#include "plat/types.h"

namespace zemra::ptprov {

class PrintTicketDocument;

struct FeatureSettingEntry {
  std::string name;
  std::string value;
};

// One option of a model feature.
struct FeatureRecord {
  std::string name;        // the option key
  std::string schemaName;  // print-schema name, possibly with "%s{NS(qzpse)}" in front
  std::string displayKey;  // key or text that names the option to the user
  int32_t value = 0;
  uint32_t hasValue = 0;  // 1 when value is meaningful
};
using FeatureRecordList = std::vector<FeatureRecord>;

// One paper size in hundredths of a millimetre (Width, Height) and 600 dpi
// dots.
struct PaperDotRecord {
  std::string name;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t WidthDot = 0;
  int32_t HeightDot = 0;
  int32_t MarginDot = 0;
  int32_t PrintableWidthDot = 0;
  int32_t PrintableHeightDot = 0;
  uint32_t valid = 0;
};

// Per feature name, per option name, the (property name, value) pairs that
// the option carries into a document.
using PropertyPairs = std::vector<std::pair<std::string, int32_t>>;
using OptionPropertyMap = std::map<std::string, PropertyPairs>;
using FeaturePropertyMap = std::map<std::string, OptionPropertyMap>;
using FeatureItemMap = std::map<std::string, OptionItemList>;

// {default, minimum, maximum} of a parameter.
struct ParameterRange {
  int32_t defaultValue = 0;
  int32_t minimum = 0;
  int32_t maximum = 0;
};

// An item of the separate page's texts: a name and its 8-bit text.
struct NamedTextItem {
  std::string name;
  std::string text;
};

// Units: thousandths of an inch from tenths of a millimetre, and 600 dpi dots
// from tenths of a millimetre (integer arithmetic, truncating).
int32_t ToThousandths(int32_t tenthsMm);
int32_t ToDots(int32_t tenthsMm);
// Hundredths of a millimetre to 600 dpi dots, rounded half up; 0 for n <= 0.
int32_t ToDots600(int32_t hundredthsMm);

class DeviceModel {
 public:
  // Reads <driver directory>\3\ZEMRAW_D.WRB.
  DeviceModel();
  // That file's path; empty when the directory leaves it no room.
  static std::u16string DriverModelPath();
  // Reads the model data file at `path` (the driver-directory form above
  // calls this).
  explicit DeviceModel(const WCHAR* path);
  virtual ~DeviceModel();
  DeviceModel(const DeviceModel&) = delete;
  DeviceModel& operator=(const DeviceModel&) = delete;

  bool HasModelFile() const { return file_ != nullptr; }
  // The open model file, for readers of their own; null once closed.
  ModelDataFile* DataFile() const { return file_; }
  // Closes the model file; the model then answers from what it read.
  void CloseModelFile();

  // --- feature settings
  HRESULT GetFeatureSetting(const char* name, const char** value) const;
  HRESULT IsFeatureEnabled(const char* name, uint32_t* enabled) const;
  bool IsFeatureSettingEqual(const char* name, const char* value) const;
  HRESULT GetPdlType(const char** out) const;
  const std::vector<FeatureSettingEntry>& FeatureSettings() const { return featureSettings_; }
  int32_t FigureType() const { return figureType_; }
  const std::string& VendorName() const { return vendorName_; }
  // {width pair, length pair} of large custom and long-length paper.
  const int32_t* LargePaperWidth() const { return largePaperWidth_; }
  const int32_t* LargePaperLength() const { return largePaperLength_; }
  const int32_t* LongPaperWidth() const { return longPaperWidth_; }
  const int32_t* LongPaperLength() const { return longPaperLength_; }

  // Minimum and maximum of a table's range record; false when it cannot be
  // read (the two are then untouched).
  bool ReadRangeLimits(const char* table, int32_t* minimum, int32_t* maximum) const;
  // The papers of the "PaperSize" table in display order, up to the first
  // entry without a key: key, display name, width and length in tenths of a
  // millimetre.
  void ReadPaperList(const std::function<void(const std::string&, const std::u16string&, int32_t, int32_t)>& fn) const;
  // The key of the paper the user's locale prefers: the first paper of the
  // "PaperSize" table (display order) that lists the locale's country, else
  // the table's first entry; empty when the table names none.
  std::string LocaleDefaultPaperKey() const;

  // --- option lists
  HRESULT GetFeatureOptions(const char* name, FeatureRecordList* list);
  HRESULT GetCopySecurityName(const char* name, const char** out) const;
  HRESULT RenameCopySecurityOptions(const char* name, int type, FeatureRecordList* list) const;
  HRESULT GetAdjustedOptionSchemaName(const char* feature, const char* option, const char** out) const;
  HRESULT MergeAdjustedOptionItems(const char* feature, const FeatureRecordList* records, OptionItemList* items) const;
  // The number of input trays the "InTray" options list (InTrayAuto not
  // counted), as the last read of those options found.
  uint32_t InTrayCount() const { return inTrayCount_; }
  // Section cache entry (key, display key) pairs, or null.
  const std::vector<std::pair<std::string, std::string>>* SectionPairs(const std::string& section) const;

  // --- papers, ranges, ticket properties
  const std::vector<PaperDotRecord>& PaperTable() const { return paperTable_; }
  const std::vector<PaperDotRecord>& OutputPaperTable() const { return outputPaperTable_; }
  const std::vector<PaperDotRecord>& HalfPaperTable() const { return halfPaperTable_; }
  HRESULT LoadHalfPaperSizes(FeatureRecordList* list);
  HRESULT GetHalfPaperId(int32_t paperValue, int32_t* out) const;
  // {paper value, half-size paper value} pairs, once LoadHalfPaperSizes ran.
  const std::vector<std::pair<int32_t, int32_t>>& HalfPaperIds() const { return halfPaperIdMap_; }
  HRESULT AddPaperDotProperties(const FeatureItemMap* features, FeaturePropertyMap* properties) const;
  HRESULT GetParameterRange(const char* name, int kind, ParameterRange* range, uint32_t* found,
                            const char* propertyName) const;
  HRESULT ReadSeparatorPageFonts(std::vector<NamedTextItem>* items);
  HRESULT GetSeparatorTrailerText(const char** out) const;
  HRESULT AddFilterControlProperties(PrintTicketDocument* document) const;

 private:
  void Load(const WCHAR* path);
  // The key-value walk over a table of `entrySize`-byte entries; `fn` gets
  // each entry's bytes and returns false to stop. False when the table or
  // its header cannot be read.
  template <typename Fn>
  bool WalkKeyValueTable(const char* table, DWORD entrySize, Fn fn) const;
  void LoadFeatureSettings();
  void LoadFigureType();
  void LoadPdlType();
  void LoadVendorName();
  void LoadPaperLimits(const char* widthTable, const char* lengthTable, int32_t* width, int32_t* length);
  void LoadAdjustedTrayOptions();
  void LoadDisplayNames();
  HRESULT ReadOptions(const char* effectiveName, DWORD table, bool viaSection, FeatureRecordList* list);
  HRESULT ReadChain(DWORD table, const ModelTableHeader& header, const ModelTableInfo& info,
                    FeatureRecordList* records);
  void ApplyFeatureRules(const std::string& name, FeatureRecordList* list);
  std::string ReadText8(DWORD offset) const;
  void ComputePaper(const BYTE* entry, PaperDotRecord* rec) const;

  ModelDataFile* file_ = nullptr;
  std::vector<FeatureSettingEntry> featureSettings_;
  int32_t figureType_ = 2;
  std::vector<PaperDotRecord> paperTable_;
  std::vector<PaperDotRecord> outputPaperTable_;
  std::vector<PaperDotRecord> halfPaperTable_;
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> sectionCache_;
  std::map<std::string, FeatureRecordList> optionCache_;
  std::string separatorTrailerText_;
  uint32_t inTrayCount_ = 0;
  std::string pdlType_;
  std::vector<std::pair<int32_t, int32_t>> halfPaperIdMap_;
  std::string vendorName_;
  int32_t largePaperLength_[2] = {0, 0};
  int32_t largePaperWidth_[2] = {0, 0};
  int32_t longPaperLength_[2] = {0, 0};
  int32_t longPaperWidth_[2] = {0, 0};
};

}  // namespace zemra::ptprov
