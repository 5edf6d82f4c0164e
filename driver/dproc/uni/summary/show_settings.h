// The settings summary of the preset edit dialog: a tab control with one tab
// per document page and a report-view list under it with one row per
// setting of the selected preset. This file holds what every tab shares: the
// row names ("Easy_ShowSetting" of the model data), the tabs, the three
// columns, the row and separator primitives and the decoding of a preset
// into the settings record the listers read.
#pragma once

#include "files/preset_store.h"
#include "files/settings_file.h"
#include "model/disp_strings.h"
#include "oemdev.h"
#include "plat/types.h"
#include "plat/user.h"

inline constexpr DWORD kShowSettingKeyBytes = 260;
inline constexpr DWORD kShowSettingTextUnits = 260;

#pragma pack(push, 1)
// One entry of "Easy_ShowSetting": its key and its display text.
struct ShowSettingText {
  CHAR szKey[kShowSettingKeyBytes];
  WCHAR szText[kShowSettingTextUnits];
};
#pragma pack(pop)
static_assert(sizeof(ShowSettingText) == 780);

// Row images of the check image list: none, an empty box, a ticked box.
inline constexpr int kRowImageNone = 0, kRowImageOff = 1, kRowImageOn = 2;
// Item data of a row: a setting or a separator.
inline constexpr LPARAM kRowSetting = 0, kRowSeparator = 1;
// The tabs' item data: which lister fills the list.
enum ShowSettingTab { kTabBasic = 1, kTabLayout, kTabFinisher, kTabCoverPage, kTabWatermarkForms, kTabQuality, kTabOther, kTabFax = 10 };

// Frees what is loaded, then loads "Easy_ShowSetting" from this kit's model
// data file beside the library; nothing is loaded when the file or the table
// cannot be read.
void LoadShowSettingTexts();
// The same from the model data file at path.
void LoadShowSettingTextsFrom(LPCWSTR path);
// Always 0.
INT32 FreeShowSettingTexts();
// Number of loaded entries.
INT32 ShowSettingTextCount();
// The display text of the first entry whose key equals key without regard to
// case, at most 259 characters; out (260 characters) is empty when none.
void GetShowSettingText(LPCSTR key, LPWSTR out);
// The text of a display-string table's entry by key (case-insensitive, up to
// the first entry with an empty key), at most 259 characters, mnemonic
// ampersands removed; out (260 characters) is empty without a table or entry.
void GetDlgDispTextPlain(const DlgDispString* table, LPCSTR key, LPWSTR out);

// The tabs, in page order, each with its page caption and lister number: six
// in the XP kit, seven (Other last) in the Vista kit; the fax kit's five (Fax, Basic, Layout,
// Stamp/Composition, Quality).
void InitShowSettingTabs(HWND tabs);
// The three columns (name, first value, second value), the check images and
// full-row selection.
void InitShowSettingColumns(HWND list);
int CountListColumns(HWND list);
// Every column as wide as its contents and its heading.
void AutoSizeListColumns(HWND list);
// Inserts a setting row at index with the display text of key; an on/off row
// shows a ticked or an empty box. Returns the index the list gives.
int AddShowSettingRow(int kind, HWND list, LPCSTR key, int indent, BOOL onOffRow, INT32 onOffValue, int index);
int AddShowSettingSeparator(HWND list, int index);
// Dashes in every separator row's cell of each column in which some row has
// text.
void FillSeparatorRows(HWND list);

// The preset decoded for display: every category restored, over target (a
// copy of the sheet's settings). Null when the body does not decode; the
// caller frees the result with FreeDecodedPreset.
DecodedPreset* ReadPresetSettings(HANDLE printer, const PresetRecord* entry, OEMDEV* target,
                                  const BYTE* fixList = nullptr);

// The item data of the tab control's selected tab (1 when none).
int SelectedShowSettingTab(HWND tabs);
