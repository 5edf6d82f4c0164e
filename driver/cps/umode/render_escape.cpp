// The private escapes of the rendering plug-in: its settings and device
// state for the UI side, the overlay form file, output suppression, and the
// settings-file escapes that the procedure library serves.
#include <cstring>
#include <string>

#include "kit_files.h"
#include "plat/kernel.h"
#include "render_state.h"
#include "sprinst_escape.h"

namespace {

constexpr ULONG kQueryEscSupport = 8;
constexpr ULONG kEscGetSettings = 0x10002;
constexpr ULONG kEscGetPdev = 0x10003;
constexpr ULONG kEscFormFile = 0x40001;
constexpr ULONG kEscSuppress = 0x40002;
constexpr ULONG kEscSuppress2 = 0x40030;
constexpr ULONG kEscQuerySuppress = 0x40003;
constexpr ULONG kEscQuerySuppress2 = 0x40031;
constexpr ULONG kSprinstFirst = kSprinstEscapeFirst;
constexpr ULONG kSprinstLast = kSprinstEscapeLast;

// Index 15 is the DrvEscape row of the host hook array, the same position as kRowEscape in
// render_pdev.cpp, so a change to the row order there has to be followed here. A missing state or
// host function gives 0.
ULONG HostEscape(SURFOBJ* so, ULONG esc, ULONG cjIn, PVOID in, ULONG cjOut, PVOID out) {
  PDEVOBJ dev = so ? reinterpret_cast<PDEVOBJ>(so->dhpdev) : nullptr;
  OemPdev* p = PdevOf(dev);
  auto fn = p ? reinterpret_cast<PFN_DrvEscape>(p->hostHooks[15]) : nullptr;
  return fn ? fn(so, esc, cjIn, in, cjOut, out) : 0;
}

// The settings-file escapes go to the procedure library beside the plug-in.
ULONG SprinstEscape(ULONG esc, ULONG cjIn, PVOID in, ULONG cjOut, PVOID out) {
  return HandleSprinstEscape(ModuleDirectory(), ZEMRA_RENDER_KIT_NAME("_U.DLL"), esc, cjIn, in, cjOut, out);
}

}  // namespace

ZEMRA_EXPORT ULONG APIENTRY OEMEscape(SURFOBJ* so, ULONG esc, ULONG cjIn, PVOID in, ULONG cjOut, PVOID out) {
  PDEVOBJ dev = so ? reinterpret_cast<PDEVOBJ>(so->dhpdev) : nullptr;
  OemPdev* p = PdevOf(dev);
  const OEMDEV* s = SettingsOf(dev);
  if (esc == kQueryEscSupport && in && cjIn >= 2) {
    // Only the first 16 bits of the code are read here, so a two-byte query is enough to reach the
    // settings-file range.
    const ULONG code = *static_cast<const WORD*>(in);
    if (code >= kSprinstFirst && code <= kSprinstLast) return SprinstEscape(esc, cjIn, in, cjOut, out);
    DWORD full = 0;
    // The whole code is compared only when the caller sent exactly four bytes. With any other
    // length full stays 0, no passthrough code matches and the query goes on to the host.
    if (cjIn == 4) std::memcpy(&full, in, 4);
    const bool passthrough = full == 19 || full == 37 || full == 38 || full == 4115 || full == 4117 || full == 4568;
    if (cjIn == 4 && passthrough && s && s->bPassthruOff) return 0;
    return HostEscape(so, esc, cjIn, in, cjOut, out);
  }
  if (esc >= kSprinstFirst && esc <= kSprinstLast) return SprinstEscape(esc, cjIn, in, cjOut, out);
  switch (esc) {
    case kEscGetSettings:
      if (!out || cjOut < kOemDevSize || !s) return 0;
      std::memcpy(out, s, kOemDevSize);
      return 1;
    case kEscGetPdev: {
      if (!out || cjOut < sizeof(OemPdev) || !p) return 0;
      std::memcpy(out, p, sizeof(OemPdev));
      // The host's function addresses stay inside this process.
      std::memset(out, 0, sizeof p->hostHooks);
      return 1;
    }
    case kEscFormFile:
      if (!in || cjIn < 8 || !p) return 0;
      // The eight bytes are taken as the handle value itself. OEMEndDoc closes that handle when
      // the job creates a form, so the sender must not close it as well in that case.
      std::memcpy(&p->hFormFile, in, 8);
      return 1;
    case kEscSuppress:
    case kEscSuppress2:
      if (!p) return 0;
      // From here on the drawing hooks return TRUE without calling the host. No escape clears the
      // flag again, and ResetOemPdev copies it to the new device state.
      p->bSuppressOutput = 1;
      return 1;
    case kEscQuerySuppress:
    case kEscQuerySuppress2:
      return p && p->bSuppressOutput ? 1 : 0;
    default:
      return HostEscape(so, esc, cjIn, in, cjOut, out);
  }
}
