#include "transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace devsvc {
namespace {

// An answer larger than this ends the transfer: the largest block the
// library fills is the middle-server setting, 903,772 bytes as hex text.
constexpr size_t kMaxAnswerBytes = 4u << 20;

bool IsHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

bool IsV6Char(char c) {
  return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' || c == '.';
}

bool IsZoneChar(char c) { return IsHostChar(c); }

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
      if (!IsZoneChar(c)) return false;
  }
  return true;
}

size_t Collect(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  size_t n = size * count;
  if (body->size() + n > kMaxAnswerBytes) return 0;  // ends the transfer
  body->append(data, n);
  return n;
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

void WarmUp() { GlobalInit(); }

std::optional<Endpoint> ParseAddress(const char* address, uint16_t defaultPort) {
  if (!address) return std::nullopt;
  size_t len = strnlen(address, kDevsvcAddressMax + 1);
  if (len == 0 || len > kDevsvcAddressMax) return std::nullopt;
  std::string a(address, len);
  Endpoint ep;
  ep.port = defaultPort;
  if (a[0] == '[') {
    size_t close = a.find(']');
    if (close == std::string::npos) return std::nullopt;
    std::string inner = a.substr(1, close - 1);
    if (!ValidV6(inner)) return std::nullopt;
    std::string rest = a.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':' || !ParsePort(rest.substr(1), ep.port)) return std::nullopt;
    }
    ep.host = "[" + inner + "]";
    return ep;
  }
  size_t colons = std::count(a.begin(), a.end(), ':');
  if (colons >= 2) {  // a bare IPv6 address, no port
    if (!ValidV6(a)) return std::nullopt;
    ep.host = "[" + a + "]";
    return ep;
  }
  std::string host = a;
  if (colons == 1) {
    size_t c = a.find(':');
    host = a.substr(0, c);
    if (!ParsePort(a.substr(c + 1), ep.port)) return std::nullopt;
  }
  if (host.empty()) return std::nullopt;
  for (char c : host)
    if (!IsHostChar(c)) return std::nullopt;
  ep.host = host;
  return ep;
}

long TimeoutMs() {
  const char* v = std::getenv("ZEMRA_DEVSVC_TIMEOUT_MS");
  if (v && *v) {
    char* end = nullptr;
    long ms = std::strtol(v, &end, 10);
    if (end && *end == 0 && ms > 0 && ms <= 600000) return ms;
  }
  return 10000;
}

int32_t Call(const Endpoint& ep, bool https, const char* operation, const nlohmann::json& request,
             nlohmann::json& answer) {
  GlobalInit();
  CURL* curl = curl_easy_init();
  if (!curl) return kDevsvcNoAnswer;
  std::string url = std::string(https ? "https://" : "http://") + ep.host + ":" + std::to_string(ep.port) +
                    "/devsvc/" + operation;
  std::string body = request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string reply;
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Expect:");
  long timeout = TimeoutMs();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeout);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(body.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  if (rc == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (rc == CURLE_WRITE_ERROR) return kDevsvcBadAnswer;  // larger than we take
  if (rc != CURLE_OK || status != 200) return kDevsvcNoAnswer;
  answer = nlohmann::json::parse(reply, nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) return kDevsvcBadAnswer;
  auto it = answer.find("result");
  if (it == answer.end() || !it->is_number_integer()) return kDevsvcBadAnswer;
  int64_t result = it->get<int64_t>();
  if (result < INT32_MIN || result > INT32_MAX) return kDevsvcBadAnswer;
  return int32_t(result);
}

bool DecodeHex(const std::string& text, uint8_t* out, size_t size) {
  if (text.size() % 2 != 0 || text.size() / 2 > size) return false;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (char c : text)
    if (nibble(c) < 0) return false;
  size_t n = text.size() / 2;
  for (size_t i = 0; i < n; ++i) out[i] = uint8_t(nibble(text[2 * i]) * 16 + nibble(text[2 * i + 1]));
  std::memset(out + n, 0, size - n);
  return true;
}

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
