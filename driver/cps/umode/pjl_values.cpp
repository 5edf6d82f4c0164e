/*
 * Turns one PJL placeholder into its text value for a print job, and fills the job's values from
 * the private settings. PjlIdentityFromSettings and PjlPasswordsFromSettings copy identity texts
 * and enciphered passwords out of the settings, or out of a hand-off record where one is given,
 * into PjlJobValues. ResolvePjlKeyword then tries the password keywords, the plain text keywords,
 * the settings keywords and a small fallback list, in that order. It enciphers the result when the
 * placeholder names a cipher. A false result means the keyword gives no value to send, while an
 * unknown keyword succeeds with an empty one.
 */
#include "pjl_values.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "password_cipher.h"
#include "pjl_cipher.h"
#include "pjl_stamp_numbers.h"
#include "plat/kernel.h"

namespace {

// The family must agree with the placeholder's system flag; ResolvePlainValue refuses a known text
// keyword asked for under the other family.
enum class Family { kSystem, kSettings };

struct TextKeyword {
  const char* keyword;
  Family family;
  std::string PjlJobValues::*field;
};

// Matched by exact, case-sensitive name before the settings keywords, so a name listed here hides
// a branch of the same name in SettingsKeyword. The member pointer lets one loop serve every row.
constexpr TextKeyword kTextKeywords[] = {
    {"UserName", Family::kSystem, &PjlJobValues::userName},
    {"JobName", Family::kSystem, &PjlJobValues::jobName},
    {"DateStamp", Family::kSystem, &PjlJobValues::date},
    {"HostName", Family::kSettings, &PjlJobValues::hostName},
    {"SecurePrintId", Family::kSettings, &PjlJobValues::securePrintId},
    {"BoxFileName", Family::kSettings, &PjlJobValues::boxFileName},
    {"EmailAddress", Family::kSettings, &PjlJobValues::emailAddress},
    {"DepartmentName", Family::kSettings, &PjlJobValues::departmentName},
    {"RecipientUserName", Family::kSettings, &PjlJobValues::recipientUserName},
    {"DriverJobId", Family::kSettings, &PjlJobValues::driverJobId},
    {"BoxNum", Family::kSettings, &PjlJobValues::boxNumber},
    {"TreeDomainName", Family::kSettings, &PjlJobValues::treeDomainName},
    {"ExpenseCode", Family::kSettings, &PjlJobValues::expenseCode},
    {"AccessNumber", Family::kSettings, &PjlJobValues::accessNumber},
};

}  // namespace

