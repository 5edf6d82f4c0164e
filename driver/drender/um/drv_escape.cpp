// DrvEscape: the standard escapes and the private escapes that carry values
// between the fax UI core and the rendering core.
#include <algorithm>
#include <cstring>

#include "drv_internal.h"
#include "fax_credentials.h"
#include "model_data_file.h"
#include "xl_compress.h"
#include "oemdev.h"
#include "spool_file.h"
#include "sprinst_escape.h"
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
  kEscSetPageOrigin = 0x20009,
  kEscSetInterSheetList = 0x2000a,
  kEscSetCredentials = 0x2000f,
  kEscSetUserAuth = 0x20015,
  kEscSetAuthSelect = 0x20016,
  kEscSetPageMark = 0x2000d,
  kEscFreeInterSheetList = 0x2000e,
  kEscHasInterSheetList = 0x20010,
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
  kEscSetCopyProtect = 0x30015,
  kEscSetZoom = 0x30016,
  kEscClearAuth = 0x30014,
  kEscTabPostProc = 0x30006,
  kEscSetOutputColor = 0x30019,
  kEscSetWatermark = 0x30018,
  kEscBeginInsertPage = 0x30012,
  kEscEndInsertPage = 0x30013,
  kEscGetOrientation = 0x10004,
  kEscAppendPageSpool = 0x3000e,
  kEscSetJobHandle = 0x40001,
  kEscSetDocSettings = 0x40004,
  kEscSetDocSettings2 = 0x40010,
  kEscSuppressOutput3 = 0x40030,
  kEscQuerySuppress3 = 0x40031,
  kEscQueryDropJob = 0x50002,
  kEscGetStoredPage = 0x60001,
  kEscPushGS = 0x60003,
  kEscPopGS = 0x60004,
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

// The selection of every device option of the model named
// "DevUserAuthentication" becomes the value; false when the model data
// cannot be read.
bool SetAuthSelection(RenderPdev* pdev, INT32 value) {
  WCHAR path[MAX_PATH];
  if (!CoreSiblingPath(u"ZEMRAS_D.WRB", path)) return false;
  ModelDataFile* f = OpenModelDataFile(path);
  if (!f) return false;
  DevOptionArea& area = pdev->settings.devSettings.DevOption;
  WalkModelTableDisplayOrder(f, "DeviceOption", [&](DWORD index, DWORD, const ModelTableEntry&, LPCSTR key) {
    if (index >= DWORD(kMaxDeviceOptions)) return false;
    if (ModelNameEquals(key, "DevUserAuthentication")) area.DevOptionSel[index] = value;
    return true;
  });
  CloseModelDataFile(f);
  return true;
}

// A job that came from another computer while the device options spool
// the job as drawing commands: the print-time authentication of the device
// options does not belong to it. User authentication and account track are
// switched off in the device options the job header reads, and the
// verify-before-print, prompt-at-print and user-settings prompt switches
// cleared, each as far as the model has it.
void ClearRemoteJobAuth(RenderPdev* pdev) {
  DevOptionArea& area = pdev->pSettings->devSettings.DevOption;
  auto* bytes = reinterpret_cast<BYTE*>(&area);
  auto word = [&](size_t at) -> WORD {
    WORD v;
    std::memcpy(&v, bytes + at, 2);
    return v;
  };
  auto clear = [&](size_t at) { std::memset(bytes + at, 0, 2); };
  constexpr size_t kEmfSpool = 952, kVerifyAuth = 962, kAuthPrompt = 964, kUserSettingsPrompt = 970;
  static_assert(kUserSettingsPrompt + 2 <= sizeof(DevOptionArea));
  if (!ModelSwitch("EMFSpool") || !word(kEmfSpool)) return;
  if (ModelSwitch("UserAuthentication")) SelectDevOptionByKey(&area, "DevUserAuthentication", "DevUserAuthentic_Dis");
  if (ModelSwitch("AccountTrack")) SelectDevOptionByKey(&area, "DevAccountTrack", "DevAccountTrack_Dis");
  if (ModelSwitch("VerifyAuthentic")) clear(kVerifyAuth);
  clear(kAuthPrompt);
  if (ModelSwitch("PopupUserSettingDlg")) clear(kUserSettingsPrompt);
}

