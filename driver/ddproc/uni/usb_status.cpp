/*
 * Asks a printer for its configuration with a PJL job that names an answer file, reads that file
 * into a block of name and value entries, and translates the entries into option and tray keys.
 * DDProc_GetPrinterStatus_USB chains the job, the wait and the parsing, and its block is released
 * through DDProc_DeletePrinterStatus_USB. The option and tray requests accept a block only if its
 * MODEL entry names one of four models, then fill the caller's items from static tables. Order in
 * the rule and media tables matters, because the first match wins.
 */
#include "usb_status.h"

#include <cstring>
#include <vector>

#include "ddproc_build_data.h"
#include "plat/kernel.h"
#include "plat/spooler.h"

namespace {

constexpr char kSection[] = "PrinterStatus";
// Bounds of an answer file: its key list and its number of entries.
constexpr DWORD kMaxKeyListBytes = 1u << 20;
constexpr size_t kMaxStatusEntries = 4096;
constexpr int kAnswerTries = 5;

const char* const kModels[4] = {ZEMRA_DD_MODEL_1, ZEMRA_DD_MODEL_2, ZEMRA_DD_MODEL_3, ZEMRA_DD_MODEL_4};

// One required entry, compared exactly. A null name imposes no condition.
struct Cond {
  const char* name;
  const char* value;
};
// Up to four conditions that must all hold; slots left out are null and are skipped.
struct Rule {
  Cond c[4];
  const char* result;
};
// The rules are tried from the first on, so special cases stand before general ones.
struct Row {
  const char* key;
  std::vector<Rule> rules;
};

Rule When(const char* name, const char* value, const char* result) { return Rule{{{name, value}}, result}; }
// Has no condition and therefore always matches, so it has to be the last rule of its row.
Rule Else(const char* result) { return Rule{{}, result}; }

// A row without an Else, such as OpMemory, leaves the item's value empty when no rule matches:
// RAMSIZE 512 gives 512MB, while 2048 gives an empty value.
std::vector<Row> BuildOptionRows() {
  std::vector<Row> rows;
  rows.push_back({"OpMachine",
                  {When("MODEL", kModels[0], "OpMachine1"), When("MODEL", kModels[1], "OpMachine2"),
                   When("MODEL", kModels[2], "OpMachine3"), When("MODEL", kModels[3], "OpMachine4")}});
  rows.push_back({"OpBody", {When("TYPE", "MFP", "OpBodyMFP"), When("TYPE", "PRINTER", "OpBodyPrinter")}});
  rows.push_back({"OpMemory",
                  {When("RAMSIZE", "128", "128MB"), When("RAMSIZE", "192", "192MB"), When("RAMSIZE", "256", "256MB"),
                   When("RAMSIZE", "384", "384MB"), When("RAMSIZE", "512", "512MB"), When("RAMSIZE", "640", "640MB"),
                   When("RAMSIZE", "768", "768MB"), When("RAMSIZE", "896", "896MB"),
                   When("RAMSIZE", "1024", "1024MB")}});
  rows.push_back({"OpMemoryCard1",
                  {When("MEMCARD", "ENABLE", "EnaOpMemoryCard1"), When("MEMCARDSIZE", "256", "EnaOpMemoryCard1CNG"),
                   When("MEMCARDSIZE", "1024", "EnaOpMemoryCard1COK"), When("MEMCARD", "DISABLE", "DisOpMemoryCard1"),
                   Else("DisOpMemoryCard1")}});
  rows.push_back({"OpHDD", {When("HDD", "ENABLE", "EnaOpHDD"), Else("DisOpHDD")}});
  // With an Else alone the answer is fixed and does not depend on the printer's status.
  rows.push_back({"OpManualFeed", {Else("EnaOpManualFeed")}});
  static const char* const inTray[5][3] = {{"OpInTray1", "INTRAY1", "1"}, {"OpInTray2", "INTRAY2", "2"},
                                           {"OpInTray3", "INTRAY3", "3"}, {"OpInTray4", "INTRAY4", "4"},
                                           {"OpInTray5", "INTRAY5", "5"}};
  static const char* const inTrayResults[5][2] = {{"EnaOpInTray1", "DisOpInTray1"}, {"EnaOpInTray2", "DisOpInTray2"},
                                                  {"EnaOpInTray3", "DisOpInTray3"}, {"EnaOpInTray4", "DisOpInTray4"},
                                                  {"EnaOpInTray5", "DisOpInTray5"}};
  // The two arrays are joined by index, so their lines must stay in the same order.
  for (int i = 0; i < 5; ++i)
    rows.push_back({inTray[i][0], {When(inTray[i][1], "ENABLE", inTrayResults[i][0]), Else(inTrayResults[i][1])}});
  static const char* const outTray[5][4] = {{"OpOutTray1", "OUTTRAY1", "EnaOpOutTray1", "DisOpOutTray1"},
                                            {"OpOutTray2", "OUTTRAY2", "EnaOpOutTray2", "DisOpOutTray2"},
                                            {"OpOutTray3", "OUTTRAY3", "EnaOpOutTray3", "DisOpOutTray3"},
                                            {"OpOutTray4", "OUTTRAY4", "EnaOpOutTray4", "DisOpOutTray4"},
                                            {"OpOutTray5", "OUTTRAY5", "EnaOpOutTray5", "DisOpOutTray5"}};
  for (auto& t : outTray) rows.push_back({t[0], {When(t[1], "ENABLE", t[2]), Else(t[3])}});
  rows.push_back({"OpDuplex", {When("DUPLEXUNIT", "ENABLE", "EnaOpDuplex"), Else("DisOpDuplex")}});
  rows.push_back({"OpInTrayUnit",
                  {When("INTRAY", "ENABLE", "EnaOpInTrayUnit"), When("INTRAY", ZEMRA_DD_UNIT_FEED1, "OpInTrayUnit1"),
                   When("INTRAY", ZEMRA_DD_UNIT_FEED2, "OpInTrayUnit2"),
                   When("INTRAY", ZEMRA_DD_UNIT_FEED3, "OpInTrayUnit3"), Else("DisOpInTrayUnit")}});
  // The value is compared as one text: two units joined by a plus sign match only in this order
  // and do not match the rule for the first unit alone.
  rows.push_back({"OpOutTrayUnit",
                  {When("OUTTRAY", "ENABLE", "EnaOpOutTrayUnit"), When("OUTTRAY", ZEMRA_DD_UNIT_OUT_A, "OpOutTrayUnit1"),
                   When("OUTTRAY", ZEMRA_DD_UNIT_OUT_A "+" ZEMRA_DD_UNIT_OUT_B, "OpOutTrayUnit2"),
                   When("OUTTRAY", ZEMRA_DD_UNIT_OUT_C, "OpOutTrayUnit3"),
                   When("OUTTRAY", ZEMRA_DD_UNIT_OUT_D, "OpOutTrayUnit4"), Else("DisOpOutTrayUnit")}});
  rows.push_back({"OpMailBinKit", {When("MAILBIN", "ENABLE", "EnaOpMailBinKit"), Else("DisOpMailBinKit")}});
  rows.push_back({"OpPunchKit",
                  {When("PUNCHKIT", "ENABLE", "EnaOpPunchKit"), When("PUNCHKIT", ZEMRA_DD_UNIT_PUNCH "(2H)", "OpPunchKit1"),
                   When("PUNCHKIT", ZEMRA_DD_UNIT_PUNCH "(3H)", "OpPunchKit2"),
                   When("PUNCHKIT", ZEMRA_DD_UNIT_PUNCH "(EU4H)", "OpPunchKit3"),
                   When("PUNCHKIT", ZEMRA_DD_UNIT_PUNCH "(SWE4H)", "OpPunchKit4"), Else("DisOpPunchKit")}});
  rows.push_back({"OpSaddleKit", {When("SADDLEKIT", ZEMRA_DD_UNIT_SADDLE, "SaddleKit1"), Else("DisSaddleKit")}});
  rows.push_back({"OpMultiFoldUnit", {Else("DisOpMultiFoldUnit")}});
  rows.push_back({"OpStacker", {Else("DisOpStacker")}});
  rows.push_back({"OpStaplerUnit", {Else("DisOpStaplerUnit")}});
  rows.push_back({"OpCoverSheetUnit", {When("PI", "ENABLE", "OpCoverSheetUnit1"), Else("DisOpCoverSheetUnit")}});
  rows.push_back({"OpZFoldUnit", {When("ZFOLDUNIT", "ENABLE", "EnaOpZFoldUnit"), Else("DisOpZFoldUnit")}});
  rows.push_back({"OpTrimmerUnit", {Else("DisOpTrimmerUnit")}});
  rows.push_back({"OpFAXUnit", {When("FAXKIT", "ENABLE", "EnaOpFAXKit"), Else("DisOpFAXKit")}});
  rows.push_back({"OpCb-FnUnit", {Else("DisOpCb-FnUnit")}});
  rows.push_back({"OpIOption", {When("I-OPTION", "ENABLE", "EnaIOption"), Else("DisIOption")}});
  rows.push_back({"DevUserAuthentication",
                  {When("QZCERT", "DEVICE_AUTH", "DevUserAuthentic_Engin"),
                   When("QZCERT", "SERVER_AUTH", "DevUserAuthentic_GeneralSV"),
                   When("QZCERT", "RELAY_SERVER_AUTH", "DevUserAuthentic_InterSV"), Else("DevUserAuthentic_Dis")}});
  rows.push_back({"DevAccountTrack", {When("QZSECTION", "ON", "DevAccountTrack_Ena"), Else("DevAccountTrack_Dis")}});
  rows.push_back({"OpFixSecurePrint", {When("HOLDPRIVATE", "ENABLE", "EnaOpFixSecurePrint"), Else("DisOpFixSecurePrint")}});
  return rows;
}

// Built at the first request and kept until exit. The rows hold pointers to string literals, so
// nothing in them needs freeing.
const std::vector<Row>& OptionRows() {
  static const std::vector<Row> rows = BuildOptionRows();
  return rows;
}

struct TrayRow {
  const char* key;
  const char* prefix;  // TRAYn
};
// Several keys may read the same entries: InTray5 and InTrayLCT both use TRAY5, InTray6 and
// InTrayManual both use TRAY6.
const TrayRow kTrayRows[] = {{"InTray1", "TRAY1"}, {"InTray2", "TRAY2"}, {"InTray3", "TRAY3"},
                             {"InTray4", "TRAY4"}, {"InTray5", "TRAY5"}, {"InTray6", "TRAY6"},
                             {"InTrayLCT", "TRAY5"}, {"InTrayManual", "TRAY6"}};

const char* const kPaperPairs[][2] = {
    {"A3", "OutA3"}, {"A4", "OutA4"}, {"A5", "OutA5"}, {"A6", "OutA6"}, {"JISB4", "OutB4_JIS"},
    {"JISB5", "OutB5_JIS"}, {"JISB6", "OutB6"}, {"P12X18", "Out12x18inch"}, {"LEDGER", "Out11x17inch"},
    {"LEGAL", "Out8half14"}, {"LETTER", "Out8half11"}, {"EXECUTIVE", "Out7qtr10half"}, {"INVOICE", "Out5half8half"},
    {"ROC8K", "Out8K"}, {"ROC16K", "Out16K"}, {"B5", "OutB5_ISO"}, {"C5", "OutEnvelopeC5"}, {"DL", "OutEnvelopeDL"},
    {"MONARCH", "OutEnvelopeMonarch"}, {"COM10", "OutEnvelope10"}, {"JPOST", "OutJpnPostcard"},
    {"POST4X6", "Out4x6PostCard"}, {"P8X13", "Out8x13"}, {"P8QUATX13", "Out8qtr13"},
    {"P8HALFX13HALF", "OutOficioMexico"}, {"P8HALFX13", "Out8half13"}, {"P220MMX330MM", "Out220330mm"},
    {"P8EIGHTHX13QUAT", "Out8hq13qtr"}, {"CUSTOMSIZE", "OutUserPaper"}};

// A direction not listed here leaves the item's orientation at its unknown key.
const char* const kDirections[][2] = {{"LEF", "MediaTypeList_Portrait"}, {"SEF", "MediaTypeList_Landscape"}};

// {TYPE, COLOR, SECONDSIDE, media key}; empty values match anything.
const char* const kMediaRows[][4] = {
    {"PAPER", "ON", "", "Color"}, {"PAPER", "", "ON", "PlainPaper2nd"}, {"PAPER", "", "", "Plain"},
    {"SPECIAL", "", "", "Special"}, {"ENVELOPE", "", "", "Envelope"}, {"LETTERHEAD", "", "", "Letterhead"},
    {"SINGLESIDEDONLY", "", "", "SingleSided"}, {"THICK", "", "", "Thick1"}, {"THICK2", "", "", "Thick2"},
    {"THICK4", "", "", "Thick4"}, {"TRANSPARENCY", "", "", "OHP"}, {"THICKPLUS", "", "", "Thick1Plus"},
    {"USERSET1", "", "ON", "User1_Plain_2nd"}, {"USERSET1", "", "", "User1_Plain"},
    {"USERSET2", "", "ON", "User2_Plain_2nd"}, {"USERSET2", "", "", "User2_Plain"},
    {"USERSET3", "", "", "User3_Thick1"}, {"USERSET5", "", "", "User5_Thick2"}, {"USERSET6", "", "", "User6_Thick3"}};

// DST must have room for 32 bytes. Longer text is cut to 31 characters, and the cleared last byte
// keeps it terminated.
void CopyKey(char* dst, const char* text) {
  std::memset(dst, 0, 32);
  std::strncpy(dst, text, 31);
}

// The entries of a block, and the value of the entry named exactly NAME.
const PrinterStatusEntry* Entries(const PrinterStatusBlock* b) { return reinterpret_cast<const PrinterStatusEntry*>(b + 1); }

// Returns the first entry of that name, or null. The pointer leads into the block and is valid
// only as long as the block is.
const char* ValueOf(const PrinterStatusBlock* b, const char* name) {
  const PrinterStatusEntry* e = Entries(b);
  for (UINT64 i = 0; i < b->nEntries; ++i)
    if (std::strcmp(e[i].szName, name) == 0) return e[i].szValue;
  return nullptr;
}

// Goes on past an entry whose value differs, so with duplicate names any one of them may match,
// whereas ValueOf sees only the first.
bool HasEntry(const PrinterStatusBlock* b, const char* name, const char* value) {
  const PrinterStatusEntry* e = Entries(b);
  for (UINT64 i = 0; i < b->nEntries; ++i)
    if (std::strcmp(e[i].szName, name) == 0 && std::strcmp(e[i].szValue, value) == 0) return true;
  return false;
}

// Also serves the exports as their null check on the block.
bool IsSupported(const PrinterStatusBlock* b) {
  if (!b) return false;
  for (const char* m : kModels)
    if (HasEntry(b, "MODEL", m)) return true;
  return false;
}

// The media key of a tray row from its TYPE, COLOR and SECONDSIDE entries.
const char* MatchUsbMediaType(const PrinterStatusBlock* b, const TrayRow& row) {
  const std::string p = row.prefix;
  // An entry the printer did not send gives null, which can satisfy only a column that is empty in
  // the table.
  const char* values[3] = {ValueOf(b, (p + "PAPERTYPE").c_str()), ValueOf(b, (p + "PAPERCOLOR").c_str()),
                           ValueOf(b, (p + "PAPERSECONDSIDE").c_str())};
  // With type PAPER, colour OFF and second side ON, the first row fails on colour and the second
  // gives PlainPaper2nd. With colour ON the first row already matches and the second side is not
  // looked at.
  for (auto& m : kMediaRows) {
    bool match = true;
    for (int k = 0; k < 3 && match; ++k)
      if (m[k][0]) match = values[k] && std::strcmp(values[k], m[k]) == 0;
    if (match) return m[3];
  }
  // The caller then keeps the unknown key it set beforehand.
  return nullptr;
}

}  // namespace