namespace {

// Compares byte by byte. The casts to unsigned char are needed because tolower is undefined for
// negative values, which a plain char above 0x7F may have.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string Num(long v) { return std::to_string(v); }

// Gives the first option with that id, or null. The pointer goes into the caller's list and is
// good while that list is unchanged.
const PjlOption* FindById(const std::vector<PjlOption>& list, INT32 id) {
  for (const PjlOption& o : list)
    if (o.value == id) return &o;
  return nullptr;
}

// The media of a tray: the automatic tray's from PTInfoAuto, another tray's
// from its per-tray record; false when the tray has none.
struct TrayMedia {
  INT32 type = 0, weight = 0, color = 0;
  bool prePunched = false;
};
bool MediaOfTray(const PjlModel& m, const OEMDEV& s, INT32 tray, TrayMedia* out) {
  // 0x7FFF stands for the job's default source here, so it has to be replaced before the tray is
  // compared with the automatic tray or the records.
  if (tray == 0x7FFF) tray = s.nDefaultSource;
  if (tray == m.TrayId("InTrayAuto")) {
    *out = {s.PTInfoAuto.nPaperType2, s.PTInfoAuto.nPaperWeight, s.PTInfoAuto.nPaperColor, s.PTInfoAuto.nPaperPrePunched != 0};
    return true;
  }
  // The first record with a matching id wins. On a miss *out is left as the caller set it, so
  // callers must look at the result.
  for (const auto& t : s.PTInfoEach)
    if (t.nValue == tray) {
      *out = {t.nPaperType2, t.nPaperWeight, t.nPaperColor, t.nPaperPrePunched != 0};
      return true;
    }
  return false;
}

// A size in tenths of a millimetre clamped to the user paper range, in the
// unit that scale gives (1: tenths of a millimetre; 1000: thousandths of an
// inch).
unsigned long CustomSize(long v, long lo, long hi, long scale) {
  // 254 tenths of a millimetre make an inch, and adding 127 rounds to the nearest unit. With scale
  // 1000, a width of 2100 (210 mm) gives (2100000 + 127) / 254 = 8268, that is 8.268 inches.
  auto conv = [&](long x) { return scale == 1 ? x : (x * scale + 127) / 254; };
  long r = conv(v);
  // An upper limit of zero or less means no range is applied. The limits are converted like the
  // value, so both are rounded the same way. The inner max keeps the upper bound from falling
  // below the lower one, which std::clamp requires.
  if (hi > 0) r = std::clamp(r, conv(lo), std::max(conv(lo), conv(hi)));
  return r < 0 ? 0 : static_cast<unsigned long>(r);
}

// The format counts from zero: 0 is DATE1, 1 is DATE2 and 4 is DATE5. Values outside 1 to 4 fall
// back to DATE1, so the table is not read past its end.
const char* DateName(int format) {
  static constexpr const char* kDates[] = {"DATE1", "DATE2", "DATE3", "DATE4", "DATE5"};
  return format >= 1 && format <= 4 ? kDates[format] : kDates[0];
}
const char* TimeName(int format) { return format == 1 ? "TIME1" : format == 2 ? "TIME2" : "OFF"; }

// Only TYPE2, in any letter case, counts as a kind of its own; another value or a missing feature
// gives 0.
int CopyProtectKind(const PjlModel& m) {
  const std::string_view v = m.Feature("CopyProtect");
  return EqualNoCase(v, "TYPE2") ? 2 : 0;
}

// The stamp type the copy-protect pattern reads: the copy-protect kind 2
// decides it from the fixed stamp number.
int StampType(const PjlModel& m, const OEMDEV& s) {
  // For kind 2 the number carries the type: stamps above 100 are type 1, the rest type 0.
  // CopyProtectIndex takes the 100 off again, so stamp 105 is type 1 with index 5.
  if (s.bStamp && CopyProtectKind(m) == 2) return s.nFixedStamp > 100 ? 1 : 0;
  return s.nStampType;
}

// Builds a list of eight comma-separated slots, filled from the left, with OFF in the unused ones.
// Date, time and serial number without a stamp give DATE,TIME,SERIALNUMBER and five OFF. The
// extended form takes the time switch from CP_DateTime and can add NUMBERING and JOBID.
std::string CopyProtectPattern(const PjlModel& m, const OEMDEV& s, bool extended) {
  std::string f[8] = {"OFF", "OFF", "OFF", "OFF", "OFF", "OFF", "OFF", "OFF"};
  size_t p = 0;
  if (s.bStamp) {
    if (StampType(m, s) == 1)
      f[0] = "ARBITRARY";
    else if (s.bCopyProtect)
      f[0] = "FIXED";
    // A stamp takes the first slot even when neither case above applied and the slot still reads
    // OFF, so the date then starts in the second.
    p = 1;
  }
  if (s.bTimeDate) {
    f[p++] = "DATE";
    const bool time = extended ? s.CP_DateTime.bTimeFormat != 0 : s.nTimeFormat != 0;
    if (time) f[p++] = "TIME";
  }
  if (s.bSerialNo) {
    f[p] = "SERIALNUMBER";
    // In the short form nothing follows the serial number, so the position need not move.
    if (extended) ++p;
  }
  if (extended) {
    if (s.bDistributionNumber) f[p++] = "NUMBERING";
    // Stamp, date, time, serial number and numbering can fill five slots before this one, so p is
    // at most 5 and the eight slots are enough.
    if (s.bJobNumber && p < 8) f[p] = "JOBID";
  }
  std::string out;
  for (size_t i = 0; i < 8; ++i) out += (i ? "," : "") + f[i];
  return out;
}

// Gives 0 unless both copy protection and the stamp are on. Outside kind 2, type 1 takes the
// recorded stamp's number and other types the fixed stamp's.
int CopyProtectIndex(const PjlModel& m, const OEMDEV& s) {
  if (!s.bCopyProtect || !s.bStamp) return 0;
  if (CopyProtectKind(m) == 2) return s.nFixedStamp <= 100 ? s.nFixedStamp : s.nFixedStamp - 100;
  return StampType(m, s) == 1 ? s.nRecordStamp : s.nFixedStamp;
}

// Password keywords: their values are stored enciphered and go out only
// enciphered by the value cipher.
struct PasswordKeyword {
  const char* keyword;
  PjlStoredPassword PjlJobValues::*field;
};
constexpr PasswordKeyword kPasswordKeywords[] = {
    {"SecPassword", &PjlJobValues::secPassword},
    {"RecipientPassword", &PjlJobValues::recipientPassword},
    {"DepartmentPassword", &PjlJobValues::departmentPassword},
    {"CSE_Password", &PjlJobValues::csePassword},
    {"ExpenseCodePassword", &PjlJobValues::expenseCodePassword},
};

// An 8-bit text of the ANSI code page as UTF-8; false when it is not a text
// of that code page. The intermediate copy is cleared: it may hold a secret.
bool AnsiToUtf8(const std::string& in, std::string* out) {
  out->clear();
  if (in.empty()) return true;
  // One UTF-16 unit per input byte is enough room, since a code page character does not give more
  // units than it has bytes.
  std::u16string w(in.size(), u'\0');
  // With MB_ERR_INVALID_CHARS a byte sequence that is not valid in the code page makes the call
  // return 0, instead of being replaced silently.
  const int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, in.data(), int(in.size()), w.data(), int(w.size()));
  bool ok = n > 0;
  if (ok) {
    // A UTF-16 unit needs at most three bytes in UTF-8. The lengths are passed explicitly, so no
    // terminator is written and the resize below cuts the text to the bytes produced.
    out->assign(size_t(n) * 3 + 1, '\0');
    const int m = WideCharToMultiByte(CP_UTF8, 0, w.data(), n, out->data(), int(out->size()), nullptr, nullptr);
    ok = m > 0;
    out->resize(ok ? size_t(m) : 0);
  }
  // Runs after failure as well as success and covers the whole buffer, not just the n units
  // reported.
  cipher::Cleanse(w.data(), w.size() * sizeof(char16_t));
  return ok;
}

