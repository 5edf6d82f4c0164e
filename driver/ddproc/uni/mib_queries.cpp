/*
 * Asks a printer over SNMP which options, consumables, overlay forms and colour profiles it has,
 * and hands the answers to C callers. Static tables pair object identifiers with the names or
 * codes to report, and the request functions open a session, query through those tables and close
 * the session again. Option and consumable requests fill items the caller supplies, while overlay
 * and profile requests walk a device list and return one allocated block that the caller gives
 * back to the free routine. The closing accessors expose the tables themselves.
 */
#include "mib_queries.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "plat/kernel.h"
#include "plat/netwait.h"
#include "snmp_api.h"
#include "snmp_get.h"

// The private enterprise arc of the device maker.
#define MIB_P ".1.3.6.1.4.1." ZEMRA_SNMP_ENTERPRISE

// While this is zero, MIB_ProfileRequest drops entries of class 4 even though two of its class
// filters accept them.
INT32 g_bMibUseDeviceLinkProfile;

// The bounds are tested only between indexes, so the requests for one slow index can carry a walk
// past the time budget.
MibWalkBounds g_MibWalkBounds = {32767, 30000, GetTickCount64};

namespace {

const char kCommunity[] = ZEMRA_SNMP_COMMUNITY;

// ---- Option query table ----------------------------------------------------

#define HR_STORAGE_TYPE ".1.3.6.1.2.1.25.2.3.1.2"
#define PRT_INPUT ".1.3.6.1.2.1.43.8.2.1.2"
// A rule with an empty identifier matches without asking the device, so it must stand last in its
// row: rules after it would not be reached.
#define FALLBACK(name) {name, "", "", 0, ""}

// There is no fallback rule here, so a device that matches neither identifier leaves the option
// value empty.
MibCondition g_OpMachine[] = {
    {"OpMachine1", ".1.3.6.1.2.1.1.2", ".0", kMibMatchOid, MIB_P ".1.1.1.1.1.10.1.1"},
    {"OpMachine2", ".1.3.6.1.2.1.1.2", ".0", kMibMatchOid, MIB_P ".1.1.1.1.1.11.1.1"},
};
// Each rule sends its own GET for the same object, so a device answering 1024 is asked eight
// times. A size not listed leaves the value empty.
MibCondition g_OpMemory[] = {
    {"128MB", ".1.3.6.1.2.1.25.2.3.1.5", ".1", kMibMatchInteger, "128"},
    {"256MB", ".1.3.6.1.2.1.25.2.3.1.5", ".1", kMibMatchInteger, "256"},
    {"384MB", ".1.3.6.1.2.1.25.2.3.1.5", ".1", kMibMatchInteger, "384"},
    {"512MB", ".1.3.6.1.2.1.25.2.3.1.5", ".1", kMibMatchInteger, "512"},
    {"640MB", ".1.3.6.1.2.1.25.2.3.1.5", ".1", kMibMatchInteger, "640"},
    {"768MB", ".1.3.6.1.2.1.25.2.3.1.5", ".1", kMibMatchInteger, "768"},
    {"896MB", ".1.3.6.1.2.1.25.2.3.1.5", ".1", kMibMatchInteger, "896"},
    {"1024MB", ".1.3.6.1.2.1.25.2.3.1.5", ".1", kMibMatchInteger, "1024"},
};
// Order decides the result: a device with this storage type at both .2 and .3 yields
// EnaOpMemoryCard1COK, because .3 is tested first.
MibCondition g_OpMemoryCard1[] = {
    {"EnaOpMemoryCard1COK", HR_STORAGE_TYPE, ".3", kMibMatchOid, "1.3.6.1.2.1.25.2.1.5"},
    {"EnaOpMemoryCard1COK", HR_STORAGE_TYPE, ".5", kMibMatchOid, "1.3.6.1.2.1.25.2.1.5"},
    {"EnaOpMemoryCard1CNG", HR_STORAGE_TYPE, ".2", kMibMatchOid, "1.3.6.1.2.1.25.2.1.5"},
    {"EnaOpMemoryCard1CNG", HR_STORAGE_TYPE, ".4", kMibMatchOid, "1.3.6.1.2.1.25.2.1.5"},
    {"EnaOpMemoryCard1", HR_STORAGE_TYPE, ".2", kMibMatchOid, "1.3.6.1.2.1.25.2.1.5"},
    {"EnaOpMemoryCard1", HR_STORAGE_TYPE, ".3", kMibMatchOid, "1.3.6.1.2.1.25.2.1.5"},
    FALLBACK("DisOpMemoryCard1"),
};
MibCondition g_OpHDD[] = {
    {"EnaOpHDD", HR_STORAGE_TYPE, ".2", kMibMatchOid, "1.3.6.1.2.1.25.2.1.4"},
    FALLBACK("DisOpHDD"),
};
// The tray rules need only a reply with error status 0; the returned value is not looked at.
MibCondition g_OpInTray2[] = {{"EnaOpInTray2", PRT_INPUT, ".1.2", kMibMatchExists, ""}, FALLBACK("DisOpInTray2")};
MibCondition g_OpInTray3[] = {{"EnaOpInTray3", PRT_INPUT, ".1.3", kMibMatchExists, ""}, FALLBACK("DisOpInTray3")};
MibCondition g_OpInTray4[] = {{"EnaOpInTray4", PRT_INPUT, ".1.4", kMibMatchExists, ""}, FALLBACK("DisOpInTray4")};
MibCondition g_OpInTray5[] = {{"EnaOpInTray5", PRT_INPUT, ".1.5", kMibMatchExists, ""}, FALLBACK("DisOpInTray5")};
MibCondition g_OpDuplex[] = {{"EnaOpDuplex", ".1.3.6.1.2.1.43.13.4.1.2", ".1.2", kMibMatchExists, ""},
                             FALLBACK("DisOpDuplex")};
MibCondition g_OpOutTray1[] = {{"EnaOpOutTray1", MIB_P ".1.1.1.5.6.3.1.5", ".1", kMibMatchInteger, "11"},
                               FALLBACK("DisOpOutTray1")};
// With only a fallback rule, these three trays are reported as DisOp without a request.
MibCondition g_OpOutTray2[] = {FALLBACK("DisOpOutTray2")};
MibCondition g_OpOutTray3[] = {FALLBACK("DisOpOutTray3")};
MibCondition g_OpOutTray4[] = {FALLBACK("DisOpOutTray4")};

// The count comes from sizeof, so rules must be a real array; a pointer would give a wrong count.
#define ROW(key, rules) {key, sizeof(rules) / sizeof(rules[0]), rules}
MibQueryRow g_OptionRows[] = {
    ROW("OpMachine", g_OpMachine),   ROW("OpMemory", g_OpMemory),     ROW("OpMemoryCard1", g_OpMemoryCard1),
    ROW("OpHDD", g_OpHDD),           ROW("OpInTray2", g_OpInTray2),   ROW("OpInTray3", g_OpInTray3),
    ROW("OpInTray4", g_OpInTray4),   ROW("OpInTray5", g_OpInTray5),   ROW("OpDuplex", g_OpDuplex),
    ROW("OpOutTray1", g_OpOutTray1), ROW("OpOutTray2", g_OpOutTray2), ROW("OpOutTray3", g_OpOutTray3),
    ROW("OpOutTray4", g_OpOutTray4),
};
MibQueryTable g_OptionTable = {sizeof(g_OptionRows) / sizeof(g_OptionRows[0]), g_OptionRows};
// There are no rows and the row pointer is null, so readers have to check nRows before following
// it.
MibQueryTable g_ModelCheckTable = {0, nullptr};

// ---- Consumables -----------------------------------------------------------

MrkSupItem g_MrkSupRows[] = {
    {"Consumable1", kMrkSupNone, 0, 0, "", 0},
    {"Consumable2", kMrkSupLevel, 1, 0, ".1.1", 16776960},
    {"Consumable3", kMrkSupLevel, 1, 0, ".1.2", 16711935},
    {"Consumable4", kMrkSupLevel, 1, 0, ".1.3", 65535},
    {"Consumable5", kMrkSupLevel, 1, 0, ".1.4", 0},
    {"Consumable6", kMrkSupUnasked, 0, 0, "", 0},
    {"Consumable7", kMrkSupUnasked, 1, 0, "", 0},
    {"Consumable8", kMrkSupUnasked, 1, 0, "", 0},
    {"Consumable9", kMrkSupUnasked, 1, 0, "", 0},
    {"Consumable10", kMrkSupUnasked, 1, 0, "", 0},
    {"Consumable11", kMrkSupState, 0, 1, ".1.8", 0},
    {"Consumable12", kMrkSupUnasked, 0, 0, "", 0},
    {"", kMrkSupEnd, 0, 0, "", 0},
};
// The 13 counts the closing kMrkSupEnd row as well as the twelve consumables, and has to be
// changed by hand when rows are added.
MrkSupReqInfo g_MrkSupInfo = {".1.3.6.1.2.1.43.11.1.1.8", ".1.3.6.1.2.1.43.11.1.1.9", 13, g_MrkSupRows};

// ---- Overlay forms and colour profiles -------------------------------------

#define OVL_COL(n) MIB_P ".1.1.1.1.6.12.1.1." #n ".1"
// The column number goes before a fixed .1, and the walk supplies the last arc: PROF_COL(3) at
// index 2 ends in .13.1.1.3.1.2.
#define PROF_COL(n) MIB_P ".1.1.1.1.6.13.1.1." #n ".1"

MibStorageName g_OvlStorage[] = {{"OvlForm_Memory", 3}, {"OvlForm_HDD", 4}, {"OvlForm_Flash", 5}};
OvlReqInfo g_OvlInfo = {OVL_COL(3), OVL_COL(4), OVL_COL(5), 3, g_OvlStorage};
const char kOvlStorageOid[] = OVL_COL(2);
// Indexed by the filter argument of MIB_OverlayRequest: filter 0 accepts the value 1, filter 1
// accepts 2.
const INT32 kOvlFilterValues[2][1] = {{1}, {2}};

MibStorageName g_ProfStorage[] = {
    {"Prof_Memory", 3}, {"Prof_HDD", 4}, {"Prof_MemoryCard1", 5}, {"internalROM", 1}, {"internalHD", 2}};
// Doubles as the list of accepted colour spaces: a profile with any code other than 6 or 10 is
// left out.
MibStorageName g_ProfColorSpace[] = {{"Prof_RGB", 6}, {"Prof_CMYK", 10}};
// The initialisers follow the field order, not the column order: first text is column 3, second
// text 4, class 5 and storage 2.
CMProfReqInfo g_ProfInfo = {PROF_COL(3), PROF_COL(4), PROF_COL(5), PROF_COL(2), 5, g_ProfStorage};
const char kProfColorSpaceOid[] = PROF_COL(6);
struct ClassFilter {
  INT32 values[3];
  int count;
};
// One filter for each returned list. Class 3 lands in the second and third lists, class 4 in the
// first and second. The zeros are padding that count keeps out of the comparison.
const ClassFilter kProfClassFilters[3] = {{{1, 2, 4}, 3}, {{3, 4, 0}, 2}, {{3, 0, 0}, 1}};

// The indexes of one walk over a device's list, from 1, until either bound
// of g_MibWalkBounds is reached.
class ListWalk {
 public:
  // The time budget starts at construction, so a walk is created after the session is open and
  // just before its loop.
  ListWalk() : start_(g_MibWalkBounds.pNow()) {}
  // The next index, or 0 when the walk has reached its count or its time.
  DWORD Next() {
    if (index_ >= g_MibWalkBounds.nMaxIndex) return 0;
    if (g_MibWalkBounds.pNow() - start_ >= g_MibWalkBounds.nBudgetMs) return 0;
    // Incremented before it is returned, so 0 stays free as the end mark. With nMaxIndex 3 the
    // calls give 1, 2, 3, then 0.
    return ++index_;
  }

