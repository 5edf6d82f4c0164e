// The private features and parameters the device model and the private
// catalogue offer, with the options the model lists (the keyword rows whose
// model key the model's option list holds, or the model's own options for
// the features whose options the model may extend), their device
// print-ticket names and their paper, colour and separate-page values.
//
// A name is left out when the availability table switches it off for the
// model's settings, when the model disables its model key, when it names an
// input tray the model does not have, or when it is a feature the keyword
// maps give no header row.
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

// One name the model offers, in catalogue order: a feature with the options
// the model lists (def null), or a parameter with its definition row.
struct ModelFeature {
  std::string name;
  const FeatureTypeRow* type = nullptr;
  const ParameterDefRow* def = nullptr;
  OptionItemList items;
  OptionPropertyMap properties;  // the values each option carries (paper sizes, colours)
};

// The names the model offers, with their options: what the ticket
// vocabulary (devmode_ticket.h) is built from.
// With `listElements`, the per-page list element names go there (see
// CollectListElementFeatures).
HRESULT CollectModelFeatures(DeviceModel* model, std::vector<ModelFeature>* out,
                             std::vector<ModelFeature>* listElements = nullptr);

// The names of the per-page setting list elements the model offers
// (JobQZdmPerPageSettingListElements, JobQZdmPerPageSettingListElement and
// its parts), with their options and definitions: numbered per list entry,
// they are written by the list element builders, not as they stand.
HRESULT CollectListElementFeatures(DeviceModel* model, std::vector<ModelFeature>* out);

// The options as a feature offers them: each option name once, its first
// row's (several rows may carry one name: "ON" for a round and a square box).
OptionItemList UniqueOptions(const OptionItemList& items);

// A new print capabilities document with the framework, keywords, schema,
// schema-instance, Devmode and Varnock namespaces declared on its root.
HRESULT CreateEmptyCapabilities(IXMLDOMDocument2** out);

}  // namespace zemra::ptprov
