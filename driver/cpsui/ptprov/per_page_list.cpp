/*
 * Writes a user's stored page entries into a print ticket as numbered elements, and declares the
 * same numbered elements in the print capabilities. Load must come first: it fills the tables of
 * features and ranges that the builders look up by un-numbered name. The entry's number goes into
 * a name only when an element is created. Both build paths nest parts alike, with tab text inside
 * the tab and its placement and font inside the text. They also share one font list, read at first
 * need, so a ticket names a font by the key the capabilities declare.
 */
#include "per_page_list.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/text.h"
#include "feature_catalogue.h"
#include "platform_lookups.h"

namespace zemra::ptprov {
namespace {

// Byte offsets of a stored page entry.
constexpr size_t kEntryPages = 0;           // UTF-16, ends before byte 66
constexpr size_t kEntryMode = 66;           // u32
constexpr size_t kEntryTray = 70;           // u32
constexpr size_t kEntryStaple = 74;         // i16
constexpr size_t kEntryHolePunch = 76;      // i16
constexpr size_t kEntryStapleStop = 78;     // u32
constexpr size_t kEntryTab = 82;            // u32
// The text fills the whole gap up to the next field: 86 + 386 = 472, where the tab position
// starts.
constexpr size_t kEntryTabText = 86;        // UTF-16, 386 bytes
constexpr size_t kEntryTabPosition = 472;   // u32
constexpr size_t kEntryOrientation = 476;   // u32
constexpr size_t kEntryPositionV = 480;     // u32
constexpr size_t kEntryPositionH = 484;     // u32
constexpr size_t kEntryFontFace = 488;      // UTF-16, 64 bytes
constexpr size_t kEntryFontStyle = 552;     // u32
constexpr size_t kEntryFontSize = 556;      // u32
// The font size ends at byte 560; bytes 560 to 567 are not read here.
constexpr size_t kEntryInsertPages = 568;   // i16
constexpr size_t kEntryOnOff = 570;         // u16

// Copies the bytes because offsets such as 66, 70 and 82 are not multiples of four, so a direct
// uint32_t read would be misaligned. The caller keeps `at` + 4 within the entry.
uint32_t U32(const uint8_t* entry, size_t at) {
  uint32_t v;
  std::memcpy(&v, entry + at, 4);
  return v;
}
// Signed, so stored bytes FF FF become -1 and stay -1 when widened to the int32_t option value.
int16_t I16(const uint8_t* entry, size_t at) {
  int16_t v;
  std::memcpy(&v, entry + at, 2);
  return v;
}
uint16_t U16(const uint8_t* entry, size_t at) {
  uint16_t v;
  std::memcpy(&v, entry + at, 2);
  return v;
}
// A zero-terminated UTF-16 text of at most `bytes` bytes.
std::u16string Text16(const uint8_t* entry, size_t at, size_t bytes) {
  std::u16string out;
  // Reads whole two-byte units only. A 66-byte field gives at most 33 characters, and a field
  // filled to its end needs no terminator.
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    char16_t c;
    std::memcpy(&c, entry + at + i, 2);
    if (!c) break;
    out.push_back(c);
  }
  return out;
}

// The name with the entry's number after kListElementName; empty when the
// name does not begin with it.
std::string Numbered(const char* name, int i) {
  // A null name becomes an empty view, which fails the prefix test below and so gives an empty
  // result.
  const std::string_view n(name ? name : "");
  const std::string_view head(kListElementName);
  if (n.substr(0, head.size()) != head) return {};
  // The number goes between the prefix and the part: for entry 3 the part "Tab" gives
  // "JobQZdmPerPageSettingListElement3Tab".
  return std::string(head) + std::to_string(i) + std::string(n.substr(head.size()));
}

std::string Part(const char* part) { return std::string(kListElementName) + part; }

bool IsIntegerKind(int kind) { return kind == kKindInteger || kind == kKindSigned || kind == kKindUnsigned; }


}  // namespace

