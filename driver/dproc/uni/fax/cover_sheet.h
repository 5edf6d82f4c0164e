// The fax cover-sheet dialog (template 172) and what its parts share: the
// dialog's state, the messages between the dialog and its four tab pages,
// the option lists the pages offer, the named sets of the sheet and their
// two dialogs, and the preview's composition and drawing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fax_cover_compose.h"
#include "fax_job.h"
#include "model_data_file.h"
#include "plat/gdi.h"
#include "plat/types.h"
#include "plat/user.h"

namespace fcs {

using namespace faxjob::cover;

inline constexpr INT32 kDialogTemplate = 172, kSaveTemplate = 178, kEditTemplate = 179;
inline constexpr int kPageCount = 4;
inline constexpr INT32 kPageTemplates[kPageCount] = {173, 174, 175, 176};

// Messages between the dialog and its pages.
inline constexpr UINT kStore = 0x83E8;           // dialog to the page in front: controls into the record; result 1 refuses
inline constexpr UINT kLoad = 0x83E9;            // dialog to a page: controls from the record
inline constexpr UINT kRebuildPreview = 0x83EA;  // page to dialog
inline constexpr UINT kShowPosition = 0x83EB;    // dialog to the page in front: X and Y changed by dragging
inline constexpr UINT kDetachSet = 0x83EC;       // page to dialog: a part of the sets was changed

// Fields of the parts (offsets in the part).
inline constexpr DWORD kSetNameUnits = 21;
inline constexpr DWORD kImageOn = 0, kImageFile = 2, kImageFileUnits = 260, kImageZoomOn = 522, kImageZoom = 524,
                       kImageX = 526, kImageY = 528;
inline constexpr DWORD kRecipientStandard = 2, kRecipientStandardUnits = 33, kRecipientSource = 68;
inline constexpr DWORD kSenderItems = 6, kSenderTextUnits = 81;

// An entry of the lists the pages offer: its fixed key and value and the
// model's display text.
struct CoverOption {
  const char* key;
  int value;
  WCHAR text[48];
};
std::vector<CoverOption>& StyleOptions();
std::vector<CoverOption>& DateFormatOptions();
std::vector<CoverOption>& StandardTextOptions();
// Reads the lists' texts and the composition's texts (at library load).
void ReadCoverSheetLists(ModelDataFile* f);

// A stored set: the Basic, Sender and Image parts under a name.
struct CoverSheetSetEntry {
  WCHAR name[kSetNameUnits] = {};
  BYTE basic[kCoverBasicSize] = {};
  BYTE sender[kCoverSenderSize] = {};
  BYTE image[kCoverImageSize] = {};
};
// The sets in display order, and which is current (-1: none).
struct CoverSheetSets {
  std::vector<CoverSheetSetEntry> entries;
  int current = -1;
};
// A set of the name (cut to 20 characters) and the record's three parts.
CoverSheetSetEntry MakeSetEntry(const std::u16string& name, const BYTE* record);
// True when the entry's parts are the record's, field by field (texts up to
// their terminators; reserved bytes do not count).
bool SetMatchesRecord(const CoverSheetSetEntry& e, const BYTE* record);
// The user's sets of the printer and driver, or null when their key cannot
// be opened; no set is current.
std::unique_ptr<CoverSheetSets> ReadCoverSheetSets(LPCWSTR printer, LPCWSTR driver);
// Replaces the stored sets with the list; false when the key cannot be
// opened or a value cannot be written (then what was stored stays).
bool WriteCoverSheetSets(LPCWSTR printer, LPCWSTR driver, const CoverSheetSets& sets);

// The dialog's state, shared with its pages and the set dialogs.
struct CoverSheetDialogState {
  WCHAR printer[MAX_PATH] = {};
  WCHAR driver[MAX_PATH] = {};
  INT32 editable = 0;
  BYTE record[kCoverRecordSize] = {};
  std::vector<BYTE> settings;  // the job's fax settings record (7640 bytes)
  INT32 dragging = 0;
  INT32 positionEcho = 0;
  HENHMETAFILE preview = nullptr;
  RECT previewRect{};
  std::unique_ptr<CoverSheetSets> sets;
  INT32 loading = 0;
  faxcover::CoverGeometry paper;
  INT32 editSelection = -1;
  INT32 recipientCount = 0;
  const BYTE* recipients = nullptr;
  const void* pageContext = nullptr;
  HWND pages[kPageCount] = {};
  HWND tooltip = nullptr;
  std::u16string untitled;
};
CoverSheetDialogState* StateOf(HWND dialogOrPage);

// The page procedures (templates 173 to 176) and the set dialogs (178, 179).
INT_PTR CALLBACK CoverBasicPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK CoverRecipientPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK CoverSenderPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK CoverImagePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SaveCoverSheetSetDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK EditCoverSheetSetDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The preview of a record: composed with today's date on `ref` at the cover
// paper's rotation, with the recipients the record's recipient part asks
// for; null when the style composes nothing.
HENHMETAFILE ComposeCoverPreview(HDC ref, int rotation, const BYTE* record, const BYTE* recipients, int count);
// A frame W x H fitted into an area w x h (the scale of the narrower
// side), centred in `area`.
RECT FitCentred(LONG W, LONG H, const RECT& area);
// The page's shadow (4 pixels right and below) and its black frame.
void DrawPageFrame(HDC dc, const RECT& page);
// A set's preview: the cover paper fitted into the item less 16 pixels,
// the metafile in it, its shadow and frame; a blank preview without one.
void DrawSetPreview(const DRAWITEMSTRUCT* item, HENHMETAFILE picture, const faxcover::CoverGeometry& paper);

// Texts of the record's fields.
std::u16string FieldText(const BYTE* at, size_t units);
void StoreFieldText(BYTE* at, size_t units, const std::u16string& text);

}  // namespace fcs
