// Test helper: SNMP datagrams written octet by octet, independently of the
// library's encoder, and the request id read back from a request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "udp_responder.h"

inline Datagram Tlv(uint8_t tag, const Datagram& content, bool longForm = false) {
  Datagram d{tag};
  const size_t n = content.size();
  if (!longForm && n < 128) {
    d.push_back(static_cast<uint8_t>(n));
  } else {
    d.push_back(0x82);
    d.push_back(static_cast<uint8_t>(n >> 8));
    d.push_back(static_cast<uint8_t>(n));
  }
  d.insert(d.end(), content.begin(), content.end());
  return d;
}

inline Datagram Cat(std::initializer_list<Datagram> parts) {
  Datagram d;
  for (const Datagram& p : parts) d.insert(d.end(), p.begin(), p.end());
  return d;
}

inline Datagram Int(int64_t v) {
  Datagram c;
  for (int i = 3; i >= 0; --i) c.push_back(static_cast<uint8_t>(v >> (8 * i)));
  while (c.size() > 1 && ((c[0] == 0 && !(c[1] & 0x80)) || (c[0] == 0xFF && (c[1] & 0x80)))) c.erase(c.begin());
  if (v > 0x7FFFFFFF) c.insert(c.begin(), 0);
  return Tlv(0x02, c);
}

inline Datagram Str(const std::string& s) { return Tlv(0x04, Datagram(s.begin(), s.end())); }

// The OID 1.3.6.1.2.1.1.2.0 (sysObjectID.0).
inline Datagram SysObjectIdName() { return Tlv(0x06, {0x2B, 6, 1, 2, 1, 1, 2, 0}); }

inline Datagram Reply(uint32_t id, const std::string& community, int status, int index, const Datagram& value,
                      bool longForm = false) {
  Datagram vb = Tlv(0x30, Cat({SysObjectIdName(), value}), longForm);
  Datagram pdu = Tlv(0xA2, Cat({Int(id), Int(status), Int(index), Tlv(0x30, vb, longForm)}), longForm);
  return Tlv(0x30, Cat({Int(0), Str(community), pdu}), longForm);
}

// The OID of a request's first varbind, arc by arc; empty when it cannot be
// read.
inline std::vector<uint32_t> RequestOidOf(const Datagram& d) {
  size_t p = 0;
  auto header = [&](uint8_t want, size_t* len) {
    if (p + 2 > d.size() || d[p++] != want) return false;
    uint8_t f = d[p++];
    if (f < 0x80) {
      *len = f;
    } else {
      size_t k = f & 0x7F;
      *len = 0;
      while (k--) {
        if (p >= d.size()) return false;
        *len = (*len << 8) | d[p++];
      }
    }
    return p + *len <= d.size();
  };
  size_t len;
  if (!header(0x30, &len)) return {};  // message
  if (!header(0x02, &len)) return {};  // version
  p += len;
  if (!header(0x04, &len)) return {};  // community
  p += len;
  if (!header(0xA0, &len)) return {};  // GetRequest
  for (int i = 0; i < 3; ++i) {        // request id, error status, error index
    if (!header(0x02, &len)) return {};
    p += len;
  }
  if (!header(0x30, &len) || !header(0x30, &len) || !header(0x06, &len) || len == 0) return {};
  std::vector<uint32_t> arcs{uint32_t(d[p] / 40), uint32_t(d[p] % 40)};
  uint32_t v = 0;
  for (size_t i = 1; i < len; ++i) {
    v = (v << 7) | (d[p + i] & 0x7F);
    if (!(d[p + i] & 0x80)) {
      arcs.push_back(v);
      v = 0;
    }
  }
  return arcs;
}

// The request id of a request, or 0 when it cannot be read.
inline uint32_t RequestIdOf(const Datagram& d) {
  size_t p = 0;
  auto header = [&](uint8_t* tag, size_t* len) {
    if (p + 2 > d.size()) return false;
    *tag = d[p++];
    uint8_t f = d[p++];
    if (f < 0x80) {
      *len = f;
    } else {
      size_t k = f & 0x7F;
      *len = 0;
      while (k--) {
        if (p >= d.size()) return false;
        *len = (*len << 8) | d[p++];
      }
    }
    return p + *len <= d.size();
  };
  uint8_t tag;
  size_t len;
  if (!header(&tag, &len) || tag != 0x30) return 0;  // message
  if (!header(&tag, &len)) return 0;                 // version
  p += len;
  if (!header(&tag, &len)) return 0;  // community
  p += len;
  if (!header(&tag, &len)) return 0;  // PDU
  if (!header(&tag, &len) || tag != 0x02) return 0;
  uint32_t v = 0;
  for (size_t i = 0; i < len; ++i) v = (v << 8) | d[p + i];
  return v;
}