// Copies a text into the object and returns a pointer that stays valid until the next Load. This
// relies on texts_ being a deque: adding at its end does not move the strings already there, while
// a growing vector would move them and leave short strings' pointers dangling.
const char* PerPageListElements::Keep(const char* text) {
  if (!text) return nullptr;
  return texts_.emplace_back(text).c_str();
}

HRESULT PerPageListElements::Load(DeviceModel* model) {
  if (!model) return E_POINTER;
  std::vector<ModelFeature> list;
  // Collecting comes before anything is cleared, so a failure here leaves the tables of an earlier
  // Load in place.
  HRESULT hr = CollectListElementFeatures(model, &list);
  if (FAILED(hr)) return hr;
  return Load(model, std::move(list));
}

HRESULT PerPageListElements::Load(DeviceModel* model, std::vector<ModelFeature> list) {
  // features_ holds pointers into texts_, so the two are emptied together. The font list is kept,
  // since it comes from the screen and not from the model.
  features_.clear();
  ranges_.clear();
  texts_.clear();
  offered_ = false;
  lines_ = 0;
  if (!model) return E_POINTER;
  for (ModelFeature& f : list) {
    if (f.name == "JobQZdmPerPageSettingListElements") offered_ = true;
    // The items must point at the object's own copies before the feature moves into the map;
    // otherwise they would depend on how long the caller's texts live.
    for (OptionItem& item : f.items) {
      item.optionKey = Keep(item.optionKey);
      item.optionName = Keep(item.optionName);
      item.schemaName = Keep(item.schemaName);
    }
    // A feature with a definition must have its type set too, as the type is read here without a
    // check. A range is recorded only when the model reports one; with no record, the capability
    // builder falls back to the definition's own limits.
    if (f.def && f.def->modelKey[0]) {
      ParameterRange range;
      uint32_t found = 0;
      model->GetParameterRange(f.def->modelKey, f.type->n, &range, &found, f.name.c_str());
      if (found) ranges_[f.name] = range;
    }
    // The key is copied first because the feature that holds it is moved from in the next
    // statement. If a name comes twice, emplace keeps the first feature.
    std::string name = f.name;
    features_.emplace(std::move(name), std::move(f));
  }
  const char* lines = nullptr;
  // The line count is optional. A failed lookup, a null text or one without a leading number
  // leaves 0, and Limit() then gives 20; so does "300", being above 256.
  if (SUCCEEDED(model->GetFeatureSetting("PPS_LVEditLines", &lines)) && lines) lines_ = std::atoi(lines);
  return S_OK;
}

// Null means the model does not offer the name. The pointer is good until the next Load.
const ModelFeature* PerPageListElements::Find(const std::string& name) const {
  auto it = features_.find(name);
  return it == features_.end() ? nullptr : &it->second;
}

bool PerPageListElements::Available(const char* part) const { return Find(Part(part)) != nullptr; }

// `flags` must have room for one value per part, 16 in all, in the order of kListElementParts.
HRESULT PerPageListElements::GetListElementAvailability(int32_t* flags) const {
  if (!flags) return E_INVALIDARG;
  for (size_t i = 0; i < kListElementParts.size(); ++i) flags[i] = Available(kListElementParts[i]) ? 1 : 0;
  return S_OK;
}

// Reads the fonts once and keeps them. A failure drops whatever was gathered, and an empty list
// does not count as read, so the next call tries again.
HRESULT PerPageListElements::Fonts() {
  if (fontsRead_ && !fonts_.empty()) return S_OK;
  fonts_.clear();
  HRESULT hr = EnumerateTrueTypeFonts(&fonts_);
  if (FAILED(hr)) fonts_.clear();
  fontsRead_ = SUCCEEDED(hr);
  return hr;
}

