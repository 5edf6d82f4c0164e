// The sheet's overlay form list object, kept by pointer at the start of the
// SheetUiState: the overlay pages open it when a document page starts and
// close it with the sheet. Models that keep overlay forms as files on the
// computer (overlay kinds 1 and 2) open the form file list; models whose
// forms are registered in the printer (kind 0) open the numbered form list.
// The objects live in this process only and are laid out naturally.
#pragma once

#include <cstddef>

#include "plat/registry.h"
#include "plat/types.h"

namespace sheet {
// SheetUiState: pointer to the overlay form list object, null when none.
inline constexpr size_t kUiOverlayFormList = 0;
}  // namespace sheet

inline constexpr size_t kFormFileHeaderBytes = 224;
inline constexpr size_t kFormListPathUnits = 260;

// One form file of the list: its full path (held in the same allocation) and
// a copy of the file's header (the 8-bit form name at byte 16, the UTF-16
// form name at byte 96).
struct FormListEntry {
  LPWSTR pszPath;
  BYTE Header[kFormFileHeaderBytes];
  FormListEntry* pPrev;
  FormListEntry* pNext;
};

// The form file list (overlay kinds 1 and 2), stored as "FormCount" and
// "Form%d" numbered from 1 in list order, either in the form INI file (NT 4.0)
// or in the per-user registry key of the printer.
struct OpenFormList {
  INT32 bIniFile;  // 1: the form INI file; 0: the registry key
  HKEY hKey;
  WCHAR szIniPath[kFormListPathUnits];
  WCHAR szIniSection[kFormListPathUnits];  // the printer name
  FormListEntry* pFirst;
  FormListEntry* pLast;
};

// One form of the numbered list.
struct FormNumberRecord {
  CHAR szKey[41];        // the form's file name, at most 40 characters
  CHAR szFormName[64];   // at most 63 characters
  INT32 bOnDevice;       // the device reported this form
  INT32 bListed;         // the form belongs to the driver's list and is stored
  FormNumberRecord* pPrev;
  FormNumberRecord* pNext;
  INT32 nLocation;  // a value of the model's "OvlForm_Location" list
};

// The numbered form list (overlay kind 0) and its per-user key.
struct OpenFormNumberList {
  HKEY hKey;
  FormNumberRecord* pFirst;
  FormNumberRecord* pLast;
};

static_assert(offsetof(FormListEntry, Header) == 8 && offsetof(FormListEntry, pNext) == 240);
static_assert(offsetof(OpenFormList, szIniPath) == 16 && offsetof(OpenFormList, pFirst) == 1056);
static_assert(sizeof(FormNumberRecord) == 144 && offsetof(FormNumberRecord, bListed) == 112 &&
              offsetof(FormNumberRecord, nLocation) == 136);

// The model keeps its overlay forms as files on the computer (overlay kinds
// 1 and 2: the form file list, whose 1040-byte entries in settings files and
// presets are paths) rather than as numbered forms of the printer (kind 0).
BOOL IsFormFileFamily();

// Reads the first 224 bytes of a form file into HEADER: 1 when the file
// opens, carries this kit's magic and a version 1 header (the block part
// zeroed) or a whole version 2 header; else 0. The file is always closed.
BOOL ReadFormFileHeader(LPCWSTR path, BYTE header[kFormFileHeaderBytes]);
// Makes the list's storage equal to the list: "Form%d" from 1 in list
// order, "FormCount", and the numbered entries past the new count removed.
// 0 when a registry write fails (the values after it and "FormCount" keep
// their old contents).
BOOL SaveFormList(OpenFormList* list);

// The form file list of MAKER's per-user key "Software\MAKER\DRIVER\PRINTER"
// (the printer name without its leading backslashes; the key is created when
// missing), or of the printer's section of the form INI file on NT 4.0: the
// stored paths in order, each one whose file does not read as a form file
// left out. Null when the key cannot be opened or created. The key stays
// open in the list until CloseFormList. (The list types carry the plain
// names, so the openers name what they open.)
OpenFormList* OpenFormFileList(LPCWSTR maker, LPCWSTR printer, LPCWSTR driver);
// Closes the key and frees the entries and the list; 1 (also for null).
BOOL CloseFormList(OpenFormList* list);
// Appends the form file PATH: the new entry, or null when the path is null,
// its header does not read or memory runs out. Storage is untouched.
FormListEntry* AddFormListEntry(LPCWSTR path, OpenFormList* list);
// Unlinks and frees ENTRY; 0 for a null list or entry.
BOOL RemoveFormListEntry(OpenFormList* list, FormListEntry* entry);

// The numbered form list of the same per-user key: "Form%d" values "key,
// name,location" (ANSI text), each key and location once. Null when the key
// cannot be opened or created.
OpenFormNumberList* OpenFormNumbers(LPCWSTR maker, LPCWSTR printer, LPCWSTR driver);
// Stores the listed records in order ("FormCount" and "Form%d" from 1) and
// removes the numbered values past the new count; 0 when a write fails.
BOOL SaveFormNumberList(OpenFormNumberList* list);
BOOL CloseFormNumberList(OpenFormNumberList* list);
// A new record with KEY (cut to 40 characters) and LOCATION, flags 0 and no
// name; null for a null list, a key and location already listed, or no
// memory.
FormNumberRecord* AddFormNumberEntry(OpenFormNumberList* list, LPCSTR key, INT32 location);
// The first record whose key equals KEY without regard to case and whose
// location is LOCATION; null when none (or for a null key or list).
FormNumberRecord* FindFormNumberEntry(const OpenFormNumberList* list, LPCSTR key, INT32 location);
BOOL RemoveFormNumberEntry(OpenFormNumberList* list, FormNumberRecord* record);
// Copies at most 259 characters of TEXT into FIELD (260 characters) and
// cuts it at the first comma: the field's length.
INT32 SplitFormEntryField(LPCWSTR text, WCHAR field[260]);
