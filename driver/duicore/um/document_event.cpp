// Document events: at document start the fax job is put together (job
// identifier, date, recipients, cover sheet, send time) and handed to the
// rendering core ZEMRAS_X through private printer escapes on the job's device
// context; the hand-off is kept in the user's job key and sent again at page
// start; at the end the core's job data is released.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "byte_fields.h"
#include "cover_sheet.h"
#include "devtalk/credential_dialogs.h"
#include "fax_credentials.h"
#include "fax_job.h"
#include "inter_sheet_entry.h"
#include "job_id.h"
#include "model/auth_messages.h"
#include "notify_library.h"
#include "overlay_form_file.h"
#include "pages/blank_ratio_dialog.h"
#include "plat/user.h"
#include "printer_address.h"
#include "stamp_text.h"
#include "uicore.h"

namespace uicore {
namespace {

using namespace faxjob;
using namespace faxjob::cover;

// Document events of the platform's printer device contexts.
enum : INT {
  kEventResetDcPost = 4,
  kEventStartDoc = 5,
  kEventStartPage = 6,
  kEventEndPage = 7,
  kEventEndDoc = 8,
  kEventDeleteDc = 10,
  kEventStartDocPost = 13,
};

// Private escapes of the rendering core.
enum : int {
  kEscGetPdev = 0x10001,
  kEscSetJobId = 0x30007,
  kEscSetFaxJob = 0x30009,
  kEscFreeFaxJob = 0x3000a,
  kEscGetPdevEx = 0x10005,
  kEscStoreCapturedPage = 0x30008,
  kEscResetPaintState = 0x3000b,
  kEscResetStateCache = 0x3000c,
  kEscRemoveFonts = 0x3000d,
  kEscAppendPageSpool = 0x3000e,
  kEscSetZoom = 0x30016,
  kEscSetJobTime = 0x3000f,
  kEscGetFaxJob = 0x30010,
  kEscSetDateText = 0x30011,
  kEscFreeInterSheetList = 0x2000e,
  kEscSetInterSheetList = 0x2000a,
  kEscHasInterSheetList = 0x20010,
  kEscSetCredentials = 0x2000f,
  kEscSetUserAuth = 0x20015,
  kEscSetAuthSelect = 0x20016,
  kEscSetInterimUi = 0x40005,
  kEscSetIgnoreInk = 0x20001,
  kEscSetInserting = 0x20002,
  kEscSetTabCounter = 0x20004,
  kEscSetPageOrigin = 0x20009,
  kEscSetPageMark = 0x2000d,
  kEscSetTabPrinted = 0x20011,
  kEscSetTabState2 = 0x20012,
  kEscSetTabProcPost = 0x20013,
  kEscSetInsertCapture = 0x20014,
  kEscGetOrientation = 0x10004,
  kEscSetPageDefaultCtm = 0x30002,
  kEscSetClipToPage = 0x30003,
  kEscBeginCapture = 0x30004,
  kEscEndCaptureStream = 0x30005,
  kEscTabPostProc = 0x30006,
  kEscBeginInsertPage = 0x30012,
  kEscEndInsertPage = 0x30013,
  kEscPushGS = 0x60003,
  kEscGetStoredPage = 0x60001,
  kEscSetPageChecked = 0x60002,
  kEscPopGS = 0x60004,
  kEscQuerySuppress = 0x40003,
  kEscSuppressOutput = 0x40002,
  kEscSetDocSettings = 0x40004,
  kEscClearAuth = 0x30014,
  kEscSetWatermark = 0x30018,
  kEscSetJobHandle = 0x40001,
  kEscSuppressForm = 0x40030,
  kEscQuerySuppressForm = 0x40031,
  kEscSetCopyProtect = 0x30015,
  kEscSetDevOptions = 0x40020,
  kEscDropJob = 0x50001,
  kEscQueryDropJob = 0x50002,
};

// Offsets in the core's render device record (a copy of it).
constexpr DWORD kPdevSize = 35576;
constexpr DWORD kPdevOemdev = 232;
constexpr DWORD kPdevDevOption = 8020;
constexpr DWORD kPdevPagesOfJob = 15980;
constexpr DWORD kPdevPageWidth = 14500;   // printable page in device pixels
constexpr DWORD kPdevPageHeight = 14504;
constexpr DWORD kPdevNupCounter = 27552;
constexpr DWORD kPdevSideCounter = 27820;
constexpr DWORD kPdevJobId = 14392;
constexpr DWORD kPdevStoredPages = 27800;
constexpr DWORD kPdevRecording = 27752;
constexpr DWORD kPdevTabCounter = 27868;
constexpr DWORD kPdevTabWords = 27888;  // four 32-bit tab-paper switches
constexpr DWORD kLandscapeTurned = 7525;  // settings byte: landscape turned to 270 degrees
constexpr DWORD kDevOptionEmfSpool = 952;  // in the device option area
constexpr DWORD kStoredPageSize = 544;
constexpr DWORD kStoredPageNumber = 4;
constexpr DWORD kStoredPageInk = 540;  // float: the share of the page inked
constexpr DWORD kJobIdBytes = 27;
constexpr DWORD kInterimUiSize = 4472;
constexpr int kOsNt4 = 102;  // the platform code of the oldest system

// The dialog steps' results.
constexpr INT kStepGoOn = 1;
constexpr INT kStepCancelled = 2;

// The results of the blank-page question.
constexpr INT kAnswerNo = 7;
constexpr INT kStepSkipped = 5;

std::mutex g_jobIdLock;
CHAR g_driverJobId[kJobIdBytes] = {};

int Escape(HDC dc, int code, int cjIn, const void* in, int cjOut, void* out) {
  return ExtEscape(dc, code, cjIn, static_cast<LPCSTR>(in), cjOut, static_cast<LPSTR>(out));
}

// A fresh copy of the core's render device record; null when the core does
// not answer.
std::unique_ptr<BYTE[]> GetPdev(HDC dc) {
  // The core answers with the whole record or not at all.
  std::unique_ptr<BYTE[]> copy(new (std::nothrow) BYTE[kPdevSize]);
  if (!copy) return nullptr;
  if (Escape(dc, kEscGetPdev, 0, nullptr, kPdevSize, copy.get()) <= 0) return nullptr;
  return copy;
}

DWORD Dword(const BYTE* p) {
  DWORD v;
  std::memcpy(&v, p, 4);
  return v;
}

// A job that creates an overlay form file rather than output: with the
// model's software overlays when the settings create a form, or with both
// kinds when the overlay switch says so.
bool IsFormJob(const BYTE* pdev) {
  const auto& s = *reinterpret_cast<const OEMDEV_FAX*>(pdev + kPdevOemdev);
  const int type = ModelSwitches().overlayDialogType;
  return (type == 1 && s.bCreateForm) || (type == 2 && s.nOverlay_Switch_op == 1);
}

class RegKey {
 public:
  RegKey() = default;
  ~RegKey() {
    if (h_) RegCloseKey(h_);
  }
  HKEY* put() { return &h_; }
  HKEY get() const { return h_; }

