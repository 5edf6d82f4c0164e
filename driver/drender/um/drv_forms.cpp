// Overlay forms: the forms the user registered for the printer are loaded
// from their files at each replay, defined once as user streams "O<n>" and
// executed on the sheet sides that ask for them; and the form a job creates
// is written into the form file the fax UI core handed over.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "drv_internal.h"
#include "model_data_file.h"
#include "xl_encoder.h"

namespace {

const OEMDEV_FAX& Settings(const RenderPdev* pdev) { return PdevOemdev(pdev); }

// The form files' header: magic "LVR1", version, header size.
constexpr char kFormMagic[4] = {'L', 'V', 'R', '1'};
constexpr DWORD kFormPiece = 65536;
// A form path in the registry: at most 520 bytes.
constexpr DWORD kMaxFormPathBytes = 520;

// The model's overlay kind: 1 overlays made by the driver, 2 by the driver
// or the device, 0 the device's own only.
INT OverlayDialogKind() {
  const RenderModelData* m = RenderModel();
  const char* v = m ? FindModelPair(*m, "Overlay_DlgType") : nullptr;
  if (!v) return 0;
  if (ModelNameEquals(v, "SoftOverlay")) return 1;
  if (ModelNameEquals(v, "SoftAndPrinter2Overlay")) return 2;
  return 0;
}

// The path of the user's registered form at list position n (the value
// "Form<n + 1>" of the printer's per-user key); false when there is none.
bool ReadFormFilePath(RenderPdev* pdev, INT n, std::u16string* path) {
  std::u16string key;
  if (n < 0 || !PrinterUserKeyPath(pdev->hPrinter, &key)) return false;
  HKEY k = nullptr;
  if (OpenTokenUserRegistryKey(false, key, &k) != ERROR_SUCCESS) return false;
  char name[16];
  std::snprintf(name, sizeof(name), "Form%d", n + 1);
  const std::u16string value(name, name + std::strlen(name));
  BYTE buf[kMaxFormPathBytes + 2] = {};
  DWORD got = kMaxFormPathBytes, type = 0;
  const LONG rc = RegQueryValueExW(k, value.c_str(), nullptr, &type, buf, &got);
  RegCloseKey(k);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return false;
  path->clear();
  for (DWORD i = 0; i + 1 < got; i += 2) {
    const char16_t c = static_cast<char16_t>(buf[i] | (buf[i + 1] << 8));
    if (!c) break;
    path->push_back(c);
  }
  return !path->empty();
}

// Reads until n bytes were read or the file ends; false when a read failed.
bool ReadFileFully(HANDLE f, BYTE* buffer, DWORD n, DWORD* done) {
  *done = 0;
  while (*done < n) {
    DWORD got = 0;
    if (!ReadFile(f, buffer + *done, n - *done, &got, nullptr)) return false;
    if (!got) break;
    *done += got;
  }
  return true;
}

// Checks the form file's header: "LVR1" of version 1 with a header of 96
// bytes or version 2 with 224, read whole; the header size.
bool ReadFormFileHeader(HANDLE f, DWORD* headerSize) {
  BYTE head[224];
  DWORD got = 0;
  if (!ReadFileFully(f, head, 8, &got) || got != 8 || std::memcmp(head, kFormMagic, 4) != 0) return false;
  const WORD version = static_cast<WORD>(head[4] | (head[5] << 8));
  const WORD size = static_cast<WORD>(head[6] | (head[7] << 8));
  if (!((version == 1 && size == 96) || (version == 2 && size == 224))) return false;
  if (!ReadFileFully(f, head + 8, size - 8u, &got) || got != size - 8u) return false;
  *headerSize = size;
  return true;
}

// The operators of the user's form n into the capture stream; false when
// the form is not registered or its file cannot be read as a form.
bool LoadOverlayForm(RenderPdev* pdev, SpoolBufferFile* capture, INT n) {
  std::u16string path;
  if (!ReadFormFilePath(pdev, n, &path)) return false;
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE || !f) return false;
  DWORD headerSize = 0;
  bool ok = ReadFormFileHeader(f, &headerSize);
  if (ok) {
    SpoolBufferFile_Reset(capture, TRUE);
    std::vector<BYTE> piece(kFormPiece);
    for (;;) {
      DWORD got = 0;
      if (!ReadFileFully(f, piece.data(), kFormPiece, &got) ||
          (got && !SpoolBufferFile_Write(capture, static_cast<DWORD>(capture->written), piece.data(), got))) {
        ok = false;
        break;
      }
      if (got < kFormPiece) break;
    }
  }
  CloseHandle(f);
  return ok;
}

