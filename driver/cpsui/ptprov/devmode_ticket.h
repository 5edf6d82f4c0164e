// The private settings record (OEMDEV) as a print ticket and back: every
// private feature and parameter of the seven handler groups that the model
// offers and whose value is a field of the record is written with the
// option (or the value) the record holds, nested inside the Feature of the
// feature it belongs to (N-up's type inside N-up, a cover's tray inside the
// cover), and a ticket's private features and parameters are read back into
// a record wherever they stand. A feature whose parent the model lacks, or
// whose parent's value has no option, is left out with its subtree. The
// vocabulary is the one the capabilities pass writes, so a ticket made here
// only names what the printer's capabilities offer.
//
// Password-valued parameters are never written into a ticket (a ticket
// travels through spool files and applications); a value given in a ticket
// is still taken.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "command_file.h"
#include "device_model.h"
#include "model_capabilities.h"
#include "oemdev.h"
#include "per_page_list.h"
#include "plat/spooler.h"
#include "user_paper_forms.h"

struct ModelTable;

namespace zemra::ptprov {

// The names of one model with their record fields, built once per model.
class TicketVocabulary {
 public:
  struct Entry {
    std::string name;
    int32_t kind = 0;        // >= 0 a feature, < 0 a parameter's value kind
    uint64_t offset = 0;     // the field in the record
    uint64_t size = 0;
    const ParameterDefRow* def = nullptr;
    bool ranged = false;     // an integer parameter with the capabilities' range
    int64_t minimum = 0, maximum = 0;
    // A text parameter's most characters: its definition's, at most what
    // its field holds; -1 for other names.
    int64_t maxLength = -1;
    // A parameter's definition beside its range: the default (inside the
    // range; a text's within its most characters), the multiple, the unit,
    // the display name and the mandatory keyword. Texts are constant.
    int64_t defaultValue = 0;
    std::string defaultText;
    int64_t multiple = 1;
    const char* unit = nullptr;
    const char* displayName = nullptr;
    const char* mandatory = "Unconditional";
    OptionItemList items;    // a feature's options
    OptionPropertyMap properties;  // the values an option carries into the ticket
    int parent = -1;         // the entry it nests in, -1 at the top level
    bool secret = false;     // a password: read from tickets, never written
    // A value worked out from the other settings, the user's lists and the
    // printer's data rather than held in a field of its own (offset and
    // size are 0): written into tickets, never stored from them.
    bool computed = false;
    // Options that exist for this printer and user only, beside (or in
    // place of) the model's: an entry of a per-user list ("List%04d"), a
    // user paper ("UserPaper%04d") or a screen font ("Font%04d").
    enum class Dynamic : uint8_t {
      kNone,
      kWatermarkList,   // value n: List of n + 1
      kOverlayList,     // value n >= 0: List of n + 1; negative: no option
      kProfileList,     // values 128 to 137: List of value - 128
      kRgbProfileList,  // values 256 to 265: List of value - 256
      kPaper,           // values with the bit 0x1000: UserPaper of the value
      kFontName,        // the face name field: Font of the face's place
    } dynamic = Dynamic::kNone;
    // How the field's value and the ticket's differ in unit or sign, and
    // the other fields a value written from a ticket goes into as well.
    enum class Conversion : uint8_t {
      kNone,
      // An image shift: the ticket's value is signed, the field holds its
      // size with a direction flag (1 positive, 0 negative) beside it, and
      // the same length in tenths of a millimetre.
      kImageShift,
      // An image shift's interval or offset: as it stands, and in tenths
      // of a millimetre.
      kImageShiftLength,
      // A binding shift: the ticket's thousandths of an inch, the field's
      // hundredths, and the length in tenths of a millimetre.
      kBindShift,
      // A user paper size in thousandths of an inch: a printer's field holds
      // hundredths.
      kUserPaperInch,
      // A user paper size in tenths of a millimetre: the public paper width
      // or length too, when the ticket's paper is the user paper.
      kUserPaperWidthMM,
      kUserPaperLengthMM,
      // The input tray: the public default source too.
      kInputTray,
    } conversion = Conversion::kNone;
    uint64_t flagOffset = 0;  // kImageShift: the direction flag (1 byte)
    uint64_t mmOffset = 0;    // kImageShift, kImageShiftLength, kBindShift: 2 bytes
    // The first entry that holds its value in the same field (itself when
    // no other does): such features are read together.
    int alias = -1;
  };

