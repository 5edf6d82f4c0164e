/*
 * Builds the capabilities document from the command file's kPjlStart table: a writer walks the
 * sections in order, unescapes their entries and replaces the "%s{...}" placeholders with what the
 * resolver supplies. A placeholder either gives a value at once or loads an option list into the
 * resolver. The writer then binds one option of that list, and later placeholders read it through
 * contextOption and displayName. The stored closing tag of an option sends the writer back to
 * repeat the block for the next option. This iteration state lives in the resolver and is cleared
 * between sections, so a resolver serves one build at a time.
 */
#include "capabilities.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "model/paper_list.h"
#include "plat/kernel.h"
#include "plat/spooler.h"
#include "media_property.h"
#include "template_expand.h"

namespace zemra::vista {
namespace {

bool StartsWith(std::string_view s, std::string_view p) { return s.compare(0, p.size(), p) == 0; }

// Most bytes one expanded entry may take.
constexpr size_t kEntryOutput = 2048;
// Most names of a "FeatureName" list (its end marker included).
constexpr size_t kMaxNameList = 50;

constexpr const char* kNamespacePlaceholders[] = {"%s{NS(qzpse)}", "%s{NS(mspsk)}", "%s{NS(mspsf)}",
                                                  "%s{NS(w3xsi)}", "%s{NS(w3xs)}",  "%s{NS(qzpsd)}"};
// Compared with the stored text of an entry, before namespaces are expanded, so the closing tag
// has to be an entry of its own to end or repeat an option block.
constexpr char kCloseOption[] = "</%s{NS(mspsf)}Option>";
// In the unexpanded form that schemaName is stored in. An option of this name directly after a
// bound one is stepped over.
constexpr char kCustomMediaSize[] = "%s{NS(mspsk)}CustomMediaSize";

// 8-bit text of the ANSI code page as UTF-8.
std::string AnsiToUtf8(const std::string& text) {
  if (text.empty()) return {};
  // A byte of ANSI text gives at most one UTF-16 unit, and a UTF-16 unit at most three bytes of
  // UTF-8, so both buffers hold the longest result. The lengths are passed explicitly, so no
  // terminator is counted; a failed conversion gives an empty text.
  std::u16string wide(text.size() + 1, u'\0');
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), wide.data(), int(wide.size()));
  if (n <= 0) return {};
  std::string out(size_t(n) * 3 + 1, '\0');
  const int m = WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, out.data(), int(out.size()), nullptr, nullptr);
  out.resize(m > 0 ? size_t(m) : 0);
  return out;
}

// "%ld" of the value, at most 10 characters (a longer one is cut, as the
// value buffer of the page values holds no more).
std::string Decimal(long v) {
  std::string s = std::to_string(v);
  if (s.size() > 10) s.resize(10);
  return s;
}

}  // namespace

// The text must begin with "%s{", which is why the searches start at 3. For "%s{DN(PaperSize),A4}"
// the name is "DN", the argument "PaperSize", the second text "A4" and end is 20, the offset just
// past the brace.
Placeholder ParsePlaceholder(std::string_view text) {
  Placeholder p;
  const size_t open = text.find('(', 3);
  const size_t close = open == std::string_view::npos ? open : text.find(')', open + 1);
  const size_t brace = text.find('}', 3);
  // Set before the parentheses are looked at, so that a placeholder without an argument still
  // tells the caller where to go on.
  if (brace != std::string_view::npos) {
    p.closed = true;
    p.end = brace + 1;
  }
  if (open == std::string_view::npos || close == std::string_view::npos) return p;
  p.parsed = true;
  p.name = std::string(text.substr(3, open - 3));
  p.argument = std::string(text.substr(open + 1, close - open - 1));
  if (p.name == "PD" || p.name == "DN") {
    // One separator, then the second text up to the next "}".
    const size_t from = close + 2;
    // With "}" directly after ")" the start lies one past the end; the test below then leaves the
    // second text empty.
    const size_t end = text.find('}', close + 1);
    if (end != std::string_view::npos && from <= end) p.second = std::string(text.substr(from, end - from));
  }
  // The placeholder ends at the first "}" after its argument.
  const size_t after = text.find('}', close + 1);
  p.closed = after != std::string_view::npos;
  p.end = p.closed ? after + 1 : 0;
  return p;
}

