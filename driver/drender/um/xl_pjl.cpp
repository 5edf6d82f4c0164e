// The model command file of the fax job, the expansion of its templates and
// the keyword resolver.
#include "xl_pjl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "byte_fields.h"
#include "drv_internal.h"
#include "fax_job.h"
#include "model_data_file.h"
#include "pjl_stamp_numbers.h"
#include "pjl_text.h"
#include "plat/kernel.h"
#include "plat/security.h"
#include "plat/spooler.h"
#include "xl_compress.h"
#include "xl_output.h"

// An unaligned UTF-16 text of at most units units (cut at its first zero)
// as UTF-8.
std::string Utf8OfWide(const BYTE* at, size_t units) {
  std::u16string w;
  for (size_t i = 0; i < units; ++i) {
    const char16_t c = LoadField<char16_t>(at, 2 * i);
    if (!c) break;
    w.push_back(c);
  }
  if (w.empty()) return {};
  std::string out(w.size() * 3 + 1, '\0');
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(),
                                    static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

// An 8-bit text of the ANSI code page (at most n bytes, cut at its first
// zero) as UTF-8.
std::string Utf8OfAnsi(const char* at, size_t n) {
  const size_t len = strnlen(at, n);
  if (!len) return {};
  std::u16string w(len + 1, u'\0');
  const int m = MultiByteToWideChar(CP_ACP, 0, at, static_cast<int>(len), w.data(), static_cast<int>(w.size()));
  if (m <= 0) return {};
  return Utf8OfWide(reinterpret_cast<const BYTE*>(w.data()), static_cast<size_t>(m));
}

namespace {

const BYTE* OemBytes(const RenderPdev* pdev) { return reinterpret_cast<const BYTE*>(&PdevOemdev(pdev)); }

// The fax block of the job: the hand-off's copy when the fax UI core gave
// one, else the settings' own.
const BYTE* FaxBlock(const RenderPdev* pdev) {
  return pdev->faxJobBlock ? pdev->faxJobBlock : OemBytes(pdev) + faxjob::kFaxBlockOffset;
}

std::string Number(long v) {
  char b[24];
  std::snprintf(b, sizeof b, "%ld", v);
  return b;
}

// The job's user: the calling thread's, or the job's owner when the thread
// runs as the system or has no name.
std::string JobUserName(const RenderPdev* pdev) {
  WCHAR name[257] = {};
  DWORD n = 257;
  std::string user;
  if (GetUserNameW(name, &n)) user = Utf8OfWide(reinterpret_cast<const BYTE*>(name), 256);
  if (!user.empty() && user != "system" && user != "SYSTEM") return user;
  const DWORD job = pdev->jobId ? pdev->jobId : pdev->secondJobId;
  DWORD needed = 0;
  GetJobW(pdev->hPrinter, job, 1, nullptr, 0, &needed);
  if (!needed || needed > (1u << 20)) return user;
  std::string buffer(needed, '\0');
  if (!GetJobW(pdev->hPrinter, job, 1, reinterpret_cast<LPBYTE>(buffer.data()), needed, &needed)) return user;
  const auto* info = reinterpret_cast<const JOB_INFO_1W*>(buffer.data());
  if (!info->pUserName) return user;
  return Utf8OfWide(reinterpret_cast<const BYTE*>(info->pUserName), 256);
}

// A value by a fixed field of the settings.
enum class Field : BYTE { kU8, kS8, kI16, kU16, kI32, kWide };
struct FieldKeyword {
  const char* keyword;
  Field kind;
  WORD offset;  // in the settings
  WORD units;   // texts only
};

constexpr FieldKeyword kFieldKeywords[] = {
    {"Copies", Field::kU16, 598, 0},
    {"SecurePrintId", Field::kWide, 604, 17},
    {"BoxFileName", Field::kWide, 714, 31},
    {"BoxNum", Field::kWide, 776, 17},
    {"RecipientUserName", Field::kWide, 7072, 81},
    {"DepartmentName", Field::kWide, 7318, 13},
    {"ServerSetting", Field::kI16, 1108, 0},
    {"TreeDomainName", Field::kWide, 1110, 81},
    {"ExpenseCode", Field::kWide, 1272, 9},
    {"EmailAddress", Field::kWide, 6812, 129},
    {"FaxResolution", Field::kI16, 3484, 0},
    {"ColAdj_Brightness", Field::kS8, 3478, 0},
    {"ColAdj_Contrast", Field::kS8, 3479, 0},
    {"ColAdj_Saturation", Field::kS8, 3434, 0},
    {"ColAdj_BrightnessText", Field::kS8, 3443, 0},
    {"ColAdj_ContrastText", Field::kS8, 3444, 0},
    {"ColAdj_SaturationText", Field::kS8, 3445, 0},
    {"ColAdj_BrightnessPhoto", Field::kS8, 3454, 0},
    {"ColAdj_ContrastPhoto", Field::kS8, 3455, 0},
    {"ColAdj_SaturationPhoto", Field::kS8, 3456, 0},
    {"ColAdj_BrightnessGraph", Field::kS8, 3467, 0},
    {"ColAdj_ContrastGraph", Field::kS8, 3468, 0},
    {"ColAdj_SaturationGraph", Field::kS8, 3469, 0},
    {"DivideFinish", Field::kI16, 2496, 0},
    {"ImgShiftMFP_FrontI", Field::kI16, 2440, 0},
    {"ImgShiftMFP_FrontO", Field::kI16, 2442, 0},
    {"ImgShiftMFP_BackI", Field::kI16, 2458, 0},
    {"ImgShiftMFP_BackO", Field::kI16, 2460, 0},
    {"PageStampStartPage", Field::kI16, 3004, 0},
    {"PageStampStartNumber", Field::kI16, 3006, 0},
    {"DPE_PageNumStartPage", Field::kI32, 3138, 0},
    {"DPE_PageNumStartNum", Field::kI32, 3142, 0},
    {"DPE_PN_ChapterNum", Field::kI32, 3146, 0},
    {"NumberingDensity", Field::kU8, 2992, 0},
    {"NumberingStartNumber", Field::kI16, 2996, 0},
    {"StartNumber", Field::kI32, 3176, 0},
    {"HFE_SelectDevSetting", Field::kI16, 3008, 0},
    {"HFE_HeadStartNum", Field::kI32, 3012, 0},
    {"HFE_FootStartNum", Field::kI32, 3012, 0},
};

// The colour balance keywords: {keyword, field, nMatchSettings it needs}.
struct BalanceKeyword {
  const char* keyword;
  WORD offset;
  BYTE match;
};
constexpr BalanceKeyword kBalanceKeywords[] = {
    {"ColAdj_Cyan", 3435, 0},         {"ColAdj_Magenta", 3436, 0},      {"ColAdj_Yellow", 3437, 0},
    {"ColAdj_Black", 3438, 0},        {"ColAdj_CyanText", 3446, 1},     {"ColAdj_MagentaText", 3447, 1},
    {"ColAdj_YellowText", 3448, 1},   {"ColAdj_BlackText", 3449, 1},    {"ColAdj_CyanPhoto", 3457, 1},
    {"ColAdj_MagentaPhoto", 3458, 1}, {"ColAdj_YellowPhoto", 3459, 1},  {"ColAdj_BlackPhoto", 3460, 1},
    {"ColAdj_CyanGraph", 3470, 1},    {"ColAdj_MagentaGraph", 3471, 1}, {"ColAdj_YellowGraph", 3472, 1},
    {"ColAdj_BlackGraph", 3473, 1},
};


// Keywords that only test a switch and may leave the value empty: an empty
// answer stands in both kinds of placeholder.
bool EitherFamily(std::string_view k) {
  for (const BalanceKeyword& b : kBalanceKeywords)
    if (k == b.keyword) return true;
  return k == "PBMode" || k == "PBTray" || k == "PBDuplex" || k == "PBTrim" || k == "PBSpin" || k == "TISInfo" ||
         k == "PPSInsertPage" || k == "PPSParam2" || k == "PPSMediaPrePrinted";
}

// A value's text for its placeholder: user and document texts through the
// PJL rule, which also writes it in the code set the placeholder asks for.
bool Text(const std::string& utf8, const PjlPlaceholder& p, std::string* value) {
  return PjlUserText(utf8, p.utf8, value);
}

const BYTE* CurrentRecipient(const RenderPdev* pdev) {
  const FaxCommandState* c = pdev->commands;
  const WORD i = c ? c->recipient : 0;
  if (!pdev->recipients || i >= pdev->recipientCount || i >= faxjob::kMaxRecipients) return nullptr;
  return pdev->recipients + size_t(i) * faxjob::kRecipientSize;
}

// The model's copy-protect kind: the number of its "CopyProtect" switch
// ("Disable" and a missing switch are 0).
DWORD CopyProtectKind() {
  const RenderModelData* m = RenderModel();
  const char* v = m ? FindModelPair(*m, "CopyProtect") : nullptr;
  return v ? ParseDecimalDigits(v) : 0;
}

// The host name kept in the printer's device settings (bytes 1189 to 1222,
// an unaligned UTF-16 text of at most 17 units).
std::string DeviceHostName(const RenderPdev* pdev) {
  const BYTE* dev = reinterpret_cast<const BYTE*>(&pdev->pSettings->devSettings);
  return Utf8OfWide(dev + 1189, 17);
}

}  // namespace

// ---- Loading -----------------------------------------------------------------

void LoadFaxCommandsXL(LPCWSTR path, FaxCommandState* state) {
  LoadCommandFile(path, &state->file);
  for (const std::string& problem : state->file.problems)
    OutputDebugStringA(("ZEMRAS_X: command file ZEMRAS_M.WRB: " + problem + "\n").c_str());
  // The value cipher's default key and model ids.
  if (ModelDataFile* f = OpenModelDataFile(path)) {
    cipher::ReadPjlEncryptionDefaults(f, &state->pjlKeyId, &state->pjlModelId);
    CloseModelDataFile(f);
  }
}

void LoadModelCommandFileXL(RenderPdev* pdev) {
  FreeModelCommandFileXL(pdev);
  auto* state = new (std::nothrow) FaxCommandState;
  if (!state) return;
  WCHAR path[MAX_PATH];
  if (CoreSiblingPath(u"ZEMRAS_M.WRB", path)) LoadFaxCommandsXL(path, state);
  if (CoreSiblingPath(u"ZEMRAS_D.WRB", path)) LoadFaxPjlModel(path, &state->model);
  // The stored custom papers: a 16-bit count and nine records (printer data
  // "CustomPaperData"). A short read keeps nothing of it.
  auto* papers = reinterpret_cast<BYTE*>(&state->customPapers);
  DWORD type = 0, needed = 0;
  if (pdev->hPrinter &&
      GetPrinterDataW(pdev->hPrinter, u"CustomPaperData", &type, papers, sizeof state->customPapers, &needed) ==
          ERROR_SUCCESS &&
      needed >= 2)
    state->customPaperCount = static_cast<WORD>(state->customPapers.nCount);
  else
    state->customPapers = CustomPaperBlock{};
  pdev->commands = state;
}

void FreeModelCommandFileXL(RenderPdev* pdev) {
  delete pdev->commands;
  pdev->commands = nullptr;
}

// ---- Keywords ------------------------------------------------------------------

namespace {

// The value of a keyword as a settings placeholder asks for it; *known is
// false for a keyword that is not known.
bool ResolveSettingsKeyword(RenderPdev* pdev, const PjlPlaceholder& p, std::string* value, bool* known) {
  const std::string& k = p.keyword;
  const BYTE* o = OemBytes(pdev);
  *known = true;
  for (const FieldKeyword& f : kFieldKeywords) {
    if (k != f.keyword) continue;
    if (long n = 0; f.kind == Field::kI32 && PjlStampNumber(k, LoadField<INT32>(o, f.offset), &n)) {
      *value = Number(n);
      return true;
    }
    switch (f.kind) {
      case Field::kU8: *value = Number(o[f.offset]); return true;
      case Field::kS8: *value = Number(static_cast<signed char>(o[f.offset])); return true;
      case Field::kI16: *value = Number(LoadField<INT16>(o, f.offset)); return true;
      case Field::kU16: *value = Number(LoadField<WORD>(o, f.offset)); return true;
      case Field::kI32: *value = Number(LoadField<INT32>(o, f.offset)); return true;
      case Field::kWide: return Text(Utf8OfWide(o + f.offset, f.units), p, value);
    }
  }
  const BYTE match = o[3429];  // ColorAdjustMFP.nMatchSettings
  for (const BalanceKeyword& b : kBalanceKeywords) {
    if (k != b.keyword) continue;
    if (match == b.match) *value = Number(static_cast<signed char>(o[b.offset]));
    return true;
  }
  if (k == "HostName") return Text(DeviceHostName(pdev), p, value);
  if (k == "DriverJobId") return Text(Utf8OfAnsi(pdev->jobIdText, sizeof pdev->jobIdText), p, value);
  if (k == "PublicUser") return *value = "Public", true;
  if (k == "DateStampType") return *value = "TYPE1", true;
  // Fax transmission.
  const BYTE* block = FaxBlock(pdev);
  if (k == "PCFaxTimer") {
    const BYTE* t = pdev->jobTime;
    char b[40];
    std::snprintf(b, sizeof b, "%04u/%02u/%02u %02u:%02u", LoadField<WORD>(t, 0) % 10000u,
                  LoadField<WORD>(t, 2) % 100u, LoadField<WORD>(t, 4) % 100u, LoadField<WORD>(t, 6) % 100u,
                  LoadField<WORD>(t, 8) % 100u);
    *value = b;
    return true;
  }
  if (k == "PCFaxSubAddress") return Text(Utf8OfWide(block + 6, 21), p, value);
  if (k == "PCFaxSID") return Text(Utf8OfWide(block + 50, 21), p, value);
  if (k == "PCFaxNumIndex") {
    const bool oneRun = block[faxjob::kBlockCoverSheet] && pdev->coverSheetPerRecipient;
    *value = Number(oneRun ? 0 : (pdev->commands ? pdev->commands->recipient : 0));
    return true;
  }
  if (k == "PCFaxNumber" || k == "PCFaxECM" || k == "PCFaxInt" || k == "PCFaxV34") {
    const BYTE* r = CurrentRecipient(pdev);
    if (!r) return false;
    if (k == "PCFaxNumber") {
      // Only a number the device can dial is sent: the dialling characters,
      // nothing else.
      const BYTE* number = r + faxjob::kRecipientNumber;
      char16_t dial[faxjob::kRecipientTextUnits];
      for (size_t i = 0; i < faxjob::kRecipientTextUnits; ++i) dial[i] = LoadField<char16_t>(number, 2 * i);
      if (!faxjob::IsValidFaxNumber(dial, faxjob::kRecipientTextUnits)) return false;
      return Text(Utf8OfWide(number, faxjob::kRecipientTextUnits), p, value);
    }
    const size_t at = k == "PCFaxECM" ? 648 : k == "PCFaxInt" ? 649 : 650;
    *value = r[at] ? "1" : "0";
    return true;
  }
  // Finishing and layout.
  if (k == "Duplex") {
    const BYTE d = o[2402];
    *value = d == 1 ? "OFF" : (d == 3 || d == 4) ? (ModelSwitch("BookletPrint") ? "ON" : "OFF") : "ON";
    return true;
  }
  if (k == "Staple") {
    const BYTE mode = o[2481];
    if (o[2480])
      *value = mode == 3 ? "LEFT1POINT" : mode == 4 ? "RIGHT1POINT" : (mode >= 5 && mode <= 7) ? "ANY2POINT" : "OFF";
    else
      *value = o[2487] ? "CENTER" : "OFF";
    return true;
  }
  if (k == "HolePunch") {
    const BYTE n = o[2483];
    *value = !o[2482] ? "OFF" : n == 1 ? "2" : n == 2 ? "3" : n == 3 ? "4" : "OFF";
    return true;
  }
  if (k == "PBMode" || k == "PBDuplex" || k == "PBTrim" || k == "PBSpin") {
    if (!o[2500]) return true;  // perfect binding off: empty
    if (k == "PBMode") {
      const BYTE m = o[2503];
      *value = m == 2 ? "1IN1" : m == 3 ? "2IN1" : m == 4 ? "3IN1" : "BLANK";
    } else if (k == "PBDuplex") {
      *value = o[2505] ? "ON" : "OFF";
    } else if (k == "PBTrim") {
      *value = o[2506] ? "ON" : "OFF";
    } else {
      *value = Number(LoadField<INT16>(o, 2508));
    }
    return true;
  }
  if (k == "TISInfo") {
    if (o[2501]) *value = Number(LoadField<INT16>(o, 2510));
    return true;
  }
  if (k == "ImgShiftMFP_FrontH" || k == "ImgShiftMFP_FrontV" || k == "ImgShiftMFP_BackH" ||
      k == "ImgShiftMFP_BackV") {
    const bool front = k[12] == 'F';
    const bool horizontal = k.back() == 'H';
    const WORD base = front ? 2434 : 2452;  // byHShift, byVShift, then nX, nY
    const INT16 v = LoadField<INT16>(o, base + (horizontal ? 2 : 4));
    const bool positive = o[base + (horizontal ? 0 : 1)] != 0;
    *value = Number(positive ? v : -long(v));
    return true;
  }
  if (k == "DPE_DateTimeDate" || k == "DPE_DateTimeTime") {
    if (!o[3130]) return false;
    if (k == "DPE_DateTimeDate") {
      static constexpr const char* kDates[] = {"DATE1", "DATE2", "DATE3", "DATE4", "DATE5"};
      const WORD f = LoadField<WORD>(o, 3166);
      *value = kDates[f <= 4 ? f : 0];
    } else {
      const WORD f = LoadField<INT32>(o, 3168) ? LoadField<WORD>(o, 3172) : 0;
      *value = f == 1 ? "TIME1" : f == 2 ? "TIME2" : "OFF";
    }
    return true;
  }
  if (k == "NumberingColor") {
    *value = o[2993] == 1 ? "RED" : o[2993] == 2 ? "BLUE" : "BLACK";
    return true;
  }
  if (k == "CustomPaperNo") {
    *value = Number(pdev->commands ? pdev->commands->customPaper : 0);
    return true;
  }
  if (k == "PPSInsertPage" || k == "PPSParam2" || k == "PPSMediaPrePrinted") return true;
  // The copy-protect pattern: eight slots, filled from the first.
  if (k == "CP_Pattern" || k == "CP_Pattern2" || k == "CP_PatIdx") {
    BYTE* w = reinterpret_cast<BYTE*>(&pdev->pSettings->devmode.oemdev);
    const bool kind2 = CopyProtectKind() == 2;
    if (k == "CP_PatIdx") {
      long x = 0;
      if (o[3022] && o[3100]) {
        if (kind2)
          x = o[3102] >= 101 ? o[3102] - 100 : o[3102];
        else
          x = o[3101] == 1 ? o[3103] : o[3102];
      }
      *value = Number(x) + ",0,0,0,0,0,0,0";
      return true;
    }
    const bool second = k == "CP_Pattern2";
    const char* slots[8] = {"OFF", "OFF", "OFF", "OFF", "OFF", "OFF", "OFF", "OFF"};
    size_t next = 0;
    if (o[3100]) {
      // The stamp's form follows the fixed stamp's number on kind-2 models,
      // and is kept in the job's settings.
      if (kind2) w[3101] = o[3102] >= 101 ? 1 : 0;
      slots[next++] = o[3101] == 1 ? "ARBITRARY" : o[3022] ? "FIXED" : "OFF";
    }
    if (o[3104]) {
      slots[next++] = "DATE";
      if (second ? LoadField<INT32>(o, 3160) != 0 : o[3106] != 0) slots[next++] = "TIME";
    }
    if (o[3112]) slots[next++] = "SERIALNUMBER";
    if (second) {
      if (o[3113]) slots[next++] = "NUMBERING";
      if (o[3114]) slots[next++] = "JOBID";
    }
    std::string joined;
    for (size_t i = 0; i < 8; ++i) joined += (i ? "," : "") + std::string(slots[i]);
    *value = joined;
    return true;
  }
  // The copy-protect pattern's date, time, size, effect and composition;
  // the date and time only with the date switch on.
  if (k == "CP_Date" || k == "CP_Date2" || k == "CP_Time" || k == "CP_Time2") {
    if (!o[3104]) return false;
    static constexpr const char* kDates[] = {"DATE1", "DATE2", "DATE3", "DATE4", "DATE5"};
    if (k == "CP_Date" || k == "CP_Date2") {
      const WORD f = k == "CP_Date" ? o[3105] : LoadField<WORD>(o, 3158);
      *value = kDates[f <= 4 ? f : 0];
    } else {
      const WORD f = k == "CP_Time" ? o[3106] : (LoadField<INT32>(o, 3160) ? LoadField<WORD>(o, 3164) : 0);
      *value = f == 1 ? "TIME1" : f == 2 ? "TIME2" : "OFF";
    }
    return true;
  }
  if (k == "CP_PatSize") return *value = o[3108] == 1 ? "NORMAL" : o[3108] == 3 ? "LARGE" : "SMALL", true;
  if (k == "CP_Effect") {
    *value = CopyProtectKind() == 2 && o[3023] == 4 ? "EFFECT1" : o[3107] == 1 ? "EFFECT2" : "EFFECT1";
    return true;
  }
  const bool composite = o[3115] != 0;
  if (k == "CP_Composition") {
    return *value = (composite ? o[3116] : o[3117]) == 1 ? "COMPOSITION2" : "COMPOSITION1", true;
  }
  if (k == "CP_Color") {
    const INT16 colour = LoadField<INT16>(o, composite ? 3120 : 3126);
    return *value = colour == 6 ? "MAGENTA" : colour == 7 ? "CYAN" : "BLACK", true;
  }
  if (k == "CP_Density") {
    const INT16 d = LoadField<INT16>(o, composite ? 3122 : 3128);
    return *value = d == -1 ? "DENSITYL1" : d == 1 ? "DENSITYD1" : d == 2 ? "DENSITYD2" : "DENSITYN", true;
  }
  if (k == "CP_Contrast") {
    const INT16 c = CopyProtectKind() == 2 && o[3023] == 4 ? 0 : composite ? LoadField<INT16>(o, 3124) : 0;
    *value = c == -2 ? "CONTRASTM2" : c == -1 ? "CONTRASTM1" : c == 1 ? "CONTRASTP1" : c == 2 ? "CONTRASTP2" : "CONTRASTN";
    return true;
  }
  if (k == "CP_Angle") {
    const INT16 a = LoadField<INT16>(o, 3110);
    return *value = a == 0 ? "45" : a == 2 ? "315" : "0", true;
  }
  // Device overlays: the back side takes the front side's overlay when both
  // sides are the same.
  if (k == "DevOvlSurfaceSelNameAsNumber") return *value = Number(o[3408]), true;
  if (k == "DevOvlSurfaceSelDenValue") return *value = Number(o[3410]), true;
  if (k == "DevOvlBackSelNameAsNumber") return *value = Number(o[3417] ? o[3408] : o[3413]), true;
  if (k == "DevOvlBackSelDenValue") return *value = Number(o[3417] ? o[3410] : o[3415]), true;
  // The access number: an 8-bit text of at most six characters (the fax
  // block follows it).
  if (k == "AccessNumber") return Text(Utf8OfAnsi(reinterpret_cast<const char*>(o + 7420), 6), p, value);
  // The per-page entry being written.
  if (k.rfind("PPSIndex", 0) == 0) {
    const DWORD n = ParseDecimalDigits(std::string_view(k).substr(8));
    const WORD entry = pdev->commands ? pdev->commands->perPageEntry : 0;
    *value = Number(WORD(entry + (n ? n : 3)));
    return true;
  }
  if (k == "PPSInsertPages") {
    const FaxCommandState* c = pdev->commands;
    if (!c || !c->perPageList || c->perPageEntry >= LoadField<DWORD>(c->perPageList, 34)) return false;
    const INT16 pages = LoadField<INT16>(c->perPageList, 82 + size_t(c->perPageEntry) * 574 + 568);
    if (pages <= 1) return false;
    *value = Number(pages);
    return true;
  }
  return ResolveModelKeywordXL(pdev, p, value, known);
}

}  // namespace

namespace {

// A keyword's value before the value cipher.
bool ResolveClearValue(RenderPdev* pdev, const PjlPlaceholder& p, std::string* value) {
  const std::string& k = p.keyword;
  // The system family: user, date and document name.
  if (k == "UserName" || k == "DateStamp" || k == "JobName") {
    if (!p.system) return false;
    if (k == "UserName") return Text(JobUserName(pdev), p, value);
    if (k == "JobName") return Text(Utf8OfWide(reinterpret_cast<const BYTE*>(pdev->documentName), 259), p, value);
    SYSTEMTIME t{};
    GetLocalTime(&t);
    char date[16];
    std::snprintf(date, sizeof date, "%04u%02u%02u", unsigned(t.wYear) % 10000, unsigned(t.wMonth) % 100,
                  unsigned(t.wDay) % 100);
    *value = date;
    return true;
  }
  if (k == "JobNameCustom") return false;
  bool known = true;
  const bool ok = ResolveSettingsKeyword(pdev, p, value, &known);
  // Every other keyword belongs to the settings family; an unknown one is
  // empty in either, and so is a switch-only keyword whose switch is off.
  if (p.system && known && !(ok && value->empty() && EitherFamily(k))) return value->clear(), false;
  return ok;
}

}  // namespace

bool OutputPJL_ResolveKeywordXL(RenderPdev* pdev, const PjlPlaceholder& p, std::string* value) {
  value->clear();
  bool secret = false, ok = false;
  if (!ResolveSecretKeywordXL(pdev, p, value, &secret, &ok)) ok = ResolveClearValue(pdev, p, value);
  if (!ok) {
    cipher::Cleanse(value->data(), value->size());
    value->clear();
    return false;
  }
  // A password has a cipher here: its resolver refuses one without.
  if (p.cipher == PjlCipher::kNone) return true;
  return EncipherValueXL(pdev, p, secret, value);
}

// ---- Expansion -----------------------------------------------------------------

BOOL OutputPJL_ExpandCommandXL(RenderPdev* pdev, const std::string* stored) {
  if (!stored) return FALSE;
  std::string out;
  const ExpandResult r = ExpandPjlCommand(
      *stored, [&](const PjlPlaceholder& p, std::string* v) { return OutputPJL_ResolveKeywordXL(pdev, p, v); }, &out);
  if (r == ExpandResult::kFailed) return FALSE;
  if (r == ExpandResult::kWritten) XL_WriteBytes(pdev, out.data(), static_cast<DWORD>(out.size()));
  return TRUE;
}

BOOL WriteFaxCommand(RenderPdev* pdev, const CommandSection& section, const char* name) {
  const CommandEntry* e = FindCommand(section, name);
  return e ? OutputPJL_ExpandCommandXL(pdev, &e->text) : TRUE;
}

void OutputPJL_PerPageSetXL(RenderPdev* pdev, const CommandSection& group) {
  FaxCommandState* c = pdev->commands;
  if (!c || !OemBytes(pdev)[2534] || !pdev->interSheetList) return;
  // The list's count was checked against its entries when it was handed over.
  const DWORD count = std::min<DWORD>(LoadField<DWORD>(pdev->interSheetList, 34), 0xFFFF);
  c->perPageList = pdev->interSheetList;
  BuildPerPageSlotsXL(c);
  for (DWORD i = 0; i < count; ++i) {
    c->perPageEntry = static_cast<WORD>(i);
    WriteFaxCommand(pdev, group, "PerPageSet");
  }
  c->perPageOrder.clear();
  c->perPageTexts.clear();
  c->perPageValues.clear();
}

void OutputPJL_EndCommandXL(RenderPdev* pdev) {
  if (!pdev->commands) return;
  if (const auto* list = pdev->commands->file.Table(CommandTableKind::kPjlEnd))
    for (const CommandSection& s : *list)
      if (s.name == "Trailer") WriteFaxCommand(pdev, s, "EndJob");
}
