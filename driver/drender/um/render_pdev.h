// The render device record of the fax rendering core: one per device context.
//
// The record is byte-packed and its size and several offsets are fixed: the
// fax UI core receives a copy of the whole record through a printer escape and
// reads fields of it by byte offset. Areas whose fields belong to parts of the
// core that are not built into this library yet are kept as reserved bytes of
// their exact size, so the fixed offsets hold.
#pragma once

#include <cstddef>

#include "dev_settings.h"
#include "oemdev.h"
#include "plat/ddi.h"
#include "plat/types.h"

#pragma pack(push, 1)

constexpr WORD kRenderPdevMarker = 0x8940;
constexpr DWORD kRenderPdevSize = 35576;
constexpr DWORD kFaxDevmodeMarker = 0x28116119;

// The fax DEVMODE: the public DEVMODE, the fax OEMDEV and the end marker.
struct FaxDevmodeBlock {
  BYTE dmPublic[220];
  BYTE reserved220[4];
  OEMDEV_FAX oemdev;
  DWORD endMarker;  // kFaxDevmodeMarker
  BYTE reserved7868[4];
};
static_assert(sizeof(FaxDevmodeBlock) == 7872);

// The job settings block: the fax DEVMODE and the printer's device settings.
struct FaxSettingsContext {
  FaxDevmodeBlock devmode;
  BYTE reserved7872[8];
  DevSettings devSettings;
  BYTE reserved9132[4];
};
static_assert(sizeof(FaxSettingsContext) == 9136);

// The binding values a page is placed with (widths in 0.1 mm).
struct BindingValues {
  BYTE bBinding;
  BYTE nBinding;
  SHORT nBindingUp;
  SHORT nBindingDown;
  BYTE bImgShift;
  BYTE nBindingMode;
};
static_assert(sizeof(BindingValues) == 8);

// The values of an N-up group saved at its first page.
struct NupGroupValues {
  BYTE saved;
  BYTE orientation;
  BYTE rotate180;
  BindingValues binding;
};
static_assert(sizeof(NupGroupValues) == 11);

// The page geometry record: ten 32-bit values, oriented as printed.
struct PageGeometry {
  LONG paperWidth;        // 0.1 mm
  LONG paperLength;       // 0.1 mm
  LONG printableWidth;    // 0.1 mm
  LONG printableLength;   // 0.1 mm
  LONG paperWidthDots;
  LONG paperLengthDots;
  LONG printableWidthDots;
  LONG printableHeightDots;
  LONG printableLeftDots;
  LONG printableTopDots;
};
static_assert(sizeof(PageGeometry) == 40);

// The device block: the device's fixed properties.
struct DeviceBlock {
  DWORD orientation;  // 1 portrait, 2 landscape
  DWORD resolutionH;  // dots per inch
  DWORD resolutionV;
  DWORD resolutionPair;
  BYTE halftoneHeader[132];  // copy of the printer's halftone header
  BYTE devSettingsTail[24];  // device settings bytes 1228 to 1251
  DWORD copyCount;
  DWORD outputCapacity;  // 512: the job output buffer
  DWORD surfaceKind;     // 2: device-managed surface
  DWORD colorFormat;     // 2: RGB palette
  DWORD drawMasks[3];    // 73, 8194, 475123
};
static_assert(sizeof(DeviceBlock) == 200);

// One remembered attribute block of the state cache.
enum : BYTE {
  kSlotUnknown = 255,
  kSlotNull = 1,
  kSlotValue = 2,        // grey value, palette or dash array
  kSlotRgb = 3,          // RGB value
  kSlotPattern = 4,      // pattern selection
  kSlotRasterPattern = 5 // raster pattern being defined
};

struct XLAttrSlot {
  BYTE kind;
  BYTE reserved1;
  WORD length;  // bytes in copy
  BYTE reserved4[4];
  BYTE* copy;  // heap copy of the bytes compared, or null
};
static_assert(sizeof(XLAttrSlot) == 16);

// Forms of the last SetColorSpace.
enum : BYTE { kColorSpaceUnknown = 255, kColorSpacePlain = 1, kColorSpacePalette = 2 };

struct XLColorSpaceSlot {
  BYTE form;      // kColorSpace*
  BYTE space;     // 1 grey, 2 RGB
  BYTE allWhite;  // every palette entry is white
  BYTE reserved3;
  WORD length;  // bytes in palette
  BYTE reserved6[2];
  BYTE* palette;
};
static_assert(sizeof(XLColorSpaceSlot) == 16);

// The clip mode cached when the printer's is not known (after PopGS).
constexpr BYTE kClipModeUnknown = 0xFF;