HRESULT PerPageListElements::AddListElementFeature(const char* name, int32_t value, int i,
                                                   PrintSchemaDocument* document, IXMLDOMElement** out) const {
  if (!document || !out) return E_POINTER;
  const std::string numbered = Numbered(name, i);
  // This return also covers a null name, which must not reach Find, where a std::string is made
  // from it.
  if (numbered.empty()) return S_OK;
  const ModelFeature* f = Find(name);
  if (!f) return E_FAIL;
  for (const OptionItem& item : f->items) {
    // The first option with this value and a non-empty key is taken. One that matches but has no
    // key is passed over and the search goes on.
    if (item.value != value || !item.optionKey || !*item.optionKey) continue;
    const std::u16string feature = plat::Utf8ToUtf16(numbered);
    const std::u16string option = plat::Utf8ToUtf16(item.optionKey);
    const std::u16string device = item.schemaName ? plat::Utf8ToUtf16(item.schemaName) : std::u16string();
    return document->CreateFeatureWithOption(feature.c_str(), option.c_str(), std::span<const NamedValue>(), out,
                                             nullptr, device.empty() ? nullptr : device.c_str());
  }
  return E_FAIL;  // the value has no option
}

// Chooses the option by the entry's face name instead of a stored value. An empty face, or a name
// other than the tab text's font, gives S_OK and leaves `out` as it was.
HRESULT PerPageListElements::AddListElementFontName(const char* name, const uint8_t* entry, int i,
                                                    PrintSchemaDocument* document, IXMLDOMElement** out) {
  if (!document || !out || !entry) return E_POINTER;
  if (!name || std::string_view(name) != Part("TabTextFontName")) return S_OK;
  const std::string face = plat::Utf16ToUtf8(Text16(entry, kEntryFontFace, 64));
  if (face.empty()) return S_OK;
  if (fonts_.empty()) {
    HRESULT hr = Fonts();
    if (FAILED(hr)) return hr;
  }
  for (const DynamicOptionEntry& font : fonts_) {
    // The comparison is exact, including case. If the stored face is the seventh in the list, the
    // option is "Font0007" and the face itself goes along as the value.
    if (font.displayText.empty() || font.displayText != face) continue;
    const std::u16string feature = plat::Utf8ToUtf16(Numbered(name, i));
    const std::u16string option = plat::Utf8ToUtf16(font.optionKey);
    const NamedValue value{face.c_str(), 0};
    return document->CreateFeatureWithOption(feature.c_str(), option.c_str(), std::span<const NamedValue>(&value, 1),
                                             out, nullptr, nullptr);
  }
  return S_OK;  // a face the screen does not have
}

// `kind` says what `value` points at: kKindText16 goes with a zero-terminated UTF-16 text, the
// integer kinds with an int32_t. The two must agree, since the pointer carries no type.
HRESULT PerPageListElements::AddListElementParameter(const char* name, int i, const void* value, int kind,
                                                     PrintSchemaDocument* document, IXMLDOMElement** feature,
                                                     IXMLDOMElement** init) const {
  if (!document || !feature || !init || !value) return E_POINTER;
  const std::string numbered = Numbered(name, i);
  if (numbered.empty()) return S_OK;
  const std::u16string n = plat::Utf8ToUtf16(numbered);
  return document->AddParameter(n.c_str(), kind, value, feature, init);
}