std::string StripNamespacePlaceholders(std::string text) {
  for (const char* placeholder : kNamespacePlaceholders) {
    const size_t n = std::strlen(placeholder);
    for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at)) text.erase(at, n);
  }
  return text;
}

// --- the resolver

CapabilityResolver::CapabilityResolver(const SchemaPrefixes& prefixes, const CommandFile& file, ptprov::DeviceModel* model,
                                       HANDLE printer, const ModelTable* modelTable)
    : prefixes_(prefixes), file_(file), model_(model), printer_(printer), modelTable_(modelTable) {}

// Returns false because there is no value to write: the loaded list is the result, and Resolve
// notices it by options no longer being empty. A list already there is kept, so repeating an
// option block goes on with the same list instead of starting it over.
bool CapabilityResolver::FillOptions(const char* feature) {
  if (!options.empty()) return false;
  model_->GetFeatureOptions(feature, &options);
  return false;
}

bool CapabilityResolver::FillPaperOptions() {
  if (!options.empty()) return false;
  // The forms are appended as ordinary options, and userForms stays filled after the iteration
  // because FormatPaperSide looks up their sizes by recordName.
  model_->GetFeatureOptions("PaperSize", &options);
  // The printer's user paper forms follow the model's papers.
  userForms.clear();
  if (printer_ && modelTable_) LoadUserFormList(printer_, modelTable_, &userForms);
  for (const UserFormRecord& form : userForms) {
    ptprov::FeatureRecord r;
    r.name = form.recordName;
    FormatUserFormName(form.id, userForms, &r.schemaName);
    r.displayKey = form.displayName;
    r.value = form.id;
    r.hasValue = 1;
    options.push_back(std::move(r));
  }
  return false;
}

bool CapabilityResolver::FillTrayOptions(std::string_view name) {
  if (!options.empty()) return false;
  // The inserter's trays are the model's "PIFrontCover" and "PIBackCover"
  // features; the model maps every tray feature's options to the tray
  // rows' names and ids as it reads them.
  std::string feature(name);
  if (feature == "PIFrontCoverTray") feature = "PIFrontCover";
  if (feature == "PIBackCoverTray") feature = "PIBackCover";
  model_->GetFeatureOptions(feature.c_str(), &options);
  return false;
}

// A bound option's display name wins; without one, the option named by the second text is looked
// up in the feature named by the argument. An option that is not found gives an empty value, not a
// failure.
bool CapabilityResolver::DisplayName(const Placeholder& p, std::string* value) {
  std::string text = displayName;
  if (text.empty()) {
    if (!p.closed) return false;
    auto find = [&]() -> const ptprov::FeatureRecord* {
      for (const ptprov::FeatureRecord& r : displayNames_)
        if (r.name == p.second) return &r;
      return nullptr;
    };
    const ptprov::FeatureRecord* found = find();
    if (!found) {
      // The list of the last lookup is kept, so further names found in it need no new read from
      // the model.
      displayNames_.clear();
      model_->GetFeatureOptions(p.argument.c_str(), &displayNames_);
      found = find();
    }
    if (found) {
      text = found->displayKey;
    } else {
      displayNames_.clear();
    }
  }
  // The order matters: the suffix is taken off and the markup characters are escaped while the
  // text is still in the ANSI code page, and the conversion comes last.
  StripAcceleratorSuffix(&text);
  EscapeXmlText(&text);
  *value = AnsiToUtf8(text);
  return true;
}

