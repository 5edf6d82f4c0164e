/*
 * Keeps a numbered list of form files in a registry key and prepares the chosen one for a job's
 * pages. CreateChosenFile comes first: it asks the chooser for a path, creates the file, lists it
 * and writes the header. OpenForPages later finds that file through FormLastAccessed, checks the
 * header and returns a handle placed behind it. The two share no memory, just the registry key and
 * the file itself.
 */
#include "overlay_form_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "plat/kernel.h"
#include "plat/user.h"

namespace overlay_form {
namespace {

// Byte offsets in the request. Four 8-byte fields start at offset 4 and end at 36, where the path
// begins.
constexpr DWORD kRequestPath = 36;
constexpr DWORD kRequestName = 556;
constexpr DWORD kNameUnits = 64;

std::u16string ValueName(DWORD n) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "Form%u", n);
  return std::u16string(buf, buf + std::strlen(buf));
}

// Folds a-z alone, so paths that differ in the case of an accented letter count as two files.
bool SamePathNoCase(const std::u16string& a, const std::u16string& b) {
  auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char16_t x, char16_t y) { return fold(x) == fold(y); });
}

void Store16(BYTE* at, WORD v) { std::memcpy(at, &v, 2); }
void Store32(BYTE* at, INT32 v) { std::memcpy(at, &v, 4); }

// The chosen file joins the list and becomes the one the pages go to; true
// when every value was written.
bool ListChosenFile(HKEY list, const std::u16string& path) {
  // A count that is there but cannot be read leaves the list alone.
  DWORD count = 0, size = 4;
  const LONG rc = RegQueryValueExW(list, u"FormCount", nullptr, nullptr, reinterpret_cast<BYTE*>(&count), &size);
  bool ok = rc == ERROR_FILE_NOT_FOUND || (rc == ERROR_SUCCESS && size == 4);
  // A missing FormCount is an empty list, so the first path becomes Form1.
  if (rc != ERROR_SUCCESS) count = 0;
  // Nor does a count beyond the values the key holds (a damaged count).
  DWORD values = 0;
  if (ok && count &&
      (RegQueryInfoKeyW(list, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                        nullptr) != ERROR_SUCCESS ||
       count > values))
    ok = false;
  // A path already listed keeps its number (and takes the spelling chosen
  // now); a new one is added at the end.
  DWORD number = 0;
  // With a count of 3, a path equal to Form2 keeps number 2, while a new one becomes Form4 and
  // raises the count to 4.
  for (DWORD i = 1; ok && i <= count && !number; ++i)
    if (SamePathNoCase(ReadListedPath(list, i), path)) number = i;
  if (!ok) return false;
  if (!number) number = ++count;
  // The order matters: each write runs only if the one before succeeded, so FormLastAccessed never
  // names a path that failed to be stored.
  return RegSetValueExW(list, ValueName(number).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                        DWORD(path.size() * sizeof(char16_t))) == ERROR_SUCCESS &&
         RegSetValueExW(list, u"FormCount", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), 4) == ERROR_SUCCESS &&
         RegSetValueExW(list, u"FormLastAccessed", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4) ==
             ERROR_SUCCESS;
}

}  // namespace

void BuildHeader(const char* magic, const HeaderFields& f, const char16_t* name, BYTE* header) {
  std::memset(header, 0, kHeaderSize);
  std::memcpy(header, magic, 4);
  Store16(header + 4, 2);
  Store16(header + 6, WORD(kHeaderSize));
  char16_t wide[kNameUnits] = {};
  // Stops at 63 units, which keeps the last one zero as terminator.
  for (DWORD i = 0; i + 1 < kNameUnits && name && name[i]; ++i) wide[i] = name[i];
  // The name in the ANSI code page, or as UTF-16 when the code page lacks
  // one of its characters (no look-alike stands in for one).
  char ansi[kNameUnits] = {};
  BOOL lossy = FALSE;
  // A name too long for the 64 bytes also fails here and goes to offset 96 as UTF-16: 40
  // double-byte characters would need 81 bytes. The field not used stays zero.
  if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, ansi, int(sizeof ansi), nullptr, &lossy) > 0 &&
      !lossy)
    std::memcpy(header + 16, ansi, sizeof ansi - 1);
  else
    std::memcpy(header + 96, wide, sizeof wide - sizeof(char16_t));
  Store32(header + 80, f.outWidth);
  Store32(header + 84, f.outHeight);
  // Values outside the known pair fall back: any colour mode but 1 is stored as 2, any orientation
  // but 2 as 1.
  Store16(header + 88, f.colorMode == 1 ? 1 : 2);
  Store16(header + 90, f.orientation == 2 ? 2 : 1);
  Store16(header + 92, WORD(f.resoH));
}

