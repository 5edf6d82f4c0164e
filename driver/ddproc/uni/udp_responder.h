// Test helper: a scripted UDP responder on a free loopback port. Each
// datagram it receives is handed to the script, whose answer (zero or more
// datagrams) is sent back to the sender. Plain types only, so that tests that
// include the Winsock header can use it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

using Datagram = std::vector<uint8_t>;

class UdpResponder {
 public:
  using Script = std::function<std::vector<Datagram>(const Datagram& request, int index)>;
  explicit UdpResponder(Script script);
  ~UdpResponder();
  UdpResponder(const UdpResponder&) = delete;
  UdpResponder& operator=(const UdpResponder&) = delete;

  uint16_t port() const { return port_; }
  // The requests received so far.
  std::vector<Datagram> requests() const;
  // The number of requests received once COUNT have come or TIMEOUT_MS have
  // passed: a datagram sent just before a client gives up may still be on
  // its way to this thread.
  size_t WaitForRequests(size_t count, int timeoutMs) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  uint16_t port_ = 0;
};

// A port on 127.0.0.1 that nothing listens on at the moment of the call.
uint16_t FreeUdpPort();
