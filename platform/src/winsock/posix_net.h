// The POSIX side of the socket service, with plain types only, so that the
// Winsock side (winsock.cpp) never sees the system's socket headers. Every
// call answers -1 on failure and stores the matching Winsock error code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat::net {

// Winsock socket types 1 (stream) and 2 (datagram), IPv4 only.
int Socket(int type, int* err);
int Close(int fd, int* err);
bool IsSocket(int fd);
// Addresses and ports in network byte order.
int Connect(int fd, uint32_t addr, uint16_t port, int* err);
int Bind(int fd, uint32_t addr, uint16_t port, int* err);
int LocalName(int fd, uint32_t* addr, uint16_t* port, int* err);
long Send(int fd, const void* buf, size_t n, int flags, int* err);
long Recv(int fd, void* buf, size_t n, int flags, int* err);
int PendingBytes(int fd, uint32_t* n, int* err);
int SetNonBlocking(int fd, bool on, int* err);

// One entry of a poll: Winsock event bits in and out.
struct PollEntry {
  int fd;
  short events;
  short revents;
};
int Poll(PollEntry* entries, size_t count, int timeoutMs, int* err);

// Dotted IPv4 text (the forms inet_addr takes) to an address.
bool ParseIpv4(const char* text, uint32_t* addr);
// Host name to its IPv4 addresses and canonical name; Winsock error on failure.
bool ResolveIpv4(const char* name, std::vector<uint32_t>* addrs, std::string* canonical, int* err);

}  // namespace plat::net
