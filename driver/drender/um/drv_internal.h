// The rendering core's driver side: the process-wide model data, the render
// device's life cycle, the drawing surface, the job and page sequencing, the
// blits and the escapes. Shared by the files of the driver; the entry points
// themselves are reached through the function table (drv_entry.cpp).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "color_setting_commands.h"
#include "watermark_store.h"
#include "plat/ddi.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "render_pdev.h"
#include "xl_output.h"

// ---- Process-wide model data ------------------------------------------------

// One paper of the model's paper list (sizes and margins in 0.1 mm).
struct RenderPaper {
  INT32 id = 0;
  CHAR key[32] = {};
  WCHAR name[32] = {};  // display name
  LONG width = 0;
  LONG length = 0;
  LONG margin[4] = {};  // left, top, right, bottom
  bool longEdge = false;  // the paper is bound on its long edge by default
  // The margins above are given (else the model's default margins hold).
  bool marginsGiven = false;
  // Sizes in dots at given resolutions: {resolution, width, length}.
  int resolutionSizeCount = 0;
  LONG resolutionSizes[6][3] = {};
  // Margins in dots at given resolutions, when given: {resolution, left,
  // top, right, bottom}.
  bool resolutionMarginsGiven = false;
  LONG resolutionMargins[6][5] = {};
  // A sheet of this paper holds two pages of another paper side by side:
  // that paper's key, id and page size (0.1 mm).
  bool twice = false;
  CHAR twiceKey[32] = {};
  INT32 twiceId = 0;
  LONG twiceWidth = 0;
  LONG twiceLength = 0;
};

struct RenderModelData {
  std::vector<RenderPaper> papers;
  INT32 defaultPaperId = 9;
  INT32 defaultOutPaperId = -1;
  LONG defaultWidth = 2100;
  LONG defaultLength = 2970;
  LONG defaultMargin[4] = {43, 43, 43, 43};
  // The default margins in dots at given resolutions (those of the default
  // paper): {resolution, left, top, right, bottom}; resolution 0 is unused.
  LONG defaultResolutionMargins[6][5] = {};
  // The ids of the model's output paper list ("OutPaperSize"); empty when
  // the model has none.
  std::vector<INT32> outPapers;
  // User sizes (0.1 mm): the user-paper range, the long-paper range when the
  // model uses long papers, and the absolute limits of the "UserPaper"
  // entry (0: no limit).
  bool userRange = false, longRange = false;
  LONG userMin[2] = {}, userMax[2] = {};
  LONG longMin[2] = {}, longMax[2] = {};
  LONG absoluteMin[2] = {}, absoluteMax[2] = {};
  // The large-paper range, when the model takes large custom papers.
  bool largeRange = false;
  LONG largeMin[2] = {}, largeMax[2] = {};
  // The resolution list in display order.
  struct Resolution {
    LONG h, v, hv, bits;
  };
  std::vector<Resolution> resolutions;
  // The ids of the media types and of the paper sources the model offers.
  std::vector<INT32> mediaTypes, paperSources;
  // The copy-protect texts: the built-in keys "CPDE_String1" to
  // "CPDE_String8" and "CPDE_Custom" with empty texts, or those the model's
  // "CPDE_String" table names, in its order, with its texts.
  struct CopyProtectText {
    CHAR key[44];
    WCHAR text[49];
  };
  std::vector<CopyProtectText> copyProtectTexts;
  // The default watermark font's name (the "WM_Font" table's default).
  WCHAR watermarkFont[32] = {};
  // The cover-sheet sizes in display order: ten entries, the list ending at
  // the first whose key is empty. Each names one of the nine built-in sizes
  // (its index 0 to 8), the model paper it prints on and its display name.
  struct CoverSize {
    CHAR key[32];
    INT32 index;
    WCHAR name[48];
    CHAR paperKey[32];
    INT16 paperId;
  };
  std::vector<CoverSize> coverSizes;
  // The maker name of the per-user registry paths: the built-in one unless
  // the model's "RegistryKeySetting" gives its own.
  WCHAR vendorName[128] = u"ORVENTA";
  WORD maxCopies = 999;     // the "Copies" range maximum
  bool monochrome = false;  // the device prints in black only ("ColorDevice" Mono)
  DWORD xlClass = 2;      // PCL XL class and revision of the model
  // How a watermark behind the page is drawn ("Watermark_DrawType": TYPEn
  // gives n, another value 1, none 0): 2 draws it solid and darkening, any
  // other a screen of squares of its colour and white.
  INT32 watermarkDrawType = 0;
  DWORD xlRevision = 0;
  DWORD languageCode = 0;  // the model's language identifier ("Country"), 0 none
  // The {key, value} pairs of the tables "DevInfo" and "FeatureSetting".
  std::vector<std::pair<std::string, std::string>> pairs;
  // The device options in the order of the model's "DeviceOption" table
  // (the order of the selections in the DevOptionArea), each with the keys
  // of its options in the order of its own table.
  struct DeviceOption {
    std::string key;
    std::vector<std::string> options;
  };
  std::vector<DeviceOption> deviceOptions;
  // Long paper: the long-paper mode ("LongPaperMode" of "DevInfo", 0 when
  // absent; 2 and 3 limit the printable width) and the maximum printable
  // width in 0.1 mm ("PrintableWidth" of "DevInfo", 0 when absent), with the
  // machines whose "MachineInfo" record gives a width of their own.
  INT32 longPaperMode = 0;
  LONG printableWidth = 0;
  std::vector<std::pair<std::string, LONG>> machinePrintableWidths;
  // The printer's font memory that downloads may use, in bytes, of the
  // machines whose "MachineInfo" record gives "FontMemorySize".
  std::vector<std::pair<std::string, DWORD>> machineFontMemory;
};

