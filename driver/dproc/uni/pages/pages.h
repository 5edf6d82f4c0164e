// The document property pages of the library, exported by name: a host
// adds each page to its sheet with the page's template of the dialog-template
// library (Basic 100, Layout 101, Finishing 110) and the page procedure below; the page's
// parameter (the PROPSHEETPAGEW's lParam) is the host's sheet context.
#pragma once

#include "plat/types.h"
#include "plat/user.h"

ZEMRA_EXPORT INT_PTR Prc_DocPaper1Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR Prc_DocPaper2Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The Finishing page (template 110).
ZEMRA_EXPORT INT_PTR Prc_DocFinishingProc_T2(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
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
