#include "devmode_ticket.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/text.h"
#include "plat/kernel.h"
#include "feature_catalogue.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "settings/sheet_geometry.h"
#include "keyword_map.h"
#include "plat/spooler.h"
#include "platform_lookups.h"
#include "settings/user_key.h"
#include "print_schema_document.h"
#include "print_schema_ns.h"
#include "ticket_fault_hook.h"
#include "ticket_items.h"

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
// A worked-out value (no field) is taken as a signed 32-bit number.
void FieldRange(const TicketVocabulary::Entry& e, int64_t* lo, int64_t* hi) {
  const bool wide = e.size == 0 || e.size >= 4;
  const bool sign = wide || e.kind == kKindSigned;
  const int bits = wide ? 32 : int(8 * e.size);
  *lo = sign ? -(int64_t(1) << (bits - 1)) : 0;
  *hi = sign ? (int64_t(1) << (bits - 1)) - 1 : (int64_t(1) << bits) - 1;
}

using Conversion = TicketVocabulary::Entry::Conversion;

void Write16(uint8_t* record, uint64_t offset, int64_t v) {
  const int16_t w = int16_t(v);
  std::memcpy(record + offset, &w, 2);
}
// Tenths of a millimetre of a length in thousandths of an inch, rounded.
int64_t TenthMmOfThousandthInch(int64_t v) { return (v * 254 + 500) / 1000; }

// A parameter's value as the ticket gives it, from its field.
int64_t ReadTicketValue(const uint8_t* record, const TicketVocabulary::Entry& e, int32_t figureType) {
  const int64_t v = ReadNumber(record, e);
  switch (e.conversion) {
    case Conversion::kImageShift:
      return record[e.flagOffset] == 0 ? -v : v;
    case Conversion::kBindShift:
      return v * 10;
    case Conversion::kUserPaperInch:
      return figureType == 0 ? v * 10 : v;
    default:
      return v;
  }
}

// Writes a parameter's value from a ticket into its field and the fields
// that follow it; false with the reason when the converted value does not
// fit the field (nothing is written then).
bool WriteTicketValue(uint8_t* record, const TicketVocabulary::Entry& e, int64_t v, int32_t figureType,
                      std::string* why) {
  int64_t field = v;
  switch (e.conversion) {
    case Conversion::kImageShift:
      field = v < 0 ? -v : v;
      break;
    case Conversion::kBindShift:
      field = v / 10;
      break;
    case Conversion::kUserPaperInch:
      if (figureType == 0) field = v / 10;
      break;
    default:
      break;
  }
  int64_t lo, hi;
  FieldRange(e, &lo, &hi);
  if (field < lo || field > hi) {
    *why = "the value " + std::to_string(v) + " does not fit the setting";
    return false;
  }
  WriteNumber(record, e, field);
  switch (e.conversion) {
    case Conversion::kImageShift:
      record[e.flagOffset] = v < 0 ? 0 : 1;
      Write16(record, e.mmOffset, TenthMmOfThousandthInch(field));
      break;
    case Conversion::kImageShiftLength:
      Write16(record, e.mmOffset, TenthMmOfThousandthInch(field));
      break;
    case Conversion::kBindShift:
      // The field holds hundredths of an inch; its length beside it is in
      // whole millimetres.
      Write16(record, e.mmOffset, (field * 254 + (field < 0 ? -500 : 500)) / 1000);
      break;
    default:
      break;
  }
  return true;
}


std::u16string ReadText(const uint8_t* record, const TicketVocabulary::Entry& e) {
  std::u16string out;
  if (e.kind == kKindText8) {
    // 8-bit texts are in the ANSI code page.
    uint64_t n = 0;
    while (n < e.size && record[e.offset + n]) ++n;
    if (n == 0) return out;
    const char* text = reinterpret_cast<const char*>(record + e.offset);
    const int wide = MultiByteToWideChar(CP_ACP, 0, text, int(n), nullptr, 0);
    if (wide <= 0) return out;
    out.resize(size_t(wide));
    MultiByteToWideChar(CP_ACP, 0, text, int(n), out.data(), wide);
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

// False when the text does not fit the field with its terminator, or (an
// 8-bit field, in the ANSI code page) has a character the code page lacks;
// the field is then left as it was.
bool WriteText(uint8_t* record, const TicketVocabulary::Entry& e, const std::u16string& text) {
  if (e.kind == kKindText8) {
    std::string bytes;
    if (!text.empty()) {
      BOOL lossy = FALSE;
      const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0, nullptr, &lossy);
      if (n <= 0 || lossy) return false;
      bytes.resize(size_t(n));
      WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), bytes.data(), n, nullptr, &lossy);
      if (lossy) return false;
    }
    if (bytes.size() + 1 > e.size) return false;
    std::memset(record + e.offset, 0, e.size);
    std::memcpy(record + e.offset, bytes.data(), bytes.size());
    return true;
  }
  if ((text.size() + 1) * 2 > e.size) return false;
  std::memset(record + e.offset, 0, e.size);
  std::memcpy(record + e.offset, text.data(), text.size() * 2);
  return true;
}

// A settings field named by its catalogue name, as a signed number; 0 when
// the catalogue has no such field.
int32_t SettingsNumber(const uint8_t* record, const char* name) {
  const SettingsFieldRow* field = FindSettingsField(name);
  if (!field || field->size == 0 || field->size > 4 || field->offset > sizeof(OEMDEV) - field->size) return 0;
  uint32_t raw = 0;
  std::memcpy(&raw, record + field->offset, field->size);
  const int shift = int(32 - 8 * field->size);
  return int32_t(raw << shift) >> shift;
}

// Dots at 600 dpi of a length in hundredths of a millimetre, rounded half
// up; 0 for no length.
int32_t ToDots600(int64_t hundredths) { return hundredths <= 0 ? 0 : int32_t((hundredths * 600 + 1270) / 2540); }

// A user paper's values from its size in tenths of a millimetre, the
// option's own values being the template (their margin kept).
PropertyPairs UserPaperValues(PropertyPairs pairs, int32_t w, int32_t h) {
  int32_t margin = 0;
  for (const auto& [n, v] : pairs)
    if (n == "MarginDot") {
      margin = v;
      break;
    }
  if (margin <= 0) margin = 100;
  const int32_t wd = ToDots600(int64_t(w) * 10), hd = ToDots600(int64_t(h) * 10);
  for (auto& [n, v] : pairs) {
    if (n == "Width") v = w * 10;
    else if (n == "Height") v = h * 10;
    else if (n == "WidthDot") v = wd;
    else if (n == "HeightDot") v = hd;
    else if (n == "PrintableWidthDot") v = wd - 2 * margin;
    else if (n == "PrintableHeightDot") v = hd - 2 * margin;
  }
  return pairs;
}

const PropertyPairs* FindPairs(const TicketVocabulary::Entry& e, const std::string& option) {
  auto it = e.properties.find(option);
  return it == e.properties.end() ? nullptr : &it->second;
}

// The values the chosen option carries into the ticket: the paper sizes in
// hundredths of a millimetre and in dots, the parts of a custom colour.
PropertyPairs OptionValuesOf(const TicketVocabulary& vocabulary, const TicketVocabulary::Entry& e,
                             const OptionItem& chosen, const uint8_t* record) {
  const std::string option = chosen.optionKey;
  const PropertyPairs* own = FindPairs(e, option);
  if (e.name == "PageQZdmPaperSize" && option == "UserPaper") {
    if (!own) return {};
    return UserPaperValues(*own, SettingsNumber(record, "PageQZdmOrgUserPaperSettingWidthMM"),
                           SettingsNumber(record, "PageQZdmOrgUserPaperSettingLengthMM"));
  }
  if (e.name == "PageQZdmOutputPaperSize" && option == "UserPaper") {
    if (!own) return {};
    return UserPaperValues(*own, SettingsNumber(record, "PageQZdmOutUserPaperSettingWidthMM"),
                           SettingsNumber(record, "PageQZdmOutUserPaperSettingLengthMM"));
  }
  if (e.name == "PageQZdmOutputPaperSize" && option == "UsePaperSize") {
    // The input paper's values.
    const TicketVocabulary::Entry* paper = vocabulary.Find(u"PageQZdmPaperSize");
    if (!paper) return {};
    const int32_t value = SettingsNumber(record, "PageQZdmPaperSize");
    for (const OptionItem& item : paper->items) {
      if (item.value != value || !item.optionKey || !*item.optionKey) continue;
      return OptionValuesOf(vocabulary, *paper, item, record);
    }
    return {};
  }
  if (e.name == "PageQZdmWatermarkTextFontColor" && option == "Custom" && own) {
    const uint32_t colour = uint32_t(ReadNumber(record, e));
    PropertyPairs pairs = *own;
    for (auto& [n, v] : pairs) {
      if (n.rfind("R", 0) == 0) v = int32_t(colour & 0xFF);
      else if (n.rfind("G", 0) == 0) v = int32_t((colour >> 8) & 0xFF);
      else if (n.rfind("B", 0) == 0) v = int32_t((colour >> 16) & 0xFF);
    }
    return pairs;
  }
  return own ? *own : PropertyPairs();
}

// A user form's values on the template of the feature's "UserPaper"
// option (its margin kept).
PropertyPairs FormValues(PropertyPairs pairs, const UserFormSize& size) {
  int32_t margin = 0;
  for (const auto& [n, v] : pairs)
    if (n == "MarginDot") {
      margin = v;
      break;
    }
  for (auto& [n, v] : pairs) {
    if (n == "Width") v = size.width;
    else if (n == "Height") v = size.length;
    else if (n == "WidthDot") v = size.widthDot;
    else if (n == "HeightDot") v = size.lengthDot;
    else if (n == "PrintableWidthDot") v = size.widthDot - 2 * margin;
    else if (n == "PrintableHeightDot") v = size.lengthDot - 2 * margin;
  }
  return pairs;
}

// The values of a dynamic option: a user paper's sizes from the printer's
// forms, on the feature's "UserPaper" option as the template (its margin
// kept); none for the other dynamic options, or without a printer.
PropertyPairs DynamicOptionValues(const TicketVocabulary& vocabulary, const TicketVocabulary::Entry& e,
                                  const uint8_t* record, const TicketPrinter* printer) {
  if (e.dynamic != TicketVocabulary::Entry::Dynamic::kPaper || !printer || !printer->handle) return {};
  const PropertyPairs* own = FindPairs(e, "UserPaper");
  if (!own) return {};
  int16_t id = 0;
  std::memcpy(&id, record + e.offset, 2);
  UserPaperForms forms(printer->handle, vocabulary.PdlType().c_str(), &vocabulary.PaperLimits());
  UserFormSize size;
  if (FAILED(forms.GetFormSize(id, &size, false, 600))) return {};
  return FormValues(*own, size);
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

// Whether a BSTR holds exactly `text` (its length read from the BSTR, its
// characters compared as bytes).
bool BstrIs(const Bstr& b, std::u16string_view text) {
  const size_t n = b.Get() ? SysStringLen(b.Get()) : 0;
  return n == text.size() && (n == 0 || std::memcmp(b.Get(), text.data(), n * sizeof(char16_t)) == 0);
}

bool IsFramework(IXMLDOMNode* node, std::u16string_view localName) {
  // The local name first: it is short and rules most nodes out before
  // their namespace is fetched.
  Bstr base;
  node->get_baseName(base.Out());
  if (!BstrIs(base, localName)) return false;
  Bstr ns;
  node->get_namespaceURI(ns.Out());
  return BstrIs(ns, kPrintSchemaFrameworkNamespace);
}

std::u16string NameAttribute(IXMLDOMNode* node) {
  // Asked of the element itself: no attribute map or attribute node is made
  // for the one text.
  ComRef<IXMLDOMElement> element;
  if (node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(element.Out())) != S_OK || !element)
    return {};
  const Bstr name(u"name");
  VARIANT value;
  VariantInit(&value);
  std::u16string text;
  if (element->getAttribute(name.Get(), &value) == S_OK && value.vt == VT_BSTR && value.bstrVal)
    text.assign(value.bstrVal, SysStringLen(value.bstrVal));
  VariantClear(&value);
  return text;
}


using Dynamic = TicketVocabulary::Entry::Dynamic;

// The watermark's face name field: 32 UTF-16 characters.
constexpr uint64_t kFaceNameBytes = 64;

Dynamic DynamicKindOf(const std::string& name) {
  if (name == "PageQZdmWatermarkList") return Dynamic::kWatermarkList;
  if (name == "JobQZdmOverlayList" || name == "JobQZdmOtherOverlayList") return Dynamic::kOverlayList;
  if (name == "JobQZdmPrintQualityColoradjustSimulationProfileMode" ||
      name.rfind("JobQZdmPrintQualityColoradjustDestinationProfileModeFor", 0) == 0)
    return Dynamic::kProfileList;
  if (name.rfind("JobQZdmPrintQualityColoradjustRGBColorProfileModeFor", 0) == 0) return Dynamic::kRgbProfileList;
  if (name == "PageQZdmPaperSize" || name == "PageQZdmOutputPaperSize") return Dynamic::kPaper;
  if (name == "PageQZdmWatermarkTextFontName") return Dynamic::kFontName;
  return Dynamic::kNone;
}

std::string Numbered(const char* prefix, int64_t n) {
  char text[48];
  std::snprintf(text, sizeof(text), "%s%04lld", prefix, static_cast<long long>(n));
  return text;
}

// The number after `prefix` in `option` ("List0003" gives 3); false when the
// option does not start with it or anything but decimal digits follows.
bool NumberAfter(std::string_view option, std::string_view prefix, int64_t* n) {
  if (option.size() <= prefix.size() || option.substr(0, prefix.size()) != prefix) return false;
  const std::string_view digits = option.substr(prefix.size());
  if (digits.size() > 9) return false;
  int64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *n = v;
  return true;
}

// A dynamic option of the record's value: its name, its print-schema name
// (may stay empty) and, for a font, the face name it carries. False when
// the value names none (the model's own options then apply).
struct DynamicChoice {
  std::string option;
  std::string schema;
  std::string face;  // ANSI code page
};

bool DynamicOptionOf(const TicketVocabulary& vocabulary, const TicketVocabulary::Entry& e, const uint8_t* record,
                     DynamicChoice* out) {
  int16_t field16 = 0;
  if (e.size == 2) std::memcpy(&field16, record + e.offset, 2);
  switch (e.dynamic) {
    case Dynamic::kNone:
      return false;
    case Dynamic::kWatermarkList:
      out->option = Numbered("List", int64_t(uint16_t(field16)) + 1);
      return true;
    case Dynamic::kOverlayList:
      if (field16 < 0) return false;
      out->option = Numbered("List", int64_t(field16) + 1);
      return true;
    case Dynamic::kProfileList:
    case Dynamic::kRgbProfileList: {
      const int32_t base = e.dynamic == Dynamic::kProfileList ? 128 : 256;
      if (field16 < base || field16 > base + 9) return false;
      out->option = Numbered("List", field16 - base);
      return true;
    }
    case Dynamic::kPaper:
      if (!(field16 & kUserPaperIdBit)) return false;
      out->option = Numbered("UserPaper", field16);
      out->schema = "psk:CustomMediaSize";
      return true;
    case Dynamic::kFontName: {
      const std::u16string face = ReadText(record, e);
      if (face.empty()) return false;
      char ansi[kFaceNameBytes + 1] = {};
      if (WideCharToMultiByte(CP_ACP, 0, face.c_str(), -1, ansi, sizeof(ansi) - 1, nullptr, nullptr) <= 0)
        return false;
      for (const DynamicOptionEntry& font : vocabulary.Fonts()) {
        if (font.displayText == ansi) {
          out->option = font.optionKey;
          out->face = font.displayText;
          return true;
        }
      }
      return false;
    }
  }
  return false;
}

