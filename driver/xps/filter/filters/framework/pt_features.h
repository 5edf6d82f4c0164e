// Typed access to the features of a print ticket: one reader or writer per
// feature (PTFeature_Get..., PTFeature_Set..., PTFeature_Remove...), named
// after the feature as the ticket spells it, and the records of the
// composite settings (paper sizes, trays, covers, N-up, shifts, scaling,
// duplex type, binding, media size, per-page list). Readers turn the option
// into an index of a fixed list, and take the print-ticket provider's own
// spelling of an option as well where it differs; writers replace the
// feature by one built from such an index, as the last child of the ticket's
// root.
#pragma once

#include <string>
#include <vector>

#include "print_schema.h"

namespace xpsfw {

// Enumerated readers (0x80070490 when the feature is absent).
HRESULT PTFeature_GetJobQZdmPrintQualityResolutionForFilter(PrintTicketDocument* t, int* index);
HRESULT PTFeature_GetJobDuplexAllDocumentsContiguously(PrintTicketDocument* t, int* index);
HRESULT PTFeature_GetDocumentDuplex(PrintTicketDocument* t, int* index);
HRESULT PTFeature_GetPageQZdmPaperOrientation(PrintTicketDocument* t, int* index);
HRESULT PTFeature_GetPageQZdmOutputTray(PrintTicketDocument* t, int* index);
HRESULT PTFeature_GetPageQZdmRotate180(PrintTicketDocument* t, int* on);
HRESULT PTFeature_GetPageQZdmMediaType(PrintTicketDocument* t, int* index);
HRESULT PTFeature_GetJobQZdmCombinationType(PrintTicketDocument* t, int* index);
HRESULT PTFeature_GetJobQZdmPerPageSetting(PrintTicketDocument* t, int* on);
HRESULT PTFeature_GetJobQZdmPrintQualityPattern(PrintTicketDocument* t, int* index);

// Enumerated writers (an index outside the list: E_INVALIDARG, no change).
HRESULT PTFeature_SetJobDuplexAllDocumentsContiguously(PrintTicketDocument* t, int index);
HRESULT PTFeature_SetDocumentDuplex(PrintTicketDocument* t, int index);
HRESULT PTFeature_SetPageQZdmPaperOrientation(PrintTicketDocument* t, int index);
HRESULT PTFeature_SetPageQZdmDuplexType(PrintTicketDocument* t, int index);
HRESULT PTFeature_SetPageOrientation(PrintTicketDocument* t, int index);
HRESULT PTFeature_SetPageForceFrontSide(PrintTicketDocument* t, int value);
HRESULT PTFeature_SetPageMediaType(PrintTicketDocument* t, int index);
HRESULT PTFeature_SetPageOutputBin(PrintTicketDocument* t, int index);
HRESULT PTFeature_SetPageFilterInsertPageType(PrintTicketDocument* t, int index);
HRESULT PTFeature_SetPageDuplex(PrintTicketDocument* t, int index);

HRESULT PTFeature_RemovePageQZdmPaperOrientation(PrintTicketDocument* t);
HRESULT PTFeature_RemovePageQZdmOutputPaperSize(PrintTicketDocument* t);
HRESULT PTFeature_RemovePageOrientation(PrintTicketDocument* t);
HRESULT PTFeature_RemovePageMediaSize(PrintTicketDocument* t);

// A ticket bound to one private ON/OFF feature.
class PTOnOffFeature : public PrintTicketDocument {
 public:
  PTOnOffFeature(IXMLDOMDocument2* document, const WCHAR* feature);
  virtual ~PTOnOffFeature() = default;
  virtual HRESULT Get(int* on);
  virtual HRESULT Set(int index);
  virtual HRESULT Remove();