// Whether the printer's fixed settings (printer data "DD-FixSetting": a
// 32-bit pair count and four 64-byte {key, value} pairs, exactly 260 bytes)
// fix the output method. Settings that cannot be read fix nothing.
bool OutputMethodIsFixed(HANDLE printer) {
  constexpr DWORD kFixSettingSize = 260, kPairSize = 64, kMaxPairs = 4;
  BYTE data[kFixSettingSize] = {};
  DWORD type = 0, needed = 0;
  if (!printer ||
      GetPrinterDataW(printer, const_cast<LPWSTR>(u"DD-FixSetting"), &type, data, sizeof(data), &needed) !=
          ERROR_SUCCESS ||
      needed != sizeof(data))
    return false;
  INT32 count;
  std::memcpy(&count, data, 4);
  count = std::clamp<INT32>(count, 0, kMaxPairs);
  for (INT32 i = 0; i < count; ++i) {
    CHAR key[33] = {};
    std::memcpy(key, data + 4 + i * kPairSize, 32);
    if (ModelNameEquals(key, "OutputMethod")) return true;
  }
  return false;
}

// The settings-file escapes go to the procedure library beside the core.
ULONG SprinstEscape(ULONG esc, ULONG cjIn, PVOID in, ULONG cjOut, PVOID out) {
  WCHAR dir[MAX_PATH];
  if (!CoreSiblingPath(u"", dir)) return 0;
  return HandleSprinstEscape(dir, u"ZEMRAS_U.DLL", esc, cjIn, in, cjOut, out);
}

}  // namespace