// The escape sequence at both ends is the PJL universal exit: it takes the printer into PJL and
// closes the job again. FILE is placed in the quotes unchanged, so SendStatusJob checks it first.
std::string BuildStatusJobText(const std::string& file) {
  const std::string uel = "\x1B%-12345X";
  return uel + "@PJL \r\n@PJL INFO QZOPTSTATUS\r\n@PJL COMMENT = \"" + file + "\"\r\n" + uel;
}

BOOL SendStatusJob(HANDLE printer, const std::string& file) {
  // The file name goes inside a quoted PJL value: it must not end it.
  for (unsigned char c : file)
    if (c == '"' || c < 0x20) return FALSE;
  const std::string text = BuildStatusJobText(file);
  std::u16string name = u"Printer Configuration";
#if defined(KIT_S) || defined(KIT_A)
  // The fax kit's and the XP kit's devices take the job as it is.
  std::u16string type = u"RAW";
#else
  std::u16string type = u"XPS_PASS";
#endif
  DOC_INFO_1W di{name.data(), nullptr, type.data()};
  if (!StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&di))) return FALSE;
  DWORD written = 0;
  // A short write counts as a failure too. The document has been started by then, so it is ended
  // before returning.
  if (!WritePrinter(printer, const_cast<char*>(text.data()), DWORD(text.size()), &written) || written != text.size()) {
    EndDocPrinter(printer);
    return FALSE;
  }
  return EndDocPrinter(printer);
}