// Takes a reference, loading the model data (ZEMRAS_D.WRB beside the core)
// at the first; false when the file is missing or unreadable.
bool LoadRenderModelData();
// The same from a model data file given by its path.
bool LoadRenderModelDataFile(const WCHAR* path);
// Gives a reference back; the data are freed at the last.
void ReleaseRenderModelData();
// The path of the model data file while a reference is held; null otherwise.
const WCHAR* RenderModelPath();
// Device option selections by key: true when a device option with the
// feature key has the option with the option key selected; the selection
// of every device option with the feature key set to the option with the
// option key (true when any was set).
bool IsFeatureOptionSelected(const DevOptionArea& area, const char* feature, const char* option);
bool SelectDevOptionByKey(DevOptionArea* area, const char* feature, const char* option);
// The installed machine: the key of the option that the device option
// "OpMachine" selects; empty when the model has no such option or the
// selection is outside its list.
std::string InstalledMachine(const DevOptionArea& area);
// The model's maximum printable width (0.1 mm) for the installed machine:
// the width of the machine's "MachineInfo" record when it gives one, else
// the model's own; 0 when neither does. Asked at every use of the maximum,
// so a change of the device options counts at once.
LONG GetPrintableWidthByMachine(const DevOptionArea& area);
// The font download budget in bytes for the installed machine: the
// "FontMemorySize" of the "MachineInfo" records whose name equals the
// machine's over the shorter of the two (the last such record counts); 0
// (no budget) without an installed machine or such a record.
DWORD FontMemoryByMachine(const DevOptionArea& area);
// The data while a reference is held; null otherwise.
const RenderModelData* RenderModel();
const RenderPaper* FindRenderPaper(INT32 id);
// The value of a model pair (key without regard to case), or null.
const char* FindModelPair(const RenderModelData& m, const char* key);
// A model switch: its pair holds "Enable" or a nonzero number. A missing
// pair, or one of "Disable", is off.
bool ModelSwitch(const char* key);
// The same on model data that is being built.
bool ModelSwitchIn(const RenderModelData& m, const char* key);
// The model's support switches by index: 0 device booklet, 1 image shift,
// 2 front cover, 3 back cover, 4 transparency interleave.
bool ModelSupport(int index);
// The model binds on any of the four edges ("BindingEdge" is "4Bind").
bool ModelFourEdgeBinding();

// ---- Settings and geometry ------------------------------------------------