 private:
  ULONGLONG start_;
  DWORD index_ = 0;
};

// ---- One GET ---------------------------------------------------------------

// Copies TEXT into a fixed field of CAP bytes, cut with a terminator.
void CopyField(char* dst, size_t cap, const char* text) {
  // A 40-character text in a 32-byte field keeps its first 31 characters. CAP must be at least 1,
  // or the subtraction wraps.
  size_t n = std::strlen(text);
  if (n >= cap) n = cap - 1;
  std::memcpy(dst, text, n);
  // Clears the whole tail, not just one terminator, so no stale bytes remain in the field.
  std::memset(dst + n, 0, cap - n);
}

// Opens a session with the read community; null with the open's last error.
LPSNMP_MGR_SESSION OpenSession(LPCSTR host, INT timeout, INT retries) {
  return g_SnmpApi.SnmpMgrOpen(host, kCommunity, timeout, retries);
}

// Walks one option row's rules; the name of the first that matches, or null.
const char* MatchOptionRow(LPSNMP_MGR_SESSION s, const MibQueryRow& row) {
  for (UINT32 r = 0; r < row.nConditions; ++r) {
    const MibCondition& c = row.pConditions[r];
    if (c.szOid[0] == 0) return c.szName;
    VarBindList list;
    LONG status, index;
    // A failed request gives up on the row, fallback included, so an unreachable device leaves the
    // option empty instead of reporting it as disabled.
    if (!MibGet(s, c.szOid, c.szSuffix, &list, &status, &index)) return nullptr;
    const AsnAny& v = list.list[0].value;
    bool match = false;
    switch (c.nMatchKind) {
      case kMibMatchExists:
        match = status == 0;
        break;
      case kMibMatchInteger:
        // These types all carry a 32-bit number, read here through the signed member and compared
        // with the decimal text of the rule.
        match = status == 0 && index == 0 &&
                (v.asnType == ASN_INTEGER || v.asnType == ASN_COUNTER32 || v.asnType == ASN_GAUGE32 ||
                 v.asnType == ASN_TIMETICKS || v.asnType == ASN_UNSIGNED32) &&
                v.asnValue.number == std::atol(c.szMatch);
        break;
      case kMibMatchText:
        // Octet strings carry a length and no terminator, so the lengths must agree before the
        // bytes are compared; a mere prefix does not match.
        match = status == 0 && index == 0 && v.asnType == ASN_OCTETSTRING &&
                v.asnValue.string.length == std::strlen(c.szMatch) &&
                std::memcmp(v.asnValue.string.stream, c.szMatch, v.asnValue.string.length) == 0;
        break;
      case kMibMatchOid:
        match = status == 0 && index == 0 && v.asnType == ASN_OBJECTIDENTIFIER && SameOid(v.asnValue.object, c.szMatch);
        break;
      default:
        break;
    }
    if (match) return c.szName;
  }
  return nullptr;
}

// Also used for colour spaces. A null result makes the profile walk skip the entry.
const char* StorageName(const MibStorageName* table, int n, LONG code) {
  for (int i = 0; i < n; ++i)
    if (table[i].nCode == code) return table[i].szName;
  return nullptr;
}

}  // namespace