// Gives an empty string when the value is missing, is not REG_SZ or does not fit the buffer.
std::u16string ReadListedPath(HKEY list, DWORD n) {
  char16_t path[kPathUnits + 1] = {};
  DWORD size = kPathUnits * sizeof(char16_t), type = 0;
  if (RegQueryValueExW(list, ValueName(n).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(path), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ)
    return {};
  // Going through c_str() cuts the text at its first zero, so a stored terminator does not become
  // part of the path.
  return std::u16string(path, std::min<size_t>(size / sizeof(char16_t), kPathUnits)).c_str();
}

Chosen CreateChosenFile(HKEY list, Chooser choose, const Creation& c) {
  // Cleared before the chooser runs, so after a cancelled choice OpenForPages finds no file
  // instead of the previous job's.
  if (list) RegDeleteValueW(list, u"FormLastAccessed");
  if (!choose) return Chosen::kNoChooser;
  std::vector<BYTE> request(kRequestSize, 0);
  const void* pointers[3] = {c.vendor, c.printer, c.driver};
  // The fields lie at offsets that are not multiples of 8, hence memcpy.
  std::memcpy(request.data() + 4, &pointers[0], 8);
  std::memcpy(request.data() + 12, &pointers[1], 8);
  std::memcpy(request.data() + 20, &pointers[2], 8);
  const HWND owner = GetActiveWindow();
  std::memcpy(request.data() + 28, &owner, 8);
  if (!choose(reinterpret_cast<FormFileRequest*>(request.data()))) return Chosen::kRefused;
  char16_t path[kPathUnits + 1] = {}, name[kNameUnits + 1] = {};
  std::memcpy(path, request.data() + kRequestPath, kPathUnits * sizeof(char16_t));
  std::memcpy(name, request.data() + kRequestName, kNameUnits * sizeof(char16_t));
  path[kPathUnits - 1] = name[kNameUnits - 1] = 0;
  if (!path[0]) return Chosen::kRefused;
  // Created before it is listed, so a path that cannot be opened never enters the list. An
  // existing file is emptied.
  HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, c.share, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return Chosen::kChosen;
  if (list && ListChosenFile(list, path)) {
    BYTE header[kHeaderSize];
    BuildHeader(c.magic, c.fields, name, header);
    DWORD written = 0;
    WriteFile(file, header, kHeaderSize, &written, nullptr);
  }
  CloseHandle(file);
  return Chosen::kChosen;
}

// The caller owns the returned handle and must close it.
HANDLE OpenForPages(HKEY list, const char* magic, DWORD share) {
  DWORD number = 0, size = 4, type = 0;
  if (!list ||
      RegQueryValueExW(list, u"FormLastAccessed", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD || size != 4)
    return INVALID_HANDLE_VALUE;
  const std::u16string path = ReadListedPath(list, number);
  if (path.empty()) return INVALID_HANDLE_VALUE;
  // OPEN_EXISTING makes a file deleted since the job's start a failure, not a new file without a
  // header.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return file;
  // The header the job's start wrote: its magic, version 2 and size.
  BYTE header[8] = {};
  DWORD got = 0;
  WORD version = 0, length = 0;
  const bool read = ReadFile(file, header, sizeof header, &got, nullptr) && got == sizeof header;
  std::memcpy(&version, header + 4, 2);
  std::memcpy(&length, header + 6, 2);
  // The check read just 8 bytes, so the pointer is moved to the header's end, where page data
  // begins.
  if (!read || std::memcmp(header, magic, 4) != 0 || version != 2 || length != kHeaderSize ||
      SetFilePointer(file, LONG(kHeaderSize), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

}  // namespace overlay_form