constexpr DWORD kFaxDevmodeSize = 7872;
constexpr WORD kFaxDriverExtra = 7652;
constexpr WORD kFaxSpecVersion = 0x401;

// The envelope test of a fax DEVMODE (size, marker, settings header and
// checksum).
bool IsValidFaxDevmode(const DEVMODEW* dm, size_t available);
// The job's settings block from the printer's stored settings and the
// application's DEVMODE; false when the printer's settings are unusable.
bool ResolvePdevDevmode(FaxSettingsContext* out, const DEVMODEW* app, HANDLE printer);
// The public fields of an application's DEVMODE merged into the job's
// settings (orientation, paper, media type, copies, paper source,
// resolution), the output paper and resolution checks, and the public
// fields refreshed from the result with the printer's name.
void MergePublicDevmode(FaxSettingsContext* b, const DEVMODEW* dm, const std::u16string& printerName);
void SyncPublicDevmode(FaxSettingsContext* b, const std::u16string& printerName);
// The job owner's registry key (HKEY_USERS\<SID>\sub, HKEY_CURRENT_USER
// when no token can be read), created when asked; the registry error code.
LONG OpenTokenUserRegistryKey(bool create, const std::u16string& sub, HKEY* out);
// The page geometry of the settings' paper in the given orientation: the
// settings' size and margins in 0.1 mm; the margins in dots and the sizes
// in dots from the paper's model entry (its records for the resolution),
// else from the model's default margins and the size.
void CalcPrintableArea(PageGeometry* g, const OEMDEV_FAX& s, int orientation);
// The page geometry of the output paper (the sheet) in the given
// orientation: the output paper's size and margins, or the paper's when the
// output paper is the paper or is not known. "Use the paper size" (357) with
// a paper the model's output paper list lacks is the default output paper.
void CalcPageGeometry(PageGeometry* g, const OEMDEV_FAX& s, int orientation);
// The output paper choice prints on the document's paper: 358, and 356 and
// 357 unless the job's pages go on a sheet that holds two of them.
bool IsOutputPaperSameAsPaper(const OEMDEV_FAX& s);
// The capabilities the device reports to the engine (GDIINFO, at most size
// bytes, the rest of the buffer zeroed) from the page geometry and the
// settings; the across and down dot counts are kept as the page extent.
void FillGdiInfo(void* buffer, ULONG size, RenderPdev* pdev);
// The model's default margins in dots at the resolutions across (rh) and
// down (rv): its record for rh, else its 0.1 mm margins converted, left and
// right at rh, top and bottom at rv.
void GetDefaultMarginsDots(LONG rh, LONG rv, LONG out[4]);
// The page a sheet holds two of side by side (0.1 mm), with the sheet's
// margins and model entry.
struct SpecialPaper {
  INT32 id = 0;
  LONG width = 0, length = 0;
  LONG margin[4] = {};
  const RenderPaper* entry = nullptr;
};
// The page of a sheet that holds two, when the job prints that way
// (combination, adhesive binding, or booklets the device does not make).
bool LookupOutputPaper(const OEMDEV_FAX& s, SpecialPaper* out);
// The paper in effect for an output paper choice: the paper for 356 and
// 357; for 358 the sheet that holds two of the paper (the paper itself for
// user sizes or when the model has none); any other choice itself.
INT16 GetEffectiveOutPaperSize(INT16 paper, INT16 out);
// The output paper's size and margins (0.1 mm); false when the model does
// not know it.
bool GetPaperExtent(const OEMDEV_FAX& s, LONG size[2], LONG margin[4]);
// The id of the paper in effect, its size and margins (0.1 mm) and its model
// entry (the custom-size entry for user sizes, user papers and forms); false
// without an entry.
bool GetEffectivePaperInfo(const OEMDEV_FAX& s, INT32* id, LONG size[2], LONG margin[4], const RenderPaper** entry);
// The user-size limits (0.1 mm): the user range joined with the long-paper
// range, held within the model's absolute limits.
void GetCustomPaperLimits(LONG minimum[2], LONG maximum[2]);
// The size of a user paper as the job header gives it: the user paper's
// number (1 to 10, else 0), its unit (0: 0.1 mm, else the unit in which it
// was entered, the size then in thousandths of an inch) and size. False for
// a paper that is not a user size or that the model cannot describe.
struct CustomPaperBlock;
bool ResolveCustomPaperSize(const OEMDEV_FAX& s, const CustomPaperBlock* papers, INT* number, BYTE* unit,
                            LONG size[2]);