ULONG DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  RenderPdev* pdev = PdevOfSurface(pso);
  if (!pdev) return SetLastError(ERROR_INVALID_PARAMETER), 0;
  const auto* in = static_cast<const BYTE*>(pvIn);
  auto* out = static_cast<BYTE*>(pvOut);
  auto needIn = [&](ULONG n) { return in && cjIn >= n; };
  auto needOut = [&](ULONG n) { return out && cjOut >= n; };
  if (iEsc >= kSprinstEscapeFirst && iEsc <= kSprinstEscapeLast) return SprinstEscape(iEsc, cjIn, pvIn, cjOut, pvOut);
  switch (iEsc) {
    case kQueryEscSupport: {
      if (!needIn(2)) return 0;
      WORD code;
      std::memcpy(&code, in, 2);
      if (code >= kSprinstEscapeFirst && code <= kSprinstEscapeLast) return SprinstEscape(iEsc, cjIn, pvIn, cjOut, pvOut);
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
    case kEscSuppressOutput3:
      pdev->suppressOutput = 1;
      return 1;
    case kEscQuerySuppress:
    case kEscQuerySuppress2:
    case kEscQuerySuppress3:
      if (!needOut(4)) return 0;
      std::memcpy(out, &pdev->suppressOutput, 4);
      return 1;
    case kEscSetInterimUi:
      if (!needIn(sizeof(pdev->middleServerAuth))) return 0;
      std::memcpy(pdev->middleServerAuth, in, sizeof(pdev->middleServerAuth));
      return 1;
    case kEscSetCredentials:
    case kEscSetUserAuth: {
      // The user's stored credentials, or the job's authentication values:
      // a record whose password lengths do not fit their fields is refused
      // and the settings keep what they hold.
      const bool credentials = iEsc == kEscSetCredentials;
      if (!needIn(credentials ? faxcred::kCredentialRecordSize : faxcred::kUserAuthRecordSize)) return 0;
      BYTE* settings = reinterpret_cast<BYTE*>(&pdev->settings.devmode.oemdev);
      const bool ok = credentials ? faxcred::ApplyToSettings(faxcred::kCredentialFields, in, settings)
                                  : faxcred::ApplyToSettings(faxcred::kUserAuthFields, in, settings);
      return ok ? 1 : (SetLastError(ERROR_INVALID_PARAMETER), 0);
    }
    case kEscSetAuthSelect:
      if (!needIn(4)) return 0;
      return SetAuthSelection(pdev, static_cast<INT32>(In32(in))) ? 1 : 0;
    case kEscTabPostProc:
      PrintTabPostPage(pdev);
      return 1;
    case kEscClearAuth:
      ClearRemoteJobAuth(pdev);
      return 1;
    case kEscSetOutputColor:
      // A colour document turns the job into a secure print (method 3),
      // unless the printer's administrator fixed the output method.
      if (!needIn(4)) return 0;
      if (In32(in) && !OutputMethodIsFixed(pdev->hPrinter)) pdev->pSettings->devmode.oemdev.nOutputMethod = 3;
      return 1;
    case kEscSetDevOptions:
      if (!needIn(sizeof(DevOptionArea))) return 0;
      std::memcpy(&pdev->settings.devSettings.DevOption, in, sizeof(DevOptionArea));
      return 1;
    case kEscQueryDropJob:
      if (!needOut(4)) return 0;
      std::memcpy(out, &pdev->dropJob, 4);
      return 1;
    case kEscSetPageOrigin: {
      if (!needIn(4)) return 0;
      SHORT xy[2];
      std::memcpy(xy, in, 4);
      const BYTE b[] = {kTagSInt16XY, static_cast<BYTE>(xy[0]), static_cast<BYTE>(static_cast<WORD>(xy[0]) >> 8),
                        static_cast<BYTE>(xy[1]), static_cast<BYTE>(static_cast<WORD>(xy[1]) >> 8), kTagAttrUByte,
                        0x2A, kOpSetPageOrigin};
      XL_WriteBytes(pdev, b, sizeof(b));
      return 1;
    }
    case kEscSetInterSheetList: {
      // The block's own entry count must fit the rows that came with it; the
      // sizes are computed in 64 bits so that no count can wrap them.
      constexpr ULONG kBlock = 82, kRow = 574;
      if (!needIn(kBlock)) return 0;
      const DWORD count = In32(in + 34);
      if (uint64_t(kBlock) + uint64_t(count) * kRow > cjIn) return SetLastError(ERROR_INVALID_PARAMETER), 0;
      const size_t size = kBlock + size_t(count) * kRow;
      auto* copy = static_cast<BYTE*>(std::calloc(1, size));
      if (!copy) return SetLastError(ERROR_NOT_ENOUGH_MEMORY), 0;
      std::memcpy(copy, in, size);
      BYTE* rows = copy + kBlock;
      std::memcpy(copy + 38, &rows, sizeof(rows));
      std::free(pdev->interSheetList);
      pdev->interSheetList = copy;
      return 1;
    }
    case kEscFreeInterSheetList: {
      const bool held = pdev->interSheetList != nullptr;
      std::free(pdev->interSheetList);
      pdev->interSheetList = nullptr;
      return held ? 1 : 0;
    }
    case kEscHasInterSheetList: {
      if (!needOut(4)) return 0;
      const DWORD held = pdev->interSheetList ? 1 : 0;
      std::memcpy(out, &held, 4);
      return 1;
    }
    case kEscSetPageMark: {
      if (!needIn(5)) return 0;
      // The index comes from outside: a negative one is refused rather than
      // written before the list.
      const INT32 index = static_cast<INT32>(In32(in));
      if (index < 0) return SetLastError(ERROR_INVALID_PARAMETER), 0;
      if (DWORD(index) < pdev->storedPageCount)
        reinterpret_cast<BYTE*>(&pdev->storedPages[index])[539] = in[4];
      else
        pdev->pageSnapshot[515] = in[4];
      return 1;
    }
    case kEscGetStoredPage: {
      if (!needIn(2) || !needOut(sizeof(StoredStreamRecord))) return 0;
      SHORT index;
      std::memcpy(&index, in, 2);
      if (index < 0 || DWORD(index) >= pdev->storedPageCount) return 0;
      std::memcpy(out, &pdev->storedPages[index], sizeof(StoredStreamRecord));
      return 1;
    }
    case kEscPushGS:
      XL_WriteOperator(pdev, kOpPushGS);
      return 1;
    case kEscPopGS:
      XL_WriteOperator(pdev, kOpPopGS);
      return 1;
    case kEscAppendPageSpool: {
      if (!pdev->captureStream || !pdev->jobStream || !pdev->captureStream->written || !pdev->storedPageCount)
        return 1;
      StoredStreamRecord& last = pdev->storedPages[pdev->storedPageCount - 1];
      const DWORD length = static_cast<DWORD>(pdev->captureStream->written);
      if (SpoolBufferFile_CopyRange(pdev->captureStream, 0, pdev->jobStream,
                                    static_cast<DWORD>(pdev->jobStream->written), length))
        last.length += length;
      SpoolBufferFile_Reset(pdev->captureStream, TRUE);
      return 1;
    }
    case kEscSetJobHandle:
      if (!needIn(8)) return 0;
      std::memcpy(&pdev->hFormFile, in, 8);
      return 1;
    case kEscSetDocSettings:
    case kEscSetDocSettings2: {
      // Only a whole record of the fax kit's layout replaces the settings.
      if (!needIn(sizeof(OEMDEV_FAX))) return 0;
      if (!oemdev::HasHeader(in, oemdev::kFrameFax)) return SetLastError(ERROR_INVALID_PARAMETER), 0;
      std::memcpy(&pdev->settings.devmode.oemdev, in, sizeof(OEMDEV_FAX));
      return 1;
    }
    case kEscSetCopyProtect:
      if (!needIn(sizeof(OEMDEV_FAX))) return 0;
      reinterpret_cast<BYTE*>(&pdev->settings.devmode.oemdev)[3022] = in[3022];
      return 1;
    case kEscBeginInsertPage:
      return BeginInsertedPage(pdev) ? 1 : 0;
    case kEscEndInsertPage:
      EndInsertedPage(pdev);
      return 1;
    case kEscGetOrientation: {
      // The orientation of the sheet the page goes on: an imposed page's
      // through the layout table.
      if (!needOut(1)) return 0;
      const OEMDEV_FAX& s = pdev->settings.devmode.oemdev;
      BYTE o = s.nOrientation == 2 ? 2 : 1;
      if (IsImposed(pdev)) {
        const NupLayout& l = kNupLayoutTable[IsBookletJob(s) ? kBookletLayout : NupMode(s)];
        o = static_cast<BYTE>(o == 2 ? l.sheetForLandscape : l.sheetForPortrait);
      }
      out[0] = o;
      return 1;
    }
    case kEscSetWatermark: {
      // The list position and the watermark record; an output that is given
      // but too small changes nothing.
      constexpr ULONG kSize = 2 + 449;
      constexpr size_t kListPos = 2538;
      if (!needIn(kSize) || (out && cjOut < kSize)) return 0;
      BYTE* settings = reinterpret_cast<BYTE*>(&pdev->settings.devmode.oemdev);
      if (out) std::memcpy(out, settings + kListPos, kSize);
      std::memcpy(settings + kListPos, in, kSize);
      return 1;
    }
    case kEscSetZoom: {
      // An output that is given but too small changes nothing.
      if (!needIn(3) || (out && cjOut < 3)) return 0;
      OEMDEV_FAX& s = pdev->settings.devmode.oemdev;
      if (needOut(3)) {
        out[0] = s.bScaleAuto;
        std::memcpy(out + 1, &s.nScale, 2);
      }
      s.bScaleAuto = in[0];
      std::memcpy(&s.nScale, in + 1, 2);
      return 1;
    }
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