 private:
  CXDString feature_;
};

// ---------------------------------------------------------------------------
// Composite settings.

struct PaperSizeInfo {
  std::u16string optionName;
  int deviceNameSlot = kSlotKeywords;
  std::u16string deviceName;
  int Width = 0, Height = 0;
  int WidthDot = 0, HeightDot = 0, PrintableWidthDot = 0, PrintableHeightDot = 0, MarginDot = 0;
};

// Tray indexes: 0 AutoSelect, 1 Manual, 2-6 TRAY1-TRAY5, 7-8 PITRAY1-PITRAY2,
// 9 ManualDuplex (written only), 10 the large-capacity tray (LCT).
struct TrayInfo {
  int tray = 0;
  int deviceNameSlot = kSlotKeywords;
  std::u16string deviceName;
};

struct CoverInfo {
  int enabled = 0;
  int mode = 0;  // 0 Blank, 1 PrintSimplex, 2 PrintDuplex
  int tray = 0;
  int deviceNameSlot = kSlotKeywords;
  std::u16string deviceName;
};
struct CoverSettings {
  CoverInfo front, back;
};

struct Nin1Settings {
  int enabled = 0, type = 0, order = 0, border = 0, borderType = 0, posterMarginLine = 0;
  int bookletBinding = 0, bookletBorder = 0;
};

struct BindShiftSettings {
  int enabled = 0, sameLength = 0, frontLength = 0, backLength = 0, mode = 0;
};

struct ImageShiftSettings {
  int enabled = 0, frontHorizontal = 0, frontVertical = 0, backHorizontal = 0, backVertical = 0;
};

struct ScalingSettings {
  int manual = 0, value = 0;
};

struct CombinationSettings {
  int enabled = 0, type = 0;
};

struct DuplexTypeSettings {
  int type = 0;  // 0 Simplex, 1 Duplex, 2 Booklet, 3 BookletNoreduction
  int bookletBinding = 0, bookletBorder = 0;
};

struct BindingPosition {
  int side = 0;  // 0 auto, 1 left, 2 right, 3 top, 4 bottom
  int edge = 0;  // 0 plain, 1 long edge, 2 short edge
};

struct MediaSizeSpec {
  int width = 0, height = 0;
  std::u16string optionName;
  int optionSlot = kSlotKeywords;
};

struct PerPageSettingEntry {
  int element = 0;
  std::u16string pageNumberText = u"_Undefined_";
  int mode = 0;  // 0 Blank, 1 PrintSimplex, 2 PrintDuplex, 3 Print, 4 BlankFront
};
struct PerPageSettings {
  int on = 0;
  std::vector<PerPageSettingEntry> entries;
};

HRESULT PTFeature_GetPageQZdmPaperSize(PrintTicketDocument* t, PaperSizeInfo* info);
HRESULT PTFeature_GetPageQZdmOutputPaperSize(PrintTicketDocument* t, PaperSizeInfo* info);
HRESULT PTFeature_GetPageQZdmOutputHalfPaperSize(PrintTicketDocument* t, PaperSizeInfo* info);
HRESULT PTFeature_SetPageQZdmOutputPaperSize(PrintTicketDocument* t, const PaperSizeInfo& info);

HRESULT PTFeature_GetPageQZdmInputTray(PrintTicketDocument* t, TrayInfo* tray);
HRESULT PTFeature_SetPageInputBin(PrintTicketDocument* t, const TrayInfo& tray);

HRESULT PTFeature_GetCoverEnabled(PrintTicketDocument* t, const WCHAR* cover, int* enabled);
HRESULT PTFeature_GetCoverMode(PrintTicketDocument* t, const WCHAR* cover, const WCHAR* modeFeature, int* mode);
HRESULT PTFeature_GetCoverTray(PrintTicketDocument* t, const WCHAR* cover, const WCHAR* trayFeature, int* tray);
HRESULT PTFeature_GetTrayDevicePrintTicketName(PrintTicketDocument* t, const WCHAR* trayFeature, int* slot,
                                               std::u16string* name);
HRESULT PTFeature_GetJobQZdmBackCover(PrintTicketDocument* t, CoverSettings* covers);

HRESULT PTFeature_GetPageQZdmNin1(PrintTicketDocument* t, Nin1Settings* s);
HRESULT PTFeature_GetPageQZdmBindShift(PrintTicketDocument* t, BindShiftSettings* s);
HRESULT PTFeature_GetPageQZdmImageShift(PrintTicketDocument* t, ImageShiftSettings* s);
HRESULT PTFeature_GetPageQZdmScaling(PrintTicketDocument* t, ScalingSettings* s);
HRESULT PTFeature_GetPageQZdmDuplexType(PrintTicketDocument* t, DuplexTypeSettings* s);
HRESULT PTFeature_GetJobQZdmPerPageSettingList(PrintTicketDocument* t, PerPageSettings* s);
HRESULT PTFeature_SetPageMediaSize(PrintTicketDocument* t, const MediaSizeSpec& spec);

// A ticket bound to one private binding feature (PageQZdmBindingForFilter,
// PageQZdmBinding).
class PTBindingFeature : public PrintTicketDocument {
 public:
  PTBindingFeature(IXMLDOMDocument2* document, const WCHAR* feature);
  virtual ~PTBindingFeature() = default;
  HRESULT GetPosition(BindingPosition* position);

 private:
  CXDString feature_;
};

}  // namespace xpsfw
