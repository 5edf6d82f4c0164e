// The anchor of the SNMP benchmark: net-snmp's library asking the same OIDs
// in this process. Its headers stay in netsnmp_anchor.cpp, because their
// macros and types clash with the device library's SNMP names.
#pragma once

#include <string>
#include <vector>

namespace netsnmp_anchor {

// Readies the library once: no configuration files, no MIB modules, no
// stored state. False when it cannot start.
bool Init();

// One query round: for each session, opens an SNMPv1 session with COMMUNITY
// to HOST ("127.0.0.1:port"), sends one GetRequest for each OID of that
// session (dotted text, read for every request) and waits for its answer,
// then closes the session. The number of answered requests, or -1 when a
// session could not be opened or a request got no answer.
int Round(const std::string& host, const std::string& community,
          const std::vector<std::vector<std::string>>& sessions);

}  // namespace netsnmp_anchor
