// The command file's "BeginPage" sections as the fax job's BeginPage reads
// them: sections "BP_InTray", "BP_OutPaperSize", "BP_MediaType" map the
// page's tray, paper and media type to a PCL XL value, either the number
// itself, an enumeration name of the two built-in name tables, or a
// vendor-unique command ("VDU/" fields); "BP_DoubleSides" makes the page
// carry its simplex or duplex attribute.
#pragma once

#include <string>
#include <string_view>

#include "command_file.h"
#include "plat/types.h"

struct RenderPdev;
struct OEMDEV_FAX;

// The section of the job's command file whose name equals name exactly;
// null when the file or the section is missing.
const CommandSection* FindBeginPageSection(const RenderPdev* pdev, std::string_view name);
// The entry of a section named name exactly; null when there is none (or no
// section).
const CommandEntry* FindBeginPageCommand(const CommandSection* section, std::string_view name);

// The codes of the PCL XL media size and media source names; false when
// the name is not in the table (names compare exactly).
bool XLMediaSizeCode(std::string_view name, BYTE* code);
bool XLMediaSourceCode(std::string_view name, BYTE* code);
// Whether a MediaSize code is one of the enumeration: the protocol class's
// papers 0 to 21 and the codes of the name table.
bool IsXLMediaSize(BYTE code);

// True for a text longer than three characters that begins "VDU/".
bool IsVendorUniqueCommand(std::string_view text);
// Writes the fields of a "VDU/" text (tag_value/ …) and the VendorUnique
// operator: tag 194 a uint32 value, 200 the value as a ubyte array, 248 the
// value as an attribute id; other tags and malformed fields write nothing.
BOOL XL_WriteVendorUnique(RenderPdev* pdev, std::string_view text);

// What an entry of a BeginPage section says.
struct BeginPageValue {
  enum Kind { kNone, kNumber, kName, kVendorUnique } kind = kNone;
  DWORD number = 0;  // kNumber: the value of the digits (0 for an empty text)
  std::string name;  // kName: the enumeration name
};
// Classifies the entry named key of a section; a vendor-unique command is
// written at once.
BeginPageValue ReadBeginPageEntry(RenderPdev* pdev, const CommandSection* section, std::string_view key);

// 1 when two-sided sheets of the job are bound on their long edge for a
// page of the given orientation (1 portrait, 2 landscape).
bool IsLongEdgeBindingXL(INT orientation, const OEMDEV_FAX& s);
