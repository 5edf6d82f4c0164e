// The access library's transport: one JSON request per call, posted with
// libcurl to http(s)://HOST:PORT/devsvc/OPERATION, answered by one JSON
// object. Only plain HTTP and HTTPS (the peer's certificate checked) are
// allowed, no redirects are followed, and every call ends within the
// time-out (ZEMRA_DEVSVC_TIMEOUT_MS, default 10000 ms).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "devsvc_api.h"

namespace devsvc {

// A device address split into host and port. Host names and IPv4 addresses
// take letters, digits, '.', '-' and '_'; IPv6 addresses come in brackets
// (or bare, with at least two ':'), optionally with a zone after '%'. An
// address may end in ":PORT"; without one the port is `defaultPort`.
struct Endpoint {
  std::string host;  // as it goes into the URL (IPv6 in brackets)
  uint16_t port = 0;
};
std::optional<Endpoint> ParseAddress(const char* address, uint16_t defaultPort);

// The port the configuration check uses when the address names none.
inline constexpr uint16_t kDefaultPort = 50001;

// Loads the transport once (libcurl's global state).
void WarmUp();

// The call's time-out in milliseconds.
long TimeoutMs();

// Posts `request` to the operation and parses the answer. Answers
// kDevsvcNoAnswer when the device cannot be reached, does not answer in time
// or answers with an HTTP error; kDevsvcBadAnswer when the answer is not a
// JSON object with an integer "result" or is larger than the transport takes;
// else the device's result, with `answer` holding the object.
int32_t Call(const Endpoint& ep, bool https, const char* operation, const nlohmann::json& request,
             nlohmann::json& answer);

// Hex text to bytes into `out` (`size` bytes); the rest of `out` is zeroed.
// False (and `out` untouched) for odd length, a non-hex character or more
// bytes than `size`.
bool DecodeHex(const std::string& text, uint8_t* out, size_t size);
std::string EncodeHex(const uint8_t* data, size_t size);

}  // namespace devsvc
