// The fax kit's FAX page and what it shares with the send-to dialog: the
// phone-book holder and library, the stored cover sheet, and the drawing of
// the cover-sheet picture and the icon buttons.
#pragma once

#include <string>

#include "fax_job.h"
#include "plat/types.h"
#include "plat/user.h"

// The page procedure of template 171 (the PostScript kits answer 0).
ZEMRA_EXPORT INT_PTR Prc_DocFaxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The page's enabling, run again after the preset bar's Save and Edit.
void RefreshFaxPageControls(HWND page, const void* ctx);

// The phone book opens from one window of the process at a time: the first
// send-to dialog or FAX page that asks becomes the holder (true), others are
// refused while it lives; the holder lets go when it closes.
bool TakeFaxPhoneBook(HWND window);
bool HoldsFaxPhoneBook(HWND window);
void ReleaseFaxPhoneBook(HWND window);

// The phone-book library beside this library (null when it is not there).
HMODULE LoadFaxPhoneBookLibrary();
// What the phone-book library is told of the model: the model data file's
// name, whether the international mode is offered, and a member kept 0.
struct FaxModelInformation {
  const WCHAR* modelFile;
  const INT32* internationalMode;
  void* reserved;
};
FaxModelInformation FaxModelInformationBlock();

// The user's stored cover sheet for the printer and driver ("...\FaxCoverSheet"
// under the user's key of the printer): the built-in record where values are
// missing; false when the key cannot be opened.
// The key path of the user's cover sheet under HKEY_CURRENT_USER:
// "Software\<maker>\<driver>\<printer>\FaxCoverSheet" (the printer's leading
// backslashes dropped, its others as commas).
std::u16string FaxCoverKeyPath(LPCWSTR printer, LPCWSTR driver);
bool ReadFaxCoverSheetRecord(LPCWSTR printer, LPCWSTR driver, BYTE* record);
bool WriteFaxCoverSheetRecord(LPCWSTR printer, LPCWSTR driver, const BYTE* record);

// The cover-sheet picture, centred in the item (mask, then image).
void DrawFaxCoverPicture(const DRAWITEMSTRUCT* item, bool on);
// A push button with an icon of the image library left of its caption
// (`disabledIcon` while it is disabled).
void DrawFaxIconButton(const DRAWITEMSTRUCT* item, UINT icon, UINT disabledIcon, LPCWSTR text);
