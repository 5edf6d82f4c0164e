/*
 * Carries out IPv4 socket work with POSIX calls and turns errno into Winsock error numbers.
 * Addresses and ports pass through in network byte order, unchanged. A failed system call goes
 * straight to Fail, which reads errno, so nothing that can change errno may run between the two.
 * Poll translates Winsock event bits to poll bits and back, while the name lookup sets resolver
 * error numbers of its own instead of going through errno. No state is kept between calls, and a
 * descriptor belongs to the caller until Close.
 */
#include "winsock/posix_net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat::net {
namespace {

// errno to the Winsock code of the same failure.
int WsaFromErrno(int e) {
  switch (e) {
    case EINTR: return 10004;
    case EBADF: return 10038;  // WSAENOTSOCK: a handle that is no socket
    case EACCES: case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: case ENFILE: return 10024;
    case EAGAIN: return 10035;
    case ENOTSOCK: return 10038;
    case EMSGSIZE: return 10040;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    // A connected datagram socket learns of a closed port this way; Winsock
    // reports it as a reset connection.
    case ECONNREFUSED: return 10054;
    case ECONNRESET: return 10054;
    case ENOBUFS: case ENOMEM: return 10055;
    case ENOTCONN: return 10057;
    case ETIMEDOUT: return 10060;
    case EHOSTUNREACH: return 10065;
    // An errno not listed is reported with the number used for EINVAL, so a failure does not leave
    // with code 0.
    default: return 10022;
  }
}

int Fail(int* err) {
  // errno must still be that of the failed call here. A null err means the caller does not want
  // the code.
  if (err) *err = WsaFromErrno(errno);
  return -1;
}

sockaddr_in V4(uint32_t addr, uint16_t port) {
  // Value-initialising also clears the padding in sin_zero. Both arguments are already in network
  // order, so no htonl or htons belongs here.
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = addr;
  sa.sin_port = port;
  return sa;
}

}  // namespace

bool IsSocket(int fd) {
  struct stat st;
  // fstat fails on a closed descriptor, so a stale number answers false like a file or a pipe
  // does.
  return fd >= 0 && fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

int Socket(int type, int* err) {
  // Type 1 gives a stream and 2 a datagram socket; any other number, 3 for instance, ends as -1
  // and is refused before a descriptor exists.
  int t = type == 1 ? SOCK_STREAM : type == 2 ? SOCK_DGRAM : -1;
  if (t < 0) {
    if (err) *err = 10044;  // WSAESOCKTNOSUPPORT
    return -1;
  }
  // SOCK_CLOEXEC keeps the descriptor from passing into a program started with exec.
  int fd = ::socket(AF_INET, t | SOCK_CLOEXEC, 0);
  return fd < 0 ? Fail(err) : fd;
}

int Close(int fd, int* err) {
  // Sockets share their numbers with files and pipes, so a descriptor of another kind is refused
  // and stays open.
  if (!IsSocket(fd)) {
    if (err) *err = 10038;
    return -1;
  }
  return ::close(fd) == 0 ? 0 : Fail(err);
}

int Connect(int fd, uint32_t addr, uint16_t port, int* err) {
  sockaddr_in sa = V4(addr, port);
  return ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 ? 0 : Fail(err);
}

int Bind(int fd, uint32_t addr, uint16_t port, int* err) {
  sockaddr_in sa = V4(addr, port);
  return ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 ? 0 : Fail(err);
}

int LocalName(int fd, uint32_t* addr, uint16_t* port, int* err) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return Fail(err);
  *addr = sa.sin_addr.s_addr;
  *port = sa.sin_port;
  return 0;
}

long Send(int fd, const void* buf, size_t n, int flags, int* err) {
  // Without MSG_NOSIGNAL, sending on a stream whose peer has closed would raise SIGPIPE, which
  // ends the process by default. Of the caller's flags just bit 1 is passed on, as MSG_OOB.
  ssize_t r = ::send(fd, buf, n, MSG_NOSIGNAL | (flags & 1 ? MSG_OOB : 0));
  return r < 0 ? Fail(err) : static_cast<long>(r);
}