PrinterStatusBlock* ReadPrinterStatusFile(LPCSTR file) {
  // The key list, in a buffer doubled while the answer fills it.
  std::vector<char> keys;
  DWORD got = 0;
  // A null key asks for all key names, each ended by a zero. A list that does not fit is reported
  // as size - 2, so 126 from a buffer of 128 leads to a retry with 256. Past the limit the file is
  // given up.
  for (DWORD size = 128;; size *= 2) {
    if (size > kMaxKeyListBytes) return nullptr;
    keys.assign(size, 0);
    got = GetPrivateProfileStringA(kSection, nullptr, "", keys.data(), size, file);
    if (got != size - 2) break;
  }
  std::vector<std::string> names;
  // Steps from name to name over the zeros. For the names A and BC got is 5, and at goes 0, 2, 5
  // and stops.
  for (DWORD at = 0; at < got && names.size() < kMaxStatusEntries;) {
    std::string n(keys.data() + at);
    at += DWORD(n.size()) + 1;
    if (!n.empty()) names.push_back(n.substr(0, 255));
  }
  // Header and entries share one allocation, so a single GlobalFree releases both and Entries can
  // find them right behind the header. GPTR clears the memory, which terminates the names copied
  // below without their zero.
  auto* block = static_cast<PrinterStatusBlock*>(
      GlobalAlloc(GPTR, sizeof(PrinterStatusBlock) + names.size() * sizeof(PrinterStatusEntry)));
  if (!block) return nullptr;
  auto* entries = reinterpret_cast<PrinterStatusEntry*>(block + 1);
  block->pEntries = entries;
  block->nEntries = names.size();
  for (size_t i = 0; i < names.size(); ++i) {
    std::memcpy(entries[i].szName, names[i].c_str(), names[i].size());
    GetPrivateProfileStringA(kSection, names[i].c_str(), "", entries[i].szValue, sizeof entries[i].szValue, file);
    entries[i].szValue[255] = 0;
  }
  return block;
}

