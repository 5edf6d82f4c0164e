/*
 * Sends one JSON operation to a device as an HTTP POST and turns the reply, or the way it failed,
 * into an Outcome. ParseAddress first makes an Endpoint from the address text, and Call then
 * builds the URL from it, has Perform run the transfer and checks the reply with ParseBounded. For
 * a pinned endpoint SetUpTls installs VerifyPinned, which reports a refusal back to Call through
 * the TlsCheck on Call's stack. Waiting is limited by the configured timeout and by the calling
 * thread's own wait budget, and can be cancelled.
 */
#include "transport.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "plat/netwait.h"

namespace devsvc {
namespace {

// An answer larger than this ends the transfer: the largest block the
// library fills is the middle-server setting, 903,772 bytes as hex text.
constexpr size_t kMaxAnswerBytes = 4u << 20;
// The deepest nesting and the most values an answer may hold: the widest
// answer (the capability with its 20 servers) holds a few dozen values three
// levels deep.
constexpr size_t kMaxAnswerDepth = 16;
// Object keys count as well as values: {"a":1} uses three, for the object, the key and the number.
constexpr size_t kMaxAnswerValues = 4096;
// Longest detail name taken from a device.
constexpr size_t kDetailMax = 63;

// Leaves out '/', '@', '?', '#' and ':', so a host that passes cannot change the other parts of
// the URL.
bool IsHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

bool IsV6Char(char c) {
  return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' || c == '.';
}

// At most five digits, so v stays below 100000 and cannot overflow. Signs and spaces are refused,
// and port is written only on success.
bool ParsePort(const std::string& s, uint16_t& port) {
  if (s.empty() || s.size() > 5) return false;
  unsigned v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + unsigned(c - '0');
  }
  if (v == 0 || v > 65535) return false;
  port = uint16_t(v);
  return true;
}

// Checks the characters and asks for at least one colon, but does not check the grouping. In
// "fe80::1%eth0" the address is "fe80::1" and the zone "eth0"; a '%' with nothing after it is
// refused.
bool ValidV6(const std::string& s) {
  size_t pct = s.find('%');
  std::string addr = s.substr(0, pct);
  if (addr.find(':') == std::string::npos) return false;
  for (char c : addr)
    if (!IsV6Char(c)) return false;
  if (pct != std::string::npos) {
    std::string zone = s.substr(pct + 1);
    if (zone.empty()) return false;
    for (char c : zone)
      if (!IsHostChar(c)) return false;
  }
  return true;
}

// The host part of an address (HOST or HOST:PORT; the port is checked and
// left aside) as it goes into a URL.
bool ParseHost(const std::string& a, std::string& host) {
  if (a.empty()) return false;
  uint16_t ignored = 0;
  // The brackets stay in the result, since a URL needs them around an IPv6 address: "[::1]:80"
  // gives "[::1]".
  if (a[0] == '[') {
    size_t close = a.find(']');
    if (close == std::string::npos) return false;
    std::string inner = a.substr(1, close - 1);
    if (!ValidV6(inner)) return false;
    std::string rest = a.substr(close + 1);
    if (!rest.empty() && (rest[0] != ':' || !ParsePort(rest.substr(1), ignored))) return false;
    host = "[" + inner + "]";
    return true;
  }
  // The number of colons tells the forms apart: none is a host, one is HOST:PORT, and more can
  // only be IPv6. "printer:9100" gives "printer".
  size_t colons = std::count(a.begin(), a.end(), ':');
  if (colons >= 2) {  // a bare IPv6 address, no port
    if (!ValidV6(a)) return false;
    host = "[" + a + "]";
    return true;
  }
  std::string h = a;
  if (colons == 1) {
    size_t c = a.find(':');
    h = a.substr(0, c);
    if (!ParsePort(a.substr(c + 1), ignored)) return false;
  }
  if (h.empty()) return false;
  for (char c : h)
    if (!IsHostChar(c)) return false;
  host = h;
  return true;
}

// Takes 64 hex digits, either in one run or with colons between pairs. "A:BC" fails at the colon,
// after an odd number of digits; DecodeHex refuses anything that is not a digit.
bool ParsePin(const std::string& text, std::array<uint8_t, 32>& pin) {
  std::string hex;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ':') {
      // Only between pairs of digits.
      if (hex.empty() || hex.size() % 2 != 0 || i + 1 == text.size() || text[i + 1] == ':') return false;
      continue;
    }
    hex += text[i];
  }
  return hex.size() == 64 && DecodeHex(hex, pin.data(), pin.size());
}

