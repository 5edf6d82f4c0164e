#include "ticket_commands.h"

#include "capabilities.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "oemdev.h"
#include "password_cipher.h"
#include "pjl_cipher.h"
#include "pjl_language.h"
#include "pjl_per_page.h"
#include "pjl_sections.h"
#include "pjl_text.h"
#include "print_schema_ns.h"
#include "settings/paper_geometry.h"
#include "template_expand.h"

namespace zemra::vista {
namespace {

using Names = std::vector<std::string>;

bool StartsWith(std::string_view s, std::string_view p) { return s.compare(0, p.size(), p) == 0; }

// The first command whose name begins with `prefix`, or null.
const CommandEntry* FindCommandPrefix(const CommandSection& s, std::string_view prefix) {
  for (const CommandEntry& e : s.commands)
    if (StartsWith(e.name, prefix)) return &e;
  return nullptr;
}

std::vector<std::string> SplitList(std::string_view text, bool keepEmpty) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (parts.size() < kMaxListNames) {
    const size_t comma = text.find(',', at);
    const std::string_view part = text.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
    if (keepEmpty || !part.empty()) parts.emplace_back(part);
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  return parts;
}

// A wide text field of the settings (at most `units` characters) as UTF-8
// with the characters that cannot stand in a value removed; false when it
// cannot be converted.
template <size_t N>
bool SettingsWideText(const WCHAR (&field)[N], std::string* v) {
  size_t n = 0;
  while (n < N && field[n]) ++n;
  if (!n) return true;
  std::string utf8(n * 3 + 1, '\0');
  const int m = WideCharToMultiByte(CP_UTF8, 0, field, int(n), utf8.data(), int(utf8.size()), nullptr, nullptr);
  if (m <= 0) return false;
  utf8.resize(size_t(m));
  return PjlUserText(utf8, true, v);
}

const char* SourceProfileWord(int v) {
  static constexpr const char* kWords[] = {"AdobeRGB", "AppleRGB",     "CIERGB",     "ColorMatchRGB", "NTSC1953",
                                           "PAL",      "SMPTE_C",      "sRGBWin",    "WideGamutRGB",  "SMPTE_240M",
                                           "EFIRGB",   "sRGBStandard", "ProPhotoRGB", "BlueAdjustRGB"};
  if (v == 0) return "DEVICE";
  if (v >= 128 && v <= 141) return kWords[v - 128];
  return "sRGB";
}

// The media name of the document's tray: the media-type entry of the tray's
// media type (the automatic tray's or the per-tray record's when the model
// keeps media per tray); false when the tray or the entry is not found.
bool DocumentMediaName(const PjlModel& m, const OEMDEV& s, std::string* name) {
  INT32 type = s.nMediaType;
  if (m.FeatureIs("PaperSourceTraySetting", "Enable")) {
    bool found = false;
    if (s.nDefaultSource == 7) {
      type = s.PTInfoAuto.nPaperType2;
      found = true;
    } else {
      for (const auto& r : s.PTInfoEach)
        if (r.nValue == s.nDefaultSource) {
          type = r.nPaperType2;
          found = true;
          break;
        }
    }
    if (!found) return false;
  }
  for (const PjlOption& o : m.mediaTypes)
    if (o.value == type) return *name = o.key, true;
  return false;
}

// A media attribute of the document's media: the first command of the
// BeginPage section named after the media whose name begins with the
// keyword; the default word when there is none.
std::string MediaAttribute(const TicketJob& t, std::string_view keyword) {
  std::string_view value = keyword == "Weight" ? "Undefined" : "None";
  std::string media;
  const PjlJobValues& job = *t.job;
  const auto* sections = t.file ? t.file->Table(CommandTableKind::kBeginPage) : nullptr;
  if (sections && job.model && DocumentMediaName(*job.model, *job.settings, &media)) {
    for (const CommandSection& s : *sections) {
      if (s.name != media) continue;
      if (const CommandEntry* e = FindCommandPrefix(s, keyword)) value = e->text;
      break;
    }
  }
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    const bool pair = value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\';
    out += pair ? "\r\n" : std::string(1, value[i]);
    i += pair;
  }
  return out;
}

// The cover tray of a perfect-bound job with its media: "TRAYn" and the
// names of the tray's media type, weight and colour for trays 1 to 8,
// "PITRAYn" for the inserter trays 9 to 13, "PBTRAY" beyond; "NOSET" for
// each media field that is not known.
std::string PerfectBindingTray(const PjlModel& m, const OEMDEV& s) {
  const int tray = s.nCoverTray;
  std::string media[3] = {"NOSET", "NOSET", "NOSET"};
  std::string name;
  if (tray <= 8) {
    name = "TRAY" + std::to_string(tray);
    // Tray 0 has no per-tray record: its media are not set.
    if (tray >= 1) {
      const auto& r = s.PTInfoEach[tray - 1];
      const std::vector<PjlOption>* lists[3] = {&m.mediaTypes, &m.mediaWeights, &m.mediaColors};
      const INT32 ids[3] = {r.nPaperType2, r.nPaperWeight, r.nPaperColor};
      for (int i = 0; i < 3; ++i)
        for (const PjlOption& o : *lists[i])
          if (o.value == ids[i]) {
            media[i] = o.text;
            break;
          }
    }
  } else {
    name = tray <= 13 ? "PITRAY" + std::to_string(tray - 8) : "PBTRAY";
  }
  return name + "," + media[0] + "," + media[1] + "," + media[2];
}

// The keywords of the ticket path that the XP kit's header does not have
// (settings family): profile names, the media size, the perfect-binding and
// tab values and the media attributes. false when the keyword is none of
// them or its condition does not hold (the keyword then gives no value);
// *ok false when a text cannot be written.
bool TicketKeyword(const TicketJob& t, const PjlPlaceholder& p, std::string* v, bool* ok) {
  const std::string& k = p.keyword;
  const PjlJobValues& job = *t.job;
  const OEMDEV& s = *job.settings;
  *ok = true;
  if (k == "ColAdj_DestinationProf_Text" || k == "ColAdj_DestinationProf_Img" || k == "ColAdj_DestinationProf_Graph") {
    const char c = k[23];
    const int mode = c == 'T' ? s.nCharDestColor : c == 'I' ? s.nImageDestColor : s.nGraphDestColor;
    if (mode == 0) return *v = "Automatic", true;
    *ok = SettingsWideText(c == 'T' ? s.CharDestSc.szDownloadName : c == 'I' ? s.ImageDestSc.szDownloadName : s.GraphDestSc.szDownloadName, v);
    return true;
  }
  if (k == "ColAdj_SourceProfile_Text" || k == "ColAdj_SourceProfile_Img" || k == "ColAdj_SourceProfile_Graph") {
    const char c = k[21];
    const int source = c == 'T' ? s.nCharRGBColor : c == 'I' ? s.nImageRGBColor : s.nGraphicsRGBColor;
    if (source < 256) return *v = SourceProfileWord(source), true;
    *ok = SettingsWideText(c == 'T' ? s.CharRGBSc.szDownloadName : c == 'I' ? s.ImageRGBSc.szDownloadName : s.GraphRGBSc.szDownloadName, v);
    return true;
  }
  if (k == "ColAdj_SimulationProf") {
    static constexpr const char* kWords[] = {"None", "SWOP", "Euroscale", "CommercialPress", "TOYO", "DIC"};
    const int mode = s.nSimProfileMode;
    if (mode >= 128) return *ok = SettingsWideText(s.SimProfile.szDownloadName, v), true;
    *v = mode >= 1 && mode <= 5 ? kWords[mode] : kWords[0];
    return true;
  }
  if (k == "MediaSizeWidth" || k == "MediaSizeHeight") {
    const bool width = k == "MediaSizeWidth";
    long size = t.paper ? long(width ? t.paper->record.nWidth : t.paper->record.nLength) * 100 : 0;
    // A user form has no size in the model: the form's own (thousandths
    // of a millimetre already).
    if (!size && (s.nPaperSize & 0x1000) && t.userForms)
      size = width ? GetUserFormWidth(s.nPaperSize, *t.userForms) : GetUserFormLength(s.nPaperSize, *t.userForms);
    *v = std::to_string(size);
    return true;
  }
  if (k == "CustomPaperWidthM" || k == "CustomPaperHeightM" || k == "CustomPaperWidthI" || k == "CustomPaperHeightI") {
    // The public DEVMODE's size in micrometres, or the output paper's in
    // hundred-thousandths of an inch, within the model's custom-paper range.
    // The range: the normal one, widened by the long-length range when the
    // model offers long paper, narrowed to the custom-size entry's limits.
    const bool width = k.find("Width") != std::string::npos, inch = k.back() == 'I';
    SIZE lo{}, hi{};
    GetUserPaperSizeRange(t.model, &lo, &hi);
    const long min = width ? lo.cx : lo.cy, max = width ? hi.cx : hi.cy;
    long size = inch ? (width ? t.outputPaperWidth : t.outputPaperLength) : (width ? t.dmPaperWidth : t.dmPaperLength);
    auto convert = [inch](long x) { return inch ? (x * 1000 + 127) / 254 : x; };
    size = convert(size);
    if (max > 0 && max >= min) size = std::clamp(size, convert(min), convert(max));
    *v = std::to_string(static_cast<unsigned long>(std::max(size, 0L)) * 100);
    return true;
  }
  if (k == "OutPaperSize") {
    // The print-schema name of the job's model paper; a user form, which no
    // entry stands for, goes by its own print-schema name.
    std::string name;
    if (t.paper && !t.paper->text.empty())
      name = t.paper->text;
    else if (!(s.nPaperSize & 0x1000) || !t.userForms || !FormatUserFormName(s.nPaperSize, *t.userForms, &name))
      return *v = std::string(), true;
    *v = ExpandNamespacePlaceholders(std::move(name), *t.prefixes);
    return true;
  }
  // Looked up after the header's keywords, each only while its feature is on.
  if (k == "PBMode" || k == "PBTray" || k == "PBDuplex" || k == "PBTrim" || k == "PBSpin") {
    if (!s.bPerfectBinding) return false;
    if (k == "PBMode") {
      const int mode = s.nCoverMode;
      *v = mode == 2 ? "1IN1" : mode == 3 ? "2IN1" : mode == 4 ? "3IN1" : "BLANK";
    } else if (k == "PBTray") {
      static const PjlModel kNoModel;
      *ok = PjlUserText(PerfectBindingTray(job.model ? *job.model : kNoModel, s), p.utf8, v);
    } else if (k == "PBDuplex" || k == "PBTrim") {
      *v = (k == "PBDuplex" ? s.bCoverDuplex : s.bCoverTrim) ? "ON" : "OFF";
    } else {
      *v = std::to_string(s.nSpinWidth_mm);
    }
    return true;
  }
  if (k == "TISInfo") {
    if (!s.bTABImageShift) return false;
    *v = std::to_string(s.nTABWidth_mm);
    return true;
  }
  if (k == "BackCoating" || k == "FrontCoating" || k == "Material" || k == "PrePrinted" || k == "PrePunched" ||
      k == "Recycled" || k == "Weight") {
    *v = MediaAttribute(t, k);
    return true;
  }
  return false;
}

// A DES request on a machine with the DES path enciphers even an empty
// value: the '+' padding alone, so the device always gets a whole cipher
// block. The shared cipher leaves an empty value empty; this path gives it
// the padding first, which the cipher pads no further.
void PadEmptyDesValue(const PjlJobValues& job, const PjlPlaceholder& p, std::string* v) {
  if (v->empty() && p.cipher != PjlCipher::kNone && job.cipher && job.cipher->model &&
      job.cipher->model->kind == kPjlCipherKindDes)
    v->assign(kDesPlainBytes, '+');
}

// A value of this path's own keywords through the value cipher when its
// placeholder asks for it; false when it cannot be enciphered (the value is
// then not sent at all).
bool EncipherTicketValue(const PjlJobValues& job, const PjlPlaceholder& p, std::string* v) {
  if (p.cipher == PjlCipher::kNone) return true;
  if (!job.cipher) {
    v->clear();
    return false;
  }
  PadEmptyDesValue(job, p, v);
  return EncipherPjlValue(*job.cipher, false, p.maxLength, v);
}

bool Resolve(const TicketJob& t, int control, const PjlPerPageState* perPage, const PjlPlaceholder& p, std::string* v) {
  const PjlJobValues& job = *t.job;
  if (!p.system && p.keyword == "DriverJobId_XPS") {
    *v = t.xpsJobId;
    return EncipherTicketValue(job, p, v);
  }
  // The device's hardened security takes no secure-print password: the
  // keyword gives no value, whatever the model says.
  if (!p.system && p.keyword == "SecPassword" && job.hardSecuritySwitch) {
    v->clear();
    return EncipherTicketValue(job, p, v);
  }
  if (!p.system && job.settings) {
    bool ok = true;
    if (TicketKeyword(t, p, v, &ok)) return ok && EncipherTicketValue(job, p, v);
  }
  bool ok = true;
  if (ResolvePerPageKeyword(job, perPage, p, v, &ok) ||
      ResolveInterimKeyword(job.interim, control < 0 ? 0 : control, p, v, &ok)) {
    // Settings-family keywords: the system form gives no value.
    if (p.system) return false;
    return ok && EncipherTicketValue(job, p, v);
  }
  // The job header's shared keywords encipher their own values; an empty
  // one is enciphered here as its padding.
  if (!ResolvePjlKeyword(job, p, v)) return false;
  if (!v->empty() || p.cipher == PjlCipher::kNone) return true;
  return EncipherTicketValue(job, p, v);
}

int NupCode(const OEMDEV& s) {
  if (!s.bNup) return 0;
  return s.nNup >= 7 && s.nNup <= 9 ? 0 : s.nNup;
}

// The binding edge and the sheet side of a two-sided job, as the orientation
// rules give them (GetEffectiveBindingPosition, GetDuplexSheetSide).
int DuplexSheetSide(const OEMDEV& s, const PjlJobValues& job) {
  int side = s.nOrientation == 2 ? 2 : 1;
  const bool driverBooklet = (s.nDuplex == 3 || s.nDuplex == 4) && job.model && job.model->FeatureIs("BookletPrint", "Driver");
  const int nup = NupCode(s);
  if (driverBooklet || nup == 1 || nup == 3) side = side == 1 ? 2 : 1;
  return side;
}

const char* ColorListName(int colorMatch) {
  switch (colorMatch) {
    case 1: return "Color_Doc";
    case 2: return "Color_Photo";
    case 3: return "Color_Presen";
    case 4: return "Color_DTP";
    case 5: return "Color_Web";
    case 6: return "Color_CAD";
    case 7: return "Color_ICM";
    case 9: return "Color_Disable";
    default: return "Color_Auto";
  }
}

// The colour-setting list the settings choose, or null when the model has
// none of that name.
const PjlColorList* ChosenColorList(const PjlJobValues& job, const OEMDEV& s) {
  if (!job.model) return nullptr;
  for (const PjlColorList& list : job.model->colorLists)
    if (list.name == ColorListName(s.nColorMatch)) return &list;
  return nullptr;
}

// The RGB source code a colour-setting list's profile command stands for
// (its name after the object prefix); 1 for any other name.
INT16 RgbSourceCode(std::string_view command) {
  static constexpr std::pair<std::string_view, INT16> kCodes[] = {
      {"DeviceRGB", 0},    {"AdobeRGB1998", 128}, {"AppleRGB", 129},      {"CIERGB", 130},      {"ColorMatchRGB", 131},
      {"NTSC1953", 132},   {"PAL", 133},          {"SMPTE_C", 134},       {"sRGB_MS", 135},     {"WideGamutRGB", 136},
      {"SMPTE_240M", 137}, {"EFIRGB", 138},       {"sRGB_Standard", 139}, {"ProPhotoRGB", 140}, {"BlueAdjust", 141}};
  for (std::string_view prefix : {"Img_", "Text_", "Graph_"})
    if (command.substr(0, prefix.size()) == prefix) {
      command.remove_prefix(prefix.size());
      break;
    }
  for (const auto& [name, code] : kCodes)
    if (command == name) return code;
  return 1;
}

// The command the chosen colour-setting list names for `key`; empty when
// the list or the pair is missing.
std::string ColorListValue(const PjlJobValues& job, const OEMDEV& s, std::string_view key) {
  if (!job.model) return {};
  for (const PjlColorList& list : job.model->colorLists) {
    if (list.name != ColorListName(s.nColorMatch)) continue;
    for (const auto& [name, value] : list.pairs)
      if (name == key) return value;
    return {};
  }
  return {};
}

void Add(Names* n, std::initializer_list<const char*> names) {
  for (const char* x : names) n->emplace_back(x);
}

// The smoothing, pure-black and screen words of the detailed colour
// settings, with the suffix of the object.
const char* SmoothingWord(int v) {
  switch (v) {
    case 1: return "OT_Smooth_OFF";
    case 2: return "OT_SmoothDark";
    case 3: return "OT_SmoothMedium";
    case 4: return "OT_SmoothLight";
    default: return "OT_SmoothAuto";
  }
}
const char* PureBlackWord(int v) { return v == 1 ? "OT_PureBlack_OFF" : v == 2 ? "OT_PureBlack_ON" : "OT_Auto"; }
const char* ScreenWord(int v) {
  switch (v) {
    case 1: return "OT_ScreenGrad";
    case 2: return "OT_ScreenReso";
    case 3: return "OT_ScreenHiRes";
    default: return "OT_ScreenAuto";
  }
}

// Writes the per-page commands of an "Embeded" section with the handler 1
// or 2: one "PerPageSet" a list entry, when the job uses the list.
void WritePerPageSet(const CommandSection& s, const TicketJob& t, std::string* out) {
  const PjlJobValues& job = *t.job;
  if (!job.settings || !job.settings->CoverMFP.bUsePerPageSet) return;
  PjlPerPageState state;
  if (!BuildPerPageState(ReadPerPageList(job.interSheetList), job.model ? job.model->insertCountingMode : 0, &state)) return;
  for (state.current = 0; state.current < state.count; ++state.current)
    WriteTicketCommand(s, "PerPageSet", t, out, -1, &state);
}

// The handler number of an "Embeded" section: the decimal number after its
// first '_'; 0 without one.
int EmbeddedHandlerNumber(std::string_view name) {
  const size_t underscore = name.find('_');
  if (underscore == std::string_view::npos) return 0;
  int n = 0;
  for (size_t i = underscore + 1; i < name.size() && name[i] >= '0' && name[i] <= '9' && n <= 100; ++i) n = n * 10 + (name[i] - '0');
  return n;
}

void WriteNames(const CommandSection& s, const Names& names, const TicketJob& t, std::string* out) {
  int control = -1, controls = 0;
  for (const std::string& n : names) {
    // Each "Interim_ControlID" starts the commands of the next control.
    if (n == "Interim_ControlID") control = controls++;
    WriteTicketCommand(s, n, t, out, control);
  }
}

// The element kind of a fragment, and its name attribute split into the
// namespace it names and the local name.
struct FragmentName {
  std::string element;   // local element name ("Feature")
  const char16_t* uri = nullptr;
  std::string local;
};

bool ParseFragmentName(std::string_view t, FragmentName* out) {
  const size_t lt = t.find('<');
  if (lt == std::string_view::npos) return false;
  size_t at = lt + 1;
  if (StartsWith(t.substr(at), "%s{NS(")) {
    const size_t brace = t.find('}', at);
    if (brace == std::string_view::npos) return false;
    at = brace + 1;
  }
  size_t end = at;
  while (end < t.size() && t[end] != ' ' && t[end] != '>' && t[end] != '/' && t[end] != '\t' && t[end] != '\n') ++end;
  std::string_view element = t.substr(at, end - at);
  if (const size_t colon = element.rfind(':'); colon != std::string_view::npos) element = element.substr(colon + 1);
  const size_t name = t.find("name=", end);
  if (element.empty() || name == std::string_view::npos || name + 5 >= t.size()) return false;
  const char quote = t[name + 5];
  if (quote != '"' && quote != '\'') return false;
  const size_t valueStart = name + 6;
  const size_t valueEnd = t.find(quote, valueStart);
  if (valueEnd == std::string_view::npos) return false;
  std::string_view value = t.substr(valueStart, valueEnd - valueStart);
  // The namespace: a placeholder names it; a literal prefix beginning "qz"
  // is the private print-schema namespace, any other the keywords.
  const char16_t* uri = kPrintSchemaKeywordsNamespace;
  if (StartsWith(value, "%s{NS(")) {
    const size_t brace = value.find('}');
    if (brace == std::string_view::npos) return false;
    const std::string_view ns = value.substr(6, brace - 6);
    uri = ns == "qzpse)" ? kVarnockNamespace : ns == "qzpsd)" ? kDevmodeNamespace : ns == "mspsf)" ? kPrintSchemaFrameworkNamespace : kPrintSchemaKeywordsNamespace;
    value = value.substr(brace + 1);
  } else if (const size_t colon = value.find(':'); colon != std::string_view::npos) {
    if (StartsWith(value, "qz")) uri = kVarnockNamespace;
    value = value.substr(colon + 1);
  }
  // The local name ends where a placeholder or a placeholder's end begins:
  // a numbered name ("...Setting%s{SET(PPSIndex),3,,}") is matched by its
  // stem, to which the removal appends the numbers.
  value = value.substr(0, value.find_first_of("%}"));
  if (value.empty()) return false;
  out->element = std::string(element);
  out->uri = uri;
  out->local = std::string(value);
  return true;
}

}  // namespace

