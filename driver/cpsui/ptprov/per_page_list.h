// The per-page setting lists as ticket list elements. A user keeps tab and
// insert-sheet lists per printer in the registry (read by
// UserSettingsReader); the list the settings record selects is written into
// a print ticket as numbered features, one per page entry
// (JobQZdmPerPageSettingListElement1, ...2 ...), each holding the entry's
// page numbers, print mode, tab paper with its text and the text's
// placement and font, tray, staple, hole punch and the pages to insert; the
// print capabilities declare as many elements as the model lets a list hold.
// What a model offers of the element's parts decides which of them are
// written.
#pragma once

#include <array>
#include <deque>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "com_ref.h"
#include "device_model.h"
#include "model_capabilities.h"
#include "print_schema_document.h"
#include "user_lists.h"

namespace zemra::ptprov {

inline constexpr char kListElementName[] = "JobQZdmPerPageSettingListElement";
// The parts of an element, in the order of the availability flags.
inline constexpr std::array<const char*, 16> kListElementParts = {
    "PageNumberText", "Mode",           "Tab",      "TabText",          "TabTextOrientation", "TabTextPositionV",
    "TabTextPositionH", "TabTextFontName", "TabTextFontStyle", "TabTextFontSize", "TabPosition", "Tray",
    "Staple",         "StapleStop",     "HolePunch", "InsertPageNumber"};
// At most this many elements when the model states no line count in 1..256.
inline constexpr int kDefaultListElementLines = 20;

class PerPageListElements {
 public:
  PerPageListElements() = default;
  PerPageListElements(const PerPageListElements&) = delete;
  PerPageListElements& operator=(const PerPageListElements&) = delete;

  // The element names the model offers, with their options and parameter
  // definitions, and the model's line count ("PPS_LVEditLines"). S_OK, or
  // the failure of the model's catalogue.
  HRESULT Load(DeviceModel* model);
  // The same from the names CollectListElementFeatures gave.
  HRESULT Load(DeviceModel* model, std::vector<ModelFeature> list);
  // Whether the model offers the list elements at all.
  bool Offered() const { return offered_; }
  // The number of elements a list may have written.
  int Limit() const { return lines_ >= 1 && lines_ <= 256 ? lines_ : kDefaultListElementLines; }
  // For each part of kListElementParts, 1 when the model offers it.
  HRESULT GetListElementAvailability(int32_t* flags) const;

  // The ticket elements of list `list` of the user's per-page lists: the
  // element Features (to go inside the per-page setting's Feature) and the
  // parameters' ParameterInits (to go under the root). An entry that cannot
  // be read, or whose on/off value has no option, is left out.
  HRESULT BuildPerPageListElements(UserSettingsReader* reader, int list, PrintSchemaDocument* document,
                                   std::vector<ComRef<IXMLDOMElement>>* features,
                                   std::vector<ComRef<IXMLDOMElement>>* inits);
  // The capability elements of every element a list may hold: the element
  // Features and the parameters' ParameterDefs, made in `document`.
  HRESULT BuildPerPageListCapabilities(PrintSchemaDocument* document, std::vector<ComRef<IXMLDOMElement>>* features,
                                       std::vector<ComRef<IXMLDOMElement>>* defs);

  // The builders of one element part; `name` is the un-numbered name
  // (kListElementName or it followed by a part), `i` the entry's number. A
  // name that does not begin with kListElementName builds nothing (S_OK).
  HRESULT AddListElementFeature(const char* name, int32_t value, int i, PrintSchemaDocument* document,
                                IXMLDOMElement** out) const;
  HRESULT AddListElementFontName(const char* name, const uint8_t* entry, int i, PrintSchemaDocument* document,
                                 IXMLDOMElement** out);
  HRESULT AddListElementParameter(const char* name, int i, const void* value, int kind, PrintSchemaDocument* document,
                                  IXMLDOMElement** feature, IXMLDOMElement** init) const;
  HRESULT AddListElementCapabilityFeature(const char* name, int i, PrintSchemaDocument* document,
                                          IXMLDOMElement** out);
  HRESULT AddListElementCapabilityParameter(const char* name, int i, PrintSchemaDocument* document,
                                            IXMLDOMElement** feature, IXMLDOMElement** def) const;

 private:
  const ModelFeature* Find(const std::string& name) const;
  bool Available(const char* part) const;
  HRESULT Fonts();

  const char* Keep(const char* text);

  bool offered_ = false;
  int lines_ = 0;
  // By un-numbered name; the option texts are the object's own copies.
  std::map<std::string, ModelFeature> features_;
  std::map<std::string, ParameterRange> ranges_;  // the model's, where it has one
  std::deque<std::string> texts_;
  DynamicOptionList fonts_;
  bool fontsRead_ = false;
};

}  // namespace zemra::ptprov
