// The device-communication library: the device's identity, storage, option
// units, input trays, finisher and media path, asked of the device over
// SNMP (README.md tells which objects answer what). Each call opens its own
// session and closes it; nothing stays between calls.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bdc_api.h"
#include "plat/kernel.h"
#include "plat/netwait.h"
#include "snmp_api.h"
#include "snmp_get.h"

#define BDC_P ".1.3.6.1.4.1." ZEMRA_SNMP_ENTERPRISE

namespace {

constexpr INT kTimeoutMs = 2000, kRetries = 1;
// Rows asked of each table: an index past the device's rows answers
// noSuchName and is skipped.
constexpr int kMaxRows = 8;
constexpr const char* kVersion = "1.00";

// A session on the address's host with its community; closed with it.
struct Session {
  LPSNMP_MGR_SESSION s = nullptr;
  Session(const char* host, const char* community) {
    if (BindSnmpApi() && host && *host) s = g_SnmpApi.SnmpMgrOpen(host, community, kTimeoutMs, kRetries);
  }
  ~Session() {
    if (s) g_SnmpApi.SnmpMgrClose(s);
  }
};

std::string Bounded(const char* text, size_t cap) { return std::string(text, strnlen(text, cap)); }

// The device's sysObjectID as arcs; false when it did not answer with one.
bool DeviceIdentity(LPSNMP_MGR_SESSION s, std::vector<uint32_t>* arcs) {
  VarBindList list;
  LONG status, index;
  if (!MibGet(s, ".1.3.6.1.2.1.1.2", ".0", &list, &status, &index) || status != 0) return false;
  const AsnAny& v = list.list[0].value;
  if (v.asnType != ASN_OBJECTIDENTIFIER) return false;
  arcs->assign(v.asnValue.object.ids, v.asnValue.object.ids + v.asnValue.object.idLength);
  return true;
}

// Row I of a column exists and is a number: its value.
bool RowNumber(LPSNMP_MGR_SESSION s, const char* column, int i, LONG* value, bool* answered) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%d", i);
  bool valid = false;
  *answered = QueryMibInteger(s, column, suffix, value, &valid) != FALSE;
  return *answered && valid;
}

// Row I of a column exists and is a non-empty text: the text.
bool RowText(LPSNMP_MGR_SESSION s, const char* column, int i, std::string* text, bool* answered) {
  char suffix[16], buf[kBdcOptionNameBytes];
  std::snprintf(suffix, sizeof suffix, ".%d", i);
  *answered = QueryMibText(s, column, suffix, buf, sizeof buf) != FALSE;
  *text = buf;
  return *answered && !text->empty();
}

// The two calls of a list: the count, then as many entries as the caller
// has room for. ROWS fills entries of SIZE bytes; false when the device
// could not be asked.
template <typename Rows>
int32_t ListAnswer(BdcDeviceAddress* addr, int32_t* count, int32_t* status, uint8_t* entries, size_t size,
                   Rows rows) {
  if (!addr || !count) return -1;
  Session session(Bounded(addr->szHost, sizeof addr->szHost).c_str(),
                  Bounded(addr->szCommunity, sizeof addr->szCommunity).c_str());
  std::vector<std::vector<uint8_t>> found;
  if (!session.s || !rows(session.s, &found)) {
    if (status) *status = 1;
    return -1;
  }
  if (status) *status = 0;
  if (!entries) {
    *count = int32_t(found.size());
    return 0;
  }
  const size_t n = std::min<size_t>(found.size(), size_t(std::max(*count, 0)));
  for (size_t i = 0; i < n; ++i) std::memcpy(entries + i * size, found[i].data(), size);
  *count = int32_t(n);
  return 0;
}

void Put32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
void Put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

}  // namespace

ZEMRA_EXPORT int32_t BdcGetLibVersion(int32_t* status, uint8_t* version) {
  if (!version) return -1;
  std::memset(version, 0, kBdcVersionBytes);
  std::memcpy(version, kVersion, std::strlen(kVersion));
  if (status) *status = 0;
  return 0;
}

ZEMRA_EXPORT int32_t BdcGetDevCommInfo(const char* host, int32_t* status, uint8_t* info) {
  if (!host || !info) return -1;
  plat::net::WaitBudget talk(INFINITE);
  Session session(Bounded(host, 63).c_str(), ZEMRA_SNMP_COMMUNITY);
  std::vector<uint32_t> arcs;
  if (!session.s || !DeviceIdentity(session.s, &arcs)) {
    if (status) *status = 1;
    return -1;
  }
  std::memset(info, 0, kBdcCommInfoBytes);
  Put32(info + kBdcCommValueAt, 1);  // reached over SNMP version 1
  if (status) *status = 0;
  return 0;
}