 private:
  HKEY h_ = nullptr;
};

bool OpenJobKey(HANDLE printer, RegKey* key) {
  const std::u16string path = JobKeyPath(printer, UiCompanyName());
  return !path.empty() && OpenTokenUserRegistryKey(path, key->put()) == ERROR_SUCCESS;
}

bool ReadExact(HKEY key, const char16_t* name, void* data, DWORD size) {
  DWORD got = size;
  return RegQueryValueExW(key, name, nullptr, nullptr, static_cast<BYTE*>(data), &got) == ERROR_SUCCESS &&
         got == size;
}

std::u16string RecipientValueName(unsigned i) {
  char buf[24];
  std::snprintf(buf, sizeof(buf), "Recipient%u", i);
  return std::u16string(buf, buf + std::strlen(buf));
}

// The job identifier (26 characters: the machine's adapter address or the
// random "ACDE48" form, and the time stamp), kept as ANSI text for the core,
// the job key and the print notification. Without a time stamp none is made
// and the kept text is empty.
bool MakeDriverJobId() {
  std::lock_guard<std::mutex> lock(g_jobIdLock);
  char ansi[27] = {};
  char16_t wide[27] = {};
  std::memset(g_driverJobId, 0, sizeof(g_driverJobId));
  if (!MakeJobId(ansi, wide)) return false;
  std::memcpy(g_driverJobId, ansi, 26);
  return true;
}

// Days since 1970-01-01 of a civil date, and back.
int64_t DaysFromCivil(int y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}
void CivilFromDays(int64_t z, int* y, unsigned* m, unsigned* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int>(yoe + era * 400) + (*m <= 2);
}

// The send time: today, or tomorrow when the block's hour and minute lie
// before the current time.
void SendJobTime(HDC dc, const BYTE* block) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  const unsigned hour = block[kBlockSendHour], minute = block[kBlockSendMinute];
  int y = now.wYear;
  unsigned m = now.wMonth, d = now.wDay;
  if (hour * 60 + minute < unsigned(now.wHour) * 60 + now.wMinute)
    CivilFromDays(DaysFromCivil(y, m, d) + 1, &y, &m, &d);
  WORD payload[8] = {WORD(y), WORD(m), WORD(d), WORD(hour), WORD(minute), 0, 0, 0};
  Escape(dc, kEscSetJobTime, sizeof(payload), payload, 0, nullptr);
}

void SendDateText(HDC dc) {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  char text[16] = {};
  std::snprintf(text, sizeof(text), "%04u%02u%02u", unsigned(t.wYear) % 10000, unsigned(t.wMonth) % 100,
                unsigned(t.wDay) % 100);
  Escape(dc, kEscSetDateText, 9, text, 0, nullptr);
}

void NotifyPrintStart(HANDLE printer) {
  const std::u16string path = SiblingPath(u"ZEMRAS_N.DLL");
  HMODULE n = path.empty() ? nullptr : LoadLibraryW(path.c_str());
  if (!n) return;
  if (auto fn = GET_EXPORT(n, BdcSetNotifyPrint)) {
    const std::u16string name = PrinterName(printer);
    std::string ansi(name.size() * 2 + 1, '\0');
    int len = WideCharToMultiByte(CP_ACP, 0, name.c_str(), -1, ansi.data(), int(ansi.size()), nullptr, nullptr);
    if (len > 0) fn(g_driverJobId, ansi.c_str());
  }
  FreeLibrary(n);
}

// The send-to dialog of ZEMRAS_U (loaded for the call): it fills the
// recipients, the cover sheet and the fax block. 2 when the library or the
// dialog is missing or the user cancelled.
INT ShowFaxSendToDialog(HANDLE printer, HDC dc, BYTE* block, WORD* count, BYTE* recipients, BYTE* cover) {
  auto pdev = GetPdev(dc);
  if (!pdev) return -1;
  std::vector<BYTE> oemdev(pdev.get() + kPdevOemdev, pdev.get() + kPdevOemdev + sizeof(OEMDEV_FAX));
  std::vector<BYTE> options(pdev.get() + kPdevDevOption, pdev.get() + kPdevDevOption + sizeof(DevOptionArea));
  std::memcpy(block, oemdev.data() + kFaxBlockOffset, kFaxBlockSize);
  *count = 0;
  std::memset(recipients, 0, kRecipientArraySize);
  std::memset(cover, 0, kCoverSheetSize);
  const std::u16string path = SiblingPath(u"ZEMRAS_U.DLL");
  HMODULE u = path.empty() ? nullptr : LoadLibraryW(path.c_str());
  if (!u) return kStepCancelled;
  INT result = kStepCancelled;
  if (auto fn = GET_EXPORT(u, Popup_FaxSendToDlg)) {
    HANDLE h = printer;
    FaxSendToArgs args{count, recipients, cover, block, &h, oemdev.data(), options.data()};
    result = fn(&args);
  }
  FreeLibrary(u);
  return result;
}

// Every recipient the dialog left must be one the device can dial: a job
// with no recipient, more than the hand-off holds, or any number of other
// characters than the dialling ones goes to nobody rather than to some of
// them.
bool RecipientsAreSendable(WORD count, const BYTE* recipients) {
  if (count == 0 || count > kMaxRecipients) return false;
  for (WORD i = 0; i < count; ++i) {
    char16_t number[kRecipientTextUnits];
    std::memcpy(number, recipients + size_t(i) * kRecipientSize + kRecipientNumber, sizeof(number));
    if (!IsValidFaxNumber(number, kRecipientTextUnits)) return false;
  }
  return true;
}

// The hand-off the core now holds, kept in the user's job key so that the
// page starts can send it again.
void StoreRecipients(HANDLE printer, HDC dc) {
  std::unique_ptr<BYTE[]> job(new (std::nothrow) BYTE[kFaxJobSize]);
  if (!job) return;
  std::memset(job.get(), 0, kFaxJobSize);
  if (Escape(dc, kEscGetFaxJob, 0, nullptr, kFaxJobSize, job.get()) <= 0) return;
  RegKey key;
  if (!OpenJobKey(printer, &key)) return;
  WORD count;
  std::memcpy(&count, job.get() + kCountOffset, 2);
  if (count > kMaxRecipients) count = 0;
  DWORD written = 0;
  for (; written < count; ++written) {
    if (RegSetValueExW(key.get(), RecipientValueName(written).c_str(), 0, REG_BINARY,
                       job.get() + kRecipientsOffset + size_t(written) * kRecipientSize,
                       kRecipientSize) != ERROR_SUCCESS)
      break;
  }
  if (RegSetValueExW(key.get(), u"RecipientCnt", 0, REG_DWORD, reinterpret_cast<BYTE*>(&written), 4) ==
          ERROR_SUCCESS &&
      RegSetValueExW(key.get(), u"FaxSetting", 0, REG_BINARY, job.get(), kFaxBlockSize) == ERROR_SUCCESS)
    WriteCoverSheetRecord(key.get(), job.get() + kCoverOffset);
}

// The hand-off read back from the job key and sent again.
void ReplayRecipients(HANDLE printer, HDC dc) {
  RegKey key;
  if (!OpenJobKey(printer, &key)) return;
  std::unique_ptr<BYTE[]> job(new (std::nothrow) BYTE[kFaxJobSize]);
  if (!job) return;
  std::memset(job.get(), 0, kFaxJobSize);
  DWORD count = 0;
  if (!ReadExact(key.get(), u"RecipientCnt", &count, 4)) count = 0;
  // The count comes from the registry: more than the hand-off holds is read
  // as none.
  if (count > kMaxRecipients) count = 0;
  WORD kept = 0;
  for (DWORD i = 0; i < count; ++i, ++kept)
    if (!ReadExact(key.get(), RecipientValueName(i).c_str(), job.get() + kRecipientsOffset + size_t(i) * kRecipientSize,
                   kRecipientSize))
      break;
  if (!ReadExact(key.get(), u"FaxSetting", job.get(), kFaxBlockSize)) return;
  ReadCoverSheetRecord(key.get(), job.get() + kCoverOffset);
  std::memcpy(job.get() + kCountOffset, &kept, 2);
  Escape(dc, kEscSetFaxJob, kFaxJobSize, job.get(), 0, nullptr);
  SendJobTime(dc, job.get());
}

// The user's stored credentials, read from the per-user keys and handed to
// the core, which takes them into the job's settings.
void SendStoredCredentials(HANDLE printer, HDC dc) {
  auto pdev = GetPdev(dc);
  if (!pdev) return;
  const std::u16string maker = UiCompanyName();
  if (maker.empty()) return;
  BYTE record[faxcred::kCredentialRecordSize] = {};
  const INT16 serverSetting = 1;
  std::memcpy(record + 350, &serverSetting, 2);
  const auto& area = *reinterpret_cast<const DevOptionArea*>(pdev.get() + kPdevDevOption);
  const bool interim =
      ModelSwitches().interimAuth && IsDevOptionSetTo(area, "DevUserAuthentication", "DevUserAuthentic_InterSV");
  ReadStoredCredentials(printer, maker, record, interim, ModelSwitches().useLoginUserName);
  const int saved = SaveDC(dc);
  Escape(dc, kEscSetCredentials, sizeof(record), record, 0, nullptr);
  RestoreDC(dc, saved);
  // The record held enciphered passwords: it is not left on the stack.
  SecureZeroMemory(record, sizeof(record));
}

// The job's inter-sheet list (tab and per-page settings), when the job uses
// one, handed to the core: the list of the user's job key, or an empty block
// when it cannot be read.
void SendInterSheetList(HANDLE printer, HDC dc) {
  auto pdev = GetPdev(dc);
  if (!pdev) return;
  const auto& s = *reinterpret_cast<const OEMDEV_FAX*>(pdev.get() + kPdevOemdev);
  const std::u16string maker = UiCompanyName();
  if (!s.CoverMFP.bUsePerPageSet || maker.empty()) return;
  const int saved = SaveDC(dc);
  std::vector<BYTE> list = ReadInterSheetList(printer, maker, s.CoverMFP.nPerPageList);
  Escape(dc, kEscSetInterSheetList, int(list.size()), list.data(), 0, nullptr);
  RestoreDC(dc, saved);
}

// The user's middle-server key ("Software\<maker>\<driver>\<printer>\Middle
// Server Setting", the printer name without its leading backslashes).
bool OpenMiddleServerKey(HANDLE printer, RegKey* key) {
  std::u16string name = PrinterName(printer);
  const size_t start = name.find_first_not_of(u'\\');
  name = start == std::u16string::npos ? std::u16string() : name.substr(start);
  const std::u16string driver = PrinterDriverName(printer);
  if (name.empty() || driver.empty()) return false;
  const std::u16string path = u"Software\\" + std::u16string(VendorName()) + u"\\" + driver + u"\\" + name +
                              u"\\Middle Server Setting";
  return OpenTokenUserRegistryKey(path, key->put()) == ERROR_SUCCESS;
}

// The user's interim-authentication record ("InterimUITmp" of the
// middle-server key), when it holds exactly its size.
bool ReadInterimUiCopy(HANDLE printer, BYTE* record) {
  RegKey key;
  return OpenMiddleServerKey(printer, &key) && ReadExact(key.get(), u"InterimUITmp", record, kInterimUiSize);
}

// The user's interim-authentication entries ("InterimUI") kept for this job
// as "InterimUITmp", when they hold exactly a record.
void CopyInterimUiForJob(HANDLE printer) {
  RegKey key;
  if (!OpenMiddleServerKey(printer, &key)) return;
  std::vector<BYTE> record(kInterimUiSize, 0);
  if (ReadExact(key.get(), u"InterimUI", record.data(), kInterimUiSize))
    RegSetValueExW(key.get(), u"InterimUITmp", 0, REG_BINARY, record.data(), kInterimUiSize);
  SecureZeroMemory(record.data(), record.size());
}

// The job's authentication values, taken from the core's settings, and the
// job identifier, kept in the user's job key for the page starts.
void StoreJobAuthValues(HANDLE printer, HDC dc) {
  auto pdev = GetPdev(dc);
  if (!pdev) return;
  BYTE userAuth[faxcred::kUserAuthRecordSize] = {};
  faxcred::TakeFromSettings(faxcred::kUserAuthFields, pdev.get() + kPdevOemdev, userAuth);
  std::vector<BYTE> interim(kInterimUiSize, 0);
  if (!ReadInterimUiCopy(printer, interim.data())) std::fill(interim.begin(), interim.end(), 0);
  RegKey key;
  if (OpenJobKey(printer, &key)) {
    const bool a =
        RegSetValueExW(key.get(), u"UserAuth", 0, REG_BINARY, userAuth, sizeof(userAuth)) == ERROR_SUCCESS;
    const bool b = RegSetValueExW(key.get(), u"UserAuth_MiddleServer", 0, REG_BINARY, interim.data(),
                                  kInterimUiSize) == ERROR_SUCCESS;
    DWORD set = a || b ? 1 : 0;
    RegSetValueExW(key.get(), u"UserAuthSet", 0, REG_DWORD, reinterpret_cast<BYTE*>(&set), 4);
    RegSetValueExW(key.get(), u"DriverJobId", 0, REG_BINARY, reinterpret_cast<BYTE*>(g_driverJobId), kJobIdBytes);
    DWORD selected = DWORD(-1);
    const int option = UserAuthOptionIndex();
    if (option >= 0) {
      const auto* area = reinterpret_cast<const DevOptionArea*>(pdev.get() + kPdevDevOption);
      selected = DWORD(area->DevOptionSel[option]);
    }
    RegSetValueExW(key.get(), u"DevOptAuthType", 0, REG_DWORD, reinterpret_cast<BYTE*>(&selected), 4);
  }
  SecureZeroMemory(userAuth, sizeof(userAuth));
  SecureZeroMemory(interim.data(), interim.size());
}

// The job key's authentication values and job identifier sent again, each
// step only after the one before found its value missing or sent it.
void ReplayJobAuthValues(HANDLE printer, HDC dc, const BYTE* pdev) {
  RegKey key;
  if (!OpenJobKey(printer, &key)) return;
  DWORD set = 0;
  if (ReadExact(key.get(), u"UserAuthSet", &set, 4) && set) {
    BYTE userAuth[faxcred::kUserAuthRecordSize] = {};
    const bool read = ReadExact(key.get(), u"UserAuth", userAuth, sizeof(userAuth));
    const bool sent = read && Escape(dc, kEscSetUserAuth, sizeof(userAuth), userAuth, 0, nullptr) > 0;
    SecureZeroMemory(userAuth, sizeof(userAuth));
    if (read && !sent) return;
    std::vector<BYTE> interim(kInterimUiSize, 0);
    if (ReadExact(key.get(), u"UserAuth_MiddleServer", interim.data(), kInterimUiSize) &&
        Escape(dc, kEscSetInterimUi, int(kInterimUiSize), interim.data(), 0, nullptr) <= 0)
      return;
  }
  CHAR id[kJobIdBytes] = {};
  if (ReadExact(key.get(), u"DriverJobId", id, kJobIdBytes)) {
    id[kJobIdBytes - 1] = 0;
    if (Escape(dc, kEscSetJobId, kJobIdBytes, id, 0, nullptr) <= 0) return;
  }
  // The authentication choice of the job, when the job is spooled as a
  // metafile and played later.
  if (!ModelSwitches().emfSpool || LoadField<INT16>(pdev + kPdevDevOption, kDevOptionEmfSpool) == 0) return;
  DWORD selected = 0;
  if (ReadExact(key.get(), u"DevOptAuthType", &selected, 4))
    Escape(dc, kEscSetAuthSelect, 4, &selected, 0, nullptr);
}

// ---- Jobs of other computers ---------------------------------------------------

// Windows NT before version 6.
bool IsNtBeforeVersion6() {
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof(v);
  return GetVersionExW(&v) && v.dwPlatformId == VER_PLATFORM_WIN32_NT && v.dwMajorVersion < 6;
}

std::u16string WithoutLeadingBackslashes(const char16_t* text) {
  std::u16string s = text ? text : u"";
  const size_t start = s.find_first_not_of(u'\\');
  return start == std::u16string::npos ? std::u16string() : s.substr(start);
}

bool SameNameNoCase(const std::u16string& a, const std::u16string& b) {
  auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char16_t x, char16_t y) {
           return fold(x) == fold(y);
         });
}

}  // namespace