  // S_OK, or the failure of the model's catalogue. The vocabulary keeps
  // its own copies of the option texts: it outlives the model.
  HRESULT Load(DeviceModel* model);
  // In group order, each feature before the features nested in it.
  const std::vector<Entry>& Entries() const { return entries_; }
  const Entry* Find(std::u16string_view name) const;
  // The per-page setting list elements of the model.
  PerPageListElements& ListElements() const { return listElements_; }
  // The model's vendor name: the first part of the per-user key.
  const std::string& VendorName() const { return vendor_; }
  // The model settings the filter-control features depend on.
  bool OverlayCreateForFilter() const { return overlayCreateForFilter_; }
  bool PrintWithBlackByDriver() const { return printWithBlackByDriver_; }
  // The option name of a value of a feature; null when the model lists no
  // option for it.
  const char* OptionNameForValue(std::u16string_view name, int64_t value) const;
  // The screen's TrueType families as font options ("Font0001" ...),
  // enumerated the first time they are needed and kept.
  const DynamicOptionList& Fonts() const;
  // The options of a feature that exist for this printer and user only,
  // beside the model's: the entries of the printer's and the user's lists
  // (watermarks and overlay forms "List0001" ..., colour profiles
  // "List0000" ...), the printer's user papers ("UserPaper%04d", with their
  // print-schema name), the screen's fonts and, for the copy-protect
  // string, the stamps the machine holds. Tickets name no other; a list
  // that cannot be read offers none, and without a printer only the fonts
  // and the stamps are offered.
  struct DynamicOption {
    std::string key;
    std::string schema;  // may be empty
  };
  std::vector<DynamicOption> DynamicOptions(const Entry& e, const TicketPrinter* printer) const;
  // The model's page description language text and user paper limits,
  // for the sizes of user papers.
  const std::string& PdlType() const { return pdl_; }
  const UserPaperLimits& PaperLimits() const { return paperLimits_; }
  // The settings model's table of this model, built for this vocabulary
  // alone (nothing of the process's own is touched); null when the model
  // has no file or the table cannot be built.
  const ModelTable* SettingsModelTable() const { return modelTable_.get(); }

  // The model settings the computed values and a few option rules depend
  // on, read at Load.
  struct ModelRules {
    bool softOverlayType2 = false;  // "SoftOverlay_DlgType" TYPE2: a second form for other pages
    bool copyProtectType2 = false;  // "CopyProtect" TYPE2: one stamp field for both stamp kinds
    // "FCoverPrint" and "BCoverPrint"; null when the model lacks the setting.
    const char* frontCoverPrint = nullptr;
    const char* backCoverPrint = nullptr;
    // {paper value, half-size paper value}.
    std::vector<std::pair<int32_t, int32_t>> halfPaperIds;
    // The model key of the paper the user's locale prefers (empty: none).
    std::string localePaperKey;
    int32_t figureType = 2;  // 0 a printer, 1 a multifunction device
  };
  const ModelRules& Rules() const { return rules_; }
  // The stamps the machine holds: no feature of a ticket's own, chosen
  // through the copy-protect string's feature; null when the model has none.
  const Entry* MachineStamps() const { return machineStamps_.name.empty() ? nullptr : &machineStamps_; }

 private:
  struct ModelTableFree {
    void operator()(ModelTable* table) const;
  };
  const char* Keep(const char* text);
  std::vector<Entry> entries_;
  std::deque<std::string> texts_;
  // Looked up by a view of the name, without a copy of it.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::u16string_view s) const { return std::hash<std::u16string_view>{}(s); }
  };
  std::unordered_map<std::u16string, size_t, NameHash, std::equal_to<>> index_;  // name -> entry
  mutable PerPageListElements listElements_;
  std::string vendor_;
  std::string pdl_;
  UserPaperLimits paperLimits_;
  mutable DynamicOptionList fonts_;
  mutable bool fontsRead_ = false;
  ModelRules rules_;
  Entry machineStamps_;
  bool overlayCreateForFilter_ = false;
  bool printWithBlackByDriver_ = false;
  std::unique_ptr<ModelTable, ModelTableFree> modelTable_;
};