// The N-up kind: nNup when bNup is set and it is not a poster, else 0.
INT GetLayoutKind(const OEMDEV_FAX& s);
// Margin and extent conversions of 0.1 mm lengths at a resolution.
inline LONG MarginDots(LONG r, LONG m) { return r * ((m * 1000 + 127) / 254) / 1000; }
inline LONG ExtentDots(LONG r, LONG m) { return static_cast<LONG>(int64_t(r) * m / 254); }

// A byte of the settings record by its offset.
inline BYTE OemByte(const OEMDEV_FAX& s, size_t offset) { return reinterpret_cast<const BYTE*>(&s)[offset]; }

// ---- Page placement (drv_place.cpp) ----------------------------------------

// The N-up layout table: pages a side, sheet orientation for a portrait and a
// landscape page, columns and rows on a landscape sheet, on a portrait sheet.
// Record n serves N-up mode n, record 6 booklets.
struct NupLayout {
  INT pages, sheetForPortrait, sheetForLandscape, colsLandscape, rowsLandscape, colsPortrait, rowsPortrait;
};
inline constexpr NupLayout kNupLayoutTable[7] = {
    {1, 1, 2, 1, 1, 1, 1}, {2, 2, 1, 2, 1, 1, 2}, {4, 1, 2, 2, 2, 2, 2}, {6, 2, 1, 3, 2, 2, 3},
    {9, 1, 2, 3, 3, 3, 3}, {16, 1, 2, 4, 4, 4, 4}, {2, 2, 1, 2, 1, 1, 2},
};
// The layout record of booklets.
inline constexpr INT kBookletLayout = 6;
// The N-up mode of the settings: nNup 1 to 5 when bNup is set; anything else
// (the poster modes 7 to 9 and values the table does not hold) is 0.
inline INT NupMode(const OEMDEV_FAX& s) { return s.bNup && s.nNup >= 1 && s.nNup <= 5 ? s.nNup : 0; }
// A poster job: bNup with nNup 7 to 9 (2 x 2 to 4 x 4 sides a page).
inline bool IsPoster(const OEMDEV_FAX& s) { return s.bNup && s.nNup >= 7 && s.nNup <= 9; }
// A booklet job: nDuplex 3 or 4 on a model that makes booklets.
inline bool IsBookletJob(const OEMDEV_FAX& s) { return (s.nDuplex == 3 || s.nDuplex == 4) && ModelSupport(0); }
// The job's pages are imposed (several pages a side: N-up or booklet).
bool IsImposed(const RenderPdev* pdev);
// Two settings need different sheets (paper, output paper, media type, tray,
// duplex or binding class).
bool CompareSheetSettings(const OEMDEV_FAX& a, const OEMDEV_FAX& b);
// Two settings differ in their page layout (N-up mode, cell order or
// booklet order).
bool CompareLayoutSettings(const OEMDEV_FAX& a, const OEMDEV_FAX& b);

// The edge code of a binding position: the position itself, or with the
// model's four-edge binding the edge it lands on for the orientation and
// the rotation flag (1 when landscape pages turn the other way).
LONG GetBindingEdgeCode(int orientation, int rotated, int position, bool fourEdges);
// The automatic binding position (14) made definite: 15 (left) or 17 (top),
// from the paper in effect and the orientation.
INT ResolveAutoBindingPosition(const OEMDEV_FAX& s, INT16 paper, INT16 outPaper, int orientation);
// The scale that fits the page's printable area into the output paper's.
LONG GetFitScale(const RenderPdev* pdev);
// The reduction that leaves room for the binding gutter (nBindingMode 1),
// else 1000000.
LONG GetGutterFitScale(const RenderPdev* pdev);
// The zoom percentage from the document paper to another output paper of an
// imposed job; 100 otherwise.
LONG GetImposedZoom(const RenderPdev* pdev);
// The zoom scale of a page that is not fitted (nScale, in millionths).
LONG PageZoomScale(const RenderPdev* pdev);
// The binding values the current page is placed with: its own, or those of
// its N-up group's first page.
BindingValues PageBindingValues(const RenderPdev* pdev);
// Saves the current page's binding values as its N-up group's.
void SaveGroupBinding(RenderPdev* pdev);
// The gutter and image-shift offsets of the current page (dots).
POINTL GetPageShiftOffsets(const RenderPdev* pdev);
// The origin of a page placed alone on its side (dots).
POINTL GetPageOrigin(const RenderPdev* pdev);
// The page fitted to the output paper and centred on it (dots).
void GetFitPageRect(const RenderPdev* pdev, RECTL* rect);
// Page origin, scale and page clip of a page placed alone on its side.
void PlacePage(RenderPdev* pdev);