HRESULT PerPageListElements::BuildPerPageListElements(UserSettingsReader* reader, int list,
                                                      PrintSchemaDocument* document,
                                                      std::vector<ComRef<IXMLDOMElement>>* features,
                                                      std::vector<ComRef<IXMLDOMElement>>* inits) {
  if (!reader || !document || !features || !inits) return E_POINTER;
  features->clear();
  inits->clear();
  DWORD count = 0, size = sizeof(count);
  HRESULT hr = reader->ReadInterSheetPageCount(list, &count, &size);
  if (FAILED(hr)) return hr;
  int32_t flags[16] = {};
  GetListElementAvailability(flags);
  // Looks the part up by its text, so a name missing from kListElementParts counts as not offered.
  auto on = [&](const char* part) {
    for (size_t k = 0; k < kListElementParts.size(); ++k)
      if (std::string_view(kListElementParts[k]) == part) return flags[k] != 0;
    return false;
  };
  const int limit = Limit();
  try {
    // Both bounds apply: 30 stored entries with a limit of 20 give 20 elements at most. Elements
    // keep the entry's stored number, so when entry 2 is skipped, entries 1 and 3 still become
    // elements 1 and 3.
    for (int i = 1; i <= int(count) && i <= limit; ++i) {
      // Zeroed for each entry, so bytes the reader does not fill read as 0 and not as the previous
      // entry's data.
      uint8_t entry[kPageEntrySize] = {};
      DWORD entrySize = kPageEntrySize;
      if (FAILED(reader->ReadInterSheetPageEntry(list, i, entry, &entrySize))) continue;
      ComRef<IXMLDOMElement> element;
      hr = AddListElementFeature(kListElementName, U16(entry, kEntryOnOff), i, document, element.Out());
      if (FAILED(hr) || !element) continue;
      // A part that fails, or builds nothing, is left out.
      auto feature = [&](IXMLDOMElement* parent, const char* part, int32_t value) {
        ComRef<IXMLDOMElement> f;
        if (!on(part)) return f;
        hr = AddListElementFeature(Part(part).c_str(), value, i, document, f.Out());
        // The child is returned only once it hangs in its parent, so a caller that gets one can
        // nest further parts in it.
        if (SUCCEEDED(hr) && f && SUCCEEDED(hr = parent->appendChild(f.Get(), nullptr))) return f;
        return ComRef<IXMLDOMElement>();
      };
      auto parameter = [&](IXMLDOMElement* parent, const char* part, const void* value, int kind) {
        ComRef<IXMLDOMElement> f, init;
        if (!on(part)) return f;
        hr = AddListElementParameter(Part(part).c_str(), i, value, kind, document, f.Out(), init.Out());
        if (FAILED(hr) || !f) return ComRef<IXMLDOMElement>();
        if (FAILED(hr = parent->appendChild(f.Get(), nullptr))) return ComRef<IXMLDOMElement>();
        // The init is kept only after its feature is attached; otherwise the ticket would hold a
        // value that no element refers to.
        if (init) inits->push_back(std::move(init));
        return f;
      };
      // The page text starts at byte 0, so the offset of the mode, 66, is also the text's size in
      // bytes.
      const std::u16string pages = Text16(entry, kEntryPages, kEntryMode);
      parameter(element.Get(), "PageNumberText", pages.c_str(), kKindText16);
      feature(element.Get(), "Mode", int32_t(U32(entry, kEntryMode)));
      // The tab's text and position live inside this feature, so without it neither is written.
      if (ComRef<IXMLDOMElement> tab = feature(element.Get(), "Tab", int32_t(U32(entry, kEntryTab)))) {
        const std::u16string text = Text16(entry, kEntryTabText, 386);
        // An empty text leaves out the text together with its placement and font, but the tab
        // position below is still written.
        if (!text.empty()) {
          if (ComRef<IXMLDOMElement> tabText = parameter(tab.Get(), "TabText", text.c_str(), kKindText16)) {
            feature(tabText.Get(), "TabTextOrientation", int32_t(U32(entry, kEntryOrientation)));
            feature(tabText.Get(), "TabTextPositionV", int32_t(U32(entry, kEntryPositionV)));
            feature(tabText.Get(), "TabTextPositionH", int32_t(U32(entry, kEntryPositionH)));
            if (on("TabTextFontName")) {
              ComRef<IXMLDOMElement> font;
              // The font does not go through the `feature` helper, which picks an option by
              // number, while this one is found by face name.
              hr = AddListElementFontName(Part("TabTextFontName").c_str(), entry, i, document, font.Out());
              if (SUCCEEDED(hr) && font) hr = tabText->appendChild(font.Get(), nullptr);
            }
            feature(tabText.Get(), "TabTextFontStyle", int32_t(U32(entry, kEntryFontStyle)));
            const int32_t fontSize = int32_t(U32(entry, kEntryFontSize));
            parameter(tabText.Get(), "TabTextFontSize", &fontSize, kKindUnsigned);
          }
        }
        feature(tab.Get(), "TabPosition", int32_t(U32(entry, kEntryTabPosition)));
      }
      feature(element.Get(), "Tray", int32_t(U32(entry, kEntryTray)));
      feature(element.Get(), "Staple", I16(entry, kEntryStaple));
      feature(element.Get(), "StapleStop", int32_t(U32(entry, kEntryStapleStop)));
      feature(element.Get(), "HolePunch", I16(entry, kEntryHolePunch));
      // Widened into a local because the parameter is passed by address and read as 32 bits;
      // pointing into the entry would take in the neighbouring field.
      const int32_t insert = I16(entry, kEntryInsertPages);
      parameter(element.Get(), "InsertPageNumber", &insert, kKindSigned);
      // Has to come last, since the parts above are appended through `element`, which is given up
      // here.
      features->push_back(std::move(element));
    }
  } catch (const CXDException& e) {
    return e.hr;
  } catch (const std::exception&) {
    return E_FAIL;
  }
  return hr;
}