// The value a dynamic option stands for; for a font, its face name in
// *face. False when the option is none of the entry's dynamic options.
bool DynamicValueOf(const TicketVocabulary& vocabulary, const TicketVocabulary::Entry& e, const std::string& option,
                    int64_t* value, std::u16string* face) {
  int64_t n = 0;
  switch (e.dynamic) {
    case Dynamic::kNone:
      return false;
    case Dynamic::kWatermarkList:
    case Dynamic::kOverlayList:
      if (!NumberAfter(option, "List", &n)) return false;
      *value = std::max<int64_t>(n - 1, 0);
      return true;
    case Dynamic::kProfileList:
    case Dynamic::kRgbProfileList:
      if (!NumberAfter(option, "List", &n)) return false;
      *value = n + (e.dynamic == Dynamic::kProfileList ? 128 : 256);
      return true;
    case Dynamic::kPaper:
      if (!NumberAfter(option, "UserPaper", &n) || !(n & kUserPaperIdBit)) return false;
      *value = n;
      return true;
    case Dynamic::kFontName:
      for (const DynamicOptionEntry& font : vocabulary.Fonts()) {
        if (font.optionKey != option) continue;
        WCHAR wide[kFaceNameBytes] = {};
        if (MultiByteToWideChar(CP_ACP, 0, font.displayText.c_str(), -1, wide, int(kFaceNameBytes / 2)) <= 0)
          return false;
        *face = wide;
        return true;
      }
      return false;
  }
  return false;
}

// Whether the printer offers a dynamic option of the entry now.
bool Offered(const TicketVocabulary& vocabulary, const TicketVocabulary::Entry& e, const TicketPrinter* printer,
             const std::string& option) {
  for (const TicketVocabulary::DynamicOption& d : vocabulary.DynamicOptions(e, printer))
    if (d.key == option) return true;
  return false;
}

// The names whose values are worked out rather than read from a field.
bool IsComputedName(const std::string& name) {
  static const char* const kNames[] = {
      "PageQZdmWatermarkTransparentPercent",     "PageQZdmWatermarkSharing",
      "JobQZdmOverlayFileName",                  "JobQZdmOtherOverlayFileName",
      "JobQZdmOverlayOverlayName",               "JobQZdmPrintQualityICMProfileName",
      "PageQZdmOutputHalfPaperSize",             "JobQZdmPerPageSettingListNameText",
      "JobQZdmPerPageSettingTabPaperSize",       "JobQZdmPerPageSettingTabCount",
      "JobQZdmPerPageSettingTabAdjustSpaceAbove", "JobQZdmPerPageSettingTabAdjustSpaceBelow",
      "JobQZdmPerPageSettingTabAdjustGap",       "JobQZdmPerPageSettingTabAdjustTextPosition"};
  for (const char* n : kNames)
    if (name == n) return true;
  return false;
}

// The output paper that follows the input paper.
constexpr int32_t kUsePaperSize = 357;
// The paper value of the custom size that the record's user paper fields hold.
constexpr int32_t kCustomPaper = 256;
// A cover tray value meaning "the tray the body is printed from".
constexpr int32_t kBodyTray = 32767;
// The copy-protect stamp kind (0 a fixed stamp, 1 a stamp the machine
// holds): not a ticket name of its own.
constexpr size_t kStampTypeOffset = offsetof(OEMDEV, nStampType);

// A user form's size at 600 dpi, read from the printer's forms; false
// without a printer or when the form cannot be read.
bool UserFormSizeOf(const TicketVocabulary& vocabulary, const TicketPrinter* printer, int32_t id, bool half,
                    UserFormSize* size) {
  if (!printer || !printer->handle) return false;
  UserPaperForms forms(printer->handle, vocabulary.PdlType().c_str(), &vocabulary.PaperLimits());
  return SUCCEEDED(forms.GetFormSize(id, size, half, 600));
}

// The user paper range the capabilities state for the custom size, in
// tenths of a millimetre; false when the model states none.
struct PaperRange {
  int64_t widthMin = 0, widthMax = 0, lengthMin = 0, lengthMax = 0;
};
bool UserPaperRange(const TicketVocabulary& vocabulary, PaperRange* range) {
  const TicketVocabulary::Entry* w = vocabulary.Find(u"PageQZdmOrgUserPaperSettingWidthMM");
  const TicketVocabulary::Entry* h = vocabulary.Find(u"PageQZdmOrgUserPaperSettingLengthMM");
  if (!w || !h || !w->ranged || !h->ranged) return false;
  *range = {w->minimum, w->maximum, h->minimum, h->maximum};
  return true;
}

// A paper of `width` by `height` hundredths of a millimetre is larger than
// the custom size allows.
bool ExceedsUserPaperRange(const TicketVocabulary& vocabulary, int64_t width, int64_t height) {
  PaperRange range;
  if (!UserPaperRange(vocabulary, &range)) return false;
  return width > range.widthMax * 10 || height > range.lengthMax * 10;
}

// The paper lies outside the custom size's range but inside the model's
// long-length (or large custom) paper range, bounds included.
bool IsSpecialSizePaper(const TicketVocabulary& vocabulary, bool longLength, const uint8_t* record,
                        const TicketPrinter* printer, int32_t paper) {
  const UserPaperLimits& l = vocabulary.PaperLimits();
  if (!(longLength ? l.useLongLength : l.useLargeCustom)) return false;
  int32_t w = 0, h = 0;  // tenths of a millimetre
  if (paper & kUserPaperIdBit) {
    UserFormSize size;
    if (!UserFormSizeOf(vocabulary, printer, paper, false, &size)) return false;
    w = size.width / 10;
    h = size.length / 10;
  } else {
    w = SettingsNumber(record, "PageQZdmOrgUserPaperSettingWidthMM");
    h = SettingsNumber(record, "PageQZdmOrgUserPaperSettingLengthMM");
  }
  PaperRange range;
  if (!UserPaperRange(vocabulary, &range)) return false;
  const bool outside = w < range.widthMin || w > range.widthMax || h < range.lengthMin || h > range.lengthMax;
  auto within = [](int32_t v, int32_t lo, int32_t hi) { return v >= int16_t(lo) && v <= int16_t(hi); };
  const bool inside =
      longLength ? within(w, l.longWidthMin, l.longWidthMax) && within(h, l.longLengthMin, l.longLengthMax)
                 : within(w, l.largeWidthMin, l.largeWidthMax) && within(h, l.largeLengthMin, l.largeLengthMax);
  return outside && inside;
}

// The first non-zero value of `name` among the pairs.
int64_t PairValue(const PropertyPairs& pairs, std::string_view name) {
  for (const auto& [n, v] : pairs)
    if (n == name && v != 0) return v;
  return 0;
}

// The paper is too large for the custom size: a long-length paper never
// is, a large custom paper always is, any other paper when it passes the
// custom size's range.
bool IsOversizePaper(const TicketVocabulary& vocabulary, const uint8_t* record, const TicketPrinter* printer,
                     int32_t paper) {
  if (IsSpecialSizePaper(vocabulary, true, record, printer, paper)) return false;
  if (IsSpecialSizePaper(vocabulary, false, record, printer, paper)) return true;
  if (paper & kUserPaperIdBit) {
    UserFormSize size;
    return UserFormSizeOf(vocabulary, printer, paper, false, &size) &&
           ExceedsUserPaperRange(vocabulary, size.width, size.length);
  }
  const TicketVocabulary::Entry* sizes = vocabulary.Find(u"PageQZdmPaperSize");
  if (!sizes) return false;
  for (const OptionItem& item : sizes->items) {
    if (item.value != paper) continue;
    const PropertyPairs* pairs = item.optionKey ? FindPairs(*sizes, item.optionKey) : nullptr;
    return pairs && ExceedsUserPaperRange(vocabulary, PairValue(*pairs, "Width"), PairValue(*pairs, "Height"));
  }
  return false;
}

// The value of the model's paper that the user's locale prefers; false
// when the model offers no paper size. *value stays when the locale's
// paper is not among the model's.
bool LocaleDefaultPaperValue(const TicketVocabulary& vocabulary, int32_t* value) {
  const TicketVocabulary::Entry* sizes = vocabulary.Find(u"PageQZdmPaperSize");
  if (!sizes) return false;
  const std::string& key = vocabulary.Rules().localePaperKey;
  if (key.empty()) return true;
  for (const OptionItem& item : sizes->items) {
    if (item.optionName && *item.optionName && key == item.optionName) {
      *value = item.value;
      return true;
    }
  }
  return true;
}

// The half-size partner of a paper; 0 when it has none.
int32_t HalfPaperOf(const TicketVocabulary& vocabulary, int32_t paper) {
  for (const auto& [whole, half] : vocabulary.Rules().halfPaperIds)
    if (whole == paper) return half;
  return 0;
}

// The half-size output paper: the partner of the output paper, or of the
// input paper when the output follows it (an input paper too large for
// the custom size gives way to the locale's paper first). The custom size
// and user forms stay themselves.
int32_t OutputHalfPaperValue(const TicketVocabulary& vocabulary, const uint8_t* record, const TicketPrinter* printer) {
  const int32_t out = SettingsNumber(record, "PageQZdmOutputPaperSize");
  if (out != kUsePaperSize) return out == kCustomPaper || (out & kUserPaperIdBit) ? out : HalfPaperOf(vocabulary, out);
  const int32_t in = SettingsNumber(record, "PageQZdmPaperSize");
  if (in == kCustomPaper) return in;
  if (!IsOversizePaper(vocabulary, record, printer, in))
    return (in & kUserPaperIdBit) ? in : HalfPaperOf(vocabulary, in);
  int32_t paper = in;
  if (!LocaleDefaultPaperValue(vocabulary, &paper)) return in;
  return HalfPaperOf(vocabulary, paper);
}

// The option value written for a field's value, where the value alone does
// not say it, and the feature whose options name it; false leaves the
// feature out.
struct OptionChoice {
  int64_t value = 0;
  const TicketVocabulary::Entry* among = nullptr;
  const char* schema = nullptr;  // in place of the option's own
};

bool ChooseOptionValue(const TicketVocabulary& vocabulary, const TicketVocabulary::Entry& e, const uint8_t* record,
                       const TicketPrinter* printer, OptionChoice* choice) {
  choice->among = &e;
  if (e.name == "PageQZdmOutputPaperSize") {
    // An input paper too large for the custom size is not printed on
    // itself: the output takes the locale's paper instead.
    if (choice->value != kUsePaperSize) return true;
    const int32_t in = SettingsNumber(record, "PageQZdmPaperSize");
    if (!IsOversizePaper(vocabulary, record, printer, in)) return true;
    int32_t paper = in;
    LocaleDefaultPaperValue(vocabulary, &paper);
    choice->value = paper;
  } else if (e.name == "JobQZdmOverlayPrint") {
    // With printer overlays beside the host's, the overlay mode says it.
    if (vocabulary.OverlayCreateForFilter() && SettingsNumber(record, "JobQZdmOverlayMode") == 2) choice->value = 1;
  } else if (e.name == "JobQZdmCopyProtectStringType") {
    const TicketVocabulary::Entry* machine = vocabulary.MachineStamps();
    if (vocabulary.Rules().copyProtectType2) {
      // One field holds both kinds: 101 to 108 are the machine's stamps.
      if (choice->value >= 101 && choice->value <= 108) choice->among = machine;
    } else if (record[kStampTypeOffset] == 1) {
      choice->among = machine;
      if (machine) choice->value = ReadNumber(record, *machine);
    }
    return choice->among != nullptr;
  } else if (e.name == "JobQZdmFrontCoverTray" || e.name == "JobQZdmBackCoverTray") {
    // "The body's tray" carries the print-schema name of the body's tray,
    // unless the printer picks the cover's tray itself.
    const char* setting = e.name == "JobQZdmFrontCoverTray" ? vocabulary.Rules().frontCoverPrint
                                                            : vocabulary.Rules().backCoverPrint;
    if (!setting || std::strcmp(setting, "Printer") == 0 || choice->value != kBodyTray) return true;
    const TicketVocabulary::Entry* trays = vocabulary.Find(u"PageQZdmInputTray");
    if (!trays) return true;
    const int32_t tray = SettingsNumber(record, "PageQZdmInputTray");
    for (const OptionItem& item : trays->items) {
      if (item.value == tray && item.schemaName && *item.schemaName) {
        choice->schema = item.schemaName;
        break;
      }
    }
  }
  return true;
}

// A computed value: a number (an option's value or an integer parameter)
// or a text. False when there is none to write (no printer to read it
// from, a list that cannot be read, a value the model does not use).
struct ComputedValue {
  int64_t number = 0;
  std::u16string text;
};

// The half-size sheet of the custom size, turned: half the length across,
// the width down. The custom size is the input paper's when the output
// follows it, else the output paper's.
PropertyPairs HalfCustomPaperValues(PropertyPairs pairs, const uint8_t* record) {
  int32_t margin = 0;
  for (const auto& [n, v] : pairs)
    if (n == "MarginDot") {
      margin = v;
      break;
    }
  if (margin <= 0) margin = 100;
  const bool input = SettingsNumber(record, "PageQZdmOutputPaperSize") == kUsePaperSize;
  const int64_t w =
      SettingsNumber(record, input ? "PageQZdmOrgUserPaperSettingWidthMM" : "PageQZdmOutUserPaperSettingWidthMM");
  const int64_t h =
      SettingsNumber(record, input ? "PageQZdmOrgUserPaperSettingLengthMM" : "PageQZdmOutUserPaperSettingLengthMM");
  const int64_t width = h * 10 / 2, height = w * 10;
  const int32_t wd = ToDots600(width), hd = ToDots600(height);
  for (auto& [n, v] : pairs) {
    if (n == "Width") v = int32_t(width);
    else if (n == "Height") v = int32_t(height);
    else if (n == "WidthDot") v = wd;
    else if (n == "HeightDot") v = hd;
    else if (n == "PrintableWidthDot") v = wd - 2 * margin;
    else if (n == "PrintableHeightDot") v = hd - 2 * margin;
  }
  return pairs;
}

// Writes a computed value as its parameter or as the option of its value
// with the values that option carries. S_FALSE when no option has the value.
HRESULT WriteComputedValue(const TicketVocabulary& vocabulary, const TicketVocabulary::Entry& e, const uint8_t* record,
                           const TicketPrinter* printer, const ComputedValue& computed, PrintTicketDocument& ticket,
                           ComRef<IXMLDOMElement>* feature, ComRef<IXMLDOMElement>* init) {
  const std::u16string name = Wide(e.name.c_str());
  if (e.kind < 0) {
    if (IsIntegerKind(e.kind)) {
      const int32_t value = int32_t(computed.number);
      return ticket.AddParameter(name.c_str(), e.kind, &value, feature->Out(), init->Out());
    }
    return ticket.AddParameter(name.c_str(), kKindString, computed.text.c_str(), feature->Out(), init->Out());
  }
  std::string option, schema;
  PropertyPairs pairs;
  if (e.dynamic == Dynamic::kPaper && (computed.number & kUserPaperIdBit)) {
    option = Numbered("UserPaper", computed.number);
    if (!Offered(vocabulary, e, printer, option)) return S_FALSE;
    schema = "psk:CustomMediaSize";
    UserFormSize size;
    const PropertyPairs* own = FindPairs(e, "UserPaper");
    if (own && UserFormSizeOf(vocabulary, printer, int32_t(computed.number), true, &size))
      pairs = FormValues(*own, size);
  } else {
    const OptionItem* chosen = nullptr;
    for (const OptionItem& item : e.items) {
      if (item.optionKey && *item.optionKey && item.value == computed.number) {
        chosen = &item;
        break;
      }
    }
    if (!chosen) return S_FALSE;
    option = chosen->optionKey;
    if (chosen->schemaName) schema = chosen->schemaName;
    if (const PropertyPairs* own = FindPairs(e, option))
      pairs = e.name == "PageQZdmOutputHalfPaperSize" && option == "UserPaper" ? HalfCustomPaperValues(*own, record)
                                                                                : *own;
  }
  std::vector<NamedValue> values;
  for (const auto& [n, v] : pairs) values.push_back({n.c_str(), v});
  ElementList inits;
  const std::u16string o = Wide(option.c_str()), device = Wide(schema.c_str());
  HRESULT hr = ticket.CreateFeatureWithOption(name.c_str(), o.c_str(), values, feature->Out(), &inits,
                                              device.empty() ? nullptr : device.c_str());
  for (size_t k = 0; SUCCEEDED(hr) && k < inits.size(); ++k) hr = ticket.AppendToRoot(inits[k], TRUE);
  return hr;
}