bool WriteTicketCommand(const CommandSection& section, std::string_view name, const TicketJob& t, std::string* out,
                        int control, const void* perPage) {
  const CommandEntry* command = FindCommand(section, name);
  if (!command) return false;
  std::string joined;
  for (const std::string& part : SplitList(command->text, false)) {
    if (const CommandEntry* e = FindCommand(section, part)) joined += e->text;
    if (joined.size() >= kJoinedTextCapacity) return false;
  }
  joined = DropParameterPlaceholders(ExpandNamespacePlaceholders(std::move(joined), *t.prefixes));
  PjlExpandOptions options;
  options.commandCapacity = kJoinedTextCapacity;
  options.outputCapacity = kTicketCommandOutput;
  options.finishValue = [](std::string* v) { EscapeXmlText(v); };
  const auto* state = static_cast<const PjlPerPageState*>(perPage);
  std::string text;
  const ExpandResult r = ExpandPjlCommand(
      joined,
      [&](const PjlPlaceholder& p, std::string* v) {
        const bool ok = Resolve(t, control, state, p, v);
        // A value that comes out empty counts as written, whatever its
        // resolver said: the command keeps its other content.
        if (!ok && v->empty()) return true;
        if (!ok) v->clear();
        return ok;
      },
      &text, options);
  if (r != ExpandResult::kWritten) return false;
  out->append(text);
  return true;
}

