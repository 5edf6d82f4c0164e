// The access library's transport: one JSON request per call, posted with
// libcurl to http(s)://HOST:PORT/devsvc/OPERATION, answered by one JSON
// object. Only plain HTTP and HTTPS are spoken; an HTTPS peer is always
// verified (the system's authorities and the host name, or the certificate
// the printer's administrator pinned); no redirects are followed; answers
// are read within a size, nesting and element bound; and every call ends
// within its time-out (ZEMRA_DEVSVC_TIMEOUT_MS, default 10000 ms) and within
// what is left of the calling thread's wait budget (plat/netwait.h), which a
// cancel of the thread's waits ends at once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "devsvc_api.h"

namespace devsvc {

// A device address: HOST[:PORT][;OPTION]..., where HOST is a host name, an
// IPv4 address or an IPv6 address (in brackets when anything follows). A
// PORT after the host belongs to whatever service the printer's port named
// (an IPP URL's 631, say): the web service never takes it. The options:
//   devsvc=PORT     the web service's port (default kDefaultPort)
//   snmp=PORT       SNMP's port (read by the device-dependent library)
//   tls=required    every call goes over verified TLS, never in plain text
//   pin=HEX         the SHA-256 of the device's own certificate (64 hex
//                   digits, ':' between pairs allowed): that certificate is
//                   trusted, and only it; implies tls=required
// Each option at most once; anything else refuses the address.
struct Endpoint {
  std::string host;  // as it goes into the URL (IPv6 in brackets)
  uint16_t port = 0;
  bool tlsRequired = false;
  bool pinned = false;
  std::array<uint8_t, 32> pin{};
};
std::optional<Endpoint> ParseAddress(const char* address, uint16_t defaultPort);

// The port the configuration check uses when the address names none.
inline constexpr uint16_t kDefaultPort = 50001;

// Loads the transport once (libcurl's global state).
void WarmUp();

// The call's time-out in milliseconds.
long TimeoutMs();

// What a call came to when the device did not answer it: the result code
// (kDevsvcDetail with a detail name, or kDevsvcBadAnswer) and the detail.
struct Outcome {
  int32_t result = kDevsvcOk;
  std::string detail;
};

// Posts `request` to the operation, over TLS when `https`, and parses the
// answer. A transport failure answers kDevsvcDetail with one of the
// kDevsvcDetail* names; an answer that is not a JSON object with an integer
// "result", or is larger or deeper than the transport takes, answers
// kDevsvcBadAnswer; else the device's result, with `answer` holding the
// object (and `outcome.detail` its "detail" for result 4).
Outcome Call(const Endpoint& ep, bool https, const char* operation, const nlohmann::json& request,
             nlohmann::json& answer);

// Parses a JSON object within the transport's bounds (nesting depth,
// number of values): false for anything else, without building more than
// the bounds allow.
bool ParseBounded(const std::string& text, nlohmann::json& out);

// Hex text to bytes into `out` (`size` bytes); the rest of `out` is zeroed.
// False (and `out` untouched) for odd length, a non-hex character or more
// bytes than `size`.
bool DecodeHex(const std::string& text, uint8_t* out, size_t size);
std::string EncodeHex(const uint8_t* data, size_t size);

}  // namespace devsvc
