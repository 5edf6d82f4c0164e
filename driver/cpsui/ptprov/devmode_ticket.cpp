#include "devmode_ticket.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "core/text.h"
#include "print_schema_document.h"
#include "print_schema_ns.h"

namespace zemra::ptprov {
namespace {

bool IsIntegerKind(int32_t kind) { return kind == kKindInteger || kind == kKindSigned || kind == kKindUnsigned; }

// The field's bytes as a number: sign-extended for signed parameters and for
// 4-byte fields, zero-extended otherwise.
int64_t ReadNumber(const uint8_t* record, const TicketVocabulary::Entry& e) {
  uint32_t raw = 0;
  std::memcpy(&raw, record + e.offset, e.size);
  if (e.size == 4) return int32_t(raw);
  if (e.kind == kKindSigned) {
    const int shift = int(32 - 8 * e.size);
    return int32_t(raw << shift) >> shift;
  }
  return raw;
}

void WriteNumber(uint8_t* record, const TicketVocabulary::Entry& e, int64_t value) {
  const uint32_t raw = uint32_t(value);
  std::memcpy(record + e.offset, &raw, e.size);  // little-endian: the low bytes
}

// The range a number of the field can hold.
void FieldRange(const TicketVocabulary::Entry& e, int64_t* lo, int64_t* hi) {
  const bool sign = e.size == 4 || e.kind == kKindSigned;
  const int bits = int(8 * e.size);
  *lo = sign ? -(int64_t(1) << (bits - 1)) : 0;
  *hi = sign ? (int64_t(1) << (bits - 1)) - 1 : (int64_t(1) << bits) - 1;
}

std::u16string ReadText(const uint8_t* record, const TicketVocabulary::Entry& e) {
  std::u16string out;
  if (e.kind == kKindText8) {
    for (uint64_t i = 0; i < e.size && record[e.offset + i]; ++i) out.push_back(char16_t(record[e.offset + i]));
    return out;
  }
  for (uint64_t i = 0; i + 1 < e.size; i += 2) {
    char16_t c;
    std::memcpy(&c, record + e.offset + i, 2);
    if (!c) break;
    out.push_back(c);
  }
  return out;
}

// False when the text does not fit the field with its terminator.
bool WriteText(uint8_t* record, const TicketVocabulary::Entry& e, const std::u16string& text) {
  const uint64_t unit = e.kind == kKindText8 ? 1 : 2;
  if ((text.size() + 1) * unit > e.size) return false;
  std::memset(record + e.offset, 0, e.size);
  for (size_t i = 0; i < text.size(); ++i) {
    if (unit == 1) {
      if (text[i] > 0xFF) return false;
      record[e.offset + i] = uint8_t(text[i]);
    } else {
      std::memcpy(record + e.offset + 2 * i, &text[i], 2);
    }
  }
  return true;
}

HRESULT CreateEmptyTicket(IXMLDOMDocument2** out) {
  ComRef<IXMLDOMDocument2> doc;
  HRESULT hr = CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                                reinterpret_cast<void**>(doc.Out()));
  if (FAILED(hr)) return hr;
  std::u16string xml = u"<psf:PrintTicket xmlns:psf='" + std::u16string(kPrintSchemaFrameworkNamespace) +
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

std::u16string Wide(const char* s) { return s ? plat::Utf8ToUtf16(s) : std::u16string(); }

HRESULT Refuse(TicketMergeResult* result, std::string why) {
  result->error = std::move(why);
  return E_INVALIDARG;
}

// Element children of a node, in document order.
std::vector<ComRef<IXMLDOMNode>> ElementChildren(IXMLDOMNode* node) {
  std::vector<ComRef<IXMLDOMNode>> out;
  ComRef<IXMLDOMNode> child;
  node->get_firstChild(child.Out());
  while (child) {
    DOMNodeType type = NODE_INVALID;
    child->get_nodeType(&type);
    ComRef<IXMLDOMNode> next;
    child->get_nextSibling(next.Out());
    if (type == NODE_ELEMENT) out.push_back(std::move(child));
    child = std::move(next);
  }
  return out;
}

bool IsFramework(IXMLDOMNode* node, std::u16string_view localName) {
  Bstr ns, base;
  node->get_namespaceURI(ns.Out());
  node->get_baseName(base.Out());
  return std::u16string_view(ns.Text()) == kPrintSchemaFrameworkNamespace &&
         std::u16string_view(base.Text()) == localName;
}

std::u16string NameAttribute(IXMLDOMNode* node) {
  Bstr name;
  if (GetNodeAttributeText(node, u"name", name.Out()) != S_OK) return {};
  return name.Text();
}

}  // namespace

const char* TicketVocabulary::Keep(const char* text) {
  if (!text) return nullptr;
  return texts_.emplace_back(text).c_str();
}

HRESULT TicketVocabulary::Load(DeviceModel* model) {
  entries_.clear();
  texts_.clear();
  index_.clear();
  std::vector<ModelFeature> features;
  HRESULT hr = CollectModelFeatures(model, &features);
  if (FAILED(hr)) return hr;
  for (ModelFeature& f : features) {
    if (f.type->category != 1) continue;  // computed values come from the user's lists
    const SettingsFieldRow* field = FindSettingsField(f.name);
    if (!field || field->size == 0 || field->size > sizeof(OEMDEV) || field->offset > sizeof(OEMDEV) - field->size)
      continue;
    if (f.type->n < 0 && (IsIntegerKind(f.type->n) ? field->size > 4 : f.type->n == kKindDecimal)) continue;
    if (f.type->n >= 0 && (field->size > 4 || f.items.empty())) continue;
    Entry e;
    e.name = f.name;
    e.kind = f.type->n;
    e.offset = field->offset;
    e.size = field->size;
    e.def = f.def;
    e.items = std::move(f.items);
    if (f.def && IsIntegerKind(e.kind)) {
      // The range the capabilities state: the model's where it holds one.
      ParameterRange range;
      uint32_t found = 0;
      if (f.def->modelKey[0]) model->GetParameterRange(f.def->modelKey, e.kind, &range, &found, f.name.c_str());
      if (found) {
        e.ranged = true;
        e.minimum = range.minimum;
        e.maximum = range.maximum;
      } else if (f.def->minimum[0] && f.def->maximum[0]) {
        e.ranged = true;
        e.minimum = std::atoll(f.def->minimum);
        e.maximum = std::atoll(f.def->maximum);
      }
    }
    for (OptionItem& item : e.items) {
      item.optionKey = Keep(item.optionKey);
      item.optionName = Keep(item.optionName);
      item.schemaName = Keep(item.schemaName);
    }
    index_.emplace(Wide(e.name.c_str()), entries_.size());
    entries_.push_back(std::move(e));
  }
  return S_OK;
}

const TicketVocabulary::Entry* TicketVocabulary::Find(std::u16string_view name) const {
  auto it = index_.find(std::u16string(name));
  return it == index_.end() ? nullptr : &entries_[it->second];
}

HRESULT BuildTicketFromSettings(const TicketVocabulary& vocabulary, const OEMDEV& settings, std::string* xml) {
  if (!xml) return E_POINTER;
  const auto* record = reinterpret_cast<const uint8_t*>(&settings);
  ComRef<IXMLDOMDocument2> doc;
  HRESULT hr = CreateEmptyTicket(doc.Out());
  if (FAILED(hr)) return hr;
  try {
    PrintTicketDocument ticket(doc.Get());
    for (const TicketVocabulary::Entry& e : vocabulary.Entries()) {
      const std::u16string name = Wide(e.name.c_str());
      ComRef<IXMLDOMElement> feature, init;
      if (e.kind >= 0) {
        const int64_t value = ReadNumber(record, e);
        const OptionItem* chosen = nullptr;
        for (const OptionItem& item : e.items) {
          if (item.optionKey && *item.optionKey && int64_t(uint32_t(item.value) & uint32_t((uint64_t(1) << (8 * e.size)) - 1)) ==
                                                        (value & int64_t((uint64_t(1) << (8 * e.size)) - 1))) {
            chosen = &item;
            break;
          }
        }
        if (!chosen) continue;  // a value the model does not list has no option
        const std::u16string option = Wide(chosen->optionKey);
        const std::u16string device = Wide(chosen->schemaName);
        hr = ticket.CreateFeatureWithOption(name.c_str(), option.c_str(), std::span<const NamedValue>(),
                                            feature.Out(), nullptr, chosen->schemaName ? device.c_str() : nullptr);
      } else if (IsIntegerKind(e.kind)) {
        const int32_t value = int32_t(ReadNumber(record, e));
        hr = ticket.AddParameter(name.c_str(), e.kind, &value, feature.Out(), init.Out());
      } else {
        const std::u16string text = ReadText(record, e);
        hr = ticket.AddParameter(name.c_str(), kKindString, text.c_str(), feature.Out(), init.Out());
      }
      if (FAILED(hr)) return hr;
      if (init) hr = ticket.AppendToRoot(init.Get(), TRUE);
      if (SUCCEEDED(hr) && feature) hr = ticket.AppendToRoot(feature.Get(), TRUE);
      if (FAILED(hr)) return hr;
    }
    Bstr text;
    hr = doc->get_xml(text.Out());
    if (FAILED(hr)) return hr;
    *xml = plat::Utf16ToUtf8(text.Text());
    return S_OK;
  } catch (const CXDException& e) {
    return e.hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT MergeTicketIntoSettings(const TicketVocabulary& vocabulary, const std::string& xml, OEMDEV* settings,
                                TicketMergeResult* result) {
  if (!settings || !result) return E_POINTER;
  *result = TicketMergeResult();
  if (xml.size() > kMaxTicketBytes)
    return Refuse(result, "the ticket is larger than " + std::to_string(kMaxTicketBytes) + " bytes");
  try {
    ComRef<IXMLDOMDocument2> doc;
    HRESULT hr = CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                                  reinterpret_cast<void**>(doc.Out()));
    if (FAILED(hr)) return hr;
    Bstr text(plat::Utf8ToUtf16(xml).c_str());
    VARIANT_BOOL ok = VARIANT_FALSE;
    if (FAILED(doc->loadXML(text.Get(), &ok)) || ok != VARIANT_TRUE) {
      std::string reason = "the ticket is not well-formed XML";
      ComRef<IXMLDOMParseError> error;
      Bstr why;
      if (SUCCEEDED(doc->get_parseError(error.Out())) && error && SUCCEEDED(error->get_reason(why.Out())) &&
          why.Get() && *why.Get())
        reason += " (" + plat::Utf16ToUtf8(why.Text()) + ")";
      return Refuse(result, reason);
    }
    ComRef<IXMLDOMElement> root;
    if (FAILED(doc->get_documentElement(root.Out())) || !root || !IsFramework(root.Get(), u"PrintTicket"))
      return Refuse(result, "the document is not a print ticket");
    PrintTicketDocument ticket(doc.Get());
    const std::u16string prefix = ticket.DevmodePrefix();
    // Work on a copy: a refused ticket changes nothing.
    OEMDEV copy = *settings;
    auto* record = reinterpret_cast<uint8_t*>(&copy);
    std::set<std::u16string> seen;
    std::map<std::u16string, std::u16string> paramValues;  // ParameterInit name -> value text
    std::vector<std::pair<std::u16string, std::u16string>> options;  // feature -> option

    for (const ComRef<IXMLDOMNode>& child : ElementChildren(root.Get())) {
      const bool isFeature = IsFramework(child.Get(), u"Feature");
      const bool isInit = IsFramework(child.Get(), u"ParameterInit");
      if (!isFeature && !isInit) continue;
      std::u16string name = NameAttribute(child.Get());
      // Only the private namespace's names are ours; the public ones and
      // those of other namespaces are left to their readers.
      if (prefix.empty() || name.compare(0, prefix.size(), prefix) != 0) continue;
      name.erase(0, prefix.size());
      const std::u16string key = (isInit ? u"init:" : u"feature:") + name;
      if (!seen.insert(key).second)
        return Refuse(result, "the ticket sets " + plat::Utf16ToUtf8(name) + " twice");
      if (isInit) {
        std::vector<ComRef<IXMLDOMNode>> values = ElementChildren(child.Get());
        Bstr value;
        if (values.size() != 1 || !IsFramework(values[0].Get(), u"Value") || FAILED(values[0]->get_text(value.Out())))
          return Refuse(result, "the parameter " + plat::Utf16ToUtf8(name) + " has no single value");
        // A parameter's value is named after it with "Ref" appended.
        if (name.size() > 3 && name.compare(name.size() - 3, 3, u"Ref") == 0) name.resize(name.size() - 3);
        paramValues[name] = value.Text();
        continue;
      }
      const TicketVocabulary::Entry* e = vocabulary.Find(name);
      if (!e) {
        result->ignored.push_back(plat::Utf16ToUtf8(name));
        continue;
      }
      if (e->kind < 0) {
        continue;  // its value is the ParameterInit's
      }
      std::u16string option;
      for (const ComRef<IXMLDOMNode>& o : ElementChildren(child.Get())) {
        if (!IsFramework(o.Get(), u"Option")) continue;
        if (!option.empty()) return Refuse(result, "the feature " + e->name + " has more than one option");
        option = NameAttribute(o.Get());
        if (option.compare(0, prefix.size(), prefix) == 0) option.erase(0, prefix.size());
        if (option.empty()) return Refuse(result, "the feature " + e->name + " has an option without a name");
      }
      if (option.empty()) return Refuse(result, "the feature " + e->name + " has no option");
      options.emplace_back(name, option);
    }
    for (const auto& [name, option] : options) {
      const TicketVocabulary::Entry* e = vocabulary.Find(name);
      const OptionItem* chosen = nullptr;
      const std::string wanted = plat::Utf16ToUtf8(option);
      for (const OptionItem& item : e->items) {
        if (item.optionKey && wanted == item.optionKey) {
          chosen = &item;
          break;
        }
      }
      if (!chosen)
        return Refuse(result, "the model does not offer " + plat::Utf16ToUtf8(option) + " for " + e->name);
      int64_t lo, hi;
      FieldRange(*e, &lo, &hi);
      if (chosen->value < lo || chosen->value > hi)
        return Refuse(result, "the option " + plat::Utf16ToUtf8(option) + " of " + e->name + " does not fit its field");
      WriteNumber(record, *e, chosen->value);
      ++result->applied;
    }
    for (const auto& [name, value] : paramValues) {
      const TicketVocabulary::Entry* e = vocabulary.Find(name);
      if (!e || e->kind >= 0) {
        if (!e) result->ignored.push_back(plat::Utf16ToUtf8(name));
        continue;
      }
      if (IsIntegerKind(e->kind)) {
        const std::string digits = plat::Utf16ToUtf8(value);
        char* end = nullptr;
        errno = 0;
        const long long v = std::strtoll(digits.c_str(), &end, 10);
        if (digits.empty() || *end || errno == ERANGE)
          return Refuse(result, "the value of " + e->name + " is not an integer");
        int64_t lo, hi;
        FieldRange(*e, &lo, &hi);
        if (e->ranged) {
          lo = std::max(lo, e->minimum);
          hi = std::min(hi, e->maximum);
        }
        if (v < lo || v > hi)
          return Refuse(result, "the value " + digits + " of " + e->name + " is outside " + std::to_string(lo) +
                                    ".." + std::to_string(hi));
        WriteNumber(record, *e, v);
      } else if (!WriteText(record, *e, value)) {
        return Refuse(result, "the text of " + e->name + " does not fit its field");
      }
      ++result->applied;
    }
    *settings = copy;
    return S_OK;
  } catch (const CXDException& e) {
    return e.hr;
  } catch (const std::bad_alloc&) {
    return Refuse(result, "the ticket is too large");
  }
}

}  // namespace zemra::ptprov
