// Sockets: the Winsock names the driver calls, on POSIX sockets.
//
// The functions keep Winsock's arguments, results and error reporting: a
// failed call answers SOCKET_ERROR (or INVALID_SOCKET, or null) and leaves a
// WSA error code that WSAGetLastError (the thread's last error) gives.
//
// Several Winsock names (socket, connect, send, recv, inet_addr ...) are also
// POSIX names. So that the platform never replaces the C library's functions
// for the whole process, the platform exports them with the prefix plat_ws_
// and this header maps the Winsock names onto them with inline functions.
// A source that includes this header must not include the system's socket
// headers as well.
#pragma once

#include "plat/types.h"

typedef UINT_PTR SOCKET;
// u_short is the C library's own typedef of the same type; Winsock's u_long
// (32 bits) is written ULONG here, as the C library's u_long is 64 bits wide.
typedef unsigned short u_short;

#define INVALID_SOCKET (static_cast<SOCKET>(~static_cast<SOCKET>(0)))
#define SOCKET_ERROR (-1)

#define AF_INET 2
#define SOCK_STREAM 1
#define SOCK_DGRAM 2
#define IPPROTO_UDP 17
#define INADDR_NONE 0xFFFFFFFFu
#define INADDR_ANY 0u

// ioctlsocket commands.
#define FIONREAD 0x4004667Fu
#define FIONBIO 0x8004667Eu

// WSAPoll event bits.
#define POLLRDNORM 0x0100
#define POLLRDBAND 0x0200
#define POLLIN (POLLRDNORM | POLLRDBAND)
#define POLLWRNORM 0x0010
#define POLLOUT POLLWRNORM
#define POLLERR 0x0001
#define POLLHUP 0x0002
#define POLLNVAL 0x0004

// Winsock error codes.
#define WSABASEERR 10000
#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAENOTSOCK 10038
#define WSAEMSGSIZE 10040
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAENOTCONN 10057
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAEHOSTUNREACH 10065
#define WSASYSNOTREADY 10091
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED 10093
#define WSAHOST_NOT_FOUND 11001
#define WSANO_DATA 11004

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

// 64-bit layout of the start-up record.
struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
};
typedef WSADATA* LPWSADATA;

struct in_addr {
  ULONG s_addr;  // network byte order
};

struct sockaddr {
  u_short sa_family;
  char sa_data[14];
};

struct sockaddr_in {
  short sin_family;
  u_short sin_port;  // network byte order
  in_addr sin_addr;
  char sin_zero[8];
};
static_assert(sizeof(sockaddr_in) == 16);

struct hostent {
  char* h_name;
  char** h_aliases;
  short h_addrtype;
  short h_length;
  char** h_addr_list;
};

struct WSAPOLLFD {
  SOCKET fd;
  SHORT events;
  SHORT revents;
};

extern "C" {
PLATAPI int WINAPI WSAStartup(WORD version, LPWSADATA data);
PLATAPI int WINAPI WSACleanup();
PLATAPI int WINAPI WSAGetLastError();
PLATAPI void WINAPI WSASetLastError(int error);
PLATAPI int WINAPI WSAPoll(WSAPOLLFD* fds, ULONG count, INT timeoutMs);
PLATAPI int WINAPI closesocket(SOCKET s);
PLATAPI int WINAPI ioctlsocket(SOCKET s, long cmd, ULONG* arg);

PLATAPI SOCKET WINAPI plat_ws_socket(int af, int type, int protocol);
PLATAPI int WINAPI plat_ws_connect(SOCKET s, const sockaddr* name, int length);
PLATAPI int WINAPI plat_ws_bind(SOCKET s, const sockaddr* name, int length);
PLATAPI int WINAPI plat_ws_getsockname(SOCKET s, sockaddr* name, int* length);
PLATAPI int WINAPI plat_ws_send(SOCKET s, const char* buf, int length, int flags);
PLATAPI int WINAPI plat_ws_recv(SOCKET s, char* buf, int length, int flags);
PLATAPI ULONG WINAPI plat_ws_inet_addr(const char* text);
PLATAPI hostent* WINAPI plat_ws_gethostbyname(const char* name);
}

inline SOCKET socket(int af, int type, int protocol) { return plat_ws_socket(af, type, protocol); }
inline int connect(SOCKET s, const sockaddr* name, int length) { return plat_ws_connect(s, name, length); }
inline int bind(SOCKET s, const sockaddr* name, int length) { return plat_ws_bind(s, name, length); }
inline int getsockname(SOCKET s, sockaddr* name, int* length) { return plat_ws_getsockname(s, name, length); }
inline int send(SOCKET s, const char* buf, int length, int flags) { return plat_ws_send(s, buf, length, flags); }
inline int recv(SOCKET s, char* buf, int length, int flags) { return plat_ws_recv(s, buf, length, flags); }
inline ULONG inet_addr(const char* text) { return plat_ws_inet_addr(text); }
inline hostent* gethostbyname(const char* name) { return plat_ws_gethostbyname(name); }

constexpr u_short htons(u_short v) { return static_cast<u_short>((v << 8) | (v >> 8)); }
constexpr u_short ntohs(u_short v) { return htons(v); }
constexpr ULONG htonl(ULONG v) {
  return ((v & 0xFFu) << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
}
constexpr ULONG ntohl(ULONG v) { return htonl(v); }