// The printer's path for its per-user key; empty when the spooler cannot
// name the printer or its driver.
std::u16string PrinterKeyPath(HANDLE printer);

// A new print ticket holding the record's settings. S_OK, or the first
// failure of the document.
// With `printer`, the per-page setting list the record selects is written
// from the printer's per-user lists. The ticket also carries the features
// written for the XPS filters alone, ahead of the others:
// JobQZdmCollateForFilter (collated when the public record's collate field
// or the private one says so), PageQZdmBindingForFilter (an automatic
// binding resolved, as the settings model resolves it, to the edge the job
// binds on; left out when the vocabulary has no settings model table),
// JobQZdmOverlayCreate (models whose overlay
// dialog offers printer overlays), JobQZdmPrintWithBlackForFilter with its
// target (models that print with black in the driver) and
// JobQZdmPrintQualityResolutionForFilter "600dpi".
HRESULT BuildTicketFromSettings(const TicketVocabulary& vocabulary, const OEMDEV& settings, std::string* xml,
                                const TicketPrinter* printer = nullptr, const DEVMODEW* devmode = nullptr);
// The private part of a print capabilities document: every feature and
// parameter of the vocabulary, nested as tickets nest them, with the
// options a ticket may name (the model's, each once, and the printer's and
// the user's own) and the definitions a ticket's values keep to; the
// features written for the XPS filters; the per-page setting list
// elements inside the per-page setting. A feature without an option is
// left out with what nests in it. S_OK, or the first failure of the
// document.
HRESULT AddTicketCapabilities(const TicketVocabulary& vocabulary, IXMLDOMDocument2* doc,
                              const TicketPrinter* printer);

// The same into a ticket document; with `replace`, a private feature the
// ticket already holds is replaced.
HRESULT WriteSettingsIntoTicket(const TicketVocabulary& vocabulary, const OEMDEV& settings, IXMLDOMDocument2* doc,
                                const TicketPrinter* printer, const DEVMODEW* devmode, bool replace);
// The named private features and parameters, with the features nested in
// them, written anew from the settings in place of the ticket's own (a
// nested one inside the ticket's Feature it nests in); the rest of the
// ticket stays as it is.
HRESULT RewriteTicketFeatures(const TicketVocabulary& vocabulary, const OEMDEV& settings, IXMLDOMDocument2* doc,
                              const TicketPrinter* printer, const std::set<std::string>& names);

// The public Print Schema features (orientation, media size, input bin,
// media type, copies, collation, duplex, output colour, resolution) that a
// ticket may set in place of the private ones, as the model's command file
// maps them: each row of its "PJL_EndCommand" table whose name, less its
// last four characters, names a case ("Orientation", "OutPaperSize",
// "InTray", "MediaType_cb", "XPS_Copies", "Collate", "XPS_Duplex",
// "XPS_OutputColor", "XPS_Resolution"; "Layout" is read by the duplex case)
// holds the public feature's local name in its entry "Feature" and maps
// private keywords (entry names) to public options (entry texts). A public
// choice that maps to an option the model offers replaces the private
// feature's option, which an application that edits only the public
// features leaves behind.
class PublicFeatureMap {
 public:
  // Reads the rows from the command file at `path` and the print-schema
  // names of the model's paper sizes, trays and media types. A file that
  // cannot be read, or has no such table, maps nothing.
  void Load(const std::u16string& path, DeviceModel* model);
  bool Empty() const { return rows_.empty(); }

  struct Row {
    std::string name;  // the row's name less its last four characters
    const CommandSection* entries;
  };
  const std::vector<Row>& Rows() const { return rows_; }
  const CommandSection* FindRow(std::string_view name) const;
  // The value of the model's option of `modelFeature` ("PaperSize",
  // "InTray", "MediaType") whose schema name is `schemaName`.
  bool FindSchemaValue(const std::string& modelFeature, const std::string& schemaName, int32_t* value) const;
  // The schema name of the model's option of `modelFeature` whose value is
  // `value`; empty when none has one.
  std::string FindSchemaName(const std::string& modelFeature, int32_t value) const;
  // The value of the model's option of `modelFeature` named `key`.
  bool FindKeyValue(const std::string& modelFeature, const std::string& key, int32_t* value) const;
  bool BookletByDriver() const { return bookletByDriver_; }

