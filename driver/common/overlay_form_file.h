// The overlay form file a form job writes its pages to: chosen by the user
// at the start of the document, listed in the user's form list ("FormCount",
// "Form<n>", "FormLastAccessed" of the printer's per-user key), given a
// header that names the form and the paper it was made for, and opened
// again at each page start so that the renderer writes the pages after the
// header.
#pragma once

#include <string>

#include "plat/registry.h"
#include "plat/types.h"

struct FormFileRequest;

namespace overlay_form {

// The UI library's GetFormFileName: it fills a 684-byte request (mode at 0,
// 0 for a new file; maker, printer and driver name pointers at 4, 12, 20;
// owner window at 28; the path, UTF-16[260], at 36; the form name,
// UTF-16[64], at 556) and answers non-zero when the user chose a file.
using Chooser = INT32 (*)(FormFileRequest*);
inline constexpr DWORD kRequestSize = 684;
inline constexpr DWORD kHeaderSize = 224;
inline constexpr DWORD kPathUnits = 260;

// What the header records of the job that made the form.
struct HeaderFields {
  INT32 outWidth = 0, outHeight = 0;  // the output paper, 0.1 mm
  INT32 colorMode = 0;                // 1 monochrome
  INT32 orientation = 0;              // 2 landscape
  INT32 resoH = 0;                    // horizontal resolution
};

// The header: MAGIC (4 characters), version 2, its size 224, the form name
// in the ANSI code page at 16 (63 characters) or, when the code page cannot
// carry it whole, in UTF-16 at 96; the output paper at 80 and 84, colour
// (1 monochrome, else 2) at 88, orientation (2 landscape, else 1) at 90 and
// the resolution at 92.
void BuildHeader(const char* magic, const HeaderFields& f, const char16_t* name, BYTE* header);

// Who asks and for what: the names the chooser shows, the header's magic and
// fields, and how the new file is shared while the job holds it.
struct Creation {
  const char16_t* vendor = nullptr;
  const char16_t* printer = nullptr;
  const char16_t* driver = nullptr;
  const char* magic = "LVR2";
  HeaderFields fields;
  DWORD share = 0;
};

enum class Chosen { kNoChooser, kRefused, kChosen };

// The user's "FormLastAccessed" of LIST (null: no list could be opened) is
// dropped; then the user chooses the file, which is created empty, put in
// the list (a path already listed, compared without case, keeps its number;
// a count that cannot be read or exceeds the values the key holds leaves
// the list alone) and remembered as "FormLastAccessed"; the header is
// written when the list took it. kNoChooser without a chooser (only
// "FormLastAccessed" is dropped), kRefused when the user chose nothing.
Chosen CreateChosenFile(HKEY list, Chooser choose, const Creation& c);

// The path stored as "Form<n>" (REG_SZ, kept without a terminator, at most
// 260 characters); empty when it cannot be read.
std::u16string ReadListedPath(HKEY list, DWORD n);

// The form file the list's "FormLastAccessed" names, opened for reading and
// writing (SHARE as given) and placed past its header, for the pages of the
// job. Only a file the job's start made is opened: it must exist and begin
// with the header of MAGIC; anything else (no such file, a file of
// another kind) gives INVALID_HANDLE_VALUE and is left as it is.
HANDLE OpenForPages(HKEY list, const char* magic, DWORD share);

}  // namespace overlay_form
