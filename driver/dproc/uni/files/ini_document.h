// The INI text of settings files, preset bodies and the default settings
// kept as text in printer data. Unlike the private-profile service it keeps
// the text line by line: a document read and written again keeps its
// comments, blank lines and spacing, and only the lines that were set change.
// Section names and keys are compared exactly (case-sensitive); only CR LF
// ends a line. Failures answer 0 or null with the thread's last error.
#pragma once

#include "plat/types.h"

struct IniDocument;

// Kinds of a line.
inline constexpr int kIniComment = 0;
inline constexpr int kIniKeyLine = 1;
inline constexpr int kIniOther = 2;

inline constexpr DWORD kIniSectionNameUnits = 255;
inline constexpr DWORD kIniPartUnits = 1023;  // key and value of a key line

IniDocument* IniDocument_Create();
IniDocument* IniDocument_Parse(LPCWSTR text, DWORD length);
// A file holding a NUL byte is refused (ERROR_INVALID_DATA): it is damaged,
// and reading up to the NUL would take part of it for the whole.
IniDocument* IniDocument_LoadFile(LPCWSTR path);
// As IniDocument_LoadFile, and refuses (ERROR_INVALID_DATA) a text that
// does not end with a line feed: the file was cut short inside its last
// line. For files that replace stored settings, which this driver always
// writes whole.
IniDocument* IniDocument_LoadCompleteFile(LPCWSTR path);
// New UTF-16 text of the document (not terminated), from the global heap;
// its size in bytes goes to *bytes when given.
LPWSTR IniDocument_ToText(const IniDocument* doc, DWORD* bytes);
// Writes the document as UTF-8 with a byte-order mark. The file is readable
// and writable by its owner only; it replaces a file already at the path
// only once it is written whole.
BOOL IniDocument_SaveFile(const IniDocument* doc, LPCWSTR path);
void IniDocument_Free(IniDocument* doc);

BOOL IniDocument_HasKey(const IniDocument* doc, LPCWSTR section, LPCWSTR key);
// 1 when the document has a section of that name (with or without lines).
BOOL IniDocument_HasSection(const IniDocument* doc, LPCWSTR section);
BOOL IniDocument_GetString(const IniDocument* doc, LPCWSTR section, LPCWSTR key, LPCWSTR def, LPWSTR buffer,
                           DWORD capacity);
BOOL IniDocument_SetString(IniDocument* doc, LPCWSTR section, LPCWSTR key, LPCWSTR value);
BOOL IniDocument_GetInt(const IniDocument* doc, LPCWSTR section, LPCWSTR key, INT32* value);
BOOL IniDocument_SetInt(IniDocument* doc, LPCWSTR section, LPCWSTR key, INT32 value);
BOOL IniDocument_GetEscapedString(const IniDocument* doc, LPCWSTR section, LPCWSTR key, LPWSTR buffer,
                                  DWORD capacity);
BOOL IniDocument_SetEscapedString(IniDocument* doc, LPCWSTR section, LPCWSTR key, LPCWSTR text);
BOOL IniDocument_GetEscapedStringA(const IniDocument* doc, LPCWSTR section, LPCWSTR key, LPSTR buffer,
                                   DWORD capacity);
BOOL IniDocument_SetEscapedStringA(IniDocument* doc, LPCWSTR section, LPCWSTR key, LPCSTR text);

// Inspection, for the section writers and tests: the number of sections, the
// name of section i, and the kind of the line of section i that holds key.
DWORD IniDocument_SectionCount(const IniDocument* doc);
LPCWSTR IniDocument_SectionName(const IniDocument* doc, DWORD index);