// A path or name of the user's settings; false when it is missing or empty.
template <typename Read>
bool ReadUserText(Read read, std::u16string* out) {
  WCHAR buffer[kFormPathSize / sizeof(WCHAR) + 1] = {};
  DWORD size = kFormPathSize;
  if (FAILED(read(buffer, &size))) return false;
  *out = buffer;
  return !out->empty();
}

bool ComputeValue(const TicketVocabulary& vocabulary, const TicketVocabulary::Entry& e, const uint8_t* record,
                  const TicketPrinter* printer, ComputedValue* out) {
  if (e.name == "PageQZdmWatermarkTransparentPercent") {
    out->number = 50;
    return true;
  }
  if (e.name == "PageQZdmOutputHalfPaperSize") {
    out->number = OutputHalfPaperValue(vocabulary, record, printer);
    return out->number != 0;
  }
  // The tab sheets of the selected per-page list: the list's own, or the
  // settings a list starts with when none is selected.
  struct TabValue {
    const char* name;
    size_t byte;   // in the list's tab settings
    int32_t none;  // without a list
  };
  static constexpr TabValue kTabValues[] = {
      {"JobQZdmPerPageSettingTabPaperSize", 0, 9},         {"JobQZdmPerPageSettingTabCount", 16, 2},
      {"JobQZdmPerPageSettingTabAdjustSpaceAbove", 20, 34}, {"JobQZdmPerPageSettingTabAdjustSpaceBelow", 24, 34},
      {"JobQZdmPerPageSettingTabAdjustGap", 28, 10},       {"JobQZdmPerPageSettingTabAdjustTextPosition", 32, 0}};
  const int32_t list = SettingsNumber(record, "JobQZdmPerPageSettingList");
  for (const TabValue& t : kTabValues) {
    if (e.name != t.name) continue;
    if (list == 0) {
      out->number = t.none;
      return true;
    }
    if (!printer || !printer->handle || printer->path.empty()) return false;
    UserSettingsReader reader(vocabulary.VendorName().c_str(), printer->handle, printer->path.c_str());
    BYTE tab[36] = {};
    DWORD size = sizeof tab;
    if (FAILED(reader.ReadInterSheetTabSetting(list, tab, &size))) return false;
    uint32_t paper = 0;
    std::memcpy(&paper, tab, sizeof paper);
    out->number = t.byte == 0 ? int64_t(paper) : int64_t(int8_t(tab[t.byte]));
    return true;
  }
  if (!printer || !printer->handle || printer->path.empty()) return false;
  if (e.name == "JobQZdmPerPageSettingListNameText") {
    if (list <= 0) return false;
    UserSettingsReader reader(vocabulary.VendorName().c_str(), printer->handle, printer->path.c_str());
    WCHAR name[17] = {};
    DWORD size = sizeof name - sizeof(WCHAR);
    if (FAILED(reader.ReadInterSheetListName(list, name, &size))) return false;
    out->text = name;
    return !out->text.empty();
  }
  if (e.name == "PageQZdmWatermarkSharing") {
    // The option of the watermark's list: the printer's shared list or
    // the user's own.
    WatermarkListReader reader(vocabulary.VendorName().c_str(), printer->handle, printer->path.c_str());
    DWORD flag = 0;
    const int position = int(uint16_t(SettingsNumber(record, "PageQZdmWatermarkList")));
    if (FAILED(reader.GetOrderFlag(position, &flag))) return false;
    const char* wanted = flag == 1 ? "WM_Public" : "WM_Private";
    for (const OptionItem& item : e.items) {
      if (item.optionName && std::strcmp(item.optionName, wanted) == 0) {
        out->number = item.value;
        return true;
      }
    }
    return false;
  }
  if (e.name == "JobQZdmPrintQualityICMProfileName") {
    WCHAR files[kFormPathSize / sizeof(WCHAR) + 1] = {};
    DWORD type = 0, needed = 0;
    if (GetPrinterDataExW(printer->handle, u"CopyFiles\\ICM", u"Files", &type, reinterpret_cast<LPBYTE>(files),
                          kFormPathSize, &needed) != ERROR_SUCCESS)
      return false;
    out->text = files;
    return !out->text.empty();
  }
  UserSettingsReader reader(vocabulary.VendorName().c_str(), printer->handle, printer->path.c_str());
  // A form is being created (rather than printed): the overlay mode says
  // so where the model offers printer overlays, the creation switch
  // elsewhere.
  bool creating = false;
  if (vocabulary.OverlayCreateForFilter()) {
    creating = SettingsNumber(record, "JobQZdmOverlayMode") == 1;
  } else {
    const char* option =
        vocabulary.OptionNameForValue(u"JobQZdmOverlayCreate", SettingsNumber(record, "JobQZdmOverlayCreate"));
    creating = option && std::strcmp(option, "ON") == 0;
  }
  if (e.name == "JobQZdmOverlayFileName") {
    if (creating) return ReadUserText([&](WCHAR* b, DWORD* n) { return reader.ReadCreateFormPath(b, n); }, &out->text);
    const int position = SettingsNumber(record, "JobQZdmOverlayList");
    return ReadUserText([&](WCHAR* b, DWORD* n) { return reader.ReadFormPath(position, b, n); }, &out->text);
  }
  if (e.name == "JobQZdmOverlayOverlayName") {
    return creating && ReadUserText([&](WCHAR* b, DWORD* n) { return reader.ReadCreateFormName(b, n); }, &out->text);
  }
  if (e.name == "JobQZdmOtherOverlayFileName") {
    // The form of the other pages, on models that print a second form.
    if (!vocabulary.Rules().softOverlayType2 || SettingsNumber(record, "JobQZdmOtherOverlayPrint") != 1 ||
        SettingsNumber(record, "JobQZdmOverlayPrintPages") != 2)
      return false;
    const int position = SettingsNumber(record, "JobQZdmOtherOverlayList");
    return ReadUserText([&](WCHAR* b, DWORD* n) { return reader.ReadFormPath(position, b, n); }, &out->text);
  }
  return false;
}

// The names whose values differ from their fields' in unit or sign, with
// the fields that follow them.
struct ConversionRow {
  const char* name;
  Conversion kind;
  uint64_t flag;
  uint64_t mm;
};
#define ZEMRA_SHIFT(side, axis, flag, mm) \
  {"PageQZdmImageShiftLength" side axis, Conversion::kImageShift, offsetof(OEMDEV, flag), offsetof(OEMDEV, mm)}
#define ZEMRA_LENGTH(side, what, mm) \
  {"PageQZdmImageShiftLength" side what, Conversion::kImageShiftLength, 0, offsetof(OEMDEV, mm)}
const ConversionRow kConversions[] = {
    ZEMRA_SHIFT("Front", "Horizontal", ImgShiftFronSide.byHShift, ImgShiftFronSide.nX),
    ZEMRA_SHIFT("Front", "Vertical", ImgShiftFronSide.byVShift, ImgShiftFronSide.nY),
    ZEMRA_SHIFT("Back", "Horizontal", ImgShiftBackSide.byHShift, ImgShiftBackSide.nX),
    ZEMRA_SHIFT("Back", "Vertical", ImgShiftBackSide.byVShift, ImgShiftBackSide.nY),
    ZEMRA_LENGTH("Front", "Interval", ImgShiftFronSide.nInterval),
    ZEMRA_LENGTH("Front", "Offset", ImgShiftFronSide.nOffset),
    ZEMRA_LENGTH("Back", "Interval", ImgShiftBackSide.nInterval),
    ZEMRA_LENGTH("Back", "Offset", ImgShiftBackSide.nOffset),
    {"PageQZdmBindShiftLengthFront", Conversion::kBindShift, 0, offsetof(OEMDEV, nBindingUp)},
    {"PageQZdmBindShiftLengthBack", Conversion::kBindShift, 0, offsetof(OEMDEV, nBindingDown)},
    {"PageQZdmOrgUserPaperSettingWidth", Conversion::kUserPaperInch, 0, 0},
    {"PageQZdmOrgUserPaperSettingLength", Conversion::kUserPaperInch, 0, 0},
    {"PageQZdmOutUserPaperSettingWidth", Conversion::kUserPaperInch, 0, 0},
    {"PageQZdmOutUserPaperSettingLength", Conversion::kUserPaperInch, 0, 0},
    {"PageQZdmOrgUserPaperSettingWidthMM", Conversion::kUserPaperWidthMM, 0, 0},
    {"PageQZdmOrgUserPaperSettingLengthMM", Conversion::kUserPaperLengthMM, 0, 0},
    {"PageQZdmInputTray", Conversion::kInputTray, 0, 0},
};
#undef ZEMRA_SHIFT
#undef ZEMRA_LENGTH

}  // namespace

void TicketVocabulary::ModelTableFree::operator()(ModelTable* table) const { FreeModelTable(table); }

const char* TicketVocabulary::Keep(const char* text) {
  if (!text) return nullptr;
  return texts_.emplace_back(text).c_str();
}

HRESULT TicketVocabulary::Load(DeviceModel* model) {
  entries_.clear();
  texts_.clear();
  index_.clear();
  std::vector<ModelFeature> features, listElements;
  HRESULT hr = CollectModelFeatures(model, &features, &listElements);
  if (FAILED(hr)) return hr;
  listElements_.Load(model, std::move(listElements));
  vendor_ = model->VendorName();
  const char* pdl = nullptr;
  pdl_ = SUCCEEDED(model->GetPdlType(&pdl)) && pdl && *pdl ? pdl : "PS";
  LoadUserPaperLimits(*model, &paperLimits_);
  fonts_.clear();
  fontsRead_ = false;
  modelTable_.reset();
  if (ModelDataFile* file = model->DataFile()) {
    // The rows are needed only while the table is built.
    std::vector<PaperSourceRow> paperSources(kPaperSourceRows);
    modelTable_.reset(BuildOwnModelTable(file, paperSources.data()));
  }
  overlayCreateForFilter_ = model->IsFeatureSettingEqual("Overlay_DlgType", "SoftAndPrinter2Overlay");
  printWithBlackByDriver_ = model->IsFeatureSettingEqual("PrintWithBlack", "Driver");
  rules_ = ModelRules();
  rules_.softOverlayType2 = model->IsFeatureSettingEqual("SoftOverlay_DlgType", "TYPE2");
  rules_.copyProtectType2 = model->IsFeatureSettingEqual("CopyProtect", "TYPE2");
  const char* setting = nullptr;
  if (SUCCEEDED(model->GetFeatureSetting("FCoverPrint", &setting)) && setting) rules_.frontCoverPrint = Keep(setting);
  setting = nullptr;
  if (SUCCEEDED(model->GetFeatureSetting("BCoverPrint", &setting)) && setting) rules_.backCoverPrint = Keep(setting);
  if (model->HasModelFile()) {
    FeatureRecordList halves;
    model->LoadHalfPaperSizes(&halves);
  }
  rules_.halfPaperIds = model->HalfPaperIds();
  rules_.localePaperKey = model->LocaleDefaultPaperKey();
  rules_.figureType = model->FigureType();
  std::unordered_map<std::string, Entry> offered;
  for (ModelFeature& f : features) {
    // Of the computed names, the per-page list's are written by the list
    // elements; the others are worked out here.
    const bool computed = f.type->category == 3 && IsComputedName(f.name);
    if (f.type->category != 1 && !computed) continue;
    const SettingsFieldRow* field = computed ? nullptr : FindSettingsField(f.name);
    const Entry::Dynamic dynamic = computed && f.name != "PageQZdmOutputHalfPaperSize" ? Entry::Dynamic::kNone
                                   : computed                                        ? Entry::Dynamic::kPaper
                                                                                     : DynamicKindOf(f.name);
    if (computed) {
      if (f.type->n < 0 && !IsIntegerKind(f.type->n) && f.type->n != kKindText16) continue;
      if (f.type->n >= 0 && f.items.empty() && dynamic == Entry::Dynamic::kNone) continue;
    } else {
      if (!field || field->size == 0 || field->size > sizeof(OEMDEV) || field->offset > sizeof(OEMDEV) - field->size)
        continue;
      if (f.type->n < 0 && (IsIntegerKind(f.type->n) ? field->size > 4 : f.type->n == kKindDecimal)) continue;
      if (dynamic == Entry::Dynamic::kFontName) {
        if (field->size != kFaceNameBytes) continue;
      } else if (f.type->n >= 0 && (field->size > 4 || (f.items.empty() && dynamic == Entry::Dynamic::kNone))) {
        continue;
      }
    }
    Entry e;
    e.dynamic = dynamic;
    e.name = f.name;
    e.kind = f.type->n;
    e.computed = computed;
    e.offset = field ? field->offset : 0;
    e.size = field ? field->size : 0;
    e.def = f.def;
    e.items = std::move(f.items);
    e.properties = std::move(f.properties);
    e.secret = e.kind < 0 && !IsIntegerKind(e.kind) && e.name.find("Password") != std::string::npos;
    for (const ConversionRow& c : kConversions) {
      if (e.name != c.name) continue;
      e.conversion = c.kind;
      e.flagOffset = c.flag;
      e.mmOffset = c.mm;
    }
    if (e.kind < 0) {
      // What the capabilities declare of a parameter, and what a ticket's
      // value must keep to: the model's range where it holds one, else the
      // definition's; a default inside the range, a multiple of at least 1.
      const ParameterDefRow* d = f.def;
      if (d) {
        e.displayName = d->displayName[0] ? d->displayName : nullptr;
        e.unit = d->unit[0] ? d->unit : nullptr;
        if (d->mandatory[0]) e.mandatory = d->mandatory;
      }
      ParameterRange range;
      uint32_t found = 0;
      if (d && d->modelKey[0]) model->GetParameterRange(d->modelKey, e.kind, &range, &found, f.name.c_str());
      if (IsIntegerKind(e.kind)) {
        auto number = [](const char* text, int64_t* v) {
          char* end = nullptr;
          errno = 0;
          *v = std::strtoll(text, &end, 10);
          return *text && end && !*end && errno == 0;
        };
        int64_t lo = 0, hi = 0, dv = 0;
        if (found) {
          e.ranged = true;
          e.minimum = range.minimum;
          e.maximum = range.maximum;
          e.defaultValue = range.defaultValue;
        } else if (d && number(d->minimum, &lo) && number(d->maximum, &hi)) {
          e.ranged = true;
          e.minimum = lo;
          e.maximum = hi;
          e.defaultValue = number(d->defaultValue, &dv) ? dv : lo;
        }
        if (e.ranged && e.minimum <= e.maximum) e.defaultValue = std::clamp(e.defaultValue, e.minimum, e.maximum);
        int64_t multiple = 1;
        if (d && number(d->multiple, &multiple) && multiple >= 1) e.multiple = multiple;
      } else if (e.kind != kKindDecimal) {
        // At most what the definition allows and the field holds, its
        // terminator left room.
        int64_t most = e.size ? int64_t(e.kind == kKindText8 ? e.size - 1 : e.size / 2 - 1) : INT32_MAX;
        if (found) most = std::min<int64_t>(most, range.maximum);
        else if (d && d->maximum[0]) most = std::min<int64_t>(most, std::atoll(d->maximum));
        e.maxLength = std::max<int64_t>(most, 0);
        // "_Undefined_" stands for no text.
        if (d && std::strcmp(d->defaultValue, "_Undefined_") != 0 &&
            int64_t(std::strlen(d->defaultValue)) <= e.maxLength)
          e.defaultText = d->defaultValue;
      }
    }
    for (OptionItem& item : e.items) {
      item.optionKey = Keep(item.optionKey);
      item.optionName = Keep(item.optionName);
      item.schemaName = Keep(item.schemaName);
    }
    offered.emplace(e.name, std::move(e));
  }
  // The groups' trees in table order, each feature before those nested in
  // it; a feature whose parent is not offered goes with its subtree.
  for (const FeatureGroupTable& group : FeatureGroupTables) {
    std::vector<std::string> top;
    std::unordered_map<std::string, std::vector<std::string>> children;
    for (size_t i = 0; i < group.rowCount && group.rows[i].name; ++i) {
      const FeatureGroupRow& row = group.rows[i];
      if (!offered.count(row.name)) continue;
      if (!*row.parent) {
        top.emplace_back(row.name);
      } else if (offered.count(row.parent)) {
        children[row.parent].emplace_back(row.name);
      }
    }
    std::vector<std::pair<std::string, int>> pending;  // name, parent entry
    for (auto it = top.rbegin(); it != top.rend(); ++it) pending.emplace_back(*it, -1);
    while (!pending.empty()) {
      auto [name, parent] = std::move(pending.back());
      pending.pop_back();
      auto node = offered.find(name);
      if (node == offered.end()) continue;  // listed twice: the first place wins
      Entry e = std::move(node->second);
      offered.erase(node);
      e.parent = parent;
      const int self = int(entries_.size());
      index_.emplace(Wide(e.name.c_str()), entries_.size());
      entries_.push_back(std::move(e));
      auto kids = children.find(name);
      if (kids == children.end()) continue;
      for (auto it = kids->second.rbegin(); it != kids->second.rend(); ++it) pending.emplace_back(*it, self);
    }
  }
  // Features that hold their value in one field are read together.
  for (size_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    e.alias = int(i);
    if (e.computed || e.size == 0) continue;
    for (size_t j = 0; j < i; ++j) {
      if (!entries_[j].computed && entries_[j].offset == e.offset && entries_[j].size == e.size) {
        e.alias = entries_[j].alias;
        break;
      }
    }
  }
  machineStamps_ = Entry();
  if (auto machine = offered.find("JobQZdmCopyProtectStringTypeMachine"); machine != offered.end())
    machineStamps_ = std::move(machine->second);
  return S_OK;
}

