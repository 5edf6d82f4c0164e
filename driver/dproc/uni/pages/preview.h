// The preview pane of the document pages: the paper view (the printed sheet
// as the settings make it, built from the image library's pictures), the
// printer view of the device library, the view switch and web-page buttons,
// and the caption texts.
//
// Pictures are composed off-screen and copied in one transfer. A picture
// that does not load skips its layer; nothing here fails the page.
#pragma once

#include <cstddef>
#include <string>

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

// Scrolling of the preview control. The sheet keeps a list of the page
// dialogs' preview controls (at most 31); a control in the list gets the
// scroll procedure, which moves its bars (10 pixels a line, a page a page)
// and hands every other message to the control's own procedure. Each
// activation and each view switch sets both bars back to nothing to scroll.
void SubclassPreviewControl(INT32 templateId, HWND dialog, const void* ctx);
void ResetPreviewScroll(HWND dialog, const void* ctx);
LRESULT CALLBACK PreviewScrollProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ScrollPreviewHorz(HWND control, WPARAM wParam);
LRESULT ScrollPreviewVert(HWND control, WPARAM wParam);

// What the device library's printer view is told: the document settings
// flag (0 on the printer pages), the device's option table and option area,
// and with the settings the source's key and flags of the output bin,
// centre staple and fold, the cover trays, trimming and the folding mode,
// each a held value while a change is resolved.
#pragma pack(push, 1)
struct PrinterViewRequest {
  BYTE bSettings;
  void* pDeviceOptions;
  void* pOptionArea;
  CHAR szSourceKey[32];
  INT32 nOutBin[12];  // bins 258, 271, 272, 274, 276, 273, 275, 277, 278, 279, 280, 281
  INT32 bCenterStapleFold;
  INT32 bCoverTray1, bCoverTray2;
  INT32 bFold3to6[4];
  INT32 bTrim;
  INT32 bFold15, bFold13, bFold14;
  INT32 bFold1, bFold2;
  INT32 bFold7to12[6];
  INT32 bFolding;
};
#pragma pack(pop)
static_assert(sizeof(PrinterViewRequest) == 177);
static_assert(offsetof(PrinterViewRequest, nOutBin) == 49 && offsetof(PrinterViewRequest, bCenterStapleFold) == 97 &&
              offsetof(PrinterViewRequest, bTrim) == 125 && offsetof(PrinterViewRequest, bFold1) == 141 &&
              offsetof(PrinterViewRequest, bFolding) == 173);
void BuildPrinterViewRequest(BYTE settingsFlag, const void* ctx, PrinterViewRequest* request);

// The Quality page's view: the colour-matching picture of the settings
// (snapshot or current) centred in the item, with the badge of the colour
// pair in two-colour mode.
void DrawQualityView(HDC dc, const RECT* item, const void* ctx, BOOL snapshot);
// Draws the picture of the colour matching centred on the point and answers
// its palette (the caller deletes it), null when the picture does not load.
HPALETTE DrawColorMatchPicture(HDC dc, const OEMDEV* s, int centreX, int centreY);
void DrawTwoColorBadge(HDC dc, const RECT* rect, const OEMDEV* s);

// The paper view of the settings (snapshot or current) into the item
// rectangle.
void DrawPaperView(HDC dc, const RECT* item, const void* ctx, BOOL snapshot);

// One row picture of the per-page settings list: the sheet of the row's
// settings drawn on the rectangle itself, with its punch and staple marks;
// when full also the page content (of the sheet's current settings), the
// N-up frame, the binding, overlay, watermark and duplex marks and the
// sunken frame.
void DrawPerPagePaperView(const OEMDEV* settings, HDC dc, const RECT* rect, const void* ctx, BOOL full);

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
void DrawDuplexMark(HDC dc, const RECT* content, const OEMDEV* s, BOOL landscape);
void DrawBookletCoverMark(HDC dc, const RECT* sheet, const OEMDEV* s, BOOL landscape);
void DrawBookletBadge(HDC dc, const RECT* sheet, const OEMDEV* s, BOOL landscape);
// The spread numbering of the layout modes and of booklets; FALSE (nothing
// drawn) where it does not apply and the plain numbering stands.
int GetLayoutSpreadType(const OEMDEV* s);
BOOL DrawLayoutNumbers(HDC dc, const RECT* frame, const OEMDEV* s, BOOL landscape);
BOOL DrawBookletNumbers(HDC dc, const RECT* frame, const OEMDEV* s, BOOL landscape);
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
// The name of a paper id as GetPaperSizeName gives it, followed for user,
// custom and server papers by their size: "name (WxHmm)" or "name (WxH\")".
std::u16string PaperCaptionLine(INT32 id, const void* ctx, const OEMDEV* s, bool output, int kind);
// Shortens text (length characters) in place with a trailing "..." so that
// it fits the available width.
void FitTextWithEllipsis(HDC dc, LPWSTR text, int length, int textWidth, int available);