ZEMRA_EXPORT int32_t BdcGetDevNameEx(BdcDeviceAddress* addr, int32_t, int32_t* status, uint8_t* name) {
  if (!addr || !name) return -1;
  plat::net::WaitBudget talk(INFINITE);
  Session session(Bounded(addr->szHost, sizeof addr->szHost).c_str(),
                  Bounded(addr->szCommunity, sizeof addr->szCommunity).c_str());
  std::vector<uint32_t> arcs;
  if (!session.s || !DeviceIdentity(session.s, &arcs) || arcs.size() >= kBdcNameArcs) {
    if (status) *status = 1;
    return -1;
  }
  std::memset(name, 0, kBdcNameBytes);
  for (size_t i = 0; i < arcs.size(); ++i) {
    if (arcs[i] == 0 || arcs[i] > 0xFFFF) {  // a record of 16-bit arcs ended by 0 cannot hold it
      std::memset(name, 0, kBdcNameBytes);
      if (status) *status = 1;
      return -1;
    }
    Put16(name + kBdcNameArcsAt + 2 * i, uint16_t(arcs[i]));
  }
  if (status) *status = 0;
  return 0;
}

// Storage of the host resources MIB: a fixed disk is kind 3, memory 1, any
// other storage 2.
ZEMRA_EXPORT int32_t BdcGetDevMemoryCapacity(BdcDeviceAddress* addr, int32_t* count, int32_t* status,
                                             uint8_t* entries) {
  plat::net::WaitBudget talk(INFINITE);
  return ListAnswer(addr, count, status, entries, kBdcMemoryBytes, [](LPSNMP_MGR_SESSION s, auto* out) {
    for (int i = 1; i <= kMaxRows; ++i) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, ".%d", i);
      VarBindList list;
      LONG st, index;
      if (!MibGet(s, ".1.3.6.1.2.1.25.2.3.1.2", suffix, &list, &st, &index)) return false;
      const AsnAny& v = list.list[0].value;
      if (st != 0 || v.asnType != ASN_OBJECTIDENTIFIER) continue;
      std::vector<uint8_t> e(kBdcMemoryBytes, 0);
      Put32(e.data() + kBdcMemoryKindAt, SameOid(v.asnValue.object, "1.3.6.1.2.1.25.2.1.4")   ? 3
                                         : SameOid(v.asnValue.object, "1.3.6.1.2.1.25.2.1.2") ? 1
                                                                                               : 2);
      out->push_back(std::move(e));
    }
    return true;
  });
}

// The option units by the model names the printer MIB gives its inputs,
// outputs and finishers, and the device's functions from the maker's table.
ZEMRA_EXPORT int32_t BdcGetDevOptionInfo(BdcDeviceAddress* addr, int32_t* count, int32_t* status, uint8_t* entries) {
  plat::net::WaitBudget talk(INFINITE);
  return ListAnswer(addr, count, status, entries, kBdcOptionBytes, [](LPSNMP_MGR_SESSION s, auto* out) {
    static const struct {
      const char* column;
      int32_t category;
    } kTables[] = {{".1.3.6.1.2.1.43.8.2.1.15.1", kBdcUnitPaperFeed},
                   {".1.3.6.1.2.1.43.9.2.1.9.1", kBdcUnitOutput},
                   {".1.3.6.1.2.1.43.30.1.1.10.1", kBdcUnitFinisher},
                   {BDC_P ".1.1.1.5.20.1.2", kBdcUnitFunction}};
    for (const auto& t : kTables)
      for (int i = 1; i <= kMaxRows; ++i) {
        std::string name;
        bool answered;
        if (!RowText(s, t.column, i, &name, &answered)) {
          if (!answered) return false;
          continue;
        }
        std::vector<uint8_t> e(kBdcOptionBytes, 0);
        Put32(e.data() + kBdcOptionCategoryAt, t.category);
        std::memcpy(e.data() + kBdcOptionNameAt, name.data(), std::min(name.size(), kBdcOptionNameBytes - 1));
        out->push_back(std::move(e));
      }
    return true;
  });
}

