// The device's private capabilities in a print capabilities document: the
// "PC_" entries of the command file's PJL_StartCommand sections, written
// before the document's closing root tag. A section with a count writes the
// blocks its "FeatureName" list names, a block whose first entry carries the
// "%s{UI...}" placeholder once for each number from 0 to the count; any
// other section writes its "PC_" entries up to its "PT_01" entry.
//
// The placeholders of the templates ("%s{" name "(" argument ")" ... "}")
// are resolved by a CapabilityResolver, which reads the device feature
// model, the printer's user paper forms and its default paper. A
// placeholder that names a feature fills the resolver's option list; the
// writer then binds the options one after the other and writes the option
// block (up to the template "</%s{NS(mspsf)}Option>") once per option.
//
// Every piece of working state (option list, iteration, context option
// name, display-name text, user forms) belongs to one resolver, that is to
// one call: two documents built in one process never share it.
#pragma once

#include <string>
#include <string_view>

#include "command_file.h"
#include "device_model.h"
#include "model/model_table.h"
#include "schema_document.h"
#include "user_forms.h"

namespace zemra::vista {

// Numbered blocks are written at most this many times over (the count of a
// section is bounded by it).
inline constexpr unsigned long kMaxCapabilityCount = 9999;
// How many times a section's numbered block is written: "Embeded_2" once per
// per-page edit line (20 when unknown), any other section by its "MAX" command
// read before "PC_01" (leading blanks skipped, no digit reads 0), bounded by
// kMaxCapabilityCount. `*hasCount` tells whether the section names a count at
// all. The capabilities writer and the removal of private elements both count
// with it, so they always number the same elements.
unsigned long SectionRepeatCount(const CommandSection& s, int editLines, bool* hasCount);
// Most bytes of one placeholder value.
inline constexpr size_t kPlaceholderValueCapacity = 1024;

// A placeholder cut into its parts: "%s{" name "(" argument ")", for the
// names "PD" and "DN" one separator and a second text up to the next "}".
struct Placeholder {
  std::string name, argument, second;
  bool parsed = false;  // both "(" and ")" found
  bool closed = false;  // a "}" ends it
  size_t end = 0;       // the offset just after its "}" (when closed)
};
// `text` begins with "%s{".
Placeholder ParsePlaceholder(std::string_view text);

// Removes every one of the six namespace placeholders from the text.
std::string StripNamespacePlaceholders(std::string text);

class CapabilityResolver {
 public:
  // model: the device feature model of the call (null: every placeholder
  // but the namespace ones gives no value); printer and modelTable: the
  // printer whose user forms and default paper are read, and the model's
  // settings table (either null: none).
  CapabilityResolver(const SchemaPrefixes& prefixes, const CommandFile& file, ptprov::DeviceModel* model,
                     HANDLE printer = nullptr, const ModelTable* modelTable = nullptr);

  // Resolves the placeholder at the start of `text` into `value` (cleared
  // first). true when it produced a value (possibly empty), false for none
  // or a failure; a placeholder naming a feature fills the option list and
  // answers false.
  bool WriteTicketParameterXml(std::string_view text, std::string* value);

  // The default, minimum or maximum (kind "DefaultValue", "MinValue",
  // "MaxValue") of the model item; user paper sizes in thousandths of a
  // millimetre. false for another kind.
  bool FormatParameterValue(std::string_view kind, const std::string& item, std::string* out);
  // The width or length of the paper or user form `option` in thousandths
  // of a millimetre; empty when neither has the name.
  bool FormatPaperWidth(const std::string& option, std::string* out) const;
  bool FormatPaperHeight(const std::string& option, std::string* out) const;
  // The page-area value `which` ("ImageableSizeWidth", "OriginWidth", ...)
  // of the printer's default paper in thousandths of a millimetre; "0" when
  // the model has no such paper, nothing when the printer cannot be read.
  bool FormatImageableValue(std::string_view which, std::string* out) const;

  const SchemaPrefixes& Prefixes() const { return prefixes_; }
  const CommandFile& File() const { return file_; }

  // The option list the placeholders fill, and its iteration by the writer.
  ptprov::FeatureRecordList options;
  size_t position = 0;
  bool iterating = false;
  bool bound = false;
  // The option the current block is written for, and its display text.
  std::string contextOption;
  std::string displayName;
  // The user paper forms of the printer, as the last "PaperSize" list read
  // them.
  UserFormList userForms;

 private:
  bool FillOptions(const char* feature);
  bool FillPaperOptions();
  bool FillTrayOptions(std::string_view name);
  bool DisplayName(const Placeholder& p, std::string* value);
  bool FormatPaperSide(const std::string& option, bool width, std::string* out) const;

  const SchemaPrefixes& prefixes_;
  const CommandFile& file_;
  ptprov::DeviceModel* model_;
  HANDLE printer_;
  const ModelTable* modelTable_;
  // The second list, for display-name lookups.
  ptprov::FeatureRecordList displayNames_;
};

// The capabilities content of every section, in file order. editLines: the
// per-page list's row count of the model (0: 20).
std::string BuildCapabilitiesContent(const CommandFile& file, CapabilityResolver& resolver, int editLines);
// The same without a device model: only the namespace placeholders give
// values.
std::string BuildCapabilitiesContent(const CommandFile& file, const SchemaPrefixes& prefixes, int editLines);

}  // namespace zemra::vista
