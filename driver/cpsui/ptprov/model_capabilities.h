// The private part of a print capabilities document as the device model and
// the private catalogue give it: one capability Feature for every private
// feature the model offers, with the options the model lists (the keyword
// rows whose model key the model's option list holds, or the model's own
// options for the features whose options the model may extend), their
// device print-ticket names and their paper, colour and separate-page
// values; and one parameterised Feature with its ParameterDef for every
// private parameter, its range taken from the model where the model holds
// one.
//
// A name is left out when the availability table switches it off for the
// model's settings, when the model disables its model key, when it names an
// input tray the model does not have, or when it is a feature the keyword
// maps give no header row. Features are written flat under the root; the
// per-page setting list elements go inside the per-page setting's Feature.
#pragma once

#include <string>
#include <vector>

#include "device_model.h"
#include "feature_catalogue.h"
#include "plat/types.h"
#include "print_schema_document.h"

namespace zemra::ptprov {

// The printer a ticket or a capabilities document is made for: its
// per-user lists are read through it.
struct TicketPrinter {
  HANDLE handle = nullptr;
  // The driver name, a backslash and the printer name.
  std::u16string path;
};

struct ModelCapabilityCounts {
  int features = 0;
  int parameters = 0;
};

// Appends the elements under the document's root. S_OK, or the first
// failure of the document; a name whose elements cannot be built is left
// out and the pass goes on.
// With `printer`, the features whose options come from the printer's and
// the user's own lists offer them too: the watermarks and the overlay forms
// ("List0001" ...), the colour profiles ("List0000" ...), the user papers
// ("UserPaper%04d" of their ids) and the screen's TrueType fonts
// ("Font0001" ...), after the model's options.
HRESULT AddModelCapabilities(DeviceModel* model, PrintCapabilitiesDocument* document,
                             ModelCapabilityCounts* counts = nullptr, const TicketPrinter* printer = nullptr);

// One name the model offers, in catalogue order: a feature with the options
// the model lists (def null), or a parameter with its definition row.
struct ModelFeature {
  std::string name;
  const FeatureTypeRow* type = nullptr;
  const ParameterDefRow* def = nullptr;
  OptionItemList items;
  OptionPropertyMap properties;  // the values each option carries (paper sizes, colours)
};

// The names the capabilities pass writes, with their options: the
// vocabulary the ticket converters share with the capabilities.
// With `listElements`, the per-page list element names go there (see
// CollectListElementFeatures).
HRESULT CollectModelFeatures(DeviceModel* model, std::vector<ModelFeature>* out,
                             std::vector<ModelFeature>* listElements = nullptr);

// The names of the per-page setting list elements the model offers
// (JobQZdmPerPageSettingListElements, JobQZdmPerPageSettingListElement and
// its parts), with their options and definitions: numbered per list entry,
// they are written by the list element builders, not as they stand.
HRESULT CollectListElementFeatures(DeviceModel* model, std::vector<ModelFeature>* out);

// A new print capabilities document with the framework, keywords, schema,
// schema-instance, Devmode and Varnock namespaces declared on its root.
HRESULT CreateEmptyCapabilities(IXMLDOMDocument2** out);

}  // namespace zemra::ptprov