ZEMRA_EXPORT BOOL MIB_IsAccessOK(LPCSTR host) {
  plat::net::WaitBudget talk(INFINITE);  // one time-out ends the rest of this request
  if (!IsSnmpReady()) return FALSE;
  if (!host || !*host) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  LPSNMP_MGR_SESSION s = OpenSession(host, 1000, 1);
  if (!s) return FALSE;
  // The inner block ends the lifetime of the reply list before the session is closed. Only the
  // success of the exchange counts; the status in the reply is not examined.
  BOOL ok;
  {
    VarBindList list;
    LONG status, index;
    ok = MibGet(s, ".1.3.6.1.2.1.1.2", ".0", &list, &status, &index);
  }
  g_SnmpApi.SnmpMgrClose(s);
  return ok ? TRUE : FALSE;
}

// The model pointer is only tested for null and is not dereferenced.
ZEMRA_EXPORT BOOL MIB_IsModelOK(void* model) { return IsSnmpReady() && model ? TRUE : FALSE; }

ZEMRA_EXPORT BOOL MIB_OptionRequest(LPCSTR host, DWORD count, MibOptionItem* items) {
  plat::net::WaitBudget talk(INFINITE);  // one time-out ends the rest of this request
  if (!IsSnmpReady()) return FALSE;
  if (!host || !items) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  LPSNMP_MGR_SESSION s = OpenSession(host, 2000, 3);
  if (!s) return FALSE;
  for (DWORD i = 0; i < count; ++i) {
    MibOptionItem& item = items[i];
    // Cleared first, so an unknown key, a failed request or a row without a match all leave an
    // empty value while the function still returns TRUE.
    std::memset(item.szValue, 0, sizeof item.szValue);
    // The key field may use all 32 bytes without a terminator; the extra zero byte ends the string
    // for the comparison.
    char key[33] = {};
    std::memcpy(key, item.szKey, sizeof item.szKey);
    for (const MibQueryRow& row : g_OptionRows) {
      if (lstrcmpiA(row.szKey, key) != 0) continue;
      if (const char* name = MatchOptionRow(s, row)) CopyField(item.szValue, sizeof item.szValue, name);
      break;
    }
  }
  g_SnmpApi.SnmpMgrClose(s);
  return TRUE;
}