// The input trays of the maker's table: tray id, size code, media type code,
// value, orientation, colour and second side by column.
ZEMRA_EXPORT int32_t BdcGetDevInputTrayInfoEx(BdcDeviceAddress* addr, int32_t* count, int32_t, int32_t* status,
                                              uint8_t* entries) {
  plat::net::WaitBudget talk(INFINITE);
  return ListAnswer(addr, count, status, entries, kBdcInputTrayBytes, [](LPSNMP_MGR_SESSION s, auto* out) {
    for (int i = 1; i <= kMaxRows; ++i) {
      LONG id;
      bool answered;
      if (!RowNumber(s, BDC_P ".1.1.1.5.21.1.2", i, &id, &answered)) {
        if (!answered) return false;
        continue;
      }
      std::vector<uint8_t> e(kBdcInputTrayBytes, 0);
      Put32(e.data() + kBdcTrayIdAt, int32_t(id));
      static const struct {
        int column;
        size_t at;
        bool wide;
      } kFields[] = {{3, kBdcTraySizeAt, false},        {4, kBdcTrayMediaAt, true}, {5, kBdcTrayValueAt, false},
                     {6, kBdcTrayOrientationAt, true}, {7, kBdcTrayColorAt, true}, {8, kBdcTraySecondSideAt, true}};
      for (const auto& f : kFields) {
        char column[64];
        std::snprintf(column, sizeof column, BDC_P ".1.1.1.5.21.1.%d", f.column);
        LONG v = 0;
        if (!RowNumber(s, column, i, &v, &answered)) {
          if (!answered) return false;
          continue;
        }
        if (f.wide) Put32(e.data() + f.at, int32_t(v));
        else Put16(e.data() + f.at, uint16_t(v));
      }
      out->push_back(std::move(e));
    }
    return true;
  });
}

// The finisher's capability bits, from the maker's table.
ZEMRA_EXPORT int32_t BdcGetDevFinisherInfo(BdcDeviceAddress* addr, int32_t* count, int32_t* status, uint8_t* entries) {
  plat::net::WaitBudget talk(INFINITE);
  return ListAnswer(addr, count, status, entries, kBdcFinisherBytes, [](LPSNMP_MGR_SESSION s, auto* out) {
    for (int i = 1; i <= kMaxRows; ++i) {
      LONG bits;
      bool answered;
      if (!RowNumber(s, BDC_P ".1.1.1.5.22.1.2", i, &bits, &answered)) {
        if (!answered) return false;
        continue;
      }
      std::vector<uint8_t> e(kBdcFinisherBytes, 0);
      Put32(e.data() + kBdcFinisherBitsAt, int32_t(bits));
      out->push_back(std::move(e));
    }
    return true;
  });
}

ZEMRA_EXPORT int32_t BdcGetDevMediaPathInfo(BdcDeviceAddress* addr, int32_t* status, uint8_t* record) {
  if (!addr || !record) return -1;
  plat::net::WaitBudget talk(INFINITE);
  Session session(Bounded(addr->szHost, sizeof addr->szHost).c_str(),
                  Bounded(addr->szCommunity, sizeof addr->szCommunity).c_str());
  LONG kind = 0;
  bool valid = false;
  if (!session.s || !QueryMibInteger(session.s, BDC_P ".1.1.1.5.23", ".0", &kind, &valid) || !valid) {
    if (status) *status = 1;
    return -1;
  }
  std::memset(record, 0, kBdcMediaPathBytes);
  Put32(record + kBdcMediaPathKindAt, int32_t(kind));
  if (status) *status = 0;
  return 0;
}

// Lists the device keeps no table for: none.
ZEMRA_EXPORT int32_t BdcGetDevFirmwareVersion(BdcDeviceAddress*, int32_t* count, int32_t* status, uint8_t*) {
  if (!count) return -1;
  *count = 0;
  if (status) *status = 0;
  return 0;
}
ZEMRA_EXPORT int32_t BdcGetDevOutputTrayInfo(BdcDeviceAddress*, int32_t* count, int32_t* status, uint8_t*) {
  if (!count) return -1;
  *count = 0;
  if (status) *status = 0;
  return 0;
}

// Calls the device-dependent library binds but never makes: not supported.
ZEMRA_EXPORT int32_t BdcGetDevIpAddress() { return -1; }
ZEMRA_EXPORT int32_t BdcGetDevName() { return -1; }
ZEMRA_EXPORT int32_t BdcGetDevInputTrayInfo() { return -1; }
ZEMRA_EXPORT int32_t BdcGetDevStatus() { return -1; }
ZEMRA_EXPORT int32_t BdcBeginDevEventNotify() { return -1; }
ZEMRA_EXPORT int32_t BdcEndDevEventNotify() { return -1; }
ZEMRA_EXPORT int32_t BdcBeginNotifyPrint() { return -1; }
ZEMRA_EXPORT int32_t BdcGetDevJobHistoryList() { return -1; }
ZEMRA_EXPORT int32_t BdcEndNotifyPrint() { return -1; }
ZEMRA_EXPORT int32_t BdcBeginNotifyJobCompletion() { return -1; }
ZEMRA_EXPORT int32_t BdcGetReceiveAddress() { return -1; }
ZEMRA_EXPORT int32_t BdcEndNotifyJobCompletion() { return -1; }
