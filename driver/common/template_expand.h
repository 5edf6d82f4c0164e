// The command template language of the model command file and its two
// expanders: PJL commands (PJL_StartCommand, PJL_EndCommand) and begin-page
// PostScript (BeginPage, Macro).
//
// A stored text is an optional opening quote, the command text with the
// escapes \" \\ \n \r \xHH and \c (c itself), a closing quote, and for PJL
// commands an optional "/OMIT" mark after it. Placeholders:
//   PJL:        %s{SRC(keyword),length,codeset,cipher}
//   begin-page: %s{SRC(keyword),length}
// The first '%' that does not start "%s{" ends placeholder processing; the
// rest of the text is copied as it stands.
//
// Each expansion is bounded: the command text, each value and the output
// have fixed capacities (PJL 1024/1024/2048 bytes, begin-page 512/512/1024),
// and a command whose values do not all fit is dropped whole. Macro parts
// are expanded as plain begin-page texts and never name further macros, so
// expansion does not recurse.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "command_file.h"
#include "plat/types.h"

inline constexpr size_t kPjlCommandCapacity = 1024;
inline constexpr size_t kPjlValueCapacity = 1024;
inline constexpr size_t kPjlOutputCapacity = 2048;
inline constexpr size_t kBeginPageCommandCapacity = 512;
inline constexpr size_t kBeginPageValueCapacity = 512;
inline constexpr size_t kBeginPageOutputCapacity = 1024;
// Most characters of a keyword and of a length field.
inline constexpr size_t kMaxKeyword = 31;
inline constexpr size_t kMaxLengthDigits = 3;
// A DES-ciphered value is at most this long, whatever its length field says.
inline constexpr DWORD kDesValueLength = 72;

enum class PjlCipher { kNone = 0, kDes = 1, kAes = 2 };

// One parsed PJL placeholder.
struct PjlPlaceholder {
  bool system = false;   // source "API": the system family of values
  std::string keyword;   // exact, case matters
  DWORD maxLength = 0;   // the value's maximum length in bytes
  bool utf8 = false;     // code set "UTF8", else the ANSI code page
  PjlCipher cipher = PjlCipher::kNone;
};

// Produces the value of one placeholder: true with the value (not yet cut to
// its length), false when it cannot be produced, which drops the command.
using PjlValueFn = std::function<bool(const PjlPlaceholder&, std::string* value)>;
// Begin-page values: keyword and the value; false drops the fragment.
using BeginPageValueFn = std::function<bool(std::string_view keyword, std::string* value)>;

// The stored text with its quotes and escapes resolved, at most capacity
// bytes.
std::string UnescapeCommandText(std::string_view stored, size_t capacity);

// Reads digits from the right: the k-th character from the right adds its
// low four bits times 10^k when they are at most 9. Texts of at most ten
// characters count.
DWORD ParseDecimalDigits(std::string_view text);

// Parses the PJL placeholder at the start of text ("%s{...}"); false when it
// is malformed. *end is the offset just past its closing brace.
bool ParsePjlPlaceholder(std::string_view text, PjlPlaceholder* out, size_t* end);

enum class ExpandResult {
  kWritten,  // out holds the whole command
  kSkipped,  // nothing to write, and that is right (empty template, omitted)
  kFailed,   // the command is dropped: a value could not be produced or fit
};

// Expands a stored PJL template. Plain values are cut to their declared
// length; a ciphered value is kept whole: its resolver keeps it within its
// length or fails.
ExpandResult ExpandPjlCommand(std::string_view stored, const PjlValueFn& values, std::string* out);

// The expansion of a PJL template whose text is not sent as PJL (the Vista
// kit writes its templates, print-schema fragments, into print tickets):
// the capacities of the unescaped text and of the output, and a step that
// finishes each value after its cut and the "/OMIT" test (escaping it for
// XML there, where a cut could not split an escape).
struct PjlExpandOptions {
  size_t commandCapacity = kPjlCommandCapacity;
  size_t outputCapacity = kPjlOutputCapacity;
  std::function<void(std::string*)> finishValue;
};
ExpandResult ExpandPjlCommand(std::string_view stored, const PjlValueFn& values, std::string* out,
                              const PjlExpandOptions& options);

// Expands a stored begin-page text.
ExpandResult ExpandBeginPageCommand(std::string_view stored, const BeginPageValueFn& values, std::string* out);

// Expands the parts of the Macro section named name, in order, appending
// each written part to parts. The count in the section's first entry is
// bounded by the parts it holds. Result: the last part's result; kFailed
// when the macro is missing or its count is 0.
ExpandResult ExpandMacro(const CommandFile& file, std::string_view name, const BeginPageValueFn& values, std::vector<std::string>* parts);
