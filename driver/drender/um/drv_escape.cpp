// DrvEscape: the standard escapes and the private escapes that carry values
// between the fax UI core and the rendering core.
#include <algorithm>
#include <cstring>

#include "drv_internal.h"
#include "xl_encoder.h"

namespace {

constexpr ULONG kQueryEscSupport = 8;
constexpr ULONG kSetCopyCount = 17;

enum : ULONG {
  kEscGetPdev = 0x10001,
  kEscGetPdevEx = 0x10005,
  kEscSetIgnoreInk = 0x20001,
  kEscSetInserting = 0x20002,
  kEscSetTabCounter = 0x20004,
  kEscSetTabPrinted = 0x20011,
  kEscSetTabState2 = 0x20012,
  kEscSetTabProcPost = 0x20013,
  kEscSetInsertCapture = 0x20014,
  kEscSetPageDefaultCtm = 0x30002,
  kEscSetClipToPage = 0x30003,
  kEscBeginCapture = 0x30004,
  kEscEndCaptureStream = 0x30005,
  kEscSetJobId = 0x30007,
  kEscStoreCapturedPage = 0x30008,
  kEscSetFaxJob = 0x30009,
  kEscFreeFaxJob = 0x3000a,
  kEscResetPaintState = 0x3000b,
  kEscResetStateCache = 0x3000c,
  kEscRemoveFonts = 0x3000d,
  kEscSetJobTime = 0x3000f,
  kEscGetFaxJob = 0x30010,
  kEscSetDateText = 0x30011,
  kEscSuppressOutput = 0x40002,
  kEscQuerySuppress = 0x40003,
  kEscSetInterimUi = 0x40005,
  kEscSuppressOutput2 = 0x40011,
  kEscQuerySuppress2 = 0x40012,
  kEscSetDevOptions = 0x40020,
  kEscDropJob = 0x50001,
  kEscSetPageChecked = 0x60002,
};

// The fax job hand-off: the fax job block, the recipient count and up to a
// hundred recipients, and the cover sheet.
constexpr ULONG kFaxJobSize = 69042;
constexpr ULONG kFaxBlockSize = 94;
constexpr ULONG kRecipientSize = 652;
constexpr ULONG kMaxRecipients = 100;
constexpr ULONG kCoverSheetOffset = 65296;
constexpr ULONG kCoverSheetSize = 3746;

DWORD In32(const void* p) {
  DWORD v;
  std::memcpy(&v, p, 4);
  return v;
}

ULONG SetFaxJob(RenderPdev* pdev, const BYTE* in) {
  if (pdev->faxJobBlock) return 1;
  WORD count;
  std::memcpy(&count, in + kFaxBlockSize, 2);
  // The count comes from outside: more than the hundred slots the hand-off
  // holds is refused rather than read past them.
  if (count > kMaxRecipients) return SetLastError(ERROR_INVALID_PARAMETER), 0;
  auto* block = static_cast<BYTE*>(std::malloc(kFaxBlockSize));
  auto* recipients = static_cast<BYTE*>(std::calloc(kMaxRecipients, kRecipientSize));
  auto* cover = static_cast<BYTE*>(std::malloc(kCoverSheetSize));
  if (!block || !recipients || !cover) {
    std::free(block), std::free(recipients), std::free(cover);
    return SetLastError(ERROR_NOT_ENOUGH_MEMORY), 0;
  }
  std::memcpy(block, in, kFaxBlockSize);
  std::memcpy(recipients, in + kFaxBlockSize + 2, size_t(kMaxRecipients) * kRecipientSize);
  std::memcpy(cover, in + kCoverSheetOffset, kCoverSheetSize);
  pdev->faxJobBlock = block;
  pdev->recipients = recipients;
  pdev->coverSheet = cover;
  pdev->recipientCount = count;
  pdev->coverSheetPerRecipient = cover[1508] != 0 && cover[1576] == 1;
  return 1;
}

}  // namespace