// Returning less than it was given makes curl end the transfer with CURLE_WRITE_ERROR, which Call
// reports as kDevsvcBadAnswer. A reply of exactly the limit still passes.
size_t Collect(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  size_t n = size * count;
  if (body->size() + n > kMaxAnswerBytes) return 0;  // ends the transfer
  body->append(data, n);
  return n;
}

// Concurrent first callers wait here until the one initialisation is done.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The TLS check of one call: the pinned certificate, and whether the peer
// showed another one.
struct TlsCheck {
  const Endpoint* ep;
  bool rejected = false;
};

// OpenSSL may call this several times while checking one chain. Each call looks at the peer's own
// certificate and not at the one under test, so the verdict stays the same throughout.
int VerifyPinned(int ok, X509_STORE_CTX* store) {
  SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* check = ssl ? static_cast<TlsCheck*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl))) : nullptr;
  // Without the check data there is nothing to compare with, so the handshake is refused.
  if (!check) return 0;
  if (!check->ep->pinned) return ok;
  // The certificate the peer presents must be the pinned one, whoever signed
  // it (a device's own certificate is signed by nobody the system trusts).
  X509* leaf = X509_STORE_CTX_get0_cert(store);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (leaf && X509_digest(leaf, EVP_sha256(), digest, &n) && n == check->ep->pin.size() &&
      std::memcmp(digest, check->ep->pin.data(), n) == 0) {
    // Clears the error the chain check has recorded, such as an unknown issuer, now that the pin
    // has matched.
    X509_STORE_CTX_set_error(store, X509_V_OK);
    return 1;
  }
  check->rejected = true;
  return 0;
}

// curl calls this after applying its own TLS options, so the verify mode set here replaces the one
// that follows from CURLOPT_SSL_VERIFYPEER. The TlsCheck has to outlive the transfer, because the
// context keeps only a pointer to it.
CURLcode SetUpTls(CURL*, void* sslCtx, void* data) {
  auto* ctx = static_cast<SSL_CTX*>(sslCtx);
  auto* check = static_cast<TlsCheck*>(data);
  SSL_CTX_set_app_data(ctx, check);
  if (check->ep->pinned) SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, VerifyPinned);
  return CURLE_OK;
}

// A SAX handler that builds the answer as nlohmann's own DOM parser does and
// gives up at the first value past the bounds.
class BoundedSax : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
  using Base = nlohmann::detail::json_sax_dom_parser<nlohmann::json>;

 public:
  // The false turns off exceptions in the base parser; errors show up as a false return.
  explicit BoundedSax(nlohmann::json& out) : Base(out, false) {}
  bool null() { return Count() && Base::null(); }
  bool boolean(bool v) { return Count() && Base::boolean(v); }
  bool number_integer(number_integer_t v) { return Count() && Base::number_integer(v); }
  bool number_unsigned(number_unsigned_t v) { return Count() && Base::number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& s) { return Count() && Base::number_float(v, s); }
  bool string(string_t& v) { return Count() && Base::string(v); }
  bool binary(binary_t& v) { return Count() && Base::binary(v); }
  bool start_object(std::size_t n) { return Enter() && Base::start_object(n); }
  bool end_object() { --depth_; return Base::end_object(); }
  bool start_array(std::size_t n) { return Enter() && Base::start_array(n); }
  bool end_array() { --depth_; return Base::end_array(); }
  bool key(string_t& k) { return Count() && Base::key(k); }
  // Returning false ends the parse, and sax_parse then returns false to ParseBounded.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  // The total never goes down, while depth_ falls again at each closing bracket. The check comes
  // before the base call, so the value past the bound is not added.
  bool Count() { return ++values_ <= kMaxAnswerValues; }
  bool Enter() { return Count() && ++depth_ <= kMaxAnswerDepth; }
  size_t depth_ = 0, values_ = 0;
};

// Runs the transfer until it ends or the thread's waits are cancelled.
CURLcode Perform(CURL* curl, bool* cancelled) {
  *cancelled = false;
  // The multi interface is used because its poll can also watch the cancel descriptor, which
  // curl_easy_perform has no place for.
  CURLM* multi = curl_multi_init();
  if (!multi) return CURLE_OUT_OF_MEMORY;
  CURLcode rc = CURLE_FAILED_INIT;
  if (curl_multi_add_handle(multi, curl) == CURLM_OK) {
    const int cancel = plat::net::WaitCancelFd();
    int running = 1;
    while (running) {
      if (curl_multi_perform(multi, &running) != CURLM_OK) break;
      if (!running) break;
      curl_waitfd w{cancel, CURL_WAIT_POLLIN, 0};
      // A negative descriptor means there is nothing to watch for a cancel. The wait lasts a
      // second at most, after which curl gets another turn.
      if (curl_multi_poll(multi, cancel >= 0 ? &w : nullptr, cancel >= 0 ? 1u : 0u, 1000, nullptr) != CURLM_OK)
        break;
      if (cancel >= 0 && (w.revents & CURL_WAIT_POLLIN)) {
        *cancelled = true;
        break;
      }
    }
    int left = 0;
    // The transfer's own result arrives only in this message. After a cancel or a multi error
    // there may be none, and rc stays CURLE_FAILED_INIT.
    while (CURLMsg* m = curl_multi_info_read(multi, &left))
      if (m->msg == CURLMSG_DONE && m->easy_handle == curl) rc = m->data.result;
    // The easy handle has to leave the multi handle before the cleanup; it still belongs to Call,
    // which frees it.
    curl_multi_remove_handle(multi, curl);
  }
  curl_multi_cleanup(multi);
  return rc;
}