 private:
  CommandFile file_;
  std::vector<Row> rows_;
  std::map<std::string, std::vector<std::pair<std::string, int32_t>>> schemaValues_;
  std::map<std::string, std::vector<std::pair<std::string, int32_t>>> keyValues_;
  bool bookletByDriver_ = false;
};

// The command file of the model: ZEMRAW_M.WRB in the folder "3" of the
// printer driver directory.
std::u16string ModelCommandFilePath();

struct TicketMergeResult {
  int applied = 0;                    // features and parameters taken
  std::vector<std::string> ignored;   // names the vocabulary does not know
  std::vector<std::string> mapped;    // private features set from public ones
  // Of those, the ones whose private choice in the ticket disagreed with
  // the public one (a conflicting pair, resolved in favour of the public
  // choice).
  std::vector<std::string> conflicts;
  // The option (or, for a parameter, the value text) each mapped name took;
  // an empty option: the feature no longer applies and leaves the ticket.
  std::vector<std::pair<std::string, std::u16string>> mappedChoices;
  // The values a mapped option carries into the ticket (the paper sizes
  // that follow a public media size).
  std::map<std::string, PropertyPairs> mappedValues;
  // The device print-ticket name a mapped option carries, in the model's
  // placeholder form: the public option's for the paper size, the input
  // tray and the media type, the model paper's for an output or half-size
  // paper that follows the paper.
  std::map<std::string, std::string> mappedDeviceNames;
  // The public choices the command file maps that the printer cannot take
  // ("PageMediaSize ISOA5": no such paper).
  std::vector<std::string> unmapped;
  // The private features and parameters of the ticket that were not
  // taken, each with the reason; the settings keep their value for them.
  std::vector<std::pair<std::string, std::string>> resolved;
  std::string error;                  // set when the ticket is refused
};

// Reads the ticket's private features and parameters into `settings`, one
// by one: an item the settings cannot take (an option the model does not
// offer, a value of the wrong type, outside the parameter's range or longer
// than its text may be, a value whose element holds other elements, a
// custom colour without its parts) is passed over and named in
// result->resolved, and the rest of the ticket is taken. Features that hold
// their value in one field are read together: the value they agree on, or
// the one that changes the settings. Refused whole (E_INVALIDARG, the
// reason in result->error, `settings` untouched): text that is not a
// well-formed print ticket, a DTD, more than kMaxTicketBytes of text, a
// private name given twice. Private names the model does not offer and
// names of other namespaces are ignored.
// With `devmode`, the public fields that follow a private value are
// written there too (the input tray's default source, the custom paper's
// width and length when the ticket's paper is the custom one).
inline constexpr size_t kMaxTicketBytes = 1u << 20;
// The same from a ticket document (nothing of it is changed).
HRESULT MergeTicketDocument(const TicketVocabulary& vocabulary, IXMLDOMDocument2* doc, OEMDEV* settings,
                            TicketMergeResult* result, const PublicFeatureMap* publicMap = nullptr,
                            DEVMODEW* devmode = nullptr);
// Aligns the private features of a ticket with its public ones: each
// private feature (or parameter) that `publicMap` gives a public choice for
// is set to that choice in the ticket. result->conflicts names those whose
// private choice disagreed. S_OK, or the failure of the document.
// With `settings`, the settings the ticket is for (an input paper too large
// for their custom size gives the output the locale's paper).
HRESULT AlignTicketWithPublicFeatures(const TicketVocabulary& vocabulary, const PublicFeatureMap& publicMap,
                                      IXMLDOMDocument2* doc, TicketMergeResult* result,
                                      const OEMDEV* settings = nullptr);
// With `publicMap`, the public features it maps are read too.
HRESULT MergeTicketIntoSettings(const TicketVocabulary& vocabulary, const std::string& xml, OEMDEV* settings,
                                TicketMergeResult* result, const PublicFeatureMap* publicMap = nullptr);

}  // namespace zemra::ptprov