// Resolve ignores the result and goes by the value and by whether options was filled. Names and
// arguments are compared by prefix, so a longer one has to be tested before a shorter one it
// begins with, as "w3xsi" before "w3xs".
bool CapabilityResolver::WriteTicketParameterXml(std::string_view text, std::string* value) {
  value->clear();
  // Without a model the value stays empty, for namespace placeholders too.
  if (!model_) return false;
  if (!StartsWith(text, "%s{")) return true;
  const Placeholder p = ParsePlaceholder(text);
  if (!p.parsed) return false;
  const std::string& name = p.name;
  const std::string& arg = p.argument;
  if (StartsWith(name, "NS")) {
    if (StartsWith(arg, "mspsk")) *value = prefixes_.psk;
    else if (StartsWith(arg, "mspsf")) *value = prefixes_.psf;
    else if (StartsWith(arg, "w3xsi")) *value = prefixes_.xsi;
    else if (StartsWith(arg, "w3xs")) *value = prefixes_.xs;
    else if (StartsWith(arg, "qzpsd")) *value = prefixes_.qzpsd;
    else if (StartsWith(arg, "qzpse")) *value = prefixes_.qzpse;
    return true;
  }
  if (StartsWith(name, "PaperSize")) {
    // Sizes belong to the bound option, so the placeholder that loads and binds the paper has to
    // come earlier in the block. Another argument is the one that loads the list.
    if (StartsWith(arg, "SizeWidth")) return FormatPaperWidth(contextOption, value);
    if (StartsWith(arg, "SizeHeight")) return FormatPaperHeight(contextOption, value);
    return p.closed && FillPaperOptions();
  }
  if (StartsWith(name, "PD")) {
    if (StartsWith(arg, "DefaultValue") || StartsWith(arg, "MinValue") || StartsWith(arg, "MaxValue"))
      return FormatParameterValue(arg, p.second, value);
    // Another kind names no value of the range.
    return false;
  }
  for (const char* tray : {"FCoverTray", "BCoverTray", "OHPIntTray", "PIFrontCoverTray", "PIBackCoverTray"})
    if (StartsWith(name, tray)) return p.closed && FillTrayOptions(tray);
  if (StartsWith(name, "ImageableSize")) return FormatImageableValue(arg, value);
  if (StartsWith(name, "DN")) return DisplayName(p, value);
  if (StartsWith(name, "MediaType")) {
    if (StartsWith(arg, "PJLValue")) return p.closed && FillOptions("MediaType");
    *value = FormatMediaProperty(file_, contextOption, arg);
    return true;
  }
  // The running number of a numbered block; EmitNumberedBlock cuts it out of the entry and writes
  // the number itself.
  if (StartsWith(name, "UI")) return false;
  // Other names are taken as feature names of the model. An unclosed placeholder must not start a
  // list, since its entry is going to be left out.
  return p.closed && FillOptions(name.c_str());
}

bool CapabilityResolver::FormatParameterValue(std::string_view kind, const std::string& item, std::string* out) {
  out->clear();
  if (!model_ || item.empty()) return false;
  ptprov::ParameterRange range;
  uint32_t valid = 0;
  model_->GetParameterRange(item.c_str(), -2, &range, &valid, nullptr);
  long v;
  if (StartsWith(kind, "DefaultValue")) v = range.defaultValue;
  else if (StartsWith(kind, "MinValue")) v = range.minimum;
  else if (StartsWith(kind, "MaxValue")) v = range.maximum;
  else return false;
  // Adding 500 before the division rounds to the nearest tenth: 8500 gives 2159500 / 1000 = 2159,
  // written as 215900.
  if (item == "UserPaper_Width" || item == "UserPaper_Length") {
    // Thousandths of an inch to tenths of a millimetre, then thousandths.
    v = (v * 254 + 500) / 1000 * 100;
  }
  *out = Decimal(v);
  return true;
}