long Recv(int fd, void* buf, size_t n, int flags, int* err) {
  // Winsock's MSG_PEEK is 2, as POSIX's.
  ssize_t r = ::recv(fd, buf, n, flags & 2 ? MSG_PEEK : 0);
  if (r < 0) return Fail(err);
  // 0 is a success: an orderly close of a stream or an empty datagram.
  return static_cast<long>(r);
}

int PendingBytes(int fd, uint32_t* n, int* err) {
  int v = 0;
  // FIONREAD stores an int, hence the local variable. On a datagram socket Linux answers the size
  // of the next datagram, not the sum of those waiting.
  if (::ioctl(fd, FIONREAD, &v) != 0) return Fail(err);
  *n = v < 0 ? 0u : static_cast<uint32_t>(v);
  return 0;
}

int SetNonBlocking(int fd, bool on, int* err) {
  // F_SETFL replaces the whole set of status flags, so the present ones are read first and written
  // back with one bit changed.
  int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0) return Fail(err);
  fl = on ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK);
  return ::fcntl(fd, F_SETFL, fl) == 0 ? 0 : Fail(err);
}

int Poll(PollEntry* entries, size_t count, int timeoutMs, int* err) {
  std::vector<pollfd> p(count);
  for (size_t i = 0; i < count; ++i) {
    // A negative descriptor may stand in an entry: poll skips it and gives it no events.
    p[i].fd = entries[i].fd;
    short e = 0;
    // Either read bit, 0x0100 or 0x0200, asks for POLLIN, so events 0x0110 becomes POLLIN with
    // POLLOUT.
    if (entries[i].events & 0x0300) e |= POLLIN;
    if (entries[i].events & 0x0010) e |= POLLOUT;
    p[i].events = e;
  }
  int r;
  do {
    r = ::poll(p.data(), p.size(), timeoutMs < 0 ? -1 : timeoutMs);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return Fail(err);
  for (size_t i = 0; i < count; ++i) {
    short w = 0;
    if (p[i].revents & POLLIN) w |= 0x0100;
    if (p[i].revents & POLLPRI) w |= 0x0200;
    if (p[i].revents & POLLOUT) w |= 0x0010;
    if (p[i].revents & POLLERR) w |= 0x0001;
    if (p[i].revents & POLLHUP) w |= 0x0002;
    if (p[i].revents & POLLNVAL) w |= 0x0004;
    entries[i].revents = w;
  }
  return r;
}

bool ParseIpv4(const char* text, uint32_t* addr) {
  in_addr a{};
  if (!text || ::inet_aton(text, &a) == 0) return false;
  *addr = a.s_addr;
  return true;
}

bool ResolveIpv4(const char* name, std::vector<uint32_t>* addrs, std::string* canonical, int* err) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Naming one socket type keeps getaddrinfo from listing the same address once for each type.
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* res = nullptr;
  int rc = ::getaddrinfo(name, nullptr, &hints, &res);
  if (rc != 0 || !res) {
    if (err) *err = rc == EAI_NONAME || rc == EAI_NODATA ? 11001 : 11002;
    return false;
  }
  *canonical = res->ai_canonname ? res->ai_canonname : name;
  for (addrinfo* p = res; p; p = p->ai_next) {
    if (p->ai_family != AF_INET || !p->ai_addr) continue;
    uint32_t a = reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr.s_addr;
    bool seen = false;
    // Addresses already in the list count as seen too, so the caller passes an empty list to get
    // this host's addresses alone.
    for (uint32_t x : *addrs) seen = seen || x == a;
    if (!seen) addrs->push_back(a);
  }
  ::freeaddrinfo(res);
  // The lookup worked but gave no IPv4 address, which has a code of its own.
  if (addrs->empty()) {
    if (err) *err = 11004;
    return false;
  }
  return true;
}

}  // namespace plat::net