bool IsRemoteJob(HANDLE printer, DWORD jobId) {
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (!needed) return false;
  std::vector<BYTE> info(needed);
  if (!GetPrinterW(printer, 2, info.data(), needed, &needed)) return false;
  const auto* p = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
  // This computer's printers each have a key of their name, the
  // backslashes of a connection's name written as commas.
  if (p->pPrinterName) {
    std::u16string name = p->pPrinterName;
    std::replace(name.begin(), name.end(), u'\\', u',');
    HKEY key = nullptr;
    const LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                                  (u"System\\CurrentControlSet\\Control\\Print\\Printers\\" + name).c_str(), 0,
                                  KEY_READ, &key);
    if (rc == ERROR_SUCCESS) RegCloseKey(key);
    if (rc == ERROR_FILE_NOT_FOUND) return true;
  }
  std::u16string server = WithoutLeadingBackslashes(p->pServerName);
  if (server.empty()) {
    WCHAR own[256] = {};
    DWORD size = 256;
    if (GetComputerNameW(own, &size)) server = own;
  }
  if (!jobId) return false;
  needed = 0;
  GetJobW(printer, jobId, 1, nullptr, 0, &needed);
  if (!needed) return false;
  std::vector<BYTE> job(needed);
  if (!GetJobW(printer, jobId, 1, job.data(), needed, &needed)) return false;
  const std::u16string machine = WithoutLeadingBackslashes(reinterpret_cast<const JOB_INFO_1W*>(job.data())->pMachineName);
  return !machine.empty() && !SameNameNoCase(machine, server);
}

bool ClearAuthForRemoteJob(HANDLE printer, HDC dc, DWORD jobId) {
  if (!IsNtBeforeVersion6() || !IsRemoteJob(printer, jobId)) return false;
  return Escape(dc, kEscClearAuth, 0, nullptr, 0, nullptr) > 0;
}

bool ClearCopyProtectForRemoteJob(HANDLE printer, HDC dc, const FaxModelSwitches& model) {
  if (model.copyProtectType != 2 || !model.emfSpool || !IsNtBeforeVersion6()) return false;
  auto pdev = GetPdev(dc);
  if (!pdev) return false;
  auto& s = *reinterpret_cast<OEMDEV_FAX*>(pdev.get() + kPdevOemdev);
  if (!LoadField<INT16>(pdev.get() + kPdevDevOption, kDevOptionEmfSpool) || !s.bCopyProtect ||
      s.nCSE_CopyProtectOp != 2 || !IsRemoteJob(printer, Dword(pdev.get() + kPdevJobId)))
    return false;
  s.bCopyProtect = 0;
  return Escape(dc, kEscSetCopyProtect, int(sizeof(OEMDEV_FAX)), &s, 0, nullptr) > 0;
}