// The model's table is asked first, then the user forms, whose sizes are written without scaling.
// A model width of 21000 comes out as "210000". An option known to neither gives an empty text.
bool CapabilityResolver::FormatPaperSide(const std::string& option, bool width, std::string* out) const {
  out->clear();
  bool listed = false;
  if (model_) {
    for (const ptprov::PaperDotRecord& paper : model_->PaperTable()) {
      if (paper.name != option) continue;
      listed = true;
      // The model keeps hundredths of a millimetre.
      const long size = width ? paper.Width : paper.Height;
      // A listed paper without a size may still be a user form of the same name; "0" is written
      // only when no form matches either.
      if (size != 0) {
        *out = Decimal(size * 10);
        return true;
      }
      break;
    }
  }
  for (const UserFormRecord& form : userForms) {
    if (form.recordName != option) continue;
    *out = Decimal(width ? form.width : form.length);
    return true;
  }
  if (listed) *out = "0";
  return true;
}

bool CapabilityResolver::FormatPaperWidth(const std::string& option, std::string* out) const {
  return FormatPaperSide(option, true, out);
}

bool CapabilityResolver::FormatPaperHeight(const std::string& option, std::string* out) const {
  return FormatPaperSide(option, false, out);
}

// The values describe the paper and orientation in the printer's own DEVMODE, not the option being
// written. A printer that cannot be read gives an empty value, a paper missing from the model
// table gives "0".
bool CapabilityResolver::FormatImageableValue(std::string_view which, std::string* out) const {
  out->clear();
  enum { kWidth, kHeight, kOriginX, kOriginY, kExtentX, kExtentY } value;
  if (StartsWith(which, "ImageableSizeWidth")) value = kWidth;
  else if (StartsWith(which, "ImageableSizeHeight")) value = kHeight;
  else if (StartsWith(which, "OriginWidth")) value = kOriginX;
  else if (StartsWith(which, "OriginHeight")) value = kOriginY;
  else if (StartsWith(which, "ExtentWidth")) value = kExtentX;
  else if (StartsWith(which, "ExtentHeight")) value = kExtentY;
  else return false;
  if (!printer_) return true;
  DWORD needed = 0;
  // The first call only asks for the size. The DEVMODE pointer read later points into this same
  // buffer, so the buffer has to stay alive while dm is used.
  GetPrinterW(printer_, 2, nullptr, 0, &needed);
  if (needed < sizeof(PRINTER_INFO_2W)) return true;
  std::vector<BYTE> info(needed);
  if (!GetPrinterW(printer_, 2, info.data(), needed, &needed)) return true;
  const DEVMODEW* dm = reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->pDevMode;
  if (!dm) return true;
  const PaperSizeEntry* paper = nullptr;
  for (int i = 0, n = modelTable_ ? PaperListCount(modelTable_) : 0; i < n && !paper; ++i)
    if (PaperListAt(modelTable_, i)->nId == dm->dmPaperSize) paper = PaperListAt(modelTable_, i);
  if (!paper) {
    *out = "0";
    return true;
  }
  const bool landscape = dm->dmOrientation == 2;
  const long w = paper->nWidth, l = paper->nLength;
  // These are margins measured inwards from each edge, not the corners of a rectangle, which is
  // why the extents subtract both sides.
  const long left = paper->rcPrintable[0], top = paper->rcPrintable[1], right = paper->rcPrintable[2],
             bottom = paper->rcPrintable[3];
  // On a landscape sheet the portrait bottom margin becomes the left one and the portrait left
  // margin the top one. The result is scaled by 100 from tenths of a millimetre to thousandths:
  // width 2100 with side margins of 50 gives an extent of 2000, written as "200000".
  long v = 0;
  switch (value) {
    case kWidth: v = landscape ? l : w; break;
    case kHeight: v = landscape ? w : l; break;
    case kOriginX: v = landscape ? bottom : left; break;
    case kOriginY: v = landscape ? left : top; break;
    case kExtentX: v = landscape ? l - bottom - top : w - right - left; break;
    case kExtentY: v = landscape ? w - right - left : l - bottom - top; break;
  }
  *out = Decimal(v * 100);
  return true;
}