HRESULT PerPageListElements::AddListElementCapabilityFeature(const char* name, int i, PrintSchemaDocument* document,
                                                             IXMLDOMElement** out) {
  if (!document || !out) return E_POINTER;
  const std::string numbered = Numbered(name, i);
  if (numbered.empty()) return S_OK;
  const ModelFeature* f = Find(name);
  if (!f) return E_FAIL;
  // A copy, because the fonts are appended below; adding them to the model's own list would make
  // it grow with each call.
  OptionItemList items = f->items;
  if (std::string_view(name) == Part("TabTextFontName")) {
    // The screen's fonts are the options of the tab text's font.
    HRESULT hr = Fonts();
    if (FAILED(hr)) return hr;
    for (const DynamicOptionEntry& font : fonts_) {
      if (font.optionKey.empty()) continue;
      OptionItem item;
      // Points into fonts_, so that list must stay unchanged until the document call below
      // returns.
      item.optionKey = font.optionKey.c_str();
      item.displayText = font.displayText;
      items.push_back(std::move(item));
    }
  }
  OptionValueMap values;
  for (const auto& [option, pairs] : f->properties) values[option].values = pairs;
  return document->AddCapabilityFeature(numbered.c_str(), &items, &values, "", "", out);
}

HRESULT PerPageListElements::AddListElementCapabilityParameter(const char* name, int i, PrintSchemaDocument* document,
                                                               IXMLDOMElement** feature, IXMLDOMElement** def) const {
  if (!document || !feature || !def) return E_POINTER;
  const std::string numbered = Numbered(name, i);
  if (numbered.empty()) return S_OK;
  const ModelFeature* f = Find(name);
  if (!f || !f->def) return E_FAIL;
  const ParameterDefRow& row = *f->def;
  const int kind = f->type->n;
  auto known = ranges_.find(name);
  const bool found = known != ranges_.end();
  // Limits reported by the model take precedence over those in the definition row, which are texts
  // and go through atoi.
  const ParameterRange range = found ? known->second : ParameterRange();
  const char* mandatory = row.mandatory[0] ? row.mandatory : "Unconditional";
  if (IsIntegerKind(kind)) {
    IntegerParameterDefRecord r;
    r.displayName = row.displayName;
    r.defaultValue = found ? range.defaultValue : std::atoi(row.defaultValue[0] ? row.defaultValue : "0");
    r.minimum = found ? range.minimum : std::atoi(row.minimum);
    r.maximum = found ? range.maximum : std::atoi(row.maximum);
    r.multiple = row.multiple;
    r.unitType = row.unit;
    r.mandatory = mandatory;
    return document->AddIntegerParameterDef(numbered.c_str(), &r, feature, def);
  }
  if (kind == kKindString || kind == kKindText8 || kind == kKindText16) {
    StringParameterDefRecord r;
    r.displayName = row.displayName;
    // The row's default is used only when the model reported no range and the row has one;
    // otherwise the default is "_Undefined_". The limits that follow are text lengths here, not
    // values.
    r.defaultValue = found || !row.defaultValue[0] ? "_Undefined_" : row.defaultValue;
    r.minLength = found ? range.minimum : std::atoi(row.minimum);
    r.maxLength = found ? range.maximum : std::atoi(row.maximum);
    r.unitType = row.unit;
    r.mandatory = mandatory;
    return document->AddStringParameterDef(numbered.c_str(), &r, feature, def);
  }
  return S_OK;  // no other kind among the elements' parameters
}

