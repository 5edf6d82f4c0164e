// The private escapes of the rendering plug-in: its settings and device
// state for the UI side, the overlay form file, output suppression, and the
// settings-file escapes that the procedure library serves.
#include <cstring>
#include <string>

#include "plat/kernel.h"
#include "render_state.h"

namespace {

constexpr ULONG kQueryEscSupport = 8;
constexpr ULONG kEscGetSettings = 0x10002;
constexpr ULONG kEscGetPdev = 0x10003;
constexpr ULONG kEscFormFile = 0x40001;
constexpr ULONG kEscSuppress = 0x40002;
constexpr ULONG kEscSuppress2 = 0x40030;
constexpr ULONG kEscQuerySuppress = 0x40003;
constexpr ULONG kEscQuerySuppress2 = 0x40031;
constexpr ULONG kSprinstFirst = 10000;
constexpr ULONG kSprinstLast = 10004;
constexpr size_t kSprinstInput = 8192;
constexpr size_t kSprinstField = 4096;

ULONG HostEscape(SURFOBJ* so, ULONG esc, ULONG cjIn, PVOID in, ULONG cjOut, PVOID out) {
  PDEVOBJ dev = so ? reinterpret_cast<PDEVOBJ>(so->dhpdev) : nullptr;
  OemPdev* p = PdevOf(dev);
  auto fn = p ? reinterpret_cast<PFN_DrvEscape>(p->hostHooks[15]) : nullptr;
  return fn ? fn(so, esc, cjIn, in, cjOut, out) : 0;
}

// An ANSI field of the input must end inside its 4096 bytes: a path or
// name without its terminator is refused rather than read past its field.
bool Terminated(const BYTE* field) { return std::memchr(field, 0, kSprinstField) != nullptr; }

}  // namespace

// Serves the settings-file escapes through the procedure library beside
// the plug-in, loaded for this one call.
ULONG HandleSprinstEscape(const WCHAR* dir, ULONG esc, ULONG cjIn, PVOID in, ULONG cjOut, PVOID out) {
  std::u16string path(dir ? dir : u"");
  if (path.size() + 12 > MAX_PATH - 1) return 0;
  path += u"ZEMRAA_U.DLL";
  HMODULE h = LoadLibraryW(path.c_str());
  if (!h) return 0;
  static const char* const kNames[] = {"SPRINST_SettingExport", "SPRINST_SettingImport",
                                       "SPRINST_PersonalInfoImport", "SPRINST_DefaultSetting",
                                       "SPRINST_GetErrorMsg"};
  const bool query = esc == kQueryEscSupport;
  const ULONG code = query ? (in && cjIn >= 2 ? ULONG(*static_cast<const WORD*>(in)) : 0) : esc;
  ULONG answer = 0;
  if (code >= kSprinstFirst && code <= kSprinstLast) {
    FARPROC fn = GetProcAddress(h, kNames[code - kSprinstFirst]);
    if (query) {
      answer = fn ? 1 : 0;
    } else if (code < kSprinstLast) {
      const auto* bytes = static_cast<const BYTE*>(in);
      if (fn && in && out && cjIn >= kSprinstInput && cjOut >= 4 && Terminated(bytes) &&
          Terminated(bytes + kSprinstField)) {
        using Fn = DWORD (*)(LPCSTR, LPCSTR);
        const DWORD rc = reinterpret_cast<Fn>(fn)(reinterpret_cast<LPCSTR>(bytes + kSprinstField),
                                                  reinterpret_cast<LPCSTR>(bytes));
        std::memcpy(out, &rc, 4);
        answer = 1;
      }
    } else if (fn && in && out && cjIn >= 4 && cjOut >= 1) {
      using Fn = LPCWSTR (*)(DWORD);
      DWORD rc = 0;
      std::memcpy(&rc, in, 4);
      std::memset(out, 0, cjOut);
      LPCWSTR msg = reinterpret_cast<Fn>(fn)(rc);
      if (msg) {
        std::string narrow(cjOut, '\0');
        const int n = WideCharToMultiByte(CP_ACP, 0, msg, -1, narrow.data(), int(cjOut), nullptr, nullptr);
        const size_t len = n > 0 ? std::strlen(narrow.c_str()) : 0;
        std::memcpy(out, narrow.data(), len < cjOut ? len : cjOut - 1);
      }
      answer = 1;
    }
  }
  FreeLibrary(h);
  return answer;
}

ZEMRA_EXPORT ULONG APIENTRY OEMEscape(SURFOBJ* so, ULONG esc, ULONG cjIn, PVOID in, ULONG cjOut, PVOID out) {
  PDEVOBJ dev = so ? reinterpret_cast<PDEVOBJ>(so->dhpdev) : nullptr;
  OemPdev* p = PdevOf(dev);
  const OEMDEV* s = SettingsOf(dev);
  if (esc == kQueryEscSupport && in && cjIn >= 2) {
    const ULONG code = *static_cast<const WORD*>(in);
    if (code >= kSprinstFirst && code <= kSprinstLast) return HandleSprinstEscape(ModuleDirectory(), esc, cjIn, in, cjOut, out);
    DWORD full = 0;
    if (cjIn == 4) std::memcpy(&full, in, 4);
    const bool passthrough = full == 19 || full == 37 || full == 38 || full == 4115 || full == 4117 || full == 4568;
    if (cjIn == 4 && passthrough && s && s->bPassthruOff) return 0;
    return HostEscape(so, esc, cjIn, in, cjOut, out);
  }
  if (esc >= kSprinstFirst && esc <= kSprinstLast) return HandleSprinstEscape(ModuleDirectory(), esc, cjIn, in, cjOut, out);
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
      std::memcpy(&p->hFormFile, in, 8);
      return 1;
    case kEscSuppress:
    case kEscSuppress2:
      if (!p) return 0;
      p->bSuppressOutput = 1;
      return 1;
    case kEscQuerySuppress:
    case kEscQuerySuppress2:
      return p && p->bSuppressOutput ? 1 : 0;
    default:
      return HostEscape(so, esc, cjIn, in, cjOut, out);
  }
}
