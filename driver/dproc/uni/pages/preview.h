// The preview pane of the document pages: the paper view (the printed sheet
// as the settings make it, built from the image library's pictures), the
// printer view of the device library, the view switch and web-page buttons,
// and the caption texts.
//
// Pictures are composed off-screen and copied in one transfer. A picture
// that does not load skips its layer; nothing here fails the page.
#pragma once

#include "oemdev.h"
#include "plat/gdi.h"
#include "plat/types.h"
#include "plat/user.h"

inline constexpr int kPreviewControl = 1235;
inline constexpr int kIconGridControl = 1123;
inline constexpr int kViewSwitchButton = 1130;
inline constexpr int kWebLinkButton = 1201;
inline constexpr DWORD kPreviewFromSnapshot = 0x10000;

void DrawPreview(INT32 templateId, HWND dialog, HDC dc, const RECT* item, const void* ctx, DWORD flags);
void PreviewCommandProc(INT32 templateId, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void EnableWebLinkButton(HWND dialog, const void* ctx);
HWND GetPreviewControl(INT32 templateId, HWND dialog);
void SetViewSwitchText(INT32 templateId, HWND dialog, INT32 printerViewShown);
void DrawSunkenFrame(HDC dc, const RECT* rect);

// The paper view of the settings (snapshot or current) into the item
// rectangle.
void DrawPaperView(HDC dc, const RECT* item, const void* ctx, BOOL snapshot);

// The sheet picture and the rectangles the later layers use.
struct SheetPlacement {
  RECT sheet{};    // where the sheet bitmap lies
  RECT content{};  // the printable face
  RECT frame{};    // where the page-border frame lies
  BOOL landscape = FALSE;
};
void DrawPaperBackground(HDC dc, const RECT* inner, const OEMDEV* s);
void DrawSheet(HDC dc, const RECT* inner, const OEMDEV* s, SheetPlacement* out);
void DrawPageContent(HDC dc, const RECT* content, const OEMDEV* s, BOOL landscape);
void DrawNupFrame(HDC dc, const RECT* content, const OEMDEV* s, BOOL landscape, RECT* frame);
void DrawPageNumbers(HDC dc, const RECT* frame, const OEMDEV* s, BOOL landscape);
void DrawWatermark(HDC dc, const RECT* frame, BOOL faxSheet, const OEMDEV* s, BOOL landscape);
void DrawOverlayMark(HDC dc, const RECT* content, const OEMDEV* s, BOOL landscape);
void DrawBindingMark(HDC dc, const RECT* content, const OEMDEV* s, BOOL landscape);
void DrawPunchMarks(HDC dc, const RECT* content, const OEMDEV* s, BOOL landscape);
void DrawStapleMarks(HDC dc, const RECT* content, const OEMDEV* s, BOOL landscape);
void DrawPaperCaption(HDC dc, const RECT* inner, const void* ctx, HFONT font, const OEMDEV* s);

// The function icon grid (control 1123): fifteen cells, each with its icon
// and its preview tip registered on the page's tooltip window.
void DrawFunctionIconGrid(HDC dc, const RECT* item, HWND dialog, HWND tooltip);
// One icon fitted into a cell: scaled down (keeping its proportions) and
// centred when larger, at the cell's top-left corner otherwise.
void DrawIconCell(HDC dc, const RECT* cell, int image, int mask);

// value / divisor as decimal text (at most 63 characters), trailing zeros
// of the fraction removed.
void FormatScaledDecimal(INT32 value, INT32 divisor, LPWSTR out);
// The display name of a paper id (kind 0 display name, 1 alternate name, 2
// output display name, 3 output alternate name) into out (capacity
// characters); answers unit, set to the paper's inch flag.
BYTE* GetPaperSizeName(INT32 id, const void* ctx, LPWSTR out, size_t capacity, int kind, BYTE* unit);
// Shortens text (length characters) in place with a trailing "..." so that
// it fits the available width.
void FitTextWithEllipsis(HDC dc, LPWSTR text, int length, int textWidth, int available);