// The graphics state already sent on the current page.
struct XLStateCache {
  DWORD rop3;  // above 255: unknown
  SHORT penWidth;
  BYTE paintTxMode;
  BYTE sourceTxMode;
  BYTE lineJoinSent;
  BYTE lineCapSent;
  BYTE fillMode;
  BYTE clipMode;  // kClipModeUnknown: not known
  DWORD pageClipState;  // 0 must be set again, 1 page clip, other: set
  SHORT patternId;
  BYTE reserved18[2];
  DWORD patternChanged;
  DWORD patternForeground;
  DWORD patternBackground;
  // Character state: scale, shear, bold value and angle, font selection.
  FLOAT charScaleX;
  FLOAT charScaleY;
  FLOAT charShearX;
  FLOAT charShearY;
  FLOAT charBoldValue;
  SHORT charAngle;
  BYTE reserved54[2];
  DWORD fontSelection;
  CHAR fontName[64];
  BYTE reserved124[4];
  XLAttrSlot brush;
  XLAttrSlot pen;
  XLColorSpaceSlot colorSpace;
  XLAttrSlot lineDash;
  DWORD penIsWhite;
  DWORD blankPatternCount;
  SHORT* blankPatterns;
  DWORD pageDrawn;
  BYTE reserved212[4];
};
static_assert(sizeof(XLStateCache) == 216);

// The job output buffer: a block of the band arena whose data starts at
// byte 1024 of the block.
constexpr size_t kJobOutputDataOffset = 1024;

// Job state bits.
constexpr DWORD kJobBegun = 0x1;
constexpr DWORD kJobPageOpen = 0x2;
constexpr DWORD kJobDataPassed = 0x4;
constexpr DWORD kJobOutputStopped = 0x8;
constexpr DWORD kJobPageSent = 0x10;
// A write to the capture stream failed: the recording has lost bytes, and no
// further byte is recorded until the state bits are cleared at the end of the
// document.
constexpr DWORD kJobCaptureLost = 0x20;

// Ink marks word bits.
constexpr DWORD kInkText = 0x1;
constexpr DWORD kInkImage = 0x2;
constexpr DWORD kInkCloseSubPath = 0x4;
constexpr DWORD kInkPaintPath = 0x8;
constexpr DWORD kInkBezierPath = 0x20;
constexpr DWORD kInkLinePath = 0x40;
constexpr DWORD kInkBezierRelPath = 0x80;
constexpr DWORD kInkLineRelPath = 0x100;
constexpr DWORD kInkRectanglePath = 0x400;
constexpr DWORD kInkRectangle = 0x1000;

struct SpoolBufferFile;
struct FontRegistry;
struct DeviceFontTable;
struct ColorSettingCommands;
struct WatermarkLists;
struct StoredStreamRecord;
struct FaxCommandState;
struct ClipPathCache;