// --- the writer

unsigned long SectionRepeatCount(const CommandSection& s, int editLines, bool* hasCount) {
  *hasCount = false;
  // A count entry is honoured only ahead of the first "PC_01" entry. hasCount tells a stated count
  // of 0 from none at all.
  unsigned long count = 0;
  if (s.name == "Embeded_2") {
    *hasCount = true;
    count = editLines > 0 ? unsigned(editLines) : 20;
  } else {
    for (const CommandEntry& e : s.commands) {
      if (StartsWith(e.name, "PC_01")) break;
      if (StartsWith(e.name, "MAX")) {
        *hasCount = true;
        size_t i = 0;
        while (i < e.text.size() && e.text[i] == ' ') ++i;
        // The digit test comes before strtoul because strtoul accepts a sign and would turn "-1"
        // into a huge count; here it gives 0, while "  12" gives 12.
        count = i < e.text.size() && e.text[i] >= '0' && e.text[i] <= '9' ? std::strtoul(e.text.c_str() + i, nullptr, 10) : 0;
        break;
      }
    }
  }
  return count > kMaxCapabilityCount ? kMaxCapabilityCount : count;
}

namespace {

// Holds references to the resolver and the output, which both have to outlive it. In the resolver,
// iterating means an option list is loaded, and bound means the current pass has already taken its
// option from it.
class CapabilityWriter {
 public:
  CapabilityWriter(CapabilityResolver& r, std::string* out) : r_(r), out_(out) {}

  void EmitSection(const CommandSection& s, int editLines);

 private:
  std::string EntryText(const std::string& stored) const {
    return UnescapeCommandText(ExpandNamespacePlaceholders(stored, r_.Prefixes()), kPjlCommandCapacity);
  }
  // Expands an unescaped text; false when it is left out (a placeholder
  // without its "}", or a text that does not fit). start: where an option
  // block bound here is written again from.
  bool Resolve(const std::string& text, size_t start, std::string* out);
  // Expands and writes one entry, then ends or replays an option block.
  // true when the writer goes on at replayFrom_.
  bool WriteEntry(const CommandEntry& e, size_t start, bool replayAllowed, std::string* body = nullptr);
  // Emptying options is what lets the next list placeholder load its own feature. Clearing
  // displayName sends later "DN" placeholders back to the lookup by name.
  void EndIteration() {
    r_.options.clear();
    r_.position = 0;
    r_.iterating = r_.bound = false;
    r_.contextOption.clear();
    r_.displayName.clear();
  }
  void EmitPlain(const CommandSection& s);
  void EmitByNameList(const CommandSection& s, unsigned long count);
  void EmitNumberedBlock(const CommandSection& s, size_t first, size_t end, unsigned long count);