// The colour and quality sections whose command the job's own fields give
// with custom colour settings and the chosen colour-setting list otherwise.
bool ColorRuleCommands(std::string_view section, const PjlJobValues& job, const OEMDEV& s, Names* names) {
  const bool custom = s.nColorMatch == 8;
  const PjlColorList* list = ChosenColorList(job, s);
  auto listValue = [&]() -> std::string {
    if (list)
      for (const auto& [name, value] : list->pairs)
        if (name == section) return value;
    return {};
  };
  auto listOr = [&](const char* customCommand) {
    if (custom) {
      Add(names, {customCommand});
    } else if (std::string v = listValue(); !v.empty()) {
      names->push_back(std::move(v));
    }
  };
  auto object = [&](std::string_view prefix, int colorChg, int mkBlack, int screen) -> bool {
    // A section name shorter than the prefix is none of the object's.
    if (section.substr(0, prefix.size()) != prefix) return false;
    const std::string p(prefix);
    const std::string_view rest = section.substr(prefix.size());
    std::string chosen;
    if (rest == "RGBColorMatch")
      chosen = p + (colorChg == 0 ? "Vivid" : colorChg == 2 ? "Proof" : colorChg == 3 ? "Match" : "Photographic");
    else if (rest == "RGBGray")
      chosen = p + (mkBlack == 0 ? "4Color" : mkBlack == 1 ? "BandG" : "BlackOnly");
    else if (rest == "Halftone")
      chosen = p + (screen == 0 ? "UltraDetail" : screen == 1 ? "Detail" : "Smooth");
    else
      return false;
    listOr(chosen.c_str());
    return true;
  };
  if (section == "Img_RGBProf" || section == "Text_RGBProf" || section == "Graph_RGBProf") {
    // The list's profile is stored into the settings by the content
    // builder before the command is written.
    if (custom || s.ColorAdjustMFP.nMatchSettings == 1 || list) Add(names, {"ColAdj_RGBProf"});
    return true;
  }
  if (object("Img_", s.ColorImage.nColorChg, s.ColorImage.nMkBlack, s.ColorImage.nScreen) ||
      object("Text_", s.ColorChar.nColorChg, s.ColorChar.nMkBlack, s.ColorChar.nScreen) ||
      object("Graph_", s.ColorGraphics.nColorChg, s.ColorGraphics.nMkBlack, s.ColorGraphics.nScreen))
    return true;
  if (section == "Graphics") return listOr(s.nColorGraphics ? "Graph_MatchImage" : "Graph_MatchText"), true;
  if (section == "HPProfile") return listOr(s.nCommonRGBColor ? "HPProfile_sRGB" : "HPProfile_None"), true;
  if (section == "Img_Edge" || section == "Text_Edge" || section == "Graph_Edge") {
    const char* on = section == "Img_Edge" ? "Img_EdgeON" : section == "Text_Edge" ? "Text_EdgeON" : "Graph_EdgeON";
    const char* off = section == "Img_Edge" ? "Img_EdgeOFF" : section == "Text_Edge" ? "Text_EdgeOFF" : "Graph_EdgeOFF";
    const int enhance = section == "Img_Edge" ? s.bImageEdgeEnhance : section == "Text_Edge" ? s.bCharEdgeEnhance : s.bGraphEdgeEnhance;
    if (custom) {
      Add(names, {enhance ? on : off});
    } else if (list) {
      if (std::string v = listValue(); !v.empty()) names->push_back(std::move(v));
    } else {
      // Without a list text and graphics edges follow the toner-save switch.
      Add(names, {section != "Img_Edge" && s.bTonerSave ? on : off});
    }
    return true;
  }
  if (section == "ColAdj_ColorMatchType") {
    auto word = [](int type) { return type == 1 ? "CM_TypeVivid" : type == 2 ? "CM_TypePhoto" : type == 3 ? "CM_TypeColor" : "CM_TypeAuto"; };
    const auto& adjust = s.ColorAdjustMFP;
    if (adjust.nMatchSettings == 0) {
      Add(names, {word(adjust.MatchAll.nType)});
    } else if (adjust.nMatchSettings == 1) {
      names->push_back(std::string(word(adjust.EachText.Match.nType)) + "1");
      names->push_back(std::string(word(adjust.EachPhoto.Match.nType)) + "2");
      names->push_back(std::string(word(adjust.EachEtcType2.Match.nType)) + "3");
    }
    return true;
  }
  return false;
}