struct RenderPdev {
  // 1. Identity.
  WORD marker;  // kRenderPdevMarker
  BYTE reserved2[2];
  DWORD size;  // kRenderPdevSize
  // 2. The job settings block.
  FaxSettingsContext settings;
  // 3. Every part reads the job's settings through this pointer.
  FaxSettingsContext* pSettings;
  // 4. The device block.
  DeviceBlock device;
  BYTE reserved9352[2960];
  // 5. Texts and the spooler job id.
  WCHAR printerName[260];
  WCHAR logicalAddress[260];
  WCHAR documentName[260];
  WCHAR fourthText[260];
  DWORD jobId;
  // 6. Page geometry: the current record and two copies, and the band layout
  // parameters.
  PageGeometry geometry[3];
  BYTE geometryExtra[16];
  BYTE bandLayout[32];
  // 7. The three default fonts (LOGFONTW each) and the device-font count and
  // flags.
  BYTE defaultFonts[3][92];
  DWORD deviceFontCount;
  DWORD deviceFontFlags;
  // 8. Handles.
  HANDLE hPrinter;
  HDEV hdev;
  HPALETTE hpalDefault;
  HSURF hsurf;
  HMODULE hFontModule;
  RenderPdev* self;
  BYTE reserved14896[1080];
  // 9. Page counters, band state, output block, halftone and colour records.
  DWORD pagesStarted;
  DWORD pagesOfJob;
  DWORD pagesOfDevice;
  DWORD bandSize;
  BYTE bands[129][48];
  DWORD bandCount;
  DWORD currentBand;
  POINTL bandOrigin;
  DWORD banding;
  BYTE resolutionCopies[20];
  BYTE* outputBlock;  // band arena block; data from kJobOutputDataOffset
  DWORD outputCapacity;
  DWORD outputFill;
  DWORD jobState;
  BYTE halftoneRecords[264];
  BYTE builtinHalftoneHeader[132];
  BYTE colorAdjustment[24];
  // 10. The encoder's state cache and the drawing state.
  XLStateCache xl;
  DWORD charDownloadOpen;
  DWORD fontBytesSent;
  DWORD inkMarks;
  DWORD ignoreInk;
  DWORD inserting;
  DWORD brushIsWhite;
  INT compressPreset;   // -1, 0 (delta row), 1 (RLE), 2 (JPEG), 3
  INT jpegSampling;     // 0 2x2, 1 2x1, 2 1x1
  INT jpegQuality;
  BYTE reserved22916[4];
  HMODULE hJpegModule;  // held only during one JPEG image
  BYTE drawingState[4624];
  DWORD nupPageCounter;
  BYTE reserved27556[196];
  // 11. Job and page state.
  DWORD recording;
  DWORD bufferedJob;
  SpoolBufferFile* captureStream;
  SpoolBufferFile* jobStream;
  StoredStreamRecord* storedPages;
  BYTE reserved27784[16];
  DWORD storedPageCount;
  BYTE reserved27804[16];
  DWORD sideCounter;
  BYTE reserved27824[32];
  DWORD jobValue;
  BYTE reserved27860[8];
  DWORD tabCounter;
  BYTE reserved27872[16];
  DWORD tabPaperWords[4];
  BYTE reserved27904[40];
  BYTE* faxJobBlock;
  WORD recipientCount;
  BYTE reserved27954[6];
  BYTE* recipients;
  BYTE* coverSheet;
  BYTE reserved27976[80];
  DWORD dropJob;
  DWORD suppressOutput;
  HANDLE hFormFile;
  // Job records (1 header, 2 trailer) of the recorded job.
  StoredStreamRecord* jobRecords;
  DWORD jobRecordCount;
  BYTE headerWritten;   // the job header was produced for this document
  BYTE headerRecorded;  // the recorded job holds a header record
  BYTE pageDuplex;      // duplex value of the current page
  BYTE lastDuplex;      // duplex value of the last BeginPage
  BYTE pageSnapshot[520];  // PageSettingsSnapshot of the page being recorded
  DWORD secondJobId;       // set only by a non-zero job id, cleared at the end
  SHORT lastMediaSource;   // of the last BeginPage; -1 none yet
  SHORT lastMediaType;
  SHORT lastCopies;
  SHORT pageCopiesOverride;
  DWORD sidesTimesCopies;
  DWORD newSheet;
  DWORD groupOpen;
  DWORD skipReplay;
  SHORT sheetOrientation;
  BYTE sheetOrientationFixed;
  BYTE reserved28639;
  DWORD pageExtentX;  // the across and down dot counts of the capabilities
  DWORD pageExtentY;
  RECTL* inkedRects;  // the page's inked rectangles (page coverage)
  DWORD inkedRectCount;
  DWORD inkedRectCapacity;
  DWORD inkedArea;
  DWORD bandRowBytes;
  DWORD surfaceFormat;
  DWORD bandDirection;
  DWORD minBands;
  DWORD maxBands;
  DWORD forcedBanding;
  DWORD coverSheetPerRecipient;
  WORD recipientIndex;
  BYTE reserved28698[2];
  BYTE* interSheetList;
  BYTE jobTime[16];
  CHAR jobIdText[27];
  CHAR dateText[9];
  // A capture begun by the fax UI core: the stream and recording flag it
  // replaced, restored at its end.
  SpoolBufferFile* savedCapture;
  DWORD savedRecording;
  // The fax cover-sheet pages stored by the fax UI core, their paper id and
  // the two size pairs that came with them.
  StoredStreamRecord* coverPages;
  DWORD coverPageCount;
  SHORT coverPaperId;
  BYTE captureOpen;  // a capture of the fax UI core is in progress
  BYTE reserved28787;
  LONG coverSizes[4];
  // The first page's values of the N-up group being placed: the later pages
  // of the group are placed with them.
  NupGroupValues nupGroup;
  BYTE overlayDefined;  // the job's form streams are defined in this replay
  // An inserted page of the fax UI core: the side counter before it, and
  // while it is captured on its own the capture stream and recording flag it
  // replaced; a captured inserted page kept for the next page written
  // directly.
  BYTE insertCaptureOpen;
  DWORD savedInsertSides;
  DWORD savedInsertRecording;
  SpoolBufferFile* savedInsertCapture;
  SpoolBufferFile* insertedPage;
  // The model's colour-setting command lists, read at every job set-up
  // (drv_internal.h).
  ColorSettingCommands* colorSettingCommands;
  // The registered watermark lists (printer, user, order), read at the job
  // set-up (drv_internal.h).
  WatermarkLists* watermarkLists;
  // The copy-protect tile recorded as the stream "CP0" (0 until recorded),
  // and the flag the page sequencing sets around sides that must not carry
  // the pattern (blank booklet sides, unprinted covers).
  DWORD copyProtectTileWidth;
  DWORD copyProtectTileHeight;
  BYTE noCopyProtect;
  BYTE reserved28866[3];
  // The inter-sheet entry whose tab text the current tab page carries.
  DWORD tabEntryIndex;
  BYTE reserved28873[7];
  // The clip path written last (xl_clip.cpp); null when none is in force.
  ClipPathCache* clipPathCache;
  BYTE reserved28888[1504];
  // The printer's resident fonts (xl_font.h), read from ZEMRAS_F.
  DeviceFontTable* deviceFonts;
  // The fonts downloaded into the printer (xl_font.h) and the budget's
  // limit, the model's "FontMemorySize" (0: no budget).
  FontRegistry* fontRegistry;
  DWORD fontMemoryLimit;
  BYTE reserved30412[4];
  // 12. The second marker.
  WORD marker2;  // kRenderPdevMarker
  // 13. The job's model command file and the job header's state (xl_pjl.h).
  FaxCommandState* commands;
  BYTE commandState[678];
  // 14. The job's middle-server authentication record.
  BYTE middleServerAuth[4472];
};