const char* TicketVocabulary::OptionNameForValue(std::u16string_view name, int64_t value) const {
  const Entry* e = Find(name);
  if (!e || e->kind < 0) return nullptr;
  for (const OptionItem& item : e->items)
    if (item.value == value && item.optionKey && *item.optionKey) return item.optionKey;
  return nullptr;
}

const DynamicOptionList& TicketVocabulary::Fonts() const {
  if (!fontsRead_) {
    fontsRead_ = true;
    if (FAILED(EnumerateTrueTypeFonts(&fonts_))) fonts_.clear();
  }
  return fonts_;
}

std::vector<TicketVocabulary::DynamicOption> TicketVocabulary::DynamicOptions(const Entry& e,
                                                                             const TicketPrinter* printer) const {
  std::vector<DynamicOption> out;
  if (e.name == "JobQZdmCopyProtectStringType") {
    // The stamps the machine holds may be chosen as the copy-protect string.
    if (const Entry* machine = MachineStamps())
      for (const OptionItem& item : machine->items)
        if (item.optionKey && *item.optionKey) out.push_back({item.optionKey, {}});
    return out;
  }
  if (e.dynamic == Entry::Dynamic::kFontName) {
    for (const DynamicOptionEntry& f : Fonts()) out.push_back({f.optionKey, {}});
    return out;
  }
  if (e.dynamic == Entry::Dynamic::kNone || !printer || !printer->handle || printer->path.empty()) return out;
  // A count stored under the printer's per-user key (or a subkey of it);
  // counts past `most` read as 0.
  auto userCount = [&](const char16_t* subkey, const char16_t* value, DWORD most) {
    RegistryKey key(vendor_.c_str(), printer->handle, printer->path.c_str());
    DWORD n = 0, size = sizeof(n);
    if (FAILED(key.Open(printer->path.c_str(), subkey)) || FAILED(key.QueryValue(value, &n, &size, nullptr)) ||
        size != sizeof(n) || n > most)
      n = 0;
    return int(n);
  };
  switch (e.dynamic) {
    case Entry::Dynamic::kWatermarkList: {
      WatermarkListReader reader(vendor_.c_str(), printer->handle, printer->path.c_str());
      DWORD count = 0;
      if (FAILED(reader.GetCount(&count))) return out;
      for (DWORD i = 1; i <= std::min<DWORD>(count, kMaxWatermarkOrder); ++i) out.push_back({Numbered("List", i), {}});
      break;
    }
    case Entry::Dynamic::kOverlayList: {
      // Forms numbered in four digits.
      const int count = userCount(nullptr, u"FormCount", 9999);
      for (int i = 1; i <= count; ++i) out.push_back({Numbered("List", i), {}});
      break;
    }
    case Entry::Dynamic::kProfileList:
    case Entry::Dynamic::kRgbProfileList: {
      // The ten profiles a profile mode's values reach (128 to 137, 256 to
      // 265).
      const bool simulation = e.name == "JobQZdmPrintQualityColoradjustSimulationProfileMode";
      const bool rgb = e.dynamic == Entry::Dynamic::kRgbProfileList;
      const int count = userCount(simulation ? u"Printer Resident\\Simulation Profiles"
                                  : rgb      ? u"Printer Resident\\RGB Source Profiles"
                                             : u"Printer Resident\\Destination Profiles",
                                  simulation ? u"ICCSmNum" : rgb ? u"RGBScNum" : u"DESTiNum", 10);
      for (int i = 0; i < count; ++i) out.push_back({Numbered("List", i), {}});
      break;
    }
    case Entry::Dynamic::kPaper: {
      UserPaperForms forms(printer->handle, pdl_.c_str(), &paperLimits_);
      UserPaperFormList papers;
      if (FAILED(forms.Enumerate(&papers))) return out;
      std::string schema = "psk:CustomMediaSize";
      for (const OptionItem& item : e.items)
        if (item.optionKey && std::strcmp(item.optionKey, "UserPaper") == 0 && item.schemaName && *item.schemaName)
          schema = item.schemaName;
      for (UserPaperForm& p : papers) out.push_back({std::move(p.formKey), schema});
      break;
    }
    default:
      break;
  }
  return out;
}

const TicketVocabulary::Entry* TicketVocabulary::Find(std::u16string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &entries_[it->second];
}

std::u16string PrinterKeyPath(HANDLE printer) {
  // A name longer than the settings' 259 characters is left out, not cut.
  std::u16string driver, name;
  if (!printer || !LookUpDriverName(printer, &driver) || driver.empty() || driver.size() > 259) return {};
  std::u16string path = driver;
  if (!LookUpPrinterName(printer, &name) || name.empty() || name.size() > 259) return path;
  name.erase(0, name.find_first_not_of(u'\\'));
  path += u"\\" + name;
  if (path.size() > 259) path.resize(259);
  return path;
}

namespace {

// The features written for the XPS filters alone. Each one that cannot be
// built is left out.
void AddFilterControlFeatures(const TicketVocabulary& vocabulary, const OEMDEV& settings, const DEVMODEW* devmode,
                              PrintTicketDocument& ticket) {
  const auto* record = reinterpret_cast<const uint8_t*>(&settings);
  auto build = [&](const char16_t* name, const char16_t* source, int64_t value, ComRef<IXMLDOMElement>* out) {
    const char* option = vocabulary.OptionNameForValue(source, value);
    if (!option) return false;
    const std::u16string o = Wide(option);
    return SUCCEEDED(ticket.CreateFeatureWithOption(name, o.c_str(), std::span<const NamedValue>(), out->Out(),
                                                    nullptr, nullptr));
  };
  auto attach = [&](ComRef<IXMLDOMElement>& feature) { ticket.AppendToRoot(feature.Get(), TRUE); };
  ComRef<IXMLDOMElement> f;
  const bool collate = (devmode && devmode->dmCollate == 1) || SettingsNumber(record, "JobQZdmCollate") == 1;
  if (build(u"JobQZdmCollateForFilter", u"JobQZdmCollate", collate ? 1 : 0, &f)) attach(f);
  // An automatic binding goes to the filters as the edge the job binds on.
  // Without the settings model's table it stays automatic and is left out.
  int32_t binding = SettingsNumber(record, "PageQZdmBinding");
  if (binding == kAutoBinding && vocabulary.SettingsModelTable())
    binding = GetBindingEdge(vocabulary.SettingsModelTable(), settings.nOrientation, &settings);
  if (binding != kAutoBinding &&
      build(u"PageQZdmBindingForFilter", u"PageQZdmBinding", binding, &(f = {})))
    attach(f);
  if (vocabulary.OverlayCreateForFilter() &&
      build(u"JobQZdmOverlayCreate", u"JobQZdmOverlayCreate", SettingsNumber(record, "JobQZdmOverlayMode") == 1 ? 1 : 0,
            &(f = {})))
    attach(f);
  if (vocabulary.PrintWithBlackByDriver()) {
    const bool black = SettingsNumber(record, "JobQZdmPrintQualityColorMode") == 1 &&
                       SettingsNumber(record, "JobQZdmPrintWithBlack") == 1;
    if (build(u"JobQZdmPrintWithBlackForFilter", u"JobQZdmPrintWithBlack", black ? 1 : 0, &(f = {}))) {
      ComRef<IXMLDOMElement> target;
      if (black && build(u"JobQZdmPrintWithBlackTargetForFilter", u"JobQZdmPrintWithBlackTarget",
                         SettingsNumber(record, "JobQZdmPrintWithBlackTarget"), &target)) {
        f->appendChild(target.Get(), nullptr);
      }
      attach(f);
    }
  }
  if (SUCCEEDED(ticket.CreateFeatureWithOption(u"JobQZdmPrintQualityResolutionForFilter", u"600dpi",
                                               std::span<const NamedValue>(), (f = {}).Out(), nullptr, nullptr)))
    attach(f);
}

// The elements one feature put under the ticket's root, taken out again
// when the feature cannot be attached whole.
class PlacedNodes {
 public:
  HRESULT Add(HRESULT appended, IXMLDOMElement* node) {
    if (SUCCEEDED(appended)) {
      node->AddRef();
      nodes_.emplace_back(node);
    }
    return appended;
  }
  void TakeOut() {
    for (ComRef<IXMLDOMElement>& node : nodes_) RemoveNodeFromParent(node.Get());
    nodes_.clear();
  }

 private:
  std::vector<ComRef<IXMLDOMElement>> nodes_;
};

struct InjectedFeatureFault {
  std::string name;
  FeatureFault where = FeatureFault::kBuild;
};
InjectedFeatureFault g_injectedFault;

HRESULT InjectedFault(const std::string& name, FeatureFault where) {
  if (g_injectedFault.name.empty() || g_injectedFault.where != where || g_injectedFault.name != name) return S_OK;
  return E_FAIL;
}

}  // namespace

namespace testing {

void InjectFeatureFault(std::string name, FeatureFault where) { g_injectedFault = {std::move(name), where}; }

}  // namespace testing