  CapabilityResolver& r_;
  std::string* out_;
  size_t noted_ = 0;
};

// A "%" that does not open "%s{" ends the expansion, and the rest of the text is copied as it
// stands. On false the caller writes nothing of the entry, but an option bound on the way stays
// bound.
bool CapabilityWriter::Resolve(const std::string& text, size_t start, std::string* out) {
  out->clear();
  size_t at = 0;
  std::string value;
  for (;;) {
    const size_t pct = text.find('%', at);
    if (pct == std::string::npos || text.compare(pct, 3, "%s{") != 0) {
      out->append(text, at, std::string::npos);
      break;
    }
    out->append(text, at, pct - at);
    const std::string_view rest = std::string_view(text).substr(pct);
    r_.WriteTicketParameterXml(rest, &value);
    if (!r_.options.empty() && !r_.iterating) {
      r_.iterating = true;
      r_.position = 0;
    }
    // One option is bound per pass, by the placeholder that loaded the list or, on a repeat, by
    // the first one that comes out empty. That placeholder is replaced by the option's schema
    // name.
    if (r_.iterating && !r_.bound && value.empty()) {
      // An option without a print-schema name cannot be named in the
      // document: it is passed over.
      while (r_.position < r_.options.size() && r_.options[r_.position].schemaName.empty()) ++r_.position;
      if (r_.position < r_.options.size()) {
        const ptprov::FeatureRecord& o = r_.options[r_.position];
        // Remembered so that EmitPlain can go back to the entry where the option block begins.
        noted_ = start;
        value = ExpandNamespacePlaceholders(o.schemaName, r_.Prefixes());
        r_.contextOption = o.name;
        r_.displayName = o.displayKey;
        r_.bound = true;
        if (++r_.position < r_.options.size() && r_.options[r_.position].schemaName == kCustomMediaSize) ++r_.position;
      }
    }
    const Placeholder p = ParsePlaceholder(rest);
    if (!p.closed) return false;
    // The extra 1 keeps room for a terminator within kEntryOutput. Literal text is not measured
    // here, so the final return checks the whole length again.
    if (value.size() > kPlaceholderValueCapacity || out->size() + value.size() + 1 > kEntryOutput) return false;
    out->append(value);
    at = pct + p.end;
  }
  return out->size() < kEntryOutput;
}

bool CapabilityWriter::WriteEntry(const CommandEntry& e, size_t start, bool replayAllowed, std::string* body) {
  std::string text;
  if (Resolve(EntryText(e.text), start, &text)) {
    out_->append(text);
    if (body) body->append(text);
  }
  // The closing tag has been written by now, so each pass leaves a complete option block.
  if (!r_.iterating || e.text != kCloseOption) return false;
  // The option block is written again for the next option while one
  // remains and this pass bound one (so every replay moves the list on).
  bool remain = false;
  // Looks past options that cannot be named. With A, one without a schema name, and C, the first
  // pass binds A and finds C remaining; the second skips the middle one, binds C, and the
  // iteration ends.
  for (size_t i = r_.position; i < r_.options.size() && !remain; ++i) remain = !r_.options[i].schemaName.empty();
  if (remain && r_.bound && replayAllowed) {
    // Frees the list placeholder to bind the next option; the list and its position are kept.
    r_.bound = false;
    return true;
  }
  EndIteration();
  return false;
}

// Writes the "PC_" entries up to the "PT_01" end marker and skips entries of other names.
void CapabilityWriter::EmitPlain(const CommandSection& s) {
  for (size_t i = 0; i < s.commands.size(); ++i) {
    const CommandEntry& e = s.commands[i];
    if (StartsWith(e.name, "PT_01")) break;
    if (!StartsWith(e.name, "PC_")) continue;
    // The loop's increment brings i to noted_. For entry 0 the subtraction wraps around and the
    // increment wraps it back, which is well defined for size_t.
    if (WriteEntry(e, i, true)) i = noted_ - 1;
  }
}

// Empty parts are kept, so "a,,b" gives three and an empty text gives one. What follows the last
// permitted part is dropped.
std::vector<std::string> SplitList(std::string_view text) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (parts.size() < kMaxNameList) {
    const size_t comma = text.find(',', at);
    parts.emplace_back(text.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  return parts;
}

// A numbered block: its first entry cut at the "%s{UI" placeholder (prefix
// and suffix around the number), the other entries its body; written for
// every number from 0 to count. An option list bound inside it is not
// replayed: its iteration ends with the block.
void CapabilityWriter::EmitNumberedBlock(const CommandSection& s, size_t first, size_t end, unsigned long count) {
  const std::string head = EntryText(s.commands[first].text);
  const size_t ui = head.find("%s{UI");
  const size_t brace = ui == std::string::npos ? std::string::npos : head.find('}', ui);
  // Without a closed number placeholder there is no place for the number, and nothing of the block
  // is written.
  if (brace == std::string::npos) return;
  std::string prefix;
  if (!Resolve(head.substr(0, ui), first, &prefix)) return;
  const std::string suffix = head.substr(brace + 1);
  // Number 0 is written as the body is expanded, and the body is collected on the way. The loop at
  // the end repeats that same text, so a count of 2 gives three copies that differ only in their
  // number.
  out_->append(prefix + "0" + suffix);
  std::string body;
  for (size_t i = first + 1; i < end; ++i) WriteEntry(s.commands[i], first, false, &body);
  if (r_.iterating) EndIteration();
  for (unsigned long n = 1; n <= count; ++n) out_->append(prefix + std::to_string(n) + suffix + body);
}

// Writes the blocks named by the "FeatureName" entries instead of running through the section.
// Within a block all entries are written, whatever their names.
void CapabilityWriter::EmitByNameList(const CommandSection& s, unsigned long count) {
  std::vector<std::string> names;
  for (const CommandEntry& e : s.commands) {
    if (StartsWith(e.name, "PT_01")) {
      // The end marker goes in last, and the limit of kMaxNameList - 1 below keeps a place for it.
      names.push_back(e.name);
      break;
    }
    if (StartsWith(e.name, "FeatureName"))
      for (std::string& part : SplitList(e.text))
        if (StartsWith(part, "PC_") && names.size() < kMaxNameList - 1) names.push_back(std::move(part));
  }
  // Each block runs from its own start to the start of the next listed name: starts 3, 8 and 12
  // give entries 3 to 7 and 8 to 11. A name that matches no entry adds no start, so the block
  // before it reaches to the next one found.
  std::vector<size_t> starts;
  for (const std::string& name : names) {
    for (size_t i = 0; i < s.commands.size(); ++i)
      if (StartsWith(s.commands[i].name, name)) {
        starts.push_back(i);
        break;
      }
  }
  // Without its end marker the last block has no end and is not written.
  const size_t blocks = starts.empty() ? 0 : starts.size() - 1;
  for (size_t k = 0; k < blocks; ++k) {
    const size_t first = starts[k], end = starts[k + 1];
    // Happens when names are listed twice or against the order of the entries; such a block has no
    // extent.
    if (end <= first) continue;
    if (s.commands[first].text.find("%s{UI") != std::string::npos) {
      EmitNumberedBlock(s, first, end, count);
      continue;
    }
    // An option block inside the block replays the whole block.
    for (size_t i = first; i < end; ++i)
      if (WriteEntry(s.commands[i], first, true)) i = first - 1;
  }
}

void CapabilityWriter::EmitSection(const CommandSection& s, int editLines) {
  bool hasCount = false;
  // A stated count of 0 is treated like no count: the section is written once, in plain order.
  const unsigned long count = SectionRepeatCount(s, editLines, &hasCount);
  if (!hasCount || count == 0)
    EmitPlain(s);
  else
    EmitByNameList(s, count);
  // An option block left open by a section does not reach the next one.
  if (r_.iterating) EndIteration();
}

}  // namespace

// A file without this table gives an empty document.
std::string BuildCapabilitiesContent(const CommandFile& file, CapabilityResolver& resolver, int editLines) {
  std::string out;
  const auto* list = file.Table(CommandTableKind::kPjlStart);
  if (!list) return out;
  CapabilityWriter writer(resolver, &out);
  for (const CommandSection& s : *list) writer.EmitSection(s, editLines);
  return out;
}

std::string BuildCapabilitiesContent(const CommandFile& file, const SchemaPrefixes& prefixes, int editLines) {
  // With no model no option list is loaded, so each block is written at most as its own text, with
  // the placeholders left to the resolver coming out empty.
  CapabilityResolver resolver(prefixes, file, nullptr);
  return BuildCapabilitiesContent(file, resolver, editLines);
}

}  // namespace zemra::vista
