// The listers of the settings summary, one per tab: each empties the list
// and fills it with the rows of the preset's settings that its page shows,
// as the model's switches decide. They only read the preset.
#pragma once

#include "files/settings_file.h"
#include "oemdev.h"
#include "plat/types.h"
#include "plat/user.h"

void ListBasicSettings(const void* page, HWND list, const DecodedPreset* preset);
void ListLayoutSettings(const void* page, HWND list, const DecodedPreset* preset);
void ListFinisherSettings(const void* page, HWND list, const DecodedPreset* preset);
void ListCoverPageSettings(const void* page, HWND list, const DecodedPreset* preset);
void ListWatermarkOverlaySettings(const void* page, HWND list, const DecodedPreset* preset);
void ListQualitySettings(const void* page, HWND list, const DecodedPreset* preset);
#if defined(KIT_S)
// The fax kit's Fax tab: resolution, receipt file, timed sending, sub-address,
// sender id and cover sheet.
void ListFaxSettings(HWND list, const DecodedPreset* preset);
#endif

// The rows of the preset's own lists, inserted from *index on (advanced by
// one per row): its watermarks in their order, its overlay forms, and one of
// its colour profile lists (0 RGB source, 1 simulation, 2 destination).
void AddWatermarkListRows(HWND list, const DecodedPreset* preset, int indent, int* index);
void AddOverlayListRows(HWND list, const DecodedPreset* preset, int indent, int* index);
void AddProfileListRows(HWND list, int kind, const DecodedPreset* preset, int indent, int* index);
// The display name of a profile location of the model's "Prof_Location"
// list into out (260 characters); empty when the list has no such value.
void GetProfileLocationName(INT32 location, LPWSTR out);
// A colour profile record's text into out (260 characters): "<download
// name> (<profile name>) <location>", or "<download name> <location>" when
// the profile name is empty. Answers out.
LPWSTR FormatProfileRecordText(const BYTE* record, LPWSTR out);

// The paper size and output paper texts of the Basic tab (either buffer of
// 260 characters may be absent): the sheet's paper names, with the size for
// user, custom and server papers.
void FormatPaperSizeTexts(const void* page, const OEMDEV* s, LPWSTR paper, void* ignored, LPWSTR output);

// Fills the list with the rows of the tab (its item data 1 to 6) for the
// preset; a preset that did not decode, or another tab, leaves it empty.
void ListShowSettings(int tab, const void* page, HWND list, const DecodedPreset* preset);