// ---- User streams and overlay forms ----------------------------------------

// The transfer buffer of a replay and of the user streams.
inline constexpr DWORD kTransferSize = 65536;
// RemoveStream, which the encoder's operator table does not hold.
inline constexpr BYTE kOpRemoveStream = 0x5F;
// A stream name operator: StreamName and the operator byte.
BOOL XL_StreamNameOp(RenderPdev* pdev, const char* name, BYTE op);
// The bytes of a record as the user stream of the given name, through a
// buffer of kTransferSize bytes; false when a read failed (no EndStream then).
bool WriteUserStream(RenderPdev* pdev, const StoredStreamRecord& r, const char* name, BYTE* buffer);
// The job prints on one of the user's overlay forms.
bool JobUsesOverlay(const OEMDEV_FAX& s);
// Loads the job's forms and defines their streams "O<n>" (a form that cannot
// be loaded is left out).
void DefineOverlayStreams(RenderPdev* pdev, BYTE* buffer);
// The form on the current side, when the side's page number asks for it.
void ExecuteOverlay(RenderPdev* pdev);
// The first page of a job that creates a form, into the form file handed
// over by the fax UI core, which is then closed; false when a read or write
// failed.
bool WriteCreatedForm(RenderPdev* pdev, BYTE* buffer);
// The printer's per-user key: "Software\<vendor>\<driver>\<printer>".
bool PrinterUserKeyPath(HANDLE printer, std::u16string* path);
// The model's colour-setting command lists of a job (table
// "ColorSettingCommand"), read again at every job set-up; the job header's
// colour sections choose from them.
struct ColorSettingCommands {
  std::vector<ColorSettingList> lists;
};
// Reads the lists into the record (the old ones freed first); without the
// model data or the table the record holds none. False only when memory
// runs out.
bool LoadColorSettingCommands(RenderPdev* pdev);
void FreeColorSettingCommands(RenderPdev* pdev);
// The registered watermarks of a job: the printer's (at most 30), the job
// owner's (at most 20) and the owner's order of both (at most 50).
struct WatermarkLists {
  std::vector<OemDev_WmkInfo> printer;
  std::vector<OemDev_WmkInfo> user;
  std::vector<WMOrderRecord> order;
};
inline constexpr size_t kMaxPrinterWatermarks = 30, kMaxUserWatermarks = 20, kMaxWatermarkOrder = 50;
// Reads the lists into the record when it holds none; false only when
// memory runs out.
bool LoadWatermarkLists(RenderPdev* pdev);
// The job's watermark record becomes the registered watermark at the job's
// place in the order list (a place beyond the list is the first), unless it
// already has that watermark's title and text.
void RefreshJobWatermark(RenderPdev* pdev);
void FreeWatermarkLists(RenderPdev* pdev);
// The job owner's per-page list of the settings (when they use one) gives
// some page a tab text.
bool JobOwnerHasTabText(const RenderPdev* pdev);

BOOL XL_SetPageOrigin(RenderPdev* pdev, SHORT x, SHORT y);
// The origin with each coordinate held to 16 bits.
void XL_SetPageOriginClamped(RenderPdev* pdev, LONG x, LONG y);
BOOL XL_SetPageScale(RenderPdev* pdev, LONG sx, LONG sy);
// The page clip, once per page (xl_page_clip.cpp): the whole page for a page
// at its own size, else the printable area the page has.
BOOL XL_SetPageClip(RenderPdev* pdev);