namespace {

// The job's watermark as the watermark lists now define it (the oldest
// platform keeps no copy of a changed definition in the job): sent to the
// core when its title or text changed. A position past the lists goes back
// to the first; when no watermark is found at the position the job keeps its
// own.
void RefreshWatermarkDefinition(HANDLE printer, HDC dc) {
  auto pdev = GetPdev(dc);
  if (!pdev) return;
  auto* s = reinterpret_cast<OEMDEV_FAX*>(pdev.get() + kPdevOemdev);
  if (!s->bWmk) return;
  OemDev_WmkInfo found{};
  FindJobWatermark(printer, VendorName(), s, &found);
  static const OemDev_WmkInfo kNone{};
  if (std::memcmp(&found, &kNone, sizeof(found)) == 0) return;
  if (SameWideText(found.szWmkTitle, 32, s->WmkInfo.szWmkTitle, 32) &&
      SameWideText(found.szWmkStr, 129, s->WmkInfo.szWmkStr, 129))
    return;
  BYTE payload[2 + sizeof(OemDev_WmkInfo)];
  StoreField<WORD>(payload, 0, s->wWmkListPos);
  std::memcpy(payload + 2, &found, sizeof(found));
  Escape(dc, kEscSetWatermark, int(sizeof(payload)), payload, 0, nullptr);
}

// ---- The authentication prompt at document start -----------------------------

constexpr INT32 kMessageCaption = 8;
constexpr INT32 kMessageAskAgain = 350;
constexpr INT32 kMessageRefused = 442;
constexpr DWORD kAuthTypeInterim = 4;
constexpr DWORD kSettingsUserType = 7070;
constexpr DWORD kAddressBytes = 260;

// The user's "Authentication" key of the credential store (maker component
// the model's vendor name).
bool OpenAuthenticationKey(HANDLE printer, RegKey* key) {
  const std::u16string base = PrinterUserKeyPath(printer, VendorName());
  return !base.empty() && OpenTokenUserRegistryKey(base + u"\\Authentication", key->put()) == ERROR_SUCCESS;
}

bool ReadDwordValue(HKEY key, const char16_t* name, DWORD* value) { return ReadExact(key, name, value, 4); }

bool WriteDwordValue(HKEY key, const char16_t* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4) == ERROR_SUCCESS;
}

// A DWORD of the user's authentication key or middle-server key; false when
// it cannot be read.
bool ReadAuthValue(HANDLE printer, const char16_t* name, DWORD* value) {
  RegKey key;
  return OpenAuthenticationKey(printer, &key) && ReadDwordValue(key.get(), name, value);
}
bool ReadMiddleServerValue(HANDLE printer, const char16_t* name, DWORD* value) {
  RegKey key;
  return OpenMiddleServerKey(printer, &key) && ReadDwordValue(key.get(), name, value);
}

// The stored user is no longer taken as a registered one: the job's user
// type and the stored "UserType" go back to 0, and, with `takeCount`, the
// middle server's current update count becomes the last one seen.
void ResetStoredUser(HANDLE printer, OEMDEV_FAX* s, bool takeCount) {
  reinterpret_cast<BYTE*>(s)[kSettingsUserType] = 0;
  RegKey key;
  if (OpenAuthenticationKey(printer, &key)) WriteDwordValue(key.get(), u"UserType", 0);
  if (!takeCount) return;
  DWORD update = 0;
  RegKey server;
  if (ReadMiddleServerValue(printer, u"UpdateCount", &update) && OpenMiddleServerKey(printer, &server))
    WriteDwordValue(server.get(), u"LastUpdateCount", update);
}

// The change counters: with the interim server chosen, a stored user of
// another kind, or one whose middle-server setting changed since, is reset;
// so is a stored middle-server user when the interim server is not chosen.
void ApplyAuthChangeCounters(HANDLE printer, OEMDEV_FAX* s, bool interimSelected) {
  if (!ModelSwitches().interimAuth) return;
  DWORD authType = 0, update = 0, last = 0;
  ReadAuthValue(printer, u"AuthType", &authType);
  if (interimSelected) {
    ReadMiddleServerValue(printer, u"UpdateCount", &update);
    ReadMiddleServerValue(printer, u"LastUpdateCount", &last);
    if (authType != kAuthTypeInterim || update != last) ResetStoredUser(printer, s, true);
  } else if (authType == kAuthTypeInterim) {
    ResetStoredUser(printer, s, true);
  }
}

// The device's address as ANSI text: the printer port's host (address mode
// 0) or the manual address (mode 2); empty otherwise.
std::string DeviceAddress(HANDLE printer, const DevOptionArea& area) {
  char text[kAddressBytes] = {};
  if (area.CustomAcquisition == 0) {
    const std::u16string name = PrinterName(printer);
    DWORD length = 0;
    if (name.empty() || !GetPrinterHostAddress(name.c_str(), text, sizeof(text), &length)) text[0] = 0;
  } else if (area.CustomAcquisition == 2) {
    WCHAR manual[65] = {};
    std::memcpy(manual, area.IPAddress, sizeof(area.IPAddress));
    if (WideCharToMultiByte(CP_ACP, 0, manual, -1, text, sizeof(text), nullptr, nullptr) <= 0) text[0] = 0;
  }
  text[sizeof(text) - 1] = 0;
  return text;
}

std::u16string AuthText(INT32 n) {
  const WCHAR* t = GetAuthMessageText(n);
  return t ? std::u16string(t) : std::u16string();
}

// The message of a refused verification: the device's answer for the code
// and its detail, the line under it; empty when the model has no text for
// the answer.
std::u16string RefusalText(DWORD code, const char* detail, INT32 line) {
  const WCHAR* result = GetAuthResultMessage(INT32(code), detail[0] ? detail : nullptr);
  if (!result || !result[0]) return {};
  return std::u16string(result) + u"\n" + AuthText(line);
}

// Asks for the user's device credentials when the device authenticates
// users or tracks departments: by the user authentication (or middle-server)
// dialog of ZEMRAS_U when the settings ask at print, each entry checked with
// the device when it can be reached; else by one check of the stored entry.
// The settings and device options are edited in place. 1 to go on (the
// job's key fetched when no check fetched it), 2 when the user cancelled or
// the device refused.
int PromptAuthenticationAtPrint(const DeviceTalk& talk, DeviceServiceComBlock* block, HMODULE ui, HANDLE printer, OEMDEV_FAX* s,
                                DevOptionArea* area) {
  const FaxModelSwitches& m = ModelSwitches();
  const std::string address = DeviceAddress(printer, *area);
  const bool interimSelected = IsDevOptionSetTo(*area, "DevUserAuthentication", "DevUserAuthentic_InterSV");
  const bool userAuth = m.userAuthentication &&
                        !IsDevOptionSetTo(*area, "DevUserAuthentication", "DevUserAuthentic_Dis") &&
                        !(interimSelected && !m.interimAuth);
  const bool accountTrack = m.accountTrack && !IsDevOptionSetTo(*area, "DevAccountTrack", "DevAccountTrack_Dis");
  int result = 1;
  bool keyFetched = false;
  if (userAuth || accountTrack) {
    // Whether the device is to be asked, and how it authenticates.
    const bool reachable = !address.empty() && area->VerifyAuthentic;
    bool talking = false;
    DWORD kind = 0;
    if (block && talk.isCommunicate &&
        (reachable || interimSelected || (!area->AutoAcquisition && area->PopupAuthenticDlg)))
      talking = talk.isCommunicate(printer, area, block, address.c_str(), &kind) != 0;
    const bool kindKnown = talking && kind != 0;
    if (m.interimAuth) {
      DWORD authType = 0;
      ReadAuthValue(printer, u"AuthType", &authType);
      if (authType == kAuthTypeInterim && !interimSelected && kindKnown) ResetStoredUser(printer, s, false);
      else ApplyAuthChangeCounters(printer, s, interimSelected);
      RegKey key;
      if (area->AutoAcquisition && kindKnown && OpenAuthenticationKey(printer, &key))
        WriteDwordValue(key.get(), u"AuthType", kind >= 2 && kind <= 4 ? kind : 1);
    }
    const bool verify = reachable && talking;
    char detail[kAddressBytes] = {};
    auto check = [&](DWORD* code) {
      std::memset(detail, 0, sizeof(detail));
      *code = talk.verifyAndEncryptKey ? talk.verifyAndEncryptKey(printer, address.c_str(), block, s, area, detail,
                                                                  sizeof(detail), interimSelected ? 1 : 0)
                                       : 1;
      detail[sizeof(detail) - 1] = 0;
      return *code == 0;
    };
    const std::u16string caption = AuthText(kMessageCaption);
    if (area->PopupAuthenticDlg) {
      // The dialog until the device takes the entry or the user gives up.
      // The settings record is the fax kit's, which the dialogs' library
      // is built with.
      auto* settings = reinterpret_cast<OEMDEV*>(s);
      const auto middleServerDialog = GET_EXPORT(ui, Popup_MiddleServerAuthenticDlg);
      const auto userDialog = GET_EXPORT(ui, Popup_UserAuthenticDlg);
      for (;;) {
        HANDLE h = printer;
        MiddleServerPopupArgs middleServerArgs{settings, area, &h, block};
        UserAuthPopupArgs userArgs{settings, area, &h, block};
        const DWORD answer = interimSelected ? (middleServerDialog ? middleServerDialog(&middleServerArgs) : 0)
                                             : (userDialog ? userDialog(&userArgs) : 0);
        if (answer != 1) {
          result = 2;
          break;
        }
        if (!verify) break;
        DWORD code = 0;
        if (check(&code)) {
          keyFetched = true;
          break;
        }
        // Without a text for the answer the dialog opens again at once.
        const std::u16string text = talk.verifyAndEncryptKey ? RefusalText(code, detail, kMessageAskAgain)
                                                             : std::u16string();
        if (!text.empty() &&
            MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_YESNO | MB_ICONINFORMATION) == IDNO) {
          result = 2;
          break;
        }
      }
    } else if (verify) {
      DWORD code = 0;
      if (check(&code)) {
        keyFetched = true;
      } else {
        std::u16string text = RefusalText(code, detail, kMessageRefused);
        if (text.empty()) text = u"\n" + AuthText(kMessageRefused);
        MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONINFORMATION);
        result = 2;
      }
    }
    SecureZeroMemory(detail, sizeof(detail));
  }
  if (result == 1 && !keyFetched && talk.getEncryptionKey)
    talk.getEncryptionKey(printer, address.c_str(), block, s, area);
  return result;
}

