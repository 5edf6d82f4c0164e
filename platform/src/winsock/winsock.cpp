// The Winsock functions on the POSIX side of posix_net.cpp. A SOCKET is the
// descriptor itself; the start-up count is process-wide, as in Winsock.
#include "plat/winsock.h"
#include "plat/netwait.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "plat/kernel.h"
#include "winsock/posix_net.h"

namespace {

// Start-ups not yet matched by a clean-up. WSAStartup and WSACleanup change it; the socket calls
// below do not consult it.
std::atomic<int> g_startups{0};

int FailWith(int err) {
  // Winsock errors share the thread's last-error slot, which is why WSAGetLastError below can
  // simply read GetLastError.
  SetLastError(static_cast<DWORD>(err));
  return SOCKET_ERROR;
}

bool ValidFd(SOCKET s, int* fd) {
  // A handle above the largest int is refused before the cast, which could otherwise cut it down
  // to the number of some other open descriptor.
  if (s == INVALID_SOCKET || s > 0x7FFFFFFF || !plat::net::IsSocket(static_cast<int>(s))) return false;
  *fd = static_cast<int>(s);
  return true;
}

// Reads an IPv4 socket address of LENGTH bytes.
bool ReadV4(const sockaddr* name, int length, uint32_t* addr, uint16_t* port) {
  if (!name || length < static_cast<int>(sizeof(sockaddr_in))) return false;
  sockaddr_in in;
  // Copied rather than cast, since the caller's buffer need not be aligned for a sockaddr_in.
  std::memcpy(&in, name, sizeof in);
  if (in.sin_family != AF_INET) return false;
  *addr = in.sin_addr.s_addr;
  *port = in.sin_port;
  return true;
}

// The record gethostbyname answers lives with the calling thread until its
// next call, as Winsock keeps it.
struct HostRecord {
  // The hostent h points into the other members, so they must stay in place and unchanged for as
  // long as the caller may read the answer.
  std::string name;
  std::vector<uint32_t> addrs;
  std::vector<char*> addrList;
  // A lone null entry is an empty alias list.
  char* aliases[1] = {nullptr};
  hostent h{};
};
thread_local HostRecord t_host;

}  // namespace