bool TicketSectionCommands(std::string_view section, const TicketJob& t, std::vector<std::string>* names) {
  const PjlJobValues& job = *t.job;
  if (section == "NonUI1") {
    Add(names, {"StartJob", "Comment", "UserName", "QZCOE", "DriverJobId_XPS", "StringCodeSet", "DateStamp"});
    return true;
  }
  if (section == "NonUI2") {
    Add(names, {"OsType32bit", "DrvVersion"});
    if (const char* lang = PjlLanguageCommand(t.languageCode)) Add(names, {lang});
    Add(names, {"EnterLang"});
    return true;
  }
  if (section == "JobRetention" && job.outputMethod == 3) {
    // The second secure-print command goes unless the device switches its
    // hardened security on, whatever the model says.
    Add(names, {"SecurePrint"});
    if (!job.hardSecuritySwitch) Add(names, {"SecurePrint2"});
    return true;
  }
  if (section == "BoxHold") {
    if (job.outputMethod == 7 || job.outputMethod == 8) {
      if (!job.boxNumber.empty()) Add(names, {"BoxNum"});
      Add(names, {"BoxFileName"});
    }
    return true;
  }
  if (section == "UserAuthentication" && job.model && job.model->Feature("UserAuthentication_M").empty()) {
    // A model that does not name the switch offers user authentication.
    PjlModel model = *job.model;
    model.features.emplace_back("UserAuthentication_M", "Enable");
    PjlJobValues values = job;
    values.model = &model;
    const bool known = PjlSectionCommands(section, values, t.languageCode, names);
    for (PjlStoredPassword* p : {&values.secPassword, &values.recipientPassword, &values.departmentPassword,
                                 &values.csePassword, &values.expenseCodePassword})
      cipher::Cleanse(p, sizeof *p);
    return known;
  }
  if (job.settings) {
    const OEMDEV& s = *job.settings;
    if (ColorRuleCommands(section, job, s, names)) return true;
    if (section == "Orientation") return Add(names, {s.nOrientation == 2 ? "Landscape" : "Portrait"}), true;
    if (section == "BindingEdge") {
      const int e = job.bindingEdge;
      Add(names, {e == 1 || e == 5 || e == 16 ? "RightBinding"
                  : e == 2 || e == 6 || e == 17 ? "TopBinding"
                  : e == 3 || e == 7           ? "BottomBinding"
                                               : "LeftBinding"});
      return true;
    }
    if (section == "WithHeaderPage") {
      // A model that does not name separate-page printing counts as one
      // that allows it on the device.
      if (job.model && !job.model->FeatureIs("SeparatePagePrint", "Disable") && !job.model->FeatureIs("SeparatePagePrint", "Driver"))
        Add(names, {"WithHeaderPageOFF"});
      return true;
    }
    if (section == "Numbering") {
      const bool enabled = job.model && (job.model->FeatureIs("HeaderFooterNumber", "HeaderFooter") ? s.bHeadFooter != 0
                                                                                                   : job.model->FeatureIs("HeaderFooterNumber", "Number"));
      Add(names, {!enabled || !s.bNumbering ? "NumberingNone"
                  : s.nNumberingType != 0   ? "WatermarkNumber"
                  : s.nNumberingMode == 1   ? "NumberingFrntCvr"
                                            : "NumberingAllPages"});
      return true;
    }
    if (section == "DPE_PageNumber") {
      // The dialog type is 1 unless the model names another.
      const std::string_view type = job.model ? job.model->Feature("DateTimePage_DlgType") : std::string_view();
      int number = 0;
      if (type.substr(0, 4) == "TYPE" && type.size() > 4 && type.size() < 8)
        for (char ch : type.substr(4)) number = ch >= '0' && ch <= '9' && number >= 0 ? number * 10 + (ch - '0') : -1;
      if (number <= 0) number = 1;
      if (number == 1) {
        const auto& dt = s.DateTimePageNo;
        const bool v1 = job.model && job.model->FeatureNumber("QZPJLVer") == 1;
        if (dt.bPageNo)
          Add(names, {!dt.bPN_PrintCoverCK ? "DPE_PageNumPrintNotCover" : dt.nPN_PrintCover == 2 ? "DPE_PageNumPrintBCover" : "DPE_PageNumPrintFBCover"});
        else if (!v1)
          Add(names, {"DPE_PageNumberOFF"});
      }
      return true;
    }
    if (section == "OutPaperSize") {
      const INT32 id = t.paper ? t.paper->id : t.paperId >= 0 ? t.paperId : job.outPaperId;
      Add(names, {id == 256 || (id >= 512 && id <= 521) ? "OutPaperCustomM" : "OutPaperSize"});
      return true;
    }
    if (section == "MediaType_cb") return Add(names, {"MediaType_XPS"}), true;
    if (section == "Collate") return Add(names, {s.bCollate || t.dmCollate ? "CollateON" : "CollateOFF"}), true;
  }
  return PjlSectionCommands(section, job, t.languageCode, names);
}

