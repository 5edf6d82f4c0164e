#include "model_capabilities.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <string_view>

#include "feature_catalogue.h"
#include "keyword_map.h"
#include "per_page_list.h"
#include "platform_lookups.h"
#include "print_schema_ns.h"
#include "user_lists.h"
#include "user_paper_forms.h"

namespace zemra::ptprov {
namespace {

// The most entries of the per-user lists offered: overlay forms numbered in
// four digits, and the ten profiles a profile mode's values reach (128 to
// 137, 256 to 265).
constexpr DWORD kMaxOverlayForms = 9999;
constexpr DWORD kMaxProfiles = 10;

// The keyword section of each catalogue group (kKeywordSections holds the
// paper and cover sections of the print-ticket map first, then the layout,
// finishing, stamp, quality and other maps).
const KeywordSection& SectionOfGroup(int group) {
  static const int kSectionIndex[8] = {0, 0, 2, 3, 1, 4, 5, 6};
  return kKeywordSections[kSectionIndex[group]];
}

struct Header {
  std::size_t row;
  const char* key;
};

std::map<std::string_view, Header> IndexHeaders(const KeywordSection& section) {
  std::map<std::string_view, Header> index;
  for (std::size_t i = 0; i < section.limit && section.rows[i].name[0]; ++i) {
    if (IsKeywordHeader(section.rows[i])) index.emplace(section.rows[i].name, Header{i, section.rows[i].key});
  }
  return index;
}

bool IsDeviceOptionFeature(std::string_view name) {
  for (const char* n : DeviceOptionFeatureTable) {
    if (name == n) return true;
  }
  return false;
}

bool Equals(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// The value the availability table decides a section on.
const char* SettingForAvailability(void* context, const char* key) {
  auto* model = static_cast<DeviceModel*>(context);
  const char* pdl = nullptr;
  const bool havePdl = SUCCEEDED(model->GetPdlType(&pdl));
  const bool postScript = pdl && (Equals(pdl, "PS") || Equals(pdl, "XPS"));
  const char* own = nullptr;
  model->GetFeatureSetting(key, &own);
  if (Equals(key, "Dlg_ColorSetting")) {
    if (model->IsFeatureSettingEqual("Dlg_ColorAdjust", "Disable")) return "NO_COLOR_SETTING";
    if (!havePdl) return own;
    if (!pdl || !*pdl) return "MFP_COLOR_PCL";
    if (postScript) {
      return model->IsFeatureSettingEqual("ColorAdjustIccProf", "Disable") ? "MFP_COLOR_PS_ICCPROF_DISABLE"
                                                                           : "MFP_COLOR_PS";
    }
    return "MFP_COLOR_PCL";
  }
  if (Equals(key, "Dlg_ColorAdjust")) {
    if (!havePdl) return own;
    if (!pdl || !*pdl) return "MFP_COLOR_PCL";
    return postScript ? own : "MFP_COLOR_PCL";
  }
  return own;
}

bool HasOption(DeviceModel* model, const char* feature, const char* option, bool* readable) {
  FeatureRecordList list;
  *readable = SUCCEEDED(model->GetFeatureOptions(feature, &list));
  for (const FeatureRecord& r : list) {
    if (r.name == option) return true;
  }
  return false;
}

class Pass {
 public:
  Pass(DeviceModel* model, PrintCapabilitiesDocument* doc, const TicketPrinter* printer = nullptr)
      : model_(model), doc_(doc), printer_(printer) {}
  HRESULT Run(ModelCapabilityCounts* counts);
  void Collect(std::vector<ModelFeature>* out, std::vector<ModelFeature>* listElements = nullptr);

 private:
  bool IsAvailable(const std::string& name, const char* modelKey);
  void LoadOptionProperties();
  OptionItemList FeatureItems(const std::string& name, const KeywordSection& section, const Header& header, int n);
  HRESULT WriteFeature(const std::string& name, const OptionItemList& items);
  HRESULT WriteParameter(const FeatureTypeRow& type, const ParameterDefRow& def);
  HRESULT Attach(IXMLDOMElement* element) {
    return element ? doc_->AppendToRoot(element, FALSE) : S_OK;
  }
  HRESULT WriteListElements(std::vector<ModelFeature> listElements);
  void AddDynamicOptions(const std::string& name, OptionItemList* items);
  HRESULT WriteFilterControlFeatures();

  DeviceModel* model_;
  PrintCapabilitiesDocument* doc_;
  const TicketPrinter* printer_;
  std::deque<std::string> dynamicKeys_;  // the keys the dynamic options point to
  FeatureItemMap items_;
  FeaturePropertyMap properties_;
  std::vector<NamedTextItem> separatePage_;
  std::map<std::string, std::string> separateDefaults_;
  ComRef<IXMLDOMElement> perPageSetting_;  // the Feature the list elements go in
};

bool Pass::IsAvailable(const std::string& name, const char* modelKey) {
  // Trays the model does not have.
  if (name.rfind("JobQZdmTray", 0) == 0 && name.rfind("JobQZdmTrayAuto", 0) != 0) {
    if (uint32_t(std::atoi(name.c_str() + std::strlen("JobQZdmTray"))) >= model_->InTrayCount()) return false;
  }
  bool readable = false;
  if (name == "JobQZdmPrintQualityICMMethod" || name == "JobQZdmPrintQualityICMTarget") {
    if (!HasOption(model_, "ColorSetting", "Color_ICM", &readable) && readable) return false;
  }
  if (model_->IsFeatureSettingEqual("Overlay_DlgType", "SoftAndPrinter2Overlay")) {
    const char* needed = nullptr;
    if (name.rfind("JobQZdmOverlayDevOvl", 0) == 0) needed = "Ovl_Device_Print";
    if (name == "JobQZdmOverlayPrint" || name == "JobQZdmOverlayList" || name == "JobQZdmOverlayPrintPages" ||
        name == "JobQZdmOverlayPrintPlacement") {
      needed = "Ovl_Host_Print";
    }
    if (name == "JobQZdmOverlayCreate") needed = "Ovl_Host_Create";
    if (needed && !HasOption(model_, "Overlay_Switch", needed, &readable) && readable) return false;
  }
  if (!model_->FeatureSettings().empty() && !IsAvailableByTable(name, SettingForAvailability, model_)) return false;
  if (name == "JobQZdmPrintQualityColoradjustSmoothing") return true;
  if (!modelKey || !*modelKey) return true;
  if (const char* key = FindModelKeyOverride(name)) modelKey = key;
  uint32_t enabled = 0;
  return SUCCEEDED(model_->IsFeatureEnabled(modelKey, &enabled)) && enabled;
}

void Pass::LoadOptionProperties() {
  // The first section of a feature and the first entry of an option win.
  std::string feature, option;
  bool skipFeature = false, skipOption = false;
  for (const OptionPropertyRow& r : OptionPropertyTable) {
    if (r.count > 0 && r.name[0] && !r.text[0]) {
      feature = r.name;
      skipFeature = properties_.count(feature) > 0;
      if (!skipFeature) properties_[feature];
      continue;
    }
    if (r.count > 0 && !r.name[0] && r.text[0]) {
      option = r.text;
      skipOption = skipFeature || properties_[feature].count(option) > 0;
      if (!skipOption) properties_[feature][option];
      continue;
    }
    if (r.count >= 0 || skipOption) continue;
    properties_[feature][option].emplace_back(r.name, int32_t(std::atol(r.text)));
    if (feature == "JobQZdmSeparatePage") separatePage_.push_back({r.name, r.text});
  }
}

OptionItemList Pass::FeatureItems(const std::string& name, const KeywordSection& section, const Header& header,
                                  int n) {
  OptionItemList items;
  const bool adjustable = IsDeviceOptionFeature(name);
  // The option rows after the header.
  std::vector<const KeywordMapRow*> rows;
  for (std::size_t i = header.row + 1; i < section.limit && int(rows.size()) < n; ++i) {
    const KeywordMapRow& row = section.rows[i];
    if (!row.name[0] || IsKeywordHeader(row)) break;
    rows.push_back(&row);
  }
  auto rowItem = [](const KeywordMapRow* row) {
    OptionItem item;
    item.optionKey = row->name;
    item.value = row->value;
    item.optionName = row->key;
    return item;
  };
  if (n <= 0 && !adjustable) return items;
  FeatureRecordList records;
  if (header.key[0] && FAILED(model_->GetFeatureOptions(header.key, &records))) records.clear();
  if (name == "PageQZdmOutputHalfPaperSize") model_->LoadHalfPaperSizes(&records);
  for (FeatureRecord& r : records) r.displayKey.clear();
  if (!records.empty()) {
    if (n > 0 && !adjustable) {
      for (const KeywordMapRow* row : rows) {
        if (!row->key[0]) continue;
        for (const FeatureRecord& r : records) {
          if (r.name != row->key) continue;
          OptionItem item = rowItem(row);
          if (r.hasValue) item.value = r.value;
          if (!r.schemaName.empty()) model_->GetAdjustedOptionSchemaName(header.key, row->key, &item.schemaName);
          items.push_back(std::move(item));
          break;
        }
      }
    } else {
      for (const KeywordMapRow* row : rows) items.push_back(rowItem(row));
      model_->MergeAdjustedOptionItems(header.key, &records, &items);
    }
    if (items.empty()) {
      for (const KeywordMapRow* row : rows) items.push_back(rowItem(row));
    }
  } else {
    for (const KeywordMapRow* row : rows) items.push_back(rowItem(row));
  }
  // Several rows may carry one ticket name ("ON" for a round and a square
  // box): each stays, the name standing for all their values.
  return items;
}

// A feature offers each option once, the first row's.
OptionItemList UniqueOptions(const OptionItemList& items) {
  OptionItemList unique;
  for (const OptionItem& item : items) {
    bool seen = false;
    for (const OptionItem& u : unique) seen |= item.optionKey && u.optionKey && std::strcmp(item.optionKey, u.optionKey) == 0;
    if (!seen) unique.push_back(item);
  }
  return unique;
}

HRESULT Pass::WriteFeature(const std::string& name, const OptionItemList& items) {
  OptionValueMap values;
  auto props = properties_.find(name);
  for (const OptionItem& item : items) {
    if (!item.optionKey) continue;
    if (name == "JobQZdmSeparatePage") {
      if (std::strcmp(item.optionKey, "ON") != 0) continue;
      for (const NamedTextItem& t : separatePage_) values[item.optionKey].texts.emplace_back(t.name, t.text);
      continue;
    }
    if (props == properties_.end()) continue;
    auto option = props->second.find(item.optionKey);
    if (option != props->second.end()) values[item.optionKey].values = option->second;
  }
  ComRef<IXMLDOMElement> feature;
  const OptionItemList unique = UniqueOptions(items);
  HRESULT hr = doc_->AddCapabilityFeature(name.c_str(), &unique, &values, "", "", feature.Out());
  if (FAILED(hr) && !feature) return hr;
  hr = Attach(feature.Get());
  if (FAILED(hr)) return hr;
  if (name == "JobQZdmPerPageSetting") {
    feature->AddRef();
    perPageSetting_.Reset(feature.Get());
  }
  // The custom watermark colour's components are integer parameters.
  if (name == "PageQZdmWatermarkTextFontColor" && values.count("Custom")) {
    const ParameterDefRow* def = FindParameterDef(name);
    for (const auto& [component, ignored] : values["Custom"].values) {
      (void)ignored;
      IntegerParameterDefRecord r;
      r.defaultValue = def ? std::atoi(def->defaultValue) : 0;
      r.minimum = def ? std::atoi(def->minimum) : 0;
      r.maximum = def ? std::atoi(def->maximum) : 255;
      r.multiple = def ? def->multiple : nullptr;
      r.unitType = def ? def->unit : nullptr;
      r.mandatory = "Unconditional";
      std::string ref = name + component + "Custom";
      ComRef<IXMLDOMElement> paramDef;
      if (SUCCEEDED(doc_->BuildIntegerParameterDef(ref.c_str(), &r, paramDef.Out()))) Attach(paramDef.Get());
    }
  }
  return S_OK;
}

HRESULT Pass::WriteParameter(const FeatureTypeRow& type, const ParameterDefRow& def) {
  const int kind = type.n;
  const bool integer = kind == kKindInteger || kind == kKindSigned || kind == kKindUnsigned;
  const bool text = kind == kKindString || kind == kKindText8 || kind == kKindText16;
  std::string defaultText = def.defaultValue;
  if (defaultText.empty()) defaultText = text ? "_Undefined_" : "0";
  ParameterRange range;
  uint32_t found = 0;
  if (def.modelKey[0]) model_->GetParameterRange(def.modelKey, kind, &range, &found, type.name);
  ComRef<IXMLDOMElement> feature, paramDef;
  HRESULT hr;
  if (integer) {
    IntegerParameterDefRecord r;
    r.displayName = def.displayName;
    r.defaultValue = found ? range.defaultValue : std::atoi(defaultText.c_str());
    r.minimum = found ? range.minimum : std::atoi(def.minimum);
    r.maximum = found ? range.maximum : std::atoi(def.maximum);
    r.multiple = def.multiple;
    r.unitType = def.unit;
    r.mandatory = def.mandatory[0] ? def.mandatory : "Unconditional";
    hr = doc_->AddIntegerParameterDef(type.name, &r, feature.Out(), paramDef.Out());
  } else if (text) {
    StringParameterDefRecord r;
    r.displayName = def.displayName;
    r.defaultValue = found ? "_Undefined_" : defaultText.c_str();
    r.minLength = found ? range.minimum : std::atoi(def.minimum);
    r.maxLength = found ? range.maximum : std::atoi(def.maximum);
    r.unitType = def.unit;
    r.mandatory = def.mandatory[0] ? def.mandatory : "Unconditional";
    hr = doc_->AddStringParameterDef(type.name, &r, feature.Out(), paramDef.Out());
  } else {
    // Decimals: 1 + the zeros after the multiple's point before its first
    // other digit.
    int decimals = 1;
    if (const char* point = std::strchr(def.multiple, '.')) {
      for (const char* p = point + 1; *p == '0'; ++p) ++decimals;
    }
    DecimalParameterDefRecord r;
    r.displayName = def.displayName;
    r.defaultValue = std::strtof(defaultText.c_str(), nullptr);
    r.minimum = std::strtof(def.minimum, nullptr);
    r.maximum = std::strtof(def.maximum, nullptr);
    r.multiple = def.multiple;
    r.unitType = def.unit;
    r.mandatory = def.mandatory[0] ? def.mandatory : "Unconditional";
    hr = doc_->AddDecimalParameterDef(type.name, &r, decimals, feature.Out(), paramDef.Out());
  }
  if (FAILED(hr)) return hr;
  hr = Attach(feature.Get());
  if (SUCCEEDED(hr)) hr = Attach(paramDef.Get());
  return hr;
}

void Pass::Collect(std::vector<ModelFeature>* out, std::vector<ModelFeature>* listElements) {
  LoadOptionProperties();
  if (!separatePage_.empty()) model_->ReadSeparatorPageFonts(&separatePage_);
  FeatureRecordList trays;
  model_->GetFeatureOptions("InTray", &trays);  // sets the model's tray count
  for (const CatalogueGroup& group : kCatalogueGroups) {
    const KeywordSection& section = SectionOfGroup(group.number);
    const auto headers = IndexHeaders(section);
    for (std::size_t i = 0; i < group.typeCount; ++i) {
      const FeatureTypeRow& type = group.types[i];
      const std::string name = type.name;
      // The per-page setting list elements are numbered per list entry and
      // built from the user's lists.
      std::vector<ModelFeature>* to = out;
      if (name.find("JobQZdmPerPageSettingListElement") != std::string::npos) {
        if (!listElements) continue;
        to = listElements;
      }
      if (type.n < 0) {
        const ParameterDefRow* def = FindParameterDef(name);
        if (!def || !IsAvailable(name, def->modelKey)) continue;
        to->push_back({name, &type, def, {}, {}});
        continue;
      }
      auto header = headers.find(type.name);
      if (header == headers.end()) continue;
      if (!IsAvailable(name, header->second.key)) continue;
      items_[name] = FeatureItems(name, section, header->second, type.n);
      if (name == "JobQZdmPerPageSettingListElementTabPosition" && items_[name].empty()) {
        // Positions 1 to 15 when the model lists none.
        static const char* const kPositions[15] = {"1", "2", "3", "4", "5", "6", "7", "8",
                                                   "9", "10", "11", "12", "13", "14", "15"};
        for (int p = 0; p < 15; ++p) {
          OptionItem item;
          item.optionKey = kPositions[p];
          item.value = p + 1;
          item.optionName = kPositions[p];
          items_[name].push_back(item);
        }
      }
      to->push_back({name, &type, nullptr, {}, {}});
    }
  }
  model_->AddPaperDotProperties(&items_, &properties_);
  for (std::vector<ModelFeature>* list : {out, listElements}) {
    if (!list) continue;
    for (ModelFeature& f : *list) {
      if (f.def) continue;
      f.items = items_[f.name];
      auto props = properties_.find(f.name);
      if (props != properties_.end()) f.properties = props->second;
    }
  }
}

// Every element a per-page setting list may hold, inside the per-page
// setting's Feature; their ParameterDefs under the root.
HRESULT Pass::WriteListElements(std::vector<ModelFeature> listElements) {
  PerPageListElements lists;
  HRESULT hr = lists.Load(model_, std::move(listElements));
  if (FAILED(hr) || !lists.Offered() || !perPageSetting_) return hr;
  std::vector<ComRef<IXMLDOMElement>> features, defs;
  hr = lists.BuildPerPageListCapabilities(doc_, &features, &defs);
  if (FAILED(hr)) return hr;
  for (ComRef<IXMLDOMElement>& f : features)
    if (FAILED(hr = perPageSetting_->appendChild(f.Get(), nullptr))) return hr;
  for (ComRef<IXMLDOMElement>& d : defs)
    if (FAILED(hr = Attach(d.Get()))) return hr;
  return S_OK;
}

// The features the XPS filters alone read, with the options of the
// features they stand for; "96dpi" and "600dpi" for the resolution.
HRESULT Pass::WriteFilterControlFeatures() {
  auto build = [&](const char* name, const char* source, ComRef<IXMLDOMElement>* out) {
    auto it = items_.find(source);
    if (it == items_.end() || it->second.empty()) return false;
    const OptionItemList unique = UniqueOptions(it->second);
    return SUCCEEDED(doc_->AddCapabilityFeature(name, &unique, nullptr, "", "", out->Out())) && *out;
  };
  auto attach = [&](const char* name, ComRef<IXMLDOMElement>& feature) {
    const std::u16string n(name, name + std::strlen(name));
    doc_->RemoveCapabilityFeature(n.c_str());
    return Attach(feature.Get());
  };
  ComRef<IXMLDOMElement> f;
  if (build("JobQZdmCollateForFilter", "JobQZdmCollate", &f)) attach("JobQZdmCollateForFilter", f);
  if (build("PageQZdmBindingForFilter", "PageQZdmBinding", &(f = {}))) attach("PageQZdmBindingForFilter", f);
  if (model_->IsFeatureSettingEqual("Overlay_DlgType", "SoftAndPrinter2Overlay") &&
      build("JobQZdmOverlayCreate", "JobQZdmOverlayCreate", &(f = {})))
    attach("JobQZdmOverlayCreate", f);
  if (model_->IsFeatureSettingEqual("PrintWithBlack", "Driver") &&
      build("JobQZdmPrintWithBlackForFilter", "JobQZdmPrintWithBlack", &(f = {}))) {
    ComRef<IXMLDOMElement> target;
    if (build("JobQZdmPrintWithBlackTargetForFilter", "JobQZdmPrintWithBlackTarget", &target)) {
      doc_->RemoveCapabilityFeature(u"JobQZdmPrintWithBlackTargetForFilter");
      f->appendChild(target.Get(), nullptr);
    }
    attach("JobQZdmPrintWithBlackForFilter", f);
  }
  OptionItemList resolutions(2);
  resolutions[0].optionKey = "96dpi";
  resolutions[1].optionKey = "600dpi";
  HRESULT hr = doc_->AddCapabilityFeature("JobQZdmPrintQualityResolutionForFilter", &resolutions, nullptr, "", "",
                                          (f = {}).Out());
  if (FAILED(hr)) return hr;
  return attach("JobQZdmPrintQualityResolutionForFilter", f);
}

// The options of the printer's and the user's own lists, after the
// model's. A list that cannot be read offers none.
void Pass::AddDynamicOptions(const std::string& name, OptionItemList* items) {
  auto add = [&](std::string key, const char* schema = nullptr) {
    OptionItem item;
    item.optionKey = dynamicKeys_.emplace_back(std::move(key)).c_str();
    item.schemaName = schema;
    items->push_back(std::move(item));
  };
  // The stamps the machine holds may be chosen as the copy-protect string.
  if (name == "JobQZdmCopyProtectStringType") {
    auto machine = items_.find("JobQZdmCopyProtectStringTypeMachine");
    if (machine == items_.end()) return;
    for (const OptionItem& item : machine->second)
      if (item.optionKey && *item.optionKey) add(item.optionKey);
    return;
  }
  if (!printer_ || !printer_->handle || printer_->path.empty()) return;
  const std::string& vendor = model_->VendorName();
  auto numbered = [](int n) {
    char key[16];
    std::snprintf(key, sizeof(key), "List%04d", n);
    return std::string(key);
  };
  // A count stored under the printer's per-user key (or a subkey of it);
  // counts past `most` read as 0.
  auto userCount = [&](const char16_t* subkey, const char16_t* value, DWORD most) {
    RegistryKey key(vendor.c_str(), printer_->handle, printer_->path.c_str());
    DWORD n = 0, size = sizeof(n);
    if (FAILED(key.Open(printer_->path.c_str(), subkey)) || FAILED(key.QueryValue(value, &n, &size, nullptr)) ||
        size != sizeof(n) || n > most)
      n = 0;
    return int(n);
  };
  if (name == "PageQZdmWatermarkList") {
    WatermarkListReader reader(vendor.c_str(), printer_->handle, printer_->path.c_str());
    DWORD count = 0;
    if (FAILED(reader.GetCount(&count))) return;
    for (DWORD i = 1; i <= std::min<DWORD>(count, kMaxWatermarkOrder); ++i) add(numbered(int(i)));
  } else if (name == "JobQZdmOverlayList" || name == "JobQZdmOtherOverlayList") {
    const int count = userCount(nullptr, u"FormCount", kMaxOverlayForms);
    for (int i = 1; i <= count; ++i) add(numbered(i));
  } else if (name == "JobQZdmPrintQualityColoradjustSimulationProfileMode" ||
             name.rfind("JobQZdmPrintQualityColoradjustRGBColorProfileModeFor", 0) == 0 ||
             name.rfind("JobQZdmPrintQualityColoradjustDestinationProfileModeFor", 0) == 0) {
    const bool simulation = name == "JobQZdmPrintQualityColoradjustSimulationProfileMode";
    const bool rgb = name.find("RGBColorProfile") != std::string::npos;
    const int count = userCount(simulation ? u"Printer Resident\\Simulation Profiles"
                                : rgb      ? u"Printer Resident\\RGB Source Profiles"
                                           : u"Printer Resident\\Destination Profiles",
                                simulation ? u"ICCSmNum" : rgb ? u"RGBScNum" : u"DESTiNum", kMaxProfiles);
    for (int i = 0; i < count; ++i) add(numbered(i));
  } else if (name == "PageQZdmWatermarkTextFontName") {
    DynamicOptionList fonts;
    if (FAILED(EnumerateTrueTypeFonts(&fonts))) return;
    for (DynamicOptionEntry& f : fonts) add(std::move(f.optionKey));
  } else if (name == "PageQZdmPaperSize" || name == "PageQZdmOutputPaperSize" || name == "PageQZdmOutputHalfPaperSize") {
    const char* pdl = nullptr;
    if (FAILED(model_->GetPdlType(&pdl)) || !pdl || !*pdl) pdl = "PS";
    UserPaperLimits limits;
    LoadUserPaperLimits(*model_, &limits);
    UserPaperForms forms(printer_->handle, pdl, &limits);
    UserPaperFormList papers;
    if (FAILED(forms.Enumerate(&papers))) return;
    const char* schema = "psk:CustomMediaSize";
    for (const OptionItem& item : *items)
      if (item.optionKey && std::strcmp(item.optionKey, "UserPaper") == 0 && item.schemaName && *item.schemaName)
        schema = item.schemaName;
    for (UserPaperForm& p : papers) add(std::move(p.formKey), schema);
  }
}

HRESULT Pass::Run(ModelCapabilityCounts* counts) {
  ModelCapabilityCounts done;
  std::vector<ModelFeature> order, listElements;
  Collect(&order, &listElements);
  HRESULT first = WriteFilterControlFeatures();
  for (ModelFeature& p : order) {
    if (!p.def) AddDynamicOptions(p.name, &p.items);
    HRESULT hr = p.def ? WriteParameter(*p.type, *p.def) : WriteFeature(p.name, p.items);
    if (FAILED(hr)) {
      if (SUCCEEDED(first)) first = hr;
      continue;
    }
    ++(p.def ? done.parameters : done.features);
  }
  HRESULT lists = WriteListElements(std::move(listElements));
  if (FAILED(lists) && SUCCEEDED(first)) first = lists;
  if (counts) *counts = done;
  return first;
}

}  // namespace

HRESULT AddModelCapabilities(DeviceModel* model, PrintCapabilitiesDocument* document, ModelCapabilityCounts* counts,
                             const TicketPrinter* printer) {
  if (!model || !document) return E_POINTER;
  try {
    Pass pass(model, document, printer);
    return pass.Run(counts);
  } catch (const CXDException& e) {
    return e.hr;
  } catch (const std::exception&) {
    return E_FAIL;
  }
}

HRESULT CollectModelFeatures(DeviceModel* model, std::vector<ModelFeature>* out,
                             std::vector<ModelFeature>* listElements) {
  if (!model || !out) return E_POINTER;
  out->clear();
  if (listElements) listElements->clear();
  try {
    Pass pass(model, nullptr);
    pass.Collect(out, listElements);
    return S_OK;
  } catch (const CXDException& e) {
    return e.hr;
  } catch (const std::exception&) {
    return E_FAIL;
  }
}

HRESULT CollectListElementFeatures(DeviceModel* model, std::vector<ModelFeature>* out) {
  if (!model || !out) return E_POINTER;
  out->clear();
  try {
    Pass pass(model, nullptr);
    std::vector<ModelFeature> others;
    pass.Collect(&others, out);
    return S_OK;
  } catch (const CXDException& e) {
    return e.hr;
  } catch (const std::exception&) {
    return E_FAIL;
  }
}

HRESULT CreateEmptyCapabilities(IXMLDOMDocument2** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComRef<IXMLDOMDocument2> doc;
  HRESULT hr = CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                                reinterpret_cast<void**>(doc.Out()));
  if (FAILED(hr)) return hr;
  std::u16string xml = u"<psf:PrintCapabilities xmlns:psf='" + std::u16string(kPrintSchemaFrameworkNamespace) +
                       u"' xmlns:psk='" + kPrintSchemaKeywordsNamespace + u"' xmlns:xsd='" + kXmlSchemaNamespace +
                       u"' xmlns:xsi='" + kXmlSchemaInstanceNamespace + u"' xmlns:ns0000='" + kDevmodeNamespace +
                       u"' xmlns:qz='" + kVarnockNamespace + u"' version='1'/>";
  Bstr text(xml.c_str());
  VARIANT_BOOL ok = VARIANT_FALSE;
  hr = doc->loadXML(text.Get(), &ok);
  if (FAILED(hr)) return hr;
  if (ok != VARIANT_TRUE) return E_FAIL;
  *out = doc.Detach();
  return S_OK;
}

}  // namespace zemra::ptprov