extern "C" {

int WINAPI WSAStartup(WORD version, LPWSADATA data) {
  // The major version sits in the low byte: MAKEWORD(1, 1) is 1.1, and MAKEWORD(0, 5) has major 0
  // and minor 5.
  const BYTE major = LOBYTE(version), minor = HIBYTE(version);
  if (!data) return WSAEFAULT;
  std::memset(data, 0, sizeof *data);
  data->wHighVersion = MAKEWORD(2, 2);
  // A major version of 0 is refused, yet the caller still learns that 2.2 is on offer. The count
  // is not raised, so no clean-up is owed.
  if (major < 1) {
    data->wVersion = MAKEWORD(2, 2);
    return WSAVERNOTSUPPORTED;
  }
  // The version granted is the one asked for, up to 2.2.
  data->wVersion = (major > 2 || (major == 2 && minor > 2)) ? MAKEWORD(2, 2) : version;
  std::strcpy(data->szDescription, "WinSock 2.0");
  std::strcpy(data->szSystemStatus, "Running");
  ++g_startups;
  return 0;
}

int WINAPI WSACleanup() {
  int n = g_startups.load();
  // When another thread changes the count in between, compare_exchange_weak reloads n and the loop
  // tests it again, so the count cannot drop below zero.
  while (n > 0 && !g_startups.compare_exchange_weak(n, n - 1)) {
  }
  if (n <= 0) return FailWith(WSANOTINITIALISED);
  return 0;
}

int WINAPI WSAGetLastError() { return static_cast<int>(GetLastError()); }

void WINAPI WSASetLastError(int error) { SetLastError(static_cast<DWORD>(error)); }

int WINAPI WSAPoll(WSAPOLLFD* fds, ULONG count, INT timeoutMs) {
  if (!fds || count == 0) return FailWith(WSAEINVAL);
  std::vector<plat::net::PollEntry> e(count);
  for (ULONG i = 0; i < count; ++i) {
    int fd = -1;
    // An entry that is no socket goes in as -1, which poll skips; it is marked POLLNVAL after the
    // wait.
    e[i].fd = ValidFd(fds[i].fd, &fd) ? fd : -1;
    e[i].events = fds[i].events;
    e[i].revents = 0;
  }
  // The thread's wait budget bounds a wait that would block: it is cut to
  // what is left, ends at once when nothing is left, and a cancel of the
  // thread's waits ends it with WSAEINTR.
  bool clamped = false;
  // A time-out of 0 does not block, so the budget is left out of it.
  if (timeoutMs != 0) {
    const DWORD left = plat::net::RemainingWaitMs();
    // Must come before the test of left: a cancelled record also answers 0 milliseconds, and the
    // cancel would then look like a time-out.
    if (plat::net::WaitCancelled()) return FailWith(WSAEINTR);
    if (left == 0) {
      for (ULONG i = 0; i < count; ++i) fds[i].revents = 0;
      return 0;
    }
    // With 20 ms left, an endless wait (-1) or one of 500 ms becomes 20 ms, while one of 10 ms
    // stays as asked.
    if (left != INFINITE && (timeoutMs < 0 || DWORD(timeoutMs) > left)) {
      timeoutMs = static_cast<INT>(std::min<DWORD>(left, 0x7FFFFFFF));
      clamped = true;
    }
    // The cancel descriptor goes in last, so that entry i still belongs to fds[i].
    if (const int cancel = plat::net::WaitCancelFd(); cancel >= 0)
      e.push_back(plat::net::PollEntry{cancel, POLLRDNORM, 0});
  }
  int err = 0;
  int r = plat::net::Poll(e.data(), e.size(), timeoutMs, &err);
  if (r < 0) return FailWith(err);
  // A cancel wins over sockets that became ready in the same wait; their events are not copied
  // out.
  if (e.size() > count && e.back().revents) return FailWith(WSAEINTR);
  // The wait ended because of the budget. Marking it spent makes later waits end at once, even
  // when rounding to milliseconds stopped this one just before the deadline.
  if (r == 0 && clamped) plat::net::SpendWaitBudget();
  // Counted anew, since the number from Poll leaves out the entries marked POLLNVAL here.
  int ready = 0;
  for (ULONG i = 0; i < count; ++i) {
    fds[i].revents = e[i].fd < 0 ? POLLNVAL : e[i].revents;
    if (fds[i].revents) ++ready;
  }
  return ready;
}

int WINAPI closesocket(SOCKET s) {
  int fd, err = 0;
  if (!ValidFd(s, &fd)) return FailWith(WSAENOTSOCK);
  return plat::net::Close(fd, &err) == 0 ? 0 : FailWith(err);
}

int WINAPI ioctlsocket(SOCKET s, long cmd, ULONG* arg) {
  int fd, err = 0;
  if (!ValidFd(s, &fd)) return FailWith(WSAENOTSOCK);
  if (!arg) return FailWith(WSAEFAULT);
  // The command is compared as an unsigned number, so that a code with its top bit set still
  // matches its constant.
  const ULONG c = static_cast<ULONG>(cmd);
  if (c == FIONREAD) {
    uint32_t n = 0;
    if (plat::net::PendingBytes(fd, &n, &err) != 0) return FailWith(err);
    *arg = n;
    return 0;
  }
  if (c == FIONBIO) return plat::net::SetNonBlocking(fd, *arg != 0, &err) == 0 ? 0 : FailWith(err);
  return FailWith(WSAEINVAL);
}

SOCKET WINAPI plat_ws_socket(int af, int type, int protocol) {
  if (af != AF_INET) {
    FailWith(WSAEAFNOSUPPORT);
    return INVALID_SOCKET;
  }
  // The protocol is checked but not passed on; the type alone decides which socket is made.
  if (protocol != 0 && protocol != IPPROTO_UDP && protocol != 6) {
    FailWith(WSAEINVAL);
    return INVALID_SOCKET;
  }
  int err = 0;
  int fd = plat::net::Socket(type, &err);
  if (fd < 0) {
    FailWith(err);
    return INVALID_SOCKET;
  }
  return static_cast<SOCKET>(fd);
}

int WINAPI plat_ws_connect(SOCKET s, const sockaddr* name, int length) {
  int fd, err = 0;
  uint32_t addr;
  uint16_t port;
  // The handle is judged before the address, so a call with both wrong reports WSAENOTSOCK.
  if (!ValidFd(s, &fd)) return FailWith(WSAENOTSOCK);
  if (!ReadV4(name, length, &addr, &port)) return FailWith(WSAEFAULT);
  return plat::net::Connect(fd, addr, port, &err) == 0 ? 0 : FailWith(err);
}

int WINAPI plat_ws_bind(SOCKET s, const sockaddr* name, int length) {
  int fd, err = 0;
  uint32_t addr;
  uint16_t port;
  if (!ValidFd(s, &fd)) return FailWith(WSAENOTSOCK);
  if (!ReadV4(name, length, &addr, &port)) return FailWith(WSAEFAULT);
  return plat::net::Bind(fd, addr, port, &err) == 0 ? 0 : FailWith(err);
}

int WINAPI plat_ws_getsockname(SOCKET s, sockaddr* name, int* length) {
  int fd, err = 0;
  if (!ValidFd(s, &fd)) return FailWith(WSAENOTSOCK);
  // Tested before anything is written: on a failure the caller's buffer and length stay as they
  // were.
  if (!name || !length || *length < static_cast<int>(sizeof(sockaddr_in))) return FailWith(WSAEFAULT);
  sockaddr_in in{};
  uint32_t addr;
  uint16_t port;
  if (plat::net::LocalName(fd, &addr, &port, &err) != 0) return FailWith(err);
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = addr;
  in.sin_port = port;
  std::memcpy(name, &in, sizeof in);
  *length = sizeof in;
  return 0;
}

int WINAPI plat_ws_send(SOCKET s, const char* buf, int length, int flags) {
  int fd, err = 0;
  if (!ValidFd(s, &fd)) return FailWith(WSAENOTSOCK);
  // A null buffer is accepted with length 0.
  if (length < 0 || (!buf && length > 0)) return FailWith(WSAEFAULT);
  long r = plat::net::Send(fd, buf, static_cast<size_t>(length), flags, &err);
  // The count cannot exceed length, an int, so the narrowing loses nothing.
  return r < 0 ? FailWith(err) : static_cast<int>(r);
}

int WINAPI plat_ws_recv(SOCKET s, char* buf, int length, int flags) {
  int fd, err = 0;
  if (!ValidFd(s, &fd)) return FailWith(WSAENOTSOCK);
  if (length < 0 || (!buf && length > 0)) return FailWith(WSAEFAULT);
  long r = plat::net::Recv(fd, buf, static_cast<size_t>(length), flags, &err);
  return r < 0 ? FailWith(err) : static_cast<int>(r);
}

ULONG WINAPI plat_ws_inet_addr(const char* text) {
  uint32_t a = 0;
  if (!text || !*text || !plat::net::ParseIpv4(text, &a)) return INADDR_NONE;
  return a;
}

hostent* WINAPI plat_ws_gethostbyname(const char* name) {
  if (!name) {
    FailWith(WSAEFAULT);
    return nullptr;
  }
  HostRecord& r = t_host;
  // ResolveIpv4 adds to the list, so the addresses of the last call must go first.
  r.addrs.clear();
  int err = 0;
  if (!plat::net::ResolveIpv4(name, &r.addrs, &r.name, &err)) {
    FailWith(err);
    return nullptr;
  }
  r.addrList.clear();
  // These pointers go into r.addrs itself, so the list must be complete here and must not grow
  // afterwards.
  for (uint32_t& a : r.addrs) r.addrList.push_back(reinterpret_cast<char*>(&a));
  r.addrList.push_back(nullptr);
  r.h.h_name = r.name.data();
  r.h.h_aliases = r.aliases;
  r.h.h_addrtype = AF_INET;
  r.h.h_length = 4;
  r.h.h_addr_list = r.addrList.data();
  return &r.h;
}

}  // extern "C"
