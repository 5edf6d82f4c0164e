// Netbios over the machine's network interfaces. The adapters are the
// interfaces that have a six-byte hardware address other than zero and are
// not the loopback device, read from /sys/class/net (or the folder that
// ZEMRA_NET_CLASS_DIR names) each time a command runs, and numbered in the
// order of their names so that the numbers stay the same from call to call.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "plat/netbios.h"

namespace {

using Address = std::array<UCHAR, 6>;

constexpr const char* kNetClassDir = "/sys/class/net";
constexpr int kArphrdLoopback = 772;  // the kernel's device type of the loopback interface
constexpr size_t kSmallFileMax = 64;  // longer files are not the ones we read
constexpr UCHAR kEthernetAdapterType = 0xFE;

std::string NetClassDir() {
  if (const char* v = std::getenv("ZEMRA_NET_CLASS_DIR"); v && *v) return v;
  return kNetClassDir;
}

// The whole content of a small file; nothing when it cannot be read or is
// longer than kSmallFileMax bytes.
std::optional<std::string> ReadSmallFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  char buf[kSmallFileMax + 1];
  size_t got = 0;
  while (got < sizeof buf) {
    const ssize_t n = read(fd, buf + got, sizeof buf - got);
    if (n < 0) {
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    got += size_t(n);
  }
  close(fd);
  if (got > kSmallFileMax) return std::nullopt;
  return std::string(buf, got);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "xx:xx:xx:xx:xx:xx", optionally followed by one line end; anything else
// (empty, longer addresses, other characters) is no address.
std::optional<Address> ParseAddress(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (text.size() != 17) return std::nullopt;
  Address a{};
  for (size_t i = 0; i < a.size(); ++i) {
    const size_t at = i * 3;
    const int hi = HexDigit(text[at]), lo = HexDigit(text[at + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    if (i + 1 < a.size() && text[at + 2] != ':') return std::nullopt;
    a[i] = UCHAR(hi * 16 + lo);
  }
  return a;
}

bool IsLoopback(const std::string& dir) {
  const std::optional<std::string> type = ReadSmallFile(dir + "/type");
  return type && std::atoi(type->c_str()) == kArphrdLoopback;
}

// The adapters in adapter-number order (at most MAX_LANA + 1 of them).
std::vector<Address> Adapters() {
  const std::string root = NetClassDir();
  std::vector<std::string> names;
  if (DIR* d = opendir(root.c_str())) {
    while (const dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  std::vector<Address> adapters;
  for (const std::string& name : names) {
    if (adapters.size() > size_t(MAX_LANA)) break;
    const std::string dir = root + "/" + name;
    const std::optional<std::string> text = ReadSmallFile(dir + "/address");
    if (!text) continue;
    const std::optional<Address> a = ParseAddress(*text);
    if (!a || *a == Address{} || IsLoopback(dir)) continue;
    adapters.push_back(*a);
  }
  return adapters;
}

// The call name that asks the local adapter itself: "*" and blanks.
bool IsLocalCallName(const UCHAR (&name)[NCBNAMSZ]) {
  if (name[0] != '*') return false;
  return std::all_of(name + 1, name + NCBNAMSZ, [](UCHAR c) { return c == ' ' || c == 0; });
}

UCHAR Run(NCB& ncb) {
  if (ncb.ncb_command & ASYNCH) return NRC_ILLCMD;
  switch (ncb.ncb_command) {
    case NCBENUM: {
      if (!ncb.ncb_buffer || ncb.ncb_length < 1) return NRC_BUFLEN;
      const std::vector<Address> adapters = Adapters();
      const size_t room = std::min<size_t>(ncb.ncb_length - 1u, MAX_LANA + 1);
      const size_t n = std::min(adapters.size(), room);
      ncb.ncb_buffer[0] = UCHAR(n);
      for (size_t i = 0; i < n; ++i) ncb.ncb_buffer[1 + i] = UCHAR(i);
      return n < adapters.size() ? NRC_INCOMP : NRC_GOODRET;
    }
    case NCBRESET:
      return ncb.ncb_lana_num < Adapters().size() ? NRC_GOODRET : NRC_BRIDGE;
    case NCBASTAT: {
      const std::vector<Address> adapters = Adapters();
      if (ncb.ncb_lana_num >= adapters.size()) return NRC_BRIDGE;
      if (!IsLocalCallName(ncb.ncb_callname)) return NRC_NOCALL;
      if (!ncb.ncb_buffer || ncb.ncb_length < sizeof(ADAPTER_STATUS)) return NRC_BUFLEN;
      ADAPTER_STATUS status{};
      std::memcpy(status.adapter_address, adapters[ncb.ncb_lana_num].data(), 6);
      status.rev_major = 3;
      status.adapter_type = kEthernetAdapterType;
      std::memcpy(ncb.ncb_buffer, &status, sizeof status);
      ncb.ncb_length = WORD(sizeof status);
      return NRC_GOODRET;
    }
    default:
      return NRC_ILLCMD;
  }
}

}  // namespace

extern "C" UCHAR WINAPI Netbios(PNCB ncb) {
  if (!ncb) return NRC_INVADDRESS;
  const UCHAR rc = Run(*ncb);
  ncb->ncb_retcode = rc;
  ncb->ncb_cmd_cplt = rc;
  return rc;
}