ULONG DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  RenderPdev* pdev = PdevOfSurface(pso);
  if (!pdev) return SetLastError(ERROR_INVALID_PARAMETER), 0;
  const auto* in = static_cast<const BYTE*>(pvIn);
  auto* out = static_cast<BYTE*>(pvOut);
  auto needIn = [&](ULONG n) { return in && cjIn >= n; };
  auto needOut = [&](ULONG n) { return out && cjOut >= n; };
  switch (iEsc) {
    case kQueryEscSupport: {
      if (!needIn(2)) return 0;
      WORD code;
      std::memcpy(&code, in, 2);
      return code == kQueryEscSupport || code == kSetCopyCount ? 1 : 0;
    }
    case kSetCopyCount:
      if (needIn(4)) pdev->device.copyCount = In32(in);
      if (needOut(4)) std::memcpy(out, &pdev->device.copyCount, 4);
      return 1;
    case kEscGetPdev:
    case kEscGetPdevEx: {
      if (!needOut(kRenderPdevSize)) return 0;
      std::memcpy(out, pdev, kRenderPdevSize);
      if (iEsc == kEscGetPdevEx) {
        auto* copy = reinterpret_cast<RenderPdev*>(out);
        copy->pSettings = &copy->settings;
        if (pdev->storedPageCount && pdev->storedPages)
          ApplyPageSnapshot(&copy->settings.devmode.oemdev, pdev->storedPages[0].page);
      }
      return 1;
    }
    case kEscSetIgnoreInk:
      if (!needIn(4)) return 0;
      pdev->ignoreInk = In32(in);
      return 1;
    case kEscSetInserting:
      if (!needIn(4)) return 0;
      pdev->inserting = In32(in);
      return 1;
    case kEscSetTabCounter:
      if (!needIn(4)) return 0;
      pdev->tabCounter = In32(in);
      return 1;
    case kEscSetTabPrinted:
    case kEscSetTabState2:
    case kEscSetTabProcPost:
    case kEscSetInsertCapture:
      if (!needIn(4)) return 0;
      pdev->tabPaperWords[iEsc - kEscSetTabPrinted] = In32(in);
      return 1;
    case kEscSetPageDefaultCtm:
      XL_WriteOperator(pdev, kOpSetPageDefaultCTM);
      return 1;
    case kEscSetClipToPage:
      XL_WriteOperator(pdev, kOpSetClipToPage);
      return 1;
    case kEscSetJobId: {
      if (!needIn(27)) return 0;
      std::memset(pdev->jobIdText, 0, sizeof(pdev->jobIdText));
      for (size_t i = 0; i < 26 && in[i]; ++i) pdev->jobIdText[i] = static_cast<CHAR>(in[i]);
      return 1;
    }
    case kEscBeginCapture:
      if (!needIn(1)) return 0;
      return BeginCapture(pdev) ? 1 : 0;
    case kEscEndCaptureStream: {
      // The name: 8-bit text within the input, at most 31 characters; a name
      // without its terminator inside the input is refused.
      if (!needIn(1)) return 0;
      char name[32] = {};
      ULONG n = 0;
      while (n < cjIn && n < 32 && in[n]) ++n;
      if (n == 0 || n >= 32 || n == cjIn) return SetLastError(ERROR_INVALID_PARAMETER), 0;
      std::memcpy(name, in, n);
      return EndCaptureStream(pdev, name) ? 1 : 0;
    }
    case kEscStoreCapturedPage: {
      if (!needIn(20)) return 0;
      SHORT paper;
      LONG sizes[4];
      std::memcpy(&paper, in, 2);
      std::memcpy(sizes, in + 4, sizeof(sizes));
      return StoreCapturedPage(pdev, paper, sizes) ? 1 : 0;
    }
    case kEscSetFaxJob:
      if (!needIn(kFaxJobSize)) return 0;
      return SetFaxJob(pdev, in);
    case kEscFreeFaxJob:
      std::free(pdev->faxJobBlock), std::free(pdev->recipients), std::free(pdev->coverSheet);
      pdev->faxJobBlock = pdev->recipients = pdev->coverSheet = nullptr;
      pdev->recipientCount = 0;
      pdev->coverSheetPerRecipient = 0;
      return 1;
    case kEscGetFaxJob:
      if (!needOut(kFaxJobSize)) return 0;
      if (pdev->faxJobBlock) std::memcpy(out, pdev->faxJobBlock, kFaxBlockSize);
      std::memcpy(out + kFaxBlockSize, &pdev->recipientCount, 2);
      if (pdev->recipients) std::memcpy(out + kFaxBlockSize + 2, pdev->recipients, size_t(kMaxRecipients) * kRecipientSize);
      if (pdev->coverSheet) std::memcpy(out + kCoverSheetOffset, pdev->coverSheet, kCoverSheetSize);
      return 1;
    case kEscResetPaintState:
    case kEscResetStateCache:
      XL_ResetStateCache(pdev);
      return 1;
    case kEscRemoveFonts:
      XL_RemoveDownloadedFonts(pdev);
      return 1;
    case kEscSetJobTime:
      if (!needIn(16)) return 0;
      std::memcpy(pdev->jobTime, in, 16);
      return 1;
    case kEscSetDateText:
      if (!needIn(9)) return 0;
      std::memset(pdev->dateText, 0, sizeof(pdev->dateText));
      for (size_t i = 0; i < 8 && in[i]; ++i) pdev->dateText[i] = static_cast<CHAR>(in[i]);
      return 1;
    case kEscSuppressOutput:
    case kEscSuppressOutput2:
      pdev->suppressOutput = 1;
      return 1;
    case kEscQuerySuppress:
    case kEscQuerySuppress2:
      if (!needOut(4)) return 0;
      std::memcpy(out, &pdev->suppressOutput, 4);
      return 1;
    case kEscSetInterimUi:
      if (!needIn(sizeof(pdev->middleServerAuth))) return 0;
      std::memcpy(pdev->middleServerAuth, in, sizeof(pdev->middleServerAuth));
      return 1;
    case kEscSetDevOptions:
      if (!needIn(sizeof(DevOptionArea))) return 0;
      std::memcpy(&pdev->settings.devSettings.DevOption, in, sizeof(DevOptionArea));
      return 1;
    case kEscDropJob:
      pdev->dropJob = 1;
      return 1;
    case kEscSetPageChecked:
      pdev->skipReplay = 1;
      return 1;
    default:
      return 0;
  }
}
