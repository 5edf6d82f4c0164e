/*
 * Maps an escape code to an export of a library loaded by name and calls it. The support query
 * stops once the export is looked up; the other codes check their buffers before the call. After
 * the load all branches run down to the one FreeLibrary at the end, so a new branch must set the
 * answer and not return early.
 */
#include "sprinst_escape.h"

#include <cstring>
#include <string>

#include "plat/kernel.h"

namespace {

constexpr ULONG kQueryEscSupport = 8;
constexpr size_t kSprinstInput = 8192;
constexpr size_t kSprinstField = 4096;

// An ANSI field of the input must end inside its 4096 bytes: a path or
// name without its terminator is refused rather than read past its field.
bool Terminated(const BYTE* field) { return std::memchr(field, 0, kSprinstField) != nullptr; }

}  // namespace

ULONG HandleSprinstEscape(const WCHAR* dir, const WCHAR* library, ULONG esc, ULONG cjIn, PVOID in, ULONG cjOut,
                          PVOID out) {
  std::u16string path(dir ? dir : u"");
  const std::u16string name(library ? library : u"");
  // MAX_PATH counts the terminator, so folder and name together may have 259 characters.
  if (name.empty() || path.size() + name.size() > MAX_PATH - 1) return 0;
  path += name;
  HMODULE h = LoadLibraryW(path.c_str());
  if (!h) return 0;
  // Indexed by the code less 10000, so the order is fixed: 10003 takes entry 3,
  // SPRINST_DefaultSetting.
  static const char* const kNames[] = {"SPRINST_SettingExport", "SPRINST_SettingImport",
                                       "SPRINST_PersonalInfoImport", "SPRINST_DefaultSetting",
                                       "SPRINST_GetErrorMsg"};
  const bool query = esc == kQueryEscSupport;
  // A query too short to hold a code becomes code 0, which lies outside the range and answers 0.
  const ULONG code = query ? (in && cjIn >= 2 ? ULONG(*static_cast<const WORD*>(in)) : 0) : esc;
  ULONG answer = 0;
  if (code >= kSprinstEscapeFirst && code <= kSprinstEscapeLast) {
    FARPROC fn = GetProcAddress(h, kNames[code - kSprinstEscapeFirst]);
    if (query) {
      answer = fn ? 1 : 0;
    } else if (code < kSprinstEscapeLast) {
      const auto* bytes = static_cast<const BYTE*>(in);
      if (fn && in && out && cjIn >= kSprinstInput && cjOut >= 4 && Terminated(bytes) &&
          Terminated(bytes + kSprinstField)) {
        using Fn = DWORD (*)(LPCSTR, LPCSTR);
        // The export takes the printer name first and the path second, the reverse of their order
        // in the input.
        const DWORD rc = reinterpret_cast<Fn>(fn)(reinterpret_cast<LPCSTR>(bytes + kSprinstField),
                                                  reinterpret_cast<LPCSTR>(bytes));
        std::memcpy(out, &rc, 4);
        // Served means the export was called; its own success or failure is told only by the
        // 32-bit result.
        answer = 1;
      }
    } else if (fn && in && out && cjIn >= 4 && cjOut >= 1) {
      using Fn = LPCWSTR (*)(DWORD);
      DWORD rc = 0;
      std::memcpy(&rc, in, 4);
      // Zeroing first leaves an empty text when no message comes back, and supplies the terminator
      // after the copy below.
      std::memset(out, 0, cjOut);
      LPCWSTR msg = reinterpret_cast<Fn>(fn)(rc);
      if (msg) {
        // The whole text is converted, then cut to the caller's buffer: a
        // conversion into the smaller buffer would fail and give nothing.
        const int need = WideCharToMultiByte(CP_ACP, 0, msg, -1, nullptr, 0, nullptr, nullptr);
        std::string narrow(need > 0 ? size_t(need) : 1, '\0');
        const int n = need > 0 ? WideCharToMultiByte(CP_ACP, 0, msg, -1, narrow.data(), need, nullptr, nullptr) : 0;
        const size_t len = n > 0 ? std::strlen(narrow.c_str()) : 0;
        // With 10 characters and 8 output bytes, 7 are copied and the last zero stays.
        std::memcpy(out, narrow.data(), len < cjOut ? len : cjOut - 1);
      }
      answer = 1;
    }
  }
  FreeLibrary(h);
  return answer;
}
