// The private settings record (OEMDEV) as a print ticket and back: every
// private feature and parameter the model offers whose value is a field of
// the record is written with the option (or the value) the record holds, and
// a ticket's private features and parameters are read back into a record.
// The vocabulary is the one the capabilities pass writes, so a ticket made
// here only names what the printer's capabilities offer.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "device_model.h"
#include "model_capabilities.h"
#include "oemdev.h"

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
    OptionItemList items;    // a feature's options
  };

  // S_OK, or the failure of the model's catalogue. The vocabulary keeps
  // its own copies of the option texts: it outlives the model.
  HRESULT Load(DeviceModel* model);
  const std::vector<Entry>& Entries() const { return entries_; }
  const Entry* Find(std::u16string_view name) const;

 private:
  const char* Keep(const char* text);
  std::vector<Entry> entries_;
  std::deque<std::string> texts_;
  std::unordered_map<std::u16string, size_t> index_;  // name -> entry
};

// A new print ticket holding the record's settings. S_OK, or the first
// failure of the document.
HRESULT BuildTicketFromSettings(const TicketVocabulary& vocabulary, const OEMDEV& settings, std::string* xml);

struct TicketMergeResult {
  int applied = 0;                    // features and parameters taken
  std::vector<std::string> ignored;   // names the vocabulary does not know
  std::string error;                  // set when the ticket is refused
};

// Reads the ticket's private features and parameters into `settings`.
// Refused (E_INVALIDARG, the reason in result->error, `settings` untouched):
// text that is not a well-formed print ticket, a DTD, more than
// kMaxTicketBytes of text, a private name given twice, an option the model
// does not offer, a value outside the parameter's range. Private names the
// model does not offer and elements of other namespaces are ignored.
inline constexpr size_t kMaxTicketBytes = 1u << 20;
HRESULT MergeTicketIntoSettings(const TicketVocabulary& vocabulary, const std::string& xml, OEMDEV* settings,
                                TicketMergeResult* result);

}  // namespace zemra::ptprov