// The authentication step of a document start: the device's capability,
// the change counters, the prompt, and the settings, middle-server answers
// and device options handed to the core. 1 to go on, 2 when the job is not
// to be output, 5 without ZEMRAS_U (nothing asked), -1 when the core cannot
// be asked.
int RunAuthenticationStep(HANDLE printer, HDC dc, DeviceServiceComBlock* block) {
  auto pdev = GetPdev(dc);
  if (!pdev) return -1;
  auto* s = reinterpret_cast<OEMDEV_FAX*>(pdev.get() + kPdevOemdev);
  auto* area = reinterpret_cast<DevOptionArea*>(pdev.get() + kPdevDevOption);
  const FaxModelSwitches& m = ModelSwitches();
  const bool interimSelected = IsDevOptionSetTo(*area, "DevUserAuthentication", "DevUserAuthentic_InterSV");
  int result = kStepSkipped;
  const std::u16string path = SiblingPath(u"ZEMRAS_U.DLL");
  if (HMODULE ui = path.empty() ? nullptr : LoadLibraryW(path.c_str())) {
    const DeviceTalk talk = BoundDeviceTalk();
    const std::u16string name = PrinterName(printer);
    char capability[64] = {};
    if (!name.empty() && talk.getAuthCapability)
      talk.getAuthCapability(printer, name.c_str(), block, area, capability, sizeof(capability));
    ApplyAuthChangeCounters(printer, s, interimSelected);
    result = PromptAuthenticationAtPrint(talk, block, ui, printer, s, area);
    if (result == 1) Escape(dc, kEscSetDocSettings, int(sizeof(OEMDEV_FAX)), s, 0, nullptr);
    FreeLibrary(ui);
  }
  // The user's middle-server answers kept for this job, when the device
  // authenticates through the interim server.
  if (m.middleServerAuth && m.interimAuth && interimSelected) {
    std::vector<BYTE> interim(kInterimUiSize, 0);
    if (ReadInterimUiCopy(printer, interim.data()))
      Escape(dc, kEscSetInterimUi, int(kInterimUiSize), interim.data(), 0, nullptr);
    SecureZeroMemory(interim.data(), interim.size());
  }
  Escape(dc, kEscSetDevOptions, int(sizeof(DevOptionArea)), area, 0, nullptr);
  // The copy held the user's enciphered passwords.
  SecureZeroMemory(pdev.get(), kPdevSize);
  return result;
}

// One cover page: composed as a metafile, played onto the job's page scaled
// so that the cover paper fits it, and kept by the core as a cover page.
// 1 when the page was played and stored.
int PlayCoverSheet(HDC dc, const std::u16string& date, bool singleText, const std::u16string& toText,
                   const BYTE* recipients, int count, const BYTE* cover, SHORT paper, const CoverGeometry& geo) {
  const int saved = SaveDC(dc);
  if (GetGraphicsMode(dc) == GM_ADVANCED) ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
  SetMapMode(dc, MM_TEXT);
  SetViewportOrgEx(dc, 0, 0, nullptr);
  SelectClipRgn(dc, nullptr);
  Escape(dc, kEscResetPaintState, 0, nullptr, 0, nullptr);
  int result = 0;
  SIZE frame{};
  HENHMETAFILE emf = ComposeCoverSheet(geo.rotation, dc, date, singleText, toText, recipients, count,
                                       cover + kCoverBasic, cover + kCoverSender, cover + kCoverImage, &frame);
  const int dpiX = GetDeviceCaps(dc, LOGPIXELSX), dpiY = GetDeviceCaps(dc, LOGPIXELSY);
  if (emf && dpiX > 0 && dpiY > 0 && geo.width > 0 && geo.height > 0) {
    RECT box{};
    if (GetClipBox(dc, &box) == ERROR || box.right <= box.left || box.bottom <= box.top)
      box = RECT{0, 0, GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES)};
    // The page in 0.1 mm against the cover paper: the smaller ratio keeps
    // the whole cover on the page.
    const double ratio = std::min((box.right - box.left) * 254.0 / dpiX / geo.width,
                                  (box.bottom - box.top) * 254.0 / dpiY / geo.height);
    const LONG w = std::max<LONG>(1, LONG(frame.cx * ratio * dpiX / 254.0));
    const LONG h = std::max<LONG>(1, LONG(frame.cy * ratio * dpiY / 254.0));
    const RECT target{box.left, box.top, box.left + w, box.top + h};
    const BYTE hundred[3] = {1, 100, 0};
    BYTE previous[3] = {};
    const bool zoomed = Escape(dc, kEscSetZoom, 3, hundred, 3, previous) > 0;
    const BOOL played = PlayEnhMetaFile(dc, emf, &target);
    if (zoomed) Escape(dc, kEscSetZoom, 3, previous, 0, nullptr);
    if (played) {
      Escape(dc, kEscRemoveFonts, 0, nullptr, 0, nullptr);
      // The played size, then the cover paper's printable size at the job's
      // resolution: the core scales the one to the other when it writes the
      // cover page.
      BYTE store[20] = {};
      const LONG sizes[4] = {w, h, std::max<LONG>(1, (geo.width - geo.margin[0] - geo.margin[2]) * dpiX / 254),
                             std::max<LONG>(1, (geo.height - geo.margin[1] - geo.margin[3]) * dpiY / 254)};
      std::memcpy(store, &paper, 2);
      std::memcpy(store + 4, sizes, sizeof(sizes));
      result = Escape(dc, kEscStoreCapturedPage, sizeof(store), store, 0, nullptr) > 0 ? 1 : 0;
    }
  }
  if (emf) DeleteEnhMetaFile(emf);
  Escape(dc, kEscResetStateCache, 0, nullptr, 0, nullptr);
  RestoreDC(dc, saved);
  return result;
}

// The cover sheet of the job, when its fax block asks for one: one page, or
// one per recipient, by the record's recipient mode.
void SendCoverSheet(HDC dc) {
  std::unique_ptr<BYTE[]> job(new (std::nothrow) BYTE[kFaxJobSize]);
  std::unique_ptr<BYTE[]> pdev(new (std::nothrow) BYTE[kPdevSize]);
  if (!job || !pdev) return;
  std::memset(job.get(), 0, kFaxJobSize);
  std::memset(pdev.get(), 0, kPdevSize);
  if (Escape(dc, kEscGetFaxJob, 0, nullptr, kFaxJobSize, job.get()) <= 0) return;
  const BYTE* block = job.get();
  if (!block[kBlockCoverSheet]) return;
  if (Escape(dc, kEscGetPdevEx, 0, nullptr, kPdevSize, pdev.get()) <= 0) return;
  const BYTE* cover = job.get() + kCoverOffset;
  CoverGeometry geo;
  WORD key;
  std::memcpy(&key, cover + kCoverSizeKey, 2);
  const SHORT paper = GetCoverPaperSize(key, pdev.get() + kPdevOemdev, &geo);
  // The cover's date: today, or tomorrow for a timed send earlier in the day.
  SYSTEMTIME now{};
  GetLocalTime(&now);
  int y = now.wYear;
  unsigned m = now.wMonth, d = now.wDay;
  if (m < 1 || m > 12 || d < 1 || d > 31) return;
  if (block[kBlockTimerSend] && unsigned(block[kBlockSendHour]) * 60 + block[kBlockSendMinute] <
                                    unsigned(now.wHour) * 60 + now.wMinute)
    CivilFromDays(DaysFromCivil(y, m, d) + 1, &y, &m, &d);
  const std::u16string date = FormatCoverDate(cover + kCoverBasic, y, int(m), int(d));
  const BYTE* part = cover + kCoverRecipient;
  WORD count;
  std::memcpy(&count, job.get() + kCountOffset, 2);
  if (count > kMaxRecipients) count = 0;
  const BYTE* recipients = job.get() + kRecipientsOffset;
  auto text = [](const BYTE* at, size_t units) {
    std::u16string t(units, u'\0');
    std::memcpy(t.data(), at, units * 2);
    return t.substr(0, t.find(u'\0'));
  };
  if (!part[kRecipientUseJob]) {
    PlayCoverSheet(dc, date, true, text(part + kRecipientToText, 33), nullptr, 0, cover, paper, geo);
  } else if (part[kRecipientMode] == 1) {
    for (WORD i = 0; i < count; ++i)
      PlayCoverSheet(dc, date, false, u"", recipients + size_t(i) * kRecipientSize, 1, cover, paper, geo);
  } else if (part[kRecipientMode] == 2) {
    // One addressee made of the part's own four fields, each when flagged.
    BYTE one[kRecipientSize] = {};
    struct Copy {
      DWORD flag, from, to;
    } const copies[] = {{396, 398, kRecipientName}, {560, 562, kRecipientNumber}, {69, 70, kRecipientField3},
                        {232, 234, kRecipientField4}};
    for (const Copy& c : copies)
      if (part[c.flag]) {
        std::memcpy(one + c.to, part + c.from, kRecipientTextUnits * 2);
        one[c.to + kRecipientTextUnits * 2 - 2] = one[c.to + kRecipientTextUnits * 2 - 1] = 0;
      }
    PlayCoverSheet(dc, date, false, u"", one, 1, cover, paper, geo);
  } else {
    PlayCoverSheet(dc, date, false, u"", recipients, count, cover, paper, geo);
  }
}