// Defines the stream "O<n>" from the user's form n; false when the form
// could not be loaded or written.
bool DefineOverlay(RenderPdev* pdev, INT n, BYTE* buffer) {
  SpoolBufferFile* capture = pdev->captureStream;
  if (!capture || !LoadOverlayForm(pdev, capture, n)) return false;
  StoredStreamRecord record{};
  InitStoredStreamRecord(&record, 1, capture, nullptr);
  char name[16];
  std::snprintf(name, sizeof(name), "O%d", n);
  const bool ok = WriteUserStream(pdev, record, name, buffer);
  SpoolBufferFile_Reset(capture, TRUE);
  return ok;
}

// The form's stream on the current side: at the origin of the side's page,
// reduced with it when the binding reduces the page.
void ExecuteOverlayStream(RenderPdev* pdev, INT n) {
  if (!pdev->overlayDefined) return;
  const OEMDEV_FAX& s = Settings(pdev);
  XL_WriteOperator(pdev, kOpPushGS);
  XL_WriteOperator(pdev, kOpSetPageDefaultCTM);
  if (s.nFormLaying == 1) XL_WriteOperator(pdev, kOpSetClipToPage);
  const POINTL origin = GetPageOrigin(pdev);
  XL_SetPageOriginClamped(pdev, origin.x, origin.y);
  if (s.nBindingMode == 1) {
    const LONG m = GetGutterFitScale(pdev);
    XL_SetPageScale(pdev, m, m);
  }
  char name[16];
  std::snprintf(name, sizeof(name), "O%d", n);
  XL_StreamNameOp(pdev, name, kOpExecStream);
  XL_WriteOperator(pdev, kOpPopGS);
  XL_ResetStateCache(pdev);
}

}  // namespace

bool JobUsesOverlay(const OEMDEV_FAX& s) {
  const INT kind = OverlayDialogKind();
  const bool on = (kind == 1 && s.bOverlay) || (kind == 2 && s.nOverlay_Switch_op == 2);
  return on && s.nFormListPos != -1 && !s.bCreateForm;
}

void DefineOverlayStreams(RenderPdev* pdev, BYTE* buffer) {
  pdev->overlayDefined = 0;
  OEMDEV_FAX& s = pdev->pSettings->devmode.oemdev;
  if (!JobUsesOverlay(s)) return;
  // A form that cannot be loaded leaves the pages without it.
  if (DefineOverlay(pdev, s.nFormListPos, buffer)) pdev->overlayDefined = 1;
  if (s.bEnable2p && s.nFormListPos2p != s.nFormListPos && !DefineOverlay(pdev, s.nFormListPos2p, buffer))
    s.bEnable2p = 0;
}

void ExecuteOverlay(RenderPdev* pdev) {
  const OEMDEV_FAX& s = Settings(pdev);
  if (!JobUsesOverlay(s)) return;
  // The page number: sheets when simplex, sides otherwise; a blank front
  // cover that does not count takes one away on duplex sheets.
  LONG d = static_cast<LONG>(s.nDuplex == 1 ? pdev->sideCounter / 2 : pdev->sideCounter);
  const bool blankFrontCover = s.bFrontCover && ModelSupport(2) && s.nFrontCoverMode == 1;
  d = blankFrontCover && s.nDuplex != 1 ? d - 1 : d + 1;
  if (d <= 0) return;
  switch (s.nOverlay) {
    case 2: ExecuteOverlayStream(pdev, s.bEnable2p && d != 1 ? s.nFormListPos2p : s.nFormListPos); break;
    case 3: if (d == 1) ExecuteOverlayStream(pdev, s.nFormListPos); break;
    case 4: if (d % 2 == 0) ExecuteOverlayStream(pdev, s.nFormListPos); break;
    case 5: if (d % 2 == 1) ExecuteOverlayStream(pdev, s.nFormListPos); break;
    default: break;
  }
}

bool WriteCreatedForm(RenderPdev* pdev, BYTE* buffer) {
  HANDLE f = pdev->hFormFile;
  pdev->hFormFile = nullptr;
  if (!f || f == INVALID_HANDLE_VALUE) return true;
  bool ok = true;
  if (!pdev->suppressOutput && pdev->storedPageCount) {
    const StoredStreamRecord& r = pdev->storedPages[0];
    for (DWORD done = 0; ok && done < r.length;) {
      const DWORD n = std::min(kFormPiece, r.length - done);
      DWORD got = 0;
      if (!SpoolBufferFile_Read(r.store, r.offset + done, buffer, n, &got) || got != n) {
        ok = false;
        break;
      }
      // Each piece is written until it is complete.
      for (DWORD written = 0; written < n;) {
        DWORD w = 0;
        if (!WriteFile(f, buffer + written, n - written, &w, nullptr) || !w) {
          ok = false;
          break;
        }
        written += w;
      }
      done += n;
    }
  }
  CloseHandle(f);
  return ok;
}
