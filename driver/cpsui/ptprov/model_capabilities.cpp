/*
 * Works out which private features and parameters a device model offers, with their options and
 * the values those carry. Each collecting call runs one Pass: it loads the option property table,
 * reads the input trays so that the tray count is known, then walks the catalogue groups, drops
 * names that fail IsAvailable and builds options with FeatureItems. Items and properties gather in
 * maps keyed by feature name and are copied into the result lists only after the model has added
 * its paper properties. CreateEmptyCapabilities stands apart and makes the bare XML document.
 */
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


// The keyword section of each catalogue group (kKeywordSections holds the
// paper and cover sections of the print-ticket map first, then the layout,
// finishing, stamp, quality and other maps).
const KeywordSection& SectionOfGroup(int group) {
  // Indexed by group number, which must lie in 0 to 7. Groups 0 and 1 share the paper section, and
  // group 4 takes the cover section: kSectionIndex[4] is 1.
  static const int kSectionIndex[8] = {0, 0, 2, 3, 1, 4, 5, 6};
  return kKeywordSections[kSectionIndex[group]];
}

// row is the header's index in its section, so the feature's options start at row + 1. key points
// into the keyword table and is not owned.
struct Header {
  std::size_t row;
  const char* key;
};

// The string_view keys refer to the names in the constant keyword tables, so the index copies no
// text. emplace leaves an existing entry alone: with two headers of one name the first would win.
std::map<std::string_view, Header> IndexHeaders(const KeywordSection& section) {
  std::map<std::string_view, Header> index;
  for (std::size_t i = 0; i < section.limit && section.rows[i].name[0]; ++i) {
    if (IsKeywordHeader(section.rows[i])) index.emplace(section.rows[i].name, Header{i, section.rows[i].key});
  }
  return index;
}

// For the features in this table FeatureItems keeps all keyword rows and lets the model merge its
// own options in, where it filters the rows of other features.
bool IsDeviceOptionFeature(std::string_view name) {
  for (const char* n : DeviceOptionFeatureTable) {
    if (name == n) return true;
  }
  return false;
}

