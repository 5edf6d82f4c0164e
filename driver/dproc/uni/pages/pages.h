// The document property pages of the library, exported by name: a host
// adds each page to its sheet with the page's template of the dialog-template
// library (Basic 100, Layout 101, Finishing 110) and the page procedure below; the page's
// parameter (the PROPSHEETPAGEW's lParam) is the host's sheet context.
#pragma once

#include "dev_settings.h"
#include "oemdev.h"
#include "plat/types.h"
#include "plat/user.h"

ZEMRA_EXPORT INT_PTR Prc_DocPaper1Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR Prc_DocPaper2Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The Finishing page (template 110).
ZEMRA_EXPORT INT_PTR Prc_DocFinishingProc_T2(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The Cover Page page (template 113).
ZEMRA_EXPORT INT_PTR Prc_DocCoverPageProc_T2(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The Quality page (template 105) of the PostScript kits, and the readers
// and refreshers of its shared controls (resolution, toner save, compression,
// pattern, print black): a refresher writes the field into its control, a
// reader stores the control's value (TRUE also when the control is missing,
// FALSE when its list has no choice and the field is left alone).
ZEMRA_EXPORT INT_PTR Prc_DocQualityProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void SetResolutionCombo(HWND page, const void* ctx);
BOOL GetResolutionCombo(HWND page, const void* ctx);
void SetTonerSaveCheck(HWND page, const void* ctx);
BOOL GetTonerSaveCheck(HWND page, const void* ctx);
void SetCompressModeCombo(HWND page, const void* ctx);
BOOL GetCompressModeCombo(HWND page, const void* ctx);
void SetColorPatternCombo(HWND page, const void* ctx);
BOOL GetColorPatternCombo(HWND page, const void* ctx);
void SetPrintBlackCheck(HWND page, const void* ctx);
void SetPrintBlackCombo(HWND page, const void* ctx);
// The watermark size check per resolution. The Quality page's form keeps
// the accepted size of each resolution in the UI state (the watermark's own
// size for all when the watermark is off, the note then left alone); the
// Stamp page's form resets the note first. The note (the model table's
// nWmkResolutionV and nWmkResolutionValue) names the resolution in force
// when the text had to shrink there, and the size it got.
void FitWatermarkToResolutions(const void* ctx);
int CheckWatermarkSizes(const void* ctx, const OEMDEV* s);
// The Stamp/Composition page (template 104): watermark, overlay,
// header/footer, numbering, date/time and page number, copy protection.
ZEMRA_EXPORT INT_PTR Prc_DocWOProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// What the Stamp page's init learns for the watermark dialog: whether the
// sheet's printer opens with administer access, the number of built-in
// watermarks, whether the sheet edits per-document settings and whether the
// printer has no key of its own in the local print registry.
struct StampDialogFacts {
  BOOL bPrinterAdmin;
  INT32 nBuiltInWatermarks;
  BOOL bPerDocument;
  BOOL bNoPrinterKey;
};
extern StampDialogFacts g_StampFacts;
// The Settings page of the printer sheet (template 157): the driver's
// printer-wide switches of the device option area.
ZEMRA_EXPORT INT_PTR Prc_PrnSettingsProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The Other page (template 187) of the PostScript kits.
ZEMRA_EXPORT INT_PTR Prc_DocOtherProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The Version page (template 106) and the version information dialog
// (template 186, run modally with the page context as its parameter; IDOK for
// Close, IDCANCEL for Cancel).
ZEMRA_EXPORT INT_PTR Prc_DocVersionProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR VersionInfoDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The physical paper and output sheet sizes that the preview and the
// renderers use, from the chosen paper ids (the Basic page's apply step).
void UpdatePaperGeometry(HWND page, const void* ctx);
// The Configure page of the printer sheet (template 156; 177 in the fax
// sheet): installed device options, tray media, the encryption key and the
// device utility, filled in from the device.
ZEMRA_EXPORT INT_PTR Prc_PrnDeviceOptionProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The user authentication kind selected in the device option
// "DevUserAuthentication": 1 device, 2 general server, 3 engine, 4
// intermediate server, 0 none of these.
BYTE GetDeviceAuthType(const DevOptionArea* area);
// The Configure page's acquisition settings dialog (template 154, run
// modally with the page context): the automatic acquisition switch, the
// address mode and manual address, and the driver user password of the
// sheet's device talk; IDOK keeps the edits, IDCANCEL puts them back.
ZEMRA_EXPORT INT_PTR AcquisitionSettingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The Initialize page (template 161): user authentication, department
// administration with its access number, and e-mail notification; and its
// three dialogs (templates 158, 160 and 159, run modally with the page
// context as their parameter; 1 for OK, 2 for Cancel).
ZEMRA_EXPORT INT_PTR Prc_DocInitializeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR AttestationSettingDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR DepartmentSettingDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR EmailSettingDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// An e-mail address the device takes: empty, not representable in the ANSI
// code page, or holding exactly one '@' that is neither its first nor its
// last byte (double-byte characters are skipped whole).
BOOL IsValidEmailAddress(LPCWSTR text);
