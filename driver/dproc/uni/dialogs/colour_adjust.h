// The colour adjustment dialog (template 146) and its child pages: colour
// matching (147), ICC profiles (189), CMYK balance (148), others (149) and
// the third object's choices (162). The dialog picks whether the
// adjustments apply to all objects or to each kind of object, and the
// object; the pages edit the adjustment group of that choice in the
// sheet's settings.
#pragma once

#include <vector>

#include "oemdev.h"
#include "plat/types.h"
#include "plat/user.h"

// Messages of the tabbed dialogs to their child pages.
inline constexpr UINT WM_PAGE_QUERYLEAVE = WM_APP + 1000;
inline constexpr UINT WM_PAGE_ENTER = WM_APP + 1001;
inline constexpr UINT WM_PAGE_COMMIT = WM_APP + 1002;
inline constexpr UINT WM_PAGE_REFRESH = WM_APP + 1003;
// The dialog asks the page shown to apply its visibility and permission
// rules.
inline constexpr UINT WM_PAGE_RULES = WM_APP + 1004;

ZEMRA_EXPORT INT_PTR ColorAdjustDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR ColorMatchPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR ColorBalancePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR ColorOthersPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR ColorEachEtcPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR ColorProfilePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// A modeless child page of a tabbed dialog from the dialog-template library
// with the page context; null when the template cannot be made.
HWND CreateChildPage(HWND parent, INT32 templateId, DLGPROC proc, const void* ctx);

namespace colour_adjust {

// The adjustment group the pages edit: all objects, or the chosen object
// (the figure object only on models of colour adjustment type 2); null
// members when the settings name no group.
struct Group {
  OemDev_ColorAdjustMFP_MatchAll* match = nullptr;
  OemDev_ColorAdjustMFP_BalanceAll* balance = nullptr;
  OemDev_ColorAdjustMFP_OthersAll* others = nullptr;
};
Group GroupOf(OEMDEV* s);
// The group of an object (0 text, 1 photo, 2 figure) or, for -1, of all
// objects, in a settings record.
Group GroupFor(OEMDEV* s, int object);

// The model's kind of colour adjustment.
bool IsType2Model();
bool IsMonoModel();
bool IsIccModel();

// The template ids of the tab pages, in order, for the sheet and settings.
std::vector<INT32> PageLayout(const void* ctx, const OEMDEV* s);
// Whether the pages sit in the tab control; else the third object's page
// stands alone.
bool UsesColorAdjustTabs(const OEMDEV* s);

// The dialog's controls after a change: the object list, the profile and
// download manager buttons, the tabs and the current page.
void UpdateColorAdjustControls(HWND dialog);
// The object selected in the dialog's object list (-1 when none), from a
// page.
int SelectedObject(HWND page);
// The dialog's radio buttons and object selection set from the settings.
void ShowChoice(HWND dialog);

// The tone table of the adjustment preview: brightness and contrast scaled
// to -100..100 over the image's median lightness (0..254).
void BuildToneTable(int brightness, int contrast, int median, BYTE table[256]);
// The median lightness of the pixels: the first bin from 0 to 253 where the
// running count passes half of them, 254 when none does.
int MedianLightness(const UINT32 histogram[256], UINT64 pixels);
// The saturation change of one colour on the HSV model (used when the
// shell's colour functions are missing): saturation -100..100.
COLORREF SaturateHsv(COLORREF colour, int saturation);

}  // namespace colour_adjust

// Preview picture of one adjustment (owner draw): the image and mask bitmaps
// of the image library, adjusted by brightness, contrast and saturation.
void DrawAdjustmentPreview(const DRAWITEMSTRUCT* item, int image, int mask, int brightness, int contrast, int saturation);
