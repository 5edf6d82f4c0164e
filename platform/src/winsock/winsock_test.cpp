#include "plat/winsock.h"

#include <gtest/gtest.h>

#include <cstring>

#include "plat/kernel.h"

namespace {

sockaddr_in Loopback(u_short port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = inet_addr("127.0.0.1");
  a.sin_port = htons(port);
  return a;
}

// A datagram socket bound to a free loopback port.
SOCKET BoundSocket(u_short* port) {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  EXPECT_NE(s, INVALID_SOCKET);
  sockaddr_in a = Loopback(0);
  EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  int len = sizeof a;
  EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
  *port = ntohs(a.sin_port);
  return s;
}

TEST(Winsock, StartupGrantsTheVersionAskedUpToTwoTwo) {
  struct {
    WORD asked, granted;
    int result;
  } cases[] = {{MAKEWORD(1, 1), MAKEWORD(1, 1), 0},
               {MAKEWORD(2, 2), MAKEWORD(2, 2), 0},
               {MAKEWORD(3, 0), MAKEWORD(2, 2), 0},
               {MAKEWORD(0, 5), MAKEWORD(2, 2), WSAVERNOTSUPPORTED}};
  for (auto& c : cases) {
    WSADATA d;
    EXPECT_EQ(WSAStartup(c.asked, &d), c.result);
    EXPECT_EQ(d.wVersion, c.granted);
    if (c.result == 0) {
      EXPECT_EQ(WSACleanup(), 0);
    }
  }
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

TEST(Winsock, InetAddrReadsDottedTextOnly) {
  EXPECT_EQ(inet_addr("127.0.0.1"), htonl(0x7F000001u));
  EXPECT_EQ(inet_addr("10.1.2.3"), htonl(0x0A010203u));
  for (const char* bad : {"", "printer.example", "1.2.3.4.5", "300.1.1.1"}) EXPECT_EQ(inet_addr(bad), INADDR_NONE) << bad;
}

TEST(Winsock, GetHostByNameResolvesLocalhost) {
  hostent* h = gethostbyname("localhost");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->h_addrtype, AF_INET);
  ASSERT_NE(h->h_addr_list[0], nullptr);
  ULONG a;
  std::memcpy(&a, h->h_addr_list[0], 4);
  EXPECT_EQ(ntohl(a) >> 24, 127u);
}

TEST(Winsock, ConnectedDatagramsArriveAndArePolledWithATimeout) {
  u_short port = 0;
  SOCKET server = BoundSocket(&port);
  SOCKET client = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to = Loopback(port);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);

  // Nothing pending yet: a poll with a short time-out answers 0.
  WSAPOLLFD p{server, POLLRDNORM, 0};
  EXPECT_EQ(WSAPoll(&p, 1, 10), 0);
  ULONG pending = 99;
  EXPECT_EQ(ioctlsocket(server, FIONREAD, &pending), 0);
  EXPECT_EQ(pending, 0u);

  ASSERT_EQ(send(client, "hello", 5, 0), 5);
  p.revents = 0;
  EXPECT_EQ(WSAPoll(&p, 1, 5000), 1);
  EXPECT_TRUE(p.revents & POLLRDNORM);
  EXPECT_EQ(ioctlsocket(server, FIONREAD, &pending), 0);
  EXPECT_EQ(pending, 5u);
  char buf[16] = {};
  EXPECT_EQ(recv(server, buf, sizeof buf, 0), 5);
  EXPECT_STREQ(buf, "hello");
  EXPECT_EQ(closesocket(client), 0);
  EXPECT_EQ(closesocket(server), 0);
}

TEST(Winsock, ForeignHandlesAreRefused) {
  EXPECT_EQ(closesocket(INVALID_SOCKET), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  // Descriptor 0 is no socket: closesocket must leave it alone.
  EXPECT_EQ(closesocket(0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  char b[4];
  EXPECT_EQ(recv(INVALID_SOCKET, b, 4, 0), SOCKET_ERROR);
  EXPECT_EQ(socket(23, SOCK_DGRAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
}

}  // namespace
