// The rendering plug-in's device state (OemPdev), the job's settings as the
// plug-in reads them from the device object, and the writer every part of
// the plug-in sends its PostScript through.
//
// OemPdev keeps fixed offsets: private escape 0x10003 hands the record out
// whole, so the layout below is an interface.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "oemdev.h"
#include "plat/ddi.h"
#include "plat/printoem.h"
#include "plat/types.h"

inline constexpr int kHookCount = 27;

#pragma pack(push, 1)
struct _OEMPDEV {
  void* hostHooks[kHookCount];  // the host's own function of each hook row, or null
  BYTE reserved216[4];
  WCHAR szDocName[201];  // cut at 200 characters and at a line feed
  BYTE reserved622[26];
  HPALETTE hPalette;  // 24-bit device of bPassthruOff
  BYTE reserved656[32];
  DWORD bResetPending;
  INT32 nSettingsChanged;  // -1 after a reset that changed page settings
  DWORD nDocPages;
  DWORD bDocStarted;
  INT32 physSize[2];
  INT32 physOffset[2];
  DWORD dwJobId;
  DWORD nPageCounter;
  INT32 nNupCode;
  BYTE reserved732[4];
  DWORD nSheets;
  BYTE reserved740[4];
  INT32 nOrientation;
  DWORD nPageLayout;
  DWORD bNupBorder;
  BYTE reserved756[4];
  DWORD bFrontFace;
  DWORD nAlignedPages;
  DWORD nLastDocPages;
  INT32 bWatermarkDrawing;
  INT32 nLastTab;
  DWORD bInsertedPageDrawing;
  BYTE* pInterSheetList;  // block and entries in one allocation
  HANDLE hFormFile;       // INVALID_HANDLE_VALUE when none
  DWORD nNupGroups;
  INT16 nLastTrayCommand;
  CHAR szDriverJobId[27];
  BYTE reserved833[3];
  DWORD bSuppressOutput;
  INT16 nInputControl;
  BYTE reserved842[6];
};
#pragma pack(pop)
using OemPdev = _OEMPDEV;
static_assert(sizeof(OemPdev) == 848);
static_assert(offsetof(OemPdev, szDocName) == 220 && offsetof(OemPdev, hPalette) == 648);
static_assert(offsetof(OemPdev, bResetPending) == 688 && offsetof(OemPdev, physSize) == 704);
static_assert(offsetof(OemPdev, dwJobId) == 720 && offsetof(OemPdev, nNupCode) == 728);
static_assert(offsetof(OemPdev, nSheets) == 736 && offsetof(OemPdev, nOrientation) == 744);
static_assert(offsetof(OemPdev, bFrontFace) == 760 && offsetof(OemPdev, bWatermarkDrawing) == 772);
static_assert(offsetof(OemPdev, pInterSheetList) == 784 && offsetof(OemPdev, hFormFile) == 792);
static_assert(offsetof(OemPdev, nNupGroups) == 800 && offsetof(OemPdev, nLastTrayCommand) == 804);
static_assert(offsetof(OemPdev, szDriverJobId) == 806 && offsetof(OemPdev, bSuppressOutput) == 836);
static_assert(offsetof(OemPdev, nInputControl) == 840);

// The DDI index of each hook row, in row order.
extern const ULONG kHookIndex[kHookCount];
extern DRVFN g_DrvHookTable[kHookCount];

inline OemPdev* PdevOf(PDEVOBJ dev) { return dev ? static_cast<OemPdev*>(static_cast<void*>(dev->pdevOEM)) : nullptr; }
inline OEMDEV* SettingsOf(PDEVOBJ dev) { return dev ? static_cast<OEMDEV*>(dev->pOEMDM) : nullptr; }

// Pages on one sheet for an N-up code: 1 -> 2, 2 -> 4, 3 -> 6, 4 -> 9,
// 5 -> 16, anything else 1.
int PagesPerSheet(int nupCode);
// The N-up code of the settings: nNup when bNup is set, posters (7 to 9) as 0.
int NupCodeOf(const OEMDEV* s);

// Writes PostScript into the job through the host's DrvWriteSPBuf. A write
// the host refuses is remembered, so the caller can tell that the job lost
// bytes.
class PsOut {
 public:
  PsOut(PDEVOBJ dev, IPrintOemDriverPS* drv) : dev_(dev), drv_(drv) {}
  void Write(const void* data, size_t n);
  void Text(const char* s);
  // printf into a buffer of the given size (the text is cut to fit).
  void Format(size_t capacity, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  void Formatv(size_t capacity, const char* fmt, va_list ap);
  bool failed() const { return failed_; }
  PDEVOBJ dev() const { return dev_; }

 private:
  PDEVOBJ dev_;
  IPrintOemDriverPS* drv_;
  bool failed_ = false;
};

// The folder of this library, with its trailing separator.
const WCHAR* ModuleDirectory();