// ---- Surface and bands -----------------------------------------------------

bool CreateBandingSurface(RenderPdev* pdev);
void DeleteBandingSurface(RenderPdev* pdev);
void ComputeBandLayout(RenderPdev* pdev, DWORD bands, SIZEL* bandSize, DWORD* rowBytes);
void MeasurePageCoverage(RenderPdev* pdev);
// Appends a rectangle to the page's inked rectangles (gated by the blank
// ratio conditions); 1 when appended.
INT AddInkedRect(RenderPdev* pdev, const RECTL& r);
bool BlankRatioConditions(const RenderPdev* pdev);

// ---- Job and pages ---------------------------------------------------------

void SnapshotPageSettings(const RenderPdev* pdev, BYTE snapshot[520]);
void ApplyPageSnapshot(OEMDEV_FAX* s, const BYTE snapshot[520]);
void BeginJob(RenderPdev* pdev);
void BeginPclXlPage(RenderPdev* pdev);
void EndPclXlPage(RenderPdev* pdev);
void FinishJob(RenderPdev* pdev);
void WriteRecordedJob(RenderPdev* pdev);
void FreeJobState(RenderPdev* pdev);
void CarryJobAcrossReset(RenderPdev* oldPdev, RenderPdev* newPdev);
// The tab paper's page of its own ("TABPROCPOST") when one is pending, for
// a job written directly; a recorded job prints it after its side.
void PrintTabPostPage(RenderPdev* pdev);
// The inserted pages of the fax UI core: begun and ended between the
// application's pages; false when a capture could not be started.
bool BeginInsertedPage(RenderPdev* pdev);
void EndInsertedPage(RenderPdev* pdev);
// The capture escapes of the fax UI core: a capture begun, and ended as the
// user stream of the given name; the capture stored as a cover-sheet page.
bool BeginCapture(RenderPdev* pdev);
bool EndCaptureStream(RenderPdev* pdev, const char* name);
bool StoreCapturedPage(RenderPdev* pdev, SHORT paperId, const LONG sizes[4]);
// The PCL XL header of a job: stream header, BeginSession, OpenDataSource.
BOOL WriteStreamHeader(RenderPdev* pdev);
BOOL XL_EndPage(RenderPdev* pdev, WORD copies);
void WriteBeginPageAttributes(RenderPdev* pdev, const BYTE snapshot[520]);
BYTE GetPageOrientationCode(RenderPdev* pdev, const BYTE snapshot[520]);
void AdvanceSideCounter(RenderPdev* pdev);

// ---- Drawing ---------------------------------------------------------------

