// The fax DEVMODE and its settings context: validation, the defaults of a
// printer, the merge of a caller's DEVMODE, and the conversion and
// capability exports the spooler calls.
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "fax_public_duplex.h"
#include "files/preset_sheet.h"
#include "plat/broadcast.h"
#include "plat/resource.h"
#include "settings/dmode_exports.h"
#include "uicore.h"

namespace uicore {
namespace {

// Builds the fax DEVMODE, a public part followed by a private record, inside a zeroed FaxContext,
// and hands out a checksummed copy. BuildSettings is the centre: it loads the printer's stored
// settings or resets them, optionally merges the caller's DEVMODE, normalizes the result and
// copies out either the whole context or the DEVMODE. The spooler exports at the end are thin
// layers over it. Much of the work is done by procedures looked up in other libraries, so most
// steps set fields up before such a call and correct them after it.
constexpr DWORD kFieldsBase = 0x02003F0F;
// Adds 0x8000, DM_COLLATE, to the base set.
constexpr DWORD kFieldsCollate = 0x0200BF0F;
constexpr DWORD kHostQualityMask = DM_PRINTQUALITY | DM_YRESOLUTION;  // 0x2400

// Yields 0 when the export is absent; headers are then written with 0 and validated against 0.
DWORD DriverVersion() {
  auto fn = UI_EXPORT(Prc_GetDriverVersion);
  return fn ? fn() : 0;
}

// The calling process's executable: its file name (at most 15 characters).
std::u16string HostProcessName() {
  WCHAR path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A return of MAX_PATH means the path was cut off, so it counts as no name, just like a failed
  // call.
  std::u16string p(path, n < MAX_PATH ? n : 0);
  size_t cut = p.find_last_of(u"\\/");
  if (cut != std::u16string::npos) p = p.substr(cut + 1);
  // Fifteen characters take 30 bytes, which leaves a zero terminator in the 32-byte field that
  // StampOutput fills.
  return p.substr(0, 15);
}

bool IsHostExcel() {
  std::u16string name = HostProcessName();
  for (auto& c : name)
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
  return name == u"EXCEL.EXE";
}

// Must run before a library procedure is given the record, since the handle travels inside it at
// byte 56.
void SetPrinterHandle(FaxContext* c, HANDLE printer) {
  std::memcpy(reinterpret_cast<BYTE*>(&c->oemdev) + 56, &printer, sizeof(printer));
}

// The header fields and the dmFields of the public part.
void SetPublicHeader(FaxContext* c) {
  DEVMODEW* dm = c->Public();
  dm->dmSpecVersion = kFaxSpecVersion;
  dm->dmDriverVersion = static_cast<WORD>(DriverVersion());
  dm->dmSize = sizeof(DEVMODEW);
  dm->dmDriverExtra = kFaxDriverExtra;
  dm->dmFields = kFieldsBase;
  if (ModelMaxCopies() == 1) {
    dm->dmCollate = 0;
    dm->dmFields = kFieldsCollate;
  }
  // Has to follow the assignments above, which would set the bits again. For example, 0x02003F0F
  // becomes 0x02001B0F.
  if (IsHostExcel()) dm->dmFields &= ~kHostQualityMask;
}

void NormalizeDevmode(FaxContext* c, HANDLE printer, LPCWSTR) {
  if (auto fn = UI_EXPORT(Prc_NormalizeDMode)) {
    SetPrinterHandle(c, printer);
    fn(c, &c->oemdev);
  }
  // The public fields are settled after the library call, so its changes cannot undo them. Unlike
  // SetPublicHeader, this keeps the other dmFields bits as they are.
  DEVMODEW* dm = c->Public();
  if (ModelMaxCopies() == 1) {
    dm->dmCollate = 0;
    dm->dmFields |= DM_COLLATE;
  }
  if (IsHostExcel()) dm->dmFields &= ~kHostQualityMask;
}

// What a DEVMODE handed out carries about its maker: the executable's name
// and product version, and a fresh checksum.
void StampOutput(BYTE* devmode) {
  // Works for a bare DEVMODE and for a whole context alike, because the private record sits at the
  // same offset in both.
  auto* s = reinterpret_cast<OEMDEV_FAX*>(devmode + kOemdevOffset);
  BYTE* raw = reinterpret_cast<BYTE*>(s);
  const std::u16string host = HostProcessName();
  std::memset(raw + 7592, 0, 32);
  std::memcpy(raw + 7592, host.data(), host.size() * 2);
  WCHAR exe[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  const DWORD version = n && n < MAX_PATH ? ProductMajorVersion(exe) : 0;
  std::memcpy(raw + 7624, &version, 4);
  raw[7628] = 0;
  // Summed last, so that whichever stamped bytes the span covers are counted with their final
  // values.
  s->dwChecksum = oemdev::SumWords(s, oemdev::kFrameFax.checksumSpan);
}

// The public duplex value in step with the settings. The procedure library's
// refresh writes 1 in the fax build, and a DEVMODE carrying the duplex field
// with 1 would make every two-sided job one-sided when it comes back.
void KeepPublicDuplex(FaxContext* c) {
  DEVMODEW* dm = c->Public();
  if (!(dm->dmFields & DM_DUPLEX)) return;
  bool longEdge = false;
  // Only this combination needs the paper's long edge, so the model file is opened for no other.
  if (c->oemdev.nDuplex == 2 && c->oemdev.nBinding == 14) {
    const std::u16string path = SiblingPath(u"ZEMRAS_D.WRB");
    ModelDataFile* f = path.empty() ? nullptr : OpenModelDataFile(path.c_str());
    longEdge = ReadModelPaperLongEdge(f, FaxBindingPaperId(c->oemdev));
    if (f) CloseModelDataFile(f);
  }
  // A result of 0 means there is no value to impose, and dmDuplex stays as it was.
  if (const SHORT d = FaxPublicDuplex(c->oemdev, longEdge)) dm->dmDuplex = d;
}

}  // namespace

// Accepts only a DEVMODE of this exact layout, driver version, model and PDL name with an intact
// checksum. The declared sizes are compared first, because everything after them reads the private
// part behind the public structure.
bool IsValidFaxDevmode(const DEVMODEW* dm) {
  if (!dm) return false;
  if (dm->dmSpecVersion != kFaxSpecVersion || dm->dmDriverVersion != DriverVersion() ||
      dm->dmSize != sizeof(DEVMODEW) || dm->dmDriverExtra != kFaxDriverExtra)
    return false;
  const BYTE* p = reinterpret_cast<const BYTE*>(dm);
  DWORD marker, size2;
  std::memcpy(&marker, p + kMarkerOffset, 4);
  const BYTE* s = p + kOemdevOffset;
  std::memcpy(&size2, s + 12, 4);
  if (marker != kFaxMarker || size2 != oemdev::kFrameFax.size) return false;
  if (std::strncmp(reinterpret_cast<const char*>(s + 16), kModelId, 16) != 0 ||
      std::strncmp(reinterpret_cast<const char*>(s + 32), kPdlName, 16) != 0)
    return false;
  DWORD checksum;
  std::memcpy(&checksum, s + oemdev::kFrameFax.checksumOffset, 4);
  return checksum == oemdev::SumWords(s, oemdev::kFrameFax.checksumSpan);
}

// Rebuilds the settings through the library and returns 0 when the document reset is missing or
// fails; by then the public part is already cleared and its header rewritten. On success the
// device reset, if exported, supplies the return value. The checksum is not renewed here, so
// callers that need a valid DEVMODE follow with SealDevmode.
DWORD ResetSelfDMode(FaxContext* c, HANDLE printer, LPCWSTR name) {
  std::memset(c->dmPublic, 0, sizeof(c->dmPublic));
  SetPublicHeader(c);
  SetPrinterHandle(c, printer);
  auto doc = UiProc<fax_dmode::ResetDocDMode*>("Prc_ResetDocDMode");
  if (!doc) return 0;
  DWORD result = doc(c->Public(), &c->oemdev, nullptr, name);
  if (!result) return 0;
  KeepPublicDuplex(c);
  if (auto dev = UI_EXPORT(Prc_ResetDevDMode)) result = dev(&c->dev);
  return result;
}

// Refreshes the public part from the existing settings without clearing it first. The duplex value
// is corrected last because the refresh may overwrite it.
void UpdatePublicDevmode(FaxContext* c, HANDLE printer, LPCWSTR name) {
  SetPublicHeader(c);
  SetPrinterHandle(c, printer);
  if (auto fn = UiProc<fax_dmode::UpdateCmnDModeArea*>("Prc_UpdateCmnDModeArea")) fn(c->Public(), &c->oemdev, &c->dev, nullptr, name);
  KeepPublicDuplex(c);
}

// The envelope a reset leaves to its callers: the record's identity, the
// marker and the checksum.
void SealDevmode(FaxContext* c) {
  BYTE* s = reinterpret_cast<BYTE*>(&c->oemdev);
  oemdev::SetHeader(s, oemdev::kFrameFax);
  const DWORD size2 = oemdev::kFrameFax.size;
  std::memcpy(s + 12, &size2, 4);
  // Clears both 16-byte name fields at once, so the names copied without their terminators end in
  // zeros and match the 16-character comparisons of IsValidFaxDevmode.
  std::memset(s + 16, 0, 32);
  std::memcpy(s + 16, kModelId, sizeof(kModelId) - 1);
  std::memcpy(s + 32, kPdlName, sizeof(kPdlName) - 1);
  c->marker = kFaxMarker;
  c->oemdev.dwChecksum = oemdev::SumWords(s, oemdev::kFrameFax.checksumSpan);
}

// Fills the context from the printer's stored DEVMODE and its device settings. If either is
// absent, invalid or incomplete, it falls back to a reset and a fresh seal, so it reports no
// failure.
void LoadPrinterDevMode(FaxContext* c, HANDLE printer, LPCWSTR name) {
  std::memset(c, 0, kFaxDevmodeSize);
  DWORD needed = 0;
  bool copied = false;
  // The first call only asks for the size needed; the second fetches the data.
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (needed) {
    std::vector<BYTE> buf(needed);
    if (GetPrinterW(printer, 2, buf.data(), needed, &needed)) {
      const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
      if (const DEVMODEW* dm = pi->pDevMode) {
        size_t n = size_t(dm->dmSize) + dm->dmDriverExtra;
        // A foreign DEVMODE may declare more than the context's DEVMODE area holds, so the copy is
        // capped.
        if (n > kFaxDevmodeSize) n = kFaxDevmodeSize;
        std::memcpy(c, dm, n);
        copied = true;
      }
    }
  }
  if (copied && IsValidFaxDevmode(c->Public())) {
    BYTE* dev = reinterpret_cast<BYTE*>(&c->dev);
    DWORD type = 0, got1 = 0, got2 = 0;
    // The device settings are stored as two values split at kDevSettingsChunk1. Both must be read
    // and together fill the structure exactly, otherwise the reset below is used.
    if (GetPrinterDataW(printer, const_cast<LPWSTR>(u"Private DevMode01"), &type, dev, kDevSettingsChunk1, &got1) ==
            ERROR_SUCCESS &&
        GetPrinterDataW(printer, const_cast<LPWSTR>(u"Private DevMode02"), &type, dev + kDevSettingsChunk1,
                        sizeof(DevSettings) - kDevSettingsChunk1, &got2) == ERROR_SUCCESS &&
        got1 + got2 == sizeof(DevSettings))
      return;
  }
  ResetSelfDMode(c, printer, name);
  SealDevmode(c);
}

// Returns false only when the context cannot be allocated. With kCopyContext, `out` must hold a
// whole FaxContext; otherwise it must be a DEVMODE whose dmSize and dmDriverExtra are already set,
// since they are read to decide how much is copied.
bool BuildSettings(void* out, const DEVMODEW* in, HANDLE printer, LPCWSTR name, int request) {
  std::unique_ptr<FaxContext> c(new (std::nothrow) FaxContext);
  if (!c) return false;
  std::memset(c.get(), 0, sizeof(FaxContext));
  LoadPrinterDevMode(c.get(), printer, name);
  const bool merge = (request & kMerge) && in;
  const bool inValid = merge && IsValidFaxDevmode(in);
  if (merge) {
    // Only a valid input replaces the private record. An invalid one is still passed to the merge
    // procedure below, which works on the printer's own record.
    if (inValid) std::memcpy(&c->oemdev, reinterpret_cast<const BYTE*>(in) + kOemdevOffset, sizeof(OEMDEV_FAX) + 8);
    NormalizeDevmode(c.get(), printer, name);
    if (auto fn = UiProc<fax_dmode::MergeDMode*>("Prc_MergeDMode"))
      fn(c->Public(), &c->oemdev, nullptr, in, name, &c->dev.DevOption);
  } else {
    NormalizeDevmode(c.get(), printer, name);
  }
  oemdev::DropKeys(&c->oemdev, oemdev::kFrameFax);
  KeepPublicDuplex(c.get());
  BYTE* dst = static_cast<BYTE*>(out);
  if (request & kCopyContext) {
    std::memcpy(dst, c.get(), sizeof(FaxContext));
  } else {
    auto* odm = static_cast<DEVMODEW*>(out);
    // Both declared sizes are taken before the public copy, which overwrites the header of `out`.
    const size_t outDeclared = size_t(odm->dmSize) + odm->dmDriverExtra;
    const size_t inDeclared = in ? size_t(in->dmSize) + in->dmDriverExtra : 0;
    std::memcpy(dst, c->dmPublic, sizeof(c->dmPublic));
    // The private record is left out only when an invalid input is being merged and neither side
    // declares the full size. For example, if both have a dmDriverExtra of 0, just the public part
    // is copied.
    if (outDeclared >= kFaxDevmodeSize || inDeclared >= kFaxDevmodeSize || inValid || !merge)
      std::memcpy(dst + kOemdevOffset, &c->oemdev, sizeof(OEMDEV_FAX) + 8);
  }
  StampOutput(dst);
  return true;
}

// Writes the two values that LoadPrinterDevMode reads back, split at the same point. If the first
// write fails, the second is not tried.
bool WritePrivateDevSettings(const FaxContext* c, HANDLE printer) {
  const BYTE* dev = reinterpret_cast<const BYTE*>(&c->dev);
  return SetPrinterDataW(printer, const_cast<LPWSTR>(u"Private DevMode01"), REG_BINARY, const_cast<BYTE*>(dev),
                         kDevSettingsChunk1) == ERROR_SUCCESS &&
         SetPrinterDataW(printer, const_cast<LPWSTR>(u"Private DevMode02"), REG_BINARY,
                         const_cast<BYTE*>(dev + kDevSettingsChunk1),
                         sizeof(DevSettings) - kDevSettingsChunk1) == ERROR_SUCCESS;
}

DWORD ProductMajorVersion(LPCWSTR path) {
  DWORD handle = 0;
  const DWORD size = path ? GetFileVersionInfoSizeExW(0, path, &handle) : 0;
  if (!size) return 0;
  std::vector<BYTE> block(size);
  void* fixed = nullptr;
  UINT bytes = 0;
  // The fixed information: signature, structure version, file version (two
  // words), then the product version's most significant word at byte 16.
  constexpr UINT kProductVersionMs = 16;
  if (!GetFileVersionInfoExW(0, path, handle, size, block.data()) ||
      !VerQueryValueW(block.data(), u"\\", &fixed, &bytes) || !fixed || bytes < kProductVersionMs + 4)
    return 0;
  DWORD ms = 0;
  std::memcpy(&ms, static_cast<const BYTE*>(fixed) + kProductVersionMs, 4);
  // The high word is the major number: 0x00100002 gives 16.
  return ms >> 16;
}

void AnnounceDevmodeChange(LPCWSTR printerName) {
  if (!printerName) return;
  DWORD_PTR answer = 0;
  // Sent synchronously, so the name stays valid while windows read it; the timeout and the
  // hung-window flag keep an unresponsive window from blocking the caller for good.
  SendMessageTimeoutW(HWND_BROADCAST, WM_DEVMODECHANGE, 0, reinterpret_cast<LPARAM>(printerName), SMTO_ABORTIFHUNG,
                      5000, &answer);
}

}  // namespace uicore

using namespace uicore;

ZEMRA_EXPORT DWORD _UdcResetSelfDMode(void* context, HANDLE printer, LPCWSTR name) {
  if (!context) return 0;
  return ResetSelfDMode(static_cast<FaxContext*>(context), printer, name);
}

ZEMRA_EXPORT BOOL DrvConvertDevMode(LPWSTR printerName, DEVMODEW* in, DEVMODEW* out, LONG* size, DWORD mode) {
  constexpr DWORD kConvert = 1, kDriverDefault = 4;
  if (mode != kConvert && mode != kDriverDefault) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  if (!size || (mode == kConvert && (!in || !out))) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  // Only a default request can arrive here with a null `out`, because a conversion without one was
  // refused above. That lets a caller ask for the size first: it gets the size together with
  // ERROR_INSUFFICIENT_BUFFER.
  if (*size < LONG(kFaxDevmodeSize) || !out) {
    if (mode == kDriverDefault) *size = kFaxDevmodeSize;
    return SetLastError(ERROR_INSUFFICIENT_BUFFER), FALSE;
  }
  HANDLE printer = nullptr;
  if (!OpenPrinterW(printerName, &printer, nullptr)) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  bool ok;
  if (mode == kConvert) {
    ok = BuildSettings(out, in, printer, printerName, kCopyDevmode | kMerge);
    ClosePrinter(printer);
  } else {
    DWORD type = 0, marker = 0, got = 0;
    // An unreadable or zero marker triggers the preset call, which has to come before
    // BuildSettings reads the printer.
    if (GetPrinterDataW(printer, const_cast<LPWSTR>(u"SetEasySetPreset"), &type, reinterpret_cast<BYTE*>(&marker),
                        4, &got) != ERROR_SUCCESS ||
        marker == 0) {
      if (auto fn = UI_EXPORT(SetEasySetPreset)) fn(printerName);
    }
    // The output declares the full size, so the whole record is copied out.
    std::memset(out, 0, kFaxDevmodeSize);
    out->dmSize = sizeof(DEVMODEW);
    out->dmDriverExtra = kFaxDriverExtra;
    ok = BuildSettings(out, nullptr, printer, printerName, kCopyDevmode);
    ClosePrinter(printer);
    // The first preset's settings serve one default conversion only.
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
    // The first handle was opened with default access; writing printer data needs a new one with
    // more rights. If this open fails, the step is skipped and the conversion still succeeds.
    if (OpenPrinterW(printerName, &printer, &admin)) {
      DWORD stored = 0;
      // Called without a buffer just to learn the stored size, so success is not expected and only
      // a missing value is ruled out.
      if (GetPrinterDataW(printer, const_cast<LPWSTR>(u"EasySetFirstOEMDev"), &type, nullptr, 0, &stored) !=
              ERROR_FILE_NOT_FOUND &&
          stored == sizeof(OEMDEV_FAX)) {
        BYTE zero = 0;
        // Leaves a one-byte value, whose size no longer equals sizeof(OEMDEV_FAX), so the next
        // default conversion passes over it.
        SetPrinterDataW(printer, const_cast<LPWSTR>(u"EasySetFirstOEMDev"), REG_BINARY, &zero, 1);
      }
      ClosePrinter(printer);
    }
  }
  if (!ok) return SetLastError(ERROR_NOT_ENOUGH_MEMORY), FALSE;
  *size = kFaxDevmodeSize;
  return TRUE;
}

// Answers from the printer's settings merged with `in`, or from those settings alone when `in` is
// null. Returns 0xFFFFFFFF, which is -1 as a signed value, if the procedure is missing or memory
// runs out.
ZEMRA_EXPORT DWORD DrvDeviceCapabilities(HANDLE printer, LPWSTR deviceName, WORD index, void* output,
                                         DEVMODEW* in) {
  auto caps = UiProc<fax_dmode::DeviceCapabilities*>("Prc_DeviceCapabilities");
  std::unique_ptr<FaxContext> c(new (std::nothrow) FaxContext);
  if (!caps || !c) return 0xFFFFFFFF;
  std::memset(c.get(), 0, sizeof(FaxContext));
  // Asks for the whole context rather than the DEVMODE, because the procedure also takes the
  // device settings.
  if (!BuildSettings(c.get(), in, printer, deviceName, kCopyContext | kMerge)) return 0xFFFFFFFF;
  return static_cast<DWORD>(caps(c->Public(), &c->oemdev, &c->dev, nullptr, index, output, nullptr));
}