ZEMRA_EXPORT BOOL MIB_MrkSupRequest(LPCSTR host, DWORD count, MrkSupRequestItem* items) {
  plat::net::WaitBudget talk(INFINITE);  // one time-out ends the rest of this request
  if (!IsSnmpReady()) return FALSE;
  if (!host || !items) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  LPSNMP_MGR_SESSION s = OpenSession(host, 2000, 3);
  if (!s) return FALSE;
  BOOL result = TRUE;
  for (DWORD i = 0; i < count; ++i) {
    MrkSupRequestItem& item = items[i];
    // An item skipped further down therefore reads as kMrkSupNone with level and colour 0.
    item.nKind = item.nLevel = item.crColor = 0;
    char key[33] = {};
    std::memcpy(key, item.szKey, sizeof item.szKey);
    const MrkSupItem* row = nullptr;
    for (const MrkSupItem& r : g_MrkSupRows)
      if (lstrcmpiA(r.szKey, key) == 0) {
        row = &r;
        break;
      }
    // An unknown key ends the whole batch with FALSE. Earlier items keep their results, and later
    // ones are not even cleared.
    if (!row) {
      result = FALSE;
      break;
    }
    if (row->nKind == kMrkSupUnasked) {
      item.nKind = kMrkSupUnasked;
      continue;
    }
    if (row->nKind != kMrkSupLevel && row->nKind != kMrkSupState) continue;
    LONG capacity, level;
    bool capValid, levelValid;
    // Both readings are required, even for a state row that uses only the level. If either is
    // unavailable, the item stays zeroed and the request goes on, still returning TRUE.
    if (!QueryMibInteger(s, g_MrkSupInfo.szCapacityOid, row->szSuffix, &capacity, &capValid) || !capValid ||
        !QueryMibInteger(s, g_MrkSupInfo.szLevelOid, row->szSuffix, &level, &levelValid) || !levelValid)
      continue;
    if (row->nKind == kMrkSupLevel) {
      // Level 500 of capacity 2000 gives 25. With a capacity of zero or below no ratio exists, so
      // any level from 1 up counts as 100 and the rest as 0.
      LONG percent = capacity > 0 ? MulDiv(level, 100, capacity) : (level < 1 ? 0 : 100);
      // Negative levels and levels above capacity fall out here: -3 of 100 gives -3, and 120 of
      // 100 gives 120, so neither is reported.
      if (percent < 0 || percent > 100) continue;
      item.nKind = kMrkSupLevel;
      item.nLevel = percent;
      item.crColor = row->crColor;
    } else {
      item.nKind = kMrkSupState;
      // Level 0 becomes 1, or 4 for a variant row; level 1 becomes 2, or 3 for a variant row.
      // Level -3 or anything above 1 becomes 5, and other negatives 0.
      const bool variant = row->nStateVariant != 0;
      if (level == 0) item.nLevel = variant ? 4 : 1;
      else if (level == 1) item.nLevel = variant ? 3 : 2;
      else if (level == -3 || level > 1) item.nLevel = 5;
      else item.nLevel = 0;
    }
  }
  g_SnmpApi.SnmpMgrClose(s);
  return result;
}

