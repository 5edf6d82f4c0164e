// The PJL job content of the Vista kit's print tickets. The command file's
// PJL_StartCommand sections hold print-schema fragments with value
// placeholders; the job's settings choose, section by section, which
// commands are written (the job-header rules shared with the XP kit's
// plug-in, with this kit's own in the sections where the kits differ), and
// each command names the fragments it joins. The result is the private
// content appended to a ticket before its closing root tag.
//
// Also here: the job values rewritten at the XPS document event, the
// removal of the private elements the command file describes, and the
// patterns that tell which elements of a ticket the rewrite replaces.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "command_file.h"
#include "paper_lookup.h"
#include "pjl_interim.h"
#include "pjl_values.h"
#include "schema_document.h"
#include "user_forms.h"

namespace zemra::vista {

// The job's paper as the ticket path sees it (LookupEffectivePaper): the
// model paper entry of the public DEVMODE's paper (the custom entry 256 for
// the settings' custom sizes 512 to 521), else of the settings' own paper.
struct TicketPaper {
  // A model entry was found, or the settings' paper is a user form (which
  // has no entry: its name and size come from the printer's forms).
  bool found = false;
  INT32 id = 0;
  std::string name;  // the entry's key
  std::string text;  // the entry's paper text: its print-schema name
  // The paper record: width, length and margins of the paper the job is
  // printed on (the output-paper reader), then the entry's paper block
  // and the seven values behind it.
  PageSheetInfo record{};
};

// What the ticket content of one job is written from.
struct TicketJob {
  const PjlJobValues* job = nullptr;
  const SchemaPrefixes* prefixes = nullptr;
  DWORD languageCode = 0;
  // The driver's job id for the XPS path, as the UI plug-in handed it over
  // (UTF-8; empty when there is none).
  std::string xpsJobId;
  // The public DEVMODE's collate switch.
  bool dmCollate = false;
  // The public DEVMODE's paper width and length, and the output paper's
  // (tenths of a millimetre).
  INT32 dmPaperWidth = 0, dmPaperLength = 0, outputPaperWidth = 0, outputPaperLength = 0;
  // The printer's user forms, read when the job's paper is one (else null).
  const UserFormList* userForms = nullptr;
  // The model record, whose custom-paper ranges limit the custom sizes
  // (null: they are not limited).
  const ModelTable* model = nullptr;
  // The command file whose BeginPage table gives the media attributes (the
  // content builders below set it to the file they are given).
  const CommandFile* file = nullptr;
  // The device object's own settings record, which the job-header walk
  // updates where a plain job drops a value (null: nothing is changed).
  OEMDEV* deviceSettings = nullptr;
  // The paper id the job header's paper section goes by (LookupEffectivePaper);
  // -1 takes the job's output paper.
  INT32 paperId = -1;
  // The job's paper (LookupEffectivePaper), which the paper keywords read;
  // null: the paper keywords give their "no paper" values.
  const TicketPaper* paper = nullptr;
};

// Most names a command's list joins, and most bytes of the joined
// templates: a longer list is used up to this many names, a longer joined
// text drops the command.
inline constexpr size_t kMaxListNames = 50;
inline constexpr size_t kJoinedTextCapacity = 2048;
inline constexpr size_t kTicketCommandOutput = 4096;

// Expands command `name` of `section` (its list of fragment names, joined)
// for the job. interim: the control the interim keywords read, or -1.
// true with the text appended to out when it was written.
bool WriteTicketCommand(const CommandSection& section, std::string_view name, const TicketJob& t, std::string* out,
                        int control = -1, const void* perPage = nullptr);

// The commands a section writes for the job, in order: the job-header rule
// of the section (false when the section has none; XPS pseudo sections have
// none), with this kit's differences.
bool TicketSectionCommands(std::string_view section, const TicketJob& t, std::vector<std::string>* names);
// The concrete command an XPS pseudo section stands for (also the few
// settings sections the XPS path writes the same way); false when the
// section is not one of them.
bool XpsSettingCommands(std::string_view section, const TicketJob& t, std::vector<std::string>* names);

// The whole private content of the job: every section in file order.
std::string BuildTicketJobContent(const CommandFile& file, const TicketJob& t);

// The job values rewritten at the XPS document event, by the flags: 0x20 the
// driver's job id, 0x08 the output method, 0x02 the authentication; the job
// name and the account track always.
std::string BuildDocEventContent(const CommandFile& file, const TicketJob& t, DWORD flags);

// One pattern of the rewrite: the quoted qualified name of an element (with
// the closing double quote) and its kind: 1 Feature, 2 ParameterInit, 3
// Property.
struct RewritePattern {
  std::string text;
  int kind = 0;
};
// The elements the document event writes again, by the flags (0x20 the
// driver's job id, 0x08 the output method, 0x02 the authentication; the job
// name and the account track always).
std::vector<RewritePattern> CollectRewritePatterns(const CommandFile& file, const SchemaPrefixes& prefixes, DWORD flags);
// The text without the elements the patterns name (each from its start tag
// to the end of the element).
std::string RemovePatternElements(const std::string& text, const std::vector<RewritePattern>& patterns,
                                  const SchemaPrefixes& prefixes);

// Removes from the document every element the command file's "FeatureName"
// lists describe. editLines: the per-page list's row count of the model
// (0: 20). The result of the last removal (S_OK when none was made).
HRESULT RemovePrivateElements(const CommandFile& file, SchemaDocument* doc, int editLines);

}  // namespace zemra::vista