Outcome Failed(const char* detail) { return Outcome{kDevsvcDetail, detail}; }

}  // namespace

void WarmUp() { GlobalInit(); }

std::optional<Endpoint> ParseAddress(const char* address, uint16_t defaultPort) {
  if (!address) return std::nullopt;
  // Looks one byte past the limit at most, which is enough to notice an address that is too long
  // without scanning the rest.
  size_t len = strnlen(address, kDevsvcAddressMax + 1);
  if (len == 0 || len > kDevsvcAddressMax) return std::nullopt;
  std::string a(address, len);
  Endpoint ep;
  ep.port = defaultPort;
  size_t semi = a.find(';');
  if (!ParseHost(a.substr(0, semi), ep.host)) return std::nullopt;
  bool seen[4] = {};
  while (semi != std::string::npos) {
    size_t next = a.find(';', semi + 1);
    // In "h;tls=required" semi is 1 and next is npos, so the option is "tls=required". A trailing
    // ';' gives an empty option, which has no '=' and is refused.
    std::string option = a.substr(semi + 1, next == std::string::npos ? std::string::npos : next - semi - 1);
    semi = next;
    size_t eq = option.find('=');
    if (eq == std::string::npos) return std::nullopt;
    std::string name = option.substr(0, eq), value = option.substr(eq + 1);
    uint16_t port = 0;
    int which;
    if (name == "devsvc" && ParsePort(value, port)) {
      which = 0;
      ep.port = port;
    } else if (name == "snmp" && ParsePort(value, port)) {
      // The snmp port is checked but not stored in the endpoint.
      which = 1;
    } else if (name == "tls" && value == "required") {
      which = 2;
      ep.tlsRequired = true;
    } else if (name == "pin" && ParsePin(value, ep.pin)) {
      which = 3;
      // A pin makes TLS required as well, even without a tls option.
      ep.pinned = ep.tlsRequired = true;
    } else {
      return std::nullopt;
    }
    // An option given twice refuses the whole address, even when both values agree.
    if (seen[which]) return std::nullopt;
    seen[which] = true;
  }
  return ep;
}

// Takes a whole number from 1 to 600000 from the environment. Anything else, such as "5s", where
// strtol stops at the 's', gives 10000.
long TimeoutMs() {
  const char* v = std::getenv("ZEMRA_DEVSVC_TIMEOUT_MS");
  if (v && *v) {
    char* end = nullptr;
    long ms = std::strtol(v, &end, 10);
    if (end && *end == 0 && ms > 0 && ms <= 600000) return ms;
  }
  return 10000;
}

// Requires one JSON object with nothing after it. The parse goes into a local value, so out keeps
// its old content on failure.
bool ParseBounded(const std::string& text, nlohmann::json& out) {
  nlohmann::json parsed;
  BoundedSax sax(parsed);
  if (!nlohmann::json::sax_parse(text, &sax, nlohmann::json::input_format_t::json, true, false) ||
      !parsed.is_object())
    return false;
  out = std::move(parsed);
  return true;
}