ZEMRA_EXPORT DeviceFormList* MIB_OverlayRequest(LPCSTR host, INT32 filter) {
  plat::net::WaitBudget talk(INFINITE);  // one time-out ends the rest of this request
  if (!IsSnmpReady()) return nullptr;
  // The filter indexes a two-row table, so other values must be refused before the walk.
  if (!host || (filter != 0 && filter != 1)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  LPSNMP_MGR_SESSION s = OpenSession(host, 2000, 3);
  if (!s) return nullptr;
  std::string entries;  // OverlayFormEntry records in walk order
  bool failed = false;
  ListWalk walk;
  for (DWORD i = walk.Next(); i != 0 && !failed; i = walk.Next()) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%u", i);
    OverlayFormEntry e{};
    char name[256];
    // A failed query abandons the whole request, whereas an empty name below is the normal end of
    // the list.
    if (!QueryMibText(s, g_OvlInfo.szNameOid, suffix, name, sizeof name)) {
      failed = true;
      break;
    }
    if (!name[0]) break;
    bool matched = false;
    for (INT32 want : kOvlFilterValues[filter]) {
      LONG v;
      bool valid;
      if (!QueryMibInteger(s, kOvlStorageOid, suffix, &v, &valid)) {
        failed = true;
        break;
      }
      if (valid && v == want) {
        matched = true;
        break;
      }
    }
    // An entry of the other kind is passed over without fetching its text, and the walk continues
    // with the next index.
    if (failed || !matched) continue;
    char text[256];
    if (!QueryMibText(s, g_OvlInfo.szTextOid, suffix, text, sizeof text)) {
      failed = true;
      break;
    }
    CopyField(e.szText, sizeof e.szText, text);
    CopyField(e.szName, sizeof e.szName, name);
    // Both filters record the hard-disk storage name.
    CopyField(e.szStorage, sizeof e.szStorage, "OvlForm_HDD");
    // The entry holds only fixed arrays, so its raw bytes can be collected here and copied later;
    // the total is unknown until the walk ends.
    entries.append(reinterpret_cast<const char*>(&e), sizeof e);
  }
  g_SnmpApi.SnmpMgrClose(s);
  // Failure discards the entries already found. Null therefore means an error, while an empty list
  // comes back as a block with nCount 0.
  if (failed) return nullptr;
  // Header and entries share one zeroed block, so a single free releases both and pEntries must
  // not be freed on its own.
  auto* list = static_cast<DeviceFormList*>(LocalAlloc(LPTR, sizeof(DeviceFormList) + entries.size()));
  if (!list) return nullptr;
  list->nCount = static_cast<UINT32>(entries.size() / sizeof(OverlayFormEntry));
  list->pEntries = reinterpret_cast<OverlayFormEntry*>(list + 1);
  if (!entries.empty()) std::memcpy(list->pEntries, entries.data(), entries.size());
  return list;
}

