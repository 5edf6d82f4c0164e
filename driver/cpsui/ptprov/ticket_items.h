// The private features and parameters of a print ticket as they stand in
// it, read by namespace URI: an element is the framework's, and a name or
// option is private, by the namespace its prefix stands for where it is
// written (declarations on the element itself or any ancestor; no prefix
// means the default namespace), never by the prefix's text. Features are
// read at any depth of nesting, ParameterInits under the root.
//
// A ticket is refused whole (E_INVALIDARG, the reason in `error`) only when
// it is no print ticket or names one private feature or parameter twice;
// every other fault belongs to its item (`problem`), so that a reader can
// pass over that item alone.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "plat/msxml.h"
#include "plat/types.h"

namespace zemra::ptprov {

struct TicketItem {
  enum class Kind { kFeature, kParameter };
  Kind kind = Kind::kFeature;
  // The local name in the private Devmode namespace; a parameter's without
  // the "Ref" its ParameterInit's name ends in (a ParameterInit whose name
  // does not end so keeps its whole name).
  std::string name;
  // A feature's option: its local name when it lies in the Devmode
  // namespace, else empty.
  std::string option;
  // A parameter's value text and its type (kKindInteger, kKindString or
  // kKindDecimal).
  std::string value;
  int valueKind = 0;
  // A parameter's Feature: its option has no name and refers to the
  // parameter's ParameterInit, which holds the value.
  bool reference = false;
  // Why the item cannot be taken as it stands; empty when it can.
  std::string problem;
  // The private feature it is nested in (an index of items), -1 for none.
  int parent = -1;
};

struct TicketItems {
  std::vector<TicketItem> items;
  std::string error;  // set when the ticket is refused whole
};

// S_OK, E_INVALIDARG with out->error set, or E_POINTER.
HRESULT ReadTicketItems(IXMLDOMDocument2* doc, TicketItems* out);

// Removes the private Features (with everything nested in them) and the
// ParameterInits of the ticket that `which` names (a parameter by its name
// without "Ref"), at any depth, by namespace URI as ReadTicketItems reads
// them. S_OK, or the failure of the document.
HRESULT RemoveTicketItems(IXMLDOMDocument2* doc,
                          const std::function<bool(TicketItem::Kind kind, std::string_view name)>& which);

// The private Feature of that name, at any depth, by namespace URI; S_OK
// with *out set, S_FALSE when the ticket has none.
HRESULT FindTicketFeature(IXMLDOMDocument2* doc, std::string_view name, IXMLDOMElement** out);

// Declares on the document's root, under a prefix of their own, the
// namespaces written into names and values (Print Schema keywords, XML
// Schema and its instance, the private Devmode and Varnock namespaces) that
// the root does not declare under a prefix yet: "psk", "xsd", "xsi",
// "ns0000", "qz", or that followed by a number when the root binds it to
// another namespace. S_OK, or the failure of the document.
HRESULT DeclarePrintSchemaNamespaces(IXMLDOMDocument2* doc);

// The item of a private feature or parameter; null when the ticket has none.
const TicketItem* FindTicketItem(const TicketItems& items, TicketItem::Kind kind, std::string_view name);

}  // namespace zemra::ptprov
