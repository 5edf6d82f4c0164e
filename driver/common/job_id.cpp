#include "job_id.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <mutex>

#include "plat/exports.h"
#include "plat/kernel.h"
#include "plat/netbios.h"

namespace {

// The network and clock functions the job id is made from, bound by name;
// the libraries are freed when it goes.
struct JobIdBindings {
  HMODULE netapi = LoadLibraryW(u"netapi32.dll");
  HMODULE kernel = LoadLibraryW(u"Kernel32.dll");
  decltype(&Netbios) netbios = netapi ? GET_EXPORT(netapi, Netbios) : nullptr;
  decltype(&GetLocalTime) localTime = kernel ? GET_EXPORT(kernel, GetLocalTime) : nullptr;
  decltype(&GetSystemTime) systemTime = kernel ? GET_EXPORT(kernel, GetSystemTime) : nullptr;
  JobIdBindings() = default;
  JobIdBindings(const JobIdBindings&) = delete;
  JobIdBindings& operator=(const JobIdBindings&) = delete;
  ~JobIdBindings() {
    if (netapi) FreeLibrary(netapi);
    if (kernel) FreeLibrary(kernel);
  }
};

}  // namespace

bool GetMacAddressText(char16_t text[13]) {
  const JobIdBindings b;
  if (!b.netbios || !b.localTime || !b.systemTime) return false;
  NCB ncb{};
  LANA_ENUM lanas{};
  ncb.ncb_command = NCBENUM;
  ncb.ncb_buffer = reinterpret_cast<UCHAR*>(&lanas);
  ncb.ncb_length = sizeof lanas;
  if (b.netbios(&ncb) != NRC_GOODRET) return false;
  const size_t count = std::min<size_t>(lanas.length, std::size(lanas.lana));
  std::sort(lanas.lana, lanas.lana + count);
  for (size_t i = 0; i < count; ++i) {
    ncb = NCB{};
    ncb.ncb_command = NCBRESET;
    ncb.ncb_lana_num = lanas.lana[i];
    if (b.netbios(&ncb) != NRC_GOODRET) return false;
    UCHAR status[600] = {};
    ncb = NCB{};
    ncb.ncb_command = NCBASTAT;
    ncb.ncb_lana_num = lanas.lana[i];
    std::memset(ncb.ncb_callname, ' ', NCBNAMSZ);
    ncb.ncb_callname[0] = '*';
    ncb.ncb_buffer = status;
    ncb.ncb_length = sizeof status;
    if (b.netbios(&ncb) != NRC_GOODRET) continue;
    char ansi[13] = {};
    std::snprintf(ansi, sizeof ansi, "%02X%02X%02X%02X%02X%02X", status[0], status[1], status[2], status[3],
                  status[4], status[5]);
    for (int k = 0; k < 13; ++k) text[k] = char16_t(static_cast<unsigned char>(ansi[k]));
    return true;
  }
  return false;
}

bool GetTimeStampText(char16_t text[15]) {
  const JobIdBindings b;
  if (!b.netbios || !b.localTime || !b.systemTime) return false;
  SYSTEMTIME t{};
  b.systemTime(&t);
  char ansi[15] = {};
  std::snprintf(ansi, sizeof ansi, "%02X%02X%02X%02X%02X%04X", unsigned(t.wMonth & 0xFF), unsigned(t.wDay & 0xFF),
                unsigned(t.wHour & 0xFF), unsigned(t.wMinute & 0xFF), unsigned(t.wSecond & 0xFF),
                unsigned(t.wMilliseconds & 0xFFFF));
  for (int k = 0; k < 15; ++k) text[k] = char16_t(static_cast<unsigned char>(ansi[k]));
  return true;
}

bool MakeJobId(char ansi[27], char16_t wide[27]) {
  // A process that holds the network library already keeps it: the address
  // is not asked for then, and the fixed prefix with a pseudo-random number
  // stands for it.
  char16_t address[13] = {};
  if (GetModuleHandleW(u"netapi32.dll") || !GetMacAddressText(address)) {
    unsigned r = 0;
    {
      // Both kits can make identifiers on several threads at once.
      static std::mutex lock;
      static bool seeded = false;
      std::lock_guard<std::mutex> hold(lock);
      if (!seeded) {
        std::srand(unsigned(std::time(nullptr)));
        seeded = true;
      }
      r = unsigned(std::rand() & 0x7FFF);
    }
    char text[13] = {};
    std::snprintf(text, sizeof text, "ACDE48%06X", r);
    for (int k = 0; k < 13; ++k) address[k] = char16_t(static_cast<unsigned char>(text[k]));
  }
  char16_t stamp[15] = {};
  if (!GetTimeStampText(stamp)) return false;
  for (int k = 0; k < 12; ++k) wide[k] = address[k];
  for (int k = 0; k < 14; ++k) wide[12 + k] = stamp[k];
  wide[26] = 0;
  for (int k = 0; k < 27; ++k) ansi[k] = char(wide[k]);
  return true;
}