// The render device of a surface, or null when the surface leads to no
// valid record.
RenderPdev* PdevOfSurface(SURFOBJ* so);
// Sets the page-drawn flag; false when the call must return TRUE without
// output (band not drawn, output suppressed or dropped).
bool DrawingAllowed(RenderPdev* pdev);
// Sends the clip of a drawing call, nothing while the core draws an inserted
// page. No clip or a trivial one is the page clip (non-zero winding clip
// mode); a rectangle is a clip rectangle within the printable area (even-odd
// clip mode); a complex clip goes out as its region's path
// (CLIPOBJ_ppoGetPath), or as its rectangles when the engine gives no path.
// A clip still in force (same id, and same bounds for a rectangle) sends
// nothing.
BOOL SelectClip(RenderPdev* pdev, CLIPOBJ* pco);
// Writes the path's records (NewPath and PaintPath are the caller's). With
// clip set the path replaces the clip (the page clip, even-odd clip mode,
// NewPath, the records, SetClipReplace and the printable-area
// intersection), unless it is the clip path written last: then nothing is
// written.
BOOL XL_WritePath(RenderPdev* pdev, PATHOBJ* ppo, bool clip = false);
// The clip in force as the last drawing call set it: the engine's id of
// that clip (0: none), its complexity, the bounds of a rectangular clip, and
// the records of a complex clip's path (each record's flags and points as
// the engine gave them).
struct ClipPathCache {
  struct Record {
    FLONG flags = 0;
    std::vector<POINTFIX> points;
  };
  ULONG uniq = 0;
  BYTE complexity = DC_COMPLEX;
  RECTL bounds{};
  std::vector<Record> records;
};
// The clip in force (xl_clip.cpp). IsClipInForce: the engine's clip is the
// one in force by its id (non-zero), complexity and, when rectangular, its
// bounds. IsSameClipPath reads a path's records into *read and tells
// whether they are those of the clip path in force; KeepClipPath makes them
// that path once they are written, KeepClipRect a rectangular clip once it
// is written.
bool IsClipInForce(const RenderPdev* pdev, const CLIPOBJ* pco);
bool IsSameClipPath(const RenderPdev* pdev, PATHOBJ* ppo, ClipPathCache* read);
void KeepClipPath(RenderPdev* pdev, ClipPathCache&& path);
void KeepClipRect(RenderPdev* pdev, const CLIPOBJ* pco);
// Drops the clip path in force: every other clip operator, PopGS, a new
// page or a state-cache reset replaces the clip, and the next clip path
// must go out again.
void ForgetClipPath(RenderPdev* pdev);
// A solid brush (null without one); printBlack turns every grey but white
// into black in monochrome output.
BOOL SelectSolidBrush(RenderPdev* pdev, BRUSHOBJ* pbo, bool printBlack = false);
// The brush, pen and raster operation of a drawing (drv_path.cpp): flags
// say whether print with black may apply (1) and whether it applies
// whatever the settings' scope (2).
bool IsBrushUsable(BRUSHOBJ* pbo);
BOOL XL_SelectBrush(RenderPdev* pdev, BRUSHOBJ* pbo, DWORD flags = 0);
// The watermark screen brush, and whether the model draws watermarks solid.
BOOL XL_WriteWatermarkScreen(RenderPdev* pdev);
bool WatermarkDrawnSolid();
BOOL XL_SelectPen(RenderPdev* pdev, const LINEATTRS* la, BRUSHOBJ* pbo, DWORD flags = 0);
BYTE ForegroundRop3(MIX mix);
BYTE BackgroundRop3(MIX mix);
INT WriteRasterImage(RenderPdev* pdev, CLIPOBJ* pco, SURFOBJ* source, POINTL origin, SIZEL size,
                     const RECTL& destination, XLATEOBJ* pxlo, BOOL rop, BOOL deviceBitmap);

// The entry points.
DHPDEV DrvEnablePDEV(DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps,
                     ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev, LPWSTR pwszDeviceName,
                     HANDLE hDriver);
void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev);
BOOL DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew);
void DrvDisablePDEV(DHPDEV dhpdev);
void DrvDisableDriver();
HSURF DrvEnableSurface(DHPDEV dhpdev);
void DrvDisableSurface(DHPDEV dhpdev);
ULONG DrvGetGlyphMode(DHPDEV dhpdev, FONTOBJ* pfo);
BOOL DrvStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId);
BOOL DrvStartPage(SURFOBJ* pso);
BOOL DrvSendPage(SURFOBJ* pso);
BOOL DrvEndDoc(SURFOBJ* pso, FLONG fl);
BOOL DrvStartBanding(SURFOBJ* pso, POINTL* pptl);
BOOL DrvNextBand(SURFOBJ* pso, POINTL* pptl);
ULONG DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);
BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4);
BOOL DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, POINTL* pptlSrc);
BOOL DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode);
BOOL DrvStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                      COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                      ULONG iMode, BRUSHOBJ* pbo, DWORD rop4);
BOOL DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask, XLATEOBJ* pxlo,
                     ULONG iHatch);
BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                   LINEATTRS* plineattrs, MIX mix);
BOOL DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                 FLONG flOptions);
BOOL DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                          LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mix, FLONG flOptions);
BOOL DrvPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix);
BOOL DrvLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL* prclBounds,
               MIX mix);
BOOL DrvGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, ULONG nVertex, PVOID pMesh,
                     ULONG nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg, ULONG ulMode);