// ---- Tab paper ---------------------------------------------------------------

// The entry for page `sheet` from `*position` on that has a tab text, of
// kind `kind` unless it is -1; null when there is none (a page list with a
// bad item ends the search).
const BYTE* FindNextInterSheetTabEntry(const std::vector<BYTE>& list, int sheet, DWORD* position, int kind) {
  using namespace intersheet;
  if (list.size() < kBlockSize || sheet <= 0) return nullptr;
  const DWORD count =
      std::min<DWORD>(LoadField<DWORD>(list.data(), kBlockCount), DWORD((list.size() - kBlockSize) / kEntrySize));
  for (DWORD i = *position; i < count; ++i) {
    const BYTE* entry = list.data() + kBlockSize + size_t(i) * kEntrySize;
    *position = i + 1;
    const int holds = PageListHolds(entry, DWORD(sheet));
    if (holds < 0) break;
    if (!holds || !LoadField<INT32>(entry, kEntryTabFlag) || !LoadField<WORD>(entry, kEntryTabText)) continue;
    if (kind != -1 && LoadField<INT32>(entry, kEntryKind) != kind) continue;
    return entry;
  }
  *position = count;
  return nullptr;
}

// The tab page of `sheet`: the tab strip cleared and each of the sheet's tab
// texts (of kind `kind`) drawn at its tab, inside the capture the kind asks
// for. Lengths are in 0.1 mm and become device pixels at the DC's
// resolution.
void ProduceTabPage(HDC dc, const BYTE* pdev, const std::vector<BYTE>& list, int sheet, INT32 kind, bool nup) {
  OEMDEV_FAX s;
  std::memcpy(&s, pdev + kPdevOemdev, sizeof s);
  // 1. The page's orientation as the core lays it out.
  BYTE orientation = 0;
  if (Escape(dc, kEscGetOrientation, 0, nullptr, 1, &orientation) > 0 && orientation) s.nOrientation = orientation;
  // 2. and 3. The tab's length along the edge and the shift to the strip.
  const TabSettingData t = ReadTabSettings(list.data());
  const int length = TabLength(t);
  if (length <= 0) return;
  const bool portrait = s.nOrientation == 1;
  const bool turned = LoadField<BYTE>(reinterpret_cast<const BYTE*>(&s), kLandscapeTurned) != 0;
  const int shift = t.depth - t.inner;
  const int X = portrait ? shift : 0;
  const int Y = portrait ? 0 : (turned ? -shift : shift);
  const int dpiX = GetDeviceCaps(dc, LOGPIXELSX), dpiY = GetDeviceCaps(dc, LOGPIXELSY);
  auto dx = [&](INT64 v) { return MulDiv(int(v), dpiX, 254); };
  auto dy = [&](INT64 v) { return MulDiv(int(v), dpiY, 254); };
  auto origin = [&](int x, int y) {
    const SHORT xy[2] = {SHORT(dx(x)), SHORT(dy(y))};
    return Escape(dc, kEscSetPageOrigin, 4, xy, 0, nullptr) > 0;
  };
  // 4. The capture the kind asks for; without it (a core that cannot
  // capture or insert a page) nothing is drawn, rather than drawn onto
  // whatever page is open.
  static const char kTabProc[] = "TABPROC", kTabProcPost[] = "TABPROCPOST";
  bool begun = true;
  if (kind == 0) begun = Escape(dc, kEscBeginCapture, sizeof(kTabProcPost), kTabProcPost, 0, nullptr) > 0;
  else if (kind == 4) begun = Escape(dc, kEscBeginInsertPage, 0, nullptr, 0, nullptr) > 0;
  else if (nup) begun = Escape(dc, kEscBeginCapture, sizeof(kTabProc), kTabProc, 0, nullptr) > 0;
  if (!begun) return;
  bool ok = Escape(dc, kEscSetPageDefaultCtm, 0, nullptr, 0, nullptr) > 0 &&
            Escape(dc, kEscSetClipToPage, 0, nullptr, 0, nullptr) > 0;
  const int side = portrait ? 1 : 2;
  const bool orient = !turned;
  // 5. The tab strip cleared.
  if (ok && origin(X, Y)) {
    OffsetViewportOrgEx(dc, -dx(X), -dy(Y), nullptr);
    ClearTabArea(dc, list.data(), side, orient, shift);
    OffsetViewportOrgEx(dc, dx(X), dy(Y), nullptr);
    ok = origin(-X, -Y);
  } else {
    ok = false;
  }
  // 6. The drawing in 0.1 mm.
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowExtEx(dc, 254, 254, nullptr);
  SetViewportExtEx(dc, dpiX, dpiY, nullptr);
  SetWindowOrgEx(dc, 0, 0, nullptr);
  // 7. Each tab text of the sheet at its tab.
  DWORD counter = LoadField<DWORD>(pdev, kPdevTabCounter);
  const int step = length + t.gap * 10;
  const int tx = portrait ? 0 : length, ty = portrait ? length : 0;
  DWORD at = 0;
  while (ok) {
    const BYTE* entry = FindNextInterSheetTabEntry(list, sheet, &at, kind);
    if (!entry) break;
    INT32 b = LoadField<INT32>(entry, intersheet::kEntryTabPosition);
    if (b <= 0 || b > t.count) b = INT32(counter % DWORD(t.count)) + 1;
    const bool vertical = LoadField<INT32>(entry, intersheet::kEntryDirection) == 1;
    const POINT d = CalcTabTextOrigin(t, shift, length, b, portrait, orient, vertical);
    const int e = portrait ? step * (b - 1) : 0;
    const int f = portrait ? 0 : turned ? step * (b - 1) : step * (t.count - b);
    if (!origin(f + X - tx, e + Y - ty)) break;
    const int vx = dx(d.x + tx - f - X), vy = dy(d.y + ty - e - Y);
    OffsetViewportOrgEx(dc, vx, vy, nullptr);
    DrawTabTextWithFont(dc, OwnModule(), side, orient, t, entry);
    const bool back = origin(tx - f - X, ty - e - Y);
    OffsetViewportOrgEx(dc, -vx, -vy, nullptr);
    counter = DWORD(b);
    if (!back || Escape(dc, kEscSetTabCounter, 4, &counter, 0, nullptr) <= 0) break;
  }
  // 8. The capture ended.
  const DWORD one = 1;
  if (kind == 0) {
    Escape(dc, kEscEndCaptureStream, sizeof(kTabProcPost), kTabProcPost, 0, nullptr);
    Escape(dc, kEscSetTabProcPost, 4, &one, 0, nullptr);
  } else if (kind == 4) {
    Escape(dc, kEscEndInsertPage, 0, nullptr, 0, nullptr);
  } else if (nup) {
    Escape(dc, kEscEndCaptureStream, sizeof(kTabProc), kTabProc, 0, nullptr);
    Escape(dc, kEscSetTabState2, 4, &one, 0, nullptr);
  }
}