// Blocks for up to about four seconds while the device answers. Returns null on any failure;
// otherwise the caller owns the block.
ZEMRA_EXPORT PrinterStatusBlock* DDProc_GetPrinterStatus_USB(HANDLE printer) {
  // The answer file's name in this process's private temporary folder: the
  // name is reserved by creating the file, which is deleted again so that
  // only the device's answer creates it.
  WCHAR dir[MAX_PATH] = {}, path[MAX_PATH] = {};
  if (!GetTempPathW(MAX_PATH, dir) || !GetTempFileNameW(dir, u"dat", 0, path)) return nullptr;
  DeleteFileW(path);
  char file[MAX_PATH * 2] = {};
  // The job text and the profile functions take narrow strings, so the path is needed in the ANSI
  // code page as well.
  if (WideCharToMultiByte(CP_ACP, 0, path, -1, file, sizeof file, nullptr, nullptr) <= 0) return nullptr;
  if (!SendStatusJob(printer, file)) return nullptr;
  bool answered = false;
  for (int tries = 0; tries < kAnswerTries && !answered; ++tries) {
    // Opening with no sharing fails while a writer still has the file open, so success means that
    // the file exists and has been closed, not just that it was created.
    HANDLE h = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      answered = true;
    } else if (tries + 1 < kAnswerTries) {
      Sleep(1000);
    }
  }
  if (!answered) return nullptr;
  PrinterStatusBlock* block = ReadPrinterStatusFile(file);
  DeleteFileW(path);
  return block;
}

