#include "device_sim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

using nlohmann::json;

namespace devsim {
namespace {

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : bytes) {
    s += d[b >> 4];
    s += d[b & 15];
  }
  return s;
}

void SendAll(int fd, const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;
    off += size_t(n);
  }
}

}  // namespace

DeviceSim::DeviceSim() {
  listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_ < 0 || pipe(wake_) != 0) throw std::runtime_error("simulator socket");
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(sa);
  if (bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 || listen(listen_, 16) != 0 ||
      getsockname(listen_, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
    throw std::runtime_error("simulator bind");
  port_ = ntohs(sa.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

DeviceSim::~DeviceSim() {
  char c = 1;
  (void)!write(wake_[1], &c, 1);
  thread_.join();
  close(listen_);
  close(wake_[0]);
  close(wake_[1]);
}

void DeviceSim::SetScript(const std::string& op, Script s) {
  std::lock_guard<std::mutex> g(mu_);
  scripts_[op] = std::move(s);
}

void DeviceSim::ClearScripts() {
  std::lock_guard<std::mutex> g(mu_);
  scripts_.clear();
  silent_ = false;
}

void DeviceSim::SetSilent(bool silent) {
  std::lock_guard<std::mutex> g(mu_);
  silent_ = silent;
}

std::vector<LogEntry> DeviceSim::Log() {
  std::lock_guard<std::mutex> g(mu_);
  return log_;
}

std::vector<std::string> DeviceSim::Ops() {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<std::string> ops;
  for (const auto& e : log_) ops.push_back(e.op);
  return ops;
}

void DeviceSim::ClearLog() {
  std::lock_guard<std::mutex> g(mu_);
  log_.clear();
}

bool DeviceSim::WaitStop(int fd, int ms) {
  pollfd p[2] = {{wake_[0], POLLIN, 0}, {fd, POLLIN, 0}};
  int n = poll(p, 2, ms);
  if (n <= 0) return false;
  if (p[0].revents) return true;
  char c;
  return recv(fd, &c, 1, MSG_PEEK) <= 0;  // the client closed
}

void DeviceSim::Serve() {
  for (;;) {
    pollfd p[2] = {{wake_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    if (p[0].revents) return;
    int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Handle(fd);
    close(fd);
  }
}

void DeviceSim::Handle(int fd) {
  std::string in;
  size_t headerEnd = std::string::npos;
  size_t contentLength = 0;
  char buf[65536];
  for (;;) {
    if (headerEnd != std::string::npos && in.size() >= headerEnd + 4 + contentLength) break;
    pollfd p[2] = {{wake_[0], POLLIN, 0}, {fd, POLLIN, 0}};
    if (poll(p, 2, -1) <= 0 || p[0].revents) return;
    ssize_t n = recv(fd, buf, sizeof(buf), 0);
    if (n <= 0) return;
    in.append(buf, size_t(n));
    if (headerEnd == std::string::npos) {
      headerEnd = in.find("\r\n\r\n");
      if (headerEnd != std::string::npos) {
        std::string head = in.substr(0, headerEnd);
        for (auto& ch : head) ch = char(tolower(ch));
        size_t at = head.find("content-length:");
        if (at != std::string::npos) contentLength = std::stoul(head.substr(at + 15));
      }
    }
  }
  // "POST /devsvc/OP HTTP/1.1"
  std::string line = in.substr(0, in.find("\r\n"));
  size_t a = line.find("/devsvc/"), b = line.rfind(' ');
  std::string op = (a == std::string::npos || b <= a) ? "" : line.substr(a + 8, b - a - 8);
  json req = json::parse(in.substr(headerEnd + 4, contentLength), nullptr, false);
  if (req.is_discarded() || !req.is_object()) req = json::object();

  Script script;
  bool scripted = false, silent;
  LogEntry entry;
  entry.op = op;
  entry.session = req.value("session", "");
  json answer;
  {
    std::lock_guard<std::mutex> g(mu_);
    silent = silent_;
    auto it = scripts_.find(op);
    if (it != scripts_.end()) {
      script = it->second;
      scripted = true;
    }
    answer = Answer(op, req, entry);
    log_.push_back(entry);
  }
  if (silent || (scripted && script.silent)) {
    // Hold the connection until the client gives up or the simulator stops.
    while (!WaitStop(fd, -1)) {
      char sink[4096];
      if (recv(fd, sink, sizeof(sink), MSG_DONTWAIT) == 0) return;
    }
    return;
  }
  if (scripted && script.delayMs > 0 && WaitStop(fd, script.delayMs)) return;
  std::string body;
  int status = scripted ? script.httpStatus : 200;
  if (status == 200) {
    if (scripted && !script.raw.empty())
      body = script.raw;
    else if (scripted && script.answer.is_object())
      body = script.answer.dump();
    else
      body = answer.dump();
  }
  std::string out = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
                    "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nConnection: close\r\n\r\n" + body;
  SendAll(fd, out);
}

json DeviceSim::Answer(const std::string& op, const json& req, LogEntry& entry) {
  json logged = req;
  auto checkPassword = [&](const char* key, const std::string& expected) -> bool {
    if (!req.contains(key)) return true;
    entry.passwordSent = true;
    bool ok = req[key].is_string() && req[key].get<std::string>() == expected;
    logged.erase(key);
    return ok;
  };
  json answer = {{"result", 0}};
  if (op == "configurationCheck") {
    answer["port"] = port_;
    answer["accessMode"] = 0;
    answer["refused"] = refused;
    answer["driverAccount"] = driverAccount;
  } else if (op == "accessInit") {
    answer["session"] = "S" + std::to_string(++sessions_);
  } else if (op == "login") {
    entry.user = req.value("user", "");
    bool ok = checkPassword("password", password);
    if (!req.value("department", "").empty()) ok = checkPassword("departmentPassword", departmentPassword) && ok;
    logged.erase("departmentPassword");
    entry.passwordOk = entry.passwordSent && ok;
    if (req.value("noParameters", false)) {
      // a device that takes logins without credentials
    } else if (!ok || entry.user != user) {
      answer = {{"result", 4}, {"detail", entry.user != user ? "AuthIllegalAccount" : "AuthIllegalPassword"}};
    }
  } else if (op == "authCapability") {
    answer.update(capability);
  } else if (op.size() > 9 && op.compare(op.size() - 9, 9, "ForDriver") == 0 &&
             !(entry.passwordOk = checkPassword("driverPassword", driverPassword))) {
    answer = {{"result", 4}, {"detail", "GeneralPasswordMismatch"}};
  } else if (op.rfind("encryptionSetting", 0) == 0) {
    answer["type"] = encryptionType;
    answer["key"] = encryptionKey;
  } else if (op.rfind("fileInfo", 0) == 0 || op.rfind("permanentSetting", 0) == 0 || op == "middleServerSetting" ||
             op == "abbr") {
    std::string key = op.rfind("fileInfo", 0) == 0 ? "fileInfo:" + std::to_string(req.value("kind", 0))
                      : op.rfind("permanentSetting", 0) == 0 ? "permanentSetting"
                                                              : op;
    auto it = blocks.find(key);
    answer["data"] = Hex(it != blocks.end() ? it->second : std::vector<uint8_t>{1, 2, 3, 4});
  } else if (op == "abbrConfiguration") {
    answer["total"] = 3;
  } else if (op == "logout" || op == "accessEnd") {
  } else {
    answer = {{"result", 2}};
  }
  entry.request = logged;
  return answer;
}

}  // namespace devsim
