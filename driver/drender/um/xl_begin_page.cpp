// The BeginPage sections of the fax command file and the PCL XL names they use.
#include "xl_begin_page.h"

#include "drv_internal.h"
#include "template_expand.h"
#include "xl_encoder.h"
#include "xl_pjl.h"

namespace {

struct NameCode {
  const char* name;
  BYTE code;
};

constexpr NameCode kXLMediaSizeNames[] = {
    {"eLetterPaper", 0},       {"eLegalPaper", 1},        {"eA4Paper", 2},           {"eExecPaper", 3},
    {"eLedgerPaper", 4},       {"eA3Paper", 5},           {"eCOM10Envelope", 6},     {"eMonarchEnvelope", 7},
    {"eC5Envelope", 8},        {"eDLEnvelope", 9},        {"eJB4Paper", 10},         {"eJB5Paper", 11},
    {"eB5Envelope", 12},       {"eJPostcard", 14},        {"eJDoublePostcard", 15},  {"eA5Paper", 16},
    {"eA6Paper", 17},          {"eJB6Paper", 18},         {"JIS16K", 20},            {"JISExec", 21},
    {"e4x6inchPaper", 42},     {"e11x14inchPaper", 70},   {"eDK8Paper", 140},        {"eYoukei4Paper", 151},
    {"eA3WidePaper", 185},     {"eSPFolio", 195},         {"eEnvelopeChou3", 196},   {"eEnvelopeChou4", 197},
    {"eKAI_32", 198},          {"eKAI_16", 199},          {"eKAI_8", 200},           {"eC6Envelope", 202},
    {"eISOB5Paper", 226},      {"eStatementPaper", 232},  {"eFolioPaper", 233},      {"eFoolscapPaper", 234},
    {"eQuartoPaper", 235},     {"eUSGovtLetterPaper", 239}, {"e12x18inchPaper", 246},
};
// Pins the row count, so a row lost or added by accident stops the build.
static_assert(std::size(kXLMediaSizeNames) == 39);

constexpr NameCode kXLMediaSourceNames[] = {
    {"eAutoSelect", 1},    {"eManualFeed", 2},    {"eMultiPurposeTray", 3}, {"eUpperCassette", 4},
    {"eLowerCassette", 5}, {"eEnvelopeTray", 6},  {"eThirdCassette", 7},    {"eTray5", 255},
};

// Compares whole names, case included. A miss leaves *code as it was.
template <size_t N>
bool Lookup(const NameCode (&table)[N], std::string_view name, BYTE* code) {
  for (const NameCode& row : table)
    if (name == row.name) return *code = row.code, true;
  return false;
}

// An empty text passes too, which is how ReadBeginPageEntry turns an empty entry into the number
// 0.
bool AllDigits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Vendor-unique field tags.
constexpr BYTE kFieldUInt32 = 194, kFieldUByteArray = 200, kFieldAttribute = 248;
// The limits act differently: a longer tag drops its field, a longer value is cut to 31
// characters.
constexpr size_t kMaxFieldTag = 7, kMaxFieldValue = 31;

}  // namespace

const CommandSection* FindBeginPageSection(const RenderPdev* pdev, std::string_view name) {
  if (!pdev || !pdev->commands) return nullptr;
  return FindSection(pdev->commands->file.Table(CommandTableKind::kBeginPage), name);
}

const CommandEntry* FindBeginPageCommand(const CommandSection* section, std::string_view name) {
  return section ? FindCommand(*section, name) : nullptr;
}

bool XLMediaSizeCode(std::string_view name, BYTE* code) { return Lookup(kXLMediaSizeNames, name, code); }

// Codes 13 and 19 pass by the range although no name maps to them, 185 passes by its table row,
// and 26 fails both tests.
bool IsXLMediaSize(BYTE code) {
  // The papers of the protocol class (0 to 21) and the further codes of the
  // name table.
  if (code <= 21) return true;
  for (const NameCode& row : kXLMediaSizeNames)
    if (row.code == code) return true;
  return false;
}
bool XLMediaSourceCode(std::string_view name, BYTE* code) { return Lookup(kXLMediaSourceNames, name, code); }

// The length test lets a bare "VDU/" through, which has no fields.
bool IsVendorUniqueCommand(std::string_view text) { return text.size() > 3 && text.substr(0, 4) == "VDU/"; }