// Null equals nothing, not even another null, so settings that were not found can be passed in
// directly.
bool Equals(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// The value the availability table decides a section on.
const char* SettingForAvailability(void* context, const char* key) {
  // IsAvailable passes its model as the context.
  auto* model = static_cast<DeviceModel*>(context);
  const char* pdl = nullptr;
  // A failed read is kept apart from an empty type: the first falls back to the model's own
  // setting, the second counts as PCL.
  const bool havePdl = SUCCEEDED(model->GetPdlType(&pdl));
  const bool postScript = pdl && (Equals(pdl, "PS") || Equals(pdl, "XPS"));
  const char* own = nullptr;
  model->GetFeatureSetting(key, &own);
  if (Equals(key, "Dlg_ColorSetting")) {
    // Tested before the PDL type, so a disabled colour adjustment decides the matter for PS, XPS
    // and PCL alike.
    if (model->IsFeatureSettingEqual("Dlg_ColorAdjust", "Disable")) return "NO_COLOR_SETTING";
    if (!havePdl) return own;
    if (!pdl || !*pdl) return "MFP_COLOR_PCL";
    // With "XPS" and ColorAdjustIccProf set to "Disable" the answer is
    // MFP_COLOR_PS_ICCPROF_DISABLE; with any other profile setting it is MFP_COLOR_PS.
    if (postScript) {
      return model->IsFeatureSettingEqual("ColorAdjustIccProf", "Disable") ? "MFP_COLOR_PS_ICCPROF_DISABLE"
                                                                           : "MFP_COLOR_PS";
    }
    return "MFP_COLOR_PCL";
  }
  // Here PS and XPS keep the model's own setting, and only the other types are replaced by the PCL
  // value.
  if (Equals(key, "Dlg_ColorAdjust")) {
    if (!havePdl) return own;
    if (!pdl || !*pdl) return "MFP_COLOR_PCL";
    return postScript ? own : "MFP_COLOR_PCL";
  }
  return own;
}

// readable tells a list without the option from a list that could not be read. IsAvailable hides a
// name only in the first case.
bool HasOption(DeviceModel* model, const char* feature, const char* option, bool* readable) {
  FeatureRecordList list;
  *readable = SUCCEEDED(model->GetFeatureOptions(feature, &list));
  for (const FeatureRecord& r : list) {
    if (r.name == option) return true;
  }
  return false;
}

// Gathers the names the model offers, with their options and the values
// each option carries.
class Pass {
 public:
  explicit Pass(DeviceModel* model) : model_(model) {}
  void Collect(std::vector<ModelFeature>* out, std::vector<ModelFeature>* listElements = nullptr);

 private:
  bool IsAvailable(const std::string& name, const char* modelKey);
  void LoadOptionProperties();
  OptionItemList FeatureItems(const std::string& name, const KeywordSection& section, const Header& header, int n);

  DeviceModel* model_;
  // Options by feature name, kept here until AddPaperDotProperties has run over the whole map.
  FeatureItemMap items_;
  FeaturePropertyMap properties_;
  // Filled by LoadOptionProperties from the JobQZdmSeparatePage entries, with the value still as
  // text.
  std::vector<NamedTextItem> separatePage_;
};

// Each test can only rule a name out, until the last ones decide by model key. The tray test
// relies on Collect having read InTray first.
bool Pass::IsAvailable(const std::string& name, const char* modelKey) {
  // Trays the model does not have.
  if (name.rfind("JobQZdmTray", 0) == 0 && name.rfind("JobQZdmTrayAuto", 0) != 0) {
    // Tray numbers count from 0, and atoi stops at the underscore: JobQZdmTray0002_MediaType gives
    // 2, which a model with two trays does not have, while 0001 passes.
    if (uint32_t(std::atoi(name.c_str() + std::strlen("JobQZdmTray"))) >= model_->InTrayCount()) return false;
  }
  bool readable = false;
  if (name == "JobQZdmPrintQualityICMMethod" || name == "JobQZdmPrintQualityICMTarget") {
    // HasOption sets readable, so it has to stand on the left of the &&.
    if (!HasOption(model_, "ColorSetting", "Color_ICM", &readable) && readable) return false;
  }
  // Only with this overlay type do the overlay names depend on the options of Overlay_Switch;
  // other types skip the test.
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
  // A model without any feature settings gives the table nothing to decide on, so the table is
  // left out.
  if (!model_->FeatureSettings().empty() && !IsAvailableByTable(name, SettingForAvailability, model_)) return false;
  // Accepted without asking for its model key, but only after the tests above.
  if (name == "JobQZdmPrintQualityColoradjustSmoothing") return true;
  if (!modelKey || !*modelKey) return true;
  // An override replaces a key the row has; a name with an empty key was already accepted above.
  if (const char* key = FindModelKeyOverride(name)) modelKey = key;
  uint32_t enabled = 0;
  // A failed query counts as disabled, unlike the unreadable option lists above, which hide
  // nothing.
  return SUCCEEDED(model_->IsFeatureEnabled(modelKey, &enabled)) && enabled;
}

// Reads the flat table as three kinds of rows: a positive count with a name opens a feature, a
// positive count with a text opens an option, and a negative count gives one value of the current
// option.
void Pass::LoadOptionProperties() {
  // The first section of a feature and the first entry of an option win.
  std::string feature, option;
  bool skipFeature = false, skipOption = false;
  for (const OptionPropertyRow& r : OptionPropertyTable) {
    if (r.count > 0 && r.name[0] && !r.text[0]) {
      feature = r.name;
      skipFeature = properties_.count(feature) > 0;
      // Creates the entry even if no option follows, so that a later section of the same feature
      // is recognised and skipped.
      if (!skipFeature) properties_[feature];
      continue;
    }
    if (r.count > 0 && !r.name[0] && r.text[0]) {
      option = r.text;
      // A skipped feature skips its options too, or their values would be added to those of the
      // first section.
      skipOption = skipFeature || properties_[feature].count(option) > 0;
      if (!skipOption) properties_[feature][option];
      continue;
    }
    if (r.count >= 0 || skipOption) continue;
    // atol turns a text that does not start with a number into 0.
    properties_[feature][option].emplace_back(r.name, int32_t(std::atol(r.text)));
    if (feature == "JobQZdmSeparatePage") separatePage_.push_back({r.name, r.text});
  }
}

// n is the most option rows to take. The result follows the order of the keyword rows; with no
// usable model records, or no match among them, it holds all those rows.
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
  // optionKey takes the ticket name and optionName the model-data key, so the two names run
  // opposite to the row's columns.
  auto rowItem = [](const KeywordMapRow* row) {
    OptionItem item;
    item.optionKey = row->name;
    item.value = row->value;
    item.optionName = row->key;
    return item;
  };
  if (n <= 0 && !adjustable) return items;
  FeatureRecordList records;
  // Whatever a failed read left in the list is dropped, so the feature is treated as one the model
  // lists nothing for.
  if (header.key[0] && FAILED(model_->GetFeatureOptions(header.key, &records))) records.clear();
  if (name == "PageQZdmOutputHalfPaperSize") model_->LoadHalfPaperSizes(&records);
  for (FeatureRecord& r : records) r.displayKey.clear();
  if (!records.empty()) {
    if (n > 0 && !adjustable) {
      for (const KeywordMapRow* row : rows) {
        // A row without a model key has nothing to match and is left out here, though the fallback
        // below can still bring it in.
        if (!row->key[0]) continue;
        for (const FeatureRecord& r : records) {
          if (r.name != row->key) continue;
          OptionItem item = rowItem(row);
          // The model's value takes precedence over the one in the keyword row.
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
    // A model whose records match none of the keys would leave the feature without options, so all
    // rows are offered.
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





void Pass::Collect(std::vector<ModelFeature>* out, std::vector<ModelFeature>* listElements) {
  LoadOptionProperties();
  if (!separatePage_.empty()) model_->ReadSeparatorPageFonts(&separatePage_);
  FeatureRecordList trays;
  // Has to come before the loop, as IsAvailable compares tray numbers with that count.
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
      // A substring test, so it also catches JobQZdmPerPageSettingListElements and the element's
      // parts.
      if (name.find("JobQZdmPerPageSettingListElement") != std::string::npos) {
        if (!listElements) continue;
        to = listElements;
      }
      // A negative n marks a parameter: it needs a definition row instead of a keyword header and
      // gets no options.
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
      // Tests for a value above 0 and not for an empty list, so an entry with 0 or less stays, and
      // the positions are added behind it.
      if (name == "JobQZdmPerPageSettingListElementTabPosition" &&
          std::none_of(items_[name].begin(), items_[name].end(), [](const OptionItem& o) { return o.value > 0; })) {
        // Positions 1 to 15 when the model lists none (it may list the
        // next tab alone).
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
      // The items stay empty for now; the loop at the end copies them from items_.
      to->push_back({name, &type, nullptr, {}, {}});
    }
  }
  // Works on both maps, so it follows the last feature and precedes the copying.
  model_->AddPaperDotProperties(&items_, &properties_);
  for (std::vector<ModelFeature>* list : {out, listElements}) {
    if (!list) continue;
    for (ModelFeature& f : *list) {
      if (f.def) continue;
      f.items = items_[f.name];
      // find and not [], so that looking up a feature without properties adds no entry to the map.
      auto props = properties_.find(f.name);
      if (props != properties_.end()) f.properties = props->second;
    }
  }
}





}  // namespace

// Compares by ticket name and keeps the order: ON, OFF, ON becomes ON, OFF. Items with a null
// optionKey match nothing and all stay.
OptionItemList UniqueOptions(const OptionItemList& items) {
  OptionItemList unique;
  for (const OptionItem& item : items) {
    bool seen = false;
    for (const OptionItem& u : unique) seen |= item.optionKey && u.optionKey && std::strcmp(item.optionKey, u.optionKey) == 0;
    if (!seen) unique.push_back(item);
  }
  return unique;
}


// The lists are filled while the pass runs, so after a failure they may hold part of the names;
// use them only on success. Exceptions end here as an HRESULT.
HRESULT CollectModelFeatures(DeviceModel* model, std::vector<ModelFeature>* out,
                             std::vector<ModelFeature>* listElements) {
  if (!model || !out) return E_POINTER;
  out->clear();
  if (listElements) listElements->clear();
  try {
    Pass pass(model);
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
    Pass pass(model);
    // Collect needs a list for the ordinary names; they are dropped, and out takes the place of
    // listElements.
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
  // COM must already be initialised on the calling thread.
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
  // loadXML reports text it cannot parse with S_FALSE, which FAILED lets through, so the flag has
  // to be tested as well.
  if (ok != VARIANT_TRUE) return E_FAIL;
  *out = doc.Detach();
  return S_OK;
}

}  // namespace zemra::ptprov