bool XpsSettingCommands(std::string_view section, const TicketJob& t, std::vector<std::string>* names) {
  static constexpr std::string_view kSettings[] = {"ColorSetting", "ColAdj_PureBlack", "ColAdj_Screen", "ColAdj_MatchBalance",
                                                   "ColAdj_ScreenSmooth", "ColAdj_Smoothing", "QualityAdjustMode",
                                                   "RectOutMode", "PerfectBindMode", "TABImageShift", "Staple"};
  bool listed = StartsWith(section, "XPS_");
  for (std::string_view n : kSettings) listed = listed || section == n;
  if (!listed) return false;
  const PjlJobValues& job = *t.job;
  if (!job.settings) return true;
  const OEMDEV& s = *job.settings;
  const bool detailed = s.nColorMatch == 8 || s.ColorAdjustMFP.nMatchSettings == 1;
  const int match = s.ColorAdjustMFP.nMatchSettings;
  auto suffixed = [&](const char* word, const char* suffix) { names->push_back(std::string(word) + suffix); };
  if (section == "XPS_Copies") {
    Add(names, {"Copies"});
  } else if (section == "XPS_Duplex") {
    if (s.bMusenToji) {
      Add(names, {"OneSided"});
    } else if (s.nDuplex == 2) {
      const int edge = job.bindingEdge;
      const bool shortEdgeGroup = edge == 2 || edge == 3 || edge == 6 || edge == 7 || edge == 17;
      const bool side2 = DuplexSheetSide(s, job) == 2;
      Add(names, {(side2 == shortEdgeGroup) ? "TwoSidedLongEdge" : "TwoSidedShortEdge"});
    } else {
      Add(names, {s.nDuplex == 3 || s.nDuplex == 4 ? "TwoSidedShortEdge" : "OneSided"});
    }
  } else if (section == "XPS_OutputColor") {
    Add(names, {s.nColorMode == 1 ? "Gray8bit" : "Color8bit"});
  } else if (section == "XPS_Resolution") {
    if (job.model)
      for (const PjlOption& o : job.model->resolutions)
        if (o.value == s.byResolution) {
          names->push_back(o.key);
          break;
        }
  } else if (section == "XPS_ICMMethod") {
    Add(names, {s.nColorMatch == 7 ? "Driver" : s.nColorMatch == 9 ? "None" : "Device"});
  } else if (section == "XPS_ICMIntent") {
    const int i = s.ColorICM.nIntent;
    Add(names, {i == 1 ? "BusinessGraphics" : i == 3 ? "RelativeColorimetric" : i == 4 ? "AbsoluteColorimetric" : "Photographs"});
  } else if (section == "XPS_SimulatioProfile") {
    Add(names, {"ColAdj_SimProf"});
  } else if (section == "XPS_Sim_Black") {
    const int g = detailed ? s.nSimCMYKGray : 0;
    Add(names, {g == 1 ? "ColAdj_Simu_BandG" : g == 2 ? "ColAdj_Simu_BlackOnly" : "ColAdj_Simu_4Color"});
  } else if (section == "XPS_SimIntent") {
    Add(names, {detailed && s.bMatchPaperColor == 1 ? "ColAdj_MatchPaperColorON" : "ColAdj_MatchPaperColorOFF"});
  } else if (section == "XPS_DestinationProf_Text" || section == "XPS_DestinationProf_Img" ||
             section == "XPS_DestinationProf_Graph") {
    if (detailed) {
      Add(names, {"ColAdj_DestinationProf"});
    } else if (std::string v = ColorListValue(job, s, section); !v.empty()) {
      names->push_back(std::move(v));
    }
  } else if (section == "XPS_ColAdj_Screen") {
    Add(names, {s.nColorPattern == 1 ? "OT_ScreenGrad" : "OT_ScreenHiRes"});
  } else if (section == "ColorSetting") {
    static constexpr const char* kWords[] = {"Color_Auto", "Color_Doc",  "Color_Photo", "Color_Presen", "Color_DTP",
                                             "Color_Web",  "Color_CAD",  "Color_ICM",   "Color_Custom", "Color_Disable"};
    if (s.nColorMatch <= 9) Add(names, {kWords[s.nColorMatch]});
  } else if (section == "ColAdj_Smoothing") {
    if (match == 0) {
      Add(names, {SmoothingWord(s.ColorAdjustMFP.OthersAll.nSmoothing)});
    } else if (match == 1 && job.model && !job.model->FeatureIs("ColAdj_Smoothing", "Disable")) {
      suffixed(SmoothingWord(s.ColorAdjustMFP.EachPhoto.Others.nSmoothing), "2");
      suffixed(SmoothingWord(s.ColorAdjustMFP.EachEtcType2.Others.nSmoothing), "3");
    }
  } else if (section == "ColAdj_PureBlack") {
    if (match == 0) {
      Add(names, {PureBlackWord(s.ColorAdjustMFP.OthersAll.nPureBlack)});
    } else if (match == 1) {
      suffixed(PureBlackWord(s.ColorAdjustMFP.EachText.Others.nPureBlack), "1");
      suffixed(PureBlackWord(s.ColorAdjustMFP.EachPhoto.Others.nPureBlack), "2");
      suffixed(PureBlackWord(s.ColorAdjustMFP.EachEtcType2.Others.nPureBlack), "3");
    }
  } else if (section == "ColAdj_Screen") {
    if (match == 0) {
      Add(names, {ScreenWord(s.ColorAdjustMFP.OthersAll.nScreen)});
    } else if (match == 1) {
      suffixed(ScreenWord(s.ColorAdjustMFP.EachText.Others.nScreen), "1");
      suffixed(ScreenWord(s.ColorAdjustMFP.EachPhoto.Others.nScreen), "2");
      suffixed(ScreenWord(s.ColorAdjustMFP.EachEtcType2.Others.nScreen), "3");
    }
  } else if (section == "ColAdj_MatchBalance") {
    if (match == 1) {
      const int v = s.ColorAdjustMFP.EachEtc.nMatchBalance;
      Add(names, {v == 1 ? "Each_MB_Auto" : v == 3 ? "Each_MB_Photo" : "Each_MB_Text"});
    }
  } else if (section == "ColAdj_ScreenSmooth") {
    if (match == 1) {
      const int v = s.ColorAdjustMFP.EachEtc.nScreenSmooth;
      Add(names, {v == 1 ? "Each_SS_Auto" : v == 3 ? "Each_SS_Photo" : "Each_SS_Text"});
    }
  } else if (section == "QualityAdjustMode") {
    Add(names, {match == 1 ? "QAM_Detail" : "QAM_Simple"});
  } else if (section == "RectOutMode") {
    Add(names, {s.bRectOutMode ? "RectOutModeON" : "RectOutModeOFF"});
  } else if (section == "PerfectBindMode") {
    Add(names, {s.bPerfectBinding ? "PBMode_ON" : "PBMode_OFF"});
  } else if (section == "TABImageShift") {
    Add(names, {s.bTABImageShift ? "TABImageShift_ON" : "TABImageShift_OFF"});
  } else if (section == "Staple") {
    bool found = false;
    if (s.bStaple && job.model)
      for (const PjlOption& o : job.model->staples)
        if (o.value == s.nStapleMode) {
          names->push_back(o.key);
          found = true;
          break;
        }
    if (!found) Add(names, {"StapleOFF"});
  }
  return true;
}