// One pass of the tab paper for `sheet` and tab kind `kind` at a page start
// or end: marks the page, runs the core's post-processing, and produces the
// tab page when the page (or the first page of an N-up sheet) asks for it.
void ProcessTabPaper(HDC dc, INT event, const std::vector<BYTE>& list, int sheet, INT32 kind) {
  auto pdev = GetPdev(dc);
  if (!pdev) return;
  const auto& s = *reinterpret_cast<const OEMDEV_FAX*>(pdev.get() + kPdevOemdev);
  const int saved = SaveDC(dc);
  if (GetGraphicsMode(dc) == GM_ADVANCED) ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
  SetMapMode(dc, MM_ANISOTROPIC);
  static constexpr int kPagesPerSheet[6] = {1, 2, 4, 6, 9, 16};
  const bool nup = s.bNup && s.nNup >= 1 && s.nNup <= 5;
  const DWORD g = nup ? kPagesPerSheet[s.nNup] : 1;
  const bool recording = Dword(pdev.get() + kPdevRecording) != 0;
  const DWORD counter = Dword(pdev.get() + kPdevNupCounter);
  const bool inPage = Dword(pdev.get() + kPdevPagesOfJob) != 0;
  if (event == kEventStartPage) {
    // The next sheet's tab: the core is told it will have one.
    DWORD at = 0;
    const BYTE* next = FindNextInterSheetTabEntry(list, sheet + 1, &at, kind);
    const INT32 h = next ? LoadField<INT32>(next, intersheet::kEntryKind) : 0;
    if (next && !recording && Dword(pdev.get() + kPdevTabWords) == 0 && h != 0 && h != 4) {
      const DWORD one = 1;
      Escape(dc, kEscSetTabPrinted, 4, &one, 0, nullptr);
    }
  }
  DWORD at = 0;
  const BYTE* entry = FindNextInterSheetTabEntry(list, sheet, &at, kind);
  if (entry) {
    const INT32 h = LoadField<INT32>(entry, intersheet::kEntryKind);
    bool produce = false;
    if (event == kEventEndPage) {
      if (!(recording && h == 4)) {
        if (nup || h == 0) {
          BYTE mark[5] = {};
          StoreField<DWORD>(mark, 0, Dword(pdev.get() + kPdevStoredPages));
          mark[4] = BYTE(h);
          Escape(dc, kEscSetPageMark, sizeof(mark), mark, 0, nullptr);
        }
        produce = h != 4 && (g == 1 || (counter - 1) % g == 0);
      }
    } else if (!recording) {
      if (h == 0 && Dword(pdev.get() + kPdevTabWords + 8) && (g == 1 || (inPage && counter % g == 0))) {
        Escape(dc, kEscTabPostProc, 0, nullptr, 0, nullptr);
      } else if (h == 4 && (g == 1 || counter % g == 0)) {
        if (!inPage) {
          const DWORD one = 1;
          Escape(dc, kEscSetInsertCapture, 4, &one, 0, nullptr);
        }
        produce = true;
      }
    }
    if (produce) ProduceTabPage(dc, pdev.get(), list, sheet, h, nup);
  }
  RestoreDC(dc, saved);
}

// The tab paper of the job's inter-sheet list at a page start or end: the
// next sheet's inserted tab page, then the current sheet's tabs of each
// kind, all while the core counts the drawing as inserted.
void RunTabPaperPasses(HANDLE printer, HDC dc, INT event) {
  auto pdev = GetPdev(dc);
  if (!pdev) return;
  const std::u16string maker = UiCompanyName();
  if (maker.empty()) return;
  const auto& s = *reinterpret_cast<const OEMDEV_FAX*>(pdev.get() + kPdevOemdev);
  const DWORD on = 1, off = 0;
  if (Escape(dc, kEscSetInserting, 4, &on, 0, nullptr) <= 0) return;
  if (s.CoverMFP.bUsePerPageSet) {
    const std::vector<BYTE> list = ReadInterSheetList(printer, maker, s.CoverMFP.nPerPageList);
    if (LoadField<DWORD>(list.data(), intersheet::kBlockCount)) {
      const DWORD sides = Dword(pdev.get() + kPdevSideCounter);
      const int sheet = int(s.nDuplex == 2 ? sides : sides / 2);
      const int here = event == kEventEndPage ? sheet + 1 : sheet;
      ProcessTabPaper(dc, event, list, sheet + 1, 4);
      for (INT32 kind : {1, 3, 0}) ProcessTabPaper(dc, event, list, here, kind);
    }
  }
  Escape(dc, kEscSetInserting, 4, &off, 0, nullptr);
}

INT StartDocument(HANDLE printer, HDC dc) {
  auto pdev = GetPdev(dc);
  if (!pdev) return 1;
  ClearAuthForRemoteJob(printer, dc, Dword(pdev.get() + kPdevJobId));
  ClearCopyProtectForRemoteJob(printer, dc, ModelSwitches());
  if (MakeDriverJobId()) Escape(dc, kEscSetJobId, kJobIdBytes, g_driverJobId, 0, nullptr);
  NotifyPrintStart(printer);
  SendDateText(dc);
  // The device's communication block for the authentication step.
  const DeviceTalk talk = BoundDeviceTalk();
  DeviceServiceComBlock* talkBlock = talk.comCreate ? talk.comCreate() : nullptr;
  if (ModelSwitches().interimAuth) CopyInterimUiForJob(printer);
  SendStoredCredentials(printer, dc);
  // A job that creates an overlay form asks nobody.
  if (!IsFormJob(pdev.get()) && RunAuthenticationStep(printer, dc, talkBlock) == kStepCancelled)
    Escape(dc, kEscSuppressOutput, 0, nullptr, 0, nullptr);
  if (talkBlock && talk.comDelete) talk.comDelete(talkBlock);
  StoreJobAuthValues(printer, dc);
  // The send-to dialog and the hand-off.
  std::unique_ptr<BYTE[]> job(new (std::nothrow) BYTE[kFaxJobSize]);
  if (!job) return 1;
  std::memset(job.get(), 0, kFaxJobSize);
  BYTE* block = job.get();
  BYTE* recipients = job.get() + kRecipientsOffset;
  BYTE* cover = job.get() + kCoverOffset;
  WORD count = 0;
  INT result = ShowFaxSendToDialog(printer, dc, block, &count, recipients, cover);
  if (result == kStepGoOn && !RecipientsAreSendable(count, recipients)) result = kStepCancelled;
  if (result != kStepGoOn) {
    // Nothing of the job goes out; the core is still told an empty list so
    // that no recipients of an earlier job are taken up again.
    Escape(dc, kEscDropJob, 0, nullptr, 0, nullptr);
    count = 0;
    std::memset(recipients, 0, kRecipientArraySize);
  }
  std::memcpy(job.get() + kCountOffset, &count, 2);
  Escape(dc, kEscSetFaxJob, kFaxJobSize, job.get(), 0, nullptr);
  SendJobTime(dc, block);
  if (GetPdev(dc)) StoreRecipients(printer, dc);
  SendInterSheetList(printer, dc);
  return 1;
}

// Cancels the spooler job (on a handle opened by the printer's name).
void CancelJob(HANDLE printer, DWORD jobId) {
  const std::u16string name = PrinterName(printer);
  HANDLE h = nullptr;
  if (!name.empty() && OpenPrinterW(name.c_str(), &h, nullptr)) {
    SetJobW(h, jobId, 0, nullptr, JOB_CONTROL_CANCEL);
    ClosePrinter(h);
  }
}

// ---- Overlay form files ------------------------------------------------------

constexpr DWORD kPdevFormFile = 28064;
// The fax kit's form files: their header's magic, and held by the job alone.
constexpr char kFormMagic[] = "LVR1";

// The user's form list: "Software\<maker>\<driver>\<printer key name>" with
// the model's maker name.
bool OpenFormListKey(HANDLE printer, RegKey* key) {
  const std::u16string path = JobKeyPath(printer, VendorName());
  return !path.empty() && OpenTokenUserRegistryKey(path, key->put()) == ERROR_SUCCESS;
}

overlay_form::HeaderFields FormHeaderFields(const OEMDEV_FAX& s) {
  overlay_form::HeaderFields f;
  f.outWidth = s.sizOutPaper.cx;
  f.outHeight = s.sizOutPaper.cy;
  f.colorMode = s.nColorMode;
  f.orientation = s.nOrientation;
  f.resoH = s.nResoH;
  return f;
}

}  // namespace

void BuildFormFileHeader(const OEMDEV_FAX& s, const char16_t* name, BYTE* header) {
  overlay_form::BuildHeader(kFormMagic, FormHeaderFields(s), name, header);
}

bool CreateJobFormFile(HANDLE printer, const OEMDEV_FAX& s, FormFileChooser choose) {
  RegKey key;
  const bool listed = OpenFormListKey(printer, &key);
  const std::u16string name = PrinterName(printer), driver = PrinterDriverName(printer);
  overlay_form::Creation c;
  c.vendor = VendorName();
  c.printer = name.c_str();
  c.driver = driver.c_str();
  c.magic = kFormMagic;
  c.fields = FormHeaderFields(s);
  return overlay_form::CreateChosenFile(listed ? key.get() : nullptr, choose, c) == overlay_form::Chosen::kChosen;
}

