// Test double of the device-communication library: its 22 entry points
// answer from a device description that a test sets through
// TestBdc_SetDevice. Built only for the tests, into a folder of its own.
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bdc_info.h"
#include "plat/types.h"

namespace {

struct Tray {
  INT32 id, size, media, value, orient, color, second;
};

struct Device {
  std::vector<UINT16> id;
  std::vector<std::pair<INT32, std::string>> units;
  std::vector<INT32> memory;
  std::vector<UINT32> finisher;
  INT32 mediaPath = -1;
  std::vector<Tray> trays;
  std::string fail;  // the group that fails
};
Device g_device;

void Put32(BYTE* p, INT32 v) { std::memcpy(p, &v, 4); }

template <typename Fill>
INT32 List(const char* group, size_t n, INT32* count, BYTE* entries, size_t size, Fill fill) {
  if (g_device.fail == group) return -1;
  if (!entries) {
    *count = INT32(n);
    return 0;
  }
  for (size_t i = 0; i < n && INT32(i) < *count; ++i) fill(i, entries + i * size);
  return 0;
}

}  // namespace

// Lines: "id 1.3.6.1.4.1.32473.1.1.1.2.1.64.3.1", "unit <category> <name>",
// "memory <kind>", "finisher <bits>", "mediapath <kind>",
// "tray <id> <size> <media> <value> <orient> <colour> <second side>",
// "fail <version|comm|name|memory|option|tray|finisher|mediapath>".
ZEMRA_EXPORT void TestBdc_SetDevice(const char* text) {
  g_device = Device{};
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string word;
    l >> word;
    if (word == "id") {
      std::string dotted;
      l >> dotted;
      std::istringstream d(dotted);
      std::string arc;
      while (std::getline(d, arc, '.'))
        if (!arc.empty()) g_device.id.push_back(UINT16(std::stoul(arc)));
    } else if (word == "unit") {
      INT32 cat;
      std::string name;
      l >> cat >> name;
      g_device.units.push_back({cat, name});
    } else if (word == "memory") {
      INT32 k;
      l >> k;
      g_device.memory.push_back(k);
    } else if (word == "finisher") {
      UINT32 b;
      l >> std::hex >> b;
      g_device.finisher.push_back(b);
    } else if (word == "mediapath") {
      l >> g_device.mediaPath;
    } else if (word == "tray") {
      Tray t{};
      l >> t.id >> t.size >> t.media >> t.value >> t.orient >> t.color >> t.second;
      g_device.trays.push_back(t);
    } else if (word == "fail") {
      l >> g_device.fail;
    }
  }
}

ZEMRA_EXPORT INT32 BdcGetLibVersion(INT32*, BYTE* version) {
  if (g_device.fail == "version") return -1;
  std::memcpy(version, "1.00", 4);
  return 1;  // any answer but a negative one is a success here
}

ZEMRA_EXPORT INT32 BdcGetDevCommInfo(const char*, INT32*, BYTE* info) {
  if (g_device.fail == "comm") return -1;
  Put32(info + 72, 7);
  return 0;
}

ZEMRA_EXPORT INT32 BdcGetDevNameEx(BdcDeviceAddress* address, INT32, INT32*, BYTE* name) {
  if (g_device.fail == "name") return -1;
  // The communication value of the address record must have arrived.
  INT32 comm;
  std::memcpy(&comm, reinterpret_cast<const BYTE*>(address) + 72, 4);
  if (comm != 7) return -1;
  for (size_t i = 0; i < g_device.id.size() && i < 255; ++i) std::memcpy(name + 324 + 2 * i, &g_device.id[i], 2);
  return 0;
}

ZEMRA_EXPORT INT32 BdcGetDevMemoryCapacity(BdcDeviceAddress*, INT32* count, INT32*, BYTE* e) {
  return List("memory", g_device.memory.size(), count, e, 12, [](size_t i, BYTE* p) { Put32(p + 8, g_device.memory[i]); });
}

ZEMRA_EXPORT INT32 BdcGetDevOptionInfo(BdcDeviceAddress*, INT32* count, INT32*, BYTE* e) {
  return List("option", g_device.units.size(), count, e, 72, [](size_t i, BYTE* p) {
    Put32(p + 4, g_device.units[i].first);
    std::strncpy(reinterpret_cast<char*>(p + 8), g_device.units[i].second.c_str(), 63);
  });
}

ZEMRA_EXPORT INT32 BdcGetDevInputTrayInfoEx(BdcDeviceAddress*, INT32* count, INT32, INT32*, BYTE* e) {
  return List("tray", g_device.trays.size(), count, e, 108, [](size_t i, BYTE* p) {
    const Tray& t = g_device.trays[i];
    Put32(p + 4, t.id);
    UINT16 size = UINT16(t.size), value = UINT16(t.value);
    std::memcpy(p + 12, &size, 2);
    Put32(p + 16, t.media);
    std::memcpy(p + 20, &value, 2);
    Put32(p + 88, t.orient);
    Put32(p + 96, t.color);
    Put32(p + 104, t.second);
  });
}

ZEMRA_EXPORT INT32 BdcGetDevFinisherInfo(BdcDeviceAddress*, INT32* count, INT32*, BYTE* e) {
  return List("finisher", g_device.finisher.size(), count, e, 140,
              [](size_t i, BYTE* p) { Put32(p + 136, INT32(g_device.finisher[i])); });
}

ZEMRA_EXPORT INT32 BdcGetDevMediaPathInfo(BdcDeviceAddress*, INT32*, BYTE* record) {
  if (g_device.fail == "mediapath" || g_device.mediaPath < 0) return -1;
  Put32(record + 4, g_device.mediaPath);
  return 0;
}

ZEMRA_EXPORT INT32 BdcGetDevFirmwareVersion(BdcDeviceAddress*, INT32* count, INT32*, BYTE* e) {
  return List("firmware", 1, count, e, 132, [](size_t, BYTE*) {});
}
ZEMRA_EXPORT INT32 BdcGetDevOutputTrayInfo(BdcDeviceAddress*, INT32* count, INT32*, BYTE* e) {
  return List("outtray", 1, count, e, 144, [](size_t, BYTE*) {});
}

// Entry points this library resolves and never calls.
ZEMRA_EXPORT INT32 BdcGetDevIpAddress() { return 0; }
ZEMRA_EXPORT INT32 BdcGetDevName() { return 0; }
ZEMRA_EXPORT INT32 BdcGetDevInputTrayInfo() { return 0; }
ZEMRA_EXPORT INT32 BdcGetDevStatus() { return 0; }
ZEMRA_EXPORT INT32 BdcBeginDevEventNotify() { return 0; }
ZEMRA_EXPORT INT32 BdcEndDevEventNotify() { return 0; }
ZEMRA_EXPORT INT32 BdcBeginNotifyPrint() { return 0; }
ZEMRA_EXPORT INT32 BdcGetDevJobHistoryList() { return 0; }
ZEMRA_EXPORT INT32 BdcEndNotifyPrint() { return 0; }
ZEMRA_EXPORT INT32 BdcBeginNotifyJobCompletion() { return 0; }
#ifndef BDC_INCOMPLETE
ZEMRA_EXPORT INT32 BdcGetReceiveAddress() { return 0; }
#endif
ZEMRA_EXPORT INT32 BdcEndNotifyJobCompletion() { return 0; }