// A password keyword's clear text, for the value cipher only. false when the
// keyword is no password (*found false) or the password cannot be read.
bool PasswordValue(const PjlJobValues& job, const PjlPlaceholder& p, std::string* v, bool* found) {
  *found = false;
  for (const PasswordKeyword& k : kPasswordKeywords) {
    // Once a name matches, *found stays true even if reading fails. That lets ResolvePjlKeyword
    // tell a refused password from a keyword that belongs to the plain lookup.
    if (p.keyword != k.keyword) continue;
    *found = true;
    // A password never goes out in the clear: without a cipher, or without
    // the job's settings, the command is dropped.
    if (p.system || p.cipher == PjlCipher::kNone || !job.settings || !job.cipher) return false;
    const PjlStoredPassword& stored = job.*k.field;
    std::string text;
    if (!DecipherStoredPassword(job.cipher->printer, stored.bytes, stored.width, stored.length, &text)) return false;
    bool ok = true;
    if (p.utf8) {
      ok = AnsiToUtf8(text, v);
      // The UTF-8 copy is now in *v, so this second clear copy is wiped whether or not the
      // conversion worked.
      cipher::Cleanse(text.data(), text.size());
    } else {
      *v = std::move(text);
    }
    return ok;
  }
  return false;
}

// The settings-family keywords that read the job's private settings. false
// when the keyword is not one of them; *ok is the keyword's result.
bool SettingsKeyword(const PjlJobValues& job, const PjlPlaceholder& p, std::string* v, bool* ok) {
  // The caller must have checked that job.settings is not null; ResolvePlainValue does so.
  const OEMDEV& s = *job.settings;
  static const PjlModel kNoModel;
  // A job without a model reads a default-built one, so the branches below need no null check.
  const PjlModel& m = job.model ? *job.model : kNoModel;
  const std::string& k = p.keyword;
  *ok = true;
  // Passes user text through PjlUserText and makes its result the keyword's result.
  auto text = [&](const std::string& t) { *ok = PjlUserText(t, p.utf8, v); };
  if (k == "ColAdj_Brightness") {
    *v = Num(s.ColorAdjustMFP.MatchAll.nBrightness);
  } else if (k == "ColAdj_Contrast") {
    *v = Num(s.ColorAdjustMFP.MatchAll.nContrast);
  } else if (k == "OutPaperSize") {
    // A tab entry overrides the paper name: kind 1 is LETTERTAB and other kinds are A4TAB.
    if (job.hasTabEntry)
      *v = job.tabPaperKind == 1 ? "LETTERTAB" : "A4TAB";
    else
      text(job.outPaperName);
  } else if (k == "CustomPaperWidthM" || k == "CustomPaperHeightM" || k == "CustomPaperWidthI" || k == "CustomPaperHeightI") {
    const bool width = k.find("Width") != std::string::npos;
    const long scale = k.back() == 'I' ? 1000 : 1;
    *v = width ? Num(long(CustomSize(s.sizPaper.cx, m.userWidthMin, m.userWidthMax, scale)))
               : Num(long(CustomSize(s.sizPaper.cy, m.userLengthMin, m.userLengthMax, scale)));
  } else if (k == "InTray") {
    // A source with no entry in the list leaves the value empty but still succeeds, unlike the
    // cover trays below, which fail.
    if (const PjlOption* o = FindById(m.inTrays, s.nDefaultSource)) text(o->text);
  } else if (k == "MediaType" || k == "MediaWeight" || k == "MediaColor") {
    // Without per-tray settings only MediaType has a value, the job-wide one. Weight and colour
    // then fail, as does any of the three when the default source has no media record.
    const bool perTray = m.FeatureIs("PaperSourceTraySetting", "Enable");
    TrayMedia media;
    if (k == "MediaType" && !perTray) {
      media.type = s.nMediaType;
    } else if (!perTray || !MediaOfTray(m, s, s.nDefaultSource, &media)) {
      *ok = false;
      return true;
    }
    const auto& list = k == "MediaType" ? m.mediaTypes : k == "MediaWeight" ? m.mediaWeights : m.mediaColors;
    const INT32 id = k == "MediaType" ? media.type : k == "MediaWeight" ? media.weight : media.color;
    if (const PjlOption* o = FindById(list, id)) text(o->text);
  } else if (k == "OutputTray") {
    // The comma expression sets *ok to false and returns true: the keyword is recognised but has
    // no value. ResolvePlainValue turns that into a failure rather than going on to its fallback
    // list.
    if (m.outputTrays.empty()) return *ok = false, true;
    if (const PjlOption* o = FindById(m.outputTrays, s.nOutBin)) text(o->text);
  } else if (k == "PaperArrangement") {
    if (m.paperArrangements.empty()) return *ok = false, true;
    if (const PjlOption* o = FindById(m.paperArrangements, s.bPaperArrangement)) text(o->text);
  } else if (k == "FrontCoverTray" || k == "BackCoverTray" || k == "OHPOpTray") {
    INT32 tray = k == "FrontCoverTray" ? s.nFrontCoverTray : k == "BackCoverTray" ? s.nBackCoverTray : s.nOHPTray;
    // The cover trays follow the default source on 0x7FFF. OHPOpTray is left out, so its 0x7FFF is
    // looked up as an id of its own.
    if (tray == 0x7FFF && k != "OHPOpTray") tray = s.nDefaultSource;
    const PjlOption* o = FindById(m.trayNames, tray);
    if (!o) return *ok = false, true;
    text(o->text);
  } else if (k.size() > 9 && (k.compare(0, 6, "FCTray") == 0 || k.compare(0, 6, "BCTray") == 0) && k.compare(6, 5, "Media") == 0) {
    TrayMedia media;
    const INT32 tray = k[0] == 'F' ? s.nFrontCoverTray : s.nBackCoverTray;
    const bool found = MediaOfTray(m, s, tray, &media);
    // The prefix FCTrayMedia or BCTrayMedia is 11 characters long, and the check on "Media" proves
    // they are all there, so substr cannot throw.
    const std::string what = k.substr(11);
    if (what == "PrePunched") {
      *v = found && media.prePunched ? "ON" : "OFF";
    } else if (what == "Type" || what == "Weight" || what == "Color") {
      const auto& list = what == "Type" ? m.mediaTypes : what == "Weight" ? m.mediaWeights : m.mediaColors;
      const INT32 id = what == "Type" ? media.type : what == "Weight" ? media.weight : media.color;
      const PjlOption* o = found ? FindById(list, id) : nullptr;
      // A missing tray or id gives NOSET here, where the plain media keywords fail or stay empty.
      if (o) text(o->text); else *v = "NOSET";
    } else {
      // An unknown ending counts as not recognised, so the lookup goes on to the fallback list.
      return false;
    }
  } else if (k == "HolePunch") {
    *v = s.bPunch && s.nPunchNum >= 1 && s.nPunchNum <= 3 ? Num(s.nPunchNum + 1) : "OFF";
  } else if (k == "Staple") {
    // The staple switch decides first: while it is on, an unlisted mode gives OFF even if centre
    // stapling is set.
    const int mode = s.nStapleMode;
    if (s.bStaple)
      *v = mode == 3 ? "LEFT1POINT" : mode == 4 ? "RIGHT1POINT" : mode >= 5 && mode <= 7 ? "ANY2POINT" : "OFF";
    else
      *v = s.bCenterStapleFold ? "CENTER" : "OFF";
  } else if (k == "Binding") {
    const int e = job.bindingEdge;
    *v = e == 1 || e == 5 || e == 16 ? "RIGHT" : e == 2 || e == 6 || e == 17 ? "TOP" : "LEFT";
  } else if (k == "Duplex") {
    // Duplex value 1 is OFF. Values 3 and 4 are ON only when the BookletPrint feature is Driver;
    // other values are ON.
    const bool booklet = s.nDuplex == 3 || s.nDuplex == 4;
    *v = s.nDuplex == 1 || (booklet && !m.FeatureIs("BookletPrint", "Driver")) ? "OFF" : "ON";
  } else if (k.compare(0, 12, "ImgShiftMFP_") == 0 &&
             ((k.size() == 18 && k.compare(12, 5, "Front") == 0) || (k.size() == 17 && k.compare(12, 4, "Back") == 0))) {
    // The length check in the condition allows exactly one letter after Front or Back, so that
    // letter alone picks the number.
    const auto& side = k[12] == 'F' ? s.ImgShiftFronSide : s.ImgShiftBackSide;
    const char what = k.back();
    // The flag gives the sign and nX the size: nX 5 with the flag clear becomes -5.
    if (what == 'H') *v = Num(side.byHShift ? side.nX : -side.nX);
    else if (what == 'V') *v = Num(side.byVShift ? side.nY : -side.nY);
    else if (what == 'I') *v = Num(side.nInterval);
    else if (what == 'O') *v = Num(side.nOffset);
    else return false;
  } else if (k == "DPE_DateTimeDate" || k == "DPE_DateTimeTime") {
    if (!s.DateTimePageNo.bDateTime) return *ok = false, true;
    *v = k == "DPE_DateTimeDate" ? DateName(s.DPE_DateTime.wDateFormat)
                                 : TimeName(s.DPE_DateTime.bTimeFormat ? s.DPE_DateTime.wTimeFormat : 0);
  } else if (k == "PageStampStartPage") {
    *v = Num(s.nPageStampStartPage);
  } else if (k == "PageStampStartNumber") {
    *v = Num(s.nPageStampStartNum);
  } else if (long n = 0; PjlStampNumber(k, k == "DPE_PageNumStartPage"  ? s.DateTimePageNo.nPN_StartPage
                                           : k == "DPE_PageNumStartNum" ? s.DateTimePageNo.nPN_StartNum
                                                                        : s.DateTimePageNo.nPN_ChapterNum,
                                        &n)) {
    *v = Num(n);
  } else if (k == "NumberingDensity") {
    *v = Num(s.nNumberingDensity);
  } else if (k == "NumberingColor") {
    *v = s.nNumberingColor == 1 ? "RED" : s.nNumberingColor == 2 ? "BLUE" : "BLACK";
  } else if (k == "NumberingStartNumber") {
    *v = Num(s.nNumberingStartNum);
  } else if (k == "DivideFinish") {
    *v = Num(s.nPageLoopNum);
  } else if (k == "CP_Pattern" || k == "CP_Pattern2") {
    *v = CopyProtectPattern(m, s, k == "CP_Pattern2");
  } else if (k == "CP_PatIdx") {
    *v = Num(CopyProtectIndex(m, s)) + ",0,0,0,0,0,0,0";
  } else if (k == "CP_Date" || k == "CP_Date2") {
    if (!s.bTimeDate) return *ok = false, true;
    *v = DateName(k == "CP_Date" ? s.nDateFormat : s.CP_DateTime.wDateFormat);
  } else if (k == "CP_Time" || k == "CP_Time2") {
    if (!s.bTimeDate) return *ok = false, true;
    *v = TimeName(k == "CP_Time" ? s.nTimeFormat : s.CP_DateTime.bTimeFormat ? s.CP_DateTime.wTimeFormat : 0);
  } else if (k == "CP_PatSize") {
    *v = s.nPatternSize == 1 ? "NORMAL" : s.nPatternSize == 3 ? "LARGE" : "SMALL";
  } else if (k == "CP_Effect") {
    *v = CopyProtectKind(m) == 2 && s.nCSE_CopyProtectOp == 4 ? "EFFECT1" : s.nPattern == 1 ? "EFFECT2" : "EFFECT1";
  } else if (k == "CP_Composition") {
    *v = (s.bCompositeMethod ? s.nCPE_CP_Placement : s.nCPE_SS_Placement) == 1 ? "COMPOSITION2" : "COMPOSITION1";
  } else if (k == "CP_Color") {
    // bCompositeMethod picks which set of fields is read, the CP or the SS one; composition and
    // density choose in the same way.
    const int c = s.bCompositeMethod ? s.nCPE_CP_Color : s.nCPE_SS_Color;
    *v = c == 6 ? "MAGENTA" : c == 7 ? "CYAN" : "BLACK";
  } else if (k == "CP_Density") {
    const int d = s.bCompositeMethod ? s.nCPE_CP_Density : s.nCPE_SS_Density;
    *v = d == -1 ? "DENSITYL1" : d == 1 ? "DENSITYD1" : d == 2 ? "DENSITYD2" : "DENSITYN";
  } else if (k == "CP_Contrast") {
    // The SS side has no contrast field here, so it counts as 0 and gives CONTRASTN.
    const int c = s.bCompositeMethod ? s.nCPE_CP_Contrast : 0;
    if (CopyProtectKind(m) == 2 && s.nCSE_CopyProtectOp == 4)
      *v = "CONTRASTN";
    else
      *v = c == -2 ? "CONTRASTM2" : c == -1 ? "CONTRASTM1" : c == 1 ? "CONTRASTP1" : c == 2 ? "CONTRASTP2" : "CONTRASTN";
  } else if (k == "CP_Angle") {
    *v = s.nAngle == 0 ? "45" : s.nAngle == 2 ? "315" : "0";
  } else if (k == "StartNumber") {
    *v = Num(s.dwStartNumber);
  } else if (k == "ServerSetting") {
    *v = Num(job.serverSetting);
  } else if (k == "HFE_SelectDevSetting") {
    *v = Num(s.nHFE_DevSetting);
  } else if (k == "HFE_HeadStartNum" || k == "HFE_FootStartNum") {
    *v = Num(s.dwHFE_StartNumber);
  } else {
    return false;
  }
  return true;
}

}  // namespace

