// Process-wide state of the user-interface procedure library that every
// folder reads: the model's message tables and version texts, the resource
// libraries, the constraint file's header, and where the library's files
// are. Built at process attach (dproc.cpp) and freed at process detach;
// read-only in between.
#pragma once

#include <string>

#include "constraint_file.h"
#include "model/model_table.h"
#include "model_data_file.h"
#include "plat/kernel.h"
#include "plat/types.h"

inline constexpr int kMessageTableCount = 6;
inline constexpr DWORD kMessageSlots = 999;
inline constexpr DWORD kMessageSlotUnits = 290;  // 580 bytes
inline constexpr DWORD kMessageBlockBytes = kMessageSlots * kMessageSlotUnits * 2;

// The message tables, in the order they are allocated and filled.
enum ModelMessageTableId { kMessageStr, kChgMessageStr, kCstMessageStr, kToolChipStr, kViewTipsStr, kHintStr };
extern const char* const kMessageTableNames[kMessageTableCount];

inline constexpr DWORD kVersionTextUnits = 32;
enum VersionTextId { kVerBasic, kVerUISetup, kVerLocalize, kVerCommand, kVerDriver, kVerConstraint, kVersionTextCount };
extern WCHAR g_szVersionText[kVersionTextCount][kVersionTextUnits];

extern HINSTANCE g_hInstance;
extern HMODULE g_hImgResInst;
extern HMODULE g_hDlgResInst;
extern ConstraintFileHeader g_ConstraintHeader;

// Whether the library is attached, and to which folder: dir is the
// library's own folder, null when it detaches.
bool IsLibraryAttached();
// True in the Vista kit's build of this library.
bool IsVistaKitBuild();
void SetLibraryAttached(LPCWSTR dir);

// Path of one of this kit's files in dir (suffix such as u"_D.WRB").
std::u16string KitFilePath(LPCWSTR dir, const char16_t* suffix);
// Path of one of this kit's files beside the library.
std::u16string LibraryFilePath(const char16_t* suffix);

void SetVersionText(VersionTextId id, const WCHAR* text);
// Fills a block of kMessageSlots slots of kMessageSlotUnits units from the
// section of that name, slot n with message n; 1 when the section exists.
BOOL ReadMessageTableSection(ModelDataFile* f, LPCSTR section, LPWSTR block);

// The six message tables of the attached library. They hold only the texts
// the model data gives (a slot without one reads as an empty text), so an
// attach costs what the texts take rather than six blocks of 999 slots.
// Made empty at attach (false when memory is short: the tables are then
// missing), filled from the model data file, freed at detach.
bool AllocModelMessageTables();
void LoadModelMessageTables(ModelDataFile* f);
void FreeModelMessageTables();
// Replaces the text of message n of a table (cut to kMessageSlotUnits - 1
// characters); for tests, which set the texts their checks read.
void SetModelMessage(ModelMessageTableId table, INT32 n, const WCHAR* text);
void ReadModelVersionTexts(ModelDataFile* f);
void ReadDriverVersionText(LPCWSTR dir);
void ReadCommandFileVersion(LPCWSTR dir);

// The text of message number n of a table (empty when none); null when the
// table was not allocated or n is outside it.
const WCHAR* GetModelMessage(ModelMessageTableId table, INT32 n);