ZEMRA_EXPORT void DDProc_DeletePrinterStatus_USB(PrinterStatusBlock* block) {
  if (block) GlobalFree(block);
}

ZEMRA_EXPORT BOOL DDProc_IsSupportModel_USB(void*, const PrinterStatusBlock* block) { return IsSupported(block); }

// Looks up each item's key in the option rows and writes the result of the first rule that holds.
// With HDD reported as ENABLE, the key OpHDD gives EnaOpHDD; with any other value or none it gives
// DisOpHDD. A count of 0 succeeds without items, but only for a supported model.
ZEMRA_EXPORT BOOL DDProc_OptionRequest_USB(void*, const PrinterStatusBlock* block, DWORD count, MibOptionItem* items) {
  if (!IsSupported(block)) return FALSE;
  if (count == 0) return TRUE;
  if (!items) return FALSE;
  for (DWORD i = 0; i < count; ++i) {
    MibOptionItem& item = items[i];
    // Cleared first, so a key without a row, or a row without a matching rule, returns an empty
    // value and not the caller's old one.
    std::memset(item.szValue, 0, sizeof item.szValue);
    // The extra zero byte ends the key even if the item's field is filled to its last byte.
    char key[33] = {};
    std::memcpy(key, item.szKey, sizeof item.szKey);
    for (const Row& row : OptionRows()) {
      if (lstrcmpiA(row.key, key) != 0) continue;
      for (const Rule& rule : row.rules) {
        bool match = true;
        for (const Cond& c : rule.c)
          if (c.name && c.name[0] && !HasEntry(block, c.name, c.value)) match = false;
        if (match) {
          CopyKey(item.szValue, rule.result);
          break;
        }
      }
      // Keys are unique in the table, so the search ends with the row found, whether or not a rule
      // matched.
      break;
    }
  }
  return TRUE;
}