static_assert(sizeof(RenderPdev) == kRenderPdevSize);
static_assert(offsetof(RenderPdev, settings) == 8);
static_assert(offsetof(RenderPdev, settings.devmode.oemdev) == 232);
static_assert(offsetof(RenderPdev, settings.devmode.endMarker) == 7872);
static_assert(offsetof(RenderPdev, settings.devmode.oemdev) + 7426 == 7658);  // FaxSettings
static_assert(offsetof(RenderPdev, settings.devSettings) == 7888);
static_assert(offsetof(RenderPdev, settings.devSettings.DevOption) == 8020);
static_assert(offsetof(RenderPdev, jobId) == 14392);
static_assert(offsetof(RenderPdev, geometry) + 2 * sizeof(PageGeometry) + offsetof(PageGeometry, printableWidthDots) == 14500);
static_assert(offsetof(RenderPdev, geometry) + 2 * sizeof(PageGeometry) + offsetof(PageGeometry, printableHeightDots) == 14504);
static_assert(offsetof(RenderPdev, pagesOfJob) == 15980);
static_assert(offsetof(RenderPdev, outputBlock) % 8 == 0);
static_assert(offsetof(RenderPdev, xl) % 8 == 0);
static_assert(offsetof(RenderPdev, hJpegModule) % 8 == 0);
static_assert(offsetof(RenderPdev, clipPathCache) == 28880);
static_assert(offsetof(RenderPdev, nupPageCounter) == 27552);
static_assert(offsetof(RenderPdev, recording) == 27752);
static_assert(offsetof(RenderPdev, storedPageCount) == 27800);
static_assert(offsetof(RenderPdev, sideCounter) == 27820);
static_assert(offsetof(RenderPdev, jobValue) == 27856);
static_assert(offsetof(RenderPdev, tabCounter) == 27868);
static_assert(offsetof(RenderPdev, tabPaperWords) == 27888);
static_assert(offsetof(RenderPdev, faxJobBlock) == 27944);
static_assert(offsetof(RenderPdev, recipientCount) == 27952);
static_assert(offsetof(RenderPdev, recipients) == 27960);
static_assert(offsetof(RenderPdev, coverSheet) == 27968);
static_assert(offsetof(RenderPdev, hFormFile) == 28064);
static_assert(offsetof(RenderPdev, marker2) == 30416);
static_assert(offsetof(RenderPdev, pageSnapshot) == 28088);
static_assert(offsetof(RenderPdev, inkedRects) == 28648);
static_assert(offsetof(RenderPdev, savedCapture) == 28760);
static_assert(offsetof(RenderPdev, nupGroup) == 28804);
static_assert(offsetof(RenderPdev, middleServerAuth) == 31104);

#pragma pack(pop)

// The validity test every entry point makes: both markers and the size.
bool IsValidRenderPdev(const RenderPdev* pdev);

// The job's settings.
inline const OEMDEV_FAX& PdevOemdev(const RenderPdev* pdev) { return pdev->pSettings->devmode.oemdev; }
// The job prints in grey (every brush, pen, picture and palette, and the
// pages the engine renders for it, as the driver reports them); else in
// RGB. The one decision of the job's colour, from its settings.
inline bool IsMonochromeJob(const OEMDEV_FAX& s) { return s.nColorMode == 1; }