std::string BuildTicketJobContent(const CommandFile& file, const TicketJob& given) {
  TicketJob t = given;
  t.file = &file;
  std::string out;
  const auto* list = file.Table(CommandTableKind::kPjlStart);
  if (!list || !t.job || !t.prefixes) return out;
  // The walk works on a copy of the settings: the profile rules store the
  // list's RGB sources into it (and into the device object's record).
  OEMDEV work{};
  PjlJobValues values;
  if (t.job->settings) {
    work = *t.job->settings;
    values = *t.job;
    values.settings = &work;
    t.job = &values;
  }
  Names names;
  for (const CommandSection& s : *list) {
    if (t.job->settings && (s.name == "Img_RGBProf" || s.name == "Text_RGBProf" || s.name == "Graph_RGBProf") &&
        work.nColorMatch != 8 && work.ColorAdjustMFP.nMatchSettings != 1) {
      if (const PjlColorList* colors = ChosenColorList(*t.job, work)) {
        std::string_view command;
        for (const auto& [name, value] : colors->pairs)
          if (name == s.name) {
            command = value;
            break;
          }
        const INT16 code = RgbSourceCode(command);
        for (OEMDEV* d : {&work, t.deviceSettings}) {
          if (!d) continue;
          if (s.name == "Img_RGBProf") d->nImageRGBColor = code;
          if (s.name == "Text_RGBProf") d->nCharRGBColor = code;
          if (s.name == "Graph_RGBProf") d->nGraphicsRGBColor = code;
        }
      }
    }
    if (StartsWith(s.name, "Embeded")) {
      const int handler = EmbeddedHandlerNumber(s.name);
      if (handler == 1 || handler == 2) WritePerPageSet(s, t, &out);
    } else {
      names.clear();
      if (TicketSectionCommands(s.name, t, &names)) WriteNames(s, names, t, &out);
    }
    names.clear();
    if (!XpsSettingCommands(s.name, t, &names)) continue;
    const OEMDEV* settings = t.job->settings;
    if (settings && settings->nColorMatch != 8 && settings->ColorAdjustMFP.nMatchSettings != 1) {
      // A plain job takes its destination profiles from the colour-setting
      // list: the object's own profile no longer names a source.
      for (OEMDEV* d : {&work, t.deviceSettings}) {
        if (!d) continue;
        if (s.name == "XPS_DestinationProf_Text") d->CharDestSc.dwSrcType = 0;
        if (s.name == "XPS_DestinationProf_Img") d->ImageDestSc.dwSrcType = 0;
        if (s.name == "XPS_DestinationProf_Graph") d->GraphDestSc.dwSrcType = 0;
      }
    }
    if (s.name == "XPS_SimulatioProfile" && settings && settings->nColorMatch != 8 &&
        settings->ColorAdjustMFP.nMatchSettings != 1) {
      // Without custom or detailed colour settings the job simulates no
      // press, whatever profile the settings still keep.
      OEMDEV plain = *settings;
      plain.nSimProfileMode = 0;
      PjlJobValues values = *t.job;
      values.settings = &plain;
      TicketJob simple = t;
      simple.job = &values;
      WriteNames(s, names, simple, &out);
      for (PjlStoredPassword* p : {&values.secPassword, &values.recipientPassword, &values.departmentPassword,
                                   &values.csePassword, &values.expenseCodePassword})
        cipher::Cleanse(p, sizeof *p);
    } else {
      WriteNames(s, names, t, &out);
    }
  }
  for (PjlStoredPassword* p : {&values.secPassword, &values.recipientPassword, &values.departmentPassword,
                               &values.csePassword, &values.expenseCodePassword})
    cipher::Cleanse(p, sizeof *p);
  return out;
}

