// Process-wide state of the user-interface procedure library, built at
// process attach and freed at process detach; read-only in between.
#pragma once

#include <string>

#include "constraint_file.h"
#include "model_data_file.h"
#include "model/model_table.h"
#include "plat/kernel.h"
#include "plat/types.h"

// File names of this kit's library and data files.
#if defined(KIT_S)
#define ZEMRA_KIT_PREFIX u"ZEMRAS"
#elif defined(KIT_W)
#define ZEMRA_KIT_PREFIX u"ZEMRAW"
#else
#define ZEMRA_KIT_PREFIX u"ZEMRAA"
#endif

inline constexpr int kMessageTableCount = 6;
inline constexpr DWORD kMessageSlots = 999;
inline constexpr DWORD kMessageSlotUnits = 290;  // 580 bytes
inline constexpr DWORD kMessageBlockBytes = kMessageSlots * kMessageSlotUnits * 2;

// The message tables, in the order they are allocated and filled.
enum ModelMessageTableId { kMessageStr, kChgMessageStr, kCstMessageStr, kToolChipStr, kViewTipsStr, kHintStr };
extern const char* const kMessageTableNames[kMessageTableCount];
extern HGLOBAL g_hModelMessageTable[kMessageTableCount];

inline constexpr DWORD kVersionTextUnits = 32;
enum VersionTextId { kVerBasic, kVerUISetup, kVerLocalize, kVerCommand, kVerDriver, kVerConstraint, kVersionTextCount };
extern WCHAR g_szVersionText[kVersionTextCount][kVersionTextUnits];

extern HINSTANCE g_hInstance;
extern HMODULE g_hImgResInst;
extern HMODULE g_hDlgResInst;
extern ConstraintFileHeader g_ConstraintHeader;

// Attach and detach against the files of dir (the library's own folder).
void AttachLibrary(LPCWSTR dir);
void DetachLibrary();
bool IsLibraryAttached();

// Path of one of this kit's files beside the library (suffix such as u"_D.WRB").
std::u16string LibraryFilePath(const char16_t* suffix);

void LoadModelFile(LPCWSTR dir);
BOOL ReadMessageTableSection(ModelDataFile* f, LPCSTR section, LPWSTR block);
void ReadModelVersionTexts(ModelDataFile* f);
void ReadDriverVersionText(LPCWSTR dir);
void ReadCommandFileVersion(LPCWSTR dir);

// The text of message number n of a table (empty when none); null when the
// table was not allocated or n is outside it.
const WCHAR* GetModelMessage(ModelMessageTableId table, INT32 n);