namespace {

// The form file of a form job, chosen by the user at the start of the
// document (GetFormFileName of ZEMRAS_U); a job whose user chose none is not
// output and is cancelled. Without the UI library's chooser the choice is
// skipped, as every step whose export is missing.
void ChooseJobFormFile(HANDLE printer, HDC dc, DWORD jobId, const BYTE* pdev) {
  const auto& s = *reinterpret_cast<const OEMDEV_FAX*>(pdev + kPdevOemdev);
  const auto choose = UI_EXPORT(GetFormFileName);
  if (!CreateJobFormFile(printer, s, choose) && choose) {
    Escape(dc, kEscSuppressForm, 0, nullptr, 0, nullptr);
    CancelJob(printer, jobId);
  }
}

// At a page start of a form job: the core is handed the job's form file
// (past its header) when it holds none and the job is not suppressed.
void HandOverFormFile(HANDLE printer, HDC dc, const BYTE* pdev) {
  DWORD suppressed = 0;
  if (Escape(dc, kEscQuerySuppressForm, 0, nullptr, 4, &suppressed) <= 0) suppressed = 0;
  INT64 held = 0;
  std::memcpy(&held, pdev + kPdevFormFile, 8);
  if (suppressed || (held != 0 && held != -1)) return;
  RegKey key;
  if (!OpenFormListKey(printer, &key)) return;
  HANDLE file = overlay_form::OpenForPages(key.get(), kFormMagic, 0);
  if (file != INVALID_HANDLE_VALUE && Escape(dc, kEscSetJobHandle, 8, &file, 0, nullptr) <= 0) CloseHandle(file);
}

INT StartDocumentPost(HANDLE printer, HDC dc, ULONG cjIn, const void* in) {
  DWORD drop = 0, suppress = 0;
  Escape(dc, kEscQueryDropJob, 0, nullptr, 4, &drop);
  Escape(dc, kEscQuerySuppress, 0, nullptr, 4, &suppress);
  const DWORD jobId = in && cjIn >= 4 ? Dword(static_cast<const BYTE*>(in)) : 0;
  if ((drop || suppress) && jobId) CancelJob(printer, jobId);
  auto pdev = GetPdev(dc);
  if (pdev && IsFormJob(pdev.get())) ChooseJobFormFile(printer, dc, jobId, pdev.get());
  return 1;
}

INT StartPage(HANDLE printer, HDC dc) {
  auto pdev = GetPdev(dc);
  if (!pdev) return 1;
  if (Dword(pdev.get() + kPdevPagesOfJob) == 0) {
    ReplayJobAuthValues(printer, dc, pdev.get());
    if (GetOsVersionCode() == kOsNt4) RefreshWatermarkDefinition(printer, dc);
  }
  ClearAuthForRemoteJob(printer, dc, Dword(pdev.get() + kPdevJobId));
  DWORD held = 0;
  if (Escape(dc, kEscHasInterSheetList, 0, nullptr, 4, &held) > 0 && !held) SendInterSheetList(printer, dc);
  pdev = GetPdev(dc);
  if (pdev && IsFormJob(pdev.get())) HandOverFormFile(printer, dc, pdev.get());
  if (GetPdev(dc)) ReplayRecipients(printer, dc);
  if (ModelSwitches().tabPaperSetting <= 1) RunTabPaperPasses(printer, dc, kEventStartPage);
  return 1;
}

// The job's watermark at the end of a page, drawn as added drawing (the
// core neither counts its ink nor takes it for page content). -1 when the
// core cannot be asked or will not take the drawing as added.
INT DrawPageWatermark(HDC dc) {
  auto pdev = GetPdev(dc);
  if (!pdev) return -1;
  const auto& s = *reinterpret_cast<const OEMDEV_FAX*>(pdev.get() + kPdevOemdev);
  if (!s.bWmk) return 1;
  int nup = s.bNup ? s.nNup : 0;
  if (nup >= 7 && nup <= 9) nup = 0;  // posters
  const bool booklet = (s.nDuplex == 3 || s.nDuplex == 4) && ModelSwitches().bookletByDriver;
  const bool first = nup || booklet ? Dword(pdev.get() + kPdevNupCounter) == 1
                                    : Dword(pdev.get() + kPdevSideCounter) == 0;
  if (s.WmkInfo.bFstPg && !first) return 1;
  int width = INT32(Dword(pdev.get() + kPdevPageWidth)), height = INT32(Dword(pdev.get() + kPdevPageHeight));
  // The sheet is turned under 2-up and 6-up and in a booklet.
  if (nup == 1 || nup == 3 || booklet) std::swap(width, height);
  const DWORD on = 1, off = 0;
  if (Escape(dc, kEscSetIgnoreInk, 4, &on, 0, nullptr) <= 0) return -1;
  Escape(dc, kEscPushGS, 0, nullptr, 0, nullptr);
  const int drawn = DrawWatermarkStamp(dc, OwnModule(), s, width, height);
  Escape(dc, kEscPopGS, 0, nullptr, 0, nullptr);
  bool reset = Escape(dc, kEscSetIgnoreInk, 4, &off, 0, nullptr) > 0;
  if (!drawn) reset = Escape(dc, kEscSetIgnoreInk, 4, &off, 0, nullptr) > 0;
  return reset ? 1 : -1;
}

// The page end: the job's watermark, then the tab paper of the page.
INT EndPage(HANDLE printer, HDC dc) {
  const INT result = DrawPageWatermark(dc);
  if (result == -1) return -1;
  if (ModelSwitches().tabPaperSetting <= 1) RunTabPaperPasses(printer, dc, kEventEndPage);
  return result;
}

// The pages that look blank (the share of the page without ink at least the
// settings' ratio) are shown to the user, who may refuse the job: then the
// core writes nothing and the job is cancelled. 5 when there was nothing to
// ask (or no library to ask with), -1 when the core cannot be asked.
INT ShowChkBlankRatioDialog(HANDLE printer, HDC dc) {
  auto pdev = GetPdev(dc);
  if (!pdev) return -1;
  const std::u16string path = SiblingPath(u"ZEMRAS_U.DLL");
  HMODULE u = path.empty() ? nullptr : LoadLibraryW(path.c_str());
  if (!u) return kStepSkipped;
  const auto& s = *reinterpret_cast<const OEMDEV_FAX*>(pdev.get() + kPdevOemdev);
  const bool emfSpool = LoadField<INT16>(pdev.get() + kPdevDevOption, kDevOptionEmfSpool) != 0;
  INT result = kStepSkipped;
  if (!emfSpool && !s.bCreateForm && s.nOverlay_Switch_op != 1 && s.bChkBlankRatio) {
    const WORD pages = LoadField<WORD>(pdev.get(), kPdevStoredPages);
    std::u16string list;
    for (WORD i = 0; i < pages; ++i) {
      const SHORT index = SHORT(i);
      BYTE record[kStoredPageSize] = {};
      if (Escape(dc, kEscGetStoredPage, 2, &index, kStoredPageSize, record) <= 0) {
        result = -1;
        break;
      }
      const float ink = LoadField<float>(record, kStoredPageInk);
      if ((1.0f - ink) * 100.0f < float(s.nChkBlankRatio)) continue;
      char number[16];
      std::snprintf(number, sizeof(number), "%d", LoadField<INT32>(record, kStoredPageNumber));
      if (!list.empty()) list += u',';
      list.append(number, number + std::strlen(number));
    }
    if (result != -1 && !list.empty()) {
      auto ask = GET_EXPORT(u, Popup_ChkBlankRatioDlg);
      if (!ask) {
        result = kStepCancelled;
      } else {
        std::vector<BYTE> settings(pdev.get() + kPdevOemdev, pdev.get() + kPdevOemdev + sizeof(OEMDEV_FAX));
        HANDLE h = printer;
        void* record[3] = {settings.data(), &h, const_cast<char16_t*>(list.c_str())};
        result = ask(record);
        if (result == kAnswerNo) {
          Escape(dc, kEscSetPageChecked, 0, nullptr, 0, nullptr);
          CancelJob(printer, LoadField<DWORD>(pdev.get(), kPdevJobId));
        }
      }
    }
  }
  FreeLibrary(u);
  return result;
}

}  // namespace

INT HandleDocumentEvent(HANDLE printer, HDC dc, INT event, ULONG cjIn, const void* in) {
  switch (event) {
    case kEventStartDoc:
      return StartDocument(printer, dc);
    case kEventStartDocPost:
      return StartDocumentPost(printer, dc, cjIn, in);
    case kEventStartPage:
      return StartPage(printer, dc);
    case kEventEndPage:
      return EndPage(printer, dc);
    case kEventEndDoc:
      Escape(dc, kEscRemoveFonts, 0, nullptr, 0, nullptr);
      Escape(dc, kEscAppendPageSpool, 0, nullptr, 0, nullptr);
      SendCoverSheet(dc);
      ShowChkBlankRatioDialog(printer, dc);
      return 1;
    case kEventDeleteDc:
      Escape(dc, kEscFreeFaxJob, 0, nullptr, 0, nullptr);
      Escape(dc, kEscFreeInterSheetList, 0, nullptr, 0, nullptr);
      return 1;
    case kEventResetDcPost:
      if (GetOsVersionCode() == kOsNt4) RefreshWatermarkDefinition(printer, dc);
      return 1;
    default:
      return 1;
  }
}

}  // namespace uicore

ZEMRA_EXPORT INT DrvDocumentEvent(HANDLE printer, HDC dc, INT event, ULONG cjIn, PVOID in, ULONG, PVOID) {
  return uicore::HandleDocumentEvent(printer, dc, event, cjIn, in) == -1 ? -1 : 1;
}