std::string BuildDocEventContent(const CommandFile& file, const TicketJob& given, DWORD flags) {
  TicketJob t = given;
  t.file = &file;
  std::string out;
  const auto* list = file.Table(CommandTableKind::kPjlStart);
  if (!list || !t.job || !t.prefixes) return out;
  const PjlJobValues& job = *t.job;
  Names names;
  for (const CommandSection& s : *list) {
    names.clear();
    if (s.name == "NonUI1" && (flags & 0x20)) {
      Add(&names, {"DriverJobId_XPS"});
    } else if (s.name == "JobName") {
      Add(&names, {"JobNameAuto"});
    } else if (s.name == "OutputMethod" && (flags & 0x08)) {
      if (job.outputMethod != 3) {
        Add(&names, {"NormalPrint"});
      } else {
        Add(&names, {"SecurePrint", "SecurePrintId"});
        if (!job.hardSecurity) Add(&names, {"SecPassword"});
      }
    } else if ((s.name == "UserAuthentication" && (flags & 0x02)) || s.name == "AccountTrack") {
      TicketSectionCommands(s.name, t, &names);
    }
    WriteNames(s, names, t, &out);
  }
  return out;
}

std::vector<RewritePattern> CollectRewritePatterns(const CommandFile& file, const SchemaPrefixes& prefixes, DWORD flags) {
  std::vector<RewritePattern> patterns;
  const auto* list = file.Table(CommandTableKind::kPjlStart);
  if (!list) return patterns;
  for (const CommandSection& s : *list) {
    // Exactly the sections the event writes again are removed first, so no
    // element comes out twice and none is removed without being written
    // back: the job name and the account track always, the driver's job id
    // only with 0x20 (the bit that writes it), the others by their bits.
    const bool taken = (s.name == "NonUI1" && (flags & 0x20)) || s.name == "JobName" || s.name == "AccountTrack" ||
                       (s.name == "OutputMethod" && (flags & 0x08)) || (s.name == "UserAuthentication" && (flags & 0x02));
    if (!taken) continue;
    std::vector<std::string> collected;
    if (s.name == "NonUI1") {
      if (const CommandEntry* e = FindCommandPrefix(s, "DriverJobId")) {
        std::vector<std::string> parts = SplitList(e->text, true);
        if (!parts.empty() && parts[0].find("PT_") != std::string::npos) collected.push_back(parts[0]);
      }
    } else if (const CommandEntry* e = FindCommandPrefix(s, "FeatureName")) {
      for (std::string& part : SplitList(e->text, true))
        if (part.find("PT_") != std::string::npos) collected.push_back(std::move(part));
    }
    for (const std::string& name : collected) {
      const CommandEntry* e = FindCommandPrefix(s, name);
      if (!e) continue;
      const std::string text = ExpandNamespacePlaceholders(e->text, prefixes);
      RewritePattern p;
      p.kind = text.find(":Feature") != std::string::npos         ? 1
               : text.find(":ParameterInit") != std::string::npos ? 2
               : text.find(":Property") != std::string::npos      ? 3
                                                                  : 0;
      const size_t open = text.find("\\\"");
      if (open == std::string::npos) continue;
      size_t close = text.find("\\\"", open + 2);
      if (close == std::string::npos) continue;
      if (const size_t ph = text.find("%s{", open + 2); ph != std::string::npos && ph < close) close = ph;
      p.text = text.substr(open + 2, close - open - 2) + "\"";
      if (p.text.size() > 1 && patterns.size() < 2048) patterns.push_back(std::move(p));
    }
  }
  return patterns;
}

