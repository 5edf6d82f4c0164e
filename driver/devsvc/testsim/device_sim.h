// A scriptable device web service for tests and benchmarks: an HTTP server
// on a loopback port of its own that speaks the access library's JSON
// protocol (../README.md), in plain text and over TLS with a certificate of
// its own (made when it starts, signed by nobody), on the same port. Each
// operation has a built-in answer from the device state below; a script
// replaces it (another answer, a delay, a slow trickle, an HTTP error, a raw
// body) or makes the device silent. Every request is logged in order with
// the credentials it carried and whether it came over TLS; passwords are
// never logged, only whether they came and matched.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace devsim {

struct Script {
  int delayMs = 0;          // wait before answering (ends early when the simulator stops)
  int dribbleMs = 0;        // send the answer a byte at a time, this long apart
  bool silent = false;      // read the request, never answer
  int httpStatus = 200;     // another status answers with an empty body
  std::string raw;          // when not empty, the body sent as it is
  nlohmann::json answer;    // when an object, the answer sent in place of the built-in one
};

struct LogEntry {
  std::string op;
  std::string session;
  std::string user;            // "user" of a login
  bool tls = false;            // the request came over TLS
  bool passwordSent = false;   // a user, department or driver password came with the request
  bool passwordOk = false;     // and it matched the device's
  nlohmann::json request;      // the request with every password removed
};

// Which connections the device takes: plain HTTP only, both (the default),
// or TLS only. A connection of the other kind is closed at once.
enum class Tls { kOff, kBoth, kOnly };

class DeviceSim {
 public:
  DeviceSim();
  ~DeviceSim();
  DeviceSim(const DeviceSim&) = delete;
  DeviceSim& operator=(const DeviceSim&) = delete;

  uint16_t port() const { return port_; }
  // The device's address as a printer names it ("127.0.0.1;devsvc=PORT").
  std::string address() const { return "127.0.0.1;devsvc=" + std::to_string(port_); }
  // The SHA-256 of the device's certificate, 64 lower-case hex digits.
  const std::string& fingerprint() const { return fingerprint_; }
  // The address with the device's certificate pinned (what the user
  // interface library passes once the administrator trusts the device).
  std::string trustedAddress() const { return address() + ";pin=" + fingerprint_; }

  // Scripts an operation ("login", "authCapability", ...) until cleared.
  void SetScript(const std::string& op, Script s);
  void ClearScripts();
  // Every operation silent.
  void SetSilent(bool silent);

  std::vector<LogEntry> Log();
  std::vector<std::string> Ops();  // the operations of the log, in order
  void ClearLog();

  // Device state read by the built-in answers (set before the calls).
  Tls tls = Tls::kBoth;
  // The access mode the configuration check answers; -1: 1 unless tls is
  // kOff.
  int accessMode = -1;
  std::string user = "alice";
  std::string password = "s3cret";
  std::string departmentPassword = "dept-pw";
  std::string driverPassword = "drv-pw";
  bool driverAccount = true;
  bool refused = false;
  nlohmann::json capability = {{"authType", "Device"},
                               {"accountTrack", "None"},
                               {"noCredential", false},
                               {"controlNumber", 7},
                               {"servers", nlohmann::json::array({{{"number", 2}, {"name", "Main"}},
                                                                  {{"number", 5}, {"name", "Backup"}}})}};
  std::string encryptionType = "UserDefined";
  std::string encryptionKey = "0123456789ABCDEFGHIJ";
  // Bytes of the block answers by operation ("fileInfo:9", "permanentSetting",
  // "middleServerSetting", "abbr", or "abbr:101" for the abbreviated-dial
  // page from entry 101); absent ones answer a short pattern.
  std::map<std::string, std::vector<uint8_t>> blocks;
  // The number of abbreviated-dial entries the device says it holds.
  int abbrTotal = 3;

 private:
  struct Tls_;
  void Serve();
  void Handle(int fd);
  nlohmann::json Answer(const std::string& op, const nlohmann::json& req, LogEntry& entry);
  bool WaitStop(int fd, int ms);  // true when stopping or the peer went away

  int listen_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  Tls_* tls_ = nullptr;
  std::string fingerprint_;
  std::mutex mu_;
  std::map<std::string, Script> scripts_;
  bool silent_ = false;
  std::vector<LogEntry> log_;
  int sessions_ = 0;
  std::thread thread_;
};

}  // namespace devsim