// The caller chooses the scheme: Call does not read ep.tlsRequired, and the pin is checked only
// when https is true. answer is replaced once a reply parses, even if its result is then refused.
Outcome Call(const Endpoint& ep, bool https, const char* operation, const nlohmann::json& request,
             nlohmann::json& answer) {
  GlobalInit();
  // Nothing is asked once the thread's budget for this talk is gone.
  const DWORD budget = plat::net::RemainingWaitMs();
  if (budget == 0) return Failed(plat::net::WaitCancelled() ? kDevsvcDetailCancelled : kDevsvcDetailTimedOut);
  CURL* curl = curl_easy_init();
  if (!curl) return Failed(kDevsvcDetailNoAnswer);
  std::string url = std::string(https ? "https://" : "http://") + ep.host + ":" + std::to_string(ep.port) +
                    "/devsvc/" + operation;
  // Bytes that are not valid UTF-8 are sent as the replacement character; by default dump would
  // throw on them.
  std::string body = request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string reply;
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-Type: application/json");
  // An empty Expect header stops curl from asking for a 100 Continue and waiting for it before it
  // sends a larger body.
  headers = curl_slist_append(headers, "Expect:");
  long timeout = TimeoutMs();
  // The shorter limit wins: a timeout of 10000 with 3000 ms of budget left gives 3000.
  if (budget != INFINITE) timeout = std::min<long>(timeout, long(budget));
  TlsCheck check{&ep};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect is not followed; its status is not 200, so it ends as kDevsvcDetailNoAnswer.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps curl from using signals for its timeouts, which would not suit a process with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // The asterisk matches every host, so proxy settings from the environment are not used.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeout);
  bool tlsReady = true;
  if (https) {
    // A pinned certificate is checked by SetUpTls's callback in place of
    // the authorities and the host name; without a pin both are checked.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, ep.pinned ? 0L : 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, ep.pinned ? 0L : 2L);
    tlsReady = curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, SetUpTls) == CURLE_OK &&
               curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &check) == CURLE_OK;
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // curl does not copy the body, so it has to stay alive and unchanged until the transfer has
  // ended.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(body.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  bool cancelled = false;
  // This value stands when the pin callback could not be installed; the switch below turns it into
  // kDevsvcDetailNotTrusted.
  CURLcode rc = CURLE_SSL_CERTPROBLEM;
  if (tlsReady || !ep.pinned) rc = Perform(curl, &cancelled);  // a pin is never skipped
  long status = 0;
  if (rc == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  // Comes before the switch, because a cancelled transfer leaves no meaningful code in rc.
  if (cancelled) return Failed(kDevsvcDetailCancelled);
  switch (rc) {
    case CURLE_OK:
      break;
    case CURLE_WRITE_ERROR:
      return Outcome{kDevsvcBadAnswer, {}};  // larger than we take
    case CURLE_OPERATION_TIMEDOUT:
      // The rest of the thread's talk gives up rather than wait again.
      plat::net::SpendWaitBudget();
      return Failed(kDevsvcDetailTimedOut);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return Failed(kDevsvcDetailNotTrusted);
    case CURLE_SSL_CONNECT_ERROR:
      // A refused pin and a handshake that broke for another reason can both end in this code; the
      // flag set by VerifyPinned tells them apart.
      return Failed(check.rejected ? kDevsvcDetailNotTrusted : kDevsvcDetailSecureRequired);
    default:
      return Failed(kDevsvcDetailNoAnswer);
  }
  if (status != 200) return Failed(kDevsvcDetailNoAnswer);
  if (!ParseBounded(reply, answer)) return Outcome{kDevsvcBadAnswer, {}};
  auto it = answer.find("result");
  if (it == answer.end() || !it->is_number_integer()) return Outcome{kDevsvcBadAnswer, {}};
  int64_t result = it->get<int64_t>();
  // Checked before the narrowing to int32_t: 2147483648 is refused and not wrapped to a negative
  // result.
  if (result < INT32_MIN || result > INT32_MAX) return Outcome{kDevsvcBadAnswer, {}};
  Outcome out{int32_t(result), {}};
  if (out.result == kDevsvcDetail) {
    auto d = answer.find("detail");
    // A missing detail, or one that is not a string, leaves the field empty; the result itself
    // still stands.
    if (d != answer.end() && d->is_string()) out.detail = d->get<std::string>().substr(0, kDetailMax);
  }
  return out;
}

// Text shorter than the buffer is accepted and the rest is zeroed: "0aFF" into four bytes gives 0a
// ff 00 00. A caller that needs an exact length checks it first, as ParsePin does.
bool DecodeHex(const std::string& text, uint8_t* out, size_t size) {
  if (text.size() % 2 != 0 || text.size() / 2 > size) return false;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // All digits are checked before the first write, so out is untouched when the text is refused.
  for (char c : text)
    if (nibble(c) < 0) return false;
  size_t n = text.size() / 2;
  for (size_t i = 0; i < n; ++i) out[i] = uint8_t(nibble(text[2 * i]) * 16 + nibble(text[2 * i + 1]));
  std::memset(out + n, 0, size - n);
  return true;
}

// Gives two lower-case digits per byte, high half first, so 0x0a becomes "0a". DecodeHex reads the
// result back to the same bytes.
std::string EncodeHex(const uint8_t* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string s(size * 2, '0');
  for (size_t i = 0; i < size; ++i) {
    s[2 * i] = digits[data[i] >> 4];
    s[2 * i + 1] = digits[data[i] & 15];
  }
  return s;
}

}  // namespace devsvc