std::string RemovePatternElements(const std::string& text, const std::vector<RewritePattern>& patterns,
                                  const SchemaPrefixes& prefixes) {
  static constexpr const char* kKinds[] = {nullptr, "Feature", "ParameterInit", "Property"};
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t lt = text.find('<', at);
    if (lt == std::string::npos) {
      out.append(text, at, std::string::npos);
      break;
    }
    size_t gt = text.find('>', lt);
    if (gt == std::string::npos) gt = text.size() - 1;
    const std::string_view tag(text.data() + lt, gt + 1 - lt);
    const RewritePattern* hit = nullptr;
    if (tag.size() > 1 && tag[1] != '/')
      for (const RewritePattern& p : patterns)
        if (tag.find("name=\"" + p.text) != std::string_view::npos && p.kind >= 1 && p.kind <= 3) {
          hit = &p;
          break;
        }
    if (!hit) {
      out.append(text, at, gt + 1 - at);
      at = gt + 1;
      continue;
    }
    out.append(text, at, lt - at);
    at = gt + 1;
    if (tag.size() >= 2 && tag[tag.size() - 2] == '/') continue;  // an empty element
    // The element ends at its own closing tag: nested elements of the same
    // kind open and close inside it.
    const std::string open = "<" + prefixes.psf + kKinds[hit->kind];
    const std::string close = "</" + prefixes.psf + kKinds[hit->kind];
    int depth = 1;
    while (depth > 0 && at < text.size()) {
      const size_t nlt = text.find('<', at);
      if (nlt == std::string::npos) {
        at = text.size();
        break;
      }
      size_t ngt = text.find('>', nlt);
      if (ngt == std::string::npos) ngt = text.size() - 1;
      const std::string_view t(text.data() + nlt, ngt + 1 - nlt);
      if (t.compare(0, close.size(), close) == 0) {
        --depth;
      } else if (t.compare(0, open.size(), open) == 0 && t.size() > open.size() &&
                 (t[open.size()] == ' ' || t[open.size()] == '>') && t[t.size() - 2] != '/') {
        ++depth;
      }
      at = ngt + 1;
    }
  }
  return out;
}

HRESULT RemovePrivateElements(const CommandFile& file, SchemaDocument* doc, int editLines) {
  const auto* list = file.Table(CommandTableKind::kPjlStart);
  HRESULT result = doc ? doc->Status() : E_POINTER;
  if (!list || !doc || FAILED(doc->Status())) return result;
  std::vector<SchemaDocument::ElementName> toRemove;
  for (const CommandSection& s : *list) {
    // Counted as the capabilities writer counts, so the removal looks for
    // exactly the numbered elements it wrote (bounded).
    bool hasCount = false;
    const unsigned long count = SectionRepeatCount(s, editLines, &hasCount);
    const CommandEntry* names = FindCommandPrefix(s, "FeatureName");
    if (!names) continue;
    bool first = true;
    for (const std::string& name : SplitList(names->text, true)) {
      const CommandEntry* e = FindCommandPrefix(s, name);
      if (!e) break;
      FragmentName f;
      const std::string tmpl = UnescapeCommandText(e->text, kPjlCommandCapacity);
      if (ParseFragmentName(tmpl, &f)) {
        const std::u16string element(f.element.begin(), f.element.end());
        if (first && hasCount) {
          for (unsigned long n = 0; n <= count; ++n) toRemove.push_back({f.uri, f.local + std::to_string(n), element});
        } else {
          toRemove.push_back({f.uri, f.local, element});
        }
      }
      first = false;
    }
  }
  return doc->RemoveElementsByName(toRemove);
}

}  // namespace zemra::vista