ZEMRA_EXPORT DeviceProfileList* MIB_ProfileRequest(LPCSTR host) {
  plat::net::WaitBudget talk(INFINITE);  // one time-out ends the rest of this request
  if (!IsSnmpReady()) return nullptr;
  if (!host) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  LPSNMP_MGR_SESSION s = OpenSession(host, 2000, 3);
  if (!s) return nullptr;
  std::string lists[3];
  bool failed = false;
  ListWalk walk;
  for (DWORD i = walk.Next(); i != 0 && !failed; i = walk.Next()) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%u", i);
    char second[256];
    if (!QueryMibText(s, g_ProfInfo.szSecondTextOid, suffix, second, sizeof second)) {
      failed = true;
      break;
    }
    if (!second[0]) break;
    bool marked[3] = {false, false, false};
    for (int l = 0; l < 3 && !failed; ++l) {
      for (int k = 0; k < kProfClassFilters[l].count; ++k) {
        LONG v;
        bool valid;
        // The class is requested again for each comparison: a class 3 entry costs three queries
        // for the first filter and one for each of the others, five in all.
        if (!QueryMibInteger(s, g_ProfInfo.szClassOid, suffix, &v, &valid)) {
          failed = true;
          break;
        }
        if (valid && v == kProfClassFilters[l].values[k]) {
          marked[l] = true;
          break;
        }
      }
    }
    if (failed) break;
    if (!marked[0] && !marked[1] && !marked[2]) continue;
    char first[256];
    LONG storage, space;
    bool storageValid, spaceValid;
    // A failed query here ends the request, but a reply without a usable number only clears its
    // valid flag, and the entry is skipped below.
    if (!QueryMibText(s, g_ProfInfo.szFirstTextOid, suffix, first, sizeof first) ||
        !QueryMibInteger(s, g_ProfInfo.szStorageOid, suffix, &storage, &storageValid) ||
        !QueryMibInteger(s, kProfColorSpaceOid, suffix, &space, &spaceValid)) {
      failed = true;
      break;
    }
    if (!g_bMibUseDeviceLinkProfile) {
      LONG cls;
      bool valid;
      if (!QueryMibInteger(s, g_ProfInfo.szClassOid, suffix, &cls, &valid)) {
        failed = true;
        break;
      }
      if (valid && cls == 4) continue;
    }
    const char* storageName = storageValid ? StorageName(g_ProfStorage, 5, storage) : nullptr;
    const char* spaceName = spaceValid ? StorageName(g_ProfColorSpace, 2, space) : nullptr;
    if (!storageName || !spaceName) continue;
    ProfileEntry e{};
    CopyField(e.szFirstText, sizeof e.szFirstText, first);
    CopyField(e.szSecondText, sizeof e.szSecondText, second);
    CopyField(e.szStorage, sizeof e.szStorage, storageName);
    e.nColorSpace = space;
    // The same record is copied into each list that marked it, so one profile can appear twice in
    // the result.
    for (int l = 0; l < 3; ++l)
      if (marked[l]) lists[l].append(reinterpret_cast<const char*>(&e), sizeof e);
  }
  g_SnmpApi.SnmpMgrClose(s);
  if (failed) return nullptr;
  const size_t bytes = lists[0].size() + lists[1].size() + lists[2].size();
  auto* out = static_cast<DeviceProfileList*>(LocalAlloc(LPTR, sizeof(DeviceProfileList) + bytes));
  if (!out) return nullptr;
  char* at = reinterpret_cast<char*>(out + 1);
  for (int l = 0; l < 3; ++l) {
    out->lists[l].nCount = static_cast<UINT32>(lists[l].size() / sizeof(ProfileEntry));
    // Set even for an empty list, where it points at the next list's data or the block's end, so
    // nCount must be checked first. With byte sizes 292, 0 and 584 the lists start at offsets 0,
    // 292 and 292.
    out->lists[l].pEntries = reinterpret_cast<ProfileEntry*>(at);
    if (!lists[l].empty()) std::memcpy(at, lists[l].data(), lists[l].size());
    at += lists[l].size();
  }
  return out;
}

// One routine frees both kinds of list.
ZEMRA_EXPORT void MIB_FreeProfileInfo(void* list) {
  if (list) LocalFree(list);
}
// The alias gives both names one address, and its target must be defined in this same source file.
extern "C" void MIB_FreeOverlayInfo(void* list) __attribute__((alias("MIB_FreeProfileInfo")));

// This and the accessors below return pointers to the live static tables, which callers must not
// free. The requests read the same tables, so a write through these pointers would change later
// queries.
ZEMRA_EXPORT MrkSupItem* GET_MrkSupItemList() { return g_MrkSupRows; }
ZEMRA_EXPORT MibQueryTable* MIB_ModelCheckInfo() { return &g_ModelCheckTable; }
ZEMRA_EXPORT MibQueryTable* MIB_OptionReqInfo() { return &g_OptionTable; }
ZEMRA_EXPORT MrkSupReqInfo* MIB_MrkSupReqInfo() { return &g_MrkSupInfo; }
ZEMRA_EXPORT OvlReqInfo* MIB_OvlReqInfo() { return &g_OvlInfo; }
ZEMRA_EXPORT CMProfReqInfo* MIB_CMProfReqInfo() { return &g_ProfInfo; }
