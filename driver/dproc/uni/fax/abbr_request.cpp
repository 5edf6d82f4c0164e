// The device's abbreviated-dial fax numbers for the phone-book library:
// asked of the device for a running send-to dialog (its printer, settings
// and device options) and handed back as fixed records in the system code
// page. The PostScript kits export the name as a procedure that answers 0.
#if defined(KIT_S)

#include <cstring>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "dev_settings.h"
#include "devtalk/device_service.h"
#include "devtalk/device_talk_pages.h"
#include "fax/abbr_request.h"
#include "fax_job.h"
#include "plat/kernel.h"
#include "plat/user.h"

namespace {

// A text of the device's record (UTF-8, zero-ended inside its field) in the
// system code page, cut to fit the zero-filled destination with its end.
void ConvertText(const BYTE* src, size_t srcBytes, char* dst, size_t dstBytes) {
  std::memset(dst, 0, dstBytes);
  const size_t n = strnlen(reinterpret_cast<const char*>(src), srcBytes);
  WCHAR wide[262] = {};
  const int units = MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(src), int(n), wide, 261);
  if (units <= 0) return;
  std::string ansi(dstBytes * 2 + 8, '\0');
  const int bytes = WideCharToMultiByte(CP_ACP, 0, wide, units, ansi.data(), int(ansi.size()), nullptr, nullptr);
  if (bytes <= 0) return;
  // Cut at a character's start, so that no half of a double-byte character
  // stays before the end.
  size_t keep = 0;
  while (keep < size_t(bytes)) {
    const size_t step = IsDBCSLeadByte(BYTE(ansi[keep])) ? 2 : 1;
    if (keep + step > dstBytes - 1) break;
    keep += step;
  }
  std::memcpy(dst, ansi.data(), keep);
}

}  // namespace

void ConvertAbbrEntry(const BYTE* e, BYTE* out) {
  std::memset(out, 0, kAbbrDialEntryBytes);
  StoreField<INT16>(out, 0, LoadField<INT16>(e, 0));
  ConvertText(e + 2, 98, reinterpret_cast<char*>(out + 2), 97);
  StoreField<INT32>(out, 100, LoadField<INT32>(e, 100));
  StoreField<INT32>(out, 104, LoadField<INT32>(e, 108));
  ConvertText(e + 144, 64, reinterpret_cast<char*>(out + 108), 65);
  StoreField<INT32>(out, 176, e[208]);
  StoreField<INT32>(out, 180, e[209]);
  ConvertText(e + 210, 32, reinterpret_cast<char*>(out + 184), 33);
  StoreField<INT32>(out, 220, e[242]);
  StoreField<INT32>(out, 224, e[243]);
  StoreField<INT32>(out, 228, e[244]);
}

INT32 FPB_Request_Abbr(HWND sendTo, HWND owner, BYTE* entries, INT32* count) {
  if (!entries || !count || !sendTo) return 0;
  const auto* args = reinterpret_cast<const faxjob::FaxSendToArgs*>(GetWindowLongPtrW(sendTo, DWLP_USER));
  if (!args || !args->printer || !args->oemdev || !args->devOptions) return 0;
  const size_t capacity = *count > 0 ? size_t(*count) : 0;
  *count = 0;
  std::vector<std::vector<BYTE>> found;
  if (!FetchDeviceFaxAbbrEntries(owner, *args->printer, static_cast<const OEMDEV*>(args->oemdev),
                                 static_cast<const DevOptionArea*>(args->devOptions), capacity, &found))
    return 0;
  for (const std::vector<BYTE>& e : found) {
    if (e.size() < kAbbrEntryBytes) continue;
    ConvertAbbrEntry(e.data(), entries + size_t(*count) * kAbbrDialEntryBytes);
    ++*count;
  }
  return 1;
}

#endif  // KIT_S
