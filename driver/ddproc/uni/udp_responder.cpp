/*
 * Runs a background thread that answers UDP datagrams on the loopback address from a callback and
 * keeps a copy of each one. The constructor binds the socket and opens a pipe before it starts the
 * thread; the destructor writes to the pipe, joins the thread and only then closes the
 * descriptors. The list of requests is shared under one mutex, with a condition variable for
 * callers waiting for a count.
 */
#include "udp_responder.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

struct UdpResponder::State {
  int fd = -1;
  int wake[2] = {-1, -1};
  Script script;
  mutable std::mutex mu;
  mutable std::condition_variable arrived;
  std::vector<Datagram> requests;
  std::thread thread;

  void Run() {
    for (;;) {
      pollfd p[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      if (poll(p, 2, -1) < 0) continue;
      // Checked before the socket, so a stop wins over a waiting datagram.
      if (p[1].revents) return;
      // Larger than any UDP payload, so nothing is cut off.
      uint8_t buf[65536];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) continue;
      Datagram d(buf, buf + n);
      int index;
      {
        std::lock_guard<std::mutex> l(mu);
        requests.push_back(d);
        index = static_cast<int>(requests.size()) - 1;
      }
      // The lock is already released, so a slow script does not block readers, and a waiter may
      // see the request before its answer is sent.
      arrived.notify_all();
      for (const Datagram& r : script(d, index))
        sendto(fd, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }
};

UdpResponder::UdpResponder(Script script) : state_(new State) {
  state_->script = std::move(script);
  state_->fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (state_->fd < 0 || bind(state_->fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || pipe(state_->wake) != 0)
    throw std::runtime_error("responder socket");
  socklen_t len = sizeof a;
  // The socket was bound to port 0, so the system chose the port.
  getsockname(state_->fd, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  state_->thread = std::thread([s = state_.get()] { s->Run(); });
}

UdpResponder::~UdpResponder() {
  char c = 0;
  if (write(state_->wake[1], &c, 1) != 1) {
  }
  state_->thread.join();
  close(state_->fd);
  close(state_->wake[0]);
  close(state_->wake[1]);
}

std::vector<Datagram> UdpResponder::requests() const {
  std::lock_guard<std::mutex> l(state_->mu);
  return state_->requests;
}

size_t UdpResponder::WaitForRequests(size_t count, int timeoutMs) const {
  std::unique_lock<std::mutex> l(state_->mu);
  state_->arrived.wait_for(l, std::chrono::milliseconds(timeoutMs),
                           [&] { return state_->requests.size() >= count; });
  return state_->requests.size();
}

uint16_t FreeUdpPort() {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}
