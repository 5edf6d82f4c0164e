/*
 * Exercises the Winsock calls and the wait budgets against real loopback sockets, so the kernel
 * takes part and no peer is faked. The first group checks version negotiation, address text, name
 * lookup, a datagram's way from send to recv, and the refusal of handles that are no sockets. The
 * second group checks that a budget ends an endless poll and that another thread can cancel one.
 * BoundSocket lets the system choose the port, so the tests need no fixed one. A test that makes
 * sockets closes them itself.
 */
#include "plat/winsock.h"

#include <gtest/gtest.h>

#include <cstring>

#include "plat/kernel.h"
#include "plat/netwait.h"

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
  // Port 0 asks the system for a free port; getsockname below finds out which one it chose.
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
    // Just the granted start-ups are counted, so just those are paired with a clean-up.
    if (c.result == 0) {
      EXPECT_EQ(WSACleanup(), 0);
    }
  }
  // The count is back at zero by now, so one more clean-up must fail. This relies on no other test
  // leaving a start-up open.
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

TEST(Winsock, InetAddrReadsDottedTextOnly) {
  EXPECT_EQ(inet_addr("127.0.0.1"), htonl(0x7F000001u));
  EXPECT_EQ(inet_addr("10.1.2.3"), htonl(0x0A010203u));
  // In turn: no text, a host name, five parts, and a part above 255.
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
  // Starts at a value that cannot be right, so the check shows that the call really stored 0.
  ULONG pending = 99;
  EXPECT_EQ(ioctlsocket(server, FIONREAD, &pending), 0);
  EXPECT_EQ(pending, 0u);

  ASSERT_EQ(send(client, "hello", 5, 0), 5);
  p.revents = 0;
  EXPECT_EQ(WSAPoll(&p, 1, 5000), 1);
  EXPECT_TRUE(p.revents & POLLRDNORM);
  EXPECT_EQ(ioctlsocket(server, FIONREAD, &pending), 0);
  // One datagram of five bytes is waiting, and FIONREAD leaves it in the queue for recv below.
  EXPECT_EQ(pending, 5u);
  // Zero-filled, so the five bytes received are followed by a NUL for the string comparison.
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
  // Family 23 stands for any family other than AF_INET.
  EXPECT_EQ(socket(23, SOCK_DGRAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
}

// A wait budget ends every network wait of its thread: an endless poll on a
// silent socket ends once the budget runs out, and what follows inside the
// budget answers at once.
TEST(WaitBudget, EndlessWaitsEndWithTheBudgetAndStayEnded) {
  u_short port = 0;
  SOCKET s = BoundSocket(&port);
  WSAPOLLFD p{s, POLLRDNORM, 0};
  EXPECT_EQ(plat::net::RemainingWaitMs(), INFINITE);
  {
    plat::net::WaitBudget outer(INFINITE);
    EXPECT_EQ(plat::net::RemainingWaitMs(), INFINITE);
    {
      plat::net::WaitBudget inner(20);
      // Some time has passed since the budget was made, so the rest may be below 20 but not above
      // it.
      EXPECT_LE(plat::net::RemainingWaitMs(), 20u);
      EXPECT_EQ(WSAPoll(&p, 1, -1), 0);  // would never end without the budget
      EXPECT_EQ(plat::net::RemainingWaitMs(), 0u);
    }
    // Spent inside: the whole work gives up, the outer budget too.
    EXPECT_EQ(plat::net::RemainingWaitMs(), 0u);
    // The outer budget has no deadline of its own. The wait still ends at once because the spent
    // mark belongs to the thread's record, which both budgets share.
    EXPECT_EQ(WSAPoll(&p, 1, -1), 0);
    EXPECT_FALSE(plat::net::WaitCancelled());
  }
  // The last budget is gone and its record with it, so the mark does not outlive the work.
  EXPECT_EQ(plat::net::RemainingWaitMs(), INFINITE);
  EXPECT_EQ(closesocket(s), 0);
}

// Shared between the test and the waiting thread. The test reads the results after the thread has
// ended, so they need no lock.
struct WaiterState {
  SOCKET socket;
  HANDLE ready;
  int result = 0, error = 0;
  bool cancelled = false;
};

DWORD WINAPI WaitForever(LPVOID arg) {
  auto* w = static_cast<WaiterState*>(arg);
  plat::net::WaitBudget budget(INFINITE);
  // Set after the budget exists, so that a cancel finds a record. Whether it comes before or
  // during the poll makes no difference: the mark or the readable descriptor ends the wait.
  SetEvent(w->ready);
  WSAPOLLFD p{w->socket, POLLRDNORM, 0};
  w->result = WSAPoll(&p, 1, -1);
  // Read right after the poll, before another call can replace the thread's last error.
  w->error = WSAGetLastError();
  w->cancelled = plat::net::WaitCancelled();
  return 0;
}

TEST(WaitBudget, AnotherThreadCancelsTheWaits) {
  u_short port = 0;
  WaiterState w{BoundSocket(&port), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  DWORD tid = 0;
  HANDLE thread = CreateThread(nullptr, 0, WaitForever, &w, 0, &tid);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(w.ready, INFINITE), WAIT_OBJECT_0);
  // A second handle shows that the cancel finds the thread by its id and not by the handle that
  // created it.
  HANDLE other = OpenThread(THREAD_TERMINATE, FALSE, tid);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(GetThreadId(other), tid);
  EXPECT_TRUE(CancelSynchronousIo(other));
  // Also keeps w alive long enough: the thread writes into this stack frame until it ends.
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(w.result, SOCKET_ERROR);
  EXPECT_EQ(w.error, WSAEINTR);
  EXPECT_TRUE(w.cancelled);
  // The thread holds no budget any more: nothing left to cancel.
  EXPECT_FALSE(CancelSynchronousIo(other));
  // The budget's destructor removed the record when the thread function returned, so the lookup
  // finds nothing.
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_FOUND));
  CloseHandle(other);
  CloseHandle(thread);
  CloseHandle(w.ready);
  closesocket(w.socket);
}

}  // namespace
