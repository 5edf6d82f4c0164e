/*
 * Runs a small HTTP and HTTPS server on a loopback port, on one background thread that takes
 * connections one after another. Serve accepts a connection, Handle reads one request from it, has
 * Answer build the reply from the device state and applies any script, and Serve closes it. The
 * scripts, the log and the silent switch are shared with the calling threads under mu_. The byte
 * the destructor writes to the wake_ pipe is never read back, so every later poll on the server
 * thread sees the stop as well.
 */
#include "device_sim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

using nlohmann::json;

namespace devsim {

// The device's own certificate (a fresh key, signed by itself) and the
// server context that presents it.
struct DeviceSim::Tls_ {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  SSL_CTX* ctx = nullptr;
  // OpenSSL's free functions accept null, so a half-filled object can be destroyed. The context
  // holds its own references to the certificate and the key, so each pointer here still has to be
  // released.
  ~Tls_() {
    SSL_CTX_free(ctx);
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

namespace {

std::string Hex(const uint8_t* bytes, size_t n) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[bytes[i] >> 4];
    s += d[bytes[i] & 15];
  }
  return s;
}

std::string Hex(const std::vector<uint8_t>& bytes) { return Hex(bytes.data(), bytes.size()); }

// One connection, plain or TLS.
struct Stream {
  int fd;
  SSL* ssl;
  int wake;
  // Reads some bytes: 0 when the peer closed, -1 on an error or a stop.
  long Read(char* buf, size_t n) {
    // Bytes OpenSSL has already decrypted no longer show on the socket, so the poll is skipped
    // while some are pending; it could otherwise wait for data that has already come.
    if (!ssl || SSL_pending(ssl) == 0) {
      pollfd p[2] = {{wake, POLLIN, 0}, {fd, POLLIN, 0}};
      if (poll(p, 2, -1) <= 0 || p[0].revents) return -1;
    }
    if (ssl) {
      int r = SSL_read(ssl, buf, int(n));
      // A TLS error comes back as 0, like a close. Handle ends the request on any value below 1.
      return r > 0 ? r : 0;
    }
    return recv(fd, buf, n, 0);
  }
  void Write(const std::string& data) {
    size_t off = 0;
    // One call may take only part of the data, so the loop goes on from off. After a failed write
    // the rest is dropped and the caller is not told.
    while (off < data.size()) {
      long n = ssl ? SSL_write(ssl, data.data() + off, int(data.size() - off))
                   : send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += size_t(n);
    }
  }
};

}  // namespace

DeviceSim::DeviceSim() {
  tls_ = new Tls_;
  tls_->key = EVP_EC_gen("P-256");
  tls_->cert = X509_new();
  X509* x = tls_->cert;
  uint64_t serial = 0;
  if (!tls_->key || !x || RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial) != 1)
    throw std::runtime_error("simulator key");
  // X.509 counts versions from zero, so 2 means version 3. The fields have to be set before
  // X509_sign, because the signature covers them.
  X509_set_version(x, 2);
  // The shift clears the top bit, which keeps the serial a positive number within eight bytes.
  ASN1_INTEGER_set_uint64(X509_get_serialNumber(x), serial >> 1);
  // The validity starts an hour back, so a client whose clock runs slightly behind still finds the
  // certificate valid.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24 * 365);
  X509_set_pubkey(x, tls_->key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("device"), -1, -1, 0);
  X509_set_issuer_name(x, name);
  if (!X509_sign(x, tls_->key, EVP_sha256())) throw std::runtime_error("simulator certificate");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // The digest covers the whole encoded certificate, so a client that hashes the certificate it
  // was shown gets the same value.
  X509_digest(x, EVP_sha256(), digest, &n);
  fingerprint_ = Hex(digest, n);
  tls_->ctx = SSL_CTX_new(TLS_server_method());
  if (!tls_->ctx || SSL_CTX_use_certificate(tls_->ctx, x) != 1 || SSL_CTX_use_PrivateKey(tls_->ctx, tls_->key) != 1)
    throw std::runtime_error("simulator TLS");

  listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_ < 0 || pipe(wake_) != 0) throw std::runtime_error("simulator socket");
  // The port stays 0 here, so the system picks a free one at bind and getsockname reads it back.
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(sa);
  if (bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 || listen(listen_, 16) != 0 ||
      getsockname(listen_, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
    throw std::runtime_error("simulator bind");
  port_ = ntohs(sa.sin_port);
  // Started last, because the server thread uses the socket, the pipe, the port and the TLS
  // context as soon as it runs.
  thread_ = std::thread([this] { Serve(); });
}

DeviceSim::~DeviceSim() {
  // The order matters: wake the thread, join it, and only then close the descriptors and free the
  // TLS state it was using.
  char c = 1;
  (void)!write(wake_[1], &c, 1);
  thread_.join();
  close(listen_);
  close(wake_[0]);
  close(wake_[1]);
  delete tls_;
}

// Replaces any earlier script for the operation. Handle copies the script once it has read a
// request, so a change here does not affect a request already being answered.
void DeviceSim::SetScript(const std::string& op, Script s) {
  std::lock_guard<std::mutex> g(mu_);
  scripts_[op] = std::move(s);
}

// Also ends the silence set by SetSilent.
void DeviceSim::ClearScripts() {
  std::lock_guard<std::mutex> g(mu_);
  scripts_.clear();
  silent_ = false;
}

// Handle reads the switch once per request, so turning it off does not release a connection that
// is already being held.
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

// Waits up to ms, or without limit for -1. False means the time ran out, the poll failed or the
// client sent more bytes; those bytes are only peeked at and stay in the socket.
bool DeviceSim::WaitStop(int fd, int ms) {
  pollfd p[2] = {{wake_[0], POLLIN, 0}, {fd, POLLIN, 0}};
  int n = poll(p, 2, ms);
  if (n <= 0) return false;
  if (p[0].revents) return true;
  char c;
  return recv(fd, &c, 1, MSG_PEEK) <= 0;  // the client closed
}

void DeviceSim::Serve() {
  // TLS writes to a client that went away raise SIGPIPE on this thread: it
  // is kept blocked here, so such a write fails instead.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  for (;;) {
    pollfd p[2] = {{wake_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    if (p[0].revents) return;
    int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Runs to the end before the next accept, so a delayed or silent operation keeps later clients
    // waiting in the listen queue.
    Handle(fd);
    close(fd);
  }
}

void DeviceSim::Handle(int fd) {
  // The first byte tells a TLS handshake (a handshake record) from HTTP.
  {
    pollfd p[2] = {{wake_[0], POLLIN, 0}, {fd, POLLIN, 0}};
    if (poll(p, 2, -1) <= 0 || p[0].revents) return;
  }
  unsigned char first = 0;
  // Peeking leaves the byte in the socket, where SSL_accept or the first plain read still needs
  // it.
  if (recv(fd, &first, 1, MSG_PEEK) != 1) return;
  const bool overTls = first == 0x16;
  Tls mode;
  {
    std::lock_guard<std::mutex> g(mu_);
    mode = tls;
  }
  if ((overTls && mode == Tls::kOff) || (!overTls && mode == Tls::kOnly)) return;  // not spoken here
  SSL* ssl = nullptr;
  if (overTls) {
    ssl = SSL_new(tls_->ctx);
    if (!ssl || SSL_set_fd(ssl, fd) != 1 || SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      return;
    }
  }
  // Frees the TLS object on each return below. SSL_set_fd leaves the descriptor to its owner, so
  // Serve still closes it.
  struct SslScope {
    SSL* s;
    ~SslScope() { SSL_free(s); }
  } sslScope{ssl};
  Stream io{fd, ssl, wake_[0]};

  std::string in;
  size_t headerEnd = std::string::npos;
  size_t contentLength = 0;
  char buf[65536];
  for (;;) {
    // The 4 is the blank line's CRLF pair: with headerEnd at 100 and a length of 20, the request
    // is complete at 124 bytes.
    if (headerEnd != std::string::npos && in.size() >= headerEnd + 4 + contentLength) break;
    long n = io.Read(buf, sizeof(buf));
    if (n <= 0) return;
    in.append(buf, size_t(n));
    if (headerEnd == std::string::npos) {
      headerEnd = in.find("\r\n\r\n");
      if (headerEnd != std::string::npos) {
        std::string head = in.substr(0, headerEnd);
        // Header names are case-insensitive, so the search runs on a lower-case copy.
        for (auto& ch : head) ch = char(tolower(ch));
        size_t at = head.find("content-length:");
        if (at != std::string::npos) contentLength = std::stoul(head.substr(at + 15));
      }
    }
  }
  // "POST /devsvc/OP HTTP/1.1"
  std::string line = in.substr(0, in.find("\r\n"));
  // For "POST /devsvc/login HTTP/1.1" a is 5 and b is 18, so five characters from 13 on give
  // "login".
  size_t a = line.find("/devsvc/"), b = line.rfind(' ');
  std::string op = (a == std::string::npos || b <= a) ? "" : line.substr(a + 8, b - a - 8);
  // Parsing without exceptions: a body that is not a JSON object counts as an empty one.
  json req = json::parse(in.substr(headerEnd + 4, contentLength), nullptr, false);
  if (req.is_discarded() || !req.is_object()) req = json::object();

  Script script;
  bool scripted = false, silent;
  LogEntry entry;
  entry.op = op;
  entry.tls = overTls;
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
    // Runs for scripted and silent operations too, so the session counter and the password flags
    // move on whatever is sent back. Answer reads sessions_ and the device state and relies on
    // this lock.
    answer = Answer(op, req, entry);
    // Logged before anything is sent, so a client that has its answer already finds the entry in
    // the log.
    log_.push_back(entry);
  }
  if (silent || (scripted && script.silent)) {
    // Hold the connection until the client gives up or the simulator stops.
    while (!WaitStop(fd, -1)) {
      // WaitStop returns false while unread bytes are waiting; they are drained here, or the loop
      // would spin on them.
      char sink[4096];
      if (recv(fd, sink, sizeof(sink), MSG_DONTWAIT) == 0) return;
    }
    return;
  }
  if (scripted && script.delayMs > 0 && WaitStop(fd, script.delayMs)) return;
  std::string body;
  int status = scripted ? script.httpStatus : 200;
  // A raw body goes before a scripted answer, and that before the built-in one.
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
  if (scripted && script.dribbleMs > 0) {
    // Headers trickle as well as the body: 150 bytes at 10 ms each take about a second and a half.
    for (char c : out) {
      io.Write(std::string(1, c));
      if (WaitStop(fd, script.dribbleMs)) return;
    }
    return;
  }
  io.Write(out);
}

json DeviceSim::Answer(const std::string& op, const json& req, LogEntry& entry) {
  json logged = req;
  // Compares one password and removes it from the logged copy. A request without the key passes,
  // and an empty string is compared but does not count as sent.
  auto checkPassword = [&](const char* key, const std::string& expected) -> bool {
    if (!req.contains(key)) return true;
    if (!req[key].is_string() || !req[key].get<std::string>().empty()) entry.passwordSent = true;
    bool ok = req[key].is_string() && req[key].get<std::string>() == expected;
    logged.erase(key);
    return ok;
  };
  json answer = {{"result", 0}};
  if (op == "configurationCheck") {
    answer["port"] = port_;
    // With accessMode at -1, the answer is 0 when TLS is off and 1 otherwise.
    answer["accessMode"] = accessMode >= 0 ? accessMode : (tls == Tls::kOff ? 0 : 1);
    answer["refused"] = refused;
    answer["driverAccount"] = driverAccount;
  } else if (op == "accessInit") {
    answer["session"] = "S" + std::to_string(++sessions_);
  } else if (op == "login") {
    entry.user = req.value("user", "");
    bool ok = checkPassword("password", password);
    // The call stands before && ok so that it runs even after a wrong user password; it sets the
    // log flag and removes the key.
    if (!req.value("department", "").empty()) ok = checkPassword("departmentPassword", departmentPassword) && ok;
    logged.erase("departmentPassword");
    entry.passwordOk = entry.passwordSent && ok;
    if (req.value("noParameters", false) || req.value("middleServer", false)) {
      // a device that takes logins without credentials, or a middle
      // server's answers
    } else if (!ok || entry.user != user) {
      // A wrong user is reported ahead of a wrong password when both are wrong.
      answer = {{"result", 4}, {"detail", entry.user != user ? "AuthIllegalAccount" : "AuthIllegalPassword"}};
    }
  } else if (op == "authCapability") {
    answer.update(capability);
  } else if (op.size() > 9 && op.compare(op.size() - 9, 9, "ForDriver") == 0 &&
             !(entry.passwordOk = checkPassword("driverPassword", driverPassword))) {
    // Reached only when the driver password fails. The condition above makes the check, and on a
    // match the chain goes on, so "encryptionSettingForDriver" is then answered by the
    // encryptionSetting branch.
    answer = {{"result", 4}, {"detail", "GeneralPasswordMismatch"}};
  } else if (op.rfind("encryptionSetting", 0) == 0) {
    answer["type"] = encryptionType;
    answer["key"] = encryptionKey;
  } else if (op.rfind("fileInfo", 0) == 0 || op.rfind("permanentSetting", 0) == 0 || op == "middleServerSetting" ||
             op == "abbr") {
    // A prefix match lets the ForDriver form share the plain operation's block. A fileInfo request
    // with kind 9 looks up "fileInfo:9".
    std::string key = op.rfind("fileInfo", 0) == 0 ? "fileInfo:" + std::to_string(req.value("kind", 0))
                      : op.rfind("permanentSetting", 0) == 0 ? "permanentSetting"
                                                              : op;
    // An abbreviated-dial page of its own where one is set for its first entry.
    if (op == "abbr" && blocks.count("abbr:" + std::to_string(req.value("first", 0))))
      key = "abbr:" + std::to_string(req.value("first", 0));
    auto it = blocks.find(key);
    answer["data"] = Hex(it != blocks.end() ? it->second : std::vector<uint8_t>{1, 2, 3, 4});
  } else if (op == "abbrConfiguration") {
    answer["total"] = abbrTotal;
  } else if (op == "logout" || op == "accessEnd") {
  } else {
    // An operation not named above gets result 2, while logout and accessEnd keep the plain result
    // 0.
    answer = {{"result", 2}};
  }
  entry.request = logged;
  return answer;
}

}  // namespace devsim
