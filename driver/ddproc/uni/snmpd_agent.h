// Test helper: net-snmp's snmpd on a free loopback port, run as the current
// user with a configuration from the test tree, and snmpget as the oracle.
#pragma once

#include <cstdint>
#include <string>

class SnmpdAgent {
 public:
  // Starts snmpd with CONF_TEMPLATE (its @PORT@ replaced) and waits until it
  // answers, with a bounded number of tries; ok() tells whether it did.
  explicit SnmpdAgent(const std::string& confTemplate);
  ~SnmpdAgent();
  SnmpdAgent(const SnmpdAgent&) = delete;
  SnmpdAgent& operator=(const SnmpdAgent&) = delete;

  bool ok() const { return ready_; }
  uint16_t port() const { return port_; }
  // "127.0.0.1:<port>", as snmpget takes it
  std::string host() const;
  // "127.0.0.1;snmp=<port>", a device address naming SNMP's port
  std::string address() const { return "127.0.0.1;snmp=" + std::to_string(port_); }
  // snmpget's value of OID ("-Oqvn" form), or "" when it failed.
  std::string Get(const std::string& oid) const;

 private:
  int pid_ = -1;
  uint16_t port_ = 0;
  bool ready_ = false;
  std::string dir_;
};