namespace {

// Where the identity texts live: in the private settings and in the two
// hand-off records (wide texts, with their capacity in characters).
struct WideField {
  // The offset is in bytes and units in 16-bit characters, so a field covers twice its units in
  // bytes.
  size_t offset;
  size_t units;
};
// These offsets must follow the binary layout of the settings. Neighbours serve as a check:
// kSecurePrintId ends at 604 + 34 = 638, where kSecPassword starts, and kBoxFileName ends at 714 +
// 62 = 776, where kBoxNumber starts.
constexpr WideField kSecurePrintId{604, 17}, kBoxFileName{714, 31}, kBoxNumber{776, 17};
constexpr WideField kTreeDomainName{1110, 81}, kExpenseCode{1272, 9}, kEmailAddress{6812, 129};
// The hand-off record is packed and has odd offsets, such as 349, so its fields are read byte by
// byte rather than through 16-bit pointers.
constexpr WideField kAuthTreeDomainName{349, 81}, kAuthExpenseCode{511, 9};
constexpr size_t kAccessNumber = 7420, kAccessNumberBytes = 5;  // 8-bit text
constexpr WideField kUserName{7072, 81}, kDepartmentName{7318, 13};
constexpr size_t kUserType = 7070, kServerSetting = 1108;
constexpr WideField kAuthUserName{1, 81}, kAuthDepartmentName{246, 13};
constexpr size_t kAuthServerSetting = 347;
constexpr WideField kSettingSecurePrintId{352, 17};
static_assert(kSecurePrintId.offset + 2 * kSecurePrintId.units <= sizeof(OEMDEV) && kUserName.offset + 2 * kUserName.units <= sizeof(OEMDEV) &&
              kDepartmentName.offset + 2 * kDepartmentName.units <= sizeof(OEMDEV));
static_assert(kAuthServerSetting + 2 <= kUserAuthRecordBytes && kSettingSecurePrintId.offset + 34 <= kUserSettingRecordBytes);

// A wide text of a record as UTF-8: up to its terminator or the field's end.
std::string WideText(const BYTE* record, WideField f) {
  std::u16string w;
  // Stops at the field's last unit, so a text that fills the field without a terminator does not
  // run into the next one.
  for (size_t i = 0; i < f.units; ++i) {
    // Low byte first, whatever the alignment of the record.
    const char16_t c = char16_t(record[f.offset + 2 * i] | (record[f.offset + 2 * i + 1] << 8));
    if (!c) break;
    w.push_back(c);
  }
  if (w.empty()) return {};
  std::string out(w.size() * 3 + 1, '\0');
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

// Reads two bytes, low one first, as a signed number: FF FF gives -1.
INT16 Word(const BYTE* record, size_t offset) { return INT16(record[offset] | (record[offset + 1] << 8)); }

}  // namespace

// Reads the settings as raw bytes at fixed offsets. Box, e-mail and access number come from the
// settings alone, while the other texts prefer a hand-off record when the caller gives one.
void PjlIdentityFromSettings(const OEMDEV& s, const PjlHandoffs& h, PjlJobValues* job) {
  const BYTE* r = reinterpret_cast<const BYTE*>(&s);
  job->securePrintId = h.userSetting ? WideText(h.userSetting, kSettingSecurePrintId) : WideText(r, kSecurePrintId);
  job->boxFileName = WideText(r, kBoxFileName);
  job->boxNumber = WideText(r, kBoxNumber);
  job->emailAddress = WideText(r, kEmailAddress);
  const char* access = reinterpret_cast<const char*>(r + kAccessNumber);
  // The access number may fill all five bytes without a terminator, so the length is bounded by
  // the field.
  job->accessNumber.assign(access, strnlen(access, kAccessNumberBytes));
  const BYTE* auth = h.userAuth ? h.userAuth : r;
  job->treeDomainName = WideText(auth, h.userAuth ? kAuthTreeDomainName : kTreeDomainName);
  job->expenseCode = WideText(auth, h.userAuth ? kAuthExpenseCode : kExpenseCode);
  // The user type, name, department and server setting are taken together from one source, so a
  // job does not mix the hand-off's user with the settings' department.
  if (h.userAuth) {
    job->registeredUser = h.userAuth[0] == 1;
    job->recipientUserName = WideText(h.userAuth, kAuthUserName);
    job->departmentName = WideText(h.userAuth, kAuthDepartmentName);
    job->serverSetting = Word(h.userAuth, kAuthServerSetting);
  } else {
    job->registeredUser = r[kUserType] == 1;
    job->recipientUserName = WideText(r, kUserName);
    job->departmentName = WideText(r, kDepartmentName);
    job->serverSetting = Word(r, kServerSetting);
  }
}

namespace {

// Where a stored password lies: its enciphered bytes (width of them) and its
// 16-bit length.
struct PasswordField {
  // All three numbers are in bytes. In the settings the length sits on an even offset, after a
  // padding byte: 638 + 73 = 711, so it is at 712. The packed hand-off record has no padding: 163
  // + 81 = 244.
  size_t offset;
  size_t width;
  size_t lengthAt;
};
constexpr PasswordField kSecPassword{638, 73, 712}, kRecipientPassword{7234, 81, 7316}, kDepartmentPassword{7344, 73, 7418},
    kCsePassword{3024, 73, 3098}, kExpenseCodePassword{1290, 73, 1364};
constexpr PasswordField kAuthRecipientPassword{163, 81, 244}, kAuthDepartmentPassword{272, 73, 345},
    kAuthExpenseCodePassword{529, 73, 602}, kSettingSecPassword{386, 73, 460};
static_assert(kRecipientPassword.lengthAt + 2 <= sizeof(OEMDEV) && kDepartmentPassword.lengthAt + 2 <= sizeof(OEMDEV));
// The expense code password is the last field read from the user hand-off, so its end at 604 also
// bounds the fields before it.
static_assert(kAuthExpenseCodePassword.lengthAt + 2 <= kUserAuthRecordBytes && kSettingSecPassword.lengthAt + 2 <= kUserSettingRecordBytes);

// Copies the bytes still enciphered; PasswordValue deciphers them when a placeholder asks. The
// reset comes first so that a 73-byte password does not leave the end of an older, wider one
// behind it.
void StoredPassword(const BYTE* record, PasswordField f, PjlStoredPassword* out) {
  *out = PjlStoredPassword{};
  // 81 is the widest password field above. A wider one needs a larger buffer and a new bound here.
  static_assert(sizeof out->bytes >= 81);
  std::memcpy(out->bytes, record + f.offset, f.width);
  out->width = DWORD(f.width);
  out->length = Word(record, f.lengthAt);
}

}  // namespace

// Must choose its sources as PjlIdentityFromSettings does, so that a name and its password come
// from the same record. The CSE password has no hand-off field and is read from the settings in
// either case.
void PjlPasswordsFromSettings(const OEMDEV& s, const PjlHandoffs& h, PjlJobValues* job) {
  const BYTE* r = reinterpret_cast<const BYTE*>(&s);
  if (h.userSetting)
    StoredPassword(h.userSetting, kSettingSecPassword, &job->secPassword);
  else
    StoredPassword(r, kSecPassword, &job->secPassword);
  StoredPassword(h.userAuth ? h.userAuth : r, h.userAuth ? kAuthRecipientPassword : kRecipientPassword, &job->recipientPassword);
  StoredPassword(h.userAuth ? h.userAuth : r, h.userAuth ? kAuthDepartmentPassword : kDepartmentPassword, &job->departmentPassword);
  StoredPassword(h.userAuth ? h.userAuth : r, h.userAuth ? kAuthExpenseCodePassword : kExpenseCodePassword, &job->expenseCodePassword);
  StoredPassword(r, kCsePassword, &job->csePassword);
}

// An empty name counts as a system account, so PjlUserName then falls back to the job owner. The
// comparison is by exact spelling.
bool IsSystemAccountName(const std::u16string& name) { return name.empty() || name == u"system" || name == u"SYSTEM"; }

std::u16string PjlUserName(const std::u16string& caller, const std::u16string& jobOwner) {
  return IsSystemAccountName(caller) ? jobOwner : caller;
}

// The first matching key wins. A missing feature and one with an empty value look the same here.
// The view does not own its text, so the model must outlive it.
std::string_view PjlModel::Feature(std::string_view key) const {
  for (const auto& [k, v] : features)
    if (EqualNoCase(k, key)) return v;
  return {};
}

// Unlike a comparison with Feature, a missing key gives false even when the wanted value is empty.
bool PjlModel::FeatureIs(std::string_view key, std::string_view value) const {
  for (const auto& [k, v] : features)
    if (EqualNoCase(k, key)) return EqualNoCase(v, value);
  return false;
}

int PjlModel::FeatureNumber(std::string_view key) const {
  const std::string_view v = Feature(key);
  int n = 0;
  for (char c : v) {
    // Reads the leading digits, so "12abc" gives 12 and a text without them gives 0. The bound
    // stops before int can overflow: "1234567" ends as 123456, since that is already above 100000.
    if (c < '0' || c > '9' || n > 100000) break;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Tray keys are compared with their case, unlike feature names. A model that lists no automatic
// tray gets 7 for it, and other missing keys give -1.
INT32 PjlModel::TrayId(std::string_view key) const {
  for (const PjlOption& t : trayNames)
    if (t.key == key) return t.value;
  return key == "InTrayAuto" ? 7 : -1;
}

namespace {

bool ResolvePlainValue(const PjlJobValues& job, const PjlPlaceholder& p, std::string* value) {
  for (const TextKeyword& k : kTextKeywords) {
    if (p.keyword != k.keyword) continue;
    // A known name under the wrong family fails instead of giving an empty value.
    if (p.system != (k.family == Family::kSystem)) return false;
    return PjlUserText(job.*k.field, p.utf8, value);
  }
  if (job.settings) {
    bool ok = true;
    // A local text keeps *value untouched when the settings keyword is not recognised or fails.
    std::string v;
    // With settings present, Duplex is answered here from nDuplex; the fallback below, which reads
    // job.duplex, serves jobs without settings.
    if (SettingsKeyword(job, p, &v, &ok)) {
      if (p.system || !ok) return false;
      *value = std::move(v);
      return true;
    }
  }
  static constexpr const char* kSettingsKeywords[] = {"Copies", "Duplex", "PublicUser", "DateStampType"};
  bool known = false;
  for (const char* k : kSettingsKeywords) known = known || p.keyword == k;
  if (!known) return true;  // a keyword that is not known: empty value
  if (p.system) return false;
  // Sixteen characters hold any 32-bit int: the longest, -2147483648, takes 11 and a terminator.
  char buf[16];
  if (p.keyword == "Copies") {
    std::snprintf(buf, sizeof buf, "%d", job.copies);
    *value = buf;
  } else if (p.keyword == "Duplex") {
    *value = job.duplex == 1 ? "OFF" : "ON";
  } else if (p.keyword == "PublicUser") {
    *value = "Public";
  } else if (p.keyword == "DateStampType") {
    *value = "TYPE1";
  }
  return true;
}

}  // namespace

bool ResolvePjlKeyword(const PjlJobValues& job, const PjlPlaceholder& p, std::string* value) {
  // The value must start empty, because an unknown keyword succeeds without writing to it.
  value->clear();
  bool password = false;
  const bool ok = PasswordValue(job, p, value, &password);
  if (password) {
    if (!ok) {
      // A conversion that failed part way may have left clear text in the value, so the bytes are
      // wiped before the string is cleared.
      cipher::Cleanse(value->data(), value->size());
      value->clear();
      return false;
    }
  } else if (!ResolvePlainValue(job, p, value)) {
    return false;
  }
  // A password has a cipher here: PasswordValue refuses one without.
  if (p.cipher == PjlCipher::kNone) return true;
  // The placeholder asks for a cipher but the job has no cipher data, so the command fails rather
  // than sending the plain value.
  if (!job.cipher) {
    value->clear();
    return false;
  }
  // Enciphers the value in place; the password flag tells the cipher step which kind of value it
  // is given.
  return EncipherPjlValue(*job.cipher, password, p.maxLength, value);
}