HRESULT PerPageListElements::BuildPerPageListCapabilities(PrintSchemaDocument* document,
                                                          std::vector<ComRef<IXMLDOMElement>>* features,
                                                          std::vector<ComRef<IXMLDOMElement>>* defs) {
  if (!document || !features || !defs) return E_POINTER;
  const int limit = Limit();
  // Built anew for each call: an element belongs to the document it was
  // made in, and a document may be freed and another made at its address.
  std::vector<ComRef<IXMLDOMElement>> built, builtDefs;
  int32_t flags[16] = {};
  GetListElementAvailability(flags);
  auto on = [&](const char* part) {
    for (size_t k = 0; k < kListElementParts.size(); ++k)
      if (std::string_view(kListElementParts[k]) == part) return flags[k] != 0;
    return false;
  };
  HRESULT hr = S_OK;
  try {
    // Declares each number up to the same limit the ticket builder obeys, so any element number a
    // ticket can carry is declared.
    for (int i = 1; i <= limit; ++i) {
      ComRef<IXMLDOMElement> element;
      hr = AddListElementCapabilityFeature(kListElementName, i, document, element.Out());
      // A failure of the element itself ends the whole build, and the caller's vectors stay
      // untouched because they are assigned only at the end.
      if (FAILED(hr)) return hr;
      if (!element) continue;
      auto feature = [&](IXMLDOMElement* parent, const char* part) {
        ComRef<IXMLDOMElement> f;
        if (!on(part)) return f;
        // The result stays local, so a part that fails is left out without affecting the code this
        // method returns.
        HRESULT r = AddListElementCapabilityFeature(Part(part).c_str(), i, document, f.Out());
        if (SUCCEEDED(r) && f && SUCCEEDED(parent->appendChild(f.Get(), nullptr))) return f;
        return ComRef<IXMLDOMElement>();
      };
      auto parameter = [&](IXMLDOMElement* parent, const char* part) {
        ComRef<IXMLDOMElement> f, def;
        if (!on(part)) return f;
        HRESULT r = AddListElementCapabilityParameter(Part(part).c_str(), i, document, f.Out(), def.Out());
        if (FAILED(r) || !f || FAILED(parent->appendChild(f.Get(), nullptr))) return ComRef<IXMLDOMElement>();
        if (def) builtDefs.push_back(std::move(def));
        return f;
      };
      parameter(element.Get(), "PageNumberText");
      feature(element.Get(), "Mode");
      if (ComRef<IXMLDOMElement> tab = feature(element.Get(), "Tab")) {
        if (ComRef<IXMLDOMElement> tabText = parameter(tab.Get(), "TabText")) {
          feature(tabText.Get(), "TabTextOrientation");
          feature(tabText.Get(), "TabTextPositionV");
          feature(tabText.Get(), "TabTextPositionH");
          feature(tabText.Get(), "TabTextFontName");
          feature(tabText.Get(), "TabTextFontStyle");
          parameter(tabText.Get(), "TabTextFontSize");
        }
        if (on("TabPosition")) {
          ComRef<IXMLDOMElement> position;
          // Handled apart from the helper because a failure here ends the build instead of
          // dropping the part.
          hr = AddListElementCapabilityFeature(Part("TabPosition").c_str(), i, document, position.Out());
          if (FAILED(hr)) return hr;
          if (position && FAILED(hr = tab->appendChild(position.Get(), nullptr))) return hr;
        }
      }
      feature(element.Get(), "Tray");
      feature(element.Get(), "Staple");
      feature(element.Get(), "StapleStop");
      feature(element.Get(), "HolePunch");
      parameter(element.Get(), "InsertPageNumber");
      built.push_back(std::move(element));
    }
  } catch (const CXDException& e) {
    return e.hr;
  } catch (const std::exception&) {
    return E_FAIL;
  }
  *features = std::move(built);
  *defs = std::move(builtDefs);
  return hr;
}

}  // namespace zemra::ptprov