// Fills each tray item by going through all entries and picking those named by the tray's prefix
// plus a suffix. For InTray2, an entry TRAY2PAPERSIZE of A4 sets the size to OutA4.
ZEMRA_EXPORT BOOL DDProc_InputTrayStatus_USB(void*, const PrinterStatusBlock* block, DWORD count,
                                             TrayMediaItem* items) {
  if (!IsSupported(block)) return FALSE;
  if (count && !items) return FALSE;
  const PrinterStatusEntry* entries = Entries(block);
  for (DWORD i = 0; i < count; ++i) {
    TrayMediaItem& item = items[i];
    // Every key starts as unknown and is replaced only when a matching entry is found, so an
    // unlisted tray or paper size still gets a defined answer.
    CopyKey(item.szSize, "MediaTypeList_Size_Unknown");
    CopyKey(item.szOrientation, "MediaTypeList_Orient_Unknown");
    CopyKey(item.szMediaType, "MediaTypeList_Type_Unknown");
    CopyKey(item.szWeight, "MediaTypeList_Weight_Unknown");
    CopyKey(item.szColor, "MediaTypeList_Color_Unknown");
    CopyKey(item.szHole, "MediaTypeList_Hole_Unknown");
    item.nValue = 1;
    char key[33] = {};
    std::memcpy(key, item.szTrayKey, sizeof item.szTrayKey);
    for (UINT64 e = 0; e < block->nEntries; ++e) {
      const char* name = entries[e].szName;
      const char* value = entries[e].szValue;
      for (const TrayRow& row : kTrayRows) {
        if (lstrcmpiA(row.key, key) != 0) continue;
        const std::string p = row.prefix;
        // Names and values are compared with case, unlike the tray key above. If a name occurs
        // twice, the later recognised value replaces the earlier.
        if (p + "PAPERSIZE" == name) {
          for (auto& pair : kPaperPairs)
            if (std::strcmp(pair[0], value) == 0) CopyKey(item.szSize, pair[1]);
        } else if (p + "PAPERDIRECTION" == name) {
          for (auto& pair : kDirections)
            if (std::strcmp(pair[0], value) == 0) CopyKey(item.szOrientation, pair[1]);
        } else if (p + "PAPERTYPE" == name || p + "PAPERCOLOR" == name || p + "PAPERSECONDSIDE" == name) {
          // Any of the three entries triggers the lookup, which reads all three from the block
          // itself, so their order in the file does not matter.
          if (const char* media = MatchUsbMediaType(block, row)) CopyKey(item.szMediaType, media);
          // For colour, weight and hole only the presence of the entry counts; its value is not
          // passed on, and a fixed key is stored.
          if (p + "PAPERCOLOR" == name) CopyKey(item.szColor, "ColorNoSet");
        } else if (p + "PAPERWEIGHT" == name) {
          CopyKey(item.szWeight, "NoSettingW");
        } else if (p + "PAPERHOLE" == name) {
          CopyKey(item.szHole, "Punch_OFF");
        }
      }
    }
  }
  return TRUE;
}