namespace {

// Writes the settings' private features into the ticket: all of them, or
// with `only` the named ones with the features nested in them (each in the
// Feature of the ticket it nests in), which then replace the ticket's own.
HRESULT WriteEntries(const TicketVocabulary& vocabulary, const OEMDEV& settings, IXMLDOMDocument2* doc,
                     const TicketPrinter* printer, const DEVMODEW* devmode, bool replace,
                     const std::set<std::string>* only) {
  if (!doc) return E_POINTER;
  const auto* record = reinterpret_cast<const uint8_t*>(&settings);
  const std::vector<TicketVocabulary::Entry>& entries = vocabulary.Entries();
  // The entries written: with `only`, the named ones and those nested in
  // them.
  std::vector<bool> chosen(entries.size(), !only);
  if (only)
    for (size_t i = 0; i < entries.size(); ++i)
      chosen[i] = only->count(entries[i].name) || (entries[i].parent >= 0 && chosen[size_t(entries[i].parent)]);
  HRESULT hr = S_OK;
  try {
    // The names and values written need their namespaces declared.
    if (HRESULT declared = DeclarePrintSchemaNamespaces(doc); FAILED(declared)) return declared;
    if (only) {
      HRESULT removed = RemoveTicketItems(doc, [&](TicketItem::Kind kind, std::string_view name) {
        const TicketVocabulary::Entry* e = vocabulary.Find(Wide(std::string(name).c_str()));
        if (e) return chosen[size_t(e - entries.data())] && (kind == TicketItem::Kind::kFeature || e->kind < 0);
        // The parts of a custom colour go with the colour.
        const TicketVocabulary::Entry* colour = vocabulary.Find(u"PageQZdmWatermarkTextFontColor");
        return kind == TicketItem::Kind::kParameter && colour && chosen[size_t(colour - entries.data())] &&
               name.rfind("PageQZdmWatermarkTextFontColor", 0) == 0;
      });
      if (FAILED(removed)) return removed;
    } else if (replace) {
      // The private features and parameters the settings give: those the
      // ticket holds give way, wherever they stand and under whatever
      // prefix (one pass over the ticket). A computed one stays unless
      // there is a value to replace it with (below).
      HRESULT removed = RemoveTicketItems(doc, [&](TicketItem::Kind kind, std::string_view name) {
        if (name.find(kListElementName) == 0) return true;
        if (kind == TicketItem::Kind::kFeature && name.size() > 9 && name.substr(name.size() - 9) == "ForFilter")
          return true;
        if (kind == TicketItem::Kind::kParameter && name.rfind("PageQZdmWatermarkTextFontColor", 0) == 0 &&
            name.size() > 6 && name.substr(name.size() - 6) == "Custom")
          return true;
        const TicketVocabulary::Entry* e = vocabulary.Find(Wide(std::string(name).c_str()));
        // A parameter has a Feature of its name as well as its ParameterInit.
        // A computed one nested in a feature goes with that feature, its
        // ParameterInit too.
        return e && (!e->computed || e->parent >= 0) && (kind == TicketItem::Kind::kFeature || e->kind < 0);
      });
      if (FAILED(removed)) return removed;
    }
    PrintTicketDocument ticket(doc);
    if (!only) AddFilterControlFeatures(vocabulary, settings, devmode, ticket);
    // The Feature written for each entry; null when it has none, and then
    // the features nested in it are left out too.
    std::vector<ComRef<IXMLDOMElement>> written(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      const TicketVocabulary::Entry& e = entries[i];
      if (!chosen[i]) continue;
      // Written alone, a nested feature goes into the ticket's own Feature
      // of the feature it nests in.
      if (only && e.parent >= 0 && !chosen[size_t(e.parent)] && !written[size_t(e.parent)]) {
        ComRef<IXMLDOMElement> parent;
        if (FindTicketFeature(doc, entries[size_t(e.parent)].name, parent.Out()) != S_OK) continue;
        written[size_t(e.parent)] = std::move(parent);
      }
      if (e.parent >= 0 && !written[size_t(e.parent)]) continue;
      const std::u16string name = Wide(e.name.c_str());
      // In a ticket given to be completed, the private feature it holds
      // (with its parameters) gives way to the settings'.
      if (e.secret) continue;
      ComRef<IXMLDOMElement> feature, init;
      ElementList inits;  // elements that go under the root with the feature
      DynamicChoice dynamic;
      if (e.computed) {
        ComputedValue computed;
        // One the ticket holds stays unless there is a value to replace it
        // with (the form a job is printing with may have been written
        // into the ticket at print start).
        if (!ComputeValue(vocabulary, e, record, printer, &computed)) continue;
        if (replace && e.parent < 0) ticket.RemoveFeature(name.c_str());
        hr = WriteComputedValue(vocabulary, e, record, printer, computed, ticket, &feature, &init);
        if (hr == S_FALSE) continue;
      } else if (e.dynamic == Dynamic::kFontName) {
        // The face travels as the option's text value.
        if (!DynamicOptionOf(vocabulary, e, record, &dynamic) || !Offered(vocabulary, e, printer, dynamic.option)) continue;
        const std::u16string option = Wide(dynamic.option.c_str());
        const NamedValue face[] = {{dynamic.face.c_str(), 0}};
        hr = ticket.CreateFeatureWithOption(name.c_str(), option.c_str(), face, feature.Out(), nullptr, nullptr);
      } else if (e.kind >= 0 && DynamicOptionOf(vocabulary, e, record, &dynamic)) {
        // Only an entry the capabilities offer: a list's entry that is no
        // longer there leaves the feature out.
        if (!Offered(vocabulary, e, printer, dynamic.option)) continue;
        const std::u16string option = Wide(dynamic.option.c_str());
        const std::u16string schema = Wide(dynamic.schema.c_str());
        const PropertyPairs pairs = DynamicOptionValues(vocabulary, e, record, printer);
        std::vector<NamedValue> values;
        for (const auto& [n, v] : pairs) values.push_back({n.c_str(), v});
        hr = ticket.CreateFeatureWithOption(name.c_str(), option.c_str(), values, feature.Out(), &inits,
                                            schema.empty() ? nullptr : schema.c_str());
      } else if (e.kind >= 0) {
        OptionChoice choice;
        choice.value = ReadNumber(record, e);
        if (!ChooseOptionValue(vocabulary, e, record, printer, &choice)) continue;
        const int64_t value = choice.value;
        const OptionItem* chosen = nullptr;
        const int64_t mask = int64_t((uint64_t(1) << (8 * e.size)) - 1);
        for (const OptionItem& item : choice.among->items) {
          if (item.optionKey && *item.optionKey && (int64_t(uint32_t(item.value)) & mask) == (value & mask)) {
            chosen = &item;
            break;
          }
        }
        // A watermark colour no named option has is the custom colour.
        if (!chosen && e.name == "PageQZdmWatermarkTextFontColor") {
          for (const OptionItem& item : e.items)
            if (item.optionKey && std::strcmp(item.optionKey, "Custom") == 0) chosen = &item;
        }
        if (!chosen) continue;  // a value the model does not list has no option
        const std::u16string option = Wide(chosen->optionKey);
        const std::u16string device = Wide(choice.schema ? choice.schema : chosen->schemaName);
        const PropertyPairs pairs = OptionValuesOf(vocabulary, *choice.among, *chosen, record);
        std::vector<NamedValue> values;
        for (const auto& [n, v] : pairs) values.push_back({n.c_str(), v});
        hr = ticket.CreateFeatureWithOption(name.c_str(), option.c_str(), values, feature.Out(), &inits,
                                            device.empty() ? nullptr : device.c_str());
      } else if (IsIntegerKind(e.kind)) {
        const int32_t value = int32_t(ReadTicketValue(record, e, vocabulary.Rules().figureType));
        hr = ticket.AddParameter(name.c_str(), e.kind, &value, feature.Out(), init.Out());
      } else {
        const std::u16string text = ReadText(record, e);
        if (text.empty()) continue;  // an empty text takes no part in the ticket
        hr = ticket.AddParameter(name.c_str(), kKindString, text.c_str(), feature.Out(), init.Out());
      }
      if (SUCCEEDED(hr)) hr = InjectedFault(e.name, FeatureFault::kBuild);
      // A feature that cannot be built or attached is switched off: it and
      // the features nested in it are left out, what of it reached the
      // ticket is taken out again, and the other features go ahead.
      if (FAILED(hr)) continue;
      PlacedNodes placed;
      for (size_t k = 0; SUCCEEDED(hr) && k < inits.size(); ++k)
        hr = placed.Add(ticket.AppendToRoot(inits[k], TRUE), inits[k]);
      if (SUCCEEDED(hr) && init) hr = placed.Add(ticket.AppendToRoot(init.Get(), TRUE), init.Get());
      if (SUCCEEDED(hr)) hr = InjectedFault(e.name, FeatureFault::kAttach);
      // The handler's own feature replaces the filter-control one.
      if (SUCCEEDED(hr) && feature && e.parent < 0 && vocabulary.OverlayCreateForFilter() &&
          e.name == "JobQZdmOverlayCreate")
        ticket.RemoveFeature(name.c_str());
      if (SUCCEEDED(hr) && feature) {
        if (e.parent >= 0)
          hr = written[size_t(e.parent)]->appendChild(feature.Get(), nullptr);
        else
          hr = ticket.AppendToRoot(feature.Get(), TRUE);
      }
      if (FAILED(hr)) {
        placed.TakeOut();
        continue;
      }
      written[i] = std::move(feature);
    }
    // The selected per-page setting list, as numbered elements inside the
    // per-page setting's Feature.
    PerPageListElements& lists = vocabulary.ListElements();
    const TicketVocabulary::Entry* perPage = vocabulary.Find(u"JobQZdmPerPageSetting");
    if (!only && printer && printer->handle && !printer->path.empty() && lists.Offered() && perPage) {
      ComRef<IXMLDOMElement>& parent = written[size_t(perPage - entries.data())];
      const int32_t list = SettingsNumber(record, "JobQZdmPerPageSettingList");
      if (parent && list > 0) {
        UserSettingsReader reader(vocabulary.VendorName().c_str(), printer->handle, printer->path.c_str());
        std::vector<ComRef<IXMLDOMElement>> elements, inits;
        if (SUCCEEDED(lists.BuildPerPageListElements(&reader, list, &ticket, &elements, &inits)) ||
            !elements.empty()) {
          for (ComRef<IXMLDOMElement>& e : elements)
            if (FAILED(hr = parent->appendChild(e.Get(), nullptr))) return hr;
          for (ComRef<IXMLDOMElement>& e : inits)
            if (FAILED(hr = ticket.AppendToRoot(e.Get(), TRUE))) return hr;
        }
      }
    }
    return S_OK;
  } catch (const CXDException& e) {
    return e.hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace

HRESULT WriteSettingsIntoTicket(const TicketVocabulary& vocabulary, const OEMDEV& settings, IXMLDOMDocument2* doc,
                                const TicketPrinter* printer, const DEVMODEW* devmode, bool replace) {
  return WriteEntries(vocabulary, settings, doc, printer, devmode, replace, nullptr);
}

HRESULT RewriteTicketFeatures(const TicketVocabulary& vocabulary, const OEMDEV& settings, IXMLDOMDocument2* doc,
                              const TicketPrinter* printer, const std::set<std::string>& names) {
  return WriteEntries(vocabulary, settings, doc, printer, nullptr, true, &names);
}

namespace {

// The capability Feature of a feature entry with its options, and the
// ParameterDefs of a custom colour's parts; no Feature when it has no
// option.
HRESULT FeatureCapability(const TicketVocabulary& vocabulary, const TicketVocabulary::Entry& e,
                          const TicketPrinter* printer, PrintCapabilitiesDocument& caps, ComRef<IXMLDOMElement>* feature,
                          std::vector<ComRef<IXMLDOMElement>>* defs) {
  OptionItemList items = UniqueOptions(e.items);
  const std::vector<TicketVocabulary::DynamicOption> dynamic = vocabulary.DynamicOptions(e, printer);
  for (const TicketVocabulary::DynamicOption& d : dynamic) {
    bool known = false;
    for (const OptionItem& item : items) known = known || (item.optionKey && d.key == item.optionKey);
    if (known) continue;
    OptionItem item;
    item.optionKey = d.key.c_str();
    item.schemaName = d.schema.empty() ? nullptr : d.schema.c_str();
    items.push_back(item);
  }
  if (items.empty()) return S_OK;
  OptionValueMap values;
  for (const OptionItem& item : items) {
    if (!item.optionKey) continue;
    if (const PropertyPairs* pairs = FindPairs(e, item.optionKey)) values[item.optionKey].values = *pairs;
  }
  HRESULT hr = caps.AddCapabilityFeature(e.name.c_str(), &items, &values, "", "", feature->Out());
  if (FAILED(hr)) return hr;
  // The custom watermark colour's parts are integer parameters of 0 to 255.
  auto custom = values.find("Custom");
  if (e.name == "PageQZdmWatermarkTextFontColor" && custom != values.end()) {
    for (const auto& [part, ignored] : custom->second.values) {
      (void)ignored;
      IntegerParameterDefRecord r;
      r.minimum = 0;
      r.maximum = 255;
      r.multiple = "1";
      r.mandatory = "Unconditional";
      const std::string name = e.name + part + "Custom";
      ComRef<IXMLDOMElement> def;
      if (FAILED(hr = caps.BuildIntegerParameterDef(name.c_str(), &r, def.Out()))) return hr;
      defs->push_back(std::move(def));
    }
  }
  return S_OK;
}

// The parameterised Feature of a parameter entry and its ParameterDef.
HRESULT ParameterCapability(const TicketVocabulary::Entry& e, PrintCapabilitiesDocument& caps,
                            ComRef<IXMLDOMElement>* feature, std::vector<ComRef<IXMLDOMElement>>* defs) {
  ComRef<IXMLDOMElement> def;
  HRESULT hr = S_OK;
  if (IsIntegerKind(e.kind)) {
    int64_t lo = 0, hi = 0;
    FieldRange(e, &lo, &hi);
    IntegerParameterDefRecord r;
    r.displayName = e.displayName;
    r.minimum = int32_t(e.ranged ? e.minimum : std::max<int64_t>(lo, INT32_MIN));
    r.maximum = int32_t(e.ranged ? e.maximum : std::min<int64_t>(hi, INT32_MAX));
    r.defaultValue = int32_t(std::clamp<int64_t>(e.defaultValue, r.minimum, std::max(r.minimum, r.maximum)));
    const std::string multiple = std::to_string(e.multiple);
    r.multiple = multiple.c_str();
    r.unitType = e.unit;
    r.mandatory = e.mandatory;
    hr = caps.AddIntegerParameterDef(e.name.c_str(), &r, feature->Out(), def.Out());
  } else if (e.kind != kKindDecimal) {
    StringParameterDefRecord r;
    r.displayName = e.displayName;
    r.defaultValue = e.defaultText.c_str();
    r.minLength = 0;
    r.maxLength = int32_t(std::max<int64_t>(e.maxLength, 0));
    r.unitType = e.unit;
    r.mandatory = e.mandatory;
    hr = caps.AddStringParameterDef(e.name.c_str(), &r, feature->Out(), def.Out());
  }
  if (SUCCEEDED(hr) && def) defs->push_back(std::move(def));
  return hr;
}

// The features the XPS filters alone read, with the options of the
// features they stand for; "96dpi" and "600dpi" for the resolution.
void FilterControlCapabilities(const TicketVocabulary& vocabulary, PrintCapabilitiesDocument& caps) {
  auto build = [&](const char* name, const char16_t* source, ComRef<IXMLDOMElement>* out) {
    const TicketVocabulary::Entry* e = vocabulary.Find(source);
    if (!e || e->items.empty()) return false;
    const OptionItemList unique = UniqueOptions(e->items);
    return SUCCEEDED(caps.AddCapabilityFeature(name, &unique, nullptr, "", "", out->Out())) && *out;
  };
  ComRef<IXMLDOMElement> f;
  if (build("JobQZdmCollateForFilter", u"JobQZdmCollate", &f)) caps.AppendToRoot(f.Get(), FALSE);
  if (build("PageQZdmBindingForFilter", u"PageQZdmBinding", &(f = {}))) caps.AppendToRoot(f.Get(), FALSE);
  if (vocabulary.OverlayCreateForFilter() && !vocabulary.Find(u"JobQZdmOverlayCreate")) {
    // Written from the overlay mode's options when the handler's own
    // feature is not offered.
    OptionItemList onOff(2);
    onOff[0].optionKey = "OFF";
    onOff[1].optionKey = "ON";
    if (SUCCEEDED(caps.AddCapabilityFeature("JobQZdmOverlayCreate", &onOff, nullptr, "", "", (f = {}).Out())) && f)
      caps.AppendToRoot(f.Get(), FALSE);
  }
  if (vocabulary.PrintWithBlackByDriver() && build("JobQZdmPrintWithBlackForFilter", u"JobQZdmPrintWithBlack", &(f = {}))) {
    ComRef<IXMLDOMElement> target;
    if (build("JobQZdmPrintWithBlackTargetForFilter", u"JobQZdmPrintWithBlackTarget", &target))
      f->appendChild(target.Get(), nullptr);
    caps.AppendToRoot(f.Get(), FALSE);
  }
  OptionItemList resolutions(2);
  resolutions[0].optionKey = "96dpi";
  resolutions[1].optionKey = "600dpi";
  if (SUCCEEDED(caps.AddCapabilityFeature("JobQZdmPrintQualityResolutionForFilter", &resolutions, nullptr, "", "",
                                          (f = {}).Out())) &&
      f)
    caps.AppendToRoot(f.Get(), FALSE);
}

}  // namespace

HRESULT AddTicketCapabilities(const TicketVocabulary& vocabulary, IXMLDOMDocument2* doc,
                              const TicketPrinter* printer) {
  if (!doc) return E_POINTER;
  try {
    if (HRESULT declared = DeclarePrintSchemaNamespaces(doc); FAILED(declared)) return declared;
    PrintCapabilitiesDocument caps(doc);
    FilterControlCapabilities(vocabulary, caps);
    const std::vector<TicketVocabulary::Entry>& entries = vocabulary.Entries();
    // Each entry's capability Feature; null when it has none, and then the
    // features nested in it are left out too, as tickets leave them out.
    std::vector<ComRef<IXMLDOMElement>> made(entries.size());
    HRESULT first = S_OK;
    for (size_t i = 0; i < entries.size(); ++i) {
      const TicketVocabulary::Entry& e = entries[i];
      if (e.parent >= 0 && !made[size_t(e.parent)]) continue;
      ComRef<IXMLDOMElement> feature;
      std::vector<ComRef<IXMLDOMElement>> defs;
      HRESULT hr = e.kind >= 0 ? FeatureCapability(vocabulary, e, printer, caps, &feature, &defs)
                               : ParameterCapability(e, caps, &feature, &defs);
      if (SUCCEEDED(hr) && feature)
        hr = e.parent >= 0 ? made[size_t(e.parent)]->appendChild(feature.Get(), nullptr)
                           : caps.AppendToRoot(feature.Get(), FALSE);
      for (size_t k = 0; SUCCEEDED(hr) && k < defs.size(); ++k) hr = caps.AppendToRoot(defs[k].Get(), FALSE);
      if (FAILED(hr)) {
        if (SUCCEEDED(first)) first = hr;
        if (feature) RemoveNodeFromParent(feature.Get());
        continue;
      }
      made[i] = std::move(feature);
    }
    // Every element a per-page setting list may hold, inside the per-page
    // setting's Feature; their ParameterDefs under the root.
    PerPageListElements& lists = vocabulary.ListElements();
    const TicketVocabulary::Entry* perPage = vocabulary.Find(u"JobQZdmPerPageSetting");
    if (perPage && lists.Offered() && made[size_t(perPage - entries.data())]) {
      std::vector<ComRef<IXMLDOMElement>> features, defs;
      HRESULT hr = lists.BuildPerPageListCapabilities(&caps, &features, &defs);
      IXMLDOMElement* parent = made[size_t(perPage - entries.data())].Get();
      for (size_t k = 0; SUCCEEDED(hr) && k < features.size(); ++k) hr = parent->appendChild(features[k].Get(), nullptr);
      for (size_t k = 0; SUCCEEDED(hr) && k < defs.size(); ++k) hr = caps.AppendToRoot(defs[k].Get(), FALSE);
      if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    return first;
  } catch (const CXDException& e) {
    return e.hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

namespace {

// Collects what a document saves.
class TextSink final : public ISequentialStream {
 public:
  explicit TextSink(std::string* text) : text_(text) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISequentialStream)) {
      *object = static_cast<ISequentialStream*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Lives on its caller's stack for one save.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG cb, ULONG* written) override {
    if (!buffer && cb) return E_POINTER;
    text_->append(static_cast<const char*>(buffer), cb);
    if (written) *written = cb;
    return S_OK;
  }

 private:
  std::string* text_;
};

// The document's text as get_xml gives it (the declaration without an
// encoding), from the UTF-8 it saves; false when the saved text does not
// begin with the UTF-8 declaration, and the text must be asked for.
bool SaveWithPlainDeclaration(IXMLDOMDocument2* doc, std::string* xml) {
  static constexpr std::string_view kSaved = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  static constexpr std::string_view kPlain = "<?xml version=\"1.0\"?>\n";
  std::string text;
  TextSink sink(&text);
  VARIANT target;
  VariantInit(&target);
  target.vt = VT_UNKNOWN;
  target.punkVal = &sink;
  if (FAILED(doc->save(target)) || text.compare(0, kSaved.size(), kSaved) != 0) return false;
  text.replace(0, kSaved.size(), kPlain);
  *xml = std::move(text);
  return true;
}

}  // namespace

HRESULT BuildTicketFromSettings(const TicketVocabulary& vocabulary, const OEMDEV& settings, std::string* xml,
                                const TicketPrinter* printer, const DEVMODEW* devmode) {
  if (!xml) return E_POINTER;
  ComRef<IXMLDOMDocument2> doc;
  HRESULT hr = CreateEmptyTicket(doc.Out());
  if (FAILED(hr)) return hr;
  hr = WriteSettingsIntoTicket(vocabulary, settings, doc.Get(), printer, devmode, false);
  if (FAILED(hr)) return hr;
  try {
    // The document's UTF-8 as it saves it, rather than its UTF-16 text
    // converted back: the same text, without the round trip.
    if (SaveWithPlainDeclaration(doc.Get(), xml)) return S_OK;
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

void PublicFeatureMap::Load(const std::u16string& path, DeviceModel* model) {
  file_ = CommandFile();
  rows_.clear();
  schemaValues_.clear();
  keyValues_.clear();
  bookletByDriver_ = false;
  if (!LoadCommandFile(path.c_str(), &file_)) return;
  if (const std::vector<CommandSection>* table = file_.Table(CommandTableKind::kPjlEnd)) {
    for (const CommandSection& row : *table)
      if (row.name.size() > 4) rows_.push_back({row.name.substr(0, row.name.size() - 4), &row});
  }
  if (!model) return;
  for (const char* feature : {"PaperSize", "InTray", "MediaType"}) {
    FeatureRecordList records;
    if (FAILED(model->GetFeatureOptions(feature, &records))) continue;
    auto& list = schemaValues_[feature];
    auto& keys = keyValues_[feature];
    for (const FeatureRecord& r : records) {
      if (!r.schemaName.empty()) list.emplace_back(r.schemaName, r.value);
      if (r.hasValue) keys.emplace_back(r.name, r.value);
    }
  }
  bookletByDriver_ = model->IsFeatureSettingEqual("BookletPrint", "Driver");
}

const CommandSection* PublicFeatureMap::FindRow(std::string_view name) const {
  for (const Row& row : rows_)
    if (row.name == name) return row.entries;
  return nullptr;
}

bool PublicFeatureMap::FindSchemaValue(const std::string& modelFeature, const std::string& schemaName,
                                       int32_t* value) const {
  auto it = schemaValues_.find(modelFeature);
  if (it == schemaValues_.end()) return false;
  for (const auto& [name, v] : it->second) {
    if (name == schemaName) {
      *value = v;
      return true;
    }
  }
  return false;
}

bool PublicFeatureMap::FindKeyValue(const std::string& modelFeature, const std::string& key, int32_t* value) const {
  auto it = keyValues_.find(modelFeature);
  if (it == keyValues_.end()) return false;
  for (const auto& [name, v] : it->second) {
    if (name == key) {
      *value = v;
      return true;
    }
  }
  return false;
}

std::string PublicFeatureMap::FindSchemaName(const std::string& modelFeature, int32_t value) const {
  auto it = schemaValues_.find(modelFeature);
  if (it == schemaValues_.end()) return {};
  for (const auto& [name, v] : it->second)
    if (v == value) return name;
  return {};
}

std::u16string ModelCommandFilePath() {
  WCHAR dir[260] = {};
  DWORD needed = 0;
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir), sizeof(dir), &needed))
    return {};
  return std::u16string(dir) + u"\\3\\ZEMRAW_M.WRB";
}

namespace {

using OptionChoices = std::vector<std::pair<std::u16string, std::u16string>>;

// The name of the first entry whose text is `text`; an entry with an empty
// text ends the search.
const CommandEntry* EntryByText(const CommandSection& row, const std::string& text) {
  for (const CommandEntry& e : row.commands) {
    if (e.text.empty()) return nullptr;
    if (e.text == text) return &e;
  }
  return nullptr;
}

std::string EntryText(const CommandSection& row, std::string_view name) {
  const CommandEntry* e = FindCommand(row, name);
  return e ? e->text : std::string();
}

// The text after the last namespace prefix.
std::u16string LocalName(const std::u16string& qname) {
  const size_t colon = qname.rfind(u':');
  return colon == std::u16string::npos ? qname : qname.substr(colon + 1);
}

// The form in which the model writes option schema names: each namespace
// prefix the ticket declares becomes its placeholder.
std::string PlaceholderForm(PrintTicketDocument& t, std::u16string text) {
  const std::pair<const WCHAR*, const char16_t*> prefixes[] = {
      {t.VarnockPrefix(), u"%s{NS(qzpse)}"},        {t.KeywordsPrefix(), u"%s{NS(mspsk)}"},
      {t.FrameworkPrefix(), u"%s{NS(mspsf)}"},      {t.SchemaInstancePrefix(), u"%s{NS(w3xsi)}"},
      {t.SchemaPrefix(), u"%s{NS(w3xs)}"},          {t.DevmodePrefix(), u"%s{NS(qzpsd)}"},
  };
  for (const auto& [prefix, placeholder] : prefixes) {
    const std::u16string p = prefix ? prefix : u"";
    if (p.empty()) continue;
    for (size_t at = text.find(p); at != std::u16string::npos; at = text.find(p, at + std::u16string_view(placeholder).size()))
      text.replace(at, p.size(), placeholder);
  }
  return plat::Utf16ToUtf8(text);
}

class PublicFeatureReader {
 public:
  PublicFeatureReader(const PublicFeatureMap& map, const TicketVocabulary& vocabulary, PrintTicketDocument& ticket,
                      OptionChoices* options, std::map<std::u16string, std::u16string>* params,
                      std::vector<std::string>* mapped, std::vector<std::string>* conflicts,
                      std::vector<std::pair<std::string, std::u16string>>* choices = nullptr,
                      std::map<std::string, PropertyPairs>* values = nullptr, const uint8_t* record = nullptr,
                      std::map<std::string, std::string>* devices = nullptr)
      : map_(map),
        vocabulary_(vocabulary),
        t_(ticket),
        options_(options),
        params_(params),
        mapped_(mapped),
        conflicts_(conflicts),
        choices_(choices),
        values_(values),
        record_(record),
        devices_(devices) {}

  // Public choices the printer cannot take go to `unmapped` ("feature
  // option").
  void Run(std::vector<std::string>* unmapped = nullptr) {
    for (const PublicFeatureMap::Row& row : map_.Rows()) {
      asked_.clear();
      took_ = false;
      try {
        Case(row.name, *row.entries);
      } catch (const CXDException&) {
        // A row whose ticket cannot be read changes nothing.
      }
      if (unmapped && !asked_.empty() && !took_) unmapped->push_back(asked_);
    }
    try {
      Layout();
    } catch (const CXDException&) {
      // A layout the ticket's text cannot give changes nothing.
    }
  }

 private:
  void Case(const std::string& name, const CommandSection& row) {
    const std::u16string feature = plat::Utf8ToUtf16(EntryText(row, "Feature"));
    if (name == "Orientation") {
      const std::string kw = Keyword(row, PublicOption(feature, t_.KeywordsPrefix(), true));
      const int32_t v = kw == "Portrait" ? 1 : kw == "Landscape" ? 2 : 0;
      if (v) SetFromKeywordMap(0, "PageQZdmPaperOrientation", v);
    } else if (name == "OutPaperSize" || name == "InTray" || name == "MediaType_cb") {
      const std::u16string option = PublicOption(feature, t_.KeywordsPrefix(), false);
      if (option.empty()) return;
      const std::string schema = PlaceholderForm(t_, option);
      const char* model = name == "OutPaperSize" ? "PaperSize" : name == "InTray" ? "InTray" : "MediaType";
      int32_t id = 0;
      if (!map_.FindSchemaValue(model, schema, &id)) {
        // A user form the model does not list: its number after "UserForm".
        // Else the row may name the model's option of the public one (a
        // model whose trays carry no print-schema names).
        const size_t at = schema.find("UserForm");
        const std::string key = Keyword(row, LocalName(option));
        if (at != std::string::npos) id = std::atoi(schema.c_str() + at + 8) + 4097;
        else if (key.empty() || !map_.FindKeyValue(model, key, &id)) return;
      }
      const char* privateName = name == "OutPaperSize" ? "PageQZdmPaperSize"
                                : name == "InTray"     ? "PageQZdmInputTray"
                                                       : "PageQZdmMediaType";
      if (name == "OutPaperSize") {
        SetPaper(row, id, schema);
      } else {
        SetByValue(privateName, id, schema);
      }
    } else if (name == "XPS_Copies") {
      int kind = 0;
      Bstr text;
      if (t_.GetKeywordParameterValue(u"PrintTicket", feature.c_str(), &kind, text.Out()) != S_OK) return;
      if (kind != kKindInteger || !text.Get() || !*text.Get()) return;
      SetParameter(u"PageQZdmCopies", text.Text());
    } else if (name == "Collate") {
      const std::string kw = Keyword(row, PublicOption(feature, t_.KeywordsPrefix(), true));
      if (kw == "CollateOFF" || kw == "CollateON") SetFromKeywordMap(0, "JobQZdmCollate", kw == "CollateON" ? 1 : 0);
    } else if (name == "XPS_Duplex") {
      std::u16string option = PublicOption(feature, t_.KeywordsPrefix(), true);
      if (option.empty()) option = PublicOption(feature, t_.VarnockPrefix(), true);
      if (option.empty()) return;
      // Where the driver lays booklets out, the private duplex type says
      // it: the public duplex asks for nothing to be taken.
      if (map_.BookletByDriver()) {
        took_ = true;
        return;
      }
      const std::string d = Keyword(row, option);
      std::string y;
      if (const CommandSection* layout = map_.FindRow("Layout")) {
        const std::u16string layoutFeature = plat::Utf8ToUtf16(EntryText(*layout, "Feature"));
        if (!layoutFeature.empty()) y = Keyword(*layout, PublicOption(layoutFeature, t_.VarnockPrefix(), true));
      }
      // The booklet settings travel with the duplex type; without them the
      // public duplex is not taken.
      if (Chosen(u"PageQZdmBookletBorder").empty() || Chosen(u"PageQZdmBookletBindingType").empty()) return;
      const int32_t v = y == "LayoutBooklet4in1"                                  ? 3
                        : d == "OneSided"                                         ? 1
                        : d == "TwoSidedShortEdge" || d == "TwoSidedLongEdge" ? 2
                                                                                  : 0;
      if (v) SetFromKeywordMap(2, "PageQZdmDuplexType", v);
    } else if (name == "XPS_OutputColor") {
      const std::string kw = Keyword(row, PublicOption(feature, t_.KeywordsPrefix(), true));
      const int32_t v = kw == "Color8bit" || kw == "Color1bit" ? 0 : kw == "Gray8bit" || kw == "Gray1bit" ? 1 : -1;
      if (v >= 0) SetFromKeywordMap(5, "JobQZdmPrintQualityColorMode", v);
    } else if (name == "XPS_Resolution") {
      std::string text;
      for (const CommandEntry& e : row.commands) {
        if (e.name.rfind("ScoredPropertyKey_", 0) != 0) continue;
        Bstr value;
        int kind = 0;
        const std::u16string property = plat::Utf8ToUtf16(e.text);
        if (t_.GetKeywordScoredPropertyValue(feature.c_str(), property.c_str(), value.Out(), &kind) != S_OK ||
            !value.Get() || !*value.Get())
          return;
        if (!text.empty()) text += ",";
        text += plat::Utf16ToUtf8(value.Text());
      }
      const CommandEntry* kw = EntryByText(row, text);
      const TicketVocabulary::Entry* e = vocabulary_.Find(u"JobQZdmPrintQualityResolution");
      if (!kw || !e) return;
      const OptionItem* last = nullptr;
      for (const OptionItem& item : e->items)
        if (item.optionName && kw->name == item.optionName) last = &item;
      if (last && last->optionKey) Set(u"JobQZdmPrintQualityResolution", Wide(last->optionKey));
    }
  }

  // The public layout of an application's ticket, which no command file
  // row maps: pages per sheet with the direction they take on the sheet,
  // booklet binding, and a scale the same across and down.
  void Layout() {
    const WCHAR* k = t_.KeywordsPrefix();
    const WCHAR* f = t_.FrameworkPrefix();
    if (!k || !*k || !f || !*f) return;
    for (const char16_t* nup : {u"JobNUpAllDocumentsContiguously", u"DocumentNUp"}) {
      Bstr pages;
      int kind = 0;
      if (t_.GetKeywordScoredPropertyValue(nup, u"PagesPerSheet", pages.Out(), &kind) != S_OK || !pages.Get()) continue;
      const std::u16string n = pages.Text();
      if (n == u"1") {
        Set(u"PageQZdmNin1", u"OFF");
        break;
      }
      if (n != u"2" && n != u"4" && n != u"6" && n != u"9" && n != u"16") break;  // no layout for that count
      // The prefixes end in their colon.
      const std::u16string query = u"//" + std::u16string(f) + u"Feature[@name='" + k + nup + u"']//" + f +
                                   u"Feature[@name='" + k + u"PresentationDirection']/" + f + u"Option";
      ComRef<IXMLDOMNode> option;
      Bstr direction;
      if (t_.SelectSingleNode(query.c_str(), option.Out()) == S_OK && option)
        GetNodeAttributeText(option.Get(), u"name", direction.Out());
      const std::u16string d = direction.Get() ? LocalName(direction.Text()) : std::u16string();
      const bool fromRight = d == u"LeftBottom" || d == u"BottomLeft";
      const bool byColumns = d == u"BottomRight" || d == u"BottomLeft";
      const std::u16string order = n == u"2" ? (fromRight ? u"RightToLeft" : u"LeftToRight")
                                             : std::u16string(fromRight ? u"UpperRight_" : u"UpperLeft_") +
                                                   (byColumns ? u"Columns" : u"Rows");
      if (Set(u"PageQZdmNin1", u"ON")) {
        Set(u"PageQZdmNin1Type", n + u"in1");
        Set(u"PageQZdmNin1OrderType", order);
      }
      break;
    }
    for (const char16_t* binding : {u"JobBindAllDocuments", u"DocumentBinding"})
      if (PublicOption(binding, k, true) == u"Booklet") Set(u"PageQZdmDuplexType", u"Booklet");
    if (PublicOption(u"PageScaling", k, true) == u"CustomSquare") {
      int kind = 0;
      Bstr percent;
      if (t_.GetKeywordParameterValue(u"PrintTicket", u"PageScalingScale", &kind, percent.Out()) != S_OK ||
          kind != kKindInteger || !percent.Get())
        return;
      if (Set(u"PageQZdmScaling", u"Manual")) SetParameter(u"PageQZdmScalingScale", percent.Text());
    }
  }

  // The private parameter takes the value; a different value the ticket
  // gave it is a conflict resolved in favour of the public one.
  void SetParameter(const std::u16string& privateName, const std::u16string& text) {
    took_ = true;
    auto [it, added] = params_->emplace(privateName, text);
    if (!added && it->second == text) return;
    if (!added) conflicts_->push_back(plat::Utf16ToUtf8(privateName));
    it->second = text;
    mapped_->push_back(plat::Utf16ToUtf8(privateName));
    if (choices_) choices_->emplace_back(plat::Utf16ToUtf8(privateName), it->second);
  }

  // The option the ticket chooses for the public feature `feature` under
  // `prefix`; with `strip`, its local name.
  std::u16string PublicOption(const std::u16string& feature, const WCHAR* prefix, bool strip) {
    if (feature.empty() || !prefix || !*prefix) return {};
    Bstr option;
    if (FAILED(t_.GetPrefixedOptionName(u"PrintTicket", feature.c_str(), prefix, option.Out())) || !option.Get() ||
        !*option.Get())
      return {};
    asked_ = plat::Utf16ToUtf8(feature) + " " + plat::Utf16ToUtf8(LocalName(option.Text()));
    return strip ? LocalName(option.Text()) : std::u16string(option.Text());
  }

  std::string Keyword(const CommandSection& row, const std::u16string& option) {
    if (option.empty()) return {};
    const CommandEntry* e = EntryByText(row, plat::Utf16ToUtf8(option));
    return e ? e->name : std::string();
  }

  std::u16string Chosen(const std::u16string& privateName) const {
    for (const auto& [name, option] : *options_)
      if (name == privateName) return option;
    return {};
  }

  // The option of the value in a keyword map: 0 the general map (its paper
  // and its cover section), 2 the layout map, 5 the quality map.
  void SetFromKeywordMap(size_t section, const char* privateName, int32_t value) {
    const KeywordMapRow* row = FindKeywordOptionByValue(kKeywordSections[section], privateName, value);
    if (!row && section == 0) row = FindKeywordOptionByValue(kKeywordSections[1], privateName, value);
    // A model that names its own options (the device-option features) has
    // the value under its own option name.
    if (!(row && *row->name && Set(Wide(privateName), Wide(row->name)))) SetByValue(privateName, value);
  }

  // The option of a value: the model's, or a user form's; empty when none.
  std::string OptionOf(const TicketVocabulary::Entry& e, int64_t value) const {
    for (const OptionItem& item : e.items)
      if (item.value == value && item.optionKey && *item.optionKey) return item.optionKey;
    if (e.dynamic == Dynamic::kPaper && (value & kUserPaperIdBit)) return Numbered("UserPaper", value);
    return {};
  }

  // The sizes of the public custom media size (micrometres in its
  // parameters) as a paper option's values; for the half-size sheet, the
  // sheet turned and halved across. False when the ticket lacks them.
  bool CustomSizeValues(const CommandSection& row, bool half, PropertyPairs* out) {
    int64_t w = 0, h = 0;
    for (const CommandEntry& entry : row.commands) {
      if (entry.text.empty()) break;
      if (entry.name.rfind("ParameterDefKey_", 0) != 0) continue;
      const std::u16string parameter = plat::Utf8ToUtf16(entry.text);
      int kind = 0;
      Bstr text;
      if (t_.GetKeywordParameterValue(u"PrintTicket", parameter.c_str(), &kind, text.Out()) != S_OK || !text.Get())
        return false;
      const int64_t v = std::atoll(plat::Utf16ToUtf8(text.Text()).c_str());
      if (entry.text.find("Width") != std::string::npos) {
        w = v;
      } else if (entry.text.find("Height") != std::string::npos) {
        h = v;
      }
    }
    w /= 100;  // tenths of a millimetre
    h /= 100;
    if (half) std::swap(w, h);
    const bool printer = vocabulary_.Rules().figureType == 0;
    auto dots = [printer](int64_t x) {
      return printer ? (x * 100 + 127) / 254 * 6000 / 1000 : (x * 1000 + 127) / 254 * 600 / 1000;
    };
    const int64_t wd = half ? dots(w) / 2 : dots(w), hd = dots(h);
    *out = {{"Width", int32_t(half ? w * 10 / 2 : w * 10)},
            {"Height", int32_t(h * 10)},
            {"WidthDot", int32_t(wd)},
            {"HeightDot", int32_t(hd)},
            {"MarginDot", 100},
            {"PrintableWidthDot", int32_t(wd - 200)},
            {"PrintableHeightDot", int32_t(hd - 200)}};
    return true;
  }

  // The values a paper option carries: the custom size's from the public
  // parameters, a model paper's own.
  bool PaperValues(const CommandSection& row, const TicketVocabulary::Entry& e, int64_t value,
                   const std::string& option, bool half, PropertyPairs* out) {
    if (value == kCustomPaper) return CustomSizeValues(row, half, out);
    for (const OptionItem& item : e.items) {
      if (item.optionKey && option == item.optionKey) {
        if (const PropertyPairs* own = FindPairs(e, option)) *out = *own;
        return true;
      }
    }
    return true;  // a user form: its size is the printer's
  }

  // The public media size: the input paper with its values. When the output
  // follows the input paper, an input paper too large for the custom size
  // makes the output the locale's paper, and the half-size output paper
  // follows the paper printed on.
  // `device`: the public option in the model's placeholder form, the
  // paper's device print-ticket name; an output or half-size paper that
  // follows carries the model paper's own.
  void SetPaper(const CommandSection& row, int32_t id, const std::string& device) {
    const TicketVocabulary::Entry* paper = vocabulary_.Find(u"PageQZdmPaperSize");
    if (!paper) return;
    const std::string option = OptionOf(*paper, id);
    if (option.empty() || plat::Utf16ToUtf8(Chosen(u"PageQZdmPaperSize")) == option) return;
    PropertyPairs values;
    if (!PaperValues(row, *paper, id, option, false, &values)) return;
    if (!Set(u"PageQZdmPaperSize", Wide(option.c_str()), false, std::move(values), device)) return;
    const TicketVocabulary::Entry* output = vocabulary_.Find(u"PageQZdmOutputPaperSize");
    if (!output || plat::Utf16ToUtf8(Chosen(u"PageQZdmOutputPaperSize")) != OptionOf(*output, kUsePaperSize)) return;
    const bool oversize = id != kCustomPaper && record_ && IsOversizePaper(vocabulary_, record_, nullptr, id);
    int32_t locale = 0;
    if (oversize && !LocaleDefaultPaperValue(vocabulary_, &locale)) return;
    if (locale < 1) locale = 0;
    if (locale) {
      const std::string out = OptionOf(*output, locale);
      PropertyPairs outValues;
      if (out.empty() || !PaperValues(row, *output, locale, out, false, &outValues)) return;
      Set(u"PageQZdmOutputPaperSize", Wide(out.c_str()), true, std::move(outValues),
          map_.FindSchemaName("PaperSize", locale));
    } else {
      // The output stays the input paper, whose values it carries.
      PropertyPairs same;
      if (!PaperValues(row, *paper, id, option, false, &same)) return;
      Set(u"PageQZdmOutputPaperSize", Chosen(u"PageQZdmOutputPaperSize"), true, std::move(same));
    }
    const TicketVocabulary::Entry* halfSize = vocabulary_.Find(u"PageQZdmOutputHalfPaperSize");
    if (!halfSize) return;
    int32_t half = 0;
    if (id == kCustomPaper) {
      half = kCustomPaper;
    } else if (oversize) {
      half = HalfPaperOf(vocabulary_, locale ? locale : id);
    } else {
      half = (id & kUserPaperIdBit) ? id : HalfPaperOf(vocabulary_, id);
    }
    const std::string halfOption = half ? OptionOf(*halfSize, half) : std::string();
    PropertyPairs halfValues;
    if (halfOption.empty() || !PaperValues(row, *halfSize, half, halfOption, true, &halfValues)) {
      Drop(u"PageQZdmOutputHalfPaperSize");
      return;
    }
    Set(u"PageQZdmOutputHalfPaperSize", Wide(halfOption.c_str()), true, std::move(halfValues),
        map_.FindSchemaName("PaperSize", half));
  }

  // A feature that no longer applies leaves the ticket.
  void Drop(const std::u16string& privateName) {
    std::erase_if(*options_, [&](const auto& choice) { return choice.first == privateName; });
    if (choices_) choices_->emplace_back(plat::Utf16ToUtf8(privateName), std::u16string());
  }

  // With `device`, the option carries it as its device print-ticket name.
  void SetByValue(const char* privateName, int32_t value, const std::string& device = {}) {
    const TicketVocabulary::Entry* e = vocabulary_.Find(Wide(privateName));
    if (!e) return;
    for (const OptionItem& item : e->items) {
      if (item.value == value && item.optionKey && *item.optionKey) {
        Set(Wide(privateName), Wide(item.optionKey), false, {}, device);
        return;
      }
    }
    // A user form: the user paper option of its number.
    if (e->dynamic == Dynamic::kPaper && (value & kUserPaperIdBit))
      Set(Wide(privateName), Wide(Numbered("UserPaper", value).c_str()), false, {}, device);
  }

  // The private feature takes the option when the model offers it. A
  // `derived` choice follows from another one: the ticket's own choice is
  // not reported as a conflict. With `values`, the option carries them
  // into the ticket, chosen anew even when the ticket already had it.
  bool Set(const std::u16string& privateName, const std::u16string& option, bool derived = false,
           PropertyPairs values = {}, const std::string& device = {}) {
    const TicketVocabulary::Entry* e = vocabulary_.Find(privateName);
    if (!e || e->kind < 0) return false;
    const std::string wanted = plat::Utf16ToUtf8(option);
    bool offered = false;
    for (const OptionItem& item : e->items) offered = offered || (item.optionKey && wanted == item.optionKey);
    int64_t value = 0;
    std::u16string face;
    if (!offered && !DynamicValueOf(vocabulary_, *e, wanted, &value, &face)) return false;
    took_ = true;
    const bool carry = values_ && !values.empty();
    if (carry) (*values_)[e->name] = std::move(values);
    if (devices_) {
      if (device.empty()) devices_->erase(e->name);
      else (*devices_)[e->name] = device;
    }
    for (auto& [name, chosen] : *options_) {
      if (name == privateName) {
        if (chosen != option) {
          mapped_->push_back(e->name);
          if (!derived) conflicts_->push_back(e->name);
          if (choices_) choices_->emplace_back(e->name, option);
          chosen = option;
        } else if (carry && choices_) {
          choices_->emplace_back(e->name, option);
        }
        return true;
      }
    }
    mapped_->push_back(e->name);
    if (choices_) choices_->emplace_back(e->name, option);
    options_->emplace_back(privateName, option);
    return true;
  }

  const PublicFeatureMap& map_;
  const TicketVocabulary& vocabulary_;
  PrintTicketDocument& t_;
  OptionChoices* options_;
  std::map<std::u16string, std::u16string>* params_;
  std::vector<std::string>* mapped_;
  std::vector<std::string>* conflicts_;
  std::vector<std::pair<std::string, std::u16string>>* choices_;
  std::map<std::string, PropertyPairs>* values_;
  const uint8_t* record_;  // the settings the ticket goes into
  std::map<std::string, std::string>* devices_;
  // The row's public choice ("feature option"), and whether it was taken.
  std::string asked_;
  bool took_ = false;
};

}  // namespace

namespace {

// The values a feature's option stands for in its field: every option row
// of that name (one name may stand for several values, "ON" for a round
// and a square box), as the field holds them.
std::vector<int64_t> ValuesOfOption(const TicketVocabulary::Entry& e, const std::string& option) {
  std::vector<int64_t> values;
  const int64_t mask = int64_t((uint64_t(1) << (8 * e.size)) - 1);
  for (const OptionItem& item : e.items) {
    if (!item.optionKey || option != item.optionKey) continue;
    const int64_t v = int64_t(uint32_t(item.value)) & mask;
    if (std::find(values.begin(), values.end(), v) == values.end()) values.push_back(v);
  }
  return values;
}

bool Holds(const std::vector<int64_t>& values, int64_t v) {
  return std::find(values.begin(), values.end(), v) != values.end();
}

// The values every set holds, in the order of the first set.
std::vector<int64_t> Common(const std::vector<const std::vector<int64_t>*>& sets) {
  std::vector<int64_t> out;
  if (sets.empty()) return out;
  for (int64_t v : *sets.front()) {
    bool all = true;
    for (const std::vector<int64_t>* s : sets) all = all && Holds(*s, v);
    if (all) out.push_back(v);
  }
  return out;
}

// A number as an integer parameter's value gives it (XML Schema's integer,
// blanks around it allowed); false for anything else.
bool ParseInteger(std::string text, int64_t* out) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return false;
  text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
  const size_t digits = text[0] == '+' || text[0] == '-' ? 1 : 0;
  if (text.size() == digits || text.size() - digits > 18) return false;
  for (size_t i = digits; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  *out = std::strtoll(text.c_str(), nullptr, 10);
  return true;
}

// One private feature of the ticket whose option stands for values of its
// field, read together with the others of that field.
struct FieldChoice {
  const TicketVocabulary::Entry* entry;
  std::string option;
  std::vector<int64_t> values;
};

// The custom watermark colour's parts, parameters of their own.
constexpr const char* kColourParts[] = {"R", "G", "B"};
std::string ColourPartName(const char* part) { return std::string("PageQZdmWatermarkTextFontColor") + part + "Custom"; }

}  // namespace

HRESULT MergeTicketDocument(const TicketVocabulary& vocabulary, IXMLDOMDocument2* doc, OEMDEV* settings,
                            TicketMergeResult* result, const PublicFeatureMap* publicMap, DEVMODEW* devmode) {
  if (!doc || !settings || !result) return E_POINTER;
  *result = TicketMergeResult();
  try {
    TicketItems items;
    if (FAILED(ReadTicketItems(doc, &items))) return Refuse(result, items.error);
    PrintTicketDocument ticket(doc);
    ticket.ReadOnlyFromNowOn();  // the merge only reads the ticket
    // Work on a copy: a refused ticket changes nothing.
    OEMDEV copy = *settings;
    auto* record = reinterpret_cast<uint8_t*>(&copy);
    const auto* before = reinterpret_cast<const uint8_t*>(settings);
    const int32_t figureType = vocabulary.Rules().figureType;
    auto resolve = [&](const std::string& name, std::string why) {
      result->resolved.emplace_back(name, std::move(why));
    };
    // The readable items the vocabulary knows, for the public features to
    // be weighed against; the others are reported here.
    OptionChoices options;  // feature -> option
    std::map<std::u16string, std::u16string> paramValues;  // parameter -> value text
    std::map<std::u16string, int> paramKinds;
    std::map<std::string, std::pair<std::string, int>> colourParts;  // part -> value text, kind
    for (const TicketItem& item : items.items) {
      const bool feature = item.kind == TicketItem::Kind::kFeature;
      const TicketVocabulary::Entry* e = vocabulary.Find(Wide(item.name.c_str()));
      const bool known = e && (e->kind >= 0) == feature;
      bool part = false;
      for (const char* p : kColourParts) part = part || (!feature && item.name == ColourPartName(p));
      // The Feature of a parameter only refers to its ParameterInit.
      if (feature && e && e->kind < 0) continue;
      if (!known && !part) {
        // The filter-control features are written for the XPS filters and
        // read by them alone.
        const bool forFilter = item.name.size() > 9 && item.name.compare(item.name.size() - 9, 9, "ForFilter") == 0;
        if (!forFilter) result->ignored.push_back(item.name);
        continue;
      }
      if (!item.problem.empty()) {
        resolve(item.name, item.problem);
        continue;
      }
      if (part) {
        colourParts[item.name] = {item.value, item.valueKind};
      } else if (feature) {
        options.emplace_back(Wide(item.name.c_str()), Wide(item.option.c_str()));
      } else {
        paramValues[Wide(item.name.c_str())] = plat::Utf8ToUtf16(item.value);
        paramKinds[Wide(item.name.c_str())] = item.valueKind;
      }
    }
    if (publicMap && !publicMap->Empty())
      PublicFeatureReader(*publicMap, vocabulary, ticket, &options, &paramValues, &result->mapped, &result->conflicts,
                          &result->mappedChoices, &result->mappedValues, record, &result->mappedDeviceNames)
          .Run(&result->unmapped);
    // The public copies are an integer parameter.
    for (const auto& [name, value] : paramValues)
      if (!paramKinds.count(name)) paramKinds[name] = kKindInteger;

    // Features, in the ticket's order; those that share a field wait for
    // one another.
    std::map<int, std::vector<FieldChoice>> fields;  // alias -> choices
    std::string chosenPaper;
    const OptionItem* tray = nullptr;
    for (const auto& [name, option] : options) {
      const TicketVocabulary::Entry* e = vocabulary.Find(name);
      const std::string wanted = plat::Utf16ToUtf8(option);
      if (e->name == "PageQZdmPaperSize") chosenPaper = wanted;
      const OptionItem* chosen = nullptr;
      // A stamp the machine holds, chosen as the copy-protect string: its
      // value goes into the machine stamp's field, the stamp kind says so.
      const TicketVocabulary::Entry* machine =
          e->name == "JobQZdmCopyProtectStringType" && wanted.find("MachineSetting") != std::string::npos
              ? vocabulary.MachineStamps()
              : nullptr;
      for (const OptionItem& item : (machine ? machine : e)->items) {
        if (item.optionKey && wanted == item.optionKey) {
          chosen = &item;
          break;
        }
      }
      if (e->computed) {
        // Worked out from the other settings whenever a ticket is made:
        // checked, never stored.
        int64_t value = 0;
        std::u16string face;
        if (!chosen && !DynamicValueOf(vocabulary, *e, wanted, &value, &face))
          resolve(e->name, "the printer does not offer the option " + wanted);
        continue;
      }
      if (!chosen && e->dynamic == Dynamic::kNone) {
        resolve(e->name, "the printer does not offer the option " + wanted);
        continue;
      }
      // Where the model has printer overlays beside the host's, the overlay
      // mode alone says whether a form is printed.
      if (chosen && e->name == "JobQZdmOverlayPrint" && vocabulary.OverlayCreateForFilter()) continue;
      if (chosen && e->name == "JobQZdmCopyProtectStringType") {
        const TicketVocabulary::Entry* target = machine && !vocabulary.Rules().copyProtectType2 ? machine : e;
        int64_t lo, hi;
        FieldRange(*target, &lo, &hi);
        if (chosen->value < lo || chosen->value > hi) {
          resolve(e->name, "the option " + wanted + " does not fit the setting");
          continue;
        }
        WriteNumber(record, *target, chosen->value);
        record[kStampTypeOffset] = target == machine ? 1 : 0;
        ++result->applied;
        continue;
      }
      if (!chosen) {
        // An option of the printer's or the user's own lists.
        int64_t value = 0;
        std::u16string face;
        if (!DynamicValueOf(vocabulary, *e, wanted, &value, &face)) {
          resolve(e->name, "the printer does not offer the option " + wanted);
          continue;
        }
        if (e->dynamic == Dynamic::kFontName) {
          if (!WriteText(record, *e, face)) {
            resolve(e->name, "the face name of " + wanted + " does not fit the setting");
            continue;
          }
        } else {
          int64_t lo, hi;
          FieldRange(*e, &lo, &hi);
          if (value < lo || value > hi) {
            resolve(e->name, "the option " + wanted + " does not fit the setting");
            continue;
          }
          WriteNumber(record, *e, value);
        }
        ++result->applied;
        continue;
      }
      if (e->conversion == Conversion::kInputTray) tray = chosen;
      // A custom watermark colour is its parts' (below).
      if (e->name == "PageQZdmWatermarkTextFontColor" && wanted == "Custom") continue;
      fields[e->alias].push_back({e, wanted, ValuesOfOption(*e, wanted)});
    }
    for (auto& [alias, choices] : fields) {
      const TicketVocabulary::Entry& first = *choices.front().entry;
      const int64_t mask = int64_t((uint64_t(1) << (8 * first.size)) - 1);
      const int64_t current = int64_t(uint64_t(ReadNumber(before, first))) & mask;
      std::vector<const std::vector<int64_t>*> sets;
      for (const FieldChoice& c : choices) sets.push_back(&c.values);
      std::vector<int64_t> agreed = Common(sets);
      // Features that disagree: those that change the setting win over
      // those that keep it; of several that change it, the first.
      std::vector<const FieldChoice*> taken;
      if (agreed.empty()) {
        std::vector<const std::vector<int64_t>*> changed;
        for (const FieldChoice& c : choices)
          if (!Holds(c.values, current)) changed.push_back(&c.values);
        agreed = Common(changed);
        if (agreed.empty()) agreed = *changed.front();
      }
      // Of what they agree on, the setting's own value; else the value of
      // the most particular option (the fewest values) among them.
      int64_t value = agreed.front();
      if (Holds(agreed, current)) {
        value = current;
      } else {
        size_t fewest = SIZE_MAX;
        for (const FieldChoice& c : choices) {
          if (c.values.size() >= fewest) continue;
          for (int64_t v : c.values) {
            if (!Holds(agreed, v)) continue;
            value = v;
            fewest = c.values.size();
            break;
          }
        }
      }
      int64_t lo, hi;
      FieldRange(first, &lo, &hi);
      const int64_t signedValue = value > hi ? value - (mask + 1) : value;
      std::string winner;
      for (const FieldChoice& c : choices) {
        if (!Holds(c.values, value)) continue;
        winner = c.entry->name + " " + c.option;
        break;
      }
      for (const FieldChoice& c : choices) {
        if (Holds(c.values, value)) {
          ++result->applied;
        } else {
          resolve(c.entry->name, "the option " + c.option + " disagrees with " + winner);
        }
      }
      if (signedValue < lo || signedValue > hi) continue;
      WriteNumber(record, first, signedValue);
    }
    // The custom watermark colour: its three parts, each 0 to 255.
    if (const TicketVocabulary::Entry* colour = vocabulary.Find(u"PageQZdmWatermarkTextFontColor")) {
      bool custom = false;
      for (const auto& [name, option] : options) custom = custom || (name == u"PageQZdmWatermarkTextFontColor" && option == u"Custom");
      if (custom) {
        uint32_t rgb = 0;
        std::string why;
        for (int i = 0; i < 3 && why.empty(); ++i) {
          auto part = colourParts.find(ColourPartName(kColourParts[i]));
          int64_t v = 0;
          if (part == colourParts.end()) why = "the custom colour lacks its " + std::string(kColourParts[i]) + " part";
          else if (part->second.second != kKindInteger || !ParseInteger(part->second.first, &v) || v < 0 || v > 255)
            why = "the custom colour's " + std::string(kColourParts[i]) + " part is not a number from 0 to 255";
          rgb |= uint32_t(v) << (8 * i);
        }
        // Otherwise the field keeps the colour it had.
        if (why.empty()) {
          WriteNumber(record, *colour, int64_t(rgb));
          ++result->applied;
        } else {
          resolve(colour->name, why);
        }
      }
    }
    for (const auto& [name, value] : paramValues) {
      const TicketVocabulary::Entry* e = vocabulary.Find(name);
      if (e->computed) continue;  // worked out whenever a ticket is made
      const int kind = paramKinds[name];
      const std::string text = plat::Utf16ToUtf8(value);
      if (IsIntegerKind(e->kind)) {
        int64_t v = 0;
        if (kind != kKindInteger || !ParseInteger(text, &v)) {
          resolve(e->name, "the value " + text + " is not an integer");
          continue;
        }
        if (e->ranged && (v < e->minimum || v > e->maximum)) {
          resolve(e->name, "the value " + text + " is outside " + std::to_string(e->minimum) + ".." +
                               std::to_string(e->maximum));
          continue;
        }
        std::string why;
        // A value the setting already holds leaves its fields as they are
        // (a shift of 0 keeps its direction, a length its rounding).
        if (ReadTicketValue(record, *e, figureType) == v) {
          ++result->applied;
          continue;
        }
        if (!WriteTicketValue(record, *e, v, figureType, &why)) {
          resolve(e->name, why);
          continue;
        }
        // The custom paper's size is the public paper's too when the
        // ticket's paper is the custom one.
        if (devmode && chosenPaper == "UserPaper") {
          if (e->conversion == Conversion::kUserPaperWidthMM) devmode->dmPaperWidth = SHORT(v);
          if (e->conversion == Conversion::kUserPaperLengthMM) devmode->dmPaperLength = SHORT(v);
        }
      } else {
        if (kind != kKindString) {
          resolve(e->name, "the value is not a text");
          continue;
        }
        if (e->maxLength >= 0 && int64_t(value.size()) > e->maxLength) {
          resolve(e->name, "the text is longer than " + std::to_string(e->maxLength) + " characters");
          continue;
        }
        if (!WriteText(record, *e, value)) {
          resolve(e->name, "the text does not fit the setting");
          continue;
        }
      }
      ++result->applied;
    }
    // The input tray is the public default source too.
    if (devmode && tray && vocabulary.Find(u"PageQZdmInputTray")) {
      const TicketVocabulary::Entry& e = *vocabulary.Find(u"PageQZdmInputTray");
      devmode->dmDefaultSource = SHORT(ReadNumber(record, e));
    }
    *settings = copy;
    return S_OK;
  } catch (const CXDException& e) {
    return e.hr;
  } catch (const std::bad_alloc&) {
    return Refuse(result, "the ticket is too large");
  }
}

namespace {

// The first Feature named `name` at any depth below `node`.
ComRef<IXMLDOMNode> FindFeature(IXMLDOMNode* node, const std::u16string& name) {
  for (ComRef<IXMLDOMNode>& child : ElementChildren(node)) {
    if (!IsFramework(child.Get(), u"Feature")) continue;
    if (NameAttribute(child.Get()) == name) return std::move(child);
    if (ComRef<IXMLDOMNode> inner = FindFeature(child.Get(), name)) return inner;
  }
  return {};
}

}  // namespace

HRESULT AlignTicketWithPublicFeatures(const TicketVocabulary& vocabulary, const PublicFeatureMap& publicMap,
                                      IXMLDOMDocument2* doc, TicketMergeResult* result, const OEMDEV* settings) {
  if (!doc || !result) return E_POINTER;
  // The choices the ticket would give the settings, on a scratch record.
  auto scratch = std::make_unique<OEMDEV>();
  if (settings) *scratch = *settings;
  HRESULT hr = MergeTicketDocument(vocabulary, doc, scratch.get(), result, &publicMap);
  if (FAILED(hr)) return hr;
  try {
    PrintTicketDocument ticket(doc);
    const std::u16string prefix = ticket.DevmodePrefix();
    ComRef<IXMLDOMElement> root;
    if (FAILED(hr = doc->get_documentElement(root.Out())) || !root) return FAILED(hr) ? hr : E_FAIL;
    for (const auto& [privateName, choice] : result->mappedChoices) {
      const std::u16string name = Wide(privateName.c_str());
      const TicketVocabulary::Entry* e = vocabulary.Find(name);
      if (!e) continue;
      if (choice.empty()) {
        ticket.RemoveFeature(name.c_str());
        continue;
      }
      std::vector<NamedValue> values;
      if (auto carried = result->mappedValues.find(privateName); carried != result->mappedValues.end())
        for (const auto& [n, v] : carried->second) values.push_back({n.c_str(), v});
      std::u16string device;
      if (auto named = result->mappedDeviceNames.find(privateName); named != result->mappedDeviceNames.end())
        device = plat::Utf8ToUtf16(named->second);
      if (e->kind < 0) {
        // A parameter: its value, in a ParameterInit of its own.
        const int32_t value = std::atoi(plat::Utf16ToUtf8(choice).c_str());
        ticket.RemoveFeature(name.c_str());
        ComRef<IXMLDOMElement> feature, init;
        if (FAILED(hr = ticket.AddParameter(name.c_str(), e->kind, &value, feature.Out(), init.Out()))) return hr;
        if (init && FAILED(hr = ticket.AppendToRoot(init.Get(), TRUE))) return hr;
        if (feature && FAILED(hr = ticket.AppendToRoot(feature.Get(), TRUE))) return hr;
        continue;
      }
      ComRef<IXMLDOMNode> feature = FindFeature(root.Get(), prefix + name);
      ComRef<IXMLDOMElement> option;
      ComRef<IXMLDOMElement> made;
      if (FAILED(hr = ticket.CreateFeatureWithOption(name.c_str(), choice.c_str(), values, made.Out(), nullptr,
                                                     device.empty() ? nullptr : device.c_str())))
        return hr;
      if (!feature) {
        // A sub-feature goes inside the Feature it nests in.
        ComRef<IXMLDOMNode> parent;
        if (e->parent >= 0)
          parent = FindFeature(root.Get(), prefix + Wide(vocabulary.Entries()[size_t(e->parent)].name.c_str()));
        ComRef<IXMLDOMNode> added;
        if (FAILED(hr = parent ? parent->appendChild(made.Get(), added.Out()) : ticket.AppendToRoot(made.Get(), TRUE)))
          return hr;
        continue;
      }
      // The feature keeps its place and the features nested in it; its
      // option becomes the public choice, with the values it carries.
      for (ComRef<IXMLDOMNode>& child : ElementChildren(made.Get())) {
        if (IsFramework(child.Get(), u"Option")) {
          hr = child->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(option.Out()));
          break;
        }
      }
      if (FAILED(hr) || !option) return FAILED(hr) ? hr : E_FAIL;
      ComRef<IXMLDOMNode> old;
      for (ComRef<IXMLDOMNode>& child : ElementChildren(feature.Get())) {
        if (IsFramework(child.Get(), u"Option")) {
          old = std::move(child);
          break;
        }
      }
      if (old) {
        if (FAILED(hr = feature->replaceChild(option.Get(), old.Get(), nullptr))) return hr;
      } else if (FAILED(hr = feature->appendChild(option.Get(), nullptr))) {
        return hr;
      }
    }
    return S_OK;
  } catch (const CXDException& e) {
    return e.hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT MergeTicketIntoSettings(const TicketVocabulary& vocabulary, const std::string& xml, OEMDEV* settings,
                                TicketMergeResult* result, const PublicFeatureMap* publicMap) {
  if (!settings || !result) return E_POINTER;
  *result = TicketMergeResult();
  if (xml.size() > kMaxTicketBytes)
    return Refuse(result, "the ticket is larger than " + std::to_string(kMaxTicketBytes) + " bytes");
  try {
    ComRef<IXMLDOMDocument2> doc;
    HRESULT hr = CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                                  reinterpret_cast<void**>(doc.Out()));
    if (FAILED(hr)) return hr;
    // Parsed as UTF-8 straight away; the text ends at its first NUL.
    std::string_view text(xml);
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
    VARIANT_BOOL ok = VARIANT_FALSE;
    if (FAILED(plat::xml::LoadXmlUtf8(doc.Get(), text, &ok)) || ok != VARIANT_TRUE) {
      std::string reason = "the ticket is not well-formed XML";
      ComRef<IXMLDOMParseError> error;
      Bstr why;
      if (SUCCEEDED(doc->get_parseError(error.Out())) && error && SUCCEEDED(error->get_reason(why.Out())) &&
          why.Get() && *why.Get())
        reason += " (" + plat::Utf16ToUtf8(why.Text()) + ")";
      return Refuse(result, reason);
    }
    return MergeTicketDocument(vocabulary, doc.Get(), settings, result, publicMap);
  } catch (const CXDException& e) {
    return e.hr;
  } catch (const std::bad_alloc&) {
    return Refuse(result, "the ticket is too large");
  }
}

}  // namespace zemra::ptprov