BOOL XL_WriteVendorUnique(RenderPdev* pdev, std::string_view text) {
  // The min keeps substr within the text, as a start past the end would throw; a text under four
  // characters leaves no fields.
  std::string_view rest = text.substr(std::min<size_t>(4, text.size()));
  // Each field: tag, '_', value, '/'. A field that does not parse writes
  // nothing; the walk stops where no further field can begin.
  while (!rest.empty()) {
    const size_t underscore = rest.find('_');
    if (underscore == std::string_view::npos) break;
    // Searching from just after the underscore allows an empty value, as in "200_/".
    const size_t slash = rest.find('/', underscore + 1);
    if (slash == std::string_view::npos) break;
    const std::string_view tag = rest.substr(0, underscore);
    const std::string_view value = rest.substr(underscore + 1, std::min(slash - underscore - 1, kMaxFieldValue));
    // Moves past the whole field before the tag is checked, so the continue below cannot loop on
    // the same field and the cut-off part of a long value is not read as a new one. From
    // "194_3/248_38/" this leaves "248_38/".
    rest.remove_prefix(slash + 1);
    if (tag.empty() || tag.size() > kMaxFieldTag) continue;
    // Only the low 8 bits of the tag choose the case: 450 is 256 + 194 and acts as 194.
    switch (static_cast<BYTE>(ParseDecimalDigits(tag))) {
      case kFieldUInt32: {
        const DWORD v = ParseDecimalDigits(value);
        // Low byte first: 70000 is 0x11170 and goes out as 70 11 01 00 after the tag.
        const BYTE b[] = {kTagUInt32, BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
        XL_WriteBytes(pdev, b, sizeof(b));
        break;
      }
      case kFieldUByteArray:
        XL_WriteUByteArray(pdev, reinterpret_cast<const BYTE*>(value.data()), static_cast<DWORD>(value.size()));
        break;
      case kFieldAttribute:
        // Fields are written in text order, so a value has to stand before the attribute id it
        // belongs to, as in "194_3/248_38/".
        XL_WriteAttrId(pdev, static_cast<BYTE>(ParseDecimalDigits(value)), TRUE);
        break;
      default:
        break;
    }
  }
  // Written even when no field parsed, and its result is the one returned.
  return XL_WriteOperator(pdev, kOpVendorUnique);
}

BeginPageValue ReadBeginPageEntry(RenderPdev* pdev, const CommandSection* section, std::string_view key) {
  BeginPageValue v;
  // An empty key, a null section and a missing entry all end as kNone, leaving the fallback to the
  // caller.
  const CommandEntry* e = key.empty() ? nullptr : FindBeginPageCommand(section, key);
  if (!e) return v;
  if (AllDigits(e->text)) {
    v.kind = BeginPageValue::kNumber;
    v.number = ParseDecimalDigits(e->text);
  } else if (IsVendorUniqueCommand(e->text)) {
    v.kind = BeginPageValue::kVendorUnique;
    // Goes into the stream during the read, so the caller must read the entry before writing the
    // operator it is to precede, and each further read writes it again.
    XL_WriteVendorUnique(pdev, e->text);
  } else {
    v.kind = BeginPageValue::kName;
    v.name = e->text;
  }
  return v;
}

bool IsLongEdgeBindingXL(INT orientation, const OEMDEV_FAX& s) {
  const INT e = GetEffectiveOrientation(orientation, s);
  INT b = s.nBinding;
  if (b == 14) {
    // The automatic edge: the output paper's default edge for the sheet.
    const RenderPaper* p = FindRenderPaper(GetEffectiveOutPaperSize(s.nPaperSize, s.nOutPaperSize));
    const bool portrait = e == 1;
    // With longEdge set, portrait becomes 17 and landscape 15, and both give false below. With it
    // clear, or for an unknown paper, they become 15 and 17, and both give true.
    b = p && p->longEdge ? (portrait ? 17 : 15) : (portrait ? 15 : 17);
  }
  // The first group holds in either orientation. The others depend on the effective one: 15 is a
  // long edge in portrait (1) but not in landscape, 17 the reverse. Values not listed count as
  // short edge.
  switch (b) {
    case 0: case 1: case 2: case 3: case 10: case 12: return true;
    case 15: case 16: return e == 1;
    case 17: return e != 1;
    default: return false;
  }
}
